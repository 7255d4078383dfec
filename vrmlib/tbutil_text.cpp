/*
 * Trims, shortens, tests, prints and rewrites short C strings. The trimming helpers work inside
 * the caller's text, while most of the others write to a buffer of their own per thread, so a
 * result must be copied if it is to outlive the next calls. Number tests check the spelling first
 * and only then let strtod convert. The two path helpers look for dots only behind the last slash
 * or backslash, and a result that cannot be built comes back as null.
 */
#include "tbutil_text.h"

#include "zfilespec.h"
#include "zplatform.h"

#include <sys/stat.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int FF_USETABS = 0;

namespace {

// The cast matters: isspace is undefined for negative values, which bytes above 127 are where char
// is signed.
bool isWhite(char c) {
    return isspace((unsigned char)c) != 0;
}

}  // namespace

char* chompWhite(char* text) {
    size_t n = strlen(text);
    while (n > 0 && isWhite(text[n - 1])) text[--n] = 0;
    return text;
}

char* chompWhiteLeading(char* text, int flag) {
    while (*text && isWhite(*text) && (flag || *text != '\t')) text++;
    return text;
}

// The result may point past the start of text, so a heap block must still be freed through the
// original pointer. Text of white space alone comes back empty.
char* chompWhiteLeadingTrailing(char* text) {
    chompWhite(text);
    return chompWhiteLeading(text, 1);
}

// ---------------------------------------------------------------------------
// Tails of long texts
// ---------------------------------------------------------------------------

char* getTail(const char* text, int slen, int flag) {
    static thread_local char buf[256];
    zassert(text && slen >= 0 && slen < 255);
    size_t len = strlen(text);
    // With slen 5 an 8-character text is returned whole, and the caller must not write to it.
    // "abcdefghi" gives "efghi", or "...bcdefghi" with flag.
    if ((size_t)slen + 3 >= len) return const_cast<char*>(text);
    if (!flag) {
        strcpy(buf, text + len - slen);
        return buf;
    }
    size_t n = (size_t)slen + 3;
    // Three dots, at most 252 characters and the terminator fill the 256 bytes exactly.
    if (n > sizeof buf - 4) n = sizeof buf - 4;
    strcpy(buf, "...");
    strcpy(buf + 3, text + len - n);
    return buf;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

namespace {

const char* skipDigits(const char* p) {
    while (*p >= '0' && *p <= '9') p++;
    return p;
}

// The text matches "^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$" as the regular expressions
// match it (the end may be one final line feed). Written out because an imported file asks
// this of every field: the pattern cost more than the rest of the import together.
int matchesNumber(const char* p) {
    if (*p == '-' || *p == '+') p++;
    const char* digits = p;
    p = skipDigits(p);
    if (*p == '.') {
        // A point needs a digit after it but none before it: ".5" matches and "5." does not.
        const char* fraction = p + 1;
        p = skipDigits(fraction);
        if (p == fraction) return 0;
    } else if (p == digits) {
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '-' || *exponent == '+') exponent++;
        p = skipDigits(exponent);
        if (p == exponent) return 0;
    }
    return !*p || (*p == '\n' && !p[1]);
}

}  // namespace

int isNumericValue(const char* text, double* out) {
    // The check keeps out spellings strtod would accept, such as "inf", "0x10" or a leading blank.
    // On a mismatch out stays unchanged.
    if (!text || !*text || !matchesNumber(text)) return 0;
    if (out) *out = strtod(text, nullptr);
    return 1;
}

namespace {

const int FF_BUFFERSIZE = 64;

}  // namespace

void formatDoubleExact(char* dst, int size, double value) {
    // 0.1 reads back after 6 digits; 17 are enough for any IEEE double. NaN equals nothing, itself
    // included, so non-finite values leave after the first print. The longest text needs 25 bytes
    // with its terminator.
    for (int digits = 6; digits <= 17; digits++) {
        snprintf(dst, (size_t)size, "%.*g", digits, value);
        if (!std::isfinite(value) || strtod(dst, nullptr) == value) return;
    }
}

