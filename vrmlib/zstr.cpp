/*
 * Keeps text in singly linked lists of heap-allocated C strings, and builds number conversion,
 * splitting, joining, pattern replacement, file reading and key=value parsing on them. A node owns
 * its text but not its successor, so a whole list is released by walking it. Text enters nodes
 * through one copy helper that turns null or zero-length input into a null string, and the readers
 * turn null back into "" or 0. An empty piece may therefore be stored as null or as "". Joining
 * and quote escaping return malloc memory that the caller must free.
 */
#include "zstr.h"
#include "tbutil_text.h"

#include "zplatform.h"
#include "zhashtable.h"
#include "zregexp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

namespace {

// Never reads past a terminator, whatever len says.
char* copyText(const char* text, int len) {
    // A negative len means the whole string. Length 0 gives null, whereas "" with a negative len
    // gives an allocated empty string.
    if (!text || len == 0) return nullptr;
    size_t n = len < 0 ? strlen(text) : strnlen(text, (size_t)len);
    return strndup(text, n);
}

const char* orEmpty(const char* s) {
    return s ? s : "";
}

int toInt(const char* s) {
    if (!s) return 0;
    // Only a leading lower-case "0x" selects hex. Parsing in 64 bits and then narrowing lets
    // "0xffffffff" come out as -1 rather than being clamped.
    if (s[0] == '0' && s[1] == 'x') return (int)strtoll(s + 2, nullptr, 16);
    return (int)strtoll(s, nullptr, 10);
}

}  // namespace

// ---------------------------------------------------------------------------
// ZStr
// ---------------------------------------------------------------------------

ZStr::ZStr(const char* text, int len) : next(nullptr), str(copyText(text, len)) {}

// Leaves next alone: deleting one node does not delete the rest of its list.
ZStr::~ZStr() {
    free(str);
}

void ZStr::set(const char* text, int len) {
    // Copied before the old string is freed, so text may point into this node's own string.
    char* copy = copyText(text, len);
    free(str);
    str = copy;
}

ZStr::operator int() { return toInt(str); }
ZStr::operator short() { return (short)toInt(str); }
// Gives the parsed number, not the first character: "65" becomes 'A' and "A" becomes 0.
ZStr::operator char() { return (char)(signed char)toInt(str); }
ZStr::operator float() { return str ? (float)decimalValue(str) : 0.f; }
ZStr::operator double() { return str ? decimalValue(str) : 0.0; }
// Points at the node's own buffer or at a literal "", so the result must not be freed and goes
// stale when the string changes.
ZStr::operator char*() { return const_cast<char*>(orEmpty(str)); }

ZStr* ZStr::get(int n) {
    ZStr* node = this;
    while (node && n-- > 0) node = node->next;
    // The loop leaves n at -1 once it has taken all n steps. A negative n takes none and yields
    // this node, as 0 does.
    return n < 0 ? node : nullptr;
}

char* ZStr::getS(int n) {
    ZStr* node = get(n);
    return const_cast<char*>(orEmpty(node ? node->str : nullptr));
}

int ZStr::is(int n, const char* text) {
    // A null string, a missing node and "" all compare equal here.
    return strcmp(getS(n), orEmpty(text)) == 0 ? 1 : 0;
}

int ZStr::contains(int n, const char* text) {
    return strstr(getS(n), orEmpty(text)) ? 1 : 0;
}

int ZStr::getAsInt(int n) {
    ZStr* node = get(n);
    return node ? toInt(node->str) : 0;
}

int ZStr::getI(int n) {
    return getAsInt(n);
}

float ZStr::getF(int n) {
    ZStr* node = get(n);
    return node ? (float)*node : 0.f;
}

double ZStr::getD(int n) {
    ZStr* node = get(n);
    return node ? (double)*node : 0.0;
}

void ZStr::appendS(const char* text, int len) {
    char* add = copyText(text, len);
    // Null or zero-length input leaves the string as it was, even when it is null.
    if (!add) return;
    std::string joined = std::string(orEmpty(str)) + add;
    free(add);
    free(str);
    str = strdup(joined.c_str());
}

void ZStr::prependS(const char* text, int len) {
    char* add = copyText(text, len);
    if (!add) return;
    std::string joined = std::string(add) + orEmpty(str);
    free(add);
    free(str);
    str = strdup(joined.c_str());
}

