// Band files ("S<n>.gauss": rows of centre, width and height) read as species spectra
// from their folder, then freed.
#include <string>

#include "fuzz_support.h"
#include "kin_spectra.h"
#include "zhashtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzWriteFile("S1.gauss", data, size);
    std::string folder = path.substr(0, path.rfind('/'));
    ZHashTable table;
    loadSpeciesSpectra(nullptr, table, folder.c_str(), 1);
    spectraTableClear(table);
    return 0;
}
