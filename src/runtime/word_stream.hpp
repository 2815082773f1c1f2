// Word-stream compressor: a small LZ77-style packer for arrays of 32-bit
// words. It keeps problem arrays small during long solves and is the on-disk
// form of MIP node files, so the byte layout of a stream never changes:
//
//   group    = flag byte, then exactly 8 items; bit j set = item j is a match
//   literal  = the word, least significant byte first (4 bytes)
//   match    = lengths 1..15:   ((len-1) << 4) | ((dist-1) >> 8), (dist-1) & 0xFF
//              lengths 16..270: 0xF0 | ((dist-1) >> 8), (dist-1) & 0xFF, len-15
//   dist     = 1..4095 copies len words from dist words back (word by word,
//              so an overlapping copy repeats a pattern); the 12-bit field
//              0xFFF (dist 4096) writes len zero words instead
//   end      = the last group is padded with zero literals; every complete
//              group is followed by a flag byte 0, so a stream ends in a lone 0
#pragma once

#include <cstdint>

#include "runtime/detclock.hpp"

namespace zelmo {

struct zlmenv;

inline constexpr int kWordsWindow = 4096;      // distances 1..4095, 4096 = zero run
inline constexpr int kWordsMaxMatch = 270;     // 15 + 255
inline constexpr std::int64_t kWordsMinInput = 32;  // shorter inputs are never packed
// The decoder finishes every group it starts, so a valid stream may write
// up to 7 padding words past the data; destinations take this many extra
// bytes and the decoder never writes beyond them.
inline constexpr std::int64_t kWordsExpandSlack = 35;

// Packs the len bytes at src (ceil(len / 4) words; a partial last word is
// read as if padded with zero bytes) into dst, which has room for len bytes.
// On success *out_len is the stream length, always below len. When the input
// is 32 bytes or shorter, when the stream grows beyond len - 32 bytes before
// its final padding, or when the working tables cannot be allocated,
// *out_len = len + 1: the caller keeps the data as it is. Never fails
// otherwise. Charges its work to the environment's current tick counter.
void words_compress(zlmenv* env, std::int64_t len, const void* src, std::int64_t* out_len,
                    void* dst);

// Decodes the len-byte stream into dst until ceil(out_bytes / 4) words have
// been produced; dst has room for out_bytes + kWordsExpandSlack bytes.
// Charges the work to counter (when not NULL) and returns the units charged,
// or kWordsCorrupt when the stream is not one the encoder writes for that
// size: it ends inside a group or before the data is complete, copies from
// before the start of the output, or would run past the destination. Any
// bytes at all are safe to give: nothing outside the two buffers is touched.
inline constexpr std::int64_t kWordsCorrupt = -1;
std::int64_t words_expand(std::int64_t len, const void* stream, std::int64_t out_bytes, void* dst,
                          detclock* counter);

}  // namespace zelmo
