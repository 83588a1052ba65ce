#!/usr/bin/env python3
"""The INI run's SEL, FRU, LAN, user, boot, LED and BMC settings steps against the test BMC;
every change is read back through ipmitool or the plugin log.

    ini_settings_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO [RUNNER]

RUNNER (e.g. qemu-i386) runs an i386 build.
"""
import calendar
import os
import re
import shutil
import subprocess
import sys
import time

STATE, TESTBMC_DIR, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:4])
RUNNER = sys.argv[4:5]
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402

check = Checks()
WORK = os.path.join(STATE, "work")


def run(bmc, *lines):
    """One run over a control file of these lines: (exit status, the run's lines)."""
    with open(os.path.join(WORK, "t.ini"), "w") as f:
        f.write("[Run]\n" + "\n".join(lines) + "\n")
    r = subprocess.run(RUNNER + [VESTRIMO, "-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password,
                                 "-INI=t.ini", "-INISECTION=Run"], capture_output=True, timeout=120, cwd=WORK)
    out = r.stdout.decode("latin1").splitlines()
    return r.returncode, [l for l in out if l.startswith(("OK:", "ERROR:"))][2:]


def last(lines):
    return lines[-1] if lines else ""


def raw(bmc, *data, check_rc=True):
    r = bmc.ipmitool("raw", *["0x%02x" % x if isinstance(x, int) else x for x in data], check=check_rc)
    return [int(x, 16) for x in r.stdout.split()]


def sel_count(bmc):
    m = re.search(r"Entries\s*:\s*(\d+)", bmc.ipmitool("sel", "info").stdout)
    return int(m.group(1)) if m else -1


def sel_records(bmc):
    """The raw 16-byte entries in SEL order."""
    records, rid = [], 0
    while rid != 0xFFFF:
        b = raw(bmc, 0x0A, 0x43, 0, 0, rid & 0xFF, rid >> 8, 0, 0xFF)
        rid = b[0] | b[1] << 8
        records.append(b[2:18])
    return records


def local_seconds():
    return calendar.timegm(time.localtime())


def sel_seconds(bmc):
    b = raw(bmc, 0x0A, 0x48)
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24


def set_sel_seconds(bmc, seconds):
    raw(bmc, 0x0A, 0x49, *[(seconds >> (8 * i)) & 0xFF for i in range(4)])


def plugin_since(bmc, mark):
    return bmc.plugin_log()[mark:]


def config_writes(lines):
    """(value ID, object, data bytes) of the configuration space writes in plugin log lines."""
    out = []
    for line in lines:
        m = re.search(r"C=E0 D=80 28 00 02 ([0-9A-F ]+) P=00", line)
        if m:
            b = [int(x, 16) for x in m.group(1).split()]
            out.append((b[1] | b[2] << 8, b[0], b[4:4 + b[3]]))
    return out


