/*
 * Converts colours between float channels and packed integers. HSV input is packed by going
 * through zHSVF_to_RGBF and then zRGBAF_to_RGBAI; alpha takes no part in the hue arithmetic.
 */
#include "zrgbhsv.h"

#include <cmath>
#include <cstdint>

void zRGBF_to_HSVF(float r, float g, float b, float& h, float& s, float& v) {
    float mx = r > g ? r : g;
    if (b > mx) mx = b;
    float mn = r < g ? r : g;
    if (b < mn) mn = b;
    v = mx;
    if (mx == 0.f) {
        s = h = 0.f;
        return;
    }
    float delta = mx - mn;
    s = delta / mx;
    // Grey has no hue; returning here also avoids dividing by a zero delta.
    if (delta == 0.f) {
        s = h = 0.f;
        return;
    }
    float x;
    if (r == mx)
        x = (g - b) / delta;
    else if (g == mx)
        x = (b - r) / delta + 2.f;
    else
        x = (r - g) / delta + 4.f;
    // Red 1, green 0, blue 0.5 gives x = -0.5 and -30 degrees, which wraps to 330 and a hue of
    // about 0.917.
    float deg = x * 60.f;
    if (deg < 0.f) deg += 360.f;
    h = deg / 360.f;
}

// A hue outside 0..1 lands in the last sector with its own fraction.
void zHSVF_to_RGBF(float h, float s, float v, float& r, float& g, float& b) {
    if (s == 0.f) {
        r = g = b = v;
        return;
    }
    float x = h * 360.f / 60.f;
    float fi = floorf(x);
    float f = x - fi;
    float p = v * (1.f - s);
    float q = v * (1.f - s * f);
    float t = v * (1.f - s * (1.f - f));
    // The range test precedes the cast because converting NaN or a huge float to int is undefined.
    int i = (fi >= 0.f && fi <= 5.f) ? (int)fi : 5;
    switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
    }
}

namespace {

// Truncates toward zero and keeps the low 8 bits, so out-of-range channels wrap.
uint32_t channelByte(float c) {
    float t = truncf(c * 255.f);
    if (!std::isfinite(t)) return 0;
    // fmod keeps the conversion below defined for any finite value.
    float m = fmodf(t, 256.f);
    // A channel of -0.1 truncates to -25 and becomes 231 here; 1.5 truncates to 382, which fmodf
    // has already made 126.
    if (m < 0.f) m += 256.f;
    return (uint32_t)m & 0xffu;
}

}  // namespace

int zRGBAF_to_RGBAI(float r, float g, float b, float a) {
    uint32_t p = (channelByte(r) << 24) | (channelByte(g) << 16) | (channelByte(b) << 8) | channelByte(a);
    return (int)p;
}

int zHSVAF_to_RGBAI(float h, float s, float v, float a) {
    float r, g, b;
    zHSVF_to_RGBF(h, s, v, r, g, b);
    return zRGBAF_to_RGBAI(r, g, b, a);
}

void zRGBAI_to_RGBAF(int packed, float& r, float& g, float& b, float& a) {
    // Unsigned shifts keep a red byte of 128 or more from spreading its sign bit.
    uint32_t p = (uint32_t)packed;
    r = (float)(p >> 24) / 255.f;
    g = (float)((p >> 16) & 0xffu) / 255.f;
    b = (float)((p >> 8) & 0xffu) / 255.f;
    a = (float)(p & 0xffu) / 255.f;
}
