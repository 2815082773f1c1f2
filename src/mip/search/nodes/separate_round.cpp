// The separation dispatcher: one pass over the cut families a mask selects,
// in a fixed order, all drawing on one budget of cuts and one of nonzeros.
// Every separator adds its cuts to the thread's new-cut pool; nothing here
// touches the node problem.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/row_pairs.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/disjunctive.hpp"
#include "mip/cuts/separators/mcf.hpp"
#include "mip/cuts/separators/quadratic_cuts.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/cuts/separators/zero_half.hpp"
#include "mip/mip.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kBitCovers = 0x1, kBitGomory = 0x10, kBitLiftProject = 0x4000;
constexpr int kKindCover = 0;
// Violation a pool row needs before the dispatcher copies it.
constexpr double kPoolThreshold = 0.1;

cut_pool* thread_pool(const mip_solve_state* state, int thread) {
    return state->cut_set_shared != nullptr ? cpool_thread_pool(state->cut_set_shared, thread) : nullptr;
}

// The workspace of a separator that builds its rows from the node LP: the
// caller's when it gives one, else the pass's shared one, made by the first
// separator that needs it with its rows ordered through the thread's row
// cache (made on first use; without memory for it the rows are ordered
// afresh). A workspace made here for a call without a shared slot is freed
// on leaving.
class row_workspace {
  public:
    explicit row_workspace(const separator_call* call)
        : env_(call->env), ws_(static_cast<cutgen_workspace*>(call->workspace)) {
        if (ws_ != nullptr) return;
        cutgen_workspace** shared = call->shared_workspace;
        if (shared != nullptr && *shared != nullptr) {
            ws_ = *shared;
            return;
        }
        status_ = cutgen_ws_create(env_, &ws_, call->problem, call->node_lp, call->state, 1, 0);
        if (status_ != 0) return;
        search_controls* ctl = call->ext != nullptr ? call->ext->controls : nullptr;
        if (ctl != nullptr && ctl->cutgen_rows == nullptr) (void)cutgen_row_cache_create(env_, &ctl->cutgen_rows);
        ws_->row_cache = ctl != nullptr ? ctl->cutgen_rows : nullptr;
        if (shared != nullptr) *shared = ws_;
        else owned_ = true;
    }
    ~row_workspace() {
        if (owned_) cutgen_ws_free(env_, &ws_);
    }
    row_workspace(const row_workspace&) = delete;
    row_workspace& operator=(const row_workspace&) = delete;
    int status() const { return status_; }
    cutgen_workspace* get() const { return ws_; }

  private:
    zlmenv* env_;
    cutgen_workspace* ws_;
    int status_ = 0;
    bool owned_ = false;
};

int separate_pool(const separator_call* call, cut_pool* source, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (cpool_live_count(source) <= 0 || call->node_lp->solution == nullptr) return 0;
    int found = 0;
    return cpool_separate(call->env, source, call->node_lp->solution->x, call->cut_limit, call->nonzero_limit,
                          thread_pool(call->state, call->thread), kPoolThreshold, cuts, nonzeros, &found);
}

// Benders cuts at the node point, on the thread's own decomposition, with
// the whole budget left.
int separate_benders(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const search_controls* ctl = call->ext != nullptr ? call->ext->controls : nullptr;
    if (ctl == nullptr || ctl->benders == nullptr || call->node_lp->solution == nullptr) return 0;
    // The subproblems read the point in the problem's units, not the
    // scaled LP's.
    const std::int32_t n = call->node_lp->data->ncols;
    env_array<double> x(call->env, std::max(n, 1));
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0) {
        if (int rc = lp_get_x(call->env, call->node_lp, x.p, 0, n - 1); rc != 0) return rc;
    }
    return sep_benders(call->env, call->problem, call->state, ctl->benders, 0, 0, call->cut_limit, call->nonzero_limit,
                       x.p, thread_pool(call->state, call->thread), 1, cuts, nonzeros, nullptr, nullptr);
}

