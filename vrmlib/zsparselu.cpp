// zsparselu.cpp: sparse LU over a fixed pattern, on the KLU solver of SuiteSparse.
#include "zsparselu.h"

#include <klu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zplatform.h"
#include "zsparselu_split.h"

// Reused pivots are kept while the smallest-to-largest pivot ratio stays within
// this factor of its value when they were chosen; beyond it, rounding in the
// factors would grow past what choosing afresh gives.
static const double kPivotDecay = 1e-3;

// Bookkeeping of the sparse solver per column of one factorisation or solve, in
// floating-point operations; fitted to simulations of chains and random networks of
// 3 to 30 species, where the two forms break even at 4 to 6 species.
static const double kSparseColumnCost = 3.0;

// Size of the nearly full block that ends the factors of the trial matrix in the
// order without block-triangular form (the one the split factors use, kept with the
// pattern); 0 when none is large enough to be worth dense kernels.
static int zSparseLUPatternDenseTail(ZSparseLUPattern* p, double* values) {
    klu_common c;
    klu_defaults(&c);
    c.btf = 0;
    int n = p->n;
    p->splitSymbolic = klu_analyze(n, p->colStart, p->rowIndex, &c);
    klu_symbolic* sym = (klu_symbolic*)p->splitSymbolic;
    if (!sym) return 0;
    klu_numeric* num = klu_factor(p->colStart, p->rowIndex, values, sym, &c);
    int m = 0;
    if (num) {
        int* lp = (int*)malloc((size_t)(n + 1) * sizeof(int));
        int* li = (int*)malloc((size_t)num->lnz * sizeof(int));
        double* lx = (double*)malloc((size_t)num->lnz * sizeof(double));
        int* up = (int*)malloc((size_t)(n + 1) * sizeof(int));
        int* ui = (int*)malloc((size_t)num->unz * sizeof(int));
        double* ux = (double*)malloc((size_t)num->unz * sizeof(double));
        zassert(lp && li && lx && up && ui && ux);
        if (klu_extract(num, sym, lp, li, lx, up, ui, ux, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, &c))
            m = zSparseLUSplitDenseSize(n, lp, li, up, ui);
        free(lp), free(li), free(lx), free(up), free(ui), free(ux);
        klu_free_numeric(&num, &c);
    }
    return m;
}

// Factors a diagonally dominant matrix over the pattern (off-diagonal entries -1,
// each diagonal one more than its column's count) so that no row is exchanged, and
// keeps the operation and entry counts. A pattern that cannot be factored (an empty
// column or row) is counted as costing more than any dense matrix.
static void zSparseLUPatternMeasure(ZSparseLUPattern* p) {
    int n = p->n;
    double* values = (double*)malloc((size_t)(p->nnz > 0 ? p->nnz : 1) * sizeof(double));
    zassert(values);
    for (int j = 0; j < n; j++)
        for (int k = p->colStart[j]; k < p->colStart[j + 1]; k++)
            values[k] = p->rowIndex[k] == j ? p->colStart[j + 1] - p->colStart[j] + 1.0 : -1.0;
    klu_common c;
    klu_defaults(&c);
    klu_symbolic* sym = (klu_symbolic*)p->symbolic;
    klu_numeric* num = klu_factor(p->colStart, p->rowIndex, values, sym, &c);
    p->factorFlops = HUGE_VAL;
    p->factorEntries = 0;
    p->denseTail = 0;
    if (!num) {
        free(values);
        return;
    }
    if (klu_flops(sym, num, &c)) {
        p->factorFlops = c.flops;
        p->factorEntries = (int)(num->lnz + num->unz);
    }
    klu_free_numeric(&num, &c);
    p->denseTail = zSparseLUPatternDenseTail(p, values);
    free(values);
}

