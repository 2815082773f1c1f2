// The least-squares start of the normal-equations barrier. A normal matrix
// with simple weights (1 on columns and inequality slacks, 0.5 on columns
// with an upper bound when the right-hand side is zero) is factored once;
// its solve gives the primal estimate x = A' (A Θ A')^-1 r for a shifted
// right-hand side r, a second solve with the costs optionally gives a dual
// estimate, and every distance to a bound and every dual slack is then
// pushed to at least one primal and one dual threshold. Those thresholds
// keep the start away from the boundary by an amount that follows the
// sizes in the data, so that the first steps are not cut short.
#include "barrier/start_point.hpp"

#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// A box narrower than this is crossed by a start of the usual size.
constexpr double kNarrowBox = 0.001;
// Boxes this narrow are fixed columns for the width rule.
constexpr double kFixedWidth = 1e-10;

// |r| when it exceeds t, else t: the pushed value of a slack whose estimate
// is r.
inline double push(double r, double t) {
    if (r > t) return r;
    if (-r > t) return -r;
    return t;
}

inline bool boxed(double l, double u) { return bar_lower_finite(l) && bar_upper_finite(u); }

struct start_view {
    const barrier_state* st;
    barrier_point* pt;
    barrier_iter_data* it;
    std::int64_t n, m;
    int bits;          // boundflags & 3
    bool rhs_zero;
    double beta, gamma;
    int alg;
    detclock* counter;
    double csig(std::int64_t j) const { return st->objsense < 1 ? -st->obj[j] : st->obj[j]; }
    bool upper() const { return (bits & kBarHasUpper) != 0; }
    bool lower() const { return (bits & kBarNonzeroLower) != 0; }
};

// Steps 2 and 3: the weights and the shifted right-hand side in rhs.
int weights_and_rhs(zlmenv* env, barrier_work* work, const start_view& v) {
    const barrier_state* st = v.st;
    double* theta = v.it->theta;
    double* x = v.pt->x;
    const std::int64_t n = v.n, m = v.m;
    for (std::int64_t j = 0; j < n; ++j) theta[j] = 1.0;
    for (std::int64_t i = 0; i < m; ++i) theta[n + i] = st->sense[i] == 'E' ? 0.0 : 1.0;
    u64 units = bar_units(n) + bar_units(m);
    bool shifted = false;
    if (v.rhs_zero) {
        for (std::int64_t k = 0; k < n + m; ++k) x[k] = 0.0;
        if (v.upper())
            for (std::int64_t j = 0; j < n; ++j)
                if (bar_upper_finite(st->ub[j])) theta[j] = 0.5;
        if (v.bits == 3)
            for (std::int64_t j = 0; j < n; ++j)
                if (!bar_lower_finite(st->lb[j])) theta[j] = 1.0;
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j];
            switch (v.bits) {
                case 1:
                    if (bar_upper_finite(u)) x[j] = 0.5 * u;
                    break;
                case 2:
                    if (bar_lower_finite(l)) x[j] = l;
                    break;
                case 3:
                    // Half the width, not the midpoint: the lower bound is
                    // added back once the estimate is formed.
                    if (boxed(l, u)) {
                        x[j] = 0.5 * (u - l);
                    } else if (bar_upper_finite(u)) {
                        x[j] = u;
                    } else if (bar_lower_finite(l)) {
                        x[j] = l;
                    }
                    break;
                default: break;
            }
        }
        units += bar_units(n + m) + 4 * bar_units(n);
        shifted = true;
    } else if (v.lower()) {
        for (std::int64_t k = 0; k < n + m; ++k) x[k] = 0.0;
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j];
            if (bar_lower_finite(l) && l != 0.0) {
                x[j] = l;
            } else if (v.bits == 3 && !bar_lower_finite(l) && bar_upper_finite(st->ub[j])) {
                x[j] = st->ub[j];
            }
        }
        units += bar_units(n + m) + 2 * bar_units(n);
        shifted = true;
    }
    double* r = v.it->rhs;
    if (shifted) {
        const int status = bar_mat_times(env, work, r, x);
        if (status != 0) {
            clk_charge(v.counter, units);
            return status;
        }
        for (std::int64_t i = 0; i < m; ++i) r[i] = st->rhs[i] - r[i];
    } else {
        for (std::int64_t i = 0; i < m; ++i) r[i] = st->rhs[i];
    }
    clk_charge(v.counter, units + bar_units(m));
    return 0;
}

