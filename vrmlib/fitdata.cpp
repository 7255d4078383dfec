// The per-experiment fit context and the fit record: construction, copy and destruction.
#include "fitdata.h"

#include <cstring>

#include "kineticbase.h"
#include "zplatform.h"

// ---------------------------------------------------------------------------
// fitDataContext
// ---------------------------------------------------------------------------

fitDataContext::fitDataContext()
    : nObservables(0), windowBegin(0.0), windowEnd(0.0), spectralResiduals(nullptr) {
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
    if (&src == this) return;
    clearEvalTraces();
    nObservables = src.nObservables;
    windowBegin = src.windowBegin;
    windowEnd = src.windowEnd;
    spectralResiduals = src.spectralResiduals;
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) {
        observableFitEnabled[i] = src.observableFitEnabled[i];
        spareFitFlags[i] = src.spareFitFlags[i];
        nPointsToFit[i] = src.nPointsToFit[i];
        firstPoint[i] = src.firstPoint[i];
        dataTrace[i] = src.dataTrace[i];
        dataRow[i] = src.dataRow[i];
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
      logRates(0),
      residualSign(0),
      fnCount(0),
      jacCount(0) {}

FitData::~FitData() {
    clear();
}

void FitData::clear() {
    if (ownsSystems) {
        // The Jacobian system may be the fit system itself.
        if (jacSystem != fitSystem) delete jacSystem;
        delete fitSystem;
    }
    fitSystem = nullptr;
    jacSystem = nullptr;
    ownsSystems = false;
    busy = 0;
    fitFuncType = 0;
    typeOfDataToFit = 0;
    normalizeType = (::normalizeType)0;
    forceNormalizeType = 0;
    // Parameters are made only by the fitting code; none exist before it does.
    zassert(paramsByName.numRecords == 0);
    paramsByName.clear();
    paramsByOrder.clear();
    paramsByFitIndex.clear();
    nDataPointsToFit = 0;
    contextsSetUp = 0;
    properties.clear();
    chi2 = 0.0;
    dof = 0;
    gammaQ = 0.0;
    sigma = 0.0;
    covariance.clear();
    jacobian = nullptr;
    logRates = 0;
    residualSign = 0;
    fnCount = 0;
    jacCount = 0;
}

void FitData::copy(FitData& src, KineticSystem* fitSys, KineticSystem* jacobianSystem,
                   bool ownCopies) {
    if (&src == this) return;
    clear();
    if (fitSys || jacobianSystem) {
        fitSystem = fitSys;
        jacSystem = jacobianSystem;
        ownsSystems = ownCopies;
    } else {
        // Shared: the source keeps them.
        fitSystem = src.fitSystem;
        jacSystem = src.jacSystem;
        ownsSystems = false;
    }
    busy = src.busy;
    fitFuncType = src.fitFuncType;
    typeOfDataToFit = src.typeOfDataToFit;
    normalizeType = src.normalizeType;
    forceNormalizeType = src.forceNormalizeType;
    zassert(src.paramsByName.numRecords == 0);
    nDataPointsToFit = src.nDataPointsToFit;
    contextsSetUp = src.contextsSetUp;
    properties.copyFrom(src.properties);
    chi2 = src.chi2;
    dof = src.dof;
    gammaQ = src.gammaQ;
    sigma = src.sigma;
    covariance.copy(src.covariance);
    logRates = src.logRates;
    residualSign = src.residualSign;
    fnCount = src.fnCount;
    jacCount = src.jacCount;
}
