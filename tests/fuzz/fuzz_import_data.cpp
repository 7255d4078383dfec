// Measured-data text as the importer reads it: the first byte chooses the import type,
// the rest is the file; the survey, then the spectra matrix or the traces of its columns.
#include <string>

#include "fuzz_support.h"
#include "kin_data.h"
#include "ui_importdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int importType = data[0] % 3;
    std::string path = fuzzWriteFile("import.txt", data + 1, size - 1);
    ZStr* lines = readDataFile(path.c_str());
    if (!lines) return 0;
    ImportSurvey survey;
    if (surveyImportData(lines, importType, &survey)) {
        if (importType == kImport3dSpectra) {
            SpectraMatrix m;
            readSpectraMatrix(lines, survey.firstDataLineIndex, survey.dataLineCount,
                              survey.dataColTitles, 0, &m);
        } else {
            ImportRequest r;
            r.lines = lines;
            r.firstDataLineIndex = survey.firstDataLineIndex;
            r.dataLineCount = survey.dataLineCount;
            r.columnNames = survey.dataColTitles;
            r.avgSigmas = survey.dataAvgSigma;
            r.n = 1 + data[0] / 3 % 4;
            r.smh = data[0] & 0x40;
            ProjectData repo;
            ImportOutcome outcome;
            importColumnsIntoRepository(&repo, r, &outcome);
        }
    }
    zStrDelete(lines);
    return 0;
}
