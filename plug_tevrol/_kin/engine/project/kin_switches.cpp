// kin_switches.cpp: the values of a project stored in their readers' types after a file is
// read.
#include "kin_switches.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kin_duvavovi2.h"
#include "kin_project.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "ztrace.h"

namespace {

// The patterns here must stay whole key names without "*". isProjectOptionSwitch compares them
// with strcmp, so a wildcard row would convert values at a load and yet not be recognised when a
// key is looked up by name.
const KineticAttributeType kProjectOptionSwitches[] = {
    {"plotObservableBounds", zhS32, 1},      {"plotStdErrBounds", zhS32, 1},
    {"plotBestModelFit", zhS32, 1},          {"includeNonRateParamsInDuvavovi", zhS32, 1},
    {"continuousSim", zhS32, 1},             {"rateBoundariesDisplay", zhS32, 1},
    {"rateDependencyDisplay", zhS32, 1},     {"constantBoundariesDisplay", zhS32, 1},
    {"initConcFitDisplay", zhS32, 1},        {"fitLevmarBox", zhS32, 1},
    {"fitLevmarLn", zhS32, 1},               {"fitLevmarCycle", zhS32, 1},
    {"fitLevmarLinear", zhS32, 1},           {"forceHomogenousNormalization", zhS32, 1},
    {"ExperimentEditorPlotSingle", zhS32, 1}, {"DataRepoPlotSingle", zhS32, 1},
    {"generateSpectralDifference", zhS32, 1},
};

// The model's attributes that the plug-in reads with typed getters (the kinetic core
// types its own when it reads the record).
const KineticAttributeType kModelTypes[] = {
    {"visualizeModel", zhS32, 1},
    {"modelFitIcons", zhS32, 1},
    {"modelReactionNumbers", zhS32, 1},
    {"modelRepeatReactionUI", zhS32, 1},
    {"ea_kcal", zhS32, 1},
    {"freeEnergyPathOverlap", zhS32, 1},
    {"feJoules", zhS32, 1},
    {"feTemp", zhDBL, 0},
    {"feTrans", zhDBL, 0},
    {"feLigand-*", zhDBL, 0},
    {"EQPATH:*", zhDBL, 0},
    {"stateTransX", zhFLT, 0},
    {"stateTransY", zhFLT, 0},
    {"state*-x", zhFLT, 0},
    {"state*-y", zhFLT, 0},
    {"filename", zhSTR, 0},
    {"reactionText", zhSTR, 0},
    {"preprocessReactionsInputText", zhSTR, 0},
    {"freeEnergyReactionText", zhSTR, 0},
    {"pathConstraintsReactionText", zhSTR, 0},
    {"thermoCyclesReactionText", zhSTR, 0},
};

// A "*" stands for the varying part of a key, and a 1 in the last column marks a switch. A file's
// "obs2-plot" of 5 is therefore stored as 1, while its "obs2-color" of 5 stays 5. Marking a count,
// an index or a colour as a switch would flatten its value to 1 at the load.
const KineticAttributeType kExperimentTypes[] = {
    {"expPlot", zhS32, 1},
    {"plotCombined", zhS32, 1},
    {"autoScalePlot", zhS32, 1},
    {"plotSimSteps", zhS32, 1},
    {"thickLines", zhS32, 1},
    {"plotLogX", zhS32, 1},
    {"eqStepsExp", zhS32, 1},
    {"eqMixstepDomainBefore", zhS32, 0},
    {"eqPlotSmoothingBefore", zhS32, 0},
    {"plotResiduals", zhS32, 1},
    {"excludeFromGlobalFits", zhS32, 1},
    {"customWeightingProfile", zhS32, 1},
    {"customWeightingProfile_decay", zhS32, 1},
    {"singleMolecule", zhS32, 1},
    {"fitSeriesWithScaling", zhS32, 1},
    {"fitSeriesWithOffset", zhS32, 1},
    {"incrementalTitration", zhS32, 1},
    {"useTitrationProfile", zhS32, 1},
    {"obs*-plot", zhS32, 1},
    {"singleMoleculeRate*", zhS32, 1},
    {"obs*-color", zhS32, 0},
    {"observableSpectraId*", zhS32, 0},
    {"amplitudesSVD", zhS32, 0},
    {"concSeries", zhS32, 0},
    {"displayObservableSSE", zhS32, 0},
    {"eigenCountSVD", zhS32, 0},
    {"hasObservableSpectra", zhS32, 0},
    {"hasTransformedObservables", zhS32, 0},
    {"mixstepSelected", zhS32, 0},
    {"nDataPointsToFit", zhS32, 0},
    {"plotTransformedObservables", zhS32, 0},
    {"spectraSVD", zhS32, 0},
    {"spectralData", zhS32, 0},
    {"svdCoefsUpdated", zhS32, 0},
    {"fitTimeBegin", zhDBL, 0},
    {"fitTimeEnd", zhDBL, 0},
    {"fitWeight", zhDBL, 0},
};

// The same rows serve globalFit and lastModelFit. A reader has to ask for the type given here:
// "utc" is unsigned, for instance, so a getter for signed integers does not fit it. Change a type
// only together with its readers.
const KineticAttributeType kFitTypes[] = {
    {"fitSpectraComponentsPerExperiment", zhS32, 1},
    {"fitSpectraAllowNegativeAbsorbance", zhS32, 1},
    {"fitSpectraTotal3D", zhS32, 1},
    {"aborted", zhS32, 0},
    {"errorsScaledBySigma", zhS32, 0},
    {"fitCopiedToModel", zhS32, 0},
    {"fitDomain", zhS32, 0},
    {"fitFailed", zhS32, 0},
    {"fitReturnValue", zhS32, 0},
    {"fitSpectra", zhS32, 0},
    {"fitWeighted", zhS32, 0},
    {"includeNonRateParams", zhS32, 0},
    {"unboundedLower", zhS32, 0},
    {"BW_chi2mult", zhDBL, 0},
    {"fitTime", zhDBL, 0},
    {"spectraResidualSSE", zhDBL, 0},
    {"offsetConstantL", zhDBL, 0},
    {"offsetConstantU", zhDBL, 0},
    {"scaleConstantL", zhDBL, 0},
    {"scaleConstantU", zhDBL, 0},
    {"fitNormalization", zhSTR, 0},
    {"fitStopReason", zhSTR, 0},
    {"fitWarning", zhSTR, 0},
    {"fitWeightingProfile", zhSTR, 0},
    {"undeterminedWhy", zhSTR, 0},
    {"spectraFitPriorUTC", zhU32, 0},
    {"utc", zhU32, 0},
};

const KineticAttributeType kCollectionSwitches[] = {
    {"logX", zhS32, 1}, {"logZ", zhS32, 1}, {"animate", zhS32, 1}, {"plot", zhS32, 1}};
const KineticAttributeType kTraceSwitches[] = {{"plot", zhS32, 1}};
const KineticAttributeType kDuvAvoviSwitches[] = {{"enabled", zhS32, 1}};

// N is deduced from the array itself, so the count passed on follows the table when rows are added
// or removed. This works only with a real array; a pointer to the rows would not compile.
template <size_t N>
int typed(ZHashTable& table, const KineticAttributeType (&types)[N]) {
    return kineticRecordAttributesTyped(table, types, (int)N);
}

}  // namespace

