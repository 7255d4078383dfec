// The DuvAvovi search from the window: the compute buttons' running and idle looks, a stop
// and a resume that end with the sets of an uninterrupted search, the refusals of a second
// start and of a start during a fit, and the end of a search stopped through the fit
// panel. The search runs on the worker pool (tests named "Thread" also run under the
// thread sanitizer).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "cpui_duvavovi_plots.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_duvavovi_bounds.h"
#include "kin_export_job.h"
#include "kin_python.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "zmat.h"
#include "read_all.h"
#include "scratch_folder.h"
#include "duvavovi_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_colors.h"
#include "ztime.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"
#include "zuibutton.h"
#include "zuivar.h"

using screentest::buildModel;

namespace {

// What a click on the box's button sends.
void press(ScreenHarness& screen, ZUI* box, const char* button) {
    ZUI* b = ZUI::zuiFindByName((std::string(box->name) + "/" + button).c_str());
    ASSERT_NE(b, nullptr) << button;
    screen.send("%s", b->getS("sendMsg", ""));
}

// OK on every shown box.
void closeBoxes(ScreenHarness& screen) {
    ZUI* root = ZUI::zuiFindByName("root");
    for (ZUI* z = root ? root->headChild : nullptr; z; z = z->nextSibling) {
        if (!z->name || z->hidden) continue;
        if (ZUI::zuiFindByName((std::string(z->name) + "/dlgTitle").c_str())) press(screen, z, "dlgOK");
    }
    screen.settle(10);
}

// A test's action at the first message of that type the search sends, taken while the
// search still runs (a second action of the same message type is not taken).
struct Intercept {
    static const char* type;
    static ZMsgHandler original;
    static const char* action;
    static int whileComputing;  // -1 not yet, else whether the search ran at that moment
    static std::string status;  // the DuvAvovi status note at that moment
    static void handle(ZHashTable* m) {
        original(m);
        if (whileComputing != -1) return;
        whileComputing = gComputingDuvAvovi ? 1 : 0;
        ZUI* note = ZUI::zuiFindByName("duvavoviStatus");
        status = note ? note->getS("text", "") : "";
        zMsgQueue("%s", action);
    }
    Intercept(const char* t, ZMsgHandler o, const char* a) {
        type = t;
        original = o;
        action = a;
        whileComputing = -1;
        zMsgSetHandler(type, handle);
    }
    ~Intercept() { zMsgSetHandler(type, original); }
};
const char* Intercept::type = nullptr;
ZMsgHandler Intercept::original = nullptr;
const char* Intercept::action = nullptr;
int Intercept::whileComputing = -1;
std::string Intercept::status;

// Holds every grid job of a search until the search is stopped: a search with grids then
// cannot end before the window has read its first boundary message, however fast it runs.
struct GridsWaitForTheStop {
    static int (*original)(const char*, const char*, int, GridSet*);
    static int grid(const char* p1, const char* p2, int steps, GridSet* g) {
        while (!tpCancelRequested()) usleep(1000);
        return original(p1, p2, steps, g);
    }
    GridsWaitForTheStop() {
        original = tpJobWork.grid;
        tpJobWork.grid = grid;
    }
    ~GridsWaitForTheStop() { tpJobWork.grid = original; }
};
int (*GridsWaitForTheStop::original)(const char*, const char*, int, GridSet*) = nullptr;

// What a search leaves: per boundary set and grid, its fits as (value, chi2) pairs sorted.
using Fits = std::vector<std::pair<double, double>>;
std::map<std::string, Fits> storedSets() {
    std::map<std::string, Fits> out;
    DuvAvoviData& d = gDuvAvoviData;
    for (int i = 0; i < d.bestFit.paramTotal(); i++) {
        const char* name = d.bestFit.paramByOrder(i)->name;
        if (FitSet* s = d.boundaryFitSet(name)) {
            Fits f;
            for (int k = 0; k < s->fitCount; k++) {
                ParamInfo* p = s->ppFitData[k]->paramByName(name);
                f.emplace_back(p ? p->bestFitVal : 0, s->ppFitData[k]->chi2);
            }
            std::sort(f.begin(), f.end());
            out[name] = f;
        }
    }
    for (int k = 0; k < d.pairCount(); k++) {
        char *a = nullptr, *b = nullptr;
        d.getParamNamesByPairIndex(k, &a, &b);
        if (GridSet* g = a && b ? d.gridFitSet(a, b) : nullptr) {
            Fits f;
            for (int i = 0; i < g->fitCount; i++) f.emplace_back(g->ppFitData[i]->chi2, 0);
            std::sort(f.begin(), f.end());
            out[std::string(a) + " vs " + b] = f;
        }
    }
    return out;
}

void expectSameSets(const std::map<std::string, Fits>& a, const std::map<std::string, Fits>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, fits] : a) {
        auto it = b.find(name);
        ASSERT_NE(it, b.end()) << name;
        ASSERT_EQ(fits.size(), it->second.size()) << name;
        for (size_t i = 0; i < fits.size(); i++) {
            EXPECT_NEAR(fits[i].first, it->second[i].first, 1e-9 * (1 + std::fabs(fits[i].first))) << name << " " << i;
            EXPECT_NEAR(fits[i].second, it->second[i].second, 1e-9 * (1 + std::fabs(fits[i].second))) << name;
        }
    }
}

