/*
 * Zero, several-bit and unassigned type values must all get the same fallback name.
 */
#include <gtest/gtest.h>

#include "kineticbase_param.h"

using KPI = KineticParameterInfo;

TEST(KineticParameterInfo, CombinedOrUnknownTypesHaveOneName) {
    for (int t : {0, 3, 5, 2048, 0x7fff, -1})
        EXPECT_STREQ(KPI::paramTypeName(t), "Combined or Invalid paramType") << t;
}