def check_sel(bmc):
    records = sel_records(bmc)
    kinds = {r[2] for r in records}
    check({0x02, 0xC0, 0xE0} <= kinds, "the SEL holds system, OEM C0h and OEM E0h entries")
    rc, lines = run(bmc, "SELTest=1")
    with open(os.path.join(WORK, "SEL.LOG"), encoding="latin1") as f:
        log = f.read().splitlines()
    check(rc == 0 and len(log) == len(records), "SEL.LOG: one line per entry (%d, %d)" % (len(log), len(records)))
    check(log and log[0].startswith("%03d" % len(records)) and log[-1].startswith("001"), "SEL.LOG newest first")
    line_of = {i: log[len(records) - 1 - i] for i in range(len(records))}

    # patterns for all entries but one: system events by 10 digits, the others by 28 with a mask
    def pattern(r):
        if r[2] == 0x02:
            return "%02X%02X%02X%02X%02X" % (r[12], r[10], r[13], r[14], r[15]), "FFFFFFFFFF"
        return "".join("%02X" % x for x in r[2:16]), "FF" + "00" * 4 + "FF" * 9
    allp = [pattern(r) for r in records]
    left_out = next(i for i, r in enumerate(records) if r[2] == 0x02 and allp.count(allp[i]) == 1 and
                    " INFO " not in line_of[i])
    others = [pattern(r) for i, r in enumerate(records) if i != left_out]
    pats = ",".join(p for p, _ in others)
    masks = ",".join(m for _, m in others)
    rc, lines = run(bmc, "SELTest=2", "SELInsignificant=" + pats, "SELInsignifiMask=" + masks)
    want = "ERROR: SELTest: Check: " + line_of[left_out][:84]
    check(rc == 31 and last(lines) == want, "mode 2 fails with the entry left out: %d %r" % (rc, last(lines)))
    rc, lines = run(bmc, "SELTest=2", "SELInsignificant=" + ",".join(p for p, _ in allp),
                    "SELInsignifiMask=" + ",".join(m for _, m in allp))
    check(rc == 0 and last(lines) == "OK:    SELTest: Check", "mode 2 passes when every entry is listed")
    # inverted: the one listed entry fails, nothing listed passes
    p, m = pattern(records[left_out])
    rc, lines = run(bmc, "SELTest=6", "SELInsignificant=" + p, "SELInsignifiMask=" + m)
    check(rc == 31 and last(lines) == want, "mode 6 fails with the listed entry: %r" % last(lines))
    rc, lines = run(bmc, "SELTest=6")
    check(rc == 0, "mode 6 without patterns passes")
    # mode 5: the maker's INFO entries pass without a pattern; listing all others passes
    info = [i for i in range(len(records)) if " INFO " in line_of[i]]
    check(len(info) >= 1, "the SEL holds an INFO entry of the maker")
    rest = [pattern(r) for i, r in enumerate(records) if i not in info]
    rc, lines = run(bmc, "SELTest=5", "SELInsignificant=" + ",".join(p for p, _ in rest),
                    "SELInsignifiMask=" + ",".join(m for _, m in rest))
    check(rc == 0, "mode 5 passes the INFO entries: %r" % last(lines))
    rc, lines = run(bmc, "SELTest=2", "SELInsignificant=" + ",".join(p for p, _ in rest),
                    "SELInsignifiMask=" + ",".join(m for _, m in rest))
    check(rc == 31 and " INFO " in last(lines), "mode 2 fails on the INFO entry: %r" % last(lines))

    # a SEL.LOG that cannot be written: 30, and mode 4 clears nothing
    os.unlink(os.path.join(WORK, "SEL.LOG"))
    os.makedirs(os.path.join(WORK, "SEL.LOG"))
    rc, lines = run(bmc, "SELTest=4")
    check(rc == 30 and last(lines) == "ERROR: SELTest: Read&Save" and sel_count(bmc) == len(records),
          "a failed save gives 30 and the SEL stays (%d entries)" % sel_count(bmc))
    os.rmdir(os.path.join(WORK, "SEL.LOG"))
    rc, lines = run(bmc, "SELTest=4")
    check(rc == 0 and sel_count(bmc) == 0 and os.path.getsize(os.path.join(WORK, "SEL.LOG")) > 0,
          "mode 4 saves, then clears")
    bmc.ipmitool("sel", "clear")  # ipmitool adds a clear entry on some BMCs
    raw(bmc, 0x0A, 0x44, 0, 0, 0x02, 0, 0, 0, 0, 0x20, 0, 0x04, 0x01, 0x01, 0x01, 0x59, 0x60, 0x5F)
    check(sel_count(bmc) >= 1, "an entry added again")
    rc, lines = run(bmc, "SELTest=3")
    check(rc == 0 and lines == ["OK:    SELTest: Clear"] and sel_count(bmc) == 0, "mode 3 clears only")


def check_sel_time(bmc):
    # set while the tool ran; the SEL clock runs on until it is read back
    before = local_seconds()
    rc, lines = run(bmc, "SELTime=2")
    got = sel_seconds(bmc)
    after = local_seconds()
    check(rc == 0 and before - 1 <= got <= after + 1, "SELTime=2 sets the local wall-clock time: %d in %d..%d"
          % (got, before, after))
    for offset, want in ((10, 0), (-10, 0), (60, 36), (-60, 36)):
        set_sel_seconds(bmc, local_seconds() + offset)
        rc, lines = run(bmc, "SELTime=1")
        check(rc == want and last(lines).startswith(("OK:    " if want == 0 else "ERROR: ") + "SELTime Check: SEL "),
              "SEL clock %+d s: %d %r" % (offset, rc, last(lines)))


