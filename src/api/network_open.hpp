// The opening shared by the network entry points: the environment check,
// then the network, accepted only when it is a live network of the
// caller's root (its address is compared before anything behind it is
// read).
#pragma once

#include "api/frame.hpp"
#include "env/params.hpp"
#include "network/network.hpp"

namespace zelmo {

inline zlmnet* api_as_net(const void* net) {
    return reinterpret_cast<zlmnet*>(const_cast<void*>(net));
}

inline int api_open_net(zlmenv* env, const void* net) {
    int st = api_check_env(env, nullptr);
    if (st == 0 && !net_is_live(env, net)) st = ZLMERR_NO_PROBLEM;
    return st;
}

// Indices of a list, tested whether or not data checking is on: an index
// outside its range must never reach the arrays. With data checking on a
// repeated index is refused too. kind 'a' arcs, 'n' nodes; a NULL list
// passes.
inline int api_net_indices(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                           const std::int32_t* indices) {
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0)
        return api_check_index_list(env, kind, n, count, indices);
    return api_check_indices(env, kind, n, count, indices);
}

}  // namespace zelmo

// Defines zlm_impl_<prefix>NET<name> in the three widths; fn is the name
// of the entry point called, for the range messages.
#define ZLM_NET_IMPL_3(ret, name, params, ...)                                               \
    extern "C" ret zlm_impl_ZLMNET##name params {                                            \
        [[maybe_unused]] constexpr const char* fn = "ZLMNET" #name;                          \
        return __VA_ARGS__;                                                                  \
    }                                                                                        \
    extern "C" ret zlm_impl_ZLMSNET##name params {                                           \
        [[maybe_unused]] constexpr const char* fn = "ZLMSNET" #name;                         \
        return __VA_ARGS__;                                                                  \
    }                                                                                        \
    extern "C" ret zlm_impl_ZLMLNET##name params {                                           \
        [[maybe_unused]] constexpr const char* fn = "ZLMLNET" #name;                         \
        return __VA_ARGS__;                                                                  \
    }
