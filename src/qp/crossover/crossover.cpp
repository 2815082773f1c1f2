// QP crossover over the starting basis. The superbasics of the point (a
// nonbasic primal member strictly inside its bounds, a nonbasic reduced
// cost away from zero) are removed one at a time, from the end of the list:
// each is pushed toward its bound or toward zero over the current basis
// and stops either there (a push) or where a basic variable blocks and
// leaves (an exchange). An exchange that leaves a pair with both members
// basic is followed by complementary steps until one member of every pair
// is basic again; a sequence that does not close within 200 steps is given
// up and its pair closed by hand. Superbasics that cannot move are left to
// the QP simplex. The LP callback is consulted every hundred entries.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/random.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kCallbackEvery = 100;
constexpr std::int32_t kMaxSequence = 200;
constexpr int kParamEpOpt = 1014;
constexpr double kSequencePivot = 1e-8;
constexpr double kWeakMeasure = 5e-4;

bool limit_status(int st) {
    return st == ZLM_STAT_ABORT_TIME_LIM || st == ZLM_STAT_ABORT_USER || st == ZLM_STAT_ABORT_DETTIME_LIM;
}

void print_side(zlmenv* env, const char* side, std::int64_t pushed, std::int64_t exchanged) {
    if (pushed == 0 && exchanged == 0)
        chan_print(env, env->channel[kChanResults], "  %s:  Fixed no variables.\n", side);
    else
        chan_print(env, env->channel[kChanResults], "  %s:  Pushed %lld, exchanged %lld.\n", side,
                   static_cast<long long>(pushed), static_cast<long long>(exchanged));
}

// The list's entry at position a traded with the one at b.
void list_swap(candidate_list* list, std::int32_t a, std::int32_t b) {
    if (a == b) return;
    std::swap(list->index[a], list->index[b]);
    std::swap(list->value[a], list->value[b]);
    list->position[list->index[a]] = a;
    list->position[list->index[b]] = b;
}

void list_drop_last(candidate_list* list) {
    if (list->count <= 0) return;
    const std::int32_t j = list->index[--list->count];
    list->position[j] = -1;
}

void list_clear(candidate_list* list) {
    while (list->count > 0) list_drop_last(list);
}

// Nonbasic statuses that the bounds cannot hold are mended: a free member
// is 3, one without a lower bound is never at it, one without an upper
// bound never at that.
void clean_statuses(const qp_view& v) {
    const double* lb = v.lp->data->lb;
    const double* ub = v.lp->data->ub;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        std::int32_t& st = v.status[k];
        if (st == kBasic) continue;
        const bool lo_inf = lb[k] <= -kInfBound, up_inf = ub[k] >= kInfBound;
        if (lo_inf && up_inf) st = kFreeSuper;
        else if (lo_inf && st == kAtLower) st = kAtUpper;
        else if (st == kAtUpper && up_inf) st = kAtLower;
        else if (st == kFreeSuper) st = !lo_inf ? kAtLower : kAtUpper;
    }
}

struct xo_run {
    zlmenv* env;
    zlmlp* qp;
    zlmlp* kkt;
    qp_view v;
    candidate_list* list;
    bool display;
    clk_timer timer;
    std::int32_t t = 0;      // the entry being processed
    std::int32_t front = 0;  // entries left at the front of the list
    std::int32_t left = 0;   // minus the entries left so far
    bool kept = false;       // an entry was left or a pair given up
    bool stop_pending = false;

    xo_run(zlmenv* e, zlmlp* q, zlmlp* k) : env(e), qp(q), kkt(k), v(k), list(&k->solution->psuper) {
        display = param_int(env, kQpParamSimDisplay) != 0;
        clk_timer_init(&timer);
    }
    bool callback_due() const { return (t + left) % kCallbackEvery == 0; }
    bool callback_stops() { return lim_call_lp_callback(env, qp, ZLM_CALLBACK_PRIMAL_CROSSOVER); }
    void leave_entry() {
        list_swap(list, t, front);
        ++front;
        --left;
        kept = true;
        kkt->status = 0;
    }
    void progress() {
        if (!display || t == 0 || clk_timer_interval_due(env, &timer, -1) == 0) return;
        clk_suspend_guard quiet(env);
        zlmchannel* ch = env->channel[kChanResults];
        clk_print_elapsed(env, ch, "   Elapsed crossover time = ", &timer, t, "Superbasics left");
        double pinf = 0.0, dinf = 0.0;
        qp_xo_max_infeas(kkt, &pinf, &dinf, 0.0, clk_current(env));
        chan_print(env, ch, "     Infeasibility: ");
        chan_print(env, ch, "   Primal %15.8e  ", pinf);
        chan_print(env, ch, "   Dual %15.8e\n", dinf);
        chan_flush(ch);
    }
};

