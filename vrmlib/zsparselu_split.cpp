// zsparselu_split.cpp: sparse elimination of the leading columns, LAPACK on the rest.
#include "zsparselu_split.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zplatform.h"
#include "zsparselu.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info);
// Present when LAPACK is OpenBLAS (Debian's default). Its thread pool spins
// between calls: on blocks of 25 to 200 columns it took 1.5 to 4 times the CPU time
// of one thread for no gain in wall time, and simulations already run one per
// worker. One thread, and the pool stopped, for the whole process.
void openblas_set_num_threads(int threads) __attribute__((weak));
int blas_thread_shutdown_(void) __attribute__((weak));
}

namespace {
// Done while the process is still single-threaded (the library's own set-up has run
// before ours): stopping the pool while a worker is inside a BLAS call would race.
struct BlasOneThread {
    BlasOneThread() {
        if (!openblas_set_num_threads) return;
        openblas_set_num_threads(1);
        if (blas_thread_shutdown_) blas_thread_shutdown_();
    }
} blasOneThread;
}  // namespace

// Below this the dense block's LAPACK calls cost more than they save: on random
// networks a block of 48 columns (100 species) broke even, 80 (200 species) halved
// the time of a simulation and 209 (500 species) took it to a third.
static const int kMinDenseSize = 64;
// The trailing block is taken as dense when at least this share of it is filled.
static const double kDenseShare = 0.5;
// Time of one multiply-add of the sparse elimination over that of one flop of
// LAPACK's blocked factorisation. Measured on the stage matrices of random networks
// of 200 and 500 species, split at 0 to 250 columns: 0.59 ns against 0.041 ns, and
// the sum of both predicted each split's time within 15 %.
static const double kSparseOverDenseFlop = 14.0;
template <typename T>
static T* zSplitAlloc(long long count) {
    T* p = (T*)calloc(count > 0 ? (size_t)count : 1, sizeof(T));
    zassert(p);
    return p;
}

// Multiply-adds of the sparse elimination when its first `lead` columns are
// eliminated sparsely, for every lead: column i of L is applied once for each entry
// right of the diagonal in row i of U, and scaled once.
static std::vector<double> zSparseLUSplitLeadOps(int n, const int* lStart, const int* lRow, const int* uStart,
                                                 const int* uRow) {
    std::vector<double> lBelow((size_t)n, 0.0), uRight((size_t)n, 0.0);
    for (int j = 0; j < n; j++) {
        for (int k = lStart[j]; k < lStart[j + 1]; k++) lBelow[(size_t)j] += lRow[k] > j;
        for (int k = uStart[j]; k < uStart[j + 1]; k++)
            if (uRow[k] < j) uRight[(size_t)uRow[k]]++;
    }
    std::vector<double> ops((size_t)n + 1, 0.0);
    for (int i = 0; i < n; i++) ops[(size_t)i + 1] = ops[(size_t)i] + lBelow[(size_t)i] * (uRight[(size_t)i] + 1.0);
    return ops;
}

int zSparseLUSplitDenseSize(int n, const int* lStart, const int* lRow, const int* uStart, const int* uRow) {
    // An entry (i, j) lies in the trailing block of size m when min(i, j) >= n - m.
    std::vector<long long> at((size_t)n + 1, 0);
    for (int j = 0; j < n; j++) {
        for (int k = lStart[j]; k < lStart[j + 1]; k++) at[(size_t)std::min(lRow[k], j)]++;
        for (int k = uStart[j]; k < uStart[j + 1]; k++) at[(size_t)std::min(uRow[k], j)]++;
    }
    long long inBlock = 0;
    int largest = 0;
    for (int m = 1; m <= n; m++) {
        inBlock += at[(size_t)(n - m)];
        if (inBlock >= kDenseShare * (double)m * m) largest = m;
    }
    if (largest < kMinDenseSize) return 0;
    // The largest full block is not always the cheapest: on a random network of 500
    // species it held 209 columns, while one of 150 left the sparse columns little
    // more to do and halved the factorisation's time.
    std::vector<double> lead = zSparseLUSplitLeadOps(n, lStart, lRow, uStart, uRow);
    int best = largest;
    double bestCost = HUGE_VAL;
    for (int m = kMinDenseSize; m <= largest; m++) {
        double cost = lead[(size_t)(n - m)] + 2.0 / 3.0 * m * (double)m * m / kSparseOverDenseFlop;
        if (cost < bestCost) best = m, bestCost = cost;
    }
    return best;
}

