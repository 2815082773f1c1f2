// Packed node records: an open node keeps the bound changes leading from
// the root to it, and its parent's basis, in 32-bit words laid out by the
// column classes of the search problem (continuous, binary, integers of
// small root range by bit width, everything else).
#pragma once

#include <cstdint>

#include "mip/bound_change_list.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct node_desc;
struct mip_node;
struct node_cutref_set;
struct node_aux_list;
struct node_row_list;

inline constexpr int kPackClasses = 12;
inline constexpr int kPackLastClass = kPackClasses - 1;

// The scalars of the layout, kept in the six ints of node_desc.
enum pack_scalar : int {
    kPackRowStatusBits = 0,
    kPackColumnStatusWords = 1,
    kPackBitmapWords = 2,
    kPackRegionWords = 3,
    kPackIndexBits = 4,
    kPackValueBits = 5,
};
// The arrays of the layout kept in node_desc's spare slots.
enum pack_array : int {
    kPackRootLower = 0,   // int32 per small-class column, from the start of class 2
    kPackRootRange = 1,   // int32 per small-class column
};

// What a new node carries besides its own branching: the main bound changes
// (any column), its local-cut references, implication rows, the extra
// bound changes of the search controls and its local cut rows.
struct node_changes {
    const bound_change_list* changes;
    const node_cutref_set* cutrefs;
    const node_aux_list* implrows;
    const bound_change_list* extra;
    const node_row_list* local_rows = nullptr;
};

std::int32_t node_words_for(std::int64_t n, int bits);
// Fills the layout of d from lp's columns, types and root bounds; 1001.
int node_pack_layout(zlmenv* env, const zlmlp* lp, node_desc* d);
// The class of a column under the layout.
int node_pack_class(const node_desc* d, std::int32_t column);
// Packs the node against the layout (the basis of lp when it has one); on
// success the node's storage is 'T'. 1001 or 9012.
int node_encode(zlmenv* env, zlmlp* lp, node_desc* d, const char* ctypes, mip_node* node, const node_changes* in,
                int sol_mode);
// Installs the packed basis into lp and, unless peeking, appends the node's
// changes and its own branching to out and leaves the node decoded ('F').
int node_decode_packed(zlmenv* env, zlmlp* lp, const node_desc* d, const char* ctypes, mip_node* node, int peek,
                       bound_change_list* out);
// The node's own branching decision as a bound change in list.
int node_apply_branching(zlmenv* env, const mip_node* node, const char* ctypes, bound_change_list* list);

}  // namespace zelmo
