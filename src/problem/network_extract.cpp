// The work record of a network extraction from a problem: its maps and the
// mode words that the network-finding setting selects.
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"

namespace zelmo {

namespace {

constexpr int kParamNetFind = 1022;  // ZLMPARAM_Network_NetFind
// Setting 1 looks for a pure network only.
constexpr int kNetFindPure = 1;

}  // namespace

net_extract_rec* net_extract_rec_create(zlmenv* env, int* status) {
    auto* rec = blk_calloc<net_extract_rec>(env_allocator(env), 1);
    if (rec == nullptr) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    const bool pure = param_int(env, kParamNetFind) == kNetFindPure;
    rec->pure_network = pure ? 1 : 0;
    rec->extract_mode = pure ? 0 : 2;
    if (status != nullptr) *status = 0;
    return rec;
}

void net_extract_rec_free(zlmenv* env, net_extract_rec** rec) {
    if (rec == nullptr || *rec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*rec)->row_map);
    mem_free_and_null(a, &(*rec)->aux_map);
    mem_free_and_null(a, rec);
}

}  // namespace zelmo
