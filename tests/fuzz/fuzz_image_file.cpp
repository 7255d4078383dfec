// Image files: the first byte picks the format by the file name's extension, the rest
// is the file; it is read into a buffer and a descriptor, with and without pixels.
#include <string>

#include "fuzz_support.h"
#include "zbitmapdesc.h"
#include "zbits.h"
#include "zgraphfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The order of fuzz_seeds' pictures, then formats that are refused unread.
    static const char* const exts[] = {"png", "bmp", "jpg", "tif", "tga", "pgm", "ppm", "psd",
                                       "pcx", "ico", "gif", "dds", "xbm", "wbmp", "iff", "hdr"};
    const int n = (int)(sizeof exts / sizeof exts[0]);
    if (size < 1) return 0;
    static const int init = (zGraphFileInit(), 0);
    (void)init;
    std::string name = std::string("image.") + exts[data[0] % n];
    std::string path = fuzzWriteFile(name.c_str(), data + 1, size - 1);
    ZBits bits;
    zGraphFileLoad(path.c_str(), &bits, 1, 1);
    zGraphFileLoad(path.c_str(), &bits, 0, 1);
    ZBitmapDesc desc;
    zGraphFileLoad(path.c_str(), &desc, 0, 1);
    return 0;
}
