#include "zfilespec.h"

#include "zplatform.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdarg>
#include <cstring>
#include <vector>

thread_local char ZFileSpec::workBuffers[ZFileSpec::kWorkBuffers][ZFileSpec::kLen];
thread_local int ZFileSpec::workBuffer = 0;

namespace {

const int kMaxLen = ZFileSpec::kLen - 1;

bool isSep(char c) { return c == '/' || c == '\\'; }

// Copies n characters of src into a field of the record; n never exceeds
// kMaxLen here because every piece comes out of a path that fits.
void copyPiece(char* field, const char* src, size_t n) {
    zassert(n <= (size_t)kMaxLen);
    memcpy(field, src, n);
    field[n] = 0;
}

// Appends text to out (capacity kLen); 0 when the result would not fit.
int appendText(char* out, const char* text) {
    size_t a = strlen(out), b = strlen(text);
    if (a + b > (size_t)kMaxLen) return 0;
    memcpy(out + a, text, b + 1);
    return 1;
}

bool endsWith(const char* s, char c) {
    size_t n = strlen(s);
    return n > 0 && s[n - 1] == c;
}

}  // namespace

// ---------------------------------------------------------------------------
// ZFileSpec
// ---------------------------------------------------------------------------

ZFileSpec::ZFileSpec() {
    set("");
}

ZFileSpec::ZFileSpec(const char* p, int convert) {
    path[0] = 0;
    set(p, convert);
}

int ZFileSpec::set(const char* p, int convert) {
    if (p == path) return 1;
    clear();
    if (!p || strlen(p) > (size_t)kMaxLen) return 0;
    strcpy(path, p);
    if (convert) {
        for (char* c = path; *c; c++) {
            if (*c == '\\') *c = '/';
        }
    }
    if (!parse()) {
        clear();
        return 0;
    }
    return 1;
}

void ZFileSpec::clear() {
    memset(path, 0, sizeof path);
    memset(drive, 0, sizeof drive);
    memset(work, 0, sizeof work);
    memset(dirs, 0, sizeof dirs);
    memset(file, 0, sizeof file);
    memset(ext, 0, sizeof ext);
}

int ZFileSpec::parse() {
    const char* p = path;
    int nd = 0;
    size_t compStart = 0;
    size_t i = 0;
    if (isSep(p[0]) && p[1] == p[0]) {
        const char* q = p + 2;
        while (*q && !isSep(*q)) q++;
        copyPiece(drive, p + 2, q - (p + 2));
        if (!*q) return 1;
        i = q - p;
    }
    if (isSep(p[i])) {
        copyPiece(dirs[nd++], p + i, 1);
        i++;
    }
    compStart = i;
    for (; p[i]; i++) {
        if (isSep(p[i])) {
            if (nd >= kMaxDirs) return 0;
            copyPiece(dirs[nd++], p + compStart, i + 1 - compStart);
            compStart = i + 1;
        } else if (p[i] == ':') {
            copyPiece(drive, p + compStart, i + 1 - compStart);
            compStart = i + 1;
        }
    }
    const char* name = p + compStart;
    const char* dot = strrchr(name, '.');
    if (dot) {
        copyPiece(file, name, dot - name);
        strcpy(ext, dot + 1);
    } else {
        strcpy(file, name);
    }
    return 1;
}

char* ZFileSpec::getDir(int i) {
    if (i == -1) return getDirUpTo(kMaxDirs - 1);
    if (i < 0 || i >= kMaxDirs) return const_cast<char*>("");
    return dirs[i];
}

char* ZFileSpec::getDirUpTo(int i) {
    work[0] = 0;
    for (int d = 0; d <= i && d < kMaxDirs && dirs[d][0]; d++) {
        // The components come out of one path of at most 255 characters, so they fit.
        zassert(appendText(work, dirs[d]));
    }
    return work;
}

int ZFileSpec::getNumDirs() {
    int n = 0;
    while (n < kMaxDirs && dirs[n][0]) n++;
    return n;
}

char* ZFileSpec::getFile(int withExt) {
    if (!withExt) return file;
    strcpy(work, file);
    if (ext[0]) {
        zassert(appendText(work, "."));
        zassert(appendText(work, ext));
    }
    return work;
}

int ZFileSpec::isAbsolute() {
    return drive[0] || isSep(dirs[0][0]) ? 1 : 0;
}

int ZFileSpec::makeAbsolute(int fold) {
    if (isAbsolute() && !fold) return 1;
    char full[kLen];
    strcpy(full, path);
    if (isRelative()) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        if (strlen(cwd) + 1 + strlen(path) > (size_t)kMaxLen) return 0;
        strcpy(full, cwd);
        strcat(full, "/");
        strcat(full, path);
    }
    if (fold) resolveDoubleDots(full);
    ZFileSpec parsed;
    if (!parsed.set(full, 1)) return 0;
    *this = parsed;
    return 1;
}

int ZFileSpec::getCwd() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        set("");
        return 0;
    }
    return set(cwd, 1);
}

int ZFileSpec::getTime() {
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return (int)st.st_mtime;
}

int64_t ZFileSpec::getSize() {
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return (int64_t)st.st_size;
}

char* ZFileSpec::getNextWorkBuffer() {
    workBuffer = (workBuffer + 1) % kWorkBuffers;
    workBuffers[workBuffer][0] = 0;
    return workBuffers[workBuffer];
}

// ---------------------------------------------------------------------------
// zFileSpecMake
// ---------------------------------------------------------------------------

