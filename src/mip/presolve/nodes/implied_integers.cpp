// Implied integer detection: continuous columns whose value is integral in
// every feasible solution (an equality row whose other columns are all
// integer with integral ratios, a value lattice of integral step and
// offset, an SOS1 set summing to one), or in at least one optimal solution
// (two column singletons of one equality row, a column whose every row
// leaves it an integral stop), become integer columns of the working
// problem. The converse relaxes an integer column that an equality row
// already forces, so the search need not enforce it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/search.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Decides which continuous columns can be treated as integer, and separately which integer columns
// need no enforcing. The root routine prepares the row view and a letter array copied from the
// problem's types. The marking routine gets 'P' set there by the SOS1 rule and by detection, then
// turns each 'P' into 'B' or 'I', or back to the old letter, and rounds bounds. Because 'P' counts
// as integral at once, one column found can let a further row qualify. Relaxation works on a
// letter array of its own and leaves the problem data alone.
constexpr int kParamLevel = 2100;
constexpr double kBoundLimit = 2.1e9;

// These bits share one word per column. The first four say where the column occurs; the two sides
// serve the inequality rule as the stops still known to be integral.
constexpr std::int32_t kSingleton = 0x4000;
constexpr std::int32_t kInQuadObj = 0x2000;
constexpr std::int32_t kInQuadCon = 0x1000;
constexpr std::int32_t kInSos = 0x0800;
constexpr std::int32_t kLowerSide = 0x0400;
constexpr std::int32_t kUpperSide = 0x0200;
constexpr std::int32_t kBothSides = kLowerSide | kUpperSide;

bool integral_letter(char t) { return t == 'B' || t == 'I' || t == 'P'; }

// The size test is needed because 1e20, which stands for infinity here, would itself pass as
// integral.
bool finite_integral(double v) { return std::fabs(v) < 1e20 && mpre_is_integral(v) != 0; }

// Integral, with infinite bounds counting as integral stops.
bool bound_integral(double v) { return std::fabs(v) >= 1e20 || mpre_is_integral(v) != 0; }

// s holds the sides that still stop at an integer, r those that are required. Even with r = 0 one
// good side must remain, so s = kLowerSide passes and s = 0 fails.
bool fails(std::int32_t s, std::int32_t r) { return (s & kBothSides) == 0 || (s & r) != r; }

struct ii_rows {
    const std::int64_t* rb;
    const std::int64_t* re;
    const std::int32_t* rc;
    const double* rv;
};

