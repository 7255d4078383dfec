// Repository commands while workers run: data that experiments use is deleted while the
// pool simulates them (references go under the structure mutex, so ThreadSanitizer sees
// no race), and the spectral self-model started from the selected SVD basis on a worker,
// refused a second time while it runs, published when its completion arrives, replacing
// the previous result; a completion nobody asked for is ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_datarepo.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_spectra.h"
#include "kin_spectra_selfmodel.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "../kin/repo_fixture.h"
#include "thread_test_util.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zuilist.h"

namespace {

// Runs data repository message handlers against a pool that has two real worker threads. The
// fixture empties the project, options, model and spectra state, then lends its own pool to the
// program through g_pThreadPool. A test puts collections into projectData, builds the data view,
// selects a collection in it and calls a handler directly. It judges the outcome by the
// collections left, the references held by experiments and the messages queued. The view has to
// exist before a selection is made, and the pool has to be idle before it is freed.
class RepoThreads : public ZuiRootTest {
  protected:
    ZUIList* list = nullptr;
    ThreadPool pool;

    void SetUp() override {
        ZuiRootTest::SetUp();
        projectData.clear();
        projectOptions.clear();
        modelClear(1);
        g_SpectraInfo.clear();
        experimentSelected = -1;
        list = (ZUIList*)place("ZUIList", "dataList", 0, 0, 400, 600);
        zMsgMutex = msgQueueMutexFunc;  // workers queue messages, as the frame arranges
        pool.alloc(2);
        g_pThreadPool = &pool;
    }
    // The wait comes first because a worker may still be reading the model that is cleared further
    // down. The queue is emptied after the view is removed, so messages from the workers or from
    // the removal do not reach the next test.
    void TearDown() override {
        waitIdle();
        pool.free();
        g_pThreadPool = nullptr;
        viewDataRemove();
        dropQueued();
        modelClear(1);
        modelValid = 0;
        projectData.clear();
        projectOptions.clear();
        g_SpectraInfo.clear();
        ZuiRootTest::TearDown();
    }
    // The count is taken under the task list lock because workers change that list while this
    // thread polls it.
    int busy() {
        pool.lockTaskList();
        int n = pool.taskCount(nullptr, nullptr, nullptr);
        pool.unlockTaskList();
        return n;
    }
    // A timeout is recorded with EXPECT, not ASSERT, so TearDown still goes on to its remaining
    // steps.
    void waitIdle() { EXPECT_TRUE(waitFor([&] { return busy() == 0; })); }

