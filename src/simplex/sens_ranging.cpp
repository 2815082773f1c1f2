// Right-hand-side, bound, row-range and objective ranging from the final
// basis of a simplex solve.
//
// The workers look at the LP in the caller's terms: structural columns x
// and one activity variable r_i = a_i x per row, bounded by the row's sense
// (an 'L' row (-inf, rhs], 'G' [rhs, inf), 'E' [rhs, rhs], 'R' the interval
// between rhs and rhs + range). The basis is made of the basic columns of
// [A  -I]; its statuses come from the problem's basis record, the values
// from the solution. Working in caller units means no scale factor ever
// leaks into a reported range.
#include "simplex/sens.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
constexpr double kBig = 1e19;
// Entries of a solve result below this are the dense solve's round-off,
// not a true dependence of the basic value on the direction.
constexpr double kTinyEntry = 1e-11;
constexpr double kZero = 1e-10;

bool finite_side(double v) { return (v > -kInf && v < kInf) || v == 0.0; }

// A scratch array that frees itself.
template <class T>
using scratch = env_array<T>;

// The problem's data, basis and solution in caller units, with the basis
// factored as a dense LU with partial pivoting. The dense factor keeps the
// code short and exact enough for ranging; its size is m*m doubles.
struct sens_model {
    zlmenv* env;
    int m = 0, n = 0;
    int objsense = 1;
    // Column j of A: ind/val[beg[j] .. beg[j+1]).
    std::int64_t* beg = nullptr;
    int* ind = nullptr;
    double* val = nullptr;
    double *lb = nullptr, *ub = nullptr, *obj = nullptr, *x = nullptr, *dj = nullptr;
    double *rhs = nullptr, *rng = nullptr, *rlo = nullptr, *rhi = nullptr, *ax = nullptr, *pi = nullptr;
    char* sense = nullptr;
    int *cstat = nullptr, *rstat = nullptr;
    // Basis position p holds variable head[p] (j < n structural, n + i the
    // activity of row i); pos is the inverse map (-1 when nonbasic).
    int *head = nullptr, *pos = nullptr;
    // Basic values and their ranging bounds.
    double *bval = nullptr, *blo = nullptr, *bup = nullptr;
    double* lu = nullptr;  // column-major m x m
    int* perm = nullptr;   // row swapped with at each elimination step
    double* work = nullptr;

    explicit sens_model(zlmenv* e) : env(e) {}
    ~sens_model() {
        mem_free_env(env, &beg);
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
        for (double** p : {&lb, &ub, &obj, &x, &dj, &rhs, &rng, &rlo, &rhi, &ax, &pi, &bval, &blo, &bup, &lu, &work})
            mem_free_env(env, p);
        mem_free_env(env, &sense);
        for (int** p : {&cstat, &rstat, &head, &pos, &perm}) mem_free_env(env, p);
    }
    sens_model(const sens_model&) = delete;
    sens_model& operator=(const sens_model&) = delete;

    double var_lo(int v) const { return v < n ? lb[v] : rlo[v - n]; }
    double var_hi(int v) const { return v < n ? ub[v] : rhi[v - n]; }
    double var_val(int v) const { return v < n ? x[v] : ax[v - n]; }
};

