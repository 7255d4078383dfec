// The rate table of a model: export rows, the file round trip (every rate back exactly,
// however small), the lines the reader skips, and the checks that refuse a file as a
// whole. Also the validation texts of the mechanism and reaction-set checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dlg_reactioneditor.h"
#include "kin_fileio.h"
#include "kineticbase.h"
#include "read_all.h"
#include "scratch_folder.h"

namespace {

using KPI = KineticParameterInfo;

// A model of the given mechanism with its parameter table, rates set in pair order.
void build(KineticSystem& s, const char* mechanism, const std::vector<double>& rates) {
    ASSERT_EQ(s.reactionsAddByFullText(mechanism), 1) << mechanism;
    s.allocParameterInfo(nullptr);
    ASSERT_EQ((size_t)s.reactionCount(), rates.size());
    for (size_t i = 0; i < rates.size(); i++) s.paramSetReactionRate((int)i, rates[i]);
}

std::vector<double> ratesOf(KineticSystem& s) {
    std::vector<double> v;
    for (int i = 0; i < s.reactionCount(); i++) v.push_back(s.paramGetReactionRate(i));
    return v;
}

RateTableRows readText(const ScratchFolder& dir, const std::string& text) {
    return tevrol::io::read_from_csv(dir.write("t.tsv", text), '\t');
}

TEST(RateTable, ExportsOneLinePerPairWithRatesThatReadBackExactly) {
    KineticSystem s;
    const std::vector<double> rates = {1000, 2.5e-7, 1e-12, 0.1, 1.0 / 3.0, 0};
    build(s, "A = B\nB + C = D\nD = E + F", rates);
    ScratchFolder dir;
    std::string path = dir.file("rates.tsv");
    ASSERT_TRUE(tevrol::io::write_to_csv(path, rateTableRows(s), '\t'));
    // The texts are the shortest that read back equal, not six fixed decimals.
    EXPECT_EQ(readAll(path),
              "Reaction\tk_forward\tk_reverse\n"
              "A = B\t1000\t2.5e-07\n"
              "B + C = D\t1e-12\t0.1\n"
              "D = E + F\t0.3333333333333333\t0\n");

    KineticSystem t;
    build(t, "A = B\nB + C = D\nD = E + F", {1, 1, 1, 1, 1, 1});
    RateTableImport r = rateTableRead(t, tevrol::io::read_from_csv(path, '\t'));
    ASSERT_EQ(r.ok, 1) << r.status;
    EXPECT_EQ(r.status, "Reaction import success.");
    EXPECT_EQ(r.rates, rates);
    EXPECT_EQ(ratesOf(t), std::vector<double>({1, 1, 1, 1, 1, 1}));  // the caller applies them
}

TEST(RateTable, SkipsCommentsShortLinesAndBlanksInNamesAndAcceptsCrLf) {
    KineticSystem s;
    build(s, "A + B = C\nC = D", {1, 1, 1, 1});
    ScratchFolder dir;
    // Comments and short lines before the header too; the first line left is the header,
    // whatever it says; a carriage return stays with the third field, which strtod ignores;
    // digits followed by letters read as the number; fields after the third are ignored.
    std::string text =
        "# rates of the test\r\n"
        "only\ttwo\r\n"
        "\r\n"
        "anything\tas\theader\r\n"
        "A+B=C\t5\t6\r\n"
        "#C = D\t9\t9\r\n"
        " C  =  D \t7.5units\t  8e-3\textra\r\n"
        "E = F\t1\t1\r\n";  // beyond the model's pairs: ignored
    RateTableImport r = rateTableRead(s, readText(dir, text));
    ASSERT_EQ(r.ok, 1) << r.status;
    EXPECT_EQ(r.rates, std::vector<double>({5, 6, 7.5, 8e-3}));
}

TEST(RateTable, RefusesTheWholeFileWithTheReason) {
    KineticSystem s;
    build(s, "A = B\nB = C", {1, 2, 3, 4});
    ScratchFolder dir;
    const std::string head = "Reaction\tk_forward\tk_reverse\n";
    struct Case {
        std::string text, status;
    } cases[] = {
        {"", "Empty file or file read failed"},
        {"# nothing\nshort\n", "Empty file or file read failed"},
        {head + "A = B\t1\t1\n", "File record number: 1 < reactions in system: 2\n"},
        // Lines in another order: the first pair that differs stops it, before any change.
        {head + "B = C\t1\t1\nA = B\t1\t1\n", "Reaction names mismatch, file: B = C, system: A = B"},
        {head + "A = B\t1\t1\nB = D\t1\t1\n", "Reaction names mismatch, file: B = D, system: B = C"},
        {head + "A = B\t1\t1\nB = C\tfast\t1\n", "Reaction import failed."},
        {head + "A = B\t1\t1\nB = C\t1\t-2\n", "Reaction import failed."},
        {head + "A = B\tinf\t1\nB = C\t1\t1\n", "Reaction import failed."},
        {head + "A = B\t1\tnan\nB = C\t1\t1\n", "Reaction import failed."},
        {head + "A = B\t1e400\t1\nB = C\t1\t1\n", "Reaction import failed."},
    };
    for (const Case& c : cases) {
        RateTableImport r = rateTableRead(s, readText(dir, c.text));
        EXPECT_EQ(r.ok, 0) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_TRUE(r.rates.empty());
    }
    EXPECT_EQ(ratesOf(s), std::vector<double>({1, 2, 3, 4}));
}

TEST(RateTable, MissingFileAndModelWithoutReactions) {
    KineticSystem s;
    build(s, "A = B", {1, 2});
    RateTableImport r = rateTableRead(s, tevrol::io::read_from_csv("/nonexistent/x.tsv", '\t'));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.status, "Empty file or file read failed");

