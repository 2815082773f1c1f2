// The decomposition build: a working problem and its partition become a
// master problem (the rows of master columns only) and one subproblem LP
// per block (the rows that touch the block's columns). Each subproblem
// starts with a copy of every master column, objective 0, so that a cut
// round fixes the copies at the master point it separates; its own columns
// follow with the objective in minimisation form, and its 'L' rows are
// turned into 'G' rows.
//
// Everything is laid out in one pass over the column-wise matrix into
// arrays shared by all blocks, then each block's problem is copied in at
// once, so the build stays linear in the nonzeros however many blocks
// there are.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamPreInd = 1030;
// Blocks below this many rows or columns are not worth a subproblem.
constexpr std::int32_t kMinBlockSize = 3;
constexpr double kObjectiveZero = 1e-10;

void warn(zlmenv* env, const char* text) { chan_print(env, env->channel[kChanWarning], "%s", text); }

// A limit reached during the build answers as the MIP status of its cause.
int termination_as_mip(zlmenv* env) {
    const int rc = lim_check_termination(env);
    switch (rc) {
        case ZLM_STAT_ABORT_TIME_LIM: return ZLMMIP_TIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_DETTIME_LIM: return ZLMMIP_DETTIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_USER: return ZLMMIP_ABORT_INFEAS;
        default: return rc;
    }
}

}  // namespace

int bend_classify_rows(zlmenv* env, const zlmlp* lp, int count, const int* partition, int* row_block,
                       int* block_rows, int* block_columns, int* column_position) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::fill(block_rows, block_rows + count + 1, 0);
    std::fill(block_columns, block_columns + count + 1, 0);
    std::fill(row_block, row_block + m, 0);
    std::fill(column_position, column_position + n, -1);
    int status = 0;
    std::uint64_t work = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        const int b = partition[j];
        column_position[j] = block_columns[b]++;
        if (b == 0) continue;
        const std::int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
        work += static_cast<std::uint64_t>(end - beg);
        for (std::int64_t p = beg; p < end; ++p) {
            const std::int32_t r = d->matind[p];
            if (row_block[r] != 0 && row_block[r] != b) {
                status = ZLMERR_BAD_DECOMPOSITION;
                break;
            }
            row_block[r] = b;
        }
    }
    if (status == 0)
        for (std::int32_t r = 0; r < m; ++r) ++block_rows[row_block[r]];
    clk_charge_env(env, work);
    return status;
}

namespace {

// The build's scratch, freed on every path.
struct build_scratch {
    zlmenv* env;
    env_array<int> row_block, col_pos, block_rows, block_cols;
    build_scratch(zlmenv* e, std::int32_t m, std::int32_t n, int k)
        : env(e), row_block(e, m), col_pos(e, n), block_rows(e, k + 1), block_cols(e, k + 1) {}
    bool ok() const {
        return row_block.p != nullptr && col_pos.p != nullptr && block_rows.p != nullptr && block_cols.p != nullptr;
    }
};

// Drops blocks too small to stand alone (their columns join the master)
// and renumbers the others 1, 2, ... in order. 0, or 2002 when no block
// stays.
int merge_small_blocks(zlmenv* env, zlmlp* lp, int* count, int* partition, build_scratch& s, bool* changed) {
    const int k = *count;
    std::vector<int> renumber(static_cast<std::size_t>(k) + 1, 0);
    int kept = 0;
    for (int b = 1; b <= k; ++b)
        if (s.block_rows[b] >= kMinBlockSize && s.block_cols[b] >= kMinBlockSize) renumber[b] = ++kept;
    if (kept == 0) {
        warn(env, "BENDERS WARNING: no sub-problems left\n");
        return ZLMERR_BAD_DECOMPOSITION;
    }
    *changed = kept != k;
    if (!*changed) return 0;
    const std::int32_t n = lp->data->ncols;
    for (std::int32_t j = 0; j < n; ++j)
        if (partition[j] > 0) partition[j] = renumber[partition[j]];
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    *count = kept;
    return 0;
}

// One block's problem in the shared layout: column begins relative to the
// block's first entry.
struct block_layout {
    std::int32_t first_col;  // into the shared column arrays
    std::int32_t ncols;
    std::int32_t first_row;  // into the shared row arrays
    std::int32_t nrows;
    std::int64_t first_nz;
};

}  // namespace