// The statuses of the final basis: the solution record's basis head
// (internal column numbers: structural, range, slack, unit) with the
// structural statuses beside it when the solve left a head, else the
// problem's basis record. The head comes first because a basis record may
// still hold the start basis of a run that did not write it back. Rows
// whose activity is nonbasic take the side their dual pushes from.
int load_statuses(sens_model& s, zlmlp* lp) {
    const int m = s.m, n = s.n;
    const lp_solution* sol = lp->solution;
    if (sol == nullptr || sol->head == nullptr || sol->vstat == nullptr || (m > 0 && sol->head[0] < 0)) {
        if (!lp_has_basis(lp)) return ZLMERR_NO_SOLN;
        return lp_get_base(s.env, lp, s.cstat, s.rstat);
    }
    for (int j = 0; j < n; ++j) s.cstat[j] = sol->vstat[j] == kBasic ? kAtLower : sol->vstat[j];
    for (int i = 0; i < m; ++i) s.rstat[i] = s.pi[i] * s.objsense > 0 ? kAtLower : kAtUpper;
    for (int p = 0; p < m; ++p) {
        const int h = sol->head[p];
        if (h < 0) return ZLMERR_NO_SOLN;
        if (h < n) {
            s.cstat[h] = kBasic;
        } else {
            const int row = spx_column_row(lp, h);
            if (row < 0 || row >= m) return ZLMERR_NO_SOLN;
            s.rstat[row] = kBasic;
        }
    }
    // A structural column the record calls basic but the head does not
    // holds a value at one of its bounds.
    for (int j = 0; j < n; ++j)
        if (sol->vstat[j] == kBasic && s.cstat[j] != kBasic)
            s.cstat[j] = std::fabs(s.x[j] - s.ub[j]) < std::fabs(s.x[j] - s.lb[j]) ? kAtUpper : kAtLower;
    return 0;
}

int load_arrays(sens_model& s, zlmlp* lp) {
    zlmenv* env = s.env;
    const int m = s.m, n = s.n;
    auto dbl = [&](double** p, std::int64_t k) { return (*p = mem_env_alloc_array<double>(env, k)) != nullptr; };
    auto i32 = [&](int** p, std::int64_t k) { return (*p = mem_env_alloc_array<int>(env, k)) != nullptr; };
    const std::int64_t mm = static_cast<std::int64_t>(m) * m;
    if (!dbl(&s.lb, n) || !dbl(&s.ub, n) || !dbl(&s.obj, n) || !dbl(&s.x, n) || !dbl(&s.dj, n) ||
        !dbl(&s.rhs, m) || !dbl(&s.rng, m) || !dbl(&s.rlo, m) || !dbl(&s.rhi, m) || !dbl(&s.ax, m) ||
        !dbl(&s.pi, m) || !dbl(&s.bval, m) || !dbl(&s.blo, m) || !dbl(&s.bup, m) || !dbl(&s.lu, mm) ||
        !dbl(&s.work, m) || !i32(&s.cstat, n) || !i32(&s.rstat, m) || !i32(&s.head, m) ||
        !i32(&s.pos, static_cast<std::int64_t>(n) + m) || !i32(&s.perm, m) ||
        (s.sense = mem_env_alloc_array<char>(env, m)) == nullptr ||
        (s.beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(n) + 1)) == nullptr)
        return ZLMERR_NO_MEMORY;

    int st = 0;
    if (n > 0) st = lp_get_lb(env, lp, s.lb, 0, n - 1);
    if (st == 0 && n > 0) st = lp_get_ub(env, lp, s.ub, 0, n - 1);
    if (st == 0 && n > 0) st = lp_get_obj(env, lp, s.obj, 0, n - 1);
    if (st == 0 && n > 0) st = lp_get_x(env, lp, s.x, 0, n - 1);
    if (st == 0 && n > 0) st = lp_get_dj(env, lp, s.dj, 0, n - 1);
    if (st == 0 && m > 0) st = lp_get_rhs(env, lp, s.rhs, 0, m - 1);
    if (st == 0 && m > 0) st = lp_get_sense(env, lp, s.sense, 0, m - 1);
    if (st == 0 && m > 0) st = lp_get_rngval(env, lp, s.rng, 0, m - 1);
    if (st == 0 && m > 0) st = lp_get_ax(env, lp, s.ax, 0, m - 1);
    if (st == 0 && m > 0) st = lp_get_pi(env, lp, s.pi, 0, m - 1);
    if (st != 0) return st;
    std::int64_t nz = 0, surplus = 0;
    if (n > 0) {
        st = lp_get_cols(env, lp, &nz, s.beg, nullptr, nullptr, 0, &surplus, 0, n - 1);
        if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
        const std::int64_t need = -surplus;
        s.ind = mem_env_alloc_array<int>(env, need);
        s.val = mem_env_alloc_array<double>(env, need);
        if (s.ind == nullptr || s.val == nullptr) return ZLMERR_NO_MEMORY;
        st = lp_get_cols(env, lp, &nz, s.beg, s.ind, s.val, need, &surplus, 0, n - 1);
        if (st != 0) return st;
    }
    s.beg[n] = nz;
    if (st == 0) st = load_statuses(s, lp);
    if (st != 0) return st;
    s.objsense = lp->data->objsense < 0 ? -1 : 1;
    for (int i = 0; i < m; ++i) {
        const double r = s.rhs[i];
        switch (s.sense[i]) {
            case 'L': s.rlo[i] = -kInf; s.rhi[i] = r; break;
            case 'G': s.rlo[i] = r; s.rhi[i] = kInf; break;
            case 'R':
                s.rlo[i] = std::min(r, r + s.rng[i]);
                s.rhi[i] = std::max(r, r + s.rng[i]);
                break;
            default: s.rlo[i] = r; s.rhi[i] = r; break;
        }
    }
    return 0;
}