// Step 8's completion of the reduced costs: z = σc - A'y on the columns
// with a bound, 0 on free ones, -A'y on the row slacks.
void dual_residual(const start_view& v) {
    const barrier_state* st = v.st;
    double* z = v.pt->z;
    for (std::int64_t j = 0; j < v.n; ++j)
        z[j] = bar_lower_finite(st->lb[j]) || bar_upper_finite(st->ub[j]) ? v.csig(j) - z[j] : 0.0;
    for (std::int64_t i = 0; i < v.m; ++i) z[v.n + i] = -z[v.n + i];
    clk_charge(v.counter, 3 * bar_units(v.n) + bar_units(v.m));
}

// Step 9: the lower bounds back in, the upper slacks of a zero right-hand
// side split evenly, no slack on equality rows.
void complete_primal(const start_view& v) {
    const barrier_state* st = v.st;
    double* x = v.pt->x;
    u64 units = bar_units(v.m);
    if (v.lower()) {
        for (std::int64_t j = 0; j < v.n; ++j)
            if (bar_lower_finite(st->lb[j])) x[j] += st->lb[j];
        units += 2 * bar_units(v.n);
    }
    if (v.rhs_zero && v.upper()) {
        double* t = v.pt->s;
        for (std::int64_t j = 0; j < v.n; ++j) {
            const double u = st->ub[j];
            if (!bar_upper_finite(u)) continue;
            t[j] = (u - x[j]) / 2.0;
            x[j] = (x[j] + u) / 2.0;
        }
        units += 3 * bar_units(v.n);
    }
    for (std::int64_t i = 0; i < v.m; ++i)
        if (st->sense[i] == 'E') x[v.n + i] = 0.0;
    clk_charge(v.counter, units);
}

// Step 10 for the choices that average the estimate (3 and 4).
double primal_average(const start_view& v) {
    const barrier_state* st = v.st;
    const double* x = v.pt->x;
    const std::int64_t n = v.n, m = v.m;
    double s = 0.0;
    if (v.bits < 2) {
        s = bar_norm1(x, n + m, v.counter);
    } else {
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j];
            if (bar_lower_finite(l)) {
                s += std::fabs(x[j] - l);
            } else if (v.bits == 3 && bar_upper_finite(u)) {
                s += std::fabs(u - x[j]);
            } else {
                s += std::fabs(x[j]);
            }
        }
        s += bar_slice_norm1(x, n, n + m);
        clk_charge(v.counter, 3 * bar_units(n) + bar_units(m));
    }
    const double pi = n + m > 0 ? s / static_cast<double>(n + m) : 0.0;
    return pi == 0.0 ? 1.0 : pi;
}

// Step 10 for the choices that take the most negative distance (1 and 2),
// with the moves by the right-hand side and the narrowest box.
double primal_minimum(const start_view& v) {
    const barrier_state* st = v.st;
    const double* x = v.pt->x;
    const std::int64_t n = v.n, m = v.m;
    double low = -1.0;
    u64 units = 0;
    if (v.lower()) {
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j];
            if (bar_lower_finite(l)) {
                low = std::fmin(low, x[j] - l);
            } else if (bar_upper_finite(u)) {
                low = std::fmin(low, u - x[j]);
            }
        }
        for (std::int64_t i = 0; i < m; ++i) low = std::fmin(low, x[n + i]);
        units += 3 * bar_units(n) + bar_units(m);
    } else {
        for (std::int64_t k = 0; k < n + m; ++k) low = std::fmin(low, x[k]);
        units += bar_units(n + m);
    }
    if (v.rhs_zero && v.upper()) {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_upper_finite(st->ub[j])) low = std::fmin(low, v.pt->s[j]);
        units += 2 * bar_units(n);
    }
    double pi = -low;
    if (!v.rhs_zero) pi = bar_start_shift_by_rhs(pi, v.beta);
    double omega = kBarInfBound;
    if (v.upper()) {
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j];
            if (boxed(l, u) && u - l > kFixedWidth) omega = std::fmin(omega, u - l);
        }
        units += 2 * bar_units(n);
    }
    clk_charge(v.counter, units);
    return bar_start_cap_by_box(pi, omega);
}

