/*
 * Checks the scalar, sorting, histogram, statistics, curve and spectrum helpers, mostly against
 * small inputs whose results can be worked out by hand. Table-driven tests loop over cases and
 * print the input or a label on failure. Much of the weight lies on the edges: empty input, a
 * single element, NaN, infinity, integer extremes and null output pointers. The last part covers
 * broken index preconditions, which end the process and are therefore run as death tests.
 */
#include "zmathtools.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

const double kTwoPi = 6.283185307179586;

TEST(Scalars, AngleConversions) {
    EXPECT_DOUBLE_EQ(zmathDegToRadD(180), kTwoPi / 2);
    EXPECT_FLOAT_EQ(zmathDegToRadF(90), (float)(kTwoPi / 4));
    EXPECT_DOUBLE_EQ(zmathRadToDegD(kTwoPi / 4), 90);
    EXPECT_FLOAT_EQ(zmathRadToDegF(6.2831855f), 360.f);
}

// An input angle in radians and its expected normalised value.
struct AngleCase {
    double in, want;
};

TEST(Scalars, AngleNormalizersStayFastAndInRange) {
    // The range is closed at both ends, and the side matters: two turns from above end on 2π,
    // while minus one turn ends on 0. Code that compares normalised angles must expect both values
    // for the same direction.
    const AngleCase cases[] = {
        {1.0, 1.0},
        {kTwoPi, kTwoPi},  // a full turn itself is kept
        {kTwoPi + 1.0, 1.0},
        {2 * kTwoPi, kTwoPi},  // whole turns from above end on a full turn
        {-1.0, kTwoPi - 1.0},
        {-kTwoPi, 0.0},
        {0.0, 0.0},
        {1000 * kTwoPi + 0.5, 0.5},
    };
    for (const AngleCase& c : cases) {
        EXPECT_NEAR(zmathAngleNormalizeD(c.in), c.want, 1e-9) << c.in;
        // The float tolerance is wide because around 1000 turns, near 6283, neighbouring floats
        // are already about 0.0005 apart.
        EXPECT_NEAR(zmathAngleNormalizeF((float)c.in), (float)c.want, 2e-3f) << c.in;
        EXPECT_NEAR(zmathAngleNormalize((float)c.in), (float)c.want, 2e-3f) << c.in;
    }
    // Arguments that would take a turn-by-turn loop billions of steps return at once.
    const double big[] = {1e30, -1e30, 3.0e38, -7.5e20};
    // At these sizes the exact remainder is of no use, so only the range is checked, and that both
    // float versions agree.
    for (double b : big) {
        double d = zmathAngleNormalizeD(b);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, kTwoPi);
        float f = zmathAngleNormalizeF((float)b);
        EXPECT_GE(f, 0.f);
        EXPECT_LE(f, 6.2831855f);
        float g = zmathAngleNormalize((float)b);
        EXPECT_EQ(g, f);
    }
    // An infinite angle has no remainder, so the result is NaN, not a value in range.
    EXPECT_TRUE(std::isnan(zmathAngleNormalizeD(INFINITY)));
    EXPECT_TRUE(std::isnan(zmathAngleNormalizeF(-INFINITY)));
    EXPECT_TRUE(std::isnan(zmathAngleNormalize(NAN)));
}

