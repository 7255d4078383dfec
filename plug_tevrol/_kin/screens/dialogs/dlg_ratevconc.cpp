// dlg_ratevconc.cpp: the mechanics that the rate and amplitude versus concentration
// dialogs share (filling the records from a series fit, scaling, the click rule, drawing,
// the check boxes and the copy into the repository), and the rate dialog itself.
#include "dlg_ratevconc.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui_datarepo.h"
#include "fitdata.h"
#include "kin_jobs.h"
#include "kin_data.h"
#include "kin_fit_funjac.h"
#include "kin_ui_names.h"
#include "kineticbase.h"
#include "tbutil_plotcolors.h"
#include "ui_plots_repo.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"

// Turns the fitted parameters of a series of experiments into points against the series value, and
// plots, filters and exports them. vsConcFill reads one record per series member into a
// VsConcState, vsConcAutoscale sets the plot's ranges from the points still included, and
// vsConcDraw paints those points. Check boxes and clicks change flags, not values, so a hidden
// point can come back. Opening a dialog needs a fixed order: refuse, fill, reset the filtering,
// autoscale, then label the boxes and show. The rate dialog at the end passes its own state,
// element rule and colours to these shared steps.
const char* const kVsConcMissingTitle = "Missing Concentration/Series-Values";
const char* const kVsConcMissingText =
    "The data you fit has no concentrations or other series-values (e.g. voltage) associated with the data.  "
    "You can remedy this by choosing Edit in the Data Repository to indicate this is series data and supply "
    "the concentration values.  Concentration values should be supplied as the column headers for each data "
    "column.  These values will be visible in the repository when 'List Individual Traces' is selected.";

// The one state of the rate dialog: the handlers change it and the draw callback reads it, so each
// fill replaces what an open plot shows.
VsConcState rateVsConc;

// ---------------------------------------------------------------------------
// Shared: records
// ---------------------------------------------------------------------------

namespace {

// plotLogX is left alone on purpose: the log switch has to survive a refill.
void clearRecords(VsConcState& s) {
    s.rateVsConcCoords.clear();
    s.exp_count = 0;
    s.elementCount = 0;
    s.elementNames.clear();
    s.paramCheckbox.clear();
}

// Members may differ in what their fits hold: every record gets one slot per element,
// and a slot a member's fit did not fill is never plotted.
void fitSlots(VsConcRecord& r, int n) {
    // The five vectors are indexed by the same element number, so they must keep one length.
    // Padding with 0 marks a slot as neither present nor included: with 3 elements and 2 filled
    // slots, the third gets value 0 and present 0.
    r.err.resize((size_t)n, 0);
    r.bar.resize((size_t)n, 0);
    r.value.resize((size_t)n, 0);
    r.included.resize((size_t)n, 0);
    r.present.resize((size_t)n, 0);
}

// Appends to all five vectors at once to keep them in step. present records that the fit gave a
// value and stays 1, while included is what clicks and check boxes switch off.
void addElement(VsConcRecord& r, float value, float err, float bar) {
    r.value.push_back(value);
    r.err.push_back(err);
    r.bar.push_back(bar);
    r.included.push_back(1);
    r.present.push_back(1);
}

}  // namespace

