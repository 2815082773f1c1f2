// The master's open nodes: node records with their bound changes against
// the root model and their reference-counted cut chains, the min-heaps by
// bound they wait in, and the take-over of open nodes and active cuts out
// of a worker's running search.
#include <algorithm>
#include <cstring>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Makes a block with one reference, owned by the caller. With no rows or no nonzeros the matching
// arrays stay null, so users have to test the sizes or pointers before touching them.
int block_alloc(zlmenv* env, int rows, std::int64_t nonzeros, distmip_cut_block** out) {
    *out = nullptr;
    auto* b = static_cast<distmip_cut_block*>(mem_env_calloc(env, 1, sizeof(distmip_cut_block)));
    if (b == nullptr) return ZLMERR_NO_MEMORY;
    b->refs = 1;
    bool ok = true;
    if (rows > 0) {
        b->rhs = mem_env_alloc_array<double>(env, rows);
        b->sense = mem_env_alloc_array<char>(env, rows);
        b->rmatbeg = mem_env_alloc_array<std::int64_t>(env, std::int64_t{rows} + 1);
        ok = b->rhs != nullptr && b->sense != nullptr && b->rmatbeg != nullptr;
        if (ok) b->rmatbeg[0] = 0;
    }
    if (ok && nonzeros > 0) {
        b->rmatind = mem_env_alloc_array<int>(env, nonzeros);
        b->rmatval = mem_env_alloc_array<double>(env, nonzeros);
        ok = b->rmatind != nullptr && b->rmatval != nullptr;
    }
    if (!ok) {
        b->refs = 1;
        // The block has no successor yet, so releasing its only reference frees just what was
        // allocated so far.
        distmip_cutchain_release(env, &b);
        return ZLMERR_NO_MEMORY;
    }
    b->rows = rows;
    b->nonzeros = nonzeros;
    *out = b;
    return 0;
}

// Moves larger parents down into the gap and writes the node once at the end. A parent with an
// equal bound stays above, so a newcomer does not overtake its equals on the way up.
void sift_up(distmip_node_heap* h, std::int64_t i) {
    distmip_node* n = h->items[i];
    while (i > 0) {
        const std::int64_t p = (i - 1) / 2;
        if (!(h->items[p]->bound > n->bound)) break;
        h->items[i] = h->items[p];
        i = p;
    }
    h->items[i] = n;
}

// Expects h->count to be the final count already, since it decides which children exist. Of two
// equal children the right one is followed, and the node stops as soon as that child is not
// strictly smaller.
void sift_down(distmip_node_heap* h, std::int64_t i) {
    distmip_node* n = h->items[i];
    for (;;) {
        const std::int64_t l = 2 * i + 1;
        if (l >= h->count) break;
        std::int64_t c = l;
        // The left child only when strictly smaller than the right one.
        if (l + 1 < h->count && !(h->items[l]->bound < h->items[l + 1]->bound)) c = l + 1;
        if (!(h->items[c]->bound < n->bound)) break;
        h->items[i] = h->items[c];
        i = c;
    }
    h->items[i] = n;
}

// Heaps may hold nodes that belong to someone else. Those are merely forgotten here, so a borrowed
// node's owner still has to free it.
void drop_node(zlmenv* env, distmip_node* n) {
    if (n->borrowed == 0) distmip_node_free(env, &n);
}

}  // namespace

// A block's next pointer counts as one reference on the following block, so the walk goes on only
// after a block was really freed. If a job and two children share a block with 3 references,
// freeing one child frees the child's own block, lowers the shared one to 2 and stops there.
void distmip_cutchain_release(zlmenv* env, distmip_cut_block** chain) {
    if (chain == nullptr) return;
    distmip_cut_block* b = *chain;
    while (b != nullptr) {
        if (--b->refs > 0) break;  // the rest is shared
        distmip_cut_block* next = b->next;
        mem_free_env(env, &b->rhs);
        mem_free_env(env, &b->sense);
        mem_free_env(env, &b->rmatbeg);
        mem_free_env(env, &b->rmatind);
        mem_free_env(env, &b->rmatval);
        mem_free_env(env, &b);
        b = next;
    }
    *chain = nullptr;
}

