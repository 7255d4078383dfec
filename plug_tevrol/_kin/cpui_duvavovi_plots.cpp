// cpui_duvavovi_plots.cpp: what the DuvAvovi view's plots draw, in its least form: the
// colour map and its palette, and the axis ranges of the chi2 curves. The curves, the
// pair plots and the 3-D surfaces draw nothing yet; the view lays them out all the same.
#include <algorithm>
#include <cstring>

#include "_kin.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "main.h"
#include "tbutil_plotcolors.h"
#include "zmat.h"
#include "zui.h"
#include "zui_duvavovi.h"

int gFSDrawMode = 0;
int gFSColorMode = 0;

// The returned pointer is to one static buffer that the next call overwrites, so a caller must
// copy the three floats first and must not call this from two threads at once.
float* getFSColor(float v, int mode) {
    static float rgb[3];
    if (mode == -1) mode = gFSColorMode;
    (void)mode;
    DuvAvoviData& d = gDuvAvoviData;
    float pivot = -1;
    if (Kin_duvavoviColorBoundaryON) {
        double b = projectOptions.getD("duvavoviColorBoundary", 1.2);
        // Flipped by 1 - like v below, so boundary and colour position share one direction; pivot
        // stays -1 when the boundary is off.
        pivot = (float)(1 - invertNormalize(b * d.bestFit.chi2, d.chi2Min, d.chi2Max));
    }
    // A v of 0.25 gives 0.75, while 1.3 gives -0.3 and is clamped to 0.
    float x = std::max(0.0f, std::min(1.0f, 1 - v));
    FVec3 out;
    getSpectralRGB(x, out, pivot, options.getI("duvavoviGrayscale", 0), Kin_duvavoviBoundaryGap,
                   Kin_duvavoviColorBandSize);
    rgb[0] = out.x;
    rgb[1] = out.y;
    rgb[2] = out.z;
    return rgb;
}

// One static matrix serves every caller: the next call refills it, and a different n reallocates
// it.
ZMat* getFSPalette(int mode, int n) {
    static ZMat palette;
    if (palette.rows != n || palette.cols != 3) palette.alloc(n, 3, zmatF32);
    float s = 0;
    // Five rows step by 0.25 from 0 to 1; a single row keeps step 0, avoiding a division by zero.
    float step = n > 1 ? 1.0f / (float)(n - 1) : 0;
    for (int r = 0; r < n; r++) {
        float* c = getFSColor(s, mode);
        for (int k = 0; k < 3; k++) palette.putF(r, k, c[k]);
        s += step;
    }
    return &palette;
}

void updateDuvAvovi1DPlotBounds(const char* name) {
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(name));
    if (!c) return;
    DuvAvoviData& d = gDuvAvoviData;
    for (int i = 0; ZUIPlotFrame* frame = c->getPlotFrame(i); i++) {
        ZUI* plot = frame->plot();
        zassert(plot && "plot");
        ParamInfo* p = d.bestFit.paramByFitIndex(plot->getI("userid", 0));
        FitSet* set = p ? d.boundaryFitSet(p->name) : nullptr;
        if (!set) continue;
        // Held through both sorts and the reads between them, since sorting reorders a set that
        // other threads may use.
        PMutexLock lock(set->mutex);
        if (set->fitCount == 0) continue;
        // The min and max calls follow the latest sort, so the x range must be read before sorting
        // by Chi2.
        set->sortByValue(p->name);
        plot->putD("x0", (float)(0.95 * set->getMinValue()));
        plot->putD("x1", (float)(1.05 * set->getMaxValue()));
        set->sortByValue("Chi2");
        double hi = set->getMaxValue();
        // Scaled by the largest chi2: values from 2 to 8 start the axis at 0.225.
        plot->putD("y0", hi > 0 ? 0.9 * set->getMinValue() / hi : 0);
        plot->putD("y1", 1.05);
    }
}

void updateDuvAvovi2DPlotBounds() {}
void updateDuvAvoviNormalizedPlotBounds() {}
void duvAvovi1DCallback(int) {}
void duvAvoviCallback(int) {}
void duvAvoviGridCallback(int) {}
void normalizedPlotCallback(int) {}
void normalizedPlotRatesLegend(ZUI*) {}
void spectralLegendKin(ZUI*) {}

// The cells in a square grid, as the plain container lays them.
void duvavovi3DPlotsLayout(ZUIMultiPlots* c) {
    // Cleared so that layoutPlots does not call back into this function; the last line reinstalls
    // it.
    c->putP("userLayout", nullptr);
    c->putI("squareLayout", 1);
    c->layoutPlots();
    c->putP("userLayout", (void*)duvavovi3DPlotsLayout);
}

void duvavovi3DPlotsLayoutCompact(ZUIMultiPlots* c) {
    // Only the first cell is placed; an empty container is left alone.
    if (ZUI* cell = c->headChild) {
        cell->putI("layoutManual", 1);
        cell->putS("layoutManual_x", "0");
        cell->putS("layoutManual_y", "0");
        cell->putS("layoutManual_w", "W");
        cell->putS("layoutManual_h", "H");
    }
}
