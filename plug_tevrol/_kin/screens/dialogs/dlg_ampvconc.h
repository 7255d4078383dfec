// dlg_ampvconc.h: the amplitude versus concentration dialog "ampkinPlotDialog": the fitted
// amplitudes (a1, a2, ..., the offset a0) of the empirical fits of a series, and their
// sum, against the members' series value. Its mechanics are those of the rate dialog
// (dlg_ratevconc.h); the check boxes follow the amplitudes' names: box k shows "ak" for
// k up to 4, box 5 "a0", box 6 the sum, box k from 7 on "a(k-2)".
//
// Threads: main thread only.
#pragma once

#include "dlg_ratevconc.h"

// The amplitude dialog's state.
extern VsConcState ampVsConc;

// Fills from fit: every fitted parameter named "a" and a digit, by fitter slot, as its
// absolute value; then, when at least two are not "a0", their sum. 0 when the series
// values are missing.
int ampVsConcInitCoords(FitData* fit);
float ampVsConcPlotAutoscale();
void displayAmpVsConcDialog(const char* title, const char* xLabel, char letter, int userid);
void ampvconcPlotCallback(int userid);
void ampVsConcPlotFilteringReset();
// The element a check box's "which" (box number - 1) stands for, -1 when there is none.
int ampVsConcElementForWhich(int which);
