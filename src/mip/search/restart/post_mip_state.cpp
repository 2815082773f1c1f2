// The MIP state across a nested presolve.
//
// A root restart presolves the reduced problem once more. Its presolve
// state (inner) is then folded into the original problem's (outer): the
// inner substitution records are renumbered into the original column
// space and put in front of the outer ones, the maps are composed, and the
// newer reduced problem replaces the older one. Afterwards crush and
// uncrush go from the original problem straight to the newest reduced
// problem and give what the two steps would.
//
// What the search learnt about the older problem (cuts, root cliques,
// implications, learned bound-literal rows, value lattices) is carried
// into the newer one through the older presolve's column status map before
// the fold. A restart runs presolve rounds: after each nested presolve
// that still shrinks the problem enough, the newer problem is prepared and
// probed like a root and presolved again.
#include "mip/search/restart/post_mip_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/debug_solution.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/heur/root_task_runner.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "mip/value_lattice.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int mpre_presolve(zlmenv* env, zlmlp* lp, int mode);
int chg_flush(zlmenv* env, zlmlp* lp);

namespace {

constexpr int kParamPreLinear = 1058, kParamRangeCols = 1079, kParam2145 = 2145;
// The presolve passes a MIP run skips (bit 56: binary SOS1 sets as rows),
// and the knapsack timing word a round resets.
constexpr int kParamSkipPasses = 2189, kParamKnapsackTiming = 2201;
constexpr std::uint64_t kSkipSos1Rows = std::uint64_t{1} << 56;

// The settings a nested presolve changes, put back on every path.
struct nested_frame {
    zlmenv* env;
    int prelinear, range_cols, p2145;
    explicit nested_frame(zlmenv* e)
        : env(e),
          prelinear(param_int(e, kParamPreLinear)),
          range_cols(param_int(e, kParamRangeCols)),
          p2145(param_int(e, kParam2145)) {}
    ~nested_frame() {
        param_set_int(env, kParamPreLinear, prelinear);
        param_set_int(env, kParamRangeCols, range_cols);
        param_set_int(env, kParam2145, p2145);
    }
};

// Renumbers one inner record into the outer column space.
void translate_record(postsolve_record* r, const std::int32_t* outer_of) {
    r->col = outer_of[r->col];
    if (r->nterms < 1) return;
    const std::int32_t code = r->ind[0];
    if (code == kSubstDuplicateSplit || code == kSubstDuplicateFree) {
        r->ind[2] = outer_of[r->ind[2]];
        return;
    }
    for (std::int32_t p = 0; p < r->nterms; ++p)
        if (r->ind[p] >= 0) r->ind[p] = outer_of[r->ind[p]];
}

// The solve state of the newer reduced problem, made (with its MIP
// extension) when missing; the root of the next pass takes it over.
int newer_state(zlmenv* env, zlmlp* newer, mip_solve_state** out) {
    if (newer->mip == nullptr)
        if (int e = mip_ext_create(env, newer); e != 0) return e;
    if (newer->mip->solve_state == nullptr)
        if (int e = bc_state_create(env, newer, 0, 1, nullptr); e != 0) return e;
    *out = newer->mip->solve_state;
    return 0;
}


// The inner presolve's value lattice met into the outer one: a column the
// outer presolve kept is the inner presolve's column col_map[j], whose
// values are the same, so what either lattice knows of it holds for both.
void carry_lattice(zlmenv* env, presolve_state* outer, const presolve_state* inner, std::int32_t n0) {
    const value_lattice* in = inner->col_lattice;
    value_lattice* out = outer->col_lattice;
    if (in == nullptr || out == nullptr) return;
    const double* from = in->entries;
    double* to = out->entries;
    const std::int32_t limit = std::min(n0, out->n);
    for (std::int32_t j = 0; j < limit; ++j) {
        const std::int32_t k = outer->col_map[j];
        if (k < 0 || k >= in->n || from[2 * k] <= 0) continue;
        int changed = 0, conflict = 0;
        mpre_lattice_meet(env, to, j, &changed, &conflict, from[2 * k], from[2 * k + 1]);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(limit));
}

}  // namespace

int post_nested_presolve_supported(const zlmlp* lp, const zlmlp* red) {
    if (lp == nullptr || red == nullptr || lp->presolve == nullptr || lp->presolve->reduced_lp != red) return 0;
    const lp_data* d = red->data;
    if (d == nullptr || !lp_is_mip(red) || d->ncols_rng > d->ncols) return 0;
    if (red->reform_head != nullptr || red->presolve != nullptr) return 0;
    if (lp_has_qobj_type(red) || lp_has_qconstr_type(red) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp))
        return 0;
    if (d->indicators != nullptr) return 0;
    return 1;
}

