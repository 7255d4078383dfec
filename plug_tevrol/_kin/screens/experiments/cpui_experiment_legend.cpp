// cpui_experiment_legend.cpp: the legend of an experiment plot: its texts (point
// counts, the series' error sum, the error label of one observable and series member),
// the live legend written into the plot panel's information strip, the plot's title and
// the legends' refresh after the plots changed size.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "tbutil_plotcolors.h"
#include "tbutil_text.h"
#include "zcontrast.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"

namespace {

std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < (int)sizeof small) return small;
    std::string out((size_t)n + 1, '\0');
    va_start(args, fmt);
    vsnprintf(&out[0], out.size(), fmt, args);
    va_end(args);
    out.resize((size_t)n);
    return out;
}

}  // namespace

std::string legendPointsText(int members, int minSim, int maxSim, int minMeasured, int maxMeasured) {
    if (members == 1 && minMeasured == maxMeasured) return printed("sim=%d data=%d", maxSim, minMeasured);
    if (minMeasured == maxMeasured) return printed("sim=%d,%d data=%d", minSim, maxSim, minMeasured);
    return printed("sim=%d,%d data=%d,%d", minSim, maxSim, minMeasured, maxMeasured);
}

std::string legendChi2Text(double sse, double weight, const char* normalized) {
    if (weight != 1) return printed("Chi2=%g (w=%g) %s", sse, weight, normalized);
    return printed("Chi2=%g %s", sse, normalized);
}

std::string legendObservableText(int members, double seriesValue, const char* expression, double error) {
    std::string e = formatFloat(error, 3, 'g', 0, false);
    if (members > 1) return printed("[%g,%s]", seriesValue, e.c_str());
    if (expression) return "[" + std::string(expression) + "," + e + "]";
    return "[" + e + "]";
}

// ---------------------------------------------------------------------------
// The live legend and the plot title
// ---------------------------------------------------------------------------

namespace {

std::string slotKey(const char* fmt, int slot) { return printed(fmt, slot); }

int slotPlotted(KineticExperiment* e, int slot, int dflt) {
    return e->viewInfo.getI(slotKey("obs%d-plot", slot).c_str(), dflt) != 0;
}

double slotError(KineticExperiment* e, int slot) {
    return slot < e->ssePerObservable.count ? e->ssePerObservable[slot] : 0.0;
}

int transformedCount(KineticExperiment* e) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    return te ? te->observablesTransformedCount(nullptr, nullptr) : 0;
}

// A text placed between single quotes in a message: quotes escaped, so that neither a
// quote nor a ";" of a user's expression or file name can end the value or the message.
std::string quoted(const std::string& text) { return escapeQuotes(text.c_str(), 1); }

// "/data/run 3/trace.txt" and "C:\data\trace.txt" hold a folder; a bare name does not.
int guessIsFilenameWithPath(const std::string& text) {
    return text.find('/') != std::string::npos || text.find('\\') != std::string::npos;
}

std::string fileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The source of an SVD-transformed slot: the spectra its amplitude collection came from.
std::string transformedSlotSource(TevrolExperiment* te, int slot) {
    std::string source;
    for (int s = 0; s < te->mixstepCount; s++) {
        ZTLPVec<TevrolExperiment::MixstepDataRef>& refs = te->mixsteps[s].dataRefs;
        TevrolExperiment::MixstepDataRef* ref = slot < refs.count ? refs.vec[slot] : nullptr;
        KineticTrace* trace = ref && ref->dataId >= 0 ? projectData.getTraceFromId(ref->dataId) : nullptr;
        if (!trace) continue;
        v2::ZTLVec<TraceCollection*> owners;
        if (!projectData.getCollectionsFromTrace(trace, owners) || !owners[0]) continue;
        TraceCollection* amplitudes = owners[0];
        if (!amplitudes->properties.getI("spectralAmplitudesSVD", 0)) continue;
        if (TraceCollection* spectra = collectionOfTraceKey(projectData, *amplitudes, "vsWavelenId"))
            source = attributeText(spectra->properties, "source", "");
    }
    return source;
}

