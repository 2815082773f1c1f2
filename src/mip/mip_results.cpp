// What a MIP optimization leaves for its caller: the incumbent's objective,
// values and row slacks, and the statistics of the search (iterations,
// nodes processed and left, best bound, relative gap, cutoff, cuts by kind,
// the root's ticks). The search keeps every objective figure in the
// minimisation sense; each one handed out is multiplied by the problem's
// objective sense. None of these change the solve state.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The figure a minimisation bound takes before any run, in the caller's
// sense after the multiplication.
constexpr double kNoBound = -1e75;

mip_solve_state* state_of(const zlmlp* lp) { return lp->mip != nullptr ? lp->mip->solve_state : nullptr; }

double sense_of(const zlmlp* lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

// The flush every worker starts with, then whether there are results.
int open_results(zlmenv* env, zlmlp* lp) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    return bc_results_available(lp) ? 0 : ZLMERR_NO_SOLN;
}

// The best bound in the minimisation sense. Each figure the state keeps is
// a proven bound: the one the column bounds give at creation, the global
// one the passes of the search leave in the summary, and the bound
// keeper's over the open nodes of all threads; the largest is the best.
//
// A bound never passes the incumbent, and a search that proved its
// incumbent optimal has closed its gap: a root cut off by the incumbent
// leaves an infinite figure, and one whose lazy rows moved its relaxation
// leaves the figure from before them.
double best_bound_min(const zlmlp* lp) {
    const mip_solve_state* s = state_of(lp);
    double b = std::max(s->best_bound, s->summary.best_bound);
    if (s->bounds != nullptr) b = std::max(b, mipprog_best_bound(s->bounds));
    // The tree's figures leave out the nodes the search dropped unsettled.
    b = std::min(b, s->unsettled_bound);
    if (s->incumbents != nullptr && inc_has_incumbent(s->incumbents)) {
        const double incumbent = inc_get_objective(s->incumbents);
        if (b > incumbent || lp->status == ZLMMIP_OPTIMAL) b = incumbent;
    }
    return b;
}

}  // namespace

// ---------------------------------------------------------------- incumbent values

