// The status (rank) of each cut row of a workspace, read from the shared
// cut list the node LP's cut rows were loaded from.
//
// The node LP holds, after the model rows, the shared cuts in list order,
// but also rows that are no shared cut at all: the node's local cuts, its
// implication rows, cuts of the thread's own pool loaded at a node, rows
// left behind by a purge. A row is therefore given a cut's status only when
// its entries, sense and right-hand side are that cut's; every other row
// keeps 2100000000, which makes the derivations leave it alone, so a row
// that holds only in a subtree never enters a global cut.
#include <algorithm>
#include <cmath>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kNoStatus = kCutgenOriginMixed;
// List positions looked at past the expected one before a row is given up:
// enough to step over cuts a node purge took out of the LP but not out of
// the list, while the walk stays linear.
constexpr int kLookAhead = 4;

bool same_value(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// Kinds whose cuts hold only where they were found.
bool local_kind(int kind) { return kind == kCutLocalCover || kind == kCutLocalImplied || kind == kCutLocal; }

// Row i of the workspace against a cut: the cut's entries are scattered
// into dense (all zero on entry and on return).
bool row_is_cut(const cutgen_workspace* ws, std::int32_t i, const cut_record* c, double* dense, std::uint64_t* work) {
    const std::int32_t n = ws->ncols;
    const char sense = ws->sense[i];
    if (c->sense != sense || !same_value(ws->rhs[i], c->rhs)) return false;
    std::int32_t count = 0;
    for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i]; ++k)
        if (ws->row_ind[k] < n) ++count;
    *work += static_cast<std::uint64_t>(ws->row_end[i] - ws->row_beg[i]);
    if (count != c->nnz) return false;
    for (std::int32_t e = 0; e < c->nnz; ++e)
        if (c->ind[e] >= 0 && c->ind[e] < n) dense[c->ind[e]] = c->val[e];
    bool same = true;
    for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i] && same; ++k) {
        const std::int32_t j = ws->row_ind[k];
        if (j < n) same = dense[j] != 0.0 && same_value(ws->row_val[k], dense[j]);
    }
    for (std::int32_t e = 0; e < c->nnz; ++e)
        if (c->ind[e] >= 0 && c->ind[e] < n) dense[c->ind[e]] = 0.0;
    *work += 3u * static_cast<std::uint64_t>(c->nnz);
    return same;
}

// Marks the node's own rows (local cut references and local rows).
void mark_local_rows(const zlmlp* problem, std::int32_t m, std::int32_t* status) {
    const mip_ext* ext = problem != nullptr ? problem->mip : nullptr;
    const search_controls* c = ext != nullptr ? ext->controls : nullptr;
    if (c == nullptr) return;
    if (const node_cutref_set* refs = c->lp_cuts; refs != nullptr)
        for (std::int32_t k = 0; k < node_cutref_count(refs); ++k)
            if (refs->rows[k] >= 0 && refs->rows[k] < m) status[refs->rows[k]] = -1;
    for (std::int32_t k = 0; k < c->lp_local_count; ++k)
        if (c->lp_local_rows[k] >= 0 && c->lp_local_rows[k] < m) status[c->lp_local_rows[k]] = -1;
}

}  // namespace

int cutgen_cut_row_statuses(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const mip_solve_state* state) {
    const std::int32_t m0 = ws->nmodel_rows, m = ws->nrows;
    if (m <= m0 || state == nullptr || state->cut_set_shared == nullptr) return 0;
    const cut_pool_set* set = state->cut_set_shared;
    const cut_index_list* list = cpool_set_is_private(set) ? cpool_parent_shared_list(set) : cpool_shared_list(set);
    if (list == nullptr || list->pool == nullptr) return 0;
    double* dense = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(std::max(ws->ncols, 1)),
                                                        sizeof(double)));
    if (dense == nullptr) return 1001;
    std::int32_t* status = ws->row_cut_status;
    for (std::int32_t i = m0; i < m; ++i) status[i] = 0;
    mark_local_rows(problem, m, status);
    std::uint64_t work = static_cast<std::uint64_t>(m - m0);
    cut_pool* pool = list->pool;
    cpool_lock_read(env, pool);
    std::int32_t next = 0;
    for (std::int32_t i = m0; i < m; ++i) {
        if (status[i] < 0) {
            status[i] = kNoStatus;
            continue;
        }
        status[i] = kNoStatus;
        for (std::int32_t d = 0; d < kLookAhead && next + d < list->count; ++d) {
            const std::int32_t p = list->entries[next + d];
            const cut_record* c = p >= 0 && p < pool->count ? pool->items[p] : nullptr;
            if (c == nullptr || !row_is_cut(ws, i, c, dense, &work)) continue;
            status[i] = c->status < 0 || local_kind(c->kind) ? kNoStatus : c->status;
            next += d + 1;
            break;
        }
    }
    cpool_unlock(pool);
    mem_free_env(env, &dense);
    clk_charge(clk_current(env), work);
    return 0;
}

}  // namespace zelmo
