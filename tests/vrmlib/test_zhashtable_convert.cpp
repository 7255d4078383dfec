// The conversion rules of ZHashTable's typed getters: every stored type read as
// every requested type, the text rules, number formats, and the assertions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "assert_matcher.h"
#include "zhashtable.h"

namespace {


// A cell of the table: either the value or the assertion the conversion ends in.
template <typename T>
struct Cell {
    // Stays value-initialised when assertion is set, so it means something only while assertion is
    // null.
    T value;
    const char* assertion;
    // Left implicit so that a row can list a bare 12 or -2.5f. A text cell still needs
    // std::string(...) spelled out, because a literal would take two user-defined conversions to
    // become a Cell<std::string>.
    Cell(T v) : value(v), assertion(nullptr) {}
    // The unnamed int carries nothing. It only keeps an assertion text apart from a value, which
    // matters most for Cell<std::string>.
    Cell(const char* a, int) : value(), assertion(a) {}
};
// Expands to a bare brace list, so the Row member it initialises decides which Cell<T> is built;
// the 0 selects the two-argument constructor.
#define FAILS(text) {text, 0}

// One stored value with the outcome of reading it as each type. Rows are filled by position, so
// the order of these members must match the order of the entries in kRows.
struct Row {
    const char* name;
    std::function<void(ZHashTable&)> put;  // stores the value under "k"
    Cell<std::string> text;
    Cell<int> i;
    Cell<unsigned> u;
    Cell<S64> l;
    Cell<float> f;
    Cell<double> d;
    Cell<uintptr_t> p;
    // A plain string and not a Cell, since reading the stored bytes back has no failing case in
    // the table.
    std::string raw;
};

// Copies instead of casting the pointer, which keeps alignment and aliasing rules out of the
// expected values. The caller must supply at least sizeof(T) bytes.
template <typename T>
T bitsOf(const char* bytes) {
    T v;
    memcpy(&v, bytes, sizeof v);
    return v;
}

// Passes the length explicitly, because most numbers contain zero bytes that would otherwise end
// the string early; bytesOf(-5) is four bytes long.
template <typename T>
std::string bytesOf(T v) {
    return std::string((const char*)&v, sizeof v);
}

const double kNaN = std::nan("");
// The assertion for a pointer requested as a 32-bit integer. The other refused pointer conversions
// end in the plain "0" assertion.
const char* const P32 = "64bit ptr illegal typecast (zhashtable)";

// Narrowing an integer keeps the low 32 bits: -9000000000000 modulo 2^32 is 2251452416 as
// unsigned, and the same bits are -2043514880 as int. A floating value outside int gives INT_MIN,
// while unsigned still wraps: 3e10 less six times 2^32 is 4230196224. Beyond the 64-bit range, as
// with 1e19 or NaN, the results are LLONG_MIN and 0u.
const Row kRows[] = {
    {"raw 4 bytes", [](ZHashTable& t) { t.putB("k", "abcd", 4); },
     std::string("abcd"), bitsOf<int>("abcd"), bitsOf<unsigned>("abcd"),
     FAILS("srcLen == sizeof(S64)"), bitsOf<float>("abcd"), FAILS("srcLen == sizeof(double)"),
     FAILS("srcLen == sizeof(char*)"), "abcd"},
    {"raw 8 bytes", [](ZHashTable& t) { t.putB("k", "abcdefgh", 8); },
     std::string("abcdefgh"), FAILS("srcLen == sizeof(int)"), FAILS("srcLen == sizeof(int)"),
     bitsOf<S64>("abcdefgh"), FAILS("srcLen == sizeof(float)"), bitsOf<double>("abcdefgh"),
     bitsOf<uintptr_t>("abcdefgh"), "abcdefgh"},
    {"text", [](ZHashTable& t) { t.putS("k", "12"); },
     std::string("12"), 12, 12u, 12LL, 12.0f, 12.0, (uintptr_t)12, std::string("12\0", 3)},
    {"int", [](ZHashTable& t) { t.putI("k", -5); },
     std::string("-5"), -5, 4294967291u, -5LL, -5.0f, -5.0, (uintptr_t)0xFFFFFFFFFFFFFFFBull,
     bytesOf(-5)},
    {"unsigned", [](ZHashTable& t) { t.putU("k", 4000000000u); },
     std::string("4000000000"), -294967296, 4000000000u, 4000000000LL, 4e9f, 4e9,
     (uintptr_t)4000000000u, bytesOf(4000000000u)},
    {"64-bit", [](ZHashTable& t) { t.putL("k", -9000000000000LL); },
     std::string("-9000000000000"), -2043514880, 2251452416u, -9000000000000LL, -9e12f, -9e12,
     FAILS("0"), bytesOf(-9000000000000LL)},
    {"float", [](ZHashTable& t) { t.putF("k", -2.5f); },
     std::string("-2.500000"), -2, 4294967294u, -2LL, -2.5f, -2.5, FAILS("0"), bytesOf(-2.5f)},
    {"float beyond int", [](ZHashTable& t) { t.putF("k", 3e10f); },
     std::string("30000001024.000000"), INT_MIN, 4230197248u, 30000001024LL, 3e10f,
     30000001024.0, FAILS("0"), bytesOf(3e10f)},
    {"double", [](ZHashTable& t) { t.putD("k", 0.5); },
     std::string("0.500000"), 0, 0u, 0LL, 0.5f, 0.5, FAILS("0"), bytesOf(0.5)},
    {"double 2.9", [](ZHashTable& t) { t.putD("k", 2.9); },
     std::string("2.900000"), 2, 2u, 2LL, 2.9f, 2.9, FAILS("0"), bytesOf(2.9)},
    {"double -2.9", [](ZHashTable& t) { t.putD("k", -2.9); },
     std::string("-2.900000"), -2, 4294967294u, -2LL, -2.9f, -2.9, FAILS("0"), bytesOf(-2.9)},
    {"double 3e10", [](ZHashTable& t) { t.putD("k", 3e10); },
     std::string("30000000000.000000"), INT_MIN, 4230196224u, 30000000000LL, 3e10f, 3e10,
     FAILS("0"), bytesOf(3e10)},
    {"double -2^31", [](ZHashTable& t) { t.putD("k", -2147483648.0); },
     std::string("-2147483648.000000"), INT_MIN, 2147483648u, -2147483648LL, -2147483648.0f,
     -2147483648.0, FAILS("0"), bytesOf(-2147483648.0)},
    {"double just below 2^31", [](ZHashTable& t) { t.putD("k", 2147483647.5); },
     std::string("2147483647.500000"), INT_MAX, 2147483647u, 2147483647LL, 2147483648.0f,
     2147483647.5, FAILS("0"), bytesOf(2147483647.5)},
    {"double 2^31", [](ZHashTable& t) { t.putD("k", 2147483648.0); },
     std::string("2147483648.000000"), INT_MIN, 2147483648u, 2147483648LL, 2147483648.0f,
     2147483648.0, FAILS("0"), bytesOf(2147483648.0)},
    {"double 1e19", [](ZHashTable& t) { t.putD("k", 1e19); },
     std::string("10000000000000000000.000000"), INT_MIN, 0u, LLONG_MIN, 1e19f, 1e19,
     FAILS("0"), bytesOf(1e19)},
    {"double NaN", [](ZHashTable& t) { t.putD("k", kNaN); },
     std::string("nan"), INT_MIN, 0u, LLONG_MIN, (float)kNaN, kNaN, FAILS("0"), bytesOf(kNaN)},
    {"pointer", [](ZHashTable& t) { t.putP("k", (void*)0x1234ABCDull); },
     std::string("0x1234ABCD"), FAILS(P32), FAILS(P32), FAILS("0"), FAILS("0"), FAILS("0"),
     (uintptr_t)0x1234ABCDull, bytesOf((void*)0x1234ABCDull)},
};

// NaN never equals itself, so two NaNs are accepted explicitly. Zeros of either sign compare equal
// here, so a test that cares about the sign has to check it separately.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
// Serves the remaining cell types; for float and double the overloads above win, being
// non-templates that match exactly.
template <typename T>
bool same(T a, T b) { return a == b; }

// Searches every slot because a key's position is up to the table. getKey yields null for a slot
// without a live key, hence the test before strcmp, which also limits this helper to text keys.
int slotOf(ZHashTable& t, const char* key) {
    for (int i = 0; i < t.size; i++) {
        if (t.getKey(i) && !strcmp(t.getKey(i), key)) return i;
    }
    return -1;
}

// Converts the value stored under "k" the way the getters hand it over.
char* convertStored(ZHashTable& t, int dstType, int* dstLen = nullptr) {
    int len = 0, type = 0;
    // The length -1 goes with a zero-terminated text key. The stored length and type come back
    // through the out parameters and are what convert needs to choose its rule.
    char* v = t.bgetb("k", -1, &len, &type);
    return t.convert(v, len, type, dstType, dstLen);
}

// The getters read a value that convert refuses as absent (values come from files
// too); convert itself keeps its assertion. unconvertible is what such a getter
// returns, null where the cell is read through convert.
template <typename T>
void checkCell(const Row& row, const char* column, const Cell<T>& cell,
               const std::function<T(ZHashTable&)>& get, const T* unconvertible = nullptr) {
    // A fresh table for each cell keeps the scratch and records of one conversion from influencing
    // the next.
    ZHashTable t;
    row.put(t);
    // A cell has three outcomes: a refused value read through a getter gives the fallback, a
    // refused value read through convert dies, and anything else must equal the expected value.
    if (cell.assertion && unconvertible) {
        T v = get(t);
        EXPECT_TRUE(same(v, *unconvertible)) << row.name << " as " << column << ": got " << v;
    } else if (cell.assertion) {
        // The death check runs get in a child process, so the assertion ends that child and the
        // loop over the remaining rows goes on.
        EXPECT_DEATH(get(t), failed(cell.assertion)) << row.name << " as " << column;
    } else {
        T v = get(t);
        EXPECT_TRUE(same(v, cell.value)) << row.name << " as " << column << ": got " << v
                                         << ", expected " << cell.value;
    }
}

}  // namespace

