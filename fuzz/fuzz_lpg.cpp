// libFuzzer target: the grammar-based LP reader over arbitrary bytes
// (truncated files, garbage, huge numbers and tokens). A file that reads is
// written back and must read again, by both readers, to a model of the same
// shape. Nothing may crash, leak, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/lp/lpg_reader.hpp"
#include "fuzz_text_reader.hpp"
#include "io/io.hpp"

namespace zelmo {

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    zlmenv* env = fuzz_small_env();
    if (env == nullptr) return 0;
    lp_read_result r;
    if (fuzz_read_text(env, reinterpret_cast<const char*>(data), size, "fuzz.lp", &lpfile_read_grammar_full, &r) != 0)
        return 0;
    stage_qconstrs(env, r.qc, r.nqc, 0, r.data.ncols);
    mps_model m;
    lp_model_from_result(r, &m);
    std::string text;
    io_stream* s = nullptr;
    if (io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, &fuzz_append, nullptr, "w", nullptr, 0,
                       &text, kNoEncoding, kCompressPlain, &s) == 0) {
        const int st = lp_write_model(env, s, m, kLpNamesOwn, 0);
        io_stream_close(env_alloc_of(env), &s);
        // What was written must read back, by both readers, to a model of
        // the same shape.
        for (auto* read : {&lpfile_read_grammar_full, &lpfile_read_full}) {
            lp_read_result again;
            if (st != 0) break;
            if (fuzz_read_text(env, text.data(), text.size(), "fuzz.lp", read, &again) != 0 || again.nqc != r.nqc ||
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
