/*
 * Checks the text helpers: trimming, shortening, number parsing and printing, and building file
 * paths. Several of them return a pointer into a buffer of their own that later calls reuse, so
 * the tests also fix how long a result lasts and that threads do not share it. Input too long for
 * a buffer is handled in different ways: getTail shortens it, the path helpers and lowerString
 * return null, and a too large width in formatFloat ends the program.
 */
#include "tbutil_text.h"
#include "scratch_folder.h"
#include "zregexp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

TEST(TbutilText, WhiteSpace) {
    char a[] = "  text \t\r\n";
    EXPECT_STREQ(chompWhite(a), "  text");
    char b[] = "\t x";
    // The flag decides whether a leading tab counts as white space: with 0 trimming stops at it,
    // with 1 it goes too. Spaces, \v and \f go even with 0.
    EXPECT_STREQ(chompWhiteLeading(b, 0), "\t x");
    EXPECT_STREQ(chompWhiteLeading(b, 1), "x");
    char c[] = " \v\f x\t";
    EXPECT_STREQ(chompWhiteLeading(c, 0), "x\t");
    char d[] = " \t both ends \n";
    EXPECT_STREQ(chompWhiteLeadingTrailing(d), "both ends");
    char e[] = "   ";
    EXPECT_STREQ(chompWhiteLeadingTrailing(e), "");
}

// With dots the result is six characters longer than the limit: "..." and the last limit + 3
// characters, so 28 gives 34. Without dots it is exactly the limit. A text of at most limit + 3
// characters comes back as the same pointer, not a copy: the 14 characters here pass with limit 11
// but not with 10.
TEST(TbutilText, GetTail) {
    std::string text;
    for (int i = 0; i < 100; i++) text += (char)('a' + i % 26);
    char* t = getTail(text.c_str(), 28, 1);
    EXPECT_EQ(strlen(t), 34u);
    EXPECT_EQ(std::string(t), "..." + text.substr(100 - 31));
    t = getTail(text.c_str(), 28, 0);
    EXPECT_EQ(std::string(t), text.substr(100 - 28));
    const char* shortText = "short/path.txt";
    EXPECT_EQ(getTail(shortText, 11, 1), shortText);
    EXPECT_NE(getTail(shortText, 10, 1), shortText);
}

// File paths can be longer than the buffer: their tail still fits, so they are
// shortened instead of ending the program.
TEST(TbutilText, GetTailOfALongPath) {
    std::string text(400, 'p');
    text += "/end.txt";
    EXPECT_EQ(std::string(getTail(text.c_str(), 40, 1)), "..." + text.substr(text.size() - 43));
    // A limit of 254 with dots would ask for 260 characters; the result is held to 255, so the
    // tail shrinks to 252.
    char* widest = getTail(text.c_str(), 254, 1);
    EXPECT_EQ(strlen(widest), 255u);
    EXPECT_EQ(std::string(widest), "..." + text.substr(text.size() - 252));
    EXPECT_EQ(strlen(getTail(text.c_str(), 254, 0)), 254u);
}

TEST(TbutilText, IsNumericValue) {
    struct Case {
        const char* text;
        int numeric;
        double value;
    };
    const Case cases[] = {
        {"42", 1, 42},          {"-3.5", 1, -3.5},   {"+.5", 1, 0.5},   {"1e-3", 1, 1e-3},   {"2.5E+2", 1, 250},
        {"5.", 0, 0},           {"1e", 0, 0},        {"0x10", 0, 0},    {" 1", 0, 0},        {"1 ", 0, 0},
        {"", 0, 0},             {"abc", 0, 0},       {"-", 0, 0},       {"1.2.3", 0, 0},
    };
    for (const Case& c : cases) {
        // A marker value: text that is not a number must leave the output untouched.
        double out = -99;
        EXPECT_EQ(isNumericValue(c.text, &out), c.numeric) << c.text;
        if (c.numeric) {
            EXPECT_DOUBLE_EQ(out, c.value) << c.text;
        } else {
            EXPECT_EQ(out, -99) << c.text;
        }
        EXPECT_EQ(isNumericValue(c.text, nullptr), c.numeric) << c.text;
    }
    EXPECT_EQ(isNumericValue(nullptr, nullptr), 0);
}

