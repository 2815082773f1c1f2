// Implications from rows whose binaries lead: in a row of binaries
// followed by other columns, a binary that takes up a large share of the
// row's room bounds each of the other columns when it sits at the value
// that uses up its coefficient. The other columns' global bounds tighten
// from the same activity on the way.
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Integer targets take whole bounds: an upper bound rounds down, a lower
// bound up, forgiving the integrality tolerance.
double round_upper(char type, double v) { return type == 'C' ? v : std::floor(v + 1e-5); }
double round_lower(char type, double v) { return type == 'C' ? v : std::ceil(v - 1e-5); }

// A bound read off a row's room carries the rounding of the activity it
// came from: the two directions of an equality that fixes a column give its
// value twice, a few units in the last place apart, which at 3e8 is more
// than any absolute tolerance; the column then looked crossed and the root
// was declared infeasible. A new bound that passes the opposite one by no
// more than this share of their size meets it instead.
// Divided by a small entry the activity's rounding grows with it: through
// an entry of 1e-7 a row of terms near 30 gave a lower bound 8.9e-9 above
// the column's upper bound of 4, and the root was declared infeasible.
// noise is that rounding, a few units in the last place of the row's size
// over the entry.
constexpr double kRoundingShare = 1e-9;

// A row that its other columns' bounds leave short by no more than the
// feasibility tolerance holds within it at the opposite bound: a
// strengthened coefficient of -2.25 (1 + 1e-9) on a fixed binary left a
// row 2.25e-9 short at the continuous column's upper bound of 1.25, the
// lower bound read off it passed that bound by as much, and the root of a
// draw whose optimum sits at 1.25 was declared infeasible. Such a bound
// meets the opposite one too; the crossing the row's shortfall allows is
// the tolerance over the entry.
// noise() is asked for only when the bounds cross, which leaves the work
// of every other row as it was.
template <class Noise>
double meet_upper(double u, double lo, Noise noise) {
    if (!(u < lo)) return u;
    const double room = std::fmax(kRoundingShare * std::fmax(1.0, std::fabs(lo)), noise());
    return u >= lo - room ? lo : u;
}
template <class Noise>
double meet_lower(double w, double hi, Noise noise) {
    if (!(w > hi)) return w;
    const double room = std::fmax(kRoundingShare * std::fmax(1.0, std::fabs(hi)), noise());
    return w <= hi + room ? hi : w;
}

// The size of a row's activity and right-hand side, its finite bounds'
// terms summed in magnitude: the scale of the rounding in its room.
double row_size(const std::int32_t* col, const double* val, std::int32_t len, const double* lb, const double* ub,
                double rhs) {
    double size = std::fabs(rhs);
    for (std::int32_t e = 0; e < len; ++e) {
        const double l = std::fabs(lb[col[e]]) < 1e20 ? std::fabs(lb[col[e]]) : 0.0;
        const double u = std::fabs(ub[col[e]]) < 1e20 ? std::fabs(ub[col[e]]) : 0.0;
        size += std::fabs(val[e]) * std::fmax(l, u);
    }
    return size;
}

constexpr double kUlps = 16 * 2.220446049250313e-16;

// A continuous bound read off the room through a small entry is eased by a
// unit in the last place of the row's size over that entry where that is
// more than the share bounds are compared at: taken as it came, it cut off
// points that hold the row within the rounding of its doubles (kinds
// 2403/141, presolve off: c3's room of 1.5e-6, summed from terms near 16,
// over x5's entry of 1e-7 gave x5 <= 15.9999999977, where the draw's
// optimum has x5 = 16 and misses c3 by 8.4e-16, below half a unit in the
// last place of 16; the rows strengthened from probing's implications then
// held x4 = 1 only within their tolerances, and the root's relaxation put
// x4 at 0: 74 was proved for 71). One unit, not the sixteen the
// implications of a tiny column are read outward by: the bound holds at
// every node, and eased by sixteen units through c1's entry of 1e-7 the
// search of kinds 1460/149 gained 1.2e-6 on its optimum of 9. On rows of
// ordinary entries the easing stays below the share and the bound is the
// room's own.
constexpr double kUlp = 2.220446049250313e-16;
double beyond_share(double bound, double easing) {
    return easing > kRoundingShare * std::fmax(1.0, std::fabs(bound)) ? easing : 0.0;
}

