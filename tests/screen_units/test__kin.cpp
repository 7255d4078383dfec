// The plug-in's globals, tuning variables, headless frame services, revert stack and
// link-group record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "kin_hooks.h"
#include "kin_options.h"
#include "kin_tuning.h"
#include "main.h"
#include "zmsg.h"
#include "zui.h"
#include "scratch_folder.h"
#include "ztrace.h"
#include "zvars.h"

namespace {

// The value of a table entry's variable.
double valueOf(const KinTuningVar& v) {
    // The cast has to match the type the entry was declared with, since the variable is reached
    // through an untyped pointer. Whatever is neither zVarINT nor zVarFLOAT is read as a double,
    // so an entry of another type would need its own case here.
    switch (v.type) {
    case zVarINT: return *(int*)v.variable;
    case zVarFLOAT: return *(float*)v.variable;
    default: return *(double*)v.variable;
    }
}

// Only the upper bound is looked at. An entry with no upper limit but a real lower one would count
// as unbounded too, and the range tests below would then not check its lower limit.
bool unbounded(const KinTuningVar& v) { return v.max >= zVarUnboundedReal; }

// Walks the table and looks each entry up by name, comparing address, type and bounded flag, so a
// name registered for a different variable is caught as well as a missing one.
TEST(KinTuning, EveryVariableIsRegisteredUnderItsName) {
    int lastSerial = -1;
    for (int i = 0; i < kinTuningVarCount; i++) {
        const KinTuningVar& v = kinTuningVars[i];
        SCOPED_TRACE(v.name);
        ZVarPtr* p = zVarsLookup(v.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ptr, v.variable);
        EXPECT_EQ(p->type, v.type);
        EXPECT_EQ(p->bounded, unbounded(v) ? 0 : 1);
        // Registered in the table's order (Kin_simSmoothing3 is also registered by the
        // trace module, which may come later).
        if (strcmp(v.name, "Kin_simSmoothing3")) {
            // Serials have to grow strictly along the table. The skipped entry leaves lastSerial
            // alone, so the entry after it is compared with the one before it.
            EXPECT_GT(p->serial, lastSerial);
            lastSerial = p->serial;
        }
    }
}

TEST(KinTuning, SetByNameReachesTheVariableWithinItsRange) {
    for (int i = 0; i < kinTuningVarCount; i++) {
        const KinTuningVar& v = kinTuningVars[i];
        SCOPED_TRACE(v.name);
        if (unbounded(v)) {
            // Without bounds nothing may be clamped or rounded. The value is negative and has a
            // fraction that a double holds exactly, so the comparison shows either change.
            zVarsSetFromDouble(v.name, -12345.5);
            EXPECT_DOUBLE_EQ(valueOf(v), -12345.5);
            continue;
        }
        double span = v.max - v.min;
        // One whole span plus 1 beyond the limit is outside for every bounded entry. For
        // Kin_fitLevmarMaxIter, 5 to 1000, the span is 995: 1996 is set and 1000 is read back,
        // then -991 is set and 5 is read back.
        zVarsSetFromDouble(v.name, v.max + span + 1);
        EXPECT_FLOAT_EQ(valueOf(v), v.max);
        zVarsSetFromDouble(v.name, v.min - span - 1);
        EXPECT_FLOAT_EQ(valueOf(v), v.min);
        // A value inside the range arrives as it was set, integers rounded.
        double mid = v.min + 0.4 * span;
        // For Kin_spectraMaxComponents, 1 to 20, mid is 1 + 0.4 * 19 = 8.6 and the variable must
        // read 9, where plain truncation would give 8.
        zVarsSetFromDouble(v.name, mid);
        EXPECT_FLOAT_EQ(valueOf(v), v.type == zVarINT ? floor(mid + 0.5) : mid);
    }
    // The loop leaves its test values in the variables, so they are reset for whatever runs next.
    // The count is a lower bound because variables registered outside the table may match the
    // prefix too.
    EXPECT_GE(zVarsResetMatching("Kin_"), kinTuningVarCount);
    // The loop last set this one to 0.4, which rounds to 0, so reading 1 shows that the reset
    // reached the variable itself.
    EXPECT_EQ(Kin_threadPool, 1);
    EXPECT_FLOAT_EQ(Kin_fitFiniteDiffScale, 0.1f);
}

// The tuning variables as the plug-in entry specifies them, in registration order.
TEST(KinTuning, SpecifiedInitialValuesAndBounds) {
    // One expected table entry. The numbers are doubles for every type, so a float's initial value
    // has to be narrowed before it is compared.
    struct Row {
        const char* name;
        int type;
        double initial, min, max;
    };
    const int I = zVarINT, F = zVarFLOAT, D = zVarDOUBLE;
    const double U = zVarUnboundedReal;
    const Row rows[] = {
        {"Kin_drawZ", D, 1, -100000, 1000000},
        {"Kin_fitFiniteDiffScale", F, 0.1, 0.01, 0.3},
        {"Kin_fitInvertSelection", I, 1, 0, 1},
        {"Kin_fitMinParamDelta", D, 0.0001, 1e-9, 0.01},
        {"Kin_fitMaxFitTime", D, 30, 1, 3000},
        {"Kin_fitSampleFudge", D, 1, 0.0001, 10000},
        {"Kin_fitSmallRateScaling", I, 1, 0, 1},
        {"Kin_fitUseSLERP", I, 1, 0, 1},
        {"Kin_fitVerbose", I, 0, 0, 1},
        {"Kin_fitLevmarMaxIter", I, 500, 5, 1000},
        {"Kin_duvavovi3dSmoothing", I, 3, 0, 10},
        {"Kin_duvavoviBoundaryGap", I, 5, 1, 52},
        {"Kin_duvavoviColorBoundary", D, 0.9, 0.001, 0.999},
        {"Kin_duvavoviColorBoundaryON", I, 1, 0, 1},
        {"Kin_duvavoviColorBandSize", I, 1, 1, 52},
        {"Kin_duvavoviMaxParameterValue", D, 1e15, 1e10, 1e30},
        {"Kin_duvavoviNormConstrainTest", F, 0.5, 0.25, 0.8},
        {"Kin_duvavoviNormPlotSVD", I, 0, 0, 1},
        {"Kin_duvavoviParamsInRange", I, 0, 0, 1},
        {"Kin_duvavoviPlotExtraFits", F, 1, 0.1, 1},
        {"Kin_duvavoviPlotP1Fits", I, 1, 0, 1},
        {"Kin_duvavoviPlotP2Fits", I, 1, 0, 1},
        {"Kin_duvavoviRefineFits", I, 0, 0, 1},
        {"Kin_duvavoviUnionBounds", I, 0, 0, 1},
        {"Kin_genDataConcOffset", I, 0, 0, 1},
        {"Kin_genDataConcOffsetVal", D, 0.01, 0.01, 10},
        {"Kin_genDataErrType", I, 0, 0, 1},
        {"Kin_genDataErrP1", D, 0.5, 0, 100},
        {"Kin_genDataErrP2", D, 0.002, 0, 100},
        {"Kin_importDataScale", D, 1, 1e-6, 1000000},
        {"Kin_importTimeScale", D, 1, 0.001, 1000000},
        {"Kin_modelViewAlpha", F, 0.5, 0.1, 1},
        {"Kin_plotDataLines", I, 0, 0, 1},
        {"Kin_plotBackground", I, 0, 0, 255},
        {"Kin_plotMinor", I, 0, 0, 255},
        {"Kin_plotMajor", I, 0, 0, 255},
        {"Kin_plotAxis", I, 0, 0, 255},
        {"Kin_plotLegend", I, 0, 0, 255},
        {"Kin_simExportHeader", I, 1, 0, 1},
        {"Kin_simFixedSteps", I, 0, 0, 1},
        {"Kin_simPlotObsDeriv", I, 0, 0, 1},
        {"Kin_simSmoothing3", I, 0, 0, 1},
        {"Kin_spectraDiffEnding", I, 1, 0, 1},
        {"Kin_spectraImportTimeScale", I, 0, -6, 6},
        {"Kin_spectraMaxComponents", I, 5, 1, 20},
        {"Kin_spectraSelfModelType", I, 3, 1, 4},
        {"Kin_spectraSingularValCutoff", D, 0.01, -U, U},
        {"Kin_spectraSyncAnim", I, 0, 0, 1},
        {"Kin_threadPool", I, 1, 0, 1},
        {"Kin_UIdirtyRectsDebug", I, 0, 0, 1},
        {"Kin_voltageDisplayAmplitudes", I, 0, 0, 1},
        {"Kin_suspendCalculation", I, 0, 0, 1},
    };
    const int n = (int)(sizeof rows / sizeof rows[0]);
    // The loop below indexes both tables with the same i, so a difference in length has to end the
    // test here. A new tuning variable needs a row at the same position as its table entry.
    ASSERT_EQ(kinTuningVarCount, n);
    // Current values are compared with the initial ones below, so whatever an earlier test set has
    // to be undone first.
    zVarsResetMatching("Kin_");
    for (int i = 0; i < n; i++) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(kinTuningVars[i].name, r.name);
        ZVarPtr* p = zVarsLookup(r.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, r.type);
        // Floats hold the single-precision value of the stated number.
        double initial = r.type == F ? (double)(float)r.initial : r.initial;
        EXPECT_EQ(p->getDouble(), initial);
        EXPECT_EQ(p->defaultVal, initial);
        // The tolerance is relative and absorbs bounds that went through single precision. For a
        // bound of 0 it is 0 as well, so such a bound has to match exactly.
        EXPECT_NEAR(p->minVal, r.min, 1e-6 * fabs(r.min));
        EXPECT_NEAR(p->maxVal, r.max, 1e-6 * fabs(r.max));
    }
}

