// ui_plots_repo_draw.cpp: drawing of the repository plots: 2-D traces as points (with
// lines and error bars on request), the selected trace's halo, the analytic fit of a
// repository trace, the fit window, 3-D spectra as point clouds, and the list's small plots.
//
// The 2-D geometry is computed apart from GL (repoTraceGeometry) so that what a plot shows
// can be checked without reading pixels.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_data.h"
#include "kin_jobs.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "pmutex.h"
#include "tbutil_plotcolors.h"
#include "ui_plots_exp.h"
#include "ui_plots_repo.h"
#include "zcontrast.h"
#include "zui.h"
#include "zuiplot3d.h"

namespace {

void blendOn() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
}

void blendOff() {
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}

// Points and curves keep 3:1 on the plot's ground and grid, drawn blended with their
// alpha: a palette colour too dark there (the blue) is drawn lighter, with its hue.
void colour(int index, int alpha) {
    unsigned c = zContrastLegible((unsigned)getPlotColorI(index, alpha, 0), kinPlotGround(), ZCONTRAST_MIN_GRAPHIC);
    glColor4ub((GLubyte)(c >> 24), (GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)alpha);
}

// A trace's colour: its "obsIndex" (else its place), after the collection's own colours for
// SVD vectors, which share the palette with the data they came from.
int colourIndex(TraceCollection* c, KineticTrace* t, int place) {
    int i = t->attributes.getI("obsIndex", place);
    ZHashTable& p = c->properties;
    if (p.getI("spectralAmplitudesSVD", 0) || p.getI("spectralBasisSVD", 0)) i += (int)c->ids.size();
    return i;
}

float basePointSize(int n) { return n < 20 ? 10.f : n < 100 ? 8.f : n < 1000 ? 5.f : 1.5f; }

void drawPairs(const std::vector<double>& xy, GLenum mode) {
    glBegin(mode);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) glVertex2d(xy[i], xy[i + 1]);
    glEnd();
}

// Row 0 of a trace (x = t + shift, log10 on a log axis), values times scale.
std::vector<double> rowZero(KineticTrace* t, double shift, int logX, double scale = 1) {
    std::vector<double> xy;
    for (int j = 0; j < t->cols; j++) {
        double x = t->time[j] + shift;
        if (logX) {
            if (x <= 0) continue;
            x = std::log10(x);
        }
        xy.push_back(x);
        xy.push_back(t->getColPtr(j)[0] * scale);
    }
    return xy;
}

// The repository fit's experiment that fits trace t: its first measured trace is t.
KineticExperiment* repoFitExperiment(KineticTrace* t) {
    int id = t->attributes.getI("id", -1);
    for (int i = 0; i < repoSystem.experiments.count; i++) {
        KineticExperiment* e = repoSystem.experiments.vec[i];
        KineticTrace* first = e->measured.count ? e->measured[0] : nullptr;
        if (first && (first == t || (id != -1 && first->attributes.getI("id", -2) == id))) return e;
    }
    return nullptr;
}

// The fit's worker sets up the fit contexts, fills the evaluation trace and reads the traces'
// own copies without the experiment's trace mutex: as for the experiments' analytic fits, the
// curve is drawn only while no fit job may write them, and comes at the fit's end.
void drawRepoFit(KineticTrace* t, int colourIdx, int logX) {
    if (repoFit.busy.load() || kinJobWorkerMayWrite()) return;
    KineticExperiment* e = repoFitExperiment(t);
    if (!e || !e->fitContext.dataTrace[0] || !e->fitContext.evalTrace[0]) return;
    glLineWidth(2 * ZUI_SCALING);
    glColor4ub(32, 32, 32, 192);
    PMutexLock hold(e->traceMutex);
    std::vector<double> xy = rowZero(e->fitContext.evalTrace[0], e->fitContext.windowBegin, logX);
    drawPairs(xy, GL_LINE_STRIP);
    glPointSize(1);
    colour(colourIdx, 220);
    drawPairs(xy, GL_POINTS);
}

// The fit window: lines at its bounds, the inside shaded.
void drawFitWindow(ZHashTable& p, double height, int logX) {
    double begin = p.getD("fitTimeBegin", 0), end = p.getD("fitTimeEnd", 1e9);
    auto at = [&](double x, double& out) {
        if (!logX) return out = x, true;
        if (x <= 0) return false;
        return out = std::log10(x), true;
    };
    double b = 0, e = 0;
    int hasB = p.has("fitTimeBegin") && at(begin, b), hasE = p.has("fitTimeEnd") && at(end, e);
    glLineWidth(1);
    glColor4ub(0, 0, 0, 128);
    glBegin(GL_LINES);
    if (hasB) glVertex2d(b, -height), glVertex2d(b, height);
    if (hasE) glVertex2d(e, -height), glVertex2d(e, height);
    glEnd();
    if (!hasB || !hasE) return;
    glColor4ub(0, 255, 0, 32);
    glBegin(GL_QUADS);
    glVertex2d(b, -height);
    glVertex2d(e, -height);
    glVertex2d(e, height);
    glVertex2d(b, height);
    glEnd();
}

