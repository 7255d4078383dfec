// The global fit in the running program with the real screen file: "A = B" fitted from the
// fit button's request on the worker pool while the window keeps drawing, accepted and
// reverted through the panel's buttons; and a fit of a three-species cycle held to its
// thermodynamic constraint, whose product the panel shows. KIN_SCREENSHOT keeps a picture
// of the fit panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_project.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"

namespace {

using KPI = KineticParameterInfo;

double exactA(double a0, double k1, double k2, double t) {
    double s = k1 + k2;
    return a0 * (k2 + k1 * exp(-s * t)) / s;
}

// Measured A of "A = B" at k+1 3 and k-1 1 with constant sigma, from the repository.
KineticTrace* dataTrace(double a0, double sigma, int points, double end, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    KineticTrace* k = new KineticTrace;
    k->init(1, points, 1, 0);
    k->cols = points;
    for (int i = 0; i < points; i++) {
        double t = end * i / (points - 1), s = sigma;
        k->set(i, 0, t, exactA(a0, 3.0, 1.0, t) + noise(rng), &s);
    }
    return k;
}

// The project: mechanism text, one experiment per starting A observing A with the data,
// the rates given in order, starting concentrations held.
void buildProject(const char* mechanism, const std::vector<double>& a0s, const std::vector<double>& rates,
                  int points) {
    modelClear(1);
    ASSERT_GE(kSystem.reactionsAddByFullText(mechanism), 1);
    for (size_t i = 0; i < a0s.size(); i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup("A"));
        e->mixstepSetDuration(0, 4.0);
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        int id = projectData.add(dataTrace(a0s[i], 0.01, points, 4.0, 11 + (unsigned)i));
        e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    for (size_t r = 0; r < rates.size(); r++) kSystem.paramSetReactionRate((int)r, rates[r]);
    int a = kSystem.reagentFindByName("A");
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) {
            p.value = p.reagent == a ? a0s[(size_t)p.experiment] : 0.0;
            p.fitFlag = 0;
        }
    kSystem.compile();
    renameExperiments(kSystem);
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    // A new project starts with the experiment screen closed, and its plots hidden.
    ZUI::zuiFindByName("toggleExperimentEditor")->putI("selected", 1);
    experimentSelected = 0;
    // As a project load leaves it.
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
}

// Holds a model fit inside its first residual evaluation until released, so that the window
// is seen drawing while a fit runs however fast the machine is.
struct HeldFit {
    static FitFunc original;
    static std::atomic<int> held, released;
    static int evaluate(const double* p, void* fitRecord, double* out) {
        if (!held.exchange(1))
            while (!released) usleep(1000);
        return original(p, fitRecord, out);
    }
    HeldFit() {
        original = fitFuncs[FT_MODEL];
        held = released = 0;
        fitFuncs[FT_MODEL] = evaluate;
    }
    ~HeldFit() {
        released = 1;
        fitFuncs[FT_MODEL] = original;
    }
};
FitFunc HeldFit::original = nullptr;
std::atomic<int> HeldFit::held{0}, HeldFit::released{0};

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

}  // namespace

