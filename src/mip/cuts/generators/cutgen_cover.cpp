// The cover-family generators on a base row: the row's binary knapsack row
// is separated at the point (lifted covers, exact covers by setting, or
// GUB covers over the clique table) and the cut is written back in the
// workspace's columns, slacks substituted.
#include <algorithm>
#include <cmath>

#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Longest knapsack row handed to the GUB separator; a row with 501 terms is skipped without a cut,
// which is not an error.
constexpr std::int32_t kMaxGubTerms = 500;

// The knapsack row of a base row and room for its cut, in scratch arrays
// the separators themselves leave alone.
struct knapsack_of_base {
    // Every pointer here borrows a scratch array of the workspace, so the struct owns nothing and
    // holds good only until that scratch is reserved or used again.
    std::int32_t n = 0;
    std::int32_t* cols;
    std::int32_t* comp;
    double* w;
    double b = 0.0;
    std::int32_t* cut_cols;
    double* cut_coef;
};

// Has to run before build, which copies raw pointers out of ws->iscr and ws->dscr. gub_capacity is
// the clique count for GUB covers and 0 for the lifted family.
int reserve(zlmenv* env, cutgen_workspace* ws, std::int32_t gub_capacity) {
    return cutgen_scratch_reserve(env, ws, gub_capacity, 0,
                                  kCutgenScratchCover | kCutgenScratchGub | kCutgenScratchFlowCover |
                                      kCutgenScratchPath);
}

// The caller names the array for the cut's columns because the two families use different ones:
// iscr[3] for lifted covers, iscr[8] for GUB covers. With local set, the row is built from the
// node's bounds, so a cut derived from it is tied to those bounds.
knapsack_of_base build(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base, bool local,
                       std::int32_t* cut_cols) {
    knapsack_of_base k{0, ws->iscr[10], ws->iscr[11], ws->dscr[7], 0.0, cut_cols, ws->dscr[8]};
    std::int32_t r = -1;
    char dir = 'N';
    cutgen_row_origin(base, &r, &dir);
    auto* row = const_cast<cutgen_row*>(base);
    // Any direction other than 'L', including the initial 'N', is passed on as 'G'.
    krow_build_for_row(env, state, ws->vub_link, ws->ctype, local ? ws->lb_loc : ws->lb_glob,
                       local ? ws->ub_loc : ws->ub_glob, cutgen_row_rhs(base), ws->ncols + ws->nrows, r,
                       dir == 'L' ? 'L' : 'G', cutgen_row_nnz(base), cutgen_row_indices(row), cutgen_row_values(row),
                       0, 0, ws->dzero, &k.n, k.cols, k.w, k.comp, &k.b);
    return k;
}

// Steps common to the three: the cut into out, status raised, slacks
// substituted, the empty-row rule. false: no cut (out cleared).
bool write_cut(cutgen_workspace* ws, const cutgen_row* base, const knapsack_of_base& k, std::int32_t count,
               double rhs, cutgen_row* out, detclock* ticks) {
    // Coefficients are added to whatever out holds, so both callers clear it first.
    for (std::int32_t q = 0; q < count; ++q) cutgen_row_add_coef(out, k.cut_cols[q], ticks, k.cut_coef[q]);
    cutgen_row_add_rhs(out, rhs);
    cutgen_row_raise_status(out, cutgen_row_status(base) + 1);
    cutgen_row_substitute_slacks(out, ws, ticks);
    // Substituting slacks can cancel every entry, leaving 0 <= rhs. With rhs = -0.5 that is a
    // contradiction, so the row is turned into an infeasible one and kept; with rhs = 2, or -1e-7
    // within the tolerance, it says nothing and is dropped.
    if (cutgen_row_nnz(out) > 0) return true;
    if (cutgen_row_rhs(out) < -1e-6) {
        cutgen_row_make_infeasible(out, ws, ticks);
        return true;
    }
    cutgen_row_clear(out, ticks);
    return false;
}