void drawTrace2d(TraceCollection* c, KineticTrace* t, int place, double width) {
    ZHashTable& p = c->properties;
    int logX = p.getI("logX", 0), withSigma = p.getI("plotSigma", 0);
    double scale = p.getI("plotSingularValueScale", 0) ? t->attributes.getD("singularValue", 1) : 1;
    float s = repoPointSize(t->cols * t->rows, ZUI_SCALING);
    RepoTraceGeometry g = repoTraceGeometry(t, scale, logX, withSigma, width);
    if (t->attributes.getI("id", -1) == p.getI("highlightTraceId", -1)) {
        glPointSize(s + 3);
        glColor4ub(255, 255, 255, 255);
        // Scaled like the points, so that it stays under them.
        drawPairs(rowZero(t, 0, logX, scale), GL_POINTS);
    }
    int idx = colourIndex(c, t, place);
    colour(idx, 220);
    glPointSize(s);
    if (Kin_plotDataLines) {
        glLineWidth(2 * ZUI_SCALING);
        drawPairs(g.points, GL_LINE_STRIP);
    }
    drawPairs(g.points, GL_POINTS);
    if (withSigma) {
        glLineWidth(2);
        glBegin(GL_LINES);
        for (size_t i = 0; i + 3 < g.bars.size(); i += 4) {
            glVertex2d(g.bars[i], g.bars[i + 1]);
            glVertex2d(g.bars[i + 2], g.bars[i + 3]);
        }
        glEnd();
    }
    drawRepoFit(t, idx, logX);
    // The function at the analytic-fit guesses, over the trace they were made for.
    if (p.getI("highlight", 0) && userDirectedAFitIsActive(1)) {
        KineticExperiment* g = userDirectedAFit_repo.fitSystem->experiments.vec[0];
        if (g->measured.count && g->measured[0] == t && g->fitContext.observableFitEnabled[0] == 1) {
            glLineWidth(2 * ZUI_SCALING);
            glColor4ub(128, 255, 128, 192);
            drawPairs(rowZero(&userDirectedAFitEvalTrace_repo, 0, logX), GL_LINE_STRIP);
        }
    }
}

// Value at column j, row k of the residual reference, 0 without one or outside it.
double referenceValue(KineticTrace* ref, int j, int k) {
    if (!ref || j >= ref->cols || k >= ref->rows) return 0;
    return ref->getColPtr(j)[k];
}