// The two-column test of an equality row a_x x + a_y y + (integers) = b
// whose x and y occur nowhere else: an optimal solution stops x or y at a
// bound, and both stops must leave the other integral.
bool two_column_test(const lp_data* d, const ind_table* ind, const char* types, const ii_rows& r, std::int32_t row,
                     std::int32_t x, double ax, std::int32_t y, double ay, detclock* ticks) {
    const double b = d->rhs[row];
    // A flag falls when an indicator's bound on the column would leave the other column
    // fractional. A column that loses both sides ends the test.
    bool flags[2][2] = {{true, true}, {true, true}};  // [column][0 lower, 1 upper]
    const std::int32_t cols[2] = {x, y};
    const double own[2] = {ax, ay}, other[2] = {ay, ax};
    for (int c = 0; c < 2; ++c) {
        if (ind == nullptr || ind->tgt_begin == nullptr) break;
        for (std::int32_t p = ind->tgt_begin[cols[c]]; p < ind->tgt_begin[cols[c] + 1]; ++p) {
            const std::int32_t e = ind->tgt_list[p];
            if (ind->state[e] == 5) continue;
            const double v = ind->rhs[e];
            if (!finite_integral(v)) return false;
            // With column c held at v, the other column is (b - v * own) / other less the integer
            // terms, so this quotient must be integral too. An 'L' entry is a stop from above and
            // a 'G' entry one from below; another sense rules out both sides.
            const bool ok = mpre_is_integral((b - v * own[c]) / other[c]) != 0;
            if (ind->sense[e] == 'L') flags[c][1] = flags[c][1] && ok;
            else if (ind->sense[e] == 'G') flags[c][0] = flags[c][0] && ok;
            else flags[c][0] = flags[c][1] = false;
        }
        if (!flags[c][0] && !flags[c][1]) return false;
    }
    const double s = d->objsense == -1 ? -1.0 : 1.0;
    const double cx = d->obj[x], cy = d->obj[y];
    // Puts column c at its bound v and solves the row for the other column: divisor times that
    // column equals b - v * coef_of_c less the integer terms. An infinite bound fails, since it
    // stops nothing.
    auto stop = [&](int c, bool upper, double divisor, double coef_of_c) {
        const std::int32_t j = cols[c];
        const double v = upper ? d->ub[j] : d->lb[j];
        return flags[c][upper ? 1 : 0] && finite_integral(v) &&
               mpre_row_ratios_integral(types, r.rb, r.re, r.rc, r.rv, row, divisor, b - v * coef_of_c, ticks) != 0;
    };
    // With positive coefficients y costs at least as much as x per unit of the row, so y falls to
    // its lower bound or x rises to its upper one. For x + y + 2z = 5 with costs 1 and 2, y >= 0
    // and x <= 3, the test is 2 >= 1; y = 0 leaves x = 5 - 2z and x = 3 leaves y = 2 - 2z, both
    // integral. A negative coefficient swaps the side at which the other column stops.
    if (s * cy * ax >= s * cx * ay) {
        if (stop(1, ax < 0, ax, ay) && stop(0, !(ay < 0), ay, ax)) return true;
    }
    // At equal cost both directions are optimal, so this one may still succeed where the first
    // failed.
    if (s * cx * ay >= s * cy * ax) {
        if (stop(1, !(ax < 0), ax, ay) && stop(0, ay < 0, ay, ax)) return true;
    }
    return false;
}

}  // namespace

// Adding 1e-10 before the floor catches values just below an integer: 2.99999999995 gives floor 3
// and a negative difference, hence 1, while 2.5 leaves 0.5 and gives 0.
int mpre_is_integral(double x) { return x - std::floor(x + 1e-10) <= 1e-10 ? 1 : 0; }

// Tests that b and the coefficients of the integer columns are integral multiples of a, so that a
// column with coefficient a is integral once the others are. For 2x + 4z = 6 the ratios are 3 and
// 2; with 3z instead, 1.5 gives 0. Entries of type 'C' are passed over, so the caller must make
// sure that the row has no continuous column besides those it is testing.
int mpre_row_ratios_integral(const char* types, const std::int64_t* rb, const std::int64_t* re,
                             const std::int32_t* rc, const double* rv, std::int32_t row, double a, double b,
                             detclock* ticks) {
    if (a == 0 || !mpre_is_integral(b / a)) return 0;
    std::uint64_t work = 0;
    int ok = 1;
    for (std::int64_t p = rb[row]; p < re[row] && ok; ++p) {
        work += 2;
        const char t = types[rc[p]];
        // A letter of neither kind (semi-continuous and the like) has no
        // integral values to lean on.
        if (t != 'C' && !integral_letter(t)) ok = 0;
        else if (t != 'C' && !mpre_is_integral(rv[p] / a)) ok = 0;
    }
    if (ticks != nullptr) clk_charge(ticks, work);
    return ok;
}

