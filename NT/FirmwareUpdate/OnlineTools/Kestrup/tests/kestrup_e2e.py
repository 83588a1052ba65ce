#!/usr/bin/env python3
"""End-to-end tests of the flash tool: the real Kestrup program with the real curl against
our HTTPS stand-in for the BMC's web update interface (bmc_web.py) and, for SimulatorTests,
the real VESTRIMO64/VESTRIMO32 against the test BMC (platform/testbmc) on the same address.

Each test gets its own loopback address (the web interface listens on TCP 443), its own
directory with a copy of the program, and a scaled clock (KESTRUP_TEST_TIME_DIVISOR).
Where a test needs the IPMI tool but not a BMC, a recording stand-in takes its place
beside the program.

  kestrup_e2e.py --kestrup PATH [--kestrup32 PATH] [--vestrimo PATH] [--vestrimo32 PATH]
                 [--testbmc DIR] [unittest arguments]
"""
import argparse
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = None
CERT_DIR = None
TIME_DIVISOR = "1000"
# For a run that must finish its polls within a polling loop's bound: that bound becomes a minute
# or more of real time, far beyond what the polls take however busy the machine is.
ROOMY_TIME_DIVISOR = "50"

# Stands in for the IPMI tool: records its arguments (NUL-separated, one run per line of
# runs.log) and exits with the code named in a file "exit-<exec value>" beside it, else 0.
RECORDER = r"""#!/bin/sh
dir=$(dirname "$0")
printf '%s\0' "$(basename "$0")" "$@" >> "$dir/runs.log"
printf '\n' >> "$dir/runs.log"
for a in "$@"; do
  case "$a" in -exec=*) key=${a#-exec=};; esac
done
if [ -f "$dir/exit-$key" ]; then exit "$(cat "$dir/exit-$key")"; fi
exit 0
"""


def make_certificate(directory):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=torq", "-keyout", os.path.join(directory, "key.pem"),
                    "-out", os.path.join(directory, "cert.pem")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def address_is_free(address):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((address, 443))
            return True
        except OSError:
            return False


_next_address = [0]


