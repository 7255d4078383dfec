// bench_fit_record.h: the global-fit record the fitting benchmarks share: both
// systems, the model function, every initial concentration held.
#pragma once

#include <vector>

#include "kin_fit.h"

// Sets fd up to fit `fit` (simulated for the residuals) with `jac` for the
// finite-difference Jacobian, rate constants free and starting concentrations
// held; returns what the context set-up returns.
inline int benchModelFitRecord(FitData& fd, KineticSystem& fit, KineticSystem& jac) {
    fd.fitSystem = &fit;
    fd.jacSystem = &jac;
    fd.fitFuncType = FT_MODEL;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    int ok = setupExpFitDataContexts(fd, 9999);
    for (int i = 0; i < fd.paramTotal(); i++)
        if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
    return ok;
}

// One experiment's measured trace.
struct BenchData {
    std::vector<double> t, y;
};

// Gives x the trace d as its first observable's data, every point weighted by sigma, and
// fits that observable.
inline void benchSetData(KineticExperiment* x, const BenchData& d, double sigma) {
    KineticTrace* t = new KineticTrace(1, 0);
    for (size_t i = 0; i < d.t.size(); i++) {
        double v = d.y[i], s = sigma;
        t->add(d.t[i], &v, nullptr, &s);
    }
    x->measuredOwned = 1;
    while (x->measured.count < 1) x->measured.add(nullptr);
    x->measured[0] = t;
    x->fitContext.observableFitEnabled[0] = 1;
}
