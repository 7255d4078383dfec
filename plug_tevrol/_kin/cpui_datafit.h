// cpui_datafit.h: the fit panel's state that the fitting code reads: the refit count
// and the stack of parameter sets to revert to.
#pragma once

#include "zhashtable.h"
#include "ztl.h"

// Consecutive refine requests; the model Jacobian narrows its step by it.
extern int gRefitCount;
// The model's parameters were edited by hand since the last snapshot was pushed or popped.
extern int gModelParamsDirty;
// Snapshots of kSystem's parameters, oldest first, each with "fitSpectra" and "fitUTC".
extern ZTLPVec<ZHashTable> revertToParamsStack;

// Pushes a snapshot of kSystem's parameters and clears gModelParamsDirty.
void revertToParamsStackPush(int fitSpectra, unsigned fitUTC);