// "Stop Fit" takes the place of the fit button the user pressed, and the buttons beside it
// stay where they were: the other fit button greyed, "Options" unmoved. Once the fit ends
// the row is as it was.
TEST_F(ScreenTest, StopTakesThePlaceOfThePressedFitButton) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {0.05, 10.0}, 200);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    const char* row[] = {"toggleDataFitEditor", "performModelFit1", "performModelFit2", "fitOptionsToggle"};
    for (const char* pressed : {"performModelFit1", "performModelFit2"}) {
        ASSERT_TRUE(screentest::bringIntoView(screen, pressed)) << pressed;
        screentest::Rect before[4];
        for (int i = 0; i < 4; i++) before[i] = screentest::windowRect(screen.widget(row[i]));
        screentest::Rect p = screentest::windowRect(screen.widget(pressed));
        float x = (p.x0 + p.x1) / 2, y = (p.y0 + p.y1) / 2;
        {
            HeldFit hold;
            screentest::mouse(screen, "MouseMove", 'L', "U", x, y);
            ASSERT_TRUE(screen.settle());
            screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
            screentest::mouse(screen, "MouseClick", 'L', "U", x, y);
            double start = zTimeNow();
            while (!HeldFit::held && zTimeNow() - start < kHangSeconds) ASSERT_TRUE(screen.frame());
            ASSERT_TRUE(HeldFit::held) << pressed;
            for (int i = 0; i < 5; i++) ASSERT_TRUE(screen.frame());
            ZUI* stop = screen.widget("stopMultiFit");
            ASSERT_TRUE(screentest::shown(stop)) << pressed;
            EXPECT_EQ(screen.propI(pressed, "hidden"), 1) << pressed;
            screentest::Rect s = screentest::windowRect(stop);
            EXPECT_FLOAT_EQ(s.x0, p.x0) << pressed << ": Stop is not where the button was";
            EXPECT_FLOAT_EQ(s.x1, p.x1) << pressed;
            EXPECT_FLOAT_EQ(s.y0, p.y0) << pressed;
            for (int i = 0; i < 4; i++) {
                if (!strcmp(row[i], pressed)) continue;
                ZUI* z = screen.widget(row[i]);
                EXPECT_TRUE(screentest::shown(z)) << row[i] << " while " << pressed << " runs";
                screentest::Rect r = screentest::windowRect(z);
                EXPECT_FLOAT_EQ(r.x0, before[i].x0) << row[i] << " moved when " << pressed << " was pressed";
                EXPECT_FLOAT_EQ(r.y0, before[i].y0) << row[i] << " moved when " << pressed << " was pressed";
            }
            screen.screenshot(keepShot(strcmp(pressed, "performModelFit1") ? "stop_fit_all.ppm" : "stop_fit_series.ppm"));
            const char* other = strcmp(pressed, "performModelFit1") ? "performModelFit1" : "performModelFit2";
            EXPECT_EQ(screen.propI(other, "disabled"), 1) << "the other fit button starts nothing while " << pressed
                                                          << " runs";
            // The stop, pressed where the user pressed the fit button.
            screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
            screentest::mouse(screen, "MouseClick", 'L', "U", x, y);
            for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
            HeldFit::released = 1;
        }
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(globalFit.properties.getI("aborted", 0), 1) << "the click on Stop did not stop the fit";
        EXPECT_EQ(screen.propI("stopMultiFit", "hidden"), 1);
        for (int i = 0; i < 4; i++) {
            screentest::Rect r = screentest::windowRect(screen.widget(row[i]));
            EXPECT_FLOAT_EQ(r.x0, before[i].x0) << row[i] << " after " << pressed;
            EXPECT_FLOAT_EQ(r.x1, before[i].x1) << row[i] << " after " << pressed;
        }
        // The button again takes presses once its guard has passed.
        while (zTimeNow() < screen.widget(pressed)->getD("ignorePressUntil", 0)) ASSERT_TRUE(screen.frame());
    }
}

TEST_F(ScreenTest, FitRunsOnTheWorkerWhileTheWindowDrawsThenAcceptAndRevert) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0, 0.5, 1.5, 0.8, 1.2, 2.5, 3.0, 0.7, 1.7, 2.2, 0.3}, {0.05, 10.0}, 2500);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    // Twelve experiments of 2,500 points simulate for long under the sanitizers on a busy
    // machine: the waits end as soon as all is settled.
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("performModelFit2", "hidden"), 0);
    EXPECT_EQ(screen.propI("performModelFit2", "disabled"), 0);

    {
        HeldFit hold;
        screen.send("type=Kin_PerformModelFit domain=2");
        // The window keeps drawing while the worker fits: ten frames with the fit held
        // inside its first evaluation, then the rest of the fit.
        int frames = 0;
        double wallStart = zTimeNow();
        while (!HeldFit::held && zTimeNow() - wallStart < 120) ASSERT_TRUE(screen.frame());
        ASSERT_TRUE(HeldFit::held);
        EXPECT_EQ(globalFit.busy.load(), 1);
        for (; frames < 10; frames++) ASSERT_TRUE(screen.frame());
        EXPECT_EQ(screen.propI("stopMultiFit", "hidden"), 0);
        EXPECT_EQ(screen.propI("performModelFit2", "hidden"), 1);
        EXPECT_TRUE(globalFit.busy || tpFitJobLive());
        HeldFit::released = 1;
        while ((globalFit.busy || tpFitJobLive()) && zTimeNow() - wallStart < 120) ASSERT_TRUE(screen.frame());
    }
    ASSERT_TRUE(screen.settle());

    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(globalFit.properties.getI("aborted", -1), 0);
    for (const char* k : {"k+1", "k-1"}) {
        ParamInfo* p = lastModelFit.paramByName(k);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->bestFitVal, std::string(k) == "k+1" ? 3.0 : 1.0, 3 * p->covarStdError) << k;
    }
    EXPECT_EQ(screen.propI("stopMultiFit", "hidden"), 1);
    EXPECT_EQ(screen.prop("fitStatus", "text"), "");
    EXPECT_EQ(screen.propI("acceptFit", "hidden"), 0);
    EXPECT_EQ(screen.propI("acceptFit", "disabled"), 0);
    EXPECT_EQ(screen.propI("discardFit", "hidden"), 0);
    EXPECT_EQ(screen.propI("revertFit", "hidden"), 1);
    screen.screenshot(keepShot("datafit_pending.ppm"));

    double fitted = lastModelFit.paramByName("k+1")->bestFitVal;
    screen.send("type=Kin_CopyFitToModel");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), fitted);
    EXPECT_EQ(screen.propI("acceptFit", "disabled"), 1);
    // Accepting re-simulates with the fit's values: the fit still describes the model.
    EXPECT_EQ(screen.prop("fitStatus", "text"), "");
    EXPECT_EQ(screen.propI("discardFit", "hidden"), 1);
    EXPECT_EQ(screen.propI("revertFit", "hidden"), 0);
    EXPECT_EQ(screen.propI("revertFit", "disabled"), 0);
    screen.screenshot(keepShot("datafit_accepted.ppm"));

    screen.send("type=Kin_RevertParams");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 0.05);
    EXPECT_EQ(revertToParamsStack.count, 1);
    EXPECT_EQ(screen.propI("revertFit", "hidden"), 1);
}

