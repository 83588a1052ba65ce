#!/usr/bin/env python3
"""Start-up, SDR table and sensor readings against the test BMC, compared with ipmitool and
FreeIPMI.

    sdr_e2e.py STATE_DIR TESTBMC_DIR SDR_PROBE VESTRIMO64

Records the test needs beyond the standard contents (a record longer than a table slot, an
entity presence sensor and a sensor that depends on it) are added through the simulator's
console, so the shared contents stay as they are.
"""
import os
import re
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, PROBE, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc  # noqa: E402
import gen_emu  # noqa: E402

FAILURES = []

# States of the sensor state word
OK, UNR, LNR, UC, LC, UNC, LNC = 0x8010, 0x8011, 0x8012, 0x8013, 0x8014, 0x8015, 0x8016
SCANNING_DISABLED, ENTITY_ABSENT = 0x8002, 0x8003
THRESHOLD_NAMES = ["Upper Non-Recoverable", "Upper Critical", "Upper Non-Critical",
                   "Lower Non-Recoverable", "Lower Critical", "Lower Non-Critical"]


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        FAILURES.append(text)


def hexs(data):
    return " ".join("0x%02x" % x for x in data)


def probe(bmc, *parts, cwd=None):
    r = subprocess.run([PROBE, bmc.addr, bmc.user, bmc.password] + list(parts), capture_output=True,
                       timeout=60, cwd=cwd)
    out = r.stdout.decode("latin1")
    table = {"slots": {}, "names": {}, "reads": {}, "thresholds": {}, "fru": {}}
    for line in out.splitlines():
        w = line.split(" ")
        if w[0] == "STARTUP":
            table["startup"] = int(w[1], 16)
        elif w[0] == "COUNT":
            table["count"] = int(w[1])
        elif w[0] == "SLOT":
            table["slots"][int(w[1])] = bytes(int(x, 16) for x in w[2:])
        elif w[0] == "NAME":
            table["names"][int(w[1])] = line.split(" ", 2)[2]
        elif w[0] == "READ":
            value = None if w[5] == "NONE" else float(w[5])
            table["reads"][int(w[2], 16)] = (int(w[3], 16), int(w[4], 16), value)
        elif w[0] == "THRESHOLDS":
            table["thresholds"][int(w[1])] = [None if x == "NONE" else float(x) for x in w[3:]]
        elif w[0] == "FRU":
            table["fru"][int(w[1])] = (int(w[2], 16), bytes(int(x, 16) for x in w[3:]))
    return table


def kept_bytes(record):
    """What a 64-byte slot keeps of a record read piecewise: a 5-byte header piece, then
    16-byte pieces; a piece that would end beyond byte 64 is read and dropped."""
    if len(record) <= 64:
        return record
    kept, offset = bytearray(), 0
    while offset < len(record):
        size = 5 if offset == 0 else min(16, len(record) - offset)
        if offset + size <= 64:
            kept += record[offset:offset + size]
        offset += size
    return bytes(kept)


def freeipmi(bmc, *args):
    cache = os.path.join(STATE, "sdr-cache")
    os.makedirs(cache, mode=0o700, exist_ok=True)
    r = subprocess.run(["ipmi-sensors", "-h", bmc.addr, "-u", bmc.user, "-p", bmc.password,
                        "--driver-type=LAN", "--auth-type=MD5", "--sdr-cache-directory=" + cache,
                        "--quiet-cache"] + list(args), capture_output=True, text=True, timeout=60)
    return r.stdout


def add_test_records(bmc):
    # An OEM record of 70 bytes: longer than a slot.
    long_record = [0x00, 0x00, 0x51, 0xC0, 65, 0x80, 0x28, 0x00] + list(range(62))
    bmc.console("main_sdr_add 0x20 " + hexs(long_record))
    # Entity presence of a cable (entity 1Fh.1) and a temperature sensor on it that is ignored
    # while the cable is absent.
    presence = gen_emu.compact_shared(0x30, 0x1F, 0x01, 0x25, 0x08, 1, 0, "Cable Presence")
    presence[5 + 18] = 0x01                     # share count 1
    presence[5 + 19] = 0x00
    bmc.console("main_sdr_add 0x20 " + hexs(presence))
    bmc.console("sensor_add 0x20 0 0x30 0x25 0x08")
    bmc.console("sensor_set_bit_clr_rest 0x20 0 0x30 1 1 0")
    cable = gen_emu.full_sensor(0x31, 0x1F, 0x01, 0x01, 1, 1, 0, 0, 30, (90, 80, 70, 0, 2, 4), "Cable Temp")
    cable[11] |= 0x80                           # ignore while the entity is absent
    bmc.console("main_sdr_add 0x20 " + hexs(cable))
    bmc.console("sensor_add 0x20 0 0x31 0x01 0x01")
    bmc.console("sensor_set_threshold 0x20 0 0x31 settable 111111 90 80 70 0 2 4")
    bmc.console("sensor_set_value 0x20 0 0x31 30 0")


