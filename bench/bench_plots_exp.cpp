// bench_plots_exp: how fast the experiment plots draw. A grid of 16 experiment plots
// (4 x 4 cells of a 1024 x 700 window), each an A -> B experiment observing B with 2,000
// measured points, its simulation at 2,000 points and the residuals below it, drawn by
// the plots' own callbacks (the main plot and the residual plot of every cell) into a
// window on whatever OpenGL the display offers (the software renderer under xvfb-run).
// Prints frames per second (wall) and CPU seconds per frame, over repeated rounds with
// median and range; the target is 30 frames per second or more. Beside it, the floor, in
// rounds taken in turn with the plots' and compared round by round:
// the same vertices in the same states drawn straight from arrays without the callbacks,
// which tells the renderer's share (and the machine's load) from the callbacks'.
// Release build only; not a test. Run under a display, e.g. xvfb-run -a -s "-screen 0
// 1280x800x24" bench_plots_exp [rounds].
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "_kin.h"
#include "kin_exp.h"
#include "kineticbase.h"
#include "ui_plots_exp.h"

#include "bench_timing.h"
#include "bench_window.h"

namespace {

const int kPlots = 16;
const int kPoints = 2000;
const double kEnd = 3.0;
const int kWidth = 1024, kHeight = 700;

// Measured B of A -> B at k = 2 from A = 1, with noise.
KineticTrace* noisyB(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    KineticTrace* t = new KineticTrace;
    t->init(1, kPoints, 0, 0);
    t->cols = kPoints;
    for (int i = 0; i < kPoints; i++) {
        double x = kEnd * (i + 0.5) / kPoints;
        t->set(i, 0, x, 1 - std::exp(-2 * x) + noise(rng), nullptr);
    }
    return t;
}

bool buildModel() {
    if (kSystem.reactionsAddByFullText("A = B") != 1) return false;
    for (int i = 0; i < kPlots; i++) {
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, kEnd);
        e->viewInfo.putI("obs0-plot", 1);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 2.0);
    kSystem.paramSetReactionRate(1, 0.0);
    int a = kSystem.reagentFindByName("A"), b = kSystem.reagentFindByName("B");
    for (int i = 0; i < kPlots; i++) {
        kSystem.paramSetIC(i, a, 1.0);
        kSystem.paramSetIC(i, b, 0.0);
    }
    kSystem.compile();
    if (!kSystem.simulate(1, kPoints)) return false;
    for (int i = 0; i < kPlots; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        e->measuredOwned = 1;
        e->measured.resize(1, nullptr);
        e->measured[0] = noisyB(11 + (unsigned)i);
        e->computeSSEPerObservable(ntNone, nullptr);
    }
    return true;
}

