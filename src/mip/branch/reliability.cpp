// Reliability trials of the pseudo-cost rule. A column's pseudo-costs are
// trusted once each direction has enough observations; until then the two
// children of the most promising untrusted candidates are solved for a few
// dual simplex iterations (or estimated by one-step penalties), and what
// the trials find teaches the table, may fix columns at the node, and may
// settle the branching outright.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/branch_rules.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/rule_internal.hpp"
#include "mip/branch/rule_hooks.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kTrialCap = 100;   // candidates handed to the trial core at most
constexpr double kRankShare = 0.001;      // fraction bonus of the root ranking
constexpr int kParamCutoffRecords = 2112;

}  // namespace

std::int64_t pc_dynamic_threshold(std::int64_t lp_iterations, std::int64_t trial_iterations, int threads,
                                  int node_qcp) {
    if (node_qcp != 0) return 2;
    double x = 0.25 * static_cast<double>(lp_iterations);
    double h = 25000 + x;
    std::int64_t r = 1;
    double big_r = 4;
    if (threads >= 2) {
        r = threads;
        big_r = 4.0 * threads;
        h *= 10.0 * threads;
        x *= threads;
    }
    const double s = static_cast<double>(trial_iterations);
    const double factor = s <= x ? x / (1 + s) : std::clamp((h - s) / (h - x), 0.0, 1.0);
    const double v = std::min(big_r * factor + 0.5, 2147483647.0);
    return std::max(r, static_cast<std::int64_t>(v));
}

std::int32_t pc_trial_lookahead(std::int32_t count, std::int32_t unseen, int quadratic) {
    const std::int32_t base = std::min(count, kTrialCap);
    double l = base > 0 ? 8.0 * (1.0 + 2.0 * unseen / base) : 8.0;
    l = std::min(l, 2147483647.0);
    auto v = static_cast<std::int64_t>(l);
    if (quadratic != 0) v *= 2;
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, 2147483647));
}

void pc_fraction_split(const ind_table* table, double* x, std::int32_t column, double* down, double* up,
                       double* fraction, double int_tol, double feas_tol, detclock* ticks) {
    const double v = x[column];
    const double f = v - std::floor(v + int_tol);
    *fraction = f;
    *down = std::max(0.0, f);
    *up = std::max(0.0, 1 - f);
    if (table == nullptr || !sb_has_implications(table, column, column + 1)) return;
    // The column is a binary that switches relations. Its children set it
    // to 0 and 1, also from a value at (or within the tolerance of) 1,
    // where rounding would swap the two changes. Setting it to 0 or 1 may
    // violate relations it switches; the repair of those widens the change
    // of that direction, when the column moves at all.
    const double tol = std::max(feas_tol, int_tol);
    x[column] = 0;
    const double down_repair = std::max(0.0, branch_implied_violation(table, x, column, ticks, tol));
    x[column] = 1;
    const double up_repair = std::max(0.0, branch_implied_violation(table, x, column, ticks, tol));
    x[column] = v;
    *down = std::fabs(pc_child_move('D', v, true, down_repair, -1, int_tol));
    *up = pc_child_move('U', v, true, up_repair, -1, int_tol);
}

int sb_pick_integral_child(std::int32_t count, const std::int32_t* cols, const double* values,
                           const double* down_obj, const double* up_obj, const std::int32_t* down_mark,
                           const std::int32_t* up_mark, double sense, double node_bound, std::int32_t* column,
                           char* direction, double* down_est, double* up_est, double* value, double* score) {
    std::int32_t best = -1;
    char dir = 'U';
    double best_obj = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        if (up_mark[k] == 0 && (best < 0 || up_obj[k] * sense < best_obj)) {
            best = k;
            dir = 'U';
            best_obj = up_obj[k] * sense;
        }
        if (down_mark[k] == 0 && (best < 0 || down_obj[k] * sense < best_obj)) {
            best = k;
            dir = 'D';
            best_obj = down_obj[k] * sense;
        }
    }
    if (best < 0) return 0;
    const double d = down_obj[best] * sense - node_bound;
    const double u = up_obj[best] * sense - node_bound;
    *column = cols[best];
    *value = values[best];
    *direction = dir;
    *down_est = d;
    *up_est = u;
    *score = 10 * std::min(d, u) + std::max(d, u);
    return 1;
}

