// The DuvAvovi chi2 surfaces: smoothing and normals against hand-computed values, the
// surface a grid gives (each bin's lowest chi2, empty bins at the bottom, boundary
// features), their life with the store, and in the running program the surface of a
// finished search inside its cell, both draw modes, the compact view, and the flat view
// of a grid that a worker fills meanwhile (tests named "Thread" also run under the
// thread sanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "kin_duvavovi2.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "main.h"
#include "duvavovi_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zhash2d.h"
#include "ztime.h"
#include "zui.h"
#include "zui_duvavovi.h"
#include "zui_duvavovi_heightfield.h"

using screentest::buildModel;

extern int gFSDrawMode;

namespace {

std::string keep(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : "";
}

// A field of D x D vertices at (i, j, z(i, j)).
template <class Z>
void fillField(HeightField& f, int D, Z z) {
    f.alloc(D);
    for (int i = 0; i < D; i++)
        for (int j = 0; j < D; j++) f.vert(i, j) = FVec3((float)i, (float)j, z(i, j));
}

FitData* fitAt(const char* n1, double x, const char* n2, double y, double chi2) {
    FitData* f = new FitData;
    f->addParameter(n1, x, 1, CT_NONNEGATIVE);
    f->addParameter(n2, y, 1, CT_NONNEGATIVE);
    f->chi2 = chi2;
    return f;
}

// A grid of n steps over [x0, x1] x [y0, y1] of parameters a and b, as the search lays it
// out: bins centred on the steps.
GridSet* makeGrid(const char* a, const char* b, int n, double x0, double x1, double y0, double y1) {
    GridSet* g = new GridSet;
    g->properties.putS("paramName1", a);
    g->properties.putS("paramName2", b);
    g->properties.putI("gridsteps", n);
    g->properties.putD("minp1", x0);
    g->properties.putD("maxp1", x1);
    g->properties.putD("minp2", y0);
    g->properties.putD("maxp2", y1);
    double s1 = n > 1 ? (x1 - x0) / (n - 1) : 0, s2 = n > 1 ? (y1 - y0) / (n - 1) : 0;
    g->initSpatialHash(n, x0 - s1 / 2, x1 + s1 / 2, y0 - s2 / 2, y1 + s2 / 2);
    return g;
}

// A full grid of k+1 x k-1 with chi2 = 1 + (x - 1)^2 + (y - 2)^2 (lowest at the best fit).
GridSet* bowlGrid(int n) {
    GridSet* g = makeGrid("k+1", "k-1", n, 0.5, 1.5, 1.5, 2.5);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double x = 0.5 + i / (double)(n - 1), y = 1.5 + j / (double)(n - 1);
            g->addFit(fitAt("k+1", x, "k-1", y, 1 + (x - 1) * (x - 1) + (y - 2) * (y - 2)), x, y);
        }
    return g;
}

// Saturated pixels: the palette's colours, not the grey and white of the frame.
bool colourful(int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 80; }

struct CellRect {
    int x = 0, y = 0, w = 0, h = 0;  // screenshot pixels, y from the top
};

CellRect rectOf(ScreenHarness& screen, ZUI* z) {
    float wx = 0, wy = 0;
    z->getWindowXY(wx, wy);
    float rootH = screen.widget("root")->h;
    return CellRect{(int)wx, (int)(rootH - wy - z->h), (int)z->w, (int)z->h};
}

// What a click on the button sends.
void click(ScreenHarness& screen, const char* button) {
    ZUI* b = screen.widget(button);
    ASSERT_NE(b, nullptr) << button;
    screen.send("%s", b->getS("sendMsg", ""));
}

ZUI3d* firstCell() {
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName("Kin_ZUIDuvavovi3D"));
    return c ? c->getZUI3d(0) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Smoothing, normals, positions
// ---------------------------------------------------------------------------

