// KineticTrace binary record (current and older versions) and text export.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kineticbase_trace.h"
#include "record_bytes.h"
#include "scratch_folder.h"

namespace {

// The attribute table's file form, as the table code writes it.
std::string tableBytes(KineticTrace& k, const ScratchFolder& dir) {
    // The table goes to its own file, so a record already written to rec.bin in the same folder
    // stays intact. Closing before the read flushes the buffered bytes; without that readAll could
    // see a short table.
    FILE* f = fopen(dir.file("tab.bin").c_str(), "wb");
    EXPECT_EQ(zHashTableSave(k.attributes, f), 1);
    fclose(f);
    return readAll(dir.file("tab.bin"));
}

// The file position is taken after loadBinary returns and before the close, so a test can tell how
// many bytes the reader took, on failure as well as on success. The path must exist, since the
// stream is used unchecked.
int load(KineticTrace& k, const std::string& path, int swap, long* consumed = nullptr) {
    FILE* f = fopen(path.c_str(), "rb");
    int ok = k.loadBinary(f, swap);
    if (consumed) *consumed = ftell(f);
    fclose(f);
    return ok;
}

// 2 rows, 3 columns, sigma, no row coordinates.
void smallTrace(KineticTrace& k) {
    // The values are also passed as derivatives, so the source has nonzero slopes. Storage runs
    // column by column: data[5] is row 1 of column 2, which is 6, and sigma[5] is 0.6. Other tests
    // use these last elements to see whether a trace was left alone.
    k.init(2, 8, 1, 0);
    double v[3][2] = {{1, 2}, {3, 4}, {5, 6}}, s[3][2] = {{.1, .2}, {.3, .4}, {.5, .6}};
    for (int c = 0; c < 3; c++) k.add(0.5 * c, v[c], v[c], s[c]);
    k.attributes.putS("name", "abs 280");
    k.attributes.putI("id", 12);
}

}  // namespace

TEST(KineticTraceRecord, LayoutIsByteExact) {
    ScratchFolder dir;
    KineticTrace k;
    smallTrace(k);
    FILE* f = fopen(dir.file("rec.bin").c_str(), "wb");
    EXPECT_EQ(k.saveBinary(f), 1);
    fclose(f);

    Bytes want;
    // Version, rows, columns, sigma flag and row coordinate flag: five 4-byte integers make 20
    // bytes. Then 3 times, 6 values and 6 sigmas make 15 doubles, or 120 bytes, so the attribute
    // table starts at byte 140.
    want.i(20100919).i(2).i(3).i(1).i(0);
    want.ds({0, 0.5, 1.0}).ds({1, 2, 3, 4, 5, 6}).ds({.1, .2, .3, .4, .5, .6});
    ASSERT_EQ(want.s.size(), 20u + 120u);
    std::string got = readAll(dir.file("rec.bin"));
    EXPECT_EQ(got.substr(0, 140), want.s);
    EXPECT_EQ(got.substr(140), tableBytes(k, dir));
}

TEST(KineticTraceRecord, RoundTripKeepsEverythingStored) {
    ScratchFolder dir;
    KineticTrace k;
    k.init(2, 0, 1, 1);
    double v[2] = {1.25, -3}, s[2] = {0.5, 2};
    for (int c = 0; c < 5; c++) k.add(c * 0.1, v, v, s);
    k.rowCoords[0] = 410;
    k.rowCoords[1] = 420;
    k.attributes.putD("sigmaAvgExternal", 0.125);
    FILE* f = fopen(dir.file("rec.bin").c_str(), "wb");
    ASSERT_EQ(k.saveBinary(f), 1);
    fclose(f);

    KineticTrace r;
    // A leftover attribute shows that loading replaces the table instead of merging into it.
    r.attributes.putI("old", 1);
    ASSERT_EQ(load(r, dir.file("rec.bin"), 0), 1);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.cols, 5);
    // Room is made for just the stored columns; a record without columns gets the default 1024, as
    // checked below.
    EXPECT_EQ(r.colsAlloced, 5);
    EXPECT_EQ(memcmp(r.time, k.time, 5 * sizeof(double)), 0);
    EXPECT_EQ(memcmp(r.data, k.data, 10 * sizeof(double)), 0);
    EXPECT_EQ(memcmp(r.sigma, k.sigma, 10 * sizeof(double)), 0);
    EXPECT_EQ(r.rowCoords[1], 420.0);
    // Element 3 is row 1 of column 1, whose slope was -3 in the saved trace, so the zero comes
    // from loading.
    EXPECT_EQ(r.derivs[3], 0.0);  // derivatives are not stored
    EXPECT_EQ(r.attributes.getD("sigmaAvgExternal", 0), 0.125);
    EXPECT_FALSE(r.attributes.has("old"));
    EXPECT_EQ(r.polyMat.count, 0);
    EXPECT_EQ(r.useLast, 1);

    KineticTrace empty(1, 0), back;
    f = fopen(dir.file("rec.bin").c_str(), "wb");
    ASSERT_EQ(empty.saveBinary(f), 1);
    fclose(f);
    ASSERT_EQ(load(back, dir.file("rec.bin"), 0), 1);
    EXPECT_EQ(back.cols, 0);
    EXPECT_EQ(back.colsAlloced, 1024);
    EXPECT_EQ(back.sigma, nullptr);
    EXPECT_EQ(back.rowCoords, nullptr);
}

