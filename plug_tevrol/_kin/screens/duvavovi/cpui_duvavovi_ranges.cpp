// cpui_duvavovi_ranges.cpp: the dialog of each parameter's DuvAvovi search range. The
// ranges live in gDuvAvoviData's settings table under the fit parameter's name, which is
// the name the search looks them up by. The fields keep their own values and write the
// table by key through their edit messages: the table may move its storage whenever a
// key is added, so no field holds a pointer into it.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "kin_ui_gate.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

using KPI = KineticParameterInfo;

namespace {

// The settings key stems of the dialog's rows, in row order, and the build they belong
// to: an edit of a field of an older build names a row that may be another parameter now.
std::vector<std::string> gRangeRows;
int gRangeGeneration = 0;

const double kRangeCap = 1e14;

ZUI* makeWidget(const char* cls, ZUI* parent) {
    ZUI* z = ZUI::factory(nullptr, cls);
    z->attachTo(parent);
    return z;
}

ZUI* makeText(ZUI* parent, const char* text) {
    ZUI* t = makeWidget("ZUIText", parent);
    t->putS("text", text);
    return t;
}

// Master ordinal (from 1) and place in its series (0 for the master) of experiment index.
void seriesPlace(int index, int& master, int& place) {
    master = 0;
    place = 0;
    if (index < 0 || index >= kSystem.experiments.count) return;
    KineticExperiment* e = kSystem.experiments.vec[index];
    KineticExperiment* m = kSystem.seriesMaster(e);
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* x = kSystem.experiments.vec[i];
        if (x->isMaster()) master++;
        if (x == m) break;
    }
    if (!m || m == e) return;
    v2::ZTLVec<KineticExperiment*> series;
    m->getSeries(series, 1);
    for (int k = 0; k < (int)series.count; k++)
        if (series[(size_t)k] == e) place = k;
}

// The name the fit gives the parameter (fitInitCondParamName for starting concentrations).
std::string fitName(const KPI& p) {
    if (p.type != KPI::PI_INIT_COND || p.experiment < 0 || p.experiment >= kSystem.experiments.count)
        return p.name;
    KineticExperiment* e = kSystem.experiments.vec[p.experiment];
    int step = std::max(0, std::min(p.mixstep, e->mixstepCount - 1));
    return fitInitCondParamName(p.name, e->id, e->mixsteps[step].id);
}

bool isCoefType(int type) {
    return type == KPI::PI_VOLTAGE_COEF || type == KPI::PI_TEMPERATURE_COEF || type == KPI::PI_PRESSURE_COEF ||
           type == KPI::PI_SOLVENTCONC_COEF;
}

// Which rows the dialog shows (one per link group, fixed ones never).
bool wantsRow(const KPI& p, int index, const std::set<int>& shown, int nonRate) {
    if (shown.count(p.group)) return false;
    if (p.type == KPI::PI_REACTION_RATE) return !kSystem.isRateDependent(p.reaction, -1, 0);
    if (p.type == KPI::PI_VOLTAGE || p.type == KPI::PI_TEMPERATURE || p.type == KPI::PI_PRESSURE) return false;
    if (!p.fitFlag || !nonRate) return false;
    if (!isCoefType(p.type)) return true;
    KPI* pair = kSystem.paramGetRateCoefs(p.reaction, p.type);
    return pair && &kSystem.paramInfo[(size_t)index] == pair + 1 && kSystem.isRateDependent(p.reaction, p.type, 0);
}

ZUI* rangeField(ZUI* table, double value, int row, int upper) {
    ZUI* f = makeWidget("ZUIVar", table);
    f->putS("style", "styleKinTwiddler");
    f->putS("type", "double");
    f->putI("stdNotationPowLimit", 3);
    f->putI("significantDigits", 3);
    f->putI("formatShortest", 1);
    f->putS("layout_forceW", "90");
    f->putD("val", value);
    f->putKeyStr("sendMsgOnVarChanging", "type=Kin_duvavoviRangeEdit row=%d max=%d gen=%d", row, upper,
                 gRangeGeneration);
    f->putKeyStr("sendMsgOnEditComplete", "type=Kin_duvavoviRangeEdit row=%d max=%d gen=%d", row, upper,
                 gRangeGeneration);
    return f;
}

