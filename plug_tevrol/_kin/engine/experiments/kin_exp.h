// kin_exp.h: TevrolExperiment, the plug-in's experiment: its measured traces are
// rebuilt from per-mixing-step references into the data repository.
//
// Sections:
//   Rebuild and conversion - measured traces from references and back
//   Reference edits        - set, clear, scale, translate, counts, series slots
//   Record                 - the experiment record and its older versions
//   Transformed observables - SVD amplitudes as weighted sums of the observables, known
//                            spectra, plot rules (kin_exp_spectral.cpp)
//
// The kinetic core calls the "measured traces must be rebuilt" flag measuredStale and
// the owner flag measuredOwned; they are the dataRefsChanged and ownsMeasured of the
// project layer.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kineticbase.h"
#include "zmat.h"

class ProjectData;
class TraceCollection;

// Observable slots of any experiment: its expressions, plus the reagents of an
// equilibrium experiment (which outputs their concentrations too).
int experimentSlotCount(KineticExperiment* e);

// An experiment of the plug-in's systems, whose data are references into the repository.
class TevrolExperiment : public KineticExperiment {
  public:
    enum { TevrolExperiment_Version = 20091208 };
    typedef Mixstep::MixstepDataRef MixstepDataRef;

    ZMat* knownSpectraCoefficients;  // owned; null without known species spectra

    explicit TevrolExperiment(KineticSystem* system);
    ~TevrolExperiment() override;

    // Observable slots: expressions, plus the reagents of an equilibrium experiment.
    int slotCount();

    // --- rebuild and conversion ------------------------------------------------
    // Rebuilds the measured list from the references under the measured-data mutex.
    // 0 when a reference names a trace the repository lacks (logged).
    int measuredCreateFromMixstepDataRefs(ProjectData* data, int copyKeys);
    int measuredConvertToMixstepDataRefs(ProjectData* data);

    // --- reference edits (main thread) -------------------------------------------
    void mixstepDataRefsSet(KineticTrace* trace, int obsIndex, int mixstep, double* start);
    void mixstepDataRefsClear(int obsIndex, int mixstep);
    void mixstepDataRefsScale(double factor, int obsIndex);
    void mixstepDataRefsUnscale(int obsIndex);
    void mixstepDataRefsTranslate(double amount, int obsIndex);
    void mixstepDataRefsUntranslate(int obsIndex);
    int mixstepDataRefsNonEmpty(int obsIndex);
    int measuredRefsId(int id);
    int measuredRemoveRefsById(int id);
    void mixstepDataRefsAddNewObsForSeries();
    void mixstepDataRefsDelObsForSeries(int obsIndex);

    // --- transformed and spectral observables ----------------------------------------
    // Transformed observables model one chosen SVD amplitude each as a weighted sum of
    // the plotted observables; they always occupy the last slots.
    // Number of slots whose expression contains "svd_"; first/last get -1 when none.
    int observablesTransformedCount(int* first, int* last);
    // Replaces the transformed observables by one per chosen amplitude trace. 0 (logged,
    // experiment unchanged) when a chosen trace has no "singularValue".
    int createTransformedObservables(TraceCollection& amplitudes, ProjectData& repository);
    void clearTransformedObservables();
    // Adds an observable expression: a transformed one at the end, a plain one before
    // the first transformed slot, whose references, plot flags and fit flags move up
    // with it. Returns the new slot.
    int observableAdd(const char* expression);
    // One entry (trace or null) per plain slot; returns how many name a spectrum.
    int getKnownObservableSpectra(v2::ZTLVec<KineticTrace*>& out);
    // The known spectra in the SVD basis; returns their count, 0 when none (matrix deleted).
    int solveKnownSpectraCoefficientsCp();
    int getSVDBasisSpectra(v2::ZTLVec<KineticTrace*>& out);
    int getSVDAmplitudes(v2::ZTLVec<KineticTrace*>& out);
    // Removes the known spectra's share from the measured SVD amplitudes; does nothing
    // without known spectra.
    void updateSVDAmplitudeData();
    // Inputs of the component spectra solve; every matrix output is new or null. 0
    // (logged) when the experiment has no simulation or no spectral data trace.
    int getSpectraFittingData(ZTLPVec<char>& names, ZMat** unknownAmps, ZMat** knownAmps,
                              ZMat** knownSpectra, ZMat** data, KineticTrace** dataTrace);
    int observablePlotted(int slot);
    int observablePlotColorIndex(int slot);
    // Number of slots whose "observableSpectraId%d" names the trace id.
    int observableSpectraRefsId(int id);
    // Deletes those keys; returns how many.
    int observableSpectraRemoveRefsById(int id);

