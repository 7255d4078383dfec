// ui_plots_duvavovi.h: the DuvAvovi scatter plots in the plot grid: making and deleting
// them, their panels with a rotatable 3-D point cloud, their visibility, and the clicks on
// them (ui_plots_duvavovi.cpp); their list "duvavoviList" and its selection
// (ui_zuilist_duvavovi.cpp).
//
// Plots are named in messages by their "id" ("fsId"), list rows by item id and the list's
// generation, never by address: a stale or unknown name is ignored with a trace line.
// Main thread only.
#pragma once

class ZUI;
class ZUIList;
struct ListItem;
struct PlotData;
struct DuvAvoviData;

// ---------------------------------------------------------------------------
// Panels and plots (ui_plots_duvavovi.cpp)
// ---------------------------------------------------------------------------

// The panel "Kin_DuvavoviPlotPanel_%d" of the plot (which has a "name"), not attached.
ZUI* createDuvavoviPlotUI(PlotData* pd);
// The height in pixels the 3-D plots' tick labels stand at least.
const float kCloudLabelPixels = 11.f;
// The 3-D plot of pd under name (a generated one when null), with the maximise button
// when withButton is set; its extents come from the data.
ZUI* createZUIPlotForDuvavovi(PlotData* pd, const char* name, int withButton);
// The plot's view extents from the data, written to the widget and to pd.
void setPlotDimsFromData(ZUI* plot, PlotData* pd);
// The label of the plot's panel shows its "name".
void updateDuvavoviLegend(PlotData* pd);
// Shows or hides every scatter-plot panel as the editor and the plot grid say; returns
// how many are shown.
int duvavoviPlotsUpdateVisibility();
// The point size of a cloud of n points, before the interface scaling.
float duvavoviScatterPointSize(int n);

// ---------------------------------------------------------------------------
// The list (ui_zuilist_duvavovi.cpp)
// ---------------------------------------------------------------------------

// Rebuilds "duvavoviList" and the plot panels with the given scroll.
void duvavoviListCreate(int scrollY);
// Empties "duvavoviList" and kills the panels of its plots.
void duvavoviListRemove();
// Adds a row and a panel per scatter plot; with selectHighlighted the highlighted plot's
// row becomes the selection. Returns the number of plots.
int addDuvavoviDataToList(DuvAvoviData* data, ZUIList* list, int selectHighlighted);
// Makes pd the selected plot; with selectInList its row is selected too.
void setSelectedPlotData(PlotData* pd, int selectInList);
// The selected row (null without one) and, when asked, its plot.
void getDuvavoviListSelection(ListItem*& row, PlotData** pd);
