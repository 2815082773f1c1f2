// The root heuristic of independent blocks: a MIP whose columns fall into
// groups that share no row, no set, no quadratic objective term and no
// indicator link is settled block by block. Every block but the largest
// first loses the columns duality alone fixes, then is solved on its own
// as a small MIP in a child environment, smallest first within a tick
// budget. A block solved to optimality is fixed for good in the global
// bounds, a better block solution is merged into the incumbent, and a
// block without any solution ends the search.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "problem/row_interval.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/cut_sets.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr double kFixedWidth = 1e-10;
constexpr double kRedundantTol = 1e-13;
// How near a block's point must meet its rows for its continuous columns
// to be fixed with its integer ones.
constexpr double kExactRowTol = 1e-9;
constexpr double kHugeValue = 2.1e9;
// How much of its value, relative to it, a block's optimum may lose to the
// rounding that fixes it.
constexpr double kObjectiveRoundRel = 1e-9;
constexpr int kHidden2136 = 2136;
constexpr int kHiddenStatusAlways = 2115;
// Budgets of the levels in raw counter units on top of a tenth of the
// node relaxations' work.
constexpr std::int64_t kBudget[4] = {100000000LL, 100000000LL, 1000000000LL, 5000000000LL};
constexpr std::int32_t kSmallBlock = 500;
constexpr std::int32_t kMediumBlock = 5000;
constexpr std::uint64_t kSolveCharge = 1000000ULL;

std::int32_t find_root(std::int32_t* parent, std::int32_t j) {
    std::int32_t r = j;
    while (parent[r] != r) r = parent[r];
    while (parent[j] != r) {
        const std::int32_t next = parent[j];
        parent[j] = r;
        j = next;
    }
    return r;
}

// The smaller index becomes the root, so a component's root is its first
// column.
void unite(std::int32_t* parent, std::int32_t a, std::int32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

}  // namespace

int heur_find_components(zlmenv* env, const zlmlp* problem, const mip_solve_state* state, const std::int32_t* mask,
                         std::int32_t* count, std::int32_t* largest, std::int32_t* labels, std::int32_t* col_counts,
                         std::int32_t* row_counts) {
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double* lb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* ub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;
    *count = 0;
    *largest = -1;
    env_array<std::int32_t> parent(env, n);
    if (parent.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    auto is_free = [&](std::int32_t j) { return (mask == nullptr || mask[j] == 0) && ub[j] - lb[j] > kFixedWidth; };
    for (std::int32_t j = 0; j < n; ++j) parent[j] = j;
    // Rows: the free columns of a row hang together; its first free column
    // stands for the row.
    env_array<std::int32_t> row_first(env, m);
    if (row_first.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) row_first[i] = -1;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!is_free(j)) continue;
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        work += static_cast<std::uint64_t>(e - b);
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = d->matind[p];
            if (row_first[i] < 0) row_first[i] = j;
            else unite(parent.p, row_first[i], j);
        }
    }
    const q_matrix* q = problem->q_obj != nullptr ? problem->q_obj->q : nullptr;
    if (q != nullptr && q->nnz > 0) {
        for (std::int32_t j = 0; j < std::min(n, q->ncols); ++j) {
            if (!is_free(j)) continue;
            for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
                const std::int32_t k = q->ind[p];
                ++work;
                if (k != j && k >= 0 && k < n && is_free(k) && q->val[p] != 0.0) unite(parent.p, j, k);
            }
        }
    }
    const sos_data* sos = d->sos;
    if (sos != nullptr) {
        for (std::int32_t s = 0; s < sos->count; ++s) {
            std::int32_t first = -1;
            for (std::int64_t p = sos->begin[s]; p < sos->begin[s + 1]; ++p) {
                const std::int32_t j = sos->index[p];
                ++work;
                if (!is_free(j)) continue;
                if (first < 0) first = j;
                else unite(parent.p, first, j);
            }
        }
    }
    const ind_table* t = d->indicators;
    if (t != nullptr) {
        for (std::int32_t k = 0; k < t->count; ++k) {
            const std::int32_t a = t->ind_col[k], b = t->target[k];
            ++work;
            if (a >= 0 && a < n && b >= 0 && b < n && is_free(a) && is_free(b)) unite(parent.p, a, b);
        }
    }
    // Labels in the order of the components' first columns.
    col_counts[0] = 0;
    row_counts[0] = 0;
    std::int32_t next = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!is_free(j)) {
            labels[j] = 0;
            ++col_counts[0];
            continue;
        }
        const std::int32_t r = find_root(parent.p, j);
        if (r == j) {
            labels[j] = ++next;
            col_counts[next] = 0;
            row_counts[next] = 0;
        } else {
            labels[j] = labels[r];
        }
        ++col_counts[labels[j]];
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t l = row_first[i] >= 0 ? labels[row_first[i]] : -1;
        labels[n + i] = l;
        if (l > 0) ++row_counts[l];
    }
    *count = next;
    if (next > 1) {
        std::int32_t best = 1;
        for (std::int32_t k = 2; k <= next; ++k)
            if (col_counts[k] > col_counts[best]) best = k;
        *largest = best;
    }
    clk_charge(clk_current(env), work);
    return 0;
}

