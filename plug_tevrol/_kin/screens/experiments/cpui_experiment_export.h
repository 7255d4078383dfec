// cpui_experiment_export.h: the experiment editor's simulation export: the export dialog
// when the plotting scripts can draw the figure, else the plain save panel, then the
// export of the selected experiment. Main thread only.
#pragma once

class ZHashTable;

// "Kin_ExportSimulation": opens the export dialog (or the save panel without Python).
void handleKin_ExportSimulation(ZHashTable* msg);
// "Kin_ExportSimChooseFile": the save panel of a simulation export.
void handleKin_ExportSimChooseFile(ZHashTable* msg);
// "Kin_ExportSim" with "filespec" and "plotcfg": exports the selected experiment.
void handleKin_ExportSim(ZHashTable* msg);
