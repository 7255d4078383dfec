// The plug-in's globals, tuning variables, headless frame services, revert stack and
// link-group record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "main.h"
#include "zmsg.h"
#include "zui.h"
#include "scratch_folder.h"
#include "ztrace.h"
#include "zvars.h"

namespace {

struct VarCase {
    const char* name;
    double initial, min, max;
};

// Values as the plug-in entry's table gives them.
TEST(KinVars, RegisteredWithInitialValueAndBounds) {
    const VarCase cases[] = {
        {"Kin_threadPool", 1, 0, 1},
        {"Kin_simFixedSteps", 0, 0, 1},
        {"Kin_fitFiniteDiffScale", 0.1f, 0.01f, 0.3f},
        {"Kin_fitMinParamDelta", 1e-4, 1e-9, 0.01},
        {"Kin_fitLevmarMaxIter", 500, 5, 1000},
        {"Kin_duvavoviMaxParameterValue", 1e15, 1e10, 1e30},
        {"Kin_duvavoviNormConstrainTest", 0.5, 0.25, 0.8},
        {"Kin_duvavoviColorBoundary", 0.9, 0.001, 0.999},
        {"Kin_spectraMaxComponents", 5, 1, 20},
        {"Kin_spectraImportTimeScale", 0, -6, 6},
        {"Kin_plotLegend", 0, 0, 255},
        {"Kin_simExportHeader", 1, 0, 1},
    };
    for (const VarCase& c : cases) {
        ZVarPtr* v = zVarsLookup(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_TRUE(v->bounded) << c.name;
        EXPECT_DOUBLE_EQ(v->getDouble(), c.initial) << c.name;
        EXPECT_DOUBLE_EQ(v->defaultVal, c.initial) << c.name;
        EXPECT_NEAR(v->minVal, c.min, 1e-6 * fabs(c.min)) << c.name;
        EXPECT_NEAR(v->maxVal, c.max, 1e-6 * c.max) << c.name;
    }
    ZVarPtr* cutoff = zVarsLookup("Kin_spectraSingularValCutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_FALSE(cutoff->bounded);
    EXPECT_DOUBLE_EQ(cutoff->getDouble(), 0.01);
    // Plain settings are not reachable by name.
    EXPECT_EQ(zVarsLookup("Kin_duvavoviSSETolerance"), nullptr);
    EXPECT_EQ(zVarsLookup("Kin_fitWhichFitter"), nullptr);
}

TEST(KinVars, SetByNameIsClampedAndRounded) {
    zVarsSetFromDouble("Kin_threadPool", 5);
    EXPECT_EQ(Kin_threadPool, 1);
    zVarsSetFromDouble("Kin_threadPool", -3);
    EXPECT_EQ(Kin_threadPool, 0);
    zVarsSetFromDouble("Kin_spectraMaxComponents", 7.6);
    EXPECT_EQ(Kin_spectraMaxComponents, 8);
    zVarsSetFromDouble("Kin_fitMinParamDelta", 1.0);
    EXPECT_DOUBLE_EQ(Kin_fitMinParamDelta, 0.01);
    EXPECT_GE(zVarsResetMatching("Kin_"), 50);
    EXPECT_EQ(Kin_threadPool, 1);
    EXPECT_EQ(Kin_spectraMaxComponents, 5);
    EXPECT_DOUBLE_EQ(Kin_fitMinParamDelta, 1e-4);
}

TEST(KinGlobals, InitialValues) {
    EXPECT_EQ(g_pThreadPool, nullptr);
    EXPECT_EQ(gMultiThreaded, 1);
    EXPECT_EQ(fitRequest.load(), 0);
    EXPECT_FALSE(gComputingDuvAvovi.load());
    EXPECT_EQ(experimentSelected, -1);
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(globalFit.busy, 0);
    EXPECT_EQ(Kin_duvavoviSSETolerance, 0.6700000166893005);  // the single-precision 0.67
    EXPECT_EQ(Kin_fitWhichFitter, 1);
    EXPECT_EQ(Kin_fitPolynomialDegree, 3);
    EXPECT_EQ(Kin_fitLevmarTol3, 1e-12);
    EXPECT_EQ(Kin_duvavoviGridSteps, 10);
    EXPECT_FLOAT_EQ(Kin_duvavoviSearchMultiple, 1.25f);
    EXPECT_EQ(Kin_simExportN, 200);
    gBufLen = 3;
    EXPECT_EQ(resetGBufLen(), &gBufLen);
    EXPECT_EQ(gBufLen, 16384);
    EXPECT_EQ((int)sizeof gBuf, 16384);
}

TEST(KinServices, HeadlessFrameServices) {
    // No widget tree yet: every lookup is null.
    EXPECT_EQ(ZUI::zuiFindByName("fitResultPanel"), nullptr);
    // A message box asks for one modal dialog with its title and the whole text, quotes
    // and all, which adds no keys to what the dialog is given.
    while (ZHashTable* m = zMsgDequeue()) delete m;
    const char* text = "The constraint rows of 'k+1' are not of full rank. key=added";
    zuiMessageBox("Fit Error", text);
    std::unique_ptr<ZHashTable> open(zMsgDequeue());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(zMsgDequeue(), nullptr);
    EXPECT_STREQ(open->getS("type", ""), "zuiDialogOpen");
    EXPECT_STREQ(open->getS("title", ""), "Fit Error");
    EXPECT_EQ(open->getI("modal", 0), 1);
    std::unique_ptr<ZHashTable> init(zHashTable("%s", open->getS("initMsg", "")));
    EXPECT_STREQ(init->getS("text", ""), text);
    EXPECT_FALSE(init->has("key"));
    // With no widgets the request opens nothing and leaves nothing queued.
    zMsgDispatchNow(open.release());
    EXPECT_EQ(dialogsOpen, 0);
    while (ZHashTable* m = zMsgDequeue()) delete m;
    // The frame names the folder option after the running plug-in.
    snprintf(curPlugin, sizeof curPlugin, "kin");
    EXPECT_STREQ(pluginPathVariable(), "pluginPath_kin");
    curPlugin[0] = 0;
}

TEST(KinServices, RevertStackSnapshotsParameters) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 2.5);
    gModelParamsDirty = 1;
    revertToParamsStackPush(1, 1234u);
    EXPECT_EQ(gModelParamsDirty, 0);
    ASSERT_EQ(revertToParamsStack.count, 1);
    ZHashTable* snap = revertToParamsStack.vec[0];
    EXPECT_EQ(snap->getI("fitSpectra"), 1);
    EXPECT_EQ(snap->getU("fitUTC"), 1234u);
    // The snapshot restores the value it was taken with.
    kSystem.paramSetReactionRate(0, 9.0);
    kSystem.loadParameterValues(*snap);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 2.5);
    revertToParamsStack.clear();
    kSystem.clear();
}

