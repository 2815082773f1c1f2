// Byte round trips through every source and compression, file-name
// retries, and the errors of damaged or missing input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/device_ops.hpp"
#include "io/stream.hpp"
#include "io/io.hpp"
#include "io_test_util.hpp"

namespace zelmo {
namespace {

using iotest::alloc;
using iotest::drain;
using iotest::sample_bytes;
using iotest::scratch_dir;

// The name goes in as a path and every other source stays null. With kNoEncoding the bytes pass
// through undecoded, which the byte comparisons below depend on; a test that reads lines passes a
// real encoding. ext is a fallback extension for a name that isn't found.
int open_path(const std::string& path, const char* mode, int kind, io_stream** s,
              const char* ext = nullptr, const char* enc = kNoEncoding) {
    return io_open_stream(alloc(), nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, mode,
                          ext, 0, nullptr, enc, kind, s);
}

// Pointer and size are passed together, so a block may hold NUL bytes, as compressed data does.
// The mode is null because a memory block is a source to read.
int open_memory(const std::string& block, int kind, io_stream** s) {
    return io_open_stream(alloc(), nullptr, nullptr, block.data(), nullptr, nullptr, nullptr,
                          nullptr, nullptr, block.size(), nullptr, kNoEncoding, kind, s);
}

// The stream borrows the device. Closing the stream leaves dev open, so callers can still fetch
// its memory afterwards and must close it themselves.
int open_device(zlmiodevice* dev, const char* mode, int kind, io_stream** s) {
    return io_open_stream(alloc(), nullptr, nullptr, nullptr, nullptr, nullptr, dev, mode, nullptr,
                          0, nullptr, kNoEncoding, kind, s);
}

// Writes data in uneven pieces so buffers fill and spill at odd places.
void write_all(io_stream* s, const std::string& data) {
    // Pieces grow 1, 4, 13, 40, 121 and so on. For the 1576963 bytes of kData that makes 14
    // writes: thirteen full pieces adding up to 1195735 bytes, then 381228 bytes cut short by
    // std::min.
    std::size_t pos = 0, piece = 1;
    while (pos < data.size()) {
        std::size_t n = std::min(piece, data.size() - pos);
        // The item size is 1, so the returned item count equals the byte count. A failed ASSERT
        // leaves only this helper, not the calling test, and it compiles only because the helper
        // returns void.
        ASSERT_EQ(io_stream_write(data.data() + pos, 1, n, s), n);
        pos += n;
        piece = piece * 3 + 1;
    }
}

// Reads everything; the status is the open status or the close status.
struct read_result {
    int status;
    std::string bytes;
};
// A failed open is passed on untouched, and s is then never read. Otherwise the data is drained
// before closing: drain hands back only bytes, so a read error shows up through the status that
// close reports. The pointer is cleared only in this function's copy, so callers must not use
// theirs again.
read_result read_back(int open_status, io_stream* s) {
    if (open_status != 0) return {open_status, {}};
    read_result r{0, drain(s)};
    r.status = io_stream_close(alloc(), &s);
    return r;
}

read_result read_path(const std::string& path) {
    io_stream* s = nullptr;
    int st = open_path(path, "r", kCompressAuto, &s);
    return read_back(st, s);
}

// The caller's block has to stay alive until this returns, which it does, because the stream is
// opened, drained and closed within the call.
read_result read_memory(const std::string& block) {
    io_stream* s = nullptr;
    int st = open_memory(block, kCompressAuto, &s);
    return read_back(st, s);
}

// The size is 1572864 + 4099 = 1576963 bytes, which is 385 blocks of 4096 bytes and 3 bytes more.
// The data therefore spans many buffers and ends in a partly filled one.
const std::string kData = sample_bytes(3 * 1048576 / 2 + 4099);

TEST(StreamRoundTrip, PathsChooseCompressionBySuffixAndReadersByContent) {
    scratch_dir dir;
    // Suffixes match without regard to case (Bz2), .Z is written as gzip, and a bare "gz" is a
    // plain file because no dot and stem precede it.
    struct row {
        const char* name;
        int written_as;
    } rows[] = {{"a.bin", kCompressPlain}, {"a.bin.gz", kCompressGzip},  {"a.bin.Z", kCompressGzip},
                {"a.bin.bz2", kCompressBzip2}, {"a.MPS.Bz2", kCompressBzip2}, {"gz", kCompressPlain}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file(r.name);
        io_stream* s = nullptr;
        ASSERT_EQ(open_path(path, "w", kCompressAuto, &s), 0);
        EXPECT_EQ(io_stream_compression(s), r.written_as);
        write_all(s, kData);
        ASSERT_EQ(io_stream_close(alloc(), &s), 0);
        EXPECT_EQ(s, nullptr);
        // The file's own bytes are examined, so a stream that reports a compression without
        // applying it fails here. Gzip data starts with 1F 8B and bzip2 data with BZh, while a
        // plain file must equal the input exactly.
        const std::string raw = iotest::slurp(path);
        if (r.written_as == kCompressGzip) { EXPECT_EQ(raw.substr(0, 2), "\x1f\x8b"); }
        if (r.written_as == kCompressBzip2) { EXPECT_EQ(raw.substr(0, 3), "BZh"); }
        if (r.written_as == kCompressPlain) { EXPECT_EQ(raw, kData); }

        // Reading asks for kCompressAuto too, so the expected compression has to be found by the
        // reader and isn't told to it.
        int st = open_path(path, "rb", kCompressAuto, &s);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(io_stream_compression(s), r.written_as);
        read_result back = read_back(st, s);
        EXPECT_EQ(back.status, 0);
        // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print both
        // strings of more than 1.5 million bytes.
        EXPECT_TRUE(back.bytes == kData);
    }
}

TEST(StreamRoundTrip, DeviceWritersAndMemoryReaders) {
    for (int kind : {kCompressPlain, kCompressGzip, kCompressBzip2}) {
        SCOPED_TRACE(kind);
        zlmiodevice* dev = nullptr;
        // Without initial bytes and with 2 as the third argument the device starts empty and takes
        // writes. The reading test below passes existing data and 1 instead.
        ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
        io_stream* s = nullptr;
        ASSERT_EQ(open_device(dev, "w", kind, &s), 0);
        write_all(s, kData);
        // The stream must be closed before the device memory is fetched, since closing writes out
        // what is still buffered and the end of the compressed data.
        ASSERT_EQ(io_stream_close(alloc(), &s), 0);
        // The bytes are copied into a string before iodev_close, so the later read doesn't depend
        // on memory held by the device.
        const std::string block(static_cast<const char*>(iodev_memory_data(dev)),
                                iodev_memory_length(dev));
        EXPECT_EQ(iodev_close(&dev), 0);

        io_stream* in = nullptr;
        int st = open_memory(block, kCompressAuto, &in);
        ASSERT_EQ(st, 0);
        // A memory block has no name, so the kind can only come from its leading bytes.
        EXPECT_EQ(io_stream_compression(in), kind);
        read_result back = read_back(st, in);
        EXPECT_EQ(back.status, 0);
        EXPECT_TRUE(back.bytes == kData);
    }
}

// A compressing device stream hands its input to the library each time its
// 4096-byte buffer fills. Text that ends on such a boundary leaves nothing
// waiting when the stream is flushed, as does a second flush in a row: a
// flush then has nothing to compress and must not count that as a failure.
void flush_with_nothing_waiting(int kind, std::size_t length) {
    const std::string data = kData.substr(0, length);
    zlmiodevice* dev = nullptr;
    ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
    io_stream* s = nullptr;
    ASSERT_EQ(open_device(dev, "w", kind, &s), 0);
    // One single write, unlike write_all, so that the length alone decides how much is left in the
    // buffer at the first flush.
    EXPECT_EQ(io_stream_write(data.data(), 1, data.size(), s), data.size());
    EXPECT_EQ(io_stream_flush(s), 0);
    EXPECT_EQ(io_stream_flush(s), 0);
    // Writing must still work after an empty flush. These 4 bytes also give the third flush
    // something to compress.
    EXPECT_EQ(io_stream_write("tail", 1, 4, s), 4u);
    EXPECT_EQ(io_stream_flush(s), 0);
    EXPECT_EQ(io_stream_close(alloc(), &s), 0);
    const std::string block(static_cast<const char*>(iodev_memory_data(dev)), iodev_memory_length(dev));
    EXPECT_EQ(iodev_close(&dev), 0);
    read_result back = read_memory(block);
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == data + "tail");
}

TEST(StreamRoundTrip, DeviceWriterFlushWithNothingWaiting) {
    // Lengths 4096 and 12288 end on a full buffer, so even the first flush finds nothing waiting.
    // With 4095 the first flush has 4095 bytes to compress and only the second is empty.
    for (int kind : {kCompressGzip, kCompressBzip2})
        for (std::size_t length : {std::size_t{4096}, std::size_t{3 * 4096}, std::size_t{4095}}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " length " << length);
            flush_with_nothing_waiting(kind, length);
        }
}

