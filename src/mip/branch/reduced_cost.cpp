// Reduced-cost strength, node tightening and cutoff thresholds. The reduced
// cost d_j of a nonbasic column is the rate at which the LP objective rises
// as the column leaves its bound, so any solution with the column moved by
// t costs at least z + t * d_j; with a cutoff c only moves up to
// (c - z) / d_j can lead to a better solution. Cliques and implications
// pass that cost on to binaries whose change would force such a move.
#include "mip/branch/reduced_cost.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/rule_hooks.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"

namespace zelmo {

namespace {

constexpr double kRcMin = 1e-9;        // below this a strength proves nothing
constexpr double kRcTiny = 1e-10;      // slack taken off a strength before dividing by it
constexpr double kIntRange = 2.1e9;    // rounded targets and bounds stay in int range
constexpr double kGlobalRange = 1e10;  // global bounds are not set beyond this
constexpr double kHugeMove = 1e20;     // a move this long is an unbounded one
constexpr double kCliqueShare = 1e-5;  // least relative cost a clique passes on
constexpr double kImplShare = 1e-10;   // least relative cost an implication passes on
constexpr double kPointOnBound = 1e-9; // a point this near a new bound still lies on it

// A work array of the controls' scratch cache, given back on every path.
template <class T, T* (*Get)(zlmenv*, wbuf_cache*, std::int64_t), void (*Put)(wbuf_cache*, T**, std::int64_t)>
class scratch {
public:
    scratch(zlmenv* env, search_controls* c, bool wanted)
        : cache_(c != nullptr ? c->scratch : nullptr), len_(c != nullptr ? c->col_len : 0) {
        if (wanted && cache_ != nullptr) p = Get(env, cache_, len_);
    }
    ~scratch() { Put(cache_, &p, len_); }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    T* p = nullptr;

private:
    wbuf_cache* cache_;
    std::int64_t len_;
};
using scratch_a = scratch<double, wbuf_get_dbl, wbuf_put_dbl>;
using scratch_e = scratch<double, wbuf_get_dbl2, wbuf_put_dbl2>;
using scratch_int = scratch<int, wbuf_get_int, wbuf_put_int>;

bool duals_usable(const zlmlp* lp) {
    const lp_solution* s = lp != nullptr ? lp->solution : nullptr;
    return s != nullptr && lp_solution_dual_feasible(lp) && lp_has_dual_solution(lp) && s->vstat != nullptr;
}

bool room_for(const search_controls* c, const zlmlp* lp) {
    return c != nullptr && c->scratch != nullptr && c->col_len >= lp->data->ncols;
}

double scale_of(const zlmlp* lp, std::int32_t j) {
    return lp_is_scaled(lp) && lp->data->colscale != nullptr ? lp->data->colscale[j] : 1.0;
}

bool at_bound(std::int32_t s) { return s == kAtLower || s == kAtUpper; }

// The columns' own strengths and targets.
void base_strength(const zlmlp* lp, const char* ctype, double* strength, double* target) {
    const lp_data* d = lp->data;
    const lp_solution* sol = lp->solution;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int32_t s = sol->vstat[j];
        const double sigma = scale_of(lp, j);
        const double e = at_bound(s) ? std::max(0.0, sol->dj[j] * sigma) : 0.0;
        if (target == nullptr) {
            strength[j] = e;
            continue;
        }
        strength[j] = 0;
        target[j] = kRcNoTarget;
        if (!at_bound(s)) continue;
        const char type = ctype[j];
        if (type == 'B') {
            if (d->lb[j] == 0 && d->ub[j] != 0) {
                strength[j] = e;
                target[j] = s == kAtLower ? 0 : 1;
            }
        } else if (type == 'I' || type == 'C') {
            strength[j] = e;
            double t = (s == kAtLower ? d->lb[j] : d->ub[j]) / sigma;
            if (type == 'I') {
                if (s == kAtLower && t > -kIntRange) t = std::floor(t + 0.5);
                if (s == kAtUpper && t < kIntRange) t = std::ceil(t - 0.5);
            }
            target[j] = t;
        }
    }
}

// The rise per unit of each inequality row's slack of the solve state
// whose slack is integral: the magnitude of the row's dual value.
void base_row_strength(const zlmlp* lp, std::int32_t state_rows, const char* ext_types, std::int32_t state_cols,
                       double* row_strength) {
    const lp_data* d = lp->data;
    std::fill(row_strength, row_strength + d->nrows, 0.0);
    if (ext_types == nullptr) return;
    const std::int32_t m = std::min(state_rows, d->nrows);
    for (std::int32_t i = 0; i < m; ++i) {
        if (ext_types[state_cols + i] == 'C' || d->sense[i] == 'E') continue;
        const double pi = std::fabs(lp->solution->pi[i]);
        if (pi <= kRcTiny) continue;
        const double rs = lp_is_scaled(lp) && d->rowscale != nullptr ? d->rowscale[i] : 1.0;
        row_strength[i] = pi / rs;
    }
}

bool unfixed_binary(const lp_data* d, const char* ctype, std::int32_t k) {
    return ctype[k] == 'B' && d->lb[k] == 0 && d->ub[k] != 0;
}

// Credits column k, whose literal must stay at value keep for source's
// bound to hold, with the source's cost m.
void credit(const zlmlp* lp, const char* ctype, std::int32_t k, std::int32_t keep, double m, double* strength,
            double* target, int* mark, std::int32_t source) {
    const lp_data* d = lp->data;
    // A clique may hold both literals of the source ({not x, x} says only
    // that x is binary): the source's own move was paid for by its reduced
    // cost, and a second credit would count it twice.
    if (k < 0 || k >= d->ncols || k == source || mark[k] == source || !unfixed_binary(d, ctype, k)) return;
    mark[k] = source;
    const std::int32_t s = lp->solution->vstat[k];
    if ((keep == 0 && s == kAtLower) || (keep == 1 && s == kAtUpper)) {
        strength[k] += m;
    } else if (target != nullptr && s == kBasic && target[k] == kRcNoTarget) {
        target[k] = keep;
        strength[k] += m;
    }
}

std::uint64_t clique_pass(const zlmlp* lp, const clique_table* cliques, const char* ctype, const char* ext_types,
                          std::int32_t state_rows, std::int32_t state_cols, double floor_cost, double* strength,
                          double* row_strength, double* target, int* mark) {
    const lp_data* d = lp->data;
    const lp_solution* sol = lp->solution;
    std::uint64_t work = static_cast<std::uint64_t>(d->ncols);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int32_t s = sol->vstat[j];
        if (!at_bound(s) || !unfixed_binary(d, ctype, j)) continue;
        const double m = sol->dj[j] * scale_of(lp, j);
        if (!(m >= floor_cost)) continue;
        // x_j = b makes its literal true: every other literal of a clique
        // holding it is false, and making one true forces x_j off b.
        const std::int32_t sign = s == kAtUpper ? 0 : 1;
        const std::int32_t own = sign == 0 ? j + 1 : -(j + 1);
        const std::int32_t n_occ = clq_get_occurrence_count(cliques, j, sign);
        const std::int32_t* occ = clq_get_occurrence_list(cliques, j, sign);
        for (std::int32_t q = 0; occ != nullptr && q < n_occ; ++q) {
            const std::int32_t c = occ[q];
            const std::int32_t size = clq_get_size(cliques, c);
            const std::int32_t* lits = clq_get_literals(cliques, c);
            work += 2 + static_cast<std::uint64_t>(std::max(size, 0));
            for (std::int32_t p = 0; lits != nullptr && p < size; ++p) {
                const std::int32_t l = lits[p];
                if (l == own || l == 0) continue;
                const std::int32_t k = l > 0 ? l - 1 : -l - 1;
                credit(lp, ctype, k, l > 0 ? 0 : 1, m, strength, target, mark, j);
            }
        }
        if (row_strength == nullptr || ext_types == nullptr) continue;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            if (i >= std::min(state_rows, d->nrows) || d->sense[i] == 'E' || ext_types[state_cols + i] != 'B')
                continue;
            const double a = d->sense[i] == 'L' ? d->matval[p] : -d->matval[p];
            if ((a > 0 && s == kAtUpper) || (a < 0 && s == kAtLower)) row_strength[i] += m;
            ++work;
        }
    }
    return work;
}

