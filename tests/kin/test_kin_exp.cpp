// The plug-in's experiment: measured traces rebuilt from references into the
// repository, the reference edits and the experiment record with its older versions.
#include <gtest/gtest.h>

#include <cstring>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_system.h"
#include "kin_util.h"
#include "repo_fixture.h"

namespace {

// Checks how an experiment's measured traces, one slot per observable, are rebuilt from the
// references its mixing steps hold into a trace repository. The tests build an experiment, plant
// references by slot, call measuredCreateFromMixstepDataRefs() and read the slots back. The
// reference edits change no trace themselves: they raise measuredStale, and a successful rebuild
// lowers it. The record tests use the global projectData instead of the fixture's own repository,
// because loadBinary() looks up old id lists there, and they empty it when done.
typedef TevrolExperiment::MixstepDataRef Ref;

// "A = B" observed through B, with steps of the given durations.
struct ExpFixture : ::testing::Test {
    TevrolSystem sys;
    ProjectData data;
    TevrolExperiment* e = nullptr;

    // Call it before ref() or m(), with at least one duration. A new experiment already has mixing
    // step 0, so the first duration is set on that step and only the others add steps. Slot 0
    // observes B and any further slot observes A.
    void build(const std::vector<double>& durations, int observables = 1) {
        ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
        e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
        ASSERT_NE(e, nullptr);
        for (int i = 0; i < observables; i++) e->observableInstructions.add(strdup(i ? "A" : "B"));
        e->mixstepSetDuration(0, durations[0]);
        for (size_t i = 1; i < durations.size(); i++) e->newMixstep(nullptr, 1.0, durations[i]);
    }
    // Writes straight into the step's list, so measuredStale keeps its value and a test that
    // checks the flag must set it first. The returned reference lets the caller change its offset
    // or scale before the rebuild.
    Ref* ref(int mixstep, int slot, int id, double start) {
        ZTLPVec<Ref>& refs = e->mixsteps[mixstep].dataRefs;
        Ref* r = new Ref;
        r->dataId = id;
        r->sourceStart = start;
        refs.set(slot, r);
        return r;
    }
    // Valid only once measured has that slot; fetch it again after each rebuild rather than
    // keeping the pointer. Null means the slot has no reference.
    KineticTrace* m(int slot) { return e->measured[(size_t)slot]; }
};

// Source values are 100 + t at t = 0, 1, ..., 15.
KineticTrace* ramp() {
    // The 100 makes each value name its source time: 113 can only come from t = 13.
    std::vector<double> t, v;
    for (int i = 0; i <= 15; i++) {
        t.push_back(i);
        v.push_back(100 + i);
    }
    return makeTrace(t, v);
}

TEST_F(ExpFixture, TwoStepsMapTheirSourceStretchesAndTheLaterStepWinsTheSharedPoint) {
    build({5, 10});
    int id = data.add(ramp());
    ref(0, 0, id, 0);
    ref(1, 0, id, 5)->offset = 1000;  // tells step 1's copy apart
    // Raised by hand so that the 0 expected below can only come from the rebuild.
    e->measuredStale = 1;
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    EXPECT_EQ(e->measuredStale, 0);
    EXPECT_EQ(e->measuredOwned, 1);
    KineticTrace* t = m(0);
    ASSERT_NE(t, nullptr);
    // Step 0 covers [0, 5] and step 1 covers [5, 15]. Their 6 + 11 points share t = 5, which is
    // kept once, giving 16 columns. At c = 5 the value is 1105, from step 1, and not 105.
    ASSERT_EQ(t->cols, 16);
    for (int c = 0; c < 16; c++) {
        EXPECT_DOUBLE_EQ(t->time[c], c);
        EXPECT_DOUBLE_EQ(t->data[c], c < 5 ? 100 + c : 1100 + c) << c;
    }
}

TEST_F(ExpFixture, SourceStartShiftsTheStretchToTheStepStart) {
    build({2, 3});
    int id = data.add(ramp());
    ref(1, 0, id, 10);  // source [10, 13] placed at experiment time [2, 5]
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    // Step 0 has no reference and adds no points. The four columns are the source points 10 to 13,
    // and the last one lands at 13 - 10 + 2 = 5.
    ASSERT_EQ(m(0)->cols, 4);
    EXPECT_DOUBLE_EQ(m(0)->time[0], 2.0);
    EXPECT_DOUBLE_EQ(m(0)->data[0], 110.0);
    EXPECT_DOUBLE_EQ(m(0)->time[3], 5.0);
    EXPECT_DOUBLE_EQ(m(0)->data[3], 113.0);
}

TEST_F(ExpFixture, PointsJustPastTheStepEndFollowTheTolerance) {
    build({0.001});
    // The third point lies 5e-16 past the end and is kept; the fourth lies 2e-15 past it and is
    // dropped. The step is this short because doubles near 0.001 are fine enough to hold such
    // differences, while near 5 they are about 9e-16 apart.
    int id = data.add(makeTrace({0, 0.0005, 0.001 + 5e-16, 0.001 + 2e-15}, {1, 2, 3, 4}));
    ref(0, 0, id, 0);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    ASSERT_EQ(m(0)->cols, 3);
    EXPECT_DOUBLE_EQ(m(0)->data[2], 3.0);
}

TEST_F(ExpFixture, WithoutARepositoryOnlyEmptiedReferencesRebuild) {
    build({5, 10});
    int id = data.add(ramp());
    ref(0, 0, id, 0);
    // A reference that names a trace cannot be served without the repository.
    EXPECT_EQ(e->measuredCreateFromMixstepDataRefs(nullptr, 1), 0);
    // With its references emptied the experiment rebuilds to one slot without data.
    e->mixstepDataRefsClear(-1, -1);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(nullptr, 1), 1);
    // The slot count follows the single observable, not the references, so the list has one entry
    // even with nothing to put in it.
    ASSERT_EQ(e->measured.count, 1u);
    EXPECT_EQ(m(0), nullptr);
}

