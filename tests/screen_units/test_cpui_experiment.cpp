// The experiment editor built into the layout file's containers: tabs named by the
// masters' list indices, the selection, the layout buttons, the viewInfo defaults it
// stores, the single-molecule table, the series checks, rebuilds in one frame, the flag
// of experiments that can never be simulated, and the editor's message registrations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_experiment_commands.h"
#include "cpui_sections.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "../kin/repo_fixture.h"
#include "kin_exp.h"
#include "zmsg.h"

namespace {

// Builds the experiment editor into a small set of named containers and checks the resulting
// widget tree, the viewInfo values stored on the way and the messages queued. Tests add masters
// and series members to the global kSystem, call finishModel to allocate and compile it, and then
// create the view. Widgets are found again by names that carry the experiment's list index. The
// view has to be removed before it is created anew, which rebuild does while also discarding the
// queued messages. The last tests need no widgets and check the message table and dispatch
// directly.
ZUI* named(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }

// Texts of the direct children of the named widget that have a "text".
std::vector<std::string> childTexts(const char* name) {
    std::vector<std::string> out;
    ZUI* z = named(name);
    // A name that finds no widget gives an empty list, so a test comparing texts fails on the
    // comparison and does not crash.
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) out.push_back(c->getS("text", ""));
    return out;
}

int countChildren(ZUI* z) {
    int n = 0;
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) n++;
    return n;
}

// Depth-first search under z for a widget whose "text" is text.
ZUI* findByText(ZUI* z, const char* text) {
    // A child is compared before its own descendants, and the first match in that order wins. The
    // widget z itself is not compared, and a null z gives nullptr.
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->isS("text", text)) return c;
        if (ZUI* f = findByText(c, text)) return f;
    }
    return nullptr;
}

// The model "A = B" observed through B, with masters masters, every starting A 1.
KineticExperiment* addMaster(const char* observable = "B") {
    KineticExperiment* e = kSystem.newExperiment();
    // The list is handed a heap copy, so it does not point at the caller's literal.
    e->observableInstructions.add(strdup(observable));
    return e;
}

// Parameter storage has to exist before concentrations can be set, and compiling comes last so
// that it sees them. Call it again after experiments are added. The loop covers series members as
// well as masters.
void finishModel() {
    kSystem.allocParameterInfo(nullptr);
    int a = kSystem.reagentFindByName("A");
    for (int i = 0; i < kSystem.experiments.count; i++) kSystem.paramSetIC(i, a, 1.0);
    kSystem.compile();
}

// The containers and buttons the plug-in's screen file gives the editor, made under the
// root, and a pool stand-in so that experiments count as simulable.
class ExperimentEditor : public ZuiRootTest {
  protected:
    // No alloc is called on it in these tests; they need g_pThreadPool to be non-null, not work to
    // be done.
    ThreadPool pool;

    void SetUp() override {
        ZuiRootTest::SetUp();
        // The tab strip and the control area are children of this panel, so hiding it hides both.
        ZUI* tabPanel = place("ZUIPanel", "experimentsTabPanel", 0, 40, 300, 560);
        place("ZUIPanel", "experimentsTabs", 0, 0, 300, 20, tabPanel);
        place("ZUIPanel", "experimentControls", 0, 20, 300, 540, tabPanel);
        for (const char* button : {"newExp", "copyExp", "delExp", "computeDuvAvovi", "computeDuvAvovi2"})
            place("ZUIButton", button, 0, 0, 60, 20);
        place("ZUIPanel", "pluginPanel", 300, 0, 500, 600);
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        modelValid = 1;
        experimentSelected = -1;
        g_pThreadPool = &pool;
        // Set for each test because one of them switches it off and leaves it at 0.
        Kin_threadPool = 1;
    }

