// Saves through a temporary file: a failed save keeps the previous file and leaves
// nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.h"
#include "zfilereplace.h"
#include "read_all.h"

namespace {

int entries(const std::string& folder) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

}  // namespace

TEST(FileWriteReplacing, SuccessReplacesFailureKeepsThePreviousFile) {
    ScratchFolder dir;
    std::string p = dir.file("f.bin");
    auto writeText = [](const char* text, int result) {
        return [=](FILE* f) { return fputs(text, f) >= 0 && result; };
    };
    ASSERT_EQ(zFileWriteReplacing(p.c_str(), "wb", writeText("first", 1)), 1);
    EXPECT_EQ(readAll(p), "first");
    EXPECT_EQ(zFileWriteReplacing(p.c_str(), "wb", writeText("second, half", 0)), 0);
    EXPECT_EQ(readAll(p), "first");
    EXPECT_EQ(entries(dir.path), 1);  // no temporary file left
    ASSERT_EQ(zFileWriteReplacing(p.c_str(), "wb", writeText("third", 1)), 1);
    EXPECT_EQ(readAll(p), "third");
    EXPECT_EQ(zFileWriteReplacing(dir.file("no/such/f.bin").c_str(), "wb", writeText("x", 1)), 0);
    EXPECT_EQ(zFileWriteReplacing(nullptr, "wb", writeText("x", 1)), 0);
}

TEST(FileWriteReplacing, DevicesAreWrittenInPlaceAndKeepTheirKind) {
    auto writeText = [](FILE* f) { return fputs("some text", f) >= 0; };
    // A full device fails the write and stays a device (a rename would replace it).
    EXPECT_EQ(zFileWriteReplacing("/dev/full", "w", writeText), 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(zFileWriteReplacing("/dev/null", "w", writeText), 1);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
