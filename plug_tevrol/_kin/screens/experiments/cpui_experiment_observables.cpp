// cpui_experiment_observables.cpp: the observable handlers of the experiment editor:
// typing and deleting expressions (with the pulse-chase marker) and edits of the
// observable constants.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "dlg_misc.h"
#include "kin_exp.h"
#include "kin_ui_gate.h"
#include "kin_ui_names.h"
#include "tbutil_plotcolors.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zrgbhsv.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// The viewInfo keys that hold one entry per observable slot.
const char* const kPerSlotKeys[] = {"observableSpectraId%d", "obs%d-plot", "obs%d-color"};

// The selected experiment, or null with a trace line when none is (an empty project, or
// a message queued for one that is gone): the handlers below act on it alone.
KineticExperiment* selectedFor(ZHashTable* msg) {
    // With an empty project count is 0, so no index passes. The same test catches a selection left
    // beyond the end after experiments were removed.
    if (experimentSelected >= 0 && experimentSelected < kSystem.experiments.count)
        return kSystem.experiments.vec[experimentSelected];
    trace("%s: no experiment selected; ignored\n", msg->getS("type", ""));
    return nullptr;
}

// fmt must hold exactly one %d, as the kPerSlotKeys entries do: "obs%d-plot" with slot 2 gives
// "obs2-plot". The longest of them needs about 30 characters, well under the 48 here.
std::string slotKeyName(const char* fmt, int slot) {
    char key[48];
    snprintf(key, sizeof key, fmt, slot);
    return key;
}

// Moves one key, whatever its type; an absent source leaves the target absent. The
// per-slot values are numbers, well inside the buffer.
void moveKey(ZHashTable& table, const std::string& from, const std::string& to) {
    // Copies the raw bytes together with their type code, so a number stays a number. The source
    // key is left in place: the caller overwrites it with the next slot's value or clears it at
    // the end.
    char buf[256];
    // Goes in as the room in buf and comes back as the length of the value.
    int bufLen = (int)sizeof buf;
    int type = 0;
    if (!table.bgetb(from.c_str(), -1, nullptr, &type, 0, buf, &bufLen)) {
        table.putS(to.c_str(), nullptr);
        return;
    }
    if (bufLen > (int)sizeof buf) bufLen = (int)sizeof buf;
    table.bputB(to.c_str(), -1, buf, bufLen, type);
}

// Takes ownership back from the list: the string is freed and the later pointers move down by one.
// which must be a valid index; the caller checks that, and holds the structure lock.
void removeExpression(KineticExperiment* e, int which) {
    ZTLPVec<char>& list = e->observableInstructions;
    free(list.vec[which]);
    // With 4 expressions and which = 1, two pointers move down, the count becomes 3 and the old
    // fourth place is set to null. Without that, the last string would be referred to twice.
    memmove((void*)(list.vec + which), (void*)(list.vec + which + 1),
            (size_t)(list.count - which - 1) * sizeof(char*));
    list.vec[--list.count] = nullptr;
}

// Parameters are allocated before the compile that uses them. Call it with structureMutex held, as
// the callers here do, and fetch parameter pointers anew afterwards.
void recompileModel() {
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
}

// The callers here reach this after their structureMutex scope has closed, so the widgets are
// rebuilt without this code holding the lock.
void rebuildModelUI() {
    clearModelUI();
    createModelUI();
}

// One marked expression in any slot is enough. Only the first character counts, which works
// because observableTextTrim has removed leading blanks from typed text.
int beginsWithChaseMarker(KineticExperiment* e) {
    for (int i = 0; i < e->observableInstructions.count; i++) {
        const char* x = e->observableInstructions.vec[i];
        if (x && x[0] == '>') return 1;
    }
    return 0;
}

// A pulse-chase experiment is one whose expressions mark it and which has its chase member.
void updatePulseChaseMarking(KineticExperiment* e, int index) {
    if (!e->observableInstructionsValid()) return;
    int marked = beginsWithChaseMarker(e);
    int isChase = e->viewInfo.getI("isPulseChase", 0);
    // Acts only when the marker and the stored flag disagree, so calling it again after an edit
    // that leaves the marking alone costs no rebuild.
    if (marked && !isChase) {
        e->viewInfo.putI("isPulseChase", 1);
        KineticExperiment* chase = nullptr;
        {
            PMutexLock lock(kSystem.structureMutex);
            chase = kSystem.addSeriesExperiment(index, 0, 0, 0);
            // Gives the new member one empty data entry per slot, so that measured can be indexed
            // by slot before data is loaded.
            if (chase) chase->measured.resize((size_t)experimentSlotCount(chase), nullptr);
            recompileModel();
        }
        // Asked for after the recompile, because that allocates the parameter records again; a
        // pointer taken earlier could refer to an old one.
        KineticParameterInfo* p = chase ? chase->getPrimarySeriesParameterInfo() : nullptr;
        if (p) {
            p->value = 0;
            p->reagent = 0;
            p->mixstep = 0;
        }
        rebuildModelUI();
    } else if (!marked && isChase) {
        e->viewInfo.putS("isPulseChase", nullptr);
        {
            PMutexLock lock(kSystem.structureMutex);
            // The members go before the recompile, so that parameters are allocated for the
            // experiments that remain.
            kSystem.delSeriesExperiments(index);
            recompileModel();
        }
        rebuildModelUI();
    }
}