TEST_F(ExpFixture, ScaleTwiceGivesFourTimesAndUnscaleRestores) {
    build({5, 10});
    std::vector<double> sigma(16, 0.5);
    std::vector<double> t, v;
    for (int i = 0; i <= 15; i++) {
        t.push_back(i);
        // Starting at 1 keeps every value away from zero, where a wrong factor would not show.
        v.push_back(1 + i);
    }
    int id = data.add(makeTrace(t, v, &sigma));
    ref(0, 0, id, 0);
    ref(1, 0, id, 5);
    e->mixstepDataRefsScale(2, -1);
    e->mixstepDataRefsScale(2, -1);
    EXPECT_EQ(e->measuredStale, 1);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    for (int c = 0; c < 16; c++) {
        // The two calls multiply up on the reference to 2 * 2 = 4, and sigma scales along with the
        // data: 0.5 * 4 = 2.
        EXPECT_DOUBLE_EQ(m(0)->data[c], 4.0 * (1 + c));
        EXPECT_DOUBLE_EQ(m(0)->sigma[c], 2.0);
    }
    // Unscaling returns the factor to 1 in one call however many scalings came before, so column 7
    // reads 1 + 7 = 8 again.
    e->mixstepDataRefsUnscale(-1);
    EXPECT_EQ(e->measuredStale, 1);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    EXPECT_DOUBLE_EQ(m(0)->data[7], 8.0);
    e->mixstepDataRefsUnscale(-1);  // nothing changes: no rebuild asked
    EXPECT_EQ(e->measuredStale, 0);
    e->mixstepDataRefsTranslate(0.5, 0);
    e->mixstepDataRefsTranslate(0.25, 0);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    // Translations add up: 8 + 0.5 + 0.25 = 8.75.
    EXPECT_DOUBLE_EQ(m(0)->data[7], 8.75);
    e->mixstepDataRefsUntranslate(-1);
    EXPECT_EQ(e->measuredStale, 1);
}

