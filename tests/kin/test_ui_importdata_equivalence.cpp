// The import reads a file once into one block, splits, classifies and converts each field in
// one pass and keeps the survey's numbers for the import. Here a plain reading of the same
// files, built only on the separator pattern, isValidNumericField and atof, must give the
// same survey, the same traces bit for bit and the same spectra matrix, on files full of
// the fields that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kin_data.h"
#include "kineticbase.h"
#include "repo_fixture.h"
#include "tbutil_text.h"
#include "ui_importdata.h"

namespace {

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The plain reading
// ---------------------------------------------------------------------------

// The file's lines: CR LF and lone CR end lines, NUL reads as a blank, trailing white space goes.
Strings plainLines(const std::string& bytes) {
    // First pass: every kind of line end becomes '\n', so that the second pass has one character
    // to look for. Both passes work on the whole text in memory, with no regard to speed.
    std::string text;
    for (size_t i = 0; i < bytes.size(); i++) {
        char c = bytes[i];
        if (c == '\r') {
            c = '\n';
            // Steps over the LF of a CR LF pair, so the pair ends one line. Without it each CR LF
            // would add an empty line and shift every later line index.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
        }
        text += c == 0 ? ' ' : c;
    }
    Strings lines;
    size_t start = 0;
    // Text with n line ends gives n + 1 lines: "a\nb\n" yields "a", "b" and an empty last line,
    // and an empty file yields one empty line. The tests compare counts, so these empty lines
    // matter.
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The fields by the separator pattern itself.
Strings plainFields(const std::string& line) {
    Strings out;
    // The cast is there because chompWhiteLeading takes a char*; the split starts at what it
    // returns, so leading blanks make no empty first field. The list belongs to this function and
    // is deleted once its strings are copied.
    ZStr* fields = zStrSplit(importDataRegex, chompWhiteLeading((char*)line.c_str(), 0));
    // A null string is kept as an empty field rather than skipped, because later code finds
    // columns by their position in this vector.
    for (ZStr* f = fields; f; f = f->next) out.push_back(f->str ? f->str : "");
    zStrDelete(fields);
    return out;
}

// 1 when nothing but white space is on the line. Blank lines neither start, end nor count in a
// block, so each loop over lines asks this first.
int plainIsBlank(const std::string& line) { return !*chompWhiteLeading((char*)line.c_str(), 0); }

// The field count of a data line, else 0.
int plainDataLine(const std::string& line) {
    // One field of kind 0 disqualifies the whole line. Fields of the other kinds keep it, but only
    // kind 1 is counted as numeric, and a line without any numeric field returns 0 however many
    // fields it has.
    if (plainIsBlank(line)) return 0;
    Strings f = plainFields(line);
    int numeric = 0;
    for (const std::string& field : f) {
        int kind = isValidNumericField(field.c_str(), 1, 1);
        if (kind == 0) return 0;
        numeric += kind == 1;
    }
    return numeric ? (int)f.size() : 0;
}

// Line numbers count from 0 and include blank lines; -1 means no data were found. counted leaves
// blank lines out, so it can be less than last - first + 1. counts holds, for each column, how
// many counted lines have a numeric field there.
struct PlainSurvey {
    int first = -1, last = -1, counted = 0;
    std::vector<int> counts;
};

// The last block of data lines and its count, as the two steps of the survey describe them.
PlainSurvey plainSurvey(const Strings& lines, int from = -1) {
    PlainSurvey s;
    int previous = 0;
    for (int i = 0; i < (int)lines.size() && from < 0; i++) {
        if (plainIsBlank(lines[(size_t)i])) continue;
        int data = plainDataLine(lines[(size_t)i]) > 0;
        // Each change from other text to data overwrites first, so the last block wins. Blank
        // lines were skipped before previous is touched, so a block runs on across them.
        if (data && !previous) s.first = i;
        previous = data;
    }
    if (from >= 0) s.first = from;
    s.last = s.first;
    if (s.first < 0) return s;
    // Columns past 2048 are not counted; the same limit cuts the result at the end, so a very wide
    // line can't write outside the vector.
    std::vector<int> counters(2048, 0);
    int widest = 0;
    for (int i = s.first; i < (int)lines.size(); i++) {
        if (plainIsBlank(lines[(size_t)i])) continue;
        int n = plainDataLine(lines[(size_t)i]);
        if (!n) break;
        Strings f = plainFields(lines[(size_t)i]);
        // Stays 1 only while every field converts to zero. atof gives 0 for text it can't convert,
        // so a missing value beside a zero time counts as zero too, while NaN does not.
        int zero = 1;
        for (const std::string& field : f) zero &= atof(field.c_str()) == 0.0;
        // An all-zero line ends the counting unless it is the first one, since a block may well
        // begin with zero at time zero.
        if (s.counted > 0 && zero) break;
        for (int c = 0; c < n && c < 2048; c++) counters[(size_t)c] += isValidNumericField(f[(size_t)c].c_str(), 1, 1) == 1;
        s.last = i;
        widest = std::max(widest, n);
        s.counted++;
    }
    // As many entries as the widest counted line has fields, so a column that only some lines
    // reach still gets its own count.
    s.counts.assign(counters.begin(), counters.begin() + std::min(widest, 2048));
    return s;
}

// One point: time, value and sigma. A sigma of -1 marks a column that has no sigma column mapped
// to it.
struct PlainPoint {
    double x, y, s;
};

// One column's points as the import describes them: accepted, averaged in groups of n and
// put in ascending time.
std::vector<PlainPoint> plainTrace(const Strings& lines, int first, int count, int xCol, int valueCol, int sigmaCol,
                                   int n, double offset) {
    // Three steps whose order matters: accept points line by line, average them in file order,
    // then sort the averages by time.
    std::vector<PlainPoint> points;
    int read = 0;
    for (int i = first; i < (int)lines.size() && read < count; i++) {
        if (plainIsBlank(lines[(size_t)i])) continue;
        // Counts each line that isn't blank, even one whose point is refused below, because count
        // is the survey's number of data lines and not a number of points.
        read++;
        Strings f = plainFields(lines[(size_t)i]);
        // A column the line doesn't reach reads as 0, as does an empty or non-numeric field
        // through atof.
        auto value = [&](int c) { return c >= 0 && c < (int)f.size() ? atof(f[(size_t)c].c_str()) : 0.0; };
        double x = value(xCol) + offset;
        // The offset is already in x here: with -1.5, time 1 becomes -0.5 and is dropped while
        // time 2 becomes 0.5 and stays. The range is written as a negation so that a NaN time, for
        // which both comparisons are false, is refused as well. A line too short for the value
        // column gives no point.
        if (!(x >= 0 && x <= 1e10) || valueCol >= (int)f.size()) continue;
        // A field of kind -1 gives no point at all; converted by atof, "null" would otherwise
        // enter the trace as a real 0.
        if (isValidNumericField(f[(size_t)valueCol].c_str(), 1, 1) == -1) continue;
        // Column 0 holds the times here, so only a column above 0 can be a sigma column.
        double s = sigmaCol > 0 ? value(sigmaCol) : -1;
        // A sigma of 0, whether written so or left by an empty or absent field, becomes 1. NaN is
        // not equal to 0 and stays NaN, which sameBits allows for.
        points.push_back({x, value(valueCol), s == 0 ? 1.0 : s});
    }
    std::vector<PlainPoint> groups;
    // Groups follow the file order and the last may be short: five points with n = 2 make groups
    // of 2, 2 and 1. m is the group's real size, so the short one is still a true mean.
    for (size_t g = 0; g < points.size(); g += (size_t)n) {
        size_t end = std::min(points.size(), g + (size_t)n);
        double sx = 0, sy = 0, ss = 0, m = (double)(end - g);
        for (size_t i = g; i < end; i++) {
            sx += points[i].x;
            sy += points[i].y;
            ss += points[i].s * points[i].s;
        }
        // The sigma of a mean is the root of the summed squares over the group size: 0.3 and 0.4
        // give 0.5 / 2 = 0.25. With n = 1 the sigma is passed on as it is, since squaring and
        // rooting could change its last bit and would turn -1 into 1.
        groups.push_back({sx / m, sy / m, n == 1 ? points[g].s : sqrt(ss) / m});
    }
    // Sorting after the averaging gives other points than sorting before it. Times 3, 2, 1 with n
    // = 2 give means 2.5 and 1, sorted to 1 and 2.5; sorted first they would give 1.5 and 3. The
    // stable sort keeps equal times in file order, and no NaN time gets this far to upset the
    // comparison.
    std::stable_sort(groups.begin(), groups.end(), [](const PlainPoint& a, const PlainPoint& b) { return a.x < b.x; });
    return groups;
}

// Stricter than ==, which takes -0 and +0 for equal, and looser in one point: any two NaNs match,
// whatever their bits.
int sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// ---------------------------------------------------------------------------
// The files
// ---------------------------------------------------------------------------

struct File {
    // what names the case in failure messages; bytes is written to disk as it stands, line ends
    // included.
    const char* what;
    std::string bytes;
};

// Puts end after every line, the last one too, so files made this way are read as having one more,
// empty line.
std::string joined(const Strings& lines, const char* end) {
    std::string s;
    for (const std::string& l : lines) s += l + end;
    return s;
}

// Each entry aims at one way in which a quick reader could part from the plain one. Several tests
// walk this list, and longBlockFiles extends it, so a case added here is checked by all of them.
std::vector<File> trickyFiles() {
    std::vector<File> files;
    // Numbers at the edges of a double: the smallest subnormal, a value that overflows to
    // infinity, one near the largest double, negative zero, and digits beyond what a double holds,
    // where a converter must round exactly as atof does.
    files.push_back({"exponents and signs",
                     joined({"time\tA\tB", "0\t1e-300\t+1", "1e-3\t-2.5E+2\t-0", "2E0\t.5e1\t+.25",
                             "3.0\t4.9406564584124654e-324\t1e400", "4\t1e0005\t-1e-0005",
                             "5\t123456789012345678901\t0.30000000000000004441", "6\t2.2250738585072011e-308\t7e22",
                             "7\t1e23\t8.98846567431158e307"},
                            "\n")});
    // Mixes the separators with leading blanks and with doubled and trailing commas, so that the
    // number and position of the fields are tested and not just their values.
    files.push_back({"blanks, tabs, commas and empty fields",
                     joined({"  time A   B", "  1  2   3", "4\t\t5", "6 ,7,", "\t8\t9", "10 \t 11 \t12", " ,13, 14",
                             "15,,16"},
                            "\n")});
    // Reads as six lines: the titles, "1 2", an empty line, "3 4", "5 6" after the lone CR, and an
    // empty line after the final one.
    files.push_back({"CR LF and lone CR", "time\tA\r\n1\t2\r\n\r\n3\t4\r5\t6\r"});
    // Missing values stand in turn in the value, sigma and time columns, which plainTrace treats
    // differently: no point, a sigma of 1 or NaN, or a refused time.
    files.push_back({"missing values", joined({"time\tA\tsigma", "1\tnull\t0.1", "2\tNaN\tNaN", "3\tNULL\t",
                                               "4\t5\tnan", "5\t6\t0", "NaN\t7\t0.2", "\t8\t0.3"},
                                              "\n")});
    files.push_back({"quoted fields and comments before the data",
                     joined({"# exported 2026", "\"time\"\t\"A\"", "\"1\"\t\"2\"", "# the data", "time\tA", "1\t2",
                             "2\t3", "", "3\t4"},
                            "\n")});
    files.push_back({"non-numeric cells end blocks",
                     joined({"time\tA", "1\t2", "2\tabc", "x\ty", "3\t4", "4\t5.", "5\t6", "6\t7", "inf\t1"}, "\n")});
    // The first line is all zero as well but is kept, being the first; only the third line ends
    // the count.
    files.push_back({"an all-zero line ends the block", joined({"0\t0", "1\t1", "0\t0.0", "2\t2"}, "\n")});
    files.push_back({"hex, commas as decimal marks, trailing junk",
                     joined({"time\tA\tB", "1\t0x1A\t2", "1,5\t2\t3", "2\t3\t4e", "3\t1.2.3\t4", "4\t5\t6"}, "\n")});
    // The times descend, so averaging before or after the sort shows in the result, and the middle
    // line's empty sigma must become 1.
    files.push_back({"sigma line, header, descending times",
                     joined({"Run 7", "sigma\t0.1\t0.2", "time\tA\tsigma", "3\t1\t0.5", "2\t2\t", "1\t3\t0.25"}, "\n")});
    // The length is given because a string built from the pointer alone would end at the first
    // NUL. sizeof counts the literal's own terminating NUL, hence the - 1.
    static const char kNul[] = "time\tA\n1\t2\0\n2\t3\0 \n3\t4";
    files.push_back({"NUL bytes and a last line without its end", std::string(kNul, sizeof kNul - 1)});
    // The last two files have no data line, so they test the survey's refusal and its indexes
    // where nothing is found.
    files.push_back({"nothing but text", "a\nb\n"});
    files.push_back({"empty", ""});
    return files;
}

std::string describe(const File& f) { return f.what; }

}  // namespace

// The survey of the fast reading and of the plain one agree on every file and type, and the
// list form of the same lines gives the same survey.
TEST(ImportEquivalence, SurveyAgreesWithThePlainReading) {
    ScratchFolder dir;
    for (const File& f : trickyFiles()) {
        writeBytes(dir.file("f.txt"), f.bytes);
        for (int type : {kImportTraces, kImport3dSpectra, kImport2dSpectra}) {
            DataLines fast;
            ASSERT_EQ(fast.readFile(dir.file("f.txt").c_str()), 1);
            Strings plain = plainLines(f.bytes);
            // The counts must match before the lines are compared, or the loop could index past
            // the end of plain.
            ASSERT_EQ(fast.count(), (int)plain.size()) << describe(f);
            for (int i = 0; i < fast.count(); i++) ASSERT_EQ(fast.line(i), plain[(size_t)i]) << describe(f);
            ImportSurvey s, listed;
            ZStr* list = fast.toList();
            int ok = surveyImportData(fast, type, &s);
            ASSERT_EQ(surveyImportData(list, type, &listed), ok) << describe(f);
            // Compared even when both surveys refuse, so the two forms must give the same reason
            // as well as the same verdict.
            EXPECT_STREQ(s.refusal, listed.refusal) << describe(f);
            if (ok) {
                // A spectra file whose data start at line 0 has its corner title now.
                EXPECT_EQ(std::string(fast.line(0)), list->str ? list->str : "") << describe(f);
                PlainSurvey p = plainSurvey(plain);
                if (type == kImport3dSpectra && p.first == 0) p = plainSurvey(plain, 1);
                EXPECT_EQ(s.firstDataLineIndex, p.first) << describe(f) << " type " << type;
                EXPECT_EQ(s.lastDataLineIndex, p.last) << describe(f) << " type " << type;
                EXPECT_EQ(s.dataLineCount, p.counted) << describe(f) << " type " << type;
                ASSERT_EQ(s.rowCountByCol.count, (int)p.counts.size()) << describe(f);
                for (int c = 0; c < s.rowCountByCol.count; c++) EXPECT_EQ(s.rowCountByCol.vec[c], p.counts[(size_t)c]);
                EXPECT_EQ(s.maxDataLineCols, listed.maxDataLineCols);
                EXPECT_EQ(s.labelsLine, listed.labelsLine);
                EXPECT_EQ(s.sigmaLine, listed.sigmaLine);
                EXPECT_EQ(zStrCount(s.dataColTitles), zStrCount(listed.dataColTitles));
                for (int c = 0; c < zStrCount(s.dataColTitles); c++) {
                    EXPECT_STREQ(s.dataColTitles->getS(c), listed.dataColTitles->getS(c));
                }
                // The "-" stands in for a null header, so that two missing headers compare as
                // equal.
                EXPECT_STREQ(s.headerText ? s.headerText : "-", listed.headerText ? listed.headerText : "-");
            }
            zStrDelete(list);
        }
    }
}

// Every mapped column of every file gives the plain reading's points bit for bit, through the
// survey's numbers and through the text, with and without averaging and offsets.
TEST(ImportEquivalence, TracesAreThePlainReadingsBitForBit) {
    ScratchFolder dir;
    // Counts the traces that were really compared, as files without data and empty columns are
    // skipped below.
    int compared = 0;
    for (const File& f : trickyFiles()) {
        writeBytes(dir.file("f.txt"), f.bytes);
        DataLines lines;
        ASSERT_EQ(lines.readFile(dir.file("f.txt").c_str()), 1);
        ImportSurvey s;
        if (!surveyImportData(lines, kImportTraces, &s) || s.dataLineCount == 0) continue;
        Strings plain = plainLines(f.bytes);
        for (int n : {1, 2, 3}) {
            for (double offset : {0.0, -1.5}) {
                // Runs once without sigma and once with the last column as sigma. In the second
                // run that column is left out of the values and each remaining column is given it;
                // a two-column file then has no value column left.
                for (int sigmaCol : {-1, s.maxDataLineCols - 1}) {
                    std::vector<int> valueCols, sigmaCols;
                    for (int c = 1; c < s.maxDataLineCols; c++) {
                        if (c == sigmaCol) continue;
                        valueCols.push_back(c);
                        sigmaCols.push_back(sigmaCol > c ? sigmaCol : -1);
                    }
                    // With the survey's numbers the import can use values already converted; with
                    // null it has to convert the text again. Both ways are held to the same plain
                    // points.
                    for (const ImportNumbers* numbers : {(const ImportNumbers*)&s.numbers, (const ImportNumbers*)nullptr}) {
                        // The result has one entry per value column, in the same order, and the
                        // test deletes the traces itself.
                        std::vector<KineticTrace*> traces = importDataToKineticTraces(
                            lines, s.dataLineCount, s.firstDataLineIndex, 0, valueCols, sigmaCols, n, offset, numbers);
                        for (size_t k = 0; k < valueCols.size(); k++) {
                            std::vector<PlainPoint> want = plainTrace(plain, s.firstDataLineIndex, s.dataLineCount, 0,
                                                                      valueCols[k], sigmaCols[k], n, offset);
                            std::string where = describe(f) + ", column " + std::to_string(valueCols[k]) + ", n " +
                                                std::to_string(n) + (numbers ? ", numbers" : ", text");
                            KineticTrace* t = traces[k];
                            // A column with no accepted point must give a null trace, not an empty
                            // one. The delete does nothing for null and frees the trace if the
                            // expectation failed.
                            if (want.empty()) {
                                EXPECT_EQ(t, nullptr) << where;
                                delete t;
                                continue;
                            }
                            ASSERT_NE(t, nullptr) << where;
                            ASSERT_EQ(t->cols, (int)want.size()) << where;
                            EXPECT_EQ(t->sigma != nullptr, sigmaCols[k] > 0) << where;
                            for (size_t i = 0; i < want.size(); i++) {
                                EXPECT_TRUE(sameBits(t->time[i], want[i].x)) << where << " point " << i;
                                EXPECT_TRUE(sameBits(t->data[i], want[i].y)) << where << " point " << i;
                                if (t->sigma) {
                                    EXPECT_TRUE(sameBits(t->sigma[i], want[i].s)) << where << " point " << i;
                                }
                                EXPECT_EQ(t->derivs[i], 0.0);
                            }
                            compared++;
                            delete t;
                        }
                    }
                }
            }
        }
    }
    // Keeps the test from passing with little or nothing compared, for instance if every survey
    // began to refuse.
    EXPECT_GT(compared, 100);
}

// A spectra matrix read through the survey's numbers is the plain reading's matrix.
TEST(ImportEquivalence, SpectraMatrixIsThePlainReading) {
    ScratchFolder dir;
    // The first file has wavelengths down the side in descending order, so its matrix is both
    // turned over and reversed; the second has times down the side and a short row; the third must
    // be refused for its order.
    const std::vector<File> files = {
        {"empty corner, wavelengths down the side",
         joined({"\t0\t1e-3\t2.5e-3", "600\t1\t2\t3", "", "598\t4\tnull\t6", "596,7,8,", "594 1e-300 -0 NaN"}, "\r\n")},
        {"time rows", joined({"time/w\t350\t352", "0.0\t1\t2", "0.1\t3", "0.2\t5\t6"}, "\n")},
        {"an unordered line refuses", joined({"\t0\t1", "400\t1\t2", "402\t1\t2", "401\t1\t2"}, "\n")},
    };
    for (const File& f : files) {
        writeBytes(dir.file("m.txt"), f.bytes);
        DataLines lines;
        ASSERT_EQ(lines.readFile(dir.file("m.txt").c_str()), 1);
        ImportSurvey s;
        ASSERT_EQ(surveyImportData(lines, kImport3dSpectra, &s), 1) << describe(f);
        SpectraMatrix fast, text;
        // The same matrix is read twice, through the converted numbers and from the text alone,
        // and both readings must agree on success or refusal.
        int ok = readSpectraMatrix(lines, s.firstDataLineIndex, s.dataLineCount, s.dataColTitles, 0, &fast, &s.numbers);
        EXPECT_EQ(readSpectraMatrix(lines, s.firstDataLineIndex, s.dataLineCount, s.dataColTitles, 0, &text), ok);
        // The plain matrix: the first field of each line, the absorbances by atof where numeric.
        Strings plain = plainLines(f.bytes);
        std::vector<double> axis;
        std::vector<std::vector<double>> rows;
        // The first title is the corner above the side axis, so the number of value columns is one
        // less.
        int h = zStrCount(s.dataColTitles) - 1;
        for (int i = s.firstDataLineIndex; i < (int)plain.size() && (int)rows.size() < s.dataLineCount; i++) {
            if (plainIsBlank(plain[(size_t)i])) continue;
            Strings fields = plainFields(plain[(size_t)i]);
            axis.push_back(atof(fields[0].c_str()));
            // Cells that are absent or not numeric stay 0, keeping each row at full width: "4 null
            // 6" gives 4, 0, 6.
            std::vector<double> row((size_t)h, 0.0);
            for (int c = 0; c < h && c + 1 < (int)fields.size(); c++) {
                if (isValidNumericField(fields[(size_t)c + 1].c_str(), 1, 1) == 1) row[(size_t)c] = atof(fields[(size_t)c + 1].c_str());
            }
            rows.push_back(row);
        }
        // The side axis needs two or more values that run strictly one way, the direction being
        // set by the first two. For 400, 402, 401 the first step rises and the next falls, so the
        // matrix is refused.
        int ordered = axis.size() >= 2 && axis[0] != axis[1];
        for (size_t i = 1; i < axis.size() && ordered; i++) {
            ordered = axis[1] > axis[0] ? axis[i] > axis[i - 1] : axis[i] < axis[i - 1];
        }
        EXPECT_EQ(ok, ordered) << describe(f);
        if (!ok) continue;
        // A corner title beginning with "time", in any case, means the rows are times and the
        // wavelengths are the other titles; otherwise the side axis holds the wavelengths.
        int timeRows = !strncasecmp(s.dataColTitles->str, "time", 4);
        std::vector<double> wavelengths = timeRows ? std::vector<double>() : axis;
        if (timeRows) {
            for (ZStr* t = s.dataColTitles->next; t; t = t->next) wavelengths.push_back(atof(t->str));
        }
        int reverse = wavelengths.front() > wavelengths.back();
        ASSERT_EQ(fast.spectra.rows, text.spectra.rows);
        ASSERT_EQ(fast.spectra.cols, text.spectra.cols);
        for (int i = 0; i < fast.spectra.rows; i++) {
            for (int j = 0; j < fast.spectra.cols; j++) {
                // The matrix has a row per time and a column per wavelength, ascending. For the
                // file running 600, 598, 596, 594, column 0 takes w = 4 - 1 - 0 = 3, the line of
                // 594, so element (0, 0) is that line's first value, 1e-300.
                int w = reverse ? fast.spectra.cols - 1 - j : j;
                double want = timeRows ? rows[(size_t)i][(size_t)w] : rows[(size_t)w][(size_t)i];
                EXPECT_TRUE(sameBits(fast.spectra.getD(i, j), want)) << describe(f) << " " << i << "," << j;
                EXPECT_TRUE(sameBits(text.spectra.getD(i, j), want)) << describe(f) << " " << i << "," << j;
            }
        }
        EXPECT_EQ(fast.times, text.times);
        EXPECT_EQ(fast.wavelengths, text.wavelengths);
    }
}

// Lines longer than the reading's first buffer and files without a line end at all.
TEST(ImportEquivalence, ReadsLongLinesAndFilesWithoutLineEnds) {
    ScratchFolder dir;
    std::string wide = "0";
    // Makes a single line of 300000 fields, well over a million bytes long.
    for (int c = 1; c < 300000; c++) wide += "\t" + std::to_string(c % 97) + ".5";
    // The wide line comes without any line end, then twice with different ends. A lone "\r" must
    // give two empty lines and "\n\n" three.
    for (const std::string& bytes : {wide, wide + "\n" + wide + "\r\n", std::string("\r"), std::string("\n\n")}) {
        writeBytes(dir.file("w.txt"), bytes);
        DataLines lines;
        ASSERT_EQ(lines.readFile(dir.file("w.txt").c_str()), 1);
        Strings plain = plainLines(bytes);
        ASSERT_EQ(lines.count(), (int)plain.size());
        for (int i = 0; i < lines.count(); i++) EXPECT_EQ(lines.line(i), plain[(size_t)i]);
    }
    DataLines none;
    // A file that can't be opened returns 0, unlike an empty file, which the other tests read with
    // a result of 1.
    EXPECT_EQ(none.readFile(dir.file("missing.txt").c_str()), 0);
}

namespace {

// Files whose data blocks are long enough for the streamed survey to drop lines: a block
// that another follows (read again), blank lines and CR LF inside the last block, an
// all-zero line that ends the counting, a spectra matrix from line 0.
std::vector<File> longBlockFiles() {
    std::vector<File> files = trickyFiles();
    // Rows of three fields whose third is "null" when i is a multiple of 7 and empty otherwise, so
    // column 2 never holds a number: i = 7 gives 7, 3.625000 and null.
    auto rows = [](int from, int n, const char* end) {
        std::string s;
        for (int i = from; i < from + n; i++) {
            s += std::to_string(i) + "\t" + std::to_string(i * 0.5 + 0.125) + "\t" + (i % 7 ? "" : "null") + end;
        }
        return s;
    };
    files.push_back({"a block another follows", "# head\ntime\tA\tB\n" + rows(0, 20, "\n") + "note\n\ntime\tA\tB\n" +
                                                    rows(100, 30, "\n")});
    files.push_back({"blank lines and CR LF in the block", "time\tA\tB\r\n" + rows(0, 12, "\r\n") + "\r\n\r\n" +
                                                               rows(50, 12, "\r\n") + "0\t0\t0\r\n" + rows(90, 6, "\r\n")});
    files.push_back({"two blocks of numbers only", rows(0, 15, "\n") + "x\n" + rows(40, 15, "\n")});
    std::string matrix = "\t0.1\t0.2\t0.3\n";
    for (int i = 0; i < 20; i++) matrix += std::to_string(300 + i) + "\t1\t2\t" + std::to_string(i) + "\n";
    files.push_back({"a spectra matrix from line 0", matrix});
    return files;
}

// The survey's every result, as text, for comparing two surveys.
std::string surveyText(const ImportSurvey& s) {
    // One string per survey lets a single comparison cover all these results and print both in
    // full on failure. The converted numbers are not in it; the streamed test compares those bit
    // by bit.
    std::string t = std::string(s.refusal) + "|" + s.noData + "|";
    for (int v : {s.firstDataLineIndex, s.lastDataLineIndex, s.dataLineCount, s.maxDataLineCols, s.sigmaLine,
                  s.labelsLine, s.importing2dSpectra, s.proposeSeries}) {
        t += std::to_string(v) + " ";
    }
    for (int c = 0; c < s.rowCountByCol.count; c++) t += std::to_string(s.rowCountByCol.vec[c]) + ",";
    for (ZStr* z : {s.dataColTitles, s.dataAvgSigma}) {
        // A null title is written as "null" so that it differs from an empty one.
        for (; z; z = z->next) t += std::string("[") + (z->str ? z->str : "null") + "]";
    }
    return t + "|" + (s.headerText ? s.headerText : "-");
}

}  // namespace

// A file read and surveyed at once, a piece at a time, gives the survey, the numbers, the
// lines the mapper shows and the imported traces of the whole file read first; the lines
// whose numbers are kept hold no text.
TEST(ImportEquivalence, StreamedSurveyIsTheWholeFileSurvey) {
    ScratchFolder dir;
    int droppedSome = 0;
    for (const File& f : longBlockFiles()) {
        // Held in a named string because path points into it for the whole of the loops below.
        const std::string filePath = dir.file("f.txt");
        writeBytes(filePath, f.bytes);
        const char* path = filePath.c_str();
        for (int type : {kImportTraces, kImport3dSpectra, kImport2dSpectra}) {
            DataLines whole;
            ASSERT_EQ(whole.readFile(path), 1);
            ImportSurvey s;
            int ok = surveyImportData(whole, type, &s);
            // Pieces of 2 and 5 bytes split fields, numbers and CR LF pairs across reads, while
            // the largest takes any of these files in one piece. The result may not depend on
            // where the cuts fall.
            for (size_t chunk : {(size_t)2, (size_t)5, (size_t)64, (size_t)1 << 20}) {
                std::string where = describe(f) + ", type " + std::to_string(type) + ", chunk " + std::to_string(chunk);
                DataLines streamed;
                ImportSurvey t;
                ASSERT_EQ(surveyImportFile(path, type, streamed, &t, chunk), ok) << where;
                EXPECT_EQ(surveyText(t), surveyText(s)) << where;
                ASSERT_EQ(streamed.count(), whole.count()) << where;
                for (int i = 0; i < whole.count(); i++) {
                    // A dropped line has no text to compare; its numbers are checked further down
                    // instead.
                    droppedSome |= streamed.dropped(i);
                    if (!streamed.dropped(i)) {
                        EXPECT_STREQ(streamed.line(i), whole.line(i)) << where << " line " << i;
                    }
                }
                ZStr* a = whole.toList();
                // Dropped lines are in the list too, and must not look like empty lines there.
                ZStr* b = streamed.toList();
                // Empty lines stay empty lines (null strings in the list form).
                for (ZStr *x = a, *y = b; x && y; x = x->next, y = y->next) EXPECT_EQ(x->str == nullptr, y->str == nullptr);
                zStrDelete(a);
                zStrDelete(b);
                if (!ok) continue;
                std::vector<int> preview = importPreviewLineIndexes(whole, s.firstDataLineIndex, s.dataLineCount);
                EXPECT_EQ(importPreviewLineIndexes(streamed, t.firstDataLineIndex, t.dataLineCount), preview) << where;
                // The preview needs the text of these lines, so the streamed survey must have kept
                // it even where the numbers were stored.
                for (int i : preview) EXPECT_FALSE(streamed.dropped(i)) << where << " line " << i;
                // These comparisons have to come before the matrix and the traces are read below,
                // because those calls spend t.numbers.
                ASSERT_EQ(t.numbers.lines(), s.numbers.lines()) << where;
                EXPECT_EQ(t.numbers.firstLine, s.numbers.firstLine) << where;
                EXPECT_EQ(t.numbers.secondLine, s.numbers.secondLine) << where;
                ASSERT_EQ(t.numbers.values.size(), s.numbers.values.size()) << where;
                for (size_t k = 0; k < s.numbers.values.size(); k++) {
                    EXPECT_TRUE(sameBits(t.numbers.values[k], s.numbers.values[k])) << where;
                    EXPECT_EQ(t.numbers.kinds[k], s.numbers.kinds[k]) << where;
                }
                if (type == kImport3dSpectra) {
                    // The matrix through the streamed lines, spending their numbers.
                    SpectraMatrix want, got;
                    int read = readSpectraMatrix(whole, s.firstDataLineIndex, s.dataLineCount, s.dataColTitles, 0, &want);
                    // t.numbers is passed twice, as the source of the values and as the store that
                    // may be used up in reading. The expected matrix comes from the whole file's
                    // text without any numbers.
                    ASSERT_EQ(readSpectraMatrix(streamed, t.firstDataLineIndex, t.dataLineCount, t.dataColTitles, 0,
                                                &got, &t.numbers, &t.numbers),
                              read)
                        << where;
                    if (!read) continue;
                    ASSERT_EQ(got.spectra.rows, want.spectra.rows) << where;
                    ASSERT_EQ(got.spectra.cols, want.spectra.cols) << where;
                    for (int i = 0; i < want.spectra.rows; i++) {
                        for (int j = 0; j < want.spectra.cols; j++) {
                            EXPECT_TRUE(sameBits(got.spectra.getD(i, j), want.spectra.getD(i, j))) << where;
                        }
                    }
                    EXPECT_EQ(got.times, want.times) << where;
                    EXPECT_EQ(got.wavelengths, want.wavelengths) << where;
                }
                if (type != kImportTraces || s.dataLineCount == 0) continue;
                // Every column against the first, through the streamed lines spending their numbers.
                ZStr* names = nullptr;
                zStrAppendS(names, "time");
                for (int c = 1; c < s.maxDataLineCols; c++) zStrAppendS(names, ("c" + std::to_string(c)).c_str());
                // Each import gets its own project, so that trace ids are looked up in the one
                // that issued them and neither import can affect the other.
                ProjectData wholeData, streamedData;
                ImportRequest r;
                r.firstDataLineIndex = s.firstDataLineIndex;
                r.dataLineCount = s.dataLineCount;
                r.columnNames = names;
                r.text = &whole;
                TraceCollection* want = importColumnsIntoRepository(&wholeData, r, nullptr);
                // The request is reused with only its source changed: the expected import
                // converted the text, while this one takes the survey's numbers and spends them.
                r.text = &streamed;
                r.numbers = &t.numbers;
                r.spend = &t.numbers;
                TraceCollection* got = importColumnsIntoRepository(&streamedData, r, nullptr);
                // Freed only now, since the request points at these names during both imports.
                zStrDelete(names);
                ASSERT_EQ(got != nullptr, want != nullptr) << where;
                if (!want) continue;
                ASSERT_EQ(got->ids.size(), want->ids.size()) << where;
                for (size_t k = 0; k < want->ids.size(); k++) {
                    KineticTrace* x = wholeData.getTraceFromId(want->ids[k]);
                    KineticTrace* y = streamedData.getTraceFromId(got->ids[k]);
                    ASSERT_EQ(y->cols, x->cols) << where;
                    for (int i = 0; i < x->cols; i++) {
                        EXPECT_TRUE(sameBits(y->time[i], x->time[i])) << where;
                        EXPECT_TRUE(sameBits(y->data[i], x->data[i])) << where;
                    }
                }
                // Once spent, the numbers no longer answer for the data block, so a later reader
                // can't take them for complete.
                EXPECT_EQ(t.numbers.find(t.firstDataLineIndex, t.dataLineCount), -1) << where << ": spent";
            }
        }
    }
    // Without this the test could pass with no line ever dropped, leaving the streaming untested.
    EXPECT_TRUE(droppedSome);
    DataLines none;
    ImportSurvey s;
    // A missing file gives -1, which tells it apart from the 0 of a file that was read but
    // refused.
    EXPECT_EQ(surveyImportFile(dir.file("missing.txt").c_str(), kImportTraces, none, &s), -1);
}

// Spreadsheets save text as UTF-8 with a byte order mark before the first line. It is no
// part of the data: a file read with it gives the survey and lines of the same file without,
// whole or a piece at a time (else a headerless file loses its first row, and a "wave"
// title goes unseen).
TEST(ImportEquivalence, AByteOrderMarkIsNoPartOfTheFirstLine) {
    ScratchFolder dir;
    // Covers a file that starts straight with data, one with CR LF and a title line, one whose
    // "wave" title matters, and one whose first line holds nothing but the mark.
    const std::string files[] = {"0\t1\n1\t0.5\n2\t0.25\n", "time\tA\r\n0\t1\r\n1\t0.5\r\n",
                                 "wave\tA\tB\n400\t1\t2\n410\t3\t4\n", "\n0\t1\n1\t2\n"};
    for (const std::string& plain : files) {
        writeBytes(dir.file("plain.txt"), plain);
        writeBytes(dir.file("marked.txt"), "\xEF\xBB\xBF" + plain);
        for (int type : {kImportTraces, kImport2dSpectra}) {
            std::string where = plain + ", type " + std::to_string(type);
            DataLines a, b;
            ASSERT_EQ(a.readFile(dir.file("plain.txt").c_str()), 1);
            ASSERT_EQ(b.readFile(dir.file("marked.txt").c_str()), 1);
            ASSERT_EQ(b.count(), a.count()) << where;
            for (int i = 0; i < a.count(); i++) EXPECT_STREQ(b.line(i), a.line(i)) << where << " line " << i;
            ImportSurvey s, t;
            // The unmarked file's survey is the reference for the marked file, both read whole and
            // streamed.
            int ok = surveyImportData(a, type, &s);
            EXPECT_EQ(surveyImportData(b, type, &t), ok) << where;
            EXPECT_EQ(surveyText(t), surveyText(s)) << where;
            // A piece of 2 bytes cuts the three-byte mark in two, so the mark must be recognised
            // across reads.
            for (size_t chunk : {(size_t)2, (size_t)1 << 20}) {
                DataLines streamed;
                ImportSurvey u;
                EXPECT_EQ(surveyImportFile(dir.file("marked.txt").c_str(), type, streamed, &u, chunk), ok) << where;
                EXPECT_EQ(surveyText(u), surveyText(s)) << where << ", chunk " << chunk;
            }
        }
    }
}

// Spreadsheets also save "Unicode" text: UTF-16, a zero byte beside every character. Read as
// bytes, its lines of numbers fall apart ("0.5" reads as "0 . 5") and one stray row was
// imported as the data; the file is refused, saying why, whole or a piece at a time.
TEST(ImportEquivalence, Utf16TextIsRefusedSayingWhy) {
    ScratchFolder dir;
    std::string text = "time\tA\r\n0\t1\r\n1\t0.5\r\n2\t0.25\r\n", little = "\xFF\xFE", big = "\xFE\xFF";
    // The zero byte is added as a character, since a string literal would lose it. Little-endian
    // text has it after each character and big-endian before, matching the two marks set above.
    for (char c : text) little += std::string(1, c) + '\0', big += std::string(1, '\0') + c;
    for (const std::string& bytes : {little, big}) {
        writeBytes(dir.file("wide.txt"), bytes);
        for (int type : {kImportTraces, kImport2dSpectra, kImport3dSpectra}) {
            DataLines whole;
            // Reading still succeeds, as the bytes themselves are readable; it is the survey that
            // refuses them.
            ASSERT_EQ(whole.readFile(dir.file("wide.txt").c_str()), 1);
            ImportSurvey s;
            EXPECT_EQ(surveyImportData(whole, type, &s), 0);
            EXPECT_NE(std::string(s.refusal).find("UTF-16"), std::string::npos) << s.refusal;
            ZStr* list = readDataFile(dir.file("wide.txt").c_str());
            ImportSurvey listed;
            EXPECT_EQ(surveyImportData(list, type, &listed), 0);
            EXPECT_STREQ(listed.refusal, s.refusal);
            zStrDelete(list);
            // With pieces of 2 bytes the first holds the mark and nothing else, so the refusal
            // can't depend on seeing text along with it.
            for (size_t chunk : {(size_t)2, (size_t)1 << 20}) {
                DataLines streamed;
                ImportSurvey t;
                // The result is 0 and not -1: the file was opened, and the reason is left in
                // refusal.
                EXPECT_EQ(surveyImportFile(dir.file("wide.txt").c_str(), type, streamed, &t, chunk), 0);
                EXPECT_STREQ(t.refusal, s.refusal);
            }
        }
    }
}
