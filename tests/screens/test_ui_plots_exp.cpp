// What the experiment plots draw, in the running program: the vertices and colours the
// drawing callbacks emit (read back through OpenGL's feedback mode, so positions and
// colours are checked exactly, not through pixels), and pictures of the plot grid judged
// by pixel statistics (KIN_SCREENSHOT keeps them): an A -> B experiment with noisy data,
// a series of three, the fit window. The thread test draws while a model fit runs on the
// worker pool (run under ThreadSanitizer with the other thread tests).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_experiment.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "tbutil_plotcolors.h"
#include "ui_colors.h"
#include "ui_plots_exp.h"
#include "zcontrast.h"
#include "zglfw3tools.h"
#include "ztime.h"
#include "zui.h"
#include "zuiplot.h"

using screentest::buildModel;

// The software driver keeps the buffers of its feedback stage until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

// ---------------------------------------------------------------------------
// Feedback capture
// ---------------------------------------------------------------------------

// Object coordinates -kHalf .. kHalf map onto a 1000-pixel square viewport.
const double kHalf = 100;

struct Vtx {
    double x, y;
    int r, g, b, a;  // the vertex colour, 0 .. 255
};

struct Capture {
    std::vector<Vtx> points;
    std::vector<std::vector<Vtx>> strips;  // consecutive connected segments
    std::vector<std::vector<Vtx>> polygons;

    // Every line vertex of the given colour.
    std::vector<Vtx> lineVertices(int r, int g, int b, int a) const {
        std::vector<Vtx> out;
        for (auto& s : strips)
            for (auto& v : s)
                if (v.r == r && v.g == g && v.b == b && v.a == a) out.push_back(v);
        return out;
    }
    size_t total() const { return points.size() + strips.size() + polygons.size(); }
};

Vtx readVertex(const std::vector<GLfloat>& buf, size_t& i) {
    Vtx v;
    v.x = buf[i] / (1000.0 / (2 * kHalf)) - kHalf;
    v.y = buf[i + 1] / (1000.0 / (2 * kHalf)) - kHalf;
    v.r = (int)std::lround(buf[i + 3] * 255);
    v.g = (int)std::lround(buf[i + 4] * 255);
    v.b = (int)std::lround(buf[i + 5] * 255);
    v.a = (int)std::lround(buf[i + 6] * 255);
    i += 7;
    return v;
}

