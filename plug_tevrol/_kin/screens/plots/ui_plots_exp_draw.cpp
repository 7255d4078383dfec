// ui_plots_exp_draw.cpp: what the experiment plots draw: each listed experiment's series
// (boundary fits, measured points, the repository preview, simulated curves, derivatives,
// integrator steps, the weighting profile, analytic-fit and model-fit curves), the overlays,
// the observable spectra, the fit window and the residual points.
//
// Threads: main thread, inside the plot widget's render. Workers simulate kSystem and the
// fitting copies meanwhile, so every trace is read under its experiment's trace mutex: the
// member's first, and inside it the member's weighting mutex, the fitting copy's (or the
// last model fit's) trace mutex and that copy's measured-data mutex. Simulation states are
// read before any trace mutex is taken, since the state mutex ranks above them.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_jobs.h"
#include "kin_exp.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "plotthin.h"
#include "plotthincache.h"
#include "pmutex.h"
#include "tbutil_plotcolors.h"
#include "ui_colors.h"
#include "ui_plots_exp.h"
#include "zcontrast.h"
#include "zglplotvertices.h"
#include "zplatform.h"
#include "ztime.h"
#include "zui.h"

namespace {

const GLushort kStipple = 0x3333;

// Vertices are gathered and drawn as one array: one call into the driver per curve
// instead of one per vertex (bench_plots_exp times the grid). They are gathered and
// thinned in doubles, the precision the plot maps them to pixels in, and drawn as floats.
struct Batch {
    std::vector<double> xy;
    GLenum mode = GL_POINTS;
    PlotThinKey key;                          // what a kept batch is made from
    int keyed = 0;                            // key holds: keep the batch once thinned
    const std::vector<float>* kept = nullptr;  // vertices kept from an earlier frame
};

Batch& batch() {
    static Batch b;
    return b;
}

void vBegin(GLenum mode) {
    Batch& b = batch();
    b.mode = mode;
    b.xy.clear();
    b.keyed = 0;
    b.kept = nullptr;
}

void vAdd(double x, double y) {
    Batch& b = batch();
    b.xy.push_back(x);
    b.xy.push_back(y);
}

// Below this many vertices a batch is drawn whole: thinning would cost more than it saves.
const size_t kThinFrom = 512;

// Window pixels of plot coordinates under the current matrices (a plot's transform
// scales and shifts, it does not rotate). False when they map no finite pixels, or when
// the vertices are recorded (feedback or selection) rather than drawn: a recorder wants
// every vertex.
bool pixelMap(PlotPixelMap& map) {
    double mv[16], pr[16], c[16];
    GLint vp[4], mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    if (mode != GL_RENDER) return false;
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            c[col * 4 + row] = 0;
            for (int k = 0; k < 4; k++) c[col * 4 + row] += pr[k * 4 + row] * mv[col * 4 + k];
        }
    double w = c[15];
    if (w == 0) return false;
    map.ax = c[0] / w * vp[2] / 2;
    map.bx = vp[0] + (c[12] / w + 1) * vp[2] / 2;
    map.ay = c[5] / w * vp[3] / 2;
    map.by = vp[1] + (c[13] / w + 1) * vp[3] / 2;
    return std::isfinite(map.ax) && std::isfinite(map.bx) && std::isfinite(map.ay) && std::isfinite(map.by) &&
           map.ax != 0 && map.ay != 0;
}

// Rows between the points kept of a column's run of adjacent rows (plotThinPoints): half
// the point's width, so that every pixel the run's points covered stays covered by a
// kept one, while a dense cloud of wide points draws about half the vertices.
int pointRowStep() {
    GLfloat size = 1;
    glGetFloatv(GL_POINT_SIZE, &size);
    return std::max(1, (int)(size / 2));
}

// Sources of at least this many points are kept thinned from frame to frame: below it,
// walking them costs about what drawing a plot's width does, and keeping them would cost
// memory for every small experiment.
const int kKeepFrom = 4096;

PlotThinCache& thinCache() {
    static PlotThinCache cache;
    return cache;
}

// Which vertices of a trace a batch is made of, for the batch's key.
enum SourcePart { PART_VALUES, PART_DERIVATIVES, PART_POINTS, PART_COUNT };

int partKey(int row, SourcePart part) { return row * PART_COUNT + part; }

using Layout = std::array<double, 6>;
static_assert(sizeof(Layout) == sizeof(PlotThinKey::layout), "a layout fills a key's");

// Called right after vBegin, for a batch made of one trace's vertices only: true when the
// vertices kept from an earlier frame for the same trace state, layout and pixel map
// stand for it, so that the caller need not walk the trace; otherwise the batch, once
// gathered and thinned, is kept for the next frames. The layout is everything besides the
// trace that places its vertices (time window, axis, smoothing, shift).
bool vKept(const KineticTrace& tr, int part, const Layout& layout) {
    Batch& b = batch();
    if (tr.cols < kKeepFrom || (b.mode != GL_LINE_STRIP && b.mode != GL_POINTS)) return false;
    PlotThinKey& k = b.key;
    if (!pixelMap(k.map)) return false;
    k.source = tr.serial;
    k.revision = tr.revision;
    k.size = tr.cols;
    k.part = part;
    k.mode = (int)b.mode;
    k.rowStep = b.mode == GL_POINTS ? pointRowStep() : 1;
    std::copy(layout.begin(), layout.end(), k.layout);
    b.keyed = 1;
    b.kept = plotThinCached(thinCache(), k);
    return b.kept != nullptr;
}

