// The Benders partition of a problem's columns: read from the caller's
// "zlmBendersPartition" annotation or made by the automatic rule (integer
// columns to the master, continuous ones to one subproblem), refined into
// independent blocks, and written back as an annotation.
#include <algorithm>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/xml/annotations.hpp"
#include "mip/benders/benders.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kAnnoColumns = 1;

void warn(zlmenv* env, const char* text) { chan_print(env, env->channel[kChanWarning], "%s", text); }

// The record's partition array, made exclusive to this record: a clone's
// copy shares the array with its source, and a new read must not write
// into what the source still uses.
int writable_partition(zlmenv* env, benders_record* r, std::int32_t n) {
    if (r->partition != nullptr && (r->owns & kBendOwnsPartition) != 0 && bend_partition_exclusive(r->partition))
        return 0;
    if ((r->owns & kBendOwnsPartition) != 0) bend_partition_release(env, &r->partition);
    r->partition = nullptr;
    r->owns = static_cast<std::uint8_t>(r->owns & ~kBendOwnsPartition);
    r->partition = bend_partition_alloc(env, n);
    if (r->partition == nullptr) return ZLMERR_NO_MEMORY;
    r->owns |= kBendOwnsPartition;
    return 0;
}

// Masters and subproblems as the caller's annotation gives them. 0, 2002,
// or the lookup's own failure.
int read_annotation_values(zlmenv* env, zlmlp* lp, int index, std::int32_t* partition, std::int32_t* largest) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    env_array<std::int64_t> values(env, n);
    if (values.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0)
        if (int rc = anno_get_long_values(env, lp, index, kAnnoColumns, values.p, 0, n - 1); rc != 0) return rc;
    bool master = false, sub = false;
    int status = 0;
    *largest = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const auto v = static_cast<std::uint64_t>(values[j]);
        // Negative values read as huge unsigned numbers and fail the same test.
        if (v >= kBendValueLimit) return ZLMERR_BAD_DECOMPOSITION;
        partition[j] = static_cast<std::int32_t>(v);
        if (v == 0) {
            master = true;
        } else {
            sub = true;
            // Only continuous columns may leave the master.
            if (d->ctype != nullptr && d->ctype[j] != 'C') status = ZLMERR_BAD_DECOMPOSITION;
        }
        *largest = std::max(*largest, partition[j]);
    }
    if (!master || !sub) status = ZLMERR_BAD_DECOMPOSITION;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    return status;
}

}  // namespace

int benders_read_partition(zlmenv* env, zlmlp* lp, int read_annotation, int strict) {
    if (lp->benders == nullptr)
        if (int rc = bend_record_create(env, &lp->benders); rc != 0) return rc;
    benders_record* r = lp->benders;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    r->count = 0;
    if (int rc = writable_partition(env, r, n); rc != 0) return rc;
    if (read_annotation != 0) {
        int index = -1;
        int status = anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, &index);
        if (status == 1210) status = ZLMERR_NO_DECOMPOSITION;
        std::int32_t largest = 0;
        if (status == 0) status = read_annotation_values(env, lp, index, r->partition, &largest);
        if (strict != 0 && status != 0) return status;
        if (status != 0 && status != ZLMERR_NO_DECOMPOSITION) return status;
        if (status == 0) {
            r->count = largest;
            return 0;
        }
    }
    // The automatic rule needs column types to tell the master from the
    // subproblem; a continuous problem has none and no decomposition.
    if (d->ctype == nullptr) return ZLMERR_NO_DECOMPOSITION;
    std::int32_t continuous = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        r->partition[j] = d->ctype[j] == 'C' ? 1 : 0;
        continuous += r->partition[j];
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    if (continuous > 0 && continuous < n) {
        r->count = 1;
        return 0;
    }
    warn(env, continuous == n ? "BENDERS WARNING: no integer variables\n" : "BENDERS WARNING: no continuous variables\n");
    return ZLMERR_NO_DECOMPOSITION;
}

int bend_split_blocks(zlmenv* env, zlmlp* lp, int* count, int* partition) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    env_array<std::int32_t> labels(env, static_cast<std::int64_t>(n) + m);
    env_array<std::int32_t> col_counts(env, static_cast<std::int64_t>(n) + 1);
    env_array<std::int32_t> row_counts(env, static_cast<std::int64_t>(n) + 1);
    env_array<std::int32_t> mask(env, n);
    if (labels.p == nullptr || col_counts.p == nullptr || row_counts.p == nullptr || mask.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) mask[j] = partition[j] == kBendMasterValue ? 1 : 0;
    const mip_solve_state* state = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    std::int32_t blocks = 0, largest = -1;
    if (int rc = heur_find_components(env, lp, state, mask.p, &blocks, &largest, labels.p, col_counts.p,
                                      row_counts.p);
        rc != 0)
        return rc;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    if (blocks <= 0) {
        warn(env, "BENDERS WARNING: All non master variables are fixed!!\n");
        *count = 1;
        return ZLMERR_BAD_DECOMPOSITION;
    }
    // Fixed non-master columns carry label 0 and thereby join the master.
    std::copy(labels.p, labels.p + n, partition);
    *count = blocks;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

namespace {

// Writes one value per column as the "zlmBendersPartition" annotation,
// creating it when the problem has none.
int store_values(zlmenv* env, zlmlp* lp, const std::int32_t* values, std::uint64_t units_per_column) {
    const std::int32_t n = lp->data->ncols;
    int index = -1;
    int rc = anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, &index);
    if (rc == 1210) {
        rc = anno_new_long(env, lp, ZLM_BENDERS_ANNOTATION, 0);
        if (rc == 0) rc = anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, &index);
    }
    if (rc != 0) return rc;
    env_array<int> indices(env, n);
    env_array<std::int64_t> wide(env, n);
    if (indices.p == nullptr || wide.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        indices[j] = j;
        wide[j] = values[j];
    }
    clk_charge_env(env, units_per_column * static_cast<std::uint64_t>(n));
    return n > 0 ? anno_set_long_values(env, lp, index, kAnnoColumns, n, indices.p, wide.p) : 0;
}

}  // namespace

int bend_store_partition_annotation(zlmenv* env, zlmlp* lp, const bend_model* model) {
    if (model == nullptr || model->column_block == nullptr) return ZLMERR_NULL_POINTER;
    return store_values(env, lp, model->column_block, 3);
}

int bend_make_partition_annotation(zlmenv* env, zlmlp* lp) {
    int index = -1;
    if (int rc = anno_find_long(env, lp, ZLM_BENDERS_ANNOTATION, &index); rc != 1210) return rc;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    env_array<std::int32_t> partition(env, n);
    if (partition.p == nullptr) return ZLMERR_NO_MEMORY;
    // Without column types every column is continuous: the same values and
    // the same warning as for a problem whose columns are all 'C', rather
    // than whatever the buffer held.
    std::int32_t continuous = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        partition[j] = d->ctype == nullptr || d->ctype[j] == 'C' ? 1 : 0;
        continuous += partition[j];
    }
    if (continuous > 0 && continuous < n) {
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
        int count = 1;
        if (int rc = bend_split_blocks(env, lp, &count, partition.p); rc != 0) return rc;
    } else if (continuous == 0) {
        warn(env, "BENDERS WARNING: no continuous variables\n");
    } else {
        warn(env, "BENDERS WARNING: no integer variables\n");
    }
    return store_values(env, lp, partition.p, 2);
}

}  // namespace zelmo
