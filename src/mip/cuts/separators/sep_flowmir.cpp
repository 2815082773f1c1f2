// Flow cover and mixed-integer rounding cuts from aggregated rows.
//
// Each start row, read as an "at most" row, is combined with further rows
// chosen to eliminate the continuous columns that lie strictly inside their
// bounds (their distance to the nearer bound is their score: what is left
// of it in the aggregated row weakens every rounding cut). Before each
// derivation, continuous columns are replaced through rows that define them
// alone (substitution rows) and through variable-bound rows. The aggregated
// row then goes to the shared derivation with the flow cover and MIR
// generators, and it also tightens the global bounds.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kNoRank = 2100000000;
constexpr double kBig = 1e20;
constexpr double kReportTicks = 1e4;
constexpr int kHiddenIntScoring = 2135;
constexpr int kParamEpRhs = 1016;
// Row marks.
constexpr int kMarkLong = -1, kMarkNever = -2, kMarkReserved = -3;

bool binary_column(const cutgen_workspace* ws, std::int32_t v, const double* lb, const double* ub) {
    return ws->ctype[v] != 'C' && lb[v] >= 0.0 && ub[v] <= 1.0;
}

struct flowmir_arrays {
    zlmenv* env;
    double* lb = nullptr;  // clipped bounds over columns and slacks
    double* ub = nullptr;
    double* score = nullptr;
    std::int32_t* sub_row = nullptr;
    double* sub_coef = nullptr;
    std::int32_t* vb_row = nullptr;
    double* vb_coef = nullptr;
    std::int32_t* ib_row = nullptr;  // implied-bound rows: a continuous column tied to one general integer
    double* ib_coef = nullptr;
    double* ib_value = nullptr;  // per row: what the LP pays for the tie, -1e75 for a row that is none
    std::int32_t* ib_int = nullptr;  // per row: its general integer column
    std::int32_t* mark = nullptr;
    std::int32_t* cnt_frac = nullptr;
    std::int32_t* cnt_int = nullptr;
    double* last_mult = nullptr;
    double* save_lb = nullptr;  // bounds of the work row's columns before propagation
    double* save_ub = nullptr;
    std::int32_t* evaluated = nullptr;
    std::int32_t* used = nullptr;
    std::int64_t* cbeg = nullptr;  // the rows of each structural column
    std::int32_t* crow = nullptr;
    double* cval = nullptr;
    // The same lists left with only the rows that can ever be aggregated
    // (mark 0 or more once the marks are set; a negative mark then never
    // turns back): the next row's choice walks these, and charges as if it
    // walked the whole lists, as the units count the work of the method.
    std::int64_t* abeg = nullptr;
    std::int32_t* arow = nullptr;
    double* aval = nullptr;
    // Each row's entries of positive score, in row order: the only ones the
    // second choice of the next row weighs, so it walks these and not the
    // whole row (cut rows on a restarted root are long and mostly binary).
    std::int64_t* pbeg = nullptr;
    std::int32_t* pcol = nullptr;
    double* pval = nullptr;
    // The second choice's estimates: per row the sum of score times
    // |coefficient| over its structural entries of positive score (wsum)
    // and its slacks of positive score (sbeg, scol, sval); per choice the
    // overlap of each touched row with the aggregated row (ovl_cnt entries
    // from ovl_beg: column, the row's and the aggregated coefficient).
    double* wsum = nullptr;
    std::int64_t* sbeg = nullptr;
    std::int32_t* scol = nullptr;
    double* sval = nullptr;
    std::int32_t* ovl_cnt = nullptr;
    double* ovl_sum = nullptr;  // per touched row: score times |aggregated coefficient| over the overlap
    std::int64_t* ovl_beg = nullptr;
    std::int32_t* ovl_col = nullptr;
    double* ovl_a = nullptr;
    double* ovl_agg = nullptr;
    std::int32_t* touched = nullptr;
    // The second choice's pairs of A's entry and a row of its column, in
    // the order of the walk, with the row's coefficient: listed by the
    // first walk, read twice after it.
    std::int32_t* pair_row = nullptr;
    std::int32_t* pair_entry = nullptr;
    double* pair_coef = nullptr;
    // The candidates of one choice, in the order of the scan: row,
    // multiplier and a lower bound on the merit.
    std::int32_t* cand_row = nullptr;
    double* cand_mu = nullptr;
    double* cand_bound = nullptr;
    cutgen_row* agg = nullptr;
    cutgen_row* work = nullptr;
    ~flowmir_arrays() {
        mem_free_env(env, &lb);
        mem_free_env(env, &ub);
        mem_free_env(env, &score);
        mem_free_env(env, &sub_row);
        mem_free_env(env, &sub_coef);
        mem_free_env(env, &vb_row);
        mem_free_env(env, &vb_coef);
        mem_free_env(env, &ib_row);
        mem_free_env(env, &ib_coef);
        mem_free_env(env, &ib_value);
        mem_free_env(env, &ib_int);
        mem_free_env(env, &mark);
        mem_free_env(env, &cnt_frac);
        mem_free_env(env, &cnt_int);
        mem_free_env(env, &last_mult);
        mem_free_env(env, &save_lb);
        mem_free_env(env, &save_ub);
        mem_free_env(env, &evaluated);
        mem_free_env(env, &used);
        mem_free_env(env, &cbeg);
        mem_free_env(env, &crow);
        mem_free_env(env, &cval);
        mem_free_env(env, &abeg);
        mem_free_env(env, &arow);
        mem_free_env(env, &aval);
        mem_free_env(env, &pbeg);
        mem_free_env(env, &pcol);
        mem_free_env(env, &pval);
        mem_free_env(env, &wsum);
        mem_free_env(env, &sbeg);
        mem_free_env(env, &scol);
        mem_free_env(env, &sval);
        mem_free_env(env, &ovl_cnt);
        mem_free_env(env, &ovl_sum);
        mem_free_env(env, &ovl_beg);
        mem_free_env(env, &ovl_col);
        mem_free_env(env, &ovl_a);
        mem_free_env(env, &ovl_agg);
        mem_free_env(env, &touched);
        mem_free_env(env, &pair_row);
        mem_free_env(env, &pair_entry);
        mem_free_env(env, &pair_coef);
        mem_free_env(env, &cand_row);
        mem_free_env(env, &cand_mu);
        mem_free_env(env, &cand_bound);
        cutgen_row_free(env, &agg);
        cutgen_row_free(env, &work);
    }
};

