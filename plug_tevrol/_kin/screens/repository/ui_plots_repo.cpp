// ui_plots_repo.cpp: the repository plot widgets and their tool buttons, their ranges, which
// of them the grid shows, and the messages of their buttons and clicks.
#include "ui_plots.h"
#include "ui_plots_repo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datarepo.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_data.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"
#include "zui.h"
#include "zuiplot3d.h"

namespace {

// These objects register the handlers while static objects are constructed. Each string must equal
// the "type=" that the buttons and plots put in their messages, such as those written in
// addButtons.
ZMsgRegister registerPlot3DViewMode("Kin_Plot3DViewMode", handleKin_Plot3DViewMode);
ZMsgRegister registerPlotSVScaleMode("Kin_PlotSVScaleMode", handleKin_PlotSVScaleMode);
ZMsgRegister registerPlotSpectraResidual("Kin_PlotSpectraResidual", handleKin_PlotSpectraResidual);
ZMsgRegister registerPlotDataLog("Kin_PlotDataLog", handleKin_PlotDataLog);
ZMsgRegister registerSpectraAnimate("Kin_SpectraAnimate", handleKin_SpectraAnimate);
ZMsgRegister registerDataPlotPanelClicked("Kin_DataPlotPanelClicked", handleKin_DataPlotPanelClicked);
ZMsgRegister registerDataPlotClicked("Kin_DataPlotClicked", handleKin_DataPlotClicked);
ZMsgRegister registerRepoAutoscale("Kin_RepoAutoscale", handleKin_RepoAutoscale);

// Starting value for the searches of minima and maxima. A minimum still above its maximum
// afterwards means that no usable value was seen.
const double kInf = std::numeric_limits<double>::infinity();

void setGridColours(ZUI* plot) {
    plot->putS("gridLegendColor", "plotLegendColor");
    plot->putS("gridAxisColor", "plotAxisColor");
    plot->putS("gridMajorColor", "plotMajorColor");
    plot->putS("gridMinorColor", "plotMinorColor");
    plot->putS("panelColor", "plotBackground");
    plot->putS("layout_cellFill", "wh");
}

// The button is made without a name of its own choosing; addButtons reads b->name afterwards and
// puts it in messages, so that a handler can find the button and change its text.
ZUI* toolButton(ZUI* plot, const char* text, int toggle) {
    ZUI* b = ZUI::factory(nullptr, "ZUIButton");
    b->putS("text", text);
    b->putS("font", "verdana8");
    if (toggle) b->putI("toggle", 1);
    b->attachTo(plot);
    plot->container = 1;
    // The y tick labels run down the left edge: the buttons line up from the top right.
    plot->putS("pack_side", "r");
    return b;
}

int collectionId(TraceCollection* c) { return c->properties.getI("id", -1); }

std::string plotName(int id) { return kinWidgetName("Kin_DataPlot", id); }

// The collection a message names by key; null, with a trace line, when it names none.
TraceCollection* collectionFromMsg(ZHashTable* msg, const char* key) {
    if (!msg->has(key)) return nullptr;
    int id = msg->getI(key, -1);
    TraceCollection* c = projectData.getTraceCollectionFromId(id);
    if (!c) trace("%s: no repository collection %d; ignored\n", msg->getS("type", ""), id);
    return c;
}

// The reference of a reconstructed collection: the one collection holding its observed
// spectrum, or the collection itself when none does.
TraceCollection* residualReference(TraceCollection* c) {
    // -1 means that no observed spectrum is recorded. The search compares trace ids, not
    // collection ids, because the observed spectrum is a trace inside some collection.
    int observed = c->properties.getI("observedSpectraId", -1);
    TraceCollection* found = nullptr;
    int count = 0;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* other = projectData.collections.vec[i];
        for (int k = 0; k < (int)other->ids.size(); k++)
            if (other->ids[k] == observed) {
                if (!found) found = other;
                count++;
                // Leaves only the inner loop: a collection listing the id twice counts once, while
                // the outer loop goes on to look for a second holder.
                break;
            }
    }
    // Two collections holding the same observed spectrum would make the reference ambiguous. No
    // holder at all is allowed and falls back to the collection itself.
    zassert(count <= 1 && "tcs.count == 1");
    if (!found) {
        trace("WARNING: reference observed spectra not found for residual display\n");
        return c;
    }
    return found;
}

