// What the branching rules share: the priority filter, the first
// direction of a chosen column, the per-candidate estimates from
// pseudo-costs, dual prices and row violations, and rule 4 (pseudo-reduced
// costs) built from them.
#include <algorithm>
#include <cmath>
#include <utility>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "gencons/indicators.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// The clique store's occurrence counts (sign 0: the column at 1, 1: at 0).
std::int32_t clq_get_occurrence_count(const clique_table* table, std::int32_t column, std::int32_t sign);

namespace {

// Occurrences of the column's literals at 0 and at 1 in the root cliques;
// false when the search keeps none.
bool clique_counts(const mip_solve_state* state, std::int32_t j, std::int32_t* at0, std::int32_t* at1) {
    if (state == nullptr || state->root_cliques == nullptr) return false;
    *at1 = clq_get_occurrence_count(state->root_cliques, j, 0);
    *at0 = clq_get_occurrence_count(state->root_cliques, j, 1);
    return true;
}

// The search's learned bound-literal rows, when it holds any: their
// per-column weights (side 0 the literals that bound a column from above,
// side 1 from below) weigh branchings by the conflicts behind them.
bound_row_store* learned_store(const mip_solve_state* state) {
    bound_row_store* s = state != nullptr ? state->learned_rows : nullptr;
    return s != nullptr && brow_store_row_count(s) > 0 && s->score[0] != nullptr && s->score[1] != nullptr ? s
                                                                                                         : nullptr;
}

double col_scale(const zlmlp* lp, std::int32_t j) {
    return lp_is_scaled(lp) && lp->data->colscale != nullptr ? lp->data->colscale[j] : 1.0;
}

// The fractional candidates are basic positions exactly when the node LP's
// head names its basic columns, as the fractional summary read them: a
// primal run leaves every entry -1, and its candidates are columns.
bool basic_positions(const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    return s != nullptr && s->head != nullptr && lp_has_simplex_solution(lp) != 0 &&
           (lp->data->nrows == 0 || s->head[0] >= 0);
}

// The column of candidate i: fractional ones through the basis map.
std::int32_t column_of(const zlmlp* lp, const search_controls* c, std::int32_t i) {
    return i < c->frac_count ? branch_cand_column(lp, c->cand[i]) : c->cand[i];
}

void swap_entries(std::int32_t a, std::int32_t b, std::int32_t* cand, double* value, double* down, double* up) {
    std::swap(cand[a], cand[b]);
    std::swap(value[a], value[b]);
    if (down != nullptr) std::swap(down[a], down[b]);
    if (up != nullptr) std::swap(up[a], up[b]);
}

}  // namespace

std::int32_t branch_cand_column(const zlmlp* lp, std::int32_t cand) {
    return basic_positions(lp) ? lp->solution->head[cand] : cand;
}

double branch_col_value(const zlmlp* lp, std::int32_t j) {
    const lp_solution* s = lp->solution;
    const double v = s->x[j];
    // The solution record holds the scaled problem's values whichever
    // optimizer left them (the value getters unscale them the same way).
    if (!lp_is_scaled(lp)) return v;
    return v / lp->data->colscale[j];
}

void branch_priority_filter(const zlmlp* lp, const ind_table* table, std::int32_t* ind_count,
                            const std::int32_t* prio, std::int32_t* cand, double* value, double* down, double* up,
                            std::int32_t* frac_count, std::int32_t* floor, detclock* ticks) {
    if (prio == nullptr) return;
    const std::int32_t nf = *frac_count, ni = *ind_count;
    std::int32_t b = *floor;
    for (std::int32_t i = 0; i < nf; ++i) b = std::max(b, prio[branch_cand_column(lp, cand[i])]);
    bool indicators = false;
    std::int32_t g = b;
    if (table != nullptr && ni > 0) {
        for (std::int32_t i = nf; i < nf + ni; ++i) g = std::max(g, prio[cand[i]]);
        // Without fractional candidates the indicators win at equal level.
        indicators = g > (nf == 0 ? b - 1 : b);
    }
    const std::int32_t top = indicators ? g : b;
    const std::int32_t first = indicators ? nf : 0, end = indicators ? nf + ni : nf;
    std::int32_t kept = 0;
    for (std::int32_t i = first; i < end; ++i) {
        const std::int32_t j = indicators ? cand[i] : branch_cand_column(lp, cand[i]);
        if (prio[j] == top) swap_entries(kept++, i, cand, value, down, up);
    }
    *frac_count = indicators ? 0 : kept;
    *ind_count = indicators ? kept : 0;
    *floor = top;
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(nf + ni));
}