// Basis head and ranging bounds: the variables' own bounds for a feasible
// solution, otherwise the side of the current infeasibility, so that the
// ranges describe how long the infeasibility pattern stays.
int build_basis(sens_model& s, int pfeas) {
    const int m = s.m, n = s.n;
    int count = 0;
    for (int v = 0; v < n + m; ++v) {
        s.pos[v] = -1;
        const int st = v < n ? s.cstat[v] : s.rstat[v - n];
        if (st != kBasic) continue;
        if (count == m) return ZLMERR_NO_LU_FACTOR;
        s.pos[v] = count;
        s.head[count++] = v;
    }
    if (count != m) return ZLMERR_NO_LU_FACTOR;
    for (int p = 0; p < m; ++p) {
        const int v = s.head[p];
        const double lo = s.var_lo(v), hi = s.var_hi(v), val = s.var_val(v);
        s.bval[p] = val;
        if (pfeas || (val >= lo && val <= hi)) {
            s.blo[p] = lo;
            s.bup[p] = hi;
        } else if (val < lo) {
            s.blo[p] = -kInf;
            s.bup[p] = lo;
        } else {
            s.blo[p] = hi;
            s.bup[p] = kInf;
        }
    }
    return 0;
}

// Dense LU of B with partial pivoting. A pivot column without an entry
// of reasonable size means the stored statuses do not make a basis.
int factor_basis(sens_model& s) {
    const int m = s.m, n = s.n;
    double* a = s.lu;
    std::fill(a, a + static_cast<std::int64_t>(m) * m, 0.0);
    for (int p = 0; p < m; ++p) {
        double* col = a + static_cast<std::int64_t>(p) * m;
        const int v = s.head[p];
        if (v >= n) {
            col[v - n] = -1.0;
        } else {
            for (std::int64_t k = s.beg[v]; k < s.beg[v + 1]; ++k) col[s.ind[k]] += s.val[k];
        }
    }
    double amax = 0.0;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(m) * m; ++k) amax = std::max(amax, std::fabs(a[k]));
    const double tiny = 1e-12 * std::max(1.0, amax);
    for (int k = 0; k < m; ++k) {
        double* ck = a + static_cast<std::int64_t>(k) * m;
        int piv = k;
        for (int i = k + 1; i < m; ++i)
            if (std::fabs(ck[i]) > std::fabs(ck[piv])) piv = i;
        if (std::fabs(ck[piv]) <= tiny) return ZLMERR_SINGULAR;
        s.perm[k] = piv;
        if (piv != k)
            for (int j = 0; j < m; ++j) std::swap(a[static_cast<std::int64_t>(j) * m + k], a[static_cast<std::int64_t>(j) * m + piv]);
        const double d = ck[k];
        for (int i = k + 1; i < m; ++i) ck[i] /= d;
        for (int j = k + 1; j < m; ++j) {
            double* cj = a + static_cast<std::int64_t>(j) * m;
            const double f = cj[k];
            if (f == 0.0) continue;
            for (int i = k + 1; i < m; ++i) cj[i] -= f * ck[i];
        }
    }
    clk_charge_env(s.env, static_cast<std::uint64_t>(m) * m * (static_cast<std::uint64_t>(m) / 3 + 1));
    return 0;
}

