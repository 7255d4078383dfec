// dlg_reactioneditor_rates.cpp: the rate constants of kSystem as a tab-separated table
// ("Reaction", "k_forward", "k_reverse", one line per reaction pair): export, and import
// that checks the whole file before it changes anything. The outcome goes to the reaction
// editor's status line.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "cpui_project.h"
#include "cpui_status.h"
#include "dlg_reactioneditor.h"
#include "kin_jobs.h"
#include "kin_fileio.h"
#include "main.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zuifilepicker.h"

using KPI = KineticParameterInfo;

namespace {

// Written so that reading it back gives the same double: a rate of 2.5e-7 must not come
// back as 0.
std::string rateText(KPI* p) {
    if (!p) return "nan";
    char text[64];
    formatDoubleExact(text, sizeof text, p->value);
    return text;
}

// The table's lines that carry data: comments ("#" first), lines of fewer than three
// fields (empty ones too) are dropped wherever they stand.
RateTableRows keptRows(const RateTableRows& rows) {
    RateTableRows kept;
    for (const auto& row : rows) {
        if (row.size() < 3) continue;
        if (!row[0].empty() && row[0][0] == '#') continue;
        kept.push_back(row);
    }
    return kept;
}

// A rate from its field: strtod's reading (blanks before, text after the number ignored),
// refused when no number starts the field or the value is no usable rate.
int parseRate(const std::string& field, double& value, std::string& why) {
    const char* s = field.c_str();
    char* end = nullptr;
    errno = 0;
    value = strtod(s, &end);
    if (end == s) {
        why = "'" + field + "' is not a number";
        return 0;
    }
    if (!std::isfinite(value) || value < 0) {
        why = "'" + field + "' is not a finite rate of 0 or more";
        return 0;
    }
    return 1;
}

// A reaction whose text starts with the comment character (a species named "#A") is
// written after one blank: the reader would drop the line as a comment, and its name
// comparison ignores blanks.
std::string reactionField(const std::string& text) { return !text.empty() && text[0] == '#' ? " " + text : text; }

}  // namespace

RateTableRows rateTableRows(KineticSystem& sys) {
    RateTableRows rows;
    rows.push_back({"Reaction", "k_forward", "k_reverse"});
    for (int i = 0; 2 * i + 1 < sys.reactionCount(); i++) {
        std::string text = sys.reactionGetString(2 * i, 1);
        rows.push_back({reactionField(text), rateText(sys.paramGetRateCoefs(2 * i, KPI::PI_REACTION_RATE)),
                        rateText(sys.paramGetRateCoefs(2 * i + 1, KPI::PI_REACTION_RATE))});
    }
    return rows;
}

RateTableImport rateTableRead(KineticSystem& sys, const RateTableRows& rows) {
    RateTableImport r;
    RateTableRows kept = keptRows(rows);
    char text[256];
    if (kept.empty()) {
        r.status = "Empty file or file read failed";
        return r;
    }
    int pairs = sys.reactionCount() / 2;
    int dataLines = (int)kept.size() - 1;
    if (dataLines < pairs) {
        snprintf(text, sizeof text, "File record number: %d < reactions in system: %d\n", dataLines, pairs);
        r.status = text;
        return r;
    }
    std::vector<double> rates((size_t)sys.reactionCount());
    for (int i = 0; i < pairs; i++) {
        const auto& row = kept[(size_t)i + 1];
        std::string model = sys.reactionGetString(2 * i, 1);
        if (!impl::isSameReaction(row[0].c_str(), model.c_str())) {
            r.status = "Reaction names mismatch, file: " + row[0] + ", system: " + model;
            return r;
        }
        if (!sys.paramGetRateCoefs(2 * i, KPI::PI_REACTION_RATE) ||
            !sys.paramGetRateCoefs(2 * i + 1, KPI::PI_REACTION_RATE)) {
            r.status = "Reaction " + model + " rate parameters cannot be found in the system, invalid import!";
            trace("Error when importing reactions: %s\n", r.status.c_str());
            return r;
        }
        std::string why;
        if (!parseRate(row[1], rates[(size_t)(2 * i)], why) || !parseRate(row[2], rates[(size_t)(2 * i + 1)], why)) {
            trace("Error when importing reactions from tsv: %s: %s\n", model.c_str(), why.c_str());
            r.status = "Reaction import failed.";
            return r;
        }
    }
    r.ok = 1;
    r.rates = rates;
    r.status = "Reaction import success.";
    return r;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_ExportReactionsTSVOpen(ZHashTable*) {
    zuiChooseFile("Save Reactions Rates to TSV", projectFolderPathWith("tsv").c_str(), 0, "type=Kin_ExportReactionsTSVSelected",
                  nullptr, 0, nullptr);
}

void handleKin_ImportReactionsTSVOpen(ZHashTable*) {
    zuiChooseFile("Open Reactions Rates TSV File", projectFolderPathWith("tsv").c_str(), 1,
                  "type=Kin_ImportReactionsTSVSelected", nullptr, 0, nullptr);
}

void handleKin_ExportReactionsTSVSelected(ZHashTable* msg) {
    WrittenFilesReport written("Rate table exported", msg);
    if (!msg->has("filespec")) return;
    std::string path = msg->getS("filespec", "");
    trace("Exporting reaction and rates to TSV file: %s\n", path.c_str());
    if (kSystem.reactionCount() < 2) return;
    RateTableRows rows = rateTableRows(kSystem);
    int ok = tevrol::io::write_to_csv(path, rows, '\t');
    impl::updateReactionStatus(ok ? "Reaction export completed." : "Reaction export failed.", ok);
}

void handleKin_ImportReactionsTSVSelected(ZHashTable* msg) {
    if (!msg->has("filespec")) {
        impl::updateReactionStatus("Reaction import cancelled", 0);
        return;
    }
    std::string path = msg->getS("filespec", "");
    RateTableRows rows = tevrol::io::read_from_csv(path, '\t');
    trace("DEBUG: Import TSV file is %s, contains data of %d rows \n", path.c_str(), (int)keptRows(rows).size());
    // The values a fit works on must not move under it.
    if (kinJobIsOpen()) {
        impl::updateReactionStatus("Reaction import refused: a fit or DuvAvovi computation is running.", 0);
        return;
    }
    RateTableImport r = rateTableRead(kSystem, rows);
    if (!r.ok) {
        impl::updateReactionStatus(r.status.c_str(), 0);
        return;
    }
    if (kSystem.reactionCount() >= 2) {
        // Revert goes back to the values before the import.
        revertToParamsStackPush(0, 0);
        for (int i = 0; 2 * i + 1 < kSystem.reactionCount(); i++) {
            double kf = r.rates[(size_t)(2 * i)], kr = r.rates[(size_t)(2 * i + 1)];
            kSystem.paramGetRateCoefs(2 * i, KPI::PI_REACTION_RATE)->value = kf;
            kSystem.paramGetRateCoefs(2 * i + 1, KPI::PI_REACTION_RATE)->value = kr;
            trace("Updating reaction %s, new k_+ : %g, k_-: %g\n", kSystem.reactionGetString(2 * i, 1), kf, kr);
        }
        gModelParamsDirty = 1;
        // The file's values set the ratios that linked constants keep from now on.
        saveGroupParameters();
        zMsgQueue("type=Kin_ModelDirty exp=-1");
    }
    impl::updateReactionStatus(r.status.c_str(), 1);
}
