// Spectra-fit results in the running program. "A = B" (k+1 0.8, k-1 0, A0 1) observed as A
// and B against time-resolved spectra made from two Gaussian species spectra: the component
// spectra solved from the fitted concentrations are those species spectra, the reconstructed
// spectra are the data, and both land in the repository under one results collection that
// replaces the previous one. A fit without spectra leaves the repository alone; spectra
// deleted from the repository are left out; experiment 0 is told from a non-participant
// among 70 experiments; and the SVD amplitudes mapped back onto the observables are the
// concentrations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_spectra.h"
#include "kin_system.h"
#include "kin_util.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "../kin/spectra_model_fixture.h"
#include "ui_plots_exp.h"
#include "ui_plots_repo_desc.h"
#include "ui_zuilist_data_collections.h"
#include "zmat.h"
#include "zui.h"

namespace {

const double kRate = 0.8;
const int nTimes = 21, nWaves = 30;

double epsA(double wl) { return exp(-pow((wl - 450) / 40, 2)); }
double epsB(double wl) { return 0.7 * exp(-pow((wl - 580) / 60, 2)); }
double wave(int j) { return 400 + 10 * j; }
double timeAt(int i) { return 0.25 * i; }
double concA(double t) { return exp(-kRate * t); }

// The spectra matrix (times x wavelengths), noise-free.
ZMat spectraMatrix() {
    ZMat m(nTimes, nWaves, zmatF64);
    for (int i = 0; i < nTimes; i++)
        for (int j = 0; j < nWaves; j++)
            m.putD(i, j, concA(timeAt(i)) * epsA(wave(j)) + (1 - concA(timeAt(i))) * epsB(wave(j)));
    return m;
}

// The spectra as one repository trace (a row per time); returns its id.
int addSpectraTrace() {
    ZMat m = spectraMatrix();
    std::vector<double> times, waves;
    for (int i = 0; i < nTimes; i++) times.push_back(timeAt(i));
    for (int j = 0; j < nWaves; j++) waves.push_back(wave(j));
    KineticTrace* t = zmatSpectraToKineticTrace(m, times.data(), waves.data());
    return projectData.add(t);
}

// n masters with ids 0..n-1 observing A and B over 5 s, simulated; the repository is emptied.
void buildModel(int n) {
    modelClear(1);
    for (int i = 0; i < n; i++) ASSERT_NE(addABExperiment(kSystem, i), nullptr);
    setABParameters(kSystem, kRate);
    renameExperiments(kSystem);
    modelValid = 1;
    kSystem.simulate(1, -1);
}

// The spectra in the repository, taken part with by the experiments listed; returns its id.
int assignSpectra(const std::vector<int>& spectral) {
    int id = addSpectraTrace();
    for (int s : spectral) kSystem.experiments.vec[s]->viewInfo.putI("spectralData", id);
    return id;
}

TraceCollection* collectionWithSource(const char* source) {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        if (!strcmp(c->properties.getS("source", ""), source)) return c;
    }
    return nullptr;
}

TraceCollection* resultsCollection() {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        if (c->properties.getI("spectraFitResults", 0)) return c;
    }
    return nullptr;
}

bool startsWith(const char* s, const char* prefix) { return !strncmp(s, prefix, strlen(prefix)); }

// A previous fit's results: a component collection stamped 77 and a reconstructed one
// with display settings.
void addPreviousResults() {
    v2::ZTLVec<KineticTrace*> one;
    KineticTrace* t = new KineticTrace;
    t->init(1, 2, 0, 0);
    t->cols = 2;
    t->set(0, 0, 400, 1, nullptr);
    t->set(1, 0, 410, 2, nullptr);
    one.add(t);
    addComponentSpectraToRepo(one, "old", "SpectraFit: Components", 0)->properties.putU("spectraFitUTC", 77);
    KineticTrace* r = new KineticTrace;
    r->init(1, 2, 0, 0);
    r->cols = 2;
    TraceCollection* rec = addReconstructedSpectraToRepo(r, "old", "SpectraFit: Reconstructed", 0);
    rec->properties.putU("spectraFitUTC", 77);
    rec->properties.putI("displayResidual", 1);
    rec->properties.putI("viewmode", 2);
    rec->properties.putI("logZ", 1);
}