int post_fold_nested_presolve(zlmenv* env, zlmlp* lp) {
    presolve_state* outer = lp->presolve;
    zlmlp* red = outer != nullptr ? outer->reduced_lp : nullptr;
    presolve_state* inner = red != nullptr ? red->presolve : nullptr;
    if (inner == nullptr) return kNestedWrongShape;
    // The inner presolve's own original problem is red; what it appended
    // follows red's columns and rows.
    const std::int32_t added_cols = inner->cols_added, added_rows = inner->rows_added;
    if (inner->setup_cols != red->data->ncols || inner->orig_cols != inner->setup_cols + added_cols ||
        inner->orig_rows != red->data->nrows + added_rows)
        return kNestedWrongShape;
    const std::int32_t n0 = outer->orig_cols, m0 = outer->orig_rows;
    const std::int32_t n1 = inner->orig_cols;
    if (added_cols > INT32_MAX - n0 || added_rows > INT32_MAX - m0) return ZLMERR_LIMITS_TOO_BIG;
    // Room in the outer maps for what the inner presolve appended.
    mem_allocator* a = env_allocator(env);
    if (const std::int64_t need = static_cast<std::int64_t>(n0) + added_cols;
        need > std::max(outer->col_cap, outer->col_map_space)) {
        if (blk_resize(a, &outer->col_map, need) != 0) return ZLMERR_NO_MEMORY;
        outer->col_map_space = static_cast<std::int32_t>(need);
    }
    if (const std::int64_t need = static_cast<std::int64_t>(m0) + added_rows;
        need > std::max(outer->row_cap, outer->row_map_space)) {
        if (blk_resize(a, &outer->row_map, need) != 0) return ZLMERR_NO_MEMORY;
        outer->row_map_space = static_cast<std::int32_t>(need);
    }
    if (outer->col_lattice != nullptr)
        if (int rc = mpre_lattice_resize(env, outer->col_lattice, n0 + added_cols); rc != 0) return rc;
    env_array<std::int32_t> outer_of(env, n1);
    if (outer_of.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(outer_of.p, outer_of.p + n1, -1);
    for (std::int32_t j = 0; j < n0; ++j)
        if (const std::int32_t k = outer->col_map[j]; k >= 0 && k < n1) outer_of[k] = j;
    for (std::int32_t k = 0; k < inner->setup_cols; ++k)
        if (outer_of[k] < 0) return kNestedWrongShape;
    carry_lattice(env, outer, inner, n0);
    // Each appended column becomes the next new column of the outer space.
    for (std::int32_t t = 0; t < added_cols; ++t) {
        outer->col_map[n0 + t] = inner->setup_cols + t;
        outer_of[inner->setup_cols + t] = n0 + t;
    }
    for (std::int32_t t = 0; t < added_rows; ++t) outer->row_map[m0 + t] = red->data->nrows + t;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n0 + n1);
    const lp_data* rd = red->data;
    // Columns the inner presolve left at a bound of red: red's bounds are
    // not the original problem's (the root tightened them), so each gets a
    // fixing record of its own, newest of all.
    postsolve_record* fixings = nullptr;
    postsolve_record* fixings_tail = nullptr;
    for (std::int32_t j = 0; j < n0; ++j) {
        const std::int32_t k = outer->col_map[j];
        if (k < 0) continue;
        const std::int32_t s = inner->col_map[k];
        if (s != kColAtLower && s != kColAtUpper && s != kColRemovedAtLower && s != kColRemovedAtUpper) continue;
        postsolve_record* r = pre_push_postsolve(env, inner, 0);
        if (r == nullptr) return ZLMERR_NO_MEMORY;
        r->col = j;
        r->nterms = kSubstFixing;
        r->value = s == kColAtLower || s == kColRemovedAtLower ? rd->lb[k] : rd->ub[k];
        r->next = fixings;
        if (fixings == nullptr) fixings_tail = r;
        fixings = r;
    }
    // The inner records in the outer column space, in front of the outer
    // ones.
    postsolve_record* inner_tail = nullptr;
    for (postsolve_record* r = inner->subst_list; r != nullptr; r = r->next) {
        translate_record(r, outer_of.p);
        work += 3 + static_cast<std::uint64_t>(r->nterms > 0 ? r->nterms : 0);
        inner_tail = r;
    }
    postsolve_record* head = outer->subst_list;
    if (inner_tail != nullptr) {
        inner_tail->next = head;
        head = inner->subst_list;
    }
    if (fixings_tail != nullptr) {
        fixings_tail->next = head;
        head = fixings;
    }
    outer->subst_list = head;
    inner->subst_list = nullptr;
    // The inner chunks now hold outer records.
    if (inner->chunk_list != nullptr) {
        pool_chunk_node* last = inner->chunk_list;
        while (last->next != nullptr) last = last->next;
        last->next = outer->chunk_list;
        outer->chunk_list = inner->chunk_list;
        inner->chunk_list = nullptr;
        if (inner->pool != nullptr) {
            inner->pool->rec_chunk = nullptr;
            inner->pool->dbl_chunk = nullptr;
            inner->pool->int_chunk = nullptr;
        }
    }
    // Composed maps.
    for (std::int32_t j = 0; j < n0 + added_cols; ++j) {
        std::int32_t& k = outer->col_map[j];
        if (k < 0) continue;
        const std::int32_t s = inner->col_map[k];
        // A column of red at one of red's bounds has its fixing record; an
        // appended column keeps its status, which gives 0 as in one step.
        const bool at_bound = s == kColAtLower || s == kColAtUpper || s == kColRemovedAtLower || s == kColRemovedAtUpper;
        k = at_bound && j < n0 ? kColByRecord : s;
    }
    for (std::int32_t i = 0; i < m0 + added_rows; ++i) {
        std::int32_t& r = outer->row_map[i];
        if (r >= 0) r = r < inner->orig_rows ? inner->row_map[r] : -1;
    }
    if (outer->sos_info != nullptr) {
        for (std::int32_t t = 0; t < outer->sos_count; ++t) {
            std::int32_t& k = outer->sos_info[t];
            if (k >= 0) k = inner->sos_info != nullptr && k < inner->sos_count ? inner->sos_info[k] : -1;
        }
    }
    work += 2 * static_cast<std::uint64_t>(m0 + outer->sos_count);
    outer->rows_removed += inner->rows_removed;
    outer->cols_removed += inner->cols_removed;
    outer->coefs_changed += inner->coefs_changed;
    outer->substitutions += inner->substitutions;
    outer->bound_changes += inner->bound_changes;
    outer->nested_folds += 1;
    outer->orig_cols = n0 + added_cols;
    outer->cols_added += added_cols;
    outer->orig_rows = m0 + added_rows;
    outer->rows_added += added_rows;
    // The newer reduced problem answers to the original problem.
    // A progress look from another thread follows outer->reduced_lp under
    // the registry lock: the swap and the free hold it too, so the look
    // sees the older problem whole or the newer one.
    thr_state_registry_hold hold;
    zlmlp* newer = inner->reduced_lp;
    const std::uint64_t newer_serial = inner->reduced_serial;
    inner->reduced_lp = nullptr;
    pre_free_state(env, red);
    lp_free(env, &outer->reduced_lp);
    outer->reduced_lp = newer;
    outer->reduced_serial = newer_serial;
    // Its owner references named red, which is gone.
    if (newer != nullptr) {
        newer->origin = lp;
        newer->base = lp->base;
        newer->user_origin = lp->user_origin;
    }
    pre_drop_crush_caches(env, outer);
    clk_charge_env(env, work);
    return 0;
}

