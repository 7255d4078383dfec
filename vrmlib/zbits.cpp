/*
 * Manages an image buffer with a pixel format, a memory size and a region of interest inside it.
 * The create forms release the old block, reset to 8-bit grey, set format and geometry and then
 * allocate if asked. mem is the address malloc returned and bits the aligned start of the pixels
 * within it; a buffer that adopts foreign memory has only bits, with ownsBits 0. clone()
 * duplicates a block, while transferOwnershipFrom() moves it.
 */
#include "zbits.h"

#include <cstdlib>
#include <cstring>

#include "zbitmapdesc.h"
#include "zplatform.h"

// create() starts with clear(), which tests ownsBits, so that field must be 0 before the
// constructor body runs.
ZBits::ZBits(int w, int h, int type, int alloc_, int pow2) { create(w, h, type, alloc_, pow2); }

ZBits::ZBits(ZBitmapDesc* desc, int alloc_, int pow2) { create(desc, alloc_, pow2); }

ZBits::ZBits(ZBits* src, int alloc_, int pow2) { create(src, alloc_, pow2); }

ZBits::~ZBits() {
    // Frees mem, not bits, which may lie up to 15 bytes further in.
    if (ownsBits) free(mem);
}

int ZBits::bytesPerPixel() const {
    // alphaChannel counts as a flag here: its value 3 for RGBA still adds one channel, giving 4
    // bytes. A depth of 1 bit gives 0.
    return (channelDepthInBits / 8) * (alphaChannel ? channels + 1 : channels);
}

void ZBits::clear() {
    // A buffer without its own block keeps all its fields, which is why the create forms call
    // defaults() as well.
    if (!ownsBits) return;
    free(mem);
    defaults();
}

// Changes only the numbers and makes the region the whole area; an existing block is not resized.
void ZBits::setWH(int w_, int h_) {
    memW = w_;
    memH = h_;
    setROIxywh(0, 0, w_, h_);
}

void ZBits::setROIxywh(int x, int y, int w_, int h_) {
    roiL = x;
    roiT = y;
    // Right and bottom are exclusive: x 10 and width 5 give 10 and 15.
    roiR = x + w_;
    roiB = y + h_;
}

void ZBits::setROIltrb(int l, int t, int r, int b) {
    roiL = l;
    roiT = t;
    roiR = r;
    roiB = b;
}

void ZBits::resetFormat() {
    channels = 1;
    alphaChannel = 0;
    channelDepthInBits = 8;
    depthIsSigned = 0;
    depthIsFloat = 0;
    // Exactly four characters are copied, without a terminator, so these fields are compared with
    // memcmp.
    memcpy(colorModel, "GRAY", 4);
    memcpy(colorModelAlpha, "GRAY", 4);
    reserved1 = 0;
    reserved2 = 8;
}

// Drops the pointers without freeing, so an owned block must be released beforehand.
void ZBits::resetGeometry() {
    memW = memH = 0;
    roiL = roiT = roiR = roiB = 0;
    reserved3 = 0;
    ownsBits = 0;
    bits = mem = nullptr;
}

void ZBits::defaults() {
    resetFormat();
    resetGeometry();
}

void ZBits::copyFormat(const ZBits& src) {
    channels = src.channels;
    alphaChannel = src.alphaChannel;
    channelDepthInBits = src.channelDepthInBits;
    depthIsSigned = src.depthIsSigned;
    depthIsFloat = src.depthIsFloat;
    memcpy(colorModel, src.colorModel, 4);
    memcpy(colorModelAlpha, src.colorModelAlpha, 4);
    reserved1 = src.reserved1;
    reserved2 = src.reserved2;
}

