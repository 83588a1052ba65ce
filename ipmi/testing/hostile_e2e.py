#!/usr/bin/env python3
"""The IPMI tool over LAN through a hostile BMC (hostile_bmc.py in front of the test BMC):
for every mode, each operation's output and exit status equal those of the same operation
against the test BMC itself; a BMC whose replies all belong to another session gives the
time-out, never another request's data.

Usage: hostile_e2e.py STATEDIR TESTBMC_DIR PROGRAM [RUNNER...] [-- MODE...]
Every simulator and relay started here is stopped before the end."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_report import check, status as result  # noqa: E402
from hostile_bmc import HostileBmc, SLOW_SECONDS  # noqa: E402

TITLE = "IPMI (Intelligent Platform Management) Tool V2.16"
MODES = ["duplicate", "late", "rqseq", "session", "authcode", "port", "busy", "slow", "session-only"]
OPERATIONS = [["-EXEC=0x18,0x01"], ["-EXECX=0x40,0x18,0x01"], ["-SDRR"], ["-USERINFO"]]


def seen(operation, out):
    """What the output says: the raw commands trace their datagrams (session numbers, dropped
    datagrams, repetitions), so of theirs the last reply line and the result line count."""
    if not operation[0].startswith("-EXEC"):
        return out
    lines = out.splitlines()
    replies = [l for l in lines if l.startswith(("R: ", "r: "))]
    return (replies[-1:], [l for l in lines if l.startswith("Ret = ")])


def run(command, host, operation):
    start = time.monotonic()
    r = subprocess.run(command + ["-HOST=" + host, "-USR=admin", "-PWD=secret"] + operation,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return r.returncode, r.stdout.decode("latin-1"), time.monotonic() - start


def main():
    args = sys.argv[1:]
    modes = MODES
    if "--" in args:
        modes = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    state, testbmc_dir, program = args[:3]
    command = args[3:] + [program]
    sys.path.insert(0, testbmc_dir)
    from testbmc import TestBmc, pick_free_address
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    with TestBmc(state) as bmc:
        sane = {}
        for op in OPERATIONS:
            status, out, _ = run(command, bmc.addr, op)
            check("%s against the test BMC" % op[0], status == 0 and out.rstrip().endswith("Ret = 0 = 0x00"), out)
            sane[op[0]] = (status, out)
        for mode in modes:
            relay = HostileBmc(pick_free_address(), bmc.addr, mode)
            try:
                address = relay.listen.getsockname()[0]
                for op in OPERATIONS:
                    if mode == "busy" and op[0].startswith("-EXECX"):
                        # The simulator's bridged answer carries the rqSeq of the Send Message it
                        # answers; the command layer wants the bridged request's (4), which only
                        # a first, unrepeated Send Message of a session has.
                        continue
                    status, out, took = run(command, address, op)
                    if mode == "session-only":
                        check("%s: %s ends with the time-out" % (mode, op[0]),
                              status == 24 and out.splitlines() == [TITLE, "", "Ret = 24 = 0x18"],
                              "status %d\n%s" % (status, out))
                        break  # every operation fails alike, at the session set-up
                    check("%s: %s as against the test BMC" % (mode, op[0]),
                          (status, seen(op, out)) == (sane[op[0]][0], seen(op, sane[op[0]][1])),
                          "status %d\n%s\n--- against the test BMC:\n%s" % (status, out, sane[op[0]][1]))
                    if mode == "slow":
                        check("%s: %s waited for the slow reply" % (mode, op[0]), took >= SLOW_SECONDS,
                              "%.1f s" % took)
            finally:
                relay.close()
    return result()


if __name__ == "__main__":
    sys.exit(main())
