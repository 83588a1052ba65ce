#!/usr/bin/env bash
# build_modules.sh SRC OUT KDIR [ARCH CROSS_COMPILE]
# Builds the kbuild tree of SRC (helper, tollwick, the test module from tests/) against the
# kernel headers in KDIR. kbuild writes beside the sources, so the tree is copied into OUT
# first. Any compiler or modpost warning fails the build.
set -euo pipefail
src=$1 out=$2 kdir=$3 arch=${4:-} cross=${5:-}
[ -f "$kdir/Makefile" ] || { echo "kernel headers not found in $kdir: run scripts/setup.sh" >&2; exit 1; }
mkdir -p "$out"
# The test module's sources are in tests/; in the kbuild tree it is test/, where the boot
# test finds it.
for d in helper:helper tollwick:tollwick tests:test; do
  from=${d%%:*} to=${d##*:}
  mkdir -p "$out/$to"
  # Only sources: the user-space test shim and unit tests stay out of the kbuild tree.
  find "$src/$from" -maxdepth 1 -type f \( -name '*.c' -o -name '*.h' -o -name Kbuild \) \
       ! -name '*_test.*' -exec cp -p {} "$out/$to/" \;
done
cp -p "$src/Kbuild" "$out/"
args=(-C "$kdir" "M=$out" W=1 modules)
[ -n "$arch" ] && args+=("ARCH=$arch" "CROSS_COMPILE=$cross")
log=$out/build.log
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -j3 "${args[@]}" >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
if grep -iE 'warning:|^WARNING' "$log"; then
  echo "kernel module build has warnings" >&2
  exit 1
fi
