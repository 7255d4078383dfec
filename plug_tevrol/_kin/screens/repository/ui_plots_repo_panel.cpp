// ui_plots_repo_panel.cpp: the plot panel of a repository collection and its legend.
#include "ui_plots_repo_panel.h"

#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_ui_names.h"
#include "ui_plots_repo.h"
#include "ui_plots_repo_desc.h"
#include "zmsg.h"
#include "zui.h"

namespace {

// The source wraps inside the card instead of running past its edge; the lines under it
// keep one line each, cut with "..." where the card is narrow: a description naming many
// experiments would otherwise wrap over lines that the plot needs.
ZUI* legendText(ZUI* parent, const char* prefix, int id, const char* font, int wrap) {
    char name[48];
    snprintf(name, sizeof name, "%s%d", prefix, id);
    ZUI* t = kinMakeWidget("ZUIText", parent, name);
    t->putS("font", font);
    t->putI(wrap ? "wordWrap" : "elide", 1);
    return t;
}

}  // namespace

ZUI* createDataPlotUI(TraceCollection* c) {
    int id = c->properties.getI("id", -1);
    char name[48];
    snprintf(name, sizeof name, "Kin_DataPlotPanel%d", id);
    ZUI* panel = kinMakeWidget("ZUIPanel", nullptr, name);
    panel->putI("panelColor", (int)0xC0C0C0FF);
    panel->putI("panelFrame", 0);
    kinIndent(panel, 5);
    // The plot grid places the panel.
    panel->putI("layoutManual", 1);
    kinPackFilled(panel);
    panel->putKeyStr("sendMsg", "type=Kin_DataPlotPanelClicked left=1 repoId=%d", id);
    panel->putI("hidden", !c->properties.getI("plot", 0) || bDisplayDuvavovi);

    ZUI* frame = kinMakeWidget("ZUIPanel", panel);
    frame->putI("panelFrame", 3);
    kinIndent(frame, 10);
    frame->putS("layout_cellFill", "wh");
    kinPackFilled(frame);
    frame->putS("pack_side", "b");
    frame->putI("clipToBounds", 1);

    ZUI* legend = kinMakeWidget("ZUIPanel", frame);
    legend->putI("panelColor", 0);
    legend->putS("layout", "pack");
    legend->putS("pack_side", "t");
    legend->putI("layout_indentT", 5);
    legendText(legend, "Kin_DataPlotLabel", id, "subheader", 1)->putS("layout_cellAlign", "w");
    legendText(legend, "Kin_DataPlotExpDesc", id, "verdana8", 0);
    legendText(legend, "Kin_DataPlotStats", id, "verdana8", 0);
    dataPlotPanelShowSelected(panel, id, c->properties.getI("highlight", 0));

    snprintf(name, sizeof name, "Kin_DataPlot%d", id);
    ZUI* plot = createZUIPlotForData(c, name, 1, c->properties.getI("vsWavelength", 0), 1);
    plot->attachTo(frame);
    plot->putS("group", "Kin_DataPlots");
    plot->putI("userid", id);
    int is3d = c->properties.getI("dimensions", 0) == 3;
    plot->putP("unrangedCallback", is3d ? (void*)dataPlot3dCallback : (void*)dataPlotCallback);
    plot->putKeyStr("sendMsgOnLClick", "type=Kin_DataPlotClicked left=1 repoId=%d", id);
    plot->putKeyStr("sendMsgOnRClick", "type=Kin_DataPlotClicked right=1 repoId=%d", id);

    zMsgQueue("type=ZUIOrderAbove toMove=Kin_ModelViewFS reference=Kin_DataPlotPanel%d", id);
    updateDataLegend(c);
    return panel;
}

void dataPlotPanelShowSelected(ZUI* panel, int id, int selected) {
    ZUI* frame = panel ? panel->headChild : nullptr;
    if (!frame) return;
    frame->putS("panelColor", selected ? "dataFrameSelected" : "dataFrameNormal");
    // The legend reads on either ground: black on the yellow, white on the dark.
    for (const char* prefix : {"Kin_DataPlotLabel", "Kin_DataPlotExpDesc", "Kin_DataPlotStats"}) {
        std::string name = prefix + std::to_string(id);
        if (ZUI* t = ZUI::zuiFindByName(name.c_str())) t->putI("textColor", selected ? 0x000000FF : (int)0xFFFFFFFF);
    }
    frame->dirty(0, 0, 0, 0);
}