// The push of the entry at t; 0 or a code that ends the crossover (an
// error or a limit status, with the status in the problem).
int push_entry(xo_run& x) {
    qp_view& v = x.v;
    qpspx_state* s = v.s;
    spx_work* sw = x.kkt->spx_work;
    const std::int32_t j = x.list->index[x.t];
    const double val = x.list->value[x.t];
    if (v.status[j] == kBasic) {
        --x.t;
        return 0;
    }
    const std::int32_t partner = j < v.dcf ? v.partner(j) : j - v.dcf;
    const std::int32_t p = s->basis_pos[partner];
    s->partner_row = p;
    spx_svec col{};
    spx_get_column(x.kkt, j, &col);
    if (int rc = lu_ftran_packed(x.kkt->factor, &sw->hvec, &col, j, clk_current(x.env)); rc != 0) return rc;
    sw->enter_col = j;
    sw->leave_col = -1;
    int kind;
    bool second = false;
    auto restrict_sign = [&](int k) {
        if (p < 0) return;
        v.lb_basic[p] = k == kXoDecrease ? 0.0 : -kInfBound;
        v.ub_basic[p] = k == kXoDecrease ? kInfBound : 0.0;
    };
    if (j < v.dcf) {
        x.kkt->solution->method = kAlgPrimal;
        const double g = p >= 0 ? v.xbasic[p] : 0.0;
        if (std::fabs(g) >= param_dbl(x.env, kParamEpOpt)) {
            kind = g > 0.0 ? kXoDecrease : kXoIncrease;
        } else {
            second = true;
            const double lo = s->saved_lb[j], up = s->saved_ub[j];
            if (lo <= -kInfBound && up >= kInfBound) kind = val < 0.0 ? kXoIncrease : kXoDecrease;
            else kind = val - lo < up - val ? kXoDecrease : kXoIncrease;
        }
        // A reduced cost whose variable heads for its lower bound must end
        // nonnegative, for its upper bound nonpositive.
        restrict_sign(kind);
    } else {
        x.kkt->solution->method = kAlgDual;
        kind = val > 0.0 ? kXoDecrease : kXoIncrease;
    }
    double step = 0.0;
    int r = qp_xo_push(x.env, x.kkt, kind, &step, val);
    if (err_is_error_code(r) || limit_status(r)) return r;
    if (r != 0 && second) {
        sw->leave_col = -1;
        x.kkt->status = 0;
        kind = kind == kXoDecrease ? kXoIncrease : kXoDecrease;
        restrict_sign(kind);
        r = qp_xo_push(x.env, x.kkt, kind, &step, val);
        if (err_is_error_code(r) || limit_status(r)) return r;
    }
    if (r == 0) {
        if (s->open_pair < 0) --x.t;
    } else {
        // Unmovable here: its partner's position goes back to the bounds
        // the basis gives it, and the entry to the front.
        if (p >= 0) qp_xo_set_row_bounds(x.kkt, p, p, clk_current(x.env));
        x.leave_entry();
    }
    x.progress();
    return 0;
}

