// A fit worker rebuilds an experiment's measured traces from the repository while the
// main thread imports and deletes other traces: the rebuild always sees whole traces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "kin_data.h"
#include "kin_system.h"
#include "repo_fixture.h"

namespace {

TEST(RepositoryThreads, RebuildWhileTheMainThreadImportsAndDeletes) {
    TevrolSystem sys;
    ProjectData data;
    ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 3);
    int id = data.add(makeTrace({0, 1, 2, 3}, {1, 2, 3, 4}));
    e->mixstepDataRefsSet(data.getTraceFromId(id), 0, -1, nullptr);
    e->mixstepDataRefsScale(2, -1);

    std::atomic<int> failures{0};
    std::thread worker([&] {
        for (int i = 0; i < 300; i++) {
            if (e->measuredCreateFromMixstepDataRefs(&data, 0) != 1) failures++;
            PMutexLock lock(e->measuredMutex);
            KineticTrace* t = e->measured[0];
            if (!t || t->cols != 4 || t->data[3] != 8.0) failures++;
        }
    });
    // Enough imports to make the trace list grow (and move) several times.
    for (int i = 0; i < 400; i++) {
        int added = data.add(makeTrace({0, 1}, {(double)i, 0}));
        if (i % 3 == 0) data.delTrace(added);
    }
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(data.traces.count, 200);
}

}  // namespace
