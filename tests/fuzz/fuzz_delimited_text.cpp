// Delimited text tables (the reaction table's exchange form): the first byte is the
// delimiter, the rest the file; what was read is written and read again.
#include <string>

#include "fuzz_support.h"
#include "kin_fileio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    char delimiter = (char)data[0];
    std::string path = fuzzWriteFile("table.txt", data + 1, size - 1);
    auto table = tevrol::io::read_from_csv(path, delimiter);
    if (tevrol::io::write_to_csv(path, table, delimiter)) tevrol::io::read_from_csv(path, delimiter);
    return 0;
}
