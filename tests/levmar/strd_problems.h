// strd_problems.h: the reference regression problems in strd/ (see its README) with their
// models and analytic Jacobians, for the solver's tests and its benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// y(x; b) and, when dy is set, dy/db.
typedef void (*StrdModel)(const double* b, double x, double* y, double* dy);

// One problem as its file states it.
struct StrdProblem {
    std::string name;
    int difficulty = 0;  // 0 lower, 1 average, 2 higher
    // The three vectors run parallel with one entry per parameter, so certified.size() is also the
    // parameter count.
    std::vector<double> start1, start2, certified;
    double certifiedRss = 0;
    std::vector<double> xs, ys;
    StrdModel model = nullptr;
};

namespace strd {

// Rational function: numerator coefficients b[0..nNum-1], denominator 1 + b[nNum] x + ...
template <int nNum, int nDen>
void rational(const double* b, double x, double* y, double* dy) {
    // xp carries the running power of x. For rational<3, 2> this gives (b0 + b1 x + b2 x^2) / (1 +
    // b3 x + b4 x^2). The constant 1 in the denominator fixes the common scale, which is why that
    // loop starts at x and not at 1.
    double num = 0, den = 1, xp = 1;
    for (int i = 0; i < nNum; i++, xp *= x) num += b[i] * xp;
    xp = x;
    for (int i = 0; i < nDen; i++, xp *= x) den += b[nNum + i] * xp;
    *y = num / den;
    if (!dy) return;
    // Both derivative loops need their power restarted, at 1 for the numerator and at x for the
    // denominator, just as in the sums above.
    xp = 1;
    for (int i = 0; i < nNum; i++, xp *= x) dy[i] = xp / den;
    xp = x;
    for (int i = 0; i < nDen; i++, xp *= x) dy[nNum + i] = -num * xp / (den * den);
}

inline void misra1a(const double* b, double x, double* y, double* dy) {
    double e = std::exp(-b[1] * x);
    *y = b[0] * (1 - e);
    // The comma operator keeps both assignments under the one if. Splitting them with a semicolon
    // would write through a null dy.
    if (dy) dy[0] = 1 - e, dy[1] = b[0] * x * e;
}

inline void chwirut2(const double* b, double x, double* y, double* dy) {
    double e = std::exp(-b[0] * x), d = b[1] + b[2] * x;
    *y = e / d;
    if (dy) dy[0] = -x * e / d, dy[1] = -e / (d * d), dy[2] = -x * e / (d * d);
}

inline void lanczos3(const double* b, double x, double* y, double* dy) {
    *y = 0;
    // The parameters are amplitude and rate pairs, (b0, b1), (b2, b3), (b4, b5). Swapping whole
    // pairs gives the same curve, so the start values decide which order a fit ends in.
    for (int i = 0; i < 3; i++) {
        double e = std::exp(-b[2 * i + 1] * x);
        *y += b[2 * i] * e;
        if (dy) dy[2 * i] = e, dy[2 * i + 1] = -b[2 * i] * x * e;
    }
}

inline void gauss1(const double* b, double x, double* y, double* dy) {
    double e = std::exp(-b[1] * x);
    *y = b[0] * e;
    if (dy) dy[0] = e, dy[1] = -b[0] * x * e;
    for (int i = 0; i < 2; i++) {
        // Each peak takes three parameters from b[2] on: height, centre and width. The exponent is
        // u^2 / width^2 without a factor 2, so the width is sqrt(2) times the standard deviation.
        const double* c = b + 2 + 3 * i;
        double u = x - c[1], g = std::exp(-u * u / (c[2] * c[2]));
        *y += c[0] * g;
        if (dy) {
            double* dc = dy + 2 + 3 * i;
            dc[0] = g;
            dc[1] = c[0] * g * 2 * u / (c[2] * c[2]);
            dc[2] = c[0] * g * 2 * u * u / (c[2] * c[2] * c[2]);
        }
    }
}

inline void danwood(const double* b, double x, double* y, double* dy) {
    double xp = std::pow(x, b[1]);
    *y = b[0] * xp;
    // The derivative by the exponent needs log(x), so x must be positive.
    if (dy) dy[0] = xp, dy[1] = b[0] * xp * std::log(x);
}

inline void mgh17(const double* b, double x, double* y, double* dy) {
    double e4 = std::exp(-x * b[3]), e5 = std::exp(-x * b[4]);
    *y = b[0] + b[1] * e4 + b[2] * e5;
    if (dy) dy[0] = 1, dy[1] = e4, dy[2] = e5, dy[3] = -b[1] * x * e4, dy[4] = -b[2] * x * e5;
}

inline void misra1c(const double* b, double x, double* y, double* dy) {
    double u = 1 + 2 * b[1] * x, r = 1 / std::sqrt(u);
    *y = b[0] * (1 - r);
    // r is u to the power -1/2, so its derivative by b[1] is -x r / u, and the minus sign in 1 - r
    // makes the result positive. u must stay above 0 for the root.
    if (dy) dy[0] = 1 - r, dy[1] = b[0] * x * r / u;
}

inline void enso(const double* b, double x, double* y, double* dy) {
    const double twoPi = 2 * M_PI;
    // The first cycle has a fixed period of 12 and adds only two amplitudes. The two cycles in the
    // loop fit their periods as well.
    double a = twoPi * x / 12;
    *y = b[0] + b[1] * std::cos(a) + b[2] * std::sin(a);
    if (dy) dy[0] = 1, dy[1] = std::cos(a), dy[2] = std::sin(a);
    for (int i = 0; i < 2; i++) {
        const double* c = b + 3 + 3 * i;  // period, cosine and sine amplitudes
        double t = twoPi * x / c[0], ct = std::cos(t), st = std::sin(t);
        *y += c[1] * ct + c[2] * st;
        if (dy) {
            double* dc = dy + 3 + 3 * i;
            // Chain rule: t = 2 pi x / period, so its derivative by the period is -t / period.
            dc[0] = (-c[1] * st + c[2] * ct) * (-t / c[0]);
            dc[1] = ct;
            dc[2] = st;
        }
    }
}

inline void mgh09(const double* b, double x, double* y, double* dy) {
    // num leaves out b[0], so num / den serves directly as the derivative by b[0].
    double num = x * x + x * b[1], den = x * x + x * b[2] + b[3];
    *y = b[0] * num / den;
    if (dy) {
        dy[0] = num / den;
        dy[1] = b[0] * x / den;
        dy[2] = -b[0] * num * x / (den * den);
        dy[3] = -b[0] * num / (den * den);
    }
}

inline void eckerle4(const double* b, double x, double* y, double* dy) {
    double u = (x - b[2]) / b[1], e = std::exp(-0.5 * u * u);
    *y = b[0] / b[1] * e;
    if (dy) {
        dy[0] = e / b[1];
        // b[1] appears twice, and the product rule gives two terms: the factor 1 / b[1]
        // contributes the -1 and the exponent the u * u.
        dy[1] = b[0] * e / (b[1] * b[1]) * (u * u - 1);
        dy[2] = b[0] / b[1] * e * u / b[1];
    }
}

// Model and difficulty of each problem by file name.
inline bool lookUp(const std::string& name, StrdModel& model, int& difficulty) {
    // Problems with the same formula share a model: BoxBOD uses misra1a, and Hahn1 and Thurber
    // both use rational<4, 3>. The names must match those in strdNames(), because strdLoad refuses
    // a name not found here.
    static const std::map<std::string, std::pair<StrdModel, int>> table = {
        {"Misra1a", {misra1a, 0}},        {"Chwirut2", {chwirut2, 0}}, {"Lanczos3", {lanczos3, 0}},
        {"Gauss1", {gauss1, 0}},          {"DanWood", {danwood, 0}},   {"Kirby2", {rational<3, 2>, 1}},
        {"Hahn1", {rational<4, 3>, 1}},   {"MGH17", {mgh17, 1}},       {"Misra1c", {misra1c, 1}},
        {"ENSO", {enso, 1}},              {"MGH09", {mgh09, 2}},       {"Thurber", {rational<4, 3>, 2}},
        {"BoxBOD", {misra1a, 2}},         {"Eckerle4", {eckerle4, 2}},
    };
    auto it = table.find(name);
    if (it == table.end()) return false;
    model = it->second.first;
    difficulty = it->second.second;
    return true;
}

// "(lines A to B)" on the header line that starts with label.
inline bool lineRange(const std::vector<std::string>& lines, const char* label, int& from, int& to) {
    for (const std::string& l : lines) {
        size_t at = l.find(label);
        // A line that has the label but no range is passed over. The first line with both decides
        // the result, even if its numbers can't be read.
        if (at == std::string::npos || l.find("(lines") == std::string::npos) continue;
        return sscanf(l.c_str() + l.find("(lines"), "(lines %d to %d)", &from, &to) == 2;
    }
    return false;
}

}  // namespace strd

