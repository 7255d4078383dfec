// cpui_datafit_request.cpp: "Kin_PerformModelFit": the checks and warnings of a global fit
// request, the fitting copy of the model, the two passes of series scale factors, and the
// stop and abort messages.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zui.h"

using KPI = KineticParameterInfo;

namespace {

const char* const kSigmaText =
    "You have chosen to fit with sigma-based normalization, but some of the data being fit has no "
    "such information available.\n\nYou are advised to estimate the standard deviation (sigma) of your "
    "data by fitting an analytic function to the data in the Data Repository as described in the "
    "instruction manual.";

const char* const kZeroRateText =
    "You have chosen to fit with constraints on thermodynamic cycles or equilibrium products for paths, "
    "but at least one rate constant in these cycles/paths is zero, making the system inconsistent.  You "
    "may choose to Continue, in which case arbitrarily small values will be used in place of zero to "
    "allow computations to be made, or you may cancel and either remove the constraints, or set the "
    "appropriate rate constants to non-zero values.";

const char* const kNothingText = "Nothing appears to be selected for fitting.";

const char* const kAbortTexts[] = {
    "The fit could not be computed. Please ensure observables + data are setup correctly.",
    "No parameters are enabled for fitting. Please ensure the observables do not have null columns.",
    "There are more parameters to fit than there are data points.",
};

// Series scale constants: "scale_" with the master's number and the member's letters.
const char* const kScalePattern = "scale_\\d+[a-z]";

// The Jacobian copy of the fit system; globalFit points at it without owning it.
TevrolSystem* gJacobianSystem = nullptr;

void queueSet(const char* widget, const char* key, int val) {
    zMsgQueue("type=ZUISet key=%s val=%d toZUI=%s", key, val, widget);
}

// An observable's slot key of an experiment's attributes; absent plot flags read as shown,
// as the experiment editor shows them.
int observablePlotted(KineticExperiment* flags, int i) {
    char key[48];
    snprintf(key, sizeof key, "obs%d-plot", i);
    return flags->viewInfo.getI(key, 1);
}

int observableCount(KineticExperiment* e) {
    return e->observableInstructions.count + (e->equilibriumExperiment ? e->reagentCount() : 0);
}

// Step 2 of the set-up for one experiment: enables its qualifying observables (on it, or
// on its whole series) and appends their weighting; returns how many qualified.
int enableQualifyingObservables(FitData& fd, KineticExperiment* e, KineticExperiment* flags, int wholeSeries,
                                int total3D, v2::ZTLVec<normalizeType>& types) {
    int spectral = e->viewInfo.has("spectralData") && (e->isMaster() || !e->isEquilibriumOrPulseChase());
    int n = 0;
    int count = observableCount(e);
    for (int i = 0; i < count && i < FDC_FITOBSERVABLES_MAX; i++) {
        if (!observablePlotted(flags, i)) continue;
        KineticTrace* m = i < (int)e->measured.count ? e->measured[(size_t)i] : nullptr;
        int points = m ? m->cols : 0;
        if (points <= 0 && !(spectral && total3D)) continue;
        e->enableObservableFit(i, wholeSeries);
        types.add((normalizeType)(points > 0 ? getEffectiveNormalizeType(&fd, m) : 3));
        n++;
        if (spectral && total3D) break;
    }
    return n;
}

// The experiments a request of the domain looks at: the selected one's series, or all.
std::vector<KineticExperiment*> domainExperiments(int domain) {
    std::vector<KineticExperiment*> out;
    if (domain == 1) {
        if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return out;
        v2::ZTLVec<KineticExperiment*> series;
        kSystem.experiments.vec[experimentSelected]->getSeries(series, 1);
        for (int k = 0; k < (int)series.count; k++)
            if (series[(size_t)k]) out.push_back(series[(size_t)k]);
    } else {
        for (int i = 0; i < kSystem.experiments.count; i++) out.push_back(kSystem.experiments.vec[i]);
    }
    return out;
}

// 1 when an observable of e holds data; *shown is set when one of those is shown too.
int holdsData(KineticExperiment* e, KineticExperiment* flags, int* shown) {
    int any = 0;
    for (int i = 0; i < observableCount(e) && i < (int)e->measured.count; i++) {
        KineticTrace* m = e->measured[(size_t)i];
        if (!m || m->cols <= 0) continue;
        any = 1;
        if (observablePlotted(flags, i)) *shown = 1;
    }
    return any;
}

}  // namespace

