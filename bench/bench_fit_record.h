// bench_fit_record.h: the global-fit record the fitting benchmarks share: both
// systems, the model function, every initial concentration held.
#pragma once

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