TEST(KinTuning, PlainSettingsAreNotReachableByName) {
    for (const char* name : {"Kin_duvavoviSSETolerance", "Kin_fitWhichFitter", "Kin_fitPolynomialDegree",
                             "Kin_fitLevmarBox", "Kin_duvavoviGridSteps", "Kin_simExportN"})
        EXPECT_EQ(zVarsLookup(name), nullptr) << name;
}

// Reads the globals without preparing them, so tests that run earlier in the same process have to
// put back what they change, such as the live model and the selection.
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
    // A value other than the full length makes the reset visible. The function returns the address
    // of gBufLen itself, and the length it restores has to equal the size of gBuf.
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
    // The words key=added look like a key and value pair of message text. If the text were put
    // into the message unquoted, parsing would cut it short and add a key named "key".
    const char* text = "The constraint rows of 'k+1' are not of full rank. key=added";
    zuiMessageBox("Fit Error", text);
    std::unique_ptr<ZHashTable> open(zMsgDequeue());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(zMsgDequeue(), nullptr);
    EXPECT_STREQ(open->getS("type", ""), "zuiDialogOpen");
    EXPECT_STREQ(open->getS("title", ""), "Fit Error");
    EXPECT_EQ(open->getI("modal", 0), 1);
    // initMsg is itself message text, so it is parsed again here to see what the dialog would
    // receive. Passing it through "%s" keeps a percent sign in it from being read as a format.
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

