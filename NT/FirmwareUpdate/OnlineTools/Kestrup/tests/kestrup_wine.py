#!/usr/bin/env python3
"""Kestrup.exe (the x86_64 build) under wine64, with stand-ins for curl.exe and
VESTRIMO32.exe beside it (standin_win.cpp): they record the command lines that cmd.exe
hands them and answer from a script, so the tests see exactly what Windows programs
would receive. Runs in the shared wine prefix through installer/tests/winetest.sh.

  kestrup_wine.py --winetest SCRIPT --prefix DIR --kestrup EXE --standins DIR [unittest arguments]

SimulatorTests put the real VESTRIMO32.exe (--vestrimo32exe) beside Kestrup.exe instead of
its stand-in and run it against the test BMC (--testbmc); curl.exe stays the stand-in.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
TIME_DIVISOR = "1000"


def xml(value, severity="Information", message="state"):
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Status>\r\n  <Value>%s</Value>\r\n'
            '  <Severity>%s</Severity>\r\n  <Message>%s</Message>\r\n</Status>\r\n'
            % (value, severity, message))


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Bench:
    """A program directory with Kestrup.exe and the stand-ins, and a work directory."""

    def __init__(self, test, program_dir="tools"):
        self.root = tempfile.mkdtemp(prefix="kestrup_wine.")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.program_dir = os.path.join(self.root, program_dir)
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.program_dir)
        os.makedirs(self.work)
        shutil.copy(ARGS.kestrup, self.program_dir)
        for name in ("curl.exe", "VESTRIMO32.exe"):
            shutil.copy(os.path.join(ARGS.standins, name), self.program_dir)
        self.script = []

    def answer(self, program, key, code=0, reply=None):
        """The next run of PROGRAM whose arguments hold KEY exits with CODE, printing REPLY."""
        name = "-"
        if reply is not None:
            name = "reply%d.txt" % len(self.script)
            with open(os.path.join(self.program_dir, name), "w", newline="") as f:
                f.write(reply)
        self.script.append("%s %s %d %s\n" % (program, key, code, name))

    def states(self, endpoint, *values):
        """The next runs of curl for ENDPOINT answer these update states, the last repeating."""
        for value in values:
            self.answer("curl", endpoint, 0, xml(value))

    def put(self, name, content=b"image"):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(content)

    def run(self, args, exe=None, cwd=None):
        with open(os.path.join(self.program_dir, "script.txt"), "w") as f:
            f.writelines(self.script)
        env = dict(os.environ, KESTRUP_TEST_TIME_DIVISOR=TIME_DIVISOR)
        command = [ARGS.winetest, "run", ARGS.prefix, exe or os.path.join(self.program_dir, "Kestrup.exe")] + args
        done = subprocess.run(command, cwd=cwd or self.work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=200)
        return done.returncode, done.stdout.decode("latin-1").replace("\r\n", "\n")

    def calls(self):
        """(program, raw command line, [arguments]) of every stand-in run, in order."""
        path = os.path.join(self.program_dir, "calls.txt")
        if not os.path.exists(path):
            return []
        runs = []
        with open(path, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                program, *fields = line.split(" ")
                texts = [bytes.fromhex(x[1:]).decode("latin-1") for x in fields]
                runs.append((program, texts[0], texts[1:]))
        return runs

    def work_file(self, name):
        path = os.path.join(self.work, name)
        return open(path, encoding="latin-1").read() if os.path.exists(path) else None


def account_args(user="admin", password="secret", host="127.0.0.1"):
    return ["-FLASHDEV", "Torq", "-ACTION", "account", "-cURL_CLIENT", host, "-usr", user, "-pwd", password]


def update_args(device="Torq", flash_file="fw.bin"):
    return ["-FLASHDEV", device, "-ACTION", "update", "-cURL_CLIENT", "127.0.0.1", "-usr", "admin",
            "-pwd", "secret", "-ffile", flash_file]


def kinds(calls):
    """Each run named by its program and its endpoint or -exec= value."""
    named = []
    for program, _, args in calls:
        if program == "curl":
            named.append(args[-1].rsplit("/", 1)[-1])
        else:
            named.append(",".join(next((a for a in args if a.startswith("-exec=")), "?").split(",")[:5]))
    return named


class CommandLineTests(unittest.TestCase):
    """Windows command lines, program folder, directories and exit codes."""

    def test_account_check_runs_curl_from_the_program_folder(self):
        bench = Bench(self)
        bench.answer("curl", "/torqprogress", 0, xml("0"))
        code, out = bench.run(account_args())
        self.assertEqual(code, 0, out)
        curl = windows_path(bench.program_dir) + "\\curl"
        self.assertEqual(bench.calls(), [("curl", curl + " -k --basic -u admin:secret https://127.0.0.1/torqprogress ",
                                          ["-k", "--basic", "-u", "admin:secret", "https://127.0.0.1/torqprogress"])])
        self.assertIn("cAppPath: %s\n" % windows_path(bench.program_dir), out)
        self.assertIn("AccountCheck Cmd: %s -k --basic -u admin:**** https://127.0.0.1/torqprogress > "
                      "./XmlcURLStatus.txt\n" % curl, out)
        self.assertNotIn("secret", out)
        working = out.find("Working directory is: %s\n" % windows_path(bench.work))
        temporary = out.find("Temporary directory is: ")
        name = out.find("Own computer name is: ")
        self.assertTrue(0 <= working < temporary < name, out)
        self.assertIn("Program returns with 0\n", out)

    def test_started_by_bare_name_in_its_folder_runs_tools_beside_itself(self):
        bench = Bench(self)
        bench.answer("curl", "/torqprogress", 0, xml("0"))
        code, out = bench.run(account_args(), exe="Kestrup.exe", cwd=bench.program_dir)
        self.assertEqual(code, 0, out)
        self.assertIn("cAppPath: %s\n" % windows_path(bench.program_dir), out)
        self.assertEqual([c[0] for c in bench.calls()], ["curl"])

    def test_exit_codes(self):
        refused = "<html>Corvista Remote Management Torq S3 Web Server Information Unauthorized!</html>"
        cases = [
            ("no argument", [], None, 1, "No Arguments!\n"),
            ("help", ["-h"], None, 0, "[-h, help]"),
            ("unknown argument", ["-flashdev"], None, 2, 'unknown argument "-flashdev"\n'),
            ("curl fails", account_args(), ("curl", "/torqprogress", 7, ""), 12,
             "can not create status file. system returned 1\n"),
            ("login refused", account_args(), ("curl", "/torqprogress", 0, refused), 11, "Program returns with 11\n"),
            ("no status reply", update_args(), ("curl", "/torqprogress", 0, xml("0")), 12,
             "please check flash file"),
        ]
        for name, args, answer, expected, shows in cases:
            with self.subTest(name):
                bench = Bench(self)
                if answer:
                    bench.answer(*answer)
                if name == "no status reply":
                    bench.answer("curl", "/torqupdate", 7, "")
                code, out = bench.run(args)
                self.assertEqual(code, expected, out)
                self.assertIn(shows, out)

    def test_missing_tools_fail_their_commands(self):
        bench = Bench(self)
        os.remove(os.path.join(bench.program_dir, "curl.exe"))
        code, out = bench.run(account_args())
        self.assertEqual(code, 12, out)
        bench = Bench(self)
        os.remove(os.path.join(bench.program_dir, "VESTRIMO32.exe"))
        bench.answer("curl", "/torqprogress", 0, xml("0"))
        code, out = bench.run(account_args()[:3] + ["reboot"] + account_args()[4:])
        self.assertEqual(code, 16, out)
        self.assertEqual(out.count("can not reset Torq. system returned 1\n"), 5, out)


class QuotingTests(unittest.TestCase):
    """Values that cmd.exe or the C runtime would take apart reach the tools unchanged."""

    # user, password
    HOSTILE = [
        ('ad min"&echo pwned>pwned1.txt', 'p^w|d<x>%PATH%%TEMP% "\\" x\\\\ !y! (z)'),
        ('%USERNAME%', 'tail\\'),
        ('', '"'),
    ]

    def test_hostile_values_reach_curl_and_the_ipmi_tool_unchanged(self):
        for user, password in self.HOSTILE:
            with self.subTest(user=user, password=password):
                bench = Bench(self, program_dir="to ols & (x) ^!;,=")
                flash = "fw %TEMP% & (1) ^!;,'.bin"
                bench.put(flash)
                bench.states("/torqprogress", "0", "0", "9")
                bench.states("/torqupdate", "1")
                code, out = bench.run(["-FLASHDEV", "Torq", "-ACTION", "update", "-cURL_CLIENT", "127.0.0.1",
                                       "-usr", user, "-pwd", password, "-ffile", flash])
                self.assertEqual(code, 0, out)
                auth = "%s:%s" % (user, password)
                calls = bench.calls()
                self.assertEqual([c[2] for c in calls if c[0] == "curl"][:2], [
                    ["-k", "--basic", "-u", auth, "https://127.0.0.1/torqprogress"],
                    ["-k", "--basic", "-u", auth, "-F", 'file=@"%s"' % flash, "https://127.0.0.1/torqupdate"]])
                tool = [c[2] for c in calls if c[0] == "VESTRIMO32"]
                self.assertEqual(tool[0], ["-HOST=127.0.0.1", "-USR=" + user, "-PWD=" + password,
                                           "-exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4"])
                self.assertFalse(os.path.exists(os.path.join(bench.work, "pwned1.txt")))
                self.assertNotIn("-PWD=" + password, out)
                self.assertIn("-PWD=****", out)

    def test_values_cmd_can_not_carry_run_nothing(self):
        cases = [("line break in the password", "tools", "sec\nret & echo pwned>pwned2.txt"),
                 ("percent in the program folder", "to%PATH%ols", "secret")]
        for name, folder, password in cases:
            with self.subTest(name):
                bench = Bench(self, program_dir=folder)
                bench.answer("curl", "/torqprogress", 0, xml("0"))
                code, out = bench.run(account_args(password=password))
                self.assertEqual(code, 12, out)
                self.assertEqual(bench.calls(), [])
                self.assertIn("can not be passed to the command interpreter", out)
                self.assertFalse(os.path.exists(os.path.join(bench.work, "pwned2.txt")))


class SequenceTests(unittest.TestCase):
    """Whole actions through cmd.exe: order of commands, redirections and end states."""

    def bmc_update(self, final_state):
        bench = Bench(self)
        bench.put("fw.bin")
        bench.states("/torqupdate", "1")
        bench.states("/torqprogress", "0", "8")
        bench.answer("curl", "/torqprogress", 0, xml(final_state, "Status", "Flash done"))
        bench.answer("VESTRIMO32", "-exec=0x18,1", 255, "Ret = 255 = 0xFF\n")
        bench.answer("VESTRIMO32", "-exec=0x18,1", 0, "Ret = 0 = 0x00\n")
        return bench, bench.run(update_args())

    def test_bmc_update_runs_selector_upload_polls_reset_and_wait(self):
        bench, (code, out) = self.bmc_update("9")
        self.assertEqual(code, 0, out)
        self.assertEqual(kinds(bench.calls()), [
            "torqprogress", "-exec=0xb8,0xf5,0x80,0x28,0x00", "torqupdate", "torqprogress", "torqprogress",
            "-exec=0x18,0x02", "-exec=0x18,1", "-exec=0x18,1"])
        self.assertIn("cURL interface Status: 9 - Flash done\n", out)
        # Standard output into the trace file, error output on the console.
        trace = bench.work_file("ipmitrace.log")
        self.assertEqual(trace.count("Ret = "), 2, trace)
        self.assertNotIn("error output", trace)
        self.assertEqual(out.count("VESTRIMO32 stand-in: error output"), 4, out)
        self.assertIn(" -exec=0x18,0x02 >> ipmitrace.log\n", out)
        self.assertNotIn("2>&1", out)

    def test_bmc_update_with_flash_failed_ends_with_flash_error(self):
        bench, (code, out) = self.bmc_update("10")
        self.assertEqual(code, 21, out)
        self.assertIn("-exec=0x18,0x02", kinds(bench.calls()))

    def test_update_that_never_finishes_ends_with_flash_error(self):
        # Stuck "in progress" (4): the polling ends at its 60 minutes, shortened by the divisor.
        bench = Bench(self)
        bench.put("fw.bin")
        bench.states("/torqupdate", "1")
        bench.states("/torqprogress", "0", "4")
        code, out = bench.run(update_args())
        self.assertEqual(code, 21, out)
        self.assertIn("cURL interface : update did not finish within 60 minutes, abort\n", out)
        self.assertNotIn("-exec=0x18,0x02", kinds(bench.calls()))

    def test_bios_update_powers_down_and_up(self):
        for final, expected in (("9", 0), ("10", 21)):
            with self.subTest(final=final):
                bench = Bench(self)
                bench.put("bios.bin")
                bench.states("/torqprogress", "0")
                bench.states("/biosupdate", "0")
                bench.states("/biosprogress", "5", final)
                code, out = bench.run(update_args("BaseBoard", "bios.bin"))
                self.assertEqual(code, expected, out)
                self.assertEqual(kinds(bench.calls()), [
                    "torqprogress", "biosupdate", "biosprogress", "-exec=0x00,0x02,0", "-exec=0x00,0x02,1",
                    "biosprogress", "-exec=0x00,0x02,1"])

    def test_log_entry_for_generation_digit_4(self):
        bench = Bench(self)
        bench.answer("VESTRIMO32", "-exec=0x18,0x01", 0, "S: N=18 C=01 D=\nR: N=1C C=01 P=00 D=14 01 \nRet = 0 = 0x00\n")
        code, out = bench.run(["-FLASHDEV", "Torq", "-ACTION", "logSuccess", "-cURL_CLIENT", "127.0.0.1",
                               "-usr", "admin", "-pwd", "secret", "-comp", "BMC", "-subcomp", "FW",
                               "-oldver", "1.0", "-newver", "2.0"])
        self.assertEqual(code, 0, out)
        self.assertEqual([c[2][-1] for c in bench.calls()], [
            "-exec=0x18,0x01",
            "-exec=0xB8,0xF5,0x80,0x28,0x00,0x85,0x0C,0x00,0x3E,0x00,0x00,0x00,0x00,0x80,0x09,0x00,0x0d,0x00,0x10,"
            "0x00,0x14,0x00,0x42,0x4d,0x43,0x00,0x46,0x57,0x00,0x31,0x2e,0x30,0x00,0x32,0x2e,0x30,0x00"])
        self.assertIsNone(bench.work_file("ipmiGetDeviceID.log"))
        self.assertIn("Logged into Torq. System returned 0\n", out)


def entry_bytes(kind, texts):
    """The update-log request data: enterprise number, sub-function, kind, offsets, texts."""
    data = [0x80, 0x28, 0x00, 0x85, kind, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x80]
    offset = 2 * len(texts) + 1
    for t in texts:
        data += [offset & 0xFF, 0x00]
        offset += len(t) + 1
    for t in texts:
        data += list(t) + [0x00]
    return data


class SimulatorTests(unittest.TestCase):
    """Kestrup.exe with the real VESTRIMO32.exe against the test BMC."""

    def bench(self):
        if not ARGS.vestrimo32exe or not ARGS.testbmc:
            self.fail("--vestrimo32exe and --testbmc are needed")
        bench = Bench(self)
        shutil.copy(ARGS.vestrimo32exe, os.path.join(bench.program_dir, "VESTRIMO32.exe"))
        sys.path.insert(0, ARGS.testbmc)
        from testbmc import TestBmc
        bmc = TestBmc(os.path.join(bench.root, "bmc"))
        bmc.start()
        self.addCleanup(bmc.stop)
        return bench, bmc

    def args(self, bmc, action):
        return ["-FLASHDEV", "Torq", "-ACTION", action, "-cURL_CLIENT", bmc.addr, "-usr", bmc.user,
                "-pwd", bmc.password]

    def answered(self, bmc, netfn_lun, cmd):
        found = []
        for line in bmc.plugin_log():
            m = re.search(r" N=([0-9A-F]{2}) C=([0-9A-F]{2}) D=(.*?) ?P=", line)
            if m and (int(m.group(1), 16), int(m.group(2), 16)) == (netfn_lun, cmd):
                found.append([int(x, 16) for x in m.group(3).split()])
        return found

    def test_log_entry_reads_the_generation_from_the_tools_own_output(self):
        bench, bmc = self.bench()
        code, out = bench.run(self.args(bmc, "logSuccess") + ["-comp", "BMC", "-subcomp", "FW", "-oldver", "1.0",
                                                              "-newver", "2.0"])
        self.assertEqual(code, 0, out)
        self.assertIn("Logged into Torq. System returned 0\n", out)
        # The same request as the Linux pair sends.
        self.assertEqual(self.answered(bmc, 0xB8, 0xF5), [entry_bytes(0x0C, [b"BMC", b"FW", b"1.0", b"2.0"])])
        trace = bench.work_file("ipmitrace.log")
        self.assertIn("S: N=B8 C=F5 D=80 28 00 85 0C ", trace)
        self.assertNotIn("ipmiGetDeviceID.log", os.listdir(bench.work))

    def test_reset_waits_until_the_bmc_answers_again(self):
        bench, bmc = self.bench()
        bmc.control(reset_polls=2)
        bench.states("/torqprogress", "0")
        code, out = bench.run(self.args(bmc, "reboot"))
        self.assertEqual(code, 0, out)
        self.assertEqual(self.answered(bmc, 0x18, 0x02), [[]])
        trace = bench.work_file("ipmitrace.log")
        sent = [line.rstrip("\r") for line in trace.splitlines() if line.startswith("S: ")]
        self.assertEqual(sent, ["S: N=18 C=02 D="] + ["S: N=18 C=01 D="] * 3)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--winetest", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--kestrup", required=True)
    parser.add_argument("--standins", required=True)
    parser.add_argument("--vestrimo32exe")
    parser.add_argument("--testbmc")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
