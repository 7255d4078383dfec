/*
 * Checks the packed form of ZHashTable, in memory and in files. A block is a 16-byte header
 * (version text, byte-order word, total size, record count) followed by records of type, key
 * length, value length, key and value, with key and value each padded to four bytes. The tests
 * either pack a table and compare or unpack the bytes, or build a block by hand with le, be and
 * raw to imitate other machines and damaged data. A refused block must leave the receiving table
 * as it was. The file form puts the block's size in front as one more four-byte word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zhashtable.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// zHashTablePack hands over a malloc'd buffer, so it is copied into a vector and freed here, and
// the tests need no cleanup.
Bytes packed(ZHashTable& t) {
    unsigned size = 0;
    char* b = zHashTablePack(t, &size);
    Bytes out(b, b + size);
    free(b);
    return out;
}

// Little-endian int32 as the writer on our machines lays it out.
void le(Bytes& b, int32_t v) {
    // Shifting instead of copying memory fixes the byte order whatever machine runs the test.
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}
void be(Bytes& b, int32_t v) {
    for (int i = 3; i >= 0; i--) b.push_back((unsigned char)(v >> (8 * i)));
}
// Adds no padding: the caller writes the zeros that fill a key or value up to four bytes.
void raw(Bytes& b, const void* p, int n) {
    b.insert(b.end(), (const unsigned char*)p, (const unsigned char*)p + n);
}

TEST(ZHashTablePacked, EmptyTableIsSixteenBytes) {
    ZHashTable t;
    Bytes expect = {'1', '.', '0', 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expect, packed(t));
}

TEST(ZHashTablePacked, OneIntRecordBytes) {
    ZHashTable t;
    t.putI("n", 5);
    // The total is 16 for the header, 12 for the three record words, 4 for the key and 4 for the
    // value, so 36. The key length 2 counts the terminating zero but not the padding.
    Bytes expect = {'1', '.', '0', 0, 0, 0, 0, 0, 36, 0, 0, 0, 1, 0, 0, 0,
                    3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 'n', 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(expect, packed(t));
}

TEST(ZHashTablePacked, TextRecordPadding) {
    ZHashTable t;
    t.putS("ab", "hello");  // key 3 bytes + 1 pad, value 6 bytes + 2 pad
    // The length fields hold the unpadded 3 and 6, while the total counts the padded sizes: 16 +
    // 12 + 4 + 8 = 40.
    Bytes expect = {'1', '.', '0', 0, 0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                    2, 0, 0, 0, 3, 0, 0, 0, 6, 0, 0, 0, 'a', 'b', 0, 0,
                    'h', 'e', 'l', 'l', 'o', 0, 0, 0};
    EXPECT_EQ(expect, packed(t));
}

TEST(ZHashTablePacked, RoundTripEveryType) {
    ZHashTable t;
    t.putB("bin", "\x00\x01\x02", 3);
    t.putS("str", "text with 'quotes'");
    t.putI("s32", -7);
    t.putU("u32", 4000000000u);
    t.putL("s64", -9000000000000LL);
    t.putF("flt", 1.5f);
    t.putD("dbl", 0.1);
    t.putI("gone", 1);
    t.putS("gone", nullptr);  // tombstones are not packed
    // A binary key, so its length has to be passed everywhere; its bytes 0xD2 0x04 0 0 would be
    // cut short as text.
    int32_t id = 1234;
    t.bputS(&id, 4, "int key");

    Bytes b = packed(t);
    ZHashTable u;
    // On success the return value is the number of bytes used, here the whole block.
    EXPECT_EQ((int)b.size(), zHashTableUnpack((const char*)b.data(), u, (int)b.size()));
    EXPECT_EQ(t.numRecords, u.numRecords);
    for (int i = 0; i < t.size; i++) {
        int keyLen, valLen, uLen, uType;
        char* k = t.getKey(i, &keyLen);
        if (!k) continue;
        char* v = t.getValb(i, &valLen);
        // Looks the record up by key and length, since nothing obliges the second table to place
        // it in the same slot.
        char* w = u.bgetb(k, keyLen, &uLen, &uType);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(t.getType(i), uType);
        EXPECT_EQ(0, memcmp(v, w, valLen));
    }
    EXPECT_FALSE(u.has("gone"));
}

TEST(ZHashTablePacked, ByteSwappedBlockReadsBackEqual) {
    // Written by a big-endian machine: every header and length field and every
    // number most significant byte first; text and raw bytes as they are.
    Bytes b = {'1', '.', '0', 0};
    // The order word is 1 for a big-endian writer, against the 0 seen in the blocks packed above.
    be(b, 1);
    size_t totalAt = b.size();
    // A placeholder: the total is known only once all records are written, and it is patched in at
    // totalAt below.
    be(b, 0);
    be(b, 5);
    be(b, zhS32), be(b, 2), be(b, 4), raw(b, "n\0\0\0", 4), be(b, -2);
    double d = 2.5;
    unsigned char db[8];
    memcpy(db, &d, 8);
    be(b, zhDBL), be(b, 2), be(b, 8), raw(b, "d\0\0\0", 4);
    // The host's double is little-endian, so pushing its bytes from last to first gives the
    // big-endian form.
    for (int i = 7; i >= 0; i--) b.push_back(db[i]);
    be(b, zhSTR), be(b, 2), be(b, 3), raw(b, "s\0\0\0", 4), raw(b, "hi\0\0", 4);
    // This key and the int32 key 77 below are both four bytes long, so length alone cannot tell
    // text from a number. Swapping "abc" would ruin it, and not swapping 77 would make it
    // unfindable.
    be(b, zhBIN), be(b, 4), be(b, 2), raw(b, "abc\0", 4), raw(b, "\x01\x02\0\0", 4);
    be(b, zhS32), be(b, 4), be(b, 4), be(b, 77), be(b, 9);  // an int32 key
    Bytes total;
    be(total, (int32_t)b.size());
    std::copy(total.begin(), total.end(), b.begin() + totalAt);

    ZHashTable t;
    // Unpacking reports on stdout how it treated such four-byte keys, and the two checks at the
    // end read that report.
    testing::internal::CaptureStdout();
    EXPECT_EQ((int)b.size(), zHashTableUnpack((const char*)b.data(), t, (int)b.size()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-2, t.geti("n"));
    EXPECT_EQ(2.5, t.getd("d"));
    EXPECT_STREQ("hi", t.getS("s"));
    int len = 0;
    char* bin = t.bgetb("abc", 4, &len);
    ASSERT_NE(nullptr, bin);
    EXPECT_EQ(0, memcmp(bin, "\x01\x02", 2));
    int32_t key = 77;
    EXPECT_EQ(9, t.bgetI(&key, 4));
    EXPECT_NE(std::string::npos, out.find("(abc) - not swapped.\n"));
    EXPECT_NE(std::string::npos, out.find("(77) - swapped.\n"));
}

TEST(ZHashTablePacked, DamagedBlocksAreRefused) {
    ZHashTable src;
    src.putI("n", 5);
    src.putS("s", "text");
    const Bytes good = packed(src);
    const int first = 16;  // first record's type word

    // Each case spoils a single field of an otherwise valid two-record block. The version value
    // 0x00302e32, for example, is laid out as the bytes of "2.0".
    struct Damage {
        const char* what;
        int at;        // byte offset to overwrite with value (little-endian), -1 none
        int32_t value;
        int cut;       // bytes removed from the end
    } cases[] = {
        {"version", 0, 0x00302e32, 0},
        {"total below header", 8, 15, 0},
        {"total beyond data", 8, 1000, 0},
        {"negative count", 12, -1, 0},
        {"count too high", 12, 3, 0},
        {"count too low", 12, 1, 0},
        {"type 0", first, 0, 0},
        {"type 10", first, 10, 0},
        {"negative key length", first + 4, -1, 0},
        {"huge key length", first + 4, 0x7fffffff, 0},
        {"negative value length", first + 8, -4, 0},
        {"int of three bytes", first + 8, 3, 0},
        {"truncated", -1, 0, 5},
    };
    for (const Damage& d : cases) {
        Bytes b = good;
        if (d.at >= 0) {
            Bytes v;
            le(v, d.value);
            std::copy(v.begin(), v.end(), b.begin() + d.at);
        }
        b.resize(b.size() - d.cut);
        ZHashTable t;
        // The table starts with a record of its own, so a block rejected halfway through would
        // show up as extra or lost records.
        t.putS("keep", "me");
        EXPECT_EQ(0, zHashTableUnpack((const char*)b.data(), t, (int)b.size())) << d.what;
        EXPECT_EQ(1, t.numRecords) << d.what;
        EXPECT_STREQ("me", t.getS("keep")) << d.what;
    }
    ZHashTable t;
    // Fifteen bytes cannot even hold the header, whatever they contain.
    EXPECT_EQ(0, zHashTableUnpack((const char*)good.data(), t, 15));
    EXPECT_EQ(0, zHashTableUnpack(nullptr, t));
}

TEST(ZHashTablePacked, ForeignPointersAreNeverOwned) {
    // A pointer record from another run: its value is no address of ours.
    Bytes b = {'1', '.', '0', 0};
    // The total is spelled out as header, record words, padded key and pointer value: 16 + 12 + 4
    // + 8 = 40.
    le(b, 0), le(b, 16 + 12 + 4 + 8), le(b, 1);
    le(b, zhPFR), le(b, 2), le(b, 8), raw(b, "o\0\0\0", 4);
    // Low word first, so the pointer value is 0x9abc12345678.
    le(b, 0x12345678), le(b, 0x9abc);
    ZHashTable* t = new ZHashTable;
    EXPECT_EQ((int)b.size(), zHashTableUnpack((const char*)b.data(), *t, (int)b.size()));
    // The block says zhPFR, the owned kind, but it is taken in as a plain zhPTR. Otherwise the
    // calls below would pass a meaningless address to free.
    EXPECT_EQ(zhPTR, t->getType("o"));
    t->putI("o", 1);  // replacing it must not free it
    t->putP("o", nullptr, 0, 1);
    delete t;  // nor must destroying the table
}

// A block may hold raw bytes of any length and pointers of another run under keys
// the program reads as numbers: such a value reads as absent, whatever the getter.
TEST(ZHashTablePacked, ValuesNoRuleConvertsReadAsTheDefault) {
    ZHashTable written;
    // Three bytes fit no number type, and neither do the twelve of the next record, so these
    // lengths rule out every numeric reading.
    written.putB("id", "abc", 3);
    written.putB("wide", "abcdefghijkl", 12);
    written.putP("tolerance", (void*)0x1234);
    written.putB("exact", "abcd", 4);
    Bytes b = packed(written);
    ZHashTable t;
    ASSERT_EQ((int)b.size(), zHashTableUnpack((const char*)b.data(), t, (int)b.size()));
    // The refusal is reported on stdout with the key, the stored type and length, and the type
    // asked for.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, t.getI("id", -1));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("the value of 'id' (type 1, 3 bytes) cannot be read as type 3"), std::string::npos)
        << out;
    EXPECT_EQ(5u, t.getU("id", 5));
    EXPECT_EQ(6, t.getL("wide", 6));
    EXPECT_EQ(0.25, t.getD("wide", 0.25));
    EXPECT_EQ(0.5f, t.getF("id", 0.5f));
    EXPECT_EQ(0.125, t.getD("tolerance", 0.125));
    EXPECT_EQ(3, t.getI("tolerance", 3));
    for (int i = 0; i < t.size; i++) {
        const char* key = t.getKey(i);
        // Skips the one record whose four bytes do convert to an int; the others must read as zero
        // by slot.
        if (!key || !strcmp(key, "exact")) continue;
        EXPECT_EQ(0, t.getValI(i)) << key;
        EXPECT_EQ(0.0, t.getValD(i)) << key;
    }
    EXPECT_STREQ("abc", t.getS("id"));
    int exact;
    memcpy(&exact, "abcd", 4);
    EXPECT_EQ(exact, t.getI("exact", -1));  // the right length still converts
}

TEST(ZHashTablePacked, ThreadSafeTables) {
    ZHashTable t;
    t.putI("a", 1);
    t.setThreadSafe(1);
    Bytes b = packed(t);
    ZHashTable u;
    u.setThreadSafe(1);
    EXPECT_EQ((int)b.size(), zHashTableUnpack((const char*)b.data(), u, (int)b.size()));
    // Reading after unpacking also shows that the table is still usable once the call has
    // returned.
    EXPECT_EQ(1, u.getI("a"));
}

// The rewind is needed both to start reading at the beginning and because a stream may not go
// straight from writing to reading. The file vanishes when the caller closes it.
FILE* tempFileWith(const Bytes& b) {
    FILE* f = tmpfile();
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    rewind(f);
    return f;
}

TEST(ZHashTablePacked, FileFormRoundTripKeepsOtherKeys) {
    ZHashTable t;
    t.putS("a", "1");
    t.putD("x", 3.25);
    FILE* f = tmpfile();
    ASSERT_EQ(1, zHashTableSave(t, f));
    // Stands in for whatever follows the block in a larger file, so that reading too far would be
    // noticed.
    fputs("after", f);
    rewind(f);

    Bytes head(4);
    ASSERT_EQ(4u, fread(head.data(), 1, 4, f));
    Bytes size;
    // The leading word holds the size of the block alone, without its own four bytes.
    le(size, (int32_t)packed(t).size());
    EXPECT_EQ(size, head);
    rewind(f);

    ZHashTable u;
    // The key "a" is in both tables, and the loaded value must win; "mine" is only here and must
    // survive.
    u.putS("a", "old");
    u.putS("mine", "kept");
    ASSERT_EQ(1, zHashTableLoad(f, u));
    EXPECT_STREQ("1", u.getS("a"));
    EXPECT_EQ(3.25, u.getD("x"));
    EXPECT_STREQ("kept", u.getS("mine"));
    char rest[8] = {0};
    // Asks for seven bytes and gets the five that are left; the zeroed array keeps the text
    // terminated.
    EXPECT_EQ(5u, fread(rest, 1, 7, f));  // the reader stops at the block's end
    EXPECT_STREQ("after", rest);
    fclose(f);
}

TEST(ZHashTablePacked, DamagedFilesAreRefused) {
    ZHashTable src;
    src.putI("n", 5);
    Bytes block = packed(src);
    Bytes good;
    le(good, (int32_t)block.size());
    good.insert(good.end(), block.begin(), block.end());

    Bytes truncated(good.begin(), good.end() - 3);
    Bytes forged = good;
    // Turns the size 36 into 0x7f000024, or 2130706468, far more than the file holds.
    forged[3] = 0x7f;  // size word near 2 GB, file of 40 bytes
    Bytes small = good;
    // A size of 8 is less than the 16-byte header.
    small[0] = 8;
    Bytes empty;
    Bytes shortHead(good.begin(), good.begin() + 10);
    for (const Bytes* b : {&truncated, &forged, &small, &empty, &shortHead}) {
        FILE* f = tempFileWith(*b);
        ZHashTable t;
        EXPECT_EQ(0, zHashTableLoad(f, t));
        EXPECT_EQ(0, t.numRecords);
        fclose(f);
    }
}

TEST(ZHashTablePacked, FailedWriteIsReported) {
    ZHashTable t;
    t.putI("n", 5);
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/zhpackedXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A stream opened for reading only makes the write fail without needing a full disk. Closing
    // it also closes fd.
    FILE* ro = fdopen(fd, "r");
    EXPECT_EQ(0, zHashTableSave(t, ro));
    fclose(ro);
    remove(path);
}

TEST(ZHashTablePacked, ByteOrderCopies) {
    EXPECT_EQ(0, zHashTableMachineIsBigEndian());
    unsigned char b[3] = {1, 2, 3};
    // With an odd length the middle byte stays where it is.
    zHashTableByteSwap(b, 3);
    EXPECT_EQ(Bytes({3, 2, 1}), Bytes(b, b + 3));
    Bytes src = {0, 0, 0, 1, 0, 0, 0, 2};
    FILE* f = tempFileWith(src);
    int32_t v[2];
    // The last argument 1 declares the data big-endian. Each four-byte element is swapped by
    // itself, not the eight bytes as a whole, and the result counts elements as fread does.
    EXPECT_EQ(2u, zHashTableFreadEndian(v, 4, 2, f, 1));
    EXPECT_EQ(1, v[0]);
    EXPECT_EQ(2, v[1]);
    fclose(f);
}

}  // namespace
