#!/usr/bin/env python3
"""CPU time of the storage-tree daemon's update passes over MegaRAID controllers.

Runs the real daemon (plain build) against the RAID library stand-in with 1, 8 and 32 controllers
of 240 drives each (10 enclosures of 24 slots, 20 logical drives of 12 drives), on the test clock
(30 times faster), and takes the daemon's CPU time (all its threads, from the scheduler's
nanosecond counters) between the starts of consecutive passes. The stand-ins keep their own cost
small: the RAID stand-in answers from records it prepares when its scenario changes, writes no
call record and looks at its quiet scenario at most every 100 ms ("quiet"); the command-interface
stand-in blocks while the agent sends nothing.

Prints, per controller count: the pass that reads every controller in full and writes the tree,
a refresh pass (temperatures, the tree written again), and a pass where nothing changed; CPU per
pass and per drive; the growth from 8 to 32 controllers; the share of one core at the 30-second
cadence; and when the first complete tree file appeared.

Last, the daemon's own share at 32 controllers: the share of one core at the cadence without the
stand-ins (the libraries under platform/ that take the place of the BMC's: RAID, XML DOM,
application helper, command interface and the others). Method, per-library attribution: the same
scenario runs once more under `perf record --call-graph dwarf` (sampling the daemon's CPU time,
time stamps on the monotonic clock); each sample falls into the pass during which it was taken
(pass starts as this script saw them), and it is the stand-ins' when any function on its stack
is defined in a stand-in's library (by the symbol names `nm` lists in build/platform/*/*.a, less
those the daemon's own libraries define too, such as shared template code): what a stand-in
calls (libc, json-c, the kernel) is the stand-in's; what the daemon calls directly is the
daemon's. Each pass kind's own fraction of samples times its CPU per pass from the first run
gives the daemon's own share at the cadence. Needs perf; without it the line says so. To check
by hand: `perf report --sort sym` on the kept data (--keep-perf) shows the same split.

Usage: scripts/calvoran_megaraid_bench.py [--bin build/calvoran/Calvoran] [--counts 1,8,32]
For figures, pin it to one core: taskset -c N scripts/calvoran_megaraid_bench.py
"""
import argparse
import glob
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


