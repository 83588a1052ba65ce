#!/usr/bin/env python3
"""Writes bmc.emu, the test BMC's contents, from the readable tables below.

The SDR and FRU bytes carry checksums and length fields that are easy to get wrong by
hand, so they are built here. Run it after changing a table:
    python3 platform/testbmc/gen_emu.py > platform/testbmc/bmc.emu
Words in @...@ are filled in by testbmc.py when a simulator starts.
Run with "inventory 0a" or "inventory 0b" it writes the contents that the start option
--inventory adds in place of @INVENTORY@: processor information ROMs and the platform
network inventory in the given record format:
    python3 platform/testbmc/gen_emu.py inventory 0b > platform/testbmc/inventory_0b.emu
"""
import calendar
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "vestrimo", "tests"))
sys.path.insert(0, os.path.join(ROOT, "ipmi", "tests"))
import cpurom_images  # noqa: E402
import pni_images  # noqa: E402

BMC = 0x20
MC2 = 0x40          # second controller, reached by bridging
MAKER = 0x002880    # the maker's enterprise number 10368


def idstr(text):
    b = text.encode("ascii")
    assert len(b) <= 16
    return [0xC0 | len(b)] + list(b)


def sdr(rtype, body):
    # header: record ID (the simulator numbers records itself), SDR version 1.5, type, length
    return [0x00, 0x00, 0x51, rtype, len(body)] + body


def full_sensor(num, entity, inst, stype, unit, m, b, rexp, nominal, thresholds, name,
                readable=0x3F, reading=None, hyst=(2, 2), caps=0x68, lun=0):
    unr, uc, unc, lnr, lc, lnc = thresholds
    mask = 0x7A95 if readable == 0x3F else 0x7015
    body = [BMC, lun, num, entity, inst,
            0x7F,              # init scanning, events, thresholds, hysteresis, type; enabled
            caps,              # auto re-arm, hysteresis settable, thresholds settable
                               # (bit 7: ignore while the entity is absent)
            stype, 0x01,       # threshold sensor
            mask & 0xFF, mask >> 8, mask & 0xFF, mask >> 8,
            readable, readable,
            0x00, unit, 0x00,  # unsigned, base unit, no modifier
            0x00,              # linear
            m & 0xFF, (m >> 2) & 0xC0,
            b & 0xFF, (b >> 2) & 0xC0,
            0x00, ((rexp & 0xF) << 4) | 0x0,
            0x07, nominal, min(nominal + 20, 255), max(nominal - 20, 0), 0xFF, 0x00,
            unr, uc, unc, lnr, lc, lnc,
            hyst[0], hyst[1], 0x00, 0x00, 0x00] + idstr(name)
    return sdr(0x01, body)


def compact_shared(num, entity, inst, stype, evtype, share, offset, name):
    body = [BMC, 0x00, num, entity, inst,
            0x67, 0x40, stype, evtype,
            0x03, 0x00, 0x03, 0x00, 0x03, 0x00,   # events/readings for states 0 and 1
            0xC0, 0x00, 0x00,                     # no numeric reading
            share & 0x0F,                         # numeric instance modifier, share count
            0x80 | offset,                        # instance increments, modifier offset
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00] + idstr(name)
    return sdr(0x02, body)


def fru_locator(addr, fru_id, entity, inst, name, device_type=0x10, modifier=0x00):
    body = [addr, fru_id, 0x80, 0x00, 0x00, device_type, modifier, entity, inst, 0x00] + idstr(name)
    return sdr(0x11, body)


def oem_record(subtype, body):
    """The maker's OEM record: slot bytes 5-7 the enterprise number, 10 the subtype,
    11 on the given body."""
    return sdr(0xC0, [MAKER & 0xFF, (MAKER >> 8) & 0xFF, MAKER >> 16, 0x01, 0x00, subtype] + body)


