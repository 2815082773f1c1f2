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
// integral point, so the problem's optimum is unchanged. A partition of
// several blocks takes them only on a small problem (kMultiBlockNonzeros).
#include <algorithm>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The copy's search stops after its root: the cuts are all it is for.
constexpr std::int64_t kRootOnly = 0;
// A probe's first stop comes one node later, once the root is processed
// as the plain search processes it. A search held at node limit 0 stops
// before the root decides on a repeated presolve, and the resumed search
// goes on without it: gesa3's plain search presolves again after its
// root and closes in 22 nodes (384 ticks), while its probe, resumed past
// a root held at 0 nodes, branched on the first pass's root through 142
// nodes (759 ticks) and so cost the Benders solve twice the plain search
// when the plain search is what settled it. With the stop one node on,
// the probe is that plain search (24 nodes, 387 ticks), and the root's
// ticks that set its budget include the root of the presolved pass.
constexpr std::int64_t kProbeRoot = 1;
// The copy's root is a root over the whole problem. With the continuous
// part in one subproblem that is about one subproblem and the master, so
// a single block always takes it. With many blocks it is the root of the
// whole extensive form, the work the decomposition is there to avoid (a
// 100-scenario facility model of 43,000 nonzeros spent two and a half
// times its Benders solve on it), so a partition of several blocks takes
// it only while the working problem is small enough for a plain root to
// cost little beside the decomposed solve, whatever the model. The size
// of the lift says nothing of its worth: misc06's cuts raise the bound by
// 0.07 %, nearly all of its gap, and take it from over 60 s to 1.4 s.
constexpr std::int64_t kMultiBlockNonzeros = 10000;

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
// is not lp's, only its cuts are wanted. It runs on one thread: the cuts a
// root of several threads leaves in the shared list differ from run to
// run, and the same rows must reach the decomposition whatever the
// caller's thread count.
//
// Once its root is done the copy's search goes on for kFinishShare times
// the root's ticks: a problem that plain branch and cut closes in a few
// times the time of its root is one that a decomposition cannot solve
// much faster, since the decomposed search needs that root's cuts and its
// own master and subproblem solves besides. Such a search (or a root that
// closes the problem itself) ends settled and its answer is the problem's
// (*settled: its MIP status); the others stop at the tick budget, and the
// Benders solve goes on with their cuts, given the probe's ticks again
// before the problem goes to plain branch and cut (master_solve.cpp).
// That holds for several blocks as for one: gesa2 and gesa3, of several
// blocks, closed by plain branch and cut within two roots' time, took the
// root alone, then four roots of a decomposed search, then the whole plain
// search again (3.3 and 3.5 times the plain ticks; with the probe 0.74 and
// 0.91); vpm1's root closes it (11 ticks against 4 until a settled root
// counted). modglob: a plain search of 32 nodes past its root,
// where the Benders master's search ran for minutes with a bound that
// barely moved; on vpm2, gesa2 and rgn (MIPLIB 3) the share of 3 rather
// than 1 took a fifth to nearly half off the Benders solve, on fixnet6,
// whose decomposed search beats the plain one, it cost 1.8 s of 4.5.
constexpr double kFinishShare = 3.0;

std::uint64_t thread_ticks(const zlmenv* env) {
    const detclock* c = clk_current(env);
    return c != nullptr ? clk_count(c) : 0;
}

// 1 when every column outside the master lies in one block: such a
// decomposition splits no work, its one subproblem is the whole
// continuous part, solved again at every master point.
bool single_subproblem(const int* partition, int n) {
    int block = kBendMasterValue;
    for (int j = 0; j < n; ++j) {
        const int b = partition[j];
        if (b == kBendMasterValue || b == block) continue;
        if (block != kBendMasterValue) return false;
        block = b;
    }
    return true;
}

// The settings every search of the copy runs under: without Benders,
// silent and on one thread; the caller's limits hold unless a search
// sets its own.
struct copy_settings {
    zlmenv* env;
    param_saved strategy, nodes, display, threads, dettime;
    explicit copy_settings(zlmenv* e)
        : env(e),
          strategy(param_remember(e, kParamBendStrategy)),
          nodes(param_remember(e, ZLM_PARAM_NODELIM)),
          display(param_remember(e, ZLM_PARAM_MIPDISPLAY)),
          threads(param_remember(e, ZLM_PARAM_THREADS)),
          dettime(param_remember(e, ZLM_PARAM_DETTILIM)) {
        param_store_int_unchecked(e, kParamBendStrategy, ZLM_BENDERSSTRATEGY_OFF);
        param_store_int_unchecked(e, ZLM_PARAM_MIPDISPLAY, 0);
        param_store_int_unchecked(e, ZLM_PARAM_THREADS, 1);
    }
    ~copy_settings() {
        param_put_back(env, dettime);
        param_put_back(env, threads);
        param_put_back(env, display);
        param_put_back(env, nodes);
        param_put_back(env, strategy);
    }
};

bool settles(int status) {
    return status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL || status == ZLMMIP_INFEASIBLE;
}

// One search of the copy in a limit frame of its own.
int search_copy(zlmenv* env, zlmlp* copy) {
    int rc = lim_push_frame(env);
    if (rc == 0) rc = bc_mip_setup(env, copy);
    lim_pop_frame(env);
    return rc;
}

