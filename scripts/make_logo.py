#!/usr/bin/env python3
"""Draws the Kinora Physics mark (a ball resting on an ochre ramp inside a dark rounded tile) and writes
the logo and the icon set under assets/. Standard library only: PNG through zlib, ICO and ICNS wrap PNGs."""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
TILE = (24, 15, 20)
RIM = (62, 40, 34)
OCHRE = (224, 154, 58)
SAND = (246, 216, 160)
BALL = (236, 240, 244)
SHADE = (150, 160, 172)


def inside_rounded(x, y, r):
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


# The ramp rises to the right; the ball touches its slope.
RAMP = ((0.16, 0.80), (0.84, 0.80), (0.84, 0.38))
SLOPE = math.atan2(0.80 - 0.38, 0.84 - 0.16)
BALL_R = 0.135
_foot = (0.42, 0.80 - (0.42 - 0.16) * math.tan(SLOPE))
BALL_C = (_foot[0] - BALL_R * math.sin(SLOPE), _foot[1] - BALL_R * math.cos(SLOPE))


def colour_at(x, y):
    """RGBA of one sample point in the unit square (y downwards)."""
    if not inside_rounded(x, y, 0.22):
        return None
    if not inside_rounded((x - 0.035) / 0.93, (y - 0.035) / 0.93, 0.2):
        return RIM
    if (x - BALL_C[0]) ** 2 + (y - BALL_C[1]) ** 2 <= BALL_R ** 2:
        lit = (x - BALL_C[0] + 0.05) ** 2 + (y - BALL_C[1] + 0.05) ** 2 <= (BALL_R * 0.55) ** 2
        return BALL if lit else SHADE
    if inside_triangle(x, y, *RAMP):
        return SAND if y > 0.74 else OCHRE
    return TILE


def render(size, grid=4):
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(grid):
                for si in range(grid):
                    c = colour_at((i + (si + 0.5) / grid) / size, (j + (sj + 0.5) / grid) / size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, round(255 * n / (grid * grid))])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = zlib.compress(b"".join(render(size)), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return out + blobs


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(name, data):
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(os.path.join(ROOT, "icons"), exist_ok=True)
    p32, p128, p256 = png(32), png(128), png(256)
    write("logo.png", p256)
    write("icons/32x32.png", p32)
    write("icons/128x128.png", p128)
    write("icons/128x128@2x.png", p256)
    write("icons/icon.ico", ico([(32, p32), (128, p128), (256, p256)]))
    write("icons/icon.icns", icns([(b"ic07", p128), (b"ic08", p256)]))


if __name__ == "__main__":
    main()