TEST(Scalars, RoundingAndPowersOfTwo) {
    // Halves round upwards, towards positive infinity, so -2.5 becomes -2 and not -3.
    EXPECT_EQ(zmathRoundToInt(-2.5), -2);
    EXPECT_EQ(zmathRoundToInt(2.5), 3);
    EXPECT_EQ(zmathRoundToInt(2.49f), 2);
    EXPECT_EQ(zmathRoundToInt(-2.51f), -3);

    // The test accepts any bit pattern with at most one bit set. That includes 0 and INT_MIN, so
    // callers that need a positive power must check the sign themselves.
    EXPECT_EQ(zmathIsPow2(0), 1);
    EXPECT_EQ(zmathIsPow2(INT_MIN), 1);
    EXPECT_EQ(zmathIsPow2(6), 0);
    EXPECT_EQ(zmathIsPow2(1024), 1);
    EXPECT_EQ(zmathIsPow2(-2), 0);

    const int in[] = {-5, 0, 1, 2, 3, 4, 1000, 1 << 30, (1 << 30) + 1, INT_MAX};
    // Results start at 2, even for zero and negative input, and an exact power from 2 up is
    // returned unchanged. Above 1 << 30 the next power does not fit in an int, and the result is
    // 0.
    const int want[] = {2, 2, 2, 2, 4, 4, 1024, 1 << 30, 0, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(zmathNextPow2(in[i]), want[i]) << in[i];
}

TEST(Sorting, ComparatorsGiveAConsistentOrder) {
    // With these extremes a comparator that simply subtracts would overflow, for example in
    // INT_MAX - INT_MIN, and sort wrongly.
    int v[] = {INT_MAX, -1, INT_MIN, 0, 5, INT_MIN + 1};
    qsort(v, 6, sizeof(int), intCompare);
    const int up[] = {INT_MIN, INT_MIN + 1, -1, 0, 5, INT_MAX};
    for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], up[i]);
    qsort(v, 6, sizeof(int), intCompareDescending);
    for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], up[5 - i]);

    // Every ordinary comparison with NaN is false, which would leave qsort without a consistent
    // order. The comparator places NaNs after all numbers.
    float f[] = {3, NAN, -1, 2, NAN, 0};
    qsort(f, 6, sizeof(float), floatCompare);
    EXPECT_EQ(f[0], -1.f);
    EXPECT_EQ(f[3], 3.f);
    EXPECT_TRUE(std::isnan(f[4]) && std::isnan(f[5]));
    double a = 1, b = 2;
    EXPECT_EQ(doubleCompare(&a, &b), -1);
    EXPECT_EQ(doubleCompare(&b, &a), 1);
    EXPECT_EQ(doubleCompare(&a, &a), 0);
}

TEST(Histograms, MedianAndEnclosedMean) {
    int h[] = {1, 2, 3, 4};
    // A total of -1 makes the function add up the bins itself: 10, so half is 5. Bins 0 and 1 hold
    // 3, and the remaining 2 of the 3 counts in bin 2 place the median at 2 + 2/3.
    EXPECT_NEAR(zmathMedianI(h, 4, -1), 2 + 2.0 / 3, 1e-12);
    // The given total of 20 overrides the real sum. Half is 10, reached at 3 + (10 - 6) / 4 = 4.
    EXPECT_DOUBLE_EQ(zmathMedianI(h, 4, 20), 4.0);  // "half" reached exactly in the last bin
    EXPECT_DOUBLE_EQ(zmathMedianI(h, 4, 100), 0.0);  // never reached
    EXPECT_DOUBLE_EQ(zmathMedianI(h, 0, -1), 0.0);

    int e[] = {0, 1, 5, 10, 5, 1, 0, 7};
    // A window grows evenly around the start bin until it holds more than the given fraction of
    // all 29 counts, then the mean bin index inside it is returned. Bins 2 to 4 hold 20, which is
    // above 14.5.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 8, 3, 0.5), 3.0);
    // The limit is 26.1. Bins 1 to 5 hold only 22, so the window has to grow until it takes in bin
    // 7.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 8, 3, 0.9), 115.0 / 29);
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 8, 3, 0.0), 3.0);
    // At the left end the window can only grow to the right: bins 0 to 3 hold 16, and 41 / 16 =
    // 2.5625.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 8, 0, 0.5), 2.5625);
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 8, 3, 1.0), 0.0);  // never more than all counts
    // No count compares greater than NaN, so the limit is never passed.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 8, 3, NAN), 0.0);
    // The only bin is empty, and 0 is not more than half of 0.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e, 1, 0, 0.5), 0.0);
}

