// zwildcard.h: ZWildcard, the entries of one folder that match a "*" and "?" pattern, and file tests.
//
// Threads: A ZWildcard belongs to its user; the working folder it lists is process-wide, so
// listings run on the main thread.
#pragma once

#include <dirent.h>

// Lists the entries of the pattern's folder whose names match its file-name part
// (shell-style, no special treatment of a leading "."). A pattern without "*" and
// "?" yields itself once when it exists. Entries whose full name would exceed
// 255 characters are skipped: the system's paths never hold more.
struct ZWildcard {
    char* pattern;        // heap copy without a surrounding pair of single quotes
    dirent* entry;        // the current folder entry, null before the first match
    DIR* folder;          // the open folder while listing
    char* filePattern;    // the part of the pattern after its last separator
    int state;            // 0 not started, 1 listing a folder, 2 single file reported

    static thread_local char fullName[256];

    explicit ZWildcard(const char* p);
    ~ZWildcard();
    ZWildcard(const ZWildcard&) = delete;
    ZWildcard& operator=(const ZWildcard&) = delete;

    // Advances to the next match: 1, or 0 when there is none.
    int next();
    // The current entry's name; only after next() returned 1.
    char* getName();
    // The folder part of the pattern followed by the current name, in a buffer per thread.
    char* getFullName();
};

// 1 when path names an existing file or folder.
int zWildcardFileExists(const char* path);
// Non-zero (the mode's folder bit) for a folder, 0 otherwise.
int zWildcardFileIsFolder(const char* path);
// 1 when the name after the last "/" begins with "."; 0 when there is no "/".
int zWildcardFileIsHidden(const char* path);
// 1 when target is missing or older (whole seconds) than source; 0 otherwise.
int zWildcardOutOfDate(const char* source, const char* target);
// Longest common beginning (case-insensitive, in the case of the first match) of
// the full names matching prefix followed by "*", into out (256 characters).
void zWildcardTabExpand(const char* prefix, char* out);
// One more than the largest number standing where the pattern's first wildcard
// stands among its matches, when that number is at least 1; else 0.
int zWildcardNextSerialNumber(const char* pattern);