// w := B^-1 w in place.
void ftran(const sens_model& s, double* w) {
    const int m = s.m;
    const double* a = s.lu;
    for (int k = 0; k < m; ++k)
        if (s.perm[k] != k) std::swap(w[k], w[s.perm[k]]);
    for (int k = 0; k < m; ++k) {
        const double f = w[k];
        if (f == 0.0) continue;
        const double* ck = a + static_cast<std::int64_t>(k) * m;
        for (int i = k + 1; i < m; ++i) w[i] -= f * ck[i];
    }
    for (int k = m - 1; k >= 0; --k) {
        const double* ck = a + static_cast<std::int64_t>(k) * m;
        w[k] /= ck[k];
        const double f = w[k];
        if (f == 0.0) continue;
        for (int i = 0; i < k; ++i) w[i] -= f * ck[i];
    }
    clk_charge_env(s.env, 2 * static_cast<std::uint64_t>(m) * m);
}

// y := y B^-1 in place (solves B^T z = y).
void btran(const sens_model& s, double* y) {
    const int m = s.m;
    const double* a = s.lu;
    for (int k = 0; k < m; ++k) {
        const double* ck = a + static_cast<std::int64_t>(k) * m;
        double t = y[k];
        for (int i = 0; i < k; ++i) t -= ck[i] * y[i];
        y[k] = t / ck[k];
    }
    for (int k = m - 1; k >= 0; --k) {
        const double* ck = a + static_cast<std::int64_t>(k) * m;
        double t = y[k];
        for (int i = k + 1; i < m; ++i) t -= ck[i] * y[i];
        y[k] = t;
    }
    for (int k = m - 1; k >= 0; --k)
        if (s.perm[k] != k) std::swap(y[k], y[s.perm[k]]);
    clk_charge_env(s.env, 2 * static_cast<std::uint64_t>(m) * m);
}

// The step interval [P, Q] of t keeping every basic value bval + dir * t * w
// within its ranging bounds (dir +1 for a right-hand side, -1 for a column
// value), before any clamping at 0.
void step_interval(const sens_model& s, const double* w, double dir, double* P, double* Q) {
    double lo = -kInf, hi = kInf;
    for (int p = 0; p < s.m; ++p) {
        const double wk = dir * w[p];
        if (std::fabs(wk) < kTinyEntry) continue;
        const bool lo_lim = finite_side(s.blo[p]), up_lim = finite_side(s.bup[p]);
        const double a = (s.blo[p] - s.bval[p]) / wk, b = (s.bup[p] - s.bval[p]) / wk;
        if (wk > 0) {
            if (up_lim) hi = std::min(hi, b);
            if (lo_lim) lo = std::max(lo, a);
        } else {
            if (lo_lim) hi = std::min(hi, a);
            if (up_lim) lo = std::max(lo, b);
        }
    }
    *P = lo;
    *Q = hi;
}

// The ends reported for a finite base plus a step: beyond +-1e19 the side
// does not limit.
double low_end(double base, double step) { return step < -kBig ? -kInf : base + step; }
double high_end(double base, double step) { return step > kBig ? kInf : base + step; }

// Common checks and the loading of the model, in the order the callers see
// them. count is the number of rows or columns begin..end indexes.
int sens_open(zlmenv* env, zlmlp* lp, int begin, int end, bool columns, bool objective, sens_model& s) {
    if (int st = chg_flush(env, lp); st != 0) return st;
    if (!lp_has_basic_primal(lp)) return ZLMERR_NO_SOLN;
    const int stat = lp->status;
    const bool dual = lp_solution_is_dual_simplex(lp) != 0;
    bool ok = stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_OPTIMAL_INFEAS;
    if (!dual && stat == ZLM_STAT_UNBOUNDED) ok = true;
    if (!dual && !objective && stat == ZLM_STAT_INFEASIBLE) ok = true;
    if (!ok) return ZLMERR_NO_SENSIT;
    s.m = lp->data->nrows;
    s.n = lp->data->ncols;
    const int count = columns ? s.n : s.m;
    if (begin < 0 || begin > end || end >= count) return ZLMERR_INDEX_RANGE;
    if (int st = load_arrays(s, lp); st != 0) return st;
    if (int st = build_basis(s, objective || lp_solution_primal_feasible(lp)); st != 0) return st;
    return factor_basis(s);
}

