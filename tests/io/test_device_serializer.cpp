// Ready-made I/O devices and the serializer's wire format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "io/device_ops.hpp"
#include "io/serializer.hpp"
#include "io_test_util.hpp"
#include "zelmo/zelmo_types.h"

namespace zelmo {
namespace {

// Drives I/O devices and the binary serializer through the function pointers held in the objects
// themselves, checking return codes, bytes and buffer sizes. An open call fills the caller's
// device pointer, operations then take the device as their last argument, and iodev_close ends its
// use and nulls the pointer. Serializer operations take their object first and append to one
// buffer, whose bytes the last test reads back through a deserializer. The cast to the internal
// record exposes the allocated size, so growth can be checked separately from the number of bytes
// written.
io_device_record* rec(zlmiodevice* d) { return reinterpret_cast<io_device_record*>(d); }

TEST(IoDevice, ModesAndArguments) {
    zlmiodevice* d = nullptr;
    char b[4] = {};
    // The low two bits select the mode: 1 reads, 2 writes, and both or neither give 1003. Mode 5
    // is binary 101, so it opens as a reader below.
    EXPECT_EQ(iodev_open_memory(b, 4, 3, &d), 1003);
    EXPECT_EQ(iodev_open_memory(b, 4, 0, &d), 1003);
    EXPECT_EQ(iodev_open_memory(nullptr, 4, 1, &d), 1003);
    EXPECT_EQ(iodev_open_memory(b, 4, 1, nullptr), 1003);
    EXPECT_EQ(iodev_open_stream(nullptr, 2, &d), 1003);
    EXPECT_EQ(iodev_open_file(nullptr, 1, &d), 1003);
    // The same unusable path gives 1423 for reading and 1422 for writing, and a failed open leaves
    // d null.
    EXPECT_EQ(iodev_open_file("/no/such/dir/x", 1, &d), 1423);
    EXPECT_EQ(iodev_open_file("/no/such/dir/x", 2, &d), 1422);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(iodev_open_memory(b, 4, 5, &d), 0);  // higher bits ignored: a reader
    EXPECT_NE(d->zlmiodev_read, nullptr);
    EXPECT_EQ(d->zlmiodev_write, nullptr);
    EXPECT_EQ(iodev_close(&d), 0);
    EXPECT_EQ(d, nullptr);
    // Closing again through the nulled pointer, or through a null address, succeeds, so cleanup
    // may run twice.
    EXPECT_EQ(iodev_close(&d), 0);
    EXPECT_EQ(iodev_close(nullptr), 0);
}

TEST(IoDevice, MemoryReaderPiecesAndRewind) {
    const char text[] = "0123456789";
    zlmiodevice* d = nullptr;
    ASSERT_EQ(iodev_open_memory(text, 10, 1, &d), 0);
    char buf[8];
    EXPECT_EQ(d->zlmiodev_read(buf, 4, d), 4u);
    EXPECT_EQ(d->zlmiodev_read(buf + 4, 4, d), 4u);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    // Two reads of 4 leave 2 of the 10 bytes, so a request for 8 returns a short count and end of
    // data is then reported.
    EXPECT_EQ(d->zlmiodev_read(buf, 8, d), 2u);
    EXPECT_NE(d->zlmiodev_eof(d), 0);
    EXPECT_EQ(d->zlmiodev_rewind(d), 0);
    EXPECT_EQ(d->zlmiodev_read(buf, 3, d), 3u);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(iodev_memory_length(d), 10u);
    // Pointer equality shows that the reader works on the caller's memory without a copy, so that
    // memory must outlive the device.
    EXPECT_EQ(iodev_memory_data(d), text);
    iodev_close(&d);
    // A null buffer is accepted when its length is 0, unlike the null buffer of length 4 above,
    // and is at its end before any read.
    ASSERT_EQ(iodev_open_memory(nullptr, 0, 1, &d), 0);
    EXPECT_NE(d->zlmiodev_eof(d), 0);
    iodev_close(&d);
}

TEST(IoDevice, MemoryWriterGrowth) {
    zlmiodevice* d = nullptr;
    ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &d), 0);
    EXPECT_EQ(iodev_memory_data(d), nullptr);
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(d->zlmiodev_putc('a' + i % 26, d), 0);
    // The record's len is the allocated size, here 2048, while iodev_memory_length counts the 1500
    // bytes written.
    EXPECT_EQ(rec(d)->len, 2048u);
    EXPECT_EQ(iodev_memory_length(d), 1500u);
    EXPECT_EQ(d->zlmiodev_puts("xyz", d), 1);
    EXPECT_EQ(std::string(static_cast<char*>(iodev_memory_data(d)) + 1500, 3), "xyz");
    EXPECT_EQ(d->zlmiodev_eof(d), 0);
    iodev_close(&d);
    ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &d), 0);
    std::vector<char> big(5000, 'q');
    EXPECT_EQ(d->zlmiodev_write(big.data(), big.size(), d), 5000u);
    // One large write into an empty device allocates exactly the 5000 bytes needed, not a rounded
    // size.
    EXPECT_EQ(rec(d)->len, 5000u);
    EXPECT_EQ(d->zlmiodev_rewind(d), 0);
    EXPECT_EQ(iodev_memory_length(d), 0u);
    // A size that would overflow is refused and sticks until a rewind.
    EXPECT_EQ(d->zlmiodev_write(big.data(), std::numeric_limits<std::size_t>::max(), d), 0u);
    // The refused request claims far more bytes than big holds, so the refusal must come before
    // any copying.
    EXPECT_NE(d->zlmiodev_error(d), 0);
    EXPECT_EQ(d->zlmiodev_flush(d), -1);
    EXPECT_EQ(d->zlmiodev_putc('x', d), -1);
    iodev_close(&d);
}