def compact_discrete(num, entity, inst, stype, name):
    body = [BMC, 0x00, num, entity, inst,
            0x67, 0x40, stype, 0x6F,
            0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
            0xC0, 0x00, 0x00, 0x01, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00] + idstr(name)
    return sdr(0x02, body)


def pic_locator(fru_id, device_type, entity, name, modifier=0x00, inst=0x01):
    body = [BMC, fru_id, 0x80, 0x00, 0x00, device_type, modifier, entity, inst, 0x00] + idstr(name)
    return sdr(0x11, body)


def mc_locator(addr, caps, entity, inst, name):
    body = [addr, 0x00, 0x00, caps, 0x00, 0x00, 0x00, entity, inst, 0x00] + idstr(name)
    return sdr(0x12, body)


def checksum(data):
    return (-sum(data)) & 0xFF


def fru_field(text):
    b = text.encode("ascii")
    return [0xC0 | len(b)] + list(b)


def fru_area(head, fields):
    data = head + [x for f in fields for x in fru_field(f)] + [0xC1]
    while (len(data) + 1) % 8:
        data.append(0x00)
    data[1] = (len(data) + 1) // 8
    return data + [checksum(data)]


def fru_image(chassis, board, product):
    areas = []
    if chassis:
        areas.append(fru_area([0x01, 0, 0x17], chassis))
    # board manufacturing time: minutes since 1996-01-01
    mins = (calendar.timegm((2024, 3, 1, 12, 0, 0)) - calendar.timegm((1996, 1, 1, 0, 0, 0))) // 60
    areas.append(fru_area([0x01, 0, 0x00, mins & 0xFF, (mins >> 8) & 0xFF, mins >> 16], board))
    if product:
        areas.append(fru_area([0x01, 0, 0x00], product))
    offs, pos = [], 1
    for a in areas:
        offs.append(pos)
        pos += len(a) // 8
    if chassis:
        ch, bd = offs[0], offs[1]
        pr = offs[2] if product else 0
    else:
        ch, bd = 0, offs[0]
        pr = offs[1] if product else 0
    header = [0x01, 0x00, ch, bd, pr, 0x00, 0x00]
    header.append(checksum(header))
    return header + [x for a in areas for x in a]


def hexs(data):
    return " ".join("0x%02x" % x for x in data)


SENSORS = [
    # (record, sensor_add args, initial raw value or None, thresholds or None)
    (full_sensor(0x01, 0x03, 0x01, 0x01, 1, 1, 0, 0, 45, (100, 95, 85, 0, 5, 10), "CPU1 Temp"),
     "0x01 0x01", 45, (100, 95, 85, 0, 5, 10)),
    (full_sensor(0x02, 0x07, 0x01, 0x02, 4, 6, 0, -2, 200, (230, 220, 210, 170, 180, 190), "12V"),
     "0x02 0x01", 201, (230, 220, 210, 170, 180, 190)),
    (full_sensor(0x03, 0x1D, 0x01, 0x04, 18, 50, 0, 0, 100, (0, 0, 0, 10, 20, 30), "FAN1 SYS",
                 readable=0x07), "0x04 0x01", 96, (0, 0, 0, 10, 20, 30)),
]
PSU_SHARED = compact_shared(0x10, 0x0A, 0x01, 0x08, 0x6F, 2, 1, "PSU")

BMC_FRU = fru_image(
    ["CHS-4711", "SN-CH0042", "rack=3"],
    ["Torq Systems", "Mainboard MB1", "SN-MB12345", "MB-1000-01", "fru-v1"],
    ["Torq Systems", "TS2000 Server", "TS2000-R1", "V1.2", "SN-PR98765", "ASSET-7", "fru-v1"])
MC2_FRU = fru_image(None, ["Torq Systems", "Fan Controller", "SN-FC001", "P-FC-2", "fru-v1"], None)

