// Series scale and offset factors: switched into the expressions of every member,
// applied to the data references, and reverted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kin_project.h"
#include "kin_exp_series.h"
#include "kin_system.h"
#include "repo_fixture.h"
#include "zmsg.h"

namespace {

typedef TevrolExperiment::MixstepDataRef Ref;

// The live model "A = B" with a plain master (1a, one member) and a master with two
// slaves (2a, 2b, 2c), every member observing "A+B" and "B".
struct SeriesSystem : ::testing::Test {
    // The pointers are borrowed, as kSystem owns the experiments and TearDown clears it. They are
    // filled only after the slaves have been added, so that each index matches the final order of
    // the list: 0 is 1a and 1 to 3 are 2a to 2c.
    TevrolExperiment* ex[4] = {};
    int dataId = -1;

    void SetUp() override {
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        for (int m = 0; m < 2; m++) {
            KineticExperiment* e = kSystem.newExperiment();
            e->observableInstructions.add(strdup("A+B"));
            e->observableInstructions.add(strdup("B"));
            e->mixstepSetDuration(0, 2);
        }
        // Both calls name experiment 1, so the two slaves join the second master and the first one
        // stays alone.
        kSystem.addSeriesExperiment(1, 0, 0, 0);
        kSystem.addSeriesExperiment(1, 0, 0, 0);
        ASSERT_EQ(kSystem.experiments.count, 4);
        for (int i = 0; i < 4; i++) ex[i] = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        renameExperiments(kSystem);
        dataId = projectData.add(makeTrace({0, 1, 2}, {2, 4, 6}));
        for (TevrolExperiment* e : ex) {
            // All references point at the same trace, but each has its own scale and offset. A
            // factor applied to one member therefore shows up in its references and not in the
            // shared data.
            e->mixstepDataRefsSet(projectData.getTraceFromId(dataId), 0, -1, nullptr);
            e->mixstepDataRefsSet(projectData.getTraceFromId(dataId), 1, -1, nullptr);
        }
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    void TearDown() override {
        // Messages still waiting are deleted before the system is cleared, because the queue is
        // global and a leftover would be dispatched in the next test.
        drain();
        kSystem.clear();
        projectData.clear();
    }
    static void drain() {
        while (ZHashTable* m = zMsgDequeue()) delete m;
    }
    static void send(const char* text) {
        // The text goes through "%s" so that it is not read as a format. The tests check the
        // outcome straight after this call, including what a handler puts in the queue itself.
        zMsgQueue("%s", text);
        zMsgDispatch(0);
    }
    std::string expr(int e, int slot) { return ex[e]->observableInstructions.vec[slot]; }
    Ref* ref(int e, int slot) { return ex[e]->mixsteps[0].dataRefs.vec[slot]; }
    // The experiment's series members: 0 for "1a", 1..3 for "2a".."2c".
    int membersOf(int e) {
        v2::ZTLVec<KineticExperiment*> m;
        return ex[e]->getSeries(m, 1);
    }
};

TEST_F(SeriesSystem, ScalingWrapsEveryMemberAndSwitchingOffRestores) {
    ASSERT_EQ(membersOf(1), 3);
    EXPECT_EQ(setSeriesScaling(ex[1], 1), 0);
    // The parentheses make the factor act on the whole expression; without them scale_2a*A+B would
    // scale A only.
    const char* want[] = {"scale_2a*(A+B)", "scale_2b*(A+B)", "scale_2c*(A+B)"};
    for (int i = 1; i < 4; i++) EXPECT_EQ(expr(i, 0), want[i - 1]);
    EXPECT_EQ(expr(2, 1), "scale_2b*(B)");
    EXPECT_EQ(expr(0, 0), "A+B") << "another series is untouched";
    // Switching on twice must not wrap twice, which would give scale_2a*(scale_2a*(A+B)).
    EXPECT_EQ(setSeriesScaling(ex[1], 1), 0) << "already on: nothing changes";
    EXPECT_EQ(expr(1, 0), "scale_2a*(A+B)");

    EXPECT_EQ(setSeriesScaling(ex[1], 0), 0);
    for (int i = 1; i < 4; i++) EXPECT_EQ(expr(i, 0), "A+B");
    // The default of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(ex[1]->viewInfo.getI("fitSeriesWithScaling", -1), 0);
}

TEST_F(SeriesSystem, EditedExpressionIsKeptAndReported) {
    setSeriesOffset(ex[0], 1);
    EXPECT_EQ(expr(0, 0), "A+B + offset_1a");
    // The vector holds strings from strdup, so the old text is freed before its slot gets a new
    // one.
    free(ex[0]->observableInstructions.vec[1]);
    ex[0]->observableInstructions.vec[1] = strdup("B*2");
    // The offset is taken out of slot 0. Slot 1 no longer contains it, so its text stays and the
    // call returns 1 instead of 0.
    EXPECT_EQ(setSeriesOffset(ex[0], 0), 1);
    EXPECT_EQ(expr(0, 0), "A+B");
    EXPECT_EQ(expr(0, 1), "B*2");
}

TEST_F(SeriesSystem, SwitchingScalingOnTakesTheOffsetsOut) {
    send("type=Kin_FitSeriesWithOffset val=1 exp=0");
    EXPECT_EQ(expr(0, 0), "A+B + offset_1a");
    free(ex[0]->observableInstructions.vec[0]);
    // The text is edited but still ends with the offset. The result scale_1a*(A) shows that the
    // offset is removed from the current text, not by restoring a saved A+B.
    ex[0]->observableInstructions.vec[0] = strdup("A + offset_1a");
    send("type=Kin_FitSeriesWithScaling val=1 exp=0");
    EXPECT_EQ(expr(0, 0), "scale_1a*(A)");
    EXPECT_EQ(ex[0]->viewInfo.getI("fitSeriesWithOffset", -1), 0);
    EXPECT_NE(kSystem.paramGetByName("scale_1a"), nullptr) << "recompiled";
    send("type=Kin_FitSeriesWithScaling val=1 exp=9");  // outside the list: nothing
    EXPECT_EQ(expr(0, 0), "scale_1a*(A)");
}

TEST_F(SeriesSystem, ApplyBakesTheInverseScaleAndSwitchesOff) {
    send("type=Kin_FitSeriesWithScaling val=1 exp=1");
    // Values set by hand take the place of a fit. They differ between members, so a factor applied
    // to the wrong member would be noticed.
    kSystem.paramGetByName("scale_2b")->value = 2.0;
    kSystem.paramGetByName("scale_2c")->value = 1.0;
    kSystem.paramGetByName("scale_2a")->value = 4.0;
    send("type=Kin_ApplyScaleFactor exp=1");
    // The model was scale*(A+B), so the data take the inverse when the factor leaves the
    // expression: 1/4 for 2a and 1/2 for 2b, in both slots.
    EXPECT_DOUBLE_EQ(ref(1, 0)->scale, 0.25);
    EXPECT_DOUBLE_EQ(ref(2, 0)->scale, 0.5);
    EXPECT_DOUBLE_EQ(ref(2, 1)->scale, 0.5);
    EXPECT_DOUBLE_EQ(ref(3, 0)->scale, 1.0);
    EXPECT_DOUBLE_EQ(ref(0, 0)->scale, 1.0);
    for (int i = 1; i < 4; i++) EXPECT_EQ(expr(i, 0), "A+B") << "switched off by the queued message";

    // The rebuilt measured data of 2b are halved.
    ASSERT_EQ(ex[2]->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    ASSERT_NE(ex[2]->measured[0], nullptr);
    // The last point of the shared trace is 6, and 6 * 0.5 gives 3.
    EXPECT_DOUBLE_EQ(ex[2]->measured[0]->data[2], 3.0);

    // Experiment 2 is the slave 2b, yet the references of the whole series go back to 1.
    send("type=Kin_RevertScaleFactor exp=2");
    for (int i = 1; i < 4; i++) EXPECT_DOUBLE_EQ(ref(i, 0)->scale, 1.0);
}

TEST_F(SeriesSystem, ApplyRefusesUnusableFactorsAndLeavesTheData) {
    send("type=Kin_ApplyScaleFactor exp=1");  // no factors fitted: missing
    send("type=Kin_ApplyScaleFactor exp=7");  // no such master
    send("type=Kin_FitSeriesWithScaling val=1 exp=1");
    kSystem.paramGetByName("scale_2a")->value = 2.0;
    // Zero has no inverse. The usable factor of 2a must not be applied either, since a series is
    // changed as a whole or not at all.
    kSystem.paramGetByName("scale_2b")->value = 0.0;
    send("type=Kin_ApplyScaleFactor exp=1");
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(ref(i, 0)->scale, 1.0) << i;
    EXPECT_EQ(expr(1, 0), "scale_2a*(A+B)") << "the factors stay in the expressions";
}

TEST_F(SeriesSystem, OffsetApplyAndRevert) {
    send("type=Kin_FitSeriesWithOffset val=1 exp=1");
    EXPECT_EQ(expr(3, 1), "B + offset_2c");
    kSystem.paramGetByName("offset_2a")->value = 0.25;
    kSystem.paramGetByName("offset_2b")->value = 0.0;
    // An offset moves to the data with its sign reversed, so -1.5 in the model becomes 1.5 on the
    // reference. Unlike a scale, an offset of zero can be applied.
    kSystem.paramGetByName("offset_2c")->value = -1.5;
    send("type=Kin_ApplyOffsetFactor exp=1");
    EXPECT_DOUBLE_EQ(ref(3, 0)->offset, 1.5);
    EXPECT_DOUBLE_EQ(ref(2, 0)->offset, 0.0);
    EXPECT_DOUBLE_EQ(ref(1, 1)->offset, -0.25);
    EXPECT_EQ(expr(3, 1), "B");
    send("type=Kin_RevertOffsetFactor exp=3");
    EXPECT_DOUBLE_EQ(ref(3, 0)->offset, 0.0);
}

TEST_F(SeriesSystem, RevertKeepsTheSingularValuesOfTransformedObservables) {
    free(ex[0]->observableInstructions.vec[1]);
    ex[0]->observableInstructions.vec[1] = strdup("svd_111*B");
    // Both slots get a scale other than 1, so the test can tell the slot that is reset from the
    // one that is kept. Slot 1 counts as transformed through the svd_ name in its expression.
    ex[0]->mixstepDataRefsScale(3.0, 0);
    ex[0]->mixstepDataRefsScale(7.0, 1);
    send("type=Kin_RevertScaleFactor exp=0");
    EXPECT_DOUBLE_EQ(ref(0, 0)->scale, 1.0);
    EXPECT_DOUBLE_EQ(ref(0, 1)->scale, 7.0);
}

}  // namespace
