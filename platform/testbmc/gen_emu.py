#!/usr/bin/env python3
"""Writes bmc.emu, the test BMC's contents, from the readable tables below.

The SDR and FRU bytes carry checksums and length fields that are easy to get wrong by
hand, so they are built here. Run it after changing a table:
    python3 platform/testbmc/gen_emu.py > platform/testbmc/bmc.emu
Words in @...@ are filled in by testbmc.py when a simulator starts.
"""
import calendar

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
                readable=0x3F, reading=None, hyst=(2, 2)):
    unr, uc, unc, lnr, lc, lnc = thresholds
    mask = 0x7A95 if readable == 0x3F else 0x7015
    body = [BMC, 0x00, num, entity, inst,
            0x7F,              # init scanning, events, thresholds, hysteresis, type; enabled
            0x68,              # auto re-arm, hysteresis settable, thresholds settable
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


def fru_locator(addr, fru_id, entity, inst, name):
    body = [addr, fru_id, 0x80, 0x00, 0x00, 0x10, 0x00, entity, inst, 0x00] + idstr(name)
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


def main():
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


if __name__ == "__main__":
    main()
