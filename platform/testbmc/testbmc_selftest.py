#!/usr/bin/env python3
"""Self-test of the test BMC: what the IPMI tools of the project rely on, checked with
ipmitool against a fresh simulator. Usage: testbmc_selftest.py STATEDIR"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testbmc import TestBmc, address_free  # noqa: E402

failures = []


def check(name, cond, detail=""):
    print("%s %s%s" % ("OK  " if cond else "FAIL", name, (": " + detail) if detail and not cond else ""))
    if not cond:
        failures.append(name)


def main():
    state = os.path.abspath(sys.argv[1])
    shutil.rmtree(state, ignore_errors=True)
    with TestBmc(state) as bmc:
        # Device ID: manufacturer 10368, device ID 14h
        r = bmc.ipmitool("raw", "6", "1")
        check("get device id", r.stdout.split()[:1] == ["14"] and "80 28 00" in r.stdout, r.stdout)
        # bridged to the second controller
        r = bmc.ipmitool("-t", "0x%02x" % bmc.addr2, "raw", "6", "1", check=False)
        check("bridged get device id", r.returncode == 0 and r.stdout.split()[:1] == ["02"],
              r.stdout + r.stderr)
        # SDR repository: whole dump, full, compact and locator records
        r = bmc.ipmitool("sdr", "dump", bmc.path("sdr.bin"), check=False)
        size = os.path.getsize(bmc.path("sdr.bin")) if os.path.exists(bmc.path("sdr.bin")) else 0
        check("sdr dump", r.returncode == 0 and size > 200, "%d bytes %s" % (size, r.stderr))
        r = bmc.ipmitool("sdr", "elist", "all", check=False)
        for name in ("CPU1 Temp", "12V", "FAN1 SYS", "PSU", "Mainboard", "Fan Controller"):
            check("sdr has " + name, name in r.stdout, r.stdout)
        r = bmc.ipmitool("sensor", "get", "CPU1 Temp", check=False)
        check("threshold sensor", re.search(r"Upper Critical\s*:\s*95\.000", r.stdout) is not None,
              r.stdout)
        # FRU with chassis, board and product areas
        r = bmc.ipmitool("fru", "read", "0", bmc.path("fru.bin"), check=False)
        check("fru read 0", r.returncode == 0 and os.path.getsize(bmc.path("fru.bin")) >= 128,
              r.stdout + r.stderr)
        r = bmc.ipmitool("fru", "print", "0", check=False)
        for field in ("Chassis Serial", "Board Product", "Product Name"):
            check("fru " + field, field in r.stdout, r.stdout)
        # SEL of several kinds
        r = bmc.ipmitool("sel", "list", check=False)
        lines = r.stdout.splitlines()
        check("sel list", len(lines) >= 8, r.stdout + r.stderr)
        check("sel assert/deassert", any("Deasserted" in x for x in lines)
              and any("Asserted" in x for x in lines), r.stdout)
        check("sel oem", any("OEM record c0" in x for x in lines)
              and any("OEM record e0" in x for x in lines), r.stdout)
        # wrong password: no answer
        r = subprocess.run(["ipmitool", "-I", "lan", "-H", bmc.addr, "-U", "admin", "-P", "wrong",
                            "-A", "MD5", "-N", "1", "-R", "1", "raw", "6", "1"],
                           capture_output=True, text=True, timeout=30)
        check("wrong password refused", r.returncode != 0)
        # console
        out = bmc.console("sensor_set_value 0x20 0 0x01 50 0")
        r = bmc.ipmitool("sdr", "get", "CPU1 Temp", check=False)
        check("console sets a sensor", "50 (+/-" in r.stdout or ": 50" in r.stdout, out + r.stdout)
        check("busy address refused", not address_free(bmc.addr))
        addr, pid = bmc.addr, bmc.pid
    check("stopped by pid", not os.path.exists("/proc/%d/cmdline" % pid)
          or open("/proc/%d/cmdline" % pid, "rb").read() == b"")
    check("address free again", address_free(addr))
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
