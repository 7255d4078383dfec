// Every control within reach in the default 1024x700 window, driven only by the window's
// own events: the wheel, page keys and a right-button drag scroll the control panel over
// any child that does not use them itself; a rebuild keeps the position; nothing moves
// under the pointer (an analytic fit, "Generate", "New Experiment" with a spectral
// experiment open, a note that appears while a button is held) and a plot's click keeps
// the panel in its range; every control of
// every section can be scrolled into view; and the controls that send the graph layouts,
// the best-fit switch, the weighting profile, the reaction sets and the analytic-fit
// export do what they say when clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_project.h"
#include "kin_spectra.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "screen_project_files.h"
#include "spectral_abc_fixture.h"
#include "ui_plots.h"
#include "zmat.h"
#include "zmsg.h"
#include "zui.h"
#include "zuibutton.h"
#include "zuitexteditor.h"
#include "zuivar.h"
#include "zuivaredit.h"
#include "zui_modelview.h"
#include "zuilist.h"

namespace {

std::vector<std::string> captured;
void capture(ZHashTable* m) { captured.push_back(m->getS("type", "")); }

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

using screentest::scroller;
using screentest::inView;

// The part of the window the control panel shows its sections in.
Rect view() { return screentest::scrollerView(); }

class ReachTest : public ScreenTest {
  protected:
    void mouse(const char* action, char which, const char* dir, float x, float y) {
        screentest::mouse(screen, action, which, dir, x, y);
    }
    void wheel(const char* which, float x, float y) { screentest::wheel(screen, which, x, y); }
    bool bringIntoView(const char* name) { return screentest::bringIntoView(screen, name); }
    void click(const char* name) { screentest::clickNamed(screen, name); }
    void clickWidget(ZUI* z) { screentest::clickWidget(screen, z); }
    void startWithProject() { screentest::startWithProject(screen); }
};

TEST_F(ReachTest, WheelOverAChildThatIgnoresItScrollsTheControlPanel) {
    startWithProject();
    ZUI* s = scroller();
    ASSERT_GT(s->getF("maxScrollY"), 80) << "the sections are taller than the 700-pixel window";
    EXPECT_EQ(s->scrollY, 0);
    Rect r = windowRect(screen.widget("modelFilename"));
    wheel("wheelbackward", r.x0 + 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(s->scrollY, 80);
    Rect after = windowRect(screen.widget("modelFilename"));
    EXPECT_EQ(after.y0, r.y0 + 80) << "the sections moved up by one step";
    wheel("wheelforward", r.x0 + 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(s->scrollY, 0);
    // Over the plots the wheel leaves the panel alone.
    wheel("wheelbackward", 900, 300);
    EXPECT_EQ(s->scrollY, 0);
}

TEST_F(ReachTest, RightDragAndPageKeysScrollUnderThePointer) {
    startWithProject();
    ZUI* s = scroller();
    Rect r = windowRect(screen.widget("newProject"));
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    mouse("MouseMove", 'R', "U", x, y);
    ASSERT_TRUE(screen.settle());
    mouse("MouseClick", 'R', "D", x, y);
    ASSERT_TRUE(screen.settle());
    mouse("MouseMove", 'R', "D", x, y + 120);
    ASSERT_TRUE(screen.settle());
    mouse("MouseClick", 'R', "U", x, y + 120);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, 120) << "the sections follow the pointer up";
    EXPECT_EQ(Kin_PlotBestModelFit, 1);

    // A page is the panel's height less one wheel step.
    mouse("MouseMove", 'L', "U", view().x0 + 1, (view().y0 + view().y1) / 2);
    ASSERT_TRUE(screen.settle());
    screen.key("pagedown");
    ASSERT_TRUE(screen.settle());
    float page = std::floor(s->h) - 80;
    EXPECT_EQ(s->scrollY, std::min(120 + page, std::floor(s->getF("maxScrollY"))));
    screen.key("pageup");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, std::max(0.f, std::min(120 + page, std::floor(s->getF("maxScrollY"))) - page));
}

// Every shown widget of every section has a scroll position at which it lies wholly in the
// panel's view (or, taller than the view, fills it), and the wheel reaches the last one.
TEST_F(ReachTest, EveryControlOfEverySectionCanBeScrolledIntoView) {
    startWithProject();
    for (const char* toggle : {"fitOptionsToggle"}) screen.send("type=ZUISelect toZUI=%s", toggle);
    ASSERT_TRUE(screen.settle());
    ZUI* s = scroller();
    float range = s->getF("maxScrollY"), at = s->scrollY;
    Rect v = view();
    std::vector<ZUI*> stack{s};
    int checked = 0;
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling)
            if (!c->hidden) stack.push_back(c);
        if (z == s || z->w <= 0 || z->h <= 0) continue;
        Rect r = windowRect(z);
        float low = std::max(0.f, v.y0 - (r.y0 - at)), high = std::min(range, v.y1 - (r.y1 - at));
        if (z->h > v.y1 - v.y0) high = low;
        EXPECT_LE(low, high + 0.5f) << (z->name ? z->name : "(unnamed)") << " never comes into view";
        EXPECT_LE(r.x1, v.x1 + 0.5f) << (z->name ? z->name : "(unnamed)") << " is right of the panel";
        checked++;
    }
    EXPECT_GT(checked, 100);
    Rect pane = view();
    // KIN_SCREENSHOT names a folder that keeps a picture of every step, to look at.
    const char* keep = getenv("KIN_SCREENSHOT");
    for (int i = 0; i < 100 && s->scrollY < range; i++) {
        if (keep) screen.screenshot(std::string(keep) + "/reach" + std::to_string(i) + ".ppm");
        wheel("wheelbackward", pane.x0 + 1, pane.y0 + 20);
    }
    EXPECT_EQ(s->scrollY, std::floor(range));
    ZUI* last = nullptr;
    for (ZUI* c = s->headChild; c; c = c->nextSibling)
        if (!c->hidden) last = c;
    ASSERT_NE(last, nullptr);
    EXPECT_GE(windowRect(last).y0, pane.y0 - 0.5f) << "the last section's foot shows";
}

