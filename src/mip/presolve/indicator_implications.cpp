// Implied bounds from indicator constraints: the bound an indicator puts on
// its target when its binary is active, and through one pass of activity
// propagation over the target's rows, the bounds that follow for the other
// columns of those rows. Both become entries of the solve state's
// implication table.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The two entry states that carry an implication. They are compared with ind_table::state and
// turned into the binary's value, 1 or 0, by active_value.
constexpr std::int32_t kIndActiveAtOne = 1;
constexpr std::int32_t kIndActiveAtZero = -1;

// An entry that states an implication: active at 1 or at 0 (the always
// active and removed entries state none).
bool usable(const ind_table* t, std::int32_t i) {
    // Without a state array every entry counts, and active_value then reads each as active at 1.
    return t->state == nullptr || t->state[i] == kIndActiveAtOne || t->state[i] == kIndActiveAtZero;
}
std::int32_t active_value(const ind_table* t, std::int32_t i) {
    return t->state != nullptr && t->state[i] == kIndActiveAtZero ? 0 : 1;
}

// Records the bound each indicator states for its own target, with no propagation. An 'E' entry
// gives both an upper and a lower bound, 'L' only the upper and 'G' only the lower. Binary targets
// and out-of-range indices are skipped.
int direct_implications(zlmenv* env, const lp_data* d, mip_solve_state* s, implication_table* table,
                        const ind_table* ind) {
    const auto* ext = static_cast<const char*>(s->ext_types.current != nullptr ? s->ext_types.current : s->parts[kPartExtTypeCopy].current);
    for (std::int32_t i = 0; i < ind->count; ++i) {
        if (!usable(ind, i)) continue;
        const std::int32_t x = ind->target[i], z = ind->ind_col[i];
        if (x < 0 || x >= d->ncols || z < 0 || z >= d->ncols || d->ctype[x] == 'B') continue;
        const char type = ext != nullptr ? ext[x] : d->ctype[x];
        const char sense = ind->sense[i];
        const std::int32_t v = active_value(ind, i);
        // A side is recorded only when the target already has a global bound below 1e10 in size on
        // that side. An indicator x <= 5 on a column with an infinite upper bound therefore adds
        // nothing here.
        if ((sense == 'E' || sense == 'L') && s->global_ub[x] < 1e10)
            if (int rc = impl_add(env, table, s->global_lb, s->global_ub, z, x, ind->rhs[i], type, 'U', v, 1); rc != 0)
                return rc;
        if ((sense == 'E' || sense == 'G') && s->global_lb[x] > -1e10)
            if (int rc = impl_add(env, table, s->global_lb, s->global_ub, z, x, ind->rhs[i], type, 'L', v, 1); rc != 0)
                return rc;
    }
    return 0;
}

// Working state of one propagation pass, shared by the row_side calls. new_ub and new_lb hold the
// strongest bound found so far for each column, and lit_ub and lit_lb the literal that gave it, so
// one literal per column side survives.
struct through_rows {
    const lp_data* d;
    mip_solve_state* s;
    const std::int64_t* begin;
    const std::int64_t* end;
    const std::int32_t* col;
    const double* val;
    double* new_ub;
    double* new_lb;
    std::int32_t* lit_ub;
    std::int32_t* lit_lb;
    double tol;
    double eint;
    std::uint64_t units;
};

