// ui_plots_exp.cpp: the experiment plots' drawing callbacks and overlay table.
#include "ui_plots_exp.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_exp.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "tbutil_plotcolors.h"
#include "zplatform.h"
#include "zmsg.h"
#include "zui.h"

namespace {

// Overlay slots per experiment id; every trace is owned.
struct OverlayTable {
    // Guards records. The functions that use the table take it themselves, because clear() does
    // not lock.
    PMutex mutex;
    std::map<int, std::vector<KineticTrace*>> records;

    // The caller holds the mutex, except in the destructor. Empty slots are null, which delete
    // accepts.
    void clear() {
        for (auto& r : records)
            for (KineticTrace* t : r.second) delete t;
        records.clear();
    }
    ~OverlayTable() { clear(); }
};

// Built on first use, so the table exists however early the first overlay call comes.
OverlayTable& overlays() {
    static OverlayTable table;
    return table;
}

}  // namespace

void clearExperimentPlotOverlays() {
    OverlayTable& table = overlays();
    PMutexLock hold(table.mutex);
    table.clear();
}

void setExperimentPlotOverlay(int experimentId, int overlayIndex, KineticTrace* trace) {
    zassert(overlayIndex >= 0);
    OverlayTable& table = overlays();
    PMutexLock hold(table.mutex);
    std::vector<KineticTrace*>& slots = table.records[experimentId];
    // Slots below a new index are filled with null: storing at index 1 in a fresh record gives two
    // slots, the first one empty.
    if ((int)slots.size() <= overlayIndex) slots.resize((size_t)overlayIndex + 1, nullptr);
    // Storing the same pointer again must not delete it, or the slot would keep a dangling trace.
    if (slots[(size_t)overlayIndex] != trace) delete slots[(size_t)overlayIndex];
    slots[(size_t)overlayIndex] = trace;
}

// The table keeps ownership of the returned trace, which lives until its slot is replaced or the
// table is cleared. Without a record the function returns early and leaves untransformedCount as
// the caller set it.
KineticTrace* getSVDAmplitudesOverlay(KineticExperiment* experiment, int& untransformedCount) {
    OverlayTable& table = overlays();
    KineticTrace* overlay = nullptr;
    {
        PMutexLock hold(table.mutex);
        auto it = table.records.find(experiment->id);
        if (it == table.records.end()) return nullptr;
        // A record holding just slot 0 gives a null overlay, yet the count is still filled in
        // below.
        if (it->second.size() > 1) overlay = it->second[1];
    }
    int slots = experimentSlotCount(experiment);
    int transformed = 0;
    // An experiment of another type has no transformed observables, so all its slots count as
    // untransformed.
    if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(experiment))
        transformed = te->observablesTransformedCount(nullptr, nullptr);
    untransformedCount = slots - transformed;
    return overlay;
}

// ---------------------------------------------------------------------------
// Drawing callbacks
// ---------------------------------------------------------------------------

