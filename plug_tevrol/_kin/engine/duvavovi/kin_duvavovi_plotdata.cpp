// kin_duvavovi_plotdata.cpp: the DuvAvovi scatter plots and their record.
#include "kin_duvavovi_plotdata.h"

#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "fitdata.h"
#include "kineticbase.h"
#include "kin_duvavovi2.h"
#include "zendian.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"

namespace {

int writeI32(FILE* f, int v) {
    int32_t x = v;
    return fwrite(&x, sizeof x, 1, f) == 1;
}

// The smallest plot record: version, an empty table (size word and block header) and
// an empty matrix (magic and seven header words).
const long kMinPlotRecordBytes = 4 + 4 + 16 + 8 + 28;

bool plotIdInUse(DuvAvoviPlotData& d, int id) {
    for (int i = 0; i < d.plots.count; i++)
        if (d.plots.vec[i] && d.plots.vec[i]->properties.getI("id", -1) == id) return true;
    return false;
}

// A plot's panel is named by its id: a new plot never takes one in use, and the counter
// never wraps (a damaged file may have left it at the int range's end).
int freshPlotId(DuvAvoviPlotData& d) {
    if (d.nextId >= 0 && d.nextId < INT_MAX && !plotIdInUse(d, d.nextId)) return d.nextId++;
    int id = 0;
    while (plotIdInUse(d, id)) id++;
    return id;
}

}  // namespace

DuvAvoviPlotData::DuvAvoviPlotData() : nextId(0), properties(64), plotsById(64) {}

DuvAvoviPlotData::~DuvAvoviPlotData() { clear(); }

void DuvAvoviPlotData::clear() {
    nextId = 0;
    properties.clear();
    plots.clear();
    plotsById.clear();
}

void DuvAvoviPlotData::fileById(PlotData* plot) {
    int id = plot->properties.getI("id");
    plotsById.bputP(&id, sizeof id, plot);
}

PlotData* DuvAvoviPlotData::newPlotData(const char* name, PlotDataType type) {
    zassert(name);
    PlotData* p = new PlotData;
    p->properties.putS("name", name);
    p->properties.putI("type", type);
    p->properties.putS("created_at", zTimeGetLocalTimeString());
    p->properties.putI("id", freshPlotId(*this));
    plots.add(p);
    fileById(p);
    return p;
}

PlotData* DuvAvoviPlotData::newScatterPlot(double t, char** names, DuvAvoviData* store) {
    DuvAvoviData& d = store ? *store : gDuvAvoviData;
    char name[3 * PARAMNAME_MAXLEN + 64];
    snprintf(name, sizeof name, "Scatter: minChi2/Chi2>%.3lf for %s, %s, %s", t, names[0], names[1], names[2]);
    PlotData* p = newPlotData(name, PDT_SCATTER);
    static const char* rowKeys[3] = {"row0", "row1", "row2"};
    for (int r = 0; r < 3; r++) p->properties.putS(rowKeys[r], names[r]);
    p->properties.putS("row3", "chi2");

    // Borrowed fits: the boundary sets keep owning them.
    FitSet* within = d.createFitSetForChi2Threshold(1 / t, 0);
    p->values.alloc(4, within->fitCount, zmatF64);
    for (int k = 0; k < within->fitCount; k++) {
        FitData* fit = within->ppFitData[k];
        for (int r = 0; r < 3; r++) {
            ParamInfo* pi = fit->paramByName(names[r]);
            zassert(pi);
            p->values.getD(r, k) = pi->bestFitVal;
        }
        p->values.getD(3, k) = fit->chi2;
    }
    within->clear(false);
    delete within;
    return p;
}

void DuvAvoviPlotData::delPlotData(PlotData* plot) {
    if (!plot) return;
    int id = plot->properties.getI("id");
    plotsById.bputP(&id, sizeof id, nullptr);
    plots.del(plot);
}

PlotData* DuvAvoviPlotData::getPlotDataFromId(int id) {
    return (PlotData*)plotsById.bgetp(&id, sizeof id);
}

void DuvAvoviPlotData::takeFrom(DuvAvoviPlotData& other) {
    clear();
    nextId = other.nextId;
    properties.copyFrom(other.properties);
    std::swap(plots.vec, other.plots.vec);
    std::swap(plots.count, other.plots.count);
    std::swap(plots.capacity, other.plots.capacity);
    for (int i = 0; i < plots.count; i++) fileById(plots.vec[i]);
    other.clear();
}

