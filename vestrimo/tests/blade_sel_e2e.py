#!/usr/bin/env python3
"""The blade platforms' words in the SEL report: entries with the chassis's event data in the
test BMC's SEL read with their blade words on platform 11 and without them on platform 15.

    blade_sel_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO
"""
import os
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402

check = Checks()
# sensor type, sensor number, event data; the blade text
ENTRIES = [
    (0x0C, 0x60, (0xA0, 0x05, 0x1B), "CorrectableECCMemoryError-5Errors/DIMM3Row3"),
    (0x0F, 0x61, (0xA0, 0x70, 0x05), "POSTError-CPU1/2SystemBusFrequencyMismatch"),
    (0xC0, 0x62, (0x00, 0x01, 0x00), "IPMBError"),
]


def sel_report(platform, start):
    with TestBmc(os.path.join(STATE, "bmc%d" % platform), **start) as bmc:
        for stype, num, ed, _ in ENTRIES:
            data = [0, 0, 0, 0, 0x20, 0x00, 0x04, stype, num, 0x6F] + list(ed)
            bmc.console("sel_add 0x20 0x02 " + " ".join("0x%02x" % b for b in data))
        r = subprocess.run([VESTRIMO, "-HOST=" + bmc.addr, "-USR=admin", "-PWD=secret", "-SEL"], capture_output=True,
                           timeout=120)
        check(r.returncode == 0, "SEL on platform %d exits with 0" % platform)
        return r.stdout.decode("latin1")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    blade = sel_report(11, dict(device_id=0x32, product_id=0x244))
    rack = sel_report(15, dict(device_id=0x14))
    for _, _, _, text in ENTRIES:
        check(text in blade, "platform 11 shows %s" % text)
        check(text not in rack, "platform 15 does not show %s" % text)
    check("-5Errors/DIMM" not in rack and "CorrectableECCMemoryError" in rack, "platform 15 keeps the standard text")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
