// cpui_duvavovi_table.cpp: the DuvAvovi boundary table and its status texts, the boundary
// report, the colour boundary, the bounding-fit traces and the DuvAvovi export (text,
// palette and the figures of the plotting script).
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_jobs.h"
#include "kin_duvavovi2.h"
#include "kin_duvavovi_bounds.h"
#include "kin_export_job.h"
#include "kin_options.h"
#include "kin_python.h"
#include "kin_test.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "tbutil_text.h"
#include "ui_export.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

// The colour map of the DuvAvovi plots (cpui_duvavovi_plots.cpp).
ZMat* getFSPalette(int mode, int n);

namespace {

// The search reports no value as these: lowest 1e100, highest -1e100.
const double kNoValue = 1e99;

ZUI* makeText(ZUI* parent, const char* text) {
    ZUI* t = ZUI::factory(nullptr, "ZUIText");
    t->attachTo(parent);
    t->putS("text", text);
    return t;
}

void setText(const char* widget, const char* text) {
    ZUI* z = ZUI::zuiFindByName(widget);
    if (!z || !strcmp(z->getS("text", ""), text)) return;
    z->putS("text", text);
    z->dirty(0, 0, 0, 0);
    // A text of another length needs its own lines, not those of the one before.
    ZUI::layoutRequest();
}

// A bound as the table and report show it; a bound no fit within the threshold reaches
// reads "n/a" rather than the search's stand-in of 1e100.
const char* boundText(double v) {
    if (std::fabs(v) >= kNoValue || !std::isfinite(v)) return "n/a";
    return formatFloat(v, 3, 'g', 0, false);
}

// The fitter configuration the search ran with, one line each, ending in a line feed.
std::string configurationDescription() {
    std::string out = autotestConfigLine();
    char line[256];
    const char* fitter = Kin_fitWhichFitter == 0 ? "GSL" : Kin_fitWhichFitter == 1 ? "Levmar" : "Other";
    snprintf(line, sizeof line, "Fitter      : %s.\n", fitter);
    out += line;
    if (Kin_fitWhichFitter != 1) return out;
    snprintf(line, sizeof line, "Levmar Box  : %d.\nLevmar Ln   : %d.\nLevmar Cycle: %d.\n", Kin_fitLevmarBox,
             Kin_fitLevmarLn, Kin_fitLevmarCycle);
    out += line;
    if (Kin_fitLevmarCycle)
        for (int i = 0; i < (int)kSystemCycles.pathsText.count; i++) {
            snprintf(line, sizeof line, "  %d: %s\n", i + 1, kSystemCycles.pathsText.vec[i]);
            out += line;
        }
    snprintf(line, sizeof line, "Levmar Linear: %d.\n", Kin_fitLevmarLinear);
    out += line;
    if (Kin_fitLevmarLinear)
        for (int i = 0; i < (int)kSystemPaths.pathsText.count; i++) {
            snprintf(line, sizeof line, "  %d: %s\n", i + 1, kSystemPaths.pathsText.vec[i]);
            out += line;
        }
    snprintf(line, sizeof line, "fitLevmarInitialMu: %g.\nfitLevmarTol1: %g.\nfitLevmarTol2: %g.\nfitLevmarTol3: %g.\n",
             Kin_fitLevmarInitialMu, Kin_fitLevmarTol1, Kin_fitLevmarTol2, Kin_fitLevmarTol3);
    out += line;
    return out;
}

std::string withExtension(const std::string& path, const char* ext) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                                : path;
    return stem + "." + ext;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boundary table
// ---------------------------------------------------------------------------

void handleKin_UpdateDuvAvoviBoundaryTable(ZHashTable*) {
    // A stopped search goes on until its refits in progress end: it is described once it
    // has, as it is then left.
    if (!kinJobRun(KJ_DUVAVOVI) && kinJobDuvAvoviWorking()) {
        zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable __countdown__=1");
        return;
    }
    ZUI* table = ZUI::zuiFindByName("duvavoviBoundariesTable");
    if (table) table->killChildren();
    DuvAvoviData& d = gDuvAvoviData;
    if (!d.containsData()) {
        // Nothing to describe (cleared, or a search started afresh that has filed nothing
        // yet): no note of the results before stays.
        for (const char* note : {"duvavoviStatus", "duvavoviStatus2", "duvavoviResults"}) setText(note, " ");
        return;
    }
    trace("Begin Kin_UpdateDuvAvoviBoundaryTable ...\n");
    if (table)
        for (const char* heading : {"Parameter", "Lower Bound", "Upper Bound"})
            makeText(table, heading)->putS("style", "styleSubheader");
    double m = Kin_duvavoviColorBoundary > 0 ? 1 / Kin_duvavoviColorBoundary : 1.2;
    projectOptions.putD("duvavoviColorBoundary", m);
    double threshold = m * d.bestFitChi2();
    std::vector<DuvAvoviData::BestFitParam> params = d.bestFitFittedParams();
    int n = (int)params.size();
    double tolerance = 0;
    for (const DuvAvoviData::BestFitParam& p : params) {
        const char* name = p.name.c_str();
        if (FitSet* set = d.boundaryFitSet(name)) tolerance = set->properties.getD("tolerance", 0);
        if (!p.used || p.type == 7 || !table) continue;
        double low = d.getMinParamValueForChi2Threshold(name, threshold, nullptr, true, false);
        double high = d.getMaxParamValueForChi2Threshold(name, threshold, nullptr, true, true);
        makeText(table, name);
        makeText(table, boundText(low));
        makeText(table, boundText(high));
    }
    if (ZUI* control = ZUI::zuiFindByName("paramBoundsThreshold")) {
        if (n > 0 && tolerance > 0) {
            control->putD("rangeLow", 1 / tolerance);
            char text[96];
            snprintf(text, sizeof text, "DuvAvovi Results: plots computed for %s Chi2 Limit.",
                     formatFloat(1 / tolerance, 4, 'g', 0, false));
            setText("duvavoviResults", text);
        } else {
            control->putD("rangeLow", Kin_duvavoviSSETolerance);
        }
    }
    std::string status;
    // The window's own record of the run: the worker clears its flag only after it has
    // queued its completion, which may be read first.
    if (!kinJobRun(KJ_DUVAVOVI)) {
        const char* hms = gDuvAvoviComputeTime > 0 ? secondsToHMSString(gDuvAvoviComputeTime) : nullptr;
        const char* kind = d.gridsComplete ? "" : d.boundariesComplete ? "1D " : nullptr;
        if (!kind)
            status = "(2D DuvAvovi is partially complete.)";
        else if (hms)
            status = std::string("(") + kind + "DuvAvovi is complete.  Time: " + hms + ")";
        else
            status = std::string("(") + kind + "DuvAvovi is complete.)";
    }
    setText("duvavoviStatus", status.c_str());
    setText("duvavoviStatus2", d.stale ? "Settings have changed since DuvAvovi was computed." : "");
    ZUI::layoutRequest();
    if (Kin_PlotDuvAvoviBoundsTraces) {
        trace("updating bounds traces...");
        zMsgQueue("type=Kin_UpdateDuvAvoviBoundaries");
    }
    trace("Completed Kin_UpdateDuvAvoviBoundaryTable.\n");
}

void handleKin_UpdateColorBoundaries(ZHashTable* msg) {
    // The ratio's range is the tuning variable's, whose field sends this. A control that
    // sends no value asks for nothing: the missing value is no number and is refused.
    const KinTuningVar* ratio = kinTuningVarNamed("Kin_duvavoviColorBoundary");
    double val = NAN;
    if (!zMsgDoubleIn(msg, "val", ratio->min, ratio->max, &val)) return;
    double current = 1 / projectOptions.getD("duvavoviColorBoundary", 1.2);
    if (std::fabs(val - current) >= 0.001) projectOptions.putD("duvavoviColorBoundary", 1 / val);
}

void handleKin_PlotDuvavoviBoundingFits(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || val == Kin_PlotDuvAvoviBoundsTraces) return;
    Kin_PlotDuvAvoviBoundsTraces = val;
    if (!val) return;
    if (Kin_PlotStdErrBoundsTraces) {
        Kin_PlotStdErrBoundsTraces = 0;
        if (ZUI* z = ZUI::zuiFindByName("plotStdErrBoundTraces")) z->putI("selected", 0);
    }
    zMsgQueue("type=Kin_UpdateDuvAvoviBoundaries __countdown__=1");
}