int heur_group_by_label(zlmenv* env, std::int32_t items, std::int32_t labels, const std::int32_t* label,
                        const std::int32_t* counts, std::int32_t* starts, std::int32_t* grouped) {
    env_array<std::int32_t> fill(env, static_cast<std::int64_t>(labels) + 1);
    if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
    starts[0] = 0;
    for (std::int32_t k = 0; k <= labels; ++k) starts[k + 1] = starts[k] + counts[k];
    for (std::int32_t k = 0; k <= labels; ++k) fill[k] = starts[k];
    for (std::int32_t j = 0; j < items; ++j)
        if (label[j] >= 0) grouped[fill[label[j]]++] = j;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(items) + 2 * static_cast<std::uint64_t>(labels));
    return 0;
}

namespace {

// The work arrays of one run of the root heuristic.
struct blocks {
    std::int32_t count = 0, largest = -1;
    std::int32_t* labels = nullptr;      // n + m
    std::int32_t* ccount = nullptr;      // count + 1 (n + 1 reserved)
    std::int32_t* rcount = nullptr;
    std::int32_t* cstart = nullptr;      // count + 2
    std::int32_t* rstart = nullptr;
    std::int32_t* cols = nullptr;        // n
    std::int32_t* rows = nullptr;        // m
    double* act_lo = nullptr;            // m: smallest and largest row activity
    double* act_hi = nullptr;            // (+-1e75 when unbounded)
    double* fixed_act = nullptr;         // m: the fixed columns' share of it
};

// One term a x, x in [l, u], of a row's activity range.
void activity_add(double* lo, double* hi, std::int32_t i, double a, double l, double u) {
    const double ll = l <= -kInfBound ? -kNone : l, uu = u >= kInfBound ? kNone : u;
    const double at_lo = a > 0 ? ll : uu, at_hi = a > 0 ? uu : ll;
    lo[i] = std::fabs(at_lo) >= kNone || lo[i] <= -kNone ? -kNone : lo[i] + a * at_lo;
    hi[i] = std::fabs(at_hi) >= kNone || hi[i] >= kNone ? kNone : hi[i] + a * at_hi;
}

// Duality fixes a column of a block at a bound when its objective and all
// its rows pull the same way; rows no point of the bounds can violate are
// taken out first. Columns with quadratic objective terms or in indicator
// links are left alone.
int component_presolve(zlmenv* env, zlmlp* problem, mip_solve_state* state, double* inc, std::int32_t w,
                       blocks& B, const char* sos_mark, const char* linked, std::int64_t* fixed_total,
                       int* all_fixed) {
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    double* glb = state->global_lb;
    double* gub = state->global_ub;
    const double sense = static_cast<double>(d->objsense);
    std::uint64_t work = 0;
    // Row activities: the fixed columns' share is in act_lo/act_hi already
    // (one pass for all blocks); the block's own columns are added here,
    // and a row of the block holds no other free column. Rows that no
    // point of the bounds violates get label 0.
    auto add = [&](std::int32_t j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            ++work;
            if (B.labels[n + i] == w) activity_add(B.act_lo, B.act_hi, i, d->matval[p], glb[j], gub[j]);
        }
    };
    for (std::int32_t p = B.cstart[w]; p < B.cstart[w + 1]; ++p) add(B.cols[p]);
    for (std::int32_t q = B.rstart[w]; q < B.rstart[w + 1]; ++q) {
        const std::int32_t i = B.rows[q];
        const char s = d->sense[i];
        if ((s == 'L' && B.act_hi[i] <= d->rhs[i] + kRedundantTol) ||
            (s == 'G' && B.act_lo[i] >= d->rhs[i] - kRedundantTol))
            B.labels[n + i] = 0;
    }
    std::int32_t fixed = 0, total = 0;
    const q_matrix* qm = problem->q_obj != nullptr ? problem->q_obj->q : nullptr;
    for (std::int32_t p = B.cstart[w]; p < B.cstart[w + 1]; ++p) {
        const std::int32_t j = B.cols[p];
        ++total;
        work += 7;
        const double l = glb[j], u = gub[j];
        if (u - l <= kFixedWidth) {
            ++fixed;
            continue;
        }
        if (linked != nullptr && linked[j] != 0) continue;
        if (qm != nullptr && j < qm->ncols && qm->cnt[j] > 0) continue;
        const double c = d->obj[j] * sense;
        double K = l, J = u;
        if (c > kRedundantTol) J = l;
        else if (c < -kRedundantTol) K = u;
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j] && J >= K - kFixedWidth; ++e) {
            const std::int32_t i = d->matind[e];
            ++work;
            if (B.labels[n + i] != w) continue;
            const double a = d->matval[e];
            const char s = d->sense[i];
            if (s == 'L') {
                if (a > 0) J = l;
                else if (a < 0) K = u;
            } else if (s == 'G') {
                if (a < 0) J = l;
                else K = u;
            } else {
                J = l;
                K = u;
            }
        }
        if (sos_mark != nullptr && sos_mark[j] != 0) {
            if (K > kFixedWidth || J < -kFixedWidth) continue;
            K = J = 0;
        }
        if (J < K - kFixedWidth) continue;
        double v = 0;
        if (!(K - kFixedWidth <= 0 && 0 <= J + kFixedWidth)) v = std::fabs(J) + kFixedWidth < std::fabs(K) ? J : K;
        if (!(std::fabs(v) < kHugeValue) || v < l - kFixedWidth || v > u + kFixedWidth) continue;
        v = std::min(std::max(v, l), u);
        glb[j] = gub[j] = v;
        if (inc != nullptr) inc[j] = v;
        ++fixed;
        ++*fixed_total;
    }
    *all_fixed = fixed == total ? 1 : 0;
    clk_charge(clk_current(env), work);
    return 0;
}

