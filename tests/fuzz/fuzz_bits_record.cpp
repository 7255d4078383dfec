// Bitmap records: the header and pixel bytes of a ZBits.
#include "fuzz_support.h"
#include "zbits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzMemFile(data, size);
    if (!f) return 0;
    ZBits bits;
    zbitsReadBinFile(&bits, f);
    fclose(f);
    return 0;
}
