// The two lattice passes of the MIP presolve. The equality pass reads
// divisibility off equality rows: when every other term of a row moves in
// multiples of g, the remaining column can only take values that keep the
// row's right-hand side reachable, a lattice of step g / |a|. The column
// pass is a dual argument: a column whose rows all stop it on one side,
// with the objective neutral or pushing it there, has an optimal value at
// a bound or where one of its rows is tight, so on the common lattice of
// those values. Both round the bounds of a column whose lattice changed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

constexpr double kTol = 1e-10;
constexpr double kInf = 1e20;
// A derived step must be at least twice the row's common unit: at 1 the
// column would only be told it is a multiple of that unit, which the weights
// of its integer neighbours already say.
constexpr double kMinRatio = 1.9999999999;
// The column pass leaves columns with a lattice alone in rows longer than
// this: the gcd over a long row is rarely above the column's own step.
constexpr std::int32_t kLongRow = 100;
// The largest |offset| the equality pass reads off a quotient rhs / a: its
// rounding (some 1e-16 of it) stays below kTol.
constexpr double kMaxOffsetRead = 1e5;
// Quadratic marks of the column flag word: the optimum of a column in a
// quadratic objective or constraint is not pushed to a linear row or a
// bound.
constexpr std::int32_t kQuadMarks = kAuxQuadObj | kAuxQuadCon;

double* entry(presolve_state* ps, std::int32_t j) { return ps->col_lattice->entries + 2 * static_cast<std::int64_t>(j); }

bool near_int(double x) { return std::fabs(x - std::floor(x + 0.5)) <= kTol; }

double snap(double x) { return near_int(x) ? std::floor(x + 0.5) : x; }

// The columns a pass visits, as mpre_queued_rows chooses the rows.
bool queued_cols(const presolve_state* ps, const std::int32_t** list, std::int32_t* count) {
    if (ps->queue_mode == 0) return false;
    const bool round = ps->queue_mode == 1;
    *list = round ? ps->col_round_list : ps->col_pend_list;
    *count = round ? ps->col_round_start : ps->col_pend_start;
    return *count < ps->orig_cols;
}

// Column j's bounds moved onto its new lattice (s, o) with tolerance t.
int round_bounds(zlmenv* env, presolve_state* ps, std::int32_t j, double t, std::int64_t* changes) {
    const double* entries = ps->col_lattice->entries;
    const double l = mpre_lattice_round_up(entries, j, ps->lb[j], t);
    const double u = mpre_lattice_round_down(entries, j, ps->ub[j], t);
    return pre_tighten_column_bounds(env, ps, j, -1, 0, changes, l, u);
}

bool lattice_ready(const presolve_state* ps) {
    return ps->col_lattice != nullptr && ps->ctype != nullptr && ps->col_lattice->n >= ps->orig_cols;
}

struct eq_term {
    double weight;
    std::int32_t pos;  // into the row-wise copy
};

}  // namespace

