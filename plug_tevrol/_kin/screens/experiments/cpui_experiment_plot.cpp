// cpui_experiment_plot.cpp: the plot panel of a master experiment in the plug-in's view:
// a framed panel holding the experiment's plot with its maximize and mode buttons, an
// information strip under it that the legend writes, and, when the experiment asks for
// one, the residual plot between the two.
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_exp.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "ui_plots.h"
#include "ui_plots_exp.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"

int gPlotCellsPerFrame = 100;

namespace {

// The masters whose plot panels wait, in the order they are built; a flag per index.
std::vector<int> cellsWaiting;
std::vector<char> cellWaits;
size_t cellsBuilt = 0;

// Half the largest marker an experiment plot draws (a preview's 12 px points): a point at
// either end of the time range is drawn whole inside the data area.
float markerReach() { return 6 * ZUI_SCALING; }

float viewFloat(KineticExperiment* e, const char* key, double dflt) {
    return (float)attributeNumber(e->viewInfo, key, dflt);
}

void putPadding(ZUI* z, int pad) {
    for (const char* key : {"layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB"}) z->putI(key, pad);
}

void infoStripCreate(KineticExperiment* e, int index, ZUI* inner) {
    ZUI* info = kinMakeWidget("ZUIPanel", inner, kinWidgetName("Kin_ExperimentPlotInfo", index));
    info->putI("panelColor", 0);
    info->putS("layout", "pack");
    info->putS("pack_side", "t");
    info->putI("layout_indentT", 2);
    info->putS("layout_cellFill", "wh");

    // The title and the counts wrap inside the card; the legend keeps them to a line each
    // in a narrow card (experimentStripOneLine).
    ZUI* label = kinMakeWidget("ZUIText", info, kinWidgetName("Kin_ExperimentPlotLabel", index));
    label->putS("font", "subheader");
    label->putS("layout_cellAlign", "w");
    label->putI("wordWrap", 1);
    // The strip is light: the interface's white text would not show on it.
    label->putI("textColor", 0x000000FF);
    ZUI* sse = kinMakeWidget("ZUIText", info, kinWidgetName("Kin_ExperimentPlotSSE", index));
    sse->putS("font", "verdana8");
    sse->putS("layout_cellAlign", "w");
    // Wrapped between words: a line ends at a whole number, never cut in one.
    sse->putI("wordWrap", 1);
    sse->putI("textColor", 0x000000FF);
    if (e->viewInfo.getI("displayObservableSSE", -1) == 0) return;

    ZUI* group = kinMakeWidget("ZUIPanel", info);
    group->putS("style", "styleGroupL");
    ZUI* heading = kinMakeWidget("ZUIText", group);
    heading->putS("font", "verdana8");
    heading->putI("textColor", 0x000000FF);
    // A legend too wide for its card stacks its lines: they start at its left edge.
    heading->putS("layout_cellAlign", "w");
    int members = e->seriesCount(0);
    if (members > 1) {
        const char* type = e->getNameForSeriesType(1);
        heading->putKeyStr("text", "Obs %s,Chi2: ", type ? type : "");
    } else {
        heading->putS("text", "Obs Chi2: ");
    }
    int slots = experimentSlotCount(e);
    for (int i = 0; i < slots; i++) {
        std::string plotKey = "obs" + std::to_string(i) + "-plot";
        int hidden = e->viewInfo.getI(plotKey.c_str(), 1) == 0;
        for (int j = 0; j < members; j++) {
            ZUI* t = kinMakeWidget("ZUIText", group, kinWidgetName("Kin_ObsSSE", index, i, j));
            t->putS("font", "verdana8");
            t->putS("layout_cellAlign", "w");
            t->putI("hidden", hidden);
        }
    }
}

ZUI* mainPlotCreate(KineticExperiment* e, int index, ZUI* inner) {
    ZUI* plot = kinMakeWidget("ZUIPlot", inner, kinWidgetName("Kin_ExperimentPlot", index));
    plot->putS("panelColor", e->viewInfo.getI("excludeFromGlobalFits", 0) ? "expGraphBackgroundExcluded"
                                                                          : "plotBackground");
    plot->putS("layout_cellFill", "wh");
    plot->putS("group", "Kin_ExperimentPlots");
    plot->putI("userid", index);
    plot->putP("unrangedCallback", (void*)viewExperimentPlotCallback);
    plot->putKeyStr("sendMsgOnLClick", "type=Kin_DataPlotClicked left=1 expId=%d", e->id);
    plot->putKeyStr("sendMsgOnRClick", "type=Kin_DataPlotClicked right=1 expId=%d", e->id);
    plot->putI("dragOnRClick", 1);
    plot->putI("permitScaleX", 0);
    plot->putI("permitScaleY", 0);
    plot->putI("boxZoom", 1);
    plot->putI("dragOnLClick", 0);
    // Labels inside the data area would lie over the curves' first points, buttons over
    // their last ones.
    plot->putI("yLabelsOutside", 1);
    plot->putI("buttonsAboveData", 1);
    plot->putF("dataPadX", markerReach());
    plot->putS("gridLegendColor", "plotLegendColor");
    plot->putS("gridAxisColor", "plotAxisColor");
    plot->putS("gridMajorColor", "plotMajorColor");
    plot->putS("gridMinorColor", "plotMinorColor");
    plot->putF("scaleX", viewFloat(e, "plotScaleX", 1));
    plot->putF("scaleY", viewFloat(e, "plotScaleY", 1));
    plot->putF("x0", viewFloat(e, "plotX0", 0));
    plot->putF("y0", viewFloat(e, "plotY0", 0));
    plot->putF("x1", viewFloat(e, "plotX1", 1));
    plot->putF("y1", viewFloat(e, "plotY1", 1));
    plot->putI("plotLogX", attributeInt(e->viewInfo, "plotLogX", 0));
    plot->putD("minLogscaleExponentX", attributeNumber(e->viewInfo, "minLogscaleExponentX", 0));
    return plot;
}

ZUI* plotButtonCreate(ZUI* plot, const char* text) {
    // The y tick labels run down the left edge: the buttons line up from the top right.
    plot->putS("pack_side", "r");
    ZUI* button = kinMakeWidget("ZUIButton", plot);
    button->putS("text", text);
    button->putS("font", "verdana8");
    return button;
}

void maximizeButtonCreate(KineticExperiment* e, int index, ZUI* plot) {
    plot->container = 1;
    int alone = projectOptions.getI("maximizePlotId", -1) == e->id && projectOptions.getI("maximizePlotType", -1) == 0;
    ZUI* button = plotButtonCreate(plot, alone ? "<" : ">");
    button->putKeyStr("sendMsg",
                      "type=Kin_MaximizePlot plotType=0 id=%d buttonName=%s; "
                      "type=ZUISet key=selected val=1 toZUI=%s",
                      e->id, button->name, kinWidgetName("Kin_ExperimentTabButton", index).c_str());
}

void modeButtonCreate(KineticExperiment* e, int index, ZUI* plot) {
    int transformed = e->viewInfo.getI("hasTransformedObservables", 0) != 0;
    if (!transformed && !e->viewInfo.getI("hasObservableSpectra", 0)) return;
    plot->container = 1;
    int mode = attributeInt(e->viewInfo, "plotTransformedObservables", transformed ? 2 : 3);
    e->viewInfo.putI("plotTransformedObservables", mode);
    ZUI* button = plotButtonCreate(plot, plotTransformedObservablesLabel(mode));
    button->putKeyStr("sendMsg", "type=Kin_PlotTransformedObservables eIndex=%d buttonName=%s", index,
                      button->name);
}

}  // namespace