    void TearDown() override {
        viewExperimentsRemove();
        g_pThreadPool = nullptr;
        kSystem.clear();
        modelValid = 0;
        experimentSelected = -1;
        // One test stores a project-wide tolerance, which would override the defaults that other
        // tests expect, so it is taken out again.
        projectOptions.putS("integratorErrorTolerance", nullptr);
        ZuiRootTest::TearDown();
    }

    // Tests that examine the messages queued by a build must call the two steps themselves,
    // because this drops them.
    void rebuild() {
        viewExperimentsRemove();
        viewExperimentsCreate();
        dropQueued();
    }
};

TEST_F(ExperimentEditor, MastersGetTabsByOrdinalAndPanelsByListIndex) {
    addMaster();
    addMaster();
    // The four series members follow master 1 and take list indices 2 to 5, so the master added
    // next lands at index 6 although it is the third one.
    for (int i = 0; i < 4; i++) kSystem.addSeriesExperiment(1, 0, 0, 0);
    addMaster();
    finishModel();
    rebuild();
    EXPECT_EQ(childTexts("experimentsTabs"), (std::vector<std::string>{"1", "2", "3"}));
    for (int index : {0, 1, 6}) {
        EXPECT_NE(named(kinWidgetName("Kin_ExperimentTabButton", index)), nullptr) << index;
        EXPECT_NE(named(kinWidgetName("Kin_ExperimentPanel", index)), nullptr) << index;
    }
    // The widget name uses the list index, 6, while the visible text uses the position among
    // masters, 3.
    EXPECT_EQ(named("Kin_ExperimentTabButton6")->getS("text"), std::string("3"));
    for (int slave = 2; slave <= 5; slave++)
        EXPECT_EQ(named(kinWidgetName("Kin_ExperimentPanel", slave)), nullptr);
    EXPECT_EQ(countChildren(named("experimentControls")), 3);
    // The hide message for the whole group has to come before the show message; in the other order
    // the chosen panel would be hidden again.
    EXPECT_STREQ(named("Kin_ExperimentTabButton6")->getS("sendMsgOnSelect"),
                 "type=ZUIHide toZUIGroup=experimentPanels; type=ZUIShow toZUI=Kin_ExperimentPanel6 "
                 "tracemsg='ZUIShow for KinExperimentPanel6'; type=Kin_ExperimentSelect expNum=6");
}

TEST_F(ExperimentEditor, SelectionOutsideTheListFallsBackToTheFirst) {
    for (int i = 0; i < 5; i++) addMaster();
    finishModel();
    // Five masters give the valid indices 0 to 4, so 7 lies outside the list.
    experimentSelected = 7;
    rebuild();
    EXPECT_EQ(experimentSelected, 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(named(kinWidgetName("Kin_ExperimentPanel", i))->hidden, i != 0) << i;
        EXPECT_EQ(named(kinWidgetName("Kin_ExperimentTabButton", i))->getI("selected"), i == 0) << i;
    }
}

// One master and count - 1 members of its series: one panel, count experiments.
TEST_F(ExperimentEditor, LayoutButtonsFollowTheExperimentCount) {
    struct Case {
        int count;
        int newExp, copyExp, delExp, compute, tabsHidden;
    };
    // With no experiments one can be added, but there is nothing to copy, delete or compute, and
    // the tab panel is hidden. At 255 there is room for one more. At 256 the limit is reached:
    // adding and copying are disabled, deleting is still allowed.
    for (Case c : {Case{0, 0, 1, 1, 1, 1}, Case{1, 0, 0, 0, 0, 0}, Case{255, 0, 0, 0, 0, 0},
                   Case{256, 1, 1, 0, 0, 0}}) {
        viewExperimentsRemove();
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        if (c.count) addMaster();
        for (int i = 1; i < c.count; i++) kSystem.addSeriesExperiment(0, 0, 0, 0);
        finishModel();
        viewExperimentsCreate();
        EXPECT_EQ(named("newExp")->getI("disabled"), c.newExp) << c.count;
        EXPECT_EQ(named("copyExp")->getI("disabled"), c.copyExp) << c.count;
        EXPECT_EQ(named("delExp")->getI("disabled"), c.delExp) << c.count;
        EXPECT_EQ(named("computeDuvAvovi")->getI("disabled"), c.compute) << c.count;
        EXPECT_EQ(named("computeDuvAvovi2")->getI("disabled"), c.compute) << c.count;
        EXPECT_EQ(named("experimentsTabPanel")->hidden, c.tabsHidden) << c.count;
        EXPECT_EQ(countChildren(named("experimentsTabs")), c.count ? 1 : 0);
        dropQueued();
    }
    // The 256 experiments of the last case are still in kSystem, so it is the model flag alone
    // that hides the tab panel here.
    modelValid = 0;
    rebuild();
    EXPECT_EQ(named("newExp")->getI("disabled"), 1);
    EXPECT_EQ(named("experimentsTabPanel")->hidden, 1);
}

