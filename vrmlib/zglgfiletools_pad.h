// zglgfiletools_pad.h: the power-of-two padding shared by the texture uploads
// and the file loaders (no OpenGL involved).
//
// Threads: any thread: pure functions of their arguments.
#pragma once

struct ZBits;
struct ZBitmapDesc;

// padded becomes an owned block of nextPow2(w) x nextPow2(h) pixels of d bytes
// holding src's image converted (zero padding); its previous block is released.
void zglPadBitmapDesc(ZBitmapDesc& src, ZBitmapDesc& padded, int d);

// padded becomes src's format on an owned nextPow2(w()) x nextPow2(h()) block
// holding src's image with zero padding.
void zglPadZBits(ZBits& src, ZBits& padded);