def check_table(bmc, table):
    records = bmc.sdr_records()
    check(table.get("startup") == 0, "start-up succeeds")
    read = len(records)
    for i, record in enumerate(records):
        expect = kept_bytes(record)
        if record[3] == 0x02 and (record[23] & 0x0F) > 1 and record[24] & 0x80 and not record[23] & 0x30:
            # The first sensor of a shared record keeps its slot, named with its number.
            name = record[32:32 + (record[31] & 0x1F)] + b" %d" % (record[24] & 0x7F)
            expect = record[:31] + bytes([0xC0 | len(name)]) + name
        got = table["slots"].get(i, b"")
        # A name getter writes a terminator behind the ID string; compare the record bytes only.
        check(got[:len(expect)] == expect,
              "slot %d holds record %d (%d bytes%s) as ipmitool dumps it" %
              (i, record[0] | record[1] << 8, len(record), ", cut" if len(record) > 64 else ""))
    shared = [i for i, r in enumerate(records) if r[3] == 0x02 and (r[5 + 18] & 0x0F) > 1]
    extra = sum((records[i][5 + 18] & 0x0F) - 1 for i in shared)
    check(table.get("count") == read + extra, "table holds %d records and %d expanded copies" % (read, extra))

    csv = freeipmi(bmc, "--shared-sensors", "--no-header-output", "--comma-separated-output")
    freeipmi_names = sorted(line.split(",")[1] for line in csv.splitlines() if line.startswith("4,"))
    ours = sorted(table["names"][i] for i, s in table["slots"].items() if s[3] == 0x02 and s[12] == 0x08)
    check(ours == ["PSU 1", "PSU 2"] and ours == freeipmi_names,
          "shared PSU record expanded to %s, FreeIPMI names %s" % (ours, freeipmi_names))
    numbers = sorted(s[7] for i, s in table["slots"].items() if s[3] == 0x02 and s[12] == 0x08)
    check(numbers == [0x10, 0x11], "expanded copies carry sensor numbers 10h and 11h")


def values_of(text, pattern):
    """Numbers by title from a tool's report lines."""
    values = {}
    for line in text.splitlines():
        m = re.match(pattern, line)
        if m:
            values[m.group(1)] = float(m.group(2))
    return values


def ipmitool_sensor(bmc, name):
    return values_of(bmc.ipmitool("sensor", "get", name).stdout, r"\s*([A-Za-z -]+?)\s*:\s*([-0-9.]+)")


def freeipmi_sensor(bmc, record_id):
    return values_of(freeipmi(bmc, "-v", "--record-ids=%d" % record_id), r"(.+?): ([-0-9.]+)")


def close(a, b):
    return a is not None and b is not None and abs(a - b) < 0.0015


def check_thresholds(bmc, table):
    for i, slot in table["slots"].items():
        if i >= table["count"] or slot[3] != 0x01 or slot[13] != 0x01:
            continue
        name, number = table["names"][i], slot[7]
        ret, state, value = table["reads"][number]
        tool = ipmitool_sensor(bmc, name)
        free = freeipmi_sensor(bmc, slot[0] | slot[1] << 8)
        check(ret == 0 and close(value, tool.get("Sensor Reading")) and close(value, free.get("Sensor Reading")),
              "%s: value %s, ipmitool %s, FreeIPMI %s" % (name, value, tool.get("Sensor Reading"),
                                                         free.get("Sensor Reading")))
        thresholds = table["thresholds"][i]
        for k, title in enumerate(THRESHOLD_NAMES):
            ours, theirs = thresholds[k], tool.get(title)
            other = free.get(title + " Threshold")
            if theirs is None:
                check(ours is None, "%s: %s not readable, none reported" % (name, title))
            else:
                check(close(ours, theirs) and close(ours, other),
                      "%s: %s %s, ipmitool %s, FreeIPMI %s" % (name, title, ours, theirs, other))


def check_states(bmc):
    # CPU1 Temp: thresholds LNR 0, LC 5, LNC 10, UNC 85, UC 95, UNR 100.
    walk = [(45, OK), (86, UNC), (96, UC), (101, UNR), (250, UNR), (90, UNC), (9, LNC), (4, LC), (0, LNR),
            (45, OK)]
    for raw, expected in walk:
        bmc.console("sensor_set_value 0x20 0 0x01 %d 0" % raw)
        state = probe(bmc, "sensors")["reads"][0x01][1]
        check(state == expected, "CPU1 Temp at %d: state %04X, expected %04X" % (raw, state, expected))

    bmc.console("sensor_set_event_support 0x20 0 0x02 enable no-scanning per-state "
                "000000000000000 000000000000000 000000000000000 000000000000000")
    state = probe(bmc, "sensors")["reads"][0x02][1]
    check(state == SCANNING_DISABLED, "12V with scanning disabled: state %04X" % state)

    reads = probe(bmc, "sensors")["reads"]
    check(reads[0x31][1] == OK and close(reads[0x31][2], 30), "Cable Temp with its cable present: %04X %s" %
          (reads[0x31][1], reads[0x31][2]))
    bmc.console("sensor_set_bit_clr_rest 0x20 0 0x30 0 1 0")
    reads = probe(bmc, "sensors")["reads"]
    check(reads[0x31][1] == ENTITY_ABSENT and reads[0x31][2] is None,
          "Cable Temp with its cable absent: %04X, no value" % reads[0x31][1])