// A dense batch is cut to what the pixel columns can show (plotthin.h): a plot's cost
// follows its width, not its data.
void vEnd() {
    Batch& b = batch();
    const std::vector<float>* xy = b.kept;
    static std::vector<double> thinned;
    static std::vector<float> floats;
    if (!xy) {
        const std::vector<double>* gathered = &b.xy;
        PlotPixelMap map = b.key.map;
        int n = (int)(b.xy.size() / 2);
        bool thin = n >= (int)kThinFrom && (b.mode == GL_LINE_STRIP || b.mode == GL_POINTS);
        if (thin && (b.keyed || pixelMap(map))) {
            if (b.mode == GL_LINE_STRIP) plotThinStrip(b.xy.data(), n, map, thinned);
            else plotThinPoints(b.xy.data(), n, map, thinned, b.keyed ? b.key.rowStep : pointRowStep());
            gathered = &thinned;
        }
        zglPlotVerticesAsFloats(gathered->data(), (int)(gathered->size() / 2), floats);
        xy = &floats;
        if (b.keyed) plotThinKeep(thinCache(), b.key, floats);
    }
    b.keyed = 0;
    b.kept = nullptr;
    zglPlotDrawVertices(b.mode, xy->data(), (int)(xy->size() / 2));
    b.xy.clear();
}

// The time span of one series member that its curves are drawn over, and the x axis
// mapping: x = t - t0, or its log10 on a logarithmic axis.
struct Window {
    double t0 = 0, t1 = 0;
    int open = 1;
    int logX = 0;

    bool inside(double t) const { return t >= t0 && (t < t1 || open); }
    // What places a trace's vertices besides the trace, for a kept batch's key.
    Layout layout(int smooth) const { return {t0, t1, (double)open, (double)logX, (double)smooth, 0}; }
    // False for a point the axis cannot show (at or before t0 on a log axis).
    bool x(double t, double& out) const {
        double d = t - t0;
        if (!logX) {
            out = d;
            return true;
        }
        if (!(d > 0)) return false;
        out = std::log10(d);
        return true;
    }
};

// Unshifted x for traces that carry their own time (guesses, weighting, overlays).
bool plainX(double t, int logX, double& out) {
    if (!logX) {
        out = t;
        return true;
    }
    if (!(t > 0)) return false;
    out = std::log10(t);
    return true;
}

std::string slotKey(const char* fmt, int slot) {
    char key[48];
    snprintf(key, sizeof key, fmt, slot);
    return key;
}

unsigned customColor(KineticExperiment* e, int slot) {
    return (unsigned)(long long)attributeNumber(e->viewInfo, slotKey("obs%d-color", slot).c_str(), 0);
}

// Curves and points keep a contrast of 3:1 against every ground of the plot, its black and
// the grid lines they cross (kinPlotGround): a palette colour that is too dark there is
// drawn lighter, with its hue. The fading of a series' later members by alpha is the
// design's and stays.
void colorPacked(unsigned c, int alpha) {
    unsigned shown = zContrastLegible(c | 0xFFu, kinPlotGround(), ZCONTRAST_MIN_GRAPHIC);
    glColor4ub((GLubyte)(shown >> 24), (GLubyte)(shown >> 16), (GLubyte)(shown >> 8), (GLubyte)alpha);
}
void colorRGB(const unsigned char* c, int alpha) {
    colorPacked(((unsigned)c[0] << 24) | ((unsigned)c[1] << 16) | ((unsigned)c[2] << 8), alpha);
}

float dataPointSize(int points) {
    return ZUI_SCALING * (points < 20 ? 10.f : points < 100 ? 8.f : 5.f);
}

// One listed experiment's display settings.
struct Listed {
    int index = -1;
    KineticExperiment* e = nullptr;
    int mode = 0;               // "plotTransformedObservables"
    int untransformed = 0;      // observable slots before the transformed ones
    std::vector<int> shown;     // shown observables, increasing
    int logX = 0, smoothing = 0, isEq = 0;
    int eigenCount = 0;
};

// Shown when plotted and the transformed-observable mode lets it through.
void shownObservables(Listed& l) {
    KineticExperiment* e = l.e;
    int slots = experimentSlotCount(e);
    int first = -1, transformed = 0;
    if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e)) transformed = te->observablesTransformedCount(&first, nullptr);
    l.untransformed = slots - transformed;
    for (int i = 0; i < slots; i++) {
        if (!e->viewInfo.getI(slotKey("obs%d-plot", i).c_str(), 0)) continue;
        bool pass = l.mode == 2 || (l.mode == 1 && first >= 0 && i >= first) || (l.mode == 0 && i < l.untransformed);
        if (pass) l.shown.push_back(i);
    }
}

// axis: the experiment whose plot it is. Every experiment overlaid on that plot is drawn
// on its time axis: one with a log switch of its own set otherwise would land at the
// wrong times.
Listed listedView(int index, int axis) {
    Listed l;
    l.index = index;
    l.e = kSystem.experiments.vec[index];
    l.mode = attributeInt(l.e->viewInfo, "plotTransformedObservables", 0);
    shownObservables(l);
    l.logX = attributeInt(kSystem.experiments.vec[axis]->viewInfo, "plotLogX", 0);
    l.smoothing = std::max(0, attributeInt(l.e->viewInfo, "plotSmoothing", 0));
    l.isEq = attributeInt(l.e->viewInfo, "isEquilibrium", 0);
    l.eigenCount = attributeInt(l.e->viewInfo, "eigenCountSVD", 0);
    return l;
}

// The experiment userid, then, when it combines plots, every other master that takes part.
std::vector<int> listedExperiments(int userid) {
    std::vector<int> out;
    if (userid < 0 || userid >= kSystem.experiments.count) return out;
    zassert(kSystem.experiments.vec[userid]);
    out.push_back(userid);
    KineticExperiment* e = kSystem.experiments.vec[userid];
    if (!attributeInt(e->viewInfo, "plotCombined", 0)) return out;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* o = kSystem.experiments.vec[i];
        // Members come with their master's series; listing them too would draw them twice.
        if (i == userid || !o || !o->isMaster()) continue;
        if (attributeInt(o->viewInfo, "expPlot", 1)) out.push_back(i);
    }
    return out;
}

