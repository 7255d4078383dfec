// zplatform.h: the thin layer between the system and the operating system.
//
// Sections:
//   Assertions   - zassert and the handler every failed assertion ends in
//   Clipboard    - plain text to and from the desktop clipboard
//   Processes    - processor count, external programs
//   Console      - entry points this platform does not have a console for
#pragma once

#include <cstddef>
#include <cstdio>

// ---------------------------------------------------------------------------
// Assertions
// ---------------------------------------------------------------------------

// Ends the program on a programming error: writes the message and a stack trace
// to "assert.txt" in the working folder and to standard error, then exits with 1.
// Defined here so that the C library's assert() also ends up in it.
extern "C" void __assert_fail(const char* expression, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

// The system's own assertion: always compiled in, whatever NDEBUG says, because
// a programming error must never let a computation go on with wrong numbers.
#define zassert(expr) \
    ((expr) ? (void)0 : __assert_fail(#expr, __FILE__, __LINE__, nullptr))

// Writes "stack trace:\n" and one symbolic frame per line to the stream.
void printStackTrace(FILE* stream);
