// The light and material text files: the first byte's low bit chooses which reader
// (0 lights, 1 materials), the rest is the file; what was read is saved again. Only
// the reading and writing are fuzzed: applying a record needs a GL context.
#include "fuzz_support.h"
#include "zglmatlight.h"

namespace {

// Loaded records live until the program ends (callers keep their pointers); a
// registry grown large is emptied so that the fuzzer's memory stays bounded by names
// seen, not by inputs run.
void boundRegistries() {
    if (zglLightHash.numRecords > 1024) zglLightHash.clear();
    if (zglMaterialHash.numRecords > 1024) zglMaterialHash.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int materials = data[0] & 1;
    std::string path = fuzzWriteFile("records.txt", data + 1, size - 1);
    std::string saved = path + ".saved";
    if (materials) {
        if (zglMaterialLoad(path.c_str())) zglMaterialSaveAll(saved.c_str());
    } else {
        if (zglLightLoad(path.c_str())) zglLightSaveAll(saved.c_str());
    }
    boundRegistries();
    return 0;
}
