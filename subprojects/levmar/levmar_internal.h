// levmar_internal.h: what the solver's source files share behind the C interface.
//
// Threads: as levmar.h: no shared state.
#pragma once

#include <vector>

#include "levmar.h"

// One least-squares problem as the entry points hand it to the iteration.
struct LmProblem {
    dlevmar_func func;
    dlevmar_jacf jacf;
    void* adata;
    const double* x;  // null: measurements all zero
    int m, n;
    const double* lb;  // null: no bounds at all; otherwise both set
    const double* ub;
    const double* A;  // row-major k x m, null when k is 0
    const double* b;
    int k;
    int itmax;
    double tau, eps1, eps2, eps3;
};

// Runs the iteration from p (already feasible) and leaves the result in p; returns the
// iteration count or -1. work may be null; when set it holds workSize doubles.
int lmSolve(const LmProblem& pr, double* p, double* info, double* work, long workSize,
            double* covar);

// Orthonormal basis (m x q, column-major) of the directions that keep A p unchanged and move
// no variable flagged in fixedFlags (may be null); q and the rank of A over the free columns
// are returned. 0 when the decomposition fails.
int lmNullSpace(const LmProblem& pr, const unsigned char* fixedFlags, std::vector<double>& Z,
                int& q, int& rank);

// The feasible point nearest to y (box, equality constraints or both); 0 when none is found.
int lmProjectFeasible(const LmProblem& pr, const double* y, double* out);
