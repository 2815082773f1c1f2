// Node files: batches of about 1 MB of the worst open nodes, moved out of
// the node store when the tree outgrows its memory, kept compressed in
// memory or written to files of a private directory, and read back whole
// when they hold the best node. A heap of batch entries keeps the best
// batch under the current rule on top.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/heap.hpp"
#include "runtime/tempdir.hpp"
#include "runtime/word_stream.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Entries allocated up front by nodefile_init; append_entry grows the array from there.
constexpr std::int64_t kInitialBatches = 50;
constexpr const char* kFilePrefix = "zlm";

// Gives the heap key of a batch: the smallest value over its nodes of the quantity the rule orders
// by. The rule numbers are those tree_node_key switches on, so a batch key can be compared with
// the key of a node in the store. An unlisted rule falls back to the bound.
double entry_key(const nodefile_entry& e, int rule) {
    switch (rule) {
    case 0: return e.min_neg_sequence;
    case 1: return e.min_bound;
    case 2: return e.min_estimate;
    case 3: return e.min_rel_estimate;
    case 4: return e.min_random;
    default: return e.min_bound;
    }
}

void file_name(const search_tree* t, std::int64_t number, char* out, std::size_t size) {
    std::snprintf(out, size, "%s/%s%lld", t->temp_dir, kFilePrefix, static_cast<long long>(number));
}

// filed_best_key mirrors the key on top of the heap, or kTreeNoBound when nothing is filed. Code
// that takes entries out, reorders them or changes their keys has to call this afterwards.
void refresh_best_key(search_tree* t) {
    t->filed_best_key = t->batch_count > 0 ? t->batches[0].key : kTreeNoBound;
}

// A batch lives in exactly one place: a non-null buffer means memory, a null buffer means the file
// carrying its number. Every routine here that handles an entry relies on that convention.
void drop_storage(zlmenv* env, search_tree* t, nodefile_entry& e) {
    if (e.buffer != nullptr) {
        mem_free_env(env, &e.buffer);
    } else {
        char path[kNodefileTempSize + 32];
        file_name(t, e.file_number, path, sizeof path);
        sys_unlink(path);
    }
}

// Turns an arbitrarily ordered array into a heap by sifting up one entry at a time: when k is
// reached, entries 0 to k-1 already form a heap. The keys must be up to date before the call.
void rebuild_heap(search_tree* t) {
    for (std::int64_t k = 1; k < t->batch_count; ++k) nodefile_heap_up(t, k);
    refresh_best_key(t);
}

// Creates the tree's directory at the first disk write.
int ensure_directory(zlmenv* env, search_tree* t) {
    // A non-empty temp_dir doubles as the flag that the directory exists, which is why each
    // failure below empties it again: a later write then tries afresh instead of using a half-made
    // name.
    if (t->temp_dir[0] != '\0') return 0;
    int rc = sys_make_temp_dir(env, t->nodefile_dir, kFilePrefix, sizeof t->temp_dir, t->temp_dir);
    if (rc == ZLMERR_FAIL_OPEN_WRITE) {
        t->temp_dir[0] = '\0';
        return -err_print(env, ZLMERR_FAIL_OPEN_WRITE, static_cast<const char*>(t->nodefile_dir));
    }
    if (rc != 0) {
        t->temp_dir[0] = '\0';
        return rc;
    }
    // File names add "/zlm" and a number; beyond this length they would
    // not fit the buffers that name them.
    if (std::strlen(t->temp_dir) + 1 + std::strlen(kFilePrefix) > kNodefilePathLimit) {
        // The directory has just been created and is still empty, so it can be removed here;
        // otherwise it would stay behind with no record of its name.
        sys_rmdir(t->temp_dir);
        t->temp_dir[0] = '\0';
        return -err_print(env, ZLMERR_FAIL_OPEN_WRITE, static_cast<const char*>(t->nodefile_dir));
    }
    if (param_int(env, ZLM_PARAM_MIPDISPLAY) != 0)
        chan_print(env, env->channel[kChanResults], "Began writing nodes to disk (directory %s created)\n",
                   t->temp_dir);
    return 0;
}