void boundProjectOptionSwitches(ZHashTable& options) {
    // The options are no shared table: a text no switch reads as stays as it was, and
    // refuses nothing.
    std::string why = kineticRecordRefusal();
    typed(options, kProjectOptionSwitches);
    // typed can replace the refusal text, which is why it was copied beforehand. Putting it back
    // keeps an earlier refusal of some other record readable for the caller that reports it.
    kineticRecordRefusalSet(why.c_str());
}

// The match is exact and case-sensitive, and a null key gives 0.
int isProjectOptionSwitch(const char* key) {
    for (const KineticAttributeType& s : kProjectOptionSwitches)
        if (key && !strcmp(s.pattern, key)) return 1;
    return 0;
}

int typeLoadedModel(KineticSystem& s) {
    int ok = typed(s.viewInfo, kModelTypes);
    // typed stands before "&& ok" so that it runs for each experiment even after a failure. If the
    // first of three fails, the other two are still converted and the result stays 0; with the
    // operands swapped they would be skipped. Empty slots in the vector are passed over and do not
    // count as failures.
    for (int i = 0; i < s.experiments.count; i++)
        if (KineticExperiment* e = s.experiments.vec[i]) ok = typed(e->viewInfo, kExperimentTypes) && ok;
    return ok;
}

int typeLoadedFitRecord(FitData& fit) { return typed(fit.properties, kFitTypes); }

// Unlike typeLoadedModel, this stops at the first failure, because ok is part of both loop
// conditions. Values converted before that point stay converted, so a result of 0 means a partly
// converted store.
int typeLoadedRecords(ProjectData& data, DuvAvoviData& duv) {
    int ok = 1;
    for (int i = 0; ok && i < data.collections.count; i++)
        if (TraceCollection* c = data.collections.vec[i]) ok = typed(c->properties, kCollectionSwitches);
    for (int i = 0; ok && i < data.traces.count; i++)
        if (KineticTrace* t = data.traces.vec[i]) ok = typed(t->attributes, kTraceSwitches);
    // The settings are reached only when the collections and the traces have all succeeded.
    return ok && typed(duv.settings, kDuvAvoviSwitches);
}

// The project must already be in the globals when this is called. The chain ends at the first part
// that fails: a model that cannot be typed leaves both fit records and the repository as they were
// read.
int typeLoadedValues() {
    return typeLoadedModel(kSystem) && typeLoadedFitRecord(globalFit) && typeLoadedFitRecord(lastModelFit) &&
           typeLoadedRecords(projectData, gDuvAvoviData);
}

void boundLoadedFitWeights() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        // An experiment without the key is left without it, so no weight is added to the file at
        // the next save.
        if (!e || !e->viewInfo.has("fitWeight")) continue;
        // The NAN fallback sends a value that is no number down the same path as a stored NaN or
        // infinity.
        double v = attributeNumber(e->viewInfo, "fitWeight", NAN);
        // The finite test has to come first, otherwise an infinite weight would end at the upper
        // bound instead of 1. For example, -2 and 0 become 0.001, 5000 becomes 1000, and 2.5 stays
        // 2.5.
        double w = !std::isfinite(v) ? 1.0 : v < kFitWeightMin ? kFitWeightMin : v > kFitWeightMax ? kFitWeightMax : v;
        // NaN compares unequal to everything, so a weight that was no number gets past this test
        // and is replaced. A weight within the range equals its copy exactly and is neither traced
        // nor written.
        if (w == v) continue;
        trace("experiment %d: fitWeight = %g read from the file is outside %g..%g; read as %g\n", i + 1, v,
              kFitWeightMin, kFitWeightMax, w);
        // putD keeps the value a double, the type kExperimentTypes gives this key.
        e->viewInfo.putD("fitWeight", w);
    }
}
