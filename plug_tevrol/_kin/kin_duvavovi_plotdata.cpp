// kin_duvavovi_plotdata.cpp: the record of the DuvAvovi scatter-plot collection.
#include "kin_duvavovi_plotdata.h"

#include <cstdint>

#include "zendian.h"

int DuvAvoviPlotData::saveBinary(FILE* file) {
    int32_t v[2] = {DuvAvoviPlotData_Version, 0};
    return saveBinaryCompatData(file) && fwrite(v, sizeof v, 1, file) == 1;
}

int DuvAvoviPlotData::loadBinary(FILE* file) {
    int swap = 0, longSize = 0;
    if (!loadBinaryCompatData(file, swap, longSize)) return 0;
    int32_t v[2];
    if (freadEndian(v, sizeof(int32_t), 2, file, swap) != 2) return 0;
    // Accepts only what saveBinary() writes, the known version followed by 0. Any other record
    // returns before clear(), so the held count stays as it was.
    if (v[0] != DuvAvoviPlotData_Version || v[1] != 0) return 0;
    clear();
    return 1;
}
