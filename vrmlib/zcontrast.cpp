// zcontrast.cpp: relative luminance and contrast ratio of sRGB colours.
#include "zcontrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(unsigned char c) {
    double s = c / 255.;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminanceOf(unsigned int rgba) {
    return zRelativeLuminance((unsigned char)(rgba >> 24), (unsigned char)(rgba >> 16), (unsigned char)(rgba >> 8));
}

}  // namespace

double zRelativeLuminance(unsigned char r, unsigned char g, unsigned char b) {
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double zContrastRatio(unsigned int rgbaA, unsigned int rgbaB) {
    double a = luminanceOf(rgbaA), b = luminanceOf(rgbaB);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace {

unsigned char channel(unsigned int rgba, int shift) { return (unsigned char)(rgba >> shift); }

// fg's channels blended toward target by t (0..1), fg's alpha kept.
unsigned int blendToward(unsigned int fg, unsigned char target, double t) {
    unsigned int out = fg & 0xFFu;
    for (int shift = 24; shift >= 8; shift -= 8) {
        double c = channel(fg, shift);
        out |= (unsigned int)std::lround(c + (target - c) * t) << shift;
    }
    return out;
}

// What the eye sees where fg is drawn with its alpha over the opaque bg.
unsigned int seenOver(unsigned int fg, unsigned int bg) {
    double a = (fg & 0xFFu) / 255.;
    unsigned int out = 0xFFu;
    for (int shift = 24; shift >= 8; shift -= 8)
        out |= (unsigned int)std::lround(channel(fg, shift) * a + channel(bg, shift) * (1 - a)) << shift;
    return out;
}

}  // namespace

unsigned int zContrastLegible(unsigned int fg, unsigned int bg, double min) {
    if (zContrastRatio(seenOver(fg, bg), bg) >= min) return fg;
    unsigned char target = luminanceOf(bg) < 0.18 ? 255 : 0;
    for (int step = 1; step <= 20; step++) {
        unsigned int c = blendToward(fg, target, step / 20.);
        if (zContrastRatio(seenOver(c, bg), bg) >= min) return c;
    }
    return blendToward(fg, target, 1.0);
}
