// kin_duvavovi_bounds.cpp: the bounding fits of the current DuvAvovi store.
#include "kin_duvavovi_bounds.h"

#include "fitdata.h"
#include "kin_duvavovi2.h"
#include "kin_project.h"

void getFitsWithinCurrentDuvAvoviBounds(FitSet& set) {
    DuvAvoviData& d = gDuvAvoviData;
    double threshold = projectOptions.getD("duvavoviColorBoundary", 1.2) * d.bestFitChi2();
    for (const DuvAvoviData::BestFitParam& p : d.bestFitFittedParams()) {
        if (!p.used) continue;
        // Each query sorts the sets itself: a running search may add fits between them.
        FitData* low = nullptr;
        d.getMinParamValueForChi2Threshold(p.name.c_str(), threshold, &low, true, false);
        if (low) set.addFit(low, 0);
        FitData* high = nullptr;
        d.getMaxParamValueForChi2Threshold(p.name.c_str(), threshold, &high, true, false);
        if (high) set.addFit(high, 0);
    }
}
