// Substituting the links of the presolve's forest: each linked column
// x_j = s x_p + o leaves the problem, its coefficients and cost move onto
// the root p of its chain, the constant into the right-hand sides and the
// objective constant, and a substitution record gives x_j back.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/core_presolve.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Values of the removed columns below this are known.
constexpr double kKnownValue = 1e74;
constexpr double kUnknownValue = 1e75;
constexpr double kDropRelative = 1e-12;
constexpr double kEmptyRelative = 1e-9;
// An entry that a substitution left at a feasibility tolerance's share of
// the terms summed into it is what is left of a cancellation: the links'
// scales and offsets come from bounds that carry noise of that order, so
// its digits say nothing. It is dropped when it moves the row's activity
// by no more than this share of the feasibility tolerance over its column's
// range; kept, the LP's scaling would blow it up to a hard row (an equation
// 3.8e-12 x = 3.8e-12 that fixes a binary the model leaves free).
constexpr double kNoiseActivity = 1e-3;

constexpr std::int32_t kFixedAtOffset = -2;
constexpr std::int32_t kNoValue = -3;

bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-9; }

// The root's bounds that keep s x_p + o inside the bounds of j: a
// substitution drops j's bounds, so they must hold through p. An integer j
// needs an integer root and an integral relation, or its integrality would
// be lost.
bool keeps_column(presolve_state* ps, std::int32_t j, std::int32_t p, double s, double o, double* lo, double* up) {
    if (ps->ctype != nullptr && ps->ctype[j] != 'C') {
        if (ps->ctype[p] == 'C' || !integral(s) || !integral(o)) return false;
    }
    if (s == 0.0 || !std::isfinite(s) || !std::isfinite(o)) return false;
    // A binary that switches indicators hands them to p: p must be a binary
    // that takes the same two values.
    if (ps->col_aux != nullptr && (ps->col_aux[j] & kAuxIndicator) != 0 && ps->ctype != nullptr &&
        ps->ctype[j] == 'B' && !(ps->ctype[p] == 'B' && ((s == 1.0 && o == 0.0) || (s == -1.0 && o == 1.0))))
        return false;
    const double l = ps->lb[j], u = ps->ub[j];
    double a = l > -kPreInf ? (l - o) / s : (s > 0 ? -kPreInf : kPreInf);
    double b = u < kPreInf ? (u - o) / s : (s > 0 ? kPreInf : -kPreInf);
    if (s < 0) std::swap(a, b);
    // A hair outward: the relation is exact in the integers, and a
    // continuous root must not lose a point to rounding.
    *lo = a > -kPreInf ? a - 1e-9 * (1.0 + std::fabs(a)) : -kPreInf;
    *up = b < kPreInf ? b + 1e-9 * (1.0 + std::fabs(b)) : kPreInf;
    return true;
}

// Narrows the root's bounds to [lo, up]: through the bound primitive,
// which keeps the activities in step, when the rows are refreshed; directly
// at the set-up, whose activities are computed afterwards. 1117 when the
// bounds cross.
int narrow_root(zlmenv* env, presolve_state* ps, std::int32_t p, double lo, double up, std::int32_t refresh) {
    lo = std::max(lo, ps->lb[p]);
    up = std::min(up, ps->ub[p]);
    if (refresh) return pre_tighten_column_bounds(env, ps, p, -1, 1, &ps->bound_changes, lo, up);
    if (ps->ctype != nullptr && ps->ctype[p] != 'C') {
        const double t = std::max(ps->int_tol, 1e-5);
        if (lo > -kPreInf) lo = std::ceil(lo - t);
        if (up < kPreInf) up = std::floor(up + t);
    }
    ps->bound_changes += (lo > ps->lb[p]) + (up < ps->ub[p]);
    ps->lb[p] = std::max(lo, ps->lb[p]);
    ps->ub[p] = std::min(up, ps->ub[p]);
    return ps->lb[p] > ps->ub[p] + ps->feas_tol ? ZLMERR_PRESLV_INF : 0;
}

struct link_arrays {
    env_array<std::int32_t> row_mark, row_list, entries;
    env_array<double> acc, mag, summed, value;
    link_arrays(zlmenv* env, std::int32_t m, std::int32_t n)
        : row_mark(env, m), row_list(env, m), entries(env, n), acc(env, n), mag(env, n), summed(env, n),
          value(env, n) {}
    bool ok() const {
        return row_mark.p != nullptr && row_list.p != nullptr && entries.p != nullptr && acc.p != nullptr &&
               mag.p != nullptr && summed.p != nullptr && value.p != nullptr;
    }
};

