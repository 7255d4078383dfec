// The table itself: hash, slot order, growth, tombstones and their cleaning, change flags,
// owned pointers, copies and slot access.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zhashtable.h"

namespace {

// Counts growths so tests can see exactly when the table grew.
struct CountingTable : ZHashTable {
    int resets = 0;
    explicit CountingTable(int n) : ZHashTable(n) {}
    // Called for the in-place cleaning of tombstones too, so a test that means growth also has to
    // look at size.
    void resetCallback() override { resets++; }
};

// getKey gives null for an empty slot and for a tombstone, so only live keys are collected. The
// strings are copies and stay valid when the table later changes.
std::vector<std::string> keysInSlotOrder(ZHashTable& t) {
    std::vector<std::string> keys;
    for (int i = 0; i < t.size; i++) {
        if (char* k = t.getKey(i)) keys.push_back(k);
    }
    return keys;
}

// Memory for pointers handed over with the owned flag. The table frees it, so the tests never do
// so themselves.
void* owned(int n) { return malloc(n); }

// Slots a lookup of an absent key walks: from its hash's slot to the first empty one.
int missProbeLength(ZHashTable& t, const std::string& key) {
    // Text keys are hashed with their terminator, hence size() + 1; without it the walk would
    // start at the wrong slot. The table must have at least one slot.
    unsigned s = zHashTableHash(key.c_str(), (int)key.size() + 1) % (unsigned)t.size;
    int n = 1;
    // A tombstone is a non-null record, so it lengthens the walk just as a live one does. The
    // bound on n ends the loop if no slot is empty.
    while (t.records[s] && n <= t.size) {
        s = (s + 1) % (unsigned)t.size;
        n++;
    }
    return n;
}

}  // namespace

// Reference values from an independent implementation of the hash.
TEST(ZHashTableHash, MatchesReferenceValues) {
    // The length is given apart from the text because it decides whether the terminator is hashed:
    // "a" with length 2 and with length 1 are different keys with different hashes.
    struct Case {
        const char* bytes;
        int len;
        unsigned hash;
    } cases[] = {
        {"a", 2, 0x75f1faadu},
        {"a", 1, 0x29eec818u},
        {"", 0, 0xbd49d10du},
        {"type", 5, 0x2c290cd9u},
        {"hello world", 12, 0xe84cc958u},
        {"abcdefghijkl", 12, 0x0b1b3ea5u},
        {"abcdefghijklmnopqrstuvw", 24, 0x9b033dabu},
        // bytes above 0x7F count as negative
        {"\x80\xff\xfe\x81", 4, 0xa1f21db1u},
        {"K\xe9y\xc3\xa9", 6, 0x0a360e42u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zHashTableHash(c.bytes, c.len), c.hash) << c.bytes << " len " << c.len;
    }
    unsigned char high[23];
    // The bytes run from 200 to 222, that is -56 to -34 when read as signed, and no terminator
    // follows them.
    for (int i = 0; i < 23; i++) high[i] = (unsigned char)(200 + i);
    EXPECT_EQ(zHashTableHash(high, 23), 0xa4e8d8dbu);
}

TEST(ZHashTable, TextKeyIncludesItsTerminator) {
    ZHashTable t;
    t.putI("a", 1);
    // putI stored the two bytes 'a' and 0. A length of -1 has the call measure the text and count
    // the terminator, so it finds the same record, while length 1 names another key. That is why
    // the later bputI adds a second record instead of replacing the first.
    EXPECT_EQ(t.bgetI("a", 2, 0), 1);
    EXPECT_EQ(t.bgetI("a", -1, 0), 1);
    EXPECT_EQ(t.bgetI("a", 1, 7), 7);
    t.bputI("a", 1, 2);
    EXPECT_EQ(t.numRecords, 2);
    EXPECT_EQ(t.getI("a"), 1);
    EXPECT_EQ(t.bgetI("a", 1, 0), 2);
}

TEST(ZHashTable, NullKeyIsAbsent) {
    ZHashTable t;
    EXPECT_EQ(t.getI(nullptr, 9), 9);
    EXPECT_STREQ(t.getS(nullptr, "d"), "d");
    EXPECT_EQ(t.has(nullptr), 0);
    // A put under a null key stores nothing and returns 0, the same result as a replacement, so
    // the return value alone does not tell the two apart.
    EXPECT_EQ(t.putI(nullptr, 1), 0);
    EXPECT_EQ(t.numRecords, 0);
}