double eprhs(zlmenv* env) {
    double eps = 1e-6;
    if (param_get_dbl(env, ZLM_PARAM_EPRHS, &eps) != 0) eps = 1e-6;
    return eps;
}

// The step interval of row i's right-hand side, whether its activity is
// basic (its own bounds move past a fixed activity) or not (the basic
// values move along B^-1 e_i).
void rhs_interval(sens_model& s, int i, double* P, double* Q) {
    const int p = s.pos[s.n + i];
    if (p >= 0) {
        const double a = s.ax[i];
        *P = finite_side(s.rhi[i]) ? a - s.rhi[i] : -kInf;
        *Q = finite_side(s.rlo[i]) ? a - s.rlo[i] : kInf;
        return;
    }
    std::fill(s.work, s.work + s.m, 0.0);
    // r_i enters with column -e_i; moving its bounds by t moves the basic
    // values by t B^-1 e_i.
    s.work[i] = 1.0;
    ftran(s, s.work);
    step_interval(s, s.work, 1.0, P, Q);
}

}  // namespace

int sens_rhssa(zlmenv* env, zlmlp* lp, int begin, int end, double* lower, double* upper) {
    if (lower == nullptr || upper == nullptr) return ZLMERR_NULL_POINTER;
    sens_model s(env);
    if (int st = sens_open(env, lp, begin, end, false, false, s); st != 0) return st;
    for (int i = begin; i <= end; ++i) {
        double P, Q;
        rhs_interval(s, i, &P, &Q);
        P = std::min(0.0, P);
        Q = std::max(0.0, Q);
        double lo = low_end(s.rhs[i], P), hi = high_end(s.rhs[i], Q);
        if (std::fabs(lo) < kZero) lo = 0.0;
        if (std::fabs(hi) < kZero) hi = 0.0;
        lower[i - begin] = lo;
        upper[i - begin] = hi;
    }
    return 0;
}

