#!/usr/bin/env python3
"""The INI run's OEM family and blade-chassis steps against the test BMC: one control file per
case, checked by its result lines, exit status, error.log entry, the files it writes and the
requests in the plugin log.

    ini_blade_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO

Platform 15 (the maker's OEM personality, with and without the SDRR version record) serves
the OEM steps; platforms 11 and 16 (blade BMCs) the chassis checks and settings.
"""
import calendar
import os
import re
import shutil
import struct
import subprocess
import sys
import time

STATE, TESTBMC_DIR, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402

check = Checks()
HEAD = ["OK:    ReadINIFile vestrimo.ini []", "OK:    StartupIPMICommunication"]
TZ = "EST5"  # the run's local time is five hours behind GMT


class Case:
    """One run of one control file in a fresh directory."""

    count = 0

    def __init__(self, bmc, text, files=None):
        Case.count += 1
        self.cwd = os.path.join(STATE, "case%02d" % Case.count)
        os.makedirs(self.cwd)
        with open(os.path.join(self.cwd, "vestrimo.ini"), "w") as f:
            f.write(text + "\n")
        for name, data in (files or {}).items():
            with open(os.path.join(self.cwd, name), "wb") as f:
                f.write(data)
        self.log_before = len(bmc.plugin_log())
        self.started = time.time()
        r = subprocess.run([VESTRIMO, "-HOST=" + bmc.addr, "-USR=admin", "-PWD=secret", "-INI"], capture_output=True,
                           timeout=120, cwd=self.cwd, env=dict(os.environ, TZ=TZ))
        self.ended = time.time()
        self.rc = r.returncode
        out = r.stdout.decode("latin1").splitlines()
        start = next((i for i, line in enumerate(out) if line.startswith(("OK:", "ERROR:"))), len(out))
        self.lines = [line for line in out[start:] if line.startswith(("OK:", "ERROR:"))]
        self.requests = bmc.plugin_log()[self.log_before:]
        self.name = text.replace("\n", "; ")

    def file(self, name):
        path = os.path.join(self.cwd, name)
        return open(path, "rb").read() if os.path.exists(path) else None

    def expect(self, steps, code=0, error=None):
        """The step lines after the frame's two, the exit status and the error.log entry."""
        want = HEAD + ["OK:    " + s for s in steps] + (["ERROR: " + error] if error else [])
        check(self.lines == want, "%s: lines" % self.name + ("" if self.lines == want else
                                                             "\n  got  %s\n  want %s" % (self.lines, want)))
        check(self.rc == code, "%s: exit status %s, want %s" % (self.name, self.rc, code))
        log = self.file("error.log")
        if error:
            entry = log.decode("latin1") if log else ""
            check(entry.count("[VESTRIMO]") == 1 and ("  Error=%s R=%u\n" % (error, code)) in entry,
                  "%s: one error.log entry with the step text and code: %r" % (self.name, entry))
        else:
            check(log is None, "%s: no error.log" % self.name)

    def sent(self, netfn, cmd, data_prefix=""):
        """Request data of the plugin log lines of one netFn/LUN byte and command."""
        out = []
        for line in self.requests:
            m = re.match(r"MC=20 N=%02X C=%02X D=(.*?) P=" % (netfn, cmd), line)
            if m and m.group(1).strip().startswith(data_prefix):
                out.append(bytes(int(x, 16) for x in m.group(1).split()))
        return out


def record(obj, value_id, data):
    return struct.pack("<HHH", obj, value_id, len(data)) + data