// Sets only what differs from resetFormat(), so that has to run first. For these types the number
// equals the bytes per pixel: type 4 has three colour channels and alpha.
void ZBits::defaultDRules(int type) {
    switch (type) {
        case 1:
            channels = 1;
            channelDepthInBits = 8;
            break;
        case 2:
            channels = 1;
            channelDepthInBits = 8;
            alphaChannel = 1;
            break;
        case 3:
            channels = 3;
            channelDepthInBits = 8;
            memcpy(colorModel, "RGB0", 4);
            memcpy(colorModelAlpha, "RGB0", 4);
            break;
        case 4:
            channels = 3;
            channelDepthInBits = 8;
            alphaChannel = 3;
            memcpy(colorModel, "RGB0", 4);
            memcpy(colorModelAlpha, "RGBA", 4);
            break;
        default:
            zassert(0);
    }
}

namespace {

// Steps 1-3 shared by both create forms: a fresh, unallocated w x h buffer.
void startCreate(ZBits& b, int w, int h, int pow2) {
    b.clear();
    b.defaults();
    b.memW = w;
    b.memH = h;
    b.setROIxywh(0, 0, w, h);
    // Only the memory grows; the region stays w x h at the top left.
    if (pow2) {
        b.memW = nextPow2(w);
        b.memH = nextPow2(h);
        b.setROIxywh(0, 0, w, h);
    }
}

}  // namespace

void ZBits::create(int w_, int h_, int type, int alloc_, int pow2) {
    startCreate(*this, w_, h_, pow2);
    defaultDRules(type);
    if (alloc_) alloc();
}

void ZBits::createCommon(int w_, int h_, int type, int alloc_, int pow2) {
    startCreate(*this, w_, h_, pow2);
    // These codes differ from those of create(): 2 is one 16-bit channel here, and grey with alpha
    // is 5. Type 1 and unlisted codes keep the 8-bit grey default.
    switch (type) {
        case 2:
            channelDepthInBits = 16;
            break;
        case 3:
            defaultDRules(3);
            break;
        case 4:
            defaultDRules(4);
            break;
        case 5:
            defaultDRules(2);
            break;
        case 6:
            channelDepthInBits = 32;
            depthIsFloat = 1;
            break;
        case 7:
            channelDepthInBits = 32;
            depthIsSigned = 1;
            break;
        default:
            break;
    }
    if (alloc_) alloc();
}

void ZBits::create(ZBitmapDesc* desc, int alloc_, int pow2) {
    clear();
    defaults();
    defaultDRules(desc->d);
    memW = desc->memW;
    memH = desc->memH;
    setROIxywh(0, 0, desc->w, desc->h);
    if (pow2) upsizePow2();
    if (alloc_) {
        alloc();
        copyBitsFrom(desc);
    } else {
        // Shares desc's pixels; mem stays null and ownsBits 0, so desc's memory must outlive this
        // use.
        bits = desc->bits;
    }
}

// Takes format and geometry but no pixels, and leaves bits null without alloc_. src must be
// another buffer, since clear() and defaults() run before it is read.
void ZBits::create(ZBits* src, int alloc_, int pow2) {
    clear();
    defaults();
    copyFormat(*src);
    memW = src->memW;
    memH = src->memH;
    setROIltrb(src->roiL, src->roiT, src->roiR, src->roiB);
    reserved3 = src->reserved3;
    if (pow2) {
        memW = nextPow2(src->memW);
        memH = nextPow2(src->memH);
        // The region becomes the source's whole memory area, not its region.
        setROIxywh(0, 0, src->memW, src->memH);
    }
    if (alloc_) alloc();
}

void ZBits::alloc() {
    // Only a block this buffer owns is ours to release; adopted memory stays.
    if (ownsBits) free(mem);
    size_t rows = (size_t)(memH > 0 ? memH : 0);
    // One-bit samples are packed eight to a byte: 64 x 10 in one channel takes 80 bytes plus 8
    // spare for each row, 160 in all. The new block is not zeroed.
    size_t n = channelDepthInBits == 1
                   ? (size_t)memW * rows / 8 * (size_t)channels + 8 * rows
                   : (rowBytes() + 8) * rows;
    // 16 more bytes for the alignment, which is taken inside the block, so
    // every row keeps its 8 spare bytes, the last one included.
    mem = (unsigned char*)malloc(n + 16);
    // Rounds up to a multiple of 16: 0x1008 becomes 0x1010. The 16 extra bytes cover the at most
    // 15 skipped.
    bits = (unsigned char*)(((uintptr_t)mem + 15) & ~(uintptr_t)15);
    ownsBits = 1;
}

