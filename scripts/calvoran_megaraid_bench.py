#!/usr/bin/env python3
"""CPU time of the storage-tree daemon's update passes over MegaRAID controllers.

Runs the real daemon (plain build) against the RAID library stand-in with 1, 8 and 32 controllers
of 240 drives each (10 enclosures of 24 slots, 20 logical drives of 12 drives), on the test clock
(30 times faster), and takes the daemon's CPU time (all its threads, from the scheduler's
nanosecond counters) between the starts of consecutive passes. The stand-ins keep their own cost
small: the RAID stand-in answers from an index of its scenario, made again only when the file
changes, and writes no call record ("quiet"); the command-interface stand-in blocks while the agent
sends nothing.

Prints, per controller count: the pass that reads every controller in full and writes the tree,
a refresh pass (temperatures, the tree written again), and a pass where nothing changed; CPU per
pass and per drive; the growth from 8 to 32 controllers; the share of one core at the 30-second
cadence; and when the first complete tree file appeared.

Usage: scripts/calvoran_megaraid_bench.py [--bin build/calvoran/Calvoran] [--counts 1,8,32]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCALE = 30
DRIVES = 240
ENCLOSURES, SLOTS = 10, 24
LDS, PER_LD = 20, 12
PASS = "updateRAIDStorageTree():\t Use Out-of-Band RAID data!"
WRITTEN = "writeRST2File():\t\t Have successfully written RST XML file!"
UNCHANGED = "no changes on oobMRCache"
FULL_READ = "createCache_CtrlInfo():\t\t update oobMRCache for ctrlIdx="


def controller(i):
    pds = []
    for k in range(DRIVES):
        e, slot = divmod(k, SLOTS)
        info = [{"at": 184, "u16": 0x18}, {"at": 189, "u8": 0x20}, {"at": 402, "u8": 30 + k % 7},
                {"at": 12, "text": "VENDOR  "}, {"at": 20, "text": "PRODUCT %d" % k}]
        pd = {"id": k, "enclosure": 250 + e, "slot": slot, "info": info}
        if k % 10 == 0:
            info.append({"at": 370, "u8": 1})
            pd["ssd"] = {"flags": 1, "ratedEndurance": 2, "powerOnHours": 1000 + k, "bytesWritten": 1 << 39}
        pds.append(pd)
    status = [{"at": 4, "u32": SLOTS}, {"at": 8, "u32": 2}, {"at": 12, "u32": 4}, {"at": 16, "u32": 3}]
    status += [{"at": 32 + 8 * (SLOTS + n), "u32": 1} for n in range(9)]
    enclosures = [{"id": 250 + e, "connector": e % 2, "entry": [{"at": 10, "u8": 2}], "status": status,
                   "info": [{"at": 12, "text": "ACME    "}, {"at": 20, "text": "Backplane       "}]}
                  for e in range(ENCLOSURES)]
    arrays = [{"ref": a, "drives": [[a * PER_LD + d, 250 + (a * PER_LD + d) // SLOTS, (a * PER_LD + d) % SLOTS]
                                    for d in range(PER_LD)]} for a in range(LDS)]
    lds = [{"target": j, "name": "ld%d" % j,
            "info": [{"at": 0, "u8": j}, {"at": 37, "u8": 1}, {"at": 80, "u16": j}]} for j in range(LDS)]
    return {"id": 16 + i, "number": i,
            "info": [{"at": 1344, "text": "Corvista RAID EP420i"}, {"at": 1456, "u8": 1}, {"at": 1472, "u16": LDS},
                     {"at": 1506, "u8": 32}],
            "ops": {"0x05010000": [{"at": 0, "u8": 5}]},
            "sasConnectors": [{"at": 0, "u32": 2}, {"at": 12, "text": "Port 0 - 3"}, {"at": 32, "text": "Port 4 - 7"}],
            "enclosures": enclosures, "pds": pds, "arrays": arrays, "lds": lds,
            "eventLog": {"newest": 100}}


def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    except OSError:
        pass
    return total


def run(binary, count, passes):
    root = tempfile.mkdtemp(prefix="calvoran-bench-")
    for d in ("var", "var/standin", "tmp"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    standin = os.path.join(root, "var/standin")
    with open(os.path.join(standin, "appHelper.json"), "w") as f:
        json.dump({"hostState": 3, "config": {"0x1aa0/0": 1}}, f)
    with open(os.path.join(standin, "raid.json"), "w") as f:
        json.dump({"quiet": True, "controllers": [controller(i) for i in range(count)]}, f)
    env = dict(os.environ, TORQ_ROOT=root, CALVORAN_TIME_SCALE=str(SCALE))
    log_path = os.path.join(root, "var/LogFile.Calvoran.log")
    tree_path = os.path.join(root, "var/RAIDStorageDeviceTree.xml")
    out = open(os.path.join(root, "stdout"), "w")
    proc = subprocess.Popen([binary, "-D"], env=env, stdout=out, stderr=subprocess.STDOUT)
    started = time.monotonic()
    starts = []          # (cpu at the pass start, log offset)
    first_tree = None    # seconds after start, real clock
    seen = 0
    text = ""
    deadline = started + 60 + count * 6
    try:
        while len(starts) <= passes and time.monotonic() < deadline:
            cpu = cpu_ns(proc.pid)
            try:
                with open(log_path) as f:
                    text = f.read()
            except OSError:
                text = ""
            n = text.count(PASS)
            if n > seen:
                starts.append((cpu, text.rfind(PASS)))
                seen = n
            if first_tree is None and os.path.exists(tree_path):
                with open(tree_path) as f:
                    if 'PhysicalDrive Nr="%d"' % (DRIVES - 1) in f.read():
                        first_tree = time.monotonic() - started
            time.sleep(0.002)
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        out.close()
    # Each pass: the CPU up to the next pass's start, and what its log lines say it did.
    results = []
    for (cpu, at), (next_cpu, next_at) in zip(starts, starts[1:]):
        part = text[at:next_at]
        kind = ("full" if FULL_READ in part else "refresh" if WRITTEN in part else
                "unchanged" if UNCHANGED in part else "other")
        results.append((kind, (next_cpu - cpu) / 1e6))
    write_pass = None
    passes_text = text.split(PASS)[1:]
    for i, part in enumerate(passes_text):
        if WRITTEN in part and FULL_READ in part:
            write_pass = i + 1
            break
    shutil.rmtree(root, ignore_errors=True)
    return results, first_tree, write_pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/calvoran/Calvoran")
    parser.add_argument("--counts", default="1,8,32")
    parser.add_argument("--passes", type=int, default=8)
    args = parser.parse_args()
    if not os.access(args.bin, os.X_OK):
        sys.exit("no daemon at %s: build the target Calvoran first" % args.bin)
    per_pass = {}
    print("controllers  drives  pass kind   CPU ms/pass  us/pass/drive  (passes)")
    for count in [int(c) for c in args.counts.split(",")]:
        results, first_tree, write_pass = run(args.bin, count, args.passes)
        drives = count * DRIVES
        for kind in ("full", "refresh", "unchanged"):
            values = [ms for k, ms in results if k == kind]
            if not values:
                continue
            ms = min(values) if kind != "full" else max(values)
            per_pass[(count, kind)] = ms
            print("%11d  %6d  %-10s %12.2f  %13.3f  (%d)" % (count, drives, kind, ms, ms * 1000 / drives, len(values)))
        if write_pass:
            # Passes follow each other 2 s apart while a rebuild is pending; the pass that reads the
            # controllers waits 1 s per controller before reading its configuration.
            print("%11d  first complete tree written by pass %d (%.2f s after start on the x%d clock; on the real"
                  " clock about %d s: 2 s between passes, 1 s per controller)"
                  % (count, write_pass, first_tree or -1, SCALE, 2 * (write_pass - 1) + count + 1))
    for kind in ("full", "refresh", "unchanged"):
        if (8, kind) in per_pass and (32, kind) in per_pass and per_pass[(8, kind)] > 0:
            print("growth 8 -> 32 controllers, %s pass: x%.2f (linear: x4.00)"
                  % (kind, per_pass[(32, kind)] / per_pass[(8, kind)]))
    if (32, "refresh") in per_pass and (32, "unchanged") in per_pass:
        # Of 30 passes every 30 s each cycle: odd passes refresh temperatures, even ones find nothing.
        cycle = 15 * per_pass[(32, "refresh")] + 15 * per_pass[(32, "unchanged")]
        print("32 x %d drives at the 30 s cadence: %.3f%% of one core (15 refresh and 15 unchanged passes per 15 min)"
              % (DRIVES, cycle / (30 * 30 * 1000) * 100))


if __name__ == "__main__":
    main()
