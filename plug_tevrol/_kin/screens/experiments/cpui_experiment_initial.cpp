// cpui_experiment_initial.cpp: the starting-concentration table of a mixing step, its
// single-value and hold-fixed handlers, and the parameter bracket around re-allocations.
#include "kin_ui_names.h"
#include "cpui_experiment_initial.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "_kin.h"
#include "cpui.h"
#include "cpui_experiment.h"
#include "cpui_datafit.h"
#include "cpui_experiment_commands.h"
#include "cpui_field_source.h"
#include "cpui_sections.h"
#include "kin_util.h"
#include "pmutex.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// Builds the table of starting concentrations for one mixing step and carries edits of it back
// into the parameter table. Each row's widgets hold message texts with the experiment, step and
// reagent indices, and the handlers check these again, since the model may have changed meanwhile.
// Values are stored in micromolar; for the reagent named pH they are converted on the way to the
// screen and back. A plain edit is copied through the series, and the panels are rebuilt when the
// row's hold box must appear or vanish. The last two functions bracket a structural change:
// parameters are saved before it and allocated again after it.
typedef KineticParameterInfo KPI;

// The match is exact and case-sensitive; a reagent named "PH" is treated as an ordinary
// concentration.
int isPH(const KPI& p) { return !strcmp(p.name, "pH"); }
// Dividing by 1e6 turns micromolar into molar: 0.1 becomes 1e-7, which is pH 7. A value of 0 gives
// infinity.
double pHOfMicromolar(double value) { return -log10(value / 1e6); }
// Inverse of pHOfMicromolar: pH 7 gives 10^-1 = 0.1 micromolar.
double micromolarOfPH(double pH) { return pow(10.0, 6.0 - pH); }

// Series texts are edited in place: each value in full, so that an entry accepted as shown,
// or with one value changed, leaves the others as they were.
std::string formatExact(double v) {
    char buf[40];
    formatDoubleExact(buf, sizeof buf, v);
    return buf;
}

// fmt must take an int and then a string, in that order: "purgeReagentMix%d%s" with step 1 and
// reagent A gives "purgeReagentMix1A".
std::string reagentKey(const char* fmt, int m, const char* reagent) {
    char key[160];
    snprintf(key, sizeof key, fmt, m, reagent);
    return key;
}

// The series text travels in a message of its own, so that no length or quote of it
// can end the program or add keys.
void queueSetSeries(ZUI* field, const std::string& text) {
    ZHashTable* m = new ZHashTable(64);
    m->putS("type", "ZUIVarSeries_SetSeries");
    m->putS("text", text.c_str());
    m->putS("toZUI", field->name);
    zMsgQueue(m);
}

}  // namespace

// Reading the count can change the experiment: when "eqSteps" is absent, it is worked out from the
// step width in "eqStep" and stored, so later calls return at once.
int equilibriumSteps(KineticExperiment* e) {
    int steps = attributeInt(e->viewInfo, "eqSteps", -1);
    if (steps != -1) return steps;
    double start = attributeNumber(e->viewInfo, "eqStart", 0), end = attributeNumber(e->viewInfo, "eqEnd", 0);
    double step = attributeNumber(e->viewInfo, "eqStep", 0);
    // Counts both end points and rounds a partial last interval up: 0 to 10 by 2 gives 5 + 1 = 6
    // steps, by 3 gives 4 + 1 = 5. A zero width would divide by zero and takes 10 instead.
    steps = step == 0 ? 10 : (int)ceil((end - start) / step) + 1;
    e->viewInfo.putI("eqSteps", steps);
    e->viewInfo.putS("eqStep", nullptr);
    return steps;
}

