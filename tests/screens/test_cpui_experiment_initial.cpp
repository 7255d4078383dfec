// A starting concentration typed into its field of the real screen: the field writes the
// master's value, and its message sets every member of the series and prints the
// handler's lines.
#include <gtest/gtest.h>

#include <string>

#include "_kin.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

TEST_F(ScreenTest, TypedConcentrationReachesEveryMemberOfTheSeries) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    int count = 0;
    KineticParameterInfo* slave = kSystem.paramGet(KineticParameterInfo::PI_INIT_COND, &count, 1, 0);
    ASSERT_EQ(count, 2);
    slave[1].value = 2;  // B varies; A is common to both members
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    ZUI* table = screen.widget("Kin_MixstepPanel0_0")->headChild->nextSibling;
    ZUI* fieldA = table->headChild->nextSibling;
    ASSERT_STREQ(table->headChild->getS("text", ""), "A");
    std::string name = fieldA->name;

    testing::internal::CaptureStdout();
    screen.send("type=ZUIVar_EditCallback toZUI='%s' text=5", name.c_str());
    ASSERT_TRUE(screen.settle());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>> receive Kin_InitialConcEdit with oldval 1 val 5\n>>> set exp1 to 5\n"), std::string::npos)
        << out;
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(kSystem.paramGet(KineticParameterInfo::PI_INIT_COND, nullptr, i, 0)->value, 5) << i;
    EXPECT_EQ(screen.widget(name.c_str()), fieldA);
}
