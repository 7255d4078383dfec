// spectral_abc_fixture.h: the spectral A = B = C study (rates 3, 0.3, 1, 0.1 from A0 = 1)
// decomposed into the repository, and one experiment that observes A, B and C through the
// SVD amplitudes, as the screens that open such a project find it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_exp.h"
#include "kin_spectra.h"
#include "zmat.h"
#include "../kin/spectra_abc_study.h"
#include "../kin/spectra_model_fixture.h"

namespace screentest {

// The study's spectra (with normal noise of sigma from seed; none at sigma 0) decomposed
// into the repository, and a new experiment observing A, B and C, its transformed
// observables made from the amplitudes. Returns the experiment, null when it could not be
// made; kept gets the number of components the decomposition kept.
inline TevrolExperiment* addSpectralAbcExperiment(double sigma, unsigned long long seed, int* kept) {
    const double truth[4] = {3.0, 0.3, 1.0, 0.1};
    modelClear(1);
    EXPECT_EQ(kSystem.reactionsAddByFullText("A = B = C"), 1);
    ZMat data(abcTimes, abcWaves, zmatF64);
    std::vector<double> times, waves;
    for (int i = 0; i < abcTimes; i++) times.push_back(abcTime(i));
    for (int j = 0; j < abcWaves; j++) waves.push_back(abcWave(j));
    Profiles conc = abcProfiles(truth);
    Noise noise(seed);
    for (int i = 0; i < abcTimes; i++)
        for (int j = 0; j < abcWaves; j++) {
            double v = sigma > 0 ? sigma * noise.normal() : 0;
            for (int s = 0; s < 3; s++) v += conc[(size_t)i][(size_t)s] * abcEps(s, waves[(size_t)j]);
            data.putD(i, j, v);
        }
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* sv = nullptr;
    testing::internal::CaptureStdout();
    int k = decompSpectra(data, times.data(), waves.data(), &u, &sv, &vt, nullptr, nullptr);
    if (kept) *kept = k;
    TraceCollection* amps = addDecomposition(*u, *vt, *sv);
    delete u;
    delete vt;
    delete sv;
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    if (!e) {
        testing::internal::GetCapturedStdout();
        return nullptr;
    }
    e->mixstepSetDuration(0, abcTime(abcTimes - 1));
    for (const char* o : {"A", "B", "C"}) e->observableInstructions.add(strdup(o));
    for (int o = 0; o < 3; o++) e->viewInfo.putI(("obs" + std::to_string(o) + "-plot").c_str(), 1);
    kSystem.allocParameterInfo(nullptr);
    EXPECT_EQ(e->createTransformedObservables(*amps, projectData), 1);
    kSystem.allocParameterInfo(nullptr);
    testing::internal::GetCapturedStdout();
    return e;
}

// Compiles the model with the values set since, names the experiments, links the
// experiment's measured slots and simulates it with its amplitudes' coefficients.
inline void finishSpectralAbcExperiment(TevrolExperiment* e) {
    testing::internal::CaptureStdout();
    kSystem.compile();
    renameExperiments(kSystem);
    EXPECT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    kSystem.simulate(1, -1);
    updateSVDAmplitudeCoefficients(kSystem, nullptr);
    testing::internal::GetCapturedStdout();
}

}  // namespace screentest