TEST_F(ScreenTest, CycleConstrainedFitKeepsTheCycleProductAtOne) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B\nB = C\nC = A", {1.0, 2.0}, {2.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 60);
    // A mechanism edit that makes cycles turns the cycle constraint (and box, log) on.
    screen.send("type=Kin_UpdateThermodynamicCyclesForSystem modelEdit=1; type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystemCycles.paths.count, 1);
    EXPECT_EQ(Kin_fitLevmarCycle, 1);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    EXPECT_EQ(screen.propI("levmarCycle", "disabled"), 0);
    EXPECT_EQ(screen.propI("levmarCycle", "selected"), 1);

    screen.send("type=Kin_PerformModelFit domain=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    // The rates the cycle ties have no error of their own ("undetermined"): Accept asks, and
    // this is its answer.
    screen.send("type=Kin_CopyFitToModel undeterminedAccepted=1");
    ASSERT_TRUE(screen.settle());
    double product = 1;
    for (int r = 0; r < 6; r += 2) product *= kSystem.paramGetReactionRate(r) / kSystem.paramGetReactionRate(r + 1);
    EXPECT_NEAR(product, 1.0, 1e-10);
    EXPECT_EQ(screen.prop("fitStatus", "text"), "");
    ZUI* panel = screen.widget("thermoCyclesPanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->childCount(), 2);
    EXPECT_STREQ(panel->headChild->nextSibling->getS("text", ""), "1.000");
    EXPECT_EQ(screen.propI("thermoCyclesPanel", "hidden"), 0);
    screen.screenshot(keepShot("datafit_cycle.ppm"));
    // The options fold out with the cycle constraint checked.
    screen.send("type=ZUISelect toZUI=fitOptionsToggle");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("fitOptionsPanel", "hidden"), 0);
    EXPECT_EQ(screen.propI("levmarCycle", "selected"), 1);
    screen.screenshot(keepShot("datafit_options.ppm"));
    Kin_fitLevmarBox = Kin_fitLevmarLn = Kin_fitLevmarCycle = 0;
}

// A fit of repository data ends: the selected collection and its selected trace, unplotted
// before, are plotted; a failed one leaves them as they were.
TEST_F(ScreenTest, RepositoryFitCompletionPlotsTheFittedData) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    std::unique_ptr<KineticTrace> source(dataTrace(1.0, 0.01, 20, 4.0, 3));
    TraceCollection* c = projectData.addAsCollection(source.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ids.size(), 1u);
    KineticTrace* t = projectData.getTraceFromId(c->ids[0]);
    ASSERT_NE(t, nullptr);
    c->properties.putI("plot", 0);
    t->attributes.putI("plot", 0);
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    screen.send("type=Kin_DataFitComplete valid=0 aborted=0 analytic=1 repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(c->properties.getI("plot", -1), 0);
    screen.send("type=Kin_DataFitComplete valid=1 aborted=0 analytic=1 repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(c->properties.getI("plot", -1), 1);
    // The collection row was selected, not the trace's.
    EXPECT_EQ(t->attributes.getI("plot", -1), 0);
}

// A fit that ran but gave no result (its parameters ran off) says why in a box, and no
// results panel offers it; a stopped fit or a batch trial (which has its own box) does not.
TEST_F(ScreenTest, FailedFitSaysWhyAndIsNotShown) {
    ASSERT_TRUE(screen.start());
    const char* reason = "Fit failed: b1 ran off to 3.3e+77 with an undetermined error.";
    struct Case {
        const char* message;
        int box;
    };
    for (const Case& c : {Case{"valid=0 aborted=0 analytic=1", 1}, Case{"valid=0 aborted=1 analytic=1", 0},
                          Case{"valid=0 aborted=0 analytic=0 batchFit=1 trial=4", 0}}) {
        SCOPED_TRACE(c.message);
        globalFit.properties.putI("fitFailed", 1);
        globalFit.properties.putS("fitStopReason", reason);
        ZUI::zuiFindByName("fitResultPanel")->putI("hidden", 0);
        screen.send("type=Kin_DataFitComplete %s", c.message);
        ASSERT_TRUE(screen.settle());
        ZUI* box = screenMessageBox("Fit Failed");
        EXPECT_EQ(box != nullptr, c.box != 0);
        if (box) {
            EXPECT_EQ(screenMessageBoxText(box), reason);
            screen.send("%s", ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str())->getS("sendMsg", ""));
            ASSERT_TRUE(screen.settle());
        }
        EXPECT_EQ(screen.propI("fitResultPanel", "hidden", -1), 1);
        EXPECT_EQ(screen.propI("acceptFit", "disabled", 0) || screen.propI("acceptFit", "hidden", 0), 1);
    }
    globalFit.properties.putS("fitFailed", nullptr);
}

namespace {

// The texts of the last-fit panel, in order, with the row of buttons beneath it.
void collectTexts(ZUI* z, std::vector<std::string>& out) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->getI("hidden", 0)) continue;
        if (c->has("text")) out.push_back(c->getS("text", ""));
        collectTexts(c, out);
    }
}
std::vector<std::string> lastFitPanel(ScreenHarness& screen) {
    std::vector<std::string> out;
    ZUI* panel = ZUI::zuiFindByName("g_fitResultPanel");
    if (panel && !panel->getI("hidden", 0)) collectTexts(panel, out);
    for (const char* b : {"acceptFit", "refineFit", "exportFit"})
        out.push_back(std::string(b) + (screen.propI(b, "hidden", 1) ? " hidden" : "") +
                      (screen.propI(b, "disabled", 1) ? " disabled" : ""));
    return out;
}

