#include "zgraphfile.h"

#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zbitmapdesc.h"
#include "zbits.h"
#include "zplatform.h"
#include "ztrace.h"

// ---------------------------------------------------------------------------
// Names and formats
// ---------------------------------------------------------------------------

namespace {

// One extension of the table and its FreeImage format.
struct ExtensionFormat {
    const char* ext;
    FREE_IMAGE_FORMAT format;
};

// Compared in this order, exactly. "jpeg" and "xpm" are the spellings users
// write; the older "fpeg" and "xpn" entries stay for names made by earlier code.
const ExtensionFormat extensions[] = {
    {"bmp", FIF_BMP},   {"cut", FIF_CUT},     {"dds", FIF_DDS},   {"gif", FIF_GIF},   {"hdr", FIF_HDR},
    {"ico", FIF_ICO},   {"iff", FIF_IFF},     {"lbm", FIF_IFF},   {"jng", FIF_JNG},   {"jpg", FIF_JPEG},
    {"jif", FIF_JPEG},  {"fpeg", FIF_JPEG},   {"jpe", FIF_JPEG},  {"koa", FIF_KOALA}, {"mng", FIF_MNG},
    {"pbm", FIF_PBM},   {"pcd", FIF_PCD},     {"pcx", FIF_PCX},   {"pgm", FIF_PGM},   {"png", FIF_PNG},
    {"ppm", FIF_PPM},   {"psd", FIF_PSD},     {"ras", FIF_RAS},   {"tga", FIF_TARGA}, {"targa", FIF_TARGA},
    {"tif", FIF_TIFF},  {"tiff", FIF_TIFF},   {"wbmp", FIF_WBMP}, {"xbm", FIF_XBM},   {"xpn", FIF_XPM},
    {"jpeg", FIF_JPEG}, {"xpm", FIF_XPM},
};

int freeimageInit = 0;

// The format of name's extension, looked up in lower case when asked.
int formatOf(const char* name, int lowerCase) {
    if (!name) return -1;
    std::string key(name);
    if (lowerCase)
        for (char& c : key) c = (char)tolower((unsigned char)c);
    return freeimageTypeFromFilename(key.c_str());
}

}  // namespace

int freeimageTypeFromFilename(const char* name) {
    const char* dot = name ? strrchr(name, '.') : nullptr;
    if (!dot) return -1;
    for (const ExtensionFormat& e : extensions)
        if (!strcmp(dot + 1, e.ext)) return e.format;
    return -1;
}

