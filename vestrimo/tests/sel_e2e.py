#!/usr/bin/env python3
"""SEL, CLEARSEL, CHANNELINFO and USERINFO reports, user access and configuration, and LAN
parameters against the test BMC, compared with ipmitool and FreeIPMI.

    sel_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO SEL_PROBE [RUNNER...]

VESTRIMO is run through RUNNER when given (qemu-i386 for the i386 build).

An entry of the operating system maker (a stop error) is added through the simulator's
console, so the shared contents stay as they are.
"""
import os
import re
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, VESTRIMO, PROBE = (os.path.abspath(a) for a in sys.argv[1:5])
RUNNER = sys.argv[5:]
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc  # noqa: E402

FAILURES = []

# What the generic severity offsets of the log mean, in FreeIPMI's words.
SEVERITY = {"WorseningToCritical": "transition to Critical from less severe"}
# ipmitool's names of the channel codes.
MEDIUM = {"IPMB (I2C)": "IPMB_I2C", "802.3 LAN": "802.3_LAN", "Serial/Modem": "Serial_RS232"}
ACCESS_MODE = {"disabled": "Disabled", "pre-boot only": "Pre-boot", "always available": "Always",
               "shared": "Shared"}
PRIVILEGE = {"USER": 2, "OPERATOR": 3, "ADMINISTRATOR": 4}


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        FAILURES.append(text)


def hexs(data):
    return " ".join("0x%02x" % x for x in data)


def squash(text):
    return re.sub(r"[^a-z0-9]", "", text.lower())


