// cpui_model_rates.cpp: the rates table of the mechanism panel (one row per reaction
// pair: the forward and reverse constants with their link-group selectors, the pKa of a
// pH pair, and on request the bounds of bounded fits), and the edits made in it: a value
// edit scales the rest of its link group and widens the bounds, a link change ties the
// copies of a repeated block together. Main thread only.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_field_source.h"
#include "cpui_model.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_modelview.h"

using KPI = KineticParameterInfo;

namespace {

// What an edit reads for a bound that was never stored: no bound at all.
const double kNoUpperBound = 1e15;
const double kNoLowerBound = -1e15;
// What the table reads for a bound that was never stored.
const double kBoundNotSet = -1;

KPI* rateOf(int r) {
    if (r < 0 || r >= kSystem.reactionCount()) return nullptr;
    return kSystem.paramGetRateCoefs(r, KPI::PI_REACTION_RATE);
}

// The table the user sees: the minimal interface's while it is shown.
int visibleSuffix() {
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    return minimal && !minimal->hidden ? 1 : 0;
}

std::string rateFieldName(int r, int suffix) {
    char name[48];
    snprintf(name, sizeof name, "ReactionRate%d-%d", r, suffix);
    return name;
}

void setFieldValue(const std::string& name, double value) {
    ZUI* z = ZUI::zuiFindByName(name.c_str());
    if (!z) return;
    z->putD("val", value);
    z->dirty(0, 0, 0, 0);
}

int boundariesShown() {
    ZUI* toggle = ZUI::zuiFindByName("rateBoundariesDisplay");
    return projectOptions.getI("rateBoundariesDisplay", 0) && toggle && !toggle->hidden;
}

// Pairs of the repeated block's later copies are hidden unless the user asked to see them.
int pairVisible(int pair) {
    int count = attributeInt(kSystem.viewInfo, "preprocessedLinkedReactionCount", 0);
    if (attributeInt(kSystem.viewInfo, "modelRepeatReactionUI", 0) || count == 0) return 1;
    int stride = attributeInt(kSystem.viewInfo, "preprocessedLinkedReactionStride", 0);
    return pair < stride || pair >= count * stride;
}

ZUI* linkSelector(ZUI* row, int which, int group) {
    ZUI* box = kinMakeWidget("ZUICheckMulti", row);
    box->putKeyStr("sendMsgOnSelect", "type=Kin_RateLinkChanged which=%d", which);
    box->putKeyStr("sendMsgOnUnselect", "type=Kin_RateLinkChanged which=%d", which);
    int state = linkSelectorState(group);
    box->putI("selected", state);
    box->putI("lastSelectedState", state);
    box->putI("textureID", (int)ratioGroupTex);
    box->putF("textureAspectW", 0.65625f);
    box->putF("textureAspectH", 0.75f);
    box->putF("scaleX", 1.12f);
    box->putF("scaleY", 1.12f);
    box->putI("stateCount", LINK_SELECTOR_STATES);
    // Without a label the box measures nothing: the picture needs its own size.
    box->putS("layout_forceW", "14");
    box->putS("layout_forceH", "14");
    return box;
}

ZUI* rateField(ZUI* row, KPI* p, int which, int suffix) {
    ZUI* v = rateNumberField(row, rateFieldName(which, suffix));
    fieldShowParam(v, *p);
    v->putD("rangeLow", 0);
    v->putD("rangeHigh", kNoUpperBound);
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_RateValueEdit which=%d", which);
    v->putKeyStr("sendMsgOnVarChanging", "type=Kin_RateValueEdit which=%d twiddle=1", which);
    return v;
}

// The pKa stands in the reverse column and edits the pH-producing constant.
void pHPairCells(ZUI* row, int pair, int reverse, int suffix, v2::ZTLVec<ZUI*>& fields) {
    KPI *consuming = nullptr, *producing = nullptr;
    kSystem.reactionIspH(2 * pair, &consuming, &producing);
    char label[32];
    snprintf(label, sizeof label, "pKa%d", pair + 1);
    kinMakeText(row, label);
    kinMakeText(row, "");
    int givesPh = producing ? producing->reaction : reverse;
    linkSelector(row, givesPh, producing ? producing->group : 0);
    ZUI* v = rateNumberField(row, rateFieldName(reverse, suffix));
    if (consuming && producing) v->putD("val", pKaFromRates(consuming->value, producing->value));
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_pKaValueEdit which=%d", givesPh);
    v->putKeyStr("sendMsgOnVarChanging", "type=Kin_pKaValueEdit which=%d twiddle=1", givesPh);
    fields.add(v);
}

// A constant gets bound fields when free, or as the first member of its group met.
int wantsBoundaries(KPI* p, std::set<int>& groupsSeen) {
    if (!p || p->group == 1) return 0;
    if (p->group == 0) return 1;
    return groupsSeen.insert(p->group).second ? 1 : 0;
}

double storedBound(const std::string& key, double absent) {
    return globalFit.properties.has(key.c_str()) ? globalFit.properties.getD(key.c_str(), absent) : absent;
}

void boundaryCells(ZUI* row, int r, int upper, int suffix) {
    KPI* p = rateOf(r);
    if (!p) {
        kinMakeText(row, "");
        kinMakeText(row, "");
        return;
    }
    kinMakeText(row, upper ? " U" : " L")->putS("style", "styleSubheader");
    std::string key = rateBoundaryKey(r, upper);
    double bound = storedBound(key, kBoundNotSet);
    if (bound == kBoundNotSet) {
        bound = upper ? 1000 * p->value : 0;
        globalFit.properties.putD(key.c_str(), bound);
    }
    ZUI* v = rateNumberField(row, key + std::to_string(suffix));
    v->putD("val", bound);
    v->putD("rangeLow", upper ? p->value : 0);
    v->putD("rangeHigh", upper ? kNoUpperBound : p->value);
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_RateBoundaryEdit name='%s'", escapeQuotes(key.c_str(), 1));
}

// A row of bounds; one without any keeps its line of the table empty.
void boundaryRow(ZUI* row, int upper, int forward, int reverse, int suffix) {
    if (forward < 0 && reverse < 0) {
        for (int i = 0; i < 6; i++) kinMakeText(row, "");
        return;
    }
    createRateBoundariesUI(row, upper, forward, reverse, suffix);
}

void rebuildMainTable() {
    if (ZUI* panel = ZUI::zuiFindByName("ratesDynamicTablePanel")) linkedReactionRatesTableCreate(panel, 0);
    else trace("rates table: panel ratesDynamicTablePanel not found\n");
}

// A name such as "k+1U": a rate of the model and a side.
int validBoundaryKey(const std::string& key) {
    for (int r = 0; r < kSystem.reactionCount(); r++)
        if (key == rateBoundaryKey(r, 1) || key == rateBoundaryKey(r, 0)) return 1;
    return 0;
}

}  // namespace