// Where the experiment's data came from: the source of a plotted slot wins; without one,
// the last candidate found.
std::string experimentDataSource(KineticExperiment* e) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int slots = experimentSlotCount(e);
    int firstTransformed = slots - transformedCount(e);
    std::string stored;
    for (int i = 0; i < slots && i < (int)e->measured.count; i++) {
        KineticTrace* m = e->measured[(size_t)i];
        if (!m) continue;
        std::string candidate;
        int plotted = 0;
        if (i < firstTransformed) {
            candidate = attributeText(m->attributes, "source", "");
            plotted = slotPlotted(e, i, 0);
        } else if (te) {
            candidate = transformedSlotSource(te, i);
            plotted = e->mixstepCount > 0;
        }
        if (candidate.empty() || candidate.compare(0, 4, "TODO") == 0) continue;
        if (guessIsFilenameWithPath(candidate)) candidate = fileNameOf(candidate);
        stored = candidate.substr(0, 255);
        if (plotted) break;
    }
    return stored;
}

// Whether the experiment shows a step at or after its titration step.
int showsTitrationAxis(KineticExperiment* e) {
    if (!attributeInt(e->viewInfo, "isEquilibrium", 0)) return 0;
    int selected = attributeInt(e->viewInfo, "mixstepSelected", -1);
    return selected >= 0 && selected >= e->mixstepIndexForSeries;
}

// The size a label measures for text in its layout: one line, or wrapped to the width
// its strip offers it.
void lineLabelSize(ZUI* z, const std::string& text, float& w, float& h) {
    w = h = 0;
    if (text.empty()) return;
    if (z->getI("wordWrap", 0)) {
        float width = z->parent ? z->parent->w : z->w;
        z->printWordWrap(text.c_str(), 0, 0, width, z->h, &w, &h);
        return;
    }
    float d = 0;
    std::string font = z->getS("font", "");
    zglFontGetDim(text.c_str(), w, h, d, font.c_str());
}

// Whether z, showing was, measures the same with text: its strip then lays out as it
// did. The digits of a new error sum are mostly as wide as the old ones.
int keepsLabelSize(ZUI* z, const std::string& was, const std::string& text) {
    if (z->has("textPtr")) return 0;
    float w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    lineLabelSize(z, was, w0, h0);
    lineLabelSize(z, text, w1, h1);
    return w0 == w1 && h0 == h1;
}

// What writing a label asks of its legend; the labels' answers combine by "|", a resized
// label being drawn again too.
enum LabelChange { LABEL_KEPT = 0, LABEL_REDRAWN = 1, LABEL_RESIZED = 3 };

// Queues a label's new text unless it shows that text already. A legend written again
// with what it shows (the harvest of an unchanged experiment, a resize) then costs no
// layout and no drawing, and a text that measures as the old one no layout.
int queueText(const std::string& name, const std::string& text) {
    ZUI* z = ZUI::zuiFindByName(name.c_str());
    std::string was = z ? z->getS("text", "") : "";
    if (z && text == was) return LABEL_KEPT;
    zMsgQueue("type=ZUISet toZUI=%s key=text val='%s'", name.c_str(), quoted(text).c_str());
    return z && keepsLabelSize(z, was, text) ? LABEL_REDRAWN : LABEL_RESIZED;
}

// A colour changes no size.
int queueTextColor(const std::string& name, unsigned color) {
    ZUI* z = ZUI::zuiFindByName(name.c_str());
    if (z && z->has("textColor") && z->getColorI("textColor") == color) return LABEL_KEPT;
    zMsgQueue("type=ZUISet toZUI=%s key=textColor val=%d", name.c_str(), (int)color);
    return LABEL_REDRAWN;
}

