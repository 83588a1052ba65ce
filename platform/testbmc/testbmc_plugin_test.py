#!/usr/bin/env python3
"""The test BMC's plugin: resets, chassis control, the maker's OEM commands, its control
file and its log. Usage: testbmc_plugin_test.py STATEDIR (TESTBMC_PLUGIN names the plugin)."""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testbmc import TestBmc  # noqa: E402

APP, CHASSIS, OEM = 0x06, 0x00, 0x2E
IANA = [0x80, 0x28, 0x00]
failures = []


def check(name, got, want):
    ok = got == want
    print("%s %s" % ("OK  " if ok else "FAIL", name))
    if not ok:
        print("     got  %r\n     want %r" % (got, want))
        failures.append(name)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def main():
    state = os.path.abspath(sys.argv[1])
    shutil.rmtree(state, ignore_errors=True)
    with TestBmc(state) as bmc:
        cc, ident = bmc.si_request(APP, 0x01)
        check("device id as configured", (cc, ident[:1], ident[6:11]),
              (0, b"\x14", bytes([0x80, 0x28, 0x00, 0x51, 0x03])))

        # scenarios: control file, then (request, expected completion code and data)
        scenarios = [
            ("reset, identity refused for two polls", {"reset_polls": 2}, [
                ((APP, 0x02, []), 0x00, b""),
                ((APP, 0x01, []), 0xD5, b""),
                ((APP, 0x01, []), 0xD5, b""),
                ((APP, 0x01, []), 0x00, ident),
            ]),
            ("refusal code, warm reset", {"reset_polls": 1, "reset_cc": "0xD2"}, [
                ((APP, 0x03, []), 0x00, b""),
                ((APP, 0x01, []), 0xD2, b""),
                ((APP, 0x01, []), 0x00, ident),
            ]),
            ("cold reset refused twice", {"cold_reset_fail": 2, "cold_reset_cc": "0xC0",
                                          "reset_polls": 1}, [
                ((APP, 0x02, []), 0xC0, b""),
                ((APP, 0x01, []), 0x00, ident),
                ((APP, 0x02, []), 0xC0, b""),
                ((APP, 0x02, []), 0x00, b""),
                ((APP, 0x01, []), 0xD5, b""),
            ]),
            ("chassis power", {}, [
                ((CHASSIS, 0x02, [0x00]), 0x00, b""),
                ((CHASSIS, 0x01, []), 0x00, b"\x00\x00\x00"),
                ((CHASSIS, 0x02, [0x01]), 0x00, b""),
                ((CHASSIS, 0x01, []), 0x00, b"\x01\x10\x00"),
                ((CHASSIS, 0x02, [0x02]), 0x00, b""),
                ((CHASSIS, 0x02, []), 0xC7, b""),
                ((CHASSIS, 0x02, [0x09]), 0xCC, b""),
            ]),
            ("chassis control refused", {"chassis_cc": "0xD5"}, [
                ((CHASSIS, 0x02, [0x00]), 0xD5, b""),
                ((CHASSIS, 0x01, []), 0x00, b"\x01\x10\x00"),
            ]),
            ("OEM defaults", {}, [
                ((OEM, 0xF5, IANA + [0x07, 0x01, 0x04]), 0x00, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0x85, 0x0C, 0x00, 0x3E, 0x00]), 0x00, bytes(IANA)),
                ((OEM, 0xF6, IANA + [0x01]), 0xC1, bytes(IANA)),
            ]),
            ("OEM scripted", {"oem_F5_07": "00 04", "oem_F5_85": "C0"}, [
                ((OEM, 0xF5, IANA + [0x07, 0x01]), 0x00, bytes(IANA + [0x04])),
                ((OEM, 0xF5, IANA + [0x85, 0x0C]), 0xC0, bytes(IANA)),
            ]),
            ("OEM personality: configuration space", {}, [
                ((OEM, 0xE0, IANA + [0x01, 0x00, 0x50, 0x1B]), 0x00, bytes(IANA + [0x01, 0x01])),
                ((OEM, 0xE0, IANA + [0x01, 0x07, 0x50, 0x1B]), 0xCB, bytes(IANA)),
                ((OEM, 0xE0, IANA + [0x02, 0x07, 0x50, 0x1B, 0x02, 0xAB, 0xCD]), 0x00, bytes(IANA)),
                ((OEM, 0xE0, IANA + [0x01, 0x07, 0x50, 0x1B]), 0x00, bytes(IANA + [0x02, 0xAB, 0xCD])),
                ((OEM, 0xE0, IANA + [0x02, 0x07, 0x50, 0x1B, 0x05, 0xAB]), 0xC7, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0xE0, 0x43, 0x4C, 0x52, 0x00]), 0xCC, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0xE0, 0x43, 0x4C, 0x52, 0xAA]), 0x00, bytes(IANA)),
                ((OEM, 0xE0, IANA + [0x01, 0x07, 0x50, 0x1B]), 0xCB, bytes(IANA)),
            ]),
            ("OEM personality: SEL texts and small commands", {}, [
                ((OEM, 0xF5, IANA + [0x72, 0x01, 0x07, 0x00]), 0x00, bytes(IANA + [0x4D, 0x3C, 0x2B, 0x1A, 0xA0])),
                ((OEM, 0xF5, IANA + [0x72, 0x01, 0x01, 0x00]), 0xCB, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0x43, 0x0E, 0x00, 0x20, 0x08]), 0x00,
                 bytes(IANA + [0] * 9 + [0xB0, 38]) + b"supply\x00"),
                ((OEM, 0xF5, IANA + [0x45, 0x01, 0x00]), 0x00, bytes(IANA + [0] * 9 + [0x10, 9]) + b"Temp high"),
                ((OEM, 0xF5, IANA + [0x46, 0x20, 0x04, 0x03, 0x01, 0x50, 0x1B, 0x1E]), 0x00,
                 bytes(IANA + [0x10, 13]) + b"Fan speed low"),
                ((OEM, 0xF5, IANA + [0xA4, 18]), 0x00, bytes(IANA + [0x03])),
                ((OEM, 0xF5, IANA + [0xF8, 0x05]), 0x00, bytes(IANA)),
                ((OEM, 0x10, IANA + [0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x48, 0x69]), 0x00, bytes(IANA)),
            ]),
            ("OEM fault injection", {"oem_busy": "2", "oem_short": "F5_A4"}, [
                ((OEM, 0xF5, IANA + [0xA4, 18]), 0xC0, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0xA4, 18]), 0xC0, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0xA4, 18]), 0x00, bytes(IANA)),
            ]),
            ("OEM personality: firmware selector both ways, LEDs, memory", {}, [
                ((0x08, 0x04, [0x02]), 0x00, b""),
                ((0x08, 0x05, []), 0x00, b"\x02\x01"),
                ((OEM, 0xF5, IANA + [0x07, 0x02]), 0x00, bytes(IANA + [0x02])),
                ((OEM, 0xF5, IANA + [0xB2, 0x04]), 0x00, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0xB3]), 0x00, bytes(IANA + [0x04])),
                ((OEM, 0xF1, IANA + [0x18, 0x01]), 0x00, bytes(IANA + [0x40, 0x06, 0x10, 0x80])),
                ((OEM, 0xF5, IANA + [0x48, 0x04]), 0xCB, bytes(IANA)),
                ((OEM, 0xF5, IANA + [0x00, 0x00, 0x10, 0x00, 0x00, 0x10]), 0x00,
                 bytes(IANA + [0x5A, 0x5B, 0x58, 0x59, 0x5E, 0x5F, 0x5C, 0x5D])),
            ]),
            ("identity changed", {"device_id": "0x13", "aux": "0x01,0x05,0x00,0x41"}, [
                ((APP, 0x01, []), 0x00, b"\x13" + ident[1:11] + b"\x01\x05\x00\x41"),
            ]),
        ]
        for name, settings, steps in scenarios:
            bmc.control(**settings)
            got = [bmc.si_request(*req) for req, _, _ in steps]
            want = [(cc, data) for _, cc, data in steps]
            check(name, got, want)

        # the second controller keeps answering while the BMC "reboots"
        bmc.control(reset_polls=5)
        bmc.si_request(APP, 0x02)
        r = bmc.ipmitool("-t", "0x%02x" % bmc.addr2, "raw", "6", "1", check=False)
        check("second controller unaffected", r.stdout.split()[:1], ["02"])
        # another enterprise number is not the plugin's
        cc, _ = bmc.si_request(OEM, 0xF5, [0x81, 0x28, 0x00, 0x07])
        check("foreign enterprise number refused", cc != 0, True)

        log = bmc.plugin_log()
        check("log: cold reset", "MC=20 N=18 C=02 D= P=00 R=" in log, True)
        check("log: selector", "MC=20 N=B8 C=F5 D=80 28 00 07 01 04 P=00 R=80 28 00" in log, True)
        check("log: chassis", "MC=20 N=00 C=02 D=01 P=00 R=" in log, True)
        check("log: foreign enterprise number not logged",
              any("D=81 28" in x for x in log), False)

    # a runner killed without cleaning up leaves no simulator behind
    owner = subprocess.Popen(
        [sys.executable, "-c",
         "import sys, time; sys.dont_write_bytecode = True; sys.path.insert(0, %r);"
         "import testbmc; b = testbmc.TestBmc(%r).start(); print(b.pid, flush=True);"
         "time.sleep(60)" % (os.path.dirname(os.path.abspath(__file__)), state + "-owner")],
        stdout=subprocess.PIPE, text=True)
    try:
        pid = int(owner.stdout.readline() or 0)
    finally:
        owner.kill()
        owner.wait()
    deadline = time.monotonic() + 60  # only a simulator left behind lets this run out
    while time.monotonic() < deadline and pid and alive(pid):
        time.sleep(0.1)
    check("simulator ends with its owner", pid > 0 and not alive(pid), True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