void expectIdleButtons(ScreenHarness& screen) {
    EXPECT_EQ(screen.prop("computeDuvAvovi", "text"), "Compute DuvAvovi 1D");
    EXPECT_EQ(screen.prop("computeDuvAvovi2", "text"), "Compute DuvAvovi 2D");
    EXPECT_EQ(screen.widget("computeDuvAvovi")->getColorI("buttonColor"), KIN_IDLE_BUTTON_COLOR);
    EXPECT_EQ(screen.widget("computeDuvAvovi2")->getColorI("buttonColor"), KIN_IDLE_BUTTON_COLOR);
}

struct DuvAvoviScreen : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
        buildModel(2, true);
        Kin_duvavoviGridSteps = 4;
        screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
        ASSERT_TRUE(screen.settle());
    }
    void TearDown() override {
        if (screentest::duvavoviSearching()) {
            TP_REQUEST_duvAvovi(nullptr);
            screentest::finishDuvAvoviSearch(screen);
        }
        Kin_fitLevmarBox = Kin_fitLevmarLn = Kin_fitLevmarCycle = Kin_fitLevmarLinear = 0;
        Kin_duvavoviGridSteps = 10;
    }
};

}  // namespace

// The Grid field takes the steps a run can take: a typo that would have had the run
// allocate gigabytes before its first refit (and end the program) is refused, and the field
// keeps its value.
TEST_F(DuvAvoviScreen, GridFieldRefusesStepsARunCannotTake) {
    auto* grid = dynamic_cast<ZUIVar*>(screen.widget("duvavoviGridRes"));
    ASSERT_NE(grid, nullptr);
    if (!screentest::shown(grid)) screentest::clickNamed(screen, "toggleDuvAvoviEditor");
    const std::string range = "Grid takes a whole number from 2 to 500: \"";
    struct Case {
        const char* typed;
        int steps;        // the grid steps after it
        std::string says; // the box's text; empty: taken
    } cases[] = {
        {"2000000000", 4, range + "2000000000\" is outside that range. It stays 4."},
        {"501", 4, range + "501\" is outside that range. It stays 4."},
        {"1", 4, range + "1\" is outside that range. It stays 4."},
        {"500", 500, ""},
        {"20", 20, ""},
    };
    for (const Case& c : cases) {
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        screentest::typeIntoField(screen, grid, c.typed);
        char title[64] = "", text[512] = "";
        int now = zuiMessageBoxLast(title, sizeof title, text, sizeof text);
        EXPECT_EQ(Kin_duvavoviGridSteps, c.steps) << c.typed;
        if (c.says.empty()) {
            EXPECT_EQ(now, boxes) << c.typed << ": " << text;
            continue;
        }
        ASSERT_EQ(now, boxes + 1) << c.typed;
        EXPECT_STREQ(title, "Value Not Accepted");
        EXPECT_EQ(text, c.says);
        closeBoxes(screen);
    }
}

