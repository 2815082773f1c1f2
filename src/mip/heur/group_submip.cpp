// The grouped-binary sub-MIP: free binaries are grouped by their nonzero
// count and the classes of their rows; for one group at a time every
// column is fixed, preferring 1, with bound propagation after each fixing,
// and the rest is solved as a root-only sub-MIP when it keeps at most a
// fifth of the nonzeros. The first candidate obtained ends the heuristic.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using namespace heur_fixing;

// Tries groups of similar free binaries one after another, each from the problem's original
// bounds, until one yields a full point or a stop condition ends the loop. Candidates are keyed,
// sorted so that equal keys are adjacent, and cut into runs; a run is fixed through a shared
// propagation state whose final bounds define the sub-MIP. The resulting point, in the problem's
// own column order, goes to heur_complete_fixed. The task wrapper first builds the row data the
// heuristic depends on and finally reloads the problem.
constexpr double kNone = 1e75;
// A column whose bounds differ by no more than this counts as fixed.
constexpr double kFree = 1e-10;
constexpr std::int32_t kManyNonzeros = 1000;
// Counts groups that reach propagation, including those that fail there; groups skipped for their
// size are free.
constexpr int kMaxGroups = 6;

}  // namespace

// Packs the count above 17 class bits, so ordering by key is ordering by count first. Count 3 with
// bits 101 gives 3 * 131072 + 5 = 393221. Counts of 1000 or more share one key whatever their
// classes, and it lies above every key of a smaller count.
std::int32_t heur_group_key(std::int32_t count, std::uint32_t class_bits) {
    if (count >= kManyNonzeros) return kManyNonzeros << 17;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(count) << 17) | (class_bits & 0x1ffffu));
}

