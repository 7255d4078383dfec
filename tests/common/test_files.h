// test_files.h: whole-file reads and writes for tests that check what the code wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "read_all.h"

// Writes bytes as the whole file (a failed write fails the test).
inline void writeAll(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}