// The counts are capacities: nbd in the node stays 0 until the caller has filled the change
// arrays. local_cuts gets a block even for 0 rows, so callers can hang an inherited chain on its
// next pointer without a null test.
int distmip_node_create(zlmenv* env, int nbd, int rows, std::int64_t nonzeros, distmip_node** out) {
    *out = nullptr;
    auto* n = static_cast<distmip_node*>(mem_env_calloc(env, 1, sizeof(distmip_node)));
    if (n == nullptr) return ZLMERR_NO_MEMORY;
    // A negative id tells distmip_heap_push to number the node.
    n->id = -1;
    n->parent = -1;
    n->origin = -1;
    n->lent_worker = -1;
    n->bound = -kDmInf;
    n->cut_grab_pending = 1;
    // Asks for at least one entry, so that a null pointer can only mean failure.
    const std::int64_t m = nbd > 0 ? nbd : 1;
    n->bd_ind = mem_env_alloc_array<int>(env, m);
    n->bd_val = mem_env_alloc_array<double>(env, m);
    n->bd_lu = mem_env_alloc_array<char>(env, m);
    int st = n->bd_ind != nullptr && n->bd_val != nullptr && n->bd_lu != nullptr ? 0 : ZLMERR_NO_MEMORY;
    if (st == 0) st = block_alloc(env, rows, nonzeros, &n->local_cuts);
    if (st != 0) {
        distmip_node_free(env, &n);
        return st;
    }
    *out = n;
    return 0;
}

// Gives up only this node's references on its two chains; blocks shared with siblings live on. The
// node must be out of its heap by then, and the borrowed flag is not looked at here.
void distmip_node_free(zlmenv* env, distmip_node** np) {
    if (np == nullptr || *np == nullptr) return;
    distmip_node* n = *np;
    mem_free_env(env, &n->bd_ind);
    mem_free_env(env, &n->bd_val);
    mem_free_env(env, &n->bd_lu);
    distmip_cutchain_release(env, &n->local_cuts);
    distmip_cutchain_release(env, &n->shared_cuts);
    mem_free_env(env, np);
}

// Copies a whole chain into the local block of a fresh node that the caller owns; the chain keeps
// its references. A chain without rows gives success with a null *out, so callers must test the
// pointer as well as the status.
int distmip_flatten_cuts(zlmenv* env, const distmip_cut_block* chain, distmip_node** out) {
    *out = nullptr;
    std::int64_t rows = 0, nz = 0, blocks = 0;
    for (const distmip_cut_block* b = chain; b != nullptr; b = b->next) {
        rows += b->rows;
        nz += b->nonzeros;
        ++blocks;
    }
    if (rows == 0) return 0;
    // The row count is passed on as an int, so larger sums are refused before the cast.
    if (rows > 2000000000) return ZLMERR_NO_MEMORY;
    distmip_node* n = nullptr;
    int st = distmip_node_create(env, 0, static_cast<int>(rows), nz, &n);
    if (st != 0) return st;
    // Oldest block first: walk the chain into a small list of pointers.
    auto** order = mem_env_alloc_array<const distmip_cut_block*>(env, blocks);
    if (order == nullptr) {
        distmip_node_free(env, &n);
        return ZLMERR_NO_MEMORY;
    }
    // New blocks are put at the head of a chain, so filling the list from its end turns newest
    // first into oldest first.
    std::int64_t k = blocks;
    for (const distmip_cut_block* b = chain; b != nullptr; b = b->next) order[--k] = b;
    distmip_cut_block* f = n->local_cuts;
    std::int64_t r = 0, z = 0;
    for (std::int64_t i = 0; i < blocks; ++i) {
        const distmip_cut_block* b = order[i];
        for (int q = 0; q < b->rows; ++q) {
            f->rhs[r] = b->rhs[q];
            f->sense[r] = b->sense[q];
            // Row starts count from their own block and are shifted by the nonzeros already
            // copied: after a block with 5 nonzeros, the next block's first row starts at 5.
            f->rmatbeg[r] = z + b->rmatbeg[q];
            ++r;
        }
        if (b->nonzeros > 0) {
            std::memcpy(f->rmatind + z, b->rmatind, sizeof(int) * static_cast<std::size_t>(b->nonzeros));
            std::memcpy(f->rmatval + z, b->rmatval, sizeof(double) * static_cast<std::size_t>(b->nonzeros));
        }
        z += b->nonzeros;
    }
    f->rmatbeg[rows] = z;
    mem_free_env(env, &order);
    *out = n;
    return 0;
}