// The number test is written out by hand: it must say what the pattern says, for every text
// over the characters that matter up to five long (one final line feed is allowed by both).
TEST(TbutilText, IsNumericValueAgreesWithItsPattern) {
    ZRegExp pattern("^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$");
    const char alphabet[] = "1.-+eEa\n ";
    const int letters = (int)sizeof alphabet - 1;
    int checked = 0;
    for (int length = 1; length <= 5; length++) {
        int combinations = 1;
        for (int i = 0; i < length; i++) combinations *= letters;
        // Counts through every text of this length by reading k as a number in base 9, its lowest
        // digit first: for length 2, k = 9 has the digits 0 and 1 and gives "1.".
        for (int k = 0; k < combinations; k++) {
            char text[8] = {0};
            for (int i = 0, rest = k; i < length; i++, rest /= letters) text[i] = alphabet[rest % letters];
            ASSERT_EQ(isNumericValue(text, nullptr), pattern.test(text) ? 1 : 0) << "\"" << text << "\"";
            checked++;
        }
    }
    // 9 + 81 + 729 + 6561 + 59049 = 66429 texts, so a loop cut short would show here.
    EXPECT_GT(checked, 60000);
}

// The digits are significant digits, and the value is rounded to them before it is printed, so
// 1234.5678 with 2 digits and 'f' gives 1200.000000. Zero digits means no rounding.
TEST(TbutilText, FormatFloat) {
    struct Case {
        double value;
        int digits;
        char format;
        int width;
        bool left;
        const char* out;
    };
    const Case cases[] = {
        {M_PI, 3, 'g', 8, true, "3.14    "},
        {M_PI, 3, 'g', 8, false, "    3.14"},
        {M_PI, 0, 'g', 0, false, "3.14159"},
        {M_PI, 2, 'e', 0, false, "3.100000e+00"},
        {1234.5678, 0, 'f', 0, false, "1234.567800"},
        {1234.5678, 2, 'f', 0, false, "1200.000000"},
        {0.000123456, 3, 'g', 0, false, "0.000123"},
        {12.0, 0, 'g', 2, false, "12"},
        // A fixed-point text too long for the buffer falls back to the exponent form.
        {1e300, 0, 'f', 0, false, "1.000000e+300"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(formatFloat(c.value, c.digits, c.format, c.width, c.left), c.out) << c.out;
    }
    // This switch is global: left-aligned text then ends in one tab instead of padding, and with
    // width 0 it gets none. It has to be set back, or later tests in the same process would see
    // tabs.
    FF_USETABS = 1;
    EXPECT_STREQ(formatFloat(M_PI, 3, 'g', 8, true), "3.14\t");
    EXPECT_STREQ(formatFloat(M_PI, 3, 'g', 0, true), "3.14");
    FF_USETABS = 0;
}

// The text uses only as many digits as it takes to read back the same double: 0.5 needs one, a
// third needs 16 and 0.1 + 0.2 needs 17.
TEST(TbutilText, FormatDoubleExactReadsBackEqual) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {100, "100"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1234567, "1234567"},
        {1e-7, "1e-07"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5e300, "-2.5e+300"},
        {HUGE_VAL, "inf"},
    };
    char buf[40];
    for (const Case& c : cases) {
        formatDoubleExact(buf, sizeof buf, c.value);
        EXPECT_STREQ(buf, c.text);
    }
}

// Results rotate through four buffers, so the fifth call overwrites the first. At most four
// results can be in use at once, for instance in one print statement.
TEST(TbutilText, FormatFloatKeepsFourResults) {
    char* r[5];
    for (int i = 0; i < 5; i++) r[i] = formatFloat(i, 0, 'g', 0, false);
    EXPECT_STREQ(r[1], "1");
    EXPECT_STREQ(r[2], "2");
    EXPECT_STREQ(r[3], "3");
    EXPECT_EQ(r[4], r[0]);
    EXPECT_STREQ(r[0], "4");
}

TEST(TbutilText, ResultBuffersBelongToTheirThread) {
    char* number = formatFloat(2.5, 0, 'g', 0, false);
    char* lower = lowerString("MAIN");
    std::string longText(60, 'm');
    char* tail = getTail(longText.c_str(), 5, 1);
    std::thread other([] {
        std::string otherText(60, 'o');
        // Eight calls go round formatFloat's four buffers twice, so a buffer shared between
        // threads would certainly be overwritten.
        for (int i = 0; i < 8; i++) {
            formatFloat(7.0, 0, 'g', 0, false);
            lowerString("OTHER");
            getTail(otherText.c_str(), 5, 1);
        }
    });
    other.join();
    EXPECT_STREQ(number, "2.5");
    EXPECT_STREQ(lower, "main");
    EXPECT_STREQ(tail, "...mmmmmmmm");
}

