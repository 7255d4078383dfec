// cpui_experiment_series.cpp: series and equilibrium titrations from the editor's series
// fields. Structural changes (slaves torn down or added, an equilibrium made or removed)
// and the parameter re-allocation after them run in one hold of the structure mutex, so a
// worker never simulates a half-edited model; values are written after it is released.
// Each member that still exists after the change keeps its data assignments; before an
// edit would drop the assignments of members it removes, the user is asked.
#include "cpui_experiment_series.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_experiment.h"
#include "cpui_experiment_commands.h"
#include "cpui_project.h"
#include "cpui_sections.h"
#include "kin_exp.h"
#include "kin_exp_series.h"
#include "kin_system.h"
#include "kin_ui_gate.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "pmutex.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

int logcounter = 0;

namespace {

typedef KineticParameterInfo KPI;

// Parameter type varied by each series type.
const int kSeriesParamTypes[4] = {KPI::PI_INIT_COND, KPI::PI_VOLTAGE, KPI::PI_TEMPERATURE, KPI::PI_SOLVENTCONC};

const char* const kConcentrationConflict =
    "You may not define a series or equilibrium experiment when the experiment is already setup for "
    "pulse-chase.  Your last edit will be discarded.";
const char* const kConditionConflict =
    "You may not define a series when the experiment is already setup for pulse-chase.  Your last edit will "
    "be discarded.";

// What each series type varies, as the step's rows name it.
const char* const kConditionNames[4] = {"concentration", "voltage", "temperature", "solvent concentration"};

std::string keyFor(const char* prefix, int mixstep, const char* reagent, const char* suffix = "") {
    return std::string(prefix) + std::to_string(mixstep) + reagent + suffix;
}

// The selected master the message names; null (ignored) for another experiment, and with
// a trace line for one that is gone or no master: the message was queued before a delete.
KineticExperiment* selectedMaster(ZHashTable* msg, const char* type) {
    int exp = msg->getI("exp", -1);
    if (experimentSelected < 0 || exp != experimentSelected) return nullptr;
    if (exp >= kSystem.experiments.count) {
        trace("%s: experiment %d no longer exists; ignored\n", type, exp);
        return nullptr;
    }
    KineticExperiment* e = kSystem.experiments.vec[exp];
    if (!e->isMaster()) {
        trace("%s: experiment %d is no series master; ignored\n", type, exp);
        return nullptr;
    }
    return e;
}

// The series' mixing step, checked against the experiment's steps.
int selectedMixstep(KineticExperiment* e, const char* type) {
    int m = attributeInt(e->viewInfo, "mixstepSelected", 0);
    if (m < 0 || m >= e->mixstepCount) {
        trace("%s: mixing step %d of experiment %d no longer exists; ignored\n", type, m,
              e->getExperimentIndex());
        return -1;
    }
    return m;
}

int seriesSize(KineticExperiment* e) {
    v2::ZTLVec<KineticExperiment*> members;
    return e->getSeries(members, 1);
}

// Puts the edited field back to what the model holds.
void rebuildPanels() {
    clearModelUI();
    createModelUI();
}

// An equilibrium titration is a master and the one member that holds the titrated
// reagent's other end; a condition series would need members of its own. An experiment
// holds one or the other: the edit that would mix them is refused with the model unchanged.
void refuseMixedSeries(const std::string& text) {
    zuiMessageBox("Conflict", text.c_str());
    seriesEditLog("refused: %s", text.c_str());
    rebuildPanels();
}

// The series type (1 to 3) of a condition that varies across the experiment's series, else 0.
int varyingCondition(KineticExperiment* e) {
    if (attributeInt(e->viewInfo, "isEquilibrium", 0)) return 0;
    for (int t = 1; t <= 3; t++)
        if (e->seriesParamVaries(kSeriesParamTypes[t], -1, 0)) return t;
    return 0;
}

std::string titrationName(KineticExperiment* e) {
    int r = e->reagentIndexForSeries;
    return r >= 0 && r < kSystem.reagentCount() ? std::string(kSystem.reagents.vec[r]) : std::string("a reagent");
}

// A titration's points are each a whole simulation: a number past the bound is refused
// with the model unchanged.
int refuseTitrationPoints(long long steps) {
    if (kineticTitrationPointsValid(steps) && steps >= 0) return 0;
    char text[256];
    snprintf(text, sizeof text,
             "A titration of %lld points is refused: from 0 to %d points are allowed.  Your last edit will be "
             "discarded.",
             steps, KIN_TITRATION_POINTS_MAX);
    zuiMessageBox("Titration", text);
    seriesEditLog("refused: a titration of %lld points", steps);
    rebuildPanels();
    return 1;
}

// A series that would pass the editor's experiment limit is refused whole.
int refuseOverLimit(int n, int k) {
    // In long long: a count near the int's end would overflow the sum and slip under the limit.
    long long after = (long long)kSystem.experiments.count - k + n;
    if (n <= k || after <= KIN_EXPERIMENTS_MAX) return 0;
    char text[256];
    snprintf(text, sizeof text,
             "A series of %d experiments would pass the limit of %d experiments.  Your last edit will be "
             "discarded.",
             n, KIN_EXPERIMENTS_MAX);
    zuiMessageBox("Series", text);
    seriesEditLog("refused: %lld experiments would pass the limit of %d", after, KIN_EXPERIMENTS_MAX);
    rebuildPanels();
    return 1;
}

// A structural edit rebuilds the fit records and a value edit moves the values a running fit
// or DuvAvovi search works from: either is refused while one runs, before anything changed.
int refuseWhileFitting() {
    if (!changeRefusedWhileJobRuns("Series and equilibrium experiments cannot be changed until it ends.  Your "
                                   "last edit will be discarded.",
                                   "Series"))
        return 0;
    seriesEditLog("refused: a fit or DuvAvovi computation is running");
    rebuildPanels();
    return 1;
}

// Holds the structure mutex from the first structural change until released.
struct StructureHold {
    bool held = false;
    void take() {
        if (!held) kSystem.structureMutex.lock();
        held = true;
    }
    void release() {
        if (held) kSystem.structureMutex.unlock();
        held = false;
    }
    ~StructureHold() { release(); }
};

void reallocUnderHold(StructureHold& hold) {
    hold.take();
    kSystem.allocParameterInfo(&systemReparam);
    kSystem.compile();
    hold.release();
    resetDatafit(1);
    seriesEditLog("realloc/compile system");
}

// The record of parameter type in step m of the member at list index (advanced by reagent
// for a concentration); null when the model has none.
KPI* memberParam(int index, int type, int m, int reagent) {
    int count = 0;
    KPI* first = kSystem.paramGet(type, &count, index, m);
    if (type != KPI::PI_INIT_COND) return first;
    if (!first || reagent < 0 || reagent >= count) return nullptr;
    return first + reagent;
}

// Writes the message's values into every member: member j gets "val<j>" when the message
// has one value per member, else every member gets "val0". 1 when a value changed.
int writeValues(KineticExperiment* e, ZHashTable* msg, int n, int type, int m, int reagent) {
    v2::ZTLVec<KineticExperiment*> members;
    int k = e->getSeries(members, 1);
    int changed = 0;
    for (int j = 0; j < k; j++) {
        if (!members[j]) continue;
        char key[32];
        snprintf(key, sizeof key, "val%d", n == k ? j : 0);
        double v = msg->getD(key, 0);
        KPI* pi = memberParam(members[j]->getExperimentIndex(), type, m, reagent);
        if (!pi) {
            trace("%s has no %s parameter in mixing step %d; nothing set\n",
                  attributeText(members[j]->viewInfo, "name", "?").c_str(), KPI::paramTypeName(type), m);
            continue;
        }
        if (type == KPI::PI_INIT_COND) zassert(pi->reagent == reagent && pi->mixstep == m);
        if (pi->value != v) changed = 1;
        pi->value = v;
        seriesEditLog("set series exp%d '%s' to %g", j, pi->name, v);
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Data assignments across a series edit
// ---------------------------------------------------------------------------

// A data assignment of a series member, by the member's place in the series.
struct MemberRef {
    int member, mixstep, slot;
    KineticExperiment::Mixstep::MixstepDataRef ref;
};

// Every data assignment of the series of e. Tearing a series down and building it again
// clears them; they are put back afterwards on the members that still exist.
std::vector<MemberRef> memberRefs(KineticExperiment* e) {
    std::vector<MemberRef> out;
    v2::ZTLVec<KineticExperiment*> members;
    int k = e->getSeries(members, 1);
    for (int j = 0; j < k; j++) {
        KineticExperiment* x = members[j];
        if (!x) continue;
        for (int m = 0; m < x->mixstepCount && m < MAX_MIX_STEPS; m++) {
            ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = x->mixsteps[m].dataRefs;
            for (int i = 0; i < refs.count; i++)
                if (refs.vec[i] && refs.vec[i]->dataId >= 0) out.push_back({j, m, i, *refs.vec[i]});
        }
    }
    return out;
}

void restoreMemberRefs(KineticExperiment* e, const std::vector<MemberRef>& saved) {
    v2::ZTLVec<KineticExperiment*> members;
    int k = e->getSeries(members, 1);
    int restored = 0;
    for (const MemberRef& r : saved) {
        TevrolExperiment* x = r.member < k ? dynamic_cast<TevrolExperiment*>(members[r.member]) : nullptr;
        if (!x || r.mixstep >= x->mixstepCount || r.slot >= x->slotCount()) continue;
        ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = x->mixsteps[r.mixstep].dataRefs;
        if (refs.count < x->slotCount()) refs.setCount(x->slotCount());
        refs.set(r.slot, new KineticExperiment::Mixstep::MixstepDataRef(r.ref));
        x->measuredStale = 1;
        restored++;
    }
    if (restored) seriesEditLog("%d data assignment(s) kept", restored);
}

// The message that puts back the values of parameter type (step m, reagent for a
// concentration) of every member as they were before the field's entry: a plain number
// has already gone into the master (the field writes it) and its edit message, queued
// before this, writes it into every member.
std::string putBackValues(KineticExperiment* e, ZHashTable* msg, int type, int m, int reagent) {
    v2::ZTLVec<KineticExperiment*> members;
    int k = e->getSeries(members, 1);
    char head[160];
    snprintf(head, sizeof head, "type=Kin_SeriesValuesPutBack exp=%d ptype=%d ms=%d which=%d count=%d",
             e->getExperimentIndex(), type, m, reagent, k);
    std::string text = head;
    // A pH field keeps its own number: the model's master value is still the old one.
    int fieldWroteMaster = msg->has("oldVal0") && !strstr(msg->getS("type", ""), "pH");
    for (int j = 0; j < k; j++) {
        KPI* pi = members[j] ? memberParam(members[j]->getExperimentIndex(), type, m, reagent) : nullptr;
        double v = j == 0 && fieldWroteMaster ? msg->getD("oldVal0", 0) : pi ? pi->value : 0;
        char value[48];
        snprintf(value, sizeof value, " v%d=%.17g", j, v);
        text += value;
    }
    return text;
}

// When the series of e is to have count members, the assignments of those past it would
// be dropped: the user chooses first (Save, Discard or Cancel) unless msg is the answer.
// Meanwhile the model is as it was before the entry, so a save keeps what the file had and
// the answer finds what the question saw. 1 when the edit waits for that answer.
int askBeforeDroppingRefs(KineticExperiment* e, ZHashTable* msg, const char* type, int count, int ptype, int m,
                          int reagent) {
    if (msg->getI("dataDropAnswered", 0)) return 0;
    v2::ZTLVec<KineticExperiment*> members;
    e->getSeries(members, 1);
    int refs = 0, losers = 0;
    KineticExperiment* loser = nullptr;
    for (const MemberRef& r : memberRefs(e)) {
        if (r.member < count) continue;
        refs++;
        if (members[r.member] != loser) losers++;
        loser = members[r.member];
    }
    if (!refs) return 0;
    std::string who = losers == 1 ? attributeText(loser->viewInfo, "name", "A series experiment")
                                  : std::to_string(losers) + " series experiments";
    std::string text = who + (losers == 1 ? " would lose its data (" : " would lose their data (") +
                       std::to_string(refs) + (refs == 1 ? " assignment)" : " assignments)") +
                       ": the new series has no member for " + (losers == 1 ? "it" : "them") +
                       ".  Save the project first, or discard the assignments?";
    ZHashTable held(*msg);
    // Routing marks are the delivery's, not the edit's.
    for (const char* mark : {"__used__", "__sendDirect__", "__focusedDispatched__"}) held.putS(mark, nullptr);
    held.putS("type", type);
    held.putI("dataDropAnswered", 1);
    if (!askBeforeDroppingData(&held, "Series Data", text.c_str(), "type=Kin_SeriesEditCancelled")) return 0;
    zMsgQueue("%s", putBackValues(e, msg, ptype, m, reagent).c_str());
    seriesEditLog("asking before %d data assignment(s) are dropped", refs);
    return 1;
}

// The members the concentration entry leaves the series of e with, as the handler below
// builds them: a new titration has two, a titration given up or a list that changes the
// series' size has n, anything else keeps the series as it is.
int concentrationMembersAfter(KineticExperiment* e, int n, int r, int m, int isEquilibrium) {
    int k = seriesSize(e);
    int isEqExperiment = attributeInt(e->viewInfo, "isEquilibrium", 0);
    int sameTitration = isEqExperiment && r == e->reagentIndexForSeries && m == e->mixstepIndexForSeries;
    if (isEquilibrium) return sameTitration ? k : 2;
    if (isEqExperiment && (sameTitration || n > 1)) return n;
    if (n != k && (n != 1 || e->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, m, r))) return n;
    return k;
}

void finish(int modelChanged, int didReparam) {
    if (modelChanged || didReparam) {
        zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
        seriesEditLog("Kin_ModelDirty, modelChanged=%d, didReparam=%d", modelChanged, didReparam);
    }
    if (didReparam) {
        rebuildPanels();
        seriesEditLog("clear/create modelUI (didReparam=1)");
    }
}

}  // namespace

void seriesEditLog(const char* fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    printf("ICSE %03d: %s\n", logcounter, text);
    fflush(stdout);
}

void createSeries(KineticExperiment* master, int count, int reagent, int mixstep, int seriesType) {
    int index = master->getExperimentIndex();
    for (int i = 1; i < count; i++) {
        KineticExperiment* slave = kSystem.addSeriesExperiment(index, reagent, mixstep, seriesType);
        size_t slots = (size_t)observableSlotCount(slave);
        PMutexLock lock(slave->measuredMutex);
        if (slave->measured.size() < slots) slave->measured.resize(slots, nullptr);
    }
    master->updateSeriesFromMaster();
    renameExperiments(kSystem);
}

void createEquilibrium(KineticExperiment* master, double eqStart, double eqEnd, int eqSteps, int reagent,
                       int mixstep) {
    int currentSeriesCount = seriesSize(master);
    zassert(currentSeriesCount == 1);
    createSeries(master, 2, reagent, mixstep, 0);
    master->viewInfo.putI("isEquilibrium", 1);
    master->viewInfo.putD("eqStart", eqStart);
    master->viewInfo.putD("eqEnd", eqEnd);
    master->viewInfo.putI("eqSteps", eqSteps);
    master->viewInfo.putI("eqStepsExp", attributeInt(master->viewInfo, "plotLogX", 0));
    // A titration is plotted one step at a time; the choice it replaces comes back with the
    // plain experiment.
    master->viewInfo.putI(kMixstepDomainBeforeTitration, master->mixstepDomain);
    int smoothing = attributeInt(master->viewInfo, "plotSmoothing", 0);
    if (smoothing) master->viewInfo.putI(kPlotSmoothingBeforeTitration, smoothing);
    if (master->mixstepDomain == -1) master->mixstepDomain = master->mixstepCount - 1;
    // The measured slots of an equilibrium's members as a reopen builds them from the data
    // references, so that a save writes them the same before and after a reopen.
    v2::ZTLVec<KineticExperiment*> series;
    master->getSeries(series, 1);
    for (int j = 0; j < series.count; j++)
        if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(series[j]))
            if (te != master) te->measuredCreateFromMixstepDataRefs(&projectData, 1);
    zMsgQueue("type=ZUISet key=selected val=0 toZUI=Kin_MixstepShowAll%d", experimentSelected);
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=Kin_MixstepShowAll%d", experimentSelected);
}

