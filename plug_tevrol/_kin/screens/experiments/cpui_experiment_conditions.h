// cpui_experiment_conditions.h: single values of the mixing-step section's condition and
// duration fields, copied to every member of the selected experiment's series, the
// mixing-step headings that follow the durations, and the titration switches and profile
// file. Entries that define a series of conditions go to cpui_experiment_series. Main
// thread only.
#pragma once

#include <string>

#include "zhashtable.h"

// The project's folder of the last titration profile loaded ("." before the first).
std::string titrationProfileFolder();
// The heading of mixing step index (from 0) that starts at time start.
std::string mixstepHeading(int index, double start);

// "Kin_VoltageOrTemperatureEdit": condition "seriesType" of step "ms" takes "val" in
// every member of the selected experiment's series.
void handleKin_VoltageOrTemperatureEdit(ZHashTable* msg);
// "Kin_SimulationDurationEdited": stores the step's duration (at least 1e-9) in the
// series and relabels the later steps with their start times.
void handleKin_SimulationDurationEdited(ZHashTable* msg);
// "Kin_IncrementalTitration", "Kin_TitrationProfile": the titration switches of "exp".
void handleKin_IncrementalTitration(ZHashTable* msg);
void handleKin_TitrationProfile(ZHashTable* msg);
// "Kin_ChooseTitrationProfile": the open panel in the folder of the last profile.
void handleKin_ChooseTitrationProfile(ZHashTable* msg);
// "Kin_SetTitrationProfile": loads "filespec" into the selected experiment and keeps a
// copy in the repository's "Titration Profiles".
void handleKin_SetTitrationProfile(ZHashTable* msg);
// "Kin_ObsConstantEdited": the selected experiment is simulated again.
void handleKin_ObsConstantEdited(ZHashTable* msg);
