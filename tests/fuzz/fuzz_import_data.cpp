// Measured-data text as the importer reads it: the first byte chooses the import type,
// the rest is the file; the survey, then the spectra matrix or the traces of its columns.
// The lines in one block with the survey's numbers, the file read and surveyed a piece at a
// time with the numbers spent by the import (the dialog's way), and the same lines as a list
// read from their text must give the same survey and the same numbers.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "ui_importdata.h"

namespace {

// A trap stops the process at the failed comparison, so a mismatch between two ways of reading
// counts as a crash for the fuzzer and the input is kept. Unlike assert it does not depend on
// NDEBUG.
void check(int ok) {
    if (!ok) __builtin_trap();
}

int sameBits(const double* a, const double* b, int n) { return !n || memcmp(a, b, sizeof(double) * (size_t)n) == 0; }

// The traces of one import, each as its points.
void compareCollections(ProjectData& a, TraceCollection* ca, ProjectData& b, TraceCollection* cb) {
    // Both imports must have given a collection or both none; two nulls count as agreement and end
    // the comparison.
    check(!ca == !cb);
    if (!ca) return;
    check(ca->ids.size() == cb->ids.size());
    for (size_t i = 0; i < ca->ids.size(); i++) {
        KineticTrace* ta = a.getTraceFromId(ca->ids[i]);
        KineticTrace* tb = b.getTraceFromId(cb->ids[i]);
        // The column counts must be known equal before the arrays are compared, because ta->cols
        // is the length used for both sides.
        check(ta && tb && ta->cols == tb->cols && !ta->sigma == !tb->sigma);
        check(sameBits(ta->time, tb->time, ta->cols) && sameBits(ta->data, tb->data, ta->cols));
        if (ta->sigma) check(sameBits(ta->sigma, tb->sigma, ta->cols));
    }
}

}  // namespace

// The first byte sets several choices at once. For 65 the import type is 65 % 3 = 2, the last
// argument of surveyImportFile is 2 + 65 % 61 = 6, r.n is 1 + 21 % 4 = 2, and r.smh is 64, as bit
// 0x40 is set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int importType = data[0] % 3;
    std::string path = fuzzWriteFile("import.txt", data + 1, size - 1);
    DataLines lines;
    if (!lines.readFile(path.c_str())) return 0;
    ZStr* list = readDataFile(path.c_str());
    check(list != nullptr);
    ImportSurvey survey, listed;
    int ok = surveyImportData(lines, importType, &survey);
    // Results and refusal texts must agree even when the survey fails; the line numbers and counts
    // are compared only after a success.
    check(surveyImportData(list, importType, &listed) == ok);
    check(!strcmp(survey.refusal, listed.refusal));
    DataLines streamed;
    ImportSurvey pieces;
    // The last argument runs from 2 to 62, so that different inputs cut the same kind of text at
    // different places.
    check(surveyImportFile(path.c_str(), importType, streamed, &pieces, 2 + data[0] % 61) == ok);
    check(!strcmp(pieces.refusal, survey.refusal) && !strcmp(pieces.noData, survey.noData));
    if (ok) {
        check(pieces.firstDataLineIndex == survey.firstDataLineIndex);
        check(pieces.lastDataLineIndex == survey.lastDataLineIndex);
        check(pieces.dataLineCount == survey.dataLineCount);
        check(pieces.maxDataLineCols == survey.maxDataLineCols);
        check(pieces.labelsLine == survey.labelsLine && pieces.sigmaLine == survey.sigmaLine);
        check(survey.firstDataLineIndex == listed.firstDataLineIndex);
        check(survey.lastDataLineIndex == listed.lastDataLineIndex);
        check(survey.dataLineCount == listed.dataLineCount);
        check(survey.maxDataLineCols == listed.maxDataLineCols);
        if (importType == kImport3dSpectra) {
            SpectraMatrix m, n;
            // This read is given the survey's numbers; the one from the list below gets none and
            // has to take its values from the text.
            int read = readSpectraMatrix(lines, survey.firstDataLineIndex, survey.dataLineCount,
                                         survey.dataColTitles, 0, &m, &survey.numbers);
            check(readSpectraMatrix(list, survey.firstDataLineIndex, survey.dataLineCount, survey.dataColTitles, 0,
                                    &n) == read);
            SpectraMatrix p;
            // The same numbers are passed twice, as the source and as what may be used up, so
            // nothing reads pieces.numbers after this call.
            check(readSpectraMatrix(streamed, pieces.firstDataLineIndex, pieces.dataLineCount, pieces.dataColTitles, 0,
                                    &p, &pieces.numbers, &pieces.numbers) == read);
            if (read) {
                // Sizes come first because the product of m's rows and cols is the length
                // compared. Both m and p are held against n, which makes them equal to each other
                // too.
                check(m.spectra.rows == n.spectra.rows && m.spectra.cols == n.spectra.cols);
                check(sameBits((double*)m.spectra.data, (double*)n.spectra.data, m.spectra.rows * m.spectra.cols));
                check(p.spectra.rows == n.spectra.rows && p.spectra.cols == n.spectra.cols);
                check(sameBits((double*)p.spectra.data, (double*)n.spectra.data, p.spectra.rows * p.spectra.cols));
            }
        } else {
            ImportRequest r;
            r.text = &lines;
            r.numbers = &survey.numbers;
            r.firstDataLineIndex = survey.firstDataLineIndex;
            r.dataLineCount = survey.dataLineCount;
            r.columnNames = survey.dataColTitles;
            r.avgSigmas = survey.dataAvgSigma;
            // Dividing by 3 first drops the part of the byte that chose the import type, so r.n
            // takes the values 1 to 4 whatever the type.
            r.n = 1 + data[0] / 3 % 4;
            r.smh = data[0] & 0x40;
            ProjectData repo, repoListed;
            ImportOutcome outcome, outcomeListed;
            TraceCollection* c = importColumnsIntoRepository(&repo, r, &outcome);
            ProjectData repoPieces;
            ImportOutcome outcomePieces;
            // Copied while r still describes the import from lines; r is changed further down for
            // the list.
            ImportRequest rp = r;
            rp.text = &streamed;
            rp.numbers = rp.spend = &pieces.numbers;
            rp.columnNames = pieces.dataColTitles;
            rp.avgSigmas = pieces.dataAvgSigma;
            TraceCollection* cp = importColumnsIntoRepository(&repoPieces, rp, &outcomePieces);
            compareCollections(repo, c, repoPieces, cp);
            check(!strcmp(outcome.title, outcomePieces.title));
            // The request is used again for the list: with text and numbers null, only r.lines
            // supplies the data.
            r.text = nullptr;
            r.numbers = nullptr;
            r.lines = list;
            TraceCollection* cl = importColumnsIntoRepository(&repoListed, r, &outcomeListed);
            compareCollections(repo, c, repoListed, cl);
            check(!strcmp(outcome.title, outcomeListed.title));
        }
    }
    zStrDelete(list);
    return 0;
}