TEST_F(DuvAvoviScreen, ThreadSearchTurnsTheButtonRedAndBackAndFillsTheTable) {
    Kin_fitLevmarBox = 1;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    // The request and the button messages it queues are dispatched in one pass.
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.prop("computeDuvAvovi", "text"), "STOP Computation");
    EXPECT_EQ(screen.widget("computeDuvAvovi")->getColorI("buttonColor"), KIN_STOP_BUTTON_COLOR);
    // Only the pressed button changes.
    EXPECT_EQ(screen.prop("computeDuvAvovi2", "text"), "Compute DuvAvovi 2D");
    // No box bounds during the search without cycle or linear constraints.
    EXPECT_EQ(Kin_fitLevmarBox, 0);
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));

    expectIdleButtons(screen);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    EXPECT_EQ((int)gDuvAvoviData.boundariesComplete, 1);
    EXPECT_EQ((int)gDuvAvoviData.gridsComplete, 0);
    EXPECT_EQ(bDisplayDuvavovi, 1);
    EXPECT_EQ(screen.prop("duvavoviStatus", "text").rfind("(1D DuvAvovi is complete.  Time: ", 0), 0u)
        << screen.prop("duvavoviStatus", "text");
    // Header and one row per rate constant, each with a lower bound at most its upper one.
    ZUI* table = screen.widget("duvavoviBoundariesTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->childCount(), 9);
    ZUI* cell = table->headChild;
    for (int i = 0; i < 3; i++) cell = cell->nextSibling;
    for (const char* name : {"k+1", "k-1"}) {
        EXPECT_STREQ(cell->getS("text", ""), name);
        double low = atof(cell->nextSibling->getS("text", ""));
        double high = atof(cell->nextSibling->nextSibling->getS("text", ""));
        double best = gDuvAvoviData.bestFit.paramByName(name)->bestFitVal;
        EXPECT_LE(low, best * 1.001) << name;
        EXPECT_GE(high, best * 0.999) << name;
        cell = cell->nextSibling->nextSibling->nextSibling;
    }
    EXPECT_GT(gDuvAvoviComputeTime, 0);
    EXPECT_LT(gDuvAvoviComputeTime, 600);
    // The boundary cannot go below the level the boundaries were searched to.
    EXPECT_NEAR(screen.widget("paramBoundsThreshold")->getD("rangeLow"), Kin_duvavoviSSETolerance, 1e-6);
    EXPECT_EQ(screen.prop("duvavoviResults", "text"), "DuvAvovi Results: plots computed for 0.67 Chi2 Limit.");
    // A ratio of 0.9 is the multiple 1/0.9 once the table is rebuilt.
    Kin_duvavoviColorBoundary = 0.9;
    screen.send("type=Kin_UpdateDuvAvoviBoundaryTable");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 1 / 0.9);
    Kin_duvavoviColorBoundary = 1 / 1.2;
    screen.send("type=Kin_UpdateDuvAvoviBoundaryTable");
    ASSERT_TRUE(screen.settle());

    // The report of the same results.
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    exportDuvAvoviBoundaryTable(f);
    rewind(f);
    std::string text;
    char line[512];
    while (fgets(line, sizeof line, f)) text += line;
    fclose(f);
    EXPECT_EQ(text.rfind("Fitter      : Levmar.\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nDuvavovi Time  : "), std::string::npos) << text;
    EXPECT_NE(text.find("\nChi2 Boundary  : 1.200\n"), std::string::npos) << text;
    char best[64];
    snprintf(best, sizeof best, "\nbestFit.chi2   : %.3lf\n", gDuvAvoviData.bestFit.chi2);
    EXPECT_NE(text.find(best), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nPARAM-BOUNDARIES\nk+1-MIN\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\t0\nk+1-MAX\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\nk-1-MAX\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("1e+100"), std::string::npos) << text;
    // A threshold below the best fit reaches no fit: "n/a", never the stand-in 1e100.
    projectOptions.putD("duvavoviColorBoundary", 0.5);
    f = tmpfile();
    exportDuvAvoviBoundaryTable(f);
    rewind(f);
    text.clear();
    while (fgets(line, sizeof line, f)) text += line;
    fclose(f);
    EXPECT_NE(text.find("k+1-MIN\tn/a\t0\nk+1-MAX\tn/a\t0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("e+100"), std::string::npos) << text;
    projectOptions.putD("duvavoviColorBoundary", 1.2);

    // Deleting asks first; OK deletes.
    EXPECT_EQ(screen.propI("duvavoviHasDataPanel", "hidden"), 0);
    screen.send("type=Kin_deleteDuvAvovi");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Confirm Delete");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(gDuvAvoviData.containsData());
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(gDuvAvoviData.containsData());
    EXPECT_EQ(screen.propI("duvavoviHasDataPanel", "hidden"), 1);
}

// The view stays shown and is drawn, with its ranges read, every frame of two searches:
// the best fit the worker replaces as each starts and ends is read under its lock (the
// thread sanitizer's build of this test checks it), and what the view reads at the end is
// the best fit the store keeps, the lowest chi2 of all.
TEST_F(DuvAvoviScreen, ThreadViewDrawnWhileSearchesStartRunAndEnd) {
    // A 2-D search, then a 1-D one that replaces its best fit while the view shows it.
    for (int round = 0; round < 2; round++) {
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=%d restart=1", 1 - round);
        ASSERT_TRUE(screen.frame());
        screen.send("type=Kin_viewDuvAvovi display=1");
        double limit = zTimeNow() + kHangSeconds;
        int frames = 0;
        while (screentest::duvavoviSearching() && zTimeNow() < limit) {
            if (frames % 8 == 0)
                screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=%d", (frames / 8) % 2);
            ASSERT_TRUE(screen.frame());
            updateDuvAvovi1DPlotBounds("Kin_ZUIDuvavoviChi2");
            updateDuvAvovi2DPlotBounds();
            updateDuvAvoviNormalizedPlotBounds();
            frames++;
        }
        // Frames drawn during the search are the machine's business: a fast 1-D search may
        // end within the first; the view is drawn as it ends either way.
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen)) << round;
        EXPECT_EQ(bDisplayDuvavovi, 1) << round;
        DuvAvoviData& d = gDuvAvoviData;
        ASSERT_TRUE(d.boundariesComplete) << round;
        FitData* best = d.getBestFitInDuvavovi();
        ASSERT_NE(best, nullptr) << round;
        EXPECT_LE(d.bestFitChi2(), best->chi2) << round;
        std::string a, b;
        ASSERT_TRUE(d.bestFitPairNames(0, a, b)) << round;
        EXPECT_EQ(a + " " + b, "k+1 k-1") << round;
        EXPECT_EQ(d.bestFitParamName(0), "k+1") << round;
        EXPECT_GT(d.bestFitValue("k+1"), 0) << round;
    }
}

