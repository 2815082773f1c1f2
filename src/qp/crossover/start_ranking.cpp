// Which member of each pair the crossover's starting basis makes basic.
// The QP's columns and row slacks are ranked by the distance of their
// value from the nearer bound over the size of their reduced cost: near
// the optimum the far members are basic and the near ones sit at their
// bounds. A QP with few quadratic columns has an optimum close to a
// vertex, so the best-ranked columns go through the crash into a square
// basis of the rows; otherwise the columns the curvature holds (its
// Q-active columns) are basic whenever they cover the rows.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/start_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kMaxCrashAttempts = 10;
// A column whose curvature falls below this share of the largest is
// treated as linear.
constexpr double kQActiveShare = 1e-13;
// Ranks at or above 1 mark a member that is clearly off its bound; ranks
// below 1e-3 one that is clearly at it.
constexpr double kClearlyOff = 1.0;
constexpr double kClearlyAt = 1e-3;
constexpr double kSetMarkowitz = 0.1;
constexpr double kSetPivotTol = 1e-8;

// The rows of the QP inside the KKT problem: its first m rows. The
// factorizations of QP column sets run over them only.
struct primal_rows {
    env_array<std::int32_t> mask;
    primal_rows(zlmenv* env, const zlmlp* kkt, std::int32_t m) : mask(env, kkt->data->nrows) {
        if (mask.p == nullptr) return;
        for (std::int32_t i = 0; i < kkt->data->nrows; ++i) mask[i] = i < m ? 1 : 0;
    }
};

// Every QP row pivoted by the last column-set factorization.
bool rows_covered(const std::int32_t* row_done, std::int32_t m) {
    for (std::int32_t i = 0; i < m; ++i)
        if (row_done[i] == 0) return false;
    return true;
}

// Factors a QP column set over the QP rows; 1 when it factors (dependent
// members dropped) with a pivot in every row, 0 when not, or an error.
int set_covers_rows(zlmenv* env, zlmlp* kkt, std::int32_t m, std::int32_t count, const std::int32_t* set,
                    const std::int32_t* mask) {
    env_array<std::int32_t> accepted(env, std::max(count, 1));
    env_array<std::int32_t> row_done(env, kkt->data->nrows);
    if (accepted.p == nullptr || row_done.p == nullptr) return -ZLMERR_NO_MEMORY;
    const int rc =
        lu_factor_columns(env, kkt, count, set, accepted.p, row_done.p, kSetMarkowitz, kSetPivotTol, mask);
    if (rc == ZLMERR_NO_MEMORY) return -rc;
    if (rc != 0 && rc != kLuSingularRepaired) return 0;
    return rows_covered(row_done.p, m) ? 1 : 0;
}

// The columns whose curvature is not negligible: for a separable Q its
// diagonal, otherwise the pivots of its factor. 0, 1001, 9001 when the
// factor holds no pivots, or a status of the factorization.
int mark_q_active(zlmenv* env, zlmlp* qp, std::int32_t n, std::int32_t* active) {
    for (std::int32_t j = 0; j < n; ++j) active[j] = 0;
    const q_matrix* q = qp->q_obj->q;
    const std::int32_t qn = std::min(q->ncols, n);
    if (q->diagonal != 0 || q->offdiag == 0) {
        double big = 0.0;
        for (std::int32_t j = 0; j < qn; ++j) big = std::max(big, std::fabs(q->diag[j]));
        if (big > 0.0)
            for (std::int32_t j = 0; j < qn; ++j) active[j] = std::fabs(q->diag[j]) >= kQActiveShare * big ? 1 : 0;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(qn));
        return 0;
    }
    // A factor made for this objective is used as it is; one made here is
    // freed at once, for it is only asked for its pivots.
    const qp_q_factor* f = qp_current_factor(qp);
    const bool own = f == nullptr;
    if (own) {
        if (int rc = qp_factor_q(env, qp->q_obj, qp->data->objsense < 0 ? -1.0 : 1.0); rc != 0) return rc;
        f = static_cast<const qp_q_factor*>(qp->q_obj->chol);
    }
    int result = 0;
    if (f == nullptr || f->chol == nullptr || f->cols == nullptr) {
        // Without pivots nothing tells the curvature apart: the basis is
        // left to qstart rather than guessed.
        result = kQpXoDistant;
    } else {
        env_array<std::int32_t> rows(env, std::max(f->dim, 1));
        env_array<double> vals(env, std::max(f->dim, 1));
        env_array<double> pivot(env, std::max(f->dim, 1));
        if (rows.p == nullptr || vals.p == nullptr || pivot.p == nullptr) {
            result = ZLMERR_NO_MEMORY;
        } else {
            double big = 0.0;
            for (std::int32_t p = 0; p < f->dim; ++p) {
                int count = 0;
                qp_factor_get_column(f, p, &count, rows.p, vals.p, clk_current(env));
                pivot[p] = count > 0 ? std::fabs(vals[0]) : 0.0;
                big = std::max(big, pivot[p]);
            }
            for (std::int32_t p = 0; p < f->dim; ++p) {
                const std::int32_t j = f->cols[p];
                if (j >= 0 && j < n && big > 0.0) active[j] = pivot[p] > kQActiveShare * big ? 1 : 0;
            }
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(f->dim));
        }
    }
    if (own) qp_free_q_factor(env, &qp->q_obj->chol);
    return result;
}