int mpre_lattice_equality_pass(zlmenv* env, presolve_state* ps, int full) {
    if (!lattice_ready(ps)) return 0;
    detclock* ticks = pre_counter(env);
    const double t = std::max(1e-5, ps->int_tol);
    std::vector<eq_term> terms;
    std::vector<double> distinct, others;
    std::vector<std::int32_t> mult, first;
    std::uint64_t units = 0;
    std::int64_t changes = 0;
    // Integrality first: an integer column whose lattice lost it (a step of
    // 0.5 met from a row) gets it back before rows read the steps.
    {
        const std::int32_t* list = nullptr;
        std::int32_t count = ps->orig_cols;
        const bool listed = queued_cols(ps, &list, &count);
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t j = listed ? list[k] : k;
            if (ps->col_len[j] < 0 || ps->ctype[j] == 'C') continue;
            int changed = 0, conflict = 0;
            mpre_lattice_meet(env, ps->col_lattice->entries, j, &changed, &conflict, 1.0, 0.0);
            units += 2;
        }
    }
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    const bool listed = full == 0 && mpre_queued_rows(ps, &list, &count);
    if (!listed) count = ps->orig_rows;
    int status = 0;
    for (std::int32_t k = 0; k < count && status == 0; ++k) {
        const std::int32_t r = listed ? list[k] : k;
        units += 6;
        if (ps->row_len[r] <= 0 || ps->sense[r] != 'E') continue;
        terms.clear();
        double rhs = ps->rhs[r];
        bool skip = false;
        std::int32_t zeros = 0;
        // The terms of the row's removed columns at their bounds: the
        // right-hand side took their values in, and its rounding with them.
        double removed = 0.0;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            units += 2;
            if (ps->col_len[j] <= 0 && ps->rw_val[p] != 0.0) {
                const double b = std::max(std::fabs(ps->lb[j]), std::fabs(ps->ub[j]));
                if (b < kInf) removed += std::fabs(ps->rw_val[p]) * b;
            }
            if (ps->col_len[j] <= 0 || ps->rw_val[p] == 0.0) continue;
            units += 5;
            const double* e = entry(ps, j);
            const double a = ps->rw_val[p];
            if (e[0] > 0) rhs -= a * e[1];
            const double w = std::fabs(a) * e[0];
            if (w == 0.0 && ++zeros > 1) {
                skip = true;
                break;
            }
            terms.push_back({w, static_cast<std::int32_t>(p)});
        }
        if (skip || terms.empty()) continue;
        std::stable_sort(terms.begin(), terms.end(), [](const eq_term& x, const eq_term& y) { return x.weight < y.weight; });
        distinct.clear();
        mult.clear();
        first.clear();
        for (std::size_t q = 0; q < terms.size(); ++q) {
            units += 2;
            if (!distinct.empty() && terms[q].weight - distinct.back() <= kTol) {
                ++mult.back();
                continue;
            }
            distinct.push_back(terms[q].weight);
            mult.push_back(1);
            first.push_back(static_cast<std::int32_t>(q));
        }
        double g0 = 1.0;
        const bool lattice_free = distinct[0] == 0.0;
        if (!lattice_free) {
            g0 = mpre_coef_gcd(static_cast<std::int64_t>(distinct.size()), distinct.data(), ticks, kTol);
            if (g0 == 0.0) continue;
            for (double& w : distinct) w = std::floor(w / g0 + 0.5);
            if (distinct[0] == 1.0 && mult[0] >= 2) continue;
        }
        bool handled = false;
        for (std::size_t d = 0; d < distinct.size() && status == 0; ++d) {
            if (mult[d] != 1) continue;
            if (handled && (lattice_free || distinct[0] == 1.0)) break;
            others.clear();
            bool free_other = false;
            for (std::size_t e = 0; e < distinct.size(); ++e) {
                if (e == d) continue;
                if (distinct[e] == 0.0) free_other = true;
                others.push_back(distinct[e]);
            }
            // A neighbour without a lattice takes any value: nothing follows.
            if (free_other || others.empty()) continue;
            const double g = mpre_coef_gcd(static_cast<std::int64_t>(others.size()), others.data(), ticks, kTol) * g0;
            units += 6;
            if (g == 0.0) continue;
            handled = true;
            const std::int32_t p = terms[first[d]].pos;
            const std::int32_t j = ps->rw_col_ind[p];
            const double a = ps->rw_val[p];
            const double P = entry(ps, j)[0], o = entry(ps, j)[1];
            if (!(P == 0.0 || g / g0 >= kMinRatio)) continue;
            // The offset is read off rhs / a, good to a few units in the
            // last place of that quotient: past kMaxOffsetRead its rounding
            // alone exceeds the lattice tolerance, and a neighbour whose
            // offset came from such a quotient passes the error on, scaled
            // by its entry over this one (a -1.9999998 row over a 1e-7
            // entry gave an offset 4e-9 off 2, which a second row over a
            // 1e-7 entry turned into a lattice 0.04 off every point of its
            // column, and presolve called a feasible draw infeasible).
            // The right-hand side is the residue of the removed columns'
            // terms as well (kinds 2121/291: x2 fixed at -2 left c2's
            // -7.9999995 + 8 as 4.9999999963e-7, over x4's entry of 1e-7 an
            // offset 3.7e-9 off 5; meeting c3's step of 0.5 it became
            // 5.2245, past x4's bound, and presolve called a draw with the
            // optimum -15 at x4 = 5 infeasible): their size counts in the
            // quotient's rounding too.
            if (P <= 0 || std::fabs(rhs) > kTol) {
                double scale = std::fabs(rhs) + removed;
                for (const eq_term& term : terms) {
                    const double* en = entry(ps, ps->rw_col_ind[term.pos]);
                    if (en[0] > 0) scale += std::fabs(ps->rw_val[term.pos] * en[1]);
                }
                if (scale > kMaxOffsetRead * std::fabs(a)) continue;
            }
            double S, O;
            if (P <= 0) {
                S = g / std::fabs(a);
                O = rhs / a;
            } else if (std::fabs(rhs) > kTol) {
                S = g / std::fabs(a);
                O = o + rhs / a;
            } else {
                S = g * P / g0;
                O = o;
            }
            int changed = 0, conflict = 0;
            mpre_lattice_meet(env, ps->col_lattice->entries, j, &changed, &conflict, S, O);
            if (conflict) {
                clk_charge(ticks, units);
                return ZLMERR_PRESLV_INF;
            }
            if (changed) status = round_bounds(env, ps, j, t, &changes);
        }
    }
    clk_charge(ticks, units);
    if (status != 0) return status;
    ps->bound_changes += changes;
    return 0;
}

