// export_fixture.h: what the export tests share: the export switches kept and reset to
// tabs with headers and no optional file, and reading back the written files.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "_kin.h"
#include "fitdata.h"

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

}  // namespace exportfix