// The Q-active road: the set S of Q-active columns ranked before the
// first clearly bound column, or of all Q-active columns when that cut
// leaves few members after it. 1 when S covers the rows and the flags are
// set, 0 when the crash is to choose, or an error (negated 1001, 9001).
int q_active_flags(zlmenv* env, zlmlp* qp, zlmlp* kkt, const double* score, const std::int32_t* order,
                   const std::int32_t* mask, std::int32_t* flags) {
    const std::int32_t n = qp->data->ncols, m = qp->data->nrows, np = n + m;
    env_array<std::int32_t> active(env, std::max(n, 1));
    env_array<std::int32_t> set(env, std::max(n, 1));
    if (active.p == nullptr || set.p == nullptr) return -ZLMERR_NO_MEMORY;
    if (int rc = mark_q_active(env, qp, n, active.p); rc != 0) {
        if (rc == ZLMERR_NO_MEMORY) return -rc;
        // A limit that stops the factor of Q leaves the road to the next
        // one: the crossover itself then stops on the limit with its lines.
        return rc == kQpXoDistant ? rc : 0;
    }
    std::int32_t c1 = 0;
    for (std::int32_t t = 0; t < np; ++t) {
        const std::int32_t k = order[t];
        if (k >= n) continue;
        if (score[k] < kClearlyAt) break;
        ++c1;
    }
    for (int pass = 0; pass < 2; ++pass) {
        std::int32_t size = 0, seen = 0;
        for (std::int32_t t = 0; t < np; ++t) {
            const std::int32_t k = order[t];
            if (k >= n) continue;
            if (pass == 0 && seen++ >= c1) break;
            if (active[k] != 0) set[size++] = k;
        }
        clk_charge_env(env, static_cast<std::uint64_t>(np));
        const bool try_set = pass == 0 ? size >= m : c1 < np && (np - c1) < (3 * c1) / 2;
        if (try_set) {
            const int covered = set_covers_rows(env, kkt, m, size, set.p, mask);
            if (covered < 0) return covered;
            if (covered == 1) {
                for (std::int32_t k = 0; k < np; ++k) flags[k] = 0;
                for (std::int32_t t = 0; t < size; ++t) flags[set[t]] = 1;
                for (std::int32_t t = 0; t < np; ++t) {
                    const std::int32_t k = order[t];
                    if (score[k] < kClearlyAt) break;
                    if (k >= n) flags[k] = 1;
                }
                return 1;
            }
        }
        if (pass == 0 && size >= m) break;
    }
    return 0;
}

}  // namespace

