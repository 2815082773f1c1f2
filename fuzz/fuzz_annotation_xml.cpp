// libFuzzer target: the annotation XML reader over arbitrary bytes (any
// encoding, truncated documents, bad attributes, huge indices). A document
// that reads is written back and read again into the same problem. Nothing
// may crash, leak, hang or read out of bounds, and what was written must
// read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "formats/xml/annotations.hpp"
#include "io/device_ops.hpp"
#include "io/io.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

constexpr int kWriteMode = 2;
void drop(void*, const char*) {}

// One environment with a small problem: five named columns and rows and an
// objective name, so that names and indices are both looked up.
zlmlp* fuzz_problem(zlmenv** env_out) {
    static zlmenv* env = nullptr;
    static zlmlp* lp = [] {
        int st = 0;
        env = env_open(&st);
        if (env == nullptr) return static_cast<zlmlp*>(nullptr);
        for (int c = 0; c < 4; ++c)
            if (env->channel[c] != nullptr) chan_add_func_dest(env, env->channel[c], nullptr, &drop);
        zlmlp* p = lp_create(env, &st, "fuzz");
        if (p == nullptr) return p;
        const char* cols[5] = {"x0", "x1", "x2", "x3", "x4"};
        const char* rows[5] = {"c0", "c1", "c2", "c3", "c4"};
        lp_new_cols(env, p, 5, nullptr, nullptr, nullptr, nullptr, cols);
        lp_new_rows(env, p, 5, nullptr, nullptr, nullptr, rows);
        lp_copy_objname(env, p, "obj");
        return p;
    }();
    *env_out = env;
    return lp;
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    zlmenv* env = nullptr;
    zlmlp* lp = fuzz_problem(&env);
    if (lp == nullptr) return 0;
    static const char kEmpty = 0;
    const void* block = size > 0 ? static_cast<const void*>(data) : &kEmpty;
    if (anno_readcopy_memory(env, lp, nullptr, block, static_cast<std::int64_t>(size)) != 0) return 0;
    zlmiodevice* dev = nullptr;
    if (iodev_open_memory(nullptr, 0, kWriteMode, &dev) != 0) return 0;
    io_stream* s = nullptr;
    int st = io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0,
                            nullptr, kNoEncoding, kCompressPlain, &s);
    if (st == 0) {
        st = anno_write_xml_stream(env, lp, s);
        if (int cst = io_stream_close(env_alloc_of(env), &s); st == 0) st = cst;
    }
    if (st == 0) {
        // What was written must read back, with as many annotations.
        const std::int32_t nd = anno_num_dbl(env, lp), nl = anno_num_long(env, lp);
        const std::string text(static_cast<const char*>(iodev_memory_data(dev)), iodev_memory_length(dev));
        if (anno_readcopy_memory(env, lp, nullptr, text.data(), static_cast<std::int64_t>(text.size())) != 0 ||
            anno_num_dbl(env, lp) != nd || anno_num_long(env, lp) != nl)
            __builtin_trap();
    }
    iodev_close(&dev);
    return 0;
}

}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zelmo::fuzz_one(data, size);
}