int ZStr::getLen() {
    return str ? (int)strlen(str) : 0;
}

// ---------------------------------------------------------------------------
// List functions
// ---------------------------------------------------------------------------

void zStrDelete(ZStr* list) {
    while (list) {
        // Read before the delete, which frees the node holding it.
        ZStr* next = list->next;
        delete list;
        list = next;
    }
}

int zStrCount(ZStr* list) {
    int n = 0;
    for (; list; list = list->next) n++;
    return n;
}

namespace {

ZStr* lastNode(ZStr* list) {
    while (list && list->next) list = list->next;
    return list;
}

// Builds a list node by node at its end. The splitters use it: appending by walking the
// list made splitting a file of a million lines take hours.
struct ZStrTail {
    ZStr* head = nullptr;
    ZStr* last = nullptr;
    void append(const char* text, int len = -1) {
        ZStr* node = new ZStr(text, len);
        (last ? last->next : head) = node;
        last = node;
    }
};

}  // namespace

ZStr* zStrAppendS(ZStr*& list, const char* text, int len) {
    // Finding the end walks the list on each call. The new node is returned, not the head.
    ZStr* node = new ZStr(text, len);
    zStrAppendList(list, node);
    return node;
}

ZStr* zStrPrependS(ZStr*& list, const char* text, int len) {
    ZStr* node = new ZStr(text, len);
    node->next = list;
    list = node;
    return node;
}

void zStrAppendList(ZStr*& list, ZStr* other) {
    if (!list) {
        list = other;
        return;
    }
    // The nodes of other are linked in, not copied, so it must not share nodes with list:
    // appending a list to itself would close a loop.
    lastNode(list)->next = other;
}

void zStrPrependList(ZStr*& list, ZStr* other) {
    // An empty list has no last node to link from.
    if (!other) return;
    lastNode(other)->next = list;
    list = other;
}

ZStr* zStrSplit(const char* pattern, const char* text) {
    ZRegExp re(pattern);
    return zStrSplitByRegExpPtr(&re, text);
}

ZStr* zStrSplitByRegExpPtr(ZRegExp* regexp, const char* text) {
    zassert(regexp);
    ZStrTail list;
    if (!text) {
        list.append(nullptr);
        return list.head;
    }
    const char* rest = text;
    // An empty match ends the splitting, since rest would never advance past it. Position and
    // length belong to the latest test, so both are read before the next one.
    while (regexp->test(rest) && regexp->getLen(0) > 0) {
        list.append(rest, regexp->getPos(0));
        rest += regexp->getPos(0) + regexp->getLen(0);
    }
    list.append(rest);
    return list.head;
}

ZStr* zStrSplitByChar(char c, const char* text) {
    zassert(text);
    ZStrTail list;
    const char* start = text;
    for (const char* p = text;; p++) {
        if (*p == c || !*p) {
            // Empty pieces have length 0 and become null strings: "a,,b" split at ',' gives "a",
            // null, "b".
            list.append(start, (int)(p - start));
            if (!*p) break;
            start = p + 1;
        }
    }
    return list.head;
}

char* zStrJoin(const char* separator, ZStr* list) {
    std::string out;
    for (ZStr* n = list; n; n = n->next) {
        if (n != list) out += orEmpty(separator);
        out += orEmpty(n->str);
    }
    return strdup(out.c_str());
}

ZStr* zStrReplace(ZStr* list, const char* pattern, const char* replacement) {
    ZRegExp re(pattern);
    for (ZStr* n = list; n; n = n->next) {
        const char* rest = orEmpty(n->str);
        std::string out;
        while (re.test(rest) && re.getLen(0) > 0) {
            out.append(rest, re.getPos(0));
            out += orEmpty(replacement);
            rest += re.getPos(0) + re.getLen(0);
        }
        out += rest;
        // Done last because rest points into the string being replaced. An empty result has length
        // 0, which set stores as null, hence the "" put back below.
        n->set(out.c_str(), (int)out.size());
        if (!n->str) n->str = strdup("");
    }
    return list;
}

char* zStrEscapeQuote(const char* text) {
    std::string out;
    for (const char* p = orEmpty(text); *p; p++) {
        if (*p == '\'' || *p == '"') out += '\\';
        out += *p;
    }
    return strdup(out.c_str());
}

