// zvars.cpp: the registry of tweakable variables and their two file forms.
// Values come from files, messages and editors, so every conversion into an
// integer saturates instead of overflowing.
#include "zvars.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zfilereplace.h"
#include "zplatform.h"

namespace {

// Maps names to entries that point at variables living elsewhere in the program; reading and
// writing go through that pointer, by the entry's type tag. The zVarsAdd overloads build an entry,
// enter it and then store the variable's own value back, so that it starts within its bounds.
// Lookups serve single names, while saving, resetting and deleting work on a snapshot from
// allVars. The table is made by the first registration and stays null until then, which the
// queries answer as an empty registry.
ZHashTable* zVarsHash = nullptr;
// Grows with each registration, so sorting by serial gives declaration order. Registering a name
// again gives it a new, later serial.
int zVarsSerial = 0;

// Entries that were unregistered or replaced: never freed (editors may still
// point at them), but kept reachable.
std::vector<ZVarPtr*>& retired() {
    static std::vector<ZVarPtr*>* list = new std::vector<ZVarPtr*>;  // outlives exit
    return *list;
}

// Name -> the last value zVarsChanged saw; made on first use.
ZHashTable& changedHash() {
    static ZHashTable table(64);
    return table;
}

const char* typeName(int type) {
    switch (type) {
        case zVarINT: return "int";
        case zVarSHORT: return "short";
        case zVarFLOAT: return "float";
        case zVarDOUBLE: return "double";
        default: return "?";
    }
}

// Truncation toward zero into [lo, hi]; NaN gives 0.
long long truncSat(double v, long long lo, long long hi) {
    // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
    // The range tests come before the cast for the same reason.
    if (std::isnan(v)) return 0;
    if (v <= (double)lo) return lo;
    if (v >= (double)hi) return hi;
    return (long long)v;
}

int toIntSat(double v) { return (int)truncSat(v, INT_MIN, INT_MAX); }

// Rounding half up: floor(v) + 1 when the fraction is at least one half.
double roundHalfUp(double v) {
    // Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, since floor is -3 and
    // the fraction 0.5.
    double f = std::floor(v);
    return v - f >= 0.5 ? f + 1 : f;
}

// The bound as the variable's type compares it.
int intBound(double b) { return toIntSat(b); }
short shortBound(double b) { return (short)intBound(b); }

// The bounds are truncated before comparing, so a range of 1 to 9.9 admits 1 to 9. The upper bound
// is applied last and wins if the two are crossed; the other clamps work in the same order.
void clampInt(int& x, const ZVarPtr& v) {
    if (x < intBound(v.minVal)) x = intBound(v.minVal);
    if (x > intBound(v.maxVal)) x = intBound(v.maxVal);
}

void clampShort(short& x, const ZVarPtr& v) {
    if (x < shortBound(v.minVal)) x = shortBound(v.minVal);
    if (x > shortBound(v.maxVal)) x = shortBound(v.maxVal);
}

// Comparing in float matters: 0.1 as a float is slightly above 0.1 as a double, so a variable
// sitting at that upper bound would otherwise count as outside it.
void clampFloat(float& x, const ZVarPtr& v) {
    if (x < (float)v.minVal) x = (float)v.minVal;
    if (x > (float)v.maxVal) x = (float)v.maxVal;
}

void clampDouble(double& x, const ZVarPtr& v) {
    if (x < v.minVal) x = v.minVal;
    if (x > v.maxVal) x = v.maxVal;
}

// Only the exact pair of -mark and mark for the type means "no bounds". A range limited on one
// side, such as 0 to mark, is still bounded.
int isUnboundedPair(int type, double min, double max) {
    double mark = type == zVarINT ? zVarUnboundedInt
                  : type == zVarSHORT ? zVarUnboundedShort
                                      : zVarUnboundedReal;
    return min == -mark && max == mark;
}

ZVarPtr* makeVar(const char* name, int type, void* ptr, double min, double max, double value) {
    ZVarPtr* v = new ZVarPtr;
    // The entry owns a copy of the name, but ptr stays the caller's variable, which must live as
    // long as the entry is used.
    v->name = strdup(name);
    v->type = type;
    v->ptr = ptr;
    v->copy = 0;
    v->bounded = !isUnboundedPair(type, min, max);
    v->minVal = min;
    v->maxVal = max;
    // The default is the value at registration, taken before addAndBound applies the bounds.
    v->defaultVal = value;
    v->serial = 0;
    v->linStep = 1.0;
    // In exponential mode this is the drag distance that multiplies the value by e.
    v->expStep = 50.0;
    v->adjustMode = 0;
    // The size depends on type, which must be set by now. The copy starts as zeros, so
    // copiesAreDifferent reports any nonzero variable until updateCopy is called.
    v->copy = calloc(1, v->getPtrSize() > 0 ? v->getPtrSize() : 1);
    return v;
}

void addAndBound(ZVarPtr* v, double value) {
    zVarsAdd(v);
    // Storing the value back applies the bounds: a variable holding 12 with the range 0 to 10
    // becomes 10 on registration.
    v->setFromDouble(value);
}

// printf of one number: the short format when it reads back to the same value,
// else as many digits as that takes.
std::string realText(double v, int isFloat, int roundTrip) {
    char s[64];
    snprintf(s, sizeof s, "%4.2e", v);
    // Each pass tests the text made so far and adds a digit if it fails. 1234.5 goes from 1.23e+03
    // through 1.234e+03 to 1.2345e+03, which reads back equal and ends the loop.
    for (int digits = 3; roundTrip && digits <= 17; digits++) {
        double back = strtod(s, 0);
        // A float is compared as a float, so 0.1f is written as 1.00e-01 and not with the further
        // digits its double form has.
        if (isFloat ? (float)back == (float)v : back == v) break;
        // NaN never equals itself, so without this test the loop would run through all its passes.
        if (std::isnan(v)) break;
        snprintf(s, sizeof s, "%.*e", digits, v);
    }
    return s;
}

std::string valueText(ZVarPtr* v, int roundTrip) {
    char s[32];
    switch (v->type) {
        case zVarINT: snprintf(s, sizeof s, "%d", *(int*)v->ptr); return s;
        case zVarSHORT: snprintf(s, sizeof s, "%d", *(short*)v->ptr); return s;
        case zVarFLOAT: return realText(*(float*)v->ptr, 1, roundTrip);
        case zVarDOUBLE: return realText(*(double*)v->ptr, 0, roundTrip);
        default: return "";
    }
}

// Prints a bound as the clamps apply it: an upper bound of 9.7 on an int is written as 9.
std::string boundText(ZVarPtr* v, double b) {
    char s[32];
    switch (v->type) {
        case zVarINT: snprintf(s, sizeof s, "%d", intBound(b)); return s;
        case zVarSHORT: snprintf(s, sizeof s, "%d", shortBound(b)); return s;
        case zVarFLOAT: return realText((float)b, 1, 1);
        case zVarDOUBLE: return realText(b, 0, 1);
        default: return "";
    }
}

// A null or empty prefix matches every name, so zVarsDel and zVarsResetMatching then act on the
// whole registry.
int startsWith(const char* name, const char* prefix) {
    return !prefix || !strncmp(name, prefix, strlen(prefix));
}

// Returns a snapshot, so that a caller such as zVarsDel can change the table while it goes through
// the entries.
std::vector<ZVarPtr*> allVars() {
    std::vector<ZVarPtr*> out;
    int i = -1;
    ZVarPtr* v;
    while (zVarsEnum(i, v)) out.push_back(v);
    return out;
}

// Stores a value read from a file: clamped to [minVal, maxVal] whatever
// bounded says, integers truncated.
void setLoaded(ZVarPtr* v, double x) {
    // Clamping comes before the conversion to an integer. Truncation differs from setFromDouble,
    // which rounds: 2.7 loads into an int as 2, but is set as 3.
    x = std::min(std::max(x, v->minVal), v->maxVal);
    switch (v->type) {
        case zVarINT: *(int*)v->ptr = toIntSat(x); break;
        case zVarSHORT: *(short*)v->ptr = (short)truncSat(x, SHRT_MIN, SHRT_MAX); break;
        case zVarFLOAT: *(float*)v->ptr = (float)x; break;
        case zVarDOUBLE: *(double*)v->ptr = x; break;
        default: break;
    }
}

// One "name = value" line; 0 when it does not have that shape.
int parseLine(const char* line, std::string& name, double& value) {
    // The name ends at the first blank, tab or equals sign, so "a=1" and "a = 1" both give "a".
    size_t n = strcspn(line, "\t =");
    if (!line[n]) return 0;
    name.assign(line, n);
    const char* p = line + n;
    while (*p == ' ' || *p == '\t') p++;
    // This also turns away the declaration form of zVarsSave: in "ZVAR( int, x, 3 );" the name
    // would be "ZVAR(" and the next character is no equals sign.
    if (*p++ != '=') return 0;
    while (*p == ' ' || *p == '\t') p++;
    char* end;
    value = strtod(p, &end);
    // At least one character must have been read as a number. Text after the number is ignored, so
    // "x = 5 m" gives 5.
    return end != p && !std::isnan(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// ZVarPtr
// ---------------------------------------------------------------------------

double ZVarPtr::getDouble() {
    switch (type) {
        case zVarINT: return *(int*)ptr;
        case zVarSHORT: return *(short*)ptr;
        case zVarFLOAT: return *(float*)ptr;
        case zVarDOUBLE: return *(double*)ptr;
        default: return 0;
    }
}

void ZVarPtr::setFromDouble(double v) {
    switch (type) {
        // Rounding comes first, then saturation to the int range, then the variable's own bounds
        // at the end.
        case zVarINT: *(int*)ptr = toIntSat(roundHalfUp(v)); break;
        // Shorts keep their cut to 16 bits of the int.
        case zVarSHORT: *(short*)ptr = (short)toIntSat(roundHalfUp(v)); break;
        case zVarFLOAT: *(float*)ptr = (float)v; break;
        case zVarDOUBLE: *(double*)ptr = v; break;
        default: return;
    }
    setWithinBounds();
}

void ZVarPtr::deltaFromDouble(double d) {
    switch (type) {
        // The sum is formed in double, so adding 1 to INT_MAX saturates instead of overflowing.
        // The change itself is rounded: a delta of 0.4 leaves an integer as it was.
        case zVarINT: *(int*)ptr = toIntSat((double)*(int*)ptr + roundHalfUp(d)); break;
        case zVarSHORT:
            *(short*)ptr = (short)truncSat((double)*(short*)ptr + roundHalfUp(d), SHRT_MIN, SHRT_MAX);
            break;
        case zVarFLOAT: *(float*)ptr += (float)d; break;
        case zVarDOUBLE: *(double*)ptr += d; break;
        default: return;
    }
    setWithinBounds();
}

void ZVarPtr::setWithinBounds() {
    if (!bounded) return;
    switch (type) {
        case zVarINT: clampInt(*(int*)ptr, *this); break;
        case zVarSHORT: clampShort(*(short*)ptr, *this); break;
        case zVarFLOAT: clampFloat(*(float*)ptr, *this); break;
        case zVarDOUBLE: clampDouble(*(double*)ptr, *this); break;
        default: break;
    }
}

// Writes the registered default without applying the bounds; zVarsBoundAll does that for the whole
// registry.
void ZVarPtr::resetDefault() {
    switch (type) {
        case zVarINT: *(int*)ptr = toIntSat(defaultVal); break;
        case zVarSHORT: *(short*)ptr = (short)truncSat(defaultVal, SHRT_MIN, SHRT_MAX); break;
        case zVarFLOAT: *(float*)ptr = (float)defaultVal; break;
        case zVarDOUBLE: *(double*)ptr = defaultVal; break;
        default: break;
    }
}

void ZVarPtr::exponentialIncrement(int dir) {
    double s = dir < 0 ? -1 : 1;
    if (type == zVarINT || type == zVarSHORT) {
        double x = getDouble();
        // The step is e to the power of the value: from 2 upwards, 2 + 7.39 rounds to 9. At 0 the
        // result is the direction itself, so a dir of 0 leaves 0 alone, whereas elsewhere it
        // counts as upwards.
        double next = x == 0 ? (dir < 0 ? -1 : dir > 0 ? 1 : 0) : roundHalfUp(x + s * std::exp(x));
        if (type == zVarINT) {
            *(int*)ptr = toIntSat(next);
        } else {
            *(short*)ptr = (short)truncSat(next, SHRT_MIN, SHRT_MAX);
        }
    } else if (type == zVarFLOAT) {
        float& x = *(float*)ptr;
        // Reals take a fiftieth of that step: 1 goes up to about 1.054.
        x = (float)(x + s * std::exp((double)x) / 50);
    } else if (type == zVarDOUBLE) {
        double& x = *(double*)ptr;
        x = x + s * std::exp(x) / 50;
    }
    setWithinBounds();
}

// Works with updateCopy: this only compares, and the difference stays reported until the caller
// takes a new copy. Values are compared by type and not by bytes, so 0.0 and -0.0 count as equal.
int ZVarPtr::copiesAreDifferent() {
    if (!copy) return 0;
    switch (type) {
        case zVarINT: return *(int*)ptr != *(int*)copy;
        case zVarSHORT: return *(short*)ptr != *(short*)copy;
        case zVarFLOAT: return *(float*)ptr != *(float*)copy;
        case zVarDOUBLE: return *(double*)ptr != *(double*)copy;
        default: return 0;
    }
}

void ZVarPtr::updateCopy() {
    if (copy && getPtrSize() > 0) memcpy(copy, ptr, getPtrSize());
}

int ZVarPtr::getPtrSize() {
    switch (type) {
        case zVarINT: return sizeof(int);
        case zVarSHORT: return sizeof(short);
        case zVarFLOAT: return sizeof(float);
        case zVarDOUBLE: return sizeof(double);
        default: return 0;
    }
}

// Fields are separated by tabs, with the value last and left empty when ptr is null. The caller's
// buffer must have room for the whole line, including a name of any length.
void ZVarPtr::makeTabLine(char* dst) {
    int n = sprintf(dst, "%s\t%d\t%d\t%le\t%le\t%d\t", name, type, bounded, minVal, maxVal, serial);
    if (ptr) {
        switch (type) {
            case zVarINT: n += sprintf(dst + n, "%d", *(int*)ptr); break;
            case zVarSHORT: n += sprintf(dst + n, "%d", *(short*)ptr); break;
            case zVarFLOAT: n += sprintf(dst + n, "%e", *(float*)ptr); break;
            case zVarDOUBLE: n += sprintf(dst + n, "%le", *(double*)ptr); break;
            default: break;
        }
    }
    strcpy(dst + n, "\r\n");
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void zVarsAdd(ZVarPtr* var) {
    if (!zVarsHash) zVarsHash = new ZHashTable(64);
    var->serial = zVarsSerial++;
    ZVarPtr* old = zVarsLookup(var->name);
    // An editor may still hold the replaced entry, so it is kept. Adding the same entry again
    // retires nothing.
    if (old && old != var) retired().push_back(old);
    zVarsHash->putP(var->name, var);
}

// The overload fixes the type tag by which every later access reads the pointer. The variable's
// present value serves both as default and as starting value.
void zVarsAdd(const char* name, int* var, double min, double max) {
    addAndBound(makeVar(name, zVarINT, var, min, max, *var), *var);
}

void zVarsAdd(const char* name, short* var, double min, double max) {
    addAndBound(makeVar(name, zVarSHORT, var, min, max, *var), *var);
}

void zVarsAdd(const char* name, float* var, double min, double max) {
    addAndBound(makeVar(name, zVarFLOAT, var, min, max, *var), *var);
}

void zVarsAdd(const char* name, double* var, double min, double max) {
    addAndBound(makeVar(name, zVarDOUBLE, var, min, max, *var), *var);
}

void zVarsDel(const char* prefix) {
    for (ZVarPtr* v : allVars()) {
        if (!startsWith(v->name, prefix)) continue;
        retired().push_back(v);
        zVarsHash->putP(v->name, nullptr, 0, 1);
    }
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

ZHashTable* zVarsGet() { return zVarsHash; }

int zVarsCount() { return zVarsHash ? zVarsHash->numRecords : 0; }

ZVarPtr* zVarsLookup(const char* name) {
    return zVarsHash && name ? (ZVarPtr*)zVarsHash->getp(name) : nullptr;
}

int zVarsEnum(int& i, ZVarPtr*& var) {
    if (!zVarsHash) return 0;
    // i is a table slot: start with -1 and pass it back unchanged to get the next entry. Empty
    // slots are skipped, and the order is that of the slots, not of declaration.
    for (i++; i < zVarsHash->size; i++) {
        if (zVarsHash->getKey(i)) {
            var = (ZVarPtr*)zVarsHash->getValp(i);
            return 1;
        }
    }
    return 0;
}

char* zVarsFindMatch(const char* prefix, int n) {
    std::vector<char*> names;
    for (ZVarPtr* v : allVars()) {
        if (startsWith(v->name, prefix)) names.push_back(v->name);
    }
    if (names.empty()) return nullptr;
    std::sort(names.begin(), names.end(), [](char* a, char* b) { return strcmp(a, b) < 0; });
    int count = (int)names.size();
    // Wraps n in both directions, since % keeps the sign: with three matches, -1 gives 2, the last
    // name, and 4 gives 1. The result is the entry's own name, not a copy.
    return names[((n % count) + count) % count];
}

void zVarsSprintValOnly(char* dst, const char* name) {
    ZVarPtr* v = zVarsLookup(name);
    // The text is appended, so dst must already hold a terminated string; an unknown name leaves
    // it as it was.
    if (v) strcat(dst, valueText(v, 0).c_str());
}

// Takes names separated by spaces, each of which must be registered. The remembered values are
// shared by all callers, so a change is reported once, to whoever asks first.
int zVarsChanged(const char* names) {
    int changed = 0;
    std::string list = names ? names : "";
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(' ', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        ZVarPtr* varPtr = zVarsLookup(name.c_str());
        zassert(varPtr);
        double now = varPtr->getDouble();
        ZHashTable& seen = changedHash();
        // A name not seen before counts as changed. The loop goes on after a hit so that every
        // listed value is remembered; stopping early would report the others again next time.
        if (!seen.has(name.c_str()) || seen.getD(name.c_str()) != now) {
            seen.putD(name.c_str(), now);
            changed = 1;
        }
    }
    return changed;
}

// After this each name counts as new, so the next zVarsChanged that lists it returns 1.
void zVarsChangedResetAll() { changedHash().clear(); }

// ---------------------------------------------------------------------------
// Setting
// ---------------------------------------------------------------------------

void zVarsSetFromDouble(const char* name, double v) {
    ZVarPtr* var = zVarsLookup(name);
    if (var) var->setFromDouble(v);
}

int zVarsResetMatching(const char* prefix) {
    int count = 0;
    for (ZVarPtr* v : allVars()) {
        if (!startsWith(v->name, prefix)) continue;
        v->resetDefault();
        count++;
    }
    return count;
}

void zVarsBoundAll() {
    for (ZVarPtr* v : allVars()) v->setWithinBounds();
}

double zVarsSetAdjustLinMode(const char* name, double step) {
    ZVarPtr* v = zVarsLookup(name);
    if (v) {
        v->adjustMode = 1;
        // In this mode ZUIVarEdit adds step for each unit of drag. The step is returned even when
        // the name is unknown.
        v->linStep = step;
    }
    return step;
}

double zVarsSetAdjustExpMode(const char* name, double step) {
    ZVarPtr* v = zVarsLookup(name);
    if (v) {
        v->adjustMode = 0;
        // ZUIVarEdit divides the drag distance by this step, so it must not be 0. With 25, a drag
        // of 50 multiplies by e squared, about 7.39.
        v->expStep = step;
    }
    return step;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

int zVarsSave(FILE* file, int declarations) {
    std::vector<ZVarPtr*> vars = allVars();
    // The table yields entries in slot order; sorting by serial keeps the file in declaration
    // order.
    std::sort(vars.begin(), vars.end(), [](ZVarPtr* a, ZVarPtr* b) { return a->serial < b->serial; });
    for (ZVarPtr* v : vars) {
        std::string value = valueText(v, 1);
        if (!declarations) {
            // Values are written with enough digits to read back equal, and this is the form
            // zVarsLoad accepts.
            fprintf(file, "%s = %s\n", v->name, value.c_str());
        } else if (!v->bounded) {
            fprintf(file, "ZVAR( %s, %s, %s );\n", typeName(v->type), v->name, value.c_str());
        } else {
            fprintf(file, "ZVARB( %s, %s, %s, %s, %s );\n", typeName(v->type), v->name,
                    value.c_str(), boundText(v, v->minVal).c_str(), boundText(v, v->maxVal).c_str());
        }
    }
    // The stream's error flag stays set once a write has failed, so one test after the loop covers
    // them all.
    return ferror(file) ? 0 : 1;
}

int zVarsSave(const char* path, int declarations) {
    // With nothing registered this counts as success and leaves a file already at path as it is.
    if (!zVarsCount()) return 1;
    return zFileWriteReplacing(path, "w", [&](FILE* f) { return zVarsSave(f, declarations); });
}

int zVarsLoad(FILE* file, const char* stopPrefix) {
    char* line = nullptr;
    size_t cap = 0;
    std::string name;
    double value;
    while (getline(&line, &cap, file) >= 0) {
        // The stop line is consumed, so the caller can go on reading the stream from the line
        // after it.
        if (stopPrefix && !strncmp(line, stopPrefix, strlen(stopPrefix))) break;
        if (!parseLine(line, name, value)) continue;
        ZVarPtr* v = zVarsLookup(name.c_str());
        // Lines of another shape and names not registered are passed over, so a file may hold more
        // than this program knows.
        if (v) setLoaded(v, value);
    }
    // getline allocates this buffer and enlarges it as needed, reusing it for each line, so it is
    // freed once, after the loop.
    free(line);
    return 1;
}

int zVarsLoad(const char* path) {
    FILE* f = fopen(path, "r");
    // The only failure reported is a file that cannot be opened; one in which no line matches
    // still gives 1.
    if (!f) return 0;
    zVarsLoad(f, nullptr);
    fclose(f);
    return 1;
}