struct row_pass {
    zlmenv* env;
    implication_table* table;
    double* lb;
    double* ub;
    const char* ext;
    std::uint64_t units;
    double feasibility;  // the rows' feasibility tolerance
};

// One direction (sigma = +1 the row as it is, -1 negated) of a row whose
// entries [0, g) are binaries. 0 or impl_add's code.
int row_direction(row_pass* p, const std::int32_t* col, const double* val, std::int32_t len, std::int32_t g,
                  double rhs, double sigma) {
    double min_act = 0;
    std::int32_t infinite = 0;
    mpre_row_activity_bound(len, col, val, p->lb, p->ub, sigma < 0 ? 1 : 0, &min_act, &infinite, nullptr);
    p->units += 2 * static_cast<std::uint64_t>(len);
    const double room = sigma * rhs - min_act;
    if (infinite >= 2) return 0;
    double* lb = p->lb;
    double* ub = p->ub;
    double size = -1.0;
    auto noise = [&](double c) {
        return [&, c] {
            if (size < 0) {
                size = row_size(col, val, len, lb, ub, rhs);
                p->units += static_cast<std::uint64_t>(len);
            }
            return std::fmax(kUlps * size, p->feasibility) / std::fabs(c);
        };
    };
    // The rounding of the room over entry c: asked only of a column whose
    // whole domain moves the row by no more than the feasibility tolerance,
    // where the room is all the row says of it and an entry small beside
    // the others' terms makes that rounding a share of the column's range.
    auto rounding = [&](double c) {
        if (size < 0) {
            size = row_size(col, val, len, lb, ub, rhs);
            p->units += static_cast<std::uint64_t>(len);
        }
        return kUlps * size / std::fabs(c);
    };
    auto last_place = [&](double c) { return rounding(c) * (kUlp / kUlps); };
    if (infinite == 0) {
        for (std::int32_t e = g; e < len; ++e) {
            const std::int32_t t = col[e];
            const double c = sigma * val[e];
            const char type = p->ext[t];
            // Such a column's implications are read outward by the room's
            // rounding; its bound from the room alone stays as it was (the
            // root's crossing repair settles that one). Kinds 2063/90,
            // presolve off: c2's room with its binary at 0, 5e-14, came out
            // 4.996e-14, through x4's entry of 1e-7 the implication held x4
            // below 4.996e-7 where the optimum has 5e-7, c1's entry of -3e6
            // carried that 1.2e-3 past its side, probing fixed the binary at
            // 1 and -5 was proved for -6.
            const bool tiny = c != 0 && ub[t] > lb[t] && std::fabs(c) * (ub[t] - lb[t]) <= p->feasibility;
            if (c > 0) {
                const double u = meet_upper(round_upper(type, lb[t] + room / c), lb[t], noise(c));
                if (u < ub[t] - 1e-6) ub[t] = type == 'C' ? std::fmin(ub[t], u + beyond_share(u, last_place(c))) : u;
            } else if (c < 0) {
                const double w = meet_lower(round_lower(type, ub[t] + room / c), ub[t], noise(c));
                if (w > lb[t] + 1e-6) lb[t] = type == 'C' ? std::fmax(lb[t], w - beyond_share(w, last_place(c))) : w;
            } else {
                continue;
            }
            const double ac = std::fabs(c);
            const double tau = len == 2 ? 0.0 : room - 0.9 * ac * (ub[t] - lb[t]);
            p->units += static_cast<std::uint64_t>(g) + 1;
            for (std::int32_t q = 0; q < g; ++q) {
                const std::int32_t b = col[q];
                const double f = val[q];
                if (!(std::fabs(f) > tau) || ub[b] - lb[b] <= 1e-10) continue;
                const std::int32_t v = sigma * f > 0 ? 1 : 0;
                const double gap = (room - std::fabs(f)) / ac + (tiny ? rounding(c) : 0.0);
                int rc = 0;
                if (c > 0)
                    rc = impl_add(p->env, p->table, lb, ub, b, t, round_upper(type, lb[t] + gap), type, 'U', v, 0);
                else
                    rc = impl_add(p->env, p->table, lb, ub, b, t, round_lower(type, ub[t] - gap), type, 'L', v, 0);
                if (rc != 0) return rc;
            }
        }
        return 0;
    }
    // One infinite contribution: only its column can be bounded, by the
    // room the finite part leaves.
    for (std::int32_t e = g; e < len; ++e) {
        const std::int32_t t = col[e];
        const double c = sigma * val[e];
        if (!((c > 0 && lb[t] <= -1e20) || (c < 0 && ub[t] >= 1e20))) continue;
        const char type = p->ext[t];
        if (c > 0) {
            const double w = meet_upper(round_upper(type, room / c), lb[t], noise(c));
            if (w < ub[t] - 1e-6) ub[t] = w;
        } else {
            const double w = meet_lower(round_lower(type, room / c), ub[t], noise(c));
            if (w > lb[t] + 1e-6) lb[t] = w;
        }
        p->units += static_cast<std::uint64_t>(g) + 1;
        for (std::int32_t q = 0; q < g; ++q) {
            const std::int32_t b = col[q];
            const double f = val[q];
            if (ub[b] - lb[b] <= 1e-10) continue;
            const std::int32_t v = sigma * f > 0 ? 1 : 0;
            const double raw = (room - std::fabs(f)) / c;
            int rc = 0;
            if (c > 0) {
                const double bound = round_upper(type, raw);
                if (bound < ub[t] - 1e-6 && ub[t] < 1e10)
                    rc = impl_add(p->env, p->table, lb, ub, b, t, bound, type, 'U', v, 0);
            } else {
                const double bound = round_lower(type, raw);
                if (bound > lb[t] + 1e-6 && lb[t] > -1e10)
                    rc = impl_add(p->env, p->table, lb, ub, b, t, bound, type, 'L', v, 0);
            }
            if (rc != 0) return rc;
        }
        break;
    }
    return 0;
}

}  // namespace

