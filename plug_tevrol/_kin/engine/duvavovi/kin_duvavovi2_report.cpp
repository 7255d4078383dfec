// kin_duvavovi2_report.cpp: the DuvAvovi text report. The DuvAvovi plotting script parses
// it, so its cell widths, headings and number forms must not change.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "tbutil_text.h"
#include "zfilereplace.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

const int kCellWidth = 13;
const int kRuleWidth = 73;

// The report's sections over one open file; every write goes to f, whose error flag
// the caller checks.
struct DuvAvoviReport {
    DuvAvoviData& d;
    FILE* f;
    double best;   // best chi2 as recorded
    double floor;  // the store's ratio floor (above 0 only for an exact best fit)
    double cb;     // colour boundary: chi2 / best below it counts as within
    double thr;    // chi2 below it counts as within

    DuvAvoviReport(DuvAvoviData& data, FILE* file) : d(data), f(file) {
        best = d.bestFit.chi2;
        floor = d.chi2Floor;
        cb = projectOptions.getD("duvavoviColorBoundary", 1.2);
        thr = cb * (best > floor ? best : floor);
    }

    void cell(const char* text) { fprintf(f, "%-*s", kCellWidth, text); }
    void cellG(double v) {
        char text[64];
        snprintf(text, sizeof text, "%g", v);
        cell(text);
    }
    void rule() { fprintf(f, "%s\n", std::string(kRuleWidth, '=').c_str()); }

    // num / chi2 with both floored as the store floors its ratios, so that an exact fit
    // reads 1 instead of dividing by zero; a chi2 of 0 below a positive num is infinite.
    double ratio(double num, double chi2) {
        double n = num > floor ? num : floor, c = chi2 > floor ? chi2 : floor;
        if (c > 0) return n / c;
        return n > 0 ? INFINITY : 1;
    }

    // A fit's value of name; NaN when a loaded fit lacks it.
    static double value(FitData* fit, const char* name) {
        ParamInfo* p = fit->paramByName(name);
        return p ? p->bestFitVal : NAN;
    }

    // Positions of the parameters the fit varies, in insertion order.
    std::vector<ParamInfo*> usedParams() {
        std::vector<ParamInfo*> used;
        for (int i = 0; i < d.bestFit.paramTotal(); i++) {
            ParamInfo* p = d.bestFit.paramByOrder(i);
            if (p && p->usedByFit()) used.push_back(p);
        }
        return used;
    }

    void header();
    void boundaries();
    void fitsWithin();
    void tables1D();
    void tables2D();
    void grid2D(const char* a, const char* b, GridSet* g);
    void normalized();
};

void DuvAvoviReport::header() {
    fprintf(f, "PARAMCOUNT %d\n", d.paramsInDuvAvovi());
    fprintf(f, "CHI2THRESH %g\n", Kin_duvavoviSSETolerance);
    fprintf(f, "CHI2BOUND %g\n", 1 / cb);
    fprintf(f, "CHI2YELLOW %g\n", invertNormalize(cb * d.chi2Min, d.chi2Min, d.chi2Max));
    fprintf(f, "\n");
}

void DuvAvoviReport::boundaries() {
    fprintf(f, "\nPARAM-BOUNDARIES at minChi2/Chi2 threshold: %s\n", formatFloat(1 / cb, 4, 'g', 0, true));
    for (const char* h : {"parameter", "best-fit", "lower", "upper"}) cell(h);
    fprintf(f, "\n");
    for (ParamInfo* p : usedParams()) {
        cell(p->name);
        cell(formatFloat(p->bestFitVal, 3, 'g', 0, true));
        cell(formatFloat(d.getMinParamValueForChi2Threshold(p->name, thr, nullptr, true, false), 3, 'g', 0, true));
        cell(formatFloat(d.getMaxParamValueForChi2Threshold(p->name, thr, nullptr, true, true), 3, 'g', 0, true));
        fprintf(f, "\n");
    }
    fprintf(f, "\n");
}

