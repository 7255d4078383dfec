// Matrix files: the binary form and the comma-separated form.
#include "fuzz_support.h"
#include "zmat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzMemFile(data, size);
    if (f) {
        ZMat m;
        m.loadBin(f);
        fclose(f);
    }
    std::string path = fuzzWriteFile("matrix.csv", data, size);
    ZMat csv;
    csv.loadCSV(path.c_str());
    return 0;
}
