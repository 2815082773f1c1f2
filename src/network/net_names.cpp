// Name queries over ranges of a network's nodes and arcs.
#include "network/net_names.hpp"

#include "env/env.hpp"
#include "env/errors.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

std::int64_t net_node_names_maxlen(const zlmnet* net, std::int64_t first, std::int64_t last) {
    if (!net_has_names(net)) return 0;
    return names_max_len(net->node_names, first, last);
}

int net_select_names(zlmenv* env, const zlmnet* net, std::int32_t count, int kind, const char* pattern,
                     std::int32_t* first, std::int32_t* last, std::int32_t** flags) {
    *first = *last = -1;
    *flags = nullptr;
    // The outputs are already reset at this point, so an error return leaves -1, -1 and a null
    // array.
    if (kind != 'r' && kind != 'c') return ZLMERR_BAD_ARGUMENT;
    const bool nodes = kind == 'r';
    const std::int32_t n = nodes ? net->nnodes : net->narcs;
    // The count is clamped to the nodes or arcs there are, and a negative one becomes 0, so the
    // loop stays within the network.
    if (count > n) count = n;
    if (count < 0) count = 0;
    auto* out = mem_env_alloc_array<std::int32_t>(env, count);
    if (out == nullptr) return ZLMERR_NO_MEMORY;
    // One buffer serves every default name, so a name is good only until the next pass of the
    // loop.
    char scratch[32];
    for (std::int32_t k = 0; k < count; ++k) {
        const char* name = nodes ? net_node_name(net, k, scratch) : net_arc_name(net, k, scratch);
        out[k] = name != nullptr && str_wildcard_match(name, pattern) ? 1 : 0;
        // The first match is set once and the last moves on: matches at 2, 5 and 7 give 2 and 7,
        // with zero flags in between.
        if (out[k] != 0) {
            if (*first < 0) *first = k;
            *last = k;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    *flags = out;
    return 0;
}

}  // namespace zelmo