TEST_F(ExperimentEditor, ToleranceDefaultsByKindUnlessTheProjectSetsOne) {
    KineticExperiment* kinetic = addMaster();
    KineticExperiment* equilibrium = addMaster();
    equilibrium->viewInfo.putI("isEquilibrium", 1);
    finishModel();
    rebuild();
    EXPECT_EQ(kinetic->viewInfo.getD("integratorErrorTolerance"), 1e-8);
    EXPECT_EQ(equilibrium->viewInfo.getD("integratorErrorTolerance"), 1e-4);
    EXPECT_EQ(named("integratorErrorTol1")->getD("val"), 1e-4);

    // The first build stored its defaults in the experiments, and a stored value wins over the
    // project's. They are nulled here so that the project option of 1e-6 can take effect for both
    // kinds.
    kinetic->viewInfo.putS("integratorErrorTolerance", nullptr);
    equilibrium->viewInfo.putS("integratorErrorTolerance", nullptr);
    projectOptions.putD("integratorErrorTolerance", 1e-6);
    rebuild();
    EXPECT_EQ(kinetic->viewInfo.getD("integratorErrorTolerance"), 1e-6);
    EXPECT_EQ(equilibrium->viewInfo.getD("integratorErrorTolerance"), 1e-6);
    // A stored tolerance is the experiment's own and stays.
    kinetic->viewInfo.putD("integratorErrorTolerance", 1e-10);
    rebuild();
    EXPECT_EQ(kinetic->viewInfo.getD("integratorErrorTolerance"), 1e-10);
}

TEST_F(ExperimentEditor, SmoothingWeightAndLogLimitAreNormalised) {
    struct Case {
        const char* kind;
        int storedSmoothing, smoothing, hidden;
    };
    // These become experiments 0 to 2, so fresh is 3 and old is 4. An empty kind means a plain
    // kinetic experiment, which keeps its smoothing of 4; the other two kinds are set back to 0
    // and their smoothing control is hidden.
    std::vector<Case> cases = {{"", 4, 4, 0}, {"isEquilibrium", 4, 0, 1}, {"isPulseChase", 4, 0, 1}};
    for (const Case& c : cases) {
        KineticExperiment* e = addMaster();
        if (*c.kind) e->viewInfo.putI(c.kind, 1);
        e->viewInfo.putI("plotSmoothing", c.storedSmoothing);
    }
    KineticExperiment* fresh = addMaster();
    KineticExperiment* old = addMaster();
    // Stored as an integer on purpose: the build has to turn it into a double and keep the value,
    // -5, instead of replacing it with the default of -3.
    old->viewInfo.putI("minLogscaleExponentX", -5);
    finishModel();
    rebuild();
    for (size_t i = 0; i < cases.size(); i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        EXPECT_EQ(e->viewInfo.getI("plotSmoothing"), cases[i].smoothing) << cases[i].kind;
        ZUI* label = findByText(named(kinWidgetName("Kin_ExperimentPanel", (int)i)), "Curve smoothing  ");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->hidden, cases[i].hidden) << cases[i].kind;
        // The control sits right after its label, and the two have to be hidden together.
        EXPECT_EQ(label->nextSibling->hidden, cases[i].hidden) << cases[i].kind;
    }
    // The fallback of -1 tells a stored 0 from a value that was not stored at all.
    EXPECT_EQ(fresh->viewInfo.getI("plotSmoothing", -1), 0);
    EXPECT_EQ(fresh->viewInfo.getD("fitWeight"), 1.0);
    ZUI* weight = findByText(named("Kin_ExperimentPanel3"), "Global Fit Weight  ")->nextSibling;
    EXPECT_EQ(weight->getD("val"), 1.0);
    EXPECT_EQ(fresh->viewInfo.getD("minLogscaleExponentX"), -3.0);
    EXPECT_EQ(old->viewInfo.getType("minLogscaleExponentX"), zhDBL);
    EXPECT_EQ(old->viewInfo.getD("minLogscaleExponentX"), -5.0);
}

