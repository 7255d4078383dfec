// ui_plots_standins.cpp: what the plot grid and the experiment autoscale need of the
// repository plots and the DuvAvovi plots, for as long as those are not linked in. Each
// definition is weak: the real one, once linked, takes its place, and this file can go.
#include <algorithm>
#include <cmath>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_duvavovi2.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase_trace.h"
#include "ui_plots.h"
#include "ui_zuilist_data.h"
#include "zui.h"

int duvavoviPlotsUpdateVisibility();

namespace {

int widgetSelected(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && z->getI("selected", 0);
}

// A screen's section toggle; a run without the screen (no toggle) hides nothing by it.
int screenShown(const char* toggle) {
    ZUI* z = ZUI::zuiFindByName(toggle);
    return !z || z->getI("selected", 0);
}

}  // namespace

__attribute__((weak)) int dataPlotsUpdateVisibility() {
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* selected = nullptr;
    getRepoSelection(kind, row, &selected);
    int single = widgetSelected("plotSingleData") && selected;
    int screen = screenShown("toggleDataRepository") &&
                 !(screenShown("toggleExperimentEditor") && widgetSelected("plotSingleExp"));
    int maxId = projectOptions.getI("maximizePlotId", -1), maxType = projectOptions.getI("maximizePlotType", -1);
    int count = 0;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        int id = c->properties.getI("id", -1);
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_DataPlotPanel", id).c_str());
        if (!panel) continue;
        int mine = c == selected;
        int wanted = (showDataRepositoryType(c) && c->properties.getI("plot", 0)) || (single && mine);
        int shown = wanted && screen && (!single || mine) && (maxId < 0 || (maxType == PLOT_REPOSITORY && maxId == id)) &&
                    !bDisplayDuvavovi;
        panel->putI("hidden", !shown);
        count += shown;
    }
    return count;
}

__attribute__((weak)) int duvavoviPlotsUpdateVisibility() {
    int single = widgetSelected("plotSingleExp"), editorFS = screenShown("toggleDuvAvoviEditor");
    int allow = !(single && screenShown("toggleExperimentEditor"));
    int maxId = projectOptions.getI("maximizePlotId", -1), maxType = projectOptions.getI("maximizePlotType", -1);
    int count = 0;
    for (int i = 0; i < gDuvAvoviData.duvAvoviPlots.plots.count; i++) {
        PlotData* p = gDuvAvoviData.duvAvoviPlots.plots.vec[i];
        if (!p) continue;
        int id = p->properties.getI("id", -1);
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_DuvavoviPlotPanel_", id).c_str());
        if (!panel) continue;
        int shown = p->properties.getI("plot", 0) && !bDisplayDuvavovi && editorFS && allow &&
                    (maxId < 0 || (maxType == PLOT_DUVAVOVI && maxId == id));
        panel->putI("hidden", !shown);
        count += shown;
    }
    return count;
}

// The 2-D ranges only: the repository plots, when linked, also range 3-D spectra.
__attribute__((weak)) void setPlotDimsFromData(ZUI* plot, TraceCollection* collection, TraceCollection* reference) {
    TraceCollection* from = reference ? reference : collection;
    if (!from || from->ids.count == 0) return;
    int svScale = collection->properties.getI("plotSingularValueScale", 0);
    double tMin = 1e300, tMax = -1e300, yMin = 1e300, yMax = -1e300;
    int m = 0, any = 0;
    for (int i = 0; i < from->ids.count; i++) {
        KineticTrace* kt = projectData.getTraceFromId(from->ids[i]);
        if (!kt || !kt->attributes.getI("plot", 1)) continue;
        double factor = svScale ? attributeNumber(kt->attributes, "singularValue", 1) : 1;
        for (int c = 0; c < kt->cols; c++) {
            tMin = std::min(tMin, kt->time[c]);
            tMax = std::max(tMax, kt->time[c]);
            for (int r = 0; r < kt->rows; r++) {
                double v = kt->data[(long)c * kt->rows + r] * factor;
                yMin = std::min(yMin, v);
                yMax = std::max(yMax, v);
            }
            any = 1;
        }
        m = std::max(m, kt->cols);
    }
    double x0 = 0, x1 = 1;
    if (!any) {
        yMin = 0;
        yMax = 1;
    } else {
        if (m == 1) tMax = tMin + 1;
        if (yMax == yMin) yMax = 1.1 * yMin;
        if (collection->properties.getI("logX", 0) || collection->properties.getI("vsWavelength", 0)) {
            x0 = tMin;
            x1 = tMax;
        } else {
            // Data that start near 0 are shown from 0.
            x0 = tMin / (tMax - tMin) < 0.15 ? 0 : tMin;
            x1 = tMax + (tMax - tMin) / (2.0 * m);
        }
    }
    float border = (float)(yMax - yMin) * 0.04999995f;
    plot->putF("scaleX", 1);
    plot->putF("x0", (float)x0);
    plot->putF("x1", (float)x1);
    plot->putF("transX", 0);
    plot->putF("scaleY", 1);
    plot->putF("y0", (float)yMin - border);
    plot->putF("y1", (float)yMax + border);
    plot->putF("y_border", border);
    plot->putF("transY", 0);
    plot->putS("boxZoomCachedExtents", nullptr);
    double exponent = any && tMin > 0 ? std::floor(10 * std::log10(tMin)) / 10 : -3;
    plot->putD("minLogscaleExponentX", exponent);
    collection->properties.putD("minLogscaleExponentX", exponent);
}
