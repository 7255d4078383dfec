/*
 * Checks the parameter record from two sides: its type codes, which are single bits under a common
 * mask and are turned into names by exact value, and its memory layout, which has to allow
 * bytewise copies.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kineticbase_param.h"

using KPI = KineticParameterInfo;

TEST(KineticParameterInfo, TypeNamesOfSingleBitsAndMask) {
    struct Case { int type; const char* name; };
    const Case cases[] = {
        {1, "PI_REACTION_RATE"}, {2, "PI_OBS_CONST"}, {4, "PI_INIT_COND"},
        {8, "PI_VOLTAGE"}, {16, "PI_VOLTAGE_COEF"}, {32, "PI_TEMPERATURE"},
        {64, "PI_TEMPERATURE_COEF"}, {128, "PI_PRESSURE"}, {256, "PI_PRESSURE_COEF"},
        {512, "PI_SOLVENTCONC"}, {1024, "PI_SOLVENTCONC_COEF"}, {0xffff, "PI_ALL"},
    };
    for (const Case& c : cases) EXPECT_STREQ(KPI::paramTypeName(c.type), c.name) << c.type;
}

TEST(KineticParameterInfo, CombinedOrUnknownTypesHaveOneName) {
    // 3 and 5 combine known bits, 2048 is the first bit past the named ones, and 0x7fff misses the
    // full mask by one bit.
    for (int t : {0, 3, 5, 2048, 0x7fff, -1})
        EXPECT_STREQ(KPI::paramTypeName(t), "Combined or Invalid paramType") << t;
}

TEST(KineticParameterInfo, TypesAreDistinctBitsInsideTheMask) {
    int all = 0;
    // Shifting visits 1, 2, 4 up to 1024, so a type added past the last one needs a new upper
    // bound here.
    for (int t = KPI::PI_REACTION_RATE; t <= KPI::PI_SOLVENTCONC_COEF; t <<= 1) {
        EXPECT_EQ(all & t, 0);
        all |= t;
    }
    EXPECT_EQ(all & ~KPI::PI_ALL, 0);
}

// The record is stored in vectors and copied bytewise, and its field order is shared
// with the code that fills it.
TEST(KineticParameterInfo, PlainRecordInFieldOrder) {
    EXPECT_TRUE(std::is_trivially_copyable<KPI>::value);
    EXPECT_TRUE(std::is_standard_layout<KPI>::value);
    EXPECT_EQ(offsetof(KPI, type), 0u);
    EXPECT_LT(offsetof(KPI, fitFlag), offsetof(KPI, value));
    EXPECT_LT(offsetof(KPI, value), offsetof(KPI, name));
    EXPECT_LT(offsetof(KPI, name), offsetof(KPI, group));
    // sizeof does not evaluate its operand, so the null pointer is never followed.
    EXPECT_EQ(sizeof(((KPI*)nullptr)->name), 64u);
}