void handleKin_InitialConcSeriesEdit(ZHashTable* msg) {
    const char* type = "Kin_InitialConcSeriesEdit";
    KineticExperiment* e = selectedMaster(msg, type);
    if (!e) return;
    int n = msg->getI("seriesCount", 0);
    int r = msg->getI("which", -1);
    int m = selectedMixstep(e, type);
    if (m < 0) return;
    if (n < 1 || r < 0 || r >= kSystem.reagentCount()) {
        trace("%s: seriesCount %d or reagent %d out of range; ignored\n", type, n, r);
        return;
    }
    const char* R = kSystem.reagents.vec[r];

    kSystem.saveParameterInfo(systemReparam);
    logcounter++;
    seriesEditLog("Kin_InitialConcSeriesEdit...");

    int isFixed = msg->getI("isFixedConcentration", 0) ? 1 : 0;
    int isPurge = msg->getI("isPurge", 0) ? 1 : 0;
    int isEquilibrium = msg->getI("isEquilibrium", 0) ? 1 : 0;
    std::string fixedKey = keyFor("fixedReagentMix", m, R), purgeKey = keyFor("purgeReagentMix", m, R);
    int holdChanged = (e->viewInfo.has(fixedKey.c_str()) ? 1 : 0) != isFixed ||
                      (e->viewInfo.has(purgeKey.c_str()) ? 1 : 0) != isPurge;

    if (n == 1 && !e->seriesParamVaries(KPI::PI_INIT_COND, m, r) && !holdChanged && !isFixed && !isPurge) {
        seriesEditLog("early out for 1 numeric edit");
        return;
    }
    if (refuseWhileFitting()) return;
    int k = seriesSize(e);
    // A single value that would collapse the series would also delete the chase member.
    int collapses = n == 1 && n != k && e->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, m, r);
    if (attributeInt(e->viewInfo, "isPulseChase", 0) && (n >= 2 || collapses)) {
        zuiMessageBox("Conflict", kConcentrationConflict);
        rebuildPanels();
        return;
    }
    int isEqExperiment = attributeInt(e->viewInfo, "isEquilibrium", 0);
    int sameTitration = isEqExperiment && r == e->reagentIndexForSeries && m == e->mixstepIndexForSeries;
    if (isEquilibrium && !sameTitration) {
        if (int c = varyingCondition(e)) {
            refuseMixedSeries(std::string("You may not define an equilibrium titration when the experiment is a ") +
                              kConditionNames[c] + " series.  Your last edit will be discarded.");
            return;
        }
    }
    if (refuseOverLimit(n, k)) return;
    if (isEquilibrium && refuseTitrationPoints(msg->getI("steps", 0))) return;
    if (askBeforeDroppingRefs(e, msg, "Kin_InitialConcSeriesEdit", concentrationMembersAfter(e, n, r, m, isEquilibrium),
                              KPI::PI_INIT_COND, m, r))
        return;

    std::vector<MemberRef> refs = memberRefs(e);
    int modelChanged = holdChanged, didReparam = 0;
    StructureHold hold;
    if (!isEquilibrium) {
        if (isEqExperiment && ((r == e->reagentIndexForSeries && m == e->mixstepIndexForSeries) || n > 1)) {
            hold.take();
            destroyEquilibrium(e);
            seriesEditLog("destroyEq");
            didReparam = 1;
        }
    } else if (isEqExperiment && r == e->reagentIndexForSeries && m == e->mixstepIndexForSeries) {
        e->viewInfo.putD("eqStart", msg->getD("start", 0));
        e->viewInfo.putD("eqEnd", msg->getD("end", 0));
        e->viewInfo.putI("eqSteps", msg->getI("steps", 0));
        modelChanged = 1;
    } else {
        hold.take();
        destroySeries(e);
        createEquilibrium(e, msg->getD("start", 0), msg->getD("end", 0), msg->getI("steps", 0), r, m);
        seriesEditLog("destroySeries/createEq");
        didReparam = 1;
    }

    k = seriesSize(e);
    if (n != k && (n != 1 || e->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, m, r))) {
        hold.take();
        destroySeries(e);
        createSeries(e, n, r, m, 0);
        seriesEditLog("destroySeries(%d)/createSeries(%d)", k, n);
        didReparam = 1;
    }

    e->viewInfo.putS(purgeKey.c_str(), nullptr);
    e->viewInfo.putS(keyFor("purgeReagentMix", m, R, "Hold").c_str(), nullptr);
    if (isPurge) e->viewInfo.putI(purgeKey.c_str(), 1);
    e->viewInfo.putS(fixedKey.c_str(), nullptr);
    if (isFixed) e->viewInfo.putI(fixedKey.c_str(), 1);

    if (didReparam) {
        hold.take();
        restoreMemberRefs(e, refs);
        reallocUnderHold(hold);
    }
    hold.release();

    if (writeValues(e, msg, n, KPI::PI_INIT_COND, m, r)) modelChanged = 1;
    finish(modelChanged, didReparam);
}

