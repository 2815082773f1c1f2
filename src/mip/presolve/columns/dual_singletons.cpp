// Continuous column singletons in rows of integral data. With the integer
// columns of such a row fixed, its singletons (unit coefficients, integral
// bounds) form a one-row problem of integral data whose optimum is reached
// at an integral vertex: they become implied integers, 'B' over [0, 1] and
// 'I' otherwise. A dual reduction: some feasible points are lost, an
// optimum is kept.
//
// Then the price functions of the rows. With everything but a row's
// singletons fixed, the singletons' cheapest answer to the activity A of
// the rest of the row is a convex piecewise-linear cost g(A); its slope,
// the row's price, is a step function of A. Moving another column x up by
// dx changes the objective by at least (c + sum_r a_r g_r'(E_r + a_r x)) dx,
// where E_r bounds the rest of row r from the side that makes the price
// smallest: that lower bound R(x) of the slope never decreases in x. Once
// R is nonnegative, no point with x higher is cheaper than the same point
// with x moved down and the singletons answering anew, so the upper bound
// can come down to there (and the lower bound up, on the negated column).
#include <algorithm>
#include <cmath>
#include <limits>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kFewSingletons = 4;
constexpr double kIntRange = 2.1e9;

bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }
bool integer_type(char t) { return t == 'B' || t == 'I'; }

// Whether row r has integral data with at least one continuous singleton
// that could become integer.
bool integral_row(const presolve_state* ps, std::int32_t r, std::uint64_t* units) {
    if ((ps->sense[r] != 'L' && ps->sense[r] != 'G' && ps->sense[r] != 'E') || !integral(ps->rhs[r])) return false;
    bool any = false;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        *units += 8;
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double a = ps->rw_val[p];
        const char t = ps->ctype[j];
        if (ps->col_len[j] == 1 && t == 'C') {
            // A tied singleton (a quadratic term, a set) may take a
            // fractional value the others would have to match.
            if (ps->col_aux != nullptr && ps->col_aux[j] != 0) return false;
            if (std::fabs(std::fabs(a) - 1.0) > 1e-10 || ps->lb[j] <= -kPreInf || ps->ub[j] >= kPreInf ||
                !integral(ps->lb[j]) || !integral(ps->ub[j]))
                return false;
            any = true;
        } else if (!integer_type(t) || !integral(a)) {
            return false;
        }
    }
    return any;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kHugeTerm = 1e9;
constexpr double kSlopeTol = 1e-13;
constexpr std::int32_t kFewPriceRows = 5;

double min_cost(const presolve_state* ps, std::int32_t j) { return ps->obj[j] * ps->obj_sense; }

// Entries whose column answers inside the row's price function: continuous
// singletons tied to nothing else. Integer singletons stay with the rest of
// the row: their answer need not be the one-row LP's.
bool answers(const presolve_state* ps, std::int32_t j) {
    return ps->col_len[j] == 1 && ps->ctype[j] == 'C' && (ps->col_aux == nullptr || ps->col_aux[j] == 0);
}

// Per row: the step function h(A) = g'(A) over the activity A of the rest
// of the row, as ascending positions pos[beg[r] .. beg[r + 1]) and values
// val[beg[r] + r .. beg[r + 1] + r + 1): the value before the first
// position, between consecutive ones, after the last. A row without one has
// info 0. The rest's activity bounds are kept with their counts of
// infinite terms; info bit 1: the least activity is finite, bit 2: the
// largest.
struct price_rows {
    std::int64_t* beg;
    double* pos;
    double* val;
    std::int8_t* info;
    double* rest_min;
    double* rest_max;
    std::int32_t* inf_min;
    std::int32_t* inf_max;
};

struct breakpoint {
    double price;
    double span;
};

std::int8_t info_bits(const price_rows* pr, std::int32_t r) {
    return static_cast<std::int8_t>((pr->inf_min[r] == 0 ? 1 : 0) | (pr->inf_max[r] == 0 ? 2 : 0));
}

