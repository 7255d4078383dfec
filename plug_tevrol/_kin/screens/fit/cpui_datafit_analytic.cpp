// cpui_datafit_analytic.cpp: fits of one of the seventeen empirical functions to single
// traces: of the selected experiment series ("experiment" side, 0) or of the selected
// repository row ("repository" side, 1, widget names prefixed "rd_"). The set-up of both
// sides, the table of initial guesses with the curve they give, the guesses remembered per
// project, and the request to the worker pool. Main thread only.
//
// The guesses records work on fitting systems of their own: a fit running on a worker owns
// fitSystem or repoSystem, and editing a guess must never rebuild what it reads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_field_source.h"
#include "kin_jobs.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "main.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

using KPI = KineticParameterInfo;

FitData userDirectedAFit;
FitData userDirectedAFit_repo;
KineticTrace userDirectedAFitEvalTrace;
KineticTrace userDirectedAFitEvalTrace_repo;

namespace {

// The guesses records' own fitting systems, one per side.
TevrolSystem& guessSystem(int repo) {
    static TevrolSystem systems[2];
    return systems[repo ? 1 : 0];
}

// The repository traces each side's guesses read, by id, in the order of the record's
// experiments, so that a trace the repository let go since the table was built (a delete,
// New, Open) is noticed before it is read.
std::vector<std::pair<int, KineticTrace*>> gGuessTraces[2];

FitData& guessRecord(int repo) { return repo ? userDirectedAFit_repo : userDirectedAFit; }
KineticTrace& guessCurve(int repo) { return repo ? userDirectedAFitEvalTrace_repo : userDirectedAFitEvalTrace; }
const char* prefix(int repo) { return repo ? "rd_" : ""; }

std::string sideName(int repo, const char* name) { return std::string(prefix(repo)) + name; }

void queueSet(const char* widget, const char* key, int val) {
    zMsgQueue("type=ZUISet key=%s val=%d toZUI=%s", key, val, widget);
}

int widgetShown(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && !z->getI("hidden", 0);
}

int widgetSelected(const std::string& name) {
    ZUI* z = ZUI::zuiFindByName(name.c_str());
    return z && z->getI("selected", 0);
}

// The guesses table of a side is in use while both its panel and the panel around it show.
int guessesShown(int repo) {
    return repo ? widgetShown("rawDataFittingPanel") && widgetShown("rd_analyticFitParamsPanel")
                : widgetShown("observableOptionsPanel") && widgetShown("analyticFitParamsPanel");
}

int hasExperiments(FitData& fd) { return fd.fitSystem && fd.fitSystem->experiments.count > 0; }

// A record's fit system, pointed at sys; a system the record owned goes first.
void pointAt(FitData& fd, KineticSystem& sys) {
    if (fd.ownsSystems && fd.fitSystem != &sys) fd.clearFitSystem();
    fd.fitSystem = &sys;
    fd.ownsSystems = false;
}

std::string savedGuessKey(int repo, int type, const char* name) {
    char key[96];
    snprintf(key, sizeof key, "afit%d_%d_%s", repo ? 1 : 0, type, name);
    return key;
}

// The repository traces of the selected row and the collection whose settings apply.
TraceCollection* selectedRepoTraces(v2::ZTLVec<KineticTrace*>& traces, int& isCollection) {
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    isCollection = 0;
    if (!row || !c) return nullptr;
    if (kind == 0) {
        isCollection = 1;
        projectData.getTracesFromCollection(*c, traces);
    } else if (row->userItem) {
        traces.add((KineticTrace*)row->userItem);
    }
    return c;
}

// Every trace the side's record reads is one the side listed, and each is still the
// repository's trace of its id. Addresses are only compared: a freed trace is never read.
int guessTracesLive(int repo) {
    std::vector<std::pair<int, KineticTrace*>>& listed = gGuessTraces[repo ? 1 : 0];
    KineticSystem* sys = guessRecord(repo).fitSystem;
    size_t k = 0;
    for (int i = 0; sys && i < sys->experiments.count; i++) {
        KineticExperiment* e = sys->experiments.vec[i];
        KineticTrace* t = e->measured.count ? e->measured[0] : nullptr;
        if (!t) continue;
        if (k >= listed.size() || listed[k].second != t) return 0;
        k++;
    }
    if (k != listed.size()) return 0;
    for (auto& t : listed)
        if (projectData.getTraceFromId(t.first) != t.second) return 0;
    return 1;
}

const char* guessesTableName(int repo) { return repo ? "rd_analyticFitParams" : "analyticFitParams"; }

// The function at the record's initial values on count abscissas over the first
// experiment's fit window, at absolute times (the plots draw it unshifted); 1 when drawn.
int drawGuessCurve(FitData& fd, KineticTrace& curve, int count) {
    KineticExperiment* first = fd.fitSystem->experiments.vec[0];
    fitDataContextSingle view(first->fitContext, fd.nDataPointsToFit, &fd);
    std::vector<double> u((size_t)count), q((size_t)FIT_FUNC_MAX_PARAMS), grad((size_t)FIT_FUNC_MAX_PARAMS);
    std::vector<int> varied((size_t)FIT_FUNC_MAX_PARAMS);
    if (!evaluateAnalyticFnWithLogTimescale(&view, u.data(), count)) {
        double span = view.windowEnd - view.windowBegin;
        for (int i = 0; i < count; i++) u[(size_t)i] = count > 1 ? span * i / (count - 1) : 0;
    }
    double* v = nullptr;
    fd.createParamVectorFromParams(&v, 0);
    int m = getParamsForAnalyticFn(&fd, q.data(), v, varied.data());
    free(v);
    if (m < 0) return 0;
    if (curve.rows != 1 || curve.colsAlloced < count) curve.init(1, count, 0, 0);
    curve.cols = 0;
    for (int i = 0; i < count; i++) {
        double f = empiricalModelValue(fd.fitFuncType, q.data(), fd.settings.polynomialDegree, u[(size_t)i],
                                       nullptr, nullptr);
        curve.add(view.windowBegin + u[(size_t)i], &f, nullptr, nullptr);
    }
    return 1;
}

// One row of the guesses table: label, hold-fixed box, value field.
ZUI* guessRow(ZUI* table, int repo, ParamInfo& p, const char* label) {
    ZUI* text = ZUI::factory(nullptr, "ZUIText");
    text->putS("text", label);
    text->attachTo(table);

    ZUI* hold = ZUI::factory(nullptr, "ZUICheckMulti");
    const char* name = escapeQuotes(p.name, 1);
    hold->putKeyStr("sendMsgOnSelect", "type=Kin_HoldAnalyticParamFixedChanged constraint=%d which='%s' repo=%d",
                    (int)CT_FIXED, name, repo);
    hold->putKeyStr("sendMsgOnUnselect", "type=Kin_HoldAnalyticParamFixedChanged constraint=%d which='%s' repo=%d",
                    (int)p.constraint, name, repo);
    holdFixedCheckLook(hold, p.constraint == CT_FIXED);
    hold->attachTo(table);

    ZUI* v = ZUI::factory(nullptr, "ZUIVar");
    v->putS("style", "styleKinTwiddler");
    fieldShowAnalyticGuess(v, repo, p.name);
    v->putS("type", "double");
    v->putI("stdNotationPowLimit", 3);
    v->putI("significantDigits", 3);
    v->putI("formatShortest", 1);
    v->putKeyStr("sendMsgOnVarChanging", "type=Kin_EvaluateAnalyticGuesses repo=%d", repo);
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_EvaluateAnalyticGuesses repo=%d param='%s'", repo, name);
    if (p.constraint == CT_NONNEGATIVE) v->putD("rangeLow", 0);
    v->putS("layout_cellFill", "w");
    v->attachTo(table);
    return v;
}

int isConstantTerm(const char* name) { return !strcmp(name, "c") || !strcmp(name, "C") || !strcmp(name, "a0"); }

// The constant term of the function: "c", else "C", else "a0"; null when it has none.
ParamInfo* constantTerm(FitData& fd) {
    for (const char* n : {"c", "C", "a0"})
        if (ParamInfo* p = fd.paramByName(n)) return p;
    return nullptr;
}

void buildGuessesTable(ZUI* table, int repo, FitData& fd) {
    v2::ZTLVec<ZUI*> fields;
    if (ParamInfo* c = constantTerm(fd)) fields.add(guessRow(table, repo, *c, "a0"));
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (!p || isConstantTerm(p->name)) continue;
        fields.add(guessRow(table, repo, *p, p->name));
    }
    setupZUIVarTabbing(fields);
}