TEST_F(ExpFixture, CopyKeysDropsSigmaWhenOneSourceLacksItAndJoinsSources) {
    build({5, 10});
    std::vector<double> sigma(16, 0.5);
    std::vector<double> t, v;
    for (int i = 0; i <= 15; i++) {
        t.push_back(i);
        v.push_back(i);
    }
    KineticTrace* withSigma = makeTrace(t, v, &sigma);
    withSigma->attributes.putS("source", "file1");
    withSigma->attributes.putD("wavelength", 420.0);
    KineticTrace* plain = makeTrace(t, v);
    int a = data.add(withSigma), b = data.add(plain);
    ref(0, 0, a, 0);
    ref(1, 0, b, 5);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    // With the last argument 1, one source without sigma is enough to leave the joined trace
    // without any.
    EXPECT_EQ(m(0)->sigma, nullptr);
    // The names are joined in step order, and a source without the attribute counts as "Unknown".
    // The wavelength, which only the first source has, is taken over as it is.
    EXPECT_STREQ(m(0)->attributes.getS("source", ""), "file1, Unknown");
    EXPECT_DOUBLE_EQ(m(0)->attributes.getD("wavelength", 0), 420.0);

    // Set up by hand because build() would type the reaction a second time and point e at another
    // experiment.
    TevrolExperiment* fresh = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    fresh->observableInstructions.add(strdup("B"));
    fresh->mixstepSetDuration(0, 5);
    fresh->newMixstep(nullptr, 1.0, 10);
    for (int s = 0; s < 2; s++) {
        Ref* r = new Ref;
        r->dataId = s ? b : a;
        r->sourceStart = s ? 5 : 0;
        fresh->mixsteps[s].dataRefs.set(0, r);
    }
    ASSERT_EQ(fresh->measuredCreateFromMixstepDataRefs(&data, 0), 1);
    // With the last argument 0 the same two sources give a trace that has a sigma array, and no
    // attribute such as "source" is copied.
    ASSERT_NE(fresh->measured[0]->sigma, nullptr);
    EXPECT_FALSE(fresh->measured[0]->attributes.has("source"));
}

TEST_F(ExpFixture, SlotsWithoutReferencesStayNullAndEmptyReferencesGiveEmptyTraces) {
    build({5}, 2);
    // Id -1 names no trace, but the reference itself exists, so slot 1 gets a trace of 0 columns,
    // while slot 0, with no reference at all, stays null.
    ref(0, 1, -1, 0);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    ASSERT_EQ(e->measured.size(), 2u);
    EXPECT_EQ(m(0), nullptr);
    ASSERT_NE(m(1), nullptr);
    EXPECT_EQ(m(1)->cols, 0);
    EXPECT_NE(m(1)->sigma, nullptr);
}

TEST_F(ExpFixture, NoMixingStepsRebuildsAnAllNullList) {
    build({5}, 2);
    e->mixstepCount = 0;
    // No step can supply data, yet the rebuild succeeds and still makes one null slot per
    // observable.
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    ASSERT_EQ(e->measured.size(), 2u);
    EXPECT_EQ(m(0), nullptr);
    EXPECT_EQ(m(1), nullptr);
}

TEST_F(ExpFixture, AMissingTraceFailsAndKeepsTheRebuildAsked) {
    build({5});
    ref(0, 0, 99, 0);
    e->measuredStale = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: a trace with id 99 was not found in measuredCreateFromMixstepDataRefs()\n"),
              std::string::npos);
    // A failed rebuild must leave the flag up, or the experiment would pass for current without
    // its data.
    EXPECT_EQ(e->measuredStale, 1);
}

