// kin_loadcheck.h: what a project read from a file must hold before the program uses it,
// beyond what each record's reader checks alone: kinds that agree with the series they
// mark, selections that name what the record has.
#pragma once

#include "kineticbase.h"

// A series master marked as a titration or a pulse-chase ("isEquilibrium", "isPulseChase")
// without the one member such an experiment has loses the mark, with its members: the
// fits and the titration's simulation pair the master with that member.
void repairLoadedSeriesKinds(KineticSystem& s);

// A step selection below -1 (-1 is none) selects the first step: a handler would
// otherwise make a step setting of it.
void repairLoadedStepSelections(KineticSystem& s);
