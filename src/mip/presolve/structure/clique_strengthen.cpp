// Clique strengthening of packing rows: the rows that let at most one (or
// exactly one) of a set of binary literals be true become a clique table;
// the clique routines grow the cliques and fix binaries, and when they
// fixed anything the clique rows are written back from their cliques.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kUnit = 1e-10;

bool binary_type(const presolve_state* ps, std::int32_t j) {
    return ps->ctype != nullptr && (ps->ctype[j] == 'B' || ps->ctype[j] == 'b');
}

// The growth of the row cliques and the bounds it implies, within the work
// limit W, on the bound copies: the cliques grow to maximal ones of the
// conflict graph the rows describe (on the state's thread slots when the
// table is large), then the table's own fixings follow (contradictory
// cliques, literals in conflict with both literals of a column). The
// cliques keep their indices throughout, since the rows know them by
// index. *tightened tells whether a clique grew or a bound of the copies
// moved: either way the rows are written back from their cliques.
int grow_cliques(zlmenv* env, presolve_state* ps, clique_table* table, double* lb, double* ub, double ratio,
                 std::int64_t W, int* tightened) {
    *tightened = 0;
    int grown = 0;
    if (int rc = clique_grow_presolve(env, table, lb, ub, &grown, ps->thread_pool, ratio, static_cast<double>(W));
        rc != 0)
        return rc;
    int fixed = 0;
    if (int rc = clq_link_by_neighbourhoods(env, table, nullptr, ps->ctype, lb, ub, W, &fixed); rc != 0) return rc;
    int changed = 0;
    if (int rc = clq_fix_from_cliques_on(env, table, lb, ub, nullptr, &changed); rc != 0) return rc;
    *tightened = grown != 0 || fixed != 0 || changed != 0;
    return 0;
}

// The literal of (column j, coefficient a) in a row read with sign E.
std::int32_t literal_of(std::int32_t j, double E, double a) { return E * a > 0 ? j + 1 : -(j + 1); }

}  // namespace

int mpre_clique_pass(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    if (ps->ctype == nullptr || ps->row_int_cnt == nullptr) return 0;
    detclock* ticks = pre_counter(env);
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    env_array<std::int32_t> row_clique(env, m), lits(env, n);
    env_array<double> lbc(env, n), ubc(env, n);
    if (row_clique.p == nullptr || lits.p == nullptr || lbc.p == nullptr || ubc.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(row_clique.p, row_clique.p + std::max(m, 1), -1);
    std::copy(ps->lb, ps->lb + n, lbc.p);
    std::copy(ps->ub, ps->ub + n, ubc.p);
    clique_table* table = nullptr;
    struct table_guard {
        zlmenv* env;
        clique_table** t;
        ~table_guard() { clq_free(env, t); }
    } guard{env, &table};
    if (int rc = clq_create(env, &table, n, 0, ticks); rc != 0) return rc;
    std::int32_t nonempty = 0, made = 0;
    std::uint64_t units = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        if (ps->row_len[r] <= 0) continue;
        ++nonempty;
        if (ps->row_len[r] != ps->row_int_cnt[r]) continue;
        const char s = ps->sense[r];
        if (s != 'L' && s != 'G' && s != 'E') continue;
        double E = s == 'G' ? -1.0 : 1.0;
        std::int32_t pos = 0, neg = 0;
        bool ok = true;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r] && ok; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0) continue;
            units += 3;
            const double a = E * ps->rw_val[p];
            ok = std::fabs(ps->lb[j]) <= kUnit && std::fabs(ps->ub[j] - 1.0) <= kUnit;
            if (!ok) break;
            if (std::fabs(a - 1.0) <= kUnit) ++pos;
            else if (std::fabs(a + 1.0) <= kUnit) ++neg;
            else ok = false;
        }
        if (!ok || pos + neg < 2) continue;
        std::int32_t tag = kCliqueFromRow;
        if (s != 'E') {
            if (!(std::fabs(ps->rhs[r] * E - 1.0 + neg) < kUnit)) continue;
        } else {
            tag = kCliqueFromEquality;
            if (std::fabs(ps->rhs[r] - 1.0 + neg) < kUnit) E = 1.0;
            else if (std::fabs(ps->rhs[r] + 1.0 - pos) < kUnit) E = -1.0;
            else continue;
        }
        std::int32_t k = 0;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] >= 0) lits[k++] = literal_of(j, E, ps->rw_val[p]);
        }
        std::int32_t at = -1;
        if (int rc = clq_add_clique(env, table, k, lits.p, tag, &at, ticks); rc != 0) return rc;
        row_clique[r] = at;
        ++made;
    }
    clk_charge(ticks, units);
    if (made == 0) return 0;
    if (int rc = clq_reduce_by_bounds(env, table, lbc.p, ubc.p); rc != 0) return rc;
    // The rows know their cliques by index: a reduction that dropped one
    // (none can: every literal is of a free binary) leaves the rows alone.
    if (clq_get_count(table) != made) return 0;
    return mpre_clique_rebuild(env, lp, table, row_clique.p, lbc.p, ubc.p,
                               nonempty > 0 ? static_cast<double>(made) / nonempty : 0.0);
}