TEST_F(ExperimentEditor, OptionChecksShowTheStoredStateAndSendTheirMessages) {
    KineticExperiment* e = addMaster();
    // A stored 0 has to survive the build; a default written over it would switch the plot back
    // on.
    e->viewInfo.putI("expPlot", 0);
    e->viewInfo.putI("plotLogX", 1);
    finishModel();
    rebuild();
    ZUI* plot = named("Kin_ExperimentPlotCheck0");
    EXPECT_EQ(plot->getI("selected", -1), 0);
    EXPECT_STREQ(plot->getS("sendMsgOnSelect"), "type=Kin_ExperimentPlotCheck selected=1 expNum=0");
    EXPECT_STREQ(plot->getS("sendMsgOnUnselect"), "type=Kin_ExperimentPlotCheck selected=0 expNum=0");
    EXPECT_EQ(named("Kin_ExperimentPlotScale0")->getI("selected", -1), 1);
    ZUI* logX = findByText(named("Kin_ExperimentPanel0"), "Log10 Timescale");
    EXPECT_EQ(logX->getI("selected"), 1);
    EXPECT_STREQ(logX->getS("sendMsgOnUnselect"), "type=Kin_PlotLogX val=0");
    EXPECT_STREQ(named("Kin_ExperimentDesc0")->getS("sendMsg"), "type=Kin_ExperimentDescEdit");
}

TEST_F(ExperimentEditor, SingleMoleculeTableHasOneRowPerReactionPair) {
    KineticExperiment* e = addMaster();
    e->viewInfo.putI("singleMolecule", 1);
    e->viewInfo.putI("singleMoleculeRate1", 1);
    finishModel();
    rebuild();
    ZUI* heading = findByText(named("Kin_ExperimentPanel0"), "Select 0-rates to partition mechanism:");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->hidden, 0);
    ZUI* table = heading->nextSibling;
    // Three columns by two rows: cells 0 to 2 are the headings, cell 3 names the reaction and
    // cells 4 and 5 are its two checks.
    ASSERT_EQ(countChildren(table), 6);
    std::vector<ZUI*> cells;
    for (ZUI* c = table->headChild; c; c = c->nextSibling) cells.push_back(c);
    EXPECT_STREQ(cells[0]->getS("text"), "Reactions");
    EXPECT_STREQ(cells[3]->getS("text"), "A = B");
    EXPECT_STREQ(cells[4]->getS("sendMsgOnSelect"), "type=Kin_SingleMoleculeRate which=0 val=1 exp=0");
    EXPECT_STREQ(cells[5]->getS("sendMsgOnUnselect"), "type=Kin_SingleMoleculeRate which=1 val=0 exp=0");
    EXPECT_EQ(cells[4]->getI("selected"), 0);
    // The check for which=1 follows singleMoleculeRate1, set above; the one for which=0 was not
    // set and stays unselected.
    EXPECT_EQ(cells[5]->getI("selected"), 1);
    EXPECT_EQ(singleMoleculeRatesTableCreate(0, table), 2);
    // An index of -1 gives 0 and also empties the table, so no checks remain that would send
    // messages for an earlier experiment.
    EXPECT_EQ(singleMoleculeRatesTableCreate(-1, table), 0);
    EXPECT_EQ(countChildren(table), 0);
    // Index 0 still exists, so the 0 returned here comes from the model flag.
    modelValid = 0;
    EXPECT_EQ(singleMoleculeRatesTableCreate(0, table), 0);
}

