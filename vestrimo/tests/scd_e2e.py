#!/usr/bin/env python3
"""SCD and SCDS against the test BMC: VESTRIMO.SCD equals the golden files byte for byte, and
its standard keys equal what ipmitool reads from the same simulator; the file is written
completely or not at all.

    scd_e2e.py SCENARIO STATE_DIR TESTBMC_DIR VESTRIMO GOLDEN_DIR [RUNNER...]

SCENARIO: p15 (platform 15, product 1091: network inventory, power supplies), p0
(--device-id 0x05: none of the maker's lines), failures (file size limit, a directory in
the file's place), blade (--device-id 0x34, through the local path that
VESTRIMO_E2E_PRELOAD names: the chassis files), idp (IDP1 and IDP2 over the network inventory of
both formats). RUNNER (e.g. qemu-i386) runs the program
when this machine cannot.
"""
import difflib
import glob
import os
import re
import resource
import shutil
import subprocess
import sys

SCENARIO = sys.argv[1]
STATE, TESTBMC_DIR, VESTRIMO, GOLDEN_DIR = (os.path.abspath(a) for a in sys.argv[2:6])
RUNNER = sys.argv[6:]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PNI_TESTS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "ipmi", "tests")
sys.path.insert(0, HERE)
sys.path.insert(0, PNI_TESTS)
import cpurom_images  # noqa: E402
import pni_images  # noqa: E402
FAILURES = []
MAC = "00:11:22:33:44:55"
IP = "192.168.10.20"


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        FAILURES.append(text)


def golden(name):
    return open(os.path.join(GOLDEN_DIR, name), "rb").read()


