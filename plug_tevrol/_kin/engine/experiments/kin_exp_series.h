// kin_exp_series.h: per-member scale factors and offsets of a series, fitted as
// observable constants in the expressions or applied to the data references.
#pragma once

#include "kineticbase.h"

// Wraps (on) or unwraps (off) every expression of the experiment's series in its
// member's "scale_" factor. 1 when some expression had no factor to take out, else 0;
// 0 with nothing changed when the switch is already in that position.
int setSeriesScaling(KineticExperiment* experiment, int on);
// The same for the "offset_" terms.
int setSeriesOffset(KineticExperiment* experiment, int on);

// Handlers of the series factor messages (registered by type name).
void handleKin_FitSeriesWithScaling(ZHashTable* msg);
void handleKin_FitSeriesWithOffset(ZHashTable* msg);
void handleKin_ApplyScaleFactor(ZHashTable* msg);
void handleKin_RevertScaleFactor(ZHashTable* msg);
void handleKin_ApplyOffsetFactor(ZHashTable* msg);
void handleKin_RevertOffsetFactor(ZHashTable* msg);
