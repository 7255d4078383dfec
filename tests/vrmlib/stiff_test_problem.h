// stiff_test_problem.h: the classic stiff three-species chemical problem for the
// integrator tests: A -> B (0.04), B + C -> A + C (1e4), 2 B -> B + C (3e7).
#pragma once

inline int robDerivs(double, double* y, double* f, void*) {
    f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    f[2] = 3e7 * y[1] * y[1];
    f[1] = -f[0] - f[2];
    return 0;
}

// J[i + 3 j] = df_i / dy_j.
inline int robJacobian(double, double* y, double* J, double* dfdx, void*) {
    const int n = 3;
    J[0 + n * 0] = -0.04, J[0 + n * 1] = 1e4 * y[2], J[0 + n * 2] = 1e4 * y[1];
    J[2 + n * 0] = 0, J[2 + n * 1] = 6e7 * y[1], J[2 + n * 2] = 0;
    for (int j = 0; j < n; j++) J[1 + n * j] = -J[0 + n * j] - J[2 + n * j];
    dfdx[0] = dfdx[1] = dfdx[2] = 0;
    return 0;
}