// Adds the tool buttons that suit the collection and then sets the ranges. The ranges come last
// because the reference whose traces they are taken from is worked out only while the buttons are
// made.
void addButtons(ZUI* plot, TraceCollection* c, int permit, int vsWavelength, int withButtons) {
    ZHashTable& p = c->properties;
    int id = collectionId(c), is3d = p.getI("dimensions", 0) == 3;
    TraceCollection* reference = nullptr;
    if (withButtons) {
        // The plot counts as alone when the project options name both its type and its id; the
        // button then shows "<" instead of ">".
        int alone = projectOptions.getI("maximizePlotType", -1) == 1 && projectOptions.getI("maximizePlotId", -1) == id;
        ZUI* b = toolButton(plot, alone ? "<" : ">", 0);
        // One click sends two messages, parted by the semicolon: the first changes the maximised
        // plot, the second selects this collection as a click on the plot would.
        b->putKeyStr("sendMsg", "type=Kin_MaximizePlot plotType=1 id=%d buttonName=%s; type=Kin_DataPlotClicked repoId=%d",
                     id, b->name, id);
    }
    if (is3d && vsWavelength) {
        ZUI* anim = toolButton(plot, "Anim", 1);
        anim->putI("selected", p.getI("animate", 0));
        anim->putKeyStr("sendMsgOnSelect", "type=Kin_SpectraAnimate tcId=%d val=1", id);
        anim->putKeyStr("sendMsgOnUnselect", "type=Kin_SpectraAnimate tcId=%d val=0", id);
        // The switch between reconstruction and residual needs an observed spectrum to compare
        // with. handleKin_RepoAutoscale repeats this test, so a change here belongs there too.
        if (p.has("reconstructed") && p.getI("observedSpectraId", -1) != -1) {
            ZUI* r = toolButton(plot, p.getI("displayResidual", 0) ? "Residual" : "Recons", 0);
            r->putKeyStr("sendMsg", "type=Kin_PlotSpectraResidual tcId=%d buttonName=%s", id, r->name);
            reference = residualReference(c);
        }
        int mode = p.getI("viewmode", 0);
        ZUI* view = toolButton(plot, dataPlotViewModeText(mode), 0);
        // The plot is found by the collection's id: a message never carries an address.
        view->putKeyStr("sendMsg", "type=Kin_Plot3DViewMode tcId=%d buttonName=%s", id, view->name);
        // The plot gets its own copy of the mode, so that a newly made plot starts in the view its
        // collection was left in.
        plot->putI("viewmode", mode);
    } else if (permit && p.getI("spectralAmplitudesSVD", 0)) {
        ZUI* sv = toolButton(plot, p.getI("plotSingularValueScale", 0) ? "SV Scale" : "Unscaled", 0);
        sv->putKeyStr("sendMsg", "type=Kin_PlotSVScaleMode tcId=%d buttonName=%s", id, sv->name);
    }
    if (withButtons) {
        ZUI* log = toolButton(plot, "Log", 1);
        // The logarithmic axis is z for a 3D plot and x for a flat one. The dim3 value in the
        // messages lets handleKin_PlotDataLog pick the same key.
        log->putI("selected", p.getI(is3d ? "logZ" : "logX", 0));
        log->putKeyStr("sendMsgOnSelect", "type=Kin_PlotDataLog plotLog=1 plotName=%s tcId=%d dim3=%d", plot->name, id, is3d);
        log->putKeyStr("sendMsgOnUnselect", "type=Kin_PlotDataLog plotLog=0 plotName=%s tcId=%d dim3=%d", plot->name, id, is3d);
    }
    setPlotDimsFromData(plot, c, reference);
}