// What draw emits, in object coordinates, with each vertex's colour.
Capture capture(const std::function<void()>& draw) {
    static std::vector<GLfloat> buf(1 << 20);
    glFeedbackBuffer((GLsizei)buf.size(), GL_3D_COLOR, buf.data());
    glRenderMode(GL_FEEDBACK);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, 1000, 1000);
    glDisable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-kHalf, kHalf, -kHalf, kHalf, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    Capture c;
    for (size_t i = 0; i < (size_t)std::max(0, n);) {
        int token = (int)buf[i++];
        if (token == GL_POINT_TOKEN) {
            c.points.push_back(readVertex(buf, i));
        } else if (token == GL_LINE_RESET_TOKEN || token == GL_LINE_TOKEN) {
            Vtx a = readVertex(buf, i), b = readVertex(buf, i);
            bool joins = token == GL_LINE_TOKEN && !c.strips.empty() && c.strips.back().back().x == a.x &&
                         c.strips.back().back().y == a.y;
            if (!joins) c.strips.push_back({a});
            c.strips.back().push_back(b);
        } else if (token == GL_POLYGON_TOKEN) {
            int m = (int)buf[i++];
            std::vector<Vtx> poly;
            for (int k = 0; k < m; k++) poly.push_back(readVertex(buf, i));
            c.polygons.push_back(poly);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return c;
}

Capture captureMain(int userid) {
    return capture([&] { viewExperimentPlotCallback(userid); });
}

// ---------------------------------------------------------------------------
// Projects
// ---------------------------------------------------------------------------

std::string keep(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

void showAndSimulate(ScreenHarness& screen) {
    // A new project starts with the experiment screen closed, and its plots hidden.
    if (ZUI* toggle = screen.widget("toggleExperimentEditor")) toggle->putI("selected", 1);
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
}

// B of A -> B at rate k from A0 = 1.
double exactB(double k, double t) { return 1 - std::exp(-k * t); }

KineticTrace* noisyB(double k, int points, double end, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    KineticTrace* tr = new KineticTrace;
    tr->init(1, points, 0, 0);
    tr->cols = points;
    for (int i = 0; i < points; i++) {
        double t = end * (i + 0.5) / points;
        tr->set(i, 0, t, exactB(k, t) + noise(rng), nullptr);
    }
    return tr;
}

// "A = B" with k-1 = 0, that is A -> B at k+1 = 2, over 3 s, observing B with `points`
// measured points of sigma from the repository (none for 0).
void buildAtoB(int points, double sigma) {
    buildModel(1, false);
    kSystem.paramSetReactionRate(1, 0.0);
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->viewInfo.putD("integratorErrorTolerance", 1e-10);
    if (points > 0) {
        int id = projectData.add(noisyB(2.0, points, 3.0, sigma, 7));
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
        te->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
        te->measuredCreateFromMixstepDataRefs(&projectData, 1);
    }
    kSystem.compile();
}

// buildAtoB's experiment on screen, simulated, its B plotted.
KineticExperiment* shownAtoB(ScreenHarness& screen, int points, double sigma) {
    buildAtoB(points, sigma);
    showAndSimulate(screen);
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->viewInfo.putI("obs0-plot", 1);
    return e;
}

// Master 0 of buildModel(1, ...) made a series of three at A = conc[0], conc[1] and
// conc[2], observing B and A.
void makeSeriesOfThree(const double (&conc)[3]) {
    KineticExperiment* master = kSystem.experiments.vec[0];
    master->observableInstructions.add(strdup("A"));
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    master->updateSeriesFromMaster();
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < 3; i++) {
        kSystem.paramSetIC(i, kSystem.reagentFindByName("A"), conc[i]);
        kSystem.paramSetIC(i, kSystem.reagentFindByName("B"), 0.0);
    }
    kSystem.compile();
}

int traceCols(KineticExperiment* e) {
    PMutexLock hold(e->traceMutex);
    return e->traceOC.cols;
}

void setSimState(KineticExperiment* e, int state) {
    PMutexLock hold(kSystem.simulationStateMutex);
    e->simState = state;
}

double minX(const std::vector<Vtx>& v) {
    double m = 1e300;
    for (auto& p : v) m = std::min(m, p.x);
    return m;
}
double maxX(const std::vector<Vtx>& v) {
    double m = -1e300;
    for (auto& p : v) m = std::max(m, p.x);
    return m;
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

// A plot widget's rectangle on the display (rows from the top) and its data mapping.
struct PlotRect {
    int x = 0, y = 0, w = 0, h = 0;
    double left = 0, right = 1, bottom = 0, top = 1;

    int col(double dx) const { return x + (int)std::lround((dx - left) / (right - left) * w); }
    int row(double dy) const { return y + (int)std::lround((1 - (dy - bottom) / (top - bottom)) * h); }
};

PlotRect plotRect(ScreenHarness& screen, const char* name) {
    PlotRect p;
    ZUI* plot = screen.widget(name);
    EXPECT_NE(plot, nullptr) << name;
    if (!plot) return p;
    float px = 0, py = 0;
    plot->getWindowXY(px, py);
    // The data area: the y labels stand in the widget's left margin, the buttons in a
    // strip above.
    auto* zp = dynamic_cast<ZUIPlot*>(plot);
    int margin = zp ? (int)zp->computeView(plot->w, plot->h).dataLeftPx : 0;
    int strip = zp ? (int)zp->computeView(plot->w, plot->h).dataTopPx : 0;
    p.x = (int)px + margin;
    p.y = (int)(screen.widget("root")->h - py - plot->h) + strip;
    p.w = (int)plot->w - margin;
    p.h = (int)plot->h - strip;
    double sx = plot->getF("scaleX", 1), sy = plot->getF("scaleY", 1);
    p.left = sx * plot->getF("x0", 0);
    p.right = sx * plot->getF("x1", 1);
    p.bottom = sy * plot->getF("y0", 0);
    p.top = sy * plot->getF("y1", 1);
    return p;
}

// Rows of column c inside the plot whose pixel passes test, top to bottom.
template <class Test>
std::vector<int> rowsWhere(const ScreenShot& s, const PlotRect& p, int c, Test test) {
    std::vector<int> out;
    for (int y = p.y; y < p.y + p.h && y < s.h; y++)
        if (test(s.at(c, y)[0], s.at(c, y)[1], s.at(c, y)[2])) out.push_back(y);
    return out;
}

// What a drawing callback puts on a kPicW x kPicH viewport over plot x in [x0, x1] and y in
// [y0, y1], drawn for real (not recorded), so that dense data are thinned to its pixels
// as on screen.
const int kPicW = 400, kPicH = 200;

struct Picture {
    double x0, x1, y0, y1;
    std::vector<unsigned char> rgb;  // rows from the bottom

    bool lit(int c, int r) const {
        if (c < 0 || c >= kPicW || r < 0 || r >= kPicH) return false;
        const unsigned char* p = &rgb[3 * ((size_t)r * kPicW + c)];
        return p[0] || p[1] || p[2];
    }
    int col(double x) const { return (int)std::floor((x - x0) / (x1 - x0) * kPicW); }
    int row(double y) const { return (int)std::floor((y - y0) / (y1 - y0) * kPicH); }
    // Some pixel of plot x's column within `rows` rows of plot y is lit.
    bool litNear(double x, double y, int rows = 4) const {
        for (int r = row(y) - rows; r <= row(y) + rows; r++)
            if (lit(col(x), r)) return true;
        return false;
    }
};

Picture render(const std::function<void()>& draw, double x0, double x1, double y0, double y1) {
    Picture p{x0, x1, y0, y1, std::vector<unsigned char>((size_t)3 * kPicW * kPicH)};
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, kPicW, kPicH);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(x0, x1, y0, y1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    draw();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kPicW, kPicH, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    return p;
}

// Residual of experiment 0 nearest to time t.
double residualAt(double t) {
    KineticExperiment* e = kSystem.experiments.vec[0];
    PMutexLock hold(e->traceMutex);
    KineticTrace* r = e->residuals.vec[0];
    int best = 0;
    for (int c = 0; c < r->cols; c++)
        if (std::fabs(r->time[c] - t) < std::fabs(r->time[best] - t)) best = c;
    return r->data[(long)best * r->rows];
}

struct ExperimentPlotThreads : ScreenTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Feedback tests
// ---------------------------------------------------------------------------

// One observable shown: each member takes the next palette colour at full alpha; two
// shown: the members share the observables' colours and fade by 255 k / n.
TEST_F(ScreenTest, SeriesMembersTakeNextColoursOrFadeByPosition) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    makeSeriesOfThree({1, 2, 3});
    showAndSimulate(screen);
    KineticExperiment* master = kSystem.experiments.vec[0];
    ASSERT_EQ(master->seriesCount(0), 3);
    struct Case {
        int showA;
        std::vector<std::array<int, 4>> bColours;  // B's curve of members 0, 1, 2
    };
    // The palette's colours in the form that reads on the plot's ground and grid (pure blue
    // lighter).
    auto light = [](int i, int a) {
        unsigned c = zContrastLegible((unsigned)getPlotColorI(i, 255, 0), kinPlotGround(), ZCONTRAST_MIN_GRAPHIC);
        return std::array<int, 4>{(int)(c >> 24), (int)((c >> 16) & 0xFF), (int)((c >> 8) & 0xFF), a};
    };
    const Case cases[] = {
        {0, {light(0, 255), light(1, 255), light(2, 255)}},
        {1, {light(0, 255), light(0, 170), light(0, 85)}},
    };
    for (const Case& c : cases) {
        master->viewInfo.putI("obs0-plot", 1);
        master->viewInfo.putI("obs1-plot", c.showA);
        Capture cap = captureMain(0);
        // One strip per shown observable and member, in member order, B first.
        size_t perMember = c.showA ? 2 : 1;
        ASSERT_EQ(cap.strips.size(), 3 * perMember) << "showA " << c.showA;
        for (int k = 0; k < 3; k++) {
            const Vtx& v = cap.strips[(size_t)k * perMember][0];
            EXPECT_EQ((std::array<int, 4>{v.r, v.g, v.b, v.a}), c.bColours[(size_t)k]) << "member " << k;
        }
        if (c.showA) {
            const Vtx& a2 = cap.strips[5][0];
            EXPECT_EQ((std::array<int, 4>{a2.r, a2.g, a2.b, a2.a}), light(1, 85)) << "A of member 2";
        }
    }
    // A userid outside the experiments draws nothing.
    EXPECT_EQ(captureMain(-1).total(), 0u);
    EXPECT_EQ(captureMain(kSystem.experiments.count).total(), 0u);
}

// Measured points: alpha 220, at their own times; the curve turns to the dark palette
// once the data have 21 points; residuals are points at the residuals' times.
TEST_F(ScreenTest, DataPointsAndResidualsWithTheirColours) {
    ASSERT_TRUE(screen.start());
    struct Case {
        int points;
        int dark;
    };
    for (Case c : {Case{20, 0}, Case{21, 1}}) {
        KineticExperiment* e = shownAtoB(screen, c.points, 0.02);
        Capture cap = captureMain(0);
        ASSERT_EQ(cap.points.size(), (size_t)c.points);
        const unsigned char* light = getPlotColorPtr(0, 0);
        for (const Vtx& v : cap.points) {
            EXPECT_EQ((std::array<int, 4>{v.r, v.g, v.b, v.a}), (std::array<int, 4>{light[0], light[1], light[2], 220}));
        }
        EXPECT_NEAR(cap.points[0].x, 3.0 * 0.5 / c.points, 1e-4);
        ASSERT_EQ(cap.strips.size(), 1u);
        // The dark red is drawn lighter, to keep its contrast over the plot's grid.
        unsigned curve = zContrastLegible((unsigned)getPlotColorI(0, 255, c.dark), kinPlotGround(), ZCONTRAST_MIN_GRAPHIC);
        EXPECT_EQ(cap.strips[0][0].r, (int)(curve >> 24)) << c.points << " points";
        EXPECT_EQ(cap.strips[0][0].g, (int)((curve >> 16) & 0xFF)) << c.points << " points";
        // The curve is the simulation of A -> B: it passes 1 - exp(-2 t) at its vertices.
        for (const Vtx& v : cap.strips[0]) ASSERT_NEAR(v.y, exactB(2.0, v.x), 2e-3) << "t " << v.x;

        Capture res = capture([] { viewExperimentPlotResidualCallback(0); });
        ASSERT_EQ(res.points.size(), (size_t)c.points);
        PMutexLock hold(e->traceMutex);
        KineticTrace* r = e->residuals.vec[0];
        for (int i = 0; i < c.points; i++) {
            EXPECT_NEAR(res.points[(size_t)i].x, r->time[i], 1e-4);
            EXPECT_NEAR(res.points[(size_t)i].y, r->data[(long)i * r->rows], 1e-4);
            EXPECT_EQ(res.points[(size_t)i].a, 220);
        }
    }
}

// A middle mixing step clips the curve at its end, the last one stays open; on a log axis
// nothing at or before the step's start is drawn, not even earlier measured points.
TEST_F(ScreenTest, DisplayedMixingStepClipsAndLogAxisDropsEarlierPoints) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);  // 4 measured points at 0 .. 3 s
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_GT(e->newMixstep(nullptr, 1.0, 3.0), 0);
    ASSERT_GT(e->newMixstep(nullptr, 1.0, 3.0), 0);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    showAndSimulate(screen);
    ASSERT_EQ(e->mixstepCount, 3);
    e->viewInfo.putI("obs0-plot", 1);
    struct Case {
        int domain, logX;
        double firstX, lastX;  // expected x range of the simulated curve (NAN: not checked)
        size_t dataPoints;
    };
    const double total = e->simulationDuration();
    const Case cases[] = {
        {-1, 0, 0, total, 4},
        {1, 0, 0, 3, 4},  // clipped at the step's end, not the experiment's
        {2, 0, 0, total - (total - 3), 4},
        {1, 1, NAN, std::log10(3.0), 0},
    };
    for (const Case& c : cases) {
        e->mixstepDomain = c.domain;
        e->viewInfo.putI("plotLogX", c.logX);
        Capture cap = captureMain(0);
        ASSERT_EQ(cap.strips.size(), 1u) << "domain " << c.domain << " log " << c.logX;
        const std::vector<Vtx>& s = cap.strips[0];
        if (!std::isnan(c.firstX)) {
            EXPECT_NEAR(minX(s), c.firstX, 1e-4) << "domain " << c.domain;
        }
        if (!std::isnan(c.lastX)) {
            EXPECT_NEAR(maxX(s), c.lastX, 1e-3) << "domain " << c.domain;
        }
        if (c.logX) {
            EXPECT_GT(minX(s), std::log10(1e-9)) << "no vertex at the step's start";
        }
        EXPECT_EQ(cap.points.size(), c.dataPoints) << "domain " << c.domain << " log " << c.logX;
    }
    e->mixstepDomain = -1;
    e->viewInfo.putI("plotLogX", 0);
}

