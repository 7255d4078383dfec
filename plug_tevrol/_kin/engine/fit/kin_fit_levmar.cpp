// kin_fit_levmar.cpp: the levmar binding: one levmar run on a fit record with the routine
// the options select (plain, box bounds, or box bounds with the cycle and path rows), the
// two callbacks that hand levmar the fit functions' residuals and Jacobians, and the
// record's results and stop texts afterwards.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kin_hooks.h"
#include "kin_project.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "levmar.h"
#include "ztrace.h"

namespace {

// What levmar hands back to the callbacks.
struct LevmarCallback {
    int type;      // fitFuncType
    void* object;  // the record for the model fit, else the view
};

// The record behind a callback object.
FitData* callbackRecord(const LevmarCallback& cb) {
    return cb.type == FT_MODEL ? static_cast<FitData*>(cb.object)
                               : static_cast<fitDataContextSingle*>(cb.object)->fitRecord;
}

bool fitCancelled() { return fitRequest.load() != 0 || tpCancelRequested(); }

const char* stopReasonText(int reason) {
    // A cancelled fit's residuals are NaN from then on: levmar rejects those trials and stops
    // on whatever test comes first, but the fit stopped because it was cancelled.
    if (fitCancelled()) return "USER abort or timeout";
    switch (reason) {
    case 1: return "small gradient |J^T e|";
    case 2: return "small |Dp|";
    case 3: return "max iterations";
    case 4: return "singular matrix.  Increase mu";
    case 5: return "no err reduction. restart with > mu";
    case 6: return "small |e|";
    case 7: return "NaN or Inf func()";
    default: return "unknown";
    }
}

// Products of the rate constants along each row of rates (columns alternate k+N, k-N),
// from the record's best-fit values or the fit system's rates, as "%3.2lf" joined by ", ".
std::string productsText(const ZMat& rates, FitData& fd) {
    std::string out;
    for (int i = 0; i < rates.rows; i++) {
        double product = 1;
        for (int j = 0; j < rates.cols; j++) {
            double e = const_cast<ZMat&>(rates).getD(i, j);
            if (e == 0) continue;
            std::string name = (j % 2 == 0 ? "k+" : "k-") + std::to_string(j / 2 + 1);
            ParamInfo* p = fd.paramByName(name.c_str());
            double k = p ? p->bestFitVal : fd.fitSystem->paramGetReactionRate(j);
            product *= pow(std::max(k, 1e-15), e);
        }
        char buf[64];
        snprintf(buf, sizeof buf, "%3.2lf", product);
        // The status texts have room for 255 characters: a longer list ends with "...".
        if (out.size() + strlen(buf) + 2 > 251) {
            out += ", ...";
            break;
        }
        if (!out.empty()) out += ", ";
        out += buf;
    }
    return out;
}

// The four refusals of a constrained set-up: trace line, box text and DuvAvovi line.
struct ConstraintRefusal {
    const char* traceLine;
    const char* boxText;
    const char* duvAvoviLine;
};
const ConstraintRefusal kNoCycleRows = {
    "ERROR setting up linear equality constraints for cycles.\n",
    "There was a problem setting up the linear equality constraints for thermodynamic cycles.  "
    "Ensure you are fitting enough parameters to warrant these constraints.",
    "ABORT cycle constraint! (duvavovi)\n"};
const ConstraintRefusal kNoPathRows = {
    "ERROR setting up linear equality constraints for paths.\n",
    "There was a problem setting up the linear equality constraints for equilibrium products.  "
    "Ensure you are fitting enough parameters to warrant these constraints.",
    "ABORT path constraint! (duvavovi)\n"};
const ConstraintRefusal kDependentRows = {
    "ERROR setting up linear equality constraints for cycles + paths: linear dependence\n",
    "The constraints for cycles and paths are not linearly independent.  Try removing one or "
    "more user-edited path contraints to perform this fit.",
    "ABORT cycle+path constraint! (duvavovi)\n"};
const ConstraintRefusal kTooManyRows = {
    "ERROR setting up linear equality constraints for cycles + paths: nLEConstraints > nParamsToFit\n",
    "The constraints for cycles and paths when taken together are more than the number of "
    "parameters being fit.  Try removing one or more user-edited path contraints to perform "
    "this fit, or allow more parameters to be fit.",
    "ABORT cycle+path constraint! (duvavovi)\n"};
// Box bounds on linear variables cannot take rows written over ln k.
const ConstraintRefusal kLinearRates = {
    "ERROR setting up linear equality constraints: the rows need rates fitted as logarithms\n",
    "Cycle and path constraints apply to the logarithms of the rate constants.  Turn on fitting "
    "rates as logarithms to perform this fit with these constraints.",
    "ABORT cycle+path constraint! (duvavovi)\n"};

// Refuses (1: the fit stops) or, inside a DuvAvovi search, falls back to the bounds (0).
int refuse(const ConstraintRefusal& r) {
    if (gComputingDuvAvovi) {
        trace("%s", r.duvAvoviLine);
        return 0;
    }
    trace("%s", r.traceLine);
    kinMessageBox("Fit Error", r.boxText);
    return 1;
}

// The stacked rows A (k x m) and b of a constrained model fit: k, 0 for the bounds alone
// (a DuvAvovi fallback), -1 when the fit is refused.
int stackConstraintRows(FitData& fd, int m, std::vector<double>& A, std::vector<double>& b,
                        FitConstraintRows& rows) {
    if (!fd.logRates) return refuse(kLinearRates) ? -1 : 0;
    // Rows taken for another parameter layout do not fit this vector.
    if (rows.m != m) rows = FitConstraintRows();
    A.clear();
    b.clear();
    if (fd.settings.levmarCycle) {
        if (rows.cycleRows == 0) return refuse(kNoCycleRows) ? -1 : 0;
        A.insert(A.end(), rows.cycleA.begin(), rows.cycleA.end());
        b.insert(b.end(), rows.cycleB.begin(), rows.cycleB.end());
    }
    if (fd.settings.levmarLinear) {
        if (rows.pathRows == 0) return refuse(kNoPathRows) ? -1 : 0;
        A.insert(A.end(), rows.pathA.begin(), rows.pathA.end());
        b.insert(b.end(), rows.pathB.begin(), rows.pathB.end());
    }
    int k = (int)b.size();
    ZMat stacked(k, m, zmatF64);
    for (int r = 0; r < k; r++)
        for (int j = 0; j < m; j++) stacked.putD(r, j, A[(size_t)r * m + j]);
    // levmar needs a free direction left after the rows (k < m); more rows than
    // variables would also be dependent, but the count is the clearer reason.
    if (k >= m) return refuse(kTooManyRows) ? -1 : 0;
    if (!matrixIsFullRank(stacked)) return refuse(kDependentRows) ? -1 : 0;
    trace("combined constraint system:\n");
    printRowMajor(A.data(), k, m);
    printRowMajor(b.data(), k, 1);
    return k;
}

// The finest difference steps the iteration goes on with: those of a second Refine.
const int kFinestRefit = 2;

// How the model fit's iteration and end went.
struct FitEndState {
    int stalled = 0;       // the iteration handed over to the end
    int levmarReason = 0;  // why the iteration's last levmar run stopped
    int ran = 0;           // the end ran
    int ok = 0;            // ...and finished its evaluations
    int reason = 0;        // why its further steps ended
    int rounds = 0;        // ...and how many it took
    int plateau = 0;       // no fitted value changes the fit where it ended (2: all of them sit at 0)
};

// A column that moves the residuals by less than this fraction of their length when its value
// doubles (ln k and values at 0 moved by 1) changes nothing the data can see.
const double kNothingChanges = 1e-8;

// 1 when no column of the Jacobian jac (n x m, levmar's layout) at p changes the fit: the fit
// sits on a plateau, whatever its gradient says; 2 when, besides, every fitted variable is 0
// (a non-negative value is fitted as its square root, whose slope vanishes there: a fit started
// with every rate 0 never moves).
int nothingChangesTheFit(const double* jac, const double* p, int m, int n, double chi2) {
    if (!jac || !(chi2 > 0)) return 0;
    int allZero = 1;
    for (int j = 0; j < m; j++) {
        double sum = 0;
        for (int i = 0; i < n; i++) sum += jac[(size_t)i * m + j] * jac[(size_t)i * m + j];
        double scale = p[j] != 0 ? fabs(p[j]) : 1.0;
        if (!(sqrt(sum) * scale <= kNothingChanges * sqrt(chi2))) return 0;
        allZero = allZero && p[j] == 0;
    }
    return allZero ? 2 : 1;
}

// A text key of the record, read into a buffer of our own (the table is shared).
std::string sharedText(FitData& fd, const char* key) {
    char buf[512] = {0};
    int len = sizeof buf - 1;
    const char* got = fd.properties.getS(key, nullptr, buf, &len);
    return got ? std::string(got) : std::string();
}

// A rate ran off when the data cannot tell it from 0 (its error is undetermined, or no smaller
// than the rate: an error that large is the tied direction's, however the Jacobian measured
// it) and it ended this many times above its start (or started at 0)...
const double kRanOffFromStart = 1e4;
// ...and this many times above the slowest fitted rate that is not 0: so fast beside the rest
// that the data see it only through the balance it sets with others (the two rates of a fast
// equilibrium, which only their ratio fixes), as a fit that steps from every rate 0, or far
// off, into a valley where nothing changes ends. A fast equilibrium started fast is no run-off.
const double kRanOffBeyondSlowest = 1e6;

// The fitted rates that ran off, as "k+1 (to 3.2e+08 from 0)", joined; empty when none did.
std::string ratesThatRanOff(FitData& fd) {
    double slowest = 0;
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (p && p->usedByFit() && p->paramType == 1 && p->bestFitVal > 0 &&
            (slowest == 0 || p->bestFitVal < slowest))
            slowest = p->bestFitVal;
    }
    std::string out;
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (!p || !p->usedByFit() || p->paramType != 1) continue;
        double v = fabs(p->bestFitVal), from = fabs(p->initValue);
        if (std::isfinite(p->covarStdError) && p->covarStdError < v) continue;
        if (!(v > kRanOffFromStart * from) || !(v > kRanOffBeyondSlowest * slowest)) continue;
        char one[128];
        snprintf(one, sizeof one, "%s (to %.3g from %.3g)", p->name, p->bestFitVal, p->initValue);
        out += (out.empty() ? "" : ", ") + std::string(one);
    }
    return out;
}