static int zSparseLUPatternValid(int n, const int* colStart, const int* rowIndex) {
    if (n <= 0 || !colStart || !rowIndex || colStart[0] != 0) return 0;
    for (int j = 0; j < n; j++) {
        if (colStart[j + 1] < colStart[j]) return 0;
        for (int k = colStart[j]; k < colStart[j + 1]; k++) {
            if (rowIndex[k] < 0 || rowIndex[k] >= n) return 0;
            if (k > colStart[j] && rowIndex[k] <= rowIndex[k - 1]) return 0;
        }
    }
    return 1;
}

ZSparseLUPattern* zSparseLUPatternMake(int n, const int* colStart, const int* rowIndex) {
    if (!zSparseLUPatternValid(n, colStart, rowIndex)) return nullptr;
    ZSparseLUPattern* p = (ZSparseLUPattern*)calloc(1, sizeof(ZSparseLUPattern));
    zassert(p);
    p->n = n;
    p->nnz = colStart[n];
    p->colStart = (int*)malloc((size_t)(n + 1) * sizeof(int));
    p->rowIndex = (int*)malloc((size_t)(p->nnz > 0 ? p->nnz : 1) * sizeof(int));
    zassert(p->colStart && p->rowIndex);
    memcpy(p->colStart, colStart, (size_t)(n + 1) * sizeof(int));
    memcpy(p->rowIndex, rowIndex, (size_t)p->nnz * sizeof(int));
    klu_common c;
    klu_defaults(&c);
    p->symbolic = klu_analyze(n, p->colStart, p->rowIndex, &c);
    if (!p->symbolic) {
        zSparseLUPatternFree(p);
        return p;
    }
    zSparseLUPatternMeasure(p);
    return p;
}

void zSparseLUPatternFree(ZSparseLUPattern*& p) {
    if (!p) return;
    klu_common c;
    klu_defaults(&c);
    for (void* analysis : {p->symbolic, p->splitSymbolic}) {
        klu_symbolic* s = (klu_symbolic*)analysis;
        if (s) klu_free_symbolic(&s, &c);
    }
    free(p->colStart);
    free(p->rowIndex);
    free(p);
    p = nullptr;
}

int zSparseLUPatternFind(const ZSparseLUPattern* p, int i, int j) {
    if (!p || j < 0 || j >= p->n) return -1;
    for (int k = p->colStart[j]; k < p->colStart[j + 1]; k++)
        if (p->rowIndex[k] == i) return k;
    return -1;
}

int zSparseLUCheaperThanDense(const ZSparseLUPattern* p, int solves) {
    if (!p) return 0;
    double n = p->n;
    double dense = 2.0 / 3.0 * n * n * n + solves * 2.0 * n * n;
    double sparse = p->factorFlops + solves * 2.0 * p->factorEntries + kSparseColumnCost * (1 + solves) * n;
    return sparse < dense;
}

ZSparseLU::ZSparseLU(ZSparseLUPattern* pattern_)
    : pattern(pattern_), numeric(nullptr), common(nullptr), pivotRcond(0.0), factorCount(0), refactorCount(0) {
    zassert(pattern && pattern->symbolic);
    klu_common* c = new klu_common;
    klu_defaults(c);
    common = c;
    // The split kernel with kept pivots refactors and solves without the general
    // solver's row scaling, block bookkeeping and condition estimate: on a random
    // network of 100 species (no dense block) a 1e-9 simulation took 12 to 19 % less
    // time than on the general solver's refactorisation. The general solver stays
    // for a pattern whose ordering without blocks could not be analysed.
    useSplit = pattern->splitSymbolic != nullptr;
}

ZSparseLU::~ZSparseLU() {
    klu_common* c = (klu_common*)common;
    klu_numeric* num = (klu_numeric*)numeric;
    if (num) klu_free_numeric(&num, c);
    ZSparseLUSplit* sp = (ZSparseLUSplit*)split;
    zSparseLUSplitFree(sp);
    delete c;
}

