// ui_plots_repo_panel.h: the plot panel of one repository collection: a frame that shows
// whether the collection is selected, its three legend lines and (with the repository plots)
// its plot.
//
// Threads: main thread only.
#pragma once

class TraceCollection;
class ZUI;

// The new, unattached panel "Kin_DataPlotPanel%d" of the collection's id, its legend filled.
ZUI* createDataPlotUI(TraceCollection* c);
// Shows the panel's collection as selected (the frame yellow, its legend black) or not
// (the frame dark, its legend white); the panel of collection id.
void dataPlotPanelShowSelected(ZUI* panel, int id, int selected);
