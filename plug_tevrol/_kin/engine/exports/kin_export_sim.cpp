// kin_export_sim.cpp: the text tables of the simulation and fit exports.
#include "kin_export_sim.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdlib>
#include <cstring>

#include "kin_hooks.h"
#include "kin_project.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "kin_exp.h"
#include "kin_exp_overlays.h"
#include "kin_python.h"
#include "kin_system.h"
#include "tbutil_plotcolors.h"
#include "tbutil_text.h"
#include "zfilereplace.h"
#include "ztmpstr.h"
#include "ztrace.h"

// A text attribute of a thread-safe table, or dflt (null: empty result, found = 0).
static std::string textAttribute(ZHashTable& table, const char* key, const char* dflt,
                                 int* found) {
    char buf[512];
    int len = sizeof buf - 1;
    char* s = table.getS(key, 0, buf, &len);
    *found = s != 0;
    if (!s) return dflt ? dflt : "";
    int n = len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1;
    buf[n] = 0;
    return std::string(buf);
}

// Cells are 13 characters wide so that columns line up in a plain text viewer.
static const int kCellWidth = 13;

TableBuilder::TableBuilder() {
    cellFormat = Kin_simExportUseTabs ? "%s\t" : "%-13s";
}

void TableBuilder::addColumn(int masterOrdinal, int seriesIndex, int observableIndex,
                             KineticTrace* trace) {
    TableColumn* c = new TableColumn;
    c->masterOrdinal = masterOrdinal;
    c->seriesIndex = seriesIndex;
    c->observableIndex = observableIndex;
    c->valueTrace = trace;
    TableColumn* prev = columns.count ? columns.vec[columns.count - 1] : 0;
    c->newTimeColumn = !prev || !trace->sameTimeEntries(*prev->valueTrace);
    if (trace->cols > maxRows) maxRows = trace->cols;
    columns.add(c);
}

// One text cell; the line is built in a growing string so that wide tables have no limit.
// A text that fills its fixed-width cell is not cut but gets one blank after it, so that
// it never runs into the next column.
static void addCell(std::string& line, const std::string& format, const char* text) {
    int n = snprintf(0, 0, format.c_str(), text);
    std::string cell(n + 1, '\0');
    snprintf(&cell[0], n + 1, format.c_str(), text);
    cell.resize(n);
    line += cell;
    if (n >= kCellWidth && cell[n - 1] != ' ' && cell[n - 1] != '\t') line += ' ';
}

// One number cell: the exported values are read again by other programs, so they keep
// every digit that tells them apart (the shortest text that reads back equal).
static void addNumber(std::string& line, const std::string& format, double value) {
    char text[40];
    formatDoubleExact(text, sizeof text, value);
    addCell(line, format, text);
}

static int writeLine(FILE* file, std::string& line) {
    line += '\n';
    return fwrite(line.data(), 1, line.size(), file) == line.size();
}

int TableBuilder::printHeaders(FILE* file, int sigmaHeader) {
    int ok = 1;
    int masterChanges = 0, seriesChanges = 0;
    for (int i = 1; i < columns.count; i++) {
        masterChanges |= columns.vec[i]->masterOrdinal != columns.vec[i - 1]->masterOrdinal;
        seriesChanges |= columns.vec[i]->seriesIndex != columns.vec[i - 1]->seriesIndex;
    }
    char buf[64];
    for (int pass = 0; pass < 2; pass++) {
        if (!(pass == 0 ? masterChanges : seriesChanges)) continue;
        std::string line;
        for (int i = 0; i < columns.count; i++) {
            TableColumn* c = columns.vec[i];
            int v = pass == 0 ? c->masterOrdinal : c->seriesIndex;
            int pv = i ? (pass == 0 ? columns.vec[i - 1]->masterOrdinal : columns.vec[i - 1]->seriesIndex) : 0;
            if (c->newTimeColumn) addCell(line, cellFormat, " ");
            snprintf(buf, sizeof buf, pass == 0 ? "Experiment%d" : "Series%d", v);
            addCell(line, cellFormat, (i == 0 || v != pv) ? buf : " ");
            if (hasSigma) addCell(line, cellFormat, " ");
        }
        ok &= writeLine(file, line);
    }
    if (sigmaHeader) {
        std::string line;
        for (int i = 0; i < columns.count; i++) {
            TableColumn* c = columns.vec[i];
            if (c->newTimeColumn) addCell(line, cellFormat, i == 0 ? "Sigma" : "*");
            int mode = c->valueTrace->weightingForFit();
            if (mode >= 3 && mode <= 5)
                addNumber(line, cellFormat, c->valueTrace->getSigma(0, 0, (normalizeType)mode, 0.0));
            else
                addCell(line, cellFormat, "*");
            if (hasSigma) addCell(line, cellFormat, "*");
        }
        ok &= writeLine(file, line);
    }
    std::string line;
    for (int i = 0; i < columns.count; i++) {
        TableColumn* c = columns.vec[i];
        if (c->newTimeColumn) addCell(line, cellFormat, timeHeader.c_str());
        int found = 0;
        std::string exportName = textAttribute(c->valueTrace->attributes, "exportName", 0, &found);
        if (found) {
            addCell(line, cellFormat, exportName.c_str());
        } else {
            snprintf(buf, sizeof buf, "S%d", c->observableIndex);
            addCell(line, cellFormat, buf);
        }
        if (hasSigma) addCell(line, cellFormat, "sigma");
    }
    ok &= writeLine(file, line);
    return ok;
}

