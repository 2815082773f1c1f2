// Name queries over ranges of a network's nodes and arcs.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmnet;

// The length of the longest node name among first..last; 0 without names.
std::int64_t net_node_names_maxlen(const zlmnet* net, std::int64_t first, std::int64_t last);
// Flags for the first count nodes (kind 'r') or arcs ('c'): 1 where the name,
// or the default name, matches the pattern ('*' any run, '?' one
// character). *flags receives the array (the caller frees it), *first and
// *last the first and last match (-1 without one). 1001 with -1, -1 and
// NULL when the array cannot be had; 1003 for another kind.
int net_select_names(zlmenv* env, const zlmnet* net, std::int32_t count, int kind, const char* pattern,
                     std::int32_t* first, std::int32_t* last, std::int32_t** flags);

}  // namespace zelmo