TEST(Statistics, SevenElementTypes) {
    double d[] = {5, 1, 4, 2, 8, 3}, sorted[6];
    double mean, median, sd;
    // The second argument receives the sorted copy. The deviation divides by n - 1, here 5.
    zmathStatsD(d, sorted, 6, &mean, &median, &sd);
    EXPECT_NEAR(mean, 23.0 / 6, 1e-12);
    EXPECT_DOUBLE_EQ(median, 3.5);
    EXPECT_NEAR(sd, std::sqrt(1110.0 / 36 / 5), 1e-12);  // squared deviations 49+289+1+121+625+25 over 36
    EXPECT_NEAR(sd, 2.4833, 1e-4);
    const double want[] = {1, 2, 3, 4, 5, 8};
    for (int i = 0; i < 6; i++) EXPECT_EQ(sorted[i], want[i]);
    EXPECT_EQ(d[0], 5.0);  // the input is left alone

    double one = 7;
    // The sorted output may be null. One element gives deviation 0 instead of a division by n - 1
    // = 0.
    zmathStatsD(&one, nullptr, 1, &mean, &median, &sd);
    EXPECT_EQ(mean, 7.0);
    EXPECT_EQ(median, 7.0);
    EXPECT_EQ(sd, 0.0);

    double pair[] = {0.1, 0.3};
    // Each result pointer may be null when that value is not wanted.
    zmathStatsD(pair, nullptr, 2, nullptr, &median, nullptr);
    EXPECT_DOUBLE_EQ(median, 0.2);

    mean = median = sd = 9;
    // Empty input still writes the results, setting all three to 0.
    zmathStatsD(pair, nullptr, 0, &mean, &median, &sd);
    EXPECT_EQ(mean + median + sd, 0.0);

    unsigned char ub[] = {5, 1, 4, 2};
    int scratch[4];
    float fm, fmed, fsd;
    // For the byte and short types the sorted copy is widened to int, so the buffer must be an int
    // array of n elements.
    zmathStatsUB(ub, scratch, 4, &fm, &fmed, nullptr);
    EXPECT_FLOAT_EQ(fmed, 3.f);
    EXPECT_FLOAT_EQ(fm, 3.f);
    const int ws[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; i++) EXPECT_EQ(scratch[i], ws[i]);

    signed char sb[] = {-3, 7, -1};
    zmathStatsSB(sb, nullptr, 3, &fm, &fmed, &fsd);
    EXPECT_FLOAT_EQ(fmed, -1.f);
    EXPECT_FLOAT_EQ(fm, 1.f);
    // The mean is 1, so the squares are 16 + 36 + 4 = 56, divided by 2.
    EXPECT_FLOAT_EQ(fsd, std::sqrt(28.f));
    unsigned short us[] = {65535, 1};
    zmathStatsUS(us, nullptr, 2, nullptr, &fmed, nullptr);
    // (65535 + 1) / 2 has to be computed in a wider type, as the sum does not fit in 16 bits.
    EXPECT_FLOAT_EQ(fmed, 32768.f);
    short ss[] = {-30000, 10, 20};
    zmathStatsSS(ss, scratch, 3, nullptr, &fmed, nullptr);
    EXPECT_FLOAT_EQ(fmed, 10.f);
    EXPECT_EQ(scratch[0], -30000);
    int iv[] = {INT_MAX, INT_MIN, 0};
    zmathStatsI(iv, nullptr, 3, nullptr, &fmed, nullptr);
    EXPECT_FLOAT_EQ(fmed, 0.f);
    float fv[] = {2.5f, 0.5f};
    float fs[2];
    zmathStatsF(fv, fs, 2, &fm, &fmed, &fsd);
    EXPECT_FLOAT_EQ(fmed, 1.5f);
    EXPECT_EQ(fs[0], 0.5f);
    EXPECT_FLOAT_EQ(fsd, std::sqrt(2.f));
}

TEST(Statistics, Correlation) {
    double x[] = {1, 2, 3, 4}, y[] = {2, 4, 6, 8.5}, c[] = {3, 3, 3, 3};
    double r = zmathPearsonD(x, y, 4);
    EXPECT_GT(r, 0.99);
    EXPECT_LT(r, 1.0);
    // A constant series has no variance, so the coefficient is undefined and comes back as NaN.
    // Callers must test for it.
    EXPECT_TRUE(std::isnan(zmathPearsonD(x, c, 4)));
    int xi[] = {1, 2, 3}, yi[] = {3, 2, 1};
    EXPECT_DOUBLE_EQ(zmathPearsonI(xi, yi, 3), -1.0);
    float xf[] = {0, 1, 2}, yf[] = {1, 3, 5};
    EXPECT_FLOAT_EQ(zmathPearsonF(xf, yf, 3), 1.f);
}