namespace {

struct PlotStyle {
    int logX;
    // An exponent, not a time: -3 stands for 0.001.
    double minLogX;
};

// The x of a time on the plot's axis; false for a time a logarithmic axis cannot show.
bool plotX(const PlotStyle& style, double t, double& x) {
    if (!style.logX) {
        x = t;
        return true;
    }
    // The negated test turns away NaN as well as zero and negative times.
    if (!(t > 0)) return false;
    // Times below the axis minimum are moved to its edge, not dropped: with a minimum of -3, a
    // time of 1e-5 is drawn at -3 instead of -5.
    x = std::max(std::log10(t), style.minLogX);
    return true;
}

// A nonzero "obsN-color" of the member wins over the palette. Otherwise the slot picks the colour,
// and when a single slot is plotted the member's position j is added so that the curves of the
// series differ: palette index 2 becomes 5 for j = 3. With several slots plotted, the members
// share the slot's colour.
unsigned slotColor(KineticExperiment* member, TevrolExperiment* master, int slot, int j, int onePlotted) {
    std::string key = "obs" + std::to_string(slot) + "-color";
    // Going through long long keeps the conversion defined for a negative stored number, which
    // then wraps to its unsigned pattern.
    unsigned own = (unsigned)(long long)attributeNumber(member->viewInfo, key.c_str(), 0);
    if (own) return own;
    int k = master ? master->observablePlotColorIndex(slot) : slot;
    return (unsigned)getPlotColorI(onePlotted ? k + j : k, 255, 0);
}

// Red sits in the top byte, then green and blue; the lowest byte is ignored and the colour is
// drawn opaque.
void setColor(unsigned c) { glColor4ub((GLubyte)(c >> 24), (GLubyte)(c >> 16), (GLubyte)(c >> 8), 255); }

// Row row of trace as a line strip, or as points.
void drawRow(KineticTrace& trace, int row, const PlotStyle& style, int points) {
    if (row >= trace.rows || trace.cols <= 0) return;
    glBegin(points ? GL_POINTS : GL_LINE_STRIP);
    for (int c = 0; c < trace.cols; c++) {
        double x = 0, y = trace.data[(long)c * trace.rows + row];
        // A skipped point does not break a line strip: its neighbours are joined directly.
        if (!std::isfinite(y) || !plotX(style, trace.time[c], x)) continue;
        glVertex2d(x, y);
    }
    glEnd();
}

struct SeriesView {
    KineticExperiment* master = nullptr;
    v2::ZTLVec<KineticExperiment*> members;
    std::vector<int> plotted;  // the plotted slots
    PlotStyle style{0, 0};
};

// Fills view for experiment userid, or returns false and leaves it untouched when the index is out
// of range. The plotted slots and the axis style come from the master alone, so the whole series
// is drawn alike.
bool seriesView(int userid, SeriesView& view) {
    if (userid < 0 || userid >= kSystem.experiments.count) return false;
    view.master = kSystem.experiments.vec[userid];
    view.master->getSeries(view.members, 0);
    int slots = experimentSlotCount(view.master);
    for (int i = 0; i < slots; i++) {
        std::string key = "obs" + std::to_string(i) + "-plot";
        if (view.master->viewInfo.getI(key.c_str(), 0)) view.plotted.push_back(i);
    }
    view.style.logX = attributeInt(view.master->viewInfo, "plotLogX", 0);
    view.style.minLogX = attributeNumber(view.master->viewInfo, "minLogscaleExponentX", -3);
    return true;
}

}  // namespace

void viewExperimentPlotCallback(int userid) {
    SeriesView view;
    if (!seriesView(userid, view)) return;
    TevrolExperiment* master = dynamic_cast<TevrolExperiment*>(view.master);
    int onePlotted = view.plotted.size() == 1;
    int thick = attributeInt(view.master->viewInfo, "thickLines", 0);
    glPointSize(5.0f);
    for (int j = 0; j < view.members.count; j++) {
        KineticExperiment* m = view.members[j];
        if (!m) continue;
        for (int slot : view.plotted) {
            setColor(slotColor(m, master, slot, j, onePlotted));
            {
                // The inner block releases measuredMutex before traceMutex is taken, so this
                // function does not hold both at once.
                PMutexLock hold(m->measuredMutex);
                KineticTrace* data = slot < (int)m->measured.count ? m->measured[(size_t)slot] : nullptr;
                // Each slot has a measured trace of its own, drawn from row 0, whereas traceOC
                // holds the slots as rows of one trace.
                if (data) drawRow(*data, 0, view.style, 1);
            }
            glLineWidth(thick ? 2.0f : 1.0f);
            PMutexLock hold(m->traceMutex);
            drawRow(m->traceOC, slot, view.style, 0);
        }
    }
    // Puts width and point size back to OpenGL's defaults, as this state would otherwise carry
    // over into later drawing.
    glLineWidth(1.0f);
    glPointSize(1.0f);
}

