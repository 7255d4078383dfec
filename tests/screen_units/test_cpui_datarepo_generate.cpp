// Generated data from the selected experiment's simulation (checked against the closed
// form of A -> B), the combined generation collection, clearing data references, the
// spectra folder, and the flags of the editor's tool panels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cpui_datarepo_generate.h"
#include "cpui_experiment_series.h"
#include "editor_fixture.h"
#include "kin_data.h"
#include "kin_options.h"
#include "kin_thread2.h"
#include "kin_ui_names.h"
#include "scratch_folder.h"
#include "tbutil_text.h"
#include "zui.h"

namespace {

using editortest::EditorTest;
using editortest::findByText;
using editortest::named;

// The generation settings as a test found them.
struct KeepSettings {
    // These initializers run when the object is built, so they hold the values from before the
    // test changed anything. The destructor writes the same five back, also when a failed ASSERT
    // has left the test early.
    int fixed = Kin_genDataFixedStepsize, n = Kin_genDataN;
    float sigma = Kin_genDataSigma, dead = Kin_genDataDeadTime, wavelength = Kin_genDataWavelength;
    ~KeepSettings() {
        Kin_genDataFixedStepsize = fixed;
        Kin_genDataN = n;
        Kin_genDataSigma = sigma;
        Kin_genDataDeadTime = dead;
        Kin_genDataWavelength = wavelength;
    }
};

// Test fixture that pairs each test with an empty repository, default options and noiseless
// settings. Tests usually call build, change a setting or the selection, then call a generation
// function or a message handler and look at projectData, the experiment's references and the
// queued messages.
class Generate : public EditorTest {
  protected:
    // As a member it is constructed before SetUp overwrites the settings and destroyed after
    // TearDown, so the globals go back to what they were for whichever test runs next.
    KeepSettings keep;

    void SetUp() override {
        EditorTest::SetUp();
        projectData.clear();
        projectOptions.clear();
        // The defaults must go in after the clear, which would wipe them out again.
        setDefaultProjectOptions(1, 0);
        // With 100 fixed steps, no noise and no dead time, each generated value can be compared
        // directly with the closed form. Tests that need something else change these globals after
        // this point.
        Kin_genDataFixedStepsize = 1;
        Kin_genDataN = 100;
        Kin_genDataSigma = 0;
        Kin_genDataDeadTime = 0;
        Kin_genDataWavelength = 0;
    }
    void TearDown() override {
        EditorTest::TearDown();
        projectData.clear();
        projectOptions.clear();
    }

    // A -> B with k 1 from A0 1 over one step of 5, observing the given expressions (all
    // plotted), simulated; the master is selected.
    TevrolExperiment* build(const std::vector<const char*>& observables) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        for (size_t i = 0; i < observables.size(); i++) {
            e->observableInstructions.add(strdup(observables[i]));
            // The plot flag is keyed by the observable's index, so two observables give obs0-plot
            // and obs1-plot. Clearing data goes by these flags.
            e->viewInfo.putI(("obs" + std::to_string(i) + "-plot").c_str(), 1);
        }
        e->mixstepSetDuration(0, 5);
        // The tight tolerance keeps the integration error well below the 1e-6 that the comparisons
        // with exp(-t) allow.
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        editortest::finishModel();
        // Rate 0 is the forward step and rate 1 the reverse one. With 1 and 0, A decays as
        // exp(-t), from 1 at time 0 to about 0.0067 at the end of the step, time 5.
        kSystem.paramSetReactionRate(0, 1.0);
        kSystem.paramSetReactionRate(1, 0.0);
        simulate();
        // Generation and clearing act on the selected experiment, so a test that calls them relies
        // on index 0 being selected here.
        experimentSelected = 0;
        return e;
    }
    // Compiles before simulating, so that changes to the model or the experiments are in place.
    // Tests call it again after a series edit, because the members that the edit adds have no
    // simulation of their own yet.
    void simulate() {
        kSystem.compile();
        kSystem.simulate(1, -1);
    }
    // Looks the trace up in the repository by the id the collection holds. An index past the end
    // gives null instead of reading outside ids.
    KineticTrace* traceOf(TraceCollection* c, size_t i) {
        return i < c->ids.size() ? projectData.getTraceFromId(c->ids[i]) : nullptr;
    }
    // Gives the id of the trace that a slot of the first mixing step refers to, or -1 when the
    // slot is empty or beyond the list. Callers compare it with getI("id", -2), so a missing
    // reference and a missing id can't pass as equal.
    int refId(KineticExperiment* e, int slot) {
        auto& refs = e->mixsteps[0].dataRefs;
        return slot < refs.count && refs.vec[slot] ? refs.vec[slot]->dataId : -1;
    }
};

}  // namespace

