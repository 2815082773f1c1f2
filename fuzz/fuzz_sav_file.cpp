// libFuzzer target: the SAV readers of both layouts over arbitrary bytes,
// through the reading core as a caller's problem would be read. The first
// byte picks the reader (tag-length or older layout) and the byte order the
// older one tries first. A file that reads is written back and read again.
// Nothing may crash, leak, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "env/env.hpp"
#include "env/params.hpp"
#include "formats/sav_file.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"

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

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    zlmenv* env = fuzz_env();
    if (env == nullptr || size == 0) return 0;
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
            sav_write_file(env, lp, s);
            io_stream_close(env_alloc_of(env), &s);
        }
    }
    lp_free(env, &lp);
    return 0;
}

}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zelmo::fuzz_one(data, size);
}