int sens_boundsa(zlmenv* env, zlmlp* lp, int begin, int end, double* lblower, double* lbupper,
                 double* ublower, double* ubupper) {
    const bool want_lb = lblower != nullptr && lbupper != nullptr;
    const bool want_ub = ublower != nullptr && ubupper != nullptr;
    if (!want_lb && !want_ub) return ZLMERR_NULL_POINTER;
    sens_model s(env);
    if (int st = sens_open(env, lp, begin, end, true, false, s); st != 0) return st;
    const bool pfeas = lp_solution_primal_feasible(lp) != 0;
    const double eps = eprhs(env);
    auto column_steps = [&](int j, double* P, double* Q) {
        std::fill(s.work, s.work + s.m, 0.0);
        for (std::int64_t k = s.beg[j]; k < s.beg[j + 1]; ++k) s.work[s.ind[k]] += s.val[k];
        ftran(s, s.work);
        step_interval(s, s.work, -1.0, P, Q);
        if (*P > 0.0 || std::fabs(*P) < kZero) *P = 0.0;
        if (*Q < 0.0 || std::fabs(*Q) < kZero) *Q = 0.0;
    };
    for (int j = begin; j <= end; ++j) {
        const double lb = s.lb[j], ub = s.ub[j];
        double x = s.x[j];
        if (pfeas) x = x < lb ? lb : std::min(x, ub);
        double l0 = 0, l1 = 0, u0 = 0, u1 = 0;
        double P = 0, Q = 0;
        switch (s.cstat[j]) {
            case kBasic:
                if (x >= lb - eps) { l0 = -kInf; l1 = x; } else { l0 = x; l1 = kInf; }
                if (ub < kInf && ub < l1) l1 = ub;
                if (x <= ub + eps) { u0 = x; u1 = kInf; } else { u0 = -kInf; u1 = x; }
                if (lb > -kInf && lb > u0) u0 = lb;
                break;
            case kAtLower:
                u0 = lb; u1 = kInf;
                if (want_lb) {
                    column_steps(j, &P, &Q);
                    l0 = low_end(lb, P);
                    l1 = high_end(lb, Q);
                    if (ub < kInf) l1 = std::min(l1, ub);
                }
                break;
            case kAtUpper:
                l0 = -kInf; l1 = ub;
                if (want_ub) {
                    column_steps(j, &P, &Q);
                    u0 = low_end(ub, P);
                    u1 = high_end(ub, Q);
                    if (lb > -kInf) u0 = std::max(u0, lb);
                }
                break;
            case kFreeSuper:
                column_steps(j, &P, &Q);
                l0 = -kInf;
                l1 = high_end(x, Q);
                if (ub < kInf) l1 = std::min(l1, ub);
                u0 = low_end(x, P);
                u1 = kInf;
                if (lb > -kInf) u0 = std::max(u0, lb);
                break;
            default: {
                int code = ZLMERR_BAD_STATUS;
                err_print(env, code, static_cast<long long>(j));
                return -code;
            }
        }
        if (want_lb) { lblower[j - begin] = l0; lbupper[j - begin] = l1; }
        if (want_ub) { ublower[j - begin] = u0; ubupper[j - begin] = u1; }
    }
    return 0;
}

int sens_rangesa(zlmenv* env, zlmlp* lp, int begin, int end, double* lblower, double* lbupper,
                 double* ublower, double* ubupper) {
    if (lblower == nullptr || lbupper == nullptr || ublower == nullptr || ubupper == nullptr)
        return ZLMERR_NULL_POINTER;
    sens_model s(env);
    if (int st = sens_open(env, lp, begin, end, false, false, s); st != 0) return st;
    const double eps = eprhs(env);
    for (int i = begin; i <= end; ++i) {
        const char sense = s.sense[i];
        const double rhs = s.rhs[i], rng = sense == 'R' ? s.rng[i] : 0.0;
        double l0, l1, u0, u1;
        if (s.pos[s.n + i] >= 0) {
            // A basic activity moves freely between its bounds: either bound
            // may pass anywhere on its own side of it.
            const double A = s.ax[i];
            const double Lo = s.rlo[i], Up = s.rhi[i];
            if (A < Lo - eps) {
                l0 = u0 = A;
                l1 = u1 = kInf;
            } else {
                l0 = -kInf; l1 = A;
                if (A > Up + eps) { u0 = -kInf; u1 = A; } else { u0 = A; u1 = kInf; }
            }
        } else {
            double F, E;
            std::fill(s.work, s.work + s.m, 0.0);
            s.work[i] = 1.0;
            ftran(s, s.work);
            step_interval(s, s.work, 1.0, &F, &E);
            // A ranged row works at whichever side its activity sits on.
            const bool at_high = sense == 'R' && std::fabs(s.ax[i] - s.rhi[i]) < std::fabs(s.ax[i] - s.rlo[i]);
            const double base = sense == 'R' ? (at_high ? s.rhi[i] : s.rlo[i]) : rhs;
            const double r = low_end(base, F), t = high_end(base, E);
            const double rlo = s.rlo[i], rhi = s.rhi[i];
            (void)rng;
            switch (sense) {
                case 'L': l0 = -kInf; l1 = rhs; u0 = r; u1 = t; break;
                case 'G': l0 = r; l1 = t; u0 = rhs; u1 = kInf; break;
                case 'E':
                    if (s.rstat[i] == kAtLower) { l0 = r; l1 = rhs; u0 = rhs; u1 = kInf; }
                    else { l0 = -kInf; l1 = rhs; u0 = rhs; u1 = t; }
                    break;
                default:
                    if (!at_high) { l0 = r; l1 = std::min(t, rhi); u0 = std::max(r, rlo); u1 = kInf; }
                    else { l0 = -kInf; l1 = std::min(t, rhi); u0 = std::max(r, rlo); u1 = t; }
                    break;
            }
        }
        lblower[i - begin] = l0;
        lbupper[i - begin] = l1;
        ublower[i - begin] = u0;
        ubupper[i - begin] = u1;
    }
    return 0;
}