TEST_F(Generate, NoiselessDataFollowTheClosedFormAndAreReferenced) {
    TevrolExperiment* e = build({"A"});
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->properties.getS("name", ""), "Experiment 1 (generated)");
    EXPECT_STREQ(c->properties.getS("source", ""), "N 100, Sigma 0, Deadtime 0");
    // Only the 11 characters of the prefix are compared, because what follows depends on when the
    // test runs.
    EXPECT_EQ(strncmp(c->properties.getS("optime", ""), "Generated: ", 11), 0);
    EXPECT_FALSE(c->properties.has("concSeries"));
    ASSERT_EQ(c->ids.size(), 1u);
    // Finding the same pointer through its id shows that the collection was added to the
    // repository and not just returned.
    EXPECT_EQ(projectData.getTraceCollectionFromId(c->properties.getI("id", -1)), c);
    KineticTrace* t = traceOf(c, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->attributes.getS("name", ""), "S1");
    EXPECT_STREQ(t->attributes.getS("source", ""), "N 100, Sigma 0, Deadtime 0");
    ASSERT_EQ(t->cols, 100);
    EXPECT_DOUBLE_EQ(t->time[0], 0.0);
    // The 100 points include both ends of the step, so neighbours lie 5/99 apart.
    EXPECT_NEAR(t->time[99], 5.0, 1e-12);
    for (int j = 0; j < t->cols; j++) EXPECT_NEAR(t->data[j], exp(-t->time[j]), 1e-6) << j;
    EXPECT_EQ(refId(e, 0), t->attributes.getI("id", -2));
    EXPECT_EQ(e->viewInfo.getI("hasObservableData", 0), 1);
    // The measured traces are built from the references, so a filled first entry shows that
    // generation refreshed them after setting the reference.
    ASSERT_GE(e->measured.count, 1u);
    ASSERT_NE(e->measured[0], nullptr);
    EXPECT_EQ(e->measured[0]->cols, 100);
}

TEST_F(Generate, WavelengthAndDeadTimeGoIntoTheSourceText) {
    build({"A"});
    // The source text keeps three significant digits, so 0.0012345 appears as 0.00123.
    Kin_genDataSigma = 0.0012345f;
    Kin_genDataDeadTime = 0.5f;
    Kin_genDataWavelength = 420;
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->properties.getS("source", ""), "N 100, Sigma 0.00123, Deadtime 0.5, W420");
    EXPECT_EQ(c->properties.getD("wavelength", 0), 420);
    KineticTrace* t = traceOf(c, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->attributes.getD("wavelength", 0), 420);
    // A dead time of 0.5 moves the first sample from time 0 to 0.5.
    EXPECT_NEAR(t->time[0], 0.5, 1e-12);
}

TEST_F(Generate, EveryTraceDrawsItsOwnNoise) {
    // Observing the same expression twice gives two identical noiseless curves, so a difference
    // between the traces can come only from the noise.
    build({"A", "A"});
    Kin_genDataSigma = 0.01f;
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ids.size(), 2u);
    KineticTrace *a = traceOf(c, 0), *b = traceOf(c, 1);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->cols, b->cols);
    int same = 0;
    double sum = 0, sumSq = 0;
    for (int j = 0; j < a->cols; j++) {
        // Subtracting the closed form leaves the noise alone, since the integration error is tiny
        // beside a sigma of 0.01.
        double noise = a->data[j] - exp(-a->time[j]);
        sum += noise;
        sumSq += noise * noise;
        same += a->data[j] == b->data[j];
    }
    // Even one equal pair would be very unlikely with independent draws, while noise shared by the
    // two traces would make all 100 pairs equal.
    EXPECT_EQ(same, 0);
    // The noise asked for: standard deviation 0.01 within what 100 draws allow.
    double sd = sqrt(sumSq / a->cols - (sum / a->cols) * (sum / a->cols));
    // The standard deviation estimated from 100 draws has itself a spread of about 0.0007, so the
    // limits lie roughly four of those spreads to either side of 0.01.
    EXPECT_GT(sd, 0.007);
    EXPECT_LT(sd, 0.013);
    // A second generation draws fresh noise too.
    TraceCollection* again = generateConcentrationData();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(traceOf(again, 0)->data[10], a->data[10]);
}