// Data coordinates of a cell: x from 0 to kEnd, y over [y0, y1].
void cellView(int x, int y, int w, int h, double y0, double y1) {
    glViewport(x, y, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.05 * kEnd, 1.05 * kEnd, y0, y1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void drawFrame() {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.2f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int cw = kWidth / 4, ch = kHeight / 4;
    for (int i = 0; i < kPlots; i++) {
        int x = (i % 4) * cw, y = (3 - i / 4) * ch;
        // Main plot in the upper three quarters of the cell, residuals below.
        cellView(x + 2, y + ch / 4 + 2, cw - 4, ch * 3 / 4 - 4, -0.1, 1.1);
        viewExperimentPlotCallback(i);
        cellView(x + 2, y + 2, cw - 4, ch / 4 - 4, -0.1, 0.1);
        viewExperimentPlotResidualCallback(i);
    }
}

// The vertices of the callbacks' picture, per plot: measured points, simulated strip,
// residual points.
struct FloorData {
    std::vector<double> measured, simulated, residual;
};
std::vector<FloorData> floorData;

void copyXY(KineticTrace& t, int row, std::vector<double>& out) {
    for (int c = 0; c < t.cols; c++) out.push_back(t.time[c]), out.push_back(t.data[(long)c * t.rows + row]);
}

void buildFloor() {
    for (int i = 0; i < kPlots; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        FloorData f;
        copyXY(*e->measured[0], 0, f.measured);
        copyXY(e->traceOC, 0, f.simulated);
        copyXY(*e->residuals.vec[0], 0, f.residual);
        floorData.push_back(f);
    }
}

void drawArray(GLenum mode, const std::vector<double>& xy) {
    glVertexPointer(2, GL_DOUBLE, 0, xy.data());
    glDrawArrays(mode, 0, (GLsizei)(xy.size() / 2));
}

void drawFloorFrame() {
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    int cw = kWidth / 4, ch = kHeight / 4;
    for (int i = 0; i < kPlots; i++) {
        int x = (i % 4) * cw, y = (3 - i / 4) * ch;
        cellView(x + 2, y + ch / 4 + 2, cw - 4, ch * 3 / 4 - 4, -0.1, 1.1);
        glColor4ub(255, 0, 0, 220);
        glPointSize(5);
        drawArray(GL_POINTS, floorData[(size_t)i].measured);
        glColor4ub(187, 0, 0, 255);
        glLineWidth(2);
        drawArray(GL_LINE_STRIP, floorData[(size_t)i].simulated);
        cellView(x + 2, y + 2, cw - 4, ch / 4 - 4, -0.1, 0.1);
        glColor4ub(255, 0, 0, 220);
        drawArray(GL_POINTS, floorData[(size_t)i].residual);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
}

struct Rates {
    double fpsMedian, fpsLow, fpsHigh, cpuMsMedian;
};

// The renderer compiles its paths for each new state on the first frames.
void warmUp(GLFWwindow* window, void (*frame)()) {
    BenchStopwatch warm;
    while (warm.seconds() < 1.0) {
        frame();
        glfwSwapBuffers(window);
    }
    glFinish();
}

Rates rates(std::vector<double> fps, std::vector<double> cpuMs) {
    BenchSpread f = benchSpread(fps), c = benchSpread(cpuMs);
    return {f.median, f.lo, f.hi, c.median};
}

double loadAverage() {
    double load = -1;
    if (FILE* f = fopen("/proc/loadavg", "r")) {
        if (fscanf(f, "%lf", &load) != 1) load = -1;
        fclose(f);
    }
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    GLFWwindow* window = benchOpenWindow("bench_plots_exp", kWidth, kHeight);
    if (!window) return 1;
    if (!buildModel()) {
        fprintf(stderr, "bench_plots_exp: the model did not simulate\n");
        return 1;
    }
    printf("renderer: %s\n", (const char*)glGetString(GL_RENDERER));
    printf("%d plots, %d measured points and %d simulated columns each, residuals below\n", kPlots, kPoints,
           kSystem.experiments.vec[0]->traceOC.cols);
    buildFloor();
    printf("load average before: %.2f\n", loadAverage());
    warmUp(window, drawFrame);
    warmUp(window, drawFloorFrame);
    // Rounds of the plots and of the floor in turn: their per-round ratio is the comparison.
    std::vector<double> fpsPlots, cpuPlots, fpsFloor, cpuFloor;
    BenchSpread ratio = benchSpread(benchFrameRoundsInTurn(window, drawFrame, "plots", drawFloorFrame, "floor", rounds,
                                                           fpsPlots, cpuPlots, fpsFloor, cpuFloor));
    Rates plots = rates(fpsPlots, cpuPlots), floor = rates(fpsFloor, cpuFloor);
    printf("load average after: %.2f\n", loadAverage());
    printf("plots: median %.1f frames/s (range %.1f .. %.1f), %.2f ms CPU per frame\n", plots.fpsMedian, plots.fpsLow,
           plots.fpsHigh, plots.cpuMsMedian);
    printf("floor: median %.1f frames/s (range %.1f .. %.1f), %.2f ms CPU per frame\n", floor.fpsMedian, floor.fpsLow,
           floor.fpsHigh, floor.cpuMsMedian);
    printf("target 30 frames/s: %s; the plots reach %.0f %% of the floor (per round: median, range %.0f .. %.0f %%)\n",
           plots.fpsMedian >= 30 ? "met" : "MISSED", 100 * ratio.median, 100 * ratio.lo, 100 * ratio.hi);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
