// The data-fit section's buttons and tables built into widgets named as the screen file
// names them: the three button states from the fit state, the data factors of a series away
// from their neutral values, and what a reset of the fit keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kineticbase_trace.h"
#include "ui_plots_exp.h"
#include "zmsg.h"

namespace {

// The order counts: states() gives its pairs in this order, and the expected texts are written to
// match.
const char* const kButtons[] = {"acceptFit", "refineFit", "exportFit", "discardFit", "revertFit"};

// Places empty widgets under the names that the panel code looks up, with a small A = B model
// behind them. The tests set the fit state by hand and then read the widgets, so no fit is run.
class DatafitPanel : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        // These have to exist before a test calls the panel code, and states() uses each of them
        // without checking that it was found.
        for (const char* b : kButtons) place("ZUIButton", b, 0, 0, 60, 20);
        for (const char* b : {"performModelFit1", "performModelFit2"}) place("ZUIButton", b, 0, 0, 60, 20);
        place("ZUIPanel", "obsConstDynamicTablePanel", 0, 0, 300, 200);
        modelClear(1);
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        kSystem.newExperiment()->observableInstructions.add(strdup("A"));
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        modelValid = 1;
    }
    void TearDown() override {
        while (ZHashTable* m = zMsgDequeue()) delete m;
        // Has to come before the reset, because resetDatafit leaves a fit marked as busy alone and
        // its record would reach the next test.
        globalFit.busy = 0;
        resetDatafit(1);
        globalFit.clear();
        revertToParamsStack.clear();
        gModelParamsDirty = 0;
        modelClear(1);
        ZuiRootTest::TearDown();
    }
    // hidden/disabled of the five buttons, as "hd" pairs.
    std::string states() {
        // The first digit is hidden and the second disabled: "00" can be clicked, "01" is shown
        // but greyed, "11" is neither shown nor usable.
        std::string out;
        for (const char* b : kButtons) {
            ZUI* z = ZUI::zuiFindByName(b);
            out += std::to_string(z->getI("hidden", 0)) + std::to_string(z->getI("disabled", 0)) + " ";
        }
        return out;
    }
    // Sets only the fields that make a model fit look finished and not yet accepted. It points to
    // the shared fitSystem, which globalFit does not own here.
    void makePendingFit() {
        globalFit.fitFuncType = FT_MODEL;
        globalFit.fitSystem = &fitSystem;
        globalFit.contextsSetUp = 1;
        globalFit.properties.putD("fitTime", 1.0);
    }
};

}  // namespace

TEST_F(DatafitPanel, ButtonsFollowTheFitState) {
    // accept, refine, export, discard, revert
    globalFitToModelUICreate();
    // All five are hidden as well as disabled, so a button that is shown by mistake could still
    // not be used.
    EXPECT_EQ(states(), "11 11 11 11 11 ") << "no fit, nothing to revert";
    makePendingFit();
    globalFitToModelUICreate();
    EXPECT_EQ(states(), "00 00 00 00 11 ") << "a fit pending";
    // Once accepted, accept and refine stay visible but greyed, export still works and discard is
    // hidden. Revert needs a snapshot below the top, hence the two pushes.
    lastModelFit.properties.putI("fitCopiedToModel", 1);
    revertToParamsStackPush(0, 0);
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
    EXPECT_EQ(states(), "01 01 00 11 00 ") << "accepted, revert possible";
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
    EXPECT_EQ(states(), "11 11 11 11 11 ") << "accepted, nothing to revert";
    // With the edit flag set, the single snapshot is enough for a revert, since it differs from
    // the current values.
    gModelParamsDirty = 1;
    globalFitToModelUICreate();
    EXPECT_EQ(states(), "01 01 00 11 00 ") << "one snapshot and a hand edit";
    EXPECT_EQ(ZUI::zuiFindByName("performModelFit2")->getI("disabled", 0), 0);
}