// Fills s with one record per member of the series that fit's first experiment belongs to, and
// returns 1. Old records go first, and each return of 0 comes before a new one is added, so a
// failure leaves s empty.
int vsConcFill(VsConcState& s, FitData* fit, const VsConcElementRule& rule) {
    clearRecords(s);
    KineticSystem* sys = fit ? fit->fitSystem : nullptr;
    if (!sys || sys->experiments.count < 1) return 0;
    v2::ZTLVec<KineticExperiment*> series;
    sys->experiments.vec[0]->getSeries(series, 0);
    std::vector<KineticExperiment*> members;
    for (size_t i = 0; i < series.size(); i++) {
        if (!series[i]) return 0;
        members.push_back(series[i]);
    }
    if (members.empty()) return 0;
    // A member without a series parameter has no x: no plot can be made of the series.
    std::vector<float> xs;
    // The x values are collected for all members before any record is made, so a missing series
    // parameter cannot leave half a series behind.
    for (KineticExperiment* e : members) {
        KineticParameterInfo* sp = e->getPrimarySeriesParameterInfo();
        if (!sp) return 0;
        xs.push_back((float)sp->value);
    }
    int n = members[0]->fitData.paramCount(-1, 1, 0);
    std::vector<std::string> names;
    for (size_t m = 0; m < members.size(); m++) {
        FitData& own = members[m]->fitData;
        VsConcRecord r;
        r.x = xs[m];
        names.clear();
        // A member whose fit varies fewer parameters than the first one's simply has fewer slots.
        for (int slot = 0; slot < n; slot++) {
            // The values come from the member's own fit record, but the function type given to the
            // rule is that of the fit passed in.
            ParamInfo* p = own.paramByFitIndex(slot);
            if (!p || !rule.takes(*p, fit->fitFuncType)) continue;
            double v = p->bestFitVal, err = p->covarStdError;
            addElement(r, (float)(rule.absoluteValue ? std::fabs(v) : v), (float)err,
                       (float)(err != 0 ? err : 2 * std::fabs(v)));
            names.push_back(p->name);
        }
        // Derived elements must append to the record and to names alike, because names sets the
        // element count and the labels.
        if (rule.addDerived) rule.addDerived(r, names);
        s.rateVsConcCoords.push_back(std::move(r));
    }
    s.elementNames = names;
    s.elementCount = (int)names.size();
    for (VsConcRecord& r : s.rateVsConcCoords) fitSlots(r, s.elementCount);
    s.exp_count = (int)s.rateVsConcCoords.size();
    s.paramCheckbox.assign((size_t)s.elementCount, 0);
    if (s.elementCount) s.paramCheckbox[0] = 1;
    // Drawing joins the points in record order, so the records must ascend in x or the line would
    // run back and forth. The stable sort keeps members with equal x in series order.
    std::stable_sort(s.rateVsConcCoords.begin(), s.rateVsConcCoords.end(),
                     [](const VsConcRecord& a, const VsConcRecord& b) { return rateVsConcCoordCompare(&a, &b) < 0; });
    return 1;
}

// Ticks every box and brings back the points hidden by clicks. Copying present instead of setting
// 1 keeps the padded slots out of the plot.
void vsConcResetFiltering(VsConcState& s) {
    std::fill(s.paramCheckbox.begin(), s.paramCheckbox.end(), 1);
    for (VsConcRecord& r : s.rateVsConcCoords) r.included = r.present;
}

