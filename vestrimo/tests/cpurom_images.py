#!/usr/bin/env python3
"""Processor information ROM images of the tests: revision 4 (a wrong checksum in the thermal
reference area, the feature area ending on the last byte) and revision 5 (every area).

    python3 vestrimo/tests/cpurom_images.py > vestrimo/tests/CPUROM_images.h
The test BMC's generator (platform/testbmc/gen_emu.py) imports r4() and r5() from here.
"""


def checksum(data):
    return (-sum(data)) & 0xFF


def area(data, size):
    """An area of size bytes: the data, zeros, and the checksum byte last."""
    data = list(data) + [0] * (size - 1 - len(data))
    assert len(data) == size - 1
    return data + [checksum(data)]


def text(s):
    return list(s.encode("latin1"))


def r4():
    header = [4, 0, 128, 14, 22, 37, 50, 56, 112, 116, 0, 0, 0]
    areas = [
        area(text("SLBWY9") + [1], 8),
        area([0x5A, 0xC6, 0x01, 0x48, 0x04, 0x2B, 0x40, 0x0C, 0x1C, 0x05, 0x14, 0x03, 0x20, 0x48], 15),
        area([0, 0, 0x18, 0, 0x30, 0, 0x05, 0x14, 0x03, 0x20], 13),
        area(text("B1A0"), 6),
        area(text("AT80614") + text("BX80614E5620  ") + [0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE], 56),
        area([0x5C], 4),
        area([0xBF, 0xEB, 0xFB, 0xFF, 0x01, 0x12, 0x00, 0x10, 0x5F], 12),
    ]
    areas[5][3] = 0  # a wrong stored checksum
    image = header + [checksum(header)] + [x for a in areas for x in a]
    assert len(image) == 128
    return image


def r5():
    header = [5, 0, 128, 14, 27, 42, 76, 84, 102, 108, 119, 0, 0]
    areas = [
        area(text("SR0KX1") + [0x00, 0x29, 0x01, 0x00], 13),
        area([0x16, 0x2D, 0, 0, 0x26, 0, 0x33, 0, 0x0C, 0x1C, 0x06, 0x50, 0x25, 0x25], 15),
        area([0x80, 0, 0x64, 0] + text("1.10") + [1, 0x64, 0, 0x48, 0, 0x10, 0x50, 0x30, 0x30, 0, 0, 0, 0,
                                                  0x01, 0x00, 0x50, 0x00, 0x09, 0x50, 0x15, 0x15], 34),
        area(text("C1A0") + [3], 8),
        area(text("E5-2670") + text("BX80621E"), 18),
        area([0x5A, 0x02, 0x95, 0x01, 0x15], 6),
        area([0xBF, 0xEB, 0xFB, 0xFF, 0x01, 0x00, 0x01, 0x02], 11),
        area([0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F], 9),
    ]
    image = header + [checksum(header)] + [x for a in areas for x in a]
    assert len(image) == 128
    return image


if __name__ == "__main__":
    import os
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ipmi", "tests"))
    from pni_images import c_array
    print("// Images of processor information ROMs shared by the parser's tests, written by")
    print("// cpurom_images.py: a revision 4 ROM whose thermal reference area has a wrong checksum and")
    print("// whose last area ends on the last byte, and a revision 5 ROM with every area.")
    print("#pragma once\n#include <cstdint>\n\n// clang-format off")
    print(c_array("kRomR4", r4()) + c_array("kRomR5", r5()) + "// clang-format on")
