// Open nodes of the branch-and-bound tree: the node record with its packed
// bound vector (filled by the packing code) and its extension, which holds
// what does not fit the packed form: the parent relaxation's pricing norms,
// the local-cut references, the extra and continuous bound changes, the
// implication rows and the user's handle. Each list has a packed form that
// node files and serialised records carry (unaligned, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mip/bound_change_list.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

struct zlmenv;
struct sol_record;
struct cut_index_list;
struct cut_pool_set;

// Implication rows of a node: an implication key, a value and the entry's
// row in the node relaxation (-1 free). Packed: int32 n, n int64 keys, n
// doubles, n int32 rows (4 + 20n bytes).
struct node_aux_list {
    std::int32_t count;
    std::int32_t capacity;
    std::int64_t* key;
    double* value;
    std::int32_t* row;
};

// Local cuts active at a node: indices into the shared cut pool and the
// row each one occupies in the node relaxation (ascending). Packed: int32
// n; for n > 0 the n rows, then int32 n, the n cut indices and 8 bytes
// where the pool reference stood (written as zero, replaced on reading).
struct node_cutref_set {
    cut_index_list* cuts;
    std::int32_t* rows;
    std::int32_t row_capacity;
};

// Local cut rows of a node: rows valid in its subtree only (local covers,
// a cut callback's local cuts, a branching's split rows). They belong to
// no pool, so a node kept in the store carries them as they stand. Row k
// is ind/val[begin[k] .. begin[k + 1]) with its sense and right-hand side.
// Packed: int32 n, int32 nnz; n int32 lengths, n doubles, n senses padded
// to 4 bytes; nnz int32 indices, nnz doubles (8 + 12n + pad + 12nnz).
struct node_row_list {
    std::int32_t count;
    std::int32_t capacity;
    std::int64_t nnz;
    std::int64_t nnz_capacity;
    std::int64_t* begin;  // capacity + 1
    double* rhs;
    char* sense;
    std::int32_t* ind;
    double* val;
};

struct node_ext {
    sol_record* solution;
    node_cutref_set* cutrefs;
    bound_change_list* extra_changes;
    bound_change_list* continuous_changes;
    node_aux_list* implrows;
    void* user_handle;
    node_row_list* local_rows;
};

// The fourteen 8-byte words up to ext are the node's fixed part, copied as
// they stand into node records (its four trailing pad bytes written as 0).
struct mip_node {
    double infeasibility;
    double estimate_increase;
    double parent_objective;
    double bound;
    double branch_value;
    double aux_value;       // kept and copied for child creation
    double child_value;
    std::int32_t packed_words;
    std::int32_t list_length;
    std::int32_t branch_column;
    std::int32_t second_column;
    std::int64_t depth;
    std::int32_t order_hint;
    std::int32_t row_count;
    std::int64_t created_at;
    std::int64_t sequence;
    char storage;           // 'T' packed, 'F' decoded
    char direction;
    std::int8_t binary_mode;
    std::int8_t integer_mode;
    node_ext* ext;
    std::uint32_t* packed;
};

inline constexpr std::size_t kNodeFixedBytes = 112;
static_assert(offsetof(mip_node, ext) == kNodeFixedBytes, "the node's fixed part is fourteen words");

// ---------------------------------------------------------------- node record

mip_node* node_create(zlmenv* env);
// Raises the delete-node callback for a numbered node, then frees the node
// with its extension and packed words; NULL-safe.
void node_free(zlmenv* env, mip_node** node);
// Bytes the node is charged to the tree (0 for NULL).
std::int64_t node_mem_size(const mip_node* node);

int node_ext_create(zlmenv* env, node_ext** out);
void node_ext_free(zlmenv* env, node_ext** ext);
int node_ext_is_empty(const node_ext* ext);

// ---------------------------------------------------------------- implication rows

