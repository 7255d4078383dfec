// The starting-concentration table of a mixing step: the hold-fixed column, the pH form,
// the series texts of purged, fixed, equilibrium and series concentrations, the rows of
// a repeated reaction block; its single-value and hold handlers with their printed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cpui_experiment_initial.h"
#include "cpui_experiment_series.h"
#include "editor_fixture.h"
#include "zuivar.h"

using namespace editortest;

namespace {

// The builder fills fields with one entry per row. While no reagent is hidden, the index into
// fields is the reagent's index.
class ConcentrationTable : public EditorTest {
  protected:
    ZUI* panel = nullptr;
    v2::ZTLVec<ZUI*> fields;

    void SetUp() override {
        EditorTest::SetUp();
        panel = place("ZUIPanel", "stepPanel", 0, 0, 300, 300);
    }
    // The table of experiment 0, step m, rebuilt; returns what the builder returned.
    int build(int m, int hold) {
        // The old widgets are destroyed first, and the list of fields is emptied because it still
        // points to them. Queued messages are dropped so that a test reads only the series texts
        // of this build.
        panel->killChildren();
        ZUI::zuiGarbageCollect();
        fields.clear();
        dropQueued();
        return mixstepConcentrationsPanelPopulate(panel, 0, m, fields, hold);
    }
    ZUI* table() { return panel->headChild; }
    // The cells of the table in order.
    std::vector<ZUI*> cells() {
        std::vector<ZUI*> out;
        for (ZUI* c = table() ? table()->headChild : nullptr; c; c = c->nextSibling) out.push_back(c);
        return out;
    }
    // The series text set on field k, "" when none was queued.
    std::string seriesTextOf(const std::vector<ZHashTable*>& sets, int k) {
        for (ZHashTable* m : sets) {
            if (!strcmp(m->getS("toZUI", ""), fields[(size_t)k]->name)) return m->getS("text", "");
        }
        return "";
    }
};

// A row is label, box and field, so with two reagents A takes cells 0 to 2 and B cells 3 to 5. A
// box is ticked when fitFlag is 0. The builder returned 0 with A held and returns 1 once A may be
// fitted.
TEST_F(ConcentrationTable, HoldColumnHasABoxForEveryNonZeroConcentration) {
    addMaster();
    finishModel();
    concentration(0, 0, 0)->fitFlag = 0;
    EXPECT_EQ(build(0, 1), 0);
    std::vector<ZUI*> c = cells();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_STREQ(c[0]->getS("text", ""), "A");
    EXPECT_STREQ(c[1]->getS("class", ""), "ZUICheckMulti");
    EXPECT_EQ(c[1]->getI("selected", 0), 1);
    EXPECT_STREQ(c[1]->getS("sendMsgOnUnselect", ""), "type=Kin_HoldInitialConcFixedChanged fixed=0 exp=0 ms=0 r=0");
    EXPECT_STREQ(c[4]->getS("class", ""), "ZUIText");  // B is 0: no box
    EXPECT_STREQ(c[5]->getS("sendMsgOnEditComplete", ""),
                 "type=Kin_ExpValueEdited exp=0; type=Kin_InitialConcEdit ex=0 ic=1 ms=0 fitUI=0");
    EXPECT_EQ(table()->getI("table_cols", 0), 3);
    concentration(0, 0, 0)->fitFlag = 1;
    EXPECT_EQ(build(0, 1), 1);
    // Without the column: two cells a row, fields bound to the values.
    build(0, 0);
    // Without the hold column the messages carry fitUI=-1, while B above, in a table that has the
    // column but no box for it, carried 0. The edit handler uses this to decide on a rebuild.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(cells().size(), 4u);
    EXPECT_EQ(static_cast<ZUIVar*>(fields[0])->boundAddress(), (void*)&concentration(0, 0, 0)->value);
    EXPECT_STREQ(fields[0]->getS("sendMsgOnVarChanging", ""),
                 "type=Kin_ExpValueTwiddled exp=0; type=Kin_InitialConcEdit ex=0 ic=0 ms=0 fitUI=-1 twiddle=1");
    EXPECT_STREQ(fields[0]->getS("sendMsg", ""), "type=Kin_InitialConcSeriesEdit exp=0 which=0");
    EXPECT_FALSE(fields[0]->has("allowReagentPurge"));
}

// A is the titrated reagent and gets plain text in cell 1 although its value is not zero. B is set
// to 5 and has its box in cell 4, so the missing box belongs to the titration and not to the
// table.
TEST_F(ConcentrationTable, TheTitratedReagentHasNoHoldBox) {
    addMaster();
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    kSystem.experiments.vec[0]->viewInfo.putI("isEquilibrium", 1);
    finishModel();
    concentration(0, 0, 1)->value = 5;
    build(0, 1);
    std::vector<ZUI*> c = cells();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_STREQ(c[1]->getS("class", ""), "ZUIText");
    EXPECT_STREQ(c[4]->getS("class", ""), "ZUICheckMulti");
}

TEST_F(ConcentrationTable, PHIsShownAndTypedAsPH) {
    kSystem.clear();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A + pH = B"), 1);
    addMaster();
    finishModel();
    int ph = kSystem.reagentFindByName("pH");
    // The model keeps the concentration in micromolar and the field shows 6 - log10(c). A value of
    // 0.1 gives pH 7, and a typed pH 5 gives 10.
    concentration(0, 0, ph)->value = 0.1;
    build(0, 0);
    ZUI* field = fields[(size_t)ph];
    EXPECT_DOUBLE_EQ(field->getD("val", 0), 7);
    // The field is not bound to the model's value, because the number shown is a converted one. An
    // edit reaches the model only through its message.
    EXPECT_FALSE(field->has("valPtr"));
    EXPECT_NE(std::string(field->getS("sendMsgOnEditComplete", "")).find("Kin_InitialConcEditpH"), std::string::npos);
    std::string text = "type=Kin_InitialConcEditpH ex=0 ms=0 fitUI=-1 val=5 ic=" + std::to_string(ph);
    run(handleKin_InitialConcEditpH, text.c_str());
    EXPECT_DOUBLE_EQ(concentration(0, 0, ph)->value, 10);
    build(0, 0);
    EXPECT_DOUBLE_EQ(fields[(size_t)ph]->getD("val", 0), 5);
    // A titration typed from pH 7 up to pH 9 runs from 0.001 up to 0.1 micromolar, and is
    // shown as it was typed: the text shown, typed again, is the same titration.
    text = "type=Kin_InitialConcSeriesEditpH exp=0 which=" + std::to_string(ph) +
           " seriesCount=2 isEquilibrium=1 val0=7 val1=9 start=7 end=9 steps=5";
    experimentSelected = 0;
    run(handleKin_InitialConcSeriesEditpH, text.c_str());
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_EQ(e->viewInfo.getI("isEquilibrium", 0), 1);
    // A higher pH is a lower concentration, so the ends change places: pH 9 gives the start, 10^(6
    // - 9) = 0.001, and pH 7 the end, 10^(6 - 7) = 0.1. The display has to swap them back.
    EXPECT_NEAR(e->viewInfo.getD("eqStart", 0), 0.001, 1e-15);
    EXPECT_NEAR(e->viewInfo.getD("eqEnd", 0), 0.1, 1e-15);
    build(0, 0);
    EXPECT_EQ(seriesTextOf(Queued().ofType("ZUIVarSeries_SetSeries"), ph), "@7-9,5");
}

// A flag's key is built from the step index and the reagent name. A purge puts a percent sign
// before the value. Brackets mean held, either by the purge's own hold flag or by the fixed flag.
// B has the common value 3, so without flags it needs no text.
TEST_F(ConcentrationTable, SeriesTextsForPurgedFixedAndVaryingConcentrations) {
    KineticExperiment* e = addMaster();
    e->newMixstep(nullptr, 1, 1);
    kSystem.addSeriesExperiment(0, 0, 1, 0);
    kSystem.addSeriesExperiment(0, 0, 1, 0);
    finishModel();
    for (int k = 0; k < 3; k++) concentration(k, 1, 0)->value = 1.5 * (k + 1);
    for (int k = 0; k < 3; k++) concentration(k, 1, 1)->value = 3;
    struct Case {
        const char* keys;  // viewInfo flags of B in step 1
        const char* b;     // text shown for B
    } cases[] = {
        {"", ""},
        {"purgeReagentMix1B", "%3"},
        {"purgeReagentMix1B purgeReagentMix1BHold", "[%3]"},
        {"purgeReagentMix1B fixedReagentMix1B", "[%3]"},
        {"fixedReagentMix1B", "[3]"},
    };
    for (const Case& c : cases) {
        // Storing null removes a key, so the flags of the previous case cannot leak into this one.
        for (const char* key : {"purgeReagentMix1B", "purgeReagentMix1BHold", "fixedReagentMix1B"}) e->viewInfo.putS(key, nullptr);
        for (const std::string& key : {std::string(c.keys)}) {
            size_t at = 0;
            while (at < key.size()) {
                size_t end = key.find(' ', at);
                // The list is split at spaces. The last name has no space after it and ends with
                // the string, and the empty list of the first case sets no flag.
                if (end == std::string::npos) end = key.size();
                if (end > at) e->viewInfo.putI(key.substr(at, end - at).c_str(), 1);
                at = end + 1;
            }
        }
        build(1, 0);
        Queued q;
        std::vector<ZHashTable*> sets = q.ofType("ZUIVarSeries_SetSeries");
        EXPECT_EQ(seriesTextOf(sets, 0), "1.5,3,4.5") << c.keys;
        EXPECT_EQ(seriesTextOf(sets, 1), c.b) << c.keys;
        // The purge is offered in step 1. In the first step of an experiment the entry is absent,
        // as the hold column test checks.
        EXPECT_EQ(fields[1]->getI("allowReagentPurge", 0), 1);
    }
    // Fixed and varying: the whole list in brackets.
    e->viewInfo.putI("fixedReagentMix1A", 1);
    build(1, 0);
    EXPECT_EQ(seriesTextOf(Queued().ofType("ZUIVarSeries_SetSeries"), 0), "[1.5,3,4.5]");
}

// A stored width is turned into a number of points: 0 to 2 in steps of 0.5 is 2 / 0.5 + 1 = 5. A
// width of 0 cannot be divided by and gives 10. The count is then stored and the width removed, so
// the conversion happens once.
TEST_F(ConcentrationTable, EquilibriumRangeWithTheStepCountFromAnOldStepWidth) {
    KineticExperiment* e = addMaster();
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    e->viewInfo.putI("isEquilibrium", 1);
    finishModel();
    struct Case {
        double step;
        const char* text;
        int steps;
    } cases[] = {{0.5, "@0-2,5", 5}, {0, "@0-2,10", 10}};
    for (const Case& c : cases) {
        e->viewInfo.putD("eqStart", 0);
        e->viewInfo.putD("eqEnd", 2);
        e->viewInfo.putD("eqStep", c.step);
        // A step count left from the previous round would hide the conversion, so it is removed
        // before the table is built.
        e->viewInfo.putS("eqSteps", nullptr);
        build(0, 0);
        EXPECT_EQ(seriesTextOf(Queued().ofType("ZUIVarSeries_SetSeries"), 0), c.text);
        EXPECT_EQ(e->viewInfo.getI("eqSteps", 0), c.steps);
        EXPECT_FALSE(e->viewInfo.has("eqStep"));
    }
}

TEST_F(ConcentrationTable, ReagentsOfTheRepeatedBlockOnlyGetNoRow) {
    kSystem.clear();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H\nH = I"), 1);
    addMaster();
    finishModel();
    kSystem.viewInfo.putI("preprocessedLinkedReactionCount", 3);
    kSystem.viewInfo.putI("preprocessedLinkedReactionStride", 2);
    build(0, 0);
    std::vector<std::string> labels;
    // Without the hold column a row has two cells, so the labels are at the even positions. D, E
    // and F occur only in the repeated pairs and are missing.
    for (size_t i = 0; i < cells().size(); i += 2) labels.push_back(cells()[i]->getS("text", ""));
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", "C", "G", "H", "I"}));
    kSystem.viewInfo.putI("modelRepeatReactionUI", 1);
    build(0, 0);
    EXPECT_EQ(fields.size(), 9u);
}

// A has the same value in both members and B has not. Holding A changes fitFlag in the master
// alone, while holding B changes it in both. The flags start at 1 because fixed=1 has to turn them
// into 0.
TEST_F(ConcentrationTable, HoldingACommonValueChangesTheMasterOnlyAVaryingOneEveryMember) {
    addMaster();
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    finishModel();
    concentration(1, 0, 1)->value = 2;  // B varies, A is common
    for (int i = 0; i < 2; i++)
        for (int r = 0; r < 2; r++) concentration(i, 0, r)->fitFlag = 1;
    testing::internal::CaptureStdout();
    run(handleKin_HoldInitialConcFixedChanged, "type=Kin_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=0");
    run(handleKin_HoldInitialConcFixedChanged, "type=Kin_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=1");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(concentration(0, 0, 0)->fitFlag, 0);
    EXPECT_EQ(concentration(1, 0, 0)->fitFlag, 1);
    EXPECT_EQ(concentration(0, 0, 1)->fitFlag, 0);
    EXPECT_EQ(concentration(1, 0, 1)->fitFlag, 0);
    // The number in parentheses is the member's value, so the two lines for B differ.
    EXPECT_EQ(out, "Set A(1) fitFlag to 0\nSet B(0) fitFlag to 0\nSet B(2) fitFlag to 0\n");
    Queued q;
    ASSERT_EQ(q.ofType("Kin_ModelDirty").size(), 2u);
    EXPECT_EQ(q.ofType("Kin_ModelDirty")[0]->getI("exp", 0), -2);
    // A reagent or step that no longer exists: nothing happens.
    run(handleKin_HoldInitialConcFixedChanged, "type=Kin_HoldInitialConcFixedChanged fixed=0 exp=0 ms=0 r=2");
    run(handleKin_HoldInitialConcFixedChanged, "type=Kin_HoldInitialConcFixedChanged fixed=0 exp=0 ms=1 r=0");
    run(handleKin_HoldInitialConcFixedChanged, "type=Kin_HoldInitialConcFixedChanged fixed=0 exp=5 ms=0 r=0");
    EXPECT_EQ(concentration(0, 0, 0)->fitFlag, 0);
    EXPECT_TRUE(Queued().msgs.empty());
}

// A typed value is copied to the slave, and the printed line names only the slave. No rebuild
// follows here because fitUI=-1 says the table has no hold column.
TEST_F(ConcentrationTable, SingleValueGoesToEveryMemberAndCrossingZeroRebuilds) {
    addMaster();
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    finishModel();
    concentration(1, 0, 1)->value = 2;  // B varies, so the series stays
    testing::internal::CaptureStdout();
    run(handleKin_InitialConcEdit, "type=Kin_InitialConcEdit ex=0 ic=0 ms=0 fitUI=-1 oldval=1 val=5");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">>> receive Kin_InitialConcEdit with oldval 1 val 5\n>>> set exp1 to 5\n");
    EXPECT_EQ(concentration(0, 0, 0)->value, 5);
    EXPECT_EQ(concentration(1, 0, 0)->value, 5);
    EXPECT_TRUE(Queued().ofType("Kin_ExpViewRebuild").empty());
    // fitUI tells whether the edited row has a hold box. A box at value 0, or none at value 3, no
    // longer matches the rule that only nonzero values have one, so the view is rebuilt. In the
    // other cases the table still fits.
    struct Case {
        int fitUI;
        double val;
        bool rebuild;
    } cases[] = {{1, 0, true}, {1, 3, false}, {0, 3, true}, {0, 0, false}, {-1, 0, false}};
    for (const Case& c : cases) {
        std::string text = "type=Kin_InitialConcEdit ex=0 ic=0 ms=0 oldval=1 fitUI=" + std::to_string(c.fitUI) +
                           " val=" + std::to_string(c.val);
        testing::internal::CaptureStdout();
        run(handleKin_InitialConcEdit, text.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Queued().ofType("Kin_ExpViewRebuild").size(), c.rebuild ? 1u : 0u) << text;
    }
    // Indices that no longer exist change nothing.
    for (const char* stale : {"ex=2 ic=0 ms=0", "ex=0 ic=2 ms=0", "ex=0 ic=0 ms=1", "ex=-1 ic=0 ms=0"}) {
        run(handleKin_InitialConcEdit, (std::string("type=Kin_InitialConcEdit fitUI=-1 oldval=0 val=9 ") + stale).c_str());
        EXPECT_NE(concentration(0, 0, 0)->value, 9) << stale;
    }
}

