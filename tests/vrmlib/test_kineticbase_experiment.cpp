/*
 * Tests an experiment's mixing steps, traces, measured data and copying, mostly by setting fields
 * directly and reading the result back without running a simulation. Steps sit in a fixed array
 * whose first mixstepCount entries are in use, and inserting or deleting one has to keep ids, the
 * series index and the fit window consistent. Step traces use times counted from the step's start,
 * while callers ask in experiment time. Measured traces are either owned by the experiment or
 * borrowed, and a flag that has to be set before borrowed ones are added decides who frees them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kineticbase.h"

namespace {

using KPI = KineticParameterInfo;

// A one-row trace whose value is offset + t at every time of the list.
KineticTrace* linearTrace(std::vector<double> times, double offset, int withSigma = 0) {
    KineticTrace* t = new KineticTrace;
    // Room for 64 columns is far more than the lists used here need. The caller, or the experiment
    // the trace is added to, has to free the result.
    t->init(1, 64, withSigma, 0);
    for (double time : times) {
        double v = offset + time;
        double s = 0.5;
        t->add(time, &v, nullptr, withSigma ? &s : nullptr);
    }
    return t;
}

void fillLinear(KineticTrace& t, std::vector<double> times, double offset) {
    KineticTrace* made = linearTrace(times, offset);
    // The copy is deep, so the temporary can be deleted right away.
    t.copy(*made);
    delete made;
}

std::vector<int> stepIds(KineticExperiment& e) {
    std::vector<int> out;
    for (int k = 0; k < e.mixstepCount; k++) out.push_back(e.mixsteps[k].id);
    return out;
}

std::vector<double> durations(KineticExperiment& e) {
    std::vector<double> out;
    for (int k = 0; k < e.mixstepCount; k++) out.push_back(e.mixsteps[k].duration);
    return out;
}

}  // namespace

TEST(KineticExperiment, NewExperimentDefaults) {
    KineticSystem s;
    s.nextExperimentId = 4;
    KineticExperiment* e = s.newExperiment();
    EXPECT_EQ(e->id, 4);
    EXPECT_EQ(s.nextExperimentId, 5);
    EXPECT_EQ(e->system, &s);
    EXPECT_EQ(e->mixstepCount, 1);
    EXPECT_EQ(e->mixsteps[0].id, 0);
    EXPECT_EQ(e->mixsteps[0].duration, 1.0);
    EXPECT_EQ(e->mixsteps[0].dilution, 1.0);
    // An id of -1 marks an unused slot of the step array.
    EXPECT_EQ(e->mixsteps[1].id, -1);
    EXPECT_EQ(e->nextMixstepId, 1);
    EXPECT_EQ(e->mixstepDilutionTime, 1e-10);
    EXPECT_EQ(e->mixstepDomain, -1);
    EXPECT_EQ(e->slaveToExperimentId, -1);
    EXPECT_EQ(e->mixstepIndexForSeries, -1);
    EXPECT_EQ(e->reagentIndexForSeries, -1);
    EXPECT_EQ(e->observableInstructions.count, 0);
    EXPECT_EQ(e->measuredOwned, 1);
    EXPECT_EQ(e->measuredStale, 0);
    EXPECT_EQ(e->simState, SIM_IDLE);
    EXPECT_EQ(e->equilibriumExperiment, 0);
    EXPECT_EQ(e->viewInfo.isThreadSafe(), 1);
    EXPECT_EQ(e->fitContext.evalTrace[0], nullptr);
    EXPECT_EQ(e->fitData.fitSystem, nullptr);
    EXPECT_EQ(e->loadTitrationProfile(nullptr), 1);
}

TEST(KineticExperiment, NewMixstepAppendsUpToTwelve) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    EXPECT_EQ(e->newMixstep(nullptr, 0.5, 10), 2);
    EXPECT_EQ(e->mixsteps[1].id, 1);
    EXPECT_EQ(e->mixsteps[1].dilution, 0.5);
    EXPECT_EQ(e->mixsteps[1].duration, 10.0);
    EXPECT_EQ(e->nextMixstepId, 2);
    // The return value is the new step count, so it runs from 3 up to the limit; 0 is left to mean
    // refusal.
    for (int n = 3; n <= MAX_MIX_STEPS; n++) EXPECT_EQ(e->newMixstep(nullptr, 1, 1), n);
    // A thirteenth step is refused without touching the experiment.
    EXPECT_EQ(e->newMixstep(nullptr, 1, 1), 0);
    EXPECT_EQ(e->mixstepCount, MAX_MIX_STEPS);
    EXPECT_EQ(e->nextMixstepId, MAX_MIX_STEPS);
}

// Counters a damaged file left at the int range's end, or naming an id in use: a new
// experiment or step takes an id no other holds, and the counter never wraps.
TEST(KineticExperiment, IdCountersAtTheEndOfTheIntRangeOrOnAnIdInUseNeverRepeatAnId) {
    KineticSystem s;
    KineticExperiment* a = s.newExperiment();
    KineticExperiment* b = s.newExperiment();
    ASSERT_EQ(a->id, 0);
    ASSERT_EQ(b->id, 1);
    // Experiments 0 and 1 exist throughout. A counter that names a free id is used and advanced,
    // as 7 gives id 7 and counter 8. A counter on a taken id, below zero or at INT_MAX is left as
    // it is, and the new experiment gets 2, the first unused id.
    struct Case {
        int counter;
        int id;    // the new experiment's
        int next;  // the counter after it
    } cases[] = {{1, 2, 1}, {0, 2, 0}, {INT_MAX, 2, INT_MAX}, {-5, 2, -5}, {7, 7, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        s.nextExperimentId = c.counter;
        KineticExperiment* e = s.newExperiment();
        EXPECT_EQ(e->id, c.id);
        EXPECT_EQ(s.nextExperimentId, c.next);
        // Removing the new experiment puts ids 0 and 1 back as the only ones in use, so the cases
        // do not influence each other.
        s.delExperiment(e);
        ASSERT_EQ(s.experiments.count, 2);
    }
    // A copy and a series member take the id they were made with.
    s.nextExperimentId = INT_MAX;
    // The counter stays at INT_MAX, so both ids come from the search for a free one: 2 for the
    // copy, then 3 for the series member.
    EXPECT_EQ(s.copyExperiment(a, 1, 0)->id, 2);
    EXPECT_EQ(s.addSeriesExperiment(0, -1, -1, 0)->id, 3);

    // Step ids follow the same rule within one experiment: 0 is taken, so the next two steps get 1
    // and 2 and the counter does not move.
    a->nextMixstepId = INT_MAX;
    ASSERT_EQ(a->newMixstep(nullptr, 1, 1), 2);
    ASSERT_EQ(a->newMixstep(nullptr, 1, 1), 3);
    EXPECT_EQ(a->mixsteps[1].id, 1);
    EXPECT_EQ(a->mixsteps[2].id, 2);
    EXPECT_EQ(a->nextMixstepId, INT_MAX);
    // A counter on a step's id skips it.
    b->mixsteps[0].id = 5;
    // Id 5 is already held by step 0, so the new step gets 1 instead of a second 5.
    b->nextMixstepId = 5;
    ASSERT_EQ(b->newMixstep(nullptr, 1, 1), 2);
    EXPECT_EQ(b->mixsteps[1].id, 1);
}

TEST(KineticExperiment, DeletingAMixstepMovesLaterStepsDown) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    e->mixsteps[0].dilution = 0.3;
    e->newMixstep(nullptr, 0.5, 2);
    e->newMixstep(nullptr, 0.25, 3);
    // The three steps get distinct dilutions, durations and contents, so that after the deletion
    // each value shows which step it came from.
    e->mixstepIndexForSeries = 2;
    e->mixsteps[1].dataRefs.add(new KineticExperiment::Mixstep::MixstepDataRef);
    e->mixsteps[1].dataRefs.vec[0]->dataId = 17;
    fillLinear(e->mixsteps[2].trace, {0, 1}, 5);
    EXPECT_EQ(e->delMixstep(0), 1);
    EXPECT_EQ(e->mixstepCount, 2);
    EXPECT_EQ(stepIds(*e), (std::vector<int>{1, 2}));
    EXPECT_EQ(durations(*e), (std::vector<double>{2, 3}));
    // The former second step had a dilution of 0.5, but as the first step it has nothing before it
    // to dilute and is reset to 1. The later step keeps its 0.25.
    EXPECT_EQ(e->mixsteps[0].dilution, 1.0);
    EXPECT_EQ(e->mixsteps[1].dilution, 0.25);
    ASSERT_EQ(e->mixsteps[0].dataRefs.count, 1);
    EXPECT_EQ(e->mixsteps[0].dataRefs.vec[0]->dataId, 17);
    EXPECT_EQ(e->mixsteps[1].trace.cols, 2);
    // The slot behind the last step must be empty after the shift; if it kept the moved trace or
    // data references, two slots would refer to the same objects.
    EXPECT_EQ(e->mixsteps[2].trace.cols, 0);
    EXPECT_EQ(e->mixsteps[2].dataRefs.count, 0);
    // The series index follows its step from 2 to 1. The measured data is marked stale because the
    // steps it was laid out over have changed.
    EXPECT_EQ(e->mixstepIndexForSeries, 1);
    EXPECT_EQ(e->measuredStale, 1);
    // The next new step still takes a fresh id.
    EXPECT_EQ(e->newMixstep(nullptr, 1, 1), 3);
    EXPECT_EQ(e->mixsteps[2].id, 3);
}

// The fit window stays on its step when other steps go, and is cleared when its own goes.
TEST(KineticExperiment, DeletingAMixstepKeepsTheFitWindowOnItsStep) {
    // Each case gives the window's step, the deleted step and the window's step afterwards. With
    // {3, 1, 2} the window sits behind the deleted step and moves down by one; with {1, 1, -1} its
    // own step goes and the window is cleared.
    struct Case { int domain; int deleted; int after; };
    const Case cases[] = {
        {-1, 1, -1}, {0, 1, 0}, {1, 1, -1}, {2, 1, 1}, {3, 1, 2}, {3, 3, -1}, {2, 0, 1}, {0, 0, -1},
    };
    for (const Case& c : cases) {
        KineticSystem s;
        KineticExperiment* e = s.newExperiment();
        // The durations become 1, 2, 3 and 4, so a duration identifies its step whatever index it
        // moves to.
        for (int k = 1; k < 4; k++) e->newMixstep(nullptr, 1, k + 1);
        e->mixstepDomain = c.domain;
        double duration = c.domain >= 0 ? e->mixsteps[c.domain].duration : -1;
        ASSERT_EQ(e->delMixstep(c.deleted), 1);
        EXPECT_EQ(e->mixstepDomain, c.after) << c.domain << " " << c.deleted;
        if (c.after >= 0) {
            EXPECT_EQ(e->mixsteps[c.after].duration, duration);
        }
    }
}

TEST(KineticExperiment, TheOnlyMixstepCannotBeDeleted) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    e->mixsteps[0].duration = 4;
    e->mixstepDomain = 0;
    // The refusal is reported as 0 and must happen before anything is changed, including the fit
    // window and the stale flag.
    EXPECT_EQ(e->delMixstep(0), 0);
    EXPECT_EQ(e->mixstepCount, 1);
    EXPECT_EQ(e->mixsteps[0].id, 0);
    EXPECT_EQ(e->mixsteps[0].duration, 4.0);
    EXPECT_EQ(e->mixstepDomain, 0);
    EXPECT_EQ(e->measuredStale, 0);
}

TEST(KineticExperimentDeathTest, DeletingTheSeriesStepIsAProgrammingError) {
    // The threadsafe style starts the test binary anew for each death check instead of only
    // forking, which is the reliable choice when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    e->newMixstep(nullptr, 1, 1);
    e->mixstepIndexForSeries = 1;
    // The statement runs in a child process, so the experiment here still has two steps for the
    // next check. Callers must move the series to another step before deleting this one.
    EXPECT_DEATH(e->delMixstep(1), "assert failed: 'mixstep != mixstepIndexForSeries'");
    // Index 2 equals the step count and is the first one out of range.
    EXPECT_DEATH(e->delMixstep(2), "assert failed: 'mixstep >= 0 && mixstep < mixstepCount'");
}

TEST(KineticExperiment, MixstepSpans) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    e->newMixstep(nullptr, 0.5, 2);
    e->newMixstep(nullptr, 0.25, 3);
    double start = -1, end = -1, dilution = -1;
    // A step starts at the sum of the earlier durations: 1 + 2 = 3, and it ends at 3 + 3 = 6.
    // Plain steps have no dilution gap between them.
    e->mixstepInfo(2, start, end, dilution);
    EXPECT_EQ(start, 3.0);
    EXPECT_EQ(end, 6.0);
    EXPECT_EQ(dilution, 0.25);
    e->mixstepInfo(0, start, end, dilution);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 1.0);
}

TEST(KineticExperiment, EquilibriumMixstepSpans) {
    struct Case { double d0, d1; int step; double start, end; };
    // In an equilibrium experiment the titrated step and the one after it span eqEnd = 5 instead
    // of their own durations, while the step before the titration keeps its own. The dilution time
    // of 1e-10 separates consecutive steps, but a preceding step of zero length adds no gap, so
    // {0, 1, 1} starts at 0.
    const Case cases[] = {
        {1, 1, 1, 1 + 1e-10, 6 + 1e-10},
        {1, 1, 0, 0, 1},
        {0, 1, 1, 0, 5},
        {1, 1, 2, 1 + 1e-10 + 5 + 1e-10, 1 + 1e-10 + 5 + 1e-10 + 5},
    };
    for (const Case& c : cases) {
        KineticSystem s;
        KineticExperiment* e = s.newExperiment();
        e->viewInfo.putI("isEquilibrium", 1);
        e->viewInfo.putD("eqEnd", 5);
        e->mixsteps[0].duration = c.d0;
        e->newMixstep(nullptr, 1, c.d1);
        // The last step's duration of 7 differs from eqEnd, so using it by mistake would show in
        // the end time.
        e->newMixstep(nullptr, 1, 7);
        e->mixstepIndexForSeries = 1;
        double start = -1, end = -1;
        e->eqMixstepInfo(c.step, start, end);
        EXPECT_DOUBLE_EQ(start, c.start) << c.step;
        EXPECT_DOUBLE_EQ(end, c.end) << c.step;
    }
}

// A pH titrant's points sit at their pH: pH 7 to 9 (0.001 to 0.1 micromolar) needs a block
// reaching pH 9; a titration whose end is wider than its pH values keeps its block.
TEST(KineticExperiment, PHTitrationMixstepSpansHoldTheirPH) {
    // For a concentration c in micromolar the pH is 6 - log10(c): 0.001 gives 9 and 0.1 gives 7,
    // so the block must reach 9, the larger of the two. From 1 to 100 the pH runs from 6 to 4 and
    // the end of 100 is wider. A start of 0 has no pH, which leaves 7 from the end.
    struct Case { double eqStart, eqEnd; int step; double start, end; };
    const Case cases[] = {
        {0.001, 0.1, 0, 0, 9},
        {0.001, 0.1, 1, 9 + 1e-10, 9 + 1e-10 + 9},
        {1, 100, 0, 0, 100},
        {0, 0.1, 0, 0, 7},
    };
    for (const Case& c : cases) {
        KineticSystem s;
        ASSERT_EQ(s.reactionsAddByFullText("A + pH = AH"), 1);
        KineticExperiment* e = s.newExperiment();
        e->viewInfo.putI("isEquilibrium", 1);
        e->viewInfo.putD("eqStart", c.eqStart);
        e->viewInfo.putD("eqEnd", c.eqEnd);
        e->newMixstep(nullptr, 1, 1);
        e->mixstepIndexForSeries = 0;
        // The pH treatment depends on which reagent is titrated, so the series must point at pH
        // and not just have it in the mechanism.
        e->reagentIndexForSeries = s.reagentFindByName("pH");
        double start = -1, end = -1;
        e->eqMixstepInfo(c.step, start, end);
        EXPECT_NEAR(start, c.start, 1e-12) << c.eqStart << " " << c.step;
        EXPECT_NEAR(end, c.end, 1e-12) << c.eqStart << " " << c.step;
    }
}

TEST(KineticExperiment, DurationsAndDilutionsReachTheSlaves) {
    KineticSystem s;
    KineticExperiment* m = s.newExperiment();
    m->newMixstep(nullptr, 1, 1);
    // The series member is made from the experiment at index 0 after its second step was added, so
    // it has that step too.
    KineticExperiment* slave = s.addSeriesExperiment(0, -1, -1, 0);
    KineticExperiment* other = s.newExperiment();
    other->newMixstep(nullptr, 1, 1);
    // The setters change the master and its slaves and mark the measured data of both as stale,
    // while an independent experiment in the same system stays as it was.
    m->mixstepSetDuration(1, 9);
    m->mixstepSetDilution(1, 0.1);
    EXPECT_EQ(m->mixsteps[1].duration, 9);
    EXPECT_EQ(slave->mixsteps[1].duration, 9);
    EXPECT_EQ(slave->mixsteps[1].dilution, 0.1);
    EXPECT_EQ(other->mixsteps[1].duration, 1);
    EXPECT_EQ(m->measuredStale, 1);
    EXPECT_EQ(slave->measuredStale, 1);
    EXPECT_EQ(other->measuredStale, 0);
}

// Observables without data have null entries; no reader may trip over them.
TEST(KineticExperiment, MeasuredReadersSkipNullEntries) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    EXPECT_EQ(e->measuredDuration(), 0.0);
    EXPECT_EQ(e->measuredHasAnyData(), 0);
    // With no data at all nothing lacks a sigma, so the answer is 1; a single filled trace without
    // sigma turns it to 0.
    EXPECT_EQ(e->measuredDataHasSigma(), 1);
    e->measured.add(nullptr);
    // The times are out of order on purpose: the duration is the largest time, 7.5, and not the
    // last one.
    e->measured.add(linearTrace({0, 2, 7.5, 3}, 0, 1));
    e->measured.add(nullptr);
    e->measured.add(linearTrace({-4, -1}, 0));
    EXPECT_EQ(e->measuredDuration(), 7.5);
    EXPECT_EQ(e->measuredHasAnyData(), 1);
    EXPECT_EQ(e->measuredDataHasSigma(), 0);
    e->measuredClear();
    EXPECT_EQ(e->measured.count, 0);
    e->measured.add(nullptr);
    e->measured.add(linearTrace({-4, -1}, 0));
    // With negative times only, the duration stays at 0 instead of becoming negative.
    EXPECT_EQ(e->measuredDuration(), 0.0);
    e->measured.add(new KineticTrace);  // a trace without columns needs no sigma
    EXPECT_EQ(e->measuredDataHasSigma(), 0);
    // Initialising again drops the columns. Both readers look at columns rather than at the number
    // of entries, so the list counts as having no data.
    e->measured[1]->init(1, 8, 1, 0);   // now no entry has columns
    EXPECT_EQ(e->measuredHasAnyData(), 0);
    EXPECT_EQ(e->measuredDataHasSigma(), 1);
}

TEST(KineticExperiment, BorrowedMeasuredTracesAreNotFreed) {
    KineticTrace repository;
    {
        KineticSystem s;
        KineticExperiment* e = s.newExperiment();
        // Must be set before the trace is added: repository lives on the stack, and an owning
        // experiment would try to delete it on clearing or destruction.
        e->measuredOwned = 0;
        e->measured.add(&repository);
        e->measuredClear();
        EXPECT_EQ(e->measured.count, 0);
        // Added a second time so that the destructor at the end of this block meets a borrowed
        // trace as well.
        e->measured.add(&repository);
    }
    repository.zeroInit(1);
    EXPECT_EQ(repository.cols, 1);
}

TEST(KineticExperiment, HeldReagentMatrix) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = C"), 1);
    KineticExperiment* e = s.newExperiment();
    e->newMixstep(nullptr, 1, 1);
    ZMat held;
    EXPECT_EQ(e->getReagentFixedMatrix(held, nullptr), 0);
    // One row per reagent and one column per mixing step, and the matrix gets this shape even when
    // nothing is held and 0 is returned.
    EXPECT_EQ(held.rows, 3);
    EXPECT_EQ(held.cols, 2);
    EXPECT_EQ(held.type, zmatS32);
    e->viewInfo.putS("fixedReagentMix1A", "");
    // The key encodes the step and the reagent, here step 0 and C, which is row 2 and column 0.
    // For these hold keys the value decides: the 0 stored for step 1 does not hold C.
    e->viewInfo.putI("purgeReagentMix0CHold", 1);
    e->viewInfo.putI("purgeReagentMix1CHold", 0);
    EXPECT_EQ(e->getReagentFixedMatrix(held, nullptr), 1);
    EXPECT_EQ(held.getI(0, 1), 1);
    EXPECT_EQ(held.getI(2, 0), 1);
    EXPECT_EQ(held.getI(2, 1), 0);
    EXPECT_EQ(held.getI(1, 0) + held.getI(1, 1) + held.getI(0, 0), 0);
    // One entry per reagent; a nonzero entry takes that reagent out of the matrix. A's hold in
    // step 1 disappears, while C in step 0 remains and keeps the return value at 1.
    v2::ZTLVec<int> global;
    global.add(1);
    global.add(0);
    global.add(0);
    EXPECT_EQ(e->getReagentFixedMatrix(held, &global), 1);
    EXPECT_EQ(held.getI(0, 1), 0);
    EXPECT_EQ(held.getI(2, 0), 1);
}

TEST(KineticExperiment, ReagentsEmpty) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    s.newExperiment();
    KineticExperiment* e = s.newExperiment();
    // The records are added experiment by experiment, then by step and by reagent, so a record's
    // index is 4 * x + 2 * m + r. Index 6 is reagent 0 in step 1 of the second experiment, and
    // index 5 is reagent 1 in its step 0.
    for (int x = 0; x < 2; x++) {
        for (int m = 0; m < 2; m++) {
            for (int r = 0; r < 2; r++) {
                KPI p = {};
                p.type = KPI::PI_INIT_COND;
                p.experiment = x;
                p.mixstep = m;
                p.reagent = r;
                p.value = (x == 0 && r == 0) ? 1.0 : 0.0;
                s.paramInfo.add(p);
            }
        }
    }
    EXPECT_EQ(s.experiments.vec[0]->reagentsEmpty(), 0);
    EXPECT_EQ(e->reagentsEmpty(), 1);
    s.paramInfo[6].value = 2.0;  // a later mixing step does not count
    EXPECT_EQ(e->reagentsEmpty(), 1);
    // A value that is not a number does not count as zero, so the experiment is no longer empty.
    s.paramInfo[5].value = NAN;
    EXPECT_EQ(e->reagentsEmpty(), 0);

    // An equilibrium experiment is judged by its titration settings instead of its initial
    // concentrations. It needs a step size or a step count, and a range that is not 0 to 0; either
    // kind of step is enough by itself.
    struct Case { double step; int steps; double start, end; int empty; };
    const Case cases[] = {
        {0, 0, 1, 2, 1}, {0.5, 0, 1, 2, 0}, {0, 10, 1, 2, 0}, {0.5, 10, 0, 0, 1}, {0, 10, 0, 3, 0},
    };
    e->viewInfo.putI("isEquilibrium", 1);
    for (const Case& c : cases) {
        e->viewInfo.putD("eqStep", c.step);
        e->viewInfo.putI("eqSteps", c.steps);
        e->viewInfo.putD("eqStart", c.start);
        e->viewInfo.putD("eqEnd", c.end);
        EXPECT_EQ(e->reagentsEmpty(), c.empty) << c.step << " " << c.steps;
    }
}

TEST(KineticExperiment, ObservablesAreValidWhenEveryOneCompiledCleanly) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* e = s.newExperiment();
    e->observableInstructions.add(strdup("A"));
    e->observableError.add(0);
    EXPECT_EQ(e->observableInstructionsValid(), 1);
    e->observableError[0] = 2;
    EXPECT_EQ(e->observableInstructionsValid(), 0);
    // The reagents A and B add two rows, so three error entries are now checked, one for the
    // observable and two for the reagents.
    e->equilibriumExperiment = 1;  // one more row per reagent
    e->observableError[0] = 0;
    e->observableError.add(0);
    e->observableError.add(0);
    EXPECT_EQ(e->observableInstructionsValid(), 1);
}

TEST(KineticExperiment, SmoothObservableValuesByMixstep) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    fillLinear(e->traceOC, {0, 1, 2, 3}, 0);
    // Interpolating a straight line gives back the line, so each expected value is simply the
    // trace's offset plus the local time.
    EXPECT_NEAR(e->getTraceOCSLERP(1.5, 0, 0), 1.5, 1e-9);  // one step reads traceOC
    e->newMixstep(nullptr, 1, 1);
    fillLinear(e->mixsteps[0].trace, {0, 0.5, 1}, 10);
    fillLinear(e->mixsteps[1].trace, {0, 2, 4, 6, 8, 10}, 100);
    EXPECT_NEAR(e->getTraceOCSLERP(0.5, 0, 0), 10.5, 1e-9);
    // Step 1 begins at 1.0, so experiment time 1.5 is 0.5 within the step and reads 100 + 0.5.
    EXPECT_NEAR(e->getTraceOCSLERP(1.5, 0, 0), 100.5, 1e-9);
    // The steps end at 2.0 by their durations, but later times still belong to the last step: 7.0
    // is 6.0 within it.
    EXPECT_NEAR(e->getTraceOCSLERP(7.0, 0, 0), 106.0, 1e-9);
    // The last argument selects the whole-experiment trace even though there are several steps, so
    // 1.5 is read without a shift.
    EXPECT_NEAR(e->getTraceOCSLERP(1.5, 0, 1), 1.5, 1e-9);

    KineticTrace* extra = linearTrace({0, 4, 8}, 200);
    e->mixsteps[1].extraTraces.add(extra);
    e->mixsteps[0].extraTraces.add(linearTrace({0, 1}, 300));
    // The arguments are the extra trace, the time and the row. Time 3.0 lies 2.0 into step 1 and
    // gives 202, with the same shift as for the main traces.
    EXPECT_NEAR(e->getTraceOCExtraSLERP(0, 3.0, 0), 202.0, 1e-9);
    EXPECT_NEAR(e->getTraceOCExtraSLERP(0, 0.25, 0), 300.25, 1e-9);
}

// A step's trace kept from a simulation of fewer observables (an observable added and a
// step inserted since) holds no row for the new one: it reads 0, as an empty trace does,
// instead of past the trace's values.
TEST(KineticExperiment, AnObservableRowATraceDoesNotHoldReadsZero) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    fillLinear(e->traceOC, {0, 1, 2, 3}, 0);
    e->newMixstep(nullptr, 1, 1);
    fillLinear(e->mixsteps[0].trace, {0, 0.5, 1}, 10);
    fillLinear(e->mixsteps[1].trace, {0, 2, 4, 6, 8, 10}, 100);
    // The traces hold row 0 alone, so 1 is one past the end and -1 lies before the start; both
    // must be rejected before any index into the data is formed.
    for (int row : {1, -1}) {
        EXPECT_EQ(e->getTraceOCSLERP(0.5, row, 0), 0.0) << row;
        EXPECT_EQ(e->getTraceOCSLERP(1.5, row, 0), 0.0) << row;
        EXPECT_EQ(e->traceOC.getElemLERP(1.5, row), 0.0) << row;
    }
    EXPECT_NEAR(e->getTraceOCSLERP(1.5, 0, 0), 100.5, 1e-9);
}

TEST(KineticExperiment, CopyTakesStepsTracesAndAttributes) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* src = s.newExperiment();
    src->newMixstep(nullptr, 0.5, 2);
    src->mixstepDomain = 1;
    src->mixstepDilutionTime = 1e-6;
    src->reagentIndexForSeries = 1;
    src->equilibriumExperiment = 1;
    // The copy must not take over this state, as it has not been simulated itself and starts out
    // idle.
    src->simState = SIM_SIMULATED;
    fillLinear(src->traceC, {0, 1}, 1);
    fillLinear(src->traceOC, {0, 1, 2}, 2);
    fillLinear(src->mixsteps[1].trace, {0, 1}, 3);
    fillLinear(src->weightingProfile, {0, 5}, 4);
    src->traceG.add(linearTrace({0}, 0));
    src->traceOCExtra.add(linearTrace({0}, 0));
    src->mixsteps[1].extraTraces.add(linearTrace({0}, 0));
    src->observableInstructions.add(strdup("A + 2*B"));
    src->observableError.add(0);
    src->viewInfo.putS("name", "Experiment 1");
    src->observableConstants.putI("k", 0);
    src->mixsteps[1].dataRefs.add(new KineticExperiment::Mixstep::MixstepDataRef);

    KineticExperiment* dst = s.newExperiment();
    dst->viewInfo.putI("stale", 1);
    // The second argument asks for the measured data and the third for the fit context; with both
    // at 0 the copy covers steps, traces and attributes.
    dst->copy(*src, 0, 0);
    // The id is copied as well, so two experiments of this system now share one; a caller that
    // needs a unique id has to assign it afterwards.
    EXPECT_EQ(dst->id, src->id);
    EXPECT_EQ(dst->system, &s);
    EXPECT_EQ(dst->mixstepCount, 2);
    EXPECT_EQ(dst->mixstepDomain, 1);
    EXPECT_EQ(dst->mixstepDilutionTime, 1e-6);
    EXPECT_EQ(dst->reagentIndexForSeries, 1);
    EXPECT_EQ(dst->equilibriumExperiment, 1);
    EXPECT_EQ(dst->nextMixstepId, 2);
    EXPECT_EQ(dst->simState, SIM_IDLE);
    EXPECT_EQ(dst->mixsteps[1].duration, 2.0);
    EXPECT_EQ(dst->mixsteps[1].trace.cols, 2);
    // Different buffers show that the trace was copied by value, so either experiment can be
    // cleared without affecting the other.
    EXPECT_NE(dst->mixsteps[1].trace.data, src->mixsteps[1].trace.data);
    EXPECT_EQ(dst->traceC.cols, 2);
    EXPECT_EQ(dst->traceOC.cols, 3);
    EXPECT_EQ(dst->weightingProfile.cols, 2);
    // These lists of extra traces start empty in the copy. The data references are missing too,
    // because they travel with the measured data, which was not requested.
    EXPECT_EQ(dst->traceG.count, 0);
    EXPECT_EQ(dst->traceOCExtra.count, 0);
    EXPECT_EQ(dst->mixsteps[1].extraTraces.count, 0);
    EXPECT_EQ(dst->mixsteps[1].dataRefs.count, 0);
    ASSERT_EQ(dst->observableInstructions.count, 1);
    EXPECT_STREQ(dst->observableInstructions.vec[0], "A + 2*B");
    EXPECT_NE(dst->observableInstructions.vec[0], src->observableInstructions.vec[0]);
    EXPECT_EQ(dst->observableError.count, 1);
    EXPECT_EQ(dst->viewInfo.isS("name", "Experiment 1"), 1);
    // The attributes replace the earlier ones instead of being merged with them.
    EXPECT_FALSE(dst->viewInfo.has("stale"));
    EXPECT_EQ(dst->viewInfo.isThreadSafe(), 1);
    EXPECT_EQ(dst->observableConstants.has("k"), 1);
}

TEST(KineticExperiment, CopyOfMeasuredTracesFollowsOwnership) {
    KineticSystem s;
    KineticExperiment* owner = s.newExperiment();
    owner->measured.add(linearTrace({0, 1}, 0));
    // Null entries must survive a copy, because an entry's position ties it to its observable.
    owner->measured.add(nullptr);
    owner->measuredStale = 1;
    owner->mixsteps[0].dataRefs.add(nullptr);
    owner->mixsteps[0].dataRefs.add(new KineticExperiment::Mixstep::MixstepDataRef);
    owner->mixsteps[0].dataRefs.vec[1]->dataId = 9;
    owner->mixsteps[0].dataRefs.vec[1]->scale = 2.0;

    // Own traces are copied deeply, and the copy's own earlier ones are released.
    KineticExperiment* deep = s.newExperiment();
    deep->measured.add(linearTrace({0}, 0));
    deep->copy(*owner, 1, 0);
    ASSERT_EQ(deep->measured.count, 2);
    EXPECT_NE(deep->measured[0], owner->measured[0]);
    EXPECT_EQ(deep->measured[0]->cols, 2);
    EXPECT_EQ(deep->measured[1], nullptr);
    EXPECT_EQ(deep->measuredStale, 1);
    ASSERT_EQ(deep->mixsteps[0].dataRefs.count, 2);
    // Data references are copied one by one in the same way: a null stays null and the others
    // become new objects with equal fields.
    EXPECT_EQ(deep->mixsteps[0].dataRefs.vec[0], nullptr);
    EXPECT_EQ(deep->mixsteps[0].dataRefs.vec[1]->dataId, 9);
    EXPECT_EQ(deep->mixsteps[0].dataRefs.vec[1]->scale, 2.0);
    EXPECT_NE(deep->mixsteps[0].dataRefs.vec[1], owner->mixsteps[0].dataRefs.vec[1]);

    // Repository traces are shared, never owned by the copy.
    KineticTrace repository;
    KineticExperiment* borrower = s.newExperiment();
    borrower->measuredOwned = 0;
    borrower->measured.add(&repository);
    KineticExperiment* shared = s.newExperiment();
    shared->copy(*borrower, 1, 0);
    // Sharing the pointer is only correct if the ownership flag is copied with it; otherwise the
    // copy would free a trace it does not own.
    EXPECT_EQ(shared->measuredOwned, 0);
    ASSERT_EQ(shared->measured.count, 1);
    EXPECT_EQ(shared->measured[0], &repository);

    // Without measured data the copy keeps its own traces and their ownership.
    KineticExperiment* keeper = s.newExperiment();
    KineticTrace* kept = linearTrace({0, 1, 2}, 0);
    keeper->measured.add(kept);
    // The source borrows its traces, but as its measured data is not copied, its ownership flag
    // must not be taken either, or the kept trace would never be freed.
    keeper->copy(*borrower, 0, 0);
    EXPECT_EQ(keeper->measuredOwned, 1);
    ASSERT_EQ(keeper->measured.count, 1);
    EXPECT_EQ(keeper->measured[0], kept);
}

// After a copy each fit context frees only its own evaluation traces.
TEST(KineticExperiment, CopiedFitContextsNeverShareEvaluationTraces) {
    KineticSystem fitSystem;
    KineticSystem s;
    KineticExperiment* src = s.newExperiment();
    src->fitContext.nObservables = 2;
    src->fitContext.observableFitEnabled[1] = 1;
    src->fitContext.nPointsToFit[1] = 40;
    src->fitContext.windowEnd = 3.5;
    src->fitContext.evalTrace[1] = linearTrace({0, 1, 2}, 7);
    src->fitData.fitSystem = &fitSystem;
    src->fitData.chi2 = 1.25;
    src->fitData.properties.putI("errorsScaledBySigma", 1);

    // The copy lives in a system of its own, as fits keep theirs.
    KineticSystem copies;
    KineticExperiment* dst = copies.newExperiment();
    // Gives the target an evaluation trace in a slot that is empty in the source. The copy must
    // release it and leave null there.
    dst->fitContext.evalTrace[0] = linearTrace({0}, 0);
    dst->copy(*src, 0, 1);
    // The copy also takes the source's system pointer, so it is set back to the system that holds
    // the experiment.
    dst->system = &copies;
    EXPECT_EQ(dst->fitContext.nObservables, 2);
    EXPECT_EQ(dst->fitContext.observableFitEnabled[1], 1);
    EXPECT_EQ(dst->fitContext.nPointsToFit[1], 40);
    EXPECT_EQ(dst->fitContext.windowEnd, 3.5);
    EXPECT_EQ(dst->fitContext.evalTrace[0], nullptr);
    ASSERT_NE(dst->fitContext.evalTrace[1], nullptr);
    EXPECT_NE(dst->fitContext.evalTrace[1], src->fitContext.evalTrace[1]);
    EXPECT_EQ(dst->fitContext.evalTrace[1]->cols, 3);
    EXPECT_EQ(dst->fitData.fitSystem, &fitSystem);
    // The copied fit data points at the same fitted system but must not claim it, or that system
    // could be freed twice.
    EXPECT_FALSE(dst->fitData.ownsSystems);
    EXPECT_EQ(dst->fitData.chi2, 1.25);
    EXPECT_EQ(dst->fitData.properties.getI("errorsScaledBySigma"), 1);

    // Refreshing one side leaves the other's curve intact (ASan would catch a shared free).
    src->fitContext.clearEvalTraces();
    // The trace holds 7 + t, so time 1.0 reads 8.
    EXPECT_NEAR(dst->fitContext.evalTrace[1]->getElemSLERP(1.0, 0), 8.0, 1e-9);
    // Deleting the source altogether is the stronger check: the copy's curve has to outlive it.
    s.delExperiment(src);
    EXPECT_EQ(dst->fitContext.evalTrace[1]->cols, 3);

    // Without the fit flag the fit context stays.
    KineticExperiment* other = copies.newExperiment();
    other->fitContext.nObservables = 5;
    other->copy(*dst, 0, 0);
    EXPECT_EQ(other->fitContext.nObservables, 5);
}

TEST(KineticExperiment, ClearKeepsIdentityStateAndAttributes) {
    KineticSystem s;
    KineticExperiment* e = s.newExperiment();
    e->newMixstep(nullptr, 1, 1);
    e->simState = SIM_NEEDS;
    e->viewInfo.putI("keep", 1);
    e->slaveToExperimentId = 3;
    e->observableInstructions.add(strdup("A"));
    e->measured.add(linearTrace({0}, 0));
    // The argument 1 keeps the measured traces; the later call with 0 releases them too. Steps,
    // observables and the link to a master are reset in either case.
    e->clear(1);
    EXPECT_EQ(e->system, nullptr);
    EXPECT_EQ(e->id, 0);
    EXPECT_EQ(e->simState, SIM_NEEDS);
    EXPECT_EQ(e->viewInfo.getI("keep"), 1);
    EXPECT_EQ(e->mixstepCount, 1);
    EXPECT_EQ(e->slaveToExperimentId, -1);
    EXPECT_EQ(e->observableInstructions.count, 0);
    EXPECT_EQ(e->measured.count, 1);
    e->clear(0);
    EXPECT_EQ(e->measured.count, 0);
    // Clearing detached the experiment from its system, which still holds it, so the pointer is
    // restored before s is destroyed.
    e->system = &s;
}