// A control drawn without an area of its own is seen and cannot be pressed: a check box
// without a label measures nothing, so a table gives it no width unless it is sized.
// The shown buttons, check boxes and fields under root that have no area; their number is added
// to controls.
std::vector<std::string> controlsWithoutArea(ZUI* root, int& controls) {
    std::vector<std::string> found;
    std::vector<ZUI*> stack{root};
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling)
            if (!c->hidden) stack.push_back(c);
        if (!dynamic_cast<ZUIButton*>(z) && !dynamic_cast<ZUIVar*>(z) && !dynamic_cast<ZUIVarEdit*>(z) &&
            !dynamic_cast<ZUITextEditor*>(z))
            continue;
        controls++;
        if (z->w > 0 && z->h > 0) continue;
        found.push_back(std::string(z->name ? z->name : "(unnamed)") + " \"" + z->getS("text", "") +
                        "\" sending \"" + z->getS("sendMsg", z->getS("sendMsgOnSelect", "")) + "\"");
    }
    return found;
}

TEST_F(ReachTest, EveryShownControlHasAnAreaToClick) {
    startWithProject();
    ZUI* root = scroller();
    while (root->parent) root = root->parent;
    // The control panel with its hidden groups shown, then each dialog and view in turn, the
    // import dialog among them.
    const char* openers[] = {"type=Kin_SingleMolecule val=1; type=ZUISelect toZUI=fitOptionsToggle; "
                             "type=Kin_rateBoundariesDisplay val=1; type=Kin_rateDependencyDisplay val=1; "
                             "type=Kin_ModelFitIcons val=1; type=Kin_ModelReactionNumbers val=1; "
                             "type=ZUISet key=selected val=1 toZUI=showInitConcFitStatus",
                             "type=Kin_EditReaction",
                             "type=Kin_ReactionsCancel; type=Kin_batchEditRateConstants",
                             "type=zuiDialogClose dialogName=batchEditDialog; type=Kin_EditCycles",
                             "type=cyclesDlgCancel; type=zuiDialogClose dialogName=cyclesDlg; type=Kin_freeEnergy initLigands=1",
                             "type=Kin_FreeEnergyClose; type=ZUIHide toZUI=kinFreeEnergyDialog; type=Kin_RateVsConcDialog repo=0",
                             "type=ZUIHide toZUI=kinPlotDialog; type=Kin_AmpVsConcDialog repo=0",
                             "type=ZUIHide toZUI=ampkinPlotDialog; type=Kin_ExportData",
                             "type=zuiDialogClose dialogName=exportDialog; type=Kin_viewDuvAvovi",
                             "type=Kin_BeginImportData2 importDataType=0",
                             "type=Kin_CancelImportData2; type=Kin_ToggleUI minimal=1"};
    // The import dialog's file, as the file panel gives it.
    ASSERT_NO_FATAL_FAILURE(screentest::answerFilePanelWithText(
        screen.root + "/traces.txt", "Time\tB\tC\tSigma\n0\t0.1\t0.2\t0.005\n1\t0.2\t0.3\t0.005\n"));
    int controls = 0;
    for (const char* open : openers) {
        screen.send("%s", open);
        ASSERT_TRUE(screen.settle());
        for (const std::string& c : controlsWithoutArea(root, controls)) ADD_FAILURE() << c << " after " << open;
    }
    unsetenv("KIN_FILE_PANEL_ANSWER");
    EXPECT_GT(controls, 300);
}