// Rounds the exponent down to a tenth, so the axis starts at or just below v: 0.02 has the
// logarithm -1.699 and gives -1.7. Zero and negative values have no logarithm and give -3.
double logExponent(double v) { return v > 0 ? std::floor(10 * std::log10(v)) / 10 : -3; }

// Bounds of the plotted traces, values as the collection scales them.
struct DataBounds {
    double tMin = kInf, tMax = -kInf, yMin = kInf, yMax = -kInf, zMin = 1e10, zMax = -1e10;
    int m = 0, plotted = 0;
};

// Takes the scaling switch from c but the traces from the second collection, which differ when a
// reconstruction is ranged by its observed spectrum. Traces that are gone, not marked for plotting
// or without columns add nothing, and plotted stays 0 if none is left.
DataBounds dataBounds(TraceCollection* c, TraceCollection* from) {
    DataBounds b;
    int svScale = c->properties.getI("plotSingularValueScale", 0);
    for (int k = 0; k < (int)from->ids.size(); k++) {
        KineticTrace* t = projectData.getTraceFromId(from->ids[k]);
        if (!t) {
            trace("repository plot: collection %d lists trace %d which is gone; skipped\n", collectionId(from),
                  from->ids[k]);
            continue;
        }
        if (!t->attributes.getI("plot", 0) || t->cols <= 0) continue;
        // With the switch on, values are multiplied by the singular value of their trace; a trace
        // without one counts as 1. The bounds must follow this switch, so
        // handleKin_PlotSVScaleMode asks for a new autoscale.
        double scale = svScale ? t->attributes.getD("singularValue", 1) : 1;
        for (int j = 0; j < t->cols; j++) {
            b.tMin = std::fmin(b.tMin, t->time[j]);
            b.tMax = std::fmax(b.tMax, t->time[j]);
            const double* v = t->getColPtr(j);
            for (int r = 0; r < t->rows; r++) {
                // A single infinite value would otherwise stretch the y range without limit.
                if (!std::isfinite(v[r])) continue;
                b.yMin = std::fmin(b.yMin, v[r] * scale);
                b.yMax = std::fmax(b.yMax, v[r] * scale);
            }
        }
        if (t->rowCoords)
            for (int r = 0; r < t->rows; r++) {
                b.zMin = std::fmin(b.zMin, t->rowCoords[r]);
                b.zMax = std::fmax(b.zMax, t->rowCoords[r]);
            }
        // The longest trace decides the column count from which setPlotDimsFromData works out the
        // margin at the right end.
        b.m = std::max(b.m, t->cols);
        b.plotted++;
    }
    return b;
}

// Sets new ranges and puts zoom and pan back to neutral, since a scale or shift left from the old
// range would display the new one wrongly.
void putRanges(ZUI* plot, double x0, double x1, double y0, double y1, double border) {
    plot->putF("scaleX", 1);
    plot->putD("x0", x0);
    plot->putD("x1", x1);
    plot->putF("transX", 0);
    plot->putF("scaleY", 1);
    plot->putD("y0", y0);
    plot->putD("y1", y1);
    plot->putD("y_border", border);
    plot->putF("transY", 0);
    plot->putS("boxZoomCachedExtents", nullptr);
}

// The fit window's offset for a shift-click on experiment e: the start of its displayed
// mixing step, 0 when every step is displayed.
double displayedStepStart(KineticExperiment* e) {
    // A negative domain stands for all steps. Otherwise the experiment's kind decides which of the
    // two calls fills in the start.
    if (e->mixstepDomain < 0) return 0;
    double start = 0, end = 0, dilution = 0;
    if (e->equilibriumExperiment) e->eqMixstepInfo(e->mixstepDomain, start, end);
    else e->mixstepInfo(e->mixstepDomain, start, end, dilution);
    return start;
}

