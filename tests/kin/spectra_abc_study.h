// spectra_abc_study.h: the spectral A = B = C study (51 times by 41 wavelengths, three
// Gaussian bands) and its reference profiles, integrated here with no part of the program.
#pragma once

#include <array>
#include <cmath>
#include <vector>

const int abcTimes = 51, abcWaves = 41;

inline double abcTime(int i) { return 0.1 * i; }
inline double abcWave(int j) { return 400 + 5.0 * j; }
inline double abcEps(int s, double wl) {
    const double centre[3] = {430, 500, 560}, width[3] = {30, 35, 40}, height[3] = {1.0, 0.8, 0.6};
    return height[s] * exp(-pow((wl - centre[s]) / width[s], 2));
}

using Profiles = std::vector<std::array<double, 3>>;

// A, B and C of A = B = C (rates k+1, k-1, k+2, k-2) from A0 = 1 at every abcTime, by
// Runge-Kutta steps of 1e-3.
inline Profiles abcProfiles(const double* k) {
    auto rhs = [k](const std::array<double, 3>& x) {
        double f1 = k[0] * x[0] - k[1] * x[1], f2 = k[2] * x[1] - k[3] * x[2];
        return std::array<double, 3>{-f1, f1 - f2, f2};
    };
    Profiles out;
    std::array<double, 3> x = {1, 0, 0};
    const int perSample = 100;
    const double h = 0.1 / perSample;
    out.push_back(x);
    for (int i = 1; i < abcTimes; i++) {
        for (int s = 0; s < perSample; s++) {
            std::array<double, 3> k1 = rhs(x), y;
            for (int c = 0; c < 3; c++) y[c] = x[c] + h / 2 * k1[c];
            std::array<double, 3> k2 = rhs(y);
            for (int c = 0; c < 3; c++) y[c] = x[c] + h / 2 * k2[c];
            std::array<double, 3> k3 = rhs(y);
            for (int c = 0; c < 3; c++) y[c] = x[c] + h * k3[c];
            std::array<double, 3> k4 = rhs(y);
            for (int c = 0; c < 3; c++) x[c] += h / 6 * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]);
        }
        out.push_back(x);
    }
    return out;
}
