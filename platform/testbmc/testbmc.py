#!/usr/bin/env python3
"""Test BMC: starts and stops ipmi_sim on a loopback address of its own.

Command line (testbmc.sh wraps it):
    testbmc.py start DIR [--addr 127.A.B.C] [--device-id 0x14] [--product-id 0x0351]
                         [--plugin PATH | --no-plugin] [--inventory 0a|0b] [--no-cabinet-sensor]
        prints the address; writes DIR/testbmc.env (shell variables) and DIR/pid
    testbmc.py stop DIR            stops the simulator of DIR by its PID
    testbmc.py console DIR CMD...  runs one simulator console command, prints its output
    testbmc.py run DIR [start options] -- PROGRAM ARGS...
        starts a simulator, runs the program with TESTBMC_* in its environment (and the
        words @ADDR@, @ADDR2@, @DIR@, @IPMIDEV@ of its arguments replaced), stops the
        simulator and exits with the program's status: one CTest test, one simulator

Every start also puts TORQ_IPMIDEV_MEND_GET_MSG=1 into testbmc.env and into this process's
environment: the /dev/ipmi0 stand-in then mends the simulator's Get Message checksums.

Python:
    with TestBmc(state_dir) as bmc:
        bmc.addr, bmc.ipmitool("raw", "6", "1"), bmc.console("sel_add ..."),
        bmc.control(reset_polls=3), bmc.plugin_log()
"""
import argparse
import errno
import fcntl
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "admin"
PASSWORD = "secret"
ADDR2 = 0x40            # second controller on the IPMB, reached by bridging
# Tells the /dev/ipmi0 stand-in that its peer is ipmi_sim, whose IPMB checksums in Get Message
# answers it must mend; set in the environment of whatever runs against the simulator.
IPMIDEV_MEND = ("TORQ_IPMIDEV_MEND_GET_MSG", "1")
PORT = 623              # IPMI LAN
CONSOLE_PORT = 9000     # ipmi_sim command console (TCP)
SI_PORT = 9002          # system interface, VM codec (TCP), used by the /dev/ipmi0 stand-in
LOCK_FILE = "/tmp/testbmc.lock"
START_TIMEOUT = 60.0
STOP_TIMEOUT = 5.0


class TestBmcError(Exception):
    pass


def _default_plugin():
    env = os.environ.get("TESTBMC_PLUGIN")
    if env:
        return env
    root = os.path.dirname(os.path.dirname(HERE))
    path = os.path.join(root, "build", "platform", "testbmc", "libtestbmc_plugin.so")
    return path if os.path.exists(path) else None


def _can_bind(addr, port, kind):
    s = socket.socket(socket.AF_INET, kind)
    try:
        s.bind((addr, port))
        return True
    except OSError as e:
        if e.errno == errno.EACCES:
            raise TestBmcError("binding %s port %d needs root" % (addr, port))
        if e.errno in (errno.EADDRINUSE, errno.EADDRNOTAVAIL):
            return False
        raise
    finally:
        s.close()


def address_free(addr):
    """True when nothing listens on the simulator's ports of this address."""
    return (_can_bind(addr, PORT, socket.SOCK_DGRAM)
            and _can_bind(addr, CONSOLE_PORT, socket.SOCK_STREAM)
            and _can_bind(addr, SI_PORT, socket.SOCK_STREAM))


def pick_free_address():
    """A loopback address (127.100-199.x.y) where nothing listens: a silent BMC address for
    tests, or the place for a new simulator."""
    rnd = random.Random(os.getpid() ^ time.monotonic_ns())
    for _ in range(200):
        addr = "127.%d.%d.%d" % (rnd.randint(100, 199), rnd.randint(1, 254), rnd.randint(1, 254))
        if address_free(addr):
            return addr
    raise TestBmcError("no free loopback address found")


