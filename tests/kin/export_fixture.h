// export_fixture.h: what the export tests share: the export switches kept and reset to
// tabs with headers and no optional file, and reading back the written files.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "kin_project.h"
#include "fitdata.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include <utility>

namespace exportfix {

// Keeps the export switches and the fit record's weighting as the test found them.
struct ExportFlags {
    int tabs = Kin_simExportUseTabs, header = Kin_simExportHeader, sigma = Kin_simExportDataSigma;
    int bounds = Kin_PlotDuvAvoviBoundsTraces, best = Kin_PlotBestModelFit;
    int force = globalFit.forceNormalizeType;
    ExportFlags() {
        Kin_simExportUseTabs = 1;
        Kin_simExportHeader = 1;
        Kin_simExportDataSigma = 0;
        Kin_PlotDuvAvoviBoundsTraces = 0;
        Kin_PlotBestModelFit = 0;
    }
    ~ExportFlags() {
        Kin_simExportUseTabs = tabs;
        Kin_simExportHeader = header;
        Kin_simExportDataSigma = sigma;
        Kin_PlotDuvAvoviBoundsTraces = bounds;
        Kin_PlotBestModelFit = best;
        globalFit.forceNormalizeType = force;
    }
};

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Lines of a text file.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// A fit of the model's rates: k+1 fitted at k, k-1 fixed at 0.
inline FitData* rateFit(double k, double chi2) {
    FitData* f = new FitData;
    f->addParameter("k+1", k, 1, CT_NONNEGATIVE);
    f->addParameter("k-1", 0.0, 1, CT_FIXED);
    f->paramByName("k+1")->bestFitVal = k;
    f->paramByName("k+1")->fitIndex = 0;
    f->paramByName("k-1")->bestFitVal = 0.0;
    f->paramByName("k-1")->fitIndex = -1;
    f->chi2 = chi2;
    return f;
}

// Empties the DuvAvovi store and fills it with a best fit at k+1 = 1 (chi2 1) and the
// boundary set of k+1 holding the given (k, chi2) fits; the threshold option is 1.2.
inline void fileRateBoundaryFits(const std::vector<std::pair<double, double>>& fits) {
    gDuvAvoviData.clear();
    projectOptions.putD("duvavoviColorBoundary", 1.2);
    FitData* best = rateFit(1.0, 1.0);
    gDuvAvoviData.bestFit.copy(*best, nullptr, nullptr, false);
    delete best;
    FitSet* set = new FitSet;
    set->properties.putS("paramName1", "k+1");
    for (const auto& kc : fits) set->addFit(rateFit(kc.first, kc.second), 0);
    gDuvAvoviData.fileBoundaryFitSet("k+1", set);
}

}  // namespace exportfix
