// The LU routines' own consistency checks on random systems. Nothing in the
// program runs them; they exist to be run by hand when the routines change.
#include <cmath>
#include <cstdlib>

#include "matrixn.h"
#include "matrixn_lu.h"

namespace {

// Residuals of well-conditioned random systems stay far below these.
const double kWarn = 1e-8;
// A residual between the two limits, say 1e-6, is printed as a warning and the run goes on; one of
// 1e-4 is above this limit as well and stops the run.
const double kFail = 1e-5;

// The text goes to standard output as well as to f because the zero checks print their warnings on
// standard output, where the header then tells which case they belong to.
void header(FILE* f, const char* text) {
    fputs(text, stdout);
    fputs(text, f);
}

// Every element randf() * scale + offset.
void fillRandom(MatrixN& m, double scale, double offset) {
    for (int i = 0; i < m.n_rows; i++)
        for (int j = 0; j < m.n_cols; j++) m.m[i][j] = randf() * scale + offset;
}

void fillRandom(VectorN& v, double scale, double offset) {
    for (int i = 0; i < v.n; i++) v.v[i] = randf() * scale + offset;
}

// L * U from factors packed into one matrix.
void multiplyFactors(const MatrixN& lu, MatrixN& out) {
    int n = lu.n_rows;
    MatrixN l, u;
    l.alloc(n, n);
    u.alloc(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // L's unit diagonal is not stored in the packed form and has to be put back here. For
            // example, lu = {4, 3; 0.5, 2} splits into L = {1, 0; 0.5, 1} and U = {4, 3; 0, 2},
            // whose product is {4, 3; 2, 3.5}.
            l.m[i][j] = i > j ? lu.m[i][j] : (i == j ? 1.0 : 0.0);
            u.m[i][j] = i <= j ? lu.m[i][j] : 0.0;
        }
    // The result is sized here, so callers pass an unallocated matrix and destroy it themselves.
    out.alloc(n, n);
    matrix_times_matrix(l.m, u.m, out.m, n);
    l.destroy();
    u.destroy();
}

// Checks L * U against a and x against xTrue, then closes the case on f.
void checkFactorsAndSolution(FILE* f, const MatrixN& a, const MatrixN& lu, const VectorN& x,
                             const VectorN& xTrue, bool printMatrices) {
    int n = a.n_rows;
    MatrixN prod, diff;
    multiplyFactors(lu, prod);
    diff.alloc(n, n);
    matrix_subtract(prod.m, a.m, diff.m, n, n);
    VectorN err;
    err.alloc(n);
    vector_subtract(x.v, xTrue.v, err.v, n);
    // The differences are written before the checks, since a check may end the program.
    if (printMatrices) {
        diff.fprintf(f, "LU-A");
        err.fprintf(f, "err");
    }
    diff.check_zero(kWarn, kFail);
    err.check_zero(kWarn, kFail);
    fputs("\n", f);
    prod.destroy();
    diff.destroy();
    err.destroy();
}

// A random system with a known solution: b = a * xTrue.
void makeSystem(MatrixN& a, VectorN& xTrue, VectorN& b, int n, double scale, double offset) {
    a.alloc(n, n);
    fillRandom(a, scale, offset);
    xTrue.alloc(n);
    // Scale 2 and offset -1 give the solution both signs: a randf() of 0.25 becomes -0.5, one of
    // 0.75 becomes 0.5.
    fillRandom(xTrue, 2.0, -1.0);
    b.alloc(n);
    matrix_times_vector(a.m, xTrue.v, b.v, n);
}

}  // namespace