// An experiment overlaid on another's plot is drawn on that plot's time axis, whatever
// its own log switch: measured points at 0, 1, 2 and 3 s, and their residuals, stand at
// log10(t) on a log axis (t = 0 left out) and at t on a linear one. Drawn on its own
// switch, the overlaid experiment's points stood at exponents 0 to 3 (times 1 to 1000).
TEST_F(ScreenTest, OverlaidExperimentsAreDrawnOnThePlotsTimeAxis) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    showAndSimulate(screen);
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        e->viewInfo.putI("obs0-plot", 1);
        e->viewInfo.putI("expPlot", 1);
    }
    kSystem.experiments.vec[0]->viewInfo.putI("plotCombined", 1);
    for (int plotLog : {1, 0}) {
        kSystem.experiments.vec[0]->viewInfo.putI("plotLogX", plotLog);
        kSystem.experiments.vec[1]->viewInfo.putI("plotLogX", !plotLog);
        std::vector<double> expected;
        for (double t : {0.0, 1.0, 2.0, 3.0})
            if (!plotLog || t > 0) expected.push_back(plotLog ? std::log10(t) : t);
        Capture drawings[] = {captureMain(0), capture([] { viewExperimentPlotResidualCallback(0); })};
        for (const Capture& cap : drawings) {
            // Both experiments' points, each at one of the expected places.
            ASSERT_EQ(cap.points.size(), 2 * expected.size()) << "plot log " << plotLog;
            for (const Vtx& v : cap.points) {
                double nearest = 1e9;
                for (double x : expected) nearest = std::min(nearest, std::fabs(v.x - x));
                EXPECT_LT(nearest, 1e-4) << "plot log " << plotLog << " point at x " << v.x;
            }
        }
    }
}

