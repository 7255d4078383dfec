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

// As zeroValues, on fields in place.
int allZero(const std::vector<ImportField>& fields) {
    for (ImportField f : fields) {
        if (importFieldValue(f.text, f.len) != 0.0) return 0;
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
    void feed(int index, const std::vector<ImportField>& fields, const std::vector<signed char>& kinds) {
        if (!counting) return;
        if (counted > 0 && allZero(fields)) {
            counting = 0;
            return;
        }
        int nFields = (int)fields.size();
        for (int c = 0; c < nFields && c < kCountedCols; c++) counters[(size_t)c] += kinds[(size_t)c] == 1;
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
int surveyLastBlock(ZStr* lines, int* firstOut, int* lastOut, ZTLVec<int>* rowCountByCol,
                    BlockCount* fromLine1) {
    BlockCount block;
    std::vector<ImportField> fields;
    std::vector<signed char> kinds;
    int previousWasData = 0, index = 0, line1Open = 0;
    for (ZStr* l = lines; l; l = l->next, index++) {
        const char* line = lineText(l);
        if (isBlank(line)) continue;
        if (!dataLineFields(line, fields, kinds)) {
            previousWasData = 0;
            line1Open = 0;
            continue;
        }
        if (!previousWasData) {
            block.start(index);
            if (index == 0 && fromLine1) {
                fromLine1->start(1);
                fromLine1->last = 1;
                line1Open = 1;
            }
        }
        previousWasData = 1;
        block.feed(index, fields, kinds);
        if (line1Open && index > 0) fromLine1->feed(index, fields, kinds);
    }
    *firstOut = block.first;
    *lastOut = block.last;
    block.store(rowCountByCol);
    return block.counted;
}

// The lines above first, nearest first, passing over blank and data lines.
template <class Visit>
void walkHeaderLinesUpward(ZStr* lines, int first, Visit visit) {
    std::vector<ZStr*> above;
    for (ZStr* l = lines; l && (int)above.size() < first; l = l->next) above.push_back(l);
    for (int i = (int)above.size() - 1; i >= 0; i--) {
        const char* line = lineText(above[(size_t)i]);
        if (isBlank(line) || isDataLine(line, nullptr)) continue;
        if (visit(i, line)) return;
    }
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

namespace {

// White space as chompWhite knows it, and a NUL byte, which is read as a blank.
int isTrailingBlank(char c) { return c == 0 || isspace((unsigned char)c); }

// Appends the line from s to end to the list: an empty line as a null string (as a split
// keeps it), a line of white space as an empty one, else the line without its trailing
// white space.
void appendDataLine(ZStr**& tail, const char* s, const char* end) {
    const char* kept = end;
    while (kept > s && isTrailingBlank(kept[-1])) kept--;
    ZStr* line = new ZStr(nullptr);
    if (end > s) {
        size_t n = (size_t)(kept - s);
        char* text = (char*)malloc(n + 1);
        memcpy(text, s, n);
        text[n] = 0;
        // A NUL byte would cut the line short unseen; it cannot be part of a number.
        for (char* z = (char*)memchr(text, 0, n); z; z = (char*)memchr(z + 1, 0, n - (size_t)(z + 1 - text))) *z = ' ';
        line->str = text;
    }
    *tail = line;
    tail = &line->next;
}

}  // namespace

ZStr* readDataFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    // Read in pieces that the lines are copied out of: a whole file of a million lines
    // would only be copied once more.
    std::vector<char> buf((size_t)1 << 20);
    size_t have = 0;
    ZStr* head = nullptr;
    ZStr** tail = &head;
    for (int atEnd = 0; !atEnd;) {
        if (have == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
        size_t n = fread(buf.data() + have, 1, buf.size() - have, f);
        atEnd = n == 0;
        have += n;
        const char* s = buf.data();
        const char* end = s + have;
        const char* start = s;
        for (const char* p = start; p < end; p++) {
            if (*p != '\n' && *p != '\r') continue;
            // CR LF and a lone CR end a line as LF does; a CR at the end of a piece waits for
            // the next piece to tell which it is.
            if (*p == '\r' && p + 1 == end && !atEnd) break;
            appendDataLine(tail, start, p);
            if (*p == '\r' && p + 1 < end && p[1] == '\n') p++;
            start = p + 1;
        }
        have = (size_t)(end - start);
        memmove(buf.data(), start, have);
    }
    fclose(f);
    // What follows the last line end is a last line, empty when the file ends in one.
    appendDataLine(tail, buf.data(), buf.data() + have);
    return head;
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

int getFirstColumnCount(ZStr* lines) {
    for (ZStr* l = lines; l; l = l->next) {
        if (isBlank(lineText(l))) continue;
        ZStr* fields = splitLine(lineText(l));
        int count = zStrCount(fields);
        zStrDelete(fields);
        return count;
    }
    return 0;
}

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
    std::vector<ImportField> fields;
    std::vector<signed char> kinds;
    int index = first;
    for (ZStr* l = first >= 0 ? lines->get(first) : nullptr; l && block.counting; l = l->next, index++) {
        const char* line = lineText(l);
        if (isBlank(line)) continue;
        if (!dataLineFields(line, fields, kinds)) break;
        block.feed(index, fields, kinds);
    }
    if (lastOut) *lastOut = block.last;
    if (rowCountByCol) block.store(rowCountByCol);
    return block.counted;
}

ZStr* getDataColumnTitles(ZStr* lines, int first, int nCols, int* labelsLineOut) {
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

ZStr* getObservablesAvgSigma(ZStr* lines, int first, int nCols, int* sigmaLineOut) {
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
    std::string text;
    int any = 0, index = 0;
    for (ZStr* l = lines; l && index < first; l = l->next, index++) {
        if (index == sigmaLine || index == labelsLine) continue;
        text += lineText(l);
        text += '\n';
        any = 1;
    }
    return any ? strdup(text.c_str()) : nullptr;
}

int surveyImportData(ZStr* lines, int importType, ImportSurvey* out) {
    if (getFirstColumnCount(lines) > kMaxSpectraCols) {
        snprintf(out->refusal, sizeof out->refusal,
                 "Your data appears to contain more than 2000 columns.  Please average the data "
                 "appropriately before importing.");
        return 0;
    }
    int last = -1;
    int first = -1;
    BlockCount fromLine1;
    int counted = surveyLastBlock(lines, &first, &last, &out->rowCountByCol, &fromLine1);
    if (first == 0 && importType == kImport3dSpectra) {
        // The corner cell of a matrix file must be empty: a number there would be glued
        // to the corner title and shift every wavelength of the title line by one.
        ZStr* line0 = lines->get(0);
        ZStr* fields = splitLine(lineText(line0));
        int cornerEmpty = isValidNumericField(lineText(fields), 0, 1) == -1;
        zStrDelete(fields);
        if (!cornerEmpty) {
            snprintf(out->refusal, sizeof out->refusal,
                     "Line 1 holds a value in its first cell; the first cell of a spectra matrix "
                     "must be empty.");
            return 0;
        }
        line0->prependS("wave/t");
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
    ZStr* titles = first > 0 ? getDataColumnTitles(lines, first, nCols, &labelsLine) : nullptr;
    if (!titles) titles = madeUpTitles(importType, nCols);
    if (importType == kImport2dSpectra && strncasecmp(lineText(titles), "wave", 4)) {
        zStrDelete(titles);
        snprintf(out->refusal, sizeof out->refusal,
                 "You are attempting to import 2D spectra, but the 'wave' column title does not exist.");
        return 0;
    }
    ZStr* sigmas = first > 0 ? getObservablesAvgSigma(lines, first, nCols, &sigmaLine) : nullptr;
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
    out->headerText = first > 0 ? getHeaderText(lines, first, sigmaLine, labelsLine) : nullptr;
    return 1;
}