// Step 11 before the settings: the dual threshold.
double dual_threshold(const start_view& v, double pi) {
    const barrier_state* st = v.st;
    const std::int64_t n = v.n, m = v.m;
    double d = 1.0;
    if (v.alg == 2 || v.alg == 4) {
        double low = std::fabs(n + m > 0 ? v.pt->z[0] : 0.0);
        for (std::int64_t k = 1; k < n + m; ++k) low = std::fmin(low, std::fabs(v.pt->z[k]));
        clk_charge(v.counter, bar_units(n + m));
        d = std::fmax(1.0, low);
    } else if (pi / 12.0 > 1.0) {
        d = bar_start_dual_from_primal(pi, v.gamma);
    } else {
        // Costs that all point into the bounds make a dual start of their
        // average size feasible in sign; one against its bound does not.
        double a = 0.0;
        std::int64_t seen = 0;
        for (std::int64_t j = 0; j < n && a >= 0.0; ++j, ++seen) {
            const double l = st->lb[j], u = st->ub[j];
            if (bar_lower_finite(l)) {
                a = std::fmin(a, v.csig(j));
            } else if (bar_upper_finite(u)) {
                a = std::fmin(a, -v.csig(j));
            }
        }
        clk_charge(v.counter, 2 * bar_units(seen));
        d = a >= 0.0 ? std::fmax(1.0, n > 0 ? bar_norm1(st->obj, n, v.counter) / static_cast<double>(n) : 0.0) : 1.0;
    }
    if (st->freecols > 0) {
        // Free columns are held only by their dual residual: a large dual
        // start keeps the others from dominating their scaling.
        double sum = 0.0;
        std::int64_t count = 0;
        for (std::int64_t j = 0; j < n; ++j)
            if (st->obj[j] != 0.0) {
                sum += std::fabs(st->obj[j]);
                ++count;
            }
        clk_charge(v.counter, 2 * bar_units(n));
        const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
        d = std::fmax(std::fmax(1000.0, mean), d);
    }
    return d;
}

// Step 12: the dual slacks at least delta, with r the estimate in z.
void push_duals(const start_view& v, double delta) {
    const barrier_state* st = v.st;
    double* z = v.pt->z;
    const std::int64_t n = v.n, m = v.m;
    if (v.upper()) {
        double* w = v.pt->w;
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j], r = z[j];
            if (boxed(l, u)) {
                // The estimate goes to the side whose sign it has.
                if (r > 0.0) {
                    z[j] = r + delta;
                    w[j] = delta;
                } else {
                    z[j] = delta;
                    w[j] = delta - r;
                }
            } else if (bar_upper_finite(u)) {
                z[j] = 0.0;
                w[j] = push(r, delta);
            } else if (bar_lower_finite(l)) {
                z[j] = push(r, delta);
                w[j] = 0.0;
            } else {
                z[j] = 0.0;
                w[j] = 0.0;
            }
        }
        clk_charge(v.counter, 4 * bar_units(n));
    } else {
        for (std::int64_t j = 0; j < n; ++j) z[j] = bar_lower_finite(st->lb[j]) ? push(z[j], delta) : 0.0;
        clk_charge(v.counter, 2 * bar_units(n));
    }
    for (std::int64_t i = 0; i < m; ++i) z[n + i] = st->sense[i] == 'E' ? 0.0 : push(z[n + i], delta);
    clk_charge(v.counter, 2 * bar_units(m));
}

// Step 13: every distance to a finite bound and every row slack at least pi.
void push_primal(const start_view& v, double pi) {
    const barrier_state* st = v.st;
    double* x = v.pt->x;
    double* t = v.pt->s;
    const std::int64_t n = v.n, m = v.m;
    if (v.lower()) {
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j];
            if (bar_lower_finite(l)) x[j] = l + push(x[j] - l, pi);
        }
    } else {
        for (std::int64_t j = 0; j < n; ++j) x[j] = push(x[j], pi);
    }
    if (v.upper()) {
        for (std::int64_t j = 0; j < n; ++j) {
            const double u = st->ub[j];
            if (!bar_upper_finite(u)) {
                t[j] = 0.0;
                continue;
            }
            t[j] = push(u - x[j], pi);
            // A column bounded above only lives at its distance from u.
            if (v.lower() && !bar_lower_finite(st->lb[j])) x[j] = u - t[j];
        }
    }
    for (std::int64_t i = 0; i < m; ++i) x[n + i] = st->sense[i] == 'E' ? 0.0 : push(x[n + i], pi);
    clk_charge(v.counter, 3 * bar_units(n) + (v.upper() ? 4 * bar_units(n) : 0) + 2 * bar_units(m));
}

}  // namespace