def oem_steps():
    with TestBmc(os.path.join(STATE, "bmc15"), device_id=0x14, inventory="0a") as bmc:
        # SDR repository version record: ID 0123h, major 03h, minor 15h
        Case(bmc, "SillaSDRR=0x0123,0x03,0x15").expect(["SillaSDRR: Exp=0x0123,0x3,0x15 Obs=0x0123,0x03,0x15"])
        Case(bmc, "SillaSDRR=0x0123,,0x16").expect(
            [], 38, "SillaSDRR: Exp=0x0123,0x80000000,0x16 Obs=0x0123,0x03,0x15")

        # save: the records in slot order, a value answered with 13h as 256 zero bytes
        bmc.control(oem_empty_value="0x1B50")
        c = Case(bmc, "SillaSaveConfig=0x21500000,0x1B500000,0x21500001")
        c.expect(["SillaSaveConfig: ValueId/ObjIdx=0x21500000", "SillaSaveConfig: ValueId/ObjIdx=0x1B500000",
                  "SillaSaveConfig: ValueId/ObjIdx=0x21500001"])
        want = b"CF00" + record(0, 0x2150, b"2.34.5") + record(0, 0x1B50, bytes(256)) + \
            record(1, 0x2150, b"TestBMC firmware")
        check(c.file("wynsmctr.dat") == want, "saved values byte for byte: %r" % c.file("wynsmctr.dat"))

        # a refused read ends the save; the file keeps what came before
        bmc.control(oem_refuse_value="0x2150")
        c = Case(bmc, "SillaSaveConfig=0x1A200000,0x21500001")
        c.expect(["SillaSaveConfig: ValueId/ObjIdx=0x1A200000"], 52, "SillaSaveConfig: ValueId/ObjIdx=0x21500001")
        check(c.file("wynsmctr.dat") == b"CF00" + record(0, 0x1A20, b"\x01"), "a refused save keeps CF00 and before")

        # restore: every record written, a write answered with 02h tolerated
        bmc.control(oem_write_02="0x1A20")
        saved = b"CF00" + record(0, 0x0300, b"restored") + record(0, 0x1A20, b"\x02") + record(2, 0x0300, b"")
        c = Case(bmc, "SillaRestoreConfig=1", {"wynsmctr.dat": saved})
        c.expect(["SillaRestoreConfig: ValueId/ObjIdx=0x03000000", "SillaRestoreConfig: ValueId/ObjIdx=0x1A200000",
                  "SillaRestoreConfig: ValueId/ObjIdx=0x03000002"])
        writes = c.sent(0xB8, 0xE0, "80 28 00 02")
        check(writes == [bytes([0x80, 0x28, 0x00, 0x02, 0, 0x00, 0x03, 8]) + b"restored",
                         bytes([0x80, 0x28, 0x00, 0x02, 0, 0x20, 0x1A, 1, 2]),
                         bytes([0x80, 0x28, 0x00, 0x02, 2, 0x00, 0x03, 0])], "restore writes: %r" % writes)
        r = bmc.ipmitool("raw", "0x2e", "0xe0", "0x80", "0x28", "0x00", "0x01", "0x00", "0x00", "0x03").stdout.split()
        check(bytes(int(x, 16) for x in r[4:]) == b"restored", "the restored value reads back: %s" % r)

        # a damaged file writes nothing: a length past a value, a record cut short, a wrong head
        good = record(0, 0x0300, b"x")
        for damaged, error in ((b"CF00" + good + record(0, 0x0300, bytes(257)),
                                "SillaRestoreConfig: ValueId/ObjIdx=0x03000000 Length=257"),
                               (b"CF00" + good + record(0, 0x0300, b"abc")[:-1],
                                "SillaRestoreConfig: ValueId/ObjIdx=0x03000000 record cut short"),
                               (b"CF00" + good + b"\x00\x03", "SillaRestoreConfig: record cut short"),
                               (b"CF01" + good, "SillaRestoreConfig")):
            c = Case(bmc, "SillaRestoreConfig=1", {"wynsmctr.dat": damaged})
            c.expect([], 53, error)
            check(c.sent(0xB8, 0xE0, "80 28 00 02") == [], "a damaged file writes nothing: %r" % damaged)
        c = Case(bmc, "SillaRestoreConfig=1")
        c.expect([], 53, "SillaRestoreConfig")

        # component status signals (nine in the chain)
        c = Case(bmc, "SillaSignals=2")
        c.expect(["SillaSignals=2"])
        check(c.sent(0xB8, 0xF5, "80 28 00 41") == [], "SillaSignals 2 writes nothing")
        for s in (1, 3, 6, 0):
            c = Case(bmc, "SillaSignals=%d" % s)
            c.expect(["SillaSignals=%d" % s])
            writes = c.sent(0xB8, 0xF5, "80 28 00 41")
            check(len(writes) == 9 and all(len(w) == 8 and w[7] == s & 3 for w in writes),
                  "SillaSignals %d writes every signal with status %d: %r" % (s, s & 3, writes))
            modes = c.sent(0xB8, 0xF5, "80 28 00 B6")
            check(len(modes) == 9 and all(m[4:] == bytes([1 if s else 0]) for m in modes),
                  "SillaSignals %d test mode %s: %r" % (s, "on" if s else "off", modes))
        bmc.ipmitool("raw", "0x2e", "0xf5", "0x80", "0x28", "0x00", "0x41", "0x20", "0x01", "0x0c", "0x02")
        Case(bmc, "SillaSignals=2").expect(
            [], 54, "SillaSignals=2: Signal=1=DIMM-1B Status=2=PrefailureWarning")

        # front-panel display
        Case(bmc, 'SillaSysDisplay="Line one",Two').expect(['SillaSysDisplay="Line one","Two"'])
        shown = open(os.path.join(bmc.state_dir, "display.log")).read()
        check('LINE 0 LENGTH 9 "Line one"' in shown and 'LINE 1 LENGTH 4 "Two"' in shown, "display: %r" % shown)

        # blade steps off the blade platforms fail with the text of their read
        for text, error in (("OstrelManagementBladeFW=x", "OstrelGetManagementBladeInfo()"),
                            ("OstrelPowerSupplyUnitStatus=0", "OstrelGetSystemPowerSupplyInfo()"),
                            ("OstrelFanSpeedLowerLimit=0\nOstrelFanSpeedUpperLimit=1", "OstrelGetSystemFanInfo()"),
                            ("OstrelTempLowerLimit=0\nOstrelTempUpperLimit=1", "OstrelGetSystemTemperatureInfo()"),
                            ("OstrelChassisIntrusion=1", "OstrelGetSystemChassisInfo()"),
                            ("OstrelSwitchBladeFW=x", "OstrelGetSwitchBladeInfo()")):
            c = Case(bmc, text)
            c.expect([], 60, error)
            check(c.sent(0xC1, 0x80) + c.sent(0xC1, 0x88) == [], "nothing sent to a chassis on platform 15")

    with TestBmc(os.path.join(STATE, "bmc15b"), device_id=0x14) as bmc:
        Case(bmc, "SillaSDRR=0x0123").expect([], 38, "SillaSDRR: Exp=0x0123,0x80000000,0x80000000 Obs=none")