int heur_group_submip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, mip_node* node, int* found, double* objective, int tag) {
    *found = 0;
    *objective = kNone;
    search_controls* c = ext->controls;
    heur_nesting_hold hold_nesting(c);
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const auto* classes = static_cast<const std::int32_t*>(state->parts[kPartRowClasses].current);
    if (n < 100 || classes == nullptr || d->ctype == nullptr) return 0;
    detclock* ticks = clk_current(env);
    env_array<std::int32_t> cand(env, n), key(env, n), starts(env, n + 1), colmap(env, n);
    env_array<double> x(env, n);
    if (cand.p == nullptr || key.p == nullptr || starts.p == nullptr || colmap.p == nullptr || x.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t ncand = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        ++work;
        if (d->ctype[j] != 'B' || std::fabs(d->ub[j] - d->lb[j]) <= kFree) continue;
        std::uint32_t bits = 0;
        const std::int32_t cnt = d->matcnt[j];
        // Long columns need no scan, since their key ignores the class bits.
        if (cnt < kManyNonzeros) {
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + cnt; ++p) {
                const std::int32_t i = d->matind[p];
                // The mask keeps the shift within 0 to 15, inside the 17 bits the key reserves.
                if (i < d->nrows) bits |= 1u << (classes[i] & 15);
            }
            work += 2 * static_cast<std::uint64_t>(cnt);
        }
        cand[ncand] = j;
        // Negated so that the ascending sort puts the densest columns first: five nonzeros sort
        // before three.
        key[ncand++] = -heur_group_key(cnt, bits);
    }
    clk_charge(ticks, work);
    if (ncand <= 100) return 0;
    sort_int_asc_int(ncand, key.p, cand.p, ticks);
    std::int32_t groups = 0;
    for (std::int32_t k = 0; k < ncand; ++k)
        if (k == 0 || key[k] != key[k - 1]) starts[groups++] = k;
    // The closing entry lets starts[g + 1] - starts[g] give the size of the last group too. Sorted
    // keys -9, -9, -4 give starts 0, 2, 3.
    starts[groups] = ncand;
    if (groups <= 1 || groups >= 100) return 0;
    prop_state s{};
    prop_store store{};
    // Frees the propagation arrays on every return from here on, including a failed prop_build.
    struct store_hold {
        zlmenv* env;
        prop_store* store;
        ~store_hold() { prop_store_free(env, store); }
    } hold_store{env, &store};
    if (int rc = prop_build(env, problem, &s, &store); rc != 0) return rc;
    s.epint = c->s.int_tol;
    heur_node_save save{};
    int status = node != nullptr ? heur_node_save_take(env, node_lp, &save) : 0;
    int processed = 0;
    for (std::int32_t g = 0; g < groups && status == 0; ++g) {
        const std::int32_t size = starts[g + 1] - starts[g];
        // Only groups of 11 to 999 columns are tried.
        if (size <= 10 || size >= 1000) continue;
        if (int rc = lim_check_termination_for_mip(env); rc != 0) {
            status = rc;
            break;
        }
        if (processed >= kMaxGroups) break;
        // Restoring the original bounds drops all fixings of the previous group, also those of one
        // abandoned halfway.
        std::memcpy(s.lb, d->lb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(s.ub, d->ub, sizeof(double) * static_cast<std::size_t>(n));
        heur_prop_setup_box(&s, nullptr, s.epint, 1);
        // Commits the starting box, so that a later undo goes back only over the fixing being
        // tried.
        heur_prop_commit(&s);
        bool failed = false;
        double objmin = 0;
        for (std::int32_t k = starts[g]; k < starts[g + 1] && !failed; ++k) {
            const std::int32_t j = cand[k];
            // Propagation of an earlier member may have fixed this column already.
            if (std::fabs(s.ub[j] - s.lb[j]) <= kFree) continue;
            s.ch_count = 0;
            // Raising the lower bound to the upper one fixes the column at its upper end, normally
            // 1.
            heur_prop_set(&s, j, 'L', s.ub[j]);
            if (heur_prop_run(env, &s, kNone, &objmin) == kPropInfeasible) {
                heur_prop_undo(&s);
                // The lower bound must be read after the undo, because the failed try had raised
                // it. If this end is infeasible too, the group is given up.
                heur_prop_set(&s, j, 'U', s.lb[j]);
                if (heur_prop_run(env, &s, kNone, &objmin) == kPropInfeasible) failed = true;
            }
            heur_prop_commit(&s);
        }
        ++processed;
        if (failed) continue;
        zlmenv* child = nullptr;
        zlmlp* sub = nullptr;
        status = bc_subenv_create(env, 0, &child);
        heur_submip_out out{colmap.p, nullptr, 0, 0};
        if (status == 0)
            status = heur_submip_build(env, child, problem, problem, &sub, d->sos, c->s.int_tol, d->indicators,
                                       d->ctype, d->obj, s.lb, s.ub, nullptr, nullptr, 0, 0, &out);
        // An error or an infeasible reduced problem ends the whole loop, not just this group.
        bool have = false, stop = status != 0 || out.infeasible != 0;
        // No sub-problem and no stop means that nothing was left to solve, so the lower bounds are
        // the point itself.
        if (!stop && sub == nullptr) {
            std::memcpy(x.p, s.lb, sizeof(double) * static_cast<std::size_t>(n));
            have = true;
        } else if (!stop) {
            int st = 0;
            const std::int64_t pnz = lp_num_nz(env, problem, &st), snz = lp_num_nz(child, sub, &st);
            // With 10000 nonzeros in the problem, a sub-MIP of 2000 is solved and one of 2001 is
            // passed over for the next group.
            if (pnz >= 5 * snz) {
                heur_submip_params(child);
                param_set_int(child, ZLM_PARAM_SCRIND, 0);
                param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
                // A node limit of zero keeps the solve at the root; it is set after the general
                // sub-MIP parameters so that it prevails.
                param_set_long(child, ZLM_PARAM_NODELIM, 0);
                const int rc = lpopt_drive_mip(child, sub, nullptr);
                status = heur_submip_failure(rc);
                const std::int32_t sn = lp_num_cols(child, sub);
                env_array<double> sx(env, sn);
                if (status == 0 && sx.p == nullptr) status = ZLMERR_NO_MEMORY;
                if (status == 0 && rc == 0 && sn > 0 && lp_get_x(child, sub, sx.p, 0, sn - 1) == 0) {
                    // A nonnegative map entry is the column's index in the sub-MIP; a negative one
                    // marks a column taken out, which gets its propagated lower bound.
                    for (std::int32_t j = 0; j < n; ++j) x[j] = colmap[j] >= 0 ? sx[colmap[j]] : s.lb[j];
                    have = true;
                }
                // A nonzero rc stops the search even where it maps to no error; a clean solve
                // without a point moves on to the next group.
                stop = status != 0 || rc != 0;
            }
        }
        // The sub-problem is released through the child environment, so it has to go before that
        // environment does.
        if (sub != nullptr) lp_free(child, &sub);
        bc_subenv_free(env, &child);
        if (stop) break;
        if (have) {
            status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 0, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, found, nullptr, objective, tag);
            break;
        }
    }
    // Applies only if the node LP was saved, which requires a node; the task below passes null and
    // skips this.
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    return status;
}

int heur_group_submip_task(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* state) {
    if (heur_task_has_incumbent(state)) return 0;
    if (int rc = heur_task_prepare(env, problem, state); rc != 0) return rc;
    heur_task_context tc(env, orig, problem, state);
    if (tc.status != 0) return tc.status;
    int status = 0;
    // Both structures are built only when absent. Without row classes the heuristic would return
    // at once with nothing found.
    if (state->long_row_store.current == nullptr) status = mpre_build_long_row_store(env, problem, state, nullptr);
    if (status == 0 && state->parts[kPartRowClasses].current == nullptr)
        status = bc_row_classes_build(env, problem, state);
    int found = 0;
    double objective = kNone;
    if (status == 0)
        status = heur_group_submip(env, state, problem, problem->copy2, problem->mip, &tc.ctx, nullptr, &found,
                                   &objective, 0);
    // Reached after success and failure alike once the preparation has worked; the status so far
    // is handed through the reload.
    return heur_task_reload(env, problem, state, status);
}

}  // namespace zelmo
