// plotaxislabels.h: which tick labels an axis of a 2-D plot shows and where, without
// drawing: the major step of a linear axis, and the labels that fit along an axis of a
// given length in pixels so that none is cut and none touches another.
//
// An axis keeps the labels of its first and last positions that have room beside their
// lines (a crowded axis gives up intermediate labels first), and regular labels between them
// at round multiples. A log axis labels its decades; one that shows fewer than three
// also labels 2 and 5 (or every multiple) within its decades.
#pragma once

#include <string>
#include <vector>

// The major step of a linear axis over lo..hi: a decimal step whose positions fall at
// least three steps apart in the range (a range of 1.2 steps by 0.2, not by 1). 0 when
// the range is empty or not finite.
double plotAxisStep(double lo, double hi);

// One axis to label. Positions are plot coordinates (a log axis holds base-10
// exponents); pixels count from the axis's low edge, lengthPx being its high edge.
struct PlotAxis {
    double lo = 0., hi = 1.;
    double lengthPx = 0.;
    int isLog = 0;
    // The x axis: a label runs along the axis, its size is its text width and it
    // stands right of its line. Else (the y axis) every label is sizePx high and stands
    // on its line. A label with no room there is left out, never moved off its line.
    int textAlong = 1;
    double sizePx = 0.;
    double gapPx = 6.;      // kept free between neighbouring labels
    double minStartPx = 0.; // no label box starts below this (room for a corner label)
    // How far past the high edge a label may reach: the strip the labels stand in may run
    // on past the data (y labels left of the data area, up beside a plot's buttons).
    double roomPastHighPx = 0.;
};

// A label: its value (on a log axis the value itself, not its exponent), its text and
// its box along the axis in pixels.
struct PlotAxisLabel {
    double value = 0.;
    std::string text;
    double start = 0., end = 0.;
};

// The labels to draw, low to high. width measures a text along the axis (x axis only).
std::vector<PlotAxisLabel> plotAxisLabels(const PlotAxis& axis, double (*width)(const char* text));
