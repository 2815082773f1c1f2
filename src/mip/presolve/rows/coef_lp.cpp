// The coefficient LP step of the MIP presolve: an inequality row over
// integer columns is turned into its knapsack form (terms made nonnegative
// by complementing, equal coefficients grouped into classes), the maximal
// feasible and minimal infeasible points of that knapsack are listed, and a
// small LP finds class coefficients b and a capacity beta with b.y <= beta
// on every feasible point and b.y >= beta + 1 on every infeasible one,
// beta as small as it can be. Its duals are the new row. Forms repeat
// across rows, so results are cached by form. A rewritten row must have
// exactly the integer points of the old one: every result is checked
// against every point of the form's box before it is used.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/core_presolve.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kBigBound = 1e6;
constexpr double kZeroCoef = 1e-13;
constexpr double kTol = 1e-10;
// The enumeration of a form stops being worth an LP past these sizes.
constexpr std::int64_t kMaxBox = 65536;
constexpr std::int32_t kMaxPoints = 2500;
constexpr std::int64_t kLpIterations = 100;
constexpr double kLpTol = 1e-9;

struct term {
    std::int32_t col;
    double a;
    double range;
    int complemented;
    std::int32_t cls;
};

// A knapsack form: class coefficients a (ascending), capped class ranges u,
// capacity U.
struct form {
    std::vector<double> a;
    std::vector<double> u;
    std::vector<std::int32_t> members;
    double cap;
    bool integral;
};

// Every point of the form's box, in odometer order; f(y, weight).
template <class F>
void for_each_point(const form& k, std::vector<std::int32_t>& y, F f) {
    const std::size_t n = k.a.size();
    std::fill(y.begin(), y.end(), 0);
    double w = 0;
    for (;;) {
        f(y, w);
        std::size_t i = 0;
        while (i < n && y[i] == static_cast<std::int32_t>(k.u[i])) {
            w -= k.a[i] * y[i];
            y[i] = 0;
            ++i;
        }
        if (i == n) return;
        ++y[i];
        w += k.a[i];
    }
}

// The maximal feasible points (side 1) and minimal infeasible points (side
// 0) of the form. A point whose weight falls between the two thresholds
// cannot be told feasible or not within the tolerance: the form is
// ambiguous then, and so it is when the points would make the LP too wide.
struct point_list {
    std::vector<std::int32_t> feasible;    // n per point
    std::vector<std::int32_t> infeasible;  // n per point
    std::vector<std::uint8_t> below_range;  // per class: a feasible point leaves it below its range
    bool ambiguous = false;
};

void enumerate_points(const form& k, double eps, point_list* out, detclock* ticks) {
    const std::size_t n = k.a.size();
    const double d = std::max(10.0, k.cap * 1e-10 / eps);
    const double lo = k.integral ? k.cap + 0.5 : k.cap + eps / d;
    const double hi = k.integral ? k.cap + 0.5 : k.cap + eps * d;
    out->below_range.assign(n, 0);
    std::vector<std::int32_t> y(n);
    std::uint64_t units = 0;
    for_each_point(k, y, [&](const std::vector<std::int32_t>& p, double w) {
        if (out->ambiguous) return;
        units += n;
        if (w > lo && w <= hi) {
            out->ambiguous = true;
            return;
        }
        if (w <= lo) {
            for (std::size_t i = 0; i < n; ++i)
                if (p[i] < static_cast<std::int32_t>(k.u[i]) && w + k.a[i] <= lo) return;
            out->feasible.insert(out->feasible.end(), p.begin(), p.end());
            for (std::size_t i = 0; i < n; ++i)
                if (p[i] < static_cast<std::int32_t>(k.u[i])) out->below_range[i] = 1;
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (p[i] > 0 && w - k.a[i] > lo) return;
            out->infeasible.insert(out->infeasible.end(), p.begin(), p.end());
        }
        if (static_cast<std::int64_t>((out->feasible.size() + out->infeasible.size()) / std::max<std::size_t>(n, 1)) >
            kMaxPoints)
            out->ambiguous = true;
    });
    clk_charge(ticks, units);
}

