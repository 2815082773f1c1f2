// The Benders record of a problem: its constructors and copies, its
// release, the predicates the MIP code asks, and the display settings the
// Benders code silences around nested solves.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

// The partition's reference count sits in one 8-byte word in front of the
// array, so the array keeps the int32 layout every reader expects.
std::int64_t* partition_header(const std::int32_t* partition) {
    return reinterpret_cast<std::int64_t*>(const_cast<std::int32_t*>(partition)) - 1;
}

// Display settings silenced around nested solves: the presolve outcome
// messages, the simplex, barrier, network and sifting displays.
constexpr int kDisplayParams[5] = {1043, 1019, 3010, 5005, 1076};

}  // namespace

std::int32_t* bend_partition_alloc(zlmenv* env, std::int32_t n) {
    auto* block = blk_calloc<std::int64_t>(env_allocator(env), 1 + (std::max<std::int64_t>(n, 1) + 1) / 2);
    if (block == nullptr) return nullptr;
    block[0] = 1;
    return reinterpret_cast<std::int32_t*>(block + 1);
}

void bend_partition_retain(std::int32_t* partition) {
    if (partition != nullptr) __atomic_add_fetch(partition_header(partition), 1, __ATOMIC_RELAXED);
}

void bend_partition_release(zlmenv* env, std::int32_t** partition) {
    if (partition == nullptr || *partition == nullptr) return;
    std::int64_t* header = partition_header(*partition);
    if (__atomic_sub_fetch(header, 1, __ATOMIC_ACQ_REL) == 0) mem_free(env_allocator(env), header);
    *partition = nullptr;
}

int bend_partition_exclusive(const std::int32_t* partition) {
    return partition != nullptr && __atomic_load_n(partition_header(partition), __ATOMIC_ACQUIRE) == 1 ? 1 : 0;
}

int bend_partition_unshare(zlmenv* env, benders_record* record, std::int32_t n) {
    if (record->partition == nullptr || bend_partition_exclusive(record->partition)) return 0;
    std::int32_t* own = bend_partition_alloc(env, n);
    if (own == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(record->partition, record->partition + n, own);
    clk_charge_env(env, static_cast<std::uint64_t>(std::max(n, 0)));
    if ((record->owns & kBendOwnsPartition) != 0) bend_partition_release(env, &record->partition);
    record->partition = own;
    record->owns |= kBendOwnsPartition;
    return 0;
}

int bend_record_create(zlmenv* env, benders_record** out) {
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    *out = blk_calloc<benders_record>(env_allocator(env), 1);
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    (*out)->count = -1;
    return 0;
}

int bend_record_copy(zlmenv* env, benders_record** out, const benders_record* src) {
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    *out = nullptr;
    if (src == nullptr) return 0;
    auto* r = blk_calloc<benders_record>(env_allocator(env), 1);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    *r = *src;
    r->road = 0;
    // The copy holds a reference of its own to the partition (so it may be
    // freed before or after its source); everything else stays the
    // source's.
    r->owns = static_cast<std::uint8_t>(src->owns & kBendCarriedBits);
    if (r->partition != nullptr) {
        bend_partition_retain(r->partition);
        r->owns |= kBendOwnsPartition;
    }
    *out = r;
    return 0;
}

int bend_copy_record(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    if (src == nullptr || dst == nullptr) return ZLMERR_NULL_POINTER;
    benders_record* r = nullptr;
    if (int rc = bend_record_copy(env, &r, src->benders); rc != 0) return rc;
    if (r != nullptr) {
        r->core = nullptr;
        r->model = nullptr;
        r->decomposition = nullptr;
    }
    bend_free_record(env, &dst->benders);
    dst->benders = r;
    return 0;
}

void bend_model_free(zlmenv* env, bend_model** p) {
    if (p == nullptr || *p == nullptr) return;
    bend_model* m = *p;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &m->column_block);
    mem_free_and_null(a, &m->local_column);
    mem_free_and_null(a, &m->master_map);
    mem_free_and_null(a, &m->start_point);
    cpool_free(env, &m->cuts);
    cpool_free(env, &m->search_cuts);
    lp_free(env, &m->master);
    mem_free_and_null(a, p);
}

