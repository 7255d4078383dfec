// kin_export_sim.cpp: the text tables of the simulation and fit exports.
#include "kin_export_sim.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "_kin.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "kin_exp.h"
#include "tbutil_text.h"
#include "zfilereplace.h"

// A text attribute of a thread-safe table, or dflt (null: empty result, found = 0).
static std::string textAttribute(ZHashTable& table, const char* key, const char* dflt,
                                 int* found) {
    // One byte is kept back for the terminator, so at most 511 characters are returned.
    char buf[512];
    int len = sizeof buf - 1;
    char* s = table.getS(key, 0, buf, &len);
    *found = s != 0;
    if (!s) return dflt ? dflt : "";
    // The length is clamped before it is used as an index, so the terminator lands inside buf
    // whatever length getS() reports.
    int n = len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1;
    buf[n] = 0;
    return std::string(buf);
}

// Cells are 13 characters wide so that columns line up in a plain text viewer.
static const int kCellWidth = 13;

TableBuilder::TableBuilder() {
    // Fixed-width cells are padded on the right but not cut: a text longer than 13 characters
    // pushes the rest of its line along.
    cellFormat = Kin_simExportUseTabs ? "%s\t" : "%-13s";
}

// Columns must be added in print order, because the choice of a new time column looks only at the
// column before.
void TableBuilder::addColumn(int masterOrdinal, int seriesIndex, int observableIndex,
                             KineticTrace* trace) {
    TableColumn* c = new TableColumn;
    c->masterOrdinal = masterOrdinal;
    c->seriesIndex = seriesIndex;
    c->observableIndex = observableIndex;
    c->valueTrace = trace;
    TableColumn* prev = columns.count ? columns.vec[columns.count - 1] : 0;
    // Neighbours with equal times share one time column: for traces A, B and C where only C
    // differs, times are printed before A and before C.
    c->newTimeColumn = !prev || !trace->sameTimeEntries(*prev->valueTrace);
    if (trace->cols > maxRows) maxRows = trace->cols;
    columns.add(c);
}

// One text cell; the line is built in a growing string so that wide tables have no limit.
static void addCell(std::string& line, const std::string& format, const char* text) {
    // The first call only measures. The second needs room for the terminator as well, which the
    // resize then removes from the string.
    int n = snprintf(0, 0, format.c_str(), text);
    std::string cell(n + 1, '\0');
    snprintf(&cell[0], n + 1, format.c_str(), text);
    cell.resize(n);
    line += cell;
}

// One number cell in the table's number format.
static void addNumber(std::string& line, double value) {
    line += formatFloat(value, 6, 'g', kCellWidth, true);
}

// Ends the caller's string with a newline and gives 1 only when the whole line was written.
static int writeLine(FILE* file, std::string& line) {
    line += '\n';
    return fwrite(line.data(), 1, line.size(), file) == line.size();
}

// Writes up to four lines: experiments, series, weighting sigma and column names. Every line emits
// its cells in the order of printData(), an optional time, the value and an optional sigma, and
// the columns drift apart if one of them changes alone.
int TableBuilder::printHeaders(FILE* file, int sigmaHeader) {
    int ok = 1;
    int masterChanges = 0, seriesChanges = 0;
    // Comparing neighbours is enough to learn whether a number varies at all. The experiment and
    // series lines are left out when it does not, as in tables from printTraces(), where both are
    // 0 throughout.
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
            // A label appears only where its number changes: experiments 0, 0, 1 print
            // Experiment0, a blank and Experiment1.
            addCell(line, cellFormat, (i == 0 || v != pv) ? buf : " ");
            if (hasSigma) addCell(line, cellFormat, " ");
        }
        ok &= writeLine(file, line);
    }
    if (sigmaHeader) {
        std::string line;
        for (int i = 0; i < columns.count; i++) {
            TableColumn* c = columns.vec[i];
            // The first column has no predecessor and so has a time cell in every table, which
            // makes it the place for the line's label.
            if (c->newTimeColumn) addCell(line, cellFormat, i == 0 ? "Sigma" : "*");
            int mode = c->valueTrace->attributes.getI("sigmaNormalizeTypeForFit", -1);
            // Only modes 3 to 5 print a number here, read at point 0. A trace with another mode,
            // or with no mode attribute, shows a star.
            if (mode >= 3 && mode <= 5)
                addNumber(line, c->valueTrace->getSigma(0, 0, (normalizeType)mode, 0.0));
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
            // Without an exportName the heading is built from the observable index, which starts
            // at 0 in printTraces() and at 1 in printMeasured().
            snprintf(buf, sizeof buf, "S%d", c->observableIndex);
            addCell(line, cellFormat, buf);
        }
        if (hasSigma) addCell(line, cellFormat, "sigma");
    }
    ok &= writeLine(file, line);
    return ok;
}