void zGraphFileInit() {
    if (freeimageInit == 0) {
        FreeImage_Initialise(0);
        freeimageInit++;
    }
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

namespace {

// One row of w pixels of bpp bytes, with bytes 0 and 2 of each pixel exchanged
// when swap is set; nothing past the row's own bytes is touched.
void copyRow(const unsigned char* s, unsigned char* t, int w, int bpp, bool swap) {
    if (!swap) {
        memcpy(t, s, (size_t)w * bpp);
        return;
    }
    for (int x = 0; x < w; x++, s += bpp, t += bpp) {
        memcpy(t, s, bpp);
        t[0] = s[2];
        t[2] = s[0];
    }
}

// Palette images decoded as their indices, and images whose smallest value is
// white, would show as something other than they look: FreeImage applies the
// palette. Returns the bitmap to read (dib itself when nothing was converted).
FIBITMAP* asItLooks(FIBITMAP* dib) {
    if (FreeImage_GetImageType(dib) != FIT_BITMAP) return dib;
    FREE_IMAGE_COLOR_TYPE ct = FreeImage_GetColorType(dib);
    if (ct == FIC_MINISWHITE) return FreeImage_ConvertToGreyscale(dib);
    if (ct == FIC_PALETTE)
        return FreeImage_IsTransparent(dib) ? FreeImage_ConvertTo32Bits(dib) : FreeImage_ConvertTo24Bits(dib);
    return dib;
}

// Format and size of dib into b (defaults first); 0 for what a buffer cannot hold.
int formatFromBitmap(FIBITMAP* dib, ZBits& b) {
    b.defaults();
    switch (FreeImage_GetColorType(dib)) {
        case FIC_MINISWHITE:
        case FIC_MINISBLACK:
        case FIC_PALETTE:
            break;
        case FIC_RGB:
            b.channels = 3;
            memcpy(b.colorModel, "RGB0", 4);
            memcpy(b.colorModelAlpha, "RGB0", 4);
            break;
        case FIC_RGBALPHA:
            b.channels = 3;
            b.alphaChannel = 3;
            memcpy(b.colorModel, "RGBA", 4);
            memcpy(b.colorModelAlpha, "RGBA", 4);
            break;
        default:
            return 0;
    }
    switch (FreeImage_GetImageType(dib)) {
        case FIT_BITMAP:
            if (FreeImage_GetBPP(dib) == 32) b.alphaChannel = 3;
            b.channelDepthInBits = (int)FreeImage_GetBPP(dib) / (b.alphaChannel ? b.channels + 1 : b.channels);
            if (b.channelDepthInBits < 8) return 0;
            break;
        case FIT_UINT16:
        case FIT_RGB16:
        case FIT_RGBA16:
            b.channelDepthInBits = 16;
            break;
        case FIT_INT16:
            b.channelDepthInBits = 16;
            b.depthIsSigned = 1;
            break;
        case FIT_UINT32:
            b.channelDepthInBits = 32;
            break;
        case FIT_INT32:
            b.channelDepthInBits = 32;
            b.depthIsSigned = 1;
            break;
        case FIT_FLOAT:
        case FIT_RGBF:
        case FIT_RGBAF:
            b.channelDepthInBits = 32;
            b.depthIsFloat = 1;
            break;
        default:
            return 0;
    }
    // The bytes of a pixel must be what FreeImage holds, or the row copy would
    // read past its scanlines.
    if ((unsigned)b.bytesPerPixel() * 8 != FreeImage_GetBPP(dib)) return 0;
    b.setWH((int)FreeImage_GetWidth(dib), (int)FreeImage_GetHeight(dib));
    return 1;
}

// The rows of dib into b's block, top row first, each row's own bytes only.
void pixelsFromBitmap(FIBITMAP* dib, ZBits& b) {
    int W = b.memW, H = b.memH, bpp = b.bytesPerPixel();
    bool bgr = b.channelDepthInBits == 8 && b.channels == 3 &&
               (FreeImage_GetRedMask(dib) || FreeImage_GetGreenMask(dib) || FreeImage_GetBlueMask(dib)) &&
               FreeImage_GetRedMask(dib) != 0xFF;
    for (int r = 0; r < H; r++) copyRow(FreeImage_GetScanLine(dib, H - 1 - r), b.row(r), W, bpp, bgr);
}

// Image files come from layouts and users, and a header of a few bytes can claim
// gigabytes of pixels that FreeImage would allocate and decode from nothing. Pictures
// beyond these sizes are refused before their pixels are read.
const unsigned kMaxImageSide = 16384;
const unsigned long long kMaxImageBytes = 64ull << 20;

// Reads the header alone (no pixels) and checks the size it claims. A format FreeImage
// cannot read that way would be decoded whole before its size is known, so it is refused.
int sizeIsAcceptable(const char* file, FREE_IMAGE_FORMAT format) {
    if (!FreeImage_FIFSupportsNoPixels(format)) {
        trace("image file '%s': its format cannot be checked for size before decoding; not loaded\n", file);
        return 0;
    }
    FIBITMAP* header = FreeImage_Load(format, file, FIF_LOAD_NOPIXELS);
    if (!header) return 0;
    unsigned long long w = FreeImage_GetWidth(header), h = FreeImage_GetHeight(header);
    unsigned long long bpp = FreeImage_GetBPP(header);
    FreeImage_Unload(header);
    // Bitmaps may be widened to 32 bits a pixel on the way in.
    unsigned long long bytes = w * h * (bpp > 32 ? bpp : 32) / 8;
    if (w > kMaxImageSide || h > kMaxImageSide || bytes > kMaxImageBytes) {
        trace("image file '%s' of %llu x %llu pixels at %llu bits is beyond the %u-pixel side or "
              "%llu-byte limit; not loaded\n",
              file, w, h, bpp, kMaxImageSide, kMaxImageBytes);
        return 0;
    }
    return 1;
}

// The whole file, or nothing when it cannot be read or exceeds what any accepted
// picture could hold.
int readSmallFile(const char* file, std::string& f) {
    FILE* fp = fopen(file, "rb");
    if (!fp) return 0;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0 && f.size() <= kMaxImageBytes) f.append(buf, n);
    fclose(fp);
    return f.size() <= kMaxImageBytes;
}

// Little-endian fields of an icon file.
unsigned le16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }
unsigned le32(const unsigned char* p) { return le16(p) | (unsigned)le16(p + 2) << 16; }

