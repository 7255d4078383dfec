// zuiplot.h: ZUIPlot, the 2-D plot area. It owns no data: the visible range,
// zoom, pan and log flags are properties, and the creator draws its data in a
// callback stored as a pointer property, in plot coordinates (exponents on a
// log axis). With "yLabelsOutside" set the y labels stand left of the data area
// (kept as wide as that of the plot "yLabelsAlignWith" names); with "buttonsAboveData"
// set its child buttons keep a strip above it, where a top y label left of the data
// may stand on its line. Right drag pans,
// middle drag and the wheel zoom, a left drag can draw a zoom box; clicks and
// drags can be queued as messages in plot units.
#pragma once

#include "zuipanel.h"

// Drawing callbacks a creator stores in "rangedCallback" and "unrangedCallback(2)".
typedef void (*ZUIPlotRangedCallback)(int id, float left, float bottom, float right, float top,
                                      float pixelW, float pixelH);
typedef void (*ZUIPlotUnrangedCallback)(int id);

// The visible rectangle in plot coordinates and the plot size of one pixel.
struct ZUIPlotView {
    double left, bottom, right, top;
    double dx, dy;
    // Pixels left of the data area, where the y labels stand ("yLabelsOutside" set); the
    // visible rectangle maps onto the rest of the widget.
    double dataLeftPx;
    // Pixels above the data area, where the plot's buttons stand ("buttonsAboveData" set).
    double dataTopPx = 0;
};

// 2-D plot widget; all of its state is in its properties.
class ZUIPlot : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIPlot)
    ZUIPlot(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIPlot(const ZUIPlot&) = default;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override;
    void handleMsg(ZHashTable* msg) override;

    // What render maps onto a widget of w x h pixels, pan included.
    ZUIPlotView computeView(float pw, float ph);
    // Plot coordinate of a local pixel column or row; on a log axis the
    // exponent with asExponent set, else 10 raised to it.
    double mapCoordX(float px, int asExponent);
    double mapCoordY(float py, int asExponent);
    // Queues "<text> x=.. y=.. shift=.. ctrl=.. alt=.." in plot units; null text: nothing.
    void sendMouseMsg(const char* text, float lx, float ly, int shift, int ctrl, int alt);
    // Sample ranged callback: y = sin(10 x) across the visible range in red.
    static void plotCallback(int id, float left, float bottom, float right, float top,
                             float pixelW, float pixelH);

    static ZUIPlot templateCopy;

  private:
    void computeViewY(ZUIPlotView& v, float ph);
    double ownYLabelMargin(float pw, float ph);
    double buttonStripPx(float ph);
    // How far the y labels left of the data area may reach above it: the button strip,
    // where no button stands over them.
    double labelRoomAbovePx(float pw, float ph);
    double yLabelMargin(float pw, float ph);
    void startDrag(ZHashTable* msg);
    void clickDown(ZHashTable* msg, int shift, int ctrl, int alt);
    void releaseDrag(ZHashTable* msg, int shift, int ctrl, int alt);
    void exclusiveDrag(ZHashTable* msg, int shift, int ctrl, int alt);
    void wheelKey(ZHashTable* msg);
    void applyBoxZoom();
    void restoreRange();
    void renderZoomBox();
    void applyGridColors();
};