Window memberWindow(KineticExperiment* m, int isEq, int logX) {
    Window w;
    w.logX = logX;
    if (m->mixstepDomain < 0 || m->mixstepDomain >= m->mixstepCount) {
        w.t0 = 0;
        w.t1 = m->simulationDuration();
        w.open = 1;
        return w;
    }
    double dilution = 0;
    if (isEq) m->eqMixstepInfo(m->mixstepDomain, w.t0, w.t1);
    else m->mixstepInfo(m->mixstepDomain, w.t0, w.t1, dilution);
    w.open = isEq || m->mixstepDomain == m->mixstepCount - 1;
    return w;
}

int simState(KineticSystem* s, KineticExperiment* e) {
    PMutexLock hold(s->simulationStateMutex);
    return e->simState;
}

// Row `row` of a trace's values (or of its derivatives) over the window, as vertices of
// the open primitive; `smooth` further vertices between columns read from `at`.
template <class At>
void stripVertices(KineticTrace& tr, int row, const Window& w, int smooth, At at, int derivs = 0) {
    if (row >= tr.rows || tr.cols <= 0) return;
    const double* values = derivs ? tr.derivs : tr.data;
    if (!values) return;
    if (vKept(tr, partKey(row, derivs ? PART_DERIVATIVES : PART_VALUES), w.layout(smooth))) return;
    for (int c = 0; c < tr.cols; c++) {
        double t = tr.time[c], x = 0;
        if (!w.inside(t)) continue;
        if (w.x(t, x)) vAdd(x, values[(long)c * tr.rows + row]);
        if (smooth <= 0 || c == tr.cols - 1) continue;
        double step = (tr.time[c + 1] - t) / (smooth + 1);
        for (int i = 1; i <= smooth; i++) {
            double ti = t + i * step;
            if (w.x(ti, x)) vAdd(x, at(ti));
        }
    }
}

// Everything of one member that the drawing steps share.
struct Member {
    KineticExperiment* m = nullptr;
    int k = 0;                    // position in the series
    Window w;
    int idle = 0;                 // simulation state 0: smoothing vertices allowed
    KineticExperiment* copy = nullptr;      // same id in fitSystem
    KineticExperiment* source = nullptr;    // model-fit curve's experiment
    int sourceSmooth = 0;
};

struct Frame {
    Listed* l = nullptr;
    int seriesSize = 1;
    int simSteps = 0, thick = 0;
    int selected = 0;
    KineticExperiment* preview = nullptr;
    double previewOffset = 0;
    int modelFitRunning = 0;
    int fitJobLive = 0;           // a fit on globalFit is queued or running
    int spectra3D = 0;
};

int showData = 1;
double previewRender = 0;

void drawBoundaryTraces(Member& mb, int r, int smooth) {
    KineticExperiment* m = mb.m;
    glColor4ub(255, 255, 255, 255);
    glLineWidth(5 * ZUI_SCALING);
    for (int x = 0; x < m->traceOCExtra.count; x++) {
        KineticTrace* tr = m->traceOCExtra.vec[x];
        if (!tr) continue;
        vBegin(GL_LINE_STRIP);
        stripVertices(*tr, r, mb.w, smooth, [&](double t) { return m->getTraceOCExtraSLERP(x, t, r); });
        vEnd();
    }
}

KineticTrace* measuredTrace(KineticExperiment* m, int r) {
    return r < (int)m->measured.count ? m->measured[(size_t)r] : nullptr;
}

void drawMeasured(Member& mb, Frame& f, int r, int ci) {
    PMutexLock hold(mb.m->measuredMutex);
    KineticTrace* data = measuredTrace(mb.m, r);
    if (!data || data->cols <= 0) return;
    unsigned custom = customColor(f.l->e, r);
    if (custom) colorPacked(custom, 220);
    else colorRGB(getPlotColorPtr(ci, 0), 220);
    glPointSize(dataPointSize(data->cols));
    vBegin(GL_POINTS);
    if (!vKept(*data, partKey(0, PART_POINTS), mb.w.layout(0)))
        for (int c = 0; c < data->cols; c++) {
            double x = 0;
            if (mb.w.x(data->time[c], x)) vAdd(x, data->data[(long)c * data->rows]);
        }
    vEnd();
}

void previewPoints(KineticTrace* tr, Member& mb, double offset) {
    if (!tr || tr->cols <= 0 || tr->rows <= 0) return;
    glPointSize(ZUI_SCALING * (tr->cols < 20 ? 12.f : tr->cols < 100 ? 10.f : 7.f));
    vBegin(GL_POINTS);
    for (int c = 0; c < tr->cols; c++) {
        double x = 0;
        if (mb.w.x(tr->time[c] + offset, x)) vAdd(x, tr->data[(long)c * tr->rows]);
    }
    vEnd();
}

void drawPreview(Member& mb, Frame& f) {
    double now = zTimeNow();
    if (previewRender == 0) {
        previewRender = now + 0.66;
    } else if (now >= previewRender) {
        showData = !showData;
        previewRender = now + 0.66;
    }
    if (!showData) return;
    glColor4ub(255, 255, 255, 96);
    int collection = attributeInt(f.preview->viewInfo, "choosingCollectionId", -1);
    if (TraceCollection* tc = collection != -1 ? projectData.getTraceCollectionFromId(collection) : nullptr) {
        v2::ZTLVec<KineticTrace*> traces;
        projectData.getTracesFromCollection(*tc, traces);
        for (KineticTrace* t : traces) previewPoints(t, mb, f.previewOffset);
        return;
    }
    int id = attributeInt(f.preview->viewInfo, "choosingTraceId", -1);
    if (id != -1) previewPoints(projectData.getTraceFromId(id), mb, f.previewOffset);
}