TEST_F(Generate, ASeriesNamesTracesByItsValues) {
    build({"A"});
    // The series count includes the master, so 3 values make 3 experiments in all, with A starting
    // at 1, 2 and 5.
    ZHashTable* msg = zHashTable("type=Kin_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2 val2=5");
    // Capturing standard output keeps whatever the handler prints out of the test log. The
    // captured text is dropped.
    testing::internal::CaptureStdout();
    handleKin_InitialConcSeriesEdit(msg);
    testing::internal::GetCapturedStdout();
    delete msg;
    dropQueued();
    ASSERT_EQ(kSystem.experiments.count, 3);
    simulate();
    // The master is selected again after the edit, because generation for the whole series starts
    // from it here.
    experimentSelected = 0;
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->properties.getI("concSeries", 0), 1);
    ASSERT_EQ(c->ids.size(), 3u);
    const char* names[] = {"1", "2", "5"};
    for (size_t i = 0; i < 3; i++) {
        KineticTrace* t = traceOf(c, i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->attributes.getS("name", ""), names[i]);
        // Comparing as numbers leaves the exact spelling of the stored concentration open, while
        // the name above must match as text.
        EXPECT_EQ(atof(t->attributes.getS("concentration", "")), atof(names[i]));
        // The reaction is first order, so each curve is exp(-t) scaled by its starting value.
        // Point 50 lies at 50 * 5/99, about 2.53, where the member starting at 5 should read about
        // 0.40.
        EXPECT_NEAR(t->data[50], atof(names[i]) * exp(-t->time[50]), 1e-5);
        // Trace i must be referenced by member i itself, not by the master on behalf of the
        // series.
        EXPECT_EQ(refId(kSystem.experiments.vec[i], 0), t->attributes.getI("id", -2));
    }
}

TEST_F(Generate, SimulationStepsFollowTheSimulationAlsoOnALogTimeAxis) {
    TevrolExperiment* e = build({"A"});
    // Log time only spaces a fixed count: the simulation's own times are taken as they are.
    e->viewInfo.putI("plotLogX", 1);
    // With the fixed step size off, Kin_genDataN plays no part: the count and the times come from
    // the simulated trace.
    Kin_genDataFixedStepsize = 0;
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    KineticTrace* t = traceOf(c, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cols, e->traceOC.cols);
    char source[64];
    // The text must give the number of points actually taken, not the 100 still held in the
    // settings.
    snprintf(source, sizeof source, "N %d, Sigma 0, Deadtime 0", e->traceOC.cols);
    EXPECT_STREQ(c->properties.getS("source", ""), source);
    for (int j = 0; j < t->cols; j++) EXPECT_NEAR(t->data[j], exp(-t->time[j]), 1e-6) << j;
}

TEST_F(Generate, MembersOfDifferentCountsGiveARange) {
    build({"A"});
    // The second member starts without A, so nothing changes over time and the integrator can take
    // a different number of steps than for the decaying one. The ASSERT_NE below confirms this,
    // since equal counts would not produce a range.
    ZHashTable* msg = zHashTable("type=Kin_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 val0=1 val1=0");
    testing::internal::CaptureStdout();
    handleKin_InitialConcSeriesEdit(msg);
    testing::internal::GetCapturedStdout();
    delete msg;
    dropQueued();
    simulate();
    experimentSelected = 0;
    Kin_genDataFixedStepsize = 0;
    int n0 = kSystem.experiments.vec[0]->traceOC.cols, n1 = kSystem.experiments.vec[1]->traceOC.cols;
    ASSERT_NE(n0, n1) << "the members must simulate to different counts";
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    char source[64];
    // The smaller count comes first whichever member has it: counts of 40 and 12 would read "N
    // 12-40".
    snprintf(source, sizeof source, "N %d-%d, Sigma 0, Deadtime 0", std::min(n0, n1), std::max(n0, n1));
    EXPECT_STREQ(c->properties.getS("source", ""), source);
}

TEST_F(Generate, TwoCombinedRunsAppendToOneKeyedCollectionWithACountedId) {
    build({"A"});
    // A user's collection that holds the id the combined collection once took.
    projectData.nextId = 10000;
    TraceCollection* user = new TraceCollection;
    user->properties.putS("name", "mine");
    projectData.add(user);
    ASSERT_EQ(user->properties.getI("id", -1), 10000);

    // The message may be null, since the handler takes the experiment from the selection. Running
    // it twice tells a collection that is reused from one that is created on each run.
    handleKin_AddSimulationDataForExperiment(nullptr);
    handleKin_AddSimulationDataForExperiment(nullptr);
    dropQueued();
    EXPECT_EQ(user->ids.size(), 0u);
    TraceCollection* combined = combinedGenerationCollection(0);
    ASSERT_NE(combined, nullptr);
    EXPECT_NE(combined, user);
    // An id above 10000 shows that it came from the repository's counter, which had already moved
    // past the user's collection.
    EXPECT_GT(combined->properties.getI("id", -1), 10000);
    EXPECT_STREQ(combined->properties.getS("name", ""), "Combined Data Generation");
    EXPECT_STREQ(combined->properties.getS("source", ""), "Combined Data Generation");
    EXPECT_EQ(combined->properties.getI("exportDataLines", 0), 1);
    // Each run adds one trace because there is one observable. The two ids differ, so the second
    // run appended and did not replace.
    ASSERT_EQ(combined->ids.size(), 2u);
    EXPECT_NE(combined->ids[0], combined->ids[1]);
    // Counts the collections with the combined name. Inside this test it hides the helper function
    // of the same name.
    int named = 0;
    for (int i = 0; i < projectData.collections.count; i++)
        named += projectData.collections.vec[i]->properties.isS("name", "Combined Data Generation");
    EXPECT_EQ(named, 1);
    // Each run's traces also have their own generated collection.
    EXPECT_EQ(projectData.collections.count, 4);
}