TEST(HeightFieldShape, SmoothingInsertsVerticesAndKeepsTheGridHeights) {
    struct Case {
        int D, s, D2;
    } cases[] = {{10, 3, 37}, {10, 0, 10}, {2, 1, 3}, {3, 10, 23}};
    // Not bilinear, so that interpolated heights differ from the function's.
    auto z = [](int i, int j) { return (float)(i * 10 + j * j); };
    for (const Case& c : cases) {
        HeightField f;
        fillField(f, c.D, z);
        smoothHeightField(f, c.s);
        ASSERT_EQ(f.dim, c.D2) << c.D << " " << c.s;
        int D2 = c.D2, q = c.s + 1;
        // The old vertices keep their heights (the four corners among them).
        for (int i = 0; i < c.D; i++)
            for (int j = 0; j < c.D; j++) EXPECT_FLOAT_EQ(f.vert(i * q, j * q).z, z(i, j)) << i << " " << j;
        EXPECT_FLOAT_EQ(f.vert(D2 - 1, D2 - 1).z, z(c.D - 1, c.D - 1));
        if (c.s == 0) continue;
        // Between them, by hand: along a row, a column and inside a cell.
        float t = 1.0f / (float)q;
        EXPECT_NEAR(f.vert(0, 1).z, z(0, 0) + t * (z(0, 1) - z(0, 0)), 1e-4);
        EXPECT_NEAR(f.vert(1, 0).z, z(0, 0) + t * (z(1, 0) - z(0, 0)), 1e-4);
        float top = z(0, 0) + t * (z(0, 1) - z(0, 0)), bottom = z(1, 0) + t * (z(1, 1) - z(1, 0));
        EXPECT_NEAR(f.vert(1, 1).z, top + t * (bottom - top), 1e-4);
        // Evenly spaced over the unit square.
        EXPECT_FLOAT_EQ(f.vert(D2 - 1, 0).x, 1);
        EXPECT_FLOAT_EQ(f.vert(0, D2 - 1).y, 1);
        EXPECT_NEAR(f.vert(1, 2).x, 1.0 / (D2 - 1), 1e-6);
        EXPECT_NEAR(f.vert(1, 2).y, 2.0 / (D2 - 1), 1e-6);
    }
}

TEST(HeightFieldShape, FlatGridHasUpwardNormalsAndASlopeLeansThem) {
    HeightField flat;
    fillField(flat, 6, [](int, int) { return 0.5f; });
    normalizeHeightFieldXY(flat);
    flat.computeTriNormals();
    flat.computeVertexNormals();
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            FVec3 n = flat.vertsNormals[i * 6 + j];
            EXPECT_FLOAT_EQ(n.x, 0);
            EXPECT_FLOAT_EQ(n.y, 0);
            EXPECT_GT(n.z, 0) << i << " " << j;
        }
    // The frame of the triangle table stays zero.
    for (int e = 0; e < 2 * 7; e++) EXPECT_FLOAT_EQ(flat.triNormal(0, e).z, 0);
    for (int r = 0; r <= 6; r++) EXPECT_FLOAT_EQ(flat.triNormal(r, 1).z, 0);

    // The plane z = x has the normal (-1, 0, 1) / sqrt 2 everywhere inside.
    HeightField slope;
    fillField(slope, 5, [](int i, int) { return (float)i; });
    slope.computeTriNormals();
    slope.computeVertexNormals();
    FVec3 n = slope.vertsNormals[2 * 5 + 2];
    float m = n.mag();
    ASSERT_GT(m, 0);
    EXPECT_NEAR(n.x / m, -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(n.y / m, 0, 1e-6);
    EXPECT_NEAR(n.z / m, std::sqrt(0.5), 1e-6);
}

