// The tables every node and thread of a search shares, made once at the
// root: global column and slack bounds tightened by singleton rows, the
// column type copies, the limits on cut rows and nonzeros, the row classes
// and the node-LP choice statistics.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bend_is_internal_problem(const zlmlp* lp);
void bend_original_sizes(const zlmlp* lp, int* rows, int* cols, std::int64_t* nonzeros);

namespace {

constexpr int kEpInt = 2010, kCutsFactor = 2033, kCutNzFactor = 2131, kCutRowsWide = 2135;
constexpr double kInf = 1e20;
constexpr double kCoefTol = 1e-13;
constexpr std::int32_t kLimitMax = 2100000000;
constexpr std::int64_t kNzLimitMax = 9223372036800000000LL;
// The purged-cut pool's first size: it grows as purges fill it.
constexpr int kPurgedCuts = 50;
constexpr std::int64_t kPurgedNonzeros = 500;

char col_type(const lp_data* d, std::int32_t j) { return d->ctype != nullptr ? d->ctype[j] : 'C'; }

std::int32_t root_rows(const zlmlp* lp, const mip_solve_state* s) {
    return s->root_rows >= 0 ? s->root_rows : lp->data->nrows;
}

// The row's interval [lo, hi] by sense, right-hand side and range.
void row_interval(const lp_data* d, std::int32_t i, double* lo, double* hi) {
    const double b = d->rhs[i];
    *lo = -INFINITY;
    *hi = INFINITY;
    switch (d->sense[i]) {
        case 'L': *hi = b; break;
        case 'G': *lo = b; break;
        case 'E': *lo = *hi = b; break;
        case 'R': {
            const double r = d->rngval != nullptr ? d->rngval[i] : 0;
            *lo = std::min(b, b + r);
            *hi = std::max(b, b + r);
            break;
        }
        default: break;
    }
}

int make_global_bounds(zlmenv* env, const zlmlp* lp, mip_solve_state* s) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    mem_free_env(env, &s->global_lb);
    mem_free_env(env, &s->global_ub);
    const std::uint64_t size = sizeof(double) * (static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    s->global_lb = static_cast<double*>(mem_env_alloc(env, size + 1));
    s->global_ub = static_cast<double*>(mem_env_alloc(env, size + 1));
    if (s->global_lb == nullptr || s->global_ub == nullptr) {
        mem_free_env(env, &s->global_lb);
        mem_free_env(env, &s->global_ub);
        return ZLMERR_NO_MEMORY;
    }
    s->global_count = static_cast<std::int64_t>(n) + m;
    const double t = param_dbl(env, kEpInt);
    const bool scaled = d->colscale != nullptr && lp_is_scaled(lp);
    for (std::int32_t j = 0; j < n; ++j) {
        double l = d->lb[j], u = d->ub[j];
        if (scaled) {
            if (l > -kInf) l /= d->colscale[j];
            if (u < kInf) u /= d->colscale[j];
        }
        const char type = col_type(d, j);
        if (type != 'C') {
            if (l > -kInf) l = std::ceil(l - t);
            if (u < kInf) u = std::floor(u + t);
            if (type == 'B') {
                l = std::max(l, 0.0);
                u = std::min(u, 1.0);
            }
        }
        s->global_lb[j] = l;
        s->global_ub[j] = u;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        s->global_lb[n + i] = 0;
        s->global_ub[n + i] = 1e75;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    return 0;
}

int make_type_copies(zlmenv* env, const zlmlp* lp, mip_solve_state* s) {
    if (s->parts[kPartTypeCopy].current != nullptr) return 0;
    const lp_data* d = lp->data;
    const std::uint64_t n = static_cast<std::uint64_t>(d->ncols), m = static_cast<std::uint64_t>(d->nrows);
    auto* types = static_cast<char*>(mem_env_alloc(env, n + 1));
    auto* ext = static_cast<char*>(mem_env_alloc(env, n + m + 1));
    if (types == nullptr || ext == nullptr) {
        mem_free_env(env, &types);
        mem_free_env(env, &ext);
        return ZLMERR_NO_MEMORY;
    }
    for (std::uint64_t j = 0; j < n; ++j) types[j] = col_type(d, static_cast<std::int32_t>(j));
    std::memcpy(ext, types, n);
    std::memset(ext + n, 'C', m);
    bc_part_set(env, s, kPartTypeCopy, types);
    bc_part_set(env, s, kPartExtTypeCopy, ext);
    return 0;
}

// A row's class from its binary (+1, -1) and non-binary entry counts.
std::int32_t row_class(char sense, double b, std::int32_t w, std::int32_t p, std::int32_t mneg, std::int32_t other) {
    // Ranged rows (and any other sense) join the catch-all class: no class
    // of pure binary rows describes a two-sided row.
    if (sense != 'G' && sense != 'E' && sense != 'L') return 15;
    const int by_sense_gel = sense == 'G' ? 0 : sense == 'E' ? 1 : 2;
    if (other > 0) {
        if (other == 1 && w == 1) return sense == 'E' ? 14 : 13;
        return 15;
    }
    if (w == p && std::fabs(b - 1) <= kCoefTol) return by_sense_gel;
    if (w == p + mneg) {
        if (std::fabs(b - (1 - mneg)) <= kCoefTol) return 3 + by_sense_gel;
        if (std::fabs(b - (p - 1)) <= kCoefTol) return sense == 'L' ? 6 : sense == 'E' ? 7 : 8;
        return sense == 'E' ? 10 : 9;
    }
    return sense == 'E' ? 12 : 11;
}

// The side constraints of a quadratic objective searched through its
// product columns: one per product column, 0 without the column-wise map.
std::int32_t qside_constraint_count(const zlmlp* lp) {
    const miqp_side_record* side = lp->miqp_side;
    if (!lp_has_qobj_type(lp) || side == nullptr || (side->squares <= 0 && side->aux_columns <= 0) ||
        miqp_has_qside(lp) == 0)
        return 0;
    return std::max(side->aux_columns, 0);
}

}  // namespace

// Bounds of a continuous column from two singleton rows that cross by no
// more than this (relative) are one value rounded twice.
constexpr double kSingletonCrossTol = 1e-9;
constexpr int kEpRhs = 1016;

void bc_tighten_singleton_rows(zlmenv* env, const zlmlp* lp, mip_solve_state* s, std::uint64_t* ticks) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = std::min(root_rows(lp, s), d->nrows);
    if (s->global_lb == nullptr || s->global_ub == nullptr || m <= 0) return;
    // One pass over the columns finds each row's count and its one entry.
    const std::uint64_t rows = static_cast<std::uint64_t>(m);
    auto* count = static_cast<std::int32_t*>(mem_env_calloc(env, rows, sizeof(std::int32_t)));
    auto* col = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * rows));
    auto* coef = static_cast<double*>(mem_env_alloc(env, sizeof(double) * rows));
    // The largest entry of the singleton rows that bound each column so
    // far: a crossing met halfway misses each such row by that times half
    // the crossing.
    auto* steep = static_cast<double*>(mem_env_alloc(env, sizeof(double) * (static_cast<std::uint64_t>(n) + 1)));
    const double feas = param_dbl(env, kEpRhs);
    if (count != nullptr && col != nullptr && coef != nullptr && steep != nullptr) {
        std::fill(steep, steep + n, 1.0);
        const char* types = static_cast<const char*>(s->parts[kPartExtTypeCopy].current);
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            for (std::int64_t p = d->matbeg[j]; p < end; ++p) {
                const std::int32_t i = d->matind[p];
                if (i >= m) continue;
                ++count[i];
                col[i] = j;
                coef[i] = d->matval[p];
            }
            *ticks += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        for (std::int32_t i = 0; i < m; ++i) {
            *ticks += 2;
            if (count[i] != 1 || std::fabs(coef[i]) <= 1e-10) continue;
            const std::int32_t j = col[i];
            const double c = coef[i];
            double lo = 0, hi = 0;
            row_interval(d, i, &lo, &hi);
            // c x in [lo, hi]: x within [lo / c, hi / c], swapped for c < 0.
            double xl = c > 0 ? lo / c : hi / c;
            double xu = c > 0 ? hi / c : lo / c;
            const bool integral = (types != nullptr ? types[j] : col_type(d, j)) != 'C';
            if (std::isfinite(xu)) s->global_ub[j] = std::min(s->global_ub[j], integral ? std::floor(xu + 1e-6) : xu);
            if (std::isfinite(xl)) s->global_lb[j] = std::max(s->global_lb[j], integral ? std::ceil(xl - 1e-6) : xl);
            steep[j] = std::max(steep[j], std::fabs(c));
            // Two singleton rows that meet at one value (an equation and an
            // inequality active there) give it twice, each divided in its own
            // rounding: the bounds may cross by an ulp, and the node LP then
            // calls a feasible model infeasible. So may a singleton row and a
            // bound that presolve drew a rounding too far (a lower bound of
            // 2.2500000085 from an entry of 1e-7, against an equation that
            // fixes the column at 2.25). A relaxation holds each of the two
            // within the feasibility tolerance; the global bounds are held as
            // they stand, and the root's bound checks read their crossing as
            // a proof that no point beats the incumbent. A crossing that a
            // point halfway meets, each bound and each of the column's
            // singleton rows within that tolerance, is that rounding: the
            // column is fixed between the two. A wider one is left for the LP
            // to prove.
            const double over = s->global_lb[j] - s->global_ub[j];
            const double room =
                std::max(kSingletonCrossTol * (1.0 + std::fabs(s->global_ub[j])), feas / steep[j]);
            if (!integral && over > 0 && over <= room) {
                const double mid = 0.5 * (s->global_lb[j] + s->global_ub[j]);
                s->global_lb[j] = mid;
                s->global_ub[j] = mid;
            }
        }
    }
    mem_free_env(env, &count);
    mem_free_env(env, &col);
    mem_free_env(env, &coef);
    mem_free_env(env, &steep);
}