int post_carry_cuts(zlmenv* env, zlmlp* red, zlmlp* newer, std::int32_t* carried) {
    if (carried != nullptr) *carried = 0;
    const mip_solve_state* rs = red != nullptr && red->mip != nullptr ? red->mip->solve_state : nullptr;
    const cut_pool_set* from = rs != nullptr ? rs->cut_set_shared : nullptr;
    if (from == nullptr || newer == nullptr || red->presolve == nullptr || red->presolve->reduced_lp != newer) return 0;
    // The shared list, or the first thread's pool while the list is empty.
    const cut_index_list* list = cpool_shared_list(from);
    const cut_pool* pool = cpool_thread_pool(from, 0);
    const bool by_list = list != nullptr && cpool_list_count(list) > 0;
    const int count = by_list ? cpool_list_count(list) : pool != nullptr ? pool->count : 0;
    if (count == 0) return 0;
    const lp_data* nd = newer->data;
    env_array<int> ind(env, nd->ncols + 1);
    env_array<double> val(env, nd->ncols + 1);
    if (ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    cut_pool_set* to = nullptr;
    std::int32_t added = 0;
    std::uint64_t work = static_cast<std::uint64_t>(count);
    for (int p = 0; p < count; ++p) {
        cut_record* cut = nullptr;
        if ((by_list ? cpool_list_cut_at(list, p, &cut) : cpool_cut_at(pool, p, &cut)) != 0 || cut == nullptr ||
            cut->status < 0 || cut->nnz <= 0)
            continue;
        work += static_cast<std::uint64_t>(cut->nnz);
        int n = 0;
        double offset = 0;
        const int rc = post_crush_form(env, red, cut->nnz, cut->ind, cut->val, &n, &offset, ind.p, val.p, 1);
        // A cut over columns the crush cannot express stays behind.
        if (rc == ZLMERR_PRESLV_CRUSHFORM) continue;
        if (rc != 0) return rc;
        double rhs = cut->rhs - offset;
        std::int32_t nnz = n;
        if (cut->sense == 'L' && nnz > 0) {
            int changed = 0;
            cut_tighten_row(env, nd->ctype, nd->lb, nd->ub, 1, &nnz, &rhs, ind.p, val.p, nullptr, &changed);
        }
        // An empty row says nothing about the newer problem.
        if (nnz == 0) continue;
        if (to == nullptr) {
            mip_solve_state* ns = nullptr;
            if (int e = newer_state(env, newer, &ns); e != 0) return e;
            if (ns->cut_set_shared == nullptr)
                if (int e = cpool_set_create(env, nd->nrows, 1, &ns->cut_set_shared); e != 0) return e;
            to = ns->cut_set_shared;
        }
        int dup = 0, position = -1, rejected = 0;
        if (int e = cpool_add_cut(env, to, 0, cut->kind, cut->status, nnz, rhs, 1e75, cut->sense, ind.p, val.p, &dup,
                                  &position, &rejected);
            e != 0)
            return e;
        if (!rejected && !dup) ++added;
    }
    clk_charge_env(env, work);
    if (carried != nullptr) *carried = added;
    return 0;
}

int post_carry_state_cliques(zlmenv* env, zlmlp* red, zlmlp* newer, std::int32_t* carried) {
    if (carried != nullptr) *carried = 0;
    const mip_solve_state* rs = red != nullptr && red->mip != nullptr ? red->mip->solve_state : nullptr;
    const clique_table* from = rs != nullptr ? rs->root_cliques : nullptr;
    if (from == nullptr || clq_get_count(from) == 0 || newer == nullptr || red->presolve == nullptr) return 0;
    const std::int32_t* status = nullptr;
    if (int rc = post_get_column_maps(env, red, &status, nullptr); rc != 0) return rc;
    mip_solve_state* ns = nullptr;
    if (int rc = newer_state(env, newer, &ns); rc != 0) return rc;
    const bool made = ns->root_cliques == nullptr;
    if (made)
        if (int rc = clq_create(env, &ns->root_cliques, newer->data->ncols, 1, nullptr); rc != 0) return rc;
    std::int32_t added = 0;
    if (int rc = post_carry_cliques(env, from, status, red->data->lb, red->data->ub, ns->root_cliques, &added); rc != 0)
        return rc;
    if (added == 0 && made) {
        // An empty table would tell the root that cliques were looked for.
        clq_free(env, &ns->root_cliques);
        return 0;
    }
    if (int rc = clq_reduce_by_bounds(env, ns->root_cliques, newer->data->lb, newer->data->ub); rc != 0) return rc;
    if (carried != nullptr) *carried = added;
    return 0;
}

int post_carry_implications(zlmenv* env, zlmlp* red, zlmlp* newer, std::int64_t* carried) {
    if (carried != nullptr) *carried = 0;
    const mip_solve_state* rs = red != nullptr && red->mip != nullptr ? red->mip->solve_state : nullptr;
    const auto* from = rs != nullptr ? static_cast<const implication_table*>(rs->parts[kPartImplTable].current)
                                     : nullptr;
    const std::int64_t count = from != nullptr ? impl_count(from) : 0;
    if (count == 0 || newer == nullptr || red->presolve == nullptr) return 0;
    const std::int32_t* status = nullptr;
    if (int rc = post_get_column_maps(env, red, &status, nullptr); rc != 0) return rc;
    mip_solve_state* ns = nullptr;
    if (int rc = newer_state(env, newer, &ns); rc != 0) return rc;
    const lp_data* nd = newer->data;
    if (ns->parts[kPartImplTable].current == nullptr)
        if (int rc = impl_create_for_state(env, ns, nd->nrows, nd->ncols); rc != 0) return rc;
    auto* to = static_cast<implication_table*>(ns->parts[kPartImplTable].current);
    const std::int32_t rn = red->data->ncols;
    std::int64_t added = 0;
    for (std::int64_t pos = 0; pos < count; ++pos) {
        std::int32_t b = -1, v = 0, t = -1, source = 0;
        char kind = 0;
        double beta = 0;
        impl_entry_at(from, pos, &b, &v, &t, &kind, &beta, &source);
        // Deleted entries carry a bound of magnitude 1e75; targets past the
        // columns are row slacks, which the newer problem numbers anew.
        if (std::fabs(beta) >= 1e75 || b < 0 || b >= rn || t < 0 || t >= rn) continue;
        const std::int32_t nb = status[b], nt = status[t];
        if (nb < 0 || nt < 0 || nd->ctype[nb] != 'B' || nd->ctype[nt] == 'B') continue;
        // Only what says more than the newer problem's own bounds.
        if (kind == 'U' && !(beta < nd->ub[nt] - 1e-6 && nd->ub[nt] < 1e10)) continue;
        if (kind == 'L' && !(beta > nd->lb[nt] + 1e-6 && nd->lb[nt] > -1e10)) continue;
        if (int rc = impl_add(env, to, nd->lb, nd->ub, nb, nt, beta, nd->ctype[nt], kind, v, source); rc != 0)
            return rc;
        ++added;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(count));
    if (carried != nullptr) *carried = added;
    return 0;
}

int post_mip_nested_presolve(zlmenv* env, zlmlp* lp, zlmlp* red) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    if (!lp_is_mip(lp)) return ZLMERR_NOT_MIP;
    nested_frame frame(env);
    presolve_state* outer = lp->presolve;
    if (red == nullptr) {
        if (outer == nullptr) return mpre_presolve(env, lp, 0);
        if (outer->reduced_lp == nullptr) return 0;
        red = outer->reduced_lp;
        if (!lp_is_mip(red)) return kNestedWrongShape;
    } else if (outer == nullptr || outer->reduced_lp == nullptr || !lp_is_valid(red) || !lp_is_mip(red) ||
               red->data->ncols != outer->reduced_lp->data->ncols) {
        return kNestedWrongShape;
    }
    if (red != outer->reduced_lp || !post_nested_presolve_supported(lp, red)) return kNestedWrongShape;
    if (int rc = chg_flush(env, red); rc != 0) return rc;
    if (int rc = mpre_presolve(env, red, 1); rc != 0) {
        pre_free_state(env, red);
        return rc;
    }
    if (red->presolve == nullptr) return 0;
    // The newer problem answers to the original problem from the start:
    // a state made for it now (by the cut carry) sizes its pool by the
    // original problem's columns.
    if (zlmlp* newer = red->presolve->reduced_lp; newer != nullptr) {
        newer->origin = lp;
        newer->base = lp->base;
        newer->user_origin = lp->user_origin;
    }
    // What the search learnt about red, in the newer problem's columns. The
    // sets become rows and the learnt bounds are written before anything
    // holds the newer problem's rows or bounds.
    zlmlp* newer = red->presolve->reduced_lp;
    dbgsol_nested_presolve(env, red, newer);
    int rc = newer != nullptr ? post_sos1_rows(env, red, newer, nullptr) : 0;
    if (rc == 0) rc = brow_store_translate(env, red, newer, nullptr);
    if (rc == 0) rc = post_carry_cuts(env, red, newer, nullptr);
    if (rc == 0) rc = post_carry_state_cliques(env, red, newer, nullptr);
    if (rc == 0) rc = post_carry_implications(env, red, newer, nullptr);
    if (rc != 0) {
        pre_free_state(env, red);
        return rc;
    }
    if (int rc = post_fold_nested_presolve(env, lp); rc != 0) {
        pre_free_state(env, red);
        return rc;
    }
    return 0;
}