TEST(StreamRoundTrip, DevicesAreReadPlainAndNotDecompressed) {
    zlmiodevice* dev = nullptr;
    ASSERT_EQ(iodev_open_memory(kData.data(), kData.size(), 1, &dev), 0);
    io_stream* s = nullptr;
    // Asking for decompression on a device is refused with 1811. The same device then reads back
    // complete, so the two refused opens must not consume any of its data.
    EXPECT_EQ(open_device(dev, "r", kCompressGzip, &s), 1811);
    EXPECT_EQ(open_device(dev, "r", kCompressBzip2, &s), 1811);
    int st = open_device(dev, "r", kCompressAuto, &s);
    read_result back = read_back(st, s);
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == kData);
    iodev_close(&dev);
}

TEST(StreamRoundTrip, NameWithoutCompressionSuffixIsFoundWithIt) {
    scratch_dir dir;
    for (const char* stored : {"model.lp.gz", "model.lp.bz2", "model.lp.Z"}) {
        SCOPED_TRACE(stored);
        io_stream* s = nullptr;
        ASSERT_EQ(open_path(dir.file(stored), "w", kCompressAuto, &s), 0);
        io_stream_puts(alloc(), "Minimize\n obj: x\nEnd\n", s);
        ASSERT_EQ(io_stream_close(alloc(), &s), 0);
        // No file called model.lp exists, so the open succeeds only by trying the name with a
        // compression suffix. The text is plain ASCII, so decoding it as Latin-1 leaves it
        // unchanged.
        int st = open_path(dir.file("model.lp"), "r", kCompressAuto, &s, nullptr, "ISO-8859-1");
        ASSERT_EQ(st, 0);
        EXPECT_EQ(iotest::read_lines(s), "Minimize\n obj: x\nEnd\n");
        EXPECT_EQ(io_stream_close(alloc(), &s), 0);
        // Each round needs exactly one candidate on disk. If model.lp.gz stayed, it could satisfy
        // the later rounds and hide a suffix that is never tried.
        std::remove(dir.file(stored).c_str());
    }
}

