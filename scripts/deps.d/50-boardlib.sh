# Board support library: the BMC's armhf cross compiler, qemu-arm to run its tests, and the
# GoogleTest sources built for armhf.
need_pkgs gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user googletest
# The stand-in host reads its scenario files with json-c: natively from the system, on armhf
# from the static library of Debian's armhf package, unpacked into a cache (installing the
# package itself would bring a second armhf C library beside the cross compiler's).
need_pkgs libjson-c-dev
need_arch armhf
jsonc_armhf=/var/cache/torq-armhf-jsonc
if [ ! -f "$jsonc_armhf/root/usr/lib/arm-linux-gnueabihf/libjson-c.a" ]; then
  mkdir -p "$jsonc_armhf"
  apt_update_once
  (cd "$jsonc_armhf" && apt-get download libjson-c-dev:armhf && dpkg-deb -x libjson-c-dev_*_armhf.deb root)
fi