// A pair that does not close is closed by hand: its dual member leaves the
// basis as a listed superbasic at its value, the dual member of the one
// pair without a basic member takes its place. 0 or an error.
int give_up_pair(xo_run& x) {
    qp_view& v = x.v;
    qpspx_state* s = v.s;
    const std::int32_t o = s->open_pair;
    const std::int32_t q = v.partner(o);
    const std::int32_t p = s->basis_pos[q];
    candidate_list* list = x.list;
    const std::int32_t old = list->index[x.t];
    if (old != q) {
        const std::int32_t there = spx_cand_position(list, q);
        if (there >= 0 && there != x.t) {
            // q is listed elsewhere already: that entry keeps it.
            list->value[there] = v.xbasic[p];
        } else {
            list->position[old] = -1;
            spx_cand_set(list, x.t, q);
        }
    }
    list->value[list->position[q]] = v.xbasic[p];
    v.status[q] = kFreeSuper;
    s->basis_pos[q] = -1;
    std::int32_t empty = -1;
    for (std::int32_t i = 0; i < v.npairs; ++i) {
        if (v.status[i] != kBasic && v.status[v.partner(i)] != kBasic && s->basis_pos[v.partner(i)] < 0 &&
            v.partner(i) != q) {
            empty = i;
            break;
        }
    }
    clk_charge_env(x.env, static_cast<std::uint64_t>(v.npairs));
    if (empty < 0) empty = o;
    const std::int32_t in = v.partner(empty);
    v.status[in] = kBasic;
    v.head[p] = in;
    s->basis_pos[in] = p;
    s->open_pair = -1;
    s->last_leaving = -1;
    lu_invalidate(x.env, x.kkt);
    if (int rc = qp_xo_refactor(x.env, x.kkt); rc != 0) return rc;
    qp_xo_set_row_bounds(x.kkt, 0, v.rows - 1, clk_current(x.env));
    x.kkt->status = 0;
    x.leave_entry();
    return 0;
}