// The simulated curve's colour and alpha, shared by the analytic-fit points.
struct CurveColor {
    unsigned char rgb[3];
    int alpha;
};

CurveColor simulatedColor(Member& mb, Frame& f, int r, int ci) {
    CurveColor c;
    unsigned custom = customColor(f.l->e, r);
    bool single = f.l->shown.size() == 1;
    c.alpha = single && !custom ? 255 : 255 - (255 * mb.k) / std::max(1, f.seriesSize);
    if (custom) {
        c.rgb[0] = (unsigned char)(custom >> 24), c.rgb[1] = (unsigned char)(custom >> 16), c.rgb[2] = (unsigned char)(custom >> 8);
        return c;
    }
    int dark;
    {
        PMutexLock hold(mb.m->measuredMutex);
        KineticTrace* data = measuredTrace(mb.m, r);
        dark = data && data->cols >= 21;
    }
    const unsigned char* p = getPlotColorPtr(ci, dark);
    std::copy(p, p + 3, c.rgb);
    return c;
}

void drawSimulated(Member& mb, Frame& f, int r, const CurveColor& c, int smooth) {
    KineticExperiment* m = mb.m;
    colorRGB(c.rgb, c.alpha);
    glLineWidth(ZUI_SCALING * (f.thick ? 4.f : 2.f));
    vBegin(GL_LINE_STRIP);
    stripVertices(m->traceOC, r, mb.w, smooth, [&](double t) { return m->getTraceOCSLERP(t, r, 0); });
    vEnd();
    if (!Kin_simPlotObsDeriv) return;
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, kStipple);
    vBegin(GL_LINE_STRIP);
    stripVertices(m->traceOC, r, mb.w, 0, [](double) { return 0.0; }, 1);
    vEnd();
    glDisable(GL_LINE_STIPPLE);
}

void drawSteps(Member& mb, int r, int smooth) {
    KineticTrace& tr = mb.m->traceOC;
    if (r >= tr.rows || tr.cols <= 0) return;
    int inside = 0;
    for (int c = 0; c < tr.cols; c++) inside += mb.w.inside(tr.time[c]);
    glPointSize(ZUI_SCALING * (inside < 15 ? 8.f : inside < 50 ? 6.f : 4.f));
    glColor4ub(0, 0, 0, 192);
    vBegin(GL_POINTS);
    stripVertices(tr, r, mb.w, 0, [](double) { return 0.0; });
    vEnd();
    if (smooth <= 0) return;
    // The smoothing vertices alone: the strip's vertices minus the columns themselves.
    glColor4ub(255, 255, 255, 128);
    vBegin(GL_POINTS);
    for (int c = 0; c + 1 < tr.cols; c++) {
        if (!mb.w.inside(tr.time[c])) continue;
        double step = (tr.time[c + 1] - tr.time[c]) / (smooth + 1), x = 0;
        for (int i = 1; i <= smooth; i++) {
            double ti = tr.time[c] + i * step;
            if (mb.w.x(ti, x)) vAdd(x, mb.m->getTraceOCSLERP(ti, r, 0));
        }
    }
    vEnd();
}

void drawWeighting(Member& mb, Frame& f) {
    if (!f.selected || !mb.m->isMaster() || experimentSelected < 0 || experimentSelected >= kSystem.experiments.count)
        return;
    if (!attributeInt(kSystem.experiments.vec[experimentSelected]->viewInfo, "customWeightingProfile", 0)) return;
    double lo = 0, hi = 0;
    mb.m->observablesGetMinMax(lo, hi, 1, 0, 0, 0, -1);
    PMutexLock hold(mb.m->weightingMutex);
    KineticTrace& w = mb.m->weightingProfile;
    if (w.cols <= 0 || w.rows <= 0) return;
    glColor4ub(128, 255, 128, 192);
    vBegin(GL_LINE_STRIP);
    for (int c = 0; c < w.cols; c++) {
        double x = 0;
        if (plainX(w.time[c], f.l->logX, x)) vAdd(x, w.data[(long)c * w.rows] * (hi - lo) + lo);
    }
    vEnd();
}

// The analytic fit's evaluation trace, densified when it has few columns.
void analyticVertices(KineticTrace& ev, const Window& w, std::vector<double>& xs, std::vector<double>& ys,
                      std::vector<char>& interpolated) {
    int m = ev.cols;
    int q = 0;
    if (m > 1 && m <= 50 && ev.polyMat.count > 0) q = (int)std::ceil((100.0 - m) / (m - 1));
    for (int c = 0; c < m; c++) {
        double t = ev.time[c], x = 0;
        if (!w.inside(t)) continue;
        if (w.x(t, x)) xs.push_back(x), ys.push_back(ev.data[(long)c * ev.rows]), interpolated.push_back(0);
        if (q <= 0 || c == m - 1) continue;
        double step = (ev.time[c + 1] - t) / (q + 1);
        for (int i = 1; i <= q; i++) {
            double ti = t + i * step;
            if (w.x(ti, x)) xs.push_back(x), ys.push_back(ev.getElemSLERP(ti, 0)), interpolated.push_back(1);
        }
    }
}