int TableBuilder::printData(FILE* file, double timeOffset) {
    int savedTabs = FF_USETABS;
    FF_USETABS = Kin_simExportUseTabs;
    int ok = 1;
    for (int r = 0; r < maxRows && ok; r++) {
        std::string line;
        for (int i = 0; i < columns.count; i++) {
            TableColumn* c = columns.vec[i];
            KineticTrace* t = c->valueTrace;
            if (r < t->cols) {
                if (c->newTimeColumn) addNumber(line, cellFormat, t->time[r] - timeOffset);
                addNumber(line, cellFormat, t->data[(long)r * t->rows]);
                if (hasSigma) addNumber(line, cellFormat, t->getSigma(r, 0, (normalizeType)1, 1.0));
            } else {
                if (c->newTimeColumn) addCell(line, cellFormat, "NaN");
                addCell(line, cellFormat, "NaN");
                if (hasSigma) addCell(line, cellFormat, "NaN");
            }
        }
        ok &= writeLine(file, line);
    }
    FF_USETABS = savedTabs;
    return ok;
}

int printTraces(const std::vector<KineticTrace*>& traces, FILE* file, double timeOffset,
                int sigmaHeader) {
    TableBuilder table;
    for (size_t i = 0; i < traces.size(); i++) table.addColumn(0, 0, (int)i, traces[i]);
    if (!table.columns.count) return 0;
    int ok = 1;
    if (Kin_simExportHeader) ok &= table.printHeaders(file, sigmaHeader);
    ok &= table.printData(file, timeOffset);
    return ok ? table.columns.count : -1;
}

char* simpleExperimentName(KineticExperiment* experiment) {
    static thread_local char name[32];
    int found = 0;
    std::string text = textAttribute(experiment->viewInfo, "name", "(Unknown)", &found);
    snprintf(name, sizeof name, "%s", text.c_str());
    size_t n = strlen(name);
    if (n) {
        char last = name[n - 1];
        if ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z')) name[n - 1] = 0;
    }
    return name;
}

int exportTracesTable(const char* path, const std::vector<KineticTrace*>& traces,
                      double timeOffset, int sigmaHeader) {
    return zFileWriteReplacing(path, "w", [&](FILE* f) {
        return printTraces(traces, f, timeOffset, sigmaHeader) >= 0 ? 1 : 0;
    });
}

// Experiments of plain systems have no plot flags: all their rows count as plotted.
static int rowPlotted(KineticExperiment* e, int row) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    return te ? te->observablePlotted(row) : 1;
}

// A trace that holds measured points.
static KineticTrace* measuredWithPoints(KineticExperiment* e, int row) {
    if (row >= (int)e->measured.count) return 0;
    KineticTrace* t = e->measured[(size_t)row];
    return t && t->cols > 0 ? t : 0;
}

// Clears withSigma when all printed traces share one weighting mode that is not their own sigma.
static int sigmaWanted(v2::ZTLVec<KineticExperiment*>& masters, int withSigma) {
    std::vector<int> modes;
    for (long m = 0; m < (long)masters.count; m++) {
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 1);
        for (long s = 0; s < (long)series.count; s++)
            for (int r = 0; r < (int)series[(size_t)s]->measured.count; r++) {
                KineticTrace* t = measuredWithPoints(series[(size_t)s], r);
                if (!t || !rowPlotted(series[(size_t)s], r)) continue;
                // A trace that never had its weighting chosen is fitted with its own sigma
                // when it has one: its sigma is exported as asked.
                int mode = t->weightingForFit();
                if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
            }
    }
    if (modes.size() == 1 && modes[0] != 1) return 0;
    return withSigma;
}