def hexs(data):
    return " ".join("%02X" % b for b in data)


def chassis_keys():
    keys = {}

    def ok(key, data=b""):
        keys[key] = ("00 " + hexs(data)).strip()

    for cmd, data in ((0x80, b"\x0a\x00\x00\x05"), (0x81, b"\xff\xff\xff\x00"), (0x82, b"\x0a\x00\x00\x01"),
                      (0x83, b"http://mgmt")):
        ok("blade_1_%02X" % cmd, data)
    for i, (status, name, fw) in enumerate(((0, b"MMB-0", b"FW 4.12a"), (4, b"MMB-1", b"FW 4.13"))):
        ok("blade_1_84_%02X" % i, bytes([status]))
        ok("blade_1_85_%02X" % i, name)
        ok("blade_1_86_%02X" % i, fw)
        ok("blade_1_87_%02X" % i, bytes(range(i, i + 6)))
    # power supplies: 0 ok, 1 absent (CBh), 2 critical
    ok("blade_1_8A_00", b"\x00")
    keys["blade_1_8A_01"] = "CB"
    ok("blade_1_8A_02", b"\x03")
    # fans: 0 ok at 3000 (maximum now 5000), 1 not present, 2 failed
    for i, (status, speed, now_max) in enumerate(((1, 3000, 5000), (6, 0, 0), (2, 100, 200))):
        ok("blade_1_8B_%02X" % i, bytes([status]))
        ok("blade_1_8C_%02X" % i, b"FAN%d" % i)
        ok("blade_1_8E_%02X" % i, struct.pack("<H", speed))
        ok("blade_1_90_%02X" % i, struct.pack("<H", now_max))
    # temperatures: 0 ok at 35 with warning level 40, 1 ok at 36, 2 not available
    for i, (status, value) in enumerate(((1, 35), (1, 36), (5, 0))):
        ok("blade_1_91_%02X" % i, bytes([status]))
        ok("blade_1_92_%02X" % i, b"TEMP%d" % i)
        ok("blade_1_93_%02X" % i, b"\x28")
        ok("blade_1_95_%02X" % i, bytes([value]))
    # intrusion: sensor 0 closed, sensor 1 open
    for i, status in enumerate((1, 0)):
        ok("blade_1_97_%02X" % i, bytes([status]))
        ok("blade_1_98_%02X" % i, b"DOOR%d" % i)
    # switch blades: 0 present with firmware, 1 error
    for i, (status, fw) in enumerate(((5, b"SWFW 2.1"), (2, b"SWFW 2.0"))):
        ok("blade_1_9A_%02X" % i, bytes([status]))
        ok("blade_1_99_%02X" % i, b"SW%d" % i)
        ok("blade_1_9B_%02X" % i, fw)
    return keys


