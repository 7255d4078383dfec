// kin_loadcheck.h: what a project read from a file must hold before the program uses it,
// beyond what each record's reader checks alone: kinds that agree with the series they
// mark, selections that name what the record has.
#pragma once

#include "kineticbase.h"

// 0 when a series master is marked as a titration or a pulse-chase ("isEquilibrium",
// "isPulseChase") without the one member such an experiment has; the reason is in
// kineticRecordRefusal().
int loadedSeriesKindsValid(KineticSystem& s);

// A step selection below -1 (-1 is none) selects the first step: a handler would
// otherwise make a step setting of it.
void repairLoadedStepSelections(KineticSystem& s);
