// libFuzzer target: the LP reader over arbitrary bytes (truncated files,
// garbage, huge numbers, names and lines). A file that reads is written
// back in the three name modes and must read again to a model of the same
// shape. Nothing may crash, leak, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/lp/lp.hpp"
#include "fuzz_text_reader.hpp"
#include "io/io.hpp"

namespace zelmo {
namespace {

int read_text(zlmenv* env, const char* data, std::size_t size, lp_read_result* out) {
    return fuzz_read_text(env, data, size, "fuzz.lp", &lpfile_read_full, out);
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    zlmenv* env = fuzz_small_env();
    if (env == nullptr) return 0;
    lp_read_result r;
    if (read_text(env, reinterpret_cast<const char*>(data), size, &r) != 0) return 0;
    stage_qconstrs(env, r.qc, r.nqc, 0, r.data.ncols);
    mps_model m;
    lp_model_from_result(r, &m);
    for (int mode : {kLpNamesOwn, kLpNamesGeneric, kLpNamesAnnotated}) {
        std::string text;
        io_stream* s = nullptr;
        if (io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, &fuzz_append, nullptr, "w", nullptr,
                           0, &text, kNoEncoding, kCompressPlain, &s) != 0)
            break;
        const int st = lp_write_model(env, s, m, mode, 0);
        io_stream_close(env_alloc_of(env), &s);
        lp_read_result again;
        if (st == 0) {
            // What was written must read back to a model of the same shape (the
            // columns may come in another order: the file lists them by use).
            if (read_text(env, text.data(), text.size(), &again) != 0 || again.nqc != r.nqc ||
                !fuzz_same_model(r.data, again.data, false))
                __builtin_trap();
            lp_read_result_free(env, &again);
        }
    }
    lp_read_result_free(env, &r);
    return 0;
}

}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zelmo::fuzz_one(data, size);
}
