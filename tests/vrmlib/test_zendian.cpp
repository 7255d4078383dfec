/*
 * Checks byte swapping, the stream reader built on it and the 16-byte header that tells how a
 * binary file was written. Loading the header yields a swap flag and the writer's size of long;
 * the flag is then passed to each freadEndian call for the data that follows. The expected bytes
 * assume a little-endian machine with an 8-byte long.
 */
#include "zendian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// A read stream over the given bytes; the test closes it.
FILE* streamOf(Bytes& bytes) {
    FILE* f = tmpfile();
    // An empty vector may hand out a null pointer, so the write is skipped for it.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

Bytes contentsOf(FILE* f) {
    Bytes out;
    // Besides going back to the start, the rewind is the positioning call C demands between
    // writing and reading on one stream.
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back((unsigned char)c);
    return out;
}

TEST(ZEndian, MachineIsLittleEndian) { EXPECT_EQ(0, machineIsBigEndian()); }

TEST(ZEndian, ByteSwapReversesInPlace) {
    unsigned char b[3] = {1, 2, 3};
    byteSwap(b, 3);
    EXPECT_EQ(Bytes({3, 2, 1}), Bytes(b, b + 3));
    unsigned char e[4] = {1, 2, 3, 4};
    byteSwap(e, 4);
    EXPECT_EQ(Bytes({4, 3, 2, 1}), Bytes(e, e + 4));
    // Lengths of one, zero or less leave the bytes alone.
    byteSwap(e, 1);
    byteSwap(e, 0);
    byteSwap(e, -3);
    EXPECT_EQ(Bytes({4, 3, 2, 1}), Bytes(e, e + 4));
}

TEST(ZEndian, FreadEndianSwapsEachItem) {
    Bytes src = {0, 0, 0, 1, 0, 0, 0, 2, 0x01, 0x02, 0x03, 0x04};
    FILE* f = streamOf(src);
    int32_t v[3];
    EXPECT_EQ(3u, freadEndian(v, 4, 3, f, 1));
    EXPECT_EQ(1, v[0]);
    EXPECT_EQ(2, v[1]);
    EXPECT_EQ(0x01020304, v[2]);
    fclose(f);
}

TEST(ZEndian, FreadEndianLeavesBytesWithoutSwapOrSingleBytes) {
    Bytes src = {1, 2, 3, 4, 5, 6};
    FILE* f = streamOf(src);
    unsigned char a[3], b[3];
    // Swapping is asked for here, but items of one byte have nothing to reverse. The next read has
    // three-byte items and no swap.
    EXPECT_EQ(3u, freadEndian(a, 1, 3, f, 1));
    EXPECT_EQ(1u, freadEndian(b, 3, 1, f, 0));
    EXPECT_EQ(Bytes({1, 2, 3}), Bytes(a, a + 3));
    EXPECT_EQ(Bytes({4, 5, 6}), Bytes(b, b + 3));
    fclose(f);
}

TEST(ZEndian, FreadEndianReportsShortRead) {
    // Six bytes hold one whole 4-byte item and half of a second; only whole items are counted.
    Bytes src = {1, 0, 0, 0, 2, 0};
    FILE* f = streamOf(src);
    int32_t v[2];
    EXPECT_EQ(1u, freadEndian(v, 4, 2, f, 0));
    EXPECT_EQ(1, v[0]);
    fclose(f);
}

TEST(ZEndian, HeaderBytesAreExact) {
    FILE* f = tmpfile();
    EXPECT_EQ(1, saveBinaryCompatData(f));
    // Four little-endian fields of 4 bytes: the byte-order flag, the version, the size of long (8)
    // and the size of an enum (4).
    Bytes expect = {0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(expect, contentsOf(f));
    rewind(f);
    // Starting at -1 shows that the 0 in swap was really set by the loader.
    int swap = -1, longSize = -1;
    EXPECT_TRUE(loadBinaryCompatData(f, swap, longSize));
    EXPECT_EQ(0, swap);
    EXPECT_EQ(8, longSize);
    // The stream is left just behind the header, where the caller's data begins.
    EXPECT_EQ(16, ftell(f));
    fclose(f);
}

TEST(ZEndian, BigEndianHeaderReadsSwapped) {
    // The same header in big-endian order, followed by one data item that comes out right only
    // when the reported swap flag is used.
    Bytes src = {0, 0, 0, 1, 0x01, 0x32, 0x67, 0xF3, 0, 0, 0, 8, 0, 0, 0, 4, 0x12, 0x34, 0x56, 0x78};
    FILE* f = streamOf(src);
    int swap = 0, longSize = 0;
    EXPECT_TRUE(loadBinaryCompatData(f, swap, longSize));
    EXPECT_EQ(1, swap);
    EXPECT_EQ(8, longSize);
    int32_t next;
    EXPECT_EQ(1u, freadEndian(&next, 4, 1, f, swap));
    EXPECT_EQ(0x12345678, next);
    fclose(f);
}

struct RefusedHeader {
    const char* name;
    Bytes bytes;
    bool message;
};

TEST(ZEndian, RefusedHeaders) {
    // Only the enum size mismatch prints a message; a wrong version and the cut headers fail
    // silently.
    const RefusedHeader cases[] = {
        {"other version", {0, 0, 0, 0, 0xF4, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0}, false},
        {"enum size 8", {0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 8, 0, 0, 0}, true},
        {"empty", {}, false},
        {"flag only", {0, 0, 0, 0}, false},
        {"no enum size", {0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0}, false},
        {"short enum size", {0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0}, false},
    };
    for (const RefusedHeader& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and streamOf takes a non-const reference, hence the copy.
        Bytes bytes = c.bytes;
        FILE* f = streamOf(bytes);
        int swap = 0, longSize = 0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(loadBinaryCompatData(f, swap, longSize));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.message ? "ERROR loading data: enumsize is not compatible with binary data!\n" : "", out);
        fclose(f);
    }
}

TEST(ZEndian, FailedWriteIsReported) {
    FILE* f = fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, f);
    // Without buffering the device's error reaches the write itself; otherwise 16 bytes would wait
    // in the buffer and fail only at fclose.
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(0, saveBinaryCompatData(f));
    fclose(f);
}

}  // namespace
