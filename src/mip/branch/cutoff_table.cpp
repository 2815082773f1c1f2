// The cutoff fixing table: one block per table, a master in the solve state
// and a clone per search worker, merged both ways at the synchronisations.
// Raises from several threads go through the write lock; reading is
// lock-free because a stale threshold only delays a fixing, it never makes
// a wrong one.
#include "mip/branch/cutoff_table.hpp"

#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"


namespace zelmo {

// The orbits of the problem's symmetry group belong to symmetry detection;
// without it fixings are not spread.
int sym_group_present(const sym_group* group);
int orbital_fixing(zlmenv* env, const sym_group* group, const double* key, const double* min_source,
                   const double* scale, std::int32_t count, const std::int32_t* columns, std::int32_t* orbit_list,
                   std::int32_t* ends, double* minima);

namespace {

constexpr int kParamSymmetry = 2059;
// Hidden 2114: the search keeps the nodes the cutoff would prune.
constexpr int kParamKeepCutoffNodes = 2114;
constexpr double kMoveTol = 1e-10;
// Share of fixed columns past which the search is told the problem is
// nearly decided.
constexpr double kMostlyFixed = 0.9;

std::uint64_t header_bytes() { return (sizeof(cutoff_fixing_table) + 7) / 8 * 8; }

std::uint64_t block_bytes(std::int32_t nrows, std::int32_t ncols) {
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(ncols, 0));
    const std::uint64_t m = static_cast<std::uint64_t>(std::max(nrows, 0));
    return header_bytes() + sizeof(double) * (n + m) + sizeof(std::int32_t) * n;
}

cutoff_fixing_table* table_block(zlmenv* env, std::int32_t nrows, std::int32_t ncols, int* status) {
    auto* t = static_cast<cutoff_fixing_table*>(mem_env_alloc(env, block_bytes(nrows, ncols)));
    if (t == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    std::memset(static_cast<void*>(t), 0, sizeof(cutoff_fixing_table));
    t->nrows = std::max(nrows, 0);
    t->ncols = std::max(ncols, 0);
    char* base = reinterpret_cast<char*>(t) + header_bytes();
    t->threshold = reinterpret_cast<double*>(base);
    t->target = reinterpret_cast<std::int32_t*>(base + sizeof(double) * (static_cast<std::uint64_t>(t->ncols) +
                                                                          static_cast<std::uint64_t>(t->nrows)));
    *status = thr_rwlock_init(env, &t->lock);
    if (*status != 0) {
        mem_free_env(env, &t);
        return nullptr;
    }
    return t;
}

// Copies every entry of from that is above the same entry of to (columns
// with their targets, rows the larger value); the count of changes.
std::int64_t take_larger(cutoff_fixing_table* to, const cutoff_fixing_table* from) {
    const std::int32_t n = std::min(to->ncols, from->ncols);
    const std::int32_t m = std::min(to->nrows, from->nrows);
    std::int64_t changed = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (from->threshold[j] > to->threshold[j]) {
            to->threshold[j] = from->threshold[j];
            to->target[j] = from->target[j];
            ++changed;
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const double t = from->threshold[from->ncols + i];
        if (t > to->threshold[to->ncols + i]) {
            to->threshold[to->ncols + i] = t;
            ++changed;
        }
    }
    return changed;
}

}  // namespace

cutoff_fixing_table* branch_cft_create(zlmenv* env, std::int32_t nrows, std::int32_t ncols, int* status) {
    int rc = 0;
    cutoff_fixing_table* t = table_block(env, nrows, ncols, &rc);
    if (status != nullptr) *status = rc;
    if (t == nullptr) return nullptr;
    std::fill(t->threshold, t->threshold + t->ncols + t->nrows, kCftNone);
    std::fill(t->target, t->target + t->ncols, 0);
    return t;
}

int branch_cft_clone(zlmenv* env, cutoff_fixing_table** copy, const cutoff_fixing_table* source) {
    *copy = nullptr;
    if (source == nullptr) return 0;
    int rc = 0;
    cutoff_fixing_table* t = table_block(env, source->nrows, source->ncols, &rc);
    if (t == nullptr) return rc;
    std::copy(source->threshold, source->threshold + source->ncols + source->nrows, t->threshold);
    std::copy(source->target, source->target + source->ncols, t->target);
    t->updates = 0;
    t->seen_updates = source->updates;
    *copy = t;
    return 0;
}

void branch_cft_free(zlmenv* env, cutoff_fixing_table** table) {
    if (table == nullptr || *table == nullptr) return;
    thr_rwlock_destroy(&(*table)->lock);
    mem_free_env(env, table);
}

void branch_cft_record(cutoff_fixing_table* table, std::int32_t i, std::int32_t v, double t) {
    if (table == nullptr || i < 0 || i >= table->ncols + table->nrows) return;
    if (!(t > table->threshold[i])) return;
    table->threshold[i] = t;
    ++table->updates;
    if (i < table->ncols) table->target[i] = v;
}

void branch_cft_raise(zlmenv* env, cutoff_fixing_table* table, std::int32_t i, std::int32_t v, double t) {
    if (table == nullptr || i < 0 || i >= table->ncols) return;
    prog_lock hold(env, &table->lock, true);
    if (t > table->threshold[i] + kMoveTol && table->target[i] == v) {
        table->threshold[i] = t;
        ++table->updates;
    }
}

double branch_cft_bound_for(const cutoff_fixing_table* table, std::int32_t i, double a) {
    if (table == nullptr || i < 0 || i >= table->ncols) return kCftNone;
    return static_cast<double>(table->target[i]) == 1.0 - a ? table->threshold[i] : kCftNone;
}

void branch_cft_reset_row(mip_solve_state* state, std::int32_t k) {
    cutoff_fixing_table* t = state != nullptr ? state->cutoff_table : nullptr;
    if (t == nullptr || k < 0 || k >= t->nrows) return;
    t->threshold[t->ncols + k] = kCftNone;
    ++t->updates;
}

std::int64_t branch_cft_merge(zlmenv* env, cutoff_fixing_table* master, cutoff_fixing_table* clone) {
    if (master == nullptr) return 0;
    if (clone == nullptr || clone == master) return master->updates;
    const std::int64_t master_seen = master->updates;
    const std::int64_t entries = static_cast<std::int64_t>(master->ncols) + master->nrows;
    if (clone->updates > 0) {
        prog_lock hold(env, &master->lock, true);
        master->updates += take_larger(master, clone);
    }
    if (master_seen > clone->seen_updates) {
        prog_lock hold(env, &clone->lock, true);
        clone->updates += take_larger(clone, master);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(entries));
    clone->updates = 0;
    clone->seen_updates = master->updates;
    return master->updates;
}

namespace {

// Spreads the listed fixings x_j <= v over the orbits of the group under
// the global bounds: every member's upper bound drops to the smallest of
// the orbit's values. Only upper bounds move, because a lower bound moved
// on a symmetric copy would exclude solutions the copy does not exclude.
void spread_over_orbits(zlmenv* env, const sym_group* group, mip_solve_state* ss, std::int32_t ncols,
                        std::int32_t count, const std::int32_t* cols, double* values) {
    env_array<std::int32_t> members(env, ncols);
    env_array<std::int32_t> ends(env, count);
    if (members.p == nullptr || ends.p == nullptr) return;
    if (orbital_fixing(env, group, ss->global_lb, ss->global_ub, nullptr, count, cols, members.p, ends.p,
                       values) != 0)
        return;
    if (count == 0 || ends.p[count - 1] <= 0) return;
    double* ub = ss->global_ub;
    std::int32_t begin = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const double v = values[k];
        ub[cols[k]] = std::min(ub[cols[k]], v);
        for (std::int32_t p = begin; p < ends.p[k]; ++p) {
            const std::int32_t d = members.p[p];
            if (d >= 0 && d < ncols) ub[d] = std::min(ub[d], v);
        }
        begin = std::max(begin, ends.p[k]);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(begin));
}

}  // namespace

