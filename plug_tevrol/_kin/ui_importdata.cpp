// ui_importdata.cpp: reading and surveying delimited measured-data text.
#include "ui_importdata.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "tbutil_text.h"

const char* const importDataRegex = "\\s*,\\s*|\\x20*\\t\\x20*|\\x20+";

namespace {

const int kCountedCols = 2048;
const int kMaxSpectraCols = 2000;
const int kMaxTraceCols = 200;


const char* lineText(ZStr* node) { return node && node->str ? node->str : ""; }

// A line list seen as DataLines are: its lines by index.
struct ListView {
    std::vector<ZStr*> nodes;
    explicit ListView(ZStr* lines) {
        for (ZStr* l = lines; l; l = l->next) nodes.push_back(l);
    }
    int count() const { return (int)nodes.size(); }
    const char* line(int i) const { return lineText(nodes[(size_t)i]); }
};

int isBlank(const char* line) { return *chompWhiteLeading((char*)line, 0) == 0; }

ZStr* splitLine(const char* line) { return splitImportFields(chompWhiteLeading((char*)line, 0)); }

ZStr* madeUpTitles(int importType, int nCols) {
    ZStr* titles = nullptr;
    if (nCols <= 0) return nullptr;
    zStrAppendS(titles, importType == kImportTraces ? "Time" : "Wave");
    for (int c = 1; c < nCols; c++) {
        char name[16];
        snprintf(name, sizeof name, "S%d", c);
        zStrAppendS(titles, name);
    }
    return titles;
}

ZStr* starSigmas(int nCols) {
    ZStr* sigmas = nullptr;
    for (int c = 0; c < nCols; c++) zStrAppendS(sigmas, "*");
    return sigmas;
}

// The field count of a data line, else 0; fields and kinds (1 numeric, -1 missing) receive
// the line's fields, read in place.
int dataLineFields(const char* line, std::vector<ImportField>& fields, std::vector<signed char>& kinds) {
    if (!line) return 0;
    line = chompWhiteLeading((char*)line, 0);
    if (!*line) return 0;
    importFieldsOf(line, fields);
    kinds.resize(fields.size());
    int numeric = 0;
    for (size_t i = 0; i < fields.size(); i++) {
        int kind = importFieldKind(fields[i].text, fields[i].len);
        if (kind == 0) return 0;
        numeric += kind == 1;
        kinds[i] = (signed char)kind;
    }
    return numeric ? (int)fields.size() : 0;
}

// One data line's fields in place, their kinds and their values (importFieldValue).
struct LineRead {
    std::vector<ImportField> fields;
    std::vector<signed char> kinds;
    std::vector<double> values;
};

// As dataLineFields, with the values of a data line's fields.
int readDataLine(const char* line, LineRead& r) {
    int n = dataLineFields(line, r.fields, r.kinds);
    if (!n) return 0;
    r.values.resize((size_t)n);
    for (int i = 0; i < n; i++) r.values[(size_t)i] = importFieldValue(r.fields[(size_t)i].text, r.fields[(size_t)i].len);
    return n;
}

// As zeroValues, on the values of a line's fields.
int allZero(const std::vector<double>& values) {
    for (double v : values) {
        if (v != 0.0) return 0;
    }
    return 1;
}

// The count of one data block as surveyDataLines makes it, fed line by line.
struct BlockCount {
    std::vector<int> counters = std::vector<int>(kCountedCols, 0);
    int first = -1, last = -1, counted = 0, widest = 0, counting = 0;

