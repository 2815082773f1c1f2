// The conflict search: the cheapest test that shows the infeasibility of
// all groups together, then a deletion search over one sub-problem that
// changes group by group (doubling prefixes, then bisection), a one-by-one
// filter when most candidates turn out necessary, and in automatic mode a
// verification of what a cheap test found with the full solver.
#include "analysis/conflict/conflict_search.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kTypeLp = 0, kTypeQp = 5;

bool full_solver(int mode) { return mode == kConflModeSolve || mode == kConflModeMipStart; }

bool continuous(const confl_state* s) { return s->lp->probtype == kTypeLp || s->lp->probtype == kTypeQp; }

// Every group one member: the IIS of the members is then one of the groups.
bool single_members(const confl_state* s) { return s->group_count == s->member_count; }

// One line of the iteration log; while a cheap stage of the automatic mode
// decides, the proven column shows 0 (nothing is proven before the full
// solver has seen it).
void log_line(confl_state* s, int entry_mode, bool zero_rule) {
    zlmenv* env = s->env;
    if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) <= 0) return;
    zlmchannel* ch = env->channel[kChanResults];
    if (s->iterations == 1 && !s->header_done) {
        chan_print(env, ch, "\nRefine conflict on %lld members...\n\n", static_cast<long long>(s->member_count));
        chan_print(env, ch, " Iteration  Max Members  Min Members\n");
        s->header_done = true;
    }
    const bool cheap = zero_rule && entry_mode == kConflModeAuto && !full_solver(s->mode);
    chan_print(env, ch, " %9lld %12lld %12lld\n", static_cast<long long>(s->iterations),
               static_cast<long long>(s->in_sub), static_cast<long long>(cheap ? 0 : s->proven));
}

bool has_general_constraints(confl_state* s) {
    for (int k = ZLM_CON_MINEXPR; k < kConflKinds; ++k)
        if (gc_count_of_kind(s->env, s->lp, s->lp->data->gencons, k) > 0) return true;
    return false;
}

// A stop after a test: an error, a conflict status, or a limit of the
// problem's status mapped to one.
bool stopped(confl_state* s) { return confl_stop_check(s) != 0; }

int final_error(confl_state* s) {
    int err = 0;
    confl_stop_check_code(s, &err);
    return s->error != 0 ? err : 0;
}

// The whole problem tested as possibly feasible. When that is only the
// solver declining the problem (a quadratic constraint it cannot take),
// nothing is known, and the refinement ends with the solver's error rather
// than calling an infeasible problem feasible.
int whole_problem_feasible(confl_state* s) {
    if (s->model != nullptr && s->model->undecided != 0) {
        s->error = s->model->undecided;
        return s->error;
    }
    // A point that meets the rows only within the tolerance, of a problem
    // the refinement was asked to explain, is no proof that it is feasible:
    // the search goes on as for an infeasible one, and its answer, resting
    // on this guess, is a possible conflict.
    if (s->model != nullptr && s->model->at_tolerance != 0) return 0;
    s->conflict_status = ZLM_STAT_CONFLICT_FEASIBLE;
    return 0;
}

// The last test's "possibly feasible" was a point at the tolerance that a
// tighter solve did not settle (counted as a guess).
bool at_tolerance(const confl_state* s) { return s->model != nullptr && s->model->at_tolerance != 0; }

}  // namespace

std::int64_t confl_budget(std::int64_t n) {
    if (n < 100) return 10;
    if (n < 1000) return 30;
    if (n < 10000) return 50;
    return n / 1000;
}

