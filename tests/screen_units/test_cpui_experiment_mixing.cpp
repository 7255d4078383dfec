// The mixing-step section of the experiment editor: step tabs and panels with their
// headings, the step buttons at the limits, the conditions each step shows, the series
// text of a varying condition, the equilibrium's single plotted step and its titration
// controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpui_experiment_conditions.h"
#include "cpui_experiment_initial.h"
#include "editor_fixture.h"
#include "kin_ui_names.h"
#include "zuivar.h"

using namespace editortest;

namespace {

typedef KineticParameterInfo KPI;

// Accepts null and returns null for it or for a childless widget, so calls can be nested; the
// result still needs a check before it is dereferenced.
ZUI* lastChild(ZUI* z) {
    ZUI* last = nullptr;
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) last = c;
    return last;
}

class MixingSection : public EditorTest {
  protected:
    // The old view goes first and its messages are dropped before the new one is built. What is
    // queued afterwards therefore comes from the build alone, which the temperature test relies on
    // when it counts messages.
    void rebuild() {
        viewExperimentsRemove();
        dropQueued();
        viewExperimentsCreate();
    }
    static ZUI* step(int e, int i) { return named(kinWidgetName("Kin_MixstepPanel", e, i)); }
    // The labels of step i's conditions table, in order.
    static std::vector<std::string> conditionLabels(int e, int i) {
        // The conditions table is the last child of a step's panel. Its cells alternate between
        // label and field, so the even positions are the labels: cells 0 to 3 of "Dilution, field,
        // Time, field" give two entries. A missing panel gives an empty list.
        ZUI* table = lastChild(step(e, i));
        std::vector<std::string> out;
        int k = 0;
        for (ZUI* c = table ? table->headChild : nullptr; c; c = c->nextSibling, k++)
            if (k % 2 == 0) out.push_back(c->getS("text", ""));
        return out;
    }
    // The search starts at one experiment's panel because the same button texts occur in the panel
    // of each experiment.
    static ZUI* button(int e, const char* text) {
        return findByText(named(kinWidgetName("Kin_ExperimentPanel", e)), text);
    }
};

TEST_F(MixingSection, OneTabAndPanelPerStepHeadedWithItsStartTime) {
    KineticExperiment* e = addMaster();
    // The durations are 1, 2 and 5, and a step starts at the sum of those before it: 0, 1 and 1 +
    // 2 = 3. The 5 of the last step shows up in no heading.
    e->mixstepSetDuration(0, 1);
    e->newMixstep(nullptr, 0.5, 2);
    e->newMixstep(nullptr, 0.5, 5);
    finishModel();
    // Set before the rebuild, because the build decides from it which tab is selected and which
    // panel is visible.
    e->viewInfo.putI("mixstepSelected", 2);
    rebuild();
    const char* headings[] = {"Mixing step 1 [ t=0 ]", "Mixing step 2 [ t=1 ]", "Mixing step 3 [ t=3 ]"};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(named(kinWidgetName("Kin_MixstepLabel", 0, i))->getS("text", ""), headings[i]);
        ZUI* tab = named(kinWidgetName("Kin_MixstepTabButton", 0, i));
        EXPECT_EQ(tab->getS("text", ""), "t" + std::to_string(i + 1));
        EXPECT_EQ(tab->getI("selected", 0), i == 2) << i;
        EXPECT_EQ(step(0, i)->getI("hidden", 0), i != 2) << i;
        // Tab and panel carry the same "slavePanel" number, which pairs them; the default of -1
        // makes an absent key fail even for step 0.
        EXPECT_EQ(tab->getI("slavePanel", -1), i);
        EXPECT_EQ(step(0, i)->getI("slavePanel", -1), i);
    }
    EXPECT_STREQ(named(kinWidgetName("Kin_MixstepTabButton", 0, 1))->getS("sendMsgOnSelect", ""),
                 "type=Kin_MixingStepSelect which=1 tracemsg='Kin_MixingStepSelect mix 1'");
    // The first step has nothing before it to dilute, so "Dilution" appears from the second step
    // on.
    EXPECT_EQ(conditionLabels(0, 0), (std::vector<std::string>{"Time"}));
    EXPECT_EQ(conditionLabels(0, 1), (std::vector<std::string>{"Dilution", "Time"}));
    ZUI* time = lastChild(lastChild(step(0, 2)));
    // Comparing addresses shows that the field edits the step's duration in place. Comparing
    // values would also pass for a field bound to a copy.
    EXPECT_EQ(static_cast<ZUIVar*>(time)->boundAddress(), (void*)&e->mixsteps[2].duration);
    EXPECT_STREQ(time->getS("sendMsgOnEditComplete", ""), "type=Kin_SimulationDurationEdited mixstep=2");
    // The concentration fields of a step link up for the Tab key.
    ZUI* concTable = step(0, 0)->headChild->nextSibling;
    EXPECT_EQ(static_cast<ZUIVar*>(concTable->headChild->nextSibling)->boundAddress(), (void*)&concentration(0, 0, 0)->value);
}

