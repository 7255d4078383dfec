// matrixn_lu.h: LU factorisation and solution of square systems held as arrays
// of row pointers (row i at a[i], as MatrixN::m), in place on the caller's storage.
//
// Sections:
//   Exception    - MatrixN_Exception, thrown by the decompositions
//   Full LU      - with and without partial pivoting, inverse
//   Band         - banded and tridiagonal systems
//   Helpers      - small integer helpers and the self-tests' random numbers
//   Self-tests   - the routines' own consistency checks on random systems
//
// After a decomposition a holds L strictly below the diagonal (its unit
// diagonal not stored) and U on and above it. A pivot record has n entries:
// entry k is the row exchanged with row k at step k. An empty system (n < 1)
// is left untouched by every routine.
//
// Threads: No state of its own; randf and randi use the C library's rand().
#pragma once

#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Exception
// ---------------------------------------------------------------------------

// What a decomposition throws on a zero (or NaN) pivot; code is always 1.
// Nothing here catches it: callers that can meet a singular matrix do.
struct MatrixN_Exception {
    int code;
    std::string message;

    MatrixN_Exception(int c, const std::string& msg) : code(c), message(msg) {}
};

// ---------------------------------------------------------------------------
// Full LU
// ---------------------------------------------------------------------------

// P A = L U with partial pivoting; throws MatrixN_Exception on a zero pivot,
// leaving a partly factored.
void matrix_lu_decompose(double** a, int* pivot, int n);
// Solves A x = b from the factors and pivot record; b becomes x.
void matrix_lu_backsub(double* const* a, const int* pivot, double* b, int n);
// A = L U without row exchanges.
void matrix_lu_nopivot_decompose(double** a, int n);
void matrix_lu_nopivot_backsub(double* const* a, double* b, int n);
// Factors a in place (pivoted) and writes its inverse into inv.
void matrix_lu_inverse(double** a, double** inv, int n);

// ---------------------------------------------------------------------------
// Band
// ---------------------------------------------------------------------------

// Sub-diagonal a (a[0] unused), diagonal b, super-diagonal c (c[n-1] unused),
// right-hand side r; the solution goes to x.
void matrix_lu_tridiagonal_solve(const double* a, const double* b, const double* c,
                                 const double* r, double* x, int n);
// Unpivoted factors of a matrix whose entries outside |i - j| <= bw are zero.
void matrix_lu_banded_decompose(double** a, int n, int bw);
void matrix_lu_banded_backsub(double* const* a, double* b, int n, int bw);

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int band_min(int x, int y);
int band_max(int x, int y);
// True for a pair inside the band; any other pair is a programming error.
bool banded_check_indices(int i, int j, int n, int bw);
// rand() / 2147483647.0
double randf();
// floor(n * randf())
int randi(int n);

// ---------------------------------------------------------------------------
// Self-tests
// ---------------------------------------------------------------------------

// Runs the cases below on random systems, headers to standard output and f,
// matrices to f when printMatrices is set; a failed check ends the program.
void matrix_lu_test(FILE* f, int repeats, int size, bool printMatrices, bool quick);
void matrix_lu_test_nopivot(FILE* f, int index, int size, bool printMatrices);
void matrix_lu_test_pivot(FILE* f, int index, int size, bool printMatrices);
void matrix_lu_test_inverse(FILE* f, int index, int size, bool printMatrices);
void matrix_lu_test_tridiagonal(FILE* f, int index, int size, bool printMatrices);
void matrix_lu_test_banded(FILE* f, int index, int nr, int bw, bool printMatrices);
void matrix_lu_test_misc(FILE* f);
