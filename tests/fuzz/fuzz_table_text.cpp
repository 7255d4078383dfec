// The text form of tables: putEncoded, then the typed getters that convert texts.
#include <cstring>

#include "fuzz_support.h"
#include "zhashtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    ZHashTable t(8);
    t.putEncoded(text.c_str());
    for (int i = 0; i < t.size; i++) {
        char* key = t.getKey(i);
        if (!key) continue;
        t.getI(key);
        t.getD(key);
        t.getS(key);
    }
    char* dumped = t.dumpToString(1);
    delete[] dumped;
    return 0;
}
