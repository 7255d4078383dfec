// Reading and surveying delimited measured-data text: line classes, the data block, titles,
// sigmas, header text and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "repo_fixture.h"
#include "ui_importdata.h"

namespace {

using Strings = std::vector<std::string>;

// Null strings become empty ones, so comparisons through this function can't tell the two apart.
// Tests that care read str directly.
Strings toStrings(ZStr* list) {
    Strings out;
    for (ZStr* s = list; s; s = s->next) out.push_back(s->str ? s->str : "");
    return out;
}

// No lines give a null list, which the survey must accept as an empty file. The caller deletes the
// result.
ZStr* linesOf(const Strings& lines) {
    ZStr* list = nullptr;
    for (const std::string& l : lines) zStrAppendS(list, l.c_str());
    return list;
}

// Owns its list and frees it at the end of the scope, also when an ASSERT returns early. It must
// not be copied, since both copies would delete the same list.
struct Lines {
    ZStr* list;
    explicit Lines(const Strings& l) : list(linesOf(l)) {}
    ~Lines() { zStrDelete(list); }
};

}  // namespace

// The result is the field count, or 0 when the line is not data. Empty fields count, so "1,2," has
// three, while a run of spaces is one separator. At least one real number is needed: "null" and
// "NaN" alone give 0. A number may start with a point but not end with one, and a comma separates
// fields even in "1,5".
TEST(ImportSurvey, ClassifiesDataLines) {
    struct Case {
        const char* line;
        int fields;
    } cases[] = {
        {"0.5, 1.2, NaN", 3},
        {"0.5\t\t1.2", 3},
        {"null\tNaN", 0},
        {"\t0.0\t0.1", 3},
        {"  1 2   3", 3},
        {"1,2,", 3},
        {"1\tA", 0},
        {"1.\t2", 0},
        {".5\t1e-3", 2},
        {"inf\t1", 0},
        {"1,5\t2", 3},
        {"", 0},
        {"   ", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDataLine(c.line, nullptr), c.fields) << c.line;
    }
    // With a null second argument the line is only counted. Otherwise the pieces are handed out
    // and the caller deletes them.
    ZStr* fields = nullptr;
    ASSERT_EQ(isDataLine("\t0.0\t0.1", &fields), 3);
    EXPECT_EQ(toStrings(fields), (Strings{"", "0.0", "0.1"}));
    zStrDelete(fields);
}

// Fields are split by hand: the pieces must be those the separator pattern gives, for every
// text over the characters that matter up to six long (empty pieces included).
TEST(ImportSurvey, SplitAgreesWithTheSeparatorPattern) {
    const char alphabet[] = " \t,\ra\f";
    // sizeof includes the terminating NUL, which leaves six letters.
    const int letters = (int)sizeof alphabet - 1;
    int checked = 0;
    for (int length = 0; length <= 6; length++) {
        int combinations = 1;
        for (int i = 0; i < length; i++) combinations *= letters;
        for (int k = 0; k < combinations; k++) {
            char text[8] = {0};
            // Reads k as a number in base 6, lowest digit first: length 2 and k = 8 give digits 2
            // and 1, so the text is a comma followed by a tab.
            for (int i = 0, rest = k; i < length; i++, rest /= letters) text[i] = alphabet[rest % letters];
            ZStr* ours = splitImportFields(text);
            ZStr* pattern = zStrSplit(importDataRegex, text);
            ASSERT_EQ(toStrings(ours), toStrings(pattern)) << "\"" << text << "\"";
            zStrDelete(ours);
            zStrDelete(pattern);
            checked++;
        }
    }
    // Lengths 0 to 6 give 1 + 6 + 36 + ... + 46656 = 55987 texts. The check guards against loops
    // that quietly stop running.
    EXPECT_GT(checked, 50000);
    ZStr* none = splitImportFields(nullptr);
    // A null text still gives one node, holding a null string, so callers always get a list.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->next, nullptr);
    EXPECT_EQ(none->str, nullptr);
    zStrDelete(none);
}