TEST(StreamRoundTrip, DefaultExtensionIsTriedOnlyWhenMissing) {
    scratch_dir dir;
    iotest::spit(dir.file("basis.bas"), "XX\n");
    io_stream* s = nullptr;
    // "basis" is missing, so ".bas" is appended and basis.bas is opened. For "other" neither form
    // exists, and "other.bas" already carries the extension.
    EXPECT_EQ(open_path(dir.file("basis"), "r", kCompressAuto, &s, ".bas"), 0);
    io_stream_close(alloc(), &s);
    EXPECT_EQ(open_path(dir.file("other"), "r", kCompressAuto, &s, ".bas"), 1423);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(open_path(dir.file("other.bas"), "r", kCompressAuto, &s, ".bas"), 1423);
    // A compressed name is complete: its file is missing even when the name
    // with the extension appended exists.
    iotest::spit(dir.file("gone.gz.bas"), "XX\n");
    EXPECT_EQ(open_path(dir.file("gone.gz"), "r", kCompressAuto, &s, ".bas"), 1423);
    EXPECT_EQ(s, nullptr);
}

TEST(StreamRoundTrip, DamagedCompressedDataIsAnErrorNotShortData) {
    scratch_dir dir;
    const std::string text = sample_bytes(400000, 3);
    for (const char* name : {"d.gz", "d.bz2"}) {
        const std::string path = dir.file(name);
        io_stream* s = nullptr;
        ASSERT_EQ(open_path(path, "w", kCompressAuto, &s), 0);
        write_all(s, text);
        ASSERT_EQ(io_stream_close(alloc(), &s), 0);
        const std::string whole = iotest::slurp(path);
        std::string flipped = whole;
        // XOR with a nonzero mask changes each of the 64 bytes, starting a third of the way in,
        // well past the header.
        for (std::size_t i = whole.size() / 3; i < whole.size() / 3 + 64; ++i) flipped[i] ^= 0x5A;
        // The cases cut at different depths. Half the file ends inside the compressed data.
        // Dropping 5 bytes cuts into the 8-byte checksum and length that end a gzip file, so the
        // text is there but can't be confirmed. Ten bytes are no more than a gzip header.
        const std::string cases[] = {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 5),
                                     flipped, whole.substr(0, 10)};
        for (const std::string& damaged : cases) {
            SCOPED_TRACE(std::string(name) + " size " + std::to_string(damaged.size()));
            iotest::spit(path, damaged);
            // read_result takes its status from open or from close, so damage may be noticed at
            // either point. No particular code is demanded, only that it isn't 0.
            EXPECT_NE(read_path(path).status, 0);
            EXPECT_NE(read_memory(damaged).status, 0);
        }
    }
}