// Writes 'P' into ext by three rules in turn: the lattice, a queue of equality rows with one or
// two columns left that are not integral, and the inequality rule. The order matters, as later
// rules lean on the letters set by earlier ones.
int detect_implied_int(zlmenv* env, zlmlp* lp, char* ext, const double* lattice, const std::int64_t* rb,
                       const std::int64_t* re, const std::int32_t* rc, const double* rv) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    std::uint64_t work = 0;
    if (lattice != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            const double step = lattice[2 * j], off = lattice[2 * j + 1];
            // A column's values are the offset plus multiples of the step, so both must be
            // integral: step 2 with offset 1 passes, step 0.5 does not.
            if (ext[j] == 'C' && step > 0 && std::fabs(step - std::floor(step + 0.5)) <= 1e-10 &&
                std::fabs(off - std::floor(off + 0.5)) <= 1e-10)
                ext[j] = 'P';
        }
        work += 2 * static_cast<std::uint64_t>(n);
    }
    int level = 0;
    param_get_int(env, kParamLevel, &level);
    // At -1 the rules that read rows are skipped, but what the lattice gave is kept.
    if (level == -1) {
        clk_charge(ticks, work);
        return 0;
    }
    const int reduce = param_int(env, ZLM_PARAM_REDUCE);
    const bool dual = reduce == 2 || reduce == 3;
    const int lvl = level == 0 ? 1 : level;
    const bool use_objective = dual && lvl >= 2;

    // Counts in the queue phase only fall, so a row is queued at most once at 2 and once at 1, and
    // 2 * m entries suffice.
    env_array<std::int32_t> counter(env, m), queue(env, 2 * static_cast<std::int64_t>(m)), marks(env, n);
    if (counter.p == nullptr || queue.p == nullptr || marks.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(counter.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    std::memset(marks.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    const ii_rows rows{rb, re, rc, rv};
    std::int64_t qtail = 0;
    auto want = [&](std::int32_t k) { return k == 1 || (dual && k == 2); };
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] != 'E') continue;
        std::int32_t k = 0;
        for (std::int64_t p = rb[i]; p < re[i]; ++p) k += integral_letter(ext[rc[p]]) ? 0 : 1;
        work += static_cast<std::uint64_t>(re[i] - rb[i]);
        counter.p[i] = k;
        if (want(k)) queue.p[qtail++] = i;
    }
    const bool quad_obj = lp_has_qobj(lp) != 0;
    const bool quad_con = lp_has_qconstr_type(lp) != 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (d->matcnt[j] == 1) marks.p[j] |= kSingleton;
        // Per-column quadratic membership is not needed for soundness:
        // every column counts as taking part.
        if (quad_obj) marks.p[j] |= kInQuadObj;
        if (quad_con) marks.p[j] |= kInQuadCon;
    }
    if (d->sos != nullptr)
        for (std::int64_t p = 0; p < d->sos->begin[d->sos->count]; ++p) marks.p[d->sos->index[p]] |= kInSos;
    // A column with one matrix entry may still occur in user cuts or lazy rows, so the two-column
    // test is given up when there are any.
    const bool side_rows = mip_num_usercuts(lp) > 0 || mip_num_lazy(lp) > 0;
    const ind_table* ind = d->indicators != nullptr && d->indicators->count > 0 ? d->indicators : nullptr;

    auto accept = [&](std::int32_t x) {
        ext[x] = 'P';
        for (std::int64_t p = d->matbeg[x]; p < d->matbeg[x] + d->matcnt[x]; ++p) {
            const std::int32_t i = d->matind[p];
            // Rows that are not equalities were left at 0 and go negative here; the test for at
            // least 1 keeps them out of the queue.
            if (--counter.p[i] >= 1 && want(counter.p[i]) && d->sense[i] == 'E') queue.p[qtail++] = i;
        }
        work += 2 * static_cast<std::uint64_t>(d->matcnt[x]);
    };
    for (std::int64_t q = 0; q < qtail; ++q) {
        const std::int32_t r = queue.p[q];
        // Read afresh, as the count may have fallen since the row was queued. A row now at 0 fails
        // both tests below and is dropped.
        const std::int32_t k = counter.p[r];
        std::int32_t x = -1, y = -1;
        double ax = 0, ay = 0;
        for (std::int64_t p = rb[r]; p < re[r]; ++p) {
            if (integral_letter(ext[rc[p]])) continue;
            if (x < 0) {
                x = rc[p];
                ax = rv[p];
            } else if (y < 0) {
                y = rc[p];
                ay = rv[p];
            }
        }
        work += static_cast<std::uint64_t>(re[r] - rb[r]);
        if (k == 1 && x >= 0 && ext[x] == 'C') {
            if (mpre_row_ratios_integral(ext, rb, re, rc, rv, r, ax, d->rhs[r], ticks)) accept(x);
        } else if (k == 2 && dual && x >= 0 && y >= 0 && ext[x] == 'C' && ext[y] == 'C') {
            // An exact match rather than a bit test, so it also turns away columns that carry a
            // quadratic or SOS mark.
            if (marks.p[x] != kSingleton || marks.p[y] != kSingleton || side_rows) continue;
            if (two_column_test(d, ind, ext, rows, r, x, ax, y, ay, ticks)) {
                // Accepting x lowers the row to 1 and queues it again; accepting y then brings it
                // to 0, so that new entry has no effect when its turn comes.
                accept(x);
                accept(y);
            }
        }
    }

    // Inequality rule: every row of the column lets it stop at an integral
    // value on each side the objective may push it to.
    if (dual && !quad_obj && !quad_con) {
        for (std::int32_t i = 0; i < m; ++i) {
            // Equality and other rows keep count 0, so a column with an entry in one fails the
            // test for exactly 1 below.
            counter.p[i] = 0;
            if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
            for (std::int64_t p = rb[i]; p < re[i]; ++p) counter.p[i] += ext[rc[p]] == 'C' ? 1 : 0;
            work += static_cast<std::uint64_t>(re[i] - rb[i]);
        }
        const double sense = d->objsense == -1 ? -1.0 : 1.0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (ext[j] != 'C' || (marks.p[j] & kInQuadCon) != 0) continue;
            std::int32_t need = kBothSides;
            if (use_objective && (marks.p[j] & kInQuadObj) == 0) {
                const double c = sense * d->obj[j];
                // The objective pushes the column to one side, so that side's stop must be
                // integral: a cost of 1 when minimising asks for the lower side. At zero cost
                // either side will do.
                need = c > 1e-10 ? kLowerSide : c < -1e-10 ? kUpperSide : 0;
            }
            std::int32_t s = marks.p[j] | kBothSides;
            if (!bound_integral(d->lb[j])) s &= ~kLowerSide;
            if (!bound_integral(d->ub[j])) s &= ~kUpperSide;
            if (fails(s, need)) continue;
            bool give_up = false;
            if (ind != nullptr && ind->tgt_begin != nullptr) {
                for (std::int32_t p = ind->tgt_begin[j]; p < ind->tgt_begin[j + 1] && !give_up; ++p) {
                    const std::int32_t e = ind->tgt_list[p];
                    if (ind->state[e] == 5 || mpre_is_integral(ind->rhs[e])) continue;
                    // An 'L' entry with a fractional right side may stop the column there from
                    // above, so the upper side is lost; 'G' costs the lower side and another sense
                    // both.
                    if (ind->sense[e] == 'L') s &= ~kUpperSide;
                    else if (ind->sense[e] == 'G') s &= ~kLowerSide;
                    else s &= ~kBothSides;
                    give_up = fails(s, need);
                }
            }
            const std::int64_t cb = d->matbeg[j], ce = cb + d->matcnt[j];
            // The column must be the sole continuous one in each of its rows, as another could
            // shift its stop off the integers.
            for (std::int64_t p = cb; p < ce && !give_up; ++p) give_up = counter.p[d->matind[p]] != 1;
            for (std::int64_t p = cb; p < ce && !give_up; ++p) {
                const std::int32_t i = d->matind[p];
                double a = 0;
                bool found = false;
                for (std::int64_t q = rb[i]; q < re[i] && !found; ++q)
                    if (rc[q] == j) {
                        a = rv[q];
                        found = true;
                    }
                work += static_cast<std::uint64_t>(re[i] - rb[i]);
                if (!found || mpre_row_ratios_integral(ext, rb, re, rc, rv, i, a, d->rhs[i], ticks)) continue;
                const bool pos = a > 1e-10, neg = a < -1e-10;
                // A <= row with a positive coefficient limits the column from above and so costs
                // the upper side. In 2x + 3z <= 4 with z integer, x stops at (4 - 3z) / 2, which
                // is 0.5 for z = 1. With a positive cost when minimising and an integral lower
                // bound x still passes, since it needs the lower side alone.
                if (d->sense[i] == 'L') s &= pos ? ~kUpperSide : neg ? ~kLowerSide : ~kBothSides;
                else s &= pos ? ~kLowerSide : neg ? ~kUpperSide : ~kBothSides;
                give_up = fails(s, need);
            }
            work += 2 * static_cast<std::uint64_t>(ce - cb);
            // No count has to be lowered for other columns: this one was the only continuous
            // column in each of its rows.
            if (!give_up) ext[j] = 'P';
        }
    }
    clk_charge(ticks, 2 * work);
    return 0;
}

