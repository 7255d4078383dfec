// cpui_model_ratedep.cpp: the rate dependency table of the mechanism panel: the condition
// the rate constants depend on (voltage, temperature, pressure or solvent concentration),
// each reaction's coefficient with its link group, the reference conditions at which the
// rates are stated, and the unit of activation energies. Main thread only.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_field_source.h"
#include "cpui_model.h"
#include "kin_loadsave.h"
#include "kin_ui_gate.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

using KPI = KineticParameterInfo;

namespace {

const double kJoulePerCalorie = 4.184;

// Per dependence type: the coefficient's header, and the "seriesType" of the series that
// vary the condition (0: none).
struct DependInfo {
    const char* header;
    const char* condition;
    int seriesType;
};
// Indexed by the same rateDependType number as KineticSystem::rateDependCoefTypes, so the rows
// must keep that order. Callers check the number against 0 to 3 before they index.
const DependInfo kDepend[4] = {{"Charge", "voltage", 1},
                               {"Ea kJ/mol", "temperature", 2},
                               {"Volume", "pressure", 0},
                               {"m", "solvent concentration", 0}};

// Gives -1 when no dependence is stored. Test the range before passing the result on: coefKind and
// coefHeader index their tables without a check.
int dependType() { return attributeInt(kSystem.viewInfo, "rateDependType", -1); }

int coefKind(int type) { return KineticSystem::rateDependCoefTypes[type]; }

// Temperature is the one type whose header follows a setting. handleKin_EaUnitKCal later changes
// the same header text without rebuilding the table.
const char* coefHeader(int type) {
    if (type == KineticSystem::DependTemperature && attributeInt(kSystem.viewInfo, "ea_kcal", 0))
        return "Ea kcal/mol";
    return kDepend[type].header;
}

// Pads a row to five cells, the width every row of this table must have: one for the reaction,
// then two for each direction. A missing cell would shift everything after it.
void blanks(ZUI* table, int n) {
    for (int i = 0; i < n; i++) kinMakeText(table, "");
}

// Adds exactly two cells for one directional reaction, a link selector and a number field, or two
// blanks, so that the row stays aligned either way.
void coefCells(ZUI* table, int which, int kind) {
    KPI* c = rateDependCoefficient(which, kind);
    if (!c) {
        // The model keeps no coefficients of this kind (pressure): nothing to edit.
        blanks(table, 2);
        return;
    }
    ZUI* box = kinMakeWidget("ZUICheckMulti", table);
    // Select and unselect send the same message because the handler reads the new state from
    // "selected"; going back to state 0 must reach it too.
    box->putKeyStr("sendMsgOnSelect", "type=Kin_RateCoefLinkChanged which=%d ctype=%d", which, kind);
    box->putKeyStr("sendMsgOnUnselect", "type=Kin_RateCoefLinkChanged which=%d ctype=%d", which, kind);
    // A group outside the selector's states, 100 for example, is drawn as 0 here while c->group
    // keeps 100 until a link message overwrites it.
    int state = linkSelectorState(c->group);
    box->putI("selected", state);
    box->putI("lastSelectedState", state);
    box->putI("textureID", (int)ratioGroupTex);
    box->putF("scaleX", 1.12f);
    box->putF("scaleY", 1.12f);
    box->putF("textureAspectW", 0.65625f);
    box->putF("textureAspectH", 0.75f);
    box->putI("stateCount", LINK_SELECTOR_STATES);
    // Without a label the box measures nothing: the picture needs its own size.
    box->putS("layout_forceW", "14");
    box->putS("layout_forceH", "14");
    ZUI* v = rateNumberField(table, kinWidgetName("rateCoef", which));
    fieldShowParam(v, *c);
    // Solvent exponents may be negative; charges, energies and volumes may not.
    if (kind != KPI::PI_SOLVENTCONC_COEF) v->putD("rangeLow", 0);
    // Both messages reach handleKin_RateCoefValueEdit; twiddle=1 marks a value still being
    // dragged, which is then announced as twiddled instead of edited.
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_RateCoefValueEdit which=%d ctype=%d", which, kind);
    v->putKeyStr("sendMsgOnVarChanging", "type=Kin_RateCoefValueEdit which=%d ctype=%d twiddle=1", which, kind);
}

// Adds a five-cell row for a reference condition. The default must equal the one the handler
// passes to referenceChanged, or a field showing an unstored default would be compared with
// another number. A high not above low means no upper limit: the concentration row passes 0 and 0,
// so only the lower limit of 0 applies.
void referenceRow(ZUI* table, const char* label, const char* key, double dflt, double low, double high,
                  const char* msgType) {
    kinMakeText(table, label);
    kinMakeText(table, "");
    ZUI* v = rateNumberField(table, "");
    v->putD("val", attributeNumber(kSystem.viewInfo, key, dflt));
    v->putD("rangeLow", low);
    if (high > low) v->putD("rangeHigh", high);
    v->putKeyStr("sendMsgOnEditComplete", "type=%s", msgType);
    v->putKeyStr("sendMsgOnVarChanging", "type=%s", msgType);
    blanks(table, 2);
}

// Rebuilds only the rates table in use: the minimal interface's when the main panel is hidden,
// otherwise the main one's. When the panel is not found, nothing happens.
void rebuildRatesTable() {
    if (gUIPanel && gUIPanel->hidden) {
        if (ZUI* panel = ZUI::zuiFindByName("minimalRatesDynamicTablePanel")) linkedReactionRatesTableCreate(panel, 1);
    } else if (ZUI* panel = ZUI::zuiFindByName("ratesDynamicTablePanel")) {
        linkedReactionRatesTableCreate(panel, 0);
    }
}

// The check boxes show the type the model has, whatever the click made of them.
void syncDependChecks() {
    // The whole group is cleared before one box is ticked; queued the other way round, the clear
    // would take the new tick away. Without a dependence no box stays ticked.
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=rateDependOptions");
    int type = dependType();
    if (type >= 0 && type <= 3) zMsgQueue("type=ZUISet key=selected val=1 toZUI=rateDepend%d", type);
}

// Masters whose series vary the condition of type (and so die with the dependence).
std::vector<KineticExperiment*> seriesMastersOf(int type, int& members) {
    std::vector<KineticExperiment*> masters;
    members = 0;
    // Pressure and solvent concentration have no series type, so clearing them finds no masters,
    // asks nothing and deletes no experiments.
    int seriesType = kDepend[type].seriesType;
    if (!seriesType) return masters;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!e->isMaster() || attributeInt(e->viewInfo, "seriesType", 0) != seriesType) continue;
        masters.push_back(e);
        v2::ZTLVec<KineticExperiment*> series;
        e->getSeries(series, 1);
        // One entry is taken off for the master itself: a series list of 5 adds 4 members. The
        // floor of 0 keeps an empty list from lowering the total.
        members += std::max(0, (int)series.count - 1);
    }
    return masters;
}