struct SpectralFixture : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
    }
};

}  // namespace

TEST_F(SpectralFixture, ComponentsAreTheSpeciesSpectraAndReplaceThePreviousResults) {
    buildModel(1);
    int spectraId = assignSpectra({0});
    ASSERT_TRUE(screen.settle());
    addPreviousResults();
    FitData fd;
    fd.fitSystem = &kSystem;
    fd.properties.putU("utc", 4242);
    testing::internal::CaptureStdout();
    updateSpectralFitResults(fd, 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("    stored spectraFitPriorUTC 77 while adding new results.\n"), std::string::npos);
    EXPECT_NE(printed.find("*** Current spectraFit results has utc 4242\n"), std::string::npos);
    EXPECT_EQ(fd.properties.getI("fitSpectra", 0), 1);
    EXPECT_LT(fd.properties.getD("spectraResidualSSE", 1.0), 1e-8);
    EXPECT_EQ(fd.properties.getU("spectraFitPriorUTC", 0), 77u);
    // The previous results went aside, kept for a revert.
    EXPECT_EQ(spectraFitResultsSaved.collections.count, 2);
    for (int i = 0; i < projectData.collections.count; i++)
        EXPECT_NE(projectData.collections.vec[i]->properties.getU("spectraFitUTC", 0), 77u);

    TraceCollection* results = resultsCollection();
    ASSERT_NE(results, nullptr);
    ZHashTable& r = results->properties;
    int resultsId = r.getI("id", -1);
    EXPECT_TRUE(startsWith(r.getS("source", ""), "SpectraFit Results "));
    EXPECT_EQ(r.getU("spectraFitUTC", 0), 4242u);
    EXPECT_EQ(r.getI("expCount", -1), 1);
    EXPECT_EQ(r.getI("spectraExpCount", -1), 1);
    EXPECT_EQ(r.getI("exp0_id", -1), 0);
    EXPECT_EQ(r.getI("exp0_fitted", -1), 1);

    TraceCollection* comps = collectionWithSource("SpectraFit: Components");
    ASSERT_NE(comps, nullptr);
    EXPECT_TRUE(startsWith(comps->properties.getS("optime", ""), "Components: "));
    EXPECT_EQ(comps->properties.getI("spectraFitId", -1), resultsId);
    EXPECT_EQ(comps->properties.getU("spectraFitUTC", 0), 4242u);
    // One spectral experiment: one set, and it names its experiment.
    EXPECT_EQ(comps->properties.getI("expId", -1), 0);
    v2::ZTLVec<KineticTrace*> species;
    projectData.getTracesFromCollection(*comps, species);
    ASSERT_EQ(species.count, 2);
    for (int j = 0; j < nWaves; j++) {
        ASSERT_EQ(species[0]->cols, nWaves);
        EXPECT_DOUBLE_EQ(species[0]->time[j], wave(j));
        EXPECT_NEAR(species[0]->getColPtr(j)[0], epsA(wave(j)), 1e-5) << j;
        EXPECT_NEAR(species[1]->getColPtr(j)[0], epsB(wave(j)), 1e-5) << j;
    }

    TraceCollection* rec = collectionWithSource("SpectraFit: Reconstructed");
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(startsWith(rec->properties.getS("optime", ""), "Reconstructed: "));
    EXPECT_EQ(rec->properties.getI("spectraFitId", -1), resultsId);
    EXPECT_EQ(rec->properties.getI("observedSpectraId", -1), spectraId);
    EXPECT_EQ(rec->properties.getI("postulatedComponentsId", -1), comps->properties.getI("id", -2));
    EXPECT_EQ(rec->properties.getI("expId", -1), 0);
    EXPECT_EQ(rec->properties.getI("displayResidual", 0), 1);
    EXPECT_EQ(rec->properties.getI("viewmode", 0), 2);
    EXPECT_EQ(rec->properties.getI("logZ", 0), 1);
    ASSERT_EQ(rec->ids.size(), 1u);
    KineticTrace* rebuilt = projectData.getTraceFromId(rec->ids[0]);
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_EQ(rebuilt->rows, nTimes);
    ZMat truth = spectraMatrix();
    for (int i = 0; i < nTimes; i += 5)
        for (int j = 0; j < nWaves; j += 7) EXPECT_NEAR(rebuilt->getColPtr(j)[i], truth.getD(i, j), 1e-5) << i << j;
    ASSERT_TRUE(screen.settle());
}

