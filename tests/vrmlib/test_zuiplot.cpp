// The 2-D plot widget: the mapping of its range onto pixels for linear and log
// axes (values worked by hand), zoom, pan, box zoom and restore driven by the
// messages the mouse layer makes, the messages it queues in plot units, and,
// in a hidden window, a sine callback that draws inside the widget only.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plot.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui_fixture.h"
#include "zui_gl_fixture.h"
#include "zuiplot.h"

namespace {

class PlotTest : public ZuiTest {
  protected:
    ZUIPlot* plot = nullptr;
    void SetUp() override {
        ZuiTest::SetUp();
        plot = (ZUIPlot*)ZUI::factory("plot", "ZUIPlot");
        plot->w = 100;
        plot->h = 100;
    }
    void send(const std::string& text) {
        ZHashTable* m = zHashTable("%s", text.c_str());
        plot->handleMsg(m);
        delete m;
    }
};

struct ViewCase {
    const char* name;
    const char* props;  // "key=value" pairs put on the plot
    double left, bottom, right, top;
};

TEST_F(PlotTest, VisibleRangeForLinearAndLogAxes) {
    const ViewCase cases[] = {
        {"fresh", "", -1, -1, 1, 1},
        {"scaleX 2", "scaleX=2", -2, -1, 2, 1},
        {"pan 10 pixels", "transX=10", -1.2, -1, 0.8, 1},
        {"pan up 50 pixels", "transY=50", -1, -2, 1, 0},
        {"log x", "plotLogX=1 minLogscaleExponentX=-3 x1=100", -3, -1, 2, 1},
        {"log x edge not above", "plotLogX=1 minLogscaleExponentX=-3 x1=0.0001", -3, -1, -2, 1},
        {"log x zero product", "plotLogX=1 minLogscaleExponentX=-3 x1=0", -3, -1, 0, 1},
        {"log y whole decade", "plotLogY=1 minLogscaleExponentY=-1 y1=50", -1, -1, 1, 2},
    };
    for (const ViewCase& c : cases) {
        ZUIPlot* p = (ZUIPlot*)ZUI::factory(nullptr, "ZUIPlot");
        ZHashTable* props = zHashTable("%s", c.props);
        for (int i = 0; i < props->size; i++) {
            if (props->getKey(i)) p->putS(props->getKey(i), props->getS(props->getKey(i)));
        }
        delete props;
        ZUIPlotView v = p->computeView(100, 100);
        EXPECT_NEAR(v.left, c.left, 1e-6) << c.name;
        EXPECT_NEAR(v.bottom, c.bottom, 1e-6) << c.name;
        EXPECT_NEAR(v.right, c.right, 1e-6) << c.name;
        EXPECT_NEAR(v.top, c.top, 1e-6) << c.name;
        EXPECT_NEAR(v.dx, (c.right - c.left) / 100, 1e-9) << c.name;
        p->die();
    }
}

TEST_F(PlotTest, EmptyRangesDrawOneHundredthHigh) {
    plot->putF("y0", 3);
    plot->putF("y1", 3);
    plot->putF("x0", 2);
    plot->putF("x1", 2);
    ZUIPlotView v = plot->computeView(100, 50);
    EXPECT_DOUBLE_EQ(v.dy, 0.01 / 50);
    EXPECT_DOUBLE_EQ(v.dx, 0.01 / 100);
    EXPECT_TRUE(std::isfinite(plot->mapCoordX(30, 1)));
    plot->h = 50;
    EXPECT_NEAR(plot->mapCoordY(50, 1), 3 + 0.01, 1e-12) << "the top row of a 0.01 high axis";
}

TEST_F(PlotTest, PixelsMapBackToWhatIsDrawn) {
    // Linear with pan: pixel 60 of -1..1 on 100 pixels, panned 10 right: -1.2 + 60 * 0.02.
    plot->putF("transX", 10);
    EXPECT_NEAR(plot->mapCoordX(60, 1), 0.0, 1e-6);
    EXPECT_NEAR(plot->mapCoordY(75, 1), 0.5, 1e-6);
    // Log x -3..2: the middle column is exponent -0.5; flag 0 gives the value.
    plot->putS("transX", nullptr);
    plot->putI("plotLogX", 1);
    plot->putD("minLogscaleExponentX", -3);
    plot->putF("x1", 100);
    EXPECT_NEAR(plot->mapCoordX(50, 1), -0.5, 1e-9);
    EXPECT_NEAR(plot->mapCoordX(50, 0), std::pow(10, -0.5), 1e-9);
    // Log y -1..2 (y1 50 rounds up a decade): the row at 2/3 of the height is exponent 1.
    plot->putI("plotLogY", 1);
    plot->putD("minLogscaleExponentY", -1);
    plot->putF("y1", 50);
    plot->h = 90;
    EXPECT_NEAR(plot->mapCoordY(60, 1), 1.0, 1e-6);
    EXPECT_NEAR(plot->mapCoordY(60, 0), 10.0, 1e-5);
}

// Markers at the ends of the range are drawn whole: "dataPadX" maps the range that many
// pixels inside the data area on both sides, and a pixel still maps back to what is drawn
// there. A plot too narrow to spare them keeps its whole width for the range.
TEST_F(PlotTest, DataPadMapsTheRangesEndsInsideTheDataArea) {
    plot->putF("x0", 0);
    plot->putF("x1", 3);
    plot->putF("dataPadX", 6);
    ZUIPlotView v = plot->computeView(100, 100);
    // 3 units over the 88 pixels between the pads.
    EXPECT_NEAR(v.dx, 3.0 / 88, 1e-9);
    EXPECT_NEAR((0 - v.left) / v.dx, 6, 1e-6);
    EXPECT_NEAR((v.right - 3) / v.dx, 6, 1e-6);
    EXPECT_NEAR(plot->mapCoordX(6, 1), 0, 1e-6);
    EXPECT_NEAR(plot->mapCoordX(94, 1), 3, 1e-6);
    ZUIPlotView narrow = plot->computeView(24, 100);
    EXPECT_NEAR(narrow.left, 0, 1e-9);
    EXPECT_NEAR(narrow.right, 3, 1e-9);
}

// A strip of buttons above the data takes the top of a plot at least three strips high;
// a lower plot keeps its whole height for the data, the buttons over its corner.
TEST_F(PlotTest, ButtonsStandAboveTheDataOfAPlotThreeStripsHigh) {
    plot->putI("buttonsAboveData", 1);
    ZUI* button = ZUI::factory(nullptr, "ZUIPanel");
    button->attachTo(plot);
    button->x = 75;
    button->w = 25;
    button->h = 20;
    // The strip: the button's 20 pixels and one more.
    const struct {
        float h;
        double top;
    } cases[] = {{34, 0}, {62, 0}, {63, 21}, {110, 21}};
    for (const auto& c : cases) {
        plot->h = c.h;
        button->y = c.h - 20;
        EXPECT_EQ(plot->computeView(100, c.h).dataTopPx, c.top) << c.h;
    }
}

TEST_F(PlotTest, FactoryDefaultsAndPreferredSize) {
    for (const char* k : {"x1", "y1", "scaleX", "scaleY"}) EXPECT_EQ(plot->getF(k), 1.f) << k;
    for (const char* k : {"x0", "y0"}) EXPECT_EQ(plot->getF(k), -1.f) << k;
    for (const char* k : {"permitTransX", "permitTransY", "permitScaleX", "permitScaleY"})
        EXPECT_EQ(plot->getI(k), 1) << k;
    float w = 0, h = 0;
    EXPECT_EQ(plot->layoutQueryNonContainer(500, 500, 500, 500, w, h, 1), 0);
    EXPECT_EQ(w, 100.f);
    EXPECT_EQ(h, 100.f);
}

TEST_F(PlotTest, WheelScalesOnlyPermittedAxesAndOnlyOverThePlot) {
    plot->x = 10;
    plot->y = 20;
    plot->putI("permitScaleY", 0);
    send("type=Key which=wheelforward x=50 y=50");
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.1f);
    EXPECT_FLOAT_EQ(plot->getF("scaleY"), 1.f);
    send("type=Key which=. x=50 y=50");
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.1f * 0.9f);
    send("type=Key which=wheelbackward x=500 y=50");
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.1f * 0.9f);
}