// Two observables make two traces and their collection (three ids), a combined run a fourth
// for the combined collection the first time. A repository whose next id leaves less room
// refuses with a box that says why and keeps the experiment's references as they were.
TEST_F(Generate, GenerationPastTheRepositorysIdBoundIsRefusedWithABoxAndChangesNothing) {
    const int bound = ProjectData::kIdLimit;
    // Here next is the repository's next id before the run, and taken says whether the run should
    // be accepted. Each command is tried on both sides of its limit: plain generation needs 3 ids,
    // so bound - 2 is refused and bound - 3 fits exactly. The first combined run needs 4, so bound
    // - 3 is refused and bound - 4 fits.
    struct Case {
        const char* type;
        void (*handler)(ZHashTable*);
        int next;
        int taken;
    } cases[] = {
        {"Kin_GenerateData", handleKin_GenerateData, bound, 0},
        {"Kin_GenerateData", handleKin_GenerateData, bound - 2, 0},
        {"Kin_GenerateData", handleKin_GenerateData, bound - 3, 1},
        {"Kin_AddSimulationDataForExperiment", handleKin_AddSimulationDataForExperiment, bound, 0},
        {"Kin_AddSimulationDataForExperiment", handleKin_AddSimulationDataForExperiment, bound - 3, 0},
        {"Kin_AddSimulationDataForExperiment", handleKin_AddSimulationDataForExperiment, bound - 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " next " << c.next);
        // Every case starts from an empty model, or build would add its experiment beside the
        // previous one and index 0 would select the wrong one. The reaction has to be added again
        // before build sets its rates.
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        projectData.clear();
        TevrolExperiment* e = build({"A", "B"});
        // Set after build and just before the run, so that the ids counted are those the
        // generation itself takes.
        projectData.nextId = c.next;
        dropQueued();
        // The call returns a running count of boxes, so the difference from the count taken here
        // gives the number this run has shown.
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        run(c.handler, (std::string("type=") + c.type).c_str());
        char title[64] = "", text[512] = "";
        int shown = zuiMessageBoxLast(title, sizeof title, text, sizeof text) - boxes;
        dropQueued();
        if (c.taken) {
            EXPECT_EQ(shown, 0);
            EXPECT_EQ(projectData.traces.count, 2);
            // An accepted run uses up exactly the ids that were left, the last one handed out
            // being bound - 1.
            EXPECT_EQ(projectData.nextId, bound);
            EXPECT_EQ(refId(e, 0), projectData.traces.vec[0]->attributes.getI("id", -2));
            continue;
        }
        ASSERT_EQ(shown, 1);
        EXPECT_STREQ(title, "Data Repository Full");
        EXPECT_NE(strstr(text, "Nothing was added."), nullptr) << text;
        EXPECT_EQ(projectData.traces.count, 0);
        EXPECT_EQ(projectData.collections.count, 0);
        // The counter must not move on a refusal, so the room is checked before any id is spent.
        EXPECT_EQ(projectData.nextId, c.next);
        EXPECT_EQ(refId(e, 0), -1);
        EXPECT_EQ(refId(e, 1), -1);
        EXPECT_FALSE(e->viewInfo.has("hasObservableData"));
        EXPECT_EQ(e->measured.count, 0u);
    }
}

TEST_F(Generate, AnOldProjectsCombinedCollectionIsFoundAndMarked) {
    // The collection has the name but not the key, as in a project saved before the key was in
    // use. The lookup must fall back on the name and set the key itself, so that later lookups can
    // go by the key.
    projectData.nextId = 10000;
    TraceCollection* old = new TraceCollection;
    old->properties.putS("name", "Combined Data Generation");
    projectData.add(old);
    EXPECT_EQ(combinedGenerationCollection(0), old);
    EXPECT_EQ(old->properties.getI(kCombinedGenerationKey, 0), 1);
}

TEST_F(Generate, ClearDropsOnlyPlottedObservablesReferencesAndKeepsTraces) {
    TevrolExperiment* e = build({"A", "B"});
    TraceCollection* c = generateConcentrationData();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ids.size(), 2u);
    int traces = projectData.traces.count;
    // Turning off the plot flag after generation leaves observable 1 with a reference that the
    // clear must pass over.
    e->viewInfo.putI("obs1-plot", 0);
    dropQueued();
    handleKin_ClearData(nullptr);
    EXPECT_EQ(refId(e, 0), -1);
    EXPECT_EQ(refId(e, 1), c->ids[1]);
    // Clearing only detaches the data from the experiment. The traces stay in the repository and
    // can still be found by id.
    EXPECT_EQ(projectData.traces.count, traces);
    EXPECT_NE(projectData.getTraceFromId(c->ids[0]), nullptr);
    EXPECT_FALSE(e->viewInfo.has("hasObservableData"));
    // The default of 1 makes a missing option fail, so the handler must have stored 0 explicitly.
    EXPECT_EQ(projectOptions.getI("Kin_GenerateDataPanel", 1), 0);
    editortest::Queued q;
    EXPECT_EQ(q.ofType("Kin_ExpViewRebuild").size(), 1u);
    ASSERT_EQ(q.ofType("Kin_ModelDirty").size(), 1u);
    EXPECT_EQ(q.ofType("Kin_ModelDirty")[0]->getI("exp", -1), 0);
}

