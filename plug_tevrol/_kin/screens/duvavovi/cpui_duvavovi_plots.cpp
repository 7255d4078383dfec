// cpui_duvavovi_plots.cpp: what the DuvAvovi view's plots draw: the colour map and its
// palette, the chi2 curve of each parameter, the boundary and grid plots of the current
// pair, the normalized-rates plots and their legend, the colour key of the 3-D surfaces
// and the arrangement of the 3-D cells.
//
// Drawing runs on the main thread while workers may still file sets and add fits. Each set
// is read under its own mutex, taken once; the walk over every boundary set holds the
// store's boundary mutex around the sets' mutexes (store first), and anything that takes
// the store's mutex itself (the range update) waits until the walk has let it go. The best
// fit, which a run replaces as it starts and ends, is read through the store's copies
// under its own mutex, the innermost: no name or record of it is kept past one read.
#include "cpui_duvavovi_plots.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "main.h"
#include "tbutil_plotcolors.h"
#include "tbutil_text.h"
#include "ui_colors.h"
#include "zglfont.h"
#include "zcontrast.h"
#include "zmat.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_duvavovi.h"

int gFSDrawMode = 0;
int gFSColorMode = 0;

namespace {

const char* const k2D = "Kin_ZUIDuvavovi2D";
const char* const kNorm = "Kin_ZUIDuvavoviNorm";

DuvAvoviData& store() { return gDuvAvoviData; }

// A rate's points and its key name share its colour.
void traceColor(int i) {
    unsigned c = kinTraceColor(i);
    glColor4ub((GLubyte)(c >> 24), (GLubyte)(c >> 16), (GLubyte)(c >> 8), 255);
}

double fitValue(FitData* fit, const char* name) {
    ParamInfo* p = fit ? fit->paramByName(name) : nullptr;
    return p ? p->bestFitVal : 0;
}

double bestValue(const char* name) { return store().bestFitValue(name); }

// The smallest and largest value of key ("Chi2" or a parameter) over the set's fits; the
// caller holds the set's mutex. The set keeps its order: the store saves it with the
// project, and drawing must not change what a save writes.
void valueRangeLocked(FitSet& set, const char* key, double& lo, double& hi) {
    bool chi2 = !strcmp(key, "Chi2");
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (int i = 0; i < set.fitCount; i++) {
        FitData* f = set.ppFitData[i];
        if (!f) continue;
        double v = chi2 ? f->chi2 : fitValue(f, key);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

float colourValue(double chi2) {
    return (float)invertNormalize(chi2, store().chi2Min.load(), store().chi2Max.load());
}

void pointColour(double chi2, float alpha) {
    float* c = getFSColor(colourValue(chi2), -1);
    glColor4f(c[0], c[1], c[2], alpha);
}

// The fits of a set at (name1, name2), each in the colour of its chi2; the caller holds
// the set's mutex.
void drawPairPointsLocked(FitSet* set, const char* name1, const char* name2, float alpha) {
    glBegin(GL_POINTS);
    for (int i = 0; i < set->fitCount; i++) {
        FitData* f = set->ppFitData[i];
        if (!f) continue;
        pointColour(f->chi2, alpha);
        glVertex2d(fitValue(f, name1), fitValue(f, name2));
    }
    glEnd();
}

void drawPairPoints(FitSet* set, const char* name1, const char* name2, float alpha) {
    if (!set) return;
    PMutexLock lock(set->mutex);
    drawPairPointsLocked(set, name1, name2, alpha);
}

void drawBestPoint(const char* name1, const char* name2) {
    glPointSize(5 * ZUI_SCALING);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_POINTS);
    glVertex2d(bestValue(name1), bestValue(name2));
    glEnd();
}

bool currentPair(std::string& name1, std::string& name2) {
    return store().bestFitPairNames(duvAvoviViewIndex, name1, name2);
}

bool startsWith(const char* s, const char* prefix) { return !strncmp(s, prefix, strlen(prefix)); }

void putRange(ZUI* plot, double x0, double x1, double y0, double y1) {
    plot->putD("x0", x0);
    plot->putD("x1", x1);
    plot->putD("y0", y0);
    plot->putD("y1", y1);
}

// The bottom of a 2-D plot's y range such that a point of value lowest, drawn 8 pixels
// wide, sits wholly above the x labels the plot draws on its bottom edge; never above y0.
// Before its first layout the plot has no height and a usual one stands in.
double bottomAboveXLabels(ZUI* plot, double lowest, double y0, double y1) {
    double room = zglFontGetLineH("controls") + 4 * ZUI_SCALING + 2;
    double h = plot->h > 3 * room ? plot->h : 300;
    double bottom = (lowest * h - room * y1) / (h - room);
    return std::min(y0, bottom);
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour map
// ---------------------------------------------------------------------------

float* getFSColor(float v, int mode) {
    static float rgb[3];
    if (mode == -1) mode = gFSColorMode;
    (void)mode;  // the spectral map with its boundary band is the only mode
    DuvAvoviData& d = store();
    float pivot = -1;
    if (Kin_duvavoviColorBoundaryON) {
        double b = projectOptions.getD("duvavoviColorBoundary", 1.2);
        pivot = (float)(1 - invertNormalize(b * d.bestFitChi2(), d.chi2Min.load(), d.chi2Max.load()));
    }
    float x = std::max(0.0f, std::min(1.0f, 1 - v));
    FVec3 out;
    getSpectralRGB(x, out, pivot, options.getI("duvavoviGrayscale", 0), Kin_duvavoviBoundaryGap,
                   Kin_duvavoviColorBandSize);
    rgb[0] = out.x;
    rgb[1] = out.y;
    rgb[2] = out.z;
    return rgb;
}

ZMat* getFSPalette(int mode, int n) {
    static ZMat palette;
    if (n < 1) n = 1;
    if (palette.rows != n || palette.cols != 3) palette.alloc(n, 3, zmatF32);
    float s = 0;
    float step = n > 1 ? 1.0f / (float)(n - 1) : 0;
    for (int r = 0; r < n; r++) {
        float* c = getFSColor(s, mode);
        for (int k = 0; k < 3; k++) palette.putF(r, k, c[k]);
        s += step;
    }
    return &palette;
}

// ---------------------------------------------------------------------------
// Chi2 curves
// ---------------------------------------------------------------------------

void chi2ThresholdSpan(double lo, double hi, double& x0, double& x1) {
    x0 = lo < 0 ? lo * 2 : lo * 0.5;
    x1 = hi < 0 ? hi * 0.5 : hi * 2;
}

void duvAvovi1DCallback(int fitIndex) {
    std::string name = store().bestFitParamName(fitIndex);
    FitSet* set = name.empty() ? nullptr : store().boundaryFitSet(name.c_str());
    if (!set) return;
    const unsigned c = KIN_CHI2_POINT_COLOR;
    glColor4ub((GLubyte)(c >> 24), (GLubyte)(c >> 16), (GLubyte)(c >> 8), 216);
    glPointSize(8 * ZUI_SCALING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    double lo = 0, hi = 0;
    {
        PMutexLock lock(set->mutex);
        if (set->fitCount == 0) return;
        double c = 0, unused = 0;
        valueRangeLocked(*set, "Chi2", c, unused);
        if (c == 0) return;
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        glBegin(GL_POINTS);
        for (int i = 0; i < set->fitCount; i++) {
            FitData* f = set->ppFitData[i];
            double x = fitValue(f, name.c_str());
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            glVertex2d(x, c / f->chi2);
        }
        glEnd();
    }
    double b = projectOptions.getD("duvavoviColorBoundary", 1.2), x0 = 0, x1 = 0;
    chi2ThresholdSpan(lo, hi, x0, x1);
    glLineWidth(2.5f * ZUI_SCALING);
    glLineStipple(1, 0x7F7F);
    glEnable(GL_LINE_STIPPLE);
    glColor3ub(96, 96, 96);
    glBegin(GL_LINES);
    glVertex2d(x0, 1 / b);
    glVertex2d(x1, 1 / b);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}

void updateDuvAvovi1DPlotBounds(const char* name) {
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(name));
    if (!c) return;
    DuvAvoviData& d = store();
    for (int i = 0; ZUIPlotFrame* frame = c->getPlotFrame(i); i++) {
        ZUI* plot = frame->plot();
        zassert(plot && "plot");
        std::string name = d.bestFitParamName(plot->getI("userid", 0));
        FitSet* set = name.empty() ? nullptr : d.boundaryFitSet(name.c_str());
        if (!set) continue;
        PMutexLock lock(set->mutex);
        if (set->fitCount == 0) continue;
        double lo = 0, hi = 0;
        valueRangeLocked(*set, name.c_str(), lo, hi);
        plot->putD("x0", (float)(0.95 * lo));
        plot->putD("x1", (float)(1.05 * hi));
        valueRangeLocked(*set, "Chi2", lo, hi);
        plot->putD("y0", hi > 0 ? 0.9 * lo / hi : 0);
        plot->putD("y1", 1.05);
    }
}

// ---------------------------------------------------------------------------
// The two plots of the current pair
// ---------------------------------------------------------------------------

void duvAvoviCallback(int) {
    std::string pair1, pair2;
    if (!currentPair(pair1, pair2)) return;
    const char *name1 = pair1.c_str(), *name2 = pair2.c_str();
    DuvAvoviData& d = store();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(8 * ZUI_SCALING);
    // Found before the walk below: each lookup takes the store's mutex on its own.
    FitSet* set1 = d.boundaryFitSet(name1);
    FitSet* set2 = d.boundaryFitSet(name2);
    if (Kin_duvavoviPlotP1Fits) drawPairPoints(set1, name1, name2, 1);
    if (Kin_duvavoviPlotP2Fits) drawPairPoints(set2, name1, name2, 1);
    static int drewExtra = 0;
    int extra = Kin_duvavoviPlotExtraFits > 0.11f;
    if (extra) {
        PMutexLock storeLock(d.boundaryMutex);
        for (int i = 0; i < d.boundaryFitSets.size; i++) {
            if (!d.boundaryFitSets.getKey(i)) continue;
            FitSet* s = (FitSet*)d.boundaryFitSets.getValp(i);
            if (!s || s == set1 || s == set2) continue;
            drawPairPoints(s, name1, name2, Kin_duvavoviPlotExtraFits);
        }
    }
    drawBestPoint(name1, name2);
    // The ranges follow whether the other sets are drawn; their update takes the store's
    // mutex, so it runs only now that the walk has released it.
    if (extra != drewExtra) {
        drewExtra = extra;
        updateDuvAvovi2DPlotBounds();
    }
}

void duvAvoviGridCallback(int) {
    std::string pair1, pair2;
    if (!currentPair(pair1, pair2)) return;
    const char *name1 = pair1.c_str(), *name2 = pair2.c_str();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(8 * ZUI_SCALING);
    store().readGrid(name1, name2, [&](GridSet& grid) { drawPairPointsLocked(&grid, name1, name2, 1); });
    drawBestPoint(name1, name2);
}

void updateDuvAvovi2DPlotBounds() {
    if (duvAvoviViewIndex >= duvAvoviPairCount) return;
    std::string pair1, pair2;
    if (!currentPair(pair1, pair2)) return;
    const char *name1 = pair1.c_str(), *name2 = pair2.c_str();
    DuvAvoviData& d = store();
    const double inf = std::numeric_limits<double>::infinity();
    double min1 = inf, max1 = -inf, min2 = inf, max2 = -inf;
    bool data = false;
    if (d.settings.getI("enabled", 0)) {
        char key[PARAMNAME_MAXLEN + 8];
        snprintf(key, sizeof key, "%s-MIN", name1);
        min1 = d.settings.getD(key, 0);
        snprintf(key, sizeof key, "%s-MAX", name1);
        max1 = d.settings.getD(key, 0);
        snprintf(key, sizeof key, "%s-MIN", name2);
        min2 = d.settings.getD(key, 0);
        snprintf(key, sizeof key, "%s-MAX", name2);
        max2 = d.settings.getD(key, 0);
        data = true;
    } else {
        for (const char* owner : {name1, name2}) {
            FitSet* set = d.boundaryFitSet(owner);
            if (!set) continue;
            PMutexLock lock(set->mutex);
            for (int i = 0; i < set->fitCount; i++) {
                double a = fitValue(set->ppFitData[i], name1), b = fitValue(set->ppFitData[i], name2);
                min1 = std::min(min1, a);
                max1 = std::max(max1, a);
                min2 = std::min(min2, b);
                max2 = std::max(max2, b);
                data = true;
            }
        }
    }
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(k2D));
    if (!c) return;
    for (int i = 0; ZUIPlotFrame* frame = c->getPlotFrame(i); i++) {
        frame->setLegend(name1, name2, true, frame->getI("xLegendHeight", 15), frame->getI("yLegendWidth", 15));
        ZUI* plot = frame->plot();
        if (!plot) continue;
        // The lowest row of points would lie on the x labels: the range starts below it.
        if (data) {
            if (max2 == min2) max2 = min2 + 0.01;
            double top = 1.02 * max2;
            putRange(plot, 0.96 * min1, 1.02 * max1, bottomAboveXLabels(plot, min2, 0.96 * min2, top), top);
        } else {
            double b1 = bestValue(name1), b2 = bestValue(name2);
            if (b1 == 0) b1 = 0.1;
            if (b2 == 0) b2 = 0.01;
            double top = b2 * 5 * 1.02;
            putRange(plot, b1 / 5 * 0.96, b1 * 5 * 1.02, bottomAboveXLabels(plot, b2 / 5, b2 / 5 * 0.96, top), top);
        }
    }
}

// ---------------------------------------------------------------------------
// Normalized rates
// ---------------------------------------------------------------------------

std::vector<std::string> normalizedPlotParams() {
    std::vector<std::string> out;
    for (const std::string& name : store().bestFitUsedParamNames()) {
        if (startsWith(name.c_str(), "svd_") && !Kin_duvavoviNormPlotSVD) continue;
        out.push_back(name);
    }
    return out;
}

void normalizedPlotCallback(int id) {
    FitSet& set = store().normalizedBoundaryFitSet;
    int kind = id / 1000;
    zassert((kind == 1 || kind == 3) && "false");
    char own[PARAMNAME_MAXLEN];
    snprintf(own, sizeof own, kind == 1 ? "k+%d" : "k+%d_Vo", id % 1000);
    std::vector<std::string> names = normalizedPlotParams();
    PMutexLock lock(set.mutex);
    if (set.fitCount == 0 || !set.ppFitData[0]->paramByName(own)) return;
    char key[PARAMNAME_MAXLEN + 8];
    snprintf(key, sizeof key, "max_%s", own);
    double m = set.properties.getD(key, 0);
    glPointSize(3 * ZUI_SCALING);
    for (size_t c = 0; c < names.size(); c++) {
        const char* name = names[c].c_str();
        if (!strcmp(name, own)) continue;
        traceColor((int)c);
        glBegin(GL_POINTS);
        for (int i = 0; i < set.fitCount; i++)
            glVertex2d(fitValue(set.ppFitData[i], own) * m, fitValue(set.ppFitData[i], name));
        glEnd();
    }
}

void updateDuvAvoviNormalizedPlotBounds() {
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(kNorm));
    if (!c) return;
    FitSet& set = store().normalizedBoundaryFitSet;
    for (int i = 0; ZUIPlotFrame* frame = c->getPlotFrame(i); i++) {
        zassert(frame->has("forwardRate") && "forwardRate");
        const char* own = frame->getS("forwardRate", "");
        ZUI* plot = frame->plot();
        if (!plot) continue;
        plot->putD("y0", -0.1);
        plot->putD("y1", 1.1);
        PMutexLock lock(set.mutex);
        if (set.fitCount == 0 || !set.ppFitData[0]->paramByName(own)) continue;
        char key[PARAMNAME_MAXLEN + 8];
        snprintf(key, sizeof key, "max_%s", own);
        double m = set.properties.getD(key, 0);
        double lo = 0, hi = 0;
        valueRangeLocked(set, own, lo, hi);
        double x0 = lo * 0.98 * m;
        plot->putD("x0", x0 < 0.01 ? 0 : x0);
        plot->putD("x1", hi * 1.02 * m);
    }
}

namespace {

// The key's names keep this far from the container's edges, the plots and the y legend.
const float kRatesKeyGap = 4;

}  // namespace

std::vector<RatesKeyLine> normalizedPlotRatesKey(ZUI* container) {
    std::vector<RatesKeyLine> out;
    float lineH = zglFontGetLineH("controls"), y = container->h - kRatesKeyGap;
    for (const std::string& name : normalizedPlotParams()) {
        float w = 0, h = 0, d = 0;
        zglFontGetDim(name.c_str(), w, h, d, "controls");
        y -= lineH;
        out.push_back({name, kRatesKeyGap, y, w, lineH});
    }
    return out;
}

int normalizedPlotRatesMargin() {
    float widest = 0;
    for (const std::string& name : normalizedPlotParams()) {
        float w = 0, h = 0, d = 0;
        zglFontGetDim(name.c_str(), w, h, d, "controls");
        widest = std::max(widest, w);
    }
    return std::max(50, (int)std::ceil(widest + 2 * kRatesKeyGap));
}

float normalizedPlotRatesKeyHeight() {
    return (float)normalizedPlotParams().size() * zglFontGetLineH("controls") + 3 * kRatesKeyGap;
}

void normalizedPlotRatesLegend(ZUI* container) {
    std::vector<RatesKeyLine> lines = normalizedPlotRatesKey(container);
    for (size_t d = 0; d < lines.size(); d++) {
        traceColor((int)d);
        zglFontPrint(lines[d].text.c_str(), lines[d].x, lines[d].y, "controls");
    }
}

// ---------------------------------------------------------------------------
// Colour key of the 3-D surfaces
// ---------------------------------------------------------------------------

std::vector<FSKeyLabel> spectralLegendLabels(double chi2min, double chi2max) {
    std::vector<FSKeyLabel> out;
    double m = std::max(chi2min, 1e-6);
    const double factor[] = {1, 1.3, 1.5, 2};
    const char* const label[] = {"(min)", "(0.77)", "(0.67)", "(0.50)"};
    for (int k = 0; k <= 4; k++) {
        char text[96];
        if (k == 4 || factor[k] * m > chi2max) {
            snprintf(text, sizeof text, "%s", formatFloat(chi2max, 3, 'g', 0, true));
            size_t at = strlen(text);
            snprintf(text + at, sizeof text - at, " (%s)", formatFloat(m / chi2max, 3, 'g', 0, true));
            out.push_back({text, (float)invertNormalize(chi2max, m, chi2max)});
            break;
        }
        double value = factor[k] * m;
        snprintf(text, sizeof text, "%s %s", formatFloat(value, 4, 'g', 0, true), label[k]);
        out.push_back({text, (float)invertNormalize(value, m, chi2max)});
    }
    return out;
}

std::vector<FSKeyLabel> spectralLegendLabelsApart(const std::vector<FSKeyLabel>& labels, float height, float lineH) {
    std::vector<FSKeyLabel> kept;
    auto apart = [&](const FSKeyLabel& l) {
        for (const FSKeyLabel& k : kept)
            if (std::fabs(k.v - l.v) * height < lineH) return false;
        return true;
    };
    if (labels.empty()) return kept;
    kept.push_back(labels.front());
    if (labels.size() > 1 && apart(labels.back())) kept.push_back(labels.back());
    for (size_t i = 1; i + 1 < labels.size(); i++)
        if (apart(labels[i])) kept.push_back(labels[i]);
    return kept;
}

namespace {

// Where the key's bar stands in the container: its bottom left and height; false when the
// container has no cells to place it by.
bool spectralKeyFrame(ZUI* container, float& ox, float& oy, float& H) {
    ZUI* last = container->headChild;
    if (!last) return false;
    int count = 1;
    while (last->nextSibling) {
        last = last->nextSibling;
        count++;
    }
    float h = last->h, w = last->w;
    int n = store().paramsInDuvAvovi();
    float steps = n > 1 ? (float)(n - 1) : 1;
    H = count >= 4 ? 1.75f * h : count >= 2 ? h : h / 1.25f;
    // The compact key spans the pairs' triangle, which one pair does not have.
    if (options.getI("duvavoviCompact", 0) && n > 2) H = (float)(n - 2) * h / steps * 0.8f;
    ox = count >= 2 ? last->x + 0.1f * w : last->x + w - w / steps;
    oy = count >= 2 ? last->y + h : last->y + 1.5f * h / steps;
    // One pair leaves no empty corner for the key: it goes into the room the layouts keep
    // beside the cell.
    if (n == 2 && count == 1) {
        ox = last->x + w + 10;
        oy = last->y + (h - H) / 2;
    }
    // Anywhere else it keeps inside the container.
    if (oy + H > container->h) oy = std::max(0.0f, container->h - H);
    return true;
}

unsigned packedFSColor(float v) {
    const float* c = getFSColor(v, -1);
    auto byte = [](float f) { return (unsigned)std::lround(std::max(0.f, std::min(1.f, f)) * 255); };
    return byte(c[0]) << 24 | byte(c[1]) << 16 | byte(c[2]) << 8 | 0xFFu;
}

}  // namespace

std::vector<FSKeyLabelPlaced> spectralLegendPlaced(ZUI* container) {
    std::vector<FSKeyLabelPlaced> out;
    float ox = 0, oy = 0, H = 0;
    if (!spectralKeyFrame(container, ox, oy, H)) return out;
    float lineH = zglFontGetLineH("controls");
    // While a search runs the highest chi2 may lie close above the best: labels that would
    // meet give way.
    std::vector<FSKeyLabel> labels = spectralLegendLabels(store().chi2Min.load(), store().chi2Max.load());
    for (const FSKeyLabel& l : spectralLegendLabelsApart(labels, H, lineH)) {
        float w = 0, th = 0, d = 0;
        zglFontGetDim(l.text.c_str(), w, th, d, "controls");
        // A label takes its value's colour, lighter where that would not read on the
        // lightest ground the see-through container can show, the graph's.
        unsigned c = zContrastLegible(packedFSColor(l.v), KIN_GRAPH_BACKGROUND, ZCONTRAST_MIN);
        out.push_back({l.text, ox + 40, oy + l.v * H - 5, w, lineH, c});
    }
    return out;
}

void spectralLegendKin(ZUI* container) {
    float ox = 0, oy = 0, H = 0;
    if (!spectralKeyFrame(container, ox, oy, H)) return;
    if (Kin_duvavoviColorBandSize > 10) glShadeModel(GL_FLAT);
    glPushMatrix();
    glTranslatef(ox, oy, 0);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 64; i++) {
        glColor3fv(getFSColor((float)i / 64, -1));
        glVertex2f(0, (float)i * H / 64);
        glVertex2f(30, (float)i * H / 64);
    }
    glEnd();
    glPopMatrix();
    glShadeModel(GL_SMOOTH);
    for (const FSKeyLabelPlaced& l : spectralLegendPlaced(container)) {
        glColor4ub((GLubyte)(l.color >> 24), (GLubyte)(l.color >> 16), (GLubyte)(l.color >> 8), 255);
        zglFontPrint(l.text.c_str(), l.x, l.y, "controls");
    }
}

