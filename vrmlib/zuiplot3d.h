// zuiplot3d.h: ZUIPlot3d, the 3-D plot area: a scene box with labelled axes,
// translucent back walls and a dotted grid, seen through the widget's own
// camera from the angles of a view mode. Like the 2-D plot it owns no data:
// ranges, colours and labels are properties and the creator draws in a
// callback. Arrow keys step animation frames; an animation callback lets other
// plots follow.
#pragma once

#include <string>
#include <vector>

#include "zuipanel.h"
#include "zviewpoint2.h"

// Drawing callback of "unrangedCallback(2)"; the creator's "userid" is passed.
typedef void (*ZUIPlot3dCallback)(int id);
class ZUIPlot3d;
// "animCallback": called after an animation key so that other plots follow.
typedef void (*ZUIPlot3dAnimCallback)(ZUIPlot3d* plot, ZHashTable* msg);

// The scene box: centre, half extents, axis scales and the bounds, scaled.
struct ZUIPlot3dBox {
    FVec3 center, half, scale;
    float left, right, bottom, top, nearZ, farZ;
};

// One label of a legend scale: the value printed and where it stands.
struct ZUIPlot3dLabel {
    float value;
    FVec3 at;
};

// A label as the last draw placed it: its text and its box in window pixels.
struct ZUIPlot3dLabelBox {
    std::string text;
    float x0, y0, x1, y1;
};

// 3-D plot widget.
class ZUIPlot3d : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIPlot3d)
    ZUIPlot3d(const char* className, const char* superName);
    ZUIPlot3d(const ZUIPlot3d&) = default;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override;
    void handleMsg(ZHashTable* msg) override;

    // The data ranges, z in exponents on a log axis. An empty or inverted axis
    // (which would divide by zero and take log10 of 0) becomes one unit long.
    void getRanges(float& x0, float& x1, float& y0, float& y1, float& z0, float& z1);
    ZUIPlot3dBox getSceneScaledDimsWithBorder(float border);
    // The box without axis scales; a non-zero border grows the half extents.
    ZUIPlot3dBox getSceneDimsWithBorder(float border);
    // 1 for modes 0 to 2 with the angles set; other modes leave them.
    static int getAnglesForViewmode(int mode, float& angleX, float& angleY);
    static void legendTickValues(float low, float high, float& first, float& step, int& count);
    // Where the labels of one scale stand (value rounded to the step).
    static std::vector<ZUIPlot3dLabel> legendScaleLabels(FVec3 a, FVec3 b, FVec3 tick,
                                                         float first, float offset, float step,
                                                         int count);
    // Labels in "gridLegendColor" when the plot has one, at least "legendTextPixels" tall
    // when it has that.
    void zglLegendScale(FVec3 a, FVec3 b, FVec3 tick, float first, float offset, float step,
                        float count, FVec3 textScale, const char* title, int isLog);
    // By how much labels drawn with the text scales k under the current matrices must grow
    // to stand pixels tall; 1 when they already do, pixels is 0 or nothing projects.
    static float legendTextGrowth(FVec3 k, float pixels);
    // Every how many steps from zero an axis prints its tick label so that, as the current
    // matrices show them with the text scales k, no two labels meet (the first one always
    // printed); and whether label l is printed at that stride.
    static int legendLabelStride(const std::vector<ZUIPlot3dLabel>& labels, FVec3 k, float step, int isLog);
    static bool legendLabelShown(const ZUIPlot3dLabel& l, const std::vector<ZUIPlot3dLabel>& labels, float step,
                                 int stride);
    void drawLegendAxes();
    // Data z is drawn at zShift - z, mirrored inside the box like the z labels.
    float zShift();
    void stepAnimation(int step);
    void sendMouseMsg(const char* text, float mx, float my, int shift, int ctrl, int alt);

    // Every tick label and axis name the last draw printed. Each one lies inside the
    // widget and keeps a gap from every other one: a label that would leave the widget is
    // moved in, a name that meets a label moves out from its axis, and a tick label that
    // still meets one placed before it is left out.
    std::vector<ZUIPlot3dLabelBox> drawnLabels;

    ZViewpoint camera;
    float angleX, angleY;  // view angles in degrees

    static ZUIPlot3d templateCopy;

  private:
    void applyViewmode();
    int mouseOver();
    void animationKey(ZHashTable* msg);
};
