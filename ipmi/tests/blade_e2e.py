#!/usr/bin/env python3
"""Blade-chassis records over LAN against the test BMC started as a blade's BMC.

    blade_e2e.py PLATFORM STATE_DIR TESTBMC_DIR BLADE_PROBE

The test writes a chassis into the plugin's control file, reads every record through the
probe and compares each field with what the chassis was given, as the chassis commands
define them (byte orders, failure values, text cleaning). A few answers are cross-checked
with ipmitool, the micro-BMC walk with ipmitool's bridged requests, and the plugin log
shows the request bytes.
"""
import os
import re
import shutil
import subprocess
import sys

PLATFORM = int(sys.argv[1])
STATE, TESTBMC_DIR, PROBE = (os.path.abspath(a) for a in sys.argv[2:5])
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402

START = {11: dict(device_id=0x32, product_id=0x244), 16: dict(device_id=0x34)}[PLATFORM]
# power supplies, fans, temperature sensors, switch blades
SIZES = {11: (4, 16, 12, 4), 16: (6, 48, 24, 8)}[PLATFORM]
check = Checks()


def hexs(data):
    return " ".join("%02X" % b for b in data)


def ok(data=b""):
    return "00 " + hexs(data) if data else "00"


def cleaned(raw, most):
    """A text as the records keep it: at most `most` bytes, ended at a zero byte, every byte
    below 20h, '"' and from 7Fh up made '_'."""
    raw = raw[:most].split(b"\0")[0]
    return "".join("_" if b < 0x20 or b == 0x22 or b >= 0x7F else chr(b) for b in raw)


def mac(first):
    return bytes((first + k) & 0xFF for k in range(6))


NO_MAC = b"\xff" * 6


class Chassis:
    """Control keys and the record fields they must give."""

    def __init__(self):
        self.keys = {}
        self.want = {}

    def key(self, name, value):
        self.keys[name] = value

    def expect(self, name, value):
        self.want[name] = value

    def text(self, name, key, raw, most):
        self.key(key, ok(raw))
        self.expect(name, cleaned(raw, most))


