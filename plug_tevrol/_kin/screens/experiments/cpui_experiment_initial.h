// cpui_experiment_initial.h: the table of starting concentrations of one mixing step of
// one experiment (the experiment editor's step panels build it without the hold-fixed
// column, the fit panel with it), the handlers of its single-value edits and hold boxes,
// and the bracket that carries parameter values across a re-allocation of the parameter
// table. Concentrations are micromolar; a reagent named "pH" is shown and typed as
// pH = -log10(value / 1e6). Main thread only.
#pragma once

#include "zhashtable.h"
#include "ztl.h"

class ZUI;

// Builds the table into parent for experiment index and mixing step m, appending each
// value field to fields (the caller's Tab order). Returns 1 when a reagent shown with a
// hold-fixed box is fitted.
int mixstepConcentrationsPanelPopulate(ZUI* parent, int index, int m, v2::ZTLVec<ZUI*>& fields,
                                       int withHoldColumn);
// The class of the fields that accept a series entry: "ZUIVarSeries", or the plain
// number field where the program has no series field.
const char* seriesFieldClass();

// "Kin_HoldInitialConcFixedChanged" ("exp", "ms", "r", "fixed"): the concentration is
// held fixed (or fitted again) in the master, and in every member when it varies across
// the series.
void handleKin_HoldInitialConcFixedChanged(ZHashTable* msg);
// "Kin_InitialConcEdit" ("ex", "ic", "ms", "val", "oldval", "fitUI"): one typed or dragged
// concentration, set in every member of the series.
void handleKin_InitialConcEdit(ZHashTable* msg);
// "Kin_InitialConcEditpH": the same with "val" a pH.
void handleKin_InitialConcEditpH(ZHashTable* msg);

// Saves every parameter value of kSystem into systemReparam.
void beforeSystemReparam();
// Re-allocates the parameter table with the values of systemReparam and compiles; the
// model panels are built again, since their number fields point into the old table.
void afterSystemReparam();
