// The fixing heuristic of problems whose columns are all binary: every
// binary is scored by how many other columns its two values would force
// through rows they make tight, high scores are fixed in five phases with
// bound propagation, and when more than three quarters of the columns are
// fixed the rest is solved as a small MIP whose solution, completed with
// the fixings, is offered through the node LP.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using namespace heur_fixing;

constexpr int kHiddenBinaryHeur = 2142;
constexpr double kNone = 1e75;
constexpr double kTightTol = 1e-13;

// Smallest and largest value each row can take within the column bounds. Infinite contributions
// are counted in min_inf and max_inf instead of being summed, so min[i] is a real bound only while
// min_inf[i] is zero, and likewise for max.
struct row_activity {
    double* min;
    double* max;
    std::int32_t* min_inf;
    std::int32_t* max_inf;
};

// Uses the bounds stored in the problem, not those tightened by propagation. A positive
// coefficient reaches the row minimum at the lower bound, a negative one at the upper bound.
void problem_activities(const lp_data* d, row_activity* a, detclock* ticks) {
    const std::int32_t m = d->nrows;
    for (std::int32_t i = 0; i < m; ++i) a->min[i] = a->max[i] = 0, a->min_inf[i] = a->max_inf[i] = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            const double v = d->matval[p];
            const double lo = v > 0 ? d->lb[j] : d->ub[j];
            const double hi = v > 0 ? d->ub[j] : d->lb[j];
            // A magnitude of 1e20 or more counts as infinite; adding it to the sum would swamp the
            // finite terms.
            if (std::fabs(lo) >= 1e20) ++a->min_inf[i];
            else a->min[i] += v * lo;
            if (std::fabs(hi) >= 1e20) ++a->max_inf[i];
            else a->max[i] += v * hi;
        }
    clk_charge(ticks, 6 * static_cast<std::uint64_t>(m));
}

}  // namespace

// Length of the leading run of similar scores; keys must be positive and descending. The run ends
// at the first drop by more than a factor of 1.5: for 300, 250, 160 the result is 2, because 250
// exceeds 240. Without such a drop the whole count is returned.
std::int32_t heur_top_group(const double* keys, std::int32_t count) {
    for (std::int32_t i = 1; i < count; ++i)
        if (keys[i - 1] > 1.5 * keys[i]) return i;
    return count;
}

