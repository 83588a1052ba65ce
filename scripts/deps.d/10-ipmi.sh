# The IPMI core: MD5 for the LAN authentication code.
need_pkgs libmd-dev
