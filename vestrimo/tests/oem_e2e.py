#!/usr/bin/env python3
"""The maker's OEM side against the test BMC's OEM personality: the SEL report's OEM columns
and texts on platforms 15, 17 and 0, the configuration space both ways with ipmitool raw,
firmware build text, IPv6, SD card, the three resets, the system display and the GUID order.

    oem_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO OEM_PROBE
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

OEM = ["0x2e"]
IANA = ["0x80", "0x28", "0x00"]



def vestrimo(bmc, *args):
    return common.vestrimo(VESTRIMO, bmc, *args)


def probe(bmc, *args):
    return common.probe(PROBE, bmc, *args)


def raw(bmc, *data):
    """ipmitool raw: (completion code or 0, data bytes after the enterprise number)."""
    r = bmc.ipmitool("raw", *[str(x) for x in data], check=False)
    if r.returncode != 0:
        m = re.search(r"rsp=0x([0-9a-f]{2})", r.stderr)
        return (int(m.group(1), 16) if m else -1), []
    return 0, [int(x, 16) for x in r.stdout.split()][3:]


def cfg_read(bmc, value, obj=0):
    return raw(bmc, *OEM, "0xe0", *IANA, "0x01", obj, value & 0xFF, value >> 8)


def cfg_write(bmc, value, data, obj=0):
    return raw(bmc, *OEM, "0xe0", *IANA, "0x02", obj, value & 0xFF, value >> 8, len(data), *data)


def columns(code, severity):
    text = " %08X" % code if code is not None else " " * 9
    if severity is None:
        return text + " " * 13
    name = ["INFO", "MINOR", "MAJOR", "CRITICAL", "", "", "", ""][(severity >> 4) & 7]
    return text + " %-8s %-3s" % (name, "CSS" if severity & 0x80 else "")


def sel_lines(bmc):
    status, out = vestrimo(bmc, "-SEL")
    check(status == 0, "SEL exits with 0")
    return {int(l[:3]): l for l in out.splitlines() if re.match(r"\d{3} ", l) and not re.match(r"\d{3} [0-9A-F]{4} - ", l)}


LONG15 = ("Upper critical: " + "0123456789 " * 23 + "end")[:256]


def check_sel_platform15(bmc):
    lines = sel_lines(bmc)
    expected = {
        1: columns(None, 0x10) + " UpperCriticalThresholdGoingHigh-Trigger=0x60-Threshold=0x5F-Asserted",
        3: columns(None, 0x10) + " LowerNonCriticalThresholdGoingLow-Trigger=0x1B-Threshold=0x1E-Asserted",
        4: columns(None, None) + " PowerSupplyFailureDetected-Asserted",
        7: columns(0x1A2B3C4D, 0xA0) + " FanFailed-Asserted",
        8: columns(None, 0x00) + " CLI/Telnet login failed-Asserted",
        9: columns(0x00000005, 0x20) + " RecoverableECCMemoryError-MEM5-Asserted",
        10: columns(None, None) + " IERR-MCAError=5h-CPU1-Asserted",
        11: columns(None, None) + " CorrectableMemoryError Module-MEM33 Address[43:12]=0x56341200",
        12: columns(None, None) + " 0C 00 E0 80 28 00 40 01 02 03 04 05 06 07 08 09",
        13: columns(None, None) + " CorrectableMemoryError Module-MEM2 Address[43:12]=0x03400000",
        14: columns(0x0814ABCD, 0xB0) + " PSU 2 failed, replace the power supply",
        15: columns(None, 0x20) + " " + LONG15,
    }
    for n, tail in expected.items():
        got = lines.get(n, "")[54:]
        check(got == tail, "platform 15, SEL line %03d: %r" % (n, got))
    log = bmc.plugin_log()
    offsets = [int(m.group(1), 16) for l in log for m in [re.search(r"C=F5 D=80 28 00 43 0F 00 ([0-9A-F]{2}) 08 ", l)] if m]
    check(offsets == list(range(0, 249, 8)), "a long text of 300 bytes is read at offsets 0 to 248: %s" % offsets)
    offsets = [int(m.group(1), 16) for l in log for m in [re.search(r"C=F5 D=80 28 00 43 0E 00 ([0-9A-F]{2}) 08 ", l)] if m]
    check(offsets == [0, 8, 16, 24, 32], "a long text of 38 bytes takes five pieces: %s" % offsets)
    asked = lambda pattern: any(re.search(pattern, l) for l in log)
    check(not asked(r"D=80 28 00 45 07 00 ") and not asked(r"D=80 28 00 46 20 E6 30 "),
          "with a severity from the error code neither short nor data text is asked")
    check(asked(r"D=80 28 00 45 01 00 ") and not asked(r"D=80 28 00 46 20 01 01 01 59 60 "),
          "the short text's severity ends the asking")
    check(asked(r"D=80 28 00 46 20 04 03 01 50 1B 1E "), "the data text is asked when nothing else gave a severity")


def check_sel_platform17(bmc):
    lines = sel_lines(bmc)
    blank = columns(None, None)
    expected = {
        7: blank + " FanFailed-Asserted",
        11: blank,
        12: blank + " XMB128: FERR=0x01400028",
        13: blank + " Core VREG failed",
        14: blank + " PowerSupplyFailureDetected-Asserted",
    }
    for n, tail in expected.items():
        got = lines.get(n, "")[54:]
        check(got == tail, "platform 17, SEL line %03d: %r" % (n, got))
    check(not any("C=F5" in l for l in bmc.plugin_log()), "platform 17 asks for no SEL texts")


def check_sel_platform0(bmc):
    lines = sel_lines(bmc)
    check(lines.get(11, "")[54:] == " 0B 00 C0 90 05 00 00 80 28 00 21 03 00 12 34 56"
          or re.match(r" 0B 00 C0 .. .. .. .. 80 28 00 21 03 00 12 34 56$", lines.get(11, "")[54:]) is not None,
          "platform 0: the OEM record in hex: %r" % lines.get(11, "")[54:])
    check(lines.get(7, "")[54:] == " OEM-Asserted", "platform 0: OEM sensor type unrefined: %r" % lines.get(7, "")[54:])
    check(lines.get(10, "")[54:] == " IERR-Asserted", "platform 0: no maker's processor codes: %r" % lines.get(10, ""))
    check(not any("N=B8" in l for l in bmc.plugin_log()), "platform 0 sends no OEM request")


def text_bytes(text):
    return [ord(c) for c in text]


def check_config_space(bmc):
    data = text_bytes("10.0.0.1") + [0]
    check(probe(bmc, "writecfg", "0x1969", 0, *data) == ["WRITECFG 0000"], "the tool writes value 1969h")
    check(cfg_read(bmc, 0x1969) == (0, [len(data)] + data), "ipmitool reads back what the tool wrote")
    check(cfg_write(bmc, 0x196A, text_bytes("srv") + [0]) == (0, []), "ipmitool writes value 196Ah")
    check(probe(bmc, "readcfg", "0x196A", 0, 64) == ["CFG 0000 4 73 72 76 00"], "the tool reads what ipmitool wrote")
    check(probe(bmc, "readcfg", "0x196A", 0, 2) == ["CFG 001B 0"],
          "a value longer than the capacity does not fit the response: the transport's 27")
    check(probe(bmc, "readcfg", "0x4242", 0, 4) == ["CFG 01CB 0"], "an unknown value gets the BMC's code")
    check(probe(bmc, "fwbuild") == ["FWBUILD TestBMC firmware - 2.34.5 - Build 0815"],
          "firmware build: object 1, object 0, object 2")

    out = probe(bmc, "ipv6")
    check(out == ["IPV6 0000 present 1 enabled 1 addresses 2 routers 1",
                  "ADDRESS LinkLocal FE80:0000:0000:0000:0211:22FF:FE33:4455/64",
                  "ADDRESS GlobalUnicast 2001:0DB8:0000:0000:0000:0000:0000:0001/64",
                  "GATEWAY FE80:0000:0000:0000:0000:0000:0000:0001",
                  "ROUTER FE80:0000:0000:0000:0000:0000:0000:00FE"], "IPv6 configuration: %s" % out)
    for i in range(2, 7):
        cfg_write(bmc, 0x1A24, [1], i)
        cfg_write(bmc, 0x1A25, [0xFF, 0x02] + [0] * 13 + [i], i)
        cfg_write(bmc, 0x1A27, [8], i)
    cfg_write(bmc, 0x1A23, [7])
    bmc.control(oem_refuse_value="0x1A2A")
    out = probe(bmc, "ipv6")
    check(out[0] == "IPV6 0000 present 1 enabled 1 addresses 5 routers 1" and len(out) == 8 and
          out[5] == "ADDRESS Multicast FF02:0000:0000:0000:0000:0000:0000:0004/8" and
          out[6] == "GATEWAY 0000:0000:0000:0000:0000:0000:0000:0000",
          "7 addresses keep 5, an unreadable gateway is cleared and the reading goes on: %s" % out)
    check(not any(re.search(r"C=E0 D=80 28 00 01 05 24 1A", l) for l in bmc.plugin_log()),
          "the sixth address is never asked")
    bmc.control(oem_refuse_value="0x1A2B")
    out = probe(bmc, "ipv6")
    check(out[0] == "IPV6 01CB present 1 enabled 1 addresses 5 routers 0", "an unreadable router count ends it: %s" % out[0])
    bmc.control()

    check(probe(bmc, "sdcard") == ["SDCARD 0000 0003 Present_Mounted"], "SD card status")


def check_resets_15(bmc):
    cfg_write(bmc, 0x1969, text_bytes("changed"))
    check(probe(bmc, "reset", "cfg") == ["RESET 0000"], "configuration space reset")
    check(cfg_read(bmc, 0x1969) == (0, [8] + text_bytes("0.0.0.0") + [0]), "ipmitool sees the default again")
    cfg_write(bmc, 0x1969, text_bytes("changed"))
    cfg_write(bmc, 0x0300, text_bytes("changed"))
    check(probe(bmc, "reset", "factory") == ["RESET 0000"], "factory settings")
    check(cfg_read(bmc, 0x1969)[1][1:] == text_bytes("0.0.0.0") + [0] and
          cfg_read(bmc, 0x0300)[1][1:] == text_bytes("nv-default"), "factory settings restore both kinds")
    before = len(bmc.plugin_log())
    check(probe(bmc, "reset", "nv") == ["RESET 0000"] and not any("D=80 28 00 DF" in l for l in bmc.plugin_log()[before:]),
          "no non-volatile reset is sent on platform 15")
    check(raw(bmc, *OEM, "0xf5", *IANA, "0xe0", 0x43, 0x4C, 0x52, 0x00)[0] == 0xCC,
          "a reset without its key is refused")

    check(probe(bmc, "display", 1, "ABCDEFGHIJKLMNOPQRSTUVWXY") == ["DISPLAY 0000"], "display line written")
    with open(bmc.path("display.log")) as f:
        check(f.read().splitlines()[-1] == 'LINE 1 LENGTH 21 "ABCDEFGHIJKLMNOPQRST"',
              "the display keeps 20 characters, length byte 21")

    straight = bmc.ipmitool("raw", "6", "0x37").stdout.split()
    out = probe(bmc, "guid")
    check(out == ["GUID 0000 " + " ".join(x.upper() for x in reversed(straight))],
          "platform 15 with 1B50h set: the GUID reversed (%s)" % out)
    cfg_write(bmc, 0x1B50, [0])
    out = probe(bmc, "guid")
    check(out == ["GUID 0000 " + " ".join(x.upper() for x in straight)], "with 1B50h zero: as the BMC sends it")


def check_platform13(bmc):
    cfg_write(bmc, 0x1969, text_bytes("changed"))
    cfg_write(bmc, 0x0300, text_bytes("changed"))
    check(probe(bmc, "reset", "nv") == ["RESET 0000"], "non-volatile reset on platform 13")
    check(cfg_read(bmc, 0x0300)[1][1:] == text_bytes("nv-default") and cfg_read(bmc, 0x1969)[1][1:] == text_bytes("changed"),
          "ipmitool sees the non-volatile value restored, the configuration value kept")
    straight = bmc.ipmitool("raw", "6", "0x37").stdout.split()
    check(probe(bmc, "guid") == ["GUID 0000 " + " ".join(x.upper() for x in straight)], "platform 13 keeps the GUID order")
    check(probe(bmc, "fwbuild") == ["FWBUILD (none)"], "no firmware build text on platform 13")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    with TestBmc(os.path.join(STATE, "p15")) as bmc:
        check_sel_platform15(bmc)
        check_config_space(bmc)
        check_resets_15(bmc)
    with TestBmc(os.path.join(STATE, "p17"), device_id=0x20) as bmc:
        check_sel_platform17(bmc)
    with TestBmc(os.path.join(STATE, "p13"), device_id=0x13) as bmc:
        check_platform13(bmc)
    with TestBmc(os.path.join(STATE, "p0"), device_id=0x05) as bmc:
        check_sel_platform0(bmc)
    return common.result()


if __name__ == "__main__":
    sys.exit(main())