// The root of the copy, then (settled not NULL) its search for
// kFinishShare times the root's ticks; *settled its status when the root
// or that search closed the problem. settled NULL: the root alone. *ticks:
// what the copy's searches cost.
int solve_root_copy(zlmenv* env, zlmlp* copy, int* settled, double* ticks) {
    if (settled != nullptr) *settled = 0;
    const std::int64_t caller_nodes = param_long(env, ZLM_PARAM_NODELIM);
    const copy_settings kept(env);
    param_store_long_unchecked(env, ZLM_PARAM_NODELIM,
                               settled != nullptr ? std::min(caller_nodes, kProbeRoot) : kRootOnly);
    const std::uint64_t before = thread_ticks(env);
    int rc = search_copy(env, copy);
    // A root that closes the problem (its cuts meet the incumbent, or it
    // proves it infeasible) settles it already.
    if (rc == 0 && settled != nullptr && settles(copy->status)) *settled = copy->status;
    if (rc == 0 && settled != nullptr && copy->status == ZLMMIP_NODE_LIM_FEAS) {
        const double root_ticks = clk_ticks_from_count(thread_ticks(env) - before);
        const double budget = kFinishShare * root_ticks;
        // The caller's own node and tick limits still hold.
        param_put_back(env, kept.nodes);
        double limit = 1e75;
        param_get_dbl(env, ZLM_PARAM_DETTILIM, &limit);
        param_set_dbl(env, ZLM_PARAM_DETTILIM, std::min(limit, std::max(budget, 1.0)));
        rc = search_copy(env, copy);
        if (rc == 0 && settles(copy->status)) *settled = copy->status;
    }
    *ticks = clk_ticks_from_count(thread_ticks(env) - before);
    return rc;
}

// The copy's status, bound and counts, and its incumbent into found.
void read_copy_answer(zlmenv* env, zlmlp* copy, bend_root_settled* out, std::vector<double>* found,
                      double* found_value) {
    out->status = copy->status;
    out->nodes = mip_get_node_cnt(env, copy);
    out->iterations = mip_get_itcnt(env, copy, nullptr);
    double b = 0.0;
    out->bound = mip_get_best_objval(env, copy, &b) == 0 ? b : 0.0;
    if (found == nullptr) return;
    found->clear();
    if (bc_has_incumbent(copy) == 0) return;
    const int n = copy->data->ncols;
    found->assign(static_cast<std::size_t>(n), 0.0);
    double z = 0.0;
    if (inc_get_solution(env, copy, &z, found->data(), nullptr, 0, -1, 0, n - 1) == 0) *found_value = z;
    else found->clear();
}

}  // namespace

int bend_is_reduced_working_problem(const zlmlp* lp) {
    const zlmlp* user = lp->user_origin;
    return user != nullptr && user != lp && user->presolve != nullptr && user->presolve->reduced_lp == lp ? 1 : 0;
}

int bend_add_root_cuts(zlmenv* env, zlmlp* lp, int blocks, const int* partition, int* added,
                       std::vector<double>* found, double* found_value, bend_root_settled* settled_out) {
    *added = 0;
    if (found != nullptr) found->clear();
    if (settled_out != nullptr) *settled_out = bend_root_settled{};
    if (partition == nullptr || blocks < 1 || lp->data->ncols <= 0 || lp_is_mip(lp) == 0) return 0;
    if (blocks > 1) {
        int status = 0;
        const std::int64_t nonzeros = lp_num_nz(env, lp, &status);
        if (status != 0) return status;
        if (nonzeros > kMultiBlockNonzeros) return 0;
    }
    int rc = 0;
    zlmlp* copy = lp_clone(env, lp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    struct copy_holder {
        zlmenv* env;
        zlmlp** p;
        ~copy_holder() { lp_free(env, p); }
    } hold{env, &copy};
    bend_free_record(env, &copy->benders);
    int settled = 0;
    double ticks = 0.0;
    const bool single = single_subproblem(partition, lp->data->ncols);
    const bool probe = single || param_int(env, kParamBendMultiBlockProbe) != 0;
    rc = solve_root_copy(env, copy, probe ? &settled : nullptr, &ticks);
    // A copy that fails or stops at a limit leaves lp as it was: the
    // Benders solve meets the same limit on its own.
    if (rc == ZLMERR_NO_MEMORY) return rc;
    if (rc != 0) return 0;
    if (settled_out != nullptr && settled != 0) {
        // The copy's search is the problem's: its status, bound and counts.
        read_copy_answer(env, copy, settled_out, nullptr, nullptr);
        settled_out->status = settled;
    }
    // The root's heuristics work on the whole problem, where a solution
    // costs a few dives; the master's search sees only the integer part
    // and the etas, and each of its tries is a whole solution only after a
    // sweep over the subproblem. (A decomposition of several blocks keeps
    // its own starts: its master's search is tuned for them.) On fixed-charge models such as modglob the
    // master's search went on for minutes without a solution near the one
    // this root had already found (and then thrown away): a search that
    // starts from it prunes at once.
    if (found != nullptr && (single || settled != 0) && bc_has_incumbent(copy) != 0) {
        bend_root_settled unused{};
        read_copy_answer(env, copy, &unused, found, found_value);
    }
    // The decomposed search's budget: what the probe cost when it stopped
    // at its own budget, not at one of the caller's limits. A root without
    // the search past it gives as many ticks as a probe of that root would
    // have cost.
    if (settled_out != nullptr && lim_check_termination_for_mip(env) == 0) {
        if (probe && settled == 0 && lim_is_dettime_limit_status(copy->status) != 0)
            settled_out->probe_ticks = ticks;
        else if (!probe && (copy->status == ZLMMIP_NODE_LIM_FEAS || copy->status == ZLMMIP_NODE_LIM_INFEAS))
            settled_out->probe_ticks = (1.0 + kFinishShare) * ticks;
    }
    if (settled_out != nullptr && settled_out->status != 0) return 0;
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