// The field conversion must give atof's double bit for bit, on its fast path and off it.
TEST(ImportSurvey, FieldNumbersAreAtofBitForBit) {
    // Picked around the limits of exact arithmetic: 1e22 is the largest power of ten a double
    // holds exactly, and 9007199254740993 is 2^53 + 1, which it can't hold. The rest are broken
    // exponents, words and trailing text.
    std::vector<std::string> texts = {"0", "-0", "+1", "0.1", ".5", "5.", "1e22", "1e23", "1e-22", "1e-23",
                                      "123456789012345", "1234567890123456", "0.000000000000000000000001",
                                      "9007199254740993", "2.5E+2", "1e", "1e+", "1.5e-", "-.25e1", "0x1A",
                                      "inf", "NaN", "", "abc", "12abc", "1e00022", "\r5", "1,5", "7.0e-5"};
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(53);
    for (int i = 0; i < 20000; i++) {
        char text[64];
        // Shifting by 11 leaves 53 random bits, which a double holds exactly. The exponent then
        // scales them by 2^-100 to 2^19.
        double v = std::ldexp((double)(random() >> 11), (int)(random() % 120) - 100);
        if (random() % 2) v = -v;
        snprintf(text, sizeof text, random() % 3 ? "%.*g" : "%.*e", 1 + (int)(random() % 17), v);
        texts.push_back(text);
        // Zero padding after the point produces fractions with leading zeros, such as 12.0034.
        snprintf(text, sizeof text, "%llu.%0*llu", (unsigned long long)(random() % 100000), 1 + (int)(random() % 12),
                 (unsigned long long)(random() % 1000000000000ULL));
        texts.push_back(text);
    }
    for (const std::string& t : texts) {
        double ours = importFieldNumber(t.c_str()), libc = atof(t.c_str());
        if (std::isnan(libc)) {
            // NaN is compared by kind only, since its bits may differ between two correct results.
            EXPECT_TRUE(std::isnan(ours)) << t;
        } else {
            // Comparing bytes also tells -0 from 0, which == would not.
            EXPECT_EQ(memcmp(&ours, &libc, sizeof ours), 0) << t << ": " << ours << " vs " << libc;
        }
    }
}

TEST(ImportSurvey, ClassifiesFields) {
    // Returns 1 for a number, -1 for an accepted gap and 0 for a refusal. The second argument lets
    // words such as NULL and nan pass as gaps, the third lets empty fields pass.
    EXPECT_EQ(isValidNumericField(nullptr, 1, 1), 0);
    EXPECT_EQ(isValidNumericField("", 1, 1), -1);
    EXPECT_EQ(isValidNumericField("", 1, 0), 0);
    EXPECT_EQ(isValidNumericField("NULL", 1, 1), -1);
    EXPECT_EQ(isValidNumericField("nan", 0, 1), 0);
    EXPECT_EQ(isValidNumericField(" -2.5E+3", 1, 1), 1);
    EXPECT_EQ(isValidNumericField("abc", 1, 1), 0);
}

TEST(ImportSurvey, FindsTheLastBlockAndCountsIt) {
    Lines file({"Time\tA\tB", "1\t2\t3", "", "2\t3\t4", "", "", "3\t4\t5", "", "text after"});
    EXPECT_EQ(guessFirstDataLineIndex(file.list), 1);
    ZTLVec<int> counts;
    int last = -1;
    // Blank lines inside the block neither end it nor lose its last lines.
    EXPECT_EQ(surveyDataLines(file.list, 1, &last, &counts), 3);
    EXPECT_EQ(last, 6);
    ASSERT_EQ(counts.count, 3);
    EXPECT_EQ(counts.vec[0], 3);

    Lines twoBlocks({"1\t2", "note", "3\t4", "5\t6"});
    // Text between data lines separates blocks, and the last block wins, so the answer is 2 and
    // not 0.
    EXPECT_EQ(guessFirstDataLineIndex(twoBlocks.list), 2);
    Lines none({"a", "", "b"});
    EXPECT_EQ(guessFirstDataLineIndex(none.list), -1);
}

// The survey of a file walks its lines once; it must find what the two steps find.
TEST(ImportSurvey, FileSurveyAgreesWithGuessAndCount) {
    const Strings files[] = {
        {"Time\tA\tB", "1\t2\t3", "", "2\t3\t4", "3\t4\t5", "text after"},
        {"1\t2\t3\t4\t5", "note", "1\t2", "0\t0", "3\t4", "", "x", "7\tnull\t8"},
        {"0\t0", "0\t0", "1\t1\t1", "head", "5\t5\t5\t5", "5", "0 0", "9\t9\t9\t9\t9\t9"},
        {"a", "", "b"},
        {"1,2,3,4,5,6", "t", "NaN\t1", "2,,3"},
        {},
    };
    for (const Strings& text : files) {
        Lines file(text);
        ImportSurvey survey;
        ASSERT_EQ(surveyImportData(file.list, kImportTraces, &survey), 1);
        // last starts equal to first, so a file without data expects -1 for both.
        int first = guessFirstDataLineIndex(file.list), last = first;
        ZTLVec<int> counts;
        // The count runs only when a block exists. Otherwise the survey must report no rows and no
        // columns.
        int counted = first >= 0 ? surveyDataLines(file.list, first, &last, &counts) : 0;
        // An empty file has no first line to name in a failure message.
        std::string where = text.empty() ? "(empty)" : text[0];
        EXPECT_EQ(survey.firstDataLineIndex, first) << where;
        EXPECT_EQ(survey.lastDataLineIndex, last) << where;
        EXPECT_EQ(survey.dataLineCount, counted) << where;
        ASSERT_EQ(survey.rowCountByCol.count, counts.count) << where;
        for (int c = 0; c < counts.count; c++) EXPECT_EQ(survey.rowCountByCol.vec[c], counts.vec[c]) << where;
    }
}

