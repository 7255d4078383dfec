// fuzz_support.h: what every fuzz target shares: input as a file, a scratch folder
// for readers that take paths, and assertions that end in abort().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The input as a read-only memory file (null for an empty input); the caller closes it.
FILE* fuzzMemFile(const uint8_t* data, size_t size);
// The first byte chooses the byte order of a record (its low bit: swap); the rest
// becomes a memory file as above (null when nothing is left).
FILE* fuzzRecordFile(const uint8_t* data, size_t size, int& swap);
// The input as a text with its terminator.
std::string fuzzText(const uint8_t* data, size_t size);
// Writes the input to a file in the target's own scratch folder; returns its path.
std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size);
