// ui_importdata.h: reading measured data from delimited text and surveying it: which lines
// are data, where the data block lies, its column titles, average sigmas and header text;
// and turning the mapped columns into repository traces. No widget: the mapper dialog
// (ui_importdata_dialog.cpp, ui_importdata_table.cpp) calls it.
//
// Threads: main thread only (the field separator is one compiled pattern per thread).
#pragma once

#include <string>
#include <vector>

#include "ui_importdata_lines.h"
#include "zmat.h"
#include "zstr.h"
#include "ztl.h"

// Separator of the fields of a data line: a comma or a tab with white space around it,
// or a run of blanks.
extern const char* const importDataRegex;

// The fields of a line split at importDataRegex (empty pieces kept); the caller frees them.
ZStr* splitImportFields(const char* text);

// One field of a line, in place: its first character and length.
struct ImportField {
    const char* text;
    int len;
};
// The fields splitImportFields gives, without copying them; out is replaced. A whole file is
// read through this, line by line, into one vector.
void importFieldsOf(const char* text, std::vector<ImportField>& out);
// atof of a field's text, bit for bit; the decimal texts instruments write (up to 15
// significant digits, exponents up to 22) are converted without the library's slow path.
double importFieldNumber(const char* text);
// The same for len characters in place (the text need not end there).
double importFieldValue(const char* text, int len);
// isValidNumericField(text, 1, 1) of len characters in place: 1 numeric, 0 non-numeric,
// -1 missing (empty after leading white space, "null" or "NaN").
int importFieldKind(const char* text, int len);
// 1 when importFieldKind would say missing: the check alone, without the number's form.
int importFieldMissing(const char* text, int len);

// Import types of the import messages ("importDataType").
enum { kImportTraces = 0, kImport3dSpectra = 1, kImport2dSpectra = 2 };

// The file's lines (CR LF and lone CR read as line ends, empty lines kept, trailing white
// space removed); null when the file cannot be opened.
ZStr* readDataFile(const char* path);
// 1 numeric, 0 non-numeric, -1 missing (empty text or "null"/"NaN" under the flags).
int isValidNumericField(const char* text, int nullIsMissing, int emptyIsMissing);
// The field count of a data line (no non-numeric field, at least one numeric), else 0.
// For a data line *fieldsOut (when given) receives the fields; the caller frees them.
int isDataLine(const char* line, ZStr** fieldsOut);
// 1 when every field reads as 0 (an empty list included).
int zeroValues(ZStr* fields);
int getFirstColumnCount(ZStr* lines);
// Index of the first line of the last block of data lines; -1 without data lines.
int guessFirstDataLineIndex(ZStr* lines);
// Counts the data block from first (blank lines skipped; a later all-zero line ends it);
// returns the counted lines, *lastOut the last counted index, per-column numeric counts.
int surveyDataLines(ZStr* lines, int first, int* lastOut, ZTLVec<int>* rowCountByCol);
ZStr* getDataColumnTitles(ZStr* lines, int first, int nCols, int* labelsLineOut);
ZStr* getObservablesAvgSigma(ZStr* lines, int first, int nCols, int* sigmaLineOut);
// 1 when the titles name a concentration series ("sigma", "time" or numbers, two numbers at least).
int titlesProposeSeries(ZStr* titles);
// Heap text of the lines above the data except the sigma and title lines; null when none.
char* getHeaderText(ZStr* lines, int first, int sigmaLine, int labelsLine);

// The numbers of the counted data lines as the survey read them, so that an import does not
// split and convert every field again. The cached lines are consecutive data lines (blank
// lines between them skipped), the first two being the lines firstLine and secondLine;
// cached line k has counts[k] fields, whose values (importFieldValue of the field) and kinds
// (1 numeric, -1 missing) follow those of the lines before it in values and kinds.
struct ImportNumbers {
    int firstLine = -1, secondLine = -1;
    ImportArray<int> counts;
    ImportArray<double> values;
    ImportArray<signed char> kinds;
    int incomplete = 0;  // a line could not be kept
    int spent = 0;       // given back as an import read them: find() no longer finds them

