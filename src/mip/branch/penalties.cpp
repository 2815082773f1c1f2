// One-step estimates of the children of a candidate without solving them:
// the dual ratio test on a basic column's tableau row gives the least
// objective rise of pushing it to the integer below or above; indicator
// columns add the cost of repairing the implications they would violate.
// And the row prices of the node's duals that the dual estimates read.
#include <algorithm>
#include <cmath>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "gencons/indicators.hpp"
#include "mip/branch/branch.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"

namespace zelmo {

namespace {

bool usable_basis(const zlmlp* lp) {
    return lp_has_qobj(lp) == 0 && lp_has_simplex_solution(lp) && lp->solution->head != nullptr &&
           lp->solution->pfeas != 0;
}

double col_scale(const zlmlp* lp, std::int32_t j) {
    return lp_is_scaled(lp) && lp->data->colscale != nullptr ? lp->data->colscale[j] : 1.0;
}

bool relation_on(const ind_table* t, std::int32_t e, double v) {
    if (t->state[e] == 5 || (t->disabled != nullptr && t->disabled[e] != 0)) return false;
    const std::int32_t s = t->state[e];
    return s == 4 || (s == 1 && v >= 0.5) || (s == -1 && v < 0.5);
}

// The signed amount by which x violates relation e (> 0 above b, < 0 below).
double relation_violation(const ind_table* t, std::int32_t e, const double* x, double tol) {
    const double d = x[t->target[e]] - t->rhs[e];
    const char s = t->sense[e];
    if ((s == 'L' || s == 'E') && d > tol) return d;
    if ((s == 'E' || s == 'G') && d < -tol) return d;
    return 0.0;
}

bool has_relations(const ind_table* t, std::int32_t z) {
    return t != nullptr && t->count > 0 && t->ind_begin != nullptr && t->ind_begin[z + 1] > t->ind_begin[z];
}

}  // namespace

void sb_tableau_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* positions, const double* frac,
                     double* down, double* up, double tol) {
    for (std::int32_t k = 0; k < count; ++k) down[k] = up[k] = 0.0;
    if (count <= 0 || !usable_basis(lp)) return;
    // The entries asked for, up to a termination request: the later ones
    // stay 0.
    env_array<std::int32_t> ask(env, count);
    env_array<std::int32_t> slot(env, count);
    env_array<double> pd(env, count), pu(env, count);
    if (ask.p == nullptr || slot.p == nullptr || pd.p == nullptr || pu.p == nullptr) return;
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        if (frac[k] >= 1.0 - tol || frac[k] <= tol) continue;
        if (lim_check_termination(env) != 0) break;
        ask[n] = positions[k];
        slot[n++] = k;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
    if (n == 0 || spx_leave_penalties(env, lp, ask.p, n, pd.p, pu.p) != 0) return;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t k = slot[i];
        down[k] = frac[k] * pd[i];
        up[k] = (1.0 - frac[k]) * pu[i];
    }
}

double branch_implied_violation(const ind_table* t, const double* x, std::int32_t z, detclock* ticks, double tol) {
    if (!has_relations(t, z)) return 0.0;
    double sum = 0.0;
    std::int32_t on = 0;
    const std::int32_t first = t->ind_begin[z], last = t->ind_begin[z + 1];
    for (std::int32_t k = first; k < last; ++k) {
        const std::int32_t e = t->ind_list[k];
        if (!relation_on(t, e, x[z])) continue;
        const double div = t->scale != nullptr && t->scale[e] > 0 ? t->scale[e] : 1.0;
        sum += std::fabs(relation_violation(t, e, x, tol)) / div;
        ++on;
    }
    if (ticks != nullptr) clk_charge(ticks, 4 * static_cast<std::uint64_t>(last - first));
    return on == 0 ? -1.0 : sum / on;
}