// Prints one line per point up to the longest trace. Shorter traces are filled with NaN cells, so
// that later columns stay in place.
int TableBuilder::printData(FILE* file, double timeOffset) {
    // The tab switch is a global, so it is set for this table and put back at the end. A failed
    // write leaves the loop through ok instead of returning, so the old value is restored then
    // too.
    int savedTabs = FF_USETABS;
    FF_USETABS = Kin_simExportUseTabs;
    int ok = 1;
    for (int r = 0; r < maxRows && ok; r++) {
        std::string line;
        for (int i = 0; i < columns.count; i++) {
            TableColumn* c = columns.vec[i];
            KineticTrace* t = c->valueTrace;
            if (r < t->cols) {
                if (c->newTimeColumn) addNumber(line, t->time[r] - timeOffset);
                // The data holds t->rows values for each point, so this index picks series 0 of
                // point r; further series of the trace are not printed.
                addNumber(line, t->data[(long)r * t->rows]);
                if (hasSigma) addNumber(line, t->getSigma(r, 0, (normalizeType)1, 1.0));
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

// Returns the number of value columns, 0 when there are no traces and -1 when a write failed.
// Callers that test only for a negative result accept an empty table.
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
    // The result lives in one buffer per thread: the next call on the same thread overwrites it,
    // so callers that keep the name must copy it.
    static thread_local char name[32];
    int found = 0;
    std::string text = textAttribute(experiment->viewInfo, "name", "(Unknown)", &found);
    snprintf(name, sizeof name, "%s", text.c_str());
    size_t n = strlen(name);
    if (n) {
        char last = name[n - 1];
        // Drops a single trailing letter, so "Experiment 3b" becomes "Experiment 3". The fallback
        // "(Unknown)" ends in a bracket and stays whole.
        if ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z')) name[n - 1] = 0;
    }
    return name;
}

// Turns the column count of printTraces() into the success flag for zFileWriteReplacing(). Only a
// failed write counts as an error; an empty trace list does not.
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
    // The caller may ask for a row past the end: that gives null, just like a missing trace or one
    // without points.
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
                // A trace without the attribute counts as mode -1, so a mix of marked and unmarked
                // traces is not one shared mode.
                int mode = t->attributes.getI("sigmaNormalizeTypeForFit", -1);
                if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
            }
    }
    // Only a single shared mode other than 1 switches the sigma columns off. Mixed modes or no
    // traces leave the caller's choice, and a 0 passed in is not turned on.
    if (modes.size() == 1 && modes[0] != 1) return 0;
    return withSigma;
}

// Walks experiments, their series and their rows, adding one column for each plotted trace with
// points. Returns the column count, 0 for none or -1 on a failed write. A list stored in
// *indicesOut comes from strdup(), so the caller must free it.
int printMeasured(KineticSystem& system, FILE* file, double timeOffset, int withSigma,
                  char** indicesOut, int sigmaHeader) {
    if (indicesOut) *indicesOut = 0;
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    withSigma = sigmaWanted(masters, withSigma);
    TableBuilder table;
    std::string indices;
    int misleading = 0;
    std::vector<int> rowsUsed;
    for (long m = 0; m < (long)masters.count; m++) {
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 1);
        for (long s = 0; s < (long)series.count; s++) {
            KineticExperiment* e = series[(size_t)s];
            int rows = (int)e->measured.count;
            // Several series with several rows each, or a row skipped as unplotted, mean that a
            // column's place no longer tells its row. Only then may the index list be handed out.
            if (series.count >= 2 && rows >= 2) misleading = 1;
            for (int r = 0; r < rows; r++) {
                if (!rowPlotted(e, r)) {
                    misleading = 1;
                    continue;
                }
                KineticTrace* t = measuredWithPoints(e, r);
                if (!t) continue;
                // The headings count series and rows from 1, while the index list built below
                // keeps the row numbers from 0.
                table.addColumn((int)m, (int)s + 1, r + 1, t);
                // One trace with sigma is enough to give every column of the table a sigma cell.
                if (withSigma && t->sigma) table.hasSigma = 1;
                if (!indices.empty()) indices += ",";
                indices += std::to_string(r);
                rowsUsed.push_back(r);
            }
        }
    }
    int count = table.columns.count;
    // When all columns come from the same row the list would only repeat one number, so it is not
    // returned. The count test comes first because rowsUsed[0] must exist.
    int allSameRow = count > 1 && std::count(rowsUsed.begin(), rowsUsed.end(), rowsUsed[0]) == count;
    if (indicesOut && count && misleading && !allSameRow) *indicesOut = strdup(indices.c_str());
    if (!count) return 0;
    int ok = 1;
    if (Kin_simExportHeader) ok &= table.printHeaders(file, sigmaHeader);
    ok &= table.printData(file, timeOffset);
    return ok ? count : -1;
}