void viewExperimentPlotResidualCallback(int userid) {
    SeriesView view;
    if (!seriesView(userid, view)) return;
    TevrolExperiment* master = dynamic_cast<TevrolExperiment*>(view.master);
    int onePlotted = view.plotted.size() == 1;
    double end = view.master->simulationDuration(), x0 = 0, x1 = 0;
    glColor3ub(0, 0, 0);
    // On a logarithmic axis the zero line starts at the axis minimum, since time 0 has no
    // logarithm: -3 becomes 0.001, which plotX maps back to -3. If the end time is not positive
    // there, no line is drawn.
    if (plotX(view.style, view.style.logX ? std::pow(10.0, view.style.minLogX) : 0.0, x0) &&
        plotX(view.style, end, x1)) {
        glBegin(GL_LINES);
        glVertex2d(x0, 0);
        glVertex2d(x1, 0);
        glEnd();
    }
    glPointSize(4.0f);
    for (int j = 0; j < view.members.count; j++) {
        KineticExperiment* m = view.members[j];
        if (!m) continue;
        // Held while the member's slots are drawn, because the residuals are read under the same
        // mutex as the simulated trace.
        PMutexLock hold(m->traceMutex);
        for (int slot : view.plotted) {
            KineticTrace* r = slot < m->residuals.count ? m->residuals.vec[slot] : nullptr;
            if (!r) continue;
            setColor(slotColor(m, master, slot, j, onePlotted));
            drawRow(*r, 0, view.style, 1);
        }
    }
    glPointSize(1.0f);
}

// ---------------------------------------------------------------------------
// Grid, ranges and the residual plot's range (least form: experiment plots only)
// ---------------------------------------------------------------------------

namespace {

ZUI* experimentPlot(int index) {
    return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", index).c_str());
}

}  // namespace

void experimentPlotsUpdateFrameColor() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotPanel", i).c_str());
        // The colour is set on the panel's first child, so a panel without children is skipped.
        if (!panel || !panel->headChild) continue;
        panel->headChild->putS("panelColor", i == experimentSelected ? "expFrameSelected" : "expFrameNormal");
        panel->headChild->dirty(0, 0, 0, 0);
    }
}

void handleKin_ResidualPlotUpdate(ZHashTable* msg) {
    int index = msg->getI("expIndex", -1);
    ZUI* plot = experimentPlot(index);
    ZUI* residual = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentResidualPlot", index).c_str());
    if (!plot || !residual || index < 0 || index >= kSystem.experiments.count) return;
    residual->putF("scaleX", plot->getF("scaleX", 1));
    residual->putF("x0", plot->getF("x0", 0));
    residual->putF("x1", plot->getF("x1", 1));
    residual->putF("transX", 0);
    // Start values in reversed order: if no residual is found, lo stays above hi and the test
    // after the loop notices.
    double lo = 1e100, hi = -1e100;
    v2::ZTLVec<KineticExperiment*> members;
    kSystem.experiments.vec[index]->getSeries(members, 0);
    for (KineticExperiment* m : members) {
        if (!m) continue;
        PMutexLock hold(m->traceMutex);
        // Covers the residuals of all slots, plotted or not, so the range does not depend on which
        // observables are shown.
        for (int k = 0; k < m->residuals.count; k++) {
            KineticTrace* r = m->residuals.vec[k];
            if (!r || r->cols == 0 || r->rows == 0) continue;
            for (int c = 0; c < r->cols; c++) {
                double v = r->data[(long)c * r->rows];
                // A NaN fails both comparisons and leaves lo and hi as they were, given this
                // argument order.
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (lo > hi) return;  // nothing to range on yet
    // A tenth of the span is added at either end: residuals from -2 to 3 give 0.5 and a range of
    // -2.5 to 3.5.
    double margin = std::fabs(hi - lo) * 0.1;
    if (margin == 0) margin = 0.1;  // residuals all equal: still a range to draw in
    residual->putF("scaleY", 1);
    residual->putF("y0", (float)(lo - margin));
    residual->putF("y1", (float)(hi + margin));
    residual->dirty(0, 0, 0, 0);
}

namespace {
// Constructed during static initialisation, which pairs the message name with its handler without
// an explicit call.
ZMsgRegister registerResidualPlotUpdate("Kin_ResidualPlotUpdate", handleKin_ResidualPlotUpdate);
}  // namespace
