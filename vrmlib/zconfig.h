// zconfig.h: configuration files ("default.cfg", "options.cfg", "local.cfg", the
// user option file) read into and written from a ZHashTable of string records.
//
// Grammar, one line at a time: comment lines beginning "//"; key = value lines,
// the value optionally in double quotes; and blocks opened by "[name]" whose
// following lines, each with its line feed, become the value of name, closed by
// the next bracketed header ("[]" only closes).
//
// Threads: Main thread: parsing and saving use per-thread expressions but the tables they fill
// belong to the caller.
#pragma once

class ZHashTable;

// Reads the whole file and parses it into table; 0 for a null path or a file that
// cannot be read, else 1.
int zConfigLoadFile(const char* path, ZHashTable* table, int markChanged = 0);

// Parses text into table (the text is cut into lines in place). With markChanged
// every stored key is marked changed.
void zConfigParse(char* text, ZHashTable* table, int markChanged = 0);

// Writes one line per record, keys sorted without regard to case, so that loading
// the file gives the same table; values with line feeds become blocks. Returns 0
// (the old file untouched) when the file cannot be written or a record has no
// faithful form (the key is named in the trace log); else 1.
int zConfigSaveFile(const char* path, ZHashTable* table);

// qsort comparator over char* keys, ignoring case.
int configStringCompare(const void* a, const void* b);
