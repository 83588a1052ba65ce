#!/usr/bin/env python3
"""The Windows build of the IPMI tool under wine64: start-up, the real WMI and IMB paths (no
provider instance, no driver under wine) and LAN runs over Winsock against the test BMC,
compared with ipmitool and with the Linux build's output of the same run.

Usage: vestrimo_wine_e2e.py --winetest SH --prefix DIR --exe VESTRIMO32.exe --linux VESTRIMO64
                            --testbmc DIR --work DIR GROUP
  GROUP  StartUp | RealPaths | LanRuns | IniRun | OemRuns | WmiRuns | ScdRuns"""
import argparse
import os
import re
import shutil
import subprocess
import sys

TITLE_WIN = "IPMI (Intelligent Platform Management) Tool V2.17"
TITLE_LINUX = "IPMI (Intelligent Platform Management) Tool V2.16"
RUN_TIMEOUT = 90
failures = []


def check(name, cond, detail=""):
    print("%s %s" % ("OK  " if cond else "FAIL", name))
    if not cond:
        print("    " + str(detail).replace("\n", "\n    "))
        failures.append(name)


class Program:
    def __init__(self, command, cwd):
        self.command = command
        self.cwd = cwd

    def run(self, *args):
        """(exit status, output lines, raw output bytes)."""
        env = dict(os.environ)
        env.pop("IPMI_PASSWORD", None)
        proc = subprocess.run(self.command + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              cwd=self.cwd, env=env, timeout=RUN_TIMEOUT)
        raw = proc.stdout
        text = raw.decode("latin-1")
        return proc.returncode, text.replace("\r\n", "\n").split("\n")[:-1] if text else [], raw


def last(lines):
    return lines[-1] if lines else ""


def group_startup(win, args):
    status, lines, raw = win.run("-EXEC=0x18,0x01", "-debug")
    check("-debug traces the WMI connection before the title",
          lines[:1] == ["WBEM::WBEM()"] and TITLE_WIN in lines and lines.index(TITLE_WIN) > 0, "\n".join(lines[:12]))
    check("console lines end in CR LF", b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b""), repr(raw[:200]))
    for spelling in ("-DeBuG", "-INI=x-DEBUGy.ini"):
        status, lines, _ = win.run("-EXEC=0x18,0x01", spelling)
        check("%s switches the trace on" % spelling, lines[:1] == ["WBEM::WBEM()"], "\n".join(lines[:5]))
    status, lines, _ = win.run("-EXEC=0x18,0x01", "debug")
    check("debug without '-' does not", lines[:2] == [TITLE_WIN, ""] and "WBEM::WBEM()" not in lines,
          "\n".join(lines[:5]))
    status, lines, _ = win.run("-?")
    check("usage runs without a console", status == 0 and lines[:2] == [TITLE_WIN, ""] and len(lines) > 40,
          "status %d\n%s" % (status, "\n".join(lines[:5])))


def group_real_paths(win, args):
    # WMI: the connection works under wine, the provider's class has no instance.
    status, lines, _ = win.run("-debug", "-EXEC=0x18,0x01")
    steps = ["WBEM::WBEM()", "  CoInitialize()=", "  CoInitializeSecurity()=", "  CoCreateInstance()=",
             "  IWbemLocator::ConnectServer(\\\\.\\root\\wmi)=0x0", "  CoSetProxyBlanket()="]
    at = []
    for step in steps:
        found = [i for i, line in enumerate(lines) if line.startswith(step)]
        at.append(found[0] if found else -1)
    check("WMI connection traces in order", -1 not in at and at == sorted(at), "%s\n%s" % (at, "\n".join(lines[:20])))
    check("WMI request ends with 22h and exit 255",
          "Ret = 0x0022" in lines and status == 255 and "Ret = 255 = 0xFF" in lines,
          "status %d\n%s" % (status, "\n".join(lines[-12:])))
    status, lines, _ = win.run("-EXEC=0x18,0x01")
    # EXEC traces its own exchange; the connection before main stays quiet without -debug.
    check("without -debug the connection is not traced",
          lines[:3] == [TITLE_WIN, "", "S: N=18 C=01 D="] and "WBEM::WBEM()" not in lines and "Ret = 0x0022" in lines
          and last(lines) == "Ret = 255 = 0xFF", "\n".join(lines))
    # The description needs a BMC interface: none here gives 85.
    for spelling in ([], ["-IMB"]):
        status, lines, _ = win.run(*(spelling + ["-SCD"]))
        check("SCD %s without an interface exits 85" % " ".join(spelling or ["(WMI)"]), status == 85,
              "status %d\n%s" % (status, "\n".join(lines)))
    # IMB: no driver under wine.
    for spelling in ("-IMB", "/imb"):
        status, lines, _ = win.run(spelling, "-EXEC=0x18,0x01")
        check("%s: the device is missing" % spelling,
              any(l.startswith("Ret = 0x0040 (LastError = 2 = 0x00000002)") for l in lines) and status == 255,
              "status %d\n%s" % (status, "\n".join(lines)))