TEST_F(ExperimentEditor, SingleMoleculeGroupHiddenWhenOff) {
    addMaster();
    finishModel();
    rebuild();
    ZUI* heading = findByText(named("Kin_ExperimentPanel0"), "Select 0-rates to partition mechanism:");
    // With the option off the heading and table are still built, only hidden, and their group name
    // lets one message address them together.
    EXPECT_EQ(heading->hidden, 1);
    EXPECT_EQ(heading->nextSibling->hidden, 1);
    EXPECT_STREQ(heading->getS("group"), "singleMolecule");
}

using ExperimentEditorDeathTest = ExperimentEditor;
TEST_F(ExperimentEditorDeathTest, RateTableWithoutPanelIsAProgrammingError) {
    // The call runs in a child process, which has to die with "panel" in its error output; the
    // test process itself goes on.
    EXPECT_DEATH(singleMoleculeRatesTableCreate(0, nullptr), "panel");
}

TEST_F(ExperimentEditor, SeriesChecksOnlyForSeriesMastersOfKineticKind) {
    struct Case {
        const char* kind;
        int series, disabled;
    };
    // The checks are enabled in case 1 alone, a kinetic experiment with a series. Case 0 has no
    // series, and cases 2 and 3 have one but are of another kind.
    std::vector<Case> cases = {{"", 0, 1}, {"", 1, 0}, {"isEquilibrium", 1, 1}, {"isPulseChase", 1, 1}};
    for (const Case& c : cases) {
        KineticExperiment* e = addMaster();
        if (*c.kind) e->viewInfo.putI(c.kind, 1);
        // A step index of 0 makes the experiment count as a series master; experiments without a
        // series keep the value they were created with.
        if (c.series) e->mixstepIndexForSeries = 0;
    }
    finishModel();
    rebuild();
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(named(kinWidgetName("seriesScaling", (int)i))->getI("disabled"), cases[i].disabled) << i;
        EXPECT_EQ(named(kinWidgetName("seriesOffset", (int)i))->getI("disabled"), cases[i].disabled) << i;
    }
    EXPECT_STREQ(named("seriesScaling1")->getS("sendMsgOnSelect"), "type=Kin_FitSeriesWithScaling val=1");
}

// Twelve masters, one with twelve steps, eleven observables and a series of twelve:
// every index reaches two digits, so joined numbers would repeat names.
TEST_F(ExperimentEditor, RebuildsInOneFrameLeaveNoDuplicateName) {
    for (int i = 0; i < 12; i++) addMaster();
    KineticExperiment* big = kSystem.experiments.vec[1];
    while (big->mixstepCount < 12) ASSERT_NE(big->newMixstep(nullptr, 1.0, 1.0), 0);
    // Counting starts at 1 because addMaster already gave one observable, which makes eleven. The
    // series loop starts at 1 for the same reason: the master is its first member.
    for (int i = 1; i < 11; i++) big->observableInstructions.add(strdup("A"));
    for (int i = 1; i < 12; i++) kSystem.addSeriesExperiment(1, 0, 0, 0);
    finishModel();
    // No frame passes between the two rebuilds, so widgets left over from the first would raise
    // the child counts below above 12.
    handleKin_ExpViewRebuild(nullptr);
    handleKin_ExpViewRebuild(nullptr);
    dropQueued();
    EXPECT_EQ(countChildren(named("experimentsTabs")), 12);
    EXPECT_EQ(countChildren(named("experimentControls")), 12);
    // The names the step, observable and legend widgets take for this model are all distinct.
    std::set<std::string> names;
    int made = 0;
    for (int e = 0; e < kSystem.experiments.count; e++) {
        // Without separators, experiment 1 step 11 and experiment 11 step 1 would both end in 111.
        // The model has 23 experiments, each with 12 step names and 11 times 12 legend names, so
        // 3312 names are made, and the set must hold as many.
        for (int s = 0; s < 12; s++, made++) names.insert(kinWidgetName("Kin_MixstepPanel", e, s));
        for (int o = 0; o < 11; o++) {
            for (int m = 0; m < 12; m++, made++) names.insert(kinWidgetName("Kin_ObsSSE", e, o, m));
        }
    }
    EXPECT_EQ((int)names.size(), made);
}