namespace {

// The text a field shows instead of its single value, "" when none.
std::string seriesText(KineticExperiment* e, int m, int r, const KPI& p) {
    // The attribute keys are built from the reagent's name, not its index.
    const char* R = kSystem.reagents.vec[r];
    int purge = attributeInt(e->viewInfo, reagentKey("purgeReagentMix%d%s", m, R).c_str(), 0);
    int purgeHold = attributeInt(e->viewInfo, reagentKey("purgeReagentMix%d%sHold", m, R).c_str(), 0);
    int fixed = attributeInt(e->viewInfo, reagentKey("fixedReagentMix%d%s", m, R).c_str(), 0);
    int ph = isPH(p);
    auto shown = [&](double v) { return formatExact(ph ? pHOfMicromolar(v) : v); };
    // Purge comes first and hides any series text. A value of 50 shows as "%50", or "[%50]" when
    // held; it is a percentage, so it is not converted even for pH.
    if (purge) return (purgeHold || fixed ? "[%" : "%") + formatExact(p.value) + (purgeHold || fixed ? "]" : "");
    // Asks with step -1 instead of m. A fixed reagent that varies by this check but not at step m
    // falls through to the next line and shows its single value.
    if (fixed && !e->seriesParamVaries(KPI::PI_INIT_COND, -1, r)) return "[" + shown(p.value) + "]";
    if (!e->seriesParamVaries(KPI::PI_INIT_COND, m, r)) return "";
    std::string text;
    if (attributeInt(e->viewInfo, "isEquilibrium", 0)) {
        int steps = equilibriumSteps(e);
        double first = attributeNumber(e->viewInfo, "eqStart", 0), last = attributeNumber(e->viewInfo, "eqEnd", 0);
        // A pH titration is typed from the lower pH to the higher, the concentrations the
        // other way round: shown as typed, the text typed again is the same titration.
        if (ph) std::swap(first, last);
        // Gives for example "@0-10,6". For pH, stored ends of 0.1 and 1 read as pH 7 and 6, and
        // the swap above turns them into "@6-7," and the step count.
        text = "@" + shown(first) + "-" + shown(last) + "," + std::to_string(steps);
    } else {
        // Without an equilibrium the values are listed one by one in the order of getSeries.
        v2::ZTLVec<KineticExperiment*> members;
        e->getSeries(members, 1);
        for (size_t k = 0; k < members.size(); k++) {
            if (!members[k]) continue;
            // Tests the text and not k, so a skipped null member leaves no stray comma at the
            // front.
            if (!text.empty()) text += ",";
            text += shown(members[k]->getSeriesConcentration(m, r));
        }
    }
    return fixed ? "[" + text + "]" : text;
}

// The hold-fixed cell of reagent r; returns fitUI (1 a box, 0 an empty cell).
int holdCellCreate(KineticExperiment* e, int index, int m, int r, const KPI& p, ZUI* table) {
    // The reagent and step that the equilibrium titrates get no hold box.
    int seriesCell = attributeInt(e->viewInfo, "isEquilibrium", 0) && r == e->reagentIndexForSeries &&
                     m == e->mixstepIndexForSeries;
    if (p.value == 0 || seriesCell) {
        // The empty text still fills the cell; without it the next widget would slide into this
        // column and shift the rest of the table.
        kinMakeWidget("ZUIText", table)->putS("text", "");
        return 0;
    }
    ZUI* box = kinMakeWidget("ZUICheckMulti", table);
    // The messages speak of "fixed" while the parameter stores fitFlag, its opposite: the handler
    // turns fixed=1 into fitFlag 0, and the box starts checked when fitFlag is 0.
    box->putKeyStr("sendMsgOnSelect", "type=Kin_HoldInitialConcFixedChanged fixed=1 exp=%d ms=%d r=%d", index, m, r);
    box->putKeyStr("sendMsgOnUnselect", "type=Kin_HoldInitialConcFixedChanged fixed=0 exp=%d ms=%d r=%d", index, m, r);
    holdFixedCheckLook(box, p.fitFlag == 0);
    return 1;
}

void valueFieldCreate(KineticExperiment* e, int index, int m, int r, KPI& p, int fitUI, ZUI* parent, ZUI* table,
                      v2::ZTLVec<ZUI*>& fields) {
    ZUI* field = kinMakeWidget(seriesFieldClass(), table);
    // Hands the field to the caller through the list, in row order.
    fields.add(field);
    field->putS("panelColor", parent->getS("panelColor", "0"));
    field->putS("style", "styleKinTwiddler");
    zMsgQueue("type=ZUIStyleChanged which='styleKinTwiddler' toZUI=%s", field->name);
    field->putS("type", "double");
    field->putI("stdNotationPowLimit", 3);
    field->putI("significantDigits", 4);
    field->putI("formatShortest", 1);
    field->putD("rangeLow", 0);
    field->putD("rangeHigh", 1e15);
    field->putS("layout_cellFill", "w");
    int ph = isPH(p);
    field->putS("label", (std::string(ph ? "The pH of " : "The concentration of ") + p.name).c_str());
    // Purging is offered from the second mixing step on.
    if (m > 0) field->putI("allowReagentPurge", 1);
    if (ph) {
        field->putD("val", pHOfMicromolar(p.value));
    } else {
        fieldShowParam(field, p);
    }
    // Appended to the message types, so a pH field reaches handleKin_InitialConcEditpH, which
    // converts the entry back to micromolar. Field value and suffix must follow the same ph test.
    const char* pH = ph ? "pH" : "";
    field->putKeyStr("sendMsg", "type=Kin_InitialConcSeriesEdit%s exp=%d which=%d", pH, index, r);
    // fitUI tells the edit handler whether this row was built with a hold box (1), an empty cell
    // (0) or no hold column (-1).
    field->putKeyStr("sendMsgOnEditComplete", "type=Kin_ExpValueEdited exp=%d; type=Kin_InitialConcEdit%s ex=%d ic=%d ms=%d fitUI=%d",
                     index, pH, index, r, m, fitUI);
    // While dragging, fitUI is -1, so passing through zero does not rebuild the panels under the
    // user's hand.
    field->putKeyStr("sendMsgOnVarChanging",
                     "type=Kin_ExpValueTwiddled exp=%d; type=Kin_InitialConcEdit%s ex=%d ic=%d ms=%d fitUI=-1 twiddle=1", index,
                     pH, index, r, m);
    // An empty text means the field keeps showing its single value, and no series message is sent.
    std::string text = seriesText(e, m, r, p);
    if (!text.empty()) queueSetSeries(field, text);
}

// The concentration parameter of reagent ic in step ms of experiment ex, null (traced)
// when any of them no longer exists.
KPI* concentrationFromMsg(const char* type, int ex, int ms, int ic) {
    int count = 0;
    // ex is checked before paramGet is called; a step that is gone shows as a null result. count
    // then bounds the reagent index.
    KPI* first = ex >= 0 && ex < kSystem.experiments.count ? kSystem.paramGet(KPI::PI_INIT_COND, &count, ex, ms) : nullptr;
    if (!first || ic < 0 || ic >= count) {
        trace("%s: experiment %d, step %d, reagent %d no longer exists; ignored\n", type, ex, ms, ic);
        return nullptr;
    }
    // The concentrations of one step lie side by side in reagent order, so the reagent index is
    // the offset.
    return first + ic;
}

// Shared end of both edit handlers. val and oldval must already be in micromolar.
void initialConcSet(ZHashTable* msg, double val, double oldval) {
    int ex = msg->getI("ex", -1), ic = msg->getI("ic", -1), ms = msg->getI("ms", -1);
    KPI* p = concentrationFromMsg("Kin_InitialConcEdit", ex, ms, ic);
    if (!p) return;
    KineticExperiment* e = kSystem.experiments.vec[ex];
    // The chase member differs from its master in this value; a single value would end
    // the pulse-chase quietly, so the edit is undone (the series field's refusal says why).
    if (attributeInt(e->viewInfo, "isPulseChase", 0) && e->seriesParamVaries(KPI::PI_INIT_COND, ms, ic)) {
        trace("Kin_InitialConcEdit: the pulse-chase concentration of reagent %d keeps its value\n", ic);
        p->value = oldval;
        // The field still shows the refused entry; the rebuild brings back the stored value.
        zMsgQueue("type=Kin_ExpViewRebuild");
        return;
    }
    p->value = val;
    printf(">>> receive Kin_InitialConcEdit with oldval %g val %g\n", oldval, val);
    v2::ZTLVec<KineticExperiment*> members;
    e->getSeries(members, 1);
    // Member 0 is passed over because e's value is already set. The same step and reagent index is
    // written in the others, and a member without them is skipped.
    for (size_t j = 1; j < members.size(); j++) {
        if (!members[j]) continue;
        int count = 0;
        KPI* q = kSystem.paramGet(KPI::PI_INIT_COND, &count, members[j]->getExperimentIndex(), ms);
        if (!q || ic >= count) continue;
        q[ic].value = val;
        printf(">>> set exp%d to %g\n", (int)j, val);
    }
    fflush(stdout);
    int fitUI = msg->getI("fitUI", -1);
    // A hold box belongs to nonzero values only. Going from 5 to 0 with a box (fitUI 1), or from 0
    // to 5 with an empty cell (fitUI 0), needs a rebuild; -1 never asks for one.
    if (fitUI != -1 && ((fitUI != 0 && val == 0) || (fitUI == 0 && val != 0))) zMsgQueue("type=Kin_ExpViewRebuild");
}

}  // namespace