// n smoothing vertices follow each column but the last, only while the member is idle;
// integrator steps mark every column in black.
TEST_F(ScreenTest, SmoothingVerticesOnlyWhileIdleAndStepMarks) {
    ASSERT_TRUE(screen.start());
    KineticExperiment* e = shownAtoB(screen, 0, 0);
    int cols = traceCols(e);
    ASSERT_GT(cols, 3);
    e->viewInfo.putI("plotSmoothing", 3);
    Capture idle = captureMain(0);
    ASSERT_EQ(idle.strips.size(), 1u);
    EXPECT_EQ(idle.strips[0].size(), (size_t)(cols + 3 * (cols - 1)));
    // The smoothing vertices lie on the exact curve too.
    for (const Vtx& v : idle.strips[0]) ASSERT_NEAR(v.y, exactB(2.0, v.x), 2e-3);
    setSimState(e, SIM_NEEDS);
    Capture busy = captureMain(0);
    setSimState(e, SIM_IDLE);
    ASSERT_EQ(busy.strips.size(), 1u);
    EXPECT_EQ(busy.strips[0].size(), (size_t)cols);

    e->viewInfo.putI("plotSimSteps", 1);
    Capture steps = captureMain(0);
    int black = 0, white = 0;
    for (const Vtx& v : steps.points) {
        black += v.r == 0 && v.g == 0 && v.b == 0 && v.a == 192;
        white += v.r == 255 && v.g == 255 && v.b == 255 && v.a == 128;
    }
    EXPECT_EQ(black, cols);
    EXPECT_EQ(white, 3 * (cols - 1));
    e->viewInfo.putI("plotSimSteps", 0);
    e->viewInfo.putI("plotSmoothing", 0);
}

// The best model fit's colour as the capture reads it.
const int kFit[4] = {(int)(KIN_BEST_FIT_COLOR >> 24), (int)(KIN_BEST_FIT_COLOR >> 16 & 0xFF), (int)(KIN_BEST_FIT_COLOR >> 8 & 0xFF),
                     (int)(KIN_BEST_FIT_COLOR & 0xFF)};