std::string nothingToFitText(int domain) {
    std::vector<KineticExperiment*> all = domainExperiments(domain);
    if (all.empty())
        return domain == 1 ? "No experiment is selected. Select one in the Experiments section, or use Fit All."
                           : "There is no experiment. Make one with New Experiment in the Experiments section.";
    int withData = 0, includedWithData = 0, shown = 0;
    for (KineticExperiment* e : all) {
        KineticExperiment* flags = domain == 1 ? all[0] : e;
        int shownHere = 0;
        if (!holdsData(e, flags, &shownHere)) continue;
        withData++;
        int excluded = domain == 2 && e->viewInfo.getI("excludeFromGlobalFits", 0);
        if (!excluded) includedWithData++;
        if (!excluded && shownHere) shown = 1;
    }
    if (!withData)
        return std::string("No data is assigned to ") +
               (domain == 1 ? "the selected experiment or its series" : "any experiment") +
               ". Drag a trace from the Data Repository onto an experiment's observable, then fit.";
    if (!includedWithData)
        return "Every experiment with data is excluded from global fitting ('Exclude from Global Fitting' in the "
               "Experiment Editor). Include one, or select it and use Fit Series.";
    if (!shown)
        return "The data are assigned only to observables that their plots do not show. Show them in the "
               "experiment's plot to fit them.";
    return kNothingText;
}

int noParameterFree() {
    ZRegExp scale(kScalePattern);
    for (KPI& p : kSystem.paramInfo) {
        if (!p.fitFlag) continue;
        // A series' scale factors are held in the first pass: they alone leave nothing to fit.
        if (p.type == KPI::PI_OBS_CONST && scale.test(p.name)) continue;
        return 0;
    }
    return 1;
}

namespace {

int setupDomainSeries(FitData& fd, KineticSystem& fitSys, int total3D, v2::ZTLVec<normalizeType>& types) {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return 0;
    v2::ZTLVec<KineticExperiment*> series;
    kSystem.experiments.vec[experimentSelected]->getSeries(series, 1);
    KineticExperiment* first = series.count ? series[0] : nullptr;
    int n = 0;
    for (int k = 0; k < (int)series.count; k++) {
        if (!series[(size_t)k]) continue;
        KineticExperiment* copy = fitSys.copyExperiment(series[(size_t)k], 0, 1);
        copy->resetFitContext(0);
        n += enableQualifyingObservables(fd, copy, first, 0, total3D, types);
    }
    return n;
}

int setupDomainAll(FitData& fd, KineticSystem& fitSys, int total3D, v2::ZTLVec<normalizeType>& types) {
    int n = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (e->viewInfo.getI("excludeFromGlobalFits", 0)) continue;
        e->resetFitContext(0);
        int q = enableQualifyingObservables(fd, e, e, 1, total3D, types);
        n += q;
        if (!q) continue;
        fitSys.copyExperiment(e, 0, 1);
        if (e->viewInfo.getI("isEquilibrium", 0) || e->viewInfo.getI("isPulseChase", 0)) {
            v2::ZTLVec<KineticExperiment*> pair;
            int count = e->getSeries(pair, 1);
            zassert(count == 2 && "Wrong exp count in eq series!");
            fitSys.copyExperiment(pair[1], 0, 1);
        }
    }
    return n;
}

void showPanelRunning(int domain) {
    const char* pressed = domain == 1 ? "performModelFit1" : "performModelFit2";
    const char* other = domain == 1 ? "performModelFit2" : "performModelFit1";
    datafitStopInPlaceOf(pressed);
    queueSet("performAnalyticFit", "disabled", 1);
    zMsgQueue("type=ZUIShow toZUI=stopMultiFit");
    zMsgQueue("type=ZUIHide toZUI=%s", pressed);
    queueSet(other, "disabled", 1);
    // The previous fit's row does not apply to the one that runs; it stays where it is, so
    // that nothing under it moves.
    for (const char* b : kPreviousFitRow) queueSet(b, "disabled", 1);
    zMsgQueue("type=ZUIHide toZUI=fitResultPanel");
    zMsgQueue("type=ZUILayout");
}