// A model with partial reagents integrates extra species that need a looser tolerance;
// raised once, so that a user's later choice stands.
void adjustTolerancesForPartialReagents() {
    // Without partial reagents it returns before the flag is set, so the adjustment still happens
    // when the first one appears later.
    if (kSystem.partialReagents.count == 0 || kSystem.viewInfo.has("reagentPartialsIntegratorAdjusted")) return;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        // Tolerances below 1e-6 are raised to it: 1e-8 becomes 1e-6, while 1e-5 stays. A missing
        // entry counts as 1e-6 and remains missing.
        if (e->viewInfo.getD("integratorErrorTolerance", 1e-6) >= 1e-6) continue;
        e->viewInfo.putD("integratorErrorTolerance", 1e-6);
        // The stored value is changed for the other experiments too, but just the selected one has
        // its field updated.
        if (i != experimentSelected) continue;
        if (ZUI* field = ZUI::zuiFindByName(kinWidgetName("integratorErrorTol", i).c_str())) {
            field->putD("val", 1e-6);
            field->dirty(0, 0, 0, 0);
        }
    }
    // Set even when no tolerance had to be raised, since the check itself is what must happen
    // once.
    kSystem.viewInfo.putI("reagentPartialsIntegratorAdjusted", 1);
}

}  // namespace

// Strips blanks at both ends and turns control characters into blanks: "  A +<tab>B <newline>"
// becomes "A + B". outSize includes the terminator, so longer text is cut to outSize - 1
// characters.
void observableTextTrim(const char* text, char* out, size_t outSize) {
    zassert(outSize > 0);
    while (*text && isspace((unsigned char)*text)) text++;
    size_t n = 0;
    // The cast to signed char makes bytes from 0x80 up negative, so they are replaced as well: a
    // two-byte UTF-8 letter becomes two blanks.
    for (; text[n] && n + 1 < outSize; n++) out[n] = (signed char)text[n] <= 31 ? ' ' : text[n];
    while (n > 0 && isspace((unsigned char)out[n - 1])) n--;
    out[n] = 0;
}

// slots is the number of slots before the removal. With slots = 4 and slot = 1, entry 2 moves to
// 1, entry 3 to 2, and entry 3 is cleared.
void observableSlotKeysRemove(KineticExperiment* e, int slot, int slots) {
    for (const char* fmt : kPerSlotKeys) {
        // Runs upward so that an entry is read before it is overwritten; downward, the last value
        // would spread over the earlier slots.
        for (int k = slot; k + 1 < slots; k++) moveKey(e->viewInfo, slotKeyName(fmt, k + 1), slotKeyName(fmt, k));
        // Clears the freed last slot; otherwise an observable added there later would take over
        // the plot, colour and spectra settings of another.
        e->viewInfo.putS(slotKeyName(fmt, slots - 1).c_str(), nullptr);
    }
    int* fitted = e->fitContext.observableFitEnabled;
    // The fit flags live in a fixed array, so the shift is also bounded by its size; slots beyond
    // FDC_FITOBSERVABLES_MAX have no flag.
    for (int k = slot; k + 1 < slots && k + 1 < FDC_FITOBSERVABLES_MAX; k++) fitted[k] = fitted[k + 1];
    if (slots - 1 < FDC_FITOBSERVABLES_MAX && slots > 0) fitted[slots - 1] = 0;
}

