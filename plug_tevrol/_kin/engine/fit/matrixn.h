// matrixn.h: the fitting helpers' own small vectors and row-major matrices.
//
// Sections:
//   VectorN     - a length and an owned array of doubles
//   IntVectorN  - a length and an owned array of ints
//   MatrixN     - a row-major block of doubles with an array of row pointers
//
// None of them frees anything on its own: the owner calls destroy() when done.
// Copies are deep. The methods forward to the row-array routines of
// matrixn_util.h; the LU routines of matrixn_lu.h take MatrixN::m.
//
// Threads: The objects belong to the fit task that made them; no locks.
#pragma once

#include <cstdio>

#include "matrixn_util.h"
#include "zplatform.h"

// ---------------------------------------------------------------------------
// VectorN
// ---------------------------------------------------------------------------

// A length and an owned double array (new[]); alloc leaves it uninitialised.
struct VectorN {
    int n = 0;
    double* v = nullptr;

    VectorN() = default;
    VectorN(const VectorN& o);
    VectorN& operator=(const VectorN& o);

    double& operator[](int i) {
        zassert(i >= 0);
        zassert(i < n);
        return v[i];
    }
    const double& operator[](int i) const {
        zassert(i >= 0);
        zassert(i < n);
        return v[i];
    }

    void clear();
    void destroy();
    double* alloc(int count);
    void init_from_array(const double* p, int count);
    void fill_from_array(const double* p);

    void fill(double x);
    void fill_equal_spaced(double a, double b);
    void fill_equal_log_spaced(double a, double b);
    void scale(double x);
    int find_index_of_nearest(double x) const;
    int find_min_max(double* min, int* imin, double* max, int* imax) const;
    void fprintf(FILE* file, const char* name) const;
    void check_zero(double warn, double fail) const;
};

// ---------------------------------------------------------------------------
// IntVectorN
// ---------------------------------------------------------------------------

// A length and an owned int array (new[]); alloc leaves it uninitialised.
struct IntVectorN {
    int n = 0;
    int* v = nullptr;

    IntVectorN() = default;
    IntVectorN(const IntVectorN& o);
    IntVectorN& operator=(const IntVectorN& o);

    int& operator[](int i) {
        zassert(i >= 0);
        zassert(i < n);
        return v[i];
    }
    const int& operator[](int i) const {
        zassert(i >= 0);
        zassert(i < n);
        return v[i];
    }

    void clear();
    void destroy();
    int* alloc(int count);
    void init_from_array(const int* p, int count);
    void fill_from_array(const int* p);

    void fill(int x);
    void fill_incremented(int start, int step);
    void scale(int x);
    void fprintf(FILE* file, const char* name) const;
};

// ---------------------------------------------------------------------------
// MatrixN
// ---------------------------------------------------------------------------

// n_rows x n_cols doubles in one row-major block v (new[], uninitialised by
// alloc); m[i] points at v + i * n_cols, so element (i, j) is m[i][j].
struct MatrixN {
    int n_rows = 0;
    int n_cols = 0;
    int n = 0;
    double* v = nullptr;
    double** m = nullptr;

    MatrixN() = default;
    MatrixN(const MatrixN& o);
    MatrixN& operator=(const MatrixN& o);

    void clear();
    void destroy();
    double* alloc(int rows, int cols);
    void fill_from_array(double* const* p);

    void fill(double x);
    void fill_identity();
    void fill_symmetric_from_below();
    void fill_symmetric_from_above();
    void scale(double x);
    int find_min_max(double* min, int* rmin, int* cmin, double* max, int* rmax, int* cmax) const;
    int row_find_min_max(int irow, double* min, int* jmin, double* max, int* jmax) const;
    int column_find_min_max(int icol, double* min, int* imin, double* max, int* imax) const;
    void fprintf(FILE* file, const char* name) const;
    void check_zero(double warn, double fail) const;
};
