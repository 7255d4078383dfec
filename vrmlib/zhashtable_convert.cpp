// zhashtable_convert.cpp: the fixed conversion rules between value types that
// every converting getter of ZHashTable relies on.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zhashtable.h"
#include "zplatform.h"

// Turns the bytes of a stored value into another type and leaves the result in the table's one
// scratch buffer. convert chooses a function by the requested type, and that function switches on
// the source type: numbers are read through readAs, while text is copied into a TextArg and parsed
// by a rule function. The malloc'd result becomes last, which the next conversion frees, so a
// caller must finish with one result before asking for another. convertible tells in advance which
// type pairs the switches refuse, so the two must change together.
#define zhFail(msg) __assert_fail(msg, __FILE__, __LINE__, nullptr)

namespace {

// Reads a stored number, zero-filling a source shorter than the type.
template <typename T>
T readAs(const void* src, size_t srcLen) {
    // Copying instead of casting the pointer lets src have any alignment. A source longer than T
    // gives just its first sizeof v bytes.
    T v;
    memset(&v, 0, sizeof v);
    memcpy(&v, src, srcLen < sizeof v ? srcLen : sizeof v);
    return v;
}

// Out of range and NaN give the type's minimum instead of undefined behaviour.
int toInt(double d) {
    // The test is negated so that NaN, which fails every comparison, also takes this branch.
    // 2147483647.5 passes and truncates to 2147483647.
    if (!(d >= -2147483648.0 && d < 2147483648.0)) return INT32_MIN;
    return (int)d;
}

S64 toS64(double d) {
    // The upper bound is 2^63 with a strict comparison because INT64_MAX itself has no exact
    // double.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return (S64)d;
}

// Going through 64 bits keeps the upper half of the unsigned range and wraps negatives:
// 4294967295.0 stays as it is and -1.0 becomes 4294967295. What toS64 finds out of range gives 0,
// the low 32 bits of INT64_MIN.
unsigned toU32(double d) { return (unsigned)(unsigned long long)toS64(d); }

// The text of a number, complete whatever its length; malloc'd, *len its length.
__attribute__((format(printf, 2, 3))) char* formatText(int* len, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The first pass only measures. It uses up the argument list, so the list is started again for
    // the pass that writes.
    int n = vsnprintf(0, 0, fmt, ap);
    va_end(ap);
    char* s = (char*)malloc(n + 1);
    va_start(ap, fmt);
    vsnprintf(s, n + 1, fmt, ap);
    va_end(ap);
    *len = n;
    return s;
}

// NaN never equals itself, so a NaN that reads back as NaN is accepted separately; otherwise the
// digit loop would run to its end for nothing.
int readsBackDouble(const char* s, double d) {
    double back = strtod(s, 0);
    return back == d || (std::isnan(back) && std::isnan(d));
}

// Narrows the parsed double just as ruleF does, so the check matches what a later read of the text
// yields.
int readsBackFloat(const char* s, float f) {
    float back = (float)strtod(s, 0);
    return back == f || (std::isnan(back) && std::isnan(f));
}

// "%lf" loses every digit below 5e-7 and most of any fraction; text that is saved
// and read back keeps that format where it is exact, else takes the fewest
// significant digits that read back to the same number.
char* doubleText(double d, int roundTrip, int* len) {
    char* s = formatText(len, "%lf", d);
    // With roundTrip, 1e-7 first prints as "0.000000", reads back as 0 and is redone as "1e-07";
    // 0.1 keeps "0.100000". 17 significant digits identify any double, so the loop needs no
    // further fallback.
    for (int digits = 15; roundTrip && !readsBackDouble(s, d) && digits <= 17; digits++) {
        free(s);
        s = formatText(len, "%.*g", digits, d);
    }
    return s;
}

char* floatText(float f, int roundTrip, int* len) {
    char* s = formatText(len, "%f", (double)f);
    // The same search for a float, where 9 significant digits are enough.
    for (int digits = 6; roundTrip && !readsBackFloat(s, f) && digits <= 9; digits++) {
        free(s);
        s = formatText(len, "%.*g", digits, (double)f);
    }
    return s;
}

// --- parsing text: a parse must consume all n characters, else the result is 0 ---

// Copy with a terminator so that a parse never runs past the value.
struct TextArg {
    char small[64];
    char* s;
    int n;
    // len must not count a terminating NUL: whole compares against n, so "12" passed with length 3
    // would parse as 0.
    TextArg(const void* src, int len) : s(small), n(len > 0 ? len : 0) {
        // The terminator needs a byte too, so 63 characters still fit in small and 64 go to the
        // heap.
        if (n >= (int)sizeof small) s = (char*)malloc(n + 1);
        memcpy(s, src, n);
        s[n] = 0;
    }
    ~TextArg() {
        if (s != small) free(s);
    }
    // s may point into this object's own small or to a heap block it frees, so a member-wise copy
    // would dangle or free twice.
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;
    int hex() const { return n >= 3 && s[0] == '0' && s[1] == 'x'; }
    int whole(const char* end) const { return end - s == n; }
};

int ruleI(const TextArg& t) {
    char* end;
    // Hex goes through strtoul so that all 32 bits can be given: "0xFFFFFFFF" yields -1, where
    // toInt would return the minimum.
    int v = t.hex() ? (int)(unsigned)strtoul(t.s, &end, 0) : toInt(strtod(t.s, &end));
    // strtoul stops at the point of a hex fraction, so the text is parsed again as a double:
    // "0x1.8" is 1.5 and gives 1.
    if (end - t.s < t.n && *end == '.') v = toInt(strtod(t.s, &end));
    return t.whole(end) ? v : 0;
}

unsigned ruleU(const TextArg& t) {
    char* end;
    unsigned v = t.hex() ? (unsigned)strtoul(t.s, &end, 0) : toU32(strtod(t.s, &end));
    return t.whole(end) ? v : 0;
}

S64 ruleL(const TextArg& t) {
    char* end;
    // No hex branch is needed, since strtod reads "0x10" as 16. Empty text consumes its 0
    // characters and gives 0.
    S64 v = toS64(strtod(t.s, &end));
    return t.whole(end) ? v : 0;
}

float ruleF(const TextArg& t) {
    char* end;
    float v = (float)strtod(t.s, &end);
    return t.whole(end) ? v : 0;
}

double ruleD(const TextArg& t) {
    char* end;
    double v = strtod(t.s, &end);
    return t.whole(end) ? v : 0;
}

void* ruleP(const TextArg& t) {
    char* end;
    // Base 0 accepts the "0x" form that toText writes for pointers. It also takes a leading 0 as
    // octal, so "010" is 8 here but 10 in ruleI.
    uintptr_t v = strtoul(t.s, &end, 0);
    return t.whole(end) ? (void*)v : 0;
}

// --- one function per requested type ---

char* toText(const void* src, size_t srcLen, int srcType, int roundTrip, int* len) {
    switch (srcType) {
        case zhBIN:
        case zhSTR: {
            // Raw bytes come back terminated, so callers can treat them as text.
            int n = (int)srcLen;
            char* s = (char*)malloc(n + 1);
            memcpy(s, src, n);
            s[n] = 0;
            *len = n;
            return s;
        }
        case zhS32: return formatText(len, "%d", readAs<int>(src, srcLen));
        case zhU32: return formatText(len, "%u", readAs<unsigned>(src, srcLen));
        case zhS64: return formatText(len, "%lld", readAs<S64>(src, srcLen));
        case zhFLT: return floatText(readAs<float>(src, srcLen), roundTrip, len);
        case zhDBL: return doubleText(readAs<double>(src, srcLen), roundTrip, len);
        case zhPTR:
        case zhPFR:
            return formatText(len, "0x%lX", (unsigned long)readAs<uintptr_t>(src, srcLen));
        default: zassert(0); return 0;
    }
}

int toS32(const void* src, size_t srcLen, int srcType) {
    switch (srcType) {
        // Raw bytes carry no number type, so only the exact length is accepted; convertible makes
        // the same test without asserting.
        case zhBIN: zassert(srcLen == sizeof(int)); return readAs<int>(src, srcLen);
        case zhSTR: return ruleI(TextArg(src, srcLen));
        case zhS32:
        case zhU32: return readAs<int>(src, srcLen);
        // Keeps the low 32 bits, unlike the floating-point cases that go to the minimum:
        // 4294967297 gives 1.
        case zhS64: return (int)readAs<S64>(src, srcLen);
        case zhFLT: return toInt(readAs<float>(src, srcLen));
        case zhDBL: return toInt(readAs<double>(src, srcLen));
        case zhPTR:
        // __assert_fail does not return, so this case cannot run on into default.
        case zhPFR: zhFail("64bit ptr illegal typecast (zhashtable)");
        default: zassert(0); return 0;
    }
}

unsigned toU32(const void* src, size_t srcLen, int srcType) {
    switch (srcType) {
        case zhBIN: zassert(srcLen == sizeof(int)); return readAs<unsigned>(src, srcLen);
        case zhSTR: return ruleU(TextArg(src, srcLen));
        case zhS32:
        case zhU32: return readAs<unsigned>(src, srcLen);
        case zhS64: return (unsigned)readAs<S64>(src, srcLen);
        case zhFLT: return toU32(readAs<float>(src, srcLen));
        case zhDBL: return toU32(readAs<double>(src, srcLen));
        case zhPTR:
        case zhPFR: zhFail("64bit ptr illegal typecast (zhashtable)");
        default: zassert(0); return 0;
    }
}

S64 toS64(const void* src, size_t srcLen, int srcType) {
    switch (srcType) {
        case zhBIN: zassert(srcLen == sizeof(S64)); return readAs<S64>(src, srcLen);
        case zhSTR: return ruleL(TextArg(src, srcLen));
        case zhS32: return readAs<int>(src, srcLen);
        // Read as unsigned before widening, so 4294967295 stays positive instead of becoming -1.
        case zhU32: return readAs<unsigned>(src, srcLen);
        case zhS64: return readAs<S64>(src, srcLen);
        case zhFLT: return toS64(readAs<float>(src, srcLen));
        case zhDBL: return toS64(readAs<double>(src, srcLen));
        default: zassert(0); return 0;
    }
}

float toFloat(const void* src, size_t srcLen, int srcType) {
    switch (srcType) {
        case zhBIN: zassert(srcLen == sizeof(float)); return readAs<float>(src, srcLen);
        case zhSTR: return ruleF(TextArg(src, srcLen));
        case zhS32: return (float)readAs<int>(src, srcLen);
        case zhU32: return (float)readAs<unsigned>(src, srcLen);
        case zhS64: return (float)readAs<S64>(src, srcLen);
        case zhFLT: return readAs<float>(src, srcLen);
        case zhDBL: return (float)readAs<double>(src, srcLen);
        default: zassert(0); return 0;
    }
}

double toDouble(const void* src, size_t srcLen, int srcType) {
    switch (srcType) {
        case zhBIN: zassert(srcLen == sizeof(double)); return readAs<double>(src, srcLen);
        case zhSTR: return ruleD(TextArg(src, srcLen));
        case zhS32: return readAs<int>(src, srcLen);
        case zhU32: return readAs<unsigned>(src, srcLen);
        case zhS64: return (double)readAs<S64>(src, srcLen);
        case zhFLT: return readAs<float>(src, srcLen);
        case zhDBL: return readAs<double>(src, srcLen);
        default: zassert(0); return 0;
    }
}

void* toPointer(const void* src, size_t srcLen, int srcType) {
    switch (srcType) {
        case zhBIN: zassert(srcLen == sizeof(char*)); return readAs<void*>(src, srcLen);
        case zhSTR: return ruleP(TextArg(src, srcLen));
        // A signed source is sign-extended to pointer width, an unsigned one zero-extended.
        case zhS32: return (void*)(intptr_t)readAs<int>(src, srcLen);
        case zhU32: return (void*)(uintptr_t)readAs<unsigned>(src, srcLen);
        case zhPTR:
        case zhPFR: return readAs<void*>(src, srcLen);
        default: zassert(0); return 0;
    }
}

// Raw bytes of any value; a text keeps (or gains) its terminator.
char* toBytes(const void* src, size_t srcLen, int srcType, int* len) {
    int n = (int)srcLen;
    // The returned length counts the NUL, so "ab" comes back as 3 bytes whether it was passed with
    // length 2 or 3. Empty text becomes a single NUL.
    int addNul = srcType == zhSTR && (n == 0 || ((const char*)src)[n - 1] != 0);
    char* s = (char*)malloc(n + addNul + 1);
    memcpy(s, src, n);
    s[n] = 0;
    s[n + addNul] = 0;
    *len = n + addNul;
    return s;
}

template <typename T>
char* scratchOf(T v, int* len) {
    // A malloc'd block is aligned for any of these types, so the scratch can be read directly as a
    // T.
    char* s = (char*)malloc(sizeof v + 1);
    memcpy(s, &v, sizeof v);
    s[sizeof v] = 0;
    *len = sizeof v;
    return s;
}

}  // namespace

