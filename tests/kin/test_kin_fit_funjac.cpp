// The model fit's residual and Jacobian on "A = B": the residual layout and its weights
// against the exact solution, the finite-difference Jacobian against the closed-form
// derivatives, the step rules, cancel and overflow statuses, and a flat footprint over
// many evaluations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kin_threadpool.h"
#include "model_fit_fixture.h"

using namespace modelfit;

namespace {

const double k1 = 1.0, k2 = 0.5;

// Data value of point i of experiment e of the fixture.
double dataAt(const ABFit& f, int e, int i) {
    double t = f.times[(size_t)i];
    return exactA(f.a0[(size_t)e], 1.0, 0.5, t) + ABFit::wiggle(t);
}

}  // namespace

// Layout: experiment 0's points by time, then experiment 1's; each entry is
// (model - data) * sqrt(fitWeight) / sigma, negated with the residual sign; the weight
// counts only with two or more experiments.
TEST(ModelResiduals, LayoutWeightsAndSignAgainstTheExactSolution) {
    struct Case {
        const char* what;
        std::vector<double> a0;
        std::vector<double> weights;
        int sign;
        std::vector<double> factor;  // expected sqrt(weight) per experiment
    };
    const std::vector<Case> cases = {
        {"one experiment ignores its weight", {1.0}, {4.0}, 0, {1.0}},
        {"two experiments: 4 and 1", {1.0, 2.0}, {4.0, 1.0}, 0, {2.0, 1.0}},
        {"default weights", {1.0, 2.0}, {-1, -1}, 0, {1.0, 1.0}},
        {"residual sign gives data - model", {1.0, 2.0}, {4.0, 1.0}, 1, {2.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ABFit f(c.a0, 0.8, 0.7);
        ASSERT_GT(f.setupResult, 0);
        for (size_t e = 0; e < c.weights.size(); e++)
            if (c.weights[e] >= 0) f.fit.experiments.vec[e]->viewInfo.putD("fitWeight", c.weights[e]);
        f.fd.residualSign = c.sign;
        std::vector<double> out;
        ASSERT_EQ(f.residuals(out), 0);
        int nt = (int)f.times.size();
        ASSERT_EQ(f.n(), nt * (int)c.a0.size());
        std::vector<double> data((size_t)f.n());
        f.fd.getDataToFit(data.data());
        for (int e = 0; e < (int)c.a0.size(); e++) {
            for (int i = 0; i < nt; i++) {
                int row = e * nt + i;
                double model = exactA(c.a0[(size_t)e], 0.8, 0.7, f.times[(size_t)i]);
                double want = (model - dataAt(f, e, i)) * c.factor[(size_t)e];
                if (c.sign) want = -want;
                EXPECT_NEAR(out[(size_t)row], want, 1e-6) << "row " << row;
                EXPECT_DOUBLE_EQ(data[(size_t)row], dataAt(f, e, i)) << "row " << row;
            }
        }
        EXPECT_EQ(f.fd.fnCount, 1);
        // The evaluated point is left in the record.
        EXPECT_NEAR(f.fd.paramByName("k+1")->bestFitVal, 0.8, 1e-12);
    }
}

// A trace that leaves its weighting to its data ("sigmaNormalizeTypeForFit" -1) and
// has sigmas is weighted point by point; a sigma of 0 counts as 1.
TEST(ModelResiduals, PointSigmasWeighEachPoint) {
    ABFit f({1.0}, 1.0, 0.5);
    KineticTrace* data = f.fit.experiments.vec[0]->measured[0];
    std::vector<double> sig;
    for (int i = 0; i < data->cols; i++) sig.push_back(i == 3 ? 0.0 : 0.01 * (i + 1));
    std::vector<double> y(data->data, data->data + data->cols);
    KineticTrace* weighted = makeTrace(f.times, y, &sig);
    weighted->attributes.putI("sigmaNormalizeTypeForFit", -1);
    delete data;
    f.fit.experiments.vec[0]->measured[0] = weighted;
    ASSERT_GT(setupExpFitDataContexts(f.fd, 9999), 0);
    std::vector<double> out;
    ASSERT_EQ(f.residuals(out), 0);
    for (int i = 0; i < f.n(); i++) {
        double s = i == 3 ? 1.0 : sig[(size_t)i];
        double want = (exactA(1.0, 1.0, 0.5, f.times[(size_t)i]) - y[(size_t)i]) / s;
        EXPECT_NEAR(out[(size_t)i], want, 1e-6 / s) << i;
    }
}

// The one-sided difference of the Jacobian against d(model)/dk * dk/dx for x = sqrt(k):
// it matches the closed form's own one-sided difference quotient closely, and so the
// derivative within that quotient's error: under 10 % at the default step, 0.1 % once
// refits shrink the step a hundredfold.
TEST(ModelJacobian, AgreesWithTheClosedFormDerivatives) {
    struct Case {
        int refits;
        double relTol;
    };
    for (Case c : {Case{0, 0.1}, Case{2, 0.001}}) {
        SCOPED_TRACE(c.refits);
        ABFit f({1.0, 2.0}, k1, k2);
        f.fd.settings.refitCount = c.refits;
        f.fit.experiments.vec[0]->viewInfo.putD("fitWeight", 4.0);
        std::vector<double> out, jac;
        ASSERT_EQ(f.residuals(out), 0);
        ASSERT_EQ(f.m(), 2);
        ASSERT_EQ(f.jacobian(jac), 0);
        EXPECT_EQ(f.fd.jacCount, 1);
        int nt = (int)f.times.size();
        double worst = 0;
        for (int e = 0; e < 2; e++) {
            double w = e == 0 ? 2.0 : 1.0, a0 = f.a0[(size_t)e];
            for (int i = 1; i < nt; i++) {
                double t = f.times[(size_t)i];
                int row = e * nt + i;
                for (int j = 0; j < 2; j++) {
                    double k = j == 0 ? k1 : k2, d = fitFiniteDiffStep(k, f.fd.settings);
                    double deriv = j == 0 ? dAdk1(a0, k1, k2, t) : dAdk2(a0, k1, k2, t);
                    double moved = j == 0 ? exactA(a0, k1 - d, k2, t) : exactA(a0, k1, k2 - d, t);
                    double quotient = (exactA(a0, k1, k2, t) - moved) / d;
                    double chain = 2 * sqrt(k) * w;
                    int col = f.fd.paramByName(j == 0 ? "k+1" : "k-1")->fitIndex;
                    double got = jac[(size_t)row * 2 + col];
                    EXPECT_NEAR(got, quotient * chain, 1e-4 * fabs(quotient * chain))
                        << "row " << row << " param " << j;
                    double rel = fabs(got - deriv * chain) / fabs(deriv * chain);
                    worst = std::max(worst, rel);
                    EXPECT_LT(rel, c.relTol) << "row " << row << " param " << j;
                }
            }
        }
        // The coarse step shows its truncation error.
        if (c.refits == 0) {
            EXPECT_GT(worst, 0.01);
        }
        // The record's values are where the residual left them.
        EXPECT_DOUBLE_EQ(f.fd.paramByName("k+1")->bestFitVal, k1);
        EXPECT_DOUBLE_EQ(f.fd.paramByName("k-1")->bestFitVal, k2);
    }
}

// An observable constant that only experiment 2's expression uses has zero rows for
// experiment 1; a parameter whose step is below Kin_fitMinParamDelta has a zero column.
TEST(ModelJacobian, UnusedConstantsAndTinyStepsGiveZeros) {
    ABFit f({1.0, 1.0}, k1, k2, false, {"A", "A*c"});
    ParamInfo* c = f.fd.paramByName("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->paramType, 2);
    ParamInfo* b0 = f.fd.paramByName(fitInitCondParamName("B", f.fit.experiments.vec[0]->id,
                                                          f.fit.experiments.vec[0]->mixsteps[0].id)
                                         .c_str());
    ASSERT_NE(b0, nullptr);
    // A B of 0 is stepped by less than the smallest step: no simulation, zero column.
    b0->constraint = CT_FREE;
    f.makeVector();
    std::vector<double> out, jac;
    ASSERT_EQ(f.residuals(out), 0);
    ASSERT_EQ(f.jacobian(jac), 0);
    int nt = (int)f.times.size(), m = f.m();
    double cValue = c->bestFitVal;
    for (int i = 0; i < nt; i++) {
        EXPECT_EQ(jac[(size_t)i * m + c->fitIndex], 0.0) << i;
        EXPECT_EQ(jac[(size_t)i * m + b0->fitIndex], 0.0) << i;
        // Experiment 2 observes A * c: d/dx of A * x^2 is 2 x A.
        double t = f.times[(size_t)i];
        double want = exactA(1.0, k1, k2, t) * 2 * sqrt(cValue);
        EXPECT_NEAR(jac[(size_t)(nt + i) * m + c->fitIndex], want, 0.06 * fabs(want) + 1e-9) << i;
    }
}

// Steps of the finite difference: d is subtracted, so a negative d steps upwards.
TEST(ModelJacobian, StepRules) {
    struct Case {
        double v;
        int smallRate, refits;
        double d;
    };
    const Case cases[] = {
        {0.05, 0, 0, -0.1},   // below the relative step: up to 0.15
        {2.0, 0, 0, 0.2},     // relative step down to 1.8
        {3e-4, 1, 0, -0.01},  // small-rate scaling: first step not above 100 v
        {3e-4, 0, 0, -0.1},
        {2.0, 0, 1, 0.02},    // one refit: a tenth
        {2.0, 0, 2, 0.002},   // two or more: a hundredth
        {2.0, 0, 5, 0.002},
        {0.05, 0, 2, 5e-5},   // below the least step (minParamDelta): a zero column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " " << c.smallRate << " " << c.refits);
        FitSettings s;
        s.smallRateScaling = c.smallRate;
        s.refitCount = c.refits;
        EXPECT_NEAR(fitFiniteDiffStep(c.v, s), c.d, 1e-7 * fabs(c.d));
        EXPECT_NEAR(c.v - fitFiniteDiffStep(c.v, s), c.v - c.d, 1e-7);
    }
}

// A record whose rate constants are plain non-negative parameters while the log option
// is on: the chain rule follows the record (2x), never an assertion.
TEST(ModelJacobian, LogOptionWithoutBoundedRatesUsesTheRecordsMapping) {
    ABFit f({1.0}, k1, k2);
    f.fd.settings.levmarLn = 1;
    std::vector<double> out, jacPlain, jacLog;
    ASSERT_EQ(f.residuals(out), 0);
    ASSERT_EQ(f.jacobian(jacPlain), 0);
    // Bounded rates fitted as logarithms: x = ln k, dk/dx = k.
    for (const char* name : {"k+1", "k-1"}) f.fd.paramByName(name)->constraint = CT_BOUNDED;
    f.fd.logRates = 1;
    f.makeVector();
    EXPECT_NEAR(f.p[0], log(k1), 1e-12);
    ASSERT_EQ(f.residuals(out), 0);
    ASSERT_EQ(f.jacobian(jacLog), 0);
    for (int i = 0; i < f.n(); i++) {
        for (int j = 0; j < 2; j++) {
            double k = j == 0 ? k1 : k2;
            // 2 sqrt(k) dA/dk against k dA/dk.
            EXPECT_NEAR(jacLog[(size_t)i * 2 + j] * 2 * sqrt(k), jacPlain[(size_t)i * 2 + j] * k,
                        1e-9) << i;
        }
    }
}

namespace {

// A system whose pulse-chase experiment raises the cancel request while it simulates,
// so that the request arrives after the entry check and before the walk.
struct CancellingExperiment : KineticExperiment {
    using KineticExperiment::KineticExperiment;
    void simulatePulseChaseTevrol(KineticVMCodeD*, double*) override { fitRequest = 1; }
};
struct CancellingSystem : KineticSystem {
    KineticExperiment* newExperiment() override {
        KineticExperiment* e = experiments.count == 1 ? new CancellingExperiment(this) : new KineticExperiment(this);
        experiments.add(e);
        return e;
    }
};

}  // namespace

// Cancelled at entry both functions return -1 untouched; cancelled during the walk the
// residual returns -1 as well, never a half-written vector as a result.
TEST(ModelResiduals, CancelReturnsMinusOne) {
    CancelGuard guard;
    ABFit f({1.0, 2.0}, k1, k2);
    std::vector<double> out((size_t)f.n(), 7.0), jac((size_t)f.n() * f.m(), 7.0);
    fitRequest = 1;
    EXPECT_EQ(func_model_piecewise(f.p.data(), &f.fd, out.data()), -1);
    EXPECT_EQ(jac_model_piecewise(f.p.data(), &f.fd, jac.data()), -1);
    EXPECT_EQ(combined_model(f.p.data(), &f.fd, out.data(), jac.data()), -1);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(jac[0], 7.0);
    EXPECT_EQ(f.fd.fnCount, 0);
    fitRequest = 0;
}

TEST(ModelResiduals, CancelDuringTheWalkIsNoResult) {
    CancelGuard guard;
    CancellingSystem fit;
    buildAB(fit, {1.0, 2.0}, k1, k2);
    fit.experiments.vec[1]->viewInfo.putI("isPulseChase", 1);
    std::vector<double> t = grid(0.5, 5.0), y(t.size(), 0.5);
    for (int e = 0; e < 2; e++) {
        setMeasured(fit.experiments.vec[e], 0, makeTrace(t, y));
        fit.experiments.vec[e]->fitContext.observableFitEnabled[0] = 1;
    }
    FitData fd;
    fd.fitSystem = fd.jacSystem = &fit;
    fd.fitFuncType = FT_MODEL;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    ASSERT_GT(setupExpFitDataContexts(fd, 9999), 0);
    double* p = nullptr;
    int m = fd.createParamVectorFromParams(&p, 0);
    std::vector<double> out((size_t)fd.nDataPointsToFit, 7.0), jac((size_t)fd.nDataPointsToFit * m);
    EXPECT_EQ(func_model_piecewise(p, &fd, out.data()), -1);
    EXPECT_EQ(out[0], 7.0);
    fitRequest = 0;
    // The Jacobian's own simulations raise it again: it gives up, values restored.
    double before = fd.paramByName("k+1")->bestFitVal;
    EXPECT_EQ(jac_model_piecewise(p, &fd, jac.data()), -1);
    EXPECT_EQ(fd.paramByName("k+1")->bestFitVal, before);
    free(p);
}

// A fitted trial value above 1e15 is an overflow once the residuals are written; a
// held parameter with such a value is the user's and stops nothing.
TEST(ModelResiduals, OverflowLooksOnlyAtFittedValues) {
    ABFit f({1.0}, k1, k2);
    f.fd.addParameter("held", 2e15, 0, CT_FIXED);
    f.makeVector();
    std::vector<double> out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.residuals(out), 0);
    // k-1 = x^2: a trial of 2e15.
    f.p[(size_t)f.fd.paramByName("k-1")->fitIndex] = sqrt(2e15);
    std::vector<double> again((size_t)f.n(), 7.0);
    EXPECT_EQ(func_model_piecewise(f.p.data(), &f.fd, again.data()), FIT_STATUS_OVERFLOW);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Overflow: k-1 trial value of 2e+15 rejected."), std::string::npos);
    EXPECT_EQ(said.find("held"), std::string::npos);
    EXPECT_NE(again[0], 7.0);
}

// Trial rates below the overflow value at which the simulation fails are a failed
// evaluation: the fitter is told so and rejects the trial. The residuals of what was
// simulated are written all the same.
TEST(ModelResiduals, TrialThatCannotBeSimulatedIsAFailedEvaluation) {
    ABFit f({1.0}, k1, k2);
    std::vector<double> out;
    ASSERT_EQ(f.residuals(out), 0);
    // Rates of 4e14 both ways (each fitted as x^2): far too fast for the step-size floor.
    for (const char* name : {"k+1", "k-1"}) f.p[(size_t)f.fd.paramByName(name)->fitIndex] = 2e7;
    std::vector<double> again((size_t)f.n(), 7.0);
    EXPECT_EQ(func_model_piecewise(f.p.data(), &f.fd, again.data()), FIT_STATUS_SIMULATION_FAILED);
    EXPECT_EQ(f.fit.experiments.vec[0]->viewInfo.getI("simulationFailed"), 1);
    EXPECT_NE(again[0], 7.0);
    // Back at simulable values the evaluation succeeds again.
    f.makeVector();
    EXPECT_EQ(func_model_piecewise(f.p.data(), &f.fd, again.data()), 0);
}

// A Jacobian whose moved model cannot be simulated is a failed evaluation, not a column made
// from the failed run's traces: a step of 4e14 upwards (the value is below the relative step)
// makes k-1 far too fast for the step-size floor, as in the residual test above.
TEST(ModelJacobian, MovedModelThatCannotBeSimulatedIsAFailedEvaluation) {
    ABFit f({1.0}, k1, k2);
    std::vector<double> out, jac;
    ASSERT_EQ(f.residuals(out), 0);
    f.fd.settings.smallRateScaling = 0;
    f.fd.settings.finiteDiffScale = 4e14;
    ASSERT_LT(fitFiniteDiffStep(k2, f.fd.settings), -1e14);
    EXPECT_EQ(f.jacobian(jac), FIT_STATUS_SIMULATION_FAILED);
    // The record's values are where the residual left them.
    EXPECT_DOUBLE_EQ(f.fd.paramByName("k+1")->bestFitVal, k1);
    EXPECT_DOUBLE_EQ(f.fd.paramByName("k-1")->bestFitVal, k2);
    // At the usual step it is a Jacobian again.
    f.fd.settings = FitSettings();
    EXPECT_EQ(f.jacobian(jac), 0);
}

namespace {

// "A = B" observed as B * c, with k+1 = 1e13 (B is A0 from the first instant on) and
// Jacobian steps so large that moving k+1 up by 5e14 makes it too fast to simulate (as
// in the test above), while the steps of k-1 and c (small-rate scaling makes them at most
// 100 times the value) are simulated.
struct FailingColumnFit : ABFit {
    FailingColumnFit() : ABFit({1.0}, 1e13, k2, true, {"B*c"}) {
        fd.settings.finiteDiffScale = 5e14f;
        fd.settings.smallRateScaling = 1;
    }
};

}  // namespace

// A moved simulation that fails gives no column: the Jacobian is a failed evaluation, as a
// residual whose simulation failed is, and the moved value is put back.
TEST(ModelJacobian, MovedSimulationThatFailsIsAFailedEvaluation) {
    FailingColumnFit f;
    ASSERT_GT(f.setupResult, 0);
    ASSERT_NE(f.fd.paramByName("c"), nullptr);
    std::vector<double> out, jac;
    ASSERT_EQ(f.residuals(out), 0);
    const double at = f.fd.paramByName("k+1")->bestFitVal;
    EXPECT_EQ(f.jacobian(jac), FIT_STATUS_SIMULATION_FAILED);
    EXPECT_EQ(f.jac.experiments.vec[0]->viewInfo.getI("simulationFailed"), 1);
    EXPECT_EQ(f.fd.paramByName("k+1")->bestFitVal, at);
    // With a step that can be simulated the same point has its Jacobian.
    f.fd.settings.finiteDiffScale = 0.1f;
    EXPECT_EQ(f.jacobian(jac), 0);
}

// The fit takes no step from such a Jacobian: it stops where it stands, at its start.
TEST(ModelJacobian, FitTakesNoStepFromAFailedColumn) {
    FailingColumnFit f;
    std::vector<double> start;
    for (int j = 0; j < f.m(); j++) start.push_back(f.fd.paramByFitIndex(j)->bestFitVal);
    testing::internal::CaptureStdout();
    fitLevmar(f.fd);
    testing::internal::GetCapturedStdout();
    for (int j = 0; j < f.m(); j++)
        EXPECT_NEAR(f.fd.paramByFitIndex(j)->bestFitVal, start[(size_t)j], 1e-12 * start[(size_t)j]) << j;
    EXPECT_STREQ(f.fd.properties.getS("fitStopReason", ""), "NaN or Inf func()");
}

// Fit functions are found through the tables by the model's type.
TEST(ModelResiduals, TablesHoldTheModelFunctions) {
    EXPECT_EQ(fitFuncs[FT_MODEL], &func_model_piecewise);
    EXPECT_EQ(fitJacs[FT_MODEL], &jac_model_piecewise);
}

// 500 evaluations (residual and Jacobian) keep every container of both systems and the
// record at the size it had after the first few.
TEST(ModelResiduals, ManyEvaluationsKeepAFlatFootprint) {
    ABFit f({1.0, 2.0}, k1, k2);
    for (KineticSystem* s : {&f.fit, &f.jac})
        for (int e = 0; e < s->experiments.count; e++)
            s->experiments.vec[e]->viewInfo.putD("integratorErrorTolerance", 1e-6);
    auto footprint = [&]() {
        std::vector<long> v;
        for (KineticSystem* s : {&f.fit, &f.jac}) {
            v.push_back(s->viewInfo.numRecords);
            v.push_back((long)s->paramInfo.size());
            for (int e = 0; e < s->experiments.count; e++) {
                KineticExperiment* x = s->experiments.vec[e];
                v.insert(v.end(), {(long)x->traceG.count, (long)x->traceOCExtra.count,
                                   (long)x->residuals.count, (long)x->measured.count,
                                   (long)x->viewInfo.numRecords, (long)x->mixsteps[0].extraTraces.count});
                // Traces are sized to each simulation: bounded by its steps, never by history.
                for (KineticTrace* t : {&x->traceC, &x->traceOC, &x->mixsteps[0].trace})
                    EXPECT_LE(t->colsAlloced, std::max(1024, 2 * t->cols + 64));
            }
        }
        v.push_back(f.fd.paramTotal());
        v.push_back(f.fd.properties.numRecords);
        return v;
    };
    std::vector<double> out, jac;
    auto evaluate = [&](int i) {
        f.p[0] = sqrt(k1) * (1 + 0.01 * (i % 7));
        ASSERT_EQ(f.residuals(out), 0);
        if (i < 14 || i % 10 == 0) {
            ASSERT_EQ(f.jacobian(jac), 0);
        }
    };
    for (int i = 0; i < 14; i++) evaluate(i);
    std::vector<long> early = footprint();
    for (int i = 14; i < 500; i++) evaluate(i);
    EXPECT_EQ(footprint(), early);
    EXPECT_EQ(f.fd.fnCount, 500);
}

// A fit evaluating on a worker sees its own job's cancel token: the main thread cancels
// it between evaluations and the next evaluation returns -1.
TEST(ModelFitThreads, OwnCancelTokenStopsTheEvaluations) {
    ABFit f({1.0, 2.0}, k1, k2);
    std::atomic<int> evaluated{0};
    std::atomic<int> cancelledStatus{0};
    TPCancelToken token = tpTokenNew();
    std::thread worker([&] {
        tpSetCurrentToken(token);
        std::vector<double> out((size_t)f.n()), jac((size_t)f.n() * f.m());
        for (int i = 0; i < 100000; i++) {
            int status = combined_model(f.p.data(), &f.fd, out.data(), jac.data());
            if (status) {
                cancelledStatus = status;
                break;
            }
            evaluated++;
        }
        tpSetCurrentToken(0);
    });
    while (evaluated.load() == 0) std::this_thread::yield();
    tpCancelBefore(tpTokenNew());
    worker.join();
    EXPECT_EQ(cancelledStatus.load(), -1);
    EXPECT_EQ(tpTokenCancelled(token), 1);
    EXPECT_EQ(fitRequest.load(), 0);
}