TEST_F(Generate, ClearReachesEveryMemberOfASeries) {
    build({"A"});
    ZHashTable* msg = zHashTable("type=Kin_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 val0=1 val1=2");
    testing::internal::CaptureStdout();
    handleKin_InitialConcSeriesEdit(msg);
    testing::internal::GetCapturedStdout();
    delete msg;
    simulate();
    experimentSelected = 0;
    ASSERT_NE(generateConcentrationData(), nullptr);
    // Without this check the test could pass even if the member had never received a reference to
    // clear.
    ASSERT_NE(refId(kSystem.experiments.vec[1], 0), -1);
    // With the master selected, -1 must reach the same experiments as a clear from the panel: the
    // master and its member.
    clearDataForExperiment(-1);
    EXPECT_EQ(refId(kSystem.experiments.vec[0], 0), -1);
    EXPECT_EQ(refId(kSystem.experiments.vec[1], 0), -1);
}

TEST_F(Generate, CommandsWithoutASelectedExperimentDoNothing) {
    build({"A"});
    // Each handler must notice the missing selection before it touches the repository or queues a
    // message, so the data and the queue both stay empty.
    experimentSelected = -1;
    dropQueued();
    handleKin_GenerateData(nullptr);
    handleKin_ClearData(nullptr);
    handleKin_AddSimulationDataForExperiment(nullptr);
    EXPECT_EQ(projectData.collections.count, 0);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_TRUE(editortest::Queued().msgs.empty());
}

TEST_F(Generate, GenerateQueuesTheRebuildsAndSelectsTheNewCollection) {
    build({"A"});
    dropQueued();
    handleKin_GenerateData(nullptr);
    ASSERT_EQ(projectData.collections.count, 1);
    EXPECT_EQ(projectData.collections.vec[0]->properties.getI("highlight", 0), 1);
    editortest::Queued q;
    EXPECT_EQ(q.ofType("Kin_UpdateProjectDataList").size(), 1u);
    EXPECT_EQ(q.ofType("Kin_ExpValueEdited").size(), 1u);
    EXPECT_EQ(q.ofType("Kin_ExpViewRebuild").size(), 1u);
}

TEST_F(Generate, StepsizeChoiceAndPanelStateFollowTheirMessages) {
    build({"A"});
    run(handleKin_genDataFixedStepsize, "type=Kin_genDataFixedStepsize val=0");
    EXPECT_EQ(Kin_genDataFixedStepsize, 0);
    run(handleKin_genDataFixedStepsize, "type=Kin_genDataFixedStepsize val=1");
    EXPECT_EQ(Kin_genDataFixedStepsize, 1);

    // The first measured trace with a wavelength sets the field's value.
    KineticTrace* t = new KineticTrace;
    t->init(1, 2, 0, 0);
    t->cols = 2;
    t->set(0, 0, 0.0, 1.0, nullptr);
    t->set(1, 0, 1.0, 0.5, nullptr);
    t->attributes.putD("wavelength", 515);
    projectData.add(t);
    kSystem.experiments.vec[0]->viewInfo.putI("obs0-plot", 1);
    // The reference has to be set first, because the measured traces are created from the
    // references and the panel looks for its wavelength among them.
    dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0])->mixstepDataRefsSet(t, 0, -1, nullptr);
    dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    viewExperimentsCreate();
    ZUI* panel = named("Kin_GenDataPanel0");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    run(handleKin_GenerateDataPanel, "type=Kin_GenerateDataPanel show=1");
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    EXPECT_EQ(projectOptions.getI("Kin_GenerateDataPanel", 0), 1);
    // SetUp left the wavelength at 0, so 515 can only have come from the trace when the panel was
    // opened.
    EXPECT_EQ(Kin_genDataWavelength, 515.0f);
    // A message without show hides the panel, which is the form the button sends when it is
    // unselected.
    run(handleKin_GenerateDataPanel, "type=Kin_GenerateDataPanel");
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    EXPECT_EQ(projectOptions.getI("Kin_GenerateDataPanel", 1), 0);
}

// ---------------------------------------------------------------------------
// Spectra folder
// ---------------------------------------------------------------------------