TEST(TbutilTextDeathTest, FormatFloatWidth) {
    EXPECT_DEATH(formatFloat(1.0, 0, 'g', 64, false), "Increase FF_BUFFERSIZE in formatFloat!");
}

// The folder goes in just before the file name, and backslashes come out as forward slashes. The
// last argument false leaves the disk alone. A path too long to handle gives null, which callers
// have to check for.
TEST(TbutilText, AddSubfolder) {
    struct Case {
        const char* path;
        const char* out;
    };
    const Case cases[] = {
        {"/data/run/file.txt", "/data/run/out/file.txt"},
        {"C:\\x\\f.dat", "C:/x/out/f.dat"},
        {"/d/a.b.c", "/d/out/a.b.c"},
        // No extension: no trailing "." (that would name another file).
        {"/data/run/README", "/data/run/out/README"},
        {"/d/name.", "/d/out/name."},
        // A bare name stays relative.
        {"file.txt", "out/file.txt"},
        {"rel/file", "rel/out/file"},
    };
    for (const Case& c : cases) {
        char* r = addSubfolder(c.path, "out", false);
        ASSERT_NE(r, nullptr) << c.path;
        EXPECT_STREQ(r, c.out) << c.path;
    }
    std::string longPath = "/" + std::string(250, 'd') + "/file.txt";
    EXPECT_EQ(addSubfolder(longPath.c_str(), "out", false), nullptr);
    std::string tooLongToParse(300, 'x');
    EXPECT_EQ(addSubfolder(tooLongToParse.c_str(), "out", false), nullptr);
}

TEST(TbutilText, AddSubfolderCreatesTheFolder) {
    ScratchFolder scratch;
    std::string tmp = scratch.path;
    std::string file = tmp + "/plot.cfg";
    char* r = addSubfolder(file.c_str(), "Text & cfg files", true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), tmp + "/Text & cfg files/plot.cfg");
    struct stat st;
    ASSERT_EQ(stat((tmp + "/Text & cfg files").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The folder exists by now, and that must not count as a failure.
    EXPECT_NE(addSubfolder(file.c_str(), "Text & cfg files", true), nullptr);
}

// With lastOnly the text after the last dot is replaced, otherwise all from the first dot of the
// file name: x.tar.gz becomes x.tar.zip or x.zip. Dots in folder names do not count, nor does the
// leading dot of .bashrc. The new extension may come with or without its dot.
TEST(TbutilText, ReplaceExtension) {
    struct Case {
        const char* path;
        const char* ext;
        bool lastOnly;
        const char* out;
    };
    const Case cases[] = {
        {"/a.b/file", "txt", true, "/a.b/file.txt"},
        {"/a.b/file", ".txt", false, "/a.b/file.txt"},
        {"x.tar.gz", ".zip", true, "x.tar.zip"},
        {"x.tar.gz", "zip", false, "x.zip"},
        {".bashrc", "bak", false, ".bashrc.bak"},
        {".bashrc", "bak", true, ".bashrc.bak"},
        {"dir\\f.c", "o", true, "dir\\f.o"},
        {"d.x\\f", "o", true, "d.x\\f.o"},
        {"base.mec", ".data.txt", true, "base.data.txt"},
    };
    for (const Case& c : cases) {
        char* r = replaceExtension(c.path, c.ext, c.lastOnly);
        ASSERT_NE(r, nullptr) << c.path;
        EXPECT_STREQ(r, c.out) << c.path;
    }
    // 500 characters, a dot and 10 more make 511, the longest result; one more gives null, whether
    // or not the extension brings its own dot.
    std::string p500(500, 'p');
    char* fits = replaceExtension(p500.c_str(), std::string(10, 'e').c_str(), true);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(strlen(fits), 511u);
    EXPECT_EQ(replaceExtension(p500.c_str(), std::string(11, 'e').c_str(), true), nullptr);
    EXPECT_EQ(replaceExtension(p500.c_str(), ("." + std::string(11, 'e')).c_str(), true), nullptr);
}

TEST(TbutilText, LowerString) {
    EXPECT_STREQ(lowerString("MiXeD.TXT"), "mixed.txt");
    std::string fits(255, 'A');
    ASSERT_NE(lowerString(fits.c_str()), nullptr);
    EXPECT_EQ(std::string(lowerString(fits.c_str())), std::string(255, 'a'));
    // 255 characters is the limit; a longer text gives null instead of a cut one.
    EXPECT_EQ(lowerString(std::string(256, 'A').c_str()), nullptr);
}
