# The test BMC: the simulator and the headers of its plugin interface.
need_pkgs openipmi libopenipmi-dev python3