// A titration shown along its scanned step is plotted against the scanned
// concentration (or pH), not time.
static std::string timeHeaderFor(KineticExperiment* master) {
    if (!master->viewInfo.getI("isEquilibrium", 0)) return "Time";
    int series = master->mixstepIndexForSeries;
    if (series < 0 || master->viewInfo.getI("mixstepSelected", -1) < series) return "Time";
    int reagent = master->reagentIndexForSeries;
    KineticSystem* s = master->system;
    const char* name = s && reagent >= 0 && reagent < s->reagents.count ? s->reagents.vec[reagent] : 0;
    return name && !strcmp(name, "pH") ? "pH" : "Conc";
}

namespace {

// One data column of a measured table: where it comes from and what it prints.
struct MeasuredColumn {
    int masterOrdinal;
    int seriesPlace;  // 1-based
    int seriesSize;
    KineticExperiment* member;
    int row;
    KineticTrace* trace;
};

// The columns printMeasured prints, in its order: every plotted row with points of every
// series member of every master. misleading := 1 when a column's row is not its place
// (rows left out, or series of several rows), so that the script needs the row indices.
std::vector<MeasuredColumn> measuredColumns(KineticSystem& system, int& misleading) {
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    std::vector<MeasuredColumn> columns;
    misleading = 0;
    for (long m = 0; m < (long)masters.count; m++) {
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 1);
        for (long s = 0; s < (long)series.count; s++) {
            KineticExperiment* e = series[(size_t)s];
            int rows = (int)e->measured.count;
            if (series.count >= 2 && rows >= 2) misleading = 1;
            for (int r = 0; r < rows; r++) {
                if (!rowPlotted(e, r)) {
                    misleading = 1;
                    continue;
                }
                if (KineticTrace* t = measuredWithPoints(e, r))
                    columns.push_back({(int)m, (int)s + 1, (int)series.count, e, r, t});
            }
        }
    }
    return columns;
}

}  // namespace

int printMeasured(KineticSystem& system, FILE* file, double timeOffset, int withSigma,
                  char** indicesOut, int sigmaHeader) {
    if (indicesOut) *indicesOut = 0;
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    withSigma = sigmaWanted(masters, withSigma);
    TableBuilder table;
    if (masters.count) table.timeHeader = timeHeaderFor(masters[0]);
    int misleading = 0;
    std::vector<MeasuredColumn> columns = measuredColumns(system, misleading);
    std::string indices;
    for (const MeasuredColumn& c : columns) {
        table.addColumn(c.masterOrdinal, c.seriesPlace, c.row + 1, c.trace);
        if (withSigma && c.trace->sigma) table.hasSigma = 1;
        if (!indices.empty()) indices += ",";
        indices += std::to_string(c.row);
    }
    int count = table.columns.count;
    int allSameRow = count > 1 && std::all_of(columns.begin(), columns.end(), [&](const MeasuredColumn& c) {
                         return c.row == columns[0].row;
                     });
    if (indicesOut && count && misleading && !allSameRow) *indicesOut = strdup(indices.c_str());
    if (!count) return 0;
    int ok = 1;
    if (Kin_simExportHeader) ok &= table.printHeaders(file, sigmaHeader);
    ok &= table.printData(file, timeOffset);
    return ok ? count : -1;
}

std::string observableLegendName(KineticExperiment* e, int row) {
    std::string observable;
    int expressions = (int)e->observableInstructions.count;
    if (row < expressions && e->observableInstructions.vec[row] && *e->observableInstructions.vec[row]) {
        observable = e->observableInstructions.vec[row];
    } else if (row >= expressions && e->system && row - expressions < e->system->reagents.count &&
               e->system->reagents.vec[row - expressions]) {
        // An equilibrium experiment's slots past its expressions are its reagents.
        observable = e->system->reagents.vec[row - expressions];
    } else {
        observable = "S" + std::to_string(row + 1);
    }
    int found = 0;
    std::string experiment = textAttribute(e->viewInfo, "name", "", &found);
    return experiment.empty() ? observable : experiment + ": " + observable;
}

