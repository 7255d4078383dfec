// zgraphfile.h: image files in and out of ZBits buffers and ZBitmapDesc
// descriptors. The format comes from the file name's extension alone; the
// decoding and encoding are FreeImage's.
//
// Decoded images hold the picture's top row first. With lowerCase set, the
// extension is looked up in lower case; the file itself is always opened by
// the name as given.
//
// Threads: call zGraphFileInit once on the main thread before any load or save; loads and
// saves of separate buffers and files may then run on any thread.
#pragma once

struct ZBits;
struct ZBitmapDesc;

// The FreeImage format of the text after the last "." of name, or -1.
int freeimageTypeFromFilename(const char* name);

// Initialises FreeImage once.
void zGraphFileInit();

// Decode file; with infoOnly only the format and size (no pixels). 1 on
// success, 0 on failure with the target left unchanged. The header is read
// first: a picture wider or higher than 16384 pixels or of more than 64 MiB
// of pixels (at 32 bits a pixel or its own wider depth), and a format whose
// size cannot be read without decoding (gif, dds, iff, mng, wbmp, xbm, koa),
// are refused with a trace line.
int zGraphFileLoad(const char* file, ZBits* bits, int infoOnly, int lowerCase);
int zGraphFileLoad(const char* file, ZBitmapDesc* desc, int infoOnly, int lowerCase);

// Encode the image (quality matters for JPEG only: 0..49 bad, ..99 average,
// ..124 normal, ..149 good, 150 and above superb). Non-zero on success; a
// failed save leaves any previous file of that name as it was.
int zGraphFileSave(const char* file, ZBits* bits, int quality, int lowerCase);
int zGraphFileSave(const char* file, ZBitmapDesc* desc, int quality, int lowerCase);
