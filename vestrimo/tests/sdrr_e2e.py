#!/usr/bin/env python3
"""SDRR against the test BMC: the whole report equals the golden file written from the test
BMC's records, and every record dump equals what ipmitool's sdr dump reads.

    sdrr_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO GOLDEN [RUNNER...]

RUNNER (e.g. qemu-i386) runs the program when this machine cannot run it itself.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, VESTRIMO, GOLDEN = (os.path.abspath(a) for a in sys.argv[1:5])
RUNNER = sys.argv[5:]
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc  # noqa: E402

FAILURES = []
ROW = re.compile(rb"^ +\d+ [0-9A-F]{5}((?: [0-9A-F]{2}| {3}){16}) ")


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        FAILURES.append(text)


def sdrr(bmc):
    r = subprocess.run(RUNNER + [VESTRIMO, "-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password, "-SDRR"],
                       capture_output=True, timeout=120, cwd=STATE)
    return r.returncode, r.stdout


def dumps(report):
    """Record ID and dumped bytes of every detail block, in report order."""
    blocks = []
    for block in report.split(b"RecordID     = 0x")[1:]:
        data = b""
        for line in block.split(b"\n"):
            m = ROW.match(line)
            if m:
                data += bytes(int(x, 16) for x in m.group(1).split())
        blocks.append((int(block[:4], 16), data))
    return blocks


def as_slot(record, j):
    """Sensor j of a shared compact record (numeric names, instance increments) within the
    record's own length; any other record as it is."""
    if record[3] != 0x02 or (record[23] & 0x0F) < 2:
        return record
    b = bytearray(record)
    b[7] += j
    if b[24] & 0x80 and not b[23] & 0x30:
        b[9] += j
        b[31] = 0xC0 | ((b[31] & 0x1F) + len(" %d" % ((b[24] & 0x7F) + j)))
    return bytes(b)


def check_golden(report, code):
    golden = open(GOLDEN, "rb").read()
    same = report == golden
    if not same:
        sys.stdout.writelines(difflib.unified_diff(golden.decode("latin1").splitlines(True),
                                                   report.decode("latin1").splitlines(True), "golden", "SDRR"))
    check(same, "SDRR report equals the golden file byte for byte")
    check(code == 0, "SDRR exits with 0")
    check(b"SensorUnits2_BaseUnit        = 0x01 = \xf8C\n" in report and b"\xc2\xb0" not in report,
          "degree sign is the single byte F8h")


def check_records(report, records):
    blocks = dumps(report)
    shared = [r for r in records if r[3] == 0x02 and (r[23] & 0x0F) > 1]
    expected = [as_slot(r, 0) for r in records]
    for r in shared:
        expected += [as_slot(r, j) for j in range(1, r[23] & 0x0F)]
    check(len(blocks) == len(expected), "%d records dumped, %d expected" % (len(blocks), len(expected)))
    for (rid, data), want in zip(blocks, expected):
        check(data == want, "record %d dump equals ipmitool's record (%d bytes)" % (rid, len(want)))


def check_long_record(bmc):
    # An OEM record of 70 bytes: its slot keeps what fits, the dump ends with the slot.
    record = bytes([0x00, 0x00, 0x51, 0xC0, 65, 0x80, 0x28, 0x00] + list(range(0x40, 0x40 + 62)))
    bmc.console("main_sdr_add 0x20 " + " ".join("0x%02x" % x for x in record))
    code, report = sdrr(bmc)
    ours = [(rid, data) for rid, data in dumps(report) if data[3:4] == b"\xC0"]
    theirs = [r for r in bmc.sdr_records() if r[3] == 0xC0]
    check(code == 0 and len(ours) == 1 and len(theirs) == 1, "long OEM record reported once")
    if ours and theirs:
        rid, data = ours[0]
        check(b"%04X C0   002880\n" % rid in report and b"ManufacturerID = 0x002880\n\n" in report,
              "OEM record: manufacturer as six hex digits in summary and detail")
        check(len(data) == 65 and data[:53] == theirs[0][:53] and data[53:] == bytes(12),
              "long record dumped as its 65-byte slot: the pieces that fit, then zeros")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    with TestBmc(os.path.join(STATE, "bmc")) as bmc:
        code, report = sdrr(bmc)
        open(os.path.join(STATE, "sdrr.out"), "wb").write(report)
        check_golden(report, code)
        check_records(report, bmc.sdr_records())
        check_long_record(bmc)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