// Two rates give one surface beside the plots, at the window's first size smaller than the
// big map's: its axes are named all the same, as no other map names them.
TEST_F(DuvAvoviScreen, TheOnlySurfaceNamesItsAxesBesideThePlots) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    ASSERT_EQ((int)gDuvAvoviData.gridsComplete, 1);
    screen.send("type=Kin_viewDuvAvovi display=1; type=Kin_duvavoviViewMode cmd=DisplayLayout mode=1");
    ASSERT_TRUE(screen.settle());
    auto* three = dynamic_cast<ZUIMultiPlots*>(screen.widget("Kin_ZUIDuvavovi3D"));
    ASSERT_NE(three, nullptr);
    ASSERT_TRUE(screentest::shown(three));
    ASSERT_EQ(three->childCount(), 1);
    ZUI* cell = three->headChild;
    const char* dir = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(dir ? std::string(dir) + "/only_surface.ppm" : "");
    ASSERT_GT(shot.w, 0);
    // The names and range ends are white over the dark ground; the surface's colours and
    // the axes are not.
    auto white = [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; };
    EXPECT_GT(screentest::pixelsOf(shot, cell, white), 100);
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
}

TEST_F(DuvAvoviScreen, ThreadStopAndResumeEndWithTheSetsOfAnUninterruptedSearch) {
    // A grid long enough that the stop, read by the window, comes while it grows.
    Kin_duvavoviGridSteps = 8;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    ASSERT_EQ((int)gDuvAvoviData.gridsComplete, 1);
    std::map<std::string, Fits> whole = storedSets();
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(screen.prop("duvavoviStatus", "text").rfind("(DuvAvovi is complete.  Time: ", 0), 0u);

    // A fresh 2-D search stopped by a second press once the first boundary is filed.
    {
        GridsWaitForTheStop hold;
        Intercept stop("Kin_duvavoviBoundaryComplete", handleKin_duvavoviBoundaryComplete,
                       "type=Kin_computeDuvAvoviBegin");
        screen.send("type=Kin_computeDuvAvoviBegin restart=1 gridsample=1");
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
        EXPECT_EQ(Intercept::whileComputing, 1);
    }
    // While it ran, the note did not describe the search it replaced; once stopped, it
    // describes what the stop left (the second boundary may have been filed before the stop
    // reached it), with no time (the search did not end).
    EXPECT_EQ(Intercept::status.find("complete"), std::string::npos) << Intercept::status;
    EXPECT_EQ(screen.prop("duvavoviStatus", "text"), gDuvAvoviData.boundariesComplete
                                                         ? "(1D DuvAvovi is complete.)"
                                                         : "(2D DuvAvovi is partially complete.)");
    expectIdleButtons(screen);
    ASSERT_TRUE(gDuvAvoviData.canResume());
    EXPECT_EQ((int)gDuvAvoviData.gridsComplete, 0);

    // A start on a partial result asks; the answer "Resume" continues.
    screen.send("type=Kin_computeDuvAvoviBegin");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("DuvAvovi Resume?");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screen.prop("computeDuvAvovi2", "text"), "STOP Computation");
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    expectIdleButtons(screen);
    ASSERT_EQ((int)gDuvAvoviData.gridsComplete, 1);
    expectSameSets(whole, storedSets());
    EXPECT_EQ(screen.prop("duvavoviStatus", "text").rfind("(DuvAvovi is complete.  Time: ", 0), 0u);
    EXPECT_GT(gDuvAvoviComputeTime, 0);
    EXPECT_LT(gDuvAvoviComputeTime, kHangSeconds);
}