def free_address():
    # 127.77.x.y belongs to these tests; the process id keeps parallel test programs apart.
    base = os.getpid() % 200
    for _ in range(2000):
        _next_address[0] += 1
        n = _next_address[0]
        address = "127.77.%d.%d" % (base + n // 250, 1 + n % 250)
        if address_is_free(address):
            return address
    raise RuntimeError("no free loopback address")


class Bench:
    """One test's world: directories, the program copy, the web server, the recorder."""

    def __init__(self, test, program=None, ipmi_tool="VESTRIMO64", user="admin", password="secret"):
        self.root = tempfile.mkdtemp(prefix="kestrup_e2e.")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.bin = os.path.join(self.root, "tool dir $(touch bin-pwned)")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.bin)
        os.makedirs(self.work)
        self.program = os.path.join(self.bin, "Kestrup")
        shutil.copy(program or ARGS.kestrup, self.program)
        self.ipmi_tool = ipmi_tool
        self.address = free_address()
        self.user = user
        self.password = password
        self.server = None
        self.test = test

    def recorder(self):
        path = os.path.join(self.bin, self.ipmi_tool)
        with open(path, "w") as f:
            f.write(RECORDER)
        os.chmod(path, 0o755)

    def ipmi_exit(self, exec_value, code):
        with open(os.path.join(self.bin, "exit-" + exec_value), "w") as f:
            f.write(str(code))

    def ipmi_runs(self):
        """Arguments of every IPMI tool run, program name first."""
        path = os.path.join(self.bin, "runs.log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            data = f.read()
        return [[a.decode("utf-8", "surrogateescape") for a in record.split(b"\0")]
                for record in data.split(b"\0\n") if record]

    def serve(self, script):
        script_path = os.path.join(self.root, "script.json")
        with open(script_path, "w") as f:
            json.dump(script, f)
        self.log = os.path.join(self.root, "web.log")
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "bmc_web.py"), "--addr", self.address,
             "--cert", os.path.join(CERT_DIR, "cert.pem"), "--key", os.path.join(CERT_DIR, "key.pem"),
             "--script", script_path, "--log", self.log, "--user", self.user, "--password", self.password],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.test.addCleanup(self.stop)
        line = self.server.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError("web server did not start on " + self.address)

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        if self.server and not self.server.stdout.closed:
            self.server.stdout.close()

    def requests(self):
        if not self.server or not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def run(self, args, command=None, env_extra=None, timeout=120):
        env = dict(os.environ)
        env["KESTRUP_TEST_TIME_DIVISOR"] = TIME_DIVISOR
        env.update(env_extra or {})
        result = subprocess.run((command or [self.program]) + args, cwd=self.work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return result.returncode, result.stdout.decode("utf-8", "replace")

    def base_args(self, device="Torq", action="update", flash_file=None):
        args = ["-FLASHDEV", device, "-ACTION", action, "-cURL_CLIENT", self.address,
                "-usr", self.user, "-pwd", self.password]
        if flash_file is not None:
            args += ["-ffile", flash_file]
        return args

    def flash_file(self, name="fw image.bin", content=b"\x7fFW image\x00\xff" * 100):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(content)
        return path, hashlib.sha256(content).hexdigest()


class CommandLineTests(unittest.TestCase):
    """What the program says and returns for its command line, before any BMC is asked."""

    def test_exit_codes_of_the_command_line(self):
        b = Bench(self)
        b.recorder()
        b.serve({"torqprogress": [0]})  # nothing here may reach it
        log = ["-comp", "BMC", "-subcomp", "FW", "-oldver", "1.0", "-newver", "2.0"]
        cases = [
            ("no argument", [], 1, "No Arguments!\n"),
            ("help after other options", ["-FLASHDEV", "Torq", "/help"], 0, "\tdisplay this help message\n"),
            ("option names keep their case", ["-flashdev", "Torq"], 2, 'unknown argument "-flashdev"\n'),
            ("action twice", ["-ACTION", "update", "-ACTION", "account"], 2, "Duplicate of argument: -ACTION\n"),
            ("unsupported device", ["-FLASHDEV", "Disk"], 4, "Found argument: DiskUnsupported flash device\n"),
            ("unsupported action", ["-ACTION", "flash"], 5, "Found argument: flashUnsupported action\n"),
            ("password value missing", b.base_args(action="account")[:-1], 8, "USAGE:"),
            ("update without flash file", b.base_args(), 9, "Please specify ffile for -ACTION update\n\n"),
            ("logFailure without error code", b.base_args(action="logFailure") + log, 28,
             "Please specify ErrorCode for logFailure.\n\n"),
            ("log without new version", b.base_args(action="logSuccess") + log[:-2], 29,
             "Please specify Component, SubComponent, Old Version and New Version of the update performed.\n\n"),
            ("log for the BIOS does nothing", b.base_args(device="basEBOARD", action="LOGSUCCESS") + log, 0,
             "Own computer name is: %s\n" % socket.gethostname()),
        ]
        for name, args, expected, shown in cases:
            with self.subTest(name):
                code, out = b.run(args)
                self.assertEqual(code, expected, out)
                self.assertIn(shown, out)
                closing = "Program returns with %d\n" % expected
                if expected == 1 or "/help" in args:
                    self.assertNotIn("Program returns with", out)
                else:
                    self.assertTrue(out.endswith(closing), out)
        self.assertEqual(b.requests(), [])
        self.assertEqual(b.ipmi_runs(), [])


class WebClientTests(unittest.TestCase):
    """Account check, uploads and status replies through the real curl."""

    def test_account_accepted_past_a_configured_proxy(self):
        b = Bench(self)
        b.serve({"torqprogress": [0]})
        dead_proxy = "http://127.0.0.1:9"
        code, out = b.run(b.base_args(action="account"),
                          env_extra={name: dead_proxy for name in ("https_proxy", "http_proxy", "HTTPS_PROXY",
                                                                   "all_proxy", "ALL_PROXY")})
        self.assertEqual(code, 0, out)
        self.assertIn("Program returns with 0\n", out)
        self.assertEqual([(r["method"], r["path"], r["auth"]) for r in b.requests()],
                         [("GET", "/torqprogress", "admin:secret")])

    def test_account_check_outcomes(self):
        cases = [
            ("refused credentials", {"torqprogress": [0]}, "wrong", 11),
            ("reply without severity",
             {"torqprogress": [{"body": '<?xml version="1.0" encoding="UTF-8"?><Status><Value>0</Value></Status>'}]},
             "secret", 11),
            ("html page", {"torqprogress": [{"body": "<html><body>Welcome</body></html>"}]}, "secret", 11),
            ("connection dropped", {"torqprogress": [{"drop": True}]}, "secret", 12),
        ]
        for name, script, password, expected in cases:
            with self.subTest(name):
                b = Bench(self)
                b.serve(script)
                b.password = password
                code, out = b.run(b.base_args(action="account"))
                self.assertEqual(code, expected, out)
                b.stop()

    def test_unreachable_server(self):
        b = Bench(self)
        code, out = b.run(b.base_args(action="account"))
        self.assertEqual(code, 12, out)
        self.assertIn("can not create status file. system returned 1\n", out)

    def test_upload_of_missing_file(self):
        b = Bench(self)
        b.recorder()
        b.serve({"torqprogress": [0], "torqupdate": [0]})
        code, out = b.run(b.base_args(flash_file="no such.bin"))
        self.assertEqual(code, 12, out)
        self.assertIn('please check flash file "no such.bin". system returned 1\n', out)
        self.assertEqual([r["path"] for r in b.requests()], ["/torqprogress"])

    def test_upload_reply_lacking_parts(self):
        b = Bench(self)
        b.recorder()
        path, _ = b.flash_file()
        b.serve({"torqprogress": [0],
                 "torqupdate": [{"body": '<?xml version="1.0" encoding="UTF-8"?>\n<Status>\n<Value>1</Value>\n'
                                         '<Message>m</Message>\n</Status>\n'}]})
        code, out = b.run(b.base_args(flash_file=path))
        self.assertEqual(code, 14, out)
        self.assertIn("found status value 1\n", out)

    def test_upload_sends_the_named_file_whatever_its_name(self):
        b = Bench(self)
        b.serve({"torqprogress": [0], "biosupdate": [35]})
        names = [" lead.bin", "trail.bin ", "a;b,c.bin", 'q"uo\\te.bin', "fw image.bin", "-dash.bin"]
        for i, name in enumerate(names):
            with self.subTest(name=name):
                _, digest = b.flash_file(name=name, content=b"image %d" % i)
                code, out = b.run(b.base_args(device="BaseBoard", flash_file=name))
                self.assertEqual(code, 30, out)
                self.assertEqual(b.requests()[-1].get("file_sha256"), digest)

    def test_bios_upload_refusals(self):
        b = Bench(self)
        b.recorder()
        path, _ = b.flash_file()
        b.serve({"torqprogress": [0], "biosupdate": [38, 35, 3]})
        for value, expected in ((38, 23), (35, 30), (3, 21)):
            with self.subTest(value=value):
                code, out = b.run(b.base_args(device="BaseBoard", flash_file=path))
                self.assertEqual(code, expected, out)
                self.assertIn("cURL interface Information: %d - Update state %d\n" % (value, value), out)
        self.assertEqual(b.ipmi_runs(), [])

    def test_bios_completion_needs_a_transferred_image(self):
        cases = [("in progress", 4, 22), ("no tags", {"body": "<html>busy</html>"}, 14)]
        for name, state, expected in cases:
            with self.subTest(name):
                b = Bench(self)
                b.recorder()
                b.serve({"torqprogress": [0], "biosprogress": [state]})
                code, out = b.run(b.base_args(device="BaseBoard", action="reboot"))
                self.assertEqual(code, expected, out)
                self.assertEqual(b.ipmi_runs(), [])
                b.stop()


class SoundnessTests(unittest.TestCase):
    """Values reach curl and the IPMI tool unchanged; the tool runs its own IPMI tool."""

    def test_hostile_values_reach_curl_and_ipmi_tool_unchanged(self):
        b = Bench(self, user="ad min", password="x;touch pwned1 'q' $(touch pwned2)")
        b.recorder()
        name = " fw $(touch pwned3) `touch pwned4`;v1,2.bin "
        _, digest = b.flash_file(name=name)
        b.serve({"torqprogress": [0, 8, 9], "torqupdate": [1]})
        code, out = b.run(b.base_args(flash_file=name))
        self.assertEqual(code, 0, out)
        uploads = [r for r in b.requests() if r["path"] == "/torqupdate"]
        self.assertEqual(len(uploads), 1)
        self.assertEqual(uploads[0]["auth"], "ad min:" + b.password)
        self.assertEqual(uploads[0]["file_sha256"], digest)
        self.assertTrue(all(r["auth"] == "ad min:" + b.password for r in b.requests()))
        runs = b.ipmi_runs()
        self.assertEqual([r[:4] for r in runs],
                         [["VESTRIMO64", "-HOST=" + b.address, "-USR=ad min", "-PWD=" + b.password]] * len(runs))
        markers = {"pwned1", "pwned2", "pwned3", "pwned4", "bin-pwned"}
        for directory in (b.work, b.bin, b.root):
            self.assertEqual(markers & set(os.listdir(directory)), set())
        self.assertNotIn(b.password, out)
        self.assertIn("-PWD=**** -exec=0x18,0x02", out)

    def test_started_through_path_runs_ipmi_tool_beside_itself(self):
        b = Bench(self)
        b.recorder()
        trap = os.path.join(b.work, "VESTRIMO64")
        with open(trap, "w") as f:
            f.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/trap-ran\"\nexit 0\n")
        os.chmod(trap, 0o755)
        b.serve({"torqprogress": [0]})
        code, out = b.run(b.base_args(action="reboot"), command=["Kestrup"],
                          env_extra={"PATH": b.bin + os.pathsep + os.environ["PATH"]})
        self.assertEqual(code, 0, out)
        self.assertIn("cAppPath: " + b.bin + "\n", out)
        self.assertFalse(os.path.exists(os.path.join(b.work, "trap-ran")))
        self.assertEqual([r[-1] for r in b.ipmi_runs()], ["-exec=0x18,0x02", "-exec=0x18,1"])


