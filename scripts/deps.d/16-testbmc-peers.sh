# The client tools that cross-check the test BMC and our tool's answers.
need_pkgs ipmitool freeipmi-tools