def check_fru(bmc):
    ref = os.path.join(WORK, "ref.bin")
    bmc.ipmitool("fru", "read", "0", ref)
    with open(ref, "rb") as f:
        image = f.read()
    # Mainboard: FRU locator 800020h, entity 7.1; the BMC's controller record 06h.01h.
    rc, lines = run(bmc, "IdpCheck=0x800020", "IdpCheckEntity=0x70001,0x60001,0x70100")
    check(rc == 0 and lines == ["OK:    IdpCheckEntity=0x070001 (Mainboard)", "OK:    IdpCheckEntity=0x060001 (BMC)",
                                "OK:    IdpCheckEntity=0x070100 (Mainboard)"], "FRU checks by entity: %r" % lines)
    rc, lines = run(bmc, "IdpCheck=0x800020")
    check(rc == 0 and lines == ["OK:    IdpCheck=0x800020 (Mainboard)"], "FRU check by key: %r" % lines)
    rc, lines = run(bmc, "IdpCheck=0x123456")
    check(rc == 45 and last(lines) == "ERROR: IdpCheck=0x123456", "unknown key: 45")

    rc, lines = run(bmc, "IdpSaveToFile=0x800020")
    with open(os.path.join(WORK, "idp.bin"), "rb") as f:
        saved = f.read()
    check(rc == 0 and saved == image, "idp.bin equals ipmitool fru read (%d bytes)" % len(saved))
    # a save that cannot be finished keeps the old file
    os.symlink("/dev/full", os.path.join(WORK, "idp.bin.tmp"))
    rc, lines = run(bmc, "IdpReadEntity=7,1")
    with open(os.path.join(WORK, "idp.bin"), "rb") as f:
        check(rc == 42 and f.read() == saved and not os.path.lexists(os.path.join(WORK, "idp.bin.tmp")),
              "a full disk gives 42 and idp.bin stays whole: %d %r" % (rc, last(lines)))

    # a changed image written back reads equal through ipmitool
    changed = bytearray(saved)
    at = changed.find(b"SN-MB12345")
    changed[at:at + 10] = b"SN-MB99999"
    board = changed[3] * 8
    changed[board + changed[board + 1] * 8 - 1] = 0
    changed[board + changed[board + 1] * 8 - 1] = (-sum(changed[board:board + changed[board + 1] * 8])) & 0xFF
    with open(os.path.join(WORK, "idp.bin"), "wb") as f:
        f.write(changed)
    rc, lines = run(bmc, "IdpWriteFromFile=0x800020")
    bmc.ipmitool("fru", "read", "0", ref)
    with open(ref, "rb") as f:
        check(rc == 0 and f.read() == bytes(changed), "a changed idp.bin reads back equal through ipmitool: %r" % lines)
    check("SN-MB99999" in bmc.ipmitool("fru", "print", "0").stdout, "ipmitool shows the new serial number")

    # files that must not reach the device
    mark = len(bmc.plugin_log())
    before = raw(bmc, 0x0A, 0x11, 0, 0, 0, 16)
    for name, data, why in (("empty", b"", "is empty"), ("foreign", b"\x7fELF" + bytes(60), "is no FRU image"),
                            ("oversized", bytes(changed) + bytes(200), "has %d bytes, the FRU area %d" %
                             (len(changed) + 200, len(changed))),
                            ("too large", bytes(changed) + bytes(12288), "is larger than 12288 bytes")):
        with open(os.path.join(WORK, "idp.bin"), "wb") as f:
            f.write(data)
        rc, lines = run(bmc, "IdpWriteEntity=7,1")
        check(rc == 44 and last(lines) == "ERROR: IdpWriteEntity=7,1 (Mainboard): idp.bin " + why,
              "%s idp.bin: 44, %r" % (name, last(lines)))
    check(raw(bmc, 0x0A, 0x11, 0, 0, 0, 16) == before, "nothing was written to the FRU device")
    # 200 bytes: a whole image of the first 200 bytes is written and compared
    short = bytes(changed[:184])
    with open(os.path.join(WORK, "idp.bin"), "wb") as f:
        f.write(short)
    rc, lines = run(bmc, "IdpWriteFromFile=0x800020")
    check(rc == 0, "an image shorter than the area is written: %r" % lines)

    # a damaged image on the device fails the check with 47
    damaged = bytearray(changed)
    damaged[board + 5] ^= 0xFF
    with open(os.path.join(WORK, "bad.bin"), "wb") as f:
        f.write(damaged)
    bmc.ipmitool("fru", "write", "0", os.path.join(WORK, "bad.bin"), check=False)
    rc, lines = run(bmc, "IdpCheck=0x800020")
    check(rc == 47 and last(lines) == "ERROR: IdpCheck=0x800020 (Mainboard)", "a damaged image fails with 47")