// Collects the 'P' letters, then settles them: ext ends up with 'B' or 'I' for an accepted column
// and new_count with their number. It tightens the global bounds and indicator right sides as it
// goes, but leaves d->ctype to the caller. Without a matching row view nothing is marked and the
// count is 0.
int mpre_mark_implied_ints(zlmenv* env, zlmlp* unreduced, zlmlp* lp, mip_solve_state* st, char* ext,
                           std::int32_t* new_count) {
    (void)unreduced;
    *new_count = 0;
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const auto* rb = static_cast<const std::int64_t*>(st->row_begin.current);
    const auto* re = static_cast<const std::int64_t*>(st->row_end.current);
    const auto* rc = static_cast<const std::int32_t*>(st->row_col.current);
    const auto* rv = static_cast<const double*>(st->row_val.current);
    if (rb == nullptr || st->rv_nrows != m || ext == nullptr) return 0;
    detclock* ticks = clk_current(env);
    if (d->sos != nullptr && d->sos->count > 0) {
        env_array<std::int32_t> ones(env, m);
        if (ones.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t k = 0; k < d->sos->count; ++k) {
            if (d->sos->type[k] != '1') continue;
            const std::int64_t b = d->sos->begin[k], e = d->sos->begin[k + 1];
            bool all_binary = true;
            for (std::int64_t p = b; p < e && all_binary; ++p) all_binary = ext[d->sos->index[p]] == 'B';
            if (all_binary || e == b) continue;
            std::fill(ones.p, ones.p + m, 0);
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t j = d->sos->index[p];
                for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
                    if (d->matval[q] == 1.0) ++ones.p[d->matind[q]];
            }
            const auto members = static_cast<std::int32_t>(e - b);
            for (std::int32_t i = 0; i < m; ++i) {
                // The row must consist of the set's members alone, each with coefficient 1, and
                // equal 1. At most one member is nonzero, so that one is 1 and the rest are 0. A
                // set of three needs three ones and a row of length 3.
                if (d->sense[i] != 'E' || d->rhs[i] != 1.0 || ones.p[i] != members || re[i] - rb[i] != members)
                    continue;
                // Members that were integer before are marked too; the loop over 'P' below sets
                // their letter again from the bounds.
                for (std::int64_t p = b; p < e; ++p) ext[d->sos->index[p]] = 'P';
                break;
            }
            clk_charge(ticks, static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(e - b));
        }
    }
    const auto* lattice_rec = static_cast<const value_lattice*>(st->parts[kPartValueLattice].current);
    // A lattice recorded for another number of columns would be indexed wrongly, so it is ignored.
    const double* lattice = lattice_rec != nullptr && lattice_rec->n == n ? lattice_rec->entries : nullptr;
    if (int rc2 = detect_implied_int(env, lp, ext, lattice, rb, re, rc, rv); rc2 != 0) return rc2;

    const double t = param_dbl(env, ZLM_PARAM_EPINT);
    ind_table* ind = d->indicators;
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ext[j] != 'P') continue;
        const double l = d->lb[j], u = d->ub[j];
        // A column with a bound outside this range gets its old letter back and is not counted.
        if (!(l > -kBoundLimit) || !(u < kBoundLimit)) {
            ext[j] = d->ctype[j];
            continue;
        }
        // With t = 1e-5, bounds of -0.5 and 1.7 contain just the integers 0 and 1 and give 'B'; an
        // upper bound of 2 gives 'I'.
        ext[j] = l > t - 1 && u < 2 - t ? 'B' : 'I';
        ++count;
        if (st->global_lb != nullptr && st->global_ub != nullptr) {
            // Integrality lets the global bounds move inward: [0.3, 2.7] becomes [1, 2].
            // Subtracting t first keeps a lower bound of 2.000001 at 2 instead of lifting it to 3.
            st->global_lb[j] = std::ceil(st->global_lb[j] - t);
            st->global_ub[j] = std::floor(st->global_ub[j] + t);
        }
        if (ind != nullptr && ind->tgt_begin != nullptr) {
            for (std::int32_t p = ind->tgt_begin[j]; p < ind->tgt_begin[j + 1]; ++p) {
                const std::int32_t e = ind->tgt_list[p];
                // The bound an indicator puts on the column is rounded the same way, so x <= 2.7
                // becomes x <= 2. Equality entries stay as they are.
                if (ind->sense[e] == 'L') ind->rhs[e] = std::floor(ind->rhs[e] + t);
                else if (ind->sense[e] == 'G') ind->rhs[e] = std::ceil(ind->rhs[e] - t);
            }
        }
    }
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
    *new_count = count;
    return 0;
}