TEST_F(ReachTest, SingleMoleculeRateChecksTakeTheirClicks) {
    startWithProject();
    KineticExperiment* e = kSystem.experiments.vec[0];
    screen.send("type=Kin_SingleMolecule val=1");
    ASSERT_TRUE(screen.settle());
    ZUI* heading = nullptr;
    std::vector<ZUI*> stack{screen.widget("Kin_ExperimentPanel0")};
    ASSERT_NE(stack[0], nullptr);
    while (!stack.empty() && !heading) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
        if (!strcmp(z->getS("text", ""), "Select 0-rates to partition mechanism:")) heading = z;
    }
    ASSERT_NE(heading, nullptr);
    std::vector<ZUI*> checks;
    for (ZUI* c = heading->nextSibling->headChild; c; c = c->nextSibling)
        if (dynamic_cast<ZUICheck*>(c)) checks.push_back(c);
    ASSERT_EQ(checks.size(), 2u) << "k+ and k- of A = B";
    for (int which = 0; which < 2; which++) {
        std::string key = "singleMoleculeRate" + std::to_string(which);
        ZUI* check = checks[which];
        ASSERT_TRUE(screentest::bringWidgetIntoView(screen, check));
        clickWidget(check);
        EXPECT_EQ(e->viewInfo.getI(key.c_str(), 0), 1) << key;
        clickWidget(check);
        EXPECT_EQ(e->viewInfo.getI(key.c_str(), 0), 0) << key;
    }
}

// The fit panel's table of starting concentrations: its hold-fixed boxes choose which
// concentrations a fit varies, so they must take the user's clicks.
TEST_F(ReachTest, StartingConcentrationHoldBoxesTakeTheirClicks) {
    startWithProject();
    screen.send("type=ZUISelect toZUI=fitOptionsToggle; type=ZUISet key=selected val=1 toZUI=showInitConcFitStatus");
    ASSERT_TRUE(screen.settle());
    ZUI* table = screen.widget("initConcDynamicTablePanel");
    ASSERT_TRUE(table && shown(table));
    // The first box in the table's order belongs to experiment 1's first reagent.
    ZUI* box = nullptr;
    std::vector<ZUI*> stack{table};
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        if (strstr(z->getS("sendMsgOnSelect", ""), "exp=0 ms=0 r=0")) box = z;
        for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
    }
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(screentest::bringWidgetIntoView(screen, box));
    auto fitFlag = [] {
        int count = 0;
        KineticParameterInfo* p = kSystem.paramGet(KineticParameterInfo::PI_INIT_COND, &count, 0, 0);
        return p && count > 0 ? p[0].fitFlag : -1;
    };
    int before = fitFlag();
    ASSERT_GE(before, 0);
    clickWidget(box);
    EXPECT_EQ(fitFlag(), 1 - before);
    clickWidget(box);
    EXPECT_EQ(fitFlag(), before);
}

TEST_F(ReachTest, RebuildKeepsTheScrollPositionAndTheSectionInView) {
    startWithProject();
    ZUI* s = scroller();
    Rect v = view();
    for (int i = 0; i < 4; i++) wheel("wheelbackward", v.x0 + 1, v.y0 + 20);
    ASSERT_EQ(s->scrollY, 320);
    ZUI* section = nullptr;
    for (ZUI* c = s->headChild; c && !section; c = c->nextSibling)
        if (!c->hidden && c->name && inView(c)) section = c;
    ASSERT_NE(section, nullptr);
    std::string name = section->name;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, 320);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, 320);
    EXPECT_TRUE(inView(screen.widget(name.c_str()))) << name;

    // A radio of the repository's analytic fit rebuilds its panel when clicked.
    screen.send("type=Kin_ShowRawDataFitting set=1");
    ASSERT_TRUE(screen.settle());
    for (const char* radio : {"rd_ft1", "rd_ft2"}) {
        click(radio);
        float at = s->scrollY;
        click(radio);
        EXPECT_EQ(s->scrollY, at) << radio;
        EXPECT_TRUE(inView(screen.widget(radio))) << radio;
    }
}

TEST_F(ReachTest, PanelTopReachesTheScatterAndDuvAvoviPanels) {
    startWithProject();
    screen.send("type=ZUISet key=hidden val=0 toZUIGroup=duvAvoviHasData");
    screen.send("type=ZUISet key=hidden val=0 toZUI=genParamScatterPanel");
    screen.send("type=ZUILayout");
    ASSERT_TRUE(screen.settle());
    for (const char* name : {"duvavoviHasDataPanel", "genParamScatterPanel"}) {
        ZUI* z = screen.widget(name);
        ASSERT_NE(z, nullptr) << name;
        ASSERT_TRUE(shown(z)) << name;
        screen.send("type=Kin_ZuiControlPanelTop zui=%s", name);
        ASSERT_TRUE(screen.settle());
        Rect r = windowRect(z), v = view();
        EXPECT_LE(r.y1, v.y1 + 0.5f) << name << ": its top is below the panel's";
        EXPECT_GE(r.y1, v.y0 + 40) << name << ": its top is not in view";
        EXPECT_GE(scroller()->scrollY, 0) << name;
        EXPECT_LE(scroller()->scrollY, scroller()->getF("maxScrollY")) << name;
    }
}