TEST(KinServices, LinkGroupRecordHoldsGroupsOfTwoAndMore) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C"), 1);
    kSystem.allocParameterInfo(nullptr);
    const int groups[] = {0, 1, 2, 3};  // k+1 none, k-1 the pH mark, k+2 and k-2 linked
    for (int r = 0; r < 4; r++) {
        kSystem.paramSetReactionRate(r, 10.0 + r);
        KineticParameterInfo* p = kSystem.paramGetByName(kSystem.reactionGetRateName(r));
        ASSERT_NE(p, nullptr);
        p->group = groups[r];
    }
    parameterLinkInfo.putI("stale", 1);
    saveGroupParameters();
    EXPECT_FALSE(parameterLinkInfo.has("stale"));
    EXPECT_FALSE(parameterLinkInfo.has(kSystem.reactionGetRateName(0)));
    EXPECT_FALSE(parameterLinkInfo.has(kSystem.reactionGetRateName(1)));
    for (int r = 2; r < 4; r++) {
        ParameterLinkRecord* rec = (ParameterLinkRecord*)parameterLinkInfo.getb(kSystem.reactionGetRateName(r));
        ASSERT_NE(rec, nullptr) << r;
        EXPECT_EQ(rec->group, groups[r]);
        EXPECT_DOUBLE_EQ(rec->value, 10.0 + r);
    }
    kSystem.clear();
}

TEST(KinServices, UnmatchedReactionsAgainstLiveModel) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    KineticSystem parsed;
    ASSERT_EQ(parsed.reactionsAddByFullText("B = A\nB = C"), 1);
    ZTLVec<int> indices;
    EXPECT_EQ(findUnmatchedReactions(parsed, indices), 2);
    ASSERT_EQ(indices.count, 4);
    EXPECT_EQ(indices.vec[0], 1);
    EXPECT_EQ(indices.vec[1], 0);
    EXPECT_EQ(indices.vec[2], -1);
    kSystem.clear();
}

// A write of a per-user file goes to the per-user folder even when the working folder
// holds the shipped copy of that name; the shipped copy is only read.
TEST(KinServices, UserFileWritesNeverTouchShippedCopy) {
    ScratchFolder home, work;
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    const char* oldHome = getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.path.c_str(), 1);
    zUserLocalConfigure("kin", 0);
    ASSERT_EQ(chdir(work.path.c_str()), 0);
    std::ofstream(work.file("dodozudiz.opt")) << "shipped = 1\n";

    EXPECT_STREQ(getUserLocalFilespec("dodozudiz.opt", 1), "dodozudiz.opt");  // read: the shipped copy
    std::string target = getUserLocalFilespec("dodozudiz.opt", 0);         // write
    EXPECT_EQ(target, home.path + "/.kin/dodozudiz.opt");
    std::ofstream(target) << "user = 2\n";
    std::ifstream shipped(work.file("dodozudiz.opt"));
    std::string line;
    std::getline(shipped, line);
    EXPECT_EQ(line, "shipped = 1");
    EXPECT_EQ(std::string(getUserLocalFilespec("dodozudiz.opt", 1)), target);  // the user's copy wins now

    ASSERT_EQ(chdir(before), 0);
    zUserLocalConfigure(nullptr, 0);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