TEST_F(Generate, AChosenFolderIsStoredAndShownEscaped) {
    build({"A"});
    ScratchFolder dir;
    // The space, the apostrophe and the double quotes would each break a carelessly quoted
    // message, and this path has to travel through the queued text twice.
    std::string folder = dir.path + "/it's \"here\"";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    dropQueued();
    // The environment variable answers the file panel in the user's place. It is removed right
    // after the call so that no later test gets this answer.
    setenv("KIN_FILE_PANEL_ANSWER", folder.c_str(), 1);
    handleKin_SpectraFolder(nullptr);
    unsetenv("KIN_FILE_PANEL_ANSWER");
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type", ""), "Kin_SetSpectraFolder");
    EXPECT_EQ(std::string(q[0]->getS("filespec", "")), folder);
    // The handler reads the message taken from the queue, so the list is freed only afterwards.
    handleKin_SetSpectraFolder(q[0]);
    freeAll(q);
    EXPECT_EQ(std::string(projectOptions.getS("spectraFolder", "")), folder);
    q = takeQueued();
    // The queued text splits into the set and the dirty message, the path intact.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_STREQ(q[0]->getS("type", ""), "ZUISet");
    EXPECT_STREQ(q[0]->getS("toZUI", ""), "SpectraFolder0");
    // The label shows a shortened tail of the path, built with the same getTail call, while the
    // option above keeps the whole path.
    EXPECT_EQ(std::string(q[0]->getS("val", "")), std::string(getTail(folder.c_str(), 40, 1)));
    EXPECT_STREQ(q[1]->getS("type", ""), "ZUIDirty");
    freeAll(q);

    // A folder that doesn't exist is ignored: the earlier choice stays and no message goes out, so
    // the label doesn't change either.
    run(handleKin_SetSpectraFolder, ("type=Kin_SetSpectraFolder filespec='" + dir.path + "/missing'").c_str());
    EXPECT_EQ(std::string(projectOptions.getS("spectraFolder", "")), folder);
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(Generate, ClearSpectraForgetsTheFolderAndTheKnownSpectra) {
    TevrolExperiment* e = build({"A", "B"});
    projectOptions.putS("spectraFolder", "/tmp");
    // The ids 3 and 4 belong to no trace in the repository. The clear must remove the keys for
    // both observables without needing the spectra to exist.
    e->viewInfo.putI("observableSpectraId0", 3);
    e->viewInfo.putI("observableSpectraId1", 4);
    e->viewInfo.putI("hasObservableSpectra", 1);
    dropQueued();
    handleKin_ClearSpectra(nullptr);
    EXPECT_FALSE(projectOptions.has("spectraFolder"));
    EXPECT_FALSE(e->viewInfo.has("observableSpectraId0"));
    EXPECT_FALSE(e->viewInfo.has("observableSpectraId1"));
    EXPECT_FALSE(e->viewInfo.has("hasObservableSpectra"));
    editortest::Queued q;
    ASSERT_EQ(q.ofType("ZUISet").size(), 1u);
    EXPECT_STREQ(q.ofType("ZUISet")[0]->getS("val", ""), "Choose Folder for Gaussian Definitions");
    EXPECT_EQ(q.ofType("Kin_ExpViewRebuild").size(), 1u);
}

// ---------------------------------------------------------------------------
// The tool panels as built
// ---------------------------------------------------------------------------

TEST_F(Generate, ToolPanelsAreBuiltHiddenWithTheirFieldsBound) {
    build({"A"});
    // The stored option must show up as the selected state of the button, while the panel itself
    // is still built hidden.
    projectOptions.putI("Kin_GenerateDataPanel", 1);
    viewExperimentsCreate();
    for (const char* name : {"Kin_ExportSimPanel0", "Kin_GenDataPanel0", "Kin_EndpointPanel0"}) {
        ASSERT_NE(named(name), nullptr) << name;
        EXPECT_EQ(named(name)->getI("hidden", 0), 1) << name;
        EXPECT_EQ(named(name)->getI("panelFrame", 0), 2) << name;
    }
    ASSERT_NE(named("Kin_EndpointPanelTable0"), nullptr);
    ZUI* panel = named("experimentControls");
    ZUI* exportSim = findByText(panel, "Export Sim");
    ZUI* gen = findByText(panel, "Gen/Clear Data");
    ZUI* endpoints = findByText(panel, "Endpoints");
    ASSERT_TRUE(exportSim && gen && endpoints);
    EXPECT_EQ(gen->getI("selected", 0), 1);
    EXPECT_EQ(exportSim->getI("selected", 0), 0);
    EXPECT_STREQ(gen->getS("sendMsgOnSelect", ""), "type=Kin_GenerateDataPanel show=1");
    EXPECT_STREQ(gen->getS("sendMsgOnUnselect", ""), "type=Kin_GenerateDataPanel");
    ZUI* gp = named("Kin_GenDataPanel0");
    // The experiment has been simulated but has no data or spectra yet, so both clear buttons are
    // disabled while Generate is available.
    EXPECT_EQ(findByText(gp, "Clear Data")->getI("disabled", 0), 1);
    EXPECT_EQ(findByText(gp, "Clear Spectra")->getI("disabled", 0), 1);
    EXPECT_EQ(findByText(gp, "Generate")->getI("disabled", 0), 0);
    EXPECT_STREQ(named("SpectraFolder0")->getS("text", ""), "<no spectral-components folder chosen>");
    EXPECT_EQ(named("SpectralData0")->getI("selected", 1), 0);
    // The fields edit the settings in place.
    ZUI* steps = findByText(gp, "Fixed stepsize count");
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->getI("selected", 0), 1);
    bool boundN = false, boundSigma = false;
    // The number field is found among the siblings of its label by the address it is bound to.
    // Equality with the address of the global proves that an edit writes straight into the
    // setting.
    for (ZUI* c = steps->parent->headChild; c; c = c->nextSibling) boundN |= c->getp("valPtr") == &Kin_genDataN;
    ZUI* sigmaLabel = findByText(gp, "Sigma ");
    ASSERT_NE(sigmaLabel, nullptr);
    for (ZUI* c = sigmaLabel->parent->headChild; c; c = c->nextSibling)
        boundSigma |= c->getp("valPtr") == &Kin_genDataSigma;
    EXPECT_TRUE(boundN);
    EXPECT_TRUE(boundSigma);
}