def _rmcp_ping(addr, timeout):
    """Get Channel Authentication Capabilities outside a session; True on a reply."""
    msg = [0x20, 0x18]
    msg.append((-sum(msg)) & 0xFF)
    body = [0x81, 0x00, 0x38, 0x0E, 0x04]
    msg += body + [(-sum(body)) & 0xFF]
    pkt = bytes([0x06, 0x00, 0xFF, 0x07, 0x00] + [0] * 8 + [len(msg)] + msg)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.settimeout(timeout)
        s.sendto(pkt, (addr, PORT))
        data = s.recv(512)
        return len(data) > 20 and data[3] == 0x07
    except OSError:
        return False
    finally:
        s.close()


def _pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except (OSError, IndexError):
        return False


def _pid_is_sim(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"ipmi_sim" in f.read()
    except OSError:
        return False


class Checks:
    """The checks of an end-to-end test: one "ok"/"FAIL" line each, and the exit status."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, text):
        print(("ok   " if condition else "FAIL ") + text)
        if not condition:
            self.failures.append(text)

    def status(self):
        if self.failures:
            print("%d check(s) failed" % len(self.failures))
            return 1
        print("all checks passed")
        return 0


def is_blade_device(device_id):
    """The device IDs 32h-34h make the BMC a blade's, with micro-BMCs on the chassis IPMB."""
    return device_id >> 4 == 3 and 2 <= device_id & 0x0F <= 4


class TestBmc:
    def __init__(self, state_dir, addr=None, device_id=0x14, product_id=0x0351,
                 plugin="default", inventory=None, cabinet_sensor=True, oem_sdr=False, extra_emu=""):
        self.state_dir = os.path.abspath(state_dir)
        self.addr = addr
        self.device_id = device_id
        self.product_id = product_id
        # processor ROMs and the network inventory in format "0a" or "0b" (inventory_*.emu)
        self.inventory = inventory
        self.cabinet_sensor = cabinet_sensor  # a blade's I/O module without it fails its reading
        self.oem_sdr = oem_sdr
        self.extra_emu = extra_emu  # further bmc.emu lines (records, sensors) before mc_enable
        self.plugin = _default_plugin() if plugin == "default" else plugin
        # with the plugin, the simulator ends itself when this process is gone
        self.owner = os.getpid()
        self.pid = None
        self.proc = None
        self.port = PORT
        self.console_port = CONSOLE_PORT
        self.si_port = SI_PORT
        self.user = USER
        self.password = PASSWORD
        self.addr2 = ADDR2

    # -- files of the state directory
    def path(self, name):
        return os.path.join(self.state_dir, name)

    @property
    def control_file(self):
        return self.path("control")

    @property
    def plugin_log_file(self):
        return self.path("plugin.log")

    def _inventory_text(self):
        if not self.inventory:
            return "# no processor ROMs, no network inventory"
        with open(os.path.join(HERE, "inventory_%s.emu" % self.inventory.lower())) as f:
            return f.read()

    def _write_config(self):
        subst = {
            "@ADDR@": self.addr,
            "@SI_PORT@": str(self.si_port),
            "@CONSOLE_PORT@": str(self.console_port),
            "@DEVICE_ID@": "0x%02x" % self.device_id,
            "@PRODUCT_ID@": "0x%04x" % self.product_id,
            "@BLADE@": "" if is_blade_device(self.device_id) else "# ",
            "@CABINET@": "" if is_blade_device(self.device_id) and self.cabinet_sensor else "# ",
            "@OEM_SDR@": (_read(os.path.join(HERE, "bmc_oem.emu")) if self.oem_sdr else "# no OEM hardware") +
                         "\n" + self.extra_emu,
            "@LOADLIB@": ('loadlib "%s" "%s%s"' % (os.path.abspath(self.plugin),
                                                   "%d:" % self.owner if self.owner else "",
                                                   self.state_dir))
                         if self.plugin else "# no plugin",
            "@INVENTORY@": self._inventory_text(),
        }
        for name in ("lan.conf", "bmc.emu", "oem.data"):
            with open(os.path.join(HERE, name)) as f:
                text = f.read()
            for k, v in subst.items():
                text = text.replace(k, v)
            with open(self.path(name), "w") as f:
                f.write(text)
        # a fresh BMC each start: the simulator keeps SEL, SDR and users in sim/
        shutil.rmtree(self.path("sim"), ignore_errors=True)
        os.makedirs(self.path("sim"))
        for name in ("control", "plugin.log"):
            try:
                os.unlink(self.path(name))
            except FileNotFoundError:
                pass

    def start(self):
        os.makedirs(self.state_dir, exist_ok=True)
        with open(LOCK_FILE, "a") as lock:
            # one start at a time, so two runs cannot pick the same address
            fcntl.flock(lock, fcntl.LOCK_EX)
            if self.addr is None:
                self.addr = pick_free_address()
            elif not address_free(self.addr):
                raise TestBmcError("address %s is busy (port %d, %d or %d in use)"
                                   % (self.addr, PORT, CONSOLE_PORT, SI_PORT))
            self._write_config()
            log = open(self.path("ipmi_sim.log"), "w")
            self.proc = subprocess.Popen(
                ["ipmi_sim", "-c", self.path("lan.conf"), "-f", self.path("bmc.emu"),
                 "-s", self.path("sim"), "-n"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, cwd=self.state_dir)
            log.close()
            self.pid = self.proc.pid
            with open(self.path("pid"), "w") as f:
                f.write("%d\n" % self.pid)
            deadline = time.monotonic() + START_TIMEOUT
            while True:
                if self.proc.poll() is not None:
                    raise TestBmcError("ipmi_sim exited with %s: %s"
                                       % (self.proc.returncode, self._log_tail()))
                if _rmcp_ping(self.addr, 0.2):
                    break
                if time.monotonic() > deadline:
                    self.stop()
                    raise TestBmcError("ipmi_sim on %s did not answer within %.0f s: %s"
                                       % (self.addr, START_TIMEOUT, self._log_tail()))
                time.sleep(0.05)
        self._write_env()
        # programs this process starts reach the simulator through the stand-in too
        os.environ[IPMIDEV_MEND[0]] = IPMIDEV_MEND[1]
        return self

    def _log_tail(self):
        try:
            with open(self.path("ipmi_sim.log")) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def _write_env(self):
        env = {
            "TESTBMC_ADDR": self.addr,
            "TESTBMC_PORT": self.port,
            "TESTBMC_PID": self.pid,
            "TESTBMC_CONSOLE_PORT": self.console_port,
            "TESTBMC_SI_PORT": self.si_port,
            "TESTBMC_IPMIDEV": "%s:%d" % (self.addr, self.si_port),
            "TESTBMC_USER": self.user,
            "TESTBMC_PASSWORD": self.password,
            "TESTBMC_ADDR2": "0x%02x" % self.addr2,
            "TESTBMC_CONTROL": self.control_file,
            "TESTBMC_PLUGIN_LOG": self.plugin_log_file,
            IPMIDEV_MEND[0]: IPMIDEV_MEND[1],
        }
        with open(self.path("testbmc.env"), "w") as f:
            for k, v in env.items():
                f.write("%s=%s\n" % (k, v))

    @classmethod
    def attach(cls, state_dir):
        """The simulator a previous start left in state_dir."""
        bmc = cls(state_dir, plugin=None)
        try:
            with open(bmc.path("testbmc.env")) as f:
                env = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            bmc.addr = env["TESTBMC_ADDR"]
        except OSError:
            pass
        try:
            with open(bmc.path("pid")) as f:
                bmc.pid = int(f.read().strip())
        except (OSError, ValueError):
            bmc.pid = None
        return bmc

    def stop(self):
        pid = self.pid
        if pid is None:
            return
        if self.proc is None and not _pid_is_sim(pid):
            self.pid = None     # gone already (or the number was reused): leave it alone
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + STOP_TIMEOUT
        while time.monotonic() < deadline:
            if self.proc is not None:
                if self.proc.poll() is not None:
                    break
            elif not _pid_alive(pid):
                break
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if self.proc is not None:
                self.proc.wait(timeout=STOP_TIMEOUT)
        self.pid = None
        try:
            os.unlink(self.path("pid"))
        except OSError:
            pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- helpers for tests
    def lan_args(self):
        return ["-I", "lan", "-H", self.addr, "-U", self.user, "-P", self.password, "-A", "MD5"]

    def ipmitool(self, *args, timeout=30, check=True):
        """Runs ipmitool over LAN against this simulator; returns its CompletedProcess."""
        r = subprocess.run(["ipmitool"] + self.lan_args() + ["-N", "2", "-R", "2"] + list(args),
                           capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise TestBmcError("ipmitool %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr))
        return r

    def sdr_records(self):
        """The SDR repository as ipmitool dumps it: one bytes object per record."""
        path = self.path("sdr.bin")
        self.ipmitool("sdr", "dump", path)
        with open(path, "rb") as f:
            data = f.read()
        records, at = [], 0
        while at + 5 <= len(data):
            end = at + 5 + data[at + 4]
            records.append(data[at:end])
            at = end
        return records

    def console(self, command, timeout=5.0):
        """Runs one command on the simulator's console; returns what it printed."""
        with socket.create_connection((self.addr, self.console_port), timeout=timeout) as s:
            s.settimeout(timeout)
            out = self._read_prompt(s)
            s.sendall(command.encode() + b"\n")
            out = self._read_prompt(s)
        return out.replace("\r", "").rsplit("> ", 1)[0].strip()

    @staticmethod
    def _read_prompt(s):
        buf = b""
        while not buf.endswith(b"> "):
            chunk = s.recv(4096)
            if not chunk:
                break
            buf += chunk
        return buf.decode(errors="replace")

    def _si_connect(self, timeout):
        # The simulator serves one connection at a time and drops a new one until it has
        # noticed that the previous client left; a kept connection is greeted first.
        deadline = time.monotonic() + timeout
        while True:
            s = socket.create_connection((self.addr, self.si_port), timeout=timeout)
            try:
                s.settimeout(1.0)
                if s.recv(64):
                    s.settimeout(timeout)
                    return s
            except OSError:
                pass
            s.close()
            if time.monotonic() > deadline:
                raise TestBmcError("system interface port refuses connections")
            time.sleep(0.02)

    def si_request(self, netfn, cmd, data=(), lun=0, timeout=5.0):
        """One request on the system interface (VM codec), without a session.
        Returns (completion code, response data bytes)."""
        seq = 0x42
        msg = [seq, (netfn << 2) | (lun & 3), cmd] + list(data)
        msg.append((-sum(msg)) & 0xFF)
        wire = bytearray()
        for b in msg:
            if b in (0xA0, 0xA1, 0xAA):
                wire += bytes([0xAA, b | 0x10])
            else:
                wire.append(b)
        wire.append(0xA0)
        with self._si_connect(timeout) as s:
            s.sendall(bytes(wire))
            frame, esc = [], False
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    raise TestBmcError("system interface closed the connection")
                for b in chunk:
                    if b == 0xA1:           # codec command, not a message
                        frame, esc = [], False
                    elif b == 0xA0:
                        if len(frame) >= 5 and frame[0] == seq:
                            return frame[3], bytes(frame[4:-1])
                        frame, esc = [], False
                    elif b == 0xAA:
                        esc = True
                    else:
                        frame.append(b & ~0x10 if esc else b)
                        esc = False

    def control(self, **settings):
        """Writes the plugin's control file (key=value lines), replacing earlier settings."""
        tmp = self.control_file + ".tmp"
        with open(tmp, "w") as f:
            for k, v in settings.items():
                f.write("%s=%s\n" % (k, v))
        os.replace(tmp, self.control_file)

    def plugin_log(self):
        """Lines the plugin logged (one per request it answered)."""
        try:
            with open(self.plugin_log_file) as f:
                return [line.rstrip("\n") for line in f]
        except OSError:
            return []


def _read(path):
    with open(path) as f:
        return f.read()


def _int(text):
    return int(text, 0)


def _make(a):
    plugin = None if a.no_plugin else (a.plugin or "default")
    if plugin and plugin != "default" and not os.path.exists(plugin):
        raise TestBmcError("plugin %s not found" % plugin)
    return TestBmc(a.dir, addr=a.addr, device_id=a.device_id, product_id=a.product_id,
                   plugin=plugin, inventory=a.inventory, cabinet_sensor=not a.no_cabinet_sensor,
                   oem_sdr=a.oem_sdr)


def _run(a):
    prog = a.program
    if not prog:
        raise TestBmcError("run: no program given")
    bmc = _make(a)

    def on_signal(signum, _frame):
        bmc.stop()
        sys.exit(128 + signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    with bmc:
        env = dict(os.environ)
        with open(bmc.path("testbmc.env")) as f:
            env.update(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        words = {"@ADDR@": bmc.addr, "@ADDR2@": "0x%02x" % bmc.addr2, "@DIR@": bmc.state_dir,
                 "@IPMIDEV@": "%s:%d" % (bmc.addr, bmc.si_port)}
        args = []
        for arg in prog:
            for k, v in words.items():
                arg = arg.replace(k, v)
            args.append(arg)
        try:
            return subprocess.run(args, env=env, timeout=a.timeout).returncode
        except subprocess.TimeoutExpired:
            print("testbmc: %s timed out after %.0f s" % (args[0], a.timeout), file=sys.stderr)
            return 124


def _start_options(p):
    p.add_argument("dir")
    p.add_argument("--addr")
    p.add_argument("--device-id", type=_int, default=0x14)
    p.add_argument("--product-id", type=_int, default=0x0351)
    p.add_argument("--plugin")
    p.add_argument("--no-plugin", action="store_true")
    p.add_argument("--inventory", choices=["0a", "0b", "0A", "0B"])
    p.add_argument("--no-cabinet-sensor", action="store_true")
    p.add_argument("--oem-sdr", action="store_true", help="add the maker's OEM hardware (bmc_oem.emu)")


def main(argv=None):
    ap = argparse.ArgumentParser(description="Start or stop the test BMC (ipmi_sim).")
    sub = ap.add_subparsers(dest="cmd", required=True)
    st = sub.add_parser("start")
    _start_options(st)
    sp = sub.add_parser("stop")
    sp.add_argument("dir")
    sr = sub.add_parser("run")
    _start_options(sr)
    sr.add_argument("--timeout", type=float, default=600.0)
    sc = sub.add_parser("console")
    sc.add_argument("dir")
    sc.add_argument("command", nargs="+")
    argv = list(sys.argv[1:] if argv is None else argv)
    program = []
    if "--" in argv:
        cut = argv.index("--")
        argv, program = argv[:cut], argv[cut + 1:]
    a = ap.parse_args(argv)
    a.program = program
    try:
        if a.cmd == "start":
            bmc = _make(a)
            bmc.owner = None    # outlives this program; "stop" ends it
            bmc.start()
            bmc.proc = None     # keep running after this program ends
            print(bmc.addr)
        elif a.cmd == "run":
            return _run(a)
        elif a.cmd == "stop":
            TestBmc.attach(a.dir).stop()
        elif a.cmd == "console":
            print(TestBmc.attach(a.dir).console(" ".join(a.command)))
    except (TestBmcError, OSError) as e:
        print("testbmc: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