// The complementary steps that close the open pair; 0 or a code that ends
// the crossover.
int close_pair(xo_run& x, int* stop) {
    zlmenv* env = x.env;
    zlmlp* kkt = x.kkt;
    qp_view& v = x.v;
    qpspx_state* s = v.s;
    spx_work* sw = kkt->spx_work;
    qp_ratio_record* rec = s->ratio_rec;
    s->phase = 2;
    int r = 0;
    int term = 0;
    for (std::int32_t k = 1;; ++k) {
        std::int32_t e = -1;
        (void)qp_xo_next_entering(kkt, &e, clk_current(env));
        const std::int32_t row = s->partner_row;
        rec->pivot_tol = kSequencePivot;
        double estimate = 0.0;
        r = kQpRetry;
        if (e >= 0) {
            sw->enter_col = e;
            r = qp_xo_complementary_step(env, kkt, &estimate);
        }
        if (r == kQpRetry) {
            // Refused: a fresh factor, or the pivot forced when the factor
            // is fresh already, or no move at all.
            std::int32_t w = -1;
            if (e >= 0) {
                if (v.flags != nullptr && v.flags[e] != kColExcluded) {
                    v.flags[e] = kColExcluded;
                    ++s->special_flags_set;
                }
                if (s->dense_flag < 1.0) qp_refresh_pricing_columns(env, kkt, 1, &e);
                if (rec->chosen >= 0) w = e;
            }
            bool found = w >= 0 && std::fabs(sw->hvec.val[rec->chosen]) >= kSequencePivot &&
                         std::fabs(sw->hvec.val[rec->chosen]) >= kSequencePivot * rec->largest_pivot;
            if (sw->markowitz < 0.1 && !found) {
                const double before = sw->markowitz;
                spx_raise_pivot_threshold(&sw->markowitz);
                if (sw->markowitz - before > 0.01 && x.display) {
                    clk_suspend_guard quiet(env);
                    chan_print(env, env->channel[kChanWarning], "Markowitz threshold set to %g\n", sw->markowitz);
                }
            }
            // A pivot refused only because the shifts its step needs are
            // spent gets one more try with the shifts unlimited: forcing it
            // would leave the blocker outside its bound instead.
            if (found && s->phase == 2 && s->perturb.enabled != 0 &&
                s->perturb.shift_count >= s->perturb.shift_limit) {
                if (v.flags != nullptr && v.flags[e] == kColExcluded) {
                    v.flags[e] = 0;
                    --s->special_flags_set;
                }
                if (s->dense_flag < 1.0) qp_refresh_pricing_columns(env, kkt, 1, &e);
                const std::int64_t limit = s->perturb.shift_limit;
                s->perturb.shift_limit = kQpShiftLimit;
                s->partner_row = row;
                sw->enter_col = e;
                r = qp_xo_complementary_step(env, kkt, &estimate);
                s->perturb.shift_limit = limit;
                if (r == kQpRetry) {
                    if (v.flags != nullptr && v.flags[e] != kColExcluded) {
                        v.flags[e] = kColExcluded;
                        ++s->special_flags_set;
                    }
                    w = rec->chosen >= 0 ? e : -1;
                    found = w >= 0 && std::fabs(sw->hvec.val[rec->chosen]) >= kSequencePivot &&
                            std::fabs(sw->hvec.val[rec->chosen]) >= kSequencePivot * rec->largest_pivot;
                    if (!found) w = -1;
                }
            }
            const std::int32_t u = kkt->factor != nullptr ? kkt->factor->update_count : 0;
            if (r != kQpRetry) {
                // The retry moved: the step is done.
            } else if (u > 1 || (u == 1 && rand_next_double(env) > 0.5)) {
                r = qp_xo_refactor(env, kkt);
                if (r == 0) r = kQpRetry;
            } else if (w < 0) {
                kkt->status = kQpUnbounded;
                const bool primal_word = kkt->solution->method == kAlgPrimal;
                kkt->solution->pfeas = primal_word ? 1 : 0;
                kkt->solution->dfeas = primal_word ? 0 : 1;
                r = 0;
            } else {
                s->partner_row = row;
                sw->enter_col = w;
                if (s->dense_flag < 1.0) qp_refresh_pricing_columns(env, kkt, 1, &w);
                r = qp_xo_forced_step(env, kkt, &estimate);
            }
            if (e >= 0 && v.flags != nullptr && v.flags[e] == kColExcluded) {
                v.flags[e] = 0;
                --s->special_flags_set;
            }
        }
        // An unbounded verdict on an updated factor is checked on a fresh
        // one.
        if (kkt->status == kQpUnbounded && kkt->factor != nullptr && kkt->factor->update_count > 0) {
            std::int32_t dir = 0;
            const bool relaxed = sw->markowitz > param_dbl(env, kQpParamEpMrk) + 1e-10 ||
                                 s->feas_tol > param_dbl(env, kQpParamEpRhs) + 1e-10;
            const bool weak = e < 0 || qp_candidate_measure(kkt, e, s->partner_row, &dir) < kWeakMeasure;
            if (s->phase == 1 || param_int(env, kQpParamPiMode) == 0 || relaxed || weak) {
                kkt->status = 0;
                kkt->solution->pfeas = kkt->solution->dfeas = 0;
                r = qp_xo_refactor(env, kkt);
                if (r == 0 && e >= 0) {
                    sw->enter_col = e;
                    r = qp_xo_complementary_step(env, kkt, &estimate);
                }
            }
        }
        if (kkt->status == kQpUnbounded && r == 0) r = kQpUnbounded;
        if (x.callback_due() && x.callback_stops()) x.stop_pending = true;
        term = 0;
        if (r != 0 && r != kQpRetry) {
            if (s->open_pair < 0 || (err_is_error_code(r) && r != kQpUnbounded)) return r;
        } else if (k > kMaxSequence || (term = lim_check_termination(env)) != 0 || x.stop_pending) {
            if (s->open_pair < 0) {
                if (r == 0) --x.t;
                if (term == 0 && !x.stop_pending) return 0;
                break;
            }
        } else {
            x.progress();
            if (s->open_pair >= 0) continue;
            if (r == 0) --x.t;
            return 0;
        }
        // The pair is given up.
        if (err_is_error_code(term)) return term;
        if (int rc = give_up_pair(x); rc != 0) return rc;
        if (term == ZLM_STAT_ABORT_TIME_LIM || term == ZLM_STAT_ABORT_DETTIME_LIM) {
            kkt->status = x.stop_pending ? ZLM_STAT_ABORT_USER : term;
            *stop = 1;
            return term;
        }
        if (x.stop_pending || term != 0) {
            kkt->status = ZLM_STAT_ABORT_USER;
            *stop = 1;
            return ZLM_STAT_ABORT_USER;
        }
        return 0;
    }
    // A limit or a stop with the pair already closed.
    if (err_is_error_code(term)) return term;
    kkt->status = x.stop_pending ? ZLM_STAT_ABORT_USER : (term != 0 ? term : ZLM_STAT_ABORT_USER);
    *stop = 1;
    return kkt->status;
}

}  // namespace

