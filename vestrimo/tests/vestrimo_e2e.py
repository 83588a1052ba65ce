#!/usr/bin/env python3
"""End-to-end runs of the IPMI tool against the test BMC, compared with ipmitool.

Usage: vestrimo_e2e.py SCENARIO STATEDIR TESTBMC_DIR PROGRAM [RUNNER...]
  SCENARIO  exec | failures | bridge | local
  PROGRAM   VESTRIMO64 or VESTRIMO32; RUNNER (e.g. qemu-i386) goes in front of it.
Every simulator started here is stopped by its PID (the TestBmc context)."""
import os
import re
import shutil
import subprocess
import sys
import time

TITLE = "IPMI (Intelligent Platform Management) Tool V2.16"
USAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "usage.golden")
RUN_TIMEOUT = 60
failures = []


def check(name, cond, detail=""):
    print("%s %s" % ("OK  " if cond else "FAIL", name))
    if not cond:
        print("    " + detail.replace("\n", "\n    "))
        failures.append(name)


class Tool:
    def __init__(self, program, runner):
        self.command = list(runner) + [program]

    def run(self, *args, env=None):
        """Runs the tool; returns (exit status, output lines, seconds until each line)."""
        start = time.monotonic()
        full_env = dict(os.environ)
        full_env.pop("IPMI_PASSWORD", None)
        full_env.update(env or {})
        proc = subprocess.Popen(self.command + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=full_env)
        lines, times = [], []
        try:
            for raw in proc.stdout:
                lines.append(raw.decode("latin-1").rstrip("\n"))
                times.append(time.monotonic() - start)
            status = proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        return status, lines, times


def trace_bytes(line, head):
    """The data bytes of a trace line "S: N=.. C=.. D=" / "R: N=.. C=.. P=.. D=", each "%02X "."""
    if not line.startswith(head):
        return None
    data = line[len(head):]
    if len(data) % 3:
        return None
    items = [data[i:i + 3] for i in range(0, len(data), 3)]
    if any(not re.fullmatch(r"[0-9A-F]{2} ", item) for item in items):
        return None
    return [int(item[:2], 16) for item in items]


def ipmitool_bytes(text):
    return [int(x, 16) for x in text.split()]


def lan(bmc):
    return ["-HOST=" + bmc.addr, "-USR=" + bmc.user, "-PWD=" + bmc.password]


def check_raw_exchange(name, tool_result, expected_reply, request_line="S: N=18 C=01 D=",
                       reply_head="R: N=1C C=01 P=00 D="):
    """The raw command's output: title, empty line, one request and one reply line, empty line, Ret."""
    status, lines, _ = tool_result
    text = "\n".join(lines)
    check(name + ": exit status 0", status == 0, "status %d\n%s" % (status, text))
    check(name + ": title and empty line", lines[:2] == [TITLE, ""], text)
    requests = [line for line in lines if line.startswith("S: ")]
    replies = [line for line in lines if line.startswith("R: ")]
    check(name + ": one request line", requests == [request_line], text)
    check(name + ": one reply line", len(replies) == 1 and replies[0].startswith(reply_head), text)
    got = trace_bytes(replies[0], reply_head) if replies else None
    check(name + ": reply bytes equal ipmitool's", got == expected_reply, "%s\nipmitool: %s" % (got, expected_reply))
    check(name + ": empty line, then the result line", lines[-2:] == ["", "Ret = 0 = 0x00"], text)