// The child environment and its LP, released on every path.
struct coef_lp {
    zlmenv* parent = nullptr;
    zlmenv* child = nullptr;
    zlmlp* lp = nullptr;
    ~coef_lp() {
        if (lp != nullptr) lp_free(child, &lp);
        if (child != nullptr) env_free_child(parent, &child);
    }
};

int coef_lp_open(zlmenv* env, coef_lp* c) {
    int rc = 0;
    c->parent = env;
    c->child = env_clone_for_thread(env, 0, &rc);
    if (c->child == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if ((rc = param_set_dbl(c->child, ZLM_PARAM_EPRHS, kLpTol)) != 0) return rc;
    if ((rc = param_set_dbl(c->child, ZLM_PARAM_EPOPT, kLpTol)) != 0) return rc;
    if ((rc = param_set_long(c->child, ZLM_PARAM_ITLIM, kLpIterations)) != 0) return rc;
    // The LP is tiny: presolving it costs more than it saves.
    if ((rc = param_set_int(c->child, ZLM_PARAM_PREIND, 0)) != 0) return rc;
    c->lp = lp_create(c->child, &rc, "coeflp");
    if (c->lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    return lp_chg_objsen(c->child, c->lp, -1);
}

// Builds and solves the LP of one form; *solved when it gave an optimal
// solution, whose duals are then in b (class coefficients) and *beta.
int coef_lp_solve(coef_lp* c, const form& k, const point_list& pts, std::vector<double>* b, double* beta,
                  bool* solved) {
    *solved = false;
    zlmenv* env = c->child;
    zlmlp* lp = c->lp;
    const auto n = static_cast<std::int32_t>(k.a.size());
    int rc = 0;
    if (const std::int32_t m = lp_num_rows(env, lp); m > 0 && (rc = lp_del_rows(env, lp, 0, m - 1)) != 0) return rc;
    if (const std::int32_t q = lp_num_cols(env, lp); q > 0 && (rc = lp_del_cols(env, lp, 0, q - 1)) != 0) return rc;
    std::vector<double> rhs(n + 1, 0.0);
    rhs[n] = 1.0;
    std::vector<char> sense(n + 1, 'E');
    if ((rc = lp_new_rows(env, lp, n + 1, rhs.data(), sense.data(), nullptr, nullptr)) != 0) return rc;
    std::vector<double> obj, lb, ub, val;
    std::vector<std::int64_t> beg;
    std::vector<std::int32_t> ind;
    auto add_side = [&](const std::vector<std::int32_t>& points, int side) {
        for (std::size_t p = 0; p < points.size(); p += n) {
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            obj.push_back(side == 1 ? 0.0 : 1.0);
            lb.push_back(0.0);
            ub.push_back(1e20);
            for (std::int32_t i = 0; i < n; ++i) {
                if (points[p + i] == 0) continue;
                ind.push_back(i);
                val.push_back(side == 1 ? -points[p + i] : points[p + i]);
            }
            ind.push_back(n);
            val.push_back(side == 1 ? 1.0 : -1.0);
        }
    };
    add_side(pts.feasible, 1);
    add_side(pts.infeasible, 0);
    const auto ncols = static_cast<std::int32_t>(obj.size());
    beg.push_back(static_cast<std::int64_t>(ind.size()));
    if ((rc = lp_add_cols(env, lp, ncols, static_cast<std::int64_t>(ind.size()), obj.data(), beg.data(), ind.data(),
                          val.data(), lb.data(), ub.data(), nullptr)) != 0)
        return rc;
    // A class that no feasible point leaves below its range never blocks:
    // its coefficient is pushed down with the capacity.
    std::vector<std::int32_t> rows;
    for (std::int32_t i = 0; i < n; ++i)
        if (pts.below_range[i] == 0) rows.push_back(i);
    if (!rows.empty()) {
        const std::vector<char> l(rows.size(), 'L');
        const std::vector<double> one(rows.size(), 1.0);
        if ((rc = lp_chg_sense(env, lp, static_cast<std::int32_t>(rows.size()), rows.data(), l.data())) != 0) return rc;
        if ((rc = lp_chg_rhs(env, lp, static_cast<std::int32_t>(rows.size()), rows.data(), one.data())) != 0) return rc;
    }
    if ((rc = lpopt_solve_primal(env, lp, nullptr)) != 0) return rc;
    if (!lp_has_optimal_solution(lp)) return 0;
    std::vector<double> pi(n + 1);
    if ((rc = lp_get_pi(env, lp, pi.data(), 0, n)) != 0) return rc;
    b->assign(pi.begin(), pi.begin() + n);
    *beta = pi[n];
    *solved = true;
    return 0;
}

// Whether b.y <= beta holds on exactly the feasible points of the form's
// box. Nonnegative b keeps the new row monotone, so the points beyond the
// capped ranges (all infeasible) stay cut off too.
bool same_points(const form& k, const std::vector<double>& b, double beta, double eps, detclock* ticks) {
    for (double v : b)
        if (v < 0) return false;
    const double lo = k.integral ? k.cap + 0.5 : k.cap + eps;
    std::vector<std::int32_t> y(k.a.size());
    bool same = true;
    std::uint64_t units = 0;
    for_each_point(k, y, [&](const std::vector<std::int32_t>& p, double w) {
        if (!same) return;
        double s = 0;
        for (std::size_t i = 0; i < p.size(); ++i) s += b[i] * p[i];
        units += p.size();
        const bool old_ok = w <= lo;
        const bool new_ok = s <= beta + 1e-7 * std::max(1.0, std::fabs(beta));
        const bool new_cut = s > beta + 0.5;
        if (old_ok ? !new_ok : !new_cut) same = false;
    });
    clk_charge(ticks, units);
    return same;
}

struct pass {
    zlmenv* env;
    presolve_state* ps;
    detclock* ticks;
    coef_lp lp;
    std::vector<term> terms;
    std::vector<double> key_a, key_u, values, b;
    bool rewritten = false;
};

// The knapsack form of row r; false when the row is to be left alone.
bool knapsack_form(pass& w, std::int32_t r, double V, form* k) {
    presolve_state* ps = w.ps;
    const double eps = ps->feas_tol;
    double U = V * ps->rhs[r];
    bool integral = true;
    w.terms.clear();
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        double a = V * ps->rw_val[p];
        const double l = ps->lb[j], u = ps->ub[j];
        int flag = 0;
        if (a >= 0) {
            if (l <= -kBigBound) return false;
            U -= l * a;
        } else {
            if (u >= kBigBound) return false;
            U -= u * a;
            a = -a;
            flag = 1;
        }
        const double range = u - l;
        if (range <= kTol) continue;
        if (range >= kBigBound) return false;
        const double ka = std::floor(a + 0.5);
        if (std::fabs(a - ka) <= kTol) {
            if (std::fabs(ka - a) * range > 0.1 * eps) return false;
            a = ka;
        } else {
            integral = false;
        }
        if (a == 0) continue;
        w.terms.push_back({j, a, range, flag, 0});
    }
    if (w.terms.size() < 2) return false;
    if (integral) U = std::floor(U + eps);
    // A capacity of at most zero, or a term that alone exceeds it, makes
    // the row fix columns, which other passes do; the knapsack rewriting
    // below assumes every term fits alone.
    if (!(U > eps)) return false;
    std::stable_sort(w.terms.begin(), w.terms.end(), [](const term& x, const term& y) { return x.a < y.a; });
    for (const term& t : w.terms)
        if (t.a > U + eps) return false;
    // A term that cannot share the capacity with the smallest one behaves
    // the same with the coefficient U.
    // For the smallest term that needs a second unit of it to break the
    // capacity too (a binary, or 2 a_0 > U); any later term has that from
    // a_0 <= a_j.
    const double a0 = w.terms[0].a;
    if (U + eps < a0 + w.terms[1].a && (w.terms[0].range <= 1 + kTol || 2 * a0 > U + eps)) w.terms[0].a = U;
    for (std::size_t j = 1; j < w.terms.size(); ++j)
        if (U + eps < a0 + w.terms[j].a) w.terms[j].a = U;
    if (w.terms[0].a != a0)
        std::stable_sort(w.terms.begin(), w.terms.end(), [](const term& x, const term& y) { return x.a < y.a; });
    k->a.clear();
    k->u.clear();
    k->members.clear();
    double gap = 0;
    for (term& t : w.terms) {
        if (k->a.empty() || t.a - k->a.back() > 1e-13) {
            gap = std::max(gap, t.a - (k->a.empty() ? 0.0 : k->a.back()));
            k->a.push_back(t.a);
            k->u.push_back(t.range);
            k->members.push_back(1);
        } else {
            k->u.back() += t.range;
            ++k->members.back();
        }
        t.cls = static_cast<std::int32_t>(k->a.size()) - 1;
    }
    clk_charge(w.ticks, 8 * static_cast<std::uint64_t>(w.terms.size()));
    if (k->a.size() < 2) return false;
    if (std::fabs(k->a[0] - 1) <= kTol && gap - eps <= k->u[0]) return false;
    double box = 1;
    for (std::size_t i = 0; i < k->a.size(); ++i) {
        k->u[i] = std::floor(std::min(k->u[i], std::floor(U / k->a[i] + 1e-10) + 1) + 0.5);
        box *= k->u[i] + 1;
        if (box > static_cast<double>(kMaxBox)) return false;
    }
    k->cap = U;
    k->integral = integral;
    return true;
}

// The changes the LP result makes to the form (0: none, or unusable).
std::int32_t count_changes(const form& k, std::vector<double>& b, double* beta) {
    const std::size_t n = k.a.size();
    bool all_int = true;
    for (double& v : b) {
        const double r = std::floor(v + 0.5);
        if (std::fabs(v - r) <= 1e-8) v = r;
        else all_int = false;
    }
    std::int32_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(b[i] - k.a[i]) > kTol) c += k.members[i];
    if (std::fabs(*beta - k.cap) > kTol) ++c;
    const double rb = std::floor(*beta + 0.5);
    if (std::fabs(*beta - rb) <= 1e-8 || all_int) *beta = rb;
    if (k.integral && !all_int) c = 0;
    return c;
}