int qp_crossover(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point, int* stop) {
    (void)point;
    *stop = 0;
    xo_run x(env, qp, kkt);
    qp_view& v = x.v;
    qpspx_state* s = v.s;
    lp_solution* sol = kkt->solution;
    const std::int32_t method = sol->method;
    s->open_pair = -1;
    s->last_leaving = -1;
    s->partner_row = -1;
    s->phase = 2;
    const std::int32_t L = x.list->count;
    if (x.display) {
        chan_print(env, env->channel[kChanResults], "\nQP crossover.\n");
        if (L == 1)
            chan_print(env, env->channel[kChanResults], "  Primal and Dual:  Fixing 1 variable.\n");
        else if (L > 1)
            chan_print(env, env->channel[kChanResults], "  Primal and Dual:  Fixing %lld variables.\n",
                       static_cast<long long>(L));
        chan_flush(env->channel[kChanResults]);
    }
    clk_timer_start(env, &x.timer);
    for (std::int32_t k = 0; k < v.npairs; ++k) s->pair_status_snapshot[k] = v.status[k];
    clk_charge_env(env, static_cast<std::uint64_t>(v.npairs));
    qp_xo_set_row_bounds(kkt, 0, v.rows - 1, clk_current(env));
    int result = 0;
    bool finished = L == 0;
    x.t = L - 1;
    while (!finished) {
        if (x.callback_due() && x.callback_stops()) {
            kkt->status = ZLM_STAT_ABORT_USER;
            *stop = 1;
            break;
        }
        if (const int term = lim_check_termination(env); term != 0) {
            *stop = 1;
            if (err_is_error_code(term)) result = term;
            else kkt->status = term;
            break;
        }
        // The entry finished in the pass before leaves the list.
        if (x.t < x.list->count - 1 && s->open_pair < 0 && !x.kept) list_drop_last(x.list);
        x.kept = false;
        const int r = s->open_pair >= 0 ? close_pair(x, stop) : push_entry(x);
        if (r != 0) {
            if (!limit_status(r)) result = r;
            else if (kkt->status == 0) kkt->status = r;
            if (limit_status(r)) *stop = 1;
            break;
        }
        if (x.t < x.front) finished = true;
    }
    if (finished) {
        if (x.list->count > x.front) list_drop_last(x.list);
        if (kkt->factor != nullptr && kkt->factor->update_count > 0) result = qp_xo_refactor(env, kkt);
    }
    if (x.display) {
        print_side(env, "Primal", sol->counters[kCntCrossPPush], sol->counters[kCntCrossPExch]);
        print_side(env, "Dual  ", sol->counters[kCntCrossDPush], sol->counters[kCntCrossDExch]);
        chan_flush(env->channel[kChanResults]);
    }
    if (result == kQpUnbounded || result == kQpRetry) {
        result = 0;
        if (*stop == 0) kkt->status = 0;
    }
    sol->method = method;
    s->open_pair = -1;
    s->partner_row = -1;
    s->last_leaving = -1;
    // The working data goes back to the problem's own, with every shift
    // the start and the steps made.
    qp_state_copy_working_data(kkt, clk_current(env));
    s->perturb.shift_count = 0;
    s->bound_shift_left = s->cost_shift_left = 0;
    if (result == ZLMERR_SINGULAR) {
        chan_print(env, env->channel[kChanWarning], "Warning: Crossover terminates with a singular basis.\n");
        kkt->status = 0;
        list_clear(x.list);
        qstart(env, qp, kkt, sol->vstat, sol->head, param_int(env, kQpParamAdvInd), 0);
        return 0;
    }
    if (result != 0) return result;
    if (*stop == 0) kkt->status = 0;
    // What the crossover could not move goes onto its bound (zero when
    // free) and is the QP simplex's to finish.
    list_clear(x.list);
    clean_statuses(v);
    return qp_basic_values(env, kkt);
}

}  // namespace zelmo