// "Compute DuvAvovi 2D" pressed in the window, then its "STOP Computation": the search
// ends and the button shows its whole idle text again, cut neither left nor right (the
// button draws its text centred, cut 2 pixels in from the left and 4 from the right).
TEST_F(DuvAvoviScreen, ThreadStopPressedInTheWindowLeavesTheComputeTextWhole) {
    GridsWaitForTheStop hold;
    if (!screentest::shown(screen.widget("computeDuvAvovi2"))) screentest::clickNamed(screen, "toggleDuvAvoviEditor");
    ASSERT_TRUE(screentest::bringIntoView(screen, "computeDuvAvovi2"));
    // A running search never lets the window settle: the click is followed by frames.
    auto press = [&] {
        screentest::Rect r = screentest::windowRect(screen.widget("computeDuvAvovi2"));
        float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        screentest::mouse(screen, "MouseMove", 'L', "U", x, y);
        screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
        screentest::mouse(screen, "MouseClick", 'L', "U", x, y);
        for (int i = 0; i < 5; i++) ASSERT_TRUE(screen.frame());
    };
    press();
    for (int i = 0; i < 2000 && !gComputingDuvAvovi; i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(gComputingDuvAvovi) << "the search did not start";
    for (int i = 0; i < 5; i++) ASSERT_TRUE(screen.frame());
    ASSERT_EQ(screen.prop("computeDuvAvovi2", "text"), "STOP Computation");
    double stopped = zTimeNow();
    press();
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    EXPECT_EQ(screenMessageBox("DuvAvovi Not Started"), nullptr);
    expectIdleButtons(screen);
    // The second press of a double click on the stop starts nothing where the stop was.
    for (const char* name : {"computeDuvAvovi", "computeDuvAvovi2"})
        EXPECT_GE(screen.widget(name)->getD("ignorePressUntil", 0), stopped + kReplacedButtonGuardSeconds) << name;
    EXPECT_EQ((int)gDuvAvoviData.gridsComplete, 0) << "the stop came before the grids ended";
    for (const char* name : {"computeDuvAvovi", "computeDuvAvovi2"}) {
        auto* b = dynamic_cast<ZUIButton*>(screen.widget(name));
        ASSERT_NE(b, nullptr);
        float tw = 0, th = 0, td = 0;
        zglFontGetDim(b->getText(), tw, th, td, b->getS(b->has("buttonFont") ? "buttonFont" : "font", ""));
        EXPECT_LE(tw, b->w - 8 + 0.5f) << name << " \"" << b->getText() << "\" is cut";
        screentest::Rect r = screentest::windowRect(b), row = screentest::windowRect(b->parent);
        EXPECT_TRUE(r.x0 >= row.x0 - 0.5f && r.x1 <= row.x1 + 0.5f) << name << " reaches past its row";
    }
}

TEST_F(DuvAvoviScreen, ThreadSecondStartInOneFrameAndStartDuringAFitAreRefused) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0; type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screen.frame());
    EXPECT_NE(screenMessageBox("DuvAvovi Not Started"), nullptr);
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    closeBoxes(screen);
    EXPECT_EQ((int)gDuvAvoviData.boundariesComplete, 1);
    expectIdleButtons(screen);

    // A fit keeps its records: the search does not start and the fit ends normally.
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1; type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screen.frame());
    EXPECT_NE(screenMessageBox("DuvAvovi Not Started"), nullptr);
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    EXPECT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ((int)gDuvAvoviData.gridsComplete, 0);
    expectIdleButtons(screen);
}

