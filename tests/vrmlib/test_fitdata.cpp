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
    EXPECT_EQ(shared.fitSystem, own.fitSystem);
}

TEST(FitDataContext, CopyDeepCopiesEvaluationTraces) {
    fitDataContext a;
    a.nObservables = 3;
    a.observableFitEnabled[2] = 1;
    a.spareFitFlags[2] = 1;
    a.firstPoint[2] = 4;
    a.dataRow[2] = 1;
    KineticTrace data;
    a.dataTrace[2] = &data;
    a.evalTrace[2] = new KineticTrace(1, 16);
    double v = 1.0;
    a.evalTrace[2]->add(0.0, &v, nullptr, nullptr);
    fitDataContext b;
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
    a.clearEvalTraces();
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) EXPECT_EQ(a.evalTrace[i], nullptr);
    EXPECT_EQ(b.evalTrace[2]->cols, 1);
}