TEST(KineticTraceRecord, SwappedRecordsReadAsTheSameTrace) {
    ScratchFolder dir;
    KineticTrace src;
    smallTrace(src);
    Bytes b;
    // Has to be set before the first value is appended, because the byte order applies as values
    // are added.
    b.swap = true;
    b.i(20100919).i(2).i(3).i(1).i(0).ds({0, 0.5, 1.0}).ds({1, 2, 3, 4, 5, 6});
    b.ds({.1, .2, .3, .4, .5, .6});
    // The attribute table carries its own byte order.
    writeAll(dir.file("rec.bin"), b.s + tableBytes(src, dir));
    KineticTrace k;
    ASSERT_EQ(load(k, dir.file("rec.bin"), 1), 1);
    EXPECT_EQ(k.cols, 3);
    EXPECT_EQ(memcmp(k.time, src.time, 3 * sizeof(double)), 0);
    EXPECT_EQ(memcmp(k.data, src.data, 6 * sizeof(double)), 0);
    EXPECT_EQ(memcmp(k.sigma, src.sigma, 6 * sizeof(double)), 0);
    EXPECT_STREQ(k.attributes.getS("name", ""), "abs 280");
}

TEST(KineticTraceRecord, OldestVersionWithDescription) {
    ScratchFolder dir;
    for (bool swap : {false, true}) {
        Bytes old;
        old.swap = swap;
        // The second integer is the description's length with its terminating zero: 4 letters + 1
        // = 5. Rows and columns come only after the text.
        old.i(20081016).i(5);
        // The explicit length keeps the zero byte, at which a plain C string would stop. Text has
        // no byte order, so it is the same in both passes.
        old.s += std::string("blue\0", 5);
        old.i(2).i(2).ds({0, 1}).ds({7, 8, 9, 10});
        writeAll(dir.file("rec.bin"), old.s);
        KineticTrace k;
        // Starting from a filled trace proves that the old name and sigma are dropped, not merely
        // absent.
        smallTrace(k);
        long consumed = 0;
        ASSERT_EQ(load(k, dir.file("rec.bin"), swap, &consumed), 1) << swap;
        EXPECT_EQ(consumed, (long)old.s.size());  // no attribute table follows
        EXPECT_STREQ(k.attributes.getS("desc", ""), "blue");
        EXPECT_FALSE(k.attributes.has("name"));
        EXPECT_EQ(k.rows, 2);
        EXPECT_EQ(k.cols, 2);
        EXPECT_EQ(k.colsAlloced, 2);
        EXPECT_EQ(k.time[1], 1.0);
        EXPECT_EQ(k.data[3], 10.0);
        EXPECT_EQ(k.sigma, nullptr);
        EXPECT_EQ(k.rowCoords, nullptr);
        EXPECT_EQ(k.derivs[3], 0.0);
    }
    Bytes noDesc;
    noDesc.i(20081016).i(0).i(1).i(2).ds({0, 1}).ds({3, 4});
    writeAll(dir.file("rec.bin"), noDesc.s);
    KineticTrace k;
    ASSERT_EQ(load(k, dir.file("rec.bin"), 0), 1);
    EXPECT_FALSE(k.attributes.has("desc"));
    EXPECT_EQ(k.data[1], 4.0);
}

