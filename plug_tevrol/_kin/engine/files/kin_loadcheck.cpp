// kin_loadcheck.cpp: checks and repairs of a project read from a file.
#include "kin_loadcheck.h"

#include "kin_util.h"
#include "ztrace.h"

// Runs from readBlocks once the model is read and typed, before the last model fit is loaded, so
// that the experiments this fit copies from kSystem already carry the repaired marks.
void repairLoadedSeriesKinds(KineticSystem& s) {
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        if (!e || !e->isMaster() || !e->isEquilibriumOrPulseChase()) continue;
        // The count includes the master, hence the subtraction: a count of 2 gives one member and
        // keeps the mark, while 1 gives 0 and 3 gives 2, and both lose it.
        int members = e->seriesCount(1) - 1;
        if (members == 1) continue;
        trace("experiment %d is marked as a titration or pulse-chase but has %d series members; the mark is "
              "dropped\n",
              i + 1, members);
        v2::ZTLVec<KineticExperiment*> series;
        e->getSeries(series, 1);
        for (KineticExperiment* m : series) {
            if (!m) continue;
            // Both keys are cleared because the test above does not tell which of them was set.
            m->viewInfo.putS("isEquilibrium", nullptr);
            m->viewInfo.putS("isPulseChase", nullptr);
        }
    }
}

void repairLoadedStepSelections(KineticSystem& s) {
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        if (!e || !e->viewInfo.has("mixstepSelected")) continue;
        int selected = attributeInt(e->viewInfo, "mixstepSelected", 0);
        // Stored values of -1 and 0 stay as they are, while -2 becomes 0.
        if (selected >= -1) continue;
        trace("experiment %d: mixstepSelected = %d read from the file names no step; the first is selected\n", i + 1,
              selected);
        e->viewInfo.putI("mixstepSelected", 0);
    }
}