def blade_steps(platform, start):
    with TestBmc(os.path.join(STATE, "bmc%d" % platform), **start) as bmc:
        bmc.control(**chassis_keys())
        Case(bmc, 'OstrelManagementBladeFW="4.1",4.13').expect([
            "OstrelManagementBladeFW[0=MMB-0]: Status=0=Ok",
            'OstrelManagementBladeFW[0=MMB-0]: Exp="4.1" Obs="FW 4.12a"',
            "OstrelManagementBladeFW[1=MMB-1]: Status=4=Standby",
            'OstrelManagementBladeFW[1=MMB-1]: Exp="4.13" Obs="FW 4.13"'])
        Case(bmc, "OstrelManagementBladeFW=,4.12").expect(
            ["OstrelManagementBladeFW[1=MMB-1]: Status=4=Standby"], 60,
            'OstrelManagementBladeFW[1=MMB-1]: Exp="4.12" Obs="FW 4.13"')

        # power supplies, counted from 0 as the keyword's slots
        Case(bmc, "OstrelPowerSupplyUnitStatus=0,1,3").expect([
            "OstrelPowerSupplyUnitStatus[0]: Exp=0 Obs=0=Ok", "OstrelPowerSupplyUnitStatus[1]: Exp=1 Obs=1=NotPresent",
            "OstrelPowerSupplyUnitStatus[2]: Exp=3 Obs=3=Critical"])
        Case(bmc, "OstrelPowerSupplyUnitStatus=,0").expect([], 60, "OstrelPowerSupplyUnitStatus[1]: Exp=0 Obs=1=NotPresent")
        Case(bmc, "SensorWeak=1\nOstrelPowerSupplyUnitStatus=,0").expect(
            ["OstrelPowerSupplyUnitStatus[1]: Exp=0 Obs=1=NotPresent"])

        # fans: a slot past the chassis's fans is not checked; weak skips a fan not present
        fans = 16 if platform == 11 else 48
        past = ",".join([""] * fans + ["1"])
        Case(bmc, "OstrelFanSpeedLowerLimit=2000,%s\nOstrelFanSpeedUpperLimit=4000,%s" % (past, past)).expect(
            ["OstrelFanSpeedLimit[0=FAN0]: Status=1=Ok Obs=3000 Limits=[2000,4000]"])
        Case(bmc, "OstrelFanSpeedLowerLimit=,0\nOstrelFanSpeedUpperLimit=,100").expect(
            [], 60, "OstrelFanSpeedLimit[1=FAN1]: Status=6=NotPresent Obs=0 Limits=[0,100]")
        Case(bmc, "SensorWeak=1\nOstrelFanSpeedLowerLimit=,0,0\nOstrelFanSpeedUpperLimit=,100,300").expect(
            ["OstrelFanSpeedLimit[1=FAN1]: Status=6=NotPresent Obs=0 Limits=[0,100]"], 60,
            "OstrelFanSpeedLimit[2=FAN2]: Status=2=Failed Obs=100 Limits=[0,300]")

        # after the fan test (1, or 2 with the nominal speeds reset) the current maximum speed counts
        # (platform 11: platform 16 waits for the BMC's own fan test, which this BMC does not run)
        for test in (1, 2) if platform == 11 else ():
            c = Case(bmc, "OEMFanTest=%d\nOstrelFanSpeedLowerLimit=4500\nOstrelFanSpeedUpperLimit=5500" % test)
            check(c.rc == 0 and c.lines[-1:] == ["OK:    OstrelFanSpeedLimit[0=FAN0]: Status=1=Ok Obs=5000 "
                                                 "Limits=[4500,5500]"], "OEMFanTest %d: %s" % (test, c.lines))

        # temperatures: -5 below the warning level 40 is 35
        Case(bmc, "OstrelTempLowerLimit=10\nOstrelTempUpperLimit=-5").expect(
            ["OstrelTempLimit[0=TEMP0]: Status=1=Ok Obs=35 Limits=[10,35]"])
        Case(bmc, "OstrelTempLowerLimit=,10\nOstrelTempUpperLimit=,-5").expect(
            [], 60, "OstrelTempLimit[1=TEMP1]: Status=1=Ok Obs=36 Limits=[10,35]")
        Case(bmc, "SensorWeak=1\nOstrelTempLowerLimit=,,10\nOstrelTempUpperLimit=,,50").expect(
            ["OstrelTempLimit[2=TEMP2]: Status=5=NotAvailable Obs=0 Limits=[10,50]"])

        if platform == 11:
            Case(bmc, "OstrelChassisIntrusion=1,0").expect(
                ["OstrelChassisIntrusion[0=DOOR0]: Exp=1 Obs=1=Close", "OstrelChassisIntrusion[1=DOOR1]: Exp=0 Obs=0=Open"])
            Case(bmc, "OstrelChassisIntrusion=,1").expect([], 60, "OstrelChassisIntrusion[1=DOOR1]: Exp=1 Obs=0=Open")
        else:
            Case(bmc, "OstrelChassisIntrusion=1").expect([], 60, "OstrelGetSystemChassisInfo()")

        Case(bmc, "OstrelSwitchBladeFW=2.1").expect([
            "OstrelSwitchBladeFW[0=SW0]: Status=5=Present", 'OstrelSwitchBladeFW[0=SW0]: Exp="2.1" Obs="SWFW 2.1"'])
        Case(bmc, "OstrelSwitchBladeFW=,2.0").expect([], 60, "OstrelSwitchBladeFW[1=SW1]: Status=2=Error")

        # the chassis clocks: local time (five hours behind GMT) minus one hour
        c = Case(bmc, "OstrelSetMgmtBladeTime=1")
        local = [struct.unpack("<I", d)[0] for d in c.sent(0xC1, 0xC0)]
        gmt = [struct.unpack("<I", d)[0] for d in c.sent(0xC1, 0xC2)]
        # read by the tool while it ran, however long that took
        lowest, highest = int(c.started) - 5 * 3600 - 3600, int(c.ended) + 1 - 5 * 3600 - 3600
        check(len(local) == 1 and local == gmt and lowest <= local[0] <= highest,
              "both chassis clocks at local time minus 3600 s: %s %s, want %d..%d" % (local, gmt, lowest, highest))
        shown = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(local[0])) if local else "?"
        c.expect(["OstrelSetMgmtBladeTime to GMT %s (1)" % shown])

        # the agent's address, read back by the chassis's reads
        c = Case(bmc, "OstrelSetAgentIPSettings=10.1.2.3,255.255.0.0,10.1.0.1")
        c.expect(["OstrelSetAgentIPSettings=10.1.2.3,255.255.0.0,10.1.0.1"])
        for cmd, want in ((0x80, "0A 01 02 03"), (0x81, "FF FF 00 00"), (0x82, "0A 01 00 01")):
            r = [line for line in bmc.plugin_log() if " N=C1 C=%02X D= " % cmd]
            check(c.sent(0xC1, 0xA0 + cmd - 0x80) == [bytes(int(x, 16) for x in want.split())],
                  "agent setting %02Xh sent" % (0xA0 + cmd - 0x80))
        c2 = Case(bmc, "OstrelManagementBladeFW=4.1")
        got = [line for line in c2.requests if " N=C1 C=80 " in line]
        check(got and got[0].endswith("P=00 R=0A 01 02 03"), "the address reads back: %s" % got)
        c = Case(bmc, "OstrelSetAgentIPSettings=10.1.2,255.255.0.0,10.1.0.1")
        c.expect([], 62, "OstrelSetAgentIPSettings=10.1.2,255.255.0.0,10.1.0.1")
        check(c.sent(0xC1, 0xA0) == [], "a malformed address sends nothing")
        bmc.control(**dict(chassis_keys(), blade_1_A1="D4"))
        Case(bmc, "OstrelSetAgentIPSettings=10.1.2.3,255.255.0.0,10.1.0.1").expect(
            [], 63, "OstrelSetAgentIPSettings=10.1.2.3,255.255.0.0,10.1.0.1")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    oem_steps()
    blade_steps(11, dict(device_id=0x32, product_id=0x244))
    blade_steps(16, dict(device_id=0x34))
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