class SequenceTests(unittest.TestCase):
    """Whole sequences through curl and the web server, the IPMI tool recorded."""

    def test_bmc_update_with_flash_failed_ends_with_flash_error(self):
        b = Bench(self)
        b.recorder()
        path, _ = b.flash_file()
        b.serve({"torqprogress": [0, 8, 10], "torqupdate": [1]})
        code, out = b.run(b.base_args(flash_file=path))
        self.assertEqual(code, 21, out)
        self.assertEqual([r[-1] for r in b.ipmi_runs()],
                         ["-exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4", "-exec=0x18,0x02", "-exec=0x18,1"])

    def test_bmc_update_survives_web_server_outage(self):
        b = Bench(self)
        b.recorder()
        path, _ = b.flash_file()
        outage = [{"drop": True}] * 4 + [{"body": "<html>restarting</html>"}] * 5 + [{"drop": True}]
        b.serve({"torqprogress": [0, 8] + outage + [9], "torqupdate": [1]})
        code, out = b.run(b.base_args(flash_file=path), env_extra={"KESTRUP_TEST_TIME_DIVISOR": ROOMY_TIME_DIVISOR})
        self.assertEqual(code, 0, out)
        self.assertIn("cURL interface : caught exception 14 - ignore\n", out)
        self.assertIn("cURL interface : caught exception 12 for the 10th time, abort\n", out)
        self.assertEqual(len([r for r in b.requests() if r["path"] == "/torqprogress"]), 12)

    def test_bios_update_with_invalid_image_ends_with_flash_error(self):
        b = Bench(self)
        b.recorder()
        path, _ = b.flash_file()
        b.serve({"torqprogress": [0], "biosupdate": [0], "biosprogress": [12] + [6] * 10})
        code, out = b.run(b.base_args(device="BaseBoard", flash_file=path))
        self.assertEqual(code, 21, out)
        self.assertEqual([r[-1] for r in b.ipmi_runs()],
                         ["-exec=0x00,0x02,0", "-exec=0x00,0x02,1", "-exec=0x00,0x02,1"])


    def test_update_that_never_finishes_ends_with_flash_error(self):
        # The web server keeps reporting "in progress" (4): each polling loop ends at its bound
        # (60 and 120 minutes, shortened by the time divisor) with a flash error.
        for device, script, minutes, ipmi in (
                ("Torq", {"torqprogress": [0, 4], "torqupdate": [1]}, 60,
                 ["-exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4"]),
                ("BaseBoard", {"torqprogress": [0], "biosupdate": [0], "biosprogress": [12, 4]}, 120,
                 ["-exec=0x00,0x02,0", "-exec=0x00,0x02,1"])):
            with self.subTest(device=device):
                b = Bench(self)
                b.recorder()
                path, _ = b.flash_file()
                b.serve(script)
                code, out = b.run(b.base_args(device=device, flash_file=path), timeout=60)
                self.assertEqual(code, 21, out)
                self.assertIn("cURL interface : update did not finish within %d minutes, abort\n" % minutes, out)
                self.assertIn("cURL interface Information: 4 - Update state 4\n", out)
                self.assertEqual([r[-1] for r in b.ipmi_runs()], ipmi)
                b.stop()


