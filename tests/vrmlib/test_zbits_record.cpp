// The buffer record: its byte layout, round trips and the refusal of records
// that are short, oversized or of a format a buffer cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "record_bytes.h"
#include "scratch_folder.h"
#include "zbits.h"

namespace {

// Copying the four bytes avoids any alignment or aliasing demand on the string's storage. The
// number comes out in the machine's own byte order, and off + 4 must not pass the end of b.
int32_t at32(const std::string& b, int off) {
    int32_t v;
    memcpy(&v, &b[off], 4);
    return v;
}

void set32(std::string& b, int off, int32_t v) { memcpy(&b[off], &v, 4); }

// A file that cannot be opened gives -1, not the reader's 0, so a refusal test cannot pass merely
// because its file is missing.
int readFile(const std::string& path, ZBits& into) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    int ok = zbitsReadBinFile(&into, f);
    fclose(f);
    return ok;
}

// A written create(5, 3, 3, 1, 1) buffer with numbered pixel bytes.
struct RecordFixture : ::testing::Test {
    // dir has to be declared before path: members are initialised in declaration order, and path
    // asks dir for its name.
    ScratchFolder dir;
    std::string path = dir.file("bits.bin");
    ZBits src{5, 3, 3, 1, 1};

    void SetUp() override {
        // 7 is odd, so the products differ modulo 256 and all 96 bytes of the block are distinct;
        // a shifted or swapped byte shows up in the comparisons.
        for (size_t i = 0; i < src.blockBytes(); i++) src.bits[i] = (unsigned char)(i * 7 + 1);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(zbitsWriteBinFile(&src, f), 1);
        fclose(f);
    }
};

TEST_F(RecordFixture, LayoutOfTheRecord) {
    std::string b = readAll(path);
    ASSERT_EQ(b.size(), 200u);  // 104 + 8 x 4 x 3
    // Each pair is an offset and the 32-bit value expected there. The block is 8 by 4 (offsets 48
    // and 52), while the region inside it ends at 5 and 3 (offsets 64 and 68).
    const int fields[][2] = {{8, 3}, {12, 0}, {16, 8}, {20, 0}, {24, 0}, {44, 8}, {48, 8},
                             {52, 4}, {56, 0}, {60, 0}, {64, 5}, {68, 3}, {80, 1}};
    for (auto& f : fields) EXPECT_EQ(at32(b, f[0]), f[1]) << "offset " << f[0];
    EXPECT_EQ(std::string((char*)&b[28], 4), "RGB0");
    EXPECT_EQ(std::string((char*)&b[32], 4), "RGB0");
    EXPECT_EQ(memcmp(&b[104], src.bits, 96), 0);
}

TEST_F(RecordFixture, ReadsBackEqualIntoANewOwnedBlock) {
    // The target starts with another size and format, so equality afterwards can only come from
    // the record.
    ZBits back(2, 2, 1, 1, 0);  // its old block is released by the read
    ASSERT_EQ(readFile(path, back), 1);
    EXPECT_TRUE(back.specEquals(&src));
    EXPECT_EQ(back.roiR, 5);
    EXPECT_EQ(back.roiB, 3);
    EXPECT_EQ(back.ownsBits, 1);
    EXPECT_NE(back.bits, src.bits);
    EXPECT_EQ(memcmp(back.bits, src.bits, src.blockBytes()), 0);
}

TEST_F(RecordFixture, ShortAndDamagedRecordsAreRefused) {
    std::string good = readAll(path);
    struct Case {
        const char* what;
        int offset;  // -1: cut the file to `value` bytes
        int32_t value;
    };
    // Each case spoils one thing in a good record. 199 is one byte short of the full 200, and 50
    // ends inside the 104-byte header. A right edge of 9 passes the block width of 8, and a left
    // edge of 6 lies beyond the right edge of 5.
    const Case cases[] = {
        {"pixels cut short", -1, 199},
        {"header cut short", -1, 50},
        {"empty", -1, 0},
        {"huge width", 48, 1 << 20},
        {"huge height", 52, 0x7fffffff},
        {"negative width", 48, -8},
        {"two channels", 8, 2},
        {"alpha in the wrong place", 12, 1},
        {"1-bit samples", 16, 1},
        {"12-bit samples", 16, 12},
        {"float bytes", 24, 1},
        {"region past the block", 64, 9},
        {"region inside out", 56, 6},
    };
    for (const Case& c : cases) {
        std::string b = good;
        if (c.offset < 0)
            b.resize(c.value);
        else
            set32(b, c.offset, c.value);
        writeAll(path, b);
        ZBits target(1, 1, 1, 1, 0);
        target.bits[0] = 42;
        // The pointer is kept as well as the byte, so that a block swapped for a new one with
        // equal content is noticed too.
        unsigned char* before = target.bits;
        EXPECT_EQ(readFile(path, target), 0) << c.what;
        // Refused: the target is as it was.
        EXPECT_EQ(target.bits, before) << c.what;
        EXPECT_EQ(target.bits[0], 42) << c.what;
        EXPECT_EQ(target.memW, 1) << c.what;
    }
}

TEST(ZBitsRecord, OtherFormatsRoundTrip) {
    ScratchFolder dir;
    std::string path = dir.file("f.bin");
    for (int type : {1, 2, 4, 5, 6, 7}) {
        ZBits src;
        src.createCommon(3, 2, type, 1, 0);
        // Adding the type makes the bytes differ from turn to turn; the same file name is reused,
        // and a stale file would not match.
        for (size_t i = 0; i < src.blockBytes(); i++) src.bits[i] = (unsigned char)(i + type);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_EQ(zbitsWriteBinFile(&src, f), 1);
        fclose(f);
        EXPECT_EQ(readAll(path).size(), 104 + src.blockBytes());
        // A default buffer is passed in, so size and format must come wholly from the record.
        ZBits back;
        ASSERT_EQ(readFile(path, back), 1) << type;
        EXPECT_TRUE(back.specEquals(&src)) << type;
        EXPECT_EQ(memcmp(back.bits, src.bits, src.blockBytes()), 0) << type;
    }
}

TEST(ZBitsRecord, OneBitBuffersAreRefusedNotDropped) {
    ScratchFolder dir;
    ZBits b;
    b.channelDepthInBits = 1;
    b.setWH(16, 2);
    // The buffer has its pixels allocated, which leaves the 1-bit depth as the reason for the 0
    // below. The reader turns down that depth as well.
    b.alloc();
    FILE* f = fopen(dir.file("one.bin").c_str(), "wb");
    EXPECT_EQ(zbitsWriteBinFile(&b, f), 0);
    fclose(f);
}

}  // namespace