int impl_from_rows(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    auto* table = static_cast<implication_table*>(state->parts[kPartImplTable].current);
    const lp_data* d = lp->data;
    const auto* begin = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* end = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* col = static_cast<const std::int32_t*>(state->row_col.current);
    const auto* val = static_cast<const double*>(state->row_val.current);
    const auto* ext = static_cast<const char*>(state->ext_types.current != nullptr ? state->ext_types.current : state->parts[kPartExtTypeCopy].current);
    if (table == nullptr || begin == nullptr || end == nullptr || col == nullptr || val == nullptr ||
        state->global_lb == nullptr || state->global_ub == nullptr || d->ctype == nullptr ||
        state->rv_nrows != d->nrows || state->rv_ncols != d->ncols)
        return 0;
    // Without the extended types the problem's types serve: targets are
    // structural columns.
    row_pass p{env, table, state->global_lb, state->global_ub, ext != nullptr ? ext : d->ctype, 0,
               param_dbl(env, ZLM_PARAM_EPRHS)};
    int status = 0;
    for (std::int32_t i = 0; i < d->nrows && status == 0; ++i) {
        const std::int64_t b = begin[i];
        const auto len = static_cast<std::int32_t>(end[i] - b);
        p.units += 2;
        if (len <= 0 || d->ctype[col[b]] != 'B') continue;
        std::int32_t g = 1;
        while (g < len && d->ctype[col[b + g]] == 'B') ++g;
        p.units += static_cast<std::uint64_t>(g);
        if (g == len || static_cast<std::int64_t>(g) * (len - g) >= 1000000) continue;
        const char s = d->sense[i];
        if (s == 'L' || s == 'E') status = row_direction(&p, col + b, val + b, len, g, d->rhs[i], 1.0);
        if (status == 0 && (s == 'G' || s == 'E')) status = row_direction(&p, col + b, val + b, len, g, d->rhs[i], -1.0);
    }
    clk_charge_env(env, p.units);
    return status;
}

}  // namespace zelmo
