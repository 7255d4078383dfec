// A project saved, opened again and saved unchanged gives the same bytes, with the results a
// session leaves in it: a model fit (its last fit and that fit's "dirty" flag) and a
// DuvAvovi search (its boundary and grid sets); and whatever the window built or drew in
// between (an experiment's panel, the DuvAvovi plots, the mechanism graph) changes none.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "duvavovi_fixture.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_project_files.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zmsg.h"

namespace {

// B of A = B, B -> C (k+1 2, k-1 1, k+2 0.5) from a0 of A, by small Runge-Kutta steps, at
// 21 times over 4 s with a little noise of a fixed seed.
KineticTrace* chainTrace(double a0, unsigned seed) {
    const double k1 = 2, k2 = 1, k3 = 0.5;
    auto rates = [&](const double* c, double* d) {
        d[0] = -k1 * c[0] + k2 * c[1];
        d[1] = k1 * c[0] - (k2 + k3) * c[1];
    };
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.005);
    KineticTrace* k = new KineticTrace;
    k->init(1, 21, 1, 0);
    k->cols = 21;
    double c[2] = {a0, 0}, h = 0.002, sigma = 0.005;
    for (int i = 0; i < 21; i++) {
        k->set(i, 0, 0.2 * i, c[1] + noise(rng), &sigma);
        for (int s = 0; s < 100; s++) {
            double d1[2], d2[2], d3[2], d4[2], t[2];
            rates(c, d1);
            for (int j = 0; j < 2; j++) t[j] = c[j] + h / 2 * d1[j];
            rates(t, d2);
            for (int j = 0; j < 2; j++) t[j] = c[j] + h / 2 * d2[j];
            rates(t, d3);
            for (int j = 0; j < 2; j++) t[j] = c[j] + h * d3[j];
            rates(t, d4);
            for (int j = 0; j < 2; j++) c[j] += h / 6 * (d1[j] + 2 * d2[j] + 2 * d3[j] + d4[j]);
        }
    }
    return k;
}

// A = B, B = C in three experiments (A at 1, 2 and 0.5) observing B, with data; k-2 is held
// at 0, so that a fit and a search have three parameters (three pairs of grids).
void buildThreeParameterModel() {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C"), 1);
    const double a0s[] = {1.0, 2.0, 0.5};
    for (int i = 0; i < 3; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 4);
        int id = projectData.add(chainTrace(a0s[i], 5 + (unsigned)i));
        e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    const double rates[] = {1.5, 1.5, 1.0, 0.0};
    for (int r = 0; r < 4; r++) kSystem.paramSetReactionRate(r, rates[r]);
    int a = kSystem.reagentFindByName("A");
    for (KineticParameterInfo& p : kSystem.paramInfo) {
        if (p.type == KineticParameterInfo::PI_INIT_COND) {
            p.value = p.reagent == a ? a0s[p.experiment] : 0.0;
            p.fitFlag = 0;
        }
        // Link group 1 holds a rate fixed.
        if (p.type == KineticParameterInfo::PI_REACTION_RATE && p.reaction == 3) p.group = 1;
    }
    kSystem.compile();
    renameExperiments(kSystem);
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
}

using screentest::firstDifference;

// The experiment's tab clicked, as the window sends it.
void selectTab(ScreenHarness& screen, int index) {
    screentest::clickNamed(screen, kinWidgetName("Kin_ExperimentTabButton", index).c_str());
    EXPECT_EQ(experimentSelected, index);
}

}  // namespace

TEST_F(ScreenTest, ReopenedProjectWithAModelFitAndADuvAvoviSearchSavesTheSameBytes) {
    ASSERT_TRUE(screen.start());
    buildThreeParameterModel();
    Kin_duvavoviGridSteps = 3;
    std::string p = screen.dir.file("p.mec");
    std::string open = "type=Kin_Open filespec='" + std::string(escapeQuotes(p.c_str(), 1)) + "'";
    std::string save = "type=Kin_Save filespec='" + std::string(escapeQuotes(p.c_str(), 1)) + "'";
    // The mechanism laid out far wider than its cell, and panned: the user's.
    kSystem.viewInfo.putF("state0-x", -30);
    kSystem.viewInfo.putF("state1-x", 0);
    kSystem.viewInfo.putF("state2-x", 30);
    kSystem.viewInfo.putF("stateTransX", 7);
    // A project of the user's: saved and opened once, so its file name and view are in it.
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    screen.send("%s", open.c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(screen.widget("Kin_ModelViewFS"), nullptr);
    EXPECT_EQ(kSystem.viewInfo.getF("stateTransX", 0), 7) << "the pan is the user's";

    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    EXPECT_EQ(gLastModelFitDirty, 0);
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    // The std. err. bounds shown beside the best fit leave it shown.
    screentest::clickNamed(screen, "plotStdErrBoundTraces");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 1);
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    ASSERT_EQ(gDuvAvoviData.paramsInDuvAvovi(), 3);
    ASSERT_EQ(gDuvAvoviData.pairCount(), 3);
    // The second experiment's panel seen, the first selected again (which leaves the fit
    // panel's record reset, as it will be after the same clicks below); the third's panel
    // has never been drawn.
    selectTab(screen, 1);
    selectTab(screen, 0);

    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    std::string saved = readAll(p);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(screen.prop("duvavoviStatus", "text").rfind("(DuvAvovi is complete.  Time: ", 0), 0u);
    screen.send("%s", open.c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    EXPECT_EQ(gLastModelFitDirty, 0) << "the fit is as current as it was when saved";
    // The file keeps no time: the search opened has none (the time was this session's).
    EXPECT_EQ(screen.prop("duvavoviStatus", "text"), "(DuvAvovi is complete.)");
    // What the window builds and draws after the open: the third experiment's panel, and
    // the search's chi2 curves and pairs; the selection is the saved one again.
    selectTab(screen, 2);
    selectTab(screen, 0);
    duvavoviViewMode = 0;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    std::string again = readAll(p);
    EXPECT_TRUE(saved == again) << firstDifference(saved, again);
    // Every open shows the wide graph alike: the pan stays the user's.
    screen.send("%s", open.c_str());
    ASSERT_TRUE(screen.settle());
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    std::string third = readAll(p);
    EXPECT_TRUE(saved == third) << firstDifference(saved, third);
    Kin_duvavoviGridSteps = 10;
}