void rebuildJacobianSystem() {
    TevrolSystem* old = gJacobianSystem;
    gJacobianSystem = new TevrolSystem;
    KineticSystem& fit = *globalFit.fitSystem;
    gJacobianSystem->copy(fit, 1, jacobianCalculationNeedsExperimentData(&fit));
    gJacobianSystem->compile();
    globalFit.jacSystem = gJacobianSystem;
    delete old;
}

// The warnings that the user may override: 1 when one was shown and the request stops.
// The re-sent request carries the requester's keys (a batch fit's among them), so that the
// fit the user lets go on still reports to its requester.
std::string appendedKeysOf(const std::string& appended) {
    return appended.empty() ? std::string() : " msgAppend='" + appended + "'";
}

int sigmaWarningShown(ZHashTable* msg, int domain, int refit, int n, v2::ZTLVec<normalizeType>& types,
                      const std::string& appended) {
    if (n < 2 || globalFit.forceNormalizeType || msg->getI("warnedAboutNormalization", 0)) return 0;
    int count = 0;
    const char* names = getNormalizeTypeString(types, &count);
    if (!strstr(names ? names : "", "None")) return 0;
    char fitAnyway[128];
    snprintf(fitAnyway, sizeof fitAnyway, "type=Kin_PerformModelFit domain=%d refit=%d warnedAboutNormalization=1",
             domain, refit);
    std::string fitAnywayMsg = fitAnyway + appendedKeysOf(appended);
    zuiMessageBox("Sigma Unavailable", kSigmaText, 1, fitAnywayMsg.c_str(),
                  "type=Kin_SelectRawDataUsedByActiveExperiment; type=Kin_ShowRawDataFitting set=1; "
                  "type=Kin_ZuiControlPanelTop zui=rawDataContainerPanel",
                  "Fit Anyway", "Estimate...");
    return 1;
}

int zeroRateWarningShown(ZHashTable* msg, int domain, int refit, const std::string& appended) {
    if (msg->getI("warnedAboutZeroRates", 0)) return 0;
    int cycles = Kin_fitLevmarCycle && kSystemCycles.paths.count > 0;
    int paths = Kin_fitLevmarLinear && kSystemPaths.paths.count > 0;
    if (!cycles && !paths) return 0;
    int zero = (cycles && kSystemCycles.pathsContainsZeroRate(1)) || (paths && kSystemPaths.pathsContainsZeroRate(1));
    if (!zero) return 0;
    char cont[160];
    snprintf(cont, sizeof cont,
             "type=Kin_PerformModelFit domain=%d refit=%d warnedAboutNormalization=%d warnedAboutZeroRates=1", domain,
             refit, msg->getI("warnedAboutNormalization", 0));
    std::string contMsg = cont + appendedKeysOf(appended);
    zuiMessageBox("Rate-constant of 0 in Path", kZeroRateText, 1, contMsg.c_str(), "", "Continue", "Cancel");
    return 1;
}

// Fresh fit or refine: fitSystem fits exactly what the user marked in the live model.
int prepareParameters(int refit) {
    ZHashTable saved(64);
    kSystem.saveParameterInfo(saved);
    {
        PMutexLock lock(fitSystem.structureMutex);
        fitSystem.allocParameterInfo(&saved);
        fitSystem.compile();
    }
    int fixed = fixSeriesScalingFactors(fitSystem);
    if (refit) {
        globalFit.copyBestFitValuesToInitialValues();
        // A refine starts its first pass with the factors held, as a fresh fit does.
        ZRegExp scale(kScalePattern);
        for (int i = 0; i < globalFit.paramTotal(); i++) {
            ParamInfo* p = globalFit.paramByOrder(i);
            if (p && scale.test(p->name)) p->constraint = CT_FIXED;
        }
    }
    return fixed;
}

// The scale-factor pass: the live model shows the freed factors as fitted.
void copyObservableFitFlagsToModel() {
    for (KPI& p : fitSystem.paramInfo) {
        if (p.type != KPI::PI_OBS_CONST) continue;
        KPI* live = kSystem.paramGetByName(p.name);
        zassert(live && "kpSys");
        live->fitFlag = p.fitFlag;
    }
}

// A refine needs the fit it refines; after a load or reset there is none to continue.
int canRefine() {
    return globalFit.fitFuncType == FT_MODEL && globalFit.fitSystem == &fitSystem && fitSystem.experiments.count > 0 &&
           globalFit.paramTotal() > 0;
}

