// Series and equilibrium entries of the experiment editor: lists that make, resize and
// collapse a series, equilibrium titrations (also typed as pH, and through a project's
// save and reopen), fixed and purge marks, condition series, and the entries refused:
// pulse-chase experiments, the experiment limit and messages left from a deleted model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_experiment_series.h"
#include "kin_loadsave.h"
#include "kin_util.h"
#include "scratch_folder.h"
#include "zmsg.h"

namespace {

// Sends the series handlers the messages an editor field would send and checks the outcome in four
// places: the number of experiments, the value each member holds, the marks in viewInfo and the
// queued messages. Experiment 0 is the master of the series, and its slaves follow it in kSystem.
// Entries go to experimentSelected, which tests may move to simulate stale messages. Accepted
// edits queue Kin_ModelDirty, while refusals the user should see queue a titled box, so tests
// drain the queue before the step they want to judge. The derived fixtures rerun the same setup
// with a pH reagent or with temperature dependence.
typedef KineticParameterInfo KPI;

// The types of the queued messages, and the texts of message boxes, the queue left empty.
std::vector<std::string> takeQueuedTypes() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        // Each entry is the type followed by the optional parts, as in "Kin_ModelDirty exp=0", so
        // tests search it for a part of the text instead of comparing it whole.
        std::string t = m->getS("type", "");
        if (m->has("exp")) t += " exp=" + std::string(m->getS("exp", ""));
        if (m->has("title")) t += " title=" + std::string(m->getS("title", ""));
        out.push_back(t);
        delete m;
    }
    return out;
}

// Matches any part of an entry: "Kin_ModelDirty" is found with or without an experiment after it,
// so its absence rules out both forms.
bool contains(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& s : list)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

class SeriesEdits : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        modelClear(1);
        // mechanism() is virtual, so a derived fixture gets its own reaction here without
        // repeating the setup. The observable "B" below has to exist in whichever mechanism is
        // returned.
        ASSERT_EQ(kSystem.reactionsAddByFullText(mechanism()), 1);
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 2);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        // Gives the lone experiment the name "Experiment 1", from which the lettered names of a
        // series are later expected.
        renameExperiments(kSystem);
        modelValid = 1;
        experimentSelected = 0;
        // Building the model may leave messages behind; tests that expect an empty queue rely on
        // this drain.
        takeQueuedTypes();
    }
    void TearDown() override {
        takeQueuedTypes();
        modelClear(1);
        modelValid = 0;
        experimentSelected = -1;
        ZuiRootTest::TearDown();
    }
    virtual const char* mechanism() { return "A = B"; }

    // Looked up afresh on each call, because clearing and loading a model replaces the
    // experiments; a pointer kept across that would be stale.
    KineticExperiment* master() { return kSystem.experiments.vec[0]; }
    int reagent(const char* name) { return kSystem.reagentFindByName(name); }

    // Sends what the field of reagent r of the selected experiment sends for the entry keys.
    void concEntry(int r, const char* keys, bool pH = false) {
        // The keys are appended to the address, giving for example "exp=0 which=0 seriesCount=2
        // val0=1 val1=2". Since exp is taken from experimentSelected, a message for an experiment
        // that is not selected has to be built by hand.
        ZHashTable* msg = zHashTable("type=Kin_InitialConcSeriesEdit exp=%d which=%d %s", experimentSelected, r, keys);
        if (pH) handleKin_InitialConcSeriesEditpH(msg);
        else handleKin_InitialConcSeriesEdit(msg);
        delete msg;
    }

    // Concentrations of reagent r in step 0, one per member in series order.
    std::vector<double> seriesValues(int r) {
        v2::ZTLVec<KineticExperiment*> members;
        // The 1 asks for the master too, so a lone experiment gives one value and a series of
        // three gives three, master first.
        master()->getSeries(members, 1);
        std::vector<double> out;
        for (size_t j = 0; j < members.size(); j++)
            out.push_back(kSystem.paramGetIC(members[j]->getExperimentIndex(), r));
        return out;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < kSystem.experiments.count; i++)
            out.push_back(attributeText(kSystem.experiments.vec[i]->viewInfo, "name", ""));
        return out;
    }
};

}  // namespace

