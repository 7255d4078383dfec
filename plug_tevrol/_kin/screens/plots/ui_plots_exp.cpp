// ui_plots_exp.cpp: the experiment plots' drawing callbacks.
#include "ui_plots_exp.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "_kin.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "tbutil_plotcolors.h"
#include "zplatform.h"
#include "zmsg.h"
#include "zui.h"

// The drawing callbacks are in ui_plots_exp_draw.cpp.

// ---------------------------------------------------------------------------
// Grid, ranges and the residual plot's range of the experiment plots
// ---------------------------------------------------------------------------

namespace {

ZUI* experimentPlot(int index) {
    return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", index).c_str());
}

}  // namespace

void experimentPlotsUpdateFrameColor() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotPanel", i).c_str());
        if (!panel || !panel->headChild) continue;
        const char* color = i == experimentSelected ? "expFrameSelected" : "expFrameNormal";
        // A frame that keeps its colour is not drawn again: each slice of a large grid's
        // build frames its new panels, and would redraw every panel built before.
        if (!strcmp(panel->headChild->getS("panelColor", ""), color)) continue;
        panel->headChild->putS("panelColor", color);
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
    // A residual stands under its point only on the same kind of time axis: the plot's
    // log switch and lower limit change after the residual plot was made.
    residual->putI("plotLogX", plot->getI("plotLogX", 0));
    residual->putD("minLogscaleExponentX", plot->getD("minLogscaleExponentX", 0));
    double lo = 1e100, hi = -1e100;
    v2::ZTLVec<KineticExperiment*> members;
    kSystem.experiments.vec[index]->getSeries(members, 0);
    for (KineticExperiment* m : members) {
        if (!m) continue;
        PMutexLock hold(m->traceMutex);
        for (int k = 0; k < m->residuals.count; k++) {
            KineticTrace* r = m->residuals.vec[k];
            if (!r || r->cols == 0 || r->rows == 0) continue;
            for (int c = 0; c < r->cols; c++) {
                double v = r->data[(long)c * r->rows];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (lo > hi) {  // nothing to range on yet
        residual->dirty(0, 0, 0, 0);
        return;
    }
    double margin = std::fabs(hi - lo) * 0.1;
    if (margin == 0) margin = 0.1;  // residuals all equal: still a range to draw in
    residual->putF("scaleY", 1);
    residual->putF("y0", (float)(lo - margin));
    residual->putF("y1", (float)(hi + margin));
    residual->dirty(0, 0, 0, 0);
}

namespace {
ZMsgRegister registerResidualPlotUpdate("Kin_ResidualPlotUpdate", handleKin_ResidualPlotUpdate);
}  // namespace
