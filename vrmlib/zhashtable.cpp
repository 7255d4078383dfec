// zhashtable.cpp: the table itself: hashing, probing, storing, deleting, growth,
// slot access, copies and the thread-safe mode. Typed access is in
// zhashtable_typed.cpp, conversions in zhashtable_convert.cpp.
#include "zhashtable.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zplatform.h"

// Assertions whose text is a message rather than the checked expression.
#define zhFail(msg) __assert_fail(msg, __FILE__, __LINE__, nullptr)

namespace {

typedef unsigned U32;

// A table created without slots gets this many on its first put.
const int kFirstGrowth = 64;
// Tombstones past this share of the slots are cleaned by a rehash in place: every probe
// walks them, and a table whose keys come and go (widget names) would otherwise fill with
// them and grow only when its live records do.
const int kDeletedShareDivisor = 4;

inline void mix(U32& a, U32& b, U32& c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

// Key bytes act as signed chars, sign-extended before shifting: this is what
// places every key in its slot, and slot order is visible in packed tables.
inline U32 sb(const signed char* k, int i) { return (U32)(int)k[i]; }

inline U32 word(const signed char* k) {
    return sb(k, 0) + (sb(k, 1) << 8) + (sb(k, 2) << 16) + (sb(k, 3) << 24);
}

ZHashRecord* newRecord(const void* key, int keyLen, const void* val, int valLen, int type,
                       int flags) {
    int off = ZHashRecord::valOffset(keyLen);
    ZHashRecord* r = (ZHashRecord*)malloc(off + valLen + 1);
    memset(r, 0, off);
    r->flags = (short)(flags | zhCHANGED);
    r->type = (short)type;
    r->keyLen = keyLen;
    r->valLen = valLen;
    memcpy(r->key(), key, keyLen);
    if (valLen > 0) memcpy(r->val(), val, valLen);
    r->val()[valLen] = 0;
    return r;
}

int isOwned(ZHashRecord* r) { return r->type == zhPFR && r->valLen == (int)sizeof(void*); }

void* pointerOf(ZHashRecord* r) {
    void* p;
    memcpy(&p, r->val(), sizeof p);
    return p;
}

// Owned pointee of a record that is being replaced or deleted: it must exist.
void freeReplacedPointee(ZHashRecord* r) {
    if (!isOwned(r)) return;
    void* p = pointerOf(r);
    void** ptr = &p;
    zassert(*ptr);
    free(p);
    memset(r->val(), 0, sizeof(void*));
}

// Frees a record at clear or destruction time, with its owned pointee.
void freeRecord(ZHashRecord* r) {
    if (isOwned(r)) free(pointerOf(r));
    free(r);
}

int live(ZHashRecord* r) { return r && !(r->flags & zhDELETED); }

// The live records of a table in slot order, which fixes the copy's insertion order.
// Duplicates (freed with free) are for a table another thread may change once its lock
// is released. An owned pointee is not duplicated: the copy holds it as a non-owned one.
std::vector<ZHashRecord*> liveRecordsOf(const ZHashTable& t, int duplicate) {
    std::vector<ZHashRecord*> out;
    for (int i = 0; i < t.size; i++) {
        ZHashRecord* r = t.records[i];
        if (!live(r)) continue;
        if (!duplicate) {
            out.push_back(r);
            continue;
        }
        ZHashRecord* dup = newRecord(r->key(), r->keyLen, r->val(), r->valLen, r->type, 0);
        dup->flags = r->flags;
        out.push_back(dup);
    }
    return out;
}

// A text stored with an explicit length may lack its terminator.
int textLength(ZHashRecord* r) {
    int n = r->valLen;
    return n > 0 && r->val()[n - 1] == 0 ? n - 1 : n;
}

}  // namespace

unsigned zHashTableHash(const void* key, int keyLen) {
    const signed char* k = (const signed char*)key;
    U32 a = 0x9e3779b9, b = 0x9e3779b9, c = 0;
    int len = keyLen;
    while (len >= 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    c += (U32)keyLen;
    switch (len) {
        case 11: c += sb(k, 10) << 24; [[fallthrough]];
        case 10: c += sb(k, 9) << 16; [[fallthrough]];
        case 9: c += sb(k, 8) << 8; [[fallthrough]];
        case 8: b += sb(k, 7) << 24; [[fallthrough]];
        case 7: b += sb(k, 6) << 16; [[fallthrough]];
        case 6: b += sb(k, 5) << 8; [[fallthrough]];
        case 5: b += sb(k, 4); [[fallthrough]];
        case 4: a += sb(k, 3) << 24; [[fallthrough]];
        case 3: a += sb(k, 2) << 16; [[fallthrough]];
        case 2: a += sb(k, 1) << 8; [[fallthrough]];
        case 1: a += sb(k, 0); break;
        default: break;
    }
    mix(a, b, c);
    return c;
}

// ---------------------------------------------------------------------------
// Construction and whole-table operations
// ---------------------------------------------------------------------------

ZHashTable::ZHashTable(int n)
    : last(0), lastLen(0), collisions(0), initialSize(n), tableChanged(0), size(n),
      numRecords(0), numDeleted(0), records(0), threadSafe(0), mutex(0) {
    zassert(n >= 0);
    allocSlots();
}

ZHashTable::ZHashTable(const ZHashTable& other) : ZHashTable(64) { copyFrom(other); }

ZHashTable::~ZHashTable() {
    freeScratch();
    freeAll(1);
    delete mutex;
}

void ZHashTable::resetCallback() {}

void ZHashTable::allocSlots() {
    records = size > 0 ? (ZHashRecord**)calloc(size, sizeof(ZHashRecord*)) : 0;
}

void ZHashTable::freeScratch() {
    // Without a conversion to release, a getter writes nothing: threads that only read a
    // table (a search's worker and the window drawing it) leave each other alone.
    if (!last) return;
    free(last);
    last = 0;
    lastLen = 0;
}

void ZHashTable::freeAll(int freeRecords) {
    if (freeRecords) {
        for (int i = 0; i < size; i++) {
            if (records[i]) freeRecord(records[i]);
        }
    }
    free(records);
    records = 0;
}

void ZHashTable::clearSlots(int n, int freeRecords) {
    freeAll(freeRecords);
    if (n > 0) {
        initialSize = n;
        size = n;
    } else {
        size = initialSize;
    }
    allocSlots();
    numRecords = 0;
    numDeleted = 0;
    tableChanged = 0;
    collisions = 0;
}

void ZHashTable::clear(int n, int freeRecords) {
    lockIf(0);
    clearSlots(n, freeRecords);
    unlockIf(0);
}

void ZHashTable::init(int n) {
    lockIf(0);
    freeScratch();
    clearSlots(n, 1);
    unlockIf(0);
}

void ZHashTable::clearLast() {
    if (last) zassert(!threadSafe);
    freeScratch();
}

// Owned pointers arrive as non-owned ones: two records owning one pointee would
// free it twice. A thread-safe source may be written by another thread meanwhile,
// so its live records are taken under its own lock first; the two locks are never
// held together, which keeps two copies in opposite directions from deadlocking.
void ZHashTable::copyFrom(const ZHashTable& other) {
    if (&other == this) return;
    int shared = other.threadSafe;
    std::vector<ZHashRecord*> snapshot;
    if (shared) {
        other.mutex->lock();
        snapshot = liveRecordsOf(other, 1);
        other.mutex->unlock();
    } else {
        snapshot = liveRecordsOf(other, 0);
    }
    lockIf(0);
    for (ZHashRecord* r : snapshot) {
        int type = r->type == zhPFR ? zhPTR : r->type;
        bputB(r->key(), r->keyLen, r->val(), r->valLen, type, r->flags, 1);
    }
    unlockIf(0);
    if (shared) {
        for (ZHashRecord* r : snapshot) free(r);
    }
}

// ---------------------------------------------------------------------------
// Thread-safe mode
// ---------------------------------------------------------------------------

void ZHashTable::setThreadSafe(int on) {
    // Only a change writes the flag: other threads may read it while they use the table.
    if ((on ? 1 : 0) == threadSafe && (!on || mutex)) return;
    if (on && !mutex) mutex = new PMutex;
    threadSafe = on ? 1 : 0;
}

void ZHashTable::lock() {
    if (threadSafe) mutex->lock();
}

void ZHashTable::unlock() {
    if (threadSafe) mutex->unlock();
}

void ZHashTable::lockIf(int alreadyLocked) {
    if (threadSafe && !alreadyLocked) mutex->lock();
}

void ZHashTable::unlockIf(int alreadyLocked) {
    if (threadSafe && !alreadyLocked) mutex->unlock();
}

// ---------------------------------------------------------------------------
// Lookup, store, growth
// ---------------------------------------------------------------------------

ZHashRecord* ZHashTable::find(const void* key, int keyLen) {
    if (!key || size <= 0) return 0;
    if (keyLen < 0) keyLen = (int)strlen((const char*)key) + 1;
    unsigned slot = zHashTableHash(key, keyLen) % (unsigned)size;
    for (int n = 0; n < size; n++) {
        ZHashRecord* r = records[slot];
        if (!r) return 0;
        if (live(r) && r->keyLen == keyLen && !memcmp(r->key(), key, keyLen)) return r;
        if (++slot == (unsigned)size) slot = 0;
    }
    return 0;
}

int ZHashTable::store(ZHashRecord** slots, int slotCount, const void* key, int keyLen,
                      ZHashRecord* rec) {
    tableChanged = 1;
    if (slotCount <= 0) return 0;
    int target = -1, tomb = -1, found = 0;
    unsigned slot = zHashTableHash(key, keyLen) % (unsigned)slotCount;
    for (int n = 0; n < slotCount; n++) {
        ZHashRecord* r = slots[slot];
        if (!r) {
            target = (int)slot;
            break;
        }
        if (r->flags & zhDELETED) {
            tomb = (int)slot;
        } else if (r->keyLen == keyLen && !memcmp(r->key(), key, keyLen)) {
            target = (int)slot;
            found = 1;
            break;
        } else if (collisions < INT_MAX) {
            collisions++;
        }
        if (++slot == (unsigned)slotCount) slot = 0;
    }
    if (!found && tomb >= 0) target = tomb;

    if (!rec) return found ? makeTombstone(slots, target) : 0;

    zassert(target >= 0);
    ZHashRecord* old = slots[target];
    if (old && (old->flags & zhDELETED) && slots == records) numDeleted--;
    if (old) {
        // Storing the pointer a record already owns again must not free it.
        int samePointee = isOwned(old) && (rec->type == zhPTR || rec->type == zhPFR) &&
                          rec->valLen == (int)sizeof(void*) && pointerOf(rec) == pointerOf(old);
        if (!samePointee) freeReplacedPointee(old);
        free(old);
    }
    rec->flags |= zhCHANGED;
    slots[target] = rec;
    return found ? 0 : 1;
}

int ZHashTable::makeTombstone(ZHashRecord** slots, int target) {
    ZHashRecord* r = slots[target];
    freeReplacedPointee(r);
    if (r->valLen > 64) {
        r = (ZHashRecord*)realloc(r, ZHashRecord::valOffset(r->keyLen) + 1);
        r->valLen = 0;
        r->val()[0] = 0;
        slots[target] = r;
    }
    r->flags = zhDELETED;
    r->type = 0;
    if (slots == records) numDeleted++;
    return 1;
}

void ZHashTable::grow() {
    zassert(size <= INT_MAX / 2);
    rehash(size > 0 ? size * 2 : kFirstGrowth);
}

// Every live record into newSize fresh slots, the tombstones freed; the records keep
// their addresses, so pointers into their values stay good.
void ZHashTable::rehash(int newSize) {
    ZHashRecord** slots = (ZHashRecord**)calloc(newSize, sizeof(ZHashRecord*));
    int count = 0;
    for (int i = 0; i < size; i++) {
        ZHashRecord* r = records[i];
        if (!r) continue;
        if (r->flags & zhDELETED) {
            free(r);
        } else {
            count += store(slots, newSize, r->key(), r->keyLen, r);
        }
    }
    free(records);
    records = slots;
    size = newSize;
    numRecords = count;
    numDeleted = 0;
    resetCallback();
}

ZHashRecord* ZHashTable::putRecord(const void* key, int keyLen, const void* val, int valLen,
                                   int type, int flags, int* result) {
    tableChanged = 1;
    if (!val) {
        *result = store(records, size, key, keyLen, 0);
        numRecords -= *result;
        return 0;
    }
    if (numRecords >= size / 2 - 1) grow();
    // Only for a new key: a replaced value never moves the other records, so a caller
    // walking the slots may replace values as it goes.
    else if (numDeleted > size / kDeletedShareDivisor && !find(key, keyLen)) rehash(size);
    ZHashRecord* rec = newRecord(key, keyLen, val, valLen, type, flags);
    *result = store(records, size, rec->key(), keyLen, rec);
    numRecords += *result;
    return rec;
}

int ZHashTable::bputB(const void* key, int keyLen, const void* val, int valLen, int type,
                      int flags, int alreadyLocked) {
    if (!key) return 0;
    if (keyLen < 0) keyLen = (int)strlen((const char*)key) + 1;
    if (valLen < 0) valLen = val ? (int)strlen((const char*)val) + 1 : 0;
    lockIf(alreadyLocked);
    int result = 0;
    putRecord(key, keyLen, val, valLen, type, flags, &result);
    unlockIf(alreadyLocked);
    return result;
}

char* ZHashTable::bputBPtr(const void* key, int keyLen, const void* val, int valLen, int type,
                           int flags) {
    zassert(!threadSafe);
    if (!key) return 0;
    if (keyLen < 0) keyLen = (int)strlen((const char*)key) + 1;
    if (valLen < 0) valLen = val ? (int)strlen((const char*)val) + 1 : 0;
    int result = 0;
    ZHashRecord* rec = putRecord(key, keyLen, val, valLen, type, flags, &result);
    return rec ? rec->val() : 0;
}

// ---------------------------------------------------------------------------
// Core access by key
// ---------------------------------------------------------------------------

char* ZHashTable::bgetb(const void* key, int keyLen, int* valLen, int* type, int touch,
                        char* userBuf, int* userBufLen, int alreadyLocked) {
    if ((userBuf && !userBufLen) || (threadSafe && !userBuf && !alreadyLocked)) {
        zhFail("must supply userbuffer for thread-safety!");
    }
    lockIf(alreadyLocked);
    char* result = 0;
    ZHashRecord* r = find(key, keyLen);
    if (!r) {
        if (valLen) *valLen = 0;
    } else {
        if (valLen) *valLen = r->type == zhSTR ? textLength(r) : r->valLen;
        if (type) *type = r->type;
        if (touch) {
            r->flags |= zhCHANGED;
            tableChanged = 1;
        }
        if (userBuf) {
            int n = r->valLen < *userBufLen ? r->valLen : *userBufLen;
            if (n > 0) memcpy(userBuf, r->val(), n);
            *userBufLen = r->valLen;
            result = userBuf;
        } else {
            result = r->val();
        }
    }
    unlockIf(alreadyLocked);
    return result;
}

int ZHashTable::getType(const char* key) {
    lockIf(0);
    ZHashRecord* r = find(key, -1);
    int t = r ? r->type : 0;
    unlockIf(0);
    return t;
}

int ZHashTable::has(const void* key, int keyLen) {
    lockIf(0);
    int found = find(key, keyLen) != 0;
    unlockIf(0);
    return found;
}

ZHashRecord* ZHashTable::lookup(const void* key, int keyLen, int alreadyLocked) {
    lockIf(alreadyLocked);
    ZHashRecord* r = find(key, keyLen);
    unlockIf(alreadyLocked);
    return r;
}

// ---------------------------------------------------------------------------
// Access by slot index
// ---------------------------------------------------------------------------

ZHashRecord* ZHashTable::slotRecord(int i) const {
    if (i < 0 || i >= size) return 0;
    ZHashRecord* r = records[i];
    return live(r) ? r : 0;
}

char* ZHashTable::getKey(int i, int* keyLen, int alreadyLocked) {
    zassert(!threadSafe || alreadyLocked);
    ZHashRecord* r = slotRecord(i);
    if (keyLen) *keyLen = r ? r->keyLen : 0;
    return r ? r->key() : 0;
}

char* ZHashTable::getValb(int i, int* valLen, int alreadyLocked) {
    zassert(!threadSafe || alreadyLocked);
    ZHashRecord* r = slotRecord(i);
    if (valLen) *valLen = r ? r->valLen : 0;
    return r ? r->val() : 0;
}

int ZHashTable::getFlags(int i) {
    lockIf(0);
    int f = 0;
    if (i >= 0 && i < size && records[i]) f = live(records[i]) ? records[i]->flags : zhDELETED;
    unlockIf(0);
    return f;
}

int ZHashTable::getType(int i, int alreadyLocked) {
    lockIf(alreadyLocked);
    ZHashRecord* r = slotRecord(i);
    int t = r ? r->type : 0;
    unlockIf(alreadyLocked);
    return t;
}

char** ZHashTable::getKeys(int& count) {
    lockIf(0);
    char** keys = (char**)malloc((numRecords > 0 ? numRecords : 1) * sizeof(char*));
    count = 0;
    for (int i = 0; i < size; i++) {
        ZHashRecord* r = slotRecord(i);
        // A raw key need not hold a NUL: copy no further than its length.
        if (r) keys[count++] = strndup(r->key(), r->keyLen);
    }
    unlockIf(0);
    return keys;
}
