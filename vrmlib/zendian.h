// zendian.h: byte order helpers and the compatibility header that opens every
// binary record (16 bytes: byte-order flag, header version, long size, enum size).
//
// Threads: Any thread: the helpers keep no state; the caller owns the file.
#pragma once

#include <cstddef>
#include <cstdio>

// Version word of the compatibility header; readers refuse any other value.
const int BinaryCompatData_Version = 20080627;

// 1 when the machine stores integers most significant byte first, else 0.
int machineIsBigEndian();

// Reverses the order of len bytes in place; len below 2 does nothing.
void byteSwap(unsigned char* buf, int len);

// fread of count items of size bytes; with swap set and size of at least 2 every
// one of the count items is byte-reversed in place. Returns fread's item count.
size_t freadEndian(void* buf, size_t size, size_t count, FILE* file, int swap);

// Writes the 16-byte header in native byte order. Returns 1 when all of it was
// written, 0 on a write error.
int saveBinaryCompatData(FILE* file);

// Reads and checks the header. Returns true when the record behind it can be
// read; sets swap (the writer's byte order differs) and longSize (the writer's
// long size). A short header, another version or another enum size gives false.
bool loadBinaryCompatData(FILE* file, int& swap, int& longSize);