// The text color of a label: color, opaque (a see-through label loses the contrast it was
// darkened for), darkened where it would not read on the card's light ground (the selected
// card's cream, the darker of its two).
unsigned labelColor(unsigned color) {
    return zContrastLegible(color | 0xFFu, 0xF8E6A8FFu, ZCONTRAST_MIN) | 0xFFu;
}

unsigned memberSlotColor(KineticExperiment* member, KineticExperiment* x, int slot, int j, int onePlotted) {
    unsigned own = (unsigned)(long long)attributeNumber(member->viewInfo, slotKey("obs%d-color", slot).c_str(), 0);
    if (own) return own;
    TevrolExperiment* tx = dynamic_cast<TevrolExperiment*>(x);
    int k = tx ? tx->observablePlotColorIndex(slot) : slot;
    if (onePlotted) k += j;
    return (unsigned)getPlotColorI(k, 255, 0);
}

}  // namespace

namespace {

int queuePlotLabel(TevrolExperiment* e) {
    if (!e) return 0;
    int ordinal = e->getMasterExperimentOrdinal(nullptr);
    std::string desc = attributeText(e->viewInfo, "desc", "(no description)").substr(0, 511);
    std::string source = experimentDataSource(e);
    if (!source.empty()) desc = (desc + " / " + source).substr(0, 511);
    const char* prefix = "(TIME) ";
    if (showsTitrationAxis(e)) {
        const char* reagent = e->reagentIndexForSeries >= 0 && kSystem.reagents.count > e->reagentIndexForSeries
                                  ? kSystem.reagents.vec[e->reagentIndexForSeries]
                                  : nullptr;
        prefix = reagent && !strcmp(reagent, "pH") ? "(pH) " : "(CONC.) ";
    }
    std::string text = printed("Exp %d. %s%s", ordinal, prefix, desc.c_str());
    return queueText(kinWidgetName("Kin_ExperimentPlotLabel", e->getExperimentIndex()), text);
}

}  // namespace

void setExperimentPlotLabel(TevrolExperiment* e) { queuePlotLabel(e); }

namespace {

// An observable's name in the legend: whole (keep < 0) or its first keep characters and
// "...", so that a narrow card still names what each error belongs to.
std::string legendName(const char* expression, int keep) {
    if (keep < 0 || (int)strlen(expression) <= keep) return expression;
    return std::string(expression, (size_t)keep) + "...";
}

// The longest name of the plotted observables that have one, in characters.
int longestLegendName(KineticExperiment* e, int ordinary) {
    int longest = 0;
    for (int i = 0; i < ordinary && i < e->observableInstructions.count; i++)
        if (slotPlotted(e, i, 0) && e->observableInstructions.vec[i])
            longest = std::max(longest, (int)strlen(e->observableInstructions.vec[i]));
    return longest;
}

float legendTextWidth(const std::string& text) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text.substr(0, 1023).c_str(), w, h, d, "verdana8");
    return w;
}

const char* const kLegendHeading = "Obs Chi2: ";

// The legend's widths with names of keep characters: its whole row (the heading and every
// label), and its widest line when stacked (the heading or a label alone).
struct LegendSpan {
    float row = 0, widest = 0;
};

LegendSpan legendSpan(KineticExperiment* e, int ordinary, int keep) {
    LegendSpan out;
    out.row = out.widest = legendTextWidth(kLegendHeading);
    for (int i = 0; i < ordinary && i < e->observableInstructions.count; i++) {
        if (!slotPlotted(e, i, 0)) continue;
        const char* expression = e->observableInstructions.vec[i] ? e->observableInstructions.vec[i] : "";
        float w = legendTextWidth(
            printed("[%s,%s]", legendName(expression, keep).c_str(), formatFloat(slotError(e, i), 3, 'g', 0, false)));
        out.row += w;
        out.widest = std::max(out.widest, w);
    }
    return out;
}

}  // namespace

