// ui_importdata_repository.cpp: one repository collection from the mapped columns of an
// imported file: column groups, the keys of traces and collection, undo on failure.
#include "ui_importdata.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "kin_data.h"
#include "kineticbase.h"
#include "tbutil_text.h"
#include "ztime.h"

namespace {

// Both fields are positions in the column name list, counted from 0; sigmaCol is -1 when no sigma
// column follows the observable.
struct ImportObservable {
    int col;
    int sigmaCol;
};

// Every observable of a group is read against the same x column. The list may stay empty, and such
// a group adds no trace.
struct ImportGroup {
    int xCol;
    std::vector<ImportObservable> observables;
};

// The two flags hold for the whole import: one wave or conc column anywhere marks every trace and
// the collection, not just the group it opens.
struct ImportGroups {
    std::vector<ImportGroup> groups;
    int vsWavelength = 0;
    int vsConcentration = 0;
};

std::string trimmedName(ZStr* node) {
    std::string name = node && node->str ? node->str : "";
    while (!name.empty() && strchr(" \t\r\n", name.back())) name.pop_back();
    return name;
}

// Observables and sigma columns with no group or observable before them belong nowhere
// and are left out.
ImportGroups buildGroups(ZStr* names) {
    // Names "time, A, sigma, B, wave, C" give two groups: x column 0 with A (column 1, sigma 2)
    // and B (column 3, sigma -1), then x column 4 with C (column 5, sigma -1), and vsWavelength
    // set. Columns without a name are skipped but still counted, so that the indices keep matching
    // the fields of the data lines.
    ImportGroups g;
    int col = 0;
    for (ZStr* n = names; n; n = n->next, col++) {
        std::string name = trimmedName(n);
        const char* s = name.c_str();
        int isWave = !strncasecmp(s, "wave", 4), isConc = !strncasecmp(s, "conc", 4);
        // Case does not matter. "time" must be the whole name, whereas wave and conc need only the
        // first four letters, so "Wavelength" opens a group and "time2" is an observable.
        if (!strcasecmp(s, "time") || isWave || isConc) {
            g.groups.push_back({col, {}});
            g.vsWavelength |= isWave;
            g.vsConcentration |= isConc;
        } else if (!strcasecmp(s, "sigma")) {
            if (!g.groups.empty() && !g.groups.back().observables.empty()) {
                g.groups.back().observables.back().sigmaCol = col;
            }
        } else if (!name.empty() && !g.groups.empty()) {
            g.groups.back().observables.push_back({col, -1});
        }
    }
    return g;
}

std::string exactText(double v) {
    char buf[64];
    formatDoubleExact(buf, sizeof buf, v);
    return buf;
}

void cutAt(std::string& text, const char* marker) {
    size_t at = text.find(marker);
    if (at != std::string::npos) text.resize(at);
}

// Called before the trace enters the repository. It labels the trace and, for a wavelength import
// whose column name is a number, also rescales its data.
void stampTrace(KineticTrace* t, const ImportRequest& r, const ImportGroups& g, int col,
                const std::string& source) {
    std::string name = trimmedName(r.columnNames ? r.columnNames->get(col) : nullptr);
    ZHashTable& a = t->attributes;
    a.putS("name", name.c_str());
    a.putI("importCol", col);
    std::string optime = std::string("Imported: ") + zTimeGetLocalTimeString();
    a.putS("optime", optime.c_str());
    a.putS("source", source.c_str());
    a.putD("wavelength", r.wavelength);
    a.putI("repo_import", 1);
    ZStr* sigma = r.avgSigmas ? r.avgSigmas->get(col) : nullptr;
    // A "*" means that no average sigma was given. The value is divided by the root of the number
    // of points averaged into one: 0.2 with n = 4 is stored as 0.1.
    if (sigma && sigma->str && strcmp(sigma->str, "*")) {
        a.putD("sigmaAvgExternal", atof(sigma->str) / sqrt((double)r.n));
    }
    if (r.concSeries) a.putS("concentration", name.empty() ? "importerror" : name.c_str());
    if (g.vsWavelength) {
        double value = 0;
        // In a wavelength import the column name is read as a concentration and the data are
        // brought to concentration 1. A column named "2" keeps "2" as impConcentration and has its
        // data multiplied by 0.5. A name that is not a number leaves the data as they are.
        int numeric = isNumericValue(name.c_str(), &value);
        char conc[64];
        if (numeric) {
            snprintf(conc, sizeof conc, "%g", value);
        } else {
            snprintf(conc, sizeof conc, "unknown");
        }
        a.putI("vsWavelength", 1);
        a.putS("impConcentration", conc);
        a.putD("refConcentration", 1.0);
        // Replaces the column name stored above, so it has to come after that line.
        a.putS("name", "1");
        // Zero cannot be divided by, and a value of 1 needs no scaling.
        if (numeric && value != 0.0 && fabs(value - 1.0) > 2.220446049250313e-16) {
            t->scaleData(1.0 / value);
        }
    }
    if (g.vsConcentration) a.putI("vsConcentration", 1);
}

void undoImport(ProjectData* data, TraceCollection* c) {
    // The ids are copied so that the loop does not walk the collection's own list while its traces
    // are being deleted.
    std::vector<int> ids(c->ids.begin(), c->ids.end());
    for (int id : ids) data->delTrace(id);
    data->del(c, 0);
}

void setOutcome(ImportOutcome* o, const char* title, const char* text) {
    if (!o) return;
    snprintf(o->title, sizeof o->title, "%s", title);
    snprintf(o->text, sizeof o->text, "%s", text);
}

}  // namespace

