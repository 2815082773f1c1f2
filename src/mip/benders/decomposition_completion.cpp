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
#include <string>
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

// Adds columns given column-wise, all in one call so that the problem
// grows once; names only when the problem names its columns.
int add_columns(zlmenv* env, zlmlp* lp, const std::vector<double>& obj, const std::vector<double>& lb,
                const std::vector<double>& ub, const std::vector<std::int64_t>& beg, const std::vector<int>& rows,
                const std::vector<double>& values, const std::vector<std::string>& names) {
    if (obj.empty()) return 0;
    std::vector<const char*> name_ptrs;
    for (const std::string& n : names) name_ptrs.push_back(n.c_str());
    const auto count = static_cast<std::int32_t>(obj.size());
    if (int rc = lp_add_cols(env, lp, count, static_cast<std::int64_t>(rows.size()), obj.data(), beg.data(),
                             rows.data(), values.data(), lb.data(), ub.data(),
                             lp_has_col_names(lp) ? name_ptrs.data() : nullptr);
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
    sp->structural = cols;
    // "__z0__" in every linking row, then one "__zeq<row>__" per linking
    // equality.
    std::vector<double> obj{1.0}, lb{0.0}, ub{upper}, values;
    std::vector<std::int64_t> beg{0};
    std::vector<int> entries(link_rows);
    std::vector<std::string> names{"__z0__"};
    values.assign(link_rows.size(), 1.0);
    char name[512];
    for (int r : link_rows) {
        if (d->sense[r] != 'E') continue;
        std::snprintf(name, sizeof name, "__zeq%lld__", static_cast<long long>(r));
        names.emplace_back(name);
        obj.push_back(1.0);
        lb.push_back(0.0);
        ub.push_back(upper);
        beg.push_back(static_cast<std::int64_t>(entries.size()));
        entries.push_back(r);
        values.push_back(-1.0);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(entries.size()));
    return add_columns(env, p, obj, lb, ub, beg, entries, values, names);
}

// The eta columns of the subproblems with an objective, appended to the
// master in subproblem order.
int add_eta_columns(zlmenv* env, zlmlp* master, benders_decomposition* d) {
    const double sense = master->data->objsense;
    std::vector<double> obj, lb, ub;
    std::vector<std::int64_t> beg;
    std::vector<std::string> names;
    std::vector<bend_subproblem*> owners;
    char name[512];
    for (int k = 0; k < d->count; ++k) {
        bend_subproblem* sp = d->subproblems[k];
        if (sp->eta != -2) continue;
        obj.push_back(sp->scale * sense);
        lb.push_back(sp->objective_bounded != 0 ? sp->objective_lower / sp->scale : -kBendInfinity);
        ub.push_back(kBendInfinity);
        beg.push_back(0);
        std::snprintf(name, sizeof name, "__eta_%lld__", static_cast<long long>(sp->index));
        names.emplace_back(name);
        owners.push_back(sp);
    }
    if (owners.empty()) return 0;
    const int first = master->data->ncols;
    if (int rc = add_columns(env, master, obj, lb, ub, beg, {}, {}, names); rc != 0) return rc;
    if (lp_is_mip(master)) {
        std::vector<int> cols(owners.size());
        for (std::size_t i = 0; i < cols.size(); ++i) cols[i] = first + static_cast<int>(i);
        const std::vector<char> types(owners.size(), 'C');
        if (int rc = mip_chg_ctype(env, master, static_cast<int>(cols.size()), cols.data(), types.data()); rc != 0)
            return rc;
        if (int rc = chg_flush(env, master); rc != 0) return rc;
    }
    for (std::size_t i = 0; i < owners.size(); ++i) owners[i]->eta = first + static_cast<int>(i);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->count));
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
        status = add_eta_columns(env, r->model->master, d);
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
