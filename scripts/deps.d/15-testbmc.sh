# The test BMC: the simulator, the client tools that cross-check it, the headers of its
# plugin interface, and the scripts that drive it.
need_pkgs openipmi ipmitool freeipmi-tools libopenipmi-dev python3