// The generator bits by family selector and whether the row was modified.
int generator_bits(int selector, bool batch, bool modified) {
    static constexpr int kBits[4][3] = {{72, 104, 107}, {64, 64, 67}, {8, 40, 43}, {72, 104, 107}};
    const int s = selector >= 0 && selector <= 3 ? selector : 0;
    return kBits[s][!batch ? 0 : modified ? 2 : 1];
}

// Everything one separation needs besides the arrays.
struct flowmir_run {
    zlmenv* env;
    cutgen_workspace* ws;
    flowmir_arrays* a;
    mip_solve_state* state;
    cut_pool* pool;
    detclock* ticks;
    int selector;
    bool batch;
    double max_mult;
    bool have_vb;
    std::int32_t nvb;
    std::int32_t nib;
    int* cuts;
    std::int64_t* nonzeros;
    std::int64_t work;
    bool root;
};

std::int64_t row_length(const cutgen_workspace* ws, std::int32_t i) { return ws->row_end[i] - ws->row_beg[i]; }

constexpr int kHiddenImpliedRows = 2178;

// Implied-bound rows: a model row of two entries, a general integer y first
// and a continuous z second, ties z to y. Replacing z through that row puts
// y into the base row in its place, where the rounding can use it: left as
// z, the row's integrality is hidden behind a continuous column. Of z's
// rows the one the LP prices highest for the tie wins (its dual less what
// z's own bound is worth); a z whose switch bound the point breaks keeps
// its switch's substitution instead. Each chosen row is reserved, and z
// and y leave the scores. The rows go in before the variable-bound rows,
// which then skip the columns these took.
int implied_bound_rows(zlmenv* env, const cutgen_workspace* ws, flowmir_arrays* a, const double* x, std::int32_t m0,
                       std::int32_t* count, std::int64_t* work) {
    const std::int32_t n = ws->ncols, m = ws->nrows;
    *count = 0;
    for (std::int32_t j = 0; j < n; ++j) a->ib_row[j] = -1, a->ib_coef[j] = 0.0;
    if (param_int(env, kHiddenImpliedRows) == 0 || ws->redcost == nullptr) return 0;
    bool general = false, continuous = false;
    for (std::int32_t j = 0; j < n && !(general && continuous); ++j) {
        if (ws->ctype[j] == 'C')
            continuous = true;
        else if (!binary_column(ws, j, a->lb, a->ub))
            general = true;
    }
    // The solve state knows both counts; the scan stands in for them and
    // is not work of the method.
    if (!general || !continuous) return 0;
    const std::int32_t rows = std::min(m0, m);
    for (std::int32_t i = 0; i < m; ++i) a->ib_value[i] = -1e75, a->ib_int[i] = -1;
    for (std::int32_t i = 0; i < rows; ++i) {
        *work += 8;
        if (ws->lb_glob[n + i] > 1e-10 && ws->sense[i] != 'E') continue;
        std::int32_t cols[2] = {-1, -1};
        double vals[2] = {0.0, 0.0};
        int structural = 0;
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p) {
            if (ws->row_ind[p] >= n) continue;
            if (structural < 2) cols[structural] = ws->row_ind[p], vals[structural] = ws->row_val[p];
            ++structural;
        }
        if (structural != 2) continue;
        const std::int32_t y = cols[0], z = cols[1];
        if (ws->ctype[y] == 'C' || binary_column(ws, y, a->lb, a->ub) || ws->ctype[z] != 'C' ||
            !(a->ub[z] - a->lb[z] > 1e-10))
            continue;
        const double ratio = std::fabs(vals[0]) / std::fabs(vals[1]);
        if (!(ratio > 1e-7 && ratio < 1e7)) continue;
        // The slack's reduced cost is the row's dual up to its sign.
        a->ib_value[i] = std::fabs(ws->redcost[n + i]) - std::fabs(ws->redcost[z]);
        a->ib_int[i] = y;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (ws->ctype[j] != 'C') continue;
        *work += 5;
        if (ws->vub_link != nullptr) {
            const std::int32_t k = ws->vub_link[j];
            if (k >= 0 && (x[j] - a->ub[j] * x[k]) / std::max(1.0, std::fabs(a->ub[j])) > 1e-5) continue;
        }
        std::int32_t best = -1;
        double best_value = 1e-6, best_coef = 0.0;
        for (std::int64_t q = a->cbeg[j]; q < a->cbeg[j + 1]; ++q) {
            const std::int32_t i = a->crow[q];
            if (a->ib_value[i] > best_value) best = i, best_value = a->ib_value[i], best_coef = a->cval[q];
        }
        *work += 3 * (a->cbeg[j + 1] - a->cbeg[j]) + 3;
        if (best < 0) continue;
        a->ib_row[j] = best;
        a->ib_coef[j] = best_coef;
        if (a->score[j] > 0.0) a->score[j] = -1.0;
        const std::int32_t y = a->ib_int[best];
        if (a->score[y] > 0.0) a->score[y] = -1.0;
        a->mark[best] = kMarkReserved;
        ++*count;
        *work += 3;
    }
    return 0;
}

// Nonzeros stored in the thread's pool; the change across one derivation is
// what that derivation added (0 for a duplicate or a rejected row).
std::int64_t pool_nonzeros(const cut_pool* pool) { return pool != nullptr ? pool->nnz_total : 0; }

