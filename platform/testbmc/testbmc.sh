#!/usr/bin/env bash
# Test BMC (ipmi_sim on a loopback address of its own).
#   testbmc.sh start DIR [--addr 127.A.B.C] [--device-id 0x14] [--plugin PATH|--no-plugin]
#       prints the address; DIR/testbmc.env holds TESTBMC_ADDR, TESTBMC_PID and the ports
#   testbmc.sh stop DIR
#   testbmc.sh console DIR COMMAND...
exec python3 "$(dirname "$(readlink -f "$0")")/testbmc.py" "$@"
