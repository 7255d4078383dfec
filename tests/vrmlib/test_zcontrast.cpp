// Contrast ratios against the values the relative-luminance formula is known for.
#include "zcontrast.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ZContrast, LuminanceOfPrimaries) {
    EXPECT_DOUBLE_EQ(zRelativeLuminance(0, 0, 0), 0.);
    EXPECT_NEAR(zRelativeLuminance(255, 255, 255), 1., 1e-12);
    EXPECT_NEAR(zRelativeLuminance(255, 0, 0), 0.2126, 1e-12);
    EXPECT_NEAR(zRelativeLuminance(0, 255, 0), 0.7152, 1e-12);
    EXPECT_NEAR(zRelativeLuminance(0, 0, 255), 0.0722, 1e-12);
    EXPECT_NEAR(zRelativeLuminance(128, 128, 128), 0.2158605, 1e-6);
}

TEST(ZContrast, RatiosOfKnownPairs) {
    struct Case {
        unsigned a, b;
        double ratio;
    } cases[] = {
        {0x000000FF, 0xFFFFFFFF, 21.},
        {0xFFFFFFFF, 0x000000FF, 21.},    // order does not matter
        {0x767676FF, 0xFFFFFFFF, 4.54},   // the lightest grey that reads on white
        {0x777777FF, 0xFFFFFFFF, 4.48},   // one step lighter does not
        {0x0000FFFF, 0x000000FF, 2.44},   // pure blue on black
        {0x12345600, 0x123456FF, 1.},     // alpha is not looked at
    };
    for (const Case& c : cases) EXPECT_NEAR(zContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " " << c.b;
    EXPECT_GE(zContrastRatio(0x767676FF, 0xFFFFFFFF), ZCONTRAST_MIN);
    EXPECT_LT(zContrastRatio(0x777777FF, 0xFFFFFFFF), ZCONTRAST_MIN);
}

// A colour that lacks the ratio on its ground is moved away from the ground by the least
// step that gives it the ratio, keeping its hue order and its alpha; one that has it stays.
TEST(ZContrast, LegibleColourMovesAwayFromItsGroundOnlyAsFarAsNeeded) {
    struct Case {
        unsigned fg, bg;
        double min;
    } cases[] = {
        {0x0000FFFF, 0x000000FF, 3.0},    // pure blue on black: lighter
        {0x0000FFDC, 0x000000FF, 3.0},    // the same drawn at alpha 220
        {0xBB0000DC, 0x000000FF, 3.0},    // dark red at alpha 220
        {0xFFFF00FF, 0xFFFFFFFF, 4.5},    // yellow on white: darker
        {0x00FF00FF, 0xFFF8E0FF, 4.5},    // green on cream
    };
    for (const Case& c : cases) {
        unsigned shown = zContrastLegible(c.fg, c.bg, c.min);
        double a = (c.fg & 0xFF) / 255.;
        auto over = [&](unsigned x) {
            unsigned out = 0xFF;
            for (int s = 24; s >= 8; s -= 8)
                out |= (unsigned)std::lround(((x >> s) & 0xFF) * a + ((c.bg >> s) & 0xFF) * (1 - a)) << s;
            return out;
        };
        EXPECT_GE(zContrastRatio(over(shown), c.bg), c.min) << std::hex << c.fg;
        EXPECT_EQ(shown & 0xFFu, c.fg & 0xFFu) << "alpha kept";
        EXPECT_LT(zContrastRatio(over(c.fg), c.bg), c.min) << "the case needs a move";
        // Not moved far past the ratio.
        EXPECT_LT(zContrastRatio(over(shown), c.bg), c.min * 1.6) << std::hex << c.fg;
    }
    // Blue stays bluest: its blue channel is still the largest.
    unsigned blue = zContrastLegible(0x0000FFFF, 0x000000FF, 3.0);
    EXPECT_GT((blue >> 8) & 0xFF, (blue >> 24) & 0xFF);
    for (unsigned ok : {0xFF0000FFu, 0x00AA00FFu, 0x3399FFFFu})
        EXPECT_EQ(zContrastLegible(ok, 0x000000FF, 3.0), ok) << std::hex << ok;
}

}  // namespace
