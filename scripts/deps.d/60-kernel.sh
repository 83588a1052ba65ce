# BMC kernel modules: kbuild for x86-64 and armhf, and the qemu boot tests.
need_pkgs linux-headers-amd64 gcc-arm-linux-gnueabihf libc6-dev-armhf-cross \
          qemu-system-x86 qemu-system-arm busybox-static cpio kmod gzip python3
need_arch armhf

# Kernel images and the armhf headers are downloaded (never installed) into a cache outside
# the clone, keyed by the ABI of the installed amd64 headers.
kernel_abi=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 |
             sed -n 's/.*linux-headers-\([0-9.]*-[0-9]*\)-amd64.*/\1/p')
kernel_cache=${TORQ_KERNEL_CACHE:-/var/cache/torq-kernel}/$kernel_abi
kbuild_dir=/usr/lib/linux-kbuild-${kernel_abi%.*-*}

# kernel_fetch NAME PKG MEMBER...: extract MEMBERs of PKG into $kernel_cache/NAME once.
kernel_fetch() {
  local name=$1 pkg=$2 dest=$kernel_cache/$1 tmp
  shift 2
  [ -f "$dest/.done" ] && return 0
  apt_update_once
  tmp=$(mktemp -d "$kernel_cache/.fetch.XXXXXX")
  chmod 755 "$tmp"
  chown _apt "$tmp" 2>/dev/null || true
  (cd "$tmp" && apt-get -q download "$pkg")
  rm -rf "$dest" && mkdir -p "$dest"
  dpkg-deb --fsys-tarfile "$tmp"/*.deb | tar -x -C "$dest" --wildcards "$@"
  rm -rf "$tmp"
  touch "$dest/.done"
}

if [ -n "$kernel_abi" ]; then
  $SUDO mkdir -p "$kernel_cache"
  kernel_fetch amd64 "linux-image-$kernel_abi-amd64" './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/mtd/*'
  kernel_fetch armhf "linux-image-$kernel_abi-armmp:armhf" './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/mtd/*'
  kernel_fetch armhf-busybox "busybox-static:armhf" './bin/busybox'
  kernel_fetch armhf-headers "linux-headers-$kernel_abi-armmp:armhf" './usr/src/*'
  # The armhf headers take kbuild's scripts and tools from the host's kbuild package.
  for l in scripts tools; do
    ln -sfn "$kbuild_dir/$l" "$kernel_cache/armhf-headers/usr/src/linux-headers-$kernel_abi-armmp/$l"
  done
fi