def lan(bmc):
    return ["-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password]


def reply_bytes(lines, head):
    replies = [l for l in lines if l.startswith(head)]
    if len(replies) != 1:
        return None
    return [int(x, 16) for x in replies[0][len(head):].split()]


def same_but_title(win_lines, linux_lines):
    """Both outputs, titles and the running SEL clock set aside; for a diff."""
    def keep(line):
        return "SELTime: " if line.startswith("SELTime: ") else line
    w = [keep(l) for l in win_lines if l != TITLE_WIN]
    x = [keep(l) for l in linux_lines if l != TITLE_LINUX]
    return w, x


def group_lan_runs(win, args):
    sys.path.insert(0, args.testbmc)
    from testbmc import TestBmc
    linux = Program([args.linux], args.work)
    with TestBmc(os.path.join(args.work, "bmc")) as bmc:
        expected = [int(x, 16) for x in bmc.ipmitool("raw", "0x06", "0x01").stdout.split()]
        status, lines, _ = win.run(*lan(bmc), "-EXEC=0x18,0x01")
        check("EXEC gives ipmitool's bytes", status == 0 and reply_bytes(lines, "R: N=1C C=01 P=00 D=") == expected,
              "status %d\n%s\nipmitool %s" % (status, "\n".join(lines), expected))
        # IMB together with HOST= uses LAN.
        status, lines, _ = win.run("-IMB", *lan(bmc), "-EXEC=0x18,0x01")
        check("IMB with HOST= uses LAN", status == 0 and reply_bytes(lines, "R: N=1C C=01 P=00 D=") == expected,
              "\n".join(lines))
        # Requests carry 20h as responder and requester address.
        status, lines, _ = win.run(*lan(bmc), "-EXEC=0x18,0x01", "-debug")
        frames = [i for i, l in enumerate(lines) if l.startswith("    RMCP_IPMI_FRAME (")]
        frame = []
        for line in lines[frames[-1] + 2:] if frames else []:
            m = re.match(r"^\s+\d+ [0-9A-F]{5} ((?:[0-9A-F]{2} )+)", line)
            if not m:
                break
            frame += [int(x, 16) for x in m.group(1).split()]
        # MD5 session: the IPMB message begins after 13 header bytes, 16 code bytes and its length.
        check("request header 20h/20h", status == 0 and len(frame) > 33 and frame[30] == 0x20 and frame[33] == 0x20,
              "%s\n%s" % (frame, "\n".join(lines[-30:])))
        # Reports: what the Linux build prints, the title aside.
        for operation in ("-SDRR", "-SEL", "-CHANNELINFO", "-USERINFO"):
            ws, wl, _ = win.run(*lan(bmc), operation)
            ls, ll, _ = linux.run(*lan(bmc), operation)
            w, x = same_but_title(wl, ll)
            diff = [("win: " + a, "lin: " + b) for a, b in zip(w, x) if a != b][:5]
            check("%s equals the Linux build's" % operation, ws == ls and w == x and len(w) > 5,
                  "status %d/%d, %d/%d lines\n%s" % (ws, ls, len(w), len(x), diff))
        # The simulator sends the bridged answer as a datagram of its own: 3 (other command).
        status, lines, _ = win.run(*lan(bmc), "-EXECX=0x40,0x18,0x01")
        check("separate bridged answer gives 3", any(l == "Ret = 0x0003" for l in lines) or status == 255,
              "status %d\n%s" % (status, "\n".join(lines)))
        status, lines, _ = win.run(*lan(bmc), "-EXECX=0x40,0x18,0x01", "-debug")
        check("separate bridged answer traced as 3", "Ret = 0x0003" in lines and status == 255,
              "status %d\n%s" % (status, "\n".join(lines[-25:])))
        # The same bridged answer carried inside the Send Message answer is taken.
        sys.path.insert(0, args.hostile)
        from hostile_bmc import HostileBmc
        from testbmc import pick_free_address
        expected = [int(x, 16) for x in bmc.ipmitool("-b", "0", "-t", "0x40", "raw", "0x06", "0x01").stdout.split()]
        relay = HostileBmc(pick_free_address(), bmc.addr, "embed")
        try:
            address = relay.listen.getsockname()[0]
            status, lines, _ = win.run("-HOST=" + address, "-USR=" + bmc.user, "-PWD=" + bmc.password,
                                       "-EXECX=0x40,0x18,0x01")
        finally:
            relay.close()
        check("embedded bridged answer is taken",
              status == 0 and reply_bytes(lines, "r: N=1C C=01 P=00 D=") == expected,
              "status %d\n%s\nipmitool %s" % (status, "\n".join(lines), expected))
        # Unknown user: 81h on Get Session Challenge.
        status, lines, _ = win.run("-HOST=" + bmc.addr, "-USR=nobody", "-PWD=secret", "-EXEC=0x18,0x01")
        check("unknown user gives 181h", last(lines) == "Ret = 385 = 0x181" and status == 0x81,
              "status %d\n%s" % (status, "\n".join(lines)))
        # Wrong password: no answer, 24 after the wait (repeated by the command layer only later).
        status, lines, _ = win.run("-HOST=" + bmc.addr, "-USR=admin", "-PWD=wrong", "-EXEC=0x18,0x01")
        check("wrong password gives 24", status == 24 and last(lines) == "Ret = 24 = 0x18",
              "status %d\n%s" % (status, "\n".join(lines)))


def group_ini_run(win, args):
    sys.path.insert(0, args.testbmc)
    from testbmc import TestBmc
    program_dir = os.path.join(args.work, "program")
    elsewhere = os.path.join(args.work, "elsewhere")
    os.makedirs(program_dir)
    os.makedirs(elsewhere)
    shutil.copy(args.exe, program_dir)
    ini = "TemperatureUpperLimit=1\n"
    with open(os.path.join(program_dir, "vestrimo.ini"), "w") as f:
        f.write(ini)
    with open(os.path.join(elsewhere, "t.ini"), "w") as f:
        f.write(ini)
    copied = Program([args.winetest, "run", args.prefix, os.path.join(program_dir, "VESTRIMO32.exe")], elsewhere)
    linux = Program([args.linux], elsewhere)
    with TestBmc(os.path.join(args.work, "bmc")) as bmc:
        # The name's directory does not exist here: the file of that name beside the program.
        status, lines, _ = copied.run(*lan(bmc), "-INI=sub\\vestrimo.ini")
        check("INI file found beside the program", "OK:    ReadINIFile sub\\vestrimo.ini []" in lines and status != 0,
              "status %d\n%s" % (status, "\n".join(lines)))
        with open(os.path.join(elsewhere, "error.log"), encoding="latin-1", newline="") as f:
            log = f.read()
        entry = log.replace("\r\n", "\n").split("\n")
        at = entry.index("[VESTRIMO]") if "[VESTRIMO]" in entry else -1
        check("error.log entry carries the command line, password hidden",
              at > 0 and entry[at + 1] == "  Version=" + TITLE_WIN and entry[at + 2].startswith("  CmdLine=")
              and "-PWD=**** " in entry[at + 2] and bmc.password not in log
              and entry[at + 3].startswith("  TimeStamp="), log)
        os.remove(os.path.join(elsewhere, "error.log"))
        # The same run as the Linux build's, the title aside.
        ws, wl, _ = Program(win.command, elsewhere).run(*lan(bmc), "-INI=t.ini")
        ls, ll, _ = linux.run(*lan(bmc), "-INI=t.ini")
        w, x = same_but_title(wl, ll)
        check("INI run equals the Linux build's", ws == ls and w == x and ws != 0, "%d/%d\n%s\n---\n%s" %
              (ws, ls, "\n".join(w), "\n".join(x)))
        # -BMC=0x22: the first controller locator record brings the address back to 20h.
        status, lines, _ = win.run(*lan(bmc), "-BMC=0x22", "-SDRR", "-debug")
        check("BMC address from the SDR table", status == 0 and "BMCAddress = 0x20" in lines,
              "\n".join(l for l in lines if "BMCAddress" in l))


def without_newer_lines(lines):
    """An SDR dump without what the newer build adds to OEM records."""
    added = ("*Index ", "FanNumber ", "Version  ", "FanControlIndex", "FanControlDescription ",
             "CalibrationMeasurementPoints ")
    kept = []
    for line in lines:
        if line.startswith(added) or not line:
            continue
        kept.append(re.sub(r"^ManufacturerID +=", "ManufacturerID =", line))
    return kept


def group_oem_runs(win, args):
    sys.path.insert(0, args.testbmc)
    from testbmc import TestBmc
    linux = Program([args.linux], args.work)
    with TestBmc(os.path.join(args.work, "bmc"), oem_sdr=True) as bmc:
        ws, wl, _ = win.run(*lan(bmc), "-SENSORINFO")
        ls, ll, _ = linux.run(*lan(bmc), "-SENSORINFO")
        w, x = same_but_title(wl, ll)
        diff = [(a, b) for a, b in zip(w, x) if a != b][:4]
        check("SENSORINFO equals the Linux build's", ws == ls and w == x and len(w) > 10, "%d/%d %s" % (ws, ls, diff))

        ws, wl, _ = win.run(*lan(bmc), "-FANINFO")
        ls, ll, _ = linux.run(*lan(bmc), "-FANINFO")
        w, x = same_but_title(wl, ll)
        head = [i for i, l in enumerate(x) if l.startswith("SN ----EntityID")]
        ok = ws == ls and len(w) == len(x) and len(head) == 1
        firsts = []
        for i, (a, b) in enumerate(zip(w, x)):
            if a == b:
                continue
            if i == head[0]:
                ok = ok and a == b + " ---FanControlMode---"
            else:
                # The first calibration point: cut or padded to 19, then the fan-control mode.
                m = re.match(r"^(.*) (.{19}) (.{0,20}) \((\d+)\)$", a)
                point = b.split(" ", 1)
                ok = ok and m is not None and b.startswith(m.group(1)) and \
                    b[len(m.group(1)) + 1:].ljust(19)[:19] == m.group(2)
                firsts.append(a)
        check("FANINFO: the Linux build's report with the fan-control mode",
              ok and len(firsts) >= 2, "%d/%d\n%s\n---\n%s" % (ws, ls, "\n".join(w), "\n".join(x)))

        ws, wl, _ = win.run(*lan(bmc), "-SDRR")
        ls, ll, _ = linux.run(*lan(bmc), "-SDRR")
        w, x = same_but_title(wl, ll)
        check("SDRR: the maker's fan blocks, the rest as the Linux build's",
              ws == ls and without_newer_lines(w) == without_newer_lines(x)
              and "*Index                       = 0" in w and any(l.startswith("FanControlDescription") for l in w),
              "%d/%d" % (ws, ls))


def group_wmi_runs(win, args):
    """The tool over WMI whose provider answers through a LAN session (vestrimo_wmi_lan.exe)
    against its own runs over LAN."""
    sys.path.insert(0, args.testbmc)
    from testbmc import TestBmc
    wmi = os.path.join(os.path.dirname(args.exe), "vestrimo_wmi_lan.exe")
    with TestBmc(os.path.join(args.work, "bmc")) as bmc:
        through = Program([args.winetest, "run", args.prefix, wmi, bmc.addr, bmc.user, bmc.password, "--"], args.work)
        ws, wl, _ = through.run("-EXEC=0x18,0x01")
        ls, ll, _ = win.run(*lan(bmc), "-EXEC=0x18,0x01")
        # The provider's reply line names the request's netFn/LUN.
        got = reply_bytes(wl, "R: N=18 C=01 P=00 D=")
        check("EXEC through WMI gives the LAN run's bytes", ws == ls == 0 and got is not None and
              got == reply_bytes(ll, "R: N=1C C=01 P=00 D="), "%d/%d\n%s\n---\n%s" % (ws, ls, "\n".join(wl),
                                                                                   "\n".join(ll)))
        ws, wl, _ = through.run("-SDRR")
        ls, ll, _ = win.run(*lan(bmc), "-SDRR")
        check("SDRR through WMI equals the LAN run", ws == ls and wl == ll and len(wl) > 20,
              "%d/%d %s" % (ws, ls, [(a, b) for a, b in zip(wl, ll) if a != b][:4]))


def group_scd_runs(win, args):
    """SCDS of both builds against the test BMC with the maker's OEM records: the same console
    output and file but for the title, the program version and the newer build's lines."""
    sys.path.insert(0, args.testbmc)
    from testbmc import TestBmc
    win_dir, linux_dir = os.path.join(args.work, "win"), os.path.join(args.work, "linux")
    os.makedirs(win_dir)
    os.makedirs(linux_dir)
    newer = ("PowerControlMode", "FanCtrlMode.", "  PowerControlMode: ")
    with TestBmc(os.path.join(args.work, "bmc"), oem_sdr=True) as bmc:
        ws, wl, _ = Program(win.command, win_dir).run(*lan(bmc), "-SCDS")
        ls, ll, _ = Program([args.linux], linux_dir).run(*lan(bmc), "-SCDS")
        w, x = same_but_title(wl, ll)
        w = [l for l in w if not l.strip().startswith(newer)]
        x = [l for l in x if not l.strip().startswith(newer)]
        check("SCDS console output equals the Linux build's", ws == ls == 0 and w == x,
              "%d/%d %s" % (ws, ls, [(a, b) for a, b in zip(w, x) if a != b][:4]))
        with open(os.path.join(win_dir, "VESTRIMO.SCD"), "rb") as f:
            wf = f.read().decode("latin-1")
        with open(os.path.join(linux_dir, "VESTRIMO.SCD"), "rb") as f:
            lf = f.read().decode("latin-1")
        check("the description file's lines end in CR LF", "\r\n" in wf and "\n" not in wf.replace("\r\n", ""),
              repr(wf[:80]))
        wlines = wf.replace("\r\n", "\n").split("\n")
        llines = lf.split("\n")
        check("ProgramVersion 2.17", "  ProgramVersion=2.17" in wlines and "  ProgramVersion=2.16" in llines, "")
        modes = [i for i, l in enumerate(wlines) if l.startswith("    FanCtrlMode.")]
        placed = all(wlines[i - 1].startswith("    FanSpeedMax.") for i in modes)
        check("FanCtrlMode lines after FanSpeedMax", len(modes) >= 1 and placed,
              "\n".join(l for l in wlines if "Fan" in l))
        keep = lambda lines: [l for l in lines if not l.strip().startswith(newer) and "ProgramVersion" not in l]
        # Microcontrollers on the private I2C bus: 20h and B4h answer. Power control mode 5.
        bmc.control(i2c_20="01 02 03", i2c_B4="02 11 22")
        bmc.ipmitool("raw", "0x2e", "0xe0", "0x80", "0x28", "0x00", "0x02", "0x00", "0x00", "0x1a", "0x01", "0x05")
        before = len(bmc.plugin_log())
        ws, wl, _ = Program(win.command, win_dir).run(*lan(bmc), "-SCD")
        probes = [int(re.search(r" D=09 ([0-9A-F]{2}) ", l).group(1), 16) for l in bmc.plugin_log()[before:]
                  if " N=18 C=52 " in l]
        with open(os.path.join(win_dir, "VESTRIMO.SCD"), "rb") as f:
            scd = f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
        pics = [l for l in scd if l.startswith("  Microcontroller.")]
        check("power control mode in the description and on the console",
              "  PowerControlMode=Limitiation" in scd and "  PowerControlMode: Limitiation" in wl, "\n".join(scd[:40]))
        check("I2C scan: group leaders, 20h's group, nothing in 90h-AEh, every address above",
              probes == [0x10] + list(range(0x20, 0x30, 2)) + [0x30, 0x40, 0x50, 0x60, 0x70, 0x80] +
              list(range(0xB0, 0xC0, 2)), str([hex(p) for p in probes]))
        check("scanned microcontrollers in the description",
              any(l.endswith('PIC_MBC,HW-V02,FW-V03,"0x20"') for l in pics) and
              any(l.endswith('PIC_PBC,HW-V11,FW-V22,"0xB4"') for l in pics), "\n".join(pics))
        check("the description equals the Linux build's but for the newer lines", keep(wlines) == keep(llines),
              str([(a, b) for a, b in zip(keep(wlines), keep(llines)) if a != b][:4]))


GROUPS = {"StartUp": group_startup, "RealPaths": group_real_paths, "LanRuns": group_lan_runs,
          "IniRun": group_ini_run, "OemRuns": group_oem_runs, "WmiRuns": group_wmi_runs,
          "ScdRuns": group_scd_runs}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--winetest", "--prefix", "--exe", "--linux", "--testbmc", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--hostile", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                                          "ipmi", "testing"))
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    # A work folder per test run, named as the run's wine prefix, so that two runs in one
    # build tree leave each other's alone.
    run = subprocess.run([args.winetest, "prefix", args.prefix], stdout=subprocess.PIPE, check=True, text=True)
    args.work = os.path.join(args.work, os.path.basename(run.stdout.strip()))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    win = Program([args.winetest, "run", args.prefix, args.exe], args.work)
    GROUPS[args.group](win, args)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
