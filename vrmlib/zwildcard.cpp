/*
 * Walks one folder with opendir and readdir and hands out the entries that fnmatch accepts, one
 * per call. The constructor splits off the file-name part, next() opens the folder on its first
 * call, and the name getters read what next() left behind. Tab completion and serial numbering
 * loop over such a listing and compare full names, which sit in one buffer per thread that the
 * following getFullName() overwrites.
 */
#include "zwildcard.h"

#include "zplatform.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

thread_local char ZWildcard::fullName[256];

namespace {

// One less than the size of fullName, for the ending zero; next() enforces it so that
// getFullName() can copy without a check.
const size_t kMaxPath = 255;

bool hasWildcards(const char* s) {
    return strchr(s, '*') || strchr(s, '?');
}

// Position just after the last "/" or "\" of s, or null when there is none.
const char* afterLastSep(const char* s) {
    const char* a = strrchr(s, '/');
    const char* b = strrchr(s, '\\');
    const char* last = (a && (!b || a > b)) ? a : b;
    return last ? last + 1 : nullptr;
}

size_t folderPartLen(const char* s) {
    const char* after = afterLastSep(s);
    return after ? (size_t)(after - s) : 0;
}

}  // namespace

ZWildcard::ZWildcard(const char* p) {
    zassert(p);
    std::string s(p);
    if (!s.empty() && s.front() == '\'') s.erase(0, 1);
    if (!s.empty() && s.back() == '\'') s.pop_back();
    pattern = strdup(s.c_str());
    entry = nullptr;
    folder = nullptr;
    const char* after = afterLastSep(pattern);
    filePattern = strdup(after ? after : pattern);
    state = 0;
}

ZWildcard::~ZWildcard() {
    if (folder) closedir(folder);
    free(pattern);
    free(filePattern);
}

int ZWildcard::next() {
    if (!hasWildcards(pattern)) {
        if (state != 0 || strlen(pattern) > kMaxPath || !zWildcardFileExists(pattern)) return 0;
        state = 2;
        return 1;
    }
    size_t dirLen = folderPartLen(pattern);
    if (dirLen == 0) return 0;
    if (state == 0) {
        std::string dir(pattern, dirLen);
        folder = opendir(dir.c_str());
        state = 1;
    }
    // Null after a failed opendir or a finished listing; state stays 1, so further calls keep
    // returning 0.
    if (!folder) return 0;
    while ((entry = readdir(folder)) != nullptr) {
        if (dirLen + strlen(entry->d_name) > kMaxPath) continue;
        if (fnmatch(filePattern, entry->d_name, 0) == 0) return 1;
    }
    closedir(folder);
    // Keeps the destructor from closing the folder a second time.
    folder = nullptr;
    return 0;
}

char* ZWildcard::getName() {
    if (state == 2) return filePattern;
    const dirent* findFileData = entry;
    zassert(findFileData);
    return entry->d_name;
}

char* ZWildcard::getFullName() {
    if (state == 2) {
        strcpy(fullName, pattern);
        return fullName;
    }
    const char* name = getName();
    size_t dirLen = folderPartLen(pattern);
    memcpy(fullName, pattern, dirLen);
    strcpy(fullName + dirLen, name);
    return fullName;
}

int zWildcardFileExists(const char* path) {
    struct stat st;
    return (path && stat(path, &st) == 0) ? 1 : 0;
}

int zWildcardFileIsFolder(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return st.st_mode & 0x4000;
}

int zWildcardFileIsHidden(const char* path) {
    const char* slash = strrchr(path, '/');
    return (slash && slash[1] == '.') ? 1 : 0;
}

int zWildcardOutOfDate(const char* source, const char* target) {
    struct stat t, s;
    if (stat(target, &t) != 0) return 1;
    if (stat(source, &s) != 0) return 0;
    return t.st_mtime < s.st_mtime ? 1 : 0;
}

void zWildcardTabExpand(const char* prefix, char* out) {
    out[0] = 0;
    std::string p = std::string(prefix) + "*";
    ZWildcard w(p.c_str());
    bool first = true;
    size_t common = 0;
    while (w.next()) {
        const char* name = w.getFullName();
        if (first) {
            strcpy(out, name);
            common = strlen(out);
            first = false;
            continue;
        }
        size_t i = 0;
        while (i < common && name[i] && tolower((unsigned char)name[i]) == tolower((unsigned char)out[i])) i++;
        // Can only shrink: "/a/Take1" and then "/a/take2" leave "/a/Take". Without a match it
        // stays 0 and out is empty.
        common = i;
    }
    out[common] = 0;
}

int zWildcardNextSerialNumber(const char* pattern) {
    if (!hasWildcards(pattern)) return 0;
    ZWildcard w(pattern);
    // Searches the stored pattern, since a dropped leading quote would shift the offset by one.
    const char* star = strchr(w.pattern, '*');
    const char* quest = strchr(w.pattern, '?');
    const char* wild = (star && (!quest || star < quest)) ? star : quest;
    size_t at = wild - w.pattern;
    long largest = 0;
    while (w.next()) {
        const char* name = w.getFullName();
        if (strlen(name) < at) continue;
        long v = 0;
        // For "/a/take*.wav", take7.wav and take12.wav give 7 and 12, so the result is 13; a name
        // without a digit there counts as 0.
        for (const char* d = name + at; isdigit((unsigned char)*d) && v < INT_MAX; d++) v = v * 10 + (*d - '0');
        if (v > largest) largest = v;
    }
    if (largest < 1) return 0;
    return largest >= INT_MAX ? INT_MAX : (int)largest + 1;
}