int sens_objsa(zlmenv* env, zlmlp* lp, int begin, int end, double* lower, double* upper) {
    if (lower == nullptr || upper == nullptr) return ZLMERR_NULL_POINTER;
    sens_model s(env);
    if (int st = sens_open(env, lp, begin, end, true, true, s); st != 0) return st;
    const bool unbounded = lp->status == ZLM_STAT_UNBOUNDED;
    const int e = s.objsense;
    const int m = s.m, n = s.n;
    for (int j = begin; j <= end; ++j) {
        const double c = s.obj[j];
        double lo, hi;
        const int p = s.pos[j];
        if (p < 0) {
            const double lb = s.lb[j], ub = s.ub[j];
            const bool lfin = lb > -kInf, ufin = ub < kInf;
            if (lfin && ufin && std::fabs(ub - lb) < kZero) {
                lo = -kInf; hi = kInf;
            } else if (!lfin && !ufin) {
                lo = hi = c;
            } else {
                const int sgn = s.cstat[j] == kAtUpper ? -1 : 1;
                const double t = c - s.dj[j];
                if (sgn * e == 1) { lo = t; hi = kInf; } else { lo = -kInf; hi = t; }
            }
        } else {
            // Row p of B^-1, then the step of c_j that keeps every nonbasic
            // reduced cost (minimisation form) on its side.
            std::fill(s.work, s.work + m, 0.0);
            s.work[p] = 1.0;
            btran(s, s.work);
            double L = -kInf, M = kInf;
            auto take = [&](double alpha, double d, bool at_upper) {
                if (std::fabs(alpha) < kZero) return;
                const double ratio = d / alpha;
                if (at_upper == (alpha > 0)) L = std::max(L, ratio);
                else M = std::min(M, ratio);
            };
            for (int k = 0; k < n; ++k) {
                if (s.pos[k] >= 0) continue;
                if (std::fabs(s.ub[k] - s.lb[k]) < kZero) continue;
                double alpha = 0.0;
                for (std::int64_t q = s.beg[k]; q < s.beg[k + 1]; ++q) alpha += s.work[s.ind[q]] * s.val[q];
                take(alpha, e * s.dj[k], s.cstat[k] == kAtUpper);
            }
            for (int i = 0; i < m; ++i) {
                if (s.pos[n + i] >= 0 || std::fabs(s.rhi[i] - s.rlo[i]) < kZero) continue;
                // Activity column -e_i, reduced cost pi_i; it sits at its
                // upper bound when that is the nearer one.
                const bool at_upper = s.rhi[i] < kInf &&
                                      (s.rlo[i] <= -kInf || std::fabs(s.ax[i] - s.rhi[i]) < std::fabs(s.ax[i] - s.rlo[i]));
                take(-s.work[i], e * s.pi[i], at_upper);
            }
            clk_charge_env(env, static_cast<std::uint64_t>(s.beg[n]) + static_cast<std::uint64_t>(m));
            if (!unbounded) {
                M = std::max(M, 0.0);
                L = std::min(L, 0.0);
            }
            if (unbounded && L > M + kZero) {
                lo = kInf; hi = -kInf;
            } else if (e > 0) {
                lo = L < -kBig ? -kInf : c + L;
                hi = M > kBig ? kInf : c + M;
            } else {
                lo = M > kBig ? -kInf : c - M;
                hi = L < -kBig ? kInf : c - L;
            }
        }
        lower[j - begin] = lo;
        upper[j - begin] = hi;
    }
    return 0;
}

}  // namespace zelmo
