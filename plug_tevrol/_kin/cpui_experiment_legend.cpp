// cpui_experiment_legend.cpp: the texts of an experiment plot's legend: point counts,
// the series' error sum and the error label of one observable and series member.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cpui_experiment.h"
#include "tbutil_text.h"

namespace {

// Builds the short texts of a plot legend from numbers the caller has already worked out. The
// three builders keep no state and share this printf-style helper, which returns a std::string of
// whatever length the text needs. The observable label takes its error text from formatFloat.
std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char small[256];
    // The returned length leaves out the terminator: 255 characters fit the buffer, 256 take the
    // second pass.
    int n = vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < (int)sizeof small) return small;
    std::string out((size_t)n + 1, '\0');
    // The first pass used up args, so it is started again.
    va_start(args, fmt);
    vsnprintf(&out[0], out.size(), fmt, args);
    va_end(args);
    out.resize((size_t)n);
    return out;
}

}  // namespace

std::string legendPointsText(int members, int minSim, int maxSim, int minMeasured, int maxMeasured) {
    if (members == 1 && minMeasured == maxMeasured) return printed("sim=%d data=%d", maxSim, minMeasured);
    // A series over 100 to 200 simulated points with 50 data points each reads "sim=100,200
    // data=50".
    if (minMeasured == maxMeasured) return printed("sim=%d,%d data=%d", minSim, maxSim, minMeasured);
    return printed("sim=%d,%d data=%d,%d", minSim, maxSim, minMeasured, maxMeasured);
}

std::string legendChi2Text(double sse, double weight, const char* normalized) {
    if (weight != 1) return printed("Chi2=%g (w=%g) %s", sse, weight, normalized);
    return printed("Chi2=%g %s", sse, normalized);
}

std::string legendObservableText(int members, double seriesValue, const char* expression, double error) {
    std::string e = formatFloat(error, 3, 'g', 0, false);
    // In a series the member's value takes precedence over the expression.
    if (members > 1) return printed("[%g,%s]", seriesValue, e.c_str());
    if (expression) return "[" + std::string(expression) + "," + e + "]";
    return "[" + e + "]";
}