class I386Tests(unittest.TestCase):
    """The i386 build, run under qemu-i386, runs VESTRIMO32 beside itself."""

    def setUp(self):
        if not ARGS.kestrup32 or not os.path.exists(ARGS.kestrup32):
            self.fail("i386 build missing: %s" % ARGS.kestrup32)

    def test_reboot_through_vestrimo32(self):
        b = Bench(self, program=ARGS.kestrup32, ipmi_tool="VESTRIMO32")
        b.recorder()
        b.serve({"torqprogress": [0]})
        code, out = b.run(b.base_args(action="reboot"), command=["qemu-i386", b.program])
        self.assertEqual(code, 0, out)
        self.assertEqual([r[0] for r in b.ipmi_runs()], ["VESTRIMO32", "VESTRIMO32"])

    def test_missing_password_value(self):
        b = Bench(self, program=ARGS.kestrup32)
        code, out = b.run(b.base_args(action="account")[:-1], command=["qemu-i386", b.program])
        self.assertEqual(code, 8, out)


def hex_bytes(text):
    return [int(x, 16) for x in text.split()]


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


class SimBench(Bench):
    """A Bench whose address also carries the test BMC, with the real IPMI tool beside the program."""

    def __init__(self, test, program=None, ipmi_tool="VESTRIMO64", device_id=0x14):
        super().__init__(test, program=program, ipmi_tool=ipmi_tool)
        tool = os.path.join(self.bin, ipmi_tool)
        if ipmi_tool == "VESTRIMO32":
            with open(tool, "w") as f:
                f.write("#!/bin/sh\nexec qemu-i386 '%s' \"$@\"\n" % ARGS.vestrimo32.replace("'", "'\\''"))
            os.chmod(tool, 0o755)
        else:
            os.symlink(ARGS.vestrimo, tool)
        sys.path.insert(0, ARGS.testbmc)
        from testbmc import TestBmc
        self.bmc = TestBmc(os.path.join(self.root, "bmc"), addr=self.address, device_id=device_id)
        os.makedirs(self.bmc.state_dir)
        self.bmc.start()
        test.addCleanup(self.bmc.stop)

    def sent(self):
        """The request lines of the IPMI tool's trace."""
        path = os.path.join(self.work, "ipmitrace.log")
        with open(path, errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.startswith("S: ")]

    def answered(self, netfn_lun, cmd):
        """(request data, completion code) of each request of this kind the test BMC answered."""
        found = []
        for line in self.bmc.plugin_log():
            fields = dict(part.split("=", 1) for part in line.replace(" D=", "\tD=").replace(" P=", "\tP=")
                          .replace(" R=", "\tR=").replace(" N=", "\tN=").replace(" C=", "\tC=").split("\t"))
            if int(fields["N"], 16) == netfn_lun and int(fields["C"], 16) == cmd:
                found.append((hex_bytes(fields["D"]), int(fields["P"], 16)))
        return found