// Reads one problem file; false with a message in error when it cannot.
inline bool strdLoad(const std::string& path, const std::string& name, StrdProblem& pr, std::string& error) {
    std::ifstream in(path);
    // The comma operator stores the message and then returns false; the other failure returns do
    // the same.
    if (!in) return error = path + ": cannot open", false;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Clears whatever an earlier load left, as the vectors below are only appended to. After a
    // failure pr may be partly filled.
    pr = StrdProblem();
    pr.name = name;
    if (!strd::lookUp(name, pr.model, pr.difficulty)) return error = path + ": unknown problem", false;
    int from = 0, to = 0;
    if (!strd::lineRange(lines, "Certified Values", from, to)) return error = path + ": no value range", false;
    // The range in the file counts lines from 1 and includes both ends, hence i - 1. The second
    // condition stops at the end of a file shorter than its header claims.
    for (int i = from; i <= to && i <= (int)lines.size(); i++) {
        const std::string& l = lines[i - 1];
        double s1, s2, c, sd;
        int idx;
        // All five numbers must be present for a line to count as a parameter; other lines in the
        // range are skipped. idx and sd are read but not kept, so parameters take the order of
        // their lines.
        if (sscanf(l.c_str(), " b%d = %lf %lf %lf %lf", &idx, &s1, &s2, &c, &sd) == 5) {
            pr.start1.push_back(s1);
            pr.start2.push_back(s2);
            pr.certified.push_back(c);
        }
        if (l.find("Residual Sum of Squares:") != std::string::npos)
            pr.certifiedRss = atof(l.c_str() + l.find(':') + 1);
    }
    // The two spaces are part of the label, since lineRange looks for the exact text.
    if (!strd::lineRange(lines, "Data  ", from, to)) return error = path + ": no data range", false;
    for (int i = from; i <= to && i <= (int)lines.size(); i++) {
        double y, x;
        // The file puts y before x. Unlike in the block above, a line that doesn't parse is an
        // error here, so no data point is lost silently.
        if (sscanf(lines[i - 1].c_str(), "%lf %lf", &y, &x) != 2)
            return error = path + ":" + std::to_string(i) + ": not a data line", false;
        pr.ys.push_back(y);
        pr.xs.push_back(x);
    }
    // certifiedRss is still 0 if its line was not found within the certified range.
    if (pr.certified.empty() || pr.certifiedRss <= 0) return error = path + ": no certified values", false;
    return true;
}

