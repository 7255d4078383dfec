// The ZBits record: a 104-byte header that mirrors the buffer, then its pixels.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "zbits.h"

namespace {

const int HEADER_BYTES = 104;

void put32(unsigned char* h, int at, int32_t v) { memcpy(h + at, &v, 4); }
void put64(unsigned char* h, int at, int64_t v) { memcpy(h + at, &v, 8); }
int32_t get32(const unsigned char* h, int at) {
    int32_t v;
    memcpy(&v, h + at, 4);
    return v;
}
int64_t get64(const unsigned char* h, int at) {
    int64_t v;
    memcpy(&v, h + at, 8);
    return v;
}

// Bytes of pixels a record of this format and geometry carries.
size_t pixelBytes(const ZBits& b) { return b.blockBytes(); }

// A format the buffer's operations understand: 8-, 16- or 32-bit samples of
// one or three channels, alpha right after them or none, floats 32-bit only.
bool formatIsSound(const ZBits& b) {
    if (b.channels != 1 && b.channels != 3) return false;
    if (b.alphaChannel != 0 && b.alphaChannel != b.channels) return false;
    int d = b.channelDepthInBits;
    if (d != 8 && d != 16 && d != 32) return false;
    if ((b.depthIsSigned != 0 && b.depthIsSigned != 1) || (b.depthIsFloat != 0 && b.depthIsFloat != 1)) return false;
    if (b.depthIsFloat && (d != 32 || b.depthIsSigned)) return false;
    return true;
}

// The region lies inside the block, which is of a size the allocation can hold.
bool geometryIsSound(const ZBits& b) {
    if (b.memW < 0 || b.memH < 0 || b.memW > (1 << 30) / 16 || b.memH > (1 << 30) / 16) return false;
    if (b.roiL < 0 || b.roiT < 0 || b.roiL > b.roiR || b.roiT > b.roiB) return false;
    return b.roiR <= b.memW && b.roiB <= b.memH;
}

// Bytes from the stream's position to its end, or -1 when it cannot tell.
long long bytesRemaining(FILE* f) {
    struct stat st;
    long pos = ftell(f);
    if (pos < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (long long)st.st_size - pos;
}

}  // namespace

int zbitsWriteBinFile(ZBits* b, void* file) {
    FILE* f = (FILE*)file;
    // 1-bit blocks have no row layout the record could restore.
    if (!f || !formatIsSound(*b)) return 0;
    unsigned char h[HEADER_BYTES] = {0};
    // The object header and the pointers are meaningless to a reader; they
    // stay zero rather than put this process's addresses into a file.
    put32(h, 8, b->channels);
    put32(h, 12, b->alphaChannel);
    put32(h, 16, b->channelDepthInBits);
    put32(h, 20, b->depthIsSigned);
    put32(h, 24, b->depthIsFloat);
    memcpy(h + 28, b->colorModel, 4);
    memcpy(h + 32, b->colorModelAlpha, 4);
    put64(h, 36, b->reserved1);
    put32(h, 44, b->reserved2);
    put32(h, 48, b->memW);
    put32(h, 52, b->memH);
    put32(h, 56, b->roiL);
    put32(h, 60, b->roiT);
    put32(h, 64, b->roiR);
    put32(h, 68, b->roiB);
    put64(h, 72, b->reserved3);
    put32(h, 80, b->ownsBits);
    if (fwrite(h, 1, HEADER_BYTES, f) != (size_t)HEADER_BYTES) return 0;
    size_t n = pixelBytes(*b);
    if (n && (!b->bits || fwrite(b->bits, 1, n, f) != n)) return 0;
    return 1;
}

int zbitsReadBinFile(ZBits* b, void* file) {
    FILE* f = (FILE*)file;
    if (!f) return 0;
    unsigned char h[HEADER_BYTES];
    if (fread(h, 1, HEADER_BYTES, f) != (size_t)HEADER_BYTES) return 0;
    ZBits r;
    r.channels = get32(h, 8);
    r.alphaChannel = get32(h, 12);
    r.channelDepthInBits = get32(h, 16);
    r.depthIsSigned = get32(h, 20);
    r.depthIsFloat = get32(h, 24);
    memcpy(r.colorModel, h + 28, 4);
    memcpy(r.colorModelAlpha, h + 32, 4);
    r.reserved1 = get64(h, 36);
    r.reserved2 = get32(h, 44);
    r.memW = get32(h, 48);
    r.memH = get32(h, 52);
    r.setROIltrb(get32(h, 56), get32(h, 60), get32(h, 64), get32(h, 68));
    r.reserved3 = get64(h, 72);
    if (!formatIsSound(r) || !geometryIsSound(r)) return 0;
    size_t n = pixelBytes(r);
    // The sizes come from the file: never allocate more than it can supply.
    long long remaining = bytesRemaining(f);
    if (remaining >= 0 && (unsigned long long)remaining < n) return 0;
    if (remaining < 0 && n > ((size_t)1 << 30)) return 0;
    r.alloc();
    if (n && fread(r.bits, 1, n, f) != n) return 0;
    b->transferOwnershipFrom(&r);
    return 1;
}