std::uint64_t implication_pass(const zlmlp* lp, const implication_table* impl, const char* ctype,
                               double floor_cost, double* strength, double* target, int* mark) {
    const lp_data* d = lp->data;
    const lp_solution* sol = lp->solution;
    const std::int32_t n = std::min(d->ncols, impl->n_cols);
    std::uint64_t work = static_cast<std::uint64_t>(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t s = sol->vstat[k];
        if (!at_bound(s) || ctype[k] == 'B') continue;
        const double sigma = scale_of(lp, k);
        const double cost = sol->dj[k] * sigma - kRcTiny;
        if (!(cost >= floor_cost)) continue;
        const bool lower = s == kAtLower;
        const double bound = (lower ? d->lb[k] : d->ub[k]) / sigma;
        std::int32_t b = -1, q = 0, t = 0;
        char kind = 0;
        double w = 0;
        // Entries "x_b = q implies x_k >= w" push k off its lower bound,
        // "x_k <= w" off its upper one.
        for (std::int64_t pos = impl_first_for_literal(impl, k, lower ? 1 : 0, &b, &q, &t, &kind, &w); pos >= 0;
             pos = impl_next_for_target(impl, pos, &b, &q, &t, &kind, &w)) {
            ++work;
            if (t != k || q == 2 || std::fabs(w) >= 1e75 || b < 0 || b >= d->ncols) continue;
            const double move = lower ? w - bound : bound - w;
            const double m = move * cost;
            if (!(m > kRcTiny)) continue;
            credit(lp, ctype, b, 1 - q, m, strength, target, mark, k);
        }
    }
    return work;
}

