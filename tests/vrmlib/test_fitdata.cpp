/*
 * Checks the record that a fit works from: who deletes the model systems it points to, what a copy
 * shares and what it duplicates, how parameters are counted, swapped, constrained and tied by
 * ratios, and how their values go back to the model. Parameters are added by name and looked up
 * again through the record; ratio links and values find their place in the model by the same
 * names. Errors of ownership such as a double free have no assertion of their own and show only in
 * the sanitizer build.
 */
#include <gtest/gtest.h>

#include "fitdata.h"
#include "kineticbase.h"

TEST(FitData, NewRecordIsEmpty) {
    FitData fd;
    EXPECT_EQ(fd.fitSystem, nullptr);
    EXPECT_EQ(fd.jacSystem, nullptr);
    EXPECT_FALSE(fd.ownsSystems);
    EXPECT_EQ(fd.paramsByName.numRecords, 0);
    EXPECT_EQ(fd.properties.numRecords, 0);
    EXPECT_EQ(fd.covariance.rows, 0);
    EXPECT_EQ(fd.jacobian, nullptr);
}

// Leaks and double frees show under the sanitizer build.
TEST(FitData, OwnedSystemsAreDeletedOnceSharedOnesNever) {
    KineticSystem live;
    {
        FitData owner;
        owner.fitSystem = new KineticSystem;
        owner.jacSystem = new KineticSystem;
        owner.ownsSystems = true;
        owner.fitSystem->newExperiment();
    }
    {
        FitData same;
        // Both pointers name one system, so the owner has to notice that and delete it once.
        same.fitSystem = same.jacSystem = new KineticSystem;
        same.ownsSystems = true;
    }
    {
        FitData borrower;
        borrower.fitSystem = &live;
        borrower.ownsSystems = false;
    }
    EXPECT_EQ(live.experiments.count, 0);
}

TEST(FitData, CopySharesTheSourceSystemsUnlessGivenOwnCopies) {
    FitData src;
    src.fitSystem = new KineticSystem;
    src.jacSystem = new KineticSystem;
    src.ownsSystems = true;
    src.fitFuncType = 18;
    src.normalizeType = ntSigma;
    src.nDataPointsToFit = 120;
    src.chi2 = 2.5;
    src.dof = 100;
    src.sigma = 0.125;
    src.properties.putD("scaleConstantL", 0.8);
    src.covariance.alloc(2, 2, zmatF32);
    src.covariance.putF(1, 0, 3.0f);

    FitData shared;
    // Null systems ask for sharing: the copy takes the source's pointers and does not own them, so
    // it may use them only while the source's systems exist.
    shared.copy(src, nullptr, nullptr, false);
    EXPECT_EQ(shared.fitSystem, src.fitSystem);
    EXPECT_EQ(shared.jacSystem, src.jacSystem);
    EXPECT_FALSE(shared.ownsSystems);
    EXPECT_EQ(shared.fitFuncType, 18);
    EXPECT_EQ(shared.normalizeType, ntSigma);
    EXPECT_EQ(shared.nDataPointsToFit, 120);
    EXPECT_EQ(shared.chi2, 2.5);
    EXPECT_EQ(shared.dof, 100);
    EXPECT_EQ(shared.sigma, 0.125);
    EXPECT_EQ(shared.properties.getD("scaleConstantL"), 0.8);
    EXPECT_EQ(shared.covariance.fetchF(1, 0), 3.0f);

    FitData own;
    own.copy(src, new KineticSystem, new KineticSystem, true);
    EXPECT_NE(own.fitSystem, src.fitSystem);
    EXPECT_TRUE(own.ownsSystems);

    // A second copy replaces the first without freeing the shared systems.
    shared.copy(own, nullptr, nullptr, false);
    // Locals are destroyed in reverse order, so own deletes these systems while shared still
    // points to them; the destructor of shared must therefore not touch systems it does not own.
    EXPECT_EQ(shared.fitSystem, own.fitSystem);
}

