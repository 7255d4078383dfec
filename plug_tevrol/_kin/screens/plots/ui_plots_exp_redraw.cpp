// ui_plots_exp_redraw.cpp: which plots of the plug-in's panel to draw again. An experiment
// plot draws what the data hold as it draws, so no store marks it; it is drawn again when
// the fingerprint of what it reads (experimentPlotInputs) differs from the one it had when
// last marked.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "_kin.h"
#include "kin_ui_names.h"
#include "ui_plots_exp.h"
#include "zui.h"

namespace {

// What an experiment's plot was last marked to draw, by experiment index.
struct MarkedPlot {
    ZUI* plot = nullptr;
    unsigned long long inputs = 0;
};

std::vector<MarkedPlot> markedPlots;

// Beyond this many widgets the panel is drawn whole: each rectangle walks the tree again,
// and the list holds few of them.
const size_t kPlotsMarkedApart = 16;

// The experiment index of a panel of the grid; -1 for every other kind of panel.
int experimentPanelIndex(ZUI* z) {
    static const char prefix[] = "Kin_ExperimentPlotPanel";
    const size_t len = sizeof prefix - 1;
    if (!z->name || strncmp(z->name, prefix, len)) return -1;
    const char* digits = z->name + len;
    char* end = nullptr;
    long index = strtol(digits, &end, 10);
    if (end == digits || *end || index < 0 || index >= kSystem.experiments.count) return -1;
    return (int)index;
}

ZUI* experimentWidget(const char* prefix, int index) {
    return ZUI::zuiFindByName(kinWidgetName(prefix, index).c_str());
}

// The widgets of the panel's child c to draw again: the experiment plots whose inputs
// changed, the mechanism graph's cell whole. 0 for a panel of another kind: those are drawn
// with the whole panel, as before, since a drawing of one of them alone can differ from a
// whole redraw (the confidence view's panels, by a pixel column at their edge).
int collectChanged(ZUI* c, unsigned long long shared, std::vector<ZUI*>& out) {
    if (c->name && !strcmp(c->name, "Kin_ModelViewFS")) {
        out.push_back(c);
        return 1;
    }
    int index = experimentPanelIndex(c);
    ZUI* plot = index >= 0 ? experimentWidget("Kin_ExperimentPlot", index) : nullptr;
    if (!plot) return 0;
    // The plots draw the experiment their userid names, which the fingerprint must follow.
    int userid = plot->getI("userid", -1);
    ZUI* residual = experimentWidget("Kin_ExperimentResidualPlot", index);
    int apart = residual && residual->getI("userid", -1) != userid;
    unsigned long long inputs = apart ? 0 : experimentPlotInputs(userid, shared);
    MarkedPlot& marked = markedPlots[(size_t)index];
    if (inputs && marked.plot == plot && marked.inputs == inputs) return 1;
    marked.plot = plot;
    marked.inputs = inputs;
    out.push_back(plot);
    if (residual) out.push_back(residual);
    return 1;
}

}  // namespace

void pluginPanelDirtyChanged(ZUI* panel) {
    if (!panel) return;
    markedPlots.resize((size_t)kSystem.experiments.count);
    unsigned long long shared = experimentPlotSharedInputs();
    // Unknown, as while a fit's job runs: everything is drawn, and nothing is known of
    // what any plot drew.
    if (!shared) {
        markedPlots.assign(markedPlots.size(), MarkedPlot());
        panel->dirty(0, 0, 0, 0);
        return;
    }
    std::vector<ZUI*> changed;
    int apart = 1;
    for (ZUI* c = panel->headChild; c; c = c->nextSibling)
        if (!c->hidden) apart &= collectChanged(c, shared, changed);
    if (!apart || changed.size() > kPlotsMarkedApart) {
        panel->dirty(0, 0, 0, 0);
        return;
    }
    for (ZUI* z : changed) z->dirty(0, 0, 0, 0);
}