char* formatFloat(double value, int digits, char format, int width, bool leftAlign) {
    static thread_local char buffs[4][FF_BUFFERSIZE];
    static thread_local int cycle = 0;
    // Four buffers in turn let one printf call use up to four results.
    cycle = (cycle + 1) % 4;
    char* out = buffs[cycle];

    char tmp[512];
    if (digits > 0) {
        // "%e" prints one digit before the point, hence digits - 1: with digits 3, 1234.5 becomes
        // "1.23e+03" and is read back as 1230.
        snprintf(tmp, sizeof tmp, "%.*e", digits - 1, value);
        value = strtod(tmp, nullptr);
    }
    const char* fmt = format == 'g' ? "%g" : format == 'e' ? "%e" : "%lf";
    int printed = snprintf(tmp, sizeof tmp, fmt, value);
    // Leaves room for the tab; the exponent form of any double fits.
    if (printed < 0 || printed > FF_BUFFERSIZE - 2) snprintf(tmp, sizeof tmp, "%e", value);

    zassert(width < FF_BUFFERSIZE && "Increase FF_BUFFERSIZE in formatFloat!");
    std::string text(tmp);
    // Width 0 gets neither tab nor blanks, and a number longer than width is kept whole.
    if (width > 0 && FF_USETABS) {
        text += '\t';
    } else if (width > 0 && (int)text.size() < width) {
        text.insert(leftAlign ? text.size() : 0, (size_t)width - text.size(), ' ');
    }
    // The number leaves room for the tab and width stays below the buffer, so nothing is cut.
    size_t n = text.size() < (size_t)FF_BUFFERSIZE ? text.size() : (size_t)FF_BUFFERSIZE - 1;
    memcpy(out, text.data(), n);
    out[n] = 0;
    return out;
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

namespace {

const char* lastComponent(const char* path) {
    const char* a = strrchr(path, '/');
    const char* b = strrchr(path, '\\');
    const char* last = (a && (!b || a > b)) ? a : b;
    return last ? last + 1 : path;
}

}  // namespace

char* addSubfolder(const char* path, const char* folder, bool create) {
    static thread_local char buf[512];
    zassert(path && folder);
    ZFileSpec fs;
    if (!fs.set(path, 1)) return nullptr;
    if (create) {
        const char* dir = zFileSpecMake(FS_DRIVE, fs.getDrive(), FS_DIR, fs.getDir(-1), FS_DIR, folder, FS_END);
        if (!dir) return nullptr;
        // Makes only the last folder level, so its parent must exist. The result is not used
        // because an existing folder also makes mkdir fail.
        mkdir(dir, 0777);
    }
    // The extension piece only when the name has a ".": "name" and "name." are different files.
    const char* made;
    if (strchr(lastComponent(fs.path), '.')) {
        made = zFileSpecMake(FS_DRIVE, fs.getDrive(), FS_DIR, fs.getDir(-1), FS_DIR, folder,
                             FS_FILE, fs.getFile(0), FS_EXT, fs.getExt(), FS_END);
    } else {
        made = zFileSpecMake(FS_DRIVE, fs.getDrive(), FS_DIR, fs.getDir(-1), FS_DIR, folder,
                             FS_FILE, fs.getFile(0), FS_END);
    }
    if (!made) return nullptr;
    strcpy(buf, made);
    return convertSlashes(buf, '/');
}

char* replaceExtension(const char* filepath, const char* newExt, bool lastOnly) {
    static thread_local char buf[512];
    zassert(newExt && filepath);
    const char* name = lastComponent(filepath);
    // For "run.dat.txt" and "csv", lastOnly gives "run.dat.csv"; otherwise the cut is at the first
    // dot, giving "run.csv".
    const char* dot = lastOnly ? strrchr(name, '.') : strchr(name, '.');
    // A dot that opens the whole path belongs to the name: ".profile" becomes ".profile.csv".
    if (dot == filepath) dot = lastOnly ? nullptr : strchr(filepath + 1, '.');
    size_t keep = dot ? (size_t)(dot - filepath) : strlen(filepath);
    bool addDot = newExt[0] != '.';
    if (keep + (addDot ? 1 : 0) + strlen(newExt) >= sizeof buf) return nullptr;
    memcpy(buf, filepath, keep);
    buf[keep] = 0;
    if (addDot) strcat(buf, ".");
    strcat(buf, newExt);
    return buf;
}

char* lowerString(const char* text) {
    static thread_local char buf[256];
    zassert(text);
    size_t n = strlen(text);
    if (n >= sizeof buf) return nullptr;
    for (size_t i = 0; i <= n; i++) buf[i] = (char)tolower((unsigned char)text[i]);
    return buf;
}

double decimalValue(const char* s) {
    const char* p = s;
    while (isspace((unsigned char)*p)) p++;
    if (*p == '+' || *p == '-') p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0;
    // Unlike isNumericValue this accepts a number followed by other text: "12abc" gives 12, and
    // text without a number gives 0.
    return strtod(s, nullptr);
}
