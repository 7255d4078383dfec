// The colours the rates plot and the free-energy profile draw their lines, points and
// keys in, judged on a screenshot in the default 1024x700 window: each is drawn in its
// colour of the trace palette, and every colour of it reads on the ground the screen
// shows under it. The pictures need the shared display to themselves (a serial program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_duvavovi_plots.h"
#include "dlg_freeenergy.h"
#include "duvavovi_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_colors.h"
#include "zcontrast.h"
#include "zglfont.h"
#include "zui.h"
#include "zui_duvavovi.h"

namespace {

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

// A window rectangle as the screenshot's pixels: left, top row, width and height.
struct ShotBox {
    int x, y, w, h;
};
ShotBox onShot(const Rect& r) {
    ZUI* root = ZUI::zuiFindByName("root");
    return {(int)r.x0, (int)(root->h - r.y1), (int)(r.x1 - r.x0), (int)(r.y1 - r.y0)};
}

unsigned packed(const unsigned char* rgb) {
    return (unsigned)rgb[0] << 24 | (unsigned)rgb[1] << 16 | (unsigned)rgb[2] << 8 | 0xFFu;
}

// The colour most pixels of the box show: the ground under what is drawn thinly on it.
unsigned groundOnShot(const ScreenShot& shot, ShotBox b) {
    std::map<unsigned, int> seen;
    for (int y = std::max(b.y, 0); y < b.y + b.h && y < shot.h; y++)
        for (int x = std::max(b.x, 0); x < b.x + b.w && x < shot.w; x++) seen[packed(shot.at(x, y))]++;
    unsigned best = 0;
    int most = 0;
    for (const auto& c : seen)
        if (c.second > most) best = c.first, most = c.second;
    return best;
}

// Pixels of the box within 24 of colour c on every channel.
int pixelsOf(const ScreenShot& shot, ShotBox b, unsigned c) {
    auto near = [](int v, unsigned want) { return std::abs(v - (int)(want & 0xFF)) <= 24; };
    return shot.count(b.x, b.y, b.w, b.h,
                      [&](int r, int g, int bl) { return near(r, c >> 24) && near(g, c >> 16) && near(bl, c >> 8); });
}

// How unlike two colours look: the distance of their channels, red and blue weighted by
// the mean red as the eye weighs them (0 alike, about 765 black against white).
double colourDistance(unsigned a, unsigned b) {
    double ra = a >> 24, rb = b >> 24, dr = ra - rb;
    double dg = (double)((a >> 16) & 0xFF) - (double)((b >> 16) & 0xFF);
    double db = (double)((a >> 8) & 0xFF) - (double)((b >> 8) & 0xFF);
    double mean = (ra + rb) / 2;
    return std::sqrt((2 + mean / 256) * dr * dr + 4 * dg * dg + (2 + (255 - mean) / 256) * db * db);
}

// Colours of the trace palette closer than this are taken for one another.
const double kTraceColoursApart = 100;

// Every colour of the trace palette reads on ground and is unlike every other one.
void expectTraceColoursReadOn(unsigned ground, const char* where) {
    for (int i = 0; i < KIN_TRACE_COLOR_COUNT; i++)
        EXPECT_GE(zContrastRatio(KIN_TRACE_COLORS[i], ground), ZCONTRAST_MIN)
            << "colour " << i << " " << std::hex << KIN_TRACE_COLORS[i] << " on " << where << " " << ground;
    for (int i = 0; i < KIN_TRACE_COLOR_COUNT; i++)
        for (int j = i + 1; j < KIN_TRACE_COLOR_COUNT; j++)
            EXPECT_GE(colourDistance(KIN_TRACE_COLORS[i], KIN_TRACE_COLORS[j]), kTraceColoursApart)
                << "colours " << i << " and " << j;
}

class LegiblePictureTest : public ScreenTest {
  protected:
    void click(const char* name) { screentest::clickNamed(screen, name); }
    // A window with nothing to do draws at most once a second: after a second of frames
    // the screen shows the last change.
    ScreenShot drawnShot() {
        screen.runFor(1.1);
        return screen.screenshot();
    }
};

// The rates plot draws each rate's key name in the rate's colour of the trace palette
// (its points take the same), and every colour of it reads on both grounds the screen
// shows: the plots' and the see-through margin's under the key (the solid margin's is the
// plots' black).
TEST_F(LegiblePictureTest, RatesPlotColoursReadOnTheirGroundsAndStayApart) {
    screentest::startWithProject(screen);
    ZUIMultiPlots* norm = screentest::showRatesPlot(screen, {"k+1", "k-1", "k+12"});
    ASSERT_NE(norm, nullptr);
    ASSERT_TRUE(shown(norm));
    ZUIPlotFrame* frame = norm->getPlotFrame(0);
    ASSERT_NE(frame, nullptr);
    ScreenShot shot = drawnShot();
    ASSERT_GT(shot.w, 0);
    Rect area = windowRect(norm);
    std::vector<RatesKeyLine> key = normalizedPlotRatesKey(norm);
    ASSERT_EQ(key.size(), 3u);
    Rect margin{area.x0, area.y0 + key.back().y, area.x0 + normalizedPlotRatesMargin(), area.y1};
    unsigned keyGround = groundOnShot(shot, onShot(margin));
    unsigned plotGround = groundOnShot(shot, onShot(windowRect(frame->plot())));
    EXPECT_EQ(plotGround, KIN_PLOT_BACKGROUND);
    expectTraceColoursReadOn(keyGround, "the key's margin");
    expectTraceColoursReadOn(plotGround, "the plots");
    // However see-through the margin is set, its ground lies between black and the root's.
    expectTraceColoursReadOn(screen.widget("root")->getColorI("panelColor"), "the margin at its lightest");
    for (size_t d = 0; d < key.size(); d++) {
        const RatesKeyLine& k = key[d];
        Rect r{area.x0 + k.x, area.y0 + k.y, area.x0 + k.x + k.w, area.y0 + k.y + k.h};
        EXPECT_GT(pixelsOf(shot, onShot(r), kinTraceColor((int)d)), 3) << k.text << " is not drawn in its colour";
    }
}

// The free-energy dialog, opened by its button: the path's curve and its state labels are
// drawn whole in the path's colour of the trace palette, every colour of which reads on the
// plot's ground.
TEST_F(LegiblePictureTest, FreeEnergyCurveAndStateLabelsReadOnThePlot) {
    screentest::startWithProject(screen);
    if (!shown(screen.widget("freeEnergyProfile"))) click("toggleModelEditor");
    click("freeEnergyProfile");
    ZUI* plot = screen.widget("kinFreeEnergyDialog/dialogPlot");
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(shown(plot));
    ScreenShot shot = drawnShot();
    ASSERT_EQ(freeEnergyLabels.size(), 1u);
    ASSERT_GT(shot.w, 0);
    Rect p = windowRect(plot);
    unsigned ground = groundOnShot(shot, onShot(p));
    EXPECT_EQ(ground, KIN_PLOT_BACKGROUND);
    expectTraceColoursReadOn(ground, "the free-energy plot");
    EXPECT_GT(pixelsOf(shot, onShot(p), kinTraceColor(0)), 100) << "the curve in its colour";
    int labels = 0;
    std::string font = "verdana" + std::to_string(labelOpenGLFontSize[labelFontSizeIndex]);
    float lineH = zglFontGetLineH(font.c_str());
    for (const feName& pt : freeEnergyLabels[0]) {
        if (pt.isTransition) continue;
        float w = 0, h = 0, d = 0;
        zglFontGetDim(pt.name, w, h, d, font.c_str());
        Rect r{pt.screenX, pt.screenY, pt.screenX + w, pt.screenY + lineH};
        EXPECT_TRUE(r.x0 >= p.x0 && r.x1 <= p.x1 && r.y0 >= p.y0 && r.y1 <= p.y1) << pt.name << " leaves the plot";
        EXPECT_GT(pixelsOf(shot, onShot(r), kinTraceColor(0)), 3) << pt.name << " is not drawn in its colour";
        labels++;
    }
    EXPECT_GE(labels, 2);
}

}  // namespace
