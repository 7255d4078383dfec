// ui_plots.cpp: the plot grid, single-plot mode, and maximising and restoring a plot.
#include "ui_plots.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_layoutsubtree.h"

// Shows or hides every DuvAvovi scatter-plot panel; returns how many are visible.
// Defined with the DuvAvovi plots (ui_plots_duvavovi.cpp).
int duvavoviPlotsUpdateVisibility();

int plotScreenShown(const char* toggle) {
    ZUI* z = ZUI::zuiFindByName(toggle);
    return !z || z->getI("selected", 0);
}

namespace {

ZUI* byName(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }


ZUI* experimentPanel(int index) { return byName(kinWidgetName("Kin_ExperimentPlotPanel", index)); }
ZUI* dataPanel(int id) { return byName(kinWidgetName("Kin_DataPlotPanel", id)); }
ZUI* duvavoviPanel(int id) { return byName(kinWidgetName("Kin_DuvavoviPlotPanel_", id)); }

int collectionId(TraceCollection* c) { return c->properties.getI("id", -1); }

int experimentIndexFromId(int id) {
    for (int i = 0; i < kSystem.experiments.count; i++)
        if (kSystem.experiments.vec[i] && kSystem.experiments.vec[i]->id == id) return i;
    return -1;
}

int collectionExists(int id) {
    for (int i = 0; i < projectData.collections.count; i++)
        if (collectionId(projectData.collections.vec[i]) == id) return 1;
    return 0;
}

void setMaximizeText(ZUI* plot, int maximised) {
    if (!plot || !plot->headChild) return;
    plot->headChild->putS("text", maximised ? "<" : ">");
    plot->headChild->dirty(0, 0, 0, 0);
}

int visible(ZUI* panel) { return panel && !panel->hidden; }

// The panel of the maximised experiment or repository plot; null when none.
ZUI* maximisedPanel() {
    int id = projectOptions.getI("maximizePlotId", -1), type = projectOptions.getI("maximizePlotType", -1);
    if (id < 0) return nullptr;
    if (type == PLOT_EXPERIMENT) {
        int index = experimentIndexFromId(id);
        return index >= 0 ? experimentPanel(index) : nullptr;
    }
    if (type == PLOT_REPOSITORY) return dataPanel(id);
    return nullptr;
}

ZUI* modelGraphView() { return ZUI::zuiFindByName("Kin_ModelViewFS"); }

// The mechanism graph takes a cell of the grid like a plot, so it never draws over one:
// shown with a valid model and its switch on, hidden while the DuvAvovi view fills the
// area or another plot is maximised. Returns 1 when shown.
int modelGraphUpdateVisibility() {
    ZUI* view = modelGraphView();
    if (!view) return 0;
    int maxId = projectOptions.getI("maximizePlotId", -1), maxType = projectOptions.getI("maximizePlotType", -1);
    int shown = modelValid && kSystem.viewInfo.getI("visualizeModel", 1) && !bDisplayDuvavovi &&
                (maxId < 0 || maxType == PLOT_MODELGRAPH);
    view->putI("hidden", !shown);
    return shown;
}

int countVisiblePlots(int withDuvAvovi) {
    int n = dataPlotsUpdateVisibility() + experimentPlotsUpdateVisibility() + modelGraphUpdateVisibility();
    int duv = duvavoviPlotsUpdateVisibility();
    return n + (withDuvAvovi ? duv : 0);
}

void forgetMaximised() {
    projectOptions.putS("maximizePlotId", nullptr);
    projectOptions.putS("maximizePlotType", nullptr);
}

void deselect(const char* name) { zMsgQueue("type=ZUISet key=selected val=0 toZUI=%s", name); }

// Stores a place text unless the panel holds it already; returns 1 when it stored.
int putPlace(ZUI* panel, const char* key, const std::string& text) {
    if (text == panel->getS(key, "")) return 0;
    panel->putS(key, text.c_str());
    return 1;
}

std::string placeText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string placeText(const char* fmt, ...) {
    char text[64];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// plotGridPlace, returning 1 when the panel's place changed.
int gridPlace(ZUI* panel, int f, int rows, int cols) {
    int c = f % cols, r = f / cols, changed = 0;
    changed |= putPlace(panel, "layoutManual_x", placeText("W %d / %d *", cols, c));
    changed |= putPlace(panel, "layoutManual_y", placeText("H H %d / - H %d / %d * -", rows, rows, r));
    changed |= putPlace(panel, "layoutManual_w", placeText("W %d /", cols));
    changed |= putPlace(panel, "layoutManual_h", placeText("H %d /", rows));
    return changed;
}

}  // namespace

void plotGridShape(int count, int& rows, int& cols) {
    cols = (int)(std::sqrt((float)count) + 0.5f);
    if (cols < 1) cols = 1;
    rows = (int)std::ceil((float)count / (float)cols);
}

void plotGridPlace(ZUI* panel, int f, int rows, int cols) { gridPlace(panel, f, rows, cols); }

namespace {

// Places every plot panel of the grid; returns 1 when a panel outside fresh (which may be
// null) took a new place, or the grid came out empty: the whole grid must be laid out.
int placeGridPanels(const std::unordered_set<ZUI*>* fresh) {
    int count = countVisiblePlots(1);
    if (count == 0) {
        // Nothing left to show (the maximised plot went away, or a kind of -1 hid
        // everything): drop the maximised plot and show the whole grid again.
        if (projectOptions.getI("maximizePlotId", -1) != -1) forgetMaximised();
        updateMinMaxButtons(-1, -1);
        count = countVisiblePlots(0);
    }
    if (count <= 0) return 1;
    int moved = 0;
    auto place = [&](ZUI* panel, int f, int rows, int cols) {
        if (gridPlace(panel, f, rows, cols) && !(fresh && fresh->count(panel))) moved = 1;
    };
    ZUI* maximised = maximisedPanel();
    int rows = 0, cols = 0;
    plotGridShape(count, rows, cols);
    zassert(rows * cols >= count);
    ZUI* duvavoviNorm = ZUI::zuiFindByName("Kin_ZUIDuvavoviNorm");
    int f = 0;
    PlotData** plots = gDuvAvoviData.duvAvoviPlots.plots.vec;
    for (int i = 0; i < gDuvAvoviData.duvAvoviPlots.plots.count; i++) {
        ZUI* panel = plots[i] ? duvavoviPanel(plots[i]->properties.getI("id", -1)) : nullptr;
        if (!visible(panel)) continue;
        place(panel, f++, rows, cols);
        ZUI::orderBelow(panel, duvavoviNorm);
    }
    for (int i = 0; i < projectData.collections.count; i++) {
        ZUI* panel = dataPanel(collectionId(projectData.collections.vec[i]));
        if (!panel) continue;
        if (visible(panel)) {
            place(panel, f++, rows, cols);
            ZUI::orderBelow(panel, duvavoviNorm);
        }
        // The maximised plot stays on top of every other, shown or not.
        if (maximised && panel != maximised) ZUI::orderBelow(panel, maximised);
    }
    for (int i = 0; i < kSystem.experiments.count; i++) {
        ZUI* panel = experimentPanel(i);
        // A panel still to be built keeps its place, so the built ones stay put.
        if (!panel && experimentPlotCellWaiting(i) && experimentPlotShown(i)) f++;
        if (!panel) continue;
        if (visible(panel)) place(panel, f++, rows, cols);
        if (maximised && panel != maximised) ZUI::orderBelow(panel, maximised);
    }
    // The graph comes last: with three plots it fills the fourth cell of the square.
    if (ZUI* graph = modelGraphView())
        if (visible(graph)) place(graph, f++, rows, cols);
    return moved;
}

}  // namespace

void plotsLayout() {
    placeGridPanels(nullptr);
    ZUI::layoutRequest();
    zMsgQueue("type=Kin_ExperimentPlotsChangedSize __countdown__=1");
}

void plotsLayoutBuilt(const std::vector<ZUI*>& built) {
    std::unordered_set<ZUI*> fresh(built.begin(), built.end());
    if (placeGridPanels(&fresh)) {
        ZUI::layoutRequest();
    } else {
        // Panels are placed by hand: the new ones take their places without moving the
        // others, whose layouts stay as they are.
        for (ZUI* panel : built) zuiLayoutSubtreeRequest(panel->name);
    }
    zMsgQueue("type=Kin_ExperimentPlotsChangedSize __countdown__=1");
}

void updateMinMaxButtons(int plotType, int id) {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!e) continue;
        setMaximizeText(byName(kinWidgetName("Kin_ExperimentPlot", i)), plotType == PLOT_EXPERIMENT && e->id == id);
    }
    for (int i = 0; i < projectData.collections.count; i++) {
        int cid = collectionId(projectData.collections.vec[i]);
        setMaximizeText(byName(kinWidgetName("Kin_DataPlot", cid)), plotType == PLOT_REPOSITORY && cid == id);
    }
    setMaximizeText(ZUI::zuiFindByName("modelGraphView"), plotType == PLOT_MODELGRAPH);
}

