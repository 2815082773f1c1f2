// Bound propagation through separable quadratic constraints and through a
// separable quadratic objective against the cutoff. Both read as a sum of
// univariate terms (d/2) x^2 + b x and linear terms h z bounded above: the
// least value of every term over the box is summed, and the slack left
// bounds each column on its own, since a term can exceed its least value
// by at most the slack. A term's least value respects the column's lattice
// when the vertex of the parabola lies inside the box.
#include <algorithm>
#include <cmath>

#include "mip/quadratic/miqcp_counts.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/propagation/prop_apply.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kMargin = 1e-6;
constexpr double kRound = 1e-5;

double phi(double d, double b, double x) { return 0.5 * d * x * x + b * x; }

// The least value of (d/2) x^2 + b x over [l, u] and where it is taken;
// false when it is unbounded below.
bool term_minimum(const prop_view* v, std::int32_t j, double d, double b, double l, double u, double* value,
                  double* at) {
    const bool l_inf = l <= -kInf, u_inf = u >= kInf;
    if (d < 0 && (l_inf || u_inf)) return false;
    if (d == 0) {
        if ((b > 0 && l_inf) || (b < 0 && u_inf)) return false;
        *at = b >= 0 ? l : u;
        *value = b == 0 ? 0.0 : phi(d, b, *at);
        return true;
    }
    // The better endpoint, the lower one on a tie; an infinite endpoint of
    // a convex term is never the better one.
    double x = l;
    if (l_inf) x = u;
    else if (!u_inf && phi(d, b, u) < phi(d, b, l)) x = u;
    double best = l_inf && u_inf ? 0.0 : phi(d, b, x);
    if (d > 0) {
        const double p = -b / d;
        if (p > l && p < u) {
            double lo = p, hi = p;
            const double s = v->lattice != nullptr ? v->lattice[2 * j] : 0.0;
            if (s > 0 && std::fabs(p) < kInf) {
                const double o = v->lattice[2 * j + 1];
                lo = std::max(l, o + s * std::floor((p - o) / s));
                hi = std::min(u, o + s * std::ceil((p - o) / s));
            }
            x = phi(d, b, hi) < phi(d, b, lo) ? hi : lo;
            best = phi(d, b, x);
        }
    }
    *value = best;
    *at = x;
    return true;
}

void mark(prop_context* c, std::int32_t* marks, std::int32_t j) {
    if (!prop_is_continuous(c->view, j)) prop_mark(marks, j, 1);
}

void raise_lower(prop_context* c, std::int32_t j, double value) {
    prop_write_lower(c, j, std::min(c->view->ub[j], value), 0, true);
    mark(c, c->lb_marks, j);
}

void lower_upper(prop_context* c, std::int32_t j, double value) {
    prop_write_upper(c, j, std::max(c->view->lb[j], value), 0, true);
    mark(c, c->ub_marks, j);
}

// A linear term's least value h l (h >= 0) or h u; counted as unbounded
// when that bound is infinite.
struct linear_sum {
    double sum = 0;
    std::int32_t unbounded = 0;
    std::int32_t col = -1;
    double coef = 0;
};

void add_linear(const prop_view* v, std::int32_t j, double h, linear_sum* s) {
    if (s->unbounded >= 2) return;
    const double bound = h >= 0 ? v->lb[j] : v->ub[j];
    if (h != 0 && std::fabs(bound) >= kInf) {
        ++s->unbounded;
        s->col = j;
        s->coef = h;
        return;
    }
    s->sum += h * bound;
}

// The terms of a constraint or of the objective, walked twice: once for
// the least values, once to tighten.
struct quad_terms {
    // Univariate terms: column, d, b.
    std::int32_t count;
    std::int32_t (*col)(const void* self, std::int32_t k);
    double (*d)(const void* self, std::int32_t k);
    double (*b)(const void* self, std::int32_t k);
    // Linear terms: column, coefficient.
    std::int32_t lin_count;
    std::int32_t (*lin_col)(const void* self, std::int32_t k);
    double (*lin_coef)(const void* self, std::int32_t k);
    const void* self;
};

