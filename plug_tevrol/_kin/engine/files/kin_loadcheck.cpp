// kin_loadcheck.cpp: checks and repairs of a project read from a file.
#include "kin_loadcheck.h"

#include <string>

#include "kin_util.h"
#include "ztrace.h"

int loadedSeriesKindsValid(KineticSystem& s) {
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        if (!e || !e->isMaster()) continue;
        const char* mark = attributeInt(e->viewInfo, "isEquilibrium", 0)  ? "isEquilibrium"
                           : attributeInt(e->viewInfo, "isPulseChase", 0) ? "isPulseChase"
                                                                          : nullptr;
        if (!mark) continue;
        // The fits and the titration's own simulation pair the master with its one member.
        int members = e->seriesCount(1) - 1;
        if (members == 1) continue;
        std::string why = "Experiment " + std::to_string(i + 1) + " is marked \"" + mark + "\" but has " +
                          std::to_string(members) + " series members; such an experiment has one.";
        trace("ERROR: %s Refused.\n", why.c_str());
        if (!*kineticRecordRefusal()) kineticRecordRefusalSet(why.c_str());
        return 0;
    }
    return 1;
}

void repairLoadedStepSelections(KineticSystem& s) {
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        if (!e || !e->viewInfo.has("mixstepSelected")) continue;
        int selected = attributeInt(e->viewInfo, "mixstepSelected", 0);
        if (selected >= -1) continue;
        trace("experiment %d: mixstepSelected = %d read from the file names no step; the first is selected\n", i + 1,
              selected);
        e->viewInfo.putI("mixstepSelected", 0);
    }
}
