// zregexp.h: ZRegExp, a compiled regular expression with access to the groups of its last match.
//
// Threads: A ZRegExp belongs to one thread at a time. get(i) and the numeric getters use
// buffers of the calling thread; get(i, buffer, size), getPos, getLen and getDup touch
// no shared state.
#pragma once

// One pattern compiled through PCRE2's POSIX-style interface; holds the text and
// group offsets of the last test so that captures can be read back as text or numbers.
struct ZRegExp {
    int numGroups;       // "(" count of the pattern plus one: an upper bound of the groups
    void* matchArray;    // numGroups (start, end) offset pairs; null when the pattern failed
    void* compiled;      // the compiled pattern record
    char* lastText;      // heap copy of the text of the last test, null before the first
    int compileError;    // code of the compile call, 0 when the pattern compiled

    // Results of get(i) and the numeric getters, shared by every object of the
    // thread: the last four such results stay valid together.
    static const int kBuffCount = 4;
    static const int kBuffSize = 4096;
    static thread_local char buffs[kBuffCount][kBuffSize];
    static thread_local int buffCycle;

    explicit ZRegExp(const char* pattern);
    ~ZRegExp();
    ZRegExp(const ZRegExp&) = delete;
    ZRegExp& operator=(const ZRegExp&) = delete;

    // 1 when text matches (the text is matched as a whole text of its own), else 0.
    // A pattern that failed to compile matches nothing (its error went to the trace log once).
    int test(const char* text);

    // Group i of the last match in the next rotating buffer; "" when it did not take part.
    char* get(int i);
    // Group i copied into the caller's buffer of size bytes (cut to size - 1); returns buffer.
    char* get(int i, char* buffer, int size);
    int getI(int i);
    float getF(int i);
    double getD(int i);
    // Start offset of group i in the last text, -1 when it did not take part.
    int getPos(int i);
    // Length of group i, 0 when it did not take part.
    int getLen(int i);
    // Heap copy of group i (the caller frees it); "" when it did not take part.
    char* getDup(int i);
};
