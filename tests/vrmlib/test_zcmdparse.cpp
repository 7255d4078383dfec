/*
 * Splits a command line, given either as an argument vector or as one text, into records of a hash
 * table. An option is stored under its name with the dash, along with a "-index" record for its
 * position; other arguments are numbered from nonOptionArg0, the program name included.
 */
#include "zcmdparse.h"

#include "zhashtable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ZCmdParse, ArgumentVector) {
    // The arguments are writable arrays because the parser cuts them at the first "=": argv[1] is
    // just "-f" afterwards.
    char a0[] = "/usr/bin/kin", a1[] = "-f=project.mec", a2[] = "-t", a3[] = "data.txt", a4[] = "-k=a=b", a5[] = "-e=";
    char* argv[] = {a0, a1, a2, a3, a4, a5};
    ZHashTable t;
    zCmdParseCommandLine(6, argv, &t);
    EXPECT_STREQ(t.getS("-f"), "project.mec");
    EXPECT_EQ(t.getType("-f-index"), zhS32);
    EXPECT_EQ(t.getI("-f-index"), 1);
    EXPECT_STREQ(t.getS("-t"), "*novalue*");
    EXPECT_EQ(t.getI("-t-index"), 2);
    EXPECT_STREQ(t.getS("nonOptionArg0"), "/usr/bin/kin");
    EXPECT_STREQ(t.getS("nonOptionArg1"), "data.txt");
    EXPECT_FALSE(t.has("nonOptionArg2"));
    EXPECT_STREQ(t.getS("-k"), "a=b");
    EXPECT_EQ(t.getI("-k-index"), 4);
    EXPECT_STREQ(t.getS("-e"), "");
    EXPECT_STREQ(argv[1], "-f");
    // Four options with two records each, plus two plain arguments, make 10.
    EXPECT_EQ(t.numRecords, 10);
}

TEST(ZCmdParse, Text) {
    char text[] = "  prog   -x=1 file1  file2 ";
    ZHashTable t;
    EXPECT_EQ(zCmdParseCommandLine(text, &t), 1);
    EXPECT_STREQ(t.getS("nonOptionArg0"), "prog");
    EXPECT_STREQ(t.getS("-x"), "1");
    EXPECT_EQ(t.getI("-x-index"), 1);
    EXPECT_STREQ(t.getS("nonOptionArg1"), "file1");
    EXPECT_STREQ(t.getS("nonOptionArg2"), "file2");
    EXPECT_EQ(t.numRecords, 5);
}

// The text form has room for 511 arguments; more is refused, not fatal.
TEST(ZCmdParse, TextWithTooManyArguments) {
    std::string fits, tooMany;
    for (int i = 0; i < 511; i++) fits += "a ";
    tooMany = fits + "b";
    ZHashTable t;
    // The 512th argument refuses the whole text, and nothing of it reaches the table.
    EXPECT_EQ(zCmdParseCommandLine(&tooMany[0], &t), 0);
    EXPECT_EQ(t.numRecords, 0);
    EXPECT_EQ(zCmdParseCommandLine(&fits[0], &t), 1);
    EXPECT_EQ(t.numRecords, 511);
    EXPECT_STREQ(t.getS("nonOptionArg510"), "a");
}
