#!/usr/bin/env python3
"""Checks a Windows program's version resource: pe_version.py EXE VERSION [Name=Value ...]

VERSION must be both the file and the product version of the fixed part; each Name=Value
must be a string of the string table."""
import struct
import sys


def main():
    path, version, *strings = sys.argv[1:]
    data = open(path, "rb").read()
    failures = []
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        failures.append("no fixed version information")
    else:
        _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)

        def text(ms, ls):
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

        for what, found in (("file", text(file_ms, file_ls)), ("product", text(product_ms, product_ls))):
            if found != version:
                failures.append("%s version %s, expected %s" % (what, found, version))
    for pair in strings:
        name, value = pair.split("=", 1)
        key = (name + "\0").encode("utf-16-le")
        at = data.find(key)
        if at < 0:
            failures.append("no string " + name)
            continue
        at += len(key)
        while at % 4:  # the value starts on a 32-bit boundary
            at += 1
        end = data.find(b"\0\0", at)
        while end >= 0 and (end - at) % 2:
            end = data.find(b"\0\0", end + 1)
        found = data[at:end].decode("utf-16-le")
        if found != value:
            failures.append("%s is %r, expected %r" % (name, found, value))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