    KineticSystem empty;
    ScratchFolder dir;
    EXPECT_EQ(rateTableRows(empty).size(), 1u);  // the header alone
    r = rateTableRead(empty, readText(dir, "Reaction\tk_forward\tk_reverse\n"));
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.status, "Reaction import success.");
}

TEST(ReactionEditorText, SameReactionIgnoresEveryKindOfWhiteSpace) {
    EXPECT_TRUE(impl::isSameReaction("A + B = C", "A+B=C"));
    EXPECT_TRUE(impl::isSameReaction(" A\t+\nB\v=\fC\r", "A + B = C"));
    EXPECT_TRUE(impl::isSameReaction("", " \t"));
    EXPECT_FALSE(impl::isSameReaction("A + B = C", "B + A = C"));
    EXPECT_FALSE(impl::isSameReaction("A = B", "A = BB"));
    EXPECT_FALSE(impl::isSameReaction("AB = C", "A = BC"));
}

std::string pairsText(int n) {
    std::string t;
    for (int i = 0; i < n; i++) t += "S" + std::to_string(i) + " = S" + std::to_string(i + 1) + "\n";
    return t;
}

TEST(ReactionEditorText, MechanismChecksGiveTheValidationLine) {
    struct Case {
        std::string text, line, color;
        int valid;
    } cases[] = {
        {"A = B\nB = C", "Reactants: 3 Reactions: 2", "white", 1},
        {"A + B = C\nC = D + E", "Reactants: 5 Reactions: 2", "white", 1},
        {"A = B +", "Mechanism Incomplete", "white", 0},
        {"A + B + C = D", "Syntax Error", "yellow", 0},
        {"A = B C", "Syntax Error", "yellow", 0},
        {"", "Mechanism Incomplete", "white", 0},
        {pairsText(500), "Reactants: 501 Reactions: 500", "white", 1},
        {pairsText(501), "Error: Too many reactions (501)", "yellow", 0},
    };
    for (const Case& c : cases) {
        KineticSystem scratch;
        MechanismCheck m = mechanismCheck(c.text.c_str(), scratch);
        EXPECT_EQ(mechanismCheckText(m), c.line) << c.text.substr(0, 40);
        EXPECT_STREQ(mechanismCheckColor(m), c.color.c_str()) << c.text.substr(0, 40);
        EXPECT_EQ(m.valid(), c.valid) << c.text.substr(0, 40);
    }
}

