# The storage-tree daemon for the BMC (armhf), run under qemu-arm like the board library: its XML
# stand-in parses with libxml2, linked statically from Debian's armhf packages (with the zlib and
# xz libraries that libxml2's input layer calls), unpacked into a cache beside the board library's
# json-c. Installing them would bring a second armhf C library beside the cross compiler's.
need_arch armhf
xml_armhf=/var/cache/torq-armhf-xml
if [ ! -f "$xml_armhf/root/usr/lib/arm-linux-gnueabihf/libxml2.a" ] ||
   [ ! -f "$xml_armhf/root/usr/lib/arm-linux-gnueabihf/libz.a" ] ||
   [ ! -f "$xml_armhf/root/usr/lib/arm-linux-gnueabihf/liblzma.a" ]; then
  mkdir -p "$xml_armhf"
  apt_update_once
  (cd "$xml_armhf" && rm -f ./*.deb &&
   apt-get download libxml2-dev:armhf zlib1g-dev:armhf liblzma-dev:armhf &&
   for deb in ./*_armhf.deb; do dpkg-deb -x "$deb" root; done)
fi
