#!/usr/bin/env bash
# Runs the README's commands as a new user would: as root in a minimal Debian 12 root with
# nothing installed by hand. Run by hand (as root), not from CI.
#
#   scripts/fresh-root-check.sh [--cores LIST] [--keep] [--only demo|test] ROOTDIR
#
# ROOTDIR is made with debootstrap (minbase) from this machine's apt sources unless it
# already holds a root. The current commit is cloned into ROOTDIR/root/torq; each command
# runs there under chroot, pinned to LIST (default 0,1: a 2-core machine), and its time is
# printed. Mounts are undone on every exit; the root is deleted unless --keep.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

cores=0,1 keep= only=
while [ $# -gt 1 ]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --only) only=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: $0 [--cores LIST] [--keep] [--only demo|test] ROOTDIR" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "$0: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
root=$(realpath -m "$1")
mkdir -p "$(dirname "$root")"

mounted=()
cleanup() {
  local m
  for ((i=${#mounted[@]}-1; i>=0; i--)); do
    m=${mounted[i]}
    umount -l "$m" 2>/dev/null || true
  done
  if [ -z "$keep" ] && [ -d "$root" ]; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# This machine's Debian mirror, from its deb822 sources.
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

if [ ! -x "$root/bin/bash" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap
  echo "== debootstrap --variant=minbase bookworm $root $mirror"
  start=$(date +%s)
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; exit 1; }
  echo "   took $(( $(date +%s) - start )) s"
fi
if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
  cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /sys "$root/sys" && mounted+=("$root/sys")
mount --rbind /dev "$root/dev" && mounted+=("$root/dev")

rm -rf "$root/root/torq"
git clone -q "$here" "$root/root/torq"

run() {
  local name=$1 start rc=0
  echo "== $name (cores $cores)"
  start=$(date +%s)
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    taskset -c "$cores" bash -c "cd /root/torq && bash scripts/$name.sh" || rc=$?
  echo "== $name exit status $rc, took $(( $(date +%s) - start )) s"
  return $rc
}

status=0
[ "$only" = test ] || run demo || status=1
[ "$only" = demo ] || run test || status=1
exit $status
