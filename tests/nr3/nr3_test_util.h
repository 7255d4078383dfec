// nr3_test_util.h: small helpers shared by the decomposition tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>

#include "nr3.h"

// An owned matrix from rows written out in the test.
inline NRmatrix<double> nrMat(std::initializer_list<std::initializer_list<double>> rows) {
    int r = (int)rows.size(), c = r ? (int)rows.begin()->size() : 0;
    NRmatrix<double> a(r, c);
    int i = 0;
    for (auto& row : rows) {
        int j = 0;
        for (double x : row) a[i][j++] = x;
        i++;
    }
    return a;
}

inline NRvector<double> nrVec(std::initializer_list<double> xs) {
    NRvector<double> v((int)xs.size());
    int i = 0;
    for (double x : xs) v[i++] = x;
    return v;
}

// Uniform entries in [-1, 1) from a fixed seed, so failures reproduce.
inline NRmatrix<double> nrRandom(int r, int c, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    NRmatrix<double> a(r, c);
    for (int i = 0; i < r; i++)
        for (int j = 0; j < c; j++) a[i][j] = dist(gen);
    return a;
}

// Runs f, which must throw the decompositions' int 1, and returns what it printed.
template <class F>
std::string nrExpectError(F f) {
    testing::internal::CaptureStdout();
    int thrown = 0;
    try {
        f();
    } catch (int e) {
        thrown = e;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, 1);
    return out;
}
