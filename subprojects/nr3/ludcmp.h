// ludcmp.h: LU decomposition of a square matrix with scaled partial pivoting.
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

    // Throws (NR_ERROR) "Singular matrix in LUdcmp" for a row that is entirely zero;
    // a zero pivot elsewhere becomes 1e-40 so a singular matrix still yields factors.
    explicit LUdcmp(const NRmatrix<double>& a);
    // Solves A x = b; b and x both of size n (else "LUdcmp::solve bad sizes").
    void solve(const NRvector<double>& b, NRvector<double>& x) const;
};