// The analytic fit's curve of the fitting copy. Its worker sets up the fit contexts and
// fills the evaluation traces without the copy's trace mutex, so they are read only while
// no fit job is queued or running; the copy's trace mutex then guards them against the
// next job's start.
void drawAnalyticFit(Member& mb, Frame& f, int r, const CurveColor& color) {
    glLineWidth(2);
    KineticExperiment* copy = mb.copy;
    if (!copy || f.fitJobLive || globalFit.fitFuncType < 1 || globalFit.fitFuncType > 17) return;
    if (!globalFit.contextsSetUp || r >= FDC_FITOBSERVABLES_MAX) return;
    std::vector<double> xs, ys;
    std::vector<char> interpolated;
    {
        PMutexLock hold(copy->traceMutex);
        KineticTrace* ev = copy->fitContext.evalTrace[r];
        if (copy->fitContext.observableFitEnabled[r] != 1 || !ev || ev->rows <= 0) return;
        analyticVertices(*ev, mb.w, xs, ys, interpolated);
    }
    glColor4ub(32, 32, 32, 192);
    vBegin(GL_LINE_STRIP);
    for (size_t i = 0; i < xs.size(); i++) vAdd(xs[i], ys[i]);
    vEnd();
    glPointSize(ZUI_SCALING);
    for (int pass = 0; pass < 2; pass++) {
        if (pass) glColor4ub(255, 255, 255, (GLubyte)color.alpha);
        else colorRGB(color.rgb, color.alpha);
        vBegin(GL_POINTS);
        for (size_t i = 0; i < xs.size(); i++)
            if (interpolated[i] == pass) vAdd(xs[i], ys[i]);
        vEnd();
    }
}

void drawModelFit(Member& mb, Frame& f, int r, int smooth) {
    KineticExperiment* s = mb.source;
    if (!s) return;
    int busy = globalFit.busy.load();
    PMutexLock hold(s->traceMutex);
    int fitted = r < FDC_FITOBSERVABLES_MAX && s->fitContext.observableFitEnabled[r] == 1;
    if (!fitted && !f.spectra3D) return;
    if (busy) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, kStipple);
    }
    colorPacked(KIN_BEST_FIT_COLOR, KIN_BEST_FIT_COLOR & 0xFF);
    glLineWidth(ZUI_SCALING * KIN_BEST_FIT_WIDTH);
    vBegin(GL_LINE_STRIP);
    int n = mb.sourceSmooth ? smooth : 0;
    stripVertices(s->traceOC, r, mb.w, n, [&](double t) { return s->getTraceOCSLERP(t, r, 0); });
    vEnd();
    if (busy) glDisable(GL_LINE_STIPPLE);
    TevrolExperiment* ts = dynamic_cast<TevrolExperiment*>(s);
    if (!ts || !ts->knownSpectraCoefficients) return;
    PMutexLock data(s->measuredMutex);
    KineticTrace* d = measuredTrace(s, r);
    if (!d || d->rows <= 0) return;
    vBegin(GL_POINTS);
    stripVertices(*d, 0, mb.w, 0, [](double) { return 0.0; });
    vEnd();
}

// The fitting copy and the model-fit source of a member, with what their states allow.
void findFitSources(Member& mb, Frame& f) {
    mb.copy = fitSystem.getExperimentById(mb.m->id);
    if (f.modelFitRunning) {
        mb.source = mb.copy;
        mb.sourceSmooth = mb.source && simState(&fitSystem, mb.source) == SIM_SIMULATED;
    } else if (lastModelFit.fitFuncType == FT_MODEL && lastModelFit.fitSystem && Kin_PlotBestModelFit) {
        mb.source = lastModelFit.fitSystem->getExperimentById(mb.m->id);
        mb.sourceSmooth = 1;
    }
}

// The function at the analytic-fit guesses over the selected experiment's observable, at
// the guesses' own times.
void drawAnalyticGuess(Frame& f, int r) {
    if (!f.selected || r >= FDC_FITOBSERVABLES_MAX || !userDirectedAFitIsActive(0)) return;
    KineticExperiment* g = userDirectedAFit.fitSystem->experiments.vec[0];
    if (g->fitContext.observableFitEnabled[r] != 1) return;
    KineticTrace& ev = userDirectedAFitEvalTrace;
    glLineWidth(2);
    glColor4ub(128, 255, 128, 192);
    vBegin(GL_LINE_STRIP);
    for (int c = 0; c < ev.cols && ev.rows > 0; c++) {
        double x = 0;
        if (plainX(ev.time[c], f.l->logX, x)) vAdd(x, ev.data[(long)c * ev.rows]);
    }
    vEnd();
}

void drawMember(Member& mb, Frame& f) {
    Listed& l = *f.l;
    findFitSources(mb, f);
    int smooth = mb.idle ? l.smoothing : 0;
    int single = l.shown.size() == 1;
    PMutexLock hold(mb.m->traceMutex);
    if (mb.m->traceOC.rows <= 0) return;
    for (int r : l.shown) {
        if (r >= mb.m->traceOC.rows) continue;
        int ci = r < l.untransformed ? r : r - l.untransformed + l.eigenCount;
        if (single) ci += mb.k;
        if (Kin_PlotDuvAvoviBoundsTraces || Kin_PlotStdErrBoundsTraces) drawBoundaryTraces(mb, r, smooth);
        drawMeasured(mb, f, r, ci);
        if (f.preview && r == l.shown.back()) drawPreview(mb, f);
        CurveColor color = simulatedColor(mb, f, r, ci);
        drawSimulated(mb, f, r, color, smooth);
        if (f.simSteps) drawSteps(mb, r, smooth);
        if (mb.k == 0) drawAnalyticGuess(f, r);
        drawWeighting(mb, f);
        drawAnalyticFit(mb, f, r, color);
        drawModelFit(mb, f, r, smooth);
    }
}

void drawOverlays(Member& mb, Frame& f) {
    if (f.l->mode == 1 || !Kin_PlotBestModelFit) return;
    PlotOverlay overlay;
    if (!getExperimentPlotOverlay(mb.m->id, overlay)) return;
    plotOverlay(&overlay, 0, f.l->untransformed, f.l->logX);
    plotOverlay(&overlay, 1, f.l->untransformed, f.l->logX);
}

