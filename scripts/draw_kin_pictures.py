#!/usr/bin/env python3
"""Draws the kinetics plug-in's pictures into plug_tevrol/kin with plain Python (run from
the project's top folder; the output is committed with this script):
  chevron2.png           the open/closed marker of collapsible sections, pointing down
  symbols_lowercase.png  the 28 states of the link-group selector in one row of 24 x 24 cells
                         at the top of a 1024 x 32 strip, upside down as the program draws
                         them: a ring (free), a padlock (fixed) and the letters a..z (the
                         user groups 2 to 27)
  symbol_fixed.png       the mark of a rate constant held fixed in fits (a padlock)
White on transparent, so the program can tint them."""
import os
import struct
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join("plug_tevrol", "kin")
SS = 4  # samples per pixel side, for smooth edges


def write_png(path, w, h, alpha):
    rows = b"".join(b"\x00" + b"".join(struct.pack("4B", 255, 255, 255, a) for a in alpha[y * w:(y + 1) * w])
                    for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(w, h, inside):
    """Coverage of inside(x, y) (y down, pixel units) per pixel, as alpha bytes."""
    out = []
    for py in range(h):
        for px in range(w):
            hits = sum(inside(px + (i + 0.5) / SS, py + (j + 0.5) / SS) for i in range(SS) for j in range(SS))
            out.append(round(255 * hits / (SS * SS)))
    return out


def in_polygon(pts, x, y):
    c = False
    for i in range(len(pts)):
        (x1, y1), (x2, y2) = pts[i], pts[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            c = not c
    return c


def chevron():
    pts = [(4, 10), (9, 6), (16, 15), (23, 6), (28, 10), (16, 24)]
    write_png(os.path.join(OUT, "chevron2.png"), 32, 32, render(32, 32, lambda x, y: in_polygon(pts, x, y)))


def padlock():
    write_png(os.path.join(OUT, "symbol_fixed.png"), 32, 32, render(32, 32, lambda x, y: padlock_inside(x, y, 32)))


# Lower-case letters on a 5 x 7 grid, top row first ("#" set).
GLYPHS = {
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "c": [".....", ".....", ".####", "#....", "#....", "#....", ".####"],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "f": ["..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."],
    "g": [".....", ".####", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "j": ["...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", "####.", "#...#", "#...#", "####.", "#....", "#...."],
    "q": [".....", ".####", "#...#", "#...#", ".####", "....#", "....#"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "w": [".....", ".....", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "y": [".....", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
}


def padlock_inside(x, y, side):
    """The padlock on a side x side square (drawn for 32)."""
    x, y = x * 32.0 / side, y * 32.0 / side
    body = 6 <= x <= 26 and 14 <= y <= 29
    dx, dy = (x - 16) / 7.0, (y - 14) / 9.0
    r = (dx * dx + dy * dy) ** 0.5
    shackle = y <= 14 and 0.72 <= r <= 1.0
    keyhole = 14.5 <= x <= 17.5 and 19 <= y <= 25
    return (body and not keyhole) or shackle


def letters():
    # The selector shows state s from u = s * 0.65625 / 28 (3/128 of the width) and v from
    # 0 to 0.75: 24 x 24 cells in the top rows of a 1024 x 32 strip.
    w, h, cell, scale = 1024, 32, 24, 2.8
    x0, y0 = (cell - 5 * scale) / 2, (cell - 7 * scale) / 2

    def inside(x, y):
        state, cx = int(x) // cell, x % cell
        if state >= 28 or y >= cell:
            return False
        # The program takes the file's first row as v = 0 and draws v = 0 at the bottom of
        # the box: the cells are stored upside down.
        y = cell - y
        if state == 0:
            r = ((cx - 12) ** 2 + (y - 12) ** 2) ** 0.5
            return 5.5 <= r <= 7.5
        if state == 1:
            return padlock_inside(cx, y, cell)
        letter = "abcdefghijklmnopqrstuvwxyz"[state - 2]
        gx, gy = int((cx - x0) // scale), int((y - y0) // scale)
        return 0 <= gx < 5 and 0 <= gy < 7 and GLYPHS[letter][gy][gx] == "#"
    write_png(os.path.join(OUT, "symbols_lowercase.png"), w, h, render(w, h, inside))


if __name__ == "__main__":
    chevron()
    letters()
    padlock()
