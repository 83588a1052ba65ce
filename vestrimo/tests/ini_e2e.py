#!/usr/bin/env python3
"""The INI run against the test BMC: result lines, exit status and error.log, compared with
what ipmitool reads from the same BMC.

    ini_e2e.py STATE_DIR TESTBMC_DIR VESTRIMO [RUNNER]

RUNNER (e.g. qemu-i386) runs an i386 build. The sensors the steps need beyond the standard
contents (processor, button, physical security, other units) are added to the test BMC's
repository at its start.
"""
import os
import re
import shutil
import subprocess
import sys

STATE, TESTBMC_DIR, VESTRIMO = (os.path.abspath(a) for a in sys.argv[1:4])
RUNNER = sys.argv[4:5]
sys.path.insert(0, TESTBMC_DIR)
from testbmc import Checks, TestBmc  # noqa: E402
import gen_emu  # noqa: E402

check = Checks()


def hexs(data):
    return " ".join("0x%02x" % x for x in data)


def compact(num, stype, evtype, name, entity=(0x03, 0x01), caps=0x40):
    body = [0x20, 0x00, num, entity[0], entity[1], 0x67, caps, stype, evtype,
            0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xC0, 0x00, 0x00, 0x01, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00] + gen_emu.idstr(name)
    return gen_emu.sdr(0x02, body)


def added_sensors():
    """bmc.emu lines of the sensors the steps read beyond the standard contents: other units
    44h (threshold) and 45h (discrete), a temperature sensor 46h without upper thresholds,
    processor 41h, button 42h, physical security 43h, each with a state or value of its own."""
    other = gen_emu.full_sensor(0x44, 0x07, 0x02, 0x0B, 0, 1, 0, 0, 50, (90, 80, 70, 10, 20, 30), "Other Units")
    # a temperature sensor with lower thresholds only
    inlet = gen_emu.full_sensor(0x46, 0x37, 0x01, 0x01, 1, 1, 0, 0, 25, (0, 0, 0, 5, 10, 15), "Inlet Temp",
                                readable=0x07)
    lines = ["main_sdr_add 0x20 " + hexs(other),
             "sensor_add 0x20 0 0x44 0x0b 0x01",
             "sensor_set_threshold 0x20 0 0x44 settable 111111 90 80 70 10 20 30",
             "sensor_set_value 0x20 0 0x44 50 0",
             "main_sdr_add 0x20 " + hexs(inlet),
             "sensor_add 0x20 0 0x46 0x01 0x01",
             "sensor_set_threshold 0x20 0 0x46 settable 000111 0 0 0 5 10 15",
             "sensor_set_value 0x20 0 0x46 30 0"]
    for num, stype, evtype, name, bit in ((0x41, 0x07, 0x6F, "CPU1 Status", 7), (0x42, 0x14, 0x6F, "Power Button", 0),
                                          (0x43, 0x05, 0x6F, "Chassis Open", 0), (0x45, 0x0B, 0x6F, "Other State", 2)):
        lines += ["main_sdr_add 0x20 " + hexs(compact(num, stype, evtype, name)),
                  "sensor_add 0x20 0 0x%02x 0x%02x 0x%02x" % (num, stype, evtype),
                  "sensor_set_bit_clr_rest 0x20 0 0x%02x %d 0" % (num, bit)]
    return "\n".join(lines) + "\n"


def state_word(bmc, num):
    b = [int(x, 16) for x in bmc.ipmitool("raw", "4", "0x2d", "0x%02x" % num).stdout.split()]
    return b[2] | (b[3] & 0x7F) << 8


def sensor_get(bmc, name):
    out = bmc.ipmitool("sensor", "get", name).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.partition(":")
        values[key.strip()] = value.strip()
    return values


def vestrimo(bmc, cwd, *args):
    r = subprocess.run(RUNNER + [VESTRIMO, "-HOST=" + bmc.addr, "-USR=admin", "-PWD=secret"] + list(args),
                       capture_output=True, timeout=120, cwd=cwd)
    return r.returncode, r.stdout.decode("latin1")


def run_lines(out):
    """The lines of the run, from the first step line to the result line."""
    lines = out.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(("OK:", "ERROR:"))), len(lines))
    return lines[start:]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def get_device_ids(bmc):
    return sum(1 for line in bmc.plugin_log() if " N=18 C=01 " in line)