TEST_F(SeriesEdits, ListsMakeResizeAndCollapseTheSeries) {
    int A = reagent("A");
    // The handler logs the steps it takes to stdout; capturing them shows which path it took as
    // well as the result.
    testing::internal::CaptureStdout();
    concEntry(A, "seriesCount=3 val0=1 val1=2 val2=3");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names(), (std::vector<std::string>{"Experiment 1a", "Experiment 1b", "Experiment 1c"}));
    EXPECT_EQ(seriesValues(A), (std::vector<double>{1, 2, 3}));
    // The master records which reagent and which step vary; later entries are judged against this
    // pair.
    EXPECT_EQ(master()->reagentIndexForSeries, A);
    EXPECT_EQ(master()->mixstepIndexForSeries, 0);
    EXPECT_EQ(logcounter > 0, true);
    EXPECT_NE(out.find("ICSE "), std::string::npos);
    // The numbers are the sizes before and after: one experiment becomes a series of three.
    EXPECT_NE(out.find(": destroySeries(1)/createSeries(3)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(": realloc/compile system\n"), std::string::npos);
    EXPECT_NE(out.find(": clear/create modelUI (didReparam=1)\n"), std::string::npos);
    EXPECT_TRUE(contains(takeQueuedTypes(), "Kin_ModelDirty exp=0"));
    // Every new slave's list of measured traces has one entry per observable slot.
    for (int i = 1; i < kSystem.experiments.count; i++)
        EXPECT_EQ(kSystem.experiments.vec[i]->measured.size(), 1u) << i;

    // A shorter list in the varying field drops the extra member and replaces the remaining
    // values.
    concEntry(A, "seriesCount=2 val0=1.5 val1=2.25");
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(seriesValues(A), (std::vector<double>{1.5, 2.25}));

    // One value in the field that varies ends the series: the slave goes, the master takes the 5,
    // the recorded reagent returns to -1 and the name loses its letter.
    concEntry(A, "seriesCount=1 val0=5");
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(seriesValues(A), (std::vector<double>{5}));
    EXPECT_EQ(master()->reagentIndexForSeries, -1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Experiment 1"}));
}

TEST_F(SeriesEdits, ASecondReagentsListKeepsOrRebuildsTheSeries) {
    int A = reagent("A"), B = reagent("B");
    concEntry(A, "seriesCount=2 val0=1 val1=2");
    // Kept only to compare addresses: a rebuilt series would hold a different object, even with
    // equal values.
    KineticExperiment* slave = kSystem.experiments.vec[1];
    concEntry(B, "seriesCount=2 val0=0.5 val1=0.25");
    EXPECT_EQ(kSystem.experiments.vec[1], slave) << "the same count keeps the series";
    // Both reagents now vary from member to member, and the first list must survive the second.
    EXPECT_EQ(seriesValues(A), (std::vector<double>{1, 2}));
    EXPECT_EQ(seriesValues(B), (std::vector<double>{0.5, 0.25}));

    // One value in a field that varies with another sets every member and keeps the series.
    concEntry(B, "seriesCount=1 val0=7");
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(seriesValues(B), (std::vector<double>{7, 7}));

    // Three values do not fit two members, so the series is rebuilt, and B takes over from A as
    // the recorded reagent.
    concEntry(B, "seriesCount=3 val0=1 val1=2 val2=3");
    EXPECT_EQ(kSystem.experiments.count, 3);
    EXPECT_EQ(master()->reagentIndexForSeries, B);
    EXPECT_EQ(seriesValues(B), (std::vector<double>{1, 2, 3}));
}

TEST_F(SeriesEdits, OneValueInAFieldThatDoesNotVaryChangesNothing) {
    // Read from the model rather than assumed, so the test does not depend on the default
    // concentration.
    double before = kSystem.paramGetIC(0, reagent("B"));
    testing::internal::CaptureStdout();
    // B is in no series and carries no mark, so the handler returns early without storing the 9 or
    // queueing anything.
    concEntry(reagent("B"), "seriesCount=1 val0=9");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(": early out for 1 numeric edit\n"), std::string::npos) << out;
    EXPECT_EQ(kSystem.paramGetIC(0, reagent("B")), before);
    EXPECT_TRUE(takeQueuedTypes().empty());
}

TEST_F(SeriesEdits, FixedAndPurgeMarksFollowTheEntry) {
    int A = reagent("A");
    // A single value that also sets a mark is not left alone like a bare one: both the mark and
    // the 5 are stored. The mark's key is made of the step and the reagent name, here step 0 and
    // A.
    concEntry(A, "seriesCount=1 isFixedConcentration=1 val0=5");
    EXPECT_EQ(master()->viewInfo.getI("fixedReagentMix0A", 0), 1);
    EXPECT_EQ(kSystem.paramGetIC(0, A), 5);
    EXPECT_TRUE(contains(takeQueuedTypes(), "Kin_ModelDirty exp=0"));

    // Planted by hand to show that a new purge entry also drops the hold kept for the same reagent
    // and step.
    master()->viewInfo.putI("purgeReagentMix0AHold", 1);
    // Fixed and purge exclude each other, so setting the second must remove the first.
    concEntry(A, "seriesCount=1 isPurge=1 val0=0");
    EXPECT_FALSE(master()->viewInfo.has("fixedReagentMix0A"));
    EXPECT_EQ(master()->viewInfo.getI("purgeReagentMix0A", 0), 1);
    EXPECT_FALSE(master()->viewInfo.has("purgeReagentMix0AHold"));

    // An entry with neither flag removes the remaining mark, and its value is stored although the
    // field is in no series.
    concEntry(A, "seriesCount=1 val0=3");
    EXPECT_FALSE(master()->viewInfo.has("purgeReagentMix0A"));
    EXPECT_EQ(kSystem.paramGetIC(0, A), 3);
    EXPECT_EQ(kSystem.experiments.count, 1);
}

TEST_F(SeriesEdits, EquilibriumEntryMakesOneSlaveAndSurvivesSaveAndReopen) {
    int A = reagent("A");
    // A titration keeps just its two ends as members, 10 in the master and 100 in the slave; the 8
    // steps between are only a number in viewInfo, so the experiment count stays at 2.
    concEntry(A, "seriesCount=2 isEquilibrium=1 val0=10 val1=100 start=10 end=100 steps=8");
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(master()->viewInfo.getI("isEquilibrium", 0), 1);
    EXPECT_EQ(master()->viewInfo.getD("eqStart", 0), 10);
    EXPECT_EQ(master()->viewInfo.getD("eqEnd", 0), 100);
    EXPECT_EQ(master()->viewInfo.getI("eqSteps", 0), 8);
    // The entry did not send this key, yet 0 has to be written; the fallback of -1 tells a stored
    // 0 from a missing one.
    EXPECT_EQ(master()->viewInfo.getI("eqStepsExp", -1), 0);
    EXPECT_EQ(master()->mixstepDomain, 0);
    EXPECT_EQ(seriesValues(A), (std::vector<double>{10, 100}));
    std::vector<std::string> queued = takeQueuedTypes();
    EXPECT_TRUE(contains(queued, "ZUISet"));

    // A new range for the same reagent and step only updates the range and the values.
    KineticExperiment* slave = kSystem.experiments.vec[1];
    concEntry(A, "seriesCount=2 isEquilibrium=1 val0=20 val1=40 start=20 end=40 steps=4");
    // The same object shows that the range was updated in place, without destroying and creating
    // the series.
    EXPECT_EQ(kSystem.experiments.vec[1], slave);
    EXPECT_EQ(master()->viewInfo.getD("eqStart", 0), 20);
    EXPECT_EQ(master()->viewInfo.getI("eqSteps", 0), 4);
    EXPECT_EQ(seriesValues(A), (std::vector<double>{20, 40}));

    ScratchFolder dir;
    std::string path = dir.file("eq.mec");
    ASSERT_EQ(modelSave(path.c_str()), 1);
    // Emptying the model first ensures that what is checked below comes from the saved file. The
    // slave pointer taken above is not to be used from here on.
    modelClear(1);
    ASSERT_TRUE(modelLoad(path.c_str()));
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(master()->viewInfo.getI("isEquilibrium", 0), 1);
    EXPECT_EQ(master()->viewInfo.getD("eqStart", 0), 20);
    EXPECT_EQ(master()->viewInfo.getD("eqEnd", 0), 40);
    EXPECT_EQ(master()->viewInfo.getI("eqSteps", 0), 4);
    EXPECT_EQ(seriesValues(A), (std::vector<double>{20, 40}));

    // A plain value in the titrated field removes the equilibrium.
    experimentSelected = 0;
    takeQueuedTypes();
    concEntry(A, "seriesCount=1 val0=3");
    EXPECT_EQ(kSystem.experiments.count, 1);
    // All five keys have to go, or a leftover range would describe a titration that no longer
    // exists.
    for (const char* key : {"isEquilibrium", "eqStart", "eqEnd", "eqSteps", "eqStepsExp"})
        EXPECT_FALSE(master()->viewInfo.has(key)) << key;
    EXPECT_EQ(seriesValues(A), (std::vector<double>{3}));
}

TEST_F(SeriesEdits, AListInAnotherFieldOfAnEquilibriumRemovesIt) {
    concEntry(reagent("A"), "seriesCount=2 isEquilibrium=1 val0=1 val1=2 start=1 end=2 steps=5");
    // B's list of three cannot live beside A's two ends, so the titration is given up, its keys
    // are removed and B becomes the reagent of the new series.
    concEntry(reagent("B"), "seriesCount=3 val0=1 val1=2 val2=3");
    EXPECT_EQ(kSystem.experiments.count, 3);
    EXPECT_FALSE(master()->viewInfo.has("isEquilibrium"));
    EXPECT_EQ(master()->reagentIndexForSeries, reagent("B"));
}

TEST_F(SeriesEdits, PulseChaseExperimentsRefuseSeriesAndCollapse) {
    int A = reagent("A");
    // A pulse-chase experiment: the chase member differs from the master in A.
    kSystem.addSeriesExperiment(0, A, 0, 0);
    master()->viewInfo.putI("isPulseChase", 1);
    // Allocated after the second member was added, so that member 1 has a parameter for paramSetIC
    // to write to.
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetIC(0, A, 1);
    // 1 and 4 match none of the entries below, so even a partly applied entry would show up in the
    // values.
    kSystem.paramSetIC(1, A, 4);
    kSystem.compile();
    // The three ways an entry could alter the pair: a longer list, a titration that would fit the
    // two members, and a single value that would collapse them.
    for (const char* keys : {"seriesCount=3 val0=1 val1=2 val2=3",
                             "seriesCount=2 isEquilibrium=1 val0=1 val1=2 start=1 end=2 steps=3",
                             "seriesCount=1 val0=5"}) {
        concEntry(A, keys);
        EXPECT_EQ(kSystem.experiments.count, 2) << keys;
        EXPECT_EQ(seriesValues(A), (std::vector<double>{1, 4})) << keys;
        EXPECT_FALSE(master()->viewInfo.has("isEquilibrium"));
        EXPECT_EQ(master()->viewInfo.getI("isPulseChase", 0), 1);
        std::vector<std::string> queued = takeQueuedTypes();
        EXPECT_TRUE(contains(queued, "title=Conflict")) << keys;
        EXPECT_FALSE(contains(queued, "Kin_ModelDirty")) << keys;
    }
}

TEST_F(SeriesEdits, ASeriesPastTheExperimentLimitIsRefused) {
    std::string keys = "seriesCount=" + std::to_string(KIN_EXPERIMENTS_MAX + 1);
    // The loop includes its upper bound, which makes KIN_EXPERIMENTS_MAX + 1 values, one more than
    // allowed.
    for (int i = 0; i <= KIN_EXPERIMENTS_MAX; i++) keys += " val" + std::to_string(i) + "=1";
    concEntry(reagent("A"), keys.c_str());
    // The list is refused as a whole, not cut down to the members that would fit.
    EXPECT_EQ(kSystem.experiments.count, 1);
    std::vector<std::string> queued = takeQueuedTypes();
    EXPECT_TRUE(contains(queued, "title=Series"));
    EXPECT_FALSE(contains(queued, "Kin_ModelDirty"));

    // Exactly the limit is accepted. The master counts towards it, as the total afterwards equals
    // KIN_EXPERIMENTS_MAX.
    keys = "seriesCount=" + std::to_string(KIN_EXPERIMENTS_MAX);
    for (int i = 0; i < KIN_EXPERIMENTS_MAX; i++) keys += " val" + std::to_string(i) + "=" + std::to_string(i);
    concEntry(reagent("A"), keys.c_str());
    EXPECT_EQ(kSystem.experiments.count, KIN_EXPERIMENTS_MAX);
}

TEST_F(SeriesEdits, MessagesForAnotherOrAGoneExperimentAreIgnored) {
    concEntry(reagent("A"), "seriesCount=2 val0=1 val1=2");
    takeQueuedTypes();
    int count = kSystem.experiments.count;
    experimentSelected = 0;
    // Another experiment, a reagent or a step the model no longer has.
    ZHashTable* other = zHashTable("type=Kin_InitialConcSeriesEdit exp=1 which=0 seriesCount=3 val0=1 val1=2 val2=3");
    handleKin_InitialConcSeriesEdit(other);
    delete other;
    // The mechanism has only the reagents A and B, so index 7 points at nothing.
    concEntry(7, "seriesCount=3 val0=1 val1=2 val2=3");
    // This selected step stays set for the rest of the test.
    master()->viewInfo.putI("mixstepSelected", 4);
    concEntry(reagent("A"), "seriesCount=3 val0=1 val1=2 val2=3");
    // Now the message and the selection agree, but on an experiment that does not exist, so
    // comparing the two is not enough.
    experimentSelected = 9;
    concEntry(reagent("A"), "seriesCount=3 val0=1 val1=2 val2=3");
    EXPECT_EQ(kSystem.experiments.count, count);
    // Stale messages are dropped silently: unlike a refused entry, they bring up no box.
    EXPECT_TRUE(takeQueuedTypes().empty());
}

class PHSeriesEdits : public SeriesEdits {
  protected:
    const char* mechanism() override { return "A + pH = B"; }
};

// A pH becomes the concentration 10^(6 - pH), that is, in micromolar: 5 gives 10, 6 gives 1 and 7
// gives 0.1.
TEST_F(PHSeriesEdits, PHValuesBecomeConcentrations) {
    int H = reagent("pH");
    ASSERT_GE(H, 0);
    concEntry(H, "seriesCount=2 isEquilibrium=1 val0=5 val1=7 start=5 end=7 steps=6", true);
    ASSERT_EQ(kSystem.experiments.count, 2);
    // A higher pH means a lower concentration, so the range typed as 5 to 7 would run from 10 down
    // to 0.1. It is stored in ascending order, while the two members below keep the order of the
    // entry.
    EXPECT_DOUBLE_EQ(master()->viewInfo.getD("eqStart", 0), 0.1);
    EXPECT_DOUBLE_EQ(master()->viewInfo.getD("eqEnd", 0), 10);
    std::vector<double> v = seriesValues(H);
    EXPECT_DOUBLE_EQ(v[0], 10);
    EXPECT_DOUBLE_EQ(v[1], 0.1);

    // A plain list of three replaces the titration and goes through the same conversion.
    concEntry(H, "seriesCount=3 val0=5 val1=6 val2=7", true);
    v = seriesValues(H);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_DOUBLE_EQ(v[0], 10);
    EXPECT_DOUBLE_EQ(v[1], 1);
    EXPECT_DOUBLE_EQ(v[2], 0.1);
}

class ConditionSeriesEdits : public SeriesEdits {
  protected:
    void SetUp() override {
        SeriesEdits::SetUp();
        // The base setup has already compiled the model without this dependence, so parameters are
        // allocated and the system compiled again after it is set.
        kSystem.viewInfo.putI("rateDependType", KineticSystem::DependTemperature);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    double temperature(int index) {
        // Temperature is looked up per experiment; -1 reports that the parameter is missing and
        // equals none of the temperatures used here.
        KPI* p = kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, index, 0);
        return p ? p->value : -1;
    }
    void conditionEntry(const char* keys) {
        // The series type of 2 is the value the master's viewInfo is later expected to hold. The
        // message is addressed to experiment 0 whatever the selection is.
        ZHashTable* msg = zHashTable("type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 %s", keys);
        handleKin_VoltageOrTemperatureSeriesEdit(msg);
        delete msg;
    }
};

TEST_F(ConditionSeriesEdits, TemperatureListsMakeAndCollapseTheSeries) {
    conditionEntry("seriesCount=3 val0=280 val1=298.15 val2=310");
    ASSERT_EQ(kSystem.experiments.count, 3);
    EXPECT_EQ(master()->viewInfo.getI("seriesType", -1), 2);
    EXPECT_EQ(temperature(0), 280);
    EXPECT_EQ(temperature(1), 298.15);
    EXPECT_EQ(temperature(2), 310);
    EXPECT_TRUE(contains(takeQueuedTypes(), "Kin_ModelDirty exp=0"));

    // One value collapses the series, and the remaining experiment takes it.
    conditionEntry("seriesCount=1 val0=300");
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(temperature(0), 300);

    // The mark alone is enough for a refusal, even though the experiment has no second member
    // here.
    master()->viewInfo.putI("isPulseChase", 1);
    takeQueuedTypes();
    conditionEntry("seriesCount=2 val0=1 val1=2");
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_TRUE(contains(takeQueuedTypes(), "title=Conflict"));
}

// A titration holds its reagent's two ends in its two members: a condition series cannot
// share them, whichever comes first, and a refused entry changes nothing.
TEST_F(ConditionSeriesEdits, ATitrationAndATemperatureSeriesRefuseEachOther) {
    int A = reagent("A"), B = reagent("B");
    concEntry(B, "seriesCount=2 isEquilibrium=1 val0=0.1 val1=10 start=0.1 end=10 steps=5");
    ASSERT_EQ(kSystem.experiments.count, 2);
    takeQueuedTypes();
    // The first list would need another member; the second has as many values as the titration has
    // members, so it would fit the existing pair and must be refused for its meaning, not its
    // length.
    for (const char* keys : {"seriesCount=3 val0=290 val1=300 val2=310", "seriesCount=2 val0=290 val1=300"}) {
        testing::internal::CaptureStdout();
        conditionEntry(keys);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("refused: You may not define a temperature series when the experiment is an equilibrium "
                           "titration of B."),
                  std::string::npos)
            << out;
        EXPECT_EQ(kSystem.experiments.count, 2) << keys;
        EXPECT_EQ(master()->reagentIndexForSeries, B) << keys;
        EXPECT_EQ(master()->viewInfo.getD("eqStart", 0), 0.1);
        EXPECT_EQ(master()->viewInfo.getD("eqEnd", 0), 10);
        // Neither the ends in B nor the untouched A may change, and equal temperatures in both
        // members show that the list was not applied to one of them before the refusal.
        EXPECT_EQ(seriesValues(B), (std::vector<double>{0.1, 10})) << keys;
        EXPECT_EQ(seriesValues(A), (std::vector<double>{1, 1})) << keys;
        EXPECT_EQ(temperature(0), temperature(1));
        std::vector<std::string> queued = takeQueuedTypes();
        EXPECT_TRUE(contains(queued, "title=Conflict")) << keys;
        EXPECT_FALSE(contains(queued, "Kin_ModelDirty")) << keys;
    }
    // One temperature for the whole titration is no series: the field's plain edit stores it.
    conditionEntry("seriesCount=1 val0=305");
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_FALSE(contains(takeQueuedTypes(), "title=Conflict"));

    // The other way round: a temperature series first, then a titration.
    concEntry(B, "seriesCount=1 val0=0.5");
    ASSERT_EQ(kSystem.experiments.count, 1);
    conditionEntry("seriesCount=3 val0=290 val1=300 val2=310");
    ASSERT_EQ(kSystem.experiments.count, 3);
    takeQueuedTypes();
    testing::internal::CaptureStdout();
    concEntry(B, "seriesCount=2 isEquilibrium=1 val0=0.1 val1=10 start=0.1 end=10 steps=5");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("refused: You may not define an equilibrium titration when the experiment is a temperature "
                       "series."),
              std::string::npos)
        << out;
    EXPECT_EQ(kSystem.experiments.count, 3);
    EXPECT_FALSE(master()->viewInfo.has("isEquilibrium"));
    // The first and last temperatures and the member count show that the series was not torn down
    // before the conflict was found.
    EXPECT_EQ(temperature(0), 290);
    EXPECT_EQ(temperature(2), 310);
    EXPECT_EQ(seriesValues(B), (std::vector<double>{0.5, 0.5, 0.5}));
    std::vector<std::string> queued = takeQueuedTypes();
    EXPECT_TRUE(contains(queued, "title=Conflict"));
    EXPECT_FALSE(contains(queued, "Kin_ModelDirty"));
}