def check_fru_second_controller(bmc):
    """The fan controller at 40h (entity 1Eh.01h) has its FRU behind the BMC's bridge."""
    ref = os.path.join(WORK, "ref40.bin")
    bmc.ipmitool("-t", "0x40", "fru", "read", "0", ref)
    with open(ref, "rb") as f:
        image = f.read()
    rc, lines = run(bmc, "IdpCheckEntity=0x1E0001")
    check(rc == 0 and lines == ["OK:    IdpCheckEntity=0x1E0001 (Fan Controller)"],
          "second controller: FRU check by entity: %r" % lines)
    rc, lines = run(bmc, "IdpReadEntity=0x1E,1")
    with open(os.path.join(WORK, "idp.bin"), "rb") as f:
        saved = f.read()
    check(rc == 0 and saved == image, "second controller: idp.bin equals ipmitool -t 0x40 fru read (%d bytes)" % len(saved))
    # the serial number changed, the checksum of the area holding it made good again
    changed = bytearray(saved)
    at = changed.find(b"SN-FC001")
    changed[at:at + 8] = b"SN-FC999"
    area = max(changed[i] * 8 for i in range(1, 5) if 0 < changed[i] * 8 <= at)
    end = area + changed[area + 1] * 8 - 1
    changed[end] = 0
    changed[end] = (-sum(changed[area:end + 1])) & 0xFF
    with open(os.path.join(WORK, "idp.bin"), "wb") as f:
        f.write(changed)
    rc, lines = run(bmc, "IdpWriteEntity=0x1E,1")
    bmc.ipmitool("-t", "0x40", "fru", "read", "0", ref)
    with open(ref, "rb") as f:
        check(rc == 0 and f.read() == bytes(changed),
              "second controller: a changed idp.bin reads back equal through ipmitool -t 0x40: %r" % lines)
    # a damaged image there fails the check with 47
    damaged = bytearray(changed)
    damaged[area + 5] ^= 0xFF
    with open(os.path.join(WORK, "bad40.bin"), "wb") as f:
        f.write(damaged)
    bmc.ipmitool("-t", "0x40", "fru", "write", "0", os.path.join(WORK, "bad40.bin"), check=False)
    rc, lines = run(bmc, "IdpCheckEntity=0x1E0001")
    check(rc == 47 and last(lines) == "ERROR: IdpCheckEntity=0x1E0001 (Fan Controller)",
          "second controller: a damaged image fails with 47: %d %r" % (rc, last(lines)))


def lan(bmc):
    out = bmc.ipmitool("lan", "print", "1").stdout
    return {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in out.splitlines()) if k.strip()}