// One message covers replacing, adding and deleting, told apart by the text and the slot. The
// model is changed and compiled under the lock; widgets, the dirty notice and the pulse-chase
// check follow after it is released.
void handleKin_ObservableExpressionChanged(ZHashTable* msg) {
    KineticExperiment* e = selectedFor(msg);
    if (!e) return;
    if (changeRefusedWhileJobRuns("Observables cannot be changed until it has finished or been stopped.")) {
        zMsgQueue("type=Kin_ExpViewRebuild");  // the field shows the expression again
        return;
    }
    // Null for an experiment of another class; the steps that keep the mixing-step data references
    // are then skipped.
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int which = msg->getI("which", -1);
    char text[1024];
    observableTextTrim(msg->getS("text", ""), text, sizeof text);
    if (text[0] == '>' && (e->seriesCount(0) > 1 || e->viewInfo.getI("isEquilibrium", 0))) {
        zuiMessageBox("Conflict",
                      "You cannot define a pulse-chase experiment when a concentration series or equilibrium "
                      "experiment is already defined.  Pulse-Chase definition ignored.");
        // Drops the marker and keeps the rest. Moving strlen(text) bytes from text + 1 includes
        // the terminator: for ">A" that is 2 bytes, the letter and the zero.
        memmove(text, text + 1, strlen(text));
    }
    // Read before the edit, as the branches below compare with the old count and
    // observableSlotKeysRemove needs it too.
    int slots = observableSlotCount(e);
    int changed = 1;
    {
        PMutexLock lock(kSystem.structureMutex);
        // With 3 slots, text for slot 1 replaces that expression, text for slot 3 appends one, and
        // empty text for slot 1 deletes it. Empty text for a slot without an expression, or a
        // missing which, changes nothing.
        if (text[0] && which >= 0 && which < slots) {
            // The list gets its own heap copy, because text is a local buffer and removeExpression
            // releases entries with free.
            e->observableInstructions.set(which, strdup(text));
        } else if (text[0] && which >= slots) {
            e->observableInstructions.add(strdup(text));
            if (te) te->mixstepDataRefsAddNewObsForSeries();
        } else if (!text[0] && which >= 0 && which < e->observableInstructions.count) {
            removeExpression(e, which);
            // Settings and data references are kept by slot number, so both must shift along with
            // the expressions, or later observables would show their neighbour's.
            observableSlotKeysRemove(e, which, slots);
            if (te) te->mixstepDataRefsDelObsForSeries(which);
        } else {
            changed = 0;
        }
        if (changed) {
            // The other series members take over the master's expressions first, so that the
            // compile sees the same set throughout the series.
            e->updateSeriesFromMaster();
            recompileModel();
        }
    }
    if (changed) {
        rebuildModelUI();
        zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
    }
    // Must stay outside the block above: it takes structureMutex itself and may rebuild the
    // widgets a second time.
    updatePulseChaseMarking(e, experimentSelected);
    adjustTolerancesForPartialReagents();
}

void handleKin_ObsConstValueEdit(ZHashTable* msg) {
    std::vector<KineticParameterInfo*> constants;
    for (size_t i = 0; i < kSystem.paramInfo.size(); i++) {
        KineticParameterInfo& p = kSystem.paramInfo[i];
        // The index in the message counts the observable constants of the first step in paramInfo
        // order. The code that numbers the fields must use the same filter and order.
        if (p.type == KineticParameterInfo::PI_OBS_CONST && p.mixstep == 0) constants.push_back(&p);
    }
    int index = -1;
    if (!zMsgIntIn(msg, "index", 0, (int)constants.size() - 1, &index)) return;
    const char* name = constants[(size_t)index]->name;
    std::vector<int> users;
    int masters = 0;
    v2::ZTLVec<KineticExperiment*> members;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* master = kSystem.experiments.vec[i];
        if (!master->isMaster()) continue;
        masters++;
        master->getSeries(members, 1);
        for (KineticExperiment* m : members) {
            // A stored value of -1 counts as not used. The break records the master once, however
            // many of its members use the constant.
            if (m && m->observableConstants.has(name) && m->observableConstants.getI(name, -1) != -1) {
                users.push_back(i);
                break;
            }
        }
    }
    const char* type = msg->getI("twiddle", 0) ? "Kin_ExpValueTwiddled" : "Kin_ExpValueEdited";
    // With 3 masters that all use the constant, one message for all experiments is sent; if 2 use
    // it, two messages name them one by one.
    if ((int)users.size() == masters) {
        zMsgQueue("type=%s allExperiments=1", type);
    } else {
        for (int i : users) zMsgQueue("type=%s exp=%d", type, i);
    }
    // Keeps a nonzero value that is already there instead of replacing it with 1.
    if (!gModelParamsDirty) gModelParamsDirty = 1;
}

