// ui_plots_exp.h: the experiment plots: their drawing callbacks, least form (each
// plotted observable of the series, simulated as a line and measured as points, and
// the residuals), and the overlay table: the overlay traces that the plots draw over an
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