// The fit report the Export button writes through the file panel; without the first
// line that changes from run to run.
std::string exportedReport(ScreenHarness& screen, const std::string& name) {
    std::string chosen = screen.dir.file(name.c_str());
    setenv("KIN_FILE_PANEL_ANSWER", chosen.c_str(), 1);
    screen.send("%s", screen.prop("exportFit", "sendMsg").c_str());
    EXPECT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    std::string text;
    for (const std::string& path : {chosen, screen.dir.file(("Text & cfg files/" + name).c_str())}) {
        FILE* f = fopen(path.c_str(), "r");
        if (!f) continue;
        char line[512];
        while (fgets(line, sizeof line, f))
            if (strncmp(line, "UTC Time:", 9) != 0) text += line;
        fclose(f);
    }
    return text;
}

}  // namespace

// Saved and opened again, the last fit shows what it showed: the weighting, the p-value, the
// experiments it was asked for, and its report can still be exported, with the same numbers.
TEST_F(ScreenTest, ReopenedFitShowsWhatItShowedAndExportsTheSameReport) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {2.0, 0.5}, 40);
    // The data are weighted by a sigma given for the whole trace.
    for (int i = 0; i < projectData.traces.count; i++) {
        projectData.traces.vec[i]->attributes.putD("sigmaAvgExternal", 0.01);
        projectData.traces.vec[i]->attributes.putI("sigmaNormalizeTypeForFit", ntSigmaAvgExternal);
    }
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2");
    for (int i = 0; i < 2000 && (globalFit.busy || tpFitJobLive()); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    std::vector<std::string> before = lastFitPanel(screen);
    std::string report = exportedReport(screen, "before.txt");
    ASSERT_NE(report, "");
    std::string joined;
    for (const std::string& t : before) joined += t + "\n";
    EXPECT_NE(joined.find("Multiple Experiments"), std::string::npos) << joined;
    EXPECT_NE(joined.find("SigmaAvgExternal"), std::string::npos) << joined;
    EXPECT_NE(joined.find("exportFit\n"), std::string::npos) << joined;

    std::string path = screen.dir.file("reopened.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(lastFitPanel(screen), before);
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    std::vector<std::string> after = lastFitPanel(screen);
    // Accept and Refine belong to a fit of this session; the reopened one offers its report.
    for (std::vector<std::string>* v : {&before, &after}) v->erase(v->end() - 3, v->end() - 1);
    EXPECT_EQ(after, before);
    std::string again = exportedReport(screen, "after.txt");
    // The report names the file it came from: the project was saved since.
    size_t cut = report.find("Fit results exported from file");
    size_t cutAgain = again.find("Fit results exported from file");
    ASSERT_NE(cut, std::string::npos);
    ASSERT_NE(cutAgain, std::string::npos);
    EXPECT_EQ(again.substr(again.find('\n', cutAgain)), report.substr(report.find('\n', cut)));
}

// The README's first study followed literally once ended with "-nan" errors beside a green
// Accept: here A is measured from 1 while the model starts it at 0 (and B at 1), so no
// rates fit the start and they run off together. Their errors read "undetermined", a line
// says why (tied), and Accept asks before it takes the values; Cancel keeps the model.
TEST_F(ScreenTest, UndeterminedErrorsSayWhyAndAcceptAsksFirst) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0}, {1.0, 1.0}, 31);
    int a = kSystem.reagentFindByName("A");
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) p.value = p.reagent == a ? 0.0 : 1.0;
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "performModelFit2");
    for (int i = 0; i < 2000 && (globalFit.busy || tpFitJobLive()); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    for (const char* k : {"k+1", "k-1"}) {
        ParamInfo* p = lastModelFit.paramByName(k);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::isnan(p->covarStdError)) << k << " " << p->covarStdError;
    }
    // The rows: name, value, error; each error cell reads "undetermined".
    ZUI* table = screen.widget("lmParamTable0m");
    ASSERT_NE(table, nullptr);
    int undetermined = 0;
    for (ZUI* c = table->headChild; c; c = c->nextSibling) undetermined += !strcmp(c->getS("text", ""), "undetermined");
    EXPECT_EQ(undetermined, 2);
    for (ZUI* c = table->headChild; c; c = c->nextSibling) EXPECT_EQ(std::string(c->getS("text", "")).find("nan"), std::string::npos);
    EXPECT_EQ(screen.prop("fitUndeterminedWhy", "text"),
              "Undetermined: k+1 and k-1 are tied: they change the fit alike, so only their combination is fitted.");

    // Accept asks; Cancel leaves the model as it was.
    screentest::clickNamed(screen, "acceptFit");
    ZUI* box = screenMessageBox("Accept Undetermined Values?");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("k+1 and k-1 are tied"), std::string::npos) << screenMessageBoxText(box);
    screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgCancel").c_str()));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Accept Undetermined Values?"), nullptr);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 1.0);
    // Accept in the box takes the values.
    screentest::clickNamed(screen, "acceptFit");
    box = screenMessageBox("Accept Undetermined Values?");
    ASSERT_NE(box, nullptr);
    screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str()));
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), lastModelFit.paramByName("k+1")->bestFitVal);
}