def main():
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(STATE)
    work = os.path.join(STATE, "work")
    os.makedirs(work)
    with TestBmc(os.path.join(STATE, "bmc"), extra_emu=added_sensors()) as bmc:
        # What ipmitool sees
        b = [int(x, 16) for x in bmc.ipmitool("raw", "6", "1").stdout.split()]
        minor = (b[3] >> 4) * 10 + (b[3] & 0x0F)
        aux = b[11] | b[12] << 8 | b[13] << 16 | b[14] << 24
        ident = [b[0], b[1] & 0x0F, b[2] & 0x7F, minor, b[6] | b[7] << 8 | (b[8] & 0x0F) << 16, b[9] | b[10] << 8, aux]
        exp = "0x%X,%d,%d,%d,0x%X,0x%X,0x%X" % tuple(ident)
        obs = "0x%X,%d,%d,%d,0x%X,0x%X,0x%X" % tuple(ident)
        temp = sensor_get(bmc, "CPU1 Temp")
        reading = int(float(temp["Sensor Reading"].split()[0]))
        unc = int(float(temp["Upper Non-Critical"]))
        volt = sensor_get(bmc, "12V")
        u, l = float(volt["Upper Non-Critical"]), float(volt["Lower Non-Critical"])
        sdr = bmc.ipmitool("sdr", "get", "12V").stdout
        nominal = float(re.search(r"Nominal Reading\s*:\s*([0-9.]+)", sdr).group(1))
        vreading = int(round(float(volt["Sensor Reading"].split()[0]) * 1000))
        vup, vlow = int(1000 * u - 100 * (u - nominal)), int(1000 * l + 100 * (nominal - l))
        intrusion = state_word(bmc, 0x43)
        button = state_word(bmc, 0x42)
        other_state = state_word(bmc, 0x45)

        # 1. Lines in reverse table order run in the table's order
        write(os.path.join(work, "t.ini"), "\n".join([
            "[Other]", "SELTest=1",
            "[Run]",
            "ChassisIntrusion=0x%X" % intrusion,
            "Button=0x%X" % button,
            "Processor=1",
            "PowerSupply=1",
            "OtherLowerLimit=40000,0x%X" % other_state,
            "OtherUpperLimit=60000,0",
            "VoltageLowerLimit=10", "VoltageUpperLimit=-1",
            "TemperatureUpperLimit=-5",
            "BMCDeviceId=" + exp, ""]))
        rc, out = vestrimo(bmc, work, "-INI=t.ini", "-INISECTION=Run")
        lines = run_lines(out)
        want = ["OK:    ReadINIFile t.ini [Run]",
                "OK:    StartupIPMICommunication",
                "OK:    BMCDeviceId: Exp=%s Obs=%s" % (exp, obs),
                "OK:    Temperature0 (CPU1 Temp): S=Ok Obs=%d Limits=[0,%d]" % (reading, unc - 5),
                "OK:    Voltage0 (12V): S=Ok Obs=%d Limits=[%d,%d]" % (vreading, vlow, vup),
                "OK:    Other0 (Other Units): S=Ok Obs=50000 Limits=[40000,60000]"]
        check(lines[:len(want)] == want, "identity, temperature, voltage and other-units lines:\n  " +
              "\n  ".join(lines[:len(want)]))
        rest = lines[len(want):]
        order = ["Other1 (Other State)", "PowerSupply0 (PSU 1)", "Processor0 (CPU1 Status)", "Button0 (Power Button)",
                 "ChassisIntrusion: Exp="]
        check(len(rest) == len(order) + 2 and all(rest[i].startswith("OK:    " + order[i]) for i in range(len(order))),
              "discrete steps in the table's order:\n  " + "\n  ".join(rest))
        check(rest[-2:] == ["", "Ret = 0 = 0x00"] and rc == 0, "run result 0")
        check(not os.path.exists(os.path.join(work, "error.log")), "no error.log after a passing run")

        # 2. A failing step: its code, no later step, one log entry per run after older text
        write(os.path.join(work, "error.log"), "older text\n")
        write(os.path.join(work, "fail.ini"), "ChassisIntrusion=0x%X\nOEMFanTest=3\nTemperatureUpperLimit=%d\n" %
              (intrusion, reading - 1))
        for _ in range(2):
            before = len(bmc.plugin_log())
            rc, out = vestrimo(bmc, work, "-INI=fail.ini")
            check(not any(" C=F5 " in line for line in bmc.plugin_log()[before:]),
                  "no request of a later step (the fan test's nominal reset)")
            lines = run_lines(out)
            line = "ERROR: Temperature0 (CPU1 Temp): S=Ok Obs=%d Limits=[0,%d]" % (reading, reading - 1)
            check(lines == ["OK:    ReadINIFile fail.ini []", "OK:    StartupIPMICommunication", line, "",
                            "Ret = 20 = 0x14"] and rc == 20, "failing temperature step ends the run with 20")
        with open(os.path.join(work, "error.log")) as f:
            log = f.read().split("\n")
        entries = [i for i, text in enumerate(log) if text == "[VESTRIMO]"]
        check(log[0] == "older text" and len(entries) == 2 and log[len(log) - 1] == "", "error.log keeps old text")
        for i in entries:
            check(log[i - 1] == "" and log[i + 1].startswith("  Version=IPMI") and
                  re.fullmatch(r"  TimeStamp=\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", log[i + 2]) is not None and
                  log[i + 3] == "  Error=%s R=20" % line[len("ERROR: "):], "five-line entry")

        # a reading equal to its limit passes; BMCDeviceId with the minor revision one off fails
        write(os.path.join(work, "edge.ini"), "TemperatureUpperLimit=%d\nBMCDeviceId=,,,%d\n" % (reading, minor + 1))
        rc, out = vestrimo(bmc, work, "-INI=edge.ini")
        check(rc == 10 and "ERROR: BMCDeviceId: Exp=" in out and "Temperature0" not in out,
              "identity field off fails with 10 before the sensors")
        write(os.path.join(work, "edge.ini"), "TemperatureUpperLimit=%d\nTemperatureUpperLimit=,,%d\n" % (reading, 50))
        rc, out = vestrimo(bmc, work, "-INI=edge.ini")
        check(rc == 20 and "OK:    Temperature0 (CPU1 Temp): S=Ok Obs=%d Limits=[0,%d]" % (reading, reading) in out
              and "ERROR: Temperature2: Sensor not found" in out, "limit equal passes; a slot past the sensors fails")
        write(os.path.join(work, "edge.ini"), "VoltageLowerLimit=%d\nVoltageUpperLimit=13000\n" % (vreading + 1))
        rc, out = vestrimo(bmc, work, "-INI=edge.ini")
        check(rc == 22 and "ERROR: Voltage0 (12V): S=Ok Obs=%d Limits=[%d,13000]" % (vreading, vreading + 1) in out,
              "a voltage one millivolt below its limit fails with 22")
        # without upper thresholds a negative limit stays as given, and prints signed
        write(os.path.join(work, "edge.ini"), "TemperatureUpperLimit=,-5\n")
        rc, out = vestrimo(bmc, work, "-INI=edge.ini")
        check(rc == 20 and "ERROR: Temperature1 (Inlet Temp): S=Ok Obs=30 Limits=[0,-5]" in out,
              "negative limit without upper thresholds stays -5")
        write(os.path.join(work, "edge.ini"), "SensorWeak=1\nTemperatureUpperLimit=%d,,%d,%d\nChassisIntrusion=0x%X\n"
              % (reading, reading, reading, intrusion))
        rc, out = vestrimo(bmc, work, "-INI=edge.ini")
        check(rc == 0 and "Temperature2" not in out and "Temperature3" not in out and "OK:    ChassisIntrusion" in out,
              "with the weak rule a missing sensor ends its class silently")

        # a state other than the one expected fails with the class's code
        states = [("Button=0x%X\n" % (button ^ 1), 72, "ERROR: Button0 (Power Button): Obs=0x%04X=" % button),
                  ("ChassisIntrusion=0x%X\n" % (intrusion ^ 1), 50, "ERROR: ChassisIntrusion: Exp="),
                  ("Processor=0\n", 70, "ERROR: Processor0 (CPU1 Status): Obs="),
                  ("PowerSupply=0\n", 70, "ERROR: PowerSupply0 (PSU 1): Obs="),
                  ("OtherLowerLimit=,0x%X\nOtherUpperLimit=,0\n" % (other_state ^ 1), 22,
                   "ERROR: Other1 (Other State): S=")]
        for text, code, line in states:
            write(os.path.join(work, "edge.ini"), text)
            rc, out = vestrimo(bmc, work, "-INI=edge.ini")
            check(rc == code and line in out, "%r fails with %d" % (text, code))

        # 3. Control file errors: exit 1, one log entry, no request of the run
        os.unlink(os.path.join(work, "error.log"))
        bad = [("BmcDeviceId=1\n", None), ("NoSuchKey=1\n", None), ("TemperatureUpperLimit=\"80\n", None),
               ("[A]\nSELTest=1\n", "B"), ("[A]\n[B]\nSELTest=1\n", "A")]
        for n, (text, section) in enumerate(bad):
            write(os.path.join(work, "bad.ini"), text)
            before = get_device_ids(bmc)
            args = ["-INI=bad.ini"] + (["-INISECTION=" + section] if section else [])
            rc, out = vestrimo(bmc, work, *args)
            lines = run_lines(out)
            check(rc == 1 and lines == ["ERROR: ReadINIFile bad.ini [%s]" % (section or ""), "", "Ret = 1 = 0x01"]
                  and get_device_ids(bmc) == before, "bad control file %r: step 1 fails, nothing sent" % text)
            with open(os.path.join(work, "error.log")) as f:
                check(f.read().count("[VESTRIMO]") == n + 1, "one log entry per bad run")

        # plain INI reads vestrimo.ini of the current directory
        write(os.path.join(work, "vestrimo.ini"), "BMCDeviceId=0x%X\n" % ident[0])
        rc, out = vestrimo(bmc, work, "-INI")
        check(rc == 0 and "OK:    ReadINIFile vestrimo.ini []" in out, "plain INI reads vestrimo.ini")

        # readings moved through the console: equal to the limit passes, one count past it fails
        moves = [(0x01, 70, 71, "CPU1 Temp", 1, "TemperatureUpperLimit=%d\n", 20, "ERROR: Temperature0 (CPU1 Temp)"),
                 (0x03, 60, 59, "FAN1 SYS", 1, "FanSpeedLowerLimit=%d\n", 21, "ERROR: FanSpeed0 (FAN1 SYS)"),
                 (0x02, 195, 194, "12V", 1000, "VoltageLowerLimit=%d\nVoltageUpperLimit=13000\n", 22,
                  "ERROR: Voltage0 (12V)")]
        for num, equal, past, name, scale, text, code, line in moves:
            raw = int(bmc.ipmitool("raw", "4", "0x2d", "0x%02x" % num).stdout.split()[0], 16)
            bmc.console("sensor_set_value 0x20 0 0x%02x %d 0" % (num, equal))
            value = int(round(float(sensor_get(bmc, name)["Sensor Reading"].split()[0]) * scale))
            write(os.path.join(work, "vestrimo.ini"), text % value)
            rc, out = vestrimo(bmc, work, "-INI")
            check(rc == 0, "%s at its limit %d passes" % (name, value))
            bmc.console("sensor_set_value 0x20 0 0x%02x %d 0" % (num, past))
            rc, out = vestrimo(bmc, work, "-INI")
            check(rc == code and line in out, "%s one count past its limit fails with %d" % (name, code))
            bmc.console("sensor_set_value 0x20 0 0x%02x %d 0" % (num, raw))

        # the BMC's auxiliary firmware revision moved: the new one matches, the old one is off
        bmc.control(aux="0x01,0x05,0x00,0x41")
        b = [int(x, 16) for x in bmc.ipmitool("raw", "6", "1").stdout.split()]
        moved = b[11] | b[12] << 8 | b[13] << 16 | b[14] << 24
        for value, code in ((moved, 0), (ident[6], 10)):
            write(os.path.join(work, "vestrimo.ini"), "BMCDeviceId=,,,,,,0x%X\n" % value)
            rc, out = vestrimo(bmc, work, "-INI")
            check(rc == code and "Obs=%s,0x%X\n" % (exp.rsplit(",", 1)[0], moved) in out,
                  "auxiliary revision 0x%X against the BMC's 0x%X: %d" % (value, moved, code))
        bmc.control()

    fans(work)
    return check.status()


