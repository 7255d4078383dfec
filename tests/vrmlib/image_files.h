// image_files.h: image files made inside the tests with FreeImage itself, so
// the loaders are checked against pixels written independently of them.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "zgraphfile.h"

// Pixel (x, y) of a test picture, y counted from the top row: its colour bytes
// R, G, B, A (only as many as the file holds are used).
typedef std::function<void(int x, int y, unsigned char* rgba)> PixelFn;

// A recognisable colour for every pixel: red from x, green from y, blue mixed.
inline void testColour(int x, int y, unsigned char* p) {
    p[0] = (unsigned char)(x * 37 + 11);
    p[1] = (unsigned char)(y * 53 + 7);
    p[2] = (unsigned char)((x ^ y) * 29 + 3);
    p[3] = (unsigned char)(x * 13 + y * 17 + 100);
}

// Writes an 8-bit-per-channel picture of 1 (grey: byte R), 3 or 4 channels.
inline bool writeTestImage(const std::string& path, FREE_IMAGE_FORMAT fif, int w, int h, int channels,
                           const PixelFn& colour = testColour, int flags = 0) {
    zGraphFileInit();
    FIBITMAP* dib = FreeImage_Allocate(w, h, channels * 8);
    if (!dib) return false;
    if (channels == 1) {
        RGBQUAD* pal = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; i++) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = (BYTE)i;
    }
    for (int y = 0; y < h; y++) {
        BYTE* line = FreeImage_GetScanLine(dib, h - 1 - y);  // FreeImage's first line is the bottom
        for (int x = 0; x < w; x++) {
            unsigned char c[4];
            colour(x, y, c);
            BYTE* p = line + x * channels;
            if (channels == 1) {
                p[0] = c[0];
                continue;
            }
            p[FI_RGBA_RED] = c[0];
            p[FI_RGBA_GREEN] = c[1];
            p[FI_RGBA_BLUE] = c[2];
            if (channels == 4) p[FI_RGBA_ALPHA] = c[3];
        }
    }
    bool ok = FreeImage_Save(fif, dib, path.c_str(), flags);
    FreeImage_Unload(dib);
    return ok;
}

// Writes a 16-bit grey PNG whose sample (x, y from the top) is value(x, y).
inline bool writeGrey16Png(const std::string& path, int w, int h, const std::function<uint16_t(int, int)>& value) {
    zGraphFileInit();
    FIBITMAP* dib = FreeImage_AllocateT(FIT_UINT16, w, h, 16);
    if (!dib) return false;
    for (int y = 0; y < h; y++) {
        uint16_t* line = (uint16_t*)FreeImage_GetScanLine(dib, h - 1 - y);
        for (int x = 0; x < w; x++) line[x] = value(x, y);
    }
    bool ok = FreeImage_Save(FIF_PNG, dib, path.c_str(), 0);
    FreeImage_Unload(dib);
    return ok;
}
