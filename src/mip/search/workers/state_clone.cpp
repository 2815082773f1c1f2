// Per-thread clones of the MIP solve state and the merge of their counters
// with the master's. A clone copies what its thread changes (incumbent
// store, pools, tree, bounds, statistics) and borrows what the root built
// and nobody changes afterwards through the guarded shared parts; the mode
// bits decide between the two for the parts that allow either.
#include "mip/search/workers/state_clone.hpp"

#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/problem.hpp"
#include "mip/quadratic/miqp_bqp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Stands for "no value yet". A worker's own bound starts at it, and its negative is the starting
// propagation cutoff of each clone.
constexpr double kNoValue = 1e75;

// The state's lock held for reading for the life of the guard.
class state_read_guard {
   public:
    // s_ is set before the lock call in the body, so the destructor unlocks the same state that
    // was locked.
    state_read_guard(zlmenv* env, mip_solve_state* s) : s_(s) { bc_state_lock(env, s_, 0); }
    ~state_read_guard() { bc_state_unlock(s_); }
    // A copied guard would unlock the same state a second time when it is destroyed, so copying is
    // ruled out.
    state_read_guard(const state_read_guard&) = delete;
    state_read_guard& operator=(const state_read_guard&) = delete;

   private:
    mip_solve_state* s_;
};

// The bytes copied and the vectors made, charged once at the end.
struct copy_work {
    std::uint64_t bytes = 0;
    std::uint64_t vectors = 0;
    // One unit for four bytes plus one for each vector. Two arrays of 1000 doubles are 16000 bytes
    // in 2 vectors and cost 4000 + 2 = 4002 units.
    std::uint64_t units() const { return bytes / 4 + vectors; }
};

