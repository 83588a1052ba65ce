#!/usr/bin/env python3
"""Network inventory images of the tests: one record in format 0Ah and the same in 0Bh.

    python3 ipmi/tests/pni_images.py > ipmi/tests/PNI_images.h
The test BMC's generator (platform/testbmc/gen_emu.py) imports image() from here.
"""


def ck(data):
    return (-sum(data)) & 0xFF


def text(s, width):
    b = list(s.encode("latin1"))
    assert len(b) <= width
    return b + [0] * (width - len(b))


def le16(v):
    return [v & 0xFF, v >> 8]


def le32(v):
    return [v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24]


def mac(last):
    return [0x00, 0x19, 0x99, 0x12, 0x34, last]


TECH_CODES = {"NIC": 0, "FC": 1, "FCoE": 2, "iSCSI": 3, "IB": 4, "SAS": 5, "Eth/RoCe": 6}


def tech_area(tech, n):
    if tech == "NIC":
        return (mac(n) + mac(n + 0x80) + text("NIC-OPROM %d" % n, 32) + [0x11]
                + [192, 168, 1, n] + [0x20, 0x01, 0x0D, 0xB8] + [0] * 11 + [n])
    if tech == "iSCSI":
        return mac(n) + mac(n + 0x80) + text("iqn.2024-01.test:init%d" % n, 255) + text("ISCSI-OPROM", 32)
    if tech == "FC":
        return (text("20000000C9A1B2C%d" % n, 16) + text("10000000C9A1B2C%d" % n, 16)
                + text("20000000C9A1B2D%d" % n, 16) + text("10000000C9A1B2D%d" % n, 16) + text("FC-BIOS 3.1", 32))
    if tech == "FCoE":
        return (text("2000001B21A1B2C%d" % n, 16) + text("1000001B21A1B2C%d" % n, 16)
                + text("2000001B21A1B2D%d" % n, 16) + text("1000001B21A1B2D%d" % n, 16)
                + mac(n) + mac(n + 0x80) + text("FCOE-BIOS", 32))
    if tech == "IB":
        return [0x00, 0x02, 0xC9, 0x03, 0x00, 0x10, 0x20, n] + [0x00, 0x02, 0xC9, 0x03, 0x00, 0x10, 0x21, n] \
            + text("IB-OPROM 2.0", 32)
    if tech == "Eth/RoCe":
        return mac(n) + mac(n + 0x80) + text("ROCE-OPROM", 32) + [0x01, 0x02] + [10, 0, 0, n]
    return []


def function(fmt, enable_id, tech, speed, vlan, n):
    boot = text("Boot%d" % n, 10)
    if fmt == 0x0A:
        speeds = {0x03E8: "1 Gb/s", 0x4064: "100 Gb/s", 0x8019: "250 Gb/s", 0xC000: "n/a"}
        common = [boot_id(n)] + boot + text(tech, 10) + text(speeds[speed], 10) + le16(vlan) + [50, 80, 1]
    else:
        common = ([boot_id(n)] + boot + [TECH_CODES[tech]] + le16(speed) + le16(vlan) + [50, 80, 1]
                  + le32(0x10DE1234 + n) + le32(0x00010300 + n))
    head_len = 3 + len(common)
    body = common + tech_area(tech, n)
    total = (3 + len(body) + 3) // 4
    body += [0] * (total * 4 - 3 - len(body))
    return [enable_id, total, head_len] + body


def boot_id(n):
    return 0x10 + n


def port(enable_id, wol, functions):
    return [enable_id, 4, len(functions), wol] + [x for f in functions for x in f]


def module(fmt, enable_id, name, tech, mtype, fw, ports):
    if fmt == 0x0A:
        head = text(name, 21)
    else:
        head = text(name, 19) + [tech, mtype]
    data = [enable_id, 0x38, len(ports)] + head + text(fw, 32)
    assert len(data) == 0x38
    return data + [x for p in ports for x in p]


def image(fmt):
    f = lambda *a: function(fmt, *a)
    modules = [
        module(fmt, 0x41, "Onboard LAN i350", 3, 0, "1.2.3", [
            port(0x41, 1, [f(0x41, "NIC", 0x03E8, 0xFFFF, 1), f(0x42, "iSCSI", 0x03E8, 0x0000, 2)]),
            port(0x02, 3, [f(0x41, "NIC", 0x4064, 0x0064, 3), f(0x42, "NIC", 0x4064, 0x0065, 4)]),
        ]),
        module(fmt, 0x42, "Mezz FC \"Dual\"", 1, 1, "FW 7.10", [
            port(0x41, 0, [f(0x41, "FC", 0x8019, 0xFFFF, 5), f(0x42, "FCoE", 0xC000, 0x0000, 6)]),
        ]),
        module(fmt, 0x43, "IB Card", 2, 2, "2.40.5000", [
            port(0x41, 2, [f(0x41, "IB", 0x8019, 0xFFFF, 7), f(0x42, "Eth/RoCe", 0x4064, 0x0000, 8),
                           f(0x03, "SAS", 0xC000, 0xFFFF, 9)]),
        ]),
        module(fmt, 0x84, "Empty Slot", 0xFF, 0xFF, "-", []),
    ]
    record = [0x80, 0x28, 0x00, 0x01] + [x for m in modules for x in m]
    mr = [0xC0, 0x80 | fmt] + le16(len(record)) + [ck(record)]
    mr.append(ck(mr))
    internal = [0x01, 0x10, 0x02, len(modules), 0, 0, 0]
    internal.append(ck(internal))
    header = [0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00]
    header.append(ck(header))
    return header + internal + mr + record


def c_array(name, data):
    rows = ["    " + ", ".join("0x%02X" % x for x in data[i:i + 16]) + "," for i in range(0, len(data), 16)]
    return "const uint8_t %s[] = {\n%s\n};\n" % (name, "\n".join(rows))


if __name__ == "__main__":
    print("// Network inventory images of the tests, written by pni_images.py: four modules (two")
    print("// ports with two functions each; FC and FCoE; IB, RoCE and SAS; none), format 0Ah and 0Bh.")
    print("#pragma once\n#include <cstdint>\n\n// clang-format off")
    print(c_array("kPni0A", image(0x0A)) + c_array("kPni0B", image(0x0B)) + "// clang-format on")
