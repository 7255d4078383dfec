// fit_results_model.h: finished fits made by hand for the results panel and report tests:
// the model and the fit record are set as a fit would leave them, with round numbers, so
// that every shown value can be worked out on paper.
//
// The reference: "A = B" and "B = C" in two experiments (ids 7 and 8) that observe "s*B".
// k+1 = 2 and k-1 = 0.5 share link group 2 (k-1 follows k+1 in the fit), k+2 = 2 is fixed
// (group 1), k-2 = 0 is free; s = 1.5 is fitted; A starts at 1 (fitted) and 2 (fixed).
// 40 points, 4 fitted parameters, dof 36, chi2 144: every error is doubled.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"

namespace fitfix {

using KPI = KineticParameterInfo;

struct Param {
    const char* name;
    double value;
    double error;
    int type;
    constraintType constraint;
};

// Replaces kSystem with mechanism in n experiments observing observable, ids from firstId.
inline void buildModel(const char* mechanism, int n, const char* observable, int firstId) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_GE(kSystem.reactionsAddByFullText(mechanism), 1);
    kSystem.nextExperimentId = firstId;
    for (int i = 0; i < n; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup(observable));
        e->mixstepSetDuration(0, 3);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
}

// fit becomes a finished fit of kType over a copy of kSystem: the parameters in order (the
// varied ones numbered in that order), the covariance (row-major, n x n for the n varied),
// one fitted observable per experiment.
inline void makeFit(FitData& fit, int kType, const std::vector<Param>& params, const std::vector<double>& covariance,
                    int points, int dof, double chi2) {
    fit.clear();
    TevrolSystem* sys = new TevrolSystem;
    sys->copy(kSystem, 1, 0);
    fit.fitSystem = sys;
    fit.jacSystem = new TevrolSystem;
    fit.ownsSystems = true;
    for (int i = 0; i < sys->experiments.count; i++) {
        fitDataContext& ctx = sys->experiments.vec[i]->fitContext;
        ctx.nObservables = 1;
        ctx.observableFitEnabled[0] = 1;
        ctx.dataTrace[0] = nullptr;
    }
    fit.fitFuncType = kType;
    fit.typeOfDataToFit = DT_EMPIRICAL;
    fit.forceNormalizeType = 1;
    fit.normalizeType = ntSigma;
    for (const Param& p : params) {
        ASSERT_EQ(fit.addParameter(p.name, p.value, p.type, p.constraint), 1) << p.name;
        ParamInfo* q = fit.paramByName(p.name);
        q->bestFitVal = p.value;
        q->covarStdError = p.error;
    }
    double* v = nullptr;
    int n = fit.createParamVectorFromParams(&v, 1);
    free(v);
    fit.covariance.alloc(n, n, zmatF32);
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) fit.covariance.putF(r, c, (float)covariance[(size_t)(r * n + c)]);
    fit.nDataPointsToFit = points;
    fit.dof = dof;
    fit.chi2 = chi2;
    fit.gammaQ = 0.5;
    fit.sigma = 0.25;
}

// The fit parameter name of reagent's starting concentration in experiment index e.
inline std::string initName(const char* reagent, int e) {
    KineticExperiment* x = kSystem.experiments.vec[e];
    return fitInitCondParamName(reagent, x->id, x->mixsteps[0].id);
}

inline void setGroup(int reaction, int group) {
    KPI* rates = kSystem.paramGet(KPI::PI_REACTION_RATE, nullptr, -1, -1);
    rates[reaction].group = group;
    rates[reaction].fitFlag = group != 1;
}

// The reference project and its fit in lastModelFit.
inline void buildReference() {
    buildModel("A = B\nB = C", 2, "s*B", 7);
    kSystem.viewInfo.putS("filename", "/lab/reference.mec");
    setGroup(0, 2);
    setGroup(1, 2);
    setGroup(2, 1);
    setGroup(3, 0);
    std::string a1 = initName("A", 0), b1 = initName("B", 0), a2 = initName("A", 1);
    std::vector<Param> params = {
        {"k+1", 2, 0.1, 1, CT_FREE},      {"k-1", 0.5, 0, 1, CT_RATIO},     {"k+2", 2, 0, 1, CT_FIXED},
        {"k-2", 0, 0.05, 1, CT_FREE},     {"s", 1.5, 0.03, 2, CT_FREE},     {a1.c_str(), 1, 0.02, 7, CT_FREE},
        {b1.c_str(), 0, 0, 7, CT_FIXED},  {a2.c_str(), 2, 0, 7, CT_FIXED},
    };
    std::vector<double> covariance = {
        0.01,     -0.002, 0.0005, -1.5e-05,  //
        -0.002,   0.0025, 0,      2e-06,     //
        0.0005,   0,      0.0009, 0,         //
        -1.5e-05, 2e-06,  0,      0.0004,
    };
    makeFit(lastModelFit, FT_MODEL, params, covariance, 40, 36, 144);
    lastModelFit.properties.putS("fitStopReason", "small gradient");
    lastModelFit.properties.putS("fitStopStatus", "12/30");
    lastModelFit.properties.putD("fitTime", 1.25);
}

}  // namespace fitfix