int post_carry_incumbents(zlmenv* env, zlmlp* lp, zlmlp* red, int slot, int* accepted) {
    if (accepted != nullptr) *accepted = 0;
    mip_solve_state* rs = red != nullptr && red->mip != nullptr ? red->mip->solve_state : nullptr;
    if (rs == nullptr || rs->incumbents == nullptr || lp->presolve == nullptr) return 0;
    incumbent_store* from = rs->incumbents;
    if (inc_values_stale(from) || !inc_has_x(from)) return 0;
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    if (lp->mip->solve_state == nullptr)
        if (int rc = bc_state_create(env, lp, 0, 1, nullptr); rc != 0) return rc;
    mip_solve_state* own = lp->mip->solve_state;
    const std::int32_t rn = std::max(red->data->ncols_rng, red->data->ncols);
    const std::int32_t n = lp->presolve->orig_cols;
    env_array<double> xr(env, rn);
    env_array<double> x(env, n);
    if (xr.p == nullptr || x.p == nullptr) return ZLMERR_NO_MEMORY;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    bool any = false;
    // One solution of red mapped back and offered; a point the original
    // model refuses is passed over.
    auto offer = [&]() -> int {
        if (int rc = mpre_uncrush_incumbent(env, lp, xr.p, rn, x.p, n); rc != 0) return rc;
        const double objective = qual_objective_value(lp, x.p, clk_current(env)) * sense;
        int taken = 0;
        if (int rc = inc_submit(own->incumbents, env, lp, lp, own->pool, slot, objective, 0, 0, 0, 0, 0, x.p, 0, 0,
                                nullptr, 0, nullptr, nullptr, 1, 1, &taken);
            rc != 0)
            return rc;
        if (taken) {
            inc_promote_slot(env, own->incumbents, slot);
            any = true;
        }
        return 0;
    };
    const int kept = inc_get_history_used(from);
    for (int k = kept - 1; k >= 0; --k) {
        double obj = 0;
        if (inc_get_history_entry(env, from, k, xr.p, &obj) != 0) continue;
        if (int rc = offer(); rc != 0) return rc;
    }
    if (int rc = inc_copy_x(env, from, xr.p); rc == 0) {
        if (int rc2 = offer(); rc2 != 0) return rc2;
    }
    if (accepted != nullptr) *accepted = any ? 1 : 0;
    return 0;
}