TEST(ImportSurvey, AllZeroLineEndsTheBlockButCountsFirst) {
    Lines file({"1\t2\t3", "0\t0\t0", "4\t5\t6"});
    ZTLVec<int> counts;
    int last = -1;
    EXPECT_EQ(surveyDataLines(file.list, 0, &last, &counts), 1);
    EXPECT_EQ(last, 0);
    Lines zeroFirst({"0\t0\t0", "1\t\t3"});
    // As the first line of the block, the zeros count as a normal row.
    EXPECT_EQ(surveyDataLines(zeroFirst.list, 0, &last, &counts), 2);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(counts.count, 3);
    // Only the first row has a value in the middle column. counts still held ones from the earlier
    // call, so the exact numbers here also show that it starts afresh.
    EXPECT_EQ(counts.vec[1], 1);
    EXPECT_EQ(counts.vec[2], 2);
}

TEST(ImportSurvey, TitlesSigmasAndHeader) {
    Lines file({"Sample 7", "sigma\t0.1\t0.2", "comment", "Time\tA\tB", "1\t2\t3", "2\t3\t4"});
    ImportSurvey s;
    ASSERT_EQ(surveyImportData(file.list, kImportTraces, &s), 1);
    // The line directly above the block supplies the titles, the one starting with "sigma" the
    // sigmas, and what remains above the data becomes the header text.
    EXPECT_EQ(s.firstDataLineIndex, 4);
    EXPECT_EQ(s.lastDataLineIndex, 5);
    EXPECT_EQ(s.dataLineCount, 2);
    EXPECT_EQ(s.maxDataLineCols, 3);
    EXPECT_EQ(s.labelsLine, 3);
    EXPECT_EQ(s.sigmaLine, 1);
    EXPECT_EQ(toStrings(s.dataColTitles), (Strings{"Time", "A", "B"}));
    EXPECT_EQ(toStrings(s.dataAvgSigma), (Strings{"sigma", "0.1", "0.2"}));
    ASSERT_NE(s.headerText, nullptr);
    EXPECT_STREQ(s.headerText, "Sample 7\ncomment\n");

    // A title line of the wrong width is not used; sigma one field short is not found.
    Lines shortTitles({"sigma\t0.1", "Time\tA", "1\t2\t3"});
    ImportSurvey t;
    ASSERT_EQ(surveyImportData(shortTitles.list, kImportTraces, &t), 1);
    // Both lines have two fields against three data columns, so neither is used. The titles are
    // made up, each sigma becomes "*", and the two lines end up in the header text.
    EXPECT_EQ(t.labelsLine, -1);
    EXPECT_EQ(t.sigmaLine, -1);
    EXPECT_EQ(toStrings(t.dataColTitles), (Strings{"Time", "S1", "S2"}));
    EXPECT_EQ(toStrings(t.dataAvgSigma), (Strings{"*", "*", "*"}));
    EXPECT_STREQ(t.headerText, "sigma\t0.1\nTime\tA\n");

    Lines spectra({"400\t1\t2", "500\t3\t4"});
    ImportSurvey w;
    // Without a title line there are no times for the spectra, so this type is refused where
    // traces would get made-up titles.
    ASSERT_EQ(surveyImportData(spectra.list, kImport3dSpectra, &w), 0);
    Lines noTitle({"1\t2"});
    ImportSurvey v;
    ASSERT_EQ(surveyImportData(noTitle.list, kImportTraces, &v), 1);
    // No leftover lines means a null pointer, not an empty string.
    EXPECT_EQ(v.headerText, nullptr);
}