int confl_select_stage(confl_state* s) {
    const bool general = has_general_constraints(s);
    if (general && s->mode == kConflModePropagate)
        if (int st = confl_set_mode(s, kConflModePresolve); st != 0) return st;
    if (s->mode == kConflModeAuto || s->mode == kConflModeFast) {
        if (!general) {
            if (int st = confl_set_mode(s, kConflModePropagate); st != 0) return st;
            if (confl_run_test(s) == 0 && s->error == 0) return 0;
            if (s->error != 0) return s->error;
            if (s->conflict_status != 0) return 0;
        }
        if (int st = confl_set_mode(s, kConflModePresolve); st != 0) return st;
        if (confl_run_test(s) == 0 || stopped(s)) return final_error(s);
        if (int st = confl_release(s); st != 0) return st;
        const confl_groups g{s->group_count, s->member_count, s->pref, s->begin, s->index, s->kind};
        int cstat = 0;
        const int st = confl_refine_iis(s->env, s->lp, 0, g, s->group_status, &cstat);
        s->mode = kConflModeIis;
        if (st == 0 && cstat == ZLM_STAT_CONFLICT_MINIMAL) {
            s->conflict_status = cstat;
            return 0;
        }
        if (st != 0) return st;
        if (int rc = confl_set_mode(s, kConflModeLimitSolve); rc != 0) return rc;
        if (confl_run_test(s) == 0 || stopped(s)) return final_error(s);
        return whole_problem_feasible(s);
    }
    if (confl_run_test(s) != 0 && !stopped(s)) {
        // Propagation and presolve see less than the solver: that they
        // cannot show the whole problem infeasible says nothing about the
        // problem (klein1 is infeasible only through the sum of its rows).
        // The solver decides, and the search then goes on with its tests.
        // An LP goes to its infeasibility analysis, the automatic road.
        if ((s->mode == kConflModePropagate || s->mode == kConflModePresolve) && continuous(s)) {
            if (int st = confl_release(s); st != 0) return st;
            const confl_groups g{s->group_count, s->member_count, s->pref, s->begin, s->index, s->kind};
            int cstat = 0;
            const int st = confl_refine_iis(s->env, s->lp, 0, g, s->group_status, &cstat);
            s->mode = kConflModeIis;
            if (st != 0 || cstat != 0) {
                if (st == 0) s->conflict_status = cstat;
                return st;
            }
            // The analysis could settle neither way at the tolerance: the
            // solver's tests decide, as they do for other problems.
            if (int rc = confl_set_mode(s, kConflModeSolve); rc != 0) return rc;
            if (confl_run_test(s) == 0 || stopped(s)) return final_error(s);
            whole_problem_feasible(s);
            return final_error(s);
        }
        if (s->mode == kConflModePropagate || s->mode == kConflModePresolve) {
            if (int st = confl_set_mode(s, kConflModeSolve); st != 0) return st;
            if (confl_run_test(s) == 0 || stopped(s)) return final_error(s);
        }
        whole_problem_feasible(s);
    }
    return final_error(s);
}

// Whether a conflict a cheap test found goes through the full solver: in
// automatic mode, and when propagation or presolve was asked for. Their
// tests see less than the solver, so a member they cannot do without may
// still be one the conflict can lose; the solver's one-by-one filter makes
// the answer minimal for the problem itself. Mixed-integer sub-problems
// with quadratic constraints go to the MIP search like any other; one it
// cannot take ends the refinement with its error, never with an answer
// the solver did not confirm.
namespace {
bool verifies(int entry_mode) {
    return entry_mode == kConflModeAuto || entry_mode == kConflModePropagate || entry_mode == kConflModePresolve;
}
}  // namespace

int confl_linear_filter(confl_state* s, int entry_mode) {
    for (std::int64_t p = s->candidates - 1; p >= 0; --p) {
        ++s->iterations;
        confl_drop_groups(s, p, p);
        if (s->error != 0) return s->error;
        const int maybe_feasible = confl_run_test(s);
        if (s->error != 0) return s->error;
        if (s->conflict_status != 0) return 0;
        if (maybe_feasible) {
            ++s->proven;
            confl_add_groups(s, p, p);
            confl_mark_necessary(s, p, p);
        } else {
            confl_mark_excluded(s, p, p);
        }
        log_line(s, entry_mode, true);
    }
    return 0;
}