// Row-by-row copies of the structure of L and U (a counting sort of their entries by
// row; columns come out ascending) and each entry's place in them.
static void zSparseLUSplitRowOrder(ZSparseLUSplit* s) {
    int n = s->n, lead = s->lead, nl = s->lStart[lead], nu = s->uStart[n];
    s->lRowStart = zSplitAlloc<int>(n + 1);
    s->lRowCol = zSplitAlloc<int>(nl);
    s->lRowValue = zSplitAlloc<double>(nl);
    s->lAt = zSplitAlloc<int>(nl);
    for (int q = 0; q < nl; q++) s->lRowStart[s->lRow[q] + 1]++;
    for (int i = 0; i < n; i++) s->lRowStart[i + 1] += s->lRowStart[i];
    std::vector<int> next(s->lRowStart, s->lRowStart + n);
    for (int j = 0; j < lead; j++)
        for (int q = s->lStart[j]; q < s->lStart[j + 1]; q++) {
            int at = next[(size_t)s->lRow[q]]++;
            s->lRowCol[at] = j;
            s->lAt[q] = at;
        }
    s->uRowStart = zSplitAlloc<int>(lead + 1);
    s->uRowCol = zSplitAlloc<int>(nu);
    s->uRowValue = zSplitAlloc<double>(nu);
    s->uAt = zSplitAlloc<int>(nu);
    for (int k = 0; k < nu; k++) s->uRowStart[s->uRow[k] + 1]++;
    for (int i = 0; i < lead; i++) s->uRowStart[i + 1] += s->uRowStart[i];
    next.assign(s->uRowStart, s->uRowStart + lead);
    for (int j = 0; j < n; j++)
        for (int k = s->uStart[j]; k < s->uStart[j + 1]; k++) {
            int at = next[(size_t)s->uRow[k]]++;
            s->uRowCol[at] = j;
            s->uAt[k] = at;
        }
}

ZSparseLUSplit* zSparseLUSplitMake(const ZSparseLUPattern* p, const int* lStart, const int* lRow,
                                   const int* uStart, const int* uRow, const int* rowPerm, const int* colPerm,
                                   int lead) {
    int n = p->n;
    if (lead < 0 || lead > n) return nullptr;
    ZSparseLUSplit* s = zSplitAlloc<ZSparseLUSplit>(1);
    s->n = n;
    s->lead = lead;
    s->rowPerm = zSplitAlloc<int>(n);
    s->colPerm = zSplitAlloc<int>(n);
    memcpy(s->rowPerm, rowPerm, (size_t)n * sizeof(int));
    memcpy(s->colPerm, colPerm, (size_t)n * sizeof(int));
    std::vector<int> rowInv((size_t)n);
    for (int i = 0; i < n; i++) rowInv[(size_t)rowPerm[i]] = i;
    s->bStart = zSplitAlloc<int>(n + 1);
    s->bRow = zSplitAlloc<int>(p->nnz);
    s->bAt = zSplitAlloc<int>(p->nnz);
    int nb = 0;
    for (int j = 0; j < n; j++) {
        s->bStart[j] = nb;
        int c = colPerm[j];
        for (int k = p->colStart[c]; k < p->colStart[c + 1]; k++) {
            s->bRow[nb] = rowInv[(size_t)p->rowIndex[k]];
            s->bAt[nb++] = k;
        }
    }
    s->bStart[n] = nb;
    // L of the leading columns, strictly below the diagonal.
    s->lStart = zSplitAlloc<int>(lead + 1);
    int nl = 0;
    for (int j = 0; j < lead; j++)
        for (int k = lStart[j]; k < lStart[j + 1]; k++) nl += lRow[k] > j;
    s->lRow = zSplitAlloc<int>(nl);
    s->lValue = zSplitAlloc<double>(nl);
    nl = 0;
    for (int j = 0; j < lead; j++) {
        s->lStart[j] = nl;
        for (int k = lStart[j]; k < lStart[j + 1]; k++)
            if (lRow[k] > j) s->lRow[nl++] = lRow[k];
    }
    s->lStart[lead] = nl;
    // U strictly above the diagonal and above row lead, rows ascending: the order in
    // which the left-looking elimination applies the earlier columns.
    s->uStart = zSplitAlloc<int>(n + 1);
    int nu = 0;
    for (int j = 0; j < n; j++)
        for (int k = uStart[j]; k < uStart[j + 1]; k++) nu += uRow[k] < std::min(j, lead);
    s->uRow = zSplitAlloc<int>(nu);
    nu = 0;
    for (int j = 0; j < n; j++) {
        s->uStart[j] = nu;
        for (int k = uStart[j]; k < uStart[j + 1]; k++)
            if (uRow[k] < std::min(j, lead)) s->uRow[nu++] = uRow[k];
        std::sort(s->uRow + s->uStart[j], s->uRow + nu);
    }
    s->uStart[n] = nu;
    s->uDiagInverse = zSplitAlloc<double>(lead);
    zSparseLUSplitRowOrder(s);
    int m = n - lead;
    s->dense = zSplitAlloc<double>((long long)m * m);
    s->densePivot = zSplitAlloc<int>(m);
    s->work = zSplitAlloc<double>(n);
    return s;
}