// Falls back to the plain number field when the series class is not registered with the factory.
const char* seriesFieldClass() { return ZUI::factoryHasClass("ZUIVarSeries") ? "ZUIVarSeries" : "ZUIVar"; }

// Returns 1 when a row with a hold box has a fitted concentration, otherwise 0. Without the hold
// column the result is 0 whatever the flags are.
int mixstepConcentrationsPanelPopulate(ZUI* parent, int index, int m, v2::ZTLVec<ZUI*>& fields, int withHoldColumn) {
    zassert(parent);
    if (index < 0 || index >= kSystem.experiments.count) return 0;
    ZUI* table = kinMakeWidget("ZUIPanel", parent);
    table->putS("layout", "table");
    table->putI("table_colWeight1", 6);
    table->putI("layout_padX", 8);
    table->putI("panelColor", 0);
    if (withHoldColumn) {
        table->putI("table_cols", 3);
        table->putF("table_colWeight2", 0.8f);
        table->putI("table_colWeight3", 16);
    } else {
        table->putI("table_cols", 2);
        table->putI("table_colWeight2", 16);
    }
    KineticExperiment* e = kSystem.experiments.vec[index];
    int repeatUI = attributeInt(kSystem.viewInfo, "modelRepeatReactionUI", 0);
    int icCount = 0;
    KPI* ic = kSystem.paramGet(KPI::PI_INIT_COND, &icCount, index, m);
    if (!ic) return 0;
    // The loop uses i both as parameter offset and as reagent index, which holds only with exactly
    // one concentration per reagent.
    zassert(icCount == kSystem.reagentCount());
    int anyFitted = 0;
    for (int i = 0; i < icCount; i++) {
        // Leaves out reagents that occur just in the copied repeats of a mechanism, unless the
        // model shows its repeats. Rows may therefore skip indices, so the messages carry i and
        // not the row number.
        if (!repeatUI && !reagentIsUsedByNonChainReaction(i)) continue;
        ZUI* label = kinMakeWidget("ZUIText", table);
        label->putS("text", ic[i].name);
        label->putI("wordWrap", 1);
        int fitUI = -1;
        if (withHoldColumn) {
            fitUI = holdCellCreate(e, index, m, i, ic[i], table);
            // Rows with an empty cell do not count, even if their fitFlag is set.
            if (fitUI) anyFitted |= ic[i].fitFlag != 0;
        }
        valueFieldCreate(e, index, m, i, ic[i], fitUI, parent, table, fields);
    }
    return anyFitted;
}