TEST(ZHashTable, PutAndGetEachType) {
    ZHashTable t;
    int dummy = 0;
    // The zero in the middle shows that binary values are kept by length and not cut like text.
    const unsigned char bytes[3] = {1, 0, 2};
    EXPECT_EQ(t.putB("b", bytes, 3), 1);
    EXPECT_EQ(t.putS("s", "text"), 1);
    EXPECT_EQ(t.putI("i", -5), 1);
    EXPECT_EQ(t.putU("u", 4000000000u), 1);
    EXPECT_EQ(t.putL("l", -9000000000000LL), 1);
    EXPECT_EQ(t.putF("f", 1.5f), 1);
    EXPECT_EQ(t.putD("d", 0.1), 1);
    EXPECT_EQ(t.putP("p", &dummy), 1);
    // The third argument hands the pointee to the table. The record then has type zhPFR instead of
    // zhPTR, and that type is what marks the memory for freeing.
    EXPECT_EQ(t.putP("o", owned(16), 1), 1);
    EXPECT_EQ(t.numRecords, 9);

    int len = 0, type = 0;
    char* b = t.bgetb("b", -1, &len, &type);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(type, zhBIN);
    EXPECT_EQ(memcmp(b, bytes, 3), 0);
    EXPECT_STREQ(t.getS("s"), "text");
    t.bgetb("s", -1, &len, &type);
    EXPECT_EQ(len, 4);  // text length without its terminator
    EXPECT_EQ(t.geti("i"), -5);
    EXPECT_EQ(t.getu("u"), 4000000000u);
    EXPECT_EQ(t.getl("l"), -9000000000000LL);
    EXPECT_EQ(t.getf("f"), 1.5f);
    EXPECT_EQ(t.getd("d"), 0.1);
    EXPECT_EQ(t.getp("p"), &dummy);
    EXPECT_EQ(t.getType("o"), zhPFR);
    EXPECT_EQ(t.getType("p"), zhPTR);
    EXPECT_EQ(t.getType("missing"), 0);

    const struct {
        const char* key;
        int type;
    } types[] = {{"b", zhBIN}, {"s", zhSTR}, {"i", zhS32}, {"u", zhU32}, {"l", zhS64},
                 {"f", zhFLT}, {"d", zhDBL}};
    for (auto& c : types) EXPECT_EQ(t.getType(c.key), c.type) << c.key;
}

TEST(ZHashTable, MissingKeyGivesDefault) {
    ZHashTable t;
    int x;
    EXPECT_STREQ(t.getS("k", "dflt"), "dflt");
    EXPECT_EQ(t.getS("k"), nullptr);
    EXPECT_EQ(t.getI("k", -3), -3);
    EXPECT_EQ(t.getU("k", 3u), 3u);
    // 2 to the power 40 does not fit in 32 bits, so a default that passed through an int on its
    // way would show.
    EXPECT_EQ(t.getL("k", 1LL << 40), 1LL << 40);
    EXPECT_EQ(t.getF("k", 2.5f), 2.5f);
    EXPECT_EQ(t.getD("k", 2.25), 2.25);
    EXPECT_EQ(t.getp("k", &x), &x);
    EXPECT_EQ(t.getb("k", &x), &x);
    EXPECT_EQ(t.geti("k", 4), 4);
    EXPECT_EQ(t.getd("k", 4.5), 4.5);
    EXPECT_EQ(t.has("k"), 0);
    EXPECT_EQ(t.lookup("k", -1), nullptr);
}

TEST(ZHashTable, ReplacingReturnsZeroAndMayChangeType) {
    // The return value tells a new key (1) from a replaced one (0). A replacement takes the type
    // of the new value, so k turns from a number into text while the record count stays 1.
    ZHashTable t;
    EXPECT_EQ(t.putI("k", 1), 1);
    EXPECT_EQ(t.putI("k", 2), 0);
    EXPECT_EQ(t.geti("k"), 2);
    EXPECT_EQ(t.putS("k", "x"), 0);
    EXPECT_EQ(t.getType("k"), zhSTR);
    EXPECT_STREQ(t.getS("k"), "x");
    EXPECT_EQ(t.numRecords, 1);
}

TEST(ZHashTable, PutSWithLengthStoresExactlyThoseBytes) {
    ZHashTable t;
    // Four bytes are stored without a terminator and bgetb reports 4. The later call stores seven,
    // terminator included, and bgetb reports 6: the length drops by one only when a terminator was
    // really stored.
    t.putS("k", "abcdef", 4);
    int len = 0;
    ZHashRecord* r = t.lookup("k", -1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->valLen, 4);
    // Text stored without its terminator still reads as terminated text.
    EXPECT_STREQ(t.getS("k"), "abcd");
    t.bgetb("k", -1, &len);
    EXPECT_EQ(len, 4);
    t.putS("k", "abcdef", 7);
    t.bgetb("k", -1, &len);
    EXPECT_EQ(len, 6);
}

