// The option handlers of an experiment's panel: replayed checks change nothing, the plot
// mode button cycles through the modes the experiment allows, residuals need data, the
// weighting profile reaches the series, and single-molecule rates take only valid
// experiments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_util.h"
#include "kineticbase_trace.h"
#include "zmsg.h"

namespace {

// Feeds hand-built text messages to the option handlers of a one-reaction model with a single
// experiment, then judges each handler by what it left in viewInfo and in the message queue. The
// queue is shared by the whole program, so takeTypes empties it as it reads: each check of the
// queue sees only what was posted since the last drain. SetUp drains once more after building the
// model, which lets a test expect an empty queue from its first handler call on.
std::vector<std::string> takeTypes() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        out.push_back(m->getS("type", ""));
        delete m;
    }
    return out;
}

class ExperimentOptions : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        kSystem.newExperiment()->observableInstructions.add(strdup("B"));
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        modelValid = 1;
        experimentSelected = 0;
        takeTypes();
    }
    void TearDown() override {
        takeTypes();
        kSystem.clear();
        modelValid = 0;
        experimentSelected = -1;
        ZuiRootTest::TearDown();
    }
    KineticExperiment* e() { return kSystem.experiments.vec[0]; }
    // Splits text into key=value pairs at single spaces: "which=b val=2" puts which as "b" and val
    // as "2". Every word needs its '=' and no value can hold a space. The message lives on the
    // stack, so it is gone once the handler has returned.
    static void send(void (*handler)(ZHashTable*), const char* text) {
        ZHashTable msg;
        msg.putS("type", "test");
        for (const char* p = text; *p;) {
            const char* eq = strchr(p, '=');
            const char* end = strchr(p, ' ');
            if (!end) end = p + strlen(p);
            msg.putS(std::string(p, (size_t)(eq - p)).c_str(), std::string(eq + 1, (size_t)(end - eq - 1)).c_str());
            // Steps over the space, or stays on the terminating zero so that the loop ends.
            p = *end ? end + 1 : end;
        }
        handler(&msg);
    }
};

TEST_F(ExperimentOptions, ModeButtonCyclesThroughTheModesTheExperimentAllows) {
    struct Case {
        int transformed, spectra;
        std::vector<int> modes;  // after each press, from mode 2
    };
    // The cycle is 0, 1, 2, 3 and back to 0, with modes the experiment lacks skipped: 1 and 2 need
    // transformed observables, 3 needs spectra. With spectra only, the presses go from 2 to 3,
    // wrap to 0, then pass over 1 and 2 to reach 3 again.
    const Case cases[] = {
        {1, 0, {0, 1, 2, 0}},
        {0, 0, {0, 0, 0}},
        {0, 1, {3, 0, 3}},
        {1, 1, {3, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        e()->viewInfo.putI("hasTransformedObservables", c.transformed);
        e()->viewInfo.putI("hasObservableSpectra", c.spectra);
        // Starting from 2 even where transformed observables are missing also checks that the
        // first press leaves a mode the experiment does not allow.
        e()->viewInfo.putI("plotTransformedObservables", 2);
        for (size_t i = 0; i < c.modes.size(); i++) {
            send(handleKin_PlotTransformedObservables, "eIndex=0 buttonName=b");
            EXPECT_EQ(e()->viewInfo.getI("plotTransformedObservables", -1), c.modes[i])
                << c.transformed << c.spectra << " press " << i;
        }
    }
    EXPECT_STREQ(plotTransformedObservablesLabel(3), "Species Spectra");
}

TEST_F(ExperimentOptions, ReplayedChecksChangeNothing) {
    // No key is stored yet, so an unchecked box counts as the present state: nothing is posted,
    // and no explicit 0 is written either.
    send(handleKin_PlotLogX, "val=0");
    send(handleKin_SingleMolecule, "val=0");
    send(handleKin_PlotResiduals, "val=0");
    EXPECT_TRUE(takeTypes().empty());
    EXPECT_FALSE(e()->viewInfo.has("plotLogX"));
    send(handleKin_SingleMolecule, "val=1");
    // The comparison is exact, so the order of the two messages matters as well.
    EXPECT_EQ(takeTypes(), std::vector<std::string>({"ZUIShow", "Kin_ModelDirty"}));
    send(handleKin_SingleMolecule, "val=1");
    EXPECT_TRUE(takeTypes().empty());
}

TEST_F(ExperimentOptions, PlotCheckHidesThePanelOnceAndLaysTheGridOut) {
    ZUI* panel = place("ZUIPanel", "Kin_ExperimentPlotPanel0", 0, 0, 100, 100);
    send(handleKin_ExperimentPlotCheck, "expNum=0 selected=0");
    // The fallback of 1 differs from the expected 0, so a key that was not stored fails the check.
    EXPECT_EQ(e()->viewInfo.getI("expPlot", 1), 0);
    // The queue is only drained here, not dispatched, so the handler itself must have set the
    // panel's flag.
    EXPECT_EQ(panel->hidden, 1);
    std::vector<std::string> types = takeTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "Kin_ModelDirty"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "Kin_CombinedPlotsRefresh"), types.end());
    // The same state again must post nothing, or a replayed message would mark the model dirty
    // once more.
    send(handleKin_ExperimentPlotCheck, "expNum=0 selected=0");
    EXPECT_TRUE(takeTypes().empty());
    send(handleKin_ExperimentPlotCheck, "expNum=0 selected=1");
    EXPECT_EQ(panel->hidden, 0);
}

