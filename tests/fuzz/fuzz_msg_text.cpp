// Queued message texts: splitting at ";" and filling tables, then a dispatch pass.
#include "fuzz_support.h"
#include "zmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    zMsgQueue("%s", text.c_str());
    while (ZHashTable* m = zMsgDequeue()) delete m;
    return 0;
}