TEST(ZHashTableConvert, EveryStoredTypeAsEveryRequestedTypeByKey) {
    for (const Row& row : kRows) {
        checkCell<std::string>(row, "text", row.text, [](ZHashTable& t) {
            return std::string(t.getS("k"));
        });
        // No row expects 99, so getting it back proves the default was used and not some converted
        // value.
        const int i = 99;
        const unsigned u = 99;
        const S64 l = 99;
        const float f = 99;
        const double d = 99;
        checkCell<int>(row, "int", row.i, [](ZHashTable& t) { return t.getI("k", 99); }, &i);
        checkCell<unsigned>(row, "unsigned", row.u, [](ZHashTable& t) { return t.getU("k", 99); }, &u);
        checkCell<S64>(row, "64-bit", row.l, [](ZHashTable& t) { return t.getL("k", 99); }, &l);
        checkCell<float>(row, "float", row.f, [](ZHashTable& t) { return t.getF("k", 99); }, &f);
        checkCell<double>(row, "double", row.d, [](ZHashTable& t) { return t.getD("k", 99); }, &d);
        // No fallback is passed for this column, so a FAILS cell here must end in convert's own
        // assertion.
        checkCell<uintptr_t>(row, "pointer", row.p, [](ZHashTable& t) {
            return *(uintptr_t*)convertStored(t, zhPTR);
        });
        // The length comes from convert, not from strlen: the text "12" is stored as three bytes
        // including its zero, and numbers may hold zeros anywhere.
        checkCell<std::string>(row, "raw bytes", Cell<std::string>(row.raw), [](ZHashTable& t) {
            int n = 0;
            char* s = convertStored(t, zhBIN, &n);
            return std::string(s, n);
        });
    }
}

