// Tick labels of the plots in the default 1024x700 window, reached with the window's own
// events: the experiment plot moved by right drags, the DuvAvovi maps after a search
// started by its button and the concentration dialogs' log axes ticked by their boxes keep
// the labels of their last positions on both axes where those have room, at least three
// labels an axis where it has room, every label at its own grid line, inside its plot and
// none over another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "duvavovi_fixture.h"
#include "kin_data.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "plot.h"
#include "plotaxislabels.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "vsconc_fixture.h"
#include "zglfont.h"
#include "ui_plots_repo_panel.h"
#include "zui.h"
#include "zui_duvavovi.h"
#include "zuiplot.h"

namespace {

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

struct GridLabel {
    std::string text;
    Rect box;
};
std::vector<GridLabel> gridLabels;

void recordGridLabel(const char* text, float x, float y) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text, w, h, d, "controls");
    gridLabels.push_back({text, Rect{x, y, x + w, y + zglFontGetLineH("controls")}});
    plotGridOutputDefault.label(text, x, y);
}

// The labels every grid drew in one picture of the window (kept in the folder
// KIN_SCREENSHOT names, when set, as name.ppm).
void pictureWithLabels(ScreenHarness& screen, const char* name = "plot_labels") {
    gridLabels.clear();
    plotGridOutput = {plotGridOutputDefault.lines, recordGridLabel};
    const char* dir = getenv("KIN_SCREENSHOT");
    screen.screenshot(dir ? std::string(dir) + "/" + name + ".ppm" : "");
    plotGridOutput = plotGridOutputDefault;
}

