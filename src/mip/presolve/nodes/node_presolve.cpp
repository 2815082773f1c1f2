// Node presolve after branching: the node's box is rebuilt from the node
// LP, narrowed by the parent's presolved box when the thread still caches
// it, and the branching change is propagated over the rows within a work
// budget that all search threads share. Binaries fixed by propagation go
// into the node LP at once; integer bounds that rounding moved well beyond
// what a row implied wait in the deferred list until the relaxation shows
// whether they cut anything off; the rest lives on in the cached box that
// the node's children start from.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/arena.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Orbitope groups and orbits belong to symmetry detection; until it hands
// them over, neither fixing runs.
const orbitope_groups* sym_orbitope_groups(const sym_group* group);
int sym_group_present(const sym_group* group);
int orbital_fixing(zlmenv* env, const sym_group* group, const double* key, const double* min_source,
                   const double* scale, std::int32_t count, const std::int32_t* columns, std::int32_t* orbit_list,
                   std::int32_t* ends, double* minima);

namespace {

constexpr int kParamUnlimited = 2123;
constexpr int kParamBudgetFactor = 2147;
constexpr int kParamSymmetry = 2059;
constexpr int kProfNodePresolveBegin = 10, kProfNodePresolveEnd = 11;
constexpr int kOrbitopeMode = 5;
constexpr double kInf = 1e20;
// Bounds beyond this magnitude are kept out of the node LP: they would
// only spoil its numerics.
constexpr double kBoundMagnitude = 2.1e9;
constexpr std::uint64_t kFixedAllowance = 100000000;
constexpr std::uint64_t kLeastRemaining = 10000000;
constexpr std::int64_t kInfeasibleFixings = 100;

// Scratch of the workspace, given back on every exit.
struct np_scratch {
    wbuf_cache* cache;
    std::int64_t n;
    double* lower = nullptr;
    double* upper = nullptr;
    double* applied_lo = nullptr;
    double* applied_up = nullptr;
    int* lb_marks = nullptr;
    int* ub_marks = nullptr;
    double* changed = nullptr;  // an 8n-byte block, used as 2n ints
    ~np_scratch() {
        wbuf_put_dbl(cache, &lower, n);
        wbuf_put_dbl(cache, &upper, n);
        wbuf_put_dbl(cache, &applied_lo, n);
        wbuf_put_dbl(cache, &applied_up, n);
        wbuf_put_int(cache, &lb_marks, n);
        wbuf_put_int2(cache, &ub_marks, n);
        wbuf_put_dbl2(cache, &changed, n);
    }
};

bool take_marks(zlmenv* env, np_scratch& s) {
    if (s.lb_marks != nullptr) return true;
    s.lb_marks = wbuf_get_int(env, s.cache, s.n);
    s.ub_marks = wbuf_get_int2(env, s.cache, s.n);
    if (s.lb_marks == nullptr || s.ub_marks == nullptr) return false;
    std::memset(s.lb_marks, 0, sizeof(int) * static_cast<std::size_t>(s.n));
    std::memset(s.ub_marks, 0, sizeof(int) * static_cast<std::size_t>(s.n));
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(s.n));
    return true;
}

// The slot holding the parent's box: its number and one level up.
int parent_slot(const node_workspace* ws, const mip_node* node) {
    if (node->created_at <= 0) return -1;
    for (int k = 0; k < 2; ++k) {
        const node_bound_slot& s = ws->bound_cache[k];
        if (s.node == node->created_at && s.lower != nullptr && s.depth == node->depth - 1) return k;
    }
    return -1;
}

