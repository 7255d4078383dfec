// duvavovi_fixture.h: what the DuvAvovi screen tests share: a best fit put straight into
// the store, as a search leaves it, the rates plot opened over it, and waiting in the
// window for a search to end.
#pragma once

#include <cstdlib>
#include <initializer_list>

#include "_kin.h"
#include "kin_duvavovi2.h"
#include "kin_thread2.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "zui_duvavovi.h"
#include "ztime.h"

namespace screentest {

// A best fit of these rate constants, all fitted (values 1, 2, ...), with this chi2.
inline void fakeBestFit(std::initializer_list<const char*> names, double chi2 = 1) {
    gDuvAvoviData.clear();
    FitData& best = gDuvAvoviData.bestFit;
    double v = 1;
    for (const char* n : names) best.addParameter(n, v++, 1, CT_NONNEGATIVE);
    double* x = nullptr;
    best.createParamVectorFromParams(&x, 0);
    free(x);
    best.chi2 = chi2;
}

// The normalized-rates plot over a best fit of these rates, opened with the view's buttons
// as a user would; null when the view has no such plot.
inline ZUIMultiPlots* showRatesPlot(ScreenHarness& screen, std::initializer_list<const char*> rates) {
    fakeBestFit(rates);
    if (!shown(screen.widget("viewDuvAvovi"))) clickNamed(screen, "toggleDuvAvoviEditor");
    clickNamed(screen, "viewDuvAvovi");
    return dynamic_cast<ZUIMultiPlots*>(screen.widget("Kin_ZUIDuvavoviNorm"));
}

// A search runs, or its fits are still queued or under way.
inline bool duvavoviSearching() { return gComputingDuvAvovi || tpFitJobLive() || tpFitJobWorking(); }

// Frames until the search has ended and the window settled; false when either did not
// happen in time or a frame failed.
inline bool finishDuvAvoviSearch(ScreenHarness& screen, double seconds = kHangSeconds) {
    double limit = zTimeNow() + seconds;
    while (duvavoviSearching() && zTimeNow() < limit)
        if (!screen.frame()) return false;
    return !duvavoviSearching() && screen.settle();
}

}  // namespace screentest
