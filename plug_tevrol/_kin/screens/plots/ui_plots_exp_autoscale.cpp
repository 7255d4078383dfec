// ui_plots_exp_autoscale.cpp: the experiment plots' ranges, which experiment plot
// panels the grid shows, and the refresh of combined plots.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "ui_plots.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"
#include "zui.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
// A hair below 0.05 so that a range that just fits keeps its last grid line inside.
const float kBorderFactor = 0.04999995f;

ZUI* experimentPlot(int index) { return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", index).c_str()); }

int widgetSelected(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && z->getI("selected", 0);
}


// The time window a plot shows of e: its displayed mixing step, or every step.
void displayedWindow(KineticExperiment* e, double& t0, double& t1) {
    t0 = 0;
    t1 = 0;
    for (int i = 0; i < e->mixstepCount; i++) t1 += e->mixsteps[i].duration;
    if (e->mixstepDomain < 0 || e->mixstepDomain >= e->mixstepCount) return;
    if (e->viewInfo.getI("isEquilibrium", 0)) {
        e->eqMixstepInfo(e->mixstepDomain, t0, t1);
    } else {
        double dilution = 0;
        e->mixstepInfo(e->mixstepDomain, t0, t1, dilution);
        if (e->mixstepDomain != e->mixstepCount - 1) t1 -= e->mixstepDilutionTime;
    }
}

bool inWindow(double t, double t0, double t1) {
    const double tolerance = 2.220446049250313e-16;
    return (t0 <= t && t <= t1) || std::fabs(t - t0) <= tolerance || std::fabs(t - t1) <= tolerance;
}

// The range of values all alike: 0.1 above them, and where a float cannot hold 0.1 more
// (values of some millions and up) a tenth of their size, as the repository's plots
// give, so that the plot still has a range to draw them in.
void rangeAboveConstant(float& y0, float& y1) {
    y1 = y0 + 0.1f;
    if (y1 > y0) return;
    float tenth = std::fabs(y0) / 10.f;
    if (std::isfinite(y0 + tenth))
        y1 = y0 + tenth;
    else
        y0 = y1 - tenth;
}

void widen(double v, float& lo, float& hi, int& found) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, (float)v);
    hi = std::max(hi, (float)v);
    found = 1;
}

// Widens lo and hi by the plotted rows first..last of master's series (simulated
// observables, their derivatives when withDerivatives, and measured data) inside the
// displayed window. Each member's trace mutex is held while its traces are read, and
// its measured mutex inside it. Returns 1 when some value was found.
int seriesValueRange(KineticExperiment* master, int first, int last, int withDerivatives, float& lo, float& hi) {
    double t0 = 0, t1 = 0;
    displayedWindow(master, t0, t1);
    std::vector<int> rows;
    for (int row = first; row <= last; row++) {
        std::string key = "obs" + std::to_string(row) + "-plot";
        if (master->viewInfo.getI(key.c_str(), 0)) rows.push_back(row);
    }
    int found = 0;
    v2::ZTLVec<KineticExperiment*> members;
    master->getSeries(members, 0);
    for (KineticExperiment* m : members) {
        if (!m) continue;
        PMutexLock holdTraces(m->traceMutex);
        KineticTrace& oc = m->traceOC;
        for (int row : rows) {
            for (int c = 0; row < oc.rows && c < oc.cols; c++) {
                if (!inWindow(oc.time[c], t0, t1)) continue;
                widen(oc.data[(long)c * oc.rows + row], lo, hi, found);
                if (withDerivatives && oc.derivs) widen(oc.derivs[(long)c * oc.rows + row], lo, hi, found);
            }
        }
        PMutexLock holdMeasured(m->measuredMutex);
        for (int row : rows) {
            KineticTrace* data = row < (int)m->measured.count ? m->measured[(size_t)row] : nullptr;
            for (int c = 0; data && c < data->cols; c++) {
                if (!inWindow(data->time[c], t0, t1)) continue;
                for (int r = 0; r < data->rows; r++) widen(data->data[(long)c * data->rows + r], lo, hi, found);
            }
        }
    }
    return found;
}