// Only the first marker found is cut, with everything after it, so that repeated edits do not pile
// up their suffixes: "run.txt *Edit* W350" reimported without offset or wavelength becomes
// "run.txt *Edit* " again.
std::string importSourceText(const char* reimportSource, const char* filename, double timeOffset,
                             double wavelength) {
    std::string source = reimportSource ? reimportSource : filename ? filename : "Unknown Origin";
    if (source.find(" Deadtime") != std::string::npos) {
        cutAt(source, " Deadtime");
    } else if (source.find(" (reimport") != std::string::npos) {
        cutAt(source, " (reimport");
    } else {
        cutAt(source, " *Edit*");
    }
    source += " ";
    if (reimportSource) source += "*Edit* ";
    if (timeOffset != 0.0) source += "DT" + exactText(timeOffset) + " ";
    if (wavelength != 0.0) source += "W" + exactText(wavelength);
    return source;
}

// Returns the new collection, already in the repository, or null with nothing left behind. A null
// result without an x column leaves the outcome untouched; an outcome can also be set on success,
// when sigmas were modified, so callers should not take it for a failure.
TraceCollection* importColumnsIntoRepository(ProjectData* data, const ImportRequest& r,
                                             ImportOutcome* outcome) {
    ImportGroups g = buildGroups(r.columnNames);
    if (g.groups.empty()) return nullptr;
    // Starts at 1 for the collection itself: groups with two and one observables ask for 4 ids.
    // The check comes before anything is added, so a full repository needs no undo.
    int ids = 1;
    for (const ImportGroup& group : g.groups) ids += (int)group.observables.size();
    if (!data->roomFor(ids)) {
        setOutcome(outcome, "Data Repository Full", repositoryFullText(ids).c_str());
        return nullptr;
    }
    std::string source = importSourceText(r.reimportSource, r.filename, r.timeOffset, r.wavelength);
    TraceCollection* c = new TraceCollection;
    c->properties.putI("concSeries", r.concSeries);
    if (r.headerText) c->properties.putS("headerText", r.headerText);
    data->add(c);
    if (g.vsWavelength) c->properties.putI("vsWavelength", 1);
    if (g.vsConcentration) c->properties.putI("vsConcentration", 1);
    DataLines listed;
    if (!r.text) listed.fromList(r.lines);
    const DataLines& text = r.text ? *r.text : listed;
    for (const ImportGroup& group : g.groups) {
        // The numbers go back as the last group reads them.
        ImportNumbers* spend = &group == &g.groups.back() ? r.spend : nullptr;
        // Each group's columns are read in one pass over the lines.
        std::vector<int> valueCols, sigmaCols;
        for (const ImportObservable& o : group.observables) {
            valueCols.push_back(o.col);
            sigmaCols.push_back(o.sigmaCol);
        }
        std::vector<KineticTrace*> traces =
            importDataToKineticTraces(text, r.dataLineCount, r.firstDataLineIndex, group.xCol, valueCols,
                                      sigmaCols, r.n, r.timeOffset, r.numbers, spend);
        for (size_t k = 0; k < traces.size(); k++) {
            KineticTrace* t = traces[k];
            const ImportObservable& o = group.observables[k];
            // A null trace means its column gave no point or memory ran out. Traces before it are
            // in the repository and go with undoImport; those after it belong to nobody else yet
            // and are deleted here.
            if (!t) {
                for (size_t rest = k + 1; rest < traces.size(); rest++) delete traces[rest];
                undoImport(data, c);
                setOutcome(outcome, "Invalid Format",
                           "The data file does not follow the required format. Please check for "
                           "extra tabs between columns and ensure that round off errors have not "
                           "resulted in time columns with repeating values. See the instruction "
                           "manual for guidelines.");
                return nullptr;
            }
            stampTrace(t, r, g, o.col, source);
            c->ids.add(data->add(t));
        }
    }
    std::string optime = std::string("Repo Import: ") + zTimeGetLocalTimeString();
    c->properties.putS("optime", optime.c_str());
    c->properties.putS("source", source.c_str());
    c->properties.putI("repo_import", 1);
    c->properties.putD("wavelength", r.wavelength);
    c->properties.putI("plot", r.showDataPlot);
    if (!c->ids.empty()) {
        int nanCount = 0, otherCount = 0;
        // Runs before the cumulative step below. With keepNaN 0, NaN sigmas become the mean of the
        // trace's other sigmas, and a trace with nothing but NaN loses its sigmas.
        validatePerDataSigma(data, c, 0, nanCount, otherCount);
        if (nanCount) {
            setOutcome(outcome, "Sigma Values Modified",
                       "Some of the sigma values for your data have been modified during import.  "
                       "See the message below, and edit your data file and reimport if these "
                       "modifications are not suitable.\n\nThe sigma values for this data contained "
                       "some NaN entries.  These were replaced with the average sigma, or if the "
                       "whole column was NaN, the sigma values have been removed.\n\n");
        }
        // Values become running sums, divided by the total if any value reaches 1: 1, 1, 2 turns
        // into 0.25, 0.5, 1 for ITC, and into 0.75, 0.5, 0 for SMH, which is inverted. SMH wins
        // when both flags are set.
        if (r.smh) {
            importPostProcessSMHandITC(data, c, 1);
        } else if (r.itc) {
            importPostProcessSMHandITC(data, c, 0);
        }
    }
    return c;
}
