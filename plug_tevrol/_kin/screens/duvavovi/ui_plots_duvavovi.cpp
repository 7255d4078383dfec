// ui_plots_duvavovi.cpp: the DuvAvovi scatter plots in the plot grid: the requests that
// make and delete them, their panels with a rotatable cloud of points, the rule that shows
// them, and the clicks on them.
#include "ui_plots_duvavovi.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "ui_plots.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuiplot3d.h"

namespace {

// Builds and manages the cards that show a fit set as points in three parameters. A scatter plot's
// data lives in gDuvAvoviData.duvAvoviPlots, and its id ties everything together: it is part of
// the widget names, goes with the clicks as fsId and is what the draw callbacks look the data up
// by. A request checks three parameter names, creates the data and rebuilds the list;
// createDuvavoviPlotUI makes the card and duvavoviPlotsUpdateVisibility decides whether it shows.
// List icons come from the same plot builder and draw the same cloud.
const char* const kPanel = "Kin_DuvavoviPlotPanel_";

DuvAvoviPlotData& scatterPlots() { return gDuvAvoviData.duvAvoviPlots; }

// Gives -1 for data without an id.
int plotId(PlotData* pd) { return pd->properties.getI("id", -1); }

// A missing widget counts as not selected, and the result is 0 or 1.
int widgetSelected(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && z->getI("selected", 0);
}

// The cloud: one point per fit at its three parameter values; icon points stay small
// enough to keep inside a 30-pixel icon.
void cloudDraw(int id, bool icon) {
    PlotData* pd = scatterPlots().getPlotDataFromId(id);
    // The large plot's widget must exist too, even when an icon is being drawn; otherwise nothing
    // is drawn.
    if (!pd || !ZUI::zuiFindByName(kinWidgetName("Kin_DuvavoviPlot_", id).c_str())) return;
    ZMat& m = pd->values;
    // Rows are parameters and columns are fits, so three rows are needed for x, y and z.
    if (m.rows < 3) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glPointSize((icon ? 3.0f : duvavoviScatterPointSize(m.cols)) * ZUI_SCALING);
    glColor4ub(220, 40, 40, 220);
    glBegin(GL_POINTS);
    for (int k = 0; k < m.cols; k++) glVertex3d(m.getD(0, k), m.getD(1, k), m.getD(2, k));
    glEnd();
    // The modes switched on above are switched off again, so that they don't leak into whatever is
    // drawn next.
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}

void scatterDraw(int id) { cloudDraw(id, false); }

// The row icon draws the large plot's cloud, under the id it was given.
void scatterIconDraw(int id) { cloudDraw(id, true); }

}  // namespace

// Points shrink as the cloud grows, so that dense clouds don't merge into a blot. The limits
// belong to the next smaller size: 99 points give 8, 100 give 5 and 1000 give 1.5.
float duvavoviScatterPointSize(int n) { return n < 20 ? 10.0f : n < 100 ? 8.0f : n < 1000 ? 5.0f : 1.5f; }

// ---------------------------------------------------------------------------
// Panels and plots
// ---------------------------------------------------------------------------

void setPlotDimsFromData(ZUI* plot, PlotData* pd) {
    ZMat& m = pd->values;
    // Rows the data does not have keep the range 0 to 0; a fourth row is optional and ends up in
    // w0 and w1.
    float lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4 && r < m.rows; r++) {
        // Without this, a matrix with no columns would leave FLT_MAX and -FLT_MAX as its limits
        // instead of 0.
        if (m.cols == 0) break;
        lo[r] = FLT_MAX;
        hi[r] = -FLT_MAX;
        for (int k = 0; k < m.cols; k++) {
            float v = (float)m.getD(r, k);
            lo[r] = std::min(lo[r], v);
            hi[r] = std::max(hi[r], v);
        }
    }
    // The x axis is pulled down to 0 when the smallest value is below 0.1, but never cuts off
    // negative ones: 0.05 gives 0, 0.5 stays 0.5 and -2 stays -2.
    float x0 = lo[0] < 0.1f ? std::min(0.0f, lo[0]) : lo[0];
    // About five percent of the y span as room at both ends: values from 10 to 30 give a border of
    // about 1 and a range of about 9 to 31. If all y values are equal, the border is 0.
    float border = (hi[1] - lo[1]) * 0.04999995231628418f;
    float y0 = lo[1] - border, y1 = hi[1] + border;
    plot->putF("scaleX", 1);
    plot->putF("x0", x0);
    plot->putF("x1", hi[0]);
    plot->putF("transX", 0);
    plotPutRangeY(plot, y0, y1, border);
    plot->putS("boxZoomCachedExtents", nullptr);
    plot->putF("z0", lo[2]);
    plot->putF("z1", hi[2]);
    // The ranges are kept with the data as well as on the widget; the fourth row's range is stored
    // only here.
    ZHashTable& p = pd->properties;
    p.putF("x0", x0);
    p.putF("x1", hi[0]);
    p.putF("y0", y0);
    p.putF("y1", y1);
    p.putF("z0", lo[2]);
    p.putF("z1", hi[2]);
    p.putF("w0", lo[3]);
    p.putF("w1", hi[3]);
}

