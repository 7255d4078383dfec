// kin_exp_overlays.h: the overlay table: traces a spectral fit leaves over an
// experiment (slot 0 its simulation, slot 1 its SVD amplitudes), kept by experiment id.
// The experiment plots draw them; the simulation export writes slot 1 back out.
//
// Threads: any; the table locks itself. A trace handed out stays the table's and lives
// until the slot is replaced or the table cleared (main thread only).
#pragma once

class KineticExperiment;
class KineticTrace;

// Slots of an experiment's overlay record: 0 a simulated trace drawn dashed, 1 the SVD
// amplitudes drawn as points.
const int MAX_OVERLAY_TRACES = 2;
// The traces of one overlay record, borrowed from the table (null where empty).
struct PlotOverlay {
    KineticTrace* traces[MAX_OVERLAY_TRACES] = {nullptr, nullptr};
};

// Deletes every overlay trace and empties the table.
void clearExperimentPlotOverlays();
// Stores trace (owned from now on) in slot overlayIndex of experimentId's record,
// creating the record when missing and deleting the trace it replaces.
void setExperimentPlotOverlay(int experimentId, int overlayIndex, KineticTrace* trace);
// 1 and out filled when experimentId has a record, else 0.
int getExperimentPlotOverlay(int experimentId, PlotOverlay& out);
// Slot 1 of the experiment's record, or null without a record; with a record,
// untransformedCount receives the experiment's observable slots (reagents included when
// they count as observables) minus its SVD-transformed observables.
KineticTrace* getSVDAmplitudesOverlay(KineticExperiment* experiment, int& untransformedCount);