char branch_pick_direction(zlmenv* env, mip_solve_state* state, search_controls* c, std::int32_t j, int indicator,
                           double x) {
    const double f = x - std::floor(x + c->s.int_tol_cur);
    const double t = std::max(1e-4, (std::fabs(c->node_objective) + 1.0) * 1e-6);
    pseudocost_table* pc = state != nullptr ? state->pc_table : nullptr;
    if (pc != nullptr && j < pc->ncols) {
        pc_read_lock(env, pc);
        const double down = pc_estimate_unlocked(pc, c, j, -f);
        const double up = pc_estimate_unlocked(pc, c, j, 1.0 - f);
        pc_unlock(pc);
        if (std::fabs(down - up) >= t || indicator != 0) return up < down ? 'U' : 'D';
    }
    // Ties: the literal in more cliques, then the side more learned rows
    // bound, then the nearer integer.
    std::int32_t at0 = 0, at1 = 0;
    if (clique_counts(state, j, &at0, &at1) && at0 != at1) return at1 > at0 ? 'U' : 'D';
    if (bound_row_store* store = learned_store(state); store != nullptr && j < store->ncols) {
        double upper = 0.0, lower = 0.0;
        brow_store_read_lock(env, store);
        brow_store_scores(store, j, &upper, &lower);
        brow_store_read_unlock(store);
        if (upper != lower) return lower > upper ? 'U' : 'D';
    }
    return f > 0.5 ? 'U' : 'D';
}

void branch_dual_degradation(const zlmlp* lp, std::int32_t j, const double* pdown, const double* pup, double* down,
                             double* up, double f, detclock* ticks) {
    const lp_data* d = lp->data;
    const double sc = (d->objsense < 0 ? -1.0 : 1.0) * d->obj[j];
    double u = std::max(0.0, sc), dd = std::max(0.0, -sc);
    const std::int64_t beg = d->matbeg[j], end = d->matbeg[j] + d->matcnt[j];
    for (std::int64_t k = beg; k < end; ++k) {
        const double a = d->matval[k];
        const std::int32_t i = d->matind[k];
        if (a > 0) {
            u += a * pup[i];
            dd += a * pdown[i];
        } else {
            u -= a * pdown[i];
            dd -= a * pup[i];
        }
    }
    const double s = col_scale(lp, j);
    *down += s * f * dd;
    *up += s * (1.0 - f) * u;
    if (ticks != nullptr) clk_charge(ticks, static_cast<std::uint64_t>(end - beg) + 1);
}

int branch_child_estimates(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* c,
                           const ind_table* table, std::int32_t ni, const double* x, std::int32_t nf,
                           const std::int32_t* cand, const double* value, int use_pc, double* down, double* up) {
    if (int rc = branch_row_prices(env, lp, c); rc != 0) return rc;
    pseudocost_table* pc = use_pc != 0 && state != nullptr ? state->pc_table : nullptr;
    if (pc != nullptr) pc_read_lock(env, pc);
    detclock* ticks = clk_current(env);
    for (std::int32_t i = 0; i < nf + ni; ++i) {
        const std::int32_t j = i < nf ? branch_cand_column(lp, cand[i]) : cand[i];
        const double f = value[i];
        if (pc != nullptr && j < pc->ncols) {
            // A change outside [0, 1] reads the other direction's mean.
            down[i] = pc_estimate_unlocked(pc, nullptr, j, -f);
            up[i] = pc_estimate_unlocked(pc, nullptr, j, 1.0 - f);
        } else {
            down[i] = f * kPcMinMean;
            up[i] = (1.0 - f) * kPcMinMean;
        }
        if (i < nf)
            branch_dual_degradation(lp, j, c->row_price_down, c->row_price_up, &down[i], &up[i], f, ticks);
        else
            branch_binary_dual_score(state, lp, table, j, x, c->row_price_down, c->row_price_up, &down[i], &up[i],
                                     ticks);
        down[i] += 1e-4;
        up[i] += 1e-4;
    }
    if (pc != nullptr) pc_unlock(pc);
    return 0;
}