void drawTrace3d(TraceCollection* c, KineticTrace* t, KineticTrace* ref, int frameIndex, int animating) {
    ZHashTable& p = c->properties;
    int vsWavelength = p.getI("vsWavelength", 0), logZ = p.getI("logZ", 0);
    double x0 = p.getD("x0", 0), x1 = p.getD("x1", 1);
    double span = x1 != x0 ? x1 - x0 : 1;
    glPointSize(basePointSize(t->cols * t->rows) * ZUI_SCALING);
    int obs = t->attributes.getI("obsIndex", 0);
    colour(obs, 220);
    glBegin(GL_POINTS);
    for (int j = 0; j < t->cols; j++) {
        double x = t->time[j];
        if (vsWavelength) {
            FVec3 rgb;
            getSpectralRGB((float)(1 - (x - x0) / span), rgb, -1, 0, 1, 1);
            glColor4f(rgb.x, rgb.y, rgb.z, 1);
        }
        for (int k = 0; k < t->rows; k++) {
            if (vsWavelength && animating && k != frameIndex) continue;
            if (!vsWavelength && t->rows > 1) colour(k, 220);
            double z = t->rowCoords ? t->rowCoords[k] : k;
            if (logZ) z = z > 0 ? std::log10(z) : 0;
            glVertex3d(x, t->getColPtr(j)[k] - referenceValue(ref, j, k), z);
        }
    }
    glEnd();
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

float repoPointSize(int n, float s) { return basePointSize(n) * std::max(s, 1.5f); }

void errorBarSegments(double x, double y, double h, double w, int logX, std::vector<double>& out) {
    if (logX) {
        if (x > 0) x = std::log10(x);
        w = std::min(w / 2, std::fabs(std::log10(w)));
    }
    const double seg[12] = {x, y - h, x, y + h, x - w / 2, y + h, x + w / 2, y + h, x + w / 2, y - h, x - w / 2, y - h};
    out.insert(out.end(), seg, seg + 12);
}

RepoTraceGeometry repoTraceGeometry(KineticTrace* t, double scale, int logX, int withSigma, double capWidth) {
    RepoTraceGeometry g;
    for (int j = 0; j < t->cols; j++) {
        double time = t->time[j];
        if (logX && time <= 0) continue;
        double x = logX ? std::log10(time) : time;
        for (int k = 0; k < t->rows; k++) {
            double y = t->getColPtr(j)[k] * scale;
            g.points.push_back(x);
            g.points.push_back(y);
            if (!withSigma) continue;
            // A bar belongs to its point: scaled with it, or it would no longer span the
            // point's uncertainty.
            double h = t->getSigma(j, k, ntSigma, 1.0) * std::fabs(scale);
            // The bar takes the time itself; errorBarSegments puts it on the log axis.
            errorBarSegments(logX ? time : x, y, h, capWidth, logX, g.bars);
        }
    }
    return g;
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void dataPlotCallback(int collectionId) {
    TraceCollection* c = projectData.getTraceCollectionFromId(collectionId);
    if (!c) return;
    ZUI* plot = ZUI::zuiFindByName(kinWidgetName("Kin_DataPlot", collectionId).c_str());
    double px0 = plot ? plot->getD("x0", 0) : 0, px1 = plot ? plot->getD("x1", 1) : 1;
    double py0 = plot ? plot->getD("y0", 0) : 0, py1 = plot ? plot->getD("y1", 1) : 1;
    blendOn();
    for (int k = 0; k < (int)c->ids.size(); k++) {
        KineticTrace* t = projectData.getTraceFromId(c->ids[k]);
        if (t && t->attributes.getI("plot", 0)) drawTrace2d(c, t, k, (px1 - px0) / 30);
    }
    ZHashTable& p = c->properties;
    if (p.has("fitTimeBegin") || p.has("fitTimeEnd"))
        drawFitWindow(p, 2 * std::max(std::fabs(py0), std::fabs(py1)), p.getI("logX", 0));
    blendOff();
}

void dataPlot3dCallback(int collectionId) {
    TraceCollection* c = projectData.getTraceCollectionFromId(collectionId);
    ZUI* widget = ZUI::zuiFindByName(kinWidgetName("Kin_DataPlot", collectionId).c_str());
    ZUIPlot3d* plot = dynamic_cast<ZUIPlot3d*>(widget);
    if (!c || !plot) return;
    ZHashTable& p = c->properties;
    int animate = p.getI("animate", 0) != 0;
    int frameIndex = animate ? plot->getI("frameIndex", 0) : 0;
    int freeze = animate ? plot->getI("freezeAnim", 0) : 0;
    KineticTrace* ref = p.getI("displayResidual", 0) ? projectData.getTraceFromId(p.getI("observedSpectraId", 0)) : nullptr;
    blendOn();
    for (int k = 0; k < (int)c->ids.size(); k++) {
        KineticTrace* t = projectData.getTraceFromId(c->ids[k]);
        if (t && t->attributes.getI("plot", 0)) drawTrace3d(c, t, ref, frameIndex, animate);
    }
    // One step per drawn frame: stepping per trace would run a spectrum of n traces n
    // frames at a time.
    if (animate && !freeze) plot->stepAnimation(1);
    blendOff();
}

void dataPlotTinyCallback(int userid) {
    int collectionId = userid >> 16, traceBits = userid & 0xFFFF;
    TraceCollection* c = projectData.getTraceCollectionFromId(collectionId);
    if (!c) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(1);
    for (int k = 0; k < (int)c->ids.size(); k++) {
        KineticTrace* t = projectData.getTraceFromId(c->ids[k]);
        if (!t) continue;
        int chosen = traceBits == 0xFFFF ? t->attributes.getI("plot", 0) : (c->ids[k] & 0xFFFF) == traceBits;
        if (!chosen) continue;
        colour(colourIndex(c, t, k), 220);
        drawPairs(rowZero(t, 0, 0), GL_POINTS);
    }
    glDisable(GL_BLEND);
}

void dataPlotTinyTraceCallback(int traceId) {
    KineticTrace* t = projectData.getTraceFromId(traceId);
    if (!t) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(1);
    colour(t->attributes.getI("obsIndex", 0), 220);
    drawPairs(rowZero(t, 0, 0), GL_POINTS);
    glDisable(GL_BLEND);
}
