// vsconc_fixture.h: series fits made by hand for the amplitude and rate versus
// concentration dialogs: a concentration series of "A = B" (one member per value of A),
// and a finished empirical fit of it whose members' own fit records hold given values,
// so that every plotted point can be worked out on paper.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "_kin.h"
#include "fit_results_model.h"
#include "kin_data.h"
#include "screen_harness.h"
#include "zui.h"

namespace vsconc {

using fitfix::Param;

// kSystem becomes a series of "A = B" with the starting concentration of A in member i
// concs[i] (the master first).
inline void buildSeries(const std::vector<double>& concs) {
    fitfix::buildModel("A = B", 1, "B", 1);
    int a = kSystem.reagentFindByName("A");
    for (size_t i = 1; i < concs.size(); i++) kSystem.addSeriesExperiment(0, a, 0, 0);
    kSystem.allocParameterInfo(nullptr);
    for (size_t i = 0; i < concs.size(); i++) kSystem.paramSetIC((int)i, a, concs[i]);
    kSystem.compile();
    renameExperiments(kSystem);
}

// fit becomes a finished fit of type over a copy of kSystem whose member i holds
// params(i), varied in the order given (held ones take no fitter slot).
inline void makeSeriesFit(FitData& fit, int type, const std::function<std::vector<Param>(int)>& params) {
    std::vector<Param> first = params(0);
    size_t n = 0;
    for (const Param& p : first) n += p.constraint != CT_FIXED && p.constraint != CT_RATIO;
    std::vector<double> covariance(n * n, 0.0);
    for (size_t i = 0; i < n; i++) covariance[i * n + i] = 1e-4;
    fitfix::makeFit(fit, type, first, covariance, 40, 40 - (int)n, 40);
    KineticSystem* sys = fit.fitSystem;
    for (int e = 0; e < sys->experiments.count; e++) {
        FitData& f = sys->experiments.vec[e]->fitData;
        f.clear();
        f.fitFuncType = type;
        for (const Param& p : params(e)) {
            ASSERT_EQ(f.addParameter(p.name, p.value, p.type, p.constraint), 1) << p.name;
            f.paramByName(p.name)->bestFitVal = p.value;
            f.paramByName(p.name)->covarStdError = p.error;
        }
        double* v = nullptr;
        f.createParamVectorFromParams(&v, 1);
        free(v);
    }
}

// The collection a copy added last, with its traces in order.
inline TraceCollection* lastCollection(std::vector<KineticTrace*>& traces) {
    traces.clear();
    if (projectData.collections.count == 0) return nullptr;
    TraceCollection* c = projectData.collections.vec[projectData.collections.count - 1];
    for (int i = 0; i < (int)c->ids.size(); i++) traces.push_back(projectData.getTraceFromId(c->ids[(size_t)i]));
    return c;
}

inline std::string traceName(KineticTrace* t) { return t ? t->attributes.getS("name", "") : "(null)"; }

// OK on every shown message box, the top one first.
inline void closeBoxes(ScreenHarness& screen) {
    for (int round = 0; round < 8; round++) {
        ZUI* root = ZUI::zuiFindByName("root");
        ZUI* top = nullptr;
        for (ZUI* z = root ? root->headChild : nullptr; z; z = z->nextSibling) {
            if (!z->name || z->hidden) continue;
            if (ZUI::zuiFindByName((std::string(z->name) + "/dlgTitle").c_str())) top = z;
        }
        ZUI* ok = top ? ZUI::zuiFindByName((std::string(top->name) + "/dlgOK").c_str()) : nullptr;
        if (!ok) return;
        screen.send("%s", ok->getS("sendMsg", ""));
        screen.settle(10);
    }
}

inline std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

}  // namespace vsconc
