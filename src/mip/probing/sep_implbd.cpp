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

#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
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
    const double* x;
    const double* slacks;       // per row, NULL: slack sources are skipped
    const char* slack_types;    // per row slack, NULL: none is known binary
};

double source_value(const implbd_point& p, std::int32_t b) { return b < p.n ? p.x[b] : p.slacks[b - p.n]; }

// A row slack interpolates as a literal only when it takes the values 0
// and 1 alone; any other slack source says nothing between them.
bool usable_source(const implbd_point& p, std::int32_t b) {
    if (b < p.n) return true;
    return p.slacks != nullptr && p.slack_types != nullptr && p.slack_types[b - p.n] == 'B';
}

// The entry of k's target list whose inequality is tightest at the point,
// and that inequality's bound there; -1 when none beats the start value.
// lo and hi are the bounds in use of column k (unused for a row slack).
std::int64_t best_lp_bound(const implbd_point& p, std::int32_t k, char side, double lo, double hi, double* value,
                           std::uint64_t* work) {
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
            if (!usable_source(p, b)) continue;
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
    double best = side == 'U' ? hi - 1e-6 : lo + 1e-6;
    std::int64_t pos = -1;
    for (std::int64_t e = t->head[list][k]; e >= 0; e = t->next_tgt[e]) {
        *work += 2;
        if (t->target[e] != k || t->kind[e] != side || std::fabs(t->bound[e]) >= 1e75) continue;
        const std::int32_t b = t->bin_col[e];
        if (!usable_source(p, b)) continue;
        const double mu = source_value(p, b);
        const double o = t->lit_value[e] == 1 ? 1 - mu : mu;
        const double beta = t->bound[e];
        double w;
        if (side == 'U') w = hi - beta <= 1e-10 ? kInf : beta + (hi - beta) * o;
        else w = beta - lo <= 1e-10 ? -kInf : beta - (beta - lo) * o;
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

namespace {

// The bounds a column side is separated with: the node's own when they are
// tighter than the global ones by a share that pays for a row valid in the
// node's subtree only, else the global ones.
struct side_bounds {
    double lo, hi;
    bool local;
};

side_bounds choose_bounds(char side, double glo, double ghi, const double* llb, const double* lub, std::int32_t i,
                          double rho) {
    if (llb != nullptr) {
        const bool tighter = side == 'L' ? llb[i] > glo + std::max(0.01, std::fabs(glo)) * rho
                                         : lub[i] < ghi - std::max(0.01, std::fabs(ghi)) * rho;
        if (tighter) return {llb[i], lub[i], true};
    }
    return {glo, ghi, false};
}

// Writes scale times row r plus coef times column c into ind/val and
// returns its length; c is appended when the row does not hold it.
std::int32_t scaled_row_plus_term(const row_access& rows, std::int32_t r, double scale, std::int32_t c, double coef,
                                  std::int32_t* ind, double* val) {
    std::int32_t k = 0;
    bool has_c = false;
    for (std::int64_t z = rows.beg[r]; z < rows.end[r]; ++z) {
        ind[k] = rows.ind[z];
        val[k] = scale * rows.val[z];
        if (ind[k] == c) {
            val[k] += coef;
            has_c = true;
        }
        ++k;
    }
    if (!has_c) {
        ind[k] = c;
        val[k++] = coef;
    }
    return k;
}

// Row j strengthened by the entry "source = v implies slack_j >= beta"
// (sense 'L'): the slack is at least beta times the literal's truth, which
// is x_b (v = 1) or 1 - x_b (v = 0) for a column and the binary slack s_r
// or 1 - s_r for row r. With s_i = sigma_i (rhs_i - a_i x):
//   column, v = 1:  sigma_j a_j x + beta x_b <= sigma_j rhs_j
//   column, v = 0:  sigma_j a_j x - beta x_b <= sigma_j rhs_j - beta
//   slack,  v = 1:  sigma_j a_j x - beta sigma_r a_r x <= sigma_j rhs_j - beta sigma_r rhs_r
//   slack,  v = 0:  sigma_j a_j x + beta sigma_r a_r x <= sigma_j rhs_j + beta sigma_r rhs_r - beta
// Writes the row into ind/val (the slack case through dense, n doubles,
// zero on entry and on return) and returns its length.
std::int32_t strengthened_row(const row_access& rows, const char* sense, const double* rhs, std::int32_t n,
                              std::int32_t j, std::int32_t b, int v, double beta, double* dense, std::int32_t* ind,
                              double* val, double* out_rhs, std::uint64_t* work) {
    const double sj = sense[j] == 'L' ? 1.0 : -1.0;
    std::int32_t k = 0;
    if (b < n) {
        k = scaled_row_plus_term(rows, j, sj, b, v == 1 ? beta : -beta, ind, val);
        *out_rhs = sj * rhs[j] - (v == 0 ? beta : 0.0);
        *work += static_cast<std::uint64_t>(k);
        return k;
    }
    const std::int32_t r = b - n;
    const double sr = sense[r] == 'L' ? 1.0 : -1.0;
    const double f = v == 1 ? -beta * sr : beta * sr;
    for (std::int64_t z = rows.beg[j]; z < rows.end[j]; ++z) dense[rows.ind[z]] += sj * rows.val[z];
    for (std::int64_t z = rows.beg[r]; z < rows.end[r]; ++z) dense[rows.ind[z]] += f * rows.val[z];
    // Each column once, in the order the two rows meet it; the dense
    // entries go back to zero as they are collected.
    for (const std::int32_t q : {j, r}) {
        for (std::int64_t z = rows.beg[q]; z < rows.end[q]; ++z) {
            const std::int32_t c = rows.ind[z];
            const double a = dense[c];
            if (a == 0.0) continue;
            dense[c] = 0.0;
            if (std::fabs(a) <= 1e-13) continue;
            ind[k] = c;
            val[k++] = a;
        }
    }
    *out_rhs = sj * rhs[j] + f * rhs[r] - (v == 0 ? beta : 0.0);
    *work += 2 * static_cast<std::uint64_t>(rows.end[j] - rows.beg[j] + rows.end[r] - rows.beg[r]);
    return k;
}

}  // namespace

int sep_implbd(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state, const double* x,
               const double* local_lb, const double* local_ub, impl_candidate_list* local_list, int max_cuts,
               std::int64_t max_nnz, int flags, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const auto* table =
        state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
    const lp_data* d = problem->data;
    const bool global = (flags & kImplBdGlobal) != 0;
    if (table == nullptr || table->head[0] == nullptr || table->count == 0 || x == nullptr ||
        state->global_lb == nullptr || table->n_cols != d->ncols || table->n_extra < d->nrows)
        return 0;
    if (global && set == nullptr) return 0;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double* lb = state->global_lb;
    const double* ub = state->global_ub;
    detclock* ticks = clk_current(env);
    std::uint64_t work = 0;

    // Local cuts: rows valid in the node's subtree, from the node's bounds,
    // recorded for the node code to write into the node relaxation.
    const bool read_node = (flags & kImplBdLocal) != 0 && local_list != nullptr &&
                           (local_lb == nullptr || local_ub == nullptr) && node_lp != nullptr &&
                           node_lp->data != nullptr && node_lp->data->ncols >= n && n > 0;
    env_array<double> node_lb(env, read_node ? n : 0), node_ub(env, read_node ? n : 0);
    const double* llb = nullptr;
    const double* lub = nullptr;
    if ((flags & kImplBdLocal) != 0 && local_list != nullptr) {
        if (local_lb != nullptr && local_ub != nullptr) {
            llb = local_lb;
            lub = local_ub;
        } else if (read_node) {
            if (node_lb.p == nullptr || node_ub.p == nullptr) return ZLMERR_NO_MEMORY;
            auto* lp = const_cast<zlmlp*>(node_lp);
            if (lp_get_lb(env, lp, node_lb.p, 0, n - 1) == 0 && lp_get_ub(env, lp, node_ub.p, 0, n - 1) == 0) {
                llb = node_lb.p;
                lub = node_ub.p;
            }
        }
    }
    if (!global && llb == nullptr) return 0;
    const int local_setting = state->cuts.local_implied;
    const double rho = state->cuts.local_implied_factor > 0 ? state->cuts.local_implied_factor : 1.0;

    // Row slacks of the rows the table mentions, as source or target.
    env_array<double> slacks(env, m);
    env_array<std::int32_t> ind(env, n + 1);
    env_array<double> val(env, n + 1);
    if (slacks.p == nullptr || ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(slacks.p, slacks.p + m, 0.0);
    bool rows_used = false, slack_sources = false;
    for (std::int64_t e = 0; e < table->count && !slack_sources; ++e) {
        if (std::fabs(table->bound[e]) >= 1e75) continue;
        rows_used |= table->bin_col[e] >= n || table->target[e] >= n;
        slack_sources |= table->bin_col[e] >= n;
    }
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
    const char* ext = static_cast<const char*>(state->ext_types.current != nullptr
                                                   ? state->ext_types.current
                                                   : state->parts[kPartExtTypeCopy].current);
    const implbd_point p{table, n, x, rows_used ? slacks.p : nullptr, ext != nullptr ? ext + n : nullptr};
    int status = 0;

    // Columns.
    for (std::int32_t i = 0; i < n && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++i) {
        if (d->ctype != nullptr && d->ctype[i] == 'B') continue;
        if (ub[i] - lb[i] <= 1e-10) continue;
        if (llb != nullptr && lub[i] - llb[i] <= 1e-10) continue;
        for (char side : {'L', 'U'}) {
            const side_bounds sb = choose_bounds(side, lb[i], ub[i], llb, lub, i, rho);
            if (!sb.local && !global) continue;
            double w = 0;
            const std::int64_t e = best_lp_bound(p, i, side, sb.lo, sb.hi, &w, &work);
            if (e < 0) continue;
            const double violation = side == 'U' ? x[i] - w : w - x[i];
            if (!(violation > 0)) continue;
            if (!significant(violation, sb.lo, sb.hi) && !(sb.local && local_setting >= 2 && violation > 0.01))
                continue;
            const double g = side == 'U' ? sb.hi : sb.lo;
            const std::int32_t b = table->bin_col[e];
            double pair_val[2], rhs = 0;
            std::int32_t pair_ind[2];
            implbd_cut_pair(b, table->lit_value[e], i, side, pair_ind, pair_val, g, table->bound[e], &rhs);
            if (std::fabs(pair_val[0]) < 1e-6 || std::fabs(pair_val[1]) < 1e-6) continue;
            if (sb.local) {
                // The node code writes local rows over columns only: a slack
                // source stays global.
                if (b >= n) continue;
                cpool_probe_local_row(env, 2, pair_ind, pair_val, rhs, llb, lub, n);
                if (int rc = node_implrows_append(env, local_list, e, g); rc != 0) {
                    status = rc;
                    break;
                }
                ++*cuts;
                *nonzeros += 2;
            } else if (b < n) {
                status = add_cut(env, set, thread, 2, rhs, pair_ind, pair_val, cuts, nonzeros);
            } else {
                // The slack source written out as its row.
                const std::int32_t r = b - n;
                if (d->sense[r] != 'L' && d->sense[r] != 'G') continue;
                const double sigma = d->sense[r] == 'L' ? 1.0 : -1.0;
                const double q = sigma * pair_val[0];
                const std::int32_t k = scaled_row_plus_term(rows, r, -q, i, pair_val[1], ind.p, val.p);
                work += static_cast<std::uint64_t>(k);
                status = add_cut(env, set, thread, k, rhs - q * d->rhs[r], ind.p, val.p, cuts, nonzeros);
            }
        }
    }

    // Rows whose slack a literal bounds from below.
    // Two rows meet in a dense array when a slack bounds a slack.
    env_array<double> dense(env, global && slack_sources ? n : 0);
    if (dense.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(dense.p, dense.p + (global && slack_sources ? n : 1), 0.0);
    for (std::int32_t j = 0; j < m && global && rows_used && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz;
         ++j) {
        if (d->sense[j] != 'L' && d->sense[j] != 'G') continue;
        double w = 0;
        const std::int64_t e = best_lp_bound(p, n + j, 'L', 0.0, 0.0, &w, &work);
        if (e < 0 || !(w - slacks[j] > 0.05 * (w + 1))) continue;
        const std::int32_t b = table->bin_col[e];
        if (b >= n && (b - n == j || (d->sense[b - n] != 'L' && d->sense[b - n] != 'G'))) continue;
        double rhs = 0;
        const std::int32_t k = strengthened_row(rows, d->sense, d->rhs, n, j, b, table->lit_value[e],
                                                table->bound[e], dense.p, ind.p, val.p, &rhs, &work);
        if (k > 0) status = add_cut(env, set, thread, k, rhs, ind.p, val.p, cuts, nonzeros);
    }
    clk_charge(ticks, work);
    return status;
}

}  // namespace zelmo