TEST(ZHashTable, DeleteMakesTombstoneAndReuseTakesIt) {
    ZHashTable t;
    t.putI("a", 1);
    t.putI("b", 2);
    // A null text is a delete. It returns 1 if the key was there and 0 if not.
    EXPECT_EQ(t.putS("zz", nullptr), 0);  // absent key
    EXPECT_EQ(t.numRecords, 2);
    ZHashRecord* a = t.lookup("a", -1);
    int slot = -1;
    // The slot is found by record address before the delete, since getKey no longer shows the key
    // afterwards.
    for (int i = 0; i < t.size; i++) {
        if (t.records[i] == a) slot = i;
    }
    ASSERT_GE(slot, 0);
    EXPECT_EQ(t.putS("a", nullptr), 1);
    EXPECT_EQ(t.numRecords, 1);
    EXPECT_EQ(t.has("a"), 0);
    EXPECT_EQ(t.getFlags(slot), zhDELETED);
    EXPECT_EQ(t.getType(slot), 0);
    EXPECT_EQ(t.getKey(slot), nullptr);
    // The record has to stay in its slot: a probe stops at the first empty one, so emptying it
    // would hide keys that were stored further along the same run.
    EXPECT_NE(t.records[slot], nullptr);
    // Storing a deleted key counts as new, so it returns 1 even though the record goes back into
    // the same slot.
    EXPECT_EQ(t.putI("a", 3), 1);
    EXPECT_EQ(t.records[slot], t.lookup("a", -1));
    EXPECT_EQ(t.geti("a"), 3);
}

TEST(ZHashTable, LongValueShrinksWhenDeleted) {
    ZHashTable t;
    std::string big(200, 'x');
    t.putS("k", big.c_str());
    t.putS("k", nullptr);
    int slot = -1;
    // Only one key was ever stored, so the one non-null slot is its tombstone.
    for (int i = 0; i < t.size; i++) {
        if (t.records[i]) slot = i;
    }
    ASSERT_GE(slot, 0);
    EXPECT_EQ(t.records[slot]->valLen, 0);
    EXPECT_EQ(t.records[slot]->flags, zhDELETED);
    EXPECT_EQ(t.records[slot]->type, 0);
    // The tombstone gives up the 201 value bytes but keeps its key, which is still readable
    // through the record although getKey hides it.
    EXPECT_STREQ(t.records[slot]->key(), "k");
}

// The slot of a key is its hash modulo the size, then the next free slot on.
TEST(ZHashTable, SlotOrderFollowsHashAndLinearProbing) {
    // Growth would reorder the slots. It needs 64 / 2 - 1 = 31 live records before a put, and the
    // 30 keys here stay below that.
    ZHashTable t(64);
    std::vector<std::string> keys;
    for (int i = 0; i < 30; i++) keys.push_back("key" + std::to_string(i));
    // A model of the table: an empty string marks a free slot, and each key goes where hashing and
    // probing should put it. Insertion order matters, because earlier keys take the slots that
    // later ones must step over.
    std::vector<std::string> expected(64);
    for (const std::string& k : keys) {
        unsigned s = zHashTableHash(k.c_str(), (int)k.size() + 1) % 64;
        while (!expected[s].empty()) s = (s + 1) % 64;
        expected[s] = k;
        t.putI(k.c_str(), 1);
    }
    for (int i = 0; i < 64; i++) {
        const char* k = t.getKey(i);
        EXPECT_EQ(k ? std::string(k) : std::string(), expected[i]) << "slot " << i;
    }
    EXPECT_GT(t.collisions, 0);
}