void handleKin_HideObservableOptions(ZHashTable* msg) {
    if (changeHeldWhileJobRuns("Kin_HideObservableOptions")) return;
    resetDatafit(1);
    int which = msg->getI("which", -1);
    // The name is put together from the experiment and the observable, and must match the one
    // given to the row's button when it was built.
    std::string name = kinWidgetName("Exp", experimentSelected) + kinWidgetName("Obs", which) + "aFit";
    // A rebuild may have dropped the row since the message was queued: nothing to reset then.
    ZUI* button = ZUI::zuiFindByName(name.c_str());
    if (!button) return;
    button->putS("text", "aFit");
    button->putI("selected", 0);
    // Turns the button back into one that opens the options, so that the next click shows them
    // again.
    button->putKeyStr("sendMsg", "type=Kin_ShowObservableOptions which=%d", which);
}

void handleKin_ObservablePlotCheckChanged(ZHashTable* msg) {
    KineticExperiment* e = selectedFor(msg);
    // An experiment that isn't plotted ignores the click; a missing expPlot entry counts as
    // plotted.
    if (!e || e->viewInfo.getI("expPlot", 1) == 0) return;
    int which = -1;
    if (!zMsgIntIn(msg, "which", 0, observableSlotCount(e) - 1, &which)) return;
    int selected = 0;
    if (!zMsgIntIn(msg, "selected", 0, 1, &selected)) return;
    std::string key = slotKeyName("obs%d-plot", which);
    // An unchanged value ends here without marking the model dirty. The has test matters for an
    // unticked check with no entry yet: the default 0 would look equal, and the choice would not
    // be stored.
    if (e->viewInfo.has(key.c_str()) && e->viewInfo.getI(key.c_str(), 0) == selected) return;
    e->viewInfo.putI(key.c_str(), selected);
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
    ZUI* options = ZUI::zuiFindByName("observableOptionsPanel");
    // Unticking the observable whose fit options are open closes them; options open for another
    // slot are left alone.
    if (!selected && options && !options->getI("hidden", 0) && options->getI("whichObservable", -1) == which)
        zMsgQueue("type=Kin_HideObservableOptions which=%d", which);
    // Just an explicit 0 stops here; a missing entry reads as -1 and goes on to show or hide the
    // error labels.
    if (e->viewInfo.getI("displayObservableSSE", -1) == 0) return;
    v2::ZTLVec<KineticExperiment*> members;
    int n = e->getSeries(members, 1);
    // The labels are named by experiment, observable and series member, so each member needs a
    // message of its own.
    for (int j = 0; j < n; j++) {
        zMsgQueue("type=ZUISet key=hidden val=%d toZUI=%s", selected ? 0 : 1,
                  kinWidgetName("Kin_ObsSSE", experimentSelected, which, j).c_str());
    }
    ZUI::layoutRequest();
}

void handleKin_ObservableEditColor(ZHashTable* msg) {
    KineticExperiment* e = selectedFor(msg);
    if (!e) return;
    int which = msg->getI("which", -1);
    std::string name = kinWidgetName("Kin_ExperimentObservablesCheck", experimentSelected, which);
    ZUI* check = ZUI::zuiFindByName(name.c_str());
    if (!check) return;  // a rebuild dropped the row since the click
    std::string title = std::string("Choose Observable Color: ") + check->getS("text", "");
    // The picker reports through this message, whose handler below expects the slot and the
    // channels r, g, b and a.
    std::string pick = "type=Kin_ObservableSetColor which=" + std::to_string(which);
    // The label may show a darker form of the colour: the picker starts from the colour itself.
    pickColor(title.c_str(), pick.c_str(), (int)observableColor(e, which), getPlotColorI(which, 255, 0));
}

void handleKin_ObservableSetColor(ZHashTable* msg) {
    KineticExperiment* e = selectedFor(msg);
    if (!e) return;
    int which = -1;
    if (!zMsgIntIn(msg, "which", 0, observableSlotCount(e) - 1, &which)) return;
    double rgba[4] = {0, 0, 0, 1};
    const char* channels[4] = {"r", "g", "b", "a"};
    // The four channels are checked before anything is stored, so a message with one bad channel
    // changes nothing.
    for (int k = 0; k < 4; k++)
        if (!zMsgDoubleIn(msg, channels[k], 0, 1, &rgba[k])) return;
    FVec4 chosen((float)rgba[0], (float)rgba[1], (float)rgba[2], (float)rgba[3]);
    int packed = zRGBAF_to_RGBAI(chosen.x, chosen.y, chosen.z, chosen.w);
    FVec4 standard;
    getPlotColorFVec4(which, standard, 1, 0);
    // The difference is measured over the four channels together. One step of an 8-bit channel is
    // about 0.004, so even four of them, about 0.008, stay under the 0.01 limit and still count as
    // the default colour.
    FVec4 diff(chosen.x - standard.x, chosen.y - standard.y, chosen.z - standard.z, chosen.w - standard.w);
    // 0 means the slot's default colour, which then follows the plot colour table.
    e->viewInfo.putI(slotKeyName("obs%d-color", which).c_str(), diff.mag() > 0.01f ? packed : 0);
    std::string check = kinWidgetName("Kin_ExperimentObservablesCheck", experimentSelected, which);
    // Uses the picked colour and not the stored entry, which may be 0. The label colour also
    // depends on the background of the parent panel, so without a parent it is left alone.
    if (ZUI* z = ZUI::zuiFindByName(check.c_str()); z && z->parent)
        z->putI("checkTextColor", (int)observableLabelColor((unsigned)packed, z->parent->getColorI("panelColor")));
    // The plot's legend names the observable in its colour: it follows the pick at once.
    updateExperimentLegend(experimentSelected, 1);
}