int lifted_family(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                  const double* redcost, double t, cutgen_row* out, double* score, bool local) {
    if (score != nullptr) *score = 0.0;
    detclock* ticks = clk_current(env);
    cutgen_row_clear(out, ticks);
    if (int st = reserve(env, ws, 0); st != 0) return st;
    const knapsack_of_base k = build(env, state, ws, base, local, ws->iscr[3]);
    // A cover cut needs at least two terms; returning 0 with out empty and a zero score means "no
    // cut".
    if (k.n < 2) return 0;
    std::int32_t count = 0;
    double rhs = 0.0;
    int st = 0;
    if (local) {
        st = kcover_lifted(env, ws, k.n, k.cols, k.w, k.comp, k.b, x, redcost, &count, &rhs, k.cut_cols, k.cut_coef);
    } else {
        int u = param_int(env, kParamCoverVariant);
        if (u == 0) u = 1;
        // Only a negative parameter switches this on: -3 gives v = 3, while 0 or 5 gives v = 0.
        const int v = std::max(0, -param_int(env, kParamCoverShortRows));
        const double epint = param_dbl(env, ZLM_PARAM_EPINT), eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
        const double L = v > 0 && epint <= 1e-9 && eprhs <= 1e-9 ? std::max(epint, eprhs) : 0.1;
        int stop = 0;
        auto exact = [&]() {
            return kcover_exact(env, ws, k.n, k.cols, k.w, k.comp, k.b, L, x, redcost, &count, &rhs, k.cut_cols,
                                k.cut_coef, v, &stop);
        };
        auto lifted = [&]() {
            return kcover_lifted(env, ws, k.n, k.cols, k.w, k.comp, k.b, x, redcost, &count, &rhs, k.cut_cols,
                                 k.cut_coef);
        };
        // Variant 1 tries lifting first and the exact search only if nothing was found and v is
        // positive. Variants 2 and 4 use the exact search alone. The others start with the exact
        // search and fall back to lifting unless it set stop.
        if (u == 1) {
            st = lifted();
            if (st == 0 && count == 0 && v > 0) st = exact();
        } else if (u == 2 || u == 4) {
            st = exact();
        } else {
            st = exact();
            if (st == 0 && count == 0 && stop == 0) st = lifted();
        }
    }
    // The lifting table's limits (status 1) end this row without a cut; they
    // are no failure of the search.
    if (st == kCoverTableFull) return 0;
    if (st != 0) return st;
    if (count == 0 || !write_cut(ws, base, k, count, rhs, out, ticks)) return 0;
    if (!local) {
        int changed = 0;
        cutgen_row_drop_small_range(out, ws, &changed, ticks, 1e-6);
    }
    // Measured on the finished row, after substitution and dropping of small entries, so the score
    // describes the cut that is returned.
    const double viol = cutgen_row_activity(out, x, ticks) - cutgen_row_rhs(out);
    const double nnz = cutgen_row_nnz(out);
    // The sign of t picks the test. With t = 0.1 the violation must reach 0.1. With t = -0.01 and
    // 5 entries the second condition rules, asking for 0.01 per entry, 0.05 in all.
    if (viol < t - 1e-10 || viol < -t * nnz - 1e-10) {
        cutgen_row_clear(out, ticks);
        return 0;
    }
    if (score != nullptr) *score = viol;
    return 0;
}

// A table with a parent stands in for that parent, one level up only; the result may be null.
const clique_table* cliques_of(const mip_solve_state* state) {
    const clique_table* t = state != nullptr ? state->root_cliques : nullptr;
    return t != nullptr && t->parent != nullptr ? t->parent : t;
}

}  // namespace

int cutgen_cover(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                 const double* redcost, double t, cutgen_row* out, double* score) {
    return lifted_family(env, state, ws, base, x, redcost, t, out, score, false);
}

// Works on the node's bounds, so the cut must not be treated as globally valid. If either local
// bound array is absent, it reports no cut rather than falling back to the global bounds.
int cutgen_local_cover(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base,
                       const double* x, const double* redcost, double t, cutgen_row* out, double* score) {
    if (ws != nullptr && (ws->lb_loc == nullptr || ws->ub_loc == nullptr)) {
        if (score != nullptr) *score = 0.0;
        cutgen_row_clear(out, clk_current(env));
        return 0;
    }
    return lifted_family(env, state, ws, base, x, redcost, t, out, score, true);
}

int cutgen_gub_cover(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base,
                     const double* x, cutgen_row* out, double t, double* score) {
    if (score != nullptr) *score = 0.0;
    detclock* ticks = clk_current(env);
    cutgen_row_clear(out, ticks);
    const clique_table* table = cliques_of(state);
    if (table == nullptr || table->count == 0) return 0;
    if (int st = reserve(env, ws, table->count); st != 0) return st;
    // The fill happens only while gub_ready is 0; later calls take both arrays as they stand. It
    // has to follow reserve, whose sizes it relies on.
    if (!ws->gub_ready) {
        std::fill(ws->gub_a, ws->gub_a + ws->gub_cap, 0);
        std::fill(ws->iscr[9], ws->iscr[9] + ws->dim, -2);
        ws->gub_ready = 1;
    }
    const knapsack_of_base k = build(env, state, ws, base, false, ws->iscr[8]);
    if (k.n < 2 || k.n > kMaxGubTerms) return 0;
    std::int32_t count = 0;
    double rhs = 0.0, viol = 0.0;
    if (int st = kcover_gub(env, ws, table, k.n, k.cols, k.w, k.comp, k.b, x, t, &count, &rhs, k.cut_cols, k.cut_coef,
                            &viol);
        st != 0)
        return st;
    if (count == 0 || !write_cut(ws, base, k, count, rhs, out, ticks)) return 0;
    int changed = 0;
    cutgen_row_drop_small_range(out, ws, &changed, ticks, 1e-6);
    // The separator's violation is reused unless dropping small entries altered the row.
    if (changed) viol = cutgen_row_violation(out, x, ticks);
    // Bites for negative t: with t = -0.01 and 8 entries, a violation below 0.08 is discarded. For
    // positive t the left side is negative, and the threshold itself has already gone to
    // kcover_gub.
    if (-t * cutgen_row_nnz(out) > viol) {
        cutgen_row_clear(out, ticks);
        return 0;
    }
    if (score != nullptr) *score = viol;
    return 0;
}

}  // namespace zelmo
