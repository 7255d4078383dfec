// selftest_project.h: a small project of known truth for the self-test run, built into the
// live model and saved: "A + B = C", "C = D" in two master experiments observing C and D,
// whose measured data are the exact curves (integrated here by a fine fixed-step RK4, not
// by the program's solver) plus Gaussian noise of a known sigma from a fixed seed. The
// model's rate constants start away from the truth, so a fit has to find it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kin_project.h"
#include "duvavovi_store_fixture.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"

namespace selftest {

// k+1, k-1, k+2, k-2 of the data.
const std::array<double, 4> kTrueRates = {2.0, 0.5, 1.0, 0.3};
const std::array<const char*, 4> kRateNames = {"k+1", "k-1", "k+2", "k-2"};
const double kSigma = 0.005;
// A0 and B0 of the two experiments.
const double kInitial[2][2] = {{1.0, 1.0}, {2.0, 1.0}};
const double kDuration = 4.0;
const int kPoints = 21;

// Concentrations A, B, C, D at the times given, from A0 and B0, by RK4 with a step of 1e-4.
inline std::vector<std::array<double, 4>> exactCurves(double a0, double b0, const std::vector<double>& times) {
    const std::array<double, 4>& k = kTrueRates;
    auto rate = [&](const std::array<double, 4>& y) {
        double r1 = k[0] * y[0] * y[1] - k[1] * y[2];
        double r2 = k[2] * y[2] - k[3] * y[3];
        return std::array<double, 4>{-r1, -r1, r1 - r2, r2};
    };
    std::array<double, 4> y = {a0, b0, 0, 0};
    std::vector<std::array<double, 4>> out;
    double t = 0, h = 1e-4;
    for (double target : times) {
        while (t < target - 1e-12) {
            double step = std::min(h, target - t);
            auto add = [](const std::array<double, 4>& a, const std::array<double, 4>& d, double f) {
                std::array<double, 4> r;
                for (int i = 0; i < 4; i++) r[i] = a[i] + f * d[i];
                return r;
            };
            auto k1 = rate(y), k2 = rate(add(y, k1, step / 2)), k3 = rate(add(y, k2, step / 2)),
                 k4 = rate(add(y, k3, step));
            for (int i = 0; i < 4; i++) y[i] += step / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            t += step;
        }
        out.push_back(y);
    }
    return out;
}

// One noisy trace with sigma on every point (or none, withSigma unset).
inline KineticTrace* noisyTrace(const std::vector<double>& times, const std::vector<double>& exact,
                                std::mt19937& rng, bool withSigma = true) {
    std::normal_distribution<double> noise(0.0, kSigma);
    KineticTrace* k = new KineticTrace(1, 0);
    for (size_t i = 0; i < times.size(); i++) {
        double v = exact[i] + noise(rng), s = kSigma;
        k->add(times[i], &v, nullptr, withSigma ? &s : nullptr);
    }
    return k;
}

// Replaces the live project by the known-truth one and saves it as path; with a stand-in
// DuvAvovi result when withDuvAvovi is set (a run recomputes DuvAvovi only for a project
// that has results).
// fitted: which of the four rate constants the fits adjust; the others are held fixed at
// the truth. withSigma unset: the data carry no sigma.
inline void buildAndSave(const std::string& path, bool withDuvAvovi, std::array<bool, 4> fitted = {1, 1, 1, 1},
                         unsigned seed = 20261213, bool withSigma = true) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    // Few grid points: the run's DuvAvovi search stays quick.
    projectOptions.putI("duvavoviGridsteps", 2);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A + B = C\nC = D"), 1);
    std::vector<double> times;
    for (int i = 0; i < kPoints; i++) times.push_back(kDuration * i / (kPoints - 1));
    std::mt19937 rng(seed);
    for (int e = 0; e < 2; e++) {
        TevrolExperiment* x = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(x, nullptr);
        x->observableInstructions.add(strdup("C"));
        x->observableInstructions.add(strdup("D"));
        x->mixstepSetDuration(0, kDuration);
        auto curves = exactCurves(kInitial[e][0], kInitial[e][1], times);
        for (int obs = 0; obs < 2; obs++) {
            std::vector<double> exact;
            for (const auto& c : curves) exact.push_back(c[(size_t)obs + 2]);
            int id = projectData.add(noisyTrace(times, exact, rng, withSigma));
            x->mixstepDataRefsSet(projectData.getTraceFromId(id), obs, 0, nullptr);
        }
    }
    kSystem.allocParameterInfo(nullptr);
    const double away[4] = {1.4, 0.8, 0.6, 0.5};
    double start[4];
    for (int r = 0; r < 4; r++) start[r] = fitted[(size_t)r] ? away[r] : kTrueRates[(size_t)r];
    for (int r = 0; r < 4; r++) kSystem.paramSetReactionRate(r, start[r]);
    for (int e = 0; e < 2; e++) {
        kSystem.paramSetIC(e, kSystem.reagentFindByName("A"), kInitial[e][0]);
        kSystem.paramSetIC(e, kSystem.reagentFindByName("B"), kInitial[e][1]);
    }
    // Rates held fixed are in group 1.
    for (KineticParameterInfo& p : kSystem.paramInfo) {
        bool rate = p.type == KineticParameterInfo::PI_REACTION_RATE;
        p.fitFlag = rate ? 1 : 0;
        if (rate && !fitted[(size_t)p.reaction]) p.group = 1;
    }
    kSystem.compile();
    renameExperiments(kSystem);
    for (int e = 0; e < 2; e++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[e])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    if (withDuvAvovi) {
        duvstore::Values best;
        for (int r = 0; r < 4; r++)
            if (fitted[(size_t)r]) best.push_back({kRateNames[(size_t)r], start[r]});
        duvstore::setBest(gDuvAvoviData, best, 1.0);
        duvstore::addBoundarySet(gDuvAvoviData, "k+1", {{best, 1.0}});
    }
    ASSERT_EQ(modelSave(path.c_str()), 1) << path;
}

}  // namespace selftest
