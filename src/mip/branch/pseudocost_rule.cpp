// The pseudo-cost rule: reliability trials first, then the product of the
// estimated down and up rises ranks the candidates; near ties are broken
// by the dual prices of the candidates' rows, then by the violation their
// moves cause in the rows, then by how many cliques hold each column.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/branch/branch_rules.hpp"
#include "mip/branch/rule_hooks.hpp"
#include "mip/branch/rule_internal.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

double pc_select_best(std::int32_t frac_count, std::int32_t ind_count, double* down_score, double* up_score,
                      std::int32_t preferred, std::int32_t* index, double* best, int* tie, detclock* ticks) {
    const std::int32_t n = frac_count + ind_count;
    double top = -1e75, second = -1e75;
    std::int32_t pick = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (down_score[i] < 0) continue;
        const double p = branch_product_score(down_score[i], up_score[i]);
        if (p > top) {
            second = top;
            top = p;
            pick = i;
        } else if (p > second) {
            second = p;
        }
    }
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    *tie = 0;
    const double band = branch_tie_threshold(top);
    if (pick >= 0 && second >= band) {
        for (std::int32_t i = 0; i < n; ++i)
            if (down_score[i] >= 0 && branch_product_score(down_score[i], up_score[i]) < band) down_score[i] = -1;
        work += 2 * static_cast<std::uint64_t>(n);
        *tie = 1;
        if (preferred >= 0 && preferred < n && down_score[preferred] >= 0) pick = preferred;
    }
    if (ticks != nullptr) clk_charge(ticks, work);
    *index = pick;
    if (best != nullptr) *best = top;
    return top;
}

namespace {

// Secondary scores replace the primary ones of the candidates still in the
// race; the dropped keep their elimination mark.
template <class Fill>
int rescore(std::int32_t n, double* down, double* up, std::int32_t* present, Fill fill) {
    for (std::int32_t i = 0; i < n; ++i) present[i] = down[i] >= 0;
    const int rc = fill();
    for (std::int32_t i = 0; i < n; ++i) {
        if (present[i] == 0) {
            down[i] = -1;
        } else if (down[i] < 0) {
            down[i] = 0;
        }
    }
    return rc;
}

}  // namespace