const char* plotTransformedObservablesLabel(int mode) {
    static const char* const labels[] = {"Species Only", "SVD Only", "Species + SVD", "Species Spectra"};
    return mode >= 0 && mode < 4 ? labels[mode] : "";
}

ZUI* createExperimentPlotUI(KineticExperiment* e, int index, int, int maximizeButton) {
    zassert(e);
    ZUI* outer = kinMakeWidget("ZUIPanel", nullptr, kinWidgetName("Kin_ExperimentPlotPanel", index));
    outer->putI("panelColor", (int)0xC0C0C0FF);
    outer->putI("panelFrame", 0);
    // Narrow paddings: in a grid of four columns every pixel they keep is the plot's.
    putPadding(outer, 3);
    outer->putI("layoutManual", 1);
    outer->putI("pack_fillOpposite", 1);
    outer->putI("pack_fillLast", 1);
    outer->putS("layout", "pack");
    outer->putI("clipToBounds", 1);
    outer->putKeyStr("sendMsg", "type=Kin_DataPlotPanelClicked left=1 expId=%d", e->id);

    ZUI* inner = kinMakeWidget("ZUIPanel", outer);
    inner->putI("panelColor", (int)0xF0F0F0FF);
    inner->putI("panelFrame", 3);
    putPadding(inner, 6);
    inner->putS("layout_cellFill", "wh");
    inner->putI("pack_fillOpposite", 1);
    inner->putI("pack_fillLast", 1);
    inner->putS("layout", "pack");
    inner->putS("pack_side", "b");
    inner->putI("clipToBounds", 1);

    infoStripCreate(e, index, inner);
    ZUI* plot = mainPlotCreate(e, index, inner);

    // The mechanism view stays above every plot panel.
    zMsgQueue("type=ZUIOrderAbove toMove=Kin_ModelViewFS reference=%s",
              kinWidgetName("Kin_ExperimentPlotPanel", kSystem.experiments.count - 1).c_str());
    if (maximizeButton) maximizeButtonCreate(e, index, plot);
    modeButtonCreate(e, index, plot);

    updateExperimentLegend(index, 1);
    if (e->viewInfo.getI("plotResiduals", 0)) createExperimentResidualPlot(index, 1);
    return outer;
}

