/*
 * Checks how ZMat is stored and read back: as a binary record in a stream or file, as a memory
 * block with a length in front, as comma-separated text and as a console dump. The fixture gives
 * each test its own temporary folder and removes it afterwards. Expected and damaged records are
 * put together byte by byte with Bytes rather than with the saver under test, so a mistake shared
 * by saver and loader still shows. Failed loads start from the sentinel matrix, which must come
 * through unchanged, and failed saves are judged by what is left in the folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "zmat.h"
#include "read_all.h"

namespace fs = std::filesystem;

namespace {

// Bytes of a record fixture, each number laid out explicitly in one byte order.
struct Bytes {
    std::vector<unsigned char> b;

    // Takes the length separately, so a fixture can hold zero bytes or leave out the terminating
    // zero, which a plain string append could not do.
    Bytes& text(const char* s, size_t n) {
        b.insert(b.end(), s, s + n);
        return *this;
    }
    // Appends the low n bytes of v. The multiplication binds before the shift, so the shift is 8
    // times the byte's place: with n = 2, 0x0102 gives 02 01 in little-endian and 01 02 in
    // big-endian order.
    Bytes& u(uint64_t v, int n, bool big) {
        for (int k = 0; k < n; k++) b.push_back((unsigned char)(v >> 8 * (big ? n - 1 - k : k)));
        return *this;
    }
    // The sign needs no special care, since just the low four bytes are written: -2 becomes FE FF
    // FF FF in little-endian order.
    Bytes& i32(int32_t v, bool big = false) { return u((uint32_t)v, 4, big); }
    Bytes& f32(float v, bool big = false) {
        uint32_t bits;
        // Copying the bytes gives the float's bit pattern without breaking the aliasing rules, as
        // a pointer cast would.
        memcpy(&bits, &v, 4);
        return u(bits, 4, big);
    }
    Bytes& f64(double v, bool big = false) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        return u(bits, 8, big);
    }
    // Reads eight bytes from m, so a seven-character literal such as "ZMAT5.0" brings its
    // terminating zero along as the eighth byte. A shorter literal would be read past its end.
    Bytes& magic(const char* m) { return text(m, 8); }
    // The six header fields after the magic and the flag.
    Bytes& header(int rows, int cols, int type, bool big = false) {
        int es = zmatElemSize(type);
        // The fifth field is the column stride in bytes, rows times element size, and the sixth is
        // zero. A 2x3 double matrix gives 2, 3, zmatF64, 8, 16, 0. Fixtures with impossible shapes
        // write these fields by hand, because the product here could overflow.
        return i32(rows, big).i32(cols, big).i32(type, big).i32(es, big).i32(rows * es, big).i32(0, big);
    }
};

// Declared ahead of its definition because saveUnderSizeLimit in the fixture calls it.
ZMat counting(int rows, int cols, int type);

// Owns one temporary folder per test. A test should put its files there through path(), both so
// that they are removed and because folderEntries is used to detect leftovers.
class ZMatFile : public testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        // mkdtemp overwrites the six X characters with the name it picks, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/zmat_file_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name) { return dir + "/" + name; }

    void writeFile(const std::string& p, const std::vector<unsigned char>& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the test opens it next.
        std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    void writeText(const std::string& p, const std::string& text) {
        writeFile(p, std::vector<unsigned char>(text.begin(), text.end()));
    }
    // Converts to unsigned char so that the result compares directly with Bytes::b.
    std::vector<unsigned char> readFile(const std::string& p) {
        std::string b = readAll(p);
        return std::vector<unsigned char>(b.begin(), b.end());
    }
    // The directory iterator gives names in no fixed order. The callers here compare at most one
    // name or just the count; a test expecting several names would have to sort them first.
    std::vector<std::string> folderEntries() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    // Saves a matrix too large for the file size limit over both files; exits
    // with 0 when both saves failed and left the files and the folder as they were.
    void saveUnderSizeLimit(const std::string& bin, const std::string& csv,
                            const std::vector<unsigned char>& oldBin, const std::string& oldCsv) {
        // By default SIGXFSZ kills a process that writes past its file size limit. Ignoring it
        // makes the write return an error instead, which is what the savers have to notice.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        // The 100x100 doubles below need 80000 bytes for the cells alone, so both saves run into
        // this limit partway. The limit stays with the process, so this method must run in a
        // child.
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        ZMat big = counting(100, 100, zmatF64);
        int savedBin = big.saveBin(bin.c_str());
        int savedCsv = big.saveCSV(csv.c_str());
        // The limit affects writing, so the old files can still be read. A count of two means just
        // the two targets: a partly written helper file left behind would make it three.
        bool kept = readFile(bin) == oldBin && readAll(csv) == oldCsv && folderEntries().size() == 2;
        // Leaves at once, without running exit handlers or destructors in the forked child; the
        // parent sees nothing but the exit code.
        _exit(savedBin == 0 && savedCsv == 0 && kept ? 0 : 1);
    }
};

// Cells 1, 2, 3, ... in column order (negated in int), imaginary parts a quarter of them.
ZMat counting(int rows, int cols, int type) {
    ZMat m(rows, cols, type);
    double v = 1;
    // Columns form the outer loop, so the values rise in storage order and a saved record lists
    // them as 1, 2, 3 and so on. For 2x3 the first row therefore holds 1, 3, 5.
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < rows; r++, v++) m.putDC(r, c, DComplex{v * (type == zmatS32 ? -1 : 1), v / 4});
    return m;
}

// A matrix with cells, to see that a refused read leaves it as it was.
ZMat sentinel() {
    ZMat m(1, 2, zmatF64);
    m.getD(0, 0) = 42;
    m.getD(0, 1) = -1;
    return m;
}

// Compares with a newly made sentinel, so it is meaningful just for a matrix that began as
// sentinel().
void expectUnchanged(const ZMat& m, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(1, m.binaryCompare(sentinel()));
}

// ---------------------------------------------------------------------------
// Binary record
// ---------------------------------------------------------------------------

TEST_F(ZMatFile, BinaryRecordsAreByteExact) {
    // A record is 8 bytes of magic, 4 of flag and 24 of header, then the cells without padding:
    // the 2x3 double matrix takes 36 + 48 = 84 bytes. The expected bytes are little-endian with
    // flag 0. An untyped matrix still has a full header of zeros, and a 0x5 one keeps its column
    // count and type.
    struct Case {
        const char* name;
        ZMat mat;
        Bytes expect;
    } cases[] = {
        {"2x3 double", counting(2, 3, zmatF64),
         Bytes().magic("ZMAT5.0").i32(0).header(2, 3, zmatF64).f64(1).f64(2).f64(3).f64(4).f64(5).f64(6)},
        {"1x2 int", counting(1, 2, zmatS32), Bytes().magic("ZMAT5.0").i32(0).header(1, 2, zmatS32).i32(-1).i32(-2)},
        {"2x1 uint", counting(2, 1, zmatU32), Bytes().magic("ZMAT5.0").i32(0).header(2, 1, zmatU32).i32(1).i32(2)},
        {"1x1 float", counting(1, 1, zmatF32), Bytes().magic("ZMAT5.0").i32(0).header(1, 1, zmatF32).f32(1)},
        {"1x2 fcomplex", counting(1, 2, zmatC32),
         Bytes().magic("ZMAT5.0").i32(0).header(1, 2, zmatC32).f32(1).f32(0.25f).f32(2).f32(0.5f)},
        {"1x1 dcomplex", counting(1, 1, zmatC64), Bytes().magic("ZMAT5.0").i32(0).header(1, 1, zmatC64).f64(1).f64(0.25)},
        {"untyped", ZMat(), Bytes().magic("ZMAT5.0").i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0)},
        {"0x5 double", ZMat(0, 5, zmatF64), Bytes().magic("ZMAT5.0").i32(0).header(0, 5, zmatF64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("record.bin");
        FILE* f = fopen(p.c_str(), "wb");
        EXPECT_EQ(1, c.mat.saveBin(f));
        fclose(f);
        EXPECT_EQ(c.expect.b, readFile(p));

        f = fopen(p.c_str(), "rb");
        // Starts with cells of another shape, so the untyped and empty records must clear the old
        // contents for the comparison to succeed.
        ZMat back = sentinel();
        EXPECT_EQ(1, back.loadBin(f));
        // The loader must stop right behind the last cell, or records could not follow each other
        // in one stream.
        EXPECT_EQ((long)c.expect.b.size(), ftell(f));
        fclose(f);
        EXPECT_EQ(1, back.binaryCompare(c.mat));
        EXPECT_EQ(c.mat.elemSize, back.elemSize);
        EXPECT_EQ(c.mat.colStride, back.colStride);
    }
}

TEST_F(ZMatFile, RecordsEmbeddedBackToBack) {
    // No index or separator stands between records, so each load has to find its start purely from
    // where the previous one stopped.
    ZMat a = counting(3, 2, zmatC64), b = counting(2, 2, zmatS32);
    // As a float this pattern is a signalling NaN, which could be altered if int cells were passed
    // through floating point on the way.
    b.getI(1, 1) = 0x7f800001;  // any bit pattern survives
    std::string p = path("two.bin");
    FILE* f = fopen(p.c_str(), "wb");
    EXPECT_EQ(1, a.saveBin(f));
    EXPECT_EQ(1, ZMat().saveBin(f));
    EXPECT_EQ(1, b.saveBin(f));
    fputs("tail", f);
    fclose(f);

    f = fopen(p.c_str(), "rb");
    // y holds cells beforehand, so reading the untyped record in the middle must release them; x
    // and z start untyped.
    ZMat x, y = sentinel(), z;
    EXPECT_EQ(1, x.loadBin(f));
    EXPECT_EQ(1, y.loadBin(f));
    EXPECT_EQ(1, z.loadBin(f));
    // The fifth byte stays zero and ends the string for the comparison below.
    char tail[5] = {};
    EXPECT_EQ(4u, fread(tail, 1, 4, f));
    fclose(f);
    EXPECT_STREQ("tail", tail);
    EXPECT_EQ(1, x.binaryCompare(a));
    EXPECT_EQ(0, y.type);
    EXPECT_EQ(nullptr, y.data);
    EXPECT_EQ(1, z.binaryCompare(b));
}

TEST_F(ZMatFile, PathRoundTripForEveryType) {
    // The same file name is used for each type, so from the second pass on each save also replaces
    // an existing file.
    const int types[] = {zmatU32, zmatS32, zmatF32, zmatF64, zmatC32, zmatC64};
    for (int t : types) {
        SCOPED_TRACE(t);
        ZMat m = counting(3, 4, t);
        std::string p = path("m.bin");
        EXPECT_EQ(1, m.saveBin(p.c_str()));
        ZMat back;
        EXPECT_EQ(1, back.loadBin(p.c_str()));
        EXPECT_EQ(1, back.binaryCompare(m));
    }
    // A single entry shows that the saves left no helper file beside the target.
    EXPECT_EQ(std::vector<std::string>({"m.bin"}), folderEntries());
}

TEST_F(ZMatFile, BigEndianRecordsAreSwapped) {
    // The flag is big-endian too, so a little-endian reader sees 1 as 0x01000000; the dcomplex
    // case uses 7 to show that another nonzero value also means big-endian. Complex cells must be
    // swapped one component at a time: reversing a whole element would exchange its real and
    // imaginary parts, which differ here.
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(const ZMat&)> check;
    } cases[] = {
        {"fcomplex", Bytes().magic("ZMAT5.0").i32(1, true).header(1, 2, zmatC32, true)
                         .f32(1.5f, true).f32(-2, true).f32(3, true).f32(0.25f, true),
         [](const ZMat& m) {
             EXPECT_EQ(1.5f, m.getFC(0, 0).re);
             EXPECT_EQ(-2.0f, m.getFC(0, 0).im);
             EXPECT_EQ(3.0f, m.getFC(0, 1).re);
             EXPECT_EQ(0.25f, m.getFC(0, 1).im);
         }},
        {"dcomplex", Bytes().magic("ZMAT5.0").i32(7, true).header(1, 1, zmatC64, true).f64(-1e300, true).f64(2.5, true),
         [](const ZMat& m) {
             EXPECT_EQ(-1e300, m.getDC(0, 0).re);
             EXPECT_EQ(2.5, m.getDC(0, 0).im);
         }},
        {"double", Bytes().magic("ZMAT5.0").i32(1, true).header(2, 1, zmatF64, true).f64(0.1, true).f64(-3, true),
         [](const ZMat& m) {
             EXPECT_EQ(0.1, m.getD(0, 0));
             EXPECT_EQ(-3.0, m.getD(1, 0));
         }},
        {"int", Bytes().magic("ZMAT5.0").i32(1, true).header(1, 1, zmatS32, true).i32(-123456, true),
         [](const ZMat& m) { EXPECT_EQ(-123456, m.getI(0, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("be.bin");
        writeFile(p, c.bytes.b);
        ZMat m;
        // Fatal on failure, because the check reads cells that exist just after a successful load.
        ASSERT_EQ(1, m.loadBin(p.c_str()));
        c.check(m);
    }
}

TEST_F(ZMatFile, LegacyRecordIsRead) {
    // The older form has a length of 32 in place of the flag, covering the 24 header bytes and an
    // extra 8-byte double that has no place in the loaded matrix. The final 99 lies behind the two
    // cells and must stay unread.
    Bytes legacy = Bytes().magic("ZMAT4.0").i32(32).header(1, 2, zmatS32).f64(1234.5).i32(5).i32(-6).i32(99);
    std::string p = path("legacy.bin");
    writeFile(p, legacy.b);
    FILE* f = fopen(p.c_str(), "rb");
    ZMat m;
    EXPECT_EQ(1, m.loadBin(f));
    // 8 bytes of magic, 4 of length, 32 of header and 8 of cells.
    EXPECT_EQ(52, ftell(f));
    fclose(f);
    ASSERT_EQ(zmatS32, m.type);
    EXPECT_EQ(5, m.getI(0, 0));
    EXPECT_EQ(-6, m.getI(0, 1));
    EXPECT_EQ(4, m.colStride);
}

TEST_F(ZMatFile, DamagedRecordsAreRefused) {
    // Several cases defeat a simpler check. Rows -1 and columns -2 multiply to a positive count of
    // 2. A shape of 65536 by 65536 wraps to zero cells in 32 bits. INT32_MAX rows of 16 bytes
    // overflow the stride though there are no columns. The 16384 by 16384 case promises 2^30 bytes
    // and supplies 8, so the promise alone must not be believed.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"other magic", Bytes().magic("ZMAT6.0").i32(0).header(1, 1, zmatF64).f64(1)},
        {"magic without zero", Bytes().text("ZMAT5.0x", 8).i32(0).header(1, 1, zmatF64).f64(1)},
        {"legacy header length", Bytes().magic("ZMAT4.0").i32(31).header(1, 1, zmatF64).f64(0).f64(1)},
        {"empty file", Bytes()},
        {"short magic", Bytes().text("ZMAT5", 5)},
        {"no flag", Bytes().magic("ZMAT5.0")},
        {"short flag", Bytes().magic("ZMAT5.0").text("\0\0", 2)},
        {"short header", Bytes().magic("ZMAT5.0").i32(0).i32(1).i32(1).i32(zmatF64)},
        {"legacy short header", Bytes().magic("ZMAT4.0").i32(32).header(1, 1, zmatF64)},
        {"short cells", Bytes().magic("ZMAT5.0").i32(0).header(2, 1, zmatF64).f64(1)},
        {"legacy short cells", Bytes().magic("ZMAT4.0").i32(32).header(2, 1, zmatS32).f64(0).i32(1)},
        {"negative rows", Bytes().magic("ZMAT5.0").i32(0).i32(-1).i32(-2).i32(zmatF64).i32(8).i32(-8).i32(0).f64(1)},
        {"negative cols", Bytes().magic("ZMAT5.0").i32(0).i32(1).i32(-1).i32(zmatF64).i32(8).i32(8).i32(0)},
        {"unknown type", Bytes().magic("ZMAT5.0").i32(0).i32(1).i32(1).i32(107).i32(8).i32(8).i32(0).f64(1)},
        {"unknown empty type", Bytes().magic("ZMAT5.0").i32(0).i32(0).i32(0).i32(99).i32(0).i32(0).i32(0)},
        {"untyped with cells", Bytes().magic("ZMAT5.0").i32(0).i32(2).i32(3).i32(0).i32(0).i32(0).i32(0)},
        {"size beyond 32 bits", Bytes().magic("ZMAT5.0").i32(0).i32(65536).i32(65536).i32(zmatU32).i32(4).i32(0).i32(0)},
        {"stride beyond 32 bits", Bytes().magic("ZMAT5.0").i32(0).i32(INT32_MAX).i32(0).i32(zmatC64).i32(16).i32(0).i32(0)},
        {"no rows, columns beyond 32 bits", Bytes().magic("ZMAT5.0").i32(0).i32(0).i32(INT32_MAX).i32(zmatC64).i32(16).i32(0).i32(0)},
        {"1 GiB promised", Bytes().magic("ZMAT5.0").i32(0).header(16384, 16384, zmatU32).i32(1).i32(2)},
        {"swapped type read unswapped", Bytes().magic("ZMAT5.0").i32(0).header(1, 1, zmatF64, true).f64(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("bad.bin");
        writeFile(p, c.bytes.b);
        // The short-cells cases have an acceptable header and fail later, so the old cells may not
        // be given up until the new ones have been read.
        ZMat m = sentinel();
        EXPECT_EQ(0, m.loadBin(p.c_str()));
        expectUnchanged(m, c.name);
    }
}

TEST_F(ZMatFile, WrongMagicConsumesEightBytes) {
    std::string p = path("bad.bin");
    // Differs from the current magic in its last digit. The position must then be 8: the magic is
    // consumed, the flag behind it is not.
    writeFile(p, Bytes().magic("ZMAT5.1").i32(0).b);
    FILE* f = fopen(p.c_str(), "rb");
    ZMat m;
    EXPECT_EQ(0, m.loadBin(f));
    EXPECT_EQ(8, ftell(f));
    fclose(f);
}

TEST_F(ZMatFile, EmptyRecordReleasesThePreviousCells) {
    std::string p = path("empty.bin");
    ASSERT_EQ(1, ZMat(0, 5, zmatF64).saveBin(p.c_str()));
    // The 4x4 start has a stride of 32 and its own cells, none of which may survive the load.
    ZMat m = counting(4, 4, zmatF64);
    ASSERT_EQ(1, m.loadBin(p.c_str()));
    EXPECT_EQ(0, m.rows);
    EXPECT_EQ(5, m.cols);
    EXPECT_EQ(zmatF64, m.type);
    // Zero rows times 8 bytes, although the matrix has five columns.
    EXPECT_EQ(0, m.colStride);
    EXPECT_EQ(0, m.flags);
}

TEST_F(ZMatFile, SavesFailCleanly) {
    ZMat m = counting(2, 2, zmatF64);
    // The folder in this path does not exist, so the target cannot be created.
    EXPECT_EQ(0, m.saveBin(path("missing/m.bin").c_str()));
    EXPECT_EQ(0, m.saveCSV(path("missing/m.csv").c_str()));
    ZMat back = sentinel();
    EXPECT_EQ(0, back.loadBin(path("nothing.bin").c_str()));
    EXPECT_EQ(0, back.loadCSV(path("nothing.csv").c_str()));
    expectUnchanged(back, "missing files");

    // Opening /dev/full succeeds, but writing to it fails as on a full disk.
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, full);
    // Without a buffer the error appears during saveBin. With one, this small record might be held
    // back and fail as late as fclose, after saveBin had reported success.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(0, m.saveBin(full));
    fclose(full);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ZMatFile, SaveReplacesThePreviousFileOnlyWhenComplete) {
    std::string bin = path("m.bin"), csv = path("m.csv");
    ZMat small = counting(1, 1, zmatF64);
    ASSERT_EQ(1, small.saveBin(bin.c_str()));
    ASSERT_EQ(1, small.saveCSV(csv.c_str()));
    // Taken before the failing saves, so that the child can compare the files byte for byte.
    std::vector<unsigned char> oldBin = readFile(bin);
    std::string oldCsv = readAll(csv);

    // In a child process whose files may not grow beyond 1000 bytes.
    EXPECT_EXIT(saveUnderSizeLimit(bin, csv, oldBin, oldCsv), testing::ExitedWithCode(0), "");

    // The size limit was set in the child, so it does not apply here. Another shape and type make
    // sure that the file read back is the new one.
    ZMat other = counting(2, 3, zmatS32);
    EXPECT_EQ(1, other.saveBin(bin.c_str()));
    ZMat back;
    EXPECT_EQ(1, back.loadBin(bin.c_str()));
    EXPECT_EQ(1, back.binaryCompare(other));
}

// ---------------------------------------------------------------------------
// Memory block
// ---------------------------------------------------------------------------

TEST_F(ZMatFile, MemoryBlockLayoutAndRoundTrip) {
    ZMat m = counting(1, 2, zmatS32);
    // The block is allocated for the caller, who releases it with free. Its first int is the total
    // length including itself: 4 + 36 + 8 = 48 for two int cells. Counted in ints, the flag is at
    // 3, the rows at 4, the columns at 5, the type at 6 and the cells start at 10.
    int* block = m.saveBin();
    Bytes expect = Bytes().i32(48).magic("ZMAT5.0").i32(0).header(1, 2, zmatS32).i32(-1).i32(-2);
    EXPECT_EQ(expect.b, std::vector<unsigned char>((unsigned char*)block, (unsigned char*)block + 48));
    ZMat back = sentinel();
    EXPECT_EQ(1, back.loadBin(block));
    EXPECT_EQ(1, back.binaryCompare(m));
    free(block);

    int* empty = ZMat().saveBin();
    // The length itself and the 36 bytes of magic, flag and header, with no cells.
    EXPECT_EQ(40, empty[0]);
    EXPECT_EQ(1, back.loadBin(empty));
    EXPECT_EQ(0, back.type);
    free(empty);
}

TEST_F(ZMatFile, MemoryBlockChecks) {
    int* block = counting(2, 2, zmatF64).saveBin();
    block[0] = 40 + 31;  // shorter than the cells it announces
    ZMat m = sentinel();
    EXPECT_EQ(0, m.loadBin(block));
    // Restores the true length, 40 + 4 * 8, so that the next refusal can come just from the row
    // count.
    block[0] = 72;
    block[4] = -2;  // rows
    EXPECT_EQ(0, m.loadBin(block));
    block[4] = 2;
    block[6] = 99;  // type
    EXPECT_EQ(0, m.loadBin(block));
    expectUnchanged(m, "refused blocks");
    block[6] = zmatF64;
    // Bad lengths, shapes and types make loadBin return 0, but a foreign byte order or magic stops
    // the program. A block is thus not swapped as a file record is.
    block[3] = 1;  // the other byte order
    EXPECT_DEATH(m.loadBin(block), "endian == machineIsBigEndian\\(\\)");
    // Puts the flag right so that the next death is due to the magic. Byte 8 of the block is the
    // fifth magic character, behind four length bytes and "ZMAT"; a 4 there gives the older magic,
    // which files may have but blocks may not.
    block[3] = 0;
    ((char*)block)[8] = '4';
    EXPECT_DEATH(m.loadBin(block), "assert failed");
    free(block);
}

// ---------------------------------------------------------------------------
// Comma-separated text
// ---------------------------------------------------------------------------

TEST_F(ZMatFile, TextFormIsExact) {
    ZMat u(1, 2, zmatU32);
    u.getU(0, 0) = 5;
    u.getU(0, 1) = 7;
    ZMat c(1, 2, zmatC64);
    c.getDC(0, 0) = DComplex{1, 2};
    c.getDC(0, 1) = DComplex{3, 4};
    ZMat fc(2, 1, zmatC32);
    fc.getFC(0, 0) = FComplex{1, -2};
    fc.getFC(1, 0) = FComplex{0.5f, 0};
    // Two cells are left unset and are expected as 0 in the text, so this relies on the
    // constructor clearing them.
    ZMat i(2, 2, zmatS32);
    i.getI(0, 0) = -12;
    i.getI(1, 1) = 3;
    ZMat f(1, 1, zmatF32);
    f.getF(0, 0) = 0.5f;
    ZMat d(2, 1, zmatF64);
    d.getD(0, 0) = 0.5;
    d.getD(1, 0) = -1234.25;
    struct Case {
        const char* name;
        // A reference, yet the last two cases may use temporaries: binding them in a braced
        // initializer keeps them alive as long as the array.
        const ZMat& mat;
        // Uint cells end in d, and a complex cell takes two fields with an i behind the imaginary
        // one. A matrix without columns still writes one blank line per row.
        const char* text;
    } cases[] = {
        {"uint", u, "rows,1\ncols,2\ntype,uint\n5d,7d\n"},
        {"dcomplex", c, "rows,1\ncols,2\ntype,dcomplex\n1.000000,2.000000i,3.000000,4.000000i\n"},
        {"fcomplex", fc, "rows,2\ncols,1\ntype,fcomplex\n1.000000,-2.000000i\n0.500000,0.000000i\n"},
        {"int", i, "rows,2\ncols,2\ntype,int\n-12,0\n0,3\n"},
        {"float", f, "rows,1\ncols,1\ntype,float\n0.500000\n"},
        {"double", d, "rows,2\ncols,1\ntype,double\n0.500000\n-1234.250000\n"},
        {"no columns", ZMat(2, 0, zmatF64), "rows,2\ncols,0\ntype,double\n\n\n"},
        {"no rows", ZMat(0, 3, zmatS32), "rows,0\ncols,3\ntype,int\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string p = path("m.csv");
        EXPECT_EQ(1, k.mat.saveCSV(p.c_str()));
        EXPECT_EQ(k.text, readAll(p));
        ZMat back = sentinel();
        EXPECT_EQ(1, back.loadCSV(p.c_str()));
        // An exact match is possible because the chosen values, such as 0.5 and -1234.25, lose
        // nothing in six decimals.
        EXPECT_EQ(1, back.binaryCompare(k.mat));
    }
    EXPECT_EQ(std::vector<std::string>({"m.csv"}), folderEntries());
}

TEST_F(ZMatFile, TextVariantsThatRead) {
    struct Case {
        const char* name;
        const char* text;
        int type;
        // For complex matrices these are the real parts alone: the text 1,2,3,4 holds two cells
        // and is listed as 1, 3.
        std::vector<double> cells;  // row-major
    } cases[] = {
        {"uint without d", "rows,1\ncols,2\ntype,uint\n5,7\n", zmatU32, {5, 7}},
        {"no final newline", "rows,1\ncols,2\ntype,uint\n5d,7d", zmatU32, {5, 7}},
        {"blank lines and carriage returns", "rows,2\r\ncols,1\r\n\r\ntype,int\r\n-1\r\n\r\n2\r\n", zmatS32, {-1, 2}},
        {"complex without i", "rows,1\ncols,2\ntype,dcomplex\n1,2,3,4\n", zmatC64, {1, 3}},
        {"more than six decimals", "rows,1\ncols,1\ntype,double\n0.1234567890123\n", zmatF64, {0.1234567890123}},
        {"trailing text", "rows,1\ncols,1\ntype,float\n2.5\nnot read\n", zmatF32, {2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("v.csv");
        writeText(p, c.text);
        ZMat m;
        ASSERT_EQ(1, m.loadCSV(p.c_str()));
        EXPECT_EQ(c.type, m.type);
        // Guards the indexing below, which would run past the list if the shape were wrong.
        ASSERT_EQ((int)c.cells.size(), m.rows * m.cols);
        for (int r = 0; r < m.rows; r++)
            for (int k = 0; k < m.cols; k++) EXPECT_EQ(c.cells[r * m.cols + k], m.fetchD(r, k));
    }
}

TEST_F(ZMatFile, UnknownTypeWordKeepsTheMatrixType) {
    std::string p = path("t.csv");
    writeText(p, "rows,1\ncols,2\ntype,quaternion\n3,4\n");
    // The shape comes from the file, so 5x5 becomes 1x2, while the type stays int because the
    // file's word names none.
    ZMat typed(5, 5, zmatS32);
    EXPECT_EQ(1, typed.loadCSV(p.c_str()));
    EXPECT_EQ(zmatS32, typed.type);
    EXPECT_EQ(2, typed.cols);
    EXPECT_EQ(4, typed.getI(0, 1));
    // With no type of its own to fall back on, the matrix cannot take the cells and the load
    // fails.
    ZMat untyped;
    EXPECT_EQ(0, untyped.loadCSV(p.c_str()));
    EXPECT_EQ(0, untyped.type);
}

TEST_F(ZMatFile, DamagedTextIsRefused) {
    // An unknown word alone would be accepted, since the sentinel already has a type. This case is
    // therefore refused for the length of the word.
    std::string longWord(256, 'x');
    std::string longType = "rows,1\ncols,1\ntype," + longWord + "\n1\n";
    // The numbers sit just beyond a limit or would wrap into something plausible: 4294967297 is
    // 2^32 + 1 and would become 1 row, matching the single cell given; 4294967296 would become 0
    // as uint; 2147483648 is one more than an int holds.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no rows line", "cols,1\ntype,double\n1\n"},
        {"negative rows", "rows,-1\ncols,1\ntype,double\n1\n"},
        {"rows beyond int", "rows,4294967297\ncols,1\ntype,double\n1\n"},
        {"missing cells", "rows,2\ncols,2\ntype,double\n1,2\n3\n"},
        {"missing comma", "rows,1\ncols,2\ntype,double\n1 2\n"},
        {"not a number", "rows,1\ncols,1\ntype,double\nabc\n"},
        {"uint out of range", "rows,1\ncols,1\ntype,uint\n4294967296d\n"},
        {"negative uint", "rows,1\ncols,1\ntype,uint\n-1d\n"},
        {"int out of range", "rows,1\ncols,1\ntype,int\n2147483648\n"},
        {"complex without imaginary part", "rows,1\ncols,1\ntype,fcomplex\n1\n"},
        {"huge shape, little text", "rows,20000\ncols,20000\ntype,uint\n1\n"},
        {"shape beyond the limit", "rows,100000\ncols,100000\ntype,double\n1\n"},
        {"no rows, columns beyond the limit", "rows,0\ncols,2000000000\ntype,double\n"},
        {"type word too long", longType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("bad.csv");
        writeText(p, c.text);
        ZMat m = sentinel();
        EXPECT_EQ(0, m.loadCSV(p.c_str()));
        expectUnchanged(m, c.name);
    }
}

TEST_F(ZMatFile, UntypedMatrixHasNoTextForm) {
    // The refusal must also leave no empty file behind, which the folder check confirms.
    EXPECT_EQ(0, ZMat().saveCSV(path("u.csv").c_str()));
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ZMatFile, Dump) {
    ZMat m(2, 2, zmatF64);
    m.getD(0, 0) = 1;
    m.getD(0, 1) = -2.5;
    // Three significant digits are printed, so 1234 appears as +1.23e+03. The cell at (1, 0) is
    // left at zero.
    m.getD(1, 1) = 1234;
    testing::internal::CaptureStdout();
    m.dump();
    EXPECT_EQ("+1.00e+00 -2.50e+00 \n+0.00e+00 +1.23e+03 \n", testing::internal::GetCapturedStdout());
    ZMat s(1, 1, zmatS32);
    s.getI(0, 0) = -7;
    testing::internal::CaptureStdout();
    s.dump();
    EXPECT_EQ("-7.00e+00 \n", testing::internal::GetCapturedStdout());
    // Each cell prints as ten characters, so 400 cells and 20 line ends make 4020. The dump must
    // stop with an assertion naming ZMAT_DUMP_BUFLEN instead of writing on.
    ZMat big(20, 20, zmatF64);
    EXPECT_DEATH(big.dump(), "ZMAT_DUMP_BUFLEN");
}

}  // namespace
