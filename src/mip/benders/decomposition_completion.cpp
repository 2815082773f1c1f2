// Completing a built decomposition once for the Benders loop and the cut
// separator: each subproblem loses its variable-bound rows to bound links,
// becomes continuous and gains its linking columns ("__z0__" and one
// "__zeq%lld__" per linking equality, which also carry its phase-one form);
// the master gains one "__eta_%lld__" column per subproblem with an
// objective. Two ownership bits record what is done, so a second call on
// an unchanged problem builds nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr double kLinkTol = 1e-10;

template <class T>
T* fill_new(zlmenv* env, std::int64_t n, T value) {
    T* p = blk_alloc<T>(env_allocator(env), std::max<std::int64_t>(n, 1));
    if (p != nullptr) std::fill(p, p + n, value);
    return p;
}

// Adds one column; names only when the problem names its columns.
int add_column(zlmenv* env, zlmlp* lp, double obj, double lb, double ub, std::int32_t nz, const int* rows,
               const double* values, const char* name) {
    const std::int64_t beg = 0;
    const char* names[1] = {name};
    if (int rc = lp_add_cols(env, lp, 1, nz, &obj, &beg, rows, values, &lb, &ub,
                             lp_has_col_names(lp) ? names : nullptr);
        rc != 0)
        return rc;
    return chg_flush(env, lp);
}

}  // namespace

int bend_extract_bound_rows(zlmenv* env, bend_subproblem* sp) {
    zlmlp* p = sp->problem;
    if (int rc = chg_flush(env, p); rc != 0) return rc;
    const lp_data* d = p->data;
    const std::int32_t rows = d->nrows, cols = d->ncols, m = sp->master_columns;
    env_array<std::int32_t> copies(env, rows), owns(env, rows), last_copy(env, rows), last_own(env, rows);
    env_array<double> copy_value(env, rows), own_value(env, rows);
    if (copies.p == nullptr || owns.p == nullptr || last_copy.p == nullptr || last_own.p == nullptr ||
        copy_value.p == nullptr || own_value.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(copies.p, copies.p + rows, 0);
    std::fill(owns.p, owns.p + rows, 0);
    std::uint64_t work = static_cast<std::uint64_t>(rows) + static_cast<std::uint64_t>(cols);
    for (std::int32_t j = 0; j < cols; ++j) {
        const std::int64_t e = d->matbeg[j] + d->matcnt[j];
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        for (std::int64_t q = d->matbeg[j]; q < e; ++q) {
            const std::int32_t r = d->matind[q];
            if (j < m) {
                ++copies[r];
                last_copy[r] = j;
                copy_value[r] = d->matval[q];
            } else {
                ++owns[r];
                last_own[r] = j;
                own_value[r] = d->matval[q];
            }
        }
    }
    clk_charge_env(env, work);
    // y >= a x or y <= a x in one row: a bound of y that moves with the
    // master column x, kept as a link rather than as a row.
    auto bound_row = [&](std::int32_t r) {
        if (copies[r] != 1 || owns[r] != 1 || d->sense[r] == 'E') return false;
        const double x = copy_value[r], y = own_value[r];
        return std::fabs(std::fabs(y) - 1.0) <= kLinkTol && x * y < 0.0 && std::fabs(d->rhs[r]) <= kLinkTol;
    };
    std::int64_t links = 0;
    for (std::int32_t r = 0; r < rows; ++r) links += bound_row(r) ? 1 : 0;
    if (links == 0) return 0;
    sp->lower_links = fill_new<std::int64_t>(env, cols, -1);
    sp->upper_links = fill_new<std::int64_t>(env, cols, -1);
    sp->link_master = fill_new<std::int32_t>(env, links, -1);
    sp->link_multiplier = fill_new<double>(env, links, -1.0);
    sp->link_next = fill_new<std::int64_t>(env, links, -1);
    sp->active_lower = fill_new<std::int32_t>(env, cols, -1);
    sp->active_upper = fill_new<std::int32_t>(env, cols, -1);
    env_array<std::int32_t> marks(env, rows);
    if (sp->lower_links == nullptr || sp->upper_links == nullptr || sp->link_master == nullptr ||
        sp->link_multiplier == nullptr || sp->link_next == nullptr || sp->active_lower == nullptr ||
        sp->active_upper == nullptr || marks.p == nullptr)
        return ZLMERR_NO_MEMORY;
    sp->link_count = links;
    std::int64_t at = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        marks[r] = 0;
        if (!bound_row(r)) continue;
        marks[r] = 1;
        const double x = copy_value[r], y = own_value[r];
        const std::int32_t own = last_own[r];
        sp->link_multiplier[at] = -x / y;
        sp->link_master[at] = last_copy[r];
        std::int64_t* heads = ((d->sense[r] == 'L') == (y > 0.0)) ? sp->upper_links : sp->lower_links;
        sp->link_next[at] = heads[own];
        heads[own] = at;
        ++at;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(rows));
    return lp_del_setrows(env, p, marks.p);
}

