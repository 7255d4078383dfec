// cpui_datarepo_endpoints.cpp: the experiment editor's export and endpoint panels shown
// and hidden, the axis labels of the exported figure, and the reagent endpoints: the
// last simulated concentration of every reagent, in the panel's table and in a text file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui_datarepo.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_util.h"
#include "pmutex.h"
#include "tbutil_text.h"
#include "ui_export.h"
#include "zfilespec.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// Panel, table and file all work on the experiment at experimentSelected, and widgets are found by
// names that end in its index. The table and the file take their experiments from
// getReferenceExperimentsForEndpoints and their values from reagentEndpoint, so they agree on the
// pH conversion. handleKin_EndpointPanel must have built the table as name and value pairs before
// updateEndpoints can fill it, since that function finds the value cells by position. The file is
// written when Kin_ExportEndpoints arrives with a path; without one the message leads to a file
// dialog that sends it again.
typedef KineticParameterInfo KPI;

// Null for a selection outside the list, such as -1 or an index equal to the count; callers test
// for it.
KineticExperiment* selectedExperiment() {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

// With experiment 2 selected, the prefix "Kin_EndpointPanel" looks up "Kin_EndpointPanel2". The
// result is null when no such widget exists.
ZUI* widgetOfSelected(const char* prefix) {
    char name[64];
    snprintf(name, sizeof name, "%s%d", prefix, experimentSelected);
    return ZUI::zuiFindByName(name);
}

// The starting-concentration records of e's first mixing step; count receives their number.
KPI* firstStepConcentrations(KineticExperiment* e, int& count) {
    count = 0;
    KPI* p = kSystem.paramGet(KPI::PI_INIT_COND, &count, e->getExperimentIndex(), 0);
    // The count is reset together with a null result, so callers can loop up to count without
    // testing the pointer.
    if (!p) count = 0;
    return p;
}

// The parameter type a series type varies.
int seriesParamType(int seriesType) {
    // Type 0, which is also the default when the master has no "seriesType", ends in the
    // concentration case.
    switch (seriesType) {
    case 1: return KPI::PI_VOLTAGE;
    case 2: return KPI::PI_TEMPERATURE;
    case 3: return KPI::PI_SOLVENTCONC;
    default: return KPI::PI_INIT_COND;
    }
}

// What a series member varies: the record of the master's series type in the series step
// (a concentration series also names its reagent). Null when the member has none.
KPI* seriesParameterOf(KineticExperiment* master, KineticExperiment* member) {
    int type = seriesParamType(attributeInt(master->viewInfo, "seriesType", 0));
    // A negative series step means none was set, and the first step is used.
    int step = master->mixstepIndexForSeries < 0 ? 0 : master->mixstepIndexForSeries;
    // Voltage, temperature and solvent take record 0 of the step; a concentration series picks the
    // record by its reagent.
    int reagent = type == KPI::PI_INIT_COND ? master->reagentIndexForSeries : 0;
    if (reagent < 0 || step >= member->mixstepCount) return nullptr;
    int count = 0;
    KPI* p = kSystem.paramGet(type, &count, member->getExperimentIndex(), step);
    if (!p) return nullptr;
    // count is the bound of the record array: reagent 2 with count 2 gives null instead of a
    // pointer past the end.
    return reagent < count ? p + reagent : nullptr;
}

// Returns 1 if no fprintf failed. A failed write clears ok but does not stop the loop, so the
// caller reports once at the end.
int writeEndpoints(FILE* f) {
    v2::ZTLVec<KineticExperiment*> refs;
    int count = 0, isEquilibrium = 0;
    getReferenceExperimentsForEndpoints(refs, count, isEquilibrium);
    int ok = 1;
    if (isEquilibrium) ok &= fprintf(f, "Equilibrium titration, reagent endpoints are for the final titration.\n\n") > 0;
    for (int i = 0; i < count; i++) {
        KineticExperiment* e = refs[i];
        // An equilibrium titration was cut down to one member, so it gets the heading above but no
        // series line.
        if (count > 1) {
            // The series' own parameter, so that voltage, temperature, solvent and
            // later-step series name what they vary.
            KPI* s = seriesParameterOf(refs[0], e);
            if (s) ok &= fprintf(f, "\nSeries experiment, %s = %g\n", s->name, s->value) > 0;
            else ok &= fprintf(f, "\nSeries experiment\n") > 0;
        }
        int n = 0;
        KPI* p = firstStepConcentrations(e, n);
        for (int r = 0; r < n; r++) ok &= fprintf(f, "%s\t%g\n", p[r].name, reagentEndpoint(e, p[r].reagent)) > 0;
    }
    return ok;
}

void storeAxisLabel(ZHashTable* msg, const char* key) {
    // The experiment comes from the message's "ei", not from the selection, so a label typed just
    // before the selection changes still reaches its own experiment.
    int ei = msg->getI("ei", -1);
    if (ei < 0 || ei >= kSystem.experiments.count) {
        trace("%s: no experiment %d; ignored\n", msg->getS("type", ""), ei);
        return;
    }
    kSystem.experiments.vec[ei]->viewInfo.putS(key, msg->getS("text", ""));
}

// Stores "show" as the project option and shows or hides the selected experiment's panel.
int showPanel(ZHashTable* msg, const char* option, const char* prefix) {
    int show = msg->getI("show", 0) != 0;
    // A panel drawn anew announces its state: as the file holds it, nothing is stored.
    if (projectOptions.getI(option, 0) != show) projectOptions.putI(option, show);
    // The option is stored even when the panel does not exist at the moment.
    if (ZUI* panel = widgetOfSelected(prefix)) panel->putI("hidden", !show);
    return show;
}

}  // namespace

