#!/usr/bin/env bash
# boot_test.sh --arch x86_64|armhf --cache DIR --modules DIR --tool FILE --work DIR
# Boots a Debian kernel under qemu (TCG) with a busybox initramfs holding our modules, the
# MTD drivers, test flash images and the guest checks; counts the guest's OK/FAIL lines.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
while [ $# -gt 0 ]; do
  case $1 in
    --arch) arch=$2 ;; --cache) cache=$2 ;; --modules) modules=$2 ;;
    --tool) tool=$2 ;; --work) work=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

case $arch in
  x86_64)
    kernel=$(ls "$cache"/amd64/boot/vmlinuz-* 2>/dev/null | head -1)
    mtd=$(ls -d "$cache"/amd64/lib/modules/*/kernel/drivers/mtd 2>/dev/null | head -1)
    busybox=/bin/busybox
    extra_mods=("$mtd/mtd.ko" "$mtd/devices/mtdram.ko")
    cfg='MODS_BEFORE_HELPER=mtd.ko
MTD_LOAD="insmod /lib/modules/torq/mtdram.ko total_size=32768 erase_size=64"
MTD_UNLOAD="rmmod mtdram"
BOOTED=2'
    qemu=(qemu-system-x86_64 -M pc -accel tcg -m 256)
    append="console=ttyS0 imagebooted=2"
    ;;
  armhf)
    kernel=$(ls "$cache"/armhf/boot/vmlinuz-* 2>/dev/null | head -1)
    mtd=$(ls -d "$cache"/armhf/lib/modules/*/kernel/drivers/mtd 2>/dev/null | head -1)
    busybox=$cache/armhf-busybox/bin/busybox
    # The ARM kernel has the MTD core built in; nandsim gives a 32 MiB device 0.
    extra_mods=("$mtd/nand/raw/nandsim.ko")
    cfg='MODS_BEFORE_HELPER=
MTD_LOAD="insmod /lib/modules/torq/nandsim.ko id_bytes=0x20,0x75"
MTD_UNLOAD="rmmod nandsim"
BOOTED=1'
    qemu=(qemu-system-arm -M virt -cpu cortex-a15 -m 256)
    append="console=ttyAMA0"
    ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

for f in "$kernel" "$busybox" "${extra_mods[@]}" "$tool" \
         "$modules"/helper/helper.ko "$modules"/tollwick/tollwick.ko "$modules"/test/halprobe.ko; do
  if [ ! -f "$f" ]; then
    echo "FAIL missing ${f:-kernel image}: run scripts/setup.sh and build first" >&2
    exit 1
  fi
done

rm -rf "$work"
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,flash,lib/modules/torq}
cp "$busybox" "$root/bin/busybox"
cp "$tool" "$root/bin/probe"
cp "$here/guest/init" "$root/init"
chmod 755 "$root/init" "$root/bin/busybox" "$root/bin/probe"
echo "$cfg" >"$root/etc/bootcfg"
cp "${extra_mods[@]}" "$modules"/helper/helper.ko "$modules"/tollwick/tollwick.ko \
   "$modules"/test/halprobe.ko "$root/lib/modules/torq/"
python3 "$here/make_flash.py" "$root/flash"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1 >"$work/initrd.gz")

log=$work/console.log
start=$(date +%s)
timeout -k 5 280 "${qemu[@]}" -smp 1 -display none -monitor none -serial stdio -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "$append panic=-1 quiet loglevel=1" </dev/null >"$log" 2>&1 || true
tr -d '\r' <"$log" >"$log.txt"

oks=$(grep -c '^OK ' "$log.txt" || true)
fails=$(grep -c '^FAIL' "$log.txt" || true)
total=$(sed -n 's/^END \([0-9]*\)$/\1/p' "$log.txt" | tail -1)
grep -E '^(OK|FAIL|END)' "$log.txt" || true
echo "$arch: $oks OK, $fails FAIL, guest reported ${total:-no END} checks, $(( $(date +%s) - start )) s"
if [ "$fails" != 0 ] || [ -z "$total" ] || [ "$oks" != "$total" ]; then
  echo "---- console tail ($log.txt) ----"
  tail -40 "$log.txt"
  exit 1
fi