// The field has already written 4 into the pulse member when the message arrives. For the reagent
// that the chase varies, the handler puts oldval, 1, back and leaves the chase member at 0. The
// rebuild makes the field show the restored value.
TEST_F(ConcentrationTable, PulseChaseConcentrationKeepsItsChaseValue) {
    KineticExperiment* e = addMaster();
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    e->viewInfo.putI("isPulseChase", 1);
    finishModel();
    concentration(1, 0, 0)->value = 0;  // the chase member
    concentration(0, 0, 0)->value = 4;  // as the field wrote it
    run(handleKin_InitialConcEdit, "type=Kin_InitialConcEdit ex=0 ic=0 ms=0 fitUI=-1 oldval=1 val=4");
    EXPECT_EQ(concentration(0, 0, 0)->value, 1);
    EXPECT_EQ(concentration(1, 0, 0)->value, 0);
    EXPECT_EQ(Queued().ofType("Kin_ExpViewRebuild").size(), 1u);
    // A concentration the chase does not vary is set in both.
    testing::internal::CaptureStdout();
    run(handleKin_InitialConcEdit, "type=Kin_InitialConcEdit ex=0 ic=1 ms=0 fitUI=-1 oldval=0 val=2");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(concentration(1, 0, 1)->value, 2);
}

