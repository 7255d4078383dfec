// ui_export.cpp: the plot export dialog: its options and their keys, filling and reading
// the fields, the computed defaults, the settings file, the default export file name and
// the dialog's message handlers.
#include "ui_export.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "_kin.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_export_sim.h"
#include "kin_system.h"
#include "kin_ui_names.h"
#include "kineticbase.h"
#include "main.h"
#include "tbutil_text.h"
#include "ui_zuilist_data.h"
#include "zfilereplace.h"
#include "zfilespec.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zui.h"
#include "zuivar.h"

const ExportPlotOption exportPlotOptions[kExportPlotOptionCount] = {
    {"fontserif", "ir"}, {"font_size", "iv"}, {"linewidth", "dv"},   {"line_brightness", "dv"},
    {"marker_size", "dv"}, {"data_lines", "ir"}, {"time_max", "dv"},  {"x_label", "st"},
    {"y_label", "st"},   {"z_label", "st"},   {"plot_sigma", "ic"}, {"x0", "dv"},
    {"x1", "dv"},        {"y0", "dv"},        {"y1", "dv"},          {"all_experiments", "ic"},
};

const char* const kExportTextFolder = "Text & cfg files";

namespace {

// What a lookup gives when no table holds the key.
const double kNothingFound = 99.0;

KineticExperiment* selectedExperiment() {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

std::string fieldName(const char* dlgName, const char* option) {
    return std::string(dlgName) + "/" + option;
}

ZUI* dialogField(const char* dlgName, const char* option) {
    return ZUI::zuiFindByName(fieldName(dlgName, option).c_str());
}

// A value for a message text: quoted and escaped, so that it stays one value.
std::string quoted(const char* text) {
    return std::string("'") + escapeQuotes(text ? text : "", 1) + "'";
}

// Index of the selected child of a radio group; -1 when none is.
int selectedChild(ZUI* group) {
    int i = 0;
    for (ZUI* c = group->headChild; c; c = c->nextSibling, i++)
        if (c->getI("selected", 0)) return i;
    return -1;
}

void selectChild(ZUI* group, int index) {
    int i = 0;
    for (ZUI* c = group->headChild; c; c = c->nextSibling, i++) {
        c->putI("selected", i == index);
        c->dirty(0, 0, 0, 0);
    }
}

// The text of a text field; line ends would split a settings line in two.
std::string fieldText(ZUI* field) {
    std::string text = field->getS("text", "");
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return text;
}

void setFieldText(ZUI* field, const char* text) {
    // A table, not a text: a label of any length and any characters arrives whole.
    ZHashTable* msg = new ZHashTable(16);
    msg->putS("type", "ZUITextEditor_SetText");
    msg->putS("toZUI", field->name);
    msg->putS("text", text);
    zMsgQueue(msg);
}

void setFieldNumber(ZUI* field, double v) {
    if (ZUIVar* var = dynamic_cast<ZUIVar*>(field)) var->setDouble(v);
    else field->putD("val", v);
    field->dirty(0, 0, 0, 0);
}

double fieldNumber(ZUI* field) {
    if (ZUIVar* var = dynamic_cast<ZUIVar*>(field)) return var->getDouble();
    return field->getD("val", 0);
}

// The first of the tables and keys that holds the key; null when none does.
ZHashTable* holder(const std::string& key, const std::string& defaultKey, std::string& found) {
    struct Place {
        ZHashTable* table;
        const std::string* key;
    } places[] = {{&projectOptions, &key}, {&projectOptions, &defaultKey}, {&options, &key}, {&options, &defaultKey}};
    for (const Place& p : places)
        if (p.table->has(p.key->c_str())) {
            found = *p.key;
            return p.table;
        }
    return nullptr;
}

int childCount(ZUI* group) {
    int n = 0;
    for (ZUI* c = group->headChild; c; c = c->nextSibling) n++;
    return n;
}

// A stored whole-number setting the field can take: project files carry these, and a font
// size of 1e300 cast to int is undefined, a choice past the last button selects none.
int storedIntFits(ZUI* field, const ExportPlotOption& o, double v) {
    if (!(v >= (double)INT_MIN && v <= (double)INT_MAX)) return 0;
    if (o.kind[1] == 'r') return v >= 0 && v < childCount(field);
    return 1;
}

void fillField(ZUI* field, const ExportPlotOption& o, const std::string& key, const std::string& defaultKey) {
    std::string found;
    ZHashTable* table = holder(key, defaultKey, found);
    if (o.kind[0] == 's') {
        if (!table) {
            trace("ERROR: keyname %s should be added to options.cfg\n", defaultKey.c_str());
            return;
        }
        setFieldText(field, table->getS(found.c_str(), ""));
        return;
    }
    double v = table ? table->getD(found.c_str(), kNothingFound) : kNothingFound;
    if (v == kNothingFound || !std::isfinite(v)) {
        trace("ERROR: keyname %s should be added to options.cfg\n", defaultKey.c_str());
        return;
    }
    if (o.kind[0] == 'i' && !storedIntFits(field, o, v)) {
        trace("export: the stored %s of %g is no value of the field; it keeps what it shows\n", found.c_str(), v);
        return;
    }
    if (o.kind[0] == 'd' || o.kind[1] == 'v') setFieldNumber(field, o.kind[0] == 'i' ? (double)(int)v : v);
    else if (o.kind[1] == 'c') field->putI("selected", (int)v);
    else if (o.kind[1] == 'r') selectChild(field, (int)v);
    field->dirty(0, 0, 0, 0);
}

std::string exactNumber(double v) {
    char buf[40];
    formatDoubleExact(buf, sizeof buf, v);
    return buf;
}

// Reads one field: its settings line and its value stored under key. A number field
// that holds no finite number (typed as "inf") gives no line and stores nothing: the
// figure script draws with its default.
std::string readField(ZUI* field, const ExportPlotOption& o, const std::string& key, int toMain) {
    std::string line = std::string(o.name) + " ";
    if (o.kind[0] == 's') {
        std::string text = fieldText(field);
        projectOptions.putS(key.c_str(), text.c_str());
        if (toMain) options.putS(key.c_str(), text.c_str());
        return line + text + "\n";
    }
    double number = o.kind[1] == 'v' ? fieldNumber(field) : 0;
    if (o.kind[1] == 'v' && (!std::isfinite(number) || (o.kind[0] == 'i' && !storedIntFits(field, o, number)))) {
        trace("export: %s holds %g, no value for the figure; left out\n", o.name, number);
        return "";
    }
    if (o.kind[0] == 'd') {
        double v = number;
        projectOptions.putD(key.c_str(), v);
        if (toMain) options.putD(key.c_str(), v);
        return line + exactNumber(v) + "\n";
    }
    int v = 0;
    if (o.kind[1] == 'c') v = field->getI("selected", 0);
    else if (o.kind[1] == 'r') v = selectedChild(field);
    else v = (int)number;
    projectOptions.putI(key.c_str(), v);
    if (toMain) options.putI(key.c_str(), v);
    return line + std::to_string(v) + "\n";
}

void storeDefault(const char* expType, const char* name, double v) {
    projectOptions.putD(exportDefaultKey(name, expType).c_str(), v);
}

// Bounds of a plot widget in data units; 0 when the plot does not exist.
int plotBounds(const std::string& plotName, double& x0, double& x1, double& y0, double& y1) {
    ZUI* plot = ZUI::zuiFindByName(plotName.c_str());
    if (!plot) return 0;
    double sx = plot->getD("scaleX", 1), sy = plot->getD("scaleY", 1);
    x0 = plot->getD("x0", 0) * sx;
    x1 = plot->getD("x1", 1) * sx;
    y0 = plot->getD("y0", 0) * sy;
    y1 = plot->getD("y1", 1) * sy;
    return 1;
}

// The observable rows a simulation plot shows: the transformed ones, the plain ones, or all.
void shownRows(KineticExperiment* e, int& first, int& last) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int transformed = te ? te->observablesTransformedCount(nullptr, nullptr) : 0;
    int slots = experimentSlotCount(e);
    int mode = e->viewInfo.getI("plotTransformedObservables", 0);
    first = 0;
    last = slots - 1;
    if (mode == 1) first = slots - transformed;
    else if (mode == 0 && transformed > 0) last = slots - transformed - 1;
}

// A text of a table that workers may read too (the model's view information).
std::string sharedText(ZHashTable& table, const char* key, const char* dflt) {
    char buf[1024];
    int len = sizeof buf - 1;
    char* s = table.getS(key, nullptr, buf, &len);
    if (!s) return dflt;
    buf[len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1] = 0;
    return buf;
}

std::string viewText(KineticExperiment* e, const char* key, const char* dflt) {
    return sharedText(e->viewInfo, key, dflt);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names and keys
// ---------------------------------------------------------------------------

char* composeExportFilename(const char* pathKey, const char* suffix, const char* ext) {
    static char path[512];
    std::string base = "export";
    std::string model = sharedText(kSystem.viewInfo, "filename", "");
    ZFileSpec modelSpec;
    int named = !model.empty() && modelSpec.set(model.c_str(), 1);
    if (named && *modelSpec.getFile(0)) base = modelSpec.getFile(0);
    // A project's exports start beside it; without a project file, in the folder of the
    // last export of that kind, else the working folder.
    std::string folder = named ? std::string(modelSpec.getDrive()) + modelSpec.getDir(-1) : "";
    if (folder.empty()) {
        const char* folderOf = pathKey ? options.getS(pathKey, nullptr) : nullptr;
        ZFileSpec folderSpec;
        if (!folderOf || !folderSpec.set(folderOf, 1)) folderSpec.set("./", 1);
        folder = std::string(folderSpec.getDrive()) + folderSpec.getDir(-1);
    }
    if (folder.empty()) folder = "./";
    std::string name = folder + base + (suffix ? suffix : "") + "." + (ext && *ext ? ext : "txt");
    snprintf(path, sizeof path, "%s", name.c_str());
    return path;
}

char* getOptionName(const char* name, const char* expType) {
    static char key[512];
    KineticExperiment* e = selectedExperiment();
    int perExperiment = e && (!strcmp(expType, "exportSim") || !strcmp(expType, "exportExpAfit"));
    if (strstr(name, "_default") || !perExperiment) {
        snprintf(key, sizeof key, "%s_%s", expType, name);
    } else {
        int transformed = e->viewInfo.getI("plotTransformedObservables", 0);
        if (!strcmp(expType, "exportSim") && transformed)
            snprintf(key, sizeof key, "exp%d:%d_%s_%s", e->id, transformed, expType, name);
        else
            snprintf(key, sizeof key, "exp%d_%s_%s", e->id, expType, name);
    }
    return key;
}

std::string exportDefaultKey(const char* name, const char* expType) {
    return std::string(expType) + "_" + name + "_default";
}

int isPerExperimentKey(const char* key) {
    // Both forms: a key of a plot showing transformed observables ("exp3:1_") belongs to
    // its project as much as the plain one does.
    static ZRegExp perExperiment("^exp[0-9]+[:_]");
    return perExperiment.test(key);
}

std::string exportSettingsPath(const char* filespec) {
    const char* moved = addSubfolder(filespec, kExportTextFolder, true);
    const char* cfg = moved ? replaceExtension(moved, ".cfg", true) : nullptr;
    return cfg ? cfg : "";
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

void initDialogValues(const char* dlgName, const char* expType, int reset) {
    if (!strcmp(expType, "exportSim")) setDefaultComputedValuesForExportSim();
    else if (!strcmp(dlgName, "exportData2Dialog")) setDefaultComputedValuesForExportData2(expType);
    for (const ExportPlotOption& o : exportPlotOptions) {
        ZUI* field = dialogField(dlgName, o.name);
        if (!field) continue;
        std::string defaultKey = exportDefaultKey(o.name, expType);
        std::string key = reset ? defaultKey : getOptionName(o.name, expType);
        fillField(field, o, key, defaultKey);
    }
}

int saveDialogValues(const char* dlgName, const char* expType, const char* cfgPath) {
    std::string text;
    for (const ExportPlotOption& o : exportPlotOptions) {
        ZUI* field = dialogField(dlgName, o.name);
        if (!field) continue;
        std::string key = getOptionName(o.name, expType);
        text += readField(field, o, key, !isPerExperimentKey(key.c_str()));
    }
    if (!cfgPath || !*cfgPath) return 1;
    int ok = zFileWriteReplacing(cfgPath, "w", [&](FILE* f) {
        return fwrite(text.data(), 1, text.size(), f) == text.size() ? 1 : 0;
    });
    if (!ok) trace("export: the plot settings file %s could not be written\n", cfgPath);
    return ok;
}

// ---------------------------------------------------------------------------
// Computed defaults
// ---------------------------------------------------------------------------

ExportSimStats exportSimStats(KineticExperiment* e) {
    ExportSimStats st;
    std::unique_ptr<TevrolSystem> copy(new TevrolSystem);
    initExportSystem(e, *copy, 1);
    if (!copy->experiments.count) return st;
    copy->simulate(1, 0);
    KineticExperiment* first = copy->experiments.vec[0];
    v2::ZTLVec<double> divisors;
    first->computeSSEPerObservable((normalizeType)7, &divisors);
    for (size_t k = 0; k < divisors.size() && k < (size_t)first->measured.count; k++) {
        KineticTrace* t = first->measured[k];
        if (!t || t->cols <= 0) continue;
        if (divisors[k] < st.sigma) st.sigma = divisors[k];
        if (t->cols > st.points) st.points = t->cols;
    }
    int firstRow = 0, lastRow = 0;
    shownRows(first, firstRow, lastRow);
    double lo = 0, hi = 0;
    first->observablesGetMinMax(lo, hi, 1, 1, 0, firstRow, lastRow);
    if (hi >= lo) {
        st.deltaY = hi - lo;
        st.minShown = lo;
    }
    return st;
}

double exportSimLinewidth(const ExportSimStats& st) {
    if (st.points < 21) return 1.5;
    if (st.sigma == 0) return 0.75;
    // Noisy data get a line as wide as their scatter looks on paper.
    double w = st.deltaY > 0 ? st.sigma / st.deltaY * 152.40793201133144 : 2;
    w = std::max(0.25, std::min(2.0, w));
    printf("getLinewidthForSimExport: sigma=%g,deltay=%g -> linewidth=%g\n", st.sigma, st.deltaY, w);
    return w;
}

void setDefaultComputedValuesForExportSim() {
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    ExportSimStats st = exportSimStats(e);
    storeDefault("exportSim", "marker_size", st.points < 50 ? 3 : (st.points < 99 ? 2.5 : 2));
    storeDefault("exportSim", "linewidth", exportSimLinewidth(st));
    storeDefault("exportSim", "line_brightness", st.points < 50 ? 1 : 0.7);

    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    std::string plotName = kinWidgetName("Kin_ExperimentPlot", experimentSelected);
    if (plotBounds(plotName, x0, x1, y0, y1)) {
        ZUI* plot = ZUI::zuiFindByName(plotName.c_str());
        double org = plot->getD("orgY0", 0);
        // A plot that starts below zero only for its margin starts at zero on paper.
        if (y0 < 0 && std::fabs(y0 - org) <= 2.220446049250313e-16 && st.minShown >= 0) y0 = 0;
    } else {
        // No plot on screen to copy: the whole simulation and every value shown, so that
        // the figure never cuts the curves off at an arbitrary unit square.
        double duration = e->simulationDuration();
        if (duration > 0) x1 = duration;
        if (st.deltaY > 0) {
            // A little room above the highest value, so that no point sits on the frame.
            y0 = std::min(0.0, st.minShown);
            y1 = st.minShown + st.deltaY * 1.05;
        }
    }
    projectOptions.putS(exportDefaultKey("x_label", "exportSim").c_str(),
                        viewText(e, "exportSimEPSAxis1Label", "Time (s)").c_str());
    projectOptions.putS(exportDefaultKey("y_label", "exportSim").c_str(),
                        yAxisLabelFor(e).c_str());
    storeDefault("exportSim", "x0", x0);
    storeDefault("exportSim", "x1", x1);
    storeDefault("exportSim", "y0", y0);
    storeDefault("exportSim", "y1", y1);
}

void setDefaultComputedValuesForExportData2(const char* expType) {
    double b[4] = {0, 0, 0, 0};
    int afit = !strcmp(expType, "exportExpAfit");
    if (afit) {
        plotBounds(kinWidgetName("Kin_ExperimentPlot", experimentSelected), b[0], b[1], b[2], b[3]);
    } else if (TraceCollection* c = getSelectedTraceCollection()) {
        std::string plot = kinWidgetName("Kin_DataPlot", c->properties.getI("id", -1));
        if (!plotBounds(plot, b[0], b[1], b[2], b[3]) && c->ids.size())
            projectData.getBoundsForCollection(*c, b[0], b[1], b[2], b[3], 1);
    }
    const char* names[4] = {"x0", "x1", "y0", "y1"};
    for (int i = 0; i < 4; i++) {
        std::string name = std::string(names[i]) + "_default";
        projectOptions.putD(getOptionName(name.c_str(), expType), b[i]);
        // The analytic-fit export keeps the bounds the user last exported with.
        if (!afit) projectOptions.putD(getOptionName(names[i], expType), b[i]);
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_ExportDialog(ZHashTable* msg) {
    const char* dlgName = msg->getS("dlgName", "");
    ZUI* dialog = ZUI::zuiFindByName(dlgName);
    // Only an export dialog has the fields this fills; any other widget shown here would
    // come up in a layout that has no place for it.
    if (!*dlgName || !dialog || !dialogField(dlgName, "exportButton")) {
        trace("Kin_ExportDialog: no export dialog named '%s'; ignored\n", dlgName);
        return;
    }
    const char* expType = msg->getS("expType", "");
    if (msg->has("dlgTitle")) {
        if (ZUI* title = dialogField(dlgName, "dialogTitle")) {
            title->putS("text", msg->getS("dlgTitle", ""));
            title->dirty(0, 0, 0, 0);
        }
    }
    initDialogValues(dlgName, expType, 0);
    std::string send = "type=Kin_ExportChooseFile dlgName=" + quoted(dlgName) + " expType=" + quoted(expType) +
                       " exportHandler=" + quoted(msg->getS("exportHandler", "")) +
                       " pathKey=" + quoted(msg->getS("pathKey", "")) + " fileSuf=" + quoted(msg->getS("fileSuf", "")) +
                       " fileExt=" + quoted(msg->getS("fileExt", ""));
    if (ZUI* button = dialogField(dlgName, "exportButton")) button->putS("sendMsg", send.c_str());
    printf("set exportButton sendMsg to: %s\n", send.c_str());
    std::string reset = "type=Kin_ExportDialogReset dlgName=" + quoted(dlgName) + " expType=" + quoted(expType);
    if (ZUI* button = dialogField(dlgName, "resetButton")) button->putS("sendMsg", reset.c_str());
    dialog->putI("hidden", 0);
    zMsgQueue("type=ZUIOrderAbove toMove=%s", quoted(dlgName).c_str());
    dialog->layoutRequest();
    dialog->dirty(0, 0, 0, 0);
}

void handleKin_ExportDialogReset(ZHashTable* msg) {
    initDialogValues(msg->getS("dlgName", ""), msg->getS("expType", ""), 1);
}

void handleKin_ExportChooseFile(ZHashTable* msg) {
    const char* pathKey = msg->getS("pathKey", "");
    std::string proposed = composeExportFilename(*pathKey ? pathKey : nullptr, msg->getS("fileSuf", ""),
                                                 msg->getS("fileExt", ""));
    std::string ok = "type=Kin_ExportFileWasChosen exportHandler=" + quoted(msg->getS("exportHandler", "")) +
                     " dlgName=" + quoted(msg->getS("dlgName", "")) + " expType=" + quoted(msg->getS("expType", ""));
    ZFileSpec pathParts(proposed.c_str(), 1);
    std::string folder = std::string(pathParts.getDrive()) + pathParts.getDir(-1);
    std::string file = pathParts.getFile(1);
    // No type filter: the chosen name is the base of several files (the figure, its
    // tables and settings), whatever extension the user gives it.
    GetSaveFileFromUser("Save File", folder.c_str(), file.c_str(), nullptr, ok.c_str(), nullptr);
}

void handleKin_ExportFileWasChosen(ZHashTable* msg) {
    std::string filespec = msg->getS("filespec", "");
    if (filespec.empty()) return;
    std::string dlgName = msg->getS("dlgName", "");
    std::string cfg = exportSettingsPath(filespec.c_str());
    if (cfg.empty()) trace("export: no settings file for %s (the path is too long)\n", filespec.c_str());
    saveDialogValues(dlgName.c_str(), msg->getS("expType", ""), cfg.c_str());
    ZHashTable* exportMsg = new ZHashTable(16);
    exportMsg->putS("type", msg->getS("exportHandler", ""));
    exportMsg->putS("filespec", filespec.c_str());
    exportMsg->putS("plotcfg", cfg.c_str());
    zMsgQueue(exportMsg);
    zMsgQueue("type=zuiDialogClose dialogName=%s", quoted(dlgName.c_str()).c_str());
}

namespace {
ZMsgRegister registerExportDialog("Kin_ExportDialog", handleKin_ExportDialog);
ZMsgRegister registerExportDialogReset("Kin_ExportDialogReset", handleKin_ExportDialogReset);
ZMsgRegister registerExportChooseFile("Kin_ExportChooseFile", handleKin_ExportChooseFile);
ZMsgRegister registerExportFileWasChosen("Kin_ExportFileWasChosen", handleKin_ExportFileWasChosen);
}  // namespace
