// ui_export.h: the plot export dialog shared by every plot export, its settings file,
// and the default export file name.
//
// A caller queues "Kin_ExportDialog" naming a dialog of "_kin.zui", an export type, the
// message that does the export, the option that holds the default folder and a file
// suffix. The dialog shows the plot options (filled from the options, with defaults
// computed from the plot on screen); its export button opens the save panel, and the
// chosen file gets a ".cfg" settings file in the subfolder "Text & cfg files" beside it
// before the export message is queued with both paths. Main thread only.
#pragma once

#include <string>

// One plot option of the dialogs: its name (the field's name in a dialog and the
// name in the settings file) and kind: the value type (i int, d double, s text) and the
// field (r radio group, v value field, c check box, t text editor).
struct ExportPlotOption {
    const char* name;
    const char* kind;
};

const int kExportPlotOptionCount = 16;
extern const ExportPlotOption exportPlotOptions[kExportPlotOptionCount];

// The subfolder of an export's folder that receives its settings and text files.
extern const char* const kExportTextFolder;

// The default path of an export: the folder of the main option pathKey (or "./"), the
// model file's base name (or "export") followed by suffix, and the extension ext (or
// "txt"). A buffer of the function that the next call overwrites.
char* composeExportFilename(const char* pathKey, const char* suffix, const char* ext);

// The options key of a plot option for an export type (the per-experiment form for the
// simulation and experiment-fit exports). A buffer that the next call overwrites.
char* getOptionName(const char* name, const char* expType);
// "<expType>_<name>_default".
std::string exportDefaultKey(const char* name, const char* expType);
// 1 when key is a per-experiment setting ("exp<digits>_" or "exp<digits>:"): those stay
// with the project and never go into the main options.
int isPerExperimentKey(const char* key);

// Fills the dialog's fields from the options (reset: from the default keys).
void initDialogValues(const char* dlgName, const char* expType, int reset);
// Reads the dialog's fields into the options and, when cfgPath is given, writes them as
// the settings file ("name value" lines in table order). 0 when the file could not be
// written (the options are stored all the same).
int saveDialogValues(const char* dlgName, const char* expType, const char* cfgPath);

class KineticExperiment;
// What the simulation export's defaults are computed from: the smallest weighting sigma
// of the measured observables (1e300 when none), the most measured points of one, and
// the range (and lowest value) of the observables the plot shows.
struct ExportSimStats {
    double sigma = 1e300;
    int points = 0;
    double deltaY = 0;
    double minShown = 0;
};
ExportSimStats exportSimStats(KineticExperiment* e);
// Line width of the simulation figure: 1.5 for sparse data, else from the scatter.
double exportSimLinewidth(const ExportSimStats& st);

// Defaults computed from the selected experiment and its plot, stored in the project
// options under the "exportSim" default keys.
void setDefaultComputedValuesForExportSim();
// Axis bounds of the plot the two-dimensional export shows, stored as defaults (and,
// except for "exportExpAfit", as the current values).
void setDefaultComputedValuesForExportData2(const char* expType);

// Settings path of a chosen export file: the file moved into kExportTextFolder (created
// when missing) with the extension ".cfg". Empty when the path is too long.
std::string exportSettingsPath(const char* filespec);

// The message handlers ("handle" plus the type).
class ZHashTable;
void handleKin_ExportDialog(ZHashTable* msg);
void handleKin_ExportDialogReset(ZHashTable* msg);
void handleKin_ExportChooseFile(ZHashTable* msg);
void handleKin_ExportFileWasChosen(ZHashTable* msg);