TEST_F(DuvAvoviScreen, ThreadStopThroughTheFitPanelRestoresButtonsAndBox) {
    Kin_fitLevmarBox = 1;
    {
        // No delete while it runs; then the fit panel's stop.
        Intercept stop("Kin_duvavoviInitialized", handleKin_duvavoviInitialized,
                       "type=Kin_deleteDuvAvovi force=1; type=Kin_StopFitting");
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
        ASSERT_TRUE(screen.frame());
        EXPECT_EQ(Kin_fitLevmarBox, 0);
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
        if (Intercept::whileComputing == 1) {
            EXPECT_NE(screenMessageBox("Not Permitted"), nullptr);
        }
    }
    expectIdleButtons(screen);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    closeBoxes(screen);
}

TEST_F(DuvAvoviScreen, NothingToFitAndNoParametersEndIdle) {
    // Every experiment excluded: nothing to fit, nothing requested.
    for (int i = 0; i < kSystem.experiments.count; i++)
        kSystem.experiments.vec[i]->viewInfo.putI("excludeFromGlobalFits", 1);
    Kin_fitLevmarBox = 1;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(screenMessageBox("DuvAvovi Aborted"), nullptr);
    expectIdleButtons(screen);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    closeBoxes(screen);
    for (int i = 0; i < kSystem.experiments.count; i++)
        kSystem.experiments.vec[i]->viewInfo.putI("excludeFromGlobalFits", 0);

    // Both rates held fixed: the worker finds no parameter.
    for (KineticParameterInfo& p : kSystem.paramInfo)
        if (p.type == KineticParameterInfo::PI_REACTION_RATE) p.group = 1;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    EXPECT_NE(screenMessageBox("DuvAvovi Criteria"), nullptr);
    expectIdleButtons(screen);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    EXPECT_EQ(bDisplayDuvavovi, 0);
}

// More fitted rates than data points in the fit windows: the search is refused at once,
// saying why. It used to run, and every one of its fits was refused the same way, each
// refusal a "Fit Aborted" box and a rebuild of the fit panel: the message queue filled up and
// the window stopped answering.
TEST_F(DuvAvoviScreen, MoreRatesThanPointsIsRefusedBeforeTheSearch) {
    kSystem.experiments.vec[0]->viewInfo.putD("fitTimeBegin", 2.5);
    kSystem.experiments.vec[1]->viewInfo.putI("excludeFromGlobalFits", 1);
    Kin_fitLevmarBox = 1;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("DuvAvovi Aborted");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), "There are more parameters to fit than there are data points.");
    EXPECT_EQ(screenMessageBox("Fit Aborted"), nullptr);
    EXPECT_FALSE(screentest::duvavoviSearching());
    expectIdleButtons(screen);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    closeBoxes(screen);
}

// "Levenberg-Marquardt" unticked: the search once ran its fits with no fitter and said it
// was complete with a best chi2 of 0. It refuses with the fits' box and starts nothing.
TEST_F(DuvAvoviScreen, WithoutTheFitterTheSearchRefusesAndStartsNothing) {
    screentest::clickNamed(screen, "fitOptionsToggle");
    screentest::clickNamed(screen, "useLevmarFitter");
    ASSERT_EQ(Kin_fitWhichFitter, 0);
    if (!screentest::shown(screen.widget("computeDuvAvovi"))) screentest::clickNamed(screen, "toggleDuvAvoviEditor");
    screentest::clickNamed(screen, "computeDuvAvovi");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("DuvAvovi Not Started");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("Levenberg-Marquardt"), std::string::npos);
    EXPECT_FALSE(screentest::duvavoviSearching());
    EXPECT_EQ((int)gDuvAvoviData.boundariesComplete, 0);
    EXPECT_EQ(gDuvAvoviData.bestFit.paramTotal(), 0);
    expectIdleButtons(screen);
    closeBoxes(screen);
    Kin_fitWhichFitter = 1;
}

