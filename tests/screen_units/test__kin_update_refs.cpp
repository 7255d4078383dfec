// The per-frame update rebuilds the measured traces of every experiment of the live
// model whose references changed; a rebuild that fails (a reference to a trace the
// repository no longer holds) is not asked for again each frame, so the program rests.
#include <gtest/gtest.h>

#include <cstring>

#include "_kin.h"
#include "../kin/repo_fixture.h"

namespace {

TEST(UpdateRefs, MarkedExperimentsAreRebuiltFromTheRepository) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* marked = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    TevrolExperiment* broken = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(marked, nullptr);
    for (TevrolExperiment* e : {marked, broken}) {
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 2);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    int id = projectData.add(makeTrace({0, 1, 2}, {3, 4, 5}));
    marked->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    marked->mixstepDataRefsTranslate(10, -1);
    TevrolExperiment::MixstepDataRef* gone = new TevrolExperiment::MixstepDataRef;
    gone->dataId = id + 100;
    broken->mixsteps[0].dataRefs.set(0, gone);
    broken->measuredStale = 1;

    testing::internal::CaptureStdout();
    kin::update();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(marked->measuredStale, 0);
    ASSERT_EQ(marked->measured.size(), 1u);
    ASSERT_NE(marked->measured[0], nullptr);
    EXPECT_DOUBLE_EQ(marked->measured[0]->data[2], 15.0);
    EXPECT_EQ(broken->measuredStale, 0);

    kSystem.clear();
    projectData.clear();
}

}  // namespace