// The sub-MIP's rows at the values xs (sub columns): none may be violated
// by more than tol.
bool rows_hold(const zlmlp* sub, const double* xs, double tol, detclock* ticks) {
    const lp_data* s = sub->data;
    std::vector<double> act(static_cast<std::size_t>(s->nrows), 0.0);
    for (std::int32_t k = 0; k < s->ncols; ++k)
        for (std::int64_t p = s->matbeg[k]; p < s->matbeg[k] + s->matcnt[k]; ++p) act[s->matind[p]] += s->matval[p] * xs[k];
    clk_charge(ticks, static_cast<std::uint64_t>(s->ncols) + static_cast<std::uint64_t>(s->nrows));
    for (std::int32_t i = 0; i < s->nrows; ++i) {
        double lo = 0, hi = 0;
        row_interval(s->sense[i], s->rhs[i], s->rngval != nullptr ? s->rngval[i] : 0.0, &lo, &hi);
        if (act[i] < lo - tol || act[i] > hi + tol) return false;
    }
    return true;
}

// The implications in force at the block's point xs (sub columns) hold
// exactly there once their targets in the block are moved onto the bound
// they imply. The search applies an implication in force as a bound, so a
// target fixed a tolerance past it (the sub-MIP's relaxation leaves 1.8e-7
// where its implication asks for at most 0, within the sub-MIP's own
// tolerance) crosses that bound and the whole root is found infeasible.
// False when a target cannot be moved (an integer one, or a bound outside
// its range): the block is then left to the search.
bool implications_settled(const lp_data* d, const mip_solve_state* state, const std::int32_t* colmap, double* xs,
                          detclock* ticks) {
    const ind_table* t = d->indicators;
    if (t == nullptr || t->count == 0) return true;
    auto value = [&](std::int32_t j) { return colmap[j] >= 0 ? xs[colmap[j]] : state->global_lb[j]; };
    auto in_force = [&](std::int32_t e) {
        const std::int32_t s = t->state[e];
        if ((t->disabled != nullptr && t->disabled[e] != 0) || (s != 1 && s != -1 && s != 4)) return false;
        return s == 4 || (s == 1 && value(t->ind_col[e]) > 0.5) || (s == -1 && value(t->ind_col[e]) < 0.5);
    };
    // Two passes: the moves, then a look that every implication holds (a
    // target moved for one may break another on the same column).
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t e = 0; e < t->count; ++e) {
            const std::int32_t j = t->target[e];
            if (colmap[j] < 0 || !in_force(e)) continue;
            const char sense = t->sense[e];
            const double b = t->rhs[e], v = xs[colmap[j]];
            const bool above = (sense == 'L' || sense == 'E') && v > b;
            const bool below = (sense == 'G' || sense == 'E') && v < b;
            if (!above && !below) continue;
            const bool integer = d->ctype != nullptr && d->ctype[j] != 'C';
            if (pass == 1 || integer || b < state->global_lb[j] || b > state->global_ub[j]) return false;
            xs[colmap[j]] = b;
        }
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(t->count));
    return true;
}