ZUI* rateNumberField(ZUI* parent, const std::string& name) {
    ZUI* v = kinMakeWidget("ZUIVar", parent, name);
    v->putS("style", "styleKinTwiddler");
    v->putS("type", "double");
    v->putI("stdNotationPowLimit", 3);
    v->putI("significantDigits", 3);
    v->putI("formatShortest", 1);
    v->putS("layout_forceW", "90");
    return v;
}

int linkSelectorState(int group) { return group >= 0 && group < LINK_SELECTOR_STATES ? group : 0; }

std::string rateBoundaryKey(int r, int upper) {
    char key[32];
    snprintf(key, sizeof key, "k%c%d%c", r % 2 ? '-' : '+', r / 2 + 1, upper ? 'U' : 'L');
    return key;
}

double pKaFromRates(double consuming, double producing) { return log10(consuming / producing * 1e6); }

double producingRateFromPKa(double consuming, double pKa) { return consuming / (pow(10.0, pKa) / 1e6); }

ZUI* createRateSubpanel(ZUI* parent) {
    // The rows are runs of six cells of one table: a panel per row would have every
    // ancestor's layout measure each row's cells again, which a mechanism of hundreds of
    // pairs pays for on every frame that lays the window out. The columns take the widths
    // of their cells: widths weighted by the panel's width kept a 500-pair table laying
    // itself out again frame after frame.
    parent->putS("layout", "table");
    parent->putI("table_cols", 6);
    parent->putI("layout_padX", 8);
    // The link pictures are drawn a little larger than their cells: the gap keeps them off
    // the row above.
    parent->putI("layout_padY", 2);
    return parent;
}