def scenario_exec(tool, bmc):
    expected = ipmitool_bytes(bmc.ipmitool("raw", "0x06", "0x01").stdout)
    check_raw_exchange("EXEC Get Device ID", tool.run(*lan(bmc), "-EXEC=0x18,0x01"), expected)
    # The flash tool's spelling: lower-case keyword, decimal numbers.
    check_raw_exchange("exec in lower case", tool.run(*lan(bmc), "-exec=24,1"), expected)
    # A request with data: Get Channel Info of channel 1.
    expected = ipmitool_bytes(bmc.ipmitool("raw", "0x06", "0x42", "0x01").stdout)
    check_raw_exchange("EXEC with data", tool.run(*lan(bmc), "-EXEC=0x18,0x42,0x01"), expected,
                       request_line="S: N=18 C=42 D=01 ", reply_head="R: N=1C C=42 P=00 D=")
    # A refused command: the reply line shows the completion code, the result is 255.
    status, lines, _ = tool.run(*lan(bmc), "-EXEC=0x18,0xFF")
    check("completion code gives 255", status == 255 and lines[-1] == "Ret = 255 = 0xFF"
          and any(re.match(r"R: N=1C C=FF P=(?!00)[0-9A-F]{2} D=", line) for line in lines), "\n".join(lines))
    # Session set-up is traced only with -debug.
    status, lines, _ = tool.run(*lan(bmc), "-EXEC=0x18,0x01", "-debug")
    check("-debug traces the session set-up", status == 0 and sum(l.startswith("S: ") for l in lines) >= 5
          and "ActivateSession(MaximumPrivilegeLevelRequested = 4)" in lines, "\n".join(lines))


def scenario_failures(tool, bmc):
    # Wrong password: the simulator stays silent; the result comes after one 5 s receive time-out.
    # -debug writes each line as it happens: the wait is timed from the select() that runs out to
    # its time-out line, so a slow start of the program does not count. (The session's close,
    # traced after the result, waits for its own reply.)
    status, lines, times = tool.run("-HOST=" + bmc.addr, "-USR=admin", "-PWD=wrong", "-EXEC=0x18,0x01", "-debug")
    results = [i for i, line in enumerate(lines) if line.startswith("Ret = ")]
    check("wrong password gives 24", status == 24 and [lines[i] for i in results] == ["Ret = 24 = 0x18"],
          "\n".join(lines))
    waits = [times[i + 1] - times[i] for i in range(results[0] if results else 0)
             if lines[i] == "  select()" and lines[i + 1].startswith("    errno = ")]
    check("wrong password waits one 5 s time-out", len(waits) == 1 and 4.5 <= waits[0] < 9.5, str(waits))
    # Unknown user: Get Session Challenge answers 81h.
    status, lines, _ = tool.run("-HOST=" + bmc.addr, "-USR=nobody", "-PWD=secret", "-EXEC=0x18,0x01")
    check("unknown user gives 181h", lines[-1:] == ["Ret = 385 = 0x181"] and status == 0x81,
          "status %d\n%s" % (status, "\n".join(lines)))
    # A 17-character password: 21, before any datagram.
    status, lines, _ = tool.run("-HOST=" + bmc.addr, "-USR=admin", "-PWD=12345678901234567", "-EXEC=0x18,0x01",
                                "-debug")
    check("17-character password gives 21 with nothing sent",
          status == 21 and lines[-1] == "Ret = 21 = 0x15" and "  sendto()" not in lines, "\n".join(lines))
    # 249 request data bytes: refused by the transport before sending, the raw command gives 255.
    data = ",".join(["0"] * 249)
    status, lines, _ = tool.run(*lan(bmc), "-EXEC=0x18,0x01," + data)
    sent = [line for line in lines if line.startswith("S: N=18 C=01")]
    check("249 data bytes are not sent", status == 255 and lines[-1] == "Ret = 255 = 0xFF" and len(sent) == 1
          and "  sendto()" not in lines and not any(l.startswith("R: ") for l in lines), "\n".join(lines))
    data = ",".join(["0"] * 248)
    status, lines, _ = tool.run(*lan(bmc), "-EXEC=0x18,0x01," + data)
    check("248 data bytes are sent", "    SendLength = 285" in lines, "\n".join(lines))
    # Nobody at the address.
    from testbmc import pick_free_address
    silent = pick_free_address()
    status, lines, times = tool.run("-HOST=" + silent, "-USR=admin", "-PWD=secret", "-EXEC=0x18,0x01")
    check("silent address gives 24", status == 24 and lines == [TITLE, "", "Ret = 24 = 0x18"], "\n".join(lines))
    # No host and no local device.
    status, lines, _ = tool.run("-EXEC=0x18,0x01", env={"LD_PRELOAD": ""})
    check("no host and no device gives 48", status == 48 and lines == [TITLE, "", "Ret = 48 = 0x30"],
          "\n".join(lines))
    # A question mark with a host that does not answer: only the title and the time-out.
    status, lines, _ = tool.run("-HOST=" + silent, "-?")
    check("usage needs an open transport", status == 24 and lines == [TITLE, "", "Ret = 24 = 0x18"],
          "\n".join(lines))