// Whether the block's point xs (sub columns) misses by more than tol a row
// of block w that the sub-MIP never saw: the builder leaves out a row whose
// activity over the bounds stays within the tolerance of its range. Such a
// row can still decide the block once its integers are fixed: with x2 in
// [-3, -2] and x3 in [0, 3], -x2 + 1e-7 x3 >= 2.0000003 is redundant
// within 1e-6 and was dropped; the sub-MIP's optimum x2 = -2 then asks
// x3 >= 3 of it while -2 x2 - x3 >= 3 asks x3 <= 1, and the fixed root was
// found infeasible on a block whose optimum is x2 = -3. The sub-MIP's
// optimum is then one of a relaxation of the block. at, lo and hi are
// scratch rows of the problem's row count.
bool dropped_row_missed(const lp_data* d, const mip_solve_state* state, const blocks& B, std::int32_t w,
                        const std::int32_t* colmap, const double* xs, double eprhs, double tol, double* at, double* lo,
                        double* hi, detclock* ticks) {
    const std::int32_t n = d->ncols;
    std::uint64_t work = 0;
    for (std::int32_t q = B.rstart[w]; q < B.rstart[w + 1]; ++q) {
        const std::int32_t i = B.rows[q];
        at[i] = lo[i] = hi[i] = B.fixed_act[i];
    }
    for (std::int32_t p = B.cstart[w]; p < B.cstart[w + 1]; ++p) {
        const std::int32_t j = B.cols[p];
        const double l = state->global_lb[j], u = state->global_ub[j];
        const double v = colmap[j] >= 0 ? xs[colmap[j]] : l;
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            const std::int32_t i = d->matind[e];
            ++work;
            if (B.labels[n + i] != w) continue;
            at[i] += d->matval[e] * v;
            activity_add(lo, hi, i, d->matval[e], l, u);
        }
    }
    bool missed = false;
    for (std::int32_t q = B.rstart[w]; q < B.rstart[w + 1] && !missed; ++q) {
        const std::int32_t i = B.rows[q];
        ++work;
        if (B.labels[n + i] != w) continue;
        double rlo = 0, rhi = 0;
        row_interval(d->sense[i], d->rhs[i], d->rngval != nullptr ? d->rngval[i] : 0.0, &rlo, &rhi);
        const bool low_open = rlo <= -kRowInf, high_open = rhi >= kRowInf;
        const bool dropped = (low_open || lo[i] >= rlo - eprhs) && (high_open || hi[i] <= rhi + eprhs);
        missed = dropped && ((!low_open && at[i] < rlo - tol) || (!high_open && at[i] > rhi + tol));
    }
    clk_charge(ticks, work);
    return missed;
}

bool has_lazy_rows(const zlmlp* lp) {
    const mip_rows* r = lp->data->lazycons;
    return r != nullptr && r->count > 0;
}

// The sets of block w, members in their order (fixed ones included, so a
// type-2 set keeps its adjacency). Members of other blocks' sets are free
// columns of those blocks: given to this block's sub-MIP, they would
// enter it without their rows.
struct block_sets {
    sos_data view{};
    std::vector<char> type;
    std::vector<std::int64_t> begin;
    std::vector<std::int32_t> index;
    std::vector<double> weight;
};