def build_chassis():
    c = Chassis()
    psus, fans, temps, switches = SIZES
    # Server blade
    c.key("blade_0_18", ok(b"\x07"))
    c.expect("server.id", "7")
    if PLATFORM == 11:
        macs = [mac(0x10 * (i + 1)) for i in range(6)]
        c.key("blade_0_17", ok(bytes([6]) + b"".join(m[::-1] for m in macs[:4])))
        c.key("blade_0_D6", ok(bytes([0]) + b"".join(m[::-1] for m in macs[4:6])))
        lan = [mac(0xA0 + 0x08 * p) for p in range(3)]
        for p in range(3):
            c.key("blade_lan_%u" % (p + 1), ok(bytes([6, 0x90 + p]) + lan[p]))
        c.key("blade_lan_4", ok(bytes([6, 0x93]) + lan[0][:5]))  # short: the port loop ends
        c.expect("server.count", "6")
        c.expect("server.info", hexs([0x90, 0x91, 0x92] + [0xFF] * 9))
        for i, m in enumerate(lan + macs[3:6] + [NO_MAC] * 6):
            c.expect("server.mac.%u" % i, hexs(m))
        for m in range(5):
            c.text("server.bios.%u" % m, "blade_0_90_%02X00" % m, b"BIOS %u.0" % m, 20)
            c.text("server.firmware.%u" % m, "blade_0_90_%02X01" % m, b'FW "%u"\x01\xfe' % m, 20)
        c.key("blade_0_90_0300", "C1")  # a failure goes on with the next request
        c.expect("server.bios.3", "")
    else:
        c.expect("server.count", "0")
        c.expect("server.info", hexs([0xFF] * 12))
        for i in range(12):
            c.expect("server.mac.%u" % i, hexs(NO_MAC))
    # Management blades and agent
    c.key("blade_1_80", ok(bytes([10, 1, 2, 3])))
    c.key("blade_1_81", ok(bytes([255, 255, 255, 0])))
    c.key("blade_1_82", ok(bytes([10, 1, 2, 254])))
    c.expect("management.address", "0A 01 02 03")
    c.expect("management.netmask", "FF FF FF 00")
    c.expect("management.gateway", "0A 01 02 FE")
    c.key("blade_1_E1_0100", ok(bytes([1, 0, 192, 168, 1, 5])))
    c.expect("management.serviceaddress", "C0 A8 01 05")
    c.expect("management.servicenetmask", "00 00 00 00")  # no answer: zeros
    c.text("management.url", "blade_1_83", b'http://10.1.2.3/"admin"', 32)
    for i in range(2):
        c.key("blade_1_84_%02X" % i, ok(bytes([i + 1])))
        c.expect("management.status.%u" % i, str(i + 1))
        c.text("management.designation.%u" % i, "blade_1_85_%02X" % i, b"MMB\t%u \x7f" % i, 20)
        c.text("management.firmware.%u" % i, "blade_1_86_%02X" % i, b"5.%u1" % i, 20)
        c.key("blade_1_87_%02X" % i, ok(mac(0x40 + i)))
        c.expect("management.mac0.%u" % i, hexs(mac(0x40 + i)))
    c.key("blade_1_F0_00", ok(mac(0x60)))
    c.expect("management.mac1.0", hexs(mac(0x60)))
    c.expect("management.mac1.1", hexs(NO_MAC))  # no answer: FFh
    # Power supplies: unit 1 absent, unit 2 failing
    c.key("blade_1_88", ok(b"\x01"))
    c.key("blade_1_89", ok(b"\x02"))
    c.key("blade_busy_1_89", "2")  # repeated by the command layer
    c.expect("power.status", "1")
    c.expect("power.redundancy", "2")
    c.expect("power.count", str(psus))
    for i in range(psus):
        status = {1: ("CB", "1"), 2: ("D5", "65535")}.get(i, (ok(bytes([0x10 + i])), str(0x10 + i)))
        c.key("blade_1_8A_%02X" % i, status[0])
        c.expect("power.status.%u" % i, status[1])
        c.text("power.firmware.%u" % i, "blade_1_F1_%02X" % i, b"1.%u\x80" % i, 4)
    # Fans: 3 absent, 4 failing, 5 with a short speed reply
    c.expect("fans.count", str(fans))
    for i in range(fans):
        status = {3: ("CB", "6"), 4: ("C1", "65535")}.get(i, (ok(bytes([i % 3])), str(i % 3)))
        c.key("blade_1_8B_%02X" % i, status[0])
        c.expect("fans.status.%u" % i, status[1])
        c.text("fans.designation.%u" % i, "blade_1_8C_%02X" % i, b"Fan %u" % (i + 1), 20)
        c.text("fans.identification.%u" % i, "blade_1_8D_%02X" % i, b'ID "%02u"\x05' % i, 20)
        for cmd, name, base in ((0x8E, "speed", 3000), (0x8F, "normalmax", 9000), (0x90, "currentmax", 8000)):
            value = base + 17 * i
            c.key("blade_1_%02X_%02X" % (cmd, i), ok(bytes([value & 0xFF, value >> 8])))
            c.expect("fans.%s.%u" % (name, i), str(value))
    c.key("blade_1_8F_05", ok(b"\x10"))
    c.expect("fans.normalmax.5", "0")
    # Temperature sensors: 5 absent
    c.expect("temperatures.count", str(temps))
    for i in range(temps):
        status = (ok(b"\x00"), "0") if i != 5 else ("CB", "5")
        c.key("blade_1_91_%02X" % i, status[0])
        c.expect("temperatures.status.%u" % i, status[1])
        c.text("temperatures.designation.%u" % i, "blade_1_92_%02X" % i, b"Temp %u" % i, 20)
        for cmd, name, value in ((0x93, "warning", 60 + i), (0x94, "critical", 75 + i), (0x95, "value", 30 + i)):
            c.key("blade_1_%02X_%02X" % (cmd, i), ok(bytes([value])))
            c.expect("temperatures.%s.%u" % (name, i), str(value))
    # Switch blades: 1 absent, 0 without a service port address
    c.expect("switches.count", str(switches))
    for i in range(switches):
        c.text("switches.name.%u" % i, "blade_1_99_%02X" % i, b"Switch Blade %u \"LAN\"" % i, 32)
        status = (ok(b"\x00"), "0") if i != 1 else ("CB", "1")
        c.key("blade_1_9A_%02X" % i, status[0])
        c.expect("switches.status.%u" % i, status[1])
        c.text("switches.firmware.%u" % i, "blade_1_9B_%02X" % i, b"3.%u" % i, 20)
        c.key("blade_1_9C_%02X" % i, ok(mac(0x80 + 8 * i)))
        c.expect("switches.mac.%u" % i, hexs(mac(0x80 + 8 * i)))
        if i != 0:
            c.key("blade_1_F2_%02X" % i, ok(mac(0x20 + 8 * i)))
        c.expect("switches.servicemac.%u" % i, hexs(mac(0x20 + 8 * i) if i else NO_MAC))
        c.key("blade_1_9D_%02X" % i, ok(bytes([10, 9, 0, i])))
        c.expect("switches.address.%u" % i, hexs([10, 9, 0, i]))
        c.text("switches.url.%u" % i, "blade_1_9E_%02X" % i, b"http://10.9.0.%u/" % i, 32)
    if PLATFORM == 11:
        for i in range(2):
            c.key("blade_1_97_%02X" % i, ok(bytes([i])))
            c.expect("intrusion.status.%u" % i, str(i))
            c.text("intrusion.designation.%u" % i, "blade_1_98_%02X" % i, b"Door %u\x1b" % i, 20)
        c.text("kvm.designation", "blade_1_D7", b'KVM "blade"', 20)
        c.key("blade_1_D9", ok(mac(0xC0)))
        c.expect("kvm.mac", hexs(mac(0xC0)))
    return c