// The fit request of a side cannot go on: the user is told why.
void refuse(const char* why) {
    trace("Analytic fit not started: %s\n", why);
    zuiMessageBox("Fit Not Started", why, 1);
}

void showPanelRunning() {
    zMsgQueue("type=ZUIShow toZUI=stopSingleFit");
    zMsgQueue("type=ZUIShow toZUI=rd_stopSingleFit");
    zMsgQueue("type=ZUIHide toZUI=performAnalyticFit");
    zMsgQueue("type=ZUIHide toZUI=rd_performAnalyticFit");
    queueSet("performModelFit1", "disabled", 1);
    queueSet("performModelFit2", "disabled", 1);
    zMsgQueue("type=ZUILayout");
}

// The guesses of the side replace the fit's parameters when they are in use and were made
// for the same function with the same parameters.
void takeGuesses(FitData& fit, int repo) {
    FitData& guesses = guessRecord(repo);
    if (!guessesShown(repo) || !hasExperiments(guesses) || guesses.fitFuncType != fit.fitFuncType) return;
    if (guesses.paramTotal() != fitFuncParamCount(fit.fitFuncType, Kin_fitPolynomialDegree)) return;
    fit.copyParams(guesses);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

int getFitFunctionOrdinal(int repo) {
    for (int i = 1; i < FT_MODEL; i++)
        if (widgetSelected(sideName(repo, "ft") + std::to_string(i))) return i;
    return 0;
}

void setupFitDataForAnalyticFit(FitData& fd) {
    zassert(fd.fitSystem);
    fd.fitFuncType = getFitFunctionOrdinal(0);
    fd.typeOfDataToFit = widgetSelected("dt1") ? DT_SIMULATED : widgetSelected("dt2") ? DT_EMPIRICAL : DT_SIMULATED;
    fd.clearParams();
    fd.contextsSetUp = 0;
    ZUI* options = ZUI::zuiFindByName("observableOptionsPanel");
    int which = options ? options->getI("whichObservable", 0) : 0;
    KineticSystem& sys = *fd.fitSystem;
    // Simulation jobs write the live experiments' traces under the structure lock.
    PMutexLock lock(kSystem.structureMutex);
    sys.copy(kSystem, 0, 0);
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return;
    v2::ZTLVec<KineticExperiment*> series;
    kSystem.experiments.vec[experimentSelected]->getSeries(series, 1);
    for (int k = 0; k < (int)series.count; k++) {
        if (!series[(size_t)k]) continue;
        KineticExperiment* copy = sys.copyExperiment(series[(size_t)k], 0, 1);
        copy->resetFitContext(0);
        // An empirical function fits the one observable chosen: the whole-spectra block is the
        // model fit's, and its spectra read as one trace are no data of this fit.
        copy->viewInfo.putS("spectralData", nullptr);
        if (which >= 0 && which < FDC_FITOBSERVABLES_MAX) copy->enableObservableFit(which, 0);
    }
}

// One member's measured trace: a copy of its own for a fit that runs on a worker while the
// window reads the repository, else the repository's trace itself.
void giveTrace(KineticExperiment* e, KineticTrace* t, int copyTraces) {
    e->measuredClear();
    e->measuredOwned = copyTraces ? 1 : 0;
    if (!copyTraces) {
        e->measured.add(t);
        return;
    }
    KineticTrace* own = new KineticTrace;
    {
        PMutexLock lock(projectData.mutex);
        own->copy(*t);
    }
    e->measured.add(own);
}

void repo_setupFitDataForAnalyticFit(FitData& fd, int copyTraces) {
    zassert(fd.fitSystem);
    KineticSystem& sys = *fd.fitSystem;
    fd.fitFuncType = getFitFunctionOrdinal(1);
    fd.typeOfDataToFit = DT_EMPIRICAL;
    fd.clearParams();
    fd.contextsSetUp = 0;
    sys.clear();
    sys.reactionsAddByFullText("A=B");

    v2::ZTLVec<KineticTrace*> traces;
    int isCollection = 0;
    TraceCollection* c = selectedRepoTraces(traces, isCollection);
    if (!c) return;
    ZHashTable& settings = c->properties;
    int concSeries = isCollection ? settings.getI("concSeries", 0) : 0;
    int logX = settings.getI("logX", 0);
    double begin = settings.getD("fitTimeBegin", 0);
    double end = settings.getD("fitTimeEnd", 1e200);
    fd.properties.putI("repoFitTraceId", settings.getI("id", 0));
    double last = 0;
    int anyPoints = 0;
    for (KineticTrace* t : traces) {
        if (!t || t->cols < 1) continue;
        last = anyPoints ? std::max(last, t->time[t->cols - 1]) : t->time[t->cols - 1];
        anyPoints = 1;
    }
    double windowEnd = std::min(end, anyPoints ? last : 0.0);
    if (traces.count == 0 || !traces[0]) return;

    KineticExperiment* master = sys.newExperiment();
    {
        char source[1024];
        int len = sizeof source;
        master->viewInfo.putS("name", traces[0]->attributes.getS("source", "Unknown source", source, &len));
    }
    master->viewInfo.putI("concSeries", concSeries);
    master->viewInfo.putI("plotLogX", logX);
    master->viewInfo.putI("obs0-plot", 1);
    master->viewInfo.putD("fitTimeBegin", begin);
    master->viewInfo.putD("fitTimeEnd", windowEnd);
    master->observableInstructions.add(strdup("A"));
    giveTrace(master, traces[0], copyTraces);
    master->mixstepSetDuration(0, windowEnd);
    master->resetFitContext(1);
    master->enableObservableFit(0, 0);
    int a = sys.reagentFindByName("A");
    for (int i = 1; i < (int)traces.count; i++) {
        if (!traces[(size_t)i]) continue;
        KineticExperiment* slave = sys.addSeriesExperiment(0, a, 0, 0);
        giveTrace(slave, traces[(size_t)i], copyTraces);
        slave->resetFitContext(1);
        slave->enableObservableFit(0, 0);
    }
    sys.allocParameterInfo(nullptr);
    for (int i = 0; i < sys.experiments.count; i++) {
        KineticExperiment* e = sys.experiments.vec[i];
        int count = 0;
        KPI* first = sys.paramGet(KPI::PI_INIT_COND, &count, i, 0);
        KineticTrace* t = e->measured.count ? e->measured[0] : nullptr;
        if (first && count > 0 && t) first->value = t->attributes.getD("concentration", -1);
    }
}

void analyticGuessesReset() {
    for (int repo = 0; repo < 2; repo++) {
        guessRecord(repo).clear();
        guessSystem(repo).clear();
        guessCurve(repo).cols = 0;
        gGuessTraces[repo].clear();
        if (ZUI* table = ZUI::zuiFindByName(guessesTableName(repo))) table->killChildren();
    }
}

int userDirectedAFitIsActive(int repo) { return guessesShown(repo) && hasExperiments(guessRecord(repo)); }

void saveFitDataParamValueForAnalyticFit(int repo, FitData& fd, ParamInfo& p) {
    projectOptions.putD(savedGuessKey(repo, fd.fitFuncType, p.name).c_str(), p.initValue);
}

int recallSavedFitDataParamValuesForAnalyticFit(int repo, FitData& fd) {
    int n = 0;
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (!p) continue;
        std::string key = savedGuessKey(repo, fd.fitFuncType, p->name);
        if (!projectOptions.has(key.c_str())) continue;
        p->initValue = projectOptions.getD(key.c_str(), p->initValue);
        n++;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_UpdateAnalyticFit(ZHashTable* msg) {
    zMsgQueue("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=%d", msg->getI("repo", 0) ? 1 : 0);
}

void handleKin_ResetAnalyticFitParams(ZHashTable* msg) {
    zMsgQueue("type=Kin_UpdateAnalyticFitUIAndEvaluate paramDefaults=1 repo=%d", msg->getI("repo", 0) ? 1 : 0);
}

void handleKin_PolynomialDegree(ZHashTable* msg) {
    int repo = msg->getI("repo", 0) ? 1 : 0;
    // The polynomial's coefficients are held in arrays of 64.
    Kin_fitPolynomialDegree = fitPolynomialDegree(msg->getI("val", Kin_fitPolynomialDegree));
    if (widgetSelected(sideName(repo, "ft9"))) zMsgQueue("type=Kin_PerformAnalyticFit repo=%d", repo);
}

void handleKin_UpdateAnalyticFitUIAndEvaluate(ZHashTable* msg) {
    int repo = msg->getI("repo", 0) ? 1 : 0;
    // A message may come for a side whose panel was never built (no experiment editor, or
    // the repository's fitting closed): there is nothing to show, and the record stays.
    if (!ZUI::zuiFindByName(guessesTableName(repo))) {
        trace("Analytic fit guesses: the %s panel is not built; nothing to update\n", repo ? "repository's" : "experiment's");
        return;
    }
    FitData& fd = guessRecord(repo);
    int type = getFitFunctionOrdinal(repo);
    if (ZUI* picture = ZUI::zuiFindByName(sideName(repo, "analyticFunctionImage").c_str())) {
        char file[32];
        snprintf(file, sizeof file, "afit%d.png", type);
        picture->putS("filename", type ? pluginPath(file) : "");
        picture->dirty(0, 0, 0, 0);
    }
    fd.clear();
    fd.settings = fitSettingsFromTuning();
    pointAt(fd, guessSystem(repo));
    gGuessTraces[repo].clear();
    if (repo) {
        // Only the window reads the guesses' system: the repository's own traces will do.
        repo_setupFitDataForAnalyticFit(fd, 0);
        KineticSystem& sys = *fd.fitSystem;
        for (int i = 0; i < sys.experiments.count; i++) {
            KineticExperiment* e = sys.experiments.vec[i];
            KineticTrace* t = e->measured.count ? e->measured[0] : nullptr;
            if (t) gGuessTraces[1].push_back({t->attributes.getI("id", -1), t});
        }
    } else {
        setupFitDataForAnalyticFit(fd);
    }
    ZUI* table = ZUI::zuiFindByName(guessesTableName(repo));
    if (!table) return;
    table->killChildren();
    guessCurve(repo).cols = 0;
    if (fd.fitFuncType == FT_NONE || !hasExperiments(fd)) {
        ZUI::layoutRequest();
        return;
    }
    fd.fitSystem->compile();
    if (!setupExpFitDataContexts(fd, 9999) || fd.paramTotal() == 0) {
        trace("Analytic fit guesses: the selected data give no points to guess from\n");
        // Where the guesses would stand, the user reads why there are none.
        std::string why = fitSetupRefusal();
        if (!why.empty()) kinMakeText(table, why.c_str(), sideName(repo, "analyticFitWhy"))->putI("wordWrap", 1);
        fd.contextsSetUp = 0;
        ZUI::layoutRequest();
        return;
    }
    if (!msg->getI("paramDefaults", 0)) recallSavedFitDataParamValuesForAnalyticFit(repo, fd);
    buildGuessesTable(table, repo, fd);
    ZUI::layoutRequest();
    zMsgQueue("type=Kin_EvaluateAnalyticGuesses repo=%d", repo);
}

void handleKin_HoldAnalyticParamFixedChanged(ZHashTable* msg) {
    int repo = msg->getI("repo", 0) ? 1 : 0;
    int constraint = msg->getI("constraint", 0);
    const char* which = msg->getS("which", "");
    ParamInfo* p = guessRecord(repo).paramByName(which);
    // The table may have been rebuilt for another function since the click.
    if (!p || constraint < CT_FREE || constraint > CT_BOUNDED) {
        trace("Analytic fit guesses: no parameter '%s' with constraint %d; ignored\n", which, constraint);
        return;
    }
    p->constraint = (constraintType)constraint;
}

void handleKin_EvaluateAnalyticGuesses(ZHashTable* msg) {
    int repo = msg->getI("repo", 0) ? 1 : 0;
    FitData& fd = guessRecord(repo);
    KineticTrace& curve = guessCurve(repo);
    if (!hasExperiments(fd) || !fd.contextsSetUp || fd.fitFuncType == FT_NONE) return;
    if (repo && !guessTracesLive(1)) {
        trace("Analytic fit guesses: a repository trace was deleted; the table is rebuilt\n");
        fd.contextsSetUp = 0;
        curve.cols = 0;
        zMsgQueue("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=1");
        return;
    }
    if (curve.rows == 0) curve.init(1, ANALYTIC_PREVIEW_POINTS, 0, 0);
    fd.settings.polynomialDegree = Kin_fitPolynomialDegree;
    // chi2 at the guesses on the points of the first member, which the curve shows: the
    // evaluation reads that member's data only, so it must not be handed the count of the
    // whole series. The residuals' own curve goes to a scratch trace.
    int seriesPoints = fd.nDataPointsToFit;
    fd.nDataPointsToFit = fd.fitSystem->experiments.vec[0]->viewInfo.getI("nDataPointsToFit", 0);
    if (fd.nDataPointsToFit > 0) {
        KineticTrace atData;
        atData.init(1, fd.nDataPointsToFit, 0, 0);
        evaluateFitFunctionAtInitialParamGuesses(fd, &atData);
    }
    fd.nDataPointsToFit = seriesPoints;
    if (!drawGuessCurve(fd, curve, ANALYTIC_PREVIEW_POINTS)) curve.cols = 0;
    if (msg->has("param")) {
        if (ParamInfo* p = fd.paramByName(msg->getS("param", ""))) saveFitDataParamValueForAnalyticFit(repo, fd, *p);
    }
}

void handleKin_PerformAnalyticFit(ZHashTable* msg) {
    int repo = msg->getI("repo", 0) ? 1 : 0;
    // The worker owns the record and its system while a fit or DuvAvovi job runs. The
    // refit that follows the model after a simulation (queued by the per-frame update,
    // without "repo") was not asked for by the user: it is dropped without a box.
    if (kinJobIsOpen()) {
        if (msg->has("repo"))
            refuse("A fit or DuvAvovi computation is running. Stop it before starting another fit.");
        else
            trace("Analytic refit after a simulation dropped: a fit or DuvAvovi computation is running\n");
        return;
    }
    if (!Kin_threadPool || !g_pThreadPool) {
        refuse("Fits run on the worker pool, which is switched off.");
        return;
    }
    if (fitterMissingRefused("Fit Not Started")) return;
    if (getFitFunctionOrdinal(repo) == FT_NONE) {
        refuse("Choose a function to fit.");
        return;
    }
    FitData& fit = repo ? repoFit : globalFit;
    fitRecordKeepForSave();
    if (repo) {
        repoFit.normalizeType = globalFit.normalizeType;
        repoFit.forceNormalizeType = globalFit.forceNormalizeType;
        pointAt(repoFit, repoSystem);
        repo_setupFitDataForAnalyticFit(repoFit);
    } else {
        pointAt(globalFit, fitSystem);
        setupFitDataForAnalyticFit(globalFit);
        ZHashTable saved(64);
        kSystem.saveParameterInfo(saved);
        PMutexLock lock(fitSystem.structureMutex);
        fitSystem.allocParameterInfo(&saved);
    }
    if (!hasExperiments(fit)) {
        refuse(repo ? "Select a trace or a collection of traces in the Data Repository to fit."
                    : "Select an experiment with the observable to fit.");
        return;
    }
    fit.settings = fitSettingsFromTuning();
    takeGuesses(fit, repo);
    {
        PMutexLock lock(fit.fitSystem->structureMutex);
        fit.fitSystem->compile();
    }
    if (!TP_REQUEST_fit(&fit, repo ? "repo=1" : "")) {
        refuse("The worker pool did not take the fit.");
        return;
    }
    kinJobOpen(KJ_FIT);
    showPanelRunning();
}

namespace {

ZMsgRegister registerUpdateAnalyticFit("Kin_UpdateAnalyticFit", handleKin_UpdateAnalyticFit);
ZMsgRegister registerResetAnalyticFitParams("Kin_ResetAnalyticFitParams", handleKin_ResetAnalyticFitParams);
ZMsgRegister registerPolynomialDegree("Kin_PolynomialDegree", handleKin_PolynomialDegree);
ZMsgRegister registerUpdateAnalyticFitUIAndEvaluate("Kin_UpdateAnalyticFitUIAndEvaluate",
                                                     handleKin_UpdateAnalyticFitUIAndEvaluate);
ZMsgRegister registerHoldAnalyticParamFixedChanged("Kin_HoldAnalyticParamFixedChanged",
                                                    handleKin_HoldAnalyticParamFixedChanged);
ZMsgRegister registerEvaluateAnalyticGuesses("Kin_EvaluateAnalyticGuesses", handleKin_EvaluateAnalyticGuesses);
ZMsgRegister registerPerformAnalyticFit("Kin_PerformAnalyticFit", handleKin_PerformAnalyticFit);

}  // namespace