// A model fit with no spectral experiment, completed through the panel: the flags go and the
// repository, earlier results included, stays as it was.
TEST_F(SpectralFixture, FitWithoutSpectraLeavesTheRepositoryUntouched) {
    screentest::buildModel(1, true);
    addPreviousResults();
    int collections = projectData.collections.count, traces = projectData.traces.count;
    globalFit.properties.putI("fitSpectra", 1);
    globalFit.properties.putD("spectraResidualSSE", 3.0);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_FALSE(globalFit.properties.has("fitSpectra"));
    EXPECT_FALSE(globalFit.properties.has("spectraResidualSSE"));
    EXPECT_FALSE(globalFit.properties.has("spectraFitPriorUTC"));
    EXPECT_EQ(projectData.collections.count, collections);
    EXPECT_EQ(projectData.traces.count, traces);
    EXPECT_EQ(getSpectraFitUTCFromRepo(), 77u);
    EXPECT_EQ(spectraFitResultsSaved.collections.count, 0);
}

// Spectra deleted from the repository after they were assigned: that experiment is left
// out, with a line in the trace log, and nothing else changes.
TEST_F(SpectralFixture, DeletedObservedSpectraAreLeftOut) {
    buildModel(1);
    int spectraId = assignSpectra({0});
    ASSERT_TRUE(screen.settle());
    projectData.delTrace(spectraId);
    int collections = projectData.collections.count;
    FitData fd;
    fd.fitSystem = &kSystem;
    fd.properties.putI("fitSpectra", 1);
    updateSpectralFitResults(fd, 0);
    EXPECT_FALSE(fd.properties.has("fitSpectra"));
    EXPECT_EQ(projectData.collections.count, collections);
    EXPECT_NE(screen.traceLog().find("are no longer in the repository; left out"), std::string::npos);
}

// 70 masters, of which experiment 0 alone has spectra: every master is listed, and 0 is told
// from the 69 that did not take part.
TEST_F(SpectralFixture, SeventyExperimentsAndExperimentZero) {
    buildModel(70);
    assignSpectra({0});
    ASSERT_TRUE(screen.settle());
    FitData fd;
    fd.fitSystem = &kSystem;
    updateSpectralFitResults(fd, 1);
    TraceCollection* results = resultsCollection();
    ASSERT_NE(results, nullptr);
    ZHashTable& r = results->properties;
    EXPECT_EQ(r.getI("expCount", -1), 70);
    EXPECT_EQ(r.getI("spectraExpCount", -1), 1);
    struct Case {
        int index, id, fitted;
    } cases[] = {{0, 0, 1}, {1, -1, 0}, {63, -63, 0}, {64, -64, 0}, {69, -69, 0}};
    for (const Case& c : cases) {
        char key[32];
        snprintf(key, sizeof key, "exp%d_id", c.index);
        EXPECT_EQ(r.getI(key, 999), c.id) << key;
        snprintf(key, sizeof key, "exp%d_fitted", c.index);
        EXPECT_EQ(r.getI(key, 999), c.fitted) << key;
    }
    ASSERT_TRUE(screen.settle());
}

