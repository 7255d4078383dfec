// Every kind of content through the running program: a project saved, opened and saved again
// writes the same bytes, and the open asks nothing when it is closed at once. The kinds: a
// custom weighting profile, the fitter's paths switch, the chi2 normalisation, a section's
// switch, an imported data collection, a new project before its first reopen, a series
// fit with its scale factors discarded, a titration and a series made in the window and
// fitted; and the example project the README opens at start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_project.h"
#include "dlg_reactioneditor.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "screen_project_files.h"
#include "zmsg.h"

namespace {

using KPI = KineticParameterInfo;

using screentest::firstDifference;

void send(ScreenHarness& screen, const char* type, const std::string& path) {
    screen.send("type=%s filespec='%s'", type, escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
}

std::string saveAndRead(ScreenHarness& screen, const std::string& path) {
    send(screen, "Kin_Save", path);
    return readAll(path);
}

// B of A = B (k+1 2, k-1 1) from A at a0, with sigma 0.01 at each point.
KineticTrace* sigmaTrace(double a0) {
    KineticTrace* k = new KineticTrace;
    k->init(1, 8, 1, 0);
    k->cols = 8;
    double sigma = 0.01;
    for (int i = 0; i < 8; i++) {
        double t = 0.4 * i;
        k->set(i, 0, t, a0 * (2.0 / 3.0) * (1 - exp(-3 * t)), &sigma);
    }
    return k;
}

// One experiment observing B with measured data that carries sigma.
void buildProjectWithSigma() {
    screentest::buildModel(1, false);
    int id = projectData.add(sigmaTrace(1.0));
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0]);
    e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    e->measuredCreateFromMixstepDataRefs(&projectData, 1);
}

// Saved, opened, saved and opened again: a project of the user's, as the window leaves it.
void openAsTheUsersProject(ScreenHarness& screen, const std::string& path) {
    ASSERT_EQ(modelSave(path.c_str()), 1);
    send(screen, "Kin_Open", path);
    send(screen, "Kin_Save", path);
    send(screen, "Kin_Open", path);
    ASSERT_EQ(projectUnsaved(), 0);
}

// Save, open and save again: both saves the same, and the open asks nothing.
void expectRoundTrip(ScreenHarness& screen, const std::string& path) {
    std::string first = saveAndRead(screen, path);
    ASSERT_FALSE(first.empty());
    send(screen, "Kin_Open", path);
    EXPECT_EQ(projectUnsaved(), 0) << "an open closed at once asks";
    std::string second = saveAndRead(screen, path);
    EXPECT_TRUE(first == second) << firstDifference(first, second);
}

struct Kind {
    const char* what;
    std::function<void(ScreenHarness&)> change;
};

std::function<void(ScreenHarness&)> sending(const std::string& msg) {
    return [msg](ScreenHarness& s) {
        s.send("%s", msg.c_str());
        ASSERT_TRUE(s.settle());
    };
}

}  // namespace

