// ztrace.h: the trace log and the per-user folder it lives in.
//
// Sections:
//   Per-user folder - where per-user files go ($HOME/.<plug-in>, or the working folder)
//   Trace log       - time-stamped diagnostics to standard output and "trace.txt"
//
// The application frame owns the choices behind the per-user folder (the plug-in
// that runs, the option "ignoreUserLocal"); it hands them over through
// zUserLocalConfigure, since the library itself traces long before a frame exists.
//
// Threads: trace and traceNoFormat may run on any thread (under the log's own PMutex);
// the folder helpers return buffers of the calling thread.
#pragma once

// ---------------------------------------------------------------------------
// Per-user folder
// ---------------------------------------------------------------------------

// Sets the plug-in whose per-user folder is used (null or "" while none is known)
// and whether to use the working folder instead (ignoreUserLocal non-zero).
void zUserLocalConfigure(const char* pluginName, int ignoreUserLocal);

// The per-user folder: "." when ignoreUserLocal is set, HOME is unset or empty, no
// plug-in is known, or the path would not fit; else HOME + "/." + plug-in name.
// The result is a buffer of the calling thread, valid until its next call.
char* getUserLocalAppFolder(int unused = 0);

// The path of a per-user file, creating the per-user folder when missing. Falls
// back to the bare name (relative to the working folder) when the file must exist
// and is not in the per-user folder; null when it is found nowhere. The result is
// a buffer of the calling thread, valid until its next call.
char* getUserLocalFilespec(const char* name, int mustExist, bool unused = false);

// ---------------------------------------------------------------------------
// Trace log
// ---------------------------------------------------------------------------

// Longest text one entry carries; longer formatted texts are cut to it.
const int TRACE_TEXT_MAX = 2047;

// Formats the text and writes "[yyyymmdd hh:mm:ss] " and the text to "trace.txt"
// in the per-user folder and to standard output, both flushed. No line end is
// added. Any thread may call it; entries never interleave.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same for a ready text, taken as it stands (no formatting, no cut).
void traceNoFormat(const char* text);
