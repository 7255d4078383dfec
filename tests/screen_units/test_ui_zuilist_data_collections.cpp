// Spectra-fit result collections: adding them, saving them aside under the fit's stamp and
// reverting to a stamp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "../kin/repo_fixture.h"
#include "ui_zuilist_data_collections.h"

namespace {

// Drives the functions that add, classify, save, delete and restore fit result collections, using
// small collections built in memory. Each test fills the global projectData, calls one of those
// functions, then compares collection ids, counts, properties or the captured stdout text. Saving
// moves collections from projectData to spectraFitResultsSaved, and reverting moves them back.
// Both stores are globals that outlive a test, so the fixture empties them afterwards; otherwise
// leftover stamps would steer the next test's lookup.
struct ResultsTest : ::testing::Test {
    void TearDown() override {
        projectData.clear();
        spectraFitResultsSaved.clear();
    }
    // A result collection of one trace with the source, "selfModel" and stamp (0: none).
    TraceCollection* result(const char* source, int selfModel, unsigned utc) {
        v2::ZTLVec<KineticTrace*> traces;
        traces.push_back(makeTrace({1, 2}, {3, 4}));
        TraceCollection* c = addComponentConcsToRepo(traces, "Fit: now", source, 0);
        // A zero argument leaves the property absent instead of storing 0, so an unstamped
        // collection really has no "spectraFitUTC" key.
        if (selfModel) c->properties.putI("selfModel", 1);
        if (utc) c->properties.putU("spectraFitUTC", utc);
        return c;
    }
    static int idOf(TraceCollection* c) { return c->properties.getI("id"); }
    // Ids come in repository order, so comparing the vectors also checks that the order of
    // collections is kept.
    static std::vector<int> repoCollectionIds() {
        std::vector<int> ids;
        for (int i = 0; i < projectData.collections.count; i++) ids.push_back(idOf(projectData.collections.vec[i]));
        return ids;
    }
};

}  // namespace

TEST_F(ResultsTest, ResultKindFollowsTheSourcePrefix) {
    // The last three sources must be rejected; "spectrafit" differs from the accepted sources in
    // case and has no colon.
    struct Case {
        const char* source;
        int result;
    } cases[] = {{"SpectraFit: Components", 1}, {"SVDModel: Amplitudes", 1}, {"Postulated spectra", 1},
                 {"Reconstructed", 1},          {"/data/run.txt", 0},         {"spectrafit", 0}, {"", 0}};
    for (const Case& k : cases) {
        TraceCollection c;
        c.properties.putS("source", k.source);
        EXPECT_EQ(isSpectraFitResultCollection(&c), k.result) << k.source;
    }
}

TEST_F(ResultsTest, AddedCollectionsCarryTheirKeys) {
    v2::ZTLVec<KineticTrace*> traces;
    traces.push_back(makeTrace({400, 500}, {1, 2}));
    // The null entry must be skipped: three pointers go in, two ids are expected.
    traces.push_back(nullptr);
    traces.push_back(makeTrace({400, 500}, {3, 4}));
    TraceCollection* spectra = addComponentSpectraToRepo(traces, "Spectra fit: t", "SpectraFit: Components", 7);
    EXPECT_EQ(spectra->ids.size(), 2u);
    EXPECT_EQ(spectra->properties.getI("spectraFitId"), 7);
    EXPECT_EQ(spectra->properties.getI("componentSpectra"), 1);
    EXPECT_EQ(spectra->properties.getI("vsWavelength"), 1);
    EXPECT_EQ(spectra->properties.getI("plot"), 1);
    EXPECT_STREQ(spectra->properties.getS("optime"), "Spectra fit: t");
    for (int id : spectra->ids) {
        KineticTrace* t = projectData.getTraceFromId(id);
        ASSERT_NE(t, nullptr);
        // The fallback "x" tells a name stored as empty from one that is missing.
        EXPECT_STREQ(t->attributes.getS("name", "x"), "");
        EXPECT_EQ(t->attributes.getI("vsWavelength"), 1);
    }
    TraceCollection* concs = result("SpectraFit: Concentrations", 0, 0);
    EXPECT_EQ(concs->properties.getI("componentConcs"), 1);
    // Tests for absence with has(), since getI() alone would not tell a missing key from a stored
    // 0.
    EXPECT_FALSE(concs->properties.has("vsWavelength"));
    EXPECT_FALSE(projectData.getTraceFromId(concs->ids[0])->attributes.has("vsWavelength"));
    KineticTrace* matrix = makeTrace({400, 500}, {1, 2});
    TraceCollection* rec = addReconstructedSpectraToRepo(matrix, "t", "SpectraFit: Reconstructed", 7);
    ASSERT_EQ(rec->ids.size(), 1u);
    // The collection takes its id before its trace does, so a collection with id 12 would hold
    // trace 13.
    EXPECT_EQ(rec->ids[0], idOf(rec) + 1);
    EXPECT_EQ(rec->properties.getI("dimensions"), 3);
    EXPECT_EQ(rec->properties.getI("reconstructed"), 1);
}