def scenario_bridge(tool, bmc):
    target = "0x%02X" % bmc.addr2
    expected = ipmitool_bytes(bmc.ipmitool("-t", target, "raw", "6", "1").stdout)
    status, lines, _ = tool.run(*lan(bmc), "-EXECX=%s,0x18,0x01" % target)
    text = "\n".join(lines)
    check("EXECX exit status 0", status == 0 and lines[-2:] == ["", "Ret = 0 = 0x00"], text)
    bridged_request = [line for line in lines if line.startswith("s: ")]
    bridged_reply = [line for line in lines if line.startswith("r: ")]
    check("EXECX bridged request line", bridged_request == ["s: N=18 C=01 D="], text)
    got = trace_bytes(bridged_reply[0], "r: N=1C C=01 P=00 D=") if len(bridged_reply) == 1 else None
    check("EXECX reply equals ipmitool -t", got == expected, "%s\nipmitool: %s" % (got, expected))
    # The BMC's own address is not bridged.
    expected = ipmitool_bytes(bmc.ipmitool("raw", "6", "1").stdout)
    check_raw_exchange("EXECX to the BMC itself", tool.run(*lan(bmc), "-EXECX=0x20,0x18,0x01"), expected)


def scenario_local(tool, bmc):
    expected = ipmitool_bytes(bmc.ipmitool("raw", "0x06", "0x01").stdout)
    env = {"LD_PRELOAD": PRELOAD, "TESTBMC_IPMIDEV": "%s:%d" % (bmc.addr, bmc.si_port)}
    check_raw_exchange("local EXEC Get Device ID", tool.run("-EXEC=0x18,0x01", env=env), expected)
    target = "0x%02X" % bmc.addr2
    expected = ipmitool_bytes(bmc.ipmitool("-t", target, "raw", "6", "1").stdout)
    status, lines, _ = tool.run("-EXECX=%s,0x18,0x01" % target, env=env)
    replies = [line for line in lines if line.startswith("r: ")]
    got = trace_bytes(replies[0], "r: N=1C C=01 P=00 D=") if len(replies) == 1 else None
    check("local EXECX reply equals ipmitool -t", status == 0 and got == expected,
          "%s\nipmitool: %s\n%s" % (got, expected, "\n".join(lines)))
    # A request to LUN 1 is answered on LUN 1 and passes the comparison.
    status, lines, _ = tool.run("-EXEC=0x19,0x01", env=env)
    replies = [line for line in lines if line.startswith("R: ")]
    check("local LUN 1 answered on LUN 1", status == 0 and len(replies) == 1
          and replies[0].startswith("R: N=1D C=01 P=00 D="), "\n".join(lines))
    # No arguments: the local device opens, so the usage text follows the title.
    with open(USAGE) as f:
        usage = f.read().split("\n")[:-1]
    status, lines, _ = tool.run(env=env)
    check("no arguments print the usage text", status == 0 and lines == [TITLE, ""] + usage + ["Ret = 0 = 0x00"],
          "status %d\n%s" % (status, "\n".join(lines)))


SCENARIOS = {"exec": scenario_exec, "failures": scenario_failures, "bridge": scenario_bridge,
             "local": scenario_local}


def main():
    global TESTBMC_DIR, PRELOAD
    scenario, state, TESTBMC_DIR, program = sys.argv[1:5]
    runner = sys.argv[5:]
    PRELOAD = os.environ.get("VESTRIMO_E2E_PRELOAD", "")
    sys.path.insert(0, TESTBMC_DIR)
    from testbmc import TestBmc
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    with TestBmc(state) as bmc:
        SCENARIOS[scenario](Tool(program, runner), bmc)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