// Builds row r's function from its answering entries (bp has room for
// them) at *next. false: no price information, nothing written.
bool build_row(const presolve_state* ps, std::int32_t r, const price_rows* pr, breakpoint* bp, std::int64_t* next,
               std::uint64_t* units) {
    const char sense = ps->sense[r];
    if (sense != 'L' && sense != 'G' && sense != 'E') return false;
    double lo_price = -kInf, hi_price = kInf;  // prices of the unbounded answers
    double t0 = 0, rest_min = 0, rest_max = 0;
    std::int32_t inf_min = 0, inf_max = 0, k = 0;
    bool any = false;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        *units += 8;
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double a = ps->rw_val[p], l = ps->lb[j], u = ps->ub[j];
        if (!answers(ps, j)) {
            if (l <= -kPreInf && u >= kPreInf) return false;
            if ((l > -kPreInf && std::fabs(a * l) > kHugeTerm) || (u < kPreInf && std::fabs(a * u) > kHugeTerm))
                return false;
            const double at_min = a > 0 ? l : u, at_max = a > 0 ? u : l;
            if (std::fabs(at_min) >= kPreInf) ++inf_min;
            else rest_min += a * at_min;
            if (std::fabs(at_max) >= kPreInf) ++inf_max;
            else rest_max += a * at_max;
            continue;
        }
        any = true;
        // The singleton's share z = a x of the row, over [zl, zu], at price
        // c / a per unit.
        const double price = min_cost(ps, j) / a;
        const double zl = a > 0 ? (l <= -kPreInf ? -kInf : a * l) : (u >= kPreInf ? -kInf : a * u);
        const double zu = a > 0 ? (u >= kPreInf ? kInf : a * u) : (l <= -kPreInf ? kInf : a * l);
        if (zl == -kInf) lo_price = std::max(lo_price, price);
        if (zu == kInf) hi_price = std::min(hi_price, price);
        if (zl == -kInf || zu == kInf) {
            t0 += zl == -kInf ? (zu == kInf ? 0.0 : zu) : zl;
            continue;
        }
        bp[k++] = {price, zu - zl};
        t0 += zl;
    }
    if (!any || (inf_min > 0 && inf_max > 0)) return false;
    // Prices from both sides that cross: the row's answer has no floor.
    if (lo_price > hi_price + 1e-10) return false;
    // Bounded answers cheaper than the unbounded one going down sit at
    // their top; those dearer than the one going up at their bottom.
    std::int32_t mid = 0;
    for (std::int32_t q = 0; q < k; ++q) {
        if (bp[q].price <= lo_price) t0 += bp[q].span;
        else if (bp[q].price < hi_price && bp[q].span > 1e-10) bp[mid++] = bp[q];
    }
    std::sort(bp, bp + mid, [](const breakpoint& x, const breakpoint& y) { return x.price < y.price; });
    *units += 4 * static_cast<std::uint64_t>(k) + 1;
    // The singletons' total T = b - A costs, per unit of T, lo_price below
    // t0, the sorted prices across their spans, hi_price beyond; an L row
    // may leave slack (slope at most 0), a G row may give more (at least
    // 0). h(A) is minus that slope at T = b - A, so positions run from the
    // top of T down.
    const double b = ps->rhs[r];
    const std::int64_t pb = *next;
    const std::int64_t vb = pb + r;
    auto slope = [&](double v) { return sense == 'L' ? std::min(v, 0.0) : sense == 'G' ? std::max(v, 0.0) : v; };
    double t = t0;
    for (std::int32_t q = 0; q < mid; ++q) t += bp[q].span;
    pr->val[vb] = -slope(hi_price);
    for (std::int32_t q = mid - 1; q >= 0; --q) {
        pr->pos[pb + (mid - 1 - q)] = b - t;
        pr->val[vb + (mid - q)] = -slope(bp[q].price);
        t -= bp[q].span;
    }
    pr->pos[pb + mid] = b - t0;
    pr->val[vb + mid + 1] = -slope(lo_price);
    *next = pb + mid + 1;
    pr->rest_min[r] = rest_min;
    pr->rest_max[r] = rest_max;
    pr->inf_min[r] = inf_min;
    pr->inf_max[r] = inf_max;
    pr->info[r] = info_bits(pr, r);
    return true;
}

// One row's term a h(E + a x) takes value at x and beyond.
struct term_event {
    double x;
    std::int32_t slot;
    double value;
};

// The lower bound R of the objective's slope along x, walked upwards:
// finite terms summed, infinite ones counted.
struct slope_walk {
    const term_event* ev;
    std::int64_t count;
    double* cur;          // per slot
    const double* first;  // per slot: the value before any event
    std::int32_t slots;
    double cost;
    std::int64_t at;
    double finite;
    std::int32_t plus, minus;

    void set(std::int32_t s, double v) {
        const double o = cur[s];
        if (o == kInf) --plus;
        else if (o == -kInf) --minus;
        else finite -= o;
        cur[s] = v;
        if (v == kInf) ++plus;
        else if (v == -kInf) ++minus;
        else finite += v;
    }
    void start(double x) {
        finite = 0;
        plus = minus = 0;
        for (std::int32_t s = 0; s < slots; ++s) {
            cur[s] = 0;
            set(s, first[s]);
        }
        for (at = 0; at < count && ev[at].x <= x; ++at) set(ev[at].slot, ev[at].value);
    }
    // The slope cannot be negative beyond here; with a term of +inf no
    // point lies beyond at all (a row would be violated).
    bool paid() const { return plus > 0 || (minus == 0 && cost + finite > -kSlopeTol); }
    double next_x() const { return at < count ? ev[at].x : kInf; }
    void step() {
        const double x = ev[at].x;
        while (at < count && ev[at].x <= x) {
            set(ev[at].slot, ev[at].value);
            ++at;
        }
    }
};