TEST_F(ExpFixture, AMultiRowSourceIsRefusedNotAsserted) {
    build({5});
    KineticTrace* two = new KineticTrace;
    // A reference fills one observable's slot, so its source must have a single row; this one has
    // two, and the rebuild has to answer 0 instead of stopping the program.
    two->init(2, 2, 0, 0);
    two->cols = 2;
    two->time[1] = 1;
    int id = data.add(two);
    ref(0, 0, id, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(ExpFixture, SetUsesTheStartOnlyWhileOneStepIsShown) {
    build({5, 10}, 2);
    int id = data.add(ramp());
    KineticTrace* t = data.getTraceFromId(id);
    double start = 3;
    // Step -1 sets the reference in every step. The start of 3 is then ignored and each reference
    // begins at its own step's start, 0 and 5. Setting slot 1 first pads slot 0 with null.
    e->mixstepDataRefsSet(t, 1, -1, &start);
    EXPECT_EQ(e->mixsteps[0].dataRefs.count, 2);
    EXPECT_EQ(e->mixsteps[0].dataRefs.vec[0], nullptr);
    EXPECT_DOUBLE_EQ(e->mixsteps[0].dataRefs.vec[1]->sourceStart, 0.0);
    EXPECT_DOUBLE_EQ(e->mixsteps[1].dataRefs.vec[1]->sourceStart, 5.0);
    EXPECT_EQ(e->mixsteps[1].dataRefs.vec[1]->dataId, id);
    e->mixsteps[1].dataRefs.vec[1]->scale = 7;
    e->mixstepDomain = 1;
    e->mixstepDataRefsSet(t, 1, 1, &start);
    EXPECT_DOUBLE_EQ(e->mixsteps[1].dataRefs.vec[1]->sourceStart, 3.0);
    // Setting a reference anew drops its earlier edits: the scale of 7 is back at 1.
    EXPECT_DOUBLE_EQ(e->mixsteps[1].dataRefs.vec[1]->scale, 1.0);
    EXPECT_DOUBLE_EQ(e->mixsteps[0].dataRefs.vec[1]->sourceStart, 0.0);
}

TEST_F(ExpFixture, CountsRemovalAndClear) {
    build({5, 10}, 2);
    ref(0, 0, 4, 0);
    ref(1, 0, 4, 5);
    ref(1, 1, 6, 5);
    e->measuredStale = 0;
    EXPECT_EQ(e->measuredRefsId(4), 2);
    EXPECT_EQ(e->mixstepDataRefsNonEmpty(1), 1);
    // Three references exist and the answer is still 1, so this is a yes or no, not a count.
    EXPECT_EQ(e->mixstepDataRefsNonEmpty(-1), 1);
    EXPECT_EQ(sys.measuredRefsId(4, 0), 2);
    EXPECT_EQ(e->measuredStale, 0);
    // The second argument 1 also marks the experiments that use the trace for a rebuild; with 0
    // the call only counts.
    EXPECT_EQ(sys.measuredRefsId(4, 1), 2);
    EXPECT_EQ(e->measuredStale, 1);
    e->measuredStale = 0;
    EXPECT_EQ(e->measuredRemoveRefsById(4), 2);
    EXPECT_EQ(e->measuredStale, 1);
    EXPECT_EQ(e->measuredRefsId(4), 0);
    e->measuredStale = 0;
    e->mixstepDataRefsClear(1, -1);
    EXPECT_EQ(e->measuredStale, 1);
    EXPECT_EQ(e->mixstepDataRefsNonEmpty(-1), 0);
}

TEST_F(ExpFixture, SeriesSlotsArePaddedAndRemoved) {
    build({5}, 2);
    ref(0, 0, 1, 0);
    ref(0, 1, 2, 0);
    e->mixstepDataRefsDelObsForSeries(0);
    // Removing slot 0 moves the later slot down, so the reference to id 2 is now in slot 0.
    ASSERT_EQ(e->mixsteps[0].dataRefs.count, 1);
    EXPECT_EQ(e->mixsteps[0].dataRefs.vec[0]->dataId, 2);
    e->mixstepDataRefsAddNewObsForSeries();
    EXPECT_EQ(e->mixsteps[0].dataRefs.count, 2);
    EXPECT_EQ(e->measured.size(), 2u);
}

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

TEST_F(ExpFixture, SavingTwiceGivesIdenticalBytesAndLeavesMeasuredAlone) {
    ScratchFolder dir;
    build({5, 10});
    int id = projectData.add(ramp());
    ref(0, 0, id, 0);
    ref(1, 0, id, 5)->scale = 3;
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    KineticTrace* live = m(0);
    std::string p1 = dir.file("1.bin"), p2 = dir.file("2.bin");
    ASSERT_TRUE(saveTo(p1, [&](FILE* f) { return e->saveBinary(f); }));
    ASSERT_TRUE(saveTo(p2, [&](FILE* f) { return e->saveBinary(f); }));
    EXPECT_EQ(readAll(p1), readAll(p2));
    // Saving must neither rebuild nor replace the live traces: the slot still holds the same
    // pointer.
    EXPECT_EQ(m(0), live);
    EXPECT_EQ(e->measured.count, 1);

    TevrolExperiment* back = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    ASSERT_TRUE(loadFrom(p1, [&](FILE* f) { return back->loadBinary(f, 0); }));
    // The record brings back the references with their edits but no traces, so measured stays
    // empty until the rebuild.
    EXPECT_EQ(back->measured.size(), 0u);
    ASSERT_EQ(back->mixsteps[1].dataRefs.count, 1);
    EXPECT_DOUBLE_EQ(back->mixsteps[1].dataRefs.vec[0]->scale, 3.0);
    ASSERT_EQ(back->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    ASSERT_EQ(back->measured[0]->cols, live->cols);
    for (int c = 0; c < live->cols; c++) EXPECT_DOUBLE_EQ(back->measured[0]->data[c], live->data[c]);
    projectData.clear();
}

// The base record of a plain experiment with one step, observable "B", nothing measured.
std::string baseRecord(KineticSystem& sys) {
    ScratchFolder dir;
    KineticExperiment plain(&sys);
    plain.observableInstructions.add(strdup("B"));
    plain.mixstepSetDuration(0, 5);
    plain.measuredOwned = 0;
    std::string p = dir.file("base.bin");
    // The explicit KineticExperiment:: picks the base class's writer, whose bytes follow the
    // version number in the records put together below.
    EXPECT_TRUE(saveTo(p, [&](FILE* f) { return plain.KineticExperiment::saveBinary(f); }));
    return readAll(p);
}

TEST_F(ExpFixture, Version20090701ListsRepositoryIds) {
    ScratchFolder dir;
    build({5});
    int id = projectData.add(ramp());
    RecordBytes r;
    // After the base record come the count 3 and three ids: one in the repository, -1 for none and
    // 12345, which the repository does not hold. The last two both load as null.
    r.i(20090701).raw(baseRecord(sys)).i(3).i(id).i(-1).i(12345);
    std::string p = dir.file("old.bin");
    writeBytes(p, r.s);
    TevrolExperiment* back = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return back->loadBinary(f, 0); }));
    ASSERT_EQ(back->measured.size(), 3u);
    EXPECT_EQ(back->measured[0], projectData.getTraceFromId(id));
    EXPECT_EQ(back->measured[1], nullptr);
    EXPECT_EQ(back->measured[2], nullptr);
    // The loaded slots point at the repository's own traces, so the experiment must not delete
    // them.
    EXPECT_EQ(back->measuredOwned, 0);
    back->measured.resize(1);
    // Converting replaces the trace pointers with references by id, empties measured and asks for
    // a rebuild.
    ASSERT_EQ(back->measuredConvertToMixstepDataRefs(&projectData), 1);
    EXPECT_EQ(back->measured.size(), 0u);
    ASSERT_EQ(back->mixsteps[0].dataRefs.count, 1);
    EXPECT_EQ(back->mixsteps[0].dataRefs.vec[0]->dataId, id);
    EXPECT_EQ(back->measuredStale, 1);
    EXPECT_NE(projectData.getTraceFromId(id), nullptr);  // still the repository's
    projectData.clear();

    // Cut inside the id list: refused.
    writeBytes(p, r.s.substr(0, r.s.size() - 2));
    EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return back->loadBinary(f, 0); }));
}