int post_probe_mode(const zlmlp* lp, int probe) {
    if (probe != 0) return probe;
    const lp_data* d = lp->data;
    bool semi = false;
    if (d->ctype != nullptr)
        for (std::int32_t j = 0; j < d->ncols && !semi; ++j) semi = d->ctype[j] == 'S' || d->ctype[j] == 'N';
    if (d->indicators != nullptr || semi || post_has_binary_sos1(lp)) return 1;
    return static_cast<std::int64_t>(d->ncols) > 5 * static_cast<std::int64_t>(d->nrows) + 1000 ? -1 : 0;
}

int post_mip_presolve_rounds(zlmenv* env, zlmlp* lp, int probe, clk_timer* timer, double frac,
                             double step, int* folds) {
    if (folds != nullptr) *folds = 0;
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    struct timing_frame {
        zlmenv* env;
        int saved;
        ~timing_frame() { param_set_int(env, kParamKnapsackTiming, saved); }
    } timing{env, param_int(env, kParamKnapsackTiming)};
    const bool sos_rows = (static_cast<std::uint64_t>(param_long(env, kParamSkipPasses)) & kSkipSos1Rows) == 0;
    int rounds = 0;
    if (lp->presolve == nullptr) {
        if (int rc = mpre_presolve(env, lp, 1); rc != 0) return rc;
        rounds = 1;
        param_set_int(env, kParamKnapsackTiming, -1);
    }
    zlmlp* red = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
    if (red == nullptr || red->miqp_side != nullptr || !post_nested_presolve_supported(lp, red)) return 0;
    int mode = post_probe_mode(red, probe);
    if (mode < 0) rounds = 1;
    int heuristics = bc_block_submips_allowed(env, red) ? 1 : 0;
    const std::uint64_t entry_ticks = clk_count(clk_current(env));
    const mip_solve_state* first_state = red->mip != nullptr ? red->mip->solve_state : nullptr;
    const std::int32_t restarts = first_state != nullptr ? first_state->summary.restarts : 0;
    const int first_round = rounds;
    while (true) {
        const std::int32_t ncols = red->data->ncols;
        lp_unscale(env, red);
        mip_solve_state* rs = red->mip != nullptr ? red->mip->solve_state : nullptr;
        // The sets' own scan finds the binary type-'1' sets; a problem with
        // none is left as it is.
        if (rs == nullptr && sos_rows)
            if (int rc = post_sos1_rows(env, lp, red, nullptr); rc != 0) return rc;
        const int probed = rounds >= 1 ? mode : -1;
        int rc = 0;
        if (rs == nullptr || red->mip->controls == nullptr) rc = bc_presolve_round_prepare(env, lp, red, restarts);
        // The tasks that need no threads run once, on the first problem of
        // the rounds (nothing when the solve ran them already).
        if (rc == 0 && rounds == first_round) {
            int ran = 0;
            rc = root_tasks_run(env, lp, red, timer, 1, nullptr, nullptr, &ran, nullptr);
        }
        if (rc == 0) rc = bc_presolve_round_probe(env, red, probed);
        if (rc == 0) rc = bc_presolve_round_symmetry(env, lp, red);
        if (rc == 0 && rounds > 0 && heuristics) {
            const auto spent = static_cast<std::int64_t>(clk_count(clk_current(env)) - entry_ticks);
            rc = bc_presolve_round_submip(env, lp, red, spent, &heuristics);
        }
        rs = red->mip != nullptr ? red->mip->solve_state : nullptr;
        // What the round found goes back to the original problem first, also
        // when the round proved that nothing better is left (101, 103) or
        // stopped on a limit: a point its sub-MIP found is the user's.
        const bool mip_end = rc > 100 && rc < 1000;
        if (rc != 0 && !mip_end) return rc;
        if (int carry = post_carry_incumbents(env, lp, red, -1, nullptr); carry != 0) return carry;
        if (rc != 0) return rc;
        // The bounds the round proved become the problem's, but none that
        // holds an integer column past the integer limit: the search refuses
        // such a problem, and on an infeasible row set the root's bounds
        // climb without end (a free integer column pushed to -2.39e9 here
        // refused a problem whose relaxation has no point with 3018).
        if (rs->global_lb != nullptr && rs->global_ub != nullptr && rs->global_count >= ncols) {
            lp_data* d = red->data;
            for (std::int32_t j = 0; j < ncols; ++j) {
                const bool integer = d->ctype != nullptr && d->ctype[j] != 'C';
                if (!(integer && rs->global_lb[j] > kMipIntegerLimit)) d->lb[j] = std::max(d->lb[j], rs->global_lb[j]);
                if (!(integer && rs->global_ub[j] < -kMipIntegerLimit)) d->ub[j] = std::min(d->ub[j], rs->global_ub[j]);
            }
            clk_charge_env(env, 4 * static_cast<std::uint64_t>(ncols));
        }
        rc = post_mip_nested_presolve(env, lp, red);
        // A later round whose problem presolve cannot take again ends the
        // rounds with what the earlier ones made.
        if (rc == kNestedWrongShape && rounds > first_round) return 0;
        if (rc != 0) return rc;
        if (folds != nullptr) ++*folds;
        param_set_int(env, kParamKnapsackTiming, -1);
        red = lp->presolve->reduced_lp;
        if (red == nullptr) return 0;
        // Another round only while presolve keeps paying: the shrink asked
        // for grows with each round. The problem left is then nearly the one
        // this round probed: the root need not probe it again.
        if (rounds > 0) {
            if (!(red->data->ncols < (1.0 - frac) * ncols)) {
                if (probed < 0) return 0;
                mip_solve_state* ns = nullptr;
                if (int e = newer_state(env, red, &ns); e != 0) return e;
                ns->round_probed = std::max(ns->round_probed, probed + 1);
                return 0;
            }
            frac += step;
        }
        if (!post_nested_presolve_supported(lp, red)) return 0;
        mode = post_probe_mode(red, probe);
        ++rounds;
    }
}

