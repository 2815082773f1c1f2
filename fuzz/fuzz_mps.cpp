// libFuzzer target: the MPS reader over arbitrary bytes (truncated files,
// garbage, huge numbers and names). A file that reads is written back and
// must read again to the same model. Nothing may crash, leak, hang or read
// out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/mps/mps.hpp"
#include "fuzz_text_reader.hpp"
#include "io/io.hpp"

namespace zelmo {
namespace {

int read_text(zlmenv* env, const char* data, std::size_t size, mps_read_result* out) {
    return fuzz_read_text(env, data, size, "fuzz.mps", &mps_read_full, out);
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    zlmenv* env = fuzz_small_env();
    if (env == nullptr) return 0;
    mps_read_result r;
    if (read_text(env, reinterpret_cast<const char*>(data), size, &r) != 0) return 0;
    stage_qconstrs(env, r.qc, r.nqc, 1, r.data.ncols);
    std::string text;
    io_stream* s = nullptr;
    if (io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, &fuzz_append, nullptr, "w", nullptr,
                       0, &text, kNoEncoding, kCompressPlain, &s) == 0) {
        mps_model m;
        mps_model_from_result(r, &m);
        const int st = mps_write_model(env, s, m, 0);
        io_stream_close(env_alloc_of(env), &s);
        mps_read_result again;
        if (st == 0) {
            // What was written must read back: the same model, number for number.
            if (read_text(env, text.data(), text.size(), &again) != 0 || !fuzz_same_model(r.data, again.data, true))
                __builtin_trap();
            mps_read_result_free(env, &again);
        }
    }
    mps_read_result_free(env, &r);
    return 0;
}

}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zelmo::fuzz_one(data, size);
}
