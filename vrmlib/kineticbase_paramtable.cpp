// The parameter table's index: positions by selection and by name.
#include "kineticbase_paramtable.h"

#include <cstring>

// A record is filed under every selection that finds it: its own experiment or any,
// its own mixing step or any. A system-wide record (experiment -1) is found only as
// "any", which is the same key, so it is filed once there.
void KineticParameterTable::indexRecord(int position) {
    const Record& p = (*this)[(size_t)position];
    Selection keys[4] = {{p.type, p.experiment, p.mixstep},
                         {p.type, -1, p.mixstep},
                         {p.type, p.experiment, -1},
                         {p.type, -1, -1}};
    for (int k = 0; k < 4; k++) {
        bool repeated = false;
        for (int j = 0; j < k && !repeated; j++) repeated = keys[j] == keys[k];
        if (!repeated) bySelection[keys[k]].push_back(position);
    }
    // The name field need not be terminated in a record built by hand.
    byName.emplace(std::string(p.name, strnlen(p.name, sizeof p.name)), position);
}

void KineticParameterTable::reindex() {
    bySelection.clear();
    byName.clear();
    for (size_t i = 0; i < size(); i++) indexRecord((int)i);
}

int64_t KineticParameterTable::add(const Record& p) {
    int64_t at = Base::add(p);
    indexRecord((int)at);
    return at;
}

void KineticParameterTable::copy(const KineticParameterTable& other) {
    if (&other == this) return;
    Base::copy(other);
    bySelection = other.bySelection;
    byName = other.byName;
}

void KineticParameterTable::clear() {
    Base::clear();
    bySelection.clear();
    byName.clear();
}

void KineticParameterTable::pop_back() {
    Base::pop_back();
    reindex();
}

void KineticParameterTable::resize(size_t n) {
    Base::resize(n);
    reindex();
}

void KineticParameterTable::resize(size_t n, const Record& value) {
    Base::resize(n, value);
    reindex();
}

KineticParameterTable::iterator KineticParameterTable::erase(const_iterator pos) {
    size_t at = (size_t)(pos - cbegin());
    Base::erase(pos);
    reindex();
    return begin() + (ptrdiff_t)at;
}

KineticParameterTable::iterator KineticParameterTable::erase(const_iterator first, const_iterator last) {
    size_t at = (size_t)(first - cbegin());
    Base::erase(first, last);
    reindex();
    return begin() + (ptrdiff_t)at;
}

KineticParameterTable::iterator KineticParameterTable::insert(const_iterator pos, const Record& x) {
    size_t at = (size_t)(pos - cbegin());
    Base::insert(pos, x);
    reindex();
    return begin() + (ptrdiff_t)at;
}

const std::vector<int>* KineticParameterTable::positions(int type, int experiment, int mixstep) const {
    auto it = bySelection.find(Selection{type, experiment, mixstep});
    return it == bySelection.end() ? nullptr : &it->second;
}

int KineticParameterTable::positionOfName(const char* name) const {
    if (!name) return -1;
    auto it = byName.find(name);
    return it == byName.end() ? -1 : it->second;
}
