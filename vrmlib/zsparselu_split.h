// zsparselu_split.h: LU factors of a sparse matrix whose factors end in a nearly
// dense block. The leading columns are eliminated sparsely with pivots kept from an
// earlier factorisation; what they leave of the trailing block (its Schur
// complement) is factored densely with partial pivoting by LAPACK, whose blocked
// kernels run that block several times faster than column-by-column sparse code.
//
// Threads: one factorisation belongs to one thread at a time.
#pragma once

struct ZSparseLUPattern;

struct ZSparseLUSplit {
    int n;
    int lead;   // columns eliminated sparsely; the dense block is (n - lead) square
    int* rowPerm;  // row i of the permuted matrix is row rowPerm[i] of the original
    int* colPerm;  // column j of the permuted matrix is column colPerm[j]
    // Permuted matrix, column by column: its row and the entry's position in the
    // caller's values.
    int* bStart;
    int* bRow;
    int* bAt;
    // Strictly lower L of the leading columns (unit diagonal), rows any order.
    int* lStart;
    int* lRow;
    double* lValue;
    // Strictly upper U above row `lead` of every column, rows ascending (the order in
    // which the factorisation makes the entries; their values go to uRowValue); the
    // diagonal of the leading columns apart, as reciprocals.
    int* uStart;
    int* uRow;
    double* uDiagInverse;
    // The same L and U row by row, columns ascending, for the solves: a row gathers
    // its sum in a register where a column scattered into memory, and a step solves
    // six times per factorisation. lAt and uAt: an entry's place in these.
    int* lRowStart;  // n + 1
    int* lRowCol;
    double* lRowValue;
    int* lAt;
    int* uRowStart;  // lead + 1
    int* uRowCol;
    double* uRowValue;
    int* uAt;
    double* dense;  // (n - lead)^2, column-major: the block, then its LAPACK factors
    int* densePivot;
    double* work;   // n, zero between uses
};

// Structure of the split from the pattern's factors with the given pivots (as the
// solver exported them: L and U of the permuted matrix, row and column orders) and
// the column where the dense block starts. Null when the pieces do not fit.
ZSparseLUSplit* zSparseLUSplitMake(const ZSparseLUPattern* pattern, const int* lStart, const int* lRow,
                                   const int* uStart, const int* uRow, const int* rowPerm, const int* colPerm,
                                   int lead);
void zSparseLUSplitFree(ZSparseLUSplit*& split);
// Numeric factors of the values (pattern order). 1 on success; 0 for a zero pivot
// among the kept ones or a singular dense block. rcond receives the smallest over
// the largest pivot magnitude.
int zSparseLUSplitFactor(ZSparseLUSplit* split, const double* values, double* rcond);
// b (n values) is overwritten by A^-1 b.
void zSparseLUSplitSolve(ZSparseLUSplit* split, double* b);
// Dense block size worth splitting off from factors with the pattern L + U (in the
// permuted order): among the trailing blocks at least half full, the one whose
// estimated time (the sparse columns' multiply-adds and the block's dense
// factorisation) is least; 0 when none is large enough to pay for the dense kernels.
int zSparseLUSplitDenseSize(int n, const int* lStart, const int* lRow, const int* uStart, const int* uRow);