// B from A: substitution rows, then variable-bound rows; tightened, and its
// implied bounds given to the solve state. modified tells whether any
// column was replaced.
int prepare_work_row(flowmir_run* r, bool aggregate, bool* modified) {
    cutgen_workspace* ws = r->ws;
    flowmir_arrays* a = r->a;
    cutgen_row_copy(a->work, a->agg, r->ticks);
    if (!aggregate) return 0;
    const std::int32_t n = ws->ncols;
    for (std::int32_t e = 0; e < a->agg->nnz; ++e) {
        const std::int32_t j = a->agg->ind[e];
        if (j >= n || a->sub_row[j] < 0) continue;
        const double mult = -a->agg->val[e] / a->sub_coef[j];
        if (std::fabs(mult) > r->max_mult) continue;
        cutgen_row_add_ws_row(a->work, ws, a->sub_row[j], r->ticks, mult);
        *modified = true;
    }
    r->work += 3 * a->agg->nnz;
    if (r->have_vb) {
        int changed = 0;
        cutgen_row_eliminate_columns(r->env, a->work, ws, r->nvb, a->vb_row, a->vb_coef, 1e-6, 1e6, &changed,
                                     r->ticks);
        if (changed != 0) *modified = true;
    }
    if (r->nib > 0) {
        int changed = 0;
        cutgen_row_eliminate_columns(r->env, a->work, ws, r->nib, a->ib_row, a->ib_coef, 1e-6, 1e6, &changed,
                                     r->ticks);
        if (changed != 0) *modified = true;
    }
    // The result only tells whether the row changed.
    (void)cutgen_row_tighten(r->env, a->work, ws, 3);
    // The row holds over the global bounds; what it implies for integer
    // columns becomes global at the root only. Below it the node LP may
    // hold cuts valid in the node's subtree alone, so the bounds stay in
    // the workspace.
    std::int32_t count = 0;
    for (std::int32_t e = 0; e < a->work->nnz; ++e) {
        const std::int32_t j = a->work->ind[e];
        a->save_lb[e] = ws->lb_glob[j];
        a->save_ub[e] = ws->ub_glob[j];
    }
    if (int st = cutgen_row_propagate_bounds(r->env, a->work, ws, nullptr, nullptr, &count, ws->changed_cols);
        st != 0)
        return st;
    // A continuous column's implied bound carries a safety margin of ten
    // feasibility tolerances over its row. A cut derived over that loose
    // bound gives the LP a vertex the margin off the model row, and with a
    // large coefficient that is more than the answer's tolerance (egout: a
    // flow of 1e-5 on a closed arc). The margin is taken off again, leaving
    // a relative rounding guard, and never past the bound held before.
    // Integer columns, the slacks of integral rows among them, keep their
    // bound: rounding to an integer already took the margin, and taking it
    // off again would put the bound just below an integer value the column
    // can take (a slack bound 2 - 1e-5 makes the rounding cuts built over it
    // cut off feasible points by a whole unit once their rhs is rounded).
    const double margin = 10 * param_dbl(r->env, kParamEpRhs);
    for (std::int32_t e = 0; e < a->work->nnz && count > 0; ++e) {
        const std::int32_t j = a->work->ind[e];
        const double c = std::fabs(a->work->val[e]);
        if (ws->ctype[j] != 'C' || c <= 1e-10) continue;
        const double back = margin / (c - 1e-10);
        if (ws->ub_glob[j] < a->save_ub[e]) {
            const double u = ws->ub_glob[j] - back;
            ws->ub_glob[j] = std::min(a->save_ub[e], std::max(ws->lb_glob[j], u + 1e-12 * (1 + std::fabs(u))));
        }
        if (ws->lb_glob[j] > a->save_lb[e]) {
            const double l = ws->lb_glob[j] + back;
            ws->lb_glob[j] = std::max(a->save_lb[e], std::min(ws->ub_glob[j], l - 1e-12 * (1 + std::fabs(l))));
        }
    }
    r->work += 2 * a->work->nnz;
    mip_solve_state* state = r->state;
    if (r->root && count > 0 && state != nullptr && state->global_lb != nullptr && state->global_ub != nullptr) {
        if (state->lock_ready != 0) bc_state_lock(r->env, state, 1);
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t j = ws->changed_cols[k];
            // A continuous column's implied bound carries a safety margin
            // of ten feasibility tolerances over its row. As a column bound
            // of the node LP that margin is room: a vertex on the loose
            // bound leaves the model row short by the margin times the
            // coefficient, more than the tolerance of the answer (fixnet6:
            // an incumbent 3.5e-5 outside a row). Integer columns' bounds
            // are rounded to integers and hold exactly.
            if (j >= n || ws->ctype[j] == 'C') continue;
            state->global_lb[j] = std::max(state->global_lb[j], ws->lb_glob[j]);
            state->global_ub[j] = std::min(state->global_ub[j], ws->ub_glob[j]);
        }
        if (state->lock_ready != 0) bc_state_unlock(state);
    }
    return 0;
}