TEST_F(Generate, ToolFlagsFollowObservablesDataAndSpectra) {
    // Each row describes an experiment and the stored panel option, followed by the flags expected
    // on the buttons. The two tool buttons share exportDisabled, because both need at least one
    // observable.
    struct Case {
        const char* what;
        int observables;
        bool spectralData;
        int spectrumId;  // -1 none, 0 a live trace, 1 a deleted one
        bool optionSet;
        int exportDisabled, exportSelected, clearDisabled, clearSpectraDisabled;
    } cases[] = {
        {"no observables", 0, false, -1, true, 1, 0, 1, 1},
        {"spectral data and a slot", 1, true, -1, true, 0, 1, 0, 1},
        {"a known spectrum", 1, false, 0, false, 0, 0, 1, 0},
        {"a deleted spectrum", 1, false, 1, false, 0, 0, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The views go before the model and the data they were built from, so that none of them
        // outlives its experiment.
        viewExperimentsRemove();
        kSystem.clear();
        projectData.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        KineticExperiment* e = kSystem.newExperiment();
        for (int i = 0; i < k.observables; i++) {
            e->observableInstructions.add(strdup("B"));
            e->viewInfo.putI("obs0-plot", 1);
        }
        if (k.spectralData) e->viewInfo.putI("spectralData", 1);
        if (k.spectrumId >= 0) {
            KineticTrace* t = new KineticTrace;
            int id = projectData.add(t);
            e->viewInfo.putI("observableSpectraId0", id);
            // Deleting the trace leaves its id in the experiment. Clear Spectra must then be
            // disabled, so the id alone is not enough and the trace has to be looked up.
            if (k.spectrumId == 1) projectData.delTrace(id);
        }
        projectOptions.putI("Kin_ExportSimPanel", k.optionSet ? 1 : 0);
        editortest::finishModel();
        experimentSelected = 0;
        viewExperimentsCreate();
        ZUI* panel = named("experimentControls");
        ZUI* exportSim = findByText(panel, "Export Sim");
        ZUI* gen = findByText(panel, "Gen/Clear Data");
        ASSERT_TRUE(exportSim && gen);
        EXPECT_EQ(exportSim->getI("disabled", 0), k.exportDisabled);
        EXPECT_EQ(gen->getI("disabled", 0), k.exportDisabled);
        // A stored option does not select a disabled button: the row without observables has the
        // option set and still expects 0.
        EXPECT_EQ(exportSim->getI("selected", 0), k.exportSelected);
        EXPECT_EQ(findByText(panel, "Endpoints")->getI("disabled", 0), 0);
        ZUI* gp = named("Kin_GenDataPanel0");
        EXPECT_EQ(findByText(gp, "Clear Data")->getI("disabled", 0), k.clearDisabled);
        EXPECT_EQ(findByText(gp, "Clear Spectra")->getI("disabled", 0), k.clearSpectraDisabled);
    }
}

TEST_F(Generate, SpectralDataMakeComponentsSpectraAndTheirDecomposition) {
    build({"A", "B"});
    Kin_genDataN = 20;
    viewExperimentsCreate();
    ASSERT_NE(named("SpectralData0"), nullptr);
    // The handler reads these two choices from the controls themselves, so the views must exist
    // before the flags are set and the command is run.
    named("SpectralData0")->putI("selected", 1);
    named("SpectralDifference0")->putI("selected", 1);
    dropQueued();
    handleKin_GenerateData(nullptr);
    dropQueued();
    EXPECT_EQ(projectOptions.getI("generateSpectralDifference", 0), 1);
    TraceCollection *components = nullptr, *spectra = nullptr;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        // The run adds several collections, so each is recognised by its property and not by its
        // position.
        if (c->properties.getI("speciesSpectra", 0)) components = c;
        if (c->properties.getI("generated", 0)) spectra = c;
    }
    ASSERT_NE(components, nullptr);
    ASSERT_NE(spectra, nullptr);
    EXPECT_EQ(components->properties.getI("vsWavelength", 0), 1);
    EXPECT_EQ(components->properties.getI("expId", -1), kSystem.experiments.vec[0]->id);
    ASSERT_EQ(components->ids.size(), 2u);
    KineticTrace* comp2 = projectData.getTraceFromId(components->ids[1]);
    ASSERT_NE(comp2, nullptr);
    EXPECT_STREQ(comp2->attributes.getS("name", ""), "comp2");
    EXPECT_EQ(comp2->attributes.getI("refConcentration", 0), 1);

    EXPECT_EQ(spectra->properties.getI("dimensions", 0), 3);
    EXPECT_STREQ(spectra->properties.getS("source", ""), "(generated via Exp 1*)");
    ASSERT_EQ(spectra->ids.size(), 1u);
    KineticTrace* vsW = projectData.getTraceFromId(spectra->ids[0]);
    ASSERT_NE(vsW, nullptr);
    EXPECT_STREQ(vsW->attributes.getS("name", ""), "vsW");
    EXPECT_STREQ(vsW->attributes.getS("source", ""), "Generated, Sigma=0");
    // In this trace the rows are times and the columns wavelengths, so the 20 requested steps
    // appear as rows. In the concentration traces above, the times run along the columns.
    EXPECT_EQ(vsW->rows, 20);
    // Difference spectra: the reference time's spectrum is all zero.
    int ref = Kin_spectraDiffEnding ? vsW->rows - 1 : 0;
    for (int c = 0; c < vsW->cols; c += 50) EXPECT_EQ(vsW->getColPtr(c)[ref], 0.0) << c;
    // The decomposition is stored in two further collections, which the spectra collection points
    // to by id.
    TraceCollection* u = projectData.getTraceCollectionFromId(spectra->properties.getI("idU", -1));
    TraceCollection* vt = projectData.getTraceCollectionFromId(spectra->properties.getI("idVt", -1));
    ASSERT_TRUE(u && vt);
    EXPECT_EQ(u->properties.getI("spectralAmplitudesSVD", 0), 1);
    EXPECT_EQ(vt->properties.getI("spectralBasisSVD", 0), 1);
    EXPECT_EQ(spectra->properties.getI("highlight", 0), 1);
}

