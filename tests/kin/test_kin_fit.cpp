// The fit driver and levmar binding on "A = B" against its exact solution: recovery of
// the rates directly and as the pool's fit job, the completion and abort messages, cancel,
// solver failure, the refused constraint set-ups and hand-made constraint rows, the
// coverage of the reported standard errors over seeded noisy repeats, two fits on two
// threads, and the empirical fit of a series.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kin_thread2.h"
#include "model_fit_fixture.h"
#include "screen_hooks_fixture.h"
#include "thread_test_util.h"
#include "zmsg.h"

using namespace modelfit;

namespace {

// Every queued message; the caller deletes them.
std::vector<ZHashTable*> takeMessages() {
    std::vector<ZHashTable*> out;
    while (ZHashTable* m = zMsgDequeue()) out.push_back(m);
    return out;
}

// The queued messages of one type (all are taken out of the queue).
struct Messages {
    std::vector<ZHashTable*> all = takeMessages();
    ~Messages() {
        for (ZHashTable* m : all) delete m;
    }
    // The one completion message, null (and a failure) unless there is exactly one.
    ZHashTable* completion() {
        std::vector<ZHashTable*> done = ofType("Kin_DataFitComplete");
        EXPECT_EQ(done.size(), 1u);
        return done.size() == 1 ? done[0] : nullptr;
    }
    std::vector<ZHashTable*> ofType(const char* type) {
        std::vector<ZHashTable*> out;
        for (ZHashTable* m : all)
            if (!strcmp(m->getS("type", ""), type)) out.push_back(m);
        return out;
    }
};

// Takes back the flags a test changes.
struct FitOptionsGuard : CancelGuard {
    ~FitOptionsGuard() { gComputingDuvAvovi = false; }
};

// "A = B" fitted to data of one observable given by y(e, t) (and sigma, 0 for none):
// one experiment per A0; initial concentrations held (fixInitial 1), as the model
// flags them (0), or all fitted (2); the record runs with the settings s.
struct ABModel {
    KineticSystem fit, jac;
    FitData fd;
    std::vector<double> times;
    ABModel(const std::vector<double>& a0, double k1, double k2, const char* obs,
            std::function<double(int, double)> y, double sigma = 0, int fixInitial = 1,
            std::vector<double> t = grid(0.25, 5.0), const FitSettings& s = FitSettings())
        : times(t) {
        buildAB(fit, a0, k1, k2, times.back(), {obs, obs, obs});
        buildAB(jac, a0, k1, k2, times.back(), {obs, obs, obs});
        for (int e = 0; e < fit.experiments.count; e++) {
            std::vector<double> v, s(times.size(), sigma);
            for (double x : times) v.push_back(y(e, x));
            setMeasured(fit.experiments.vec[e], 0, makeTrace(times, v, sigma > 0 ? &s : nullptr));
            fit.experiments.vec[e]->fitContext.observableFitEnabled[0] = 1;
        }
        modelFitRecord(fd, fit, jac, s);
        if (fixInitial == 2)
            for (KPI& p : fit.paramInfo)
                if (p.type == KPI::PI_INIT_COND) p.fitFlag = 1;
        EXPECT_GT(setupExpFitDataContexts(fd, 9999), 0);
        for (int i = 0; i < fd.paramTotal(); i++)
            if (fixInitial == 1 && fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
    }
    double k(const char* name) { return fd.paramByName(name)->bestFitVal; }
    double se(const char* name) { return fd.paramByName(name)->covarStdError; }
};

// Exact B of A = B at k+1 = 2, k-1 = 1 from A0 = 1.
double exactB(int, double t) { return 1.0 - exactA(1.0, 2.0, 1.0, t); }

}  // namespace

TEST(FitDriver, RecoversTheRatesOfAEqualsBAndQueuesTheCompletion) {
    FitOptionsGuard g;
    takeMessages();
    ABModel f({1.0}, 1.0, 0.5, "B", exactB);
    fit(f.fd, 1, "which=7");
    EXPECT_NEAR(f.k("k+1"), 2.0, 2e-4);
    EXPECT_NEAR(f.k("k-1"), 1.0, 1e-4);
    EXPECT_EQ(f.fd.busy, 0);
    EXPECT_EQ(f.fd.properties.getI("aborted", -1), 0);
    EXPECT_GE(f.fd.properties.getI("fitReturnValue", -1), 1);
    EXPECT_TRUE(f.fd.properties.has("fitTime"));
    EXPECT_EQ(f.fd.dof, (int)f.times.size() - 2);
    EXPECT_LT(f.fd.chi2, 1e-12);
    Messages m;
    ZHashTable* done = m.completion();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getI("valid", -1), 1);
    EXPECT_EQ(done->getI("aborted", -1), 0);
    EXPECT_EQ(done->getI("analytic", -1), 0);
    EXPECT_EQ(done->getI("which", -1), 7);
}

TEST(FitDriverThreads, RunsAsThePoolsFitJob) {
    FitOptionsGuard g;
    takeMessages();
    zMsgMutex = msgQueueMutexFunc;
    g_pThreadPool = new ThreadPool();
    g_pThreadPool->alloc(2);
    ABModel f({1.0}, 1.0, 0.5, "B", exactB);
    TP_REQUEST_fit(&f.fd, "which=3");
    std::vector<ZHashTable*> got;
    EXPECT_TRUE(waitFor([&] {
        for (ZHashTable* m : takeMessages()) got.push_back(m);
        return !got.empty();
    }));
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0]->getS("type", ""), "Kin_DataFitComplete");
    EXPECT_EQ(got[0]->getI("valid", -1), 1);
    EXPECT_EQ(got[0]->getI("which", -1), 3);
    for (ZHashTable* m : got) delete m;
    EXPECT_NEAR(f.k("k+1"), 2.0, 2e-4);
    EXPECT_NEAR(f.k("k-1"), 1.0, 1e-4);
}

