// kin_exp_series.cpp: switching the series scale and offset factors on and off,
// baking fitted factors into the data references and taking them out again.
#include "kin_exp_series.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kin_hooks.h"
#include "kin_project.h"
#include "kin_exp.h"
#include "kin_system.h"
#include "pmutex.h"
#include "zmsg.h"
#include "ztrace.h"

namespace {

// One kind of series factor: its switch key, its expression rewrites and its texts.
struct SeriesFactorKind {
    const char* key;       // viewInfo switch
    const char* prefix;    // observable constant prefix
    const char* factor;    // "factor" of the event that tells the screens it was baked in
    const char* message;   // switching message type
    const char* title;     // message box title
    int (*add)(ZTmpStr&, const char*);
    int (*remove)(ZTmpStr&);
};

const SeriesFactorKind kScale = {"fitSeriesWithScaling", "scale_", "scale",
                                 "Kin_FitSeriesWithScaling", "Observable Scaling",
                                 addSeriesScaleToExpression, removeSeriesScaleFromExpression};
const SeriesFactorKind kOffset = {"fitSeriesWithOffset", "offset_", "offset",
                                  "Kin_FitSeriesWithOffset", "Observable Offset",
                                  addSeriesOffsetToExpression, removeSeriesOffsetFromExpression};

// A fitted scale this close to 0 would turn the data into inf or NaN.
const double kSmallestScale = 1e-12;

int setSeriesFactor(KineticExperiment* experiment, int on, const SeriesFactorKind& kind) {
    if (!experiment || on == experiment->viewInfo.getI(kind.key, 0)) return 0;
    v2::ZTLVec<KineticExperiment*> members;
    experiment->getSeries(members, 1);
    experiment->viewInfo.putI(kind.key, on);
    int missing = 0;
    for (KineticExperiment* m : members) {
        std::string suffix = m->seriesFactorSuffix();
        for (int j = 0; j < m->observableInstructions.count; j++) {
            ZTmpStr text("%s", m->observableInstructions.vec[j] ? m->observableInstructions.vec[j] : "");
            int changed = on ? kind.add(text, suffix.c_str()) : kind.remove(text);
            if (!changed) {
                if (!on) missing = 1;
                continue;
            }
            free(m->observableInstructions.vec[j]);
            m->observableInstructions.vec[j] = strdup(text.s);
        }
    }
    return missing;
}

// The experiment at index "exp" (dflt without it), null when outside the list.
KineticExperiment* experimentFromMsg(ZHashTable* msg, int dflt) {
    int index = dflt;
    if (!zMsgIntIn(msg, "exp", 0, kSystem.experiments.count - 1, &index)) return nullptr;
    return kSystem.experiments.vec[index];
}

void recompileAndMarkDirty() {
    {
        PMutexLock lock(kSystem.structureMutex);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    zMsgQueue("type=Kin_ModelDirty exp=-1");
}

void switchFactor(ZHashTable* msg, const SeriesFactorKind& kind, const SeriesFactorKind& other) {
    int on = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &on)) return;
    KineticExperiment* e = experimentFromMsg(msg, experimentSelected);
    if (!e || on == e->viewInfo.getI(kind.key, 0)) return;
    int missing = 0;
    // Scale and offset are never both on after a change.
    if (e->viewInfo.getI(other.key, 0)) missing |= setSeriesFactor(e, 0, other);
    missing |= setSeriesFactor(e, on, kind);
    if (missing) {
        kinMessageBox(kind.title,
                      "The scale/offset factor could not be found for 1 or more observable expressions.  "
                      "You may need to manually remove these, since it appears you have edited the "
                      "expression(s) since the factors were automatically added for you.");
    }
    recompileAndMarkDirty();
}