// One icon of the directory: a PNG, or a bitmap header whose shape agrees with its
// directory entry and whose palette and colour rows lie inside the entry.
int iconEntryIsConsistent(const std::string& f, const unsigned char* e) {
    unsigned long long size = le32(e + 8), offset = le32(e + 12);
    if (offset + size > f.size() || size < 40) return 0;
    const unsigned char* h = (const unsigned char*)f.data() + offset;
    if (!memcmp(h, "\x89PNG\r\n\x1a\n", 8)) return 1;
    unsigned w = e[0] ? e[0] : 256, ht = e[1] ? e[1] : 256;
    unsigned bits = le16(h + 14), clrUsed = le32(h + 32);
    if (le32(h) != 40 || le32(h + 4) != w || le32(h + 8) != 2 * ht || le16(h + 12) != 1 || le32(h + 16) != 0)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    unsigned long long colours = 0;
    if (bits <= 8) {
        if (clrUsed > (1u << bits)) return 0;
        colours = clrUsed ? clrUsed : 1u << bits;
    }
    unsigned long long stride = ((unsigned long long)w * bits + 31) / 32 * 4;
    return 40 + 4 * colours + stride * ht <= size;
}

// FreeImage's icon reader trusts each icon's bitmap header: a bit count or size that
// disagrees with the directory makes it read rows past the block it allocated. An icon
// file is handed to it only when its directory and every entry agree.
int iconIsConsistent(const char* file) {
    std::string f;
    if (!readSmallFile(file, f)) return 0;
    const unsigned char* d = (const unsigned char*)f.data();
    if (f.size() < 6 || le16(d) != 0 || (le16(d + 2) != 1 && le16(d + 2) != 2)) return 0;
    unsigned count = le16(d + 4);
    if (count == 0 || 6 + 16ull * count > f.size()) return 0;
    for (unsigned i = 0; i < count; i++)
        if (!iconEntryIsConsistent(f, d + 6 + 16 * i)) {
            trace("image file '%s': icon %u disagrees with its directory entry; not loaded\n", file, i);
            return 0;
        }
    return 1;
}

// Walks the run-length packets from p; 1 when they cover exactly the image's pixels
// within the file, none running past the last pixel.
int targaPacketsFit(const unsigned char* p, const unsigned char* end, unsigned long long pixels, unsigned bpp) {
    unsigned long long done = 0;
    while (done < pixels) {
        if (p >= end) return 0;
        unsigned n = (*p & 0x7F) + 1u;
        unsigned long long bytes = (*p & 0x80) ? bpp : (unsigned long long)n * bpp;
        p++;
        if (done + n > pixels || (unsigned long long)(end - p) < bytes) return 0;
        p += bytes;
        done += n;
    }
    return 1;
}

