#include "nnls.h"

#include <cmath>
#include <cstdio>

// A column is taken into the positive set only if its new diagonal element
// stands out by this factor against the part already triangularised.
static const double kIndependence = 0.01;
// The inner loop may run 30 * n times over a whole call.
static const int kPassesPerVariable = 30;

double diff_(const double* x, const double* y) {
    return *x - *y;
}

double d_sign(const double* a, const double* b) {
    double x = fabs(*a);
    return *b >= 0 ? x : -x;
}

int g1_(const double* a, const double* b, double* cterm, double* sterm, double* sig) {
    double av = *a, bv = *b;
    // The caller may pass sig at the address of a, so both are read first.
    if (fabs(av) > fabs(bv)) {
        double xr = bv / av;
        double yr = sqrt(1.0 + xr * xr);
        double inv = 1.0 / yr;
        *cterm = d_sign(&inv, &av);
        *sterm = *cterm * xr;
        *sig = fabs(av) * yr;
    } else if (bv != 0.0) {
        double xr = av / bv;
        double yr = sqrt(1.0 + xr * xr);
        double inv = 1.0 / yr;
        *sterm = d_sign(&inv, &bv);
        *cterm = *sterm * xr;
        *sig = fabs(bv) * yr;
    } else {
        *sig = 0.0;
        *cterm = 0.0;
        *sterm = 1.0;
    }
    return 0;
}

int h12_(const int* mode, const int* lpivot, const int* l1, const int* m, double* u,
         const int* iue, double* up, double* c, const int* ice, const int* icv, const int* ncv) {
    const int lp = *lpivot, first = *l1, last = *m;
    if (lp < 1 || lp >= first || first > last) return 0;
    // Element i (from 1) of the vector u.
    auto U = [&](int i) -> double& { return u[(long)(i - 1) * *iue]; };

    double cl = fabs(U(lp));
    if (*mode == 2) {
        if (cl <= 0.0) return 0;
    } else {
        for (int i = first; i <= last; i++) cl = fmax(fabs(U(i)), cl);
        if (cl <= 0.0) return 0;
        // Scaled sum of squares: no overflow or underflow for extreme elements.
        double clinv = 1.0 / cl;
        double sm = (U(lp) * clinv) * (U(lp) * clinv);
        for (int i = first; i <= last; i++) sm += (U(i) * clinv) * (U(i) * clinv);
        cl *= sqrt(sm);
        if (U(lp) > 0.0) cl = -cl;
        *up = U(lp) - cl;
        U(lp) = cl;
    }
    if (*ncv <= 0) return 0;
    double b = *up * U(lp);
    if (b >= 0.0) return 0;
    b = 1.0 / b;

    for (int k = 0; k < *ncv; k++) {
        double* v = c + (long)k * *icv;
        auto C = [&](int i) -> double& { return v[(long)(i - 1) * *ice]; };
        double sm = C(lp) * *up;
        for (int i = first; i <= last; i++) sm += C(i) * U(i);
        if (sm == 0.0) continue;
        sm *= b;
        C(lp) += sm * *up;
        for (int i = first; i <= last; i++) C(i) += sm * U(i);
    }
    return 0;
}

namespace {

// The problem's arrays with the algorithm's 1-based indices.
struct Nnls {
    double* a;
    int mda, m, n;
    double* b;
    double* x;
    double* w;
    double* zz;
    int* index;

    double& A(int l, int j) { return a[(long)(j - 1) * mda + (l - 1)]; }
    double& B(int l) { return b[l - 1]; }
    double& X(int j) { return x[j - 1]; }
    double& W(int j) { return w[j - 1]; }
    double& ZZ(int l) { return zz[l - 1]; }
    int& IDX(int k) { return index[k - 1]; }
};

// Back substitution over the triangle of the positive set, zz in place.
void solveTriangle(Nnls& p, int nsetp) {
    int jj = 0;
    for (int l = 1; l <= nsetp; l++) {
        int ip = nsetp + 1 - l;
        if (l != 1)
            for (int ii = 1; ii <= ip; ii++) p.ZZ(ii) -= p.A(ii, jj) * p.ZZ(ip + 1);
        jj = p.IDX(ip);
        p.ZZ(ip) /= p.A(ip, jj);
    }
}

// w(j) = the rows npp1..m of column j against b, for every j of the zero set.
void computeDual(Nnls& p, int iz1, int iz2, int npp1) {
    for (int iz = iz1; iz <= iz2; iz++) {
        int j = p.IDX(iz);
        double sm = 0.0;
        for (int l = npp1; l <= p.m; l++) sm += p.A(l, j) * p.B(l);
        p.W(j) = sm;
    }
}

// Picks the zero-set variable to free: the largest positive w whose column is
// independent of the positive set and would enter with a positive value.
// Returns its position in index (0 when there is none); zz then holds the
// transformed b and up the transformation.
int chooseEntering(Nnls& p, int iz1, int iz2, int nsetp, double* up) {
    const int npp1 = nsetp + 1, l1 = npp1 + 1, one = 1, two = 2, none = 0;
    for (;;) {
        double wmax = 0.0;
        int izmax = 0;
        for (int iz = iz1; iz <= iz2; iz++) {
            int j = p.IDX(iz);
            if (p.W(j) > wmax) {
                wmax = p.W(j);
                izmax = iz;
            }
        }
        if (wmax <= 0.0) return 0;
        int j = p.IDX(izmax);
        double asave = p.A(npp1, j);
        h12_(&one, &npp1, &l1, &p.m, &p.A(1, j), &one, up, p.zz, &one, &one, &none);
        double unorm = 0.0;
        for (int l = 1; l <= nsetp; l++) unorm += p.A(l, j) * p.A(l, j);
        unorm = sqrt(unorm);
        double grown = unorm + fabs(p.A(npp1, j)) * kIndependence;
        if (diff_(&grown, &unorm) > 0.0) {
            for (int l = 1; l <= p.m; l++) p.ZZ(l) = p.B(l);
            h12_(&two, &npp1, &l1, &p.m, &p.A(1, j), &one, up, p.zz, &one, &one, &one);
            double ztest = p.ZZ(npp1) / p.A(npp1, j);
            if (ztest > 0.0) return izmax;
        }
        p.A(npp1, j) = asave;
        p.W(j) = 0.0;
    }
}

// Moves the variable at position jj of the positive set to the zero set and
// restores the triangle with Givens rotations over the rows that shift up.
void dropFromPositiveSet(Nnls& p, int jj, int& nsetp, int& npp1, int& iz1) {
    int i = p.IDX(jj);
    p.X(i) = 0.0;
    for (int j = jj + 1; j <= nsetp; j++) {
        int ii = p.IDX(j);
        p.IDX(j - 1) = ii;
        double cc, ss;
        g1_(&p.A(j - 1, ii), &p.A(j, ii), &cc, &ss, &p.A(j - 1, ii));
        p.A(j, ii) = 0.0;
        for (int l = 1; l <= p.n; l++) {
            if (l == ii) continue;
            double t = p.A(j - 1, l);
            p.A(j - 1, l) = cc * t + ss * p.A(j, l);
            p.A(j, l) = -ss * t + cc * p.A(j, l);
        }
        double t = p.B(j - 1);
        p.B(j - 1) = cc * t + ss * p.B(j);
        p.B(j) = -ss * t + cc * p.B(j);
    }
    npp1 = nsetp;
    nsetp--;
    iz1--;
    p.IDX(iz1) = i;
}

}  // namespace