// The next row to aggregate into A, with its multiplier; -1 for none.
std::int32_t choose_next_row(flowmir_run* r, double* out_mult) {
    cutgen_workspace* ws = r->ws;
    flowmir_arrays* a = r->a;
    const std::int32_t n = ws->ncols;
    std::int32_t best = -1;
    double best_merit = 1e75, best_mult = 0.0;
    // First choice: a row in which the column is the only one inside its
    // bounds, the least used first. Its merit is the score the row takes
    // out of A, score times A's coefficient, on the scale of the second
    // choice's merits below (the column's LP value is no part of what the
    // row removes). The same walk over the columns' rows counts, for the
    // second choice below, each other row's overlap with A.
    std::int32_t first_key = kNoRank;
    std::int32_t ntouched = 0, nscored = 0;
    std::int64_t npairs = 0, nlisted = 0;
    for (std::int32_t e = 0; e < a->agg->nnz; ++e) {
        const std::int32_t j = a->agg->ind[e];
        if (j >= n || !(a->score[j] > 0.0)) continue;
        ++nscored;
        const double v = a->agg->val[e];
        for (std::int64_t q = a->abeg[j]; q < a->abeg[j + 1]; ++q) {
            const std::int32_t i = a->arow[q];
            if (a->mark[i] < 0) continue;
            if (a->cnt_frac[i] != 1) {
                if (a->ovl_cnt[i]++ == 0) a->touched[ntouched++] = i;
                a->pair_row[nlisted] = i;
                a->pair_entry[nlisted] = e;
                a->pair_coef[nlisted++] = a->aval[q];
                continue;
            }
            const double c = a->aval[q];
            if (std::fabs(c) <= 1e-13 || std::fabs(v / c) > r->max_mult) continue;
            const std::int32_t key = a->cnt_int[i] + 10 * a->mark[i];
            if (best < 0 || key < first_key) {
                first_key = key;
                best = i;
                best_merit = -a->score[j] * std::fabs(v);
                best_mult = -v / c;
            }
        }
        r->work += 3 * (a->cbeg[j + 1] - a->cbeg[j]) + 2;
        npairs += a->cbeg[j + 1] - a->cbeg[j];
    }
    // Second choice: rows with several such columns, by the score their
    // combination leaves in A. Weighing every candidate over its whole
    // positive part made most of the separator's work once the earlier
    // rounds' cuts, long in flows, were candidates (dcmulti: 99 % of the
    // entries weighed were on cut rows). A candidate's merit is first
    // estimated from its overlap with A: off A each term is score times
    // |coefficient * mu|, summed once per call (wsum), so only the shared
    // columns need a look. The estimate less a margin for rounding bounds
    // the merit from below, and only candidates whose bound does not pass
    // the best merit are weighed in full: the choice is the one of weighing
    // them all, with the same sums and the first in the scan on ties.
    std::int32_t nevaluated = 0;
    cutgen_row_position_map(a->agg, r->ticks);
    std::int64_t at = 0;
    for (std::int32_t t = 0; t < ntouched; ++t) {
        const std::int32_t i = a->touched[t];
        a->ovl_beg[i] = at;
        at += a->ovl_cnt[i];
        a->ovl_cnt[i] = 0;
    }
    for (std::int64_t t = 0; t < nlisted; ++t) {
        const std::int32_t i = a->pair_row[t], e = a->pair_entry[t];
        const std::int32_t j = a->agg->ind[e];
        const std::int64_t p = a->ovl_beg[i] + a->ovl_cnt[i]++;
        a->ovl_col[p] = j;
        a->ovl_a[p] = a->pair_coef[t];
        a->ovl_agg[p] = a->agg->val[e];
        a->ovl_sum[i] += a->score[j] * std::fabs(a->agg->val[e]);
    }
    r->work += 4 * npairs + 2 * static_cast<std::int64_t>(ntouched);
    std::int32_t ncand = 0;
    double upper = best_merit;  // no merit above it can win
    for (std::int64_t t = 0; t < nlisted; ++t) {
        const std::int32_t i = a->pair_row[t];
        const double c = a->pair_coef[t];
        if (std::fabs(c) <= 1e-13) continue;
        const double mu = -a->agg->val[a->pair_entry[t]] / c;
        if (std::fabs(mu) > r->max_mult) continue;
        if (a->last_mult[i] != 0.0 && std::fabs(a->last_mult[i] - mu) <= 1e-10) continue;
        if (a->last_mult[i] == 0.0) a->evaluated[nevaluated++] = i;
        a->last_mult[i] = mu;
        const double base = 1e-6 * a->mark[i], off = std::fabs(mu) * a->wsum[i];
        double estimate = base + off, size = std::fabs(base) + off;
        for (std::int64_t p = a->sbeg[i]; p < a->sbeg[i + 1]; ++p) {
            const double ak = cutgen_row_coef(a->agg, a->scol[p], r->ticks), am = a->sval[p] * mu;
            const double sk = a->score[a->scol[p]];
            estimate += sk * (std::fabs(am + ak) - std::fabs(ak));
            size += sk * (std::fabs(ak) + std::fabs(am));
        }
        r->work += 4 * (a->sbeg[i + 1] - a->sbeg[i]) + 6;
        // Each shared column takes at most twice its score in A off the
        // sum: a bound in constant time, enough for a candidate that
        // cannot beat the least upper estimate met so far.
        const double on = 2.0 * a->ovl_sum[i];
        const double quick = estimate - on - 1e-9 * (size + on) - 1e-12;
        if (quick > upper) {
            a->cand_bound[ncand] = quick;
        } else {
            const std::int64_t ob = a->ovl_beg[i], oe = ob + a->ovl_cnt[i];
            for (std::int64_t p = ob; p < oe; ++p) {
                const double ak = a->ovl_agg[p], am = a->ovl_a[p] * mu, sk = a->score[a->ovl_col[p]];
                estimate += sk * (std::fabs(am + ak) - std::fabs(ak) - std::fabs(am));
                size += sk * (std::fabs(ak) + std::fabs(am));
            }
            r->work += 4 * (oe - ob);
            a->cand_bound[ncand] = estimate - 1e-9 * size - 1e-12;
            upper = std::min(upper, estimate + 1e-9 * size + 1e-12);
        }
        a->cand_row[ncand] = i;
        a->cand_mu[ncand] = mu;
        ++ncand;
    }
    r->work += 2 * static_cast<std::int64_t>(nscored);
    // The candidate of the lowest bound is weighed first; then, in the
    // order of the scan, every candidate whose bound does not pass the
    // best merit so far.
    const auto weigh = [&](std::int32_t u) {
        const std::int32_t i = a->cand_row[u];
        const double mu = a->cand_mu[u];
        double merit = 1e-6 * a->mark[i];
        for (std::int64_t p = a->pbeg[i]; p < a->pbeg[i + 1]; ++p) {
            const std::int32_t k = a->pcol[p];
            const double ak = cutgen_row_coef(a->agg, k, r->ticks);
            merit += a->score[k] * (std::fabs(a->pval[p] * mu + ak) - std::fabs(ak));
        }
        r->work += 4 * (a->pbeg[i + 1] - a->pbeg[i]) + 4;
        return merit;
    };
    std::int32_t lowest = -1;
    for (std::int32_t u = 0; u < ncand; ++u)
        if (lowest < 0 || a->cand_bound[u] < a->cand_bound[lowest]) lowest = u;
    if (lowest >= 0 && a->cand_bound[lowest] <= best_merit) {
        // No candidate whose bound passes the lowest one's merit can win.
        const double lowest_merit = weigh(lowest);
        for (std::int32_t u = 0; u < ncand; ++u) {
            if (a->cand_bound[u] > best_merit || a->cand_bound[u] > lowest_merit) continue;
            const double merit = u == lowest ? lowest_merit : weigh(u);
            if (merit < best_merit) {
                best_merit = merit;
                best = a->cand_row[u];
                best_mult = a->cand_mu[u];
            }
        }
    }
    r->work += 2 * static_cast<std::int64_t>(ncand);
    for (std::int32_t t = 0; t < ntouched; ++t) a->ovl_cnt[a->touched[t]] = 0, a->ovl_sum[a->touched[t]] = 0.0;
    r->work += ntouched;
    for (std::int32_t k = 0; k < nevaluated; ++k) a->last_mult[a->evaluated[k]] = 0.0;
    r->work += 2 * nevaluated;
    *out_mult = best_mult;
    return best;
}

