// dlg_ratevconc.h: plots of the empirical fits of a series against the members' series
// value (concentration, voltage, temperature or solvent concentration): the fitted rates
// in the dialog "kinPlotDialog" (this module), the fitted amplitudes in "ampkinPlotDialog"
// (dlg_ampvconc). Each dialog keeps one record per series member, sorted by series value,
// with one slot per plotted element; points can be hidden per element or one by one,
// the x axis can be logarithmic, and the included points can be copied into the data
// repository as a collection of traces.
//
// Sections:
//   Records        - the record of one member, the state of one dialog
//   Shared         - filling, scaling, clicks, drawing, check boxes and the copy that
//                    both dialogs use
//   Rate dialog    - this module's operations
//
// Neither the number of members nor the number of elements is bounded: a four-rate
// function or a series of any length gets a record and a slot for everything.
//
// Threads: main thread only (message handlers and the plot's draw callback). The fit
// records are read only while no fit runs on them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FitData;
struct ParamInfo;
class TraceCollection;
class ZUI;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// One series member: its series value and, per element, the plotted point.
struct VsConcRecord {
    float x = 0;                    // the member's series value
    std::vector<float> err;         // standard error of each element's value
    std::vector<float> bar;         // half height of the error bar: err, or 2 |value| when err is 0
    std::vector<float> value;       // plotted value
    std::vector<int32_t> included;  // 1 while the point is plotted, scaled and copied
    std::vector<int32_t> present;   // 1 when the member's fit gave this element a value
};

// What one dialog plots.
struct VsConcState {
    std::vector<VsConcRecord> rateVsConcCoords;  // one record per member, sorted by x
    int exp_count = 0;                           // members in use
    int elementCount = 0;                        // plotted elements (slots per record)
    std::vector<std::string> elementNames;       // parameter name per element; "sum" for the sum
    std::vector<int> paramCheckbox;              // per element: 1 when a copy includes it
    int plotLogX = 0;                            // the x axis is logarithmic
};

// ---------------------------------------------------------------------------
// Shared
// ---------------------------------------------------------------------------

// How one dialog reads a member's fit: which parameters are elements, and the plotted value.
struct VsConcElementRule {
    int (*takes)(const ParamInfo& p, int fitFuncType);
    int absoluteValue;  // amplitudes plot |value|, rates the signed value
    // Adds elements made from a member's own (the amplitudes' sum); may be null.
    void (*addDerived)(VsConcRecord& r, std::vector<std::string>& names);
};

// The text of the box that says the series has no usable series values.
extern const char* const kVsConcMissingTitle;
extern const char* const kVsConcMissingText;

// Refills state from the series of fit's first experiment: one record per member with x
// its series value; for each member, its own analytic-fit record walked by fitter slot,
// the parameters the rule takes stored at the next element slot. 0, with no records,
// when there is no fit system or a member has no series parameter (the series values are
// missing); else 1. The records are sorted by x; flags are not reset here.
int vsConcFill(VsConcState& state, FitData* fit, const VsConcElementRule& rule);
// Every point of every present slot included and every copy flag set.
void vsConcResetFiltering(VsConcState& state);
// Scales plot to the included points; returns max x - min x of them.
float vsConcAutoscale(VsConcState& state, ZUI* plot);
// Shows or hides element: its points included = on, its copy flag = on. 0 for no such element.
int vsConcShowElement(VsConcState& state, int element, int on);
// Excludes the point a shift-click at (x, y) in plot units chooses (with alt: the point
// with the largest bar). 1 when a point was excluded.
int vsConcClick(VsConcState& state, int shift, int alt, float x, float y);
// What is drawn of one element, in plot units, without GL: the error bar of every included
// point (three segments, 12 values each, as drawErrorBar draws them), and the included
// points (x, y pairs in record order) that the line and the dots join; on a log axis x is
// log10 x and a series value not above 0 keeps its bar but has no point.
struct VsConcGeometry {
    std::vector<double> bars;
    std::vector<double> points;
};
VsConcGeometry vsConcGeometry(VsConcState& state, int element, double capWidth);
// Draws every element's included points in colour(element), alpha 220, in plot units.
void vsConcDraw(VsConcState& state, ZUI* plot, int (*colour)(VsConcState&, int element));
// A new collection of the included points of every element whose copy flag is set: trace
// prefix + element index, with flagKey = 1 and "vsConcentration" = 1. An element with no
// included point gives an empty trace only with keepEmpty. Returns the collection, or
// null when no trace remains.
TraceCollection* vsConcCopyToRepository(VsConcState& state, const char* prefix, const char* flagKey,
                                        const char* optimeFormat, int keepEmpty);
// Shows the check boxes named by number in boxes ("<dialog>/<prefix><k>") with their texts,
// selected, and hides every other one. Boxes past the layout's own are made in the
// dialog's row "checkBoxes", sending msgType with "which" k - 1 and "plot" 1 or 0.
void vsConcLabelCheckBoxes(const char* dialog, const char* prefix, const char* msgType,
                           const std::vector<std::pair<int, std::string>>& boxes);
// The series type name of fit's first experiment ("Concentration", ...).
const char* vsConcSeriesName(FitData& fit);
// Sets title, axis label, the plot's callback, userid, grid colours and log switch, and the
// dialog's "logX" box; null when the plot is not in the screen file.
ZUI* vsConcPrepareDialog(const char* dialog, const char* titleName, const char* labelName,
                         const char* plotName, const char* title, const char* xLabel, int userid,
                         void (*callback)(int), int plotLogX);
// 1, after a box that says why, when fit may not be read now (a fit runs on it) or holds
// no empirical fit (a model fit, or none), whose members' own records would be stale.
int vsConcRefuse(FitData& fit, int repo, const char* title);

// Orders two VsConcRecord by x: -1, 0 or 1.
int rateVsConcCoordCompare(const void* a, const void* b);
// An error bar of half height h and cap width w at (x, y), GL lines of width 2; with logX,
// x goes to log10 x when positive and w to min(w / 2, |log10 w|).
void drawErrorBar(float x, float y, float halfHeight, float capWidth, int logX);

// ---------------------------------------------------------------------------
// Rate dialog
// ---------------------------------------------------------------------------

// The rate dialog's state.
extern VsConcState rateVsConc;

// Fills from fit: every fitted rate constant (ParamInfo type 1) and, for the polynomial,
// "a1"; the signed value. 0 when the series values are missing.
int rateVsConcInitCoords(FitData* fit);
float rateVsConcPlotAutoscale();
void displayRateVsConcDialog(const char* title, const char* xLabel, char letter, int userid);
void ratevconcPlotCallback(int userid);
void rateVsConcPlotFilteringReset();
