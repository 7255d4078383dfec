// kin_duvavovi_plotdata.h: the user's DuvAvovi scatter plots as the store keeps and files
// them: three parameters over every boundary fit within a chi2 threshold.
//
// Threads: main thread only (the scatter handler, the plot widgets, the project file).
#pragma once

#include <cstdio>

#include "zhashtable.h"
#include "zmat.h"
#include "ztl.h"

struct DuvAvoviData;

// Kind of a DuvAvovi plot; the scatter plot is the only kind made.
enum PlotDataType { PDT_SCATTER = 0 };

// One plot: its description ("name", "type", "plot", "created_at", "id", "row0".."row3")
// and its value rows, one column per fit.
struct PlotData {
    enum { PlotData_Version = 20120827 };

    ZHashTable properties;  // description, see above
    ZMat values;            // scatter: 4 x fits, zmatF64: three parameters, then chi2

    PlotData() : properties(64) {}
};

// The store's plots, in creation order, with their ids.
struct DuvAvoviPlotData {
    enum { DuvAvoviPlotData_Version = 20120827 };

    int nextId;                 // id of the next plot; only grows until clear
    ZHashTable properties;      // saved with the collection
    ZTLPVec<PlotData> plots;    // owned, in creation order
    ZHashTable plotsById;       // raw int id -> PlotData* (null once deleted)

    DuvAvoviPlotData();
    ~DuvAvoviPlotData();
    DuvAvoviPlotData(const DuvAvoviPlotData&) = delete;
    DuvAvoviPlotData& operator=(const DuvAvoviPlotData&) = delete;

    void clear();
    // A new plot with "name", "type", "created_at" and the next id; name must not be null.
    PlotData* newPlotData(const char* name, PlotDataType type);
    // The three parameters (names) and chi2 of every boundary fit of store (the global
    // store when null) whose best chi2 / chi2 is above t.
    PlotData* newScatterPlot(double t, char** names, DuvAvoviData* store = nullptr);
    // Forgets the plot's id; destroys it when it is one of ours.
    void delPlotData(PlotData* plot);
    PlotData* getPlotDataFromId(int id);

    // 1 when a record of the known version was read whole; otherwise 0 and the
    // collection is as it was.
    int loadBinary(FILE* file);
    // 1 when the whole record was written.
    int saveBinary(FILE* file);

  private:
    // Moves other's plots, properties and nextId here; other is left empty.
    void takeFrom(DuvAvoviPlotData& other);
    void fileById(PlotData* plot);
};