// Messages carry experiment ids, while widget names are built from the position in the list. This
// turns one into the other and gives -1 for an unknown id.
int experimentIndexFromId(int id) {
    for (int i = 0; i < kSystem.experiments.count; i++)
        if (kSystem.experiments.vec[i]->id == id) return i;
    return -1;
}

// Shift-click: sets or (with ctrl) removes the fit window of the clicked plot's data.
void setFitWindowFromClick(ZHashTable* msg) {
    // The window is stored in the view settings of an experiment or in the properties of a
    // collection. Once the target is chosen, the rest is the same for both.
    ZHashTable* target = nullptr;
    double offset = 0;
    std::string plot;
    KineticExperiment* e = nullptr;
    if (msg->has("expId")) {
        int id = msg->getI("expId", -1), index = experimentIndexFromId(id);
        if (index < 0) {
            trace("Kin_DataPlotClicked: no experiment %d; ignored\n", id);
            return;
        }
        e = kSystem.experiments.vec[index];
        target = &e->viewInfo;
        offset = displayedStepStart(e);
        plot = kinWidgetName("Kin_ExperimentPlot", index);
    } else {
        TraceCollection* c = collectionFromMsg(msg, "repoId");
        if (!c) return;
        target = &c->properties;
        plot = plotName(collectionId(c));
    }
    // With ctrl both ends go, whichever mouse button was used.
    if (msg->getI("ctrl", 0)) {
        target->putS("fitTimeBegin", nullptr);
        target->putS("fitTimeEnd", nullptr);
    } else {
        double x = msg->getD("x", 0);
        ZUI* from = ZUI::zuiFindByName(plot.c_str());
        // The plot sends the exponent on a logarithmic axis.
        if (from && from->getI("plotLogX", 0)) x = std::pow(10.0, x);
        // The left button sets the beginning, any other the end. The click is relative to the
        // displayed step: on a logarithmic axis x = -1 becomes 0.1, and with a step starting at 2
        // the stored time is 2.1.
        target->putD(msg->getI("left", 0) ? "fitTimeBegin" : "fitTimeEnd", offset + x);
    }
    zMsgQueue("type=ZUIDirty toZUI=%s", plot.c_str());
    // Only experiments have series to bring up to date; for a collection e is still null.
    if (e) e->updateSeriesFromMaster();
}

// While a job is open, clicks on plots neither change the selection nor the fit window.
int clicksRefused() { return kinJobIsOpen(); }

int selectedWidget(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && z->getI("selected", 0);
}

}  // namespace

// Any number outside 0 to 2 gives an empty text rather than reading past the table, since the mode
// comes from stored properties.
const char* dataPlotViewModeText(int mode) {
    static const char* const texts[] = {"Ortho", "Time", "Wave"};
    return mode >= 0 && mode < 3 ? texts[mode] : "";
}

// ---------------------------------------------------------------------------
// Widgets and ranges
// ---------------------------------------------------------------------------

ZUI* createZUIPlotForData(TraceCollection* c, const char* name, int permit, int vsWavelength, int withButtons) {
    ZHashTable& p = c->properties;
    int is3d = p.getI("dimensions", 0) == 3;
    ZUI* plot = ZUI::factory(name, is3d ? "ZUIPlot3d" : "ZUIPlot");
    if (is3d) {
        plot->putS("quadColor", "spectraBackColor");
        plot->putS("quadGridColor", "spectraGridColor");
        plot->putS("axesColor", "spectraAxesColor");
    } else {
        plot->putI("boxZoom", 1);
        // Labels inside the data area lay under the first points, buttons over the last.
        plot->putI("yLabelsOutside", 1);
        plot->putI("buttonsAboveData", 1);
    }
    setGridColours(plot);
    plot->putI("pack_wrapFlow", 1);
    // A 3D plot gets 0 for all four keys, whatever the caller permits.
    for (const char* k : {"permitScaleX", "permitScaleY", "permitTransX", "permitTransY"}) plot->putI(k, permit && !is3d);
    plot->putI("plotLogX", p.getI("logX", 0));
    if (is3d) plot->putI("plotLogZ", p.getI("logZ", 0));
    // A starting value. For a flat plot addButtons replaces it through setPlotDimsFromData, but a
    // collection without traces returns early there and keeps -3.
    plot->putD("minLogscaleExponentX", -3);
    addButtons(plot, c, permit, vsWavelength, withButtons);
    return plot;
}