TEST(StreamRoundTrip, ConcatenatedMembersReadAsOneStream) {
    scratch_dir dir;
    std::string joined, expected;
    for (const char* name : {"p.gz", "p.bz2"}) {
        joined.clear();
        expected.clear();
        for (int part = 0; part < 3; ++part) {
            // The pieces differ in length, 5000, 5001 and 5002 bytes, so the joined result has
            // 15003 bytes and a lost or repeated member changes the total.
            const std::string piece = sample_bytes(5000 + part, part + 1);
            io_stream* s = nullptr;
            ASSERT_EQ(open_path(dir.file(name), "w", kCompressAuto, &s), 0);
            write_all(s, piece);
            ASSERT_EQ(io_stream_close(alloc(), &s), 0);
            // Mode "w" replaces the file each round, so slurp returns just this one member. Both
            // formats allow complete members to be joined end to end, and a reader that stops at
            // the first end mark would return only 5000 bytes.
            joined += iotest::slurp(dir.file(name));
            expected += piece;
        }
        SCOPED_TRACE(name);
        iotest::spit(dir.file(name), joined);
        read_result f = read_path(dir.file(name));
        EXPECT_EQ(f.status, 0);
        EXPECT_TRUE(f.bytes == expected);
        read_result m = read_memory(joined);
        EXPECT_EQ(m.status, 0);
        EXPECT_TRUE(m.bytes == expected);
    }
}