void matrix_lu_test_nopivot(FILE* f, int index, int size, bool printMatrices) {
    char text[96];
    snprintf(text, sizeof text, "LU test lu_nopivot %d (size=%d):\n", index, size);
    header(f, text);
    MatrixN a, lu;
    VectorN xTrue, x;
    // x starts as the right-hand side and is overwritten with the solution by the back
    // substitution, so one vector serves both roles.
    makeSystem(a, xTrue, x, size, 1.0, 0.0);
    // Without row exchanges a dominant diagonal keeps the pivots away from zero.
    for (int i = 0; i < size; i++) a.m[i][i] += size;
    // The right-hand side from makeSystem belongs to the matrix before its diagonal was raised, so
    // it is computed again; otherwise x could not come out as xTrue.
    matrix_times_vector(a.m, xTrue.v, x.v, size);
    // The factors replace the contents of lu, while a has to keep the original matrix for the L *
    // U comparison.
    lu = a;
    if (printMatrices) a.fprintf(f, "A");
    matrix_lu_nopivot_decompose(lu.m, size);
    matrix_lu_nopivot_backsub(lu.m, x.v, size);
    if (printMatrices) lu.fprintf(f, "LU");
    checkFactorsAndSolution(f, a, lu, x, xTrue, printMatrices);
    a.destroy();
    lu.destroy();
    xTrue.destroy();
    x.destroy();
}

void matrix_lu_test_pivot(FILE* f, int index, int size, bool printMatrices) {
    char text[96];
    snprintf(text, sizeof text, "LU test lu_pivot %d (size=%d) :\n", index, size);
    header(f, text);
    MatrixN a, lu;
    VectorN xTrue, x;
    IntVectorN pivot;
    makeSystem(a, xTrue, x, size, 100.0, 0.0);
    lu = a;
    pivot.alloc(size);
    if (printMatrices) a.fprintf(f, "A");
    // The decomposition fills pivot, and the back substitution needs the same pivot to put the
    // right-hand side into the factors' row order, so the two calls must stay paired and in this
    // order.
    matrix_lu_decompose(lu.m, pivot.v, size);
    matrix_lu_backsub(lu.m, pivot.v, x.v, size);
    if (printMatrices) {
        lu.fprintf(f, "LU");
        pivot.fprintf(f, "pivot");
    }
    // L * U reproduces A with the recorded exchanges applied in order.
    for (int k = 0; k < size; k++)
        for (int j = 0; j < size; j++) {
            // Step k swaps row k with row pivot.v[k], and later steps see the rows already moved.
            // With pivot = {2, 2, 2}, rows 0, 1, 2 become 2, 1, 0, then 2, 0, 1, and the last step
            // swaps a row with itself. This changes a, so it must follow the decomposition and the
            // printing of A.
            double t = a.m[k][j];
            a.m[k][j] = a.m[pivot.v[k]][j];
            a.m[pivot.v[k]][j] = t;
        }
    checkFactorsAndSolution(f, a, lu, x, xTrue, printMatrices);
    a.destroy();
    lu.destroy();
    xTrue.destroy();
    x.destroy();
    pivot.destroy();
}

void matrix_lu_test_inverse(FILE* f, int index, int size, bool printMatrices) {
    char text[96];
    snprintf(text, sizeof text, "LU test inverse %d (size=%d) :\n", index, size);
    header(f, text);
    MatrixN a, work, inv, prod, ident;
    a.alloc(size, size);
    fillRandom(a, 100.0, -50.0);
    work = a;
    inv.alloc(size, size);
    // The routine gets the copy in work, because both products below need the unchanged a.
    matrix_lu_inverse(work.m, inv.m, size);
    if (printMatrices) {
        a.fprintf(f, "A");
        inv.fprintf(f, "inv");
    }
    prod.alloc(size, size);
    ident.alloc(size, size);
    ident.fill_identity();
    matrix_times_matrix(a.m, inv.m, prod.m, size);
    // Subtracting in place is fine because each element depends only on its own position; the
    // products, in contrast, need an output apart from their inputs.
    matrix_subtract(prod.m, ident.m, prod.m, size, size);
    prod.check_zero(kWarn, kFail);
    // The inverse is checked from the other side too, reusing prod, which the product overwrites
    // completely.
    matrix_times_matrix(inv.m, a.m, prod.m, size);
    matrix_subtract(prod.m, ident.m, prod.m, size, size);
    prod.check_zero(kWarn, kFail);
    fputs("\n", f);
    a.destroy();
    work.destroy();
    inv.destroy();
    prod.destroy();
    ident.destroy();
}