namespace {

// Whether set t is a nonempty type-'1' set of binaries, read up to its first
// member that is no binary; the members read are added to *scanned.
bool binary_sos1(const sos_data* sos, const char* ctype, std::int32_t t, std::int64_t* scanned) {
    bool binary = sos->type[t] == '1' && sos->begin[t + 1] > sos->begin[t];
    for (std::int64_t p = sos->begin[t]; p < sos->begin[t + 1] && binary; ++p) {
        ++*scanned;
        binary = ctype[sos->index[p]] == 'B';
    }
    return binary;
}

}  // namespace

int post_has_binary_sos1(const zlmlp* lp) {
    const sos_data* sos = lp != nullptr && lp->data != nullptr ? lp->data->sos : nullptr;
    const char* ctype = lp != nullptr && lp->data != nullptr ? lp->data->ctype : nullptr;
    if (sos == nullptr || ctype == nullptr) return 0;
    std::int64_t scanned = 0;
    for (std::int32_t t = 0; t < sos->count; ++t)
        if (binary_sos1(sos, ctype, t, &scanned)) return 1;
    return 0;
}

int post_sets_all_binary_sos1(const zlmlp* lp) {
    const sos_data* sos = lp != nullptr && lp->data != nullptr ? lp->data->sos : nullptr;
    if (sos == nullptr || sos->count == 0) return 1;
    const char* ctype = lp->data->ctype;
    if (ctype == nullptr) return 0;
    std::int64_t scanned = 0;
    for (std::int32_t t = 0; t < sos->count; ++t)
        if (!binary_sos1(sos, ctype, t, &scanned)) return 0;
    return 1;
}

