// libFuzzer target: the record-file reader behind basis files over
// arbitrary bytes, in the normal and the restart mode, with row senses and
// without (the network form). Nothing may crash, leak, hang or read out of
// bounds; a read that succeeds leaves statuses in 0..3.
#include <cstddef>
#include <cstdint>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr int kCols = 5;
constexpr int kRows = 3;
void drop(void*, const char*) {}

zlmenv* fuzz_env() {
    static zlmenv* env = [] {
        int st = 0;
        zlmenv* e = env_open(&st);
        if (e == nullptr) return e;
        for (int c = 0; c < 4; ++c)
            if (e->channel[c] != nullptr) chan_add_func_dest(e, e->channel[c], nullptr, &drop);
        return e;
    }();
    return env;
}

void read_once(zlmenv* env, const std::uint8_t* data, std::size_t size, int mode, const char* senses) {
    static const char* const cols[kCols] = {"x0", "x1", "x2", "x3", "x4"};
    static const char* const rows[kRows] = {"r0", "r1", "r2"};
    static const char kEmpty = 0;
    io_stream* s = nullptr;
    if (io_open_stream(env_alloc_of(env), env, nullptr, size > 0 ? static_cast<const void*>(data) : &kEmpty, nullptr,
                       nullptr, nullptr, nullptr, nullptr, size, nullptr, kNoEncoding, kCompressAuto, &s) != 0)
        return;
    int cstat[kCols], rstat[kRows];
    double* cval = nullptr;
    double* rval = nullptr;
    if (basfile_read(env, s, kCols, kRows, cols, rows, cstat, rstat, &cval, &rval, senses, mode) == 0) {
        for (int j = 0; j < kCols; ++j)
            if (cstat[j] < 0 || cstat[j] > 3) __builtin_trap();
        for (int i = 0; i < kRows; ++i)
            if (rstat[i] < 0 || rstat[i] > 3) __builtin_trap();
    }
    mem_free_env(env, &cval);
    mem_free_env(env, &rval);
    io_stream_close(env_alloc_of(env), &s);
}

}  // namespace
}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zelmo::zlmenv* env = zelmo::fuzz_env();
    if (env == nullptr) return 0;
    zelmo::read_once(env, data, size, zelmo::kBasReadNormal, "LGE");
    zelmo::read_once(env, data, size, zelmo::kBasReadRestart, "LGE");
    zelmo::read_once(env, data, size, zelmo::kBasReadNormal, nullptr);
    return 0;
}