// The text of the last whole step at or below hi (at or above it with up = 0).
std::string endText(double lo, double hi, int up) {
    double step = plotAxisStep(lo, hi);
    double v = up ? std::ceil(lo / step - 1e-9) * step : std::floor(hi / step + 1e-9) * step;
    if (std::fabs(v) < 1e-3 * step) v = 0;
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

bool has(const std::vector<GridLabel>& ls, const std::string& text) {
    for (const GridLabel& l : ls)
        if (l.text == text) return true;
    return false;
}

// The label's value: its text read back ("2e1" on a log axis is 20).
double labelValue(const GridLabel& l, int isLog) {
    double v = atof(l.text.c_str());
    return isLog ? std::log10(v) : v;
}

// The pixel of position v on an axis from lo to hi lengthPx long.
double linePx(double v, double lo, double hi, double lengthPx) { return (v - lo) / (hi - lo) * lengthPx; }

// The plot's labels as the last picture drew them: inside it, apart, three or more an
// axis (two on a short one), each at its own grid line (an x label 2 pixels right of it,
// a y label standing on it), and the highest and lowest positions labelled wherever their
// labels have room beside their lines. With outside set, the y labels stand left of the
// data area.
void expectLegibleAxes(ZUIPlot* plot, const std::string& what, int logX = 0, int outside = 0) {
    ASSERT_NE(plot, nullptr) << what;
    Rect r = windowRect(plot);
    // A plot with its y labels outside its data area maps the data right of them.
    ZUIPlotView view = plot->computeView(plot->w, plot->h);
    float dataLeft = (float)view.dataLeftPx, dataTop = (float)view.dataTopPx;
    if (outside) {
        EXPECT_GT(dataLeft, 0.f) << what << ": its y labels stand inside its data area";
    }
    double left = plot->mapCoordX(dataLeft, 1), right = plot->mapCoordX(plot->w, 1);
    double bottom = plot->mapCoordY(0, 1), top = plot->mapCoordY(plot->h - dataTop, 1);
    int logY = plot->getI("plotLogY", 0);
    double dataW = r.x1 - r.x0 - dataLeft, dataH = r.y1 - r.y0 - dataTop, lineH = zglFontGetLineH("controls");
    // Y labels left of the data stand on their lines up into the strip above it, where no
    // button reaches into their margin.
    double roomAbove = 0;
    if (dataLeft > 0) {
        roomAbove = dataTop;
        for (ZUI* b = plot->headChild; b; b = b->nextSibling)
            if (shown(b) && windowRect(b).x0 < r.x0 + dataLeft) roomAbove = 0;
    }
    std::vector<GridLabel> xs, ys;
    for (const GridLabel& l : gridLabels) {
        if (!l.box.meets(r)) continue;
        EXPECT_TRUE(l.box.x0 >= r.x0 - 0.5f && l.box.x1 <= r.x1 + 0.5f && l.box.y0 >= r.y0 - 0.5f &&
                    l.box.y1 <= r.y1 + 0.5f)
            << what << ": \"" << l.text << "\" is cut by the plot's edge";
        // Inside the data area, x labels stand on its bottom edge and y labels 2 pixels
        // from its left edge: one in the corner is the y label of the lowest line, or
        // the x label of a value on the left edge that no y line has.
        int onBottom = std::fabs(l.box.y0 - r.y0) < 0.5f, onLeft = std::fabs(l.box.x0 - r.x0 - 2) < 0.5f;
        int isX = dataLeft > 0 ? l.box.x0 >= r.x0 + dataLeft - 0.5f
                               : onBottom && (!onLeft || linePx(labelValue(l, logY), bottom, top, dataH) > 1);
        if (dataLeft > 0 && !isX) {
            EXPECT_LE(l.box.x1, r.x0 + dataLeft + 0.5f) << what << ": \"" << l.text << "\" reaches into the data";
        }
        (isX ? xs : ys).push_back(l);
    }
    std::vector<GridLabel> all = xs;
    all.insert(all.end(), ys.begin(), ys.end());
    for (size_t i = 0; i < all.size(); i++)
        for (size_t j = i + 1; j < all.size(); j++)
            EXPECT_FALSE(all[i].box.meets(all[j].box)) << what << ": \"" << all[i].text << "\" meets \"" << all[j].text << "\"";
    for (const GridLabel& l : xs)
        EXPECT_NEAR(l.box.x0, r.x0 + dataLeft + linePx(labelValue(l, logX), left, right, dataW) + 2, 1.)
            << what << ": x label \"" << l.text << "\" stands away from its line";
    for (const GridLabel& l : ys)
        EXPECT_NEAR(l.box.y0, r.y0 + linePx(labelValue(l, logY), bottom, top, dataH), 1.)
            << what << ": y label \"" << l.text << "\" stands away from its line";
    std::string seen;
    for (const GridLabel& l : all) seen += " \"" + l.text + "\"";
    // A small map's axis may hold only two labels as wide as "0.95" beside the corner's; a
    // data area narrower than 120 pixels (a normalized rates' plot beside the maps) one.
    EXPECT_GE(xs.size(), r.x1 - r.x0 >= 200 ? 3u : dataW >= 120 ? 2u : 1u) << what << " " << r.x1 - r.x0 << " wide:" << seen;
    EXPECT_GE(ys.size(), r.y1 - r.y0 >= 100 ? 3u : 2u) << what << " " << r.y1 - r.y0 << " high:" << seen;
    if (!logX) {
        std::string t = endText(left, right, 0);
        float w = 0, h = 0, d = 0;
        zglFontGetDim(t.c_str(), w, h, d, "controls");
        if (linePx(atof(t.c_str()), left, right, dataW) + 2 + w <= dataW) {
            EXPECT_TRUE(has(xs, t)) << what << ": no x label " << t << seen;
        }
    }
    if (!logY) {
        for (int up : {0, 1}) {
            std::string t = endText(bottom, top, up);
            if (linePx(atof(t.c_str()), bottom, top, dataH) + lineH <= dataH + roomAbove) {
                EXPECT_TRUE(has(ys, t)) << what << ": no y label " << t << seen;
            }
        }
    }
}

// The plot's data area in window pixels, below its strip of buttons; expects every shown
// button off it (and, with labelsToo, off every grid label). Returns the buttons' count in
// buttons.
Rect dataAreaClearOfButtons(ZUIPlot* plot, bool labelsToo, int& buttons) {
    ZUIPlotView v = plot->computeView(plot->w, plot->h);
    Rect r = windowRect(plot);
    Rect data{r.x0 + (float)v.dataLeftPx, r.y0, r.x1, r.y1 - (float)v.dataTopPx};
    buttons = 0;
    for (ZUI* b = plot->headChild; b; b = b->nextSibling) {
        if (!shown(b)) continue;
        buttons++;
        Rect br = windowRect(b);
        EXPECT_FALSE(br.meets(data)) << "\"" << b->getS("text", "") << "\" stands over the data area";
        for (const GridLabel& l : labelsToo ? gridLabels : std::vector<GridLabel>{})
            EXPECT_FALSE(l.box.meets(br)) << "\"" << l.text << "\" lies under \"" << b->getS("text", "") << "\"";
    }
    return data;
}

// The project's first experiment plot, its editor opened as the user opens it.
void openFirstExperimentPlot(ScreenHarness& screen, ZUIPlot*& plot) {
    screentest::startWithProject(screen);
    if (!screen.propI("toggleExperimentEditor", "selected")) screentest::clickNamed(screen, "toggleExperimentEditor");
    plot = dynamic_cast<ZUIPlot*>(screen.widget(kinWidgetName("Kin_ExperimentPlot", 0).c_str()));
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(shown(plot));
}

}  // namespace

