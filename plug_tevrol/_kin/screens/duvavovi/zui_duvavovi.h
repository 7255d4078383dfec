// zui_duvavovi.h: the plug-in's plot containers of the DuvAvovi view: ZUIPlotFrame (one
// plot with its axis legends), ZUI3d (a cell in which a callback draws a 3-D scene) and
// ZUIMultiPlots (a grid, row or column of frames or cells with a shared y legend). Their
// state lives in their properties. Main thread only, like every widget.
#pragma once

#include "zuipanel.h"

// One plot (its first child) with an x legend below and a y legend left of it.
class ZUIPlotFrame : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIPlotFrame)
    ZUIPlotFrame(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIPlotFrame(const ZUIPlotFrame&) = default;
    ~ZUIPlotFrame() override {}

    void render() override;
    void factoryInit() override;

    // Stores the legends and places the plot inside the space they leave.
    void setLegend(const char* xlegend, const char* ylegend, bool yVertical, int xLegendHeight, int yLegendWidth);
    ZUI* plot() { return headChild; }

    static ZUIPlotFrame templateCopy;
};

// A rectangle whose "userRender" callback draws a 3-D scene in the square -1..1.
class ZUI3d : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUI3d)
    ZUI3d(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUI3d(const ZUI3d&) = default;
    ~ZUI3d() override {}

    void render() override;

    static ZUI3d templateCopy;
};

typedef void (*ZUI3dRenderCallback)(ZUI3d* cell, int userid, void* userData);

// A container of plot frames or 3-D cells.
class ZUIMultiPlots : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIMultiPlots)
    ZUIMultiPlots(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIMultiPlots(const ZUIMultiPlots&) = default;
    ~ZUIMultiPlots() override {}

    void render() override;
    void handleMsg(ZHashTable* msg) override;
    // Sets the manual layout of every child.
    virtual void layoutPlots();

    ZUIPlotFrame* addPlot(void* callback, const char* xlegend, const char* ylegend, bool yVertical,
                          int xLegendHeight, int yLegendWidth);
    ZUI3d* add3dPlot(void* render, void* userData, int padding);
    void setLegend(const char* xlegend, const char* ylegend, bool yVertical, int yLegendWidth);
    ZUIPlotFrame* getPlotFrame(int i);
    ZUI3d* getZUI3d(int i);

    static ZUIMultiPlots templateCopy;
};

typedef void (*ZUIMultiPlotsLayoutCallback)(ZUIMultiPlots* container);