// SVD amplitudes of the spectra as transformed observables: mapped back through the fitted
// coefficients they are A and B; with one amplitude trace missing only the simulation is
// overlaid.
TEST_F(SpectralFixture, BackTransformedAmplitudesAreTheConcentrations) {
    buildModel(1);
    ZMat data = spectraMatrix();
    std::vector<double> times, waves;
    for (int i = 0; i < nTimes; i++) times.push_back(timeAt(i));
    for (int j = 0; j < nWaves; j++) waves.push_back(wave(j));
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* s = nullptr;
    testing::internal::CaptureStdout();
    int kept = decompSpectra(data, times.data(), waves.data(), &u, &s, &vt, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(kept, 2);
    TraceCollection* amps = addDecomposition(*u, *vt, *s);
    delete u;
    delete vt;
    delete s;
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0]);
    testing::internal::CaptureStdout();
    e->createTransformedObservables(*amps, projectData);
    testing::internal::GetCapturedStdout();
    setABParameters(kSystem, kRate);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    kSystem.simulate(1, -1);
    ASSERT_EQ(updateSVDAmplitudeCoefficients(kSystem, nullptr), 1);
    ASSERT_EQ(e->observablesTransformedCount(nullptr, nullptr), 2);

    clearExperimentPlotOverlays();
    setTransformedPlotOverlays(e);
    PlotOverlay o;
    ASSERT_EQ(getExperimentPlotOverlay(e->id, o), 1);
    ASSERT_NE(o.traces[0], nullptr);
    EXPECT_EQ(o.traces[0]->rows, e->traceOC.rows);
    EXPECT_EQ(o.traces[0]->cols, e->traceOC.cols);
    ASSERT_NE(o.traces[1], nullptr);
    KineticTrace* back = o.traces[1];
    ASSERT_EQ(back->rows, 2);
    ASSERT_EQ(back->cols, nTimes);
    for (int i = 0; i < nTimes; i++) {
        double t = back->time[i];
        EXPECT_NEAR(back->getColPtr(i)[0], concA(t), 1e-4) << t;
        EXPECT_NEAR(back->getColPtr(i)[1], 1 - concA(t), 1e-4) << t;
    }
    // One measured amplitude fewer than transformed observables: slot 1 is left as it was.
    clearExperimentPlotOverlays();
    int first = -1;
    e->observablesTransformedCount(&first, nullptr);
    KineticTrace* kept1 = e->measured[(size_t)first + 1];
    e->measured[(size_t)first + 1] = nullptr;
    setTransformedPlotOverlays(e);
    e->measured[(size_t)first + 1] = kept1;
    ASSERT_EQ(getExperimentPlotOverlay(e->id, o), 1);
    EXPECT_NE(o.traces[0], nullptr);
    EXPECT_EQ(o.traces[1], nullptr);
    clearExperimentPlotOverlays();
}

// Experiment 0 left out: its negated id is still 0, and the results' description marks it
// as left out all the same.
TEST_F(SpectralFixture, ExperimentZeroLeftOutIsMarkedInTheDescription) {
    buildModel(2);
    assignSpectra({1});
    ASSERT_TRUE(screen.settle());
    FitData fd;
    fd.fitSystem = &kSystem;
    updateSpectralFitResults(fd, 1);
    TraceCollection* results = resultsCollection();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->properties.getI("exp0_id", 999), 0);
    EXPECT_EQ(results->properties.getI("exp0_fitted", 999), 0);
    EXPECT_EQ(results->properties.getI("exp1_id", 999), 1);
    EXPECT_STREQ(getDescForData(results), "Exp 1*,2");
    ASSERT_TRUE(screen.settle());
}

// Opening a project drops the overlays of the one open before.
TEST_F(SpectralFixture, OpeningAProjectDropsTheOverlays) {
    buildModel(1);
    ASSERT_TRUE(screen.settle());
    std::string path = screen.dir.file("overlays.mec");
    ASSERT_EQ(modelSave(path.c_str()), 1);
    KineticTrace* t = new KineticTrace;
    t->init(1, 1, 0, 0);
    setExperimentPlotOverlay(0, 1, t);
    PlotOverlay o;
    ASSERT_EQ(getExperimentPlotOverlay(0, o), 1);
    screen.send("type=Kin_Open filespec='%s'", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(getExperimentPlotOverlay(0, o), 0);
}

// Two experiments that cannot share one set of spectra (the second observes A alone): each
// gets its own set, named by its experiment, and the user hears why unless quiet or unless
// a set per experiment was asked for.
TEST_F(SpectralFixture, ExperimentsThatCannotShareSpectraAreSolvedOneByOne) {
    buildModel(2);
    TevrolExperiment* second = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[1]);
    free(second->observableInstructions.vec[1]);
    second->observableInstructions.vec[1] = strdup("A");
    second->viewInfo.putI("obs1-plot", 0);
    kSystem.simulate(1, -1);
    assignSpectra({0, 1});
    ASSERT_TRUE(screen.settle());
    struct Case {
        int perExperiment, quiet, box;
    } cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        FitData fd;
        fd.fitSystem = &kSystem;
        fd.properties.putI("fitSpectraComponentsPerExperiment", c.perExperiment);
        updateSpectralFitResults(fd, c.quiet);
        ASSERT_TRUE(screen.settle());
        ZUI* box = screenMessageBox("Inconsistent Linear System");
        EXPECT_EQ(box != nullptr, c.box == 1) << c.perExperiment << c.quiet;
        if (box) {
            std::string text = screenMessageBoxText(box);
            EXPECT_TRUE(startsWith(text.c_str(), "Cannot solve for a single set of component spectra:\n\n")) << text;
            EXPECT_NE(text.find("\n\nSolved for components per experiment."), std::string::npos) << text;
            ZUI* ok = ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str());
            ASSERT_NE(ok, nullptr);
            screen.send("%s", ok->getS("sendMsg", ""));
            ASSERT_TRUE(screen.settle());
        }
        std::vector<int> expIds;
        for (int i = 0; i < projectData.collections.count; i++) {
            TraceCollection* col = projectData.collections.vec[i];
            if (!strcmp(col->properties.getS("source", ""), "SpectraFit: Components"))
                expIds.push_back(col->properties.getI("expId", -1));
        }
        EXPECT_EQ(expIds, (std::vector<int>{0, 1})) << c.perExperiment << c.quiet;
    }
}