const char* state_ext_types(const mip_solve_state* state) {
    return state != nullptr ? static_cast<const char*>(state->parts[kPartExtTypeCopy].current) : nullptr;
}

std::int32_t state_rows(const mip_solve_state* state, const zlmlp* lp) {
    if (state != nullptr && state->cutoff_table != nullptr) return state->cutoff_table->nrows;
    return lp->data->nrows;
}

std::int32_t state_cols(const mip_solve_state* state, const zlmlp* lp) {
    if (state != nullptr && state->cutoff_table != nullptr) return state->cutoff_table->ncols;
    return lp->data->ncols;
}

// The cutoff that proves global bounds: none while the search keeps the
// nodes past it for populate.
double state_cutoff(zlmenv* env, mip_solve_state* state) {
    if (!branch_cutoff_proves_global(env, state)) return 1e75;
    return state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : 1e75;
}

// The column types of the search: the state's copy, else the problem's.
const char* column_types(const mip_solve_state* state, const zlmlp* lp) {
    const auto* copy = state != nullptr ? static_cast<const char*>(state->parts[kPartTypeCopy].current) : nullptr;
    if (copy != nullptr) return copy;
    return lp != nullptr && lp->data != nullptr ? lp->data->ctype : nullptr;
}

sym_group* problem_group(const zlmlp* lp) { return lp != nullptr && lp->mip != nullptr ? lp->mip->sym_group : nullptr; }

// Binaries basic at one end of their range have no reduced cost of their
// own, and on fixed-charge models most design columns end there: a design
// column whose flow is zero sits at 0 in a degenerate basis, its cost
// carried by the dual of its capacity row. The dual ratio test on its
// tableau row gives the first dual step of the child that moves it to the
// other end, a dual feasible point of that child, so z plus that step's
// rise bounds every solution with the column moved, as a reduced cost does
// for a nonbasic one. Fractional basic binaries are left to branching. The
// tableau rows cost about one simplex iteration each: never more of them
// than the iterations the root has spent.
int basic_binary_thresholds(zlmenv* env, zlmlp* root_lp, const char* ctype, const double* glb, const double* gub,
                            double z, double eps, std::int64_t budget, cutoff_fixing_table* table) {
    const lp_data* d = root_lp->data;
    const lp_solution* sol = root_lp->solution;
    if (sol == nullptr || sol->head == nullptr || !lp_has_simplex_solution(root_lp)) return 0;
    const std::int32_t m = d->nrows, n = std::min(d->ncols, table->ncols);
    env_array<std::int32_t> pos(env, m), col(env, m);
    env_array<double> x(env, d->ncols), down(env, m), up(env, m);
    if (pos.p == nullptr || col.p == nullptr || x.p == nullptr || down.p == nullptr || up.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (lp_get_x(env, root_lp, x.p, 0, d->ncols - 1) != 0) return 0;
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < m && count < budget; ++p) {
        const std::int32_t j = sol->head[p];
        if (j < 0 || j >= n || ctype[j] != 'B' || glb[j] != 0 || gub[j] != 1) continue;
        if (x.p[j] > eps && x.p[j] < 1 - eps) continue;
        pos.p[count] = p;
        col.p[count++] = j;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(d->ncols));
    if (count == 0) return 0;
    if (int rc = spx_leave_penalties(env, root_lp, pos.p, count, down.p, up.p); rc != 0) return rc;
    // The rise is cut by a relative margin: the ratio test's tolerances may
    // overstate the step a little.
    const double margin = 1e-9 * (std::fabs(z) + 1);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = col.p[k];
        const bool at_zero = x.p[j] <= eps;
        // A side without a dual step proves the child infeasible only up to
        // the ratio test's tolerances: it is left alone.
        const double rate = at_zero ? up.p[k] : down.p[k];
        if (!(rate < kHugeMove)) continue;
        const double rise = rate * (at_zero ? 1.0 - std::max(x.p[j], 0.0) : std::min(x.p[j], 1.0));
        if (rise > kRcMin) branch_cft_record(table, j, at_zero ? 0 : 1, z + rise - margin);
    }
    return 0;
}

}  // namespace