void bc_state_set_cut_limits(zlmenv* env, const zlmlp* lp, mip_solve_state* s) {
    const lp_data* d = lp->data;
    double rows = root_rows(lp, s);
    double cols = s->root_cols >= 0 ? s->root_cols : d->ncols;
    double nz = 0;
    if (s->root_nonzeros >= 0) {
        nz = static_cast<double>(s->root_nonzeros);
    } else {
        for (std::int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
    }
    // Each product column of a linearised quadratic objective brings its
    // three envelope rows (seven nonzeros) into the relaxation: the room
    // for cuts grows with them as if they were rows of the problem.
    if (const std::int32_t k = qside_constraint_count(lp); k > 0) {
        rows += 3.0 * k;
        nz += 7.0 * k;
    }
    // A Benders master stands for the whole problem, whose subproblems it
    // sees only through the cuts it collects: its room for cuts is sized
    // by the larger of its own figures and the whole problem's. Sized by
    // its own few rows, the room filled early in the tree, and from then
    // on no node separated anything, Benders cuts included: the tree
    // closed on the completions of integral nodes alone.
    if (bend_is_internal_problem(lp) != 0) {
        int whole_rows = -1, whole_cols = -1;
        std::int64_t whole_nz = -1;
        bend_original_sizes(lp, &whole_rows, &whole_cols, &whole_nz);
        rows = std::max(rows, static_cast<double>(whole_rows));
        cols = std::max(cols, static_cast<double>(whole_cols));
        nz = std::max(nz, static_cast<double>(whole_nz));
    }
    const double f = param_dbl(env, kCutsFactor);
    if (f < 0) {
        const double lim = rows * (param_int(env, kCutRowsWide) > 1 ? 6 : 4);
        if (lim >= 2.1e9) {
            s->cut_row_limit = s->cut_row_limit2 = kLimitMax;
        } else {
            s->cut_row_limit = static_cast<std::int32_t>(std::floor(lim));
            s->cut_row_limit2 = static_cast<std::int32_t>(std::max(std::floor(lim), cols));
        }
    } else {
        const double lim = rows * f;
        s->cut_row_limit = s->cut_row_limit2 = lim >= 2.1e9 ? kLimitMax : static_cast<std::int32_t>(std::floor(lim));
    }
    const double o = nz * param_dbl(env, kCutNzFactor);
    s->cut_nz_limit = 1e6 + o >= 9.2233720368e18 ? kNzLimitMax : static_cast<std::int64_t>(std::floor(o)) + 1000000;
}

void bc_state_reset_cut_limits(zlmenv* env, const zlmlp* lp, mip_solve_state* s) {
    bc_state_set_cut_limits(env, lp, s);
    const std::int32_t added = s->envelope_rows;
    if (added <= 0) return;
    if (s->cut_row_limit < kLimitMax - added) s->cut_row_limit += added;
    if (s->cut_row_limit2 < kLimitMax - added) s->cut_row_limit2 += added;
}

int bc_row_classes_build(zlmenv* env, const zlmlp* lp, mip_solve_state* s) {
    bc_row_classes_clear(env, s);
    const lp_data* d = lp->data;
    const std::int32_t m = std::min(root_rows(lp, s), d->nrows), n = d->ncols;
    const std::uint64_t rows = static_cast<std::uint64_t>(std::max(m, 0));
    auto* classes = static_cast<std::int32_t*>(mem_env_calloc(env, rows + 1, sizeof(std::int32_t)));
    auto* counts = static_cast<std::int32_t*>(mem_env_calloc(env, 16, sizeof(std::int32_t)));
    // Per row: binary entries, +1 entries, -1 entries, other entries.
    auto* tally = static_cast<std::int32_t*>(mem_env_calloc(env, 4 * rows + 1, sizeof(std::int32_t)));
    if (classes == nullptr || counts == nullptr || tally == nullptr) {
        mem_free_env(env, &classes);
        mem_free_env(env, &counts);
        mem_free_env(env, &tally);
        return ZLMERR_NO_MEMORY;
    }
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const bool binary = col_type(d, j) == 'B';
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t p = d->matbeg[j]; p < end; ++p) {
            const std::int32_t i = d->matind[p];
            if (i >= m) continue;
            std::int32_t* t = tally + 4 * static_cast<std::int64_t>(i);
            const double a = d->matval[p];
            work += binary ? 3 : 2;
            if (!binary) {
                ++t[3];
                continue;
            }
            if (std::fabs(a) <= kCoefTol) continue;
            ++t[0];
            if (t[3] > 0) continue;
            if (std::fabs(a - 1) <= kCoefTol) ++t[1];
            else if (std::fabs(a + 1) <= kCoefTol) ++t[2];
        }
    }
    std::int32_t equalities = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t* t = tally + 4 * static_cast<std::int64_t>(i);
        classes[i] = row_class(d->sense[i], d->rhs[i], t[0], t[1], t[2], t[3]);
        ++counts[classes[i]];
        if (d->sense[i] == 'E') ++equalities;
    }
    mem_free_env(env, &tally);
    s->equality_rows = equalities;
    bc_part_set_row_classes(env, s, classes);
    bc_part_set_row_class_counts(env, s, counts);
    clk_charge_env(env, work + 3 * (rows + static_cast<std::uint64_t>(n)));
    return 0;
}