// ---------------------------------------------------------------------------
// Nothing moves under the user
// ---------------------------------------------------------------------------

ZUI* findByText(ZUI* z, const char* text) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->isS("text", text)) return c;
        if (ZUI* f = findByText(c, text)) return f;
    }
    return nullptr;
}

// The wheel over the panel's margin until the widget lies in view.
bool wheelIntoView(ScreenHarness& screen, ZUI* z) {
    for (int i = 0; i < 200 && !inView(z); i++) {
        Rect r = windowRect(z), v = view();
        float before = scroller()->scrollY;
        screentest::wheel(screen, r.y0 < v.y0 ? "wheelbackward" : "wheelforward", v.x0 + 1, (v.y0 + v.y1) / 2);
        if (scroller()->scrollY == before) break;
    }
    return inView(z);
}

// The analytic fit of an observable shows its results under its own button, and neither
// the fit nor the rebuilds it brings move the button under the pointer.
TEST_F(ReachTest, AnalyticFitShowsItsResultsUnderItsButtonWhichStaysUnderThePointer) {
    startWithProject();
    click((kinWidgetName("Exp", 0) + kinWidgetName("Obs", 0) + "aFit").c_str());
    ZUI* button = screen.widget("performAnalyticFit");
    ASSERT_TRUE(shown(button));
    ASSERT_TRUE(wheelIntoView(screen, button));
    Rect before = windowRect(button);
    clickWidget(button);
    EXPECT_EQ(screen.prop("fitResultTitle", "text").rfind("Fit Results:", 0), 0u) << screen.prop("fitResultTitle", "text");
    ZUI* results = screen.widget("fitResultPanel");
    ASSERT_TRUE(shown(results));
    Rect after = windowRect(button), shownAt = windowRect(results);
    EXPECT_FLOAT_EQ(after.y0, before.y0) << "the Fit button moved under the pointer";
    EXPECT_TRUE(inView(button));
    // Right under the button's row, not in another section.
    EXPECT_LE(shownAt.y1, after.y0 + 0.5f);
    EXPECT_GT(shownAt.y1, after.y0 - 40) << "the results are far from the button that asked";
    EXPECT_GT(shownAt.y1, view().y0) << "the results' top is not in view";
    // A second fit, its results rebuilt, leaves the button where it is too.
    clickWidget(button);
    EXPECT_FLOAT_EQ(windowRect(button).y0, before.y0);
}

// "Generate" rebuilds the experiment panels and adds data: its button stays under the
// pointer, and the panel's position stays inside its range.
TEST_F(ReachTest, GenerateKeepsItsButtonUnderThePointer) {
    startWithProject();
    experimentSelected = 0;
    // A DuvAvovi result is shown and up to date: the new data make it stale.
    gDuvAvoviData.stale = 0;
    screen.widget("duvavoviStatus2")->putS("text", "");
    ZUI* toggle = findByText(screen.widget("experimentControls"), "Gen/Clear Data");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(wheelIntoView(screen, toggle));
    clickWidget(toggle);
    ASSERT_EQ(screen.propI("Kin_GenDataPanel0", "hidden", 1), 0);
    int collections = projectData.collections.count;
    ZUI* generate = findByText(screen.widget("Kin_GenDataPanel0"), "Generate");
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(wheelIntoView(screen, generate));
    Rect before = windowRect(generate);
    clickWidget(generate);
    ASSERT_EQ(projectData.collections.count, collections + 1) << "no data were generated";
    // The rebuild made the button anew.
    generate = findByText(screen.widget("Kin_GenDataPanel0"), "Generate");
    ASSERT_NE(generate, nullptr);
    EXPECT_FLOAT_EQ(windowRect(generate).y0, before.y0) << "the Generate button moved under the pointer";
    EXPECT_GE(scroller()->scrollY, 0);
    EXPECT_LE(scroller()->scrollY, scroller()->getF("maxScrollY"));
}

