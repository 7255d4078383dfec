/*
 * Exercises wildcard listing and the related file helpers against real files in a throwaway
 * folder. Each test that needs files creates them empty through TempFolder, then compares what the
 * library reports with exact expected values. Listings go through names(), which drives a
 * ZWildcard until next() returns 0; tests that care about how often an entry comes call next()
 * themselves. The later tests cover file checks, age comparison, name completion and serial
 * numbers, which depend only on names and timestamps, never on file contents.
 */
#include "zwildcard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Owns a uniquely named folder for one test; the destructor removes it with everything inside, so
// paths into it are valid only while the object lives.
struct TempFolder {
    std::string path;
    TempFolder() {
        char tmpl[] = "/tmp/zwildcard_XXXXXX";
        // mkdtemp overwrites the X characters in place, which is why the template is a writable
        // array and not a pointer to a literal.
        path = mkdtemp(tmpl);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string make(const std::string& name) const {
        std::string full = path + "/" + name;
        FILE* f = fopen(full.c_str(), "w");
        if (f) fclose(f);
        return full;
    }
};

// The set discards order and would merge duplicates, so comparisons don't depend on the order in
// which the folder is read.
std::set<std::string> names(const std::string& pattern) {
    std::set<std::string> out;
    ZWildcard w(pattern.c_str());
    while (w.next()) out.insert(w.getName());
    return out;
}

}  // namespace

TEST(ZWildcard, ListsMatchingEntries) {
    TempFolder tmp;
    for (const char* n : {"a1.txt", "a2.txt", "b.dat", "run007.dat", "run012.dat", ".hidden"}) tmp.make(n);

    // Unlike a shell's, this star also matches names that begin with a dot, including the two
    // folder entries.
    EXPECT_EQ(names(tmp.path + "/*"),
              (std::set<std::string>{".", "..", ".hidden", "a1.txt", "a2.txt", "b.dat", "run007.dat", "run012.dat"}));
    EXPECT_EQ(names(tmp.path + "/a?.txt"), (std::set<std::string>{"a1.txt", "a2.txt"}));
    // Single quotes around the whole pattern are accepted and don't count as part of it.
    EXPECT_EQ(names("'" + tmp.path + "/*.dat'"), (std::set<std::string>{"b.dat", "run007.dat", "run012.dat"}));
    EXPECT_EQ(names(tmp.path + "/[ab]*"), (std::set<std::string>{"a1.txt", "a2.txt", "b.dat"}));
    EXPECT_TRUE(names(tmp.path + "/*.none").empty());
    EXPECT_TRUE(names(tmp.path + "/missing/*").empty());

    ZWildcard w((tmp.path + "/b*").c_str());
    ASSERT_EQ(w.next(), 1);
    EXPECT_EQ(std::string(w.getFullName()), tmp.path + "/b.dat");
    EXPECT_EQ(w.next(), 0);
    // An exhausted listing stays exhausted: a further call neither restarts nor repeats it.
    EXPECT_EQ(w.next(), 0);
}

TEST(ZWildcard, PatternWithoutFolderListsNothing) {
    TempFolder tmp;
    tmp.make("x.txt");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    // The folder does hold x.txt, but a wildcard needs a folder part; a plain name is still found
    // relative to the current folder.
    EXPECT_TRUE(names("*.txt").empty());
    EXPECT_EQ(names("x.txt"), (std::set<std::string>{"x.txt"}));
    ASSERT_EQ(chdir(old), 0);
}

TEST(ZWildcard, SingleFileYieldsItselfOnce) {
    TempFolder tmp;
    std::string file = tmp.make("only.txt");
    ZWildcard w(file.c_str());
    ASSERT_EQ(w.next(), 1);
    EXPECT_STREQ(w.getName(), "only.txt");
    EXPECT_EQ(std::string(w.getFullName()), file);
    EXPECT_EQ(w.next(), 0);
    ZWildcard missing((tmp.path + "/nothing.txt").c_str());
    EXPECT_EQ(missing.next(), 0);
}

// Names whose full path would not fit the system's 255 characters are not listed.
TEST(ZWildcard, SkipsEntriesTooLongForAPath) {
    TempFolder tmp;
    // The name alone is short enough to create, but the folder's 21 characters, a slash and these
    // 250 make 272, over the limit.
    std::string longName(250, 'L');
    tmp.make(longName);
    tmp.make("short");
    EXPECT_EQ(names(tmp.path + "/*"), (std::set<std::string>{".", "..", "short"}));
}

