// libFuzzer target: the solution and MIP-start XML readers over arbitrary
// bytes (truncated documents, bad numbers, huge indices, repeated entries,
// headers in odd places), against a problem with names and one without.
// Nothing may crash, leak, hang or read out of bounds; a read that succeeds
// hands out arrays of the problem's sizes with statuses in -1..3.
#include <cstddef>
#include <cstdint>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "formats/xml/solxml.hpp"
#include "io/io.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

// The name tables below have exactly these lengths. Raising a count without adding names would
// compile and leave null entries at the end of a table.
constexpr int kCols = 5;
constexpr int kRows = 4;
void drop(void*, const char*) {}

zlmenv* fuzz_env() {
    static zlmenv* env = [] {
        int st = 0;
        zlmenv* e = env_open(&st);
        if (e == nullptr) return e;
        // This runs inside the one-time initializer, so each channel gets the discarding
        // destination once per process, not once per input.
        for (int c = 0; c < 4; ++c)
            if (e->channel[c] != nullptr) chan_add_func_dest(e, e->channel[c], nullptr, &drop);
        return e;
    }();
    return env;
}

// Returns a stream that the caller must close, or null when opening fails. The block is the
// fuzzer's own memory, which stays valid for the whole call.
io_stream* open_block(zlmenv* env, const std::uint8_t* data, std::size_t size) {
    static const char kEmpty = 0;
    // An empty input may come with a null data pointer; a static byte with length 0 still gives
    // the stream a valid block address.
    const void* block = size > 0 ? static_cast<const void*>(data) : &kEmpty;
    io_stream* s = nullptr;
    if (io_open_stream(env_alloc_of(env), env, nullptr, block, nullptr, nullptr, nullptr, nullptr, nullptr, size,
                       nullptr, kNoEncoding, kCompressAuto, &s) != 0)
        return nullptr;
    return s;
}

void check_solution(zlmenv* env, const std::uint8_t* data, std::size_t size, bool names) {
    static const char* const cols[kCols] = {"x0", "x1", "x2", "x3", "x4"};
    static const char* const rows[kRows] = {"c0", "c1", "c2", "c3"};
    io_stream* s = open_block(env, data, size);
    if (s == nullptr) return;
    // Zeroed first because the result is freed below even when the read fails before filling
    // anything.
    solxml_result r{};
    if (solxml_read(env, s, kCols, kRows, names ? cols : nullptr, names ? rows : nullptr, &r) == 0) {
        // An array may be null after a successful read, so the pointer is tested before any
        // element is touched.
        for (int j = 0; r.cstat != nullptr && j < kCols; ++j)
            if (r.cstat[j] < -1 || r.cstat[j] > 3) __builtin_trap();
        for (int i = 0; r.rstat != nullptr && i < kRows; ++i)
            if (r.rstat[i] < -1 || r.rstat[i] > 3) __builtin_trap();
        // Summing into a volatile forces every element of x and pi to be loaded, so an array
        // shorter than the problem's size shows up under a memory checker.
        volatile double sum = 0.0;
        for (int j = 0; r.x != nullptr && j < kCols; ++j) sum = sum + r.x[j];
        for (int i = 0; r.pi != nullptr && i < kRows; ++i) sum = sum + r.pi[i];
    }
    solxml_result_free(env, &r);
    io_stream_close(env_alloc_of(env), &s);
}

void check_mipstarts(zlmenv* env, const std::uint8_t* data, std::size_t size) {
    static const char* const cols[kCols] = {"x0", "x1", "x2", "x3", "x4"};
    io_stream* s = open_block(env, data, size);
    if (s == nullptr) return;
    mipstarts_data d{};
    // The capacities must match the allocations below. With room for just one start and one entry,
    // a second of either makes the reader grow its arrays.
    d.start_cap = 1;
    d.entry_cap = 1;
    d.begin = mem_env_alloc_array<std::int64_t>(env, 1);
    d.effort = mem_env_alloc_array<std::int32_t>(env, 1);
    d.write_level = mem_env_alloc_array<std::int32_t>(env, 1);
    d.names = mem_env_alloc_array<char*>(env, 1);
    d.index = mem_env_alloc_array<std::int32_t>(env, 1);
    d.value = mem_env_alloc_array<double>(env, 1);
    // The reader runs only if all six allocations succeeded; the cleanup below handles both
    // outcomes.
    if (d.begin != nullptr && d.effort != nullptr && d.write_level != nullptr && d.names != nullptr &&
        d.index != nullptr && d.value != nullptr && mipstarts_read(env, s, kCols, cols, &d) == 0) {
        for (std::int64_t k = 0; k < d.entry_count; ++k)
            if (d.index[k] < 0 || d.index[k] >= kCols) __builtin_trap();
        // A begin equal to entry_count is valid: with 3 entries and begins 0 and 3, the second
        // start is simply empty.
        for (std::int32_t a = 0; a < d.start_count; ++a)
            if (d.begin[a] < 0 || d.begin[a] > d.entry_count) __builtin_trap();
    }
    mipstarts_data_free(env, &d);
    io_stream_close(env_alloc_of(env), &s);
}

}  // namespace
}  // namespace zelmo

// Each check opens its own stream over the same bytes, so every reader starts at the first byte
// whatever the previous one consumed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zelmo::zlmenv* env = zelmo::fuzz_env();
    if (env == nullptr) return 0;
    zelmo::check_solution(env, data, size, true);
    zelmo::check_solution(env, data, size, false);
    zelmo::check_mipstarts(env, data, size);
    return 0;
}