TEST_F(PlotTest, RightDragPansAndMiddleDragZooms) {
    send("type=ZUIMouseClickOn dir=D which=R localX=40 localY=40");
    EXPECT_FLOAT_EQ(plot->getF("dragStartX"), 40.f);
    send("type=ZUIExclusiveMouseDrag r=1 localX=55 localY=30");
    EXPECT_FLOAT_EQ(plot->getF("transX"), 15.f);
    EXPECT_FLOAT_EQ(plot->getF("transY"), -10.f);
    send("type=ZUIMouseReleaseDrag localX=55 localY=30");
    EXPECT_TRUE(takeQueued().empty()) << "a plain pan queues nothing";

    plot->putI("permitScaleY", 0);
    send("type=ZUIMouseClickOn dir=D which=M localX=40 localY=40");
    send("type=ZUIExclusiveMouseDrag m=1 localX=90 localY=90");
    EXPECT_NEAR(plot->getF("scaleX"), std::exp(-1.0), 1e-6);
    EXPECT_FLOAT_EQ(plot->getF("scaleY"), 1.f);
    send("type=ZUIMouseReleaseDrag localX=90 localY=90");
}

TEST_F(PlotTest, ModifiedRightClickQueuesPlotCoordinates) {
    plot->putS("sendMsgOnRClick", "type=Picked");
    send("type=ZUIMouseClickOn dir=D which=R ctrl=1 localX=75 localY=25");
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type"), "Picked");
    EXPECT_DOUBLE_EQ(q[0]->getD("x"), 0.5);
    EXPECT_DOUBLE_EQ(q[0]->getD("y"), -0.5);
    EXPECT_EQ(q[0]->getI("shift"), 0);
    EXPECT_EQ(q[0]->getI("ctrl"), 1);
    EXPECT_EQ(q[0]->getI("alt"), 0);
    freeAll(q);
    EXPECT_FALSE(plot->has("dragStartX")) << "no pan without dragOnRClick";
    plot->putI("dragOnRClick", 1);
    send("type=ZUIMouseClickOn dir=D which=R ctrl=1 localX=75 localY=25");
    EXPECT_TRUE(plot->has("dragStartX"));
    dropQueued();
}