TEST_F(ExperimentOptions, ResidualsNeedMeasuredData) {
    send(handleKin_PlotResiduals, "val=1");
    EXPECT_FALSE(e()->viewInfo.has("plotResiduals"));
    KineticTrace* data = new KineticTrace;
    data->init(1, 2, 0, 0);
    // One sample in one trace is enough for the experiment to count as having data.
    data->add(0, std::vector<double>{1}.data(), nullptr, nullptr);
    e()->measured.resize(1, nullptr);
    e()->measured[0] = data;
    e()->measuredOwned = 1;
    send(handleKin_PlotResiduals, "val=1");
    EXPECT_EQ(e()->viewInfo.getI("plotResiduals", 0), 1);
}

TEST_F(ExperimentOptions, ToleranceIsStoredOnlyWhenItChanges) {
    e()->viewInfo.putD("integratorErrorTolerance", 1e-8);
    // Equal to the stored tolerance, so neither a write nor a dirty mark is due.
    send(handleKin_IntegratorErrorTolerance, "val=1e-8");
    EXPECT_TRUE(takeTypes().empty());
    send(handleKin_IntegratorErrorTolerance, "val=1e-6");
    EXPECT_DOUBLE_EQ(e()->viewInfo.getD("integratorErrorTolerance", 0), 1e-6);
    EXPECT_EQ(takeTypes(), std::vector<std::string>({"Kin_ModelDirty"}));
}

// A message stores what its control can hold: beyond a field's range or a check box's 0
// and 1 nothing is stored; the ends of the range are.
TEST_F(ExperimentOptions, ValuesBeyondTheirControlsRangesAreNotStored) {
    struct Case {
        void (*handler)(ZHashTable*);
        const char* key;
        const char* beyond;
        const char* end;
        double stored;
    } cases[] = {
        {handleKin_PlotSmoothing, "plotSmoothing", "val=11", "val=10", 10},
        {handleKin_MinExpLogX, "minLogscaleExponentX", "val=-10.5", "val=-10", -10},
        {handleKin_IntegratorErrorTolerance, "integratorErrorTolerance", "val=nan", "val=1e-4", 1e-4},
        {handleKin_FitWeight, "fitWeight", "val=4294967296", "val=0.001", 0.001},
        {handleKin_FitWeightProfileEdit, "customWeightingProfile_minWeight", "which=minWeight val=2",
         "which=minWeight val=1", 1},
        {handleKin_FitWeightProfileEdit, "customWeightingProfile_b", "which=b val=1e300", "which=b val=1000", 1000},
        {handleKin_FitWeightProfileEdit, "customWeightingProfile_decay", "which=decay val=2", "which=decay val=0", 0},
        {handleKin_ExcludeFromGlobalFits, "excludeFromGlobalFits", "val=2", "val=1", 1},
        {handleKin_PlotCombined, "plotCombined", "val=65535", "val=1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beyond);
        send(c.handler, c.beyond);
        // All rows work on the same experiment, so this holds only while no two rows use the same
        // key.
        EXPECT_FALSE(e()->viewInfo.has(c.key));
        send(c.handler, c.end);
        // No row stores -99, so a missing key cannot pass for a stored value.
        EXPECT_DOUBLE_EQ(attributeNumber(e()->viewInfo, c.key, -99), c.stored);
    }
}

TEST_F(ExperimentOptions, WeightingProfileDecaysToItsLimitAndReachesTheSeries) {
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    // The profile gets one column per time in traceOC, hence three columns for the times 0, 1 and
    // 2.
    e()->traceOC.init(1, 3, 0, 0);
    for (double t : {0.0, 1.0, 2.0}) e()->traceOC.add(t, std::vector<double>{0}.data(), nullptr, nullptr);
    send(handleKin_FitWeightProfileEdit, "which=minWeight val=0.25");
    send(handleKin_FitWeightProfileEditComplete, "which=b val=2");
    KineticTrace& w = e()->weightingProfile;
    ASSERT_EQ(w.cols, 3);
    // w(t) = 0.75 exp(-2 t / 2) + 0.25
    EXPECT_NEAR(w.data[0], 1.0, 1e-12);
    // With minWeight 0.25 and b 2 the weight falls from 0.75 + 0.25 = 1 at time 0 to 0.75 * 0.1353
    // + 0.25, about 0.3515, at time 2.
    EXPECT_NEAR(w.data[2], 0.75 * std::exp(-2.0) + 0.25, 1e-12);
    // The second member was given no times of its own in this test; its profile has to come from
    // the edit made on the first.
    KineticTrace& slave = kSystem.experiments.vec[1]->weightingProfile;
    ASSERT_EQ(slave.cols, 3);
    EXPECT_DOUBLE_EQ(slave.data[2], w.data[2]);
}

TEST_F(ExperimentOptions, SingleMoleculeRatesOfUnknownExperimentsAreIgnored) {
    // With one experiment the only valid index is 0, so -1 and 1 test the nearest wrong index on
    // either side.
    send(handleKin_SingleMoleculeRate, "which=1 val=1 exp=-1");
    send(handleKin_SingleMoleculeRate, "which=1 val=1 exp=1");
    EXPECT_TRUE(takeTypes().empty());
    send(handleKin_SingleMoleculeRate, "which=1 val=1 exp=0");
    EXPECT_EQ(e()->viewInfo.getI("singleMoleculeRate1", 0), 1);
    send(handleKin_SingleMoleculeRate, "which=1 val=0 exp=0");
    // Switching the rate off removes the key instead of storing 0.
    EXPECT_FALSE(e()->viewInfo.has("singleMoleculeRate1"));
}

}  // namespace
