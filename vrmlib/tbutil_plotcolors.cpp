/*
 * Turns an index or a value into a colour. Index lookups wrap into one of two byte tables through
 * getPlotColorPtr, and the packed and float forms are built from the bytes it returns.
 * getSpectralRGB builds a shared ramp on its first call, then clamps the value, turns it into a
 * ramp index, rounds that down to a band and reads the colour or derives a grey. Until that first
 * call spectralColors is null.
 */
#include "tbutil_plotcolors.h"

#include <cmath>

const unsigned char plotColors[12][3] = {
    {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0x00, 0x00, 0xff}, {0xff, 0xff, 0x00},
    {0x00, 0xff, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xaa, 0x00}, {0x99, 0x66, 0xff},
    {0xff, 0x66, 0x00}, {0x33, 0x99, 0xff}, {0xff, 0x99, 0xff}, {0x00, 0x99, 0x66},
};

const unsigned char plotColorsDark[12][3] = {
    {0xbb, 0x00, 0x00}, {0x00, 0xbb, 0x00}, {0x00, 0x00, 0xbb}, {0xbb, 0xbb, 0x00},
    {0x00, 0xbb, 0xbb}, {0xbb, 0x00, 0xbb}, {0x00, 0x66, 0x00}, {0x66, 0x00, 0xbb},
    {0xbb, 0x22, 0x00}, {0x00, 0x66, 0xcc}, {0xff, 0x33, 0xff}, {0x00, 0x66, 0x66},
};

float* spectralColors = nullptr;
int spectralColorsCount = 0;

namespace {

const int kRampSegment = 52;
const int kRampCount = 4 * kRampSegment;

// A negative index wraps like a positive one instead of reading before the table.
int paletteIndex(int i) {
    // The remainder keeps the sign of i: -1 stays -1 here and becomes 11 below, while 13 gives 1.
    int k = i % 12;
    return k < 0 ? k + 12 : k;
}

float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// Each segment walks one channel in 51 equal steps, writing before each step.
void buildRamp() {
    static float ramp[kRampCount * 3];
    struct Segment {
        int channel;
        float target;
    };
    // From red, green rises, red falls, blue rises, green falls. Neighbouring segments share their
    // joint colour, so entries 51 and 52 are both yellow.
    const Segment segments[4] = {{1, 1.f}, {0, 0.f}, {2, 1.f}, {1, 0.f}};
    float c[3] = {1.f, 0.f, 0.f};
    int e = 0;
    for (const Segment& s : segments) {
        float step = fabsf(s.target - c[s.channel]) / 51.f;
        float dir = s.target > c[s.channel] ? 1.f : -1.f;
        for (int j = 0; j < kRampSegment; j++, e++) {
            for (int k = 0; k < 3; k++) ramp[e * 3 + k] = c[k];
            c[s.channel] = clamp01(c[s.channel] + dir * step);
        }
    }
    spectralColors = ramp;
    spectralColorsCount = kRampCount;
}

// Index into the ramp, decided in float and clamped before the conversion so
// that no value, pivot or margin can reach outside the table.
int rampIndex(float value, float pivot, int margin) {
    const int n = kRampCount;
    float idx;
    // With pivot 0.5 and margin 0, value 0.25 gives 25.5, so entry 25, and 0.75 gives 51 + 156 *
    // 0.25 / 0.5 = 129. Values within 5% of the pivot take entry 51. With pivot 1 the division by
    // 1 - pivot is not reached, as the caller clamps value to 1.
    if (pivot <= 0.f)
        idx = value * (float)(n - 1);
    else if (value <= 0.95f * pivot)
        idx = (float)(51 - margin) * value / pivot;
    else if (value >= 1.05f * pivot)
        idx = (float)(margin + 51) + (float)(n - margin - 52) * (value - pivot) / (1.f - pivot);
    else
        idx = 51.f;
    if (std::isnan(idx) || idx < 0.f) return 0;
    if (idx > (float)(n - 1)) return n - 1;
    return (int)idx;
}

}  // namespace

const unsigned char* getPlotColorPtr(int i, int dark) {
    return dark ? plotColorsDark[paletteIndex(i)] : plotColors[paletteIndex(i)];
}

int getPlotColorI(int i, int alpha, int dark) {
    const unsigned char* c = getPlotColorPtr(i, dark);
    unsigned p = ((unsigned)c[0] << 24) | ((unsigned)c[1] << 16) | ((unsigned)c[2] << 8) | ((unsigned)alpha & 0xffu);
    return (int)p;
}

float* getPlotColor3fv(int i, int dark) {
    thread_local float rgb[3];
    const unsigned char* c = getPlotColorPtr(i, dark);
    for (int k = 0; k < 3; k++) rgb[k] = c[k] / 255.f;
    return rgb;
}

void getPlotColorFVec4(int i, FVec4& out, float alpha, int dark) {
    const unsigned char* c = getPlotColorPtr(i, dark);
    out = FVec4(c[0] / 255.f, c[1] / 255.f, c[2] / 255.f, alpha);
}

void getSpectralRGB(float value, FVec3& out, float pivot, int grey, int margin, int step) {
    static const bool built = (buildRamp(), true);  // once, even with several threads
    (void)built;
    float v = std::isnan(value) ? 0.f : clamp01(value);
    int idx = rampIndex(v, pivot, margin);
    // A step of 0 would divide by zero below. With step 10, index 129 becomes 120.
    if (step < 1) step = 1;
    idx -= idx % step;
    if (grey) {
        float g = 1.f - (float)idx / (float)kRampCount;
        out = FVec3(g, g, g);
        return;
    }
    out = FVec3(spectralColors[idx * 3], spectralColors[idx * 3 + 1], spectralColors[idx * 3 + 2]);
}