TEST(ZHashTable, GrowsBeforeStoringWhenHalfFull) {
    CountingTable t(64);
    // The limit is size / 2 - 1 = 31 live records, looked at before storing. The last of these
    // puts finds only 30, so the table is full to the limit but has not grown.
    for (int i = 0; i < 31; i++) t.putI(("k" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(t.size, 64);
    EXPECT_EQ(t.resets, 0);
    int* p = t.touchI("k5");
    // Even a replacement grows the table first; record memory does not move.
    EXPECT_EQ(t.putI("k0", 100), 0);
    EXPECT_EQ(t.size, 128);
    EXPECT_EQ(t.resets, 1);
    EXPECT_EQ(t.numRecords, 31);
    // Growth moves pointers to records and not the records, so a pointer from touchI outlives it.
    EXPECT_EQ(p, t.touchI("k5"));
    EXPECT_EQ(*p, 5);
    for (int i = 1; i < 31; i++) EXPECT_EQ(t.geti(("k" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(t.geti("k0"), 100);
    // The next growth comes at 63 live records.
    for (int i = 31; i < 63; i++) t.putI(("k" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(t.size, 128);
    // This put finds 63 live records, and 128 / 2 - 1 = 63, so the size doubles before the 64th is
    // stored.
    t.putI("one more", 1);
    EXPECT_EQ(t.size, 256);
    EXPECT_EQ(t.resets, 2);
}

// Growth re-inserts the live records in their old slot order, then stores.
TEST(ZHashTable, GrowthDropsTombstonesAndReinsertsInSlotOrder) {
    CountingTable t(8);
    const char* keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    // Size 8 grows on the put that finds 8 / 2 - 1 = 3 records and size 16 on the one that finds
    // 7. The limit at 32 is 15, so ten keys rest there.
    for (const char* k : keys) t.putI(k, 1);  // grows 8 -> 16 -> 32
    EXPECT_EQ(t.size, 32);
    t.putS("a", nullptr);
    t.putS("d", nullptr);
    std::vector<std::string> old = keysInSlotOrder(t);
    ASSERT_EQ(old.size(), 8u);
    // Seven more keys lift the live count from 8 to 15, right at the limit. The two tombstones are
    // well under a quarter of 32 slots, so no cleaning interferes and resets stays at 2.
    for (int i = 10; t.numRecords < 15; i++) t.putI(("x" + std::to_string(i)).c_str(), i);
    // Taken again because the added keys changed the slot order, and growth re-inserts in the
    // order found at that moment.
    old = keysInSlotOrder(t);
    EXPECT_EQ(t.resets, 2);
    t.putI("last", 2);  // 15 live >= 32/2 - 1
    EXPECT_EQ(t.resets, 3);
    ASSERT_EQ(t.size, 64);
    // The new key comes last: the old records are placed first, and it may have to step over them.
    old.push_back("last");
    std::vector<std::string> expected(64);
    for (const std::string& k : old) {
        unsigned s = zHashTableHash(k.c_str(), (int)k.size() + 1) % 64;
        while (!expected[s].empty()) s = (s + 1) % 64;
        expected[s] = k;
    }
    int used = 0;
    for (int i = 0; i < t.size; i++) {
        // Counts records and not keys, since getKey would hide a leftover tombstone.
        used += t.records[i] != nullptr;
        const char* k = t.getKey(i);
        EXPECT_EQ(k ? std::string(k) : std::string(), expected[i]) << "slot " << i;
    }
    EXPECT_EQ(used, 16);  // no tombstones survive growth
    EXPECT_EQ(t.numRecords, 16);
}

TEST(ZHashTable, ZeroSlotTableGrowsOnFirstPut) {
    ZHashTable t(0);
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(t.records, nullptr);
    // With no slots there is nothing to take the hash modulo of, so lookups and deletes must
    // finish before they compute a slot.
    EXPECT_EQ(t.getI("k", 4), 4);
    EXPECT_EQ(t.putS("k", nullptr), 0);
    EXPECT_EQ(t.putI("k", 1), 1);
    EXPECT_GT(t.size, 0);
    EXPECT_EQ(t.geti("k"), 1);
    // clear goes back to the initial size, here 0, so the next put has to allocate the slots
    // again.
    t.clear();
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(t.putI("k", 2), 1);
    EXPECT_EQ(t.geti("k"), 2);
    for (int i = 0; i < 100; i++) t.putI(std::to_string(i).c_str(), i);
    EXPECT_EQ(t.numRecords, 101);
}

TEST(ZHashTable, TinyTablesStayUsable) {
    // The growth limit size / 2 - 1 comes to -1, 0, 0 and 1 for these sizes, so the first three
    // call for growth at the very first put. Without it a probe could run out of empty slots.
    for (int n = 1; n <= 4; n++) {
        ZHashTable t(n);
        for (int i = 0; i < 20; i++) t.putI(std::to_string(i).c_str(), i);
        for (int i = 0; i < 20; i++) EXPECT_EQ(t.geti(std::to_string(i).c_str()), i) << n;
    }
}

TEST(ZHashTable, IterationAndKeysSkipTombstones) {
    ZHashTable t;
    for (int i = 0; i < 10; i++) t.putI(("k" + std::to_string(i)).c_str(), i);
    // Deletes k0, k3, k6 and k9, which leaves six keys.
    for (int i = 0; i < 10; i += 3) t.putS(("k" + std::to_string(i)).c_str(), nullptr);
    std::vector<std::string> iterated = keysInSlotOrder(t);
    int count = 0;
    char** keys = t.getKeys(count);
    ASSERT_EQ(count, t.numRecords);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(iterated[i], keys[i]);
        // The caller owns every string and the array as well, so both levels are freed, the
        // strings first.
        free(keys[i]);
    }
    free(keys);
}

TEST(ZHashTable, GetKeysCopiesRawKeysUpToLength) {
    ZHashTable t;
    t.bputI("abc", 3, 1);    // raw key without a terminator
    t.bputI("x\0y", 3, 2);   // raw key with an inner NUL
    int count = 0;
    char** keys = t.getKeys(count);
    ASSERT_EQ(count, 2);
    std::vector<std::string> got;
    for (int i = 0; i < count; i++) {
        // The copies are terminated, so a raw key of three bytes reads as "abc", and one with an
        // inner NUL ends there when read as text.
        got.push_back(keys[i]);
        free(keys[i]);
    }
    free(keys);
    // Slot order depends on the hash, so the keys are sorted before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"abc", "x"}));
}

TEST(ZHashTable, SlotAccessOutOfRange) {
    ZHashTable t(8);
    int len = 5;
    // One below the range, one past the end, far outside, and slot 0, which is valid but empty.
    // All four must look the same to the caller.
    for (int i : {-1, 8, 100, 0}) {
        EXPECT_EQ(t.getKey(i, &len), nullptr);
        EXPECT_EQ(len, 0);
        // Set to 5 again so that the zero seen next must have been written by the call.
        len = 5;
        EXPECT_EQ(t.getValb(i, &len), nullptr);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(t.getFlags(i), 0);
        EXPECT_EQ(t.getType(i), 0);
        EXPECT_EQ(t.getValS(i), nullptr);
        EXPECT_EQ(t.getValI(i), 0);
        EXPECT_EQ(t.getValD(i), 0.0);
        EXPECT_EQ(t.getValp(i), nullptr);
        EXPECT_EQ(t.getVali(i), 0);
        EXPECT_EQ(t.hasChanged(i), 0);
    }
}

TEST(ZHashTable, SlotGetters) {
    ZHashTable t;
    t.putI("i", 7);
    t.putD("d", 2.5);
    t.putS("s", "12");
    t.putP("p", &t);
    for (int i = 0; i < t.size; i++) {
        char* k = t.getKey(i);
        if (!k) continue;
        int len = 0;
        t.getValb(i, &len);
        std::string key = k;
        // Slot order follows the hash, so each record is recognised by its key and not by its
        // position.
        if (key == "i") {
            EXPECT_EQ(len, 4);
            EXPECT_EQ(t.getVali(i), 7);
            EXPECT_EQ(t.getValD(i), 7.0);
            EXPECT_STREQ(t.getValS(i), "7");
            EXPECT_EQ(t.getType(i), zhS32);
        } else if (key == "d") {
            EXPECT_EQ(t.getVald(i), 2.5);
            // The capital getters convert: 2.5 becomes 2 as an integer, as the 7 above became 7.0
            // and "7".
            EXPECT_EQ(t.getValI(i), 2);
            EXPECT_EQ(t.getValL(i), 2);
            EXPECT_EQ(t.getValF(i), 2.5f);
        } else if (key == "s") {
            // getValb counts the terminator of "12" and reports 3, where bgetb would report 2.
            EXPECT_EQ(len, 3);  // the full stored length
            EXPECT_STREQ(t.getValS(i), "12");
            // text read by slot parses as it does by key
            EXPECT_EQ(t.getValI(i), 12);
            EXPECT_EQ(t.getValU(i), 12u);
            EXPECT_EQ(t.getValD(i), 12.0);
        } else if (key == "p") {
            EXPECT_EQ(t.getValp(i), &t);
        }
    }
}

TEST(ZHashTable, UserBufferCopiesAndReportsFullLength) {
    ZHashTable t;
    t.putS("k", "hello");
    char buf[16];
    // Goes in as the capacity and comes back as the full stored length, 6 for "hello" with its
    // terminator.
    int bufLen = sizeof buf;
    EXPECT_EQ(t.getS("k", "d", buf, &bufLen), buf);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(bufLen, 6);
    char small[3] = {'?', '?', '?'};
    bufLen = 3;
    int len = 0;
    // Three bytes fit, so "hel" is written without a terminator. The returned 6 is larger than the
    // 3 passed in, which is how a caller notices the cut.
    EXPECT_EQ(t.bgetb("k", -1, &len, nullptr, 0, small, &bufLen), small);
    EXPECT_EQ(bufLen, 6);
    EXPECT_EQ(memcmp(small, "hel", 3), 0);
    // The last call overwrote the capacity with 6, so it is set again.
    bufLen = sizeof buf;
    EXPECT_STREQ(t.getS("missing", "d", buf, &bufLen), "d");
}

TEST(ZHashTable, ChangeFlags) {
    ZHashTable t;
    EXPECT_EQ(t.hasChanged(), 0);
    t.putI("a", 1);
    t.putI("b", 2);
    EXPECT_EQ(t.hasChanged(), 1);
    // There are two levels of flag: the one of a record reads as 2, the one of the table as 1.
    EXPECT_EQ(t.hasChanged("a"), 2);
    t.clearChangedAll();
    EXPECT_EQ(t.hasChanged(), 0);
    EXPECT_EQ(t.hasChanged("a"), 0);
    EXPECT_EQ(t.hasChanged("b"), 0);
    t.setChanged("a");
    EXPECT_EQ(t.hasChanged("a"), 2);
    // Marking a single record does not mark the table, so code that looks only at the table flag
    // would miss it.
    EXPECT_EQ(t.hasChanged(), 0);
    t.clearChanged("a");
    EXPECT_EQ(t.hasChanged("a"), 0);
    // by slot
    int slot = -1;
    for (int i = 0; i < t.size; i++) {
        if (t.getKey(i) && !strcmp(t.getKey(i), "b")) slot = i;
    }
    ASSERT_GE(slot, 0);
    t.setChanged(slot);
    EXPECT_EQ(t.hasChanged(slot), 2);
    EXPECT_EQ(t.getFlags(slot), zhCHANGED);
    t.clearChanged(slot);
    EXPECT_EQ(t.hasChanged(slot), 0);
    // touch and bgetb with touch mark the record and the table
    t.touchI("a");
    EXPECT_EQ(t.hasChanged("a"), 2);
    EXPECT_EQ(t.hasChanged(), 1);
    t.clearChangedAll();
    // The last argument asks for a touch. The pointer it returns can be written through without
    // the table noticing, so record and table are marked up front.
    t.bgetb("b", -1, nullptr, nullptr, 1);
    EXPECT_EQ(t.hasChanged("b"), 2);
    EXPECT_EQ(t.hasChanged(), 1);
    // a delete of an absent key still marks the table
    t.clearChangedAll();
    t.putS("absent", nullptr);
    EXPECT_EQ(t.hasChanged(), 1);
    EXPECT_EQ(t.hasChanged("missing"), 0);
}

TEST(ZHashTable, TouchCreatesZeroValues) {
    ZHashTable t;
    *t.touchI("i") += 3;
    *t.touchI("i") += 4;
    // The first touch creates the key at zero and the second finds it, so the sum is 0 + 3 + 4 =
    // 7.
    EXPECT_EQ(t.geti("i"), 7);
    *t.touchD("d") += 0.5;
    EXPECT_EQ(t.getd("d"), 0.5);
    EXPECT_EQ(*t.touchL("l"), 0);
    EXPECT_EQ(t.getType("l"), zhS64);
    EXPECT_EQ(*t.touchU("u"), 0u);
    EXPECT_EQ(*t.touchF("f"), 0.0f);
    EXPECT_STREQ(t.touchS("s"), "");
    EXPECT_EQ(t.getType("s"), zhSTR);
    // no type check: an int record touched as unsigned shares its bits
    t.putI("n", -1);
    // The bits of -1 are all ones, read here as 2^32 - 1.
    EXPECT_EQ(*t.touchU("n"), 4294967295u);
}

TEST(ZHashTable, OwnedPointeeFreedOnReplaceDeleteClearAndDestruction) {
    // Leak checking of the test build proves each pointee is freed exactly once.
    ZHashTable t;
    t.putP("o", owned(8), 1);
    t.putP("o", owned(8), 1);       // replaces: frees the first
    t.putI("o", 1);                 // replaces with another type: frees the second
    t.putP("o", owned(8), 1);
    // The fourth argument turns a null pointer into a delete; without it the null would be stored
    // as a value.
    t.putP("o", nullptr, 1, 1);     // deletes: frees the third
    EXPECT_EQ(t.has("o"), 0);
    t.putP("c", owned(8), 1);
    t.clear();
    EXPECT_EQ(t.numRecords, 0);
    // This one is left for the destructor of t at the end of the test, while c went with clear and
    // x goes with the delete of heap.
    t.putP("d", owned(8), 1);
    ZHashTable* heap = new ZHashTable;
    heap->putP("x", owned(32), 1);
    delete heap;
}

TEST(ZHashTable, StoringTheOwnedPointerAgainKeepsIt) {
    ZHashTable t;
    char* p = (char*)owned(8);
    strcpy(p, "alive");
    t.putP("o", p, 1);
    // A replacement frees the old pointee, but here old and new are the same memory. Freeing it
    // would leave the record pointing at released storage.
    t.putP("o", p, 1);
    EXPECT_EQ(t.getp("o"), p);
    EXPECT_STREQ((char*)t.getp("o"), "alive");
}

TEST(ZHashTable, NullPointerStoredUnlessDelOnNull) {
    ZHashTable t;
    EXPECT_EQ(t.putP("p", nullptr), 1);
    EXPECT_EQ(t.has("p"), 1);
    // A stored null is a real value, so the default is not returned in its place.
    EXPECT_EQ(t.getp("p", &t), nullptr);
    EXPECT_EQ(t.putP("p", nullptr, 0, 1), 1);
    EXPECT_EQ(t.has("p"), 0);
    EXPECT_EQ(t.putP("p", nullptr, 0, 1), 0);
}

TEST(ZHashTable, CopyHoldsOwnedPointersAsNonOwned) {
    ZHashTable src;
    void* p = owned(8);
    src.putP("o", p, 1);
    src.putI("i", 5);
    src.putS("s", "text");
    src.putI("gone", 1);
    src.putS("gone", nullptr);
    {
        // The copy dies at the end of this block while src lives on. If both owned p, it would be
        // freed twice, so the copy holds it as a plain zhPTR.
        ZHashTable copy(src);
        EXPECT_EQ(copy.size, 64);
        // The three live records; the tombstone of the deleted key is not carried over.
        EXPECT_EQ(copy.numRecords, 3);
        EXPECT_EQ(copy.getType("o"), zhPTR);
        EXPECT_EQ(copy.getp("o"), p);
        EXPECT_EQ(copy.geti("i"), 5);
        EXPECT_STREQ(copy.getS("s"), "text");
        EXPECT_EQ(copy.has("gone"), 0);
    }
    ZHashTable dst;
    dst.putI("i", 1);
    dst.putI("keep", 2);
    // Merges into what is there: i is overwritten with 5, and keep, which src does not have,
    // survives.
    dst.copyFrom(src);
    EXPECT_EQ(dst.geti("i"), 5);
    EXPECT_EQ(dst.geti("keep"), 2);
    EXPECT_EQ(dst.getType("o"), zhPTR);
    dst.putP("o", nullptr, 0, 1);  // deleting the non-owned copy leaves the pointee
    dst.copyFrom(dst);
    EXPECT_EQ(src.getp("o"), p);
    EXPECT_EQ(src.getType("o"), zhPFR);
}

TEST(ZHashTable, CopyKeepsFlags) {
    ZHashTable src;
    src.putI("a", 1);
    src.putI("b", 1);
    // a leaves src with its flag clear and b with its flag set, yet both arrive in dst as changed.
    src.clearChanged("a");
    ZHashTable dst;
    dst.copyFrom(src);
    // the store adds the changed bit to every new record
    EXPECT_EQ(dst.hasChanged("a"), 2);
    EXPECT_EQ(dst.hasChanged("b"), 2);
}

TEST(ZHashTable, ClearAndInit) {
    ZHashTable t(16);
    for (int i = 0; i < 20; i++) t.putI(std::to_string(i).c_str(), i);
    // From 16 the size doubles on finding 7 records and again on finding 15. The limit at 64 is
    // 31, so twenty keys stay there.
    EXPECT_EQ(t.size, 64);
    t.getS("3");  // leaves a converted text in the scratch
    EXPECT_NE(t.last, nullptr);
    t.clear();
    EXPECT_EQ(t.size, 16);
    EXPECT_EQ(t.numRecords, 0);
    EXPECT_EQ(t.tableChanged, 0);
    EXPECT_EQ(t.collisions, 0);
    EXPECT_NE(t.last, nullptr);  // clear keeps the scratch
    // The size given here also becomes the initial size, the one a later plain clear returns to.
    t.clear(32, 1);
    EXPECT_EQ(t.size, 32);
    EXPECT_EQ(t.initialSize, 32);
    t.putI("a", 1);
    // init goes further than clear: it drops the converted text as well as the records.
    t.init(8);
    EXPECT_EQ(t.last, nullptr);
    EXPECT_EQ(t.size, 8);
    EXPECT_EQ(t.has("a"), 0);
    t.getS("nothing");
    t.putI("x", 1);
    // Reading a number as text fills the scratch, so clearLast has something to release.
    t.getS("x");
    t.clearLast();
    EXPECT_EQ(t.last, nullptr);
}

TEST(ZHashTable, BputBPtrPointsAtStoredValue) {
    ZHashTable t;
    double v = 1.25;
    char* p = t.bputBPtr("k", -1, &v, sizeof v, zhDBL);
    ASSERT_NE(p, nullptr);
    // The pointer leads to the table's own copy and not to v.
    EXPECT_EQ(p, t.getb("k"));
    EXPECT_EQ(t.bputBPtr("k", -1, nullptr, 0, 0), nullptr);
    EXPECT_EQ(t.has("k"), 0);
}

TEST(ZHashTable, ValuesAreAlignedForTouchPointers) {
    ZHashTable t;
    // Key lengths of 0 to 9 characters would start the value at different offsets if it followed
    // the key directly, so the record has to pad for alignment.
    const char* keys[] = {"", "a", "ab", "abc", "abcd", "abcdefghi"};
    for (const char* k : keys) {
        double* d = t.touchD(k);
        EXPECT_EQ((reinterpret_cast<uintptr_t>(d) % alignof(double)), 0u) << k;
        *d = 1.0;
    }
}

TEST(ZHashTable, DeletesAndReusesAreCountedAsTombstones) {
    ZHashTable t(64);
    for (int i = 0; i < 10; i++) t.putI(("k" + std::to_string(i)).c_str(), i);
    for (int i = 0; i < 4; i++) t.putS(("k" + std::to_string(i)).c_str(), nullptr);
    EXPECT_EQ(t.numDeleted, 4);
    t.putS("absent", nullptr);
    EXPECT_EQ(t.numDeleted, 4);
    t.putI("k0", 7);  // the probe passes its own tombstone or an earlier one and reuses it
    int tombs = 0;
    // The reused slot depends on the probe, so the counter is compared with an actual count of
    // tombstones instead of a fixed number.
    for (int i = 0; i < t.size; i++) tombs += t.records[i] && t.getFlags(i) == zhDELETED;
    EXPECT_EQ(t.numDeleted, tombs);
    t.clear();
    EXPECT_EQ(t.numDeleted, 0);
}

// Past a quarter of the slots the tombstones go at the next new key: the size stays, the
// live records keep their addresses and sit where hash and probing put them afresh.
TEST(ZHashTable, TombstonesPastAQuarterAreCleanedInPlaceAtTheNextNewKey) {
    CountingTable t(64);
    std::vector<ZHashRecord*> kept;
    for (int i = 0; i < 25; i++) t.putI(("k" + std::to_string(i)).c_str(), i);
    // 17 is the first count above 64 / 4 = 16. The deletes do not clean anything themselves; that
    // waits for a new key.
    for (int i = 0; i < 17; i++) t.putS(("k" + std::to_string(i)).c_str(), nullptr);
    ASSERT_EQ(t.numDeleted, 17);
    // Replacing a value moves nothing, however many tombstones there are.
    t.putI("k20", 200);
    EXPECT_EQ(t.resets, 0);
    EXPECT_EQ(t.numDeleted, 17);
    // Addresses noted before the cleaning, to show that records are put back into slots and not
    // copied.
    for (int i = 17; i < 25; i++) kept.push_back(t.lookup(("k" + std::to_string(i)).c_str(), -1));

    std::vector<std::string> order = keysInSlotOrder(t);
    t.putI("new", 1);
    EXPECT_EQ(t.resets, 1);
    EXPECT_EQ(t.size, 64);
    EXPECT_EQ(t.numDeleted, 0);
    EXPECT_EQ(t.numRecords, 9);
    for (int i = 17; i < 25; i++)
        EXPECT_EQ(t.lookup(("k" + std::to_string(i)).c_str(), -1), kept[(size_t)(i - 17)]) << i;
    EXPECT_EQ(t.geti("k20"), 200);
    // Cleaning comes before storing, so the new key is placed after the eight survivors.
    order.push_back("new");
    std::vector<std::string> expected(64);
    for (const std::string& k : order) {
        unsigned s = zHashTableHash(k.c_str(), (int)k.size() + 1) % 64;
        while (!expected[s].empty()) s = (s + 1) % 64;
        expected[s] = k;
    }
    for (int i = 0; i < t.size; i++) {
        const char* k = t.getKey(i);
        EXPECT_EQ(k ? std::string(k) : std::string(), expected[i]) << "slot " << i;
        EXPECT_TRUE(!t.records[i] || k) << "a tombstone left in slot " << i;
    }
}

// Names that come and go, as widgets of panels rebuilt again and again: the table keeps its
// size and a lookup of an absent name stays short, however many rounds have passed.
TEST(ZHashTable, ProbeLengthStaysShortOverManyInsertDeleteRounds) {
    ZHashTable t(64);
    for (int i = 0; i < 100; i++) t.putI(("fixed" + std::to_string(i)).c_str(), i);
    int sizeAfterFirstRound = 0;
    for (int round = 0; round < 500; round++) {
        for (int i = 0; i < 200; i++) t.putI(("w" + std::to_string(round) + "_" + std::to_string(i)).c_str(), i);
        for (int i = 0; i < 200; i++) t.putS(("w" + std::to_string(round) + "_" + std::to_string(i)).c_str(), nullptr);
        // Only a new key triggers cleaning, so the count can pass the quarter by the up to 200
        // deletes that follow the last put of a round.
        ASSERT_LE(t.numDeleted, t.size / 4 + 200) << "round " << round;
        if (round == 0) sizeAfterFirstRound = t.size;
    }
    // At most 300 records are live at once. Doubling from 64 reaches 1024 slots in the first
    // round, where the limit is 511, so later rounds have no cause to grow.
    EXPECT_EQ(t.size, sizeAfterFirstRound);
    EXPECT_EQ(t.numRecords, 100);
    // Live and deleted together fill at most three quarters of the slots, where linear
    // probing expects (1 + 1 / (1 - 3/4)^2) / 2 = 8.5 slots for a miss.
    double total = 0;
    int longest = 0;
    for (int i = 0; i < 1000; i++) {
        int n = missProbeLength(t, "absent" + std::to_string(i));
        total += n;
        longest = std::max(longest, n);
    }
    EXPECT_LE(total / 1000, 8.5);
    // The average can hide one long run, so the worst walk is bounded too.
    EXPECT_LT(longest, t.size / 4);
    for (int i = 0; i < 100; i++) EXPECT_EQ(t.geti(("fixed" + std::to_string(i)).c_str()), i);
}

TEST(ZHashTable, CollisionCountStopsAtItsLargestValue) {
    ZHashTable t(64);
    // One collision brings the counter to INT_MAX, and another would overflow a signed int, which
    // is undefined. The same 30 keys in 64 slots are known to collide from the slot order test.
    t.collisions = INT_MAX - 1;
    for (int i = 0; i < 30; i++) t.putI(("key" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(t.collisions, INT_MAX);
}
