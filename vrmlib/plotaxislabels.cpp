// plotaxislabels.cpp: the tick labels of one plot axis.
#include "plotaxislabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Positions this close to a whole step count as on it: ranges computed from pixels carry
// rounding residues that must not lose the label at an edge.
const double kEdgeSlack = 1e-9;

// More positions than this on one axis say the range is not a plot's: nothing is labelled.
const double kMaxPositions = 1e5;

// 2^52: below it consecutive whole numbers are distinct doubles.
const double kLargestExactCount = 4503599627370496.;

// A position that may get a label. level says how round it is on a log axis (0 a
// decade, 1 twice or five times one, 2 any other multiple); k counts steps from zero
// (decades on a log axis) so that labels kept every few steps keep round values.
struct Candidate {
    PlotAxisLabel label;
    int level = 0;
    long long k = 0;
    bool usable = false;
};

bool meets(const PlotAxisLabel& a, const PlotAxisLabel& b, double gap) {
    return a.end + gap > b.start && b.end + gap > a.start;
}

// The label's box at pixel p: the x axis puts it right of its line, the y axis on its
// line. A label that would pass the high edge is not moved to the other side of its
// line: there it would read as a value between two lines, and push out the label that
// belongs there.
void placeBox(Candidate& c, double p, const PlotAxis& axis, double (*width)(const char*)) {
    double size = axis.textAlong ? width(c.label.text.c_str()) : axis.sizePx;
    double start = axis.textAlong ? p + 2. : p;
    c.label.start = start;
    c.label.end = start + size;
    c.usable = start >= axis.minStartPx && start + size <= axis.lengthPx + std::max(axis.roomPastHighPx, 0.) && size >= 0.;
}

// Positions are taken within the edge slack of the range: those a hair outside count
// as on the edge.
double toPixel(const PlotAxis& axis, double position) {
    double p = (position - axis.lo) / (axis.hi - axis.lo) * axis.lengthPx;
    return std::min(std::max(p, 0.), axis.lengthPx);
}

void addCandidate(std::vector<Candidate>& out, const PlotAxis& axis, double (*width)(const char*), double position,
                  double value, const char* text, int level, long long k) {
    Candidate c;
    c.label.value = value;
    c.label.text = text;
    c.level = level;
    c.k = k;
    placeBox(c, toPixel(axis, position), axis, width);
    out.push_back(c);
}

// Significant digits that tell neighbouring positions apart: six as a rule, more on a
// range narrow against its distance from zero (counts near a million that change by a
// few), where six would print every label alike.
int linearLabelDigits(const PlotAxis& axis, double step) {
    double far = std::max(std::fabs(axis.lo), std::fabs(axis.hi));
    int need = (int)std::ceil(std::log10(far / step)) + 1;
    return std::min(std::max(need, 6), 17);
}

void linearCandidates(std::vector<Candidate>& out, const PlotAxis& axis, double (*width)(const char*)) {
    double step = plotAxisStep(axis.lo, axis.hi);
    if (!(step > 0.)) return;
    double first = std::ceil(axis.lo / step - kEdgeSlack), last = std::floor(axis.hi / step + kEdgeSlack);
    if (!(last - first < kMaxPositions)) return;
    // Step counts this large are no longer whole numbers apart: the positions would not
    // be distinct, and counting up to the last would never end.
    if (!(std::max(std::fabs(first), std::fabs(last)) < kLargestExactCount)) return;
    int digits = linearLabelDigits(axis, step);
    for (double k = first; k <= last; k++) {
        double v = k * step;
        if (std::fabs(v) < 1e-3 * step) v = 0.;
        char text[64];
        snprintf(text, sizeof text, "%.*g", digits, v);
        addCandidate(out, axis, width, v, v, text, 0, (long long)k);
    }
}

int mantissaLevel(int m) { return m == 1 ? 0 : (m == 2 || m == 5) ? 1 : 2; }

// Decades, and when fewer than three of them are in view, the multiples within them.
void logCandidates(std::vector<Candidate>& out, const PlotAxis& axis, double (*width)(const char*)) {
    double first = std::floor(axis.lo), last = std::floor(axis.hi + kEdgeSlack);
    if (!(last - first < kMaxPositions)) return;
    double firstDecade = std::ceil(axis.lo - kEdgeSlack);
    int withMultiples = last - firstDecade + 1 < 3;
    for (double e = first + 0.; e <= last; e++) {
        for (int m = 1; m <= (withMultiples ? 9 : 1); m++) {
            double position = e + std::log10((double)m);
            if (position < axis.lo - kEdgeSlack || position > axis.hi + kEdgeSlack) continue;
            char text[64];
            snprintf(text, sizeof text, "%de%g", m, e + 0.);  // never "-0"
            addCandidate(out, axis, width, position, m * std::pow(10., e), text, mantissaLevel(m), (long long)e);
        }
    }
}