TEST(ReactionEditorText, ReactionSetsMatchTheModel) {
    KineticSystem model;
    ASSERT_EQ(model.reactionsAddByFullText("A = B\nB + C = D\nD = A"), 1);
    struct Case {
        std::string text, line;
        int valid;
    } cases[] = {
        {"PATH:\nA = B\nB + C = D\nD = A", "Reactants: 4 Reactions: 3", 1},
        // Sides exchanged: the reverse direction of the model's pair.
        {"PATH:\nB = A", "Reactants: 2 Reactions: 1", 1},
        {"PATH:\nD = C + B\nPATH:\nA = B\nB + C = D", "Reactants: 4 Reactions: 3", 1},
        {"PATH:\nA = B\nA = C\nB = D", "Error: A = C", 0},
        {"PATH:\nA = B\nB = C", "Error: B = C", 0},
        {"PATH:\nA = B C\nPATH:\nA = B +", "Syntax Error", 0},
        {"PATH:\nA = B\nPATH:\nA = B +", "Mechanism Incomplete", 0},
        {"PATH:\n", "Mechanism Incomplete", 0},
    };
    for (const Case& c : cases) {
        ReactionSetCheck r = reactionSetCheck(c.text.c_str(), model);
        EXPECT_EQ(reactionSetCheckText(r), c.line) << c.text;
        EXPECT_EQ(r.valid(), c.valid) << c.text;
    }
}

}  // namespace

// A new species whose name equals another but for case is told; one already in the model, or
// names that differ in more than case, are not.
TEST(ReactionEditorText, NewSpeciesDifferingOnlyByCaseIsTold) {
    KineticSystem model;
    ASSERT_EQ(model.reactionsAddByFullText("A + B = C\nC = D"), 1);
    struct Case {
        const char* text;
        std::string clash;
    } cases[] = {
        {"A + B = C\nC = d", "\"d\" differs from \"D\" only by case"},
        {"A + B = C\nC = D\nX = x", "\"x\" differs from \"X\" only by case"},
        {"A + B = C\nC = D\nD = E", ""},
        {"A + B = C\nC = Dd", ""},
    };
    for (const Case& c : cases) {
        KineticSystem parsed;
        MechanismCheck m = mechanismCheck(c.text, parsed);
        ASSERT_TRUE(m.valid()) << c.text;
        m.caseClash = speciesCaseClash(parsed, model);
        EXPECT_EQ(m.caseClash, c.clash) << c.text;
        EXPECT_STREQ(mechanismCheckColor(m), c.clash.empty() ? "white" : "yellow") << c.text;
    }
}

// "#" is the table's comment character: a reaction text that starts with it (a species
// named "#A") is written after a blank, so the table's own export reads back whole.
TEST(RateTable, SpeciesNamedWithTheCommentCharacterRoundTrips) {
    KineticSystem s;
    const std::vector<double> rates = {3, 4, 5, 6};
    build(s, "#A = B\nB = #C", rates);
    ScratchFolder dir;
    std::string path = dir.file("rates.tsv");
    ASSERT_TRUE(tevrol::io::write_to_csv(path, rateTableRows(s), '\t'));
    EXPECT_EQ(readAll(path), "Reaction\tk_forward\tk_reverse\n #A = B\t3\t4\nB = #C\t5\t6\n");
    KineticSystem t;
    build(t, "#A = B\nB = #C", {1, 1, 1, 1});
    RateTableImport r = rateTableRead(t, tevrol::io::read_from_csv(path, '\t'));
    ASSERT_EQ(r.ok, 1) << r.status;
    EXPECT_EQ(r.rates, rates);
}
