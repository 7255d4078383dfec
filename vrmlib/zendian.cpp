#include "zendian.h"

#include <cstdint>
#include <cstring>

int machineIsBigEndian() {
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 0 ? 1 : 0;
}

void byteSwap(unsigned char* buf, int len) {
    for (int i = 0, j = len - 1; i < j; i++, j--) {
        unsigned char t = buf[i];
        buf[i] = buf[j];
        buf[j] = t;
    }
}

size_t freadEndian(void* buf, size_t size, size_t count, FILE* file, int swap) {
    size_t n = fread(buf, size, count, file);
    if (swap && size >= 2) {
        unsigned char* p = (unsigned char*)buf;
        for (size_t i = 0; i < count; i++) byteSwap(p + i * size, (int)size);
    }
    return n;
}

namespace {

// Stands for every enum the records store, to record the writer's enum size.
enum ZEnumSizeProbe { zEnumSizeProbe };

}  // namespace

int saveBinaryCompatData(FILE* file) {
    const int32_t header[4] = {(int32_t)machineIsBigEndian(), BinaryCompatData_Version,
                               (int32_t)sizeof(long), (int32_t)sizeof(ZEnumSizeProbe)};
    return fwrite(header, sizeof header, 1, file) == 1 ? 1 : 0;
}

namespace {

// One int32 of the header; a short read means the header is not there.
bool readWord(FILE* file, int swap, int32_t& word) {
    return freadEndian(&word, sizeof word, 1, file, swap) == 1;
}

}  // namespace

bool loadBinaryCompatData(FILE* file, int& swap, int& longSize) {
    swap = 0;
    longSize = 4;
    int32_t flag, version, lsize, esize;
    if (!readWord(file, 0, flag)) return false;
    // The flag is the writer's byte order; only a difference from ours needs swapping.
    swap = (flag != 0) != (machineIsBigEndian() != 0) ? 1 : 0;
    if (!readWord(file, swap, version) || version != BinaryCompatData_Version) return false;
    if (!readWord(file, swap, lsize)) return false;
    longSize = lsize;
    if (!readWord(file, swap, esize)) return false;
    if (esize != 4) {
        printf("ERROR loading data: enumsize is not compatible with binary data!\n");
        return false;
    }
    return true;
}
