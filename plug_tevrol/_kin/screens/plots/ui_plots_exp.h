// ui_plots_exp.h: the experiment plots: their drawing callbacks (each plotted
// observable of the series, simulated as a line and measured as points, and the
// residuals), and the overlay table: the overlay traces that the plots draw over an
// experiment (slot 1: its SVD amplitudes), which the simulation export reads back.
#pragma once

class KineticExperiment;
class ZHashTable;
class KineticTrace;

// Deletes every overlay trace and empties the table.
void clearExperimentPlotOverlays();
// Stores trace (owned from now on) in slot overlayIndex of experimentId's record,
// creating the record when missing and deleting the trace it replaces.
void setExperimentPlotOverlay(int experimentId, int overlayIndex, KineticTrace* trace);
// Slot 1 of the experiment's record, or null without a record; with a record,
// untransformedCount receives the experiment's observable slots (reagents included when
// they count as observables) minus its SVD-transformed observables.
KineticTrace* getSVDAmplitudesOverlay(KineticExperiment* experiment, int& untransformedCount);

// Draws experiment userid's series into its plot, in plot coordinates (log10 of the time
// on a logarithmic axis).
void viewExperimentPlotCallback(int userid);
// Draws the residuals of experiment userid's series and the zero line.
void viewExperimentPlotResidualCallback(int userid);
// "Kin_ResidualPlotUpdate": the residual plot of experiment "expIndex" takes its main
// plot's x range and the range of the series' residuals.
void handleKin_ResidualPlotUpdate(ZHashTable* msg);
// Frames the selected experiment's plot panel in "expFrameSelected", the others in
// "expFrameNormal".
void experimentPlotsUpdateFrameColor();

// ---------------------------------------------------------------------------
// Drawing (ui_plots_exp_draw.cpp)
// ---------------------------------------------------------------------------

class TevrolExperiment;

// Slots of an experiment's overlay record: 0 a simulated trace drawn dashed, 1 the SVD
// amplitudes drawn as points.
const int MAX_OVERLAY_TRACES = 2;
// The traces of one overlay record, borrowed from the table (null where empty).
struct PlotOverlay {
    KineticTrace* traces[MAX_OVERLAY_TRACES] = {nullptr, nullptr};
};
// 1 and out filled when experimentId has a record, else 0.
int getExperimentPlotOverlay(int experimentId, PlotOverlay& out);

// Draws slot 0 (dashed lines) or 1 (points) of an overlay, at most maxRows rows, at the
// trace's own times (log10 of them with logX).
void plotOverlay(PlotOverlay* overlay, int slot, int maxRows, int logX);
// Points of every repository spectrum the experiment's observables name.
void plotObservableSpectra(TevrolExperiment& e);
// Marks a time window with a line at each given bound and, when both are given, shades
// outside it ("Kin_fitInvertSelection") or tints inside it.
void drawPlotHilight(double* begin, double* end, double height, int logX);