int experimentLegendNameChars(int index, int* stacked) {
    if (stacked) *stacked = 0;
    ZUI* info = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotInfo", index).c_str());
    if (!info || index < 0 || index >= kSystem.experiments.count) return 0;
    KineticExperiment* e = kSystem.experiments.vec[index];
    int ordinary = experimentSlotCount(e) - transformedCount(e);
    int longest = longestLegendName(e, ordinary);
    // One row with whole names, else with shorter ones; a strip too narrow for that stacks
    // the heading and the labels, each line as whole as it can be.
    std::vector<int> keeps = {-1};
    for (int keep = longest - 1; keep >= 1; keep--) keeps.push_back(keep);
    for (int stack = 0; stack < 2; stack++) {
        for (int keep : keeps) {
            LegendSpan span = legendSpan(e, ordinary, keep);
            if ((stack ? span.widest : span.row) < info->w) {
                if (stacked) *stacked = stack;
                return keep;
            }
        }
    }
    if (stacked) *stacked = 1;
    return 1;
}

int experimentLegendIncludeObservableInstructions(int index) { return experimentLegendNameChars(index) < 0 ? 1 : 0; }

namespace {

// The width of each experiment's information strip when its legend was last written, by
// index (-1: written without a strip). Which expressions the legend shows depends on that
// width alone of the strip's layout.
std::vector<float> legendWidths;

ZUI* legendStrip(int index) { return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotInfo", index).c_str()); }

float stripWidth(ZUI* strip) { return strip ? strip->w : -1.f; }

void legendWidthStore(int index, float w) {
    if ((int)legendWidths.size() <= index) legendWidths.resize((size_t)index + 1, -2.f);
    legendWidths[(size_t)index] = w;
}

// Whether index's legend was written for a strip as wide as strip is now.
int legendFitsWidth(int index, ZUI* strip) {
    return index < (int)legendWidths.size() && legendWidths[(size_t)index] == stripWidth(strip);
}

}  // namespace

namespace {

// Lays the legend's heading and labels out one under another (stacked) or in a row.
int stackLegend(int index, int stacked) {
    ZUI* label = ZUI::zuiFindByName(kinWidgetName("Kin_ObsSSE", index, 0, 0).c_str());
    ZUI* group = label ? label->parent : nullptr;
    const char* side = stacked ? "t" : "l";
    if (!group || !strcmp(group->getS("pack_side", "l"), side)) return LABEL_KEPT;
    group->putS("pack_side", side);
    return LABEL_RESIZED;
}

// A strip narrower than this (the cards of three or four columns at 1024 x 700) keeps the
// title and the counts to one line each, ended by "..." where they do not fit: wrapped
// there they left the plot a sliver. A wider strip (the maximized card) wraps them whole.
const float kOneLineStripWidth = 200;

// elide: the label's mode on one line (1, or 2 to end after a whole word).
int setLineMode(const std::string& name, int oneLine, int elide) {
    ZUI* z = ZUI::zuiFindByName(name.c_str());
    int mode = oneLine ? elide : 0;
    if (!z || z->getI("elide", 0) == mode) return LABEL_KEPT;
    z->putI("elide", mode);
    z->putI("wordWrap", !oneLine);
    return LABEL_RESIZED;
}

}  // namespace

int experimentStripOneLine(int index) {
    ZUI* strip = legendStrip(index);
    return strip && strip->w > 0 && strip->w < kOneLineStripWidth;
}

void updateExperimentLegend(int x, int all) {
    zassert(x >= 0 && x < kSystem.experiments.count && "eIndex < kSystem.experiments.count");
    KineticExperiment* ex = kSystem.experiments.vec[x];
    KineticExperiment* master = kSystem.seriesMaster(ex);
    if (!master) return;  // a slave whose master is gone has no legend
    int m = master->getExperimentIndex();
    v2::ZTLVec<KineticExperiment*> series;
    master->getSeries(series, 0);
    int members = series.count;

    int changed = 0;
    int oneLine = experimentStripOneLine(m);
    changed |= setLineMode(kinWidgetName("Kin_ExperimentPlotLabel", m), oneLine, 1);
    // The counts end after a whole number, never in one.
    changed |= setLineMode(kinWidgetName("Kin_ExperimentPlotSSE", m), oneLine, 2);
    if (ex->isMaster()) changed |= queuePlotLabel(dynamic_cast<TevrolExperiment*>(ex));
    int stacked = 0;
    int keep = experimentLegendNameChars(x, &stacked);
    legendWidthStore(x, stripWidth(legendStrip(x)));

    int minSim = 0, maxSim = 0, minMeasured = 0, maxMeasured = 0;
    master->getStatsForSeries(minSim, maxSim, minMeasured, maxMeasured, 0);
    std::string points = legendPointsText(members, minSim, maxSim, minMeasured, maxMeasured);
    std::string chi2 = legendChi2Text(master->getSeriesSSE(), attributeNumber(master->viewInfo, "fitWeight", 1),
                                      attributeText(master->viewInfo, "chi2Normalized", "").c_str());
    changed |= queueText(kinWidgetName("Kin_ExperimentPlotSSE", m), points + " " + chi2);

    if (ex->viewInfo.getI("displayObservableSSE", -1) != 0 && ex->ssePerObservable.count > 0) {
        int slots = experimentSlotCount(ex);
        int plotted = 0;
        for (int i = 0; i < slots; i++) plotted += slotPlotted(ex, i, 0);
        int ordinary = slots - transformedCount(ex);
        for (int i = 0; i < slots; i++) {
            for (int j = 0; j < members; j++) {
                KineticExperiment* member = series[j];
                if (!member || (!all && member != ex)) continue;
                std::string name = kinWidgetName("Kin_ObsSSE", m, i, j);
                changed |= queueTextColor(name, labelColor(memberSlotColor(member, ex, i, j, plotted == 1)));
                std::string text;
                double error = slotError(member, i);
                if (members > 1) {
                    // A series whose members are all alike (just made, or so stored in a
                    // project) varies nothing yet: its labels show the error alone.
                    KineticParameterInfo* kpi = member->getPrimarySeriesParameterInfo();
                    text = kpi ? legendObservableText(members, kpi->value, nullptr, error)
                               : legendObservableText(1, 0, nullptr, error);
                } else {
                    int shown = keep != 0 && i < ordinary && i < member->observableInstructions.count &&
                                member->observableInstructions.vec[i];
                    std::string named = shown ? legendName(member->observableInstructions.vec[i], keep) : "";
                    text = legendObservableText(1, 0, shown ? named.c_str() : nullptr, error);
                }
                changed |= queueText(name, text);
            }
        }
    }
    if (members == 1 && ex->isMaster()) changed |= stackLegend(m, stacked);
    // A strip not built yet is laid out when it is: a layout asked for by its name, which
    // names no widget, would lay out the whole window. A strip that grows (a legend stacked)
    // takes its room from the plot, so the whole card is laid out: laid out alone, the strip
    // kept its height and cut its last line.
    if (changed == LABEL_RESIZED && legendStrip(m))
        zMsgQueue("type=ZUILayout toZUI=%s", kinWidgetName("Kin_ExperimentPlotPanel", m).c_str());
}

void handleKin_ExperimentPlotsChangedSize(ZHashTable*) {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        if (!kSystem.experiments.vec[i]->isMaster()) continue;
        // Only the width of its strip changes a legend with the layout; a strip not built
        // has none to write, and is written when built. At each slice of a large grid's
        // build only the new strips are written again, not every one built before.
        ZUI* strip = legendStrip(i);
        if (!strip || legendFitsWidth(i, strip)) continue;
        updateExperimentLegend(i, 0);
    }
}