TEST_F(ScreenTest, EveryKindOfContentSavesTheSameBytesAfterAReopen) {
    ASSERT_TRUE(screen.start());
    std::string p = screen.dir.file("p.mec");
    const std::vector<Kind> kinds = {
        // The direction check of a profile stored its switch only when the panel was built.
        {"weighting profile", [](ScreenHarness& s) { screentest::clickNamed(s, "Kin_WeightProfileCheck0"); }},
        // Paths given, then their fit switched off: an open switched it on again.
        {"paths switched off",
         [](ScreenHarness& s) {
             s.send("type=Kin_UpdateEQPathsForSystem text='A = B'");
             ASSERT_TRUE(s.settle());
             ASSERT_EQ(Kin_fitLevmarLinear, 1);
             s.send("type=Kin_FitLevmarOption which=3 val=0");
             ASSERT_TRUE(s.settle());
             ASSERT_EQ(Kin_fitLevmarLinear, 0);
         }},
        {"chi2 not normalised", sending("type=Kin_FitNormalize val=0")},
        // Stored as text, read back as a number.
        {"a section's switch",
         sending("type=Kin_ConstantSubpanelToggle optionName=initConcFitDisplay panelName=none show=0")},
        {"imported data",
         [](ScreenHarness& s) {
             std::string data = s.dir.write("run.txt", "time\tA\n1\t1\n2\t2\n3\t3\n");
             s.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0",
                    escapeQuotes(data.c_str(), 1));
             ASSERT_TRUE(s.settle());
             s.send("type=Kin_FinishImportData2");
             ASSERT_TRUE(s.settle());
             ASSERT_EQ(projectData.collections.count, 1);
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        buildProjectWithSigma();
        openAsTheUsersProject(screen, p);
        k.change(screen);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(projectUnsaved(), 1) << "the change is one a save writes";
        expectRoundTrip(screen, p);
    }
}

// Made in the window from New: the mechanism typed, an experiment added; the first save
// writes what a save after a reopen does.
TEST_F(ScreenTest, NewProjectSavesTheSameBytesBeforeAndAfterItsFirstReopen) {
    ASSERT_TRUE(screen.start());
    screen.send("type=Kin_NewProject");
    ASSERT_TRUE(screen.settle());
    editReactionsEditorText("A = B");
    screen.send("type=Kin_ReactionsUpdate");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_NewExperiment");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 1);
    expectRoundTrip(screen, screen.dir.file("new.mec"));
}

// A series fitted with its scale factors (the second pass marks them fitted in the model)
// and the fit discarded: the project saves what it saved before the fit.
TEST_F(ScreenTest, SeriesFitWithScaleFactorsDiscardedSavesWhatWasSavedBefore) {
    ASSERT_TRUE(screen.start());
    buildProjectWithSigma();
    KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    ASSERT_NE(member, nullptr);
    int id = projectData.add(sigmaTrace(2.2));
    dynamic_cast<TevrolExperiment*>(member)->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetIC(1, kSystem.reagentFindByName("A"), 2.0);
    kSystem.compile();
    renameExperiments(kSystem);
    dynamic_cast<TevrolExperiment*>(member)->measuredCreateFromMixstepDataRefs(&projectData, 1);
    std::string p = screen.dir.file("s.mec");
    openAsTheUsersProject(screen, p);
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_FitSeriesWithScaling val=1 exp=0");
    ASSERT_TRUE(screen.settle());
    std::string before = saveAndRead(screen, p);
    // The factors' fit flags in the model, one character each.
    auto scaleFlags = [] {
        std::string flags;
        for (KPI& kp : kSystem.paramInfo)
            if (kp.type == KPI::PI_OBS_CONST && !strncmp(kp.name, "scale_", 6)) flags += kp.fitFlag ? '1' : '0';
        return flags;
    };
    std::string flags = scaleFlags();
    ASSERT_EQ(flags.size(), 2u);

    screen.send("type=Kin_PerformModelFit domain=1 warnedAboutNormalization=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    // The second pass holds the member of least residual as the reference and frees the other.
    ASSERT_NE(scaleFlags(), flags) << "the second pass marked the factors in the model";
    screentest::clickNamed(screen, "discardFit");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(scaleFlags(), flags);
    std::string after = saveAndRead(screen, p);
    EXPECT_TRUE(after == before) << firstDifference(before, after);
}

// The README's example opened at start-up, as its steps start the program, and closed at
// once asks nothing; its save repeats at the next open.
TEST_F(ScreenTest, TheShippedExampleOpensAtStartUpAndAsksNothing) {
    std::string shipped = readAll(std::string(getenv("KIN_TEST_DATA")) + "/../examples/first-study.mec");
    ASSERT_FALSE(shipped.empty());
    std::string p = screen.dir.write("first-study.mec", shipped);
    ASSERT_TRUE(screen.start({"-f=" + p}));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 1);
    // Its first simulation and the plot cells drawn after it store nothing new.
    screen.runFor(1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectUnsaved(), 0);
    EXPECT_EQ(kinQuitRequest(), 1);
    expectRoundTrip(screen, p);
}

// A <=> B in two experiments with data, the first titrated in B, the second a series of
// three starting amounts of A, and fitted: the soak's project, made in the window.
TEST_F(ScreenTest, TitrationSeriesAndFitSaveTheSameBytesAfterAReopen) {
    ASSERT_TRUE(screen.start());
    ASSERT_NO_FATAL_FAILURE(screentest::buildTitrationAndSeriesProject(screen, 12));
    // Opened as the user's, a rate edited and the titration's points changed: the runs
    // give the series members their master's record again, while their residuals, without
    // data of their own, name no weighting.
    std::string p = screen.dir.file("soak.mec");
    send(screen, "Kin_Save", p);
    send(screen, "Kin_Open", p);
    screen.send("type=Kin_RateValueEdit which=0 val=2.5");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ExperimentSelect expNum=0; "
                "type=Kin_InitialConcSeriesEdit exp=0 which=%d seriesCount=2 isEquilibrium=1 val0=0.1 val1=10 "
                "start=0.1 end=11 steps=11",
                kSystem.reagentFindByName("B"));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    expectRoundTrip(screen, p);
}