ZStr* zStrReadFile(const char* path, const char* terminator) {
    FILE* f = path ? fopen(path, "rt") : nullptr;
    if (!f) return nullptr;
    const int kBufSize = 65536;
    char* buf = static_cast<char*>(malloc(kBufSize));
    ZStr* list = nullptr;
    // A line longer than the buffer arrives in several reads and becomes several nodes.
    while (fgets(buf, kBufSize, f)) {
        char* cr = strchr(buf, '\r');
        if (cr) {
            *cr = 0;
        } else {
            size_t n = strlen(buf);
            if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = 0;
        }
        // Compared after the line ending is cut off; the terminator line itself is not added to
        // the list.
        if (terminator && strcmp(buf, terminator) == 0) break;
        zStrAppendS(list, buf);
    }
    free(buf);
    fclose(f);
    return list;
}

namespace {

// Reads one key or value at p: quoted up to its matching quote, or unquoted up to
// a blank (or "=" for a key). Returns 0 when the text ends inside a quoted key.
int readToken(const char*& p, bool isKey, std::string& out) {
    out.clear();
    char quote = (*p == '\'' || *p == '"') ? *p : 0;
    if (quote) p++;
    for (; *p; p++) {
        if (*p == '\\' && (p[1] == '\'' || p[1] == '"')) {
            // Drops the backslash and keeps the quote, which then cannot end the token. Other
            // backslashes stay as they are.
            out += *++p;
            continue;
        }
        if (quote ? *p == quote : (*p == ' ' || (isKey && *p == '='))) break;
        out += *p;
    }
    if (quote && *p == quote) {
        p++;
        return 1;
    }
    // A value whose closing quote is absent is accepted up to the end of the text.
    return quote && isKey ? 0 : 1;
}

}  // namespace

int zStrHashSplit(const char* text, ZHashTable* hashTable) {
    zassert(hashTable);
    const size_t kMaxLen = 1023;
    // Pairs are collected first so that an overlong key or value returns 0 with the table
    // untouched. For example, a = 1 b='x y' gives a -> 1 and b -> x y.
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* p = orEmpty(text);
    std::string key, val;
    while (*p) {
        while (*p == ' ') p++;
        if (!*p || !readToken(p, true, key)) break;
        while (*p && *p != '=') p++;
        if (!*p) break;
        p++;
        while (*p == ' ') p++;
        // A key with nothing after its "=" is dropped, and the call still returns 1.
        if (!*p) break;
        readToken(p, false, val);
        if (key.size() > kMaxLen || val.size() > kMaxLen) return 0;
        pairs.emplace_back(key, val);
    }
    for (const auto& kv : pairs) hashTable->putS(kv.first.c_str(), kv.second.c_str());
    return 1;
}

void zStrPrint(ZStr* list, const char* separator) {
    for (; list; list = list->next) {
        fputs(orEmpty(list->str), stdout);
        // Written after the last string too, unlike in zStrJoin.
        fputs(orEmpty(separator), stdout);
    }
}

// ---------------------------------------------------------------------------
// Text functions
// ---------------------------------------------------------------------------

void zStrChomp(char* text) {
    size_t n = strlen(text);
    while (n > 1 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
}

int zStrToLower(char* text) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char* p = text; *p; p++) *p = (char)tolower((unsigned char)*p);
    return 0;
}

namespace {

bool isStrippable(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void zStrStripWhitespaceFrontAndBack(char* text) {
    size_t start = 0;
    while (isStrippable(text[start])) start++;
    size_t n = strlen(text + start);
    while (n > 0 && isStrippable(text[start + n - 1])) n--;
    // The ranges may overlap, so memcpy would not do. For "  a b \n", start is 2 and n shrinks
    // from 5 to 3, leaving "a b".
    memmove(text, text + start, n);
    text[n] = 0;
}

int stricmpSort(const void* a, const void* b) {
    // qsort passes pointers to the array's elements, which are themselves char pointers. Null
    // entries sort as "".
    const char* x = *static_cast<char* const*>(a);
    const char* y = *static_cast<char* const*>(b);
    return strcasecmp(orEmpty(x), orEmpty(y));
}

void zStrSortStrVectorIgnoreCase(char** array, int count) {
    // The test also keeps a negative count from turning into a huge size_t.
    if (count > 1) qsort(array, (size_t)count, sizeof(char*), stricmpSort);
}