// Members of one series share their master's name: each is told apart by the value it
// varies, as the window's legend shows it, or by its place when the members are alike.
static std::string seriesMemberNote(const MeasuredColumn& c) {
    if (c.seriesSize < 2) return "";
    KineticParameterInfo* varied = c.member->getPrimarySeriesParameterInfo();
    if (!varied) return " [member " + std::to_string(c.seriesPlace) + "]";
    return std::string(" [") + formatFloat(varied->value, 3, 'g', 0, false) + "]";
}

std::vector<std::string> measuredLegend(KineticSystem& system) {
    int misleading = 0;
    std::vector<std::string> names;
    for (const MeasuredColumn& c : measuredColumns(system, misleading)) {
        KineticExperiment* master = system.seriesMaster(c.member);
        names.push_back(observableLegendName(master ? master : c.member, c.row) + seriesMemberNote(c));
    }
    return names;
}

static std::string withoutEndBlanks(std::string text) {
    size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

RepositoryColumnNames repositoryColumnNames(KineticSystem& system) {
    int misleading = 0;
    std::vector<MeasuredColumn> columns = measuredColumns(system, misleading);
    std::vector<std::string> fallback = measuredLegend(system);
    std::vector<std::string> names;
    for (size_t i = 0; i < columns.size(); i++) {
        ZHashTable& a = columns[i].trace->attributes;
        // The importer leaves a blank after the file's name in "source".
        std::string source = withoutEndBlanks(a.getS("source", ""));
        std::string name = withoutEndBlanks(a.getS("name", ""));
        if (name.empty()) names.push_back(fallback[i]);
        else names.push_back(source.empty() ? name : source + ": " + name);
    }
    RepositoryColumnNames out;
    for (size_t i = 0; i < columns.size(); i++) {
        std::string name = names[i];
        if (std::count(names.begin(), names.end(), names[i]) > 1)
            name += " [member " + std::to_string(columns[i].seriesPlace) + "]";
        out[{columns[i].member, columns[i].row}] = name;
    }
    return out;
}

std::vector<std::string> repositoryFitLegend(KineticSystem& system, const RepositoryColumnNames& names) {
    int misleading = 0;
    std::vector<MeasuredColumn> columns = measuredColumns(system, misleading);
    std::vector<std::string> legend = measuredLegend(system);
    for (size_t i = 0; i < columns.size(); i++) {
        auto known = names.find({columns[i].member, columns[i].row});
        if (known != names.end()) legend[i] = known->second;
    }
    return legend;
}

std::string legendSetting(const char* key, const std::vector<std::string>& names) {
    if (names.empty()) return "";
    std::string line = std::string(key) + " ";
    for (size_t i = 0; i < names.size(); i++) {
        std::string name = names[i];
        // Tabs part the names and a line end would end the setting.
        for (char& ch : name)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        line += (i ? "\t" : "") + name;
    }
    return line + "\n";
}

int exportTakesEveryMaster(KineticExperiment* experiment, int allMasters) {
    return allMasters || experiment->viewInfo.getI("plotCombined", 0);
}

void initExportSystem(KineticExperiment* experiment, TevrolSystem& system, int copyMeasured, int allMasters) {
    KineticSystem* live = experiment->system;
    v2::ZTLVec<KineticExperiment*> masters;
    // Asked for, every master counts; a combined plot gives those it shows.
    if (exportTakesEveryMaster(experiment, allMasters))
        live->getMasterExperiments(masters, !allMasters);
    else
        masters.add(experiment);
    system.copy(*live, 0, copyMeasured);
    for (long m = 0; m < (long)masters.count; m++) {
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 1);
        for (long s = 0; s < (long)series.count; s++)
            system.copyExperiment(series[(size_t)s], 0, copyMeasured);
    }
    ZHashTable saved;
    live->saveParameterInfo(saved);
    system.allocParameterInfo(&saved);
    system.compile();
}

// ---------------------------------------------------------------------------
// Simulation and analytic-fit exports
// ---------------------------------------------------------------------------

double exportTimeOffset(KineticExperiment* experiment, int withEquilibrium) {
    int step = experiment->mixstepDomain;
    // A shown step that the experiment no longer has (a stale project value) shows it whole.
    if (step < 0 || step >= experiment->mixstepCount) return 0.0;
    double start = 0.0, end = 0.0, dilution = 0.0;
    int series = experiment->mixstepIndexForSeries;
    if (withEquilibrium && experiment->viewInfo.getI("isEquilibrium", 0) && series >= 0 && step >= series)
        experiment->eqMixstepInfo(step, start, end);
    else
        experiment->mixstepInfo(step, start, end, dilution);
    return start;
}

