/*
 * Checks the colour conversions between RGB and HSV in both directions and the packing of four
 * channels into one 32-bit value. Hue runs from 0 to 1 instead of in degrees, so each of the six
 * colour sectors spans 1/6.
 */
#include "zrgbhsv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Serves both directions: the first table expects h, s, v from r, g, b, and the second the
// reverse.
struct HsvCase {
    float r, g, b, h, s, v;
};

TEST(RgbHsv, RgbToHsvTable) {
    const HsvCase cases[] = {
        {1, 0, 0, 0, 1, 1},
        {0, 0, 1, 2.f / 3, 1, 1},
        {1, 0, 1, 5.f / 6, 1, 1},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {0, 0, 0, 0, 0, 0},
        {1, 0, 0.5f, 11.f / 12, 1, 1},  // negative sector value wraps
        {0, 1, 0, 1.f / 3, 1, 1},
        {1, 1, 0, 1.f / 6, 1, 1},  // tie between red and green goes to red
        {0.2f, 0.4f, 0.4f, 0.5f, 0.5f, 0.4f},
    };
    for (const HsvCase& c : cases) {
        // -1 lies outside every expected value, so an output that is not written shows up.
        float h = -1, s = -1, v = -1;
        // For (1, 0, 0.5) red is largest: (0 - 0.5) / 1 = -0.5 sectors, or -1/12, which wraps to
        // 11/12.
        zRGBF_to_HSVF(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-6) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_FLOAT_EQ(v, c.v);
    }
}

TEST(RgbHsv, HsvToRgbTable) {
    const HsvCase cases[] = {
        // r, g, b expected from h, s, v
        {0, 1, 1, 0.5f, 1, 1},
        {1, 1, 0, 1.f / 6, 1, 1},
        {0.3f, 0.3f, 0.3f, 0.77f, 0, 0.3f},  // grey ignores the hue
        {1, 0, 1, 1, 1, 1},                 // h = 1 is sector 6: (v, p, v)
        {1, 0, 0, 0, 1, 1},
        {0, 0, 1, 2.f / 3, 1, 1},
        {0.5f, 1, 0.5f, 1.f / 3, 0.5f, 1},
        {1, 0, 0.5f, 11.f / 12, 1, 1},
        {1, 0, 0.5f, -1.f / 12, 1, 1},  // negative hue: last sector with its own fraction
    };
    for (const HsvCase& c : cases) {
        float r = -1, g = -1, b = -1;
        zHSVF_to_RGBF(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6) << "h " << c.h;
        EXPECT_NEAR(g, c.g, 1e-6) << "h " << c.h;
        EXPECT_NEAR(b, c.b, 1e-6) << "h " << c.h;
    }
}

TEST(RgbHsv, RoundTripOverAGrid) {
    for (int i = 0; i <= 10; i++)
        for (int j = 0; j <= 10; j++)
            for (int k = 0; k <= 10; k++) {
                float r = i / 10.f, g = j / 10.f, b = k / 10.f, h, s, v, r2, g2, b2;
                zRGBF_to_HSVF(r, g, b, h, s, v);
                EXPECT_GE(h, 0.f);
                EXPECT_LE(h, 1.f);
                zHSVF_to_RGBF(h, s, v, r2, g2, b2);
                // The tolerance covers only float rounding. Greys have no hue of their own and
                // must come back from v alone.
                EXPECT_NEAR(r2, r, 2e-6);
                EXPECT_NEAR(g2, g, 2e-6);
                EXPECT_NEAR(b2, b, 2e-6);
            }
}

struct PackCase {
    float r, g, b, a;
    uint32_t packed;
};

TEST(RgbHsv, PackingTruncatesAndWraps) {
    const PackCase cases[] = {
        {1, 0.5f, 0, 1, 0xFF7F00FFu},
        {0.999f, 0, 0, 0, 0xFE000000u},
        {1.5f, 0, 0, 0, 0x7E000000u},    // 382 wraps to 126
        {-0.5f, 0, 0, 0.2f, 0x81000033u},  // -127 keeps its low byte 0x81
        {0, 0, 1, 0, 0x0000FF00u},
    };
    // Red is the highest byte and alpha the lowest. Channels are scaled by 255 and truncated
    // without clamping: 0.5 gives 127.5 and so 0x7F, 1.5 gives 382, and 382 - 256 = 126 = 0x7E.
    for (const PackCase& c : cases) EXPECT_EQ((uint32_t)zRGBAF_to_RGBAI(c.r, c.g, c.b, c.a), c.packed);
    EXPECT_EQ((uint32_t)zHSVAF_to_RGBAI(0.5f, 1, 1, 1), 0x00FFFFFFu);
    // The mask leaves out the red byte, so only the other channels are fixed: a NaN must not spill
    // into them.
    EXPECT_EQ((uint32_t)zRGBAF_to_RGBAI(NAN, 0, 0, 1) & 0xffffffu, 0xFFu);  // NaN channel is defined

    float r, g, b, a;
    // The packed value is negative as an int, so the red byte must be read without its sign to
    // give 1. Green returns as 127/255, as packing dropped the fraction.
    zRGBAI_to_RGBAF((int)0xFF7F00FFu, r, g, b, a);
    EXPECT_EQ(r, 1.f);
    EXPECT_FLOAT_EQ(g, 127.f / 255);
    EXPECT_EQ(b, 0.f);
    EXPECT_EQ(a, 1.f);
}

}  // namespace