void drawFitWindow(Listed& l) {
    KineticExperiment* e = l.e;
    if (attributeInt(e->viewInfo, "plotCombined", 0)) return;
    if (!e->viewInfo.has("fitTimeBegin") && !e->viewInfo.has("fitTimeEnd")) return;
    double begin = attributeNumber(e->viewInfo, "fitTimeBegin", 0);
    double end = attributeNumber(e->viewInfo, "fitTimeEnd", 1e9);
    if (e->mixstepDomain >= 0 && e->mixstepDomain < e->mixstepCount) {
        double start = 0, stop = 0, dilution = 0;
        e->mixstepInfo(e->mixstepDomain, start, stop, dilution);
        begin -= start;
        end -= start;
    }
    ZUI* plot = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", l.index).c_str());
    if (!plot) return;
    double height = 2 * std::max(std::fabs(plot->getF("y0", 0)), std::fabs(plot->getF("y1", 0)));
    drawPlotHilight(&begin, &end, height, l.logX);
}

void drawListed(Listed& l) {
    if (l.mode == 3) {
        if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(l.e)) plotObservableSpectra(*te);
        return;
    }
    if (l.shown.empty()) return;
    Frame f;
    f.l = &l;
    v2::ZTLVec<KineticExperiment*> members;
    l.e->getSeries(members, 0);
    f.seriesSize = l.e->seriesCount(0);
    f.selected = l.index == experimentSelected;
    f.modelFitRunning = globalFit.busy.load() && globalFit.fitFuncType == FT_MODEL;
    f.fitJobLive = kinJobWorkerMayWrite();
    f.spectra3D = globalFit.properties.getI("fitSpectraTotal3D", 0) != 0;
    for (int k = 0; k < (int)members.count; k++) {
        KineticExperiment* m = members[(size_t)k];
        if (!m) continue;
        if (k == 0) {
            f.simSteps = attributeInt(m->viewInfo, "plotSimSteps", 0);
            f.thick = attributeInt(m->viewInfo, "thickLines", 0);
            if (f.selected && (attributeInt(m->viewInfo, "choosingTraceId", -1) != -1 ||
                               attributeInt(m->viewInfo, "choosingCollectionId", -1) != -1)) {
                f.preview = m;
                double start = 0, end = 0, dilution = 0;
                if (m->mixstepDomain >= 0 && m->mixstepDomain < m->mixstepCount) m->mixstepInfo(m->mixstepDomain, start, end, dilution);
                f.previewOffset = start;
            }
        }
        Member mb;
        mb.m = m;
        mb.k = k;
        mb.w = memberWindow(m, l.isEq, l.logX);
        mb.idle = simState(&kSystem, m) == SIM_IDLE;
        int threeD = f.spectra3D && m->viewInfo.has("spectralData") &&
                     (m->isMaster() || !(attributeInt(m->viewInfo, "isEquilibrium", 0) || attributeInt(m->viewInfo, "isPulseChase", 0)));
        int saved = f.spectra3D;
        f.spectra3D = threeD;
        drawMember(mb, f);
        f.spectra3D = saved;
        drawOverlays(mb, f);
    }
    drawFitWindow(l);
}

void beginSmoothBlend() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
}

void endSmoothBlend() {
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glLineWidth(1);
    glPointSize(1);
}

}  // namespace

unsigned kinPlotGround() {
    unsigned lightest = 0x000000FFu;
    for (const char* name : {"plotBackground", "plotMinorColor", "plotMajorColor"}) {
        unsigned c = ZUI::colorPaletteHash.getU(name, 0) | 0xFFu;
        if (zContrastRatio(c, 0x000000FFu) > zContrastRatio(lightest, 0x000000FFu)) lightest = c;
    }
    return lightest;
}

void viewExperimentPlotCallback(int userid) {
    std::vector<int> listed = listedExperiments(userid);
    if (listed.empty()) return;
    beginSmoothBlend();
    for (int index : listed) {
        Listed l = listedView(index, userid);
        drawListed(l);
    }
    endSmoothBlend();
}

void viewExperimentPlotResidualCallback(int userid) {
    std::vector<int> listed = listedExperiments(userid);
    if (listed.empty()) return;
    beginSmoothBlend();
    for (int index : listed) {
        Listed l = listedView(index, userid);
        if (l.mode == 3 || l.shown.empty()) continue;
        v2::ZTLVec<KineticExperiment*> members;
        l.e->getSeries(members, 0);
        int single = l.shown.size() == 1;
        for (int k = 0; k < (int)members.count; k++) {
            KineticExperiment* m = members[(size_t)k];
            if (!m) continue;
            Window w = memberWindow(m, l.isEq, l.logX);
            PMutexLock hold(m->traceMutex);
            for (int r : l.shown) {
                KineticTrace* res = r < m->residuals.count ? m->residuals.vec[r] : nullptr;
                if (!res || res->cols <= 0 || res->rows <= 0 || r >= m->traceOC.rows) continue;
                unsigned custom = customColor(l.e, r);
                if (custom) colorPacked(custom, 220);
                else colorRGB(getPlotColorPtr(single ? r + k : r, 0), 220);
                int points = res->cols;
                {
                    PMutexLock data(m->measuredMutex);
                    if (KineticTrace* d = measuredTrace(m, r)) points = d->cols;
                }
                glPointSize(dataPointSize(points));
                vBegin(GL_POINTS);
                if (!vKept(*res, partKey(0, PART_POINTS), w.layout(0)))
                    for (int c = 0; c < res->cols; c++) {
                        double x = 0;
                        if (w.x(res->time[c], x)) vAdd(x, res->data[(long)c * res->rows]);
                    }
                vEnd();
            }
        }
    }
    endSmoothBlend();
}