const sos_data* sets_of_block(const sos_data* sos, const std::int32_t* labels, std::int32_t w, block_sets* out,
                              std::uint64_t* work) {
    if (sos == nullptr || sos->count == 0) return nullptr;
    out->type.clear();
    out->begin.assign(1, 0);
    out->index.clear();
    out->weight.clear();
    for (std::int32_t s = 0; s < sos->count; ++s) {
        bool ours = false;
        for (std::int64_t p = sos->begin[s]; p < sos->begin[s + 1] && !ours; ++p) ours = labels[sos->index[p]] == w;
        *work += static_cast<std::uint64_t>(sos->begin[s + 1] - sos->begin[s]) + 1;
        if (!ours) continue;
        for (std::int64_t p = sos->begin[s]; p < sos->begin[s + 1]; ++p) {
            out->index.push_back(sos->index[p]);
            out->weight.push_back(sos->weight[p]);
        }
        out->type.push_back(sos->type[s]);
        out->begin.push_back(static_cast<std::int64_t>(out->index.size()));
    }
    out->view.count = static_cast<std::int32_t>(out->type.size());
    out->view.type = out->type.data();
    out->view.begin = out->begin.data();
    out->view.index = out->index.data();
    out->view.weight = out->weight.data();
    out->view.names = nullptr;
    return out->view.count > 0 ? &out->view : nullptr;
}

}  // namespace