void handleKin_UpdateDuvAvoviBoundaries(ZHashTable*) {
    if (!gDuvAvoviData.containsData()) return;
    FitSet bounding;
    getFitsWithinCurrentDuvAvoviBounds(bounding);
    setExtraTracesFromFitSet(bounding);
    bounding.clear(false);
}

// ---------------------------------------------------------------------------
// Report and export
// ---------------------------------------------------------------------------

void exportDuvAvoviBoundaryTable(FILE* file) {
    DuvAvoviData& d = gDuvAvoviData;
    double b = projectOptions.getD("duvavoviColorBoundary", 1.2);
    fprintf(file, "%s\n", configurationDescription().c_str());
    fprintf(file, "Duvavovi Time  : %.2lf seconds (%.1lf minutes)\n", gDuvAvoviComputeTime, gDuvAvoviComputeTime / 60);
    fprintf(file, "Chi2 Boundary  : %.3lf\n", b);
    double chi2 = d.bestFitChi2();
    fprintf(file, "bestFit.chi2   : %.3lf\n", chi2);
    fprintf(file, "\nPARAM-BOUNDARIES\n");
    double threshold = b * chi2;
    for (const DuvAvoviData::BestFitParam& p : d.bestFitFittedParams()) {
        if (!p.used) continue;
        const char* name = p.name.c_str();
        double low = d.getMinParamValueForChi2Threshold(name, threshold, nullptr, true, false);
        double high = d.getMaxParamValueForChi2Threshold(name, threshold, nullptr, true, true);
        fprintf(file, "%s-MIN\t%s\t0\n", name, boundText(low));
        fprintf(file, "%s-MAX\t%s\t0\n", name, boundText(high));
    }
}

