#!/usr/bin/env python3
"""What the INI run sends, seen by a relay in front of the test BMC: a control file that
cannot be read sends nothing past the session (no Get Device ID, no SDR read), and a failing
step sends nothing after its own request.

    ini_requests_e2e.py STATE_DIR TESTBMC_DIR IPMI_TESTING_DIR VESTRIMO
"""
import os
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, TESTING_DIR, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, TESTBMC_DIR)
sys.path.insert(0, TESTING_DIR)
from testbmc import Checks, TestBmc, pick_free_address  # noqa: E402
from hostile_bmc import HostileBmc  # noqa: E402

check = Checks()

# (netFn << 2, command) as the relay records them
SESSION = {(0x18, 0x38), (0x18, 0x39), (0x18, 0x3A), (0x18, 0x3B), (0x18, 0x3C)}
GET_DEVICE_ID = (0x18, 0x01)
GET_SDR = (0x28, 0x23)
GET_SENSOR_READING = (0x10, 0x2D)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def run(relay, work, *args):
    del relay.requests[:]
    r = subprocess.run([VESTRIMO, "-HOST=" + relay_addr, "-USR=admin", "-PWD=secret"] + list(args),
                       capture_output=True, timeout=60, cwd=work)
    return r.returncode, r.stdout.decode("latin1"), list(relay.requests)


def names(requests):
    return " ".join("%02X/%02X" % (n >> 2, c) for n, c in requests)


def expect(condition, text, sent):
    check(condition, text if condition else "%s; sent: %s" % (text, names(sent)))


def main():
    global relay_addr
    shutil.rmtree(STATE, ignore_errors=True)
    work = os.path.join(STATE, "work")
    os.makedirs(work)
    with TestBmc(os.path.join(STATE, "bmc")) as bmc:
        relay_addr = pick_free_address()
        relay = HostileBmc(relay_addr, bmc.addr, "sane")
        try:
            # a readable file: the relay sees the start-up's requests
            write(os.path.join(work, "good.ini"), "BMCDeviceId=0x14\n")
            rc, out, sent = run(relay, work, "-INI=good.ini")
            expect(rc == 0 and GET_DEVICE_ID in sent and GET_SDR in sent,
                   "a readable control file: Get Device ID and Get SDR go out", sent)

            bad = [("BmcDeviceId=1\n", None), ("NoSuchKey=1\n", None), ("TemperatureUpperLimit=\"80\n", None),
                   ("[A]\nSELTest=1\n", "B"), ("[A]\n[B]\nSELTest=1\n", "A")]
            for text, section in bad:
                write(os.path.join(work, "bad.ini"), "BMCDeviceId=0x14\n" + text)
                args = ["-INI=bad.ini"] + (["-INISECTION=" + section] if section else [])
                rc, out, sent = run(relay, work, *args)
                expect(rc == 1 and "ERROR: ReadINIFile bad.ini" in out and set(sent) <= SESSION,
                       "bad control file %r: nothing past the session" % text, sent)

            # a failing temperature step: only the session's end after its sensor reading
            write(os.path.join(work, "fail.ini"), "TemperatureUpperLimit=1\nOEMFanTest=3\nChassisIntrusion=0\n"
                  "PowerSupply=1\n")
            rc, out, sent = run(relay, work, "-INI=fail.ini")
            last = max((i for i, key in enumerate(sent) if key == GET_SENSOR_READING), default=None)
            expect(rc == 20 and last is not None and set(sent[last + 1:]) <= {(0x18, 0x3C)},
                   "a failing step: nothing after its reading", sent)
        finally:
            relay.close()
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