// Looks each master's index up afresh, since deleting one series can shift the positions of the
// others. The scan stops right after a deletion because the list it walks has changed.
void deleteSeries(const std::vector<KineticExperiment*>& masters) {
    for (KineticExperiment* master : masters)
        for (int i = 0; i < kSystem.experiments.count; i++)
            if (kSystem.experiments.vec[i] == master) {
                kSystem.delSeriesExperiments(i);
                break;
            }
}

int refusedWhileJobRuns() {
    if (!changeRefusedWhileJobRuns("The rate dependence cannot be changed until it has finished or been stopped."))
        return 0;
    // The click has already changed the box, so a refusal must put the ticks back to the stored
    // type.
    syncDependChecks();
    return 1;
}

// Clearing a dependence deletes the series that vary its condition, with their data: the
// user says so first.
int seriesDeletionAsked(int type, const std::vector<KineticExperiment*>& masters, int members) {
    std::string condition = kDepend[type].condition;
    std::string text = "Clearing the " + condition + " dependence deletes the " + condition + " series of " +
                       std::to_string(masters.size()) + " experiment(s): " + std::to_string(members) +
                       " series experiment(s) and their data.  Press OK to continue...";
    // OK sends the original request again with warnedAboutSeries=1, which lets it past the
    // question in handleKin_RateDepend. Nothing has been deleted before that, and the masters are
    // gathered anew then.
    std::string ok = "type=Kin_RateDepend dtype=" + std::to_string(type) + " selected=0 warnedAboutSeries=1";
    // Cancel puts the tick the click took away back.
    std::string cancel = "type=ZUISet key=selected val=1 toZUI=" + kinWidgetName("rateDepend", type);
    zuiMessageBox("Delete Series Experiments?", text.c_str(), 1, ok.c_str(), cancel.c_str());
    return 1;
}