// No fitted parameter, or more fitted parameters than points: the program's abort message,
// no completion, and the solver never runs.
TEST(FitDriver, AbortsByProgramWithoutParametersOrWithTooFewPoints) {
    FitOptionsGuard g;
    struct Case {
        const char* what;
        int fixAll;
        std::vector<double> times;
        int reason;
    };
    for (const Case& c : {Case{"all fixed", 1, grid(0.25, 5.0), 1},
                          Case{"five fitted, four points", 0, {1.0, 2.0}, 2}}) {
        SCOPED_TRACE(c.what);
        takeMessages();
        ABModel f({1.0, 2.0}, 1.0, 0.5, "A", [](int e, double t) { return exactA(e + 1.0, 1, 0.5, t); }, 0,
                  2, c.times);
        for (int i = 0; i < f.fd.paramTotal(); i++) {
            if (c.fixAll || i == f.fd.paramTotal() - 1) f.fd.paramByOrder(i)->constraint = CT_FIXED;
        }
        if (!c.fixAll) {
            ASSERT_EQ(f.fd.paramCount(-1, 1, 0), 5);
        }
        fit(f.fd, 1, nullptr);
        Messages m;
        EXPECT_TRUE(m.ofType("Kin_DataFitComplete").empty());
        auto ab = m.ofType("Kin_FitAbortedByProgram");
        ASSERT_EQ(ab.size(), 1u);
        EXPECT_EQ(ab[0]->getI("reason"), c.reason);
        EXPECT_EQ(f.fd.fnCount, 0);
        EXPECT_FALSE(f.fd.properties.has("fitReturnValue"));
    }
}

// A cancel makes levmar stop at once: the results stand for the last point, marked aborted.
TEST(FitDriver, CancelReportsUserAbort) {
    FitOptionsGuard g;
    takeMessages();
    ABModel f({1.0}, 1.0, 0.5, "B", exactB);
    fitRequest = 1;
    fit(f.fd, 1, "which=1");
    EXPECT_EQ(f.fd.properties.getI("aborted"), 1);
    EXPECT_STREQ(f.fd.properties.getS("fitStopReason", ""), "USER abort or timeout");
    // A stopped fit did not converge, for that reason; its errors, which only the fit's end
    // measures, are undetermined for the same reason, not for a failure.
    EXPECT_EQ(f.fd.properties.getI("fitNotConverged", 0), 1);
    EXPECT_STREQ(f.fd.properties.getS("fitNotConvergedWhy", ""), "stopped by the user");
    std::string why = f.fd.properties.getS("undeterminedWhy", "");
    EXPECT_NE(why.find("stopped by the user"), std::string::npos) << why;
    EXPECT_EQ(why.find("failed"), std::string::npos) << why;
    for (int i = 0; i < f.fd.paramTotal(); i++) {
        ParamInfo* p = f.fd.paramByOrder(i);
        if (!p || !p->usedByFit()) continue;
        EXPECT_TRUE(std::isnan(p->covarStdError)) << p->name;
    }
    Messages m;
    ZHashTable* done = m.completion();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getI("valid", -1), 1);
    EXPECT_EQ(done->getI("aborted", -1), 1);
    EXPECT_EQ(done->getI("analytic", -1), 0);
}

// A species whose starting-concentration name is too long for a fit parameter record is
// left out of the fit, and the result the user reads names it.
TEST(FitDriver, SpeciesWithATooLongNameIsNamedInTheResult) {
    FitOptionsGuard g;
    takeMessages();
    const std::string longName(32, 'P');
    KineticSystem s, jac;
    for (KineticSystem* k : {&s, &jac}) {
        ASSERT_EQ(k->reactionsAddByFullText(("A = " + longName).c_str()), 1);
        KineticExperiment* e = k->newExperiment();
        e->mixstepSetDuration(0, 5.0);
        e->observableInstructions.add(strdup("A"));
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        k->allocParameterInfo(nullptr);
        k->paramSetReactionRate(0, 1.0);
        k->paramSetReactionRate(1, 0.5);
        int a = k->reagentFindByName("A");
        for (KPI& p : k->paramInfo) {
            if (p.type != KPI::PI_INIT_COND) continue;
            p.value = p.reagent == a ? 1.0 : 0.0;
            p.fitFlag = 1;
        }
        k->compile();
    }
    std::vector<double> t = grid(0.25, 5.0), y;
    for (double x : t) y.push_back(exactA(1.0, 2.0, 1.0, x));
    setMeasured(s.experiments.vec[0], 0, makeTrace(t, y));
    s.experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
    FitData fd;
    fd.settings.whichFitter = 1;
    modelFitRecord(fd, s, jac);
    ASSERT_GT(setupExpFitDataContexts(fd, 9999), 0);
    KineticExperiment* e = s.experiments.vec[0];
    EXPECT_NE(fd.paramByName(fitInitCondParamName("A", e->id, e->mixsteps[0].id).c_str()), nullptr);
    EXPECT_EQ(fd.paramByName(fitInitCondParamName(longName.c_str(), e->id, e->mixsteps[0].id).c_str()), nullptr);
    fit(fd, 1, nullptr);
    std::string reason = fd.properties.getS("fitStopReason", "");
    EXPECT_NE(reason.find("\nNot fitted: the starting concentration of '" + longName +
                          "', whose name is too long for a fit parameter."),
              std::string::npos)
        << reason;
    EXPECT_NEAR(fd.paramByName("k+1")->bestFitVal, 2.0, 1e-3);
    Messages m;
}