// Engine tests play the screens' side of the hooks; here the screens answer them with
// the frame's own: one version for the window, the log and the files.
TEST(KinServices, ScreensAnswerTheEnginesHooksWithTheFrame) {
    EXPECT_STREQ(getVersionString(), programVersion);
    // Addresses are compared, not contents: the hooks must hand out the frame's own objects, so
    // that a change made through a hook is seen by the screens.
    EXPECT_EQ(&kinUserOptions(), &options);
    EXPECT_EQ(&kinRevertStack(), &revertToParamsStack);
    snprintf(curPlugin, sizeof curPlugin, "kin");
    EXPECT_STREQ(kinPluginPathVariable(), "pluginPath_kin");
    curPlugin[0] = 0;
    while (ZHashTable* m = zMsgDequeue()) delete m;
    kinMessageBox("Fit Error", "no rows");
    std::unique_ptr<ZHashTable> open(zMsgDequeue());
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(open->getS("type", ""), "zuiDialogOpen");
    EXPECT_STREQ(open->getS("title", ""), "Fit Error");
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

TEST(KinServices, RevertStackSnapshotsParameters) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 2.5);
    gModelParamsDirty = 1;
    // The two arguments come back below as fitSpectra and fitUTC. Pushing also clears the dirty
    // flag, which was set just before so that the change shows.
    revertToParamsStackPush(1, 1234u);
    EXPECT_EQ(gModelParamsDirty, 0);
    ASSERT_EQ(revertToParamsStack.count, 1);
    ZHashTable* snap = revertToParamsStack.vec[0];
    EXPECT_EQ(snap->getI("fitSpectra"), 1);
    EXPECT_EQ(snap->getU("fitUTC"), 1234u);
    // The snapshot restores the value it was taken with.
    kSystem.paramSetReactionRate(0, 9.0);
    // The rate was moved to 9.0 after the push, so reading 2.5 again shows that the snapshot holds
    // its own copy of the value.
    kSystem.loadParameterValues(*snap);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 2.5);
    revertToParamsStack.clear();
    kSystem.clear();
}

