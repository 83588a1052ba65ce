#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only where missing.
# Each subsystem lists its needs in scripts/deps.d/<name>.sh, which calls the helpers below.
#   setup.sh            every file of deps.d
#   setup.sh NAME...    only deps.d/NAME.sh, in the order given (the demo's short set-up)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
APT_UPDATED=${APT_UPDATED:-}

apt_update_once() {
  if [ -z "$APT_UPDATED" ]; then
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
    APT_UPDATED=1
  fi
}

# pkg_installed PKG[:ARCH]: a name without an architecture means the native one (or "all").
NATIVE_ARCH=$(dpkg --print-architecture)
pkg_installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$NATIVE_ARCH
  dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$name" 2>/dev/null |
    grep -Eq "^($arch|all) ii"
}

# need_pkgs PKG...: install the packages dpkg does not show as installed.
need_pkgs() {
  local missing=() p
  for p in "$@"; do
    if ! pkg_installed "$p"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt_update_once
    $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# need_arch ARCH: enable a foreign architecture for the few packages we take from it.
need_arch() {
  if ! dpkg --print-foreign-architectures | grep -qx "$1"; then
    $SUDO dpkg --add-architecture "$1"
    APT_UPDATED=
  fi
}

files=()
if [ $# -eq 0 ]; then
  files=("$here"/deps.d/*.sh)
else
  for name in "$@"; do
    [ -f "$here/deps.d/$name.sh" ] || { echo "setup: no scripts/deps.d/$name.sh" >&2; exit 2; }
    files+=("$here/deps.d/$name.sh")
  done
fi
for f in "${files[@]}"; do
  # shellcheck source=/dev/null
  . "$f"
done