// Follows every link to its root: afterwards each parent >= 0 is a root.
// A chain through a column without a usable value is dropped; one through a
// column fixed at a constant fixes the column.
void compress_chains(var_link_forest* f, std::int32_t n, detclock* ticks) {
    std::int32_t* parent = f->parent;
    double* scale = f->scale;
    double* offset = f->offset;
    std::uint64_t units = 0;
    // A forest has no cycle; the pass limit only guards one made by hand.
    for (std::int32_t pass = 0; pass <= n; ++pass) {
        bool changed = false;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t p = parent[j];
            if (p < 0) continue;
            units += 6;
            if (parent[p] == kNoValue) {
                parent[j] = -1;
            } else if (parent[p] == kFixedAtOffset) {
                parent[j] = kFixedAtOffset;
                offset[j] += scale[j] * offset[p];
            } else if (parent[p] >= 0) {
                parent[j] = parent[p];
                offset[j] += scale[j] * offset[p];
                scale[j] *= scale[p];
                changed = true;
            }
        }
        units += 2 * static_cast<std::uint64_t>(n);
        if (!changed) break;
    }
    clk_charge(ticks, units);
}

// Row r rewritten through the links: entries of linked columns move onto
// their roots, the offsets into the right-hand side. 1117 for a row that
// became empty and is violated.
int rewrite_row(presolve_state* ps, link_arrays& w, std::int32_t r, std::int32_t refresh, detclock* ticks) {
    const var_link_forest* f = ps->link_forest;
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    double N = ps->rhs[r], o = 1.0;
    std::int32_t listed = 0;
    std::uint64_t units = 8;
    for (std::int64_t q = b; q < e; ++q) {
        const std::int32_t k = ps->rw_col_ind[q];
        if (ps->col_len[k] <= 0) continue;
        const double a = ps->rw_val[q];
        o = std::max(o, std::fabs(a));
        std::int32_t target = k;
        double add = a;
        if (f->parent[k] >= 0) {
            target = f->parent[k];
            add = f->scale[k] * a;
            N -= f->offset[k] * a;
        } else {
            w.mag[k] = std::fabs(a);
        }
        if (w.acc[target] == 0.0) w.entries[listed++] = target;
        w.acc[target] += add;
        w.summed[target] = std::max(w.summed[target], std::fabs(add));
        units += 9;
    }
    std::int64_t at = b;
    double J = 0.0;
    for (std::int32_t t = 0; t < listed; ++t) {
        const std::int32_t k = w.entries[t];
        const double v = w.acc[k];
        const double range = ps->ub[k] - ps->lb[k];
        const bool noise = std::fabs(v) <= ps->feas_tol * w.summed[k] &&
                           std::fabs(v) * range <= kNoiseActivity * ps->feas_tol;
        if (std::fabs(v) > std::max(1.0, w.mag[k]) * kDropRelative && !noise) {
            // A column listed twice (its sum passed through 0) is written
            // once: its accumulator is cleared below.
            ps->rw_col_ind[at] = k;
            ps->rw_val[at] = v;
            ++at;
            J = std::max(J, std::fabs(v));
        }
        w.acc[k] = 0.0;
        w.mag[k] = 0.0;
        w.summed[k] = 0.0;
    }
    ps->rhs[r] = (N == ps->rhs[r] || std::fabs(N) > kDropRelative) ? N : 0.0;
    if (J < o * kEmptyRelative) at = b;
    clk_charge(ticks, units);
    if (at == b) {
        const double tol = 100 * ps->feas_tol, v = ps->rhs[r];
        const char s = ps->sense[r];
        if ((s == 'G' && v > tol) || (s == 'L' && v < -tol) || (s == 'E' && std::fabs(v) > tol))
            return ZLMERR_PRESLV_INF;
        ps->row_end[r] = b;
        ps->row_len[r] = -1;
        ++ps->rows_removed;
        return 0;
    }
    ps->row_end[r] = at;
    ps->row_len[r] = static_cast<std::int32_t>(at - b);
    if (refresh) {
        if (ps->ctype != nullptr && ps->row_int_cnt != nullptr) {
            std::int32_t ints = 0;
            for (std::int64_t q = b; q < at; ++q) ints += ps->ctype[ps->rw_col_ind[q]] != 'C';
            ps->row_int_cnt[r] = ints;
            clk_charge(ticks, 2 * static_cast<std::uint64_t>(at - b));
        }
        mpre_recompute_row_activity(ps, r, ticks);
    }
    return 0;
}

