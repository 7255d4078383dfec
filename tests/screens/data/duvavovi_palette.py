#!/usr/bin/env python3
"""Writes the expected DuvAvovi palettes of 1024 colours, computed from the written rules of
the colour map, not from the program: the 208-entry spectral ramp, the entry rule with its
boundary band around the chi2 threshold, banding and grey, and the palette's running value
in single precision. One file per case, "duvavovi_palette_<case>.txt", beside this script:
a comment line with the case's settings, then one line of red, green and blue per colour.

Run: python3 duvavovi_palette.py   (needs numpy)
"""
import os

import numpy as np

f32 = np.float32

# Settings shared by the cases: the store's chi2 range and best fit, the threshold factor.
CHI2_MIN, CHI2_MAX, BEST_CHI2, THRESHOLD = 10.0, 14.0, 10.0, 1.2

CASES = {
    # name: (boundary band on, grey, gap, band size, nonlinear map)
    "band": (1, 0, 5, 1, 1),
    "plain": (0, 0, 5, 1, 1),
    "grey4": (1, 1, 3, 4, 0),
}


def ramp():
    """208 entries in four segments of 52, from red; each walks one channel in 51 equal
    steps, writing the colour before each step, channels clamped to [0, 1]."""
    segments = [(1, 1.0), (0, 0.0), (2, 1.0), (1, 0.0)]
    c = [f32(1), f32(0), f32(0)]
    out = []
    for channel, target in segments:
        step = f32(abs(f32(target) - c[channel])) / f32(51)
        direction = f32(1) if f32(target) > c[channel] else f32(-1)
        for _ in range(52):
            out.append(tuple(c))
            v = f32(c[channel] + direction * step)
            c[channel] = f32(min(max(v, f32(0)), f32(1)))
    return out


RAMP = ramp()
N = 208


def scale_value(chi2, lo, hi, nonlinear):
    if nonlinear:
        return lo / chi2
    return 1 - (chi2 - lo) / (hi - lo)


def colour(v, band_on, grey, gap, band, nonlinear):
    pivot = f32(-1)
    if band_on:
        pivot = f32(1 - scale_value(THRESHOLD * BEST_CHI2, CHI2_MIN, CHI2_MAX, nonlinear))
    x = f32(min(max(f32(1) - f32(v), f32(0)), f32(1)))
    if pivot <= 0:
        e = f32(x * f32(N - 1))
    elif x <= f32(f32(0.95) * pivot):
        e = f32(f32(f32(51 - gap) * x) / pivot)
    elif x >= f32(f32(1.05) * pivot):
        e = f32(f32(51 + gap) + f32(f32(f32(N - gap - 52) * f32(x - pivot)) / f32(f32(1) - pivot)))
    else:
        e = f32(51)
    e = 0 if e < 0 else min(int(e), N - 1)
    e -= e % band
    if grey:
        g = f32(f32(1) - f32(e) / f32(N))
        return (g, g, g)
    return RAMP[e]


def palette(n, settings):
    s = f32(0)
    step = f32(f32(1) / f32(n - 1))
    rows = []
    for _ in range(n):
        rows.append(colour(s, *settings))
        s = f32(s + step)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, settings in CASES.items():
        path = os.path.join(here, "duvavovi_palette_%s.txt" % name)
        with open(path, "w") as f:
            f.write("# chi2 %g..%g best %g threshold %g; band %d grey %d gap %d size %d nonlinear %d\n"
                    % ((CHI2_MIN, CHI2_MAX, BEST_CHI2, THRESHOLD) + settings))
            for r, g, b in palette(1024, settings):
                f.write("%.9g %.9g %.9g\n" % (r, g, b))


if __name__ == "__main__":
    main()
