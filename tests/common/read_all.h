// read_all.h: the tests' one whole-file reader (no GoogleTest, so the fuzz seed
// writer uses it too).
#pragma once

#include <cstdio>
#include <string>

// The bytes of the file at path, "" when it cannot be read.
inline std::string readAll(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Everything an open stream holds from its start (a tmpfile the code wrote into).
inline std::string readAll(FILE* f) {
    std::string out;
    rewind(f);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}
