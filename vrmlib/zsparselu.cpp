// zsparselu.cpp: sparse LU over a fixed pattern, on the KLU solver of SuiteSparse.
#include "zsparselu.h"

#include <klu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zplatform.h"

// Reused pivots are kept while the smallest-to-largest pivot ratio stays within
// this factor of its value when they were chosen; beyond it, rounding in the
// factors would grow past what choosing afresh gives.
static const double kPivotDecay = 1e-3;

// Bookkeeping of the sparse solver per column of one factorisation or solve, in
// floating-point operations; fitted to simulations of chains and random networks of
// 3 to 30 species, where the two forms break even at 4 to 6 species.
static const double kSparseColumnCost = 3.0;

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
    free(values);
    p->factorFlops = HUGE_VAL;
    p->factorEntries = 0;
    if (!num) return;
    if (klu_flops(sym, num, &c)) {
        p->factorFlops = c.flops;
        p->factorEntries = (int)(num->lnz + num->unz);
    }
    klu_free_numeric(&num, &c);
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
    if (p->symbolic) {
        klu_common c;
        klu_defaults(&c);
        klu_symbolic* s = (klu_symbolic*)p->symbolic;
        klu_free_symbolic(&s, &c);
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
}

ZSparseLU::~ZSparseLU() {
    klu_common* c = (klu_common*)common;
    klu_numeric* num = (klu_numeric*)numeric;
    if (num) klu_free_numeric(&num, c);
    delete c;
}

int ZSparseLU::factor(double* values) {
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
    zassert(numeric);
    klu_solve((klu_symbolic*)pattern->symbolic, (klu_numeric*)numeric, pattern->n, 1, b, (klu_common*)common);
}
