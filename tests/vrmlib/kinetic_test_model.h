// kinetic_test_model.h: builds small kinetic models for the virtual-machine,
// compiler and simulation tests: a mechanism text, experiments with mixing steps,
// and a parameter table laid out as the parameter allocation lays it out (rate
// constants in reaction order with pIndex = reaction, observable constants with
// pIndex = their table position, initial concentrations per experiment, mixing
// step and reagent), with the values and constants a test chooses. The records are
// the code's own blank records; KineticParams.TestModelTableIsTheAllocatorsTable
// checks the layout against the allocation.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kineticbase.h"

namespace kintest {

using KPI = KineticParameterInfo;

inline KPI record(int type, const char* name, double value) {
    KPI p = KPI::blank(type);
    p.value = value;
    snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// Rates in reaction order (missing ones 0), the named observable constants, and
// every initial concentration 0.
inline void allocParams(KineticSystem& s, const std::vector<double>& rates,
                        const std::vector<std::pair<std::string, double>>& consts = {}) {
    s.paramInfo.clear();
    for (int r = 0; r < s.reactionCount(); r++) {
        KPI p = record(KPI::PI_REACTION_RATE, s.reactionGetRateName(r), r < (int)rates.size() ? rates[(size_t)r] : 0.0);
        p.reaction = r;
        p.qIndex = p.pIndex = r;
        s.paramInfo.add(p);
    }
    for (size_t k = 0; k < consts.size(); k++) {
        KPI p = record(KPI::PI_OBS_CONST, consts[k].first.c_str(), consts[k].second);
        p.obsConst = (int)k;
        p.qIndex = p.pIndex = (int)s.paramInfo.count;
        s.paramInfo.add(p);
    }
    int base = (int)s.paramInfo.count, R = s.reagentCount();
    for (int e = 0; e < s.experiments.count; e++) {
        for (int m = 0; m < s.experiments.vec[e]->mixstepCount; m++) {
            for (int r = 0; r < R; r++) {
                KPI p = record(KPI::PI_INIT_COND, s.reagents.vec[r], 0.0);
                p.experiment = e;
                p.reagent = r;
                p.mixstep = m;
                p.qIndex = (int)s.paramInfo.count;
                p.pIndex = base + r;
                s.paramInfo.add(p);
            }
        }
    }
}

inline void setIC(KineticSystem& s, int experiment, int mixstep, const char* reagent, double v) {
    int r = s.reagentFindByName(reagent);
    for (auto& p : s.paramInfo)
        if (p.type == KPI::PI_INIT_COND && p.experiment == experiment && p.mixstep == mixstep && p.reagent == r)
            p.value = v;
}

inline void addPartial(KineticSystem& s, const char* name) {
    s.partialReagents.add(strdup(name));
}

inline void addObservable(KineticExperiment* e, const char* text) {
    e->observableInstructions.add(strdup(text));
}

}  // namespace kintest