def fans(work):
    """Fans of the maker's platform 15 with its OEM hardware: companion states, maximum
    speeds after the fan test, the nominal reset and the dynamic check."""
    # a power supply sensor of PSU 2, which the OEM hardware's entity-presence sensor marks
    # absent; it is ignored while its entity is absent
    psu2 = "\n".join(["main_sdr_add 0x20 " + hexs(compact(0x37, 0x08, 0x6F, "PSU2 Status", (0x0A, 0x02), 0xC0)),
                      "sensor_add 0x20 0 0x37 0x08 0x6f", "sensor_set_bit_clr_rest 0x20 0 0x37 0 0", ""])
    with TestBmc(os.path.join(STATE, "fans"), oem_sdr=True, extra_emu=psu2) as bmc:
        raw = [int(x, 16) for x in bmc.ipmitool("raw", "4", "0x2d", "0x03").stdout.split()][0]
        reading = int(float(sensor_get(bmc, "FAN1 SYS")["Sensor Reading"].split()[0]))
        factor = reading // raw
        speeds = [int(x, 16) for x in bmc.ipmitool("raw", "0x2e", "0xf5", "0x80", "0x28", "0x00", "0x33",
                                                   "0x03").stdout.split()][3:]
        fan2 = int(float(sensor_get(bmc, "FAN2 SYS")["Sensor Reading"].split()[0]))

        # power supply 2 is absent (8003h) by its entity-presence sensor: it fails unless weak
        presence = [int(x, 16) for x in bmc.ipmitool("raw", "4", "0x2d", "0x35").stdout.split()]
        check(len(presence) >= 3 and not presence[2] & 0x01, "ipmitool: PSU 2 not present")
        write(os.path.join(work, "psu.ini"), "PowerSupply=1,1\n")
        rc, out = vestrimo(bmc, work, "-INI=psu.ini")
        check(rc == 70 and "OK:    PowerSupply0 (PSU 1): Obs=" in out and
              "ERROR: PowerSupply1 (PSU2 Status): Obs=EntityAbsent Exp=Present&Ok" in out,
              "an absent power supply expected present fails with 70")
        write(os.path.join(work, "psu.ini"), "PowerSupply=1,1\nSensorWeak=1\n")
        rc, out = vestrimo(bmc, work, "-INI=psu.ini")
        check(rc == 0 and "OK:    PowerSupply1 (PSU2 Status): Obs=EntityAbsent Exp=Present&Ok" in out,
              "with SensorWeak=1 the absent power supply passes")

        write(os.path.join(work, "fans.ini"), "FanSpeedLowerLimit=1000,1000\n")
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        check(rc == 0 and "OK:    FanSpeed0 (FAN1 SYS): S=Ok/FanOk Obs=%d Limits=[1000,100000]" % reading in out
              and "OK:    FanSpeed1 (FAN2 SYS): S=Ok/" in out, "fan readings with their companion state")

        write(os.path.join(work, "fans.ini"), "FanSpeedLowerLimit=%d\n" % (reading + 1))
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        check(rc == 21 and "ERROR: FanSpeed0 (FAN1 SYS): S=Ok/FanOk Obs=%d Limits=[%d,100000]" % (reading, reading + 1)
              in out, "a fan one turn below its limit fails with 21")

        write(os.path.join(work, "fans.ini"), "FanSpeedLowerLimit=1000,1000\nOEMFanTest=1\n")
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        lines = run_lines(out)
        check(rc == 0 and "       Execute Fan Test ..." in out and lines[3:6] == [
            "OK:    OEMFanTest=1",
            "OK:    FanSpeed0 (FAN1 SYS): S=Ok/FanOk Obs=%d Limits=[1000,100000]" % (speeds[0] * factor),
            "OK:    FanSpeed1 (FAN2 SYS): S=Ok/UnkownSensorStatus Obs=%d Limits=[1000,100000]" % fan2],
            "fan test 1: current maximum speed replaces the reading; CBh goes on:\n  " + "\n  ".join(lines))

        bmc.control(oem_F5_33="C1")
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        check(rc == 21 and "ERROR: FanSpeed0 (FAN1 SYS): S=Ok\n" in out, "a refused maximum speed fails with 21")
        bmc.control()

        before = len(bmc.plugin_log())
        write(os.path.join(work, "fans.ini"), "OEMFanTest=3\n")
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        resets = [line for line in bmc.plugin_log()[before:] if " C=F5 D=80 28 00 34 " in line]
        check(rc == 0 and "Execute Fan Test" not in out and len(resets) == 2 and
              not any(" D=80 28 00 01 00 05 24 " in line for line in bmc.plugin_log()[before:]),
              "fan test 3 resets the nominal speeds of both fans and runs no test")

        write(os.path.join(work, "fans.ini"), "FanSpeedLowerLimit=1000\nOEMFanTest=2\n")
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        check(rc == 0 and re.search(r"OK:    Nominals0 \(FAN1 SYS\):( [0-9A-F]{2}=\d+)+\n", out) is not None,
              "dynamic check of plausible points")
        # a point with less duty made faster than one with more
        bmc.ipmitool("raw", "0x2e", "0xe0", "0x80", "0x28", "0x00", "0x02", "0x00", "0x04", "0x24", "0x04",
                     "0x60", "0x50", "0x52", "0x28")
        rc, out = vestrimo(bmc, work, "-INI=fans.ini")
        check(rc == 29 and "ERROR: Nominals0 (FAN1 SYS): 20=%d " % (0x60 * factor) in out,
              "implausible points fail with 29")


if __name__ == "__main__":
    sys.exit(main())