void getReferenceExperimentsForEndpoints(v2::ZTLVec<KineticExperiment*>& list, int& count, int& isEquilibrium) {
    list.clear();
    count = 0;
    isEquilibrium = 0;
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    e->getSeries(list, 1);
    isEquilibrium = attributeInt(e->viewInfo, "isEquilibrium", 0) != 0;
    if (isEquilibrium && list.size() > 1) {
        // The last member is fetched before the list is cleared. A titration of five members
        // leaves just the fifth; one with a single member stays as it is, still flagged as
        // equilibrium.
        KineticExperiment* last = list[list.size() - 1];
        list.clear();
        list.add(last);
    }
    count = (int)list.size();
}

double reagentEndpoint(KineticExperiment* e, int r) {
    double value = 0;
    int simulated = 0;
    {
        // Simulations replace the trace while the main thread reads, so size check and read share
        // one lock. The name comparison and the logarithm run after it is released.
        PMutexLock lock(e->traceMutex);
        if (e->traceC.cols > 0 && r >= 0 && r < e->traceC.rows) {
            value = e->traceC.getLastColPtr()[r];
            simulated = 1;
        }
    }
    // The flag keeps the default 0 of an unsimulated experiment away from log10, which would make
    // it infinite. A simulated 0.1 becomes 0.1 / 1e6 = 1e-7 and is returned as 7.
    if (simulated && r < kSystem.reagents.count && !strcmp(kSystem.reagents.vec[r], "pH"))
        value = -log10(value / 1e6);
    return value;
}

void updateEndpoints(ZUI* table) {
    if (!table) return;
    v2::ZTLVec<KineticExperiment*> refs;
    int count = 0, isEquilibrium = 0;
    getReferenceExperimentsForEndpoints(refs, count, isEquilibrium);
    if (!count) return;
    // The table shows the first experiment of the list, while the file goes through the whole
    // list.
    KineticExperiment* e = refs[0];
    ZUI* cell = table->headChild ? table->headChild->nextSibling : nullptr;
    for (int r = 0; r < e->reagentCount() && cell; r++) {
        cell->putKeyStr("text", "%g", reagentEndpoint(e, r));
        cell->dirty(0, 0, 0, 0);
        // Steps over the next name cell to the next value cell. The loop ends when either the
        // reagents or the cells run out.
        cell = cell->nextSibling ? cell->nextSibling->nextSibling : nullptr;
    }
}

