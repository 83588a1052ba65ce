#!/usr/bin/env python3
"""MEMINFO, MEMINFOX and CSSINFO against the test BMC's OEM personality (with its OEM
hardware records), compared with the output the personality's data file (oem.data) gives;
the fan, LED, signal, microcontroller, firmware, TFTP, test command, memory read and reset
methods through oem_probe, cross-checked with ipmitool raw where the BMC keeps state.

    oem_devices_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO OEM_PROBE
"""
import os
import re
import shutil
import sys

STATE, TESTBMC_DIR, VESTRIMO, PROBE = (os.path.abspath(a) for a in sys.argv[1:5])
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc  # noqa: E402
import oem_e2e_common as common  # noqa: E402
from oem_e2e_common import FAILURES, check  # noqa: E402

IANA = ["0x80", "0x28", "0x00"]
STATUS = {0: "Empty", 1: "Ok", 3: "Error", 4: "Fail", 5: "Prefail", 7: "Unknown", 9: "NoSlot", None: "-"}
CONFIG = {0: "Normal", 1: "Disabled", 2: "SpareMode", 3: "MirrorMode", 4: "RAIDModule", 5: "NotUseable",
          7: "Unknown", None: "-"}
APPROVED = {0: "No", 1: "Yes", None: "-"}
SIGNAL = {0: "Ok", 1: "Identify", 2: "Prefailure", 3: "Failure", 0xFF: "NotPresent"}
ENTITY = {0x20: "MemoryDevice", 0x1D: "Fan/CoolingDevice", 0x07: "SystemBoard", 0x0A: "PowerSupply"}
SENSOR_TYPE = {0x0C: "Memory", 0x04: "Fan", 0x01: "Temperature", 0x08: "PowerSupply"}
# sensor records of the test BMC with OEM hardware: (entity, instance, type) -> ID string
SENSOR_NAMES = {(0x1D, 0x01, 0x04): "FAN1 SYS", (0x1D, 0x02, 0x04): "FAN2 SYS"}
ABSENT = {(0x0A, 0x02)}  # the entity-presence sensor's entity



def num(text):
    return None if text == "-" else int(text, 0)


def data_file():
    modules, signals, config = [], [], {}
    with open(os.path.join(TESTBMC_DIR, "oem.data")) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "module":
                modules.append([int(w[1])] + [num(x) for x in w[2:7]] + [w[7]])
            elif w[0] == "signal":
                name = re.search(r'"(.*)"', line).group(1)
                signals.append([int(x, 0) for x in w[1:9]] + [name])
            elif w[0] == "config" and w[1] in ("0x0021", "0x0024") and w[2] == "0":
                config[w[1]] = int(w[6] + w[5] + w[4] + w[3], 16)
    return modules, signals, config


def vestrimo(bmc, *args):
    return common.vestrimo(VESTRIMO, bmc, *args)


def probe(bmc, *args):
    return common.probe(PROBE, bmc, *args)


def raw(bmc, *data):
    r = bmc.ipmitool("raw", *[str(x) for x in data], check=False)
    return [int(x, 16) for x in r.stdout.split()][3:] if r.returncode == 0 else None


def chain(signals):
    """The signals in the order of the BMC's next-index chain."""
    by_index = {s[0]: s for s in signals}
    out, index = [], 0
    while index != 0xFFFF and index in by_index:
        out.append(by_index[index])
        index = by_index[index][1]
    return out


def expected_meminfo(modules, signals, enabled, disabled):
    names = {s[3]: s[8] for s in chain(signals) if s[2] == 0x20 and s[3] < 0x80}
    count = max(names) + 1
    by_index = {m[0]: m for m in modules}
    lines = ["Num ------Name------ [MB] [MHz] Enable/Disable Status- --Config-- Approved"]
    bad = False
    for i in range(count):
        m = by_index.get(i, [i, None, None, None, None, None, "none"])
        _, status, config, approved, mhz, size, _ = m
        if mhz is None or size is None:
            mhz, mb = 0, 0
        else:
            mb = size if size <= 0x8000 else (size & 0x7FFF) * 1024
        on, off = enabled >> i & 1, disabled >> i & 1
        enable = "Enabled" if on else "DisabledManual" if off else "DisabledByFail"
        bad |= not on or status in (3, 4, 5) or config in (1, 5)
        lines.append("%3u %-16.16s%5u %5u %-14.14s %-7.7s %-10.10s %-8.8s" % (
            i, names.get(i, ""), mb, mhz, enable, STATUS[status], CONFIG[config], APPROVED[approved]))
    return "\n".join(lines) + "\n\nRet = %d = 0x%02X\n" % ((255, 0xFF) if bad else (0, 0))


