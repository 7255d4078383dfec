// zfilereplace.cpp: the temporary-file-then-rename save.
#include "zfilereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

// Temporary files are named path + ".tmp" + pid + "." + counter. The writer holds an
// exclusive lock on its temporary file until the rename, so an unlocked one that
// still carries the name belongs to a save that ended without cleaning up (the
// program was killed), and the lock, unlike the pid, cannot be mistaken after the
// pid was reused.

namespace {

// A device or pipe (standard output, a FIFO, /dev/full) cannot be replaced by a rename,
// and renaming over it would swap the device for a plain file: it is written in place,
// every failure still failing the write.
int writeInPlace(const char* path, const char* mode, const std::function<int(FILE*)>& write) {
    FILE* f = fopen(path, mode);
    if (!f) return 0;
    errno = 0;
    int ok = write(f) ? 1 : 0;
    int err = ok ? 0 : errno;
    if (fflush(f) != 0 || ferror(f)) {
        if (ok) err = errno;
        ok = 0;
    }
    if (fclose(f) != 0 && ok) {
        err = errno;
        ok = 0;
    }
    errno = err;
    return ok;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// True for exactly name + ".tmp" + digits + "." + digits.
bool isTemporaryName(const std::string& entry, const std::string& name) {
    std::string prefix = name + ".tmp";
    if (entry.compare(0, prefix.size(), prefix) != 0 || entry.size() == prefix.size()) return false;
    std::string rest = entry.substr(prefix.size());
    size_t dot = rest.find('.');
    return dot != std::string::npos && allDigits(rest.substr(0, dot)) && allDigits(rest.substr(dot + 1));
}

// Removes one temporary file when it is a plain file of this user that no writer locks.
void removeWhenStale(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlink(file.c_str());
    close(fd);
}

void removeStaleTemporaries(const std::string& path) {
    std::string folder = folderOf(path), name = nameOf(path);
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (isTemporaryName(e->d_name, name)) removeWhenStale(folder + "/" + e->d_name);
    }
    closedir(d);
}

// Creates and locks a fresh temporary file; -1 with errno on failure.
int createTemporary(const std::string& path, std::string& tmp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 3; attempt++) {
        tmp = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        // A file system without locks still saves; its temporaries are then never
        // taken for stale ones.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Another save may have taken the file for stale in the moment before the lock.
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Makes the rename itself durable; a folder that cannot be synced does not undo a
// save whose file is already on the disk.
void syncFolder(const std::string& path) {
    int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int zFileWriteReplacing(const char* path, const char* mode, const std::function<int(FILE*)>& write) {
    if (!path || !*path) {
        errno = EINVAL;
        return 0;
    }
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return writeInPlace(path, mode, write);
    removeStaleTemporaries(path);
    std::string tmp;
    int fd = createTemporary(path, tmp);
    if (fd < 0) return 0;
    // A replaced file keeps its permissions.
    struct stat old;
    if (stat(path, &old) == 0) fchmod(fd, old.st_mode & 07777);
    FILE* f = fdopen(fd, mode);
    if (!f) {
        int err = errno;
        unlink(tmp.c_str());
        close(fd);
        errno = err;
        return 0;
    }
    errno = 0;
    int ok = write(f) ? 1 : 0;
    int err = ok ? 0 : errno;
    if (fflush(f) != 0 || ferror(f)) {
        if (ok) err = errno;
        ok = 0;
    }
    if (ok && fsync(fileno(f)) != 0) {
        err = errno;
        ok = 0;
    }
    // The rename comes before the close, so the lock covers the temporary file for
    // as long as it carries its name.
    if (ok && rename(tmp.c_str(), path) != 0) {
        err = errno;
        ok = 0;
    }
    if (!ok) unlink(tmp.c_str());
    // After the sync a failing close loses nothing; before it the save failed anyway.
    fclose(f);
    if (ok) syncFolder(path);
    errno = ok ? 0 : err;
    return ok;
}

std::string zFileSaveFailureText(const char* path, int err) {
    return std::string("The file '") + (path ? path : "") + "' could not be saved: " + zFileWriteErrorText(err) + ".";
}

std::string zFileWriteErrorText(int err) {
    if (!err) return "the data could not be written";
    char buf[256];
    // Saves run on worker threads too: strerror's buffer is shared.
    return strerror_r(err, buf, sizeof buf);
}