namespace {

// The completion of one subproblem: links, continuous type, linking columns.
int complete_subproblem(zlmenv* env, bend_subproblem* sp) {
    if (int rc = bend_extract_bound_rows(env, sp); rc != 0) return rc;
    zlmlp* p = sp->problem;
    if (sp->leading_rows > 0)
        if (int rc = lp_del_rows(env, p, 0, sp->leading_rows - 1); rc != 0) return rc;
    sp->leading_rows = 0;
    if (int rc = chg_flush(env, p); rc != 0) return rc;
    const lp_data* d = p->data;
    const std::int32_t rows = d->nrows, cols = d->ncols, m = sp->master_columns;
    std::copy(d->rhs, d->rhs + rows, sp->rhs_copy);
    if (lp_is_mip(p))
        if (int rc = mip_chg_prob_type(env, p, kProbLp, nullptr); rc != 0) return rc;
    // Linking rows: those the master-column copies reach.
    std::vector<char> linking(static_cast<std::size_t>(rows), 0);
    for (std::int32_t j = 0; j < m && j < cols; ++j) {
        const std::int64_t e = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t q = d->matbeg[j]; q < e; ++q) linking[d->matind[q]] = 1;
    }
    std::vector<int> link_rows;
    for (std::int32_t r = 0; r < rows; ++r)
        if (linking[r] != 0) link_rows.push_back(r);
    clk_charge_env(env, static_cast<std::uint64_t>(rows) + static_cast<std::uint64_t>(m));
    const double upper = sp->eta == -2 ? 0.0 : kBendInfinity;
    std::vector<double> ones(link_rows.size(), 1.0);
    sp->structural = cols;
    if (int rc = add_column(env, p, 1.0, 0.0, upper, static_cast<std::int32_t>(link_rows.size()), link_rows.data(),
                            ones.data(), "__z0__");
        rc != 0)
        return rc;
    char name[512];
    for (int r : link_rows) {
        if (p->data->sense[r] != 'E') continue;
        std::snprintf(name, sizeof name, "__zeq%lld__", static_cast<long long>(r));
        const double minus = -1.0;
        if (int rc = add_column(env, p, 1.0, 0.0, upper, 1, &r, &minus, name); rc != 0) return rc;
    }
    return 0;
}

// The eta column of subproblem k in the master.
int add_eta_column(zlmenv* env, zlmlp* master, bend_subproblem* sp) {
    const double sense = master->data->objsense;
    const double lb = sp->objective_bounded != 0 ? sp->objective_lower / sp->scale : -kBendInfinity;
    char name[512];
    std::snprintf(name, sizeof name, "__eta_%lld__", static_cast<long long>(sp->index));
    if (int rc = add_column(env, master, sp->scale * sense, lb, kBendInfinity, 0, nullptr, nullptr, name); rc != 0)
        return rc;
    const int j = master->data->ncols - 1;
    if (lp_is_mip(master)) {
        const char type = 'C';
        if (int rc = mip_chg_ctype(env, master, 1, &j, &type); rc != 0) return rc;
        if (int rc = chg_flush(env, master); rc != 0) return rc;
    }
    sp->eta = master->data->ncols - 1;
    return 0;
}

}  // namespace

int benders_build(zlmenv* env, zlmlp* lp) {
    benders_record* r = lp != nullptr ? lp->benders : nullptr;
    if (r == nullptr || r->partition == nullptr) return ZLMERR_NO_DECOMPOSITION;
    int status = 0;
    // The build may renumber the partition in place, which a clone sharing
    // it must not see.
    if (r->model == nullptr) status = bend_partition_unshare(env, r, lp->data->ncols);
    if (status == 0 && r->model == nullptr)
        status = bend_build_decomposition(env, lp, &r->count, r->partition, &r->decomposition, &r->model);
    if (status == 0 && r->decomposition == nullptr) status = ZLMERR_NO_DECOMPOSITION;
    benders_decomposition* d = r->decomposition;
    if (status == 0 && (r->owns & kBendOwnsDecomposition) == 0) {
        for (int k = 0; status == 0 && k < d->count; ++k) status = complete_subproblem(env, d->subproblems[k]);
        if (status == 0) r->owns |= kBendOwnsDecomposition;
    }
    if (status == 0 && (r->owns & kBendOwnsModel) == 0) {
        for (int k = 0; status == 0 && k < d->count; ++k)
            if (d->subproblems[k]->eta == -2) status = add_eta_column(env, r->model->master, d->subproblems[k]);
        if (status == 0) r->owns |= kBendOwnsModel;
    }
    if (status == 0) return 0;
    // Half a decomposition is never kept: the next call rebuilds from the
    // partition.
    bend_model_free(env, &r->model);
    bend_free_decomposition(env, &r->decomposition);
    r->owns = static_cast<std::uint8_t>(r->owns & ~(kBendOwnsModel | kBendOwnsDecomposition));
    return status;
}

}  // namespace zelmo