    void start(int index) {
        // Only the columns the previous block counted need clearing.
        std::fill(counters.begin(), counters.begin() + std::min(widest, kCountedCols), 0);
        first = last = index;
        counted = widest = 0;
        counting = 1;
    }
    void feed(int index, const LineRead& r) {
        if (!counting) return;
        if (counted > 0 && allZero(r.values)) {
            counting = 0;
            return;
        }
        int nFields = (int)r.fields.size();
        for (int c = 0; c < nFields && c < kCountedCols; c++) counters[(size_t)c] += r.kinds[(size_t)c] == 1;
        last = index;
        widest = std::max(widest, nFields);
        counted++;
    }
    void store(ZTLVec<int>* rowCountByCol) const {
        rowCountByCol->count = 0;
        for (int c = 0; c < widest && c < kCountedCols; c++) rowCountByCol->add(counters[(size_t)c]);
    }
};

// guessFirstDataLineIndex and surveyDataLines from its result in one walk over the lines:
// every block of data lines is counted as the survey counts it, the last one kept. When that
// block starts at line 0, *fromLine1 (when given) receives the count surveyDataLines makes
// from line 1, which a spectra file needs once its corner title is set: the walk is done once.
template <class Lines>
int surveyLastBlock(const Lines& lines, int* firstOut, int* lastOut, ZTLVec<int>* rowCountByCol,
                    BlockCount* fromLine1, ImportNumbers* numbers) {
    BlockCount block;
    LineRead r;
    int previousWasData = 0, line1Open = 0, n = lines.count();
    for (int index = 0; index < n; index++) {
        const char* line = lines.line(index);
        if (isBlank(line)) continue;
        if (!readDataLine(line, r)) {
            previousWasData = 0;
            line1Open = 0;
            continue;
        }
        if (!previousWasData) {
            block.start(index);
            numbers->clear();
            if (index == 0 && fromLine1) {
                fromLine1->start(1);
                line1Open = 1;
            }
        }
        previousWasData = 1;
        block.feed(index, r);
        if (line1Open && index > 0) fromLine1->feed(index, r);
        // The import reads the counted lines again: their numbers are kept for it.
        if (block.counting || (line1Open && fromLine1->counting)) numbers->add(index, r.values, r.kinds);
    }
    *firstOut = block.first;
    *lastOut = block.last;
    block.store(rowCountByCol);
    return block.counted;
}

// The lines above first, nearest first, passing over blank and data lines.
template <class Lines, class Visit>
void walkHeaderLinesUpward(const Lines& lines, int first, Visit visit) {
    for (int i = std::min(first, lines.count()) - 1; i >= 0; i--) {
        const char* line = lines.line(i);
        if (isBlank(line) || isDataLine(line, nullptr)) continue;
        if (visit(i, line)) return;
    }
}

template <class Lines>
int firstColumnCount(const Lines& lines) {
    for (int i = 0; i < lines.count(); i++) {
        if (isBlank(lines.line(i))) continue;
        ZStr* fields = splitLine(lines.line(i));
        int count = zStrCount(fields);
        zStrDelete(fields);
        return count;
    }
    return 0;
}

template <class Lines>
ZStr* titlesAbove(const Lines& lines, int first, int nCols, int* labelsLineOut) {
    ZStr* titles = nullptr;
    int labelsLine = -1;
    walkHeaderLinesUpward(lines, first, [&](int i, const char* line) {
        ZStr* fields = splitLine(line);
        if (zStrCount(fields) == nCols) {
            titles = fields;
            labelsLine = i;
        } else {
            zStrDelete(fields);
        }
        return 1;
    });
    if (labelsLineOut) *labelsLineOut = labelsLine;
    return titles;
}

template <class Lines>
ZStr* sigmasAbove(const Lines& lines, int first, int nCols, int* sigmaLineOut) {
    ZStr* sigmas = nullptr;
    int sigmaLine = -1;
    walkHeaderLinesUpward(lines, first, [&](int i, const char* line) {
        ZStr* fields = splitLine(line);
        if (zStrCount(fields) == nCols && !strcasecmp(lineText(fields), "sigma")) {
            sigmas = fields;
            sigmaLine = i;
            return 1;
        }
        zStrDelete(fields);
        return 0;
    });
    if (sigmaLineOut) *sigmaLineOut = sigmaLine;
    return sigmas;
}

template <class Lines>
char* headerTextAbove(const Lines& lines, int first, int sigmaLine, int labelsLine) {
    std::string text;
    int any = 0;
    for (int index = 0; index < lines.count() && index < first; index++) {
        if (index == sigmaLine || index == labelsLine) continue;
        text += lines.line(index);
        text += '\n';
        any = 1;
    }
    return any ? strdup(text.c_str()) : nullptr;
}

// The survey of a file; putCorner(text) puts the corner title in front of line 0.
template <class Lines, class PutCorner>
int surveyLines(const Lines& lines, int importType, ImportSurvey* out, PutCorner putCorner) {
    if (firstColumnCount(lines) > kMaxSpectraCols) {
        snprintf(out->refusal, sizeof out->refusal,
                 "Your data appears to contain more than 2000 columns.  Please average the data "
                 "appropriately before importing.");
        return 0;
    }
    int last = -1;
    int first = -1;
    BlockCount fromLine1;
    int counted = surveyLastBlock(lines, &first, &last, &out->rowCountByCol, &fromLine1, &out->numbers);
    if (first == 0 && importType == kImport3dSpectra) {
        // The corner cell of a matrix file must be empty: a number there would be glued
        // to the corner title and shift every wavelength of the title line by one.
        ZStr* fields = splitLine(lines.line(0));
        int cornerEmpty = isValidNumericField(lineText(fields), 0, 1) == -1;
        zStrDelete(fields);
        if (!cornerEmpty) {
            snprintf(out->refusal, sizeof out->refusal,
                     "Line 1 holds a value in its first cell; the first cell of a spectra matrix "
                     "must be empty.");
            return 0;
        }
        putCorner("wave/t");
        // Line 0 is no data line now: its numbers must not stand for it.
        if (out->numbers.lines() && out->numbers.lineIndex[0] == 0) out->numbers.lineIndex[0] = -1;
        first = 1;
        counted = fromLine1.counted;
        last = fromLine1.last;
        fromLine1.store(&out->rowCountByCol);
    }
    int nCols = out->rowCountByCol.count;
    if (importType != kImport3dSpectra && nCols > kMaxTraceCols) {
        snprintf(out->refusal, sizeof out->refusal, "The data appears to be in an unsupported format.");
        return 0;
    }
    int labelsLine = -1, sigmaLine = -1;
    ZStr* titles = first > 0 ? titlesAbove(lines, first, nCols, &labelsLine) : nullptr;
    if (!titles) titles = madeUpTitles(importType, nCols);
    if (importType == kImport2dSpectra && strncasecmp(lineText(titles), "wave", 4)) {
        zStrDelete(titles);
        snprintf(out->refusal, sizeof out->refusal,
                 "You are attempting to import 2D spectra, but the 'wave' column title does not exist.");
        return 0;
    }
    ZStr* sigmas = first > 0 ? sigmasAbove(lines, first, nCols, &sigmaLine) : nullptr;
    if (!sigmas) sigmas = starSigmas(nCols);
    out->firstDataLineIndex = first;
    out->lastDataLineIndex = last;
    out->dataLineCount = counted;
    out->maxDataLineCols = nCols;
    out->sigmaLine = sigmaLine;
    out->labelsLine = labelsLine;
    out->importing2dSpectra = importType == kImport2dSpectra;
    out->proposeSeries = titlesProposeSeries(titles);
    out->dataColTitles = titles;
    out->dataAvgSigma = sigmas;
    out->headerText = first > 0 ? headerTextAbove(lines, first, sigmaLine, labelsLine) : nullptr;
    return 1;
}

}  // namespace

