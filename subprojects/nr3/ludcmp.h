// ludcmp.h: LU decomposition of a square matrix with scaled partial pivoting.
//
// Threads: A decomposition belongs to the thread that made it; no shared state.
#pragma once

#include "nr3.h"

// The factors of a square matrix, made at construction: the unit lower factor
// below the diagonal of lu, the upper factor on and above it.
struct LUdcmp {
    int n;
    NRmatrix<double> lu;
    NRvector<int> indx;  // row chosen as pivot at each step
    double d;            // parity of the row interchanges, +1 or -1
    const NRmatrix<double>& aref;
    NRvector<double> scale;  // 1 / largest magnitude of each row, work storage

    // Throws (NR_ERROR) "Singular matrix in LUdcmp" for a row that is entirely zero;
    // a zero pivot elsewhere becomes 1e-40 so a singular matrix still yields factors.
    explicit LUdcmp(const NRmatrix<double>& a);
    // Decomposes the present contents of the same input again without allocating,
    // for callers that refill one matrix many times; same failures as construction.
    void refactor();
    // Solves A x = b; b and x both of size n (else "LUdcmp::solve bad sizes").
    void solve(const NRvector<double>& b, NRvector<double>& x) const;

  private:
    void factor();
};
