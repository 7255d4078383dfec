// zhashtable.h: ZHashTable, the keyed property table of typed values that holds
// messages, options, widget properties and attributes all over the system.
//
// Sections:
//   Value types   - zhBIN ... zhPFR, the numbers stored in records and packed blocks
//   ZHashRecord   - one heap block per key: header, key bytes, value bytes
//   ZHashTable    - construction, core lookup and store, slot access, locking,
//                   typed getters and putters, touch operations, change flags,
//                   conversions, text forms
//   Helpers       - the key hash
//   Text and packed forms - zHashTable, packing, the file form, byte order copies
//
// Iteration idiom: for i in [0, size) skip the slots whose getKey(i) is null.
// Slot order is part of the packed form, so the hash and probing must never change.
//
// Threads: A table that is not thread-safe is used by one thread at a time and locks nothing.
// setThreadSafe(1) makes every operation take the table's PMutex once (the attribute
// tables of systems and experiments, which workers and the main thread share); there
// conversions are refused (assertion), getS needs a user buffer or the held lock, and
// pointer and scratch getters are unusable. Readers of loaded tables that become
// thread-safe check the stored types first.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pmutex.h"

// 64-bit signed integer as stored in zhS64 records.
typedef long long S64;

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

// Type numbers stored in each record and in the packed form; 0 marks a tombstone.
const int zhBIN = 1;  // raw bytes
const int zhSTR = 2;  // text with its terminating NUL
const int zhS32 = 3;  // signed 32-bit integer
const int zhU32 = 4;  // unsigned 32-bit integer
const int zhS64 = 5;  // signed 64-bit integer
const int zhFLT = 6;  // 32-bit float
const int zhDBL = 7;  // 64-bit double
const int zhPTR = 8;  // pointer, not owned
const int zhPFR = 9;  // pointer owned by the table, released with free()

// Record flag bits.
const int zhDELETED = 1;  // the record is a tombstone
const int zhCHANGED = 2;  // set by every store and touch, cleared by clearChanged

// ---------------------------------------------------------------------------
// ZHashRecord
// ---------------------------------------------------------------------------

// One key and its value in a single malloc'd block. The key and the value are each
// followed by at least one zero byte that their lengths do not count, so no text
// read of a raw key or value can run past the block; the value starts on an 8-byte
// boundary so that touch pointers to numbers are aligned. Code that writes records
// out takes the value from val(), never from the byte after the key.
struct ZHashRecord {
    short flags;   // zhDELETED | zhCHANGED
    short type;    // zhBIN ... zhPFR, 0 for a tombstone
    int keyLen;    // key bytes; a text key includes its NUL
    int valLen;    // value bytes; a text value includes its NUL

    char* key() { return (char*)this + sizeof(ZHashRecord); }
    char* val() { return (char*)this + valOffset(keyLen); }
    static int valOffset(int keyLen) { return ((int)sizeof(ZHashRecord) + keyLen + 1 + 7) & ~7; }
};

// ---------------------------------------------------------------------------
// ZHashTable
// ---------------------------------------------------------------------------

// Open-addressing table of typed values under byte-string keys. Keys are text
// (NUL included) for the plain forms; the b forms take key bytes and a length,
// -1 meaning a text key. A null key counts as absent.
class ZHashTable {
  public:
    char* last;              // scratch holding the result of the last conversion
    int lastLen;             // its length
    int collisions;          // live records of other keys passed while storing; stops at INT_MAX
    int initialSize;         // slot count given at construction
    int tableChanged;        // set by every store, delete and touch
    int size;                // number of slots
    int numRecords;          // live records (tombstones not counted)
    int numDeleted;          // tombstones among the slots
    ZHashRecord** records;   // the slots: null, a live record or a tombstone
    int threadSafe;          // every operation takes the table's mutex
    PMutex* mutex;           // created on the first switch into thread-safe mode

    // --- construction and whole-table operations ---------------------------
    explicit ZHashTable(int initialSize = 64);
    // A copy holds owned pointers of the source as non-owned ones, so that no
    // pointee is ever freed twice.
    ZHashTable(const ZHashTable& other);
    ZHashTable& operator=(const ZHashTable&) = delete;
    // Frees the records, the pointees of owned-pointer records, the scratch,
    // the slots and the mutex.
    virtual ~ZHashTable();
    // Called after every growth for subclasses that cache slot positions.
    virtual void resetCallback();

    void copyFrom(const ZHashTable& other);
    void clear(int n = -1, int freeRecords = 1);
    void init(int n);
    void clearLast();

