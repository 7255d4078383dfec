// zfilereplace.h: saving a file so that a failed save keeps the previous one.
#pragma once

#include <cstdio>
#include <functional>

// Creates a temporary file beside path (same folder, so the rename stays on one file
// system), lets write fill it, flushes and syncs it and renames it over path. Any
// failure (write returning 0, a write error, a full disk) removes the temporary file
// and leaves path as it was. A device or pipe at path is written in place instead.
// mode is "wb" or "w". Returns 1 on success, else 0.
int zFileWriteReplacing(const char* path, const char* mode, const std::function<int(FILE*)>& write);
