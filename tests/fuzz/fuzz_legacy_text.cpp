// Early text projects: the first byte picks the whole-project or the bare reaction-list
// mode, the rest is the text; the reader must end with a result, never a crash or a hang.
#include <string>

#include "fuzz_support.h"
#include "kin_modelv1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text = fuzzText(data + 1, size - 1);
    KineticSystem s;
    ZHashTable options(16);
    parse(&text[0], s, options, (data[0] & 1) ? psReactionsStartStandalone : psRoot);
    return 0;
}
