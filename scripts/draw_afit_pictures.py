#!/usr/bin/env python3
"""Draws the pictures of the seventeen empirical fit functions, afit1.png .. afit17.png,
into plug_tevrol/kin with plain Python (run from the project's top folder; the output is
committed with this script). Each is the shape of its function over a pair of axes, white
on transparent so that the program can tint it; afit<n>.png belongs to function number n."""
import math
import os
import sys

# The PNG writer of the plug-in's other pictures (this folder is on the path when a
# script here runs).
from draw_kin_pictures import write_png

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join("plug_tevrol", "kin")
W, H = 160, 80
SS = 3          # samples per pixel side, for smooth edges
LEFT, RIGHT, TOP, BOTTOM = 10, 154, 6, 72   # the plot area in pixels
CURVE_HALF_WIDTH = 1.4
AXIS_HALF_WIDTH = 0.7


def rise(k, x):
    return 1 - math.exp(-k * x)


def exps(pairs, slope=0.0):
    return lambda x: sum(a * rise(k, x) for a, k in pairs) + slope * x


def binding(ks):
    """Fraction of n equivalent sites occupied (the program's isotherm, constants squared away)."""
    n = len(ks)

    def f(x):
        prod, num, den = 1.0, 0.0, 1.0
        for j in range(1, n + 1):
            prod *= ks[j - 1]
            num += math.comb(n - 1, j - 1) * prod * x ** j
            den += math.comb(n, j) * prod * x ** j
        return num / den
    return f


def tight(kd, e):
    def f(x):
        s = kd + e + x
        return (s - math.sqrt(s * s - 4 * e * x)) / (2 * e)
    return f


# Function number -> its shape over x in [0, 1].
SHAPES = {
    1: lambda x: 0.15 + 0.7 * x,
    2: exps([(1, 6)]),
    3: exps([(0.5, 40), (0.5, 3)]),
    4: exps([(0.35, 80), (0.35, 12), (0.3, 2)]),
    5: exps([(0.25, 150), (0.25, 30), (0.25, 7), (0.25, 1.5)]),
    6: exps([(0.6, 25)], 0.4),
    7: exps([(0.4, 60), (0.3, 8)], 0.3),
    8: exps([(0.3, 100), (0.25, 20), (0.2, 4)], 0.25),
    9: lambda x: 0.5 + 2.2 * (x - 0.5) ** 3 - 0.25 * (x - 0.5),
    10: lambda x: x / (0.12 + x),
    11: lambda x: x / (0.25 + x),
    12: lambda x: 1.5 * x / (1.5 * x + 0.4),
    13: tight(0.005, 0.5),
    14: lambda x: x ** 3 / (0.4 ** 3 + x ** 3),
    15: binding([0.5, 60]),
    16: binding([0.3, 20, 200]),
    17: binding([0.2, 10, 100, 1000]),
}


def polyline(f):
    xs = [i / 199 for i in range(200)]
    ys = [f(x) for x in xs]
    lo, hi = min(ys), max(ys)
    span = hi - lo if hi > lo else 1.0
    pts = []
    for x, y in zip(xs, ys):
        px = LEFT + 3 + x * (RIGHT - LEFT - 6)
        py = BOTTOM - 4 - (y - lo) / span * (BOTTOM - TOP - 8)
        pts.append((px, py))
    return pts


def seg_dist(px, py, a, b):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    d2 = dx * dx + dy * dy
    t = 0.0 if d2 == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / d2))
    ex, ey = x1 + t * dx - px, y1 + t * dy - py
    return math.sqrt(ex * ex + ey * ey)


def picture(n):
    pts = polyline(SHAPES[n])
    # Segments by the pixel column they start in, so a sample looks at its neighbours only.
    by_col = {}
    for i in range(len(pts) - 1):
        lo_c = int(min(pts[i][0], pts[i + 1][0]))
        hi_c = int(max(pts[i][0], pts[i + 1][0]))
        for c in range(lo_c - 2, hi_c + 3):
            by_col.setdefault(c, []).append(i)
    alpha = []
    for py in range(H):
        for px in range(W):
            hits = 0
            for i in range(SS):
                for j in range(SS):
                    x, y = px + (i + 0.5) / SS, py + (j + 0.5) / SS
                    axis = (abs(x - LEFT) <= AXIS_HALF_WIDTH and TOP <= y <= BOTTOM) or \
                           (abs(y - BOTTOM) <= AXIS_HALF_WIDTH and LEFT <= x <= RIGHT)
                    near = any(seg_dist(x, y, pts[s], pts[s + 1]) <= CURVE_HALF_WIDTH
                               for s in by_col.get(int(x), []))
                    hits += axis or near
            alpha.append(round(255 * hits / (SS * SS)))
    write_png(os.path.join(OUT, "afit%d.png" % n), W, H, alpha)


if __name__ == "__main__":
    for n in sorted(SHAPES):
        picture(n)