// Plots a single trace without a collection or tool buttons. Its ranges are worked out here
// instead of in setPlotDimsFromData, and all rows of the trace share one y range.
ZUI* createZUIPlotForData(KineticTrace* t, const char* name, int permitTrans) {
    ZUI* plot = ZUI::factory(name, "ZUIPlot");
    setGridColours(plot);
    plot->putI("yLabelsOutside", 1);
    double tMin = kInf, tMax = -kInf, yMin = kInf, yMax = -kInf;
    for (int j = 0; j < t->cols; j++) {
        tMin = std::fmin(tMin, t->time[j]);
        tMax = std::fmax(tMax, t->time[j]);
        for (int r = 0; r < t->rows; r++) {
            double v = t->getColPtr(j)[r];
            if (!std::isfinite(v)) continue;
            yMin = std::fmin(yMin, v);
            yMax = std::fmax(yMax, v);
        }
    }
    // The test is true when nothing was found, as the minimum is then still plus infinity and the
    // maximum minus infinity. The axis falls back to 0 to 1.
    if (!(tMin <= tMax)) tMin = 0, tMax = 1;
    if (!(yMin <= yMax)) yMin = 0, yMax = 1;
    // Logarithmic and wavelength axes start at the first value, the others include 0: times 2 to
    // 10 are shown from 0, wavelengths 300 to 700 from 300.
    int fromFirst = t->attributes.getI("logX", 0) || t->attributes.getI("vsWavelength", 0);
    double x0 = fromFirst ? tMin : std::fmin(0, tMin);
    // The margin is about a twentieth of the range on each side, so values from 0 to 2 are shown
    // from about -0.1 to 2.1.
    double border = (yMax - yMin) * 0.04999995;
    putRanges(plot, x0, tMax, yMin - border, yMax + border, border);
    plot->putI("permitScaleX", 0);
    plot->putI("permitScaleY", 0);
    plot->putI("permitTransX", permitTrans);
    plot->putI("permitTransY", permitTrans);
    plot->putI("boxZoom", 1);
    plot->putI("dragOnRClick", 1);
    plot->putI("plotLogX", t->attributes.getI("logX", 0));
    plot->putD("minLogscaleExponentX", -3);
    return plot;
}

