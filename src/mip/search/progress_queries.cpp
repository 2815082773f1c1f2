// The MIP progress queries, the callback context and the small records the
// search threads share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Answers questions about a MIP solve from the problem's status, its solve state and the incumbent
// store, and keeps small records for callbacks, cut counts, node numbers and faults. The incumbent
// predicates build on one another: behind_fixed picks the problem that answers,
// bc_results_available checks its status and state, and the incumbent store is asked only after
// that. cut_counts_snapshot has to run before cut_counts_delta, as both use cut_counts_a of the
// state. bc_status_map_nomem turns exhausted memory into the code that bc_status_combine ranks
// first.
constexpr int kParamMipDisplay = 2012, kParamMipSearch = 2109;
constexpr int kParamPolishAGap = 2126, kParamPolishGap = 2127, kParamPolishNode = 2128;
constexpr int kParamPolishSol = 2129, kParamPolishTime = 2130, kParamPolishDetTime = 2151;
constexpr int kStatusNodeMemory = 9012, kStatusRestart = 201;

// A fixed problem answers for the problem it was fixed from.
const zlmlp* behind_fixed(const zlmlp* lp) {
    if (lp == nullptr) return nullptr;
    const int t = lp->probtype;
    if (t == kProbFixedMilp || t == kProbFixedMiqp || t == kProbFixedMiqcp) lp = lp->base;
    // Checked after the switch to base, so a fixed problem whose base fails the check gives null
    // instead of answering for itself.
    return lp_is_valid(lp) ? lp : nullptr;
}

const mip_solve_state* state_of(const zlmlp* lp) {
    return lp != nullptr && lp->mip != nullptr ? lp->mip->solve_state : nullptr;
}

bool relaxed_status(int s) { return s >= 120 && s <= 127; }

// Of the relaxation's statuses, 127 alone names a point that holds on the
// caller's problem: the feasibility relaxation gives it only to a point it
// checked there, and a search that cannot prove its optimum ends with it
// on a point the final check passed. The others are relaxed points.
bool relaxed_point_status(int s) { return s >= 120 && s <= 126; }

}  // namespace

// ---------------------------------------------------------------- callback context

int bc_cbcontext_init(callback_context* ctx, zlmlp* user_problem, zlmlp* problem, mip_solve_state* state,
                      zlmenv* env, zlmlp* node_lp, mip_ext* ext, const char* column_types, const sos_data* sos,
                      int caller_word, int thread) {
    ctx->user_problem = user_problem;
    ctx->problem = problem;
    ctx->state = state;
    ctx->env = env;
    ctx->node_lp = node_lp;
    ctx->ext = ext;
    ctx->column_types = column_types;
    ctx->sos = sos;
    ctx->caller_word = caller_word;
    ctx->thread = thread;
    ctx->probe_phase = 0;
    ctx->probe_progress = ctx->fraccut_progress = ctx->disjcut_progress = ctx->flowmir_progress = 0.0;
    // Has to start null, because bc_cbcontext_release passes its address to mem_free_env even when
    // no values were fetched.
    ctx->scratch = nullptr;
    ctx->cached_index = -1;
    ctx->node_siinf = 0.0;
    ctx->node_niinf = 0;
    return thread;
}

void bc_cbcontext_release(zlmenv* env, callback_context* ctx) {
    if (ctx != nullptr) mem_free_env(env, &ctx->scratch);
}

// ---------------------------------------------------------------- result predicates

zlmlp* bc_searched_problem(zlmlp* lp) {
    if (lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr) return lp->presolve->reduced_lp;
    return lp;
}

int bc_results_available(const zlmlp* lp) {
    lp = behind_fixed(lp);
    return lp != nullptr && state_of(lp) != nullptr && lp->status != 0 ? 1 : 0;
}

int bc_has_incumbent(const zlmlp* lp) {
    if (!bc_results_available(lp)) return 0;
    // The dereference holds because bc_results_available returned 1, which proves that
    // behind_fixed gives a problem with a solve state.
    return inc_has_incumbent(state_of(behind_fixed(lp))->incumbents);
}

int bc_has_primal_incumbent(const zlmlp* lp) {
    return bc_has_incumbent(lp) && !relaxed_point_status(behind_fixed(lp)->status) ? 1 : 0;
}

int bc_incumbent_has_x(const zlmlp* lp) {
    return bc_has_incumbent(lp) && inc_has_x(state_of(behind_fixed(lp))->incumbents) ? 1 : 0;
}