void plotOverlay(PlotOverlay* overlay, int slot, int maxRows, int logX) {
    if (!overlay || slot < 0 || slot >= MAX_OVERLAY_TRACES) return;
    KineticTrace* tr = overlay->traces[slot];
    if (!tr || tr->cols <= 0) return;
    int rows = std::min(tr->rows, maxRows);
    if (slot == 0) {
        colorPacked(KIN_BEST_FIT_COLOR, KIN_BEST_FIT_COLOR & 0xFF);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, kStipple);
    } else {
        glColor4ub(255, 255, 255, 128);
        glPointSize(6 * ZUI_SCALING);
    }
    for (int r = 0; r < rows; r++) {
        vBegin(slot == 0 ? GL_LINE_STRIP : GL_POINTS);
        for (int c = 0; c < tr->cols; c++) {
            double x = 0;
            if (plainX(tr->time[c], logX, x)) vAdd(x, tr->data[(long)c * tr->rows + r]);
        }
        vEnd();
    }
    glDisable(GL_LINE_STIPPLE);
}

void plotObservableSpectra(TevrolExperiment& e) {
    int slots = experimentSlotCount(&e);
    for (int i = 0; i < slots; i++) {
        int id = attributeInt(e.viewInfo, slotKey("observableSpectraId%d", i).c_str(), -1);
        KineticTrace* tr = id != -1 ? projectData.getTraceFromId(id) : nullptr;
        if (!tr || tr->cols <= 0 || tr->rows <= 0) continue;
        colorRGB(getPlotColorPtr(i, 0), 220);
        int n = tr->cols;
        glPointSize(ZUI_SCALING * (n < 20 ? 10.f : n < 100 ? 8.f : n < 1000 ? 5.f : 1.5f));
        vBegin(GL_POINTS);
        for (int c = 0; c < n; c++) vAdd(tr->time[c], tr->data[(long)c * tr->rows]);
        vEnd();
    }
}

namespace {

// A bound's x on the axis; false when a log axis cannot show it.
bool boundX(double t, int logX, double& x) { return plainX(t, logX, x); }

void shade(double x0, double x1, double height) {
    vBegin(GL_QUADS);
    vAdd(x0, -height);
    vAdd(x1, -height);
    vAdd(x1, height);
    vAdd(x0, height);
    vEnd();
}

}  // namespace

void drawPlotHilight(double* begin, double* end, double height, int logX) {
    glLineWidth(1);
    glColor4ub(0, 0, 0, 128);
    vBegin(GL_LINES);
    for (double* bound : {begin, end}) {
        double x = 0;
        if (!bound || !boundX(*bound, logX, x)) continue;
        vAdd(x, -height);
        vAdd(x, height);
    }
    vEnd();
    if (!begin || !end) return;
    // On a log axis a bound at or before 0 lies beyond the left edge.
    const double farLeft = logX ? -20 : -1e6;
    double xb = farLeft, xe = farLeft;
    if (!boundX(*begin, logX, xb)) xb = farLeft;
    if (!boundX(*end, logX, xe)) xe = farLeft;
    if (Kin_fitInvertSelection) {
        double right = *end * 1e4;
        if (!(right > 0)) right = 1e6;
        double xr = 0;
        boundX(right, logX, xr);
        glColor4ub(0, 0, 0, 32);
        shade(farLeft, xb, height);
        shade(xe, xr, height);
    } else {
        glColor4ub(0, 255, 0, 32);
        shade(xb, xe, height);
    }
}

// ---------------------------------------------------------------------------
// What a plot draws, as a fingerprint
// ---------------------------------------------------------------------------

namespace {

// FNV-1a over the bytes of what the drawing above reads.
struct Fingerprint {
    unsigned long long h = 1469598103934665603ull;