void DuvAvoviReport::fitsWithin() {
    fprintf(f, "Fits within minChi2/Chi2 threshold: %s\n", formatFloat(1 / cb, 4, 'g', 0, true));
    // Borrowed: the boundary sets keep owning the fits.
    FitSet within;
    for (int i = 0; i < d.bestFit.paramTotal(); i++) {
        ParamInfo* p = d.bestFit.paramByOrder(i);
        if (!p) {
            trace("WARNING: paramByOrder(%d) returned NULL!\n", i);
            continue;
        }
        FitSet* s = d.boundaryFitSet(p->name);
        if (!s) continue;
        PMutexLock lock(s->mutex);
        for (int k = 0; k < s->fitCount; k++) {
            FitData* fit = s->ppFitData[k];
            if (!fit)
                trace("WARNING: ppFitData[%d] is NULL!\n", k);
            else if (fit->chi2 < thr)
                within.addFit(fit, 0);
        }
    }
    std::vector<ParamInfo*> used = usedParams();
    for (ParamInfo* p : used) cell(p->name);
    cell("minChi2/Chi2");
    fprintf(f, "\n");
    // A loaded store may vary nothing at all: no column to sort by, nothing to assert.
    if (!used.empty()) within.sortByValue(used[0]->name);
    for (int k = 0; k < within.fitCount; k++) {
        FitData* fit = within.ppFitData[k];
        for (ParamInfo* p : used) fprintf(f, "%s", formatFloat(value(fit, p->name), 5, 'g', kCellWidth, true));
        fprintf(f, "%s\n", formatFloat(ratio(best, fit->chi2), 5, 'g', kCellWidth, true));
    }
    within.clear(false);
    fprintf(f, "\n");
}

namespace {

// The store's sets keep their order, so that a save after a report repeats its bytes: the
// report sorts a list of its own that points at the set's fits.
struct SortedView {
    FitSet list;
    SortedView(FitSet& set, const char* key) {
        for (int k = 0; k < set.fitCount; k++) list.addFit(set.ppFitData[k], 0);
        list.sortByValue(key);
    }
    ~SortedView() { list.clear(false); }
    SortedView(const SortedView&) = delete;
    SortedView& operator=(const SortedView&) = delete;
};

}  // namespace

void DuvAvoviReport::tables1D() {
    fprintf(f, "1D TABLES\n");
    for (int i = 0; i < d.bestFit.paramTotal(); i++) {
        ParamInfo* p = d.bestFit.paramByOrder(i);
        FitSet* s = p ? d.boundaryFitSet(p->name) : nullptr;
        if (!s) continue;
        cell(p->name);
        fprintf(f, "minChi2/Chi2\n");
        PMutexLock lock(s->mutex);
        if (s->fitCount) {
            double m = SortedView(*s, "Chi2").list.getMinValue();
            if (m == 0) m = best;
            SortedView byValue(*s, p->name);
            for (int k = 0; k < byValue.list.fitCount; k++) {
                FitData* fit = byValue.list.ppFitData[k];
                fprintf(f, "%s", formatFloat(value(fit, p->name), 5, 'g', kCellWidth, true));
                fprintf(f, "%s\n", formatFloat(ratio(m, fit->chi2), 5, 'g', kCellWidth, true));
            }
        }
        fprintf(f, "\n");
    }
}

void DuvAvoviReport::tables2D() {
    fprintf(f, "2D TABLES\n");
    for (int k = 0; k < d.pairCount(); k++) {
        char *a = nullptr, *b = nullptr;
        d.getParamNamesByPairIndex(k, &a, &b);
        // The pair's names come from the fit indices of a loaded best fit.
        if (!a || !b) {
            trace("WARNING: DuvAvovi parameter pair %d has no names\n", k);
            continue;
        }
        GridSet* g = d.gridFitSet(a, b);
        if (g) grid2D(a, b, g);
    }
}