// Sets an 'I' in enforce to 'C' when an equality row over enforced columns already forces the
// value to be integral. Usable rows keep their least coefficient in w; the others hold -1 and
// cannot justify anything.
int mpre_relax_implied_ints(zlmenv* env, zlmlp* lp, mip_solve_state* st, char* enforce) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const auto* rb = static_cast<const std::int64_t*>(st->row_begin.current);
    const auto* re = static_cast<const std::int64_t*>(st->row_end.current);
    const auto* rc = static_cast<const std::int32_t*>(st->row_col.current);
    const auto* rv = static_cast<const double*>(st->row_val.current);
    if (rb == nullptr || st->rv_nrows != m || enforce == nullptr || m == 0) return 0;
    env_array<double> w(env, m);
    env_array<std::int32_t> bucket(env, static_cast<std::int64_t>(m) + 2), order(env, n);
    if (w.p == nullptr || bucket.p == nullptr || order.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    std::int32_t usable = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        w.p[r] = -1;
        if (d->sense[r] != 'E') continue;
        const std::int64_t b = rb[r], e = re[r];
        work += static_cast<std::uint64_t>(e - b);
        if (e > b && d->ctype[rc[e - 1]] == 'C') continue;
        double least = 1e75;
        for (std::int64_t p = b; p < e; ++p) least = std::min(least, std::fabs(rv[p]));
        bool ok = least > 0;
        // Dividing by the least coefficient must leave integers throughout: 2x + 4y = 6 has ratios
        // 1, 2 and 3, so x = 3 - 2y is integral whenever y is. 2x + 3y = 6 fails at 1.5.
        for (std::int64_t p = b; p < e && ok; ++p)
            ok = enforce[rc[p]] != 'C' && mpre_is_integral(std::fabs(rv[p]) / least) != 0;
        if (ok && mpre_is_integral(d->rhs[r] / least)) {
            w.p[r] = least;
            ++usable;
        }
    }
    if (usable == 0) {
        clk_charge_env(env, work);
        return 0;
    }
    // Integer columns by increasing nonzero count (counting sort), ties by
    // index: short columns give up the fewest rows.
    std::fill(bucket.p, bucket.p + m + 2, 0);
    // Counted one place up, so that after the prefix sum bucket[c] is where the columns with c
    // entries start. Counts 2, 1, 2 for columns 0, 1, 2 give the order 1, 0, 2. Index m + 1 is
    // reached, hence the m + 2 buckets.
    for (std::int32_t j = 0; j < n; ++j)
        if (enforce[j] == 'I') ++bucket.p[std::min(d->matcnt[j], m) + 1];
    for (std::int32_t c = 0; c <= m; ++c) bucket.p[c + 1] += bucket.p[c];
    std::int32_t total = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (enforce[j] == 'I') {
            order.p[bucket.p[std::min(d->matcnt[j], m)]++] = j;
            ++total;
        }
    for (std::int32_t t = 0; t < total; ++t) {
        const std::int32_t j = order.p[t];
        const std::int64_t cb = d->matbeg[j], ce = cb + d->matcnt[j];
        bool relax = false;
        for (std::int64_t p = cb; p < ce && !relax; ++p) {
            const std::int32_t r = d->matind[p];
            // The column must have the row's least coefficient, as dividing the row by a larger
            // one could leave fractions.
            relax = w.p[r] > 0 && std::fabs(std::fabs(d->matval[p]) - w.p[r]) < 1e-10;
        }
        work += static_cast<std::uint64_t>(ce - cb);
        if (!relax) continue;
        enforce[j] = 'C';
        // The column now leans on the others in its rows, so those rows may not free a second one.
        // With x + y = 2 and x + y + 2z = 4, the first could otherwise free x and the second y,
        // each justified by the other.
        for (std::int64_t p = cb; p < ce; ++p) w.p[d->matind[p]] = -1;
    }
    clk_charge_env(env, work + 2 * static_cast<std::uint64_t>(n));
    return 0;
}