int sb_apply_cutoff_fixings(zlmenv* env, zlmlp* lp, search_controls* controls, const char* ctype,
                            std::int32_t count, const std::int32_t* cols, const double* values,
                            const double* down_obj, const double* up_obj, double sense, double cutoff,
                            std::int32_t* column, char* direction, double* down_est, double* up_est, double* value,
                            double* score, int* fixed) {
    *fixed = 0;
    // The QP simplex trials prove no child beyond the cutoff (see the
    // children's bounds in make_children.cpp): no side is fixed on them.
    if (lp_has_qobj_type(lp)) return 0;
    const double eps = controls->s.int_tol;
    double running = controls->node_objective;
    std::int32_t first = -1;
    bool first_up = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = cols[k];
        const double d = down_obj[k] * sense, u = up_obj[k] * sense;
        const bool up_cut = u >= cutoff, down_cut = d >= cutoff;
        if (!up_cut && !down_cut) continue;
        if (up_cut) {
            if (int rc = rule_fix_column(env, lp, controls, ctype, j, 'U', values[k], eps); rc != 0) return rc;
            running = std::max(running, down_cut ? std::min(d, u) : d);
        }
        if (down_cut) {
            if (int rc = rule_fix_column(env, lp, controls, ctype, j, 'L', values[k], eps); rc != 0) return rc;
            running = std::max(running, up_cut ? std::min(d, u) : u);
        }
        if (first < 0) {
            first = k;
            first_up = up_cut;
        }
        // Both children beyond the cutoff: the node holds nothing better.
        if (up_cut && down_cut) break;
    }
    if (first < 0) return 0;
    *fixed = 1;
    *column = cols[first];
    *value = values[first];
    *score = 0;
    controls->node_objective = running;
    *direction = first_up ? 'D' : 'U';
    *down_est = first_up ? 0 : kRuleInfinite;
    *up_est = first_up ? kRuleInfinite : 0;
    return 0;
}