// A plot chosen by a click brings its section up only as far as the panel's range goes:
// the panel is never scrolled past its end.
TEST_F(ReachTest, SelectingByAPlotKeepsThePanelInItsRange) {
    startWithProject();
    ZUI* s = scroller();
    experimentSelected = 0;
    screen.send("type=Kin_GenerateData");
    ASSERT_TRUE(screen.settle());
    ASSERT_GT(projectData.collections.count, 0);
    TraceCollection* c = projectData.collections.vec[0];
    c->properties.putI("plot", 1);
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    ZUI* repoPlot = screen.widget(kinWidgetName("Kin_DataPlot", c->properties.getI("id", 0)).c_str());
    ASSERT_NE(repoPlot, nullptr);
    ASSERT_TRUE(shown(repoPlot));
    // The repository's section is the last: its top cannot come to the panel's top.
    int distance = 0;
    ASSERT_TRUE(zuiControlPanelTop("rawDataContainerPanel", &distance));
    ASSERT_GT(s->scrollY + distance, s->getF("maxScrollY"));
    clickWidget(repoPlot);
    EXPECT_EQ(s->scrollY, s->getF("maxScrollY")) << "the panel is not at its end, or past it";
    for (int which : {1, 0}) {
        ZUI* plot = screen.widget(kinWidgetName("Kin_ExperimentPlot", which).c_str());
        ASSERT_NE(plot, nullptr);
        ASSERT_TRUE(shown(plot));
        clickWidget(plot);
        EXPECT_EQ(experimentSelected, which);
        EXPECT_GE(s->scrollY, 0) << which;
        EXPECT_LE(s->scrollY, s->getF("maxScrollY")) << which << ": the panel is scrolled past its end";
    }
    // Asked for the experiment editor, which lies near the end, the panel stops at its end too.
    screen.send("type=Kin_ZuiControlPanelTop zui=experimentEditContainerPanel");
    ASSERT_TRUE(screen.settle());
    EXPECT_LE(s->scrollY, s->getF("maxScrollY"));
}

// A "settings have changed" note that appears while a button is held (an edit finished by
// the press) takes its reserved line: no row moves, and the release reaches the button
// that was pressed, not the row above it.
TEST_F(ReachTest, SettingsChangedNoteMovesNoRowUnderAPressedButton) {
    startWithProject();
    // A fit and a DuvAvovi result are shown and up to date.
    screen.widget("g_fitResultPanel")->putI("hidden", 0);
    gLastModelFitDirty = 0;
    gDuvAvoviData.stale = 0;
    screen.widget("fitStatus")->putS("text", "");
    screen.widget("duvavoviStatus2")->putS("text", "");
    screen.send("type=ZUILayout");
    ASSERT_TRUE(screen.settle());
    zMsgSetHandler("Kin_computeDuvAvoviBegin", capture);
    struct Case {
        const char* note;
        const char* pressed;
        const char* above;
    };
    for (const Case& c : {Case{"duvavoviStatus2", "computeDuvAvovi2", "duvavoviGrayscale"},
                          Case{"fitStatus", "plotBestModelFit", "fitOptionsToggle"}}) {
        ZUI* pressed = screen.widget(c.pressed);
        ASSERT_TRUE(wheelIntoView(screen, pressed)) << c.pressed;
        Rect r = windowRect(pressed), note = windowRect(screen.widget(c.note));
        float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        int selectedAbove = screen.propI(c.above, "selected", 0);
        int selected = screen.propI(c.pressed, "selected", 0);
        captured.clear();
        mouse("MouseMove", 'L', "U", x, y);
        mouse("MouseClick", 'L', "D", x, y);
        ASSERT_TRUE(screen.settle());
        // The value the user typed elsewhere is taken as the press ends its edit.
        screen.send("type=Kin_ModelDirty exp=-1");
        ASSERT_TRUE(screen.settle());
        EXPECT_NE(screen.prop(c.note, "text").find("Settings have changed"), std::string::npos) << c.note;
        Rect held = windowRect(pressed);
        EXPECT_FLOAT_EQ(held.y0, r.y0) << c.pressed << " moved under the pressed pointer";
        EXPECT_FLOAT_EQ(windowRect(screen.widget(c.note)).y1, note.y1) << c.note << " moved";
        EXPECT_FLOAT_EQ(windowRect(screen.widget(c.note)).y0, note.y0) << c.note << " took more than its line";
        mouse("MouseClick", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        if (!strcmp(c.pressed, "computeDuvAvovi2")) {
            EXPECT_EQ(captured.size(), 1u) << "the release did not reach " << c.pressed;
        } else {
            EXPECT_NE(screen.propI(c.pressed, "selected", 0), selected) << "the release did not reach " << c.pressed;
        }
        EXPECT_EQ(screen.propI(c.above, "selected", 0), selectedAbove) << c.above << " was clicked instead";
    }
}

// The first shown widget under z whose name begins with prefix; null when none.
ZUI* namedFrom(ZUI* z, const char* prefix) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->name && !strncmp(c->name, prefix, strlen(prefix)) && shown(c)) return c;
        if (ZUI* f = namedFrom(c, prefix)) return f;
    }
    return nullptr;
}

