// Packed tables, from memory and from files, and the round trip of what was read.
#include <cstdlib>

#include "fuzz_support.h"
#include "zhashtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZHashTable t(8);
    if (zHashTableUnpack((const char*)data, t, (int)size)) {
        unsigned packed = 0;
        char* block = zHashTablePack(t, &packed);
        ZHashTable back(8);
        if (!zHashTableUnpack(block, back, (int)packed) || back.numRecords != t.numRecords) abort();
        free(block);
    }
    FILE* f = fuzzMemFile(data, size);
    if (f) {
        ZHashTable fromFile(8);
        zHashTableLoad(f, fromFile);
        fclose(f);
    }
    return 0;
}