TEST_F(DuvAvoviScreen, ThreadBoundingFitTracesFollowTheirFits) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    FitSet bounding;
    getFitsWithinCurrentDuvAvoviBounds(bounding);
    ASSERT_EQ(bounding.fitCount, 4);  // lowest and highest of k+1, then of k-1
    std::vector<std::pair<double, double>> rates;
    for (int f = 0; f < bounding.fitCount; f++)
        rates.emplace_back(bounding.ppFitData[f]->paramByName("k+1")->bestFitVal,
                           bounding.ppFitData[f]->paramByName("k-1")->bestFitVal);
    bounding.clear(false);

    // Turning the bounding fits on turns the standard-error bounds off.
    Kin_PlotStdErrBoundsTraces = 1;
    screen.widget("plotStdErrBoundTraces")->putI("selected", 1);
    screen.send("type=Kin_PlotDuvavoviBoundingFits val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_PlotDuvAvoviBoundsTraces, 1);
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 0);
    EXPECT_EQ(screen.propI("plotStdErrBoundTraces", "selected"), 0);
    // One extra trace per fit, in order: B(t) of A = B from A0 = 1 at that fit's rates.
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        ASSERT_EQ(e->traceOCExtra.count, 4) << i;
        for (int f = 0; f < 4; f++) {
            KineticTrace* t = e->traceOCExtra.vec[f];
            ASSERT_GT(t->cols, 1);
            double time = t->time[t->cols - 1], k1 = rates[(size_t)f].first, k2 = rates[(size_t)f].second;
            double b = k1 / (k1 + k2) * (1 - exp(-(k1 + k2) * time));
            EXPECT_NEAR(t->data[(long)(t->cols - 1) * t->rows], b, 1e-4) << i << " " << f;
        }
    }
    Kin_PlotDuvAvoviBoundsTraces = 0;
}

// A search after a fit sets the current fit record up afresh for itself; the fit panel still
// shows the fit, and its standard-error band is the band of that fit (refused before, "The
// fit has no fitted parameters", until the model was fitted again).
TEST_F(DuvAvoviScreen, ThreadStandardErrorBandAfterASearchBoundsTheFitShown) {
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Boundaries Not Computed"), nullptr);
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 1);
    ASSERT_EQ(stdErrBoundFits.fitCount, 4);
    const char* held[] = {"k+1", "k+1", "k-1", "k-1"};
    for (int f = 0; f < 4; f++) {
        ParamInfo* shown = lastModelFit.paramByName(held[f]);
        ASSERT_NE(shown, nullptr);
        ASSERT_GT(shown->covarStdError, 0);
        double expected = f % 2 == 0 ? std::max(shown->bestFitVal - shown->covarStdError, 0.0)
                                     : shown->bestFitVal + shown->covarStdError;
        EXPECT_DOUBLE_EQ(stdErrBoundFits.ppFitData[f]->paramByName(held[f])->bestFitVal, expected) << f;
    }
    Kin_PlotStdErrBoundsTraces = 0;
}

