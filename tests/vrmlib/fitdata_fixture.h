// fitdata_fixture.h: helpers for the fit record tests: fixed-size name fields,
// ParamInfo records written byte by byte, and saving or loading through a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fitdata.h"
#include "record_bytes.h"
#include "scratch_folder.h"

// A name field of n bytes: the text, then zeros.
inline std::string nameField(const std::string& text, size_t n = 32) {
    std::string s = text;
    s.resize(n, '\0');
    return s;
}

// A ParamInfo record of the current layout (or of 20151105, which has the same).
inline Bytes& paramRecord(Bytes& b, int version, const char* name, double init, int type, int ct,
                          const char* master, double ratio, int fitIndex, double best, double err) {
    b.i(version).bytes(nameField(name)).d(init).i(type).i(ct).bytes(nameField(master));
    return b.d(ratio).i(fitIndex).d(best).d(err);
}

// The bytes a save function writes into a fresh file.
template <class Save>
std::string savedBytes(const ScratchFolder& dir, Save save) {
    std::string path = dir.file("save.bin");
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(save(f), 1);
    fclose(f);
    return readAll(path);
}

// Loads bytes through a file; consumed receives the bytes the loader read.
template <class Load>
int loadBytes(const ScratchFolder& dir, const std::string& bytes, Load load, long* consumed = nullptr) {
    std::string path = dir.file("load.bin");
    writeAll(path, bytes);
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    int ok = load(f);
    if (consumed) *consumed = ftell(f);
    fclose(f);
    return ok;
}
