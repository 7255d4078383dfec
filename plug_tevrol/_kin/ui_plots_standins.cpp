// ui_plots_standins.cpp: what the plot grid needs of the DuvAvovi plots, for as long as
// those are not linked in. The definition is weak: the real one, once linked, takes its
// place, and this file can go.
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

}  // namespace

__attribute__((weak)) int duvavoviPlotsUpdateVisibility() {
    int single = widgetSelected("plotSingleExp"), editorFS = plotScreenShown("toggleDuvAvoviEditor");
    int allow = !(single && plotScreenShown("toggleExperimentEditor"));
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
