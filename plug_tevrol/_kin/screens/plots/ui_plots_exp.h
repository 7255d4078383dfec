// ui_plots_exp.h: the experiment plots: their drawing callbacks (each plotted
// observable of the series, simulated as a line and measured as points, the residuals,
// and the overlays the engine keeps over an experiment, kin_exp_overlays.h).
#pragma once

#include "kin_exp_overlays.h"

class ZHashTable;
class ZUI;

// Draws experiment userid's series into its plot, in plot coordinates (log10 of the time
// on a logarithmic axis).
void viewExperimentPlotCallback(int userid);
// Draws the residuals of experiment userid's series and the zero line.
void viewExperimentPlotResidualCallback(int userid);
// A fingerprint of what experiment userid's plot and its residual plot draw, beyond their
// widgets' own properties: while it stays the same, drawing them again would draw the same
// pixels. 0 when it cannot be known (a fit running, a blinking preview). shared is
// experimentPlotSharedInputs(), read once for every plot of a frame.
unsigned long long experimentPlotInputs(int userid, unsigned long long shared);
// What every experiment plot reads alike: the plug-in's plot options, the fit's kind and
// the colour palette. 0 while a fit's job may write them.
unsigned long long experimentPlotSharedInputs();
// Marks for drawing the plots of the plug-in's panel whose inputs changed since they were
// last marked, and every panel of another kind whole (ui_plots_exp_redraw.cpp).
void pluginPanelDirtyChanged(ZUI* panel);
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

// The lightest ground a curve of an experiment plot is drawn over: the lightest of the
// palette's plot background and grid colours, opaque. Curves and points keep their
// contrast against it.
unsigned kinPlotGround();
// Draws slot 0 (dashed lines) or 1 (points) of an overlay, at most maxRows rows, at the
// trace's own times (log10 of them with logX).
void plotOverlay(PlotOverlay* overlay, int slot, int maxRows, int logX);
// Points of every repository spectrum the experiment's observables name.
void plotObservableSpectra(TevrolExperiment& e);
// Marks a time window with a line at each given bound and, when both are given, shades
// outside it ("Kin_fitInvertSelection") or tints inside it.
void drawPlotHilight(double* begin, double* end, double height, int logX);