void handleKin_exportDuvAvoviAs(ZHashTable* msg) {
    const char* ext = msg->getS("fileExt", "");
    std::string path = composeExportFilename("Kin_outputSimPath", "-fsp", ext);
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    GetSaveFileFromUser("Export DuvAvovi", folder.c_str(), file.c_str(), ext[0] ? ext : "txt", "type=Kin_exportDuvAvovi",
                        nullptr);
}

// The report is made here from the store (each set under its own mutex, as a save reads
// it); the file, the palette and the figures are written on the export thread from their
// copies, and the window goes on meanwhile. The status line reports the files when the
// figures are done.
void handleKin_exportDuvAvovi(ZHashTable* msg) {
    auto written = std::make_shared<WrittenFilesReport>("DuvAvovi exported", msg);
    std::string f = msg->getS("filespec", "");
    if (!f.empty()) {
        written->forJob();
        std::vector<std::string> drawn;  // beside each run, the figure it draws
        updateDefaultPaths(f.c_str(), "Kin_outputSimPath", "txt", 1);
        int python = pythonIsAvailable();
        // The text goes where the user pointed; its palette beside it, where the plotting
        // script looks for it.
        std::string t = f;
        KinExportJob job;
        std::string text;
        if (gDuvAvoviData.reportText(text)) job.files.push_back({t, text});
        else trace("DuvAvovi export: the report for %s could not be made\n", t.c_str());
        if (python) {
            if (ZMat* palette = getFSPalette(-1, 1024)) job.matrices.push_back({withExtension(t, "palette.txt"), *palette});
            const std::pair<const char*, const char*> figures[] = {
                {"1d.eps", "1d"}, {"contourf.eps", "contourf1024"}, {"normfwd.eps", "normrates"}};
            for (const auto& fig : figures) {
                PythonRun run;
                std::string eps = withExtension(f, fig.first);
                if (pythonPrepareRun("plotDuvavovi.py", plotDuvAvoviArgs(t.c_str(), eps.c_str(), fig.second, "default"),
                                     run)) {
                    job.runs.push_back(run);
                    drawn.push_back(eps);
                }
            }
        }
        job.done = [written, drawn](KinExportJob& j) {
            if (!j.failedPath.empty()) trace("DuvAvovi export: %s could not be written\n", j.failedPath.c_str());
            std::vector<std::string> paths = j.written;
            for (int i = 0; i < j.runsDone; i++)
                if (pythonFinishRun(j.runs[(size_t)i]) && (size_t)i < drawn.size()) paths.push_back(drawn[(size_t)i]);
            written->jobWrote(paths);
        };
        kinExportQueue(std::move(job));
    }
    FF_USETABS = 0;
}
