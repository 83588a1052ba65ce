#!/usr/bin/env python3
"""Self-test of the test BMC: what the IPMI tools of the project rely on, checked with
ipmitool against a fresh simulator. Usage: testbmc_selftest.py STATEDIR"""
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testbmc import TestBmc, TestBmcError, address_free  # noqa: E402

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
        check("busy address seen", not address_free(bmc.addr))
        try:
            TestBmc(state + "-2", addr=bmc.addr, plugin=None).start()
            check("busy address refused", False)
        except TestBmcError as e:
            check("busy address refused", "busy" in str(e), str(e))
        addr, pid = bmc.addr, bmc.pid
    check("stopped by pid", not os.path.exists("/proc/%d/cmdline" % pid)
          or open("/proc/%d/cmdline" % pid, "rb").read() == b"")
    check("address free again", address_free(addr))

    # the shell interface: start prints the address and leaves the state, stop ends it
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testbmc.sh")
    cli = state + "-cli"
    shutil.rmtree(cli, ignore_errors=True)
    r = subprocess.run([script, "start", cli], capture_output=True, text=True, timeout=60)
    addr = r.stdout.strip()
    env = {}
    if r.returncode == 0:
        with open(os.path.join(cli, "testbmc.env")) as f:
            env = dict(line.strip().split("=", 1) for line in f if "=" in line)
    check("script start", r.returncode == 0 and env.get("TESTBMC_ADDR") == addr
          and not address_free(addr), r.stderr)
    pid = int(env.get("TESTBMC_PID", "0"))
    r = subprocess.run([script, "console", cli, "sel_add 0x20 0xe0 1 2 3 4 5 6 7 8 9 10 11 12 13"],
                       capture_output=True, text=True, timeout=60)
    check("script console", r.returncode == 0, r.stderr)
    r = subprocess.run([script, "stop", cli], capture_output=True, text=True, timeout=60)
    gone = True
    try:
        with open("/proc/%d/stat" % pid) as f:
            gone = f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        pass
    check("script stop", r.returncode == 0 and pid > 0 and gone and address_free(addr), r.stderr)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