int heur_root_components(zlmenv* env, zlmlp* problem, mip_solve_state* state, mip_ext* ext, callback_context* cbctx,
                         mip_node* node, int level, std::int64_t base, int* incomplete) {
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // Rows a lazy-constraint callback holds back link blocks no data shows;
    // populate wants the blocks' other solutions too.
    const bool lazy_callback = ext != nullptr && ext->controls != nullptr && ext->controls->cb.lazy != nullptr;
    const bool populate = state != nullptr && (state->pool_filter_phase == 1 || state->pool_filter_phase == 2);
    if (lp_has_qconstr_type(problem) || lp_has_nodeqcp(problem) || has_lazy_rows(problem) || lazy_callback || populate ||
        level < 0 || n == 0 || m == 0 || state == nullptr || state->global_lb == nullptr || state->global_ub == nullptr)
        return 0;
    if (level > 3) level = 3;
    detclock* ticks = clk_current(env);
    env_array<std::int32_t> labels(env, static_cast<std::int64_t>(n) + m), ccount(env, n + 1), rcount(env, n + 1),
        cstart(env, n + 2), rstart(env, n + 2), cols(env, n), rows(env, m);
    if (labels.p == nullptr || ccount.p == nullptr || rcount.p == nullptr || cstart.p == nullptr ||
        rstart.p == nullptr || cols.p == nullptr || rows.p == nullptr)
        return ZLMERR_NO_MEMORY;
    blocks B;
    B.labels = labels.p;
    B.ccount = ccount.p;
    B.rcount = rcount.p;
    B.cstart = cstart.p;
    B.rstart = rstart.p;
    B.cols = cols.p;
    B.rows = rows.p;
    if (int rc = heur_find_components(env, problem, state, nullptr, &B.count, &B.largest, labels.p, ccount.p,
                                      rcount.p);
        rc != 0)
        return rc;
    if (B.count < 2) return 0;
    env_array<double> act_lo(env, m), act_hi(env, m), fixed_act(env, m), row_at(env, m), row_lo(env, m),
        row_hi(env, m);
    if (act_lo.p == nullptr || act_hi.p == nullptr || fixed_act.p == nullptr || row_at.p == nullptr ||
        row_lo.p == nullptr || row_hi.p == nullptr)
        return ZLMERR_NO_MEMORY;
    B.act_lo = act_lo.p;
    B.act_hi = act_hi.p;
    B.fixed_act = fixed_act.p;
    for (std::int32_t i = 0; i < m; ++i) act_lo[i] = act_hi[i] = 0;
    std::uint64_t scanned = static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        if (labels[j] != 0) continue;
        scanned += static_cast<std::uint64_t>(d->matcnt[j]);
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            activity_add(act_lo.p, act_hi.p, d->matind[p], d->matval[p], state->global_lb[j], state->global_ub[j]);
    }
    clk_charge(ticks, scanned);
    std::memcpy(fixed_act.p, act_lo.p, static_cast<std::size_t>(m) * sizeof(double));
    if (int rc = heur_group_by_label(env, n, B.count, labels.p, ccount.p, cstart.p, cols.p); rc != 0) return rc;
    // Rows labelled -1 are left out of the grouping.
    if (int rc = heur_group_by_label(env, m, B.count, labels.p + n, rcount.p, rstart.p, rows.p); rc != 0) return rc;

    // Set members may only be fixed at 0; indicator columns and their
    // targets are never fixed by duality here.
    env_array<char> sos_mark(env, n), linked(env, n);
    if (sos_mark.p == nullptr || linked.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(sos_mark.p, 0, static_cast<std::size_t>(n));
    std::memset(linked.p, 0, static_cast<std::size_t>(n));
    const bool has_sos = d->sos != nullptr && d->sos->count > 0;
    if (has_sos)
        for (std::int64_t p = 0; p < d->sos->begin[d->sos->count]; ++p) sos_mark[d->sos->index[p]] = 1;
    if (d->indicators != nullptr)
        for (std::int32_t k = 0; k < d->indicators->count; ++k) {
            if (d->indicators->ind_col[k] >= 0 && d->indicators->ind_col[k] < n) linked[d->indicators->ind_col[k]] = 1;
            if (d->indicators->target[k] >= 0 && d->indicators->target[k] < n) linked[d->indicators->target[k]] = 1;
        }

    // Components by increasing row count.
    env_array<std::int32_t> order(env, B.count), key(env, B.count);
    if (order.p == nullptr || key.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < B.count; ++k) order[k] = k, key[k] = rcount[k + 1];
    sort_int_index_by_key(B.count, key.p, order.p, ticks);

    // The incumbent's values when they are current and inside the global
    // bounds.
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS), epint = param_dbl(env, ZLM_PARAM_EPINT);
    incumbent_store* store = state->incumbents;
    env_array<double> incv(env, n);
    if (incv.p == nullptr) return ZLMERR_NO_MEMORY;
    double* inc = nullptr;
    if (store != nullptr && inc_has_x(store) != 0 && inc_values_stale(store) == 0 && inc_copy_x(env, store, incv.p) == 0) {
        inc = incv.p;
        for (std::int32_t j = 0; j < n && inc != nullptr; ++j)
            if (inc[j] < state->global_lb[j] - eprhs || inc[j] > state->global_ub[j] + eprhs) inc = nullptr;
    }

    zlmenv* child = nullptr;
    int status = bc_subenv_create(env, 0, &child);
    if (status == 0 && child == nullptr) status = ZLMERR_NO_MEMORY;
    if (status != 0) {
        bc_subenv_free(env, &child);
        return status;
    }
    param_set_int(child, ZLM_PARAM_SCRIND, 0);
    param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
    param_set_int(child, ZLM_PARAM_PREIND, 0);
    param_set_long(child, ZLM_PARAM_CUTPASS, -1);
    param_set_dbl(child, ZLM_PARAM_EPGAP, 0.0);
    param_set_dbl(child, ZLM_PARAM_EPRHS, eprhs);
    param_set_dbl(child, ZLM_PARAM_EPINT, epint);
    heur_submip_params(child);
    heur_submip_pool_off(child);
    param_set_int(child, kHidden2136, 1);
    // A block is judged on its own: the caller's cutoffs would make an
    // unpromising block look infeasible.
    param_set_dbl(child, ZLM_PARAM_CUTUP, kNone);
    param_set_dbl(child, ZLM_PARAM_CUTLO, -kNone);

    const std::uint64_t budget = static_cast<std::uint64_t>(std::max<std::int64_t>(base, 0) / 10 + kBudget[level]);
    const std::uint64_t c0 = clk_count(ticks);
    zlmlp* node_lp = problem->copy2;
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    env_array<std::int32_t> cand(env, n), colmap(env, n);
    env_array<double> x(env, n);
    if (cand.p == nullptr || colmap.p == nullptr || x.p == nullptr) status = ZLMERR_NO_MEMORY;
    std::int64_t fixed_total = 0;
    bool infeasible_block = false, bounds_changed = false;
    block_sets own_sets;
    for (std::int32_t o = 0; o < B.count && status == 0 && !infeasible_block; ++o) {
        const std::int32_t w = order[o] + 1;
        if (w == B.largest) continue;
        const std::uint64_t spent = clk_count(ticks) - c0;
        if (spent > budget) break;
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        int all_fixed = 0;
        const std::int64_t before = fixed_total;
        status = component_presolve(env, problem, state, inc, w, B, has_sos ? sos_mark.p : nullptr, linked.p,
                                    &fixed_total, &all_fixed);
        if (fixed_total > before) bounds_changed = true;
        if (status != 0 || all_fixed != 0) continue;
        const std::int32_t size = ccount[w];
        const bool solve = level == 3 || (level == 2 && inc != nullptr && node_lp != nullptr && size < kMediumBlock) ||
                           size < kSmallBlock;
        if (!solve) continue;
        param_set_dbl(child, ZLM_PARAM_DETTILIM, clk_ticks_from_count(budget - spent));
        // The block's columns and the fixed ones: rows of other blocks only
        // see their fixed columns here, so the builder's verdict on them
        // means nothing and the solve decides.
        std::int32_t nc = 0;
        for (std::int32_t p = cstart[0]; p < cstart[1]; ++p) cand[nc++] = cols[p];
        for (std::int32_t p = cstart[w]; p < cstart[w + 1]; ++p) cand[nc++] = cols[p];
        zlmlp* sub = nullptr;
        heur_submip_out out{colmap.p, nullptr, 0, 0};
        std::uint64_t set_work = 0;
        const sos_data* sets = sets_of_block(d->sos, labels.p, w, &own_sets, &set_work);
        clk_charge(ticks, set_work);
        status = heur_submip_build(env, child, problem, problem, &sub, sets, 1e-5, d->indicators, d->ctype, d->obj,
                                   state->global_lb, state->global_ub, nullptr, cand.p, nc, kSubmipBuildAlways, &out);
        if (status != 0 || sub == nullptr) {
            if (sub != nullptr) lp_free(child, &sub);
            continue;
        }
        const std::int32_t ns = sub->data->ncols;
        const double sense = static_cast<double>(d->objsense);
        double z_old = kNone;
        if (inc != nullptr) {
            double off = 0;
            lp_get_objoffset(child, sub, &off);
            double sum = 0;
            for (std::int32_t j : std::span<const std::int32_t>(cols.p + cstart[w], cols.p + cstart[w + 1]))
                if (colmap[j] >= 0) sum += sub->data->obj[colmap[j]] * inc[j];
            z_old = sense * (off + sum);
            env_array<double> start(env, ns);
            if (start.p == nullptr) status = ZLMERR_NO_MEMORY;
            for (std::int32_t j = 0; j < n && status == 0; ++j)
                if (colmap[j] >= 0) start[colmap[j]] = inc[j];
            if (status == 0 && ns > 0) status = lp_copy_start(child, sub, nullptr, nullptr, start.p, nullptr, nullptr, nullptr);
        }
        int sub_status = 0;
        if (status == 0) {
            const int rc = lpopt_drive_mip(child, sub, nullptr);
            clk_charge(ticks, kSolveCharge);
            if (rc == ZLMERR_NO_MEMORY) status = rc;
            sub_status = rc == 0 ? sub->status : -1;
        }
        env_array<double> sx(env, ns);
        bool have = false;
        double z_new = kNone;
        if (status == 0 && sub_status > 0 && inc_problem_has_incumbent(sub) && sx.p != nullptr) {
            double value = kNone;
            have = ns == 0 || inc_get_solution(child, sub, &value, sx.p, nullptr, 0, -1, 0, ns - 1) == 0;
            if (have) z_new = value * sense;
        }
        // A better block solution merged with the incumbent.
        bool used_node_lp = false;
        if (status == 0 && have && inc != nullptr && z_new < z_old - 1e-10 && node_lp != nullptr) {
            std::memcpy(x.p, inc, static_cast<std::size_t>(n) * sizeof(double));
            for (std::int32_t j = 0; j < n; ++j)
                if (colmap[j] >= 0) x[j] = sx[colmap[j]];
            int found = 0, update = 0;
            double got = kNone;
            used_node_lp = true;
            status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 1, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, &found, &update, &got, 0);
            if (status == 0 && found != 0) {
                if (state->nodelog != nullptr && node != nullptr)
                    status = mipprog_log_event(env, state->nodelog, state, c, node_lp,
                                               c != nullptr ? c->node_counter : 0, got, 1,
                                               state->progress.node_iterations, 1);
                if (status == 0)
                    status = heur_search_status(env, problem, state, c != nullptr ? c->s.solution_limit : 0);
                if (status == 0) std::memcpy(inc, x.p, static_cast<std::size_t>(n) * sizeof(double));
            } else if (status == 0 && param_int(env, kHiddenStatusAlways) != 0) {
                status = heur_search_status(env, problem, state, c != nullptr ? c->s.solution_limit : 0);
            }
        }
        if (status == 0 && sub_status == ZLMMIP_OPTIMAL && have) {
            // The optimum is fixed only when its rounding moves nothing
            // and keeps every row of the block.
            const double tol = std::max(eprhs, epint);
            bool ok = true;
            env_array<double> rounded(env, ns);
            if (rounded.p == nullptr) status = ZLMERR_NO_MEMORY;
            for (std::int32_t j = 0; j < n && ok && status == 0; ++j) {
                const std::int32_t k = colmap[j];
                if (k < 0) continue;
                double v = sx[k];
                const bool integer = d->ctype != nullptr && d->ctype[j] != 'C';
                if (integer) v = std::floor(0.5 + v);
                else v = std::min(std::max(v, state->global_lb[j]), state->global_ub[j]);
                if (std::fabs(v - sx[k]) > tol) ok = false;
                rounded[k] = v;
            }
            if (ok && status == 0) ok = implications_settled(d, state, colmap.p, rounded.p, ticks);
            if (ok && status == 0) ok = rows_hold(sub, rounded.p, eprhs, ticks);
            if (ok && status == 0)
                ok = !dropped_row_missed(d, state, B, w, colmap.p, rounded.p, eprhs, kExactRowTol, row_at.p,
                                         row_lo.p, row_hi.p, ticks);
            // Nor may the rounding cost the block more than the search's
            // absolute gap: the sub-MIP's optimum can owe its value to a
            // column past its bound within the tolerance, which an entry of
            // 4e6 on a column of range 3e-6 turns into units of objective
            // (x6 at 3.75e-6 over its bound 3e-6 was worth -15; clipped, the
            // fixed block was worth -12 where the block's optimum is -13).
            // Such a block is left to the search.
            if (ok && status == 0) {
                const double at_sub = sense * qual_objective_value(sub, sx.p, ticks);
                const double at_rounded = sense * qual_objective_value(sub, rounded.p, ticks);
                ok = at_rounded - at_sub <=
                     std::max(param_dbl(env, ZLM_PARAM_EPAGAP), kObjectiveRoundRel * std::max(1.0, std::fabs(at_sub)));
            }
            // Continuous columns are fixed too only where the block's rows
            // hold at the point all but exactly. A point the sub-MIP left a
            // tolerance off a row (an equation at -27.000001), fixed whole,
            // makes a row of fixed columns that a later presolve of the
            // problem finds violated: the problem was called infeasible and
            // the incumbent proved optimal (-30.25 where -38.825 is). The
            // integer columns alone keep the block's optimum then, and the
            // search settles the continuous ones exactly.
            const bool exact = ok && status == 0 && rows_hold(sub, rounded.p, kExactRowTol, ticks);
            if (ok && status == 0) {
                for (std::int32_t j = 0; j < n; ++j) {
                    const std::int32_t k = colmap[j];
                    if (k < 0) continue;
                    if (inc != nullptr) inc[j] = rounded[k];
                    if (!exact && (d->ctype == nullptr || d->ctype[j] == 'C')) continue;
                    state->global_lb[j] = state->global_ub[j] = rounded[k];
                    ++fixed_total;
                }
                bounds_changed = true;
            }
        } else if (status == 0 && sub_status == ZLMMIP_INFEASIBLE) {
            infeasible_block = true;
        } else if (status == 0 && incomplete != nullptr) {
            *incomplete = 1;
        }
        lp_free(child, &sub);
        if (status == 0 && used_node_lp) status = heur_load_global_bounds(env, problem, node_lp, state);
    }
    if (status == 0 && infeasible_block) {
        bool held = store != nullptr && inc_has_incumbent(store) != 0;
        const zlmlp* parent = problem->origin;
        if (!held && parent != nullptr && parent != problem && parent->mip != nullptr &&
            parent->mip->solve_state != nullptr && parent->mip->solve_state->incumbents != nullptr)
            held = inc_has_incumbent(parent->mip->solve_state->incumbents) != 0;
        status = held ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    } else if (status == 0 && fixed_total > 0 && bounds_changed && node_lp != nullptr) {
        status = heur_load_global_bounds(env, problem, node_lp, state);
    }
    bc_subenv_free(env, &child);
    return status;
}

}  // namespace zelmo