// Overwrites the struct without freeing, so a heap in use must go through distmip_heap_free first.
int distmip_heap_init(zlmenv* env, distmip_node_heap* h) {
    *h = distmip_node_heap{};
    h->items = mem_env_alloc_array<distmip_node*>(env, 128);
    if (h->items == nullptr) return ZLMERR_NO_MEMORY;
    h->capacity = 128;
    return 0;
}

void distmip_heap_free(zlmenv* env, distmip_node_heap* h) {
    for (std::int64_t i = 0; i < h->count; ++i) drop_node(env, h->items[i]);
    mem_free_env(env, &h->items);
    *h = distmip_node_heap{};
}

// On success the heap holds the node; on failure nothing has changed and the caller still has it.
// A node that already has an id keeps it, so a job returned to a heap remains the same node for
// its children's parent field.
int distmip_heap_push(zlmenv* env, distmip_node_heap* h, distmip_node* n) {
    if (h->count >= h->capacity) {
        // The added 2 lets a heap with capacity 0 grow as well; a full heap of 128 goes to 258.
        const std::int64_t cap = 2 * h->capacity + 2;
        void* p = mem_env_realloc(env, h->items, sizeof(distmip_node*) * static_cast<std::uint64_t>(cap));
        if (p == nullptr) return ZLMERR_NO_MEMORY;
        h->items = static_cast<distmip_node**>(p);
        h->capacity = cap;
    }
    if (n->id < 0) n->id = h->next_id++;
    h->items[h->count++] = n;
    sift_up(h, h->count - 1);
    return 0;
}

// The last node fills the gap at the root and sinks to its place. The caller takes over the popped
// node, including the duty to respect its borrowed flag.
distmip_node* distmip_heap_pop(distmip_node_heap* h) {
    if (h->count == 0) return nullptr;
    distmip_node* top = h->items[0];
    h->items[0] = h->items[--h->count];
    if (h->count > 0) sift_down(h, 0);
    return top;
}

// An empty heap answers kDmInf, so it never lowers a minimum taken over several heaps.
double distmip_heap_best_bound(const distmip_node_heap* h) { return h->count > 0 ? h->items[0]->bound : kDmInf; }

double distmip_prune_cutoff(const distmip_state* s) {
    // objsen turns the cutoff into the minimizing sense that node bounds use, while incumbent_obj
    // is compared as it is. With objsen -1, a cutoff of 50 becomes -50, and an incumbent of -60
    // then gives the tighter limit -60.
    const double c = s->root.objsen * s->cutoff;
    if (s->incumbent_obj < kDmInf) return c < s->incumbent_obj ? c : s->incumbent_obj;
    return c < kDmInf ? c : kDmInf;
}

