// The variable-selection driver: the candidates of a fractional node are
// filtered by priority and ranked by the run's rule; the chosen column's
// first direction is settled and its two children written.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "runtime/text.hpp"

namespace zelmo {

// The measuring rules, the node's infeasibility scan, the root's bound
// export and the node numbering live elsewhere.
int branch_pseudocost_rule(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                           const char* ctype, const sos_data* sos, const ind_table* indicators, std::int32_t* column,
                           char* direction, double* down_rise, double* up_rise, double* best_score, double* value,
                           int* decided, int record_cutoff, std::int64_t iterations, std::int32_t* priority_floor);
int branch_strong_rule(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls, const char* ctype,
                       const sos_data* sos, const ind_table* indicators, std::int32_t* column, char* direction,
                       double* down_rise, double* up_rise, double* score, double* value, int* decided,
                       std::int64_t iterations);
int node_integer_infeas(zlmenv* env, zlmlp* lp, search_controls* controls, const char* ctype, const sos_data* sos,
                        ind_table* indicators, int inside);
void node_bounds_to_global(zlmenv* env, mip_solve_state* state, const bound_change_list* list,
                           const ind_table* indicators, std::int32_t* ind_posmap, bound_change_list* ind_bounds);
std::int64_t bc_next_seqnum(search_controls* controls);

namespace {

constexpr int kRuleMinInfeas = -1;
constexpr int kRuleMaxInfeas = 1;
constexpr int kRulePseudo = 2;
constexpr int kRuleStrong = 3;
constexpr int kRulePseudoReduced = 4;
// Branching values beyond this cannot be rounded into the integer range.
constexpr double kIntLimit = 2.1e9;
constexpr int kHiddenDisjunction = 2086;
// Consecutive branchings along an integral ray after which the search
// stops: the walk has shown that the tree does not close.
constexpr std::int64_t kRayWalkLimit = 20000;

// Puts back the controls' rule and working tolerance on every exit.
struct saved_fields {
    search_controls* c;
    std::int32_t rule;
    double tol;
    explicit saved_fields(search_controls* cc) : c(cc), rule(cc->s.var_select), tol(cc->s.int_tol_cur) {}
    ~saved_fields() {
        c->s.var_select = rule;
        c->s.int_tol_cur = tol;
    }
};

struct choice {
    std::int32_t index = -1;  // candidate chosen (-1 none)
    std::int32_t column = -1;
    char direction = 'D';
    double down = 0.0, up = 0.0, score = -1e75, value = 0.0;
};

// The first strictly better candidate of score(i) (NaN-free; a score
// below -1e74 does not qualify), scanning [first, end).
template <class Score>
void best_of(std::int32_t first, std::int32_t end, Score score, choice* ch) {
    for (std::int32_t i = first; i < end; ++i) {
        const double s = score(i);
        if (s > ch->score) {
            ch->score = s;
            ch->index = i;
        }
    }
}

constexpr double kNone = -2e75;

// Rules 1 and -1 by the fractional parts and stored indicator measures.
void infeasibility_rule(const zlmlp* lp, const search_controls* c, int rule, choice* ch) {
    const std::int32_t nf = c->frac_count, n = c->frac_count + c->ind_count;
    const double* f = c->cand_value;
    auto ind_at = [&](std::int32_t i) { return c->node_x[c->cand[i]]; };
    (void)lp;
    if (rule == kRuleMaxInfeas) {
        best_of(0, n, [&](std::int32_t i) { return i < nf ? std::min(f[i], 1.0 - f[i]) : f[i]; }, ch);
        return;
    }
    const int dir = c->s.branch_dir;
    if (dir == 1) {
        best_of(0, nf, [&](std::int32_t i) { return f[i]; }, ch);
        best_of(nf, n, [&](std::int32_t i) { return ind_at(i) >= 0.5 ? 1.0 - f[i] : kNone; }, ch);
    } else if (dir == -1) {
        best_of(0, nf, [&](std::int32_t i) { return 1.0 - f[i]; }, ch);
        best_of(nf, n, [&](std::int32_t i) { return ind_at(i) < 0.5 ? 1.0 - f[i] : kNone; }, ch);
    } else {
        auto d = [&](std::int32_t i) { return std::min(f[i], 1.0 - f[i]); };
        best_of(0, nf, [&](std::int32_t i) { return d(i) > 0.01 ? 1.0 - d(i) : kNone; }, ch);
        best_of(nf, n, [&](std::int32_t i) { return f[i] > 0.01 ? 1.0 - f[i] : kNone; }, ch);
        if (ch->index < 0) best_of(0, nf, [&](std::int32_t i) { return 1.0 - d(i); }, ch);
    }
    if (ch->index < 0) best_of(nf, n, [&](std::int32_t i) { return 1.0 - f[i]; }, ch);
}

// Rises, column, value and direction of the candidate rules -1 and 1 chose.
void complete_choice(zlmenv* env, mip_solve_state* state, zlmlp* lp, const ind_table* table, search_controls* c,
                     choice* ch) {
    const std::int32_t k = ch->index;
    const bool ind = k >= c->frac_count;
    if (ind) {
        ch->column = c->cand[k];
        if (c->ind_posmap != nullptr)
            branch_implication_estimates(env, lp, table, 1, &ch->column, c->node_x, &ch->down, &ch->up,
                                         c->ind_posmap, c->s.int_tol_cur);
        ch->value = c->node_x[ch->column];
    } else {
        // The column is read before the penalties, which may refactor the
        // basis and move it to another position.
        ch->column = branch_cand_column(lp, c->cand[k]);
        ch->value = branch_col_value(lp, ch->column);
        sb_tableau_rows(env, lp, 1, &c->cand[k], &c->cand_value[k], &ch->down, &ch->up, c->s.int_tol_cur);
    }
    c->child_down_est[k] = ch->down;
    c->child_up_est[k] = ch->up;
    ch->direction = branch_pick_direction(env, state, c, ch->column, ind ? 1 : 0, ch->value);
}

// Orbital branching: every column that the node's stabiliser maps onto j
// could take j's place in the up child, so the down child may bound the
// whole orbit by j's floor without losing an optimal solution.
int orbit_down_bounds(zlmenv* env, const zlmlp* lp, const mip_ext* ext, const search_controls* c, const char* ctypes,
                      std::int32_t j, double value, branch_child* down) {
    const sym_group* group = ext->sym_group;
    if (sym_group_present(group) != 1 || c->symmetry_mode == 5) return 0;
    if (j >= group->n_cols || group->col_begin[j] >= group->col_begin[j + 1]) return 0;
    const lp_data* d = lp->data;
    env_array<std::int32_t> members(env, group->n_cols);
    if (members.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t end = 0;
    const double* scale = lp_is_scaled(lp) ? d->colscale : nullptr;
    if (int rc = orbital_fixing(env, group, d->lb, nullptr, scale, 1, &j, members.p, &end, nullptr); rc != 0)
        return rc;
    if (end == 0) return 0;
    const double floor_v = ctypes != nullptr && ctypes[j] == 'B' ? 0.0 : std::floor(value);
    int rc = 0;
    if (down->bounds == nullptr) down->bounds = node_bdlist_create(env, &rc);
    for (std::int32_t q = 0; q < end && rc == 0; ++q) {
        const std::int32_t k = members[q];
        const char t = ctypes == nullptr ? 'I'
                       : ctypes[k] == 'B' && std::fabs(d->ub[k] - d->lb[k]) <= 1e-10 ? 'I'
                                                                                   : ctypes[k];
        rc = node_bdlist_add(env, down->bounds, k, 'U', t, floor_v, nullptr);
    }
    return rc;
}

// The first direction after the node's own bounds, the order, the
// parameter and a guiding incumbent have had their say.
char settle_direction(const zlmlp* lp, mip_solve_state* state, const search_controls* c, const char* ctypes,
                      std::int32_t j, double value, char dir, int decided) {
    const std::int32_t order_dir = c->col_direction != nullptr ? c->col_direction[j] : 0;
    if (ctypes != nullptr && ctypes[j] == 'I' && c->s.branch_dir == 0 && order_dir == 0) {
        std::int32_t lpos = -1, upos = -1;
        node_bdlist_find_lu(c->bounds_first, j, &lpos, &upos, clk_dummy_counter());
        // Keep moving a column the way the path to this node moved it.
        if (dir == 'U' && lpos >= 0 && upos < 0) dir = 'D';
        else if (dir == 'D' && upos >= 0 && lpos < 0) dir = 'U';
    }
    if (decided != 0) return dir;
    if (order_dir != 0) return order_dir == 1 ? 'U' : 'D';
    if (c->s.branch_dir == 1) return 'U';
    if (c->s.branch_dir == -1) return 'D';
    const incumbent_store* inc = state != nullptr ? state->incumbents : nullptr;
    const bool guided = c->s.dive_type == 3 || (c->s.dive_type == 0 && c->node_stamp % 19 == 18);
    if (guided && inc != nullptr && inc_has_values(inc) != 0 && inc->current != nullptr &&
        inc->current->values != nullptr)
        return value + c->s.int_tol_cur > inc->current->values[j] ? 'D' : 'U';
    (void)lp;
    return dir;
}

// Whether the branching on column j at this node continues a walk along an
// integral ray: a general integer column without a bound on one side, a
// node whose objective bound equals that of the last step of the walk and
// stays below the incumbent, and a node no shallower than the last step.
// On such a ray every division is answered by a shift of the relaxation
// point along it: one child is cut off, the other has the same bound
// further out, and the tree is divided outward for ever, far below the
// integer limit. Nodes elsewhere in the tree do not end the walk: a node
// left open beside it (or a second pair of controls taking every other
// step) never lifts the walk's bound, so the search cannot close while it
// lasts. A search that moves about its tree at one bound goes up and down
// in depth and starts the count again. Counts the step; true once the walk
// is too long and has gone down with its steps.
bool ray_walk_too_long(mip_solve_state* state, search_controls* c, const char* ctypes, std::int32_t j,
                       std::int64_t depth) {
    bool step = state != nullptr && ctypes != nullptr && ctypes[j] == 'I' && state->global_lb != nullptr &&
                state->global_ub != nullptr && (state->global_lb[j] <= -1e20 || state->global_ub[j] >= 1e20);
    const double z = c->node_objective;
    if (step) {
        const double inc = state->incumbents != nullptr ? inc_get_objective_or_inf(state->incumbents) : 1e76;
        step = std::isfinite(inc) && inc < 1e75 && z < inc - 1e-6 * (1.0 + std::fabs(inc));
    }
    if (!step) {
        c->ray_walk_count = 0;
        return false;
    }
    if (c->ray_walk_count > 0 && depth >= c->ray_walk_depth &&
        std::fabs(z - c->ray_walk_objective) <= 1e-9 * (1.0 + std::fabs(z))) {
        ++c->ray_walk_count;
    } else {
        c->ray_walk_count = 1;
        c->ray_walk_objective = z;
        c->ray_walk_first_depth = depth;
    }
    c->ray_walk_depth = depth;
    // A walk's step goes a level down every one or two divisions (a pair
    // of controls taking turns sees every other one).
    return c->ray_walk_count > kRayWalkLimit && depth - c->ray_walk_first_depth >= kRayWalkLimit / 4;
}

}  // namespace

int branch_select_var(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, const char* ctypes,
                      const sos_data* sos, double estimate_factor, const ind_table* table, double* estimate_inc,
                      std::int32_t* priority_floor, double* best_score, int* decided, int record_cutoff,
                      std::int64_t depth, std::int64_t lp_iterations, branch_child** children,
                      std::int32_t* capacity, std::int32_t* nchildren) {
    search_controls* c = ext->controls;
    *best_score = -1e75;
    *decided = 0;
    *nchildren = 0;
    saved_fields saved(c);
    int rule = c->s.var_select;

    if (c->frac_count + c->ind_count > 0 && rule == kRulePseudo && c->s.strong_it_limit > 1 &&
        c->s.int_tol_cur > 1e-6 && sos == nullptr && table == nullptr) {
        // Trials measure columns near an integer badly: ask for those that
        // are clearly fractional.
        c->s.int_tol_cur = 1e-6;
        if (int rc = node_integer_infeas(env, lp, c, ctypes, sos, nullptr, 1); rc != 0) return rc;
    }
    c->row_prices_current = 0;
    // Strong branching gains nothing from repeating its trials while no LP
    // iteration has been made since.
    if (lp_iterations == c->last_trial_total && rule == kRuleStrong) rule = kRulePseudo;
    c->s.var_select = rule;
    const std::int32_t n0 = c->frac_count + c->ind_count;
    if (n0 > 0) {
        std::fill(c->down_score, c->down_score + n0, 0.0);
        std::fill(c->up_score, c->up_score + n0, 0.0);
        std::int32_t floor = *priority_floor;
        branch_priority_filter(lp, table, &c->ind_count, c->col_priority, c->cand, c->cand_value, c->down_score,
                               c->up_score, &c->frac_count, &floor, clk_current(env));
        *priority_floor = floor;
    }

    choice ch;
    int rc = 0;
    if (c->frac_count + c->ind_count > 0) {
        if (rule == kRuleMinInfeas || rule == kRuleMaxInfeas) {
            infeasibility_rule(lp, c, rule, &ch);
            clk_charge_env(env, static_cast<std::uint64_t>(c->frac_count + c->ind_count));
            if (ch.index >= 0) complete_choice(env, state, lp, table, c, &ch);
        } else if (rule == kRulePseudo) {
            ch.score = *best_score;
            rc = branch_pseudocost_rule(env, state, lp, c, ctypes, sos, table, &ch.column, &ch.direction, &ch.down,
                                        &ch.up, &ch.score, &ch.value, decided, record_cutoff, lp_iterations,
                                        priority_floor);
        } else if (rule == kRuleStrong) {
            ch.score = *best_score;
            rc = branch_strong_rule(env, state, lp, c, ctypes, sos, table, &ch.column, &ch.direction, &ch.down,
                                    &ch.up, &ch.score, &ch.value, decided, lp_iterations);
        } else if (rule == kRulePseudoReduced) {
            ch.score = *best_score;
            rc = branch_pseudo_reduced(env, state, lp, table, c, &ch.column, &ch.direction, &ch.down, &ch.up,
                                       &ch.score, &ch.value);
        }
    }
    if (rc != 0) return rc;

    if (ch.column >= 0 && std::fabs(ch.value) > kIntLimit) {
        char buf[kNameScratchSize];
        const lp_data* d = lp->data;
        const char* name = str_col_name(d->colname, d->ncols, ch.column, buf);
        return err_print(env, ZLMERR_INT_TOO_BIG, name, ch.value, static_cast<int>(kIntLimit));
    }
    if (ch.column >= 0 && ray_walk_too_long(state, c, ctypes, ch.column, depth)) {
        // The search cannot close its tree: it ends as a failed search,
        // keeping its incumbent (109 then), without claiming optimality.
        char buf[kNameScratchSize];
        const lp_data* d = lp->data;
        const char* name = str_col_name(d->colname, d->ncols, ch.column, buf);
        chan_print(env, env->channel[kChanWarning],
                   "Warning:  Branching on %s walks an unbounded integral ray; the search cannot close.\n", name);
        return ZLMMIP_FAIL_FEAS;
    }
    if (rule == kRulePseudo || rule == kRulePseudoReduced) {
        double sum = 0.0;
        for (std::int32_t i = 0; i < c->frac_count; ++i) sum += std::min(c->up_score[i], c->down_score[i]);
        *estimate_inc = (std::fabs(c->node_objective) + 1.0) * 1e-6 * c->frac_count + sum;
    } else {
        *estimate_inc = c->infeas_sum * estimate_factor;
    }
    c->node_estimate_inc = *estimate_inc;

    if (ch.column >= 0) {
        *best_score = ch.score;
        const std::int32_t j = ch.column;
        const char first = settle_direction(lp, state, c, ctypes, j, ch.value, ch.direction, *decided);
        if (*capacity < 2)
            if (int g = branch_child_grow(env, children, capacity, 2); g != 0) return g;
        *nchildren = 2;
        const std::int64_t down_seq = bc_next_seqnum(c);
        const std::int64_t up_seq = bc_next_seqnum(c);
        // A column of an ordered partition row divides the row instead.
        if (const std::int32_t* rows = branch_partition_map(state); rows != nullptr && rows[j] >= 0) {
            int written = 0;
            const int prc = branch_partition_row(env, lp, state, ctypes, c->node_x, &(*children)[0], down_seq,
                                                 c->node_objective, ch.value, &(*children)[1], up_seq, rows[j], j,
                                                 &written);
            if (prc != 0 || written != 0) {
                if (prc != 0) *nchildren = 0;
                return prc;
            }
        }
        // An integer combination with the row's nonbasic columns, when
        // hidden 2086 asks: always when negative, else above the node depth
        // and only for a lopsided column.
        const std::int64_t disjunction = param_long(env, kHiddenDisjunction);
        if ((disjunction < 0 || (depth < disjunction && ch.up > 1e-6 && ch.up < 1e75 && ch.up > 3.0 * ch.down)) &&
            table == nullptr && lp->solution != nullptr && lp->solution->pfeas != 0 && lp_has_simplex_solution(lp)) {
            int written = 0;
            if (int drc = branch_disjunction(env, lp, c, ctypes, j, ch.value, &(*children)[0], down_seq,
                                             &(*children)[1], up_seq, &written);
                drc != 0) {
                *nchildren = 0;
                return drc;
            }
            if (written != 0) {
                if (c->node_counter == 0)
                    node_bounds_to_global(env, state, c->bounds_first, table, c->ind_posmap, c->ind_bounds);
                return 0;
            }
        }
        branch_child* up_child = &(*children)[first == 'U' ? 0 : 1];
        branch_child* down_child = &(*children)[first == 'U' ? 1 : 0];
        branch_child_set(env, up_child, 'U', j, -1, up_seq, ch.value, c->node_objective + ch.up, 0.0);
        branch_child_set(env, down_child, 'D', j, -1, down_seq, ch.value, c->node_objective + ch.down, 0.0);
        if (int orc = orbit_down_bounds(env, lp, ext, c, ctypes, j, ch.value, down_child); orc != 0) {
            *nchildren = 0;
            return orc;
        }
        if (table != nullptr && table->ind_begin != nullptr && table->ind_begin[j + 1] > table->ind_begin[j]) {
            const double t = std::max(param_dbl(env, ZLM_PARAM_EPRHS), c->s.int_tol_cur);
            const double keep = c->node_x[j];
            c->node_x[j] = 1.0;
            up_child->ind_measure = branch_implied_violation(table, c->node_x, j, clk_current(env), t);
            c->node_x[j] = 0.0;
            down_child->ind_measure = branch_implied_violation(table, c->node_x, j, clk_current(env), t);
            c->node_x[j] = keep;
        }
    }
    if (c->node_counter == 0)
        node_bounds_to_global(env, state, c->bounds_first, table, c->ind_posmap, c->ind_bounds);
    return 0;
}

}  // namespace zelmo