double bar_start_shift_by_rhs(double pi, double beta) {
    const double p = std::fmax(pi, beta / 100.0);
    if (p >= 100.0) return p;
    if (beta / 10.0 > pi) return beta + 1.0 < 100.0 ? beta + 1.0 : pi;
    if ((pi >= beta && pi <= 1.0) || (beta > 10.0 && pi < 10.0)) return 10.0;
    return std::fmax(1.0, pi);
}

double bar_start_cap_by_box(double pi, double omega) {
    if (!(omega < kNarrowBox)) return pi;
    // A start far beyond the box would put the column's two distances
    // orders of magnitude apart.
    const double cap = 1e7 * omega + 1.0;
    if (pi > cap) return cap;
    if (pi > 1000.0) return 100.0;
    return pi;
}

double bar_start_dual_from_primal(double pi, double gamma) {
    return pi / 10.0 > 1.0 + gamma ? 1.0 + gamma : pi / 12.0;
}

int bar_start_point(zlmenv* env, barrier_work* work, int* status_out) {
    barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    start_view v{st, pt, it, st->cols, st->rows, st->boundflags & 3, false, 0.0, 0.0, 1, counter};
    const std::int64_t n = v.n, m = v.m;
    it->pfeas_seen = it->dfeas_seen = 0;
    v.beta = bar_norm_inf(st->rhs, m, counter);
    v.gamma = bar_norm_inf(st->obj, n, counter);
    v.rhs_zero = v.beta == 0.0;
    v.alg = env != nullptr ? param_int(env, ZLM_PARAM_BARSTARTALG) : 1;
    if (v.alg < 1 || v.alg > 4) v.alg = 1;

    int status = weights_and_rhs(env, work, v);
    if (status != 0) return status;
    status = bar_factor_normal(env, work);
    if (status != 0) return status;
    // Split dense columns make the factor larger than the rows: their part
    // of the right-hand side is zero.
    const std::int64_t dim = work->factor != nullptr ? work->factor->n : m;
    for (std::int64_t k = m; k < dim; ++k) it->rhs[k] = 0.0;
    bool primal_bad = false;
    int flag = 1;
    status = bar_factor_solve_check(env, work, it->dy, it->rhs, &flag);
    if (status != 0) return status;
    if (flag == 2) {
        primal_bad = true;
        *status_out = ZLM_STAT_INFEASIBLE;
    }
    status = bar_mat_trans_times(env, work, pt->x, it->dy);
    if (status != 0) return status;

    if (v.alg == 2 || v.alg == 4) {
        for (std::int64_t j = 0; j < n; ++j) pt->z[j] = v.csig(j);
        for (std::int64_t i = 0; i < m; ++i) pt->z[n + i] = 0.0;
        clk_charge(counter, bar_units(n + m));
        status = bar_mat_times(env, work, it->rhs, pt->z);
        if (status != 0) return status;
        flag = primal_bad ? 0 : 1;
        status = bar_factor_solve_check(env, work, pt->y, it->rhs, &flag);
        if (status != 0) return status;
        if (flag == 2) *status_out = ZLM_STAT_UNBOUNDED;
    } else {
        for (std::int64_t i = 0; i < m; ++i) pt->y[i] = 0.0;
        clk_charge(counter, bar_units(m));
    }
    status = bar_mat_trans_times(env, work, pt->z, pt->y);
    if (status != 0) return status;
    dual_residual(v);
    complete_primal(v);

    double pi = v.alg >= 3 ? primal_average(v) : primal_minimum(v);
    const double d = dual_threshold(v, pi);
    const double ps = bar_start_setting(env, 0), ds = bar_start_setting(env, 1);
    if (ps > 0.0) pi = ps;
    const double delta = ds > 0.0 ? ds : std::fmax(0.001 * v.gamma, d);
    it->start_primal = pi;
    it->start_dual = delta;
    push_duals(v, delta);
    push_primal(v, pi);

    const bool upper = v.upper() && pt->s != nullptr;
    it->start_xmax =
        bar_point_xmax(n + m, st->cols, upper ? st->boundflags : 0, pt->x, upper ? pt->s : nullptr, counter) + 1.0;
    pt->tau = pt->tau_copy = 1.0;
    pt->kappa = 0.0;
    if (it->selfdual != 0) {
        pt->kappa = 1.0;
        it->start_ratio = bar_start_kappa(st, pt, it, counter);
    } else {
        // The standard form has no kappa: no ratio to compare against.
        it->start_ratio = kBarNotComputed;
    }
    return 0;
}

}  // namespace zelmo
