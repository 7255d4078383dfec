// The empirical fit's view over the first fitted observable of an experiment.
#include <gtest/gtest.h>

#include "kinfit_v2.h"

TEST(FitDataContextSingle, TakesTheLowestEnabledSlot) {
    fitDataContext ctx;
    KineticTrace three, five;
    ctx.nObservables = 6;
    ctx.windowBegin = 1.5;
    ctx.windowEnd = 9;
    // Slots 3 and 5 are both enabled, but only slot 3 gets a row and a first point, so a view that
    // mixed the two slots would fail below.
    ctx.observableFitEnabled[3] = ctx.observableFitEnabled[5] = 1;
    ctx.dataTrace[3] = &three;
    ctx.dataTrace[5] = &five;
    ctx.dataRow[3] = 2;
    ctx.firstPoint[3] = 4;
    FitData fd;
    fitDataContextSingle view(ctx, 12, &fd);
    EXPECT_EQ(view.observable, 3);
    EXPECT_EQ(view.dataTrace, &three);
    EXPECT_EQ(view.dataRow, 2);
    EXPECT_EQ(view.firstPoint, 4);
    // The point count comes from the constructor argument, while the window is taken from the
    // context.
    EXPECT_EQ(view.nPoints, 12);
    EXPECT_EQ(view.windowBegin, 1.5);
    EXPECT_EQ(view.windowEnd, 9.0);
    EXPECT_EQ(view.fitRecord, &fd);
    EXPECT_EQ(view.evalTrace, nullptr);
    EXPECT_EQ(view.jacobian, nullptr);
    EXPECT_EQ(view.evalMode, 0);
}