void viewModelFSCreate() {
    // The mechanism graph's class registers itself when it is linked in; without it the
    // grid has no graph to offer.
    if (!gPluginPanel || !ZUI::factoryHasClass("ZUIModelView")) return;
    if (ZUI::zuiFindByName("Kin_ModelViewFS")) return;
    ZUI* view = ZUI::factory("Kin_ModelViewFS", "ZUIModelView");
    view->attachTo(gPluginPanel);
    // Not in the group "visualizeModelGroup": the grid alone shows it (plotsLayout), so a
    // group show cannot lay it over a maximised plot or the DuvAvovi view.
    view->putI("hidden", 1);
    view->putI("clipToBounds", 1);
    view->putI("layoutManual", 1);
    view->putS("layoutManual_x", "0");
    view->putS("layoutManual_y", "0");
    view->putS("layoutManual_w", "W");
    view->putS("layoutManual_h", "H");
}

void viewModelRemove() {
    ZUI* view = ZUI::zuiFindByName("Kin_ModelViewFS");
    if (!view) return;
    view->die();
    ZUI::zuiGarbageCollect();
}

void handleKin_PlotsLayout(ZHashTable*) {
    int type = projectOptions.getI("maximizePlotType", -1);
    int closed = (type == PLOT_EXPERIMENT && !plotScreenShown("toggleExperimentEditor")) ||
                 (type == PLOT_REPOSITORY && !plotScreenShown("toggleDataRepository")) ||
                 (type == PLOT_DUVAVOVI && !plotScreenShown("toggleDuvAvoviEditor"));
    if (closed) zMsgQueue("type=Kin_MaximizePlot plotType=-1 id=-1");
    else plotsLayout();
}

