// cpui_duvavovi.cpp: services of the DuvAvovi screens that run without them.
#include "cpui_duvavovi.h"

#include "_kin.h"
#include "fitdata.h"
#include "kin_duvavovi2.h"

void getFitsWithinCurrentDuvAvoviBounds(FitSet& set) {
    DuvAvoviData& d = gDuvAvoviData;
    double threshold = projectOptions.getD("duvavoviColorBoundary", 1.2) * d.bestFit.chi2;
    int n = d.bestFit.paramCount(-1, 1, 0);
    for (int i = 0; i < n; i++) {
        ParamInfo* p = d.bestFit.paramByFitIndex(i);
        if (!p || !p->usedByFit()) continue;
        // Each query sorts the sets itself: a running search may add fits between them.
        FitData* low = nullptr;
        d.getMinParamValueForChi2Threshold(p->name, threshold, &low, true, false);
        if (low) set.addFit(low, 0);
        FitData* high = nullptr;
        d.getMaxParamValueForChi2Threshold(p->name, threshold, &high, true, false);
        if (high) set.addFit(high, 0);
    }
}
