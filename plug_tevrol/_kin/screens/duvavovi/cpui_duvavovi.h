// cpui_duvavovi.h: the DuvAvovi screens: starting, stopping and resuming the search, the
// range dialog and the options (cpui_duvavovi_control.cpp, cpui_duvavovi_ranges.cpp), the
// view with its modes and display options (cpui_duvavovi_view.cpp), the boundary table,
// the plotted bounding fits and the export (cpui_duvavovi_table.cpp), the message
// registrations (cpui_duvavovi.cpp). Which fits bound the search is the engine's
// (kin_duvavovi_bounds.h).
// Main thread only; the search itself runs on a worker (kin_duvavovi2).
#pragma once

#include <cstdio>

#include "zhashtable.h"

// ---------------------------------------------------------------------------
// Computation control (cpui_duvavovi_control.cpp)
// ---------------------------------------------------------------------------

// The seconds the last completed search took; 0 while one runs and after a stopped one.
extern double gDuvAvoviComputeTime;
// The "gridsample" of the last start request; a request without the key reuses it.
extern int gDuvAvoviGridRequest;

// Box bounds are off for the search unless cycle or linear constraints need them.
void adjustBoundaryConstraintSettingForDuvavovi();
// Kin_fitLevmarBox back from the project option "fitLevmarBox".
void restoreBoundaryConstraintSettingAfterDuvavovi();
// Both compute buttons grey with their own texts, and the box bounds restored: every way
// a search ends goes through here.
void duvAvoviShowIdle();

void handleKin_computeDuvAvoviBegin(ZHashTable* msg);
void handleKin_duvavoviRunCheck(ZHashTable* msg);
void handleKin_deleteDuvAvovi(ZHashTable* msg);
void handleKin_duvavoviEditorChanged(ZHashTable* msg);
void handleKin_duvavoviNonRateParams(ZHashTable* msg);
void handleKin_duvavoviUserBounds(ZHashTable* msg);
void handleKin_DuvAvoviNoParams(ZHashTable* msg);
void handleKin_duvavoviInitialized(ZHashTable* msg);
void handleKin_duvavoviBoundaryComplete(ZHashTable* msg);
void handleKin_duvavoviBoundariesComplete(ZHashTable* msg);
void handleKin_duvavoviGridSampleComplete(ZHashTable* msg);
void handleKin_duvavoviGridComplete(ZHashTable* msg);
void handleKin_duvavoviComplete(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Range dialog (cpui_duvavovi_ranges.cpp)
// ---------------------------------------------------------------------------

// The settings key of one end of a parameter's search range: the fit parameter's name
// (what the search looks ranges up by) followed by "-MIN" or "-MAX".
void handleKin_duvavoviSetParamBounds(ZHashTable* msg);
// "row", "max" (0 lower, 1 upper), "gen", "val": an edit of a range field.
void handleKin_duvavoviRangeEdit(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Boundary table and export (cpui_duvavovi_table.cpp)
// ---------------------------------------------------------------------------

// The boundary report: configuration, time, threshold, best chi2 and the bounds of each
// fitted parameter. Bounds that no fit reaches are written "n/a".
void exportDuvAvoviBoundaryTable(FILE* file);

void handleKin_UpdateDuvAvoviBoundaryTable(ZHashTable* msg);
void handleKin_UpdateColorBoundaries(ZHashTable* msg);
void handleKin_PlotDuvavoviBoundingFits(ZHashTable* msg);
void handleKin_UpdateDuvAvoviBoundaries(ZHashTable* msg);
void handleKin_exportDuvAvoviAs(ZHashTable* msg);
void handleKin_exportDuvAvovi(ZHashTable* msg);

// ---------------------------------------------------------------------------
// View (cpui_duvavovi_view.cpp)
// ---------------------------------------------------------------------------

// -1 single parameter, 0 1-D, 1 2-D, 2 3-D, 3 as 1.
extern int duvavoviViewMode;
// Parameter pairs of the stored results, and the pair the 2-D plots show.
extern int duvAvoviPairCount;
extern int duvAvoviViewIndex;

// The five plot containers of the view on the plug-in panel, hidden as the view's state
// says. The view makes them itself when they are missing.
void createDuvavoviUI();
