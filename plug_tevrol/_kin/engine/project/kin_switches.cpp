// kin_switches.cpp: the switches of a project bounded to 0 or 1 after a file is read.
#include "kin_switches.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_duvavovi2.h"
#include "kin_project.h"
#include "kin_util.h"
#include "ztrace.h"

namespace {

const char* const kProjectOptionSwitches[] = {
    "plotObservableBounds",      "plotStdErrBounds",         "plotBestModelFit",
    "includeNonRateParamsInDuvavovi", "continuousSim",       "rateBoundariesDisplay",
    "rateDependencyDisplay",     "constantBoundariesDisplay", "initConcFitDisplay",
    "fitLevmarBox",              "fitLevmarLn",              "fitLevmarCycle",
    "fitLevmarLinear",           "forceHomogenousNormalization", "ExperimentEditorPlotSingle",
    "DataRepoPlotSingle",        "generateSpectralDifference",
};

const char* const kModelSwitches[] = {
    "visualizeModel", "modelFitIcons", "modelReactionNumbers", "modelRepeatReactionUI",
    "ea_kcal",        "freeEnergyPathOverlap", "feJoules",
};

const char* const kExperimentSwitches[] = {
    "expPlot",          "plotCombined",          "autoScalePlot",        "plotSimSteps",
    "thickLines",       "plotLogX",              "eqStepsExp",           "plotResiduals",
    "excludeFromGlobalFits", "customWeightingProfile", "customWeightingProfile_decay",
    "singleMolecule",   "fitSeriesWithScaling",  "fitSeriesWithOffset",  "incrementalTitration",
    "useTitrationProfile",
};

const char* const kFitSwitches[] = {
    "fitSpectraComponentsPerExperiment", "fitSpectraAllowNegativeAbsorbance", "fitSpectraTotal3D",
};

const char* const kCollectionSwitches[] = {"logX", "logZ", "animate", "plot"};
const char* const kTraceSwitches[] = {"plot"};
const char* const kDuvAvoviSwitches[] = {"enabled"};

void boundSwitch(ZHashTable& table, const char* key) {
    if (!table.has(key)) return;
    double v = attributeNumber(table, key, 0);
    if (v == 0 || v == 1) return;
    trace("switch %s = %g read as 1\n", key, v);
    table.putI(key, 1);
}

template <size_t N>
void bound(ZHashTable& table, const char* const (&keys)[N]) {
    for (const char* key : keys) boundSwitch(table, key);
}

int startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Switches of an experiment's observable slots and zero rates, one per number:
// "obs<n>-plot" and "singleMoleculeRate<n>".
void boundNumberedSwitches(ZHashTable& table) {
    std::vector<std::string> keys;
    table.lock();
    for (int i = 0; i < table.size; i++) {
        const char* key = table.getKey(i, nullptr, 1);
        if (!key) continue;
        std::string k(key);
        size_t n = k.size();
        int slot = startsWith(k, "obs") && n > 8 && k.compare(n - 5, 5, "-plot") == 0;
        if (slot || startsWith(k, "singleMoleculeRate")) keys.push_back(k);
    }
    table.unlock();
    for (const std::string& k : keys) boundSwitch(table, k.c_str());
}

}  // namespace

void boundProjectOptionSwitches(ZHashTable& options) { bound(options, kProjectOptionSwitches); }

int isProjectOptionSwitch(const char* key) {
    for (const char* s : kProjectOptionSwitches)
        if (key && !strcmp(s, key)) return 1;
    return 0;
}

void boundLoadedSwitches() {
    bound(kSystem.viewInfo, kModelSwitches);
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!e) continue;
        bound(e->viewInfo, kExperimentSwitches);
        boundNumberedSwitches(e->viewInfo);
    }
    bound(globalFit.properties, kFitSwitches);
    for (int i = 0; i < projectData.collections.count; i++)
        if (TraceCollection* c = projectData.collections.vec[i]) bound(c->properties, kCollectionSwitches);
    for (int i = 0; i < projectData.traces.count; i++)
        if (KineticTrace* t = projectData.traces.vec[i]) bound(t->attributes, kTraceSwitches);
    bound(gDuvAvoviData.settings, kDuvAvoviSwitches);
}

void boundLoadedFitWeights() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!e || !e->viewInfo.has("fitWeight")) continue;
        double v = attributeNumber(e->viewInfo, "fitWeight", NAN);
        double w = !std::isfinite(v) ? 1.0 : v < kFitWeightMin ? kFitWeightMin : v > kFitWeightMax ? kFitWeightMax : v;
        if (w == v) continue;
        trace("experiment %d: fitWeight = %g read from the file is outside %g..%g; read as %g\n", i + 1, v,
              kFitWeightMin, kFitWeightMax, w);
        e->viewInfo.putD("fitWeight", w);
    }
}