int bc_dual_feasible_flag(const zlmlp* lp) {
    // Only a proof of optimality makes a MIP answer dual feasible: the
    // search's own (an optimal status with an incumbent of the problem
    // itself), or the pool's, which populate keeps for the solutions it
    // found after the search had proven its optimum.
    if (bc_has_primal_incumbent(lp)) {
        const int s = behind_fixed(lp)->status;
        if (s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_INFEAS) return 1;
    }
    return pool_proven_optimal(lp);
}

int bc_status_relaxed(const zlmlp* lp) {
    return bc_results_available(lp) && relaxed_status(behind_fixed(lp)->status) ? 1 : 0;
}

int bc_status_is_feasopt(const zlmlp* lp) {
    lp = behind_fixed(lp);
    // Narrower than bc_status_relaxed, which runs to 127, so 126 gives 0 here. It also asks for no
    // solve state.
    return lp != nullptr && lp->status >= 120 && lp->status <= 125 ? 1 : 0;
}

int bc_has_mipstarts(const zlmlp* lp) {
    // Looks at the problem itself and not behind a fixed one, so a fixed problem does not report
    // the starts of its base.
    return lp_is_valid(lp) && lp->mip != nullptr && lp->mip->mipstarts != nullptr && mst_set_size(lp->mip->mipstarts) > 0
               ? 1
               : 0;
}

int bc_has_order(const zlmlp* lp) { return lp_is_valid(lp) && lp->mip != nullptr && lp->mip->order != nullptr; }

int bc_lp_infeasible(const zlmlp* lp) { return lp_is_valid(lp) && lp->status == ZLM_STAT_INFEASIBLE ? 1 : 0; }

// ---------------------------------------------------------------- figures of the search

double bc_rel_gap(int sense, double incumbent, double bound) {
    // The sense turns the difference so that an open gap is positive: sense 1 with incumbent 100
    // and bound 95 gives 0.05, sense -1 with 100 and 110 gives 0.1. The 1e-10 keeps an incumbent
    // of 0 from dividing by zero.
    const double g = sense * (incumbent - bound) / (std::fabs(incumbent) + 1e-10);
    // The absolute test covers incumbents near zero: 1e-9 against a bound of 0 has a ratio of
    // about 0.9 but is reported as 0. A bound clearly beyond the incumbent comes back as a
    // negative gap.
    if (std::fabs(g) <= 1e-10 || std::fabs(incumbent - bound) <= 1e-8) return 0.0;
    return g;
}

std::int64_t tree_nodes_left(const mip_solve_state* state, std::int64_t n) {
    if (state == nullptr) return n;
    const std::int64_t open = mipprog_open_nodes(nullptr, state->stats);
    // The pending node is added on top of the open nodes: n of 3, 10 open and one pending give 14.
    return n + open + (state->pending_node != nullptr ? 1 : 0);
}

std::int64_t bc_next_seqnum(search_controls* controls) {
    const std::int64_t n = controls->next_seqnum;
    // Starting at 1 with a step of 4 gives 1, 5, 9, so controls that begin at different offsets
    // below a shared step hand out disjoint numbers.
    controls->next_seqnum += controls->seqnum_step;
    return n;
}

void bc_controls_set_node(search_controls* controls, mip_node* node) {
    controls->node = node;
    controls->has_node = node != nullptr ? 1 : 0;
}

void nodelog_header(zlmenv* env) {
    zlmchannel* results = env->channel[kChanResults];
    if (param_int(env, kParamMipDisplay) <= 1) {
        chan_print(env, results, "\nNode log . . .\n");
        return;
    }
    chan_print(env, results, "\n        Nodes                                         Cuts/\n");
    chan_print(env, results, "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap");
    if (param_int(env, kParamMipSearch) == 1)
        chan_print(env, env->channel[kChanLog], "         Variable B NodeID Parent  Depth");
    chan_print(env, results, "\n\n");
}

void cut_counts_snapshot(mip_solve_state* state) {
    const cut_pool_set* set = state->cut_set_shared;
    // Without a shared set the old snapshot stays; cut_counts_delta then reports zeros whatever it
    // holds.
    if (set == nullptr) return;
    for (int k = 0; k < kCutKinds; ++k) state->cut_counts_a[k] = set->counters[k];
}

