// Conversion of measured data kept inside old experiments: a series becomes one
// collection named by its concentrations, and the traces become references.
#include <gtest/gtest.h>

#include <cstring>

#include "kin_data.h"
#include "kin_system.h"
#include "kin_util.h"
#include "repo_fixture.h"

namespace {

TEST(DataConversion, ASeriesBecomesOneCollectionNamedByConcentration) {
    TevrolSystem sys;
    ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* master = sys.newExperiment();
    master->observableInstructions.add(strdup("B"));
    master->mixstepSetDuration(0, 2);
    master->viewInfo.putS("name", "Experiment 1");
    int a = sys.reagentFindByName("A");
    // The first experiment and these two added ones form a series of three, which differ in the
    // starting concentration of A.
    sys.addSeriesExperiment(0, a, 0, 0);
    sys.addSeriesExperiment(0, a, 0, 0);
    sys.allocParameterInfo(nullptr);
    const double conc[3] = {1, 2.5, 0.125};
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = sys.experiments.vec[i];
        sys.paramSetIC(i, a, conc[i]);
        // The experiment starts out as the owner of its traces. The import hands them to the
        // repository and must set this flag to 0, otherwise both would free the same trace.
        e->measuredOwned = 1;
        // The first value equals the experiment's index, which later shows that each reference
        // leads back to the right trace.
        e->measured.add(makeTrace({0, 1, 2}, {1.0 * i, 1, 2}));
    }
    testing::internal::CaptureStdout();
    seriesDump(sys);
    std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_NE(listing.find("    CONC A         : 1 2.5 0.125 \n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("There are 3 experiments.\n"), std::string::npos);

    ProjectData data;
    ASSERT_EQ(importDataFromSystem(&sys, &data), 1);
    ASSERT_EQ(data.collections.count, 1);
    TraceCollection* c = data.collections.vec[0];
    EXPECT_EQ(c->properties.getI("concSeries", -1), 1);
    EXPECT_EQ(attributeText(c->properties, "optime", ""), "Experiment 1 (from v2)");
    ASSERT_EQ(c->ids.size(), 3u);
    // The three traces take ids 0 to 2 in the order of the experiments, and the collection is
    // numbered after them.
    EXPECT_EQ(c->properties.getI("id", -1), 3);
    const char* names[3] = {"1", "2.5", "0.125"};
    for (int i = 0; i < 3; i++) {
        KineticTrace* t = data.getTraceFromId(c->ids[(size_t)i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(attributeText(t->attributes, "name", ""), names[i]) << i;
        EXPECT_DOUBLE_EQ(t->attributes.getD("concentration", -1), conc[i]);
        EXPECT_EQ(sys.experiments.vec[i]->measuredOwned, 0);
    }

    // This needs the import before it: the references hold repository ids, so the traces must
    // already be there. Afterwards the experiments' own lists are empty and each first mixstep
    // refers to its trace by id.
    ASSERT_EQ(convertMeasuredToRefsByMixstep(&sys, &data), 1);
    for (int i = 0; i < 3; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys.experiments.vec[i]);
        EXPECT_EQ(e->measured.size(), 0u);
        ASSERT_NE(e->mixsteps[0].dataRefs.vec[0], nullptr);
        EXPECT_EQ(e->mixsteps[0].dataRefs.vec[0]->dataId, i);
        ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
        EXPECT_DOUBLE_EQ(e->measured[0]->data[0], 1.0 * i);
    }
}

TEST(DataConversion, AScaleKeyMovesIntoTheReferenceOfTheStepsItCovers) {
    TevrolSystem sys;
    ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 1);
    // Each step lasts 1, so the steps cover 0 to 1, 1 to 2 and 2 to 3. The times 0 and 0.5 fall in
    // the first step and 1.5 in the second.
    e->newMixstep(nullptr, 1.0, 1);
    e->newMixstep(nullptr, 1.0, 1);
    ProjectData data;
    KineticTrace* t = makeTrace({0, 0.5, 1.5}, {4, 6, 8});  // nothing in step 2 = [2, 3]
    t->attributes.putD("scale", 2.0);
    data.add(t);
    e->measured.add(t);
    ASSERT_EQ(e->measuredConvertToMixstepDataRefs(&data), 1);
    ASSERT_NE(e->mixsteps[0].dataRefs.vec[0], nullptr);
    // The factor goes to the first step's reference, and the stored data are divided by it: 4, 6,
    // 8 become 2, 3, 4. The key is removed from the trace so that the factor is not applied twice.
    EXPECT_DOUBLE_EQ(e->mixsteps[0].dataRefs.vec[0]->scale, 2.0);
    EXPECT_DOUBLE_EQ(e->mixsteps[1].dataRefs.vec[0]->scale, 1.0);
    EXPECT_DOUBLE_EQ(e->mixsteps[1].dataRefs.vec[0]->sourceStart, 1.0);
    EXPECT_EQ(e->mixsteps[2].dataRefs.vec[0], nullptr);
    EXPECT_FALSE(t->attributes.has("scale"));
    EXPECT_DOUBLE_EQ(t->data[0], 2.0);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&data, 1), 1);
    // Rebuilding multiplies by the step's scale: 2 * 2 gives the original 4 in the first step. The
    // last point stays at 8 / 2 = 4 because its step has scale 1.
    EXPECT_DOUBLE_EQ(e->measured[0]->data[0], 4.0);
    EXPECT_DOUBLE_EQ(e->measured[0]->data[2], 4.0);  // later steps carry scale 1
}

}  // namespace