TEST_F(MixingSection, StepButtonsStopAtOneAndTwelveSteps) {
    KineticExperiment* one = addMaster();
    KineticExperiment* twelve = addMaster();
    // Starts at 1 because a new experiment already has one step.
    for (int i = 1; i < MAX_MIX_STEPS; i++) twelve->newMixstep(nullptr, 1, 1);
    finishModel();
    (void)one;
    // Index 0 has a single step and index 1 the maximum, so in each pass exactly one of the two
    // buttons must be disabled.
    for (int index = 0; index < 2; index++) {
        experimentSelected = index;
        rebuild();
        EXPECT_EQ(button(index, "New Mix")->getI("disabled", 0), index == 1) << index;
        EXPECT_EQ(button(index, "Del Mix")->getI("disabled", 0), index == 0) << index;
        EXPECT_EQ(named(kinWidgetName("Kin_MixstepShowAll", index))->getI("selected", 0), 1);
    }
}

TEST_F(MixingSection, EquilibriumIsPlottedOneStepAtATime) {
    KineticExperiment* e = addMaster();
    for (int i = 1; i < 4; i++) e->newMixstep(nullptr, 1, 1);
    // Adds a member to the series of experiment 0 with step 3, the last of its four steps, as the
    // step that varies.
    kSystem.addSeriesExperiment(0, 0, 3, 0);
    e->viewInfo.putI("isEquilibrium", 1);
    finishModel();
    // Checked first so that the 3 found after the rebuild is known to come from the build and not
    // from the setup.
    ASSERT_EQ(e->mixstepDomain, -1);
    rebuild();
    ZUI* all = named("Kin_MixstepShowAll0");
    // The defaults are the opposite of the expected values, so a key that was never set fails the
    // test.
    EXPECT_EQ(all->getI("selected", 1), 0);
    EXPECT_EQ(all->getI("disabled", 0), 1);
    EXPECT_EQ(e->mixstepDomain, 3);
    // The titration controls, the profile's path shortened to its end.
    ZUI* path = named("TitrationProfile0");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path->getS("text", ""), "(no profile chosen)");
    EXPECT_EQ(path->getI("hidden", 0), 1);
    ZUI* incremental = button(0, "Incremental Titration");
    EXPECT_STREQ(incremental->getS("sendMsgOnSelect", ""), "type=Kin_IncrementalTitration exp=0 val=1");
    // One slash, 50 letters and the nine characters of "/prof.txt" make 60. The label keeps the
    // part from position 29, which is 31 characters, behind three dots: 34 in all.
    std::string longPath = "/" + std::string(50, 'd') + "/prof.txt";
    ASSERT_EQ(longPath.size(), 60u);
    e->viewInfo.putS("titrationProfile", longPath.c_str());
    e->viewInfo.putI("useTitrationProfile", 1);
    rebuild();
    EXPECT_EQ(std::string(named("TitrationProfile0")->getS("text", "")), "..." + longPath.substr(29));
    EXPECT_EQ(named("TitrationProfile0")->getI("hidden", 1), 0);
    // The path is white: the row under it must not fill itself with the default white.
    EXPECT_EQ(named("TitrationProfile0")->parent->getColorI("panelColor") & 0xFFu, 0u);
    e->viewInfo.putS("titrationProfile", "/d/p.txt");
    rebuild();
    EXPECT_STREQ(named("TitrationProfile0")->getS("text", ""), "/d/p.txt");
}

