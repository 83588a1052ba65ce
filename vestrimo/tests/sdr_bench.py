#!/usr/bin/env python3
"""Benchmark (prints figures, asserts nothing): reading the whole SDR repository and every
sensor's reading over LAN from the test BMC, by our start-up (sdr_probe ... readings), by
`ipmitool sdr elist` and by `ipmi-sensors` (fresh SDR cache each run), in the same run.

    sdr_bench.py TESTBMC_DIR SDR_PROBE [RUNS] [VESTRIMO]

With VESTRIMO, SENSORINFO is measured as well, on the test BMC's repository and on one with
200 generated sensors more, each straight and through a relay that holds every request
2 ms (a BMC that is not on loopback).

Each tool talks to a UDP relay on a loopback address of its own that forwards to the
simulator and counts the request datagrams; wall time is the tool's whole run, session set-up
and close included.
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

TESTBMC_DIR = os.path.abspath(sys.argv[1])
PROBE = os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
VESTRIMO = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
sys.path.insert(0, TESTBMC_DIR)
from testbmc import TestBmc, pick_free_address  # noqa: E402


class Relay:
    """Forwards datagrams between clients on ADDR:623 and the simulator; counts requests."""

    def __init__(self, target, delay=0.0):
        self.target = (target, 623)
        self.delay = delay  # seconds each request is held
        self.addr = pick_free_address()
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind((self.addr, 623))
        self.back = {}      # client address -> socket towards the simulator
        self.requests = 0
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop:
            sockets = [self.front] + list(self.back.values())
            ready, _, _ = select.select(sockets, [], [], 0.1)
            for s in ready:
                data, peer = s.recvfrom(2048)
                if s is self.front:
                    if peer not in self.back:
                        b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        b.bind((self.addr, 0))
                        self.back[peer] = b
                    self.requests += 1
                    if self.delay:
                        time.sleep(self.delay)
                    self.back[peer].sendto(data, self.target)
                else:
                    client = [c for c, b in self.back.items() if b is s][0]
                    self.front.sendto(data, client)

    def close(self):
        self.stop = True
        self.thread.join(2)
        self.front.close()
        for b in self.back.values():
            b.close()


def measure(relay, command):
    before = relay.requests
    start = time.monotonic()
    r = subprocess.run(command, capture_output=True, timeout=120)
    elapsed = time.monotonic() - start
    if r.returncode != 0:
        print("  (%s exited with %d)" % (command[0], r.returncode))
    return elapsed, relay.requests - before


def compare(bmc, relay, tools, label):
    results = {}
    for name, command in tools:
        runs = [measure(relay, command()) for _ in range(RUNS)]
        best = min(t for t, _ in runs)
        results[name] = (best, runs[-1][1])
    ours_name = tools[0][0]
    ours = results[ours_name]
    print(label)
    print("%-22s %10s %10s %12s %12s" % ("tool", "best ms", "requests", "time ratio", "req. ratio"))
    for name, (best, datagrams) in results.items():
        print("%-22s %10.1f %10d %12.2f %12.2f" % (name, best * 1000, datagrams, best / ours[0], datagrams / ours[1]))
    print("(ratios: tool / %s; %d runs each, best time, requests of the last run)\n" % (ours_name, RUNS))


def sensor_tools(bmc, relay, state):
    lan = ["-H", relay.addr, "-U", bmc.user, "-P", bmc.password]
    return [
        ("SENSORINFO", lambda: [VESTRIMO, "-HOST=" + relay.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password,
                                "-SENSORINFO"]),
        ("start-up + readings", lambda: [PROBE, relay.addr, bmc.user, bmc.password, "readings"]),
        ("ipmitool sdr elist", lambda: ["ipmitool", "-I", "lan", "-A", "MD5"] + lan + ["sdr", "elist"]),
        ("ipmi-sensors", lambda: ["ipmi-sensors", "-h", relay.addr, "-u", bmc.user, "-p", bmc.password,
                                  "--driver-type=LAN", "--auth-type=MD5", "--quiet-cache",
                                  "--sdr-cache-directory=" + tempfile.mkdtemp(dir=state)]),
    ]


def sensorinfo_runs(state):
    generated = subprocess.run([sys.executable, os.path.join(TESTBMC_DIR, "gen_emu.py"), "--sensors", "200"],
                               capture_output=True, text=True, check=True).stdout
    for label, extra in (("test BMC repository", ""), ("test BMC repository + 200 sensors", generated)):
        with TestBmc(os.path.join(state, "bmc-%d" % len(extra)), extra_emu=extra) as bmc:
            for delay in (0.0, 0.002):
                relay = Relay(bmc.addr, delay)
                try:
                    compare(bmc, relay, sensor_tools(bmc, relay, state),
                            "%s, %s:" % (label, "relay holding each request 2 ms" if delay else "straight"))
                finally:
                    relay.close()


def main():
    state = tempfile.mkdtemp(prefix="sdr_bench_")
    try:
        with TestBmc(os.path.join(state, "bmc")) as bmc:
            relay = Relay(bmc.addr)
            try:
                lan = ["-H", relay.addr, "-U", bmc.user, "-P", bmc.password]
                tools = [
                    ("start-up + readings", lambda: [PROBE, relay.addr, bmc.user, bmc.password, "readings"]),
                    ("ipmitool sdr elist", lambda: ["ipmitool", "-I", "lan", "-A", "MD5"] + lan + ["sdr", "elist"]),
                    ("ipmi-sensors", lambda: ["ipmi-sensors", "-h", relay.addr, "-u", bmc.user, "-p", bmc.password,
                                              "--driver-type=LAN", "--auth-type=MD5", "--quiet-cache",
                                              "--sdr-cache-directory=" + tempfile.mkdtemp(dir=state)]),
                ]
                results = {}
                for name, command in tools:
                    runs = [measure(relay, command()) for _ in range(RUNS)]
                    best = min(t for t, _ in runs)
                    datagrams = runs[-1][1]
                    results[name] = (best, datagrams)
                ours = results["start-up + readings"]
                print("%-22s %10s %10s %12s %12s" % ("tool", "best ms", "requests", "time ratio", "req. ratio"))
                for name, (best, datagrams) in results.items():
                    print("%-22s %10.1f %10d %12.2f %12.2f" % (name, best * 1000, datagrams, best / ours[0],
                                                               datagrams / ours[1]))
                print("(ratios: tool / ours; %d runs each, best time, requests of the last run)" % RUNS)
            finally:
                relay.close()
        if VESTRIMO:
            sensorinfo_runs(state)
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main()
