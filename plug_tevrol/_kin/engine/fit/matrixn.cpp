/*
 * Manages the storage of the fitting helpers' vectors and matrices and passes their numeric work
 * on to free routines that take raw pointers and sizes. Storage is obtained only in the alloc
 * methods, which drop the old contents first, so copying, assignment and init_from_array all go
 * through them. The fill, scale, search and print methods work on the current size and never
 * resize, so an object has to be given its size before they are of use.
 */
#include "matrixn.h"

// ---------------------------------------------------------------------------
// VectorN
// ---------------------------------------------------------------------------

VectorN::VectorN(const VectorN& o) {
    // The header's member initialisers have already made v null, so the delete[] inside alloc has
    // nothing to free here.
    init_from_array(o.v, o.n);
}

VectorN& VectorN::operator=(const VectorN& o) {
    // Without the self test, alloc would free the very array that is about to be copied.
    if (this != &o) init_from_array(o.v, o.n);
    return *this;
}

// Forgets the array without freeing it; unless another pointer still holds it, destroy is the call
// to use.
void VectorN::clear() {
    n = 0;
    v = nullptr;
}

void VectorN::destroy() {
    delete[] v;
    clear();
}

// Old values are not carried over, and pointers taken from v earlier are dead afterwards, even
// when the count is unchanged.
double* VectorN::alloc(int count) {
    zassert(count >= 0);
    delete[] v;
    n = count;
    v = new double[count];
    return v;
}

// p must not point into this vector's own array, since alloc frees that before the copy reads p.
void VectorN::init_from_array(const double* p, int count) {
    alloc(count);
    vector_fill_from_array(v, n, p);
}

// Keeps the present length, so p has to supply n values.
void VectorN::fill_from_array(const double* p) {
    vector_fill_from_array(v, n, p);
}

void VectorN::fill(double x) {
    vector_fill(v, n, x);
}

void VectorN::fill_equal_spaced(double a, double b) {
    vector_fill_equal_spaced(v, n, a, b);
}

void VectorN::fill_equal_log_spaced(double a, double b) {
    vector_fill_equal_log_spaced(v, n, a, b);
}

void VectorN::scale(double x) {
    vector_scale(v, n, x);
}

int VectorN::find_index_of_nearest(double x) const {
    return vector_find_index_of_nearest(v, n, x);
}

int VectorN::find_min_max(double* min, int* imin, double* max, int* imax) const {
    return vector_find_min_max(v, n, min, imin, max, imax);
}

void VectorN::fprintf(FILE* file, const char* name) const {
    vector_fprintf(file, name, v, n);
}

void VectorN::check_zero(double warn, double fail) const {
    vector_check_zero(v, n, warn, fail);
}

// ---------------------------------------------------------------------------
// IntVectorN
// ---------------------------------------------------------------------------

IntVectorN::IntVectorN(const IntVectorN& o) {
    init_from_array(o.v, o.n);
}

IntVectorN& IntVectorN::operator=(const IntVectorN& o) {
    if (this != &o) init_from_array(o.v, o.n);
    return *this;
}

void IntVectorN::clear() {
    n = 0;
    v = nullptr;
}

// Ends in clear, so a second call deletes a null pointer and does nothing.
void IntVectorN::destroy() {
    delete[] v;
    clear();
}

int* IntVectorN::alloc(int count) {
    zassert(count >= 0);
    delete[] v;
    n = count;
    v = new int[count];
    return v;
}

void IntVectorN::init_from_array(const int* p, int count) {
    alloc(count);
    ivector_fill_from_array(v, n, p);
}

void IntVectorN::fill_from_array(const int* p) {
    ivector_fill_from_array(v, n, p);
}

void IntVectorN::fill(int x) {
    ivector_fill(v, n, x);
}

void IntVectorN::fill_incremented(int start, int step) {
    ivector_fill_incremented(v, n, start, step);
}

void IntVectorN::scale(int x) {
    ivector_scale(v, n, x);
}

void IntVectorN::fprintf(FILE* file, const char* name) const {
    ivector_fprintf(file, name, v, n);
}

// ---------------------------------------------------------------------------
// MatrixN
// ---------------------------------------------------------------------------

MatrixN::MatrixN(const MatrixN& o) {
    alloc(o.n_rows, o.n_cols);
    // Copies through this object's own row pointers, which alloc has just set; sharing o.m would
    // tie the copy to the other matrix's block.
    matrix_fill_from_array(m, n_rows, n_cols, o.m);
}

MatrixN& MatrixN::operator=(const MatrixN& o) {
    if (this == &o) return *this;
    alloc(o.n_rows, o.n_cols);
    matrix_fill_from_array(m, n_rows, n_cols, o.m);
    return *this;
}

void MatrixN::clear() {
    n_rows = n_cols = n = 0;
    v = nullptr;
    m = nullptr;
}

// Two arrays to free, not one per row: the row pointers all lead into the single block v.
void MatrixN::destroy() {
    delete[] v;
    delete[] m;
    clear();
}

double* MatrixN::alloc(int rows, int cols) {
    zassert(rows >= 0 && cols >= 0);
    destroy();
    n_rows = rows;
    n_cols = cols;
    n = rows * cols;
    v = new double[n];
    m = new double*[rows];
    // For 2 rows of 3 columns n is 6, m[0] is v and m[1] is v + 3, so element (1, 2) is v[5].
    for (int i = 0; i < rows; i++) m[i] = v + (long)i * cols;
    return v;
}

// p is an array of row pointers like m, not a flat block like v.
void MatrixN::fill_from_array(double* const* p) {
    matrix_fill_from_array(m, n_rows, n_cols, p);
}

void MatrixN::fill(double x) {
    matrix_fill(m, n_rows, n_cols, x);
}

void MatrixN::fill_identity() {
    // Only n_rows is passed on, so a matrix that is not square has to be stopped here.
    zassert(n_rows == n_cols);
    matrix_fill_identity(m, n_rows);
}

void MatrixN::fill_symmetric_from_below() {
    zassert(n_rows == n_cols);
    matrix_fill_symmetric_from_below(m, n_rows);
}

void MatrixN::fill_symmetric_from_above() {
    zassert(n_rows == n_cols);
    matrix_fill_symmetric_from_above(m, n_rows);
}

void MatrixN::scale(double x) {
    matrix_scale(m, n_rows, n_cols, x);
}

int MatrixN::find_min_max(double* min, int* rmin, int* cmin, double* max, int* rmax,
                          int* cmax) const {
    return matrix_find_min_max(m, n_rows, n_cols, min, rmin, cmin, max, rmax, cmax);
}

int MatrixN::row_find_min_max(int irow, double* min, int* jmin, double* max, int* jmax) const {
    zassert(irow >= 0);
    // With no rows every index fails one of these two checks.
    zassert(irow < n_rows);
    return matrix_row_find_min_max(m, n_rows, n_cols, irow, min, jmin, max, jmax);
}

int MatrixN::column_find_min_max(int icol, double* min, int* imin, double* max, int* imax) const {
    zassert(icol >= 0);
    zassert(icol < n_cols);
    return matrix_column_find_min_max(m, n_rows, n_cols, icol, min, imin, max, imax);
}

void MatrixN::fprintf(FILE* file, const char* name) const {
    matrix_fprintf(file, name, m, n_rows, n_cols);
}

void MatrixN::check_zero(double warn, double fail) const {
    matrix_check_zero(m, n_rows, n_cols, warn, fail);
}