TEST_F(ScreenTest, ExperimentPlotKeepsItsEndLabelsAsRightDragsMoveIt) {
    ZUIPlot* plot = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstExperimentPlot(screen, plot));
    Rect r = windowRect(plot);
    float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    pictureWithLabels(screen);
    expectLegibleAxes(plot, "at start");
    // Right drags move the range under the pointer: the ends fall anywhere between two steps.
    const float drags[][2] = {{-37, 23}, {61, -50}, {-140, 90}, {17, -131}};
    double startRight = plot->mapCoordX(plot->w, 1);
    for (const auto& d : drags) {
        screentest::mouse(screen, "MouseMove", 'R', "U", cx, cy);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseClick", 'R', "D", cx, cy);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseMove", 'R', "D", cx + d[0], cy + d[1]);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseClick", 'R', "U", cx + d[0], cy + d[1]);
        ASSERT_TRUE(screen.settle());
        pictureWithLabels(screen);
        expectLegibleAxes(plot, "after a drag by " + std::to_string((int)d[0]) + ", " + std::to_string((int)d[1]));
    }
    EXPECT_NE(plot->mapCoordX(plot->w, 1), startRight) << "the drags moved the plot";
}

TEST_F(ScreenTest, DuvAvoviMapsKeepTheirEndLabelsAfterASearchFromItsButton) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(2, true);
    Kin_duvavoviGridSteps = 4;
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    if (!shown(screen.widget("computeDuvAvovi"))) screentest::clickNamed(screen, "toggleDuvAvoviEditor");
    screentest::clickNamed(screen, "computeDuvAvovi");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    Kin_duvavoviGridSteps = 10;
    ASSERT_EQ(gDuvAvoviData.paramsInDuvAvovi(), 2);
    if (!shown(screen.widget("Kin_ZUIDuvavoviChi2"))) screentest::clickNamed(screen, "viewDuvAvovi");
    ASSERT_TRUE(screen.settle());
    pictureWithLabels(screen, "duvavovi_maps");
    int maps = 0;
    int normalized = 0;
    // Every map and the normalized rates' plots keep their y labels left of their points.
    for (const char* box : {"Kin_ZUIDuvavoviChi2", "Kin_ZUIDuvavovi2D", "Kin_ZUIDuvavoviNorm"}) {
        auto* c = dynamic_cast<ZUIMultiPlots*>(screen.widget(box));
        ASSERT_NE(c, nullptr) << box;
        if (!shown(c)) continue;
        for (int i = 0; c->getPlotFrame(i); i++, maps++) {
            normalized += std::string(box) == "Kin_ZUIDuvavoviNorm";
            expectLegibleAxes(dynamic_cast<ZUIPlot*>(c->getPlotFrame(i)->plot()), std::string(box) + " " + std::to_string(i), 0, 1);
        }
    }
    EXPECT_GE(maps, 2);
    EXPECT_GE(normalized, 1) << "no normalized rates plot was shown: the case is not tested";
}

// "Log X" ticked in the amplitude and the rate dialogs: a series within one decade (1, 2,
// 4) labels the multiples within it, one over two decades its decades and between them.
TEST_F(ScreenTest, LogXInTheConcentrationDialogsKeepsItsTickLabels) {
    ASSERT_TRUE(screen.start());
    struct Case {
        const char* open;
        const char* logBox;
        const char* plot;
        std::vector<double> series;
    } cases[] = {
        {"type=Kin_AmpVsConcDialog repo=0", "ampkinPlotDialog/logX", "ampkinPlotDialog/ampdialogPlotControl", {4, 1, 2}},
        {"type=Kin_RateVsConcDialog repo=0", "kinPlotDialog/logX", "kinPlotDialog/dialogPlotControl", {2, 20, 300}},
    };
    for (const Case& c : cases) {
        vsconc::buildSeries(c.series);
        vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int i) {
            return std::vector<vsconc::Param>{{"a1", 1.0 + i, 0.1, 0, CT_FREE},
                                              {"b1", 2.0 + i, 0.1, 1, CT_NONNEGATIVE},
                                              {"a0", 0.1, 0.01, 0, CT_FREE}};
        });
        screen.send("%s", c.open);
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(screen.propI(c.logBox, "selected", -1), 0) << c.logBox;
        screentest::clickNamed(screen, c.logBox);
        ASSERT_EQ(screen.propI(c.plot, "plotLogX", -1), 1) << c.plot;
        pictureWithLabels(screen, c.logBox[0] == 'a' ? "amplitude_log_x" : "rate_log_x");
        expectLegibleAxes(dynamic_cast<ZUIPlot*>(screen.widget(c.plot)), c.plot, 1);
        screentest::clickNamed(screen, c.logBox);
        screen.send("type=ZUIHide toZUI=%s", std::string(c.plot).substr(0, std::string(c.plot).find('/')).c_str());
        ASSERT_TRUE(screen.settle());
    }
}