    int lines() const { return (int)counts.size(); }
    // Forgets every line; the keepNext numbers written past the end move to the front.
    void clear(int keepNext = 0);
    // Keeps the n numbers written past the end of values and kinds as those of line index.
    void add(int index, int n);
    // Room for the numbers of lines lines of textBytes bytes together, so that a large file's
    // numbers are not copied as they grow. Memory that is never written costs nothing.
    void reserveFor(int lines, size_t textBytes);
    // The last reader's: gives back the memory of the first `lines` cached lines, whose
    // `values` numbers it has read.
    void spend(size_t lines, size_t values);
    // The cached line of the data line first when the count lines from it are all cached,
    // else -1 (the lines are then read from the text).
    int find(int first, int count) const;
    // each(fieldCount, values, kinds) for the count cached lines from k0, while it returns 1.
    template <class Each>
    void eachLine(int k0, int count, Each each) const {
        size_t at = 0;
        for (int k = 0; k < k0; k++) at += (size_t)counts[(size_t)k];
        for (int k = k0; k < k0 + count; k++) {
            int n = counts[(size_t)k];
            if (!each(n, values.at() + at, kinds.at() + at)) return;
            at += (size_t)n;
        }
    }
};

// What the survey of a file leaves for the import mapper.
struct ImportSurvey {
    int firstDataLineIndex = -1;
    int lastDataLineIndex = -1;
    int dataLineCount = 0;
    int maxDataLineCols = 0;
    int sigmaLine = -1;
    int labelsLine = -1;
    int importing2dSpectra = 0;
    int proposeSeries = 0;
    ZTLVec<int> rowCountByCol;
    ZStr* dataColTitles = nullptr;
    ZStr* dataAvgSigma = nullptr;
    char* headerText = nullptr;
    ImportNumbers numbers;
    char refusal[256] = {0};  // title-less message text when the file is refused
    char noData[256] = {0};   // why the file gives no data line, when it gives none

    ImportSurvey() = default;
    ~ImportSurvey();
    ImportSurvey(const ImportSurvey&) = delete;
    ImportSurvey& operator=(const ImportSurvey&) = delete;
};

// Surveys the line list for the import type; a 3-D file's data starting at line 0 gets
// its corner title written into the list. 0 with out->refusal set when the file is refused.
int surveyImportData(ZStr* lines, int importType, ImportSurvey* out);
// The same on the lines of DataLines::readFile, the form an import keeps.
int surveyImportData(DataLines& lines, int importType, ImportSurvey* out);
// Reads the file into lines and surveys it at once, the lines of the data block keeping no
// text beyond the first and last four (their numbers are in out->numbers): a large file's
// text is never in memory whole. The survey's result, or -1 when the file cannot be read.
int surveyImportFile(const char* path, int importType, DataLines& lines, ImportSurvey* out,
                     size_t chunkBytes = (size_t)1 << 20);

// ---------------------------------------------------------------------------
// Traces from an import
// ---------------------------------------------------------------------------

class KineticTrace;
class ProjectData;
class TraceCollection;

// A one-row trace from the next count data lines from line first (blank lines skipped),
// x from column xCol plus xOffset, values from valueCol, sigmas from sigmaCol when it is
// above 0; consecutive groups of n accepted points are averaged. Null without a point.
KineticTrace* importDataToKineticTrace(ZStr* lines, int count, int first, int xCol, int valueCol,
                                       int sigmaCol, int n, double xOffset);
// The same for several value columns (sigmaCols[k] belongs to valueCols[k]) in one pass over
// the lines; an entry is null for a column without a point.
std::vector<KineticTrace*> importDataToKineticTraces(ZStr* lines, int count, int first, int xCol,
                                                     const std::vector<int>& valueCols,
                                                     const std::vector<int>& sigmaCols, int n,
                                                     double xOffset);
// numbers (when given and holding the lines) stands for reading the lines; spend (numbers
// itself, when this is their last use) gives their memory back as they are read.
std::vector<KineticTrace*> importDataToKineticTraces(const DataLines& lines, int count, int first, int xCol,
                                                     const std::vector<int>& valueCols,
                                                     const std::vector<int>& sigmaCols, int n,
                                                     double xOffset, const ImportNumbers* numbers = nullptr,
                                                     ImportNumbers* spend = nullptr);
// Replaces NaN sigmas by the mean of the others (unless keepNaN), removes an all-NaN or
// pointless sigma array; adds the NaN count to nanCount and returns it.
int validatePerDataSigma(KineticTrace* trace, int keepNaN, int& nanCount, int& otherCount);
int validatePerDataSigma(ProjectData* data, TraceCollection* collection, int keepNaN,
                         int& nanCount, int& otherCount);