TEST_F(PlotTest, BoxZoomNeedsAltAndRestoresTheFirstRange) {
    plot->putI("boxZoom", 1);
    plot->putF("scaleX", 2);
    auto box = [&](int alt) {
        send("type=ZUIMouseClickOn dir=D which=L localX=25 localY=50");
        send("type=ZUIExclusiveMouseDrag l=1 localX=75 localY=100");
        EXPECT_FLOAT_EQ(plot->getF("dragCurrentX"), 75.f);
        send("type=ZUIMouseReleaseDrag localX=75 localY=100 alt=" + std::to_string(alt));
        EXPECT_FALSE(plot->has("dragCurrentX"));
    };
    box(0);
    EXPECT_FLOAT_EQ(plot->getF("x0"), -1.f) << "no zoom without alt";
    box(1);
    // x: -2..2 on 100 pixels, columns 25..75 -> -1..1; y: rows 50..100 of -1..1 -> 0..1.
    EXPECT_FLOAT_EQ(plot->getF("x0"), -1.f);
    EXPECT_FLOAT_EQ(plot->getF("x1"), 1.f);
    EXPECT_FLOAT_EQ(plot->getF("y0"), 0.f);
    EXPECT_FLOAT_EQ(plot->getF("y1"), 1.f);
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.f);
    box(1);
    EXPECT_FLOAT_EQ(plot->getF("x0"), -0.5f);
    EXPECT_FLOAT_EQ(plot->getF("y0"), 0.5f);
    send("type=ZUIMouseReleaseDrag localX=75 localY=100 doubleClick=1");
    EXPECT_FLOAT_EQ(plot->getF("x0"), -1.f);
    EXPECT_FLOAT_EQ(plot->getF("y0"), -1.f);
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 2.f);
    EXPECT_FALSE(plot->has("boxZoomCachedExtents"));

    box(1);
    plot->putF("transX", 5);
    zMouseMsgX = 500;
    send("type=KeyDown which=ctrl_w");
    EXPECT_FLOAT_EQ(plot->getF("x0"), -1.f) << "ctrl_w away from the plot";
    zMouseMsgX = 50;
    zMouseMsgY = 50;
    send("type=KeyDown which=ctrl_w");
    EXPECT_FLOAT_EQ(plot->getF("x0"), -1.f);
    EXPECT_FLOAT_EQ(plot->getF("y0"), -1.f);
    EXPECT_FALSE(plot->has("transX"));
}

