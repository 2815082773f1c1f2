// libFuzzer target: the network file readers (NET and DIMACS, chosen by the
// first significant character) over arbitrary bytes, then the network
// written back in both formats to a dropped channel. Nothing may crash,
// leak, hang or read out of bounds; a failed read leaves the network empty.
#include <cstddef>
#include <cstdint>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "network/net_file.hpp"
#include "network/network.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

void drop(void*, const char*) {}

// A complete DIMACS file of a few bytes may declare two billion nodes, which
// the reader then really needs: the environment's allocator refuses
// blocks beyond 256 MB here, so such inputs end in 1001 instead of
// exhausting the fuzzer's memory.
constexpr std::uint64_t kBlockLimit = 256ull << 20;
mem_allocator* g_inner = nullptr;
mem_allocator g_capped;

void* capped_malloc(mem_allocator*, std::uint64_t n) {
    return n > kBlockLimit ? nullptr : g_inner->malloc(g_inner->self, n);
}
void* capped_calloc(mem_allocator*, std::uint64_t n, std::uint64_t size) {
    return size != 0 && n > kBlockLimit / size ? nullptr : g_inner->calloc(g_inner->self, n, size);
}
void* capped_memalign(mem_allocator*, std::uint64_t align, std::uint64_t n) {
    return n > kBlockLimit ? nullptr : g_inner->memalign(g_inner->self, align, n);
}
void* capped_realloc(mem_allocator*, void* p, std::uint64_t n) {
    return n > kBlockLimit ? nullptr : g_inner->realloc(g_inner->self, p, n);
}
void capped_free(mem_allocator*, void* p) { g_inner->free(g_inner->self, p); }

zlmenv* fuzz_env() {
    static zlmenv* env = [] {
        int st = 0;
        zlmenv* e = env_open(&st);
        if (e == nullptr) return e;
        g_inner = e->allocator;
        g_capped = *g_inner;
        g_capped.self = &g_capped;
        g_capped.malloc = capped_malloc;
        g_capped.calloc = capped_calloc;
        g_capped.memalign = capped_memalign;
        g_capped.realloc = capped_realloc;
        g_capped.free = capped_free;
        e->allocator = &g_capped;
        for (int c = 0; c < 4; ++c)
            if (e->channel[c] != nullptr) chan_add_func_dest(e, e->channel[c], nullptr, &drop);
        return e;
    }();
    return env;
}

}  // namespace
}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zelmo::kChanResults;
    zelmo::zlmenv* env = zelmo::fuzz_env();
    if (env == nullptr) return 0;
    int st = 0;
    zelmo::zlmnet* net = zelmo::net_create(env, &st, "fuzz");
    if (net == nullptr) return 0;
    static const char kEmpty = 0;
    const void* buffer = size > 0 ? static_cast<const void*>(data) : &kEmpty;
    if (zelmo::net_readcopyprob_mem(env, net, "fuzz.net", buffer, static_cast<std::int64_t>(size)) == 0) {
        zelmo::net_show_problem(env, net, env->channel[kChanResults], 'n');
        zelmo::net_show_problem(env, net, env->channel[kChanResults], 'd');
    } else if (net->nnodes != 0 || net->narcs != 0) {
        __builtin_trap();
    }
    zelmo::net_free(env, &net);
    return 0;
}