SEL = [
    # threshold assertion and deassertion on CPU1 Temp (upper critical going high)
    (0x02, [0x20, 0x00, 0x04, 0x01, 0x01, 0x01, 0x59, 0x60, 0x5F]),
    (0x02, [0x20, 0x00, 0x04, 0x01, 0x01, 0x81, 0x59, 0x5A, 0x5F]),
    # lower non-critical going low on FAN1 SYS
    (0x02, [0x20, 0x00, 0x04, 0x04, 0x03, 0x01, 0x50, 0x1B, 0x1E]),
    # discrete, sensor specific: PSU 1 failure detected, then gone
    (0x02, [0x20, 0x00, 0x04, 0x08, 0x10, 0x6F, 0x01, 0xFF, 0xFF]),
    (0x02, [0x20, 0x00, 0x04, 0x08, 0x10, 0xEF, 0x01, 0xFF, 0xFF]),
    # generic discrete (severity) from system software ID 0x41
    (0x02, [0x41, 0x00, 0x04, 0x12, 0x83, 0x07, 0x02, 0xFF, 0xFF]),
    # the maker's sensor types and codes: fan failed (E6h), a failed CLI login of no user
    # (C8h), a recoverable ECC error of module 5 (E1h), a machine check of CPU 1 (07h, A0h)
    (0x02, [0x20, 0x00, 0x04, 0xE6, 0x30, 0x6F, 0x01, 0xFF, 0xFF]),
    (0x02, [0x20, 0x00, 0x04, 0xC8, 0x31, 0x6F, 0x09, 0x00, 0xFF]),
    (0x02, [0x20, 0x00, 0x04, 0xE1, 0x32, 0x6F, 0x24, 0x00, 0x05]),
    (0x02, [0x20, 0x00, 0x04, 0x07, 0x33, 0x6F, 0xA0, 0x05, 0x01]),
]
# Micro-BMCs of a blade chassis on its IPMB (C0h-E2h), present only when the test BMC is
# started as a blade's BMC (testbmc.py fills @BLADE@): the I/O module with its discrete
# cabinet sensor 92h (state bit 1 set: cabinet status 2; @CABINET@ leaves it out on request),
# a storage and a switch micro-BMC.
MICRO_BMCS = [
    # (address, device ID, product ID)
    (0xD0, 0x0E, 0x0001),
    (0xC4, 0x1E, 0x0002),
    (0xE2, 0x2E, 0x0003),
]
CABINET_SENSOR = 0x92

OEM_TS = [0x80, 0x28, 0x00, 0x21, 0x03, 0x00, 0x12, 0x34, 0x56]   # timestamped OEM (C0h)
OEM_TS_VREG = [0x80, 0x28, 0x00, 0x02, 0x03, 0x00, 0x00, 0x40, 0x03]  # C0h, code 3 in byte 15
# after the OEM records: entries the OEM personality has long texts for (oem.data)
SEL_TEXTED = [
    (0x02, [0x20, 0x00, 0x04, 0x08, 0x11, 0x6F, 0x01, 0xFF, 0xFF]),
    (0x02, [0x20, 0x00, 0x04, 0x01, 0x01, 0x01, 0x59, 0x61, 0x5F]),
]
OEM_NTS = [0x80, 0x28, 0x00, 0x40, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09]


# The maker's OEM hardware, present only with "--oem-sdr" (testbmc.py puts it in place of
# @OEM_SDR@), so the repository the standard reports compare stays as it is:
# a second fan, the OEM fan records of fan-control indices 0 and 1, two fan-control
# records (index 0 by its index, index 1 by a range 1-3), the companion fan state sensor
# of FAN1 SYS, an entity-presence sensor marking PSU 2 absent, two microcontrollers.
FAN2 = full_sensor(0x04, 0x1D, 0x02, 0x04, 18, 50, 0, 0, 100, (0, 0, 0, 10, 20, 30), "FAN2 SYS",
                   readable=0x07)