// Orders by x alone. The untyped pointers must point to VsConcRecord objects; the sort in
// vsConcFill uses only the sign of the result.
int rateVsConcCoordCompare(const void* a, const void* b) {
    float xa = ((const VsConcRecord*)a)->x, xb = ((const VsConcRecord*)b)->x;
    return xa < xb ? -1 : xa > xb ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Shared: scaling, hiding, clicks
// ---------------------------------------------------------------------------

float vsConcAutoscale(VsConcState& s, ZUI* plot) {
    // The limits start inverted, so if nothing is included the maximum stays below the minimum and
    // the test further down leaves the plot's ranges as they were.
    double xmin = 1e10, xmax = -1e10, ymin = 1e10, ymax = -1e10;
    for (int i = 0; i < s.exp_count; i++) {
        VsConcRecord& r = s.rateVsConcCoords[(size_t)i];
        int any = 0;
        for (int j = 0; j < s.elementCount; j++) {
            if (!r.included[(size_t)j]) continue;
            double v = r.value[(size_t)j], e = r.err[(size_t)j];
            double lo = v - e, hi = v + e;
            // An error larger than the value would stretch the axis for a point that says little.
            if (std::fabs(e) > std::fabs(v)) lo = hi = v;
            ymin = std::min(ymin, lo);
            ymax = std::max(ymax, hi);
            any = 1;
        }
        // -1 is what a repository trace without a series value carries.
        if (any && r.x != -1) {
            xmin = std::min(xmin, (double)r.x);
            xmax = std::max(xmax, (double)r.x);
        }
    }
    // The width of the series in x, returned even without a plot. It is 0 when all included points
    // share one x, which the rate dialog takes as missing series values.
    float extent = (float)(xmax - xmin);
    if (!plot) return extent;
    // No log of 0 or below: the axis then starts three decades below 1.
    double minExp = xmin <= 0 ? -3 : std::floor(10 * std::log10(xmin)) / 10;
    // The start of the log axis is rounded down to a tenth of a decade so that the first point
    // lies inside: xmin 0.05 has logarithm -1.301, which gives -1.4, or about 0.04.
    plot->putD("minLogscaleExponentX", minExp);
    if (ymax >= ymin && xmax >= xmin) {
        // A series below 0 (a voltage series) is shown whole, not cut at 0.
        double x0 = xmin < 0 ? xmin - 0.1 * (xmax - xmin) : 0;
        plot->putF("x0", (float)x0);
        // One tenth of the x range is added on the right: 10 to 50 gives an axis from 0 to 54, and
        // -100 to 50 gives -115 to 65.
        plot->putF("x1", (float)(xmax + 0.1 * (xmax - xmin)));
        double r = ymax - ymin, y0, y1;
        // Values that differ little compared with their size get margins taken from the values,
        // since a tenth of a tiny range would blow up the noise. For 100 to 102 the range 2 is
        // below 0.05 x 100, so the axis runs from 90 to 112.2.
        if (0.05 * ymin > r) {
            y0 = 0.9 * ymin;
            y1 = 1.1 * ymax;
        } else {
            y0 = ymin - 0.1 * r;
            // The margin must not push the axis below 0 when no value is negative: 0.2 to 5 would
            // start at -0.28 and starts at 0 instead.
            if (ymin >= 0 && y0 < 0) y0 = 0;
            y1 = ymax + 0.1 * r;
        }
        plot->putF("y0", (float)y0);
        plot->putF("y1", (float)y1);
        plot->putF("scaleX", 1);
        plot->putF("scaleY", 1);
    }
    plot->dirty(0, 0, 0, 0);
    return extent;
}

// Shows or hides one element in every record. Switching it on also restores its points hidden by
// single clicks, except slots that were never filled. Returns 0 for an element out of range, so a
// message without a usable index changes nothing.
int vsConcShowElement(VsConcState& s, int element, int on) {
    if (element < 0 || element >= s.elementCount) return 0;
    for (VsConcRecord& r : s.rateVsConcCoords)
        r.included[(size_t)element] = on && r.present[(size_t)element] ? 1 : 0;
    s.paramCheckbox[(size_t)element] = on ? 1 : 0;
    return 1;
}

// Hides one point per shift-click: the nearest one, or with alt the one with the longest error bar
// wherever the click was. Returns 1 if a point was hidden, so that the caller knows to rescale.
int vsConcClick(VsConcState& s, int shift, int alt, float x, float y) {
    if (!shift) return 0;
    // On a log axis the click arrives as an exponent while the records hold plain values: x = 2
    // means 100.
    double cx = s.plotLogX ? std::pow(10.0, (double)x) : x, cy = y;
    int bestRecord = -1, bestElement = -1;
    // Starting at -1 lets a bar of length 0 still be chosen with alt.
    double best = alt ? -1 : 1e10;
    for (int i = 0; i < s.exp_count; i++) {
        VsConcRecord& r = s.rateVsConcCoords[(size_t)i];
        for (int j = 0; j < s.elementCount; j++) {
            if (!r.included[(size_t)j]) continue;
            double key;
            if (alt) {
                key = r.bar[(size_t)j];
                // Written as a negated comparison so that a NaN is skipped too. Being strict, it
                // keeps the first of several equal candidates.
                if (!(key > best)) continue;
            } else {
                double dx = r.x - cx, dy = r.value[(size_t)j] - cy;
                key = dx * dx + dy * dy;
                if (!(key < best)) continue;
            }
            best = key;
            bestRecord = i;
            bestElement = j;
        }
    }
    if (bestRecord < 0) return 0;
    s.rateVsConcCoords[(size_t)bestRecord].included[(size_t)bestElement] = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Shared: drawing
// ---------------------------------------------------------------------------

void drawErrorBar(float x, float y, float halfHeight, float capWidth, int logX) {
    std::vector<double> seg;
    errorBarSegments(x, y, halfHeight, capWidth, logX, seg);
    glLineWidth(2);
    glBegin(GL_LINES);
    // The segment list is read as x, y pairs, two vertices to a line; the bound i + 1 keeps an odd
    // leftover from being read.
    for (size_t i = 0; i + 1 < seg.size(); i += 2) glVertex2d(seg[i], seg[i + 1]);
    glEnd();
}

// Collects what vsConcDraw paints for one element, without any GL call. Points are flat x, y pairs
// in record order, with x already as log10 when the log switch is on.
VsConcGeometry vsConcGeometry(VsConcState& s, int element, double capWidth) {
    VsConcGeometry g;
    for (VsConcRecord& r : s.rateVsConcCoords) {
        if (!r.included[(size_t)element]) continue;
        errorBarSegments(r.x, r.value[(size_t)element], r.bar[(size_t)element], capWidth, s.plotLogX, g.bars);
        // A series value of 0 has no place on a log axis: only its bar is drawn.
        if (s.plotLogX && !(r.x > 0)) continue;
        g.points.push_back(s.plotLogX ? std::log10((double)r.x) : r.x);
        g.points.push_back(r.value[(size_t)element]);
    }
    return g;
}

void vsConcDraw(VsConcState& s, ZUI* plot, int (*colour)(VsConcState&, int)) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    // The caps are scaled to the x axis so that they keep their proportion on any series: an axis
    // from 0 to 54 gives 1.8. Without a plot the width is 0.
    float capWidth = plot ? (plot->getF("x1", 1) - plot->getF("x0", 0)) / 30 : 0;
    for (int j = 0; j < s.elementCount; j++) {
        // The table is used modulo 12, so the thirteenth element has the first one's colour again.
        const unsigned char* c = plotColors[colour(s, j) % 12];
        glColor4ub(c[0], c[1], c[2], 220);
        VsConcGeometry g = vsConcGeometry(s, j, capWidth);
        glLineWidth(2);
        glBegin(GL_LINES);
        for (size_t i = 0; i + 1 < g.bars.size(); i += 2) glVertex2d(g.bars[i], g.bars[i + 1]);
        glEnd();
        // The line goes first and the points second, so that the markers lie on top of the line.
        for (int pass = 0; pass < 2; pass++) {
            if (pass == 0) glLineWidth(4);
            else glPointSize(6);
            glBegin(pass == 0 ? GL_LINE_STRIP : GL_POINTS);
            for (size_t i = 0; i + 1 < g.points.size(); i += 2) glVertex2d(g.points[i], g.points[i + 1]);
            glEnd();
        }
    }
    // Line width, point size and smoothing are GL state that outlives this call, so they are put
    // back for whatever is drawn next.
    glLineWidth(1);
    glPointSize(1);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
}

// ---------------------------------------------------------------------------
// Shared: the dialog
// ---------------------------------------------------------------------------

namespace {

// Widget names are looked up as "dialog/name", which lets several dialogs use the same short
// names.
std::string local(const char* dialog, const std::string& name) { return std::string(dialog) + "/" + name; }

// Boxes past the layout's own go into the dialog's row of boxes, after the others.
ZUI* checkBox(const char* dialog, const char* prefix, int k, const char* msgType, int make) {
    std::string name = prefix + std::to_string(k);
    if (ZUI* z = ZUI::zuiFindByName(local(dialog, name).c_str())) return z;
    ZUI* row = make ? ZUI::zuiFindByName(local(dialog, "checkBoxes").c_str()) : nullptr;
    if (!row) return nullptr;
    ZUI* z = kinMakeWidget("ZUICheck", row);
    z->putS("localName", name.c_str());
    char msg[96];
    // Boxes count from 1 and elements from 0, hence k - 1: box 3 sends which=2.
    snprintf(msg, sizeof msg, "type=%s which=%d plot=1", msgType, k - 1);
    z->putS("sendMsgOnSelect", msg);
    snprintf(msg, sizeof msg, "type=%s which=%d plot=0", msgType, k - 1);
    z->putS("sendMsgOnUnselect", msg);
    ZUI::layoutRequest();
    return z;
}

}  // namespace

void vsConcLabelCheckBoxes(const char* dialog, const char* prefix, const char* msgType,
                           const std::vector<std::pair<int, std::string>>& boxes) {
    int last = 0;
    // The highest box number wanted, not the number of boxes: the list may have gaps.
    for (auto& b : boxes) last = std::max(last, b.first);
    // Boxes that exist past the last one wanted (made for an earlier fit) are hidden too.
    for (int k = 1;; k++) {
        auto used = std::find_if(boxes.begin(), boxes.end(), [k](const std::pair<int, std::string>& b) { return b.first == k; });
        ZUI* z = checkBox(dialog, prefix, k, msgType, used != boxes.end());
        if (!z) {
            if (k > last) break;
            continue;
        }
        if (used == boxes.end()) {
            z->putI("hidden", 1);
            continue;
        }
        z->putS("text", used->second.c_str());
        z->putI("hidden", 0);
        // Each box shown starts ticked, so the records' filtering must have been reset beforehand,
        // or box and plot would disagree.
        z->putI("selected", 1);
        z->dirty(0, 0, 0, 0);
    }
}

ZUI* vsConcPrepareDialog(const char* dialog, const char* titleName, const char* labelName,
                         const char* plotName, const char* title, const char* xLabel, int userid,
                         void (*callback)(int), int plotLogX) {
    if (ZUI* t = ZUI::zuiFindByName(local(dialog, titleName).c_str())) t->putS("text", title);
    if (ZUI* t = ZUI::zuiFindByName(local(dialog, labelName).c_str())) t->putS("text", xLabel);
    ZUI* plot = ZUI::zuiFindByName(local(dialog, plotName).c_str());
    // Without the plot there is nothing to open, and callers must stop on the null result.
    if (!plot) {
        trace("%s: the plot is not in the screen file\n", dialog);
        return nullptr;
    }
    plot->putI("userid", userid);
    // The pointer is stored untyped, so the callback must keep the signature void(int).
    plot->putP("unrangedCallback", (void*)callback);
    plot->putS("gridLegendColor", "plotLegendColor");
    plot->putS("gridAxisColor", "plotAxisColor");
    plot->putS("gridMajorColor", "plotMajorColor");
    plot->putS("gridMinorColor", "plotMinorColor");
    // The log switch outlives the dialog: box and plot show it as it stands.
    plot->putI("plotLogX", plotLogX);
    if (ZUI* box = ZUI::zuiFindByName(local(dialog, "logX").c_str())) box->putI("selected", plotLogX);
    plot->dirty(0, 0, 0, 0);
    return plot;
}

// Returns 1 after telling the user why no plot can be made. The running fit is tested first
// because the checks after it read the record the fit may be writing. For a repository fit only
// its own busy flag counts.
int vsConcRefuse(FitData& fit, int repo, const char* title) {
    if (fit.busy || (!repo && kinJobDuvAvoviWorking())) {
        // The worker writes the members' fit records while it runs.
        trace("%s: refused while a fit runs on the record\n", title);
        zuiMessageBox(title, "A fit is running on these data. The plot can be made when it has finished.", 1);
        return 1;
    }
    // Both bounds are excluded: only types strictly between FT_NONE and FT_MODEL pass.
    if (fit.fitFuncType <= FT_NONE || fit.fitFuncType >= FT_MODEL) {
        trace("%s: refused for fit type %d\n", title, fit.fitFuncType);
        zuiMessageBox(title, "The last fit is not a fit of an empirical function: it has no amplitudes or rates to plot.", 1);
        return 1;
    }
    return 0;
}

// Makes one trace per ticked element from its included points and adds them as a new selected
// collection, which it returns; null means that nothing was added. optimeFormat must hold exactly
// one %d, filled with the selected experiment's number counted from 1.
TraceCollection* vsConcCopyToRepository(VsConcState& s, const char* prefix, const char* flagKey,
                                        const char* optimeFormat, int keepEmpty) {
    v2::ZTLVec<KineticTrace*> traces;
    for (int j = 0; j < s.elementCount; j++) {
        if (!s.paramCheckbox[(size_t)j]) continue;
        KineticTrace* t = new KineticTrace;
        t->init(1, 0, 1, 0);
        t->attributes.putS("name", (prefix + std::to_string(j)).c_str());
        t->attributes.putI("vsConcentration", 1);
        t->attributes.putI(flagKey, 1);
        for (VsConcRecord& r : s.rateVsConcCoords) {
            if (!r.included[(size_t)j]) continue;
            double v = r.value[(size_t)j], e = r.err[(size_t)j];
            // The same rule as for the bars in vsConcFill: a missing error becomes twice the
            // value's size, so the copied sigmas match the plot.
            double sigma = e != 0 ? e : 2 * std::fabs(v);
            t->add(r.x, &v, nullptr, &sigma);
        }
        // An element whose points were all hidden gives a trace without columns. It is dropped and
        // freed unless the caller asks to keep such traces.
        if (t->cols == 0 && !keepEmpty) {
            delete t;
            continue;
        }
        traces.add(t);
    }
    if (traces.size() == 0) return nullptr;
    // Asked before anything is added, for one id more than there are traces. On refusal the traces
    // still belong to this function and must be deleted here.
    if (repositoryRefusesIds((int)traces.size() + 1)) {
        for (KineticTrace* t : traces) delete t;
        return nullptr;
    }
    TraceCollection* c = projectData.addAsCollection(traces);
    char optime[96];
    snprintf(optime, sizeof optime, optimeFormat, experimentSelected + 1);
    c->properties.putI("vsConcentration", 1);
    c->properties.putS("optime", optime);
    c->properties.putS("source", zTimeGetLocalTimeString());
    c->properties.putI("plot", 1);
    c->properties.putI("plotSigma", 1);
    setSelectedCollection(c, 0);
    zMsgQueue("type=Kin_UpdateProjectDataList");
    return c;
}

// The series type name of fit's first experiment, for titles.
const char* vsConcSeriesName(FitData& fit) {
    KineticSystem* sys = fit.fitSystem;
    // A missing system, an empty one or an unnamed series type all end in the general name below,
    // so titles can use the result without a null test.
    const char* name = sys && sys->experiments.count ? sys->experiments.vec[0]->getNameForSeriesType(0) : nullptr;
    return name ? name : "Series Value";
}

// ---------------------------------------------------------------------------
// Rate dialog
// ---------------------------------------------------------------------------

namespace {

const char* const kRateDialog = "kinPlotDialog";

// In a polynomial fit the linear coefficient a1 is accepted as the rate whatever its parameter
// type; otherwise the type alone decides.
int takesRate(const ParamInfo& p, int fitFuncType) {
    return p.paramType == 1 || (fitFuncType == FT_POLY && !strcmp(p.name, "a1"));
}

// Rates keep their sign (no absolute value) and nothing is derived from them.
const VsConcElementRule kRateRule = {takesRate, 0, nullptr};

// Looked up at each use and possibly null, which the callers allow for. The path must agree with
// kRateDialog and with the plot name given in displayRateVsConcDialog.
ZUI* ratePlot() { return ZUI::zuiFindByName("kinPlotDialog/dialogPlotControl"); }

int rateColour(VsConcState&, int element) { return element; }

// The element's own name when it is a letter and a number (b2, a1), so that a held rate
// leaves no gap that would shift the labels; else the letter and the box number.
std::string rateLabel(const std::string& name, char letter, int k) {
    // Finds the first character after the letter that is not a digit; npos means there is none.
    // "b2" is kept as it is, while "b2x" as the third element becomes "b3".
    size_t digits = name.size() > 1 ? name.find_first_not_of("0123456789", 1) : 0;
    if (name.size() > 1 && isalpha((unsigned char)name[0]) && digits == std::string::npos) return name + "  ";
    char text[32];
    snprintf(text, sizeof text, "%c%d  ", letter, k);
    return text;
}

void handleKin_RateVsConcDialog(ZHashTable* msg) {
    int repo = msg->getI("repo", 0);
    FitData& fit = repo ? repoFit : globalFit;
    if (vsConcRefuse(fit, repo, "Rate vs Concentration")) return;
    int ok = rateVsConcInitCoords(&fit);
    // vsConcFill ticks only the first box, but the dialog opens with all of them ticked, so the
    // reset has to come before scaling and display.
    if (rateVsConc.elementCount) rateVsConcPlotFilteringReset();
    float extent = rateVsConcPlotAutoscale();
    // An extent of 0 means a single x value for all points, which is as useless for this plot as a
    // failed fill.
    if (!ok || extent == 0) {
        zuiMessageBox(kVsConcMissingTitle, kVsConcMissingText, 1);
        return;
    }
    std::string title = std::string("Rate vs ") + vsConcSeriesName(fit);
    std::string label = std::string(42, ' ') + vsConcSeriesName(fit);
    displayRateVsConcDialog(title.c_str(), label.c_str(), fit.fitFuncType == FT_POLY ? 'a' : 'b', 0);
}

void handleKin_RateVsConcRatePlot(ZHashTable* msg) {
    int plot = 0;
    if (!zMsgIntIn(msg, "plot", 0, 1, &plot)) return;
    // The plot is rescaled only if the element exists; a missing "which" becomes -1 and is turned
    // down.
    if (vsConcShowElement(rateVsConc, msg->getI("which", -1), plot)) rateVsConcPlotAutoscale();
}

void handleKin_RateVsConcClick(ZHashTable* msg) {
    if (vsConcClick(rateVsConc, msg->getI("shift", 0), msg->getI("alt", 0), msg->getF("x", 0), msg->getF("y", 0)))
        rateVsConcPlotAutoscale();
}

void handleKin_PlotRateVsConcLog(ZHashTable* msg) {
    // The switch is written straight into the shared state, so clicks, drawing and the next
    // opening of the dialog all follow it.
    if (!zMsgIntIn(msg, "plotLog", 0, 1, &rateVsConc.plotLogX)) return;
    if (ZUI* plot = ratePlot()) plot->putI("plotLogX", rateVsConc.plotLogX);
    rateVsConcPlotAutoscale();
}

void handleKin_CopyRateVsConcToRepo(ZHashTable*) {
    // The final 1 keeps a ticked rate in the copy even when all its points are hidden.
    vsConcCopyToRepository(rateVsConc, "Rate", "RateVs", "Experiment %d: Rate vs Concentration", 1);
}

// These objects are built at program start and tie each message name to its handler; the names
// must match those sent by the check boxes and the layout.
ZMsgRegister registerDialog("Kin_RateVsConcDialog", handleKin_RateVsConcDialog);
ZMsgRegister registerRatePlot("Kin_RateVsConcRatePlot", handleKin_RateVsConcRatePlot);
ZMsgRegister registerClick("Kin_RateVsConcClick", handleKin_RateVsConcClick);
ZMsgRegister registerLog("Kin_PlotRateVsConcLog", handleKin_PlotRateVsConcLog);
ZMsgRegister registerCopy("Kin_CopyRateVsConcToRepo", handleKin_CopyRateVsConcToRepo);

}  // namespace

int rateVsConcInitCoords(FitData* fit) { return vsConcFill(rateVsConc, fit, kRateRule); }

float rateVsConcPlotAutoscale() { return vsConcAutoscale(rateVsConc, ratePlot()); }

void rateVsConcPlotFilteringReset() { vsConcResetFiltering(rateVsConc); }

// Called through the plot's stored pointer, so it takes the int it does not need and finds state
// and plot by itself.
void ratevconcPlotCallback(int) { vsConcDraw(rateVsConc, ratePlot(), rateColour); }

// Expects rateVsConc to be filled, reset and scaled already: it only labels and shows. letter is
// used for elements whose own name is not a letter and a number.
void displayRateVsConcDialog(const char* title, const char* xLabel, char letter, int userid) {
    if (!vsConcPrepareDialog(kRateDialog, "plotDialogTitle", "xAxisLabel", "dialogPlotControl", title, xLabel, userid,
                             ratevconcPlotCallback, rateVsConc.plotLogX))
        return;
    std::vector<std::pair<int, std::string>> boxes;
    for (int j = 0; j < rateVsConc.elementCount; j++)
        boxes.push_back({j + 1, rateLabel(rateVsConc.elementNames[(size_t)j], letter, j + 1)});
    vsConcLabelCheckBoxes(kRateDialog, "rvc", "Kin_RateVsConcRatePlot", boxes);
    // Queued last, when the plot's properties are set and the boxes exist, so the dialog appears
    // complete.
    zMsgQueue("type=ZUIShow toZUI=%s; type=ZUILayout", kRateDialog);
}