// The rows of e that its plot mode shows: mode 1 the transformed observables, mode 0 the
// ones before them (all when none is transformed), any other mode every row.
void plottedRows(KineticExperiment* e, int mode, int& first, int& last) {
    int slots = experimentSlotCount(e);
    first = 0;
    last = slots - 1;
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int tFirst = -1, tLast = -1;
    if (te) te->observablesTransformedCount(&tFirst, &tLast);
    if (mode == 1) {
        first = tFirst;
        last = tLast;
        if (tFirst < 0) last = -1;
    } else if (mode == 0 && tFirst >= 0) {
        last = tFirst - 1;
    }
}

// Widens xMin and xMax by one experiment of the plot (its trace mutex held by the caller).
void widenXRange(KineticExperiment* e, double& xMin, double& xMax) {
    int equilibrium = e->viewInfo.getI("isEquilibrium", 0) && e->traceOC.cols > 0 &&
                      e->mixstepDomain >= e->mixstepIndexForSeries;
    if (equilibrium) {
        double eqStart = attributeNumber(e->viewInfo, "eqStart", 0);
        double eqEnd = attributeNumber(e->viewInfo, "eqEnd", 0);
        if (!e->seriesReagentIsPH(&kSystem)) {
            xMax = std::max(xMax, eqEnd);
            xMin = eqStart;
            return;
        }
        // Micromolar proton concentrations shown as pH; a concentration of 0 or less has
        // no pH and adds nothing.
        if (eqStart > 0) xMax = std::max(xMax, -std::log10(eqStart / 1e6));
        double low = eqEnd > 0 ? -std::log10(eqEnd / 1e6) : 0;
        xMin = low > 0.2 ? low : 0;
        return;
    }
    double d = 0;
    if (e->mixstepDomain < 0) {
        for (int i = 0; i < e->mixstepCount; i++) d += e->mixsteps[i].duration;
    } else if (e->mixstepDomain < e->mixstepCount) {
        d = e->mixsteps[e->mixstepDomain].duration;
    }
    xMax = std::max(xMax, d);
}

// Spectra mode: the plot shows the repository spectra its observables reference.
void autoScaleSpectra(KineticExperiment* e, ZUI* plot) {
    TraceCollection spectra;
    int slots = experimentSlotCount(e);
    for (int i = 0; i < slots; i++) {
        std::string key = "observableSpectraId" + std::to_string(i);
        int id = e->viewInfo.getI(key.c_str(), -1);
        if (id == -1) continue;
        if (projectData.getTraceFromId(id)) {
            spectra.ids.add(id);
            continue;
        }
        char name[256];
        int len = (int)sizeof name;
        trace("WARNING: Experiment %s references spectral data which no longer exists: removing.\n",
              e->viewInfo.getS("name", "Unknown", name, &len));
        if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e)) te->observableSpectraRemoveRefsById(id);
    }
    if (spectra.ids.count > 0) {
        setPlotDimsFromData(plot, &spectra, nullptr);
        plot->dirty(0, 0, 0, 0);
    } else {
        e->viewInfo.putI("plotTransformedObservables", 0);
        zMsgQueue("type=Kin_ExpViewRebuild");
    }
}

}  // namespace

void plotPutRangeY(ZUI* plot, float y0, float y1, float border) {
    plot->putF("scaleY", 1);
    plot->putF("y0", y0);
    plot->putF("y1", y1);
    plot->putF("y_border", border);
    plot->putF("transY", 0);
}

namespace {

// A plot-range key of a master, and of its series members: each simulation copies the
// master's view into its members, so a member lacking the key would gain it only at the
// next open, and a reopened project would save other bytes than it was saved with.
void putPlotRange(KineticExperiment* e, const char* key, float value) {
    v2::ZTLVec<KineticExperiment*> series;
    e->getSeries(series, 1);
    e->viewInfo.putF(key, value);
    for (int j = 0; j < series.count; j++)
        if (series[j] && series[j] != e) series[j]->viewInfo.putF(key, value);
}

}  // namespace