TEST_F(Generate, AnExperimentNotSimulatedYetGivesNoData) {
    // The experiment is set up without build, because build would simulate it. With no simulated
    // points to sample, generation must show a box and leave the repository and the references
    // alone.
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    e->observableInstructions.add(strdup("A"));
    e->viewInfo.putI("obs0-plot", 1);
    editortest::finishModel();
    experimentSelected = 0;
    dropQueued();
    EXPECT_EQ(generateConcentrationData(), nullptr);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_EQ(projectData.collections.count, 0);
    EXPECT_EQ(refId(e, 0), -1);
    EXPECT_TRUE(editortest::Queued().box("Generate Data"));
}

TEST_F(Generate, ThreadWorkersSimulateWhileDataAreGeneratedAndCleared) {
    TevrolExperiment* e = build({"A", "B"});
    pool.alloc(2);
    const int rounds = 40;
    for (int round = 0; round < rounds; round++) {
        // The workers use the simulation state as well, so it is changed under its mutex. Marking
        // the experiment as needing simulation gives the request below real work in every round.
        kSystem.simulationStateMutex.lock();
        e->simState = SIM_NEEDS;
        kSystem.simulationStateMutex.unlock();
        TP_REQUEST_simulate(&kSystem);
        // Runs on this thread while a worker may be simulating the same experiment, and must still
        // return complete data for both observables.
        TraceCollection* c = generateConcentrationData();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->ids.size(), 2u);
        clearDataForExperiment(0);
        EXPECT_EQ(refId(e, 0), -1);
    }
    // Waits for the remaining tasks before the pool is freed, for at most 2000 waits of 2 ms,
    // about 4 seconds. The task list is locked just for the count, so the workers can finish in
    // between.
    for (int wait = 0; wait < 2000; wait++) {
        pool.lockTaskList();
        int tasks = pool.taskCount(nullptr, nullptr, nullptr);
        pool.unlockTaskList();
        if (!tasks) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pool.free();
    // Every round leaves one collection and two traces, since clearing removes only the
    // references: 40 collections and 80 traces in the end.
    EXPECT_EQ(projectData.collections.count, rounds);
    EXPECT_EQ(projectData.traces.count, 2 * rounds);
}