// Each new status line takes its height from below the panel: a rate field the pointer
// rests on stays where it is, and a click there opens the field's editor, not the button
// that would have come under the pointer.
TEST_F(ReachTest, StatusLinesLeaveTheRateFieldUnderThePointerInPlace) {
    startWithProject();
    ZUI* field = namedFrom(scroller(), "ReactionRate");
    ASSERT_NE(field, nullptr);
    std::string name = field->name;
    ASSERT_TRUE(wheelIntoView(screen, field));
    // Near the panel's end too, where a smaller view changes the scroll's range.
    for (int atEnd : {0, 1}) {
        statusLineClear();
        ASSERT_TRUE(screen.settle());
        if (atEnd) {
            for (int i = 0; i < 100 && scroller()->scrollY < scroller()->getF("maxScrollY"); i++)
                screentest::wheel(screen, "wheelbackward", view().x0 + 1, (view().y0 + view().y1) / 2);
            field = screen.widget(name.c_str());
            if (!inView(field)) continue;
        }
        field = screen.widget(name.c_str());
        Rect r = windowRect(field);
        float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        mouse("MouseMove", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        for (int line = 0; line < 4; line++) {
            screen.send("type=Kin_StatusLine text='Project saved: /tmp/study-%d.mec'", line);
            ASSERT_TRUE(screen.settle());
            EXPECT_EQ(screen.propI("kinStatusBlock", "hidden", 1), 0);
            EXPECT_FLOAT_EQ(windowRect(screen.widget(name.c_str())).y0, r.y0)
                << "line " << line + 1 << (atEnd ? " at the panel's end" : "") << " moved the rate field";
        }
        mouse("MouseClick", 'L', "D", x, y);
        mouse("MouseClick", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.propI(name.c_str(), "inEditMode", 0), 1) << "the click did not reach the rate field";
        EXPECT_FALSE(globalFit.busy) << "the click started a fit";
        screen.key("escape");
        ASSERT_TRUE(screen.settle());
    }
}

// The spectral A = B = C study decomposed into the repository, and one experiment that
// observes A, B and C through the SVD amplitudes.
void buildSpectralStudy() {
    TevrolExperiment* e = screentest::addSpectralAbcExperiment(0, 0, nullptr);
    ASSERT_NE(e, nullptr);
    screentest::finishSpectralAbcExperiment(e);
    modelValid = 1;
}

// "New Experiment" with a spectral experiment open: the new experiment's editor is far
// shorter than the spectral one (no SVD-fit observables), which the panel's end follows.
// Pointed at in the view's middle and as far down as the button stays in view, the button
// stays under the pointer.
TEST_F(ReachTest, NewExperimentKeepsItsButtonUnderThePointerWithASpectralExperimentOpen) {
    ASSERT_TRUE(screen.start());
    buildSpectralStudy();
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    for (int lowest : {0, 1}) {
        click(kinWidgetName("Kin_ExperimentTabButton", 0).c_str());
        ASSERT_EQ(experimentSelected, 0);
        ASSERT_TRUE(kSystem.experiments.vec[0]->viewInfo.has("spectralData"));
        ZUI* button = screen.widget("newExp");
        ASSERT_TRUE(wheelIntoView(screen, button));
        for (int i = 0; lowest && i < 100; i++) {
            float at = scroller()->scrollY;
            wheel("wheelbackward", view().x0 + 1, (view().y0 + view().y1) / 2);
            if (!inView(button)) {
                wheel("wheelforward", view().x0 + 1, (view().y0 + view().y1) / 2);
                break;
            }
            if (scroller()->scrollY == at) break;
        }
        ASSERT_TRUE(inView(button));
        float end = scroller()->getF("maxScrollY");
        int experiments = kSystem.experiments.count;
        Rect before = windowRect(button);
        clickWidget(button);
        ASSERT_EQ(kSystem.experiments.count, experiments + 1) << "no experiment was made";
        EXPECT_LT(scroller()->getF("maxScrollY"), end - 150) << "the new editor is not the shorter one";
        EXPECT_NEAR(windowRect(screen.widget("newExp")).y0, before.y0, 1)
            << (lowest ? "as low as it shows" : "mid-view") << ": New Experiment moved under the pointer";
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "/new_experiment_" + std::to_string(lowest) + ".ppm");
    }
}

// ---------------------------------------------------------------------------
// Controls that sent nothing
// ---------------------------------------------------------------------------

TEST_F(ReachTest, BestFitCheckSwitchesTheBestFitTraces) {
    startWithProject();
    ASSERT_EQ(Kin_PlotBestModelFit, 1);
    click("plotBestModelFit");
    EXPECT_EQ(screen.propI("plotBestModelFit", "selected"), 0);
    EXPECT_EQ(Kin_PlotBestModelFit, 0);
    click("plotBestModelFit");
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
}