    void setThreadSafe(int on);
    int isThreadSafe() const { return threadSafe; }
    void lock();
    void unlock();

    // --- core access ---------------------------------------------------------
    char* bgetb(const void* key, int keyLen, int* valLen = 0, int* type = 0, int touch = 0,
                char* userBuf = 0, int* userBufLen = 0, int alreadyLocked = 0);
    int getType(const char* key);
    int has(const void* key, int keyLen = -1);
    ZHashRecord* lookup(const void* key, int keyLen, int alreadyLocked = 0);
    // Returns 1 for a new key (or a removed one when val is null), else 0.
    int bputB(const void* key, int keyLen, const void* val, int valLen, int type, int flags = 0,
              int alreadyLocked = 0);
    char* bputBPtr(const void* key, int keyLen, const void* val, int valLen, int type,
                   int flags = 0);

    // --- access by slot index ------------------------------------------------
    char* getKey(int i, int* keyLen = 0, int alreadyLocked = 0);
    char* getValb(int i, int* valLen = 0, int alreadyLocked = 0);
    int getFlags(int i);
    int getType(int i, int alreadyLocked = 0);
    char** getKeys(int& count);

    // --- typed getters by key (converted values live until the next converting getter)
    char* getS(const char* key, const char* dflt = 0, char* userBuf = 0, int* userBufLen = 0,
               int alreadyLocked = 0);
    int getI(const char* key, int dflt = 0);
    unsigned getU(const char* key, unsigned dflt = 0);
    S64 getL(const char* key, S64 dflt = 0);
    float getF(const char* key, float dflt = 0);
    double getD(const char* key, double dflt = 0);
    void* getp(const char* key, void* dflt = 0);
    void* getb(const char* key, void* dflt = 0);
    int geti(const char* key, int dflt = 0);
    unsigned getu(const char* key, unsigned dflt = 0);
    S64 getl(const char* key, S64 dflt = 0);
    float getf(const char* key, float dflt = 0);
    double getd(const char* key, double dflt = 0);

    char* bgetS(const void* key, int keyLen, const char* dflt = 0);
    int bgetI(const void* key, int keyLen, int dflt = 0);
    unsigned bgetU(const void* key, int keyLen, unsigned dflt = 0);
    S64 bgetL(const void* key, int keyLen, S64 dflt = 0);
    float bgetF(const void* key, int keyLen, float dflt = 0);
    double bgetD(const void* key, int keyLen, double dflt = 0);
    void* bgetp(const void* key, int keyLen, void* dflt = 0);
    int bgeti(const void* key, int keyLen, int dflt = 0);
    unsigned bgetu(const void* key, int keyLen, unsigned dflt = 0);
    S64 bgetl(const void* key, int keyLen, S64 dflt = 0);
    float bgetf(const void* key, int keyLen, float dflt = 0);
    double bgetd(const void* key, int keyLen, double dflt = 0);

    int isS(const char* key, const char* text);
    char* getSLocked(const char* key, const char* dflt = 0);
    void* getpLocked(const char* key, void* dflt = 0);

    // --- typed getters by slot index -------------------------------------------
    // roundTrip 1: numbers are written with enough digits to read back equal
    // (for text that is saved to files); 0: the on-screen format.
    char* getValS(int i, int roundTrip = 0);
    int getValI(int i);
    unsigned getValU(int i);
    S64 getValL(int i);
    float getValF(int i);
    double getValD(int i);
    void* getValp(int i);
    int getVali(int i);
    unsigned getValu(int i);
    float getValf(int i);
    double getVald(int i);

    // --- putters (1 when the key was new, 0 when a record was replaced) -------
    int putB(const char* key, const void* bytes, int len);
    int putS(const char* key, const char* text, int len = -1);
    int putI(const char* key, int v);
    int putU(const char* key, unsigned v);
    int putL(const char* key, S64 v);
    int putF(const char* key, float v);
    int putD(const char* key, double v);
    int putP(const char* key, void* ptr, int freeOnReplace = 0, int delOnNull = 0);

    int bputS(const void* key, int keyLen, const char* text);
    int bputI(const void* key, int keyLen, int v);
    int bputU(const void* key, int keyLen, unsigned v);
    int bputL(const void* key, int keyLen, S64 v);
    int bputF(const void* key, int keyLen, float v);
    int bputD(const void* key, int keyLen, double v);
    int bputP(const void* key, int keyLen, void* ptr, int freeOnReplace = 0, int delOnNull = 0);