TEST(FitDataContext, CopyDeepCopiesEvaluationTraces) {
    fitDataContext a;
    a.nObservables = 3;
    a.observableFitEnabled[2] = 1;
    a.spareFitFlags[2] = 1;
    a.firstPoint[2] = 4;
    a.dataRow[2] = 1;
    // Measured data is only pointed to: this trace is on the stack, and after the copy both
    // contexts hold its address. Evaluation traces are owned, hence made with new and duplicated
    // by the copy.
    KineticTrace data;
    a.dataTrace[2] = &data;
    a.evalTrace[2] = new KineticTrace(1, 16);
    double v = 1.0;
    a.evalTrace[2]->add(0.0, &v, nullptr, nullptr);
    fitDataContext b;
    // Slot 5 is empty in the source, so the copy must release this trace and leave null, not keep
    // a stale one.
    b.evalTrace[5] = new KineticTrace;
    b.copy(a);
    EXPECT_EQ(b.nObservables, 3);
    EXPECT_EQ(b.observableFitEnabled[2], 1);
    EXPECT_EQ(b.spareFitFlags[2], 1);
    EXPECT_EQ(b.firstPoint[2], 4);
    EXPECT_EQ(b.dataRow[2], 1);
    EXPECT_EQ(b.dataTrace[2], &data);
    EXPECT_EQ(b.evalTrace[5], nullptr);
    ASSERT_NE(b.evalTrace[2], nullptr);
    EXPECT_NE(b.evalTrace[2], a.evalTrace[2]);
    EXPECT_EQ(b.evalTrace[2]->cols, 1);
    // Clearing the source after the copy proves that the traces are separate: b still has its one
    // column.
    a.clearEvalTraces();
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) EXPECT_EQ(a.evalTrace[i], nullptr);
    EXPECT_EQ(b.evalTrace[2]->cols, 1);
}

TEST(FitData, CopyConstructorSharesAndOwnedCopiesCopyTheSystems) {
    KineticSystem fit, jac;
    ASSERT_EQ(fit.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* e = fit.newExperiment();
    KineticTrace* measured = new KineticTrace(1, 4);
    double v = 1.0;
    measured->add(0.0, &v, nullptr, nullptr);
    e->measured.add(measured);
    e->measuredOwned = 1;
    jac.newExperiment();
    FitData src;
    src.fitSystem = &fit;
    src.jacSystem = &jac;
    ASSERT_EQ(src.addParameter("k+1", 2.0, 1, CT_FREE), 1);
    src.logRates = 1;
    src.residualSign = 1;
    // A copy starts its own count, so 12 here must read 0 there, while the flags logRates and
    // residualSign carry over.
    src.fnCount = 12;
    {
        FitData shared(src);
        EXPECT_EQ(shared.fitSystem, &fit);
        EXPECT_EQ(shared.jacSystem, &jac);
        EXPECT_FALSE(shared.ownsSystems);
        ASSERT_NE(shared.paramByName("k+1"), nullptr);
        // The parameter records are duplicated even when the systems are shared, so changing one
        // fit's parameters leaves the other's alone.
        EXPECT_NE(shared.paramByName("k+1"), src.paramByName("k+1"));
        EXPECT_EQ(shared.logRates, 1);
        EXPECT_EQ(shared.residualSign, 1);
        EXPECT_EQ(shared.fnCount, 0);
    }
    EXPECT_EQ(fit.experiments.count, 1);

    KineticSystem* a = new KineticSystem;
    KineticSystem* b = new KineticSystem;
    FitData own;
    // Systems passed in are filled from the source's and then owned by the copy. The first gets
    // the experiment with its data and both directions of A = B, which count as 2 reactions.
    own.copy(src, a, b, true);
    EXPECT_TRUE(own.ownsSystems);
    ASSERT_EQ(a->experiments.count, 1);
    EXPECT_EQ(a->reactionCount(), 2);
    EXPECT_TRUE(a->experiments.vec[0]->measuredHasAnyData());
    ASSERT_EQ(b->experiments.count, 1);
    // The source's Jacobian system has no data, so neither has the copy's.
    EXPECT_FALSE(b->experiments.vec[0]->measuredHasAnyData());
    EXPECT_TRUE(jacSystemHasData(&fit));
    EXPECT_FALSE(jacSystemHasData(&jac));
    own.clear();  // deletes a and b; the sanitizer build reports a double free or leak
    EXPECT_EQ(own.fitSystem, nullptr);
}

// clear empties the parameters and the name lookup and resets logRates, but the forced weighting
// and the two counters outlive it, so a caller that wants those at zero has to reset them itself.
TEST(FitData, ClearKeepsForcedWeightingAndCounters) {
    FitData fd;
    fd.forceNormalizeType = 1;
    fd.fnCount = 5;
    fd.jacCount = 6;
    fd.logRates = 1;
    ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FREE), 1);
    fd.clear();
    EXPECT_EQ(fd.forceNormalizeType, 1);
    EXPECT_EQ(fd.fnCount, 5);
    EXPECT_EQ(fd.jacCount, 6);
    EXPECT_EQ(fd.logRates, 0);
    EXPECT_EQ(fd.paramTotal(), 0);
    EXPECT_EQ(fd.paramByName("a"), nullptr);
}