def check_lan(bmc):
    run(bmc, "IPAddress=10.1.2.3", "SubnetMask=255.255.240.0")
    rc, lines = run(bmc, "SaveLANConfig=0x00000301,0x00000601")
    with open(os.path.join(WORK, "lan_cfg.dat"), "rb") as f:
        saved = f.read()
    want = b"LC00" + bytes([1, 3, 0, 0, 4, 0, 10, 1, 2, 3, 1, 6, 0, 0, 4, 0, 255, 255, 240, 0])
    check(rc == 0 and saved == want, "lan_cfg.dat: %s" % saved.hex(" "))
    rc, lines = run(bmc, "IPAddressSource=Static", "IPAddress=10.9.8.7", "SubnetMask=255.0.0.0",
                    "DefaultGatewayAddress=10.9.0.1", "DefaultGatewayMACAddress=00:11:22:aa:bb:cc",
                    "VLAN=Enable,42,5", 'CommunityString="private"')
    p = lan(bmc)
    check(rc == 0 and p.get("IP Address Source") == "Static Address" and p.get("IP Address") == "10.9.8.7" and
          p.get("Subnet Mask") == "255.0.0.0" and p.get("Default Gateway IP") == "10.9.0.1" and
          p.get("Default Gateway MAC") == "00:11:22:aa:bb:cc" and p.get("802.1q VLAN ID") == "42" and
          p.get("802.1q VLAN Priority") == "5", "ipmitool lan print shows the settings: %d %r" % (rc, p))
    rc, lines = run(bmc, "RestoreLANConfig=1")
    p = lan(bmc)
    check(rc == 0 and lines == ["OK:    RestoreConfig: BBSSPPCC=0x00000301", "OK:    RestoreConfig: BBSSPPCC=0x00000601"]
          and p.get("IP Address") == "10.1.2.3" and p.get("Subnet Mask") == "255.255.240.0",
          "restore brings the saved values back: %r" % lines)
    # a cut file and a foreign file write nothing
    for name, data, code in (("cut", want[:-2], 72), ("foreign", b"XC00" + want[4:], 71),
                             ("long record", b"LC00" + bytes([1, 3, 0, 0, 0x01, 0x40]) + bytes(0x4001), 72)):
        run(bmc, "IPAddress=10.7.7.7")
        with open(os.path.join(WORK, "lan_cfg.dat"), "wb") as f:
            f.write(data)
        rc, lines = run(bmc, "RestoreLANConfig=1")
        check(rc == code and lan(bmc).get("IP Address") == "10.7.7.7", "%s restore file: %d %r" % (name, rc, lines))
    # a save failing half way keeps the last complete file
    with open(os.path.join(WORK, "lan_cfg.dat"), "wb") as f:
        f.write(want)
    rc, lines = run(bmc, "SaveLANConfig=0x00000301,0x000000C1")
    with open(os.path.join(WORK, "lan_cfg.dat"), "rb") as f:
        check(rc == 72 and f.read() == want, "a failing save keeps the old file: %d %r" % (rc, last(lines)))
    # the checks write nothing for their setting
    before = lan(bmc)
    for line, code in (("IPAddress=10.1.2.300", 75), ("DefaultGatewayMACAddress=00:11:22", 78),
                       ("VLAN=Maybe,7,1", 80), ("VLAN=Enable,seven,1", 80)):
        rc, lines = run(bmc, line)
        check(rc == code, "%s: %d" % (line, rc))
    check(lan(bmc) == before, "nothing written by the failing checks")
    rc, lines = run(bmc, "LANChannel=2", "IPAddress=10.1.1.1")
    check(rc == 74, "LANChannel=2 on a one-LAN BMC: 74")


def user_row(bmc, uid):
    for line in bmc.ipmitool("user", "list", "1").stdout.splitlines():
        f = line.split()
        if f and f[0] == str(uid):
            return f
    return []