namespace {

// White space as the pattern's \s knows it.
int isSeparatorSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skipBlanks(const char* p) {
    while (*p == ' ') p++;
    return p;
}

// End of the separator that begins at p, or null: the pattern's three alternatives in its
// order, the first that matches winning.
const char* separatorEnd(const char* p) {
    const char* q = p;
    while (isSeparatorSpace(*q)) q++;
    if (*q == ',') {
        q++;
        while (isSeparatorSpace(*q)) q++;
        return q;
    }
    q = skipBlanks(p);
    if (*q == '\t') return skipBlanks(q + 1);
    return q > p ? q : nullptr;
}

}  // namespace

// The split importDataRegex makes, written out: every field of every line of a file is
// split, some lines several times, and the pattern cost most of an import's time.
void importFieldsOf(const char* text, std::vector<ImportField>& out) {
    out.clear();
    if (!text) return;
    const char* rest = text;
    const char* p = text;
    for (; *p; p++) {
        // Most characters are digits: one comparison passes them.
        if ((unsigned char)*p > ',' || (!isSeparatorSpace(*p) && *p != ',')) continue;
        const char* end = separatorEnd(p);
        if (!end) continue;
        out.push_back({rest, (int)(p - rest)});
        rest = end;
        p = end - 1;
    }
    out.push_back({rest, (int)(p - rest)});
}

ZStr* splitImportFields(const char* text) {
    ZStr* head = nullptr;
    ZStr** tail = &head;
    auto append = [&](const char* from, int len) {
        *tail = new ZStr(from, len);
        tail = &(*tail)->next;
    };
    if (!text) {
        append(nullptr, -1);
        return head;
    }
    static thread_local std::vector<ImportField> fields;
    importFieldsOf(text, fields);
    for (size_t i = 0; i < fields.size(); i++) {
        // The last piece is the whole rest of the text, as the pattern's split keeps it.
        append(fields[i].text, i + 1 < fields.size() ? fields[i].len : -1);
    }
    return head;
}