int separate_user_pool(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return separate_pool(call, call->state->user_cut_pool, cuts, nonzeros);
}

// The cuts purges took out of the relaxation, back when violated again.
int separate_purged_pool(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return separate_pool(call, call->state->purged_cuts, cuts, nonzeros);
}

int separate_flow_paths(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_flowpath(call->env, call->problem, call->node_lp, call->state, ws.get(), call->cut_limit,
                        call->nonzero_limit,
                        call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

int separate_tighten(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_tighten(call->env, call->problem, call->node_lp, call->state, ws.get(), call->cut_limit,
                       call->nonzero_limit,
                       call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

int separate_impl_cover(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return sep_impl_cover(call->env, call->problem, call->node_lp, call->state, call->cut_limit,
                          call->nonzero_limit, call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

int separate_cover_lp(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return sep_cover_lp(call->env, call->node_lp, call->state, call->cut_limit, call->nonzero_limit,
                        call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

int separate_knapsack_gub(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    const row_pair_list* list = call->state->row_pairs;
    cover_pairs pairs{};
    if (list != nullptr) pairs = {list->count, list->first, list->second, list->multiplier};
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_knapsack_gub(call->env, call->problem, call->node_lp, call->state, call->ext, ws.get(),
                            call->cut_limit, call->nonzero_limit,
                            call->state->cut_set_shared, call->thread, call->mask & kSepBitGub,
                            call->mask & kSepBitCovers, call->mask & kSepBitLocalCovers, list != nullptr ? &pairs : nullptr,
                            cuts, nonzeros);
}

// Gomory cuts run in root rounds only (flag 1), where the round's cap is
// the Gomory candidate limit; the columns whose rows gave no cut go to
// lift-and-project when the round asked for them.
int separate_gomory(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    const int limit = std::min(call->cut_limit, param_int(call->env, ZLM_PARAM_FRACCAND));
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_gomory(call->env, call->problem, call->node_lp, call->ext, call->state, ws.get(), limit,
                      call->nonzero_limit,
                      call->state->cut_set_shared, call->thread, call->flag, cuts, nonzeros, call->gomory_candidates,
                      call->gomory_count);
}

// Lift-and-project runs where the root cut loop hands it its state (the
// round's arg); it takes the columns Gomory found no cut for when Gomory
// ran in the same round.
int separate_lift_project(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    auto* lap = static_cast<cut_lap_state*>(call->arg);
    if (!cut_lap_can_separate(lap, call->problem)) return 0;
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    const bool handed = call->gomory_candidates != nullptr && call->gomory_count != nullptr;
    return sep_liftproject(call->env, call->problem, call->node_lp, call->state, ws.get(), call->cut_limit,
                           call->nonzero_limit, call->state->cut_set_shared, call->thread, cuts, nonzeros, lap,
                           handed ? call->gomory_candidates : nullptr, handed ? *call->gomory_count : 0);
}

int separate_mcf(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_mcf(call->env, call->problem, call->node_lp, call->state, ws.get(), call->cut_limit,
                   call->nonzero_limit, call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

// Flow covers and MIR cuts share one separator; the family selector comes
// from the two settings of the run, not from the mode the caller hands on.
// That mode names one family alone when the other setting is automatic
// (the root's with one family raised, the node loop's MIR-only mode), and
// the raised family alone is the weaker separator: MIR cuts at 2 run
// without flow covers took 6.6 times the ticks on fcnf at sizes 2 and 3
// (17 times the nodes) and 1.5 times on lotsize; flow covers at 2 run
// without MIR cuts, 1.6 times on lotsize, 1.3 on fctrans and fcnf. Both run
// whenever either is raised. At the automatic settings the two agree at
// the root, and reading the mode moved no tick of the 74 comparison
// instances at the nodes either.
int separate_flow_mir(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const int fc = call->state->cuts.flow_covers, mir = call->state->cuts.mir;
    if (fc < 0 && mir < 0) return 0;
    const int selector = fc >= 0 && mir >= 0 ? (fc == 0 && mir == 0 ? 0 : 3) : fc >= 0 ? 1 : 2;
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_flowcover_mir(call->env, call->problem, call->node_lp, call->state, ws.get(), call->cut_limit,
                             call->nonzero_limit, selector, call->aggregation_limit, call->state->cut_set_shared,
                             call->thread, call->flag, cuts, nonzeros);
}

int separate_zerohalf(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_zerohalf(call->env, call->problem, call->node_lp, call->state, ws.get(),
                        call->ext != nullptr ? call->ext->controls : nullptr, call->cut_limit, call->nonzero_limit,
                        call->state->cut_set_shared, nullptr, call->thread, cuts, nonzeros);
}

int separate_conflict_covers(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return sep_lp_coverfam(call->env, call->problem, call->node_lp, call->state,
                           call->ext != nullptr ? call->ext->controls : nullptr,
                           static_cast<cutgen_workspace*>(call->workspace), call->cut_limit, call->nonzero_limit,
                           call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

int separate_cliques(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    const double* x = call->node_lp->solution != nullptr ? call->node_lp->solution->x : nullptr;
    return sep_clique(call->env, call->problem, call->node_lp, call->state, x, call->cut_limit, call->nonzero_limit,
                      call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

// Local implied bounds go to the controls' candidate list, which the cut
// loop turns into the node's implication rows.
int separate_implied_bounds(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    const double* x = call->node_lp->solution != nullptr ? call->node_lp->solution->x : nullptr;
    search_controls* ctl = call->ext != nullptr ? call->ext->controls : nullptr;
    int mask = call->mask & (kImplBdGlobal | kImplBdLocal);
    if ((mask & kImplBdLocal) != 0 && ctl != nullptr && ctl->impl_candidates == nullptr)
        if (int rc = node_implrows_create(call->env, &ctl->impl_candidates); rc != 0) return rc;
    if (ctl == nullptr) mask &= ~kImplBdLocal;
    return sep_implbd(call->env, call->problem, call->node_lp, call->state, x, nullptr, nullptr,
                      ctl != nullptr ? ctl->impl_candidates : nullptr, call->cut_limit, call->nonzero_limit, mask,
                      call->state->cut_set_shared, call->thread, cuts, nonzeros);
}

// Both split families hold within the node's bounds only: they are told
// the node's number and make nothing below the root.
std::int64_t node_number(const separator_call* call) {
    return call->ext != nullptr && call->ext->controls != nullptr ? call->ext->controls->node_counter : -1;
}

int separate_objdisj(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return sep_objdisj(call->env, call->problem, call->node_lp, call->ext, call->ctx, call->state, call->cut_limit,
                       call->nonzero_limit, call->state->cut_set_shared, node_number(call), cuts, nonzeros);
}

int separate_disjunctive(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    return sep_disjunctive(call->env, call->problem, call->node_lp, call->ext, call->state, call->cut_limit,
                           call->nonzero_limit, call->state->cut_set_shared, call->thread, node_number(call), cuts,
                           nonzeros);
}

// The product-column families of a linearised nonconvex QP: over the
// global box into the pool set in root rounds (flag 1), over the node's
// box into its local pool below the root.
int separate_bqp(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_bqp(call->env, call->problem, call->node_lp, call->state, ws.get(),
                   call->ext != nullptr ? call->ext->controls : nullptr, call->cut_limit, call->nonzero_limit,
                   call->flag == 1 ? call->state->cut_set_shared : nullptr, call->thread, cuts, nonzeros);
}

int separate_rlt(const separator_call* call, int* cuts, std::int64_t* nonzeros) {
    row_workspace ws(call);
    if (ws.status() != 0) return ws.status();
    return sep_rlt(call->env, call->problem, call->node_lp, call->state, ws.get(),
                   call->ext != nullptr ? call->ext->controls : nullptr, call->cut_limit, call->nonzero_limit,
                   call->state->cut_set_shared, call->thread, call->flag == 1 ? 1 : 0, cuts, nonzeros);
}

// The extra condition of a family beside its bit.
bool family_ready(int slot, const mip_solve_state* state, const zlmlp* node_lp, int thread) {
    switch (slot) {
        case kSepCoverLp:
            return state->parts[kPartCoverData].current != nullptr;
        case kSepIndicatorCover:
            return node_lp->data != nullptr && node_lp->data->indicators != nullptr;
        case kSepSubmipCover:
            return state->cut_set_shared == nullptr ||
                   cpool_thread_kind_count(state->cut_set_shared, thread, kKindCover) == 0;
        default:
            return true;
    }
}

}  // namespace

separator_entry bc_separators[kSepSlots] = {
    {0x200000, separate_benders},  {0x1, separate_cover_lp}, {0x803, separate_knapsack_gub},    {0x1, separate_impl_cover},
    {0x1000000, separate_conflict_covers}, {0x8, separate_cliques}, {0x40100, separate_implied_bounds},  {0x200, separate_zerohalf},
    {0x20, separate_flow_mir},      {0x40, separate_flow_paths}, {0x400, separate_mcf},    {0x1000, separate_tighten},
    {0x2000, separate_objdisj, true}, {0x80, separate_disjunctive, true},   {0x10, separate_gomory}, {0x4000, separate_lift_project},
    {0x80000, separate_bqp}, {0x100000, separate_rlt}, {0x10000, separate_user_pool}, {0x400000, separate_purged_pool},
};

int bc_separate_round(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                      callback_context* ctx, const separate_round_args* args, int* cuts_left,
                      std::int64_t* nonzeros_left) {
    int m = *cuts_left;
    std::int64_t z = *nonzeros_left;
    const int mask = args->mask;

    // Gomory hands its candidates to lift-and-project in the same pass.
    std::int32_t* candidates = nullptr;
    std::int32_t candidate_count = 0;
    if ((mask & kBitGomory) != 0 && (mask & kBitLiftProject) != 0 && param_int(env, ZLM_PARAM_LANDPCUTS) < 3 &&
        args->quadratic == 0) {
        const std::int32_t n = node_lp->data->ncols;
        candidates = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * (n > 0 ? n : 1)));
        if (candidates == nullptr) return ZLMERR_NO_MEMORY;
    }

    separator_call call{env,  problem,   state,         node_lp,        ext,  ctx,
                        args->workspace, args->thread,  mask,           -1,   args->arg,
                        args->flag,      args->quadratic, 0,            0,    args->aggregation_limit,
                        args->flowmir_mode, candidates,   &candidate_count};
    cutgen_workspace* own_shared = nullptr;
    cutgen_workspace** shared = args->shared_workspace != nullptr ? args->shared_workspace : &own_shared;
    call.shared_workspace = shared;
    int status = 0;
    for (int slot = 0; slot < kSepSlots && status == 0; ++slot) {
        const separator_entry& e = bc_separators[slot];
        if ((mask & e.bits) == 0 || e.run == nullptr || !family_ready(slot, state, node_lp, args->thread)) continue;
        call.family = slot;
        call.cut_limit = slot == kSepBenders ? m : std::max(0, std::min(m, args->each_cut_limit));
        call.nonzero_limit = std::max<std::int64_t>(z, 0);
        int added = 0;
        std::int64_t nz = 0;
        status = e.run(&call, &added, &nz);
        if (status == 0) {
            m -= added;
            z -= nz;
        }
        // A failed separator may leave the workspace half set up.
        if (status != 0 || e.moves_node_lp) cutgen_ws_free(env, shared);
    }
    cutgen_ws_free(env, &own_shared);
    mem_free_env(env, &candidates);
    *cuts_left = m;
    *nonzeros_left = z;
    return status;
}

}  // namespace zelmo
