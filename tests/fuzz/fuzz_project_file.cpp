// The project file "*.mec": a load through the same path the File menu takes (the
// container, the options, the repository, the model with its experiments, the fits),
// then what a user does next: save it again. Every input starts from an empty project.
#include <cstdio>

#include "fuzz_support.h"
#include "kin_loadsave.h"
#include "kin_project.h"
#include "zmsg.h"

namespace {

void drainMessages() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

void emptyProject() {
    modelClear(1);
    lastModelFit.clear();
    projectOptions.clear();
    drainMessages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzWriteFile("project.mec", data, size);
    if (modelLoad(path.c_str())) {
        FILE* out = fopen("/dev/null", "wb");
        if (out) {
            saveBinary(out);
            fclose(out);
        }
    }
    emptyProject();
    return 0;
}
