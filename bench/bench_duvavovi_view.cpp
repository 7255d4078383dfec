// bench_duvavovi_view: how fast the DuvAvovi view's 3-D cells draw for a search of 4
// parameters (6 pairs) with 20 x 20 grids. Two phases, in a 1024 x 700 window on whatever
// OpenGL the display offers (the software renderer under xvfb-run):
//   search    - while a worker keeps adding fits to the grids (each grid refiled empty and
//               refilled bin by bin, as fast as it can: the most the locks are ever
//               contended), the six cells draw their grids flat, as they do during a
//               search, each read under the store's locks;
//   surfaces  - the finished grids as smoothed surfaces (20 x 20 becomes 77 x 77 with the
//               default smoothing of 3), first one cell per pair, then all pairs in the
//               compact view's one cell; and the time the surfaces take to build.
// Each phase reports frames per second (median and range over rounds of about two
// seconds) and CPU milliseconds per frame; the target is above 20 frames per second. The
// surfaces are compared with the floor (their triangles from plain arrays) in rounds
// taken in turn: median and range of the per-round ratios.
// Release build only; not a test. Run under a display, e.g. xvfb-run -a -s "-screen 0
// 1280x800x24" bench_duvavovi_view [rounds].
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "_kin.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "zglfont.h"
#include "zviewpoint.h"
#include "zui_duvavovi.h"
#include "zui_duvavovi_heightfield.h"

#include "bench_timing.h"
#include "bench_window.h"

namespace {

const int kParams = 4;
const int kSteps = 20;
const int kWidth = 1024, kHeight = 700;
const char* const kNames[kParams] = {"k+1", "k-1", "k+2", "k-2"};
const double kBest[kParams] = {2.0, 1.0, 0.5, 0.25};

// A fit of all four parameters at the best values but for a and b, with a chi2 bowl
// around the best fit.
FitData* fitAt(int a, double x, int b, double y) {
    FitData* f = new FitData;
    for (int i = 0; i < kParams; i++) {
        double v = i == a ? x : i == b ? y : kBest[i];
        f->addParameter(kNames[i], v, 1, CT_NONNEGATIVE);
    }
    double dx = (x - kBest[a]) / kBest[a], dy = (y - kBest[b]) / kBest[b];
    f->chi2 = 1 + 8 * dx * dx + 6 * dx * dy + 8 * dy * dy;
    return f;
}

// An empty grid of the pair (a, b) over half to twice the best values, laid out as the
// search lays its grids out, and filed under the name the search files it.
GridSet* fileEmptyGrid(int a, int b) {
    GridSet* g = new GridSet;
    double x0 = 0.5 * kBest[a], x1 = 2 * kBest[a], y0 = 0.5 * kBest[b], y1 = 2 * kBest[b];
    double s1 = (x1 - x0) / (kSteps - 1), s2 = (y1 - y0) / (kSteps - 1);
    g->properties.putS("paramName1", kNames[a]);
    g->properties.putS("paramName2", kNames[b]);
    g->properties.putI("gridsteps", kSteps);
    g->properties.putD("minp1", x0);
    g->properties.putD("maxp1", x1);
    g->properties.putD("minp2", y0);
    g->properties.putD("maxp2", y1);
    g->initSpatialHash(kSteps, x0 - s1 / 2, x1 + s1 / 2, y0 - s2 / 2, y1 + s2 / 2);
    gDuvAvoviData.fileGridFitSet(kNames[b], kNames[a], g);
    return g;
}

// Fits one bin of the grid: bin i of kSteps x kSteps in row order.
void fillBin(GridSet* g, int a, int b, int i) {
    double x = g->properties.getD("minp1") + (i % kSteps) * g->properties.getD("stepp1", 0);
    double y = g->properties.getD("minp2") + (i / kSteps) * g->properties.getD("stepp2", 0);
    FitData* f = fitAt(a, x, b, y);
    gDuvAvoviData.widenChi2Range(f->chi2);
    g->addFit(f, x, y);
}

void setSteps(GridSet* g) {
    g->properties.putD("stepp1", (g->properties.getD("maxp1") - g->properties.getD("minp1")) / (kSteps - 1));
    g->properties.putD("stepp2", (g->properties.getD("maxp2") - g->properties.getD("minp2")) / (kSteps - 1));
}

std::vector<std::pair<int, int>> pairs() {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < kParams; i++)
        for (int j = i + 1; j < kParams; j++) p.push_back({i, j});
    return p;
}