int mpre_clique_rebuild(zlmenv* env, zlmlp* lp, clique_table* table, std::int32_t* row_clique, double* lb_copy,
                        double* ub_copy, double ratio) {
    presolve_state* ps = lp->presolve;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    double entries = 0;
    for (std::int32_t r = 0; r < m; ++r) entries += ps->row_len[r] > 0 ? ps->row_len[r] : 0;
    const double nlogn = n >= 1 ? n * std::log2(static_cast<double>(n)) : 0.0;
    const auto W = static_cast<std::int64_t>(std::max(1000.0, 50.0 * (nlogn + entries)));
    int tightened = 0;
    if (int rc = grow_cliques(env, ps, table, lb_copy, ub_copy, ratio, W, &tightened); rc != 0) return rc;
    if (!tightened) return 0;
    return mpre_clique_rewrite(env, lp, table, row_clique, lb_copy, ub_copy);
}

int mpre_clique_rewrite(zlmenv* env, zlmlp* lp, clique_table* table, const std::int32_t* row_clique,
                        const double* lb_copy, const double* ub_copy) {
    presolve_state* ps = lp->presolve;
    detclock* ticks = pre_counter(env);
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    const double t = std::max(ps->int_tol, 1e-5);
    // The binaries the clique routines fixed.
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->col_len[j] <= 0 || !binary_type(ps, j)) continue;
        const double l = lb_copy[j], u = ub_copy[j];
        if (l - t > u) {
            if (param_int(env, 1043) != 0 && ps->node_kind == 0 && j < ps->user_cols) {
                char buf[kNameScratchSize];
                chan_print(env, env->channel[kChanResults], "Bound infeasibility column '%.255s'.\n",
                           str_col_name(ps->col_names, ps->orig_cols, j, buf));
            }
            return ZLMERR_PRESLV_INF;
        }
        if (!(l + t > u)) continue;
        int rc = 0;
        if (ps->ub[j] > u) {
            rc = pre_fix_column(env, ps, j, l);
            if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, 0);
        } else if (l > ps->lb[j]) {
            rc = pre_fix_column(env, ps, j, u);
            if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, 1);
        }
        if (rc != 0) return rc;
        ps->lb[j] = ps->ub[j] = l;
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    // Rows whose clique lost every literal.
    for (std::int32_t r = 0; r < m; ++r) {
        if (row_clique[r] < 0 || ps->row_len[r] < 0 || clq_get_size(table, row_clique[r]) > 0) continue;
        if (int rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, r, 0,
                                    1);
            rc != 0)
            return rc;
    }
    // The new size, then the rows written one after another into the
    // column-wise arrays, which serve as scratch until the rebuild.
    std::int64_t total = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        const std::int64_t len = row_clique[r] >= 0 ? clq_get_size(table, row_clique[r]) : ps->row_len[r];
        if (len > 0) {
            if (total > INT64_MAX - len) return ZLMERR_LIMITS_TOO_BIG;
            total += len;
        }
    }
    if (total > ps->nz_cap)
        if (int rc = pre_reserve_nonzeros(env, ps, total); rc != 0) return rc;
    env_array<std::int64_t> start(env, static_cast<std::int64_t>(m) + 1);
    if (start.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    std::uint64_t units = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        start[r] = at;
        units += 2;
        if (ps->row_len[r] < 0) continue;
        if (row_clique[r] < 0) {
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t j = ps->rw_col_ind[p];
                if (ps->col_len[j] < 0) continue;
                ps->row_ind[at] = j;
                ps->mat_val[at++] = ps->rw_val[p];
            }
            units += 3 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
            continue;
        }
        const std::int32_t size = clq_get_size(table, row_clique[r]);
        if (size == 0) {
            ps->rhs[r] = 1.0;
            ps->sense[r] = 'L';
            continue;
        }
        if (size > ps->row_len[r]) ++ps->coefs_changed;
        ps->sense[r] = clq_get_source(table, row_clique[r]) == kCliqueFromEquality ? 'E' : 'L';
        const std::int32_t* lits = clq_get_literals(table, row_clique[r]);
        double k = 1.0;
        for (std::int32_t q = 0; q < size; ++q) {
            const std::int32_t l = lits[q], j = clq_column(l);
            if (ps->col_len[j] >= 0) {
                ps->row_ind[at] = j;
                ps->mat_val[at++] = l > 0 ? 1.0 : -1.0;
                if (l < 0) k -= 1.0;
            } else if ((l > 0 && ps->lb[j] == 1.0) || (l < 0 && ps->ub[j] == 0.0)) {
                k -= 1.0;  // the literal is true
            }
        }
        ps->rhs[r] = k;
        units += 3 * static_cast<std::uint64_t>(size);
    }
    start[m] = at;
    // Into the row-wise copy, then both copies rebuilt from it.
    std::copy(ps->row_ind, ps->row_ind + at, ps->rw_col_ind);
    std::copy(ps->mat_val, ps->mat_val + at, ps->rw_val);
    for (std::int32_t r = 0; r < m; ++r) {
        ps->row_beg[r] = start[r];
        ps->row_end[r] = start[r + 1];
        if (ps->row_len[r] >= 0) ps->row_len[r] = static_cast<std::int32_t>(start[r + 1] - start[r]);
        else ps->row_end[r] = ps->row_beg[r];
    }
    clk_charge(ticks, units + 2 * static_cast<std::uint64_t>(at));
    // Both copies rebuilt without allocating: the columns from the rows,
    // then the rows from the columns, so that each row lists its columns
    // and each column its rows in increasing order.
    mpre_column_copy_rebuild(ps, ticks);
    pre_transpose_active(m, n, ps->row_len, ps->col_beg, ps->col_end, ps->row_ind, -1.0, ps->mat_val, ps->row_beg,
                         ps->row_end, ps->rw_col_ind, ps->rw_val, ticks);
    pre_compute_activity_bounds(ps, ticks);
    mpre_recount_row_int(ps, ticks);
    return 0;
}

}  // namespace zelmo
