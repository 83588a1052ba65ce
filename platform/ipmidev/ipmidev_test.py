#!/usr/bin/env python3
"""Cross-checks the /dev/ipmi0 stand-in against the LAN path of the same test BMC.
Runs under "testbmc.py run" (TESTBMC_* in the environment).
Usage: ipmidev_test.py LIBIPMIDEV CLIENT M32_DIR"""
import os
import subprocess
import sys

lib, client, m32dir = sys.argv[1:4]
addr = os.environ["TESTBMC_ADDR"]
failures = []


def run(cmd, env_extra=None, preload=None):
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if preload:
        env["LD_PRELOAD"] = preload
    env.update(env_extra or {})
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60, env=env)
    return r.returncode, r.stdout


def check(name, cond, detail=""):
    print("%s %s" % ("OK  " if cond else "FAIL", name))
    if not cond:
        print("     " + detail.replace("\n", "\n     "))
        failures.append(name)


LAN = ["ipmitool", "-I", "lan", "-H", addr, "-U", "admin", "-P", "secret", "-A", "MD5"]
OPEN = ["ipmitool", "-I", "open"]

# ipmitool's OpenIPMI path through the stand-in answers like its LAN path
for args in (["raw", "6", "1"],
             ["-t", "0x40", "raw", "6", "1"],
             ["raw", "0x2e", "0xf5", "0x80", "0x28", "0x00", "0x07", "0x01", "0x04"],
             ["sel", "list"],
             ["sdr", "list", "all"],
             ["fru", "print", "0"]):
    lan = run(LAN + args)
    local = run(OPEN + args, preload=lib)
    check("ipmitool -I open " + " ".join(args), lan == local and lan[0] == 0,
          "lan: %r\nopen: %r" % (lan, local))

# no simulator named: the device does not exist
rc, out = run(OPEN + ["raw", "6", "1"], preload=lib,
              env_extra={"TORQ_IPMIDEV": "", "TESTBMC_IPMIDEV": ""})
check("no simulator: open fails", rc != 0, out)

lan_id = run(LAN + ["raw", "6", "1"])[1].split()
lan_id2 = run(LAN + ["-t", "0x40", "raw", "6", "1"])[1].split()

# the driver's requests as a client sends them, native and i386 (under qemu-i386)
CASES = [
    # args, expected header words, expected bytes
    ([ "6", "1"], ["rc=0", "type=1", "addr_type=12", "channel=15", "lun=0", "netfn=07",
                   "cmd=01", "msgid=77"], ["00"] + lan_id),
    (["-l", "1", "6", "1"], ["rc=0", "addr_type=12", "lun=1", "netfn=07"], ["00"] + lan_id),
    (["-s", "4", "6", "1"], ["rc=-1", "errno=90", "netfn=07"], ["00"] + lan_id[:3]),
    (["-t", "0x40", "6", "1"], ["rc=0", "addr_type=1", "channel=0", "netfn=07", "cmd=01"],
     ["00"] + lan_id2),
    (["0x2e", "0xf5", "0x80", "0x28", "0x00", "0x85", "0x0c"], ["rc=0", "netfn=2f", "cmd=f5"],
     ["00", "80", "28", "00"]),
    # bridging done by the client itself, the way the tool does it on the local path:
    # clear the queue, untracked Send Message, poll the flags, fetch the answer
    (["6", "0x30", "1"], ["rc=0", "cmd=30"], ["00"]),
    (["6", "0x34", "0x00", "0x40", "0x18", "0xa8", "0x20", "0x06", "0x01", "0xd9"],
     ["rc=0", "cmd=34"], ["00"]),
    (["6", "0x31"], ["rc=0", "cmd=31"], ["00", "01"]),
    (["6", "0x33"], ["rc=0", "cmd=33"],
     ["00", "00", "1e", None, "40", "04", "01", "00"] + lan_id2 + [None]),  # None: checksums
    (["6", "0x31"], ["rc=0", "cmd=31"], ["00", "00"]),
]
clients = [("native", [client], lib)]
m32_client = os.path.join(m32dir, "ipmidev_client")
m32_lib = os.path.join(m32dir, "libipmidev.so")
if os.path.exists(m32_client) and os.path.exists(m32_lib):
    clients.append(("i386", ["qemu-i386", "-E", "LD_PRELOAD=" + m32_lib,
                             "-E", "TORQ_IPMIDEV=" + os.environ["TESTBMC_IPMIDEV"], m32_client], None))
else:
    check("i386 build present", False, "missing %s or %s" % (m32_client, m32_lib))
for label, prefix, preload in clients:
    for args, header, data in CASES:
        rc, out = run(prefix + args, preload=preload)
        lines = out.splitlines()
        ok = (rc == 0 and len(lines) == 3 and all(w in lines[0].split() for w in header)
              and len(lines[1].split()) == len(data)
              and all(w is None or w == g for w, g in zip(data, lines[1].split()))
              and lines[2] == "again rc=-1 errno=11")
        check("%s client %s" % (label, " ".join(args)), ok,
              "want %s / %s\ngot %r" % (header, data, out))

# a BMC that greets but never answers: the driver's time-out response (C3h); one that
# does not even greet: no device
import socket  # noqa: E402
import threading  # noqa: E402
for greet, want in ((True, ["c3"]), (False, [])):
    silent = socket.socket()
    silent.bind((addr, 0))
    silent.listen(1)
    conns = []

    def serve():
        # every connection the client makes (it tries again when a greeting is slow to come)
        try:
            while True:
                c, _ = silent.accept()
                conns.append(c)
                if greet:
                    c.sendall(bytes([0xFF, 0x01, 0xA1]))
        except OSError:
            pass
    t = threading.Thread(target=serve, daemon=True)
    t.start()
    rc, out = run([client, "6", "1"], preload=lib,
                  env_extra={"TORQ_IPMIDEV": "%s:%d" % silent.getsockname(),
                             "TORQ_IPMIDEV_TIMEOUT_MS": "300"})
    try:
        silent.shutdown(socket.SHUT_RDWR)  # wakes the accept
    except OSError:
        pass
    silent.close()
    t.join(5)
    for c in conns:
        c.close()
    if greet:
        check("silent BMC gives C3h", rc == 0 and out.splitlines()[1:2] == want, out)
    else:
        check("mute port: open fails", rc != 0 and out.startswith("open failed"), out)

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