int branch_rc_strength(zlmenv* env, const zlmlp* lp, mip_solve_state* state, search_controls* controls,
                       const char* ctype, double* strength, double* row_strength, double* target) {
    if (strength == nullptr) return ZLMERR_NO_MEMORY;
    base_strength(lp, ctype, strength, target);
    const lp_data* d = lp->data;
    const char* ext_types = state_ext_types(state);
    const std::int32_t srows = state_rows(state, lp), scols = state_cols(state, lp);
    if (row_strength != nullptr) base_row_strength(lp, srows, ext_types, scols, row_strength);
    std::uint64_t work = 4 * static_cast<std::uint64_t>(d->ncols);

    const clique_table* cliques = state != nullptr ? state->root_cliques : nullptr;
    const bool use_cliques = cliques != nullptr && clq_get_count(cliques) > 0;
    const auto* impl =
        state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
    const bool use_impl = impl != nullptr && impl_count(impl) > 0;
    if (use_cliques || use_impl) {
        scratch_int mark(env, controls, true);
        if (mark.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(mark.p, mark.p + d->ncols, -1);
        const double obj = std::fabs(lp->solution->sol_values[0]) + 1;
        if (use_cliques)
            work += clique_pass(lp, cliques, ctype, ext_types, srows, scols, obj * kCliqueShare, strength,
                                row_strength, target, mark.p);
        // The clique pass's marks name binaries as sources, this pass's
        // name other columns, so the two never mistake each other's marks.
        if (use_impl) work += implication_pass(lp, impl, ctype, obj * kImplShare, strength, target, mark.p);
    }
    clk_charge_env(env, work);
    return 0;
}

namespace {

// A point this far outside a bound (relative to the bound's size) is off
// it: closer, the rounding of a scaled bound read back explains it.
constexpr double kPointOffBound = 1e-7;

// Whether the relaxation's point still lies within the node LP's bounds.
bool point_within_bounds(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (n == 0) return true;
    env_array<double> x(env, n);
    if (x.p == nullptr || lp_get_x(env, lp, x.p, 0, n - 1) != 0) return false;
    bool inside = true;
    for (std::int32_t j = 0; j < n && inside; ++j) {
        const double sigma = scale_of(lp, j);
        const double l = d->lb[j] <= -kInfBound ? -kInfBound : d->lb[j] / sigma;
        const double u = d->ub[j] >= kInfBound ? kInfBound : d->ub[j] / sigma;
        inside = x.p[j] >= l - kPointOffBound * std::max(1.0, std::fabs(l)) &&
                 x.p[j] <= u + kPointOffBound * std::max(1.0, std::fabs(u));
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    return inside;
}

}  // namespace

int branch_rc_tighten_node(zlmenv* env, zlmlp* lp, mip_solve_state* state, mip_node* node, const char* ctype,
                           search_controls* controls, double gap, int* point_moved) {
    (void)node;
    if (point_moved != nullptr) *point_moved = 0;
    if (!duals_usable(lp)) return 0;
    if (!room_for(controls, lp)) return ZLMERR_NO_MEMORY;
    scratch_a strength(env, controls, true);
    scratch_e target(env, controls, true);
    if (strength.p == nullptr || target.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = branch_rc_strength(env, lp, state, controls, ctype, strength.p, nullptr, target.p); rc != 0)
        return rc;
    const lp_data* d = lp->data;
    const double eps = controls->s.int_tol;
    bound_change_list* list = controls->bounds_first;
    bool changed = false;
    int rc = 0;
    for (std::int32_t j = 0; j < d->ncols && rc == 0; ++j) {
        const double e = strength.p[j];
        if (!(e >= kRcMin)) continue;
        const char type = ctype[j];
        const std::int32_t s = lp->solution->vstat[j];
        char kind = 0;
        double value = 0;
        if (type == 'B') {
            if (!(e > gap) || d->lb[j] != 0 || d->ub[j] == 0) continue;
            kind = target.p[j] != 0 ? 'L' : 'U';
            value = target.p[j] != 0 ? 1.0 : 0.0;
            // A binary the cliques or implications would fix may be basic:
            // at a fraction, fixing it puts the point off the node's bounds
            // while the node keeps its solve, and the branching then divides
            // a region the node no longer has. Such a binary is left to the
            // branching, whose side against the clique its own solve cuts
            // off.
            if (s == kBasic) {
                double x = value;
                if (lp_get_x(env, lp, &x, j, j) != 0 || std::fabs(x - value) > kPointOnBound) continue;
            }
            rc = node_lp_tighten_bounds(env, lp, 1, &j, &kind, &value);
        } else if (type == 'I') {
            const double sigma = scale_of(lp, j);
            const double l = d->lb[j] / sigma, u = d->ub[j] / sigma;
            if (!(u - l >= kRcTiny)) continue;
            const double e1 = e - kRcTiny;
            if (s == kAtLower) {
                const double nu = std::floor(gap / e1 + eps + l);
                if (!(nu < u && nu < kIntRange)) continue;
                kind = 'U';
                value = nu;
                node_lp_set_ub(env, lp, j, nu);
            } else if (s == kAtUpper) {
                const double nl = std::ceil(u - eps - gap / e1);
                if (!(nl > l && nl > -kIntRange)) continue;
                kind = 'L';
                value = nl;
                node_lp_set_lb(env, lp, j, nl);
            } else {
                continue;
            }
        } else {
            continue;
        }
        changed = true;
        if (rc == 0 && list != nullptr) rc = node_bdlist_add(env, list, j, kind, type, value, nullptr);
    }
    if (changed) lp_clear_status(lp);
    // A binary is fixed where it sits and an integer loses only its far
    // range, which the point never leaves; but a fixed indicator switches
    // its implications on, whose bounds on other columns (the linear part
    // of its row, a slack the point has far from zero) the relaxation never
    // saw: its point, objective and basis are then those of a looser LP,
    // and the node's solution no longer belongs to its own bounds.
    const ind_table* table = d->indicators != nullptr ? d->indicators : lp->node_indicators;
    if (rc == 0 && changed && point_moved != nullptr && table != nullptr && table->count > 0 &&
        !point_within_bounds(env, lp))
        *point_moved = 1;
    return rc;
}

int branch_rc_root_thresholds(zlmenv* env, zlmlp* lp, zlmlp* root_lp, mip_solve_state* state,
                              search_controls* controls, int basic_binaries) {
    if (!duals_usable(root_lp) || state == nullptr) return 0;
    if (!room_for(controls, root_lp)) return ZLMERR_NO_MEMORY;
    const lp_data* d = root_lp->data;
    scratch_a strength(env, controls, true);
    scratch_e target(env, controls, true);
    const bool rows_wanted = !lp_has_qobj(root_lp);
    env_array<double> row_strength(env, rows_wanted ? d->nrows : 0);
    if (strength.p == nullptr || target.p == nullptr || (rows_wanted && row_strength.p == nullptr))
        return ZLMERR_NO_MEMORY;
    const char* ctype = column_types(state, lp);
    if (ctype == nullptr) return 0;
    if (int rc = branch_rc_strength(env, root_lp, state, controls, ctype, strength.p,
                                    rows_wanted ? row_strength.p : nullptr, target.p);
        rc != 0)
        return rc;

    cutoff_fixing_table* table = state->cutoff_table;
    double* glb = state->global_lb;
    double* gub = state->global_ub;
    const std::int32_t n = table != nullptr ? std::min(table->ncols, d->ncols) : 0;
    const double z = controls->node_objective;
    if (table != nullptr && glb != nullptr && gub != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            const double s = strength.p[j], t = target.p[j];
            if (ctype[j] == 'C' || !(gub[j] - glb[j] > kRcTiny) || t == kRcNoTarget || !(s > kRcTiny)) continue;
            if (!(std::fabs(t) <= kIntRange)) continue;
            branch_cft_record(table, j, static_cast<std::int32_t>(t), z + s);
        }
        if (basic_binaries != 0 && rows_wanted && state_cutoff(env, state) < kCftNoCutoff) {
            const std::int64_t budget = std::max<std::int64_t>(100, state->progress.node_iterations);
            if (int rc = basic_binary_thresholds(env, root_lp, ctype, glb, gub, z, controls->s.int_tol, budget, table);
                rc != 0)
                return rc;
        }
        if (rows_wanted) {
            const std::int32_t m = std::min(table->nrows, d->nrows);
            for (std::int32_t i = 0; i < m; ++i)
                if (row_strength.p[i] > kRcTiny) branch_cft_record(table, table->ncols + i, 0, z + row_strength.p[i]);
        }
    }

    const double cutoff = state_cutoff(env, state);
    if (cutoff < kCftNoCutoff && glb != nullptr && gub != nullptr) {
        const double g = cutoff - z;
        const double eps = controls->s.int_tol;
        const std::int32_t cols = std::min(d->ncols, state_cols(state, root_lp));
        for (std::int32_t j = 0; j < cols; ++j) {
            const double s = strength.p[j];
            const std::int32_t st = root_lp->solution->vstat[j];
            if (ctype[j] == 'B' || !(s > kRcMin) || target.p[j] == kRcNoTarget) continue;
            if (st == kAtLower) {
                double u = target.p[j] + g / (s - kRcTiny);
                if (ctype[j] == 'I') u = std::floor(u + eps);
                if (u < gub[j] - kRcTiny && u < kGlobalRange) gub[j] = u;
            } else if (st == kAtUpper) {
                double l = target.p[j] - g / (s - kRcTiny);
                if (ctype[j] == 'I') l = std::ceil(l - eps);
                if (l > glb[j] + kRcTiny && l > -kGlobalRange) glb[j] = l;
            }
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols) + static_cast<std::uint64_t>(d->nrows));
    branch_cutoff_fixing(env, lp, state, problem_group(lp), 0, cutoff);
    return 0;
}

int branch_rc_node_thresholds(zlmenv* env, zlmlp* lp, zlmlp* node_lp, search_controls* controls, mip_node* node,
                              mip_solve_state* state) {
    (void)node;
    if (node_lp == nullptr || state == nullptr || controls == nullptr) return 0;
    if (lp_has_qobj(node_lp) || node_lp->qconstrs != nullptr) return 0;
    // The duals the node solve left are read as they are, also when the
    // search has them recomputed (hidden 1017): recomputed from the same
    // basis they prove the same bounds, and a second solve here would
    // replace the factorization and solution arrays that the branching
    // reads next.
    cutoff_fixing_table* table = state->cutoff_table;
    if (duals_usable(node_lp) && table != nullptr && state->global_lb != nullptr && state->global_ub != nullptr) {
        const lp_data* d = node_lp->data;
        const lp_solution* sol = node_lp->solution;
        const char* ctype = column_types(state, lp);
        const double* glb = state->global_lb;
        const double* gub = state->global_ub;
        const std::int32_t n = std::min(d->ncols, table->ncols);
        // The node objective holds only within the node's bounds. Each
        // nonbasic column moved anywhere in its global range changes the
        // objective by at least its reduced cost times the move, and by the
        // cheaper of its two directions: a column the node fixed may gain by
        // leaving its bound on the side its reduced cost favours, which a
        // rise-only sum would miss. A column free to run to infinity in a
        // gaining direction leaves no bound.
        double z = controls->node_objective;
        bool bounded = true;
        for (std::int32_t j = 0; j < n && bounded; ++j) {
            const std::int32_t s = sol->vstat[j];
            if (!at_bound(s)) continue;
            const double sigma = scale_of(node_lp, j);
            const double dj = sol->dj[j] * sigma;
            if (!(std::fabs(dj) >= kRcMin)) continue;
            const double at = (s == kAtLower ? d->lb[j] : d->ub[j]) / sigma;
            // dj is the rise per unit off the bound into the node's range:
            // up from a lower bound, down from an upper one.
            const double inward = s == kAtLower ? gub[j] - at : at - glb[j];
            const double outward = s == kAtLower ? at - glb[j] : gub[j] - at;
            const double gain = dj > 0 ? dj * std::max(0.0, outward) : -dj * std::max(0.0, inward);
            bounded = gain < kHugeMove;
            z -= gain;
        }
        const double best = state->bounds != nullptr ? mipprog_best_bound(state->bounds) : -1e75;
        for (std::int32_t j = 0; j < n && ctype != nullptr && bounded; ++j) {
            const std::int32_t s = sol->vstat[j];
            const double sigma = scale_of(node_lp, j);
            const double dj = sol->dj[j] * sigma;
            if (ctype[j] == 'C' || !at_bound(s) || !(dj >= kRcMin)) continue;
            if (ctype[j] == 'B' && !(d->lb[j] == 0 && d->ub[j] != 0)) continue;
            const double v = s == kAtLower ? glb[j] : gub[j];
            if (!(std::fabs(v) <= kIntRange)) continue;
            const double t = z + dj;
            if (best < t) branch_cft_raise(env, table, j, static_cast<std::int32_t>(v), t);
        }
        clk_charge_env(env, 6 * static_cast<std::uint64_t>(n));
    }
    branch_cutoff_fixing(env, lp, state, problem_group(lp), 1, state_cutoff(env, state));
    return 0;
}

void branch_objective_row_free(zlmenv* env, objective_bound_row** row) {
    if (row == nullptr || *row == nullptr) return;
    mem_free_env(env, &(*row)->cols);
    mem_free_env(env, &(*row)->vals);
    mem_free_env(env, row);
}

int branch_objective_bound_row(zlmenv* env, zlmlp* lp, zlmlp* root_lp, mip_solve_state* state) {
    // A minimising relaxation only: the record's reduced costs are read in
    // that sense.
    if (state == nullptr || lp == nullptr || root_lp == nullptr || !duals_usable(root_lp) || lp_has_qobj(root_lp) ||
        root_lp->qconstrs != nullptr || !lp_has_simplex_solution(root_lp) || !lp_solution_primal_feasible(root_lp) ||
        root_lp->data->objsense < 0)
        return 0;
    const lp_data* d = root_lp->data;
    const std::int32_t n = d->ncols;
    if (n != lp->data->ncols || n <= 0) return 0;
    double z = 0;
    if (lp_get_objval(env, root_lp, &z) != 0) return 0;
    env_array<double> x(env, n);
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (lp_get_x(env, root_lp, x.p, 0, n - 1) != 0) return 0;
    const lp_solution* sol = root_lp->solution;
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < n; ++j) count += sol->dj[j] != 0 ? 1 : 0;
    auto* row = static_cast<objective_bound_row*>(mem_env_calloc(env, 1, sizeof(objective_bound_row)));
    if (row != nullptr) {
        row->cols = mem_env_alloc_array<std::int32_t>(env, std::max(count, 1));
        row->vals = mem_env_alloc_array<double>(env, std::max(count, 1));
    }
    if (row == nullptr || row->cols == nullptr || row->vals == nullptr) {
        branch_objective_row_free(env, &row);
        return ZLMERR_NO_MEMORY;
    }
    // Every reduced cost takes part, whatever its column's status: the
    // identity c x = y A x + d x needs all of them. The record keeps the
    // rise away from the bound, so a column at its upper bound has d of the
    // other sign.
    double constant = z;
    for (std::int32_t j = 0; j < n; ++j) {
        if (sol->dj[j] == 0) continue;
        const double dj = (sol->vstat[j] == kAtUpper ? -1.0 : 1.0) * sol->dj[j] * scale_of(root_lp, j);
        row->cols[row->count] = j;
        row->vals[row->count++] = dj;
        constant -= dj * x.p[j];
    }
    row->ncols = n;
    row->constant = constant;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
    branch_objective_row_free(env, &state->obj_bound_row);
    state->obj_bound_row = row;
    return 0;
}

}  // namespace zelmo