TEST(KineticTraceRecord, OlderVersionsWithATableLoad) {
    ScratchFolder dir;
    KineticTrace src;
    smallTrace(src);
    std::string table = tableBytes(src, dir);
    KineticTrace k;

    Bytes v0106;
    // This version has a sigma flag after the column count but no row coordinate flag, so the
    // times start after four integers, at byte 16.
    v0106.i(20100106).i(1).i(2).i(1).ds({0, 1}).ds({3, 4}).ds({0.5, 0.25});
    writeAll(dir.file("rec.bin"), v0106.s + table);
    ASSERT_EQ(load(k, dir.file("rec.bin"), 0), 1);
    ASSERT_NE(k.sigma, nullptr);
    EXPECT_EQ(k.sigma[1], 0.25);
    EXPECT_EQ(k.rowCoords, nullptr);
    EXPECT_EQ(k.attributes.getI("id", 0), 12);

    Bytes v0324;
    // Neither flag exists here; the times follow the column count directly. The same trace is
    // loaded again, so the sigma left by the previous record must go.
    v0324.i(20090324).i(1).i(2).ds({0, 1}).ds({3, 4});
    writeAll(dir.file("rec.bin"), v0324.s + table);
    ASSERT_EQ(load(k, dir.file("rec.bin"), 0), 1);
    EXPECT_EQ(k.sigma, nullptr);
    EXPECT_EQ(k.rowCoords, nullptr);
    EXPECT_EQ(k.data[1], 4.0);
    EXPECT_EQ(k.colsAlloced, 2);
    EXPECT_STREQ(k.attributes.getS("name", ""), "abs 280");
}

TEST(KineticTraceRecord, UnknownVersionIsRefused) {
    ScratchFolder dir;
    Bytes b;
    // One below the known version 20100106, so a reader that accepted a range of numbers instead
    // of exact versions would be caught. Just the 4 version bytes may be consumed.
    b.i(20100105).i(1).i(1).ds({0}).ds({1});
    writeAll(dir.file("rec.bin"), b.s);
    KineticTrace k;
    smallTrace(k);
    long consumed = 0;
    EXPECT_EQ(load(k, dir.file("rec.bin"), 0, &consumed), 0);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(k.cols, 3);
    EXPECT_EQ(k.data[5], 6.0);
}

// Short or damaged records fail and leave the trace as it was.
TEST(KineticTraceRecord, ShortOrDamagedRecordsAreRefused) {
    ScratchFolder dir;
    KineticTrace src;
    smallTrace(src);
    Bytes fields;
    fields.i(20100919).i(2).i(3).i(1).i(0).ds({0, 0.5, 1.0}).ds({1, 2, 3, 4, 5, 6});
    fields.ds({.1, .2, .3, .4, .5, .6});
    std::string table = tableBytes(src, dir);
    std::string whole = fields.s + table;

    std::vector<std::string> bad;
    // The cuts fall before the version, inside it, inside the column count, after the header, two
    // values into the data, one byte short of the last sigma, and right before the table.
    for (size_t n : {0, 3, 10, 20, 60, 139, 140}) bad.push_back(whole.substr(0, n));
    bad.push_back(whole.substr(0, 142));
    bad.push_back(whole.substr(0, whole.size() - 1));
    Bytes huge, negative, flag, product, desc, shortDesc;
    huge.i(20100919).i(1000000).i(1000000).i(0).i(0);
    negative.i(20100919).i(-1).i(3).i(0).i(0);
    flag.i(20100919).i(1).i(1).i(7).i(0);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so a size check on such a
    // product would let it through.
    product.i(20100919).i(65536).i(65536).i(0).i(0);
    desc.i(20081016).i(1 << 30);
    shortDesc.i(20081016).i(-4);
    // Real bytes follow each bad header, so the refusal does not hinge on the file ending right
    // there.
    for (Bytes* b : {&huge, &negative, &flag, &product, &desc, &shortDesc})
        bad.push_back(b->s + whole.substr(20));
    // No columns: nothing per row is stored, yet every row gets room for 1024 columns.
    Bytes noColumns, noColumnsSigma;
    noColumns.i(20100919).i(0x7fffffff).i(0).i(0).i(0);
    // 2^20 rows times 1024 columns times 8 bytes is 8 GiB per array, asked for by a tiny file. The
    // table is attached so that the record is otherwise complete.
    noColumnsSigma.i(20100919).i(1 << 20).i(0).i(1).i(0);
    bad.push_back(noColumns.s);
    bad.push_back(noColumnsSigma.s + table);
    Bytes oldShort;  // oldest version, data cut short
    // One row of three columns needs three values, but two follow.
    oldShort.i(20081016).i(0).i(1).i(3).ds({0, 1, 2}).ds({3, 4});
    bad.push_back(oldShort.s);

    for (size_t i = 0; i < bad.size(); i++) {
        writeAll(dir.file("rec.bin"), bad[i]);
        KineticTrace k;
        smallTrace(k);
        EXPECT_EQ(load(k, dir.file("rec.bin"), 0), 0) << "case " << i;
        EXPECT_EQ(k.rows, 2);
        EXPECT_EQ(k.cols, 3);
        EXPECT_EQ(k.sigma[5], 0.6);
        EXPECT_EQ(k.attributes.getI("id", 0), 12);
    }
}

