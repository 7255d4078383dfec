/*
 * Checks the regular expression wrapper: test() matches a text and keeps the group offsets, which
 * the getters then read. get() without a buffer answers from four buffers that all objects of a
 * thread take in turn, so its result lasts only until the fourth call after it.
 */
#include "zregexp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

TEST(ZRegExp, CapturesOfADatedFileName) {
    ZRegExp re("^(\\d{4})\\.(\\d{2})\\.(.+)");
    ASSERT_EQ(re.compileError, 0);
    // Group 0, the whole match, is counted along with the three in parentheses.
    EXPECT_EQ(re.numGroups, 4);
    ASSERT_EQ(re.test("2014.05.run.txt"), 1);
    EXPECT_STREQ(re.get(0), "2014.05.run.txt");
    EXPECT_STREQ(re.get(1), "2014");
    EXPECT_STREQ(re.get(2), "05");
    EXPECT_STREQ(re.get(3), "run.txt");
    EXPECT_EQ(re.getI(1), 2014);
    // "2014.05." takes 8 characters, so the third group starts at offset 8.
    EXPECT_EQ(re.getPos(3), 8);
    EXPECT_EQ(re.getLen(3), 7);
    EXPECT_EQ(re.test("14.05.run.txt"), 0);
}

TEST(ZRegExp, NumericGetters) {
    ZRegExp re("x=([-0-9.e]+) n=(\\d+)");
    ASSERT_EQ(re.test("pre x=-2.5e-3 n=17 post"), 1);
    EXPECT_DOUBLE_EQ(re.getD(1), -2.5e-3);
    EXPECT_FLOAT_EQ(re.getF(1), -2.5e-3f);
    EXPECT_EQ(re.getI(2), 17);
    EXPECT_EQ(re.getPos(0), 4);
}

TEST(ZRegExp, GroupThatDidNotTakePart) {
    ZRegExp re("a(b)?(c)");
    ASSERT_EQ(re.test("ac"), 1);
    // Position -1 tells a group that took no part from one that matched an empty text; the text
    // getters give "" for both.
    EXPECT_EQ(re.getPos(1), -1);
    EXPECT_EQ(re.getLen(1), 0);
    EXPECT_STREQ(re.get(1), "");
    EXPECT_EQ(re.getI(1), 0);
    // Returns memory the caller must free, also when the group is empty.
    char* dup = re.getDup(1);
    EXPECT_STREQ(dup, "");
    free(dup);
    dup = re.getDup(2);
    EXPECT_STREQ(dup, "c");
    free(dup);
    char buf[8] = "junk";
    EXPECT_EQ(re.get(1, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "");
}

TEST(ZRegExp, FourRotatingBuffersAcrossObjects) {
    ZRegExp a("(a+)"), b("(b+)");
    ASSERT_TRUE(a.test("xaay"));
    ASSERT_TRUE(b.test("bbb"));
    char* first = a.get(1);
    char* r2 = b.get(1);
    char* r3 = a.get(0);
    char* r4 = b.get(0);
    EXPECT_STREQ(first, "aa");
    EXPECT_STREQ(r2, "bbb");
    EXPECT_STREQ(r3, "aa");
    EXPECT_STREQ(r4, "bbb");
    // The fifth call reuses the first buffer although another object filled it, so the older
    // pointer now shows the new text.
    char* fifth = b.get(1);
    EXPECT_EQ(fifth, first);
    EXPECT_STREQ(first, "bbb");
}

TEST(ZRegExp, RotatingBuffersBelongToTheirThread) {
    ZRegExp re("(m+)");
    ASSERT_TRUE(re.test("mmm"));
    char* mine = re.get(1);
    std::thread other([] {
        ZRegExp o("(o+)");
        o.test("ooo");
        // Eight calls go round the four buffers twice, which would overwrite the main thread's
        // text if they were shared.
        for (int i = 0; i < 8; i++) o.get(1);
    });
    other.join();
    EXPECT_STREQ(mine, "mmm");
}

TEST(ZRegExp, CapturesAreCutToTheBuffer) {
    ZRegExp re("(x+)");
    std::string text(5000, 'x');
    ASSERT_TRUE(re.test(text.c_str()));
    // 4095 characters and the terminator fill the buffer. getLen and getDup still give the full
    // 5000.
    EXPECT_EQ(strlen(re.get(1)), 4095u);
    EXPECT_EQ(re.getLen(1), 5000);
    char small[4];
    EXPECT_STREQ(re.get(1, small, sizeof small), "xxx");
    char* dup = re.getDup(1);
    EXPECT_EQ(strlen(dup), 5000u);
    free(dup);
}

TEST(ZRegExp, PatternThatDoesNotCompileMatchesNothing) {
    ZRegExp re("(ab");
    EXPECT_NE(re.compileError, 0);
    EXPECT_EQ(re.test("ab"), 0);
    EXPECT_EQ(re.test("(ab"), 0);
    EXPECT_EQ(re.test(""), 0);
    // The getters stay usable after a failed compile and answer as if nothing had matched.
    EXPECT_STREQ(re.get(0), "");
    EXPECT_EQ(re.getPos(1), -1);
    EXPECT_EQ(re.getLen(0), 0);
}

TEST(ZRegExp, CompileErrorGoesToTheTraceLogOnce) {
    testing::internal::CaptureStdout();
    {
        // Neither the two failing tests nor the end of the object may add a second message.
        ZRegExp re("a(b");
        re.test("ab");
        re.test("a(b");
    }
    std::string log = testing::internal::GetCapturedStdout();
    size_t at = log.find("regular expression \"a(b\" does not compile");
    ASSERT_NE(at, std::string::npos) << log;
    size_t first = log.find("does not compile");
    EXPECT_EQ(log.find("does not compile", first + 1), std::string::npos) << log;
    testing::internal::CaptureStdout();
    ZRegExp fine("a(b)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A failed test on a shorter text must not leave the offsets of the earlier match:
// reading them would run past the end of the new text.
TEST(ZRegExp, FailedTestForgetsTheEarlierMatch) {
    ZRegExp re("x(y+)");
    // The group starts at offset 11, far beyond the end of the one-character text tested next.
    ASSERT_TRUE(re.test("..........xyyyyyyyyyyyy"));
    EXPECT_EQ(re.test("a"), 0);
    EXPECT_EQ(re.getPos(1), -1);
    EXPECT_EQ(re.getLen(1), 0);
    EXPECT_STREQ(re.get(1), "");
}

TEST(ZRegExp, RemainderIsATextOfItsOwn) {
    ZRegExp re("^a");
    const char* text = "aab";
    // The pointer passed in counts as the start of the text, so '^' matches at the second 'a'.
    EXPECT_TRUE(re.test(text + 1));
    EXPECT_FALSE(re.test(text + 2));
}

TEST(ZRegExpDeathTest, GroupIndexOutOfRange) {
    ZRegExp re("(a)");
    ASSERT_TRUE(re.test("a"));
    // One pair of parentheses makes groups 0 and 1 valid, so 2 is the first index out of range.
    EXPECT_DEATH(re.get(2), "assert failed");
    EXPECT_DEATH(re.getPos(-1), "assert failed");
}