    // --- touch: pointer to the value, created as zero when absent --------------
    char* touchS(const void* key, int keyLen = -1);
    int* touchI(const void* key, int keyLen = -1);
    unsigned* touchU(const void* key, int keyLen = -1);
    S64* touchL(const void* key, int keyLen = -1);
    float* touchF(const void* key, int keyLen = -1);
    double* touchD(const void* key, int keyLen = -1);

    // --- change flags (per record: 2 when changed, else 0) -----------------------
    int hasChanged() const { return tableChanged; }
    int hasChanged(int i);
    int hasChanged(const char* key, int keyLen = -1);
    void setChanged(int i);
    void setChanged(const char* key, int keyLen = -1);
    void clearChanged(int i);
    void clearChanged(const char* key, int keyLen = -1);
    void clearChangedAll();

    // --- conversion ---------------------------------------------------------------
    // Converts srcLen bytes of type srcType into dstType in the scratch and returns
    // the scratch; dstLen receives the result length (text: without its NUL).
    char* convert(const void* src, int srcLen, int srcType, int dstType, int* dstLen = 0,
                  int roundTrip = 0);
    // 1 when convert takes a value of that type and length to dstType; 0 for the
    // pairs it refuses (raw bytes of another length than the number, a pointer to
    // or from a number other than a 32-bit integer).
    static int convertible(int srcType, int srcLen, int dstType);

    // --- text forms -------------------------------------------------------------
    // One line per record, "key = (letter)value", to standard output; flag is unused.
    void dump(int flag = 0);
    // A new[] text the caller delete[]s: flag 1 the key=value form (text values
    // in single quotes, nothing escaped), flag 0 the form of dump.
    char* dumpToString(int flag = 0);
    // Stores every pair of key=value text as a text record; values in single
    // quotes may hold blanks and backslash escapes.
    void putEncoded(const char* text);

  private:
    void lockIf(int alreadyLocked);
    void unlockIf(int alreadyLocked);
    void freeScratch();
    void freeAll(int freeRecords);
    void clearSlots(int n, int freeRecords);
    void allocSlots();
    void grow();
    void rehash(int newSize);
    int store(ZHashRecord** slots, int slotCount, const void* key, int keyLen, ZHashRecord* rec);
    int makeTombstone(ZHashRecord** slots, int target);
    ZHashRecord* putRecord(const void* key, int keyLen, const void* val, int valLen, int type,
                           int flags, int* result);
    ZHashRecord* find(const void* key, int keyLen);
    ZHashRecord* slotRecord(int i) const;
    char* getText(const void* key, int keyLen, const char* dflt, char* userBuf, int* userBufLen,
                  int alreadyLocked);
    int getNumber(const void* key, int keyLen, int dstType, void* out);
    int getSlotNumber(int i, int dstType, void* out);
    void* getPointer(const void* key, int keyLen, void* dflt, int alreadyLocked);
    char* touch(const void* key, int keyLen, int type, int need);
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// The key hash (lookup2 with initial value 0, key bytes taken as signed chars).
unsigned zHashTableHash(const void* key, int keyLen);

// ---------------------------------------------------------------------------
// Text and packed forms
// ---------------------------------------------------------------------------

// A new 64-slot table filled by putEncoded from printf-formatted text; the caller
// deletes it.
ZHashTable* zHashTable(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The packed block ("1.0", byte-order flag, total size, record count, records),
// malloc'd for the caller to free; size receives the total when not null.
char* zHashTablePack(ZHashTable& table, unsigned* size);

// Puts the records of a packed block into the table and returns the block's
// total size, or 0 when the block is damaged (the table is then unchanged).
// blockLen is the number of bytes the caller holds; -1 trusts the block's own
// size word, which only blocks made by zHashTablePack deserve. Pointer records
// arrive as non-owned pointers whose values must never be used.
int zHashTableUnpack(const char* block, ZHashTable& table, int blockLen = -1);

// The file form: int32 size of the packed block, then the block. Both return 1
// on success, 0 on a failed write or a short or damaged file (the table is
// unchanged then; a load does not empty it first).
int zHashTableSave(ZHashTable& table, FILE* file);
int zHashTableLoad(FILE* file, ZHashTable& table);

// Copies of the byte-order helpers of zendian.h, kept beside the table code.
int zHashTableMachineIsBigEndian();
void zHashTableByteSwap(unsigned char* buf, int len);
size_t zHashTableFreadEndian(void* buf, size_t size, size_t count, FILE* file, int swap);