TEST(HeightFieldShape, PositionsSpanTheUnitSquareWhateverTheirRange) {
    struct Case {
        float x0, scale;
    } cases[] = {{2e10f, 1e9f}, {-5e11f, 1e10f}, {-3, 0.5f}, {7, 0}};
    for (const Case& c : cases) {
        HeightField f;
        f.alloc(3);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) f.vert(i, j) = FVec3(c.x0 + i * c.scale, c.x0 - j * c.scale, 0.25f);
        normalizeHeightFieldXY(f);
        if (c.scale == 0) {
            // A range of one value stays finite, at 0.
            EXPECT_FLOAT_EQ(f.vert(2, 2).x, 0);
            continue;
        }
        EXPECT_FLOAT_EQ(f.vert(0, 0).x, 0) << c.x0;
        EXPECT_FLOAT_EQ(f.vert(2, 0).x, 1) << c.x0;
        EXPECT_FLOAT_EQ(f.vert(0, 0).y, 1) << c.x0;
        EXPECT_FLOAT_EQ(f.vert(0, 2).y, 0) << c.x0;
        EXPECT_FLOAT_EQ(f.vert(1, 1).z, 0.25f);
    }
}

TEST(HeightFieldShapeDeathTest, OneVertexPerSideIsAProgrammingError) {
    HeightField f;
    EXPECT_DEATH(f.alloc(1), "_dim > 1");
}

// ---------------------------------------------------------------------------
// From a grid
// ---------------------------------------------------------------------------

