// qrdcmp.h: QR decomposition of a square matrix by Householder reflections.
//
// Threads: A decomposition belongs to the thread that made it; no shared state.
#pragma once

#include "nr3.h"

// A = Q R, made at construction; qt holds Q transposed, r the upper triangle R.
struct QRdcmp {
    int n;
    NRmatrix<double> qt;
    NRmatrix<double> r;
    bool singular;  // a zero column met, or a zero last diagonal

    explicit QRdcmp(const NRmatrix<double>& a);
    // x = R^-1 Q^T b; "attempting solve in a singular QR" when singular.
    void solve(const NRvector<double>& b, NRvector<double>& x) const;
};
