// Tick labels of one plot axis: the linear step, and the labels an axis keeps for its
// range, length and scale: the end labels, enough between them, all inside the axis and
// none touching another. Text widths come from a fixed 7 pixels a character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plotaxislabels.h"

namespace {

double sevenPerChar(const char* text) { return 7. * (double)strlen(text); }

std::vector<std::string> texts(const std::vector<PlotAxisLabel>& ls) {
    std::vector<std::string> out;
    for (const PlotAxisLabel& l : ls) out.push_back(l.text);
    return out;
}

PlotAxis axisOf(double lo, double hi, double px, int isLog, int isX) {
    PlotAxis a;
    a.lo = lo, a.hi = hi, a.lengthPx = px, a.isLog = isLog, a.textAlong = isX;
    a.sizePx = 15., a.gapPx = isX ? 6. : 3.;
    return a;
}

TEST(PlotAxisStep, DecimalStepsThatLeaveAtLeastThreeIntervals) {
    struct Case {
        double lo, hi, step;
    } cases[] = {
        {0, 1, 0.1},     {0, 10.99, 1},  {0, 3, 1},   {0, 1.2, 0.2}, {0, 1.49, 0.2}, {0, 1.5, 0.5},
        {0, 2.9, 0.5},   {0, 11, 2},     {0, 30, 10}, {-5, 5, 1},    {0.9, 1.0, 0.01},
        {0, 0, 0},       {1, 0, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(plotAxisStep(c.lo, c.hi), c.step) << c.lo << ".." << c.hi;
    EXPECT_EQ(plotAxisStep(0, INFINITY), 0.);
}

// Each case: the labels an axis shows. Every layout also keeps its labels inside the axis,
// apart by the gap and in order, and keeps the labels of the first and last positions.
TEST(PlotAxisLabels, KeepEndsAndEnoughBetweenInsideTheAxisWithoutOverlap) {
    struct Case {
        const char* what;
        double lo, hi, px;
        int isLog, isX;
        double minStart;
        std::vector<std::string> want;
    } cases[] = {
        // A y axis over 0..1.2 once data show: steps of 0.2, not one label "1".
        {"y 0..1.2", 0, 1.2, 220, 0, 0, 0, {"0", "0.2", "0.4", "0.6", "0.8", "1", "1.2"}},
        // The experiment plot's time axis: its zero and its last position "3" stay, the
        // "3" left of its line on the right edge.
        {"x 0..3", 0, 3, 550, 0, 1, 0, {"0", "1", "2", "3"}},
        // A y label in the corner leaves the x zero out, not the rest.
        {"x 0..3 corner", 0, 3, 550, 0, 1, 20, {"1", "2", "3"}},
        // Crowded: the first and last stay, round ones between where there is room; the
        // last, "10" left of its line, pushes out the "8" it would meet.
        {"x 0..10 crowded", 0, 10, 120, 0, 1, 0, {"0", "2", "4", "6", "10"}},
        {"y 0..10 crowded", 0, 10, 80, 0, 0, 0, {"0", "5", "10"}},
        {"x 0.9..1", 0.9, 1.0, 110, 0, 1, 0, {"0.9", "0.95", "1"}},
        // Log: decades, every one while they fit.
        {"log x -2..3", -2, 3, 500, 1, 1, 0, {"1e-2", "1e-1", "1e0", "1e1", "1e2", "1e3"}},
        {"log x -6..6 crowded", -6, 6, 150, 1, 1, 0, {"1e-6", "1e0", "1e6"}},
        // Under three decades in view: the multiples within them, as many as fit; an end
        // pushes out the neighbour it meets ("1e1", "6e0").
        {"log x 1..4.4", 0, std::log10(4.4), 300, 1, 1, 0, {"1e0", "2e0", "3e0", "4e0"}},
        {"log x 0.5..20", std::log10(0.5), std::log10(20.), 260, 1, 1, 0, {"5e-1", "1e0", "2e0", "5e0", "2e1"}},
        {"log y 3..7", std::log10(3.), std::log10(7.), 120, 1, 0, 0, {"3e0", "4e0", "5e0", "7e0"}},
        // Too short for more than one label.
        {"x tiny", 0, 1, 20, 0, 1, 0, {"0"}},
        {"empty", 1, 1, 300, 0, 1, 0, {}},
        {"no pixels", 0, 1, 0, 0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        PlotAxis a = axisOf(c.lo, c.hi, c.px, c.isLog, c.isX);
        a.minStartPx = c.minStart;
        std::vector<PlotAxisLabel> ls = plotAxisLabels(a, sevenPerChar);
        EXPECT_EQ(texts(ls), c.want) << c.what;
        for (size_t i = 0; i < ls.size(); i++) {
            EXPECT_GE(ls[i].start, c.minStart) << c.what << " " << ls[i].text;
            EXPECT_LE(ls[i].end, c.px) << c.what << " " << ls[i].text;
            double size = c.isX ? sevenPerChar(ls[i].text.c_str()) : 15.;
            EXPECT_DOUBLE_EQ(ls[i].end - ls[i].start, size) << c.what;
            if (i) {
                EXPECT_GE(ls[i].start - ls[i - 1].end, a.gapPx) << c.what << " " << ls[i].text;
            }
        }
    }
}

// A label stands beside its line: right of it on the x axis (left of it at the right
// edge), on it on the y axis (under it at the top); values are the positions' own.
TEST(PlotAxisLabels, BoxesStandBesideTheirLines) {
    std::vector<PlotAxisLabel> xs = plotAxisLabels(axisOf(0, 3, 300, 0, 1), sevenPerChar);
    ASSERT_EQ(texts(xs), (std::vector<std::string>{"0", "1", "2", "3"}));
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(xs[(size_t)i].start, 100. * i + 2.);
    EXPECT_DOUBLE_EQ(xs[3].end, 298.);
    EXPECT_DOUBLE_EQ(xs[3].value, 3.);

    std::vector<PlotAxisLabel> ys = plotAxisLabels(axisOf(0, 1, 100, 0, 0), sevenPerChar);
    ASSERT_FALSE(ys.empty());
    EXPECT_EQ(ys.front().text, "0");
    EXPECT_DOUBLE_EQ(ys.front().start, 0.);
    EXPECT_EQ(ys.back().text, "1");
    EXPECT_DOUBLE_EQ(ys.back().end, 100.);

    std::vector<PlotAxisLabel> logs = plotAxisLabels(axisOf(-1, 1, 300, 1, 1), sevenPerChar);
    ASSERT_FALSE(logs.empty());
    EXPECT_DOUBLE_EQ(logs.front().value, 0.1);
}

}  // namespace