// The first call saves the values and the second writes them back into the new table, so the 9
// stored in between is lost and 4 returns.
TEST_F(ConcentrationTable, ReparamCarriesValuesByNameAndRebuildsTheFields) {
    addMaster();
    finishModel();
    experimentSelected = 0;
    viewExperimentsCreate();
    auto field = [] { return named("Kin_MixstepPanel0_0")->headChild->nextSibling->headChild->nextSibling; };
    // The name is copied because the widget it belongs to does not survive the rebuild.
    std::string before = field()->name;
    concentration(0, 0, 0)->value = 4;
    beforeSystemReparam();
    concentration(0, 0, 0)->value = 9;
    afterSystemReparam();
    EXPECT_EQ(concentration(0, 0, 0)->value, 4);
    // A field of the old table would point into the table that was freed.
    EXPECT_NE(field()->name, before);
    EXPECT_EQ(static_cast<ZUIVar*>(field())->boundAddress(), (void*)&concentration(0, 0, 0)->value);
}

// A concentration field writes the model's value while a background run reads it: the
// store holds the structure lock the run holds (ThreadSanitizer reports the race
// otherwise), and a run after the edits starts from the last value typed.
class ConcentrationTableThreads : public ConcentrationTable {};

TEST_F(ConcentrationTableThreads, EditsWhileARunSimulatesTheExperiment) {
    addMaster();
    finishModel();
    build(0, 0);
    ASSERT_FALSE(fields.empty());
    ZUIVar* field = static_cast<ZUIVar*>(fields[0]);
    ASSERT_EQ(field->boundAddress(), (void*)&concentration(0, 0, 0)->value);

    BackgroundRuns runs;
    double last = 0;
    // setDouble returns the value the field stored. The last of the 40 edits is near 1.4, and that
    // returned value is what the model is compared with.
    for (int k = 1; k <= 40; k++) last = field->setDouble(1.0 + 0.01 * k);
    // The background runs are stopped before the values are read and before the test's own
    // simulation starts, so nothing else is at work on the experiment.
    runs.stop();

    EXPECT_EQ(concentration(0, 0, 0)->value, last);
    ASSERT_EQ(kSystem.simulate(1, 20), 1);
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_GT(e->traceC.cols, 0);
    // The first point of the first column is A's starting concentration, so it has to equal the
    // last edit.
    EXPECT_DOUBLE_EQ(e->traceC.getColPtr(0)[0], last);
}

}  // namespace
