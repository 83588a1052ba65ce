#!/usr/bin/env python3
"""make_flash.py OUTDIR

Writes the test flash contents for the boot tests, built from the flash module header
layout: for each variant V, V.1 and V.2 (the first blocks of image 1 and image 2; the rest
of the flash stays erased) and V.exp1 / V.exp2, the text FwInfo1 / FwInfo2 must show.
"""
import os
import struct
import sys

BLOCK = 0x10000
PIECE_BLOCKS = 8
PLACEHOLDER = b"FW_VERSION=0.0.0\nFW_DATE=0\nFW_BUILDTIME=0\nFW_DESC=0\nFW_PRODUCTID=0\n"
NO_MTD = (b"FW_VERSION=0.0.0\nFW_DATE=Jan 01 2010\nFW_BUILDTIME=12:01:01 IST\n"
          b"FW_DESC=WARNING : UNOFFICIAL BUILD!!\nFW_PRODUCTID=1\n")
TEXT1 = (b"FW_VERSION=3.61.0\nFW_DATE=Mar 14 2024\nFW_BUILDTIME=10:20:30 CET\n"
         b"FW_DESC=IMAGE ONE\nFW_PRODUCTID=7\n")
TEXT2 = (b"FW_VERSION=3.62.1\nFW_DATE=Apr 02 2024\nFW_BUILDTIME=08:09:10 CET\n"
         b"FW_DESC=IMAGE TWO\nFW_PRODUCTID=7\n")
DECOY = b"FW_VERSION=9.9.9\nFW_DESC=DECOY\n"


def fix_sum(buf, at):
    buf[at] = 0
    buf[at] = (0x100 - sum(buf) % 0x100) % 0x100


def header(mtype, blocks, location=0, size=0, minor=8, signature=b"$MODULE$",
           end=b"\xaa\x55"):
    """A 64-byte normal header: signature, version, header size, allocated size (its upper
    16 bits the block count), checksum at 23, module type at 34, location at 36, size at 40,
    end signature at 62."""
    h = bytearray(64)
    h[0:8] = signature
    h[8], h[9], h[10] = 1, minor, 0x40
    struct.pack_into("<I", h, 12, blocks << 16)
    struct.pack_into("<HII", h, 34, mtype, location, size)
    h[62:64] = end
    fix_sum(h, 23)
    return h


def alt_header(offset):
    """A 16-byte alternate header for the last 16 bytes of a block."""
    a = bytearray(16)
    a[0:2] = b"\xaa\x55"
    struct.pack_into("<I", a, 4, offset)
    a[8:16] = b"$MODULE$"
    fix_sum(a, 2)
    return a


class Image:
    def __init__(self):
        self.data = bytearray(b"\xff" * (PIECE_BLOCKS * BLOCK))

    def put(self, at, data):
        self.data[at:at + len(data)] = data

    def put_header(self, block, h, at=0):
        self.put(block * BLOCK + at, h)
        if at:
            self.put((block + 1) * BLOCK - 16, alt_header(at))


def good_image1(fw=None):
    img = Image()
    img.put_header(0, header(1, 3))                        # chained: walk goes on at block 3
    img.put_header(1, header(2, 1, 0x10100, len(DECOY)))   # inside module 1: never read
    img.put(0x10100, DECOY)
    img.put_header(3, header(6, 2), at=0x8000)             # via its alternate header
    img.put_header(4, header(2, 1, 0x40100, len(DECOY)))   # inside module 6: never read
    img.put(0x40100, DECOY)
    img.put_header(6, fw or header(2, 1, 7 * BLOCK + 0x100, len(TEXT1)))
    img.put(7 * BLOCK + 0x100, TEXT1)
    return img


def good_image2(fw=None, text=TEXT2):
    img = Image()
    img.put_header(0, header(1, 2))
    img.put(0x100, DECOY)                                  # where an image-relative location would point
    img.put_header(3, fw or header(2, 1, 0x100, len(text), minor=7), at=0x4000)
    img.put(3 * BLOCK + 0x100, text)
    return img


def variants():
    big = (b"FW_VERSION=1.0.0\nFW_DESC=" + b"L" * 1000)[:1000]
    bad_sum = header(2, 1, 0x100, len(TEXT2), minor=7)
    bad_sum[23] ^= 1
    chained_only = Image()
    chained_only.put_header(0, header(1, 20))              # the walk runs off the flash's end
    yield "good", good_image1(), good_image2(), TEXT1, TEXT2
    yield ("corrupt",
           good_image1(header(2, 1, 7 * BLOCK + 0x100, len(TEXT1), signature=b"$MODULX$")),
           good_image2(bad_sum), PLACEHOLDER, PLACEHOLDER)
    yield ("bigend_oversize",
           good_image1(header(2, 1, 7 * BLOCK + 0x100, len(TEXT1), end=b"\x55\xaa")),
           good_image2(header(2, 1, 0x100, len(big), minor=7), big), PLACEHOLDER, big[:256])
    yield "erased", None, None, PLACEHOLDER, PLACEHOLDER
    yield ("truncated",
           good_image1(header(2, 1, 0x3000000, len(TEXT1))),  # text beyond the flash's end
           chained_only, PLACEHOLDER, PLACEHOLDER)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, img1, img2, exp1, exp2 in variants():
        for suffix, img in ((".1", img1), (".2", img2)):
            if img is not None:
                with open(os.path.join(out, name + suffix), "wb") as f:
                    f.write(img.data)
        for suffix, text in ((".exp1", exp1), (".exp2", exp2)):
            with open(os.path.join(out, name + suffix), "wb") as f:
                f.write(text)
    with open(os.path.join(out, "placeholder.txt"), "wb") as f:
        f.write(PLACEHOLDER)
    with open(os.path.join(out, "nomtd.txt"), "wb") as f:
        f.write(NO_MTD)


if __name__ == "__main__":
    main()