// Deleting experiments before the cleaner ran must not leave names behind for the next build.
TEST_F(ExperimentEditor, RemovalCoversExperimentsDeletedSinceTheBuild) {
    for (int i = 0; i < 4; i++) addMaster();
    finishModel();
    rebuild();
    // The higher index goes first, so index 2 still means the same experiment at the second call.
    // Two experiments remain, yet the view holds widgets named for four; a removal that walked the
    // current list would leave the names for 2 and 3 behind.
    kSystem.delExperiment(3);
    kSystem.delExperiment(2);
    viewExperimentsRemove();
    EXPECT_EQ(named("Kin_ExperimentPanel3"), nullptr);
    EXPECT_EQ(named("Kin_ExperimentTabButton2"), nullptr);
    // The new masters take indices 2 and 3 again, the very names that had to be freed.
    addMaster();
    addMaster();
    finishModel();
    viewExperimentsCreate();
    EXPECT_NE(named("Kin_ExperimentPanel3"), nullptr);
    dropQueued();
}

TEST_F(ExperimentEditor, ExperimentsThatCanNeverRunAreFlagged) {
    addMaster();          // 0: runs
    addMaster("B +* (");  // 1: observable does not compile
    addMaster();          // 2: no starting concentration
    finishModel();
    // finishModel gave this experiment an A of 1, so the concentrations are zeroed afterwards;
    // done earlier, the zero for A would be overwritten.
    for (int r = 0; r < kSystem.reagentCount(); r++) kSystem.paramSetIC(2, r, 0.0);
    rebuild();
    EXPECT_EQ(named("Kin_ExperimentNotSimulated0"), nullptr);
    ASSERT_NE(named("Kin_ExperimentNotSimulated1"), nullptr);
    EXPECT_NE(std::string(named("Kin_ExperimentNotSimulated1")->getS("text")).find("observable"),
              std::string::npos);
    ASSERT_NE(named("Kin_ExperimentNotSimulated2"), nullptr);
    EXPECT_NE(std::string(named("Kin_ExperimentNotSimulated2")->getS("text")).find("concentration"),
              std::string::npos);
    EXPECT_STREQ(named("Kin_ExperimentTabButton1")->getS("buttonTextColor"), "yellowText");
    // With the pool switched off even experiment 0, which had no flag before, gets one, and its
    // text gives that reason.
    Kin_threadPool = 0;
    rebuild();
    EXPECT_NE(std::string(named("Kin_ExperimentNotSimulated0")->getS("text")).find("switched off"),
              std::string::npos);
}