void startFit(const std::string& appended) {
    if (Kin_threadPool && g_pThreadPool) {
        // A refused request has no job to report its end: the run ends here, or the panel
        // and the busy gate would wait for it forever.
        if (!TP_REQUEST_fit(&globalFit, appended.c_str()))
            zMsgQueue("type=Kin_DataFitComplete valid=0 aborted=1 analytic=0");
        return;
    }
    // Without the pool the fit runs here, blocking the window, and reports as a worker would.
    fitRequest = 0;
    globalFit.settings = fitSettingsFromTuning();
    fitTakeConstraintRows(globalFit);
    fit(globalFit, 1, appended.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up helpers
// ---------------------------------------------------------------------------

// Such an experiment cannot be simulated: its data would be fitted against no curve.
std::string invalidObservableText(int domain) {
    std::vector<KineticExperiment*> all = domainExperiments(domain);
    for (KineticExperiment* e : all) {
        if (domain == 2 && e->viewInfo.getI("excludeFromGlobalFits", 0)) continue;
        int shown = 0;
        if (!holdsData(e, domain == 1 ? all[0] : e, &shown) || e->observableInstructionsValid()) continue;
        char name[320] = "";
        int len = sizeof name - 1;
        e->viewInfo.getS("name", "", name, &len);
        return std::string(*name ? name : "An experiment") +
               " has an observable expression that is not valid, so it cannot be simulated and its data "
               "cannot be fitted. Correct the expression in its Observables list, or exclude the experiment "
               "from global fitting, and fit again.";
    }
    return "";
}

int setupFitDataForModelFit(FitData& fd, KineticSystem& fitSys, int domain, v2::ZTLVec<normalizeType>& types) {
    // Simulation jobs write the live experiments' traces under the structure lock.
    PMutexLock lock(kSystem.structureMutex);
    fitSys.copy(kSystem, 0, 0);
    if (fd.ownsSystems && fd.fitSystem != &fitSys) fd.clearFitSystem();
    fd.fitSystem = &fitSys;
    fd.ownsSystems = false;
    fd.contextsSetUp = 0;
    fd.fitFuncType = FT_MODEL;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    fd.clearParams();
    fd.normalizeType = globalFit.normalizeType;
    fd.forceNormalizeType = globalFit.forceNormalizeType;
    int total3D = globalFit.properties.getI("fitSpectraTotal3D", 0);
    int n = 0;
    if (domain == 1)
        n = setupDomainSeries(fd, fitSys, total3D, types);
    else if (domain == 2)
        n = setupDomainAll(fd, fitSys, total3D, types);
    int masters = 0;
    char key[32];
    for (int i = 0; i < fitSys.experiments.count; i++) {
        KineticExperiment* e = fitSys.experiments.vec[i];
        if (!e->isMaster()) continue;
        snprintf(key, sizeof key, "eid%d", masters++);
        fd.properties.putI(key, e->id);
    }
    fd.properties.putI("nExp", masters);
    return n;
}

int fixSeriesScalingFactors(KineticSystem& sys) {
    ZRegExp scale(kScalePattern);
    int n = 0;
    for (KPI& p : sys.paramInfo) {
        if (p.type != KPI::PI_OBS_CONST || !scale.test(p.name)) continue;
        p.fitFlag = 0;
        n++;
    }
    return n;
}

void unfixSeriesScalingFactorsBySSE(TevrolSystem& sys, FitData& fd) {
    std::vector<std::string> references;
    for (int i = 0; i < sys.experiments.count; i++) {
        KineticExperiment* master = sys.experiments.vec[i];
        if (!master->isMaster() || master->mixstepIndexForSeries < 0) continue;
        v2::ZTLVec<KineticExperiment*> series;
        master->getSeries(series, 0);
        zassert(series.count > 0 && "minExp");
        KineticExperiment* best = nullptr;
        double least = 1e100;
        // The fit leaves its copies simulated at the best values but their residuals as they
        // were before it: the SSE that picks the reference is the first pass's own.
        normalizeType mode = fd.forceNormalizeType ? fd.normalizeType : (normalizeType)7;
        for (int k = 0; k < (int)series.count; k++) {
            KineticExperiment* e = series[(size_t)k];
            if (!e) continue;
            e->computeSSEPerObservable(mode, nullptr);
            double sse = e->getExpSSE();
            if (sse < least) {
                least = sse;
                best = e;
            }
        }
        zassert(best && "minExp");
        best->viewInfo.lock();
        const char* name = best->viewInfo.getS("name", "", nullptr, nullptr, 1);
        std::string rest = strlen(name) > 11 ? std::string(name + 11) : std::string();
        best->viewInfo.unlock();
        references.push_back("scale_" + rest);
    }
    ZRegExp scale(kScalePattern);
    int box = Kin_fitLevmarBox && Kin_fitWhichFitter == 1;
    for (KPI& p : sys.paramInfo) {
        if (p.type != KPI::PI_OBS_CONST || !scale.test(p.name)) continue;
        bool reference = false;
        for (const std::string& r : references) reference = reference || r == p.name;
        if (reference) continue;
        ParamInfo* pi = fd.paramByName(p.name);
        // A constant that left the model during the first pass has nothing to free.
        if (!pi) {
            trace("Scale factor %s is not a parameter of the fit; left fixed\n", p.name);
            continue;
        }
        p.fitFlag = 1;
        pi->constraint = box ? CT_BOUNDED : CT_NONNEGATIVE;
    }
}

int jacobianCalculationNeedsExperimentData(KineticSystem* sys) {
    for (int i = 0; sys && i < sys->experiments.count; i++)
        if (sys->experiments.vec[i]->viewInfo.has("amplitudesSVD")) return 1;
    return 0;
}

std::string datafitAppendedKeys(const char* text) {
    ZRegExp token("^[A-Za-z_][A-Za-z0-9_]*=[-+.A-Za-z0-9_]*$");
    std::string out, piece;
    std::string all = text ? text : "";
    all += ' ';
    for (char c : all) {
        if (c != ' ' && c != '\t') {
            piece += c;
            continue;
        }
        if (piece.empty()) continue;
        if (token.test(piece.c_str())) {
            if (!out.empty()) out += ' ';
            out += piece;
        } else {
            trace("Fit request: appended text '%s' is not key=value; dropped\n", piece.c_str());
        }
        piece.clear();
    }
    return out;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

int fitterMissingRefused(const char* title) {
    // Levenberg-Marquardt is the one fitter there is; another choice would end without a result.
    if (Kin_fitWhichFitter == 1) return 0;
    const char* why =
        "Only the Levenberg-Marquardt fitter is available: check \"Levenberg-Marquardt\" in the fit options.";
    trace("%s: %s\n", title, why);
    zuiMessageBox(title, why, 1);
    return 1;
}

void handleKin_PerformModelFit(ZHashTable* msg) {
    int domain = 0;  // 1 the selected series, 2 every experiment
    if (!zMsgIntIn(msg, "domain", 1, 2, &domain)) return;
    int scalePass = msg->getI("fitScaleFactors", 0);
    int refit = msg->getI("refit", 0);
    // The worker owns globalFit, fitSystem and the Jacobian copy while it runs. A scale-factor
    // pass comes from the completion of the fit before it, whose job no longer reads them.
    if (kinJobOpenKind() == KJ_DUVAVOVI || globalFit.busy || (!scalePass && kinJobIsOpen())) {
        trace("Fit request refused: a fit or DuvAvovi computation is running\n");
        zuiMessageBox("Fit Not Started",
                      "A fit or DuvAvovi computation is running. Stop it before starting another fit.", 1);
        return;
    }
    if (fitterMissingRefused("Fit Not Started")) return;
    // A second pass continues the fit before it; without one there is nothing to free.
    if (scalePass && !canRefine()) {
        trace("Fit request: no first pass to continue with the scale factors; ignored\n");
        return;
    }
    // A second pass goes on with the record its first pass was requested with.
    if (!scalePass) fitRecordKeepForSave();
    // What this fit replaces, for its Discard; kept only once the fit really starts.
    std::string before;
    if (!scalePass && !fitRecordsSnapshot(before)) trace("Fit request: the fit records could not be kept for Discard\n");
    gLastFitDomain = domain;
    gRefitCount = refit ? gRefitCount + 1 : 0;
    if (gRefitCount && !scalePass && !canRefine()) {
        trace("Refine: no fit to continue; a fresh fit starts instead\n");
        gRefitCount = 0;
    }
    std::string appended = datafitAppendedKeys(msg->getS("msgAppend", ""));

    if (!scalePass && !gRefitCount) {
        v2::ZTLVec<normalizeType> types;
        int n = setupFitDataForModelFit(globalFit, fitSystem, domain, types);
        if (sigmaWarningShown(msg, domain, refit, n, types, appended)) return;
        if (zeroRateWarningShown(msg, domain, refit, appended)) return;
        if (n == 0) {
            zuiMessageBox("Nothing to Fit", nothingToFitText(domain).c_str(), 1);
            return;
        }
        std::string invalid = invalidObservableText(domain);
        if (!invalid.empty()) {
            zuiMessageBox("Fit Not Started", invalid.c_str(), 1);
            return;
        }
        if (noParameterFree()) {
            zuiMessageBox("Nothing to Fit",
                          "Every rate constant and every other parameter is held fixed, so the fit has nothing to "
                          "change. Free at least one in the Model section's rates table and fit again.",
                          1);
            return;
        }
    }
    int fixedScale = 0;
    if (!scalePass) {
        fixedScale = prepareParameters(gRefitCount);
    } else {
        globalFit.copyBestFitValuesToInitialValues();
        unfixSeriesScalingFactorsBySSE(fitSystem, globalFit);
    }
    if (fixedScale) {
        appended += " fitScaleFactors=1";
    } else if (scalePass) {
        appended += " normalizeByScaleFactorsQuery=1";
        copyObservableFitFlagsToModel();
    }
    if (appended.size() >= sizeof(TPFitArgs::msgAppend)) {
        zuiMessageBox("Fit Not Started", "The fit request carries too long a text.", 1);
        return;
    }
    showPanelRunning(domain);
    int previousRun = kinJobRun(KJ_FIT);
    int run = kinJobOpen(KJ_FIT);
    if (scalePass) datafitFitsBeforeRunContinues(previousRun, run);
    else if (!before.empty()) datafitKeepFitsBefore(std::move(before), run);
    rebuildJacobianSystem();
    stdErrBoundFits.clear(true);
    Kin_PlotBestModelFit = 1;
    queueSet("plotBestModelFit", "selected", 1);
    startFit(appended);
}

void handleKin_StopFitting(ZHashTable*) {
    trace("****************** ABORTING FIT!\n");
    if (kinJobDuvAvoviWorking()) {
        TP_REQUEST_duvAvovi(nullptr);
    } else if (Kin_threadPool) {
        TP_REQUEST_fit(nullptr, nullptr);
        // A fit stopped before its job started never reports: see that the panel leaves
        // its running state all the same.
        if (int run = kinJobRun(KJ_FIT)) zMsgQueue("type=Kin_FitStopCheck run=%d", run);
    }
}

void handleKin_FitStopCheck(ZHashTable* msg) {
    int run = msg->getI("run", 0);
    if (!run || run != kinJobRun(KJ_FIT)) return;
    // A fit that works ends at its next evaluation and queues its completion before it
    // ends; a check queued after that end comes after the completion, which ends the run.
    if (kinJobWorkerMayWrite()) {
        zMsgQueue("type=Kin_FitStopCheck run=%d __countdown__=1", run);
        return;
    }
    if (!msg->getI("confirm", 0)) {
        zMsgQueue("type=Kin_FitStopCheck run=%d confirm=1 __countdown__=1", run);
        return;
    }
    trace("Fit stopped before it started\n");
    zMsgQueue("type=Kin_DataFitComplete valid=0 aborted=1 analytic=0");
}

const char* fitAbortedText(int reason) { return kAbortTexts[reason >= 0 && reason <= 2 ? reason : 0]; }

void handleKin_FitAbortedByProgram(ZHashTable* msg) {
    const char* text = fitAbortedText(msg->getI("reason", 0));
    queueSet("rd_performAnalyticFit", "hidden", 0);
    queueSet("rd_performAnalyticFit", "disabled", 0);
    int off = kSystem.experiments.count == 0 || !modelValid;
    for (const char* b : {"performModelFit1", "performModelFit2"}) {
        queueSet(b, "hidden", 0);
        queueSet(b, "disabled", off);
    }
    queueSet("rd_stopSingleFit", "hidden", 1);
    // Nothing runs any more: the stop button would stop nothing.
    queueSet("stopMultiFit", "hidden", 1);
    Kin_PlotBestModelFit = 0;
    queueSet("plotBestModelFit", "selected", 0);
    int run = kinJobRun(KJ_FIT);
    kinJobClose(run);
    datafitFitsBeforeDropFor(run);
    zuiMessageBox("Fit Aborted", text, 1);
    trace("WARNING: Fit Aborted: %s\n", text);
    globalFitToModelUICreate();
}