    // The last point of each trace depends on its number, so the traces differ: with two traces
    // they end at 0.8 and 1.8.
    TraceCollection* addCollection(int traces, const char* source) {
        TraceCollection* c = new TraceCollection;
        projectData.add(c);
        c->properties.putS("source", source);
        for (int i = 0; i < traces; i++) c->ids.push_back(projectData.add(makeTrace({0, 1, 2, 3}, {0, 0.5, 0.7, 0.8 + i})));
        return c;
    }
};

// The two sizes differ on purpose of the later checks: a trace with 40 columns runs over
// wavelength and one with 25 over time, so a swap would show.
const int nT = 25, nW = 40;
// A Gaussian band with its peak of 1 at 450; one width away, at 475, it has fallen to exp(-0.5),
// about 0.61.
double specA(double wl) { return exp(-0.5 * pow((wl - 450) / 25, 2)); }
double specB(double wl) { return 0.8 * exp(-0.5 * pow((wl - 560) / 35, 2)); }

// The U and Vt collections of the SVD of spectra of A -> B, two components plotted.
TraceCollection* addBasis() {
    // Rows are times from 0 to 4.8 and columns are wavelengths from 400 to 595.
    ZMat d(nT, nW, zmatF64);
    std::vector<double> times, waves;
    for (int i = 0; i < nT; i++) times.push_back(0.2 * i);
    for (int j = 0; j < nW; j++) waves.push_back(400 + 5 * j);
    for (int i = 0; i < nT; i++) {
        // A decays at rate 0.9 and B gains what A loses. At i = 5 the time is 1, so a is about
        // 0.41 and B's share 0.59. Each row is a mix of the same two spectra, so the matrix has
        // rank two and two components describe it.
        double a = exp(-0.9 * times[(size_t)i]);
        for (int j = 0; j < nW; j++) d.putD(i, j, a * specA(waves[(size_t)j]) + (1 - a) * specB(waves[(size_t)j]));
    }
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* s = nullptr;
    // The component limit and the cutoff are globals, so they are saved here and put back right
    // after the decomposition; otherwise later tests would inherit them.
    int saved = Kin_spectraMaxComponents;
    double cutoff = Kin_spectraSingularValCutoff;
    Kin_spectraMaxComponents = 2;
    Kin_spectraSingularValCutoff = 0;
    testing::internal::CaptureStdout();
    decompSpectra(d, times.data(), waves.data(), &u, &s, &vt, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    Kin_spectraMaxComponents = saved;
    Kin_spectraSingularValCutoff = cutoff;
    v2::ZTLVec<KineticTrace*> us, vs;
    // The joined traces are deleted at the end of this function; the split ones are what
    // projectData receives.
    kineticTraceSplit(*u, us, 1);
    kineticTraceSplit(*vt, vs, 1);
    for (size_t i = 0; i < vs.size(); i++) vs[i]->attributes.putI("plot", 1);
    TraceCollection* cu = projectData.addAsCollection(us);
    TraceCollection* cv = projectData.addAsCollection(vs);
    // Singular values go into the properties one by one, as S0, S1 and so on, read from column 0
    // of s.
    for (int r = 0; r < s->rows; r++) {
        char key[16];
        snprintf(key, sizeof key, "S%d", r);
        cv->properties.putD(key, s->getD(r, 0));
    }
    cv->properties.putI("spectralBasisSVD", 1);
    cv->properties.putI("vsWavelength", 1);
    // This id leads from the Vt collection to its U partner, so the caller needs to select just
    // the collection returned here.
    cv->properties.putI("idU", cu->properties.getI("id", -1));
    cv->properties.putI("vsWavelenId", 41);
    delete u;
    delete vt;
    delete s;
    return cv;
}

// The compared 17 characters include the blank after "Results". "SVDModel: Components" and
// "SVDModel: Amplitudes" differ at the colon and are not counted.
int resultCollections() {
    int n = 0;
    for (int i = 0; i < projectData.collections.count; i++)
        n += !strncmp(projectData.collections.vec[i]->properties.getS("source", ""), "SVDModel Results ", 17);
    return n;
}

}  // namespace

TEST_F(RepoThreads, DeleteUsedDataWhileThreadsSimulate) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 3);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    // Nothing waits between rounds, so a deletion can also meet tasks left from the round before.
    // Odd rounds mark the collection as spectra fit results, so both kinds are deleted.
    for (int round = 0; round < 6; round++) {
        TraceCollection* c = addCollection(2, "a.txt");
        if (round % 2) c->properties.putI("spectraFitResults", 1);
        // The ids are copied because the handler deletes the collection, and the reference checks
        // at the end of the round still need them.
        std::vector<int> ids(c->ids.begin(), c->ids.end());
        for (int i = 0; i < kSystem.experiments.count; i++) {
            TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
            PMutexLock lock(kSystem.structureMutex);
            // Experiments 0 and 2 refer to the first trace and experiment 1 to the second, while
            // all three name the second as their spectra.
            te->mixstepDataRefsSet(projectData.getTraceFromId(c->ids[(size_t)(i % 2)]), 0, -1, nullptr);
            te->viewInfo.putI("observableSpectraId0", c->ids[1]);
        }
        {
            PMutexLock lock(kSystem.simulationStateMutex);
            for (int i = 0; i < kSystem.experiments.count; i++) kSystem.experiments.vec[i]->simState = SIM_NEEDS;
        }
        // The request goes out before the deletion, so that workers can be busy with these
        // references when the data goes away.
        TP_REQUEST_simulate(&kSystem);
        viewDataCreate(0);
        setSelectedCollection(c, 1);
        ZHashTable* m = zHashTable("type=Kin_DeleteRawData confirmed=1");
        handleKin_DeleteRawData(m);
        delete m;
        dropQueued();
        EXPECT_EQ(projectData.collections.count, 0) << round;
        for (int id : ids) EXPECT_EQ(kSystem.measuredRefsId(id, 0) + kSystem.spectraRefsId(id), 0) << round;
    }
    waitIdle();
    for (int i = 0; i < kSystem.experiments.count; i++)
        EXPECT_EQ(dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->mixstepDataRefsNonEmpty(0), 0);
}