// A solver failure (here bounds that cannot hold) is no result: valid=0 with the reason.
TEST(FitDriver, SolverFailureIsReportedInvalid) {
    FitOptionsGuard g;
    takeMessages();
    ABModel f({1.0}, 1.0, 0.5, "B", exactB, 0, 1, grid(0.25, 5.0), boxSettings());
    ASSERT_EQ(f.fd.paramByName("k+1")->constraint, CT_BOUNDED);
    f.fd.properties.putD("k+1L", 5);
    f.fd.properties.putD("k+1U", 1);
    fit(f.fd, 1, nullptr);
    EXPECT_EQ(f.fd.properties.getI("fitReturnValue"), -1);
    EXPECT_STREQ(f.fd.properties.getS("fitStopReason", ""), "ERROR, see console.");
    EXPECT_FALSE(f.fd.properties.has("fitTime"));
    Messages m;
    ZHashTable* done = m.completion();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getI("valid", -1), 0);
}

namespace {

// Fits the A = B record after damage to its one experiment that its set-up must refuse
// before the solver is reached; gives the reason the fit screen shows.
std::string refusedSetUp(const std::function<void(KineticExperiment*)>& damage) {
    FitOptionsGuard g;
    takeMessages();
    ABModel f({1.0}, 1.0, 0.5, "B", exactB);
    f.fd.contextsSetUp = 0;
    damage(f.fit.experiments.vec[0]);
    fit(f.fd, 1, nullptr);
    EXPECT_EQ(f.fd.fnCount, 0);
    Messages m;
    ZHashTable* done = m.completion();
    EXPECT_TRUE(done && done->getI("valid", -1) == 0) << "the completion reports no result";
    return f.fd.properties.getS("fitStopReason", "");
}

}  // namespace

