// cpui_datafit_results.cpp: the panels that show a finished fit: one statistics table and
// one parameter table for a model fit, a pair per series member for an analytic fit. The
// tables are rebuilt whole on each call; nothing of them survives between calls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// The series type's name; a type read from a damaged project has none.
const char* seriesTypeName(KineticExperiment* e, int abbreviated) {
    // Callers pass the result to %s and to std::string, and neither accepts a null pointer, so a
    // missing name becomes the empty string.
    const char* n = e->getNameForSeriesType(abbreviated);
    return n ? n : "";
}

// The natural logarithm of 10. pKaRow divides by it to turn an error in a rate into an error in a
// base-10 logarithm.
const double kLn10 = 2.302585092994046;

ZUI* find(const char* name) { return ZUI::zuiFindByName(name); }

// With a null parent the widget stays unattached; createResultsPanel builds its outer panel this
// way and leaves the attaching to its caller.
ZUI* makeWidget(const char* name, const char* cls, ZUI* parent) {
    ZUI* z = ZUI::factory(name, cls);
    if (parent) z->attachTo(parent);
    return z;
}

// Tables have no row object. A row is just as many consecutive cells as the table has columns, so
// adding one cell too few or too many shifts everything after it.
ZUI* cell(ZUI* table, const char* text) {
    ZUI* t = makeWidget(nullptr, "ZUIText", table);
    t->putS("text", text);
    return t;
}

// Only 2 and 3 columns are catered for: two get weights 1.5 and 2, any other count gets weights
// for three columns, 1.5, 1 and 1.
ZUI* table(const char* name, ZUI* parent, int cols) {
    ZUI* t = makeWidget(name, "ZUIPanel", parent);
    t->putS("layout", "table");
    t->putI("table_cols", cols);
    t->putF("table_colWeight1", 1.5f);
    if (cols == 2) {
        t->putF("table_colWeight2", 2.0f);
    } else {
        t->putF("table_colWeight2", 1.0f);
        t->putF("table_colWeight3", 1.0f);
    }
    t->putS("panelColor", "kinSelected");
    return t;
}

// The value reaches snprintf as a double, and text beyond 63 characters is cut.
std::string fmt(const char* format, double v) {
    char text[64];
    snprintf(text, sizeof text, format, v);
    return text;
}

// Fills one row of a two-column table; paramRow is the counterpart for three columns.
void row(ZUI* t, const char* label, const std::string& value) {
    cell(t, label);
    cell(t, value.c_str());
}

// A parameter row; red marks a value its error does not pin down.
void paramRow(ZUI* t, const char* name, double value, double unscaled, double shown, int red) {
    cell(t, name);
    cell(t, fmt("%g", value).c_str());
    // Both errors are needed: the unscaled one tells a zero error from a real one, while the shown
    // one supplies the number printed.
    ZUI* e = cell(t, fitErrorText(unscaled, shown).c_str());
    if (red) e->putS("textColor", "darkRedText");
}

// A screen without the named widget is no error here; the call then does nothing.
void setText(const char* name, const char* text) {
    if (ZUI* z = find(name)) {
        z->putS("text", text);
        z->dirty(0, 0, 0, 0);
    }
}

void show(const char* name) {
    if (ZUI* z = find(name)) z->putI("hidden", 0);
}

// Empties the container and attaches the panels; null when the screen has no container
// (the names would otherwise stay taken by panels nobody shows).
ZUI* container(const char* name) {
    // The caller attaches the new panels and must stop filling tables when this returns null.
    ZUI* c = find(name);
    if (!c) {
        trace("fit results: the screen has no '%s'; nothing shown\n", name);
        return nullptr;
    }
    // The new panels reuse the names of the old ones, so the old ones have to go first; otherwise
    // a later find() could return a table from the previous fit.
    c->killChildren();
    return c;
}

// The first two characters of a rate name are "k+" or "k-"; the pair number follows.
int ratePairNumber(const char* name) {
    // At least one character must follow the sign. "k+12" gives 12; "k+", "kx1" and "k+a" all give
    // 0, which callers read as no pair.
    if (strlen(name) < 3 || name[0] != 'k' || (name[1] != '+' && name[1] != '-')) return 0;
    return atoi(name + 2);
}

