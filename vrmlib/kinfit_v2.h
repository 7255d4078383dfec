// kinfit_v2.h: fitDataContextSingle, the light view of an empirical fit over the first
// fitted observable of one experiment (the per-experiment context is fitDataContext,
// fitdata.h).
#pragma once

#include "fitdata.h"

// The first fitted observable of one experiment, handed to the empirical fit functions.
struct fitDataContextSingle {
    int nPoints;              // residuals of the fit
    int firstPoint;           // first fitted column of dataTrace
    double windowBegin;       // x origin of the fitted function
    double windowEnd;         // x end of the drawn curve
    FitData* fitRecord;       // the fit record
    int observable;           // the chosen slot, -1 when no slot is enabled
    KineticTrace* dataTrace;  // measured data of the slot, not owned
    int dataRow;              // row of dataTrace
    KineticTrace* evalTrace;  // where the fitted curve goes, may be null; not owned
    double* jacobian;         // last Jacobian kept by the levmar binding, not owned
    int evalMode;             // 1: draw the curve instead of computing residuals

    // The view of ctx's lowest enabled slot; a context without one is a programming error.
    fitDataContextSingle(fitDataContext& ctx, int nPoints, FitData* fd);
};