TEST(HeightFieldGrid, EachBinGivesItsLowestChi2AndEmptyBinsTheBottom) {
    int nonlinear = Kin_duvavoviNonlinearChi2Map;
    struct Case {
        int nonlinear;
        float bottom;  // the height of chi2max (8) over chi2min (2)
        float best;    // the height of chi2 2
    } cases[] = {{1, 0.25f, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        Kin_duvavoviNonlinearChi2Map = c.nonlinear;
        GridSet* g = makeGrid("a", "b", 3, 0, 2, 10, 30);
        // Bin (column 1, row 0): a resumed run files a worse fit after the best; the bin's
        // head is then the worse one.
        g->addFit(fitAt("a", 1, "b", 10, 2), 1, 10);
        g->addFit(fitAt("a", 1.1, "b", 10.5, 8), 1.1, 10.5);
        // Bin (column 2, row 2), alone.
        g->addFit(fitAt("a", 2, "b", 30, 4), 2, 30);
        HeightField f;
        ASSERT_EQ(heightFieldFromGrid(f, *g, "a", "b", 2, 8), 1);
        ASSERT_EQ(f.dim, 3);
        // Vertex rows follow the first parameter: bin column 1, row 0 is vertex (1, 0).
        EXPECT_FLOAT_EQ(f.vert(1, 0).x, 1);
        EXPECT_FLOAT_EQ(f.vert(1, 0).y, 10);
        EXPECT_FLOAT_EQ(f.vert(1, 0).z, c.best) << c.nonlinear;
        EXPECT_FLOAT_EQ(f.vert(2, 2).z, c.nonlinear ? 0.5f : 1 - 2.0f / 6) << c.nonlinear;
        // An empty bin: its centre at the lowest height.
        EXPECT_FLOAT_EQ(f.vert(0, 1).x, 0);
        EXPECT_FLOAT_EQ(f.vert(0, 1).y, 20);
        EXPECT_FLOAT_EQ(f.vert(0, 1).z, c.bottom) << c.nonlinear;
        delete g;
    }
    Kin_duvavoviNonlinearChi2Map = nonlinear;
}

TEST(HeightFieldGrid, GridsWithoutBinsGiveNoSurface) {
    GridSet* one = makeGrid("a", "b", 1, 0, 1, 0, 1);
    GridSet* none = new GridSet;
    HeightField f;
    EXPECT_EQ(heightFieldFromGrid(f, *one, "a", "b", 1, 2), 0);
    EXPECT_EQ(heightFieldFromGrid(f, *none, "a", "b", 1, 2), 0);
    EXPECT_EQ(f.dim, 0);
    delete one;
    delete none;
}

TEST(HeightFieldGrid, SurfacesFollowTheStoreAndItsOptions) {
    int smoothing = Kin_duvavovi3dSmoothing, nonlinear = Kin_duvavoviNonlinearChi2Map;
    Kin_duvavoviNonlinearChi2Map = 1;
    screentest::fakeBestFit({"k+1", "k-1", "k+2"});
    DuvAvoviData& d = gDuvAvoviData;
    d.chi2Min = 1;
    d.chi2Max = 2;
    // Pairs 0 (k+1, k-1) with a grid; 1 and 2 without.
    GridSet* g = bowlGrid(11);
    d.fileGridFitSet("k-1", "k+1", g);
    // A boundary fit better than the grid's fit of its bin, and the boundary sets.
    FitSet* b1 = new FitSet;
    b1->addFit(fitAt("k+1", 1.0, "k-1", 2.0, 0.5), 0);
    d.fileBoundaryFitSet("k+1", b1);
    d.fileBoundaryFitSet("k-1", new FitSet);

    struct Case {
        int smoothing, dim;
    } cases[] = {{3, 41}, {0, 11}};
    for (const Case& c : cases) {
        Kin_duvavovi3dSmoothing = c.smoothing;
        ASSERT_EQ(copyDuvAvoviDataToHeightFields(), 3);
        ASSERT_NE(heightFields, nullptr);
        ASSERT_EQ(heightFieldCount, 3);
        HeightField& f = heightFields[0];
        EXPECT_TRUE(f.filled);
        EXPECT_EQ(f.dim, c.dim);
        EXPECT_EQ(f.colorFunc, &getHeightFieldColor);
        EXPECT_FALSE(heightFields[1].filled);
        EXPECT_FALSE(heightFields[2].filled);
        EXPECT_FLOAT_EQ(f.vert(0, 0).x, 0);
        EXPECT_FLOAT_EQ(f.vert(c.dim - 1, c.dim - 1).y, 1);
        // The centre bin's fit (chi2 1) is the peak: 1 / 1.
        int mid = (c.dim - 1) / 2;
        EXPECT_NEAR(f.vert(mid, mid).z, 1, 1e-5);
        // Corners: chi2 1.5, height 1 / 1.5.
        EXPECT_NEAR(f.vert(0, 0).z, 1 / 1.5, 1e-5);
        EXPECT_NEAR(f.vert(c.dim - 1, 0).z, 1 / 1.5, 1e-5);
    }

    // With boundary features the better boundary fit replaces the centre's; the grid keeps
    // its own fits.
    Kin_duvavovi3dSmoothing = 0;
    options.putI("insertBoundaryFeatures", 1);
    ASSERT_EQ(copyDuvAvoviDataToHeightFields(), 3);
    options.putI("insertBoundaryFeatures", 0);
    EXPECT_NEAR(heightFields[0].vert(5, 5).z, 1 / 0.5, 1e-5);
    EXPECT_NEAR(heightFields[0].vert(4, 5).z, 1 / (1 + 0.01), 1e-5);
    EXPECT_EQ(g->fitCount, 121);
    EXPECT_EQ(b1->fitCount, 1);
    int inBins = 0;
    for (int i = 0; i < 121; i++) inBins += g->spatialHash.bins[i] != nullptr;
    EXPECT_EQ(inBins, 121);
    EXPECT_NEAR(g->ppFitData[0]->chi2, 1 + 0.5 * 0.5 + 0.5 * 0.5, 1e-12);

    // A rebuild asked for during a search waits; clearing the store empties the surfaces.
    gComputingDuvAvovi = true;
    EXPECT_EQ(copyDuvAvoviDataToHeightFields(), 0);
    EXPECT_EQ(heightFields, nullptr);
    gComputingDuvAvovi = false;
    ASSERT_EQ(copyDuvAvoviDataToHeightFields(), 3);
    d.clear();
    EXPECT_EQ(heightFields, nullptr);
    EXPECT_EQ(heightFieldCount, 0);
    Kin_duvavovi3dSmoothing = smoothing;
    Kin_duvavoviNonlinearChi2Map = nonlinear;
}

// ---------------------------------------------------------------------------
// In the window
// ---------------------------------------------------------------------------

namespace {

}  // namespace

TEST_F(ScreenTest, FinishedSearchDrawsItsSurfaceInsideItsCellInBothModes) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    Kin_duvavoviGridSteps = 6;
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    Kin_duvavoviGridSteps = 10;
    ASSERT_EQ(gDuvAvoviData.pairCount(), 1);
    ASSERT_TRUE(gDuvAvoviData.gridsComplete);

    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=2");
    ASSERT_TRUE(screen.settle());
    // The one surface, built by the completion or, when that was read before the worker
    // let go of the store, by the first draw after it.
    ASSERT_NE(heightFields, nullptr);
    ASSERT_TRUE(heightFields[0].filled);
    EXPECT_EQ(heightFields[0].dim, 3 * 5 + 6);
    ZUI3d* cell = firstCell();
    ASSERT_NE(cell, nullptr);
    ASSERT_GT(cell->w, 100);
    ASSERT_GT(cell->h, 100);
    gFSDrawMode = 0;
    ScreenShot shot = screen.screenshot(keep("heightfield_surface.ppm"));
    ASSERT_GT(shot.w, 0);
    CellRect r = rectOf(screen, cell);
    // Seen from above the surface fills the middle 80% of the cell's width and height.
    int inner = shot.count(r.x + r.w / 5, r.y + r.h / 5, r.w * 3 / 5, r.h * 3 / 5, colourful);
    EXPECT_GT(inner, r.w * r.h * 3 / 10);
    // Nothing of it beyond the cell's own edges, left and right; right of the gap, the
    // colour key that one pair keeps beside its cell.
    EXPECT_EQ(shot.count(r.x - 20, r.y, 18, r.h, colourful), 0);
    EXPECT_EQ(shot.count(r.x + r.w + 2, r.y, 6, r.h, colourful), 0);
    EXPECT_GT(shot.count(r.x + r.w + 12, r.y, 26, r.h, colourful), 26 * r.h / 2);
    // Outside the unit square's image (the outer 8% of the cell) no surface either.
    EXPECT_LT(shot.count(r.x, r.y + r.h / 3, r.w / 14, r.h / 3, colourful), r.h / 20);

    // The other side: front faces filled, back faces as lines; seen from above (the back
    // of the strips) only the lines remain.
    click(screen, "duvavoviToggleSide");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gFSDrawMode, 1);
    ScreenShot lines = screen.screenshot(keep("heightfield_lines.ppm"));
    int linesInner = lines.count(r.x + r.w / 5, r.y + r.h / 5, r.w * 3 / 5, r.h * 3 / 5, colourful);
    EXPECT_GT(linesInner, 100);
    EXPECT_LT(linesInner, inner * 3 / 4);
    // The widgets drawn after the cells stay filled: the red "Hide DuvAvovi" button.
    CellRect hide = rectOf(screen, screen.widget("viewDuvAvovi"));
    auto red = [](int rr, int gg, int bb) { return rr > 170 && gg < 110 && bb < 110; };
    EXPECT_GT(lines.count(hide.x, hide.y, hide.w, hide.h, red), hide.w * hide.h / 2);
    click(screen, "duvavoviToggleSide");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gFSDrawMode, 0);

    // Compact: the one pair in the one cell, labelled on both axes (white text left of
    // and below the surface).
    screen.send("type=Kin_DuvAvoviCompact val=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=2");
    ASSERT_TRUE(screen.settle());
    cell = firstCell();
    ASSERT_NE(cell, nullptr);
    CellRect c = rectOf(screen, cell);
    ScreenShot compact = screen.screenshot(keep("heightfield_compact.ppm"));
    int filled = compact.count(c.x, c.y, c.w, c.h, colourful);
    EXPECT_GT(filled, c.w * c.h / 10);
    // The draw mode turns the compact view's sides too.
    click(screen, "duvavoviToggleSide");
    ASSERT_TRUE(screen.settle());
    ScreenShot outlined = screen.screenshot(keep("heightfield_compact_lines.ppm"));
    int lined = outlined.count(c.x, c.y, c.w, c.h, colourful);
    EXPECT_GT(lined, 100);
    EXPECT_LT(lined, filled * 3 / 4);
    // The labels below the surface stay filled text: light pixels under the cell's image
    // of the unit square, as many as with the other side.
    auto light = [](int rr, int gg, int bb) { return rr > 150 && gg > 150 && bb > 150; };
    int labelRows = c.h / 10;
    EXPECT_GT(outlined.count(c.x, c.y + c.h - labelRows, c.w, labelRows, light),
              compact.count(c.x, c.y + c.h - labelRows, c.w, labelRows, light) * 3 / 4);
    click(screen, "duvavoviToggleSide");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_DuvAvoviCompact val=0");
    ASSERT_TRUE(screen.settle());
}

