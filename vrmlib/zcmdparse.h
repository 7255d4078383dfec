// zcmdparse.h: the command line as a table.
//
// Threads: Main thread, at start-up.
#pragma once

class ZHashTable;

// For each argument i (the program path at 0 included): "-key=value" stores
// key = value (the key keeps its "-"; the argument is cut at the "=" in place),
// "-key" stores key = "*novalue*", and either also stores the int i under key
// followed by "-index"; every other argument becomes "nonOptionArg%d", numbered
// 0, 1, 2 ... among the non-option arguments.
void zCmdParseCommandLine(int argc, char** argv, ZHashTable* table);

// Splits text at runs of blanks (in place, no quoting) into arguments and parses
// them as above. Returns 0 and leaves the table unchanged for more than 511
// arguments; else 1.
int zCmdParseCommandLine(char* text, ZHashTable* table);