TEST_F(RepoThreads, SelfModelThreadRunsOncePublishesAndReplaces) {
    TraceCollection* vt = addBasis();
    viewDataCreate(0);
    setSelectedCollection(vt, 1);
    dropQueued();

    // A completion that no request asked for is ignored.
    ZHashTable* forged = zHashTable("type=Kin_SpectraSelfModelComplete spectraInfo=12345");
    handleKin_SpectraSelfModelComplete(forged);
    delete forged;
    EXPECT_EQ(resultCollections(), 0);

    // The second run starts with the first result still in the project, which is why one result
    // collection is expected after both.
    for (int run = 0; run < 2; run++) {
        ZHashTable* start = zHashTable("type=Kin_RepoSVDSelfModel");
        handleKin_RepoSVDSelfModel(start);
        EXPECT_EQ(selfModelPending(), 1);
        // Asked again while it runs: refused with a reason, the record left to the worker.
        handleKin_RepoSVDSelfModel(start);
        delete start;
        std::vector<ZHashTable*> completion;
        int refused = 0, red = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                // Each poll empties the queue, so the counters live outside the lambda and add up
                // over polls. The messages taken belong to the test: completions are kept for the
                // handler, the others are deleted at once.
                for (ZHashTable* m : takeQueued()) {
                    if (m->isS("type", "Kin_SpectraSelfModelComplete")) completion.push_back(m);
                    else {
                        refused += m->isS("type", "zuiDialogOpen") && m->isS("title", "Self Model Running");
                        red += m->isS("type", "ZUISet") && m->isS("val", "0xB03A3AFF");
                        delete m;
                    }
                }
                return !completion.empty();
            }));
        EXPECT_EQ(refused, 1);
        // One red button message for two calls shows that the refused call left the button alone.
        EXPECT_EQ(red, 1);
        handleKin_SpectraSelfModelComplete(completion[0]);
        freeAll(completion);
        EXPECT_EQ(selfModelPending(), 0);
        EXPECT_EQ(resultCollections(), 1) << "a new result replaces the previous one";

        TraceCollection* result = nullptr;
        for (int i = 0; i < projectData.collections.count; i++)
            if (projectData.collections.vec[i]->properties.getI("spectraFitResults", 0)) result = projectData.collections.vec[i];
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->properties.getI("selfModel", 0), 1);
        EXPECT_EQ(result->properties.getI("spectraOriginalId", 0), 42);
        int fitId = result->properties.getI("id", -1);
        int components = 0, amplitudes = 0;
        for (int i = 0; i < projectData.collections.count; i++) {
            TraceCollection* c = projectData.collections.vec[i];
            // The result's id ties its component and amplitude collections to it; the basis
            // collections in the same project are passed over.
            if (c->properties.getI("spectraFitId", -1) != fitId) continue;
            EXPECT_EQ(c->properties.getI("selfModel", 0), 1);
            KineticTrace* t = projectData.getTraceFromId(c->ids[0]);
            if (!strcmp(c->properties.getS("source", ""), "SVDModel: Components")) {
                components = (int)c->ids.size();
                EXPECT_EQ(t->cols, nW);
            } else if (!strcmp(c->properties.getS("source", ""), "SVDModel: Amplitudes")) {
                amplitudes = (int)c->ids.size();
                EXPECT_EQ(t->cols, nT);
            }
        }
        EXPECT_EQ(components, 2);
        EXPECT_EQ(amplitudes, 2);
        std::vector<ZHashTable*> after = takeQueued();
        // The button back in its idle colour.
        int idle = 0, refresh = 0;
        for (ZHashTable* m : after) {
            idle += m->isS("type", "ZUISet") && m->isS("val", "0x405080FF");
            refresh += m->isS("type", "Kin_UpdateProjectDataList");
        }
        freeAll(after);
        EXPECT_EQ(idle, 1);
        EXPECT_EQ(refresh, 1);
        // The next run again needs a view with the Vt collection selected, since the start message
        // itself names no collection.
        viewDataCreate(0);
        setSelectedCollection(vt, 1);
        dropQueued();
    }
}
