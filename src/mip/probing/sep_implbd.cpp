// Implied-bound cuts: an entry "x_b = v implies x_t <= beta" (or >=) of
// the implication table is the valid two-term inequality that interpolates
// between beta, where the literal is true, and t's bound G, where it is
// false: x_t <= G - (G - beta) * truth. Per column and side the entry that
// is tightest at the LP point is taken when it cuts the point off by a
// significant share of the column's range. Row-slack targets strengthen the
// row itself: the literal being true leaves the row a slack of at least beta.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cover_internal.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kRatioLimit = 1e6;
constexpr double kInf = 1e20;

// Row r's entries are ind/val[beg[r] .. end[r]).
struct row_access {
    const std::int64_t* beg;
    const std::int64_t* end;
    const std::int32_t* ind;
    const double* val;
};

struct implbd_point {
    const implication_table* table;
    std::int32_t n;
    const double* lb;
    const double* ub;
    const double* x;
    const double* slacks;  // per row, NULL: slack sources are skipped
};

double source_value(const implbd_point& p, std::int32_t b) { return b < p.n ? p.x[b] : p.slacks[b - p.n]; }

// The entry of k's target list whose inequality is tightest at the point,
// and that inequality's bound there; -1 when none beats the start value.
std::int64_t best_lp_bound(const implbd_point& p, std::int32_t k, char side, double* value, std::uint64_t* work) {
    const implication_table* t = p.table;
    const bool row = k >= p.n;
    const int list = row || side == 'U' ? 0 : 1;
    if (row) {
        // Row-slack targets carry lower bounds on the slack only.
        double best = 1e-6;
        std::int64_t pos = -1;
        for (std::int64_t e = t->head[1][k]; e >= 0; e = t->next_tgt[e]) {
            *work += 2;
            if (t->target[e] != k || t->kind[e] != 'L' || std::fabs(t->bound[e]) >= 1e75) continue;
            const std::int32_t b = t->bin_col[e];
            if (b >= p.n && p.slacks == nullptr) continue;
            const double mu = source_value(p, b);
            const double o = t->lit_value[e] == 1 ? 1 - mu : mu;
            const double w = t->bound[e] * (1 - o);
            if (w > best) {
                best = w;
                pos = e;
            }
        }
        *value = best;
        return pos;
    }
    double best = side == 'U' ? p.ub[k] - 1e-6 : p.lb[k] + 1e-6;
    std::int64_t pos = -1;
    for (std::int64_t e = t->head[list][k]; e >= 0; e = t->next_tgt[e]) {
        *work += 2;
        if (t->target[e] != k || t->kind[e] != side || std::fabs(t->bound[e]) >= 1e75) continue;
        const std::int32_t b = t->bin_col[e];
        if (b >= p.n && p.slacks == nullptr) continue;
        const double mu = source_value(p, b);
        const double o = t->lit_value[e] == 1 ? 1 - mu : mu;
        const double beta = t->bound[e];
        double w;
        if (side == 'U') w = p.ub[k] - beta <= 1e-10 ? kInf : beta + (p.ub[k] - beta) * o;
        else w = beta - p.lb[k] <= 1e-10 ? -kInf : beta - (beta - p.lb[k]) * o;
        if (side == 'U' ? w < best : w > best) {
            best = w;
            pos = e;
        }
    }
    *value = best;
    return pos;
}

bool significant(double violation, double lo, double hi) {
    const bool fl = std::fabs(lo) < kInf, fh = std::fabs(hi) < kInf;
    if (fl && fh) return violation > 0.01 * (hi - lo);
    if (fl) return violation > 0.01 * std::fabs(lo + 1);
    if (fh) return violation > 0.01 * std::fabs(hi + 1);
    return false;
}

int add_cut(zlmenv* env, cut_pool_set* set, int thread, std::int32_t k, double rhs, std::int32_t* ind, double* val,
            int* cuts, std::int64_t* nonzeros) {
    int dup = 0, pos = -1, rejected = 0;
    const int rc =
        cpool_add_cut(env, set, thread, kCutImpliedBound, 0, k, rhs, kRatioLimit, 'L', ind, val, &dup, &pos, &rejected);
    if (rc == 0 && dup == 0 && rejected == 0) {
        ++*cuts;
        *nonzeros += k;
    }
    return rc;
}

}  // namespace

void implbd_cut_pair(std::int32_t b, std::int32_t v, std::int32_t t, char kind, std::int32_t* ind, double* val,
                     double g, double beta, double* rhs) {
    ind[0] = b;
    ind[1] = t;
    double cb, r;
    if (kind == 'U') {
        val[1] = 1.0;
        cb = v == 1 ? g - beta : beta - g;
        r = v == 1 ? g : beta;
    } else {
        val[1] = -1.0;
        cb = v == 1 ? beta - g : g - beta;
        r = v == 1 ? -g : -beta;
    }
    val[0] = cb;
    const double scale = std::max(std::fabs(g), std::fabs(beta));
    if (scale > 1) {
        val[0] /= scale;
        val[1] /= scale;
        r /= scale;
    }
    *rhs = r;
}

