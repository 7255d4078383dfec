// import_fixture.h: the text lines an import reads, as the line list the importer takes,
// and a request mapping every line with the given column names.
#pragma once

#include <string>
#include <vector>

#include "ui_importdata.h"
#include "zstr.h"

// Lines in the importer's list form, freed with the fixture.
struct ImportLines {
    ZStr* list = nullptr;
    explicit ImportLines(const std::vector<std::string>& l) {
        for (const std::string& s : l) zStrAppendS(list, s.c_str());
    }
    ~ImportLines() { zStrDelete(list); }
    ImportLines(const ImportLines&) = delete;
    ImportLines& operator=(const ImportLines&) = delete;
};

// A request that imports all `count` lines (from the first) under `names`.
inline ImportRequest importRequestFor(const ImportLines& lines, const ImportLines& names, int count) {
    ImportRequest r;
    r.lines = lines.list;
    r.firstDataLineIndex = 0;
    r.dataLineCount = count;
    r.columnNames = names.list;
    return r;
}