// By slot the same rules hold (text records parse as they do by key).
TEST(ZHashTableConvert, EveryStoredTypeAsEveryRequestedTypeBySlot) {
    for (const Row& row : kRows) {
        checkCell<std::string>(row, "text", row.text, [](ZHashTable& t) {
            return std::string(t.getValS(slotOf(t, "k")));
        });
        // The by-slot getters take no default and answer zero for a value they cannot convert, so
        // zero is the fallback in this test.
        const int i = 0;
        const unsigned u = 0;
        const S64 l = 0;
        const float f = 0;
        const double d = 0;
        checkCell<int>(row, "int", row.i, [](ZHashTable& t) { return t.getValI(slotOf(t, "k")); }, &i);
        checkCell<unsigned>(row, "unsigned", row.u,
                            [](ZHashTable& t) { return t.getValU(slotOf(t, "k")); }, &u);
        checkCell<S64>(row, "64-bit", row.l, [](ZHashTable& t) { return t.getValL(slotOf(t, "k")); },
                       &l);
        checkCell<float>(row, "float", row.f, [](ZHashTable& t) { return t.getValF(slotOf(t, "k")); },
                         &f);
        checkCell<double>(row, "double", row.d,
                          [](ZHashTable& t) { return t.getValD(slotOf(t, "k")); }, &d);
    }
}