TEST(IoDevice, StreamAndFileDevices) {
    iotest::scratch_dir dir;
    const std::string path = dir.file("dev.txt");
    std::FILE* f = std::fopen(path.c_str(), "w+");
    zlmiodevice* d = nullptr;
    ASSERT_EQ(iodev_open_stream(f, 2, &d), 0);
    EXPECT_GE(d->zlmiodev_puts("hello", d), 0);
    // Memory queries on a device that is not a memory device answer 0 and null.
    EXPECT_EQ(iodev_memory_length(d), 0u);
    EXPECT_EQ(iodev_memory_data(d), nullptr);
    EXPECT_EQ(iodev_close(&d), 0);
    EXPECT_EQ(std::fputs("!", f) >= 0, true);  // still open for its owner
    std::fclose(f);
    EXPECT_EQ(iotest::slurp(path), "hello!");
    ASSERT_EQ(iodev_open_file(path.c_str(), 1, &d), 0);
    char buf[16];
    EXPECT_EQ(d->zlmiodev_read(buf, sizeof buf, d), 6u);
    EXPECT_EQ(iodev_close(&d), 0);
}

// A device the caller built: exactly nine operations and nothing after.
int counted_close(zlmiodevice*);
// The close operation is a plain function pointer that cannot capture state, so its calls are
// counted here; the test resets the count first.
int g_closes = 0;
int counted_close(zlmiodevice*) {
    ++g_closes;
    return 0;
}

TEST(IoDevice, ClosingACallerBuiltDeviceReadsOnlyItsOperations) {
    // The block is exactly the size of the public struct, so reading any internal record field
    // behind it would run past the allocation. Calloc leaves the other operations null, so close
    // may call only this one.
    auto* own = static_cast<zlmiodevice*>(std::calloc(1, sizeof(zlmiodevice)));
    own->zlmiodev_close = counted_close;
    zlmiodevice* d = own;
    g_closes = 0;
    EXPECT_EQ(iodev_close(&d), 0);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(d, nullptr);
    // The device is still valid memory here because counted_close frees nothing; the test releases
    // it itself at the end.
    EXPECT_EQ(iodev_memory_length(own), 0u);
    EXPECT_EQ(iodev_memory_data(own), nullptr);
    std::free(own);
}

// Copies the bytes out, so the result remains usable after ser_destroy.
std::vector<unsigned char> payload(zlmserializer* s) {
    const auto* p = static_cast<const unsigned char*>(ser_payload(s));
    return std::vector<unsigned char>(p, p + ser_length(s));
}

