// Configuration text and the command line as one text.
#include <vector>

#include "fuzz_support.h"
#include "zcmdparse.h"
#include "zconfig.h"
#include "zhashtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    std::vector<char> a(text.begin(), text.end()), b(text.begin(), text.end());
    a.push_back(0);
    b.push_back(0);
    ZHashTable config(8);
    zConfigParse(a.data(), &config, 1);
    // What was read must save, or be refused, and read back as itself.
    std::string path = fuzzWriteFile("fuzz.cfg", nullptr, 0);
    if (zConfigSaveFile(path.c_str(), &config)) {
        ZHashTable back(8);
        if (!zConfigLoadFile(path.c_str(), &back, 0) || back.numRecords != config.numRecords) abort();
    }
    ZHashTable cmd(8);
    zCmdParseCommandLine(b.data(), &cmd);
    return 0;
}
