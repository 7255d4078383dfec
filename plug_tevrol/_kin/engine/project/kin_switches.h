// kin_switches.h: the switches a project holds, which check boxes set: each is 0 or 1. A
// message with another value is refused where it is handled; a file that holds another
// number is read as what it always showed, on (1), so that it saves as it is shown.
//
// Threads: main thread, while no job runs (after a load).
#pragma once

#include "zhashtable.h"

// Every switch of the project options: on (1) where the table holds a number other than
// 0 and 1. Texts that are no number and absent keys are left as they are.
void boundProjectOptionSwitches(ZHashTable& options);
// 1 when key names one of those switches.
int isProjectOptionSwitch(const char* key);

// The same for the switches of the loaded model, its experiments, the fit record, the
// repository's collections and traces and the DuvAvovi settings.
void boundLoadedSwitches();

// The weight of an experiment in a global fit ("fitWeight"), as its field holds it.
const double kFitWeightMin = 0.001;
const double kFitWeightMax = 1000;
// The fit weights of the loaded experiments, each within kFitWeightMin..kFitWeightMax: a
// weight that is no number reads as 1 (every experiment's own weight), one beyond the range
// as the nearest bound; each change is a trace line naming the experiment, the key and the
// value read. A weight of 0 or less would make chi2 0 or not a number without a word.
void boundLoadedFitWeights();