// One text with its expected reading as each type; p is kept apart because pointer text follows
// parsing rules of its own.
struct TextCase {
    const char* text;
    int i;
    unsigned u;
    S64 l;
    double d;  // also the float result, narrowed
    uintptr_t p;
};

// A text counts as a number only if it is used up to its end: " 12" reads as 12, but "12 " and
// "12abc" read as 0. Pointers accept neither fractions nor exponents, so "1e3" gives 0 there, and
// they take the base from the prefix, so "010" is 8 as a pointer and 10 as any other number.
TEST(ZHashTableConvert, TextRules) {
    const double inf = INFINITY;
    const TextCase cases[] = {
        {"12", 12, 12u, 12, 12, 12},
        {" 12", 12, 12u, 12, 12, 12},
        {"12 ", 0, 0u, 0, 0, 0},
        {"12abc", 0, 0u, 0, 0, 0},
        {"", 0, 0u, 0, 0, 0},
        {"abc", 0, 0u, 0, 0, 0},
        {"0x1F", 31, 31u, 31, 31, 31},
        {"0x1F ", 0, 0u, 0, 0, 0},
        {"0X1F", 31, 31u, 31, 31, 31},  // only "0x" takes the strtoul path of I and U
        {"1e3", 1000, 1000u, 1000, 1000, 0},
        {"3.7", 3, 3u, 3, 3.7, 0},
        {"-2.9", -2, 4294967294u, -2, -2.9, 0},
        {"5.", 5, 5u, 5, 5, 0},
        {"1.5e", 0, 0u, 0, 0, 0},
        {"0x80000000", INT_MIN, 2147483648u, 2147483648LL, 2147483648.0, 0x80000000u},
        {"0x1.8", 1, 0u, 1, 1.5, 0},
        {"0x", 0, 0u, 0, 0, 0},
        {"-1", -1, 4294967295u, -1, -1, (uintptr_t)-1},
        {"  -7", -7, 4294967289u, -7, -7, (uintptr_t)-7},
        {"9e18", INT_MIN, 3800301568u, 9000000000000000000LL, 9e18, 0},
        {"1e300", INT_MIN, 0u, LLONG_MIN, 1e300, 0},
        {"inf", INT_MIN, 0u, LLONG_MIN, inf, 0},
        {"010", 10, 10u, 10, 10, 8},
        {"16", 16, 16u, 16, 16, 16},
    };
    for (const TextCase& c : cases) {
        ZHashTable t;
        t.putS("k", c.text);
        // The default 99 is never expected: a malformed text is still a present value and reads as
        // 0, not as the default.
        EXPECT_EQ(t.getI("k", 99), c.i) << "'" << c.text << "'";
        EXPECT_EQ(t.getU("k", 99), c.u) << "'" << c.text << "'";
        EXPECT_EQ(t.getL("k", 99), c.l) << "'" << c.text << "'";
        EXPECT_EQ(t.getD("k", 99), c.d) << "'" << c.text << "'";
        // Narrowing the expected value matters for inexact numbers: "3.7" must match the float
        // nearest to 3.7, which differs from the double.
        EXPECT_EQ(t.getF("k", 99), (float)c.d) << "'" << c.text << "'";
        EXPECT_EQ(*(uintptr_t*)convertStored(t, zhPTR), c.p) << "'" << c.text << "'";
    }
    // NaN gets its own check because EXPECT_EQ could not pass in the loop above, NaN being unequal
    // to itself.
    ZHashTable t;
    t.putS("k", "nan");
    EXPECT_EQ(t.getI("k"), INT_MIN);
    EXPECT_TRUE(std::isnan(t.getD("k")));
}