std::int32_t substituted_status(std::int32_t own, std::int32_t root) {
    if (own == kColDualReduced) return own;
    if (root == kColDualReduced) return kColDualReduced;
    if (own == kColIneqSubstituted || root == kColIneqSubstituted) return kColIneqSubstituted;
    return kColSubstituted;
}

// Both copies rebuilt from the rewritten rows: columns counted again, each
// row's entries back in increasing column order.
void rebuild_copies(presolve_state* ps, detclock* ticks) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    mpre_column_copy_rebuild(ps, ticks);
    pre_transpose_active(m, n, ps->row_len, ps->col_beg, ps->col_end, ps->row_ind, -1.0, ps->mat_val, ps->row_beg,
                         ps->row_end, ps->rw_col_ind, ps->rw_val, ticks);
    for (std::int32_t j = 0; j < n; ++j) ps->col_cnt[j] = static_cast<std::int32_t>(ps->col_end[j] - ps->col_beg[j]);
}

int substitute(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t refresh, std::int32_t* count) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    var_link_forest* f = ps->link_forest;
    if (f->ncols < n)
        if (int rc = impl_link_forest_grow(env, f, n); rc != 0) return rc;
    link_arrays w(env, m, n);
    if (!w.ok()) return ZLMERR_NO_MEMORY;
    detclock* ticks = pre_counter(env);
    for (std::int32_t i = 0; i < m; ++i) w.row_mark[i] = 0;
    for (std::int32_t j = 0; j < n; ++j) w.acc[j] = w.mag[j] = w.summed[j] = 0.0;
    // The values presolve fixed come from the problem the state hangs on;
    // without it no removed column has a known value.
    if (lp != nullptr && lp->presolve == ps) {
        if (int rc = post_fixed_column_values(env, lp, w.value.p); rc != 0) return rc;
    } else {
        for (std::int32_t j = 0; j < n; ++j) w.value[j] = kUnknownValue;
    }
    std::int32_t* parent = f->parent;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->col_len[j] >= 0) continue;
        if (w.value[j] < kKnownValue) {
            parent[j] = kFixedAtOffset;
            f->offset[j] = w.value[j];
        } else {
            parent[j] = kNoValue;
        }
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
    compress_chains(f, n, ticks);

    // Links the problem cannot carry are dropped; the roots of the others
    // take the bounds of their columns; the rows to rewrite are listed.
    std::int32_t rows = 0;
    std::uint64_t units = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t p = parent[j];
        units += 2;
        if (p < 0 || ps->col_len[j] < 0) continue;
        double lo = 0.0, up = 0.0;
        const bool marked = ps->col_aux != nullptr && ((ps->col_aux[j] | ps->col_aux[p]) & kMpreNoLinkMarks) != 0;
        if (marked || p == j || mpre_has_quadratic_term(ps, j) || mpre_has_quadratic_term(ps, p) ||
            !keeps_column(ps, j, p, f->scale[j], f->offset[j], &lo, &up)) {
            parent[j] = -1;
            continue;
        }
        if (lo > ps->lb[p] || up < ps->ub[p])
            if (int rc = narrow_root(env, ps, p, lo, up, refresh); rc != 0) return rc;
        for (std::int64_t q = ps->col_beg[j]; q < ps->col_end[j]; ++q) {
            const std::int32_t r = ps->row_ind[q];
            if (ps->row_len[r] <= 0 || w.row_mark[r] != 0) continue;
            w.row_mark[r] = 1;
            w.row_list[rows++] = r;
        }
        units += 3 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
    }
    clk_charge(ticks, units);
    for (std::int32_t t = 0; t < rows; ++t)
        if (int rc = rewrite_row(ps, w, w.row_list[t], refresh, ticks); rc != 0) return rc;

    std::int32_t done = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->col_len[j] < 0) continue;
        const std::int32_t p = parent[j];
        if (p == kFixedAtOffset) {
            ps->lb[j] = ps->ub[j] = f->offset[j];
            pre_queue_neighbors(ps, j, 1, 0, ticks);
        } else if (p >= 0) {
            const double s = f->scale[j], o = f->offset[j];
            if (int rc = pre_push_subst_terms(env, ps, j, 1, &p, &s, o, nullptr); rc != 0) return rc;
            ps->obj[p] += s * ps->obj[j];
            ps->obj_offset += o * ps->obj[j];
            ps->obj[j] = 0.0;
            ps->col_len[j] = -1;
            ++ps->cols_removed;
            ps->col_map[j] = substituted_status(ps->col_map[j], ps->col_map[p]);
            if (ps->ind_info != nullptr)
                mpre_indicator_substitute(env, ps->ind_info, ps->col_aux, ps->ctype, ps->col_cap, j, p, ticks, 1.0, -s,
                                          o);
            ++done;
            pre_queue_neighbors(ps, j, 1, 1, ticks);
        } else {
            pre_queue_neighbors(ps, j, 1, 1, ticks);
        }
        parent[j] = -1;
        f->scale[j] = 1.0;
        f->offset[j] = 0.0;
    }
    clk_charge(ticks, 5 * static_cast<std::uint64_t>(n));
    *count = done;
    if (done > 0) rebuild_copies(ps, ticks);
    return 0;
}

}  // namespace

