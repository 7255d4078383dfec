// The exact curves and the noise of the fit tests' data, which their reference scripts
// (tests/kin/data/fit_converge_reference.py) repeat bit for bit: a fixed-step RK4 and a 64-bit
// linear congruential generator. The whole-fit benchmark fits the same data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace refcurves {

// Uniform numbers from a 64-bit linear congruential generator, and approximately normal ones
// as the sum of twelve of them less 6 (variance 1).
struct Lcg {
    uint64_t x;
    explicit Lcg(uint64_t seed) : x(seed) {}
    double uniform() {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(x >> 11) * (1.0 / 9007199254740992.0);
    }
    double gauss() {
        double s = 0;
        for (int i = 0; i < 12; i++) s += uniform();
        return s - 6.0;
    }
};

using State = std::vector<double>;
using Rhs = std::function<State(const State&)>;

// The state at each of the times (ascending from 0), by RK4 with a step of 1e-4.
inline std::vector<State> rk4(const Rhs& f, State y, const std::vector<double>& times) {
    std::vector<State> out;
    double t = 0;
    auto axpy = [](const State& a, const State& d, double h) {
        State r(a);
        for (size_t i = 0; i < r.size(); i++) r[i] += h * d[i];
        return r;
    };
    for (double target : times) {
        while (t < target - 1e-12) {
            double h = std::min(1e-4, target - t);
            State k1 = f(y), k2 = f(axpy(y, k1, h / 2)), k3 = f(axpy(y, k2, h / 2)), k4 = f(axpy(y, k3, h));
            for (size_t i = 0; i < y.size(); i++) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            t += h;
        }
        out.push_back(y);
    }
    return out;
}

// n times evenly from 0 to end.
inline std::vector<double> evenTimes(int n, double end) {
    std::vector<double> t;
    for (int i = 0; i < n; i++) t.push_back(end * i / (n - 1));
    return t;
}

}  // namespace refcurves
