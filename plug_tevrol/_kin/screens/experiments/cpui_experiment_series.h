// cpui_experiment_series.h: series and equilibrium titrations made from the entries of
// the experiment editor's series fields: a list of values makes a master with one slave
// per further value, an equilibrium entry a master with exactly one slave whose two
// values bound the titration. Every structural change re-allocates the parameters with
// their values carried over by name, forgets the current fit and rebuilds the panels.
// The handlers write numbered diagnostic lines "ICSE %03d: ..." to standard output.
// Main thread only.
#pragma once

#include "zhashtable.h"

class KineticExperiment;

// Incremented once per handled series message; the diagnostic lines carry it.
extern int logcounter;

// Appends count - 1 slaves to master's series, varying reagent in mixing step mixstep
// (seriesType 0) or the condition of seriesType in that step; the slaves take the
// master's settings and the experiments are renamed. Call under the structure mutex.
void createSeries(KineticExperiment* master, int count, int reagent, int mixstep, int seriesType);
// Makes the lone master an equilibrium titration of reagent in mixstep from eqStart to
// eqEnd in eqSteps points (one slave). Call under the structure mutex.
void createEquilibrium(KineticExperiment* master, double eqStart, double eqEnd, int eqSteps, int reagent,
                       int mixstep);
// Writes "ICSE %03d: <text>\n" with logcounter to standard output (text cut at 2047).
void seriesEditLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "Kin_InitialConcSeriesEdit": a concentration list, equilibrium, fixed or purge entry.
void handleKin_InitialConcSeriesEdit(ZHashTable* msg);
// "Kin_InitialConcSeriesEditpH": the same entry typed as pH values.
void handleKin_InitialConcSeriesEditpH(ZHashTable* msg);
// "Kin_VoltageOrTemperatureSeriesEdit": a voltage, temperature or solvent-concentration list.
void handleKin_VoltageOrTemperatureSeriesEdit(ZHashTable* msg);
// "Kin_SeriesEditCancelled": the user kept the data an edit would have dropped; the
// panels show the model as it stayed.
void handleKin_SeriesEditCancelled(ZHashTable* msg);
// "Kin_SeriesValuesPutBack": the values "v0", "v1", ... of parameter type "ptype" (step
// "ms", reagent "which") go back into the members of experiment "exp"'s series while a
// question holds the entry that changed them.
void handleKin_SeriesValuesPutBack(ZHashTable* msg);
// "Kin_SeriesFactorApplied": the series' fitted "scale" or "offset" factor of experiment
// "exp" went into its data; the factor is switched off and its box unticked.
void handleKin_SeriesFactorApplied(ZHashTable* msg);