void handleKin_MaximizePlot(ZHashTable* msg) {
    int curId = projectOptions.getI("maximizePlotId", -1), curType = projectOptions.getI("maximizePlotType", -1);
    int id = msg->getI("id", 0), plotType = msg->getI("plotType", 0);
    const char* buttonName = msg->getS("buttonName", "");
    int restore;
    if (buttonName && *buttonName) {
        // A button press: the maximised plot's own button restores. Ids of different
        // kinds overlap (experiment 3, collection 3), so both must match.
        restore = curId == id && curType == plotType;
    } else {
        restore = id < 0;
    }
    if (!restore) {
        int known = plotType == PLOT_EXPERIMENT ? experimentIndexFromId(id) >= 0
                  : plotType == PLOT_REPOSITORY ? collectionExists(id)
                                                : 1;
        if (!known) {
            trace("Kin_MaximizePlot: no plot of kind %d with id %d; ignored\n", plotType, id);
            return;
        }
    }
    if (buttonName && *buttonName && ZUI::zuiFindByName(buttonName))
        zMsgQueue("type=ZUISet key=text val='%s' toZUI='%s'", restore ? ">" : "<", escapeQuotes(buttonName, 1));
    int storedId = restore ? -1 : id, storedType = restore ? -1 : plotType;
    projectOptions.putI("maximizePlotId", storedId);
    projectOptions.putI("maximizePlotType", storedType);
    if (storedId == -1) {
        projectOptions.putI("ExperimentEditorPlotSingle", 0);
        projectOptions.putI("DataRepoPlotSingle", 0);
        deselect("plotSingleExp");
        deselect("plotSingleData");
        // The grid follows once the check boxes read their new state.
        zMsgQueue("type=Kin_PlotsLayout");
    }
    updateMinMaxButtons(storedType, storedId);
    plotsLayout();
}

void handleKin_PlotSingle(ZHashTable* msg) {
    if (msg->has("plotSingleExp")) {
        int on = 0;
        if (!zMsgIntIn(msg, "plotSingleExp", 0, 1, &on)) return;
        if (on == projectOptions.getI("ExperimentEditorPlotSingle", 0)) return;
        int type = PLOT_NONE, id = on;
        if (on) {
            projectOptions.putI("DataRepoPlotSingle", 0);
            deselect("plotSingleData");
            if (experimentSelected >= 0 && experimentSelected < kSystem.experiments.count) {
                type = PLOT_EXPERIMENT;
                id = kSystem.experiments.vec[experimentSelected]->id;
            }
        }
        zMsgQueue("type=Kin_MaximizePlot plotType=%d id=%d", type, id);
        projectOptions.putI("ExperimentEditorPlotSingle", on);
    } else if (msg->has("plotSingleData")) {
        int on = 0;
        if (!zMsgIntIn(msg, "plotSingleData", 0, 1, &on)) return;
        if (on == projectOptions.getI("DataRepoPlotSingle", 0)) return;
        int type = PLOT_NONE, id = -1;
        if (on) {
            projectOptions.putI("ExperimentEditorPlotSingle", 0);
            deselect("plotSingleExp");
            int kind = -1;
            ListItem* row = nullptr;
            TraceCollection* c = nullptr;
            getRepoSelection(kind, row, &c);
            if (c) {
                type = PLOT_REPOSITORY;
                id = collectionId(c);
            }
        }
        zMsgQueue("type=Kin_MaximizePlot plotType=%d id=%d", type, id);
        projectOptions.putI("DataRepoPlotSingle", on);
    } else {
        zMsgQueue("type=Kin_MaximizePlot plotType=-1 id=-1");
    }
}

namespace {
ZMsgRegister registerPlotsLayout("Kin_PlotsLayout", handleKin_PlotsLayout);
ZMsgRegister registerPlotSingle("Kin_PlotSingle", handleKin_PlotSingle);
ZMsgRegister registerMaximizePlot("Kin_MaximizePlot", handleKin_MaximizePlot);
}  // namespace