void setUpStore() {
    DuvAvoviData& d = gDuvAvoviData;
    d.clear();
    for (int i = 0; i < kParams; i++) d.bestFit.addParameter(kNames[i], kBest[i], 1, CT_NONNEGATIVE);
    double* x = nullptr;
    d.bestFit.createParamVectorFromParams(&x, 0);
    free(x);
    d.bestFit.chi2 = 1;
    d.chi2Min = 1;
    d.chi2Max = 1;
    for (int i = 0; i < kParams; i++) d.fileBoundaryFitSet(kNames[i], new FitSet);
}

// The worker of the search phase: grids refiled and refilled until told to stop.
void searchWorker(std::atomic<bool>& stop, std::atomic<long>& fits) {
    auto ps = pairs();
    while (!stop) {
        for (auto [a, b] : ps) {
            GridSet* g = fileEmptyGrid(a, b);
            setSteps(g);
            for (int i = 0; i < kSteps * kSteps && !stop; i++) {
                fillBin(g, a, b, i);
                fits++;
            }
            if (stop) return;
        }
    }
}

std::vector<ZUI3d*> cells;

// The cells as the view lays six of them out in its square layout (three rows of two),
// or one cell over the whole window.
void layCells(int n, void* render) {
    for (ZUI3d* c : cells) delete c;
    cells.clear();
    int cols = n == 1 ? 1 : 2, rows = (n + cols - 1) / cols;
    for (int i = 0; i < n; i++) {
        ZUI3d* c = new ZUI3d(ZUI3d::templateCopy);
        c->w = (float)(kWidth / cols);
        c->h = (float)(kHeight / rows - 10);
        c->x = (float)((i % cols) * (kWidth / cols));
        c->y = (float)(kHeight - (i / cols + 1) * (kHeight / rows));
        c->putP("userRender", render);
        c->putI("userid", i + 1);
        cells.push_back(c);
    }
}

void drawCells() {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.1f, 0.1f, 0.12f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (ZUI3d* c : cells) c->render();
}

// The floor: the surfaces' triangles, filled, in one colour per vertex, from plain arrays
// in each cell without the view's camera, labels, depth test or outlined side. It tells
// the renderer's share (and the machine's load) from the view's.
struct FloorField {
    std::vector<float> xy, rgb;
    std::vector<unsigned> index;
};
std::vector<FloorField> floorFields;

void buildFloor() {
    floorFields.clear();
    for (int k = 0; k < heightFieldCount; k++) {
        HeightField& f = heightFields[k];
        FloorField out;
        for (int i = 0; i < f.dim * f.dim; i++) {
            out.xy.push_back(f.verts[i].x);
            out.xy.push_back(f.verts[i].y);
            for (int c = 0; c < 3; c++) out.rgb.push_back(f.verts[i].z);
        }
        for (int r = 0; r + 1 < f.dim; r++)
            for (int c = 0; c + 1 < f.dim; c++) {
                unsigned a0 = (unsigned)((r + 1) * f.dim + c), b0 = (unsigned)(r * f.dim + c);
                for (unsigned v : {a0, b0, a0 + 1, b0, b0 + 1, a0 + 1}) out.index.push_back(v);
            }
        floorFields.push_back(out);
    }
}

