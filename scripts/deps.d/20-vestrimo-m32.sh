# VESTRIMO32: the -m32 build of the IPMI tool, its i386 libmd, and qemu-i386 to run it in the tests.
need_arch i386
need_pkgs g++-12-multilib libmd-dev:i386 qemu-user
