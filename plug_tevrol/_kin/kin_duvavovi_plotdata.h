// kin_duvavovi_plotdata.h: the user's DuvAvovi scatter plots as the store keeps and files
// them. Holds only the plot count and an empty record until the scatter plots are built.
#pragma once

#include <cstdio>

// The collection of scatter plots of the DuvAvovi store.
struct DuvAvoviPlotData {
    enum { DuvAvoviPlotData_Version = 20120827 };
    int plotCount = 0;  // plots held

    void clear() { plotCount = 0; }
    // 1 when the whole record was written.
    int saveBinary(FILE* file);
    // 1 when a record of the known version was read whole.
    int loadBinary(FILE* file);
};