int heur_binary_submip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    (void)node;
    search_controls* c = ext->controls;
    // Each return below has to undo this increment, including the early one for a disabled
    // heuristic.
    ++c->heur_nesting;
    *found = 0;
    *objective = kNone;
    if (param_int(env, kHiddenBinaryHeur) == 0) {
        --c->heur_nesting;
        return 0;
    }
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    // Zeroed up front because the cleanup at the end also runs when an earlier step failed.
    prop_state s{};
    prop_store store{};
    env_array<double> up(env, n), down(env, n), key(env, n), rmin(env, m), rmax(env, m), values(env, n);
    env_array<std::int32_t> cand(env, n), rmin_inf(env, m), rmax_inf(env, m);
    heur_node_save save{};
    zlmenv* child = nullptr;
    zlmlp* sub = nullptr;
    env_array<std::int32_t> colmap(env, n);
    int status = prop_build(env, problem, &s, &store);
    if (status == 0 && (up.p == nullptr || down.p == nullptr || key.p == nullptr || rmin.p == nullptr ||
                        rmax.p == nullptr || values.p == nullptr || cand.p == nullptr || rmin_inf.p == nullptr ||
                        rmax_inf.p == nullptr || colmap.p == nullptr))
        status = ZLMERR_NO_MEMORY;
    if (status == 0) status = heur_node_save_take(env, node_lp, &save);
    if (status == 0) status = heur_prop_setup(env, node_lp, &s, nullptr, c->s.int_tol, 1);
    s.epint = c->s.int_tol;
    // From here stop means there is nothing more to try, while status carries errors. An
    // infeasible propagation sets stop but still returns zero.
    bool stop = status != 0;
    if (!stop) {
        heur_prop_queue_rows(&s);
        double objmin = 0;
        stop = heur_prop_run(env, &s, kNone, &objmin) == kPropInfeasible;
    }
    std::int32_t ncand = 0;
    // Cleared by a column of another type; it later decides whether a failed dive ends the whole
    // heuristic or just one phase.
    bool all_binary = true;
    if (!stop) {
        row_activity act{rmin.p, rmax.p, rmin_inf.p, rmax_inf.p};
        problem_activities(d, &act, ticks);
        std::uint64_t work = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            up[j] = down[j] = 0;
            ++work;
            const bool binary = d->ctype != nullptr && d->ctype[j] == 'B';
            if (!binary) {
                all_binary = false;
                continue;
            }
            work += 5;
            // Columns already fixed by propagation keep both scores at zero, which also keeps them
            // out of the later phases.
            if (std::fabs(s.ub[j] - s.lb[j]) <= 1e-10) continue;
            // Scores start at one so that their product stays meaningful when just one value
            // forces anything.
            up[j] = down[j] = 1;
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int32_t i = d->matind[p];
                const double a = d->matval[p];
                // Number of other entries in the row, the columns that would be forced once it
                // becomes tight.
                const double len = static_cast<double>(s.row_begin[i + 1] - s.row_begin[i]) - 1;
                const char sense = d->sense[i];
                work += 2;
                // With an infinite term the minimum activity is unbounded and the row cannot
                // become tight. Otherwise, moving the column away from its minimizing value raises
                // the minimum by |a|; if that reaches the right-hand side, the others are stuck.
                // In x1 + x2 + x3 <= 1 the minimum is 0 and 0 + 1 reaches 1, so up gains 2.
                if ((sense == 'L' || sense == 'E') && rmin_inf[i] == 0) {
                    work += 4;
                    if (a > 0 && d->rhs[i] - kTightTol <= rmin[i] + a) up[j] += len;
                    if (a < 0 && d->rhs[i] - kTightTol <= rmin[i] - a) down[j] += len;
                }
                // The mirror test on the maximum. In x1 + x2 >= 1 the maximum is 2, and setting x1
                // to zero leaves 1, so down gains 1. Equality rows go through both tests.
                if ((sense == 'E' || sense == 'G') && rmax_inf[i] == 0) {
                    work += 4;
                    if (a < 0 && rmax[i] + a <= d->rhs[i] + kTightTol) up[j] += len;
                    if (a > 0 && rmax[i] - a <= d->rhs[i] + kTightTol) down[j] += len;
                }
            }
            const double k = up[j] * down[j];
            // One packing row of 65 unit entries gives up 65 and down 1, a product of 65, which
            // just qualifies. The key is negated so that the ascending sort puts the highest
            // product first.
            if (k > 64) {
                cand[ncand] = j;
                key[ncand++] = -k;
                ++work;
            }
        }
        clk_charge(ticks, work);
        stop = ncand == 0;
    }
    std::int64_t fixed = 0;
    int dive_status = 0;
    if (!stop) {
        sort_dbl_asc_int(ncand, key.p, cand.p, ticks);
        // Signs are restored because heur_top_group compares positive, descending keys.
        for (std::int32_t k = 0; k < ncand; ++k) key[k] = -key[k];
        const std::int32_t Y = heur_top_group(key.p, ncand);
        std::uint64_t work = 0;
        // One fixing per dive: the column towards its larger (or smaller)
        // score, the others left to propagation.
        auto walk = [&](std::int32_t count, std::int64_t limit, std::int32_t positions, bool larger) {
            for (std::int32_t k = 0; k < count && k < positions; ++k) {
                if (fixed >= limit || dive_status != 0) break;
                work += 2;
                const std::int32_t j = cand[k];
                // Bounds are checked again here since an earlier dive in the same walk may have
                // fixed this column. Equal scores favour neither value, so the column is left
                // alone.
                if (s.ub[j] - s.lb[j] <= 1e-10 || up[j] == down[j]) continue;
                const bool one = (up[j] > down[j]) == larger;
                // The choice is encoded in the index: with n = 100, column 7 is passed as 207 for
                // one and 107 for zero.
                const std::int32_t c1 = one ? 2 * n + j : n + j;
                if (int rc = heur_prop_dive(env, &s, nullptr, kNone, 1, &c1, limit, &fixed, &dive_status,
                                            kDiveFixedCount);
                    rc != 0)
                    return rc;
            }
            return 0;
        };
        // The first phase stays within the top group: for Y = 10 it visits at most 6 positions and
        // stops starting dives once 7 columns are fixed. For Y = 1 the position count truncates to
        // zero and the phase is skipped.
        if ((6 * Y) / 10 >= 1) status = walk(ncand, (3 * Y) / 4, (6 * Y) / 10, true);
        // In a purely binary problem a nonzero dive_status ends the heuristic. With other column
        // types present, the next phase resets it and carries on.
        stop = status != 0 || (dive_status != 0 && all_binary);
        struct phase {
            bool by_nonzeros;
            bool larger;
            double share;
        };
        // Limits grow because fixed accumulates across phases; for n = 101 they are 50, 60, 80 and
        // 90 columns.
        const phase phases[] = {{true, true, 0.5}, {false, false, 0.6}, {true, false, 0.8}, {true, true, 0.9}};
        for (const phase& ph : phases) {
            if (stop) break;
            dive_status = 0;
            std::int32_t k = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                work += 3;
                if (d->ctype == nullptr || d->ctype[j] != 'B' || s.ub[j] - s.lb[j] <= 1e-10) continue;
                // The threshold of 64 no longer applies; it is enough that one value makes some
                // row with other entries tight. The scores are those computed before the first
                // dive.
                if (!(up[j] > 1 || down[j] > 1)) continue;
                cand[k] = j;
                // Ascending order puts columns with the fewest nonzeros first, or the highest
                // products first through the negation.
                key[k++] = ph.by_nonzeros ? static_cast<double>(d->matcnt[j]) : -up[j] * down[j];
            }
            sort_dbl_asc_int(k, key.p, cand.p, ticks);
            const std::int64_t limit = ph.share == 0.5 ? n / 2 : static_cast<std::int64_t>(ph.share * n);
            status = walk(k, limit, k, ph.larger);
            stop = status != 0 || (dive_status != 0 && all_binary);
        }
        clk_charge(ticks, work);
    }
    // Integer division makes the test strict: with n = 100 at least 76 columns must be fixed,
    // otherwise no sub-MIP is built.
    if (status == 0 && !stop && fixed > (3 * static_cast<std::int64_t>(n)) / 4) {
        heur_submip_out out{colmap.p, nullptr, 0, 0};
        bool have = true;
        // For a fixed column the lower bound is its value; the remaining entries are placeholders
        // until the sub-MIP solution overwrites them.
        for (std::int32_t j = 0; j < n; ++j) values[j] = s.lb[j];
        status = bc_subenv_create(env, 0, &child);
        if (status == 0)
            status = heur_submip_build(env, child, problem, problem, &sub, d->sos, c->s.int_tol, d->indicators,
                                       d->ctype, d->obj, s.lb, s.ub, nullptr, nullptr, 0, 0, &out);
        if (status == 0 && out.infeasible != 0) have = false;
        if (status == 0 && have && sub != nullptr) {
            param_set_int(child, ZLM_PARAM_SCRIND, 0);
            param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
            // The search may end at its first integer solution, since any feasible completion is
            // useful here.
            param_set_long(child, ZLM_PARAM_INTSOLLIM, 1);
            param_set_long(child, ZLM_PARAM_NODELIM, c->s.submip_node_limit);
            heur_submip_params(child);
            const int rc = lpopt_drive_mip(child, sub, nullptr);
            // A nonzero rc that is not turned into an error leaves status at zero; the rc test
            // below then discards the result without failing the caller.
            status = heur_submip_failure(rc);
            const std::int32_t sn = lp_num_cols(child, sub);
            env_array<double> sx(env, sn);
            if (status == 0 && sx.p == nullptr) status = ZLMERR_NO_MEMORY;
            // A sub-MIP without columns has no values to fetch, and the range end sn - 1 would be
            // -1.
            if (status == 0 && rc == 0 && (sn == 0 || lp_get_x(child, sub, sx.p, 0, sn - 1) == 0)) {
                // ctype cannot be null here, because reaching this point took at least one binary
                // candidate. Continuous columns are not copied, and a negative colmap entry keeps
                // the fixed value.
                for (std::int32_t j = 0; j < n; ++j)
                    if (d->ctype[j] != 'C' && colmap[j] >= 0) values[j] = sx[colmap[j]];
            } else {
                have = false;
            }
        }
        if (status == 0 && have)
            status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, values.p, 0, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, found, nullptr, objective, thread);
    }
    // The sub-MIP is released through its child environment, so it must go first.
    if (sub != nullptr) lp_free(child, &sub);
    bc_subenv_free(env, &child);
    // Runs on error paths too, once the node LP state was saved. The pending status is passed in
    // and replaced by the result, and the save must outlive this call.
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    prop_store_free(env, &store);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