// A decays into B and into C, the back reactions held at 0, and only A is measured: the model
// gives A the decay rate k+1 + k+2, so that sum is all the data can fix. The central differences of the fit's end do not see the two
// columns as exactly alike (they step each rate by its own size), so the covariance of the
// direction that moves one against the other is their error, not the data's: the two rates
// read "undetermined" with the reason, and Accept asks first.
TEST_F(ScreenTest, RatesTiedToTheJacobiansAccuracyAreUndetermined) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B\nA = C", {1.0}, {2.0, 0.0, 1.0, 0.0}, 31);
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_REACTION_RATE && (p.reaction == 1 || p.reaction == 3)) p.group = 1;
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "performModelFit2");
    for (int i = 0; i < 2000 && (globalFit.busy || tpFitJobLive()); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ParamInfo *k1 = lastModelFit.paramByName("k+1"), *k2 = lastModelFit.paramByName("k+2");
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    for (ParamInfo* p : {k1, k2}) EXPECT_TRUE(std::isnan(p->covarStdError)) << p->name << " " << p->covarStdError;
    ZUI* table = screen.widget("lmParamTable0m");
    ASSERT_NE(table, nullptr);
    int undetermined = 0;
    for (ZUI* c = table->headChild; c; c = c->nextSibling) undetermined += !strcmp(c->getS("text", ""), "undetermined");
    EXPECT_EQ(undetermined, 2);
    EXPECT_EQ(screen.prop("fitUndeterminedWhy", "text"),
              "Undetermined: k+1 and k+2 are tied: they change the fit alike, so only their combination is fitted.");
    screentest::clickNamed(screen, "acceptFit");
    ZUI* box = screenMessageBox("Accept Undetermined Values?");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("k+1 and k+2 are tied"), std::string::npos) << screenMessageBoxText(box);
}

// A fit the user stops says so: "Not converged: stopped by the user", its errors undetermined
// for that reason (nothing failed), and Accept asks with that reason.
TEST_F(ScreenTest, AStoppedFitSaysItWasStoppedAndAcceptAsksWithThatReason) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {2.0, 0.5}, 40);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle(60));
    {
        HeldFit hold;
        screen.send("type=Kin_PerformModelFit domain=2");
        double wallStart = zTimeNow();
        while (!HeldFit::held && zTimeNow() - wallStart < 120) ASSERT_TRUE(screen.frame());
        ASSERT_TRUE(HeldFit::held);
        ASSERT_EQ(screen.propI("stopMultiFit", "hidden"), 0);
        screen.send("type=Kin_StopFitting");
        ASSERT_TRUE(screen.frame());
        HeldFit::released = 1;
        while ((globalFit.busy || tpFitJobLive()) && zTimeNow() - wallStart < 120) ASSERT_TRUE(screen.frame());
    }
    ASSERT_TRUE(screen.settle(60));
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(screen.prop("fitConvergence", "text"), "Not converged: stopped by the user.");
    std::string why = screen.prop("fitUndeterminedWhy", "text");
    EXPECT_NE(why.find("stopped by the user"), std::string::npos) << why;
    EXPECT_EQ(why.find("failed"), std::string::npos) << why;
    screentest::clickNamed(screen, "acceptFit");
    ZUI* box = screenMessageBox("Accept Undetermined Values?");
    ASSERT_NE(box, nullptr);
    std::string asked = screenMessageBoxText(box);
    EXPECT_NE(asked.find("Not converged: stopped by the user."), std::string::npos) << asked;
    EXPECT_EQ(asked.find("failed"), std::string::npos) << asked;
}