int branch_row_violation_estimates(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* c,
                                   double* down, double* up) {
    const lp_data* d = lp->data;
    // The rows of the solve state's problem; cut rows after them are not
    // read. Their weights come from the state's row view when it has one.
    const bool view = state != nullptr && state->rv_nrows >= 0 && state->row_norm.current != nullptr;
    const std::int32_t m = view ? std::min(state->rv_nrows, d->nrows) : d->nrows;
    const double* weight = view ? static_cast<const double*>(state->row_norm.current) : nullptr;
    const lp_solution* s = lp->solution;
    if (s == nullptr || s->slack == nullptr) return 0;
    env_array<double> slack(env, m);
    if (slack.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) slack[i] = s->slack[i];
    const bool rows_scaled = lp_is_scaled(lp) && d->rowscale != nullptr;
    std::uint64_t work = static_cast<std::uint64_t>(m);
    for (std::int32_t k = 0; k < c->frac_count; ++k) {
        if (down[k] < 0) continue;
        const std::int32_t j = branch_cand_column(lp, c->cand[k]);
        const double f = c->cand_value[k], sj = col_scale(lp, j);
        double dsum = 0.0, usum = 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            if (i >= m) break;
            ++work;
            double a = sj * d->matval[p];
            if (rows_scaled) a *= d->rowscale[i];
            const double len = std::max(1e-6, weight != nullptr ? weight[i] : 1.0);
            const char sense = d->sense[i];
            if (sense == 'E') {
                usum += std::fabs(a * (1.0 - f)) / len;
                dsum += std::fabs(a * f) / len;
                continue;
            }
            double sl = slack[i];
            if (sense == 'G') {
                a = -a;
                sl = -sl;
            }
            if (a > 0) usum += std::max(0.0, a * (1.0 - f) - sl) / len;
            else dsum += std::max(0.0, -sl - a * f) / len;
        }
        down[k] = dsum;
        up[k] = usum;
    }
    clk_charge_env(env, work);
    return 0;
}

void branch_conflict_bonus(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* c, double* down,
                           double* up) {
    // A column whose bounds the learned rows name often is where the
    // search has met infeasibility: each child gains in proportion to the
    // rows its own bound change satisfies, scaled to the best estimate so
    // that the bonus breaks near-ties without ruling the choice.
    const std::int32_t n = c->frac_count + c->ind_count;
    double e = 0.0;
    for (std::int32_t i = 0; i < n; ++i) e = std::max({e, down[i], up[i]});
    bound_row_store* store = learned_store(state);
    if (store == nullptr || e < 1e-4) return;
    brow_store_read_lock(env, store);
    double l = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = column_of(lp, c, i);
        if (j < 0 || j >= store->ncols) continue;
        double upper = 0.0, lower = 0.0;
        brow_store_scores(store, j, &upper, &lower);
        l = std::max({l, upper, lower});
    }
    const double r = (e + 1.0) * 0.1 / (1.0 + std::floor(l));
    for (std::int32_t i = 0; i < n; ++i) {
        if (down[i] < 1e-4 || up[i] < 1e-4) continue;
        const std::int32_t j = column_of(lp, c, i);
        if (j < 0 || j >= store->ncols) continue;
        double upper = 0.0, lower = 0.0;
        brow_store_scores(store, j, &upper, &lower);
        down[i] += upper * r;
        up[i] += lower * r;
    }
    brow_store_read_unlock(store);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
}