// One pass from start row s with multiplier mu0.
int run_pass(flowmir_run* r, std::int32_t s, double mu0, int agg_limit) {
    cutgen_workspace* ws = r->ws;
    flowmir_arrays* a = r->a;
    cutgen_row_clear(a->agg, r->ticks);
    cutgen_row_add_ws_row(a->agg, ws, s, r->ticks, mu0);
    if (a->agg->nnz <= 1) return 0;
    std::int32_t nused = 0;
    const auto use_row = [&](std::int32_t i) {
        if (a->mark[i] < 0) return;
        a->mark[i] = -(a->mark[i] + 1);
        a->used[nused++] = i;
    };
    use_row(s);
    bool modified = false, success = false;
    int status = 0;
    for (int t = 0; status == 0;) {
        status = prepare_work_row(r, agg_limit > 0, &modified);
        if (status != 0) break;
        const int bits = generator_bits(r->selector, r->batch, modified);
        const double mode = r->selector == 0 && a->work->status != 0 ? kCutgenDefaults : kCutgenRelaxed;
        const std::int64_t pool_nnz_before = pool_nonzeros(r->pool);
        double violation = 0.0;
        int type = -1;
        status = cutgen_run_types_add(r->env, r->state, ws, r->pool, a->work, 0, 0.5, mode, ws->xlp, ws->xinc,
                                      ws->lb_glob, ws->ub_glob, ws->redcost, ws->bstat, nullptr, bits,
                                      kCutgenKindByType, &type, nullptr, &violation, r->cuts, r->nonzeros);
        if (status != 0) break;
        // A cut ends the pass only when it is strong for its size: at least
        // 0.1 of violation per nonzero it put into the pool. A cut the pool
        // already held (or did not keep) added nothing, so any positive
        // violation ends the pass. A weak cut stays in the pool, and the
        // aggregation goes on, since a longer base row may yield a cut that
        // is deeper per nonzero.
        const std::int64_t added = pool_nonzeros(r->pool) - pool_nnz_before;
        if (violation > 0.0 && violation >= 0.1 * static_cast<double>(added)) {
            success = true;
            break;
        }
        if (++t >= agg_limit) break;
        double mu = 0.0;
        const std::int32_t next = choose_next_row(r, &mu);
        if (next < 0) break;
        use_row(next);
        cutgen_row_add_ws_row(a->agg, ws, next, r->ticks, mu);
        modified = true;
        r->work += 2;
    }
    for (std::int32_t k = 0; k < nused; ++k) {
        const std::int32_t i = a->used[k];
        a->mark[i] = -a->mark[i] - 1 + (success ? 1 : 0);
    }
    r->work += 2 * nused;
    return status;
}

}  // namespace

int flowmir_generator_bits(int selector, int batch, int modified) {
    return generator_bits(selector, batch != 0, modified != 0);
}

