// cpui_field_source.cpp: the number fields' lookups of model values by id.
#include "cpui_field_source.h"

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_pathconstraint.h"
#include "zuivar.h"

namespace {

using KPI = KineticParameterInfo;

// The experiment's index in the live model, -1 for system-wide records; -2 when the
// experiment has gone.
int experimentIndexOfId(int id) {
    // System-wide records use -1 as their experiment index, so a vanished experiment needs the
    // separate value -2; otherwise its field would find a system-wide record instead.
    if (id < 0) return -1;
    // The index is worked out from the id at each lookup: if experiment id 7 moves from index 2 to
    // 1 because an earlier one was removed, the field still finds it.
    KineticExperiment* e = kSystem.getExperimentById(id);
    return e ? e->getExperimentIndex() : -2;
}

void* paramLookup(ZUI* field) {
    int experiment = experimentIndexOfId(field->getI("srcExpId", -1));
    if (experiment == -2) return nullptr;
    // The list holds indices into paramInfo for one type, experiment and step, and srcPlace picks
    // among them: with a list of 4, 9, 12 and place 1, the field shows paramInfo[9]. A list that
    // has become shorter gives null rather than a neighbour's value.
    const std::vector<int>* at =
        kSystem.paramInfo.positions(field->getI("srcType", 0), experiment, field->getI("srcStep", 0));
    int k = field->getI("srcPlace", -1);
    if (!at || k < 0 || k >= (int)at->size()) return nullptr;
    return &kSystem.paramInfo[(size_t)(*at)[(size_t)k]].value;
}

void* mixstepLookup(ZUI* field) {
    KineticExperiment* e = kSystem.getExperimentById(field->getI("srcExpId", -1));
    int step = field->getI("srcStep", -1);
    // The step is checked against the present count, since steps may have been removed after the
    // field was set up.
    if (!e || step < 0 || step >= e->mixstepCount) return nullptr;
    return field->getI("srcDilution", 0) ? &e->mixsteps[step].dilution : &e->mixsteps[step].duration;
}

void* pathTargetLookup(ZUI* field) {
    int i = field->getI("srcPlace", -1);
    if (i < 0 || i >= kSystemPaths.eqProductTargets.count) return nullptr;
    return &kSystemPaths.eqProductTargets.vec[i];
}

void* analyticGuessLookup(ZUI* field) {
    // The same parameter name can be looked up on either side, so srcRepo decides which fit data
    // is searched.
    FitData& fd = field->getI("srcRepo", 0) ? userDirectedAFit_repo : userDirectedAFit;
    ParamInfo* p = fd.paramByName(field->getS("srcName", ""));
    return p ? &p->initValue : nullptr;
}

// Run from useSource before a field names its source, and does its work only the first time.
void registerLookups() {
    static int done = 0;
    if (done) return;
    done = 1;
    // A background run reads the model's values and steps under the structure lock (a
    // titration gives way).
    zuiVarSourceRegister("kinParam", paramLookup, &kSystem.structureMutex);
    zuiVarSourceRegister("kinMixstep", mixstepLookup, &kSystem.structureMutex);
    zuiVarSourceRegister("kinPathTarget", pathTargetLookup);
    zuiVarSourceRegister("kinAnalyticGuess", analyticGuessLookup);
}

void useSource(ZUI* field, const char* source) {
    registerLookups();
    // Any fixed address from earlier use is cleared, so that the value comes through the named
    // lookup.
    field->putP("valPtr", nullptr, 0, 1);
    field->putS("valSource", source);
}

}  // namespace

void fieldShowParam(ZUI* field, const KineticParameterInfo& p) {
    const std::vector<int>* at = kSystem.paramInfo.positions(p.type, p.experiment, p.mixstep);
    int place = -1;
    // The match is by address, not by content: a copy with equal values finds no place and takes
    // the fallback below.
    for (size_t k = 0; at && k < at->size(); k++)
        if (&kSystem.paramInfo[(size_t)(*at)[k]] == &p) place = (int)k;
    KineticExperiment* e = p.experiment >= 0 && p.experiment < kSystem.experiments.count
                               ? kSystem.experiments.vec[p.experiment]
                               : nullptr;
    if (place < 0 || (p.experiment >= 0 && !e)) {
        field->putS("valSource", nullptr);
        field->putD("val", p.value);
        return;
    }
    useSource(field, "kinParam");
    field->putI("srcType", p.type);
    // A system-wide record is stored as -1, which experimentIndexOfId turns back into index -1.
    field->putI("srcExpId", e ? e->id : -1);
    field->putI("srcStep", p.mixstep);
    field->putI("srcPlace", place);
}

void fieldShowMixstep(ZUI* field, KineticExperiment* e, int step, int dilution) {
    useSource(field, "kinMixstep");
    field->putI("srcExpId", e ? e->id : -1);
    field->putI("srcStep", step);
    field->putI("srcDilution", dilution);
}

void fieldShowPathTarget(ZUI* field, int i) {
    useSource(field, "kinPathTarget");
    field->putI("srcPlace", i);
}

void fieldShowAnalyticGuess(ZUI* field, int repo, const char* name) {
    useSource(field, "kinAnalyticGuess");
    field->putI("srcRepo", repo);
    field->putS("srcName", name ? name : "");
}
