// ui_importdata.cpp: reading and surveying delimited measured-data text.
#include "ui_importdata.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <climits>
#include <strings.h>
#include <string>
#include <sys/stat.h>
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

int startsWithWideTextMark(const char* line) { return !strncmp(line, "\xFF\xFE", 2) || !strncmp(line, "\xFE\xFF", 2); }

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

// One data line's fields: their kinds (1 numeric, -1 missing) and values (importFieldValue),
// written at the end of the numbers they may be added to, so that kept lines are not copied.
struct LineRead {
    ImportNumbers own;              // where the numbers go when no other numbers are given
    ImportNumbers* sink = &own;
    int n = 0;
    const double* values() const { return sink->values.at() + sink->values.size(); }
    const signed char* kinds() const { return sink->kinds.at() + sink->values.size(); }
};

// The field count of a data line (r receiving its fields), else 0.
int readDataLine(const char* line, LineRead& r);

// As zeroValues, on the values of a line's fields.
int allZero(const double* values, int n) {
    for (int i = 0; i < n; i++) {
        if (values[i] != 0.0) return 0;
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
        if (counted > 0 && allZero(r.values(), r.n)) {
            counting = 0;
            return;
        }
        int nFields = r.n;
        const signed char* kinds = r.kinds();
        for (int c = 0; c < nFields && c < kCountedCols; c++) counters[(size_t)c] += kinds[c] == 1;
        last = index;
        widest = std::max(widest, nFields);
        counted++;
    }
    void store(ZTLVec<int>* rowCountByCol) const {
        rowCountByCol->count = 0;
        for (int c = 0; c < widest && c < kCountedCols; c++) rowCountByCol->add(counters[(size_t)c]);
    }
};

// guessFirstDataLineIndex and surveyDataLines from its result in one walk over the lines,
// fed line by line: every block of data lines is counted as the survey counts it, the last
// one kept. When that block starts at line 0, fromLine1 receives the count surveyDataLines
// makes from line 1, which a spectra file needs once its corner title is set: the walk is
// done once.
struct LastBlockWalk {
    BlockCount block, fromLine1;
    LineRead r;
    ImportNumbers* numbers;
    int previousWasData = 0, line1Open = 0;

    explicit LastBlockWalk(ImportNumbers* n) : numbers(n) { r.sink = n; }
    // 1 when the line's numbers were kept; *restarted 1 when the line began a block, the
    // numbers kept before it being forgotten.
    int feed(int index, const char* line, int* restarted) {
        *restarted = 0;
        if (isBlank(line)) return 0;
        if (!readDataLine(line, r)) {
            previousWasData = 0;
            line1Open = 0;
            return 0;
        }
        if (!previousWasData) {
            block.start(index);
            numbers->clear(r.n);
            *restarted = 1;
            if (index == 0) {
                fromLine1.start(1);
                line1Open = 1;
            }
        }
        previousWasData = 1;
        block.feed(index, r);
        if (line1Open && index > 0) fromLine1.feed(index, r);
        // The import reads the counted lines again: their numbers are kept for it.
        if (block.counting || (line1Open && fromLine1.counting)) {
            numbers->add(index, r.n);
            return 1;
        }
        return 0;
    }
    int finish(int* firstOut, int* lastOut, ZTLVec<int>* rowCountByCol) const {
        *firstOut = block.first;
        *lastOut = block.last;
        block.store(rowCountByCol);
        return block.counted;
    }
};