void bc_row_classes_clear(zlmenv* env, mip_solve_state* s) {
    bc_part_set_row_classes(env, s, nullptr);
    bc_part_set_row_class_counts(env, s, nullptr);
}

int bc_state_setup_root(zlmenv* env, zlmlp* lp, mip_solve_state* s) {
    // The row store first: it records the root's column, row and nonzero
    // counts, which everything below and every later reader sizes by.
    if (s->row_begin.current == nullptr)
        if (int rc = mpre_rowview_build(env, lp, s); rc != 0) return rc;
    if (s->global_lb == nullptr || s->global_ub == nullptr) {
        branch_cft_free(env, &s->cutoff_table);
        branch_objective_row_free(env, &s->obj_bound_row);
        if (int rc = make_global_bounds(env, lp, s); rc != 0) return rc;
    }
    if (s->cutoff_table == nullptr) {
        int rc = 0;
        s->cutoff_table = branch_cft_create(env, lp->data->nrows, lp->data->ncols, &rc);
        if (rc != 0) return rc;
    }
    std::uint64_t ticks = 0;
    bc_tighten_singleton_rows(env, lp, s, &ticks);
    clk_charge_env(env, ticks);
    if (int rc = make_type_copies(env, lp, s); rc != 0) return rc;
    // Cut pool set B follows the problem's rows, set A the root's: the
    // separators file their cuts in set A's per-thread pools.
    if (s->cut_set_second == nullptr) {
        if (int rc = cpool_set_create(env, lp->data->nrows, -2, &s->cut_set_second); rc != 0) return rc;
    }
    bc_state_set_cut_limits(env, lp, s);
    if (s->cut_set_shared == nullptr) {
        if (int rc = cpool_set_create(env, lp->data->nrows, 1, &s->cut_set_shared); rc != 0) return rc;
    }
    // The cuts whose rows stopped binding, kept by pointer (they live in
    // the shared pool) so that pool separation can bring them back.
    if (s->purged_cuts == nullptr) {
        if (int rc = cpool_create(env, kPurgedCuts, kPurgedNonzeros, 1, 1, nullptr, &s->purged_cuts); rc != 0)
            return rc;
    }
    // The lattice follows the problem as it is now: rebuilt on every call.
    value_lattice* lattice = nullptr;
    if (int rc = mpre_lattice_create(env, lp->data->ncols, lp->data->ctype, &lattice); rc != 0) return rc;
    bc_part_set_value_lattice(env, s, lattice);
    // So does the link forest: links of an earlier root name columns of
    // what the problem was then.
    if (int rc = impl_link_forest_create(env, &s->link_forest, lp->data->nrows, lp->data->ncols, 0); rc != 0)
        return rc;
    // Node presolve's shared counters (runs, fixings, tightenings, ticks)
    // and node probing's (runs, probes, changes, ticks). Made here, before
    // any search worker clones the state, so the workers' counts reach the
    // master at each synchronisation and every worker's budget reads them.
    for (int k = 0; k < 2; ++k)
        if (s->shared_counts[k] == nullptr)
            if (int rc = mipprog_counters_create(env, &s->shared_counts[k]); rc != 0) return rc;
    return 0;
}