def report(out):
    return out[out.index("Num "):] if "Num " in out else out


def check_meminfo(bmc, modules, signals, config):
    enabled, disabled = config["0x0021"], config["0x0024"]
    status, out = vestrimo(bmc, "-MEMINFO")
    want = expected_meminfo(modules, signals, enabled, disabled)
    check(report(out) == want and status == (255 if "255" in want else 0),
          "MEMINFO equals the table from the data file, exit %d:\n%s" % (status, report(out)))
    for value_21, value_24, what in ((0x3F, 0x00, "all enabled"), (0x2F, 0x10, "module 4 disabled by hand")):
        raw(bmc, "0x2e", "0xe0", *IANA, 2, 0, 0x21, 0x00, 4, value_21, 0, 0, 0)
        raw(bmc, "0x2e", "0xe0", *IANA, 2, 0, 0x24, 0x00, 4, value_24, 0, 0, 0)
        status, out = vestrimo(bmc, "-MEMINFO")
        want = expected_meminfo(modules, signals, value_21, value_24)
        check(report(out) == want and status == (255 if "Ret = 255" in want else 0),
              "MEMINFO with enable values written by ipmitool (%s): exit %d" % (what, status))
    raw(bmc, "0x2e", "0xe0", *IANA, 2, 0, 0x21, 0x00, 4, enabled & 0xFF, 0, 0, 0)
    raw(bmc, "0x2e", "0xe0", *IANA, 2, 0, 0x24, 0x00, 4, disabled & 0xFF, 0, 0, 0)


def spd_byte(module, offset):
    second = offset >= 256
    return (module * 16 + (0x80 if second else 0) + ((offset % 256) & 0x7F)) & 0xFF


def check_meminfox(bmc, modules, signals):
    status, out = vestrimo(bmc, "-MEMINFOX")
    names = {s[3]: s[8] for s in signals if s[2] == 0x20}
    body = report(out).split("\n\n", 1)[1]
    sections = {}
    for m in re.finditer(r"^(\S[^\n]*):\n((?:  [^\n]*\n)*)\n", body, re.M):
        rows = {}
        for row in m.group(2).split("\n")[1:-1]:
            w = row.split()
            rows[int(w[0])] = [int(x, 16) for x in w[2:18]]
        sections[m.group(1)] = rows
    shown = [m for m in modules if m[1] not in (0, None)]
    check(sorted(sections) == sorted(names[m[0]] for m in shown),
          "MEMINFOX dumps modules neither Empty nor '-': %s" % sorted(sections))
    for m in shown:
        rows = sections.get(names[m[0]], {})
        spd = m[6]
        if spd == "none":
            check(rows == {}, "%s: a failed first half prints the name and an empty line" % names[m[0]])
            continue
        got = [b for off in sorted(rows) for b in rows[off]]
        want = [spd_byte(m[0], i) for i in range(256)]
        want += [spd_byte(m[0], 256 + i) for i in range(256)] if spd == "full" else [0] * 256
        check(got == want, "%s: 512 SPD bytes%s" % (names[m[0]], "" if spd == "full" else ", second half refused"))
    check(status == 255, "MEMINFOX judges like MEMINFO")