// A record whose set-up fails never reaches the solver and says which experiment holds it
// back and why: with many experiments, "an experiment" leaves the user to search them all.
TEST(FitDriver, SetUpFailureSaysWhyAndSkipsTheSolver) {
    struct Case {
        const char* what;
        bool emptyData;
        double fitTimeBegin;
        const char* says;
    } cases[] = {
        // The measured trace lost its points since the record was last set up.
        {"no measured points", true, 0.0, "The experiment \"titration 3\" has no measured data for its observable 1"},
        {"fit window past the data", false, 50.0, "The experiment \"titration 3\" has no data points in its fit window."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why = refusedSetUp([&](KineticExperiment* e) {
            e->viewInfo.putS("name", "titration 3");
            if (c.emptyData) {
                delete e->measured[0];
                setMeasured(e, 0, makeTrace({}, {}));
            }
            if (c.fitTimeBegin > 0) e->viewInfo.putD("fitTimeBegin", c.fitTimeBegin);
        });
        EXPECT_EQ(why.find("Fit not started: "), 0u) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

// A point that is no number (a data file's 1e400 reads as inf) leaves nothing to decrease:
// the fit is refused naming the data and the point, instead of failing as if the model
// could not be simulated (and hanging in its statistics before that).
TEST(FitDriver, DataThatIsNoFiniteNumberIsRefusedNamingThePoint) {
    struct Case {
        const char* what;
        double t3, y3, s3;
        const char* says;
    } cases[] = {
        {"infinite value", 0.75, INFINITY, 0.01, "point 4 (t = 0.75) holds inf"},
        {"NaN value", 0.75, NAN, 0.01, "point 4 (t = 0.75) holds nan"},
        {"NaN sigma", 0.75, 0.5, NAN, "with a sigma that is no finite number"},
        {"infinite time", INFINITY, 0.5, 0.01, "point 4 (t = inf)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why = refusedSetUp([&](KineticExperiment* e) {
            std::vector<double> t = {0, 0.25, 0.5, c.t3, 1.0}, y = {0, 0.2, 0.3, c.y3, 0.5},
                                s = {0.01, 0.01, 0.01, c.s3, 0.01};
            delete e->measured[0];
            setMeasured(e, 0, makeTrace(t, y, &s));
            e->measured[0]->attributes.putS("name", "run 7");
        });
        EXPECT_NE(why.find("Fit not started: The experiment"), std::string::npos) << why;
        EXPECT_NE(why.find("data that is not a finite number: in \"run 7\", "), std::string::npos) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

namespace {

// A constrained "A = B" fit (box bounds, rates as ln k) with B's initial value fitted too,
// so that three variables are fitted: k+1, k-1 and the B0 parameter.
struct ConstrainedAB : ABModel {
    explicit ConstrainedAB(const FitSettings& s)
        : ABModel({1.0}, 1.0, 0.5, "B", [](int, double t) { return 1.0 - exactA(1.0, 2.0, 1.0, t); }, 0, 2,
                  grid(0.25, 5.0), s) {
        // Only A0 is held: it sets the scale.
        for (int i = 0; i < fd.paramTotal(); i++) {
            ParamInfo* p = fd.paramByOrder(i);
            if (p->paramType == 7 && strncmp(p->name, "A_", 2) == 0) p->constraint = CT_FIXED;
        }
    }
    int m() { return fd.paramCount(-1, 1, 0); }
};

// n rows of width m from their entries.
void rowsOf(std::vector<double>& A, std::vector<double>& b, int& k, std::vector<std::vector<double>> rows) {
    A.clear();
    b.clear();
    for (auto& r : rows) {
        A.insert(A.end(), r.begin(), r.end() - 1);
        b.push_back(r.back());
    }
    k = (int)rows.size();
}

}  // namespace

// The four refusals of a constrained set-up, and the refusal of log-space rows on linear
// variables: a "Fit Error" box and its trace line, no solver run, valid=0; inside a DuvAvovi
// search the fit goes on with the bounds alone and queues nothing.
TEST(FitConstraints, RefusedSetUpsAndTheDuvAvoviFallback) {
    FitOptionsGuard g;
    struct Case {
        const char* what;
        int cycle, linear, ln;
        std::vector<std::vector<double>> cycles, paths;  // rows with b last
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no cycle rows", 1, 0, 1, {}, {}, "ERROR setting up linear equality constraints for cycles.\n"},
        {"no path rows", 0, 1, 1, {}, {}, "ERROR setting up linear equality constraints for paths.\n"},
        {"dependent", 1, 1, 1, {{1, -1, 0, 0}}, {{2, -2, 0, 0}}, "cycles + paths: linear dependence\n"},
        {"too many", 1, 1, 1, {{1, -1, 0, 0}, {0, 0, 1, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}, "nLEConstraints > nParamsToFit\n"},
        {"linear rates", 1, 0, 0, {{1, -1, 0, 0}}, {}, "the rows need rates fitted as logarithms\n"},
    };
    for (int duv = 0; duv < 2; duv++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (duv ? " in DuvAvovi" : ""));
            FitSettings s = boxSettings(c.ln);
            s.levmarCycle = c.cycle;
            s.levmarLinear = c.linear;
            gComputingDuvAvovi = duv != 0;
            takeMessages();
            screenhooks::takeBoxes();
            ConstrainedAB f(s);
            ASSERT_EQ(f.m(), 3);
            FitConstraintRows rows;
            rows.m = 3;
            rowsOf(rows.cycleA, rows.cycleB, rows.cycleRows, c.cycles);
            rowsOf(rows.pathA, rows.pathB, rows.pathRows, c.paths);
            fitKeepConstraintRows(f.fd, rows);
            size_t before = traceLog().size();
            fit(f.fd, 1, nullptr);
            std::string log = traceLog().substr(before);
            Messages m;
            if (duv) {
                EXPECT_NE(log.find("(duvavovi)"), std::string::npos);
                EXPECT_EQ(log.find(c.line), std::string::npos);
                EXPECT_GE(f.fd.properties.getI("fitReturnValue", -1), 1);
                EXPECT_TRUE(m.ofType("Kin_DataFitComplete").empty());
                EXPECT_TRUE(screenhooks::takeBoxes().empty());
            } else {
                EXPECT_NE(log.find(c.line), std::string::npos);
                EXPECT_EQ(f.fd.fnCount, 0);
                std::vector<screenhooks::Box> box = screenhooks::takeBoxes();
                ASSERT_EQ(box.size(), 1u);
                EXPECT_EQ(box[0].title, "Fit Error");
                ZHashTable* done = m.completion();
                ASSERT_NE(done, nullptr);
                EXPECT_EQ(done->getI("valid", -1), 0);
            }
        }
    }
}

// Rows that hold ln k+1 = ln k-1 (a cycle of product 1) and k+1 = 2 (a path target): the
// fit meets both to rounding, prints the stacked system and reports the products.
TEST(FitConstraints, HandMadeRowsHoldAfterTheFit) {
    FitOptionsGuard g;
    FitSettings s = boxSettings(1);
    s.levmarCycle = s.levmarLinear = 1;
    takeMessages();
    ConstrainedAB f(s);
    FitConstraintRows rows;
    rows.m = 3;
    rowsOf(rows.cycleA, rows.cycleB, rows.cycleRows, {{1, -1, 0, 0}});
    rowsOf(rows.pathA, rows.pathB, rows.pathRows, {{1, 0, 0, log(2.0)}});
    rows.cycleRates = ZMat(1, 2, zmatF64);
    rows.cycleRates.putD(0, 0, 1);
    rows.cycleRates.putD(0, 1, -1);
    rows.pathRates = ZMat(1, 2, zmatF64);
    rows.pathRates.putD(0, 0, 1);
    fitKeepConstraintRows(f.fd, rows);
    size_t before = traceLog().size();
    fit(f.fd, 1, nullptr);
    EXPECT_NE(traceLog().substr(before).find("combined constraint system:\n"), std::string::npos);
    EXPECT_NEAR(f.k("k+1") / f.k("k-1"), 1.0, 1e-10);
    EXPECT_NEAR(f.k("k+1"), 2.0, 1e-10);
    EXPECT_STREQ(f.fd.properties.getS("cycleEqProduct", ""), "1.00");
    EXPECT_STREQ(f.fd.properties.getS("pathEqProduct", ""), "2.00");
    Messages m;
    ZHashTable* done = m.completion();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getI("valid", -1), 1);
}

// Noisy data of known sigma from two experiments sharing the rates: over seeded repeats
// about 68 % of the fitted rates lie within one reported error of the truth, and
// chi2 / dof averages near 1.
TEST(FitStatistics, ReportedErrorsCoverTheTruth) {
    FitOptionsGuard g;
    const double sigma = 0.02;
    int inside = 0, total = 0;
    double chi2PerDof = 0;
    const int repeats = 50;
    for (int r = 0; r < repeats; r++) {
        std::mt19937 rng(1000 + r);
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<double> n1, n2;
        std::vector<double> t = grid(0.25, 5.0);
        for (size_t i = 0; i < t.size(); i++) n1.push_back(noise(rng)), n2.push_back(noise(rng));
        ABModel f({1.0, 2.0}, 0.8, 0.7, "A",
                  [&](int e, double x) {
                      size_t i = (size_t)std::lround(x / 0.25);
                      return exactA(e + 1.0, 1.0, 0.5, x) + (e ? n2[i] : n1[i]);
                  },
                  sigma);
        fit(f.fd, 0, nullptr);
        ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
        EXPECT_FALSE(f.fd.properties.has("errorsScaledBySigma"));
        if (r == 0) {
            // Weighted: sigma is the spread of the unweighted residuals at the solution.
            double sse = 0, k1 = f.k("k+1"), k2 = f.k("k-1");
            for (size_t i = 0; i < t.size(); i++)
                sse += pow(exactA(1.0, k1, k2, t[i]) - exactA(1.0, 1.0, 0.5, t[i]) - n1[i], 2) +
                       pow(exactA(2.0, k1, k2, t[i]) - exactA(2.0, 1.0, 0.5, t[i]) - n2[i], 2);
            EXPECT_NEAR(f.fd.sigma, sqrt(sse / (2 * t.size() - 1)), 1e-6 * f.fd.sigma);
        }
        inside += fabs(f.k("k+1") - 1.0) < f.se("k+1");
        inside += fabs(f.k("k-1") - 0.5) < f.se("k-1");
        total += 2;
        chi2PerDof += f.fd.chi2 / f.fd.dof / repeats;
    }
    double coverage = (double)inside / total;
    EXPECT_GT(coverage, 0.55);
    EXPECT_LT(coverage, 0.80);
    EXPECT_NEAR(chi2PerDof, 1.0, 0.15);
}

// The standard errors of A = B in closed form at (k1, k2): data of A from A0 = 1 and 2 at
// times t with sigma, weighted.
void exactErrors(double k1, double k2, const std::vector<double>& t, double sigma, double& se1, double& se2) {
    double a = 0, b = 0, c = 0;
    for (double a0 : {1.0, 2.0})
        for (double x : t) {
            double j1 = dAdk1(a0, k1, k2, x) / sigma, j2 = dAdk2(a0, k1, k2, x) / sigma;
            a += j1 * j1, b += j1 * j2, c += j2 * j2;
        }
    double det = a * c - b * b;
    se1 = sqrt(c / det);
    se2 = sqrt(a / det);
}

// Rates from 0.001 to 1000 (time scaled to match): the reported errors equal those of the
// closed form at the fitted values, and cover the truth about 68 % of the time.
class FitStatisticsAtScale : public ::testing::TestWithParam<double> {};

TEST_P(FitStatisticsAtScale, ReportedErrorsAreTheExactOnes) {
    FitOptionsGuard g;
    const double s = GetParam(), sigma = 0.02, k1 = 1.0 * s, k2 = 0.5 * s;
    const int repeats = 16;
    std::vector<double> t = grid(0.25 / s, 5.0 / s);
    int inside = 0, total = 0;
    for (int r = 0; r < repeats; r++) {
        std::mt19937 rng(2000 + r);
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<double> n1, n2;
        for (size_t i = 0; i < t.size(); i++) n1.push_back(noise(rng)), n2.push_back(noise(rng));
        ABModel f({1.0, 2.0}, 0.8 * s, 0.7 * s, "A",
                  [&](int e, double x) {
                      size_t i = (size_t)std::lround(x * s / 0.25);
                      return exactA(e + 1.0, k1, k2, x) + (e ? n2[i] : n1[i]);
                  },
                  sigma, 1, t);
        fit(f.fd, 0, nullptr);
        ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
        double se1, se2;
        exactErrors(f.k("k+1"), f.k("k-1"), t, sigma, se1, se2);
        EXPECT_NEAR(f.se("k+1"), se1, 0.02 * se1) << "scale " << s << " repeat " << r;
        EXPECT_NEAR(f.se("k-1"), se2, 0.02 * se2) << "scale " << s << " repeat " << r;
        inside += fabs(f.k("k+1") - k1) < f.se("k+1");
        inside += fabs(f.k("k-1") - k2) < f.se("k-1");
        total += 2;
    }
    double coverage = (double)inside / total;
    EXPECT_GT(coverage, 0.45);
    EXPECT_LT(coverage, 0.9);
}

INSTANTIATE_TEST_SUITE_P(Rates, FitStatisticsAtScale, ::testing::Values(1e-3, 1.0, 1e3));

// A back rate whose truth is 0, fitted in a box that ends at 0: the end's differences must
// not step out of the box, and the errors are still the closed form's at the fitted values.
TEST(FitStatistics, ErrorsOfARateOnItsBound) {
    FitOptionsGuard g;
    const double sigma = 0.02;
    std::vector<double> t = grid(0.25, 5.0), n1, n2;
    std::mt19937 rng(77);
    std::normal_distribution<double> noise(0.0, sigma);
    for (size_t i = 0; i < t.size(); i++) n1.push_back(noise(rng)), n2.push_back(noise(rng));
    ABModel f({1.0, 2.0}, 0.8, 0.1, "A",
              [&](int e, double x) {
                  size_t i = (size_t)std::lround(x / 0.25);
                  return exactA(e + 1.0, 1.0, 0.0, x) + (e ? n2[i] : n1[i]);
              },
              sigma, 1, grid(0.25, 5.0), boxSettings(0));
    for (int i = 0; i < f.fd.paramTotal(); i++) {
        ParamInfo* p = f.fd.paramByOrder(i);
        if (p->paramType == 1) p->constraint = CT_BOUNDED;
    }
    fit(f.fd, 0, nullptr);
    ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
    EXPECT_GE(f.k("k-1"), 0.0);
    EXPECT_NEAR(f.k("k+1"), 1.0, 0.1);
    double se1, se2;
    exactErrors(f.k("k+1"), f.k("k-1"), t, sigma, se1, se2);
    EXPECT_NEAR(f.se("k+1"), se1, 0.02 * se1);
    EXPECT_NEAR(f.se("k-1"), se2, 0.02 * se2);
}

// Two fits on two records on two threads give what they give one after the other.
TEST(FitDriverThreads, TwoRecordsOnTwoThreadsAgreeWithSerialRuns) {
    FitOptionsGuard g;
    auto y1 = [](int, double t) { return exactA(1.0, 1.0, 0.5, t) + 0.01 * sin(5 * t); };
    auto y2 = [](int, double t) { return exactA(1.0, 3.0, 0.2, t) + 0.01 * cos(3 * t); };
    ABModel s1({1.0}, 0.7, 0.7, "A", y1), s2({1.0}, 0.7, 0.7, "A", y2);
    fit(s1.fd, 0, nullptr);
    fit(s2.fd, 0, nullptr);
    ABModel p1({1.0}, 0.7, 0.7, "A", y1), p2({1.0}, 0.7, 0.7, "A", y2);
    std::thread a([&] { fit(p1.fd, 0, nullptr); });
    std::thread b([&] { fit(p2.fd, 0, nullptr); });
    a.join();
    b.join();
    for (const char* k : {"k+1", "k-1"}) {
        EXPECT_EQ(p1.k(k), s1.k(k)) << k;
        EXPECT_EQ(p2.k(k), s2.k(k)) << k;
        EXPECT_EQ(p1.se(k), s1.se(k)) << k;
    }
    EXPECT_EQ(p1.fd.chi2, s1.fd.chi2);
    EXPECT_EQ(p2.fd.chi2, s2.fd.chi2);
}

namespace {

// "A = B = C = A" with balanced rates (the cycle's product is 1), two experiments (A0 = 1,
// then B0 = 1) each observing A and B with seeded noise of known sigma, fitted from
// unbalanced rates with the initial concentrations held.
struct TriangleFit {
    KineticSystem fit, jac;
    FitData fd;
    static constexpr double sigma = 0.005;
    static double rate(int i) {
        static const double k[] = {2, 1, 1, 2, 1.5, 1.5};
        return k[i];
    }
    explicit TriangleFit(const FitSettings& settings) {
        for (KineticSystem* s : {&fit, &jac}) {
            EXPECT_EQ(s->reactionsAddByFullText("A = B\nB = C\nC = A"), 1);
            for (int e = 0; e < 2; e++) {
                KineticExperiment* x = s->newExperiment();
                x->mixstepSetDuration(0, 4.0);
                x->observableInstructions.add(strdup("A"));
                x->observableInstructions.add(strdup("B"));
                x->viewInfo.putD("integratorErrorTolerance", 1e-10);
            }
            s->allocParameterInfo(nullptr);
            for (int i = 0; i < 6; i++) s->paramSetReactionRate(i, rate(i));
            for (KPI& p : s->paramInfo)
                if (p.type == KPI::PI_INIT_COND) p.value = p.reagent == p.experiment ? 1.0 : 0.0;
            s->compile();
        }
        // Data from the balanced rates, then the fit starts from unbalanced ones.
        fit.simulate(1, -1);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<double> t = grid(0.1, 4.0);
        for (int e = 0; e < 2; e++) {
            KineticExperiment* x = fit.experiments.vec[e];
            for (int slot = 0; slot < 2; slot++) {
                std::vector<double> y, s(t.size(), sigma);
                for (double ti : t) y.push_back(x->getTraceOCSLERP(ti, slot, 0) + noise(rng));
                setMeasured(x, slot, makeTrace(t, y, &s));
                x->fitContext.observableFitEnabled[slot] = 1;
            }
        }
        for (KineticSystem* s : {&fit, &jac}) {
            s->paramSetReactionRate(0, 3.0);
            for (int i = 1; i < 6; i++) s->paramSetReactionRate(i, 1.0);
        }
        modelFitRecord(fd, fit, jac, settings);
        EXPECT_GT(setupExpFitDataContexts(fd, 9999), 0);
        for (int i = 0; i < fd.paramTotal(); i++)
            if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
    }
    // ln of k+1 k+2 k+3 / (k-1 k-2 k-3), or of the path A = B = C's k+1 k+2 / (k-1 k-2).
    double lnProduct(int steps) {
        double s = 0;
        for (int i = 0; i < 2 * steps; i++) {
            char name[24];
            snprintf(name, sizeof name, "k%c%d", i % 2 ? '-' : '+', i / 2 + 1);
            s += (i % 2 ? -1 : 1) * log(fd.paramByName(name)->bestFitVal);
        }
        return s;
    }
};

}  // namespace

// The project's real cycle and path rows, taken when the fit is requested: the fitted
// rates meet the cycle's product 1 (or the path's target) to rounding, and the fit is no
// worse than the unconstrained one by more than the noise allows.
TEST(FitConstraints, ThermodynamicCycleAndPathHoldOnTheFittedRates) {
    FitOptionsGuard g;
    TriangleFit free(boxSettings(1));
    fit(free.fd, 0, nullptr);
    ASSERT_GE(free.fd.properties.getI("fitReturnValue", -1), 1);
    double dof = free.fd.dof;
    EXPECT_NEAR(free.fd.chi2 / dof, 1.0, 0.5);
    for (int useCycle = 1; useCycle >= 0; useCycle--) {
        SCOPED_TRACE(useCycle ? "cycle" : "path");
        FitSettings s = boxSettings(1);
        s.levmarCycle = useCycle;
        s.levmarLinear = !useCycle;
        TriangleFit c(s);
        testing::internal::CaptureStdout();
        if (useCycle) {
            EXPECT_EQ(kSystemCycles.init(c.fit, 0), 1);
        } else {
            c.fit.viewInfo.putS("pathConstraintsReactionText", "A=B=C");
            c.fit.viewInfo.putD("EQPATH:A=B=C", 1.0);
            EXPECT_EQ(kSystemPaths.init(c.fit, 1), 1);
        }
        EXPECT_EQ(fitTakeConstraintRows(c.fd), 1);
        // What the main thread does to its sets meanwhile no longer reaches the fit.
        kSystemCycles.clear();
        kSystemPaths.clear();
        fit(c.fd, 0, nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_GE(c.fd.properties.getI("fitReturnValue", -1), 1);
        EXPECT_NEAR(c.lnProduct(useCycle ? 3 : 2), 0.0, 1e-10);
        EXPECT_STREQ(c.fd.properties.getS(useCycle ? "cycleEqProduct" : "pathEqProduct", ""), "1.00");
        EXPECT_GE(c.fd.chi2, free.fd.chi2 * (1 - 1e-9));
        EXPECT_LT(c.fd.chi2 - free.fd.chi2, 10.0);
    }
}

// A varied value that is not finite, or beyond 1e30 with an undetermined error, is no result;
// a held value, a large value with an error, or one below the limit is one.
TEST(FitRanOff, ValuesBeyondTheLimitWithoutAnErrorOrNotFinite) {
    struct Case {
        double value, error;
        constraintType constraint;
        int ranOff;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{3.3e77, 0, CT_FREE, 1}, Case{-3.3e77, 0, CT_FREE, 1}, Case{3.3e77, nan, CT_FREE, 1},
                          Case{inf, 1, CT_FREE, 1}, Case{nan, 0.1, CT_FREE, 1}, Case{3.3e77, 1e76, CT_FREE, 0},
                          Case{1e29, 0, CT_FREE, 0}, Case{6.5e10, 0, CT_FREE, 0}, Case{3.3e77, 0, CT_FIXED, 0}}) {
        SCOPED_TRACE(c.value);
        FitData fd;
        fd.fitFuncType = FT_MODEL;
        ASSERT_EQ(fd.addParameter("a1", 1, 0, CT_FREE), 1);
        ASSERT_EQ(fd.addParameter("b1", 1, 0, c.constraint), 1);
        fd.paramByName("a1")->bestFitVal = 0.5;
        fd.paramByName("a1")->covarStdError = 0.01;
        fd.paramByName("b1")->bestFitVal = c.value;
        fd.paramByName("b1")->covarStdError = c.error;
        std::string why;
        EXPECT_EQ(fitParamsRanOff(fd, why), c.ranOff);
        if (c.ranOff) EXPECT_EQ(why.find("Fit failed: b1 ran off to "), 0u) << why;
        else EXPECT_EQ(why, "");
    }
}

// An empirical fit of a series fails when any member ran off, and says which.
TEST(FitRanOff, SeriesMemberIsNamed) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* e = s.newExperiment();
    e->mixstepSetDuration(0, 1.0);
    e->observableInstructions.add(strdup("A"));
    s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
    s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
    s.allocParameterInfo(nullptr);
    ASSERT_EQ(s.experiments.count, 3);
    FitData fd;
    fd.fitFuncType = 2;
    fd.fitSystem = &s;
    for (int i = 0; i < 3; i++) {
        FitData& m = s.experiments.vec[i]->fitData;
        ASSERT_EQ(m.addParameter("b1", 1, 0, CT_FREE), 1);
        m.paramByName("b1")->bestFitVal = i == 1 ? 3.3e77 : 2.0;
    }
    std::string why;
    EXPECT_EQ(fitParamsRanOff(fd, why), 1);
    EXPECT_EQ(why, "Fit failed: b1 of series member 2 ran off to 3.3e+77 with an undetermined error.");
    s.experiments.vec[1]->fitData.paramByName("b1")->bestFitVal = 2.0;
    EXPECT_EQ(fitParamsRanOff(fd, why), 0);
    fd.fitSystem = nullptr;
}

// The custom weighting profile weighs the model fit: the same data fitted without and with
// a profile w(t) = 0.9 exp(-4 t / 5) + 0.1 (decaying to 0.1 over the experiment's 5 s). Each
// fit's chi2 is the hand sum over its fitted values (exact A = B) of w(t) (model - data)^2,
// with w = 1 without the profile; the weighted fit is the weighted sum's minimum, so the
// unweighted fit's values do worse by it; and the errors follow the weighted chi2 / dof.
TEST(FitWeighting, CustomProfileWeighsEachResidual) {
    FitOptionsGuard g;
    auto data = [](int, double t) { return exactA(1.0, 1.0, 0.5, t) + 0.02 * sin(5 * t) + 0.01 * t; };
    auto profile = [](double t) { return 0.9 * exp(-4 * t / 5) + 0.1; };
    ABModel plain({1.0}, 0.8, 0.7, "A", data), weighted({1.0}, 0.8, 0.7, "A", data);
    KineticExperiment* e = weighted.fit.experiments.vec[0];
    ASSERT_EQ(weighted.fit.simulate(1, -1), 1);
    e->viewInfo.putI("customWeightingProfile", 1);
    e->setWeightingProfileExp1(0.9, 4, 0.1);
    ASSERT_GT(e->weightingProfile.cols, 20);
    fit(plain.fd, 0, nullptr);
    fit(weighted.fd, 0, nullptr);

    // chi2 of the closed form at rates k1, k2, weighted or not.
    auto hand = [&](double k1, double k2, bool weigh) {
        double s = 0;
        for (double t : plain.times) s += (weigh ? profile(t) : 1.0) * pow(exactA(1.0, k1, k2, t) - data(0, t), 2);
        return s;
    };
    double p1 = plain.k("k+1"), p2 = plain.k("k-1"), w1 = weighted.k("k+1"), w2 = weighted.k("k-1");
    EXPECT_NEAR(plain.fd.chi2, hand(p1, p2, false), 1e-4 * plain.fd.chi2);
    // The profile is read between its points (the simulation's steps): within 1e-3.
    EXPECT_NEAR(weighted.fd.chi2, hand(w1, w2, true), 1e-3 * weighted.fd.chi2);
    EXPECT_GT(hand(p1, p2, true), hand(w1, w2, true) * (1 + 1e-3));
    EXPECT_GT(fabs(w1 - p1), 10 * 1e-4 * p1);
    // Relative weights: the errors are scaled by sqrt(weighted chi2 / dof).
    EXPECT_EQ(weighted.fd.properties.getI("errorsScaledBySigma", 0), 1);
    EXPECT_NEAR(weighted.fd.sigma, sqrt(weighted.fd.chi2 / weighted.fd.dof), 1e-12);
    // Off again: the same fit as without a profile.
    e->viewInfo.putI("customWeightingProfile", 0);
    weighted.fd.paramByName("k+1")->bestFitVal = p1;
    weighted.fd.paramByName("k-1")->bestFitVal = p2;
    double* raw = nullptr;
    weighted.fd.createParamVectorFromParams(&raw, 1);
    std::vector<double> out((size_t)weighted.fd.nDataPointsToFit);
    ASSERT_EQ(func_model_piecewise(raw, &weighted.fd, out.data()), 0);
    free(raw);
    EXPECT_NEAR(sum_squares(out.data(), (int)out.size()), plain.fd.chi2, 1e-6 * plain.fd.chi2);
}

// The README's first study with B left at the 1 a new experiment starts it at: the model
// cannot rise from 0 as the data do, the rates run off together and their errors cannot
// be computed. They are marked undetermined (a NaN, never a negative one) and the record
// says why in words.
TEST(FitUndetermined, StudyStartedWithBAtOneSaysWhyTheErrorsAreUndetermined) {
    FitOptionsGuard g;
    ABModel f({1.0}, 1.0, 1.0, "B", [](int, double t) { return 1.0 - exactA(1.0, 2.0, 0.5, t); }, 0.005, 1,
              grid(0.1, 3.0));
    for (KineticSystem* s : {&f.fit, &f.jac}) {
        int b = s->reagentFindByName("B");
        for (KPI& p : s->paramInfo)
            if (p.type == KPI::PI_INIT_COND && p.reagent == b) p.value = 1.0;
        s->compile();
    }
    ParamInfo* b0 = f.fd.paramByName("B_e0_m0");
    ASSERT_NE(b0, nullptr);
    b0->initValue = b0->bestFitVal = 1.0;
    fit(f.fd, 0, nullptr);
    EXPECT_GT(f.fd.chi2, 1e4);
    for (const char* k : {"k+1", "k-1"}) {
        EXPECT_TRUE(std::isnan(f.se(k))) << k << " " << f.se(k);
        EXPECT_FALSE(std::signbit(f.se(k))) << k << ": a negative NaN prints as \"-nan\"";
    }
    char why[512];
    int len = sizeof why;
    EXPECT_STREQ(f.fd.properties.getS("undeterminedWhy", "", why, &len),
                 "k+1 and k-1 are tied: they change the fit alike, so only their combination is fitted");
}

// The reasons from the Jacobian alone (the fit above shows two tied ones): a parameter
// whose column is empty does not change the fit (its error is the "ND" 0); determined
// errors leave no reason, and an earlier one is taken back.
TEST(FitUndetermined, ReasonsFromTheJacobianColumns) {
    struct Case {
        std::vector<double> jac;  // 3 points x 2 parameters, row-major
        const char* why;
    } cases[] = {
        {{1, 0, 2, 0, 3, 0}, "b does not change the fit"},
        {{1, 0, 0, 1, 1, 1}, ""},
    };
    for (const Case& c : cases) {
        FitData fd;
        fd.addParameter("a", 1, 0, CT_FREE);
        fd.addParameter("b", 1, 0, CT_FREE);
        double* x = nullptr;
        ASSERT_EQ(fd.createParamVectorFromParams(&x, 0), 2);
        fd.nDataPointsToFit = 3;
        fd.properties.putS("undeterminedWhy", "left from an earlier fit");
        fd.computeCovarFromJacobian(x, c.jac.data(), 1);
        fd.updateParamErrorsFromCovar(1.0);
        free(x);
        char why[512];
        int len = sizeof why;
        EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len), c.why) << c.why;
        if (!*c.why) {
            EXPECT_NEAR(fd.paramByName("a")->covarStdError, sqrt(2.0 / 3), 1e-6);
            EXPECT_NEAR(fd.paramByName("b")->covarStdError, sqrt(2.0 / 3), 1e-6);
        }
    }
}