bool branch_cutoff_proves_global(zlmenv* env, const mip_solve_state* ss) {
    // Populate keeps the nodes past the cutoff for its second phase, which
    // searches on past the first phase's optimum from the global bounds as
    // the first left them: a fixing the cutoff proves there would cut the
    // points it is to enumerate out of every kept node (a root fixed under
    // its first incumbent left a second phase with no point at all).
    const bool populating = ss != nullptr && (ss->pool_filter_phase == 1 || ss->pool_filter_phase == 2);
    return !(populating && param_int(env, kParamKeepCutoffNodes) != 0);
}

void branch_cutoff_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* ss, sym_group* group, int mode,
                          double cutoff) {
    if (ss == nullptr || ss->cutoff_table == nullptr || !(cutoff < kCftNoCutoff)) return;
    if (!branch_cutoff_proves_global(env, ss)) return;
    if (ss->global_lb == nullptr || ss->global_ub == nullptr) return;
    const cutoff_fixing_table* t = ss->cutoff_table;
    double* lb = ss->global_lb;
    double* ub = ss->global_ub;
    const std::int32_t n = lp != nullptr && lp->data != nullptr ? std::min(t->ncols, lp->data->ncols) : t->ncols;
    const auto* ext_types = static_cast<const char*>(ss->parts[kPartExtTypeCopy].current);
    const char* types = ext_types;
    if (types == nullptr && lp != nullptr && lp->data != nullptr) types = lp->data->ctype;

    const int symmetry = param_int(env, kParamSymmetry);
    bool spread = group != nullptr && sym_group_present(group) == 1 && (symmetry == -1 || symmetry > 2);
    // The list of fixings to spread; without memory they are simply not
    // spread.
    env_array<std::int32_t> spread_cols(env, spread ? n : 0);
    env_array<double> spread_vals(env, spread ? n : 0);
    if (spread && (spread_cols.p == nullptr || spread_vals.p == nullptr)) spread = false;
    std::int32_t listed = 0;

    for (std::int32_t j = 0; j < n; ++j) {
        const char type = types != nullptr ? types[j] : 'C';
        if (type == 'C' || cutoff > t->threshold[j] || !(ub[j] - lb[j] > kMoveTol)) continue;
        const double v = t->target[j];
        if (spread && ub[j] > v + kMoveTol) {
            spread_cols.p[listed] = j;
            spread_vals.p[listed] = v;
            ++listed;
        }
        lb[j] = std::max(v, lb[j]);
        ub[j] = std::min(v, ub[j]);
    }
    for (std::int32_t k = 0; k < t->nrows; ++k)
        if (cutoff <= t->threshold[t->ncols + k]) ub[t->ncols + k] = std::min(0.0, ub[t->ncols + k]);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(t->nrows));

    if (listed > 0) spread_over_orbits(env, group, ss, t->ncols, listed, spread_cols.p, spread_vals.p);

    if (mode != 0 && param_long(env, kRestartNodeLimit) > 0 && ss->stats != nullptr &&
        mipprog_fixed_mark(env, ss->stats) == 0 && n > 0) {
        std::int64_t fixed = 0;
        for (std::int32_t j = 0; j < n; ++j)
            if (ub[j] - lb[j] < kMoveTol) ++fixed;
        clk_charge_env(env, static_cast<std::uint64_t>(n));
        if (static_cast<double>(fixed) / n > kMostlyFixed)
            mipprog_set_fixed_mark(env, ss->stats, ss->progress.nodes);
    }
}

}  // namespace zelmo
