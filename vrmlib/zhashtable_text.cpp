// zhashtable_text.cpp: the text forms of ZHashTable: the key=value parser that
// fills every message, and the dumps for the trace log and diagnostics.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "zhashtable.h"
#include "zplatform.h"

namespace {

// Index = type number; tombstones are never printed, so the first letter is moot.
const char kTypeLetters[] = "?bsiulfdpo";

// Longest part of a key the dumps show.
const int kMaxKeyText = 255;

// Keys are printed only when they read as text: a raw key (an int32 id, a
// pointer) would put control bytes into the log.
std::string keyText(const char* key, int keyLen) {
    if (keyLen < 2) return std::string(key, strnlen(key, keyLen));
    int n = keyLen - 1;
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)key[i];
        if (c < 32 || c > 126) return std::string();
    }
    return std::string(key, n < kMaxKeyText ? n : kMaxKeyText);
}

// Reads one token at p. A token in single quotes runs to the closing quote, a
// backslash taking the next character as it is; an unquoted token ends at a
// blank, at '=' when stopAtEquals is set, or at the end. Returns 0 for a quoted
// token that the text ends inside.
int readToken(const char*& p, std::string& out, int stopAtEquals) {
    out.clear();
    if (*p == '\'') {
        p++;
        while (*p) {
            if (*p == '\\' && p[1]) {
                out += p[1];
                p += 2;
            } else if (*p == '\'') {
                p++;
                return 1;
            } else {
                out += *p++;
            }
        }
        return 0;
    }
    while (*p && *p != ' ' && !(stopAtEquals && *p == '=')) out += *p++;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dumps
// ---------------------------------------------------------------------------

char* ZHashTable::dumpToString(int flag) {
    zassert(!threadSafe);
    std::string out;
    for (int i = 0; i < size; i++) {
        int keyLen = 0;
        char* key = getKey(i, &keyLen);
        if (!key) continue;
        int type = getType(i);
        std::string k = keyText(key, keyLen);
        // The key=value form is read back, so its numbers keep every digit.
        const char* val = getValS(i, flag ? 1 : 0);
        if (!val) val = "";
        if (flag) {
            out += k + (type == zhSTR ? "='" : "=") + val + (type == zhSTR ? "' " : " ");
        } else {
            out += k + " = (" + kTypeLetters[type] + ")" + val + "\n";
        }
    }
    char* s = new char[out.size() + 1];
    memcpy(s, out.c_str(), out.size() + 1);
    return s;
}

void ZHashTable::dump(int flag) {
    char* s = dumpToString(0);
    (void)flag;
    fputs(s, stdout);
    fflush(stdout);
    delete[] s;
}

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

void ZHashTable::putEncoded(const char* text) {
    if (!text || !*text) return;
    lockIf(0);
    std::string key, val;
    const char* p = text;
    while (1) {
        while (*p == ' ') p++;
        if (!*p) break;
        int keyClosed = readToken(p, key, 1);
        // Whatever stands between the key and the next '=' is not part of the pair.
        while (*p && *p != '=') p++;
        if (!*p || !keyClosed) break;
        p++;
        while (*p == ' ') p++;
        if (!readToken(p, val, 0)) break;
        bputB(key.c_str(), (int)key.size() + 1, val.c_str(), (int)val.size() + 1, zhSTR, 0, 1);
    }
    unlockIf(0);
}

// Formats into a buffer of the text's own size, so any length is accepted and
// the function is reentrant.
ZHashTable* zHashTable(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(0, 0, fmt, ap);
    va_end(ap);
    zassert(n >= 0);
    std::string text((size_t)n + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(&text[0], (size_t)n + 1, fmt, ap);
    va_end(ap);
    ZHashTable* t = new ZHashTable(64);
    t->putEncoded(text.c_str());
    return t;
}
