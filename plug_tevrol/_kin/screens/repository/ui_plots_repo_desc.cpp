// ui_plots_repo_desc.cpp: sources, descriptions and sizes of repository collections, and the
// legend lines of their plot panels.
#include "ui_plots_repo_desc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "kin_data_source.h"
#include "kin_exp.h"
#include "kin_system.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "zui.h"

namespace {

// Folds a stored number to 0 or 1; a missing key counts as 0.
int flag(TraceCollection* c, const char* key) { return c->properties.getI(key, 0) != 0; }

std::string format(const char* fmt, int a) {
    // The longest format used here, "Exp %d. ", needs at most 17 characters and the terminator, so
    // 32 bytes hold it; a longer format would be cut off by snprintf.
    char buf[32];
    snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

KineticExperiment* experimentWithId(int id) { return kSystem.getExperimentById(id); }

int ordinalOf(KineticExperiment* e) { return e->getMasterExperimentOrdinal(nullptr); }

std::string descOf(KineticExperiment* e) { return attributeText(e->viewInfo, "desc", "(no description)"); }

// Returns 1 at the first trace id of the collection that the experiment uses, as measured data or
// as observable spectra. An experiment that is not a TevrolExperiment counts as referencing none.
int referencesAnyTrace(KineticExperiment* e, TraceCollection* c) {
    TevrolExperiment* t = dynamic_cast<TevrolExperiment*>(e);
    if (!t) return 0;
    for (int id : c->ids) {
        if (t->measuredRefsId(id) || t->observableSpectraRefsId(id)) return 1;
    }
    return 0;
}

std::string sourceText(TraceCollection* c) { return collectionSourceText(c); }

// The experiments that made a spectral fit's results: "*" after one stored with a negative
// id, "~" for one that no longer exists.
std::string fitResultsDesc(TraceCollection* c) {
    // Entries keep their stored order. With ids 2, -5 and 9, no "fitted" keys, ordinals equal to
    // the ids and experiment 9 gone, the text is "Exp 2,5*,~".
    std::string text = "Exp ";
    int count = c->properties.getI("expCount", 0);
    for (int i = 0; i < count; i++) {
        char key[32];
        snprintf(key, sizeof key, "exp%d_id", i);
        int id = c->properties.getI(key, 0);
        // "exp%d_fitted", where present, tells experiment 0 left out from experiment 0 fitted.
        snprintf(key, sizeof key, "exp%d_fitted", i);
        int fitted = c->properties.getI(key, id >= 0);
        // The sign of a stored id is only a mark, so the lookup takes the absolute value.
        KineticExperiment* e = experimentWithId(id < 0 ? -id : id);
        if (i) text += ",";
        text += e ? format("%d", ordinalOf(e)) + (fitted ? "" : "*") : "~";
    }
    if (flag(c, "fitSpectraTotal3D")) text += " (fit spectra directly)";
    return text;
}

// Describes one component set of a spectral fit. A missing "expId" reads as -1 and means the set
// belongs to several experiments, which differs from an id whose experiment is gone.
std::string fitComponentDesc(TraceCollection* c) {
    if (flag(c, "selfModel")) return "";
    int expId = c->properties.getI("expId", -1);
    if (expId == -1) return "Multiple Experiments";
    KineticExperiment* e = experimentWithId(expId);
    if (!e) return "(Experiment not found)";
    if (flag(c, "reconstructed")) {
        TraceCollection* observed = collectionOfTraceKey(projectData, *c, "observedSpectraId");
        return format("Exp %d ", ordinalOf(e)) + (observed ? "/ " + sourceText(observed) : "");
    }
    return format("Exp %d. ", ordinalOf(e)) + descOf(e);
}

// The tests run from the most specific kind of collection to the general one, and the first match
// decides the text; reordering them can change the description of a collection that carries
// several of these keys.
std::string descText(TraceCollection* c) {
    if (c->properties.getI("dimensions", 0) == 3 && c->properties.has("idU")) {
        TraceCollection* u = projectData.getTraceCollectionFromId(c->properties.getI("idU", -1));
        return u ? getExperimentDescForData(u) : "(no experiments)";
    }
    // Ids without a trace are left out of both numbers: five ids, one of them missing and two
    // plotted, give "2 of 4 components selected".
    if (c->properties.has("vsWavelenId")) {
        int plotted = 0, all = 0;
        for (int id : c->ids) {
            KineticTrace* t = projectData.getTraceFromId(id);
            if (!t) continue;
            all++;
            plotted += t->attributes.getI("plot", 0) != 0;
        }
        char buf[64];
        snprintf(buf, sizeof buf, "%d of %d components selected", plotted, all);
        return buf;
    }
    if (c->properties.has("spectraFitResults")) {
        TraceCollection* original = projectData.getTraceCollectionFromId(c->properties.getI("spectraOriginalId", -1));
        if (flag(c, "selfModel") && original) return "From: " + sourceText(original);
        return fitResultsDesc(c);
    }
    if (c->properties.has("spectraFitId")) return fitComponentDesc(c);
    const char* source = c->properties.getS("source", "");
    // strncmp returns nonzero on a difference, so this branch takes collections not against
    // wavelength and those whose source starts with neither word. Only the prefix counts; text
    // after it is ignored.
    if (!flag(c, "vsWavelength") || (strncmp(source, "Reconstructed", 13) && strncmp(source, "Postulated", 10))) {
        return getExperimentDescForData(c);
    }
    TraceCollection* observed = collectionOfTraceKey(projectData, *c, "observedSpectraId");
    return observed ? "From: " + sourceText(observed) : "";
}

void setLegendText(const char* prefix, int id, const std::string& text) {
    char name[48];
    snprintf(name, sizeof name, "%s%d", prefix, id);
    ZUI* w = ZUI::zuiFindByName(name);
    // Unchanged text returns early, so repeated updates cause no needless redraw.
    if (!w || text == w->getS("text", "")) return;
    w->putS("text", text.c_str());
    w->dirty(0, 0, 0, 0);
}

}  // namespace


const char* getSourceForData(TraceCollection* c) {
    // The static string keeps the returned pointer valid after the return, but the next call
    // overwrites it; copy the text to keep it longer.
    static std::string buffer;
    buffer = c ? sourceText(c) : "Unknown source.";
    return buffer.c_str();
}

const char* getDescForData(TraceCollection* c) {
    // Separate from the buffer of getSourceForData, so one result of each can be held together.
    static std::string buffer;
    buffer = c ? descText(c) : "";
    return buffer.c_str();
}

std::string getExperimentDescForData(TraceCollection* c) {
    // The set sorts the ordinals and drops repeats: 3, 1, 3 gives "Exp 1,3. " followed by the
    // description of experiment 1 alone. A null collection skips the loop and reads as having no
    // experiments.
    std::set<int> ordinals;
    for (int i = 0; c && i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        // A series member's data count for its master: the list shows masters only.
        if (referencesAnyTrace(e, c)) ordinals.insert(ordinalOf(e));
    }
    if (ordinals.empty()) return "(no experiments)";
    std::string text = "Exp ";
    for (int ordinal : ordinals) text += (ordinal == *ordinals.begin() ? "" : ",") + format("%d", ordinal);
    // Ordinals shown to the user count from 1 while the lookup counts from 0, hence the
    // subtraction.
    int index = getIndexForNthMasterExperiment(kSystem, *ordinals.begin() - 1);
    std::string desc = index >= 0 ? descOf(kSystem.experiments.vec[index]) : "(no description)";
    return text + ". " + desc;
}

// Ids without a trace are dropped before counting, so a collection with one surviving trace is
// described as a single trace. Rows appear only for a single trace of a 3-D collection, as in
// "data=200x50".
std::string getDataSizeText(TraceCollection* c) {
    std::vector<KineticTrace*> traces;
    for (int id : c->ids) {
        if (KineticTrace* t = projectData.getTraceFromId(id)) traces.push_back(t);
    }
    char buf[64];
    if (traces.empty()) return "data=0";
    if (traces.size() == 1) {
        KineticTrace* t = traces[0];
        if (c->properties.getI("dimensions", 0) == 3) {
            snprintf(buf, sizeof buf, "data=%dx%d", t->cols, t->rows);
        } else {
            snprintf(buf, sizeof buf, "data=%d", t->cols);
        }
        return buf;
    }
    // Several traces are summed up by their column counts: 100, 80 and 90 give "data=80,100",
    // equal counts a single number.
    int lo = traces[0]->cols, hi = lo;
    for (KineticTrace* t : traces) {
        lo = std::min(lo, t->cols);
        hi = std::max(hi, t->cols);
    }
    if (lo == hi) {
        snprintf(buf, sizeof buf, "data=%d", lo);
    } else {
        snprintf(buf, sizeof buf, "data=%d,%d", lo, hi);
    }
    return buf;
}

// Refreshes the three legend lines, found by widget name plus collection id; a line whose widget
// does not exist is skipped.
void updateDataLegend(TraceCollection* c) {
    if (!c) return;
    int id = c->properties.getI("id", -1);
    setLegendText("Kin_DataPlotLabel", id, sourceText(c));
    setLegendText("Kin_DataPlotExpDesc", id, descText(c));
    setLegendText("Kin_DataPlotStats", id, getDataSizeText(c));
}