TEST_F(ReachTest, WeightingProfileCheckBuildsTheProfileOfTheSeries) {
    startWithProject();
    KineticExperiment* e = kSystem.experiments.vec[0];
    std::string check = kinWidgetName("Kin_WeightProfileCheck", 0), panel = kinWidgetName("Kin_WeightProfilePanel", 0);
    EXPECT_EQ(screen.propI(panel.c_str(), "hidden"), 1);
    click(check.c_str());
    EXPECT_EQ(e->viewInfo.getI("customWeightingProfile", 0), 1);
    EXPECT_EQ(screen.propI(panel.c_str(), "hidden"), 0);
    {
        PMutexLock hold(e->weightingMutex);
        EXPECT_GT(e->weightingProfile.cols, 0) << "switching on builds the profile";
    }
    click(check.c_str());
    EXPECT_EQ(e->viewInfo.getI("customWeightingProfile", 1), 0);
    EXPECT_EQ(screen.propI(panel.c_str(), "hidden"), 1);
}

TEST_F(ReachTest, GraphLayoutButtonsPlaceAndSaveTheSpecies) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A=B\nB=C\nC=D"), 1);
    kSystem.allocParameterInfo(nullptr);
    modelValid = 1;
    viewModelRemove();
    viewModelFSCreate();
    auto* v = dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS"));
    ASSERT_NE(v, nullptr);
    v->putI("hidden", 0);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    auto positions = [&] {
        std::vector<FVec2> p;
        for (int i = 0; i < v->modelGraph->vertices.count; i++) p.push_back(v->getNodePos(i));
        return p;
    };
    // The species' bounding box: x0, y0, x1, y1.
    auto box = [&](const std::vector<FVec2>& p) {
        Rect b{1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < p.size(); i++) {
            ZHashTable* n = v->modelGraph->vertices.vec[i];
            if (n->getI("ligand", 0) || n->getI("edgeNode", 0)) continue;
            b = Rect{std::min(b.x0, p[i].x), std::min(b.y0, p[i].y), std::max(b.x1, p[i].x), std::max(b.y1, p[i].y)};
        }
        return b;
    };
    auto spreadY = [&](const std::vector<FVec2>& p) { return box(p).y1 - box(p).y0; };
    click("modelLayoutLinear");
    std::vector<FVec2> linear = positions();
    EXPECT_NEAR(spreadY(linear), 0, 1e-4) << "a line of species";
    click("modelLayoutCircular");
    EXPECT_GT(spreadY(positions()), 0.5f) << "a circle of species";
    v->putNodePos(0, FVec2(8, 8));
    Rect off = box(positions());
    ASSERT_GT(off.x0 + off.x1, 0.5f);
    click("modelLayoutRecenter");
    Rect centred = box(positions());
    EXPECT_NEAR(centred.x0 + centred.x1, 0, 1e-3);
    EXPECT_NEAR(centred.y0 + centred.y1, 0, 1e-3);
    v->putNodePos(1, FVec2(-2.5f, 1.75f));
    click("modelSavePos");
    std::string name = v->modelGraph->vertices.vec[1]->getS("name", "");
    EXPECT_FLOAT_EQ(kSystem.viewInfo.getF(("state" + name + "-x").c_str(), 0), -2.5f);
    EXPECT_FLOAT_EQ(kSystem.viewInfo.getF(("state" + name + "-y").c_str(), 0), 1.75f);
}

// A species the user moved stays there when the reaction editor extends the mechanism.
TEST_F(ReachTest, ReactionEditorKeepsMovedSpeciesWhereTheyWere) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    auto* v = dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS"));
    ASSERT_NE(v, nullptr);
    v->putI("hidden", 0);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(v->modelGraph, nullptr);
    int b = -1;
    for (int i = 0; i < v->modelGraph->vertices.count; i++)
        if (v->modelGraph->vertices.vec[i]->isS("name", "B")) b = i;
    ASSERT_GE(b, 0);
    v->putNodePos(b, FVec2(-2.5f, 1.75f));
    click("editReactionsButton");
    ASSERT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    screen.send("type=ZUITextEditor_SetText text='A = B\nB = C' toZUI=reactionText");
    screen.send("type=Kin_ReactionsChanged text='A = B\nB = C'");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
    click("reactionUpdateButton");
    ASSERT_TRUE(screen.settle());
    v = dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS"));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(kSystem.reagentCount(), 3);
    b = -1;
    for (int i = 0; i < v->modelGraph->vertices.count; i++)
        if (v->modelGraph->vertices.vec[i]->isS("name", "B")) b = i;
    ASSERT_GE(b, 0);
    EXPECT_NEAR(v->getNodePos(b).x, -2.5, 1e-4);
    EXPECT_NEAR(v->getNodePos(b).y, 1.75, 1e-4);
}