// The stored end of a range, or the default stored now.
double rangeValue(const std::string& key, double dflt) {
    ZHashTable& s = gDuvAvoviData.settings;
    if (s.has(key.c_str())) return s.getD(key.c_str(), dflt);
    s.putD(key.c_str(), dflt);
    return dflt;
}

}  // namespace

void handleKin_duvavoviSetParamBounds(ZHashTable* msg) {
    if (changeRefusedWhileJobRuns("The DuvAvovi parameter ranges cannot be edited until it has ended.", "DuvAvovi"))
        return;
    ZUI* dialog = ZUI::zuiFindByName("kinDuvavoviRangesDialog");
    ZUI* table = ZUI::zuiFindByName("kinDuvavoviRangesDialog/dialogTable");
    if (ZUI* z = ZUI::zuiFindByName("kinDuvavoviRangesDialog/chi2Multiples"))
        z->putI("disabled", gDuvAvoviData.boundariesComplete ? 0 : 1);
    if (!dialog || !table) {
        trace("Kin_duvavoviSetParamBounds: the range dialog is missing\n");
        return;
    }
    table->killChildren();
    for (const char* heading : {"Name", "MinValue", "MaxValue"}) {
        ZUI* t = makeText(table, heading);
        t->putS("style", "styleSubheader");
        t->putI("layout_forceW", 160);
    }
    int useChi2 = msg->getI("useChi2Threshold", 0);
    ZHashTable& settings = gDuvAvoviData.settings;
    if (msg->getI("defaults", 0) || useChi2) {
        int enabled = settings.getI("enabled", 0);
        settings.clear();
        settings.putI("enabled", enabled);
    }
    double threshold = projectOptions.getD("duvavoviColorBoundary", 1.2) * gDuvAvoviData.bestFitChi2();
    int nonRate = projectOptions.getI("includeNonRateParamsInDuvavovi", 0);

    gRangeGeneration++;
    gRangeRows.clear();
    std::set<int> shown = {1};
    int count = (int)kSystem.paramInfo.size();
    for (int i = 0; i < count; i++) {
        KPI p = kSystem.paramInfo[(size_t)i];
        if (!wantsRow(p, i, shown, nonRate)) continue;
        if (p.group != 0) shown.insert(p.group);
        int master = 0, place = 0, steps = 1;
        if (p.experiment >= 0 && p.experiment < kSystem.experiments.count) {
            seriesPlace(p.experiment, master, place);
            steps = kSystem.experiments.vec[p.experiment]->mixstepCount;
        }
        std::string key = fitName(p);
        double low = p.value * Kin_duvavoviSearchMultMin;
        double high = Kin_duvavoviSearchMultMax * p.value;
        if (useChi2) {
            low = gDuvAvoviData.getMinParamValueForChi2Threshold(key.c_str(), threshold, nullptr, true, false);
            high = gDuvAvoviData.getMaxParamValueForChi2Threshold(key.c_str(), threshold, nullptr, true, false);
        }
        high = std::min(high, kRangeCap);
        low = rangeValue(key + "-MIN", low);
        high = rangeValue(key + "-MAX", high);

        int row = (int)gRangeRows.size();
        gRangeRows.push_back(key);
        makeText(table, p.suffixedFriendlyName(master, place, steps))->putI("layout_forceH", 17);
        ZUI* lower = rangeField(table, low, row, 0);
        lower->putD("rangeLow", 0);
        lower->putD("rangeHigh", p.value);
        ZUI* upper = rangeField(table, high, row, 1);
        upper->putD("rangeLow", p.value);
        upper->putD("rangeHigh", Kin_duvavoviMaxParameterValue);
    }
    dialog->putI("layoutManual_h", 21 * ((int)gRangeRows.size() + 1) + 125);
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=kinDuvavoviRangesDialog __countdown__=1");
}

void handleKin_duvavoviRangeEdit(ZHashTable* msg) {
    int row = msg->getI("row", -1);
    if (msg->getI("gen", -1) != gRangeGeneration || row < 0 || row >= (int)gRangeRows.size()) {
        trace("Kin_duvavoviRangeEdit: row %d of an older range dialog; ignored\n", row);
        return;
    }
    // The search reads its own copy of the ranges, taken when it was requested.
    std::string key = gRangeRows[(size_t)row] + (msg->getI("max", 0) ? "-MAX" : "-MIN");
    gDuvAvoviData.settings.putD(key.c_str(), msg->getD("val", 0));
}