// Shared by the cards and the list icons. withButton adds the maximize button that only the cards
// have; the caller sets the draw callback and the id.
ZUI* createZUIPlotForDuvavovi(PlotData* pd, const char* name, int withButton) {
    ZUI* plot = ZUI::factory(name, "ZUIPlot3d");
    ZHashTable& p = pd->properties;
    plot->putS("quadColor", "spectraBackColor");
    plot->putS("quadGridColor", "spectraGridColor");
    plot->putS("axesColor", "spectraAxesColor");
    // The plots' own dark ground: the axes and tick labels read on it as on every plot.
    plot->putS("panelColor", "plotBackground");
    plot->putS("layout_cellFill", "wh");
    plot->putS("gridLegendColor", "plotLegendColor");
    // Tick labels as tall as the 2-D plots' ones, however small the cell.
    plot->putF("legendTextPixels", kCloudLabelPixels);
    plot->putS("x-label", p.getS("row0", ""));
    plot->putS("y-label", p.getS("row1", ""));
    plot->putS("z-label", p.getS("row2", ""));
    // Moving and scaling are switched off, so the ranges set from the data stay as they are.
    for (const char* k : {"permitScaleX", "permitScaleY", "permitTransX", "permitTransY"}) plot->putI(k, 0);
    if (withButton) {
        int id = plotId(pd);
        // The button shows "<" if this very plot is already the maximized one, which takes both
        // the type and the id, since ids alone don't tell plot types apart.
        int alone = projectOptions.getI("maximizePlotType", -1) == PLOT_DUVAVOVI &&
                    projectOptions.getI("maximizePlotId", -1) == id;
        plot->container = 1;
        // In the top right, as on the 2-D plots, whose y tick labels take the left edge.
        plot->putS("pack_side", "r");
        ZUI* button = kinMakeWidget("ZUIButton", plot);
        button->putS("text", alone ? "<" : ">");
        button->putS("font", "verdana8");
        // One press sends two messages: the first maximizes the plot, the second selects it as a
        // click on it would.
        button->putKeyStr("sendMsg", "type=Kin_MaximizePlot plotType=2 id=%d buttonName=%s; type=Kin_DuvavoviPlotClicked fsId=%d",
                          id, button->name, id);
    }
    setPlotDimsFromData(plot, pd);
    return plot;
}

