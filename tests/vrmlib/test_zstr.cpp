/*
 * Exercises string nodes and the singly linked lists built from them, then the helpers that work
 * on plain character buffers and those that parse text into a hash table. Most tests build a list
 * through a head pointer that starts as null, flatten it with a helper and compare it with
 * expected pieces. A null string and an empty one are different states, yet many readers return ""
 * for both, so several tests look at the raw pointer as well. Whoever builds a list deletes it
 * once from its head, and joined or escaped texts are released with free.
 */
#include "zstr.h"

#include "zhashtable.h"
#include "zregexp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Null strings are flattened to "", so comparing the result alone cannot tell them from empty
// ones. Pass nulls to get a parallel vector that is true where the node held a null pointer. A
// null list gives an empty vector.
std::vector<std::string> toVector(ZStr* list, std::vector<bool>* nulls = nullptr) {
    std::vector<std::string> out;
    for (ZStr* n = list; n; n = n->next) {
        out.push_back(n->str ? n->str : "");
        if (nulls) nulls->push_back(n->str == nullptr);
    }
    return out;
}

// Holds a file on disk for as long as the object lives. Keep the object in scope while its path is
// being read, because the destructor removes the file.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content) {
        // Has to be a writable array: mkstemp replaces the six X characters in place, and path may
        // only be taken from it afterwards.
        char tmpl[] = "/tmp/zstr_XXXXXX";
        int fd = mkstemp(tmpl);
        path = tmpl;
        // Binary mode keeps "\r\n" in the content byte for byte. The fclose below flushes the
        // data, so a reader opening the path afterwards sees all of it.
        FILE* f = fdopen(fd, "wb");
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    ~TempFile() { std::filesystem::remove(path); }
};

typedef std::vector<std::string> Strings;

}  // namespace

// A length of -1 takes the whole text, and a length past the terminator stops there, so {"ab", 10}
// stores "ab". Length 0 stores a null string, whereas "" with -1 stores an empty but non-null one.
TEST(ZStr, NodeCopiesItsText) {
    struct Case {
        const char* text;
        int len;
        const char* stored;  // null: a null string
    };
    const Case cases[] = {
        {"hello", 3, "hel"}, {"hi", -1, "hi"}, {"x", 0, nullptr}, {nullptr, 5, nullptr}, {"ab", 10, "ab"}, {"", -1, ""},
    };
    for (const Case& c : cases) {
        ZStr s(c.text, c.len);
        if (c.stored) {
            EXPECT_STREQ(s.str, c.stored);
        } else {
            EXPECT_EQ(s.str, nullptr);
        }
        // The cast gives "" for a null string, so its result can go straight to string functions;
        // only the str field shows the difference.
        EXPECT_STREQ((char*)s, c.stored ? c.stored : "");
    }
    ZStr s("first");
    s.set("second", 3);
    EXPECT_STREQ(s.str, "sec");
    EXPECT_EQ(s.getLen(), 3);
    // Setting null drops the earlier text "sec", and the length of a null string reads as 0.
    s.set(nullptr);
    EXPECT_EQ(s.getLen(), 0);
}