def check_fru(bmc, table):
    path = os.path.join(STATE, "fru0.bin")
    bmc.ipmitool("fru", "read", "0", path)
    image = open(path, "rb").read()
    mainboard = [i for i, n in table["names"].items() if n == "Mainboard"][0]
    ret, ours = table["fru"][mainboard]
    check(ret == 0 and ours == image[:len(ours)] and len(ours) == len(image),
          "FRU image through the Mainboard locator equals ipmitool's (%d bytes)" % len(ours))


def check_fru_write(bmc, table):
    """Writes a changed image through the Mainboard locator; ipmitool and our read see it."""
    path = os.path.join(STATE, "fru0.bin")
    image = bytearray(open(path, "rb").read())
    board = image[3] * 8
    if not board or board + 8 > len(image):
        check(False, "FRU 0 has a board area to change")
        return
    # The first character of the board manufacturer, its case swapped; the area checksum
    # (the area's last byte) follows, so the image stays valid.
    at, end = board + 7, board + image[board + 1] * 8 - 1
    old = image[at]
    image[at] = old ^ 0x20 if chr(old).isalpha() else (old + 1) & 0xFF
    image[end] = (image[end] - (image[at] - old)) & 0xFF
    changed = os.path.join(STATE, "fru0-changed.bin")
    with open(changed, "wb") as f:
        f.write(image)
    mainboard = [i for i, n in table["names"].items() if n == "Mainboard"][0]
    out = subprocess.run([PROBE, bmc.addr, bmc.user, bmc.password, "writefru=%d:%s" % (mainboard, changed), "fru"],
                         capture_output=True, timeout=60).stdout.decode("latin1")
    m = re.search(r"^WRITEFRU %d ([0-9A-F]{4}) (\d+)$" % mainboard, out, re.M)
    check(m is not None and m.group(1) == "0000" and int(m.group(2)) == len(image),
          "FRU image written through the Mainboard locator: %s" % (m.group(0) if m else out[:80]))
    back = os.path.join(STATE, "fru0-back.bin")
    bmc.ipmitool("fru", "read", "0", back)
    check(open(back, "rb").read() == bytes(image), "ipmitool reads back the image written")
    line = [l for l in out.splitlines() if l.startswith("FRU %d " % mainboard)]
    ours = bytes(int(x, 16) for x in line[0].split()[3:]) if line else b""
    check(ours == bytes(image), "our read through the locator sees the image written")


def check_injection_and_bootwd(bmc, count):
    work = os.path.join(STATE, "inject")
    os.makedirs(work, exist_ok=True)
    record = bytes([0xEE, 0xEE, 0x51, 0x12, 0x0B, 0x20, 0, 0, 0, 0, 0, 0, 0x06, 0x02, 0, 0xC3]) + b"INJ"
    with open(os.path.join(work, "vestrimo.inj"), "wb") as f:
        f.write(record.ljust(65, b"\0"))
    table = probe(bmc, "sdr", cwd=work)
    check(table["count"] == count + 1 and table["slots"][count][:len(record)] == record,
          "vestrimo.inj appended as slot %d" % count)

    r = subprocess.run([VESTRIMO, "-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password, "-BOOTWD",
                        "-debug"], capture_output=True, timeout=60, cwd=work)
    out = r.stdout.decode("latin1")
    check(r.returncode == 0 and "Ret = 0 = 0x00" in out,
          "BOOTWD exits with 0 and prints Ret = 0")
    for text in ("GetDeviceID(0x20)", "SysId = ", "S: N=18 C=24", "GetSDRRepositoryInfo()", "ReserveSDRRepository()",
                 "GetSDR(RecordID=0x0000, Offset=0)"):
        check(text in out, "BOOTWD traces %s" % text)
    check("GetSensorReading" not in out, "BOOTWD reads no sensor")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    with TestBmc(os.path.join(STATE, "bmc")) as bmc:
        add_test_records(bmc)
        table = probe(bmc)
        check_table(bmc, table)
        check_thresholds(bmc, table)
        check_fru(bmc, table)
        check_fru_write(bmc, table)
        check_states(bmc)
        check_injection_and_bootwd(bmc, table["count"])
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