    void bytes(const void* p, size_t n) {
        const unsigned char* b = (const unsigned char*)p;
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& v) {
        bytes(&v, sizeof v);
    }
};

// Every record of the table: a key read by the drawing, now or in a later version of it,
// cannot change unseen. Text values end at their NUL, since the bytes after it are not
// the value's.
void addTable(Fingerprint& f, ZHashTable& t) {
    int locked = t.isThreadSafe();
    if (locked) t.lock();
    f.add(t.numRecords);
    for (int i = 0; i < t.size; i++) {
        int keyLen = 0, valLen = 0;
        const char* key = t.getKey(i, &keyLen, 1);
        if (!key) continue;
        const char* val = t.getValb(i, &valLen, 1);
        int type = t.getType(i, 1);
        if (type == zhSTR) valLen = (int)strnlen(val, (size_t)valLen);
        f.add(type);
        f.add(keyLen);
        f.bytes(key, (size_t)keyLen);
        f.add(valLen);
        f.bytes(val, (size_t)valLen);
    }
    if (locked) t.unlock();
}

// A trace's identity and revision stand for its contents (kineticbase_trace.h).
void addTrace(Fingerprint& f, const KineticTrace* t) {
    f.add(t != nullptr);
    if (!t) return;
    f.add(t->serial);
    f.add(t->revision);
    f.add(t->rows);
    f.add(t->cols);
}

void addTraces(Fingerprint& f, const ZTLPVec<KineticTrace>& traces) {
    f.add(traces.count);
    for (int i = 0; i < traces.count; i++) addTrace(f, traces.vec[i]);
}

void addTraces(Fingerprint& f, v2::ZTLVec<KineticTrace*>& traces) {
    f.add(traces.count);
    for (int64_t i = 0; i < traces.count; i++) addTrace(f, traces[(size_t)i]);
}

// The analytic fit's curves are filled by its job without a touch of the traces: their
// values are read, as the drawing reads them, and only when it would.
void addAnalyticFit(Fingerprint& f, KineticExperiment* copy, const Listed& l) {
    f.add(copy);
    if (!copy || globalFit.fitFuncType < 1 || globalFit.fitFuncType > 17 || !globalFit.contextsSetUp) return;
    PMutexLock hold(copy->traceMutex);
    for (int r : l.shown) {
        if (r >= FDC_FITOBSERVABLES_MAX) continue;
        KineticTrace* ev = copy->fitContext.evalTrace[r];
        f.add(copy->fitContext.observableFitEnabled[r]);
        addTrace(f, ev);
        if (!ev || ev->rows <= 0) continue;
        f.add(ev->polyMat.count);
        for (int c = 0; c < ev->cols; c++) {
            f.add(ev->time[c]);
            f.add(ev->data[(long)c * ev->rows]);
        }
    }
}

void addModelFit(Fingerprint& f, KineticExperiment* s) {
    f.add(s);
    if (!s) return;
    PMutexLock hold(s->traceMutex);
    addTrace(f, &s->traceOC);
    f.bytes(s->fitContext.observableFitEnabled, sizeof s->fitContext.observableFitEnabled);
    TevrolExperiment* ts = dynamic_cast<TevrolExperiment*>(s);
    f.add(ts && ts->knownSpectraCoefficients);
    PMutexLock data(s->measuredMutex);
    addTraces(f, s->measured);
}

void addOverlays(Fingerprint& f, KineticExperiment* m, const Listed& l) {
    if (l.mode == 1 || !Kin_PlotBestModelFit) return;
    PlotOverlay overlay;
    int found = getExperimentPlotOverlay(m->id, overlay);
    f.add(found);
    if (!found) return;
    for (KineticTrace* t : overlay.traces) addTrace(f, t);
}

void addMember(Fingerprint& f, KineticExperiment* m, const Listed& l, int selected) {
    f.add(m);
    if (!m) return;
    f.add(m->isMaster());
    if (m != l.e) addTable(f, m->viewInfo);
    Window w = memberWindow(m, l.isEq, l.logX);
    f.add(w.t0);
    f.add(w.t1);
    f.add(w.open);
    // The simulation state switches the smoothing vertices, and nothing else.
    f.add(simState(&kSystem, m) == SIM_IDLE ? l.smoothing : 0);
    addAnalyticFit(f, fitSystem.getExperimentById(m->id), l);
    int lastFit = lastModelFit.fitFuncType == FT_MODEL && lastModelFit.fitSystem && Kin_PlotBestModelFit;
    addModelFit(f, lastFit ? lastModelFit.fitSystem->getExperimentById(m->id) : nullptr);
    addOverlays(f, m, l);
    PMutexLock hold(m->traceMutex);
    addTrace(f, &m->traceOC);
    addTraces(f, m->traceOCExtra);
    addTraces(f, m->residuals);
    {
        PMutexLock data(m->measuredMutex);
        addTraces(f, m->measured);
    }
    if (selected && m->isMaster() && attributeInt(l.e->viewInfo, "customWeightingProfile", 0)) {
        double lo = 0, hi = 0;
        m->observablesGetMinMax(lo, hi, 1, 0, 0, 0, -1);
        f.add(lo);
        f.add(hi);
        PMutexLock weighting(m->weightingMutex);
        addTrace(f, &m->weightingProfile);
    }
}

// 0 when the listed experiment's drawing cannot be known from its inputs.
int addListed(Fingerprint& f, int index, int userid) {
    Listed l = listedView(index, userid);
    int selected = index == experimentSelected;
    KineticExperiment* e = l.e;
    v2::ZTLVec<KineticExperiment*> members;
    e->getSeries(members, 0);
    // A preview blinks with the clock, and the guesses of an analytic fit follow the pointer.
    KineticExperiment* first = members.count ? members[0] : nullptr;
    if (selected && (userDirectedAFitIsActive(0) ||
                     (first && (attributeInt(first->viewInfo, "choosingTraceId", -1) != -1 ||
                                attributeInt(first->viewInfo, "choosingCollectionId", -1) != -1))))
        return 0;
    f.add(index);
    f.add(e);
    f.add(selected);
    addTable(f, e->viewInfo);
    f.add(l.mode);
    f.add(l.untransformed);
    f.add(l.shown.size());
    for (int r : l.shown) f.add(r);
    f.add(l.logX);
    f.add(l.smoothing);
    f.add(l.isEq);
    f.add(l.eigenCount);
    if (l.mode == 3) {
        int slots = experimentSlotCount(e);
        f.add(slots);
        for (int i = 0; i < slots; i++) {
            int id = attributeInt(e->viewInfo, slotKey("observableSpectraId%d", i).c_str(), -1);
            addTrace(f, id != -1 ? projectData.getTraceFromId(id) : nullptr);
        }
    }
    f.add(e->seriesCount(0));
    f.add(members.count);
    for (int64_t k = 0; k < members.count; k++) addMember(f, members[(size_t)k], l, selected);
    if (e->mixstepDomain >= 0 && e->mixstepDomain < e->mixstepCount) {
        double start = 0, stop = 0, dilution = 0;
        e->mixstepInfo(e->mixstepDomain, start, stop, dilution);
        f.add(start);
    }
    return 1;
}

}  // namespace

unsigned long long experimentPlotSharedInputs() {
    if (kinJobWorkerMayWrite()) return 0;
    Fingerprint f;
    f.add(kSystem.experiments.count);
    f.add(Kin_PlotDuvAvoviBoundsTraces);
    f.add(Kin_PlotStdErrBoundsTraces);
    f.add(Kin_simPlotObsDeriv);
    f.add(Kin_PlotBestModelFit);
    f.add(Kin_fitInvertSelection);
    f.add(ZUI_SCALING);
    f.add(globalFit.fitFuncType);
    f.add(globalFit.contextsSetUp);
    f.add(globalFit.properties.getI("fitSpectraTotal3D", 0));
    f.add(lastModelFit.fitFuncType);
    f.add(lastModelFit.fitSystem);
    addTable(f, ZUI::colorPaletteHash);
    return f.h ? f.h : 1;
}

unsigned long long experimentPlotInputs(int userid, unsigned long long shared) {
    if (!shared || kinJobWorkerMayWrite()) return 0;
    std::vector<int> listed = listedExperiments(userid);
    Fingerprint f;
    f.add(shared);
    f.add(userid);
    f.add(listed.size());
    for (int index : listed)
        if (!addListed(f, index, userid)) return 0;
    return f.h ? f.h : 1;
}