// The return value is 0 in every case; a null *out tells that no live node is left. An infinite
// cutoff prunes nothing, and a node exactly at the cutoff is still handed out because of the small
// margin.
int distmip_heap_pop_live(distmip_node_heap* h, distmip_state* s, distmip_node** out) {
    *out = distmip_heap_pop(h);
    distmip_node* n = *out;
    if (n == nullptr) return 0;
    const double c = distmip_prune_cutoff(s);
    if (c > -kDmInf && c < kDmInf && n->bound < kDmInf && n->bound >= c + 1e-13) {
        // The best node is past the cutoff: so is every other one.
        drop_node(s->env, n);
        for (std::int64_t i = 0; i < h->count; ++i) drop_node(s->env, h->items[i]);
        h->count = 0;
        *out = nullptr;
    }
    return 0;
}

// Stricter than distmip_heap_pop_live: a node whose bound equals c goes too. Returns how many
// nodes left the heap, borrowed ones included.
std::int64_t distmip_heap_prune(zlmenv* env, distmip_node_heap* h, double c) {
    std::int64_t kept = 0;
    for (std::int64_t i = 0; i < h->count; ++i) {
        distmip_node* n = h->items[i];
        if (n->bound < c) h->items[kept++] = n;
        else drop_node(env, n);
    }
    const std::int64_t removed = h->count - kept;
    h->count = kept;
    // Packing the array breaks the heap order, so it is rebuilt from the last parent up to the
    // root. With 5 nodes kept, that means positions 1 and 0.
    for (std::int64_t i = kept / 2 - 1; i >= 0; --i) sift_down(h, i);
    return removed;
}

namespace {

// Both values must match: a node lent by the same worker under another epoch carries an id from a
// different numbering.
bool lent_to(const distmip_node* n, int worker, std::int64_t epoch) {
    return n->lent_worker == worker && n->lent_epoch == epoch;
}

}  // namespace

// Does not check the room in ids, so the caller must provide for as many as h->count entries.
std::int64_t distmip_heap_lent_ids(const distmip_node_heap* h, int worker, std::int64_t epoch, std::int64_t* ids) {
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < h->count; ++i)
        if (lent_to(h->items[i], worker, epoch)) ids[n++] = h->items[i]->lent_id;
    // In the order the search gave them out, as its tree had them.
    std::sort(ids, ids + n);
    return n;
}

// The survivors are packed and then sifted again, as in distmip_heap_prune, because gaps can arise
// anywhere in the heap.
void distmip_heap_drop_lent(zlmenv* env, distmip_node_heap* h, int worker, std::int64_t epoch) {
    std::int64_t kept = 0;
    for (std::int64_t i = 0; i < h->count; ++i) {
        distmip_node* n = h->items[i];
        if (!lent_to(n, worker, epoch)) h->items[kept++] = n;
        else drop_node(env, n);
    }
    h->count = kept;
    for (std::int64_t i = kept / 2 - 1; i >= 0; --i) sift_down(h, i);
}

void distmip_worker_open_nodes(const distmip_worker* w, std::int64_t* open, std::int64_t* left) {
    std::int64_t l = 0;
    // A finished run has nothing left. Otherwise the job itself counts as one open node even if no
    // nodes are reported: a job with run_nodes_left 0 and 3 nodes in the worker's heap gives left
    // 1 and open 4.
    if (!(w->last_status >= 0 && distmip_is_finished_status(w->last_status))) {
        l = w->run_nodes_left;
        if (w->node != nullptr && l < 1) l = 1;
    }
    if (left != nullptr) *left = l;
    if (open != nullptr) *open = l + w->nodes.count;
}

// ---------------------------------------------------------------- take-over

