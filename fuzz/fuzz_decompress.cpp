// libFuzzer target: the decompressing reader over arbitrary bytes. The
// input is read as a memory block with the compression found from its
// content (bzip2, gzip, zlib, raw deflate or plain), as raw bytes and as
// decoded text lines. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "io/io.hpp"
#include "runtime/memory.hpp"

using namespace zelmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kEncodings[] = {kNoEncoding, "UTF-8", "ISO-8859-1", "UTF-16LE"};
    const char* encoding = kEncodings[data[0] & 3];
    const int kind = 1 + ((data[0] >> 2) & 3);  // plain, gzip, bzip2 or automatic
    ++data;
    --size;
    mem_allocator* a = mem_global_allocator;
    io_stream* s = nullptr;
    if (io_open_stream(a, nullptr, nullptr, size > 0 ? data : reinterpret_cast<const std::uint8_t*>(""),
                       nullptr, nullptr, nullptr, nullptr, nullptr, size, nullptr, encoding, kind, &s) != 0)
        return 0;
    char buf[1024];
    if (encoding == kNoEncoding) {
        while (io_stream_read(buf, 1, sizeof buf, s) > 0) {
        }
    } else {
        std::uint64_t n = 0;
        while (io_read_line(buf, sizeof buf, &n, s) == 0 && n > 0) {
        }
    }
    io_stream_close(a, &s);
    return 0;
}
