// ztmpstr.h: ZTmpStr, one printf-formatted text of up to 4095 characters on the stack.
//
// Threads: A ZTmpStr lives on its user's stack; any thread.
#pragma once

// A formatted text held in the object itself; no heap memory. A text that would
// not fit is a programming error: callers bound what they format.
struct ZTmpStr {
    static const int kSize = 4096;
    char s[kSize];

    ZTmpStr() { s[0] = 0; }
    ZTmpStr(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Formats into s; the arguments may point into s itself. Formatting s itself keeps the text.
    void set(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats at the end of the current text.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int getLen();
    // Upper-cases every character in place.
    ZTmpStr& allCaps();
    // Upper-cases the first alphabetic character in place.
    ZTmpStr& cap();
};