// Pivots chosen by the sparse solver on its ordering without block-triangular
// form (so that its L and U are those of the whole permuted matrix), handed to the
// split factors. The ordering is the pattern's: every simulation of a model had
// analysed it anew, though it depends on the pattern alone.
int ZSparseLU::chooseSplitPivots(double* values) {
    klu_common c;
    klu_defaults(&c);
    c.btf = 0;
    int n = pattern->n;
    klu_symbolic* sym = (klu_symbolic*)pattern->splitSymbolic;
    if (!sym) return 0;
    klu_numeric* num = klu_factor(pattern->colStart, pattern->rowIndex, values, sym, &c);
    if (!num) return 0;
    int* lp = (int*)malloc((size_t)(n + 1) * sizeof(int));
    int* li = (int*)malloc((size_t)num->lnz * sizeof(int));
    int* up = (int*)malloc((size_t)(n + 1) * sizeof(int));
    int* ui = (int*)malloc((size_t)num->unz * sizeof(int));
    int* rp = (int*)malloc((size_t)n * sizeof(int));
    int* cp = (int*)malloc((size_t)n * sizeof(int));
    // The values are not wanted, but the solver fills the patterns only beside them.
    double* lx = (double*)malloc((size_t)num->lnz * sizeof(double));
    double* ux = (double*)malloc((size_t)num->unz * sizeof(double));
    zassert(lp && li && up && ui && rp && cp && lx && ux);
    int ok = klu_extract(num, sym, lp, li, lx, up, ui, ux, nullptr, nullptr, nullptr, rp, cp, nullptr, nullptr, &c);
    free(lx), free(ux);
    klu_free_numeric(&num, &c);
    ZSparseLUSplit* s = (ZSparseLUSplit*)split;
    zSparseLUSplitFree(s);
    if (ok) {
        int m = denseSize >= 0 ? denseSize : zSparseLUSplitDenseSize(n, lp, li, up, ui);
        s = zSparseLUSplitMake(pattern, lp, li, up, ui, rp, cp, n - std::min(m, n));
    }
    split = s;
    free(lp), free(li), free(up), free(ui), free(rp), free(cp);
    return s != nullptr;
}

int ZSparseLU::factorSplit(double* values) {
    double rcond = 0.0;
    if (split && zSparseLUSplitFactor((ZSparseLUSplit*)split, values, &rcond) && rcond >= kPivotDecay * pivotRcond) {
        refactorCount++;
        return 1;
    }
    if (!chooseSplitPivots(values)) return 0;
    factorCount++;
    if (!zSparseLUSplitFactor((ZSparseLUSplit*)split, values, &rcond)) return 0;
    pivotRcond = rcond;
    return 1;
}

int ZSparseLU::factor(double* values) {
    if (useSplit) return factorSplit(values);
    klu_common* c = (klu_common*)common;
    klu_symbolic* sym = (klu_symbolic*)pattern->symbolic;
    klu_numeric* num = (klu_numeric*)numeric;
    if (num) {
        if (klu_refactor(pattern->colStart, pattern->rowIndex, values, sym, num, c) && klu_rcond(sym, num, c) &&
            std::isfinite(c->rcond) && c->rcond >= kPivotDecay * pivotRcond) {
            refactorCount++;
            return 1;
        }
        klu_free_numeric(&num, c);
        numeric = nullptr;
    }
    num = klu_factor(pattern->colStart, pattern->rowIndex, values, sym, c);
    if (!num) return 0;
    numeric = num;
    factorCount++;
    if (!klu_rcond(sym, num, c) || !std::isfinite(c->rcond) || c->rcond == 0.0) {
        klu_free_numeric(&num, c);
        numeric = nullptr;
        return 0;
    }
    pivotRcond = c->rcond;
    return 1;
}

void ZSparseLU::solve(double* b) {
    if (useSplit) {
        zSparseLUSplitSolve((ZSparseLUSplit*)split, b);
        return;
    }
    zassert(numeric);
    klu_solve((klu_symbolic*)pattern->symbolic, (klu_numeric*)numeric, pattern->n, 1, b, (klu_common*)common);
}
