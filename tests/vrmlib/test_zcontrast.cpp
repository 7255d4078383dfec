// Contrast ratios against the values the relative-luminance formula is known for.
#include "zcontrast.h"

#include <gtest/gtest.h>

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

}  // namespace