void matrix_lu_test_tridiagonal(FILE* f, int index, int size, bool printMatrices) {
    char text[96];
    snprintf(text, sizeof text, "LU test tridiagonal %d (size=%d) :\n", index, size);
    header(f, text);
    VectorN a, b, c, r, x, xTrue, err;
    a.alloc(size);
    b.alloc(size);
    c.alloc(size);
    fillRandom(a, 100.0, -50.0);
    // If randf() stays within 0 to 1, the diagonal is at least 200 while the two neighbours add up
    // to at most 100 in magnitude, so elimination without row exchanges meets no small pivot.
    fillRandom(b, 100.0, 200.0);
    fillRandom(c, 100.0, -50.0);
    xTrue.alloc(size);
    fillRandom(xTrue, 2.0, -1.0);
    r.alloc(size);
    for (int i = 0; i < size; i++) {
        // a holds the elements left of the diagonal and c those right of it, both indexed by row.
        // With size 3, r[1] = a[1] * x[0] + b[1] * x[1] + c[1] * x[2], while a[0] and c[2] lie
        // outside the matrix and take no part.
        r.v[i] = b.v[i] * xTrue.v[i];
        if (i > 0) r.v[i] += a.v[i] * xTrue.v[i - 1];
        if (i + 1 < size) r.v[i] += c.v[i] * xTrue.v[i + 1];
    }
    x.alloc(size);
    matrix_lu_tridiagonal_solve(a.v, b.v, c.v, r.v, x.v, size);
    err.alloc(size);
    vector_subtract(x.v, xTrue.v, err.v, size);
    if (printMatrices) {
        a.fprintf(f, "a");
        b.fprintf(f, "b");
        c.fprintf(f, "c");
        r.fprintf(f, "r");
        x.fprintf(f, "x");
    }
    err.check_zero(kWarn, kFail);
    fputs("\n", f);
    VectorN* all[] = {&a, &b, &c, &r, &x, &xTrue, &err};
    for (VectorN* v : all) v->destroy();
}

void matrix_lu_test_banded(FILE* f, int index, int nr, int bw, bool printMatrices) {
    char text[96];
    snprintf(text, sizeof text, "LU test banded %d (nr=%d, bw=%d):\n", index, nr, bw);
    header(f, text);
    MatrixN a, full, band, diff;
    VectorN xTrue, xFull, xBand, err;
    makeSystem(a, xTrue, xFull, nr, 1.0, 0.0);
    for (int i = 0; i < nr; i++)
        for (int j = 0; j < nr; j++)
            if (abs(i - j) > bw) a.m[i][j] = 0.0;
    // A row has at most 2 * bw elements beside the diagonal inside the band, so this addition
    // outweighs them as long as none exceeds 1 in magnitude. With bw = 1, two neighbours face an
    // added 3.
    for (int i = 0; i < nr; i++) a.m[i][i] += 2 * bw + 1;
    matrix_times_vector(a.m, xTrue.v, xFull.v, nr);
    // Both solvers must start from the same right-hand side, so the copy is taken after the
    // product above and before either back substitution overwrites its vector.
    xBand = xFull;
    full = a;
    band = a;
    matrix_lu_nopivot_decompose(full.m, nr);
    matrix_lu_banded_decompose(band.m, nr, bw);
    matrix_lu_nopivot_backsub(full.m, xFull.v, nr);
    matrix_lu_banded_backsub(band.m, xBand.v, nr, bw);
    diff.alloc(nr, nr);
    // Elimination without row exchanges creates no nonzeros outside the band, so the full factors
    // are zero there too and the whole matrices can be compared, not just the band.
    matrix_subtract(band.m, full.m, diff.m, nr, nr);
    err.alloc(nr);
    vector_subtract(xBand.v, xFull.v, err.v, nr);
    if (printMatrices) {
        a.fprintf(f, "A");
        band.fprintf(f, "LU");
        xBand.fprintf(f, "x");
    }
    diff.check_zero(kWarn, kFail);
    err.check_zero(kWarn, kFail);
    fputs("\n", f);
    MatrixN* ms[] = {&a, &full, &band, &diff};
    for (MatrixN* m : ms) m->destroy();
    VectorN* vs[] = {&xTrue, &xFull, &xBand, &err};
    for (VectorN* v : vs) v->destroy();
}

