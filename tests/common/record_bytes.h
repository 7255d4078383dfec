// record_bytes.h: binary record fixtures written field by field, in this machine's
// byte order or reversed, for the readers' tests and the fuzz seeds.
#pragma once

#include <string>
#include <vector>

#include "test_files.h"
#include "zendian.h"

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