TEST(ZHashTableConvert, NumberTexts) {
    ZHashTable t;
    t.putI("i", 5);
    t.putD("d", 0.5);
    t.putU("u", 4000000000u);
    t.putP("p", (void*)0xABCDEFull);
    // A null pointer is a real value with a text of its own, unlike putS with null, which removes
    // the key.
    t.putP("null", nullptr);
    t.putF("f", 0.1f);
    t.putD("tiny", 1e-7);
    t.putD("huge", 1e300);
    EXPECT_STREQ(t.getS("i"), "5");
    EXPECT_STREQ(t.getS("d"), "0.500000");
    EXPECT_STREQ(t.getS("u"), "4000000000");
    EXPECT_STREQ(t.getS("p"), "0xABCDEF");
    EXPECT_STREQ(t.getS("null"), "0x0");
    EXPECT_STREQ(t.getS("f"), "0.100000");
    EXPECT_STREQ(t.getS("tiny"), "0.000000");  // the on-screen format keeps its six places
    const char* huge = t.getS("huge");
    // The fixed format writes every digit of 1e300, so the text is 301 + 7 = 308 characters long
    // and the buffer behind getS must have room for it and its zero.
    EXPECT_EQ(strlen(huge), 301u + 7u);  // "1" and 300 digits, then ".000000"
    EXPECT_EQ(strtod(huge, nullptr), 1e300);
}

TEST(ZHashTableConvert, OwnedPointerTextAndPointer) {
    ZHashTable t;
    void* p = malloc(4);
    // The last argument 1 makes the table the owner of the block, so the test must not free p
    // itself.
    t.putP("o", p, 1);
    char expected[32];
    snprintf(expected, sizeof expected, "0x%lX", (unsigned long)(uintptr_t)p);
    EXPECT_STREQ(t.getS("o"), expected);
    EXPECT_EQ(t.getp("o"), p);
    EXPECT_EQ(t.getI("o", 7), 7);
    EXPECT_EQ(t.getD("o", 0.5), 0.5);
    // convert takes the address of the stored bytes, and for a pointer record those bytes are the
    // pointer itself, hence &p and not p.
    EXPECT_DEATH(t.convert(&p, sizeof p, zhPTR, zhS32), failed(P32));
    EXPECT_DEATH(t.convert(&p, sizeof p, zhPTR, zhDBL), failed("0"));
}

TEST(ZHashTableConvert, RawBytesReadAsTextAreTerminated) {
    ZHashTable t;
    // Deliberately lacks a closing zero, so the strlen below can only give 4 if the text handed
    // out has been terminated on the way.
    const char bytes[4] = {'x', 'y', 'z', 'w'};
    t.putB("k", bytes, 4);
    const char* s = t.getS("k");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 4u);
    EXPECT_STREQ(s, "xyzw");
    // The reported length counts the stored bytes alone, without the added terminator.
    EXPECT_EQ(t.lastLen, 4);
}