// The problem names in the order of the README's table.
inline std::vector<std::string> strdNames() {
    return {"Misra1a", "Chwirut2", "Lanczos3", "Gauss1", "DanWood", "Kirby2", "Hahn1",
            "MGH17",   "Misra1c",  "ENSO",     "MGH09",  "Thurber", "BoxBOD", "Eckerle4"};
}

// Model values at b (the solver's residual callback; adata is the problem).
inline void strdFunc(double* b, double* hx, int, int n, void* adata) {
    const StrdProblem& pr = *(const StrdProblem*)adata;
    // The null dy makes the model skip its derivatives.
    for (int i = 0; i < n; i++) pr.model(b, pr.xs[i], &hx[i], nullptr);
}

// Row-major n x m Jacobian of the model values.
inline void strdJac(double* b, double* jac, int m, int n, void* adata) {
    const StrdProblem& pr = *(const StrdProblem*)adata;
    double y;
    // The model writes its value whether or not it is wanted, so y only takes it up. Row i starts
    // at i * m, and the cast keeps that product from overflowing int.
    for (int i = 0; i < n; i++) pr.model(b, pr.xs[i], &y, jac + (size_t)i * m);
}

// Residual sum of squares at b.
inline double strdRss(const StrdProblem& pr, const double* b) {
    double s = 0, y;
    for (size_t i = 0; i < pr.xs.size(); i++) {
        pr.model(b, pr.xs[i], &y, nullptr);
        s += (pr.ys[i] - y) * (pr.ys[i] - y);
    }
    return s;
}

// Correct significant digits of an estimate, capped at 11 (0 when not finite).
inline double strdLre(double estimate, double certified) {
    if (!std::isfinite(estimate)) return 0;
    // certified must not be 0, as it is the divisor. For example, 1.001 against 1 has a relative
    // error of 1e-3 and scores 3.
    double rel = std::fabs(estimate - certified) / std::fabs(certified);
    // An exact match returns before the logarithm of 0 is taken. Errors above 100 % would score
    // below 0 and are raised to 0.
    if (rel == 0) return 11;
    return std::max(0.0, std::min(11.0, -std::log10(rel)));
}
