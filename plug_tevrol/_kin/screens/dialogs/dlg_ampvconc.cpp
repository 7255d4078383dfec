// dlg_ampvconc.cpp: the amplitude versus concentration dialog: its element rule (the
// amplitudes and their sum), the check boxes by amplitude name, colours and handlers.
#include "dlg_ampvconc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "_kin.h"
#include "fitdata.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

// Shows the fitted amplitudes of a series against the members' series value, and answers the
// dialog's messages. Opening the dialog fills ampVsConc through kAmpRule, resets the filtering,
// autoscales the plot and only then labels the check boxes and shows the dialog. The later
// handlers change that same state and rescale the plot, and the draw callback reads it. Boxes and
// colours are derived from an element's name rather than its position, so both mappings must
// change together.
VsConcState ampVsConc;

namespace {

const char* const kAmpDialog = "ampkinPlotDialog";
const char* const kSum = "sum";

// The cast matters because isdigit is undefined for negative char values.
int takesAmplitude(const ParamInfo& p, int) { return p.name[0] == 'a' && isdigit((unsigned char)p.name[1]); }

// Appends the sum as one more element, adding the errors and bars linearly just like the values.
// The offset a0 is left out: a0, a1 and a2 give a1 + a2, while a0 and a1 leave one term and no
// sum. Every vector of the record must grow with names, or the element indices no longer agree.
void addSum(VsConcRecord& r, std::vector<std::string>& names) {
    float value = 0, err = 0, bar = 0;
    int terms = 0;
    for (size_t j = 0; j < names.size(); j++) {
        if (names[j] == "a0") continue;
        value += r.value[j];
        err += r.err[j];
        bar += r.bar[j];
        terms++;
    }
    if (terms < 2) return;
    r.value.push_back(value);
    r.err.push_back(err);
    r.bar.push_back(bar);
    r.included.push_back(1);
    r.present.push_back(1);
    names.push_back(kSum);
}

const VsConcElementRule kAmpRule = {takesAmplitude, 1, addSum};

ZUI* ampPlot() { return ZUI::zuiFindByName("ampkinPlotDialog/ampdialogPlotControl"); }

// The number of an amplitude name ("a3": 3), -1 for the sum.
int amplitudeNumber(const std::string& name) { return name == kSum ? -1 : atoi(name.c_str() + 1); }

// The check box of an element: by name, so that a held amplitude never lends its box,
// label or colour to the next one.
int boxOf(const std::string& name) {
    // Boxes 5 and 6 belong to a0 and the sum, so higher amplitudes skip them: a4 has box 4, a5 has
    // box 7.
    int k = amplitudeNumber(name);
    if (k < 0) return 6;
    if (k == 0) return 5;
    return k <= 4 ? k : k + 2;
}

// Gives the box number less one, so a1 has colour 0, a0 has 4, the sum has 5 and a5 has 6. An
// amplitude keeps its colour when others are absent.
int ampColour(VsConcState& s, int element) {
    int k = amplitudeNumber(s.elementNames[(size_t)element]);
    if (k < 0) return 5;
    if (k == 0) return 4;
    return k <= 4 ? k - 1 : k + 1;
}

void handleKin_AmpVsConcDialog(ZHashTable* msg) {
    int repo = msg->getI("repo", 0);
    FitData& fit = repo ? repoFit : globalFit;
    if (vsConcRefuse(fit, repo, "Amplitude vs Concentration")) return;
    int ok = ampVsConcInitCoords(&fit);
    if (ampVsConc.elementCount) ampVsConcPlotFilteringReset();
    float extent = ampVsConcPlotAutoscale();
    // A zero extent is treated like missing series values: the user gets the message and the
    // dialog stays closed.
    if (!ok || extent == 0) {
        zuiMessageBox(kVsConcMissingTitle, kVsConcMissingText, 1);
        return;
    }
    std::string title = std::string("Amplitude vs ") + vsConcSeriesName(fit);
    std::string label = std::string(42, ' ') + vsConcSeriesName(fit);
    displayAmpVsConcDialog(title.c_str(), label.c_str(), 'a', 0);
}

void handleKin_AmpVsConcRatePlot(ZHashTable* msg) {
    int which = -1;  // box number which + 1; a box no element has is looked up and not found
    int plot = 0;
    // The upper limit is one below the largest int, so that which + 1 cannot overflow in
    // ampVsConcElementForWhich.
    if (!zMsgIntIn(msg, "which", 0, 2147483646, &which) || !zMsgIntIn(msg, "plot", 0, 1, &plot)) return;
    if (vsConcShowElement(ampVsConc, ampVsConcElementForWhich(which), plot))
        ampVsConcPlotAutoscale();
}

void handleKin_AmpVsConcClick(ZHashTable* msg) {
    if (vsConcClick(ampVsConc, msg->getI("shift", 0), msg->getI("alt", 0), msg->getF("x", 0), msg->getF("y", 0)))
        ampVsConcPlotAutoscale();
}

void handleKin_PlotAmpVsConcLog(ZHashTable* msg) {
    if (!zMsgIntIn(msg, "plotLog", 0, 1, &ampVsConc.plotLogX)) return;
    // The plot may not exist yet; the setting stays in the state and is handed over when the
    // dialog is next prepared.
    if (ZUI* plot = ampPlot()) plot->putI("plotLogX", ampVsConc.plotLogX);
    ampVsConcPlotAutoscale();
}

void handleKin_CopyAmpVsConcToRepo(ZHashTable*) {
    vsConcCopyToRepository(ampVsConc, "Amp", "AmpVs", "Experiment %d: Amplitude vs Concentration", 0);
}

// Registration happens during static initialisation. The rate plot name must stay equal to the one
// given to vsConcLabelCheckBoxes, which ties the boxes to this handler.
ZMsgRegister registerDialog("Kin_AmpVsConcDialog", handleKin_AmpVsConcDialog);
ZMsgRegister registerRatePlot("Kin_AmpVsConcRatePlot", handleKin_AmpVsConcRatePlot);
ZMsgRegister registerClick("Kin_AmpVsConcClick", handleKin_AmpVsConcClick);
ZMsgRegister registerLog("Kin_PlotAmpVsConcLog", handleKin_PlotAmpVsConcLog);
ZMsgRegister registerCopy("Kin_CopyAmpVsConcToRepo", handleKin_CopyAmpVsConcToRepo);

}  // namespace