// Integer conversions accept hexadecimal and stop at the first character that does not fit, while
// the floating point ones read "0x1F" as 0. Narrow types keep the low bits: 70000 - 65536 = 4464
// as short, and 70000 modulo 256 = 112 as char. "0xFFFFFFFF" wraps to -1, and "2.5e1" is 2 as an
// integer but 25 as a double.
TEST(ZStr, Conversions) {
    struct Case {
        const char* text;
        int i;
        short sh;
        char ch;
        double d;
    };
    const Case cases[] = {
        {"42", 42, 42, 42, 42.0},
        {"0x1F", 31, 31, 31, 0.0},
        {"-7abc", -7, -7, -7, -7.0},
        {nullptr, 0, 0, 0, 0.0},
        {"0xFFFFFFFF", -1, -1, -1, 0.0},
        {"70000", 70000, 4464, 112, 70000.0},
        {"300", 300, 300, 44, 300.0},
        {"2.5e1", 2, 2, 2, 25.0},
        {"abc", 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ZStr s(c.text);
        EXPECT_EQ((int)s, c.i);
        EXPECT_EQ((short)s, c.sh);
        EXPECT_EQ((char)s, c.ch);
        EXPECT_DOUBLE_EQ((double)s, c.d);
        EXPECT_FLOAT_EQ((float)s, (float)c.d);
    }
}

// An index past the end behaves like a node with a null string: getS gives "", getI gives 0 and
// is() matches "". Only get() tells them apart, by returning null for the missing node.
TEST(ZStr, ListWithANullString) {
    ZStr* list = nullptr;
    zStrAppendS(list, "a");
    zStrAppendS(list, nullptr);
    zStrAppendS(list, "b");
    EXPECT_EQ(zStrCount(list), 3);
    EXPECT_STREQ(list->getS(0), "a");
    EXPECT_STREQ(list->getS(1), "");
    EXPECT_STREQ(list->getS(5), "");
    EXPECT_EQ(list->get(5), nullptr);
    EXPECT_EQ(list->get(2), list->next->next);
    EXPECT_EQ(list->getI(5), 0);
    EXPECT_EQ(list->is(1, ""), 1);
    EXPECT_EQ(list->is(5, ""), 1);
    EXPECT_EQ(list->is(2, "b"), 1);
    EXPECT_EQ(list->is(2, "B"), 0);
    // The null string adds no text but keeps its place between separators, hence two commas in a
    // row. With a null separator the texts are simply run together.
    char* joined = zStrJoin(",", list);
    EXPECT_STREQ(joined, "a,,b");
    free(joined);
    joined = zStrJoin(nullptr, list);
    EXPECT_STREQ(joined, "ab");
    free(joined);
    zStrDelete(list);
    // Even a null list yields an allocated empty string, so the caller frees the result in this
    // case too.
    joined = zStrJoin(",", nullptr);
    EXPECT_STREQ(joined, "");
    free(joined);
}

TEST(ZStr, QueriesByIndex) {
    ZStr* list = zStrSplitByChar(' ', "12 0x10 2.5 word");
    EXPECT_EQ(list->getI(0), 12);
    EXPECT_EQ(list->getAsInt(1), 16);
    EXPECT_FLOAT_EQ(list->getF(2), 2.5f);
    EXPECT_DOUBLE_EQ(list->getD(2), 2.5);
    EXPECT_DOUBLE_EQ(list->getD(9), 0.0);
    EXPECT_EQ(list->contains(3, "or"), 1);
    EXPECT_EQ(list->contains(3, "x"), 0);
    // The missing entry reads as "", and an empty search text is found in it, so the answer is 1
    // although there is no tenth node.
    EXPECT_EQ(list->contains(9, ""), 1);
    zStrDelete(list);
}

// The length argument limits the added text, not the result: 3 takes "end" from "end!!", and -1
// takes all of "<<start". Appending to a node without text works like setting it.
TEST(ZStr, AppendAndPrependText) {
    ZStr s("mid");
    s.appendS("end!!", 3);
    s.prependS("<<start", -1);
    EXPECT_STREQ(s.str, "<<startmidend");
    ZStr empty;
    empty.appendS("x");
    EXPECT_STREQ(empty.str, "x");
    empty.prependS("", 0);
    EXPECT_STREQ(empty.str, "x");
}

// The head is passed by reference, since prepending changes which node comes first. Joined lists
// hang on a from then on, so b and c are not deleted separately.
TEST(ZStr, LinkingLists) {
    ZStr* a = nullptr;
    zStrAppendS(a, "2");
    zStrPrependS(a, "1");
    ZStr* b = nullptr;
    zStrAppendS(b, "3");
    zStrAppendList(a, b);
    EXPECT_EQ(toVector(a), (Strings{"1", "2", "3"}));
    ZStr* c = nullptr;
    zStrAppendS(c, "0");
    zStrPrependList(a, c);
    EXPECT_EQ(toVector(a), (Strings{"0", "1", "2", "3"}));
    zStrPrependList(a, nullptr);
    EXPECT_EQ(zStrCount(a), 4);
    ZStr* none = nullptr;
    // Appending to an empty list makes the head the very same node as a, not a copy. Deleting
    // through both pointers would free the nodes twice.
    zStrAppendList(none, a);
    EXPECT_EQ(none, a);
    zStrDelete(a);
}

// There is one piece more than there are separators, so "a,,b," gives four. Here an empty piece is
// stored as a null string wherever it stands, and empty text still yields one node.
TEST(ZStr, SplitByChar) {
    struct Case {
        const char* text;
        Strings pieces;
        std::vector<bool> nulls;
    };
    const Case cases[] = {
        {"a,,b,", {"a", "", "b", ""}, {false, true, false, true}},
        {"abc", {"abc"}, {false}},
        {"", {""}, {true}},
        {",", {"", ""}, {true, true}},
    };
    for (const Case& c : cases) {
        ZStr* list = zStrSplitByChar(',', c.text);
        std::vector<bool> nulls;
        EXPECT_EQ(toVector(list, &nulls), c.pieces) << c.text;
        EXPECT_EQ(nulls, c.nulls) << c.text;
        zStrDelete(list);
    }
}

// Unlike splitting by a character, only an empty piece at the front is null; the one after a
// trailing separator is an empty string. A pattern that matches nothing but empty text, or one
// that does not compile such as "(", leaves the text whole in a single node.
TEST(ZStr, SplitByRegularExpression) {
    struct Case {
        const char* pattern;
        const char* text;
        Strings pieces;
        std::vector<bool> nulls;
    };
    const Case cases[] = {
        {" +", "a  b c", {"a", "b", "c"}, {false, false, false}},
        {" +", "  a", {"", "a"}, {true, false}},
        {" +", "a ", {"a", ""}, {false, false}},
        {"x*", "abc", {"abc"}, {false}},
        {"(", "a(b", {"a(b"}, {false}},
        {"\n+", "l1\n\nl2\n", {"l1", "l2", ""}, {false, false, false}},
    };
    for (const Case& c : cases) {
        ZStr* list = zStrSplit(c.pattern, c.text);
        std::vector<bool> nulls;
        EXPECT_EQ(toVector(list, &nulls), c.pieces) << c.pattern << " / " << c.text;
        EXPECT_EQ(nulls, c.nulls) << c.pattern << " / " << c.text;
        zStrDelete(list);
    }
    ZRegExp comma(",");
    ZStr* list = zStrSplitByRegExpPtr(&comma, nullptr);
    ASSERT_EQ(zStrCount(list), 1);
    EXPECT_EQ(list->str, nullptr);
    zStrDelete(list);
}

// The list is changed in place and its head returned. After each replacement the search starts
// afresh on the rest, so "^a" matches three times in "aaa" and gives "bbb", while "banana" has no
// a at its start.
TEST(ZStr, Replace) {
    ZStr* list = nullptr;
    zStrAppendS(list, "aaa");
    zStrAppendS(list, nullptr);
    zStrAppendS(list, "banana");
    EXPECT_EQ(zStrReplace(list, "^a", "b"), list);
    EXPECT_EQ(toVector(list), (Strings{"bbb", "", "banana"}));
    // A null string comes out of the replacement as an empty, non-null one.
    EXPECT_NE(list->next->str, nullptr);
    zStrReplace(list, "an", "AN");
    EXPECT_STREQ(list->getS(2), "bANANa");
    // Matches of length zero are not replaced, so "x*" leaves the text as it was.
    zStrReplace(list, "x*", "y");
    EXPECT_STREQ(list->getS(2), "bANANa");
    zStrReplace(list, "N", "");
    EXPECT_STREQ(list->getS(2), "bAAa");
    zStrDelete(list);
}

TEST(ZStr, EscapeQuote) {
    // Both kinds of quote get a backslash in front, but a backslash already in the text is not
    // doubled.
    char* e = zStrEscapeQuote("it's \"x\" \\");
    EXPECT_STREQ(e, "it\\'s \\\"x\\\" \\");
    free(e);
}

TEST(ZStr, ReadFile) {
    // Covers both line endings, an empty line in the middle and a last line without a newline. A
    // newline at the end of a file adds no further node, as the next file shows.
    TempFile crlf("one\r\ntwo\r\n\r\nlast");
    ZStr* list = zStrReadFile(crlf.path.c_str());
    EXPECT_EQ(toVector(list), (Strings{"one", "two", "", "last"}));
    zStrDelete(list);

    TempFile term("a\nb\nEND\nc\n");
    // Reading stops at the line equal to the terminator, which is itself left out of the list
    // along with what follows.
    list = zStrReadFile(term.path.c_str(), "END");
    EXPECT_EQ(toVector(list), (Strings{"a", "b"}));
    zStrDelete(list);
    list = zStrReadFile(term.path.c_str());
    EXPECT_EQ(toVector(list), (Strings{"a", "b", "END", "c"}));
    zStrDelete(list);

    TempFile empty("");
    EXPECT_EQ(zStrReadFile(empty.path.c_str()), nullptr);
    EXPECT_EQ(zStrReadFile("/nonexistent/zstr/file"), nullptr);
    EXPECT_EQ(zStrReadFile(nullptr), nullptr);

    // A line longer than 65535 characters is spread over several nodes: 70000 gives 65535 and then
    // 4465, and "end" becomes the third.
    TempFile longLine(std::string(70000, 'x') + "\nend\n");
    list = zStrReadFile(longLine.path.c_str());
    ASSERT_EQ(zStrCount(list), 3);
    EXPECT_EQ(list->getLen(), 65535);
    EXPECT_EQ(list->next->getLen(), 70000 - 65535);
    EXPECT_STREQ(list->getS(2), "end");
    zStrDelete(list);
}

// Line ends are removed from the back, but the first character is never taken. So "\r\n" leaves
// "\r" and "\n\n\n" leaves one "\n", while "abc\r\n" loses both.
TEST(ZStr, Chomp) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"\r\n", "\r"}, {"abc\r\n", "abc"}, {"a", "a"}, {"\n", "\n"},
                          {"\n\n\n", "\n"}, {"ab\n", "ab"}, {"", ""}, {"a\nb", "a\nb"}};
    for (const Case& c : cases) {
        char buf[16];
        strcpy(buf, c.in);
        zStrChomp(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

// Only the ends are stripped; blanks between words belong to the text.
TEST(ZStr, StripWhitespaceFrontAndBack) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A text made of blanks only shrinks to nothing, which differs from chomping, where one
    // character stays.
    const Case cases[] = {{" \t a b \r\n", "a b"}, {"a  b", "a  b"}, {"   ", ""}, {"", ""}, {"x", "x"},
                          {"\n\tkey = value\t\r", "key = value"}};
    for (const Case& c : cases) {
        char buf[32];
        strcpy(buf, c.in);
        zStrStripWhitespaceFrontAndBack(buf);
        EXPECT_STREQ(buf, c.out) << "[" << c.in << "]";
    }
}

TEST(ZStr, LowerAndSort) {
    char text[] = "MiXeD 1";
    EXPECT_EQ(zStrToLower(text), 0);
    EXPECT_STREQ(text, "mixed 1");
    // Ignoring case, "Alpha" and "ALPHB" differ first in their last letter, so a comes before b. A
    // plain byte comparison would put "ALPHB" first, since 'L' is below 'l'.
    char w0[] = "beta", w1[] = "Alpha", w2[] = "gamma", w3[] = "ALPHB";
    char* words[] = {w0, w1, w2, w3};
    zStrSortStrVectorIgnoreCase(words, 4);
    EXPECT_STREQ(words[0], "Alpha");
    EXPECT_STREQ(words[1], "ALPHB");
    EXPECT_STREQ(words[2], "beta");
    EXPECT_STREQ(words[3], "gamma");
}

TEST(ZStr, Print) {
    ZStr* list = nullptr;
    zStrAppendS(list, "a");
    zStrAppendS(list, nullptr);
    zStrAppendS(list, "c");
    testing::internal::CaptureStdout();
    zStrPrint(list, "|");
    zStrPrint(list, nullptr);
    // The separator follows each node, the last included, and a null string prints as nothing:
    // "a|", "|", "c|". The second call adds "ac" without separators.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a||c|ac");
    zStrDelete(list);
}

TEST(ZStrDeathTest, SplitByCharOfNull) {
    EXPECT_DEATH(zStrSplitByChar(',', nullptr), "text");
}

TEST(ZStr, HashSplit) {
    ZHashTable t;
    // Either side of a pair may be quoted and blanks may surround the equals sign. A backslash
    // escapes a quote inside quotes; outside them it is kept, so the value of x\y is a backslash
    // and an n. Words between a key and its equals sign are skipped, which gives k the value v,
    // and a word with no equals sign stores nothing.
    EXPECT_EQ(zStrHashSplit("a=1 b='two words'  \"c d\"=3 e = \"q\\\"uote\" k junk = v x\\y=\\n bare", &t), 1);
    EXPECT_STREQ(t.getS("a"), "1");
    EXPECT_STREQ(t.getS("b"), "two words");
    EXPECT_STREQ(t.getS("c d"), "3");
    EXPECT_STREQ(t.getS("e"), "q\"uote");
    EXPECT_STREQ(t.getS("k"), "v");
    EXPECT_STREQ(t.getS("x\\y"), "\\n");
    EXPECT_FALSE(t.has("bare"));
    EXPECT_EQ(t.numRecords, 6);

    ZHashTable u;
    // Blanks after the equals sign are skipped and an unquoted value runs to the next blank, so
    // "x=y" becomes the value of k instead of a pair of its own.
    EXPECT_EQ(zStrHashSplit("k=  x=y", &u), 1);
    EXPECT_STREQ(u.getS("k"), "x=y");
    EXPECT_EQ(u.numRecords, 1);
    // A quoted empty value is stored, whereas a key with nothing after its equals sign is dropped
    // without an error. An unclosed quote also stores nothing and still returns 1.
    EXPECT_EQ(zStrHashSplit("q='' last=", &u), 1);
    EXPECT_STREQ(u.getS("q"), "");
    EXPECT_FALSE(u.has("last"));
    EXPECT_EQ(zStrHashSplit("'unterminated=1", &u), 1);
    EXPECT_EQ(u.numRecords, 2);
}

// Keys and values beyond 1023 characters are refused and nothing is stored.
TEST(ZStr, HashSplitRefusesOverlongPairs) {
    ZHashTable t;
    std::string fits = "k=" + std::string(1023, 'v');
    EXPECT_EQ(zStrHashSplit(fits.c_str(), &t), 1);
    EXPECT_EQ(strlen(t.getS("k")), 1023u);
    // The limit is checked before anything is stored: the valid pair a=1 stands first, yet it is
    // missing from the table after the refusal.
    std::string tooLong = "a=1 b=" + std::string(1024, 'v');
    EXPECT_EQ(zStrHashSplit(tooLong.c_str(), &t), 0);
    EXPECT_FALSE(t.has("a"));
    std::string longKey = std::string(1024, 'k') + "=1";
    EXPECT_EQ(zStrHashSplit(longKey.c_str(), &t), 0);
    EXPECT_EQ(t.numRecords, 1);
}

TEST(ZStrDeathTest, HashSplitWithoutTable) {
    EXPECT_DEATH(zStrHashSplit("a=1", nullptr), "hashTable");
}
