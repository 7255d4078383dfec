// The experiments' overlay table: owned slots per experiment, replacement, the SVD
// amplitude slot with its count of untransformed observables, and clearing.
#include <gtest/gtest.h>

#include <cstring>

#include "kin_exp_overlays.h"
#include "kin_system.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "model_fit_fixture.h"

TEST(ExperimentPlotOverlays, SVDSlotAndCountOfUntransformedObservables) {
    TevrolSystem s;
    modelfit::buildAB(s, {1.0, 2.0}, 1.0, 0.5);
    KineticExperiment* e = s.experiments.vec[0];
    KineticExperiment* other = s.experiments.vec[1];
    e->observableInstructions.add(strdup("svd_111*A"));
    int count = 77;
    EXPECT_EQ(getSVDAmplitudesOverlay(e, count), nullptr);
    EXPECT_EQ(count, 77);

    // A record without slot 1 still counts its observables.
    setExperimentPlotOverlay(e->id, 0, new KineticTrace(1, 1));
    EXPECT_EQ(getSVDAmplitudesOverlay(e, count), nullptr);
    EXPECT_EQ(count, 1);

    KineticTrace* first = new KineticTrace(2, 1);
    setExperimentPlotOverlay(e->id, 1, first);
    EXPECT_EQ(getSVDAmplitudesOverlay(e, count), first);
    // Replacing deletes the old trace (the sanitizer would report a leak otherwise).
    KineticTrace* second = new KineticTrace(2, 1);
    setExperimentPlotOverlay(e->id, 1, second);
    EXPECT_EQ(getSVDAmplitudesOverlay(e, count), second);
    // Reagents count as observables of an equilibrium experiment: A and B.
    e->equilibriumExperiment = 1;
    getSVDAmplitudesOverlay(e, count);
    EXPECT_EQ(count, 3);
    e->equilibriumExperiment = 0;
    EXPECT_EQ(getSVDAmplitudesOverlay(other, count), nullptr);

    clearExperimentPlotOverlays();
    count = 5;
    EXPECT_EQ(getSVDAmplitudesOverlay(e, count), nullptr);
    EXPECT_EQ(count, 5);
}