OEM_SDR = [
    ("sensor", FAN2, "0x04 0x01", 90, (0, 0, 0, 10, 20, 30)),
    ("record", oem_record(0x03, [0x00] * 5 + [0x03, 0, 0, 0, 0, 0, 0, 0])),
    ("record", oem_record(0x03, [0x00] * 5 + [0x04, 0, 0, 0, 0, 0, 0, 0])),
    ("record", oem_record(0x2C, [0x00, 0x01, 0x00, 0x20, 0x40, 0x40, 0x10, 0, 0, 0, 0, 0, 0, 0x00, 0x00])),
    ("record", oem_record(0x2C, [0x00, 0x02, 0x09, 0x18, 0x30, 0x50, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x03])),
    ("discrete", compact_discrete(0x30, 0x1D, 0x01, 0xE6, "FAN1 STATE"), "0xe6", 0),
    ("discrete", compact_discrete(0x35, 0x0A, 0x02, 0x25, "PSU2 PRESENCE"), "0x25", 1),
    ("record", pic_locator(0x01, 0x1F, 0xD2, "PIC FAN")),
    ("record", pic_locator(0x02, 0xBF, 0xD5, "PIC PWR")),
    # a threshold sensor of the absent PSU 2
    ("sensor", full_sensor(0x36, 0x0A, 0x02, 0x01, 1, 1, 0, 0, 40, (90, 80, 70, 0, 5, 10), "PSU2 Temp",
                         caps=0xE8),
     "0x01 0x01", 41, (90, 80, 70, 0, 5, 10)),
    # FRU devices of every image kind: 10h with modifiers 01h (M) and 03h (U), 02h and C0h
    # (both X, same entity and instance: the second file replaces the first), one unreadable
    ("record", pic_locator(0x03, 0x10, 0x15, "Memory Riser", modifier=0x01)),
    ("record", pic_locator(0x04, 0x10, 0x0A, "PSU1 FRU", modifier=0x03)),
    ("record", pic_locator(0x05, 0x02, 0x0B, "Add-in EEPROM")),
    ("record", pic_locator(0x06, 0xC0, 0x0B, "Add-in OEM")),
    ("record", pic_locator(0x07, 0x10, 0x0C, "No FRU Here")),
]
PIC_FRU = {0x01: [0x00, 0x12, 0x34], 0x02: [0x04, 0x02, 0x07],
           0x03: fru_image(None, ["Torq Systems", "Memory Riser", "SN-MR77", "MR-1", "fru-v1"], None),
           0x04: [(i * 7 + 3) & 0xFF for i in range(64)],
           0x05: [0xA5] * 16,
           0x06: [0x5A] * 8}


def oem_sdr():
    out = ["# The maker's OEM hardware (gen_emu.py --oem-sdr)"]
    for item in OEM_SDR:
        rec = item[1]
        out.append("main_sdr_add 0x20 " + hexs(rec))
        if item[0] == "sensor":
            num = rec[7]
            out.append("sensor_add 0x20 0 0x%02x %s" % (num, item[2]))
            readable = rec[18]
            enabled = "".join("1" if readable & (1 << i) else "0" for i in range(5, -1, -1))
            out.append("sensor_set_threshold 0x20 0 0x%02x settable %s %s" %
                       (num, enabled, " ".join(str(x) for x in item[4])))
            out.append("sensor_set_hysteresis 0x20 0 0x%02x settable 2 2" % num)
            out.append("sensor_set_value 0x20 0 0x%02x %d 0" % (num, item[3]))
        elif item[0] == "discrete":
            num = rec[7]
            out.append("sensor_add 0x20 0 0x%02x %s 0x6f" % (num, item[2]))
            out.append("sensor_set_bit_clr_rest 0x20 0 0x%02x %d 1" % (num, item[3]))
    for fru_id, data in PIC_FRU.items():
        out.append("mc_add_fru_data 0x20 %d %d data %s" % (fru_id, len(data), hexs(data)))
    return "\n".join(out)