int exportReagentEndpoints(const char* path) {
    FILE* f = fopen(path, "w");
    // Opening with "w" empties an existing file, so a write that fails later does not bring the
    // old content back.
    if (!f) {
        zuiMessageBox("Export Endpoints", saveErrorMsg);
        return 0;
    }
    int ok = writeEndpoints(f);
    // Buffered text may reach the disk only on closing, so a full disk can show up here first; the
    // result counts like a failed write.
    ok &= fclose(f) == 0;
    if (!ok) zuiMessageBox("Export Endpoints", saveErrorMsg);
    return ok;
}

void handleKin_ExportSimPanel(ZHashTable* msg) {
    showPanel(msg, "Kin_ExportSimPanel", "Kin_ExportSimPanel");
    ZUI::layoutRequest();
}

void handleKin_exportSimEPSAxis1Label(ZHashTable* msg) { storeAxisLabel(msg, "exportSimEPSAxis1Label"); }
void handleKin_exportSimEPSAxis2Label(ZHashTable* msg) { storeAxisLabel(msg, "exportSimEPSAxis2Label"); }

void handleKin_EndpointPanel(ZHashTable* msg) {
    int show = showPanel(msg, "Kin_EndpointPanel", "Kin_EndpointPanel");
    KineticExperiment* e = selectedExperiment();
    ZUI* table = widgetOfSelected("Kin_EndpointPanelTable");
    if (show && e && table) {
        // The rows are built anew on each showing; without this a second "show" would append a
        // second set.
        table->killChildren();
        int n = 0;
        KPI* p = firstStepConcentrations(e, n);
        for (int r = 0; r < n; r++) {
            ZUI* name = ZUI::factory(nullptr, "ZUIText");
            name->putS("text", p[r].name);
            name->attachTo(table);
            // The value cell must follow its name directly, because updateEndpoints relies on this
            // alternation. It stays empty until that call fills it.
            ZUI* value = ZUI::factory(nullptr, "ZUIText");
            value->putS("text", "");
            value->attachTo(table);
        }
        updateEndpoints(table);
    }
    ZUI::layoutRequest();
}

void handleKin_UpdateEndpoints(ZHashTable*) {
    ZUI* table = widgetOfSelected("Kin_EndpointPanelTable");
    // Skips the work while the table or its direct parent is hidden; handleKin_EndpointPanel fills
    // the table when it is shown again.
    if (table && !table->hidden && !(table->parent && table->parent->hidden)) updateEndpoints(table);
}

void handleKin_ExportEndpoints(ZHashTable* msg) {
    WrittenFilesReport written("Endpoints exported", msg);
    const char* filespec = msg->getS("filespec", "");
    // Without a path the request goes to the dialog handler, which names this same message as its
    // answer, so the second arrival carries the file.
    if (*filespec) exportReagentEndpoints(filespec);
    else zMsgQueue("type=Kin_ExportEndpointsAs");
    FF_USETABS = 0;
}

void handleKin_ExportEndpointsAs(ZHashTable* msg) {
    ZFileSpec pathParts(composeExportFilename("Kin_outputSimPath", "-end", msg->getS("fileExt", "")), 1);
    std::string folder = std::string(pathParts.getDrive()) + pathParts.getDir(-1);
    std::string file = pathParts.getFile(1);
    // Nothing is written here: the dialog gets a proposed folder and name, and Kin_ExportEndpoints
    // does the writing.
    GetSaveFileFromUser("Export Endpoints", folder.c_str(), file.c_str(), "txt", "type=Kin_ExportEndpoints", nullptr);
}