// Converts the row of a fitted rate of a pH reaction into its pKa: log10(k 1e6 / b) with k
// the model's pH-consuming rate of the pair. 1 when converted.
int pKaRow(ParamInfo& p, double error, std::string& label, double& value, double& shownError) {
    // Reactions are stored two to a pair: pair 3 has reactions 4 and 5, so the system needs at
    // least 6 of them. The bound matters because the name comes from the fit record while the
    // count comes from the current kSystem.
    int n = ratePairNumber(p.name);
    int reaction = 2 * n - 2;
    if (n < 1 || reaction + 1 >= kSystem.reactionCount()) return 0;
    KineticParameterInfo *consuming = nullptr, *producing = nullptr;
    int isPh = kSystem.reactionIspH(reaction, &consuming, &producing);
    trace("!!! param: %s reaction number is now %d, isPh reaction? %d\n", p.name, reaction, isPh);
    double b = p.bestFitVal;
    // b divides both the ratio and the error, so zero is refused. On every return of 0 the label,
    // value and shownError stay as the caller set them, and the caller relies on that to show the
    // plain rate.
    if (!isPh || !consuming || b == 0) return 0;
    // With a consuming rate of 1 and b = 100 the ratio is 1e4, which gives a pKa of 4. The
    // consuming rate is read from kSystem, not from the fit record.
    double ratio = consuming->value * 1e6 / b;
    // A logarithm of a value that is not positive would show as "nan".
    if (!(ratio > 0)) return 0;
    char text[48];
    snprintf(text, sizeof text, "pKa %d", n);
    label = text;
    value = log10(ratio);
    // The derivative of log10(b) is 1 / (b ln 10), so an error of 10 on b = 100 becomes about
    // 0.043 on the pKa. The error of the consuming rate is not included.
    shownError = error / (b * kLn10);
    return 1;
}

// A scale of exactly 1 means the errors were left alone, so nothing is printed.
void printScaleNote(double scale, const char* chi) {
    if (scale > 1) printf("Errors were multiplied by %g to compensate for poor fit based on %s / DOF >> 1\n", scale, chi);
}

// Function types whose fits may be plotted against the series; updateAnalyticFitResults withholds
// the amplitude plot from type 1.
int plotsFuncType(int type) { return type >= 1 && type <= 8; }