// One side of row o (g = +1 its <= side, -1 its >= side) with x's bound
// imposed: candidates for the other columns, recorded with literal q.
void row_side(through_rows* w, std::int32_t o, std::int32_t x, double g, std::int32_t q) {
    // The row is read as g * row <= g * rhs, so one set of formulas serves both sides. The bounds
    // come from the solve state's global arrays, where row_implications has put x's imposed bound
    // for the duration of the call.
    const std::int64_t b = w->begin[o];
    const auto len = static_cast<std::int32_t>(w->end[o] - b);
    const double* lb = w->s->global_lb;
    const double* ub = w->s->global_ub;
    double sum = 0;
    std::int32_t infinite = 0;
    mpre_row_activity_bound(len, w->col + b, w->val + b, lb, ub, g < 0 ? 1 : 0, &sum, &infinite, nullptr);
    w->units += 2 * static_cast<std::uint64_t>(len);
    // With two or more infinite contributions, every column still has an infinite one beside it,
    // so no bound follows.
    if (infinite >= 2) return;
    // What is left of the right-hand side once the columns stand at their least activity. For 2x +
    // 3y <= 12 with x >= 3 imposed and y in [0, 10], the sum is 6 and room is 6, so y <= 6 / 3 + 0
    // = 2.
    double room = g * w->d->rhs[o] - sum;
    if (infinite == 0) {
        // Clearly negative room means the row cannot hold under this literal, and the row is left
        // without candidates. A smaller shortfall is taken as rounding and set to 0, which keeps a
        // candidate from crossing the column's opposite bound.
        if (room < -1000 * w->tol) return;
        if (room < 1e-10) room = 0;
    }
    for (std::int32_t e = 0; e < len; ++e) {
        const std::int32_t y = w->col[b + e];
        if (y == x) continue;
        const double a = g * w->val[b + e];
        double upper = 1e75, lower = -1e75;
        // With a single infinite contribution, only the column that causes it can be bounded,
        // since its own term is the one absent from sum. Nothing is added to room / a, as that
        // column has no finite bound to measure from.
        if (infinite == 1) {
            if (a > w->tol && lb[y] <= -1e20) upper = room / a;
            else if (a < -w->tol && ub[y] >= 1e20) lower = room / a;
        } else if (a > w->tol) {
            upper = room / a + lb[y];
        } else if (a < -w->tol) {
            lower = room / a + ub[y];
        }
        const bool integer = w->d->ctype[y] != 'C';
        if (upper < 1e75) {
            // The tolerance is added before rounding so that noise does not cost a unit: with eint
            // 1e-5, 2.999995 gives 3, while 2.7 gives 2.
            if (integer) upper = std::floor(upper + w->eint);
            // A candidate within 1e-10 of the stored bound also replaces it, so on a tie the later
            // literal wins.
            if (upper < w->new_ub[y] + 1e-10) {
                w->new_ub[y] = upper;
                w->lit_ub[y] = q;
            }
        }
        if (lower > -1e75) {
            if (integer) lower = std::ceil(lower - w->eint);
            if (lower > w->new_lb[y] - 1e-10) {
                w->new_lb[y] = lower;
                w->lit_lb[y] = q;
            }
        }
    }
    w->units += static_cast<std::uint64_t>(len);
}