void drawFloor() {
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (size_t k = 0; k < floorFields.size() && k < cells.size(); k++) {
        ZUI3d* c = cells[k];
        glViewport((int)c->x, (int)c->y, (int)c->w, (int)c->h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-0.125, 1.125, -0.125, 1.125, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glVertexPointer(2, GL_FLOAT, 0, floorFields[k].xy.data());
        glColorPointer(3, GL_FLOAT, 0, floorFields[k].rgb.data());
        glDrawElements(GL_TRIANGLES, (GLsizei)floorFields[k].index.size(), GL_UNSIGNED_INT,
                       floorFields[k].index.data());
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void (*drawFrame)() = drawCells;

struct Rates {
    BenchSpread fps;
    double cpuMs;
};

// Rounds of about two seconds of frames each, after a warm-up of three seconds whose rate
// is printed too: the software renderer compiles its paths for new states on the first
// frames, which a user sees once, right after the view opens.
void warmUp(GLFWwindow* window, const char* what) {
    BenchStopwatch warm;
    int warmFrames = 0;
    while (warm.seconds() < 3.0) {
        drawFrame();
        glfwSwapBuffers(window);
        glfwPollEvents();
        warmFrames++;
    }
    glFinish();
    printf("%s warm-up: %d frames in %.2f s: %.1f frames/s\n", what, warmFrames, warm.seconds(),
           warmFrames / warm.seconds());
}

Rates measure(GLFWwindow* window, int rounds, const char* what) {
    warmUp(window, what);
    std::vector<double> fps, cpuMs;
    benchFrameRounds(window, drawFrame, rounds, what, fps, cpuMs);
    return {benchSpread(fps), benchSpread(cpuMs).median};
}

void report(const char* what, const Rates& r) {
    printf("%s: median %.1f frames/s (range %.1f .. %.1f), %.2f ms CPU per frame; target above 20 frames/s: %s\n",
           what, r.fps.median, r.fps.lo, r.fps.hi, r.cpuMs, r.fps.median > 20 ? "met" : "MISSED");
}

void loadLabelFont() {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct stat st;
    if (stat(path, &st) == 0) zglFontLoad("verdana60r", path, 60, 1, 127);
    else printf("no label font (%s): the labels are not drawn\n", path);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    GLFWwindow* window = benchOpenWindow("bench_duvavovi_view", kWidth, kHeight, 24);
    if (!window) return 1;
    loadLabelFont();
    // The frame resets the camera when the plug-in starts.
    zviewpointReset();
    printf("renderer: %s\n", (const char*)glGetString(GL_RENDERER));
    printf("%d parameters, %zu pairs, %d x %d grids, smoothing %d\n", kParams, pairs().size(), kSteps, kSteps,
           Kin_duvavovi3dSmoothing);
    setUpStore();
    benchPrintLoad("before");

    // A search: flat grids while a worker adds fits.
    gComputingDuvAvovi = true;
    layCells((int)pairs().size(), (void*)duvavovi3dRender);
    std::atomic<bool> stop{false};
    std::atomic<long> fits{0};
    std::thread worker(searchWorker, std::ref(stop), std::ref(fits));
    BenchStopwatch searchWatch;
    Rates search = measure(window, rounds, "search");
    double searchSeconds = searchWatch.seconds();
    stop = true;
    worker.join();
    printf("the worker added %ld fits (%.0f per second) meanwhile\n", fits.load(), fits.load() / searchSeconds);

    // The finished grids, whole.
    for (auto [a, b] : pairs()) {
        GridSet* g = fileEmptyGrid(a, b);
        setSteps(g);
        for (int i = 0; i < kSteps * kSteps; i++) fillBin(g, a, b, i);
    }
    gDuvAvoviData.gridsComplete = 1;
    gComputingDuvAvovi = false;
    BenchTime build = benchTimePerRun([] { copyDuvAvoviDataToHeightFields(); }, 0.5, 5);
    printf("building the %d surfaces (%d x %d vertices each): %.2f ms\n", heightFieldCount,
           heightFields ? heightFields[0].dim : 0, heightFields ? heightFields[0].dim : 0, 1000 * build.wall);
    // The surfaces and the floor in rounds taken in turn, compared round by round.
    buildFloor();
    warmUp(window, "surfaces");
    drawFrame = drawFloor;
    warmUp(window, "floor");
    drawFrame = drawCells;
    std::vector<double> fpsSurfaces, cpuSurfaces, fpsFloor, cpuFloor;
    BenchSpread ratio = benchSpread(benchFrameRoundsInTurn(window, drawCells, "surfaces", drawFloor, "floor", rounds,
                                                           fpsSurfaces, cpuSurfaces, fpsFloor, cpuFloor));
    Rates surfaces = {benchSpread(fpsSurfaces), benchSpread(cpuSurfaces).median};
    Rates floor = {benchSpread(fpsFloor), benchSpread(cpuFloor).median};
    layCells(1, (void*)duvavovi3dRenderCompact);
    Rates compact = measure(window, rounds, "compact");
    benchPrintLoad("after");

    report("search (6 flat grids, worker adding fits)", search);
    report("surfaces (6 cells)", surfaces);
    report("compact (6 surfaces in one cell)", compact);
    report("floor (the surfaces' triangles from plain arrays)", floor);
    printf("the surfaces reach %.0f %% of the floor (per round: median, range %.0f .. %.0f %%)\n", 100 * ratio.median,
           100 * ratio.lo, 100 * ratio.hi);
    layCells(0, nullptr);
    gDuvAvoviData.clear();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
