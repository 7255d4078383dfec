// cpui_sections.h: the builders and refreshers of the control panel's sections that the
// model panels call. Each is empty until its section is built: the repository view, the
// model view, the DuvAvovi list and view, the data-fit panel, the experiment plots and
// legends. A section that gets its own source file takes its functions out of here.
#pragma once

struct FitData;

// DuvAvovi list and view
extern int bDisplayDuvavovi;   // the DuvAvovi view is shown
void duvavoviListCreate(int keepScroll);
void duvavoviListRemove();

// Data repository view
void viewDataCreate(int keepScroll);
void viewDataRemove();

// Model view with its DuvAvovi panel
void viewModelFSCreate();
void viewModelRemove();

// Data-fit panel
void resetDatafit(int clearResults);
void updateModelFitResults(FitData& fit);

// Experiment plots and their legends. plotsLayout and updateAutoScaleValues: ui_plots.h.
void plotsLayout();
// Writes the legend of experiment expIndex's plot (any member of a series): the title
// (for a master), the point counts and error sum, and the per-observable error labels of
// every member (all set) or of expIndex alone (cpui_experiment_legend.cpp).
void updateExperimentLegend(int expIndex, int all);
void updateAutoScaleValues(int expIndex, int x, int y, int y2);
