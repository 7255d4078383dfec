// ui_importdata.cpp: reading and surveying delimited measured-data text.
#include "ui_importdata.h"

#include <algorithm>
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
// the line's fields.
int dataLineFields(const char* line, std::vector<ImportField>& fields, std::vector<int>& kinds) {
    if (!line || isBlank(line)) return 0;
    importFieldsOf(chompWhiteLeading((char*)line, 0), fields);
    kinds.clear();
    int numeric = 0;
    for (ImportField f : fields) {
        int kind = isValidNumericField(ImportFieldText(f).c_str(), 1, 1);
        if (kind == 0) return 0;
        numeric += kind == 1;
        kinds.push_back(kind);
    }
    return numeric ? (int)fields.size() : 0;
}

// As zeroValues, on fields in place.
int allZero(const std::vector<ImportField>& fields) {
    for (ImportField f : fields) {
        if (importFieldNumber(ImportFieldText(f).c_str()) != 0.0) return 0;
    }
    return 1;
}

// guessFirstDataLineIndex and surveyDataLines from its result in one walk over the lines:
// every block of data lines is counted as the survey counts it, the last one kept.
int surveyLastBlock(ZStr* lines, int* firstOut, int* lastOut, ZTLVec<int>* rowCountByCol) {
    std::vector<int> counters(kCountedCols, 0);
    std::vector<ImportField> fields;
    std::vector<int> kinds;
    int first = -1, last = -1, counted = 0, widest = 0, counting = 0, previousWasData = 0, index = 0;
    for (ZStr* l = lines; l; l = l->next, index++) {
        const char* line = lineText(l);
        if (isBlank(line)) continue;
        int nFields = dataLineFields(line, fields, kinds);
        if (!nFields) {
            previousWasData = 0;
            continue;
        }
        if (!previousWasData) {
            // A new block: only the columns the last one counted need clearing.
            std::fill(counters.begin(), counters.begin() + std::min(widest, kCountedCols), 0);
            first = last = index;
            counted = widest = 0;
            counting = 1;
        }
        previousWasData = 1;
        if (!counting) continue;
        if (counted > 0 && allZero(fields)) {
            counting = 0;
            continue;
        }
        for (int c = 0; c < nFields && c < kCountedCols; c++) counters[(size_t)c] += kinds[(size_t)c] == 1;
        last = index;
        widest = std::max(widest, nFields);
        counted++;
    }
    *firstOut = first;
    *lastOut = last;
    rowCountByCol->count = 0;
    for (int c = 0; c < widest && c < kCountedCols; c++) rowCountByCol->add(counters[(size_t)c]);
    return counted;
}

// Lines above first, nearest first, passing over blank and data lines.
template <class Visit>
void walkHeaderLinesUpward(ZStr* lines, int first, Visit visit) {
    for (int i = first - 1; i >= 0; i--) {
        const char* line = lineText(lines->get(i));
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

double importFieldNumber(const char* text) {
    // A decimal integer mantissa m below 2^53 and a power of ten up to 22 are both exact, so
    // m * 10^e and m / 10^e are rounded once, as correctly as the library rounds.
    static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text;
    int negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    unsigned long long m = 0;
    int digits = 0, significant = 0, scale = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (m || *p != '0') significant++;
        m = m * 10 + (unsigned)(*p - '0');
        if (significant > 15) return atof(text);
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, digits++) {
            if (m || *p != '0') significant++;
            m = m * 10 + (unsigned)(*p - '0');
            scale--;
            if (significant > 15) return atof(text);
        }
    }
    if (!digits) return atof(text);
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        int expNegative = *e == '-';
        if (*e == '-' || *e == '+') e++;
        int exponent = 0, expDigits = 0;
        for (; *e >= '0' && *e <= '9' && expDigits < 4; e++, expDigits++) exponent = exponent * 10 + (*e - '0');
        if (!expDigits || (*e >= '0' && *e <= '9')) return atof(text);
        scale += expNegative ? -exponent : exponent;
        p = e;
    }
    if (*p || scale > 22 || scale < -22) return atof(text);
    double v = (double)m;
    v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
    return negative ? -v : v;
}

ImportFieldText::ImportFieldText(ImportField f) {
    if (f.len < (int)sizeof small) {
        memcpy(small, f.text, (size_t)f.len);
        small[f.len] = 0;
        text = small;
    } else {
        big.assign(f.text, (size_t)f.len);
        text = big.c_str();
    }
}

ImportSurvey::~ImportSurvey() {
    zStrDelete(dataColTitles);
    zStrDelete(dataAvgSigma);
    free(headerText);
}

ZStr* readDataFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    // CR LF and lone CR become LF, in place. A NUL byte would cut the line short unseen; it
    // cannot be part of a number and becomes a blank.
    size_t w = 0;
    for (size_t r = 0; r < text.size(); r++) {
        char c = text[r];
        if (c == '\r') {
            c = '\n';
            if (r + 1 < text.size() && text[r + 1] == '\n') r++;
        } else if (c == 0) {
            c = ' ';
        }
        text[w++] = c;
    }
    text.resize(w);
    // One node per line, empty lines kept (as null strings, as a split keeps them), trailing
    // white space removed; built at the list's end, so a long file costs its length.
    ZStr* head = nullptr;
    ZStr** tail = &head;
    const char* s = text.c_str();
    size_t start = 0;
    for (size_t i = 0;; i++) {
        if (i < w && s[i] != '\n') continue;
        size_t len = i - start, kept = len;
        while (kept > 0 && isspace((unsigned char)s[start + kept - 1])) kept--;
        ZStr* line = !len ? new ZStr(nullptr) : !kept ? new ZStr("", -1) : new ZStr(s + start, (int)kept);
        *tail = line;
        tail = &line->next;
        if (i == w) break;
        start = i + 1;
    }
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
    static thread_local std::vector<int> kinds;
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
    static thread_local int counters[kCountedCols];
    memset(counters, 0, sizeof counters);
    int counted = 0, widest = 0, last = first;
    int index = first;
    std::vector<ImportField> fields;
    std::vector<int> kinds;
    for (ZStr* l = first >= 0 ? lines->get(first) : nullptr; l; l = l->next, index++) {
        const char* line = lineText(l);
        if (isBlank(line)) continue;
        int nFields = dataLineFields(line, fields, kinds);
        if (!nFields) break;
        if (counted > 0 && allZero(fields)) break;
        for (int c = 0; c < nFields && c < kCountedCols; c++) counters[c] += kinds[(size_t)c] == 1;
        last = index;
        if (nFields > widest) widest = nFields;
        counted++;
    }
    if (lastOut) *lastOut = last;
    if (rowCountByCol) {
        rowCountByCol->count = 0;
        for (int c = 0; c < widest && c < kCountedCols; c++) rowCountByCol->add(counters[c]);
    }
    return counted;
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
    int counted = surveyLastBlock(lines, &first, &last, &out->rowCountByCol);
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
        counted = surveyDataLines(lines, first, &last, &out->rowCountByCol);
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