void handleKin_InitialConcSeriesEditpH(ZHashTable* msg) {
    for (int i = 0;; i++) {
        char key[32];
        snprintf(key, sizeof key, "val%d", i);
        if (!msg->has(key)) break;
        msg->putD(key, pow(10.0, 6.0 - msg->getD(key, 0)));
    }
    // The range runs from the lower to the higher concentration: the pH ends swap.
    if (msg->has("steps")) {
        double start = msg->getD("start", 0), end = msg->getD("end", 0);
        msg->putD("start", pow(10.0, 6.0 - end));
        msg->putD("end", pow(10.0, 6.0 - start));
    }
    handleKin_InitialConcSeriesEdit(msg);
}

void handleKin_VoltageOrTemperatureSeriesEdit(ZHashTable* msg) {
    const char* type = "Kin_VoltageOrTemperatureSeriesEdit";
    KineticExperiment* e = selectedMaster(msg, type);
    if (!e) return;
    int n = msg->getI("seriesCount", 0);
    int seriesType = msg->getI("seriesType", 0);
    int m = selectedMixstep(e, type);
    if (m < 0) return;
    if (n < 1 || seriesType < 1 || seriesType > 3) {
        trace("%s: seriesCount %d or seriesType %d out of range; ignored\n", type, n, seriesType);
        return;
    }
    int T = kSeriesParamTypes[seriesType];

    kSystem.saveParameterInfo(systemReparam);
    logcounter++;
    seriesEditLog("Kin_VoltageOrTemperatureSeriesEdit...");

    if (n == 1 && !e->seriesParamVaries(T, m, 0)) {
        seriesEditLog("early out for 1 numeric edit");
        return;
    }
    if (refuseWhileFitting()) return;
    int k = seriesSize(e);
    int collapses = n == 1 && n != k && e->seriesParamVariesAndExclusively(T, m, 0);
    if (attributeInt(e->viewInfo, "isPulseChase", 0) && (n >= 2 || collapses)) {
        zuiMessageBox("Conflict", kConditionConflict);
        rebuildPanels();
        return;
    }
    if (attributeInt(e->viewInfo, "isEquilibrium", 0) && n >= 2) {
        refuseMixedSeries(std::string("You may not define a ") + kConditionNames[seriesType] +
                          " series when the experiment is an equilibrium titration of " + titrationName(e) +
                          ".  Your last edit will be discarded.");
        return;
    }
    if (refuseOverLimit(n, k)) return;
    int rebuilds = n != k && (n != 1 || e->seriesParamVariesAndExclusively(T, m, 0));
    if (rebuilds && askBeforeDroppingRefs(e, msg, "Kin_VoltageOrTemperatureSeriesEdit", n, T, m, 0)) return;

    int didReparam = 0;
    if (rebuilds) {
        std::vector<MemberRef> refs = memberRefs(e);
        StructureHold hold;
        hold.take();
        destroySeries(e);
        createSeries(e, n, 0, m, seriesType);
        restoreMemberRefs(e, refs);
        seriesEditLog("destroySeries(%d)/createSeries(%d)", k, n);
        didReparam = 1;
        reallocUnderHold(hold);
    }
    int modelChanged = writeValues(e, msg, n, T, m, 0);
    finish(modelChanged, didReparam);
}