TEST_F(DatafitPanel, DataFactorsAwayFromTheirNeutralValuesAreListed) {
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    int id = projectData.add(new KineticTrace(1, 0));
    // 1.0 is neutral and gets no row. NaN does not equal 1, so the third member is listed like the
    // second: two rows from three experiments.
    std::vector<double> scales = {1.0, 2.5, NAN};
    for (int i = 0; i < 3; i++) {
        auto* ref = new KineticExperiment::Mixstep::MixstepDataRef;
        // All three experiments refer to the same trace, so only their factors tell them apart.
        ref->dataId = id;
        ref->scale = scales[(size_t)i];
        kSystem.experiments.vec[i]->mixsteps[0].dataRefs.add(ref);
    }
    ZUI* table = place("ZUIPanel", "scaledTable", 0, 0, 300, 200);
    // Title and its four blanks, two factor rows of five cells, the revert button and four blanks.
    EXPECT_EQ(createScaledDataUI(table), 1 + 2 + 2);
    std::vector<std::string> texts;
    for (ZUI* c = table->headChild; c; c = c->nextSibling) texts.push_back(c->getS("text", ""));
    // Four rows of five cells: the title from 0, scale_1b from 5, scale_1c from 10 and the revert
    // button from 15.
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts[0], "Experiment 1 : Data Scaling");
    EXPECT_EQ(texts[5], "scale_1b");
    EXPECT_EQ(texts[6], "2.5");
    EXPECT_EQ(texts[10], "scale_1c");
    EXPECT_EQ(texts[15], "Revert Scaling");
    EXPECT_STREQ(table->headChild->getS("style", ""), "styleSubheader");
    ZUI* offsets = place("ZUIPanel", "offsetTable", 0, 0, 300, 200);
    EXPECT_EQ(createOffsetDataUI(offsets), 0) << "every offset is 0";
    // Without factors the section's table and its check are removed.
    projectData.clear();
    ZUI* panel = ZUI::zuiFindByName("obsConstDynamicTablePanel");
    observableConstantsTableCreate(panel);
    // Runs before the children are walked, so that widgets thrown out by the rebuild are not taken
    // for current ones.
    ZUI::zuiGarbageCollect();
    for (ZUI* c = panel->headChild; c; c = c->nextSibling)
        EXPECT_STRNE(c->getS("text", ""), "Show Scale/Offset Constants");
}

// "eps" of an observable "eps*A": with boundaries off one table row and the toggle; with
// them on the constant's own table between rules, its bound rows around it, the toggle on.
TEST_F(DatafitPanel, ConstantRowsShowTheirBoundariesOnRequest) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    kSystem.newExperiment()->observableInstructions.add(strdup("eps*A"));
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    // Marks the constant as fitted, so that the test covers a constant whose boundaries matter to
    // a fit.
    for (KineticParameterInfo& p : kSystem.paramInfo)
        if (p.type == KineticParameterInfo::PI_OBS_CONST) p.fitFlag = 1;
    ZUI* panel = ZUI::zuiFindByName("obsConstDynamicTablePanel");
    // lines is the height the function returns, counted in table lines, and classes the child
    // widgets in order. For display 1 the sum is 1 + 4 + 3 = 8, for display 0 it is 1 + 1 + 3 = 5.
    struct Case {
        int display, lines;
        const char* classes;
    } cases[] = {
        // header 1, one row 1, toggle 3
        {0, 5, "ZUIText ZUIPanel ZUIButton ZUIText "},
        // header 1, rule and row with two bound rows 4, toggle 3
        {1, 8, "ZUIText ZUILine ZUIPanel ZUIButton ZUIText "},
    };
    for (const Case& c : cases) {
        projectOptions.putI("constantBoundariesDisplay", c.display);
        EXPECT_EQ(observableConstantsTableCreate(panel), c.lines) << c.display;
        ZUI::zuiGarbageCollect();
        std::string classes;
        ZUI* table = nullptr;
        ZUI* toggle = nullptr;
        for (ZUI* z = panel->headChild; z; z = z->nextSibling) {
            classes += std::string(z->getS("class", "")) + " ";
            if (!strcmp(z->getS("class", ""), "ZUIPanel")) table = z;
            if (!strcmp(z->getS("class", ""), "ZUIButton")) toggle = z;
        }
        EXPECT_EQ(classes, c.classes) << c.display;
        ASSERT_NE(table, nullptr);
        // Five cells to a row: one row without boundaries, three with them, the bound rows lying
        // above and below the constant.
        EXPECT_EQ(table->childCount(), c.display ? 15 : 5);
        ASSERT_NE(toggle, nullptr);
        EXPECT_STREQ(toggle->getS("text", ""), "Constant Boundaries");
        EXPECT_EQ(toggle->getI("selected", -1), c.display);
    }
    // A toggle made anew announces its state when first drawn: the state already shown keeps
    // the table (rebuilding would make a toggle that announces again), a new one rebuilds it.
    panel->headChild->putI("madeBefore", 1);
    // The mark on the first child tells whether the table was rebuilt, as a new widget does not
    // carry it. The loop above ended with boundaries shown, so val=1 changes nothing and val=0
    // makes a new table without the rule.
    struct Step {
        const char* msg;
        int kept;
        const char* second;
    } steps[] = {{"type=Kin_constantBoundariesDisplay val=1", 1, "ZUILine"},
                 {"type=Kin_constantBoundariesDisplay val=0", 0, "ZUIPanel"}};
    for (const Step& s : steps) {
        ZHashTable* m = zHashTable(s.msg);
        handleKin_constantBoundariesDisplay(m);
        delete m;
        ZUI::zuiGarbageCollect();
        ASSERT_TRUE(panel->headChild && panel->headChild->nextSibling) << s.msg;
        EXPECT_EQ(panel->headChild->getI("madeBefore", 0), s.kept) << s.msg;
        EXPECT_STREQ(panel->headChild->nextSibling->getS("class", ""), s.second) << s.msg;
    }
    // The option is put back because TearDown does not touch it.
    projectOptions.putI("constantBoundariesDisplay", 0);
}