// The last model fit's curve is drawn near white for a fitted observable while "plot best
// fit" is on; overlays add slot 0 as lines (at most the untransformed rows) and slot 1 as
// white points, except in "SVD only" mode.
TEST_F(ScreenTest, LastModelFitCurveAndOverlays) {
    ASSERT_TRUE(screen.start());
    KineticExperiment* e = shownAtoB(screen, 0, 0);
    int best = Kin_PlotBestModelFit;

    lastModelFit.clear();
    TevrolSystem* s = new TevrolSystem;
    s->copy(kSystem, 1, 0);
    lastModelFit.fitSystem = s;
    lastModelFit.ownsSystems = true;
    lastModelFit.fitFuncType = FT_MODEL;
    s->compile();
    s->paramSetReactionRate(0, 1.0);  // the "fit" found k = 1
    ASSERT_EQ(s->simulate(1, -1), 1);
    s->experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;

    Kin_PlotBestModelFit = 1;
    std::vector<Vtx> fit = captureMain(0).lineVertices(kFit[0], kFit[1], kFit[2], kFit[3]);
    ASSERT_GT(fit.size(), 3u);
    for (const Vtx& v : fit) ASSERT_NEAR(v.y, exactB(1.0, v.x), 2e-3);
    Kin_PlotBestModelFit = 0;
    EXPECT_TRUE(captureMain(0).lineVertices(kFit[0], kFit[1], kFit[2], kFit[3]).empty());
    Kin_PlotBestModelFit = 1;
    s->experiments.vec[0]->fitContext.observableFitEnabled[0] = 0;
    EXPECT_TRUE(captureMain(0).lineVertices(kFit[0], kFit[1], kFit[2], kFit[3]).empty());
    lastModelFit.clear();

    KineticTrace* lines = new KineticTrace;
    lines->init(2, 3, 0, 0);
    double v0[] = {0.1, 5.0}, v1[] = {0.2, 5.0}, v2[] = {0.3, 5.0};
    lines->add(0.5, v0, nullptr, nullptr);
    lines->add(1.0, v1, nullptr, nullptr);
    lines->add(1.5, v2, nullptr, nullptr);
    KineticTrace* amps = new KineticTrace;
    amps->init(1, 2, 0, 0);
    double a0[] = {0.7}, a1[] = {0.8};
    amps->add(1.0, a0, nullptr, nullptr);
    amps->add(2.0, a1, nullptr, nullptr);
    setExperimentPlotOverlay(e->id, 0, lines);
    setExperimentPlotOverlay(e->id, 1, amps);
    Capture cap = captureMain(0);
    std::vector<Vtx> dashed = cap.lineVertices(kFit[0], kFit[1], kFit[2], kFit[3]);
    ASSERT_EQ(dashed.size(), 3u) << "one row: the experiment has one untransformed observable";
    EXPECT_NEAR(dashed[2].x, 1.5, 1e-4);
    EXPECT_NEAR(dashed[2].y, 0.3, 1e-4);
    int white = 0;
    for (const Vtx& v : cap.points) white += v.r == 255 && v.g == 255 && v.b == 255 && v.a == 128;
    EXPECT_EQ(white, 2);
    e->viewInfo.putI("plotTransformedObservables", 1);
    EXPECT_EQ(captureMain(0).total(), 0u) << "SVD only, and no transformed observable";
    e->viewInfo.putI("plotTransformedObservables", 0);
    clearExperimentPlotOverlays();
    Kin_PlotBestModelFit = best;
}