// The shared body: rhs is the bound of the sum. 1 infeasible.
int propagate_terms(prop_context* c, const quad_terms& t, double rhs) {
    prop_view* v = c->view;
    std::uint64_t units = 0;
    double sum = 0;
    for (std::int32_t k = 0; k < t.count; ++k) {
        const std::int32_t j = t.col(t.self, k);
        double value = 0, at = 0;
        units += 7;
        if (!term_minimum(v, j, t.d(t.self, k), t.b(t.self, k), v->lb[j], v->ub[j], &value, &at)) {
            clk_charge(c->ticks, units);
            return 0;
        }
        sum += value;
    }
    linear_sum lin;
    for (std::int32_t k = 0; k < t.lin_count && lin.unbounded < 2; ++k) {
        units += 3;
        add_linear(v, t.lin_col(t.self, k), t.lin_coef(t.self, k), &lin);
    }
    clk_charge(c->ticks, units);
    const double slack = rhs - sum - lin.sum;
    if (lin.unbounded >= 2) return 0;
    if (lin.unbounded == 1) {
        if (std::fabs(lin.coef) > c->tol)
            mpre_tighten_linear_term(c, v->lb[lin.col], v->ub[lin.col], lin.coef, slack, lin.col);
        return 0;
    }
    if (slack < -1000 * c->tol) return 1;
    for (std::int32_t k = 0; k < t.count; ++k) {
        const std::int32_t j = t.col(t.self, k);
        if (mpre_tighten_quad_term(c, v->lb[j], v->ub[j], t.d(t.self, k), t.b(t.self, k), slack, j) != 0) return 1;
    }
    for (std::int32_t k = 0; k < t.lin_count; ++k) {
        const std::int32_t j = t.lin_col(t.self, k);
        const double h = t.lin_coef(t.self, k);
        if (h != 0) mpre_tighten_linear_term(c, v->lb[j], v->ub[j], h, slack, j);
    }
    return 0;
}

double round_up(const prop_view* v, std::int32_t j, double x) {
    x = prop_lattice_up(v, j, x, kRound);
    if (!prop_is_continuous(v, j) && std::fabs(x) < kInf) x = std::ceil(x - kRound);
    return x;
}

double round_down(const prop_view* v, std::int32_t j, double x) {
    x = prop_lattice_down(v, j, x, kRound);
    if (!prop_is_continuous(v, j) && std::fabs(x) < kInf) x = std::floor(x + kRound);
    return x;
}

}  // namespace

int mpre_tighten_quad_term(prop_context* c, double l, double u, double e, double f, double g, std::int32_t j) {
    if (std::fabs(e) < 1e-6) return 0;
    prop_view* v = c->view;
    double value = 0, h = 0;
    if (!term_minimum(v, j, e, f, l, u, &value, &h)) return 0;
    clk_charge(c->ticks, 5);
    const double D = (f / e) * (f / e) + 2 * (value + g) / e;
    if (D < -c->tol) return e > 0 ? 1 : 0;
    const double r = D <= 1e-10 ? 0.0 : std::sqrt(D);
    const double t = -f / e - r, w = -f / e + r;
    const double width = u - l;
    if (e > 0) {
        // x must lie in [t, w].
        const double lo = round_up(v, j, t - kMargin), hi = round_down(v, j, w + kMargin);
        if (lo - l > 0.01 * width && std::min(v->ub[j], lo) > v->lb[j] + 1e-10) raise_lower(c, j, lo);
        if (u - hi > 0.01 * width && std::max(v->lb[j], hi) < v->ub[j] - 1e-10) lower_upper(c, j, hi);
        return 0;
    }
    // x must stay out of the open interval (t, w).
    const double above = round_up(v, j, w - kMargin), below = round_down(v, j, t + kMargin);
    if (below < l - 1e-10 && above - l > 0.01 * width && std::min(v->ub[j], above) > v->lb[j] + 1e-10)
        raise_lower(c, j, above);
    if (above > u + 1e-10 && u - below > 0.01 * width && std::max(v->lb[j], below) < v->ub[j] - 1e-10)
        lower_upper(c, j, below);
    return 0;
}

void mpre_tighten_linear_term(prop_context* c, double l, double u, double coef, double e, std::int32_t j) {
    prop_view* v = c->view;
    clk_charge(c->ticks, 4);
    if (coef > 0) {
        const bool finite = l > -kInf;
        const double x = round_down(v, j, finite ? e / coef + l : e / coef);
        if (finite ? !(u - x > 0.01 * (u - l)) : !(u - x >= (std::fabs(x) + 1) * 1e-10 && x <= 1e10)) return;
        const double nu = std::max(l, x);
        if (nu < v->ub[j] - 1e-10) lower_upper(c, j, nu);
        return;
    }
    const bool finite = u < kInf;
    const double x = round_up(v, j, finite ? e / coef + u : e / coef);
    if (finite ? !(x - l > 0.01 * (u - l)) : !(x - l >= (std::fabs(x) + 1) * 1e-10 && x >= -1e10)) return;
    const double nl = std::min(u, x);
    if (nl > v->lb[j] + 1e-10) raise_lower(c, j, nl);
}

