// zhashtable_packed.cpp: the packed form of ZHashTable ("1.0" block) and its
// file form, written into every binary record that holds a table and sent over
// sockets. Blocks come from files and peers, so the reader trusts no size in them.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zendian.h"
#include "zhashtable.h"
#include "zplatform.h"

namespace {

const int kHeaderSize = 16;
const int kRecordHead = 12;
const char kVersion[4] = {'1', '.', '0', 0};

// Largest piece of a file block read at once, so that a forged size word costs
// no more memory than the file really holds.
const size_t kReadChunk = 1 << 20;

inline long long pad4(long long n) { return (4 - n % 4) % 4; }

// The stored length every fixed-size type must have; -1 for any length.
int fixedLength(int type) {
    switch (type) {
        case zhS32:
        case zhU32:
        case zhFLT: return 4;
        case zhS64:
        case zhDBL:
        case zhPTR:
        case zhPFR: return 8;
        default: return -1;
    }
}

// Bounded reading of a block; any read past its end clears ok.
struct BlockReader {
    const unsigned char* p;
    long long left;
    int swap;
    int ok;

    int32_t word() {
        int32_t v = 0;
        if (left < 4) {
            ok = 0;
            return 0;
        }
        memcpy(&v, p, 4);
        if (swap) byteSwap((unsigned char*)&v, 4);
        p += 4;
        left -= 4;
        return v;
    }