// Bakes the fitted factors of the n-th master's series into its members' references,
// then switches the factors off. Nothing changes when a factor is missing or unusable.
void applyFactor(ZHashTable* msg, const SeriesFactorKind& kind) {
    int n = 0;  // the n-th master, not an index into the experiments
    if (!zMsgIntIn(msg, "exp", 0, kSystem.experiments.count - 1, &n)) return;
    int index = getIndexForNthMasterExperiment(kSystem, n);
    if (index < 0) {
        trace("ERROR: there is no master experiment %d to apply the series factors to\n", n + 1);
        return;
    }
    KineticExperiment* master = kSystem.experiments.vec[index];
    v2::ZTLVec<KineticExperiment*> members;
    master->getSeries(members, 1);
    std::vector<double> values;
    for (size_t i = 0; i < members.size(); i++) {
        std::string name = std::string(kind.prefix) + std::to_string(n + 1) + getExperimentSeriesSuffix((int)i);
        KineticParameterInfo* p = kSystem.paramGetByName(name.c_str());
        if (!p) {
            trace("ERROR: the series factor %s was not found; nothing was applied\n", name.c_str());
            return;
        }
        if (&kind == &kScale && fabs(p->value) < kSmallestScale) {
            trace("ERROR: the series factor %s is %g; nothing was applied\n", name.c_str(), p->value);
            return;
        }
        values.push_back(p->value);
    }
    for (size_t i = 0; i < members.size(); i++) {
        TevrolExperiment* m = dynamic_cast<TevrolExperiment*>(members[i]);
        if (!m) continue;
        if (&kind == &kScale && values[i] != 1.0) m->mixstepDataRefsScale(1.0 / values[i], -1);
        if (&kind == &kOffset && values[i] != 0.0) m->mixstepDataRefsTranslate(-values[i], -1);
    }
    zMsgQueue("type=Kin_SeriesFactorApplied factor=%s exp=%d; type=%s exp=%d", kind.factor, index, kind.message,
              index);
}

void revertFactor(ZHashTable* msg, const SeriesFactorKind& kind) {
    KineticExperiment* e = experimentFromMsg(msg, 0);
    if (!e) return;
    v2::ZTLVec<KineticExperiment*> members;
    e->getSeries(members, 1);
    for (KineticExperiment* member : members) {
        TevrolExperiment* m = dynamic_cast<TevrolExperiment*>(member);
        if (!m) continue;
        if (&kind == &kOffset) {
            m->mixstepDataRefsUntranslate(-1);
            continue;
        }
        // The references of transformed observables hold singular values as their scale.
        int first, last;
        m->observablesTransformedCount(&first, &last);
        for (int slot = 0; slot < m->slotCount(); slot++) {
            if (first >= 0 && slot >= first && slot <= last) continue;
            m->mixstepDataRefsUnscale(slot);
        }
    }
    zMsgQueue("type=Kin_ModelDirty exp=-1");
}

}  // namespace

int setSeriesScaling(KineticExperiment* experiment, int on) {
    return setSeriesFactor(experiment, on, kScale);
}

int setSeriesOffset(KineticExperiment* experiment, int on) {
    return setSeriesFactor(experiment, on, kOffset);
}

void handleKin_FitSeriesWithScaling(ZHashTable* msg) {
    switchFactor(msg, kScale, kOffset);
}

void handleKin_FitSeriesWithOffset(ZHashTable* msg) {
    switchFactor(msg, kOffset, kScale);
}

void handleKin_ApplyScaleFactor(ZHashTable* msg) {
    applyFactor(msg, kScale);
}

void handleKin_ApplyOffsetFactor(ZHashTable* msg) {
    applyFactor(msg, kOffset);
}

void handleKin_RevertScaleFactor(ZHashTable* msg) {
    revertFactor(msg, kScale);
}

void handleKin_RevertOffsetFactor(ZHashTable* msg) {
    revertFactor(msg, kOffset);
}

static ZMsgRegister registerFitSeriesWithScaling("Kin_FitSeriesWithScaling", handleKin_FitSeriesWithScaling);
static ZMsgRegister registerFitSeriesWithOffset("Kin_FitSeriesWithOffset", handleKin_FitSeriesWithOffset);
static ZMsgRegister registerApplyScaleFactor("Kin_ApplyScaleFactor", handleKin_ApplyScaleFactor);
static ZMsgRegister registerRevertScaleFactor("Kin_RevertScaleFactor", handleKin_RevertScaleFactor);
static ZMsgRegister registerApplyOffsetFactor("Kin_ApplyOffsetFactor", handleKin_ApplyOffsetFactor);
static ZMsgRegister registerRevertOffsetFactor("Kin_RevertOffsetFactor", handleKin_RevertOffsetFactor);
