# The flash tool: curl runs its web requests; its tests play the BMC's web server over
# HTTPS (python3, a certificate made with openssl) and run the i386 build under qemu-i386.
need_pkgs curl openssl python3 qemu-user
