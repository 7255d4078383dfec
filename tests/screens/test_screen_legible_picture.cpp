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
#include "cpui_duvavovi.h"
#include "cpui_duvavovi_plots.h"
#include "dlg_freeenergy.h"
#include "duvavovi_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "kin_data.h"
#include "tbutil_plotcolors.h"
#include "ui_colors.h"
#include "ui_plots_exp.h"
#include "ui_plots_repo_panel.h"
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

// Of the box's pixels, the one that stands out most from ground: a text's or a line's core.
unsigned inkOnShot(const ScreenShot& shot, ShotBox b, unsigned ground) {
    unsigned ink = ground;
    for (int y = std::max(b.y, 0); y < b.y + b.h && y < shot.h; y++)
        for (int x = std::max(b.x, 0); x < b.x + b.w && x < shot.w; x++) {
            unsigned c = packed(shot.at(x, y));
            if (zContrastRatio(c, ground) > zContrastRatio(ink, ground)) ink = c;
        }
    return ink;
}

// c (0xRRGGBBAA) laid with its alpha over the opaque ground.
unsigned blended(unsigned c, unsigned ground) {
    unsigned a = c & 0xFF, out = 0xFF;
    for (int shift = 8; shift <= 24; shift += 8) {
        unsigned t = (c >> shift) & 0xFF, u = (ground >> shift) & 0xFF;
        out |= ((t * a + u * (255 - a) + 127) / 255) << shift;
    }
    return out;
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

// The mechanism graph's arrows, of reactions in no cycle and not lit, are drawn in their
// grey, which reads at 3:1 on the ground the screen shows under the graph.
TEST_F(LegiblePictureTest, GraphArrowsKeepThreeToOneOnTheGraph) {
    screentest::startWithProject(screen);
    ZUI* graph = screen.widget("Kin_ModelViewFS");
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(shown(graph));
    screen.send("type=Kin_ModelLayoutDefault");
    ASSERT_TRUE(screen.settle());
    // The pointer away from the graph: no arrow is lit.
    screentest::mouse(screen, "MouseMove", 'L', "U", 2, 2);
    ScreenShot shot = drawnShot();
    ASSERT_GT(shot.w, 0);
    ShotBox box = onShot(windowRect(graph));
    unsigned ground = groundOnShot(shot, box);
    EXPECT_EQ(ground, KIN_GRAPH_BACKGROUND);
    EXPECT_GT(pixelsOf(shot, box, KIN_GRAPH_ARROW_COLOR), 20) << "the arrows in their grey";
    // Once 80,80,80: 1.92:1.
    EXPECT_GE(zContrastRatio(KIN_GRAPH_ARROW_COLOR, ground), ZCONTRAST_MIN_GRAPHIC);
}

// The repository plot's points of the first three palette colours (red, green, blue) are
// drawn where they read at 3:1 on the plot's ground and on its grid, the blue lighter than
// the palette's pure blue.
TEST_F(LegiblePictureTest, RepositoryPointsKeepThreeToOneOnThePlot) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = new TraceCollection;
    for (int k = 0; k < 3; k++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, 40, 0, 0);
        t->cols = 40;
        for (int j = 0; j < 40; j++) {
            t->time[j] = j * 0.25;
            t->getColPtr(j)[0] = (1 + k) * std::exp(-j * 0.1);
        }
        t->attributes.putI("obsIndex", k);
        c->ids.add(projectData.add(t));
    }
    c->properties.putI("plot", 1);
    projectData.add(c);
    int id = c->properties.getI("id");
    ZUI* panel = createDataPlotUI(c);
    for (auto [key, expr] : {std::pair{"layoutManual_x", "0"}, {"layoutManual_y", "0"}, {"layoutManual_w", "W"},
                             {"layoutManual_h", "H"}})
        panel->putS(key, expr);
    panel->putI("hidden", 0);
    panel->attachTo(gPluginPanel);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget(("Kin_DataPlot" + std::to_string(id)).c_str());
    ASSERT_NE(plot, nullptr);
    ScreenShot shot = drawnShot();
    ASSERT_GT(shot.w, 0);
    ShotBox box = onShot(windowRect(plot));
    unsigned ground = groundOnShot(shot, box);
    EXPECT_EQ(ground, KIN_PLOT_BACKGROUND);
    for (int k = 0; k < 3; k++) {
        unsigned drawn = zContrastLegible((unsigned)getPlotColorI(k, 220, 0), kinPlotGround(), ZCONTRAST_MIN_GRAPHIC);
        unsigned seen = blended(drawn, ground);
        EXPECT_GT(pixelsOf(shot, box, seen), 100) << "trace " << k << " in " << std::hex << seen;
        EXPECT_GE(zContrastRatio(seen, ground), ZCONTRAST_MIN_GRAPHIC) << k;
        EXPECT_GE(zContrastRatio(blended(drawn, kinPlotGround()), kinPlotGround()), ZCONTRAST_MIN_GRAPHIC) << k;
    }
    // The palette's blue as it was drawn, 0,0,220 on black: 2.2:1.
    EXPECT_EQ(pixelsOf(shot, box, 0x0000DCFFu), 0);
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

// Every label of the 3-D surfaces' colour key, "(min)" first, read off the screenshot: its
// glyphs keep 4.5:1 against the ground around them.
TEST_F(LegiblePictureTest, SurfaceKeyLabelsReadOnTheirGround) {
    screentest::startWithProject(screen);
    screentest::fakeBestFit({"k+1", "k-1", "k+2"});
    DuvAvoviData& d = gDuvAvoviData;
    d.chi2Min = 1;
    d.chi2Max = 3;
    d.gridsComplete = 1;
    duvavoviViewMode = 2;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    ZUI* three = screen.widget("Kin_ZUIDuvavovi3D");
    ASSERT_NE(three, nullptr);
    ASSERT_TRUE(shown(three));
    ScreenShot shot = drawnShot();
    ASSERT_GT(shot.w, 0);
    std::vector<FSKeyLabelPlaced> labels = spectralLegendPlaced(three);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_NE(labels[0].text.find("(min)"), std::string::npos) << labels[0].text;
    Rect area = windowRect(three);
    for (const FSKeyLabelPlaced& l : labels) {
        Rect r{area.x0 + l.x, area.y0 + l.y, area.x0 + l.x + l.w, area.y0 + l.y + l.h};
        ShotBox b = onShot(r);
        unsigned ground = groundOnShot(shot, b), ink = inkOnShot(shot, b, ground);
        EXPECT_GE(zContrastRatio(ink, ground), ZCONTRAST_MIN)
            << l.text << ": " << std::hex << ink << " on " << ground;
        EXPECT_GE(zContrastRatio(l.color, KIN_GRAPH_BACKGROUND), ZCONTRAST_MIN) << l.text;
        EXPECT_GT(pixelsOf(shot, b, l.color), 3) << l.text << " is not drawn in its colour";
    }
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
}

}  // namespace