namespace {

int isDigit(char c) { return c >= '0' && c <= '9'; }

// The text from p to end matches "^[-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$" as isNumericValue
// matches it (one final line feed allowed), without needing a terminator.
int matchesNumberIn(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) p++;
    const char* digits = p;
    while (p < end && isDigit(*p)) p++;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && isDigit(*p)) p++;
        if (p == fraction) return 0;
    } else if (p == digits) {
        return 0;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* exponent = ++p;
        if (p < end && (*p == '-' || *p == '+')) p++;
        exponent = p;
        while (p < end && isDigit(*p)) p++;
        if (p == exponent) return 0;
    }
    return p == end || (*p == '\n' && p + 1 == end);
}

// atof of len characters that are not terminated where they end.
double atofOf(const char* text, int len) {
    char small[64];
    if (len < (int)sizeof small) {
        memcpy(small, text, (size_t)len);
        small[len] = 0;
        return atof(small);
    }
    return atof(std::string(text, (size_t)len).c_str());
}

// A plain decimal number (sign, digits, point, exponent; nothing else) beyond the fast path
// of importFieldValue: the library's correctly rounded conversion without the locale's and
// strtod's general work, which gives strtod's double in the C locale. What it does not take
// (a result out of range, any other form) goes to atof itself.
double longNumber(const char* text, int len) {
    const char* p = text;
    const char* end = text + len;
    if (p < end && *p == '+') {
        p++;  // from_chars takes a minus sign only
        if (p < end && (*p == '+' || *p == '-')) return atofOf(text, len);
    }
    if (p == end || end[-1] == '\n' || !matchesNumberIn(p, end)) return atofOf(text, len);
    double v = 0;
    std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end) return atofOf(text, len);
    return v;
}

}  // namespace

int importFieldKind(const char* text, int len) {
    const char* end = text + len;
    // As chompWhiteLeading with flag 0: white space up to a tab.
    while (text < end && *text != '\t' && isspace((unsigned char)*text)) text++;
    long n = end - text;
    if (!n) return -1;
    if ((n == 4 && !strncasecmp(text, "null", 4)) || (n == 3 && !strncasecmp(text, "nan", 3))) return -1;
    return matchesNumberIn(text, end) ? 1 : 0;
}

int importFieldMissing(const char* text, int len) {
    const char* end = text + len;
    while (text < end && *text != '\t' && isspace((unsigned char)*text)) text++;
    long n = end - text;
    return !n || (n == 4 && !strncasecmp(text, "null", 4)) || (n == 3 && !strncasecmp(text, "nan", 3));
}

double importFieldValue(const char* text, int len) {
    // A decimal integer mantissa m below 2^53 and a power of ten up to 22 are both exact, so
    // m * 10^e and m / 10^e are rounded once, as correctly as the library rounds.
    static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text;
    const char* end = text + len;
    if (p == end) return 0.0;
    int negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    unsigned long long m = 0;
    int digits = 0, significant = 0, scale = 0;
    for (; p < end && isDigit(*p); p++, digits++) {
        if (m || *p != '0') significant++;
        m = m * 10 + (unsigned)(*p - '0');
        if (significant > 15) return longNumber(text, len);
    }
    if (p < end && *p == '.') {
        for (p++; p < end && isDigit(*p); p++, digits++) {
            if (m || *p != '0') significant++;
            m = m * 10 + (unsigned)(*p - '0');
            scale--;
            if (significant > 15) return longNumber(text, len);
        }
    }
    if (!digits) return atofOf(text, len);
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        int expNegative = e < end && *e == '-';
        if (e < end && (*e == '-' || *e == '+')) e++;
        int exponent = 0, expDigits = 0;
        for (; e < end && isDigit(*e) && expDigits < 4; e++, expDigits++) exponent = exponent * 10 + (*e - '0');
        if (!expDigits || (e < end && isDigit(*e))) return longNumber(text, len);
        scale += expNegative ? -exponent : exponent;
        p = e;
    }
    if (p != end) return atofOf(text, len);
    if (scale > 22 || scale < -22) return longNumber(text, len);
    double v = (double)m;
    v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
    return negative ? -v : v;
}

double importFieldNumber(const char* text) { return importFieldValue(text, (int)strlen(text)); }

ImportSurvey::~ImportSurvey() {
    zStrDelete(dataColTitles);
    zStrDelete(dataAvgSigma);
    free(headerText);
}

ZStr* readDataFile(const char* path) {
    DataLines lines;
    if (!lines.readFile(path)) return nullptr;
    return lines.toList();
}

int isValidNumericField(const char* text, int nullIsMissing, int emptyIsMissing) {
    if (!text) return 0;
    const char* t = chompWhiteLeading((char*)text, 0);
    if (!*t) return emptyIsMissing ? -1 : 0;
    if ((*t == 'n' || *t == 'N') && (!strcasecmp(t, "null") || !strcasecmp(t, "nan"))) {
        return nullIsMissing ? -1 : 0;
    }
    return isNumericValue(t, nullptr) ? 1 : 0;
}