// ---------------------------------------------------------------------------
// Arrangement of the 3-D cells
// ---------------------------------------------------------------------------

namespace {

// The width beside a single pair's cell for the colour key: the bar and its labels.
const int kSinglePairKeyRoom = 180;

// The container's width left for the cells: less the key's room when one pair has it.
float cellsWidth(ZUIMultiPlots* c, int n) {
    return n == 2 && c->w > 2 * kSinglePairKeyRoom ? c->w - kSinglePairKeyRoom : c->w;
}

}  // namespace

void duvavovi3DPlotsLayout(ZUIMultiPlots* c) {
    int n = store().paramsInDuvAvovi(), m = n - 1;
    int children = c->childCount();
    if (children != n * (n - 1) / 2)
        trace("Child count for 3d layout was expected to be %d (nparms=%d) but it is %d.\n", n * (n - 1) / 2, n,
              children);
    if (n < 2) return;
    int pad = c->getI("padding", 0);
    int W = (int)cellsWidth(c, n), H = (int)c->h;
    int s = (int)std::min((double)(W - n * pad) / m, (double)(H - n * pad) / m);
    int step = s + pad, total = step * m + pad;
    int x0 = (int)std::max((double)pad, (W - total) / 2.0);
    int top = (int)std::max((double)pad, (H - total) / 2.0) + (n - 2) * step;
    ZUI* cell = c->headChild;
    for (int col = 0; col < m; col++) {
        for (int r = 0; r < m - col; r++) {
            zassert(cell && "child");
            cell->putI("layoutManual", 1);
            cell->putI("layoutManual_x", x0 + col * step);
            cell->putI("layoutManual_y", top - col * step - r * step);
            cell->putKeyStr("layoutManual_w", "R%d", s);
            cell->putKeyStr("layoutManual_h", "R%d", s);
            cell = cell->nextSibling;
        }
    }
}

void duvavovi3DPlotsLayoutCompact(ZUIMultiPlots* c) {
    zassert(c->childCount() == 1 && "z->childCount()==1");
    ZUI* cell = c->headChild;
    cell->putI("panelColor", 0xff007f);
    cell->putI("layoutManual", 1);
    cell->putI("layoutManual_x", 0);
    cell->putI("layoutManual_y", 0);
    cell->putKeyStr("layoutManual_w", "R%.2f", cellsWidth(c, store().paramsInDuvAvovi()));
    cell->putKeyStr("layoutManual_h", "R%.2f", c->h);
}
