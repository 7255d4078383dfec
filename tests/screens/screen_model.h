// screen_model.h: small projects for screen tests, built straight into the live model:
// A <=> B (k+1 = 2, k-1 = 1) in n experiments observing B, with measured data from the
// repository when asked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"

namespace screentest {

inline KineticTrace* trace4(double scale) {
    KineticTrace* k = new KineticTrace;
    k->init(1, 4, 0, 0);
    k->cols = 4;
    const double t[] = {0, 1, 2, 3}, v[] = {0, 0.5, 0.6, 0.65};
    for (int i = 0; i < 4; i++) k->set(i, 0, t[i], v[i] * scale, nullptr);
    return k;
}

// Replaces the project; the experiments are left idle (state 0).
inline void buildModel(int n, bool withData) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    int id = withData ? projectData.add(trace4(1.0)) : -1;
    for (int i = 0; i < n; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 3);
        if (withData) e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 2.0);
    kSystem.paramSetReactionRate(1, 1.0);
    for (int i = 0; i < n; i++) {
        kSystem.paramSetIC(i, kSystem.reagentFindByName("A"), 1.0);
        kSystem.paramSetIC(i, kSystem.reagentFindByName("B"), 0.0);
    }
    kSystem.compile();
    renameExperiments(kSystem);
    for (int i = 0; i < n; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        if (withData) e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    }
    modelValid = 1;
}

inline int countState(int state) {
    int n = 0;
    kSystem.simulationStateMutex.lock();
    for (int i = 0; i < kSystem.experiments.count; i++) n += kSystem.experiments.vec[i]->simState == state;
    kSystem.simulationStateMutex.unlock();
    return n;
}

}  // namespace screentest