    const unsigned char* bytes(long long n) {
        if (n < 0 || n > left) {
            ok = 0;
            return 0;
        }
        const unsigned char* at = p;
        p += n;
        left -= n;
        return at;
    }
};

// A record of the block, its lengths checked against the block's end.
struct PackedRecord {
    int type;
    int keyLen;
    int valLen;
    const unsigned char* key;
    const unsigned char* val;
};

int readRecord(BlockReader& in, PackedRecord& rec) {
    rec.type = in.word();
    rec.keyLen = in.word();
    rec.valLen = in.word();
    if (!in.ok || rec.type < zhBIN || rec.type > zhPFR || rec.keyLen < 0 || rec.valLen < 0) {
        return 0;
    }
    int fixed = fixedLength(rec.type);
    if (fixed >= 0 && rec.valLen != fixed) return 0;
    rec.key = in.bytes(rec.keyLen);
    in.bytes(pad4(rec.keyLen));
    rec.val = in.bytes(rec.valLen);
    in.bytes(pad4(rec.valLen));
    return in.ok;
}

// A four-byte key of a foreign block is either a three-letter text or an int32.
void swapAmbiguousKey(unsigned char* key) {
    printf("WARNING: ambiguous key in zHashTableUnpack(): ");
    if (key[0] >= 32 && key[0] <= 126 && key[1] >= 32 && key[1] <= 126 && key[2] >= 32 &&
        key[2] <= 126 && key[3] == 0) {
        printf("(%s) - not swapped.\n", (char*)key);
    } else {
        byteSwap(key, 4);
        int32_t id;
        memcpy(&id, key, 4);
        printf("(%d) - swapped.\n", id);
    }
}

// Stores one record; values of a foreign byte order are reversed first.
// Pointers from a block are never owned: they belong to another run.
void storeRecord(ZHashTable& table, const PackedRecord& rec, int swap) {
    std::vector<unsigned char> key(rec.key, rec.key + rec.keyLen);
    std::vector<unsigned char> val(rec.val, rec.val + rec.valLen);
    if (swap && rec.keyLen == 4) swapAmbiguousKey(key.data());
    if (swap && rec.type != zhBIN && rec.type != zhSTR && rec.valLen >= 2) {
        byteSwap(val.data(), rec.valLen);
    }
    int type = rec.type == zhPFR ? zhPTR : rec.type;
    // An empty value still needs an address: a null one would delete the key.
    static const unsigned char none = 0;
    const void* v = rec.valLen ? (const void*)val.data() : (const void*)&none;
    const void* k = rec.keyLen ? (const void*)key.data() : (const void*)&none;
    table.bputB(k, rec.keyLen, v, rec.valLen, type, 0, 1);
}

// Checks the whole block before the table is touched, so that a damaged block
// leaves the table as it was. Returns the record count or -1.
int checkBlock(const unsigned char* block, long long total, int swap, int count) {
    BlockReader in = {block + kHeaderSize, total - kHeaderSize, swap, 1};
    PackedRecord rec;
    for (int i = 0; i < count; i++) {
        if (!readRecord(in, rec)) return -1;
    }
    return in.left == 0 ? count : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Packing
// ---------------------------------------------------------------------------

char* zHashTablePack(ZHashTable& table, unsigned* size) {
    PMutexLock lock(table.isThreadSafe() ? table.mutex : nullptr);
    long long total = kHeaderSize;
    int count = 0;
    for (int i = 0; i < table.size; i++) {
        ZHashRecord* r = table.records[i];
        if (!r || (r->flags & zhDELETED)) continue;
        total += kRecordHead + r->keyLen + pad4(r->keyLen) + r->valLen + pad4(r->valLen);
        count++;
    }
    zassert(total <= INT_MAX);
    char* block = (char*)calloc((size_t)total, 1);
    char* p = block + kHeaderSize;
    for (int i = 0; i < table.size; i++) {
        ZHashRecord* r = table.records[i];
        if (!r || (r->flags & zhDELETED)) continue;
        int32_t head[3] = {r->type, r->keyLen, r->valLen};
        memcpy(p, head, sizeof head);
        p += sizeof head;
        memcpy(p, r->key(), r->keyLen);
        p += r->keyLen + pad4(r->keyLen);
        memcpy(p, r->val(), r->valLen);
        p += r->valLen + pad4(r->valLen);
    }
    int32_t header[3] = {zHashTableMachineIsBigEndian(), (int32_t)total, count};
    memcpy(block, kVersion, 4);
    memcpy(block + 4, header, sizeof header);
    if (size) *size = (unsigned)total;
    return block;
}

int zHashTableUnpack(const char* block, ZHashTable& table, int blockLen) {
    if (!block || (blockLen >= 0 && blockLen < kHeaderSize)) return 0;
    if (memcmp(block, kVersion, 4)) return 0;
    int32_t flag;
    memcpy(&flag, block + 4, 4);
    int swap = (flag != 0) != (zHashTableMachineIsBigEndian() != 0);
    BlockReader head = {(const unsigned char*)block + 8, 8, swap, 1};
    int32_t total = head.word();
    int32_t count = head.word();
    if (total < kHeaderSize || count < 0 || (blockLen >= 0 && total > blockLen)) return 0;
    const unsigned char* b = (const unsigned char*)block;
    if (checkBlock(b, total, swap, count) < 0) return 0;

    PMutexLock lock(table.isThreadSafe() ? table.mutex : nullptr);
    BlockReader in = {b + kHeaderSize, total - kHeaderSize, swap, 1};
    PackedRecord rec;
    for (int i = 0; i < count; i++) {
        readRecord(in, rec);
        storeRecord(table, rec, swap);
    }
    return total;
}

// ---------------------------------------------------------------------------
// File form
// ---------------------------------------------------------------------------

int zHashTableSave(ZHashTable& table, FILE* file) {
    unsigned size = 0;
    char* block = zHashTablePack(table, &size);
    int32_t n = (int32_t)size;
    int ok = fwrite(&n, sizeof n, 1, file) == 1 && fwrite(block, size, 1, file) == 1;
    free(block);
    return ok ? 1 : 0;
}

int zHashTableLoad(FILE* file, ZHashTable& table) {
    unsigned char head[12];
    if (fread(head, 1, sizeof head, file) != sizeof head) return 0;
    if (memcmp(head + 4, kVersion, 4)) return 0;
    int32_t size, flag;
    memcpy(&size, head, 4);
    memcpy(&flag, head + 8, 4);
    if ((flag != 0) != (zHashTableMachineIsBigEndian() != 0)) byteSwap((unsigned char*)&size, 4);
    if (size < kHeaderSize) return 0;

    std::vector<char> block(head + 4, head + sizeof head);
    while (block.size() < (size_t)size) {
        size_t have = block.size();
        size_t want = (size_t)size - have < kReadChunk ? (size_t)size - have : kReadChunk;
        block.resize(have + want);
        if (fread(block.data() + have, 1, want, file) != want) return 0;
    }
    return zHashTableUnpack(block.data(), table, size) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Byte order copies
// ---------------------------------------------------------------------------

// The table code keeps its own names for the byte-order helpers; they are the same operations.
int zHashTableMachineIsBigEndian() { return machineIsBigEndian(); }

void zHashTableByteSwap(unsigned char* buf, int len) { byteSwap(buf, len); }

size_t zHashTableFreadEndian(void* buf, size_t size, size_t count, FILE* file, int swap) {
    return freadEndian(buf, size, count, file, swap);
}