def many_sensors(count):
    """count further temperature sensors (numbers 40h-EFh on LUN 0, then from 40h on LUN 1), for
    benchmarks."""
    out = ["# %d generated temperature sensors (gen_emu.py --sensors %d)" % (count, count)]
    for i in range(count):
        lun, num = (0, 0x40 + i) if i < 0xB0 else (1, 0x40 + i - 0xB0)
        rec = full_sensor(num, 0x03, 0x02 + i % 100, 0x01, 1, 1, 0, 0, 40, (100, 95, 85, 0, 5, 10), "GEN%03d Temp" % i,
                          lun=lun)
        out.append("main_sdr_add 0x20 " + hexs(rec))
        out.append("sensor_add 0x20 %d 0x%02x 0x01 0x01" % (lun, num))
        out.append("sensor_set_value 0x20 %d 0x%02x %d 0" % (lun, num, 30 + i % 40))
    return "\n".join(out)


def main():
    if "--sensors" in sys.argv:
        print(many_sensors(int(sys.argv[sys.argv.index("--sensors") + 1])))
        return
    if "--oem-sdr" in sys.argv:
        print(oem_sdr())
        return
    out = []
    w = out.append
    w("# Test BMC contents for ipmi_sim. Generated by gen_emu.py; edit that, not this.")
    w("# @...@ words are filled in by testbmc.py at start.")
    w("mc_setbmc 0x20")
    w("# BMC: device ID @DEVICE_ID@, firmware 2.34, manufacturer 10368, product @PRODUCT_ID@")
    w("mc_add 0x20 @DEVICE_ID@ has-device-sdrs 0x05 0x02 0x34 0x9f 0x%06x @PRODUCT_ID@" % MAKER)
    w("sel_enable 0x20 1000 0x0a")
    w("mc_add 0x%02x 0x02 no-device-sdrs 0x01 0x01 0x10 0x09 0x%06x 0x0100" % (MC2, MAKER))
    w("")
    w("# Sensors: three full threshold records and one compact record shared by two PSUs")
    for rec, kind, value, thr in SENSORS:
        num = rec[7]
        w("main_sdr_add 0x20 " + hexs(rec))
        w("sensor_add 0x20 0 0x%02x %s" % (num, kind))
        readable = rec[18]
        enabled = "".join("1" if readable & (1 << i) else "0" for i in range(5, -1, -1))
        w("sensor_set_threshold 0x20 0 0x%02x settable %s %s" % (num, enabled, " ".join(str(x) for x in thr)))
        w("sensor_set_hysteresis 0x20 0 0x%02x settable 2 2" % num)
        w("sensor_set_value 0x20 0 0x%02x %d 0" % (num, value))
    w("main_sdr_add 0x20 " + hexs(PSU_SHARED))
    for n in range(2):
        w("sensor_add 0x20 0 0x%02x 0x08 0x6f" % (0x10 + n))
        w("sensor_set_bit_clr_rest 0x20 0 0x%02x 0 0" % (0x10 + n))
    w("")
    w("# Locators: the BMC's FRU, the BMC and the second controller")
    w("main_sdr_add 0x20 " + hexs(fru_locator(BMC, 0x00, 0x07, 0x01, "Mainboard")))
    w("main_sdr_add 0x20 " + hexs(mc_locator(BMC, 0xBF, 0x06, 0x01, "BMC")))
    w("main_sdr_add 0x20 " + hexs(mc_locator(MC2, 0x09, 0x1E, 0x01, "Fan Controller")))
    w("")
    w("# FRU images: chassis, board and product areas on the BMC; a board area on 0x%02x" % MC2)
    w("mc_add_fru_data 0x20 0 %d data %s" % (len(BMC_FRU), hexs(BMC_FRU)))
    w("mc_add_fru_data 0x%02x 0 %d data %s" % (MC2, len(MC2_FRU), hexs(MC2_FRU)))
    w("")
    w("# SEL: threshold and discrete events, assertions and deassertions, OEM records")
    for rtype, data in SEL:
        w("sel_add 0x20 0x%02x %s" % (rtype, hexs([0, 0, 0, 0] + data)))
    w("sel_add 0x20 0xc0 %s" % hexs([0x00, 0x10, 0x5e, 0x65] + OEM_TS))
    w("sel_add 0x20 0xe0 %s" % hexs(OEM_NTS))
    w("sel_add 0x20 0xc0 %s" % hexs([0x00, 0x10, 0x5e, 0x65] + OEM_TS_VREG))
    for rtype, data in SEL_TEXTED:
        w("sel_add 0x20 0x%02x %s" % (rtype, hexs([0, 0, 0, 0] + data)))
    w("")
    w("@INVENTORY@")
    w("@OEM_SDR@")
    w("mc_enable 0x20")
    w("mc_enable 0x%02x" % MC2)
    w("")
    w("# Blade chassis: micro-BMCs on the chassis IPMB (commented out unless started as a blade)")
    for addr, devid, product in MICRO_BMCS:
        w("@BLADE@mc_add 0x%02x 0x%02x no-device-sdrs 0x01 0x01 0x00 0x01 0x%06x 0x%04x"
          % (addr, devid, MAKER, product))
    w("@CABINET@sensor_add 0x%02x 0 0x%02x 0x05 0x6f" % (MICRO_BMCS[0][0], CABINET_SENSOR))
    w("@CABINET@sensor_set_bit_clr_rest 0x%02x 0 0x%02x 1 0" % (MICRO_BMCS[0][0], CABINET_SENSOR))
    for addr, _, _ in MICRO_BMCS:
        w("@BLADE@mc_enable 0x%02x" % addr)
    print("\n".join(out))