void zSparseLUSplitFree(ZSparseLUSplit*& s) {
    if (!s) return;
    void* parts[] = {s->rowPerm, s->colPerm,   s->bStart,    s->bRow,      s->bAt,    s->lStart,
                     s->lRow,    s->lValue,    s->uStart,    s->uRow,      s->uDiagInverse,
                     s->dense,   s->densePivot, s->work,     s->lRowStart, s->lRowCol, s->lRowValue,
                     s->lAt,     s->uRowStart, s->uRowCol,   s->uRowValue, s->uAt};
    for (void* q : parts) free(q);
    free(s);
    s = nullptr;
}

int zSparseLUSplitFactor(ZSparseLUSplit* s, const double* values, double* rcond) {
    int n = s->n, lead = s->lead, m = n - lead;
    double* x = s->work;
    double pivMin = HUGE_VAL, pivMax = 0.0;
    for (int j = 0; j < n; j++) {
        for (int k = s->bStart[j]; k < s->bStart[j + 1]; k++) x[s->bRow[k]] = values[s->bAt[k]];
        for (int k = s->uStart[j]; k < s->uStart[j + 1]; k++) {
            int i = s->uRow[k];
            double xi = x[i];
            s->uRowValue[s->uAt[k]] = xi;
            x[i] = 0.0;
            if (xi == 0.0) continue;
            for (int q = s->lStart[i]; q < s->lStart[i + 1]; q++) x[s->lRow[q]] -= s->lValue[q] * xi;
        }
        if (j < lead) {
            double d = x[j];
            x[j] = 0.0;
            if (d == 0.0 || !std::isfinite(d)) {
                memset(x, 0, (size_t)n * sizeof(double));
                return 0;
            }
            pivMin = std::min(pivMin, fabs(d));
            pivMax = std::max(pivMax, fabs(d));
            double inv = 1.0 / d;
            s->uDiagInverse[j] = inv;
            for (int q = s->lStart[j]; q < s->lStart[j + 1]; q++) {
                int r = s->lRow[q];
                s->lValue[q] = x[r] * inv;
                s->lRowValue[s->lAt[q]] = s->lValue[q];
                x[r] = 0.0;
            }
        } else {
            double* col = s->dense + (size_t)(j - lead) * m;
            memcpy(col, x + lead, (size_t)m * sizeof(double));
            memset(x + lead, 0, (size_t)m * sizeof(double));
        }
    }
    int info = 0;
    if (m > 0) dgetrf_(&m, &m, s->dense, &m, s->densePivot, &info);
    if (info != 0) return 0;
    for (int i = 0; i < m; i++) {
        double d = fabs(s->dense[(size_t)i * m + i]);
        pivMin = std::min(pivMin, d);
        pivMax = std::max(pivMax, d);
    }
    if (!std::isfinite(pivMax) || pivMin == 0.0) return 0;
    *rcond = pivMin / pivMax;
    return 1;
}

void zSparseLUSplitSolve(ZSparseLUSplit* s, double* b) {
    int n = s->n, lead = s->lead, m = n - lead;
    double* y = s->work;
    for (int i = 0; i < n; i++) {
        double sum = b[s->rowPerm[i]];
        for (int q = s->lRowStart[i]; q < s->lRowStart[i + 1]; q++) sum -= s->lRowValue[q] * y[s->lRowCol[q]];
        y[i] = sum;
    }
    if (m > 0) {
        int one = 1, info = 0;
        dgetrs_("N", &m, &one, s->dense, &m, s->densePivot, y + lead, &m, &info);
    }
    for (int i = lead - 1; i >= 0; i--) {
        double sum = y[i];
        for (int k = s->uRowStart[i]; k < s->uRowStart[i + 1]; k++) sum -= s->uRowValue[k] * y[s->uRowCol[k]];
        y[i] = sum * s->uDiagInverse[i];
    }
    for (int j = 0; j < n; j++) b[s->colPerm[j]] = y[j];
    memset(y, 0, (size_t)n * sizeof(double));
}
