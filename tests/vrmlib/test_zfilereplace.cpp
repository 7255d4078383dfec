// Saves through a temporary file: a failed save keeps the previous file and leaves
// nothing behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "zfilereplace.h"
#include "file_size_limit.h"
#include "read_all.h"

namespace {

// Counts regular files directly in the folder; subfolders are neither counted nor entered.
int entries(const std::string& folder) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Names in the folder that begin with prefix.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        std::string n = e.path().filename().string();
        if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
    }
    return out;
}

}  // namespace

TEST(FileWriteReplacing, SuccessReplacesFailureKeepsThePreviousFile) {
    ScratchFolder dir;
    std::string p = dir.file("f.bin");
    // Builds a writer that puts out its text and then reports the given result. With 0 it stands
    // for a save that fails after bytes have already been written.
    auto writeText = [](const char* text, int result) {
        return [=](FILE* f) { return fputs(text, f) >= 0 && result; };
    };
    ASSERT_EQ(zFileWriteReplacing(p.c_str(), "wb", writeText("first", 1)), 1);
    EXPECT_EQ(readAll(p), "first");
    EXPECT_EQ(zFileWriteReplacing(p.c_str(), "wb", writeText("second, half", 0)), 0);
    EXPECT_EQ(readAll(p), "first");
    EXPECT_EQ(entries(dir.path), 1);  // no temporary file left
    ASSERT_EQ(zFileWriteReplacing(p.c_str(), "wb", writeText("third", 1)), 1);
    EXPECT_EQ(readAll(p), "third");
    // Missing folders are not created, and a null path is a plain failure.
    EXPECT_EQ(zFileWriteReplacing(dir.file("no/such/f.bin").c_str(), "wb", writeText("x", 1)), 0);
    EXPECT_EQ(zFileWriteReplacing(nullptr, "wb", writeText("x", 1)), 0);
}

TEST(FileWriteReplacing, DevicesAreWrittenInPlaceAndKeepTheirKind) {
    auto writeText = [](FILE* f) { return fputs("some text", f) >= 0; };
    // A full device fails the write and stays a device (a rename would replace it).
    EXPECT_EQ(zFileWriteReplacing("/dev/full", "w", writeText), 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(zFileWriteReplacing("/dev/null", "w", writeText), 1);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(FileWriteReplacing, KilledSaveLeavesATemporaryThatTheNextSaveRemoves) {
    ScratchFolder dir;
    std::string p = dir.file("p.mec");
    // The save has to die in a process of its own. SIGKILL cannot be caught, so no cleanup code
    // gets a chance to remove the temporary file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zFileWriteReplacing(p.c_str(), "wb", [](FILE* f) {
            fputs("half a project", f);
            // Flushing puts the text into the file itself; bytes still in the stream's buffer
            // would vanish with the process.
            fflush(f);
            raise(SIGKILL);
            return 1;
        });
        // Reached only if the kill did not happen. The child then leaves without running the test
        // program's exit handlers, and the parent's WIFSIGNALED check fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = namesStartingWith(dir.path, "p.mec.tmp");
    ASSERT_EQ(left.size(), 1u);

    // A save in progress (it holds its lock) and files that only look alike stay.
    std::string busy = dir.file("p.mec.tmp1.2");
    int busyFd = open(busy.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(busyFd, 0);
    // An flock lock belongs to the open file, not to the process, so a second open of this file
    // from the same process finds it locked as well.
    ASSERT_EQ(flock(busyFd, LOCK_EX), 0);
    // A leftover is named after the target plus ".tmp", digits, a dot and digits, with nothing
    // after them. These names each miss that form or belong to another target, as the last one
    // does to "p.mec.tmp1.2".
    const char* alike[] = {"p.mec.tmp", "p.mec.tmp12", "p.mec.tmp1.2x", "p.mec.tmpa.1", "q.mec.tmp1.2",
                           "p.mec.tmp1.2.tmp3.4"};
    for (const char* n : alike) dir.write(n, "keep");
    // This one has the right form and no lock, so the next save must take it for a leftover.
    std::string stale2 = dir.write("p.mec.tmp99999999.0", "old");

    ASSERT_EQ(zFileWriteReplacing(p.c_str(), "wb", [](FILE* f) { return fputs("whole", f) >= 0; }), 1);
    EXPECT_EQ(readAll(p), "whole");
    EXPECT_FALSE(exists(dir.file(left[0].c_str())));
    EXPECT_FALSE(exists(stale2));
    EXPECT_TRUE(exists(busy));
    for (const char* n : alike) EXPECT_TRUE(exists(dir.file(n))) << n;
    // Closing gives up the lock, so it waits until the checks are done.
    close(busyFd);
}

TEST(FileWriteReplacing, FailureTellsTheSystemsReason) {
    auto writeText = [](FILE* f) { return fputs("some text", f) >= 0; };
    errno = 0;
    EXPECT_EQ(zFileWriteReplacing("/dev/full", "w", writeText), 0);
    EXPECT_EQ(zFileWriteErrorText(errno), "No space left on device");

    ScratchFolder dir;
    EXPECT_EQ(zFileWriteReplacing(dir.file("no/such/f.txt").c_str(), "w", writeText), 0);
    EXPECT_EQ(zFileWriteErrorText(errno), "No such file or directory");

    // Past a file-size limit the write fails (the signal is ignored, as the program does).
    std::string big(1 << 16, 'x');
    // The writer below offers 65536 bytes against a limit of 1024, so the write breaks off
    // partway.
    FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.set);
    int ok = zFileWriteReplacing(dir.file("big.txt").c_str(), "w",
                                 [&](FILE* f) { return fwrite(big.data(), 1, big.size(), f) == big.size(); });
    // errno is saved at once, since lifting the limit or the checks may overwrite it.
    int err = errno;
    limit.lift();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(zFileWriteErrorText(err), "File too large");
    EXPECT_EQ(entries(dir.path), 0);

    // A writer that refuses without a system error gets the plain reason.
    EXPECT_EQ(zFileWriteReplacing(dir.file("r.txt").c_str(), "w", [](FILE*) { return 0; }), 0);
    // The reason must belong to this call: the "File too large" of the earlier failure may not
    // show up again.
    EXPECT_EQ(zFileWriteErrorText(errno), "the data could not be written");
}