// --- drawing ---------------------------------------------------------------------

std::vector<int> g_calls;

void rangedRecorder(int id, float, float, float, float, float, float) { g_calls.push_back(id); }
void unrangedRecorder(int id) { g_calls.push_back(1000 + id); }
void secondRecorder(int id) { g_calls.push_back(2000 + id); }

class PlotGLTest : public ZuiGLTest {
  protected:
    // Draws the tree into the recorder, so that nothing is rasterised.
    void renderRecorded() {
        beginCapture(GL_3D);
        ZUI::zuiRenderTree(root);
        endCapture();
    }
};

TEST_F(PlotGLTest, SineCallbackDrawsInsideTheWidgetOnly) {
    ZUI* p = place("ZUIPlot", "plot", 200, 100, 300, 200);
    p->putI("skipGrid", 1);
    p->putP("rangedCallback", (void*)&ZUIPlot::plotCallback);
    beginCapture(GL_3D_COLOR);
    ZUI::zuiRenderTree(root);
    std::vector<Vtx> red;
    for (const Vtx& v : vertices(endCapture(), GL_LINE_TOKEN))
        if (v.r == 255 && v.g == 0 && v.b == 0) red.push_back(v);
    ASSERT_GT(red.size(), 100u);
    float minX = 1e9f, maxX = -1e9f;
    for (const Vtx& v : red) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        // y = sin(10 x) on -1..1 over 200 rows from 100: centre row 200, amplitude 100.
        EXPECT_GE(v.y, 99.f);
        EXPECT_LE(v.y, 301.f);
    }
    EXPECT_NEAR(minX, 200.f, 1.5f);
    EXPECT_NEAR(maxX, 500.f, 2.f);
}

TEST_F(PlotGLTest, RangedCallbackWinsAndTheSecondAlwaysRuns) {
    ZUI* p = place("ZUIPlot", "plot", 0, 0, 100, 100);
    p->putI("skipGrid", 1);
    p->putI("userid", 7);
    p->putP("unrangedCallback", (void*)&unrangedRecorder);
    p->putP("unrangedCallback2", (void*)&secondRecorder);
    g_calls.clear();
    renderRecorded();
    EXPECT_EQ(g_calls, (std::vector<int>{1007, 2007}));
    p->putP("rangedCallback", (void*)&rangedRecorder);
    g_calls.clear();
    renderRecorded();
    EXPECT_EQ(g_calls, (std::vector<int>{7, 2007}));
    p->w = 0;
    g_calls.clear();
    renderRecorded();
    EXPECT_TRUE(g_calls.empty()) << "a plot without area draws nothing";
}

struct RecordedLabel {
    std::string text;
    float x, y;
};
std::vector<RecordedLabel> g_labels;
void labelRecorder(const char* text, float x, float y) { g_labels.push_back({text, x, y}); }

float textWidth(const std::string& text) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text.c_str(), w, h, d, "controls");
    return w;
}