// A running job works from the series' values as well as from its members: both wait.
TEST_F(SeriesEdits, StructuralAndValueEditsWaitForARunningJob) {
    int A = reagent("A");
    concEntry(A, "seriesCount=2 val0=1 val1=2");
    takeQueuedTypes();
    // Stands in for a running fit. The flag is global and TearDown does not reset it, so the test
    // has to clear it again itself.
    globalFit.busy = 1;
    // One entry would change the number of members, the next would turn the series into a
    // titration; both are refused while the flag is set.
    concEntry(A, "seriesCount=3 val0=1 val1=2 val2=3");
    concEntry(A, "seriesCount=2 isEquilibrium=1 val0=1 val1=2 start=1 end=2 steps=3");
    EXPECT_EQ(kSystem.experiments.count, 2);
    std::vector<std::string> queued = takeQueuedTypes();
    EXPECT_TRUE(contains(queued, "title=Series"));
    EXPECT_FALSE(contains(queued, "Kin_ModelDirty"));
    // The same count only sets values: refused too, with the same box.
    concEntry(A, "seriesCount=2 val0=3 val1=4");
    EXPECT_EQ(seriesValues(A), (std::vector<double>{1, 2}));
    queued = takeQueuedTypes();
    EXPECT_TRUE(contains(queued, "title=Series"));
    EXPECT_FALSE(contains(queued, "Kin_ModelDirty"));
    globalFit.busy = 0;
    // The entry refused above now goes through, so only the flag had held it back.
    concEntry(A, "seriesCount=2 val0=3 val1=4");
    EXPECT_EQ(seriesValues(A), (std::vector<double>{3, 4}));
    // A second, separate flag blocks edits in the same way, here the collapse of the series; it is
    // global too and must be cleared before the test ends.
    gComputingDuvAvovi = true;
    concEntry(A, "seriesCount=1 val0=3");
    EXPECT_EQ(kSystem.experiments.count, 2);
    gComputingDuvAvovi = false;
    concEntry(A, "seriesCount=1 val0=3");
    EXPECT_EQ(kSystem.experiments.count, 1);
}
