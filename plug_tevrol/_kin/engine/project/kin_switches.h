// kin_switches.h: the values a project file holds, stored in the types their readers take.
// A switch, which a check box sets, is 0 or 1: a message with another value is refused
// where it is handled; a file that holds another number is read as what it always showed,
// on (1), so that it saves as it is shown. The model's and experiments' attributes and the
// fit records are shared with workers (thread-safe tables), whose getters take only the
// stored type: a value of another type is converted at the load or the file is refused.
//
// Threads: main thread, while no job runs (during and after a load).
#pragma once

#include "zhashtable.h"

struct FitData;
class KineticSystem;
struct DuvAvoviData;
class ProjectData;

// Every switch of the project options: on (1) where the table holds a number other than
// 0 and 1 or "yes"; texts that read as no switch and absent keys are left as they are.
void boundProjectOptionSwitches(ZHashTable& options);
// 1 when key names one of those switches.
int isProjectOptionSwitch(const char* key);

// The attributes of a loaded model and of its experiments in their readers' types; 0 when
// one cannot be read so (kineticRecordRefusal() names its key).
int typeLoadedModel(KineticSystem& s);
// The same for a loaded fit record's properties.
int typeLoadedFitRecord(FitData& fit);
// The same for the whole open project: the model, the fit records, the repository's
// collections and traces and the DuvAvovi settings.
int typeLoadedValues();
// The same for a repository's collections and traces and a DuvAvovi store's settings.
int typeLoadedRecords(ProjectData& data, DuvAvoviData& duv);

// The weight of an experiment in a global fit ("fitWeight"), as its field holds it.
const double kFitWeightMin = 0.001;
const double kFitWeightMax = 1000;
// The fit weights of the loaded experiments, each within kFitWeightMin..kFitWeightMax: a
// weight that is no number reads as 1 (every experiment's own weight), one beyond the range
// as the nearest bound; each change is a trace line naming the experiment, the key and the
// value read. A weight of 0 or less would make chi2 0 or not a number without a word.
void boundLoadedFitWeights();
