// zstr.h: ZStr, singly linked lists of heap strings, and the zStr text functions.
//
// Sections:
//   ZStr            - one node; a list is a pointer to its first node (null = empty)
//   List functions  - build, split, join, rewrite and read lists
//   Text functions  - in-place rewriting of single texts
//
// Threads: ZStr lists belong to their user and need no locks.
#pragma once

class ZHashTable;
struct ZRegExp;

// ---------------------------------------------------------------------------
// ZStr
// ---------------------------------------------------------------------------

// One list node owning its string; a null string reads as "" everywhere.
// n below counts nodes from this one (0 = this node).
struct ZStr {
    ZStr* next;
    char* str;

    // len > 0 copies at most len characters, len < 0 the whole text,
    // len 0 or a null text stores a null string.
    ZStr(const char* text = nullptr, int len = -1);
    ~ZStr();
    ZStr(const ZStr&) = delete;
    ZStr& operator=(const ZStr&) = delete;

    void set(const char* text, int len = -1);

    // "0x..." as hexadecimal, else the leading decimal integer; null string 0.
    operator int();
    operator short();
    operator char();
    operator float();
    operator double();
    operator char*();

    ZStr* get(int n);
    char* getS(int n = 0);
    int is(int n, const char* text);
    int contains(int n, const char* text);
    int getAsInt(int n = 0);
    int getI(int n = 0);
    float getF(int n = 0);
    double getD(int n = 0);
    // Appends or prepends len characters of text (len < 0: all of it) to this node's string.
    void appendS(const char* text, int len = -1);
    void prependS(const char* text, int len = -1);
    int getLen();
};

// ---------------------------------------------------------------------------
// List functions
// ---------------------------------------------------------------------------

void zStrDelete(ZStr* list);
int zStrCount(ZStr* list);
ZStr* zStrAppendS(ZStr*& list, const char* text, int len = -1);
ZStr* zStrPrependS(ZStr*& list, const char* text, int len = -1);
void zStrAppendList(ZStr*& list, ZStr* other);
void zStrPrependList(ZStr*& list, ZStr* other);
// Splits text at every non-empty match of the pattern; the text before the first
// match is a piece too and the rest after the last match the final piece.
ZStr* zStrSplit(const char* pattern, const char* text);
ZStr* zStrSplitByRegExpPtr(ZRegExp* regexp, const char* text);
// One node per piece between occurrences of c; empty pieces hold a null string.
ZStr* zStrSplitByChar(char c, const char* text);
// Heap string (the caller frees it): the strings with separator between them.
char* zStrJoin(const char* separator, ZStr* list);
// Replaces every non-empty match of pattern in every node by replacement; returns list.
ZStr* zStrReplace(ZStr* list, const char* pattern, const char* replacement);
// Heap copy of text with a backslash before every single and double quote.
char* zStrEscapeQuote(const char* text);
// Lines of a text file without their line ends; reading stops at a line equal to
// terminator (when given). Null when the file cannot be opened.
ZStr* zStrReadFile(const char* path, const char* terminator = nullptr);
void zStrPrint(ZStr* list, const char* separator);
// Stores the key=value pairs of text as string records of table. Keys and values
// may stand in single or double quotes (a backslash before a quote stands for it);
// a pair left incomplete at the end is dropped. Returns 0 and leaves the table
// unchanged when a key or value is longer than 1023 characters, else 1.
int zStrHashSplit(const char* text, ZHashTable* table);

// ---------------------------------------------------------------------------
// Text functions
// ---------------------------------------------------------------------------

// Removes line ends from the end of text in place, never its first character.
void zStrChomp(char* text);
int zStrToLower(char* text);
// Removes tabs, line feeds, carriage returns and blanks from both ends of text in place.
void zStrStripWhitespaceFrontAndBack(char* text);
// qsort comparator over char* elements, ignoring case.
int stricmpSort(const void* a, const void* b);
void zStrSortStrVectorIgnoreCase(char** array, int count);
