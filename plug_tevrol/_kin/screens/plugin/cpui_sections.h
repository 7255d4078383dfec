// cpui_sections.h: the builders and refreshers of the control panel's sections that the
// model panels call, in one header so that a panel need not know which file builds which
// section: the repository view (ui_zuilist_data.cpp), the model view and the plot grid
// (ui_plots.cpp), the DuvAvovi list (ui_zuilist_duvavovi.cpp) and plots
// (ui_plots_duvavovi.cpp), the data-fit panel (cpui_datafit*.cpp), the experiment legends
// (cpui_experiment_legend.cpp) and axis ranges (ui_plots_exp_autoscale.cpp).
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
int updateAutoScaleValues(int expIndex, int x, int y, int y2);