int distmip_grab_cuts(distmip_worker* w) {
    distmip_node* job = w->node;
    const int mode = w->root->cut_mode;
    // Once a job's cuts are on its chain the flag is 0, and further calls return here instead of
    // adding the same cuts twice.
    if (job == nullptr || job->cut_grab_pending == 0 || mode == -1) return 0;
    zlmenv* env = w->state->env;
    int rows = 0, rsur = 0;
    ZLMCNT nz = 0, zsur = 0;
    // Asked with no room at all, the call reports what is needed as negative surpluses: -3 and -10
    // lead to a block of 3 rows and 10 nonzeros.
    int st = ZLMLEgrabactivecuts(w->env, w->lp, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                 &rsur, &zsur);
    // A worker whose search cannot hand out its cuts keeps them.
    if (st == ZLMERR_UNSUPPORTED_OPERATION) st = 0;
    // Success without a shortage means there is nothing to fetch. The flag stays set, so a later
    // call asks again.
    if (st != ZLMERR_NEGATIVE_SURPLUS) return st;
    distmip_cut_block* b = nullptr;
    st = block_alloc(env, -rsur, -zsur, &b);
    if (st != 0) return st;
    // Row starts arrive as ZLMCNT and are copied one by one into the block's own type.
    auto* beg = mem_env_alloc_array<ZLMCNT>(env, std::int64_t{-rsur} + 1);
    st = beg != nullptr ? ZLMLEgrabactivecuts(w->env, w->lp, &rows, &nz, beg, b->rmatind, b->rmatval, b->sense,
                                              b->rhs, -rsur, -zsur, &rsur, &zsur)
                        : ZLMERR_NO_MEMORY;
    if (st != 0) {
        mem_free_env(env, &beg);
        distmip_cutchain_release(env, &b);
        return st;
    }
    for (int i = 0; i < rows; ++i) b->rmatbeg[i] = beg[i];
    mem_free_env(env, &beg);
    if (b->rmatbeg != nullptr) b->rmatbeg[rows] = nz;
    // Replaces the sizes asked for by those actually delivered.
    b->rows = rows;
    b->nonzeros = nz;
    distmip_cut_block** head = mode == 0 ? &job->local_cuts : &job->shared_cuts;
    // The reference held by the chain's head passes to b->next, so no count changes. The job is
    // touched only from here on, after everything that can fail.
    b->next = *head;
    *head = b;
    job->cut_grab_pending = 0;
    return 0;
}