void lp_choice_record(mip_solve_state* s, int choice, std::int64_t ticks, std::int64_t iterations) {
    lp_choice_stats& c = s->progress.lp_choice;
    ++c.count[choice];
    c.ticks[choice] += ticks;
    c.iterations[choice] += iterations;
}

double lp_choice_score(const mip_solve_state* s, int choice, double prior) {
    const lp_choice_stats& c = s->progress.lp_choice;
    const double n = prior + static_cast<double>(c.count[choice]);
    if (n <= 0) return 1e75;
    return static_cast<double>(static_cast<std::uint64_t>(c.ticks[choice])) / n;
}

double lp_choice_mean_iterations(const mip_solve_state* s, int choice) {
    const lp_choice_stats& c = s->progress.lp_choice;
    if (c.count[choice] <= 0) return 1e75;
    return static_cast<double>(c.iterations[choice]) / static_cast<double>(c.count[choice]);
}

void lp_choice_merge_stats(lp_choice_stats* into, const lp_choice_stats* from) {
    for (int k = 0; k < kLpChoiceKinds; ++k) {
        into->count[k] = std::max(into->count[k], from->count[k]);
        into->ticks[k] = std::max(into->ticks[k], from->ticks[k]);
        into->iterations[k] = std::max(into->iterations[k], from->iterations[k]);
    }
}

void lp_choice_merge(mip_solve_state* s, const mip_solve_state* other) {
    lp_choice_merge_stats(&s->progress.lp_choice, &other->progress.lp_choice);
}

}  // namespace zelmo
