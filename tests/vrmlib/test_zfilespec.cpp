/*
 * Checks how paths are taken apart into drive, folders, name and extension, and how they are built
 * from tagged pieces. A ZFileSpec holds one parsed path of at most 255 characters and 64 folders,
 * and making it absolute parses it anew. zFileSpecMake hands out one of 16 buffers that belong to
 * the calling thread and are reused in turn, so a result lasts only until the sixteenth call after
 * it. The smaller helpers edit a text in place.
 */
#include "zfilespec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fresh folder per test, removed afterwards; the working folder is restored.
struct TempFolder {
    std::string path;
    char oldCwd[PATH_MAX];
    TempFolder() {
        char tmpl[] = "/tmp/zfilespec_XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        path = mkdtemp(tmpl);
        // An empty first character marks the old folder as unknown, and the destructor then does
        // not try to return to it.
        if (!getcwd(oldCwd, sizeof oldCwd)) oldCwd[0] = 0;
    }
    // The process leaves the folder before it is deleted; otherwise later tests would run in a
    // working folder that no longer exists.
    ~TempFolder() {
        if (oldCwd[0] && chdir(oldCwd) != 0) perror("chdir");
        std::filesystem::remove_all(path);
    }
};

struct ParseCase {
    const char* path;
    int convert;
    const char* drive;
    std::vector<const char*> dirs;
    const char* file;
    const char* ext;
    const char* folderPart;
    const char* fileWithExt;
    int absolute;
};

}  // namespace

TEST(ZFileSpec, ParsesPaths) {
    // Each folder keeps its closing slash, and a leading "/" counts as a folder of its own. The
    // extension starts after the last dot, so ".bashrc" has an empty name and the extension
    // "bashrc". With convert set, backslashes become "/"; without it they still separate folders
    // but stay as written. In "//server/share/x.y" the server takes the place of the drive.
    const ParseCase cases[] = {
        {"/home/user/archive.tar.gz", 0, "", {"/", "home/", "user/"}, "archive.tar", "gz", "/home/user/", "archive.tar.gz", 1},
        {"name.txt", 0, "", {}, "name", "txt", "", "name.txt", 0},
        {"folder/", 0, "", {"folder/"}, "", "", "folder/", "", 0},
        {"README", 0, "", {}, "README", "", "", "README", 0},
        {".bashrc", 0, "", {}, "", "bashrc", "", ".bashrc", 0},
        {"C:\\data\\run.csv", 1, "C:", {"/", "data/"}, "run", "csv", "/data/", "run.csv", 1},
        {"//server/share/x.y", 0, "server", {"/", "share/"}, "x", "y", "/share/", "x.y", 1},
        {"a/b\\c.d", 0, "", {"a/", "b\\"}, "c", "d", "a/b\\", "c.d", 0},
        {"rel/dir/f", 0, "", {"rel/", "dir/"}, "f", "", "rel/dir/", "f", 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.path);
        ZFileSpec fs(c.path, c.convert);
        EXPECT_STREQ(fs.getDrive(), c.drive);
        ASSERT_EQ(fs.getNumDirs(), (int)c.dirs.size());
        for (size_t i = 0; i < c.dirs.size(); i++) EXPECT_STREQ(fs.getDir((int)i), c.dirs[i]);
        EXPECT_STREQ(fs.getFile(0), c.file);
        EXPECT_STREQ(fs.getExt(), c.ext);
        // Index -1 asks for all folders joined, without the drive: "/data/" for "C:\data\run.csv".
        EXPECT_STREQ(fs.getDir(-1), c.folderPart);
        EXPECT_STREQ(fs.getFile(1), c.fileWithExt);
        EXPECT_EQ(fs.isAbsolute(), c.absolute);
        EXPECT_EQ(fs.isRelative(), !c.absolute);
    }
}