// One fit: n tells how many entries of p count, and ok is the expected return value. The last
// three fields matter only when ok is 1.
struct RegressionCase {
    const char* what;
    FVec2 p[4];
    int n;
    int ok;
    float intercept, slope, r;
};

TEST(Statistics, LinearRegression) {
    // In the first case the means are 2 and 10/3, so the slope is 3 / 2 and the intercept 10/3 - 3
    // = 1/3. Sums of zero in x or y are valid data and must not be mistaken for failure; only a
    // lack of spread in x makes the fit impossible.
    const RegressionCase cases[] = {
        {"three points", {{1, 2}, {2, 3}, {3, 5}}, 3, 1, 1.f / 3, 1.5f, 0.98198f},
        {"x sum to zero", {{-1, 1}, {1, 3}}, 2, 1, 2, 1, 1},
        {"y sum to zero", {{0, -1}, {1, 0}, {2, 1}}, 3, 1, -1, 1, 1},
        {"through the origin with zero y", {{-1, 2}, {0, 0}, {1, -2}}, 3, 1, 0, -2, -1},
        {"one x for all points", {{2, 1}, {2, 3}, {2, 5}}, 3, 0, 0, 0, 0},
        {"single point", {{1, 1}}, 1, 0, 0, 0, 0},
        {"no points", {}, 0, 0, 0, 0, 0},
    };
    for (const RegressionCase& c : cases) {
        FVec2 p[4];
        for (int i = 0; i < 4; i++) p[i] = c.p[i];
        // These values must survive a failed fit.
        float a = 99, b = 99, r = 99;
        EXPECT_EQ(zmathLinearRegression2f(p, c.n, a, b, r), c.ok) << c.what;
        if (c.ok) {
            EXPECT_NEAR(a, c.intercept, 1e-5) << c.what;
            EXPECT_NEAR(b, c.slope, 1e-5) << c.what;
            EXPECT_NEAR(r, c.r, 1e-5) << c.what;
        } else {
            EXPECT_EQ(a, 99.f) << c.what;
            EXPECT_EQ(b, 99.f) << c.what;
            EXPECT_EQ(r, 99.f) << c.what;
        }
    }
}

TEST(Statistics, StridedMaximum) {
    struct Rec {
        double v;
        int pad;
    } recs[3] = {{1.5, 100}, {-2, 200}, {7.25, 300}};
    // The stride is in bytes, which lets the function step over the other members of a record.
    EXPECT_EQ(zmathMaxVecD(&recs[0].v, 3, sizeof(Rec)), 7.25);
    EXPECT_EQ(zmathMaxVecD(&recs[0].v, 2, sizeof(Rec)), 1.5);
    // With no elements the result is the lowest finite double, and the null pointer is not read.
    EXPECT_EQ(zmathMaxVecD(nullptr, 0, 8), -1.7976931348623157e308);
}