// The positions of one tier: up to maxLevel, every stride-th step from zero.
bool inTier(const Candidate& c, int maxLevel, long long stride) {
    return c.usable && c.level <= maxLevel && (c.k % stride + stride) % stride == 0;
}

// The first and last positions up to maxLevel: the ends an axis keeps where they have
// room. A position next to an end without room is no end: it keeps to the tier's stride
// like the others, so that an axis does not end on an odd value.
void tierEnds(const std::vector<Candidate>& cs, int maxLevel, const Candidate*& first, const Candidate*& last) {
    first = last = nullptr;
    for (const Candidate& c : cs) {
        if (c.level > maxLevel) continue;
        if (!first) first = &c;
        last = &c;
    }
}

// Whether the tier's labels between the ends keep apart; the ends push out whatever
// they meet later.
bool tierFits(const std::vector<Candidate>& cs, int maxLevel, long long stride, double gap) {
    const Candidate *first, *last;
    tierEnds(cs, maxLevel, first, last);
    const PlotAxisLabel* previous = nullptr;
    for (const Candidate& c : cs) {
        if (!inTier(c, maxLevel, stride) || &c == first || &c == last) continue;
        if (previous && meets(*previous, c.label, gap)) return false;
        previous = &c.label;
    }
    return true;
}

// The richest tier whose labels keep apart: every level at stride 1, then fewer levels,
// then longer strides of the roundest positions (1, 2, 5, 10, 20, 50, ...).
void chooseTier(const std::vector<Candidate>& cs, double gap, int& maxLevel, long long& stride) {
    int top = 0;
    for (const Candidate& c : cs) top = std::max(top, c.level);
    for (maxLevel = top; maxLevel > 0; maxLevel--)
        if (tierFits(cs, maxLevel, 1, gap)) return;
    const long long factors[3] = {1, 2, 5};
    for (long long decade = 1; decade <= (long long)kMaxPositions; decade *= 10) {
        for (long long f : factors) {
            stride = f * decade;
            if (tierFits(cs, 0, stride, gap)) return;
        }
    }
}

bool fitsAmong(const std::vector<PlotAxisLabel>& kept, const PlotAxisLabel& l, double gap) {
    for (const PlotAxisLabel& k : kept)
        if (meets(k, l, gap)) return false;
    return true;
}

}  // namespace

double plotAxisStep(double lo, double hi) {
    double range = hi - lo;
    if (!(range > 0.) || !std::isfinite(range)) return 0.;
    double r = std::pow(10., std::floor(std::log10(range)));
    if (range < 1.1 * r) return r / 10.;
    if (range >= 3. * r) return r;
    return range >= 1.5 * r ? r / 2. : r / 5.;
}

std::vector<PlotAxisLabel> plotAxisLabels(const PlotAxis& axis, double (*width)(const char* text)) {
    std::vector<PlotAxisLabel> kept;
    if (!(axis.hi > axis.lo) || !(axis.lengthPx > 0.) || !std::isfinite(axis.hi - axis.lo)) return kept;
    std::vector<Candidate> cs;
    if (axis.isLog)
        logCandidates(cs, axis, width);
    else
        linearCandidates(cs, axis, width);
    int maxLevel = 0;
    long long stride = 1;
    chooseTier(cs, axis.gapPx, maxLevel, stride);

    // The first and last positions of the tier's levels come first; the regular ones
    // fill in where they leave room.
    const Candidate *firstEnd, *lastEnd;
    tierEnds(cs, maxLevel, firstEnd, lastEnd);
    if (!firstEnd) return kept;
    if (firstEnd->usable) kept.push_back(firstEnd->label);
    if (lastEnd != firstEnd && lastEnd->usable && fitsAmong(kept, lastEnd->label, axis.gapPx))
        kept.push_back(lastEnd->label);
    for (const Candidate& c : cs)
        if (&c != firstEnd && &c != lastEnd && inTier(c, maxLevel, stride) && fitsAmong(kept, c.label, axis.gapPx))
            kept.push_back(c.label);
    std::sort(kept.begin(), kept.end(),
              [](const PlotAxisLabel& a, const PlotAxisLabel& b) { return a.start < b.start; });
    return kept;
}