int qp_xo_crash_columns(zlmenv* env, zlmlp* qp, zlmlp* kkt, const std::int32_t* order, std::int32_t* count,
                        std::int32_t* chosen, std::int32_t* flags) {
    const lp_data* d = qp->data;
    const std::int32_t n = d->ncols, m = d->nrows, np = n + m;
    const double* lb = kkt->data->lb;
    const double* ub = kkt->data->ub;
    const spx_work* work = kkt->spx_work;
    const double markowitz = std::max(0.1, work != nullptr ? work->markowitz : 0.0);
    const double sing_tol = work != nullptr ? work->sing_tol : 1e-11;
    double u = 0.01;
    primal_rows rows_of(env, kkt, m);
    env_array<std::int32_t> accepted(env, std::max(m, 1));
    env_array<std::int32_t> row_done(env, kkt->data->nrows);
    env_array<std::int32_t> state(env, std::max(np, 1));  // 1 chosen, 2 rejected
    env_array<std::int32_t> cnt(env, std::max(m, 1)), piv(env, std::max(m, 1));
    env_array<double> limit(env, std::max(m, 1));
    if (rows_of.mask.p == nullptr || accepted.p == nullptr || row_done.p == nullptr || state.p == nullptr ||
        cnt.p == nullptr || piv.p == nullptr || limit.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < np; ++k) state[k] = 0;
    for (std::int32_t t = 0; t < *count; ++t) state[chosen[t]] = 1;
    crash_rows rows{limit.p, cnt.p, piv.p};
    const double one = 1.0;
    std::uint64_t units = 0;
    bool done = false;
    for (int attempt = 0; attempt < kMaxCrashAttempts && !done; ++attempt) {
        const int rc = lu_factor_columns(env, kkt, *count, chosen, accepted.p, row_done.p, markowitz, u,
                                         rows_of.mask.p);
        if (rc == ZLMERR_NO_MEMORY) return rc;
        if (rc != 0 && rc != kLuSingularRepaired) return kQpXoDistant;
        // Over part of the KKT rows the factorization reports the rows it
        // left out as a repair: the list is square when it kept every
        // column and pivoted every QP row.
        bool all_kept = true;
        for (std::int32_t t = 0; t < *count && all_kept; ++t) all_kept = accepted[t] != 0;
        if (all_kept && *count == m && rows_covered(row_done.p, m)) {
            done = true;
            break;
        }
        u = std::max(sing_tol, u / 10.0);
        // The rejected columns leave for good; the kept ones claim the
        // rows the factorization pivoted them in, each row limited by a
        // hundredth of the largest kept entry there.
        std::int32_t kept = 0;
        for (std::int32_t t = 0; t < *count; ++t) {
            const std::int32_t k = chosen[t];
            if (accepted[t] != 0) chosen[kept++] = k;
            else state[k] = 2;
        }
        *count = kept;
        for (std::int32_t i = 0; i < m; ++i) {
            cnt[i] = 0;
            piv[i] = row_done[i] != 0 ? 1 : 0;
            limit[i] = 0.0;
        }
        for (std::int32_t t = 0; t < kept; ++t) {
            const std::int32_t k = chosen[t];
            if (k >= n) {
                ++cnt[k - n];
                limit[k - n] = std::max(limit[k - n], 0.01);
                continue;
            }
            for (std::int64_t p = d->matbeg[k]; p < d->colend[k]; ++p) {
                ++cnt[d->matind[p]];
                limit[d->matind[p]] = std::max(limit[d->matind[p]], 0.01 * std::fabs(d->matval[p]));
            }
            units += static_cast<std::uint64_t>(d->colend[k] - d->matbeg[k]);
        }
        if (attempt == 0) {
            for (std::int32_t t = 0; t < np && *count < m; ++t) {
                const std::int32_t k = order[t];
                ++units;
                if (state[k] != 0 || (k < n && lb[k] == ub[k])) continue;
                const std::int32_t i_slack = k - n;
                const std::int32_t* ind = k < n ? d->matind + d->matbeg[k] : &i_slack;
                const double* val = k < n ? d->matval + d->matbeg[k] : &one;
                const std::int64_t len = k < n ? d->colend[k] - d->matbeg[k] : 1;
                double entry = 0.0;
                const std::int32_t row = crash_pick_row(rows, ind, val, len, &entry);
                units += 2 * static_cast<std::uint64_t>(len);
                if (row < 0) continue;
                crash_claim_row(rows, row, entry, ind, len);
                chosen[(*count)++] = k;
                state[k] = 1;
            }
        } else {
            for (std::int32_t i = 0; i < m && *count < m; ++i) {
                const char s = d->sense[i];
                if (piv[i] != 0 || (s != 'L' && s != 'G') || state[n + i] != 0) continue;
                piv[i] = 1;
                chosen[(*count)++] = n + i;
                state[n + i] = 1;
            }
        }
        // A row nothing claims keeps its own slack, the unit column of the
        // row (fixed at zero for an equality row).
        for (std::int32_t i = 0; i < m && *count < m; ++i) {
            if (piv[i] != 0 || state[n + i] == 1) continue;
            piv[i] = 1;
            chosen[(*count)++] = n + i;
            state[n + i] = 1;
        }
        units += 3 * static_cast<std::uint64_t>(m);
    }
    clk_charge_env(env, units);
    if (!done) return kQpXoDistant;
    for (std::int32_t k = 0; k < np; ++k) flags[k] = 0;
    for (std::int32_t t = 0; t < *count; ++t) flags[chosen[t]] = 1;
    return 0;
}