def stop(proc, seconds):
    """Asks the process to stop as Ctrl-C does, and kills it when it has not within seconds."""
    proc.send_signal(signal.SIGINT)
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run(binary, count, passes, profile=None):
    """The passes' kinds and CPU; with profile (a perf data path), perf samples the daemon from
    the third pass on, and the pass starts on the monotonic clock come back too."""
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
    starts = []          # (cpu at the pass start, log offset, monotonic time)
    first_tree = None    # seconds after start, real clock
    seen = 0
    text = ""
    deadline = started + 60 + count * 6
    perf = None
    perf_started = None
    try:
        while len(starts) <= passes and time.monotonic() < deadline:
            cpu = cpu_ns(proc.pid)
            now = time.monotonic()
            try:
                with open(log_path) as f:
                    text = f.read()
            except OSError:
                text = ""
            n = text.count(PASS)
            if n > seen:
                starts.append((cpu, text.rfind(PASS), now))
                seen = n
                if profile and perf is None and len(starts) >= 3:
                    perf = subprocess.Popen(["perf", "record", "-q", "-F", "2000", "--call-graph", "dwarf,32768",
                                             "-k", "CLOCK_MONOTONIC", "-p", str(proc.pid), "-o", profile],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    perf_started = time.monotonic()
            if first_tree is None and os.path.exists(tree_path):
                with open(tree_path) as f:
                    if 'PhysicalDrive Nr="%d"' % (DRIVES - 1) in f.read():
                        first_tree = time.monotonic() - started
            time.sleep(0.002)
    finally:
        if perf is not None:
            stop(perf, 60)
        stop(proc, 30)
        out.close()
    # Each pass: the CPU up to the next pass's start, and what its log lines say it did.
    results = []
    intervals = []       # (kind, monotonic start, monotonic end) of passes perf saw whole
    for (cpu, at, t0), (next_cpu, next_at, t1) in zip(starts, starts[1:]):
        part = text[at:next_at]
        kind = ("full" if FULL_READ in part else "refresh" if WRITTEN in part else
                "unchanged" if UNCHANGED in part else "other")
        results.append((kind, (next_cpu - cpu) / 1e6))
        # perf attaches within a fraction of a second: a pass counts from the next one on.
        if perf_started is not None and t0 > perf_started + 0.5:
            intervals.append((kind, t0, t1))
    write_pass = None
    passes_text = text.split(PASS)[1:]
    for i, part in enumerate(passes_text):
        if WRITTEN in part and FULL_READ in part:
            write_pass = i + 1
            break
    shutil.rmtree(root, ignore_errors=True)
    if profile:
        return results, first_tree, write_pass, intervals
    return results, first_tree, write_pass


def defined_symbols(paths):
    """Names of the functions the archives and objects define (as the linker sees them)."""
    names = set()
    for path in paths:
        try:
            out = subprocess.run(["nm", "--defined-only", "-P", path], capture_output=True, text=True).stdout
        except OSError:
            continue
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[1] in ("T", "t", "W", "w"):
                names.add(parts[0])
    return names


def standin_symbols(binary):
    """Functions of the stand-ins' libraries that the daemon's own code does not define too."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(binary)))
    standins = defined_symbols(glob.glob(os.path.join(build, "platform", "*", "*.a")))
    own = defined_symbols(glob.glob(os.path.join(build, "calvoran", "*.a")) +
                          glob.glob(os.path.join(build, "calvoran", "CMakeFiles", "Calvoran.dir", "*.o")))
    return standins - own


def attribute(profile, intervals, standins):
    """Per pass kind: (samples, samples of the stand-ins) of the daemon's samples in those passes."""
    out = subprocess.run(["perf", "script", "-i", profile, "--no-demangle", "-F", "time,ip,sym"],
                         capture_output=True, text=True).stdout
    counts = {}
    for block in out.split("\n\n"):
        lines = [l for l in block.splitlines() if l.strip()]
        if not lines:
            continue
        try:
            t = float(lines[0].strip().rstrip(":"))
        except ValueError:
            continue
        kind = next((k for k, t0, t1 in intervals if t0 <= t < t1), None)
        if kind is None:
            continue
        frames = [l.split(None, 1)[1].split(" (inlined)")[0] for l in lines[1:] if len(l.split(None, 1)) == 2]
        total, stand = counts.get(kind, (0, 0))
        counts[kind] = (total + 1, stand + (1 if any(f in standins for f in frames) else 0))
    return counts


def own_share(binary, count, passes, per_pass, keep):
    """The daemon's own share of one core at the cadence, or the reason there is none."""
    if shutil.which("perf") is None or shutil.which("nm") is None:
        return "not measured (needs perf and nm)"
    standins = standin_symbols(binary)
    if not standins:
        return "not measured (no stand-in libraries found beside the daemon's build)"
    folder = tempfile.mkdtemp(prefix="calvoran-perf-")
    profile = os.path.join(folder, "perf.data")
    try:
        _, _, _, intervals = run(binary, count, passes, profile)
        if not os.path.exists(profile):
            return "not measured (perf record failed: perf_event_paranoid?)"
        counts = attribute(profile, intervals, standins)
    finally:
        if keep:
            print("perf data kept: %s" % profile)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    own = {}
    for kind in ("refresh", "unchanged"):
        total, stand = counts.get(kind, (0, 0))
        if total == 0 or (count, kind) not in per_pass:
            return "not measured (no samples of a %s pass)" % kind
        own[kind] = (total - stand) / total
        print("%s pass at %d controllers: %d samples, %.1f%% in the stand-ins, daemon's own %.2f ms/pass"
              % (kind, count, total, 100.0 * stand / total, own[kind] * per_pass[(count, kind)]))
    cycle = 15 * per_pass[(count, "refresh")] * own["refresh"] + 15 * per_pass[(count, "unchanged")] * own["unchanged"]
    return "%.3f%% of one core (32 x %d drives, 30 s cadence; stand-ins left out by per-library attribution)" % (
        cycle / (30 * 30 * 1000) * 100, DRIVES)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/calvoran/Calvoran")
    parser.add_argument("--counts", default="1,8,32")
    parser.add_argument("--passes", type=int, default=8)
    parser.add_argument("--keep-perf", action="store_true", help="keep the perf data of the attribution run")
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
        print("daemon's own share: %s" % own_share(args.bin, 32, args.passes, per_pass, args.keep_perf))


if __name__ == "__main__":
    main()