template <class Lines>
void walkLastBlock(const Lines& lines, LastBlockWalk& walk) {
    int restarted, n = lines.count();
    for (int index = 0; index < n; index++) walk.feed(index, lines.line(index), &restarted);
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

// Repository exports written before their sigma line matched its header put the label in
// a cell of its own before the first x column's "*": that cell is dropped, so that each
// value stands over its column again.
ZStr* withoutLabelCellOfOldExport(ZStr* fields, int nCols) {
    if (zStrCount(fields) != nCols + 1 || strcasecmp(lineText(fields), "sigma")) return fields;
    ZStr* x = fields->next;
    if (!x || strcmp(lineText(x), "*")) return fields;
    fields->next = x->next;
    x->next = nullptr;
    zStrDelete(x);
    return fields;
}

template <class Lines>
ZStr* sigmasAbove(const Lines& lines, int first, int nCols, int* sigmaLineOut) {
    ZStr* sigmas = nullptr;
    int sigmaLine = -1;
    walkHeaderLinesUpward(lines, first, [&](int i, const char* line) {
        ZStr* fields = withoutLabelCellOfOldExport(splitLine(line), nCols);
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

// Why a file holds no line of numbers: data sit at a file's end, so its last line with
// fields is named with its first field that is no number, and its column count.
template <class Lines>
void noDataReason(const Lines& lines, char* out, size_t size) {
    for (int i = lines.count() - 1; i >= 0; i--) {
        const char* line = lines.line(i);
        if (isBlank(line)) continue;
        ZStr* fields = splitLine(line);
        int count = zStrCount(fields), column = 0;
        std::string text;
        for (ZStr* z = fields; z; z = z->next) {
            column++;
            if (isValidNumericField(z->str, 1, 1) == 0) {
                text = z->str ? z->str : "";
                break;
            }
        }
        zStrDelete(fields);
        if (text.size() > 40) text = text.substr(0, 40) + "...";
        snprintf(out, size,
                 "No block of numbers was found in the file.  Line %d has %d column%s, and its column %d "
                 "(\"%s\") is not a number.",
                 i + 1, count, count == 1 ? "" : "s", column, text.c_str());
        return;
    }
    snprintf(out, size, "No block of numbers was found in the file: it holds no text.");
}

// The survey of a file; putCorner(text) puts the corner title in front of line 0. walked,
// when given, has been fed the lines as they were read.
template <class Lines, class PutCorner>
int surveyLines(const Lines& lines, int importType, ImportSurvey* out, PutCorner putCorner,
                LastBlockWalk* walked = nullptr) {
    // UTF-16 text (its byte order mark begins the first line) reads as a character and a
    // blank or no number each: "0.5" as "0 . 5". The rows that survived would be imported
    // as if they were the data.
    if (lines.count() > 0 && startsWithWideTextMark(lines.line(0))) {
        snprintf(out->refusal, sizeof out->refusal,
                 "The file is UTF-16 (\"Unicode\") text, which cannot be imported.  Please save it as plain "
                 "text (ASCII or UTF-8) and import that.");
        return 0;
    }
    if (firstColumnCount(lines) > kMaxSpectraCols) {
        snprintf(out->refusal, sizeof out->refusal,
                 "Your data appears to contain more than 2000 columns.  Please average the data "
                 "appropriately before importing.");
        return 0;
    }
    int last = -1;
    int first = -1;
    std::unique_ptr<LastBlockWalk> own;
    if (!walked) {
        own.reset(new LastBlockWalk(&out->numbers));
        walkLastBlock(lines, *own);
        walked = own.get();
    }
    const BlockCount& fromLine1 = walked->fromLine1;
    int counted = walked->finish(&first, &last, &out->rowCountByCol);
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
        if (out->numbers.firstLine == 0) out->numbers.firstLine = -1;
        first = 1;
        counted = fromLine1.counted;
        last = fromLine1.last;
        fromLine1.store(&out->rowCountByCol);
    }
    int nCols = out->rowCountByCol.count;
    // Nothing to import: the mapper must not open on an empty table, and says why.
    if (counted <= 0 || first < 0) noDataReason(lines, out->noData, sizeof out->noData);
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

// The end of the field that begins at p: the first separator, *next then the start of the
// next field; or the end of the text, *next then null.
const char* fieldEnd(const char* p, const char** next) {
    for (;; p++) {
        unsigned char c = (unsigned char)*p;
        // Most characters are digits: one comparison passes them.
        if (c > ',') continue;
        if (!c) {
            *next = nullptr;
            return p;
        }
        if (c != ',' && !isSeparatorSpace((char)c)) continue;
        if (const char* end = separatorEnd(p)) {
            *next = end;
            return p;
        }
    }
}

int isDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that doubles hold exactly.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double longNumber(const char* text, int len);

// m * 10^scale rounded once, as the library rounds, when a fast product can be exact: m
// below 2^53 (at most 15 significant digits) and a power of ten up to 22. 0 otherwise.
int exactDecimal(unsigned long long m, int significant, int scale, int negative, double* value) {
    if (significant > 15 || scale > 22 || scale < -22) return 0;
    double v = (double)m;
    v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
    *value = negative ? -v : v;
    return 1;
}

// Reads the number that begins at p in the form isNumericValue accepts, up to the first
// character that cannot continue it: 1 with *stop and *value (as importFieldValue gives it)
// when p to *stop has that form, else 0.
int scanNumber(const char* p, const char** stop, double* value) {
    const char* start = p;
    int negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    const char* integer = p;
    while (*p == '0') p++;
    const char* firstSignificant = p;
    unsigned long long m = 0;
    while (isDigit(*p)) m = m * 10 + (unsigned)(*p++ - '0');
    int digits = (int)(p - integer);
    int significant = (int)(p - firstSignificant);
    int scale = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        if (!significant) {
            while (*p == '0') p++;
        }
        const char* fractionSignificant = p;
        while (isDigit(*p)) m = m * 10 + (unsigned)(*p++ - '0');
        if (p == fraction) return 0;
        significant += (int)(p - fractionSignificant);
        scale = -(int)(p - fraction);
    } else if (!digits) {
        return 0;
    }
    int longExponent = 0;
    if (*p == 'e' || *p == 'E') {
        p++;
        int expNegative = *p == '-';
        if (*p == '-' || *p == '+') p++;
        const char* exponentStart = p;
        int exponent = 0;
        while (isDigit(*p) && p - exponentStart < 4) exponent = exponent * 10 + (*p++ - '0');
        if (p == exponentStart) return 0;
        for (; isDigit(*p); p++) longExponent = 1;
        scale += expNegative ? -exponent : exponent;
    }
    *stop = p;
    if (longExponent || !exactDecimal(m, significant, scale, negative, value)) {
        *value = longNumber(start, (int)(p - start));
    }
    return 1;
}

}  // namespace

// The split importDataRegex makes, written out: every field of every line of a file is
// split, some lines several times, and the pattern cost most of an import's time.
void importFieldsOf(const char* text, std::vector<ImportField>& out) {
    out.clear();
    if (!text) return;
    for (const char* rest = text;;) {
        const char* next;
        const char* end = fieldEnd(rest, &next);
        out.push_back({rest, (int)(end - rest)});
        if (!next) return;
        rest = next;
    }
}

namespace {

// Splits, classifies and converts in one pass: a numeric field is read up to the separator
// that ends it; anything else (empty, "null", text) is first split, then classified.
int readDataLine(const char* line, LineRead& r) {
    if (!line) return 0;
    line = chompWhiteLeading((char*)line, 0);
    if (!*line) return 0;
    ImportNumbers& sink = *r.sink;
    size_t at = sink.values.size();
    // A line of len characters has at most len + 1 fields. Without that room the line is
    // no data line for want of memory.
    size_t room = at + strlen(line) + 1;
    if (!sink.values.reserve(room) || !sink.kinds.reserve(room)) return 0;
    int numeric = 0, n = 0;
    for (const char* rest = line;;) {
        const char* next = nullptr;
        const char* end = nullptr;
        double value = 0;
        int kind = 1;
        char c = *rest;
        if (!((isDigit(c) || c == '-' || c == '+' || c == '.') && scanNumber(rest, &end, &value) &&
              (!*end || (next = separatorEnd(end)) != nullptr))) {
            end = fieldEnd(rest, &next);
            kind = importFieldKind(rest, (int)(end - rest));
            if (kind == 0) return 0;
            value = importFieldValue(rest, (int)(end - rest));
        }
        sink.values[at + (size_t)n] = value;
        sink.kinds[at + (size_t)n] = (signed char)kind;
        n++;
        numeric += kind == 1;
        if (!next) break;
        rest = next;
    }
    r.n = n;
    return numeric ? n : 0;
}

}  // namespace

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
        p++;
        if (p < end && (*p == '-' || *p == '+')) p++;
        const char* exponent = p;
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
    double v = 0;
    return exactDecimal(m, significant, scale, negative, &v) ? v : longNumber(text, len);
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
    static thread_local LineRead r;
    int count = readDataLine(line, r);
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

void ImportNumbers::clear(int keepNext) {
    size_t from = values.size();
    if (keepNext > 0 && from) {
        memmove(values.at(), values.at() + from, sizeof(double) * (size_t)keepNext);
        memmove(kinds.at(), kinds.at() + from, (size_t)keepNext);
    }
    incomplete = spent = 0;
    firstLine = secondLine = -1;
    counts.resize(0);
    values.resize(0);
    kinds.resize(0);
}

void ImportNumbers::add(int index, int n) {
    // Without memory the numbers stop, and the import reads the lines itself.
    if (incomplete || !counts.push(n)) {
        incomplete = 1;
        return;
    }
    if (counts.size() == 1) firstLine = index;
    if (counts.size() == 2) secondLine = index;
    size_t end = values.size() + (size_t)n;
    values.resize(end);
    kinds.resize(end);
}

void ImportNumbers::reserveFor(int nLines, size_t textBytes) {
    // Fields of a character and a separator: more (empty fields) grow the arrays.
    size_t fields = textBytes / 2 + 1;
    counts.reserve((size_t)nLines);
    values.reserve(fields);
    kinds.reserve(fields);
}

void ImportNumbers::spend(size_t nLines, size_t nValues) {
    spent = 1;
    importRelease(values.at(), sizeof(double) * nValues);
    importRelease(kinds.at(), nValues);
    importRelease(counts.at(), sizeof(int) * nLines);
}

int ImportNumbers::find(int first, int count) const {
    if (incomplete || spent || first < 0) return -1;
    int k = first == firstLine ? 0 : first == secondLine ? 1 : -1;
    return k >= 0 && lines() - k >= count ? k : -1;
}

int surveyImportData(DataLines& lines, int importType, ImportSurvey* out) {
    out->numbers.reserveFor(lines.count(), lines.textBytes());
    return surveyLines(lines, importType, out, [&](const char* corner) { lines.prepend(0, corner); });
}

int surveyImportFile(const char* path, int importType, DataLines& lines, ImportSurvey* out, size_t chunkBytes) {
    struct stat st;
    size_t bytes = stat(path, &st) == 0 && st.st_size > 0 ? (size_t)st.st_size : 0;
    // A line holds a line end at least, a field a character and a separator.
    out->numbers.reserveFor((int)std::min(bytes / 2 + 1, (size_t)INT_MAX / 2), bytes + 1);
    LastBlockWalk walk(&out->numbers);
    // The text of the block's lines goes as their numbers are kept, but for the first and
    // last kKeptEnds, which the mapper shows. A block that another follows is read again.
    const int kKeptEnds = 4;
    int keptInBlock = 0, anyDropped = 0, restoreFailed = 0;
    int lastKept[kKeptEnds];
    auto drop = [&](int index, const char* line) {
        int restarted;
        int kept = walk.feed(index, line, &restarted);
        if (restarted) {
            if (anyDropped && !lines.restore(0, index)) restoreFailed = 1;
            keptInBlock = anyDropped = 0;
        }
        if (!kept) return 0;
        lastKept[keptInBlock % kKeptEnds] = index;
        keptInBlock++;
        // One more at the start: a spectra matrix's block from line 0 is shown from line 1.
        if (keptInBlock <= kKeptEnds + 1) return 0;
        anyDropped = 1;
        return 1;
    };
    if (!lines.readFileDropping(path, drop, chunkBytes) || restoreFailed) return -1;
    if (anyDropped) {
        for (int k = 0; k < kKeptEnds; k++) {
            if (!lines.restore(lastKept[k], lastKept[k] + 1)) return -1;
        }
        // Numbers that could not all be kept leave the import to read the text itself.
        if (out->numbers.incomplete && !lines.restore(0, lines.count())) return -1;
    }
    return surveyLines(lines, importType, out, [&](const char* corner) { lines.prepend(0, corner); }, &walk);
}

int isImportAxisOrSigmaName(const char* name) {
    return !strcasecmp(name, "time") || !strcasecmp(name, "sigma") || !strncasecmp(name, "wave", 4) ||
           !strncasecmp(name, "conc", 4);
}

std::vector<int> importDataLineIndexes(ZStr* lines, int first, int count) {
    std::vector<int> indexes;
    int index = first;
    for (ZStr* l = first >= 0 ? lines->get(first) : nullptr; l && (int)indexes.size() < count;
         l = l->next, index++) {
        if (*chompWhiteLeading(l->str ? l->str : (char*)"", 0)) indexes.push_back(index);
    }
    return indexes;
}

std::vector<int> importDataLineIndexes(const DataLines& lines, int first, int count) {
    std::vector<int> indexes;
    for (int i = std::max(first, 0); first >= 0 && i < lines.count() && (int)indexes.size() < count; i++) {
        if (*chompWhiteLeading((char*)lines.line(i), 0)) indexes.push_back(i);
    }
    return indexes;
}

std::vector<int> importPreviewLineIndexes(const DataLines& lines, int first, int count) {
    std::vector<int> rows = importDataLineIndexes(lines, first, count);
    int n = (int)rows.size(), m = std::min(n, 8);
    int head = m - m / 2;
    rows.erase(rows.begin() + head, rows.begin() + (n - m / 2));
    return rows;
}
