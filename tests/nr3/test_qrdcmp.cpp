/*
 * Checks a QR decomposition by multiplying its factors back together, by solving systems with a
 * known answer and by its flag for singular input. Construction succeeds even for a singular
 * matrix and only sets the flag; the error comes when solve is called.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "nr3_test_util.h"
#include "qrdcmp.h"

TEST(QRdcmp, FactorsAndSolves) {
    for (int n : {1, 2, 5, 9}) {
        NRmatrix<double> a = nrRandom(n, n, 500 + n);
        QRdcmp qr(a);
        EXPECT_FALSE(qr.singular);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double qtq = 0, qr_ij = 0;
                for (int k = 0; k < n; k++) {
                    qtq += qr.qt[i][k] * qr.qt[j][k];
                    // The stored factor is Q transposed, so Q's entry (i, k) is read as qt[k][i].
                    qr_ij += qr.qt[k][i] * qr.r[k][j];
                }
                EXPECT_NEAR(qtq, i == j, 1e-14);
                EXPECT_NEAR(qr_ij, a[i][j], 1e-14);
                if (j < i) {
                    EXPECT_EQ(qr.r[i][j], 0.0);
                }
            }
        NRvector<double> x(n), b(n);
        for (int i = 0; i < n; i++) {
            b[i] = 0;
            // The intended solution is x[j] = j - 1.5, which has mixed signs and no zeros.
            for (int j = 0; j < n; j++) b[i] += a[i][j] * (j - 1.5);
        }
        qr.solve(b, x);
        for (int j = 0; j < n; j++) EXPECT_NEAR(x[j], j - 1.5, 1e-11);
    }
}

TEST(QRdcmp, ZeroColumnMarksSingularAndSolveFails) {
    NRmatrix<double> a = nrMat({{1, 0, 2}, {3, 0, 4}, {5, 0, 7}});
    QRdcmp qr(a);
    EXPECT_TRUE(qr.singular);
    NRvector<double> b = nrVec({1, 2, 3}), x(3);
    EXPECT_THAT(nrExpectError([&] { qr.solve(b, x); }),
                testing::MatchesRegex("ERROR: attempting solve in a singular QR\n     in file qrdcmp\\.cpp at line [0-9]+\n"));
}

TEST(QRdcmp, ZeroLastDiagonalMarksSingular) {
    // The first column is fine here; only the last diagonal entry of R is zero, and it needs its
    // own test.
    QRdcmp qr(nrMat({{1, 2}, {0, 0}}));
    EXPECT_TRUE(qr.singular);
}