int post_sos1_rows(zlmenv* env, zlmlp* lp, zlmlp* red, int* added) {
    if (added != nullptr) *added = 0;
    const sos_data* sos = red != nullptr && red->data != nullptr ? red->data->sos : nullptr;
    const char* ctype = sos != nullptr ? red->data->ctype : nullptr;
    if (sos == nullptr || sos->count == 0 || ctype == nullptr) return 0;
    const std::int32_t count = sos->count;
    env_array<int> marks(env, count);
    if (marks.p == nullptr) return ZLMERR_NO_MEMORY;
    // The marks are the check: a set is read up to its first member that is
    // no binary, and without a binary type-'1' set nothing else is done.
    std::int32_t rows = 0;
    std::int64_t nz = 0, scanned = 0;
    for (std::int32_t t = 0; t < count; ++t) {
        const bool binary = binary_sos1(sos, ctype, t, &scanned);
        marks[t] = binary ? 1 : 0;
        if (!binary) continue;
        ++rows;
        nz += sos->begin[t + 1] - sos->begin[t];
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count + scanned));
    if (rows == 0) return 0;
    env_array<std::int64_t> beg(env, rows + 1);
    env_array<std::int32_t> ind(env, nz);
    env_array<double> val(env, nz);
    env_array<double> rhs(env, rows);
    env_array<char> sense(env, rows);
    if (beg.p == nullptr || ind.p == nullptr || val.p == nullptr || rhs.p == nullptr || sense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t row = 0;
    std::int64_t at = 0;
    for (std::int32_t t = 0; t < count; ++t) {
        if (marks[t] == 0) continue;
        beg[row] = at;
        for (std::int64_t p = sos->begin[t]; p < sos->begin[t + 1]; ++p) {
            ind[at] = sos->index[p];
            val[at++] = 1.0;
        }
        rhs[row] = 1.0;
        sense[row++] = 'L';
    }
    beg[rows] = nz;
    clk_charge_env(env, static_cast<std::uint64_t>(count + nz));
    if (int rc = lp_add_rows(env, red, 0, rows, nz, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr); rc != 0)
        return rc;
    // The original problem's sets follow: a set that became a row has no
    // reduced index, the others close up in order.
    presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    if (ps != nullptr && ps->sos_info != nullptr) {
        env_array<std::int32_t> renumber(env, count);
        if (renumber.p == nullptr) return ZLMERR_NO_MEMORY;
        std::int32_t next = 0;
        for (std::int32_t t = 0; t < count; ++t) renumber[t] = marks[t] ? -1 : next++;
        for (std::int32_t t = 0; t < ps->sos_count; ++t) {
            std::int32_t& k = ps->sos_info[t];
            if (k >= 0) k = k < count ? renumber[k] : -1;
        }
    }
    if (int rc = mip_del_set_sos(env, red, marks.p); rc != 0) return rc;
    if (int rc = chg_flush(env, red); rc != 0) return rc;
    if (added != nullptr) *added = rows;
    return 0;
}