static int transformedCount(KineticExperiment* e) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    return te ? te->observablesTransformedCount(nullptr, nullptr) : 0;
}

char* getCustomPlotColors(TevrolSystem& system, int plottedOnly) {
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    std::string text;
    int entries = 0, anyColor = 0;
    char key[48], cell[16];
    for (long m = 0; m < (long)masters.count; m++) {
        KineticExperiment* e = masters[(size_t)m];
        for (int i = 0; i < e->observableInstructions.count; i++) {
            snprintf(key, sizeof key, "obs%d-color", i);
            unsigned color = (unsigned)e->viewInfo.getI(key, 0);
            if (plottedOnly) {
                snprintf(key, sizeof key, "obs%d-plot", i);
                if (!e->viewInfo.getI(key, 0)) continue;
                if (!color) color = (unsigned)getPlotColorI(i, 255, 0);
            }
            if (color) {
                anyColor = 1;
                snprintf(cell, sizeof cell, "#%02X%02X%02X", (color >> 24) & 0xFF, (color >> 16) & 0xFF,
                         (color >> 8) & 0xFF);
            } else {
                snprintf(cell, sizeof cell, "0");
            }
            if (entries++) text += ",";
            text += cell;
        }
    }
    if (!entries || (!plottedOnly && !anyColor)) return nullptr;
    return strdup(text.c_str());
}

int printSimExportDescription(KineticExperiment* experiment, FILE* file) {
    char step[32] = "";
    if (experiment->mixstepDomain >= 0) snprintf(step, sizeof step, "Mixstep %d", experiment->mixstepDomain + 1);
    int found = 0;
    std::string project =
        experiment->system ? textAttribute(experiment->system->viewInfo, "filename", "", &found) : "";
    std::string name = simpleExperimentName(experiment);
    return fprintf(file, "%s %s exported from file '%s'.\n\n", name.c_str(), step, project.c_str()) > 0;
}

// The failure the user sees for every file of an export, with the file and the
// system's reason; called at once after the failure, while errno still tells why.
static void showExportFailure(const char* path) {
    std::string text = zFileSaveFailureText(path, errno);
    trace("export: %s\n", text.c_str());
    kinMessageBox("Failed Export", text.c_str());
}

FILE* openExportFile(const char* suffix, const char* path, ZTmpStr& outPath) {
    const char* p = replaceExtension(path, suffix, true);
    outPath.set("%s", p ? p : "");
    FILE* f = nullptr;
    if (p) {
        remove(outPath.s);
        f = fopen(outPath.s, "wt");
    }
    if (!f) showExportFailure(outPath.s);
    return f;
}

// path with its extension replaced by suffix; empty when the result is too long.
static std::string exportPath(const std::string& base, const char* suffix) {
    const char* p = replaceExtension(base.c_str(), suffix, true);
    return p ? p : "";
}

// Writes the table that print puts out into path, whole or not at all. Returns its
// column count (the file is deleted when there is none), or -1 after the failure box.
static int writeExportTable(const std::string& path, const std::function<int(FILE*)>& print) {
    int columns = 0;
    int ok = !path.empty() && zFileWriteReplacing(path.c_str(), "w", [&](FILE* f) {
        columns = print(f);
        return columns >= 0 ? 1 : 0;
    });
    if (!ok) {
        showExportFailure(path.c_str());
        return -1;
    }
    if (!columns) remove(path.c_str());
    return columns;
}

// The shortest "%g"-style text that reads back as the same double.
static std::string exactNumber(double v) {
    char buf[40];
    formatDoubleExact(buf, sizeof buf, v);
    return buf;
}