TEST(ZFileSpec, DirectoryAccessors) {
    ZFileSpec fs("/a/b/c/f.txt");
    // The index is inclusive, so 1 joins "/" and "a/". An index past the end gives all the
    // folders, while -1 gives none, unlike getDir(-1).
    EXPECT_STREQ(fs.getDirUpTo(1), "/a/");
    EXPECT_STREQ(fs.getDirUpTo(-1), "");
    EXPECT_STREQ(fs.getDirUpTo(100), "/a/b/c/");
    EXPECT_STREQ(fs.getDir(64), "");
    EXPECT_STREQ(fs.getDir(-2), "");
    EXPECT_STREQ(fs.path, "/a/b/c/f.txt");
    // The argument is the record's own buffer, so set has to cope with a source that is also its
    // destination.
    EXPECT_EQ(fs.set(fs.path), 1);
    EXPECT_STREQ(fs.path, "/a/b/c/f.txt");
}

// Paths that do not fit the record are refused and leave it empty.
TEST(ZFileSpec, RefusesPathsThatDoNotFit) {
    std::string fits(255, 'a');
    std::string tooLong(256, 'a');
    ZFileSpec fs;
    EXPECT_EQ(fs.set(fits.c_str()), 1);
    EXPECT_EQ(strlen(fs.getFile(0)), 255u);
    EXPECT_EQ(fs.set(tooLong.c_str()), 0);
    EXPECT_STREQ(fs.path, "");
    EXPECT_STREQ(fs.getFile(0), "");

    std::string dirs64, dirs65;
    // 64 folders of two characters and the name come to 129 characters, far below the length
    // limit, so only the number of folders can cause the refusal of the 65th.
    for (int i = 0; i < 64; i++) dirs64 += "d/";
    dirs65 = dirs64 + "d/";
    EXPECT_EQ(fs.set((dirs64 + "f").c_str()), 1);
    EXPECT_EQ(fs.getNumDirs(), 64);
    EXPECT_EQ(fs.set((dirs65 + "f").c_str()), 0);
    EXPECT_EQ(fs.getNumDirs(), 0);
    EXPECT_EQ(fs.set(nullptr), 0);
}

TEST(ZFileSpec, MakeBuildsPaths) {
    struct Case {
        const char* expected;
        char* got;
    };
    // All 11 results are held until the loop reads them. More than 16 calls in this table would
    // overwrite the first results before they are compared.
    const Case cases[] = {
        {"/tmp/x/f.txt", zFileSpecMake(FS_DRIVE, "", FS_DIR, "/tmp/x/", FS_FILE, "f", FS_EXT, "txt", FS_END)},
        {"./data/f", zFileSpecMake(FS_DIR, "data", FS_FILE, "f", FS_END)},
        {"./f.", zFileSpecMake(FS_FILE, "f", FS_EXT, "", FS_END)},
        {"/d/f.", zFileSpecMake(FS_DIR, "/d", FS_FILE, "f", FS_EXT, "", FS_END)},
        {"", zFileSpecMake(FS_END)},
        {"C:/x/y.z", zFileSpecMake(FS_DRIVE, "C", FS_DIR, "x", FS_FILE, "y", FS_EXT, "z", FS_END)},
        {"a/b/c", zFileSpecMake(FS_DIR, "a\\b", FS_FILE, "c", FS_END)},
        {"/abs/sub/f", zFileSpecMake(FS_DIR, "/abs", FS_DIR, "/sub/", FS_FILE, "f", FS_END)},
        {"/f.tar.gz", zFileSpecMake(FS_DIR, "/", FS_FILE, "f", FS_EXT, ".tar.", FS_EXT, "gz", FS_END)},
        // An empty drive and folder keep a relative name relative.
        {"name.txt", zFileSpecMake(FS_DRIVE, "", FS_DIR, "", FS_FILE, "name", FS_EXT, "txt", FS_END)},
        {"sub/name", zFileSpecMake(FS_DRIVE, "", FS_DIR, "", FS_DIR, "sub", FS_FILE, "name", FS_END)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.got, nullptr) << c.expected;
        EXPECT_STREQ(c.got, c.expected);
    }
}