int confl_verify(confl_state* s, std::int64_t proven) {
    const std::int64_t G = s->group_count;
    // Guesses of the cheap tests are re-decided here: each kept group is
    // tested again by the solver.
    s->guesses = 0;
    for (std::int64_t g = 0; g < G; ++g) s->order[g] = g;
    s->in_sub = G;
    confl_drop_groups(s, 0, G - 1);
    std::int64_t kept = 0;
    for (std::int64_t g = 0; g < G; ++g)
        if (s->internal[g] >= 0) s->order[kept++] = g;
    confl_add_groups(s, 0, kept - 1);
    std::int64_t n = 0;
    for (std::int64_t g = 0; g < G; ++g)
        if (s->internal[g] > 0) {
            s->order[n++] = g;
            s->internal[g] = 0;
        }
    clk_charge_env(s->env, 3 * static_cast<std::uint64_t>(G));
    s->candidates = n;
    s->proven = proven;
    s->in_sub = n + proven;
    // Nothing kept at all is no conflict: the empty sub-problem is tested
    // like any other, and its feasibility shows that what the cheap test
    // found does not hold.
    if (n == 0 && proven > 0) return 0;
    if (s->error != 0) return s->error;
    const int maybe_feasible = confl_run_test(s);
    if (s->error != 0) return s->error;
    if (s->conflict_status != 0) return 0;
    if (maybe_feasible && !at_tolerance(s)) {
        // The full solver does not reproduce what the cheap test saw: the
        // caller searches again with the solver alone.
        s->cheap_refuted = true;
        s->conflict_status = ZLM_STAT_CONFLICT_ABORT_CONTRADICTION;
        return ZLMERR_CONFLICT_UNSTABLE;
    }
    const int st = confl_linear_filter(s, s->mode);
    if (st == 0 && s->conflict_status == 0) s->conflict_status = ZLM_STAT_CONFLICT_MINIMAL;
    return st;
}