int branch_pseudocost_rule(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* c, const char* ctype,
                           const sos_data* sos, const ind_table* ind, std::int32_t* column, char* direction,
                           double* down_est, double* up_est, double* best, double* value, int* decided, int record,
                           std::int64_t iterations, std::int32_t* priority_limit) {
    *decided = 0;
    if (rule_pc_table(state) == nullptr) {
        // Without a table nothing can be measured or ranked: the most
        // fractional candidate, as after a failed trial.
        std::int32_t j = -1;
        char dir = 'U';
        double d = 0, u = 0, v = 0, s = 0;
        if (rule_most_fractional(lp, c, c->frac_count, c->frac_count + c->ind_count, c->down_score, &j, &dir, &d, &u,
                                 &v, &s) &&
            *best < s) {
            const bool is_ind = c->frac_count == 0;
            dir = branch_pick_direction(env, state, c, j, is_ind ? 1 : 0, v);
            *column = j;
            *direction = dir;
            *down_est = d;
            *up_est = u;
            *value = v;
            *best = s;
        }
        return 0;
    }
    const std::int64_t dim = static_cast<std::int64_t>(lp->data->ncols) + lp->data->nrows;
    env_array<int> status_work(env, dim);
    env_array<double> down_rise(env, dim), up_rise(env, dim);
    if (status_work.p == nullptr || down_rise.p == nullptr || up_rise.p == nullptr) return ZLMERR_NO_MEMORY;

    const std::int32_t before = c->frac_count + c->ind_count;
    std::int32_t t_col = -1;
    char t_dir = 'U';
    double t_down = 0, t_up = 0, t_value = 0, t_score = 0;
    int trials_done = 0;
    if (int rc = pc_reliability_trials(env, lp, state, c, ctype, sos, ind, record, iterations, &c->frac_count,
                                       &c->ind_count, c->down_score, c->up_score, &trials_done, status_work.p,
                                       down_rise.p, up_rise.p, &t_col, &t_dir, &t_down, &t_up, &t_value, &t_score,
                                       decided, priority_limit);
        rc != 0) {
        if (t_col >= 0) {
            *column = t_col;
            *direction = t_dir;
            *down_est = t_down;
            *up_est = t_up;
            *value = t_value;
        }
        return rc;
    }
    if (before > 0 && c->frac_count + c->ind_count == 0) {
        // The trials settled the branching.
        *column = t_col;
        *direction = t_dir;
        *down_est = t_down;
        *up_est = t_up;
        *value = t_value;
        *best = t_score;
        return 0;
    }

    double* down = c->down_score;
    double* up = c->up_score;
    const std::int32_t frac = c->frac_count, nind = c->ind_count, n = frac + nind;
    // Trials that moved the node's point rebuild the candidates, and the
    // new list may be longer than the one the rule was called with: the
    // tie-break marks are sized by the list that is ranked.
    env_array<std::int32_t> present(env, std::max(n, 1));
    if (present.p == nullptr) return ZLMERR_NO_MEMORY;
    branch_conflict_bonus(env, state, lp, c, down, up);
    detclock* ticks = clk_current(env);
    std::int32_t choice = -1;
    int tie = 0;
    const double score = pc_select_best(frac, nind, down, up, -1, &choice, nullptr, &tie, ticks);
    if (*best >= score || choice < 0) return 0;

    // The tie-break chain: each stage ranks only the candidates still in
    // the band and keeps the previous choice when it stays tied.
    if (tie != 0) {
        int rc = rescore(n, down, up, present.p, [&] {
            return branch_child_estimates(env, lp, state, c, ind, nind, c->node_x, frac, c->cand, c->cand_value, 0,
                                          down, up);
        });
        if (rc != 0) return rc;
        pc_select_best(frac, nind, down, up, choice, &choice, nullptr, &tie, ticks);
    }
    if (tie != 0) {
        int rc = rescore(n, down, up, present.p,
                         [&] { return branch_row_violation_estimates(env, lp, state, c, down, up); });
        if (rc != 0) return rc;
        pc_select_best(frac, nind, down, up, choice, &choice, nullptr, &tie, ticks);
    }
    const clique_table* cliques = state->root_cliques;
    if (tie != 0 && cliques != nullptr) {
        std::uint64_t work = 1;
        for (std::int32_t i = 0; i < n; ++i) {
            if (down[i] < 0) continue;
            const std::int32_t j = i < frac ? rule_cand_column(lp, c->cand[i], false) : c->cand[i];
            down[i] = clq_get_occurrence_count(cliques, j, 1);
            up[i] = clq_get_occurrence_count(cliques, j, 0);
            work += 8;
        }
        clk_charge(ticks, work);
        pc_select_best(frac, nind, down, up, choice, &choice, nullptr, &tie, ticks);
    }

    const bool is_frac = choice < frac;
    const std::int32_t j = is_frac ? rule_cand_column(lp, c->cand[choice], false) : c->cand[choice];
    if (trials_done != 0 && (status_work.p[j] & 3) == 3) {
        c->child_down_est[choice] = down_rise.p[j];
        c->child_up_est[choice] = up_rise.p[j];
    } else if (is_frac) {
        sb_tableau_rows(env, lp, 1, &c->cand[choice], &c->cand_value[choice], &c->child_down_est[choice],
                        &c->child_up_est[choice], c->s.int_tol);
    } else if (!is_frac) {
        env_array<std::int32_t> posmap(env, lp->data->ncols);
        if (posmap.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(posmap.p, posmap.p + lp->data->ncols, 0);
        branch_implication_estimates(env, lp, ind, 1, &j, c->node_x, &c->child_down_est[choice],
                                     &c->child_up_est[choice], posmap.p, c->s.int_tol);
    }
    *column = j;
    *value = rule_cand_value(lp, c, choice, j);
    *down_est = c->child_down_est[choice];
    *up_est = c->child_up_est[choice];
    *best = score;
    *direction = branch_pick_direction(env, state, c, j, is_frac ? 0 : 1, *value);
    return 0;
}

}  // namespace zelmo
