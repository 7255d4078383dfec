// cpui_datafit_report.cpp: the fit report, a plain-text record of how a fit was made and
// what it found, kept with the lab notes: the model body for the last model fit, the
// analytic body per series member with its series summary, the figures drawn through the
// plotting bridge, and the front ends that choose the file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_status.h"
#include "kin_export_sim.h"
#include "kin_options.h"
#include "kin_python.h"
#include "kin_test.h"
#include "kin_tuning.h"
#include "main.h"
#include "tbutil_text.h"
#include "ui_export.h"
#include "zfilereplace.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zuifilepicker.h"

using KPI = KineticParameterInfo;

namespace {

// The series type's name; a type read from a damaged project has none.
const char* seriesTypeName(KineticExperiment* e, int abbreviated) {
    const char* n = e->getNameForSeriesType(abbreviated);
    return n ? n : "";
}

// The 85-character rule belongs to the header and the model tables, the 86-character one to the
// analytic sections and the series summary.
const char* const kRule85 = "-------------------------------------------------------------------------------------";
const char* const kRule86 = "--------------------------------------------------------------------------------------";

// Numbers of the model report's tables: 3 significant digits, "%g", no padding.
std::string num(double v) {
    if (v == 0) v = 0;  // no "-0"
    return formatFloat(v, 3, 'g', -1, true);
}

// A text of a table that workers may read too (view information).
std::string sharedText(ZHashTable& table, const char* key, const char* dflt) {
    char buf[1024];
    // One byte is held back for the terminator and the index is clamped to 1023, so a longer text
    // is cut instead of being ended past the buffer. A missing key gives dflt.
    int len = sizeof buf - 1;
    char* s = table.getS(key, nullptr, buf, &len);
    if (!s) return dflt;
    buf[len < (int)sizeof buf - 1 ? len : (int)sizeof buf - 1] = 0;
    return buf;
}

// 1-based position in kSystem of the experiment with this id, 0 when it has none.
int modelPosition(int id) {
    for (int i = 0; i < kSystem.experiments.count; i++)
        if (kSystem.experiments.vec[i]->id == id) return i + 1;
    return 0;
}

// An experiment as the window names it: "Exp 7", a series member "Exp 7b"; "" when the
// model no longer holds it.
std::string windowName(int id) {
    int position = modelPosition(id);
    if (!position) return "";
    int place = 0;
    // The ordinal is the master's number and place is the position within its series, 0 for an
    // experiment outside one. Ordinal 7 with place 2 gives 'a' + 2 - 1 = 'b', hence "Exp 7b".
    int ordinal = kSystem.experiments.vec[position - 1]->getMasterExperimentOrdinal(&place);
    std::string name = "Exp " + std::to_string(ordinal);
    if (place != 0) name += (char)('a' + place - 1);
    return name;
}

// The fitted parameters in the fitter's order.
std::vector<ParamInfo*> fittedParams(FitData& fit) {
    std::vector<ParamInfo*> out;
    // There is no count to ask for: the first index without a parameter ends the list. A position
    // in the result is also the parameter's row and column in the covariance, so the list must not
    // be sorted or filtered.
    for (int k = 0;; k++) {
        ParamInfo* p = fit.paramByFitIndex(k);
        if (!p) break;
        out.push_back(p);
    }
    return out;
}

// A cell outside the stored matrix reads as 0, so a fit whose covariance is missing or smaller
// than its parameter list still gives a complete table. Negative indices are not checked; the
// callers count from 0.
double covarianceAt(FitData& fit, int r, int c) {
    if (r >= fit.covariance.rows || c >= fit.covariance.cols) return 0;
    return fit.covariance.fetchD(r, c);
}

// The "Constraint" column: "X" fixed, blank free, a link group's own character; groups past
// the selector's (the model's, from 100 on) as their number, never a byte of no character.
std::string constraintText(int fixed, int group) {
    // Fixed is tested first, so a fixed member of a link group shows "X". Group 2 gives character
    // 49, '1'; group 18 gives 65, 'A'; group 27 gives 74, 'J'; group 100 is written as "100".
    // Groups 0 and 1 stay blank unless fixed is set.
    if (fixed) return "X";
    if (group >= 2 && group <= 27) return std::string(1, (char)(47 + group));
    if (group >= 28) return std::to_string(group);
    return " ";
}

// The cells are texts and not numbers because each may hold a word instead, such as "n/a", "ND" or
// "undetermined". The same texts go into the table and into the plain block after it, so the two
// agree.
struct Cells {
    std::string value, error, percent;
};

// Value, error and percent error of a model quantity; a fixed one has no error, a zero
// value (or an error of exactly 0) no percent error.
Cells cells(ParamInfo* p, int fixed, double scale) {
    Cells c;
    // A quantity the fit has no parameter for keeps its row, with "n/a" in all three cells.
    if (!p) {
        c.value = c.error = c.percent = "n/a";
        return c;
    }
    c.value = num(p->bestFitVal);
    // The error is scaled before it is tested and printed, so the percentage uses the scaled one
    // too. Value 20, standard error 0.5 and scale 2 give an error of 1 and 100 * 1 / 20 = 5
    // percent. A negative value gives a negative percentage.
    double err = p->covarStdError * scale;
    c.error = fixed ? "n/a" : p->covarStdError == 0 ? "ND" : !std::isfinite(err) ? "undetermined" : num(err);
    c.percent = !fixed && p->covarStdError != 0 && std::isfinite(err) && p->bestFitVal != 0
                    ? num(100 * err / p->bestFitVal)
                    : "n/a";
    return c;
}

// The format must take exactly six strings in this order: label, name, constraint, value, error,
// percent. It arrives as a variable, so a mismatch in a caller's format is easily missed when
// compiling.
void writeRow(FILE* f, const char* rowFormat, const char* label, const char* name, const std::string& constraint,
              const Cells& c) {
    // The constraint is one character wide in the report's format; a group number may be wider.
    fprintf(f, rowFormat, label, name, constraint.c_str(), c.value.c_str(), c.error.c_str(), c.percent.c_str());
}

// Rate constants with their equilibrium constants and the "RATE-CONSTANTS" block.
void writeRates(FILE* f, FitData& fit, double scale) {
    fprintf(f, "Reaction               Constant   Constraint   Value    StdErr      %%Error    Keq\n%s\n", kRule85);
    // The block repeats name, value and error without padding, one constant to a line. It is
    // gathered during the table loop and written after it, which saves a second pass over the
    // rates.
    std::string block = "RATE-CONSTANTS\n";
    int count = 0;
    // The rows come from the present model in kSystem, the numbers from the fit, matched by name.
    // A rate that the fit does not know is still listed, with "n/a" for its numbers.
    KPI* rates = kSystem.paramGet(KPI::PI_REACTION_RATE, &count, -1, -1);
    for (int i = 0; rates && i < count; i++) {
        KPI& k = rates[i];
        ParamInfo* p = fit.paramByName(k.name);
        // A rate counts as fixed if the model has it in group 1 or the fit itself held it, so
        // either source is enough to suppress its error.
        int fixed = k.group == 1 || (p && p->constraint == CT_FIXED);
        Cells c = cells(p, fixed, scale);
        // Even reaction numbers are forward steps and odd ones reverse. The reaction text and Keq
        // appear on the forward row alone, and the reverse row ends the pair with a blank line.
        int forward = k.reaction % 2 == 0;
        std::string reaction = forward ? kSystem.reactionGetString(k.reaction, 1) : "";
        std::string keq;
        if (forward && i + 1 < count) {
            // The reverse rate is taken to be the next entry, so this depends on paramGet listing
            // each forward rate directly before its reverse.
            KPI& back = rates[i + 1];
            ParamInfo* q = fit.paramByName(back.name);
            if (p && q) {
                // The divisor is held at 1e-7 or more, so a reverse rate of 0 gives a large finite
                // number: a forward rate of 10 then shows 1e+08 and not infinity.
                double v = p->bestFitVal / std::max(q->bestFitVal, 1e-7);
                // Parentheses mark a Keq whose two rates share a link group. Group 0 is left out
                // because it means no link, although both rates would compare equal.
                int linked = k.group != 0 && k.group == back.group;
                keq = linked ? "(" + num(v) + ")" : " " + num(v);
            }
        }
        fprintf(f, "%-24s  %-4s       %s     %10s  %10s  %7s  %s\n", reaction.c_str(), k.name,
                constraintText(fixed, k.group).c_str(), c.value.c_str(), c.error.c_str(), c.percent.c_str(),
                keq.c_str());
        if (!forward) fprintf(f, "\n");
        block += std::string(k.name) + " " + c.value + " " + c.error + "\n";
    }
    fprintf(f, "%s", block.c_str());
}

// Observable constants per experiment of the fit and the "OUTPUT-FACTORS" block.
void writeOutputFactors(FILE* f, FitData& fit, double scale) {
    fprintf(f, "\n\n\n\nExperiment             Factor     Constraint   Value    StdErr      %%Error    \n%s\n", kRule85);
    std::string block = "OUTPUT-FACTORS\n";
    // An observable constant may serve several experiments. It is shown under each of them, but
    // this list lets it into the block only once, on first sight.
    std::vector<std::string> seen;
    // The experiments are those of the fit's own system, not of kSystem, so the table follows what
    // was fitted even if the model has changed since. A null system leaves the table empty.
    KineticSystem* sys = fit.fitSystem;
    for (int e = 0; sys && e < sys->experiments.count; e++) {
        KineticExperiment* x = sys->experiments.vec[e];
        v2::ZTLVec<KPI*> consts;
        x->getObservableConstantsForExperiment(consts);
        std::string name = sharedText(x->viewInfo, "name", "");
        for (int j = 0; j < (int)consts.count; j++) {
            const char* cname = consts[(size_t)j]->name;
            ParamInfo* p = fit.paramByName(cname);
            // A constant that the fit lacks is not treated as fixed here; cells() tests for the
            // null parameter first and answers "n/a".
            int fixed = p && p->constraint == CT_FIXED;
            Cells c = cells(p, fixed, scale);
            writeRow(f, "%-24s  %-4s       %s     %10s  %10s  %7s\n", j == 0 ? name.c_str() : "", cname,
                     fixed ? "X" : " ", c);
            int known = 0;
            for (const std::string& s : seen) known |= s == cname;
            if (!known) {
                seen.push_back(cname);
                block += std::string(cname) + " " + c.value + " " + c.error + "\n";
            }
        }
        fprintf(f, "\n");
    }
    fprintf(f, "%s", block.c_str());
}

// Fitted starting concentrations; returns the friendly names by fit-parameter name.
std::map<std::string, std::string> writeInitialConcentrations(FILE* f, FitData& fit, double scale) {
    std::map<std::string, std::string> friendly;
    fprintf(f, "\n\n\n\nExperiment            Reagent     Constraint   Value    StdErr      %%Error    \n%s\n", kRule85);
    std::string block = "INITIAL-CONCENTRATIONS\n";
    for (KPI& k : kSystem.paramInfo) {
        // The entry's indices are checked before use: first the experiment, then, once that is
        // known, the mixing step against that experiment's own count.
        if (k.type != KPI::PI_INIT_COND || k.experiment < 0 || k.experiment >= kSystem.experiments.count) continue;
        KineticExperiment* x = kSystem.experiments.vec[k.experiment];
        if (k.mixstep < 0 || k.mixstep >= x->mixstepCount) continue;
        // The fit keeps a starting concentration under a name that joins the reagent with the ids
        // of its experiment and mixing step, so k.name alone would not find it.
        std::string pname = fitInitCondParamName(k.name, x->id, x->mixsteps[k.mixstep].id);
        ParamInfo* p = fit.paramByName(pname.c_str());
        // Reagents outside the fit and those with a best value of exactly 0 get no row, which
        // keeps the table to what takes part.
        if (!p || p->bestFitVal == 0) continue;
        int place = 0;
        int ordinal = x->getMasterExperimentOrdinal(&place);
        // From the second series member on, a concentration is listed only if it varies along the
        // series; otherwise the first member's row already gives it.
        if (place >= 2 && !x->seriesParamVaries(KPI::PI_INIT_COND, k.mixstep, k.reagent)) continue;
        std::string label = "Experiment " + std::to_string(ordinal);
        // Place 2 gives character 96 + 2 = 98, 'b', the same lettering as windowName. Mixing steps
        // count from 0, so step 1 is labelled "mix 2" and the first step has no suffix.
        if (place != 0) label += (char)(96 + place);
        if (k.mixstep != 0) label += " mix " + std::to_string(k.mixstep + 1);
        int fixed = p->constraint == CT_FIXED;
        Cells c = cells(p, fixed, scale);
        writeRow(f, "%-23s  %-4s       %s     %10s  %10s  %7s\n", label.c_str(), k.name, fixed ? "X" : " ", c);
        std::string name = k.suffixedFriendlyName(ordinal, place, x->mixstepCount);
        // The key is the fit's own parameter name, since the covariance table starts from that
        // name when it looks for the readable one.
        friendly[pname] = name;
        block += name + " " + c.value + " " + c.error + "\n";
    }
    fprintf(f, "\n%s", block.c_str());
    return friendly;
}

// The lower triangle and diagonal of the raw covariance; as many columns as parameters.
void writeCovariance(FILE* f, FitData& fit, const std::map<std::string, std::string>& friendly) {
    std::vector<ParamInfo*> params = fittedParams(fit);
    std::vector<std::string> names;
    for (ParamInfo* p : params) {
        // Only starting concentrations have an entry in the map; rates and output factors keep the
        // fit's name.
        auto it = friendly.find(p->name);
        names.push_back(it != friendly.end() ? it->second : std::string(p->name));
    }
    fprintf(f, "\n\n\n\nCovariance Matrix\n\n           ");
    for (const std::string& n : names) fprintf(f, "%-10s ", n.c_str());
    fprintf(f, "\n%s\n", kRule85);
    for (size_t r = 0; r < names.size(); r++) {
        // A name that fills its slot would run into the first cell.
        fprintf(f, names[r].size() >= 10 ? "%s " : "%-10s", names[r].c_str());
        // The loop runs over all columns, and those above the diagonal print as blanks, so each
        // row has as many cells as the heading.
        for (size_t c = 0; c < names.size(); c++) {
            std::string text;
            if (c <= r) {
                // The value is the raw covariance, without the scale applied to the errors in the
                // other tables. Numbers that are not negative get a "+", so that signs line up:
                // 0.5 is written "+0.5".
                double v = covarianceAt(fit, (int)r, (int)c);
                // An undetermined parameter's row and column have no number.
                text = !std::isfinite(v) ? "n/a" : (v >= 0 ? "+" : "") + num(v);
            }
            fprintf(f, "%-10s ", text.c_str());
        }
        fprintf(f, "\n");
    }
}

// The fit's experiments, statistics, tables and covariance, for the model fit.
void writeModelBody(FILE* f, FitData& fit) {
    // A null system is tolerated throughout the body, which then lists no experiments and leaves
    // the output factors empty.
    KineticSystem* sys = fit.fitSystem;
    fprintf(f, "Experiments     : ");
    for (int e = 0; sys && e < sys->experiments.count; e++) {
        int id = sys->experiments.vec[e]->id;
        // The name is looked up by id in the present model. An experiment deleted since the fit,
        // say id 12, is still recorded, as "id 12".
        std::string name = windowName(id);
        fprintf(f, "%s%s", e ? ", " : "", name.empty() ? ("id " + std::to_string(id)).c_str() : name.c_str());
    }
    fprintf(f, "\n");
    int varied = 0;
    // Counts the parameters that the fit really varied; paramTotal alone would include the held
    // ones.
    for (int i = 0; i < fit.paramTotal(); i++)
        if (ParamInfo* p = fit.paramByOrder(i)) varied += p->usedByFit();
    // One factor serves the note below and all three tables, so the errors printed are the ones
    // the note describes. At 1 or less no note is written.
    double scale = fitErrorScaleFactor(fit);
    fprintf(f, "Data Points     : %d\n", fit.nDataPointsToFit);
    fprintf(f, "Params Fit      : %d\n", varied);
    fprintf(f, "Deg of Freedom  : %d\n", fit.dof);
    fprintf(f, "Chi             : %.5f\n", sqrt(fit.chi2));
    fprintf(f, "Chi2 / DoF      : %s\n", fitChi2PerDofText(fit, "%.5f").c_str());
    fprintf(f, "GammaQ          : %.5f\n", fit.gammaQ);
    fprintf(f, "Computed Sigma  : %.5f\n", fit.sigma);
    // The profile text is empty when no custom weighting applied, and the line is then left out.
    std::string profiled = getFitWeightingProfileText(&fit);
    if (!profiled.empty())
        fprintf(f, "Weighting       : residuals times the square root of the custom weighting profile on %s\n",
                profiled.c_str());
    if (scale > 1) fprintf(f, "\nErrors are multiplied by %g to compensate for poor fit based on Chi2 / DOF >> 1\n", scale);
    std::string notConverged = fitNotConvergedText(fit);
    if (!notConverged.empty()) fprintf(f, "\n%s\n", notConverged.c_str());
    // The line appears only for a non-zero count, so a fit without failed simulations says nothing
    // about them.
    if (int failed = fit.properties.getI("fitFailedSimulations", 0))
        fprintf(f, "Failed trial simulations: %d\n", failed);
    std::string undetermined = fitUndeterminedText(fit);
    if (!undetermined.empty()) fprintf(f, "\n%s\n", undetermined.c_str());
    fprintf(f, "\n\n\n\n");
    writeRates(f, fit, scale);
    writeOutputFactors(f, fit, scale);
    // This must come before the covariance, because it both writes its table and returns the
    // readable names that the covariance headings use.
    std::map<std::string, std::string> friendly = writeInitialConcentrations(f, fit, scale);
    writeCovariance(f, fit, friendly);
}

// ---------------------------------------------------------------------------
// Analytic body
// ---------------------------------------------------------------------------

struct AnalyticReport {
    // Set for a series of at least two members fitted with a function type up to 17: the report
    // then has one section per member, read from that member's own fitData.
    int perMember = 0;
    // Set only together with perMember, and only if the first member has a primary series
    // parameter to tabulate against. The rate and amplitude figures depend on it.
    int summary = 0;
    std::string seriesName;  // full name of the series type
};

// Gives "0" for a member without a primary series parameter, so its summary line still has a first
// column.
std::string seriesValueText(KineticExperiment* e) {
    KPI* p = e->getPrimarySeriesParameterInfo();
    char text[64];
    snprintf(text, sizeof text, "%g", p ? p->value : 0.0);
    return text;
}

// One section: the member's caption, statistics, parameters and covariance.
void writeAnalyticSection(FILE* f, FitData& fd, KineticExperiment* e, int member, int perMember) {
    // Only a series needs captions to tell its sections apart. Without a primary parameter the
    // member goes by its position, counted from 1: member 0 is "Data Trace 1".
    if (perMember) {
        fprintf(f, "%s\n", kRule86);
        KPI* p = e->getPrimarySeriesParameterInfo();
        if (p) fprintf(f, "%s %g\n", seriesTypeName(e, 0), p->value);
        else fprintf(f, "Data Trace %d\n", member + 1);
    }
    // The factor comes from this section's own fit, so the members of one series can be scaled
    // differently, and each section says so for itself.
    double scale = fitErrorScaleFactor(fd);
    if (scale > 1) fprintf(f, "Errors were multiplied by %g to compensate for poor fit based on Chi2 / DOF >> 1\n", scale);
    fprintf(f, "chi = %f, chisq/dof = %s  sigma = %f\n\n", sqrt(fd.chi2), fitChi2PerDofText(fd, "%f").c_str(), fd.sigma);
    fprintf(f, "%s\t%s\t%s\n", "Param", "Value", "StdErr");
    std::vector<ParamInfo*> params = fittedParams(fd);
    // fitErrorText is given both the raw and the scaled error, and what it returns is printed as
    // text because an error need not be a number.
    for (ParamInfo* p : params)
        fprintf(f, "%s\t%g\t%s\n", p->name, p->bestFitVal, fitErrorText(p->covarStdError, p->covarStdError * scale).c_str());
    // The leading tab leaves the corner cell empty, so the column names stand over the values and
    // not over the row names.
    fprintf(f, "\nCovariance Matrix:\n\n\t");
    for (ParamInfo* p : params) fprintf(f, "%s\t", p->name);
    for (size_t r = 0; r < params.size(); r++) {
        fprintf(f, "\n%s\t", params[r]->name);
        // Only the lower triangle with its diagonal is written, unscaled: the first row has one
        // value, the third has three.
        for (size_t c = 0; c <= r; c++) fprintf(f, "%g\t", covarianceAt(fd, (int)r, (int)c));
    }
    fprintf(f, "\n\n");
}

// The member's summary line: series value, then value and error per fitted parameter.
std::string summaryLine(FitData& fd, KineticExperiment* e) {
    // The columns must match the heading built in writeAnalyticBody: the series value, then a
    // value and an error for each parameter. Two parameters give five columns.
    std::string line = seriesValueText(e) + "\t";
    std::vector<ParamInfo*> params = fittedParams(fd);
    double scale = fitErrorScaleFactor(fd);
    char text[64];
    for (size_t i = 0; i < params.size(); i++) {
        snprintf(text, sizeof text, "%g\t", params[i]->bestFitVal);
        line += text + fitErrorText(params[i]->covarStdError, params[i]->covarStdError * scale);
        // A tab separates the parameters and a newline follows the last. With no parameters the
        // loop never writes that newline, so it is added below.
        line += i + 1 < params.size() ? "\t" : "\n";
    }
    if (params.empty()) line += "\n";
    return line;
}

AnalyticReport writeAnalyticBody(FILE* f, FitData& fit) {
    AnalyticReport out;
    v2::ZTLVec<KineticExperiment*> series;
    KineticExperiment* first =
        fit.fitSystem && fit.fitSystem->experiments.count > 0 ? fit.fitSystem->experiments.vec[0] : nullptr;
    // Without a first experiment the series stays empty, n is 0, and both perMember and summary
    // remain 0.
    if (first) first->getSeries(series, 0);
    int n = (int)series.count;
    out.perMember = n >= 2 && fit.fitFuncType <= 17;
    // first cannot be null when it is used here: perMember needs two members, and those were read
    // from first.
    out.summary = out.perMember && first->getPrimarySeriesParameterInfo();
    if (first) out.seriesName = seriesTypeName(first, 0);
    fprintf(f, "Total Chi2   : %g\n", fit.chi2);
    fprintf(f, "Experiment   : ");
    // An experiment that kSystem does not hold has no window name, and the report then says that
    // the data came from the repository.
    std::string name = first ? windowName(first->id) : "";
    if (!name.empty()) fprintf(f, "%s\n\n", name.c_str());
    else fprintf(f, "(None - Fitting Repository Data)\n\n");
    std::string summary;
    if (out.summary) {
        // The heading takes its parameter names from the first member's fit, and the lines below
        // follow by position, so it relies on the members having the same parameters in the same
        // order.
        summary = std::string("\n") + kRule86 + "\nSeries Summary:\n\n" + seriesTypeName(first, 1) + "\t";
        for (ParamInfo* p : fittedParams(series[(size_t)0]->fitData)) summary += std::string(p->name) + "\tsigma\t";
        summary += "\n";
    }
    int sections = out.perMember ? n : 1;
    for (int i = 0; i < sections; i++) {
        KineticExperiment* e = out.perMember ? series[(size_t)i] : first;
        // In a series each section reads the member's own fit record. The fit passed in then
        // supplies only the total chi-square and the function type.
        FitData& fd = out.perMember ? e->fitData : fit;
        writeAnalyticSection(f, fd, e, i, out.perMember);
        if (out.summary) summary += summaryLine(fd, e);
    }
    // The summary is gathered while the sections are written and goes last, so the file ends with
    // the table of the whole series.
    if (out.summary) fprintf(f, "%s", summary.c_str());
    return out;
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

// Fitted observables over every experiment of the fit's system.
int fittedObservables(FitData& fit) {
    int n = 0;
    KineticSystem* sys = fit.fitSystem;
    for (int e = 0; sys && e < sys->experiments.count; e++) {
        fitDataContext& ctx = sys->experiments.vec[e]->fitContext;
        // A reopened fit has its flags from the file but no set-up context counting them.
        int slots = ctx.nObservables > 0 ? ctx.nObservables : FDC_FITOBSERVABLES_MAX;
        // The comparison turns each flag into 0 or 1, so a flag with another non-zero value still
        // counts once. The second bound keeps the index inside the flag array whatever
        // nObservables says.
        for (int j = 0; j < slots && j < FDC_FITOBSERVABLES_MAX; j++) n += ctx.observableFitEnabled[j] != 0;
    }
    return n;
}

std::string functionName(int type) {
    // Types above 17 are model fits. For the others the name is read from the widget that offers
    // the function, "ft3" for type 3; if that has no text, the report says "Function 3".
    if (type > 17) return "Fit to Model";
    char name[32];
    snprintf(name, sizeof name, "ft%d", type);
    ZUI* z = ZUI::zuiFindByName(name);
    if (z && z->has("text")) return z->getS("text", "");
    snprintf(name, sizeof name, "Function %d", type);
    return name;
}

void writeHeader(FILE* f, FitData& fit, int repo) {
    fprintf(f, "%s\n", kRule85);
    fprintf(f, "Fit results exported from file '%s'.\n", sharedText(kSystem.viewInfo, "filename", "").c_str());
    fprintf(f, "UTC Time: %s\n", zTimeGetUTCTimeStringNumeric(1, 0));
    fprintf(f, "Version : %s\n\n", getVersionString());
    fprintf(f, "\n%s\n", getTestConfigurationDesc());
    // Remembers whether either stop line was written, so the blank line after them appears only
    // when there is something to set apart.
    int stops = 0;
    if (fit.properties.has("fitStopReason")) {
        fprintf(f, "Fit stop reason: %s\n", sharedText(fit.properties, "fitStopReason", "").c_str());
        stops = 1;
    }
    if (fit.properties.has("fitStopStatus")) {
        fprintf(f, "Fit iterations/calls: %s\n", sharedText(fit.properties, "fitStopStatus", "").c_str());
        stops = 1;
    }
    if (stops) fprintf(f, "\n");
    fprintf(f, "Data to fit  : %s.\n", fit.typeOfDataToFit == DT_SIMULATED ? "Simulated Observable" : "Empirical Data");
    fprintf(f, "Fit Function : %s.\n", functionName(fit.fitFuncType).c_str());
    int observables = fittedObservables(fit);
    int experiments = fit.fitSystem ? fit.fitSystem->experiments.count : 0;
    // A repository fit has no model observables to speak of, so the same count is reported as data
    // traces.
    if (repo) fprintf(f, "Fit Domain   : %d data traces.\n", observables);
    else fprintf(f, "Fit Domain   : %d observable(s) over %d experiment(s).\n", observables, experiments);
    fprintf(f, "Fit Time     : %.3lf seconds\n\n", fit.properties.getD("fitTime", 0));
}

void saveError(const char* path) {
    // errno must still be that of the failed call, so it is read before anything else here runs,
    // and a caller must not do other work between the failure and this call.
    std::string text = zFileSaveFailureText(path, errno);
    trace("ERROR: %s\n", text.c_str());
    zuiMessageBox("File Save Error", text.c_str());
}

// The rate and amplitude plots of a series summary and the fit plot, beside the chosen file.
void drawAnalyticFigures(FitData& fit, const AnalyticReport& report, const std::string& reportPath,
                         const std::string& tablesPath, const std::string& filespec, const std::string& plotcfg,
                         int repo) {
    // These figures are drawn from the report file itself, so it must already be written. They
    // need a series summary, the plotting bridge and a function type from 1 to 8.
    if (report.summary && pythonIsAvailable() && fit.fitFuncType >= 1 && fit.fitFuncType <= 8) {
        if (char* eps = replaceExtension(filespec.c_str(), "rate.eps", true)) {
            // The returned name is copied into a string at once, so nothing here depends on how
            // long replaceExtension keeps it valid.
            std::string e = eps;
            plotRateVsConc(reportPath.c_str(), e.c_str(), report.seriesName.c_str(), "Rate", "b", "1");
        }
        // Function 1 gets the rate plot alone; types 2 to 8 also get the amplitude plot.
        if (fit.fitFuncType != 1) {
            if (char* eps = replaceExtension(filespec.c_str(), "amp.eps", true)) {
                std::string e = eps;
                plotRateVsConc(reportPath.c_str(), e.c_str(), report.seriesName.c_str(), "Amplitude", "a", "1");
            }
        }
    }
    KineticExperiment* first =
        fit.fitSystem && fit.fitSystem->experiments.count > 0 ? fit.fitSystem->experiments.vec[0] : nullptr;
    char* eps = replaceExtension(filespec.c_str(), ".eps", true);
    // With no experiment to plot or no name for the picture, the fit plot is skipped. The report
    // is already on disk by then and is not affected.
    if (!first || !eps) return;
    std::string e = eps;
    exportTevrolAnalyticFit(first, tablesPath.c_str(), e.c_str(), plotcfg.c_str(), fit.typeOfDataToFit == DT_EMPIRICAL,
                            repo);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

const char* getTestConfigurationDesc() {
    // The text is built in one static buffer, so the next call replaces it; use or copy it before
    // calling again.
    static char buffer[1024];
    buffer[0] = 0;
    auto line = [&](const char* format, auto... args) {
        char text[512];
        snprintf(text, sizeof text, format, args...);
        // A line is added whole or not at all, with room kept for the terminator: after 1000
        // characters a line of 23 fits and one of 24 is dropped. A later, shorter line may still
        // be added.
        if (strlen(buffer) + strlen(text) < sizeof buffer) strcat(buffer, text);
    };
    if (gAutotest) line("%s", autotestConfigLine().c_str());
    line("Fitter      : %s.\n", Kin_fitWhichFitter == 0 ? "GSL" : Kin_fitWhichFitter == 1 ? "Levmar" : "Other");
    // The settings below apply to Levmar only, so for another fitter the description ends here.
    if (Kin_fitWhichFitter != 1) return buffer;
    line("Levmar Box  : %d.\n", Kin_fitLevmarBox);
    line("Levmar Ln   : %d.\n", Kin_fitLevmarLn);
    line("Levmar Cycle: %d.\n", Kin_fitLevmarCycle);
    // The cycles are listed only when the fit is held to them. Both counts bound the loop because
    // the texts may be fewer than the paths, and a null text prints as empty.
    if (Kin_fitLevmarCycle)
        for (int i = 0; i < kSystemCycles.paths.count && i < kSystemCycles.pathsText.count; i++)
            line("  %d: %s\n", i + 1, kSystemCycles.pathsText.vec[i] ? kSystemCycles.pathsText.vec[i] : "");
    line("Levmar Linear: %d.\n", Kin_fitLevmarLinear);
    if (Kin_fitLevmarLinear)
        for (int i = 0; i < kSystemPaths.paths.count && i < kSystemPaths.pathsText.count; i++)
            line("  %d: %s\n", i + 1, kSystemPaths.pathsText.vec[i] ? kSystemPaths.pathsText.vec[i] : "");
    line("fitLevmarInitialMu: %g.\n", Kin_fitLevmarInitialMu);
    line("fitLevmarTol1: %g.\n", Kin_fitLevmarTol1);
    line("fitLevmarTol2: %g.\n", Kin_fitLevmarTol2);
    line("fitLevmarTol3: %g.\n", Kin_fitLevmarTol3);
    return buffer;
}

// Writes the body without the header into a file that the caller opened and will close. It reads
// lastModelFit, the kept copy, and not globalFit, which a later fit may have changed.
void writeModelFitResults(FILE* file) { writeModelBody(file, lastModelFit); }

namespace {

// A report of an analytic fit needs one that ended with a result: without it the file
// would describe no function over no data and the status line call it written. 1 when
// refused (the user told why).
int noAnalyticFitRefused(FitData& fit, int repo) {
    // The function type alone does not show a result: a failed fit keeps its type but is marked
    // "fitFailed", and a record without experiments has nothing to describe.
    int finished = fit.fitFuncType != FT_NONE && fit.fitFuncType != FT_MODEL && !fit.properties.getI("fitFailed", 0) &&
                   fit.fitSystem && fit.fitSystem->experiments.count > 0;
    if (finished) return 0;
    const char* why = repo ? "There is no analytic fit of repository data to export: fit a function under \"aFit\" first."
                           : "There is no analytic fit to export: fit a function to an observable first.";
    trace("Fit report not written: %s\n", why);
    zuiMessageBox("Nothing to Export", why, 1);
    return 1;
}

// A report of the model fit needs one to report (after a Discard with nothing before it
// there is none): refused with a box rather than a file of nothing called written.
int noModelFitRefused() {
    // Both tests are needed: the type says that the record is a model fit, and the system holds
    // the experiments that the report goes through.
    if (lastModelFit.fitFuncType == FT_MODEL && lastModelFit.fitSystem) return 0;
    const char* why = "There is no model fit to export: fit the model first.";
    trace("Fit report not written: %s\n", why);
    zuiMessageBox("Nothing to Export", why, 1);
    return 1;
}

}  // namespace

void handleKin_ExportFitResults(ZHashTable* msg) {
    WrittenFilesReport written("Fit report written", msg);
    std::string filespec = msg->getS("filespec", "");
    // Without a file name there is nothing to do, and no box is shown.
    if (filespec.empty()) return;
    int model = msg->getI("fitToModel", 0);
    // The model flag wins: a message that carries both is treated as a model report, so repo
    // cannot select another record or heading.
    int repo = !model && msg->getI("repo", 0);
    std::string plotcfg = msg->getS("plotcfg", "none");
    FitData& fit = model ? lastModelFit : repo ? repoFit : globalFit;
    // A running fit writes into its record; the report would read half-written results.
    if (fit.busy) {
        trace("Kin_ExportFitResults: refused while a fit runs on the record\n");
        zuiMessageBox("Fit Running", "The fit report can be written when the running fit has finished.");
        return;
    }
    if (!model && noAnalyticFitRefused(fit, repo)) return;
    if (model && noModelFitRefused()) return;
    // The report goes where the user pointed. With the plotting bridge the figures' tables
    // go beside their settings in the text folder; a self-test run keeps them beside the report.
    std::string path = filespec, tables = filespec;
    // Only analytic reports have figures, so only they need a separate place for tables. In the
    // other cases both paths remain the chosen file.
    if (!model && pythonIsAvailable() && !gAutotest) {
        char* sub = addSubfolder(filespec.c_str(), kExportTextFolder, true);
        if (!sub) {
            // The message is built from errno, so it is set here to name the cause: the path with
            // the subfolder added did not fit.
            errno = ENAMETOOLONG;
            saveError(filespec.c_str());
            return;
        }
        tables = sub;
    }
    // Filled inside the writer below and read after it, since the figures depend on how the body
    // was divided.
    AnalyticReport report;
    // The writer's result decides whether the save counts. A 0 leads to the error box, and then
    // neither the default path nor the figures are touched.
    int ok = zFileWriteReplacing(path.c_str(), "w", [&](FILE* f) {
        writeHeader(f, fit, repo);
        if (model) writeModelBody(f, fit);
        else report = writeAnalyticBody(f, fit);
        // The writers do not check their own prints. The stream remembers an earlier error, so
        // this one test covers them all.
        return ferror(f) ? 0 : 1;
    });
    if (!ok) {
        saveError(path.c_str());
        return;
    }
    // Only a successful save becomes the default for the next one.
    updateDefaultPaths(filespec.c_str(), "Kin_outputFitPath", "fit", 1);
    // Comes last because the figures read the finished report.
    if (!model) drawAnalyticFigures(fit, report, path, tables, filespec, plotcfg, repo);
}

void handleKin_ExportFitResultsAs(ZHashTable* msg) {
    int model = msg->getI("fitToModel", 0);
    int repo = msg->getI("repo", 0);
    std::string suffix = msg->getS("fileSuf", "");
    std::string ext = msg->getS("fileExt", "");
    // While a fit is running this test is skipped, because its record is not complete enough to
    // judge; the export handler refuses with its own box if the chosen record is busy.
    if (!model && !globalFit.busy && !repoFit.busy && noAnalyticFitRefused(repo ? repoFit : globalFit, repo)) return;
    if (model && noModelFitRefused()) return;
    // A model report has no figures to set up, and without the bridge none can be drawn, so a
    // plain file chooser is enough. Its message carries both flags on to the export handler.
    if (model || !pythonIsAvailable()) {
        char ok[96];
        snprintf(ok, sizeof ok, "type=Kin_ExportFitResults fitToModel=%d repo=%d", model, repo);
        zuiChooseFile("Save File", composeExportFilename("Kin_outputFitPath", suffix.c_str(), ext.c_str()), 0, ok,
                      nullptr, 0, nullptr);
        return;
    }
    // The selection may be none or out of date, so it is checked; without a valid one the dialog
    // opens with no defaults taken from an experiment.
    if (experimentSelected >= 0 && experimentSelected < kSystem.experiments.count) {
        KineticExperiment* e = kSystem.experiments.vec[experimentSelected];
        // Per-experiment settings stay with the project, as the export dialog keeps them.
        auto missing = [](const char* key) { return !projectOptions.has(key) && !options.has(key); };
        char key[96];
        const char* sources[] = {"exportSimEPSAxis1Label", "exportSimEPSAxis2Label"};
        const char* keys[] = {"exp%d_exportExpAfit_x_label", "exp%d_exportExpAfit_y_label"};
        // The axis labels of the simulation export serve as starting values. For experiment id 12
        // the first key is "exp12_exportExpAfit_x_label". A key found in either option table is
        // kept, so the user's own label is not overwritten.
        for (int i = 0; i < 2; i++) {
            snprintf(key, sizeof key, keys[i], e->id);
            if (missing(key) && e->viewInfo.has(sources[i]))
                projectOptions.putS(key, sharedText(e->viewInfo, sources[i], "").c_str());
        }
        snprintf(key, sizeof key, "exp%d_exportExpAfit_plot_sigma", e->id);
        if (missing(key)) projectOptions.putI(key, Kin_simExportDataSigma);
    }
    // The dialog gathers the file and plot settings and then sends the message named in
    // exportHandler, so the writing itself happens in handleKin_ExportFitResults.
    zMsgQueue("type=Kin_ExportDialog dlgName=exportData2Dialog expType='exportExpAfit' "
              "exportHandler=Kin_ExportFitResults dlgTitle='Export Fit' pathKey=Kin_outputDataPath fileSuf=-afit");
}

void handleKin_ExportRepoFitResultsAs(ZHashTable*) {
    if (!repoFit.busy && noAnalyticFitRefused(repoFit, 1)) return;
    if (!pythonIsAvailable()) {
        // Goes through the common handler with repo=1, which, as the bridge is absent, ends in the
        // plain file chooser.
        zMsgQueue("type=Kin_ExportFitResultsAs fileSuf=-rfit repo=1");
        return;
    }
    const char* type = "exportRFit";
    KineticSystem* sys = repoFit.fitSystem;
    KineticExperiment* first = sys && sys->experiments.count > 0 ? sys->experiments.vec[0] : nullptr;
    // The first measured trace decides the kind of plot. Each step is checked, so a missing
    // system, experiment or trace leaves the general type "exportRFit".
    KineticTrace* t = first && first->measured.count > 0 ? first->measured[(size_t)0] : nullptr;
    // A special type needs vsConcentration together with RateVs or AmpVs; if both of these are
    // set, the rate type is used.
    if (t && t->attributes.getI("vsConcentration", 0)) {
        if (t->attributes.getI("RateVs", 0)) type = "exportRateVsConcFit";
        else if (t->attributes.getI("AmpVs", 0)) type = "exportAmpVsConcFit";
    }
    // The handler named here is the repository one, which adds repo=1 to the dialog's answer; the
    // common handler would otherwise report globalFit.
    zMsgQueue("type=Kin_ExportDialog dlgName=exportData2Dialog expType=%s exportHandler=Kin_ExportRepoFitResults "
              "dlgTitle='Export Fit' pathKey=Kin_outputDataPath fileSuf=-rfit",
              type);
}

void handleKin_ExportRepoFitResults(ZHashTable* msg) {
    // Both paths come from the user: quoted, each stays one value whatever it holds.
    std::string file = escapeQuotes(msg->getS("filespec", ""), 1);
    std::string cfg = escapeQuotes(msg->getS("plotcfg", ""), 1);
    // Passes on the file and the plot settings only; fitToModel is left out and so reads as 0,
    // which lets repo=1 take effect.
    zMsgQueue("type=Kin_ExportFitResults repo=1 filespec='%s' plotcfg='%s'", file.c_str(), cfg.c_str());
}

namespace {

// The constructor of the one static object registers the handlers during static initialisation, so
// no other code has to call it. The names must match those used in the queued messages and in
// exportHandler.
struct ReportMessagesRegister {
    ReportMessagesRegister() {
        ZMsgRegister("Kin_ExportFitResults", handleKin_ExportFitResults);
        ZMsgRegister("Kin_ExportFitResultsAs", handleKin_ExportFitResultsAs);
        ZMsgRegister("Kin_ExportRepoFitResultsAs", handleKin_ExportRepoFitResultsAs);
        ZMsgRegister("Kin_ExportRepoFitResults", handleKin_ExportRepoFitResults);
    }
} reportMessagesRegister;

}  // namespace