int sep_flowcover_mir(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state,
                      cutgen_workspace* workspace, int cut_limit,
                      std::int64_t nonzero_budget, int selector, int aggregation_limit, cut_pool_set* set,
                      int thread, int root, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (cut_limit < 1 || nonzero_budget < 1 || node_lp == nullptr || node_lp->data == nullptr || set == nullptr ||
        node_lp->solution == nullptr || node_lp->solution->x == nullptr)
        return 0;
    const std::int32_t* classes =
        state != nullptr ? static_cast<const std::int32_t*>(state->parts[kPartRowClasses].current) : nullptr;
    const std::int32_t nclassed = problem != nullptr && problem->data != nullptr ? problem->data->nrows : 0;
    if (classes != nullptr) {
        bool any = false;
        for (std::int32_t i = 0; i < nclassed && !any; ++i) any = classes[i] == 11 || classes[i] == 12 || classes[i] == 15;
        if (!any) return 0;
    }
    cut_pool* pool = cpool_thread_pool(set, thread);
    if (pool == nullptr) return 0;
    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return st;
    flowmir_arrays a{env};
    int status = cutgen_setup(env, ws, problem, node_lp, state);
    const std::int32_t n = ws->ncols, m = ws->nrows, N = n + m, m0 = ws->nmodel_rows;
    detclock* ticks = clk_current(env);
    if (status == 0 && ws->changed_cols == nullptr && !mem_env_take(env, &ws->changed_cols, N)) status = ZLMERR_NO_MEMORY;
    // The overlap and candidate lists hold at most one entry per nonzero.
    const std::int64_t nnz1 = std::max<std::int64_t>(ws->nnz, 1);
    if (status == 0 &&
        (!mem_env_take(env, &a.lb, N) || !mem_env_take(env, &a.ub, N) || !mem_env_take(env, &a.score, N) || !mem_env_take(env, &a.sub_row, n) ||
         !mem_env_take(env, &a.sub_coef, n) || !mem_env_take(env, &a.vb_row, n) || !mem_env_take(env, &a.vb_coef, n) ||
         !mem_env_take(env, &a.ib_row, n) || !mem_env_take(env, &a.ib_coef, n) || !mem_env_take(env, &a.ib_value, m) ||
         !mem_env_take(env, &a.ib_int, m) ||
         !mem_env_take(env, &a.mark, m) || !mem_env_take(env, &a.cnt_frac, m) || !mem_env_take(env, &a.cnt_int, m) ||
         !mem_env_take(env, &a.last_mult, m) || !mem_env_take(env, &a.save_lb, N) || !mem_env_take(env, &a.save_ub, N) || !mem_env_take(env, &a.evaluated, m) || !mem_env_take(env, &a.used, m) ||
         !mem_env_take(env, &a.cbeg, static_cast<std::int64_t>(n) + 1) || !mem_env_take(env, &a.crow, ws->nnz) ||
         !mem_env_take(env, &a.cval, ws->nnz) || !mem_env_take(env, &a.pbeg, static_cast<std::int64_t>(m) + 1) ||
         !mem_env_take(env, &a.wsum, m) || !mem_env_take(env, &a.sbeg, static_cast<std::int64_t>(m) + 1) ||
         !mem_env_take(env, &a.ovl_cnt, m) || !mem_env_take(env, &a.ovl_sum, m) || !mem_env_take(env, &a.ovl_beg, m) ||
         !mem_env_take(env, &a.touched, m) || !mem_env_take(env, &a.ovl_col, nnz1) ||
         !mem_env_take(env, &a.ovl_a, nnz1) || !mem_env_take(env, &a.ovl_agg, nnz1) ||
         !mem_env_take(env, &a.cand_row, nnz1) || !mem_env_take(env, &a.cand_mu, nnz1) ||
         !mem_env_take(env, &a.cand_bound, nnz1) || !mem_env_take(env, &a.pair_row, nnz1) ||
         !mem_env_take(env, &a.pair_entry, nnz1) || !mem_env_take(env, &a.pair_coef, nnz1) ||
         cutgen_row_create(env, &a.agg, ws) != 0 ||
         cutgen_row_create(env, &a.work, ws) != 0))
        status = ZLMERR_NO_MEMORY;
    if (status != 0 || ws->bstat == nullptr) {
        cutgen_ws_release(env, &ws, workspace);
        return status;
    }
    std::int64_t work = 3 * static_cast<std::int64_t>(m) + 2 * ws->nnz;
    // The rows of each structural column.
    std::fill(a.cbeg, a.cbeg + n + 1, 0);
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p)
            if (ws->row_ind[p] < n) ++a.cbeg[ws->row_ind[p] + 1];
    for (std::int32_t j = 0; j < n; ++j) a.cbeg[j + 1] += a.cbeg[j];
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p) {
            const std::int32_t j = ws->row_ind[p];
            if (j >= n) continue;
            const std::int64_t at = a.cbeg[j]++;
            a.crow[at] = i;
            a.cval[at] = ws->row_val[p];
        }
    for (std::int32_t j = n; j > 0; --j) a.cbeg[j] = a.cbeg[j - 1];
    a.cbeg[0] = 0;

    const int fc = state != nullptr ? state->cuts.flow_covers : param_int(env, ZLM_PARAM_FLOWCOVERS);
    const int mir = state != nullptr ? state->cuts.mir : param_int(env, ZLM_PARAM_MIRCUTS);
    const bool batch = param_int(env, kHiddenIntScoring) == 2;
    // General integers enter the aggregation as columns to eliminate when
    // a setting asks for it, and at the automatic setting on a model with
    // no continuous column: there the paths have nothing else to eliminate,
    // and the separator would never aggregate (qnet1's root closed 93 % of
    // its gap, 99 % with them; 1520 ticks to 1016).
    std::int32_t scanned = 0;
    bool pure_integer = mir == 0;
    while (pure_integer && scanned < n) pure_integer = ws->ctype[scanned++] != 'C';
    work += scanned;
    const bool int_scoring = mir > 0 || fc > 0 || batch || pure_integer;
    const std::int32_t s1 = static_cast<std::int32_t>(std::floor(std::sqrt(n + 100.0)));
    const std::int32_t s2 = static_cast<std::int32_t>(std::floor(std::sqrt(m0 + 100.0)));
    const double* x = ws->xlp;

    // Bounds and scores.
    for (std::int32_t v = 0; v < N; ++v) {
        a.lb[v] = ws->lb_glob[v] <= -1e7 ? -kBig : ws->lb_glob[v];
        a.ub[v] = ws->ub_glob[v] >= 1e7 ? kBig : ws->ub_glob[v];
        const double d = std::min(x[v] - a.lb[v], a.ub[v] - x[v]);
        const bool general = ws->ctype[v] != 'C' && !binary_column(ws, v, a.lb, a.ub);
        if (d <= 1e-5)
            a.score[v] = 0.0;
        else if (binary_column(ws, v, a.lb, a.ub) || (general && !int_scoring))
            a.score[v] = -2.0;
        else
            a.score[v] = general ? 0.001 * d : d;
    }
    work += 8 * static_cast<std::int64_t>(N);
    // Row marks and counts.
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t len = row_length(ws, i);
        if ((i < m0 && classes != nullptr && i < nclassed && classes[i] <= 12) || ws->row_cut_status[i] >= kNoRank)
            a.mark[i] = kMarkNever;
        else if (len > 10 * s1)
            a.mark[i] = kMarkLong;
        else if (ws->lb_glob[n + i] > 1e-10 && ws->sense[i] != 'E')
            a.mark[i] = kMarkNever;
        else
            a.mark[i] = 0;
        a.cnt_frac[i] = a.cnt_int[i] = 0;
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p) {
            const double sc = a.score[ws->row_ind[p]];
            if (sc > 0.0) ++a.cnt_frac[i];
            if (sc == -2.0) ++a.cnt_int[i];
        }
        a.last_mult[i] = 0.0;
    }
    work += 4 * static_cast<std::int64_t>(m) + 2 * ws->nnz;
    std::int32_t nib = 0;
    if (int st = implied_bound_rows(env, ws, &a, x, m0, &nib, &work); st != 0) {
        cutgen_ws_release(env, &ws, workspace);
        return st;
    }
    // Switch-bound distance.
    if (ws->vub_link != nullptr)
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t k = ws->vub_link[j];
            if (k < 0 || !(a.score[j] > 0.0)) continue;
            const double d = ws->ub_glob[j] * x[k] - x[j];
            if (x[j] > d && a.score[j] > d) a.score[j] = d < 1e-5 ? -1.0 : d;
        }
    work += 2 * static_cast<std::int64_t>(n);
    // Variable-bound rows, whatever the integer scoring: a flow x <= u y
    // left in the base row hides its set-up binary from the rounding, and
    // the cuts of lot-sizing and fixed-charge paths are the ones that
    // substitute it (lotsize-3-1's first root closed short of what its
    // restarted root, with the families' settings raised, reached, and took
    // the restart and half the run to get there; fixnet6 29 % fewer ticks).
    std::int32_t nvb = 0;
    for (std::int32_t j = 0; j < n; ++j) a.vb_row[j] = -1, a.vb_coef[j] = 0.0, a.sub_row[j] = -1, a.sub_coef[j] = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!(a.score[j] > 0.0)) continue;
        std::int32_t best = -1;
        for (std::int64_t q = a.cbeg[j]; q < a.cbeg[j + 1]; ++q) {
            const std::int32_t i = a.crow[q];
            if (a.cnt_frac[i] != 1 || a.cnt_int[i] > 1 || row_length(ws, i) > s1 || std::fabs(a.cval[q]) <= 1e-10 ||
                ws->row_cut_status[i] >= kNoRank)
                continue;
            if (best < 0 || row_length(ws, i) < row_length(ws, a.vb_row[j])) best = i, a.vb_row[j] = i, a.vb_coef[j] = a.cval[q];
        }
        work += 3 * (a.cbeg[j + 1] - a.cbeg[j]);
        if (best < 0) continue;
        a.mark[best] = kMarkReserved;
        ++nvb;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (a.vb_row[j] < 0) continue;
        a.score[j] = 0.0;
        for (std::int64_t q = a.cbeg[j]; q < a.cbeg[j + 1]; ++q) {
            --a.cnt_frac[a.crow[q]];
            ++a.cnt_int[a.crow[q]];
        }
    }
    // Substitution rows.
    for (std::int32_t j = 0; j < n; ++j) {
        if (!(a.score[j] > 0.0)) continue;
        if (ws->ctype[j] == 'C') {
            std::int32_t best = -1;
            double best_coef = 0.0;
            for (std::int64_t q = a.cbeg[j]; q < a.cbeg[j + 1]; ++q) {
                const std::int32_t i = a.crow[q];
                const double c = std::fabs(a.cval[q]);
                if (row_length(ws, i) > 100 * s1 || ws->row_cut_status[i] >= kNoRank || c <= 1e-13 ||
                    a.cnt_frac[i] >= 3)
                    continue;
                const bool better = best < 0 || a.cnt_frac[i] < a.cnt_frac[best] ||
                                    (a.cnt_frac[i] == a.cnt_frac[best] &&
                                     (a.cnt_int[i] < a.cnt_int[best] ||
                                      (a.cnt_int[i] == a.cnt_int[best] && c > std::fabs(best_coef))));
                if (better) best = i, best_coef = a.cval[q];
            }
            work += 4 * (a.cbeg[j + 1] - a.cbeg[j]);
            if (best >= 0 && a.cnt_frac[best] == 1) {
                a.score[j] = -1.0;
                a.sub_row[j] = best;
                a.sub_coef[j] = best_coef;
                a.mark[best] = kMarkReserved;
                continue;
            }
            if (best >= 0 && a.cnt_frac[best] == 2 && a.cnt_int[best] <= 1 && ws->sense[best] != 'E' &&
                row_length(ws, best) <= 3) {
                const std::int32_t last = ws->row_ind[ws->row_end[best] - 1];
                const double s = last >= n ? a.score[last] : 0.0;
                if (s > 0.0 && a.score[j] * std::fabs(best_coef) > s) {
                    a.score[j] = s / std::fabs(best_coef);
                    a.sub_row[j] = best;
                    a.sub_coef[j] = best_coef;
                    a.mark[best] = kMarkReserved;
                }
            }
        }
        if (a.score[j] > 0.0 && a.cbeg[j + 1] - a.cbeg[j] > 10 * s2) a.score[j] = 0.0;
    }
    // Final scores.
    for (std::int32_t v = 0; v < N; ++v) {
        if (a.score[v] == -1.0 && v < n)
            for (std::int64_t q = a.cbeg[v]; q < a.cbeg[v + 1]; ++q) --a.cnt_frac[a.crow[q]];
        if (a.score[v] < 0.0) a.score[v] = 0.0;
    }
    work += 2 * static_cast<std::int64_t>(N);
    // The scores are final: each row's positive part, kept in row order so
    // that the merits sum their terms as over the whole row.
    std::int64_t positive = 0;
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p) positive += a.score[ws->row_ind[p]] > 0.0 ? 1 : 0;
    if (!mem_env_take(env, &a.pcol, std::max<std::int64_t>(positive, 1)) ||
        !mem_env_take(env, &a.pval, std::max<std::int64_t>(positive, 1))) {
        cutgen_ws_release(env, &ws, workspace);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t filled = 0, slacks = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        a.pbeg[i] = filled;
        double sum = 0.0;
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p) {
            const std::int32_t k = ws->row_ind[p];
            if (!(a.score[k] > 0.0)) continue;
            a.pcol[filled] = k;
            a.pval[filled] = ws->row_val[p];
            ++filled;
            if (k < n)
                sum += a.score[k] * std::fabs(ws->row_val[p]);
            else
                ++slacks;
        }
        a.wsum[i] = sum;
        a.ovl_cnt[i] = 0;
        a.ovl_sum[i] = 0.0;
    }
    a.pbeg[m] = filled;
    if (!mem_env_take(env, &a.scol, std::max<std::int64_t>(slacks, 1)) ||
        !mem_env_take(env, &a.sval, std::max<std::int64_t>(slacks, 1))) {
        cutgen_ws_release(env, &ws, workspace);
        return ZLMERR_NO_MEMORY;
    }
    slacks = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        a.sbeg[i] = slacks;
        for (std::int64_t p = a.pbeg[i]; p < a.pbeg[i + 1]; ++p)
            if (a.pcol[p] >= n) a.scol[slacks] = a.pcol[p], a.sval[slacks] = a.pval[p], ++slacks;
    }
    a.sbeg[m] = slacks;
    work += 3 * static_cast<std::int64_t>(m) + 3 * ws->nnz;

    // The marks are set: the lists of the rows that can be aggregated.
    if (!mem_env_take(env, &a.abeg, static_cast<std::int64_t>(n) + 1) || !mem_env_take(env, &a.arow, nnz1) ||
        !mem_env_take(env, &a.aval, nnz1)) {
        cutgen_ws_release(env, &ws, workspace);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t kept = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        a.abeg[j] = kept;
        for (std::int64_t q = a.cbeg[j]; q < a.cbeg[j + 1]; ++q) {
            if (a.mark[a.crow[q]] < 0) continue;
            a.arow[kept] = a.crow[q];
            a.aval[kept++] = a.cval[q];
        }
    }
    a.abeg[n] = kept;

    flowmir_run r{env, ws, &a, state, pool, ticks, selector, batch,
                  param_int(env, ZLM_PARAM_NUMERICALEMPHASIS) != 0 ? 100.0 : 1e4, nvb > 0, nvb, nib, cuts, nonzeros, 0,
                  root != 0};
    clk_timer timer;
    clk_timer_init(&timer);
    clk_timer_start(env, &timer);
    std::uint64_t info_ticks = 0;
    status = cb_invoke_info(env, problem, state, node_lp, 0, thread, 0.0, ZLM_CALLBACK_MIP_FLOWMIR, 0, &info_ticks, 1);
    const bool report = param_int(env, ZLM_PARAM_MIPDISPLAY) > 0 && (state == nullptr || state->summary.restarts == 0);
    double last_report = 0.0;
    // The set-up is charged now and each start row's passes before the
    // next row's termination test: charged only at the end, a separator
    // that takes a hundred ticks at a node ran that far past a tick limit.
    clk_charge(ticks, static_cast<std::uint64_t>(work));
    std::int64_t charged = 0;
    for (std::int32_t s = 0; s < m && status == 0 && *cuts < cut_limit && *nonzeros < nonzero_budget; ++s) {
        if ((s < m0 && classes != nullptr && s < nclassed &&
             (classes[s] <= 10 || classes[s] == 13 || classes[s] == 14)) ||
            ws->row_cut_status[s] >= kNoRank)
            continue;
        clk_charge(ticks, static_cast<std::uint64_t>(r.work - charged + 4));
        charged = r.work;
        if (int t = lim_check_termination(env); t != 0) {
            status = lim_limit_status_for_mip(t);
            break;
        }
        status = cb_invoke_info(env, problem, state, node_lp, 0, thread, static_cast<double>(s) / m,
                                ZLM_CALLBACK_MIP_FLOWMIR, 0, &info_ticks, 0);
        if (status != 0) break;
        if (report) {
            const double t = clk_timer_ticks(env, &timer);
            if (t - last_report >= kReportTicks) {
                last_report = t;
                chan_print(env, env->channel[kChanResults],
                           selector == 2 ? "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld candidates for MIR cuts\n"
                                         : "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld candidates for flow covers\n",
                           clk_timer_seconds(env, &timer), t, static_cast<long long>(s), static_cast<long long>(m));
            }
        }
        const int limit = a.mark[s] == kMarkNever || a.mark[s] == kMarkReserved ? 0 : aggregation_limit;
        if (ws->sense[s] != 'G') status = run_pass(&r, s, 1.0, limit);
        if (status != 0 || *cuts >= cut_limit || *nonzeros >= nonzero_budget) break;
        if (ws->sense[s] != 'L') status = run_pass(&r, s, -1.0, limit);
    }
    if (status == 0)
        status = cb_invoke_info(env, problem, state, node_lp, 0, thread, 1.0, ZLM_CALLBACK_MIP_FLOWMIR, 0, &info_ticks, 1);
    clk_charge(ticks, static_cast<std::uint64_t>(r.work - charged));
    cutgen_ws_release(env, &ws, workspace);
    return status;
}

}  // namespace zelmo
