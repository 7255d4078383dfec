// zhashtable_typed.cpp: the typed face of ZHashTable: getters that take a default
// and convert, putters per value type, touch operations and change flags.
#include <cstdlib>
#include <cstring>

#include "zhashtable.h"
#include "zplatform.h"
#include "ztrace.h"

// Gives typed access to the records of a ZHashTable, on top of find, slotRecord, bputB and
// putRecord. The converting getters meet in getText, getNumber and getSlotNumber, which lock, drop
// old scratch, find the record and then copy or convert its value. The exact getters copy the
// stored bytes and assert on a mismatch instead. Putters tag a value with its type and end in
// bputB, while touch hands out a writable address inside a record. An address into the table is
// only good while nobody else changes it, hence the thread-safety checks. zhFail calls
// __assert_fail directly, so its checks stay on under NDEBUG.
#define zhFail(msg) __assert_fail(msg, __FILE__, __LINE__, nullptr)

namespace {

// Length of a text value without its terminator; a text stored with an explicit
// length may lack one.
int textLen(ZHashRecord* r) {
    // "abc" stored with its terminator has valLen 4 and yields 3; stored without one it has valLen
    // 3 and also yields 3. The n > 0 test keeps an empty value from being read at index -1.
    int n = r->valLen;
    return n > 0 && r->val()[n - 1] == 0 ? n - 1 : n;
}

// Only text loses a trailing zero; in any other type a zero last byte is part of the value and
// must be counted.
int sourceLen(ZHashRecord* r) { return r->type == zhSTR ? textLen(r) : r->valLen; }

// Copies a stored number, zero-filling a record shorter than the requested type.
void copyNumber(void* out, int outSize, ZHashRecord* r) {
    // A record longer than the output is cut to outSize, so the copy can neither overrun the
    // caller's variable nor read past the record.
    int n = r->valLen < outSize ? r->valLen : outSize;
    memset(out, 0, outSize);
    memcpy(out, r->val(), n);
}

// Values come from files and peers too: a value no rule converts to the requested
// type is reported and read as absent instead of ending the program.
int refuseUnconvertible(ZHashRecord* r, int dstType, int srcLen) {
    if (ZHashTable::convertible(r->type, srcLen, dstType)) return 0;
    // The precision given to %.*s bounds the read, so a key without a terminator can be printed
    // too; at most 64 bytes of it reach the log.
    int keyLen = r->keyLen > 0 && r->key()[r->keyLen - 1] == 0 ? r->keyLen - 1 : r->keyLen;
    trace("ZHashTable: the value of '%.*s' (type %d, %d bytes) cannot be read as type %d\n",
          keyLen < 64 ? keyLen : 64, r->key(), r->type, r->valLen, dstType);
    return 1;
}

// Must agree with the type the caller's output variable has, since this many bytes are written to
// it. The getters generated below ask only for the five numeric types.
int typeSize(int type) {
    switch (type) {
        case zhS32: return sizeof(int);
        case zhU32: return sizeof(unsigned);
        case zhS64: return sizeof(S64);
        case zhFLT: return sizeof(float);
        case zhDBL: return sizeof(double);
        default: return sizeof(void*);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Converting getters by key
// ---------------------------------------------------------------------------

char* ZHashTable::getText(const void* key, int keyLen, const char* dflt, char* userBuf,
                          int* userBufLen, int alreadyLocked) {
    // Without a buffer the result may point into the record or into scratch, which another thread
    // could change once the lock is released. A caller that already holds the lock may do without
    // one.
    if (threadSafe && !userBuf && !alreadyLocked) zhFail("must supply userbuffer for threadsafe!");
    if (userBuf && !userBufLen) zhFail("must supply userbuffer for thread-safety!");
    lockIf(alreadyLocked);
    // Scratch belongs to the table, so it is dropped only under the lock. A converted text from an
    // earlier call must be used or copied before the next converting getter runs.
    freeScratch();
    char* result = (char*)dflt;
    ZHashRecord* r = find(key, keyLen);
    if (r && r->type == zhSTR) {
        if (userBuf) {
            int n = r->valLen < *userBufLen ? r->valLen : *userBufLen;
            // The length handed back is the stored one, not the copied one: with a 4-byte buffer
            // and a 6-byte value, 4 bytes are copied and 6 is reported, which tells the caller
            // that the text was cut.
            if (n > 0) memcpy(userBuf, r->val(), n);
            *userBufLen = r->valLen;
            result = userBuf;
        } else {
            result = r->val();
        }
    } else if (r) {
        // The record is not text here, so its whole length is the source length and no terminator
        // has to be taken off.
        result = convert(r->val(), r->valLen, r->type, zhSTR);
    }
    unlockIf(alreadyLocked);
    return result;
}

// Returns 1 with out filled, or 0 with out untouched when the key is absent or its value is
// refused; the caller then supplies its default.
int ZHashTable::getNumber(const void* key, int keyLen, int dstType, void* out) {
    lockIf(0);
    freeScratch();
    ZHashRecord* r = find(key, keyLen);
    // Clearing r makes a refused value follow the same path as a missing key. This has to come
    // before convert, which is reached only with a pair of types that passed the check.
    if (r && r->type != dstType && refuseUnconvertible(r, dstType, sourceLen(r))) r = 0;
    if (r && r->type == dstType) {
        copyNumber(out, typeSize(dstType), r);
    } else if (r) {
        // The converted number is copied out while the lock is still held. A text "42" stored in 3
        // bytes is passed with length 2, so the parser sees just the digits.
        memcpy(out, convert(r->val(), sourceLen(r), r->type, dstType), typeSize(dstType));
    }
    unlockIf(0);
    return r != 0;
}

char* ZHashTable::getS(const char* key, const char* dflt, char* userBuf, int* userBufLen,
                       int alreadyLocked) {
    return getText(key, -1, dflt, userBuf, userBufLen, alreadyLocked);
}

// The result may be the record's own bytes, so it is valid only until that record is replaced or
// deleted.
char* ZHashTable::bgetS(const void* key, int keyLen, const char* dflt) {
    zassert(!threadSafe);
    return getText(key, keyLen, dflt, 0, 0, 0);
}

// The caller must hold the table's lock, and keep it until it has finished with the returned text.
char* ZHashTable::getSLocked(const char* key, const char* dflt) {
    return getText(key, -1, dflt, 0, 0, 1);
}

int ZHashTable::isS(const char* key, const char* text) {
    if (!text) return 0;
    lockIf(0);
    // Passing 1 for alreadyLocked avoids locking twice and lets getText work without a buffer; the
    // comparison then finishes before the lock is released. The null default makes a missing key
    // compare as different.
    char* s = getText(key, -1, 0, 0, 0, 1);
    int same = s && !strcmp(s, text);
    unlockIf(0);
    return same;
}

// v stays unset when getNumber returns 0, and is read only when it returns 1. The form without b
// takes a text key and passes -1 as its length.
#define ZH_CONVERTING_GETTER(NAME, T, TYPE)                                   \
    T ZHashTable::b##NAME(const void* key, int keyLen, T dflt) {             \
        T v;                                                                 \
        return getNumber(key, keyLen, TYPE, &v) ? v : dflt;                  \
    }                                                                        \
    T ZHashTable::NAME(const char* key, T dflt) { return b##NAME(key, -1, dflt); }

// The capital letter marks the converting getters; geti, getu and the others in lower case further
// down demand the exact stored type.
ZH_CONVERTING_GETTER(getI, int, zhS32)
ZH_CONVERTING_GETTER(getU, unsigned, zhU32)
ZH_CONVERTING_GETTER(getL, S64, zhS64)
ZH_CONVERTING_GETTER(getF, float, zhFLT)
ZH_CONVERTING_GETTER(getD, double, zhDBL)

// ---------------------------------------------------------------------------
// Exact getters by key: no conversion, no scratch
// ---------------------------------------------------------------------------

void* ZHashTable::getPointer(const void* key, int keyLen, void* dflt, int alreadyLocked) {
    lockIf(alreadyLocked);
    void* p = dflt;
    ZHashRecord* r = find(key, keyLen);
    if (r) {
        int type = r->type;
        size_t valLen = r->valLen;
        // A missing key gives the default, but a key holding another type is a programming error.
        // Both pointer types are accepted, as they differ in ownership and not in the stored
        // bytes.
        zassert(type == zhPTR || type == zhPFR);
        zassert(valLen == sizeof(void *));
        memcpy(&p, r->val(), sizeof p);
    }
    unlockIf(alreadyLocked);
    return p;
}

void* ZHashTable::getp(const char* key, void* dflt) {
    zassert(!threadSafe);
    return getPointer(key, -1, dflt, 0);
}

void* ZHashTable::bgetp(const void* key, int keyLen, void* dflt) {
    zassert(!threadSafe);
    return getPointer(key, keyLen, dflt, 0);
}

// For thread-safe tables, which getp refuses: the caller holds the lock around both this call and
// its use of the pointer.
void* ZHashTable::getpLocked(const char* key, void* dflt) { return getPointer(key, -1, dflt, 1); }

// Returns the address of the stored bytes whatever their type, without a length, so the caller has
// to know the layout it put there.
void* ZHashTable::getb(const char* key, void* dflt) {
    zassert(!threadSafe);
    ZHashRecord* r = find(key, -1);
    return r ? r->val() : dflt;
}

// The default covers only a missing key. A text "42" read with geti fails the type assertion,
// where getI would convert it. memcpy reads the value without requiring the record's bytes to be
// aligned for T.
#define ZH_EXACT_GETTER(NAME, T, TYPE, SIZE)                                 \
    T ZHashTable::b##NAME(const void* key, int keyLen, T dflt) {            \
        lockIf(0);                                                          \
        T v = dflt;                                                         \
        ZHashRecord* r = find(key, keyLen);                                 \
        if (r) {                                                            \
            int type = r->type;                                             \
            size_t valLen = r->valLen;                                      \
            zassert(type == TYPE);                                          \
            zassert(valLen == SIZE);                                        \
            memcpy(&v, r->val(), sizeof v);                                 \
        }                                                                   \
        unlockIf(0);                                                        \
        return v;                                                           \
    }                                                                       \
    T ZHashTable::NAME(const char* key, T dflt) { return b##NAME(key, -1, dflt); }

ZH_EXACT_GETTER(geti, int, zhS32, sizeof(int))
ZH_EXACT_GETTER(getu, unsigned, zhU32, sizeof(unsigned int))
ZH_EXACT_GETTER(getl, S64, zhS64, sizeof(S64))
ZH_EXACT_GETTER(getf, float, zhFLT, sizeof(float))
ZH_EXACT_GETTER(getd, double, zhDBL, sizeof(double))

// ---------------------------------------------------------------------------
// Getters by slot index
// ---------------------------------------------------------------------------

char* ZHashTable::getValS(int i, int roundTrip) {
    // Text is returned in place and other types through scratch, so neither result may outlive the
    // next change or converting getter. roundTrip is set by dumpToString for its key=value form,
    // whose numbers must keep every digit.
    zassert(!threadSafe);
    freeScratch();
    ZHashRecord* r = slotRecord(i);
    if (!r) return 0;
    if (r->type == zhSTR) return r->val();
    return convert(r->val(), r->valLen, r->type, zhSTR, 0, roundTrip);
}

// Text records parse as they do by key; the stored terminator is not part of
// the number.
int ZHashTable::getSlotNumber(int i, int dstType, void* out) {
    lockIf(0);
    freeScratch();
    ZHashRecord* r = slotRecord(i);
    if (r && r->type != dstType && refuseUnconvertible(r, dstType, sourceLen(r))) r = 0;
    if (r && r->type == dstType) {
        copyNumber(out, typeSize(dstType), r);
    } else if (r) {
        memcpy(out, convert(r->val(), sourceLen(r), r->type, dstType), typeSize(dstType));
    } else {
        // There is no default to fall back on here, so an empty slot or a refused value reads as
        // zero.
        memset(out, 0, typeSize(dstType));
    }
    unlockIf(0);
    return r != 0;
}

// v needs no initial value because getSlotNumber writes it on every path. The return code is
// dropped, so callers cannot tell a stored 0 from an empty slot.
#define ZH_SLOT_GETTER(NAME, T, TYPE)          \
    T ZHashTable::NAME(int i) {                \
        T v;                                   \
        getSlotNumber(i, TYPE, &v);            \
        return v;                              \
    }

ZH_SLOT_GETTER(getValI, int, zhS32)
ZH_SLOT_GETTER(getValU, unsigned, zhU32)
ZH_SLOT_GETTER(getValL, S64, zhS64)
ZH_SLOT_GETTER(getValF, float, zhFLT)
ZH_SLOT_GETTER(getValD, double, zhDBL)

void* ZHashTable::getValp(int i) {
    zassert(!threadSafe);
    ZHashRecord* r = slotRecord(i);
    if (!r) return 0;
    size_t valLen = r->valLen;
    // Only the length is checked, so the caller must know that the slot holds a pointer.
    zassert(valLen == sizeof(void *));
    void* p;
    memcpy(&p, r->val(), sizeof p);
    return p;
}

// Reinterprets the stored bytes and checks their length but not their type: getValf on an int 1
// returns about 1.4e-45, the float with those bits, where getValF converts.
#define ZH_SLOT_RAW_GETTER(NAME, T, SIZE)      \
    T ZHashTable::NAME(int i) {                \
        lockIf(0);                             \
        T v = 0;                               \
        ZHashRecord* r = slotRecord(i);        \
        if (r) {                               \
            size_t valLen = r->valLen;         \
            zassert(valLen == SIZE);           \
            memcpy(&v, r->val(), sizeof v);    \
        }                                      \
        unlockIf(0);                           \
        return v;                              \
    }

ZH_SLOT_RAW_GETTER(getVali, int, sizeof(int))
ZH_SLOT_RAW_GETTER(getValu, unsigned, sizeof(unsigned int))
ZH_SLOT_RAW_GETTER(getValf, float, sizeof(float))
ZH_SLOT_RAW_GETTER(getVald, double, sizeof(double))

// ---------------------------------------------------------------------------
// Putters
// ---------------------------------------------------------------------------

int ZHashTable::putB(const char* key, const void* bytes, int len) {
    // A null value makes bputB delete the key, so the length is forced to 0 rather than passing a
    // count that describes no bytes.
    return bputB(key, -1, bytes, bytes ? len : 0, zhBIN);
}

int ZHashTable::putS(const char* key, const char* text, int len) {
    return bputB(key, -1, text, text ? len : 0, zhSTR);
}

int ZHashTable::bputS(const void* key, int keyLen, const char* text) {
    return bputB(key, keyLen, text, -1, zhSTR);
}

// The address of the parameter v is passed, which is valid only during this call. sizeof v becomes
// the stored length that the exact getters and the packed form's fixedLength check against.
#define ZH_PUTTER(NAME, T, TYPE)                                             \
    int ZHashTable::b##NAME(const void* key, int keyLen, T v) {             \
        return bputB(key, keyLen, &v, sizeof v, TYPE);                      \
    }                                                                       \
    int ZHashTable::NAME(const char* key, T v) { return b##NAME(key, -1, v); }

ZH_PUTTER(putI, int, zhS32)
ZH_PUTTER(putU, unsigned, zhU32)
ZH_PUTTER(putL, S64, zhS64)
ZH_PUTTER(putF, float, zhFLT)
ZH_PUTTER(putD, double, zhDBL)

int ZHashTable::putP(const char* key, void* ptr, int freeOnReplace, int delOnNull) {
    return bputP(key, -1, ptr, freeOnReplace, delOnNull);
}

int ZHashTable::bputP(const void* key, int keyLen, void* ptr, int freeOnReplace, int delOnNull) {
    // A null pointer can mean two things: with delOnNull it removes the key, otherwise it is
    // stored as an ordinary value, since &ptr itself is not null.
    if (!ptr && delOnNull) return bputB(key, keyLen, 0, 0, 0);
    // zhPFR marks a pointer the table is to free when the record is replaced. That ownership does
    // not survive packing: unpacking stores such a record as zhPTR.
    return bputB(key, keyLen, &ptr, sizeof ptr, freeOnReplace ? zhPFR : zhPTR);
}

// ---------------------------------------------------------------------------
// Touch operations
// ---------------------------------------------------------------------------

// The stored type is not checked, but a value too short for the requested type
// would be written past its record, so that is a programming error.
char* ZHashTable::touch(const void* key, int keyLen, int type, int need) {
    // The caller writes through the returned address after this method has ended, where no lock of
    // the table could cover it.
    zassert(!threadSafe);
    if (!key) return 0;
    // A text key counts its terminator, so "id" has length 3. The length is settled here because
    // both find and putRecord must see the same key.
    if (keyLen < 0) keyLen = (int)strlen((const char*)key) + 1;
    ZHashRecord* r = find(key, keyLen);
    if (!r) {
        // Eight zero bytes cover the largest need passed below, that of S64 and double; a new text
        // record takes one of them and starts out empty.
        const char zero[sizeof(S64)] = {0};
        int result = 0;
        r = putRecord(key, keyLen, zero, need, type, 0, &result);
    }
    // A new record passes by construction. An existing 4-byte int touched through touchL fails
    // here, while an 8-byte value touched through touchI passes and exposes its first 4 bytes.
    zassert(r->valLen >= need);
    // The table cannot see writes made through the address, so the record counts as changed even
    // if the caller only reads it.
    r->flags |= zhCHANGED;
    tableChanged = 1;
    return r->val();
}

// Only one byte is guaranteed, and the stored length does not follow later writes, so the caller
// must stay within the text already there.
char* ZHashTable::touchS(const void* key, int keyLen) { return touch(key, keyLen, zhSTR, 1); }

int* ZHashTable::touchI(const void* key, int keyLen) {
    return (int*)touch(key, keyLen, zhS32, sizeof(int));
}

unsigned* ZHashTable::touchU(const void* key, int keyLen) {
    return (unsigned*)touch(key, keyLen, zhU32, sizeof(unsigned));
}

S64* ZHashTable::touchL(const void* key, int keyLen) {
    return (S64*)touch(key, keyLen, zhS64, sizeof(S64));
}

float* ZHashTable::touchF(const void* key, int keyLen) {
    return (float*)touch(key, keyLen, zhFLT, sizeof(float));
}

double* ZHashTable::touchD(const void* key, int keyLen) {
    return (double*)touch(key, keyLen, zhDBL, sizeof(double));
}

// ---------------------------------------------------------------------------
// Change flags
// ---------------------------------------------------------------------------

int ZHashTable::hasChanged(int i) {
    lockIf(0);
    ZHashRecord* r = slotRecord(i);
    // The answer is 2 or 0, not 1, so callers should test for nonzero. An empty slot counts as
    // unchanged.
    int c = r && (r->flags & zhCHANGED) ? 2 : 0;
    unlockIf(0);
    return c;
}

int ZHashTable::hasChanged(const char* key, int keyLen) {
    lockIf(0);
    ZHashRecord* r = find(key, keyLen);
    int c = r && (r->flags & zhCHANGED) ? 2 : 0;
    unlockIf(0);
    return c;
}

void ZHashTable::setChanged(int i) {
    lockIf(0);
    // Marks just the record; tableChanged keeps its value, whereas touch sets both.
    if (ZHashRecord* r = slotRecord(i)) r->flags |= zhCHANGED;
    unlockIf(0);
}

void ZHashTable::setChanged(const char* key, int keyLen) {
    lockIf(0);
    if (ZHashRecord* r = find(key, keyLen)) r->flags |= zhCHANGED;
    unlockIf(0);
}

void ZHashTable::clearChanged(int i) {
    lockIf(0);
    // tableChanged is left alone, so it can still be 1 when no record is marked any more;
    // clearChangedAll resets it.
    if (ZHashRecord* r = slotRecord(i)) r->flags &= ~zhCHANGED;
    unlockIf(0);
}

void ZHashTable::clearChanged(const char* key, int keyLen) {
    lockIf(0);
    if (ZHashRecord* r = find(key, keyLen)) r->flags &= ~zhCHANGED;
    unlockIf(0);
}

void ZHashTable::clearChangedAll() {
    lockIf(0);
    for (int i = 0; i < size; i++) {
        // Goes through records directly, so deleted records still sitting in a slot are cleared
        // too. Only the zhCHANGED bit is masked out, which leaves zhDELETED in place.
        if (records[i]) records[i]->flags &= ~zhCHANGED;
    }
    // Reset under the same lock as the record flags, so that no other thread sees one cleared
    // without the other.
    tableChanged = 0;
    unlockIf(0);
}