namespace {

void stripLeading(char* t, char c) {
    size_t n = 0;
    while (t[n] == c) n++;
    memmove(t, t + n, strlen(t + n) + 1);
}

void stripTrailing(char* t, char c) {
    size_t n = strlen(t);
    while (n > 0 && t[n - 1] == c) t[--n] = 0;
}

int appendDrive(char* out, char* t) {
    stripTrailing(t, '/');
    if (!appendText(out, t)) return 0;
    if (t[0] && t[0] != '/' && !endsWith(t, ':')) return appendText(out, ":");
    return 1;
}

// An empty result gets no "/" from an empty piece: a relative path (no drive, no
// folder) must stay relative instead of turning into one below the root.
int appendDir(char* out, char* t, bool firstPiece, bool firstDir) {
    if (!firstDir) stripLeading(t, '/');
    stripTrailingSlashes(t);
    if (firstPiece) {
        if (!strchr(t, '/') && !strchr(t, ':') && !appendText(out, "./")) return 0;
    } else if (out[0] && !endsWith(out, '/') && t[0] != '/') {
        if (!appendText(out, "/")) return 0;
    }
    if (!appendText(out, t)) return 0;
    if (out[0] && !endsWith(out, '/')) return appendText(out, "/");
    return 1;
}

int appendFile(char* out, char* t, bool firstPiece) {
    stripLeading(t, '/');
    stripTrailing(t, '/');
    if (firstPiece) {
        if (!strchr(t, '/') && !appendText(out, "./")) return 0;
    } else if (out[0] && !endsWith(out, '/')) {
        if (!appendText(out, "/")) return 0;
    }
    return appendText(out, t);
}

int appendExt(char* out, char* t) {
    stripLeading(t, '.');
    stripTrailing(t, '.');
    if (!endsWith(out, '.') && !appendText(out, ".")) return 0;
    return appendText(out, t);
}

// Whether a piece of this code may follow the previous one (0 = none yet).
bool pieceAllowed(int code, int prev) {
    switch (code) {
        case FS_DRIVE: return prev == 0;
        case FS_DIR: return prev == 0 || prev == FS_DRIVE || prev == FS_DIR;
        case FS_FILE: return prev == 0 || prev == FS_DRIVE || prev == FS_DIR;
        case FS_EXT: return prev == FS_FILE || prev == FS_EXT;
        default: return false;
    }
}

int appendPiece(char* out, int code, char* t, int prev, bool firstDir) {
    switch (code) {
        case FS_DRIVE: return appendDrive(out, t);
        case FS_DIR: return appendDir(out, t, prev == 0, firstDir);
        case FS_FILE: return appendFile(out, t, prev == 0);
        default: return appendExt(out, t);
    }
}

}  // namespace

char* zFileSpecMake(int code, ...) {
    char out[ZFileSpec::kLen] = "";
    va_list ap;
    va_start(ap, code);
    int prev = 0;
    bool sawDir = false;
    int ok = 1;
    while (ok && code != FS_END) {
        const char* text = va_arg(ap, const char*);
        if (!text) text = "";
        char piece[ZFileSpec::kLen];
        if (!pieceAllowed(code, prev) || strlen(text) > (size_t)kMaxLen) {
            ok = 0;
            break;
        }
        strcpy(piece, text);
        convertSlashes(piece, '/');
        ok = appendPiece(out, code, piece, prev, code == FS_DIR && !sawDir);
        if (code == FS_DIR) sawDir = true;
        prev = code;
        code = va_arg(ap, int);
    }
    va_end(ap);
    if (!ok) return nullptr;
    char* result = ZFileSpec::getNextWorkBuffer();
    strcpy(result, out);
    return result;
}

// ---------------------------------------------------------------------------
// Path helpers
// ---------------------------------------------------------------------------

char* convertSlashes(char* text, char c) {
    if (!c) c = '/';
    for (char* p = text; *p; p++) {
        if (isSep(*p)) *p = c;
    }
    return text;
}

char* stripTrailingSlashes(char* text) {
    size_t n = strlen(text);
    while (n > 1 && text[n - 1] == '/') text[--n] = 0;
    return text;
}

namespace {

bool isParentRef(const char* comp, size_t len) {
    return len == 3 && comp[0] == '.' && comp[1] == '.' && isSep(comp[2]);
}

bool isCurrentRef(const char* comp, size_t len) {
    return len == 2 && comp[0] == '.' && isSep(comp[1]);
}

// A component that "../" may cancel: a named folder, not the root, not another
// "../" and not "./", which names no folder ("x/./../b" is "b", never "x/b").
bool isFoldable(const char* comp, size_t len) {
    return len > 1 && !isParentRef(comp, len) && !isCurrentRef(comp, len);
}

}  // namespace

void resolveDoubleDots(char* text) {
    std::vector<size_t> starts;
    size_t w = 0, r = 0;
    size_t n = strlen(text);
    while (r < n) {
        size_t e = r;
        while (e < n && !isSep(text[e])) e++;
        size_t len = (e < n) ? e + 1 - r : e - r;
        if (isParentRef(text + r, len) && !starts.empty() &&
            isFoldable(text + starts.back(), w - starts.back())) {
            w = starts.back();
            starts.pop_back();
        } else {
            memmove(text + w, text + r, len);
            starts.push_back(w);
            w += len;
        }
        r += len;
    }
    text[w] = 0;
}

int zFileSpecChdir(const char* path) {
    return (path && chdir(path) == 0) ? 0 : -1;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

int zFileSpecUnescapeHTTPURL(char* text) {
    char* w = text;
    for (const char* r = text; *r;) {
        if (r[0] == '%' && r[1] && r[2]) {
            *w++ = (char)(hexValue(r[1]) * 16 + hexValue(r[2]));
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return 0;
}