// Text saved to files must read back to the very same number.
TEST(ZHashTableConvert, RoundTripTextReadsBackEqual) {
    // Chosen to break a six-place format: 1e-7 would print as 0.000000, 5e-324 is the smallest
    // positive double, and -0.0 loses its sign easily.
    const double doubles[] = {1e-7, 4.9e-7, 1.0 / 3.0, 0.1, 1e300, -0.0, 5e-324, DBL_MAX,
                              -DBL_MIN, 123456.789, 2.5, 1e22, INFINITY, -INFINITY, kNaN};
    for (double v : doubles) {
        ZHashTable t;
        t.putD("k", v);
        // The second argument 1 asks for text that reads back exactly, in place of the on-screen
        // form.
        std::string text = t.getValS(slotOf(t, "k"), 1);
        // Reading back through a second table makes sure the number comes from the text and not
        // from the stored binary value.
        ZHashTable back;
        back.putS("k", text.c_str());
        double r = back.getD("k");
        EXPECT_TRUE(same(r, v)) << v << " wrote " << text;
        // same() treats 0.0 and -0.0 as equal, so a lost minus sign would only show here.
        EXPECT_EQ(std::signbit(r), std::signbit(v)) << text;
    }
    // 16777217 is 2^24 + 1, which a float cannot hold; the literal is already rounded to 16777216
    // before it is stored.
    const float floats[] = {1e-7f, 0.1f, 1.0f / 3.0f, FLT_MAX, FLT_MIN, 1e-45f, -2.5f, 16777217.0f};
    for (float v : floats) {
        ZHashTable t;
        t.putF("k", v);
        std::string text = t.getValS(slotOf(t, "k"), 1);
        ZHashTable back;
        back.putS("k", text.c_str());
        EXPECT_EQ(back.getF("k"), v) << v << " wrote " << text;
    }
}