int node_aux_create(zlmenv* env, node_aux_list** out);
int node_aux_reserve(zlmenv* env, node_aux_list* list, std::int32_t n);
int node_aux_copy(zlmenv* env, node_aux_list* dst, const node_aux_list* src);
int node_aux_append(zlmenv* env, node_aux_list* list, std::int64_t key, double value, std::int32_t row);
std::int32_t node_aux_count(const node_aux_list* list);
void node_aux_free(zlmenv* env, node_aux_list** list);
std::int64_t node_aux_packed_size(const node_aux_list* list);
char* node_aux_pack(const node_aux_list* list, char* cursor);
// As node_bdlist_unpack.
node_aux_list* node_aux_unpack(zlmenv* env, const char** cursor, const char* end, int* status);

// ---------------------------------------------------------------- local cut rows

int node_rows_create(zlmenv* env, node_row_list** out);
void node_rows_free(zlmenv* env, node_row_list** list);
std::int32_t node_rows_count(const node_row_list* list);
void node_rows_clear(node_row_list* list);
int node_rows_append(zlmenv* env, node_row_list* list, std::int32_t nnz, const std::int32_t* ind, const double* val,
                     double rhs, char sense);
// Appends every row of src. 0 or 1001.
int node_rows_append_all(zlmenv* env, node_row_list* dst, const node_row_list* src);
// Keeps the rows k whose keep[k] is not negative, in order.
void node_rows_compact(node_row_list* list, const std::int32_t* keep);
std::int64_t node_rows_packed_size(const node_row_list* list);
char* node_rows_pack(const node_row_list* list, char* cursor);
// As node_bdlist_unpack: NULL for an empty list, *status 1003 for a
// record that does not fit.
node_row_list* node_rows_unpack(zlmenv* env, const char** cursor, const char* end, int* status);

// ---------------------------------------------------------------- local-cut references

int node_cutref_create(zlmenv* env, std::int32_t n, const cut_pool_set* pools, node_cutref_set** out);
void node_cutref_free(zlmenv* env, node_cutref_set** set);
void node_cutref_clear(node_cutref_set* set);
std::int32_t node_cutref_count(const node_cutref_set* set);
int node_cutref_contains(const node_cutref_set* set, std::int32_t cut, detclock* counter);
int node_cutref_append(zlmenv* env, node_cutref_set* set, std::int32_t cut, std::int32_t row);
int node_cutref_copy(zlmenv* env, node_cutref_set* dst, const node_cutref_set* src);
// The cut index at position k; 1200 when out of range.
int node_cutref_cut_at(const node_cutref_set* set, std::int32_t k, std::int32_t* cut);
// From the first entry whose row is at or above first_row: *any_at_or_above
// tells whether one exists, *fewer whether the entries from there are fewer
// than row_count - first_row.
void node_cutref_rows_from(const node_cutref_set* set, std::int32_t row_count, std::int32_t first_row,
                           int* fewer, int* any_at_or_above, detclock* counter);
// Renumbers the rows from the first at or above first_row to first_row,
// first_row + 1, ..., clearing the marks of their old rows.
void node_cutref_renumber_from(node_cutref_set* set, std::int32_t* marks, std::int32_t first_row,
                               detclock* counter);
// Memory figure: 4 for an empty set, else 4 + 4n + 12 + 4 x the cut index
// list's capacity (it may exceed the bytes written: 4 or 16 + 8n).
std::int64_t node_cutref_packed_size(const node_cutref_set* set);
std::int64_t node_cutref_written_size(const node_cutref_set* set);
char* node_cutref_pack(const node_cutref_set* set, char* cursor, detclock* counter);
// The set read back has no pool until node_cutref_attach_pool.
node_cutref_set* node_cutref_unpack(zlmenv* env, const char** cursor, const char* end, int* status);
void node_cutref_attach_pool(node_cutref_set* set, const cut_pool_set* pools);

}  // namespace zelmo
