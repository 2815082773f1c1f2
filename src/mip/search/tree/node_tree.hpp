// The search tree of a MIP solve: the node store (slots of open nodes under
// a rule heap, a bound heap and an optional depth-tie-broken bound heap),
// per-thread buffers of new children, the memory charged to the tree, and
// the node files that take the worst nodes out of memory past the limit.
//
// The tree is owned by the solve state (mip_solve_state::tree). Apart from
// appending to a thread's buffer, every operation runs where the caller has
// the tree to itself.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/pool/progress.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

struct zlmenv;
struct mip_node;
struct mip_solve_state;
struct heap_index_long;
struct incumbent_store;
struct mip_search_stats;

inline constexpr double kTreeNoBound = 1e75;
// Keys are capped here so that the no-key value 1e75 stays above them all.
inline constexpr double kTreeKeyCap = 1e74;
inline constexpr std::int32_t kTreeBufferBlock = 10;
inline constexpr std::int64_t kTreeDefaultSlots = 128;
inline constexpr std::int64_t kNodefileBatchBytes = 1048576;
inline constexpr std::size_t kNodefileDirSize = 512;
inline constexpr std::size_t kNodefileTempSize = 562;
// Longest path (directory + "/zlm") a node file may be written under.
inline constexpr std::size_t kNodefilePathLimit = 541;

// Removal kinds reported to the search statistics.
inline constexpr int kRemovedCutoff = 3;
inline constexpr int kRemovedAtBuffer = 4;
inline constexpr int kRemovedAll = 6;

struct tree_slot {
    mip_node* node;          // NULL when free
    std::int64_t word;       // next free slot, or the node's sequence number
};

struct node_queue {
    std::int64_t capacity;
    std::int64_t count;
    std::int64_t high_water;
    std::int64_t free_head;
    double heap_bytes;
    tree_slot* slots;
    heap_index_long* bound_heap;
    heap_index_long* rule_heap;
    heap_index_long* depth_heap;
    mip_node*** buffer_nodes;
    double** buffer_keys;
    std::int64_t* buffer_counts;
    std::int64_t threads;
    pthread_mutex_t* buffer_mutex;
    pthread_mutex_t mutex;
};

// One batch of filed nodes with its best keys under every rule.
struct nodefile_entry {
    std::int64_t file_number;
    std::int64_t node_count;
    std::int64_t raw_length;
    std::int64_t stored_length;
    double min_neg_sequence;
    double min_bound;
    double min_estimate;
    double min_rel_estimate;
    double min_random;
    double key;
    void* buffer;            // NULL when the batch is in a file
};

struct search_tree {
    search_tree* master;
    std::int64_t aux_word;
    std::int64_t workers;
    std::int64_t counters[2];
    double workmem_bytes;
    double trelim_bytes;
    std::int64_t nodefile_word;
    std::int32_t rule;
    std::int32_t varsel;
    std::int64_t nodes_taken;
    std::int64_t bbinterval;
    std::int32_t nodefile_mode;
    double least_bound;
    char nodefile_dir[kNodefileDirSize];
    double mem_used;
    double nodefile_bytes_packed;
    double nodefile_bytes;
    node_queue* queue;
    std::int64_t search_counter;
    std::int64_t batch_count;
    std::int64_t batch_capacity;
    std::int64_t spill_floor;
    char temp_dir[kNodefileTempSize];
    std::int64_t filed_nodes;
    nodefile_entry* batches;
    double filed_best_key;
};

// ---------------------------------------------------------------- selection keys

// The node's key under the tree's rule (0 for a NULL node), capped at 1e74;
// rules 2 and 3 may refresh the node's estimate_increase, rule 4 draws.
double tree_node_key(zlmenv* env, mip_solve_state* ss, mip_node* node);
// A draw in [0, 1) from the solution pool's random sequence.
double tree_pool_draw(zlmenv* env, mip_solve_state* ss);
// 1 when a bound lies inside the pool window around the incumbent.
int tree_in_pool_window(const mip_solve_state* ss, double bound);
// 1 when a delete-node callback is registered.
int tree_has_delete_callback(const zlmenv* env);

// ---------------------------------------------------------------- tree

int tree_create(zlmenv* env, search_tree** out, std::int64_t slots, int rule, int varsel, int nodefile_mode,
                double workmem_mb, double trelim_mb, const char* dir);
int tree_clone(zlmenv* env, search_tree** out, search_tree* master);
int tree_reconfigure(zlmenv* env, mip_solve_state* ss, int rule, int varsel, int nodefile_mode, const char* dir,
                     double workmem_mb, double trelim_mb, std::int64_t bbinterval);