void handleKin_CreateExtCoefsForObs(ZHashTable* msg) {
    int index = -1;
    // Works on the experiment named in the message, whereas most handlers above take the selected
    // one.
    if (!zMsgIntIn(msg, "exp", 0, kSystem.experiments.count - 1, &index)) return;
    if (changeRefusedWhileJobRuns("Observables cannot be changed until it has finished or been stopped.")) return;
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[index]);
    if (!te || !te->addExtinctionCoefsToObsExpr(msg->getI("obs", -1), 0)) {
        trace("ERROR: unable to add extinction coefs to observable\n");
        return;
    }
    rebuildModelUI();
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_RemoveExtCoefsFromObs(ZHashTable* msg) {
    int index = -1;
    if (!zMsgIntIn(msg, "exp", 0, kSystem.experiments.count - 1, &index)) return;
    if (changeRefusedWhileJobRuns("Observables cannot be changed until it has finished or been stopped.")) return;
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[index]);
    int removed = 0;
    {
        PMutexLock lock(kSystem.structureMutex);
        // The null test comes first, so a nonzero result also proves that te can be used in the
        // block below.
        removed = te && te->clearExtinctionCoefsFromObsExpr(msg->getI("obs", -1), 0);
        if (removed) {
            te->updateSeriesFromMaster();
            recompileModel();
        }
    }
    // Reported after the lock is released; a failed removal leaves the widgets as they are and
    // sends no dirty notice.
    if (!removed) {
        trace("ERROR: unable to remove extinction coefs to observable\n");
        return;
    }
    rebuildModelUI();
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_ShowObservableOptions(ZHashTable* msg) {
    KineticExperiment* e = selectedFor(msg);
    if (!e) return;
    // The options start a fit of their own on the fit record.
    if (changeRefusedWhileJobRuns("An observable's fit options cannot be opened until it has finished or been stopped."))
        return;
    int which = -1;
    if (!zMsgIntIn(msg, "which", 0, observableSlotCount(e) - 1, &which)) return;
    // The panel remembers its slot, which is how handleKin_ObservablePlotCheckChanged finds out
    // whether the options belong to the check that was changed.
    if (ZUI* options = ZUI::zuiFindByName("observableOptionsPanel")) options->putI("whichObservable", which);
    // Both radio groups are cleared before one button in each is selected. The order of these
    // messages matters: a group cleared afterwards would lose its selection.
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=fitRadioButtons");
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=dataRadioButtons");
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=ft1");
    zMsgQueue("type=ZUISet key=selected val=0 toZUI=showAnalyticFitStatus");
    // measured can be shorter than the number of slots, so a slot without an entry is treated like
    // one without data.
    KineticTrace* data = which >= 0 && which < (int)e->measured.count ? e->measured[(size_t)which] : nullptr;
    // With data columns present, dt2 is shown and selected; without them dt1 is selected and dt2
    // hidden, so a hidden choice is not the active one.
    if (data && data->cols > 0) {
        zMsgQueue("type=ZUISet key=hidden val=0 toZUI=dt2");
        zMsgQueue("type=ZUISet key=selected val=1 toZUI=dt2");
    } else {
        zMsgQueue("type=ZUISet key=selected val=1 toZUI=dt1");
        zMsgQueue("type=ZUISet key=hidden val=1 toZUI=dt2");
    }
    resetDatafit(1);
    // Slots count from zero and the displayed names from one: slot 0 is shown as S1.
    zMsgQueue("type=ZUISet key=text val=S%d toZUI=plotOptionsObsName", which + 1);
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=observableOptionsPanel");
    zMsgQueue("type=Kin_ExpViewRebuild");
}