// Pieces must come in the order drive, folder, file, extension. Folders and extensions may repeat,
// but a drive or a file may not; an extension needs a file before it, and an unknown tag is
// refused.
TEST(ZFileSpec, MakeRefusesWrongOrderAndOverlongPieces) {
    EXPECT_EQ(zFileSpecMake(FS_FILE, "f", FS_DIR, "d", FS_END), nullptr);
    EXPECT_EQ(zFileSpecMake(FS_EXT, "x", FS_END), nullptr);
    EXPECT_EQ(zFileSpecMake(FS_DRIVE, "a", FS_DRIVE, "b", FS_END), nullptr);
    EXPECT_EQ(zFileSpecMake(FS_DIR, "d", FS_DRIVE, "b", FS_END), nullptr);
    EXPECT_EQ(zFileSpecMake(FS_FILE, "f", FS_FILE, "g", FS_END), nullptr);
    EXPECT_EQ(zFileSpecMake(-7, "x", FS_END), nullptr);
    std::string d200(200, 'd'), f100(100, 'f'), p256(256, 'p');
    // Each piece would fit alone, but 200 and 100 characters together pass 255.
    EXPECT_EQ(zFileSpecMake(FS_DIR, d200.c_str(), FS_FILE, f100.c_str(), FS_END), nullptr);
    EXPECT_EQ(zFileSpecMake(FS_FILE, p256.c_str(), FS_END), nullptr);
    std::string d253(253, 'd');
    // The leading slash, 253 letters and the added closing slash give exactly 255, the longest
    // path that fits.
    char* fits = zFileSpecMake(FS_DIR, ("/" + d253).c_str(), FS_END);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(strlen(fits), 255u);
}

TEST(ZFileSpec, SixteenRotatingBuffers) {
    // One call more than there are buffers: the 17th gets the first buffer again, so results[0]
    // reads "/d/f16" at the end.
    char* results[17];
    for (int i = 0; i < 17; i++) {
        std::string name = "f" + std::to_string(i);
        results[i] = zFileSpecMake(FS_DIR, "/d", FS_FILE, name.c_str(), FS_END);
    }
    for (int i = 1; i < 16; i++) EXPECT_NE(results[i], results[0]);
    EXPECT_NE(results[15], results[0]);
    EXPECT_EQ(results[16], results[0]);
    EXPECT_STREQ(results[1], "/d/f1");
    EXPECT_STREQ(results[15], "/d/f15");
    EXPECT_STREQ(results[0], "/d/f16");
}

TEST(ZFileSpec, RotatingBuffersBelongToTheirThread) {
    char* mine = zFileSpecMake(FS_FILE, "main", FS_END);
    std::thread other([] {
        // 40 calls go through 16 buffers more than twice, so a set shared between threads would
        // surely have overwritten mine.
        for (int i = 0; i < 40; i++) zFileSpecMake(FS_FILE, "other", FS_END);
    });
    other.join();
    EXPECT_STREQ(mine, "./main");
}

TEST(ZFileSpec, SlashHelpers) {
    char a[] = "a\\b/c";
    EXPECT_STREQ(convertSlashes(a, '\\'), "a\\b\\c");
    // A slash argument of 0 stands for "/". The text is changed in place, so the second call
    // starts from the result of the first.
    EXPECT_STREQ(convertSlashes(a, 0), "a/b/c");
    struct Case {
        const char* in;
        const char* out;
    };
    // A path made only of slashes keeps one, since removing it would turn the root into an empty
    // path.
    for (const Case& c : {Case{"a///", "a"}, Case{"/", "/"}, Case{"///", "/"}, Case{"a/b", "a/b"}, Case{"", ""}}) {
        char buf[16];
        strcpy(buf, c.in);
        EXPECT_STREQ(stripTrailingSlashes(buf), c.out) << c.in;
    }
}