TEST_F(ReachTest, ReactionSetButtonsOpenTheEditorOnTheirSets) {
    startWithProject();
    click("fitOptionsToggle");
    click("editPathConstraints");
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    EXPECT_EQ(screen.prop("editReactionDlgTitle", "text"), "Edit Equilibrium Constraint Reactions");
    click("reactionCancelButton");
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 1);

    click("freeEnergyProfile");
    ASSERT_EQ(screen.propI("kinFreeEnergyDialog", "hidden"), 0);
    click("freeEnergyReactions");
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    EXPECT_EQ(screen.prop("editReactionDlgTitle", "text"), "Edit Free Energy Reactions");
    EXPECT_EQ(screen.prop("reactionUpdateButton", "sendMsg"), "type=Kin_FreeEnergyReactionsUpdate");
}

TEST_F(ReachTest, ExportFitButtonsOpenTheExportOfTheirFit) {
    setenv(FILE_PANEL_ANSWER_VARIABLE, "", 1);
    startWithProject();
    zMsgSetHandler("Kin_ExportDialog", capture);
    zMsgSetHandler("Kin_ExportFitResults", capture);
    screen.send("type=Kin_ShowObservableOptions which=0");
    screen.send("type=Kin_ShowRawDataFitting set=1");
    ASSERT_TRUE(screen.settle());
    // Without an analytic fit there is nothing to report: each button says so and opens nothing.
    for (const char* button : {"exportAnalyticFit", "rd_exportAnalyticFit"}) {
        captured.clear();
        click(button);
        EXPECT_TRUE(captured.empty()) << button << " opened an export of no fit";
        ZUI* box = screenMessageBox("Nothing to Export");
        ASSERT_NE(box, nullptr) << button;
        EXPECT_NE(screenMessageBoxText(box).find("no analytic fit"), std::string::npos) << screenMessageBoxText(box);
        clickWidget(ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str()));
        ASSERT_TRUE(screen.settle());
    }
    // A finished fit of each side (one exponential over the selected experiment).
    for (FitData* fit : {&globalFit, &repoFit}) {
        fit->clear();
        TevrolSystem* sys = new TevrolSystem;
        sys->copy(kSystem, 1, 0);
        fit->fitSystem = sys;
        fit->ownsSystems = true;
        fit->fitFuncType = 2;
        ASSERT_EQ(fit->addParameter("a1", 1, 0, CT_FREE), 1);
    }
    for (const char* button : {"exportAnalyticFit", "rd_exportAnalyticFit"}) {
        captured.clear();
        click(button);
        EXPECT_FALSE(captured.empty()) << button << " opened no export";
    }
    globalFit.clear();
    repoFit.clear();
    unsetenv(FILE_PANEL_ANSWER_VARIABLE);
}

// ---------------------------------------------------------------------------
// Also broken
// ---------------------------------------------------------------------------

TEST_F(ReachTest, ConfirmDeleteCancelQueuesNothing) {
    startWithProject();
    screen.send("type=Kin_deleteDuvAvovi");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Confirm Delete");
    ASSERT_NE(box, nullptr);
    ZUI* cancel = ZUI::zuiFindByName((std::string(box->name) + "/dlgCancel").c_str());
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(shown(cancel));
    zMsgSetHandler("Kin_deleteDuvAvovi", capture);
    captured.clear();
    clickWidget(cancel);
    EXPECT_TRUE(captured.empty());
    EXPECT_EQ(screenMessageBox("Confirm Delete"), nullptr);
}

TEST_F(ReachTest, FitWithoutLevenbergMarquardtSaysWhyItDoesNotStart) {
    startWithProject();
    click("fitOptionsToggle");
    click("useLevmarFitter");
    EXPECT_EQ(Kin_fitWhichFitter, 0);
    screen.send("type=Kin_ShowRawDataFitting set=1");
    ASSERT_TRUE(screen.settle());
    click("rd_performAnalyticFit");
    ZUI* box = screenMessageBox("Fit Not Started");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("Levenberg-Marquardt"), std::string::npos);
}

TEST_F(ReachTest, BatchEditOpensTheRateTableDialog) {
    startWithProject();
    int before = ZUI::modalStackTop;
    click("batchEditRateConstants");
    EXPECT_EQ(screen.propI("batchEditDialog", "hidden"), 0);
    EXPECT_EQ(ZUI::modalStackTop, before + 1);
    click("batchEditClose");
    EXPECT_EQ(screen.propI("batchEditDialog", "hidden"), 1);
    EXPECT_EQ(ZUI::modalStackTop, before);
}

TEST_F(ReachTest, FirstStartShowsTheTutorialUntilTickedAway) {
    ASSERT_TRUE(screen.start({}, "Kin_skipTutorial = 0\n"));
    ASSERT_EQ(screen.propI("kinTutorial", "hidden"), 0);
    click("skipTotorial");
    click("tutorialOK");
    EXPECT_EQ(screen.propI("kinTutorial", "hidden"), 1);
    EXPECT_EQ(options.getI("Kin_skipTutorial", 0), 1);
}

}  // namespace