std::string simExportPlotSettings(KineticExperiment* experiment, TevrolSystem& system,
                                  const char* dataIndices, const char* simIndices,
                                  const char* resIndices, const std::vector<double>& weights,
                                  int allMasters) {
    ZHashTable& view = experiment->viewInfo;
    std::string out;
    char line[128];
    snprintf(line, sizeof line, "plot_sigma %d\n", Kin_simExportDataSigma);
    out += line;
    snprintf(line, sizeof line, "plot_residuals %d\n", view.getI("plotResiduals", 0));
    out += line;
    snprintf(line, sizeof line, "norm_residuals %d\n", globalFit.forceNormalizeType == 0 ? 1 : 0);
    out += line;
    int eigenCount = view.getI("eigenCountSVD", 0);
    if (view.getI("plotTransformedObservables", 0) && eigenCount) {
        snprintf(line, sizeof line, "color_offset %d,%d\n", experimentSlotCount(experiment) - transformedCount(experiment),
                 eigenCount);
        out += line;
    }
    // Combined plots draw only the plotted rows, so their colours are listed per plotted
    // row and the index texts, which count rows of one experiment, would mislead.
    char* colors;
    if (exportTakesEveryMaster(experiment, allMasters) && (dataIndices || simIndices || resIndices)) {
        colors = getCustomPlotColors(system, 1);
        dataIndices = simIndices = resIndices = nullptr;
    } else {
        colors = getCustomPlotColors(system, 0);
    }
    if (colors) out += std::string("custom_colors ") + colors + "\n";
    free(colors);
    if (dataIndices) out += std::string("data_indices ") + dataIndices + "\n";
    if (simIndices) out += std::string("sim_indices ") + simIndices + "\n";
    if (resIndices) out += std::string("res_indices ") + resIndices + "\n";
    if (!weights.empty()) {
        out += "data_sigmas ";
        for (size_t i = 0; i < weights.size(); i++) out += (i ? "," : "") + exactNumber(weights[i]);
        out += "\n";
    }
    return out;
}

// Appends text to the plot settings file; the file is replaced only by a whole write.
static int appendPlotSettings(const char* path, const std::string& text) {
    std::string old;
    if (FILE* in = fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0) old.append(buf, n);
        int bad = ferror(in);
        fclose(in);
        if (bad) return 0;
    }
    old += text;
    return zFileWriteReplacing(path, "w", [&](FILE* f) {
        return fwrite(old.data(), 1, old.size(), f) == old.size() ? 1 : 0;
    });
}

// Plot settings lines that leave both axes to the plotter: 99 is the settings' "no value",
// as the dialog writes it for a field that had nothing to show.
static std::string everyRangeUnset() {
    return "x0 99\nx1 99\ny0 99\ny1 99\n";
}

namespace {

// What one simulation export has written so far; owns the index texts.
struct SimExport {
    KineticExperiment* experiment = nullptr;
    int allMasters = 0;  // every master experiment, not the experiment alone
    std::string base, dataPath, txtPath, fsboundsPath, svdPath;  // empty: not written
    std::vector<std::string> dataLegend, simLegend;
    double t0 = 0.0;
    char* dataIndices = nullptr;
    char* simIndices = nullptr;
    char* resIndices = nullptr;
    std::vector<double> weights;

    ~SimExport() {
        free(dataIndices);
        free(simIndices);
        free(resIndices);
    }
};

// ".data.txt" and, when it has columns, the weighted and plain residuals. 0 after a failure.
int exportDataAndResiduals(SimExport& x, std::unique_ptr<TevrolSystem>& system) {
    std::string data = exportPath(x.base, ".data.txt");
    int columns = writeExportTable(data, [&](FILE* f) {
        return printMeasured(*system, f, x.t0, Kin_simExportDataSigma, &x.dataIndices, Kin_simExportDataSigma);
    });
    if (columns < 0) return 0;
    x.dataLegend = measuredLegend(*system);
    std::string res = exportPath(x.base, ".res.txt");
    if (!columns) {
        if (!res.empty()) remove(res.c_str());
        return 1;
    }
    x.dataPath = data;
    genMeasuredFromResiduals(*system, 1, &x.weights);
    if (writeExportTable(res, [&](FILE* f) {
            return printMeasured(*system, f, x.t0, 0, &x.resIndices, 0);
        }) < 0)
        return 0;
    // The weighted residuals replaced the measured values; the plain ones start afresh.
    system.reset(new TevrolSystem);
    initExportSystem(x.experiment, *system, 1, x.allMasters);
    genMeasuredFromResiduals(*system, 0, nullptr);
    return writeExportTable(exportPath(x.base, ".resu.txt"), [&](FILE* f) {
               return printMeasured(*system, f, x.t0, 0, nullptr, 0);
           }) >= 0;
}

// ".info.txt" and the simulation ".txt", which keeps the experiment's own times.
int exportSimulationTable(SimExport& x, TevrolSystem& system) {
    std::string info = exportPath(x.base, ".info.txt");
    if (info.empty() || !zFileWriteReplacing(info.c_str(), "w", [&](FILE* f) {
            return printSimExportDescription(x.experiment, f);
        })) {
        showExportFailure(info.c_str());
        return 0;
    }
    genMeasuredFromSimulation(system);
    x.simLegend = measuredLegend(system);
    x.txtPath = exportPath(x.base, ".txt");
    return writeExportTable(x.txtPath, [&](FILE* f) {
               return printMeasured(system, f, 0.0, 0, &x.simIndices, 0);
           }) >= 0;
}

// ".fsbounds.txt": the curves of the fits on the DuvAvovi boundary.
int exportBoundaryCurves(SimExport& x) {
    std::string path = exportPath(x.base, ".fsbounds.txt");
    if (!Kin_PlotDuvAvoviBoundsTraces) {
        if (!path.empty()) remove(path.c_str());
        return 1;
    }
    TevrolSystem system;
    initExportSystem(x.experiment, system, 0, x.allMasters);
    std::vector<KineticTrace*> curves;
    getTracesFromDuvAvoviBoundaryFits(system, curves);
    int columns = writeExportTable(path, [&](FILE* f) {
        return printTraces(curves, f, 0.0, Kin_simExportDataSigma);
    });
    for (KineticTrace* t : curves) delete t;
    if (columns > 0) x.fsboundsPath = path;
    return columns >= 0;
}

// ".svd.txt": the SVD amplitudes the plot draws over the experiment.
int exportSVDOverlay(SimExport& x, TevrolSystem& system) {
    std::string path = exportPath(x.base, ".svd.txt");
    int count = 0;
    KineticTrace* overlay = getSVDAmplitudesOverlay(x.experiment, count);
    if (!overlay || !Kin_PlotBestModelFit) {
        if (!path.empty()) remove(path.c_str());
        return 1;
    }
    genMeasuredFromSVDOverlay(system, overlay, count);
    int columns = writeExportTable(path, [&](FILE* f) {
        return printMeasured(system, f, x.t0, Kin_simExportDataSigma, nullptr, Kin_simExportDataSigma);
    });
    if (columns > 0) x.svdPath = path;
    return columns >= 0;
}

}  // namespace

