// Snapshots of a search for a coordinator: the global bound improvements it
// found and open nodes taken out of its tree, over the columns of the
// problem the caller holds. A presolved problem's search lives on the
// presolved columns: a bound on x'_j goes back through the form 1.x'_j,
// which is a.x_k + offset for one column k when it maps to one, so the bound
// becomes (value - offset) / a on x_k, a lower bound turning into an upper
// one when a < 0. A column that maps to a constant alone gives no bound; one
// that maps to a form of several columns gives none in the global
// information and a row in a node.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/analysis.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/search/progress.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

mip_solve_state* search_state(zlmlp* searched) {
    return lp_is_valid(searched) && searched->mip != nullptr ? searched->mip->solve_state : nullptr;
}

// Forms over the searched problem's columns as forms over the problem's.
struct form_map {
    zlmenv* env;
    zlmlp* lp;
    bool map_back;
    env_array<int> ind;
    env_array<double> val;
    int n = 0;
    double offset = 0.0;
    form_map(zlmenv* e, zlmlp* p, bool back)
        : env(e), lp(p), map_back(back), ind(e, back ? p->data->ncols : 0), val(e, back ? p->data->ncols : 0) {}
    bool failed() const { return map_back && (ind.p == nullptr || val.p == nullptr); }
    // The form of a row (len terms) in ind/val with its offset: the row
    // itself in the problem's own search.
    int row(int len, const int* rind, const double* rval, const int** oind, const double** oval) {
        if (!map_back) {
            n = len, offset = 0.0, *oind = rind, *oval = rval;
            return 0;
        }
        *oind = ind.p, *oval = val.p;
        return post_uncrush_form(env, lp, len, rind, rval, &n, &offset, ind.p, val.p);
    }
    // The column is kept in the map: without a mapping the caller reads it
    // through *oind after the call.
    int column(int j, const int** oind, const double** oval) {
        static const double one = 1.0;
        single = j;
        return row(1, &single, &one, oind, oval);
    }
    int single = -1;
};

// The letter of a bound after dividing by a negative coefficient.
char turned(char lu) { return lu == 'L' ? 'U' : lu == 'U' ? 'L' : lu; }

// Stores items while there is room; counts them in any case.
struct bound_out {
    int* ind;
    double* val;
    char* letter;
    std::int64_t space;
    std::int64_t count = 0;
    void put(int j, char lu, double v) {
        if (count < space) {
            ind[count] = j;
            val[count] = v;
            letter[count] = lu;
        }
        ++count;
    }
};

struct row_out {
    double* rhs;
    char* sense;
    std::int64_t* beg;
    int* ind;
    double* val;
    std::int64_t space;
    std::int64_t nzspace;
    std::int64_t count = 0;
    std::int64_t nz = 0;
    void put(int n, const int* rind, const double* rval, char s, double r) {
        if (nz + n <= nzspace) {
            std::copy(rind, rind + n, ind + nz);
            std::copy(rval, rval + n, val + nz);
        }
        if (count < space) {
            rhs[count] = r;
            sense[count] = s;
            beg[count] = nz;
        }
        nz += n;
        ++count;
    }
};

}  // namespace