// The fit window: a line at each bound; outside shaded dark by default, inside tinted
// green otherwise; on a log axis a bound at or before 0 draws no line and shading starts
// at 10^-20.
TEST_F(ScreenTest, FitWindowLinesAndShading) {
    ASSERT_TRUE(screen.start());
    int invert = Kin_fitInvertSelection;
    struct Case {
        int invert, logX;
        double begin, end;
        std::vector<double> lines;                    // x of the bound lines
        std::vector<std::array<double, 2>> shaded;    // x spans of the shading, left to right
        std::array<int, 4> shade;
    };
    const Case cases[] = {
        {0, 0, 1, 2, {1, 2}, {{1, 2}}, {0, 255, 0, 32}},
        {1, 0, 1, 2, {1, 2}, {{-kHalf, 1}, {2, kHalf}}, {0, 0, 0, 32}},
        {0, 1, 0, 100, {2}, {{-20, 2}}, {0, 255, 0, 32}},
        {1, 1, 0.01, 10, {-2, 1}, {{-20, -2}, {1, 5}}, {0, 0, 0, 32}},
    };
    for (const Case& c : cases) {
        Kin_fitInvertSelection = c.invert;
        double b = c.begin, e = c.end;
        Capture cap = capture([&] { drawPlotHilight(&b, &e, 3, c.logX); });
        std::vector<double> lines;
        for (auto& s : cap.strips) {
            ASSERT_EQ(s.size(), 2u);
            EXPECT_EQ((std::array<int, 4>{s[0].r, s[0].g, s[0].b, s[0].a}), (std::array<int, 4>{0, 0, 0, 128}));
            EXPECT_NEAR(s[0].x, s[1].x, 1e-4);
            EXPECT_NEAR(std::fabs(s[0].y - s[1].y), 6, 1e-3);
            lines.push_back(s[0].x);
        }
        ASSERT_EQ(lines.size(), c.lines.size()) << "case invert " << c.invert << " log " << c.logX;
        for (size_t i = 0; i < lines.size(); i++) EXPECT_NEAR(lines[i], c.lines[i], 1e-3);
        std::vector<std::array<double, 2>> spans;
        for (auto& p : cap.polygons) {
            EXPECT_EQ((std::array<int, 4>{p[0].r, p[0].g, p[0].b, p[0].a}), c.shade);
            double lo = minX(p), hi = maxX(p);
            if (hi - lo > 1e-6) spans.push_back({lo, hi});
        }
        std::sort(spans.begin(), spans.end());
        // Merge the pieces a quad may be split into.
        std::vector<std::array<double, 2>> merged;
        for (auto& s : spans) {
            if (!merged.empty() && s[0] <= merged.back()[1] + 1e-6) merged.back()[1] = std::max(merged.back()[1], s[1]);
            else merged.push_back(s);
        }
        ASSERT_EQ(merged.size(), c.shaded.size()) << "case invert " << c.invert << " log " << c.logX;
        for (size_t i = 0; i < merged.size(); i++) {
            EXPECT_NEAR(merged[i][0], c.shaded[i][0], 1e-3);
            EXPECT_NEAR(merged[i][1], c.shaded[i][1], 1e-3);
        }
    }
    // One bound alone: its line, no shading.
    double b = 1;
    Capture one = capture([&] { drawPlotHilight(&b, nullptr, 3, 0); });
    EXPECT_EQ(one.strips.size(), 1u);
    EXPECT_TRUE(one.polygons.empty());
    Kin_fitInvertSelection = invert;
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

// Dense data are drawn thinned to the pixels and the thinning is kept from frame to frame;
// yet an edit of the data, a zoom and a harvest of new residuals show at once.
TEST_F(ScreenTest, DenseDataShowAnEditAZoomAndAHarvestAtOnce) {
    ASSERT_TRUE(screen.start());
    KineticExperiment* e = shownAtoB(screen, 20000, 0.001);
    auto main = [] { viewExperimentPlotCallback(0); };
    auto residuals = [] { viewExperimentPlotResidualCallback(0); };
    const double t = 1.5, b = exactB(2.0, t);
    Picture before = render(main, 0, 3, -0.5, 2);
    EXPECT_TRUE(before.litNear(t, b));
    EXPECT_FALSE(before.litNear(t, b + 0.5));
    EXPECT_EQ(render(main, 0, 3, -0.5, 2).rgb, before.rgb) << "the same frame again";

    // An edit: every point up by 0.5, in place.
    {
        PMutexLock hold(e->measuredMutex);
        KineticTrace* d = e->measured[0];
        for (int c = 0; c < d->cols; c++) d->set(c, 0, d->data[(long)c * d->rows] + 0.5);
    }
    Picture edited = render(main, 0, 3, -0.5, 2);
    EXPECT_TRUE(edited.litNear(t, b + 0.5));

    // A zoom onto 0.1 s: its 667 points, thinned to the new pixels, light every column
    // along the data (the thinning for the whole run kept a few points a column of it).
    Picture zoomed = render(main, 1.0, 1.1, 1.2, 1.6);
    int along = 0;
    for (int c = 0; c < kPicW; c++) {
        double x = 1.0 + (c + 0.5) * 0.1 / kPicW;
        along += zoomed.litNear(x, exactB(2.0, x) + 0.5);
    }
    EXPECT_GE(along, kPicW * 95 / 100);

    // A harvest: the re-simulation's residuals replace the ones of the data before the edit.
    double r0 = residualAt(t);
    Picture stale = render(residuals, 0, 3, -1, 1);
    EXPECT_TRUE(stale.litNear(t, r0));
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    double r1 = residualAt(t);
    ASSERT_GT(std::fabs(stale.row(r1) - stale.row(r0)), 20) << r0 << " " << r1;
    Picture harvested = render(residuals, 0, 3, -1, 1);
    EXPECT_TRUE(harvested.litNear(t, r1));
    EXPECT_FALSE(harvested.litNear(t, r0));
}

// Noisy A -> B data: the points, the simulated curve through them, the residual plot.
TEST_F(ScreenTest, NoisyAtoBShowsPointsCurveAndResiduals) {
    ASSERT_TRUE(screen.start());
    buildAtoB(40, 0.03);
    createExperimentResidualPlot(0, 1);
    kSystem.experiments.vec[0]->viewInfo.putI("plotResiduals", 1);
    showAndSimulate(screen);
    zglfwTouchLastActivity();
    ScreenShot shot = screen.screenshot(keep("plots_exp_noisy.ppm"));
    PlotRect p = plotRect(screen, "Kin_ExperimentPlot0");
    ASSERT_GT(p.w, 100);
    ASSERT_GT(p.h, 100);
    // Points: light red at alpha 220; the curve: dark red (40 points) on top of them, drawn
    // lighter to keep its contrast over the grid.
    auto point = [](int r, int g, int b) { return r >= 205 && r <= 235 && g < 30 && b < 30; };
    unsigned dark = zContrastLegible((unsigned)getPlotColorI(0, 255, 1), kinPlotGround(), ZCONTRAST_MIN_GRAPHIC);
    // Its smoothed edges fade toward the ground: its hue, at 75% of its brightness or more.
    auto curve = [dark](int r, int g, int b) {
        int dr = (int)(dark >> 24), dg = (int)((dark >> 16) & 0xFF);
        return r >= dr * 3 / 4 && r <= dr + 14 && g >= dg * 3 / 4 && g <= dg + 14 && std::abs(g - b) <= 14;
    };
    EXPECT_GT(shot.count(p.x, p.y, p.w, p.h, point), 40 * 15) << "pixels of the measured points";
    // Across the plot, the curve's pixels lie on 1 - exp(-2 t).
    int columns = 0, onCurve = 0;
    for (double t = 0.1; t < 2.9; t += 0.1) {
        int c = p.col(t);
        std::vector<int> rows = rowsWhere(shot, p, c, curve);
        if (rows.empty()) continue;
        columns++;
        int median = rows[rows.size() / 2];
        onCurve += std::abs(median - p.row(exactB(2.0, t))) <= 4;
    }
    EXPECT_GE(columns, 20);
    EXPECT_GE(onCurve, columns * 9 / 10) << onCurve << " of " << columns << " columns on the curve";
    // The points scatter about the curve: most point pixels lie near it.
    int near = 0, all = 0;
    for (int c = p.col(0.05); c < p.col(2.95); c++) {
        double t = p.left + (c - p.x + 0.5) * (p.right - p.left) / p.w;
        int expected = p.row(exactB(2.0, t));
        for (int y : rowsWhere(shot, p, c, point)) {
            all++;
            near += std::abs(y - expected) <= std::max(12.0, 4 * 0.03 * p.h / (p.top - p.bottom));
        }
    }
    ASSERT_GT(all, 0);
    EXPECT_GT(near, all * 8 / 10);
    // The residual plot shows the 40 residuals as light red points.
    PlotRect r = plotRect(screen, "Kin_ExperimentResidualPlot0");
    ASSERT_GT(r.h, 10);
    // Light red at alpha 220 over the residual plot's grey.
    auto residual = [](int r, int g, int b) { return r >= 205 && g < 60 && b < 60; };
    EXPECT_GT(shot.count(r.x, r.y, r.w, r.h, residual), 40 * 10) << "pixels of the residual points";
}

// A series of three with two observables shown: three curves of B whose alpha falls with
// the member's place; the highest curve (member 2) is the faintest.
TEST_F(ScreenTest, SeriesOfThreeShowsCurvesOfFallingAlpha) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    // Ends of B (2/3 of A) and A (1/3) that neither meet nor sit on grid lines.
    makeSeriesOfThree({1, 1.7, 2.6});
    showAndSimulate(screen);
    KineticExperiment* master = kSystem.experiments.vec[0];
    master->viewInfo.putI("obs0-plot", 1);
    master->viewInfo.putI("obs1-plot", 1);
    screen.widget("Kin_ExperimentPlot0")->dirty(0, 0, 0, 0);
    zglfwTouchLastActivity();
    ScreenShot shot = screen.screenshot(keep("plots_exp_series.ppm"));
    PlotRect p = plotRect(screen, "Kin_ExperimentPlot0");
    auto red = [](int r, int g, int b) { return r > 40 && g < 25 && b < 25; };
    // Columns late in the run, where B has reached 2/3 of each member's A.
    int checked = 0;
    // Group a column's rows into runs, one per curve, and keep each run's brightest red.
    auto runPeaks = [&](int c) {
        std::vector<int> rows = rowsWhere(shot, p, c, red);
        std::vector<int> peaks;
        for (size_t i = 0; i < rows.size(); i++) {
            int v = shot.at(c, rows[i])[0];
            if (i == 0 || rows[i] > rows[i - 1] + 2) peaks.push_back(v);
            else peaks.back() = std::max(peaks.back(), v);
        }
        return peaks;
    };
    for (double t = 2.0; t < 2.95; t += 0.05) {
        // A smoothed curve that steps to the next pixel row spreads over two rows in
        // the column of the step: each curve's brightest of three adjacent columns.
        std::vector<int> peaks;
        for (int c = p.col(t) - 1; c <= p.col(t) + 1; c++) {
            std::vector<int> here = runPeaks(c);
            if (here.size() != 3) continue;
            if (peaks.empty()) peaks = here;
            for (size_t k = 0; k < 3; k++) peaks[k] = std::max(peaks[k], here[k]);
        }
        if (peaks.size() != 3) continue;
        checked++;
        // Top to bottom: member 2 (alpha 85), member 1 (170), master (255).
        EXPECT_NEAR(peaks[0], 85, 20) << "t " << t;
        EXPECT_NEAR(peaks[1], 170, 20) << "t " << t;
        EXPECT_NEAR(peaks[2], 255, 20) << "t " << t;
    }
    // Columns on a vertical grid line are tinted grey and do not count.
    EXPECT_GE(checked, 8) << "columns showing three separate curves";
}