// "fitNotConverged" and its "fitNotConvergedWhy" in words when the model fit stopped short of
// its minimum: the iteration limit, steps too small while the gradient is not, failed
// simulations, rates that ran off to where nothing changes. iterations were used of limit.
void judgeConvergence(FitData& fd, const FitEndState& end, int iterations, int limit) {
    int converged = end.ok ? fd.properties.getI("fitConverged", 0)
                           : (!end.stalled && (end.levmarReason == 1 || end.levmarReason == 6));
    std::string ranOff = ratesThatRanOff(fd);
    if (converged && !end.plateau && ranOff.empty()) return;
    std::string failure = sharedText(fd, "fitSimulationFailure");
    // The list of rates that ran off and a simulation's failure have no bound: the reason is
    // built whole, not cut to a buffer.
    std::string why;
    char text[512];
    double left = fd.properties.getD("fitRemainingDecrease", 0.0);
    if (!ranOff.empty() && !end.plateau) {
        why = ranOff + " ran off to where the data no longer tell " +
              (ranOff.find(',') == std::string::npos ? "it" : "them") +
              ": the fit went where nothing changes, not to a minimum (start from other values)";
    } else if (end.plateau == 2) {
        why = "every fitted value is 0, where the fit cannot move them: nothing happens there, "
              "and it is not a minimum (start from values that are not 0)";
    } else if (end.plateau) {
        why = "no fitted value changes the fit where it stopped: that is a plateau the data "
              "cannot see, not a minimum";
    } else if (end.ran && !end.ok) {
        why = failure.empty() ? "the model could not be evaluated at the fit's end" : failure;
    } else if (!end.ran) {
        why = failure.empty() ? "the model could not be evaluated" : failure;
    } else if (iterations + end.rounds >= limit) {
        snprintf(text, sizeof text, "the iteration limit (%d iterations) was reached while chi2 could still fall: a "
                 "further step would move the values by about %.2g standard errors", limit, sqrt(left));
        why = text;
    } else if (!failure.empty() && fd.properties.getI("fitFailedSimulations", 0) > 0) {
        snprintf(text, sizeof text, "no step lowered chi2 further while it could still fall: a further step would "
                 "move the values by about %.2g standard errors; ", sqrt(left));
        why = text + failure;
    } else {
        snprintf(text, sizeof text, "the steps became too small while chi2 could still fall: a further step would "
                 "move the values by about %.2g standard errors (the gradient is not small)", sqrt(left));
        why = text;
    }
    fd.properties.putI("fitNotConverged", 1);
    fd.properties.putS("fitNotConvergedWhy", why.c_str());
    trace("fit: not converged: %s\n", why.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void levmarFuncAdapt(double* p, double* hx, int m, int n, void* data) {
    (void)m;
    LevmarCallback& cb = *static_cast<LevmarCallback*>(data);
    FitData* fd = callbackRecord(cb);
    if (cb.type != FT_MODEL) fd->fnCount++;
    int status = fitFuncs[cb.type](p, cb.object, hx);
    // A model trial that could not be simulated, or whose values ran off, is a step levmar
    // rejects (it then damps and tries a shorter one), not the end of the fit; a DuvAvovi
    // search ends its refit there, and a cancel always ends it.
    bool rejectTrial = cb.type == FT_MODEL && !gComputingDuvAvovi &&
                       (status == FIT_STATUS_SIMULATION_FAILED || status == FIT_STATUS_OVERFLOW);
    if (rejectTrial) {
        std::fill(hx, hx + n, kFailedTrialResidual);
        return;
    }
    if (status != 0) {
        trace("%d returned during fit, so passing junk to levmar to force-quit.\n", status);
        hx[0] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // levmar's error is -hx: with data - model from the fit function, hx = model - data.
    if (fd->residualSign)
        for (int i = 0; i < n; i++) hx[i] = -hx[i];
}

void levmarJacoAdapt(double* p, double* jac, int m, int n, void* data) {
    LevmarCallback& cb = *static_cast<LevmarCallback*>(data);
    FitData* fd = callbackRecord(cb);
    if (cb.type != FT_MODEL) fd->jacCount++;
    int status = fitJacs[cb.type](p, cb.object, jac);
    if (status != 0) {
        trace("%d returned during jac, so passing junk to levmar to force-quit.\n", status);
        // Every cell: columns left from an earlier point must not reach the covariance.
        std::fill(jac, jac + (size_t)n * (size_t)m, std::numeric_limits<double>::quiet_NaN());
    }
    double* store = cb.type == FT_MODEL ? fd->jacobian : static_cast<fitDataContextSingle*>(cb.object)->jacobian;
    if (store) memcpy(store, jac, sizeof(double) * (size_t)n * (size_t)m);
}

void printRowMajor(double* values, int rows, int cols) {
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) printf("%g ", values[(size_t)r * cols + c]);
        printf("\n");
    }
}

// ---------------------------------------------------------------------------
// One levmar run
// ---------------------------------------------------------------------------

int levmarResultsToFitData(double* p, double* info, FitData* fd, fitDataContextSingle* view) {
    int np = fd->paramCount(-1, 1, 0) - fitParamsWithoutEffect(*fd);
    fd->dof = fd->nDataPointsToFit - np;
    fd->chi2 = info[1];
    double s = postFitComputeSigma(*fd);
    postFitStatistics(*fd, np);
    postFitGetBestFitValuesAndErrors(p, *fd, s);
    return postFitEvaluate(*fd, view);
}

int fitLevmar(FitData& fd) {
    fd.fnCount = fd.jacCount = 0;
    fd.jacobian = nullptr;
    fd.jacobianTolerance = kJacobianRoundingTolerance;
    fd.jacobianFailure = nullptr;
    // Rows taken when the fit was requested belong to this run alone.
    FitConstraintRows rows;
    fitReleaseConstraintRows(fd, rows);
    double* p = nullptr;
    int m = fd.createParamVectorFromParams(&p, 0);
    int n = fd.nDataPointsToFit;
    if (m == 0 || m > n) {
        free(p);
        return 0;
    }
    double *lb = nullptr, *ub = nullptr;
    fd.createParamBoundsVectors(&lb, &ub);
    std::vector<double> jacobian((size_t)m * n);
    fd.jacobian = jacobian.data();

    LevmarCallback cb = {fd.fitFuncType, &fd};
    KineticExperiment* first = fd.fitSystem->experiments.vec[0];
    fitDataContextSingle* view = nullptr;
    if (fd.fitFuncType != FT_MODEL) {
        view = new fitDataContextSingle(first->fitContext, n, &fd);
        {
            PMutexLock lock(first->traceMutex);
            if (!view->evalTrace) {
                view->evalTrace = new KineticTrace();
                first->fitContext.evalTrace[view->observable] = view->evalTrace;
            }
        }
        view->evalTrace->init(1, n, 0, 0);
        view->jacobian = fd.jacobian;
        cb.object = view;
    }

    const FitSettings& s = fd.settings;
    double options[LM_OPTS_SZ] = {s.levmarInitialMu, s.levmarTol1, s.levmarTol2, s.levmarTol3, 0};
    double info[LM_INFO_SZ] = {0};
    trace("levmar options: %d, %d, %d, %d, %g, %g, %g, %g\n", s.levmarBox, s.levmarLn, s.levmarCycle,
          s.levmarLinear, options[0], options[1], options[2], options[3]);

    int r = -2;
    int model = fd.fitFuncType == FT_MODEL;
    int k = 0;
    std::vector<double> A, b;
    if (model && s.levmarBox && (s.levmarCycle || s.levmarLinear))
        k = stackConstraintRows(fd, m, A, b, rows);
    int boxed = s.levmarBox && model;
    // The routine the options select, from p with the given callbacks.
    auto run = [&](dlevmar_func func, dlevmar_jacf jacf, double* at, int itmax, double mu, double* out, void* data) {
        double opts[LM_OPTS_SZ] = {mu, options[1], options[2], options[3], 0};
        if (!boxed) {
            std::vector<double> work(LM_DER_WORKSZ(m, n));
            return dlevmar_der(func, jacf, at, nullptr, m, n, itmax, opts, out, work.data(), nullptr, data);
        }
        if (k == 0) {
            std::vector<double> work(LM_BC_DER_WORKSZ(m, n));
            return dlevmar_bc_der(func, jacf, at, nullptr, m, n, lb, ub, nullptr, itmax, opts, out, work.data(),
                                  nullptr, data);
        }
        std::vector<double> work(LM_BLEC_DER_WORKSZ(m, n, k));
        return dlevmar_blec_der(func, jacf, at, nullptr, m, n, lb, ub, A.data(), b.data(), k, nullptr, itmax, opts,
                                out, work.data(), nullptr, data);
    };
    std::vector<double> start(p, p + m);
    // The model fit's statistics come from an accurate Jacobian at its end (kin_fit_final.cpp),
    // which also finishes an iteration that stalls. A DuvAvovi search asks only for chi2: its
    // fits have no end and run levmar whole; the refit of its best fit, against whose chi2 every
    // ratio of the search is taken and whose values the search shows, then goes on with finer
    // differences where the coarse ones stop short of the minimum (by a third of a standard
    // error on a model far from its data). The search's many other fits keep the coarse ones:
    // the finer runs would nearly double its time.
    int withEnd = model && !gComputingDuvAvovi;
    int iterate = withEnd || (model && s.duvAvoviBestFit);
    FitFinalSolver solver = {levmarFuncAdapt, levmarJacoAdapt, &cb, boxed ? lb : nullptr, boxed ? ub : nullptr, 0, 0, run, nullptr};
    // The iteration's difference steps get finer as a Refine's do (the settings' refit count),
    // for this fit only.
    const int refits = fd.settings.refitCount;
    solver.finer = [&fd] {
        if (fd.settings.refitCount >= kFinestRefit) return 0;
        fd.settings.refitCount++;
        return 1;
    };
    int stalled = 0;
    solver.unit = fitIsUnweighted(fd) ? 0.0 : 1.0;
    if (!withEnd) solver.stretch = s.levmarMaxIter;
    if (k >= 0 && iterate) {
        r = fitIterateUntilStalled(solver, p, m, n, s.levmarMaxIter, options[0], info, stalled);
        // The end's steps spend what the iteration left of the fit's iteration limit; at the
        // limit it only measures the errors.
        solver.maxRounds = std::max(0, s.levmarMaxIter - r);
    }
    else if (k >= 0)
        r = run(levmarFuncAdapt, levmarJacoAdapt, p, s.levmarMaxIter, options[0], info, &cb);
    fd.settings.refitCount = refits;
    FitEndState end;
    end.stalled = stalled;
    end.levmarReason = (int)info[6];
    // The iteration's last Jacobian: where the end fails, the only one left to tell a plateau by.
    std::vector<double> iterationJacobian;
    if (k >= 0 && r >= 0 && withEnd && info[6] != 7 && !fitCancelled()) {
        iterationJacobian = jacobian;
        double chi2 = info[1];
        int rounds = 0, reason = 0;
        end.ran = 1;
        if (fitFinalJacobian(fd, solver, p, start.data(), m, n, fd.jacobian, chi2, rounds, reason)) {
            end.ok = 1;
            end.reason = reason;
            end.rounds = rounds;
            info[1] = chi2;
            // The end's steps are iterations of the fit's one count.
            info[5] += rounds;
            // The iteration handed over: why the fit stopped is the end's to say.
            if (stalled || reason == 3) info[6] = reason;
        }
    }

    // A model fit the user stopped before its end measured the errors has only the iteration's
    // coarse Jacobian, from which no error may come: every error is undetermined, and says why.
    int stoppedBeforeEnd = withEnd && fitCancelled() && !end.ok;
    if (stoppedBeforeEnd) {
        std::fill(jacobian.begin(), jacobian.end(), std::numeric_limits<double>::quiet_NaN());
        fd.jacobianFailure = "the fit was stopped by the user before its errors were measured";
    }

    int produced = 0;
    if (k < 0) fd.properties.putS("fitStopReason", "Fit not started: the cycle and path constraints were refused (see Fit Error).");
    if (k >= 0) {
        trace("levmar(%d) stopped after %g iterations for reason %g (f:%g, j:%g)\n", r, info[5], info[6],
              info[7], info[8]);
        char status[128];
        snprintf(status, sizeof status, "iter:%g fn:%g jac:%g", info[5], info[7], info[8]);
        fd.properties.putS("fitStopStatus", status);
        fd.properties.putI("fitReturnValue", r);
        if (r == -1 && !fitCancelled()) {
            fd.properties.putS("fitStopReason", "ERROR, see console.");
        } else if (!levmarResultsToFitData(p, info, &fd, view)) {
            // Its curves would belong to another point: no result (fitProducedResults).
            fd.properties.putS("fitReturnValue", nullptr);
            fd.properties.putS("fitStopReason", "USER abort or timeout");
        } else {
            std::string failure = sharedText(fd, "fitSimulationFailure");
            if ((int)info[6] == 7 && !failure.empty() && !fitCancelled())
                fd.properties.putS("fitStopReason", ("Stopped: " + failure).c_str());
            else
                fd.properties.putS("fitStopReason", stopReasonText((int)info[6]));
            if (stoppedBeforeEnd) {
                fd.properties.putI("fitNotConverged", 1);
                fd.properties.putS("fitNotConvergedWhy", "stopped by the user");
                trace("fit: not converged: stopped by the user\n");
            } else if (withEnd) {
                const double* seen = end.ran && !end.ok && !iterationJacobian.empty() ? iterationJacobian.data()
                                                                                     : fd.jacobian;
                end.plateau = nothingChangesTheFit(seen, p, m, n, info[1]);
                judgeConvergence(fd, end, r, s.levmarMaxIter);
            }
            if (k > 0 && !gComputingDuvAvovi) {
                if (s.levmarCycle) fd.properties.putS("cycleEqProduct", productsText(rows.cycleRates, fd).c_str());
                if (s.levmarLinear) fd.properties.putS("pathEqProduct", productsText(rows.pathRates, fd).c_str());
            }
            produced = 1;
        }
    }
    free(p);
    free(lb);
    free(ub);
    delete view;
    fd.jacobian = nullptr;
    fd.jacobianTolerance = kJacobianRoundingTolerance;
    return produced;
}
