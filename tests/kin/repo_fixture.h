// repo_fixture.h: small builders for the repository and experiment tests: traces with
// given points, records written to a scratch file and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kineticbase.h"
#include "scratch_folder.h"
#include "read_all.h"

// A one-row trace with the given times and values (and sigmas when given).
inline KineticTrace* makeTrace(const std::vector<double>& t, const std::vector<double>& v,
                               const std::vector<double>* sigma = nullptr) {
    KineticTrace* k = new KineticTrace;
    k->init(1, (int)t.size(), sigma ? 1 : 0, 0);
    k->cols = (int)t.size();
    for (size_t i = 0; i < t.size(); i++) {
        double s = sigma ? (*sigma)[i] : 1.0;
        k->set((int)i, 0, t[i], v[i], sigma ? &s : nullptr);
    }
    return k;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// Writes through save(FILE*) into path; returns its result.
template <class Save>
int saveTo(const std::string& path, Save save) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    int ok = save(f);
    fclose(f);
    return ok;
}

template <class Load>
int loadFrom(const std::string& path, Load load) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    int ok = load(f);
    fclose(f);
    return ok;
}

// Bytes in this machine's order, appended field by field for record fixtures.
struct RecordBytes {
    std::string s;
    RecordBytes& i(int v) {
        int32_t x = v;
        s.append((const char*)&x, 4);
        return *this;
    }
    RecordBytes& d(double v) {
        s.append((const char*)&v, 8);
        return *this;
    }
    RecordBytes& raw(const std::string& b) {
        s += b;
        return *this;
    }
};

// An experiment record older than the references: steps without references, the
// measured traces embedded.
inline std::string embeddedRecord(KineticTrace& measured, int id = 0) {
    ScratchFolder dir;
    ZHashTable info(64);
    info.putS("name", "old");
    std::string tp = dir.file("t.bin"), kp = dir.file("k.bin");
    EXPECT_TRUE(saveTo(tp, [&](FILE* f) { return zHashTableSave(info, f); }));
    EXPECT_TRUE(saveTo(kp, [&](FILE* f) { return measured.saveBinary(f); }));
    RecordBytes r;
    r.i(20090629).raw(readAll(tp));
    r.i(id).i(-1).i(0).i(-1).i(-1).i(1).d(1e-10).i(1).i(-1);  // ids, series, steps, domain
    r.i(0).d(5).d(1);                                          // step 0
    r.i(1).i(2).raw(std::string("B\0", 2));                    // observables
    r.i(1).i(1).i(measured.cols).raw(readAll(kp));           // owned, one trace
    return r.s;
}