void createRateBoundariesUI(ZUI* row, int upper, int forward, int reverse, int suffix) {
    if (forward < 0 && reverse < 0) return;
    kinMakeText(row, "");
    kinMakeText(row, "");
    boundaryCells(row, forward, upper, suffix);
    boundaryCells(row, reverse, upper, suffix);
}

int linkedReactionRatesTableCreate(ZUI* panel, int suffix) {
    zassert(panel);
    panel->killChildren();
    if (!modelValid) return 0;
    ZUI* header = createRateSubpanel(panel);
    for (const char* text : {"", "Reactions", "k+", "", "k-", ""}) {
        ZUI* t = kinMakeText(header, text);
        if (*text) t->putS("style", "styleSubheader");
    }
    int bounds = boundariesShown();
    int lines = 1;
    std::set<int> groupsSeen;
    v2::ZTLVec<ZUI*> fields;
    for (int pair = 0; 2 * pair + 1 < kSystem.reactionCount(); pair++) {
        if (!pairVisible(pair)) continue;
        int f = 2 * pair, r = f + 1;
        KPI *kf = rateOf(f), *kr = rateOf(r);
        int boundF = wantsBoundaries(kf, groupsSeen), boundR = wantsBoundaries(kr, groupsSeen);
        if (bounds) {
            for (int i = 0; i < 6; i++) {
                ZUI* line = kinMakeWidget("ZUILine", panel);
                line->putI("lineEmbossed", 1);
                line->putS("layout_cellFill", "w");
            }
            boundaryRow(createRateSubpanel(panel), 1, boundF ? f : -1, boundR ? r : -1, suffix);
        }
        ZUI* row = createRateSubpanel(panel);
        char number[16];
        snprintf(number, sizeof number, "%d", pair + 1);
        ZUI* n = kinMakeText(row, number);
        n->putS("textColor", "purpleText");
        n->putS("font", "verdana8");
        n->putS("panelColor", "0xFFFF00FF");
        ZUI* text = kinMakeText(row, kSystem.reactionGetString(f, 1));
        text->putI("wordWrap", 1);
        text->putS("font", "verdana8");
        if (kSystem.reactionIspH(f)) {
            pHPairCells(row, pair, r, suffix, fields);
        } else {
            linkSelector(row, f, kf ? kf->group : 0);
            if (kf) fields.add(rateField(row, kf, f, suffix));
            else kinMakeText(row, "");
            linkSelector(row, r, kr ? kr->group : 0);
            if (kr) fields.add(rateField(row, kr, r, suffix));
            else kinMakeText(row, "");
        }
        if (bounds) boundaryRow(createRateSubpanel(panel), 0, boundF ? f : -1, boundR ? r : -1, suffix);
        lines += bounds ? 3 : 1;
    }
    setupZUIVarTabbing(fields);
    return lines;
}

void updateBoundaryUIForRate(int r) {
    int suffix = visibleSuffix();
    for (int upper : {0, 1}) {
        std::string key = rateBoundaryKey(r, upper);
        double bound = storedBound(key, kBoundNotSet);
        if (bound != kBoundNotSet) setFieldValue(key + std::to_string(suffix), bound);
    }
}

void updatepKaForpHReactions(KPI* p) {
    if (!p || p->reaction < 0 || p->reaction >= kSystem.reactionCount()) return;
    KPI *consuming = nullptr, *producing = nullptr;
    if (!kSystem.reactionIspH(p->reaction, &consuming, &producing) || !consuming || !producing) return;
    setFieldValue(rateFieldName(p->reaction | 1, visibleSuffix()), pKaFromRates(consuming->value, producing->value));
}

