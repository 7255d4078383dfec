// Delimited text tables: reading the line and cell rules, writing, failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "file_size_limit.h"
#include "kin_fileio.h"
#include "repo_fixture.h"

using Table = std::vector<std::vector<std::string>>;
using tevrol::io::read_from_csv;
using tevrol::io::write_to_csv;

// A trailing tab adds no empty cell, while a leading or doubled one does. An empty line is a row
// without cells, and a carriage return stays in its cell.
TEST(DelimitedText, ReadsCellsAndLines) {
    struct Case {
        const char* bytes;
        Table rows;
    } cases[] = {
        {"a\tb\n\nc\t\td\n", {{"a", "b"}, {}, {"c", "", "d"}}},
        {"x\t\n", {{"x"}}},
        {"\tx", {{"", "x"}}},
        {"last line without end", {{"last line without end"}}},
        {"a\tb\r\n", {{"a", "b\r"}}},
        {"", {}},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        writeBytes(dir.file("t.txt"), c.bytes);
        EXPECT_EQ(read_from_csv(dir.file("t.txt"), '\t'), c.rows) << c.bytes;
    }
}

TEST(DelimitedText, MissingFileReadsEmpty) {
    // An empty file gives the same result, so callers can't tell the two apart by the table.
    EXPECT_TRUE(read_from_csv("/nonexistent/folder/t.txt", '\t').empty());
}

TEST(DelimitedText, WritesRowsWithoutTrailingDelimiter) {
    ScratchFolder dir;
    Table t = {{"Reaction", "k_forward", "k_reverse"}, {}, {"A = B", "1", "2"}};
    ASSERT_TRUE(write_to_csv(dir.file("r.txt"), t, '\t'));
    EXPECT_EQ(readAll(dir.file("r.txt")), "Reaction\tk_forward\tk_reverse\nA = B\t1\t2\n");
    Table back = read_from_csv(dir.file("r.txt"), '\t');
    // The empty row is not written, so only the first and third come back.
    EXPECT_EQ(back, (Table{t[0], t[2]}));
}

TEST(DelimitedText, CellWithDelimiterReadsBackAsTwo) {
    ScratchFolder dir;
    ASSERT_TRUE(write_to_csv(dir.file("r.txt"), {{"a,b", "c"}}, ','));
    // Cells are written without quoting, so a delimiter inside one splits it.
    EXPECT_EQ(read_from_csv(dir.file("r.txt"), ','), (Table{{"a", "b", "c"}}));
}

TEST(DelimitedText, WriteFailuresAreReported) {
    EXPECT_FALSE(write_to_csv("/nonexistent/folder/r.txt", {{"a"}}, '\t'));
    // On Linux this device opens normally but refuses written data for lack of space.
    EXPECT_FALSE(write_to_csv("/dev/full", {{"a", "b"}}, '\t'));
}

TEST(DelimitedText, FailedWriteKeepsThePreviousFile) {
    ScratchFolder dir;
    std::string p = dir.file("r.txt");
    ASSERT_TRUE(write_to_csv(p, {{"A = B", "1", "2"}}, '\t'));
    // At 18 bytes a line this makes 36000 bytes, far beyond the limit of 1024.
    Table big(2000, {"A + B = C", "1.5", "2.5"});
    FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.set);
    bool ok = write_to_csv(p, big, '\t');
    // Lifted before the checks, so that nothing written afterwards meets the limit.
    limit.lift();
    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(p), "A = B\t1\t2\n");
}