int confl_search(confl_state* s) {
    const int E = s->mode;
    const std::int64_t P0 = s->proven;
    int st = confl_select_stage(s);
    if (st != 0) return st;
    if (s->mode == kConflModeIis) {
        // An IIS of the members is minimal over groups of one member each;
        // a group of many (every bound in one) may hold a member the IIS
        // needs while other groups become needless beside it, so the
        // groups are filtered again with the solver.
        if (s->conflict_status != ZLM_STAT_CONFLICT_MINIMAL && s->conflict_status != 0) return 0;
        if (continuous(s) && single_members(s)) return 0;
        if (E != kConflModeAuto && !(continuous(s) && s->conflict_status == ZLM_STAT_CONFLICT_MINIMAL)) return 0;
        // A minimal IIS of the relaxation, verified with the full solver.
        const std::int64_t keep = s->in_sub;
        if (int rc = confl_set_mode(s, kConflModeSolve); rc != 0) {
            s->in_sub = keep;
            return rc;
        }
        std::int64_t K = 0;
        for (std::int64_t g = 0; g < s->group_count; ++g) {
            s->internal[g] = s->group_status[g];
            if (s->internal[g] >= 0) ++K;
        }
        s->conflict_status = 0;
        s->in_sub = K;
        s->candidates = K;
        s->proven = P0;
        ++s->iterations;
        log_line(s, E, false);
        st = confl_verify(s, P0);
    } else if (s->conflict_status == 0 && s->candidates == 0) {
        // Only the always-kept groups are left, and they alone are
        // infeasible: the empty candidate set is the minimal conflict.
        s->conflict_status = ZLM_STAT_CONFLICT_MINIMAL;
    } else if (s->conflict_status == 0) {
        const std::int64_t B = confl_budget(s->candidates);
        confl_drop_groups(s, 0, s->candidates - 1);
        std::int64_t D = 0, T = 0;
        bool filtered = false;
        while (st == 0 && !filtered) {
            ++T;
            if (confl_run_test(s) == 0) {
                ++s->iterations;
                confl_mark_excluded(s, 0, s->candidates - 1);
                log_line(s, E, true);
                break;
            }
            if (stopped(s)) {
                st = final_error(s);
                goto statuses;
            }
            std::int64_t n = s->candidates, lo = 0, hi = (n - 1) / 2;
            confl_add_groups(s, 0, hi);
            bool single = hi == lo;
            bool next_pass = false;
            while (!next_pass && !filtered) {
                ++T;
                const int maybe_feasible = confl_run_test(s);
                if (stopped(s)) {
                    st = final_error(s);
                    goto statuses;
                }
                n = s->candidates;
                if (maybe_feasible) {
                    if (hi < n - 1) {
                        lo = hi + 1;
                        hi = (n + hi) / 2;
                        confl_add_groups(s, lo, hi);
                        single = hi == lo;
                        continue;
                    }
                    // A point at the tolerance is the guess the search
                    // already went on from for the whole problem: no
                    // contradiction, the prefix counts as infeasible.
                    if (full_solver(s->mode) && !at_tolerance(s)) {
                        s->conflict_status = ZLM_STAT_CONFLICT_ABORT_CONTRADICTION;
                        st = ZLMERR_CONFLICT_UNSTABLE;
                        goto statuses;
                    }
                    // A cheap test cannot show what the stage selection saw
                    // for all groups: the whole prefix counts as infeasible.
                }
                ++s->iterations;
                D += n - hi - 1;
                confl_mark_excluded(s, hi + 1, n - 1);
                if (!single) {
                    log_line(s, E, true);
                    if (D > B && T > D) {
                        st = confl_linear_filter(s, E);
                        filtered = true;
                        break;
                    }
                    const std::int64_t mid = (lo + hi) / 2;
                    confl_drop_groups(s, mid + 1, hi);
                    single = mid == lo;
                    hi = mid;
                    continue;
                }
                ++D;
                ++s->proven;
                if (E == kConflModeAuto && !full_solver(s->mode)) {
                    --s->iterations;
                } else {
                    log_line(s, E, true);
                }
                confl_mark_necessary(s, hi, hi);
                if (D > B && T > D) {
                    st = confl_linear_filter(s, E);
                    filtered = true;
                    break;
                }
                confl_drop_groups(s, 0, hi - 1);
                if (s->candidates == 0) filtered = true;
                next_pass = true;
            }
        }
        if (st != 0 || s->error != 0) {
            if (st == 0) st = s->error;
            goto statuses;
        }
        if (verifies(E) && !full_solver(s->mode)) {
            if (s->conflict_status != 0) goto statuses;
            const std::int64_t keep = s->in_sub;
            if (int rc = confl_set_mode(s, kConflModeSolve); rc != 0) {
                s->in_sub = keep;
                return rc;
            }
            s->in_sub = keep;
            st = confl_verify(s, 0);
            if (st != 0 && st != ZLMERR_CONFLICT_UNSTABLE) return st;
            if (st == ZLMERR_CONFLICT_UNSTABLE) goto statuses;
        }
        if (s->conflict_status == 0) s->conflict_status = ZLM_STAT_CONFLICT_MINIMAL;
    }
statuses:
    if ((st == 0 || st == ZLMERR_CONFLICT_UNSTABLE) && s->mode != kConflModeIis &&
        s->conflict_status != ZLM_STAT_CONFLICT_FEASIBLE) {
        for (std::int64_t g = 0; g < s->group_count; ++g) {
            const std::int32_t v = s->internal[g];
            s->group_status[g] = v < 0 ? ZLM_CONFLICT_EXCLUDED : v == 0 ? ZLM_CONFLICT_POSSIBLE_MEMBER : ZLM_CONFLICT_MEMBER;
        }
        clk_charge_env(s->env, static_cast<std::uint64_t>(s->group_count));
    }
    return st;
}

}  // namespace zelmo
