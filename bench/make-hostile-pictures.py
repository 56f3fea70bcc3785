#!/usr/bin/env python3
"""Writes hostile pictures into a folder: files a photo library meets in the
wild or from a malicious sender, each small on disk (the large ones sparse)
and each announcing or holding far more than any camera's photo.

usage: make-hostile-pictures.py FOLDER
"""

import base64
import os
import struct
import sys
import zlib


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


PNG = b"\x89PNG\r\n\x1a\n"


def ihdr(width: int, height: int) -> bytes:
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))


def small_png_parts():
    rows = b"".join(b"\x00" + b"\x80\x40\x20" * 16 for _ in range(16))
    return ihdr(16, 16), chunk(b"IDAT", zlib.compress(rows)), chunk(b"IEND", b"")


def png_with_text(path: str, size: int, kind: bytes, after_data: bool):
    """A 16 x 16 PNG with one text chunk of `size` bytes of zeros (a hole on disk)."""
    header, data, end = small_png_parts()
    with open(path, "wb") as out:
        out.write(PNG + header)
        if after_data:
            out.write(data)
        out.write(struct.pack(">I", size) + kind + b"Comment\x00")
        out.seek(size - len(b"Comment\x00"), os.SEEK_CUR)
        out.write(b"\x00\x00\x00\x00")  # a CRC nobody checks before reading the chunk
        if not after_data:
            out.write(data)
        out.write(end)


def png_of_size(path: str, width: int, height: int):
    """A real PNG of this size, all black: rows of zeros deflate to almost nothing."""
    compressor = zlib.compressobj(9)
    row = b"\x00" * (1 + 3 * width)
    parts = []
    for _ in range(height):
        parts.append(compressor.compress(row))
    parts.append(compressor.flush())
    with open(path, "wb") as out:
        out.write(PNG + ihdr(width, height) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def png_announcing(path: str, width: int, height: int):
    """A PNG header of this size over a few bytes of data."""
    with open(path, "wb") as out:
        out.write(PNG + ihdr(width, height) + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))


def jpeg_announcing(path: str, width: int, height: int):
    """A baseline grey JPEG of this size whose scan holds a few bytes: a
    decoder fills the rest, every block one grey."""
    def segment(marker: int, data: bytes) -> bytes:
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data

    quant = segment(0xDB, b"\x00" + b"\x01" * 64)
    frame = segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    # One code of one bit in each table: a DC difference of 0, an end of block.
    dc = segment(0xC4, b"\x00" + b"\x01" + b"\x00" * 15 + b"\x00")
    ac = segment(0xC4, b"\x10" + b"\x01" + b"\x00" * 15 + b"\x00")
    scan = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    with open(path, "wb") as out:
        out.write(b"\xff\xd8" + quant + frame + dc + ac + scan + b"\x00" * 64 + b"\xff\xd9")


# A lossless 1 x 1 WebP: its one colour is a Huffman code of a single symbol,
# which takes no bits, so its header's size alone decides what it costs.
LOSSLESS_1X1 = base64.b64decode("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==")


def vp8l_with_size(width: int, height: int) -> bytes:
    data = bytearray(LOSSLESS_1X1[20:])
    bits = struct.unpack("<I", bytes(data[1:5]))[0]
    bits = (bits & ~0x0FFFFFFF) | (width - 1) | ((height - 1) << 14)
    data[1:5] = struct.pack("<I", bits)
    return bytes(data)


def riff(body: bytes) -> bytes:
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body


def webp_lossless(path: str, width: int, height: int):
    vp8l = vp8l_with_size(width, height)
    with open(path, "wb") as out:
        out.write(riff(b"VP8L" + struct.pack("<I", len(vp8l)) + vp8l + (b"\x00" if len(vp8l) % 2 else b"")))


def webp_animated(path: str, width: int, height: int, frames: int):
    """An animation on a canvas of this size, each frame one pixel."""
    def sized(value: int) -> bytes:
        return struct.pack("<I", value - 1)[:3]

    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x02, 0, 0, 0]) + sized(width) + sized(height)
    anim = b"ANIM" + struct.pack("<I", 6) + b"\xff\xff\xff\xff" + b"\x00\x00"
    frame = LOSSLESS_1X1[12:]  # "VP8L" and its data
    body = vp8x + anim
    for _ in range(frames):
        payload = b"\x00\x00\x00" * 2 + sized(1) + sized(1) + struct.pack("<I", 100)[:3] + b"\x00" + frame
        body += b"ANMF" + struct.pack("<I", len(payload)) + payload + (b"\x00" if len(payload) % 2 else b"")
    with open(path, "wb") as out:
        out.write(riff(body))


def webp_canvas_only(path: str, width: int, height: int):
    """An extended WebP header of this canvas and a one-pixel picture."""
    def sized(value: int) -> bytes:
        return struct.pack("<I", value - 1)[:3]

    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0, 0, 0, 0]) + sized(width) + sized(height)
    with open(path, "wb") as out:
        out.write(riff(vp8x + LOSSLESS_1X1[12:]))


def tiff_announcing(path: str, width: int, height: int):
    """An uncompressed grey TIFF of this size with one strip of 16 bytes."""
    entries = [
        (256, 4, 1, width),
        (257, 4, 1, height),
        (258, 3, 1, 8),
        (259, 3, 1, 1),
        (262, 3, 1, 1),
        (273, 4, 1, 8),
        (277, 3, 1, 1),
        (278, 4, 1, height),
        (279, 4, 1, 16),
    ]
    ifd_at = 8 + 16
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    ifd += struct.pack("<I", 0)
    with open(path, "wb") as out:
        out.write(b"II*\x00" + struct.pack("<I", ifd_at) + b"\x00" * 16 + ifd)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    png_with_text(at("png-text-256mib-after-data.png"), 256 << 20, b"tEXt", True)
    png_with_text(at("png-ztxt-64mib-before-data.png"), 64 << 20, b"zTXt", False)
    png_of_size(at("png-11500x11500.png"), 11500, 11500)
    png_announcing(at("png-60000x60000.png"), 60000, 60000)
    jpeg_announcing(at("jpeg-60000x60000.jpg"), 60000, 60000)
    jpeg_announcing(at("jpeg-10000x10000.jpg"), 10000, 10000)
    webp_lossless(at("webp-lossless-11500x11500.webp"), 11500, 11500)
    webp_animated(at("webp-animated-11500x11500.webp"), 11500, 11500, 4)
    webp_canvas_only(at("webp-canvas-11500x11500.webp"), 11500, 11500)
    tiff_announcing(at("tiff-60000x60000.tif"), 60000, 60000)
    return 0


if __name__ == "__main__":
    sys.exit(main())