int tree_set_rule(zlmenv* env, mip_solve_state* ss, int rule);
void tree_rekey_queue(zlmenv* env, mip_solve_state* ss);
void tree_free(zlmenv* env, mip_solve_state* ss);
void tree_buffer_node(zlmenv* env, mip_solve_state* ss, std::int64_t thread, mip_node* node);
int tree_flush_buffer(zlmenv* env, mip_solve_state* ss, std::int64_t thread);
// The same against a given relaxation cutoff.
int tree_flush_buffer_at(zlmenv* env, mip_solve_state* ss, std::int64_t thread, double cutoff);
int tree_insert_node(zlmenv* env, mip_solve_state* ss, mip_node** node, double key);
int tree_take_node(zlmenv* env, mip_solve_state* ss, mip_node** out);
int tree_take_node_depth(zlmenv* env, mip_solve_state* ss, mip_node** out);
// The shallowest stored node among those at the store's least bound, for a
// worker whose dive the dive-length cap ended; a plain take when node files
// hold nodes or the rule is depth-first or the pool window.
int tree_take_node_shallow(zlmenv* env, mip_solve_state* ss, mip_node** out);
int tree_next_node(zlmenv* env, mip_solve_state* ss, int value_only, int depth, int remove, std::int64_t* slot,
                   double* value, mip_node** out);
double tree_peek_value(zlmenv* env, mip_solve_state* ss, double* value);
mip_node* tree_take_slot(search_tree* tree, std::int64_t slot, detclock* counter);
int tree_move_node(zlmenv* env, mip_solve_state* dst, mip_solve_state* src);
std::int64_t tree_prune_cutoff(zlmenv* env, search_tree* tree, mip_solve_state* ss, double cutoff);
void tree_update_least_bound(search_tree* tree, detclock* counter);
int tree_is_empty(const search_tree* tree);
std::int64_t tree_open_node_count(search_tree* tree);
std::int64_t tree_store_count(const search_tree* tree);
std::int64_t tree_filed_count(const search_tree* tree);
double tree_memory_used(const search_tree* tree);
double tree_nodefile_bytes(const search_tree* tree);
double tree_nodefile_bytes_packed(const search_tree* tree);
void tree_set_workers(search_tree* tree, std::int64_t aux_word, std::int64_t workers);

// ---------------------------------------------------------------- node store

node_queue* nodeq_create(zlmenv* env, std::int64_t capacity, int depth_heap, double* mem, int* status);
int nodeq_set_threads(zlmenv* env, node_queue* q, std::int64_t n);
int nodeq_insert(zlmenv* env, node_queue* q, mip_node* node, double* mem, double key);
mip_node* nodeq_remove(node_queue* q, std::int64_t slot, mip_node** out);
mip_node* nodeq_node_at(const node_queue* q, std::int64_t slot, mip_node** out);
std::int64_t nodeq_prune(zlmenv* env, search_tree* tree, mip_solve_state* ss, double cutoff);
// (key, slot) pairs of the rule heap in heap-array order; *out is
// allocated (count entries) and freed by the caller.
struct heap_pair;
int nodeq_snapshot(zlmenv* env, const node_queue* q, heap_pair** out);
std::int64_t nodeq_top_rule(const node_queue* q);
std::int64_t nodeq_top_bound(const node_queue* q);
std::int64_t nodeq_top_depth(const node_queue* q);
double nodeq_best_bound(const node_queue* q);
double nodeq_best_key(const node_queue* q);
double nodeq_bound_at(const node_queue* q, std::int64_t slot);
std::int64_t nodeq_count(const node_queue* q);
void mip_tree_free(zlmenv* env, node_queue** q, mip_solve_state* ss);

// ---------------------------------------------------------------- node files

int nodefile_init(zlmenv* env, search_tree* tree, int mode, const char* dir, double trelim_mb);
int nodefile_spill(zlmenv* env, mip_solve_state* ss, double reference);
int nodefile_write(zlmenv* env, mip_solve_state* ss, heap_pair* pairs, std::int64_t count, std::int64_t first,
                   double reference);
int nodefile_read(zlmenv* env, mip_solve_state* ss, int best_bound);
std::int64_t nodefile_prune(zlmenv* env, search_tree* tree, double cutoff);
void nodefile_rekey(mip_solve_state* ss);
double nodefile_least_bound(const search_tree* tree);
void nodefile_heap_up(search_tree* tree, std::int64_t at);
void nodefile_heap_down(search_tree* tree, std::int64_t at);

// One node record: size in bytes, writing into buf (size bytes, returns
// the bytes written or -1), reading back (status 0, or 1003 for a record
// that does not hold together, 1001 without memory).
std::int64_t node_record_size(const mip_node* node);
std::int64_t node_record_write(const mip_node* node, char* buf, std::int64_t size);
int node_record_read(zlmenv* env, const char* buf, std::int64_t len, mip_node** out, std::int64_t* used);

// ---------------------------------------------------------------- what the tree needs of its neighbours


}  // namespace zelmo
