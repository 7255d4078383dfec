/*
 * Fixes the memory layout of the vector and rectangle types at compile time and their arithmetic
 * at run time. Rectangle rules are listed in an integer table, and a few are repeated in float and
 * double. In project and reflectAbout the object called is overwritten with the result, but the
 * roles differ: project takes the object as the direction and the argument as the vector to
 * project, while reflectAbout mirrors the object about the argument.
 */
#include "zvec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {

// An array of vectors must be an array of components for the drawing code.
static_assert(sizeof(SVec2) == 4 && sizeof(SVec3) == 6, "packed shorts");
static_assert(sizeof(IVec2) == 8 && sizeof(IVec3) == 12, "packed ints");
static_assert(sizeof(FVec2) == 8 && sizeof(FVec3) == 12 && sizeof(FVec4) == 16, "packed floats");
static_assert(sizeof(DVec2) == 16 && sizeof(DVec3) == 24 && sizeof(DVec4) == 32, "packed doubles");
static_assert(sizeof(IRect) == 16 && sizeof(FRect) == 16 && sizeof(DRect) == 32, "packed rects");
// Trivial copying permits raw byte copies, and standard layout lets a pointer to the object serve
// as a pointer to its first component.
static_assert(std::is_trivially_copyable<FVec3>::value && std::is_standard_layout<FVec3>::value, "");
static_assert(std::is_trivially_copyable<DRect>::value && std::is_standard_layout<DRect>::value, "");

// One row of the table. For unionPoint and deltaSize just x and y of arg are used, and its w and h
// are filler.
struct RectCase {
    const char* what;
    IRect start;
    int op;  // 0 unionRect, 1 unionPoint, 2 clipTo, 3 deltaSize
    IRect arg;
    IRect want;
};

TEST(Rect, TableOfOperations) {
    // Zero width makes a rectangle empty for unionRect, zero height does not. In the overlapping
    // union x runs from -5 to 10 and y from 0 to 25, giving 15 by 25. A disjoint clip still moves
    // the origin, to (20, 20), and sets the size to zero.
    const RectCase cases[] = {
        {"zero width ignores union", {0, 0, 0, 10}, 0, {0, 0, 10, 10}, {0, 0, 0, 10}},
        {"union with zero width arg", {0, 0, 10, 10}, 0, {5, 5, 0, 10}, {0, 0, 10, 10}},
        {"zero height still takes part", {0, 0, 10, 0}, 0, {20, 20, 5, 5}, {0, 0, 25, 25}},
        {"union of overlapping", {0, 0, 10, 10}, 0, {-5, 5, 10, 20}, {-5, 0, 15, 25}},
        {"point right-below keeps rect", {0, 0, 10, 10}, 1, {20, 20, 0, 0}, {0, 0, 10, 10}},
        {"point left-above grows", {0, 0, 10, 10}, 1, {-5, 3, 0, 0}, {-5, 0, 15, 10}},
        {"clip disjoint", {0, 0, 10, 10}, 2, {20, 20, 5, 5}, {20, 20, 0, 0}},
        {"clip overlapping", {0, 0, 10, 10}, 2, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"deltaSize clamps at zero", {0, 0, 10, 10}, 3, {-20, 5, 0, 0}, {0, 0, 0, 15}},
    };
    for (const RectCase& c : cases) {
        IRect r = c.start;
        switch (c.op) {
            case 0: r.unionRect(c.arg); break;
            case 1: r.unionPoint(c.arg.x, c.arg.y); break;
            case 2: r.clipTo(c.arg); break;
            // Operation 3 lands here, and so would a mistyped number in a new row.
            default: r.deltaSize(c.arg.x, c.arg.y); break;
        }
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.w, c.want.w) << c.what;
        EXPECT_EQ(r.h, c.want.h) << c.what;
    }
}

TEST(Rect, FloatAndDoubleFollowTheSameRules) {
    FRect f(0, 0, 10, 0);
    f.unionRect(FRect(20, 20, 5, 5));
    EXPECT_FLOAT_EQ(f.w, 25);
    EXPECT_FLOAT_EQ(f.h, 25);

    FRect n(0, 0, NAN, 10);
    // The NaN must survive the union. The height is 10 either way, since 1 to 6 lies within 0 to
    // 10.
    n.unionRect(FRect(1, 1, 5, 5));
    EXPECT_TRUE(std::isnan(n.w));
    EXPECT_EQ(n.h, 10);

    DRect d(0, 0, 10, 10);
    // In y the overlap runs from 0 to 2, so the height shrinks to 2; in x, 2.5 to 5.5 fits whole.
    d.clipTo(DRect(2.5, -1, 3, 3));
    EXPECT_DOUBLE_EQ(d.x, 2.5);
    EXPECT_DOUBLE_EQ(d.y, 0);
    EXPECT_DOUBLE_EQ(d.w, 3);
    EXPECT_DOUBLE_EQ(d.h, 2);
}