// Accepted and saved, a fit reopens without the note that settings changed since: the
// model holds its values. An edit after the reopen brings the note.
TEST_F(ScreenTest, ReopenedAcceptedFitSaysSettingsChangedOnlyAfterAChange) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {2.0, 0.5}, 40);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    for (int i = 0; i < 2000 && (globalFit.busy || tpFitJobLive()); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    screentest::clickNamed(screen, "acceptFit");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("fitStatus", "text"), "");
    std::string path = screen.dir.file("accepted.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden", -1), 0);
    EXPECT_EQ(screen.prop("fitStatus", "text"), "") << "gLastModelFitDirty " << gLastModelFitDirty;
    EXPECT_EQ(gLastModelFitDirty, 0);
    // A rate edited: now the fit no longer describes the model.
    kSystem.paramSetReactionRate(0, 3.0);
    screen.send("type=Kin_ExpValueEdited exp=-1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("fitStatus", "text"), "Settings have changed since this fit was computed.");
}

// The last model fit keeps the model and the fit, not the data: its contexts name no trace
// (the copy freed its own), and showing it again reads none.
TEST_F(ScreenTest, LastModelFitKeepsNoAddressOfTheDataItDropped) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {2.0, 1.0}, 40);
    screen.send("type=Kin_PerformModelFit domain=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    EXPECT_EQ(lastModelFit.contextsSetUp, 0);
    for (KineticSystem* s : {lastModelFit.fitSystem, lastModelFit.jacSystem})
        for (int i = 0; s && i < s->experiments.count; i++) {
            KineticExperiment* e = s->experiments.vec[i];
            EXPECT_EQ(e->measured.count, 0);
            for (int j = 0; j < FDC_FITOBSERVABLES_MAX; j++) EXPECT_EQ(e->fitContext.dataTrace[j], nullptr) << i << " " << j;
        }
    std::string shown = lastModelFit.properties.getS("fitNormalization", "");
    screen.send("type=Kin_UpdateFitResults useLastModelFit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(std::string(lastModelFit.properties.getS("fitNormalization", "")), shown);
    EXPECT_FALSE(shown.empty());
}

namespace {

std::string saveAndRead(ScreenHarness& screen, const std::string& path) {
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
    EXPECT_TRUE(screen.settle());
    return readAll(path);
}

void openProject(ScreenHarness& screen, const std::string& path) {
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
}

}  // namespace

// A reopened project with a global fit, an accidental "Fit Series" and Discard: the panel
// shows the global fit again, "Best fit" stays ticked, a save writes the bytes it wrote
// before the fit, and the reopened project has the global fit.
TEST_F(ScreenTest, DiscardPutsBackTheFitBeforeIt) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0, 0.5}, {2.0, 0.7}, 60);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    std::string p = screen.dir.file("p.mec");
    saveAndRead(screen, p);
    openProject(screen, p);
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    double global = lastModelFit.paramByName("k+1")->bestFitVal;
    int globalDof = lastModelFit.dof;
    std::string before = saveAndRead(screen, p);
    ASSERT_FALSE(before.empty());

    screentest::clickNamed(screen, "performModelFit1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_NE(lastModelFit.dof, globalDof) << "the series fit is of one experiment";
    ASSERT_EQ(screen.propI("discardFit", "hidden"), 0);
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    screentest::clickNamed(screen, "discardFit");
    ASSERT_TRUE(screen.settle());

    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(lastModelFit.paramByName("k+1")->bestFitVal, global);
    EXPECT_EQ(lastModelFit.dof, globalDof);
    EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden"), 0);
    EXPECT_NE(screen.prop("g_fitResultTitle", "text").find("Multiple Experiments"), std::string::npos);
    EXPECT_EQ(screen.propI("discardFit", "hidden"), 1);
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    EXPECT_EQ(screen.propI("plotBestModelFit", "selected"), 1);
    std::string after = saveAndRead(screen, p);
    EXPECT_TRUE(after == before) << "sizes " << before.size() << " and " << after.size();
    openProject(screen, p);
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(lastModelFit.paramByName("k+1")->bestFitVal, global);
    EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden"), 0);
}