int write_file(zlmenv* env, search_tree* t, std::int64_t number, const void* data, std::int64_t len) {
    if (int rc = ensure_directory(env, t); rc != 0) return rc;
    char path[kNodefileTempSize + 32];
    file_name(t, number, path, sizeof path);
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return ZLMERR_WORK_FILE_OPEN;
    // The mode is changed while the file is still empty, before any node data goes into it.
    sys_chmod_private(path);
    const bool ok = std::fwrite(data, 1, static_cast<std::size_t>(len), f) == static_cast<std::size_t>(len);
    // fclose stands first in the test so that it runs even after a short write. Its result counts
    // too: fwrite may only have filled the stream's buffer, and a full disk can show up first at
    // the close. A partial file is removed, so a file that remains holds a whole batch.
    if (std::fclose(f) != 0 || !ok) {
        sys_unlink(path);
        return ZLMERR_WORK_FILE_WRITE;
    }
    return 0;
}

// Adds an entry to the heap. The argument must not refer into t->batches, since the resize may
// move that array. On failure the index is unchanged and the caller still owns the batch's
// storage.
int append_entry(zlmenv* env, search_tree* t, const nodefile_entry& e) {
    if (t->batch_count == t->batch_capacity) {
        const std::int64_t cap = t->batch_capacity;
        // Doubles small arrays and adds 4096 to large ones: 50 becomes 100, 4097 becomes 8193. A
        // capacity of 0, left by a failed nodefile_init, would double to 0, so the next line turns
        // it into 20.
        std::int64_t want = cap < 4097 ? 2 * cap : cap + 4096;
        if (want <= cap) want = cap + 20;
        if (blk_resize(env_allocator(env), &t->batches, want) != 0) {
            // When the generous step does not fit in memory, a step of 20 entries is tried before
            // giving up, because a failure here costs the caller the whole batch.
            want = cap + 20;
            if (blk_resize(env_allocator(env), &t->batches, want) != 0) return kNodeMemoryExhausted;
        }
        t->batch_capacity = want;
    }
    t->batches[t->batch_count] = e;
    nodefile_heap_up(t, t->batch_count++);
    t->filed_best_key = std::min(t->filed_best_key, e.key);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- node records

std::int64_t node_record_size(const mip_node* node) {
    // The fixed 124 bytes are the record length (8), the node's fixed part up to offset 120 and
    // the flags (4). Ten packed words and no extension give 124 + 40 = 164. This must stay in step
    // with node_record_write. It may exceed what the write needs, because node_cutref_packed_size
    // counts the capacity of the cut list rather than its length.
    std::int64_t size = 124 + 4 * static_cast<std::int64_t>(std::max(node->packed_words, 0));
    const node_ext* e = node->ext;
    if (e != nullptr)
        size += sol_record_size(e->solution) + node_cutref_packed_size(e->cutrefs) +
                node_bdlist_packed_size(e->extra_changes) + node_bdlist_packed_size(e->continuous_changes) +
                node_aux_packed_size(e->implrows) + 8 +
                (node_rows_count(e->local_rows) > 0 ? node_rows_packed_size(e->local_rows) : 0);
    return size;
}

// Writes one record and returns its full length, or -1 with nothing written when the buffer is too
// small. nodefile_write adds the result to its cursor unchecked, which holds because it sized the
// buffer as the sum of node_record_size over the same nodes.
std::int64_t node_record_write(const mip_node* node, char* buf, std::int64_t size) {
    const std::int64_t need = node_record_size(node);
    if (size < need) return -1;
    std::memcpy(buf, &need, 8);
    std::memcpy(buf + 8, node, kNodeFixedBytes);
    // The fixed part ends in four pad bytes after the mode bytes: written as
    // zero, so records carry nothing uninitialised.
    std::memset(buf + 8 + offsetof(mip_node, integer_mode) + 1, 0,
                kNodeFixedBytes - offsetof(mip_node, integer_mode) - 1);
    const std::int32_t pw = std::max(node->packed_words, 0);
    // Bit 4: local cut rows follow the extension.
    const bool rows = node->ext != nullptr && node_rows_count(node->ext->local_rows) > 0;
    // Bit 1 marks an extension, bit 2 packed words, bit 4 local rows. A node with an extension and
    // packed words but no local rows gets 1 + 2 = 3. node_record_read refuses combinations that
    // cannot arise here.
    const std::int32_t flags = (node->ext != nullptr ? 1 : 0) | (pw > 0 ? 2 : 0) | (rows ? 4 : 0);
    std::memcpy(buf + 120, &flags, 4);
    char* at = buf + 124;
    if (pw > 0) {
        // A node can claim packed words without having the array. Zeros are written then, so the
        // record still has the length and layout its word count announces.
        if (node->packed != nullptr)
            std::memcpy(at, node->packed, 4 * static_cast<std::size_t>(pw));
        else
            std::memset(at, 0, 4 * static_cast<std::size_t>(pw));
        at += 4 * static_cast<std::size_t>(pw);
    }
    if (const node_ext* e = node->ext; e != nullptr) {
        // The order of these parts is the format: nothing in the record names them, so
        // node_record_read must unpack them in the same sequence.
        at = sol_record_pack(e->solution, at, nullptr);
        at = node_cutref_pack(e->cutrefs, at, nullptr);
        at = node_bdlist_pack(e->extra_changes, at);
        at = node_bdlist_pack(e->continuous_changes, at);
        at = node_aux_pack(e->implrows, at);
        std::memcpy(at, &e->user_handle, 8);
        at += 8;
        if (rows) at = node_rows_pack(e->local_rows, at);
    }
    // Clears the tail left when the cut list has more capacity than entries. The tail belongs to
    // the record, and the reader steps over it by the stored length.
    std::memset(at, 0, static_cast<std::size_t>(buf + need - at));
    return need;
}

// Rebuilds a node from a record. On success the caller owns *out and finds the distance to the
// next record in *used; on failure *out stays null and whatever was built is freed.
int node_record_read(zlmenv* env, const char* buf, std::int64_t len, mip_node** out, std::int64_t* used) {
    *out = nullptr;
    std::int64_t size = 0;
    std::int32_t flags = 0;
    if (len < 124) return ZLMERR_BAD_ARGUMENT;
    std::memcpy(&size, buf, 8);
    std::memcpy(&flags, buf + 120, 4);
    mip_node fixed{};
    std::memcpy(&fixed, buf + 8, kNodeFixedBytes);
    const std::int64_t pw = fixed.packed_words;
    // The header is checked before anything is allocated: the length must lie between 124 and the
    // bytes at hand, bit 4 needs bit 1, and bit 2 must agree with the word count. The division
    // bounds the words without a product that could overflow: a 164-byte record has room for (164
    // - 124) / 4 = 10 words, so 11 are refused. The copy of the packed words below has no other
    // check.
    if (size < 124 || size > len || pw < 0 || (flags & ~7) != 0 || ((flags & 4) != 0 && (flags & 1) == 0) || ((flags & 2) != 0) != (pw > 0) ||
        (size - 124) / 4 < pw)
        return ZLMERR_BAD_ARGUMENT;
    const char* end = buf + size;
    const char* at = buf + 124;
    mip_node* node = node_create(env);
    if (node == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(node, &fixed, kNodeFixedBytes);
    // Both pointers are cleared before the first step that can fail, so node_free meets only
    // memory allocated by this call and never an address taken from the record.
    node->ext = nullptr;
    node->packed = nullptr;
    // A node that fails to come back must not reach the delete-node
    // callback as if it had been open.
    const std::int64_t sequence = node->sequence;
    node->sequence = -1;
    int status = 0;
    if (pw > 0) {
        node->packed = blk_alloc<std::uint32_t>(env_allocator(env), pw);
        if (node->packed == nullptr) status = ZLMERR_NO_MEMORY;
        else std::memcpy(node->packed, at, 4 * static_cast<std::size_t>(pw));
        at += 4 * pw;
    }
    if (status == 0 && (flags & 1) != 0) {
        // From here each step runs only while status is 0, so e is not dereferenced if its
        // creation failed, and the first error is the one returned.
        status = node_ext_create(env, &node->ext);
        node_ext* e = node->ext;
        if (status == 0) e->solution = sol_record_unpack(env, &at, end, &status);
        if (status == 0) e->cutrefs = node_cutref_unpack(env, &at, end, &status);
        if (status == 0) e->extra_changes = node_bdlist_unpack(env, &at, end, &status);
        if (status == 0) e->continuous_changes = node_bdlist_unpack(env, &at, end, &status);
        if (status == 0) e->implrows = node_aux_unpack(env, &at, end, &status);
        if (status == 0 && end - at < 8) status = ZLMERR_BAD_ARGUMENT;
        if (status == 0) std::memcpy(&e->user_handle, at, 8);
        at += 8;
        if (status == 0 && (flags & 4) != 0) {
            e->local_rows = node_rows_unpack(env, &at, end, &status);
            // The writer sets bit 4 only for a positive row count, so an empty result here means a
            // damaged record.
            if (status == 0 && e->local_rows == nullptr) status = ZLMERR_BAD_ARGUMENT;
        }
    }
    if (status != 0) {
        node_free(env, &node);
        return status;
    }
    // The real number goes back only once the node is complete; the failure path above frees it
    // with -1 still in place.
    node->sequence = sequence;
    *out = node;
    // Reports the stored length rather than the distance the cursor moved, which can be shorter by
    // the zero tail.
    if (used != nullptr) *used = size;
    return 0;
}

// ---------------------------------------------------------------- batch index

int nodefile_init(zlmenv* env, search_tree* t, int mode, const char* dir, double trelim_mb) {
    // Megabytes become bytes, so 128 is stored as 134217728. Values from the threshold up are kept
    // as given instead of being multiplied.
    t->trelim_bytes = trelim_mb >= 9.999999999999999e68 ? trelim_mb : trelim_mb * 1048576.0;
    t->nodefile_mode = mode;
    t->nodefile_word = 0;
    t->spill_floor = kNodefileBatchBytes;
    std::snprintf(t->nodefile_dir, sizeof t->nodefile_dir, "%s", dir != nullptr ? dir : ".");
    t->temp_dir[0] = '\0';
    t->filed_nodes = 0;
    t->nodefile_bytes = 0;
    t->nodefile_bytes_packed = 0;
    t->batch_count = 0;
    t->filed_best_key = kTreeNoBound;
    t->batches = blk_calloc<nodefile_entry>(env_allocator(env), kInitialBatches);
    // The capacity follows the outcome of the allocation, so a failed call leaves a consistent
    // empty index with no array.
    t->batch_capacity = t->batches != nullptr ? kInitialBatches : 0;
    return t->batches != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// Moves an entry towards the root while its key is strictly less than its parent's; on equal keys
// it stops. Entry 4 is compared with entry (4 - 1) / 2 = 1, then with entry 0. It does not refresh
// filed_best_key, which is left to the callers.
void nodefile_heap_up(search_tree* t, std::int64_t at) {
    nodefile_entry* b = t->batches;
    while (at > 0) {
        const std::int64_t parent = (at - 1) / 2;
        if (!(b[at].key < b[parent].key)) break;
        std::swap(b[at], b[parent]);
        at = parent;
    }
}

// Moves an entry away from the root, swapping with the smaller child so that the one lifted is no
// greater than its sibling. batch_count must already have its new value, as it decides which
// children exist.
void nodefile_heap_down(search_tree* t, std::int64_t at) {
    nodefile_entry* b = t->batches;
    for (;;) {
        std::int64_t best = at;
        const std::int64_t l = 2 * at + 1;
        if (l < t->batch_count && b[l].key < b[best].key) best = l;
        if (l + 1 < t->batch_count && b[l + 1].key < b[best].key) best = l + 1;
        if (best == at) return;
        std::swap(b[at], b[best]);
        at = best;
    }
}

// Under rule 1 the keys are the minimum bounds, so the top of the heap is the answer. Under other
// rules the heap order says nothing about bounds and every entry is looked at. The shortcut needs
// keys that match t->rule, hence nodefile_rekey after a change of rule.
double nodefile_least_bound(const search_tree* t) {
    if (t == nullptr || t->batch_count == 0) return kTreeNoBound;
    if (t->rule == 1) return t->batches[0].key;
    double least = kTreeNoBound;
    for (std::int64_t k = 0; k < t->batch_count; ++k) least = std::min(least, t->batches[k].min_bound);
    return least;
}

// Each entry carries its minimum for all five orderings, so a new rule takes effect without
// reading a single batch back.
void nodefile_rekey(mip_solve_state* ss) {
    search_tree* t = ss->tree;
    for (std::int64_t k = 0; k < t->batch_count; ++k) t->batches[k].key = entry_key(t->batches[k], t->rule);
    rebuild_heap(t);
}

// Drops whole batches and returns the number of nodes in them. A batch goes only when its least
// bound has reached the cutoff: with cutoff 100, a minimum of 100 goes and one of 99.5 stays,
// together with any nodes above 100 it holds. Those are sorted out when nodefile_read brings the
// batch in.
std::int64_t nodefile_prune(zlmenv* env, search_tree* t, double cutoff) {
    std::int64_t dropped = 0;
    std::int64_t kept = 0;
    for (std::int64_t k = 0; k < t->batch_count; ++k) {
        nodefile_entry& e = t->batches[k];
        if (cutoff <= e.min_bound) {
            t->filed_nodes -= e.node_count;
            t->nodefile_bytes_packed -= static_cast<double>(e.stored_length);
            t->nodefile_bytes -= static_cast<double>(e.raw_length);
            drop_storage(env, t, e);
            dropped += e.node_count;
        } else {
            // Survivors slide down over the gaps. Since kept never exceeds k, no entry is
            // overwritten before it has been examined.
            t->batches[kept++] = e;
        }
    }
    t->batch_count = kept;
    // Closing the gaps changes who is whose parent, so the heap has to be built anew, which also
    // refreshes the best key.
    rebuild_heap(t);
    return dropped;
}

// ---------------------------------------------------------------- spill and write

int nodefile_spill(zlmenv* env, mip_solve_state* ss, double reference) {
    // Works on a snapshot of key and slot pairs, so the queue itself stays untouched until
    // nodefile_write removes the chosen nodes.
    search_tree* t = ss->tree;
    node_queue* q = t->queue;
    heap_pair* pairs = nullptr;
    if (int rc = nodeq_snapshot(env, q, &pairs); rc != 0) return rc;
    const std::int64_t n = nodeq_count(q);
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < n; ++k) total += node_record_size(q->slots[pairs[k].item].node);
    const double avg = static_cast<double>(total) / static_cast<double>(std::max<std::int64_t>(n, 1));
    // Takes as many average-sized nodes as fill spill_floor, but at most a quarter of the store,
    // and at least one. With a floor of 1,000,000 bytes, 400 nodes averaging 1000 bytes would
    // allow 1000 nodes, and the quarter cuts that to 100. Seven nodes give 7 / 4 = 1.
    std::int64_t s = std::min(static_cast<std::int64_t>(std::floor(static_cast<double>(t->spill_floor) / avg)), n / 4);
    if (s < 2) s = 1;
    // The s worst nodes under the current rule go to the end.
    std::int64_t first = n - s;
    // A full sort is not needed: nth_element only puts the s largest keys behind position first,
    // in no particular order among themselves.
    std::nth_element(pairs, pairs + first, pairs + n,
                     [](const heap_pair& a, const heap_pair& b) { return a.key < b.key; });
    // The batch size was estimated from the average, and the chosen nodes may be larger. Their
    // true sizes are summed, and nodes leave from the front until the batch fits or one node
    // remains. A single node above the limit is still written.
    std::int64_t range = 0;
    for (std::int64_t k = first; k < n; ++k) range += node_record_size(q->slots[pairs[k].item].node);
    while (first < n - 1 && range > t->spill_floor) range -= node_record_size(q->slots[pairs[first++].item].node);
    const int rc = nodefile_write(env, ss, pairs, n, first, reference);
    mem_free_env(env, &pairs);
    return rc;
}

// Files the nodes pairs[first] to pairs[count - 1] as one batch. The sizes are measured and the
// buffers obtained before the first node is removed, so running out of memory at that stage leaves
// the queue and the counters as they were.
int nodefile_write(zlmenv* env, mip_solve_state* ss, heap_pair* pairs, std::int64_t count, std::int64_t first,
                   double reference) {
    search_tree* t = ss->tree;
    node_queue* q = t->queue;
    nodefile_entry e{};
    e.file_number = t->nodefile_word;
    // Every minimum starts at kTreeNoBound and is tracked whatever the current rule is, because
    // nodefile_rekey may need any of them later.
    e.min_neg_sequence = e.min_bound = e.min_estimate = e.min_rel_estimate = e.min_random = kTreeNoBound;
    for (std::int64_t k = first; k < count; ++k) {
        const mip_node* node = q->slots[pairs[k].item].node;
        e.raw_length += node_record_size(node);
        ++e.node_count;
        const double est = node->parent_objective + node->estimate_increase;
        const double rel = (node->parent_objective - reference + node->estimate_increase) /
                           (node->estimate_increase + 1e-10);
        // One number is drawn per node even when the rule is not random, so filing a batch
        // advances the random sequence. Nodes outside the pool window get 1 added and so rank
        // behind those inside it.
        const double u = tree_pool_draw(env, ss);
        const double rnd = tree_in_pool_window(ss, node->bound) ? u : 1.0 + u;
        e.min_neg_sequence = std::min(e.min_neg_sequence, -static_cast<double>(node->sequence));
        e.min_bound = std::min(e.min_bound, node->bound);
        e.min_estimate = std::min(e.min_estimate, est);
        e.min_rel_estimate = std::min(e.min_rel_estimate, rel);
        e.min_random = std::min(e.min_random, rnd);
    }
    e.key = entry_key(e, t->rule);
    // Rounds up to whole 32-bit words: 1001 bytes need 251 words.
    const std::int64_t words = (e.raw_length + 3) / 4;
    mem_allocator* a = env_allocator(env);
    auto* raw = blk_alloc<std::uint32_t>(a, words);
    std::uint32_t* packed = nullptr;
    const bool compress = t->nodefile_mode == 1 || t->nodefile_mode == 3;
    if (raw != nullptr && compress) packed = blk_alloc<std::uint32_t>(a, (e.raw_length + 32 + 3) / 4);
    if (raw == nullptr || (compress && packed == nullptr)) {
        mem_free_and_null(a, &raw);
        return ZLMERR_NO_MEMORY;
    }
    // Up to three bytes of the last word may lie past the records; clearing the word first keeps
    // them defined when the buffer is compressed.
    raw[words - 1] = 0;
    char* at = reinterpret_cast<char*>(raw);
    for (std::int64_t k = first; k < count; ++k) {
        const std::int64_t slot = pairs[k].item;
        // The record is written before sequence is set to -1 so that it keeps the real number, and
        // the node's size is taken before node_free destroys it.
        mip_node* node = nodeq_remove(q, slot, nullptr);
        at += node_record_write(node, at, e.raw_length - (at - reinterpret_cast<char*>(raw)));
        t->mem_used -= static_cast<double>(node_mem_size(node));
        // The node lives on in its record: no delete-node callback now.
        node->sequence = -1;
        node_free(env, &node);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(words));
    void* stored = raw;
    e.stored_length = e.raw_length;
    if (compress) {
        std::int64_t out_len = 0;
        words_compress(env, e.raw_length, raw, &out_len, packed);
        // Compressed data is kept only when strictly shorter. load_batch tells the two forms apart
        // by comparing the lengths, so a compressed batch as long as its raw form would be taken
        // for raw.
        if (out_len < e.raw_length) {
            mem_free_and_null(a, &raw);
            stored = packed;
            e.stored_length = out_len;
        } else {
            mem_free_and_null(a, &packed);
        }
    }
    int status = 0;
    e.buffer = stored;
    if (t->nodefile_mode >= 2) {
        status = write_file(env, t, e.file_number, stored, e.stored_length);
        // A batch that cannot go to disk stays in memory: its nodes are
        // still open, and the least bound must still see them.
        if (status == 0) mem_free_env(env, &e.buffer);
    }
    // The number advances even if the write failed, so no two batches of a tree share a file name.
    ++t->nodefile_word;
    t->filed_nodes += e.node_count;
    t->nodefile_bytes_packed += static_cast<double>(e.stored_length);
    t->nodefile_bytes += static_cast<double>(e.raw_length);
    if (int rc = append_entry(env, t, e); rc != 0) {
        // Nowhere to index the batch: its nodes are lost, and so are its
        // counts.
        t->filed_nodes -= e.node_count;
        t->nodefile_bytes_packed -= static_cast<double>(e.stored_length);
        t->nodefile_bytes -= static_cast<double>(e.raw_length);
        drop_storage(env, t, e);
        return rc;
    }
    tree_update_least_bound(t, nullptr);
    // A failed disk write is reported here although the batch was filed in memory and counted; a
    // nonzero result therefore does not mean the nodes are gone.
    return status;
}

// ---------------------------------------------------------------- read back

namespace {

// Loads the batch's raw records into a new buffer (raw_length bytes plus
// the expander's slack). The entry's own storage is released.
int load_batch(zlmenv* env, search_tree* t, nodefile_entry& e, char** raw) {
    *raw = nullptr;
    // The buffer is taken out of the entry at once, so from here this function alone is
    // responsible for freeing it or handing it on.
    void* stored = e.buffer;
    e.buffer = nullptr;
    if (stored == nullptr) {
        char path[kNodefileTempSize + 32];
        file_name(t, e.file_number, path, sizeof path);
        std::FILE* f = std::fopen(path, "rb");
        if (f == nullptr) return ZLMERR_WORK_FILE_OPEN;
        stored = mem_env_alloc(env, static_cast<std::uint64_t>(e.stored_length) + 8);
        bool ok = stored != nullptr &&
                  std::fread(stored, 1, static_cast<std::size_t>(e.stored_length), f) ==
                      static_cast<std::size_t>(e.stored_length);
        // Once opened, the file is closed and removed whether or not the read worked, because the
        // caller has already taken the batch out of the index.
        std::fclose(f);
        sys_unlink(path);
        if (stored == nullptr) return kNodeMemoryExhausted;
        if (!ok) {
            mem_free_env(env, &stored);
            return ZLMERR_WORK_FILE_READ;
        }
    }
    // Equal lengths mean the batch was stored uncompressed, so the buffer itself is handed over
    // without a copy.
    if (e.stored_length == e.raw_length) {
        *raw = static_cast<char*>(stored);
        return 0;
    }
    char* out = static_cast<char*>(mem_env_alloc(env, static_cast<std::uint64_t>(e.raw_length) + 32 + kWordsExpandSlack));
    int status = 0;
    if (out == nullptr) status = kNodeMemoryExhausted;
    else if (words_expand(e.stored_length, stored, e.raw_length, out, clk_current(env)) == kWordsCorrupt)
        status = ZLMERR_WORK_FILE_READ;
    mem_free_env(env, &stored);
    if (status != 0) mem_free_env(env, &out);
    *raw = out;
    return status;
}

}  // namespace

// Brings one batch back into the queue and returns 0 if none is filed. With best_bound set it
// takes the batch holding the least bound, otherwise the top of the heap; under rule 1 these are
// the same and the scan is skipped.
int nodefile_read(zlmenv* env, mip_solve_state* ss, int best_bound) {
    search_tree* t = ss->tree;
    if (t->batch_count == 0) return 0;
    const double cutoff =
        ss->incumbents != nullptr ? inc_get_cutoff(env, ss->incumbents) : kTreeNoBound;
    std::int64_t pick = 0;
    if (best_bound && t->rule != 1)
        for (std::int64_t k = 1; k < t->batch_count; ++k)
            if (t->batches[k].min_bound < t->batches[pick].min_bound) pick = k;
    nodefile_entry e = t->batches[pick];
    // The last entry fills the hole. It comes from another branch of the heap and may be too small
    // or too large for its new place, so it is sifted both ways; at most one of the two calls
    // moves it. If the picked entry was itself the last, nothing needs repair.
    t->batches[pick] = t->batches[--t->batch_count];
    if (pick < t->batch_count) {
        nodefile_heap_up(t, pick);
        nodefile_heap_down(t, pick);
    }
    refresh_best_key(t);
    // The totals drop before the load, so they match the entries left in the index whatever
    // load_batch returns.
    t->filed_nodes -= e.node_count;
    t->nodefile_bytes_packed -= static_cast<double>(e.stored_length);
    t->nodefile_bytes -= static_cast<double>(e.raw_length);
    char* raw = nullptr;
    int status = load_batch(env, t, e, &raw);
    const bool callback = tree_has_delete_callback(env) != 0;
    std::int64_t skipped = 0;
    std::int64_t at = 0;
    for (std::int64_t k = 0; status == 0 && k < e.node_count; ++k) {
        mip_node* node = nullptr;
        std::int64_t used = 0;
        status = node_record_read(env, raw + at, e.raw_length - at, &node, &used);
        if (status != 0) {
            // Any failure other than lack of memory means the batch's contents could not be
            // decoded, and is reported as a read error.
            status = status == ZLMERR_NO_MEMORY ? kNodeMemoryExhausted : ZLMERR_WORK_FILE_READ;
            break;
        }
        at += used;
        // Nodes may have been overtaken by a better incumbent while filed. A bound equal to the
        // cutoff counts as pruned, as in nodefile_prune. With a delete callback installed the node
        // is queued instead, and nodeq_prune deals with it after the loop.
        if (!(cutoff > node->bound) && !callback) {
            node->sequence = -1;  // never reported: it was filed, and is gone
            node_free(env, &node);
            ++skipped;
            continue;
        }
        // The record's pool address meant nothing once written: the node's
        // cut indices are positions in the shared pool of this search.
        node_cutref_attach_pool(node->ext != nullptr ? node->ext->cutrefs : nullptr, ss->cut_set_shared);
        const double size = static_cast<double>(node_mem_size(node));
        // The key is computed afresh, since the rule, the incumbent or the reference objective may
        // have changed since the node was filed. If the insertion fails the node still belongs to
        // this function and is freed here.
        if (nodeq_insert(env, t->queue, node, &t->mem_used, tree_node_key(env, ss, node)) != 0) {
            node_free(env, &node);
            status = kNodeMemoryExhausted;
            break;
        }
        t->mem_used += size;
    }
    mem_free_env(env, &raw);
    mipprog_nodes_removed(env, ss->stats, skipped);
    if (callback) nodeq_prune(env, t, ss, cutoff);
    // Runs last, when both the queue and the batch index have reached their new state.
    tree_update_least_bound(t, nullptr);
    return status;
}

}  // namespace zelmo
