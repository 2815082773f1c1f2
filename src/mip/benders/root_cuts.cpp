// The working problem tightened by the cuts of its own root before it is
// decomposed. A master that holds only the integer columns and the etas
// never sees the rows that tie a fixed charge to its flows, so the flow
// cover and MIR cuts that close most of the root gap of such models on the
// whole problem cannot be found on the master, and the Benders cuts alone
// give no more than the LP bound. The root of a plain branch and cut on a
// copy finds them; each cut over the master columns and at most one block
// becomes a row of the working problem, so the build puts it into the
// master or into that block's subproblem, and every Benders cut is then
// derived from the tightened relaxation. The cuts are valid for every
// integral point, so the problem's optimum is unchanged. They are kept only
// when they lift the root bound well above the LP bound (cuts_pay).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The copy's search stops after its root: the cuts are all it is for.
constexpr std::int64_t kRootOnly = 0;
// The cuts are kept when they lift the root bound over the LP bound by at
// least this share of its size: each row makes every subproblem solve
// dearer, which pays only when the cuts carry what the master cannot find
// by itself (generated facility location gains 0.2 % by them, which its
// master's own root cuts reach anyway, and lost three times its ticks; the
// fixed-charge models of MIPLIB 3 gain 2 % to 200 %). The share of the
// gap to the copy's incumbent says less: a root heuristic's incumbent
// close to the bound makes any small lift look large.
constexpr double kKeepLiftShare = 0.01;
// The copy's root is a root over the whole problem. With the continuous
// part in one subproblem that is about one subproblem and the master; with
// many blocks it is the root of the whole extensive form, the work the
// decomposition is there to avoid (a 100-scenario facility model spent
// two and a half times its Benders solve on it), and the master's own
// cuts on the per-block optimality cuts close such models anyway.
constexpr int kMaxBlocks = 1;

// 1 when the cut's columns lie in the master and at most one block.
bool within_one_block(const int* partition, const int* ind, std::int64_t beg, std::int64_t end) {
    int block = kBendMasterValue;
    for (std::int64_t p = beg; p < end; ++p) {
        const int b = partition[ind[p]];
        if (b == kBendMasterValue) continue;
        if (block != kBendMasterValue && b != block) return false;
        block = b;
    }
    return true;
}

// The plain root of a copy of lp, silent and without Benders: its status
// is not lp's, only its cuts are wanted.
int solve_root_copy(zlmenv* env, zlmlp* copy) {
    const param_saved strategy = param_remember(env, kParamBendStrategy);
    const param_saved nodes = param_remember(env, ZLM_PARAM_NODELIM);
    const param_saved display = param_remember(env, ZLM_PARAM_MIPDISPLAY);
    param_store_int_unchecked(env, kParamBendStrategy, ZLM_BENDERSSTRATEGY_OFF);
    param_store_long_unchecked(env, ZLM_PARAM_NODELIM, kRootOnly);
    param_store_int_unchecked(env, ZLM_PARAM_MIPDISPLAY, 0);
    int rc = lim_push_frame(env);
    if (rc == 0) rc = bc_mip_setup(env, copy);
    lim_pop_frame(env);
    param_put_back(env, display);
    param_put_back(env, nodes);
    param_put_back(env, strategy);
    return rc;
}

// The LP bound of lp, in minimisation form, or -1e75 when its relaxation
// is not solved to optimality.
int relaxation_bound(zlmenv* env, zlmlp* lp, double* bound) {
    *bound = -1e75;
    int rc = 0;
    zlmlp* relax = lp_clone(env, lp, &rc);
    if (relax == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    struct relax_holder {
        zlmenv* env;
        zlmlp** p;
        ~relax_holder() { lp_free(env, p); }
    } hold{env, &relax};
    bend_free_record(env, &relax->benders);
    bend_display_set displays{};
    bend_display_save(env, &displays);
    bend_display_set_all(env, 0);
    rc = mip_chg_prob_type(env, relax, kProbLp, nullptr);
    if (rc == 0) rc = lpopt_solve_lp(env, relax, nullptr);
    bend_display_restore(env, &displays);
    if (rc == ZLMERR_NO_MEMORY) return rc;
    double value = 0.0;
    if (rc == 0 && relax->status == ZLM_STAT_OPTIMAL && lp_get_objval(env, relax, &value) == 0)
        *bound = relax->data->objsense * value;
    return 0;
}

// Whether the copy's root lifted its bound enough over the LP bound
// (minimisation form) for its cuts to pay.
bool cuts_pay(zlmenv* env, zlmlp* copy, double lp_bound) {
    double root = 0.0;
    if (!(lp_bound > -1e74) || mip_get_best_objval(env, copy, &root) != 0) return false;
    const double sense = copy->data->objsense;
    root *= sense;
    const double lift = root - lp_bound;
    if (!(lift > 0.0)) return false;
    return lift >= kKeepLiftShare * std::max(1.0, std::fabs(lp_bound));
}

}  // namespace