// A text of the record's table, which workers share: read into a buffer of our own, whole
// however long it is (a reason lists every rate it names).
std::string recordText(FitData& fit, const char* key) {
    std::vector<char> buf(1024, 0);
    // len goes in as the room without the terminator and comes back as the text's length. A result
    // that fills the buffer may have been cut, so it is read again: a 3000-character text gets a
    // buffer of 3001.
    int len = (int)buf.size() - 1;
    if (!fit.properties.getS(key, nullptr, buf.data(), &len)) return "";
    if (len >= (int)buf.size() - 1) {
        buf.assign((size_t)len + 1, 0);
        len = (int)buf.size() - 1;
        if (!fit.properties.getS(key, nullptr, buf.data(), &len)) return "";
    }
    // The buffer is zero-filled and its last byte is left out of the search, so the length is
    // bounded even if the text has no terminator of its own.
    return std::string(buf.data(), strnlen(buf.data(), buf.size() - 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared by the panels and the report
// ---------------------------------------------------------------------------

double fitErrorScaleFactor(FitData& fit) {
    // Errors already scaled by the fit must not be multiplied a second time.
    if (fit.properties.getI("errorsScaledBySigma", 0)) return 1.0;
    // Without degrees of freedom chi2/dof is undefined; the errors stay as the fit gave them.
    if (fit.dof <= 0) return 1.0;
    // Errors are only ever widened: chi2 = 400 with 100 degrees of freedom gives 2, while chi2 =
    // 50 would give 0.71 and therefore returns 1. A chi2 that is negative or not finite also ends
    // up as 1.
    double f = sqrt(fit.chi2) / sqrt((double)fit.dof);
    return std::isfinite(f) && f > 1 ? f : 1.0;
}

// Zero is tested first and on the unscaled error, so "ND" does not depend on the scale. An
// infinite or NaN error reads "undetermined"; an error of 0.1 scaled by 2 reads "0.2".
std::string fitErrorText(double unscaled, double scaled) {
    if (unscaled == 0) return "ND";
    if (!std::isfinite(unscaled) || !std::isfinite(scaled)) return "undetermined";
    return fmt("%g", scaled);
}

// Parameters the fit did not use are ignored. A zero error is finite and does not count here,
// although fitErrorText shows it as "ND".
int fitHasUndeterminedErrors(FitData& fit) {
    for (int i = 0; i < fit.paramTotal(); i++) {
        ParamInfo* p = fit.paramByOrder(i);
        if (p && p->usedByFit() && !std::isfinite(p->covarStdError)) return 1;
    }
    return 0;
}

std::string fitUndeterminedText(FitData& fit) {
    if (!fitHasUndeterminedErrors(fit)) return "";
    std::string why = recordText(fit, "undeterminedWhy");
    // A fit that kept no reason (one saved before reasons were kept) still says what it means.
    if (why.empty()) why = "the fit's covariance could not give every standard error";
    std::string out;
    size_t at = 0;
    // Each non-empty line of the reason becomes a sentence of its own: "a\n\nb" gives
    // "Undetermined: a." and "Undetermined: b." on two lines. After the last line, at becomes size
    // + 1, which ends the loop.
    while (at <= why.size()) {
        size_t end = why.find('\n', at);
        if (end == std::string::npos) end = why.size();
        if (end > at) out += (out.empty() ? "" : "\n") + std::string("Undetermined: ") + why.substr(at, end - at) + ".";
        at = end + 1;
    }
    return out;
}

// The flag decides, not the reason: a reason stored without the flag is not reported.
std::string fitNotConvergedText(FitData& fit) {
    if (!fit.properties.getI("fitNotConverged", 0)) return "";
    std::string why = recordText(fit, "fitNotConvergedWhy");
    if (why.empty()) why = "the fit stopped short of its minimum";
    return "Not converged: " + why + ".";
}

// Uses the same dof limit as fitErrorScaleFactor, so a fit that shows "n/a" here also has unscaled
// errors.
std::string fitChi2PerDofText(FitData& fit, const char* format) {
    if (fit.dof <= 0) return "n/a";
    return fmt(format, fit.chi2 / fit.dof);
}

// Weighted means that no enabled observable is without a normalization and that the fit does not
// force ntNone. When no type is forced, normalizeType is not consulted.
int fitDataWeighted(FitData& fit, int noneAbsent) {
    return noneAbsent && (!fit.forceNormalizeType || fit.normalizeType != ntNone);
}

// The result is a literal or a static buffer that the next call overwrites, so use or copy it
// before calling again. With a null fit, or with no observable enabled for fitting, both flags
// stay 1 and the name is "Mixed Sigma".
const char* getCombinedFitNormalization(FitData* fit, int& noneAbsent, int& allNone) {
    static char name[64];
    noneAbsent = 1;
    allNone = 1;
    std::set<std::string> names;
    KineticSystem* sys = fit ? fit->fitSystem : nullptr;
    for (int e = 0; sys && e < sys->experiments.count; e++) {
        fitDataContext& ctx = sys->experiments.vec[e]->fitContext;
        for (int j = 0; j < ctx.nObservables && j < FDC_FITOBSERVABLES_MAX; j++) {
            if (!ctx.observableFitEnabled[j]) continue;
            int nt = getEffectiveNormalizeType(fit, ctx.dataTrace[j]);
            // Values outside -1 to 6 are folded into -1 before the cast, so the name lookup sees
            // only that range.
            if (nt < -1 || nt > 6) nt = -1;
            // The set holds names rather than types, so two types that share a name still count as
            // one normalization.
            names.insert(getNormalizeTypeString((normalizeType)nt));
            if (nt == ntNone) noneAbsent = 0;
            else allNone = 0;
        }
    }
    // An empty set takes this branch too, which keeps begin() below from being read on an empty
    // set.
    if (names.size() != 1) return "Mixed Sigma";
    snprintf(name, sizeof name, "%s", names.begin()->c_str());
    return name;
}

std::string getFitWeightingProfileText(FitData* fit) {
    // A stored profile wins over the experiments' present settings, even when the stored text is
    // empty.
    if (fit && fit->properties.has("fitWeightingProfile")) {
        char buf[512];
        int len = sizeof buf - 1;
        if (!fit->properties.getS("fitWeightingProfile", nullptr, buf, &len)) return "";
        buf[len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1] = 0;
        return buf;
    }
    std::string text;
    KineticSystem* sys = fit ? fit->fitSystem : nullptr;
    for (int e = 0; sys && e < sys->experiments.count; e++) {
        KineticExperiment* x = sys->experiments.vec[e];
        if (!fitExperimentProfileWeighted(x)) continue;
        // Experiments are matched by id because the fit's own list may be ordered differently from
        // kSystem's. The number shown is the one-based place in kSystem, as in "Exp2, Exp4", and
        // it stays 0 when the id is not found.
        int position = 0;
        for (int i = 0; i < kSystem.experiments.count && !position; i++)
            if (kSystem.experiments.vec[i]->id == x->id) position = i + 1;
        text += (text.empty() ? "Exp" : ", Exp") + std::to_string(position);
    }
    return text;
}

// Returns an unattached panel whose tables the callers look up by name, so these name formats must
// match theirs. For kind 'a' and index 0 they are "aFitResults0SeriesText", "aFitResults0Table"
// and "lmParamTable0a"; kind 'm' has no caption.
ZUI* createResultsPanel(char kind, int index) {
    ZUI* outer = makeWidget(nullptr, "ZUIPanel", nullptr);
    outer->putS("layout", "pack");
    outer->putS("pack_side", "t");
    outer->putS("panelColor", "invisible");
    char name[64];
    if (kind != 'm') {
        snprintf(name, sizeof name, "%cFitResults%dSeriesText", kind, index);
        ZUI* caption = makeWidget(name, "ZUIText", outer);
        caption->putI("wordWrap", 1);
        caption->putS("text", "");
    }
    snprintf(name, sizeof name, "%cFitResults%dTable", kind, index);
    table(name, outer, 2);
    // The headings sit in a table of their own with the same column weights as the parameter
    // table, so the columns line up and the parameter table holds nothing but data rows.
    ZUI* heading = table(nullptr, outer, 3);
    for (const char* h : {"Param", "BestFit", "StdErr"}) cell(heading, h)->putS("font", "subheader");
    snprintf(name, sizeof name, "lmParamTable%d%c", index, kind);
    table(name, outer, 3);
    return outer;
}

// ---------------------------------------------------------------------------
// Model fit
// ---------------------------------------------------------------------------

void updateModelFitResults(FitData& fit) {
    // The string literal is always true; it only adds readable text to the assertion.
    zassert(fit.fitFuncType == FT_MODEL && "fitData.fitFuncType == FT_MODEL");
    ZUI* c = container("fitResultsContainer_model");
    // Without a container the title, the status and the error-bounds message below are skipped as
    // well.
    if (!c) return;
    createResultsPanel('m', 0)->attachTo(c);
    ZUI* stats = find("mFitResults0Table");
    ZUI* params = find("lmParamTable0m");
    zassert(stats && params);

    double scale = fitErrorScaleFactor(fit);
    printScaleNote(scale, "Chi2");
    int noneAbsent = 1, allNone = 1;
    std::string norm = getCombinedFitNormalization(&fit, noneAbsent, allNone);
    int weighted = fitDataWeighted(fit, noneAbsent);
    // A completed fit keeps what it was weighted by; a reopened one has no data traces to ask.
    if (fit.properties.has("fitNormalization")) {
        char buf[64];
        int len = sizeof buf - 1;
        if (fit.properties.getS("fitNormalization", nullptr, buf, &len)) {
            buf[len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1] = 0;
            norm = buf;
        }
        // The value computed above remains the fallback for a record that stores a normalization
        // but no weighting flag.
        weighted = fit.properties.getI("fitWeighted", weighted);
    }

    row(stats, "Data Normalization", norm);
    std::string profiled = getFitWeightingProfileText(&fit);
    if (!profiled.empty()) row(stats, "Weighting Profile", profiled);
    row(stats, "Sigma w.r.t. fit", fmt("%g", fit.sigma));
    row(stats, "Chi2", fmt("%g", fit.chi2));
    if (int failed = fit.properties.getI("fitFailedSimulations", 0)) row(stats, "Failed Trial Simulations", fmt("%d", failed));
    if (fit.properties.has("spectraResidualSSE"))
        row(stats, "Spectra Residual SSE", fmt("%g", fit.properties.getD("spectraResidualSSE", 0)));
    // Chi2 can be judged against its degrees of freedom only when the data have sigmas, so these
    // rows are left out of an unweighted fit.
    if (weighted) {
        row(stats, "Chi2/DoF", fitChi2PerDofText(fit, "%g"));
        row(stats, "p-value", fmt("%g", fit.gammaQ));
        if (fit.properties.has("BW_chi2mult")) {
            double m = fit.properties.getD("BW_chi2mult", 0);
            // The record holds the reciprocal of the threshold: 0.8 is shown as 1.25, and zero has
            // no reciprocal.
            row(stats, "Chi2 Threshold", m != 0 ? fmt("%g", 1 / m) : std::string("n/a"));
        }
    }
    for (const char* key : {"cycleEqProduct", "pathEqProduct"}) {
        if (!fit.properties.has(key)) continue;
        // The record's table is shared with workers: read into a buffer of our own.
        char buf[1024];
        int len = sizeof buf - 1;
        const char* got = fit.properties.getS(key, nullptr, buf, &len);
        // The text is copied by length, capped at the buffer, so an overlong product is cut at
        // 1023 characters.
        std::string text = got ? std::string(got, (size_t)std::min(len, (int)sizeof buf - 1)) : "";
        row(stats, !strcmp(key, "cycleEqProduct") ? "Cycle EC Product(s)" : "Path EC Product(s)", text);
    }

    for (int i = 0; i < fit.paramTotal(); i++) {
        ParamInfo* p = fit.paramByOrder(i);
        if (!p) continue;
        // Fixed parameters and those held in a ratio are left out of the table, as is parameter
        // type 7.
        if (p->constraint == CT_RATIO || p->constraint == CT_FIXED || p->paramType == 7) {
            trace(">>> NOT SHOWN %d - %s\n", i, p->to_debug_string().c_str());
            continue;
        }
        trace(">>>>> Shown: %d - %s\n", i, p->to_debug_string().c_str());
        double err = p->covarStdError * scale;
        std::string label = p->name;
        // These defaults are what the row shows unless pKaRow replaces them, which it does only
        // for a type 1 parameter that belongs to a pH reaction.
        double value = p->bestFitVal, shown = err;
        if (p->paramType == 1) pKaRow(*p, err, label, value, shown);
        // Red means a zero or non-finite error, or one larger than the value: 5 with an error of 6
        // is red. The comparison uses the final pair, so a converted row is judged by its pKa and
        // the pKa's error.
        int red = p->covarStdError == 0 || !std::isfinite(shown) || fabs(shown) > fabs(value);
        paramRow(params, label.c_str(), value, p->covarStdError, shown, red);
    }
    std::string notConverged = fitNotConvergedText(fit);
    if (!notConverged.empty()) {
        // The notes are attached to the container itself, below the panel, so the next rebuild
        // removes them together with the tables.
        ZUI* why = makeWidget("fitConvergence", "ZUIText", c);
        why->putI("wordWrap", 1);
        why->putS("textColor", "darkRedText");
        why->putS("text", notConverged.c_str());
    }
    std::string undetermined = fitUndeterminedText(fit);
    if (!undetermined.empty()) {
        ZUI* why = makeWidget("fitUndeterminedWhy", "ZUIText", c);
        why->putI("wordWrap", 1);
        why->putS("textColor", "darkRedText");
        why->putS("text", undetermined.c_str());
    }

    show("g_fitResultPanel");
    char title[128];
    // A record that does not say which domain it covered falls back to that of the last fit.
    int domain = fit.properties.getI("fitDomain", gLastFitDomain);
    snprintf(title, sizeof title, " Last Fit Results: %s (N=%d, DoF=%d)",
             domain == 1 ? "Single Experiment" : "Multiple Experiments", fit.nDataPointsToFit, fit.dof);
    setText("g_fitResultTitle", title);
    // Changed settings take precedence over an interrupted fit. The empty text matters too,
    // because it clears the status left by an earlier fit.
    const char* status = gLastModelFitDirty                          ? "Settings have changed since this fit was computed."
                         : fit.properties.getI("aborted", 0) ? "Fit interrupted by user."
                                                             : "";
    setText("fitStatus", status);
    if (Kin_PlotStdErrBoundsTraces) zMsgQueue("type=Kin_UpdateStdErrBoundaries");
    // The tables were rebuilt above, so the screen has to be laid out again.
    ZUI::layoutRequest();
}

// ---------------------------------------------------------------------------
// Analytic fit
// ---------------------------------------------------------------------------

namespace {

// The member's first measured trace's text attribute, or dflt.
std::string traceAttribute(KineticExperiment* e, const char* key, const char* dflt) {
    // Only the first trace is asked; a missing trace, a missing attribute and a failed read all
    // give dflt.
    KineticTrace* t = e->measured.count > 0 ? e->measured[(size_t)0] : nullptr;
    if (!t || !t->attributes.has(key)) return dflt;
    char buf[256];
    int len = sizeof buf - 1;
    char* s = t->attributes.getS(key, nullptr, buf, &len);
    if (!s) return dflt;
    buf[len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1] = 0;
    return buf;
}

// The caption of series member i; clears eligible when the member cannot be plotted.
std::string seriesCaption(KineticExperiment* first, KineticExperiment* e, int i, int members, int repo,
                          int& eligible) {
    // eligible is only ever cleared here, never set, so a single member without a usable series
    // value turns off the plots for the whole series. A lone member needs no caption.
    if (members <= 1) return "";
    char text[320];
    KineticParameterInfo* p = e->getPrimarySeriesParameterInfo();
    // Outside the repository a member without a series parameter is merely numbered, and eligible
    // is left untouched.
    if (!repo) {
        if (!p) {
            snprintf(text, sizeof text, "Series member %d\n", i + 1);
            return text;
        }
        snprintf(text, sizeof text, "%s %g\n", seriesTypeName(e, 0), p->value);
        return text;
    }
    if (first->viewInfo.getI("concSeries", 0)) {
        // The default is deliberately not a number, so a member without a concentration takes the
        // invalid branch below.
        std::string conc = traceAttribute(e, "concentration", "bogusValue");
        double v = 0;
        if (!isNumericValue(conc.c_str(), &v)) {
            snprintf(text, sizeof text, "Invalid Concentration '%s'\n", conc.c_str());
            eligible = 0;
            return text;
        }
        // A negative concentration leaves the caption empty and rules out the plots.
        if (v < 0) {
            eligible = 0;
            return "";
        }
        if (!p) return "";
        // The concentration attribute served only as a check; the caption shows the value of the
        // series parameter.
        snprintf(text, sizeof text, "%s %g\n", KineticExperiment::getAttributeNameForParamType(p->type), p->value);
        return text;
    }
    if (p) {
        snprintf(text, sizeof text, "%s %g\n", KineticExperiment::getAttributeNameForParamType(p->type), p->value);
        return text;
    }
    snprintf(text, sizeof text, "Data Trace %d\n", i + 1);
    // With neither a concentration series nor a series parameter there is no value to plot this
    // member against.
    eligible = 0;
    return text;
}

// The parameter rows of one member: the constant term first, labelled "a0".
void analyticParamRows(ZUI* params, FitData& f, double scale) {
    auto add = [&](ParamInfo* p, const char* label) {
        double err = p->covarStdError * scale;
        int red = p->covarStdError == 0 || !std::isfinite(p->covarStdError) || p->covarStdError > fabs(p->bestFitVal);
        paramRow(params, label, p->bestFitVal, p->covarStdError, err, red);
    };
    // The first of these names that exists is taken as the constant term, and the search stops
    // there even if it is fixed and therefore not shown.
    for (const char* n : {"c", "C", "a0"}) {
        ParamInfo* p = f.paramByName(n);
        if (!p) continue;
        if (p->constraint != CT_FIXED) add(p, "a0");
        break;
    }
    for (int i = 0; i < f.paramTotal(); i++) {
        ParamInfo* p = f.paramByOrder(i);
        if (!p || p->constraint == CT_FIXED) continue;
        // The constant term was dealt with above; without this test it would appear twice.
        if (!strcmp(p->name, "c") || !strcmp(p->name, "C") || !strcmp(p->name, "a0")) continue;
        add(p, p->name);
    }
}

// A widget that does not exist counts as not shown.
int widgetShown(const char* name) {
    ZUI* z = find(name);
    return z && !z->getI("hidden", 0);
}

}  // namespace

void updateAnalyticFitResults(FitData& fit, int repo) {
    zassert(fit.fitFuncType != FT_NONE && fit.fitFuncType != FT_MODEL &&
            "fitData.fitFuncType != FT_NONE && fitData.fitFuncType != FT_MODEL");
    // Kind and prefix keep the two screens apart: kind goes into the names of the panels built
    // here, prefix into the names of the fixed widgets.
    char kind = repo ? 'r' : 'a';
    const char* prefix = repo ? "rd_" : "";
    char name[96];
    ZUI* c = container(repo ? "rd_fitResultsContainer_analytic" : "fitResultsContainer_analytic");
    v2::ZTLVec<KineticExperiment*> series;
    KineticExperiment* first = fit.fitSystem && fit.fitSystem->experiments.count > 0 ? fit.fitSystem->experiments.vec[0] : nullptr;
    // The series is gathered from the fit's first experiment; without one, n is 0 and no panels
    // are built.
    if (first) first->getSeries(series, 0);
    int n = (int)series.count;
    // Starts from the function type; the captions in the loop below can then clear it, so it is
    // final only after the last member.
    int eligible = plotsFuncType(fit.fitFuncType);
    int noneAbsent = 1, allNone = 1;
    // One normalization name is used for every member. It may point to the function's static
    // buffer, so nothing in the loop may call that function again.
    const char* norm = getCombinedFitNormalization(&fit, noneAbsent, allNone);
    int weighted = fitDataWeighted(fit, noneAbsent);
    // Without a container or members only the panels and the title are skipped; the messages
    // further down are still queued.
    if (c && n > 0) {
        for (int i = 0; i < n; i++) createResultsPanel(kind, i)->attachTo(c);
        for (int i = 0; i < n; i++) {
            KineticExperiment* e = series[(size_t)i];
            // A single member's result is in the fit passed in, while the members of a longer
            // series each carry their own.
            FitData& f = n == 1 ? fit : e->fitData;
            double scale = fitErrorScaleFactor(f);
            printScaleNote(scale, "chi^2");
            snprintf(name, sizeof name, "%cFitResults%dSeriesText", kind, i);
            // Called for its side effect as well as its text, since it may clear eligible.
            setText(name, seriesCaption(first, e, i, n, repo, eligible).c_str());
            snprintf(name, sizeof name, "%cFitResults%dTable", kind, i);
            ZUI* stats = find(name);
            snprintf(name, sizeof name, "lmParamTable%d%c", i, kind);
            ZUI* params = find(name);
            zassert(stats && params);
            row(stats, "N", std::to_string(f.nDataPointsToFit));
            row(stats, "DoF", std::to_string(f.dof));
            row(stats, "Chi2", fmt("%g", f.chi2) + " " + norm);
            if (weighted) {
                row(stats, "Chi2/DoF", fitChi2PerDofText(f, "%g"));
                // Each member is a fit of its own: its chi2 and dof make its p-value.
                row(stats, "p-Value", fmt("%g", f.gammaQ));
            }
            row(stats, "Sigma", fmt("%g", f.sigma));
            analyticParamRows(params, f, scale);
        }
        snprintf(name, sizeof name, "%sfitResultPanel", prefix);
        show(name);
        char title[96];
        // The total comes from the fit passed in, not from adding up the members' chi2 shown
        // above.
        snprintf(title, sizeof title, "Fit Results: (Total Chi2=%s)", formatFloat(fit.chi2, 3, 'g', -1, true));
        snprintf(name, sizeof name, "%sfitResultTitle", prefix);
        setText(name, title);
    }
    zMsgQueue("type=ZUIShow toZUIGroup=%sfitResultActions", prefix);
    if (eligible && first) {
        std::string abbreviated = seriesTypeName(first, 1);
        zMsgQueue("type=ZUISet key=text val='Rate vs %s' toZUI=%sratevconc", abbreviated.c_str(), prefix);
        zMsgQueue("type=ZUISet key=text val='Amp vs %s' toZUI=%sampvconc", abbreviated.c_str(), prefix);
    }
    // A plot against the series value needs at least two members, so a single fit hides both
    // buttons.
    int plots = eligible && n > 1;
    zMsgQueue("type=ZUI%s toZUI=%sratevconc", plots ? "Show" : "Hide", prefix);
    // Type 1 gets the rate plot but no amplitude plot.
    zMsgQueue("type=ZUI%s toZUI=%sampvconc", plots && fit.fitFuncType != 1 ? "Show" : "Hide", prefix);
    // allNone is also 1 when no observable is enabled for fitting, so the control is shown in that
    // case too.
    zMsgQueue("type=ZUI%s toZUI=rd_assignSigma", repo && allNone ? "Show" : "Hide");
    // Only plot dialogs that are open are told to update; a closed or absent one gets no message.
    if (widgetShown("kinPlotDialog")) zMsgQueue("type=Kin_RateVsConcDialog repo=%d", repo);
    if (widgetShown("ampkinPlotDialog")) zMsgQueue("type=Kin_AmpVsConcDialog repo=%d", repo);
    ZUI::layoutRequest();
}