// Fits the ranges of a plot to its data and resets zoom and pan. With a reference, the traces come
// from there while the axis settings still come from c. A collection without trace ids leaves the
// plot as it was; one with ids but nothing plotted gets 0 to 1 on each axis.
void setPlotDimsFromData(ZUI* plot, TraceCollection* c, TraceCollection* reference) {
    if (!plot || !c || c->ids.empty()) return;
    ZHashTable& p = c->properties;
    int is3d = p.getI("dimensions", 0) == 3;
    DataBounds b = dataBounds(c, reference ? reference : c);
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1, border = 0, z0 = 0, z1 = 1;
    if (b.plotted) {
        // One column or equal times would give a span of 0, by which the start of the axis is
        // divided further down.
        if (b.m == 1 || b.tMax == b.tMin) b.tMax = b.tMin + 1;
        if (!(b.yMin <= b.yMax)) b.yMin = 0, b.yMax = 1;  // every value was not finite
        if (b.yMax == b.yMin) {
            // A constant 5 is shown from 5 to 5.5. For a constant -5 the product -5.5 lies below
            // it, so the two are swapped to keep the minimum first.
            b.yMax = 1.1 * b.yMin;
            if (b.yMax < b.yMin) std::swap(b.yMin, b.yMax);
            // Zero has no tenth: a constant 0 still gets a range to show it in.
            if (b.yMax == b.yMin) b.yMax = b.yMin + 0.1;
        }
        double span = b.tMax - b.tMin;
        if (p.getI("logX", 0) || p.getI("vsWavelength", 0)) {
            x0 = b.tMin;
            x1 = b.tMax;
        } else {
            // The axis starts at 0 when the data begin close to it, measured against their span:
            // times 1 to 11 give 0.1 and start at 0, times 5 to 15 give 0.5 and start at 5.
            x0 = b.tMin / span < 0.15 ? 0 : b.tMin;
            // Leaves about half a point spacing after the last point: 11 columns from 0 to 10 end
            // at 10 + 10/22, or about 10.45.
            x1 = b.tMax + span / (2.0 * b.m);
        }
        border = (b.yMax - b.yMin) * 0.04999995;
        y0 = b.yMin - border;
        y1 = b.yMax + border;
        // Fails when no plotted trace has row coordinates; z then keeps 0 to 1.
        if (b.zMin <= b.zMax) {
            z0 = b.zMin;
            z1 = b.zMax == b.zMin ? b.zMin + 1 : b.zMax;
        }
    }
    putRanges(plot, x0, x1, y0, y1, border);
    if (is3d) {
        plot->putD("z0", z0);
        plot->putD("z1", z1);
        const char* keys[] = {"x0", "x1", "y0", "y1", "z0", "z1"};
        double values[] = {x0, x1, y0, y1, z0, z1};
        // The collection gets the same six bounds as the plot, so the two must be written
        // together.
        for (int i = 0; i < 6; i++) p.putD(keys[i], values[i]);
        // The frame count comes from the collection's own first trace, not from the reference, and
        // is 0 if that trace is gone.
        KineticTrace* first = projectData.getTraceFromId(c->ids[0]);
        plot->putI("numFrames", first ? first->rows : 0);
    }
    const char* key = is3d ? "minLogscaleExponentZ" : "minLogscaleExponentX";
    // With nothing plotted, 0 is passed on purpose, which logExponent turns into -3.
    double exponent = logExponent(is3d ? (b.plotted ? z0 : 0) : (b.plotted ? b.tMin : 0));
    plot->putD(key, exponent);
    p.putD(key, exponent);
    plot->dirty(0, 0, 0, 0);
}

// Hides or shows the panel of each collection and returns how many are shown. Collections without
// a panel are passed over and not counted.
int dataPlotsUpdateVisibility() {
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* selected = nullptr;
    getRepoSelection(kind, row, &selected);
    // Showing a single plot needs a selection. Without one the switch has no effect here and the
    // usual choice of plots applies.
    int singleData = selectedWidget("plotSingleData") && selected;
    // The repository plots also give way when the experiment editor is shown and set to a single
    // experiment.
    int screenShown = plotScreenShown("toggleDataRepository") &&
                      !(plotScreenShown("toggleExperimentEditor") && selectedWidget("plotSingleExp"));
    int maxType = projectOptions.getI("maximizePlotType", -1), maxId = projectOptions.getI("maximizePlotId", -1);
    int visible = 0;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        int id = collectionId(c);
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_DataPlotPanel", id).c_str());
        if (!panel) continue;
        int isSelected = c == selected;
        // In single mode the selected collection is shown even if its type is filtered out or it
        // is not marked for plotting.
        int wanted = (showDataRepositoryType(c) && c->properties.getI("plot", 0)) || (singleData && isSelected);
        // An id of -1 means that nothing is maximised. Otherwise only the repository plot with
        // that id passes, and a maximised plot of another type hides all of these.
        int maximised = maxId == -1 || (maxType == PLOT_REPOSITORY && maxId == id);
        int show = wanted && screenShown && (!singleData || isSelected) && maximised && !bDisplayDuvavovi;
        panel->putI("hidden", !show);
        visible += show;
    }
    return visible;
}