void updateGroupParameterValues(const char* name, double oldValue, double newValue) {
    // A group made since the last recording (a project that set it, a mirror the model
    // linked) is recorded now rather than left unscaled.
    if (!parameterLinkInfo.getb(name)) saveGroupParameters();
    auto* own = (ParameterLinkRecord*)parameterLinkInfo.getb(name);
    if (!own) {
        trace("link group scaling: %s is in no group\n", name);
        return;
    }
    ParameterLinkRecord self = *own;
    int restore = oldValue == 0;
    if (restore) oldValue = self.value;
    double ratio = newValue / oldValue;
    // An old value of 0 that was recorded as 0 gives no ratio: the members keep theirs.
    int scale = oldValue > 0 && std::isfinite(ratio);
    for (int i = 0; i < parameterLinkInfo.size; i++) {
        const char* key = parameterLinkInfo.getKey(i);
        if (!key || !strcmp(key, name)) continue;
        auto* rec = (ParameterLinkRecord*)parameterLinkInfo.getValb(i);
        if (!rec || rec->group != self.group) continue;
        KPI* member = kSystem.paramGetByName(key);
        if (!member) continue;
        if (restore) member->value = rec->value;
        if (scale) {
            member->value *= ratio;
            updatepKaForpHReactions(member);
        }
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

namespace {

// The graph marks the reaction being dragged and forgets it once the drag ends.
void hilightInGraph(ZHashTable* msg, int which) {
    auto* view = dynamic_cast<ZUIModelView*>(ZUI::zuiFindByName("Kin_ModelViewFS"));
    if (!view || view->hidden) return;
    if (msg->getI("twiddle", 0)) view->hilightGraphEdgeForReaction(which);
    if (msg->getI("twiddleComplete", 0) || msg->getI("fromEscape", 0)) view->hilightGraphEdgeForReaction(-1);
}

// A value left outside the bounds of a bounded fit moves the bound, not the value.
void widenBoundaries(int which, double val) {
    int display = projectOptions.getI("rateBoundariesDisplay", 0);
    std::string upperKey = rateBoundaryKey(which, 1), lowerKey = rateBoundaryKey(which, 0);
    double upper = storedBound(upperKey, kNoUpperBound), lower = storedBound(lowerKey, kNoLowerBound);
    if (upper < val) globalFit.properties.putD(upperKey.c_str(), val);
    if (lower > val) {
        globalFit.properties.putD(lowerKey.c_str(), val);
        if (display) updateBoundaryUIForRate(which);
    } else if (val > upper && display) {
        updateBoundaryUIForRate(which);
    }
}

void rateEdited(ZHashTable* msg, int which, KPI* p) {
    double val = msg->getD("val", p->value);
    double oldval = msg->getD("oldval", val);
    int twiddle = msg->getI("twiddle", 0);
    if (p->group >= 2 && !msg->getI("twiddleComplete", 0)) updateGroupParameterValues(p->name, oldval, val);
    if (kSystem.updateGroupAndRateValueForUnlabeledPairings()) zMsgQueue("type=Kin_LinkedReactionRatesTableRebuild");
    if (!twiddle) widenBoundaries(which, val);
    zMsgQueue("type=ZUIDirty toZUIGroup=modelRatesUI");
    zMsgQueue("type=ZUIDirty toZUIGroup=rateDependencyTable");
    zMsgQueue("type=Kin_UpdateThermodynamicEqProduct");
    zMsgQueue("type=Kin_UpdatePathsEqProduct");
    ZUI* freeEnergy = ZUI::zuiFindByName("kinFreeEnergyDialog");
    if (freeEnergy && !freeEnergy->hidden) zMsgQueue("type=Kin_freeEnergy");
    zMsgQueue(twiddle ? "type=Kin_ModelValueTwiddled" : "type=Kin_ModelValueEdited");
    if (!gModelParamsDirty) {
        gModelParamsDirty = 1;
        if (revertToParamsStack.count == 1) globalFitToModelUICreate();
    }
    hilightInGraph(msg, which);
}

// The message's reaction when it names a rate constant of the model.
KPI* messageRate(ZHashTable* msg, int& which) {
    which = msg->getI("which", -1);
    KPI* p = rateOf(which);
    if (!p) trace("%s: no rate constant %d\n", msg->getS("type", ""), which);
    return p;
}

void handleKin_RateValueEdit(ZHashTable* msg) {
    int which = -1;
    if (KPI* p = messageRate(msg, which)) rateEdited(msg, which, p);
}

void handleKin_pKaValueEdit(ZHashTable* msg) {
    int which = -1;
    KPI* p = messageRate(msg, which);
    if (!p) return;
    KPI *consuming = nullptr, *producing = nullptr;
    if (!kSystem.reactionIspH(which, &consuming, &producing) || !consuming || producing != p) {
        trace("Kin_pKaValueEdit: reaction %d does not produce pH\n", which);
        return;
    }
    double pKa = msg->getD("val", 0);
    double kp = producingRateFromPKa(consuming->value, pKa);
    if (!std::isfinite(kp) || kp < 0) {
        trace("Kin_pKaValueEdit: pKa %g gives no usable rate\n", pKa);
        updatepKaForpHReactions(p);
        return;
    }
    msg->putD("oldval", p->value);
    msg->putD("val", kp);
    p->value = kp;
    rateEdited(msg, which, p);
}

void handleKin_RateLinkChanged(ZHashTable* msg) {
    int which = -1;
    KPI* p = messageRate(msg, which);
    if (!p) return;
    int selected = msg->getI("selected", -1);
    if (selected < 0 || selected >= LINK_SELECTOR_STATES) {
        trace("Kin_RateLinkChanged: no link state %d\n", selected);
        return;
    }
    p->group = selected;
    int changed = kSystem.updateGroupAndRateValueForUnlabeledPairings();
    int count = attributeInt(kSystem.viewInfo, "preprocessedLinkedReactionCount", 0);
    int stride = attributeInt(kSystem.viewInfo, "preprocessedLinkedReactionStride", 0);
    if (!attributeInt(kSystem.viewInfo, "modelRepeatReactionUI", 0) && count != 0) {
        // Only a constant of the first copy stands for the hidden copies.
        if (which < 2 * stride)
            for (int k = 1; k < count; k++)
                if (KPI* copy = rateOf(which + k * 2 * stride)) copy->group = selected;
        zMsgQueue("type=Kin_LinkedReactionRatesTableRebuild");
    } else if (changed) {
        zMsgQueue("type=Kin_LinkedReactionRatesTableRebuild");
    }
    saveGroupParameters();
    zMsgQueue("type=Kin_ModelDirty exp=-2");
}

void handleKin_RateBoundaryEdit(ZHashTable* msg) {
    std::string key = msg->getS("name", "");
    double val = msg->getD("val", NAN);
    if (!validBoundaryKey(key) || !std::isfinite(val)) {
        trace("Kin_RateBoundaryEdit: ignored bound %s\n", key.c_str());
        return;
    }
    globalFit.properties.putD(key.c_str(), val);
}

void handleKin_rateBoundariesDisplay(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    // A toggle drawn anew announces its state: as the file holds it, nothing is stored.
    if (projectOptions.getI("rateBoundariesDisplay", 0) != val) projectOptions.putI("rateBoundariesDisplay", val);
    rebuildMainTable();
    ZUI::layoutRequest();
}

void handleKin_LinkedReactionRatesTableRebuild(ZHashTable*) {
    if (gUIPanel && gUIPanel->hidden) {
        if (ZUI* panel = ZUI::zuiFindByName("minimalRatesDynamicTablePanel")) linkedReactionRatesTableCreate(panel, 1);
        return;
    }
    rebuildMainTable();
}

ZMsgRegister registerRateValueEdit("Kin_RateValueEdit", handleKin_RateValueEdit);
ZMsgRegister registerpKaValueEdit("Kin_pKaValueEdit", handleKin_pKaValueEdit);
ZMsgRegister registerRateLinkChanged("Kin_RateLinkChanged", handleKin_RateLinkChanged);
ZMsgRegister registerRateBoundaryEdit("Kin_RateBoundaryEdit", handleKin_RateBoundaryEdit);
ZMsgRegister registerRateBoundariesDisplay("Kin_rateBoundariesDisplay", handleKin_rateBoundariesDisplay);
ZMsgRegister registerRatesTableRebuild("Kin_LinkedReactionRatesTableRebuild",
                                       handleKin_LinkedReactionRatesTableRebuild);

}  // namespace