int mpre_propagate_qconstr(prop_context* c, std::int32_t q) {
    const cone_record* r = c->view->qcons;
    if (r == nullptr || q < 0 || q >= r->ncons) return 0;
    miqcp_count(miqcp_test_branches.qconstr_propagations);
    struct con {
        const cone_record* r;
        std::int64_t sq, nsq, mx;
        std::int64_t lin;
    } k{r, r->sq_begin[q], r->sq_begin[q + 1] - r->sq_begin[q], 0, 0};
    std::int32_t nmixed = 0, nlin = 0;
    if (r->lin_begin != nullptr) {
        k.mx = r->mx_begin[q];
        k.lin = r->lin_begin[q];
        nmixed = static_cast<std::int32_t>(r->mx_begin[q + 1] - r->mx_begin[q]);
        nlin = static_cast<std::int32_t>(r->lin_begin[q + 1] - r->lin_begin[q]);
    }
    c->work += k.nsq;
    quad_terms t{};
    t.count = static_cast<std::int32_t>(k.nsq) + nmixed;
    t.self = &k;
    // Square terms a x^2 are (d/2) x^2 with d = 2a; mixed terms g y^2 + u y
    // have d = 2g and b = u.
    t.col = [](const void* s, std::int32_t i) {
        const con* p = static_cast<const con*>(s);
        return i < p->nsq ? p->r->sq_col[p->sq + i] : p->r->mx_col[p->mx + i - p->nsq];
    };
    t.d = [](const void* s, std::int32_t i) {
        const con* p = static_cast<const con*>(s);
        return 2 * (i < p->nsq ? p->r->sq_coef[p->sq + i] : p->r->mx_qcoef[p->mx + i - p->nsq]);
    };
    t.b = [](const void* s, std::int32_t i) {
        const con* p = static_cast<const con*>(s);
        return i < p->nsq ? 0.0 : p->r->mx_lcoef[p->mx + i - p->nsq];
    };
    t.lin_count = nlin;
    t.lin_col = [](const void* s, std::int32_t i) {
        const con* p = static_cast<const con*>(s);
        return p->r->lin_col[p->lin + i];
    };
    t.lin_coef = [](const void* s, std::int32_t i) {
        const con* p = static_cast<const con*>(s);
        return p->r->lin_coef[p->lin + i];
    };
    // Squares alone are read as summing to at most 0.
    const double rhs = nmixed + nlin > 0 ? r->con_rhs[q] : 0.0;
    return propagate_terms(c, t, rhs);
}

int mpre_propagate_objective(zlmenv*, prop_context* c, double slack) {
    prop_view* v = c->view;
    if (v->obj_q_separable == 0 || v->obj_q_diag == nullptr)
        return mpre_propagate_row(c, -1, 0, v->obj_count, v->obj_col, v->obj_val, 'L', v->obj_max_range, slack);
    c->work += v->obj_q_count + v->obj_count;
    // Columns whose signed diagonal lies in [0, 1e-6) count as linear.
    auto linear = [](const prop_view* w, std::int32_t j) {
        const double s = w->obj_sense * w->obj_q_diag[j];
        return s >= 0 && s < 1e-6;
    };
    std::uint64_t units = 0;
    double sum = 0;
    for (std::int32_t k = 0; k < v->obj_q_count; ++k) {
        const std::int32_t j = v->obj_q_cols[k];
        if (linear(v, j)) continue;
        double value = 0, at = 0;
        units += 7;
        if (!term_minimum(v, j, v->obj_sense * v->obj_q_diag[j], v->obj_sense * v->obj_dense[j], v->lb[j], v->ub[j],
                          &value, &at)) {
            clk_charge(c->ticks, units);
            return 0;
        }
        sum += value;
    }
    linear_sum lin;
    for (std::int32_t k = 0; k < v->obj_count && lin.unbounded < 2; ++k) {
        const std::int32_t j = v->obj_col[k];
        if (!linear(v, j)) continue;
        units += 3;
        add_linear(v, j, v->obj_val[k], &lin);
    }
    clk_charge(c->ticks, units);
    slack -= sum + lin.sum;
    if (lin.unbounded >= 2) return 0;
    if (lin.unbounded == 1) {
        const double h = v->obj_sense * v->obj_dense[lin.col];
        if (std::fabs(h) > c->tol) mpre_tighten_linear_term(c, v->lb[lin.col], v->ub[lin.col], h, slack, lin.col);
        return 0;
    }
    if (slack < -1000 * c->tol) return 1;
    for (std::int32_t k = 0; k < v->obj_q_count; ++k) {
        const std::int32_t j = v->obj_q_cols[k];
        if (mpre_tighten_quad_term(c, v->lb[j], v->ub[j], v->obj_sense * v->obj_q_diag[j],
                                   v->obj_sense * v->obj_dense[j], slack, j) != 0)
            return 1;
    }
    for (std::int32_t k = 0; k < v->obj_count; ++k) {
        const std::int32_t j = v->obj_col[k];
        if (linear(v, j) && v->obj_val[k] != 0) mpre_tighten_linear_term(c, v->lb[j], v->ub[j], v->obj_val[k], slack, j);
    }
    return 0;
}

}  // namespace zelmo
