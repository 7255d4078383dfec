// zfilereplace.h: saving a file so that a failed save keeps the previous one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Creates a temporary file beside path (same folder, so the rename stays on one file
// system), lets write fill it, flushes and syncs it, renames it over path and syncs
// the folder. Any failure (write returning 0, a write error, a full disk) removes the
// temporary file and leaves path as it was; errno then tells why (0 when write
// refused without a system error). Temporary files of earlier saves of path whose
// writer is gone (a killed program) are removed first. A device or pipe at path is
// written in place instead. mode is "wb" or "w". Returns 1 on success, else 0.
int zFileWriteReplacing(const char* path, const char* mode, const std::function<int(FILE*)>& write);

// The reason for a failed save as the user reads it: the system's text for err, or a
// plain one for 0.
std::string zFileWriteErrorText(int err);
// "The file 'path' could not be saved: " and that reason, for the trace log and the user.
std::string zFileSaveFailureText(const char* path, int err);