def run(bmc, operation, cwd, limit=None, local=False):
    def preexec():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    env = dict(os.environ)
    if local:
        env.update(LD_PRELOAD=os.environ["VESTRIMO_E2E_PRELOAD"], TORQ_IPMIDEV="%s:%d" % (bmc.addr, bmc.si_port))
        access = []
    else:
        access = ["-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password]
    r = subprocess.run(RUNNER + [VESTRIMO] + access + ["-" + operation], capture_output=True, timeout=180, cwd=cwd,
                       preexec_fn=preexec, env=env)
    return r.returncode, r.stdout


def fresh(name):
    path = os.path.join(STATE, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def compare(data, name, what):
    want = golden(name)
    if data != want:
        sys.stdout.writelines(difflib.unified_diff(want.decode("latin1").splitlines(True),
                                                   data.decode("latin1").splitlines(True), name, what))
    check(data == want, "%s equals %s byte for byte" % (what, name))


def set_lan(bmc):
    for args in (("ipaddr", IP), ("macaddr", MAC), ("netmask", "255.255.255.0"), ("ipsrc", "static")):
        bmc.ipmitool("lan", "set", "1", *args)


def set_config(bmc, value_id, data):
    """One of the maker's configuration values, written as the tool writes it (E0h/02h)."""
    request = [0x80, 0x28, 0x00, 0x02, 0x00, value_id & 0xFF, value_id >> 8, len(data)] + list(data)
    bmc.ipmitool("raw", "0x2e", "0xe0", *["0x%02x" % b for b in request])


# Values the console shows on the maker's platforms: asset tag, service LAN port, DNS name.
CONFIG = ((0x0210, b"ASSET-\"7\"\x01"), (0x1966, b"\x02"), (0x2550, b"bmc.example.test"))


def keys(text):
    return dict(re.findall(rb"^  ([A-Za-z0-9.]+)=(.*)$", text, re.M))


def raw_bytes(bmc, *args):
    return bytes(int(x, 16) for x in bmc.ipmitool("raw", *args).stdout.split())


def maker_platform(k):
    return k[b"DeviceID"] == b"0x14"


def check_maker_console(console, maker):
    lines = (b"  AssetTag: ASSET-_7__\n\n", b"  ServiceLANPort:   Shared 2\n", b"  DNSName:          bmc.example.test\n",
             b"  SDRR:          0123,03.15A\n  FirmwareBuild: TestBMC firmware - 2.34.5 - Build 0815\n\n",
             b"  Microcontroller: PIC_FAN,HW-V12,FW-V34,\"PIC FAN\"\n  Microcontroller: PIC_PWR,HW-V02,FW-V07,\"PIC PWR\"\n\n",
             b"  EEPROM1:          FW2.34_1.05a,SDRR01.22,BOOTER1.07_2.03\n", b"  CurrentEEPROM:    1\n\n",
             b"IPv6Configuration:\n\n  IPv6:          Enabled\n", b"  SDCardStatus: Present_Mounted\n\n")
    for line in lines:
        check((line in console) == maker, "console: %r %s" % (line[:30], "shown" if maker else "absent"))


def cross_check(bmc, scd, console):
    k = keys(scd)
    ident = raw_bytes(bmc, "6", "1")
    check(k[b"DeviceID"] == b"0x%02X" % ident[0] and k[b"DeviceRevision"] == b"%d" % (ident[1] & 0x0F)
          and k[b"FirmwareRevision"] == b"%d.%02X" % (ident[2] & 0x7F, ident[3])
          and k[b"ManufacturerID"] == b"0x%05X" % (ident[6] | ident[7] << 8 | (ident[8] & 0x0F) << 16)
          and k[b"ProductID"] == b"0x%04X" % (ident[9] | ident[10] << 8), "identity keys equal raw 6 1")
    g = raw_bytes(bmc, "6", "0x37")
    if maker_platform(k):
        g = g[::-1]  # the test BMC's configuration value 1B50h says the bytes come reversed
    order = [12, 13, 14, 15, None, 10, 11, None, 8, 9, None, 7, 6, None, 5, 4, 3, 2, 1, 0]
    text = "".join("-" if i is None else "%02X" % g[i] for i in order).encode()
    check(k.get(b"SystemGUID") == text, "SystemGUID equals raw 6 0x37 in GUID order")
    lan = bmc.ipmitool("lan", "print", "1").stdout
    mac = re.search(r"MAC Address\s+: (\S+)", lan).group(1).upper().encode()
    check(k.get(b"MACAddress.0") == mac == MAC.encode(), "MACAddress.0 equals lan print of channel 1")
    check(b"\n  MACAddress:       %s\n  IPAddress:        %s\n  SubnetMask:       255.255.255.0\n"
          b"  IPAddressSource:  Static\n" % (mac, IP.encode()) in console, "console: LAN lines, IP unpadded")


def cross_check_sensors(bmc, scd):
    for name, key, fmt in (("CPU1 Temp", b"Temperature.0", "%.0f"), ("FAN1 SYS", b"FanSpeed.0", "%.0f"),
                           ("12V", b"Voltage.0", "%.2f")):
        out = bmc.ipmitool("sensor", "reading", name).stdout
        value = float(out.split("|")[1])
        check(re.search(rb"^    %s=%s$" % (re.escape(key), (fmt % value).encode()), scd, re.M) is not None,
              "%s equals ipmitool's reading of %s" % (key.decode(), name))


def cross_check_images(bmc, scd, pni):
    """The images the golden lines come from are what ipmitool reads from the simulator."""
    work = fresh("fru")
    r4, r5 = cpurom_images.r4(), cpurom_images.r5()
    for fru_id, inst, image in ((0x10, 1, r4), (0x11, 2, r5), (0x12, 3, r4[:127])):
        path = os.path.join(work, "rom%d.bin" % inst)
        bmc.ipmitool("fru", "read", str(fru_id), path)
        check(open(path, "rb").read() == bytes(image), "ROM %d equals fru read %d" % (inst, fru_id))
        check(b"    DataFormatRevision.%d=0x%02X\n" % (inst, image[0]) in scd, "ROM %d keys written" % inst)
    if pni:
        path = os.path.join(work, "pni.bin")
        bmc.ipmitool("fru", "read", "0xf0", path)
        check(open(path, "rb").read() == bytes(pni_images.image(0x0B)), "network inventory equals fru read 0xf0")


def scenario_platform(device, product, inventory, tag, pni):
    with TestBmc(os.path.join(STATE, "bmc"), device_id=device, product_id=product, inventory=inventory,
                 oem_sdr=pni) as bmc:
        set_lan(bmc)
        for value_id, data in CONFIG:
            set_config(bmc, value_id, data)
        for operation, name in (("SCD", "scd_%s.golden" % tag), ("SCDS", "scds_%s.golden" % tag)):
            cwd = fresh(operation)
            code, console = run(bmc, operation, cwd)
            open(os.path.join(cwd, "console.txt"), "wb").write(console)
            check(code == 0, "%s exits with 0" % operation)
            check(os.listdir(cwd) == ["VESTRIMO.SCD", "console.txt"] or sorted(os.listdir(cwd)) ==
                  ["VESTRIMO.SCD", "console.txt"], "%s leaves VESTRIMO.SCD and no temporary file" % operation)
            scd = open(os.path.join(cwd, "VESTRIMO.SCD"), "rb").read()
            compare(scd, name, operation)
            cross_check(bmc, scd, console)
            check_maker_console(console, pni)
            if operation == "SCDS":
                cross_check_sensors(bmc, scd)
            cross_check_images(bmc, scd, pni)
            table = b"Platform Network Inventory (PNI):\n" + open(os.path.join(PNI_TESTS, "golden", "pni_0b_level1.golden"),
                                                                   "rb").read()
            check((table in console) == pni, "console: network inventory table %s" % ("shown" if pni else "absent"))
            check((b"PMBus Controller 1:\n  MFR_ID        = \"ACME\"\n" in console) == pni,
                  "console: power supply block %s" % ("shown" if pni else "absent"))
        if pni:
            log = open(bmc.plugin_log_file).read()
            check("D=80 28 00 8C 01 08 B0 00 01 99 P=00 R=80 28 00 04\n" in log
                  and "D=80 28 00 8C 01 08 B0 00 06 99 P=00 R=80 28 00 04 41 43 4D 45 5A\n" in log
                  and "D=80 28 00 8C 01 0A B0 00 22 9B " in log and "D=80 28 00 8C 01 0A B0 00 01 9E " in log
                  and "D=80 28 00 8C 01 0A B0 00 00 9E" not in log,
                  "write-reads: count 1, then length + 2 (34 for 40); FEh not read again")


def scenario_failures():
    with TestBmc(os.path.join(STATE, "bmc"), inventory="0b", product_id=1091) as bmc:
        cwd = fresh("limit")
        old = b"[IPMI]\n  ProgramVersion=older\n"
        open(os.path.join(cwd, "VESTRIMO.SCD"), "wb").write(old)
        code, _ = run(bmc, "SCD", cwd, limit=4096)
        check(code == 255, "a file size limit ends with 255")
        check(sorted(os.listdir(cwd)) == ["VESTRIMO.SCD"], "no temporary file left after a failed write")
        check(open(os.path.join(cwd, "VESTRIMO.SCD"), "rb").read() == old, "the older file stays as it was")

        cwd = fresh("directory")
        os.makedirs(os.path.join(cwd, "VESTRIMO.SCD"))
        code, _ = run(bmc, "SCD", cwd)
        check(code == 255, "a directory in the file's place ends with 255")
        check(os.listdir(cwd) == ["VESTRIMO.SCD"] and os.path.isdir(os.path.join(cwd, "VESTRIMO.SCD"))
              and not glob.glob(os.path.join(cwd, "VESTRIMO.SCD", "*")), "nothing written beside or into it")


def scenario_blade():
    with TestBmc(os.path.join(STATE, "bmc"), device_id=0x34) as bmc:
        cwd = fresh("blade")
        code, console = run(bmc, "SCD", cwd, local=True)
        open(os.path.join(cwd, "console.txt"), "wb").write(console)
        check(code == 0, "SCD on a blade exits with 0")
        files = sorted(f for f in os.listdir(cwd) if f.endswith(".SCD"))
        check(files == ["MERU03.SCD", "MERU18.SCD", "TAVOSYSTEM.SCD", "VESTRIMO.SCD"],
              "chassis files: TAVOSYSTEM.SCD, one MERU file per storage/switch micro-BMC, no TAVOSWB file: %s" % files)
        for name in ("TAVOSYSTEM.SCD", "MERU03.SCD", "MERU18.SCD"):
            if name in files:
                compare(open(os.path.join(cwd, name), "rb").read(), "scd_blade_%s.golden" % name[:-4].lower(), name)
        reached = []
        for i in range(18):
            address = 0xC0 + 2 * i
            r = bmc.ipmitool("-t", "0x%02x" % address, "raw", "6", "1", check=False)
            if r.returncode == 0:
                reached.append(address)
        shown = [int(a, 16) for a in re.findall(rb"IPMB/uBMC DEVICE_ID:\n  BMC I2C Address         0x([0-9A-F]{2})\n",
                                                 console)]
        check(shown == reached and reached == [0xC4, 0xD0, 0xE2],
              "micro-BMC console blocks for exactly the controllers ipmitool reaches: %s" % [hex(a) for a in shown])


def scenario_idp():
    for fmt in ("0a", "0b"):
        with TestBmc(os.path.join(STATE, "bmc"), inventory=fmt) as bmc:
            work = fresh("fru-" + fmt)
            bmc.ipmitool("fru", "read", "0xf0", os.path.join(work, "pni.bin"))
            theirs = open(os.path.join(work, "pni.bin"), "rb").read()
            level0 = open(os.path.join(PNI_TESTS, "golden", "pni_%s_level0.golden" % fmt), "rb").read()
            level1 = open(os.path.join(PNI_TESTS, "golden", "pni_%s_level1.golden" % fmt), "rb").read()
            for operation in ("IDP1", "IDP2"):
                cwd = fresh(operation + fmt)
                code, console = run(bmc, operation, cwd)
                open(os.path.join(cwd, "console.txt"), "wb").write(console)
                images = [f for f in os.listdir(cwd) if f.startswith("IDP") and f.endswith("2A01.BIN")]
                check(code == 0 and len(images) == 1, "%s %s: one image file of the inventory device" % (operation, fmt))
                if images:
                    check(open(os.path.join(cwd, images[0]), "rb").read() == theirs,
                          "%s %s: %s equals ipmitool fru read 0xf0" % (operation, fmt, images[0]))
                check(b"\n" + level1 in console, "%s %s: the level 1 table follows an empty line" % (operation, fmt))
                check((level0 in console) == (operation == "IDP2"),
                      "%s %s: every field only with IDP2" % (operation, fmt))


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    if SCENARIO == "p15":
        scenario_platform(0x14, 1091, "0b", "p15", True)
    elif SCENARIO == "p0":
        scenario_platform(0x05, 0x0351, "0b", "p0", False)
    elif SCENARIO == "failures":
        scenario_failures()
    elif SCENARIO == "blade":
        scenario_blade()
    elif SCENARIO == "idp":
        scenario_idp()
    else:
        print("unknown scenario " + SCENARIO)
        return 2
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