void selectExpPlotAndAssociated(int experimentId) {
    int index = experimentIndexFromId(experimentId);
    if (index < 0) {
        trace("select plot: no experiment %d; ignored\n", experimentId);
        return;
    }
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=%s", kinWidgetName("Kin_ExperimentTabButton", index).c_str());
    int top = 0;
    // The experiment panel is brought up only if the repository panel was found with its top below
    // 10; otherwise the panels stay as they are.
    if (zuiControlPanelTop("rawDataContainerPanel", &top) && top < 10)
        zMsgQueue("type=Kin_ZuiControlPanelTop zui=experimentEditContainerPanel");
}

void selectRepoPlotAndAssociated(int id) {
    TraceCollection* c = projectData.getTraceCollectionFromId(id);
    if (!c) {
        trace("select plot: no repository collection %d; ignored\n", id);
        return;
    }
    // The selection changes at once, while the panel is moved by a message handled later.
    setSelectedCollection(c, 1);
    zMsgQueue("type=Kin_ZuiControlPanelTop zui=rawDataContainerPanel");
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void handleKin_Plot3DViewMode(ZHashTable* msg) {
    TraceCollection* c = collectionFromMsg(msg, "tcId");
    ZUI* plot = c ? ZUI::zuiFindByName(plotName(collectionId(c)).c_str()) : nullptr;
    if (!c || !plot) return;
    // The next of the three modes; a file may hold any number, which starts them again.
    int mode = attributeInt(c->properties, "viewmode", 0);
    mode = mode >= 0 && mode < 2 ? mode + 1 : 0;
    // Stored twice: the plot draws by its own copy, and the collection's copy is what addButtons
    // reads when the plot is made again.
    c->properties.putI("viewmode", mode);
    plot->putI("viewmode", mode);
    const char* button = msg->getS("buttonName", nullptr);
    if (button && ZUI::zuiFindByName(button))
        zMsgQueue("type=ZUISet key=text val='%s' toZUI=%s", dataPlotViewModeText(mode), button);
    zMsgQueue("type=ZUIPlot_Reset toZUI=%s", plot->name);
}

void handleKin_PlotSVScaleMode(ZHashTable* msg) {
    TraceCollection* c = collectionFromMsg(msg, "tcId");
    if (!c) return;
    int scaled = !c->properties.getI("plotSingularValueScale", 0);
    c->properties.putI("plotSingularValueScale", scaled);
    if (ZUI* b = ZUI::zuiFindByName(msg->getS("buttonName", ""))) b->putS("text", scaled ? "SV Scale" : "Unscaled");
    // The scaling changes the plotted values and so the y range. Naming the collection keeps the
    // zoom of the other plots.
    zMsgQueue("type=Kin_RepoAutoscale tcId=%d", collectionId(c));
}

void handleKin_PlotSpectraResidual(ZHashTable* msg) {
    TraceCollection* c = collectionFromMsg(msg, "tcId");
    if (!c) return;
    int residual = !c->properties.getI("displayResidual", 0);
    // No autoscale is needed: the ranges come from the observed reference whether the residual is
    // displayed or not.
    c->properties.putI("displayResidual", residual);
    if (ZUI* b = ZUI::zuiFindByName(msg->getS("buttonName", ""))) b->putS("text", residual ? "Residual" : "Recons");
    if (ZUI* plot = ZUI::zuiFindByName(plotName(collectionId(c)).c_str())) plot->dirty(0, 0, 0, 0);
}

void handleKin_PlotDataLog(ZHashTable* msg) {
    TraceCollection* c = collectionFromMsg(msg, "tcId");
    if (!c) return;
    int dim3 = msg->getI("dim3", 0), log = 0;
    // Only 0 and 1 are accepted; on failure neither the collection nor the plot is changed.
    if (!zMsgIntIn(msg, "plotLog", 0, 1, &log)) return;
    // The button drawn anew announces its state: what the collection holds (off when it
    // holds nothing) stores nothing, so a drawn plot changes nothing a save writes.
    const char* key = dim3 ? "logZ" : "logX";
    if (c->properties.getI(key, 0) != log) c->properties.putI(key, log);
    if (ZUI* plot = ZUI::zuiFindByName(msg->getS("plotName", ""))) {
        plot->putI(dim3 ? "plotLogZ" : "plotLogX", log);
        plot->dirty(0, 0, 0, 0);
    }
}

void handleKin_SpectraAnimate(ZHashTable* msg) {
    TraceCollection* c = collectionFromMsg(msg, "tcId");
    int val = 0;
    if (!c || !zMsgIntIn(msg, "val", 0, 1, &val)) return;
    c->properties.putI("animate", val);
    // With synchronised animation the new state goes to the collection of each listed 3D plot,
    // found by the id the plot holds. Empty slots and ids without a collection are skipped.
    if (Kin_spectraSyncAnim)
        for (int64_t i = 0; i < plot3dList.count; i++) {
            ZUI* plot = plot3dList[(size_t)i];
            TraceCollection* other = plot ? projectData.getTraceCollectionFromId(plot->getI("userid", -1)) : nullptr;
            if (other) other->properties.putI("animate", val);
        }
    // Switching one animation off must not stop the rest: the loop looks through the collections
    // and ends at the first still animated. After switching on it does not run.
    gAnimating = val;
    for (int i = 0; !gAnimating && i < projectData.collections.count; i++)
        gAnimating = projectData.collections.vec[i]->properties.getI("animate", 0) != 0;
}

void handleKin_DataPlotPanelClicked(ZHashTable* msg) {
    if (clicksRefused()) return;
    // Comes after the check, so a refused click is not marked as used.
    zMsgMarkUsed(msg);
    if (msg->has("expId")) selectExpPlotAndAssociated(msg->getI("expId", -1));
    else if (msg->has("repoId")) selectRepoPlotAndAssociated(msg->getI("repoId", -1));
}

void handleKin_DataPlotClicked(ZHashTable* msg) {
    if (clicksRefused()) return;
    zMsgMarkUsed(msg);
    // Shift goes first, as the same message also names the experiment or collection; a shift-click
    // therefore sets the fit window and leaves the selection alone.
    if (msg->getI("shift", 0)) setFitWindowFromClick(msg);
    else if (msg->has("expId")) selectExpPlotAndAssociated(msg->getI("expId", -1));
    else if (msg->has("repoId")) selectRepoPlotAndAssociated(msg->getI("repoId", -1));
}

// Without "tcId" every collection's plot is autoscaled.
void handleKin_RepoAutoscale(ZHashTable* msg) {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        if (msg->has("tcId") && collectionId(c) != msg->getI("tcId", -1)) continue;
        ZUI* plot = ZUI::zuiFindByName(plotName(collectionId(c)).c_str());
        if (!plot) continue;
        TraceCollection* reference = nullptr;
        // The same conditions as in addButtons, so that autoscaling a reconstruction gives the
        // ranges it had when the plot was made. Without the reference they would follow the
        // reconstructed traces.
        if (c->properties.getI("dimensions", 0) == 3 && c->properties.getI("vsWavelength", 0) &&
            c->properties.has("reconstructed") && c->properties.getI("observedSpectraId", -1) != -1)
            reference = residualReference(c);
        setPlotDimsFromData(plot, c, reference);
    }
}
