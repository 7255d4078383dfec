// ui_plots_repo.h: the plots of the data repository's collections: the plot widgets with
// their small tool buttons, their ranges, which of them the grid shows, the messages of
// their buttons and clicks (the fit window set by shift-click), and their drawing.
//
// Files:
//   ui_plots_repo.cpp        - plot widgets, ranges, visibility, messages
//   ui_plots_repo_draw.cpp   - the drawing callbacks and the geometry they draw
//   ui_plots_repo_panel.cpp  - the panel around a plot (its frame and legend)
//
// Messages name collections and experiments by id and find their plot widgets by name;
// an id that names nothing is skipped with a trace line.
//
// Threads: main thread only. The one lock taken is the trace mutex of the repository fit's
// experiment while its fitted curve is read.
#pragma once

#include <vector>

class KineticTrace;
class TraceCollection;
class ZHashTable;
class ZUI;

// ---------------------------------------------------------------------------
// Plot widgets and ranges (ui_plots_repo.cpp)
// ---------------------------------------------------------------------------

// The plot of a collection: a ZUIPlot3d for "dimensions" 3, else a ZUIPlot; its tool
// buttons (maximise, animate, residual, view, SV scale, log) as withButtons and permit ask;
// ranges from the data. Unnamed when name is null; never attached.
ZUI* createZUIPlotForData(TraceCollection* c, const char* name, int permit, int vsWavelength, int withButtons);
// A ZUIPlot of one trace (the repository list's small plots); panned when permitTrans.
ZUI* createZUIPlotForData(KineticTrace* t, const char* name, int permitTrans);
// The plot's ranges from the plotted traces of reference (c itself when null), with the
// values as c scales them. Nothing when c lists no trace.
void setPlotDimsFromData(ZUI* plot, TraceCollection* c, TraceCollection* reference);
// Shows or hides every repository plot panel; how many are visible.
int dataPlotsUpdateVisibility();
// Selects what a click on an experiment plot (by experiment id) or repository plot shows.
void selectExpPlotAndAssociated(int experimentId);
void selectRepoPlotAndAssociated(int collectionId);

// Texts of the 3-D view modes 0 to 2 ("Ortho", "Time", "Wave"); "" outside.
const char* dataPlotViewModeText(int mode);

// Handlers (registered at start-up).
void handleKin_Plot3DViewMode(ZHashTable* msg);
void handleKin_PlotSVScaleMode(ZHashTable* msg);
void handleKin_PlotSpectraResidual(ZHashTable* msg);
void handleKin_PlotDataLog(ZHashTable* msg);
void handleKin_SpectraAnimate(ZHashTable* msg);
void handleKin_DataPlotPanelClicked(ZHashTable* msg);
void handleKin_DataPlotClicked(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Drawing (ui_plots_repo_draw.cpp)
// ---------------------------------------------------------------------------

// The callbacks the plot widgets call with their "userid".
void dataPlotCallback(int collectionId);
void dataPlot3dCallback(int collectionId);
// userid: (collection id << 16) + the low 16 bits of a trace id, or 0xFFFF for every
// plotted trace.
void dataPlotTinyCallback(int userid);
void dataPlotTinyTraceCallback(int traceId);

// What the 2-D callback draws of one trace, in plot coordinates, without GL: every column
// and row as a point (x, y); with sigma, each point's error bar as three segments (bar,
// top cap, bottom cap), four values (x0, y0, x1, y1) each.
struct RepoTraceGeometry {
    std::vector<double> points;   // x, y pairs, column by column, rows in order
    std::vector<double> bars;     // 12 values per point with "plotSigma"
};
// scale multiplies values and sigmas alike, so that error bars keep their points' scale;
// logX puts columns at log10(t) and skips t <= 0; capWidth is the error bars' cap width.
RepoTraceGeometry repoTraceGeometry(KineticTrace* t, double scale, int logX, int withSigma, double capWidth);
// The point size of a trace of n points at interface scale s: base x max(s, 1.5).
float repoPointSize(int n, float s);
// The three segments of an error bar of half height h and cap width w at (x, y); with logX,
// x goes to log10 x when positive and w to min(w / 2, |log10 w|). Appends 12 values.
void errorBarSegments(double x, double y, double h, double w, int logX, std::vector<double>& out);
