// test_files.h: whole-file reads and writes for tests that check what the code wrote.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "read_all.h"

// Writes bytes as the whole file (a failed write fails the test).
inline void writeAll(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// The regular files of a folder, by name (by-hand replays of a fuzzer's kept inputs).
inline std::vector<std::string> filesOf(const char* folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d)) {
            std::string path = std::string(folder) + "/" + e->d_name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}
