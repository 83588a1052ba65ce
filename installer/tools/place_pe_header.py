#!/usr/bin/env python3
"""Moves a linked program's PE header to offset 256, so that bytes 248..255 of the DOS
stub are free for the package-end words that a signed package file needs.

  place_pe_header.py FILE          move the header (in place; a file already done is only checked)
  place_pe_header.py --check FILE  exit 1 unless the header sits at 256 with 248..255 free
"""
import struct
import sys

TARGET = 256
WORDS = slice(248, 256)


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def headers(data):
    """(offset of the PE header, its length with the section table, optional header offset)."""
    if data[:2] != b"MZ":
        raise ValueError("not an MZ program")
    at = u32(data, 0x3C)
    if data[at:at + 4] != b"PE\0\0":
        raise ValueError("no PE signature at 0x%X" % at)
    sections, optional = u16(data, at + 6), u16(data, at + 20)
    return at, 24 + optional + 40 * sections, at + 24


def first_section_data(data, at, length):
    table = at + length - 40 * u16(data, at + 6)
    starts = [u32(data, s + 20) for s in range(table, at + length, 40) if u32(data, s + 16) and u32(data, s + 20)]
    return min(starts) if starts else len(data)


def pe_checksum(data, field):
    total = 0
    padded = bytes(data) + (b"\0" if len(data) % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    total -= u16(data, field) + u16(data, field + 2)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def problems(data):
    at, length, optional = headers(data)
    found = []
    if at != TARGET:
        found.append("PE header at 0x%X, not 0x%X" % (at, TARGET))
    if any(data[WORDS]):
        found.append("bytes 248..255 are not free")
    if u32(data, optional + 64) not in (0, pe_checksum(data, optional + 64)):
        found.append("PE checksum does not match")
    return found


def place(data):
    at, length, optional = headers(data)
    if at == TARGET:
        return data
    if at > TARGET:
        raise ValueError("PE header already beyond 0x%X" % TARGET)
    end = TARGET + length
    room = min(u32(data, optional + 60), first_section_data(data, at, length))
    if end > room:
        raise ValueError("no room: headers would end at 0x%X, section data starts at 0x%X" % (end, room))
    block = bytes(data[at:at + length])
    data[at:end] = bytes(end - at)
    data[TARGET:end] = block
    struct.pack_into("<I", data, 0x3C, TARGET)
    field = optional - at + TARGET + 64
    if u32(data, field):
        struct.pack_into("<I", data, field, pe_checksum(data, field))
    return data


def main(argv):
    check = argv[1:2] == ["--check"]
    paths = argv[2:] if check else argv[1:]
    if len(paths) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(paths[0], "rb") as f:
        data = bytearray(f.read())
    try:
        if check:
            found = problems(data)
            for line in found:
                print("%s: %s" % (paths[0], line))
            return 1 if found else 0
        placed = place(data)
        if problems(placed):
            raise ValueError("; ".join(problems(placed)))
        with open(paths[0], "r+b") as f:
            f.write(placed)
    except ValueError as error:
        print("%s: %s" % (paths[0], error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
