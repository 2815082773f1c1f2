// libFuzzer target: the SAV readers of both layouts over arbitrary bytes,
// through the reading core as a caller's problem would be read. The first
// byte picks the reader (tag-length or older layout) and the byte order the
// older one tries first, or (bit 2) feeds the bytes straight to the
// section readers of MIP data (cut rows included), quadratic data,
// indicators, piecewise-linear constraints and name tables, so that
// mutations reach them without a valid LP section in front. A file that
// reads is written back and must read again to a problem of the same size.
// Nothing may crash, leak, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "env/env.hpp"
#include "env/params.hpp"
#include "formats/sav/sav_file.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {
namespace {

zlmenv* fuzz_env() {
    static zlmenv* env = [] {
        int st = 0;
        return env_open(&st);
    }();
    return env;
}

void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

struct byte_source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

std::size_t source_read(void* buf, std::size_t size, std::size_t count, void* user, int* error, int* at_end) {
    auto* s = static_cast<byte_source*>(user);
    *error = 0;
    std::size_t n = size * count;
    if (n > s->size - s->at) n = s->size - s->at;
    for (std::size_t k = 0; k < n; ++k) static_cast<std::uint8_t*>(buf)[k] = s->data[s->at + k];
    s->at += n;
    *at_end = s->at == s->size;
    return n / size;
}

// The sections inside one [APPLICATION 1] element, staged against a
// problem of eight columns.
void fuzz_sections(zlmenv* env, const std::uint8_t* data, std::size_t size) {
    byte_source src{data, size, 0};
    sav_decoder* dec = sav_decoder_create(&src, source_read);
    if (dec == nullptr) return;
    sav_reader r;
    sav_reader_init(&r, dec, env);
    sav_stage stage{};
    stage.ncols = 8;
    int st = sav_enter_section(&r, kSavTagFile);
    if (st == 0) st = sav_read_mip(&r, &stage);
    if (st == 0) st = sav_read_qp(&r, &stage);
    if (st == 0) st = sav_read_indicators(&r, &stage);
    if (st == 0) st = sav_read_pwl(&r, &stage);
    name_set* names = nullptr;
    if (st == 0) st = names_read_sav(&r, &names);
    names_free_sav(env, &names);
    sav_stage_free(env, &stage);
    sav_decoder_free(dec);
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    zlmenv* env = fuzz_env();
    if (env == nullptr || size == 0) return 0;
    if (data[0] & 4) {
        fuzz_sections(env, data + 1, size - 1);
        return 0;
    }
    setenv("ZELMO_SAVFILE_VERSION", (data[0] & 1) ? "0" : "1", 1);
    param_set_int(env, 1032, (data[0] >> 1) & 1);
    int st = 0;
    zlmlp* lp = lp_create(env, &st, "fuzz");
    if (lp == nullptr) return 0;
    if (io_readcopyprob_mem(env, lp, "fuzz.sav", data + 1, static_cast<std::int64_t>(size - 1), "SAV") == 0) {
        std::string bytes;
        io_stream* s = nullptr;
        if (io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, &append, nullptr, "w", nullptr,
                           0, &bytes, kNoEncoding, kCompressPlain, &s) == 0) {
            int wst = sav_write_file(env, lp, s);
            if (int cst = io_stream_close(env_alloc_of(env), &s); wst == 0) wst = cst;
            // What was written must read back to a problem of the same size.
            if (wst == 0) {
                zlmlp* again = lp_create(env, &st, "again");
                if (again != nullptr) {
                    if (io_readcopyprob_mem(env, again, "again.sav", bytes.data(),
                                            static_cast<std::int64_t>(bytes.size()), "SAV") != 0 ||
                        lp_num_rows(env, again) != lp_num_rows(env, lp) ||
                        lp_num_cols(env, again) != lp_num_cols(env, lp) ||
                        lp_num_nz(env, again, nullptr) != lp_num_nz(env, lp, nullptr))
                        __builtin_trap();
                    lp_free(env, &again);
                }
            }
        }
    }
    lp_free(env, &lp);
    return 0;
}

}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zelmo::fuzz_one(data, size);
}