// A repository plot of two decays, the first points at the left edge and the last ones high
// at the right, where its "Log" and ">" buttons stand: its y labels stand left of the data
// area, each at its grid line, and the buttons above it, so that no point lies under them.
TEST_F(ScreenTest, RepositoryPlotKeepsItsLabelsAndButtonsOffItsPoints) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = new TraceCollection;
    for (int k = 0; k < 2; k++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, 40, 0, 0);
        t->cols = 40;
        // A rise to 10 (k = 0) and to 8: the titration's axis 0 to 10.
        for (int j = 0; j < 40; j++) {
            t->time[j] = j * 0.25;
            t->getColPtr(j)[0] = (10 - 2 * k) * (1 - std::exp(-j * 0.3));
        }
        t->attributes.putI("obsIndex", 2 * k);
        c->ids.add(projectData.add(t));
    }
    c->properties.putI("plot", 1);
    projectData.add(c);
    int id = c->properties.getI("id");
    ZUI* panel = createDataPlotUI(c);
    for (auto [key, expr] : {std::pair{"layoutManual_x", "0"}, {"layoutManual_y", "0"}, {"layoutManual_w", "W .5 *"},
                             {"layoutManual_h", "H .5 *"}})
        panel->putS(key, expr);
    panel->putI("hidden", 0);
    panel->attachTo(gPluginPanel);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    auto* plot = dynamic_cast<ZUIPlot*>(screen.widget(("Kin_DataPlot" + std::to_string(id)).c_str()));
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(shown(plot));
    pictureWithLabels(screen, "repo_plot_labels");
    expectLegibleAxes(plot, "repository plot", 0, 1);

    ZUIPlotView v = plot->computeView(plot->w, plot->h);
    int buttons = 0;
    dataAreaClearOfButtons(plot, false, buttons);
    EXPECT_GE(buttons, 2) << "the plot has its \"Log\" and \">\" buttons";
    // The last point, at the top right corner of the data, is inside the data area.
    double lastX = 39 * 0.25, lastY = 10 * (1 - std::exp(-39 * 0.3));
    EXPECT_LE(lastX, plot->mapCoordX(plot->w, 1));
    EXPECT_LE(lastY, plot->mapCoordY((float)(plot->h - v.dataTopPx), 1));
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

// An experiment card's ">" button stands in a strip above the data area, off the curve's
// last points, and the y label of a line at the data area's top edge stands on it in that
// strip, left of the button, instead of being left out.
TEST_F(ScreenTest, ExperimentCardKeepsItsButtonOffItsPointsAndItsTopLabelBesideIt) {
    ZUIPlot* plot = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstExperimentPlot(screen, plot));
    // A late autoscale may set its own range: the picture counts once the range held.
    for (int attempt = 0; attempt < 5; attempt++) {
        plot->putF("y0", 0);
        plot->putF("y1", 0.8f);
        plot->putF("scaleY", 1);
        plot->putS("transY", nullptr);
        pictureWithLabels(screen, "experiment_card_top_label");
        if (plot->getF("y0") == 0 && plot->getF("y1") == 0.8f) break;
    }
    ASSERT_EQ(plot->getF("y1"), 0.8f);
    expectLegibleAxes(plot, "experiment card", 0, 1);

    ZUIPlotView v = plot->computeView(plot->w, plot->h);
    Rect r = windowRect(plot);
    EXPECT_GT(v.dataTopPx, 0.) << "no strip above the data";
    int buttons = 0;
    Rect data = dataAreaClearOfButtons(plot, true, buttons);
    EXPECT_GE(buttons, 1) << "the card has its \">\" button";
    int top = 0;
    for (const GridLabel& l : gridLabels) {
        if (l.text != "0.8" || !l.box.meets(r)) continue;
        top++;
        EXPECT_NEAR(l.box.y0, data.y1, 1.) << "\"0.8\" stands away from its line at the data's top edge";
        EXPECT_LE(l.box.x1, data.x0 + 0.5f) << "\"0.8\" reaches into the data";
    }
    EXPECT_EQ(top, 1) << "the top label \"0.8\" is left out";
}