int updateAutoScaleValues(int expIndex, int scaleX, int scaleY, int refreshCombined) {
    if (expIndex < 0 || expIndex >= kSystem.experiments.count) return 0;
    KineticExperiment* e = kSystem.experiments.vec[expIndex];
    ZUI* plot = experimentPlot(expIndex);
    if (!e || !plot) return 0;
    int mode = e->viewInfo.getI("plotTransformedObservables", 0);
    if (mode == 3) {
        autoScaleSpectra(e, plot);
        return 0;
    }
    std::vector<KineticExperiment*> listed{e};
    if (e->viewInfo.getI("plotCombined", 0)) {
        for (int i = 0; i < kSystem.experiments.count; i++) {
            KineticExperiment* o = kSystem.experiments.vec[i];
            if (i != expIndex && o && o->isMaster() && o->viewInfo.getI("expPlot", 1)) listed.push_back(o);
        }
    }
    if (scaleX) {
        double xMin = 0, xMax = 0;
        for (KineticExperiment* x : listed) {
            PMutexLock hold(x->traceMutex);
            widenXRange(x, xMin, xMax);
        }
        if (xMax == 0) xMax = 1;
        putPlotRange(e, "plotScaleX", (float)xMax);
        putPlotRange(e, "plotX0", (float)(xMin / xMax));
        plot->putF("scaleX", (float)xMax);
        plot->putF("x0", (float)(xMin / xMax));
        plot->putF("x1", 1);
        plot->putF("transX", 0);
    }
    if (scaleY) {
        float yMin = kInf, yMax = -kInf;
        int found = 0;
        for (KineticExperiment* y : listed) {
            int first = 0, last = -1;
            plottedRows(y, mode, first, last);
            found |= seriesValueRange(y, first, last, Kin_simPlotObsDeriv, yMin, yMax);
        }
        // Nothing to range on (no simulation or data yet): the plot keeps its range.
        if (found) {
            float border = (yMax - yMin) * kBorderFactor;
            float y0 = yMin - border, y1 = yMax + border;
            if (y0 == y1) rangeAboveConstant(y0, y1);
            putPlotRange(e, "plotScaleY", 1);
            putPlotRange(e, "plotY0", y0);
            putPlotRange(e, "plotY1", y1);
            plotPutRangeY(plot, y0, y1, border);
        }
    }
    plot->putS("boxZoomCachedExtents", nullptr);
    plot->dirty(0, 0, 0, 0);
    if (refreshCombined) zMsgQueue("type=Kin_CombinedPlotsRefresh fromExp=%d", expIndex);
    return 1;
}

namespace {

// The settings beside an experiment's own that decide whether the grid shows its plot,
// read once for a pass over every experiment.
struct PlotsView {
    int single, editor, maxId, maxType;
};

PlotsView plotsViewNow() {
    return {widgetSelected("plotSingleExp"), plotScreenShown("toggleExperimentEditor"),
            projectOptions.getI("maximizePlotId", -1), projectOptions.getI("maximizePlotType", -1)};
}

int plotShownIn(const PlotsView& v, int index) {
    if (index < 0 || index >= kSystem.experiments.count || !kSystem.experiments.vec[index]) return 0;
    KineticExperiment* e = kSystem.experiments.vec[index];
    int selected = index == experimentSelected;
    int wanted = e->viewInfo.getI("expPlot", 1) || (v.single && selected);
    return wanted && v.editor && (!v.single || selected) && !bDisplayDuvavovi &&
           (v.maxId < 0 || (v.maxType == PLOT_EXPERIMENT && v.maxId == e->id));
}

}  // namespace

int experimentPlotShown(int index) { return plotShownIn(plotsViewNow(), index); }

int experimentPlotsUpdateVisibility() {
    int count = 0;
    const PlotsView view = plotsViewNow();
    for (int i = 0; i < kSystem.experiments.count; i++) {
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotPanel", i).c_str());
        if (!panel && !experimentPlotCellWaiting(i)) continue;
        int shown = plotShownIn(view, i);
        // A store announces a change of visibility to the panel's whole subtree: one that
        // keeps it, as every built panel at each slice of a large grid's build, stores nothing.
        if (panel && panel->hidden != !shown) panel->putI("hidden", !shown);
        count += shown;
    }
    return count;
}

void handleKin_CombinedPlotsRefresh(ZHashTable* msg) {
    int from = msg->getI("fromExp", 0);
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (i != from && e && e->viewInfo.getI("plotCombined", 0)) updateAutoScaleValues(i, 1, 1, 0);
    }
}

namespace {
ZMsgRegister registerCombinedPlotsRefresh("Kin_CombinedPlotsRefresh", handleKin_CombinedPlotsRefresh);
}  // namespace
