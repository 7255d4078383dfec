// record_fixture.h: helpers for tests that write binary record fixtures byte by
// byte (in this machine's order or reversed) and read files back whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zendian.h"

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// A record fixture written field by field, in native order or byte-reversed.
struct Bytes {
    std::string s;
    bool swap = false;
    void raw(const void* p, size_t n) {
        std::string b((const char*)p, n);
        if (swap) b.assign(b.rbegin(), b.rend());
        s += b;
    }
    Bytes& i(int v) { raw(&v, 4); return *this; }
    Bytes& d(double v) { raw(&v, 8); return *this; }
    Bytes& ds(const std::vector<double>& v) { for (double x : v) d(x); return *this; }
    // A text with its length word counting the terminator.
    Bytes& text(const std::string& t) { i((int)t.size() + 1); s += t; s += '\0'; return *this; }
    Bytes& bytes(const std::string& b) { s += b; return *this; }
    // The compatibility header as a machine of this order writes it.
    Bytes& header() {
        int bigEndian = machineIsBigEndian() ? !swap : swap;
        return i(bigEndian).i(20080627).i(8).i(4);
    }
};