std::string yAxisLabelFor(KineticExperiment* e) {
    int found = 0;
    std::string chosen = textAttribute(e->viewInfo, "exportSimEPSAxis2Label", "", &found);
    if (found && !chosen.empty()) return chosen;
    std::string shown;
    for (int r = 0; r < (int)e->observableInstructions.count; r++) {
        const char* expression = e->observableInstructions.vec[r];
        if (!expression || !*expression || !rowPlotted(e, r)) continue;
        shown += (shown.empty() ? "" : ", ") + std::string(expression);
    }
    return shown.empty() ? "Concentration (uM)" : shown;
}

namespace {

// Lower x exponent of a logarithmic time axis; -99 for a linear one.
double lowerExponentX(KineticExperiment* e) {
    return e->viewInfo.getI("plotLogX", 0) ? e->viewInfo.getD("minLogscaleExponentX", -3.0) : -99.0;
}

std::string viewText(KineticExperiment* e, const char* key, const char* dflt) {
    int found = 0;
    return textAttribute(e->viewInfo, key, dflt, &found);
}

}  // namespace

int exportTevrolSimulation(KineticExperiment* experiment, const char* filespec, const char* plotcfg,
                           int allMasters) {
    SimExport x;
    x.experiment = experiment;
    x.allMasters = allMasters;
    int withCfg = plotcfg && *plotcfg;
    x.base = withCfg ? plotcfg : (filespec ? filespec : "");
    if (x.base.empty()) {
        showExportFailure("");
        return 0;
    }
    if (withCfg && filespec) addSubfolder(filespec, "Histograms", true);
    x.t0 = exportTimeOffset(experiment, 1);

    std::unique_ptr<TevrolSystem> system(new TevrolSystem);
    initExportSystem(experiment, *system, 1, allMasters);
    if (!exportDataAndResiduals(x, system)) return 0;
    if (!exportSimulationTable(x, *system)) return 0;
    if (!exportBoundaryCurves(x)) return 0;
    if (!exportSVDOverlay(x, *system)) return 0;
    if (!pythonIsAvailable()) return 1;

    if (withCfg) {
        std::string settings = simExportPlotSettings(experiment, *system, x.dataIndices, x.simIndices,
                                                     x.resIndices, x.weights, allMasters) +
                               legendSetting("data_legend", x.dataLegend) + legendSetting("sim_legend", x.simLegend);
        // The dialog's ranges are those of the experiment's own plot, which would cut the
        // other experiments off: the figure scales its axes to them all.
        if (allMasters && !experiment->viewInfo.getI("plotCombined", 0)) settings += everyRangeUnset();
        if (!appendPlotSettings(plotcfg, settings)) {
            showExportFailure(plotcfg);
            return 0;
        }
    }
    const char* eps = replaceExtension(filespec ? filespec : "", ".eps", true);
    std::string epsPath = eps ? eps : "";
    int mode = 1 + (experiment->seriesCount(0) >= 2) + (Kin_simExportDataSigma != 0) +
               exportTakesEveryMaster(experiment, allMasters);
    auto orNone = [](const std::string& p) { return p.empty() ? "none" : p.c_str(); };
    plotExperiment(x.txtPath.c_str(), orNone(x.dataPath), "none", epsPath.c_str(),
                   viewText(experiment, "exportSimEPSAxis1Label", "Time (s)").c_str(),
                   yAxisLabelFor(experiment).c_str(), mode,
                   lowerExponentX(experiment), orNone(x.fsboundsPath), orNone(x.svdPath), plotcfg);
    return 1;
}