// Repository exports of earlier versions wrote the sigma line's label in a cell of its own
// before the x column's "*": their average sigmas still reach their columns. A line one
// field too wide in any other way is not the sigma line.
TEST(ImportSurvey, SigmaLineOfAnOlderExportKeepsItsColumns) {
    // As the file reader gives them: without the tab that ends each line of the file.
    Lines old({"Sigma\t*\t0.25\t*", "Time\tA\tsigma", "1\t2\t0.5", "2\t3\t0"});
    ImportSurvey s;
    ASSERT_EQ(surveyImportData(old.list, kImportTraces, &s), 1);
    EXPECT_EQ(s.maxDataLineCols, 3);
    EXPECT_EQ(s.sigmaLine, 0);
    // The sigma line has four fields for three columns. Dropping the "*" after the label moves
    // 0.25 from the third place to the second, under A.
    EXPECT_EQ(toStrings(s.dataAvgSigma), (Strings{"Sigma", "0.25", "*"}));
    EXPECT_EQ(s.headerText, nullptr);

    Lines wide({"sigma\t0.1\t0.2\t0.3", "Time\tA\tB", "1\t2\t3"});
    ImportSurvey w;
    ASSERT_EQ(surveyImportData(wide.list, kImportTraces, &w), 1);
    // Also four fields, but the second is 0.1 and not "*", so dropping one would be a guess and
    // the line is left out.
    EXPECT_EQ(w.sigmaLine, -1);
    EXPECT_EQ(toStrings(w.dataAvgSigma), (Strings{"*", "*", "*"}));
}

TEST(ImportSurvey, ProposesSeriesFromTitles) {
    // A series needs at least two numeric titles after the first column, and no other words among
    // them except a sigma column, which is passed over.
    struct Case {
        Strings titles;
        int series;
    } cases[] = {
        {{"time", "0.1", "0.2", "0.5"}, 1},
        {{"Time", "sigma", "1", "2"}, 1},
        {{"time", "0.1", "A"}, 0},
        {{"time", "0.5"}, 0},
    };
    for (const Case& c : cases) {
        Lines titles(c.titles);
        EXPECT_EQ(titlesProposeSeries(titles.list), c.series) << c.titles[1];
    }
}

TEST(ImportSurvey, SpectraCornerTitle) {
    Lines file({"\t0.0\t0.1", "400\t1\t2", "500\t3\t4"});
    ImportSurvey s;
    ASSERT_EQ(surveyImportData(file.list, kImport3dSpectra, &s), 1);
    // The survey rewrites the caller's list here: the blank corner cell gets a title, so the line
    // has a name for each column.
    EXPECT_STREQ(file.list->str, "wave/t\t0.0\t0.1");
    EXPECT_EQ(s.firstDataLineIndex, 1);
    EXPECT_EQ(s.labelsLine, 0);
    EXPECT_EQ(toStrings(s.dataColTitles), (Strings{"wave/t", "0.0", "0.1"}));
    EXPECT_EQ(s.headerText, nullptr);
}

TEST(ImportSurvey, RefusesNumericSpectraCornerNamingTheLine) {
    // A number in the corner cell would be glued to the corner title and the first
    // time of the title line lost.
    Lines file({"5\t0.0\t0.1", "400\t1\t2", "500\t3\t4"});
    ImportSurvey s;
    EXPECT_EQ(surveyImportData(file.list, kImport3dSpectra, &s), 0);
    // The message counts lines from 1, unlike the indexes in the survey.
    EXPECT_NE(std::string(s.refusal).find("Line 1"), std::string::npos) << s.refusal;
    // A refusal must leave the caller's lines as they were.
    EXPECT_STREQ(file.list->str, "5\t0.0\t0.1");
}

TEST(ImportSurvey, MadeUpTitlesByType) {
    Lines file({"400\t1\t2"});
    ImportSurvey s;
    ASSERT_EQ(surveyImportData(file.list, kImport2dSpectra, &s), 1);
    // With no title line the x column is named by the import type: "Wave" here, "Time" for traces.
    EXPECT_EQ(toStrings(s.dataColTitles), (Strings{"Wave", "S1", "S2"}));
    EXPECT_EQ(s.importing2dSpectra, 1);
}