def write_control(bmc, keys):
    tmp = bmc.control_file + ".tmp"
    with open(tmp, "w") as f:
        for k, v in keys.items():
            f.write("%s=%s\n" % (k, v))
    os.replace(tmp, bmc.control_file)


def probe(bmc, *parts):
    r = subprocess.run([PROBE, bmc.addr, bmc.user, bmc.password] + list(parts), capture_output=True,
                       timeout=120)
    got = {}
    for line in r.stdout.decode("latin1").splitlines():
        name, _, value = line.partition(" ")
        got[name] = value
    return r.returncode, got


def compare(got, want, what):
    wrong = [(k, want[k], got.get(k)) for k in want if got.get(k) != want[k]]
    for k, w, g in wrong[:10]:
        print("  %s: want %r, got %r" % (k, w, g))
    check(not wrong, "%s: %d fields as the chassis gave them" % (what, len(want)))


def raw_bytes(r):
    return [int(x, 16) for x in r.stdout.split()]


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    chassis = build_chassis()
    parts = ["server", "management", "power", "fans", "temperatures", "switches"]
    if PLATFORM == 11:
        parts += ["intrusion", "kvm"]
    with TestBmc(os.path.join(STATE, "bmc"), **START) as bmc:
        write_control(bmc, chassis.keys)
        rc, got = probe(bmc, *parts)
        check(rc == 0 and got.get("platform") == str(PLATFORM), "classified as platform %u" % PLATFORM)
        check(all(got.get(p + ".ret") == "0000" for p in parts), "every reading returns 0")
        compare(got, chassis.want, "records")

        log = bmc.plugin_log()
        busy = [line for line in log if " N=C1 C=89 " in line]
        check([line.split(" P=")[1][:2] for line in busy] == ["C0", "C0", "00"],
              "a busy command is repeated by the command layer")
        wanted_lines = ["MC=20 N=C0 C=18 D= P=00 R=07", "MC=20 N=C1 C=8A D=01 P=CB R=",
                        "MC=20 N=C1 C=E1 D=01 00 P=00 R=01 00 C0 A8 01 05"]
        if PLATFORM == 11:
            wanted_lines += ["MC=20 N=B8 C=F1 D=80 28 00 34 04 P=00 R=80 28 00 06 93 A0 A1 A2 A3 A4",
                             "MC=20 N=C0 C=90 D=02 01 P=00 R=46 57 20 22 32 22 01 FE"]
        for line in wanted_lines:
            check(line in log, "plugin log: " + line)
        if PLATFORM == 11:
            check(not any(" C=F1 D=80 28 00 34 05" in line for line in log), "the port loop ends at the short reply")

        # ipmitool sees the same chassis
        for args, name, decode in (
                (["-l", "1", "raw", "0x30", "0x8a", "0"], "power.status.0", lambda b: str(b[0])),
                (["-l", "1", "raw", "0x30", "0x8e", "2"], "fans.speed.2", lambda b: str(b[0] | b[1] << 8)),
                (["-l", "1", "raw", "0x30", "0x9d", "3"], "switches.address.3", hexs),
                (["-l", "0", "raw", "0x30", "0x18"], "server.id", lambda b: str(b[0]))):
            r = bmc.ipmitool(*args)
            check(decode(raw_bytes(r)) == got.get(name), "ipmitool %s equals %s" % (" ".join(args), name))

        # Agent settings and chassis time: set, then read back
        rc, got = probe(bmc, "agent=10.20.30.40,255.255.0.0,10.20.0.1", "settime=1700000000,1699996400",
                        "management", "time", "deletesel")
        check(got.get("agent.ret") == "0000" and got.get("settime.ret") == "0000", "agent and time set")
        check(got.get("management.address") == "0A 14 1E 28" and got.get("management.netmask") == "FF FF 00 00"
              and got.get("management.gateway") == "0A 14 00 01", "agent settings read back")
        check(got.get("time.local") == "1700000000" and got.get("time.gmt") == "1699996400", "chassis time read back")
        log = bmc.plugin_log()
        check("MC=20 N=C1 C=A0 D=0A 14 1E 28 P=00 R=" in log and "MC=20 N=C1 C=C2 D=F0 E2 53 65 P=00 R=" in log,
              "plugin log: agent address and GMT time written")
        check(got.get("deletesel.ret") == "0000" and "MC=20 N=C1 C=D3 D= P=00 R=" in log, "SEL deletion logged")

        if PLATFORM == 16:
            rc, got = probe(bmc, "fantest", "ubmc")
            check(got.get("fantest.ret") == "0000" and "MC=20 N=C1 C=F3 D=01 P=00 R=" in bmc.plugin_log(),
                  "fan test enabled and logged")
            walk(bmc, got)
            bmc.console("sensor_set_bit_clr_rest 0xd0 0 0x92 0 0")
            rc, got = probe(bmc, "ubmc")
            walk(bmc, got)
        else:
            rc, got = probe(bmc, "ubmc", "fantest")
            check(got.get("ubmc.ret") == "7005" and got.get("fantest.ret") == "7005"
                  and not any(" C=F3 " in line for line in bmc.plugin_log()),
                  "micro-BMCs and fan test not on this platform, nothing sent")

    if PLATFORM == 16:
        with TestBmc(os.path.join(STATE, "nocabinet"), cabinet_sensor=False, **START) as bmc:
            rc, got = probe(bmc, "ubmc")
            r = bmc.ipmitool("-t", "0xd0", "raw", "4", "0x2d", "0x92", check=False)
            m = re.search(r"rsp=0x([0-9a-f]{2})", r.stderr)
            check(m is not None and got.get("ubmc.ret") == "%04X" % (0x100 + int(m.group(1), 16)),
                  "a failing cabinet reading ends the walk with its result (%s)" % got.get("ubmc.ret"))
            check("ubmc.D0" in got and "ubmc.E2" not in got, "entries after the I/O module stay without an answer")
            check(not any(line.startswith("MC=E2 ") for line in bmc.plugin_log()), "no request after the failure")

    return check.status()


def walk(bmc, got):
    reached = set()
    for i in range(18):
        addr = 0xC0 + 2 * i
        if bmc.ipmitool("-t", "0x%02x" % addr, "raw", "6", "1", check=False).returncode == 0:
            reached.add("ubmc.%02X" % addr)
    filled = {k for k in got if re.fullmatch(r"ubmc\.[0-9A-F]{2}", k)}
    check(got.get("ubmc.ret") == "0000" and filled == reached and reached,
          "micro-BMC entries filled exactly where ipmitool reaches: %s" % sorted(reached))
    b = raw_bytes(bmc.ipmitool("-t", "0xd0", "raw", "4", "0x2d", "0x92"))
    check(got.get("ubmc.cabinet") == str(b[2] & 3), "cabinet status %s from the I/O module's sensor" % (b[2] & 3))


if __name__ == "__main__":
    sys.exit(main())
