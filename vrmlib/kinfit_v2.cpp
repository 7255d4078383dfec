// The light view of an empirical fit over one experiment's first fitted observable.
#include "kinfit_v2.h"

#include "zplatform.h"

// Copies into a flat view the window limits of a fit context and the first column, row and trace
// pointers of its lowest enabled slot.
fitDataContextSingle::fitDataContextSingle(fitDataContext& ctx, int n, FitData* fd)
    : nPoints(n), firstPoint(0), windowBegin(ctx.windowBegin), windowEnd(ctx.windowEnd),
      fitRecord(fd), observable(-1), dataTrace(nullptr), dataRow(0), evalTrace(nullptr),
      jacobian(nullptr), evalMode(0) {
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) {
        if (ctx.observableFitEnabled[i]) {
            observable = i;
            break;
        }
    }
    // With no slot enabled, observable is still -1 and must not index the per-slot arrays below.
    zassert(observable >= 0);
    firstPoint = ctx.firstPoint[observable];
    dataTrace = ctx.dataTrace[observable];
    dataRow = ctx.dataRow[observable];
    evalTrace = ctx.evalTrace[observable];
}
