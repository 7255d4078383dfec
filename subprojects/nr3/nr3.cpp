// nr3.cpp: the error convention of the decompositions.
#include "nr3.h"

#include <cstdio>
#include <cstring>

void nrError(const char* msg, const char* file, int line) {
    // Only the file's own name: the build folder says nothing to a reader of the log.
    const char* slash = strrchr(file, '/');
    printf("ERROR: %s\n     in file %s at line %d\n", msg, slash ? slash + 1 : file, line);
    fflush(stdout);
    throw 1;
}