namespace {

// Scores the live candidates: the first best wins ties. Returns the best
// index (-1 none), its score in *best and the runner-up's in *second.
std::int32_t best_product(const search_controls* c, std::int32_t n, const double* down, const double* up, double* best,
                          double* second) {
    std::int32_t pick = -1;
    *best = *second = -1e75;
    for (std::int32_t i = 0; i < n; ++i) {
        if (down[i] < 0) continue;
        const double sc = branch_product_score(down[i], up[i]);
        if (sc > *best) {
            *second = *best;
            *best = sc;
            pick = i;
        } else if (sc > *second) {
            *second = sc;
        }
    }
    (void)c;
    return pick;
}

// Eliminates the candidates below the band of best when the runner-up is
// inside it; true when the band is open.
bool close_band(std::int32_t n, double* down, const double* up, double best, double second) {
    const double band = branch_tie_threshold(best);
    if (second < band) return false;
    for (std::int32_t i = 0; i < n; ++i)
        if (down[i] >= 0 && branch_product_score(down[i], up[i]) < band) down[i] = -1.0;
    return true;
}

}  // namespace

int branch_pseudo_reduced(zlmenv* env, mip_solve_state* state, zlmlp* lp, const ind_table* table,
                          search_controls* c, std::int32_t* column, char* direction, double* down_rise,
                          double* up_rise, double* best_score, double* value) {
    const std::int32_t nf = c->frac_count, n = c->frac_count + c->ind_count;
    double* down = c->down_score;
    double* up = c->up_score;
    if (int rc = branch_child_estimates(env, lp, state, c, table, c->ind_count, c->node_x, nf, c->cand,
                                        c->cand_value, 1, down, up);
        rc != 0)
        return rc;
    branch_conflict_bonus(env, state, lp, c, down, up);
    double g = 0.0, h = 0.0;
    std::int32_t pick = best_product(c, n, down, up, &g, &h);
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    if (pick < 0 || *best_score >= g) return 0;
    if (close_band(n, down, up, g, h)) {
        // Near ties: first by the violation of the candidates' rows, then
        // by clique occurrences where the search keeps them.
        if (int rc = branch_row_violation_estimates(env, lp, state, c, down, up); rc != 0) return rc;
        double g2 = 0.0, h2 = 0.0;
        const std::int32_t again = best_product(c, nf, down, up, &g2, &h2);
        const bool open = close_band(nf, down, up, g2, h2);
        if (!(open && down[pick] >= 0) && again >= 0) pick = again;
        if (open && state != nullptr && state->root_cliques != nullptr) {
            for (std::int32_t i = 0; i < nf; ++i) {
                if (down[i] < 0) continue;
                std::int32_t at0 = 0, at1 = 0;
                clique_counts(state, column_of(lp, c, i), &at0, &at1);
                down[i] = at0;
                up[i] = at1;
            }
            const std::int32_t third = best_product(c, nf, down, up, &g2, &h2);
            const bool still = close_band(nf, down, up, g2, h2);
            if (!(still && down[pick] >= 0) && third >= 0) pick = third;
        }
    }
    const bool ind = pick >= nf;
    const std::int32_t j = column_of(lp, c, pick);
    double dr = 0.0, ur = 0.0;
    if (ind) {
        if (c->ind_posmap != nullptr)
            branch_implication_estimates(env, lp, table, 1, &j, c->node_x, &dr, &ur, c->ind_posmap,
                                         c->s.int_tol_cur);
    } else {
        sb_tableau_rows(env, lp, 1, &c->cand[pick], &c->cand_value[pick], &dr, &ur, c->s.int_tol_cur);
    }
    c->child_down_est[pick] = dr;
    c->child_up_est[pick] = ur;
    *column = j;
    *value = ind ? c->node_x[j] : branch_col_value(lp, j);
    *down_rise = dr;
    *up_rise = ur;
    *best_score = g;
    *direction = branch_pick_direction(env, state, c, j, ind ? 1 : 0, *value);
    return 0;
}

}  // namespace zelmo
