/*
 * Pins down the plot colours: two palettes of 12 read as bytes, packed integers or floats, and a
 * 208-entry red to blue ramp looked up by value. The ramp is a shared table that the first
 * getSpectralRGB call builds, so a test has to call that function before it reads spectralColors.
 * The lookup cases name the ramp entry they expect and compare colours with the table itself.
 */
#include "tbutil_plotcolors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// The palettes repeat every 12 indexes; the packed form is the pointer's bytes with
// the low byte of alpha; the dark palette is another colour at every index.
TEST(PlotColors, PalettesRepeatAndPackTheirBytes) {
    for (int dark = 0; dark < 2; dark++) {
        for (int i = 0; i < 24; i++) {
            const unsigned char* p = getPlotColorPtr(i, dark);
            EXPECT_EQ(p, getPlotColorPtr(i % 12, dark)) << i;
            uint32_t packed = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | 0x12;
            EXPECT_EQ((uint32_t)getPlotColorI(i, 0x12, dark), packed) << i;
            EXPECT_EQ((uint32_t)getPlotColorI(i, 0x112, dark), packed) << i;
        }
    }
    for (int i = 0; i < 12; i++) EXPECT_NE(getPlotColorI(i, 0, 0), getPlotColorI(i, 0, 1)) << i;
}

// The remainder in C++ keeps the sign of the index, so -1 % 12 is -1 and has to be shifted up to
// 11, while -12 gives 0 and must stay 0 instead of becoming 12.
TEST(PlotColors, NegativeIndicesStayInsideThePalette) {
    EXPECT_EQ(getPlotColorPtr(-1, 0), getPlotColorPtr(11, 0));
    EXPECT_EQ(getPlotColorPtr(-12, 1), getPlotColorPtr(0, 1));
    EXPECT_EQ(getPlotColorPtr(INT_MIN, 0), getPlotColorPtr(4, 0));  // INT_MIN mod 12 is -8
}

TEST(PlotColors, FloatForms) {
    float* f = getPlotColor3fv(7, 0);
    EXPECT_FLOAT_EQ(f[0], 0x99 / 255.f);
    EXPECT_FLOAT_EQ(f[1], 0x66 / 255.f);
    EXPECT_FLOAT_EQ(f[2], 1.f);
    FVec4 v;
    getPlotColorFVec4(9, v, 0.25f, 1);
    EXPECT_FLOAT_EQ(v.x, 0.f);
    EXPECT_FLOAT_EQ(v.y, 0x66 / 255.f);
    EXPECT_FLOAT_EQ(v.z, 0xcc / 255.f);
    // Alpha is handed through as given, not scaled by 255 like the colour bytes.
    EXPECT_EQ(v.w, 0.25f);
}

struct RampCase {
    const char* what;
    float value, pivot;
    int margin, step;
    int entry;
};

// The ramp is four blocks of 52 entries, each running from 0/51 to 51/51 of its blend.
// Neighbouring blocks therefore repeat their shared colour: 51 and 52 are both yellow. An anchor
// row is the entry, then red, green and blue.
TEST(SpectralRamp, Entries) {
    FVec3 out;
    getSpectralRGB(0, out, 0, 0, 0, 1);  // builds the ramp
    ASSERT_EQ(spectralColorsCount, 208);
    const float anchors[][4] = {
        {0, 1, 0, 0}, {51, 1, 1, 0}, {52, 1, 1, 0}, {103, 0, 1, 0}, {104, 0, 1, 0},
        {155, 0, 1, 1}, {156, 0, 1, 1}, {207, 0, 0, 1}, {26, 1, 26 / 51.f, 0},
    };
    for (const auto& a : anchors) {
        const float* c = spectralColors + (int)a[0] * 3;
        EXPECT_NEAR(c[0], a[1], 1e-5) << a[0];
        EXPECT_NEAR(c[1], a[2], 1e-5) << a[0];
        EXPECT_NEAR(c[2], a[3], 1e-5) << a[0];
    }
}

// Without a pivot the entry is the value times 207, cut to an integer: 0.25 gives 51.75, so 51.
// With step 10, entry 57 drops to 50. A pivot sits at entry 51: 0.475 of 0.5 gives 0.95 * 51 =
// 48.45, so 48, and 0.525 gives 51 + 0.05 * 156 = 58.8, so 58.
TEST(SpectralRamp, Lookup) {
    const RampCase cases[] = {
        {"zero is red", 0, 0, 0, 1, 0},
        {"one is blue", 1, 0, 0, 1, 207},
        {"quarter is yellow", 0.25f, 0, 0, 1, 51},
        {"pivot itself", 0.5f, 0.5f, 0, 1, 51},
        {"inside the pivot band", 0.49f, 0.5f, 0, 1, 51},
        {"lower band edge", 0.475f, 0.5f, 0, 1, 48},
        {"upper band edge", 0.525f, 0.5f, 0, 1, 58},
        {"top with pivot", 1, 0.5f, 0, 1, 207},
        {"banding", 57.5f / 207, 0, 0, 10, 50},
        {"above one clamps", 3, 0, 0, 1, 207},
        {"below zero clamps", -3, 0, 0, 1, 0},
        {"NaN is zero", NAN, 0, 0, 1, 0},
        {"zero step is no banding", 57.5f / 207, 0, 0, 0, 57},
        {"negative step is no banding", 57.5f / 207, 0, 0, -4, 57},
        {"large margin stays below the end", 1, 0.5f, 1000, 1, 207},
        {"large margin below the pivot stays above the start", 0.2f, 0.5f, 1000, 1, 0},
        {"pivot one", 1, 1, 0, 1, 51},
        {"pivot above one", 1, 0.9f, 0, 1, 207},
        {"pivot NaN", 0.3f, NAN, 0, 1, 51},
    };
    for (const RampCase& c : cases) {
        // Ramp colours lie in 0 to 1, so an output left unwritten at -1 fails the comparison.
        FVec3 out(-1, -1, -1);
        getSpectralRGB(c.value, out, c.pivot, 0, c.margin, c.step);
        const float* want = spectralColors + c.entry * 3;
        EXPECT_EQ(out.x, want[0]) << c.what;
        EXPECT_EQ(out.y, want[1]) << c.what;
        EXPECT_EQ(out.z, want[2]) << c.what;
        FVec3 g;
        getSpectralRGB(c.value, g, c.pivot, 1, c.margin, c.step);
        // With the fourth argument 1 the same entry gives a grey that falls from 1 at entry 0 to
        // 1/208 at entry 207, so it never reaches black.
        EXPECT_FLOAT_EQ(g.x, 1.f - c.entry / 208.f) << c.what;
        EXPECT_EQ(g.x, g.z);
    }
    FVec3 white, dark;
    getSpectralRGB(0, white, 0, 1, 0, 1);
    getSpectralRGB(1, dark, 0, 1, 0, 1);
    EXPECT_EQ(white.y, 1.f);
    EXPECT_NEAR(dark.y, 1.f / 208, 1e-6);
}

}  // namespace
