// nnls.h: non-negative least squares: the x >= 0 that minimises |A x - b|,
// by the active-set method of Lawson and Hanson, with its Householder and
// Givens helpers.
//
// Every argument, scalars included, is passed by address; arrays are
// column-major and the algorithm's indices run from 1. Nothing is allocated:
// the caller passes all work storage, and a and b are overwritten.
//
// Threads: Re-entrant: calls on separate arrays are independent.
#pragma once

// Solves min |A x - b| subject to x >= 0 for the m x n matrix A held in a with
// leading dimension mda (>= m). On exit: a = Q A, b = Q b, x the solution,
// rnorm = |A x - b|, w the dual vector (0 in the positive set, <= 0 in the
// zero set), index the positive set's variables first and then the zero set's,
// mode 1 solved, 2 bad dimensions (nothing written), 3 iteration limit
// (x the last feasible point). zz is work storage of m. Returns 0.
int nnls_(double* a, const int* mda, const int* m, const int* n, double* b, double* x,
          double* rnorm, double* w, double* zz, int* index, int* mode);

// The entry point the rest of the program calls: nnls_ itself; read mode.
int nnls_c(double* a, const int* mda, const int* m, const int* n, double* b, double* x,
           double* rnorm, double* w, double* zz, int* index, int* mode);

// Householder transformation. mode 1 builds it from u(1, lpivot) and
// u(1, l1..m) (elements iue apart; the pivot element and up receive it) and
// applies it to ncv vectors of c; mode 2 applies one built before. The
// vectors of c start icv apart and their elements are ice apart.
int h12_(const int* mode, const int* lpivot, const int* l1, const int* m, double* u,
         const int* iue, double* up, double* c, const int* ice, const int* icv, const int* ncv);

// Givens rotation: cterm * a + sterm * b = sig and -sterm * a + cterm * b = 0.
int g1_(const double* a, const double* b, double* cterm, double* sterm, double* sig);

// x - y, kept out of line so the independence test compares rounded values.
double diff_(const double* x, const double* y);

// |a| with the sign of b (b >= 0 gives +|a|).
double d_sign(const double* a, const double* b);