int mpre_lattice_column_pass(zlmenv* env, presolve_state* ps, int full) {
    if (!lattice_ready(ps)) return 0;
    detclock* ticks = pre_counter(env);
    const std::int32_t n = ps->orig_cols;
    const double t = std::max(1e-5, ps->int_tol);
    env_array<double> q(env, n);
    env_array<std::int32_t> usage(env, ps->orig_rows);
    env_array<std::uint8_t> member(env, n);
    if (q.p == nullptr || usage.p == nullptr || member.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(usage.p, usage.p + std::max(ps->orig_rows, 1), 0);
    std::fill(member.p, member.p + std::max(n, 1), 0);
    if (const sos_data* sos = ps->sos_copy; sos != nullptr)
        for (std::int64_t p = 0; p < sos->begin[sos->count]; ++p)
            if (sos->index[p] >= 0 && sos->index[p] < n) member[sos->index[p]] = 1;
    // The values indicators give each column, by column (the table's own
    // index by target may be stale or absent here).
    const ind_table* ind = ps->ind_info;
    const std::int32_t nind = ind != nullptr ? ind->count : 0;
    env_array<std::int32_t> ind_begin(env, nind > 0 ? static_cast<std::int64_t>(n) + 1 : 1);
    env_array<double> ind_value(env, nind);
    if (ind_begin.p == nullptr || ind_value.p == nullptr) return ZLMERR_NO_MEMORY;
    if (nind > 0) {
        std::fill(ind_begin.p, ind_begin.p + n + 1, 0);
        for (std::int32_t e = 0; e < nind; ++e)
            if (ind->state[e] != 5 && ind->target[e] >= 0 && ind->target[e] < n) ++ind_begin[ind->target[e] + 1];
        for (std::int32_t j = 0; j < n; ++j) ind_begin[j + 1] += ind_begin[j];
        for (std::int32_t e = 0; e < nind; ++e)
            if (ind->state[e] != 5 && ind->target[e] >= 0 && ind->target[e] < n)
                ind_value[ind_begin[ind->target[e]]++] = ind->rhs[e];
        // The fill moved each column's start to its end, the next column's
        // start: shift back by one.
        for (std::int32_t j = n; j > 0; --j) ind_begin[j] = ind_begin[j - 1];
        ind_begin[0] = 0;
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(nind) + static_cast<std::uint64_t>(n));
    }
    const std::int32_t* list = nullptr;
    std::int32_t count = n;
    const bool listed = full == 0 && queued_cols(ps, &list, &count);
    if (!listed) count = n;
    std::uint64_t units = 0;
    std::int64_t changes = 0;
    int status = 0;
    for (std::int32_t k = 0; k < count && status == 0; ++k) {
        const std::int32_t j = listed ? list[k] : k;
        units += 4;
        if (ps->col_len[j] <= 0 || (ps->col_aux != nullptr && (ps->col_aux[j] & kQuadMarks) != 0)) continue;
        const double step = entry(ps, j)[0];
        const int c = step == 0.0 ? 1 : 0;
        const double cost = ps->obj[j] * ps->obj_sense;
        int d = cost > 0 ? 1 : cost < 0 ? -1 : 0;
        bool reject = false;
        bool any = false;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j] && !reject; ++p) {
            const std::int32_t r = ps->row_ind[p];
            units += 5;
            if (ps->row_len[r] <= 0 || ps->mat_val[p] == 0.0) continue;
            any = true;
            const char s = ps->sense[r];
            if (usage[r] - c > 0 || (c == 0 && ps->row_len[r] > kLongRow) || (s != 'L' && s != 'G')) {
                reject = true;
                break;
            }
            const int dir = (s == 'L') == (ps->mat_val[p] > 0) ? -1 : 1;
            if (d != 0 && dir != d) reject = true;
            d = dir;
        }
        if (reject || !any) continue;
        // The values that make each row tight.
        double m = 0, o = 0;
        bool first_row = true, abandon = false;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j] && !abandon; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] <= 0 || ps->mat_val[p] == 0.0) continue;
            const double a = ps->mat_val[p];
            double orow = ps->rhs[r] / a;
            std::int32_t nq = 0;
            bool free_other = false;
            units += 6;
            for (std::int64_t e = ps->row_beg[r]; e < ps->row_end[r]; ++e) {
                const std::int32_t y = ps->rw_col_ind[e];
                units += 4;
                if (y == j || ps->col_len[y] <= 0 || ps->rw_val[e] == 0.0) continue;
                const double b = ps->rw_val[e];
                const double* ey = entry(ps, y);
                const double qy = ey[0] * b / a;
                if (qy == 0.0) {
                    free_other = true;
                    break;
                }
                q[nq++] = qy;
                orow -= ey[1] * b / a;
            }
            if (free_other) {
                usage[r] = std::max(usage[r], c + 1);
                abandon = true;
                break;
            }
            usage[r] = std::max(usage[r], c);
            const double mr = mpre_coef_gcd(nq, q.p, ticks, kTol);
            if (mr == 0.0) {
                abandon = true;
                break;
            }
            if (first_row) {
                first_row = false;
                m = mr;
                o = orow;
                if (member[j] != 0 && std::fabs(o) > kTol) abandon = true;
                if (c == 1 || abandon) continue;
                if (std::fabs(entry(ps, j)[1] - o) > kTol) {
                    abandon = true;
                    break;
                }
            } else {
                if (std::fabs(orow - o) > kTol) {
                    abandon = true;
                    break;
                }
                m = mpre_common_unit(m, mr, kTol);
                if (m == 0.0) {
                    abandon = true;
                    break;
                }
                if (c == 1) continue;
            }
            if (m <= step || !near_int(m / step)) abandon = true;
        }
        if (abandon) continue;
        // The bounds and the values indicators set are where the column can
        // stop as well.
        const double l = ps->lb[j], u = ps->ub[j];
        if (m > 0 && l > -kInf && std::fabs(l - o) > kTol) m = mpre_common_unit(m, std::fabs(l - o), kTol);
        if (m > 0 && u < kInf && std::fabs(u - o) > kTol) m = mpre_common_unit(m, std::fabs(u - o), kTol);
        if (nind > 0) {
            for (std::int32_t p = ind_begin[j]; p < ind_begin[j + 1] && m > 0; ++p) {
                units += 2;
                const double v = ind_value[p];
                if (std::fabs(v - o) > kTol) m = mpre_common_unit(m, std::fabs(v - o), kTol);
            }
        }
        m = snap(m);
        o = snap(o);
        if (c == 0 && !(m > step && near_int(m / step))) continue;
        if (m > 0) {
            int changed = 0, conflict = 0;
            mpre_lattice_meet(env, ps->col_lattice->entries, j, &changed, &conflict, m, o);
            if (changed) status = round_bounds(env, ps, j, t, &changes);
        }
        if (c == 1) {
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
                const std::int32_t r = ps->row_ind[p];
                units += 2;
                if (ps->row_len[r] > 0 && ps->mat_val[p] != 0.0) --usage[r];
            }
        }
    }
    clk_charge(ticks, units);
    if (status != 0) return status;
    ps->bound_changes += changes;
    return 0;
}

}  // namespace zelmo