// A 300 x 200 plot of -1..1 at (200, 100) with its y labels outside: the labels end 4
// pixels left of a data area that starts the widest label and two gaps of 4 from the
// widget's edge, the data and the x labels keep right of it, and a click, a box zoom and
// the mapping read the range across that area alone.
TEST_F(PlotGLTest, YLabelsOutsideLeaveTheDataItsOwnArea) {
    ASSERT_EQ(zglFontLoad("controls", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.f), 1);
    ASSERT_GT(textWidth("-0.5"), 10);
    ZUIPlot* p = (ZUIPlot*)place("ZUIPlot", "plot", 200, 100, 300, 200);
    p->putI("yLabelsOutside", 1);
    p->putP("rangedCallback", (void*)&ZUIPlot::plotCallback);
    g_labels.clear();
    plotGridOutput = {plotGridOutputDefault.lines, labelRecorder};
    beginCapture(GL_3D_COLOR);
    ZUI::zuiRenderTree(root);
    std::vector<Vtx> red;
    for (const Vtx& v : vertices(endCapture(), GL_LINE_TOKEN))
        if (v.r == 255 && v.g == 0 && v.b == 0) red.push_back(v);
    plotGridOutput = plotGridOutputDefault;

    // The y labels stand at the rows of their values: -1 at the bottom row 100, the
    // others on their lines, "1" under the top edge at 300.
    // The y labels end left of the data area, the x labels start in it.
    ZUIPlotView v = p->computeView(300, 200);
    std::vector<RecordedLabel> ys, xs;
    float widest = 0;
    for (const RecordedLabel& l : g_labels) {
        if (l.x + textWidth(l.text) > 200 + v.dataLeftPx) {
            xs.push_back(l);
        } else {
            ys.push_back(l);
            widest = std::max(widest, textWidth(l.text));
        }
    }
    ASSERT_GE(ys.size(), 3u);
    double margin = std::ceil(widest + 8);
    EXPECT_DOUBLE_EQ(v.dataLeftPx, margin);
    EXPECT_NEAR(v.dx, 2 / (300 - margin), 1e-12);
    for (const RecordedLabel& l : ys) {
        EXPECT_NEAR(l.x + textWidth(l.text), 200 + margin - 4, 1e-3) << l.text;
        double value = std::stod(l.text);
        double row = 100 + (value + 1) * 100;
        if (value < 1) {
            EXPECT_NEAR(l.y, row, 1e-3) << l.text;
        }
    }
    ASSERT_GE(xs.size(), 3u);
    for (const RecordedLabel& l : xs) EXPECT_GE(l.x, 200 + margin) << "x label " << l.text;
    ASSERT_GT(red.size(), 100u);
    float minX = 1e9f;
    for (const Vtx& vt : red) minX = std::min(minX, vt.x);
    EXPECT_NEAR(minX, 200 + margin, 1.5);

    // A quarter and three quarters across the data area are -0.5 and 0.5.
    double quarter = margin + (300 - margin) / 4, threeQuarters = margin + 3 * (300 - margin) / 4;
    p->putS("sendMsgOnLClick", "type=Picked");
    ZHashTable* click = zHashTable("type=ZUIMouseClickOn dir=D which=L localX=%.6f localY=150", quarter);
    p->handleMsg(click);
    delete click;
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(q[0]->getD("x"), -0.5, 1e-6);
    EXPECT_NEAR(q[0]->getD("y"), 0.5, 1e-6);
    freeAll(q);

    p->putS("sendMsgOnLClick", nullptr);
    p->putI("boxZoom", 1);
    for (std::string m : {std::string("type=ZUIMouseClickOn dir=D which=L localY=50 localX=") + std::to_string(quarter),
                          "type=ZUIExclusiveMouseDrag l=1 localY=150 localX=" + std::to_string(threeQuarters),
                          "type=ZUIMouseReleaseDrag alt=1 localY=150 localX=" + std::to_string(threeQuarters)}) {
        ZHashTable* msg = zHashTable("%s", m.c_str());
        p->handleMsg(msg);
        delete msg;
    }
    dropQueued();
    EXPECT_NEAR(p->getF("x0"), -0.5, 1e-5);
    EXPECT_NEAR(p->getF("x1"), 0.5, 1e-5);
    EXPECT_NEAR(p->getF("y0"), -0.5, 1e-5);
    EXPECT_NEAR(p->getF("y1"), 0.5, 1e-5);
}

}  // namespace