TEST(StreamErrors, OpeningFailures) {
    scratch_dir dir;
    io_stream* s = nullptr;
    EXPECT_EQ(open_path(dir.file("missing"), "r", kCompressAuto, &s), 1423);
    // A file that can't be created gives 1422, while one that can't be found for reading gives
    // 1423.
    EXPECT_EQ(open_path(dir.file("no/such/dir/out.lp"), "w", kCompressAuto, &s), 1422);
    EXPECT_EQ(io_open_stream(alloc(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "r",
                             nullptr, 0, nullptr, kNoEncoding, 1, &s),
              1003);
    // An empty name counts as no source at all, with the same code as passing null everywhere.
    EXPECT_EQ(io_open_stream(alloc(), nullptr, "", nullptr, nullptr, nullptr, nullptr, "r", nullptr,
                             0, nullptr, kNoEncoding, 1, &s),
              1003);
    EXPECT_EQ(open_path(dir.file("x.txt"), "w", kCompressAuto, &s, nullptr, "NO-SUCH-ENCODING-42"),
              1235);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(io_stream_open_device(alloc(), nullptr, 1048576, &s), 1004);
    EXPECT_EQ(io_stream_open_gz_device(alloc(), nullptr, 1024, 4096, 1, &s), 1004);
    // The device is null here as well, yet the answer is 1003 and not 1004, so the zero argument
    // is judged before the device.
    EXPECT_EQ(io_stream_open_bz2_device(alloc(), nullptr, 1024, 0, 1, &s), 1003);
}

TEST(StreamErrors, StickyErrorKeepsTheFirstErrorCode) {
    io_stream* s = nullptr;
    ASSERT_EQ(open_memory("abc", kCompressPlain, &s), 0);
    // The 5 gives way to 1426, but 1426 withstands 1235, so not every nonzero value sticks. The
    // kept code is also what close returns.
    io_stream_set_error(s, 5);
    io_stream_set_error(s, 1426);
    io_stream_set_error(s, 1235);
    EXPECT_EQ(io_stream_sticky_error(s), 1426);
    EXPECT_EQ(io_stream_close(alloc(), &s), 1426);
    EXPECT_EQ(io_stream_close(alloc(), &s), 0);  // NULL stream
    EXPECT_EQ(io_stream_close(alloc(), nullptr), 0);
}

TEST(StreamBinaryRead, PartialItemsStayUnread) {
    const std::string block(20, 'x');
    io_stream* s = nullptr;
    ASSERT_EQ(open_memory(block, kCompressPlain, &s), 0);
    char buf[24];
    // Three items of 8 bytes are asked for and 20 bytes exist: two items take 16, and the last 4
    // stay in the stream. The next call finds no whole item and must not consume them, so reading
    // single bytes still delivers 4.
    EXPECT_EQ(io_stream_read(buf, 8, 3, s), 2u);
    EXPECT_EQ(io_stream_read(buf, 8, 3, s), 0u);
    EXPECT_EQ(io_stream_read(buf, 1, 10, s), 4u);  // the partial item
    int eof = 0;
    EXPECT_EQ(io_stream_eof(s, &eof), 0);
    EXPECT_EQ(eof, 1);
    io_stream_close(alloc(), &s);
}

TEST(StreamBinaryRead, RewindOfAWriteFunctionFails) {
    io_stream* s = nullptr;
    auto fn = [](void*, const char*) {};
    ASSERT_EQ(io_open_stream(alloc(), nullptr, nullptr, nullptr, nullptr, fn, nullptr, "w", nullptr,
                             0, nullptr, kNoEncoding, 1, &s),
              0);
    // Text handed to a function can't be taken back. The failed rewind also marks the stream, so
    // close answers 1426 again.
    EXPECT_EQ(io_stream_rewind(s), 1426);
    EXPECT_EQ(io_stream_close(alloc(), &s), 1426);
}

TEST(CompressionSuffix, Classification) {
    // A suffix counts only after a stem, so ".gz" and ".bz2" alone are plain names with a suffix
    // length of 0. A null name is accepted as plain.
    struct row {
        const char* name;
        int kind;
        std::size_t suffix;
    } rows[] = {{"out.mps.GZ", 2, 3}, {"out.MPS.Bz2", 3, 4}, {"out.z", 2, 2}, {"gz", 1, 0},
                {".gz", 1, 0},        {".bz2", 1, 0},        {"a.bz2", 3, 4}, {"x.lp", 1, 0},
                {nullptr, 1, 0}};
    for (const row& r : rows) {
        // Starting at 99 reveals an output that was never set, since no row expects that value.
        std::size_t len = 99, suffix = 99;
        EXPECT_EQ(io_split_compression_suffix(r.name, &len, &suffix), r.kind) << (r.name ? r.name : "NULL");
        EXPECT_EQ(suffix, r.suffix);
        // len covers the whole name with its suffix. For "out.mps.GZ" it is 10 and suffix is 3,
        // which leaves 7 characters for "out.mps".
        EXPECT_EQ(len, r.name ? std::strlen(r.name) : 0u);
    }
}

}  // namespace
}  // namespace zelmo