// Whether moving x from lo up to hi cannot lower the objective: the
// integral of R over [lo, hi] is at least 0, or no point lies past a part.
bool pays_over(slope_walk* w, double lo, double hi) {
    w->start(lo);
    double sum = 0, s = lo;
    bool minus_seen = false;
    while (s < hi) {
        const double e = std::min(hi, w->next_x());
        if (e > s) {
            if (w->plus > 0) return true;
            if (w->minus > 0) minus_seen = true;
            else sum += (w->cost + w->finite) * (e - s);
        }
        if (e >= hi) break;
        s = e;
        w->step();
    }
    return !minus_seen && sum >= -kSlopeTol;
}

struct column_scratch {
    term_event* ev;
    double* cur;
    double* first;
};

// The new upper bound of column j in orientation sign (1: as it is; -1:
// negated, so that its lower bound rises), or kInf for none.
double column_bound(const presolve_state* ps, const price_rows* pr, std::int32_t j, double sign, column_scratch* cs,
                    std::uint64_t* units) {
    const double m = sign > 0 ? ps->lb[j] : -ps->ub[j];
    const double up = sign > 0 ? ps->ub[j] : -ps->lb[j];
    if (!(std::fabs(m) < kPreInf) || up - m <= 1e-10) return kInf;
    std::int32_t slots = 0;
    std::int64_t nev = 0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        const double a = sign * ps->mat_val[p];
        *units += 2;
        if (pr->info[r] == 0) {
            // Moving x down must loosen a row the prices say nothing of.
            const char sense = ps->sense[r];
            if (!((sense == 'L' && a > 0) || (sense == 'G' && a < 0))) return kInf;
            continue;
        }
        // The rest of the row without x, bounded from the side where the
        // price is smallest for x; x's own share at m is in the stored
        // bound and finite.
        const bool low = a > 0;
        if ((low ? pr->inf_min[r] : pr->inf_max[r]) > 0) return kInf;
        const double e = (low ? pr->rest_min[r] : pr->rest_max[r]) - a * m;
        const std::int64_t pb = pr->beg[r], k = pr->beg[r + 1] - pb;
        const std::int64_t vb = pb + r;
        if (a > 0) {
            cs->first[slots] = a * pr->val[vb];
            for (std::int64_t q = 0; q < k; ++q)
                cs->ev[nev++] = {(pr->pos[pb + q] - e) / a, slots, a * pr->val[vb + q + 1]};
        } else {
            cs->first[slots] = a * pr->val[vb + k];
            for (std::int64_t q = k - 1; q >= 0; --q)
                cs->ev[nev++] = {(pr->pos[pb + q] - e) / a, slots, a * pr->val[vb + q]};
        }
        ++slots;
    }
    if (slots == 0) return kInf;
    std::sort(cs->ev, cs->ev + nev, [](const term_event& x, const term_event& y) { return x.x < y.x; });
    *units += 6 * static_cast<std::uint64_t>(nev) + 8;
    slope_walk w{cs->ev, nev, cs->cur, cs->first, slots, sign * min_cost(ps, j), 0, 0, 0, 0};
    w.start(m);
    double bound = m;
    while (!w.paid()) {
        bound = w.next_x();
        if (!(bound < up - 1e-10)) return kInf;
        w.step();
    }
    if (!integer_type(ps->ctype[j])) return bound;
    double x = std::ceil(bound - 1e-9);
    // Between x - 1 and x the slope turns nonnegative: one step further
    // down pays when it costs nothing over the whole step.
    if (x - 1 >= m - 1e-10 && x > bound + 1e-13 && pays_over(&w, x - 1, x)) x -= 1;
    return x;
}