void branch_implication_estimates(zlmenv* env, zlmlp* lp, const ind_table* t, std::int32_t count,
                                  const std::int32_t* cols, const double* x, double* down, double* up,
                                  std::int32_t* posmap, double tol) {
    // Every entry is written, 0 where nothing is known: without a basis
    // (the relaxation of a quadratic objective) the callers would read
    // what the candidate arrays last held, a child's estimate past the
    // cutoff would drop the child, and the search would end with its gap
    // open reported optimal.
    for (std::int32_t k = 0; k < count; ++k) down[k] = up[k] = 0.0;
    if (count <= 0 || !usable_basis(lp)) return;
    const lp_solution* s = lp->solution;
    const std::int32_t m = lp->data->nrows, ncols = lp->data->ncols;
    // posmap: position + 1 of every basic structural column, cleared again
    // at the end; the penalties of all positions are read in one pass.
    for (std::int32_t i = 0; i < m; ++i)
        if (s->head[i] >= 0 && s->head[i] < ncols) posmap[s->head[i]] = i + 1;
    // Only the positions of the entries' columns and of their relations'
    // targets are tested.
    std::int32_t need = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        ++need;
        if (has_relations(t, cols[k])) need += t->ind_begin[cols[k] + 1] - t->ind_begin[cols[k]];
    }
    env_array<std::int32_t> pos(env, need);
    env_array<double> rd(env, need), ru(env, need), pd(env, m), pu(env, m);
    std::uint64_t work = 3 * static_cast<std::uint64_t>(count);
    if (pos.p != nullptr && rd.p != nullptr && ru.p != nullptr && pd.p != nullptr && pu.p != nullptr) {
        std::int32_t n = 0;
        auto want = [&](std::int32_t j) {
            if (posmap[j] > 0) pos[n++] = posmap[j] - 1;
        };
        for (std::int32_t k = 0; k < count; ++k) {
            want(cols[k]);
            if (has_relations(t, cols[k]))
                for (std::int32_t r = t->ind_begin[cols[k]]; r < t->ind_begin[cols[k] + 1]; ++r)
                    want(t->target[t->ind_list[r]]);
        }
        const int rc = spx_leave_penalties(env, lp, pos.p, n, rd.p, ru.p);
        for (std::int32_t i = 0; rc == 0 && i < n; ++i) {
            pd[pos[i]] = rd[i];
            pu[pos[i]] = ru[i];
        }
        if (rc == 0) {
            auto dj = [&](std::int32_t j) { return s->dj[j] * col_scale(lp, j); };
            for (std::int32_t k = 0; k < count; ++k) {
                const std::int32_t z = cols[k];
                const double v = x[z];
                const std::int32_t p = posmap[z] - 1;
                double dn = 0.0, upc = 0.0;
                if (p < 0) {
                    (v >= 0.5 ? dn : upc) = dj(z);
                } else if (has_relations(t, z)) {
                    dn = v > tol ? pd[p] * v : 0.0;
                    upc = v < 1.0 - tol ? (1.0 - v) * pu[p] : 0.0;
                } else {
                    const double f = v - std::floor(v);
                    dn = pd[p] * f;
                    upc = (1.0 - f) * pu[p];
                }
                if (has_relations(t, z)) {
                    for (std::int32_t r = t->ind_begin[z]; r < t->ind_begin[z + 1]; ++r) {
                        const std::int32_t e = t->ind_list[r];
                        ++work;
                        if (!relation_on(t, e, v)) continue;
                        const double w = relation_violation(t, e, x, tol);
                        if (w == 0.0) continue;
                        const std::int32_t y = t->target[e], q = posmap[y] - 1;
                        const double cost = q < 0 ? std::fabs(w) * dj(y) : std::fabs(w) * (w > 0 ? pd[q] : pu[q]);
                        double& side = t->state[e] <= 0 || t->state[e] == 4 ? dn : upc;
                        side = std::max(side, cost);
                    }
                }
                down[k] = std::max(0.0, dn);
                up[k] = std::max(0.0, upc);
            }
        }
    }
    for (std::int32_t i = 0; i < m; ++i)
        if (s->head[i] >= 0 && s->head[i] < ncols) posmap[s->head[i]] = 0;
    clk_charge_env(env, 4 * work);
}