TEST_F(DatafitPanel, ResetKeepsTheLastModelFitUnlessAll) {
    makePendingFit();
    lastModelFit.fitFuncType = FT_MODEL;
    // The experiment number 7 need not exist in the model; the overlay is stored and looked up by
    // number alone.
    setExperimentPlotOverlay(7, 0, new KineticTrace());
    PlotOverlay overlay;
    resetDatafit(0);
    EXPECT_EQ(globalFit.fitFuncType, FT_NONE);
    EXPECT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_TRUE(getExperimentPlotOverlay(7, overlay)) << "the overlays stay with the last fit";
    makePendingFit();
    // Even a full reset must leave globalFit as it is while the busy mark is set, because a worker
    // may be using the record.
    globalFit.busy = 1;
    resetDatafit(1);
    EXPECT_EQ(globalFit.fitFuncType, FT_MODEL) << "a running fit keeps its record";
    globalFit.busy = 0;
    resetDatafit(1);
    EXPECT_EQ(globalFit.fitFuncType, FT_NONE);
    EXPECT_EQ(lastModelFit.fitFuncType, FT_NONE);
    // The full reset drops the overlays together with the last fit they were drawn from.
    EXPECT_FALSE(getExperimentPlotOverlay(7, overlay));
}

TEST_F(DatafitPanel, PathTextFromTheEditorIsQueuedWhole) {
    while (ZHashTable* m = zMsgDequeue()) delete m;
    ZUI* edit = place("ZUIText", "reactionText", 0, 0, 200, 20);
    // The quote, the semicolon and the type= part would end the value early or start another
    // message if the text were pasted into a message string. It has to arrive as one value,
    // unchanged.
    const char* text = "A = B' ; type=Kin_Shutdown x='";
    edit->putS("text", text);
    ZHashTable msg;
    handleKin_PathConstraintReactionsUpdate(&msg);
    std::vector<ZHashTable*> queued;
    while (ZHashTable* m = zMsgDequeue()) queued.push_back(m);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type", ""), "Kin_UpdateEQPathsForSystem");
    EXPECT_STREQ(queued[0]->getS("text", ""), text);
    // Nothing dispatches these messages, so the test frees them itself.
    for (ZHashTable* m : queued) delete m;
}