int ampVsConcInitCoords(FitData* fit) { return vsConcFill(ampVsConc, fit, kAmpRule); }

float ampVsConcPlotAutoscale() { return vsConcAutoscale(ampVsConc, ampPlot()); }

void ampVsConcPlotFilteringReset() { vsConcResetFiltering(ampVsConc); }

void ampvconcPlotCallback(int) { vsConcDraw(ampVsConc, ampPlot(), ampColour); }

int ampVsConcElementForWhich(int which) {
    if (which < 0) return -1;
    int box = which + 1;
    for (int j = 0; j < ampVsConc.elementCount; j++)
        if (boxOf(ampVsConc.elementNames[(size_t)j]) == box) return j;
    return -1;
}

void displayAmpVsConcDialog(const char* title, const char* xLabel, char letter, int userid) {
    if (!vsConcPrepareDialog(kAmpDialog, "ampplotDialogTitle", "ampxAxisLabel", "ampdialogPlotControl", title, xLabel,
                             userid, ampvconcPlotCallback, ampVsConc.plotLogX))
        return;
    std::vector<std::pair<int, std::string>> boxes;
    for (int j = 0; j < ampVsConc.elementCount; j++) {
        const std::string& name = ampVsConc.elementNames[(size_t)j];
        int k = amplitudeNumber(name);
        char text[32];
        // The letter applies to numbered amplitudes only; the sum and a0 have fixed labels.
        if (k < 0) snprintf(text, sizeof text, "sum");
        else if (k == 0) snprintf(text, sizeof text, "a0");
        else snprintf(text, sizeof text, "%c%d  ", letter, k);
        boxes.push_back({boxOf(name), text});
    }
    vsConcLabelCheckBoxes(kAmpDialog, "amprvc", "Kin_AmpVsConcRatePlot", boxes);
    zMsgQueue("type=ZUIShow toZUI=%s; type=ZUILayout", kAmpDialog);
}
