// ui_plots.h: the plot grid of the plug-in view: which plot panels take part, the
// rows and columns they share, single-plot mode, and maximising one plot to the whole
// area (and restoring the grid), for experiment plots and repository plots alike.
//
// A maximised plot is remembered in the project options as "maximizePlotType"
// (0 experiment, 1 repository collection, 2 DuvAvovi plot, 3 mechanism graph; -1 none)
// and "maximizePlotId" (the experiment's or collection's id, not its index; -1 none).
//
// Threads: main thread only.
#pragma once

#include <vector>

class ZHashTable;
class TraceCollection;
class ZUI;

// Kinds of plot that can fill the grid alone.
enum PlotKind { PLOT_NONE = -1, PLOT_EXPERIMENT = 0, PLOT_REPOSITORY = 1, PLOT_DUVAVOVI = 2, PLOT_MODELGRAPH = 3 };

// The grid's shape for count visible plots: cols = max(1, trunc(sqrt(count) + 0.5)),
// rows = ceil(count / cols), in single precision as the layout always did.
void plotGridShape(int count, int& rows, int& cols);

// Gives panel the manual layout expressions of cell f of a rows x cols grid (row 0 at
// the top), postfix over the parent's W and H.
void plotGridPlace(ZUI* panel, int f, int rows, int cols);

// Shows, hides and places every plot panel of the grid, requests a layout and queues
// "Kin_ExperimentPlotsChangedSize" for the next pass. Call after anything that adds,
// removes, shows or hides a plot.
void plotsLayout();
// plotsLayout after panels were built into the places the grid kept for them: unless the
// grid changed otherwise meanwhile, only they are laid out, the others keeping theirs.
void plotsLayoutBuilt(const std::vector<ZUI*>& built);

// The maximise buttons (first child of each plot) read "<" on the plot of that kind and
// id, ">" on all others.
void updateMinMaxButtons(int plotType, int id);

// The mechanism graph "Kin_ModelViewFS" in the plug-in view, hidden, cut at its edges;
// plotsLayout shows it in the last cell of the grid while the model's "visualizeModel" is
// on (not while the DuvAvovi view or another maximised plot fills the area). Nothing while
// the graph's class is not linked in.
void viewModelFSCreate();
// Kills "Kin_ModelViewFS" when present and collects it at once.
void viewModelRemove();

// Whether a screen's section toggle is selected; a run without the screen (no toggle)
// hides nothing by it.
int plotScreenShown(const char* toggle);
// Shows or hides every experiment plot panel; returns how many are visible
// (ui_plots_exp_autoscale.cpp).
int experimentPlotsUpdateVisibility();
// 1 when experiment index's plot panel is to be shown in the grid: its plot is checked (or
// it is the single plot), the editor's plots are on and no other plot fills the area
// (ui_plots_exp_autoscale.cpp).
int experimentPlotShown(int index);
// Shows or hides every repository plot panel; returns how many are visible
// (ui_plots_repo.cpp).
int dataPlotsUpdateVisibility();
// Sets plot's ranges from the traces of collection (of reference when given)
// (ui_plots_repo.cpp).
void setPlotDimsFromData(ZUI* plot, TraceCollection* collection, TraceCollection* reference);

// Recomputes the x range (scaleX), the y range (scaleY) of experiment expIndex's plot
// from its data and simulation; with refreshCombined the combined plots of the others
// follow (ui_plots_exp_autoscale.cpp). Missing experiments or plots: nothing. Returns 1
// when it ranged the plot from the experiments' traces, the change the combined plots
// follow, else 0.
int updateAutoScaleValues(int expIndex, int scaleX, int scaleY, int refreshCombined);
// Shows y0..y1 (border included) on plot unscaled and unshifted
// (ui_plots_exp_autoscale.cpp).
void plotPutRangeY(ZUI* plot, float y0, float y1, float border);

// Message handlers (registered at start-up).
void handleKin_PlotsLayout(ZHashTable* msg);
void handleKin_PlotSingle(ZHashTable* msg);
void handleKin_MaximizePlot(ZHashTable* msg);
void handleKin_CombinedPlotsRefresh(ZHashTable* msg);
