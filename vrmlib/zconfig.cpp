#include "zconfig.h"

#include <cerrno>

#include "zfilereplace.h"
#include "zhashtable.h"
#include "zplatform.h"
#include "zregexp.h"
#include "ztrace.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const int kKeyMax = 79;
const int kValueMax = 1023;
const int kBlockMax = 4095;

const char* const kCommentPattern = "^\\s*//";
const char* const kHeaderPattern = "^\\s*\\[([a-zA-Z0-9.]*)\\]";
const char* const kQuotedPattern = "^\\s*\"?([^\"\\s]+)\"?[ \\t]*=\\s*\"([^\"\\n\\r]*)\"";
const char* const kPlainPattern = "^\\s*\"?([^\"\\s]+)\"?\\s*=\\s*([^\\n\\r]*)";

// The line kinds, compiled once per thread.
struct LineKinds {
    ZRegExp comment{kCommentPattern};
    ZRegExp header{kHeaderPattern};
    ZRegExp quoted{kQuotedPattern};
    ZRegExp plain{kPlainPattern};
};

LineKinds& lineKinds() {
    static thread_local LineKinds kinds;
    return kinds;
}

void store(ZHashTable* table, const char* key, const char* value, int markChanged) {
    table->putS(key, value);
    if (markChanged) table->setChanged(key);
}

// Parse state carried from line to line: the open block, if any.
struct Block {
    bool open = false;
    std::string name;
    std::string value;
};

void assignment(ZRegExp& re, ZHashTable* table, int markChanged) {
    char key[kKeyMax + 1];
    char value[kValueMax + 1];
    re.get(1, key, sizeof key);
    re.get(2, value, sizeof value);
    store(table, key, value, markChanged);
}

void parseLine(const char* line, Block& block, ZHashTable* table, int markChanged) {
    LineKinds& k = lineKinds();
    if (block.open) {
        if (k.header.test(line)) {
            store(table, block.name.c_str(), block.value.c_str(), markChanged);
            block.name = k.header.get(1);
            block.value.clear();
            block.open = !block.name.empty();
        } else if (block.value.size() + strlen(line) <= (size_t)kBlockMax - 1) {
            block.value += line;
            block.value += '\n';
        }
        return;
    }
    if (k.comment.test(line)) return;
    if (k.header.test(line)) {
        block.open = true;
        block.name = k.header.get(1);
        block.value.clear();
    } else if (k.quoted.test(line)) {
        assignment(k.quoted, table, markChanged);
    } else if (k.plain.test(line)) {
        assignment(k.plain, table, markChanged);
    }
}

}  // namespace

void zConfigParse(char* text, ZHashTable* table, int markChanged) {
    zassert(text && table);
    Block block;
    for (char* line = text; line;) {
        char* nl = strchr(line, '\n');
        if (nl) *nl = 0;
        parseLine(line, block, table, markChanged);
        line = nl ? nl + 1 : nullptr;
    }
}

int zConfigLoadFile(const char* path, ZHashTable* table, int markChanged) {
    if (!path) return 0;
    FILE* f = fopen(path, "rt");
    if (!f) return 0;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return 0;
    zConfigParse(&text[0], table, markChanged);
    return 1;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

int configStringCompare(const void* a, const void* b) {
    return strcasecmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

namespace {

bool isPrintable(char c) {
    return c >= 33 && c <= 125;
}

bool allPrintable(const char* s) {
    for (; *s; s++) {
        if (!isPrintable(*s)) return false;
    }
    return true;
}

// The blanks that "\s" of the line patterns takes.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A bare value that opens with a quote and holds another would read as a quoted one.
bool looksQuoted(const char* v) {
    return v[0] == '"' && strchr(v + 1, '"');
}

// "key = " in the form that reads back as the same key; 0 when there is none.
int keyText(const char* key, std::string& out) {
    size_t n = strlen(key);
    if (n == 0 || n > (size_t)kKeyMax) return 0;
    for (const char* c = key; *c; c++) {
        if (isBlank(*c) || *c == '"') return 0;
    }
    bool bare = allPrintable(key) && strncmp(key, "//", 2) != 0 && key[0] != '[';
    // In quotes, an "=" of the key can end the key early when the value holds a quote
    // ("~=" = a"b reads as the key ~ with the value " = a").
    if (!bare && strchr(key, '=')) return 0;
    out = bare ? std::string(key) + " = " : "\"" + std::string(key) + "\" = ";
    return 1;
}

// The value as the rest of a key line; 0 when no form reads back as the same text.
int valueText(const char* v, std::string& out) {
    if (strchr(v, '\r') || strlen(v) > (size_t)kValueMax) return 0;
    if (allPrintable(v) && !looksQuoted(v)) {
        out = std::string(v) + "\n";
    } else if (!strchr(v, '"')) {
        out = "\"" + std::string(v) + "\"\n";
    } else if (!isBlank(v[0]) && !looksQuoted(v)) {
        // Quotes and blanks together: the plain form keeps both.
        out = std::string(v) + "\n";
    } else {
        return 0;
    }
    return 1;
}

// A value with line feeds as a block "[key]", its lines, "[]".
int blockText(const char* key, const char* v, std::string& out) {
    size_t n = strlen(v);
    if (n == 0 || n > (size_t)kBlockMax || v[n - 1] != '\n') return 0;
    if (!key[0] || strspn(key, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.") != strlen(key)) {
        return 0;
    }
    ZRegExp& header = lineKinds().header;
    std::string text(v);
    for (size_t start = 0; start < n;) {
        size_t end = text.find('\n', start);
        if (header.test(text.substr(start, end - start).c_str())) return 0;
        start = end + 1;
    }
    out = "[" + std::string(key) + "]\n" + text + "[]\n";
    return 1;
}

int recordText(const char* key, const char* v, std::string& out) {
    if (strchr(v, '\n')) return blockText(key, v, out);
    std::string k, val;
    if (!keyText(key, k) || !valueText(v, val)) return 0;
    out = k + val;
    return 1;
}

struct KeySlot {
    char* key;
    int slot;
};

// The whole file text; 0 when a record cannot be written faithfully.
int configText(const char* path, ZHashTable* table, std::string& out) {
    std::vector<KeySlot> keys;
    for (int i = 0; i < table->size; i++) {
        int keyLen = 0;
        char* key = table->getKey(i, &keyLen);
        if (!key) continue;
        if (keyLen != (int)strnlen(key, keyLen) + 1) {
            trace("configuration \"%s\" not written: a key is not a text\n", path);
            return 0;
        }
        keys.push_back(KeySlot{key, i});
    }
    std::sort(keys.begin(), keys.end(),
              [](const KeySlot& a, const KeySlot& b) { return configStringCompare(&a.key, &b.key) < 0; });
    for (const KeySlot& k : keys) {
        // Numbers with enough digits to read back equal.
        const char* v = table->getValS(k.slot, 1);
        std::string line;
        if (!recordText(k.key, v ? v : "", line)) {
            trace("configuration \"%s\" not written: \"%s\" has no configuration form\n", path, k.key);
            return 0;
        }
        out += line;
    }
    return 1;
}

// Writes text to a temporary file beside path and renames it over path only
// after a complete write, so a failed save keeps the previous file.
int writeReplacing(const char* path, const std::string& text) {
    return zFileWriteReplacing(path, "wt", [&](FILE* f) { return fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

}  // namespace

int zConfigSaveFile(const char* path, ZHashTable* table) {
    zassert(table);
    if (!path) return 0;
    std::string text;
    if (!configText(path, table, text)) {
        errno = 0;  // nothing the system refused
        return 0;
    }
    return writeReplacing(path, text);
}
