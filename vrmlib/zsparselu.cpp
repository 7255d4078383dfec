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
    if (!p->symbolic) zSparseLUPatternFree(p);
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