// Values are stored most significant byte first. For the negative long, inverting 01 to 08 gives
// FE to F7, and adding 1 turns the last byte into F8.
TEST(Serializer, GoldenBytes) {
    struct row {
        void (*add)(zlmserializer*);
        std::vector<unsigned char> bytes;
    } rows[] = {
        {[](zlmserializer* s) { s->addint(s, 1); }, {0, 0, 0, 1}},
        {[](zlmserializer* s) { s->addshort(s, -2); }, {0xFF, 0xFE}},
        {[](zlmserializer* s) { s->adddouble(s, 1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {[](zlmserializer* s) { s->addfloat(s, 1.0f); }, {0x3F, 0x80, 0, 0}},
        {[](zlmserializer* s) { s->addlong(s, -0x0102030405060708LL); },
         {0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF8}},
        {[](zlmserializer* s) { s->addbyte(s, -1); }, {0xFF}},
        {[](zlmserializer* s) {
             // The array is written without a count in front: 1 becomes 0, 1 and 256 becomes 1, 0.
             const ZLMSHORT v[] = {1, 256};
             s->addshorts(s, 2, v);
         },
         {0, 1, 1, 0}},
    };
    for (const row& r : rows) {
        zlmserializer* s = nullptr;
        ASSERT_EQ(ser_create(&s), 0);
        // The payload is null until something is added; even a one-byte add then gives a capacity
        // of 1024.
        EXPECT_EQ(ser_payload(s), nullptr);
        r.add(s);
        EXPECT_EQ(payload(s), r.bytes);
        EXPECT_EQ(ser_of(s)->capacity, 1024);
        ser_destroy(s);
    }
    ser_destroy(nullptr);
}

TEST(Serializer, GrowthCountsAndOverflow) {
    zlmserializer* s = nullptr;
    ASSERT_EQ(ser_create(&s), 0);
    // Byte 1025 is the first that does not fit in 1024, which takes the capacity to 2048.
    for (int i = 0; i < 1025; ++i) s->addbyte(s, 7);
    EXPECT_EQ(ser_of(s)->capacity, 2048);
    ser_destroy(s);
    ASSERT_EQ(ser_create(&s), 0);
    std::vector<ZLMBYTE> bytes(3000, 1);
    EXPECT_EQ(s->addbytes(s, 3000, bytes.data()), 0);
    EXPECT_EQ(ser_of(s)->capacity, 3000);
    const ZLMINT one = 1;
    // Zero and negative counts succeed and append nothing.
    EXPECT_EQ(s->addints(s, 0, &one), 0);
    EXPECT_EQ(s->addints(s, -5, &one), 0);
    EXPECT_EQ(ser_length(s), 3000);
    // A count whose byte size overflows is refused, the buffer untouched.
    EXPECT_EQ(s->adddoubles(s, std::numeric_limits<ZLMLONG>::max() / 4, nullptr), 1003);
    // The null array also shows that the size check must come before any element is read.
    EXPECT_EQ(s->addlongs(s, std::numeric_limits<ZLMLONG>::max(), nullptr), 1003);
    EXPECT_EQ(ser_length(s), 3000);
    ser_destroy(s);
}

TEST(Deserializer, ReadsBackAndRefusesShortData) {
    zlmserializer* s = nullptr;
    ASSERT_EQ(ser_create(&s), 0);
    const ZLMLONG longs[] = {-1, 0x123456789ALL, std::numeric_limits<ZLMLONG>::min()};
    const double doubles[] = {-0.0, 1e-310, 3.25};
    s->addlongs(s, 3, longs);
    s->adddoubles(s, 3, doubles);
    s->addbyte(s, 42);
    const std::vector<unsigned char> bytes = payload(s);
    ser_destroy(s);

    zlmdeserializer* d = nullptr;
    ASSERT_EQ(deser_create(&d, static_cast<ZLMLONG>(bytes.size()), bytes.data()), 0);
    ZLMLONG lback[3];
    double dback[3];
    ASSERT_EQ(d->getlongs(d, 3, lback), 0);
    ASSERT_EQ(d->getdoubles(d, 3, dback), 0);
    // Comparing bytes matters because -0.0 equals 0.0 under ==, which would hide a lost sign.
    EXPECT_EQ(std::memcmp(lback, longs, sizeof longs), 0);
    EXPECT_EQ(std::memcmp(dback, doubles, sizeof doubles), 0);
    ZLMINT i = 0;
    // The longs and doubles used 48 of the 49 bytes, so a 4-byte read is refused. It must consume
    // nothing, since the remaining byte is read next.
    EXPECT_EQ(d->getint(d, &i), 1003);
    EXPECT_EQ(deser_left(d), 1);
    ZLMBYTE b = 0;
    EXPECT_EQ(d->getbyte(d, &b), 0);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(d->getshorts(d, -1, nullptr), 0);
    deser_destroy(d);
}

}  // namespace
}  // namespace zelmo
