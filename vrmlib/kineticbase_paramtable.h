// kineticbase_paramtable.h: the parameter table of a kinetic system, indexed.
//
// The simulation looks up the records of one experiment and mixing step once per
// step, the compilers look constants up by name once per symbol: with thousands of
// experiments a scan of the whole table for each of those lookups made the cost
// grow with the square of the experiment count. The table therefore keeps, next to
// its records, the positions of the records of every (type, experiment, mixing step)
// selection and of every name, and brings them up to date with every operation that
// changes the list.
//
// A record's type, experiment, mixstep and name are filled before it is added and
// are not changed in place (the table is rebuilt instead); its value, fit flag and
// group may be changed freely.
//
// Threads: the table is changed only where the model is rebuilt (structureMutex);
// lookups only read and may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kineticbase_param.h"
#include "ztl.h"

struct KineticParameterTable : v2::ZTLVec<KineticParameterInfo> {
    using Base = v2::ZTLVec<KineticParameterInfo>;
    using Record = KineticParameterInfo;

    // --- list operations, each keeping the index right ---------------------------
    int64_t add(const Record& p);
    void push_back(const Record& p) { add(p); }
    void copy(const KineticParameterTable& other);
    void clear();
    void pop_back();
    void resize(size_t n);
    void resize(size_t n, const Record& value);
    iterator erase(const_iterator pos);
    iterator erase(const_iterator first, const_iterator last);
    iterator insert(const_iterator pos, const Record& x);
    // The vector's other ways of changing the list would pass the index by.
    template <class... A>
    void emplace_back(A&&...) = delete;
    template <class... A>
    void emplace(A&&...) = delete;
    template <class... A>
    void assign(A&&...) = delete;
    void swap(Base&) = delete;

    // --- lookups -----------------------------------------------------------------
    // Positions, in table order, of the records of the type whose experiment and
    // mixstep equal the arguments, -1 standing for any; null when there are none.
    const std::vector<int>* positions(int type, int experiment, int mixstep) const;
    // Position of the first record of that name, -1 when there is none.
    int positionOfName(const char* name) const;

  private:
    struct Selection {
        int type, experiment, mixstep;
        bool operator==(const Selection& o) const {
            return type == o.type && experiment == o.experiment && mixstep == o.mixstep;
        }
    };
    struct SelectionHash {
        size_t operator()(const Selection& s) const {
            uint64_t h = (uint64_t)(uint32_t)s.type * 0x9E3779B97F4A7C15ull;
            h ^= (uint64_t)(uint32_t)s.experiment + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= (uint64_t)(uint32_t)s.mixstep + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
            return (size_t)h;
        }
    };
    std::unordered_map<Selection, std::vector<int>, SelectionHash> bySelection;
    std::unordered_map<std::string, int> byName;

    void indexRecord(int position);
    void reindex();
};