int DuvAvoviPlotData::saveBinary(FILE* f) {
    int ok = saveBinaryCompatData(f) && writeI32(f, DuvAvoviPlotData_Version) && zHashTableSave(properties, f) &&
             writeI32(f, nextId) && writeI32(f, plots.count);
    for (int i = 0; ok && i < plots.count; i++) {
        PlotData* p = plots.vec[i];
        ok = writeI32(f, PlotData::PlotData_Version) && zHashTableSave(p->properties, f) && p->values.saveBin(f);
    }
    return ok;
}

namespace {

// The rest of a plot record after the collection's version; 0 on anything short,
// damaged or of another version.
int loadRest(DuvAvoviPlotData& into, FILE* f, int swap) {
    // Records written before the plots were kept hold a zero where the table's size
    // stands; a real table is never empty, so that zero marks an empty collection.
    int32_t size = 0;
    if (fread(&size, sizeof size, 1, f) != 1) return 0;
    if (size == 0) return 1;
    if (fseek(f, -(long)sizeof size, SEEK_CUR) != 0 || !zHashTableLoad(f, into.properties)) return 0;
    int count = 0;
    if (!kineticRecordReadInt(f, swap, into.nextId) || !fitRecordReadCount(f, swap, count, kMinPlotRecordBytes))
        return 0;
    for (int i = 0; i < count; i++) {
        PlotData* p = new PlotData;
        into.plots.add(p);
        int version = 0;
        if (!kineticRecordReadInt(f, swap, version)) return 0;
        if (version != PlotData::PlotData_Version) {
            trace("ERROR: DuvAvovi plot %d of %d has unknown version %d\n", i + 1, count, version);
            return 0;
        }
        if (!zHashTableLoad(f, p->properties) || !p->values.loadBin(f)) return 0;
        // The plots draw their values as doubles, the only kind a plot is saved with.
        if (p->values.rows > 0 && p->values.cols > 0 && p->values.type != zmatF64) {
            trace("ERROR: DuvAvovi plot %d of %d holds values that are not doubles (type %d)\n", i + 1, count,
                  p->values.type);
            kineticRecordRefusalSet("A DuvAvovi plot holds values of another kind than numbers of double precision.");
            return 0;
        }
    }
    return 1;
}

// Plots are named by nothing stored but their panels: a repeated id (or one that is no
// id) takes a fresh one, and the counter starts above every stored id.
void distinctIds(DuvAvoviPlotData& read) {
    std::set<int> seen;
    std::vector<PlotData*> renumber;
    int next = read.nextId < 0 ? 0 : read.nextId;
    for (int i = 0; i < read.plots.count; i++) {
        PlotData* p = read.plots.vec[i];
        int id = p->properties.has("id") ? p->properties.getI("id", -1) : -1;
        if (id < 0 || id == INT_MAX || !seen.insert(id).second) {
            renumber.push_back(p);
            continue;
        }
        if (id >= next) next = id + 1;
    }
    read.nextId = next;
    for (PlotData* p : renumber) {
        int was = p->properties.has("id") ? p->properties.getI("id", -1) : -1;
        int id = freshPlotId(read);
        trace("WARNING: DuvAvovi plot id %d repeats or is no id; the plot takes id %d\n", was, id);
        p->properties.putI("id", id);
    }
}

// A plot's card shows it under its name: one read without a name is shown unnamed.
void namedPlots(DuvAvoviPlotData& read) {
    for (int i = 0; i < read.plots.count; i++) {
        ZHashTable& p = read.plots.vec[i]->properties;
        if (p.has("name")) continue;
        trace("WARNING: DuvAvovi plot id %d has no name; it is shown unnamed\n", p.getI("id", -1));
        p.putS("name", "");
    }
}

}  // namespace

int DuvAvoviPlotData::loadBinary(FILE* f) {
    int swap = 0, longSize = 0;
    if (!loadBinaryCompatData(f, swap, longSize)) return 0;
    int version = 0;
    if (!kineticRecordReadInt(f, swap, version)) return 0;
    if (version != DuvAvoviPlotData_Version) {
        trace("ERROR: DuvAvovi plot collection of unknown version %d\n", version);
        return 0;
    }
    DuvAvoviPlotData read;
    if (!loadRest(read, f, swap)) return 0;
    distinctIds(read);
    namedPlots(read);
    takeFrom(read);
    return 1;
}