void rateCoefEdited(ZHashTable* msg, KPI* c) {
    double val = msg->getD("val", c->value);
    // Without an old value the new one stands in for it, a ratio of 1 that leaves the linked
    // members alone. With old 2 and new 3 they are scaled by 1.5.
    double oldval = msg->getD("oldval", val);
    // Each drag message has already scaled the link group by its own step, so the closing one,
    // flagged twiddleComplete, must not scale it again. Groups 0 and 1, free and fixed, have no
    // members to carry along.
    if (c->group >= 2 && !msg->getI("twiddleComplete", 0)) updateGroupParameterValues(c->name, oldval, val);
    zMsgQueue(msg->getI("twiddle", 0) ? "type=Kin_ModelValueTwiddled" : "type=Kin_ModelValueEdited");
    if (!gModelParamsDirty) {
        gModelParamsDirty = 1;
        // Runs only on the change from clean to dirty, so that a drag does not rebuild this part
        // of the interface at every step.
        if (revertToParamsStack.count == 1) globalFitToModelUICreate();
    }
}

// The coefficient a message names, when the model has it.
KPI* messageCoefficient(ZHashTable* msg) {
    int which = msg->getI("which", -1), kind = msg->getI("ctype", 0);
    // The index is checked before the lookup, which makes -1, the value for a message without
    // "which", end in a trace and null.
    KPI* c = which >= 0 && which < kSystem.reactionCount() ? rateDependCoefficient(which, kind) : nullptr;
    if (!c) trace("%s: no coefficient %d of kind %d\n", msg->getS("type", ""), which, kind);
    return c;
}

// A reference condition changed: the rates stated at it are rescaled so that the rates at
// the experiments' conditions stay as they are.
template <class Rescale>
void referenceChanged(ZHashTable* msg, const char* key, double dflt, Rescale rescale) {
    // The old value has to be read before the new one is stored, as the rescaling needs both.
    // Dragging from -100 through -90 to -80 rescales from -100 to -90, then from -90 to -80. A
    // missing, unchanged or non-finite value changes nothing.
    double stored = attributeNumber(kSystem.viewInfo, key, dflt);
    double val = msg->getD("val", stored);
    if (!std::isfinite(val) || val == stored) return;
    kSystem.viewInfo.putD(key, val);
    rescale(stored, val);
    rebuildRatesTable();
}

}  // namespace

KPI* rateDependCoefficient(int reaction, int kind) {
    const std::vector<int>* at = kSystem.paramInfo.positions(kind, -1, 0);
    if (!at) return nullptr;
    int seen = 0;
    for (int i : *at) {
        KPI& p = kSystem.paramInfo[(size_t)i];
        // The count advances only on records of this reaction: the first match leaves seen at 1
        // and the second is returned. A reaction with a single record of the kind gives null.
        if (p.reaction == reaction && seen++ == 1) return &p;
    }
    return nullptr;
}

// Visits every record of the kind, so both coefficients of a reaction get the group, not just the
// one the table shows. A reaction without a rate record keeps its coefficients' groups.
void setCoefGroupsFromRateGroups() {
    int type = dependType();
    if (type < 0 || type > 3) return;
    int kind = coefKind(type);
    for (auto& p : kSystem.paramInfo) {
        if (p.type != kind || p.reaction < 0) continue;
        if (KPI* rate = kSystem.paramGetRateCoefs(p.reaction, KPI::PI_REACTION_RATE)) p.group = rate->group;
    }
}

