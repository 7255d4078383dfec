// zsparselu.h: LU factorisation of square sparse matrices whose pattern is fixed
// once and whose values change from one factorisation to the next (the stage
// matrices of the stiff integrator).
//
// Sections:
//   ZSparseLUPattern - column-compressed pattern and its fill-reducing analysis
//   ZSparseLU        - numeric factors over a shared pattern, and solves
//
// Threads: a pattern and its factors belong to one thread at a time (a simulation's
// integrator); nothing here is shared or locked.
#pragma once

// Column-compressed pattern of an n x n matrix with its ordering analysis; made
// once (per compiled model) and shared, read-only, by every factorisation over it.
struct ZSparseLUPattern {
    int n;
    int nnz;
    int* colStart;   // n + 1 entries: column j holds entries colStart[j] .. colStart[j + 1] - 1
    int* rowIndex;   // nnz row indices, strictly ascending within a column
    void* symbolic;  // the solver's ordering analysis
    // The ordering without block-triangular form that the split factors use (see
    // denseTail), analysed once with the pattern; null when the analysis failed.
    void* splitSymbolic;
    // Work of one factorisation over the pattern, from a trial factorisation of a
    // diagonally dominant matrix (the shape of a stage matrix at small steps):
    double factorFlops;  // floating-point operations, a multiply-add counting two
    int factorEntries;   // entries of L and U together, diagonals included
    // Size of the nearly full square block that ends the factors; when nonzero the
    // factorisations over the pattern eliminate the columns before it sparsely and
    // the block densely (see zsparselu_split.h). On random networks the block of 64
    // columns chosen at 200 species takes a stage factorisation to about 0.55 of the
    // sparse solver's time, the one of 147 at 500 species to about 0.2.
    int denseTail;
};

// Copies and analyses a pattern; null when it is malformed (counts, unsorted or
// out-of-range rows) or the analysis fails.
ZSparseLUPattern* zSparseLUPatternMake(int n, const int* colStart, const int* rowIndex);
// Frees the pattern and its analysis, and nulls the pointer.
void zSparseLUPatternFree(ZSparseLUPattern*& pattern);
// Position of entry (i, j) in pattern order, or -1 when the pattern has none.
int zSparseLUPatternFind(const ZSparseLUPattern* pattern, int i, int j);
// 1 when one factorisation and `solves` solves over the pattern are estimated to
// cost less than the same on the dense n x n matrix. The estimate counts the
// operations of both (the sparse ones from the trial factorisation) and a fixed
// bookkeeping cost per column and operation of the sparse solver; bench_sparse
// prints the choice beside the measured times of both forms, which checks it.
int zSparseLUCheaperThanDense(const ZSparseLUPattern* pattern, int solves);

// Numeric LU factors over a shared pattern. The first factorisation chooses the
// pivots; later ones reuse them (much cheaper) and fall back to choosing afresh
// when the reused pivots lose accuracy.
struct ZSparseLU {
    ZSparseLUPattern* pattern;  // not owned
    void* numeric;              // factors, null before the first factorisation
    void* common;               // the solver's settings and statistics
    double pivotRcond;          // pivot-size ratio when the pivots were chosen
    int factorCount;            // factorisations that chose pivots
    int refactorCount;          // factorisations that reused them
    // Split factors (leading columns sparse, a dense block at the end, which may be
    // empty): used whenever the pattern's ordering without blocks was analysed, the
    // general solver's factors otherwise; tests may set useSplit and denseSize (the
    // block's size, -1 for the choice from the factors' own fill) before the first
    // factorisation.
    int useSplit;
    int denseSize = -1;
    void* split = nullptr;  // ZSparseLUSplit
    int chooseSplitPivots(double* values);
    int factorSplit(double* values);

    explicit ZSparseLU(ZSparseLUPattern* pattern);
    ~ZSparseLU();
    ZSparseLU(const ZSparseLU&) = delete;
    ZSparseLU& operator=(const ZSparseLU&) = delete;

    // values: nnz entries in pattern order. 1 on success, 0 for a singular matrix.
    int factor(double* values);
    // b (n values) is overwritten by A^-1 b; only after a successful factor.
    void solve(double* b);
};
