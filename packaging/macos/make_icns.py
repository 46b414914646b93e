#!/usr/bin/env python3
"""Writes Carrowen.icns from the committed icon PNGs (packaging/icons/carrowen-<size>.png).

An .icns file is the tag "icns", the total length, then one (type, length, PNG data) entry
per size, so nothing from macOS is needed and the file is the same wherever it is made.
"""
import pathlib
import struct
import sys

# Entry type -> pixel size of the PNG it holds (the @2x types hold the doubled size).
ENTRIES = [
    (b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512),
    (b"ic10", 1024), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256), (b"ic14", 512),
]


def make_icns(icons: pathlib.Path) -> bytes:
    body = b""
    for kind, size in ENTRIES:
        png = (icons / f"carrowen-{size}.png").read_bytes()
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError(f"carrowen-{size}.png is not a PNG")
        width, height = struct.unpack(">II", png[16:24])
        if (width, height) != (size, size):
            raise ValueError(f"carrowen-{size}.png is {width}x{height}, not {size}x{size}")
        body += kind + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: make_icns.py ICON_FOLDER OUT.icns", file=sys.stderr)
        return 2
    pathlib.Path(sys.argv[2]).write_bytes(make_icns(pathlib.Path(sys.argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
