#!/usr/bin/env python3
"""Draws the stub's own pictures (resources 2 to 6) into this folder.

side.bmp    the side picture: deep water, a gradient from teal to night blue with three swells near the bottom
header.bmp  the header picture: white, with the same swells in pale blue at its right end
ok.bmp, cancel.bmp, browse.bmp   the button pictures: a tick, a cross, a folder

Side and header pictures are drawn at twice the size they have at 100 % (so they stay sharp at 200 %) and
stored with 8 bits per pixel, run-length encoded: every row is a few runs of one colour. The page smooths them
when it stretches them. Run it again after changing it: python3 resources/pictures/draw.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def rle8(rows, width):
    """Rows top to bottom of palette indices -> BI_RLE8 bytes (stored bottom-up)."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < width:
            v = row[x]
            n = 1
            while x + n < width and n < 255 and row[x + n] == v:
                n += 1
            out += bytes((n, v))
            x += n
        out += b"\x00\x00"
    out += b"\x00\x01"
    return bytes(out)


def write_bmp(name, width, height, palette, bits, compression, bit_count):
    colors = len(palette)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bit_count, compression, len(bits), 2835, 2835,
                         colors, colors)
    table = b"".join(struct.pack("<BBBB", c[2], c[1], c[0], 0) for c in palette)
    offset = 14 + len(header) + len(table)
    data = b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + header + table + bits
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def swell(x, width, k):
    """Height (0 to 1, from the bottom) of swell k at column x."""
    phase = [0.3, 1.9, 3.6][k]
    length = [1.15, 0.85, 0.65][k]
    base = [0.30, 0.21, 0.12][k]
    return base + 0.035 * math.sin(2 * math.pi * x / (width * length) + phase)


def side():
    w, h = 282, 752
    levels = 64
    top, bottom = (18, 112, 140), (8, 34, 62)
    lights = [0.10, 0.20, 0.32]
    palette = []
    for layer in range(4):
        for i in range(levels):
            c = mix(top, bottom, i / (levels - 1))
            if layer:
                c = mix(c, (160, 220, 235), lights[layer - 1])
            palette.append(c)
    rows = []
    for y in range(h):
        level = min(levels - 1, int(y / h * levels))
        fromBottom = (h - 1 - y) / h
        row = []
        for x in range(w):
            layer = 0
            for k in range(3):
                if fromBottom < swell(x, w, k):
                    layer = k + 1
            row.append(layer * levels + level)
        rows.append(row)
    write_bmp("side.bmp", w, h, palette, rle8(rows, w), 1, 8)


def header():
    w, h = 840, 104
    palette = [(255, 255, 255), (232, 244, 248), (206, 232, 241), (176, 217, 232)]
    rows = []
    for y in range(h):
        fromBottom = (h - 1 - y) / h
        row = []
        for x in range(w):
            u = (x - w * 0.55) / (w * 0.45)  # 0 where the motif starts, 1 at the right edge
            layer = 0
            if u > 0:
                rise = u * u * (3 - 2 * u)
                for k in range(3):
                    if fromBottom < (1.1 - 0.32 * k) * rise + 0.05 * math.sin(7 * u + 2 * k) * rise:
                        layer = k + 1
            row.append(layer)
        rows.append(row)
    write_bmp("header.bmp", w, h, palette, rle8(rows, w), 1, 8)


def button(name, draw):
    """A 32 x 32 picture on light grey (the system maps it to the button face), 8 bits per pixel."""
    size = 32
    palette = [(192, 192, 192)] + [(0, 0, 0)] * 255
    colors = {}
    grid = [[0] * size for _ in range(size)]

    def put(x, y, rgb):
        if 0 <= x < size and 0 <= y < size:
            if rgb not in colors:
                colors[rgb] = len(colors) + 1
                palette[colors[rgb]] = rgb
            grid[y][x] = colors[rgb]

    draw(put, size)
    bits = bytearray()
    for row in reversed(grid):
        bits += bytes(row)  # 32 bytes: already a multiple of 4
    write_bmp(name, size, size, palette[: len(colors) + 1], bytes(bits), 0, 8)


def thick_line(put, x0, y0, x1, y1, width, rgb):
    steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 4) + 1
    for i in range(steps + 1):
        t = i / steps
        cx, cy = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
        for dy in range(-width, width + 1):
            for dx in range(-width, width + 1):
                if dx * dx + dy * dy <= width * width:
                    put(round(cx + dx), round(cy + dy), rgb)


def tick(put, size):
    thick_line(put, 5, 17, 12, 25, 3, (30, 140, 70))
    thick_line(put, 12, 25, 27, 7, 3, (30, 140, 70))


def cross(put, size):
    thick_line(put, 7, 7, 25, 25, 3, (200, 50, 50))
    thick_line(put, 25, 7, 7, 25, 3, (200, 50, 50))


def folder(put, size):
    for y in range(6, 11):
        for x in range(3, 14):
            put(x, y, (214, 160, 40))
    for y in range(10, 27):
        for x in range(3, 29):
            put(x, y, (240, 190, 70) if y > 11 else (214, 160, 40))


if __name__ == "__main__":
    side()
    header()
    button("ok.bmp", tick)
    button("cancel.bmp", cross)
    button("browse.bmp", folder)