void createExperimentResidualPlot(int index, int on) {
    if (ZUI* old = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentResidualPlot", index).c_str())) {
        old->detachFrom();
        old->die();
    }
    ZUI* plot = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", index).c_str());
    if (!on) {
        if (plot) {
            plot->putS("notify-x0", nullptr);
            plot->putS("notify-y0", nullptr);
            plot->putS("yLabelsAlignWith", nullptr);
        }
        return;
    }
    if (!plot || !plot->parent || index < 0 || index >= kSystem.experiments.count) return;
    KineticExperiment* e = kSystem.experiments.vec[index];
    ZUI* parent = plot->parent;
    plot->detachFrom();
    ZUI* residual = kinMakeWidget("ZUIPlot", parent, kinWidgetName("Kin_ExperimentResidualPlot", index));
    residual->putI("boxZoom", 1);
    residual->putI("yLabelsOutside", 1);
    // The same x margins as the plot above it, so that a residual stands under its point.
    residual->putF("dataPadX", markerReach());
    residual->putS("yLabelsAlignWith", plot->name);
    plot->putS("yLabelsAlignWith", residual->name);
    plot->attachTo(parent);
    std::string follow = "type=Kin_ResidualPlotUpdate expIndex=" + std::to_string(index);
    plot->putS("notify-x0", follow.c_str());
    plot->putS("notify-y0", follow.c_str());

    residual->putI("panelColor", (int)0xA2A2A2FF);
    residual->putS("layout_cellFill", "wh");
    residual->putS("group", "Kin_ExperimentPlots");
    residual->putI("userid", index);
    residual->putP("unrangedCallback", (void*)viewExperimentPlotResidualCallback);
    residual->putI("dragOnRClick", 1);
    residual->putI("gridLegendColor", 0x000000FF);
    residual->putF("scaleX", viewFloat(e, "plotResidualScaleX", 1));
    residual->putF("scaleY", viewFloat(e, "plotResidualScaleY", 1));
    residual->putF("y0", viewFloat(e, "plotResidualY0", -1));
    residual->putF("x0", viewFloat(e, "plotResidualX0", 0));
    residual->putF("y1", viewFloat(e, "plotResidualY1", 1));
    residual->putF("x1", viewFloat(e, "plotResidualX1", 1));
    residual->putI("plotLogX", attributeInt(e->viewInfo, "plotLogX", 0));
    residual->putD("minLogscaleExponentX", attributeNumber(e->viewInfo, "minLogscaleExponentX", 0));
    residual->putI("skipXLabels", 1);
    residual->putI("skipGridMinor", 1);
    residual->putS("layout_forceH", "H .2 *");
    zMsgQueue("type=Kin_ResidualPlotUpdate expIndex=%d", index);
}

ZUI* experimentPlotCellBuild(KineticExperiment* e, int index) {
    ZUI* plot = createExperimentPlotUI(e, index, 0, 1);
    if (plot) {
        if (ZUI* view = ZUI::zuiFindByName("pluginPanel")) plot->attachTo(view);
    }
    if (attributeInt(e->viewInfo, "plotTransformedObservables", 0) == 3 &&
        attributeInt(e->viewInfo, "autoScalePlot", 1))
        updateAutoScaleValues(index, 1, 1, 1);
    return plot;
}

void experimentPlotCellWait(int index) {
    if (index < 0) return;
    if ((int)cellWaits.size() <= index) cellWaits.resize(index + 1, 0);
    if (cellWaits[index]) return;
    cellWaits[index] = 1;
    cellsWaiting.push_back(index);
}

void experimentPlotCellsStart() {
    if (cellsBuilt < cellsWaiting.size()) zMsgQueue("type=Kin_ExperimentPlotCellsBuild __countdown__=1");
}

int experimentPlotCellWaiting(int index) {
    return index >= 0 && index < (int)cellWaits.size() && cellWaits[index];
}

void experimentPlotCellsForget() {
    cellsWaiting.clear();
    cellWaits.clear();
    cellsBuilt = 0;
}

void handleKin_ExperimentPlotCellsBuild(ZHashTable*) {
    int built = 0;
    std::vector<ZUI*> panels;
    while (cellsBuilt < cellsWaiting.size() && built < gPlotCellsPerFrame) {
        int index = cellsWaiting[cellsBuilt++];
        cellWaits[index] = 0;
        // The project may have changed since the panel was listed: the build of the new
        // one lists its own.
        if (index >= kSystem.experiments.count) continue;
        KineticExperiment* e = kSystem.experiments.vec[index];
        if (!e || !e->isMaster() || ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotPanel", index).c_str()))
            continue;
        if (ZUI* panel = experimentPlotCellBuild(e, index)) panels.push_back(panel);
        built++;
    }
    if (cellsBuilt == cellsWaiting.size()) experimentPlotCellsForget();
    else zMsgQueue("type=Kin_ExperimentPlotCellsBuild __countdown__=1");
    if (!built) return;
    // The grid kept the new panels' places; they take them now, framed as the others.
    plotsLayoutBuilt(panels);
    experimentPlotsUpdateFrameColor();
}

namespace {
ZMsgRegister registerPlotCellsBuild("Kin_ExperimentPlotCellsBuild", handleKin_ExperimentPlotCellsBuild);
}  // namespace