namespace {

// Per unreliable candidate: what the trials need and what they return.
template <class T>
struct trial_array {
    T* p = nullptr;
};

// The arrays live in one block the controls keep from node to node (the
// trials run at most nodes, and a fresh set each time cost more than the
// ranking itself); the block grows to the largest candidate count seen.
struct trial_set {
    trial_set(zlmenv* env, search_controls* c, std::int32_t n) {
        if (n < 1) n = 1;
        if (c->trial_capacity < n) {
            mem_free_env(env, &c->trial_block);
            c->trial_capacity = 0;
            // Five double arrays, seven int arrays and one char array.
            const std::uint64_t per = 5 * sizeof(double) + 7 * sizeof(std::int32_t) + 1;
            c->trial_block = mem_env_alloc_array<unsigned char>(env, static_cast<std::int64_t>(per) * n);
            if (c->trial_block == nullptr) return;
            c->trial_capacity = n;
        }
        unsigned char* at = c->trial_block;
        const std::int64_t cap = c->trial_capacity;
        for (double** d : {&value.p, &down.p, &up.p, &rank.p, &spare_value.p}) {
            *d = reinterpret_cast<double*>(at);
            at += cap * sizeof(double);
        }
        for (std::int32_t** d : {&col.p, &pos.p, &down_mark.p, &up_mark.p, &unseen.p, &order.p, &spare_index.p}) {
            *d = reinterpret_cast<std::int32_t*>(at);
            at += cap * sizeof(std::int32_t);
        }
        prefer.p = reinterpret_cast<char*>(at);
    }
    bool ok() const { return prefer.p != nullptr; }
    trial_array<std::int32_t> col, pos;
    trial_array<double> value, down, up, rank;
    trial_array<std::int32_t> down_mark, up_mark, unseen, order;
    trial_array<char> prefer;
    // Room for one array while sort_by_rank permutes the others.
    trial_array<double> spare_value;
    trial_array<std::int32_t> spare_index;
    std::int32_t count = 0;
    std::int32_t unseen_count = 0;
};

// Sorts the candidates by their ranking score, largest first (stable, so
// equal scores keep the candidate order).
void sort_by_rank(trial_set* t) {
    std::int32_t* o = t->order.p;
    std::iota(o, o + t->count, 0);
    std::stable_sort(o, o + t->count, [&](std::int32_t a, std::int32_t b) { return t->rank.p[a] > t->rank.p[b]; });
    auto permute = [&](auto* a, auto* copy) {
        std::copy(a, a + t->count, copy);
        for (std::int32_t k = 0; k < t->count; ++k) a[k] = copy[o[k]];
    };
    permute(t->col.p, t->spare_index.p);
    permute(t->pos.p, t->spare_index.p);
    permute(t->value.p, t->spare_value.p);
    permute(t->rank.p, t->spare_value.p);
    permute(t->unseen.p, t->spare_index.p);
}

// The trial step's ranking scores: penalties or implication estimates at
// the root where trials are many, the table's estimates elsewhere.
void rank_candidates(zlmenv* env, zlmlp* lp, search_controls* c, pseudocost_table* table, const ind_table* ind,
                     bool qcp, trial_set* t) {
    const std::int64_t setting = c->s.p2117;
    const double eps = c->s.int_tol;
    const double feas = param_dbl(env, ZLM_PARAM_EPRHS);
    const bool root_penalties = c->node_counter == 0 && !qcp && (setting == -2 || setting >= 2);
    if (root_penalties && ind != nullptr) {
        env_array<std::int32_t> posmap(env, lp->data->ncols);
        if (posmap.p != nullptr) {
            std::fill(posmap.p, posmap.p + lp->data->ncols, 0);
            branch_implication_estimates(env, lp, ind, t->count, t->col.p, c->node_x, t->down.p, t->up.p, posmap.p,
                                         std::max(1e-3, eps));
            for (std::int32_t k = 0; k < t->count; ++k) {
                double df = 0, uf = 0, f = 0;
                pc_fraction_split(ind, c->node_x, t->col.p[k], &df, &uf, &f, eps, feas, clk_current(env));
                const double h = std::max(0.0, t->down.p[k]) + kRankShare * df;
                const double g = std::max(0.0, t->up.p[k]) + kRankShare * uf;
                t->rank.p[k] = branch_product_score(h, g);
            }
            return;
        }
    }
    if (root_penalties && ind == nullptr) {
        for (std::int32_t k = 0; k < t->count; ++k)
            t->rank.p[k] = t->value.p[k] - std::floor(t->value.p[k] + eps);
        sb_tableau_rows(env, lp, t->count, t->pos.p, t->rank.p, t->down.p, t->up.p, eps);
        for (std::int32_t k = 0; k < t->count; ++k) {
            const double f = t->rank.p[k];
            t->rank.p[k] = branch_product_score(t->down.p[k] + kRankShare * std::max(f, 0.0),
                                        t->up.p[k] + kRankShare * std::max(1 - f, 0.0));
        }
        return;
    }
    pc_read_lock(env, table);
    for (std::int32_t k = 0; k < t->count; ++k) {
        double df = 0, uf = 0, f = 0;
        pc_fraction_split(ind, c->node_x, t->col.p[k], &df, &uf, &f, eps, feas, clk_current(env));
        t->rank.p[k] = branch_product_score(pc_estimate_unlocked(table, nullptr, t->col.p[k], -df),
                                    pc_estimate_unlocked(table, nullptr, t->col.p[k], uf));
    }
    pc_unlock(table);
}

// One-step penalties in place of trials, as child objectives.
void penalty_results(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* c, const ind_table* ind,
                     trial_set* t) {
    const double eps = c->s.int_tol;
    const std::int32_t n = t->count;
    std::fill(t->down.p, t->down.p + n, 0.0);
    std::fill(t->up.p, t->up.p + n, 0.0);
    if (ind != nullptr) {
        env_array<std::int32_t> posmap(env, lp->data->ncols);
        if (posmap.p != nullptr) {
            std::fill(posmap.p, posmap.p + lp->data->ncols, 0);
            branch_implication_estimates(env, lp, ind, n, t->col.p, c->node_x, t->down.p, t->up.p, posmap.p, eps);
        }
    } else {
        for (std::int32_t k = 0; k < n; ++k) t->rank.p[k] = t->value.p[k] - std::floor(t->value.p[k] + eps);
        sb_tableau_rows(env, lp, n, t->pos.p, t->rank.p, t->down.p, t->up.p, eps);
    }
    const double cutoff = rule_cutoff(env, state);
    const double g = std::min(kRuleNoGap, cutoff - c->node_objective);
    const double sense = lp->data->objsense;
    for (std::int32_t k = 0; k < n; ++k) {
        if (g == kRuleNoGap) rule_soften_infinite(lp, t->col.p[k], t->value.p[k], eps, &t->down.p[k], &t->up.p[k]);
        t->down.p[k] = (t->down.p[k] + c->node_objective) * sense;
        t->up.p[k] = (t->up.p[k] + c->node_objective) * sense;
        t->down_mark.p[k] = t->up_mark.p[k] = kRuleMarkNoOptimum;
    }
    rule_add_trial_iterations(state, 2 * static_cast<std::int64_t>(n));
}

}  // namespace