// Builds a card from the outside in: panel, coloured frame, title, plot. The data must have a
// "name" property. The panel is named after the id, which is how duvavoviPlotsUpdateVisibility
// finds it later.
ZUI* createDuvavoviPlotUI(PlotData* pd) {
    zassert(pd->properties.has("name") && "name");
    int id = plotId(pd);
    ZUI* panel = kinMakeWidget("ZUIPanel", nullptr, kinWidgetName(kPanel, id));
    panel->putI("panelColor", (int)0xC0C0C0FF);
    panel->putI("panelFrame", 0);
    kinIndent(panel, 5);
    panel->putI("layoutManual", 1);
    kinPackFilled(panel);
    // Only a first state from the plot's own flag and the open view; duvavoviPlotsUpdateVisibility
    // applies the full rule.
    panel->putI("hidden", !pd->properties.getI("plot", 0) || bDisplayDuvavovi);

    ZUI* frame = kinMakeWidget("ZUIPanel", panel);
    // The frame's colour marks the selected plot; it is read from the data here, so a rebuilt card
    // keeps its highlight.
    frame->putS("panelColor", pd->properties.getI("highlight", 0) ? "dataFrameSelected" : "dataFrameNormal");
    frame->putI("panelFrame", 3);
    kinIndent(frame, 10);
    frame->putS("layout_cellFill", "wh");
    kinPackFilled(frame);
    frame->putS("pack_side", "b");

    ZUI* title = kinMakeWidget("ZUIPanel", frame);
    title->putI("panelColor", 0);
    title->putS("layout", "pack");
    title->putS("pack_side", "t");
    title->putI("layout_indentT", 5);
    ZUI* label = kinMakeWidget("ZUIText", title, kinWidgetName("Kin_DuvavoviPlotLabel_", id));
    label->putS("font", "subheader");
    label->putS("layout_cellAlign", "w");
    // A long name wraps inside its card instead of running over the next one.
    label->putI("wordWrap", 1);
    label->putS("text", pd->properties.getS("name", ""));

    ZUI* plot = createZUIPlotForDuvavovi(pd, kinWidgetName("Kin_DuvavoviPlot_", id).c_str(), 1);
    plot->attachTo(frame);
    plot->putS("group", "Kin_DuvavoviPlots");
    plot->putI("userid", id);
    plot->putP("unrangedCallback", (void*)(ZUIPlot3dCallback)scatterDraw);
    plot->putKeyStr("sendMsgOnLClick", "type=Kin_DuvavoviPlotClicked left=1 fsId=%d", id);
    plot->putKeyStr("sendMsgOnRClick", "type=Kin_DuvavoviPlotClicked right=1 fsId=%d", id);

    // The new panel would otherwise be able to cover Kin_ModelViewFS, so that one is moved above
    // it.
    zMsgQueue("type=ZUIOrderAbove toMove=Kin_ModelViewFS reference=%s", kinWidgetName(kPanel, id).c_str());
    return panel;
}

// The icon of a list row (ui_zuilist_duvavovi.cpp).
ZUI* duvavoviIconPlotCreate(PlotData* pd) {
    // Made without a name, because the large plot already uses the name that goes with this id,
    // and without a button, for which 30 pixels leave no room.
    ZUI* icon = createZUIPlotForDuvavovi(pd, nullptr, 0);
    icon->putI("layout_forceH", 30);
    icon->putI("layout_forceW", 30);
    icon->putI("isIconic", 1);
    icon->putS("layout_cellAlign", "e");
    icon->putI("userid", plotId(pd));
    icon->putI("skipGrid", 1);
    icon->putP("unrangedCallback", (void*)(ZUIPlot3dCallback)scatterIconDraw);
    return icon;
}

void updateDuvavoviLegend(PlotData* pd) {
    // A plot's data may exist without a card, in which case there is no label to change.
    ZUI* label = ZUI::zuiFindByName(kinWidgetName("Kin_DuvavoviPlotLabel_", plotId(pd)).c_str());
    if (!label) return;
    label->putS("text", pd->properties.getS("name", ""));
    label->dirty(0, 0, 0, 0);
}