int bend_build_decomposition(zlmenv* env, zlmlp* lp, int* count, int* partition, benders_decomposition** decomp_out,
                             bend_model** model_out) {
    *decomp_out = nullptr;
    *model_out = nullptr;
    int k = *count;
    if (k < 1) return 0;
    mem_allocator* a = env_allocator(env);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols, mrows = d->nrows;
    for (std::int32_t j = 0; j < n; ++j)
        if (partition[j] < 0 || partition[j] > k) return ZLMERR_BAD_DECOMPOSITION;

    auto* model = blk_calloc<bend_model>(a, 1);
    if (model == nullptr) return ZLMERR_NO_MEMORY;
    // The model is freed here on every failure; the decomposition goes to
    // the caller, who frees it with the record.
    struct model_guard {
        zlmenv* env;
        bend_model** m;
        ~model_guard() { bend_model_free(env, m); }
    } guard{env, &model};
    model->working = lp;
    int status = 0;
    model->master = lp_create(env, &status, "");
    if (model->master == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;

    build_scratch s(env, mrows, n, k);
    if (!s.ok()) return ZLMERR_NO_MEMORY;
    lp_unscale(env, lp);
    if (int rc = bend_classify_rows(env, lp, k, partition, s.row_block.p, s.block_rows.p, s.block_cols.p, s.col_pos.p);
        rc != 0)
        return rc;
    bool changed = false;
    if (int rc = merge_small_blocks(env, lp, &k, partition, s, &changed); rc != 0) return rc;
    if (changed) {
        *count = k;
        if (int rc = bend_classify_rows(env, lp, k, partition, s.row_block.p, s.block_rows.p, s.block_cols.p,
                                        s.col_pos.p);
            rc != 0)
            return rc;
    }
    const std::int32_t m = s.block_cols[0];
    if (m == 0) {
        warn(env, "BENDERS WARNING: empty master\n");
        return ZLMERR_BAD_DECOMPOSITION;
    }

    // Local columns: master columns keep their master index, subproblem
    // columns follow the m master-column copies of their block.
    env_array<std::int32_t> local(env, n), master_map(env, m), row_pos(env, mrows);
    if (local.p == nullptr || master_map.p == nullptr || row_pos.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        local[j] = partition[j] == 0 ? s.col_pos[j] : s.col_pos[j] + m;
        if (partition[j] == 0) master_map[s.col_pos[j]] = j;
    }
    {
        std::vector<std::int32_t> next(static_cast<std::size_t>(k) + 1, 0);
        for (std::int32_t r = 0; r < mrows; ++r) row_pos[r] = next[s.row_block[r]]++;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(mrows));
    if (int rc = termination_as_mip(env); rc != 0) return rc;

    benders_decomposition* decomp = nullptr;
    if (int rc = bend_decomposition_create(env, k, &decomp); rc != 0) return rc;
    *decomp_out = decomp;

    // Bounds: tightened by bound propagation when presolve is on.
    env_array<double> lb(env, n), ub(env, n);
    if (lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(d->lb, d->lb + n, lb.p);
    std::copy(d->ub, d->ub + n, ub.p);
    if (param_int(env, kParamPreInd) != 0)
        if (int rc = pre_basic_presolve(env, lp, lb.p, ub.p, nullptr); rc != 0) return rc;

    // Shared layout: block b's columns, rows and nonzeros lie together.
    std::vector<block_layout> blocks(static_cast<std::size_t>(k) + 1);
    std::int64_t total_cols = 0, total_rows = 0;
    for (int b = 0; b <= k; ++b) {
        blocks[b].first_col = static_cast<std::int32_t>(total_cols);
        blocks[b].ncols = b == 0 ? m : m + s.block_cols[b];
        blocks[b].first_row = static_cast<std::int32_t>(total_rows);
        blocks[b].nrows = s.block_rows[b];
        total_cols += blocks[b].ncols;
        total_rows += blocks[b].nrows;
    }
    if (total_cols > 2100000000) return ZLMERR_NO_MEMORY;
    const std::int64_t nnz = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
    env_array<std::int32_t> cnt(env, total_cols);
    env_array<std::int64_t> beg(env, total_cols);
    env_array<double> obj(env, total_cols), clb(env, total_cols), cub(env, total_cols);
    env_array<int> ind(env, std::max<std::int64_t>(nnz, 1));
    env_array<double> val(env, std::max<std::int64_t>(nnz, 1));
    env_array<double> rhs(env, total_rows);
    env_array<char> sense(env, total_rows);
    if (cnt.p == nullptr || beg.p == nullptr || obj.p == nullptr || clb.p == nullptr || cub.p == nullptr ||
        ind.p == nullptr || val.p == nullptr || rhs.p == nullptr || sense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    const bool col_names = lp_has_col_names(lp) != 0, row_names = lp_has_row_names(lp) != 0;
    env_array<char*> cname(env, col_names ? total_cols : 1), rname(env, row_names ? total_rows : 1);
    if (cname.p == nullptr || rname.p == nullptr) return ZLMERR_NO_MEMORY;

    // Rows at their block positions; 'L' rows of subproblems become 'G'.
    for (std::int32_t r = 0; r < mrows; ++r) {
        const int b = s.row_block[r];
        const std::int64_t at = blocks[b].first_row + row_pos[r];
        const bool flip = b > 0 && d->sense[r] == 'L';
        rhs[at] = flip ? -d->rhs[r] : d->rhs[r];
        sense[at] = flip ? 'G' : d->sense[r];
        if (row_names) rname[at] = d->rowname[r];
    }
    // Columns: a master column is itself in the master and a copy in every
    // subproblem; a subproblem column is one of its block's own columns.
    const double objsense = d->objsense;
    std::fill(cnt.p, cnt.p + total_cols, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const int b = partition[j];
        const std::int64_t e = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t p = d->matbeg[j]; p < e; ++p) {
            const int rb = b == 0 ? s.row_block[d->matind[p]] : b;
            ++cnt[blocks[rb].first_col + local[j]];
        }
    }
    std::int64_t nz_at = 0;
    for (int b = 0; b <= k; ++b) {
        blocks[b].first_nz = nz_at;
        std::int64_t at = 0;
        for (std::int32_t c = 0; c < blocks[b].ncols; ++c) {
            beg[blocks[b].first_col + c] = at;
            at += cnt[blocks[b].first_col + c];
        }
        nz_at += at;
    }
    std::fill(cnt.p, cnt.p + total_cols, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const int b = partition[j];
        auto place_column = [&](int target, double cost) {
            const std::int64_t c = blocks[target].first_col + local[j];
            obj[c] = cost;
            clb[c] = lb[j];
            cub[c] = ub[j];
            if (col_names) cname[c] = d->colname[j];
        };
        if (b == 0) {
            place_column(0, d->obj[j]);
            for (int t = 1; t <= k; ++t) place_column(t, 0.0);
        } else {
            place_column(b, objsense * d->obj[j]);
        }
        const std::int64_t e = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t p = d->matbeg[j]; p < e; ++p) {
            const std::int32_t r = d->matind[p];
            const int rb = b == 0 ? s.row_block[r] : b;
            const std::int64_t c = blocks[rb].first_col + local[j];
            const std::int64_t at = blocks[rb].first_nz + beg[c] + cnt[c]++;
            ind[at] = row_pos[r];
            val[at] = rb > 0 && d->sense[r] == 'L' ? -d->matval[p] : d->matval[p];
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(nnz) + 3 * static_cast<std::uint64_t>(total_cols) +
                            2 * static_cast<std::uint64_t>(total_rows));

    auto copy_block = [&](zlmlp* target, int b, int sense_of_target) {
        const block_layout& L = blocks[b];
        const std::int64_t c0 = L.first_col, r0 = L.first_row;
        return lp_copy_lp(env, target, L.ncols, L.nrows, sense_of_target, obj.p + c0, rhs.p + r0, sense.p + r0,
                          beg.p + c0, cnt.p + c0, ind.p + L.first_nz, val.p + L.first_nz, clb.p + c0, cub.p + c0,
                          nullptr, col_names ? cname.p + c0 : nullptr, row_names ? rname.p + r0 : nullptr);
    };

    // The master: the working problem's sense, constant and column types.
    if (int rc = copy_block(model->master, 0, d->objsense); rc != 0) return rc;
    if (d->objoffset != 0.0)
        if (int rc = lp_chg_objoffset(env, model->master, d->objoffset); rc != 0) return rc;
    if (d->ctype != nullptr) {
        env_array<char> types(env, m);
        if (types.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t c = 0; c < m; ++c) types[c] = d->ctype[master_map[c]];
        if (int rc = mip_copy_ctype(env, model->master, types.p); rc != 0) return rc;
        bool any_continuous = false;
        for (std::int32_t c = 0; c < m; ++c) any_continuous = any_continuous || types[c] == 'C';
        model->master_integer = any_continuous ? 0 : 1;
    }

    for (int b = 1; b <= k; ++b) {
        if (int rc = termination_as_mip(env); rc != 0) return rc;
        bend_subproblem* sp = decomp->subproblems[b - 1];
        if (int rc = copy_block(sp->problem, b, 1); rc != 0) return rc;
        // A sweep visits every block in turn: without the copy's margin its
        // arrays lie on fewer pages.
        if (int rc = lp_fit_storage(env, sp->problem); rc != 0) return rc;
        const std::int32_t cols = blocks[b].ncols;
        sp->column_map = blk_alloc<std::int32_t>(a, std::max(cols, 1));
        if (sp->column_map == nullptr) return ZLMERR_NO_MEMORY;
        std::copy(master_map.p, master_map.p + m, sp->column_map);
        // Objective lower bound of the own columns in minimisation form.
        for (std::int32_t c = m; c < cols; ++c) {
            const double cost = obj[blocks[b].first_col + c];
            const double lo = clb[blocks[b].first_col + c], hi = cub[blocks[b].first_col + c];
            if (std::fabs(cost) > kObjectiveZero) sp->eta = -2;
            if (cost > 0.0) {
                if (lo <= -kBendInfinity) sp->objective_bounded = 0;
                else sp->objective_lower += cost * lo;
            } else if (cost < 0.0) {
                if (hi >= kBendInfinity) sp->objective_bounded = 0;
                else sp->objective_lower += cost * hi;
            }
        }
    }
    for (std::int32_t j = 0; j < n; ++j)
        if (partition[j] > 0) decomp->subproblems[partition[j] - 1]->column_map[local[j]] = j;
    clk_charge_env(env, static_cast<std::uint64_t>(n));

    model->master_rows = s.block_rows[0];
    model->master_columns = m;
    model->iterations = -1;
    model->last_logged = -1;
    for (int b = 1; b <= k; ++b) {
        bend_subproblem* sp = decomp->subproblems[b - 1];
        const lp_data* sd = sp->problem->data;
        decomp->subproblem_nonzeros += sd->ncols > 0 ? sd->matbeg[sd->ncols - 1] + sd->matcnt[sd->ncols - 1] : 0;
        if (int rc = bend_subproblem_alloc_work(env, sp, m); rc != 0) return rc;
    }
    decomp->working_columns = n;
    model->column_block = blk_alloc<std::int32_t>(a, std::max(n, 1));
    if (model->column_block == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(partition, partition + n, model->column_block);
    model->local_column = local.p;
    local.p = nullptr;
    model->master_map = master_map.p;
    master_map.p = nullptr;
    model->decomposition = decomp;
    decomp->model = model;
    *model_out = model;
    model = nullptr;
    return 0;
}

}  // namespace zelmo