// FreeImage's Targa reader trusts the header: a pixel depth that does not suit the
// image type, or run-length packets that run past the image, make it write outside the
// bitmap it allocated. A Targa file is handed to it only when its header, colour map
// and pixel data agree.
int targaIsConsistent(const char* file) {
    std::string f;
    if (!readSmallFile(file, f) || f.size() < 18) return 0;
    const unsigned char* h = (const unsigned char*)f.data();
    unsigned idLength = h[0], mapType = h[1], type = h[2], mapLength = le16(h + 5), mapBits = h[7];
    unsigned w = le16(h + 12), ht = le16(h + 14), depth = h[16];
    unsigned base = type & ~8u;
    int ok = w > 0 && ht > 0 && mapType <= 1 && (type == base || type == (base | 8u));
    if (base == 1) ok = ok && mapType == 1 && depth == 8 && le16(h + 3) + mapLength <= 256;
    else if (base == 2) ok = ok && (depth == 15 || depth == 16 || depth == 24 || depth == 32);
    else if (base == 3) ok = ok && depth == 8;
    else ok = 0;
    if (mapType) ok = ok && (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    unsigned long long start = 18ull + idLength + (mapType ? (unsigned long long)mapLength * ((mapBits + 7) / 8) : 0);
    unsigned bpp = (depth + 7) / 8;
    unsigned long long pixels = (unsigned long long)w * ht;
    ok = ok && start <= f.size();
    if (ok && (type & 8))
        ok = targaPacketsFit(h + start, h + f.size(), pixels, bpp);
    else if (ok)
        ok = start + pixels * bpp <= f.size();
    if (!ok) trace("image file '%s': Targa header and data disagree; not loaded\n", file);
    return ok;
}

// The next header number of a portable-anymap file from p on, skipping white space and
// "#" comments; -1 when there is none.
long long pnmNumber(const std::string& f, size_t& p) {
    while (p < f.size()) {
        if (f[p] == '#')
            while (p < f.size() && f[p] != '\n' && f[p] != '\r') p++;
        else if (isspace((unsigned char)f[p]))
            p++;
        else
            break;
    }
    if (p >= f.size() || !isdigit((unsigned char)f[p])) return -1;
    long long v = 0;
    while (p < f.size() && isdigit((unsigned char)f[p]) && v < (1ll << 40)) v = v * 10 + (f[p++] - '0');
    return v;
}

// FreeImage reads an anymap whose header claims more pixels than the file holds, and
// fills the missing ones from nothing: a damaged file of a few bytes becomes tens of
// megabytes of made-up picture. Such a file is refused: its header must be complete and
// the file must hold at least one byte (text forms: one digit) for every sample.
int pnmHoldsItsPixels(const char* file) {
    std::string f;
    if (!readSmallFile(file, f) || f.size() < 3 || f[0] != 'P' || f[1] < '1' || f[1] > '6') return 0;
    int kind = f[1] - '0';
    size_t p = 2;
    long long w = pnmNumber(f, p), h = pnmNumber(f, p), maxval = kind == 1 || kind == 4 ? 1 : pnmNumber(f, p);
    int ok = w > 0 && h > 0 && maxval > 0 && maxval < 65536 && p < f.size() && isspace((unsigned char)f[p]);
    if (ok) {
        unsigned long long samples = (unsigned long long)w * h * (kind == 3 || kind == 6 ? 3 : 1);
        unsigned long long bytes = kind == 4   ? (unsigned long long)h * ((w + 7) / 8)
                                   : kind >= 5 ? samples * (maxval > 255 ? 2 : 1)
                                               : samples;
        ok = f.size() - (p + 1) >= bytes;
    }
    if (!ok) trace("image file '%s': the anymap's header is incomplete or claims more pixels than the file holds; not loaded\n", file);
    return ok;
}

// Decodes file into a fresh buffer r. 1 on success.
int decode(const char* file, ZBits& r, int infoOnly, int lowerCase) {
    int format = formatOf(file, lowerCase);
    if (format < 0) return 0;
    zGraphFileInit();
    if (format == FIF_ICO && !iconIsConsistent(file)) return 0;
    if (format == FIF_TARGA && !targaIsConsistent(file)) return 0;
    if ((format == FIF_PBM || format == FIF_PGM || format == FIF_PPM) && !pnmHoldsItsPixels(file)) return 0;
    if (!sizeIsAcceptable(file, (FREE_IMAGE_FORMAT)format)) return 0;
    FIBITMAP* loaded = FreeImage_Load((FREE_IMAGE_FORMAT)format, file, 0);
    if (!loaded) return 0;
    FIBITMAP* dib = asItLooks(loaded);
    int ok = dib && formatFromBitmap(dib, r);
    if (ok && !infoOnly) {
        r.alloc();
        pixelsFromBitmap(dib, r);
    }
    if (dib && dib != loaded) FreeImage_Unload(dib);
    FreeImage_Unload(loaded);
    return ok;
}

}  // namespace

int zGraphFileLoad(const char* file, ZBits* bits, int infoOnly, int lowerCase) {
    ZBits r;
    if (!decode(file, r, infoOnly, lowerCase)) return 0;
    if (r.ownsBits) {
        bits->transferOwnershipFrom(&r);
    } else {
        bits->clear();
        bits->create(&r, 0, 0);
    }
    return 1;
}