TEST(ZFileSpec, ResolveDoubleDots) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A ".." removes the folder before it, if there is one. In "a/../../f" the first ".." cancels
    // "a" and the second has nothing left to remove, so "../f" remains. "..f" is an ordinary name.
    const Case cases[] = {
        {"/a/b/../f", "/a/f"},      {"/a/b/c/../../f", "/a/f"}, {"a/../../f", "../f"},
        {"/../f", "/../f"},         {"x/y", "x/y"},             {"../../a", "../../a"},
        {"/a/b/../", "/a/"},        {"a\\b\\..\\f", "a\\f"},    {"/a/..f/g", "/a/..f/g"},
        // "./" names no folder: folding it would name another file.
        {"x/./../b", "x/./../b"},   {"./../a", "./../a"},       {"/a/./b/../c", "/a/./c"},
    };
    for (const Case& c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        resolveDoubleDots(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(ZFileSpec, UnescapeHTTPURL) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A percent sign with fewer than two characters after it stays as it is, and hex digits may be
    // in either case.
    const Case cases[] = {
        {"%41", "A"}, {"a%2fb", "a/b"}, {"%2F%2f", "//"}, {"50%", "50%"},
        {"%4", "%4"}, {"x%", "x%"},     {"x%g1y", "x\x01y"}, {"plain", "plain"},
    };
    for (const Case& c : cases) {
        // Exactly the text's size, so that reading past its end shows under the sanitizer.
        std::vector<char> buf(c.in, c.in + strlen(c.in) + 1);
        EXPECT_EQ(zFileSpecUnescapeHTTPURL(buf.data()), 0);
        EXPECT_STREQ(buf.data(), c.out) << c.in;
    }
}

TEST(ZFileSpec, MakeAbsoluteFoldsAndReparses) {
    TempFolder tmp;
    ASSERT_EQ(zFileSpecChdir(tmp.path.c_str()), 0);
    // With 0 the working folder is only put in front and the ".." stays; with 1 it is folded away.
    ZFileSpec plain("sub/../f.txt");
    ASSERT_EQ(plain.makeAbsolute(0), 1);
    EXPECT_EQ(std::string(plain.path), tmp.path + "/sub/../f.txt");

    ZFileSpec folded("sub/deeper/../../f.txt");
    ASSERT_EQ(folded.makeAbsolute(1), 1);
    // A record parsed afresh from the final path serves as the model: folder part and folder count
    // must match it, not just the text.
    ZFileSpec expected((tmp.path + "/f.txt").c_str());
    EXPECT_STREQ(folded.path, expected.path);
    EXPECT_STREQ(folded.getDir(-1), expected.getDir(-1));
    EXPECT_EQ(folded.getNumDirs(), expected.getNumDirs());
    EXPECT_STREQ(folded.getFile(1), "f.txt");

    ZFileSpec absolute("/x/../y");
    ASSERT_EQ(absolute.makeAbsolute(0), 1);
    EXPECT_STREQ(absolute.path, "/x/../y");
    ASSERT_EQ(absolute.makeAbsolute(1), 1);
    EXPECT_STREQ(absolute.path, "/y");
    EXPECT_STREQ(absolute.getDir(-1), "/");

    // The folder's 21 characters, a slash and 250 letters make 272, over the limit of 255. Unlike
    // a refused set, which empties the record, this failure leaves the path as it was.
    std::string longName(250, 'n');
    ZFileSpec tooLong(longName.c_str());
    EXPECT_EQ(tooLong.makeAbsolute(1), 0);
    EXPECT_EQ(std::string(tooLong.path), longName);
}

TEST(ZFileSpec, WorkingFolderTimeAndSize) {
    TempFolder tmp;
    EXPECT_EQ(zFileSpecChdir((tmp.path + "/missing").c_str()), -1);
    ASSERT_EQ(zFileSpecChdir(tmp.path.c_str()), 0);
    ZFileSpec cwd;
    ASSERT_EQ(cwd.getCwd(), 1);
    // The working folder is parsed like any path, so its last part counts as the file name, and
    // folder part and file have to be joined to get the whole.
    std::string folder = cwd.getDir(-1);
    EXPECT_EQ(folder + cwd.getFile(1), tmp.path);

    std::string file = tmp.path + "/data.bin";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite("0123456789", 1, 10, f);
    fclose(f);
    struct utimbuf times = {1300000000, 1300000000};
    // The time is set after the file is closed, because writing the buffered bytes would change it
    // again.
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    ZFileSpec fs(file.c_str());
    EXPECT_EQ(fs.getSize(), 10);
    EXPECT_EQ(fs.getTime(), 1300000000);
    ZFileSpec missing((tmp.path + "/none").c_str());
    // A missing file gives 0, the same as an empty one, so the size alone does not tell whether a
    // file exists.
    EXPECT_EQ(missing.getSize(), 0);
    EXPECT_EQ(missing.getTime(), 0);
}