// The flat view of a grid that a worker fills and refiles meanwhile: every draw reads the
// grid under the store's locks, and a grid over one value draws where it lies.
TEST_F(ScreenTest, ThreadFlatViewDrawsWhileAWorkerFillsTheGrid) {
    setenv("LP_NUM_THREADS", "0", 1);
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    screentest::fakeBestFit({"k+1", "k-1"});
    duvavoviViewMode = 2;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=2");
    ASSERT_TRUE(screen.settle());
    ZUI3d* cell = firstCell();
    ASSERT_NE(cell, nullptr);
    gComputingDuvAvovi = true;
    screen.screenshot(keep("heightfield_flat_before.ppm"));

    std::atomic<int> rounds{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int round = 0; round < 6 && !stop; round++) {
            GridSet* g = makeGrid("k+1", "k-1", 8, 0.5, 1.5, 1.5, 2.5);
            gDuvAvoviData.fileGridFitSet("k-1", "k+1", g);
            for (int i = 0; i < 64 && !stop; i++) {
                double x = 0.5 + (i % 8) / 7.0, y = 1.5 + (i / 8) / 7.0;
                g->addFit(fitAt("k+1", x, "k-1", y, 1 + i), x, y);
                if (i % 16 == 0) g->lowerBoundsDetailP1.addFit(fitAt("k+1", x, "k-1", y, 2), 0);
            }
            rounds++;
        }
    });
    double until = zTimeNow() + kHangSeconds;
    int draws = 0;
    bool framesRan = true;
    for (int n = 0; rounds < 6 && zTimeNow() < until && framesRan; n++) {
        cell->render();
        draws++;
        // Now and then a whole frame, which draws the cell among the rest of the window.
        if (n % 10 == 9) framesRan = screen.frame();
    }
    stop = true;
    worker.join();
    EXPECT_TRUE(framesRan);
    EXPECT_EQ(rounds, 6);
    EXPECT_GT(draws, 0);

    // The last grid, whole: blue bin lines and white fits in the cell.
    ScreenShot shot = screen.screenshot(keep("heightfield_flat.ppm"));
    CellRect r = rectOf(screen, cell);
    auto blue = [](int rr, int gg, int bb) { return bb > 200 && rr < 60 && gg < 60; };
    auto white = [](int rr, int gg, int bb) { return rr > 200 && gg > 200 && bb > 200; };
    EXPECT_GT(shot.count(r.x, r.y, r.w, r.h, blue), 100);
    EXPECT_GT(shot.count(r.x, r.y, r.w, r.h, white), 10);

    // A grid over one value of each parameter: no width to divide by, drawn all the same.
    GridSet* flat = new GridSet;
    flat->properties.putS("paramName1", "k+1");
    flat->properties.putS("paramName2", "k-1");
    flat->properties.putI("gridsteps", 4);
    flat->initSpatialHash(4, 1, 1, 2, 2);
    flat->addFit(fitAt("k+1", 1, "k-1", 2, 1), 1, 2);
    gDuvAvoviData.fileGridFitSet("k-1", "k+1", flat);
    ASSERT_TRUE(screen.frame());
    ScreenShot one = screen.screenshot(keep("heightfield_flat_one_value.ppm"));
    // The fit lies under the best fit's green point.
    auto green = [](int rr, int gg, int bb) { return gg > 200 && rr < 60 && bb < 60; };
    EXPECT_GT(one.count(r.x, r.y, r.w, r.h, green), 0);
    gComputingDuvAvovi = false;
}
