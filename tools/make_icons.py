#!/usr/bin/env python3
"""Draws the program's icon (a rounded square in the logo gradient with a white V) and writes
velmaris-icon-<n>.png and velmaris.ico into the folder given (standard library only)."""
import struct
import sys
import zlib

VIOLA = (0x7F, 0x77, 0xDD)
CIANO = (0x00, 0xC8, 0xE0)


def inside_rounded(x, y, n, r):
    cx = min(max(x, r), n - r)
    cy = min(max(y, r), n - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_v(x, y, n):
    # Two slanted strokes meeting at the bottom: a V of stroke width w.
    u, v = x / n, y / n
    if v < 0.24 or v > 0.78:
        return False
    t = (v - 0.24) / 0.54  # 0 at the top, 1 at the bottom point
    half = 0.09
    left_centre = 0.22 + t * 0.28
    right_centre = 0.78 - t * 0.28
    return abs(u - left_centre) <= half * (1 - 0.35 * t) or abs(u - right_centre) <= half * (1 - 0.35 * t)


def draw(n, ss=4):
    rows = []
    r = n * 0.22
    for py in range(n):
        row = []
        for px in range(n):
            cover = vee = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = px + (sx + 0.5) / ss
                    y = py + (sy + 0.5) / ss
                    if inside_rounded(x, y, n, r):
                        cover += 1
                        if inside_v(x, y, n):
                            vee += 1
            total = ss * ss
            a = cover / total
            k = (px + py) / (2 * n)
            base = [VIOLA[i] + (CIANO[i] - VIOLA[i]) * k for i in range(3)]
            if cover:
                f = vee / cover
                col = [int(base[i] * (1 - f) + 255 * f) for i in range(3)]
            else:
                col = [0, 0, 0]
            row.append((col[0], col[1], col[2], int(round(a * 255))))
        rows.append(row)
    return rows


def png(rows):
    n = len(rows)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bmp(rows):
    n = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_row = ((n + 31) // 32) * 4
    mask = b"\x00" * (mask_row * n)
    return header + pixels + mask


def main(out):
    images = {}
    for n in (16, 32, 48, 64, 128):
        images[n] = draw(n)
    with open(f"{out}/velmaris-icon-128.png", "wb") as f:
        f.write(png(images[128]))
    with open(f"{out}/velmaris-icon-64.png", "wb") as f:
        f.write(png(images[64]))
    sizes = (16, 32, 48, 64)
    blobs = [ico_bmp(images[n]) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, b in zip(sizes, blobs):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(b), offset)
        offset += len(b)
    with open(f"{out}/velmaris.ico", "wb") as f:
        f.write(data + b"".join(blobs))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