// The result of the form from the cache or from its LP: the change count,
// with b and *beta set when it is positive. -1: leave the row alone.
int solve_form(pass& w, const form& k, std::int32_t* changes, double* beta) {
    presolve_state* ps = w.ps;
    *changes = -1;
    if (ps->mip_hash == nullptr)
        if (int rc = coef_cache_create(w.env, &ps->mip_hash); rc != 0) return rc;
    coef_row_cache* cache = ps->mip_hash;
    const auto n = static_cast<std::int32_t>(k.a.size());
    w.key_a.assign(k.a.begin(), k.a.end());
    w.key_a.push_back(k.cap);
    w.key_u.assign(k.u.begin(), k.u.end());
    w.key_u.push_back(0.0);
    w.values.resize(n + 1);
    std::int32_t found = -1;
    if (int rc = coef_cache_lookup(w.env, cache, n + 1, w.key_a.data(), w.key_u.data(), &found, w.values.data());
        rc != 0)
        return rc;
    if (found >= 0) {
        *changes = found;
        if (found > 0) {
            w.b.assign(w.values.begin(), w.values.begin() + n);
            *beta = w.values[n];
        }
        return 0;
    }
    if (cache->nnz + n + 1 > kCoefCacheMaxNonzeros) return 0;
    std::int32_t c = 0;
    point_list pts;
    enumerate_points(k, ps->feas_tol, &pts, w.ticks);
    if (!pts.ambiguous) {
        bool solved = false;
        if (w.lp.child == nullptr)
            if (int rc = coef_lp_open(w.env, &w.lp); rc != 0) return rc;
        if (int rc = coef_lp_solve(&w.lp, k, pts, &w.b, beta, &solved); rc != 0) return rc;
        if (solved) {
            c = count_changes(k, w.b, beta);
            if (c > 0 && !same_points(k, w.b, *beta, ps->feas_tol, w.ticks)) c = 0;
        }
    }
    if (c > 0) {
        std::copy(w.b.begin(), w.b.end(), w.values.begin());
        w.values[n] = *beta;
    }
    if (int rc = coef_cache_commit(w.env, cache, c, w.values.data()); rc != 0) return rc;
    if (c > 0) {
        // The new form is as good as it gets: its own lookup answers so.
        std::int32_t again = -1;
        if (int rc = coef_cache_lookup(w.env, cache, n + 1, w.values.data(), w.key_u.data(), &again, nullptr); rc != 0)
            return rc;
        if (again < 0)
            if (int rc = coef_cache_commit(w.env, cache, 0, nullptr); rc != 0) return rc;
    }
    *changes = c;
    return 0;
}

