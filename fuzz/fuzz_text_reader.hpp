// Shared by the text-reader fuzz targets: an environment whose stores start
// at their smallest capacities, reading bytes held in memory with a given
// reader, and a sink that collects written text in a string.
#pragma once

#include <cstddef>
#include <string>

#include "env/env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

inline zlmenv* fuzz_small_env() {
    static zlmenv* env = [] {
        int st = 0;
        zlmenv* e = env_open(&st);
        // Smallest first capacities: every store grows while a file is read.
        if (e != nullptr) {
            param_set_int(e, 1021, 0);
            param_set_int(e, 1023, 0);
            param_set_long(e, 1024, 0);
        }
        return e;
    }();
    return env;
}

// Reads size bytes at data as the file `name` through read.
template <class Result>
int fuzz_read_text(zlmenv* env, const char* data, std::size_t size, const char* name,
                   int (*read)(zlmenv*, const char*, io_stream*, Result*), Result* out) {
    static const char kEmpty = 0;
    io_stream* s = nullptr;
    int st = io_open_stream(env_alloc_of(env), nullptr, nullptr, size > 0 ? data : &kEmpty, nullptr, nullptr,
                            nullptr, nullptr, nullptr, size, nullptr, kNoEncoding, kCompressPlain, &s);
    if (st != 0) return st;
    st = read(env, name, s, out);
    io_stream_close(env_alloc_of(env), &s);
    return st;
}

inline void fuzz_append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

}  // namespace zelmo