int sep_implbd(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state, const double* x,
               const double* local_lb, const double* local_ub, int max_cuts, std::int64_t max_nnz, int flags,
               cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros) {
    (void)node_lp;
    (void)local_lb;
    (void)local_ub;
    *cuts = 0;
    *nonzeros = 0;
    const auto* table =
        state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
    const lp_data* d = problem->data;
    // Local cuts need the node's own list of them; only global ones are
    // separated here, and only from the global bounds.
    if ((flags & kImplBdGlobal) == 0 || table == nullptr || table->head[0] == nullptr || table->count == 0 ||
        x == nullptr || set == nullptr || state->global_lb == nullptr || table->n_cols != d->ncols ||
        table->n_extra < d->nrows)
        return 0;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double* lb = state->global_lb;
    const double* ub = state->global_ub;
    detclock* ticks = clk_current(env);
    std::uint64_t work = 0;

    // Row slacks of the rows the table mentions, as source or target.
    env_array<double> slacks(env, m);
    env_array<std::int32_t> ind(env, n + 1);
    env_array<double> val(env, n + 1);
    if (slacks.p == nullptr || ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(slacks.p, slacks.p + m, 0.0);
    bool rows_used = false;
    for (std::int64_t e = 0; e < table->count && !rows_used; ++e)
        rows_used = std::fabs(table->bound[e]) < 1e75 && (table->bin_col[e] >= n || table->target[e] >= n);
    work += static_cast<std::uint64_t>(table->count);
    // The rows through the state's row view when it matches the problem,
    // else through a copy made here.
    cover_row_copy copy;
    row_access rows{};
    if (rows_used) {
        if (!lp_is_scaled(problem) && state->row_begin.current != nullptr && state->row_end.current != nullptr &&
            state->rv_nrows == m &&
            state->rv_ncols == n) {
            rows.beg = static_cast<const std::int64_t*>(state->row_begin.current);
            rows.end = static_cast<const std::int64_t*>(state->row_end.current);
            rows.ind = static_cast<const std::int32_t*>(state->row_col.current);
            rows.val = static_cast<const double*>(state->row_val.current);
        } else {
            if (copy.build(env, d) != 0) return ZLMERR_NO_MEMORY;
            rows = row_access{copy.beg, copy.beg + 1, copy.ind, copy.val};
        }
        for (std::int32_t r = 0; r < m; ++r) {
            double act = 0;
            for (std::int64_t q = rows.beg[r]; q < rows.end[r]; ++q) act += rows.val[q] * x[rows.ind[q]];
            slacks[r] = d->sense[r] == 'G' ? act - d->rhs[r] : d->rhs[r] - act;
            work += static_cast<std::uint64_t>(rows.end[r] - rows.beg[r]);
        }
    }
    const implbd_point p{table, n, lb, ub, x, rows_used ? slacks.p : nullptr};
    int status = 0;

    // Columns.
    for (std::int32_t i = 0; i < n && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++i) {
        if (d->ctype != nullptr && d->ctype[i] == 'B') continue;
        if (ub[i] - lb[i] <= 1e-10) continue;
        for (char side : {'L', 'U'}) {
            double w = 0;
            const std::int64_t e = best_lp_bound(p, i, side, &w, &work);
            if (e < 0) continue;
            const double violation = side == 'U' ? x[i] - w : w - x[i];
            if (!(violation > 0) || !significant(violation, lb[i], ub[i])) continue;
            const double g = side == 'U' ? ub[i] : lb[i];
            const std::int32_t b = table->bin_col[e];
            double pair_val[2], rhs = 0;
            std::int32_t pair_ind[2];
            implbd_cut_pair(b, table->lit_value[e], i, side, pair_ind, pair_val, g, table->bound[e], &rhs);
            if (std::fabs(pair_val[0]) < 1e-6 || std::fabs(pair_val[1]) < 1e-6) continue;
            if (b < n) {
                status = add_cut(env, set, thread, 2, rhs, pair_ind, pair_val, cuts, nonzeros);
            } else {
                // The slack source written out as its row.
                const std::int32_t r = b - n;
                if (d->sense[r] != 'L' && d->sense[r] != 'G') continue;
                const double sigma = d->sense[r] == 'L' ? 1.0 : -1.0;
                const double q = sigma * pair_val[0];
                std::int32_t k = 0;
                bool has_t = false;
                for (std::int64_t z = rows.beg[r]; z < rows.end[r]; ++z) {
                    ind[k] = rows.ind[z];
                    val[k] = -q * rows.val[z];
                    if (ind[k] == i) {
                        val[k] += pair_val[1];
                        has_t = true;
                    }
                    ++k;
                }
                if (!has_t) {
                    ind[k] = i;
                    val[k++] = pair_val[1];
                }
                work += static_cast<std::uint64_t>(k);
                status = add_cut(env, set, thread, k, rhs - q * d->rhs[r], ind.p, val.p, cuts, nonzeros);
            }
        }
    }

    // Rows whose slack a literal bounds from below.
    for (std::int32_t j = 0; j < m && rows_used && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++j) {
        if (d->sense[j] != 'L' && d->sense[j] != 'G') continue;
        double w = 0;
        const std::int64_t e = best_lp_bound(p, n + j, 'L', &w, &work);
        if (e < 0 || !(w - slacks[j] > 0.05 * (w + 1))) continue;
        const std::int32_t b = table->bin_col[e];
        if (b >= n) continue;  // a slack bounding a slack: not separated
        const double sigma = d->sense[j] == 'L' ? 1.0 : -1.0;
        const double beta = table->bound[e];
        const int v = table->lit_value[e];
        std::int32_t k = 0;
        bool has_b = false;
        for (std::int64_t z = rows.beg[j]; z < rows.end[j]; ++z) {
            ind[k] = rows.ind[z];
            val[k] = sigma * rows.val[z];
            if (ind[k] == b) {
                val[k] += v == 1 ? beta : -beta;
                has_b = true;
            }
            ++k;
        }
        if (!has_b) {
            ind[k] = b;
            val[k++] = v == 1 ? beta : -beta;
        }
        work += static_cast<std::uint64_t>(k);
        const double rhs = sigma * d->rhs[j] - (v == 0 ? beta : 0.0);
        status = add_cut(env, set, thread, k, rhs, ind.p, val.p, cuts, nonzeros);
    }
    clk_charge(ticks, work);
    return status;
}

}  // namespace zelmo
