// full_seed_parts.h: the project of the fuzz seed "full", built by the fuzz seed writer
// (tests/fuzz/fuzz_seeds.cpp) and by the tests that run it: "A = B\nB = C", a repository
// of sampled traces, an experiment observing B and scale_1a*C with a series member over A,
// a fitted global fit, the last model fit and a DuvAvovi store. No test framework here:
// the seed writer is a plain program.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "duvavovi_store_fixture.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_options.h"
#include "kin_project.h"
#include "kin_system.h"

namespace fullseed {

// Builds a trace whose time at column c is 0.25 * c and whose value at row r is c + 0.5 * r, so
// column 3, row 1 holds 3.5 at time 0.75. The trace is allocated here and not freed here.
inline KineticTrace* sampleTrace(int rows, int cols, int sigma) {
    KineticTrace* t = new KineticTrace(rows, 0);
    std::vector<double> v((size_t)rows), s((size_t)rows, 0.1);
    for (int c = 0; c < cols; c++) {
        for (int r = 0; r < rows; r++) v[(size_t)r] = c + 0.5 * r;
        // The 0.1 sigmas are passed only when asked for; otherwise the trace gets a null sigma
        // pointer.
        t->add(0.25 * c, v.data(), nullptr, sigma ? s.data() : nullptr);
    }
    t->attributes.putD("sigmaAvgExternal", 0.125);
    return t;
}

inline void fillRepository(ProjectData& data) {
    data.properties.putS("owner", "lab");
    v2::ZTLVec<KineticTrace*> vec;
    // The two traces differ on purpose in shape: one row with sigmas, then two rows without.
    vec.add(sampleTrace(1, 4, 1));
    vec.add(sampleTrace(2, 4, 0));
    TraceCollection* c = data.addAsCollection(vec);
    c->properties.putS("name", "series");
    c->properties.putS("headerText", "measured at 25 C\n");
    c->properties.putI("plot", 1);
    KineticTrace* lone = sampleTrace(1, 6, 1);
    // Unlike the pair above, this trace is added to the repository first and then wrapped in a
    // collection of its own.
    data.add(lone);
    data.addAsCollection(lone)->properties.putS("name", "lone");
}

// Clears the record before filling it, so whatever a caller wants to keep in it must be set
// afterwards.
inline void fitModel(FitData& fit) {
    fit.clear();
    fit.fitFuncType = FT_MODEL;
    fit.normalizeType = ntSigma;
    const char* names[] = {"k+1", "k-1", "k+2", "k-2"};
    double values[] = {2.0, 0.5, 1.0, 0.25};
    for (int i = 0; i < 4; i++) {
        fit.addParameter(names[i], values[i], 1, i == 1 ? CT_BOUNDED : CT_NONNEGATIVE);
        // Best-fit values sit 12.5% above the starting values, so the two stay distinguishable:
        // k+1 starts at 2.0 and ends at 2.25.
        fit.paramByName(names[i])->bestFitVal = values[i] * 1.125;
    }
    fit.chi2 = 2.5;
    fit.dof = 44;
    fit.properties.putS("fitStopReason", "small gradient");
}

inline void fillDuvAvoviStore(DuvAvoviData& d) {
    using namespace duvstore;
    // Arguments are in the order k+1, k-1, k+2; k-2 has no entry in the store's fits.
    auto v = [](double a, double b, double c) { return Values{{"k+1", a}, {"k-1", b}, {"k+2", c}}; };
    setBest(d, v(2, 0.5, 1), 1.0);
    d.settings.putI("enabled", 0);
    d.settings.putD("k+1-MIN", 0.1);
    d.settings.putD("k+1-MAX", 20);
    d.chi2Min = 1.0;
    d.chi2Max = 3.0;
    // Each boundary set begins with the best fit's own point at chi2 1.0, so a change to setBest's
    // values above must be repeated in all three.
    addBoundarySet(d, "k+1",
                   {{v(2, 0.5, 1), 1.0}, {v(1.5, 0.45, 1), 1.1}, {v(2.6, 0.55, 1.1), 1.15}, {v(1, 0.4, 0.9), 2.0}});
    addBoundarySet(d, "k-1", {{v(2, 0.5, 1), 1.0}, {v(2.2, 0.42, 1), 1.05}, {v(1.8, 0.58, 1), 1.3}});
    addBoundarySet(d, "k+2", {{v(2, 0.5, 1), 1.0}, {v(2, 0.5, 0.7), 1.2}, {v(2, 0.5, 1.4), 1.4}});
    // Three steps over 1 to 4 and 0.2 to 0.8 have centres 1.5, 2.5, 3.5 and 0.3, 0.5, 0.7. Eight
    // of the nine combinations are given; (3.5, 0.7) is absent.
    addGrid(d, "k+1", "k-1", 3, 1, 4, 0.2, 0.8,
            {{v(1.5, 0.3, 1), 1.18}, {v(2.5, 0.3, 1), 1.6}, {v(3.5, 0.3, 1), 2.5}, {v(1.5, 0.5, 1), 1.5},
             {v(2.5, 0.5, 1), 2.0}, {v(3.5, 0.5, 1), 2.4}, {v(1.5, 0.7, 1), 2.2}, {v(2.5, 0.7, 1), 3.0}});
    addGrid(d, "k+1", "k+2", 2, 1, 3, 0.5, 1.5,
            {{v(1.5, 0.5, 0.8), 1.3}, {v(2.5, 0.5, 0.8), 1.7}, {v(1.5, 0.5, 1.2), 1.4}});
    d.boundariesComplete = 1;
    d.gridsComplete = 1;
    d.stale = 0;
    // Writable arrays, because a string literal does not convert to the char* that the name list
    // holds.
    char a[] = "k+1", b[] = "k-1", c[] = "k+2";
    char* names[3] = {a, b, c};
    d.newScatterPlot(0.5, names);
}

// Builds the project in the live model (which the caller has cleared); 1 when it was built.
inline int buildFullProject() {
    if (kSystem.reactionsAddByFullText("A = B\nB = C") != 1) return 0;
    fillRepository(projectData);
    // Both experiments below refer to this one repository trace by its id, so the repository must
    // be filled first.
    int id = projectData.traces.vec[0]->attributes.getI("id", -1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    if (!e) return 0;
    e->observableInstructions.add(strdup("B"));
    e->observableInstructions.add(strdup("scale_1a*C"));
    e->mixstepSetDuration(0, 3);
    e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    e->viewInfo.putS("name", "Experiment 1a");
    KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    dynamic_cast<TevrolExperiment*>(member)->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, 0, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    // Runs after both experiments have their trace references, from which the measured data is
    // made.
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    fitModel(globalFit);
    fitModel(lastModelFit);
    // Copied only once kSystem is compiled and has its measured data, and attached after fitModel
    // has cleared the record. The copy is handed over through ownsSystems, so nothing here deletes
    // it.
    TevrolSystem* copy = new TevrolSystem;
    copy->copy(kSystem, 1, 0);
    lastModelFit.fitSystem = copy;
    lastModelFit.ownsSystems = true;
    copy->experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
    fillDuvAvoviStore(gDuvAvoviData);
    return 1;
}

}  // namespace fullseed