namespace {

template <class T>
bool grow(zlmenv* env, T** p, std::int64_t n) {
    // At least one element is requested, so the pointer is non-null after success even for n = 0.
    const std::uint64_t size = sizeof(T) * static_cast<std::uint64_t>(n > 0 ? n : 1);
    void* q = *p != nullptr ? mem_env_realloc(env, *p, size) : mem_env_alloc(env, size);
    if (q == nullptr) return false;
    *p = static_cast<T*>(q);
    return true;
}

// Makes room in the buffers that all grabs share. A null array is allocated even when no room is
// needed, because distmip_grab_nodes writes the closing entries of bd_beg, row_beg and rmatbeg
// even for an empty answer.
int grab_space(distmip_state* s, std::int64_t nodes, std::int64_t bds, std::int64_t rows, std::int64_t nzs) {
    zlmenv* env = s->env;
    distmip_grab_buffers& g = s->grab;
    bool ok = true;
    if (nodes > g.node_space || g.node_obj == nullptr) {
        ok = grow(env, &g.node_obj, nodes) && grow(env, &g.bd_beg, nodes + 1) && grow(env, &g.row_beg, nodes + 1);
        if (ok && nodes > g.node_space) g.node_space = nodes;
    }
    if (ok && (bds > g.bd_space || g.bd_ind == nullptr)) {
        ok = grow(env, &g.bd_ind, bds) && grow(env, &g.bd_val, bds) && grow(env, &g.bd_lu, bds);
        if (ok && bds > g.bd_space) g.bd_space = bds;
    }
    if (ok && (rows > g.row_space || g.rhs == nullptr)) {
        ok = grow(env, &g.rhs, rows) && grow(env, &g.sense, rows) && grow(env, &g.rmatbeg, rows + 1);
        if (ok && rows > g.row_space) g.row_space = rows;
    }
    if (ok && (nzs > g.nz_space || g.rmatind == nullptr)) {
        ok = grow(env, &g.rmatind, nzs) && grow(env, &g.rmatval, nzs);
        if (ok && nzs > g.nz_space) g.nz_space = nzs;
    }
    if (ok && s->col_lower == nullptr && s->xlen >= 0) {
        const std::int64_t n = s->root.ncols > s->xlen ? s->root.ncols : s->xlen;
        // A column can yield both an 'L' and a 'U' entry, hence twice the columns for the merge
        // arrays.
        ok = grow(env, &s->col_lower, n) && grow(env, &s->col_upper, n) && grow(env, &s->merge_val, 2 * n) &&
             grow(env, &s->merge_ind, 2 * n) && grow(env, &s->merge_lu, 2 * n);
        if (ok) {
            for (std::int64_t j = 0; j < n; ++j) {
                // -1e20 and 1e20 stand for "no change noted". Every merge relies on finding these
                // values and puts them back.
                s->col_lower[j] = -1e20;
                s->col_upper[j] = 1e20;
            }
        } else {
            // col_lower alone decides whether this block runs, so clearing it makes the next call
            // try all five arrays again.
            mem_free_env(env, &s->col_lower);
        }
    }
    return ok ? 0 : ZLMERR_NO_MEMORY;
}

// The last change noted wins, with no comparison. That is why a job's changes must be noted before
// those of the nodes below it.
void note_change(distmip_state* s, int j, char lu, double v) {
    if (lu == 'L' || lu == 'B') s->col_lower[j] = v;
    if (lu == 'U' || lu == 'B') s->col_upper[j] = v;
}

// Emits column j's merged bounds once, then rests its work entries.
void emit_merged(distmip_state* s, int j) {
    double& lo = s->col_lower[j];
    double& up = s->col_upper[j];
    if (lo == -1e20 && up == 1e20) return;  // already emitted
    // Equal bounds become one entry: 'L' 2 from the job and 'U' 2 from the node come out as a
    // single 'B' 2.
    if (lo == up) {
        s->merge_ind[s->merge_count] = j;
        s->merge_val[s->merge_count] = lo;
        s->merge_lu[s->merge_count++] = 'B';
    } else {
        if (lo > -1e20) {
            s->merge_ind[s->merge_count] = j;
            s->merge_val[s->merge_count] = lo;
            s->merge_lu[s->merge_count++] = 'L';
        }
        if (up < 1e20) {
            s->merge_ind[s->merge_count] = j;
            s->merge_val[s->merge_count] = up;
            s->merge_lu[s->merge_count++] = 'U';
        }
    }
    lo = -1e20;
    up = 1e20;
}

}  // namespace