    // --- extinction coefficients (kin_exp_extinction.cpp) ------------------------------
    // Rewrites every species S of expression obsIndex as S*S_ec and sets the constants
    // S_ec to S's known spectrum at the observable's wavelength. 1 when every species
    // has a coefficient (applied unless checkOnly); 0 with nothing changed otherwise,
    // also when the expression already holds factors.
    int addExtinctionCoefsToObsExpr(int obsIndex, int checkOnly);
    // Takes every S_ec factor of a reagent S out of expression obsIndex (unless
    // checkOnly); 1 when there was one. Recompiling is left to the caller.
    int clearExtinctionCoefsFromObsExpr(int obsIndex, int checkOnly);

    // --- equilibrium, pulse-chase and titration (kin_exp_equilibrium.cpp) -------------
    // Slaves write their derived points into the master's traceOC; masters simulate
    // their own time course.
    void simulateEquilibriumTevrol(KineticVMCodeD* code, double* P) override;
    void simulatePulseChaseTevrol(KineticVMCodeD* code, double* P) override;
    // Reads "%lf %lf" pairs normalised to [0, 1] on both axes. 0 (the old profile
    // stays) when the file cannot be opened or has no span in x or y.
    int loadTitrationProfile(char* path) override;
    // Why the last loadTitrationProfile returned 0, for the user ("" after a load).
    std::string titrationProfileRefusal;
    // lo + (hi - lo) * profile((x - lo) / (hi - lo)).
    double getTitrationProfileLERP(double lo, double hi, double x);
    // The titrant concentration and plotted x of every point of master's titration with
    // this experiment's titrant. 0 (logged) when the settings cannot be spaced.
    int getTitrationPoints(KineticExperiment* master, std::vector<double>& amounts, std::vector<double>& xs);

    // A master's observables as the run before left them, kept while a run of its titration
    // or pulse-chase replaces them, so that a stopped run (or one that gives way) leaves the
    // former curve on screen rather than an empty or half-made one. Only the thread that
    // simulates the system (holding its structure lock) touches it.
    std::unique_ptr<KineticTrace> formerObservables;
    // Keeps traceOC as formerObservables, unless a run of this pass kept it already.
    void keepFormerObservables();
    // Puts formerObservables back into traceOC (restore) or forgets them.
    void settleFormerObservables(int restore);

    // --- record ----------------------------------------------------------------------
    int loadBinary(FILE* file, int swap) override;
    // Writes the record with no measured traces in it, leaving the live list alone.
    int saveBinary(FILE* file) override;

  private:
    // Applies fn to every existing reference of slot obsIndex (negative: every slot).
    template <class Fn>
    void forEachRef(int obsIndex, Fn fn);
    template <class Fn>
    void forEachSeriesList(Fn fn);
    void resetRefs(double MixstepDataRef::*field, double value, int obsIndex);
    int spliceStep(ProjectData* data, int slot, int mixstep, int copyKeys, int& allSigma);
    int loadVersion20090701(FILE* file, int swap);
    // The name after "Experiment ", empty for a shorter name.
    std::string attributeName();
};

// Settles the former observables every master of system kept in a run: put back after a
// run that was stopped or gave way (restore), else forgotten.
void experimentsSettleFormerObservables(KineticSystem& system, int restore);

// The simulated observables of plotted slots whose spectra entry is set (known 1) or null
// (known 0), read at times (points of them) into out, one row per time and one column per
// observable, as the fit's residual reads them: by the simulation's smooth interpolation.
// Returns the column count; 0 (out untouched) when there is none or the simulation has fewer
// rows than spectra.
int getObservableAmplitudesAt(KineticExperiment* e, v2::ZTLVec<KineticTrace*>& spectra, int known,
                              const double* times, int points, ZMat& out);