void rewrite_row(pass& w, std::int32_t r, double V, double beta, std::int32_t changes) {
    presolve_state* ps = w.ps;
    const std::int64_t b0 = ps->row_beg[r];
    // Entries that the form left out (fixed columns, zero coefficients)
    // leave the row: their share is in the capacity already.
    for (std::int64_t p = b0; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const bool kept = std::any_of(w.terms.begin(), w.terms.end(), [&](const term& t) { return t.col == j; });
        if (!kept) --ps->col_len[j];
    }
    double rhs = beta;
    std::int64_t q = b0;
    for (const term& t : w.terms) {
        double b = w.b[t.cls];
        if (t.complemented == 0) {
            rhs += ps->lb[t.col] * b;
        } else {
            rhs -= ps->ub[t.col] * b;
            b = -b;
        }
        if (std::fabs(b) <= kZeroCoef) {
            --ps->col_len[t.col];
            continue;
        }
        ps->rw_col_ind[q] = t.col;
        ps->rw_val[q] = V * b;
        ++q;
    }
    ps->row_end[r] = q;
    ps->row_len[r] = static_cast<std::int32_t>(q - b0);
    ps->rhs[r] = V * rhs;
    mpre_refresh_row(ps, r, w.ticks);
    ps->coefs_changed += changes;
    pre_queue_neighbors(ps, r, 0, 0, w.ticks);
    w.rewritten = true;
    clk_charge(w.ticks, 6 * static_cast<std::uint64_t>(w.terms.size()));
}

}  // namespace