// The rows' price functions, then every column of two or more entries in
// both orientations. 0 or 1001 (nothing changed).
int singleton_price_bounds(zlmenv* env, presolve_state* ps, std::int32_t* count, std::uint64_t* units) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    std::int64_t entries = 0, widest = 0;
    for (std::int32_t r = 0; r < m; ++r)
        if (ps->row_len[r] > 0) {
            entries += ps->row_end[r] - ps->row_beg[r];
            widest = std::max<std::int64_t>(widest, ps->row_end[r] - ps->row_beg[r]);
        }
    // Positions: at most one per answering entry and one per row; values
    // one more per row; a column's events at most every position.
    env_array<std::int64_t> beg(env, m + 1);
    env_array<double> pos(env, entries + m), val(env, entries + 2 * m), rest_min(env, m), rest_max(env, m);
    env_array<std::int8_t> info(env, m);
    env_array<std::int32_t> inf_min(env, m), inf_max(env, m);
    env_array<breakpoint> bp(env, widest);
    env_array<term_event> ev(env, entries + m);
    env_array<double> cur(env, m), first(env, m);
    if (beg.p == nullptr || pos.p == nullptr || val.p == nullptr || rest_min.p == nullptr || rest_max.p == nullptr ||
        info.p == nullptr || inf_min.p == nullptr || inf_max.p == nullptr || bp.p == nullptr || ev.p == nullptr ||
        cur.p == nullptr || first.p == nullptr)
        return ZLMERR_NO_MEMORY;
    price_rows pr{beg.p, pos.p, val.p, info.p, rest_min.p, rest_max.p, inf_min.p, inf_max.p};
    std::int64_t next = 0;
    std::int32_t priced = 0, active = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        beg[r] = next;
        info[r] = 0;
        if (ps->row_len[r] <= 0) continue;
        ++active;
        if (build_row(ps, r, &pr, bp.p, &next, units)) ++priced;
    }
    beg[m] = next;
    if (priced == 0 || (priced < kFewPriceRows && active > 10 * priced)) return 0;
    column_scratch cs{ev.p, cur.p, first.p};
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->col_len[j] < 2 || (ps->col_aux != nullptr && ps->col_aux[j] != 0)) continue;
        *units += 8;
        for (const double sign : {1.0, -1.0}) {
            const double bound = column_bound(ps, &pr, j, sign, &cs, units);
            if (bound == kInf) continue;
            const double old_lb = ps->lb[j], old_ub = ps->ub[j];
            std::int64_t changes = 0;
            const int rc = sign > 0 ? pre_tighten_column_bounds(env, ps, j, -1, 0, &changes, old_lb, bound)
                                    : pre_tighten_column_bounds(env, ps, j, -1, 0, &changes, -bound, old_ub);
            if (rc != 0) return rc;
            if (changes == 0) continue;
            ps->bound_changes += changes;
            *count += static_cast<std::int32_t>(changes);
            pre_queue_col(ps, j);
            // The rests of the column's rows follow its new bound: a fallen
            // upper bound feeds the largest activity where a > 0, a risen
            // lower bound the least.
            const double was = sign > 0 ? old_ub : old_lb, now = sign > 0 ? ps->ub[j] : ps->lb[j];
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
                const std::int32_t r = ps->row_ind[p];
                if (ps->row_len[r] <= 0 || info[r] == 0) continue;
                const double a = ps->mat_val[p];
                const bool to_max = (a > 0) == (sign > 0);
                double& rest = to_max ? rest_max[r] : rest_min[r];
                std::int32_t& inf = to_max ? inf_max[r] : inf_min[r];
                if (std::fabs(was) >= kPreInf) {
                    --inf;
                    rest += a * now;
                } else {
                    rest += a * (now - was);
                }
                info[r] = info_bits(&pr, r);
            }
        }
    }
    return 0;
}

}  // namespace

int mpre_dual_singleton_bounds(zlmenv* env, presolve_state* ps, std::int32_t* count) {
    *count = 0;
    if (ps->ctype == nullptr) return 0;
    std::int32_t singletons = 0;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) singletons += ps->col_len[j] == 1;
    if (singletons <= kFewSingletons) {
        *count = -1;
        return 0;
    }
    std::uint64_t units = 8 * static_cast<std::uint64_t>(ps->orig_cols);
    for (std::int32_t r = 0; r < ps->orig_rows; ++r) {
        if (ps->row_len[r] <= 0 || !integral_row(ps, r, &units)) continue;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] != 1 || ps->ctype[j] != 'C') continue;
            const double l = ps->lb[j], u = ps->ub[j];
            if (std::fabs(l) <= 1e-10 && std::fabs(u - 1.0) <= 1e-10) ps->ctype[j] = 'B';
            else if (l >= -kIntRange && u <= kIntRange) ps->ctype[j] = 'I';
            else continue;
            mpre_lattice_reset_entry(ps->col_lattice, j, ps->ctype[j]);
            pre_queue_col(ps, j);
        }
    }
    const int rc = ps->obj != nullptr ? singleton_price_bounds(env, ps, count, &units) : 0;
    clk_charge(pre_counter(env), units);
    return rc;
}

}  // namespace zelmo
