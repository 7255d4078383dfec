// zfilereplace.cpp: the temporary-file-then-rename save.
#include "zfilereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

// A device or pipe (standard output, a FIFO, /dev/full) cannot be replaced by a rename,
// and renaming over it would swap the device for a plain file: it is written in place,
// every failure still failing the write.
static int writeInPlace(const char* path, const char* mode, const std::function<int(FILE*)>& write) {
    FILE* f = fopen(path, mode);
    if (!f) return 0;
    int ok = write(f) ? 1 : 0;
    if (fflush(f) != 0 || ferror(f)) ok = 0;
    if (fclose(f) != 0) ok = 0;
    return ok;
}

int zFileWriteReplacing(const char* path, const char* mode, const std::function<int(FILE*)>& write) {
    if (!path || !*path) return 0;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return writeInPlace(path, mode, write);
    static std::atomic<unsigned> counter{0};
    std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    // A replaced file keeps its permissions.
    struct stat old;
    if (stat(path, &old) == 0) fchmod(fd, old.st_mode & 07777);
    FILE* f = fdopen(fd, mode);
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return 0;
    }
    int ok = write(f) ? 1 : 0;
    if (fflush(f) != 0 || ferror(f)) ok = 0;
    if (ok && fsync(fileno(f)) != 0) ok = 0;
    if (fclose(f) != 0) ok = 0;
    if (ok && rename(tmp.c_str(), path) != 0) ok = 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}