int bend_is_reduced_working_problem(const zlmlp* lp) {
    const zlmlp* user = lp->user_origin;
    return user != nullptr && user != lp && user->presolve != nullptr && user->presolve->reduced_lp == lp ? 1 : 0;
}

int bend_add_root_cuts(zlmenv* env, zlmlp* lp, int blocks, const int* partition, int* added) {
    *added = 0;
    if (partition == nullptr || blocks < 1 || blocks > kMaxBlocks || lp->data->ncols <= 0 || lp_is_mip(lp) == 0)
        return 0;
    int rc = 0;
    zlmlp* copy = lp_clone(env, lp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    struct copy_holder {
        zlmenv* env;
        zlmlp** p;
        ~copy_holder() { lp_free(env, p); }
    } hold{env, &copy};
    bend_free_record(env, &copy->benders);
    double lp_bound = -1e75;
    if ((rc = relaxation_bound(env, lp, &lp_bound)) != 0) return rc;
    rc = solve_root_copy(env, copy);
    // A copy that fails or stops at a limit leaves lp as it was: the
    // Benders solve meets the same limit on its own.
    if (rc == ZLMERR_NO_MEMORY) return rc;
    if (rc != 0 || !cuts_pay(env, copy, lp_bound)) return 0;
    int cuts = 0, cut_room = 0;
    std::int64_t nz = 0, nz_room = 0;
    rc = mip_grab_active_cuts(env, copy, &cuts, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &cut_room,
                              &nz_room);
    if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    const int count = -cut_room;
    const std::int64_t width = -nz_room;
    if (count <= 0 || width <= 0) return 0;
    env_array<std::int64_t> beg(env, count + 1);
    env_array<int> ind(env, width);
    env_array<double> val(env, width), rhs(env, count);
    env_array<char> sense(env, count);
    if (beg.p == nullptr || ind.p == nullptr || val.p == nullptr || rhs.p == nullptr || sense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    rc = mip_grab_active_cuts(env, copy, &cuts, &nz, beg.p, ind.p, val.p, sense.p, rhs.p, count, width, &cut_room,
                              &nz_room);
    if (rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    beg[cuts] = nz;
    // Kept cuts are packed in place, in their order.
    int kept = 0;
    std::int64_t position = 0;
    for (int i = 0; i < cuts; ++i) {
        const std::int64_t b = beg[i], e = beg[i + 1];
        if (e <= b || !within_one_block(partition, ind.p, b, e)) continue;
        const std::int64_t start = position;
        for (std::int64_t p = b; p < e; ++p, ++position) {
            ind[position] = ind[p];
            val[position] = val[p];
        }
        beg[kept] = start;
        sense[kept] = sense[i];
        rhs[kept] = rhs[i];
        ++kept;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + static_cast<std::uint64_t>(cuts));
    if (kept == 0) return 0;
    // A new row drops the problem's Benders record; the partition is over
    // the columns, which stay, so the record is kept aside meanwhile.
    benders_record* record = lp->benders;
    lp->benders = nullptr;
    rc = lp_add_rows(env, lp, 0, kept, position, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr);
    if (rc == 0) rc = chg_flush(env, lp);
    bend_free_record(env, &lp->benders);
    lp->benders = record;
    if (rc != 0) return rc;
    *added = kept;
    return 0;
}

}  // namespace zelmo
