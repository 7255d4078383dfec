// kin_fileio.h: small tables of text cells separated by one delimiter character (no
// quoting, no escaping, no trimming), as the reaction table is exchanged.
#pragma once

#include <string>
#include <vector>

namespace tevrol {
namespace io {

// One row per line, empty lines included; a delimiter at the end of a line gives no
// empty last cell. A file that cannot be read gives an empty table.
std::vector<std::vector<std::string>> read_from_csv(const std::string& path, char delimiter);
// Each row's cells joined by the delimiter, one line per row; rows without cells add
// no line. False (traced with the file and the reason, the previous file kept) when
// the file cannot be written completely.
bool write_to_csv(const std::string& path, const std::vector<std::vector<std::string>>& table,
                  char delimiter);

}  // namespace io
}  // namespace tevrol