// Shows a card when its "plot" flag is set, the DuvAvovi view is closed, the DuvAvovi editor is on
// screen and no other plot is maximized. Returns how many cards are shown.
int duvavoviPlotsUpdateVisibility() {
    int single = widgetSelected("plotSingleExp"), editorFS = plotScreenShown("toggleDuvAvoviEditor");
    // Single-experiment display holds the cards back, but only while the experiment editor is on
    // screen.
    int allow = !(single && plotScreenShown("toggleExperimentEditor"));
    if (scatterPlots().plots.count == 0) return 0;
    int maxId = projectOptions.getI("maximizePlotId", -1), maxType = projectOptions.getI("maximizePlotType", -1);
    int count = 0;
    for (int i = 0; i < scatterPlots().plots.count; i++) {
        PlotData* pd = scatterPlots().plots.vec[i];
        if (!pd) continue;
        int id = plotId(pd);
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName(kPanel, id).c_str());
        if (!panel) continue;
        // A negative maxId means nothing is maximized. With maxId 3 of this type, only card 3
        // passes; with a plot of another type maximized, none does.
        int shown = pd->properties.getI("plot", 0) && !bDisplayDuvavovi && editorFS && allow &&
                    (maxId < 0 || (maxType == PLOT_DUVAVOVI && maxId == id));
        panel->putI("hidden", !shown);
        // shown is the result of a logical expression, so it adds exactly 0 or 1.
        count += shown;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

namespace {

void handleKin_GenParamScatterPanel(ZHashTable*) {
    if (ZUI* panel = ZUI::zuiFindByName("genParamScatterPanel")) {
        panel->putI("hidden", !panel->hidden);
        ZUI::layoutRequest();
    }
}

// Nothing is created until all three names have passed; the first one that fails is reported and
// ends the request.
void handleKin_GenParamScatterPlot(ZHashTable*) {
    if (!gDuvAvoviData.containsData() || !gDuvAvoviData.boundariesComplete) {
        zuiMessageBox("Scatter Plot", "You must complete at least 1D DuvAvovi to generate parameter scatter plots.", 0);
        return;
    }
    std::string names[3];
    for (int k = 0; k < 3; k++) {
        // The fields are numbered from 1, the array from 0, hence the k + 1 here and in the
        // message.
        ZUI* field = ZUI::zuiFindByName(kinWidgetName("scatterParam", k + 1).c_str());
        names[k] = field ? field->getS("text", "") : "";
        if (gDuvAvoviData.boundaryFitSet(names[k].c_str())) continue;
        std::string text = "You specified '" + names[k] + "' for parameter " + std::to_string(k + 1) +
                           ", but that parameter is not included in the DuvAvovi calculations.";
        zuiMessageBox("Scatter Plot", text.c_str(), 0);
        return;
    }
    // newScatterPlot takes char pointers; these point into the local strings, which have to
    // outlive the call and must not be changed before it.
    char* list[3] = {&names[0][0], &names[1][0], &names[2][0]};
    PlotData* pd = gDuvAvoviData.newScatterPlot(Kin_duvavoviColorBoundary, list);
    pd->properties.putI("plot", 1);
    // The list is taken down and built again so that it gets a row for the new plot.
    duvavoviListRemove();
    duvavoviListCreate(0);
}

void handleKin_DelDuvavoviPlot(ZHashTable*) {
    ListItem* row = nullptr;
    PlotData* pd = nullptr;
    // The selection is read before the list is removed, because the row it comes from goes away
    // with it.
    getDuvavoviListSelection(row, &pd);
    if (!row || !pd) return;
    // The order matters: the rows hold icons that look up this data, so they go before the data is
    // deleted, and the list is then rebuilt from what is left.
    duvavoviListRemove();
    scatterPlots().delPlotData(pd);
    duvavoviListCreate(0);
    plotsLayout();
}

void handleKin_DuvavoviPlotClicked(ZHashTable* msg) {
    int id = msg->getI("fsId", 0);
    PlotData* pd = scatterPlots().getPlotDataFromId(id);
    // A click can arrive for a plot that has been deleted since, so an unknown id is logged and
    // dropped.
    if (!pd) {
        trace("Kin_DuvavoviPlotClicked: no scatter plot %d; ignored\n", id);
        return;
    }
    setSelectedPlotData(pd, 1);
}

// These objects tie the message names to the handlers when they are constructed at program start;
// the handlers are local to this namespace and are reached through them.
ZMsgRegister registerGenParamScatterPanel("Kin_GenParamScatterPanel", handleKin_GenParamScatterPanel);
ZMsgRegister registerGenParamScatterPlot("Kin_GenParamScatterPlot", handleKin_GenParamScatterPlot);
ZMsgRegister registerDelDuvavoviPlot("Kin_DelDuvavoviPlot", handleKin_DelDuvavoviPlot);
ZMsgRegister registerDuvavoviPlotClicked("Kin_DuvavoviPlotClicked", handleKin_DuvavoviPlotClicked);

}  // namespace