// The fit window on screen: tinted green inside with the selection not inverted, and the
// outside darkened by default (on a grey background, where darkening shows).
TEST_F(ScreenTest, FitWindowIsShadedOnScreen) {
    ASSERT_TRUE(screen.start());
    buildAtoB(0, 0);
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->viewInfo.putD("fitTimeBegin", 1.0);
    e->viewInfo.putD("fitTimeEnd", 2.0);
    showAndSimulate(screen);
    int invert = Kin_fitInvertSelection;
    ZUI* plot = screen.widget("Kin_ExperimentPlot0");
    ASSERT_NE(plot, nullptr);

    Kin_fitInvertSelection = 0;
    plot->dirty(0, 0, 0, 0);
    zglfwTouchLastActivity();
    ScreenShot green = screen.screenshot(keep("plots_exp_window_green.ppm"));
    PlotRect p = plotRect(screen, "Kin_ExperimentPlot0");
    auto tint = [](int r, int g, int b) { return r < 12 && g >= 20 && g <= 45 && b < 12; };
    int w = p.col(1.8) - p.col(1.2);
    int inside = green.count(p.col(1.2), p.y, w, p.h, tint);
    int before = green.count(p.col(0.2), p.y, w, p.h, tint);
    int after = green.count(p.col(2.2), p.y, w, p.h, tint);
    // The tint covers the ground the grid lines leave: as much of it as an untinted
    // stretch as wide shows (the grid's share of the pixels grows as the data area narrows).
    auto ground = [](int r, int g, int b) { return r < 12 && g < 12 && b < 12; };
    int bare = green.count(p.col(0.2), p.y, w, p.h, ground);
    EXPECT_GT(bare, w * p.h / 3);
    EXPECT_GT(inside, bare * 9 / 10) << "tinted pixels inside the window";
    EXPECT_LT(before, inside / 20);
    EXPECT_LT(after, inside / 20);

    Kin_fitInvertSelection = 1;
    plot->putI("panelColor", (int)0x808080FF);
    plot->dirty(0, 0, 0, 0);
    zglfwTouchLastActivity();
    ScreenShot dark = screen.screenshot(keep("plots_exp_window_dark.ppm"));
    auto grey = [](int lo, int hi) {
        return [lo, hi](int r, int g, int b) { return r >= lo && r <= hi && g >= lo && g <= hi && b >= lo && b <= hi; };
    };
    // 128 on the background; 128 (1 - 32/255) = 112 where darkened.
    int plain = dark.count(p.col(1.2), p.y, w, p.h, grey(124, 132));
    int darkened = dark.count(p.col(0.2), p.y, w, p.h, grey(106, 117)) + dark.count(p.col(2.2), p.y, w, p.h, grey(106, 117));
    EXPECT_GT(plain, w * p.h / 3);
    EXPECT_GT(darkened, 2 * plain * 9 / 10);
    Kin_fitInvertSelection = invert;
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// The plots keep drawing the fitting copy's curves while the worker simulates that copy
// for every evaluation of a model fit (ThreadSanitizer sees each read under the lock).
TEST_F(ExperimentPlotThreads, DrawWhileAModelFitRuns) {
    // The software renderer's own threads share its buffers in ways ThreadSanitizer cannot
    // follow; rasterising on the main thread leaves only the program's threads to judge.
    setenv("LP_NUM_THREADS", "0", 1);
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    for (int i = 0; i < 3; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 3.0);
        int id = projectData.add(noisyB(3.0, 1500, 3.0, 0.01, 20 + (unsigned)i));
        e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 0.2);
    kSystem.paramSetReactionRate(1, 0.5);
    for (int i = 0; i < 3; i++) {
        kSystem.paramSetIC(i, kSystem.reagentFindByName("A"), 1.0);
        kSystem.paramSetIC(i, kSystem.reagentFindByName("B"), 0.0);
    }
    for (KineticParameterInfo& p : kSystem.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.fitFlag = 0;
    kSystem.compile();
    renameExperiments(kSystem);
    for (int i = 0; i < 3; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    experimentSelected = 0;
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    for (int i = 0; i < 3; i++) kSystem.experiments.vec[i]->viewInfo.putI("obs0-plot", 1);

    int drawnWhileBusy = 0, fits = 0;
    for (int round = 0; round < 2; round++) {
        // Straight to the handler: a whole frame under the sanitizer may outlast the fit.
        ZHashTable request;
        request.putS("type", "Kin_PerformModelFit");
        request.putI("domain", 2);
        request.putI("warnedAboutNormalization", 1);
        handleKin_PerformModelFit(&request);
        fits++;
        double until = zTimeNow() + kHangSeconds;
        bool started = false;
        for (int n = 0; zTimeNow() < until; n++) {
            bool running = globalFit.busy || tpFitJobLive();
            if (started && !running) break;
            started = started || running;
            // The callbacks straight, many times a frame; frames move the request on
            // until the job runs, and then only now and then.
            Capture cap = captureMain(n % 3);
            drawnWhileBusy += globalFit.busy && !cap.strips.empty();
            if (running && n % 20 != 19) continue;
            for (int i = 0; i < 3; i++) {
                if (ZUI* plot = screen.widget(kinWidgetName("Kin_ExperimentPlot", i).c_str())) plot->dirty(0, 0, 0, 0);
            }
            ASSERT_TRUE(screen.frame());
        }
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL) << screen.traceLog();
        // Back to the start for the next round.
        kSystem.paramSetReactionRate(0, 0.2);
        kSystem.paramSetReactionRate(1, 0.5);
    }
    EXPECT_EQ(fits, 2);
    EXPECT_GT(drawnWhileBusy, 0) << "no draw overlapped a running fit";
    // After the fits the best fit is drawn from the last model fit.
    EXPECT_FALSE(captureMain(0).lineVertices(kFit[0], kFit[1], kFit[2], kFit[3]).empty());
}
