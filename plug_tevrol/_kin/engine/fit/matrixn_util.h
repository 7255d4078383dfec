// matrixn_util.h: routines on plain row arrays (double*, int*, double**) with
// explicit sizes, behind the VectorN, IntVectorN and MatrixN classes.
//
// Sections:
//   Fills        - constant, copied, spaced, incremented, identity, symmetric
//   Arithmetic   - scaling, products, differences
//   Searches     - nearest element, minimum and maximum
//   Output       - printing and the zero checks of the self-tests
//
// The routines trust their sizes; ties in searches go to the lowest index.
//
// Threads: No state of its own; the caller owns the arrays.
#pragma once

#include <cstdio>

// ---------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------

void vector_fill(double* v, int n, double x);
void ivector_fill(int* v, int n, int x);
void matrix_fill(double** m, int rows, int cols, double x);

int vector_fill_from_array(double* dst, int n, const double* src);
int ivector_fill_from_array(int* dst, int n, const int* src);
void matrix_fill_from_array(double** dst, int rows, int cols, double* const* src);

// v[i] = i * ((b - a) / (n - 1)) + a; a single element is a.
void vector_fill_equal_spaced(double* v, int n, double a, double b);
// Geometric steps from x_0 to x_1 (both must be positive); a single element is x_0.
void vector_fill_equal_log_spaced(double* v, int n, double x_0, double x_1);
void ivector_fill_incremented(int* v, int n, int start, int step);

void matrix_fill_identity(double** m, int n);
// Upper triangle copied from the lower one.
void matrix_fill_symmetric_from_below(double** m, int n);
// Lower triangle copied from the upper one.
void matrix_fill_symmetric_from_above(double** m, int n);

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

void vector_scale(double* v, int n, double x);
void ivector_scale(int* v, int n, int x);
void matrix_scale(double** m, int rows, int cols, double x);

// out = m * v for an n x n matrix; out must not be v.
void matrix_times_vector(double* const* m, const double* v, double* out, int n);
// c = a * b for n x n matrices; c must be neither a nor b.
void matrix_times_matrix(double* const* a, double* const* b, double** c, int n);
void vector_subtract(const double* a, const double* b, double* out, int n);
void matrix_subtract(double* const* a, double* const* b, double** c, int rows, int cols);

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

// First index with the smallest |v[i] - x|; 0 for an empty vector.
int vector_find_index_of_nearest(const double* v, int n, double x);
// Extremes and their first indices; every output may be null. Returns 1 when
// n > 0, else 0 with the outputs set to 0.
int vector_find_min_max(const double* v, int n, double* min, int* imin, double* max, int* imax);
int matrix_find_min_max(double* const* m, int rows, int cols, double* min, int* rmin, int* cmin,
                        double* max, int* rmax, int* cmax);
// Along row irow; the column indices are reported.
int matrix_row_find_min_max(double* const* m, int rows, int cols, int irow, double* min, int* jmin,
                            double* max, int* jmax);
// Down column icol; the row indices are reported.
int matrix_column_find_min_max(double* const* m, int rows, int cols, int icol, double* min,
                               int* imin, double* max, int* imax);

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

void vector_fprintf(FILE* file, const char* name, const double* v, int n);
void ivector_fprintf(FILE* file, const char* name, const int* v, int n);
void matrix_fprintf(FILE* file, const char* name, double* const* m, int rows, int cols);

// Warns on standard output about every element above warn in magnitude and
// ends the program when one is above fail.
void vector_check_zero(const double* v, int n, double warn, double fail);
void matrix_check_zero(double* const* m, int rows, int cols, double warn, double fail);