TEST(FitData, ParameterCounts) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("k+1", 1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k-1", 1.0, 1, CT_FIXED), 1);
    ASSERT_EQ(fd.addParameter("k+2", 1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("c", 1.0, 2, CT_NONNEGATIVE), 1);
    ASSERT_EQ(fd.addParameter("d", 1.0, 2, CT_FREE), 1);
    ASSERT_EQ(fd.paramByName("k+2")->setRatioMaster(fd.paramByName("k+1")), 1);
    ASSERT_EQ(fd.paramByName("d")->setRatioMaster(fd.paramByName("c")), 1);
    // Type -1 means all types. Of the five, k-1 is fixed and k+2 and d follow a master, so only
    // k+1 and c are fitted on their own: 2 without ratios, 4 with them. Type 1 with ratios gives
    // k+1 and k+2, again 2.
    struct Case { int type, onlyFitted, withRatios, want; } cases[] = {
        {-1, 0, 0, 5}, {-1, 1, 0, 2}, {-1, 1, 1, 4}, {1, 1, 1, 2}, {1, 0, 0, 3}, {2, 1, 0, 1}, {3, 0, 0, 0}};
    for (auto& c : cases)
        EXPECT_EQ(fd.paramCount(c.type, c.onlyFitted, c.withRatios), c.want)
            << c.type << " " << c.onlyFitted << " " << c.withRatios;
    EXPECT_EQ(fd.paramByOrder(3), fd.paramByName("c"));
    EXPECT_EQ(fd.paramByOrder(5), nullptr);
    // No parameter vector has been made here, so a fitIndex of 0 does not yet mean first place,
    // and the lookup by index finds nothing.
    EXPECT_EQ(fd.paramByName("c")->fitIndex, 0);
    EXPECT_EQ(fd.paramByFitIndex(0), nullptr);
}

// A name of 32 characters or more is refused with a message, never an assertion.
TEST(FitData, OverLongParameterNamesAreRefused) {
    FitData fd;
    std::string name(32, 'r');
    testing::internal::CaptureStdout();
    EXPECT_EQ(fd.addParameter(name.c_str(), 1.0, 0, CT_FREE), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(name), std::string::npos);
    EXPECT_EQ(fd.paramTotal(), 0);
}

TEST(FitData, SwapKeepsNamesAndFitIndexes) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("k1", 1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k2", 5.0, 2, CT_BOUNDED), 1);
    double* x = nullptr;
    // Making the vector is what numbers the fitted parameters, k1 as 0 and k2 as 1; the values
    // themselves are not needed. The function allocates the array and the caller releases it with
    // free.
    ASSERT_EQ(fd.createParamVectorFromParams(&x, 0), 2);
    free(x);
    ParamInfo* a = fd.paramByName("k1");
    ParamInfo* b = fd.paramByName("k2");
    a->covarStdError = 0.1;
    // Value, type, constraint and error change places, but name and fitIndex stay with the record,
    // because the name lookup and the parameter vector refer to it by these.
    fd.swapParamDataPreservingNames(a, b);
    EXPECT_STREQ(a->name, "k1");
    EXPECT_EQ(a->fitIndex, 0);
    EXPECT_EQ(a->initValue, 5.0);
    EXPECT_EQ(a->paramType, 2);
    EXPECT_EQ(a->constraint, CT_BOUNDED);
    EXPECT_STREQ(b->name, "k2");
    EXPECT_EQ(b->fitIndex, 1);
    EXPECT_EQ(b->initValue, 1.0);
    EXPECT_EQ(b->covarStdError, 0.1);
}

TEST(FitData, ValueHelpersAndClearingConstraints) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FIXED), 1);
    ASSERT_EQ(fd.addParameter("b", 2.0, 0, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("c", 3.0, 0, CT_FIXED), 1);
    ASSERT_EQ(fd.paramByName("b")->setRatioMaster(fd.paramByName("a")), 1);
    fd.paramByName("a")->bestFitVal = 7.0;
    fd.paramByName("a")->bestFitValLast = 6.0;
    fd.copyBestFitValuesToInitialValues();
    fd.resetBestFitValueLast();
    EXPECT_EQ(fd.paramByName("a")->initValue, 7.0);
    EXPECT_EQ(fd.paramByName("a")->bestFitValLast, 0.0);

    // Only the constraint asked for is lifted: b loses its ratio, master name included, while a
    // and c stay fixed until the second call.
    fd.clearConstraintType(CT_RATIO);
    ParamInfo* b = fd.paramByName("b");
    EXPECT_EQ(b->constraint, CT_FREE);
    EXPECT_EQ(b->ratio, 1.0);
    EXPECT_STREQ(b->ratioMasterParamName, "");
    EXPECT_EQ(fd.paramByName("a")->constraint, CT_FIXED);
    fd.clearConstraintType(CT_FIXED);
    EXPECT_EQ(fd.paramByName("a")->constraint, CT_FREE);
    EXPECT_EQ(fd.paramByName("c")->constraint, CT_FREE);
}

