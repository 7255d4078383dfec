// ui_plots_exp.h: the experiment plots' overlay table, least form: the overlay traces
// that the plots draw over an experiment (slot 1: its SVD amplitudes), which the
// simulation export reads back.
#pragma once

class KineticExperiment;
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