// Imposes each indicator's bound on its target in turn, propagates once through the target's rows,
// and only at the end writes the strongest result per column side to the table. Found bounds are
// not fed back into the activities, so the result is a single pass.
int row_implications(zlmenv* env, const lp_data* d, mip_solve_state* s, implication_table* table) {
    const ind_table* ind = d->indicators;
    const auto* begin = static_cast<const std::int64_t*>(s->row_begin.current);
    const auto* end = static_cast<const std::int64_t*>(s->row_end.current);
    const auto* col = static_cast<const std::int32_t*>(s->row_col.current);
    const auto* val = static_cast<const double*>(s->row_val.current);
    // The row-wise copy is usable only if it was built for a problem of these dimensions.
    // Otherwise the step is skipped without an error.
    if (begin == nullptr || end == nullptr || col == nullptr || val == nullptr || s->rv_nrows != d->nrows ||
        s->rv_ncols != d->ncols)
        return 0;
    const std::int32_t n = d->ncols;
    env_array<double> new_ub(env, n), new_lb(env, n);
    env_array<std::int32_t> lit_ub(env, n), lit_lb(env, n);
    if (new_ub.p == nullptr || new_lb.p == nullptr || lit_ub.p == nullptr || lit_lb.p == nullptr)
        return ZLMERR_NO_MEMORY;
    double* lb = s->global_lb;
    double* ub = s->global_ub;
    for (std::int32_t j = 0; j < n; ++j) {
        new_ub[j] = ub[j];
        new_lb[j] = lb[j];
        // Literals lie in -n..n-1, so n can stand for no literal.
        lit_ub[j] = n;  // none
        lit_lb[j] = n;
    }
    // The parameters can loosen the tolerances but not take them below 1e-6 and 1e-5.
    through_rows w{d,       s,       begin,   end,     col, val, new_ub.p, new_lb.p, lit_ub.p, lit_lb.p,
                   std::max(1e-6, param_dbl(env, ZLM_PARAM_EPRHS)), std::max(1e-5, param_dbl(env, ZLM_PARAM_EPINT)),
                   4 * static_cast<std::uint64_t>(n)};
    for (std::int32_t i = 0; i < ind->count; ++i) {
        if (!usable(ind, i)) continue;
        const std::int32_t x = ind->target[i], z = ind->ind_col[i];
        // A binary that is already fixed has no choice left to imply anything from.
        if (x < 0 || x >= n || z < 0 || z >= n || ub[z] - lb[z] < 1e-10) continue;
        const char sense = ind->sense[i];
        const double r = ind->rhs[i];
        // Literal encoding: z for z = 1 and -z - 1 for z = 0. The extra -1 keeps column 0
        // unambiguous, as its zero literal is -1.
        const std::int32_t q = active_value(ind, i) == 1 ? z : -z - 1;
        // The shared global bounds are overwritten in place and restored below. Any new exit from
        // the loop body must restore them first, or a conditional bound would stay behind as a
        // global one.
        const double saved_lb = lb[x], saved_ub = ub[x];
        // The literal implies both its own bound and the global ones.
        if (sense != 'L') lb[x] = std::max(saved_lb, r);
        if (sense == 'L' || sense == 'E') ub[x] = std::min(saved_ub, r);
        // Bit 1 stands for a row's <= side and bit 2 for its >= side. n_code gives the sides
        // tightened through a positive coefficient, s_code those through a negative one. For
        // example, x >= r with coefficient 2 raises the least activity, which matters to the <=
        // side only, so the code is 1.
        const int n_code = sense == 'E' ? 3 : sense == 'L' ? 2 : 1;
        const int s_code = sense == 'E' ? 3 : sense == 'L' ? 1 : 2;
        for (std::int64_t p = d->matbeg[x]; p < d->matbeg[x] + d->matcnt[x]; ++p) {
            const double v = d->matval[p];
            // Tiny coefficients are passed over, as they would hardly move the row's activity.
            if (std::fabs(v) < 1e-4) continue;
            const std::int32_t o = d->matind[p];
            const char rs = d->sense[o];
            const int w_code = rs == 'E' ? 3 : rs == 'L' ? 1 : 2;
            const int sides = (v > 0 ? n_code : s_code) & w_code;
            if ((sides & 1) != 0) row_side(&w, o, x, 1.0, q);
            if ((sides & 2) != 0) row_side(&w, o, x, -1.0, q);
        }
        w.units += 2 * static_cast<std::uint64_t>(d->matcnt[x]) + 4;
        lb[x] = saved_lb;
        ub[x] = saved_ub;
    }
    clk_charge_env(env, w.units);
    const auto* ext = static_cast<const char*>(s->ext_types.current != nullptr ? s->ext_types.current : s->parts[kPartExtTypeCopy].current);
    for (std::int32_t j = 0; j < n; ++j) {
        // Binaries may have received candidates in row_side, but they are dropped here.
        if (d->ctype[j] == 'B') continue;
        const char type = ext != nullptr ? ext[j] : d->ctype[j];
        for (int k = 0; k < 2; ++k) {
            const std::int32_t q = k == 0 ? lit_ub[j] : lit_lb[j];
            if (q == n) continue;
            // Undoes the literal encoding: q = -5 gives z = 4 and v = 0.
            const std::int32_t z = q >= 0 ? q : -q - 1;
            const std::int32_t v = q >= 0 ? 1 : 0;
            const double bound = k == 0 ? new_ub[j] : new_lb[j];
            if (int rc = impl_add(env, table, lb, ub, z, j, bound, type, k == 0 ? 'U' : 'L', v, 0); rc != 0)
                return rc;
        }
    }
    return 0;
}

}  // namespace

// Needs the implication table, the global bounds and column types, and returns 0 without them. The
// direct step reads the table passed in, while the row step reads the problem's own indicators, so
// either can run without the other.
int mpre_indicator_implications(zlmenv* env, zlmlp* lp, mip_solve_state* state, const ind_table* table) {
    auto* impl = static_cast<implication_table*>(state->parts[kPartImplTable].current);
    const lp_data* d = lp->data;
    if (impl == nullptr || state->global_lb == nullptr || state->global_ub == nullptr || d->ctype == nullptr) return 0;
    if (table != nullptr)
        if (int rc = direct_implications(env, d, state, impl, table); rc != 0) return rc;
    if (d->indicators == nullptr || d->indicators->count <= 0) return 0;
    return row_implications(env, d, state, impl);
}

}  // namespace zelmo
