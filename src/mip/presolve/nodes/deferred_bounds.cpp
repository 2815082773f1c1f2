// The node bounds that node presolve held back: once the node's relaxation
// is solved, those that cut off its point are worth a re-solve and go into
// the node LP; the others would only move bounds the point already keeps.
#include <algorithm>
#include <cmath>

#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Goes through the deferred bounds in the node workspace and applies those that the relaxation's
// point violates. A first scan looks for one such bound, so a node without any needs no arrays.
// The second writes bounds into the node LP and collects them in two dense arrays, which are then
// merged into the node's change list. New entries of that list go on to the indicator step.
constexpr int kParamUnlimited = 2123;
constexpr double kInf = 1e20;

// The point must break the bound by more than tol, and the bound must tighten the node LP by more
// than tol. A lower bound of 1 passes with x = 0.4 and a node lower bound of 0, but not with x =
// 1.
bool applicable(const zlmlp* lp, const double* x, std::int32_t u, char kind, double t, double tol) {
    if (kind == 'L') return t - tol > x[u] && t - mpre_node_lp_bound(lp, u, false) > tol;
    return x[u] > t + tol && t - mpre_node_lp_bound(lp, u, true) < -tol;
}

}  // namespace

int mpre_apply_deferred_bounds(zlmenv* env, zlmlp* problem, zlmlp* node_lp, search_controls* ctl,
                               std::int32_t* count) {
    *count = 0;
    node_workspace* ws = ctl != nullptr ? ctl->workspace : nullptr;
    if (ws == nullptr || param_int(env, kParamUnlimited) != 0) return 0;
    const bound_change_list* list = ws->deferred_bounds;
    const std::int32_t len = node_bdlist_count(list);
    if (len == 0) return 0;
    const std::int32_t n = problem->data->ncols;
    if (node_lp->data->ncols < n || ws->ncols < n) return 0;
    const double tol = param_dbl(env, ZLM_PARAM_EPINT);
    const double* x = ws->relax_x;
    detclock* ticks = clk_current(env);
    std::int32_t first = 0;
    while (first < len && !applicable(node_lp, x, list->column[first], list->kind[first], list->value[first], tol))
        ++first;
    clk_charge(ticks, 6 * static_cast<std::uint64_t>(first < len ? first + 1 : len));
    if (first == len) return 0;

    scratch_pair arrays(env, ws->scratch, ws->ncols);
    double* lower = arrays.a;
    double* upper = arrays.b;
    if (lower == nullptr || upper == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(lower, lower + n, -kInf);
    std::fill(upper, upper + n, kInf);
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    std::int32_t applied = 0;
    for (std::int32_t k = first; k < len; ++k) {
        const std::int32_t u = list->column[k];
        const char kind = list->kind[k];
        const double t = list->value[k];
        // Tested against the node LP as changed so far: after a lower bound of 3, a later entry of
        // 2 for the same column is skipped. Entries of 2 and then 3 both pass and count twice.
        if (!applicable(node_lp, x, u, kind, t, tol)) continue;
        if (kind == 'L') {
            lower[u] = std::max(lower[u], t);
            node_lp_set_lb(env, node_lp, u, t);
        } else {
            upper[u] = std::min(upper[u], t);
            node_lp_set_ub(env, node_lp, u, t);
        }
        ++applied;
    }
    clk_charge(ticks, 7 * static_cast<std::uint64_t>(len - first));
    if (applied == 0) return 0;
    if (int rc = mpre_ensure_change_list(env, ctl); rc != 0) return rc;
    bound_change_list* changes = ctl->bounds_first;
    // Kept from before the merge, so that the indicator step starts at the first entry this call
    // appended.
    const std::int32_t before = changes->count;
    if (int rc = node_bdlist_absorb_bounds(env, changes, lower, upper, problem->data->ctype, n); rc != 0) return rc;
    *count = applied;
    const ind_table* ind = problem->data->indicators;
    if (ind != nullptr && ind->count > 0 && changes->count > before)
        return mpre_apply_indicator_tail(env, node_lp, changes, before, ind);
    return 0;
}

}  // namespace zelmo
