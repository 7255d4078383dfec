// The residual layout of a fit: the single walk over the fitted points of every
// experiment, so that residuals, Jacobian rows and data vectors can never disagree on
// which entry belongs to which point.
#include "fitdata.h"

#include "kineticbase.h"
#include "zplatform.h"

int walkFitLayout(KineticSystem* system, FitLayoutVisitor& visitor) {
    zassert(system);
    int row = 0;
    for (int e = 0; e < system->experiments.count; e++) {
        KineticExperiment* x = system->experiments.vec[e];
        int block = 0;
        int how = visitor.experiment(e, x, row, block);
        if (how == FIT_WALK_STOP) return -1;
        if (how == FIT_WALK_BLOCK) {
            row += block > 0 ? block : 0;
            continue;
        }
        fitDataContext& ctx = x->fitContext;
        int slots = ctx.nObservables < FDC_FITOBSERVABLES_MAX ? ctx.nObservables
                                                              : FDC_FITOBSERVABLES_MAX;
        for (int j = 0; j < slots; j++) {
            int n = ctx.nPointsToFit[j];
            if (!ctx.observableFitEnabled[j] || n <= 0) continue;
            FitPoint p;
            p.experiment = e;
            p.slot = j;
            p.trace = ctx.dataTrace[j];
            p.dataRow = ctx.dataRow[j];
            int first = ctx.firstPoint[j];
            zassert(p.trace && p.dataRow >= 0 && p.dataRow < p.trace->rows && first >= 0 &&
                    first + n <= p.trace->cols);
            visitor.slot(e, x, j);
            for (int k = 0; k < n; k++) {
                p.row = row + k;
                p.k = k;
                p.column = first + k;
                p.t = p.column < p.trace->cols ? p.trace->time[p.column] : -1.0;
                p.y = p.trace->data[(size_t)p.column * p.trace->rows + p.dataRow];
                visitor.point(p);
            }
            row += n;
        }
    }
    return row;
}
