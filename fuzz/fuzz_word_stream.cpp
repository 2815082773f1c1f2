// libFuzzer target: the word-stream decoder over arbitrary bytes, as it
// meets node files read back from disk. The first two bytes choose the
// wanted output size; the destination is exactly as large as callers make
// it. Nothing may be read or written outside the two buffers. Streams that
// decode are packed again and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/word_stream.hpp"

using namespace zelmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::int64_t out_bytes = (static_cast<std::int64_t>(data[0]) << 8 | data[1]) * 4;
    data += 2;
    size -= 2;
    std::vector<std::uint8_t> stream(data, data + size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_bytes + kWordsExpandSlack));
    const std::int64_t r = words_expand(static_cast<std::int64_t>(stream.size()), stream.data(),
                                        out_bytes, out.data(), nullptr);
    if (r < 0 || out_bytes == 0) return 0;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(out_bytes + 32));
    std::int64_t n = 0;
    words_compress(nullptr, out_bytes, out.data(), &n, packed.data());
    if (n > out_bytes) return 0;
    std::vector<std::uint8_t> back(static_cast<std::size_t>(out_bytes + kWordsExpandSlack));
    if (words_expand(n, packed.data(), out_bytes, back.data(), nullptr) < 0 ||
        std::memcmp(back.data(), out.data(), static_cast<std::size_t>(out_bytes)) != 0)
        __builtin_trap();
    return 0;
}