int pc_reliability_trials(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* c, const char* ctype,
                          const sos_data* sos, const ind_table* ind, int record, std::int64_t iterations,
                          std::int32_t* frac_count, std::int32_t* ind_count, double* down_score, double* up_score,
                          int* trials_done, int* status_work, double* down_rise, double* up_rise,
                          std::int32_t* column, char* direction, double* down_est, double* up_est, double* value,
                          double* score, int* decided, std::int32_t* priority_limit) {
    *trials_done = 0;
    *column = -1;
    pseudocost_table* table = rule_pc_table(state);
    if (table == nullptr) return 0;
    const bool quadratic = lp_has_qobj(lp) != 0 && lp_has_qp_simplex_solution(lp) != 0;
    const bool has_head = lp_has_simplex_solution(lp) != 0 && lp->solution->head != nullptr;
    if (!quadratic && !has_head) {
        // No basis to try children from: the table alone scores.
        return branch_child_estimates(env, lp, state, c, ind, *ind_count, c->node_x, *frac_count, c->cand,
                                      c->cand_value, 1, down_score, up_score);
    }
    const std::int32_t ncand = *frac_count + *ind_count;
    trial_set t(env, c, ncand);
    if (!t.ok()) return ZLMERR_NO_MEMORY;

    const double eps = c->s.int_tol;
    const double feas = param_dbl(env, ZLM_PARAM_EPRHS);
    const bool qcp = lp_has_nodeqcp(lp) != 0;
    const std::int64_t threshold =
        c->s.p2117 == -2 ? pc_dynamic_threshold(iterations, rule_trial_iterations(state), c->search_threads, qcp)
                         : 1;
    bool trial_core_ran = false, provisional = false, fixed = false, fail_to_provisional = false;
    std::int32_t nd = 0;

    if (iterations != c->last_trial_total) {
        c->last_trial_total = iterations;
        // The candidates whose pseudo-costs are not yet trusted.
        pc_read_lock(env, table);
        for (std::int32_t i = 0; i < ncand; ++i) {
            if (down_score[i] < 0) continue;
            const bool frac = i < *frac_count;
            const std::int32_t j = frac ? rule_cand_column(lp, c->cand[i], quadratic) : c->cand[i];
            if (pc_is_reliable(table, c, iterations, threshold, j) != 0) continue;
            const std::int32_t k = t.count++;
            t.col.p[k] = j;
            t.pos.p[k] = frac ? c->cand[i] : -1;
            t.value.p[k] = c->node_x[j];
            t.unseen.p[k] = pc_down_count_of(table, j) == 0 || pc_up_count_of(table, j) == 0;
            t.unseen_count += t.unseen.p[k];
        }
        pc_unlock(table);
    }

    if (t.count > 0) {
        provisional = rule_most_fractional(lp, c, *frac_count, ncand, down_score, column, direction, down_est, up_est,
                                           value, score);
        // The penalties may refactor the node's basis: the candidates'
        // positions follow their columns (the spare array is free until the
        // ranking's sort).
        const bool follow = !quadratic && down_score == c->down_score && frac_count == &c->frac_count;
        if (follow) rule_note_columns(lp, c, *frac_count, t.spare_index.p);
        if (c->s.strong_it_limit == 1) {
            penalty_results(env, lp, state, c, ind, &t);
            nd = t.count;
            if (follow)
                if (int rc = rule_follow_head(env, lp, c, frac_count, t.spare_index.p); rc != 0) return rc;
        } else {
            rank_candidates(env, lp, c, table, ind, qcp, &t);
            if (follow)
                if (int rc = rule_follow_head(env, lp, c, frac_count, t.spare_index.p); rc != 0) return rc;
            sort_by_rank(&t);
            nd = std::min(t.count, kTrialCap);
            const std::int32_t lookahead = pc_trial_lookahead(t.count, t.unseen_count, lp_has_qobj(lp));
            pc_read_lock(env, table);
            for (std::int32_t k = 0; k < nd; ++k) {
                const bool no_down = pc_down_count_of(table, t.col.p[k]) == 0;
                const bool no_up = pc_up_count_of(table, t.col.p[k]) == 0;
                t.prefer.p[k] = no_down && no_up ? 'B' : no_down ? 'D' : no_up ? 'U' : 'N';
            }
            pc_unlock(table);
            std::int64_t used = 0;
            const int rc = sb_run_column_trials(env, lp, sos, ind, ctype, t.col.p, t.value.p, eps, nd, t.down.p, t.up.p,
                                                t.down_mark.p, t.up_mark.p, t.prefer.p, c->s.strong_it_limit,
                                                lookahead, 1, rule_trial_threads(c), &used);
            rule_add_trial_iterations(state, used);
            trial_core_ran = true;
            if (const int mapped = rule_map_trial_stop(rc); mapped != 0) return mapped;
            // A trial that failed on its numbers leaves the provisional
            // choice; one that ran out of memory ends the search, which
            // could otherwise lose the failure and end without an answer.
            if (rc == ZLMERR_NO_MEMORY || rc == -ZLMERR_NO_MEMORY) return ZLMERR_NO_MEMORY;
            if (rc != 0 || !lp_has_solution_record(lp)) fail_to_provisional = true;
        }
    }

    if (nd > 0 && !fail_to_provisional) {
        const double cutoff = rule_cutoff(env, state);
        const double sense = lp->data->objsense;
        if (record != 0 && param_int(env, kParamCutoffRecords) != 0 && state != nullptr &&
            state->cutoff_table != nullptr && !lp_has_qobj_type(lp)) {
            for (std::int32_t k = 0; k < nd; ++k) {
                const std::int32_t j = t.col.p[k];
                if (ctype == nullptr || ctype[j] != 'B') continue;
                if (t.up_mark.p[k] != kRuleMarkNone && t.up.p[k] * sense > c->node_objective + 1e-10)
                    rule_record_threshold(env, state->cutoff_table, j, 0, t.up.p[k] * sense);
                if (t.down_mark.p[k] != kRuleMarkNone && t.down.p[k] * sense > c->node_objective + 1e-10)
                    rule_record_threshold(env, state->cutoff_table, j, 1, t.down.p[k] * sense);
            }
        }
        if (trial_core_ran) {
            // The trials may have changed the node's solution: rebuild the
            // candidates before they are scored. The rebuild may grow the
            // controls' candidate arrays, and the scores given are theirs.
            const bool own_scores = down_score == c->down_score && up_score == c->up_score;
            if (int rc = node_integer_infeas(env, lp, c, ctype, sos, const_cast<ind_table*>(ind), 1); rc != 0)
                return rc;
            if (own_scores) {
                down_score = c->down_score;
                up_score = c->up_score;
            }
            branch_priority_filter(lp, ind, &c->ind_count, c->col_priority, c->cand, c->cand_value, nullptr,
                                   nullptr, &c->frac_count, priority_limit, clk_current(env));
            *frac_count = c->frac_count;
            *ind_count = c->ind_count;
            c->row_prices_current = 0;
        }
        if (sb_pick_integral_child(nd, t.col.p, t.value.p, t.down.p, t.up.p, t.down_mark.p, t.up_mark.p, sense,
                                   c->node_objective, column, direction, down_est, up_est, value, score) != 0) {
            *decided = 1;
        } else {
            int any = 0;
            if (int rc = sb_apply_cutoff_fixings(env, lp, c, ctype, nd, t.col.p, t.value.p, t.down.p, t.up.p, sense,
                                                 cutoff, column, direction, down_est, up_est, value, score, &any);
                rc != 0)
                return rc;
            fixed = any != 0;
            if (fixed) *decided = 1;
        }
        // What the trials measured goes into the table.
        std::fill(status_work, status_work + lp->data->ncols, 0);
        const double gap = std::max(0.0, cutoff - c->node_objective);
        for (std::int32_t k = 0; k < nd; ++k) {
            const std::int32_t j = t.col.p[k];
            // The trials may leave the node on another optimal vertex, where
            // the column sits between other integers: a trial's children
            // are then not the node's, and its values bound neither of them
            // (trials around x1 = -0.5 measured x1 <= -1 at -20.675; the
            // node's point moved to x1 = 0.225 at the same objective, and
            // its child x1 <= 0, bounded at -20.675, left the tree with the
            // optimum -23.885 in it). Such a column counts as not tried.
            if (t.pos.p[k] >= 0 && std::floor(t.value.p[k]) != std::floor(c->node_x[j])) {
                status_work[j] = 0;
                continue;
            }
            int bits = 4;
            if (t.down_mark.p[k] != kRuleMarkNone) bits |= 1;
            if (t.up_mark.p[k] != kRuleMarkNone) bits |= 2;
            status_work[j] = bits;
            if ((bits & 3) == 0) continue;
            *trials_done = 1;
            down_rise[j] = std::min(gap, std::max(0.0, t.down.p[k] * sense - c->node_objective));
            up_rise[j] = std::min(gap, std::max(0.0, t.up.p[k] * sense - c->node_objective));
            double df = 0, uf = 0, f = 0;
            pc_fraction_split(ind, c->node_x, j, &df, &uf, &f, eps, feas, clk_current(env));
            if (bits & 1) pc_update(env, table, c, j, iterations, 1, down_rise[j], -df, 0, 0);
            if (bits & 2) pc_update(env, table, c, j, iterations, 1, up_rise[j], uf, 0, 0);
        }
    }

    // Scores of every candidate from the trials and the table. Failed trials
    // leave the provisional choice standing and its scores unread; they may
    // also leave the LP on another basis, whose head no longer names the
    // candidates' columns at their basis positions (a slack is no column).
    const std::int32_t n = *frac_count + *ind_count;
    const std::int32_t to_score = fail_to_provisional ? 0 : n;
    std::int32_t scored = 0, nearly_integral = 0;
    pc_read_lock(env, table);
    for (std::int32_t i = 0; i < to_score; ++i) {
        if (!trial_core_ran && down_score[i] < 0) continue;
        const bool frac = i < *frac_count;
        const std::int32_t j = frac ? rule_cand_column(lp, c->cand[i], quadratic) : c->cand[i];
        double df = 0, uf = 0, f = 0;
        pc_fraction_split(ind, c->node_x, j, &df, &uf, &f, eps, feas, clk_current(env));
        const int bits = *trials_done != 0 ? status_work[j] : 0;
        double d = (bits & 1) ? down_rise[j] : pc_estimate_unlocked(table, c, j, -df);
        double u = (bits & 2) ? up_rise[j] : pc_estimate_unlocked(table, c, j, uf);
        if ((bits & 4) && (bits & 3) != 3) {
            d *= 1e-6;
            u *= 1e-6;
        }
        const double dist = std::min(f, 1 - f);
        const double sigma = rule_scale(lp, j, quadratic);
        ++scored;
        if (dist <= eps || (lp_is_scaled(lp) && !quadratic && feas > sigma * dist)) {
            d = std::min(d * 1e-10, 1e-5);
            u = std::min(u * 1e-10, 1e-5);
            ++nearly_integral;
        } else {
            d += 1e-4;
            u += 1e-4;
        }
        down_score[i] = d;
        up_score[i] = u;
    }
    pc_unlock(table);
    clk_charge_env(env, 8 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(t.count));

    if ((scored > 0 && nearly_integral == scored && provisional) || *decided != 0 || fixed || fail_to_provisional) {
        *frac_count = 0;
        *ind_count = 0;
    }
    return 0;
}

}  // namespace zelmo