// Runs the detection for the root on a working problem that is distinct from the unreduced one,
// then rounds bounds and updates the type copies. When no column is found it returns before the
// rounding.
int mpre_root_implied_ints(zlmenv* env, zlmlp* unreduced, zlmlp* lp, mip_solve_state* st) {
    int level = 0;
    param_get_int(env, kParamLevel, &level);
    const lp_data* d = lp->data;
    if (level == -1 || unreduced == nullptr || unreduced == lp || d->ctype == nullptr || d->ncols == 0 ||
        d->nrows == 0)
        return 0;
    // The rules read the matrix by rows, so a missing row view or one of other dimensions is
    // rebuilt first.
    if (st->row_begin.current == nullptr || st->rv_nrows != d->nrows || st->rv_ncols != d->ncols)
        if (int rc = mpre_rowview_build(env, lp, st); rc != 0) return rc;
    auto* ext = static_cast<char*>(st->ext_types.current != nullptr ? st->ext_types.current
                                                                     : st->parts[kPartExtTypeCopy].current);
    if (ext == nullptr) return 0;
    // The rounding step tells new integers from the letters that differ.
    std::memcpy(ext, d->ctype, static_cast<std::size_t>(d->ncols));
    std::int32_t found = 0;
    if (int rc = mpre_mark_implied_ints(env, unreduced, lp, st, ext, &found); rc != 0) return rc;
    if (found == 0) return 0;
    const std::int32_t n = d->ncols;
    auto* types = static_cast<char*>(st->parts[kPartTypeCopy].current);
    auto* ext_copy = static_cast<char*>(st->parts[kPartExtTypeCopy].current);
    env_array<char> changed(env, n);
    if (changed.p == nullptr) return ZLMERR_NO_MEMORY;
    // Recorded before the rounding step, while d->ctype still has the old letters to compare with;
    // the copies below are taken from d->ctype after it.
    for (std::int32_t j = 0; j < n; ++j) changed.p[j] = d->ctype[j] != ext[j] ? 1 : 0;
    if (int rc = round_int_bounds(env, lp, st); rc != 0) return rc;
    for (std::int32_t j = 0; j < n; ++j) {
        if (changed.p[j] == 0) continue;
        if (types != nullptr) types[j] = d->ctype[j];
        if (ext_copy != nullptr) ext_copy[j] = d->ctype[j];
    }
    return 0;
}

}  // namespace zelmo