int zGraphFileLoad(const char* file, ZBitmapDesc* desc, int infoOnly, int lowerCase) {
    ZBits r;
    if (!decode(file, r, infoOnly, lowerCase)) return 0;
    int d = 0, gray16 = 0;
    if (r.depthIsFloat || r.depthIsSigned) return 0;
    if (r.channelDepthInBits == 8 && r.channels == 1) d = r.alphaChannel ? 2 : 1;
    if (r.channelDepthInBits == 16 && r.channels == 1 && !r.alphaChannel) d = 2, gray16 = 1;
    if (r.channelDepthInBits == 8 && r.channels == 3) d = r.alphaChannel ? 4 : 3;
    if (!d) return 0;
    // The descriptor's old block no longer matches the new shape.
    desc->_clear();
    desc->w = r.w();
    desc->h = r.h();
    desc->memW = r.memW;
    desc->memH = r.memH;
    desc->d = d;
    desc->gray16 = gray16;
    if (infoOnly) return 1;
    size_t n = desc->blockBytes();
    desc->bits = (unsigned char*)calloc(n ? n : 1, 1);
    desc->ownsBits = 1;
    for (int y = 0; y < desc->h; y++) memcpy(desc->row(y), r.row(y), r.rowBytes());
    return 1;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

namespace {

// FreeImage's image type, bits per pixel and masks for a buffer.
struct SaveLayout {
    FREE_IMAGE_TYPE type = FIT_UNKNOWN;
    int bpp = 0;
    unsigned red = 0xFF000000u, green = 0x00FF0000u, blue = 0x0000FF00u;
};

// 0 when the buffer's format cannot be saved.
int chooseLayout(const ZBits& b, SaveLayout& s) {
    bool alpha = b.alphaChannel != 0;
    int depth = b.channelDepthInBits;
    if (b.depthIsFloat) {
        if (b.channels == 3) {
            s.type = alpha ? FIT_RGBAF : FIT_RGBF;
            s.bpp = alpha ? 128 : 96;
            return 1;
        }
        zassert(b.channels == 1 && b.alphaChannel == 0);
        s.type = FIT_FLOAT;
        s.bpp = 32;
        return 1;
    }
    if (depth == 8) {
        if (b.channels == 1) {
            if (alpha) return 0;
            s.type = FIT_BITMAP;
            s.bpp = 8;
            s.red = s.green = s.blue = 0;
            return 1;
        }
        if (b.channels != 3) return 0;
        s.type = FIT_BITMAP;
        s.bpp = alpha ? 32 : 24;
        return 1;
    }
    if (depth == 16 && b.channels == 3) {
        s.type = alpha ? FIT_RGBA16 : FIT_RGB16;
        s.bpp = alpha ? 64 : 48;
        return 1;
    }
    if (depth == 16 || depth == 32) {
        zassert(b.channels == 1 && b.alphaChannel == 0);
        s.type = depth == 16 ? (b.depthIsSigned ? FIT_INT16 : FIT_UINT16) : (b.depthIsSigned ? FIT_INT32 : FIT_UINT32);
        s.bpp = depth;
        return 1;
    }
    return 0;
}

// Save flags for the format: JPEG quality bands, nothing for the others.
int saveFlags(int format, int q) {
    if (format != FIF_JPEG) return 0;
    if (q < 50) return JPEG_QUALITYBAD;
    if (q < 100) return JPEG_QUALITYAVERAGE;
    if (q < 125) return JPEG_QUALITYNORMAL;
    if (q < 150) return JPEG_QUALITYGOOD;
    return JPEG_QUALITYSUPERB;
}

// The buffer's rows into dib, the first row becoming the file's top row.
void pixelsToBitmap(const ZBits& b, FIBITMAP* dib) {
    int W = b.w(), H = b.h(), bpp = b.bytesPerPixel();
    // FreeImage keeps 8-bit colour in its own byte order; wider samples are R, G, B(, A).
    bool swap = b.channelDepthInBits == 8 && b.channels == 3;
    for (int i = 0; i < H; i++) copyRow(b.row(H - 1 - i), FreeImage_GetScanLine(dib, i), W, bpp, swap);
}

// FreeImage writes into a temporary file beside the target, renamed over it
// only after a complete write.
int saveReplacing(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const char* file, int flags) {
    std::string tmp = std::string(file) + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) return 0;
    // The file gets the permissions a plain create would have given it.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    int ok = FreeImage_Save(format, dib, tmp.c_str(), flags);
    if (ok && rename(tmp.c_str(), file) != 0) ok = 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

}  // namespace

int zGraphFileSave(const char* file, ZBits* bits, int quality, int lowerCase) {
    int format = formatOf(file, lowerCase);
    if (format < 0 || !bits->bits) return 0;
    zGraphFileInit();
    SaveLayout s;
    if (!chooseLayout(*bits, s)) return 0;
    FIBITMAP* dib = FreeImage_AllocateT(s.type, bits->w(), bits->h(), s.bpp, s.red, s.green, s.blue);
    if (!dib) return 0;
    if (s.type == FIT_BITMAP && s.bpp == 8) {
        RGBQUAD* pal = FreeImage_GetPalette(dib);
        for (int i = 0; pal && i < 256; i++) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = (BYTE)i;
    }
    pixelsToBitmap(*bits, dib);
    int ok = saveReplacing((FREE_IMAGE_FORMAT)format, dib, file, saveFlags(format, quality));
    FreeImage_Unload(dib);
    return ok;
}

int zGraphFileSave(const char* file, ZBitmapDesc* desc, int quality, int lowerCase) {
    int type = desc->d == 1 || desc->d == 3 || desc->d == 4 ? desc->d : desc->d == 2 ? (desc->gray16 ? 2 : 5) : 0;
    if (!type || !desc->bits) return 0;
    ZBits b;
    b.createCommon(desc->w, desc->h, type, 1, 0);
    b.fill(0);
    for (int y = 0; y < desc->h; y++) memcpy(b.row(y), desc->row(y), (size_t)desc->w * desc->d);
    return zGraphFileSave(file, &b, quality, lowerCase);
}
