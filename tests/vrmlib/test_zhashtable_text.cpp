/*
 * Fills ZHashTable from encoded key=value text and turns tables back into text, checking both
 * directions. Results are read back by key or by walking all slots into a sorted map, which makes
 * comparisons independent of where records sit. Dumps do follow slot order, so their expected text
 * is pieced together by the same kind of walk. The tests release dump strings with delete[] and
 * tables made by zHashTable with delete.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "zhashtable.h"

namespace {

typedef std::map<std::string, std::string> Pairs;

// Every live record as key -> text value; all records must be text records.
Pairs textPairs(ZHashTable& t) {
    Pairs out;
    // The index runs over slots, not records, so free slots turn up as null keys and are skipped.
    for (int i = 0; i < t.size; i++) {
        char* k = t.getKey(i);
        if (!k) continue;
        EXPECT_EQ(zhSTR, t.getType(i)) << k;
        out[k] = t.getValS(i);
    }
    return out;
}

struct ParseCase {
    const char* text;
    Pairs expect;
};

TEST(ZHashTableText, PutEncodedCases) {
    // Backslash escapes count only inside quotes: a='it\'s' yields it's, while the unquoted form
    // keeps its backslash. In "a=1 b c=2" the key is b, c is dropped and b gets 2. A trailing word
    // without = and an unclosed quote add no record, and a repeated key keeps its last value.
    const ParseCase cases[] = {
        {"type=Kin_Open filespec='/tmp/a b.mec'", {{"type", "Kin_Open"}, {"filespec", "/tmp/a b.mec"}}},
        {"a='it\\'s'", {{"a", "it's"}}},
        {"a=it\\'s", {{"a", "it\\'s"}}},
        {"a='back\\\\slash'", {{"a", "back\\slash"}}},
        {"a='x\\\\' b=2", {{"a", "x\\"}, {"b", "2"}}},
        {"a=1 b", {{"a", "1"}}},
        {"a=1 b c=2", {{"a", "1"}, {"b", "2"}}},
        {"a = b", {{"a", "b"}}},
        {"a= b", {{"a", "b"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a=", {{"a", ""}}},
        {"='x'", {{"", "x"}}},
        {"a=1 b='open c=3", {{"a", "1"}}},
        {"'key with blank'=v", {{"key with blank", "v"}}},
        {"a='x'b=c", {{"a", "x"}, {"b", "c"}}},
        {"a=1 a=2", {{"a", "2"}}},
        {"t=a\tb", {{"t", "a\tb"}}},
        {"   ", {}},
        {"", {}},
    };
    for (const ParseCase& c : cases) {
        ZHashTable t;
        t.putEncoded(c.text);
        EXPECT_EQ(c.expect, textPairs(t)) << c.text;
    }
    ZHashTable t;
    t.putEncoded(nullptr);
    EXPECT_EQ(0, t.numRecords);
}

TEST(ZHashTableText, PutEncodedReplacesExistingTypes) {
    ZHashTable t;
    t.putI("n", 5);
    // Parsed values are stored as text, so the int record changes type and getI has to convert "7"
    // back.
    t.putEncoded("n=7");
    EXPECT_EQ(zhSTR, t.getType("n"));
    EXPECT_EQ(7, t.getI("n"));
}

TEST(ZHashTableText, LongTokensAreKeptWhole) {
    std::string big(40000, 'x');
    ZHashTable t;
    t.putEncoded(("k='" + big + "'").c_str());
    EXPECT_EQ(big, t.getS("k"));
    ZHashTable* u = zHashTable("k=%s", big.c_str());
    EXPECT_EQ(big, u->getS("k"));
    delete u;
}

TEST(ZHashTableText, ZHashTableFormats) {
    // The quotes around the last %s keep "a b" one value; unquoted, the blank would end it.
    ZHashTable* t = zHashTable("type=%s n=%d name='%s'", "Kin_Open", 42, "a b");
    EXPECT_STREQ("Kin_Open", t->getS("type"));
    EXPECT_EQ(42, t->getI("n"));
    EXPECT_STREQ("a b", t->getS("name"));
    EXPECT_EQ(3, t->numRecords);
    delete t;
}

TEST(ZHashTableText, PutEncodedOnThreadSafeTable) {
    ZHashTable t;
    t.setThreadSafe(1);
    t.putEncoded("a=1 b='x y'");
    char buf[16];
    // Passes in the capacity of buf, which a thread-safe table needs to hand out text without the
    // caller holding the lock.
    int len = sizeof buf;
    EXPECT_STREQ("x y", t.getS("b", 0, buf, &len));
    EXPECT_EQ(2, t.numRecords);
}

// Expected dump texts are assembled in slot order, which the hash decides.
std::string inSlotOrder(ZHashTable& t, const std::map<std::string, std::string>& piece) {
    std::string out;
    for (int i = 0; i < t.size; i++) {
        char* k = t.getKey(i);
        // at() throws on a key without a piece, so an unexpected record fails the test.
        if (k) out += piece.at(k);
    }
    return out;
}

TEST(ZHashTableText, DumpToStringForms) {
    ZHashTable t;
    t.putS("k", "a b");
    t.putI("n", 5);
    char* s1 = t.dumpToString(1);
    EXPECT_EQ(inSlotOrder(t, {{"k", "k='a b' "}, {"n", "n=5 "}}), s1);
    char* s0 = t.dumpToString(0);
    EXPECT_EQ(inSlotOrder(t, {{"k", "k = (s)a b\n"}, {"n", "n = (i)5\n"}}), s0);

    ZHashTable back;
    back.putEncoded(s1);
    // The key=value form carries no types, so n comes back as the text "5".
    EXPECT_EQ(Pairs({{"k", "a b"}, {"n", "5"}}), textPairs(back));
    delete[] s1;
    delete[] s0;

    ZHashTable empty;
    char* e = empty.dumpToString(1);
    EXPECT_STREQ("", e);
    delete[] e;
}

TEST(ZHashTableText, DumpLettersForEveryType) {
    ZHashTable t;
    t.putB("b", "xy", 2);
    t.putU("u", 7u);
    t.putL("l", -8);
    t.putF("f", 0.5f);
    t.putD("d", 0.25);
    t.putP("p", (void*)0xABC);
    t.putP("o", malloc(4), 1);
    char* s = t.dumpToString(0);
    std::string expect = inSlotOrder(t, {{"b", "b = (b)xy\n"},
                                         {"u", "u = (u)7\n"},
                                         {"l", "l = (l)-8\n"},
                                         {"f", "f = (f)0.500000\n"},
                                         {"d", "d = (d)0.250000\n"},
                                         {"p", "p = (p)0xABC\n"},
                                         {"o", ""}});
    std::string got = s;
    size_t o = got.find("o = (o)0x");
    ASSERT_NE(std::string::npos, o);
    // The address differs between runs, so this line is cut out, newline included: for "o =
    // (o)0x12\n" the newline is at o + 11 and 12 characters go.
    got.erase(o, got.find('\n', o) - o + 1);
    EXPECT_EQ(expect, got);
    delete[] s;

    testing::internal::CaptureStdout();
    t.dump(1);
    std::string printed = testing::internal::GetCapturedStdout();
    char* again = t.dumpToString(0);
    EXPECT_EQ(std::string(again), printed);
    delete[] again;
}

TEST(ZHashTableText, DumpKeyText) {
    ZHashTable t;
    // Length 4 covers the three bytes and the literal's terminating zero.
    t.bputI("\x01\x02\x03", 4, 1);         // a raw int32-like key prints empty
    t.putI(std::string(300, 'k').c_str(), 2);  // long keys are cut to 255
    char* s = t.dumpToString(0);
    EXPECT_EQ(inSlotOrder(t, {{"\x01\x02\x03", " = (i)1\n"},
                              {std::string(300, 'k'), std::string(255, 'k') + " = (i)2\n"}}),
              s);
    delete[] s;
}

TEST(ZHashTableText, KeyValueDumpKeepsEveryDigit) {
    ZHashTable t;
    // Six decimals would turn this into 0.300000 and the float below into 0.000000, so exact
    // equality needs the longer digits of form 1.
    t.putD("d", 0.1 + 0.2);
    t.putF("f", 1e-9f);
    char* s = t.dumpToString(1);
    ZHashTable back;
    back.putEncoded(s);
    EXPECT_EQ(0.1 + 0.2, back.getD("d"));
    EXPECT_EQ(1e-9f, back.getF("f"));
    delete[] s;
}

}  // namespace
