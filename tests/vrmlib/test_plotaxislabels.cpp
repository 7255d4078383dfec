// Tick labels of one plot axis: the linear step, and the labels an axis keeps for its
// range, length and scale: the end labels, enough between them, all inside the axis,
// none touching another and each beside its own line. Text widths come from a fixed 7
// pixels a character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
// apart by the gap and in order, and each at its own line: an x label 2 pixels right of
// it, a y label standing on it. A label with no room there is left out, never moved to
// where it would read as another value.
TEST(PlotAxisLabels, KeepEndsAndEnoughBetweenInsideTheAxisWithoutOverlap) {
    struct Case {
        const char* what;
        double lo, hi, px;
        int isLog, isX;
        double minStart;
        std::vector<std::string> want;
    } cases[] = {
        // A y axis over 0..1.2 once data show: steps of 0.2, not one label "1"; the top
        // "1.2" has no room above its line at the top edge.
        {"y 0..1.2", 0, 1.2, 220, 0, 0, 0, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        // The experiment plot's time axis: the "3" on the right edge has no room right of
        // its line; left of it, it would read as 2.9.
        {"x 0..3", 0, 3, 550, 0, 1, 0, {"0", "1", "2"}},
        // A y label in the corner leaves the x zero out, not the rest.
        {"x 0..3 corner", 0, 3, 550, 0, 1, 20, {"1", "2"}},
        // Crowded: the first stays, round ones between where there is room; the "10" on
        // the edge has none, and the "8" stays, not an odd "9" as the last label.
        {"x 0..10 crowded", 0, 10, 120, 0, 1, 0, {"0", "2", "4", "6", "8"}},
        // A titration's y axis: "10" sits at its line or not at all; the "8" it would
        // meet under its line stays.
        {"y 0..10 crowded", 0, 10, 80, 0, 0, 0, {"0", "5"}},
        {"y 0..10 titration", 0, 10, 160, 0, 0, 0, {"0", "2", "4", "6", "8"}},
        {"x 0.9..1", 0.9, 1.0, 110, 0, 1, 0, {"0.9", "0.95"}},
        // Log: decades, every one while they fit; the last one on the right edge has no
        // room right of its line.
        {"log x -2..3", -2, 3, 500, 1, 1, 0, {"1e-2", "1e-1", "1e0", "1e1", "1e2"}},
        {"log x -2..3.25", -2, 3.25, 525, 1, 1, 0, {"1e-2", "1e-1", "1e0", "1e1", "1e2", "1e3"}},
        {"log x -6..6 crowded", -6, 6, 150, 1, 1, 0, {"1e-6", "1e0"}},
        // Under three decades in view: the multiples within them, as many as fit. "4e0"
        // (282 px of 300) and "2e1", "7e0" on the high edge have no room beside their
        // lines; "1e1" and "6e0" below them keep theirs.
        {"log x 1..4.4", 0, std::log10(4.4), 300, 1, 1, 0, {"1e0", "2e0", "3e0"}},
        {"log x 0.5..20", std::log10(0.5), std::log10(20.), 260, 1, 1, 0, {"5e-1", "1e0", "2e0", "5e0", "1e1"}},
        {"log y 3..7", std::log10(3.), std::log10(7.), 120, 1, 0, 0, {"3e0", "4e0", "5e0", "6e0"}},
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
            double position = c.isLog ? std::log10(ls[i].value) : ls[i].value;
            double line = (position - c.lo) / (c.hi - c.lo) * c.px;
            EXPECT_NEAR(ls[i].start, line + (c.isX ? 2. : 0.), 1e-9) << c.what << " " << ls[i].text;
            if (i) {
                EXPECT_GE(ls[i].start - ls[i - 1].end, a.gapPx) << c.what << " " << ls[i].text;
            }
        }
    }
}