TEST(Vec, DistIsSquaredAndDist2IsTheDistance) {
    // dist returns 9 + 16 = 25 without a root and dist2 returns 5, so exchanging the calls changes
    // what a threshold means.
    EXPECT_FLOAT_EQ(FVec3::dist(FVec3(0, 0, 0), FVec3(3, 4, 0)), 25.f);
    EXPECT_FLOAT_EQ(FVec3::dist2(FVec3(0, 0, 0), FVec3(3, 4, 0)), 5.f);
}

TEST(Vec, Magnitudes) {
    EXPECT_EQ(SVec2(3, 4).mag(), 5.0);
    EXPECT_EQ(IVec3(2, 3, 6).mag(), 7.0);
    EXPECT_FLOAT_EQ(FVec4(1, 1, 1, 1).mag(), 2.f);
    EXPECT_DOUBLE_EQ(DVec4(1, 2, 2, 4).mag(), 5.0);
    EXPECT_DOUBLE_EQ(DVec2(-6, 8).mag(), 10.0);
}

TEST(Vec, IntegerProjectTruncatesTheQuotientFirst) {
    IVec2 a(2, 0);
    // The dot product 6 over the squared length 4 truncates to 1, giving 1 * (2, 0); unrounded it
    // would be (3, 0).
    a.project(IVec2(3, 5));
    EXPECT_EQ(a.x, 2);
    EXPECT_EQ(a.y, 0);

    SVec2 s(1, 1);
    s.project(SVec2(7, 2));  // (9 / 2) = 4
    EXPECT_EQ(s.x, 4);
    EXPECT_EQ(s.y, 4);

    IVec2 z(0, 0);
    // The squared length is 0 here, so the integer division must not be reached.
    z.project(IVec2(3, 5));
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.y, 0);
}

TEST(Vec, FloatProjectAndReflect) {
    FVec2 zero(0, 0);
    zero.project(FVec2(3, 4));
    EXPECT_EQ(zero.x, 0.f);
    EXPECT_EQ(zero.y, 0.f);

    FVec3 axis(0, 2, 0);
    // 6 / 4 = 1.5 times (0, 2, 0) gives y = 3, so the length of the direction cancels out.
    axis.project(FVec3(5, 3, -1));
    EXPECT_FLOAT_EQ(axis.x, 0);
    EXPECT_FLOAT_EQ(axis.y, 3);
    EXPECT_FLOAT_EQ(axis.z, 0);

    DVec2 d(1, 1);
    d.project(DVec2(2, 0));
    EXPECT_DOUBLE_EQ(d.x, 1);
    EXPECT_DOUBLE_EQ(d.y, 1);

    FVec2 r(1, 2);
    // A reflection is twice the projection minus the vector: (2, 0) - (1, 2) = (1, -2).
    r.reflectAbout(FVec2(1, 0));
    EXPECT_FLOAT_EQ(r.x, 1);
    EXPECT_FLOAT_EQ(r.y, -2);

    FVec2 r0(1, 2);
    // A zero axis projects to zero, which leaves the negated vector.
    r0.reflectAbout(FVec2(0, 0));
    EXPECT_FLOAT_EQ(r0.x, -1);
    EXPECT_FLOAT_EQ(r0.y, -2);

    DVec2 rd(3, 1);
    rd.reflectAbout(DVec2(1, 1));
    EXPECT_DOUBLE_EQ(rd.x, 1);
    EXPECT_DOUBLE_EQ(rd.y, 3);
}

TEST(Vec, AbsAndAssignFromVec3) {
    FVec3 f(-1, 2, -3);
    f.abs();
    EXPECT_EQ(f.x, 1.f);
    EXPECT_EQ(f.z, 3.f);
    DVec3 d(-1, -2, 3);
    d.abs();
    EXPECT_EQ(d.y, 2.0);

    FVec2 two(9, 9);
    two = FVec3(1, 2, 3);
    EXPECT_EQ(two.x, 1.f);
    EXPECT_EQ(two.y, 2.f);
}

TEST(Vec, AxisConstants) {
    // The order must match the rows of want, and a new constant also needs the loop bound of 7
    // raised.
    const FVec3* f[] = {&FVec3::Origin, &FVec3::XAxis, &FVec3::YAxis, &FVec3::ZAxis,
                        &FVec3::XAxisMinus, &FVec3::YAxisMinus, &FVec3::ZAxisMinus};
    const float want[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(f[i]->x, want[i][0]);
        EXPECT_EQ(f[i]->y, want[i][1]);
        EXPECT_EQ(f[i]->z, want[i][2]);
    }
    EXPECT_EQ(DVec3::ZAxisMinus.z, -1.0);
    EXPECT_EQ(IVec3::YAxis.y, 1);
    EXPECT_EQ(SVec3::XAxisMinus.x, -1);
}

}  // namespace