namespace {

// Measured A and B of "A = B" at the spectra's rate, with sigma, assigned to experiment 0's
// two observables.
void assignConcentrationData() {
    TevrolExperiment* exp0 = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0]);
    ASSERT_NE(exp0, nullptr);
    for (int obs = 0; obs < 2; obs++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, nTimes, 1, 0);
        t->cols = nTimes;
        for (int i = 0; i < nTimes; i++) {
            double s = 0.01, c = concA(timeAt(i));
            t->set(i, 0, timeAt(i), obs ? 1 - c : c, &s);
        }
        int id = projectData.add(t);
        exp0->mixstepDataRefsSet(projectData.getTraceFromId(id), obs, -1, nullptr);
    }
    exp0->measuredCreateFromMixstepDataRefs(&projectData, 1);
    // k-1 held at 0 in link group 1: the fit frees k+1 alone.
    for (KineticParameterInfo& p : kSystem.paramInfo) {
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.fitFlag = 0;
        if (p.type == KineticParameterInfo::PI_REACTION_RATE && p.reaction == 1) p.group = 1;
    }
    kSystem.paramSetReactionRate(0, 0.5);
}

int spectralResultCollections() {
    int n = 0;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        const char* source = c->properties.getS("source", "");
        if (c->properties.getI("spectraFitResults", 0) || startsWith(source, "SpectraFit")) n++;
    }
    return n;
}

// Shown panels of the plot grid: experiment and repository plots.
int shownGridPanels() {
    int n = 0;
    ZUI* grid = ZUI::zuiFindByName("pluginPanel");
    for (ZUI* z = grid ? grid->headChild : nullptr; z; z = z->nextSibling)
        if (z->name && !z->hidden && (startsWith(z->name, "Kin_ExperimentPlot") || startsWith(z->name, "Kin_DataPlot")))
            n++;
    return n;
}

}  // namespace

// A spectral model fit through the panel adds its results and their cards; Discard takes
// them away again, cells included: the grid is laid out as before the fit.
TEST_F(SpectralFixture, DiscardOfASpectralFitRemovesItsCardsAndTheirCells) {
    buildModel(1);
    assignSpectra({0});
    assignConcentrationData();
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild; type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget("Kin_ExperimentPlot0");
    ASSERT_NE(plot, nullptr);
    int panels = shownGridPanels();
    float w = plot->w, h = plot->h;
    int collections = projectData.collections.count;

    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_EQ(globalFit.properties.getI("fitSpectra", 0), 1);
    ASSERT_GT(spectralResultCollections(), 0);
    ASSERT_GT(shownGridPanels(), panels);

    screen.send("type=Kin_DiscardFit");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(spectralResultCollections(), 0);
    EXPECT_EQ(projectData.collections.count, collections);
    EXPECT_EQ(shownGridPanels(), panels);
    EXPECT_EQ(plot->w, w);
    EXPECT_EQ(plot->h, h);
}