TEST_F(MixingSection, TemperatureSeriesShowsEveryMembersValue) {
    kSystem.viewInfo.putI("rateDependType", KineticSystem::DependTemperature);
    addMaster();
    kSystem.addSeriesExperiment(0, 0, 0, 2);
    kSystem.addSeriesExperiment(0, 0, 0, 2);
    finishModel();
    const double kelvin[] = {288, 298, 308};
    // Each experiment of the series has its own temperature parameter: index 0 is the master, 1
    // and 2 are the members. The values are written after finishModel() has allocated the
    // parameters and before the rebuild that reads them.
    for (int i = 0; i < 3; i++) kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, i, 0)->value = kelvin[i];
    rebuild();
    EXPECT_EQ(conditionLabels(0, 0), (std::vector<std::string>{"Temperature", "Time"}));
    ZUI* field = lastChild(step(0, 0))->headChild->nextSibling;
    EXPECT_STREQ(field->getS("class", ""), seriesFieldClass());
    // The field is bound to the master's value alone. The list of all three values reaches it as a
    // queued text, which is checked below.
    EXPECT_EQ(static_cast<ZUIVar*>(field)->boundAddress(), (void*)&kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, 0, 0)->value);
    EXPECT_STREQ(field->getS("sendMsg", ""), "type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2");
    EXPECT_STREQ(field->getS("sendMsgOnVarChanging", ""),
                 "type=Kin_ExpValueTwiddled; type=Kin_VoltageOrTemperatureEdit ms=0 seriesType=2 twiddle=1");
    // Collects the messages of the last rebuild. Exactly one must be addressed to this field with
    // the values in series order.
    Queued q;
    int shown = 0;
    for (ZHashTable* m : q.ofType("ZUIVarSeries_SetSeries"))
        shown += !strcmp(m->getS("toZUI", ""), field->name) && !strcmp(m->getS("text", ""), "288,298,308");
    EXPECT_EQ(shown, 1);
}

// A step's time field and its handler write the master's and its member's durations
// while a background run simulates them: both write under the structure lock the run
// holds (ThreadSanitizer reports the race otherwise), and each run sees whole values.
class MixingSectionThreads : public MixingSection {};

TEST_F(MixingSectionThreads, DurationEditsWhileARunSimulatesTheSeries) {
    KineticExperiment* master = addMaster();
    master->mixstepSetDuration(0, 1.0);
    KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    ASSERT_NE(member, nullptr);
    finishModel();
    rebuild();
    ZUIVar* time = static_cast<ZUIVar*>(lastChild(lastChild(step(0, 0))));
    ASSERT_EQ(time->boundAddress(), (void*)&master->mixsteps[0].duration);

    // Started after the view is built and the binding checked, so that the edits below are what
    // overlaps with the runs.
    BackgroundRuns runs;
    const int kEdits = 40;
    double last = 0;
    for (int k = 1; k <= kEdits; k++) {
        // Writes through the binding to the master's duration, as typing would; the handler called
        // next brings the member's duration in line. The last edit, k = 40, gives 1 + 0.05 * 40 =
        // 3.
        last = time->setDouble(1.0 + 0.05 * k);
        MixingSection::run(handleKin_SimulationDurationEdited, "type=Kin_SimulationDurationEdited mixstep=0");
        dropQueued();
    }
    // The durations below are read without a lock, so the runs must have ended by then.
    runs.stop();

    EXPECT_EQ(last, 1.0 + 0.05 * kEdits);
    EXPECT_EQ(master->mixsteps[0].duration, last);
    EXPECT_EQ(member->mixsteps[0].duration, last);
    // Independent of the run's timing: a run now ends both traces at the last duration.
    ASSERT_EQ(kSystem.simulate(1, 20), 1);
    for (KineticExperiment* e : {master, member}) {
        // Guards the index cols - 1 in the next check and rules out a trace that holds nothing but
        // its start.
        ASSERT_GT(e->traceC.cols, 1);
        EXPECT_DOUBLE_EQ(e->traceC.time[e->traceC.cols - 1], last);
    }
}

}  // namespace
