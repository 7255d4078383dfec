// Shared part of the fuzz targets. The in-house assertion handler ends the process
// with _exit(1), which a fuzzer neither reports nor keeps an input for; the targets
// are linked with --wrap=__assert_fail so that every assertion of the libraries
// comes here instead and aborts with a signal.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ztrace.h"

extern "C" void __wrap___assert_fail(const char* expression, const char* file, unsigned int line,
                                     const char* function) {
    fprintf(stderr, "assert failed: '%s' at %s:%u func='%s'\n", expression ? expression : "(null)",
            file ? file : "(null)", line, function ? function : "(null)");
    abort();
}

FILE* fuzzMemFile(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

FILE* fuzzRecordFile(const uint8_t* data, size_t size, int& swap) {
    if (size < 1) return nullptr;
    swap = data[0] & 1;
    return fuzzMemFile(data + 1, size - 1);
}

std::string fuzzText(const uint8_t* data, size_t size) {
    return std::string((const char*)data, size).c_str();
}

namespace {

// One folder per process, made on first use; the readers' side files land in it.
const std::string& scratch() {
    static std::string path = [] {
        char tmpl[] = "/tmp/kin_fuzz_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) abort();
        return std::string(made);
    }();
    return path;
}

}  // namespace

// The trace log goes into the scratch folder, not into the folder the fuzzer runs in.
const int kTraceIntoScratch = [] {
    setenv("HOME", scratch().c_str(), 1);
    zUserLocalConfigure("kinfuzz", 0);
    return 0;
}();

std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = scratch() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    return path;
}
