// spectra_model_fixture.h: the "A = B" experiment the spectral tests observe as A and B.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fitdata.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_fit.h"
#include "kin_system.h"
#include "kin_util.h"
#include "model_fit_fixture.h"
#include "zmat.h"

// Adds the reaction (once) and an experiment observing A and B, both plotted, over 5 s.
inline TevrolExperiment* addABExperiment(TevrolSystem& sys, int id) {
    if (sys.reagentCount() == 0) {
        EXPECT_EQ(sys.reactionsAddByFullText("A = B"), 1);
    }
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
    e->id = id;
    e->mixstepSetDuration(0, 5.0);
    e->viewInfo.putD("integratorErrorTolerance", 1e-10);
    e->observableInstructions.add(strdup("A"));
    e->observableInstructions.add(strdup("B"));
    e->viewInfo.putI("obs0-plot", 1);
    e->viewInfo.putI("obs1-plot", 1);
    return e;
}

// Rates k+1 = k, k-1 = 0, A0 = 1, B0 = 0; compiles.
inline void setABParameters(TevrolSystem& sys, double k) {
    sys.allocParameterInfo(nullptr);
    sys.paramSetReactionRate(0, k);
    sys.paramSetReactionRate(1, 0.0);
    int a = sys.reagentFindByName("A");
    for (KineticParameterInfo& p : sys.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == a ? 1.0 : 0.0;
    sys.compile();
}

// A decomposition's amplitudes (u) and basis spectra (vt) as single-series repository
// traces, the amplitudes plotted and marked with their singular values (s); returns the
// amplitudes' collection, which names the basis spectra's ("idVt").
inline TraceCollection* addDecomposition(KineticTrace& u, KineticTrace& vt, ZMat& s) {
    v2::ZTLVec<KineticTrace*> us, vs;
    kineticTraceSplit(u, us, 1);
    kineticTraceSplit(vt, vs, 1);
    for (size_t i = 0; i < us.size(); i++) {
        us[i]->attributes.putI("plot", 1);
        us[i]->attributes.putD("singularValue", s.getD((int)i, 0));
    }
    TraceCollection* amps = projectData.addAsCollection(us);
    TraceCollection* basis = projectData.addAsCollection(vs);
    amps->properties.putI("idVt", basis->properties.getI("id"));
    return amps;
}

// A model fit of the measured data of fit (jac: its Jacobian copy) without weights;
// returns the set-up's parameter count.
inline int setupModelFit(FitData& fd, TevrolSystem& fit, TevrolSystem& jac) {
    modelfit::modelFitRecord(fd, fit, jac);
    return setupExpFitDataContexts(fd, 9999);
}

// Deterministic normal deviates (Box-Muller over a fixed linear congruential stream).
struct Noise {
    unsigned long long s;
    explicit Noise(unsigned long long seed = 12345) : s(seed) {}
    double uniform() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return ((s >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() { return sqrt(-2 * log(uniform())) * cos(2 * M_PI * uniform()); }
};