# Processor information ROMs (entity 03h, modifier 03h) by entity instance: FRU ID, device
# type, image (None: the read fails).
def processor_roms():
    r4, r5 = cpurom_images.r4(), cpurom_images.r5()
    return [
        (6, 0x15, 0x0E, None),        # no FRU data: the read fails (first, so the section line
                                      # must wait for the first read that works)
        (1, 0x10, 0x10, r4),          # revision 4, a wrong checksum, an area ending on the last byte
        (2, 0x11, 0x08, r5),          # revision 5, every area
        (3, 0x12, 0x0A, r4[:127]),    # the feature area would end a byte past the bytes read
        (4, 0x13, 0x0C, [0xFF] * 64), # erased
        (5, 0x14, 0x0D, r5[:13]),     # under 14 bytes
    ]


PNI_FRU_ID = 0xF0


def inventory(fmt):
    out = []
    w = out.append
    w("# Processor information ROMs and the platform network inventory (format %02Xh)" % fmt)
    w("# The maker's SDRR version record: ID 0123h, version 03.15, letter A")
    w("main_sdr_add 0x20 " + hexs(sdr(0xC0, [0x80, 0x28, 0x00, 0x01, 0x00, 0x22, 0x00, 0x15, 0x03, ord("A"),
                                             0x23, 0x01])))
    for inst, fru_id, device_type, image in processor_roms():
        w("main_sdr_add 0x20 " + hexs(fru_locator(BMC, fru_id, 0x03, inst, "CPU%d PIROM" % inst, device_type, 0x03)))
        if image is not None:
            w("mc_add_fru_data 0x20 0x%02x %d data %s" % (fru_id, len(image), hexs(image)))
    w("main_sdr_add 0x20 " + hexs(fru_locator(BMC, PNI_FRU_ID, 0x2A, 0x01, "PNI", 0xC0)))
    image = pni_images.image(fmt)
    w("mc_add_fru_data 0x20 0x%02x %d data %s" % (PNI_FRU_ID, len(image), hexs(image)))
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "inventory":
        inventory(int(sys.argv[2], 16))
    else:
        main()
