// The strong-branching rule: one-step penalties estimate both children of
// every candidate and may alone prove a child beyond the cutoff; the
// candidates with the best penalty products then get their children
// solved for a limited number of dual simplex iterations, and the best
// product of the measured rises wins. Every trial teaches the pseudo-costs.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/branch/branch_rules.hpp"
#include "mip/branch/rule_hooks.hpp"
#include "mip/branch/rule_internal.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamTrialThreads = 2047;
// Fractionality below which no further candidate is filled in by it.
constexpr double kFillFraction = 0.001;

// The direction goes to the child with the smaller estimate: down 2 and up 5 give 'D'. Equal
// estimates give 'U'.
char cheaper_first(double down, double up) { return up > down ? 'D' : 'U'; }

// Holds the caller's six result pointers so that each exit which picks a column writes them all
// together. None is tested for null.
struct rule_out {
    std::int32_t* column;
    char* direction;
    double* down_est;
    double* up_est;
    double* score;
    double* value;
    void set(std::int32_t j, double v, double d, double u, double s, char dir) const {
        *column = j;
        *value = v;
        *down_est = d;
        *up_est = u;
        *score = s;
        *direction = dir;
    }
};

}  // namespace

// A zero return with *column still -1 means no candidate was chosen. *decided becomes 1 only when
// a trial found an integral child. Exits that fix bounds also change the node's objective or
// bounds through the controls, so the caller must reread those.
int branch_strong_rule(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* c, const char* ctype,
                       const sos_data* sos, const ind_table* ind, std::int32_t* column, char* direction,
                       double* down_est, double* up_est, double* score, double* value, int* decided,
                       std::int64_t iterations) {
    *decided = 0;
    *column = -1;
    const rule_out out{column, direction, down_est, up_est, score, value};
    const std::int32_t frac = c->frac_count;
    // Candidates sit in one list: the first frac entries are fractional columns, the rest
    // indicator columns, which count only when an indicator table is given. Every later test i <
    // frac relies on this order.
    const std::int32_t n = ind != nullptr ? frac + c->ind_count : frac;
    env_array<std::int32_t> cols(env, std::max(n, 1)), taken(env, std::max(n, 1));
    env_array<std::int32_t> down_mark(env, std::max(n, 1)), up_mark(env, std::max(n, 1));
    env_array<double> values(env, std::max(n, 1)), fractions(env, std::max(n, 1));
    if (cols.p == nullptr || taken.p == nullptr || down_mark.p == nullptr || up_mark.p == nullptr ||
        values.p == nullptr || fractions.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (n == 0) return 0;
    const double eps = c->s.int_tol;
    double cutoff = rule_cutoff(env, state);
    // The rise over the node objective that reaches the cutoff, capped at kRuleNoGap. Equality
    // with that cap is read below as having no usable cutoff.
    const double g = std::min(kRuleNoGap, cutoff - c->node_objective);
    double* de = c->child_down_est;
    double* ue = c->child_up_est;

    // Penalties of every candidate.
    for (std::int32_t i = 0; i < n; ++i) {
        // Only the fractional entries are translated to a column; an indicator entry is already a
        // column index.
        cols.p[i] = i < frac ? rule_cand_column(lp, c->cand[i], false) : c->cand[i];
        values.p[i] = rule_cand_value(lp, c, i, cols.p[i]);
        de[i] = ue[i] = 0;
    }
    if (ind != nullptr) {
        env_array<std::int32_t> posmap(env, lp->data->ncols);
        if (posmap.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(posmap.p, posmap.p + lp->data->ncols, 0);
        branch_implication_estimates(env, lp, ind, n, cols.p, c->node_x, de, ue, posmap.p, eps);
    } else {
        sb_tableau_rows(env, lp, frac, c->cand, c->cand_value, de, ue, eps);
    }
    // A lone candidate wins without trials, and its penalties are not tested against the gap.
    if (n == 1) {
        out.set(cols.p[0], values.p[0], de[0], ue[0], branch_product_score(de[0], ue[0]), cheaper_first(de[0], ue[0]));
        return 0;
    }
    // Without a usable cutoff a huge penalty must not pass for proof that a child is empty, so
    // such penalties are softened before the test below.
    if (g == kRuleNoGap) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (i < frac) {
                rule_soften_infinite(lp, cols.p[i], values.p[i], eps, &de[i], &ue[i]);
            } else {
                // With eps 1e-6 the margin is 1e-4: an indicator at 0.99995 is 5e-5 from 1, so a
                // huge up penalty is lowered to 0.9999e37.
                const double near = std::max(1e-4, eps);
                if (ue[i] >= kRuleNoGap && 1 - values.p[i] <= near) ue[i] = 0.9999e37;
                if (de[i] >= kRuleNoGap && values.p[i] <= near) de[i] = 0.9999e37;
            }
        }
    }

    // A penalty that alone reaches the cutoff proves the child empty.
    {
        // Fixings accumulate over all candidates, not just the first. The surviving child's
        // penalty bounds the node itself, and since these are separate bounds on one node their
        // maximum is taken, not their sum: 3 and 5 raise it by 5.
        double running = 0;
        std::int32_t last = -1;
        bool last_up = false, last_down = false;
        for (std::int32_t i = 0; i < n; ++i) {
            const bool up_cut = ue[i] >= g, down_cut = de[i] >= g;
            if (!up_cut && !down_cut) continue;
            // An indicator column is fixed at 0 or 1 whatever its value.
            const bool is_frac = i < frac;
            const char* types = is_frac ? ctype : nullptr;
            const double tol = is_frac ? eps : 0.0;
            if (up_cut) {
                if (int rc = rule_fix_column(env, lp, c, types, cols.p[i], 'U', is_frac ? values.p[i] : 0.0, tol);
                    rc != 0)
                    return rc;
                running = std::max(running, de[i]);
            }
            if (down_cut) {
                if (int rc = rule_fix_column(env, lp, c, types, cols.p[i], 'L', is_frac ? values.p[i] : 1.0, tol);
                    rc != 0)
                    return rc;
                running = std::max(running, ue[i]);
            }
            last = i;
            last_up = up_cut;
            last_down = down_cut;
            // With both children cut the node is empty, so further fixings are pointless.
            if (up_cut && down_cut) break;
        }
        // The last cut candidate is reported, with the direction of its surviving child and an
        // infinite estimate on the other. When both were cut, the infinite node objective carries
        // the result.
        if (last >= 0) {
            c->node_objective += running;
            if (last_up) {
                out.set(cols.p[last], values.p[last], 0, kRuleInfinite, 0, 'D');
                if (last_down) c->node_objective = kRuleInfinite;
            } else {
                out.set(cols.p[last], values.p[last], kRuleInfinite, 0, 0, 'U');
            }
            return 0;
        }
    }

    // An iteration limit of 1 means choosing by penalties alone, with no trial LP solved.
    if (c->s.strong_it_limit == 1) {
        std::int32_t b = -1;
        double p = -1e75;
        for (std::int32_t i = 0; i < n; ++i) {
            const double q = branch_product_score(de[i], ue[i]);
            if (q > p) {
                p = q;
                b = i;
            }
        }
        if (b >= 0) out.set(cols.p[b], values.p[b], de[b], ue[b], p, cheaper_first(de[b], ue[b]));
        return 0;
    }

    // Trials on the candidates with the largest penalty products.
    const std::int32_t k = std::min<std::int32_t>(param_int(env, ZLM_PARAM_STRONGCANDLIM), n);
    // From here ue holds product scores; the up penalties are gone. That is harmless because the
    // trials overwrite the front of both arrays.
    for (std::int32_t i = 0; i < n; ++i) ue[i] = branch_product_score(de[i], ue[i]);
    env_array<char> used(env, n);
    if (used.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(used.p, used.p + n, 0);
    std::int32_t m = 0;
    while (m < k) {
        std::int32_t b = -1;
        // A score that is not a number fails every comparison, so it is never picked here and is
        // left to the fill below.
        double p = -1;
        for (std::int32_t i = 0; i < n; ++i)
            if (used.p[i] == 0 && ue[i] > p) {
                p = ue[i];
                b = i;
            }
        if (b < 0) break;
        ue[b] = -1e75;
        used.p[b] = 1;
        taken.p[m++] = b;
    }
    // Products that were no numbers: fill by fractionality.
    while (m < k) {
        std::int32_t b = -1;
        double best = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (used.p[i] != 0) continue;
            const double f = c->cand_value[i];
            // A fractional column counts by its distance to the nearer integer, so 0.7 gives 0.3;
            // an indicator counts by its full value.
            const double s = i < frac ? std::min(f, 1 - f) : f;
            if (s > best) {
                best = s;
                b = i;
            }
        }
        // The first pick is accepted however small its fraction, so that at least one trial can
        // run; later picks need kFillFraction.
        if (b < 0 || (m > 0 && best < kFillFraction)) break;
        used.p[b] = 1;
        taken.p[m++] = b;
    }
    if (m == 0) return 0;
    env_array<std::int32_t> tcols(env, m);
    env_array<double> tvalues(env, m);
    if (tcols.p == nullptr || tvalues.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t q = 0; q < m; ++q) {
        tcols.p[q] = cols.p[taken.p[q]];
        tvalues.p[q] = values.p[taken.p[q]];
    }
    int threads = rule_trial_threads(c);
    // The parameter can only lower the thread count; zero or less leaves it alone.
    const int cap = param_int(env, kParamTrialThreads);
    if (cap > 0 && cap < threads) threads = cap;
    std::int64_t its = 0;
    // Results land in the first m entries of de, ue and the marks, indexed by trial position and
    // no longer by candidate. The values go along so the trials split where the children will.
    const int rc = sb_run_column_trials(env, lp, sos, ind, ctype, tcols.p, tvalues.p, eps, m, de, ue, down_mark.p,
                                        up_mark.p, nullptr, c->s.strong_it_limit, 2100000000, 0, threads, &its);
    // Counted before the status is examined, so the work of interrupted or failed trials is
    // included.
    rule_add_trial_iterations(state, its);
    if (const int mapped = rule_map_trial_stop(rc); mapped != 0) return mapped;
    // A failure that is not a stop does not end the search: the middle trial candidate is branched
    // on, up first, with zero estimates. With m = 5 that is position 2.
    if (rc != 0) {
        const std::int32_t mid = m / 2;
        out.set(tcols.p[mid], tvalues.p[mid], 0, 0, 0, 'U');
        return 0;
    }
    // Read again because the trials take time and the fixings below compare against the current
    // cutoff.
    cutoff = rule_cutoff(env, state);
    c->last_trial_total = iterations;
    const double sense = lp->data->objsense;
    // This and the fixings below need the raw trial values, so both must come before the loop that
    // turns them into rises.
    if (sb_pick_integral_child(m, tcols.p, tvalues.p, de, ue, down_mark.p, up_mark.p, sense, c->node_objective, column,
                               direction, down_est, up_est, value, score) != 0) {
        *decided = 1;
        return 0;
    }
    int fixed = 0;
    // A nonzero fixed with status 0 also returns here, with the results already passed to the
    // call.
    if (int st = sb_apply_cutoff_fixings(env, lp, c, ctype, m, tcols.p, tvalues.p, de, ue, sense, cutoff, column,
                                         direction, down_est, up_est, value, score, &fixed);
        st != 0 || fixed != 0)
        return st;

    pseudocost_table* table = rule_pc_table(state);
    const double feas = param_dbl(env, ZLM_PARAM_EPRHS);
    double best = -1e75;
    std::int32_t b = -1;
    for (std::int32_t q = 0; q < m; ++q) {
        // Multiplying by the sense puts values in minimization form: maximizing with node
        // objective -100, a trial value of 97 gives a rise of 3. An infeasible side stays near
        // 1e75, while a nonbasic column's -1e20 is clamped to 0.
        de[q] = std::max(0.0, de[q] * sense - c->node_objective);
        ue[q] = std::max(0.0, ue[q] * sense - c->node_objective);
        const double p = branch_product_score(de[q], ue[q]);
        double df = 0, uf = 0, f = 0;
        pc_fraction_split(ind, c->node_x, tcols.p[q], &df, &uf, &f, eps, feas, clk_current(env));
        if (table != nullptr) {
            // The down step is passed as a negative change of the column and the up step as a
            // positive one, which tells the two directions apart.
            pc_update(env, table, c, tcols.p[q], iterations, 1, de[q], -df, 0, 0);
            pc_update(env, table, c, tcols.p[q], iterations, 1, ue[q], uf, 0, 0);
        }
        // The strict comparison keeps the earlier trial on a tie, which is the one ranked higher
        // before the trials.
        if (p > best) {
            best = p;
            b = q;
        }
    }
    out.set(tcols.p[b], tvalues.p[b], de[b], ue[b], best, cheaper_first(de[b], ue[b]));
    return 0;
}

}  // namespace zelmo