int ZHashTable::convertible(int srcType, int srcLen, int dstType) {
    // Text is accepted as a source for every type because a failed parse gives 0 instead of an
    // assertion.
    if (srcType == dstType || dstType == zhSTR || dstType == zhBIN || srcType == zhSTR) return 1;
    int pointer = dstType == zhPTR || dstType == zhPFR;
    if (srcType == zhBIN) {
        // For example, 4 raw bytes can become a zhS32 or zhFLT but not a zhDBL, which needs 8.
        int need = pointer ? (int)sizeof(char*) : dstType == zhS64 || dstType == zhDBL ? 8 : 4;
        return srcLen == need;
    }
    // Pointers convert among the two pointer types only; text and raw bytes were already accepted
    // above.
    if (srcType == zhPTR || srcType == zhPFR) return pointer;
    if (pointer) return srcType == zhS32 || srcType == zhU32;
    return 1;
}

char* ZHashTable::convert(const void* src, int srcLen, int srcType, int dstType, int* dstLen,
                          int roundTrip) {
    // The scratch is one buffer per table, so another thread's conversion could free a result
    // still being read.
    if (threadSafe) zhFail("can't use convert functionality for threadsafe hashtables! (tfb)");
    // The old result is freed before src is read, so src must not point into last.
    freeScratch();
    int n = 0;
    size_t len = srcLen > 0 ? srcLen : 0;
    switch (dstType) {
        case zhSTR: last = toText(src, len, srcType, roundTrip, &n); break;
        case zhS32: last = scratchOf(toS32(src, len, srcType), &n); break;
        case zhU32: last = scratchOf(toU32(src, len, srcType), &n); break;
        case zhS64: last = scratchOf(toS64(src, len, srcType), &n); break;
        case zhFLT: last = scratchOf(toFloat(src, len, srcType), &n); break;
        case zhDBL: last = scratchOf(toDouble(src, len, srcType), &n); break;
        case zhPTR:
        case zhPFR: last = scratchOf(toPointer(src, len, srcType), &n); break;
        case zhBIN: last = toBytes(src, len, srcType, &n); break;
        default: zassert(0);
    }
    // For text this is the length without the added terminator, for numbers the size of the type.
    lastLen = n;
    if (dstLen) *dstLen = n;
    return last;
}