int post_carry_cliques(zlmenv* env, const clique_table* src, const std::int32_t* status, const double* red_lb,
                       const double* red_ub, clique_table* dst, std::int32_t* carried) {
    if (carried != nullptr) *carried = 0;
    if (src == nullptr || dst == nullptr) return 0;
    const std::int32_t count = clq_get_count(src);
    const std::int32_t columns = clq_get_columns(src);
    std::int32_t longest = 0;
    for (std::int32_t i = 0; i < count; ++i) longest = std::max(longest, clq_get_size(src, i));
    env_array<std::int32_t> lits(env, longest);
    if (lits.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = static_cast<std::uint64_t>(count);
    std::int32_t added = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t size = clq_get_size(src, i);
        const std::int32_t source = clq_get_source(src, i);
        // Cliques read off rows come back from the rows themselves.
        if (size < 2 || source == kCliqueFromRow || source == kCliqueFromEquality || source == kCliqueFromKnapsack)
            continue;
        const std::int32_t* in = clq_get_literals(src, i);
        std::int32_t n = 0;
        bool whole = true;
        work += static_cast<std::uint64_t>(size);
        for (std::int32_t p = 0; p < size && whole; ++p) {
            const std::int32_t j = clq_column(in[p]);
            if (j < 0 || j >= columns) {
                whole = false;
                break;
            }
            const std::int32_t s = status[j];
            if (s >= 0) lits[n++] = in[p] > 0 ? s + 1 : -(s + 1);
            else if ((s == kColAtLower && red_lb[j] == 0.0) || (s == kColAtUpper && red_ub[j] == 0.0)) continue;
            else whole = false;
        }
        if (!whole || n < 2) continue;
        if (int rc = clq_add_clique(env, dst, n, lits.p, source, nullptr, nullptr); rc != 0) return rc;
        ++added;
    }
    clk_charge_env(env, work);
    if (carried != nullptr) *carried = added;
    return 0;
}

}  // namespace zelmo
