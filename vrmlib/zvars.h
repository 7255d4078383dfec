// zvars.h: tweakable variables: ordinary globals (int, short, float, double)
// registered under a name with optional bounds, so that widgets can edit them,
// the user's tuning survives in "varslastquit.txt" and code can ask whether a
// group of them changed.
//
// Sections:
//   ZVarPtr       - one registered variable and its operations
//   Registration  - zVarsAdd, zVarsDel
//   Queries       - lookup, enumeration, matching, change detection
//   Setting       - by name, resets, bounds, editor steps
//   Files         - zVarsSave (name = value or declaration lines), zVarsLoad
//
// Threads: Main thread only (registration before main, widgets and the frame afterwards);
// workers read the variables themselves directly.
#pragma once

#include <cstdio>

#include "zhashtable.h"

// Variable types of ZVarPtr::type.
const int zVarINT = 1;
const int zVarSHORT = 2;
const int zVarFLOAT = 3;
const int zVarDOUBLE = 4;

// A variable is unbounded exactly when registered with its type's pair of marks.
const double zVarUnboundedInt = 2147483646.0;
const double zVarUnboundedShort = 32766.0;
constexpr double zVarUnboundedReal = 1e38;

// ---------------------------------------------------------------------------
// ZVarPtr
// ---------------------------------------------------------------------------

// One registered variable; made with new and never freed, because editors keep
// pointers to it for as long as the program runs.
struct ZVarPtr {
    char* name;          // malloc'd copy, also the registry key
    int type;            // zVarINT ... zVarDOUBLE
    void* ptr;           // the program's variable
    void* copy;          // snapshot for copiesAreDifferent (getPtrSize bytes)
    int bounded;         // minVal and maxVal apply
    double minVal;
    double maxVal;
    double defaultVal;   // the value at registration
    int serial;          // registration order, from 0
    double linStep;      // step of linear adjustment by editors
    double expStep;      // divisor of exponential adjustment by editors
    int adjustMode;      // 0 exponential, 1 linear

    double getDouble();
    // Integers round half up and saturate at their type's range; then the value
    // is clamped into the bounds when bounded.
    void setFromDouble(double v);
    void deltaFromDouble(double d);
    void setWithinBounds();
    void resetDefault();
    // One step away from the value, by e^|x| scaled; integers saturate, never wrap.
    void exponentialIncrement(int dir);
    int copiesAreDifferent();
    void updateCopy();
    int getPtrSize();
    // "name\ttype\tbounded\tmin\tmax\tserial\tvalue\r\n" into dst.
    void makeTabLine(char* dst);
};

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

// Registers the variable under name with its current value as default, then
// clamps it into [min, max] unless they are the type's unbounded marks. A later
// registration of the same name replaces the entry.
void zVarsAdd(const char* name, int* var, double min, double max);
void zVarsAdd(const char* name, short* var, double min, double max);
void zVarsAdd(const char* name, float* var, double min, double max);
void zVarsAdd(const char* name, double* var, double min, double max);
void zVarsAdd(ZVarPtr* var);

// Unregisters every variable whose name begins with prefix.
void zVarsDel(const char* prefix);

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

// Name -> ZVarPtr* (zhPTR records); null before the first registration.
ZHashTable* zVarsGet();
int zVarsCount();
ZVarPtr* zVarsLookup(const char* name);

// Start with i = -1; each call moves to the next variable and returns 1, then 0.
int zVarsEnum(int& i, ZVarPtr*& var);

// Match number n (modulo the matches) among the names beginning with prefix,
// sorted by name; null when none matches.
char* zVarsFindMatch(const char* prefix, int n);

// Appends the value as text to dst: "%d", floats "%4.2e", doubles "%4.2le".
void zVarsSprintValOnly(char* dst, const char* name);

// 1 when any of the blank-separated registered names changed since the last
// call that named it (or was never named), else 0.
int zVarsChanged(const char* names);
void zVarsChangedResetAll();

// ---------------------------------------------------------------------------
// Setting (unregistered names are ignored)
// ---------------------------------------------------------------------------

void zVarsSetFromDouble(const char* name, double v);
// Resets every variable whose name begins with prefix; returns how many.
int zVarsResetMatching(const char* prefix);
void zVarsBoundAll();
double zVarsSetAdjustLinMode(const char* name, double step);
double zVarsSetAdjustExpMode(const char* name, double step);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Writes every variable in registration order: declarations 0 "name = value"
// lines, 1 "ZVAR( type, name, value );" or "ZVARB( type, name, value, min, max );"
// lines. Numbers that the short format would change are written with the digits
// they need to read back equal. The path form writes a temporary file and
// renames it over path, so a failed save keeps the old file; it does nothing
// without variables. Both return 1 on success, 0 on failure.
int zVarsSave(const char* path, int declarations);
int zVarsSave(FILE* file, int declarations);

// Reads "name = value" lines and sets the registered ones, clamped to their
// [minVal, maxVal] and truncated for integers, until the end of the file or a
// line beginning with stopPrefix. Unreadable lines are skipped. The path form
// returns 0 when the file cannot be opened, else 1.
int zVarsLoad(const char* path);
int zVarsLoad(FILE* file, const char* stopPrefix);