def expected_cssinfo(signals, states, identify, combined):
    lines = ["Num ----EntityID/Instance----- ------SensorType------- ------Name------ LED CSS Status"]
    bad = False
    for i, s in enumerate(chain(signals)):
        _, _, entity, inst, stype, _, flags, given, name = s
        st = 0xFF if (entity, inst) in ABSENT else states.get((entity, inst, stype), 0)
        if not given:
            name = SENSOR_NAMES.get((entity, inst, stype), name)
        bad |= st in (2, 3)
        lines.append("%3u %02X/%02X %-20.20s %02X %-20.20s %-16.16s %s %s %-10.10s" % (
            i, entity, inst, ENTITY[entity], stype, SENSOR_TYPE[stype], name, "Yes" if flags & 0x7F else "No ",
            "Yes" if flags & 0x80 else "No ", SIGNAL[st]))
    led = ["Off", "On", "Blink"]
    lines += ["", "Identify LED: %s" % led[identify], "Error LED:    %s" % led[combined % 3],
              "CSS LED:      %s" % led[combined // 3], ""]
    bad |= combined % 3 != 0
    return "\n".join(lines) + "\nRet = %d = 0x%02X\n" % ((255, 0xFF) if bad else (0, 0))


def check_cssinfo(bmc, signals):
    status, out = vestrimo(bmc, "-CSSINFO")
    check(report(out) == expected_cssinfo(signals, {}, 0, 0) and status == 0,
          "CSSINFO equals the table from the data file, exit %d:\n%s" % (status, report(out)))
    raw(bmc, "0x2e", "0xf5", *IANA, "0x41", 0x1D, 0x01, 0x04, 2)
    status, out = vestrimo(bmc, "-CSSINFO")
    check(report(out) == expected_cssinfo(signals, {(0x1D, 1, 4): 2}, 0, 0) and status == 255,
          "a PrefailureWarning written by ipmitool makes CSSINFO 255")
    raw(bmc, "0x2e", "0xf5", *IANA, "0x41", 0x1D, 0x01, 0x04, 0)
    for combined, identify, want_status in ((4, 1, 255), (3, 2, 0)):
        raw(bmc, "0x2e", "0xf5", *IANA, "0xb0", identify)
        raw(bmc, "0x2e", "0xf5", *IANA, "0xb2", combined)
        status, out = vestrimo(bmc, "-CSSINFO")
        check(report(out) == expected_cssinfo(signals, {}, identify, combined) and status == want_status,
              "combined LED state %d: error LED %d, CSS LED %d, exit %d" % (combined, combined % 3, combined // 3,
                                                                          status))
    check(probe(bmc, "setleds", 0, 0) == ["SETLEDS 0000"] and raw(bmc, "0x2e", "0xf5", *IANA, "0xb1") == [0] and
          raw(bmc, "0x2e", "0xf5", *IANA, "0xb3") == [0], "LEDs the tool sets, ipmitool reads")
    raw(bmc, "0x2e", "0xf5", *IANA, "0xb0", 2)
    raw(bmc, "0x2e", "0xf5", *IANA, "0xb2", 1)
    check(probe(bmc, "leds") == ["LEDS 0000 2 1"], "LEDs ipmitool sets, the tool reads")
    probe(bmc, "setleds", 0, 0)


def check_methods(bmc):
    out = probe(bmc, "fans")
    check(out == ["FAN 03 0000 5000.000000 5500.000000 FanOk",
                  "DYNAMIC 0000 [20    2500] [40+   4000] [40    4100    4800] [10-   2000]",
                  "RESETNOMINAL 0000",
                  "FAN 04 0000 - - UnkownSensorStatus",
                  "DYNAMIC 0000 [18-   2400    3600] [30    3200] [50+   4000]",
                  "RESETNOMINAL 0000"],
          "fan speeds, companion state, dynamic data (by index and by range), CBh keeps the markers: %s" % out)
    check(probe(bmc, "fantest") == ["FANTEST 0000", "RUNNING 0000", "READY 0000"],
          "the fan test starts, runs and ends (2405h)")
    reads = [l for l in bmc.plugin_log() if "C=E0 D=80 28 00 01 00 05 24" in l]
    check(len(reads) >= 2 and reads[0].endswith("R=80 28 00 01 02") and reads[-1].endswith("R=80 28 00 01 00"),
          "the wait reads 2405h until idle")
    check(probe(bmc, "setsignal", 5, 3) == ["SETSIGNAL 0000"] and
          "SIGNAL 1D 01 04 Failure          " in probe(bmc, "signals"), "a signal status written back reads back")
    probe(bmc, "setsignal", 5, 0)
    check(probe(bmc, "signals", 0) == ["SIGNALS 0000 0"], "capacity 0 sends nothing")
    check(probe(bmc, "testmode", 1) == ["TESTMODE 0000"], "CSS test mode")
    check(probe(bmc, "pics") == ["PICS 0000 2", 'PIC PIC_FAN,HW-V12,FW-V34,"PIC FAN"', 'PIC PIC_PWR,HW-V02,FW-V07,"PIC PWR"'],
          "microcontrollers from their 3-byte FRU data")
    check(probe(bmc, "setselector", 2) == ["SETSELECTOR 0000"] and probe(bmc, "selector") == ["SELECTOR 0000 2 1"] and
          raw(bmc, "0x2e", "0xf5", *IANA, "0x07", "0x02") == [2], "firmware selector set, read back, ipmitool agrees")
    check(probe(bmc, "eeprom") == ["EEPROM 0000 FW2.34_1.05a,SDRR01.22,BOOTER1.07_2.03 "
                                   "FW2.33_1.04,SDRR01.21,BOOTER1.06_2.02"], "EEPROM versions with and without letters")
    check(probe(bmc, "tftp", 1, 5) == ["TFTPSTART 0000", "TFTPSTATUS 0000 1 0", "TFTPSTATUS 0000 2 30",
                                       "TFTPSTATUS 0000 2 70", "TFTPSTATUS 0000 9 100", "TFTPSTATUS 0000 9 100"],
          "TFTP flash: the select value picks the status sequence")
    out = probe(bmc, "cli", "stat m", 3000)
    text = "PID  NAME\n  1  init\n 12  ipmi_core\n 40  QMV_WebServer\n"
    check(out == ["CLI 0000 %d" % len(text)] + text.splitlines(), "test command output: %s" % out)
    out = probe(bmc, "cli", "dump", 16384)
    pieces = [l for l in bmc.plugin_log() if "D=80 28 00 2E 01 00 10 00" in l]
    check(out[0] == "CLI 7007 16383", "an output over 16 KB is cut: %s" % out[0])
    check(len(pieces) >= 17000 // 16 and any(" 2E 01 00 10 00 FF" in l for l in pieces) and
          any(re.search(r"R=80 28 00 00 00 00 ", l) for l in pieces[-1:]),
          "every piece is fetched, the index wraps past 255 (%d pieces)" % len(pieces))
    check(probe(bmc, "mem", "0x1000", 20) == ["MEM 0000 " + " ".join("%02X" % ((0x1000 + i) & 0xFF ^ 0x5A)
                                                                    for i in range(20))],
          "memory read in pieces from where the last answer ended")
    check(re.findall(r"D=80 28 00 00 (.. .. .. ..) (..) ", "\n".join(bmc.plugin_log()))[-3:] ==
          [("00 10 00 00", "10"), ("08 10 00 00", "0C"), ("10 10 00 00", "04")], "8 bytes back: next at 1008h")
    check(probe(bmc, "resetdefault", 1) == ["RESETDEFAULT 0000"], "reset to defaults waits for the web server")
    log = bmc.plugin_log()
    i = max(n for n, l in enumerate(log) if "C=03 D=" in l and "N=18" in l)
    stats = [l for l in log[i:] if "2E 01 00 10 00 00 73 74 61 74 20 6D" in l]
    check(any("C=F5 D=80 28 00 E0 43 4C 52 AA" in l for l in log) and len(stats) == 4,
          "configuration reset, warm reset, then 'stat m' until the web server runs (%d polls)" % len(stats))


def check_platform17(bmc):
    status, out = vestrimo(bmc, "-CSSINFO")
    requests = [l for l in bmc.plugin_log() if "C=F5 D=80 28 00 40 " in l]
    check(status == 85 and "Num ----EntityID" in out and requests and
          all(re.search(r"D=80 28 00 40 .. .. P=", l) for l in requests),
          "platform 17: 6-byte signal requests, the table, then 85 (no LEDs)")
    status, out = vestrimo(bmc, "-MEMINFO")
    check(status == 85 and "Num" not in out, "platform 17: MEMINFO 85")


def check_older(bmc, platform):
    out = probe(bmc, "selector")
    check(out == ["SELECTOR 0000 1 1"] and any("N=20 C=05" in l for l in bmc.plugin_log()),
          "platform %d: the standard firmware selector (netFn 08h)" % platform)


def check_platform0(bmc):
    for op in ("-MEMINFO", "-MEMINFOX", "-CSSINFO"):
        status, out = vestrimo(bmc, op)
        check(status == 85 and "Num" not in out, "platform 0: %s gives 85" % op)
    check(not any("N=B8" in l for l in bmc.plugin_log()), "platform 0: no OEM request")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    modules, signals, config = data_file()
    with TestBmc(os.path.join(STATE, "p15"), oem_sdr=True) as bmc:
        check_meminfo(bmc, modules, signals, config)
        check_meminfox(bmc, modules, signals)
        check_cssinfo(bmc, signals)
        check_methods(bmc)
    with TestBmc(os.path.join(STATE, "p17"), device_id=0x20, oem_sdr=True) as bmc:
        check_platform17(bmc)
    with TestBmc(os.path.join(STATE, "p8"), device_id=0x11, oem_sdr=True) as bmc:
        check_older(bmc, 8)
    with TestBmc(os.path.join(STATE, "p10"), device_id=0x12, oem_sdr=True) as bmc:
        out = probe(bmc, "fans")
        check(out[1:2] == ["DYNAMIC 0000 [20    2500] [40+   4000] [40    4100    4800] [10-   2000]"],
              "platform 10: dynamic fan data as on 15: %s" % out[1:2])
    with TestBmc(os.path.join(STATE, "p0"), device_id=0x05, oem_sdr=True) as bmc:
        check_platform0(bmc)
    return common.result()


if __name__ == "__main__":
    sys.exit(main())