void ZBits::upsizePow2() {
    int oldW = memW, oldH = memH;
    memW = nextPow2(memW);
    memH = nextPow2(memH);
    // The region becomes the old memory size, so padding that was outside it before is now inside.
    setROIxywh(0, 0, oldW, oldH);
}

void ZBits::copyBitsFrom(ZBitmapDesc* desc) {
    size_t n = (size_t)w() * bytesPerPixel();
    // Goes row by row because the two blocks may have different strides.
    for (int i = 0; i < h(); i++) memcpy(row(i), desc->row(i), n);
}

void ZBits::fill(int value) {
    if (bits) memset(bits, value & 0xff, blockBytes());
}

int ZBits::getPixel(int x, int y) {
    const unsigned char* p = pixel(x, y);
    switch (bytesPerPixel()) {
        case 1:
            return p[0];
        case 2: {
            uint16_t v;
            // memcpy reads the sample without requiring an aligned address.
            memcpy(&v, p, 2);
            return v;
        }
        case 3:
            // The first byte is the lowest: 1, 2, 3 gives 1 + 512 + 196608 = 197121.
            return p[0] + 256 * p[1] + 65536 * p[2];
        case 4: {
            if (depthIsFloat) {
                float f;
                memcpy(&f, p, 4);
                // The fraction is cut towards zero, so 2.9 gives 2; getPixelF keeps it.
                return (int)f;
            }
            int32_t v;
            memcpy(&v, p, 4);
            return v;
        }
        default:
            zassert(0);
            return 0;
    }
}

float ZBits::getPixelF(int x, int y) {
    const unsigned char* p = pixel(x, y);
    if (bytesPerPixel() == 4) {
        if (depthIsFloat) {
            float f;
            memcpy(&f, p, 4);
            return f;
        }
        uint32_t v;
        memcpy(&v, p, 4);
        return (float)v;
    }
    return (float)getPixel(x, y);
}

bool ZBits::specEquals(ZBits* o) {
    return channels == o->channels && alphaChannel == o->alphaChannel &&
           channelDepthInBits == o->channelDepthInBits && depthIsSigned == o->depthIsSigned &&
           depthIsFloat == o->depthIsFloat && !memcmp(colorModel, o->colorModel, 4) &&
           !memcmp(colorModelAlpha, o->colorModelAlpha, 4) && reserved1 == o->reserved1 &&
           reserved2 == o->reserved2 && memW == o->memW && memH == o->memH && roiL == o->roiL;
}

void ZBits::clone(ZBits* src) {
    if (src == this) return;
    clear();
    create(src, 1, 0);
    // create() has just given both buffers the same format and memory size, so one copy covers the
    // whole block, including pixels outside the region.
    if (src->bits) memcpy(bits, src->bits, blockBytes());
    setROIltrb(src->roiL, src->roiT, src->roiR, src->roiB);
}

void ZBits::transferOwnershipFrom(ZBits* src) {
    if (src == this) return;
    // Adopted memory cannot be handed over, because the receiver will free mem.
    zassert(src->ownsBits);
    clear();
    copyFormat(*src);
    memW = src->memW;
    memH = src->memH;
    setROIltrb(src->roiL, src->roiT, src->roiR, src->roiB);
    reserved3 = src->reserved3;
    bits = src->bits;
    mem = src->mem;
    ownsBits = 1;
    // The giver keeps its format and geometry but no pointer into the block.
    src->ownsBits = 0;
    src->bits = src->mem = nullptr;
}