void matrix_lu_test_misc(FILE* f) {
    header(f, "Assignment/copy constructor test\n");
    VectorN a;
    a.alloc(7);
    fillRandom(a, 1.0, 0.0);
    VectorN b(a);
    VectorN c;
    c.alloc(2);
    // c already holds two elements, so this assignment also has to cope with a change of size,
    // from 2 to 7.
    c = a;
    // Self-assignment must keep the values; through a reference, which compilers do not flag.
    VectorN& same = c;
    c = same;
    // Deep copies: changing the source must leave the copies alone.
    VectorN saved(a);
    a.fill(-1.0);
    VectorN d1, d2;
    d1.alloc(7);
    d2.alloc(7);
    vector_subtract(b.v, saved.v, d1.v, 7);
    vector_subtract(c.v, saved.v, d2.v, 7);
    // Copies must match exactly, so both limits are zero and even the smallest difference counts.
    d1.check_zero(0.0, 0.0);
    d2.check_zero(0.0, 0.0);

    IntVectorN ia;
    ia.alloc(5);
    ia.fill_incremented(3, 2);
    IntVectorN ib(ia);
    IntVectorN ic;
    ic = ia;
    ia.fill(0);
    VectorN id;
    id.alloc(5);
    // The copies are held against the formula, 3, 5, 7, 9, 11, since ia itself has been zeroed by
    // now.
    for (int i = 0; i < 5; i++) id.v[i] = (ib.v[i] - (3 + 2 * i)) + (ic.v[i] - (3 + 2 * i));
    id.check_zero(0.0, 0.0);
    fputs("\n", f);
    VectorN* vs[] = {&a, &b, &c, &saved, &d1, &d2, &id};
    for (VectorN* v : vs) v->destroy();
    ia.destroy();
    ib.destroy();
    ic.destroy();
}

void matrix_lu_test(FILE* f, int repeats, int size, bool printMatrices, bool quick) {
    for (int r = 0; r < repeats; r++) {
        if (quick) {
            matrix_lu_test_pivot(f, r, size, printMatrices);
            // The tridiagonal case stores only vectors, so it can afford size * size unknowns: 400
            // for size 20.
            matrix_lu_test_tridiagonal(f, r, size * size, printMatrices);
            matrix_lu_test_banded(f, r, size / 2, 4, printMatrices);
            continue;
        }
        matrix_lu_test_nopivot(f, r, size, printMatrices);
        matrix_lu_test_pivot(f, r, size, printMatrices);
        matrix_lu_test_inverse(f, r, size, printMatrices);
        // Ten cases per repeat get consecutive numbers: r = 1 and t = 3 is case 13.
        for (int t = 0; t < 10; t++) matrix_lu_test_tridiagonal(f, r * 10 + t, size, printMatrices);
        // Bandwidths run from 0, a purely diagonal matrix, up to the root of the size: size 10
        // gives 0 to 3, four banded cases.
        int maxBw = (int)floor(sqrt((double)size));
        for (int bw = 0; bw <= maxBw; bw++) matrix_lu_test_banded(f, r, size, bw, printMatrices);
    }
    // The copy tests do not depend on size or repeat, so they run once, even when repeats is 0.
    matrix_lu_test_misc(f);
}