// Moves up to max open nodes from the worker's search into that worker's own heap, as records that
// stand without the job. got_out and last_bound cover only nodes kept, so got_out can be below the
// number taken from the search. After a failure midway, the nodes already pushed stay in the heap
// and got_out counts them.
int distmip_grab_nodes(distmip_state* s, distmip_worker* w, std::int64_t max, std::int64_t* got_out,
                       double* last_bound) {
    if (got_out != nullptr) *got_out = 0;
    if (last_bound != nullptr) *last_bound = kDmInf;
    // The cuts come first, since the nodes made below inherit the job's chains as they are at that
    // moment.
    int st = distmip_grab_cuts(w);
    if (st != 0 || max <= 0) return st;
    distmip_node* job = w->node;
    if (job == nullptr) return 0;
    zlmenv* env = s->env;
    const double c = distmip_prune_cutoff(s);
    distmip_grab_buffers& g = s->grab;
    ZLMCNT n = 0, bdtot = 0, bdsur = 0, rowtot = 0, rowsur = 0, nztot = 0, nzsur = 0;
    for (;;) {
        // A negative surplus enlarges the request: room for 100 with surplus -20 asks for 120. A
        // surplus of 0 or more asks for no more than is there, which changes nothing.
        st = grab_space(s, max, g.bd_space - bdsur, g.row_space - rowsur, g.nz_space - nzsur);
        if (st != 0) return st;
        st = ZLMLEgrabnodes(w->env, w->lp, &n, g.node_obj, &bdtot, g.bd_beg, g.bd_ind, g.bd_val, g.bd_lu, g.bd_space,
                            &bdsur, &rowtot, g.row_beg, g.rhs, g.sense, g.row_space, &rowsur, &nztot, g.rmatbeg,
                            g.rmatind, g.rmatval, g.nz_space, &nzsur, max);
        if (st != ZLMERR_NEGATIVE_SURPLUS) break;
    }
    // A worker whose search cannot hand out nodes keeps them all.
    if (st == ZLMERR_UNSUPPORTED_OPERATION) return 0;
    if (st != 0) return st;
    if (n > max) n = max;
    // Nodes the worker's search keeps are numbered on from its earlier
    // grabs since its job stopped, as the worker numbers them.
    const bool lent = remote_grab_lent(w->env) != 0;
    const std::int64_t lent_base = w->lent_count;
    // Counts all n nodes, including those the cutoff drops below, to stay in step with the
    // worker's numbering. After 4 earlier nodes, a grab of 3 gets the ids 4, 5 and 6, even if the
    // middle one is dropped.
    if (lent) w->lent_count += n;
    // These closing entries let the loop read position k + 1, and the row start at r1, for the
    // last node too.
    g.bd_beg[n] = bdtot;
    g.row_beg[n] = rowtot;
    g.rmatbeg[rowtot] = nztot;
    s->grabbed_nodes += n;
    std::int64_t got = 0;
    for (ZLMCNT k = 0; k < n; ++k) {
        const double b = s->root.objsen * g.node_obj[k];
        if (c < kDmInf && c < b) continue;  // past the cutoff: dropped, yet counted above
        const ZLMCNT b0 = g.bd_beg[k], b1 = g.bd_beg[k + 1];
        int nbd = 0;
        // The worker's changes are relative to the job, but a node record is relative to the root
        // model, so the job's own changes must be merged in. Without any, the worker's list can be
        // copied as it is.
        if (job->nbd > 0) {
            s->merge_count = 0;
            for (int q = 0; q < job->nbd; ++q) note_change(s, job->bd_ind[q], job->bd_lu[q], job->bd_val[q]);
            for (ZLMCNT q = b0; q < b1; ++q) note_change(s, g.bd_ind[q], g.bd_lu[q], g.bd_val[q]);
            // Walks both lists because a column may occur in either. One found in both is emitted
            // at its first mention and skipped later: upper bounds 8 from the job and 6 from the
            // node give one 'U' 6.
            for (int q = 0; q < job->nbd; ++q) emit_merged(s, job->bd_ind[q]);
            for (ZLMCNT q = b0; q < b1; ++q) emit_merged(s, g.bd_ind[q]);
            nbd = s->merge_count;
        } else {
            nbd = static_cast<int>(b1 - b0);
        }
        const ZLMCNT r0 = g.row_beg[k], r1 = g.row_beg[k + 1];
        const ZLMCNT z0 = g.rmatbeg[r0], z1 = g.rmatbeg[r1];
        distmip_node* nn = nullptr;
        st = distmip_node_create(env, nbd, static_cast<int>(r1 - r0), z1 - z0, &nn);
        if (st != 0) return st;
        if (job->nbd > 0) {
            std::memcpy(nn->bd_ind, s->merge_ind, sizeof(int) * static_cast<std::size_t>(nbd));
            std::memcpy(nn->bd_val, s->merge_val, sizeof(double) * static_cast<std::size_t>(nbd));
            std::memcpy(nn->bd_lu, s->merge_lu, static_cast<std::size_t>(nbd));
        } else if (nbd > 0) {
            std::memcpy(nn->bd_ind, g.bd_ind + b0, sizeof(int) * static_cast<std::size_t>(nbd));
            std::memcpy(nn->bd_val, g.bd_val + b0, sizeof(double) * static_cast<std::size_t>(nbd));
            std::memcpy(nn->bd_lu, g.bd_lu + b0, static_cast<std::size_t>(nbd));
        }
        nn->nbd = nbd;
        distmip_cut_block* blk = nn->local_cuts;
        for (ZLMCNT r = r0; r < r1; ++r) {
            blk->rhs[r - r0] = g.rhs[r];
            blk->sense[r - r0] = g.sense[r];
            // Row starts count through the whole grab, so z0 is taken off to make them start at 0
            // in this block.
            blk->rmatbeg[r - r0] = g.rmatbeg[r] - z0;
        }
        if (blk->rmatbeg != nullptr) blk->rmatbeg[r1 - r0] = z1 - z0;
        if (z1 > z0) {
            std::memcpy(blk->rmatind, g.rmatind + z0, sizeof(int) * static_cast<std::size_t>(z1 - z0));
            std::memcpy(blk->rmatval, g.rmatval + z0, sizeof(double) * static_cast<std::size_t>(z1 - z0));
        }
        // Siblings share what they inherit from the job's chains.
        blk->next = job->local_cuts;
        // Only the head gains a reference; the blocks behind it are held through the head. Without
        // this, freeing one sibling could free cuts that the others still use.
        if (job->local_cuts != nullptr) ++job->local_cuts->refs;
        nn->shared_cuts = job->shared_cuts;
        if (job->shared_cuts != nullptr) ++job->shared_cuts->refs;
        nn->parent = job->id;
        nn->origin = w->index;
        if (lent) {
            nn->lent_worker = w->index;
            nn->lent_epoch = w->lent_epoch;
            nn->lent_id = lent_base + k;
        }
        // A child is never given a better bound than its job: with the job at 12.5 and 12.1
        // reported, it gets 12.5.
        nn->bound = job->bound > b ? job->bound : b;
        if (last_bound != nullptr) *last_bound = nn->bound;
        st = distmip_heap_push(env, &w->nodes, nn);
        if (st != 0) {
            // The push did not take the node, so it is freed here together with its references on
            // the job's chains.
            distmip_node_free(env, &nn);
            return st;
        }
        ++got;
        if (got_out != nullptr) *got_out = got;
    }
    return 0;
}