int rateDependencyTableCreate(const char* panelName, const char* optionsName) {
    ZUI* panel = ZUI::zuiFindByName(panelName);
    ZUI* options = ZUI::zuiFindByName(optionsName);
    if (!panel || !options) {
        trace("rate dependency table: panel %s or %s not found\n", panelName, optionsName);
        return 0;
    }
    // The old rows go even when the table is about to be hidden or the model is invalid, so no
    // widget is left showing a former model's coefficients.
    panel->killChildren();
    int shown = projectOptions.getI("rateDependencyDisplay", 0) != 0;
    for (ZUI* z : {panel, options}) {
        z->hidden = !shown;
        z->dirty(0, 0, 0, 0);
    }
    if (!modelValid || !shown) return 0;
    int type = dependType();
    // Comes before the type test so that a model without a dependence also gets its boxes cleared.
    syncDependChecks();
    if (type < 0 || type > 3) return 0;
    int kind = coefKind(type);
    kinMakeText(panel, "Reaction")->putS("style", "styleSubheader");
    kinMakeText(panel, "");
    // The widget has this name for every dependence type; handleKin_EaUnitKCal addresses it by
    // that name to change the unit.
    kinMakeText(panel, coefHeader(type), "voltageExponentName")->putS("style", "styleSubheader");
    blanks(panel, 2);
    int lines = 1;
    // Directional reactions come in pairs, forward at f and reverse at f + 1, one row per pair.
    // Four of them give rows for f = 0 and 2, which makes 3 lines with the header.
    for (int f = 0; f + 1 < kSystem.reactionCount(); f += 2) {
        kinMakeText(panel, kSystem.reactionGetString(f, 1))->putI("wordWrap", 1);
        coefCells(panel, f, kind);
        coefCells(panel, f + 1, kind);
        lines++;
    }
    if (type == KineticSystem::DependVoltage) {
        referenceRow(panel, "Reference Voltage (mV):", "referenceVoltage", -100, -10000, 10000, "Kin_ReferenceVoltage");
        lines++;
    }
    if (type == KineticSystem::DependSolventConc) {
        referenceRow(panel, "Reference Concentration:", "referenceConcentration", 0, 0, 0, "Kin_ReferenceConcentration");
        lines++;
    }
    // Shown for every type, since a new reference temperature also rescales voltage and
    // concentration dependent rates.
    referenceRow(panel, "Reference Temperature:", "referenceTemperature", 298, 0.1, 1000, "Kin_ReferenceTemperature");
    lines++;
    if (type == KineticSystem::DependTemperature) {
        ZUI* unit = kinMakeWidget("ZUICheck", panel);
        unit->putS("text", "Ea units kcal/mol");
        int kcal = attributeInt(kSystem.viewInfo, "ea_kcal", 0) != 0;
        unit->putI("selected", kcal);
        // Already announced: the first drawing must not send the state it was built with.
        unit->putI(kcal ? "sentSelectedMsg" : "sentUnselectedMsg", 1);
        unit->putS("sendMsgOnSelect", "type=Kin_EaUnitKCal val=1");
        unit->putS("sendMsgOnUnselect", "type=Kin_EaUnitKCal val=0");
        blanks(panel, 4);
        lines++;
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

namespace {

void handleKin_rateDependencyDisplay(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    // A toggle drawn anew announces its state: as the file holds it, nothing is stored.
    if (projectOptions.getI("rateDependencyDisplay", 0) != val) projectOptions.putI("rateDependencyDisplay", val);
    rateDependencyTableCreate("rateDependencyDynamicTablePanel", "rateDependencyOptions");
    ZUI::layoutRequest();
}

// Sets or clears the dependence. After the checks it takes the panel down, changes type, series
// and parameter records under the structure lock, then restores links and panel from the new
// records.
void handleKin_RateDepend(ZHashTable* msg) {
    int type = msg->getI("dtype", -1);
    if (type < 0 || type > 3) {
        trace("Kin_RateDepend: no dependence type %d\n", type);
        return;
    }
    int selected = 0;
    if (!zMsgIntIn(msg, "selected", 0, 1, &selected)) return;
    int current = dependType();
    // Acts only on ticking a type that is not current or unticking the one that is. With type 1
    // current, an untick of type 0, as clearing the group can announce, is ignored.
    int setting = selected && type != current, clearing = !selected && type == current;
    if (!setting && !clearing) return;
    // Tested after the no-change return, so that a box merely announcing its state during a job
    // brings up no refusal.
    if (refusedWhileJobRuns()) return;
    int members = 0;
    std::vector<KineticExperiment*> masters;
    if (clearing) masters = seriesMastersOf(type, members);
    if (!masters.empty() && !msg->getI("warnedAboutSeries", 0)) {
        seriesDeletionAsked(type, masters, members);
        return;
    }
    // The widgets were built from parameter records that allocParameterInfo is about to replace,
    // so they are removed first.
    clearModelUI();
    {
        // Held from the type change through compile, so that a thread taking the same lock cannot
        // meet a new type with old records or a half-deleted series.
        PMutexLock lock(kSystem.structureMutex);
        if (setting) kSystem.viewInfo.putI("rateDependType", type);
        else kSystem.viewInfo.putS("rateDependType", nullptr);
        deleteSeries(masters);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    // Must follow allocParameterInfo, because it writes groups into the records just rebuilt, and
    // precede saveGroupParameters, which records those groups.
    setCoefGroupsFromRateGroups();
    // The coefficients' groups count as links from now on.
    saveGroupParameters();
    createModelUI();
    zMsgQueue("type=Kin_ModelDirty exp=-1");
}

void handleKin_RateCoefValueEdit(ZHashTable* msg) {
    if (KPI* c = messageCoefficient(msg)) rateCoefEdited(msg, c);
}

void handleKin_RateCoefLinkChanged(ZHashTable* msg) {
    KPI* c = messageCoefficient(msg);
    if (!c) return;
    int selected = msg->getI("selected", -1);
    if (selected < 0 || selected >= LINK_SELECTOR_STATES) {
        trace("Kin_RateCoefLinkChanged: no link state %d\n", selected);
        return;
    }
    // Changes the shown coefficient alone; the other record of its pair keeps its group. The link
    // records are then rebuilt, as the group and value they hold may be out of date.
    c->group = selected;
    saveGroupParameters();
    zMsgQueue("type=Kin_ModelDirty exp=-2");
}

void handleKin_ReferenceVoltage(ZHashTable* msg) {
    referenceChanged(msg, "referenceVoltage", -100,
                     [](double o, double n) { kSystem.updateVoltageDependentRatesAtRefVolt(o, n); });
}

void handleKin_ReferenceTemperature(ZHashTable* msg) {
    // Refused before anything is stored, since an absolute temperature must be above 0. A message
    // without a value passes here on the default 298 and then changes nothing in referenceChanged.
    if (msg->getD("val", 298) <= 0) {
        trace("Kin_ReferenceTemperature: %g K refused\n", msg->getD("val", 298));
        return;
    }
    referenceChanged(msg, "referenceTemperature", 298, [](double o, double n) {
        kSystem.updateTemperatureDependentRatesAtRefTemp(o, n);
        kSystem.updateVoltageDependentRatesAtRefTemp(o, n);
        kSystem.updateConcentrationDependentRatesAtRefTemp(o, n);
    });
}

void handleKin_ReferenceConcentration(ZHashTable* msg) {
    referenceChanged(msg, "referenceConcentration", 0,
                     [](double o, double n) { kSystem.updateConcentrationDependentRatesAtRefConc(o, n); });
}

void handleKin_EaUnitKCal(ZHashTable* msg) {
    int kcal = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &kcal)) return;
    // Keeps a repeated announcement from converting twice, which would turn 41.84 into 10 and then
    // into about 2.39. Any nonzero stored setting counts as 1.
    if (kcal == (attributeInt(kSystem.viewInfo, "ea_kcal", 0) != 0)) return;
    for (int r = 0; r < kSystem.reactionCount(); r++) {
        KPI* ea = rateDependCoefficient(r, KPI::PI_TEMPERATURE_COEF);
        if (!ea) continue;
        // The stored number itself changes unit, so the values and ea_kcal must change together.
        ea->value = kcal ? ea->value / kJoulePerCalorie : ea->value * kJoulePerCalorie;
    }
    kSystem.viewInfo.putI("ea_kcal", kcal);
    // The rows stay and are only redrawn with the converted values; the header is a separate text
    // and needs its own message.
    if (ZUI* panel = ZUI::zuiFindByName("rateDependencyDynamicTablePanel")) panel->dirty(0, 0, 0, 0);
    zMsgQueue("type=ZUISet toZUI=voltageExponentName key=text val='%s'",
              escapeQuotes(kcal ? "Ea kcal/mol" : "Ea kJ/mol", 1));
}

// These objects register the handlers as they are constructed, before any message can arrive. Each
// name must match the type= text that the widgets and message boxes send.
ZMsgRegister registerRateDependencyDisplay("Kin_rateDependencyDisplay", handleKin_rateDependencyDisplay);
ZMsgRegister registerRateDepend("Kin_RateDepend", handleKin_RateDepend);
ZMsgRegister registerRateCoefValueEdit("Kin_RateCoefValueEdit", handleKin_RateCoefValueEdit);
ZMsgRegister registerRateCoefLinkChanged("Kin_RateCoefLinkChanged", handleKin_RateCoefLinkChanged);
ZMsgRegister registerReferenceVoltage("Kin_ReferenceVoltage", handleKin_ReferenceVoltage);
ZMsgRegister registerReferenceTemperature("Kin_ReferenceTemperature", handleKin_ReferenceTemperature);
ZMsgRegister registerReferenceConcentration("Kin_ReferenceConcentration", handleKin_ReferenceConcentration);
ZMsgRegister registerEaUnitKCal("Kin_EaUnitKCal", handleKin_EaUnitKCal);

}  // namespace