namespace {

// Prices of raising (F) and lowering (G) column j by one unit, over the
// rows below nrows: its own cost and the rows it enters.
void column_prices(const zlmlp* lp, std::int32_t j, std::int32_t nrows, const double* decrease,
                   const double* increase, double* F, double* G, std::uint64_t* work) {
    const lp_data* d = lp->data;
    const double sc = (d->objsense < 0 ? -1.0 : 1.0) * d->obj[j];
    double f = std::max(0.0, sc), g = std::max(0.0, -sc);
    const std::int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (std::int64_t k = beg; k < end; ++k) {
        const std::int32_t i = d->matind[k];
        if (i > nrows) continue;
        const double a = d->matval[k];
        if (a > 0) {
            f += a * increase[i];
            g += a * decrease[i];
        } else {
            f -= a * decrease[i];
            g -= a * increase[i];
        }
    }
    *work += static_cast<std::uint64_t>(end - beg);
    *F = f;
    *G = g;
}

}  // namespace

void branch_binary_dual_score(const mip_solve_state* state, const zlmlp* lp, const ind_table* t, std::int32_t j,
                              const double* x, const double* decrease, const double* increase, double* down,
                              double* up, detclock* ticks) {
    const std::int32_t m = lp->data->nrows;
    std::uint64_t work = 0;
    double F = 0.0, G = 0.0;
    column_prices(lp, j, m - 1, decrease, increase, &F, &G, &work);
    const double v = std::clamp(x[j], 0.0, 1.0), s = col_scale(lp, j);
    *down += s * v * G;
    *up += (1.0 - v) * s * F;
    if (has_relations(t, j)) {
        // Repairing a violated implication moves its target against the
        // rows of the problem the search started from.
        const std::int32_t rows = state != nullptr && state->rv_nrows >= 0 ? std::min(state->rv_nrows, m - 1) : m - 1;
        for (std::int32_t r = t->ind_begin[j]; r < t->ind_begin[j + 1]; ++r) {
            const std::int32_t e = t->ind_list[r];
            if (t->state[e] == 5 || (t->disabled != nullptr && t->disabled[e] != 0)) continue;
            const double w = std::fabs(relation_violation(t, e, x, 0.0));
            if (w == 0.0) continue;
            double B = 0.0, C = 0.0;
            column_prices(lp, t->target[e], rows, decrease, increase, &B, &C, &work);
            const char sense = t->sense[e];
            const double price = sense == 'L' ? C : sense == 'G' ? B : B + C;
            (t->state[e] == 1 ? *up : *down) += w * price * s;
        }
    }
    if (ticks != nullptr) clk_charge(ticks, 5 * work);
}

int branch_row_prices(zlmenv* env, zlmlp* lp, search_controls* c) {
    if (c->row_prices_current != 0) return 0;
    const std::int32_t m = lp->data->nrows;
    if (c->row_price_capacity < m || c->row_price_down == nullptr) {
        double* dn = mem_env_alloc_array<double>(env, m);
        double* upp = mem_env_alloc_array<double>(env, m);
        if (dn == nullptr || upp == nullptr) {
            mem_free_env(env, &dn);
            mem_free_env(env, &upp);
            return ZLMERR_NO_MEMORY;
        }
        mem_free_env(env, &c->row_price_down);
        mem_free_env(env, &c->row_price_up);
        c->row_price_down = dn;
        c->row_price_up = upp;
        c->row_price_capacity = m;
    }
    const lp_solution* s = lp->solution;
    const bool feasible = s != nullptr && s->pi != nullptr && lp_has_simplex_solution(lp) && s->pfeas != 0;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double p = feasible ? sense * s->pi[i] : 0.0;
        c->row_price_down[i] = std::max(0.0, -p);
        c->row_price_up[i] = std::max(0.0, p);
    }
    c->row_prices_current = feasible ? 1 : 0;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m));
    return 0;
}

}  // namespace zelmo
