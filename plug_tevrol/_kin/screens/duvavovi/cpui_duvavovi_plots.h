// cpui_duvavovi_plots.h: what the DuvAvovi view's plots draw (cpui_duvavovi_plots.cpp): the
// colour map and its palette, the chi2 curves, the two plots of the current pair, the
// normalized-rates plots with their legend, the colour key of the 3-D surfaces and the
// arrangement of the 3-D cells.
//
// Threads: main thread only, while DuvAvovi workers may add fits. A set is read under its
// own mutex; a walk over the store's boundary sets holds the store's boundary mutex first
// and each set's inside it, and nothing that takes the store's mutex runs inside that walk.
#pragma once

#include <string>
#include <vector>

class ZUI;
class ZUI3d;
class ZUIMultiPlots;
class ZMat;

extern int gFSDrawMode;
extern int gFSColorMode;

// Colour of a scale value (1 the best fit); one static triple, valid until the next call.
float* getFSColor(float v, int mode);
// n x 3 float colours of n evenly spaced values from 0 to 1; one static matrix, reused.
ZMat* getFSPalette(int mode, int n);

void duvAvovi1DCallback(int fitIndex);
// Where the threshold line of a chi2 curve runs, for parameter values from lo to hi: from
// half the smallest to twice the largest, each the other way round when negative.
void chi2ThresholdSpan(double lo, double hi, double& x0, double& x1);
void updateDuvAvovi1DPlotBounds(const char* containerName);
void duvAvoviCallback(int userid);
void duvAvoviGridCallback(int userid);
void updateDuvAvovi2DPlotBounds();
void normalizedPlotCallback(int id);
void updateDuvAvoviNormalizedPlotBounds();
void normalizedPlotRatesLegend(ZUI* container);
// One name of the normalized-rates key: its text and its box's bottom left and size in
// the container's pixels.
struct RatesKeyLine {
    std::string text;
    float x, y, w, h;
};
// The key's names, one a line from the container's top left down, inside the margin left
// of the plots; below them the container's y legend keeps clear of them.
std::vector<RatesKeyLine> normalizedPlotRatesKey(ZUI* container);
// The margin left of the normalized plots: room for the key's widest name, at least 50.
int normalizedPlotRatesMargin();
// The height the key takes at the container's top, gap below it included.
float normalizedPlotRatesKeyHeight();
void spectralLegendKin(ZUI* container);
void duvavovi3DPlotsLayout(ZUIMultiPlots* container);
void duvavovi3DPlotsLayoutCompact(ZUIMultiPlots* container);

// The parameters the normalized plots draw, in the order that gives each its plot colour
// (its position here): the best fit's parameters used by the fit, in insertion order,
// without "svd_" ones unless Kin_duvavoviNormPlotSVD. The plots and their legend both
// colour by this list, so a parameter has one colour everywhere.
std::vector<std::string> normalizedPlotParams();

// One label of the colour key: its text and its scale value (0 worst, 1 best).
struct FSKeyLabel {
    std::string text;
    float v;
};
// The labels of the colour key for the chi2 range [chi2min, chi2max].
std::vector<FSKeyLabel> spectralLegendLabels(double chi2min, double chi2max);
// Those of labels that keep lineH apart on a key height pixels high: the first (the best
// chi2) and the last (the highest) where they do, then each other one that meets none kept.
std::vector<FSKeyLabel> spectralLegendLabelsApart(const std::vector<FSKeyLabel>& labels, float height, float lineH);
// A label of the colour key as the 3-D container draws it: its text, its box's bottom left
// and size in the container's pixels, and its colour (0xRRGGBBAA), which reads at 4.5:1 on
// the container's ground.
struct FSKeyLabelPlaced {
    std::string text;
    float x, y, w, h;
    unsigned color;
};
// The labels the key of the 3-D container draws; none when it has no cells.
std::vector<FSKeyLabelPlaced> spectralLegendPlaced(ZUI* container);