int mip_grab_global_info(zlmenv* env, zlmlp* lp, std::int64_t* bcnt, int* bind, double* bd, char* lu,
                         std::int64_t bspace, std::int64_t* bsurplus, std::int64_t* rcnt, std::int64_t rspace,
                         std::int64_t* rsurplus, std::int64_t* nzcnt, std::int64_t nzspace,
                         std::int64_t* nzsurplus) {
    for (std::int64_t* p : {bcnt, bsurplus, rcnt, rsurplus, nzcnt, nzsurplus})
        if (p != nullptr) *p = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* searched = bc_searched_problem(lp);
    const mip_solve_state* ss = search_state(searched);
    if (ss == nullptr) return 0;
    bound_out out{bind, bd, lu, bspace > 0 ? bspace : 0};
    int status = 0;
    if (ss->global_lb != nullptr && ss->global_ub != nullptr) {
        const lp_data* d = searched->data;
        form_map map(env, lp, searched != lp);
        if (map.failed()) return ZLMERR_NO_MEMORY;
        std::uint64_t work = static_cast<std::uint64_t>(d->ncols);
        for (std::int32_t j = 0; j < d->ncols && status == 0; ++j) {
            const bool lower = ss->global_lb[j] > d->lb[j], upper = ss->global_ub[j] < d->ub[j];
            if (!lower && !upper) continue;
            const int* ind = nullptr;
            const double* val = nullptr;
            if ((status = map.column(j, &ind, &val)) != 0) break;
            work += static_cast<std::uint64_t>(map.n) + 1;
            if (map.n != 1 || val[0] == 0.0) continue;
            const double a = val[0];
            if (lower) out.put(ind[0], a > 0 ? 'L' : 'U', (ss->global_lb[j] - map.offset) / a);
            if (upper) out.put(ind[0], a > 0 ? 'U' : 'L', (ss->global_ub[j] - map.offset) / a);
        }
        clk_charge_env(env, work);
    }
    if (status != 0) return status;
    if (bcnt != nullptr) *bcnt = std::min(out.count, out.space);
    if (bsurplus != nullptr) *bsurplus = bspace - out.count;
    // The global information carries no rows.
    if (rcnt != nullptr) *rcnt = rspace < 0 ? rspace : 0;
    if (rsurplus != nullptr) *rsurplus = rspace;
    if (nzcnt != nullptr) *nzcnt = nzspace < 0 ? nzspace : 0;
    if (nzsurplus != nullptr) *nzsurplus = nzspace;
    return bspace < out.count || rspace < 0 || nzspace < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// ---------------------------------------------------------------- nodes

namespace {

// A node taken out of the tree goes back under its ordering key; one the
// tree refuses is freed and reported (3412).
int reinsert_taken(zlmenv* env, mip_solve_state* ss, mip_node* node) {
    --ss->tree->nodes_taken;
    if (tree_insert_node(env, ss, &node, tree_node_key(env, ss, node)) == 0 && node == nullptr) return 0;
    node_free(env, &node);
    return ZLMERR_NO_TREE;
}

// The nodes taken out of a search, put back as they were unless the caller
// keeps them.
struct taken_nodes {
    zlmenv* env;
    mip_solve_state* ss;
    env_array<mip_node*> nodes;
    std::int64_t count = 0;
    bool first_was_pending = false;
    taken_nodes(zlmenv* e, mip_solve_state* s, std::int64_t room) : env(e), ss(s), nodes(e, room) {}
    // Last taken first, each under its ordering key; the node held apart
    // goes back to its place. 3412 when the tree refuses one.
    int put_back() {
        int status = 0;
        for (std::int64_t k = count - 1; k >= 0; --k) {
            mip_node* node = nodes.p[k];
            nodes.p[k] = nullptr;
            if (k == 0 && first_was_pending) {
                ss->pending_node = node;
                continue;
            }
            if (int rc = reinsert_taken(env, ss, node); rc != 0) status = rc;
        }
        count = 0;
        return status;
    }
    // The search keeps them apart for the caller to return (or not).
    int lend() {
        const std::int64_t need = ss->lent_count + count;
        if (need > ss->lent_capacity) {
            const std::int64_t cap = std::max<std::int64_t>(need, 2 * ss->lent_capacity);
            const std::uint64_t bytes = static_cast<std::uint64_t>(cap) * sizeof(mip_node*);
            auto* grown = static_cast<mip_node**>(ss->lent_nodes != nullptr ? mem_env_realloc(env, ss->lent_nodes, bytes)
                                                                            : mem_env_alloc(env, bytes));
            if (grown == nullptr) {
                // The search stays as it was, as after any failed grab.
                const int rc = put_back();
                return rc != 0 ? rc : ZLMERR_NO_MEMORY;
            }
            ss->lent_nodes = grown;
            ss->lent_capacity = cap;
        }
        if (first_was_pending) ss->lent_pending_at = ss->lent_count + 1;
        for (std::int64_t k = 0; k < count; ++k) {
            ss->lent_nodes[ss->lent_count++] = nodes.p[k];
            nodes.p[k] = nullptr;
        }
        count = 0;
        return 0;
    }
    // The caller holds the only description now.
    void release() {
        for (std::int64_t k = 0; k < count; ++k) {
            mipprog_node_removed(env, ss->stats, nodes.p[k], kRemovedAtBuffer);
            node_free(env, &nodes.p[k]);
        }
        count = 0;
    }
};

// The bound changes leading from the root to a node, read from a copy of
// its record so that the node itself stays packed as the tree holds it. The
// copy is decoded on a scratch problem of the search's columns: decoding
// installs the node's basis, which must not reach the search's node
// problem.
int node_changes_of(zlmenv* env, zlmlp* scratch, const node_desc* d, const char* ctypes, const mip_node* node,
                    bound_change_list* out) {
    const std::int64_t size = node_record_size(node);
    env_array<char> rec(env, size);
    if (rec.p == nullptr) return ZLMERR_NO_MEMORY;
    if (node_record_write(node, rec.p, size) < 0) return ZLMERR_BAD_ARGUMENT;
    mip_node* copy = nullptr;
    std::int64_t used = 0;
    if (int rc = node_record_read(env, rec.p, size, &copy, &used); rc != 0) return rc;
    // The copy is nobody's node: no delete callback, no warm start.
    copy->sequence = -1;
    if (copy->ext != nullptr) {
        sol_record_free(env, &copy->ext->solution);
        copy->ext->user_handle = nullptr;
    }
    out->count = 0;
    const int rc = node_decode_packed(env, scratch, d, ctypes, copy, 0, out);
    node_free(env, &copy);
    return rc;
}

}  // namespace

int mip_grab_nodes(zlmenv* env, zlmlp* lp, std::int64_t* nodecnt, double* objval, std::int64_t* bcnt,
                   std::int64_t* bbeg, int* bind, double* bd, char* lu, std::int64_t bspace, std::int64_t* bsurplus,
                   std::int64_t* rcnt, std::int64_t* rbeg, double* rhs, char* sense, std::int64_t rspace,
                   std::int64_t* rsurplus, std::int64_t* nzcnt, std::int64_t* rmatbeg, int* rmatind, double* rmatval,
                   std::int64_t nzspace, std::int64_t* nzsurplus, std::int64_t maxnodes, int lend) {
    for (std::int64_t* p : {nodecnt, bcnt, bsurplus, rcnt, rsurplus, nzcnt, nzsurplus})
        if (p != nullptr) *p = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* searched = bc_searched_problem(lp);
    mip_solve_state* ss = search_state(searched);
    if (ss == nullptr || ss->tree == nullptr) return 0;
    const node_desc* d = searched->mip->node_desc;
    const std::int64_t open = tree_open_node_count(ss->tree) + (ss->pending_node != nullptr ? 1 : 0);
    // Never more nodes than the caller's per-node arrays hold.
    const std::int64_t want = std::max<std::int64_t>(0, std::min(maxnodes, open));
    if (want > 0 && d == nullptr) return ZLMERR_NO_TREE;

    taken_nodes taken(env, ss, want);
    if (want > 0 && taken.nodes.p == nullptr) return ZLMERR_NO_MEMORY;
    if (want > 0 && ss->pending_node != nullptr) {
        taken.nodes.p[taken.count++] = ss->pending_node;
        taken.first_was_pending = true;
        ss->pending_node = nullptr;
    }
    while (taken.count < want) {
        mip_node* node = nullptr;
        if (int rc = tree_take_node(env, ss, &node); rc != 0) {
            taken.put_back();
            return rc;
        }
        if (node == nullptr) break;
        taken.nodes.p[taken.count++] = node;
    }

    int status = 0;
    zlmlp* scratch = nullptr;
    int err = 0;
    bound_change_list* changes = taken.count > 0 ? node_bdlist_create(env, &err) : nullptr;
    if (taken.count > 0) {
        scratch = lp_create(env, &status, "snapshot");
        if (status == 0) status = lp_new_cols(env, scratch, searched->data->ncols, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
        if (status == 0) status = chg_flush(env, scratch);
        if (status == 0 && changes == nullptr) status = err != 0 ? err : ZLMERR_NO_MEMORY;
    }
    form_map map(env, lp, searched != lp);
    // A cut has at most one entry per column of the searched problem.
    env_array<int> cut_ind(env, taken.count > 0 ? searched->data->ncols : 0);
    env_array<double> cut_val(env, taken.count > 0 ? searched->data->ncols : 0);
    if (status == 0 && (map.failed() || cut_ind.p == nullptr || cut_val.p == nullptr)) status = ZLMERR_NO_MEMORY;
    bound_out bounds{bind, bd, lu, bspace > 0 ? bspace : 0};
    row_out rows{rhs, sense, rmatbeg, rmatind, rmatval, rspace > 0 ? rspace : 0, nzspace > 0 ? nzspace : 0};
    const double objsense = searched->data->objsense < 0 ? -1.0 : 1.0;
    std::uint64_t work = 0;
    for (std::int64_t k = 0; k < taken.count && status == 0; ++k) {
        const mip_node* node = taken.nodes.p[k];
        objval[k] = node->bound * objsense;
        bbeg[k] = bounds.count;
        rbeg[k] = rows.count;
        if ((status = node_changes_of(env, scratch, d, searched->data->ctype, node, changes)) != 0) break;
        for (std::int32_t c = 0; c < changes->count && status == 0; ++c) {
            const char kind = changes->kind[c];
            const double v = changes->value[c];
            const int* ind = nullptr;
            const double* val = nullptr;
            if ((status = map.column(changes->column[c], &ind, &val)) != 0) break;
            work += static_cast<std::uint64_t>(map.n) + 1;
            if (map.n == 1 && val[0] != 0.0)
                bounds.put(ind[0], val[0] > 0 ? kind : turned(kind), (v - map.offset) / val[0]);
            else if (map.n > 1)
                rows.put(map.n, ind, val, kind == 'L' ? 'G' : kind == 'U' ? 'L' : 'E', v - map.offset);
        }
        // The node's local cuts, read through the pool its list names, as
        // loading the node reads them.
        const node_cutref_set* cuts = node->ext != nullptr ? node->ext->cutrefs : nullptr;
        for (std::int32_t c = 0; c < node_cutref_count(cuts) && status == 0; ++c) {
            char kind = 0, cut_sense = 'L';
            int cut_status = 0, nnz = 0;
            double cut_rhs = 0.0;
            if ((status = cpool_list_copy_cut(env, cuts->cuts, c, &kind, &cut_status, &nnz, &cut_rhs, &cut_sense,
                                              cut_ind.p, cut_val.p)) != 0)
                break;
            const int* ind = nullptr;
            const double* val = nullptr;
            if ((status = map.row(nnz, cut_ind.p, cut_val.p, &ind, &val)) != 0) break;
            work += 2 * static_cast<std::uint64_t>(map.n) + 1;
            rows.put(map.n, ind, val, cut_sense, cut_rhs - map.offset);
        }
    }
    clk_charge_env(env, work);
    node_bdlist_free(env, &changes);
    lp_free(env, &scratch);
    if (status == 0) {
        if (nodecnt != nullptr) *nodecnt = taken.count;
        if (bcnt != nullptr) *bcnt = std::min(bounds.count, bounds.space);
        if (rcnt != nullptr) *rcnt = std::min(rows.count, rows.space);
        if (nzcnt != nullptr) *nzcnt = std::min(rows.nz, rows.nzspace);
        if (bsurplus != nullptr) *bsurplus = bspace - bounds.count;
        if (rsurplus != nullptr) *rsurplus = rspace - rows.count;
        if (nzsurplus != nullptr) *nzsurplus = nzspace - rows.nz;
        if (bspace < bounds.count || rspace < rows.count || nzspace < rows.nz) status = ZLMERR_NEGATIVE_SURPLUS;
    }
    if (status != 0) {
        // The search stays as it was.
        if (const int rc = taken.put_back(); rc != 0) return rc;
        return status;
    }
    if (lend != 0) return taken.lend();
    taken.release();
    return 0;
}

void mip_drop_lent_nodes(zlmenv* env, mip_solve_state* ss) {
    if (ss == nullptr) return;
    for (std::int64_t k = 0; k < ss->lent_count; ++k) {
        mipprog_node_removed(env, ss->stats, ss->lent_nodes[k], kRemovedAtBuffer);
        node_free(env, &ss->lent_nodes[k]);
    }
    mem_free_env(env, &ss->lent_nodes);
    ss->lent_count = ss->lent_capacity = ss->lent_pending_at = 0;
}

std::int64_t mip_lent_node_count(const zlmlp* lp) {
    const mip_solve_state* ss = search_state(bc_searched_problem(const_cast<zlmlp*>(lp)));
    return ss != nullptr ? ss->lent_count : 0;
}

namespace {

// A handed-back node better than every open node of the search (the node
// held apart and the tree, filed nodes included) goes first: it becomes
// the node held apart, and the node held there until now goes to the tree
// under its ordering key. A node tied with the search's best keeps the
// search's own order.
int return_best_lent(zlmenv* env, mip_solve_state* ss, mip_node* best) {
    double own = ss->tree->least_bound;
    if (ss->pending_node != nullptr) own = std::min(own, ss->pending_node->bound);
    if (!(best->bound < own - 1e-9 * (1.0 + std::fabs(own)))) return reinsert_taken(env, ss, best);
    // It stays counted as taken: it is searched next, as a node taken is.
    mip_node* held = ss->pending_node;
    ss->pending_node = best;
    // The statistics count the tree's open nodes, not the one held apart.
    mipprog_node_removed(env, ss->stats, best, kStatsNodeRemovedQuiet);
    if (held == nullptr) return 0;
    mipprog_node_added(env, ss->stats, held, kStatsNodeQuiet);
    if (tree_insert_node(env, ss, &held, tree_node_key(env, ss, held)) == 0 && held == nullptr) return 0;
    node_free(env, &held);
    return ZLMERR_NO_TREE;
}

}  // namespace

int mip_return_lent_nodes(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int64_t* ids) {
    mip_solve_state* ss = search_state(bc_searched_problem(lp));
    if (ss == nullptr) return count > 0 ? ZLMERR_NO_TREE : 0;
    int status = count < 0 || (count > 0 && ids == nullptr) ? ZLMERR_BAD_ARGUMENT : 0;
    if (status == 0 && count > 0 && ss->tree == nullptr) status = ZLMERR_NO_TREE;
    // Every id once and in range before anything moves, so that a bad list
    // leaves no node in two places.
    env_array<char> named(env, status == 0 && count > 0 ? ss->lent_count : 0);
    if (status == 0 && count > 0 && named.p == nullptr) status = ZLMERR_NO_MEMORY;
    for (std::int64_t k = 0; k < ss->lent_count && status == 0 && count > 0; ++k) named.p[k] = 0;
    for (std::int64_t k = 0; k < count && status == 0; ++k) {
        const std::int64_t id = ids[k];
        if (id < 0 || id >= ss->lent_count || named.p[id] != 0) status = ZLMERR_BAD_ARGUMENT;
        else named.p[id] = 1;
    }
    // The coordinator hands nodes back because they are among the best open
    // nodes of the whole distributed tree. The best of them is held apart
    // until the rest are in: when it is better than every open node the
    // search has of its own, it becomes the next node searched. Under its
    // ordering key alone a diving search could pass over it for a long time
    // while other searches run out of work below it.
    mip_node* best = nullptr;
    for (std::int64_t k = 0; k < count && status == 0; ++k) {
        const std::int64_t id = ids[k];
        mip_node* node = ss->lent_nodes[id];
        ss->lent_nodes[id] = nullptr;
        // The node the search held apart goes back to its place while it is
        // free; any other goes back under its ordering key, as a failed grab
        // puts it back.
        if (id + 1 == ss->lent_pending_at && ss->pending_node == nullptr) {
            ss->pending_node = node;
            continue;
        }
        if (best == nullptr || node->bound < best->bound) std::swap(best, node);
        if (node == nullptr) continue;
        if (int rc = reinsert_taken(env, ss, node); rc != 0) status = rc;
    }
    if (best != nullptr && status == 0) status = return_best_lent(env, ss, best);
    else if (best != nullptr && reinsert_taken(env, ss, best) != 0 && status == 0) status = ZLMERR_NO_TREE;
    clk_charge_env(env, static_cast<std::uint64_t>(ss->lent_count) + static_cast<std::uint64_t>(count > 0 ? count : 0));
    mip_drop_lent_nodes(env, ss);
    return status;
}

namespace {

// Bounds closer than this to each other, or to the value a removed column
// was fixed at, count as met.
constexpr double kLoadTol = 1e-6;

bool is_integral(char ctype) { return ctype == 'B' || ctype == 'I'; }

// Frees the search's open nodes, the one held apart included: a search of
// the whole problem built only to take up nodes of another search's tree
// covers those nodes already elsewhere, so its own would be solved twice.
int drop_open_nodes(zlmenv* env, mip_solve_state* ss) {
    std::uint64_t work = 1;
    // The open-node count is set anew by the load that follows.
    if (ss->pending_node != nullptr) node_free(env, &ss->pending_node);
    while (ss->tree != nullptr) {
        mip_node* node = nullptr;
        if (int rc = tree_take_node(env, ss, &node); rc != 0) return rc;
        if (node == nullptr) break;
        node_free(env, &node);
        ++work;
    }
    clk_charge_env(env, work);
    return 0;
}

}  // namespace

int mip_load_node(zlmenv* env, zlmlp* lp, int nbd, const int* ind, const char* lu, const double* bd, double objval,
                  int drop_open, int* outcome) {
    if (outcome == nullptr) return ZLMERR_NULL_POINTER;
    *outcome = kLoadNodeRefused;
    if (nbd < 0 || (nbd > 0 && (ind == nullptr || lu == nullptr || bd == nullptr))) return ZLMERR_BAD_ARGUMENT;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* od = lp->data;
    for (int k = 0; k < nbd; ++k) {
        if (ind[k] < 0 || ind[k] >= od->ncols) return ZLMERR_COL_INDEX_RANGE;
        if ((lu[k] != 'L' && lu[k] != 'U' && lu[k] != 'B') || std::isnan(bd[k])) return ZLMERR_BAD_ARGUMENT;
    }
    zlmlp* searched = bc_searched_problem(lp);
    mip_solve_state* ss = search_state(searched);
    // Only a search past its root, holding nothing apart and nothing lent,
    // can take the node up as one of its own; with drop_open the node held
    // apart goes with the rest of the search's open nodes once the node is in.
    if (ss == nullptr || ss->root_fractional < 0 || (ss->pending_node != nullptr && drop_open == 0) ||
        ss->lent_count != 0 ||
        searched->mip->node_desc == nullptr || searched->copy2 == nullptr || !ss->tree_search)
        return 0;
    const lp_data* d = searched->data;
    const std::int32_t n = d->ncols;
    env_array<double> lo(env, n), hi(env, n);
    env_array<int> touched(env, n);
    env_array<char> seen(env, n);
    const bool crushed = searched != lp;
    env_array<int> pind(env, crushed ? n + 1 : 0);
    env_array<double> pval(env, crushed ? n + 1 : 0);
    if (lo.p == nullptr || hi.p == nullptr || touched.p == nullptr || seen.p == nullptr ||
        (crushed && (pind.p == nullptr || pval.p == nullptr)))
        return ZLMERR_NO_MEMORY;
    std::fill(seen.p, seen.p + n, 0);
    std::int32_t ntouched = 0;
    std::uint64_t work = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(nbd);
    bool infeasible = false;
    // A bound on x_k through the form x_k = a.x'_j + offset: kept as the
    // tightest of each side on x'_j.
    auto put = [&](std::int32_t j, char kind, double v) {
        if (seen.p[j] == 0) {
            seen.p[j] = 1;
            touched.p[ntouched++] = j;
            lo.p[j] = d->lb[j];
            hi.p[j] = d->ub[j];
            // The search's own global bounds hold for every node it takes up.
            if (ss->global_lb != nullptr) lo.p[j] = std::max(lo.p[j], ss->global_lb[j]);
            if (ss->global_ub != nullptr) hi.p[j] = std::min(hi.p[j], ss->global_ub[j]);
        }
        const bool integral = is_integral(d->ctype != nullptr ? d->ctype[j] : 'C');
        if (kind == 'L' || kind == 'B') lo.p[j] = std::max(lo.p[j], integral ? std::ceil(v - kLoadTol) : v);
        if (kind == 'U' || kind == 'B') hi.p[j] = std::min(hi.p[j], integral ? std::floor(v + kLoadTol) : v);
    };
    for (int k = 0; k < nbd && !infeasible; ++k) {
        const int c = ind[k];
        const double v = bd[k];
        const double one = 1.0;
        int plen = 1;
        double offset = 0.0;
        const int* oind = &c;
        const double* oval = &one;
        int rc = 0;
        if (crushed) {
            rc = post_crush_form(env, lp, 1, &c, &one, &plen, &offset, pind.p, pval.p, 1);
            oind = pind.p, oval = pval.p;
            work += static_cast<std::uint64_t>(plen > 0 ? plen : 0) + 1;
        }
        if (rc != 0 && rc != ZLMERR_PRESLV_CRUSHFORM) return rc;
        if (rc == 0 && plen == 0) {
            // Removed at a fixed value: the bound holds there or the node is empty.
            if ((lu[k] != 'U' && v > offset + kLoadTol) || (lu[k] != 'L' && v < offset - kLoadTol)) infeasible = true;
            continue;
        }
        if (rc != 0 || plen != 1 || oval[0] == 0.0) {
            // Merged into other columns: only a bound the column's own
            // bounds imply can be left out.
            const bool implied = (lu[k] == 'U' || v <= od->lb[c] + kLoadTol) && (lu[k] == 'L' || v >= od->ub[c] - kLoadTol);
            if (!implied) {
                clk_charge_env(env, work);
                return 0;
            }
            continue;
        }
        const double a = oval[0];
        put(oind[0], a > 0 ? lu[k] : turned(lu[k]), (v - offset) / a);
    }
    for (std::int32_t t = 0; t < ntouched && !infeasible; ++t)
        if (lo.p[touched.p[t]] > hi.p[touched.p[t]] + kLoadTol) infeasible = true;
    clk_charge_env(env, work);
    if (infeasible) {
        *outcome = kLoadNodePruned;
        return 0;
    }
    // The node's changes from the searched problem's root bounds.
    int err = 0;
    bound_change_list* changes = node_bdlist_create(env, &err);
    if (changes == nullptr) return err != 0 ? err : ZLMERR_NO_MEMORY;
    int status = node_bdlist_reserve(env, changes, 2 * ntouched + 1);
    for (std::int32_t t = 0; t < ntouched && status == 0; ++t) {
        const std::int32_t j = touched.p[t];
        const char ct = d->ctype != nullptr ? d->ctype[j] : 'C';
        double stored = 0.0;
        if (lo.p[j] >= hi.p[j] - kLoadTol && (lo.p[j] > d->lb[j] || hi.p[j] < d->ub[j])) {
            status = node_bdlist_add(env, changes, j, 'B', ct, lo.p[j], &stored);
            continue;
        }
        if (lo.p[j] > d->lb[j]) status = node_bdlist_add(env, changes, j, 'L', ct, lo.p[j], &stored);
        if (status == 0 && hi.p[j] < d->ub[j]) status = node_bdlist_add(env, changes, j, 'U', ct, hi.p[j], &stored);
    }
    mip_node* node = status == 0 ? node_create(env) : nullptr;
    if (status == 0 && node == nullptr) status = ZLMERR_NO_MEMORY;
    if (status == 0) {
        const double objsense = d->objsense < 0 ? -1.0 : 1.0;
        node->bound = objval * objsense;
        node->parent_objective = node->bound;
        node->depth = 1;
        const node_changes in{changes, nullptr, nullptr, nullptr};
        status = node_encode(env, searched->copy2, searched->mip->node_desc, d->ctype, node, &in, 0);
    }
    node_bdlist_free(env, &changes);
    if (status == 0 && drop_open != 0) status = drop_open_nodes(env, ss);
    if (status != 0) {
        node_free(env, &node);
        return status;
    }
    ss->pending_node = node;
    // The node counts as open, as a child the search made would: a count
    // short of it reads as a search with nothing left, which a caller
    // pausing the search between nodes takes for one about to end. With its
    // own open nodes gone the node is the only one, whatever the count held.
    if (drop_open != 0) {
        mipprog_nodes_removed(env, ss->stats, mipprog_open_nodes(env, ss->stats));
        ss->progress.open_nodes = 1;
    }
    mipprog_node_added(env, ss->stats, node, kStatsNodeQuiet);
    // The search's bound so far covers its own region only: the node from
    // elsewhere lowers it to the node's, or the search would end at once as
    // closed. With its own open nodes gone the node is all it searches, and
    // its bound is the node's: a bound left at the root's would keep the
    // search from ever ending within its gap.
    const double bound = drop_open != 0 ? node->bound : std::min(ss->best_bound, node->bound);
    // The search has something left to do again: neither its state nor the
    // problem's may answer the next call with the outcome of the last one.
    // A search of the presolved copy answers the problem's bound queries
    // from the problem's own state, which still holds the bound the last
    // search ended with (an ended search's bound is its incumbent's). Left
    // there, a job stopped with this node's subtree open would report that
    // bound, and its coordinator would count the subtree as closed: both
    // states are lowered alike.
    auto lower = [drop_open, bound](mip_solve_state* st) {
        st->best_bound = drop_open != 0 ? bound : std::min(st->best_bound, bound);
        st->summary.best_bound = drop_open != 0 ? bound : std::min(st->summary.best_bound, bound);
        if (st->bounds != nullptr)
            mipprog_set_bound(st->bounds, drop_open != 0 ? bound : std::min(mipprog_bound_min_open(st->bounds), bound));
        st->final_status = 0;
    };
    lower(ss);
    if (lp->mip != nullptr && lp->mip->solve_state != nullptr && lp->mip->solve_state != ss)
        lower(lp->mip->solve_state);
    *outcome = kLoadNodeLoaded;
    return 0;
}

int mip_offer_solution(zlmenv* env, zlmlp* lp, int n, const double* x, int* accepted) {
    if (accepted == nullptr || x == nullptr) return ZLMERR_NULL_POINTER;
    *accepted = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (n != lp->data->ncols) return ZLMERR_BAD_ARGUMENT;
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(x[j])) return ZLMERR_BAD_ARGUMENT;
    zlmlp* searched = bc_searched_problem(lp);
    mip_solve_state* ss = search_state(searched);
    if (ss == nullptr || ss->incumbents == nullptr) return 0;
    const double v = qual_objective_value(lp, x, clk_current(env)) * (lp->data->objsense < 0 ? -1.0 : 1.0);
    // A point no better than the search's own incumbent teaches it nothing
    // (a presolved copy's store is compared after the crush).
    if (searched == lp && !(v < inc_get_objective_or_inf(ss->incumbents))) return 0;
    return inc_offer_outside(env, lp, searched, v, x, accepted);
}

}  // namespace zelmo