bool mpre_has_quadratic_term(const presolve_state* ps, std::int32_t j) {
    return (ps->q_cnt != nullptr && ps->q_beg != nullptr && ps->q_cnt[j] > 0) ||
           (ps->q_diag != nullptr && ps->q_diag[j] != 0.0);
}

int mpre_ensure_link_forest(zlmenv* env, presolve_state* ps, const var_link_forest* source) {
    impl_link_forest_free(env, &ps->link_forest);
    if (int rc = impl_link_forest_create(env, &ps->link_forest, ps->orig_rows, ps->orig_cols, ps->col_cap); rc != 0)
        return rc;
    if (source != nullptr) return impl_link_forest_copy(env, ps->link_forest, source);
    return 0;
}

int mpre_substitute_links(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t refresh, std::int32_t* count) {
    *count = 0;
    if (ps == nullptr) return ZLMERR_PRESLV_NO_PROB;
    if (impl_link_count(ps->link_forest) == 0) return 0;
    // Substitution records restore primal values only; an LP presolve must
    // also give back duals, so its copy takes no links.
    if (!ps->is_mip) return ZLMERR_UNSUPPORTED_OPERATION;
    const int rc = substitute(env, lp, ps, refresh, count);
    if (rc == ZLMERR_PRESLV_INF) *count = 0;
    ps->link_forest->nlinks = 0;
    return rc;
}

void mpre_indicator_substitute(zlmenv* env, ind_table* t, std::int32_t* col_marks, char* ctype, std::int32_t ncols,
                               std::int32_t K, std::int32_t N, detclock* ticks, double b, double c, double e) {
    const double f = -b / c, g = e / c;
    bool raise_a = false, raise_b = false, touched = false;
    if (ctype != nullptr && ctype[K] == 'B') {
        ctype[N] = 'B';
        for (std::int32_t i = 0; i < t->count; ++i) {
            if (t->ind_col[i] != K || t->state[i] == 5) continue;
            std::int32_t& sign = t->state[i];
            if (f <= 0 && (sign == 1 || sign == -1)) sign = -sign;
            t->ind_col[i] = N;
            touched = true;
            if (sign > 0) raise_a = true;
            else raise_b = true;
        }
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(t->count));
    }
    for (std::int32_t i = 0; i < t->count; ++i) {
        if (t->target[i] != K || t->state[i] == 5) continue;
        char& s = t->sense[i];
        if (f < 0) s = s == 'L' ? 'G' : s == 'G' ? 'L' : s;
        t->target[i] = N;
        t->rhs[i] = t->rhs[i] * f + g;
        touched = true;
        if (s == 'L' || s == 'E') raise_a = true;
        if (s == 'E' || s == 'G') raise_b = true;
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(t->count));
    if (col_marks != nullptr) {
        if (raise_a) col_marks[N] |= 0x3000;
        if (raise_b) col_marks[N] |= 0x5000;
    }
    // The lookups by switch and by target column follow the rewrite.
    if (touched && t->ind_begin != nullptr) ind_table_index_by_ind(env, t, ncols, 0);
    if (touched && t->tgt_begin != nullptr) ind_table_index_by_target(env, t, ncols, 0);
}

}  // namespace zelmo