TEST_F(ExpFixture, RecordsBeforeTheReferencesCarryTheirTraces) {
    ScratchFolder dir;
    build({5});
    std::unique_ptr<KineticTrace> old(makeTrace({0, 1, 2}, {4, 5, 6}));
    std::string p = dir.file("old.bin");
    writeBytes(p, embeddedRecord(*old));
    TevrolExperiment* back = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return back->loadBinary(f, 0); }));
    ASSERT_EQ(back->measured.size(), 1u);
    ASSERT_NE(back->measured[0], nullptr);
    EXPECT_DOUBLE_EQ(back->measured[0]->data[2], 6.0);
    // These traces were read from the record itself and no repository holds them, so the
    // experiment owns them.
    EXPECT_EQ(back->measuredOwned, 1);
    EXPECT_EQ(attributeText(back->viewInfo, "name", ""), "old");
}

TEST_F(ExpFixture, UnknownVersionIsRefusedWithItsLogLine) {
    ScratchFolder dir;
    build({5});
    RecordBytes r;
    // The base record behind the number is intact, so the version alone causes the refusal.
    r.i(20091000).raw(baseRecord(sys));
    std::string p = dir.file("bad.bin");
    writeBytes(p, r.s);
    TevrolExperiment* back = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return back->loadBinary(f, 0); }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Bad version in TevrolExperiment::loadBinary!\n"), std::string::npos);
}

}  // namespace