def check_users(bmc):
    rc, lines = run(bmc, "UserName.5=bob", "UserPassword.5=pw12345")
    check(rc == 0 and user_row(bmc, 5)[1:2] == ["bob"], "user 5 shows as bob: %r" % user_row(bmc, 5))
    r = subprocess.run(["ipmitool", "-I", "lanplus", "-H", bmc.addr, "-p", str(bmc.port), "-U", "bob", "-P", "pw12345",
                        "-L", "USER", "mc", "info"], capture_output=True, timeout=30)
    check(r.returncode == 0, "bob logs in with his password: %s" % r.stderr.decode()[:100])

    def access(uid):
        out = bmc.ipmitool("channel", "getaccess", "1", str(uid)).stdout
        return {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in out.splitlines()) if k.strip()}
    cases = (
        ("Operator,NoIPMIMess", {"Privilege Level": "OPERATOR", "IPMI Messaging": "disabled"}),
        ("User Administrator", {"Privilege Level": "USER", "IPMI Messaging": "disabled"}),
        ("CallBack LinkAuth IPMIMess", {"Access Available": "callback", "Link Authentication": "enabled",
                                        "IPMI Messaging": "enabled"}),
        ("CallIn NoLinkAuth", {"Access Available": "call-in / callback", "Link Authentication": "disabled",
                               "Privilege Level": "USER"}),
    )
    for flags, want in cases:
        rc, lines = run(bmc, 'UserFlags.5="%s"' % flags)
        got = access(5)
        check(rc == 0 and all(got.get(k) == v for k, v in want.items()),
              "flags %r: %d %r" % (flags, rc, {k: got.get(k) for k in want}))
    # no privilege word keeps the limit read
    rc, lines = run(bmc, 'UserFlags.5="NoLinkAuth"')
    check(rc == 0 and access(5).get("Privilege Level") == "USER", "no privilege word keeps the limit")


def check_boot_config_led(bmc):
    mark = len(bmc.plugin_log())
    rc, lines = run(bmc, "SetBootSelector=Hard-drive,NextBootOnly_EFI")
    sent = [l for l in plugin_since(bmc, mark) if " C=08 " in l and "N=00" in l]
    check(rc == 0 and [l.split(" P=")[0] for l in sent] == ["MC=20 N=00 C=08 D=03 08", "MC=20 N=00 C=08 D=05 A0 08 00 00 00"],
          "boot options 3 then 5: %r" % sent)
    check("Boot parameter data: a008000000" in bmc.ipmitool("chassis", "bootparam", "get", "5").stdout,
          "ipmitool reads the boot flags back")
    for line in ("SetBootSelector=Tape,NextBootOnly_EFI", "SetBootSelector=Hard-drive,Sometimes"):
        mark = len(bmc.plugin_log())
        rc, lines = run(bmc, line)
        check(rc == 81 and not [l for l in plugin_since(bmc, mark) if " C=08 " in l], "%s: 81, nothing sent" % line)
    mark = len(bmc.plugin_log())
    rc, lines = run(bmc, 'WriteConfigSpace=0x1430,2,"host-a"')
    check(rc == 0 and config_writes(plugin_since(bmc, mark)) == [(0x1430, 2, list(b"host-a\0"))],
          "configuration text with its zero")
    for line in ('WriteConfigSpace=x,0,"t"', 'WriteConfigSpace=0x1430,y,"t"'):
        mark = len(bmc.plugin_log())
        rc, lines = run(bmc, line)
        check(rc == 78 and not config_writes(plugin_since(bmc, mark)), "%s: 78, nothing written" % line)
    mark = len(bmc.plugin_log())
    rc, lines = run(bmc, "SetServiceLED=1")
    leds = [l.split(" P=")[0] for l in plugin_since(bmc, mark) if " C=F5 " in l]
    check(rc == 0 and leds == ["MC=20 N=B8 C=F5 D=80 28 00 B0 01", "MC=20 N=B8 C=F5 D=80 28 00 B2 01"],
          "both LEDs set: %r" % leds)