// A label stands beside its line: right of it on the x axis, on it on the y axis; at the
// high edge, where it has no room there, it is left out rather than drawn on the other
// side, where it would read as a value below its own. Values are the positions' own.
TEST(PlotAxisLabels, BoxesStandBesideTheirLines) {
    std::vector<PlotAxisLabel> xs = plotAxisLabels(axisOf(0, 3, 300, 0, 1), sevenPerChar);
    ASSERT_EQ(texts(xs), (std::vector<std::string>{"0", "1", "2"}));
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(xs[(size_t)i].start, 100. * i + 2.);
    EXPECT_DOUBLE_EQ(xs[2].value, 2.);
    // One more pixel than the "3" needs right of its line: there it stands.
    std::vector<PlotAxisLabel> xsRoom = plotAxisLabels(axisOf(0, 3.1, 310, 0, 1), sevenPerChar);
    ASSERT_EQ(texts(xsRoom), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_DOUBLE_EQ(xsRoom[3].start, 302.);

    // 0..1 over 100 pixels, 15 high: every other tenth; the top "1" has no room above its
    // line and "0.8" under it stays on its own line.
    std::vector<PlotAxisLabel> ys = plotAxisLabels(axisOf(0, 1, 100, 0, 0), sevenPerChar);
    ASSERT_EQ(texts(ys), (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8"}));
    EXPECT_DOUBLE_EQ(ys.front().start, 0.);
    EXPECT_DOUBLE_EQ(ys.back().start, 80.);
    EXPECT_DOUBLE_EQ(ys.back().end, 95.);

    std::vector<PlotAxisLabel> logs = plotAxisLabels(axisOf(-1, 1, 300, 1, 1), sevenPerChar);
    ASSERT_FALSE(logs.empty());
    EXPECT_DOUBLE_EQ(logs.front().value, 0.1);
}

// Y labels left of the data area may reach into the strip above it (beside a plot's
// buttons): a top label that stands on its line within that room is drawn there, one that
// would pass it is still left out, and the others keep their places.
TEST(PlotAxisLabels, TopLabelStandsOnItsLineInTheRoomAboveTheAxis) {
    struct Case {
        double room;
        std::vector<std::string> want;
    } cases[] = {
        {0, {"0", "0.2", "0.4", "0.6", "0.8"}},
        {14.9, {"0", "0.2", "0.4", "0.6", "0.8"}},
        {15, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {40, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
    };
    for (const Case& c : cases) {
        PlotAxis a = axisOf(0, 1, 100, 0, 0);
        a.roomPastHighPx = c.room;
        std::vector<PlotAxisLabel> ys = plotAxisLabels(a, sevenPerChar);
        EXPECT_EQ(texts(ys), c.want) << "room " << c.room;
        for (size_t i = 0; i < ys.size(); i++) EXPECT_DOUBLE_EQ(ys[i].start, 20. * (double)i) << ys[i].text;
    }
    // The titration's 0..10 over 160 pixels: its "10" at the top edge, with "8" kept below.
    PlotAxis titration = axisOf(0, 10, 160, 0, 0);
    titration.roomPastHighPx = 20;
    EXPECT_EQ(texts(plotAxisLabels(titration, sevenPerChar)),
              (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
    // The x axis has no such room unless asked: its right edge is the widget's.
    EXPECT_EQ(texts(plotAxisLabels(axisOf(0, 3, 550, 0, 1), sevenPerChar)), (std::vector<std::string>{"0", "1", "2"}));
}

// Counts near a million that change by a few, or values near 1e10 that change by a hundred:
// six significant digits would print every label alike. Each label reads back as its own
// position, to a fraction of a step, so no two read alike. A range so narrow that its
// positions are no longer distinct doubles gets no labels (counting them never ended).
TEST(PlotAxisLabels, NarrowRangesFarFromZeroReadApart) {
    struct Case {
        double lo, hi;
        std::vector<std::string> want;
    } cases[] = {
        {1e6, 1e6 + 20, {"1000000", "1000005", "1000010", "1000015"}},
        {-1e6 - 20, -1e6, {"-1000020", "-1000015", "-1000010", "-1000005"}},
        {1e10, 1e10 + 100, {"10000000000", "10000000020", "10000000040", "10000000060", "10000000080"}},
        // Six digits are enough: the labels keep their short form.
        {1e10, 1.00005e10, {"1e+10", "1.00001e+10", "1.00002e+10", "1.00003e+10", "1.00004e+10"}},
        {1e17, 1e17 + 16, {}},
    };
    for (const Case& c : cases) {
        std::vector<PlotAxisLabel> xs = plotAxisLabels(axisOf(c.lo, c.hi, 500, 0, 1), sevenPerChar);
        EXPECT_EQ(texts(xs), c.want) << c.lo << ".." << c.hi;
        double step = plotAxisStep(c.lo, c.hi);
        for (const PlotAxisLabel& x : xs) EXPECT_NEAR(strtod(x.text.c_str(), nullptr), x.value, step / 100) << x.text;
    }
}

}  // namespace