TEST(Curves, ShapesAndDiffusion) {
    EXPECT_FLOAT_EQ(zmathSigmoid(0), 0.5f);
    EXPECT_NEAR(zmathSigmoid(20), 1.f, 1e-6);
    // Through y0 + 0.75 (y1 - y0) at the middle, towards y1 above, (y0 + y1) / 2 below.
    EXPECT_FLOAT_EQ(zmathSigmoidFittedCurve(3, 1, 10, 5, 20, 0.5f, 4), 17.5f);
    EXPECT_NEAR(zmathSigmoidFittedCurve(50, 1, 10, 5, 20, 0.5f, 4), 20.f, 1e-4);
    EXPECT_NEAR(zmathSigmoidFittedCurve(-50, 1, 10, 5, 20, 0.5f, 4), 15.f, 1e-4);
    // When the first two arguments equal the fourth and fifth, the result is the peak height, 3,
    // whatever the last argument is.
    EXPECT_FLOAT_EQ(zmathBumpFunction(1, 2, 3, 1, 2, 5), 3.f);
    EXPECT_FLOAT_EQ(zmathBumpFunction(2, 3, 1, 1, 2, 0.5f), expf(-1.5f));

    float src[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0}, dst[9];
    zmathDiffusion(src, dst, 3, 3, 0.1f);
    // The centre gives 0.1 to each of its four neighbours: 1 - 4 * 0.1 = 0.6.
    EXPECT_FLOAT_EQ(dst[4], 0.6f);
    // The border rows and columns take no term across the border, so the centre's
    // neighbours on the border stay as they were.
    EXPECT_FLOAT_EQ(dst[1], 0.f);
    EXPECT_FLOAT_EQ(dst[3], 0.f);
    EXPECT_FLOAT_EQ(dst[0], 0.f);
    float big[16] = {0}, bigOut[16];
    big[5] = 1;  // (1, 1) of a 4 x 4 grid
    zmathDiffusion(big, bigOut, 4, 4, 0.1f);
    EXPECT_FLOAT_EQ(bigOut[5], 0.6f);
    EXPECT_FLOAT_EQ(bigOut[6], 0.1f);   // interior neighbour to the right
    EXPECT_FLOAT_EQ(bigOut[9], 0.1f);   // interior neighbour below
    EXPECT_FLOAT_EQ(bigOut[4], 0.f);    // first column: no horizontal term
    EXPECT_FLOAT_EQ(bigOut[1], 0.f);    // first row: no vertical term
    // With a single row only the horizontal term is left: out[1] = 0.25 * (1 + 0) and out[2] =
    // 0.25 * (0 + 2).
    float row[4] = {1, 0, 0, 2}, out[4];
    zmathDiffusion(row, out, 4, 1, 0.25f);
    EXPECT_FLOAT_EQ(out[0], 1.f);  // edges take no term
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 2.f);
}

TEST(Spectra, FourierPower) {
    // The output holds n / 2 bins, rounded down: 4 for 8 samples and 3 for 7.
    float x[8], p[4];
    for (int k = 0; k < 8; k++) x[k] = (float)std::cos(kTwoPi * 2 * k / 8) + 0.5f;
    zmathFourierPower(x, 8, p);
    // Powers are squared magnitudes without scaling by n. The offset sums to 8 * 0.5 = 4 in bin 0,
    // and the cosine gives 8 / 2 = 4 in bin 2, so both are 16.
    const float want[4] = {16, 0, 16, 0};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(p[i], want[i], 1e-4) << i;

    float y[7], q[3];
    for (int k = 0; k < 7; k++) y[k] = (float)std::sin(kTwoPi * k / 7);
    zmathFourierPower(y, 7, q);  // another length rebuilds the table
    EXPECT_NEAR(q[0], 0, 1e-5);
    // The sine has magnitude 7 / 2 = 3.5, squared 12.25.
    EXPECT_NEAR(q[1], 12.25, 1e-4);
    EXPECT_NEAR(q[2], 0, 1e-4);

    zmathFourierPower(x, 8, p);  // and back again
    EXPECT_NEAR(p[2], 16, 1e-4);
    float one = 3, none = -1;
    // One sample gives 1 / 2 = 0 bins, so nothing is written.
    zmathFourierPower(&one, 1, &none);
    EXPECT_EQ(none, -1.f);
    // Nothing is asserted here; both calls only have to return.
    zmathActivateFPExceptions();
    zmathDeactivateFPExceptions();
}

}  // namespace

#include <string>

#include <unistd.h>

namespace {

// Array preconditions end in the assertion handler instead of reading outside the array.
TEST(MathToolsDeathTest, IndexPreconditions) {
    ScratchFolder dir;
    int h[3] = {1, 2, 3};
    // The statement runs in a child process, so entering the folder there leaves the working state
    // of the test program alone. Start bin 3 is the first index past the three bins.
    EXPECT_DEATH(
        {
            dir.enter();
            zmathEnclosedMean(h, 3, 3, 0.5);
        },
        "assert failed");
    FVec2 pts[1], hull[2];
    // The hull needs at least one point, so a count of 0 is refused.
    EXPECT_DEATH(
        {
            dir.enter();
            zmathConvexHull2D(pts, 0, hull);
        },
        "assert failed");
}

}  // namespace