int isDataLine(const char* line, ZStr** fieldsOut) {
    static thread_local std::vector<ImportField> fields;
    static thread_local std::vector<signed char> kinds;
    int count = dataLineFields(line, fields, kinds);
    if (count && fieldsOut) *fieldsOut = splitLine(line);
    return count;
}

int zeroValues(ZStr* fields) {
    for (ZStr* f = fields; f; f = f->next) {
        if (atof(lineText(f)) != 0.0) return 0;
    }
    return 1;
}

int getFirstColumnCount(ZStr* lines) { return firstColumnCount(ListView(lines)); }

int guessFirstDataLineIndex(ZStr* lines) {
    int candidate = -1, previousWasData = 0, index = 0;
    for (ZStr* l = lines; l; l = l->next, index++) {
        if (isBlank(lineText(l))) continue;
        int data = isDataLine(lineText(l), nullptr) > 0;
        if (data && !previousWasData) candidate = index;
        previousWasData = data;
    }
    return candidate;
}

int surveyDataLines(ZStr* lines, int first, int* lastOut, ZTLVec<int>* rowCountByCol) {
    BlockCount block;
    block.start(first);
    LineRead r;
    int index = first;
    for (ZStr* l = first >= 0 ? lines->get(first) : nullptr; l && block.counting; l = l->next, index++) {
        const char* line = lineText(l);
        if (isBlank(line)) continue;
        if (!readDataLine(line, r)) break;
        block.feed(index, r);
    }
    if (lastOut) *lastOut = block.last;
    if (rowCountByCol) block.store(rowCountByCol);
    return block.counted;
}

ZStr* getDataColumnTitles(ZStr* lines, int first, int nCols, int* labelsLineOut) {
    return titlesAbove(ListView(lines), first, nCols, labelsLineOut);
}

ZStr* getObservablesAvgSigma(ZStr* lines, int first, int nCols, int* sigmaLineOut) {
    return sigmasAbove(ListView(lines), first, nCols, sigmaLineOut);
}

int titlesProposeSeries(ZStr* titles) {
    int numeric = 0;
    for (ZStr* t = titles; t; t = t->next) {
        const char* title = lineText(t);
        if (!strcasecmp(title, "sigma") || !strcasecmp(title, "time")) continue;
        if (!isNumericValue(title, nullptr)) return 0;
        numeric++;
    }
    return numeric >= 2;
}

char* getHeaderText(ZStr* lines, int first, int sigmaLine, int labelsLine) {
    return headerTextAbove(ListView(lines), first, sigmaLine, labelsLine);
}

int surveyImportData(ZStr* lines, int importType, ImportSurvey* out) {
    ListView view(lines);
    return surveyLines(view, importType, out, [&](const char* corner) { view.nodes[0]->prependS(corner); });
}

void ImportNumbers::clear() {
    lineIndex.resize(0);
    starts.resize(0);
    values.resize(0);
    kinds.resize(0);
}

void ImportNumbers::add(int index, const std::vector<double>& v, const std::vector<signed char>& k) {
    // Without memory the numbers stay incomplete, and the import reads the lines itself.
    if (!starts.size() && !starts.push(0)) return;
    size_t at = values.size();
    if (!values.reserve(at + v.size()) || !kinds.reserve(at + v.size()) || !lineIndex.push(index)) return;
    if (!starts.push(at + v.size())) {
        lineIndex.resize(lineIndex.size() - 1);
        return;
    }
    std::copy(v.begin(), v.end(), values.at() + at);
    std::copy(k.begin(), k.end(), kinds.at() + at);
    values.resize(at + v.size());
    kinds.resize(at + v.size());
}

void ImportNumbers::reserveFor(int nLines, size_t textBytes) {
    // A field takes a character and a separator at least.
    size_t fields = textBytes / 2 + 1;
    lineIndex.reserve((size_t)nLines);
    starts.reserve((size_t)nLines + 1);
    values.reserve(fields);
    kinds.reserve(fields);
}

int ImportNumbers::find(int first, int count) const {
    for (int k = 0; k < lines() && k < 2; k++) {
        if (lineIndex[(size_t)k] == first) return lines() - k >= count ? k : -1;
    }
    return -1;
}

int surveyImportData(DataLines& lines, int importType, ImportSurvey* out) {
    out->numbers.reserveFor(lines.count(), lines.textBytes());
    return surveyLines(lines, importType, out, [&](const char* corner) { lines.prepend(0, corner); });
}
