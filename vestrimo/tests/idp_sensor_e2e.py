#!/usr/bin/env python3
"""SENSORINFO, FANINFO, IDP0/IDP/IDP2, TFTPFLASH=, CLI= and MEM= against the test BMC with
its OEM hardware, compared with ipmitool, FreeIPMI and the personality's data.

    idp_sensor_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO
"""
import os
import re
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:4])
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc  # noqa: E402
import oem_e2e_common as common  # noqa: E402
from oem_e2e_common import FAILURES, check  # noqa: E402

IANA = ["0x80", "0x28", "0x00"]
SENSOR_LINE = re.compile(r"^(..) (..) (..) (.{20}) (..) (..)/(..) (.{20}) (.{16}) (.{12}) (.{8}) (.*)$")


def vestrimo(bmc, *args, cwd=None):
    if cwd is None:
        return common.vestrimo(VESTRIMO, bmc, *args)
    r = subprocess.run([VESTRIMO, "-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password] + list(args),
                       capture_output=True, timeout=120, cwd=cwd)
    return r.returncode, r.stdout.decode("latin1")


def body(out):
    """The operation's output between the title and the result line."""
    lines = out.split("\n")
    return lines[2:lines.index(next(l for l in lines if l.startswith("Ret = ")))]


def oem_requests(bmc):
    return [l for l in bmc.plugin_log() if "N=B8" in l]


def ipmitool_values(bmc):
    values = {}
    for line in bmc.ipmitool("sensor").stdout.splitlines():
        cols = [c.strip() for c in line.split("|")]
        if len(cols) > 2 and cols[2] not in ("discrete",) and cols[1] != "na":
            values[cols[0]] = float(cols[1])
    return values


def freeipmi_values(bmc):
    cache = os.path.join(STATE, "sdr-cache")
    os.makedirs(cache, mode=0o700, exist_ok=True)
    r = subprocess.run(["ipmi-sensors", "-h", bmc.addr, "-u", bmc.user, "-p", bmc.password, "--driver-type=LAN",
                        "--auth-type=MD5", "--sdr-cache-directory=" + cache, "--quiet-cache", "--flush-cache"],
                       capture_output=True, text=True, timeout=60)
    r = subprocess.run(["ipmi-sensors", "-h", bmc.addr, "-u", bmc.user, "-p", bmc.password, "--driver-type=LAN",
                        "--auth-type=MD5", "--sdr-cache-directory=" + cache, "--quiet-cache"],
                       capture_output=True, text=True, timeout=60)
    values = {}
    for line in r.stdout.splitlines()[1:]:
        cols = [c.strip() for c in line.split("|")]
        if len(cols) > 3 and cols[3] not in ("N/A",):
            try:
                values[cols[1]] = float(cols[3])
            except ValueError:
                pass
    return values


def sensor_lines(bmc):
    status, out = vestrimo(bmc, "-SENSORINFO")
    lines = body(out)
    check(status == 0 and lines[0] == "RT SN SensorType------------- ET EntityID/Instance--------- IdString-------- "
          "Units------- Value--- Status-------------------" and lines[-1] == "", "SENSORINFO header, exit 0")
    rows = {}
    for line in lines[1:-1]:
        m = SENSOR_LINE.match(line)
        check(m is not None, "SENSORINFO line format: %r" % line)
        if m:
            rows[m.group(9).strip()] = m.groups()
    return lines[1:-1], rows


def check_sensorinfo(bmc):
    lines, rows = sensor_lines(bmc)
    # the repository's sensor records, the shared one once per sensor
    listed = []
    for rec in bmc.sdr_records():
        if rec[3] in (0x01, 0x02):
            at = 48 if rec[3] == 0x01 else 32
            name = rec[at:at + (rec[at - 1] & 0x1F)].decode()
            share = rec[23] & 0x0F if rec[3] == 0x02 else 1
            listed += [name] if share <= 1 else ["%s %d" % (name, i + 1) for i in range(share)]
    check(sorted(rows) == sorted(listed) and len(lines) == len(listed),
          "one line per full and compact record, no locator, OEM or event-only record: %s" % sorted(rows))
    theirs, free = ipmitool_values(bmc), freeipmi_values(bmc)
    for name, value in theirs.items():
        if name not in rows or rows[name][0] != "01":
            continue
        ours = rows[name][10]
        if name == "PSU2 Temp":
            continue
        check(ours == "%-8.2f" % value and name in free and ours == "%-8.2f" % free[name],
              "%s: value %r, ipmitool %s, ipmi-sensors %s" % (name, ours, value, free.get(name)))
    psu = rows.get("PSU2 Temp")
    check(psu is not None and psu[10] == "-       " and psu[11].startswith("EntityAbsent"),
          "a sensor of an absent entity: dash and EntityAbsent: %r" % (psu,))
    state = rows.get("FAN1 STATE")
    check(state is not None and state[11].startswith("FanOk"), "the OEM fan state sensor shows FanOk")
    bmc.console("sensor_set_value 0x20 0 0x01 97 1")
    lines, rows = sensor_lines(bmc)
    cpu = rows.get("CPU1 Temp")
    value = ipmitool_values(bmc).get("CPU1 Temp")
    check(cpu is not None and cpu[10] == "%-8.2f" % value and value == 97.0 and
          cpu[11].startswith(">UpperCriticalThreshold"),
          "a value set through the console moves value and threshold state: %r" % (cpu,))
    bmc.console("sensor_set_value 0x20 0 0x01 45 1")


def expected_faninfo():
    # from oem.data: FAN1 SYS speeds 64h/6Eh (x50 RPM), companion FanOk, points 20 40 40 10
    # with nominal 32h 50h 52h 28h and current point 2 at 60h raw; FAN2 SYS refuses the speed
    # command (no companion), points 18 30 50 (index 1 by range), current point 0 at 48h
    rpm = lambda raw: raw * 50
    head = ("SN ----EntityID/Instance----- ------Name------ ---------Status---------- ---Standard---- "
            "------Dynamic------\n" + " " * 73 + "Current/Nominal PWM Nominal Current\n")
    pad = " " * 88 + " "
    lines = [
        "03 1D/01 Fan/CoolingDevice    FAN1 SYS         %-25s  %5d   %5d  %s" % ("FanOk", rpm(0x64), rpm(0x6E),
                                                                                  "20   %5d" % rpm(0x32)),
        pad + "40+  %5d" % rpm(0x50),
        pad + "40   %5d   %5d" % (rpm(0x52), rpm(0x60)),
        pad + "10-  %5d" % rpm(0x28),
        "04 1D/02 Fan/CoolingDevice    FAN2 SYS         %-25s      -       -  %s" % ("UnkownSensorStatus",
                                                                                 "18-  %5d   %5d" % (rpm(0x30), rpm(0x48))),
        pad + "30   %5d" % rpm(0x40),
        pad + "50+  %5d" % rpm(0x50),
    ]
    return head + "\n".join(lines) + "\n\nFanTestStatus = Fan Test Not Running\n\n"


def check_faninfo(bmc):
    status, out = vestrimo(bmc, "-FANINFO")
    got = "\n".join(body(out)) + "\n"
    want = expected_faninfo()
    check(got == want and status == 0, "FANINFO equals the output from the data file, exit %d:\n%s" % (status, got))
    bmc.console("sensor_set_bit_clr_rest 0x20 0 0x30 1 1")
    status, out = vestrimo(bmc, "-FANINFO")
    check(status == 255 and " FanFailed " in out, "a failed fan makes FANINFO 255")
    bmc.console("sensor_set_bit_clr_rest 0x20 0 0x30 0 1")


def check_faninfo_platform0(bmc):
    status, out = vestrimo(bmc, "-FANINFO")
    rows = [l for l in body(out) if re.match(r"0[34] ", l)]
    check(status == 0 and len(rows) == 2 and all(l.endswith("UnkownSensorStatus             -       - ") for l in rows)
          and "FanTestStatus" not in out, "platform 0: dashes, no state, no FanTestStatus, 0")


def fru_ids(bmc):
    """FRU device ID -> entity/instance of the logical FRU locators, from ipmitool's SDR."""
    out = {}
    for rec in bmc.sdr_records():
        if rec[3] == 0x11 and rec[7] & 0x80 and (rec[10] in (0x02, 0xC0) or 0x08 <= rec[10] <= 0x10):
            out[rec[6]] = (rec[10], rec[11], rec[12], rec[13])
    return out


def check_idp(bmc):
    expected_rows = None
    for level, op in ((0, "-IDP0"), (1, "-IDP"), (2, "-IDP2")):
        for debug in (False, True):
            work = os.path.join(STATE, "idp%d%s" % (level, "d" if debug else ""))
            os.makedirs(work)
            status, out = vestrimo(bmc, op, *(["-debug"] if debug else []), cwd=work)
            lines = out.split("\n")
            rows = [l for l in lines if re.match(r"1[12] ", l)]
            if expected_rows is None:
                expected_rows = rows
            check(status == 0 and "RT ID--- DevTyp/Mod EntityID/Instance--------- IdString-------- Size- Present" in
                  lines and rows == expected_rows, "%s%s: header and rows" % (op, " -debug" if debug else ""))
            dumps = out.count("                0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F 0123456789ABCDEF")
            present = sum(1 for r in rows if r.endswith(" Yes"))
            if debug:
                # the trace has no dumps of its own here; the forced ones appear at level 2 only
                check((dumps >= present) if level == 2 else True, "%s -debug: hex dumps" % op)
            else:
                check(dumps == (present if level == 2 else 0), "%s: %d hex dumps for %d devices" % (op, dumps, present))
            decoded = out.count("      Common Header:")
            # the BMC's own image, and the fan controller's at 40h, read through the bridge
            check(decoded == (0 if level == 0 else 3), "%s: decoded images only at levels 1 and 2 (%d)" % (op, decoded))
            if level == 1 and not debug:
                fields = re.findall(r'^\s+(Board\w+|Product\w+|Chassis\w+|ManufacturerName|AssetTag)\s+"(.*)"$', out, re.M)
                theirs = (bmc.ipmitool("fru", "print", "0", check=False).stdout +
                          bmc.ipmitool("-t", "0x40", "fru", "print", "0", check=False).stdout)
                missing = [v for k, v in fields if v and v not in theirs and not k.endswith("FRUFileId")]
                check(fields and not missing, "the decoded fields are those ipmitool shows: missing %s" % missing)
            files = sorted(os.listdir(work))
            check(files == ["IDPI0601.BIN", "IDPI0701.BIN", "IDPI1E01.BIN", "IDPM1501.BIN", "IDPU0A01.BIN",
                           "IDPX0B01.BIN"],
                  "%s: image files by kind, none for the unreadable device: %s" % (op, files))
            if level == 0 and not debug:
                check(any(r.endswith("No FRU Here      12288 No") for r in rows), "the unreadable device shows No")
                for fru_id, (dtype, mod, entity, inst) in fru_ids(bmc).items():
                    kind = {0x00: "I", 0x02: "I", 0x01: "M", 0x03: "U"}.get(mod, "X") if 0x08 <= dtype <= 0x10 else "X"
                    path = os.path.join(work, "IDP%s%02X%02X.BIN" % (kind, entity, inst))
                    theirs = os.path.join(work, "fru%d.bin" % fru_id)
                    r = bmc.ipmitool("fru", "read", str(fru_id), theirs, check=False)
                    if not os.path.exists(theirs):
                        continue
                    if fru_id == 5:
                        continue  # its file is replaced by the C0h device of the same kind, entity, instance
                    with open(path, "rb") as a, open(theirs, "rb") as b:
                        check(a.read() == b.read(), "IDP%s%02X%02X.BIN equals ipmitool fru read %d" %
                              (kind, entity, inst, fru_id))
    status, out = vestrimo(bmc, "-IDP2", cwd=os.path.join(STATE, "idp2"))
    check(status == 0 and "S: N=" not in out and "ReadFRU" not in out,
          "IDP2 without -debug: the trace switch is back off after each forced dump")


def check_tftp(bmc):
    before = len(oem_requests(bmc))
    for arg in ("srv,file", "srv,file,abc"):
        status, out = vestrimo(bmc, "-TFTPFLASH=" + arg)
        check(status == 255 and "Set Tftp" not in out, "TFTPFLASH=%s: 255 before anything is sent" % arg)
    check(len(oem_requests(bmc)) == before, "no OEM request for a malformed argument")
    status, out = vestrimo(bmc, "-TFTPFLASH=10.1.2.3,fw/image.bin,1")
    want = ('  Set TftpUdateServer = "10.1.2.3"\n  Set TftpUpdateFile = "fw/image.bin"\n'
            "  Start Torq TFTP Flash (FlashSelect = 1)\n"
            "\r  Status = 0x01, OverallProgress = 0 %\r  Status = 0x02, OverallProgress = 30 %"
            "\r  Status = 0x02, OverallProgress = 70 %\r  Status = 0x09, OverallProgress = 100 %\n\n")
    check(status == 0 and want in out, "TFTPFLASH: texts, one status line per poll, status 9 gives 0")
    server = bmc.ipmitool("raw", "0x2e", "0xe0", *IANA, "0x01", "0", "0x69", "0x19").stdout.split()
    file_ = bmc.ipmitool("raw", "0x2e", "0xe0", *IANA, "0x01", "0", "0x6a", "0x19").stdout.split()
    check(bytes(int(x, 16) for x in server[4:]) == b"10.1.2.3\0" and
          bytes(int(x, 16) for x in file_[4:]) == b"fw/image.bin\0", "ipmitool reads 1969h and 196Ah with the zero byte")
    check(any("D=80 28 00 0B 01 " in l for l in oem_requests(bmc)), "the flash starts with the select value")
    status, out = vestrimo(bmc, "-TFTPFLASH=srv,f,2")
    check(status == 255 and out.count("\r  Status = ") == 3, "a final status other than 9 gives 255")


def check_cli_mem(bmc):
    status, out = vestrimo(bmc, "-CLI=stat_m")
    first = [l for l in oem_requests(bmc) if " 2E 01 00 10 00 00 " in l][-1]
    check(status == 0 and "D=80 28 00 2E 01 00 10 00 00 73 74 61 74 20 6D 00 P=" in first and
          " 40  QMV_WebServer\n" in out, "CLI: '_' becomes a blank, the command goes with its zero byte, output printed")
    status, out = vestrimo(bmc, "-CLI=dump")
    pieces = [l for l in oem_requests(bmc) if " 2E 01 00 10 00 " in l]
    text = body(out)
    check(status == 255 and len("".join(text)) == 16383, "an output over 16 KB is printed cut, with 255")
    check(len(pieces) >= 1 + 17000 // 16 and re.search(r"R=80 28 00 00 00 00 ", pieces[-1]),
          "every piece is still fetched")
    outs = []
    for text in ("0x1000", "010000", "4096"):
        status, out = vestrimo(bmc, "-MEM=" + text)
        outs.append(out)
        check(status == 0 and "Memory at 0x00001000:\n" in out, "MEM=%s reads 1000h" % text)
    check(outs[0] == outs[1] == outs[2], "hex, octal and decimal addresses give the same dump")
    rows = re.findall(r"^\s+\d+ [0-9A-F]{5}((?: [0-9A-F]{2}){16})", outs[0], re.M)
    data = [int(x, 16) for r in rows for x in r.split()]
    check(data == [((0x1000 + i) & 0xFF) ^ 0x5A for i in range(256)], "256 bytes in the forced dump")
    addresses = re.findall(r"C=F5 D=80 28 00 00 (..) (..) 00 00 (..) ", "\n".join(oem_requests(bmc)))[-32:]
    check([(int(a, 16) | int(b, 16) << 8) for a, b, _ in addresses] == list(range(0x1000, 0x1100, 8)),
          "each piece asked from where the last answer ended")
    status, out = vestrimo(bmc, "-MEM=0xF0000000")
    check(status == 204 and body(out) == [] and "Ret = 460 = 0x1CC" in out, "a refused address: only the result")
    before = len(oem_requests(bmc))
    status, out = vestrimo(bmc, "-MEM=nowhere")
    check(status == 255 and len(oem_requests(bmc)) == before, "MEM without a number: 255, nothing sent")


def check_platform0(bmc):
    status, out = vestrimo(bmc, "-TFTPFLASH=srv,file,1")
    check(status == 5 and body(out) == ['  Set TftpUdateServer = "srv"'] and "Ret = 28677 = 0x7005" in out,
          "platform 0: TFTPFLASH ends after the first line with 7005h")
    check_faninfo_platform0(bmc)


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    with TestBmc(os.path.join(STATE, "p15"), oem_sdr=True) as bmc:
        check_sensorinfo(bmc)
        check_faninfo(bmc)
        check_idp(bmc)
        check_tftp(bmc)
        check_cli_mem(bmc)
    with TestBmc(os.path.join(STATE, "p0"), device_id=0x05, oem_sdr=True) as bmc:
        check_platform0(bmc)
    return common.result()


if __name__ == "__main__":
    sys.exit(main())