def vestrimo(bmc, *args, cwd=STATE):
    r = subprocess.run(RUNNER + [VESTRIMO, "-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password] + list(args),
                       capture_output=True, timeout=120, cwd=cwd)
    return r.returncode, r.stdout.decode("latin1")


def probe(bmc, *args, cwd=STATE):
    r = subprocess.run([PROBE, bmc.addr, bmc.user, bmc.password] + [str(a) for a in args], capture_output=True,
                       timeout=120, cwd=cwd)
    return r.stdout.decode("latin1").splitlines()


def freeipmi_sel(bmc, *args):
    cache = os.path.join(STATE, "sdr-cache")
    os.makedirs(cache, mode=0o700, exist_ok=True)
    r = subprocess.run(["ipmi-sel", "-h", bmc.addr, "-u", bmc.user, "-p", bmc.password, "--driver-type=LAN",
                        "--auth-type=MD5", "--sdr-cache-directory=" + cache, "--quiet-cache"] + list(args),
                       capture_output=True, text=True, timeout=60)
    return r.stdout


def freeipmi_entries(bmc):
    """Raw bytes of every entry, from ipmi-sel's hex dump, and its decoded columns."""
    raw = []
    for line in freeipmi_sel(bmc, "--hex-dump").splitlines():
        raw.append(bytes(int(x, 16) for x in re.findall(r"\[([0-9A-F]{2})\]", line)))
    decoded = []
    for line in freeipmi_sel(bmc, "-v").splitlines()[1:]:
        decoded.append([c.strip() for c in line.split("|")])
    return raw, decoded


def ipmitool_sel_list(bmc):
    return [[c.strip() for c in line.split("|")] for line in bmc.ipmitool("sel", "list").stdout.splitlines()]


def sel_entries(bmc):
    info = bmc.ipmitool("sel", "info").stdout
    return int(re.search(r"Entries\s*:\s*(\d+)", info).group(1))


def add_os_entry(bmc):
    # A stop error 7Bh of the operating system maker (enterprise number 000137h).
    bmc.console("sel_add 0x20 0xde " + hexs([0, 0, 0, 0, 0x37, 0x01, 0x00, 0x01, 0x7B, 0, 0, 0, 0x00]))


# On the maker's platforms every line carries the OEM error-code and severity columns
# between the sensor columns and the description; records the OEM personality has a long
# text for end with it instead of the tool's description (the OEM SEL test checks those).
OEM_COLUMNS = re.compile(r"( [0-9A-F]{8}| {9})( (INFO    |MINOR   |MAJOR   |CRITICAL|        ) (CSS|   )| {13})$")


def long_text_records():
    with open(os.path.join(TESTBMC_DIR, "oem.data")) as f:
        return {int(m.group(1), 0) for m in re.finditer(r"^seltext (\S+) .* long=", f.read(), re.M)}


def parse_sel_report(out):
    lines = out.splitlines()
    decoded = [l for l in lines if re.match(r"\d{3} ", l) and not re.match(r"\d{3} [0-9A-F]{4} - ", l)]
    hexed = [l for l in lines if re.match(r"\d{3} [0-9A-F]{4} - ", l)]
    return decoded, hexed


def check_sel(bmc):
    add_os_entry(bmc)
    status, out = vestrimo(bmc, "-SEL")
    check(status == 0 and out.rstrip().endswith("Ret = 0 = 0x00"), "SEL exits with 0")
    decoded, hexed = parse_sel_report(out)
    count = sel_entries(bmc)
    check(len(decoded) == count and len(hexed) == count,
          "SEL lists %d decoded and %d hex lines, ipmitool sel info has %d entries" % (len(decoded), len(hexed), count))
    m = re.search(r"NumberOfEntries:\s+(\d+) = 0x", out)
    check(m and int(m.group(1)) == count, "SEL_INFO shows the number of entries")

    raw, free = freeipmi_entries(bmc)
    tool = ipmitool_sel_list(bmc)
    check(len(raw) == count and len(free) == count and len(tool) == count, "ipmitool and FreeIPMI see %d entries" % count)
    for i in range(min(count, len(raw), len(free), len(tool), len(decoded))):
        entry = raw[i]
        words = hexed[i].split()
        ours = bytes(int(x, 16) for x in words[3:])
        check(words[0] == "%03u" % (i + 1) and int(words[1], 16) == entry[0] | entry[1] << 8 and ours == entry[2:],
              "entry %d: record ID and bytes equal FreeIPMI's hex dump" % (i + 1))
        line = decoded[i]
        check(line.startswith("%03u" % (i + 1)), "entry %d: decoded line numbered %03u" % (i + 1, i + 1))
        rtype = entry[2]
        time = int.from_bytes(entry[3:7], "little")
        if rtype == 0x02 or 0xC0 <= rtype <= 0xDF:
            # ipmitool shows a time before the clock was set as decimal seconds
            shown = int(tool[i][2]) if tool[i][1] == "Pre-Init" else None
            text = "%6uh %02um %02us" % (time // 3600, time // 60 % 60, time % 60)
            check(shown == time and line[3:].startswith("     " + text),
                  "entry %d: time %s, ipmitool %s s" % (i + 1, text.strip(), shown))
        else:
            check(line[3:].startswith("      NonTimestamped"), "entry %d: not time-stamped" % (i + 1))
        rest = line[3 + 20:]
        columns = rest[31:53]
        check(OEM_COLUMNS.match(columns) is not None, "entry %d: OEM columns %r" % (i + 1, columns))
        rest = rest[:31] + rest[53:]
        if (entry[0] | entry[1] << 8) in long_text_records():
            continue
        if rtype != 0x02:
            check(rest.startswith(" " * 31), "entry %d: OEM entry has no sensor columns" % (i + 1))
            if rtype == 0xC0 and entry[7:10] == bytes([0x80, 0x28, 0x00]):
                check(rest[31:].startswith(" CorrectableMemoryError Module-MEM"),
                      "entry %d: the maker's corrected memory error" % (i + 1))
            elif entry[7:10] == bytes([0x37, 0x01, 0x00]):
                check(rest[31:] == " BugCheck 1 - 0x0000007B", "entry %d: stop error decoded: %r" % (i + 1, rest[31:]))
            else:
                check(rest[31:] == "".join(" %02X" % b for b in entry), "entry %d: OEM bytes in hex" % (i + 1))
            continue
        if entry[10] >= 0xC0:
            continue  # the maker's sensor types: the OEM SEL test checks their texts
        m = re.match(r" ([0-9A-F]{10})-([0-9A-F]{2}) (.{16}) (\S+)-(Asserted|Deasserted)$", rest)
        check(m is not None, "entry %d: system event line %r" % (i + 1, rest))
        if not m:
            continue
        code, number, name, meaning, direction = m.groups()
        check(code == "%02X%02X%02X%02X%02X" % (entry[12], entry[10], entry[13], entry[14], entry[15]) and
              int(number, 16) == entry[11],
              "entry %d: event code %s-%s carries type, sensor and event data %02X %02X %02X" %
              (i + 1, code, number, entry[13], entry[14], entry[15]))
        # FreeIPMI names the sensor from the SDR; without a record it shows the number, we the type.
        free_name, free_type, free_dir, free_event = free[i][3], free[i][4], free[i][5], free[i][6]
        expected = squash(free_type) if free_name.startswith("Sensor #") else squash(free_name)
        check(squash(name) == expected, "entry %d: sensor name %r, FreeIPMI %r (%s)" % (i + 1, name.strip(),
                                                                                     free_name, free_type))
        check(direction[:-3] == tool[i][-1][:-3] and free_dir.startswith(direction[:-5]),
              "entry %d: %s, ipmitool %s, FreeIPMI %s" % (i + 1, direction, tool[i][-1], free_dir))
        theirs = free_event.split(";")[0].strip()
        base = meaning.split("-")[0]
        agree = squash(base.replace("Threshold", "")) == squash(theirs) or SEVERITY.get(base) == theirs
        check(agree, "entry %d: meaning %s, FreeIPMI %r, ipmitool %r" % (i + 1, meaning, theirs, tool[i][4]))
        if entry[12] & 0x7F == 0x01:
            check("-Trigger=0x%02X-Threshold=0x%02X" % (entry[14], entry[15]) in meaning,
                  "entry %d: trigger reading and threshold from the event data" % (i + 1))
    return decoded


def check_sel_log(bmc, decoded):
    work = os.path.join(STATE, "sellog")
    os.makedirs(work, exist_ok=True)
    lines = probe(bmc, "savesel", "SEL.LOG", cwd=work)
    check(lines and lines[0].startswith("SAVESEL 0000"), "SEL.LOG written: %s" % lines)
    with open(os.path.join(work, "SEL.LOG"), encoding="latin1") as f:
        saved = f.read().splitlines()
    check(saved == list(reversed(decoded)) and len(saved) == len(decoded),
          "SEL.LOG holds the %d report lines, newest entry first" % len(decoded))


def check_traces(bmc):
    status, out = vestrimo(bmc, "-SEL", "-debug")
    for text in ("GetSELInfo()\nS: N=28 C=40", "GetSELAllocationInfo()\nS: N=28 C=41", "ReserveSEL()\nS: N=28 C=42",
                 "GetSELEntry(RecordID=0x0000, Offset=0)\nS: N=28 C=43", "GetSELTime()\nS: N=28 C=48"):
        check(text in out, "SEL traces %r before its request" % text.split("\n")[0])
    status, out = vestrimo(bmc, "-CHANNELINFO", "-debug")
    check("GetChannelInfo(ChannelNumber=7)\nS: N=18 C=42 D=07" in out, "CHANNELINFO traces each channel asked")


def check_clearsel(bmc):
    before = sel_entries(bmc)
    status, out = vestrimo(bmc, "-CLEARSEL", "-debug")
    check("ReserveSEL()\nS: N=28 C=42" in out and "ClearSEL()\nS: N=28 C=47 D=" in out, "CLEARSEL traces its requests")
    status, out = vestrimo(bmc, "-CLEARSEL")
    check(status == 0 and "Clearing SEL ...\n\nRet = 0 = 0x00" in out, "CLEARSEL announces and exits with 0")
    after = sel_entries(bmc)
    check(before > 0 and after == 0, "CLEARSEL empties the log (%d entries before, %d after)" % (before, after))
    status, out = vestrimo(bmc, "-SEL")
    decoded, hexed = parse_sel_report(out)
    check(status == 0 and not decoded and not hexed and "NumberOfEntries:                0 = 0x0000" in out,
          "SEL of the empty log lists no entry")


def ipmitool_channel(bmc, number):
    r = bmc.ipmitool("channel", "info", str(number), check=False)
    if r.returncode != 0 or "Channel 0x%x info" % number not in r.stdout:
        return None
    fields = {}
    for line in r.stdout.splitlines():
        m = re.match(r"\s*(.+?)\s*:\s*(.*)$", line)
        if m and m.group(1) not in fields:
            fields[m.group(1)] = m.group(2).strip()
    return fields


def check_channels(bmc):
    status, out = vestrimo(bmc, "-CHANNELINFO")
    check(status == 0 and out.rstrip().endswith("Ret = 0 = 0x00"), "CHANNELINFO exits with 0")
    rows = {}
    for line in out.splitlines():
        m = re.match(r"   ([0-9A-F])    ([0-9A-F]{2}) (.{12}) ([0-9A-F]{2}) (.{12}) (.{14}) +(\d+)     ([0-9A-F]{6})   "
                     r"([0-9A-F]{2}-[0-9A-F]{2}) (.{8}) (.*)$", line)
        if m:
            rows[int(m.group(1), 16)] = [g.strip() if isinstance(g, str) else g for g in m.groups()]
    present = [n for n in range(8) if ipmitool_channel(bmc, n) is not None]
    check(sorted(rows) == present, "channels listed %s, ipmitool answers for %s" % (sorted(rows), present))
    for n in present:
        theirs = ipmitool_channel(bmc, n)
        ours = rows.get(n)
        if not ours:
            continue
        check(MEDIUM.get(theirs["Channel Medium Type"]) == ours[2], "channel %d: medium %s, ipmitool %s" %
              (n, ours[2], theirs["Channel Medium Type"]))
        check(theirs["Channel Protocol Type"] == ours[4], "channel %d: protocol %s" % (n, ours[4]))
        check(theirs["Session Support"] == ours[5], "channel %d: session support %s" % (n, ours[5]))
        check(int(theirs["Protocol Vendor ID"]) == int(ours[7], 16), "channel %d: vendor %s = %s" %
              (n, ours[7], theirs["Protocol Vendor ID"]))
        check(theirs["Active Session Count"] == ours[6], "channel %d: %s active session(s)" % (n, ours[6]))
        if "Access Mode" in theirs:
            check(ACCESS_MODE.get(theirs["Access Mode"]) == ours[9], "channel %d: access %s, ipmitool %s" %
                  (n, ours[9], theirs["Access Mode"]))
        raw = bmc.ipmitool("raw", "6", "0x41", str(n), "0x80").stdout.split()
        names = {0: "RESERVED", 1: "CALLBACK", 2: "USER", 3: "OPERATOR", 4: "ADMIN", 5: "OEM"}
        check(names.get(int(raw[1], 16) & 0x0F, "?") == ours[10], "channel %d: privilege limit %s" % (n, ours[10]))


def ipmitool_users(bmc):
    users = {}
    for line in bmc.ipmitool("user", "list", "1").stdout.splitlines()[1:]:
        m = re.match(r"(\d+)\s{1,3}(.{16})\s*(true|false)\s+(true|false)\s+(true|false)\s+(.*)$", line)
        if m:
            users[int(m.group(1))] = m.groups()
    return users


def check_users(bmc):
    status, out = vestrimo(bmc, "-USERINFO")
    check(status == 0 and out.rstrip().endswith("Ret = 0 = 0x00"), "USERINFO exits with 0")
    ours = {}
    for line in out.splitlines():
        m = re.match(r"  ([ \d]\d)   (.{16})$", line)
        if m:
            ours[int(m.group(1))] = m.group(2)
    theirs = ipmitool_users(bmc)
    check(sorted(ours) == sorted(theirs) and len(ours) == 63, "USERINFO lists user IDs 1 to %d like ipmitool" %
          len(ours))
    differ = [(uid, ours.get(uid), theirs[uid][1].strip()) for uid in sorted(theirs)
              if ours.get(uid, "").strip() != theirs[uid][1].strip()]
    named = ", ".join("%d %s" % (uid, ours[uid].strip()) for uid in sorted(ours) if ours[uid].strip())
    check(not differ and named == "2 admin, 3 operator", "user names agree with ipmitool (%s): %s" % (named, differ))

    lines = probe(bmc, "access", 1, 1, 2, 3, 4)
    for line in lines:
        w = line.split()
        uid, ret, priv, callback, link, messaging = int(w[1]), int(w[2], 16), int(w[3]), int(w[4]), int(w[5]), int(w[6])
        text = bmc.ipmitool("channel", "getaccess", "1", str(uid)).stdout
        fields = dict(re.findall(r"^(.+?)\s*:\s*(.*)$", text, re.M))
        want_priv = PRIVILEGE.get(fields.get("Privilege Level"), 0)
        check(ret == 0 and priv == want_priv and
              messaging == (fields.get("IPMI Messaging") == "enabled") and
              link == (fields.get("Link Authentication") == "enabled") and
              callback == (fields.get("Access Available") == "callback only"),
              "user %d on channel 1: privilege %d, callback only %d, link %d, messaging %d; ipmitool %s/%s/%s/%s" %
              (uid, priv, callback, link, messaging, fields.get("Privilege Level"), fields.get("Access Available"),
               fields.get("Link Authentication"), fields.get("IPMI Messaging")))


def check_user_configuration(bmc):
    # Two new operators: a 16-character and a 20-character password; both may log in with
    # IPMI messaging (IPMI 1.5 sessions use the first 16 characters).
    for uid, name, password in ((5, "tester16", "p" * 15 + "6"), (6, "tester20", "abcdefghijklmnopqrst")):
        lines = probe(bmc, "setuser", uid, name, password, 3)
        check(lines == ["SETUSER 0000", "SETACCESS 0000"], "user %d set up: %s" % (uid, lines))
        users = ipmitool_users(bmc)
        row = users.get(uid)
        check(row is not None and row[1].strip() == name and row[2] == "true" and row[4] == "true" and
              row[5].strip() == "OPERATOR",
              "ipmitool lists user %d as %s, call-in, IPMI messaging, OPERATOR: %s" % (uid, name, row))
        r = subprocess.run(["ipmitool", "-I", "lan", "-H", bmc.addr, "-U", name, "-P", password[:16], "-A", "MD5",
                            "-L", "OPERATOR", "-N", "2", "-R", "2", "raw", "6", "1"], capture_output=True, text=True,
                           timeout=30)
        check(r.returncode == 0, "user %s logs in with its password" % name)


def ipmitool_lan(bmc):
    fields = {}
    for line in bmc.ipmitool("lan", "print", "1").stdout.splitlines():
        m = re.match(r"(\S.*?)\s*: (.*)$", line)
        if m:
            fields[m.group(1)] = m.group(2).strip()
    return fields


def check_lan(bmc):
    # Address, mask and gateway written with our setter, then read by both.
    for parm, value in ((3, (10, 1, 2, 3)), (6, (255, 255, 0, 0)), (12, (10, 1, 0, 254))):
        lines = probe(bmc, "setlan", 1, parm, *value)
        check(lines == ["SETLAN 0000"], "LAN parameter %d set to %s: %s" % (parm, value, lines))
    theirs = ipmitool_lan(bmc)
    check((theirs.get("IP Address"), theirs.get("Subnet Mask"), theirs.get("Default Gateway IP")) ==
          ("10.1.2.3", "255.255.0.0", "10.1.0.254"), "ipmitool reads back what was set")
    got = {}
    for line in probe(bmc, "lan", 1, 1, 3, 5, 6, 12, 16):
        w = line.split()
        got[int(w[1])] = (int(w[2], 16), bytes(int(x, 16) for x in w[3:]))
    auth = {0: "NONE", 1: "MD2", 2: "MD5", 4: "PASSWORD", 5: "OEM"}
    ret, data = got.get(1, (1, b""))
    names = " ".join(n for bit, n in sorted(auth.items()) if data and data[0] & (1 << bit))
    check(ret == 0 and names == theirs.get("Auth Type Support"), "LAN parameter 1: %s, ipmitool %s" %
          (names, theirs.get("Auth Type Support")))
    for parm, title in ((3, "IP Address"), (6, "Subnet Mask"), (12, "Default Gateway IP")):
        ret, data = got.get(parm, (1, b""))
        text = ".".join(str(b) for b in data)
        check(ret == 0 and len(data) == 4 and text == theirs.get(title), "LAN parameter %d: %s, ipmitool %s" %
              (parm, text, theirs.get(title)))
    ret, data = got.get(5, (1, b""))
    text = ":".join("%02x" % b for b in data)
    check(ret == 0 and len(data) == 6 and text == theirs.get("MAC Address"), "LAN parameter 5: %s" % text)
    ret, data = got.get(16, (1, b""))
    text = data.rstrip(b"\0").decode("latin1")
    check(ret == 0 and len(data) == 18 and text == theirs.get("SNMP Community String"),
          "LAN parameter 16: %r, ipmitool %r" % (text, theirs.get("SNMP Community String")))


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    with TestBmc(os.path.join(STATE, "bmc")) as bmc:
        decoded = check_sel(bmc)
        check_sel_log(bmc, decoded)
        check_channels(bmc)
        check_users(bmc)
        check_user_configuration(bmc)
        check_lan(bmc)
        check_traces(bmc)
        check_clearsel(bmc)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
