#!/usr/bin/env python3
"""The INI run's fan steps on every group of the maker's platforms, against the test BMC with
its OEM hardware started under the group's device IDs. The run goes through ini_probe, which
records the command layer's waits instead of sleeping, so each fan test's wait is seen.

    ini_fans_e2e.py STATE_DIR TESTBMC_DIR INI_PROBE
"""
import os
import re
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, PROBE = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402

check = Checks()

# platform, device ID, product ID, group: A starts the test and waits 20 s, B waits for the
# BMC's fan test state and then 5 s, C enables the chassis fan test and waits 160 s
PLATFORMS = [(6, 0x10, 0x351, "A"), (17, 0x20, 0x351, "A"), (8, 0x11, 0x351, "A"), (10, 0x12, 0x351, "A"),
             (13, 0x13, 0x351, "B"), (15, 0x14, 0x351, "B"),
             (12, 0x32, 0x351, "C"), (14, 0x33, 0x351, "C"), (16, 0x34, 0x351, "C")]
DYNAMIC = (10, 13, 15)  # the platforms with dynamic fan test data
START = " C=03 D=80 28 00 10"           # start the fan test
RESET = re.compile(r" C=F5 D=80 28 00 34 ([0-9A-F]{2}) ")  # reset a fan's nominal speed
STATE_READ = " D=80 28 00 01 00 05 24 "  # read of the fan test state
CHASSIS_FAN_TEST = " C=F3 D=01 "         # the blade chassis fan test


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def probe(bmc, work, text):
    path = os.path.join(work, "fans.ini")
    write(path, text)
    before = len(bmc.plugin_log())
    r = subprocess.run([PROBE, bmc.addr, "admin", "secret", path], capture_output=True, timeout=60)
    out = r.stdout.decode("latin1")
    lines = out.splitlines()
    sleeps = [int(line.split()[1]) for line in lines if line.startswith("SLEEP ")]
    ret = next((int(line.split()[1]) for line in lines if line.startswith("RET ")), None)
    return ret, out, sleeps, bmc.plugin_log()[before:]


def sensor_reading(bmc, name):
    for line in bmc.ipmitool("sensor", "get", name).stdout.splitlines():
        key, _, value = line.partition(":")
        if key.strip() == "Sensor Reading":
            return int(float(value.split()[0]))
    return None


def fan_numbers(bmc):
    """Sensor numbers of the full fan records, as ipmitool lists them."""
    numbers = []
    for line in bmc.ipmitool("sdr", "type", "Fan").stdout.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) > 1 and fields[0].startswith("FAN") and fields[0].endswith("SYS"):
            numbers.append(int(fields[1].rstrip("h"), 16))
    return sorted(numbers)


def platform(work, sysid, device, product, group):
    tag = "platform %d: " % sysid
    with TestBmc(os.path.join(STATE, "p%d" % sysid), device_id=device, product_id=product, oem_sdr=True) as bmc:
        fans = fan_numbers(bmc)
        raw = [int(x, 16) for x in bmc.ipmitool("raw", "4", "0x2d", "0x03").stdout.split()][0]
        reading = sensor_reading(bmc, "FAN1 SYS")
        factor = reading // raw
        speeds = [int(x, 16) for x in bmc.ipmitool("raw", "0x2e", "0xf5", "0x80", "0x28", "0x00", "0x33",
                                                   "0x03").stdout.split()][3:]
        check(len(fans) == 2 and factor > 0 and len(speeds) >= 1, tag + "fans and maximum speeds read by ipmitool")

        for value in (1, 2, 3):
            ret, out, sleeps, log = probe(bmc, work, "OEMFanTest=%d\nFanSpeedLowerLimit=1000\n" % value)
            vtag = tag + "OEMFanTest=%d: " % value
            ran = value != 3
            check(ret == 0 and "OK:    OEMFanTest=%d\n" % value in out, vtag + "passes")
            check(("       Execute Fan Test ...\n" in out) == ran, vtag + "the fan test line only when it runs")
            resets = sorted(int(m.group(1), 16) for line in log for m in [RESET.search(line)] if m)
            check(resets == (fans if value != 1 and group != "C" else []),
                  vtag + "nominal speeds reset %s (fans %s)" % (resets, fans))
            if group == "A":
                check(sleeps == ([20000] if ran else []), vtag + "waits %s" % sleeps)
                check(sum(START in line for line in log) == (1 if ran else 0), vtag + "one fan test start")
            elif group == "B":
                waited = ran and sleeps[-1:] == [5000] and len(sleeps) > 1 and set(sleeps[:-1]) == {500}
                check(waited if ran else sleeps == [], vtag + "polls of the fan test state, then 5 s: %s" % sleeps)
                check(sum(START in line for line in log) == (1 if ran else 0) and
                      (sum(STATE_READ in line for line in log) == len(sleeps) - 1 + 3 if ran else True),
                      vtag + "start and state reads")
            else:
                check(sleeps == ([160000] if ran else []), vtag + "waits %s" % sleeps)
                check(sum(CHASSIS_FAN_TEST in line for line in log) == (1 if ran else 0) and
                      not any(START in line for line in log), vtag + "the chassis fan test, not the BMC's")
            observed = speeds[0] * factor if ran else reading
            dynamic = value == 2 and sysid in DYNAMIC
            nominals = re.search(r"OK:    Nominals0 \(FAN1 SYS\):((?: [0-9A-F]{2}=\d+)+)\n", out)
            check((nominals is not None) == dynamic, vtag + "dynamic check only with dynamic data")
            if nominals:
                # the nominal speed of the point with the highest duty (the first of equals)
                points = [(int(d, 16), int(v)) for d, v in re.findall(r"([0-9A-F]{2})=(\d+)", nominals.group(1))]
                observed = next(v for d, v in points if d == max(p[0] for p in points))
            check("OK:    FanSpeed0 (FAN1 SYS): S=Ok/FanOk Obs=%d Limits=[1000,100000]" % observed in out,
                  vtag + "the maximum speed after a fan test (the nominal one with dynamic data), else the reading")

        # the maximum speeds: not supported (CBh) goes on with the reading, refused (C1h) fails
        bmc.control(oem_F5_33="CB")
        ret, out, _, _ = probe(bmc, work, "FanSpeedLowerLimit=1000\n")
        check(ret == 0 and "OK:    FanSpeed0 (FAN1 SYS): S=Ok/FanOk Obs=%d " % reading in out, tag + "CBh goes on")
        bmc.control(oem_F5_33="C1")
        ret, out, _, _ = probe(bmc, work, "FanSpeedLowerLimit=1000\n")
        check(ret == 21 and "ERROR: FanSpeed0 (FAN1 SYS): S=Ok\n" in out, tag + "C1h fails with 21")
        bmc.control()

        if sysid in DYNAMIC:
            # a point with less duty made faster than one with more
            bmc.ipmitool("raw", "0x2e", "0xe0", "0x80", "0x28", "0x00", "0x02", "0x00", "0x04", "0x24", "0x04",
                         "0x60", "0x50", "0x52", "0x28")
            ret, out, _, _ = probe(bmc, work, "OEMFanTest=2\nFanSpeedLowerLimit=1000\n")
            check(ret == 29 and "ERROR: Nominals0 (FAN1 SYS): 20=%d " % (0x60 * factor) in out,
                  tag + "implausible calibration points fail with 29")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    work = os.path.join(STATE, "work")
    os.makedirs(work)
    only = os.environ.get("INI_FANS_PLATFORMS")
    for sysid, device, product, group in PLATFORMS:
        if not only or str(sysid) in only.split(","):
            platform(work, sysid, device, product, group)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