// Fills an empty system with a compiled copy of what the export needs. With plotCombined set it
// takes the series of all master experiments of the live system, otherwise only those of the given
// experiment.
void initExportSystem(KineticExperiment* experiment, KineticSystem& system, int copyMeasured) {
    KineticSystem* live = experiment->system;
    v2::ZTLVec<KineticExperiment*> masters;
    if (experiment->viewInfo.getI("plotCombined", 0))
        live->getMasterExperiments(masters, 1);
    else
        masters.add(experiment);
    // The base system is copied first, then the chosen experiments are added to it one series at a
    // time.
    system.copy(*live, 0, copyMeasured);
    for (long m = 0; m < (long)masters.count; m++) {
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 1);
        for (long s = 0; s < (long)series.count; s++)
            system.copyExperiment(series[(size_t)s], 0, copyMeasured);
    }
    // The parameter information of the live system is carried over once all experiments are in
    // place and before compile(), so the copy is compiled with the same parameters.
    ZHashTable saved;
    live->saveParameterInfo(saved);
    system.allocParameterInfo(&saved);
    system.compile();
}

// Simulates a compiled system and replaces the measured traces of every series with generated
// ones, so that printMeasured() can print a simulation like measured data. It overwrites measured
// data and so is meant for a copy, not for the live system.
void genMeasuredFromSimulation(KineticSystem& system) {
    system.simulate(1, 0);
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    for (long m = 0; m < (long)masters.count; m++) {
        int logX = masters[(size_t)m]->viewInfo.getI("plotLogX", 0);
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 0);
        // Holds the time arrays of the first series, one per row. They still belong to that
        // series' traces, which must stay unchanged while the later series are generated.
        std::vector<double*> times;
        for (long s = 0; s < (long)series.count; s++) {
            KineticExperiment* e = series[(size_t)s];
            e->measuredClear();
            e->measuredOwned = 1;
            // The first series passes no times; the later ones receive those of the first. With
            // equal times throughout, addColumn() can let neighbouring columns share one time
            // column.
            e->measuredCreateFakeForMixsteps(Kin_simExportN + 1, 0.0, 0.0, logX,
                                             s ? times.data() : 0, 0, 0.0, 0.0);
            if (s == 0)
                for (long r = 0; r < (long)e->measured.count; r++) {
                    KineticTrace* t = e->measured[(size_t)r];
                    times.push_back(t ? t->time : 0);
                }
        }
    }
}

// Writes a short info file and then the table, both beside basePath. Returns 1 on success; on
// failure it returns 0 and error names the path concerned.
int exportSimulationTables(KineticExperiment* experiment, const char* basePath,
                           const char* projectName, std::string& error) {
    const char* txt = replaceExtension(basePath, ".txt", true);
    // Each result is copied before the next call, so neither path depends on how long the returned
    // pointer stays valid. A null result ends up as an empty string and is reported as a path that
    // is too long.
    std::string txtPath = txt ? txt : "";
    const char* info = replaceExtension(basePath, ".info.txt", true);
    std::string infoPath = info ? info : "";
    if (txtPath.empty() || infoPath.empty()) {
        error = std::string("Path too long: ") + basePath;
        return 0;
    }
    int step = experiment->viewInfo.getI("mixstepDomain", -1);
    char stepText[32] = "";
    // Mixsteps are stored from 0 and shown from 1, so 0 prints "Mixstep 1". A missing or negative
    // value leaves the text empty.
    if (step >= 0) snprintf(stepText, sizeof stepText, "Mixstep %d", step + 1);
    std::string name = simpleExperimentName(experiment);
    int ok = zFileWriteReplacing(infoPath.c_str(), "w", [&](FILE* f) {
        return fprintf(f, "%s %s exported from file '%s'.\n\n", name.c_str(), stepText,
                       projectName) > 0;
    });
    if (ok) {
        // The simulation runs on a local copy, so the experiment on screen keeps its measured
        // traces. They are not copied, since genMeasuredFromSimulation() would replace them
        // anyway.
        KineticSystem system;
        initExportSystem(experiment, system, 0);
        genMeasuredFromSimulation(system);
        ok = zFileWriteReplacing(txtPath.c_str(), "w", [&](FILE* f) {
            // A table without columns still counts as written; only -1 from printMeasured() makes
            // the export fail.
            return printMeasured(system, f, 0.0, 0, 0, 0) >= 0 ? 1 : 0;
        });
        if (!ok) error = "Could not write " + txtPath;
    } else {
        error = "Could not write " + infoPath;
    }
    return ok;
}
