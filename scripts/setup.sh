#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only where missing.
# Each subsystem lists its needs in scripts/deps.d/<name>.sh, which calls the helpers below.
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

# need_pkgs PKG...: install the packages dpkg does not show as installed.
need_pkgs() {
  local missing=() p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" != "ii " ]; then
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

for f in "$here"/deps.d/*.sh; do
  # shellcheck source=/dev/null
  . "$f"
done
