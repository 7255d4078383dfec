// zfilespec.h: file paths as texts of at most 255 characters.
//
// Sections:
//   ZFileSpec      - one path taken apart into drive, folders, file and extension
//   zFileSpecMake  - a path built from typed pieces into rotating buffers
//   Path helpers   - separators, "../" folding, working folder, URL escapes
//
// Threads: ZFileSpec records belong to their user; the rotating buffers and the working folder
// are process-wide and used on the main thread.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// ZFileSpec
// ---------------------------------------------------------------------------

// One path split into its pieces. Both "/" and "\" separate; every piece is a
// text of at most 255 characters. Paths that do not fit are refused.
struct ZFileSpec {
    static const int kLen = 256;       // every text field, terminator included
    static const int kMaxDirs = 64;
    static const int kWorkBuffers = 16;

    char path[kLen];            // the whole path as given (converted when asked)
    char drive[kLen];           // network drive name, or the text up to and including ":"
    char work[kLen];            // result of getDir(-1), getDirUpTo and getFile(1)
    char dirs[kMaxDirs][kLen];  // folder components, each ending in "/"; a root "/" alone
    char file[kLen];            // last component without its extension
    char ext[kLen];             // text after the last "." of the last component

    // Shared by zFileSpecMake and getNextWorkBuffer; one set per thread.
    static thread_local char workBuffers[kWorkBuffers][kLen];
    static thread_local int workBuffer;

    ZFileSpec();
    ZFileSpec(const char* p, int convert = 0);

    // Clears the record and parses p; convert turns every "\" into "/" first.
    // Returns 0 (record left empty) for a null path, a path over 255 characters
    // or more than 64 folder components; 1 otherwise.
    int set(const char* p, int convert = 0);

    char* getDrive() { return drive; }
    // Component i; -1 gives all of them joined (the folder part, ending in "/").
    char* getDir(int i);
    // Components 0 .. i joined; "" for i < 0.
    char* getDirUpTo(int i);
    int getNumDirs();
    // withExt 0: the file name alone; otherwise name, "." and extension.
    char* getFile(int withExt = 0);
    char* getExt() { return ext; }
    int isAbsolute();
    int isRelative() { return !isAbsolute(); }
    // Puts the working folder in front of a relative path; with fold the "../"
    // references are folded and the record parsed again from the folded path.
    // Returns 0 (record unchanged) when the result would not fit.
    int makeAbsolute(int fold = 0);
    void makeRelative() {}
    // Parses the working folder into this record (its last name becomes the file).
    // Returns 0 (record left empty) when the working folder cannot be read or is too long.
    int getCwd();
    // Last modification in whole seconds since the epoch; 0 when the file cannot be examined.
    int getTime();
    // Size in bytes; 0 when the file cannot be examined.
    int64_t getSize();

    static char* getNextWorkBuffer();

  private:
    void clear();
    int parse();
};

// ---------------------------------------------------------------------------
// zFileSpecMake
// ---------------------------------------------------------------------------

// Piece codes of zFileSpecMake.
enum ZFileSpecPiece { FS_END = 0, FS_DRIVE = -1, FS_DIR = -2, FS_FILE = -3, FS_EXT = -4 };

// Builds a path from (code, text) pairs ended by a code 0, every "\" turned into
// "/". Returns a rotating buffer (valid for the next 15 such calls), or null when
// the pieces come in a wrong order, a code is unknown or the path exceeds 255 characters.
char* zFileSpecMake(int code, ...);

// ---------------------------------------------------------------------------
// Path helpers
// ---------------------------------------------------------------------------

// Turns every "/" and "\" into c ("/" when c is 0) in place; returns text.
char* convertSlashes(char* text, char c = 0);
// Removes "/" from the end of text in place, never its first character; returns text.
char* stripTrailingSlashes(char* text);
// Folds each "../" with the folder name before it, in place.
void resolveDoubleDots(char* text);
// Changes the working folder; 0 on success, -1 on failure.
int zFileSpecChdir(const char* path);
// Decodes "%xy" escapes in place; a "%" without two characters after it is kept. Returns 0.
int zFileSpecUnescapeHTTPURL(char* text);