void handleKin_SeriesEditCancelled(ZHashTable*) {
    seriesEditLog("edit cancelled: the series and its data stay as they were");
    rebuildPanels();
}

void handleKin_SeriesValuesPutBack(ZHashTable* msg) {
    int exp = 0, count = 0, type = msg->getI("ptype", 0), m = msg->getI("ms", -1), r = msg->getI("which", -1);
    if (!zMsgIntIn(msg, "exp", 0, kSystem.experiments.count - 1, &exp)) return;
    if (!zMsgIntIn(msg, "count", 1, KIN_EXPERIMENTS_MAX, &count)) return;
    if (std::find(std::begin(kSeriesParamTypes), std::end(kSeriesParamTypes), type) == std::end(kSeriesParamTypes) ||
        m < 0 || m >= kSystem.experiments.vec[exp]->mixstepCount) {
        trace("Kin_SeriesValuesPutBack: parameter type %d or step %d out of range; ignored\n", type, m);
        return;
    }
    v2::ZTLVec<KineticExperiment*> members;
    int k = kSystem.experiments.vec[exp]->getSeries(members, 1);
    for (int j = 0; j < k && j < count; j++) {
        char key[32];
        snprintf(key, sizeof key, "v%d", j);
        KPI* pi = members[j] ? memberParam(members[j]->getExperimentIndex(), type, m, r) : nullptr;
        if (pi && msg->has(key)) pi->value = msg->getD(key, pi->value);
    }
    seriesEditLog("values put back while the question is open");
    zMsgQueue("type=Kin_ModelDirty exp=%d", exp);
    rebuildPanels();
}

void handleKin_SeriesFactorApplied(ZHashTable* msg) {
    const char* factor = msg->getS("factor", "");
    const char* box = !strcmp(factor, "scale") ? "seriesScaling" : !strcmp(factor, "offset") ? "seriesOffset" : nullptr;
    int exp = 0;
    if (!box) {
        trace("Kin_SeriesFactorApplied: unknown factor '%s'; ignored\n", factor);
        return;
    }
    if (!zMsgIntIn(msg, "exp", 0, kSystem.experiments.count - 1, &exp)) return;
    if (ZUI* z = ZUI::zuiFindByName(kinWidgetName(box, exp).c_str())) z->putI("selected", 0);
}

namespace {

ZMsgRegister registerSeriesEditCancelled("Kin_SeriesEditCancelled", handleKin_SeriesEditCancelled);
ZMsgRegister registerSeriesValuesPutBack("Kin_SeriesValuesPutBack", handleKin_SeriesValuesPutBack);

}  // namespace