void DuvAvoviReport::grid2D(const char* a, const char* b, GridSet* g) {
    PMutexLock lock(g->mutex);
    if (!g->isComplete(2 * (best > floor ? best : floor), 0)) return;
    fprintf(f, "\n\n%s vs %s", b, a);
    double amin = NAN, amax = NAN, bmin = NAN, bmax = NAN;
    if (g->fitCount) {
        SortedView byB(*g, b), byA(*g, a);
        bmin = byB.list.getMinValue();
        bmax = byB.list.getMaxValue();
        amin = byA.list.getMinValue();
        amax = byA.list.getMaxValue();
    }
    fprintf(f, "    %s:[%g, %g]    %s:[%g,%g]\n", a, amin, amax, b, bmin, bmax);
    rule();
    std::string corner = std::string(a) + "\\" + b;
    cell(corner.c_str());
    int n = g->properties.getI("gridsteps", 0);
    if (n < 1) {
        fprintf(f, "\n\n");
        return;
    }
    ZHash2D& h = g->spatialHash;
    float x, y;
    for (int c = 0; c < n; c++) {
        h.getBinCentroid(0, c, x, y);
        cellG(x);
    }
    fprintf(f, "\n");
    for (int r = 0; r < n; r++) {
        h.getBinCentroid(r, 0, x, y);
        cellG(y);
        for (int c = 0; c < n; c++) {
            ZHash2DElement* head = h.bins && r < h.rows && c < h.cols ? *h.getBinByRowCol(r, c) : nullptr;
            if (!head) {
                cell("NC");
                continue;
            }
            cell(formatFloat(ratio(best, ((FitData*)head->payload)->chi2), 5, 'g', 0, true));
        }
        fprintf(f, "\n");
    }
    fprintf(f, "\n");
}

void DuvAvoviReport::normalized() {
    fprintf(f, "\n\nNORMALIZED FWDRATE TABLES\n");
    std::vector<ParamInfo*> used = usedParams();
    FitSet& n = d.normalizedBoundaryFitSet;
    for (ParamInfo* x : used) {
        if (x->paramType != 1 && x->paramType != 3) continue;
        if (!strchr(x->name, '+')) {
            fprintf(f, "\n");
            continue;
        }
        fprintf(f, "Normalized fitted params vs %s\n", x->name);
        rule();
        cell(x->name);
        for (ParamInfo* p : used)
            if (p != x) cell(p->name);
        fprintf(f, "\n");
        PMutexLock lock(n.mutex);
        SortedView byX(n, x->name);
        char key[PARAMNAME_MAXLEN + 8];
        snprintf(key, sizeof key, "max_%s", x->name);
        double mx = n.properties.has(key) ? n.properties.getD(key) : 1;
        for (int k = 0; k < byX.list.fitCount; k++) {
            FitData* fit = byX.list.ppFitData[k];
            cellG(value(fit, x->name) * mx);
            for (ParamInfo* p : used)
                if (p != x) cellG(value(fit, p->name));
            fprintf(f, "\n");
        }
        fprintf(f, "\n");
    }
}

int writeReport(DuvAvoviData& d, FILE* f) {
    DuvAvoviReport r(d, f);
    r.header();
    r.boundaries();
    r.fitsWithin();
    r.tables1D();
    r.tables2D();
    r.normalized();
    return !ferror(f);
}

}  // namespace

int DuvAvoviData::saveText(const char* path) {
    trace("FitSaceData::saveText to %s\n", path);
    int ok = zFileWriteReplacing(path, "w", [&](FILE* f) { return writeReport(*this, f); });
    if (!ok) {
        std::string text = zFileSaveFailureText(path, errno);
        trace("ERROR: %s\n", text.c_str());
    }
    trace("DuvAvoviData::saveText returning %d\n", ok);
    return ok;
}

int DuvAvoviData::reportText(std::string& out) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f) return 0;
    int ok = writeReport(*this, f);
    ok = fclose(f) == 0 && ok;
    if (ok) out.assign(buffer, size);
    free(buffer);
    return ok;
}