namespace {

// A model with rates k+1 .. k-2 and one experiment (id 3) of two mixing steps
// (ids 0 and 1) over the reagents A, B, C.
void groupModel(KineticSystem& s) {
    ASSERT_EQ(s.reactionsAddByFullText("A = B\nB = C"), 1);
    KineticExperiment* e = s.newExperiment();
    e->newMixstep(nullptr, 1.0, 1.0);
    // Ids are set apart from positions: this experiment is at position 0 but has id 3, so a lookup
    // that mixed the two up would miss C_e3_m1.
    e->id = 3;
    e->mixsteps[0].id = 0;
    e->mixsteps[1].id = 1;
    // The parameter table has entries for reactions, experiments and mixing steps, so it is built
    // after all of them exist.
    s.allocParameterInfo(nullptr);
}

}  // namespace

TEST(FitData, RatioGroupsComeFromTheModel) {
    KineticSystem s;
    groupModel(s);
    s.paramGetByName("k+1")->group = 2;
    s.paramGetByName("k+2")->group = 2;
    s.paramGetByName("k-1")->group = 7;
    s.paramGetByName("k-2")->group = 7;
    int count = 0;
    // Experiment position 0, mixing step 1, third reagent: this is the entry for C that the name
    // C_e3_m1 refers to.
    s.paramGet(KineticParameterInfo::PI_INIT_COND, &count, 0, 1)[2].group = 2;
    FitData fd;
    ASSERT_EQ(fd.addParameter("k+1", 2.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k-1", 1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k+2", 6.0, 1, CT_NONNEGATIVE), 1);
    ASSERT_EQ(fd.addParameter("k-2", -1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("C_e3_m1", 0.5, 3, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("A_e3_m0", 0.5, 3, CT_FREE), 1);
    ASSERT_EQ(fd.paramByName("A_e3_m0")->setRatioMaster(fd.paramByName("k+1")), 1);
    testing::internal::CaptureStdout();
    // Within a group the first parameter stays free and the others become ratios to it: k+2 gives
    // 6.0 / 2.0 = 3, C_e3_m1 gives 0.5 / 2.0 = 0.25. A refused link prints a message, but the
    // result is still 1.
    EXPECT_EQ(fd.setupParamRatioConstraintsFromSystem(s), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("'k-2'"), std::string::npos) << out;
    EXPECT_EQ(fd.paramByName("k+1")->constraint, CT_FREE);
    EXPECT_EQ(fd.paramByName("k+2")->constraint, CT_RATIO);
    EXPECT_EQ(fd.paramByName("k+2")->ratio, 3.0);
    EXPECT_EQ(fd.paramByName("k-1")->constraint, CT_FREE);
    // Opposite signs: the link is refused and the parameter stays free.
    EXPECT_EQ(fd.paramByName("k-2")->constraint, CT_FREE);
    // An initial concentration joins its group by its experiment and step ids.
    EXPECT_EQ(fd.paramByName("C_e3_m1")->constraint, CT_RATIO);
    EXPECT_EQ(fd.paramByName("C_e3_m1")->ratio, 0.25);
    // An earlier ratio outside any group is undone.
    EXPECT_EQ(fd.paramByName("A_e3_m0")->constraint, CT_FREE);
    EXPECT_EQ(fd.paramByName("A_e3_m0")->ratio, 1.0);
}

TEST(FitData, ValuesGoToTheModelByNameAndInitialConcentrationKey) {
    KineticSystem s;
    groupModel(s);
    FitData fd;
    ASSERT_EQ(fd.addParameter("k-1", 4.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("C_e3_m1", 0.5, 3, CT_FREE), 1);
    // The model has no such name, so this value has to be passed over while the others are still
    // delivered.
    ASSERT_EQ(fd.addParameter("unknown", 9.0, 0, CT_FREE), 1);
    fd.paramByName("k-1")->bestFitVal = 8.0;
    fd.paramByName("C_e3_m1")->bestFitVal = 0.75;
    double k1 = s.paramGetByName("k+1")->value;
    fd.copyInitialValuesToKineticSystem(s);
    int count = 0;
    KineticParameterInfo* ic = s.paramGet(KineticParameterInfo::PI_INIT_COND, &count, 0, 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(s.paramGetByName("k-1")->value, 4.0);
    EXPECT_EQ(ic[2].value, 0.5);
    EXPECT_EQ(s.paramGetByName("k+1")->value, k1);
    KineticParameterInfo* step0 = s.paramGet(KineticParameterInfo::PI_INIT_COND, &count, 0, 0);
    // The same reagent in the other step must keep its value, since the step id is part of the
    // key.
    double c0 = step0[2].value;
    fd.copyBestFitValuesToKineticSystem(s);
    EXPECT_EQ(s.paramGetByName("k-1")->value, 8.0);
    EXPECT_EQ(ic[2].value, 0.75);
    EXPECT_EQ(step0[2].value, c0);
}