// Mode 0 leaves the job with the worker and draws its open nodes into the worker's heap. Modes 1
// and 2 both return the job itself to the master's heap, with its cuts and improved bound but
// without the nodes of the running search. Other modes do nothing.
int distmip_take_back(distmip_state* s, distmip_worker* w, int mode) {
    if (mode == 0) return distmip_grab_nodes(s, w, w->run_nodes_left, nullptr, nullptr);
    if (mode != 1 && mode != 2) return 0;
    int st = distmip_grab_cuts(w);
    if (st != 0) return st;
    distmip_node* job = w->node;
    if (job == nullptr) return 0;
    // Must happen before the push, because the heap places the node by its bound.
    if (w->run_bound > job->bound) job->bound = w->run_bound;
    st = distmip_heap_push(s->env, &s->nodes, job);
    if (st != 0) return st;
    // The worker lets go of the job only after the push succeeded; on failure it still holds it.
    w->node = nullptr;
    w->last_status = -1;
    w->run_bound = -kDmInf;
    // The run's counts are added to the totals before they are zeroed, so the next job starts from
    // 0 and nothing is counted twice.
    w->total_nodes += w->run_nodes;
    w->total_iterations += w->run_iterations;
    w->run_nodes = w->run_nodes_left = w->run_iterations = 0;
    return 0;
}

}  // namespace zelmo
