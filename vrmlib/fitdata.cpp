// The per-experiment fit context and the fit record: lifecycle, systems, parameter
// tables and the exchange of values with a model.
#include "fitdata.h"

#include <cstring>
#include <vector>

#include "kineticbase.h"
#include "zplatform.h"
#include "ztrace.h"

// ---------------------------------------------------------------------------
// fitDataContext
// ---------------------------------------------------------------------------

fitDataContext::fitDataContext()
    : nObservables(0), windowBegin(0.0), windowEnd(0.0), spectralResiduals(nullptr) {
    // Null traces matter most here: clearEvalTraces deletes whatever each slot holds, so a slot
    // left unset would make the destructor or the first copy free a stray pointer.
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) {
        observableFitEnabled[i] = 0;
        spareFitFlags[i] = 0;
        nPointsToFit[i] = 0;
        firstPoint[i] = 0;
        dataTrace[i] = nullptr;
        dataRow[i] = 0;
        evalTrace[i] = nullptr;
    }
}

fitDataContext::~fitDataContext() {
    clearEvalTraces();
}

void fitDataContext::clearEvalTraces() {
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) {
        delete evalTrace[i];
        evalTrace[i] = nullptr;
    }
}

void fitDataContext::copy(const fitDataContext& src) {
    // Copying onto itself must stop here, since the next step deletes this context's traces, which
    // would then also be the source's.
    if (&src == this) return;
    clearEvalTraces();
    nObservables = src.nObservables;
    windowBegin = src.windowBegin;
    windowEnd = src.windowEnd;
    // Shared pointer, as are the dataTrace entries below: both contexts then refer to the same
    // data, which must outlive them both.
    spectralResiduals = src.spectralResiduals;
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) {
        observableFitEnabled[i] = src.observableFitEnabled[i];
        spareFitFlags[i] = src.spareFitFlags[i];
        nPointsToFit[i] = src.nPointsToFit[i];
        firstPoint[i] = src.firstPoint[i];
        dataTrace[i] = src.dataTrace[i];
        dataRow[i] = src.dataRow[i];
        // A slot without a trace in src stays null, because clearEvalTraces has already nulled it.
        if (src.evalTrace[i]) {
            evalTrace[i] = new KineticTrace;
            evalTrace[i]->copy(*src.evalTrace[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// FitData
// ---------------------------------------------------------------------------

FitData::FitData()
    : busy(0),
      fitSystem(nullptr),
      jacSystem(nullptr),
      ownsSystems(false),
      fitFuncType(0),
      typeOfDataToFit(0),
      normalizeType((::normalizeType)0),
      forceNormalizeType(0),
      paramsByName(64),
      paramsByOrder(64),
      paramsByFitIndex(64),
      nDataPointsToFit(0),
      contextsSetUp(0),
      properties(64),
      chi2(0.0),
      dof(0),
      gammaQ(0.0),
      sigma(0.0),
      jacobian(nullptr),
      jacobianTolerance(kJacobianRoundingTolerance),
      jacobianFailure(nullptr),
      logRates(0),
      residualSign(0),
      fnCount(0),
      jacCount(0) {
    // The initialisers must come first: clear reads ownsSystems and the system pointers to decide
    // what to delete.
    clear();
}

FitData::FitData(FitData& src) : FitData() {
    // Null systems with ownCopies false make the new record borrow src's systems. Its destructor
    // leaves them alone, so they must outlive it.
    copy(src, nullptr, nullptr, false);
}

FitData::~FitData() {
    clear();
}

void FitData::clearFitSystem() {
    if (ownsSystems) {
        // The Jacobian system may be the fit system itself.
        if (jacSystem != fitSystem) delete jacSystem;
        delete fitSystem;
    }
    // Resetting pointers and flag together makes a second call harmless and keeps borrowed systems
    // from being deleted later.
    fitSystem = nullptr;
    jacSystem = nullptr;
    ownsSystems = false;
}

void FitData::clear() {
    busy = 0;
    clearFitSystem();
    fitFuncType = 0;
    typeOfDataToFit = 0;
    normalizeType = (::normalizeType)0;
    clearParams();
    nDataPointsToFit = 0;
    contextsSetUp = 0;
    chi2 = 0.0;
    dof = 0;
    gammaQ = 0.0;
    sigma = 0.0;
    covariance.clear();
    properties.clear();
    jacobian = nullptr;
    jacobianTolerance = kJacobianRoundingTolerance;
    jacobianFailure = nullptr;
    logRates = 0;
    residualSign = 0;
}

void FitData::copy(FitData& src, KineticSystem* fitSys, KineticSystem* jacobianSystem,
                   bool ownCopies) {
    if (&src == this) return;
    // Deletes the systems this record owns, so fitSys and jacobianSystem must not be among them.
    // It also leaves jacobian, jacobianTolerance and jacobianFailure at their defaults; they are
    // not taken from src, as they describe a Jacobian the record does not own.
    clear();
    // The flag is taken over as it stands, so a copy made of a running fit is itself marked busy
    // until someone resets it.
    busy = src.busy.load();
    setupKineticSystems(&src, fitSys, jacobianSystem, ownCopies);
    fitFuncType = src.fitFuncType;
    typeOfDataToFit = src.typeOfDataToFit;
    normalizeType = src.normalizeType;
    forceNormalizeType = src.forceNormalizeType;
    settings = src.settings;
    copyParams(src);
    nDataPointsToFit = src.nDataPointsToFit;
    contextsSetUp = src.contextsSetUp;
    chi2 = src.chi2;
    dof = src.dof;
    gammaQ = src.gammaQ;
    sigma = src.sigma;
    covariance.copy(src.covariance);
    properties.copyFrom(src.properties);
    logRates = src.logRates;
    residualSign = src.residualSign;
}

void FitData::setupKineticSystems(FitData* src, KineticSystem* fit, KineticSystem* jac,
                                  bool copySystems) {
    // Runs before the arguments are looked at, so a system already owned by this record must not
    // be passed back in. With src null, the given systems are simply adopted.
    clearFitSystem();
    if (src && !copySystems) {
        if (!fit) fit = src->fitSystem;
        if (!jac) jac = src->jacSystem;
    }
    fitSystem = fit;
    jacSystem = jac;
    if (src && copySystems) {
        // In copy mode nulls are not replaced by src's systems: a null fit stays null, and then
        // jac is not filled either.
        if (fit && src->fitSystem) {
            fit->copy(*src->fitSystem, 1, 1);
            fit->compile();
        }
        // The Jacobian system is copied from the new fit system, not from src's Jacobian system,
        // so fit has to be filled first. Only the last argument depends on src's Jacobian system:
        // whether it has measured data. When jac and fit are one object, the single copy serves
        // both.
        if (jac && fit && jac != fit) {
            jac->copy(*fit, 1, jacSystemHasData(src->jacSystem));
            jac->compile();
        }
    }
    // From here clearFitSystem deletes both systems, so with copySystems set the caller must have
    // allocated them with new and must not delete them.
    ownsSystems = copySystems;
}

int jacSystemHasData(KineticSystem* system) {
    if (!system) return 0;
    for (int i = 0; i < system->experiments.count; i++) {
        if (system->experiments.vec[i]->measuredHasAnyData()) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// FitData: parameters
// ---------------------------------------------------------------------------

void FitData::fileParam(ParamInfo* p, int position) {
    paramsByName.putP(p->name, p);
    // The key is the raw bytes of the int, so lookups must pass an int of the same size, as
    // paramByOrder does.
    paramsByOrder.bputP(&position, sizeof position, p);
    // Parameters that are not varied share the index -1 and would collide under one key.
    if (p->fitIndex != -1) paramsByFitIndex.bputP(&p->fitIndex, sizeof p->fitIndex, p);
}

int FitData::addParameter(const char* name, double value, ::paramType type,
                          constraintType constraint) {
    // Has to precede the constructor, which treats an overlong name as a programming error.
    if (!fitParamNameFits(name, "name", name)) return 0;
    ParamInfo* p = new ParamInfo(name, value, type, constraint);
    // Read before filing, so the count is the next free position: with three parameters at 0, 1
    // and 2, the new one gets 3. No entry is made in paramsByFitIndex.
    int position = paramTotal();
    paramsByName.putP(p->name, p);
    paramsByOrder.bputP(&position, sizeof position, p);
    return 1;
}

ParamInfo* FitData::paramByName(const char* name) {
    return (ParamInfo*)paramsByName.getp(name, nullptr);
}

ParamInfo* FitData::paramByOrder(int position) {
    return (ParamInfo*)paramsByOrder.bgetp(&position, sizeof position, nullptr);
}

ParamInfo* FitData::paramByFitIndex(int fitIndex) {
    return (ParamInfo*)paramsByFitIndex.bgetp(&fitIndex, sizeof fitIndex, nullptr);
}

int FitData::fitIndexByParamName(const char* name) {
    for (int i = 0; i < paramsByName.size; i++) {
        ParamInfo* p = (ParamInfo*)paramsByName.getValp(i);
        if (p && !strcmp(p->name, name)) return p->fitIndex;
    }
    // Differs from -1, which means that the parameter exists but is not varied.
    return -2;
}

// A type of -1 counts every kind, and withRatios matters only together with onlyFitted. With three
// free, one ratio and one fixed parameter, the result is 5 without onlyFitted, 3 with it, and 4
// with both flags.
int FitData::paramCount(::paramType type, int onlyFitted, int withRatios) {
    int n = 0;
    for (int i = 0; i < paramTotal(); i++) {
        ParamInfo* p = paramByOrder(i);
        if (!p || (type != -1 && p->paramType != type)) continue;
        if (onlyFitted && !p->usedByFit() && !(withRatios && p->constraint == CT_RATIO)) continue;
        n++;
    }
    return n;
}

// Deleted by position: a damaged record may hold two parameters of one name, and
// then only the later one is found by name.
void FitData::clearParams() {
    // The three tables hold the same pointers, so the objects are deleted through this one alone,
    // before the tables are emptied.
    for (int i = 0; i < paramsByOrder.size; i++) delete (ParamInfo*)paramsByOrder.getValp(i);
    paramsByName.clear();
    paramsByOrder.clear();
    paramsByFitIndex.clear();
}

void FitData::copyParams(FitData& src) {
    if (&src == this) return;
    clearParams();
    int n = src.paramTotal();
    for (int i = 0; i < n; i++) {
        ParamInfo* from = src.paramByOrder(i);
        // Positions must run from 0 to n-1 without gaps; a hole would mean a damaged table.
        zassert(from);
        // The copy carries fitIndex along, so all three tables are rebuilt with the same keys as
        // in src.
        fileParam(new ParamInfo(*from), i);
    }
}

void FitData::swapParamDataPreservingNames(ParamInfo* a, ParamInfo* b) {
    // Names and fit indices stay put because the tables file the objects under them. For a = (k1,
    // index 0, value 2) and b = (k2, index 1, value 5), the two copies swap everything, then the
    // names and indices are swapped back, giving a = (k1, 0, 5) and b = (k2, 1, 2).
    ParamInfo t(*a);
    a->copy(*b);
    b->copy(t);
    // Right now a holds b's old name, so b must be restored before the next line overwrites it.
    memcpy(b->name, a->name, sizeof b->name);
    memcpy(a->name, t.name, sizeof a->name);
    b->fitIndex = a->fitIndex;
    a->fitIndex = t.fitIndex;
}

void FitData::copyBestFitValuesToInitialValues() {
    for (int i = 0; i < paramTotal(); i++) {
        if (ParamInfo* p = paramByOrder(i)) p->initValue = p->bestFitVal;
    }
}

void FitData::resetBestFitValueLast() {
    for (int i = 0; i < paramTotal(); i++) {
        if (ParamInfo* p = paramByOrder(i)) p->bestFitValLast = 0.0;
    }
}

void FitData::clearConstraintType(constraintType ct) {
    for (int i = 0; i < paramTotal(); i++) {
        ParamInfo* p = paramByOrder(i);
        if (!p || p->constraint != ct) continue;
        // fitIndex is left alone, so a freed parameter is still not in the fitter's vector until
        // indices are assigned again.
        p->constraint = CT_FREE;
        if (ct == CT_RATIO) {
            p->ratio = 1.0;
            memset(p->ratioMasterParamName, 0, sizeof p->ratioMasterParamName);
        }
    }
}

namespace {
// Declared ahead because modelParamOf needs it; the definition follows in the later unnamed
// namespace, which is the same one within this source.
std::string fitKeyOf(KineticSystem& system, KineticParameterInfo& k);

// The model parameter of a fit parameter: by name, or by the key that carries the
// experiment and mixing step of an initial concentration; null when the model has none.
KineticParameterInfo* modelParamOf(KineticSystem& system, const char* name) {
    if (KineticParameterInfo* k = system.paramGetByName(name)) return k;
    for (size_t i = 0; i < system.paramInfo.size(); i++) {
        if (fitKeyOf(system, system.paramInfo[i]) == name) return &system.paramInfo[i];
    }
    return nullptr;
}
}  // namespace

int FitData::setupParamRatioConstraintsFromSystem(KineticSystem& system) {
    // Old links go first, so a parameter that has left its group in the model becomes free instead
    // of following its former master.
    clearConstraintType(CT_RATIO);
    int refused = 0;
    std::vector<ParamInfo*> group;
    for (int g = 2; g <= 255; g++) {
        group.clear();
        // Members are gathered in position order, and the null master passed below makes the first
        // one the master: for positions 1, 4 and 6, parameters 4 and 6 follow 1. A group of one
        // gets no link.
        for (int i = 0; i < paramTotal(); i++) {
            ParamInfo* p = paramByOrder(i);
            KineticParameterInfo* k = p ? modelParamOf(system, p->name) : nullptr;
            if (k && k->group == g) group.push_back(p);
        }
        if (!group.empty()) refused += setupRatioConstraints(group.data(), (int)group.size(), nullptr);
    }
    return refused;
}

// ---------------------------------------------------------------------------
// FitData: exchange with a model
// ---------------------------------------------------------------------------

namespace {

// The record's name for a model parameter: initial concentrations exist once per
// experiment and mixing step, and carry both ids.
std::string fitKeyOf(KineticSystem& system, KineticParameterInfo& k) {
    if (k.type != KineticParameterInfo::PI_INIT_COND) return k.name;
    // Indices outside the model's lists give an empty key, which callers must treat as no name.
    if (k.experiment < 0 || k.experiment >= system.experiments.count || k.mixstep < 0 ||
        k.mixstep >= MAX_MIX_STEPS)
        return std::string();
    KineticExperiment* e = system.experiments.vec[k.experiment];
    // Built from the ids, not the list indices: concentration A in the experiment with id 3 and
    // the mixing step with id 1 becomes "A_e3_m1".
    return fitInitCondParamName(k.name, e->id, e->mixsteps[k.mixstep].id);
}

}  // namespace

void FitData::copyValuesToKineticSystem(KineticSystem& system, int useBestFit) {
    for (size_t i = 0; i < system.paramInfo.size(); i++) {
        KineticParameterInfo& k = system.paramInfo[i];
        std::string key = fitKeyOf(system, k);
        ParamInfo* p = key.empty() ? nullptr : paramByName(key.c_str());
        // Model parameters without a counterpart in the record keep their value. Ratio parameters
        // get their own stored value; it is not recomputed from the master here.
        if (p) k.value = useBestFit ? p->bestFitVal : p->initValue;
    }
}

void FitData::copyBestFitValuesToKineticSystem(KineticSystem& system) {
    copyValuesToKineticSystem(system, 1);
}

void FitData::copyInitialValuesToKineticSystem(KineticSystem& system) {
    copyValuesToKineticSystem(system, 0);
}