void handleKin_HoldInitialConcFixedChanged(ZHashTable* msg) {
    int exp = msg->getI("exp", -1), ms = msg->getI("ms", -1), r = msg->getI("r", -1);
    if (!concentrationFromMsg("Kin_HoldInitialConcFixedChanged", exp, ms, r)) return;
    int fixed = 0;
    if (!zMsgIntIn(msg, "fixed", 0, 1, &fixed)) return;
    int flag = 1 - fixed;
    v2::ZTLVec<KineticExperiment*> members;
    kSystem.experiments.vec[exp]->getSeries(members, 1);
    KineticExperiment* first = members[0];
    if (!first) return;
    // When the concentration differs between members, each has its own value to fit or hold, so
    // the flag goes to all of them. Otherwise, and for a pulse-chase, only the first member's flag
    // changes.
    int varies = first->seriesParamVaries(KPI::PI_INIT_COND, ms, r) && !attributeInt(first->viewInfo, "isPulseChase", 0);
    for (size_t j = 0; j < members.size() && (j == 0 || varies); j++) {
        if (!members[j]) continue;
        int count = 0;
        KPI* p = kSystem.paramGet(KPI::PI_INIT_COND, &count, members[j]->getExperimentIndex(), ms);
        if (!p || r >= count) continue;
        p[r].fitFlag = flag;
        printf("Set %s(%g) fitFlag to %d\n", p[r].name, p[r].value, flag);
    }
    fflush(stdout);
    zMsgQueue("type=Kin_ModelDirty exp=-2");
}

void handleKin_InitialConcEdit(ZHashTable* msg) { initialConcSet(msg, msg->getD("val", 0), msg->getD("oldval", 0)); }

void handleKin_InitialConcEditpH(ZHashTable* msg) {
    int ex = msg->getI("ex", -1), ic = msg->getI("ic", -1), ms = msg->getI("ms", -1);
    KPI* p = concentrationFromMsg("Kin_InitialConcEditpH", ex, ms, ic);
    if (!p) return;
    // The old value comes from the parameter, not from the message, because initialConcSet needs
    // it in micromolar. An entry of pH 6 is stored as 1.
    initialConcSet(msg, micromolarOfPH(msg->getD("val", 0)), p->value);
}

// Call this before the structural edit, while the old parameters still exist; afterSystemReparam
// hands the saved records to the new allocation.
void beforeSystemReparam() { kSystem.saveParameterInfo(systemReparam); }

// The order matters: panels are cleared while the table their fields point into is still there,
// and created again once the new table is compiled.
void afterSystemReparam() {
    clearModelUI();
    {
        // The inner block ends the hold before the fit is reset and the panels are built.
        // Allocation and compile share one hold, so no other holder of the mutex sees new
        // parameters with an old compile.
        PMutexLock lock(kSystem.structureMutex);
        kSystem.allocParameterInfo(&systemReparam);
        kSystem.compile();
    }
    resetDatafit(1);
    createModelUI();
}