int mpre_coeflp_pass(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr || ps->row_int_cnt == nullptr) return 0;
    pass w{env, ps, pre_counter(env), {}, {}, {}, {}, {}, {}, false};
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    const bool listed = mpre_queued_rows(ps, &list, &count);
    if (!listed) count = ps->orig_rows;
    form k;
    int status = 0;
    for (std::int32_t i = 0; i < count && status == 0; ++i) {
        const std::int32_t r = listed ? list[i] : i;
        const char s = ps->sense[r];
        if (ps->row_len[r] < 2 || ps->row_len[r] != ps->row_int_cnt[r] || (s != 'L' && s != 'G')) continue;
        clk_charge(w.ticks, 4);
        const bool redundant = s == 'L' ? ps->act_max_inf[r] == 0 && ps->rhs[r] - ps->act_max[r] > -kTol
                                        : ps->act_min_inf[r] == 0 && ps->act_min[r] - ps->rhs[r] > -kTol;
        if (redundant) {
            status = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, r, 1, 1);
            continue;
        }
        const double V = s == 'L' ? 1.0 : -1.0;
        if (!knapsack_form(w, r, V, &k)) continue;
        std::int32_t changes = -1;
        double beta = 0;
        status = solve_form(w, k, &changes, &beta);
        if (status == 0 && changes > 0) rewrite_row(w, r, V, beta, changes);
    }
    if (w.rewritten && status == 0) status = pre_rebuild_matrix(env, ps);
    return status;
}

}  // namespace zelmo