int inc_get_solution(zlmenv* env, zlmlp* lp, double* objval, double* x, double* slack, int rbegin, int rend,
                     int cbegin, int cend) {
    incumbent_store* store = state_of(lp)->incumbents;
    if (objval != nullptr) *objval = inc_get_objective(store) * sense_of(lp);
    if (x != nullptr)
        if (int rc = inc_copy_x_range(env, store, cbegin, cend, x); rc != 0) return rc;
    if (slack == nullptr || rend < rbegin) return 0;
    // The store may know fewer columns than the problem holds now; the
    // columns it does not know count as 0.
    const std::int64_t n = std::max<std::int64_t>(inc_get_column_count(store), lp->data->ncols);
    env_array<double> all_x(env, n);
    if (all_x.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(all_x.p, all_x.p + n, 0.0);
    double* all_slack = nullptr;
    int rc = inc_copy_x(env, store, all_x.p);
    if (rc == 0) rc = lp_slack_of_x(env, lp, all_x.p, &all_slack);
    if (rc == 0)
        std::memcpy(slack, all_slack + rbegin, sizeof(double) * (static_cast<std::size_t>(rend) - rbegin + 1));
    mem_free_env(env, &all_slack);
    return rc;
}

// ---------------------------------------------------------------- counters

std::int64_t mip_get_itcnt(zlmenv* env, zlmlp* lp, int* status) {
    const int rc = open_results(env, lp);
    if (status != nullptr) *status = rc;
    if (rc != 0) return 0;
    const mip_solve_state* s = state_of(lp);
    return s->progress.node_iterations + s->iteration_base;
}

std::int64_t mip_get_node_cnt(zlmenv* env, zlmlp* lp) {
    if (open_results(env, lp) != 0) return 0;
    const mip_solve_state* s = state_of(lp);
    return s->progress.nodes + s->node_base;
}

std::int64_t mip_get_nodes_left(zlmenv* env, zlmlp* lp, int* status) {
    const int rc = open_results(env, lp);
    if (status != nullptr) *status = rc;
    if (rc != 0) return 0;
    const mip_solve_state* s = state_of(lp);
    return tree_nodes_left(s, s->progress.open_nodes);
}

std::int64_t mip_incumbent_node(zlmenv* env, zlmlp* lp, int* status) {
    int rc = chg_flush(env, lp);
    if (rc == 0 && !bc_has_incumbent(lp)) rc = ZLMERR_NO_SOLN;
    if (status != nullptr) *status = rc;
    return rc == 0 ? inc_get_node_found(state_of(lp)->incumbents) : -1;
}

int mip_get_sub_status(zlmenv* env, zlmlp* lp, int* status) {
    *status = open_results(env, lp);
    return *status == 0 ? state_of(lp)->fault.code : 0;
}

int mip_get_sub_method(zlmenv* env, zlmlp* lp, int* status) {
    *status = open_results(env, lp);
    if (*status != 0) return 0;
    const node_lp_fault& f = state_of(lp)->fault;
    return f.code != 0 && f.detail > 0 ? f.detail : 0;
}

int mip_num_cuts(zlmenv* env, zlmlp* lp, int kind, int* num) {
    if (int rc = open_results(env, lp); rc != 0) return rc;
    const std::int32_t* applied = state_of(lp)->progress.applied_cuts;
    std::int64_t n = applied[kind];
    // Covers found by enumeration and user cuts the pool purged and took
    // back are kinds of their own inside the search only.
    if (kind == ZLM_CUT_COVER) n += applied[kCutEnumCover];
    if (kind == ZLM_CUT_USER) n += applied[kCutUserPurged1] + applied[kCutUserPurged2];
    *num = static_cast<int>(std::min<std::int64_t>(n, INT32_MAX));
    return 0;
}

// ---------------------------------------------------------------- objective figures

int mip_get_best_objval(zlmenv* env, zlmlp* lp, double* value) {
    if (value == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!bc_results_available(lp)) {
        if (!lp_is_mip(lp)) return ZLMERR_NO_SOLN;
        *value = kNoBound * sense_of(lp);
        return 0;
    }
    *value = best_bound_min(lp) * sense_of(lp);
    return 0;
}

int mip_get_rel_gap(zlmenv* env, zlmlp* lp, double* gap) {
    if (gap == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = open_results(env, lp); rc != 0) return rc;
    double v = 0.0;
    if (int rc = lp_get_objval(env, lp, &v); rc != 0) return rc;
    const int sense = lp->data->objsense < 0 ? -1 : 1;
    *gap = bc_rel_gap(sense, v, best_bound_min(lp) * sense);
    return 0;
}

int mip_get_cutoff(zlmenv* env, zlmlp* lp, double* cutoff) {
    if (cutoff == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = open_results(env, lp); rc != 0) return rc;
    *cutoff = inc_get_objective(state_of(lp)->incumbents) * sense_of(lp);
    return 0;
}

int mip_root_ticks(zlmenv* env, zlmlp* lp, double* ticks, double* seconds) {
    if (ticks == nullptr || seconds == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // A search on the presolved copy keeps its figures there.
    const zlmlp* searched = bc_searched_problem(lp);
    const mip_solve_state* s = lp_is_valid(searched) ? state_of(searched) : nullptr;
    *ticks = s != nullptr ? clk_ticks_from_count(static_cast<std::uint64_t>(s->root_ticks)) : 0.0;
    *seconds = s != nullptr ? s->root_seconds : 0.0;
    return 0;
}

// ---------------------------------------------------------------- set names

int sos_name_max_len(const zlmlp* lp, int first, int last) {
    if (!lp_is_valid(lp) || lp->data->sos == nullptr || lp->data->sos->names == nullptr) return 0;
    const sos_data* sos = lp->data->sos;
    std::size_t longest = 0;
    for (int i = std::max(first, 0); i <= last && i < sos->count; ++i)
        if (const char* name = names_get(sos->names, i); name != nullptr) longest = std::max(longest, std::strlen(name));
    return static_cast<int>(longest);
}

}  // namespace zelmo