TEST_F(ExperimentEditor, GroupVisibilityFollowsDataAndDuvAvovi) {
    KineticExperiment* e = addMaster();
    finishModel();
    // The steps of rebuild are written out here because the messages queued by the build are what
    // this test reads.
    viewExperimentsRemove();
    dropQueued();
    viewExperimentsCreate();
    std::vector<ZHashTable*> msgs = takeQueued();
    std::vector<std::string> texts;
    for (ZHashTable* m : msgs)
        texts.push_back(std::string(m->getS("toZUIGroup", m->getS("toZUI", ""))) + " " + m->getS("key", "") +
                        "=" + m->getS("val", ""));
    freeAll(msgs);
    // The texts are captured by reference, so the same lambda serves again after the vector is
    // refilled from the second build.
    auto has = [&](const char* t) {
        for (const std::string& s : texts)
            if (s == t) return true;
        return false;
    };
    EXPECT_TRUE(has("holdFixedUI hidden=0"));
    EXPECT_TRUE(has("SSEDisplay hidden=1"));
    EXPECT_TRUE(has("multifit disabled=1"));
    EXPECT_TRUE(has("duvAvoviView hidden=1"));
    EXPECT_TRUE(has("computeDuvAvovi2 disabled=0"));
    EXPECT_TRUE(has("nlchi2 hidden=1"));
    // The observables section derives "hasObservableData" from the data references.
    int dataId = projectData.add(makeTrace({0, 1, 2}, {2, 4, 6}));
    dynamic_cast<TevrolExperiment*>(e)->mixstepDataRefsSet(projectData.getTraceFromId(dataId), 0, -1, nullptr);
    bDisplayDuvavovi = 1;
    viewExperimentsRemove();
    viewExperimentsCreate();
    msgs = takeQueued();
    texts.clear();
    for (ZHashTable* m : msgs)
        texts.push_back(std::string(m->getS("toZUIGroup", m->getS("toZUI", ""))) + " " + m->getS("key", "") +
                        "=" + m->getS("val", ""));
    freeAll(msgs);
    // The display switch is a global and goes back to 0 for later tests. The checks that follow
    // use the copied texts, so view, model and data can be cleared first.
    bDisplayDuvavovi = 0;
    viewExperimentsRemove();
    kSystem.clear();
    projectData.clear();
    EXPECT_TRUE(has("SSEDisplay hidden=0"));
    EXPECT_TRUE(has("duvAvoviView hidden=0"));
    EXPECT_TRUE(has("computeDuvAvovi disabled=1"));
}

TEST_F(ExperimentEditor, ObservableOptionsPanelOutlivesTheRebuildsThatPlaceIt) {
    addMaster("A");
    addMaster("B");
    finishModel();
    experimentSelected = 0;
    // The test creates this panel under the root; the build moves it into the panel of the
    // selected experiment.
    ZUI* options = place("ZUIPanel", "observableOptionsPanel", 0, 0, 100, 100);
    options->putI("hidden", 0);
    options->putI("whichObservable", 0);
    for (int pass = 0; pass < 2; pass++) {
        rebuild();
        // Pointers are compared, so a new panel created under the same name would not pass.
        ASSERT_EQ(named("observableOptionsPanel"), options) << pass;
        // The panel may sit several levels down, so the search climbs the parents until it meets
        // the experiment's panel or runs out at null.
        ZUI* p = options->parent;
        while (p && p != named("Kin_ExperimentPanel0")) p = p->parent;
        EXPECT_NE(p, nullptr) << pass;
    }
}

