// zbitmapdesc.h: plain descriptor of an 8-bit-per-channel pixel block.
//
// Only the fields the colour converters need; the drawing code adds its
// allocation and ownership members to this same type.
//
// Threads: A plain descriptor: its user guards the pixels.
#pragma once

// Pixel block of w x h pixels, d bytes each, rows memW pixels apart.
struct ZBitmapDesc {
    unsigned char* bits = nullptr;
    int w = 0;
    int h = 0;
    int d = 0;
    int memW = 0;
};