void bend_free_record(zlmenv* env, benders_record** record) {
    if (record == nullptr || *record == nullptr) return;
    benders_record* r = *record;
    mem_allocator* a = env_allocator(env);
    if ((r->owns & kBendOwnsPartition) != 0) bend_partition_release(env, &r->partition);
    if ((r->owns & kBendOwnsCore) != 0) mem_free_and_null(a, &r->core);
    if ((r->owns & kBendOwnsDecomposition) != 0) bend_free_decomposition(env, &r->decomposition);
    if ((r->owns & kBendOwnsModel) != 0) bend_model_free(env, &r->model);
    mem_free_and_null(a, record);
}

benders_decomposition* bend_record_decomposition(const benders_record* record) {
    return record != nullptr ? record->decomposition : nullptr;
}

int bend_is_original_problem(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr && lp->benders->internal == 0 ? 1 : 0;
}

int bend_is_internal_problem(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr && lp->benders->internal != 0 ? 1 : 0;
}

int bend_master_has_integers(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr && lp->benders->model != nullptr &&
                   lp->benders->model->master_integer != 0
               ? 1
               : 0;
}

int bend_decomposition_ready(const zlmlp* lp) {
    constexpr std::uint8_t both = kBendOwnsModel | kBendOwnsDecomposition;
    return bend_is_original_problem(lp) && (lp->benders->owns & both) == both ? 1 : 0;
}

namespace {

// The MIP solve state of the model's working problem when it is another
// problem than lp.
const mip_solve_state* working_state(const zlmlp* lp) {
    if (lp == nullptr || lp->benders == nullptr || lp->benders->model == nullptr) return nullptr;
    const zlmlp* w = lp->benders->model->working;
    if (w == nullptr || w == lp || w->mip == nullptr) return nullptr;
    return w->mip->solve_state;
}

}  // namespace

// The master's search starts with the effort and the bound of the Benders
// root phase on the working problem: its node and iteration totals, the
// ticks of its root and of its root relaxation solves, and the larger
// dual bound.
void bend_merge_master_stats(const zlmlp* lp, mip_solve_state* dst) {
    const mip_solve_state* s = working_state(lp);
    if (s == nullptr || dst == nullptr) return;
    dst->progress.nodes += s->progress.nodes;
    dst->progress.node_iterations += s->progress.node_iterations;
    dst->root_ticks += s->root_ticks;
    dst->root_relax_ticks += s->root_relax_ticks;
    dst->best_bound = std::max(dst->best_bound, s->best_bound);
}

void bend_original_sizes(const zlmlp* lp, int* rows, int* cols, std::int64_t* nonzeros) {
    const mip_solve_state* s = working_state(lp);
    // The state's root figures, or, before its root has recorded them, the
    // working problem's own (as the cut limits read a problem's own).
    const lp_data* d = s != nullptr ? lp->benders->model->working->data : nullptr;
    if (rows != nullptr) *rows = s == nullptr ? -1 : s->root_rows >= 0 ? s->root_rows : d->nrows;
    if (cols != nullptr) *cols = s == nullptr ? -1 : s->root_cols >= 0 ? s->root_cols : d->ncols;
    if (nonzeros != nullptr) {
        *nonzeros = s == nullptr ? -1 : s->root_nonzeros;
        if (s != nullptr && s->root_nonzeros < 0) {
            *nonzeros = 0;
            for (std::int32_t j = 0; j < d->ncols; ++j) *nonzeros += d->matcnt[j];
        }
    }
}

void bend_display_save(zlmenv* env, bend_display_set* s) {
    for (int i = 0; i < 5; ++i) s->values[i] = param_int(env, kDisplayParams[i]);
}

void bend_display_restore(zlmenv* env, const bend_display_set* s) {
    for (int i = 0; i < 5; ++i) param_store_int_unchecked(env, kDisplayParams[i], s->values[i]);
}

void bend_display_set_all(zlmenv* env, int value) {
    for (int id : kDisplayParams) param_store_int_unchecked(env, id, value);
}

}  // namespace zelmo