TEST(ImportSurvey, Refusals) {
    std::string wide, wideTraces;
    // 2001 columns, one more than the limit named in the refusal.
    for (int c = 0; c < 2001; c++) wide += c ? "\t1" : "1";
    // 201 columns are too many for traces and 2D spectra, while 3D spectra of that size pass at
    // the end of this test.
    for (int c = 0; c < 201; c++) wideTraces += c ? "\t1" : "1";
    std::string narrowSpectra = wideTraces;
    struct Case {
        Strings lines;
        int type;
        const char* refusal;
    } cases[] = {
        {{wide}, kImport3dSpectra,
         "Your data appears to contain more than 2000 columns.  Please average the data appropriately "
         "before importing."},
        {{wideTraces}, kImportTraces, "The data appears to be in an unsupported format."},
        {{wideTraces}, kImport2dSpectra, "The data appears to be in an unsupported format."},
        {{"time\tA", "1\t2"}, kImport2dSpectra,
         "You are attempting to import 2D spectra, but the 'wave' column title does not exist."},
    };
    for (const Case& c : cases) {
        Lines file(c.lines);
        ImportSurvey s;
        EXPECT_EQ(surveyImportData(file.list, c.type, &s), 0);
        EXPECT_STREQ(s.refusal, c.refusal);
    }
    Lines fine({"\t" + narrowSpectra, "400\t" + narrowSpectra});
    ImportSurvey s;
    EXPECT_EQ(surveyImportData(fine.list, kImport3dSpectra, &s), 1);
    // The leading tab adds a blank corner cell, so 201 values make 202 columns.
    EXPECT_EQ(s.maxDataLineCols, 202);
    Lines wave({"Wavelength\tA", "400\t2"});
    ImportSurvey w;
    // "Wavelength" satisfies the check for a 'wave' title, so neither case nor the rest of the
    // word matters.
    EXPECT_EQ(surveyImportData(wave.list, kImport2dSpectra, &w), 1);
}

TEST(ImportSurvey, ReadsLineEndsAlike) {
    ScratchFolder dir;
    // The same text with LF, CRLF and lone CR line ends. Trailing blanks go, and the final line
    // end leaves one empty entry after the last line.
    const char* forms[] = {"a \n\n1\t2\n", "a \r\n\r\n1\t2\r\n", "a \r\r1\t2\r"};
    for (const char* bytes : forms) {
        writeBytes(dir.file("d.txt"), bytes);
        ZStr* lines = readDataFile(dir.file("d.txt").c_str());
        EXPECT_EQ(toStrings(lines), (Strings{"a", "", "1\t2", ""})) << bytes;
        zStrDelete(lines);
    }
    // A file that can't be opened gives a null list, which sets it apart from an empty line.
    EXPECT_EQ(readDataFile(dir.file("missing.txt").c_str()), nullptr);
    // Blank lines keep the form a split gives them: an empty line a null string, a line of
    // white space an empty one; a NUL byte is read as a blank.
    writeBytes(dir.file("d.txt"), std::string("  \n\n\t\r1\0002 \r\n", 12));
    ZStr* lines = readDataFile(dir.file("d.txt").c_str());
    // The file was written with an explicit length of 12 because of the NUL inside it. Its five
    // entries are two spaces, nothing, a tab, "1 2" and the empty rest after the last CRLF.
    ASSERT_EQ(zStrCount(lines), 5);
    EXPECT_STREQ(lines->get(0)->str, "");
    EXPECT_EQ(lines->get(1)->str, nullptr);
    EXPECT_STREQ(lines->get(2)->str, "");
    EXPECT_STREQ(lines->get(3)->str, "1 2");
    EXPECT_EQ(lines->get(4)->str, nullptr);
    zStrDelete(lines);
}

// A file without a line of numbers is surveyed, but says why it gives no data: the last line
// with fields, its first field that is no number and its column count.
TEST(ImportSurvey, NoDataNamesTheLineColumnAndCount) {
    struct Case {
        Strings lines;
        const char* why;
    } cases[] = {
        {{"this file holds no numbers", "none at all", ""},
         "No block of numbers was found in the file.  Line 2 has 3 columns, and its column 1 (\"none\") is "
         "not a number."},
        {{"A\ttime\tname", "0.5\t0\tfirst", "0.4\t1\tsecond"},
         "No block of numbers was found in the file.  Line 3 has 3 columns, and its column 3 (\"second\") is "
         "not a number."},
        {{"", ""}, "No block of numbers was found in the file: it holds no text."},
        {{"Time\tA", "1\t2"}, ""},
    };
    for (const Case& c : cases) {
        Lines file(c.lines);
        ImportSurvey s;
        // Lack of data is not a refusal: the survey still returns 1, so a caller has to look at
        // noData as well.
        EXPECT_EQ(surveyImportData(file.list, kImportTraces, &s), 1);
        // Blank lines are passed over when choosing the line to name, and lines and columns count
        // from 1. In "0.4\t1\tsecond" the first two fields are numbers, so column 3 is quoted. The
        // text is empty once a block is found.
        EXPECT_STREQ(s.noData, c.why);
    }
}