// The figures of an export are drawn while the window goes on: a stand-in interpreter that
// waits until the test lets it go holds no frame, a save made meanwhile writes the bytes a
// save writes without the export, and the export then ends with its text and figures.
TEST_F(DuvAvoviScreen, ThreadTheWindowGoesOnWhileAnExportDrawsItsFigures) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    ScratchFolder bin, out;
    std::string go = out.path + "/go", started = out.path + "/started";
    std::string fake = bin.path + "/python3";
    FILE* f = fopen(fake.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Waits for the go file at most a minute, so that a window that waits on it fails
    // the test instead of hanging it.
    fprintf(f,
            "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\ncase \"$1\" in *plotDuvavovi.py)\n  touch '%s'\n  i=0\n"
            "  while [ ! -e '%s' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
            "  echo \"$4\" > \"$2\";;\nesac\nexit 0\n",
            started.c_str(), go.c_str());
    fclose(f);
    chmod(fake.c_str(), 0755);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.path + ":/usr/bin:/bin").c_str(), 1);
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 1);

    // Saved twice first: the second save's bytes hold the file's own name, as later ones do.
    std::string during = out.path + "/during.mec";
    for (int i = 0; i < 2; i++) {
        screen.send("type=Kin_Save filespec='%s'", during.c_str());
        ASSERT_TRUE(screen.settle());
    }
    std::string before = readAll(during);
    screen.send("type=Kin_exportDuvAvovi overwriteExisting=1 osx=1 filespec='%s/run.txt'", out.path.c_str());
    // The frame that handles the request returns: nothing of the export waits in it.
    ASSERT_TRUE(screen.frame());
    for (int i = 0; i < 600 && access(started.c_str(), F_OK) != 0; i++) usleep(100000);
    ASSERT_EQ(access(started.c_str(), F_OK), 0) << "the first figure's script did not start";
    // The script waits: the window takes a save meanwhile.
    screen.send("type=Kin_Save filespec='%s'", during.c_str());
    for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
    EXPECT_TRUE(kinExportPending()) << "the export ended before it was let go";
    EXPECT_EQ(access(go.c_str(), F_OK), -1);
    std::string saved = readAll(during);
    EXPECT_FALSE(saved.empty());
    EXPECT_TRUE(saved == before) << "the save during the export wrote other bytes";
    EXPECT_NE(readAll(out.path + "/run.txt").find("k+1"), std::string::npos);

    FILE* g = fopen(go.c_str(), "w");
    ASSERT_NE(g, nullptr);
    fclose(g);
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(kinExportPending());
    EXPECT_EQ(readAll(out.path + "/run.1d.eps"), "1d\n");
    EXPECT_EQ(readAll(out.path + "/run.contourf.eps"), "contourf1024\n");
    EXPECT_EQ(readAll(out.path + "/run.normfwd.eps"), "normrates\n");
    setenv("PATH", path.c_str(), 1);
    pythonForget();
}

TEST_F(DuvAvoviScreen, ThreadExportWritesTextPaletteAndFigures) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    // A stand-in interpreter on PATH: it answers the version question and writes the
    // figure the plotting script is asked for, naming the kind of plot.
    ScratchFolder bin;
    std::string fake = bin.path + "/python3";
    FILE* f = fopen(fake.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("#!/bin/sh\n[ \"$1\" = --version ] && exit 0\ncase \"$1\" in *plotDuvavovi.py) echo \"$4\" > \"$2\";; esac\n"
          "exit 0\n",
          f);
    fclose(f);
    chmod(fake.c_str(), 0755);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.path + ":/usr/bin:/bin").c_str(), 1);
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 1);

    ScratchFolder out;
    screen.send("type=Kin_exportDuvAvovi overwriteExisting=1 osx=1 filespec='%s/run.txt'", out.path.c_str());
    ASSERT_TRUE(screen.settle());
    // The text where the user pointed, its palette beside it.
    std::string text = readAll(out.path + "/run.txt");
    EXPECT_NE(text.find("k+1"), std::string::npos);
    // 1024 colours from one end of the map to the other.
    ZMat palette;
    ASSERT_TRUE(palette.loadCSV((out.path + "/run.palette.txt").c_str()));
    ASSERT_EQ(palette.rows, 1024);
    ASSERT_EQ(palette.cols, 3);
    double ends = 0;
    for (int k = 0; k < 3; k++) {
        for (int r : {0, 511, 1023}) {
            EXPECT_GE(palette.getF(r, k), 0);
            EXPECT_LE(palette.getF(r, k), 1);
        }
        ends += std::fabs(palette.getF(0, k) - palette.getF(1023, k));
    }
    EXPECT_GT(ends, 0.5);
    EXPECT_EQ(readAll(out.path + "/run.1d.eps"), "1d\n");
    EXPECT_EQ(readAll(out.path + "/run.contourf.eps"), "contourf1024\n");
    EXPECT_EQ(readAll(out.path + "/run.normfwd.eps"), "normrates\n");
    struct stat folder;
    EXPECT_NE(stat((out.path + "/Text & cfg files").c_str(), &folder), 0) << "no text goes elsewhere than asked";

    // Without an interpreter the text goes to the chosen file itself, and nothing else.
    setenv("PATH", out.path.c_str(), 1);
    const char* systemFolders = pythonSystemFolders;
    pythonSystemFolders = "";
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 0);
    screen.send("type=Kin_exportDuvAvovi filespec='%s/bare.txt'", out.path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(readAll(out.path + "/bare.txt"), text);
    EXPECT_EQ(readAll(out.path + "/bare.1d.eps"), "");
    setenv("PATH", path.c_str(), 1);
    pythonSystemFolders = systemFolders;
    pythonForget();
}