// Removes the measured traces of the rows the fit left out, so that the data table
// shows only what was fitted.
static void keepFittedRows(KineticExperiment* experiment, TevrolSystem& system) {
    if (!system.experiments.count) return;
    KineticExperiment* first = system.experiments.vec[0];
    fitDataContext& fit = experiment->fitContext;
    for (int i = 0; i < fit.nObservables && i < FDC_FITOBSERVABLES_MAX && i < (int)first->measured.count; i++) {
        if (fit.observableFitEnabled[i]) continue;
        if (first->measuredOwned) delete first->measured[(size_t)i];
        first->measured[(size_t)i] = nullptr;
    }
}

int exportTevrolAnalyticFit(KineticExperiment* experiment, const char* basePath,
                            const char* epsPath, const char* plotcfg, int withData, int plotAsData) {
    std::string base = basePath ? basePath : "";
    if (base.empty()) {
        showExportFailure("");
        return 0;
    }
    double t0 = exportTimeOffset(experiment, 0);
    TevrolSystem system;
    initExportSystem(experiment, system, 1);
    std::string dataPath, simPath, fnPath, legends;
    // A repository fit's figure names its traces as the repository does.
    RepositoryColumnNames repositoryNames;
    if (plotAsData) repositoryNames = repositoryColumnNames(system);
    auto legendOf = [&](KineticSystem& s) {
        return plotAsData ? repositoryFitLegend(s, repositoryNames) : measuredLegend(s);
    };
    if (withData) {
        std::string path = exportPath(base, ".data.txt");
        keepFittedRows(experiment, system);
        int columns = writeExportTable(path, [&](FILE* f) { return printMeasured(system, f, t0, 1, nullptr, 1); });
        if (columns < 0) return 0;
        if (columns) dataPath = path;
        legends += legendSetting("data_legend", legendOf(system));
    }
    if (dataPath.empty()) {
        std::string path = exportPath(base, ".sim.txt");
        genMeasuredFromSimulation(system);
        int columns = writeExportTable(path, [&](FILE* f) { return printMeasured(system, f, t0, 1, nullptr, 0); });
        if (columns < 0) return 0;
        if (columns) simPath = path;
        legends += legendSetting("sim_legend", legendOf(system));
    }
    std::string path = exportPath(base, ".fn.txt");
    genMeasuredFromAnalyticFitEval(system);
    int columns = writeExportTable(path, [&](FILE* f) { return printMeasured(system, f, t0, 1, nullptr, 0); });
    if (columns < 0) return 0;
    if (columns) fnPath = path;
    legends += legendSetting("fit_legend", legendOf(system));
    if (!pythonIsAvailable()) return 1;
    if (plotcfg && *plotcfg && !appendPlotSettings(plotcfg, legends)) {
        showExportFailure(plotcfg);
        return 0;
    }

    int mode = experiment->seriesCount(0) >= 2 ? 3 : 2;
    std::string xLabel = viewText(experiment, "exportSimEPSAxis1Label", "Time (s)");
    std::string yLabel = yAxisLabelFor(experiment);
    if (plotAsData)
        plotData(dataPath.c_str(), fnPath.c_str(), epsPath, xLabel.c_str(), yLabel.c_str(), mode,
                 lowerExponentX(experiment), ".", plotcfg);
    else
        plotExperiment(simPath.c_str(), dataPath.c_str(), fnPath.c_str(), epsPath, xLabel.c_str(),
                       yLabel.c_str(), mode, lowerExponentX(experiment), "none", "none", plotcfg);
    return 1;
}
