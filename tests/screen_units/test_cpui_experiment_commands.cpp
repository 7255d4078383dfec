// The experiment editor's structural commands: new, copy and delete experiments with the
// series factors renumbered, the selection, new and delete mixing steps with the series
// and equilibrium they carry, the plotted step, the refusals while a job runs and at
// the experiment limit, and messages that name what no longer exists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpui_experiment_commands.h"
#include "editor_fixture.h"
#include "kin_exp_series.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "zuivar.h"

using namespace editortest;

namespace {

typedef KineticParameterInfo KPI;

// Experiments are addressed by list index here, not by id. The tests call addSeries before
// finishModel and the two value helpers after it, because those write into the parameter table
// that finishModel leaves behind.
class ExperimentCommands : public EditorTest {
  protected:
    // A master at list index master gets slaves slaves, its A varying as 1, 2, 3, ...
    void addSeries(int master, int slaves) {
        for (int k = 0; k < slaves; k++) kSystem.addSeriesExperiment(master, 0, 0, 0);
    }
    // getSeries with 1 as its second argument puts the master at position 0, so the master gets 1,
    // the first slave 2 and so on. The index is taken from the member itself because a series need
    // not be contiguous in the list.
    void varyA(int master) {
        v2::ZTLVec<KineticExperiment*> members;
        kSystem.experiments.vec[master]->getSeries(members, 1);
        for (size_t k = 0; k < members.size(); k++)
            kSystem.paramSetIC(members[k]->getExperimentIndex(), 0, 1.0 + (double)k);
    }
    // Switches a factor on for the master's series and sets its members' values to
    // base + 0.1 k.
    void factorsOn(int master, const char* prefix, double base) {
        // A prefix other than "scale_" switches the offset on, so a misspelt one would only show
        // up at the name lookup below.
        KineticExperiment* e = kSystem.experiments.vec[master];
        if (!strcmp(prefix, "scale_")) setSeriesScaling(e, 1);
        else setSeriesOffset(e, 1);
        // The factors become parameters of their own, so the table is allocated and compiled again
        // after the switch is set and before a name is looked up. A parameter pointer taken before
        // this call must not be used after it.
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        v2::ZTLVec<KineticExperiment*> members;
        e->getSeries(members, 1);
        for (size_t k = 0; k < members.size(); k++) {
            std::string name = prefix + members[k]->seriesFactorSuffix();
            KPI* p = kSystem.paramGetByName(name.c_str());
            // A fatal assertion in a helper leaves only the helper. The calling test goes on and
            // fails at its own expectations.
            ASSERT_NE(p, nullptr) << name;
            p->value = base + 0.1 * (double)k;
        }
    }
    // A missing name gives -1 instead of a null dereference, so a test must not use -1 as an
    // expected factor value.
    static double value(const char* name) {
        KPI* p = kSystem.paramGetByName(name);
        return p ? p->value : -1;
    }
};

// The walk goes letter by letter from "a" and stops at the first letter with neither a scale nor
// an offset. With "a" scaled, "b" offset and "c" empty, two records are written for ordinal 4, and
// the records of ordinal 2 stay where they are.
TEST(ExperimentCommandHelpers, ScaleAndOffsetRecordsMoveToTheNewOrdinalUpToTheFirstGap) {
    ZHashTable saved(64);
    auto put = [&](const char* key, double v) {
        SavedKineticParameterInfo s = {v, 0, 1};
        saved.putB(key, &s, (int)sizeof s);
    };
    // The result is seeded with -1, which stands for "no such record" in the expectations below.
    // The length goes in as the size of the buffer, so it is set again on each call.
    auto get = [&](const char* key) {
        SavedKineticParameterInfo s = {-1, 0, 0};
        int len = (int)sizeof s, valLen = 0;
        return saved.bgetb(key, -1, &valLen, nullptr, 0, (char*)&s, &len) ? s.value : -1.0;
    };
    put("scale_2a", 1.5);
    put("offset_2b", 0.25);  // "b" has only the offset: the walk goes on
    put("scale_2d", 9);      // after the gap at "c": never reached
    copyScaleAndOffsetParams(saved, 2, 4);
    EXPECT_EQ(get("scale_4a"), 1.5);
    EXPECT_EQ(get("offset_4b"), 0.25);
    EXPECT_EQ(get("scale_4d"), -1.0);
    EXPECT_EQ(get("scale_2a"), 1.5);
}

TEST_F(ExperimentCommands, ReagentsOfTheRepeatedBlockOnlyAreNotShown) {
    kSystem.clear();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H\nH = I"), 1);
    // Before the block is marked, D counts as used. This shows that the zeros expected below come
    // from the two viewInfo entries and not from the reactions.
    EXPECT_EQ(reagentIsUsedByNonChainReaction(kSystem.reagentFindByName("D")), 1);
    // Three copies of a block of two pairs: pairs 2 to 5 are the copies.
    kSystem.viewInfo.putI("preprocessedLinkedReactionCount", 3);
    // With a stride of 2 the block is pairs 0 and 1 (A = B, B = C) and the copies run from C = D
    // to F = G. D occurs only in pairs 2 and 3 and is hidden. C also occurs in pair 1, and G also
    // in pair 6, so both stay shown.
    kSystem.viewInfo.putI("preprocessedLinkedReactionStride", 2);
    struct Case {
        const char* reagent;
        int shown;
    } cases[] = {{"A", 1}, {"C", 1}, {"D", 0}, {"F", 0}, {"G", 1}, {"I", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(reagentIsUsedByNonChainReaction(kSystem.reagentFindByName(c.reagent)), c.shown) << c.reagent;
}

// The new experiment goes to the end of the list, index 1, and is named by its one-based number. A
// concentration that can be looked up for it shows that the parameter table was rebuilt, and the
// dirty message names only the new index.
TEST_F(ExperimentCommands, NewExperimentIsAppendedAndSelected) {
    addMaster();
    finishModel();
    experimentSelected = 0;
    run(handleKin_NewExperiment, "type=Kin_NewExperiment");
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(experimentSelected, 1);
    EXPECT_EQ(attributeText(kSystem.experiments.vec[1]->viewInfo, "name", ""), "Experiment 2");
    EXPECT_NE(concentration(1, 0, 0), nullptr);
    EXPECT_EQ(named("Kin_ExperimentTabButton1")->getI("selected", 0), 1);
    Queued q;
    ASSERT_EQ(q.ofType("Kin_ModelDirty").size(), 1u);
    EXPECT_EQ(q.ofType("Kin_ModelDirty")[0]->getI("exp", 0), 1);
}

// Five experiments plus a copied series of three make eight, with the copied master at index 5 and
// its slaves at 6 and 7. Names and factors count masters and not list positions, so the copy is
// number 4: "Experiment 4a", scale_4a.
TEST_F(ExperimentCommands, CopyOfASeriesMasterTakesItsMembersValuesAndScaleFactors) {
    for (int i = 0; i < 3; i++) addMaster();
    addSeries(1, 2);  // list: masters 0, 1, 2, then the slaves of 1 at 3 and 4
    finishModel();
    varyA(1);
    factorsOn(1, "scale_", 1.5);
    experimentSelected = 1;
    run(handleKin_CopyExperiment, "type=Kin_CopyExperiment");
    ASSERT_EQ(kSystem.experiments.count, 8);
    KineticExperiment* copy = kSystem.experiments.vec[5];
    EXPECT_TRUE(copy->isMaster());
    EXPECT_EQ(experimentSelected, 5);
    // A slave refers to its master by id, not by list index. A copy that kept the source's id
    // would attach its slaves to the source series.
    for (int i = 6; i < 8; i++) EXPECT_EQ(kSystem.experiments.vec[i]->slaveToExperimentId, copy->id) << i;
    EXPECT_EQ(attributeText(copy->viewInfo, "name", ""), "Experiment 4a");
    EXPECT_EQ(attributeText(kSystem.experiments.vec[7]->viewInfo, "name", ""), "Experiment 4c");
    for (int k = 0; k < 3; k++) EXPECT_EQ(concentration(5 + k, 0, 0)->value, 1.0 + k) << k;
    // The copy's factors carry its own number and start at the source's values.
    EXPECT_DOUBLE_EQ(value("scale_4a"), 1.5);
    // The third member was set to 1.5 + 0.1 * 2 = 1.7, so the copied factors follow the member
    // order. The source's own factor must still be there afterwards.
    EXPECT_DOUBLE_EQ(value("scale_4c"), 1.7);
    EXPECT_DOUBLE_EQ(value("scale_2a"), 1.5);
    // The observable's text names its factor. After a copy it has to name the new one, or the
    // copied member would be scaled by the source's parameter.
    EXPECT_NE(std::string(kSystem.experiments.vec[6]->observableInstructions.vec[0]).find("scale_4b"), std::string::npos);
}

// Six experiments lose the plain master at index 1, so the fourth master becomes the third. Its
// offsets have to follow under the new number with their values, and the old names have to be
// gone.
TEST_F(ExperimentCommands, DeletingAMasterMovesTheLaterMastersOffsetsDownOneNumber) {
    for (int i = 0; i < 4; i++) addMaster();
    addSeries(3, 2);
    finishModel();
    varyA(3);
    factorsOn(3, "offset_", 0.2);
    // The value was computed as 0.2 + 0.1, which is not exactly the double 0.3. The comparison
    // therefore allows a few units in the last place.
    ASSERT_DOUBLE_EQ(value("offset_4b"), 0.3);
    experimentSelected = 1;
    run(handleKin_DeleteExperiment, "type=Kin_DeleteExperiment");
    ASSERT_EQ(kSystem.experiments.count, 5);
    EXPECT_DOUBLE_EQ(value("offset_3b"), 0.3);
    EXPECT_DOUBLE_EQ(value("offset_3c"), 0.4);
    EXPECT_EQ(kSystem.paramGetByName("offset_4b"), nullptr);
    // The index stays 1 because the next master has moved into that place.
    EXPECT_EQ(experimentSelected, 1);
    Queued q;
    ASSERT_EQ(q.ofType("Kin_ModelDirty").size(), 1u);
    // The dirty message carries -2 and not a list index, since the delete renumbers more than one
    // experiment.
    EXPECT_EQ(q.ofType("Kin_ModelDirty")[0]->getI("exp", 0), -2);
}

// Deleting index 1 moves the slave of master 0 into that place. Keeping the index would select a
// slave, so the selection falls back to master 0. Deleting that master takes its slave along and
// leaves the list empty, with -1 as the selection.
TEST_F(ExperimentCommands, SelectionAfterADeleteSkipsSlavesAndIsNoneWhenEmpty) {
    addMaster();
    addMaster();
    addSeries(0, 1);  // list: master 0, master 1, slave of 0 at 2
    finishModel();
    experimentSelected = 1;
    run(handleKin_DeleteExperiment, "type=Kin_DeleteExperiment");
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(experimentSelected, 0);
    run(handleKin_DeleteExperiment, "type=Kin_DeleteExperiment");
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(experimentSelected, -1);
    // A copy or delete still queued finds nothing selected and changes nothing.
    run(handleKin_CopyExperiment, "type=Kin_CopyExperiment");
    run(handleKin_DeleteExperiment, "type=Kin_DeleteExperiment");
    EXPECT_EQ(kSystem.experiments.count, 0);
}

TEST_F(ExperimentCommands, StructuralEditsAreRefusedWithABoxWhileAJobRuns) {
    addMaster();
    finishModel();
    experimentSelected = 0;
    dropQueued();
    // The two rounds raise one flag at a time, first the fit's and then the other computation's. A
    // handler that looked at only one of them would fail in one round.
    for (int job = 0; job < 2; job++) {
        globalFit.busy = job == 0;
        gComputingDuvAvovi = job == 1;
        for (auto handler : {handleKin_NewExperiment, handleKin_CopyExperiment, handleKin_DeleteExperiment,
                             handleKin_NewMixingStep}) {
            // The handler is called directly, so the type text does not matter. The queue is read
            // after each call, so one handler's box cannot stand in for another's.
            run(handler, "type=X");
            Queued q;
            EXPECT_TRUE(q.box("Computation Running")) << job;
        }
        EXPECT_EQ(kSystem.experiments.count, 1);
        EXPECT_EQ(kSystem.experiments.vec[0]->mixstepCount, 1);
        // The selection is refused without a word and the message marked used.
        ZHashTable* m = zHashTable("type=Kin_ExperimentSelect expNum=0");
        // The selection starts at -1, so an accepted message would show as 0. It goes back to 0
        // below because the copy and delete of the next round need a selected experiment.
        experimentSelected = -1;
        handleKin_ExperimentSelect(m);
        EXPECT_STREQ(m->getS("__used__", ""), "1");
        EXPECT_EQ(experimentSelected, -1);
        experimentSelected = 0;
        delete m;
        EXPECT_TRUE(Queued().msgs.empty());
    }
}

// The whole series counts: 130 experiments plus a copy of 129 would make 259, which is refused
// before a single one is added. The master without slaves adds one and gives 131.
TEST_F(ExperimentCommands, CopyThatWouldPassTheExperimentLimitIsRefused) {
    addMaster();
    addMaster();
    addSeries(0, KIN_EXPERIMENTS_MAX / 2);  // 2 + 128 experiments, a series of 129
    finishModel();
    experimentSelected = 0;
    run(handleKin_CopyExperiment, "type=Kin_CopyExperiment");
    EXPECT_EQ(kSystem.experiments.count, 130);
    EXPECT_TRUE(Queued().box("Too Many Experiments"));
    // The plain master fits.
    experimentSelected = 1;
    run(handleKin_CopyExperiment, "type=Kin_CopyExperiment");
    EXPECT_EQ(kSystem.experiments.count, 131);
}

TEST_F(ExperimentCommands, SelectionNamesAMasterOrIsIgnored) {
    addMaster();
    addMaster();
    addSeries(0, 1);
    finishModel();
    experimentSelected = 0;
    // Index 2 is a slave, 3 is past the end and -1 is below the start. None of them may replace
    // the current selection.
    for (const char* stale : {"expNum=2", "expNum=3", "expNum=-1"}) {
        run(handleKin_ExperimentSelect, (std::string("type=Kin_ExperimentSelect ") + stale).c_str());
        EXPECT_EQ(experimentSelected, 0) << stale;
    }
    run(handleKin_ExperimentSelect, "type=Kin_ExperimentSelect expNum=1");
    EXPECT_EQ(experimentSelected, 1);
    Queued q;
    ASSERT_EQ(q.ofType("ZUISet").size(), 1u);
    EXPECT_STREQ(q.ofType("ZUISet")[0]->getS("toZUI", ""), "flowView");
}

// ---------------------------------------------------------------------------
// Mixing steps
// ---------------------------------------------------------------------------

class MixingStepCommands : public ExperimentCommands {
  protected:
    // The steps get durations 1, 2 and 5, and the added ones dilutions 0.5 and 0.25. The values
    // differ so that a test can tell which step was copied, moved or removed.
    KineticExperiment* threeSteps() {
        KineticExperiment* e = addMaster();
        e->mixstepSetDuration(0, 1);
        e->newMixstep(nullptr, 0.5, 2);
        e->newMixstep(nullptr, 0.25, 5);
        return e;
    }
};

// The copy goes to the end, index 3, and takes duration 2 and dilution 0.5 from the selected step
// 1, not the 5 and 0.25 of the last step. Both members need it, since a series shares its step
// layout.
TEST_F(MixingStepCommands, NewStepCopiesTheSelectedOneIntoEveryMemberOfAnEquilibrium) {
    KineticExperiment* e = threeSteps();
    addSeries(0, 1);
    e->viewInfo.putI("isEquilibrium", 1);
    finishModel();
    experimentSelected = 0;
    e->viewInfo.putI("mixstepSelected", 1);
    run(handleKin_NewMixingStep, "type=Kin_NewMixingStep");
    for (int i = 0; i < 2; i++) {
        KineticExperiment* m = kSystem.experiments.vec[i];
        ASSERT_EQ(m->mixstepCount, 4) << i;
        EXPECT_EQ(m->mixsteps[3].duration, 2) << i;
        EXPECT_EQ(m->mixsteps[3].dilution, 0.5) << i;
        EXPECT_NE(concentration(i, 3, 0), nullptr) << i;
    }
    EXPECT_EQ(e->viewInfo.getI("mixstepSelected", 0), 2);
}

TEST_F(MixingStepCommands, NoStepBeyondTheLimit) {
    KineticExperiment* e = addMaster();
    // A new master already has one step, so the loop starts at 1 and stops exactly at the limit.
    for (int i = 1; i < MAX_MIX_STEPS; i++) e->newMixstep(nullptr, 1, 1);
    finishModel();
    experimentSelected = 0;
    run(handleKin_NewMixingStep, "type=Kin_NewMixingStep");
    EXPECT_EQ(e->mixstepCount, MAX_MIX_STEPS);
}

// Step 1 is where A varies as 10, 20, 30, so without it the members have nothing left to differ
// in. The slaves go, the series step becomes -1, and the scaling is switched off with its factor
// taken out of the observable.
TEST_F(MixingStepCommands, DeletingTheStepOfAConcentrationSeriesTearsTheSeriesDown) {
    KineticExperiment* e = threeSteps();
    kSystem.addSeriesExperiment(0, 0, 1, 0);
    kSystem.addSeriesExperiment(0, 0, 1, 0);
    finishModel();
    for (int i = 0; i < 3; i++) concentration(i, 1, 0)->value = 10.0 * (i + 1);
    factorsOn(0, "scale_", 1);
    experimentSelected = 0;
    e->viewInfo.putI("mixstepSelected", 1);
    run(handleKin_DelMixingStep, "type=Kin_DelMixingStep");
    ASSERT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(e->mixstepCount, 2);
    EXPECT_EQ(e->mixstepIndexForSeries, -1);
    EXPECT_EQ(e->viewInfo.getI("fitSeriesWithScaling", 0), 0);
    EXPECT_EQ(std::string(e->observableInstructions.vec[0]), "B");
    // The former step 2, with duration 5, has moved down to index 1. The selection keeps its
    // number and now means that step.
    EXPECT_EQ(e->mixsteps[1].duration, 5);
    EXPECT_EQ(e->viewInfo.getI("mixstepSelected", -1), 1);
    // The panels are already built on the new parameter table, before any frame.
    ZUI* step = named(kinWidgetName("Kin_MixstepPanel", 0, 1));
    // This walk goes from the step panel to its table, past the label to the first field. The
    // field has to be bound to the current table's value, because a binding from before the delete
    // would point into freed memory.
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(static_cast<ZUIVar*>(step->headChild->nextSibling->headChild->nextSibling)->boundAddress(),
              (void*)&concentration(0, 1, 0)->value);
}

// The titration varies A in step 2, so deleting that step removes the slave and the five
// equilibrium keys. The keys are tested for presence, since a stored 0 would not count as removed.
// The deleted step was the last one, so the selection drops from 2 to 1.
TEST_F(MixingStepCommands, DeletingTheTitrationStepEndsTheEquilibrium) {
    KineticExperiment* e = threeSteps();
    kSystem.addSeriesExperiment(0, 0, 2, 0);
    for (const char* key : {"isEquilibrium", "eqStart", "eqEnd", "eqSteps", "eqStepsExp"}) e->viewInfo.putI(key, 1);
    finishModel();
    experimentSelected = 0;
    e->viewInfo.putI("mixstepSelected", 2);
    dropQueued();
    run(handleKin_DelMixingStep, "type=Kin_DelMixingStep");
    ASSERT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(e->mixstepCount, 2);
    for (const char* key : {"isEquilibrium", "eqStart", "eqEnd", "eqSteps", "eqStepsExp"})
        EXPECT_FALSE(e->viewInfo.has(key)) << key;
    EXPECT_EQ(e->viewInfo.getI("mixstepSelected", -1), 1);
    Queued q;
    int enabled = 0;
    // A missing val reads as 1 here, so only a message that really sets the switch to 0 is
    // counted.
    for (ZHashTable* m : q.ofType("ZUISet"))
        enabled += !strcmp(m->getS("toZUI", ""), "Kin_MixstepShowAll0") && m->getI("val", 1) == 0;
    EXPECT_EQ(enabled, 1);
}

// B differs between the members in step 0, so the series is more than its step 1. Tearing it down
// would lose those values, and the delete is refused with a box. Step 2 carries no variation and
// can go from both members.
TEST_F(MixingStepCommands, TheSeriesStepWithOtherVaryingValuesIsKept) {
    KineticExperiment* e = threeSteps();
    kSystem.addSeriesExperiment(0, 0, 1, 0);
    finishModel();
    concentration(1, 1, 0)->value = 7;
    concentration(1, 0, 1)->value = 3;  // B varies in step 0 as well
    experimentSelected = 0;
    e->viewInfo.putI("mixstepSelected", 1);
    run(handleKin_DelMixingStep, "type=Kin_DelMixingStep");
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(e->mixstepCount, 3);
    EXPECT_TRUE(Queued().box("Mixing Step In Use"));
    // Another step goes from both members.
    e->viewInfo.putI("mixstepSelected", 2);
    run(handleKin_DelMixingStep, "type=Kin_DelMixingStep");
    EXPECT_EQ(e->mixstepCount, 2);
    EXPECT_EQ(kSystem.experiments.vec[1]->mixstepCount, 2);
    EXPECT_EQ(concentration(1, 1, 0)->value, 7);
}

TEST_F(MixingStepCommands, SelectingAStepPlotsItUnlessAllStepsArePlotted) {
    KineticExperiment* e = threeSteps();
    finishModel();
    experimentSelected = 0;
    e->mixstepDomain = 0;
    // The views have to exist first, because the "show all" switch is looked up by name further
    // down and the select handler depends on its state.
    viewExperimentsCreate();
    e->viewInfo.putI("mixstepSelected", 0);
    dropQueued();
    run(handleKin_MixingStepSelect, "type=Kin_MixingStepSelect which=0");
    EXPECT_TRUE(Queued().msgs.empty());
    run(handleKin_MixingStepSelect, "type=Kin_MixingStepSelect which=2");
    EXPECT_EQ(e->mixstepDomain, 2);
    EXPECT_EQ(Queued().ofType("Kin_ModelDirty").size(), 1u);
    // With the switch on, a click still moves the selection to step 1. The plotted step stays at 2
    // from the click before, and no model message is queued.
    named("Kin_MixstepShowAll0")->putI("selected", 1);
    run(handleKin_MixingStepSelect, "type=Kin_MixingStepSelect which=1");
    EXPECT_EQ(e->viewInfo.getI("mixstepSelected", -1), 1);
    EXPECT_EQ(e->mixstepDomain, 2);
    EXPECT_TRUE(Queued().msgs.empty());
    // A step deleted meanwhile is no step.
    run(handleKin_MixingStepSelect, "type=Kin_MixingStepSelect which=3");
    EXPECT_EQ(e->viewInfo.getI("mixstepSelected", -1), 1);
}

// A val of 1 plots the selected step, here index 1, and 0 plots all steps, stored as -1. Repeating
// the current choice queues nothing, which avoids a needless recalculation.
TEST_F(MixingStepCommands, PlotDomainIsAllStepsOrTheSelectedOne) {
    KineticExperiment* e = threeSteps();
    finishModel();
    experimentSelected = 0;
    e->viewInfo.putI("mixstepSelected", 1);
    run(handleKin_MixstepDomain, "type=Kin_MixstepDomain val=1");
    EXPECT_EQ(e->mixstepDomain, 1);
    EXPECT_EQ(Queued().ofType("Kin_ModelDirty").size(), 1u);
    run(handleKin_MixstepDomain, "type=Kin_MixstepDomain val=1");
    EXPECT_TRUE(Queued().msgs.empty());
    run(handleKin_MixstepDomain, "type=Kin_MixstepDomain val=0");
    EXPECT_EQ(e->mixstepDomain, -1);
}

}  // namespace