TEST(ZWildcardDeathTest, NameBeforeAMatch) {
    ZWildcard w("/tmp/*");
    EXPECT_DEATH(w.getName(), "findFileData");
}

TEST(ZWildcard, FileTests) {
    TempFolder tmp;
    std::string file = tmp.make("f.txt");
    std::string hidden = tmp.make(".h");
    EXPECT_EQ(zWildcardFileExists(file.c_str()), 1);
    EXPECT_EQ(zWildcardFileExists(tmp.path.c_str()), 1);
    EXPECT_EQ(zWildcardFileExists((tmp.path + "/none").c_str()), 0);
    EXPECT_NE(zWildcardFileIsFolder(tmp.path.c_str()), 0);
    EXPECT_EQ(zWildcardFileIsFolder(file.c_str()), 0);
    EXPECT_EQ(zWildcardFileIsFolder((tmp.path + "/none").c_str()), 0);
    EXPECT_EQ(zWildcardFileIsHidden(hidden.c_str()), 1);
    EXPECT_EQ(zWildcardFileIsHidden(file.c_str()), 0);
    // Without a folder part the answer is 0, although the name begins with a dot.
    EXPECT_EQ(zWildcardFileIsHidden(".h"), 0);
}

TEST(ZWildcard, OutOfDate) {
    TempFolder tmp;
    std::string src = tmp.make("src"), dst = tmp.make("dst");
    std::string none = tmp.path + "/none";
    // Sets explicit times in seconds, so the result doesn't hang on how quickly the files were
    // created.
    auto setTime = [](const std::string& p, time_t t) {
        struct utimbuf u = {t, t};
        return utime(p.c_str(), &u);
    };
    ASSERT_EQ(setTime(src, 2000), 0);
    ASSERT_EQ(setTime(dst, 1000), 0);
    EXPECT_EQ(zWildcardOutOfDate(src.c_str(), dst.c_str()), 1);
    // Equal times count as up to date; only a strictly newer source makes the target stale.
    ASSERT_EQ(setTime(dst, 2000), 0);
    EXPECT_EQ(zWildcardOutOfDate(src.c_str(), dst.c_str()), 0);
    // A missing target is out of date, while a missing source never is.
    EXPECT_EQ(zWildcardOutOfDate(src.c_str(), none.c_str()), 1);
    EXPECT_EQ(zWildcardOutOfDate(none.c_str(), dst.c_str()), 0);
}

TEST(ZWildcard, TabExpand) {
    TempFolder tmp;
    for (const char* n : {"run007.dat", "run012.dat", "CaseX1", "Casex2"}) tmp.make(n);
    char out[256];
    zWildcardTabExpand((tmp.path + "/r").c_str(), out);
    // run007.dat and run012.dat agree up to "run0", so completion stops there.
    EXPECT_EQ(std::string(out), tmp.path + "/run0");
    // Matching is case-sensitive, the common beginning is not.
    zWildcardTabExpand((tmp.path + "/Case").c_str(), out);
    // CaseX1 and Casex2 differ in the case of the x, and either spelling is accepted.
    EXPECT_EQ(strcasecmp(out, (tmp.path + "/casex").c_str()), 0) << out;
    zWildcardTabExpand((tmp.path + "/run012").c_str(), out);
    EXPECT_EQ(std::string(out), tmp.path + "/run012.dat");
    // Without a match the buffer is emptied, not left with the earlier result.
    zWildcardTabExpand((tmp.path + "/q").c_str(), out);
    EXPECT_STREQ(out, "");
}

TEST(ZWildcard, NextSerialNumber) {
    TempFolder tmp;
    for (const char* n : {"run007.dat", "run012.dat", "runx.dat", "z000.q"}) tmp.make(n);
    // The highest number is 12, so the next is 13; runx.dat matches the star but has no digits to
    // count.
    EXPECT_EQ(zWildcardNextSerialNumber((tmp.path + "/run*.dat").c_str()), 13);
    EXPECT_EQ(zWildcardNextSerialNumber((tmp.path + "/run???.dat").c_str()), 13);
    // A highest number of 0 gives 0, not 1, the same result as no match at all.
    EXPECT_EQ(zWildcardNextSerialNumber((tmp.path + "/z*.q").c_str()), 0);
    EXPECT_EQ(zWildcardNextSerialNumber((tmp.path + "/none*").c_str()), 0);
    // Without a wildcard there is no place to read a number from, so 007 is ignored.
    EXPECT_EQ(zWildcardNextSerialNumber((tmp.path + "/run007.dat").c_str()), 0);
}