# (control line, value ID, object, bytes) in the order the run writes them
SETTINGS = [
    ("VdHTTPPort=8080", 0x1420, 0, [0x90, 0x1F]),
    ("VdSSHPort=0x12345", 0x1423, 0, [0x45, 0x23]),
    ("VdForceHTTPS=yes", 0x1425, 0, [0xFF]),
    ("VdTelnetEnable=Enable", 0x1426, 0, [0x01]),
    ("VdTelnetDropTime=300", 0x1222, 0, [0x2C, 0x01]),
    ("VdAddExtension=Disable", 0x1434, 0, [0x00]),
    ('VdTorqName="bmc-7"', 0x1430, 0, list(b"bmc-7\0")),
    ("VdDNSServer2=10.0.0.53", 0x144F, 1, [10, 0, 0, 53]),
    ("VdUserShell.3=IPMIBasic", 0x1459, 2, [3]),
    ("VdMailFormat.3=Halvex", 0x1288, 2, [2]),
    ('VdUserRights.5="ConfigureUserAccount,RemoteStorageEnabled"', 0x1453, 4, [1]),
    (None, 0x145D, 4, [0]), (None, 0x145E, 4, [0]), (None, 0x145F, 4, [1]),
    ("VdSMTPRetries=0x1FF", 0x128A, 0, [0xFF]),
    ("VdSMTPServer2=mail.example", 0x1282, 1, list(b"mail.example\0")),
    ("VdSMTPPort2=25", 0x1424, 1, [25, 0]),
    ("VdAuthType2=SMTP", 0x1270, 1, [1]),
    ("VdSNMPDestination7=trap.example", 0x1413, 6, list(b"trap.example\0")),
    ("VdLANSpeed=1Gb", 0x1965, 0, [5]),
    ("LDAPEnable=Enable", 0x1971, 0, [1]),
    ("LDAPServer2=ldap2", 0x1976, 1, list(b"ldap2\0")),
    ("LDAPEnhancedUserLogin=Disable", 0x1995, 0, [0]),
]


def check_bmc_settings(bmc):
    lines = [s[0] for s in SETTINGS if s[0]]
    mark = len(bmc.plugin_log())
    rc, out = run(bmc, *reversed(lines))
    got = config_writes(plugin_since(bmc, mark))
    want = [(v, o, b) for _, v, o, b in SETTINGS]
    check(rc == 0 and got == want, "settings in their order with their bytes:\n  %r\n  %r" % (got, out))
    check("OK:    VdTorqName=\"bmc-7\"" in out and "OK:    VdUserRights.5=ConfigureUserAccount,RemoteStorageEnabled" in out
          and "OK:    VdDNSServer2=10.0.0.53" in out and "OK:    VdHTTPPort=8080" in out, "the settings' texts")
    for line, code in (("VdDNSServer1=10.0.0", 75), ("VdHTTPSPort=443", 70), ("VdEmailSubject=hello", 71)):
        bmc.control(oem_refuse_write="0x1421" if code == 70 else "0x1284")
        mark = len(bmc.plugin_log())
        rc, out = run(bmc, line)
        check(rc == code and last(out).startswith("ERROR: " + line.split("=")[0]), "%s: %d %r" % (line, rc, last(out)))
    bmc.control()
    # the service LAN mode needs the maker's LAN parameter 207, which this BMC refuses
    rc, out = run(bmc, "VdServiceLAN=Shared3", "VdHTTPPort=80")
    check(rc == 71 and out == ["ERROR: VdServiceLAN=Shared3"], "parameter 207 refused: 71 before any other row")


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(WORK)
    with TestBmc(os.path.join(STATE, "bmc")) as bmc:
        check_sel(bmc)
        check_sel_time(bmc)
        check_fru(bmc)
        check_fru_second_controller(bmc)
        check_lan(bmc)
        check_users(bmc)
        check_boot_config_led(bmc)
        check_bmc_settings(bmc)
    # platform 17: the LEDs are left alone; a BMC without the configuration space fails the first row
    with TestBmc(os.path.join(STATE, "p17"), device_id=0x20) as bmc:
        mark = len(bmc.plugin_log())
        rc, lines = run(bmc, "SetServiceLED=1")
        check(rc == 0 and lines == ["OK:    SetServiceLED=1"] and not [l for l in plugin_since(bmc, mark) if " C=F5 " in l],
              "platform 17: an OK line and no LED request")
    with TestBmc(os.path.join(STATE, "p0"), device_id=0x05) as bmc:
        rc, lines = run(bmc, "VdTelnetPort=23", "VdEmailAlerting=Enable")
        check(rc == 70 and lines == ["ERROR: VdTelnetPort=23"], "no configuration space: the first row fails: %r" % lines)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