// Beyond sixteen masters only the selected master's panel holds widgets; selecting a tab
// fills its panel and empties the one left, and the lent options panel survives that.
TEST_F(ExperimentEditor, ManyMastersFillOnlyTheSelectedPanel) {
    const int masters = 20;
    for (int i = 0; i < masters; i++) addMaster();
    finishModel();
    experimentSelected = 0;
    ZUI* options = place("ZUIPanel", "observableOptionsPanel", 0, 0, 100, 100);
    options->putI("hidden", 0);
    options->putI("whichObservable", 0);
    rebuild();
    EXPECT_EQ(countChildren(named("experimentsTabs")), masters);
    EXPECT_EQ(countChildren(named("experimentControls")), masters);
    for (int i = 0; i < masters; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        // What the plot panels read is stored for every master, built or not.
        EXPECT_EQ(e->viewInfo.getI("obs0-plot", -1), 1) << i;
        EXPECT_EQ(e->viewInfo.getI("hasObservableData", -1), 0) << i;
        // The panel itself exists for each master, so it can be found and shown; just its content
        // is left out until the master is selected.
        EXPECT_EQ(countChildren(named(kinWidgetName("Kin_ExperimentPanel", i))) > 0, i == 0) << i;
        EXPECT_NE(named(kinWidgetName("Kin_ExperimentPlotPanel", i)), nullptr) << i;
    }
    EXPECT_NE(named("integratorErrorTol0"), nullptr);

    // The repeated 7 checks that selecting the current tab again does not empty its panel, and the
    // final 0 that a panel emptied before is filled again.
    for (int pick : {7, 7, 0}) {
        ZHashTable* msg = zHashTable("type=Kin_ExperimentSelect expNum=%d", pick);
        handleKin_ExperimentSelect(msg);
        delete msg;
        dropQueued();
        EXPECT_EQ(experimentSelected, pick);
        for (int i : {0, 7}) {
            EXPECT_EQ(named(kinWidgetName("integratorErrorTol", i)) != nullptr, i == pick) << pick;
            EXPECT_EQ(named(kinWidgetName("Kin_ExperimentDesc", i)) != nullptr, i == pick) << pick;
        }
        EXPECT_EQ(named("observableOptionsPanel"), options) << pick;
        // The lent panel sat inside a panel that was emptied, so being found by name is not
        // enough; it must not be marked dead either.
        EXPECT_EQ(options->getI("dead", 0), 0) << pick;
    }
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

TEST(ExperimentEditorMessages, SeventyOneTypesRegisteredInOrderToTheirHandlers) {
    int count = 0;
    const ExperimentEditorMessage* m = experimentEditorMessages(count);
    ASSERT_EQ(count, 71);
    // Four positions, the first, the last and two between, pin the order of the table without
    // repeating all of it.
    EXPECT_STREQ(m[0].type, "Kin_NewExperiment");
    EXPECT_STREQ(m[38].type, "ZUIReshape");
    EXPECT_STREQ(m[46].type, "Kin_SeriesFactorApplied");
    EXPECT_STREQ(m[70].type, "Kin_ExportEndpointsAs");
    std::set<std::string> distinct;
    for (int i = 0; i < count; i++) {
        // A type listed twice would leave the count at 71 but make this set smaller.
        distinct.insert(m[i].type);
        ASSERT_NE(m[i].handler, nullptr) << m[i].type;
        EXPECT_EQ(zMsgDispatchInstructions->getp(m[i].type), (void*)m[i].handler) << m[i].type;
    }
    EXPECT_EQ((int)distinct.size(), 71);
    // The loop compares the dispatch table with the same table that names the handlers, so these
    // two checks name the expected functions outright.
    EXPECT_EQ(zMsgDispatchInstructions->getp("Kin_ExpViewRebuild"), (void*)handleKin_ExpViewRebuild);
    EXPECT_EQ(zMsgDispatchInstructions->getp("ZUIReshape"), (void*)handleZUIReshape);
    EXPECT_EQ(systemReparam.numRecords, 0);
}

TEST(ExperimentEditorMessages, ReshapeAsksThePlotsToFollowOnePassLater) {
    dropQueued();
    zMsgDispatchNow(zHashTable("type=ZUIReshape"));
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type"), "Kin_ExperimentPlotsChangedSize");
    // The countdown of 1 is what holds the message back for one pass.
    EXPECT_EQ(q[0]->getI("__countdown__"), 1);
    freeAll(q);
}

TEST(ExperimentEditorMessages, ClearingDataWithoutExperimentsChangesNothing) {
    dropQueued();
    zMsgDispatchNow(zHashTable("type=Kin_ClearData"));
    // The message is sent twice, so clearing has to be harmless on an already empty model too. No
    // fixture prepares that model; it is empty because ExperimentEditor's TearDown clears kSystem.
    zMsgDispatchNow(zHashTable("type=Kin_ClearData"));
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_TRUE(takeQueued().empty());
}

}  // namespace
