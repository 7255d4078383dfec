// kin_fileio.cpp: delimited text tables.
#include "kin_fileio.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "zfilereplace.h"
#include "ztrace.h"

namespace tevrol {
namespace io {

namespace {

// Cells between delimiters are kept even when empty: with a comma, "a,,b" gives "a", "" and "b",
// while "a," gives just "a" and an empty line gives no cells.
std::vector<std::string> splitLine(const std::string& line, char delimiter) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(delimiter, start);
        // The last cell has no delimiter behind it; ending it at the line's size moves start past
        // the end, which stops the loop.
        if (end == std::string::npos) end = line.size();
        cells.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return cells;
}

}  // namespace

std::vector<std::vector<std::string>> read_from_csv(const std::string& path, char delimiter) {
    std::vector<std::vector<std::string>> table;
    try {
        std::ifstream in(path);
        if (!in) return table;
        std::string line;
        while (std::getline(in, line)) table.push_back(splitLine(line, delimiter));
    } catch (...) {
        // An exception part way drops the rows already read, so the caller gets no partial table
        // from it.
        table.clear();
    }
    return table;
}

bool write_to_csv(const std::string& path, const std::vector<std::vector<std::string>>& table,
                  char delimiter) {
    // Through a temporary file: a failed write keeps the previous table.
    int ok = zFileWriteReplacing(path.c_str(), "w", [&](FILE* f) {
        for (const auto& row : table) {
            if (row.empty()) continue;
            for (size_t i = 0; i < row.size(); i++) {
                // The delimiter goes before each cell but the first. A row of "a" and "" is
                // written as "a," and therefore reads back as "a" alone.
                if (i && fputc(delimiter, f) == EOF) return 0;
                // Writing by size keeps zero bytes inside a cell, and an empty cell passes because
                // 0 equals 0.
                if (fwrite(row[i].data(), 1, row[i].size(), f) != row[i].size()) return 0;
            }
            if (fputc('\n', f) == EOF) return 0;
        }
        return 1;
    });
    if (!ok) {
        std::string text = zFileSaveFailureText(path.c_str(), errno);
        trace("ERROR: %s\n", text.c_str());
    }
    return ok != 0;
}

}  // namespace io
}  // namespace tevrol