// Discard of a project's first fit leaves no fit: the fit report then refuses with a box
// that says why, and writes nothing; "Best fit" stays as the user left it.
TEST_F(ScreenTest, DiscardOfTheFirstFitLeavesNothingToExport) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {2.0, 0.7}, 40);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    screentest::clickNamed(screen, "discardFit");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden"), 1);
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    std::string report = screen.dir.file("report.txt");
    screen.send("type=Kin_ExportFitResultsAs fitToModel=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Nothing to Export"), 1);
    screen.send("type=Kin_ExportFitResults fitToModel=1 filespec='%s'", escapeQuotes(report.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(readAll(report).empty());
    // New keeps the switch too.
    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
}

// Discard goes back to what the user last accepted or saved, never to a fit on the way that
// was left pending: Fit All, Refine, Refine, Discard leaves the project without a fit, as it
// was; after Accept it leaves the accepted fit; after a save of the pending fit, the saved
// one. Each time the panel shows that state and a save writes the bytes it wrote then.
TEST_F(ScreenTest, DiscardGoesBackToWhatWasAcceptedOrSaved) {
    ASSERT_TRUE(screen.start());
    enum Settled { kNothing, kAccepted, kSaved };
    for (Settled settled : {kNothing, kAccepted, kSaved}) {
        SCOPED_TRACE(settled == kNothing ? "nothing" : settled == kAccepted ? "accepted" : "saved");
        buildProject("A = B", {1.0, 2.0, 0.5}, {2.0, 0.7}, 60);
        // The user wants the best fit drawn: Discard keeps that choice.
        screen.send("type=Kin_PlotBestModelFit val=1; type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
        ASSERT_TRUE(screen.settle(60));
        std::string p = screen.dir.file(("settled" + std::to_string((int)settled) + ".mec").c_str());
        std::string kept = saveAndRead(screen, p);
        screentest::clickNamed(screen, "performModelFit2");
        ASSERT_TRUE(screen.settle(60));
        ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
        double first = lastModelFit.paramByName("k+1")->bestFitVal;
        if (settled == kAccepted) {
            screentest::clickNamed(screen, "acceptFit");
            ASSERT_TRUE(screen.settle(60));
            ASSERT_EQ(lastModelFit.properties.getI("fitCopiedToModel", 0), 1);
        }
        if (settled != kNothing) kept = saveAndRead(screen, p);
        for (int refine = 0; refine < 2; refine++) {
            // An accepted fit is refined no more: a new fit comes first.
            const char* button = settled == kAccepted && refine == 0 ? "performModelFit2" : "refineFit";
            ASSERT_EQ(screen.propI(button, "hidden"), 0);
            ASSERT_EQ(screen.propI(button, "disabled"), 0);
            screentest::clickNamed(screen, button);
            ASSERT_TRUE(screen.settle(60));
            ASSERT_EQ(screen.propI("discardFit", "hidden"), 0);
        }
        screentest::clickNamed(screen, "discardFit");
        ASSERT_TRUE(screen.settle(60));
        if (settled == kNothing) {
            EXPECT_NE(lastModelFit.fitFuncType, FT_MODEL);
            EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden"), 1);
        } else {
            ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
            EXPECT_EQ(lastModelFit.paramByName("k+1")->bestFitVal, first);
            EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden"), 0);
            // Put back, the fit is shown as a reopened one is: nothing more to discard.
            EXPECT_EQ(screen.propI("discardFit", "hidden"), 1);
            EXPECT_EQ(screen.propI("acceptFit", "disabled"), 1);
        }
        EXPECT_EQ(Kin_PlotBestModelFit, 1);
        std::string after = saveAndRead(screen, p);
        EXPECT_TRUE(after == kept) << "sizes " << kept.size() << " and " << after.size();
    }
}

// "Nothing to Fit" names the cause that applies, not always the excluded experiments.
TEST_F(ScreenTest, NothingToFitNamesTheCauseThatApplies) {
    ASSERT_TRUE(screen.start());
    struct Case {
        const char* what;
        int domain;
        int assigned;      // data assigned to the experiments
        int excludeAll;    // every experiment excluded from global fits
        int holdRates;     // every rate held fixed
        const char* says;  // the start of the box's text; null: the fit starts
    } cases[] = {
        {"no data assigned", 2, 0, 0, 0, "No data is assigned to any experiment."},
        {"no data in the series", 1, 0, 0, 0, "No data is assigned to the selected experiment or its series."},
        {"every experiment excluded", 2, 1, 1, 0, "Every experiment with data is excluded from global fitting"},
        {"no rate free", 2, 1, 0, 1, "Every rate constant and every other parameter is held fixed"},
        {"no rate free in the series", 1, 1, 1, 1, "Every rate constant and every other parameter is held fixed"},
    };
    for (const Case& c : cases) {
        buildProject("A = B", {1.0, 2.0}, {1.0, 0.5}, 21);
        for (int i = 0; i < kSystem.experiments.count; i++) {
            KineticExperiment* e = kSystem.experiments.vec[i];
            if (!c.assigned) {
                e->mixsteps[0].dataRefs.clear();
                e->measuredClear();
            }
            // Fit Series reads the flags of the selected experiment's series.
            e->viewInfo.putI("excludeFromGlobalFits", c.excludeAll);
        }
        for (KPI& p : kSystem.paramInfo)
            if (p.type == KPI::PI_REACTION_RATE) p.fitFlag = c.holdRates ? 0 : 1;
        char title[64] = "", text[512] = "";
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        screen.send("type=Kin_PerformModelFit domain=%d", c.domain);
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(zuiMessageBoxLast(title, sizeof title, text, sizeof text), boxes + 1) << c.what;
        EXPECT_STREQ(title, "Nothing to Fit") << c.what;
        EXPECT_EQ(std::string(text).rfind(c.says, 0), 0u) << c.what << ": " << text;
        EXPECT_FALSE(globalFit.busy) << c.what;
    }
}

// A fit that would take an experiment whose observable expression does not compile is refused
// and names it: the experiment cannot be simulated, and its data were fitted against no curve.
TEST_F(ScreenTest, AFitOverAnInvalidObservableIsRefusedAndNamesTheExperiment) {
    ASSERT_TRUE(screen.start());
    for (int domain : {2, 1}) {
        SCOPED_TRACE(domain == 2 ? "Fit All" : "Fit Series");
        buildProject("A = B", {1.0, 2.0}, {1.0, 0.5}, 21);
        ASSERT_GE(kSystem.experiments.count, 2);
        KineticExperiment* e = kSystem.experiments.vec[1];
        ASSERT_GE(e->observableInstructions.count, 1);
        free(e->observableInstructions.vec[0]);
        e->observableInstructions.vec[0] = strdup("A * (2");
        kSystem.compile();
        ASSERT_FALSE(e->observableInstructionsValid());
        experimentSelected = 1;
        char title[64] = "", text[512] = "";
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        screen.send("type=Kin_PerformModelFit domain=%d", domain);
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(zuiMessageBoxLast(title, sizeof title, text, sizeof text), boxes + 1);
        EXPECT_STREQ(title, "Fit Not Started");
        EXPECT_EQ(std::string(text).rfind("Experiment 2 has an observable expression that is not valid", 0), 0u) << text;
        EXPECT_FALSE(globalFit.busy);
        EXPECT_NE(lastModelFit.fitFuncType, FT_MODEL) << "no fit ran";
    }
    // DuvAvovi fits every experiment too.
    char title[64] = "", text[512] = "";
    int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(zuiMessageBoxLast(title, sizeof title, text, sizeof text), boxes + 1);
    EXPECT_STREQ(title, "DuvAvovi Not Started");
    EXPECT_EQ(std::string(text).rfind("Experiment 2 has an observable expression that is not valid", 0), 0u) << text;
    EXPECT_FALSE(globalFit.busy);
}

// An undone change asks nothing: after an accepted fit is saved, a rate typed and typed back,
// or dragged and reverted with the panel's Revert, leaves no note that settings changed and a
// project that a save would write as it is (New does not ask).
TEST_F(ScreenTest, AnUndoneChangeLeavesTheFitCurrentAndAsksNothing) {
    ASSERT_TRUE(screen.start());
    buildProject("A = B", {1.0, 2.0}, {2.0, 0.5}, 40);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle(60));
    screentest::clickNamed(screen, "performModelFit2");
    ASSERT_TRUE(screen.settle(60));
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    screentest::clickNamed(screen, "acceptFit");
    ASSERT_TRUE(screen.settle(60));
    std::string p = screen.dir.file("undone.mec");
    std::string saved = saveAndRead(screen, p);
    ASSERT_EQ(projectUnsaved(), 0);
    double accepted = kSystem.paramGetReactionRate(0);
    auto rateTo = [&](double v, int twiddle) {
        double old = kSystem.paramGetReactionRate(0);
        kSystem.paramSetReactionRate(0, v);
        screen.send("type=Kin_RateValueEdit which=0 val=%.17g oldval=%.17g twiddle=%d", v, old, twiddle);
        ASSERT_TRUE(screen.settle(60));
    };
    struct Case {
        const char* what;
        int drag;
    };
    for (const Case& c : {Case{"typed and typed back", 0}, Case{"dragged and reverted", 1}}) {
        SCOPED_TRACE(c.what);
        rateTo(accepted * 1.5, c.drag);
        if (c.drag) rateTo(accepted * 1.7, 1);
        EXPECT_EQ(screen.prop("fitStatus", "text"), "Settings have changed since this fit was computed.");
        EXPECT_EQ(projectUnsaved(), 1);
        if (c.drag) {
            ASSERT_EQ(screen.propI("revertFit", "hidden"), 0);
            screentest::clickNamed(screen, "revertFit");
            ASSERT_TRUE(screen.settle(60));
        } else {
            rateTo(accepted, 0);
        }
        EXPECT_EQ(kSystem.paramGetReactionRate(0), accepted);
        EXPECT_EQ(screen.prop("fitStatus", "text"), "");
        EXPECT_EQ(gLastModelFitDirty, 0);
        EXPECT_EQ(projectUnsaved(), 0);
        screen.send("type=Kin_NewProject askUnsaved=1 no_edit=1");
        ASSERT_TRUE(screen.settle(60));
        EXPECT_EQ(screen.propI("unsavedChangesDialog", "hidden", 1), 1) << "New asked";
        EXPECT_TRUE(readAll(p) == saved);
        // New went ahead: the project again.
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
        ASSERT_TRUE(screen.settle(60));
        ASSERT_EQ(projectUnsaved(), 0);
        ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    }
}
