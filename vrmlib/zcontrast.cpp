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
