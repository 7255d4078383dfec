// The series field's entry grammar: every form with and without purging, the invalid
// texts, duplicate dropping with its echo, and values at full precision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zui_varseries.h"

namespace {

// Runs entry texts through varSeriesParse and compares the VarSeriesEntry it fills with what is
// expected. One test walks a table of texts, each with its purge and discard switches; the others
// check the flags and values, blank entries and a 400-value list. The table loop makes a new entry
// for each row, while the flags test passes one entry through three calls, so it also relies on a
// parse resetting what the previous one set.
struct GrammarCase {
    const char* text;
    int allowPurge;
    int discard;
    int valid;
    int count;
    const char* params;  // the entry's keys as the message carries them
    const char* echo;    // "" unless pieces were dropped
};

// The switches change how a text reads: "%2.5" with purging gives isPurge=1 and 2.5, while "%"
// without it is still valid but counts as the plain value 0. Plain lists take an empty piece as 0
// ("1,,2" gives 1, 0, 2), but "[abc]" is refused. params is compared exactly, including the
// leading space when no flag comes first.
const GrammarCase kCases[] = {
    {"1, 2, 3", 0, 0, 1, 3, " val0=1 val1=2 val2=3", ""},
    {"5", 0, 0, 1, 1, " val0=5", ""},
    {"  7 ", 0, 0, 1, 1, " val0=7", ""},
    {"1,,2", 0, 0, 1, 3, " val0=1 val1=0 val2=2", ""},
    {"-1.5e-3,+2", 0, 0, 1, 2, " val0=-0.0015 val1=2", ""},
    {"[5]", 0, 0, 1, 1, "isFixedConcentration=1 val0=5", ""},
    {"[ 5 ]", 1, 0, 1, 1, "isFixedConcentration=1 val0=5", ""},
    {"[1,2]", 0, 0, 1, 2, "isFixedConcentration=1 val0=1 val1=2", ""},
    {"[1,2]", 1, 0, 1, 2, "isFixedConcentration=1 val0=1 val1=2", ""},
    {"@0.1-10,5", 0, 0, 1, 2, "isEquilibrium=1 val0=0.1 val1=10 start=0.1 end=10 steps=5", ""},
    {"@ 1-2,3", 0, 0, 0, 0, "", ""},
    {"[@0.1-10,5]", 0, 0, 1, 2,
     "isFixedConcentration=1 isEquilibrium=1 val0=0.1 val1=10 start=0.1 end=10 steps=5", ""},
    {"%", 1, 0, 1, 1, "isPurge=1 val0=0", ""},
    {"%2.5", 1, 0, 1, 1, "isPurge=1 val0=2.5", ""},
    {"% 2.5", 1, 0, 1, 1, " val0=0", ""},
    {"[%3]", 1, 0, 1, 1, "isPurge=1 isFixedConcentration=1 val0=3", ""},
    {"%", 0, 0, 1, 1, " val0=0", ""},
    {"[%3]", 0, 0, 0, 0, "", ""},
    {"[%3", 1, 0, 1, 1, " val0=0", ""},
    {"[abc]", 0, 0, 0, 0, "", ""},
    {"[abc]", 1, 0, 0, 0, "", ""},
    {"@x", 0, 0, 0, 0, "", ""},
    {"@x%", 1, 0, 0, 0, "", ""},
    {"1,1,2,2", 1, 1, 1, 2, " val0=1 val1=2", "1,2"},
    {"2,1,1", 0, 1, 1, 2, " val0=2 val1=1", "2,1"},
    {"[1,1,2]", 0, 1, 1, 2, "isFixedConcentration=1 val0=1 val1=2", "[1,2]"},
    {"1,1,2,2", 0, 0, 1, 4, " val0=1 val1=1 val2=2 val3=2", ""},
    {"0.1,0.30000000000000004,123456.789012345", 0, 0, 1, 3,
     " val0=0.1 val1=0.30000000000000004 val2=123456.789012345", ""},
};

}  // namespace

TEST(ZUIVarSeriesGrammar, EveryFormGivesItsKeys) {
    for (const GrammarCase& c : kCases) {
        VarSeriesEntry e;
        SCOPED_TRACE(std::string("'") + c.text + "' purge " + std::to_string(c.allowPurge) + " discard " +
                     std::to_string(c.discard));
        EXPECT_EQ(varSeriesParse(c.text, c.allowPurge, c.discard, e), c.valid);
        EXPECT_EQ(e.invalid, !c.valid);
        EXPECT_EQ(e.empty, 0);
        EXPECT_EQ(e.count, c.count);
        EXPECT_EQ(e.params, c.params);
        // The echo counts only when dropped is set; for other rows its content is not looked at.
        EXPECT_EQ(e.dropped ? e.echo : std::string(), c.echo);
    }
}

TEST(ZUIVarSeriesGrammar, FlagsAndValuesOfTheForms) {
    VarSeriesEntry e;
    // The first dash after -5 separates the ends and the second is a sign, so the range runs from
    // -5 to -3.
    ASSERT_EQ(varSeriesParse("[@-5--3,4.9]", 0, 0, e), 1);
    EXPECT_EQ(e.isFixedConcentration, 1);
    EXPECT_EQ(e.isEquilibrium, 1);
    EXPECT_EQ(e.isPurge, 0);
    EXPECT_EQ(e.values, (std::vector<double>{-5, -3}));
    EXPECT_NE(e.params.find("steps=4"), std::string::npos);
    EXPECT_EQ(e.isList, 0);

    ASSERT_EQ(varSeriesParse("[%0.5]", 1, 0, e), 1);
    EXPECT_EQ(e.isPurge + e.isFixedConcentration, 2);
    EXPECT_EQ(e.values, (std::vector<double>{0.5}));

    ASSERT_EQ(varSeriesParse("3,4", 0, 0, e), 1);
    EXPECT_EQ(e.isList, 1);
    EXPECT_EQ(e.isPurge + e.isFixedConcentration + e.isEquilibrium, 0);
}

TEST(ZUIVarSeriesGrammar, AnEmptyEntryIsNoValue) {
    for (const char* text : {"", "   ", "\t\n"}) {
        VarSeriesEntry e;
        // A blank text returns 1 like a good entry, so only empty and count tell the two apart.
        EXPECT_EQ(varSeriesParse(text, 1, 1, e), 1);
        EXPECT_EQ(e.empty, 1) << "'" << text << "'";
        EXPECT_EQ(e.count, 0);
        EXPECT_EQ(e.params, "");
    }
}

TEST(ZUIVarSeriesGrammar, LongListsHaveNoFixedLimit) {
    std::string text;
    // Each value differs, so with discarding on a count of 400 shows that none was dropped. The
    // fraction .125 is exact in binary, which lets the last value be compared with plain equality.
    for (int i = 0; i < 400; i++) text += (i ? "," : "") + std::to_string(1000000 + i) + ".125";
    VarSeriesEntry e;
    ASSERT_EQ(varSeriesParse(text.c_str(), 0, 1, e), 1);
    ASSERT_EQ(e.count, 400);
    EXPECT_EQ(e.values[399], 1000399.125);
    EXPECT_NE(e.params.find(" val399=1000399.125"), std::string::npos);
}