int nnls_(double* a, const int* mda, const int* m, const int* n, double* b, double* x,
          double* rnorm, double* w, double* zz, int* index, int* mode) {
    *mode = 1;
    if (*m <= 0 || *n <= 0) {
        *mode = 2;
        return 0;
    }
    Nnls p{a, *mda, *m, *n, b, x, w, zz, index};
    const int itmax = kPassesPerVariable * p.n, one = 1, two = 2;
    int iter = 0;
    for (int i = 1; i <= p.n; i++) {
        p.X(i) = 0.0;
        p.IDX(i) = i;
    }
    int iz2 = p.n, iz1 = 1, nsetp = 0, npp1 = 1;

    while (iz1 <= iz2 && nsetp < p.m) {
        computeDual(p, iz1, iz2, npp1);
        double up = 0.0;
        int iz = chooseEntering(p, iz1, iz2, nsetp, &up);
        if (iz == 0) break;

        // The candidate j joins the positive set.
        int j = p.IDX(iz);
        for (int l = 1; l <= p.m; l++) p.B(l) = p.ZZ(l);
        p.IDX(iz) = p.IDX(iz1);
        p.IDX(iz1) = j;
        iz1++;
        nsetp = npp1;
        npp1++;
        for (int jz = iz1; jz <= iz2; jz++) {
            int jj = p.IDX(jz);
            h12_(&two, &nsetp, &npp1, &p.m, &p.A(1, j), &one, &up, &p.A(1, jj), &one, &p.mda, &one);
        }
        if (nsetp != p.m)
            for (int l = npp1; l <= p.m; l++) p.A(l, j) = 0.0;
        p.W(j) = 0.0;
        solveTriangle(p, nsetp);

        // Step towards the unconstrained solution of the positive set as far as
        // feasibility allows, dropping the variables that reach zero.
        for (;;) {
            if (iter >= itmax) {
                *mode = 3;
                printf("\n NNLS quitting on iteration count.\n");
                fflush(stdout);
                goto done;
            }
            iter++;
            double alpha = 2.0;
            int jj = 0;
            for (int ip = 1; ip <= nsetp; ip++) {
                if (p.ZZ(ip) > 0.0) continue;
                int l = p.IDX(ip);
                double t = -p.X(l) / (p.ZZ(ip) - p.X(l));
                if (t < alpha) {
                    alpha = t;
                    jj = ip;
                }
            }
            if (alpha == 2.0) break;
            for (int ip = 1; ip <= nsetp; ip++) {
                int l = p.IDX(ip);
                p.X(l) += alpha * (p.ZZ(ip) - p.X(l));
            }
            for (;;) {
                dropFromPositiveSet(p, jj, nsetp, npp1, iz1);
                // Round-off may have left other variables of the set at or below zero.
                for (jj = 1; jj <= nsetp; jj++)
                    if (p.X(p.IDX(jj)) <= 0.0) break;
                if (jj > nsetp) break;
            }
            for (int l = 1; l <= p.m; l++) p.ZZ(l) = p.B(l);
            solveTriangle(p, nsetp);
        }
        for (int ip = 1; ip <= nsetp; ip++) p.X(p.IDX(ip)) = p.ZZ(ip);
    }

done:
    double sm = 0.0;
    if (npp1 <= p.m) {
        for (int i = npp1; i <= p.m; i++) sm += p.B(i) * p.B(i);
    } else {
        for (int j = 1; j <= p.n; j++) p.W(j) = 0.0;
    }
    *rnorm = sqrt(sm);
    return 0;
}

int nnls_c(double* a, const int* mda, const int* m, const int* n, double* b, double* x,
           double* rnorm, double* w, double* zz, int* index, int* mode) {
    nnls_(a, mda, m, n, b, x, rnorm, w, zz, index, mode);
    return 0;
}
