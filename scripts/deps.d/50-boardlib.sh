# Board support library: the BMC's armhf cross compiler, qemu-arm to run its tests, and the
# GoogleTest sources built for armhf.
need_pkgs gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user googletest
