// libFuzzer target: the machine-list reader over arbitrary bytes (truncated
// and garbage documents, odd nesting, huge numbers, $(VAR) forms, builder
// texts). Nothing may crash, leak or hang; a list that reads must be whole
// (each machine's argc items present, TCP/IP and MPI machines ending with
// their transport item) and must write out and read back again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "distmip/vmconfig.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"

namespace zelmo {
namespace {

void drop(void*, const char*) {}
void keep(void* h, const char* text) { static_cast<std::string*>(h)->append(text); }

zlmenv* fuzz_env() {
    static zlmenv* env = [] {
        int st = 0;
        zlmenv* e = env_open(&st);
        if (e == nullptr) return e;
        for (int c = 0; c < 4; ++c)
            if (e->channel[c] != nullptr) {
                chan_disconnect(e, e->channel[c]);
                chan_add_func_dest(e, e->channel[c], nullptr, &drop);
            }
        return e;
    }();
    return env;
}

}  // namespace
}  // namespace zelmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelmo;
    zelmo::zlmenv* env = fuzz_env();
    if (env == nullptr || size > 1 << 16) return 0;
    // Builder texts reach the MPI binding, which would load libraries: only
    // documents are read here.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.rfind("mpi", 0) == 0) text.insert(0, " ");
    const char* nul = static_cast<const char*>(std::memchr(text.data(), 0, text.size()));
    if (nul != nullptr) text.resize(static_cast<std::size_t>(nul - text.data()));
    vmconfig* list = nullptr;
    if (vmc_parse(env, nullptr, text.c_str(), nullptr, &list) != 0) {
        if (list != nullptr) std::abort();
        return 0;
    }
    int n = 0;
    for (const vmc_machine* m = list->first; m != nullptr; m = m->next, ++n) {
        for (int i = 0; i < m->argc; ++i)
            if (m->argv[i] == nullptr) std::abort();
        if ((m->transport == kVmcTransportTcp || m->transport == kVmcTransportMpi) &&
            (m->argc < 1 || std::strncmp(m->argv[m->argc - 1], "-", 1) != 0))
            std::abort();
    }
    if (n != list->count) std::abort();
    std::string written;
    zelmo::zlmchannel* ch = env->channel[kChanLog];
    chan_add_func_dest(env, ch, &written, keep);
    vmc_write(env, list, ch);
    chan_del_func_dest(env, ch, &written, keep);
    vmconfig* back = nullptr;
    if (vmc_parse(env, nullptr, written.c_str(), nullptr, &back) != 0 || back->count != list->count) std::abort();
    vmc_free_list(env, &back);
    vmc_free_list(env, &list);
    return 0;
}