// "Two and more" is the group number, not the number of members: groups 2 and 3 have one rate each
// here and are still recorded, while 0 and 1 are left out.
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
    // An entry that belongs to no rate shows that saving rebuilds the record from empty and does
    // not merely add to it.
    parameterLinkInfo.putI("stale", 1);
    saveGroupParameters();
    EXPECT_FALSE(parameterLinkInfo.has("stale"));
    EXPECT_FALSE(parameterLinkInfo.has(kSystem.reactionGetRateName(0)));
    EXPECT_FALSE(parameterLinkInfo.has(kSystem.reactionGetRateName(1)));
    for (int r = 2; r < 4; r++) {
        // The entry is stored as raw bytes under the rate's name and read back as the record
        // struct. The values expected are 12 for k+2 and 13 for k-2.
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
    // There are two indices for each parsed reaction, one per direction. B = A is the live A = B
    // reversed, so its forward rate maps to live rate 1 and its backward rate to 0. B = C has no
    // live partner and gives -1; the 2 returned fits its two directions.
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
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    // Afterwards oldHome only tells whether HOME was set at all.
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.path.c_str(), 1);
    zUserLocalConfigure("kin", 0);
    ASSERT_EQ(chdir(work.path.c_str()), 0);
    std::ofstream(work.file("dodozudiz.opt")) << "shipped = 1\n";

    EXPECT_STREQ(getUserLocalFilespec("dodozudiz.opt", 1), "dodozudiz.opt");  // read: the shipped copy
    std::string target = getUserLocalFilespec("dodozudiz.opt", 0);         // write
    EXPECT_EQ(target, home.path + "/.kin/dodozudiz.opt");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next lookup. A stream creates no folders, so the per-user folder has to exist by now.
    std::ofstream(target) << "user = 2\n";
    std::ifstream shipped(work.file("dodozudiz.opt"));
    std::string line;
    std::getline(shipped, line);
    EXPECT_EQ(line, "shipped = 1");
    EXPECT_EQ(std::string(getUserLocalFilespec("dodozudiz.opt", 1)), target);  // the user's copy wins now

    // The working folder and HOME belong to the whole process, so they are put back for later
    // tests, and before the scratch folders go out of scope.
    ASSERT_EQ(chdir(before), 0);
    zUserLocalConfigure(nullptr, 0);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
