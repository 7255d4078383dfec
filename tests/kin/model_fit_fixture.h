// model_fit_fixture.h: the "A = B" model fit built directly on kinetic systems: a fit
// system and its Jacobian copy with measured traces of observable A, a model fit record
// set up over them, and the exact solution of A = B with its parameter derivatives.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kin_project.h"
#include "kin_exp_series.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_system.h"

namespace modelfit {

using KPI = KineticParameterInfo;

// A(t) of A = B (k1 forward, k2 back) from A0 with no B: A0 (k2 + k1 e^-(k1+k2)t) / (k1+k2).
inline double exactA(double a0, double k1, double k2, double t) {
    double s = k1 + k2;
    return a0 * (k2 + k1 * exp(-s * t)) / s;
}
// dA/dk1 and dA/dk2 of the closed form.
inline double dAdk1(double a0, double k1, double k2, double t) {
    double s = k1 + k2, e = exp(-s * t);
    return a0 * ((e - k1 * t * e) * s - (k2 + k1 * e)) / (s * s);
}
inline double dAdk2(double a0, double k1, double k2, double t) {
    double s = k1 + k2, e = exp(-s * t);
    return a0 * ((1 - k1 * t * e) * s - (k2 + k1 * e)) / (s * s);
}

// A one-row trace; sigma null for none.
inline KineticTrace* makeTrace(const std::vector<double>& t, const std::vector<double>& y,
                               const std::vector<double>* sigma = nullptr) {
    KineticTrace* k = new KineticTrace(1, 0);
    for (size_t i = 0; i < t.size(); i++) {
        double v = y[i], s = sigma ? (*sigma)[i] : 0.0;
        k->add(t[i], &v, nullptr, sigma ? &s : nullptr);
    }
    return k;
}

// Hands trace to the experiment as the measured data of slot.
inline void setMeasured(KineticExperiment* e, int slot, KineticTrace* t) {
    e->measuredOwned = 1;
    while (e->measured.count <= slot) e->measured.add(nullptr);
    e->measured[(size_t)slot] = t;
}

// "A = B" with one experiment per A0, each one step of `duration` observing obs[i].
inline void buildAB(KineticSystem& s, const std::vector<double>& a0, double k1, double k2,
                    double duration = 5.0, const std::vector<const char*>& obs = {}) {
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    for (size_t i = 0; i < a0.size(); i++) {
        KineticExperiment* e = s.newExperiment();
        e->mixstepSetDuration(0, duration);
        e->observableInstructions.add(strdup(i < obs.size() ? obs[i] : "A"));
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
    }
    s.allocParameterInfo(nullptr);
    s.paramSetReactionRate(0, k1);
    s.paramSetReactionRate(1, k2);
    int a = s.reagentFindByName("A");
    for (KPI& p : s.paramInfo)
        if (p.type == KPI::PI_INIT_COND) p.value = p.reagent == a ? a0[(size_t)p.experiment] : 0.0;
    s.compile();
}

// The live model "A = B": a master observing A over 4 s and a series member over A's
// start, with series scale factors on and parameters allocated; experiment i starts from
// A0 = a0[i] (held fixed) and no B.
inline void buildScaledSeries(const std::vector<double>& a0) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* master = kSystem.newExperiment();
    master->mixstepSetDuration(0, 4.0);
    master->observableInstructions.add(strdup("A"));
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    renameExperiments(kSystem);
    ASSERT_EQ(setSeriesScaling(master, 1), 0);
    kSystem.allocParameterInfo(nullptr);
    int a = kSystem.reagentFindByName("A");
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) {
            p.value = p.reagent == a ? a0[(size_t)p.experiment] : 0.0;
            p.fitFlag = 0;
        }
}

// Times 0, step, ... up to end.
inline std::vector<double> grid(double step, double end) {
    std::vector<double> t;
    for (int i = 0; i * step <= end + 1e-12; i++) t.push_back(i * step);
    return t;
}

// A model fit record over measured data of fit, with jac for the Jacobian, unweighted,
// that runs with the settings s.
inline void modelFitRecord(FitData& fd, KineticSystem& fit, KineticSystem& jac,
                           const FitSettings& s = FitSettings()) {
    fd.settings = s;
    fd.fitSystem = &fit;
    fd.jacSystem = &jac;
    fd.fitFuncType = FT_MODEL;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    fd.normalizeType = ntNone;
}

// The model fit of "A = B" over two (or more) experiments with measured A at `times`:
// data = exact A at (dataK1, dataK2) plus a small wiggle, so that residuals are not 0.
struct ABFit {
    KineticSystem fit, jac;
    FitData fd;
    std::vector<double> a0, times, p;
    int setupResult = 0;

    static double wiggle(double t) { return 0.01 * sin(7 * t); }

    ABFit(const std::vector<double>& a0s, double k1, double k2, bool fixInitial = true,
          const std::vector<const char*>& obs = {}, double dataK1 = 1.0, double dataK2 = 0.5)
        : a0(a0s), times(grid(0.25, 5.0)) {
        buildAB(fit, a0, k1, k2, 5.0, obs);
        buildAB(jac, a0, k1, k2, 5.0, obs);
        for (int e = 0; e < fit.experiments.count; e++) {
            std::vector<double> y;
            for (double t : times) y.push_back(exactA(a0[(size_t)e], dataK1, dataK2, t) + wiggle(t));
            setMeasured(fit.experiments.vec[e], 0, makeTrace(times, y));
            fit.experiments.vec[e]->fitContext.observableFitEnabled[0] = 1;
        }
        modelFitRecord(fd, fit, jac);
        setupResult = setupExpFitDataContexts(fd, 9999);
        if (fixInitial) {
            for (int i = 0; i < fd.paramTotal(); i++)
                if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
        }
        makeVector();
    }

    void makeVector() {
        double* vec = nullptr;
        int m = fd.createParamVectorFromParams(&vec, 0);
        p.assign(vec, vec + m);
        free(vec);
    }
    int n() const { return fd.nDataPointsToFit; }
    int m() const { return (int)p.size(); }
    int residuals(std::vector<double>& out) {
        out.assign((size_t)n(), 0.0);
        return func_model_piecewise(p.data(), &fd, out.data());
    }
    int jacobian(std::vector<double>& j) {
        j.assign((size_t)n() * m(), 0.0);
        return jac_model_piecewise(p.data(), &fd, j.data());
    }
};

// Takes back the cancel request a test leaves behind.
struct CancelGuard {
    ~CancelGuard() { fitRequest = 0; }
};

// Settings of a bounded fit (box), optionally with rates fitted as logarithms.
inline FitSettings boxSettings(int ln = 0) {
    FitSettings s;
    s.levmarBox = 1;
    s.levmarLn = ln;
    return s;
}

}  // namespace modelfit
