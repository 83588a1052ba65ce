#!/usr/bin/env python3
"""SCD and SCDS on a blade platform over LAN: the blade description files and the console
blocks of the chassis records against golden files, byte for byte.

    blade_scd_e2e.py PLATFORM STATE_DIR TESTBMC_DIR VESTRIMO GOLDEN_DIR

The chassis (written into the test BMC's control file) has units in every state the writers
tell apart: management blades with and without their second address, power supplies present,
absent, critical and unread, fans and temperature sensors in each state, switch blades present
(with and without a service port address), absent and unread, NICs enabled, unreported and
not available. SCD runs with the KVM blade's address, SCDS without it (platform 11). Both
platforms are reached over LAN; platform 16 reads its chassis's I/O module (the cabinet) on the
IPMB through the BMC's bridge.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

PLATFORM = int(sys.argv[1])
STATE, TESTBMC_DIR, VESTRIMO, GOLDEN_DIR = (os.path.abspath(a) for a in sys.argv[2:6])
sys.dont_write_bytecode = True
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402

START = {11: dict(device_id=0x32, product_id=0x244), 16: dict(device_id=0x34)}[PLATFORM]
check = Checks()


def hexs(data):
    return " ".join("%02X" % b for b in data)


def ok(data=b""):
    return ("00 " + hexs(data)).strip()


def chassis(kvm_mac):
    k = {}
    # server blade: ID 7; three LAN ports (enabled, unreported, not available); two versions
    k["blade_0_18"] = ok(b"\x07")
    for p, info in enumerate((0x83, 0xFF, 0x10)):
        k["blade_lan_%u" % (p + 1)] = ok(bytes([3, info, 0x00, 0x19, 0x99, 0xAA, 0xBB, p + 1]))
    k["blade_0_90_0000"] = ok(b"OROM 1.0")
    k["blade_0_90_0201"] = ok(b"PFW 2.2")
    # management blades and agent
    k["blade_1_80"] = ok(bytes([10, 0, 0, 5]))
    k["blade_1_81"] = ok(bytes([255, 255, 255, 0]))
    k["blade_1_82"] = ok(bytes([10, 0, 0, 1]))
    k["blade_1_83"] = ok(b"http://mmb")
    k["blade_1_E1_0100"] = ok(bytes([1, 0, 192, 168, 1, 5]))
    k["blade_1_E3_0100"] = ok(bytes([1, 0, 255, 255, 0, 0]))
    for i, status in enumerate((0, 4)):
        k["blade_1_84_%02X" % i] = ok(bytes([status]))
        k["blade_1_85_%02X" % i] = ok(b"MMB-%d" % i)
        k["blade_1_86_%02X" % i] = ok(b"4.1%d" % i)
        k["blade_1_87_%02X" % i] = ok(bytes([0x00, 0x30, 0x05, 0x00, 0x00, 0x10 + i]))
    k["blade_1_F0_00"] = ok(bytes([0x00, 0x30, 0x05, 0x00, 0x01, 0x10]))  # blade 1 has none
    # KVM blade
    k["blade_1_D7"] = ok(b"KVM-S3")
    if kvm_mac:
        k["blade_1_D9"] = ok(bytes([0x00, 0x30, 0x05, 0x00, 0x02, 0x01]))
    # power supplies: degraded, redundancy unread; ok, absent, critical, unread
    k["blade_1_88"] = ok(b"\x01")
    k["blade_1_8A_00"] = ok(b"\x00")
    k["blade_1_8A_01"] = "CB"
    k["blade_1_8A_02"] = ok(b"\x03")
    for i, fw in enumerate((b"1.02", b"9.99", b"", b"8.88")):
        if fw:
            k["blade_1_F1_%02X" % i] = ok(fw)
    # fans: ok, failed (speeds kept), not manageable, not present (CBh); the rest unread
    for i, status in enumerate((1, 2, 5, None)):
        k["blade_1_8B_%02X" % i] = ok(bytes([status])) if status is not None else "CB"
        k["blade_1_8C_%02X" % i] = ok(b"FAN%d" % i)
        k["blade_1_8D_%02X" % i] = ok(b"ID%d" % i)
        k["blade_1_8E_%02X" % i] = ok(bytes([0xB8, 0x0B]))  # 3000
        k["blade_1_8F_%02X" % i] = ok(bytes([0x70, 0x17]))  # 6000
        k["blade_1_90_%02X" % i] = ok(bytes([0x88, 0x13]))  # 5000
    # temperatures: ok, failed (no values), warning; the rest unread
    for i, (status, value) in enumerate(((1, 30), (2, 99), (3, 45))):
        k["blade_1_91_%02X" % i] = ok(bytes([status]))
        k["blade_1_92_%02X" % i] = ok(b"TEMP%d" % i)
        k["blade_1_93_%02X" % i] = ok(b"\x28")
        k["blade_1_94_%02X" % i] = ok(b"\x32")
        k["blade_1_95_%02X" % i] = ok(bytes([value]))
    # switch blades: present with a service port, absent, ok without one; the rest unread
    for i, status in enumerate((5, None, 0)):
        k["blade_1_9A_%02X" % i] = ok(bytes([status])) if status is not None else "CB"
        k["blade_1_99_%02X" % i] = ok(b"SWB-%d" % i)
        k["blade_1_9B_%02X" % i] = ok(b"SW 3.%d" % i)
        k["blade_1_9C_%02X" % i] = ok(bytes([0x00, 0x30, 0x05, 0x01, 0x00, i]))
    k["blade_1_F2_00"] = ok(bytes([0x00, 0x30, 0x05, 0x01, 0x01, 0x00]))
    return k


def golden(name):
    return open(os.path.join(GOLDEN_DIR, name), "rb").read()


def compare(data, name, what):
    want = golden(name)
    if data != want:
        sys.stdout.writelines(difflib.unified_diff(want.decode("latin1").splitlines(True),
                                                   (data or b"").decode("latin1").splitlines(True), name, what))
    check(data == want, "%s equals %s byte for byte" % (what, name))


def run(bmc, operation):
    cwd = os.path.join(STATE, operation)
    shutil.rmtree(cwd, ignore_errors=True)
    os.makedirs(cwd)
    access = ["-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password]
    r = subprocess.run([VESTRIMO] + access + ["-" + operation], capture_output=True, timeout=180, cwd=cwd)
    open(os.path.join(cwd, "console.txt"), "wb").write(r.stdout)
    check(r.returncode == 0, "%s exits with 0 (%d)" % (operation, r.returncode))
    files = {}
    for name in os.listdir(cwd):
        if name.endswith(".SCD"):
            files[name] = open(os.path.join(cwd, name), "rb").read()
    return r.stdout, files


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    tag = "p%d" % PLATFORM
    with TestBmc(os.path.join(STATE, "bmc"), **START) as bmc:
        for operation, kvm_mac in (("SCD", True), ("SCDS", False)):
            bmc.control(**chassis(kvm_mac))
            console, files = run(bmc, operation)
            op = operation.lower()
            compare(files.get("TAVOSYSTEM.SCD"), "blade_%s_%s_tavosystem.golden" % (op, tag), operation + " TAVOSYSTEM.SCD")
            switch_files = sorted(n for n in files if n.startswith("TAVOSWB"))
            check(switch_files == ["TAVOSWB0.SCD", "TAVOSWB2.SCD"], "files only for present switch blades: %s"
                  % switch_files)
            for name in switch_files:
                compare(files[name], "blade_%s.golden" % name[:-4].lower(), operation + " " + name)
            system = files.get("VESTRIMO.SCD", b"")
            start = system.find(b"  CPUBladeID=")
            blade = system[start:system.find(b"\n\n", start) + 2] if start >= 0 else b""
            compare(blade, "blade_%s_serverblade.golden" % tag, operation + " server-blade keys of VESTRIMO.SCD")
            # the console blocks: the server blade's, then the chassis's up to the program's result
            start = console.find(b"TavoServerBladeInfo:")
            end = console.find(b"\n\n", console.find(b"  Device---", start)) + 2 if start >= 0 else 0
            chassis_start = console.find(b"TavoManagementBladeInfo:")
            chassis_end = console.rfind(b"Ret = ")
            text = console[start:end] + (console[chassis_start:chassis_end] if chassis_start >= 0 else b"")
            compare(text, "blade_%s_%s_console.golden" % (op, tag), operation + " console blocks")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
