#!/usr/bin/env python3
"""Bridged answers on the local path, through the /dev/ipmi0 stand-in onto the test BMC: a good
answer equals ipmitool's (LAN, and -I open through the same stand-in); one whose last IPMB
checksum is wrong, or that is cut short, gives the invalid bridged response result (7100h)
and the IPMI tool's raw command fails instead of printing it.

Usage: local_bridge_e2e.py STATEDIR TESTBMC_DIR LIBIPMIDEV PROBE PROGRAM [RUNNER...]
RUNNER (e.g. qemu-i386 -E LD_PRELOAD=...) runs PROGRAM with its own stand-in."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_report import check, status as result  # noqa: E402



def main():
    state, testbmc_dir, lib, probe, program = sys.argv[1:6]
    runner = sys.argv[6:]
    sys.path.insert(0, testbmc_dir)
    from testbmc import TestBmc
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    with TestBmc(state) as bmc:
        target = "0x%02X" % bmc.addr2
        lan = bmc.ipmitool("-t", target, "raw", "6", "1").stdout.split()
        expected = " ".join(b.upper() for b in lan)

        def run(command, fault, preload=True):
            env = dict(os.environ)
            env.pop("LD_PRELOAD", None)
            if preload:
                env["LD_PRELOAD"] = lib
            env["TORQ_IPMIDEV"] = "%s:%d" % (bmc.addr, bmc.si_port)
            env.pop("TORQ_IPMIDEV_GET_MSG_FAULT", None)
            if fault:
                env["TORQ_IPMIDEV_GET_MSG_FAULT"] = fault
            r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=60)
            return r.returncode, r.stdout.decode("latin-1")

        opened = run(["ipmitool", "-I", "open", "-t", target, "raw", "6", "1"], None)
        check("ipmitool -I open through the stand-in agrees with its LAN path",
              opened[0] == 0 and opened[1].split() == lan, "%r\nlan: %s" % (opened, lan))
        for fault, ret in ((None, "0x0000"), ("checksum", "0x7100"), ("cut", "0x7100")):
            name = fault or "good answer"
            status, out = run([probe, target, "0x18", "0x01"], fault)
            lines = out.splitlines()
            check("%s: result %s" % (name, ret), lines[:1] == ["Ret = " + ret], out)
            if not fault:
                check("good answer: data equal ipmitool's", lines[1:2] == ["D=" + expected + " "], out)
            status, out = run(runner + [program, "-EXECX=%s,0x18,0x01" % target], fault, preload=not runner)
            lines = out.splitlines()
            if fault:
                check("%s: the raw command fails" % name, status == 255 and lines[-1:] == ["Ret = 255 = 0xFF"], out)
            else:
                replies = [l for l in lines if l.startswith("r: ")]
                check("good answer: the raw command prints it", status == 0 and
                      replies == ["r: N=1C C=01 P=00 D=" + expected + " "], out)
    return result()


if __name__ == "__main__":
    sys.exit(main())