namespace {

// The ranking of the pairs: score[k] the distance of member k from its
// nearer bound (|v| when free, 0 when fixed) over the size of its
// partner, order the pairs by decreasing score.
struct pair_ranking {
    env_array<double> score;
    env_array<std::int32_t> order;
    pair_ranking(zlmenv* env, std::int32_t np) : score(env, std::max(np, 1)), order(env, std::max(np, 1)) {}
};

int rank_pairs(zlmenv* env, zlmlp* kkt, const double* val, std::int32_t np, pair_ranking* r) {
    const qp_view v(kkt);
    const double* lb = kkt->data->lb;
    const double* ub = kkt->data->ub;
    env_array<double> key(env, std::max(np, 1));
    if (r->score.p == nullptr || r->order.p == nullptr || key.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < np; ++k) {
        const double x = val[k];
        double a;
        if (lb[k] == ub[k]) {
            a = 0.0;
        } else if (lb[k] <= -kInfBound && ub[k] >= kInfBound) {
            a = std::fabs(x);
        } else {
            a = kInfBound;
            if (lb[k] > -kInfBound) a = std::fabs(x - lb[k]);
            if (ub[k] < kInfBound) a = std::min(a, std::fabs(ub[k] - x));
        }
        const double b = std::fabs(val[v.partner(k)]);
        r->score[k] = a == 0.0 ? 0.0 : (b == 0.0 ? a : a / b);
        key[k] = r->score[k];
        r->order[k] = k;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(np));
    sort_dbl_index_by_key_desc(np, key.p, r->order.p, clk_current(env));
    return 0;
}

}  // namespace

int qp_xo_q_active_flags(zlmenv* env, zlmlp* qp, zlmlp* kkt, const double* val, std::int32_t* flags) {
    const std::int32_t n = qp->data->ncols, m = qp->data->nrows, np = n + m;
    const q_matrix* q = qp->q_obj != nullptr ? qp->q_obj->q : nullptr;
    // Fewer curved columns than rows: the optimum sits near a vertex, and
    // the crash is the road.
    if (q == nullptr || m == 0 || q->nnz_cols < m) return kQpXoRoadSkipped;
    pair_ranking r(env, np);
    if (int rc = rank_pairs(env, kkt, val, np, &r); rc != 0) return rc;
    primal_rows rows_of(env, kkt, m);
    if (rows_of.mask.p == nullptr) return ZLMERR_NO_MEMORY;
    const int rc = q_active_flags(env, qp, kkt, r.score.p, r.order.p, rows_of.mask.p, flags);
    if (rc < 0) return -rc;
    if (rc == 1) return 0;
    return rc == kQpXoDistant ? rc : kQpXoRoadSkipped;
}

int qp_xo_crash_flags(zlmenv* env, zlmlp* qp, zlmlp* kkt, const double* val, std::int32_t* flags) {
    const std::int32_t n = qp->data->ncols, m = qp->data->nrows, np = n + m;
    pair_ranking r(env, np);
    env_array<std::int32_t> chosen(env, std::max(m, 1));
    if (chosen.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = rank_pairs(env, kkt, val, np, &r); rc != 0) return rc;
    // The clearly free members start the list, at most one per row.
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < np && count < m; ++t) {
        if (r.score[r.order[t]] < kClearlyOff) break;
        chosen[count++] = r.order[t];
    }
    return qp_xo_crash_columns(env, qp, kkt, r.order.p, &count, chosen.p, flags);
}

}  // namespace zelmo