int save_slot(zlmenv* env, node_workspace* ws, int parent, int may_reuse_parent_slot, std::int64_t number,
              std::int64_t depth, const double* lower, const double* upper, std::int64_t* const heads[2],
              std::int32_t n) {
    int k;
    if (ws->bound_cache[0].node == -1) k = 0;
    else if (ws->bound_cache[1].node == -1) k = 1;
    else if (parent >= 0) k = may_reuse_parent_slot != 0 ? parent : 1 - parent;
    else k = 0;
    node_bound_slot& s = ws->bound_cache[k];
    s.node = -1;
    if (s.lower == nullptr) s.lower = mem_env_alloc_array<double>(env, n);
    if (s.upper == nullptr) s.upper = mem_env_alloc_array<double>(env, n);
    if (s.lower == nullptr || s.upper == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(lower, lower + n, s.lower);
    std::copy(upper, upper + n, s.upper);
    if (heads[0] != nullptr) {
        for (int h = 0; h < 2; ++h) {
            if (s.heads[h] == nullptr) s.heads[h] = mem_env_alloc_array<std::int64_t>(env, n);
            if (s.heads[h] == nullptr) return ZLMERR_NO_MEMORY;
            std::copy(heads[h], heads[h] + n, s.heads[h]);
        }
    }
    s.node = number;
    s.depth = depth;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

struct budget_state {
    bool on = true;
    std::uint64_t remaining = 0;
    std::int64_t average = 0;
};

budget_state node_budget(zlmenv* env, const mip_solve_state* st) {
    budget_state b;
    shared_counters* sc = st->shared_counts[0];
    if (sc == nullptr) return b;
    std::int64_t c[kSharedCounterCount] = {};
    mipprog_counters_read(env, sc, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
    double factor = 1.0;
    param_get_dbl(env, kParamBudgetFactor, &factor);
    const std::uint64_t allowance =
        mpre_node_presolve_allowance(static_cast<double>(st->node_relax_ticks), factor, c[0], c[2], c[4]);
    b.on = mpre_node_presolve_budget(allowance, c[0], c[6], &b.remaining) != 0;
    b.average = c[0] > 0 ? c[6] / (c[0] + 1) : 0;
    return b;
}

// The columns the branching changed, with their kinds (NULL: members of a
// set branch, seeded where they sit at 0). false: nothing to seed.
// The node LP's bounds into the scratch, integer bounds rounded.
int read_node_bounds(zlmenv* env, zlmlp* node_lp, std::int32_t n, const char* types, detclock* ticks, double epint,
                     np_scratch& s) {
    s.lower = wbuf_get_dbl(env, s.cache, s.n);
    s.upper = wbuf_get_dbl(env, s.cache, s.n);
    if (s.lower == nullptr || s.upper == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_lb(env, node_lp, s.lower, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_ub(env, node_lp, s.upper, 0, n - 1); rc != 0) return rc;
    mpre_round_bound_arrays(n, types, s.lower, s.upper, ticks, epint);
    return 0;
}

bool branching_change(const zlmlp* problem, const mip_solve_state* st, const mip_node* node, char dir,
                      std::int32_t* cols, char* kind, std::int32_t* count, bool* kinds_given) {
    const std::int32_t j = node->branch_column;
    *count = 0;
    if (dir == 'L' || dir == 'R') {
        *kinds_given = false;
        const sos_data* sos = problem->data->sos;
        if (node->second_column >= 0) {
            if (sos == nullptr || node->second_column >= sos->count) return false;
            for (std::int64_t p = sos->begin[node->second_column]; p < sos->begin[node->second_column + 1]; ++p)
                cols[(*count)++] = sos->index[p];
            return true;
        }
        const auto* link = static_cast<const std::int32_t*>(st->col_branch_row.current);
        const auto* rb = static_cast<const std::int64_t*>(st->row_begin.current);
        const auto* re = static_cast<const std::int64_t*>(st->row_end.current);
        const auto* rc = static_cast<const std::int32_t*>(st->row_col.current);
        if (link == nullptr || rb == nullptr || link[j] < 0) return false;
        for (std::int64_t p = rb[link[j]]; p < re[link[j]]; ++p) cols[(*count)++] = rc[p];
        return true;
    }
    *kinds_given = true;
    cols[0] = j;
    kind[0] = dir;
    *count = 1;
    return true;
}

}  // namespace

double mpre_node_lp_bound(const zlmlp* lp, std::int32_t j, bool upper) {
    const lp_data* d = lp->data;
    double v = upper ? d->ub[j] : d->lb[j];
    if (d->colscale != nullptr && lp_is_scaled(lp) && std::fabs(v) < kInf) v /= d->colscale[j];
    return v;
}

int mpre_ensure_change_list(zlmenv* env, search_controls* controls) {
    if (controls->bounds_first != nullptr) return 0;
    int err = 0;
    controls->bounds_first = node_bdlist_create(env, &err);
    return err;
}

int mpre_apply_indicator_tail(zlmenv* env, zlmlp* node_lp, bound_change_list* list, std::int32_t before,
                              const ind_table* ind) {
    bound_change_list added{};
    node_bdlist_wrap(&added, list->count - before, list->column + before, list->kind + before, list->value + before);
    added.count = list->count - before;
    return node_lp_apply_changes(env, node_lp, &added, ind, nullptr);
}

std::uint64_t mpre_node_presolve_allowance(double relax_ticks, double factor, std::int64_t c0, std::int64_t c2,
                                           std::int64_t c4) {
    const double ratio = std::min(5.0, (0.5 * static_cast<double>(c2) + 100 + 0.1 * static_cast<double>(c4)) /
                                           (static_cast<double>(c0) + 100));
    const double share = 0.05 * factor * relax_ticks * ratio;
    // Saturated: a huge factor or tick count must not wrap the allowance.
    constexpr double kTop = 1.8e19;
    std::uint64_t a = 0;
    if (share >= kTop) a = UINT64_MAX - kFixedAllowance;
    else if (share > 0) a = static_cast<std::uint64_t>(share);
    return a > UINT64_MAX - kFixedAllowance ? UINT64_MAX : a + kFixedAllowance;
}

int mpre_node_presolve_budget(std::uint64_t allowance, std::int64_t c0, std::int64_t c6, std::uint64_t* remaining) {
    const std::uint64_t spent = c6 > 0 ? static_cast<std::uint64_t>(c6) : 0;
    int on = 1;
    if (spent < allowance) {
        *remaining = allowance - spent;
        if (*remaining < kLeastRemaining) on = 0;
    } else {
        *remaining = 1;
        on = 0;
    }
    if (c0 > 0) {
        const std::uint64_t average = spent / static_cast<std::uint64_t>(c0 + 1);
        if (*remaining < 2 * average) on = 0;
    }
    return on;
}

int mpre_node_presolve_setup(zlmenv* env, zlmlp* lp, mip_solve_state* st) {
    const lp_data* d = lp->data;
    if (param_int(env, ZLM_PARAM_PRESLVND) == -1 || d->ncols == 0 || d->nrows == 0) return 0;
    if (st->row_begin.current != nullptr && st->rv_nrows == d->nrows && st->rv_ncols == d->ncols) return 0;
    return mpre_rowview_build(env, lp, st);
}

void mpre_reset_node_bound_cache(node_workspace* ws) {
    if (ws == nullptr) return;
    for (node_bound_slot& s : ws->bound_cache) s.node = -1;
}

int node_presolve(zlmenv* master_env, zlmenv* env, mip_ext* ext, mip_solve_state* st, zlmlp* problem, zlmlp* node_lp,
                  mip_node* node, search_controls* ctl, int may_reuse_parent_slot, std::int64_t* reductions,
                  int* infeasible_out) {
    (void)master_env;
    *infeasible_out = 0;
    node_workspace* ws = ctl != nullptr ? ctl->workspace : nullptr;
    if (ws == nullptr || node == nullptr) return 0;
    node_bdlist_clear(ws->deferred_bounds);
    const std::int32_t n = problem->data->ncols;
    const bool row_view = st->row_begin.current != nullptr && st->rv_nrows == problem->data->nrows;
    const int setting = param_int(env, ZLM_PARAM_PRESLVND);
    char dir = node->direction;
    if (dir >= 'a' && dir <= 'z') dir = static_cast<char>(dir - 'a' + 'A');
    if (!row_view || node->branch_column < 0 || dir == 'N' || setting == -1 || ws->ncols < n ||
        node_lp->data->ncols != n || st->global_lb == nullptr || st->global_ub == nullptr || n == 0)
        return 0;
    lim_call_prof_callback(env, kProfNodePresolveBegin);
    struct prof_end {
        zlmenv* env;
        ~prof_end() { lim_call_prof_callback(env, kProfNodePresolveEnd); }
    } prof{env};
    detclock* ticks = clk_current(env);
    const std::uint64_t entry_ticks = clk_count(ticks);
    const int unlimited = param_int(env, kParamUnlimited);
    const int p = setting == 0 && unlimited != 0 ? 1 : setting;
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    const char* types = problem->data->ctype;
    const char* ext_types = mpre_state_types(st);
    ws->cur_node = ctl->node_counter;

    budget_state budget;
    if (p == 0) budget = node_budget(env, st);
    const sym_group* group = ext != nullptr ? ext->sym_group : nullptr;
    const orbitope_groups* orbitopes = ws->sym_mode == kOrbitopeMode && sym_group_present(group) == 1
                                           ? sym_orbitope_groups(group)
                                           : nullptr;
    bound_row_store* brows = brow_node_rows(env, problem, node_lp, st, ctl);
    const bool brow_rows = brows != nullptr;
    if (orbitopes == nullptr && !budget.on && !brow_rows) return 0;

    // The scratch cache hands out arrays of the workspace's column count.
    np_scratch s{ws->scratch, ws->ncols};
    // A set or clique row lists at most every column once.
    s.changed = wbuf_get_dbl2(env, s.cache, s.n);
    if (s.changed == nullptr) return ZLMERR_NO_MEMORY;
    auto* changed = reinterpret_cast<std::int32_t*>(s.changed);
    char kind_one = 0;
    std::int32_t nchanged = 0;
    bool kinds_given = true;
    if (!branching_change(problem, st, node, dir, changed, &kind_one, &nchanged, &kinds_given)) return 0;

    if (int rc = read_node_bounds(env, node_lp, n, types, ticks, epint, s); rc != 0) return rc;

    const int slot = parent_slot(ws, node);
    const double* ref_lo = slot >= 0 ? ws->bound_cache[slot].lower : st->global_lb;
    const double* ref_up = slot >= 0 ? ws->bound_cache[slot].upper : st->global_ub;
    for (std::int32_t j = 0; j < n; ++j) {
        s.lower[j] = std::max(s.lower[j], ref_lo[j]);
        s.upper[j] = std::min(s.upper[j], ref_up[j]);
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    const auto* impl = static_cast<const implication_table*>(st->parts[kPartImplTable].current);
    std::int64_t* heads[2] = {nullptr, nullptr};
    if (impl != nullptr && impl->count > 0 && impl->needs_sort) {
        for (int h = 0; h < 2; ++h) {
            const std::int64_t* from = slot >= 0 && ws->bound_cache[slot].heads[h] != nullptr
                                           ? ws->bound_cache[slot].heads[h]
                                           : impl->head[h];
            std::copy(from, from + n, ws->impl_heads[h]);
            heads[h] = ws->impl_heads[h];
        }
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    }

    bool changed_any = false;
    if (orbitopes != nullptr) {
        if (!take_marks(env, s)) return ZLMERR_NO_MEMORY;
        std::int64_t lowered = 0;
        if (int rc = mpre_orbitope_fixing(env, orbitopes, types, s.lower, s.upper, s.ub_marks, &lowered); rc != 0)
            return rc;
        changed_any = lowered > 0;
    }

    int mode = -1;
    if (budget.on) mode = slot >= 0 ? 1 : 2;
    else if (brow_rows) mode = 0;
    int infeasible = 0;
    if (mode >= 0) {
        if (!take_marks(env, s)) return ZLMERR_NO_MEMORY;
        prop_view view;
        mpre_prop_view_fill(&view, problem, st, s.lower, s.upper);
        view.impl_heads[0] = heads[0];
        view.impl_heads[1] = heads[1];
        const std::int64_t tick_budget =
            p >= 1 ? 0 : static_cast<std::int64_t>(std::min<std::uint64_t>(budget.remaining, INT64_MAX / 40));
        char kinds[1] = {kind_one};
        std::int64_t nchanges = 0;
        int wrote = 0;
        // The learned bound-literal rows propagate with the rest, for this
        // call only: other callers of the engine bring no set of their own.
        ws->bound_row_set = brow_rows ? ctl->bound_rows : nullptr;
        ws->bound_row_store = brow_rows ? brows : nullptr;
        infeasible = mpre_propagate_bounds(env, st, ws, &view, mode, 1, 0, 1, tick_budget, changed,
                                           kinds_given ? kinds : nullptr, nchanged, s.lb_marks, s.ub_marks,
                                           &nchanges, &wrote, nullptr, nullptr, nullptr);
        ws->bound_row_set = nullptr;
        ws->bound_row_store = nullptr;
        // Bounds from the bound-literal rows count as written too.
        if (wrote != 0 || nchanges > 0) changed_any = true;
    }

    const ind_table* ind = problem->data->indicators;
    const bool has_ind = ind != nullptr && ind->count > 0 && ind->ind_begin != nullptr;
    if (int rc = mpre_ensure_change_list(env, ctl); rc != 0) return rc;
    bound_change_list* list = ctl->bounds_first;
    const std::int32_t list_before = list->count;
    if (mode >= 0 && infeasible == 0 && has_ind) {
        // An indicator binary that propagation fixed goes into the node LP,
        // so that its consequences reach the relaxation.
        for (std::int32_t j = 0; j < n; ++j) {
            if (ind->ind_begin[j] == ind->ind_begin[j + 1]) continue;
            if (s.lower[j] >= 1 && s.lb_marks[j] == 0) {
                if (mpre_node_lp_bound(node_lp, j, false) + epint < s.lower[j]) {
                    s.lb_marks[j] = 1;
                    changed_any = true;
                }
            } else if (s.upper[j] <= 0 && s.ub_marks[j] == 0 && s.upper[j] < mpre_node_lp_bound(node_lp, j, true) - epint) {
                s.ub_marks[j] = 1;
                changed_any = true;
            }
        }
        clk_charge(ticks, static_cast<std::uint64_t>(n));
    }

    std::int64_t applied = 0, fixings = 0, tightenings = 0;
    if (infeasible == 0 && changed_any && s.lb_marks != nullptr) {
        if (group != nullptr && ws->sym_mode != kOrbitopeMode && sym_group_present(group) == 1) {
            const int sym = param_int(env, kParamSymmetry);
            if (sym == -1 || sym > 2) {
                // Upper bounds of general integers lowered here hold for
                // every column of their orbits.
                env_array<std::int32_t> cols(env, n), ends(env, n);
                env_array<double> values(env, n);
                if (cols.p == nullptr || ends.p == nullptr || values.p == nullptr) return ZLMERR_NO_MEMORY;
                std::int32_t k = 0;
                for (std::int32_t j = 0; j < n; ++j)
                    if (types[j] == 'I' && s.ub_marks[j] == 1) {
                        cols.p[k] = j;
                        values.p[k++] = s.upper[j];
                    }
                // Each listed column's orbit holds at most every other column.
                env_array<std::int32_t> members(env, k > 0 ? static_cast<std::int64_t>(k) * n : 0);
                if (members.p == nullptr) return ZLMERR_NO_MEMORY;
                if (k > 0) {
                    if (int rc = orbital_fixing(env, group, s.lower, s.upper, nullptr, k, cols.p, members.p, ends.p,
                                                values.p);
                        rc != 0)
                        return rc;
                    for (std::int32_t i = 0; i < k; ++i) {
                        const std::int32_t j = cols.p[i];
                        const double v = values.p[i];
                        s.upper[j] = std::min(s.upper[j], v);
                        for (std::int32_t q = i > 0 ? ends.p[i - 1] : 0; q < ends.p[i]; ++q) {
                            const std::int32_t o = members.p[q];
                            if (s.upper[o] > v) {
                                s.upper[o] = v;
                                s.ub_marks[o] = s.ub_marks[j];
                            }
                        }
                    }
                }
            }
        }

        s.applied_lo = wbuf_get_dbl(env, s.cache, s.n);
        s.applied_up = wbuf_get_dbl(env, s.cache, s.n);
        if (s.applied_lo == nullptr || s.applied_up == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(s.applied_lo, s.applied_lo + n, -kInf);
        std::fill(s.applied_up, s.applied_up + n, kInf);
        bool defer = true;
        auto deferred = [&](std::int32_t j, char kind, double v) {
            if (!defer) return;
            if (ws->deferred_bounds == nullptr) {
                int err = 0;
                ws->deferred_bounds = node_bdlist_create(env, &err);
                if (err == 0) err = node_bdlist_reserve(env, ws->deferred_bounds, 2 * n);
                if (err != 0) {
                    node_bdlist_free(env, &ws->deferred_bounds);
                    defer = false;
                    return;
                }
            }
            bound_change_list* d = ws->deferred_bounds;
            d->column[d->count] = j;
            d->kind[d->count] = kind;
            d->value[d->count++] = v;
        };
        auto apply = [&](std::int32_t j, bool upper, double v) {
            if (upper) {
                node_lp_set_ub(env, node_lp, j, v);
                s.applied_up[j] = v;
            } else {
                node_lp_set_lb(env, node_lp, j, v);
                s.applied_lo[j] = v;
            }
            ++applied;
            const double other = mpre_node_lp_bound(node_lp, j, !upper);
            if (types[j] == 'B' || std::fabs(other - v) < 1e-10) ++fixings;
            else ++tightenings;
        };
        for (std::int32_t j = 0; j < n; ++j) {
            const bool cont = types[j] != 'B' && types[j] != 'I';
            if (unlimited != 0) {
                if (cont) continue;
                if (std::fabs(s.lower[j]) < kBoundMagnitude && s.lower[j] > mpre_node_lp_bound(node_lp, j, false) + epint)
                    apply(j, false, s.lower[j]);
                if (std::fabs(s.upper[j]) < kBoundMagnitude && s.upper[j] < mpre_node_lp_bound(node_lp, j, true) - epint)
                    apply(j, true, s.upper[j]);
                continue;
            }
            const int lm = s.lb_marks[j];
            const int um = s.ub_marks[j];
            s.lb_marks[j] = 0;
            s.ub_marks[j] = 0;
            const double lo = s.lower[j], up = s.upper[j];
            if (lm == 1 || (lm == -1 && lo > -kInf)) {
                if (std::fabs(lo) > kBoundMagnitude) continue;
                if (lm == 1) {
                    if (mpre_node_lp_bound(node_lp, j, false) + epint < lo) apply(j, false, lo);
                } else {
                    deferred(j, 'L', lo);
                }
            }
            const bool ext_cont = ext_types != nullptr ? ext_types[j] == 'C' : cont;
            if (um == 1) {
                if ((std::fabs(up) <= kBoundMagnitude || ext_cont) && up < mpre_node_lp_bound(node_lp, j, true) - epint)
                    apply(j, true, up);
            } else if (um == -1 && up < kInf && std::fabs(up) <= kBoundMagnitude) {
                deferred(j, 'U', up);
            }
        }
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
        if (applied > 0) {
            if (int rc = node_bdlist_absorb_bounds(env, list, s.applied_lo, s.applied_up, types, n); rc != 0)
                return rc;
        }
    }
    if (s.lb_marks != nullptr && infeasible != 0) {
        std::memset(s.lb_marks, 0, sizeof(int) * static_cast<std::size_t>(n));
        std::memset(s.ub_marks, 0, sizeof(int) * static_cast<std::size_t>(n));
    }

    if (infeasible == 0) {
        if (int rc = save_slot(env, ws, slot, may_reuse_parent_slot, ws->cur_node, node->depth, s.lower, s.upper,
                               heads, n);
            rc != 0)
            return rc;
        // The indicator consequences of what was just applied; the node
        // load derives the same from the change list for the children.
        if (has_ind && list->count > list_before)
            if (int rc = mpre_apply_indicator_tail(env, node_lp, list, list_before, ind); rc != 0) return rc;
    }

    if ((mode == 1 || mode == 2) && st->shared_counts[0] != nullptr) {
        const auto spent = static_cast<std::int64_t>(clk_count(ticks) - entry_ticks);
        mipprog_counters_add(env, st->shared_counts[0], 1, 0, infeasible != 0 ? kInfeasibleFixings : fixings, 0,
                             infeasible != 0 ? 0 : tightenings, 0, spent);
    }
    if (mode == 1 || mode == 2) ws->last_presolved_node = ws->cur_node;
    if (reductions != nullptr) *reductions += applied;
    *infeasible_out = infeasible != 0 ? 1 : 0;
    return 0;
}

namespace {

// The propagation budget of a pass that follows node presolve at the same
// node: no limit (0) under a positive setting or the unlimited switch,
// otherwise what the shared node budget leaves; false once it is spent.
bool late_pass_budget(zlmenv* env, const mip_solve_state* st, int setting, std::int64_t* tick_budget) {
    const int unlimited = param_int(env, kParamUnlimited);
    const int p = setting == 0 && unlimited != 0 ? 1 : setting;
    budget_state budget;
    if (p == 0) budget = node_budget(env, st);
    if (!budget.on) return false;
    *tick_budget = p >= 1 ? 0 : static_cast<std::int64_t>(std::min<std::uint64_t>(budget.remaining, INT64_MAX / 40));
    return true;
}

}  // namespace

// Propagation of what a node changed after its presolve: reduced-cost
// fixings and the bounds applied once the relaxation was solved reach the
// LP without passing through the rows, so a column they leave no room for
// stays free there. Its child on the crowded side is then infeasible by
// propagation alone, yet it is made, queued and counted as a node. The
// changes from position first of the node's change list on are propagated
// as a branching change would be, within the same shared budget; integral
// bounds found go into the node LP and the list the children inherit.
int node_propagate_late(zlmenv* env, mip_solve_state* st, zlmlp* problem, zlmlp* node_lp, search_controls* ctl,
                        std::int32_t first, std::int32_t* applied_out, int* infeasible_out) {
    *applied_out = 0;
    *infeasible_out = 0;
    node_workspace* ws = ctl != nullptr ? ctl->workspace : nullptr;
    bound_change_list* list = ctl != nullptr ? ctl->bounds_first : nullptr;
    if (ws == nullptr || list == nullptr || first < 0 || list->count <= first) return 0;
    const std::int32_t n = problem->data->ncols;
    const int setting = param_int(env, ZLM_PARAM_PRESLVND);
    const bool row_view = st->row_begin.current != nullptr && st->rv_nrows == problem->data->nrows;
    if (!row_view || setting == -1 || ws->ncols < n || node_lp->data->ncols != n || n == 0) return 0;
    std::int64_t tick_budget = 0;
    if (!late_pass_budget(env, st, setting, &tick_budget)) return 0;
    detclock* ticks = clk_current(env);
    const std::uint64_t entry_ticks = clk_count(ticks);
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    const char* types = problem->data->ctype;

    np_scratch s{ws->scratch, ws->ncols};
    // The 8n-byte block holds the seed columns (n ints) and their kinds.
    s.changed = wbuf_get_dbl2(env, s.cache, s.n);
    if (s.changed == nullptr) return ZLMERR_NO_MEMORY;
    auto* changed = reinterpret_cast<std::int32_t*>(s.changed);
    char* kinds = reinterpret_cast<char*>(changed + n);
    std::int32_t nchanged = 0;
    for (std::int32_t e = first; e < list->count && nchanged < n; ++e) {
        const std::int32_t j = list->column[e];
        if (j < 0 || j >= n) continue;
        const char k = list->kind[e];
        // A raised lower bound (or a binary fixed at one) is an up change.
        const bool up = k == 'L' || (k == 'B' && list->value[e] > 0.5);
        changed[nchanged] = j;
        kinds[nchanged++] = up ? 'U' : 'D';
    }
    clk_charge(ticks, static_cast<std::uint64_t>(list->count - first));
    if (nchanged == 0) return 0;

    if (int rc = read_node_bounds(env, node_lp, n, types, ticks, epint, s); rc != 0) return rc;
    if (!take_marks(env, s)) return ZLMERR_NO_MEMORY;

    prop_view view;
    mpre_prop_view_fill(&view, problem, st, s.lower, s.upper);
    std::int64_t nchanges = 0;
    int wrote = 0;
    const int infeasible = mpre_propagate_bounds(env, st, ws, &view, 1, 1, 0, 1, tick_budget, changed, kinds,
                                                 nchanged, s.lb_marks, s.ub_marks, &nchanges, &wrote, nullptr,
                                                 nullptr, nullptr);
    std::int64_t fixings = 0, tightenings = 0;
    if (infeasible == 0 && nchanges > 0) {
        s.applied_lo = wbuf_get_dbl(env, s.cache, s.n);
        s.applied_up = wbuf_get_dbl(env, s.cache, s.n);
        if (s.applied_lo == nullptr || s.applied_up == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(s.applied_lo, s.applied_lo + n, -kInf);
        std::fill(s.applied_up, s.applied_up + n, kInf);
        std::int32_t applied = 0;
        // Only bounds propagation proved (mark 1) of integral columns: the
        // rounded ones it holds back and continuous bounds stay out of the
        // LP, as in node presolve's own pass.
        for (std::int32_t j = 0; j < n; ++j) {
            const bool integral = types[j] == 'B' || types[j] == 'I';
            if (integral && s.lb_marks[j] == 1 && std::fabs(s.lower[j]) <= kBoundMagnitude &&
                mpre_node_lp_bound(node_lp, j, false) + epint < s.lower[j]) {
                node_lp_set_lb(env, node_lp, j, s.lower[j]);
                s.applied_lo[j] = s.lower[j];
                ++applied;
            }
            if (integral && s.ub_marks[j] == 1 && std::fabs(s.upper[j]) <= kBoundMagnitude &&
                mpre_node_lp_bound(node_lp, j, true) - epint > s.upper[j]) {
                node_lp_set_ub(env, node_lp, j, s.upper[j]);
                s.applied_up[j] = s.upper[j];
                ++applied;
            }
            if (s.applied_lo[j] > -kInf || s.applied_up[j] < kInf) {
                if (types[j] == 'B' || s.lower[j] == s.upper[j]) ++fixings;
                else ++tightenings;
            }
        }
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
        if (applied > 0)
            if (int rc = node_bdlist_absorb_bounds(env, list, s.applied_lo, s.applied_up, types, n); rc != 0)
                return rc;
        *applied_out = applied;
    }
    if (st->shared_counts[0] != nullptr) {
        const auto spent = static_cast<std::int64_t>(clk_count(ticks) - entry_ticks);
        mipprog_counters_add(env, st->shared_counts[0], 0, 0, infeasible != 0 ? kInfeasibleFixings : fixings, 0,
                             infeasible != 0 ? 0 : tightenings, 0, spent);
    }
    *infeasible_out = infeasible != 0 ? 1 : 0;
    return 0;
}


// The chosen branching candidate's two sides, each propagated over the rows
// from the node's box before the node branches. The node's late changes
// (reduced-cost fixings above all) can leave a side that no row admits
// while the column still looks free in the LP; branched on, that side
// becomes a child that node presolve refutes at once, a node made, queued
// and counted for nothing. A side proven infeasible here means the other
// side's bound holds at this node: it goes into the node LP and the change
// list, and its consequences are propagated as the late changes are. Both
// sides refuted prove the node infeasible. The propagation runs within the
// shared node-presolve budget.
//
// A side the rows admit is then put to the proofs of pruned nodes kept as
// linear rows, as the child's own propagation would put it: on general
// integers whose unit costs the gap cannot pay (module counts), those
// proofs empty most children of a deep tree before their relaxation, and
// a child refuted after it was made, queued and loaded costs a fair share
// of one solved (bell3a: 2,976 of 7,457 nodes, 953 nodes with both
// children refuted so). A side only they refute is a child not made, and
// nothing more: the node divides into the other child alone, which is
// queued, presolved and solved as any child is. Putting the other side's
// bound on the node instead and solving it again there solves that child
// at once, before an incumbent found meanwhile could prune it unsolved,
// without the child's own presolve and reduced-cost fixing, and chooses
// the next branching again each time: it saved nodes but not work (bell3a
// 3,160 nodes in 341 ticks that way, 4,167 in 284 with the child alone;
// markshare-2-2 11,123 ticks against 9,285).
int node_probe_branching(zlmenv* env, mip_solve_state* st, zlmlp* problem, zlmlp* node_lp, search_controls* ctl,
                         std::int32_t column, double value, int* outcome) {
    *outcome = kProbeNothing;
    node_workspace* ws = ctl != nullptr ? ctl->workspace : nullptr;
    if (ws == nullptr) return 0;
    const std::int32_t n = problem->data->ncols;
    const int setting = param_int(env, ZLM_PARAM_PRESLVND);
    const bool row_view = st->row_begin.current != nullptr && st->rv_nrows == problem->data->nrows;
    if (!row_view || setting == -1 || ws->ncols < n || node_lp->data->ncols != n || n == 0 || column < 0 ||
        column >= n)
        return 0;
    const char* types = problem->data->ctype;
    if (types == nullptr || (types[column] != 'B' && types[column] != 'I')) return 0;
    std::int64_t tick_budget = 0;
    if (!late_pass_budget(env, st, setting, &tick_budget)) return 0;
    detclock* ticks = clk_current(env);
    const std::uint64_t entry_ticks = clk_count(ticks);
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);

    np_scratch s{ws->scratch, ws->ncols};
    if (int rc = read_node_bounds(env, node_lp, n, types, ticks, epint, s); rc != 0) return rc;
    // The box node presolve left for this node holds bounds (of continuous
    // columns among them) that the node LP does not carry.
    for (const node_bound_slot& slot : ws->bound_cache) {
        if (slot.node != ctl->node_counter || slot.lower == nullptr || slot.upper == nullptr) continue;
        for (std::int32_t j = 0; j < n; ++j) {
            s.lower[j] = std::max(s.lower[j], slot.lower[j]);
            s.upper[j] = std::min(s.upper[j], slot.upper[j]);
        }
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
        break;
    }
    const double down_bound = std::floor(value);
    const double up_bound = down_bound + 1;
    if (!(s.lower[column] <= down_bound && up_bound <= s.upper[column])) return 0;
    s.applied_lo = wbuf_get_dbl(env, s.cache, s.n);
    s.applied_up = wbuf_get_dbl(env, s.cache, s.n);
    if (s.applied_lo == nullptr || s.applied_up == nullptr) return ZLMERR_NO_MEMORY;
    if (!take_marks(env, s)) return ZLMERR_NO_MEMORY;

    // The proof rows of this thread's store, under the conditions the
    // node's own propagation of them keeps; a paused store stays paused.
    bound_row_store* proofs = st->learned_rows;
    const bool use_proofs = proofs != nullptr && proofs->lin_rows > 0 && proofs->lin_pause <= 0 &&
                            env->submip_depth == 0 && proofs->ncols == n;

    // side 0 the up child (x >= up_bound), side 1 the down child.
    bool refuted[2] = {false, false};
    bool by_proofs[2] = {false, false};
    int proof_rc = 0;
    for (int side = 0; side < 2; ++side) {
        std::copy(s.lower, s.lower + n, s.applied_lo);
        std::copy(s.upper, s.upper + n, s.applied_up);
        if (side == 0) s.applied_lo[column] = up_bound;
        else s.applied_up[column] = down_bound;
        if (side == 1) {
            std::memset(s.lb_marks, 0, sizeof(int) * static_cast<std::size_t>(n));
            std::memset(s.ub_marks, 0, sizeof(int) * static_cast<std::size_t>(n));
        }
        clk_charge(ticks, (side == 1 ? 4 : 2) * static_cast<std::uint64_t>(n));
        prop_view view;
        mpre_prop_view_fill(&view, problem, st, s.applied_lo, s.applied_up);
        const char kind[1] = {side == 0 ? 'U' : 'D'};
        std::int64_t nchanges = 0;
        int wrote = 0;
        refuted[side] = mpre_propagate_bounds(env, st, ws, &view, 1, 1, 0, 1, tick_budget, &column, kind, 1,
                                              s.lb_marks, s.ub_marks, &nchanges, &wrote, nullptr, nullptr,
                                              nullptr) != 0;
        if (!refuted[side] && use_proofs && proof_rc == 0) {
            const int found = brow_probe_linear(env, proofs, types, s.applied_lo, s.applied_up,
                                                proofs->lin_visit_budget, ticks);
            if (found == ZLMERR_NO_MEMORY) proof_rc = found;
            else refuted[side] = by_proofs[side] = found != 0;
        }
    }
    // The marks go back to the cache clean, as node presolve expects them.
    std::memset(s.lb_marks, 0, sizeof(int) * static_cast<std::size_t>(n));
    std::memset(s.ub_marks, 0, sizeof(int) * static_cast<std::size_t>(n));
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    if (proof_rc != 0) return proof_rc;

    int result = kProbeNothing;
    bool counted = false;
    auto count_work = [&] {
        if (counted || st->shared_counts[0] == nullptr) return;
        counted = true;
        const auto spent = static_cast<std::int64_t>(clk_count(ticks) - entry_ticks);
        const bool found = refuted[0] || refuted[1];
        mipprog_counters_add(env, st->shared_counts[0], 0, 0, found ? kInfeasibleFixings : 0, 0, 0, 0, spent);
    };
    if (refuted[0] && refuted[1]) {
        result = kProbeInfeasible;
    } else if (by_proofs[0] || by_proofs[1]) {
        result = by_proofs[0] ? kProbeOnlyDown : kProbeOnlyUp;
    } else if (refuted[0] || refuted[1]) {
        if (int rc = mpre_ensure_change_list(env, ctl); rc != 0) return rc;
        bound_change_list* list = ctl->bounds_first;
        const std::int32_t before = list->count;
        std::fill(s.applied_lo, s.applied_lo + n, -kInf);
        std::fill(s.applied_up, s.applied_up + n, kInf);
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
        if (refuted[0]) {
            node_lp_set_ub(env, node_lp, column, down_bound);
            s.applied_up[column] = down_bound;
            result = kProbeDownHolds;
        } else {
            node_lp_set_lb(env, node_lp, column, up_bound);
            s.applied_lo[column] = up_bound;
            result = kProbeUpHolds;
        }
        if (int rc = node_bdlist_absorb_bounds(env, list, s.applied_lo, s.applied_up, types, n); rc != 0) return rc;
        const ind_table* ind = problem->data->indicators;
        if (ind != nullptr && ind->count > 0 && ind->ind_begin != nullptr && list->count > before)
            if (int rc = mpre_apply_indicator_tail(env, node_lp, list, before, ind); rc != 0) return rc;
        // What the surviving side implies holds at the node as well; that
        // propagation counts its own work.
        count_work();
        std::int32_t applied = 0;
        int infeasible = 0;
        if (int rc = node_propagate_late(env, st, problem, node_lp, ctl, before, &applied, &infeasible); rc != 0)
            return rc;
        if (infeasible != 0) result = kProbeInfeasible;
    }
    count_work();
    *outcome = result;
    return 0;
}

}  // namespace zelmo