class SimulatorTests(unittest.TestCase):
    """Whole sequences through curl, the web server, the real IPMI tool and the test BMC."""

    def setUp(self):
        for name in ("vestrimo", "testbmc"):
            if not getattr(ARGS, name):
                self.fail("--%s is needed" % name)

    def test_bmc_update_end_to_end(self):
        b = SimBench(self)
        b.bmc.control(reset_polls=2)
        path, digest = b.flash_file()
        b.serve({"torqprogress": [0, 4, 8, 9], "torqupdate": [1]})
        code, out = b.run(b.base_args(flash_file=path))
        self.assertEqual(code, 0, out)
        self.assertEqual(b.sent(), ["S: N=B8 C=F5 D=80 28 00 07 01 04 ", "S: N=18 C=02 D="] + ["S: N=18 C=01 D="] * 3)
        self.assertEqual(out.count("Torq reboot is not completed. system returned 1\n"), 2)
        self.assertIn("Torq_IPMIReboot() finish, iRet=0, timeout = 255000\n", out)
        self.assertEqual(b.answered(0x18, 0x02), [([], 0)])
        uploads = [r for r in b.requests() if r["path"] == "/torqupdate"]
        self.assertEqual([u["file_sha256"] for u in uploads], [digest])
        self.assertEqual([r["path"] for r in b.requests()],
                         ["/torqprogress", "/torqupdate", "/torqprogress", "/torqprogress", "/torqprogress"])

    def test_update_log_entry_only_for_generation_digit_4(self):
        b = SimBench(self)
        texts = ["BMC", "FW", "1.0", "2.0"]
        args = b.base_args(action="logSuccess") + ["-comp", "BMC", "-subcomp", "FW", "-oldver", "1.0",
                                                   "-newver", "2.0"]
        expected_entries = []
        for device_id, logged in ((0x14, True), (0x04, True), (0x34, True), (0x13, False), (0x40, False),
                                  (0x4A, False)):
            with self.subTest(device_id=hex(device_id)):
                b.bmc.control(device_id=device_id)
                code, out = b.run(args)
                self.assertEqual(code, 0, out)
                if logged:
                    expected_entries.append((entry_bytes(0x0C, [t.encode() for t in texts]), 0))
                    self.assertIn("Logged into Torq. System returned 0\n", out)
                else:
                    self.assertNotIn("Torq_IPMILog Cmd", out)
                self.assertEqual(b.answered(0xB8, 0xF5), expected_entries)
        self.assertNotIn("ipmiGetDeviceID.log", os.listdir(b.work))

    def test_failed_update_entry_carries_error_code_and_high_bytes(self):
        b = SimBench(self)
        texts = ["BIOS", "Sp\u00e4t", "R1", "R2", "E\t42"]
        args = b.base_args(action="logFailure") + ["-comp", texts[0], "-subcomp", texts[1], "-oldver", texts[2],
                                                   "-newver", texts[3], "-error", texts[4]]
        code, out = b.run(args)
        self.assertEqual(code, 0, out)
        self.assertEqual(b.answered(0xB8, 0xF5), [(entry_bytes(0x0D, [t.encode() for t in texts]), 0)])
        self.assertIn(",0xc3,0xa4,", out)
        self.assertIn(",0x45,0x9,0x34,0x32,0x00 >> ipmitrace.log 2>&1\n", out)

    def test_bmc_that_does_not_come_back(self):
        cases = [
            ("cold reset refused", {"cold_reset_fail": 5}, 16, ["S: N=18 C=02 D="] * 5),
            ("no answer after the reset", {"reset_polls": 30}, 20, ["S: N=18 C=02 D="] + ["S: N=18 C=01 D="] * 20),
            ("reset taken at the fifth try", {"cold_reset_fail": 4}, 0,
             ["S: N=18 C=02 D="] * 5 + ["S: N=18 C=01 D="]),
        ]
        for name, control, expected, sent in cases:
            with self.subTest(name):
                b = SimBench(self)
                b.bmc.control(**control)
                b.serve({"torqprogress": [0]})
                code, out = b.run(b.base_args(action="reboot"))
                self.assertEqual(code, expected, out)
                self.assertEqual(b.sent(), sent)
                b.stop()
                b.bmc.stop()

    def test_bios_update_end_to_end(self):
        b = SimBench(self)
        path, digest = b.flash_file()
        b.serve({"torqprogress": [0], "biosupdate": [0], "biosprogress": [12, 8, 8, 9]})
        code, out = b.run(b.base_args(device="BaseBoard", flash_file=path))
        self.assertEqual(code, 0, out)
        self.assertEqual(b.sent(), ["S: N=00 C=02 D=00 ", "S: N=00 C=02 D=01 ", "S: N=00 C=02 D=01 "])
        self.assertEqual(b.answered(0x00, 0x02), [([0x00], 0), ([0x01], 0), ([0x01], 0)])
        self.assertEqual([r["path"] for r in b.requests()],
                         ["/torqprogress", "/biosupdate"] + ["/biosprogress"] * 4)
        self.assertEqual([r.get("file_sha256") for r in b.requests() if r["path"] == "/biosupdate"], [digest])

    def test_bios_completion_with_power_control_refused(self):
        b = SimBench(self)
        b.bmc.control(chassis_cc=0xD5)
        b.serve({"torqprogress": [0], "biosprogress": [5, 9]})
        code, out = b.run(b.base_args(device="BaseBoard", action="reboot"))
        self.assertEqual(code, 16, out)
        self.assertIn("can not reset BaseBoard. system returned 1\n", out)
        self.assertEqual(b.sent(), ["S: N=00 C=02 D=00 "])

    def test_i386_build_through_vestrimo32(self):
        if not ARGS.kestrup32 or not ARGS.vestrimo32:
            self.fail("--kestrup32 and --vestrimo32 are needed")
        b = SimBench(self, program=ARGS.kestrup32, ipmi_tool="VESTRIMO32")
        b.bmc.control(reset_polls=1)
        b.serve({"torqprogress": [0]})
        qemu = ["qemu-i386", b.program]
        code, out = b.run(b.base_args(action="reboot"), command=qemu)
        self.assertEqual(code, 0, out)
        code, out = b.run(b.base_args(action="logSuccess") + ["-comp", "a", "-subcomp", "b", "-oldver", "1",
                                                              "-newver", "2"], command=qemu)
        self.assertEqual(code, 0, out)
        self.assertEqual(b.sent(), ["S: N=18 C=02 D=", "S: N=18 C=01 D=", "S: N=18 C=01 D=",
                                    "S: N=B8 C=F5 D=80 28 00 85 0C 00 3E 00 00 00 00 80 09 00 0B 00 0D 00 0F 00 "
                                    "61 00 62 00 31 00 32 00 "])


def main():
    global ARGS, CERT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrup", required=True)
    parser.add_argument("--kestrup32")
    parser.add_argument("--vestrimo")
    parser.add_argument("--vestrimo32")
    parser.add_argument("--testbmc")
    ARGS, rest = parser.parse_known_args()
    CERT_DIR = tempfile.mkdtemp(prefix="kestrup_cert.")
    try:
        make_certificate(CERT_DIR)
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        shutil.rmtree(CERT_DIR, True)


if __name__ == "__main__":
    main()