TEST(KineticTraceRecord, FailedWritesFailTheSave) {
    ScratchFolder dir;
    writeAll(dir.file("rec.bin"), "x");
    FILE* f = fopen(dir.file("rec.bin").c_str(), "rb");  // not writable
    KineticTrace k;
    smallTrace(k);
    EXPECT_EQ(k.saveBinary(f), 0);
    fclose(f);
}

TEST(KineticTraceRecord, TextExportOfRowsAndSteps) {
    ScratchFolder dir;
    std::string path = dir.file("out.txt");
    KineticTrace k(2, 0);
    for (int c = 0; c <= 4; c++) {
        // Row 0 is a straight line and row 1 is constant, so interpolated samples equal the stored
        // values and both export modes can be checked exactly.
        double v[2] = {c * 0.25, 2.0}, d[2] = {1.0, 0.0};
        k.add(c * 0.25, v, d, nullptr);
    }
    // Row -1 exports all rows, and step 0 writes the stored columns instead of resampling.
    k.saveText(&path[0], -1, 0.0);
    std::string want;
    char line[64];
    for (int r = 0; r < 2; r++) {
        for (int c = 0; c <= 4; c++) {
            char a[32], b[32];
            snprintf(a, sizeof a, "%g", c * 0.25);
            snprintf(b, sizeof b, "%g", r == 0 ? c * 0.25 : 2.0);
            snprintf(line, sizeof line, "%15s%15s\n", a, b);
            want += line;
        }
        want += "\n\n";
    }
    EXPECT_EQ(readAll(path), want);

    // Sampled every 0.25 over 0 .. 1: five lines for the one row asked for.
    k.saveText(&path[0], 1, 0.25);
    std::string got = readAll(path);
    EXPECT_EQ(got.substr(0, 31), "              0              2\n");
    // Each line is 15 + 15 + 1 = 31 characters, so the fifth starts at 4 * 31 = 124. Two newlines
    // close the row's block.
    EXPECT_EQ(got.substr(124), "              1              2\n\n\n");
    EXPECT_EQ(got.size(), 5 * 31u + 2);
}

TEST(KineticTraceRecord, TextExportOfEmptyTracesAndBadPaths) {
    ScratchFolder dir;
    std::string path = dir.file("out.txt");
    KineticTrace noCols(2, 0);
    noCols.saveText(&path[0], -1, 0.5);
    // Each of the two rows still writes its two closing newlines, though it has no lines.
    EXPECT_EQ(readAll(path), "\n\n\n\n");
    KineticTrace empty;
    empty.saveText(&path[0], -1, 0.5);
    EXPECT_EQ(readAll(path), "");
    // A step that rounding swallows must still end.
    KineticTrace one(1, 0);
    double v = 1, d = 0;
    // Doubles near 1e20 are 16384 apart, so adding a step of 1 changes nothing, while the 1e5
    // below does give a later time. The export stops after one line of 31 characters plus the two
    // newlines.
    one.add(1e20, &v, &d, nullptr);
    one.add(1e20 + 1e5, &v, &d, nullptr);
    one.saveText(&path[0], 0, 1.0);
    EXPECT_EQ(readAll(path).size(), 31u + 2);
    std::string bad = dir.file("missing/out.txt");
    // The folder does not exist, so the export must return without crashing and without creating
    // the file.
    one.saveText(&bad[0], 0, 0.0);
    struct stat st;
    EXPECT_NE(stat(bad.c_str(), &st), 0);
}