// Duplicates a plain block and adds it to the work record. The status is sticky: once it is
// nonzero, later calls do nothing and return null, so a caller can make several copies in a row
// and test once at the end. A null source also gives null but leaves the status at 0, so null
// alone does not mean failure.
void* copy_block(zlmenv* env, const void* src, std::uint64_t bytes, copy_work* w, int* status) {
    if (src == nullptr || *status != 0) return nullptr;
    // The extra byte keeps a request for an empty block above zero bytes, so a null result can be
    // read as lack of memory.
    void* p = mem_env_alloc(env, bytes + 1);
    if (p == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (bytes > 0) std::memcpy(p, src, bytes);
    w->bytes += bytes;
    ++w->vectors;
    return p;
}

// A slot copied when copy is set and the size is known, else borrowed.
void copy_or_borrow(zlmenv* env, shared_part* target, shared_part* source, bool copy, std::uint64_t bytes,
                    copy_work* w, int* status) {
    // A slot the master has not filled is skipped, and the clone's slot stays as bc_state_alloc
    // left it.
    if (*status != 0 || source->current == nullptr) return;
    if (!copy) {
        bc_slot_borrow(target, source);
        return;
    }
    void* p = copy_block(env, source->current, bytes, w, status);
    if (p != nullptr) bc_slot_set(env, target, p);
}

// Copies the plain values that need no allocation and so cannot fail. Counters start at the
// master's current totals and not at zero, which is why the merge below has to take a common base
// off both sides before adding them. A new scalar in the state has to be added here, or clones
// keep the value given by bc_state_alloc.
void copy_scalars(mip_solve_state* c, const mip_solve_state* m) {
    c->mode = m->mode;
    c->progress = m->progress;
    // Only this one cut setting is copied here. cut_settings leaves it alone in both of its
    // branches, so a clone made without cuts still follows the master's probing setting.
    c->cuts.probing = m->cuts.probing;
    c->tree_search = m->tree_search;
    c->miqcp_relax_mode = m->miqcp_relax_mode;
    c->outer_approx_made = m->outer_approx_made;
    c->next_node = m->next_node;
    c->root_flag = m->root_flag;
    c->pool_filter_phase = m->pool_filter_phase;
    c->start_ticks = m->start_ticks;
    c->pass_start_ticks = m->pass_start_ticks;
    c->tree_start_bound = m->tree_start_bound;
    c->start_time = m->start_time;
    c->root_ticks = m->root_ticks;
    c->root_seconds = m->root_seconds;
    c->heur_random = m->heur_random;
    c->cut_row_limit = m->cut_row_limit;
    c->cut_row_limit2 = m->cut_row_limit2;
    c->cut_nz_limit = m->cut_nz_limit;
    c->envelope_rows = m->envelope_rows;
    c->bqp_tick_allowance = m->bqp_tick_allowance;
    c->fault = m->fault;
    c->root_fractional = m->root_fractional;
    c->root_infeas_sum = m->root_infeas_sum;
    c->estimate_per_infeas = m->estimate_per_infeas;
    c->estimate_per_frac = m->estimate_per_frac;
    c->root_bound = m->root_bound;
    c->root_values[0] = m->root_values[0];
    c->root_values[1] = m->root_values[1];
    c->root_objective = m->root_objective;
    c->summary = m->summary;
    c->reference_objective = m->reference_objective;
    c->int_infeasibility = m->int_infeasibility;
    c->final_status = m->final_status;
    c->problem_cols = m->problem_cols;
    c->binaries = m->binaries;
    c->integers = m->integers;
    c->equality_rows = m->equality_rows;
    c->root_cols = m->root_cols;
    c->root_rows = m->root_rows;
    c->root_nonzeros = m->root_nonzeros;
    c->long_row_figure = m->long_row_figure;
    c->obj_propagation = m->obj_propagation;
    c->obj_max_range = m->obj_max_range;
    c->best_bound = m->best_bound;
    c->node_offset = m->node_offset;
    c->node_base = m->node_base;
    c->iteration_base = m->iteration_base;
    c->node_checkpoint = m->node_checkpoint;
    c->bound_at_restart = m->bound_at_restart;
    // Propagation starts afresh in the clone: these two values are set here and not taken from the
    // master.
    c->propagation = 0;
    c->propagation_cutoff = -kNoValue;
    std::memcpy(c->cut_counts_a, m->cut_counts_a, sizeof c->cut_counts_a);
    std::memcpy(c->cut_counts_b, m->cut_counts_b, sizeof c->cut_counts_b);
    std::memcpy(c->family_tries, m->family_tries, sizeof c->family_tries);
    std::memcpy(c->family_successes, m->family_successes, sizeof c->family_successes);
    c->bound_value = m->bound_value;
    c->unsettled_bound = m->unsettled_bound;
    c->node_relax_ticks = m->node_relax_ticks;
}

// With cuts, the whole settings block is the master's. Without them, the listed families are set
// to -1, and the remaining fields stay as bc_state_alloc and copy_scalars left them. A new cut
// family needs an entry in the list, or a clone made without cuts will not have it set to -1.
void cut_settings(mip_solve_state* c, const mip_solve_state* m, bool no_cuts) {
    const std::int32_t probing = c->cuts.probing;
    if (!no_cuts) {
        c->cuts = m->cuts;
        c->cuts.probing = probing;
        return;
    }
    for (std::int32_t* w : {&c->cuts.covers, &c->cuts.bqp_cuts, &c->cuts.rlt_cuts, &c->cuts.cliques,
                            &c->cuts.cover_mir, &c->cuts.flow_covers, &c->cuts.flow_paths, &c->cuts.implied_bounds,
                            &c->cuts.local_implied, &c->cuts.gub_covers, &c->cuts.gomory, &c->cuts.disjunctive,
                            &c->cuts.mir, &c->cuts.cover_family, &c->cuts.tightening, &c->cuts.obj_disjunction,
                            &c->cuts.zero_half, &c->cuts.mcf, &c->cuts.lift_project})
        *w = -1;
    c->cuts.local_implied_factor = 1.0;
}

// Incumbent store, search pool, heuristic statistics and the cutoff
// fixing table, all copies.
int clone_incumbents(zlmenv* env, zlmlp* problem, mip_solve_state* c, mip_solve_state* m, int mode) {
    const bool independent = (mode & kCloneIndependent) != 0;
    if (m->incumbents != nullptr) {
        if (int rc = inc_store_clone(env, m->incumbents, &c->incumbents); rc != 0) return rc;
        // The history is dropped only for an independent clone whose mode has none of these three
        // bits. The test does not look at kCloneNoImplications, so that bit alone does not keep
        // the history.
        if (independent && (mode & (kCloneNoCuts | kCloneNoCliques | kCloneBorrowImplications)) == 0)
            inc_clear_history(c->incumbents);
        // The copied store has to refer to this clone and its problem, not to the master's, so
        // both are attached after the copy is made.
        inc_attach_state(c->incumbents, c);
        inc_attach_cutoff_problem(c->incumbents, problem, independent ? 1 : 0);
    }
    if (m->pool != nullptr) {
        if (int rc = pool_clone_worker(env, problem, &c->pool, m->pool); rc != 0) return rc;
    }
    // No heuristic record is made here; the values go into the one that c already holds.
    heur_stats_copy(m->heur, c->heur);
    if (m->cutoff_table != nullptr) return branch_cft_clone(env, &c->cutoff_table, m->cutoff_table);
    return 0;
}

// Copies the pools that the master has; one that is missing there stays missing in the clone. Each
// copy goes straight into c, so when a later one fails the caller's bc_state_destroy finds those
// already made. The caller skips this function for a clone without cuts, which then gets neither
// the pools nor the two borrowed parts at the end.
int clone_cut_pools(zlmenv* env, mip_solve_state* c, mip_solve_state* m, bool independent) {
    const int link = independent ? 1 : 0;
    if (m->cut_set_second != nullptr) {
        if (int rc = cpool_set_clone(env, m->cut_set_second, link, 1, 0, &c->cut_set_second); rc != 0) return rc;
    }
    if (m->cut_set_shared != nullptr) {
        if (int rc = cpool_set_clone(env, m->cut_set_shared, link, 0, 0, &c->cut_set_shared); rc != 0) return rc;
    }
    if (m->user_cut_pool != nullptr) {
        if (int rc = cpool_clone(env, m->user_cut_pool, link, 1, &c->user_cut_pool); rc != 0) return rc;
    }
    // Each worker purges into a purged-cut pool of its own.
    if (m->purged_cuts != nullptr) {
        if (int rc = cpool_clone(env, m->purged_cuts, 1, 1, &c->purged_cuts); rc != 0) return rc;
    }
    if (m->lazy_pool != nullptr) {
        if (int rc = cpool_clone(env, m->lazy_pool, link, 0, &c->lazy_pool); rc != 0) return rc;
    }
    // Only a worker shares the cover and MCF data; an independent clone is left without them.
    if (!independent) {
        bc_part_borrow(&c->parts[kPartCoverData], &m->parts[kPartCoverData]);
        bc_part_borrow(&c->parts[kPartMcfData], &m->parts[kPartMcfData]);
    }
    return 0;
}

// The slots the root fills and nobody changes afterwards. An independent
// clone copies those whose length the state knows (the type copies, the
// row classes and counts, the column marks) and borrows the others, which
// no thread writes.
void share_parts(zlmenv* env, mip_solve_state* c, mip_solve_state* m, bool independent, copy_work* w,
                 int* status) {
    const std::uint64_t n = m->problem_cols > 0 ? static_cast<std::uint64_t>(m->problem_cols) : 0;
    const std::uint64_t ext = m->global_count > 0 ? static_cast<std::uint64_t>(m->global_count) : 0;
    // The extended arrays cover the columns followed by the rows, so the row count is the
    // difference. With global_count 150 and problem_cols 100 there are 50 rows, and an independent
    // clone copies 100 and 150 bytes of types and 50 * 4 = 200 bytes of row classes. When
    // global_count does not exceed the columns, rows is 0 and the row classes are borrowed.
    const std::uint64_t rows = ext > n ? ext - n : 0;
    copy_or_borrow(env, &c->parts[kPartTypeCopy], &m->parts[kPartTypeCopy], independent, n, w, status);
    copy_or_borrow(env, &c->parts[kPartExtTypeCopy], &m->parts[kPartExtTypeCopy], independent && ext > 0, ext, w,
                   status);
    copy_or_borrow(env, &c->parts[kPartRowClasses], &m->parts[kPartRowClasses], independent && rows > 0,
                   rows * sizeof(std::int32_t), w, status);
    copy_or_borrow(env, &c->parts[kPartRowClassCounts], &m->parts[kPartRowClassCounts], independent,
                   16 * sizeof(std::int32_t), w, status);
    copy_or_borrow(env, &c->parts[kPartColumnMarks], &m->parts[kPartColumnMarks], independent,
                   n * sizeof(std::int32_t), w, status);
    if (*status != 0) return;
    // These parts are borrowed in both modes, so a thread that wrote to one of them through its
    // clone would change it for the master and the other clones as well.
    for (int k : {kPartLongRowsA, kPartRowWork, kPartBoundRows, kPartLongRowsB, kPartLongBegin, kPartLongIndex,
                  kPartLongValue, kPartValueLattice, kPartBinaryRows, kPartCutGraph, kPartQcData,
                  kPartRowBegin, kPartRowEnd, kPartRowThird, kPartRowCol, kPartRowValue, kPartRowSixth,
                  kPartRowStoreA, kPartRowStoreB, kPartRowStoreC, kPartRowStoreD})
        bc_part_borrow(&c->parts[k], &m->parts[k]);
    // The BQP separator gives "bqplp" a point of its own on every call:
    // each copy of the state works on a copy of it.
    if (const auto* bqp = static_cast<const miqp_bqp*>(m->parts[kPartBqpLp].current); bqp != nullptr) {
        miqp_bqp* copy = nullptr;
        *status = miqp_bqp_clone(env, &copy, bqp);
        if (*status != 0) return;
        bc_part_set_bqp_lp(env, c, copy);
    }
    // Branch data and root implications go to workers only; an independent clone starts without
    // them.
    if (!independent) {
        bc_part_borrow(&c->parts[kPartBranchData], &m->parts[kPartBranchData]);
        bc_part_borrow(&c->parts[kPartRootImplications], &m->parts[kPartRootImplications]);
    }
    // The row view and the root structures of bound propagation.
    c->rv_ncols = m->rv_ncols;
    c->rv_nrows = m->rv_nrows;
    c->rv_nnz = m->rv_nnz;
    c->rv_nentries = m->rv_nentries;
    c->obj_count = m->obj_count;
    c->obj_const = m->obj_const;
    // Each member pointer picks the same slot in clone and master, so one loop serves them all.
    // The counts copied just above describe these arrays and must come from the same master under
    // the same lock, otherwise a loop over the borrowed arrays could run with the wrong length.
    for (auto slot : {&mip_solve_state::row_begin, &mip_solve_state::row_end, &mip_solve_state::row_end_slack,
                      &mip_solve_state::row_col, &mip_solve_state::row_val, &mip_solve_state::row_norm,
                      &mip_solve_state::obj_col, &mip_solve_state::obj_val, &mip_solve_state::col_sos_begin,
                      &mip_solve_state::col_sos, &mip_solve_state::ext_types, &mip_solve_state::clique_rows,
                      &mip_solve_state::cone_record_slot,
                      &mip_solve_state::col_branch_row, &mip_solve_state::long_row_store,
                      &mip_solve_state::dominance, &mip_solve_state::mcf_networks})
        bc_slot_borrow(&(c->*slot), &(m->*slot));
}

int clone_tables(zlmenv* env, zlmlp* problem, mip_solve_state* c, mip_solve_state* m, int mode,
                 detclock* ticks) {
    const bool independent = (mode & kCloneIndependent) != 0;
    if (m->tree != nullptr) {
        if (int rc = tree_clone(env, &c->tree, m->tree); rc != 0) return rc;
        // An independent clone's tree is cut loose from the master's tree, while a worker's tree
        // keeps the link that tree_clone gave it.
        if (independent) c->tree->master = nullptr;
    }
    if (int rc = pc_table_clone(env, &c->pc_table, problem, m->pc_table); rc != 0) return rc;
    int status = 0;
    if (m->sos_maxima != nullptr) {
        c->sos_maxima = sos_maxima_clone(env, m->sos_maxima, &status);
        if (status != 0) return status;
    }
    // Without cliques the clone still gets a table, an empty one sized for the problem's columns,
    // even when the master has none. Otherwise a missing master table leaves the clone without
    // one.
    if ((mode & kCloneNoCliques) != 0) {
        if (int rc = clq_create(env, &c->root_cliques, problem->data->ncols, 0, ticks); rc != 0) return rc;
    } else if (m->root_cliques != nullptr) {
        if (int rc = clq_copy(env, &c->root_cliques, m->root_cliques, independent ? 1 : 0, ticks); rc != 0)
            return rc;
    }
    const auto* impl = static_cast<const implication_table*>(m->parts[kPartImplTable].current);
    // The bits are tested in this order, so kCloneNoImplications wins when both are set. It gives
    // a new table sized by the problem's rows and columns; borrowing shares the master's table;
    // with neither bit the clone gets a copy, or nothing if the master has no table.
    if ((mode & kCloneNoImplications) != 0) {
        implication_table* t = nullptr;
        if (int rc = impl_create(env, &t, problem->data->nrows, problem->data->ncols); rc != 0) return rc;
        bc_part_set_impl_table(env, c, t);
    } else if ((mode & kCloneBorrowImplications) != 0) {
        bc_part_borrow(&c->parts[kPartImplTable], &m->parts[kPartImplTable]);
    } else if (impl != nullptr) {
        implication_table* t = nullptr;
        if (int rc = impl_clone(env, &t, impl); rc != 0) return rc;
        bc_part_set_impl_table(env, c, t);
    }
    return 0;
}

// Search statistics and condition statistics: copies of the master's.
int clone_statistics(zlmenv* env, mip_solve_state* c, mip_solve_state* m) {
    if (m->stats != nullptr) {
        mip_search_stats* copy = nullptr;
        if (int rc = mipprog_stats_clone(env, m->stats, &copy); rc != 0) return rc;
        bc_part_set_search_stats(env, c, copy);
        // The part and this direct pointer name the same copy, so whoever replaces one must
        // replace the other.
        c->stats = copy;
    }
    for (int k = 0; k < 2; ++k) {
        if (m->shared_counts[k] == nullptr) continue;
        if (int rc = mipprog_counters_clone(env, &c->shared_counts[k], m->shared_counts[k]); rc != 0) return rc;
    }
    if (m->kappa != nullptr) {
        int status = 0;
        mipprog_kappa* k = mipprog_kappa_clone(env, m->kappa, &status);
        // A null result with a zero status is still a failure and is reported as lack of memory,
        // so the caller does not take it for success.
        if (k == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
        // The clone may already hold a record from its allocation, which is freed before the new
        // one takes its place. The new one is stored before the status is tested, so that on an
        // error bc_state_destroy can still reach it.
        mipprog_kappa_free(env, &c->kappa);
        c->kappa = k;
        if (status != 0) return status;
    }
    return 0;
}

int clone_bounds(zlmenv* env, mip_solve_state* c, mip_solve_state* m, bool independent, copy_work* w) {
    // The clone's own bound: the master's best bound for an independent
    // clone, none for a worker, which publishes its own.
    mipprog_set_bound(c->bounds, independent && m->bounds != nullptr ? mipprog_best_bound(m->bounds) : kNoValue);
    int status = 0;
    // The bound arrays are copied only as a pair with a known length. global_count is set even if
    // a copy fails, which does no harm because the nonzero status makes the caller destroy the
    // clone.
    if (m->global_lb != nullptr && m->global_ub != nullptr && m->global_count > 0) {
        const std::uint64_t bytes = sizeof(double) * static_cast<std::uint64_t>(m->global_count);
        c->global_lb = static_cast<double*>(copy_block(env, m->global_lb, bytes, w, &status));
        c->global_ub = static_cast<double*>(copy_block(env, m->global_ub, bytes, w, &status));
        c->global_count = m->global_count;
    }
    if (m->row_cut_flags != nullptr && m->row_cut_flags_count > 0) {
        const std::uint64_t bytes = sizeof(std::uint32_t) * static_cast<std::uint64_t>(m->row_cut_flags_count);
        c->row_cut_flags = static_cast<std::uint32_t*>(copy_block(env, m->row_cut_flags, bytes, w, &status));
        c->row_cut_flags_count = m->row_cut_flags_count;
    }
    return status;
}

}  // namespace

// Builds a clone of master for one thread, or returns null with the reason in status. Memory comes
// from env, while the work is charged to the clock of tick_env. The steps run in a chain on rc:
// after the first failure the rest are skipped and the half-built clone is destroyed.
mip_solve_state* bc_state_clone(zlmenv* tick_env, zlmenv* env, zlmlp* problem, mip_solve_state* master, int mode,
                                int* status) {
    *status = 0;
    if (master == nullptr || problem == nullptr || !lp_is_valid(problem)) {
        *status = ZLMERR_NULL_POINTER;
        return nullptr;
    }
    // Taken only after the null checks, since it uses master. It is held until every return below,
    // so all parts are copied from one consistent state, and a failed clone is destroyed while the
    // master is still locked.
    state_read_guard hold(env, master);
    mip_solve_state* c = bc_state_alloc(env, problem, status);
    if (c == nullptr) return nullptr;
    const bool independent = (mode & kCloneIndependent) != 0;
    const bool no_cuts = (mode & kCloneNoCuts) != 0;
    detclock* ticks = clk_current(tick_env);
    copy_work w;
    copy_scalars(c, master);
    cut_settings(c, master, no_cuts);
    int rc = clone_bounds(env, c, master, independent, &w);
    if (rc == 0) rc = clone_incumbents(env, problem, c, master, mode);
    // share_parts returns nothing and reports through rc, which is 0 on entry as its sticky status
    // requires.
    if (rc == 0) share_parts(env, c, master, independent, &w, &rc);
    if (rc == 0 && !no_cuts) rc = clone_cut_pools(env, c, master, independent);
    if (rc == 0) rc = clone_tables(env, problem, c, master, mode, ticks);
    if (rc == 0) rc = clone_statistics(env, c, master);
    w.bytes += sizeof(mip_solve_state);
    // Charged before rc is tested, so a clone that fails halfway still pays for the bytes it
    // copied.
    clk_charge(ticks, w.units());
    if (rc != 0) {
        bc_state_destroy(env, &c);
        *status = rc;
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------- merge

bc_merge_record* bc_merge_record_create(zlmenv* tick_env, zlmenv* env, mip_solve_state* state, int* status) {
    *status = 0;
    if (state == nullptr) {
        *status = ZLMERR_NULL_POINTER;
        return nullptr;
    }
    state_read_guard hold(env, state);
    // The zeroed memory leaves every pointer in the record null, which bc_merge_record_free
    // depends on when a later step fails.
    auto* r = static_cast<bc_merge_record*>(mem_env_calloc(env, 1, sizeof(bc_merge_record)));
    if (r == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // The record starts with no fault, whatever the state holds; bc_merge_add brings one in later.
    node_lp_fault_clear(&r->fault);
    // From here on the record is a snapshot of the counters. It serves as the base of the next
    // merge, so it must be taken while master and clone still agree on these values.
    r->progress = state->progress;
    r->summary = state->summary;
    std::memcpy(r->cut_a, state->cut_counts_a, sizeof r->cut_a);
    std::memcpy(r->cut_b, state->cut_counts_b, sizeof r->cut_b);
    r->bound_value = state->bound_value;
    r->relax_ticks = state->node_relax_ticks;
    int rc = 0;
    if (state->heur != nullptr) {
        rc = heur_stats_create(env, &r->heur);
        if (rc == 0) heur_stats_copy(state->heur, r->heur);
    }
    for (int k = 0; k < 2 && rc == 0; ++k)
        if (state->shared_counts[k] != nullptr) rc = mipprog_counters_clone(env, &r->counters[k], state->shared_counts[k]);
    if (rc == 0 && state->kappa != nullptr) {
        r->kappa = mipprog_kappa_clone(env, state->kappa, &rc);
        if (r->kappa == nullptr && rc == 0) rc = ZLMERR_NO_MEMORY;
    }
    clk_charge(clk_current(tick_env), sizeof(bc_merge_record) / 4);
    if (rc != 0) {
        bc_merge_record_free(env, &r);
        *status = rc;
        return nullptr;
    }
    return r;
}

// Also called on a half-built record, where some pointers are still null, so the calls below get
// the address of a null pointer in that case. The parts go first, because the record that holds
// them is freed last.
void bc_merge_record_free(zlmenv* env, bc_merge_record** record) {
    if (record == nullptr || *record == nullptr) return;
    bc_merge_record* r = *record;
    heur_stats_free(env, &r->heur);
    // The loop variable is a reference, so the address passed on is that of the record's own field
    // and not of a local copy.
    for (shared_counters*& c : r->counters) mipprog_counters_free(env, &c);
    mipprog_kappa_free(env, &r->kappa);
    mem_free_env(env, record);
}

namespace {

// The merged part of the progress record: every counter but the open-node
// count, and the node-LP choice statistics. sign +1 adds from into to, -1
// subtracts it.
void progress_apply(bc_progress* to, const bc_progress* from, int sign) {
    // bc_merge_store writes these same fields back one by one. A counter added here must be added
    // there too, or after a merge the states would keep only their change since the last one.
    to->nodes += sign * from->nodes;
    to->children += sign * from->children;
    to->fourth += sign * from->fourth;
    to->node_iterations += sign * from->node_iterations;
    to->further[0] += sign * from->further[0];
    to->further[1] += sign * from->further[1];
    to->value += sign * from->value;
    for (int k = 0; k < kLpChoiceKinds; ++k) {
        to->lp_choice.count[k] += sign * from->lp_choice.count[k];
        to->lp_choice.ticks[k] += sign * from->lp_choice.ticks[k];
        to->lp_choice.iterations[k] += sign * from->lp_choice.iterations[k];
    }
}

}  // namespace

// Turns the state's totals into changes since the base in the record. Until bc_merge_store puts
// totals back, the state's counters are not usable. No lock is taken in this or the other merge
// functions, so the caller has to keep other threads away from the state.
void bc_merge_subtract(zlmenv* env, bc_merge_record* r, mip_solve_state* s, worker_slot* worker) {
    (void)env;
    (void)worker;  // the worker's bound-row set has nothing to catch up with yet
    progress_apply(&s->progress, &r->progress, -1);
    s->node_relax_ticks -= r->relax_ticks;
    heur_stats_subtract(r->heur, s->heur);
    for (int i = 0; i < kCutKinds; ++i) {
        // A kind whose second counter grew keeps its first counter whole,
        // complemented to say so; otherwise the first counter is a delta too.
        s->cut_counts_b[i] -= r->cut_b[i];
        // The test needs the change in the second counter, so that subtraction comes first. With a
        // base of 5 and 2, a state at 9 and 3 has a change of 1 and its first counter becomes -10.
        // Complementing makes even a whole value of 0 negative (-1), so the sign alone tells the
        // two cases apart, provided that plain changes are not negative.
        if (s->cut_counts_b[i] > 0) s->cut_counts_a[i] = -s->cut_counts_a[i] - 1;
        else s->cut_counts_a[i] -= r->cut_a[i];
    }
    if (s->kappa != nullptr && r->kappa != nullptr) mipprog_kappa_subtract(r->kappa, s->kappa);
    for (int k = 0; k < 2; ++k)
        if (s->shared_counts[k] != nullptr && r->counters[k] != nullptr)
            mipprog_counters_subtract(r->counters[k], s->shared_counts[k]);
}

// Adds a state's changes to the record and must follow bc_merge_subtract on that state; adding
// full totals would count the base twice.
int bc_merge_add(zlmenv* env, bc_merge_record* r, const mip_solve_state* s) {
    (void)env;
    if (s->kappa != nullptr && r->kappa != nullptr) mipprog_kappa_add_from(r->kappa, s->kappa);
    heur_stats_add(r->heur, s->heur);
    progress_apply(&r->progress, &s->progress, +1);
    r->relax_ticks += s->node_relax_ticks;
    // A later fault replaces an earlier one, so in bc_merge_states the clone's fault wins over the
    // master's.
    if (node_lp_fault_present(&s->fault)) node_lp_fault_copy(&r->fault, &s->fault);
    // These two are limits and not counters: the largest and the smallest are kept, and the
    // subtraction leaves them alone.
    r->summary.restart_node_limit = std::max(r->summary.restart_node_limit, s->summary.restart_node_limit);
    r->summary.gap_fraction = std::min(r->summary.gap_fraction, s->summary.gap_fraction);
    for (int i = 0; i < kCutKinds; ++i) {
        r->cut_b[i] += s->cut_counts_b[i];
        // Undoes the complement: -10 gives 10 - 1 = 9, which replaces the record's value instead
        // of being added to it. If both sides send a whole value, the one added last stays.
        if (s->cut_counts_a[i] < 0) r->cut_a[i] = -s->cut_counts_a[i] - 1;
        else r->cut_a[i] += s->cut_counts_a[i];
    }
    for (int k = 0; k < 2; ++k)
        if (s->shared_counts[k] != nullptr && r->counters[k] != nullptr)
            mipprog_counters_add_from(r->counters[k], s->shared_counts[k]);
    return 0;
}

// Writes the record's totals into the state in place of the changes left by bc_merge_subtract.
// Counter sets and kappa are filled in place, and only where both sides have them.
int bc_merge_store(zlmenv* env, const bc_merge_record* r, mip_solve_state* s, worker_slot* worker) {
    (void)env;
    (void)worker;
    s->bound_value = std::min(s->bound_value, r->bound_value);
    if (r->heur != nullptr) heur_stats_copy(r->heur, s->heur);
    for (int k = 0; k < 2; ++k)
        if (s->shared_counts[k] != nullptr && r->counters[k] != nullptr)
            mipprog_counters_copy_values(r->counters[k], s->shared_counts[k]);
    s->summary.restart_node_limit = r->summary.restart_node_limit;
    s->summary.gap_fraction = r->summary.gap_fraction;
    s->progress.nodes = r->progress.nodes;
    s->progress.children = r->progress.children;
    // The open-node count takes no part in the subtraction or addition, so this writes whatever
    // the record holds at that moment, and the state's own count is lost.
    s->progress.open_nodes = r->progress.open_nodes;
    s->progress.fourth = r->progress.fourth;
    s->progress.node_iterations = r->progress.node_iterations;
    s->progress.further[0] = r->progress.further[0];
    s->progress.further[1] = r->progress.further[1];
    s->progress.value = r->progress.value;
    s->progress.lp_choice = r->progress.lp_choice;
    s->node_relax_ticks = r->relax_ticks;
    // This also clears the complemented values that the subtraction left in the state's first
    // counters.
    std::memcpy(s->cut_counts_a, r->cut_a, sizeof r->cut_a);
    std::memcpy(s->cut_counts_b, r->cut_b, sizeof r->cut_b);
    if (s->kappa != nullptr && r->kappa != nullptr) mipprog_kappa_copy_values(r->kappa, s->kappa);
    return 0;
}

// Brings master and clone to the same totals. With a base of 100 nodes, a master at 130 and a
// clone at 120, the changes are 30 and 20, and the record and both states end at 150. The record
// then equals both states in these counters and can be the base of the next merge.
void bc_merge_states(zlmenv* env, bc_merge_record* r, mip_solve_state* master, mip_solve_state* clone,
                     worker_slot* worker) {
    // Both subtractions must come before the first addition, because bc_merge_add changes the base
    // they subtract.
    bc_merge_subtract(env, r, master, nullptr);
    bc_merge_subtract(env, r, clone, worker);
    bc_merge_add(env, r, master);
    bc_merge_add(env, r, clone);
    bc_merge_store(env, r, master, nullptr);
    bc_merge_store(env, r, clone, worker);
}

// Merges two 3-bit fields of each row's word, bits 6 to 8 and 9 to 11, by keeping the smaller
// value of each. Fields 5 and 2 in the master with 3 and 4 in the clone give 3 and 2: words 1344
// and 2240 become 1216. Both arrays need at least count entries. Without a master, a clone or any
// rows, nothing is changed or charged.
void bc_row_flags_merge(std::int32_t count, std::uint32_t* master, std::uint32_t* clone, std::uint64_t* ticks) {
    if (master == nullptr || count <= 0) return;
    if (clone != nullptr) {
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t w = master[i];
            for (int shift : {6, 9}) {
                const std::uint32_t mask = 7u << shift;
                // Both sides are masked at the same position, so comparing them unshifted gives
                // the same order as comparing the field values.
                const std::uint32_t field = std::min(w & mask, clone[i] & mask);
                w = (w & ~mask) | field;
            }
            master[i] = w;
        }
        // The clone takes the master's whole words, so its own bits outside the two fields are
        // overwritten.
        std::memcpy(clone, master, sizeof(std::uint32_t) * static_cast<std::uint64_t>(count));
        if (ticks != nullptr) *ticks += 7 * static_cast<std::uint64_t>(count);
    }
}

}  // namespace zelmo