// Only the second of two collections carries the stamp: both are saved under it (the first
// was once saved under 0 and lost), and reverting brings both back with their ids.
TEST_F(ResultsTest, SaveFindsTheStampFirstAndRevertBringsEveryCollectionBack) {
    TraceCollection* a = result("SpectraFit: Components", 0, 0);
    TraceCollection* b = result("SpectraFit: Reconstructed", 0, 77);
    std::vector<int> ids = {idOf(a), idOf(b)};
    int traces = projectData.traces.count;
    testing::internal::CaptureStdout();
    // The first argument picks global fit results over self-model ones, the second saves them
    // instead of deleting. The return value is the stamp they were saved under.
    EXPECT_EQ(removeSpectraFitResultsFromRepo(0, 1), 77u);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, ">>> saving spectraFitResults with fitUTC = 77\n"
                       ">>> saving spectraFitResults with fitUTC = 77\n");
    EXPECT_EQ(projectData.collections.count, 0);
    // Each collection holds one trace, so moving two collections takes two traces out of
    // projectData as well.
    EXPECT_EQ(projectData.traces.count, traces - 2);
    EXPECT_EQ(spectraFitResultsSaved.collections.count, 2);
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 0u);
    // A newer fit's results are deleted by the revert.
    result("SpectraFit: Components", 0, 90);
    testing::internal::CaptureStdout();
    // The revert first clears the results in place (stamp 90), then moves back each collection
    // saved under 77, printing one line for each.
    revertSpectraFitResultsToRepo(77);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "!!! deleting spectraFitResults with fitUTC = 90\n"
                       "<<< reverting to spectraFitResults with fitUTC = 77\n"
                       "<<< reverting to spectraFitResults with fitUTC = 77\n");
    EXPECT_EQ(repoCollectionIds(), ids);
    EXPECT_EQ(projectData.traces.count, traces);
    // The pointer from before the save is dereferenced again here, so saving and reverting must
    // move the same object and not replace it with a copy.
    EXPECT_NE(projectData.getTraceFromId(a->ids[0]), nullptr);
    EXPECT_EQ(spectraFitResultsSaved.collections.count, 0);
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 77u);
}

TEST_F(ResultsTest, RevertsThatFindNothingLeaveTheResultsInPlace) {
    // No results and stamp 0: nothing happens.
    testing::internal::CaptureStdout();
    revertSpectraFitResultsToRepo(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    TraceCollection* current = result("SpectraFit: Components", 0, 5);
    // The stamp already in place, and a stamp never saved (which once deleted the results).
    for (unsigned utc : {5u, 6u}) {
        // Stamp 5 is tried first and must leave the collection alone, because the pass with 6
        // checks that same collection.
        revertSpectraFitResultsToRepo(utc);
        EXPECT_EQ(repoCollectionIds(), std::vector<int>{idOf(current)}) << utc;
    }
}

TEST_F(ResultsTest, SelfModelResultsAreKeptApartFromGlobalFitResults) {
    TraceCollection* self = result("SVDModel: Components", 1, 3);
    result("SpectraFit: Components", 0, 4);
    TraceCollection* data = new TraceCollection;
    data->properties.putS("source", "/data/run.txt");
    projectData.add(data);
    // The self-model collection comes first and has stamp 3, yet 4 is expected: the lookup must
    // pass over self-model results.
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 4u);
    testing::internal::CaptureStdout();
    // Deleting returns 0 even though the removed results had stamp 4, because nothing was saved
    // that could be reverted to.
    EXPECT_EQ(removeSpectraFitResultsFromRepo(0, 0), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!! deleting spectraFitResults with fitUTC = 4\n");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(repoCollectionIds(), (std::vector<int>{idOf(self), idOf(data)}));
    EXPECT_EQ(spectraFitResultsSaved.collections.count, 0);
    // With no global fit result left, a save request must return 0 and leave the self-model and
    // data collections in place.
    EXPECT_EQ(removeSpectraFitResultsFromRepo(0, 1), 0u);
    EXPECT_EQ(repoCollectionIds(), (std::vector<int>{idOf(self), idOf(data)}));
}

TEST_F(ResultsTest, DisplayStylesComeFromTheFirstReconstructedCollectionOfTheKind) {
    // Starting at -1 separates an output left untouched from one set to 0.
    int residual = -1, view = -1, logZ = -1;
    EXPECT_EQ(spectraFitResultsDisplayStyles(0, &residual, &view, &logZ), 0);
    EXPECT_EQ(residual, -1);
    // This collection precedes the reconstructed one and has no display properties, so the search
    // has to skip it.
    result("SpectraFit: Components", 0, 1);
    TraceCollection* rec =
        addReconstructedSpectraToRepo(makeTrace({400, 500}, {1, 2}), "t", "SpectraFit: Reconstructed", 0);
    rec->properties.putI("displayResidual", 1);
    rec->properties.putI("viewmode", 2);
    // Asking for the self-model kind finds nothing, because the reconstructed collection has no
    // "selfModel" property.
    EXPECT_EQ(spectraFitResultsDisplayStyles(1, &residual, &view, &logZ), 0);
    EXPECT_EQ(spectraFitResultsDisplayStyles(0, &residual, &view, &logZ), 1);
    EXPECT_EQ(residual, 1);
    EXPECT_EQ(view, 2);
    // No log property was set on the collection, so a successful call replaces the -1 with 0.
    EXPECT_EQ(logZ, 0);
}