// Every row of every trace of the collection becomes its cumulative sum, normalised when a
// value reached 1.0; invert 1 (SMH) takes 1 minus it, invert 0 (ITC) keeps it.
void importPostProcessSMHandITC(ProjectData* data, TraceCollection* collection, int invert);
// "Result Datapoints" of the mapper: dataLineCount / n, rounded up.
int importResultDatapointCount(int dataLineCount, int n);

// What the import of mapped columns reads from the mapper.
struct ImportRequest {
    const DataLines* text = nullptr;  // the lines; when null, those of the list below
    const ImportNumbers* numbers = nullptr;  // the survey's numbers of the lines, when at hand
    ImportNumbers* spend = nullptr;  // numbers again, when the import is their last use
    ZStr* lines = nullptr;
    int firstDataLineIndex = -1;
    int dataLineCount = 0;
    ZStr* columnNames = nullptr;  // one name per column: "time", "wave..", "conc..", "sigma", "" or an observable
    ZStr* avgSigmas = nullptr;    // one average-sigma text per column, "*" for none
    int n = 1;
    double timeOffset = 0.0;
    double wavelength = 0.0;
    int concSeries = 0;
    int smh = 0;
    int itc = 0;
    int showDataPlot = 0;
    const char* headerText = nullptr;
    const char* filename = nullptr;
    const char* reimportSource = nullptr;
};

// Texts of the message boxes an import may end with (empty when none).
struct ImportOutcome {
    char title[64] = {0};
    char text[512] = {0};
};

// The source text stamped on imported traces: origin, "*Edit* " for a re-import, the time
// offset and the wavelength (each in full precision, only when not 0).
std::string importSourceText(const char* reimportSource, const char* filename, double timeOffset,
                             double wavelength);
// Adds one collection of traces built from the mapped columns to the repository; null
// (the repository as it was) when no x column is named or a column yields no point.
TraceCollection* importColumnsIntoRepository(ProjectData* data, const ImportRequest& request,
                                             ImportOutcome* outcome);

// ---------------------------------------------------------------------------
// Spectra matrices
// ---------------------------------------------------------------------------

// Lag-1 autocorrelation of the values about their mean; NaN for fewer than 2 values.
double lag1_autocorrelation(const double* values, int n);
// Reads the matrix of count data lines from first under the titles (corner label, then
// one header value per column): a corner beginning "time" puts times in the first column,
// any other times in the title line. Times are scaled by 10^-timeScale; wavelengths end up
// ascending. 0 (and out->refusal) for a matrix too small or an axis not strictly monotonic.
struct SpectraMatrix {
    ZMat spectra;  // one row per time, one column per wavelength
    std::vector<double> times;
    std::vector<double> wavelengths;
    const char* refusal = nullptr;  // the message text when the matrix is refused
};
int readSpectraMatrix(ZStr* lines, int first, int count, ZStr* titles, int timeScale,
                      SpectraMatrix* out);
// numbers as for importDataToKineticTraces; spend (numbers itself, when this is their last
// use) gives their memory back as they are read.
int readSpectraMatrix(const DataLines& lines, int first, int count, ZStr* titles, int timeScale,
                      SpectraMatrix* out, const ImportNumbers* numbers = nullptr, ImportNumbers* spend = nullptr);
// Adds the spectra trace and its collection to the repository and decomposes it; returns
// the spectra collection.
TraceCollection* importSpectraToRepo(SpectraMatrix& m, const char* filename, const char* headerText);
// The SVD of spectra (rows times, columns wavelengths) into the collections "SVD.U" and
// "SVD.Vt" of the repository; their ids go to idUOut and idVtOut.
void decompSpectraToRepo(ZMat& spectra, double* times, double* wavelengths, int spectraTraceId,
                         int* idUOut, int* idVtOut);

// ---------------------------------------------------------------------------
// Rows of the mapper table
// ---------------------------------------------------------------------------

// Indexes of the data lines of the block: count non-blank lines from first.
std::vector<int> importDataLineIndexes(ZStr* lines, int first, int count);
std::vector<int> importDataLineIndexes(const DataLines& lines, int first, int count);
// The rows the mapper table shows: the first and the last (at most 4 each) of those.
std::vector<int> importPreviewLineIndexes(const DataLines& lines, int first, int count);
// 1 when a column of this name holds x values or sigmas ("time", "sigma", "wave..", "conc..").
int isImportAxisOrSigmaName(const char* name);