// Where the on-screen format already reads back equal, files get the same text.
TEST(ZHashTableConvert, RoundTripTextKeepsTheUsualFormatWhereItIsExact) {
    // The longer form appears only where six places lose something: "0.100000" parses to exactly
    // the double 0.1 and stays, while 0.1 + 0.2 needs 17 digits to be told from 0.3.
    const struct {
        double v;
        const char* text;
    } cases[] = {{0.5, "0.500000"}, {2.25, "2.250000"}, {-3, "-3.000000"}, {0.1, "0.100000"},
                 {1e-7, "1e-07"}, {1.0 / 3.0, "0.3333333333333333"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (auto& c : cases) {
        ZHashTable t;
        t.putD("k", c.v);
        EXPECT_STREQ(t.getValS(slotOf(t, "k"), 1), c.text);
    }
    ZHashTable t;
    t.putI("i", 7);
    EXPECT_STREQ(t.getValS(slotOf(t, "i"), 1), "7");
}

// Converted text lives in the table's scratch, so a pointer from getS is good only until the next
// converting getter; a caller that needs it longer must copy it.
TEST(ZHashTableConvert, ScratchLifetime) {
    ZHashTable t;
    t.putI("i", 5);
    t.putS("s", "text");
    char* converted = t.getS("i");
    EXPECT_EQ(converted, t.last);
    EXPECT_STREQ(converted, "5");
    // a text value is handed out from its record, and the scratch is cleared
    char* direct = t.getS("s");
    EXPECT_EQ(direct, (char*)t.getb("s"));
    EXPECT_EQ(t.last, nullptr);
    t.getS("i");
    EXPECT_NE(t.last, nullptr);
    // exact getters leave the scratch alone
    t.geti("i");
    t.getp("missing");
    t.getb("s");
    EXPECT_NE(t.last, nullptr);
    EXPECT_STREQ(t.last, "5");
    // No conversion is needed for an int read as int, yet the scratch is dropped all the same.
    // Callers cannot rely on matching types to keep an earlier text alive.
    t.getI("i");  // a converting getter, even of an int
    EXPECT_EQ(t.last, nullptr);
}

TEST(ZHashTableConvert, IsS) {
    ZHashTable t;
    t.putS("s", "abc");
    t.putI("i", 12);
    EXPECT_EQ(t.isS("s", "abc"), 1);
    EXPECT_EQ(t.isS("s", "ab"), 0);
    // The number is turned into text before comparing, so isS works on records that are not text.
    EXPECT_EQ(t.isS("i", "12"), 1);
    EXPECT_EQ(t.isS("missing", "abc"), 0);
    EXPECT_EQ(t.isS("s", nullptr), 0);
}

TEST(ZHashTableConvert, ExactGettersNeedTheirTypeAndLength) {
    ZHashTable t;
    t.putS("s", "12");
    t.putI("i", 1);
    t.putD("d", 1);
    // bputB stores whatever type tag and length it is given, which makes it possible to build
    // records whose length contradicts their type.
    t.bputB("short", -1, "ab", 2, zhS32);
    t.bputB("shortp", -1, "abcd", 4, zhPTR);
    EXPECT_EQ(t.getI("s"), 12);
    EXPECT_DEATH(t.geti("s"), failed("type == zhS32"));
    EXPECT_DEATH(t.getu("i"), failed("type == zhU32"));
    EXPECT_DEATH(t.getl("i"), failed("type == zhS64"));
    EXPECT_DEATH(t.getf("i"), failed("type == zhFLT"));
    EXPECT_DEATH(t.getd("i"), failed("type == zhDBL"));
    EXPECT_DEATH(t.geti("short"), failed("valLen == sizeof(int)"));
    EXPECT_DEATH(t.getp("i"), failed("type == zhPTR || type == zhPFR"));
    EXPECT_DEATH(t.getp("shortp"), failed("valLen == sizeof(void *)"));
    // The by-slot exact getters check the length alone: an int has four bytes where a pointer
    // needs eight.
    EXPECT_DEATH(t.getValp(slotOf(t, "i")), failed("valLen == sizeof(void *)"));
    EXPECT_DEATH(t.getVali(slotOf(t, "d")), failed("valLen == sizeof(int)"));
    EXPECT_DEATH(t.getValu(slotOf(t, "d")), failed("valLen == sizeof(unsigned int)"));
    EXPECT_DEATH(t.getValf(slotOf(t, "d")), failed("valLen == sizeof(float)"));
    EXPECT_DEATH(t.getVald(slotOf(t, "i")), failed("valLen == sizeof(double)"));
    // the raw by-slot getters do not look at the type
    t.putF("f", 1.5f);
    // Both types are four bytes long, so the length check passes and the float's bits come back as
    // an int; 1.5f reads as 0x3FC00000, which is 1069547520.
    EXPECT_EQ(t.getVali(slotOf(t, "f")), bitsOf<int>((const char*)t.getb("f")));
}

TEST(ZHashTableConvert, OwnedNullPointerMayNotBeReplacedOrDeleted) {
    ZHashTable t;
    t.putP("o", nullptr, 1);
    // The deaths happen in child processes, so the record keeps its owned null until the table is
    // destroyed at the end of the test.
    EXPECT_DEATH(t.putI("o", 1), failed("*ptr"));
    EXPECT_DEATH(t.putP("o", nullptr, 1, 1), failed("*ptr"));
}

TEST(ZHashTableConvert, TouchOfAShorterValueIsRefused) {
    ZHashTable t;
    t.putS("s", "");
    // The empty text occupies one byte, its zero, which is too short to be handed out as a double
    // in place.
    EXPECT_DEATH(t.touchD("s"), failed("r->valLen >= need"));
    EXPECT_STREQ(t.touchS("s"), "");
}