void cut_counts_delta(const mip_solve_state* state, std::int32_t* out) {
    // Gains are clipped at zero: a counter of 17 against a snapshot of 12 gives 5, while 9 against
    // 12 gives 0.
    const cut_pool_set* set = state->cut_set_shared;
    for (int k = 0; k < kCutKinds; ++k)
        out[k] = set != nullptr ? static_cast<std::int32_t>(
                                      std::max<std::int64_t>(0, set->counters[k] - state->cut_counts_a[k]))
                                : 0;
}

void bc_count_applied_cuts(const zlmlp* lp, mip_solve_state* state, detclock* counter) {
    std::int32_t* applied = state->progress.applied_cuts;
    std::fill(applied, applied + kCutKinds - 1, 0);
    const cut_pool_set* set = state->cut_set_shared;
    if (set != nullptr && set->shared_list != nullptr && set->shared_pool != nullptr) {
        const std::int32_t rows = lp->data->nrows;
        // Rows from base_row on match list entries by offset: with a base_row of 100, row 103 is
        // entry 3. A row whose entry or cut cannot be fetched is passed over and does not end the
        // count.
        for (std::int32_t i = set->base_row; i < rows; ++i) {
            int position = -1;
            cut_record* cut = nullptr;
            if (cpool_list_entry(set->shared_list, i - set->base_row, &position) != 0 || position < 0) continue;
            if (cpool_cut_at(set->shared_pool, position, &cut) != 0 || cut == nullptr) continue;
            const int kind = cut_get_kind(cut);
            if (kind >= 0 && kind < kCutKinds) ++applied[kind];
        }
        // The charge is the number of rows visited; the max keeps a base_row above the row count
        // from becoming a huge unsigned value.
        clk_charge(counter, static_cast<std::uint64_t>(std::max(0, rows - set->base_row)));
    }
    if (const cut_pool_set* second = state->cut_set_second; second != nullptr)
        for (int k = 0; k < kCutKinds; ++k) applied[k] += second->counters[k];
}

polish_request bc_polish_requested(zlmenv* env) {
    // The first trigger found decides the gap returned: an absolute gap of 0.5 hides a relative
    // one of 0.1, and the result is {1, 0.5}.
    if (const double a = param_dbl(env, kParamPolishAGap); a != 0.0) return {1, a};
    if (const double g = param_dbl(env, kParamPolishGap); g != 0.0) return {1, g};
    if (param_long(env, kParamPolishNode) <= 209999999 || param_long(env, kParamPolishSol) <= 209999999) return {1, 0.0};
    if (param_dbl(env, kParamPolishTime) < 1e74 || param_dbl(env, kParamPolishDetTime) < 1e74) return {1, 1e74};
    return {0, 1e74};
}

// The first status is kept unless it is 0; an exhausted node memory wins
// over everything; an error beats a MIP status; a restart request yields.
int bc_status_combine(int a, int b) {
    if (b == 0) return a;
    if (a == 0) return b;
    if (a == kStatusNodeMemory) return a;
    if (b == kStatusNodeMemory) return b;
    // A restart gives way to the other status, so 201 and 107 give 107 in either order. Of two
    // ordinary statuses, such as 107 then 105, or of two errors, the first stays.
    if (!err_is_error_code(a) && (err_is_error_code(b) || a == kStatusRestart)) return b;
    return a;
}

int bc_status_map_nomem(int status) { return status == ZLMERR_NO_MEMORY ? kStatusNodeMemory : status; }

// ---------------------------------------------------------------- node relaxation faults

void node_lp_fault_clear(node_lp_fault* f) { *f = {0, -1}; }
// Codes are stored positive, so -1001 becomes 1001 and passes the test against 1000 in
// node_lp_fault_is_error. A code of 0 reads as no fault, whatever the detail.
void node_lp_fault_set(node_lp_fault* f, int code, int detail) { *f = {code < 0 ? -code : code, detail}; }
void node_lp_fault_copy(node_lp_fault* to, const node_lp_fault* from) { *to = *from; }
int node_lp_fault_present(const node_lp_fault* f) { return f->code != 0; }
int node_lp_fault_is_error(const node_lp_fault* f) { return f->code >= 1000; }
int node_lp_fault_status(const node_lp_fault* f) { return f->code; }
int node_lp_fault_code(const node_lp_fault* f) { return f->code; }
char* node_lp_fault_text(zlmenv*, const node_lp_fault* f, char* buffer) {
    return lp_get_statstring(f->code, buffer);
}

}  // namespace zelmo
