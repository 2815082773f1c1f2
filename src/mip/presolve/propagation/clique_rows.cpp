// Clique rows: rows whose binaries enter one clique, so that at most one of
// their literals is 1 and the trailing column y takes one of a few values.
// The rule here is exact for such a row: it fixes the literals that would
// push y out of its bounds and bounds y by the literals still possible.
#include <cmath>
#include <cstring>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/value_lattice.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Stores clique rows with the signs of their literals in one memory block and uses them to tighten
// bounds. set_bytes sizes the block and carve lays out its arrays, so the two must agree on order
// and rounding. propagate_one divides a row by the trailing column's coefficient and runs
// tighten_side for the sides in use. That fixes literals through set_literal and narrows the
// bounds of y. Fixes go straight into the bound arrays, or into a list for the caller when lower_w
// is null. The root step makes one in-place pass over the set on the global bounds.
std::uint64_t round16(std::uint64_t b) { return (b + 15) & ~std::uint64_t{15}; }

// Size of the header and its six arrays, each part rounded up to 16 bytes so that the next one
// starts aligned; an array of 20 bytes takes 32. Negative counts are taken as 0.
std::uint64_t set_bytes(std::int32_t nrows, std::int32_t count, std::int64_t nsigns) {
    const auto c = static_cast<std::uint64_t>(count > 0 ? count : 0);
    return round16(sizeof(clique_row_set)) + round16(c * sizeof(std::int32_t)) +
           round16(static_cast<std::uint64_t>(nrows > 0 ? nrows : 0) * sizeof(std::int32_t)) + round16(c) +
           round16(c * sizeof(double)) + round16(c * sizeof(std::int64_t)) +
           round16(static_cast<std::uint64_t>(nsigns > 0 ? nsigns : 0));
}

// Sets the array pointers from count and nrows, which must already be in the header. The order
// here must stay that of set_bytes, and a change to one array needs the same change there.
void carve(clique_row_set* s) {
    char* at = reinterpret_cast<char*>(s) + round16(sizeof(clique_row_set));
    const auto c = static_cast<std::uint64_t>(s->count);
    s->rows = reinterpret_cast<std::int32_t*>(at);
    at += round16(c * sizeof(std::int32_t));
    s->row_pos = reinterpret_cast<std::int32_t*>(at);
    at += round16(static_cast<std::uint64_t>(s->nrows) * sizeof(std::int32_t));
    s->flags = reinterpret_cast<std::uint8_t*>(at);
    at += round16(c);
    s->offset = reinterpret_cast<double*>(at);
    at += round16(c * sizeof(double));
    s->sign_start = reinterpret_cast<std::int64_t*>(at);
    at += round16(c * sizeof(std::int64_t));
    s->signs = reinterpret_cast<std::uint8_t*>(at);
}

// One row's binaries with their sign bytes, and the bounds in use.
struct side_input {
    const std::int32_t* cols;
    const double* vals;
    // A nonzero sign marks a complemented binary: its literal is 1 - x, so it is 1 when x is 0.
    const std::uint8_t* signs;
    std::int64_t n;
    // Must not be 0, since the rule divides by it; propagate_one turns such rows away.
    double c;  // coefficient of the trailing column
    double m;  // (b - offset) / c
    std::uint8_t flags;
    const double* lower;
    const double* upper;
    double* lower_w;  // NULL in list mode
    double* upper_w;
    std::int32_t ncols;
    std::int32_t* fix_list;
    std::int32_t* fix_count;
    const char* types;
    // Step and offset of column j at 2j and 2j + 1; a step of 0 or less gives no rounding. May be
    // null.
    const double* lattice;
};

// Whether the bounds still allow the literal to be 1: a complemented one needs x able to reach 0,
// a plain one x able to reach 1.
bool can_be_one(const side_input& in, std::int64_t k) {
    const std::int32_t j = in.cols[k];
    return in.signs[k] ? in.lower[j] < 0.5 : in.upper[j] > 0.5;
}
// True for a binary whose bounds have met, at either value; the caller has to look at the sign to
// learn what the literal is.
bool fixed(const side_input& in, std::int64_t k) {
    const std::int32_t j = in.cols[k];
    return in.upper[j] - in.lower[j] < 0.5;
}

// Literal k to value lit; false on a conflict with the bounds.
bool set_literal(const side_input& in, std::int64_t k, int lit) {
    const std::int32_t j = in.cols[k];
    // Turns the literal's value into the column's. With sign 1, literal 0 means x = 1; with sign 0
    // it means x = 0.
    const double v = lit == 0 ? in.signs[k] : 1 - in.signs[k];
    if (in.lower[j] > v + 0.5 || in.upper[j] < v - 0.5) return false;
    // Already fixed at this value, as the conflict test above has passed: nothing is written and
    // the list gets no entry.
    if (in.upper[j] - in.lower[j] < 0.5) return true;
    if (in.lower_w != nullptr) {
        in.lower_w[j] = v;
        in.upper_w[j] = v;
    } else {
        // The entry encodes column and value together: j fixes it at 0, ncols + j at 1. With 100
        // columns, 7 is x7 = 0 and 107 is x7 = 1. The bounds themselves stay unchanged in this
        // mode, so later tests still read the old ones.
        in.fix_list[(*in.fix_count)++] = v == 0 ? j : in.ncols + j;
    }
    return true;
}

// One direction f of one row: f y <= f m - sum C_k l_k. y_lo and y_up are
// the trailing column's bounds, updated. Returns 1 when infeasible.
int tighten_side(const side_input& in, int f, std::int32_t y, double* y_lo, double* y_up, detclock* ticks) {
    const double c = in.c;
    // The row tolerance 1e-6 carried over to the row divided by c. For |c| = 0.5 it grows to 2e-6;
    // for |c| of 1 or more it stays 1e-6.
    const double t = 1e-6 / std::fmin(std::fabs(c), 1.0);
    const double cf = c * f;
    int kase = 0;  // 1 positive, -1 negative, 0 mixed
    // The flags tell the common sign of the literals' coefficients, and dividing by c and
    // multiplying by f flips it when c f is negative. A positive row with c = -2 and f = -1 has c
    // f = 2 and stays positive.
    if (((in.flags & kClqRowPositive) && cf > 0) || ((in.flags & kClqRowNegative) && cf < 0)) kase = 1;
    else if (((in.flags & kClqRowNegative) && cf > 0) || ((in.flags & kClqRowPositive) && cf < 0)) kase = -1;
    // The excess of f y at its smallest over f m. The row needs u + C_k <= 0 for the literal that
    // is 1, or u <= 0 when none is, so u > t means some literal with a negative C_k has to be 1.
    const double u = (f > 0 ? *y_lo : -*y_up) - f * in.m;
    const bool need_one = (in.flags & kClqRowExactlyOne) != 0 || u > t;
    // V becomes the least value the literal sum can still take. When a literal must be 1, the
    // choice "none" is not open, so V starts huge; if no literal lowers it, the test of u + V
    // below reports infeasible.
    double V = need_one ? 1e75 : 0.0;
    const std::int64_t n = in.n;
    std::uint64_t work = 0;
    if (kase == 1) {
        // Largest coefficients first: stop at the first literal that may stay.
        std::int64_t k = 0;
        // Relies on the binaries being ordered by falling absolute coefficient. With y >= 3, m =
        // 5, f = 1, c = 1 and coefficients 4, 3, 1, u is -2: the literals of 4 and 3 are set to 0,
        // and that of 1 may stay.
        for (; k < n && std::fabs(in.vals[k] / c) + u > t; ++k) {
            ++work;
            if (!set_literal(in, k, 0)) return 1;
        }
        if (k == n) {
            // Every literal is now 0, which contradicts a row that needs one of them to be 1.
            if (need_one) return 1;
        } else {
            // From the small end, the first literal that can be 1 is the cheapest choice. It
            // counts only if some literal must be 1 or this one is fixed there; otherwise all may
            // be 0 and V stays 0. In the example above a required literal gives V = 1 and y <= 4,
            // else y <= 5.
            for (std::int64_t q = n - 1; q >= 0; --q) {
                ++work;
                if (!can_be_one(in, q)) continue;
                if (need_one || fixed(in, q)) V = std::fabs(in.vals[q] / c);
                break;
            }
        }
    } else if (kase == -1) {
        std::int64_t k = 0;
        while (k < n && !can_be_one(in, k)) ++k;
        work += static_cast<std::uint64_t>(k);
        if (k < n) {
            // With negative terms the first literal that can be 1 has the largest coefficient and
            // so lowers the sum the most; if there is none, V keeps its start value.
            V = -std::fabs(in.vals[k] / c);
            if (u > t) {
                bool stopped = false;
                // A literal must make up for the excess u, so those too small for it are set to 0,
                // smallest first. With u = 3 and coefficients -5, -3, -2, the literal of -2 leaves
                // 1 and goes to 0; that of -3 suffices. Meeting another usable literal before k
                // ends the loop, since then the choice is open; reaching k first means k is the
                // only one left and must be 1.
                for (std::int64_t i = n - 1; i >= 0 && !stopped; --i) {
                    ++work;
                    if (u - std::fabs(in.vals[i] / c) > t) {
                        if (!set_literal(in, i, 0)) return 1;
                    } else if (i == k) {
                        if (!set_literal(in, k, 1)) return 1;
                        stopped = true;
                    } else if (can_be_one(in, i)) {
                        stopped = true;
                    }
                }
                if (!stopped && !set_literal(in, k, 1)) return 1;
            }
        }
    } else {
        std::int64_t candidate = -1;
        int candidates = 0;
        bool all = true;
        for (std::int64_t k = 0; k < n; ++k) {
            ++work;
            const double a = in.vals[k];
            // Substituting x = 1 - l turns a x into a - a l, so a complemented literal enters with
            // coefficient -a; the constant a belongs to the row's offset.
            const double ck = in.signs[k] ? -f * a / c : f * a / c;
            if (fixed(in, k)) {
                const std::int32_t j = in.cols[k];
                const bool one = in.signs[k] ? in.lower[j] < 0.5 : in.lower[j] >= 0.5;
                if (one) {
                    // The literal that is 1: every other one is 0.
                    V = ck;
                    // With one literal known to be 1 there is nothing left to choose, so the rule
                    // for a single remaining candidate below must not run.
                    all = false;
                    break;
                }
                continue;
            }
            V = std::fmin(V, ck);
            if (u + ck > t) {
                if (!set_literal(in, k, 0)) return 1;
            } else {
                if (candidates == 0) candidate = k;
                ++candidates;
            }
        }
        // If one literal has to be 1 and just one can still be, it is that one.
        if (all && candidates == 1 && need_one && !set_literal(in, candidate, 1)) return 1;
    }
    if (ticks != nullptr) clk_charge(ticks, work);
    // Even the best choice of literals leaves the row violated by more than the tolerance.
    if (u + V > t) return 1;
    const double z = f * in.m - V;
    // The current upper bound of f y; for f = -1 that is minus the lower bound of y. Gains of 1e-6
    // or less are dropped in the next test, so repeated passes don't creep.
    const double w = f > 0 ? *y_up : -*y_lo;
    if (!(z - w < -1e-6)) return 0;
    double bound = z * f;
    const bool upper = f > 0;
    if (in.lattice != nullptr && in.lattice[2 * y] > 0 && std::fabs(bound) < 1e20) {
        const double s = in.lattice[2 * y];
        const double o = in.lattice[2 * y + 1];
        // Moves the bound inward to a value o + s k. With s = 3 and o = 1, an upper bound of 9.2
        // becomes 7 and a lower bound of 9.2 becomes 10. The slack of 1e-5 keeps 6.9999999 from
        // falling to 4.
        bound = upper ? o + s * std::floor((bound - o) / s + 1e-5) : o + s * std::ceil((bound - o) / s - 1e-5);
    } else if (in.lattice == nullptr && in.types != nullptr && in.types[y] != 'C') {
        bound = upper ? std::floor(bound + 1e-5) : std::ceil(bound - 1e-5);
    }
    // Past the opposite bound by no more than the tolerance (u + V <= t
    // above), the row holds at that bound within its tolerance: the bound
    // proves nothing and fixes nothing. Applied, it left y's bounds crossed
    // by 5e-7, and the root read the crossing as a proof: a model whose row
    // held at y's lower bound within 1e-6 was called infeasible, or optimal
    // at whatever incumbent it had.
    if (upper ? bound < *y_lo : bound > *y_up) return 0;
    if (upper && bound < *y_up) *y_up = bound;
    if (!upper && bound > *y_lo) *y_lo = bound;
    return 0;
}

// Sorts out which directions of the row apply and runs them. A row outside the set, one without a
// binary, or one with c = 0 returns 0 and leaves the trailing outputs untouched.
int propagate_one(const clique_row_set* set, const clqrow_rows* r, std::int32_t row, int less, int greater,
                  const double* lower, const double* upper, double* lower_w, double* upper_w, std::int32_t* fix_list,
                  std::int32_t* fix_count, std::int32_t* trailing, double* ylo, double* yup, detclock* ticks) {
    const std::int32_t pos = set->row_pos[row];
    if (pos < 0) return 0;
    const std::int64_t beg = r->row_begin[row];
    const std::int64_t end = r->row_end[row];
    if (end - beg < 2) return 0;
    // The trailing column has to be the last entry of the row; the entries before it are the
    // binaries, in step with the sign bytes.
    const std::int32_t y = r->row_col[end - 1];
    const double c = r->row_val[end - 1];
    if (c == 0.0) return 0;
    *trailing = y;
    *ylo = lower[y];
    *yup = upper[y];
    const std::uint8_t flags = set->flags[pos];
    // Row 2 x + 4 y <= 10 with x complemented reads -2 l + 4 y <= 8: the offset is 2 and m = (10 -
    // 2) / 4 = 2.
    side_input in{r->row_col + beg, r->row_val + beg, set->signs + set->sign_start[pos], end - beg - 1, c,
                  (r->rhs[row] - set->offset[pos]) / c, flags, lower, upper, lower_w, upper_w, set->ncols,
                  fix_list, fix_count, r->types, r->lattice};
    const bool less_on = less && (flags & kClqRowLess);
    const bool greater_on = greater && (flags & kClqRowGreater);
    // Dividing by c turns the inequality around when c < 0, so a <= side bounds y from above for c
    // > 0 and from below for c < 0; a >= side does the reverse. The second call starts from the y
    // bounds the first one left.
    if ((less_on && c > 0) || (greater_on && c < 0))
        if (tighten_side(in, 1, y, ylo, yup, ticks)) return 1;
    if ((less_on && c < 0) || (greater_on && c > 0))
        if (tighten_side(in, -1, y, ylo, yup, ticks)) return 1;
    return 0;
}

}  // namespace

int mpre_clqrow_create(zlmenv* env, clique_row_set** out, std::int32_t ncols, std::int32_t nrows, std::int32_t count,
                       std::int64_t nsigns) {
    *out = nullptr;
    auto* s = static_cast<clique_row_set*>(mem_env_alloc(env, set_bytes(nrows, count, nsigns)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    // Only the header is cleared. The caller fills the arrays, and row_pos must hold a negative
    // value for a row outside the set, as propagation tests for that.
    std::memset(s, 0, sizeof(clique_row_set));
    s->ncols = ncols;
    s->nrows = nrows;
    s->count = count;
    s->nsigns = nsigns;
    carve(s);
    *out = s;
    return 0;
}

int mpre_clqrow_clone(zlmenv* env, clique_row_set** out, const clique_row_set* src) {
    if (int st = mpre_clqrow_create(env, out, src->ncols, src->nrows, src->count, src->nsigns); st != 0) return st;
    const std::uint64_t header = round16(sizeof(clique_row_set));
    // The header is left out because its pointers lead into the block of src; create has already
    // set the ones of the copy. The rest can go over as one piece since equal counts give an equal
    // layout.
    std::memcpy(reinterpret_cast<char*>(*out) + header, reinterpret_cast<const char*>(src) + header,
                set_bytes(src->nrows, src->count, src->nsigns) - header);
    return 0;
}

void mpre_clqrow_free(zlmenv* env, clique_row_set** set) { mem_free_env(env, set); }

int mpre_clqrow_present(const mip_solve_state* state) {
    if (state == nullptr) return 0;
    const auto* set = static_cast<const clique_row_set*>(state->clique_rows.current);
    return set != nullptr && set->count > 0 ? 1 : 0;
}

int mpre_clqrow_propagate_row(const clique_row_set* set, const clqrow_rows* rows, const double* lower,
                              const double* upper, std::int32_t row, int less_side, int greater_side,
                              std::int32_t* fix_list, std::int32_t* fix_count, std::int32_t* trailing,
                              double* trailing_lower, double* trailing_upper, int* infeasible, detclock* ticks) {
    *fix_count = 0;
    *trailing = -1;
    *infeasible = propagate_one(set, rows, row, less_side, greater_side, lower, upper, nullptr, nullptr, fix_list,
                                fix_count, trailing, trailing_lower, trailing_upper, ticks);
    return *infeasible;
}

int mpre_clqrow_propagate_row_inplace(const clique_row_set* set, const clqrow_rows* rows, std::int32_t row,
                                      int less_side, int greater_side, double* lower, double* upper,
                                      int* infeasible, detclock* ticks) {
    std::int32_t y = -1;
    double ylo = 0, yup = 0;
    *infeasible = propagate_one(set, rows, row, less_side, greater_side, lower, upper, lower, upper, nullptr,
                                nullptr, &y, &ylo, &yup, ticks);
    // y stays -1 when the row was turned away, and ylo and yup then mean nothing. Otherwise the
    // bounds are stored even if the row proved infeasible.
    if (y >= 0) {
        lower[y] = ylo;
        upper[y] = yup;
    }
    return *infeasible;
}

int mpre_clqrow_propagate_all(const clique_row_set* set, const clqrow_rows* rows, double* lower, double* upper,
                              int* infeasible, detclock* ticks) {
    *infeasible = 0;
    // One pass, not repeated until nothing changes: a row sees what the rows before it tightened,
    // but not what later ones do.
    for (std::int32_t p = 0; p < set->count && !*infeasible; ++p)
        mpre_clqrow_propagate_row_inplace(set, rows, set->rows[p], 1, 1, lower, upper, infeasible, ticks);
    return *infeasible;
}

int mpre_clqrow_root_propagate(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    const auto* set = static_cast<const clique_row_set*>(state->clique_rows.current);
    if (set == nullptr || set->count == 0) return 0;
    const auto* lattice = static_cast<const value_lattice*>(state->parts[kPartValueLattice].current);
    const clqrow_rows rows{static_cast<const std::int64_t*>(state->row_begin.current),
                           static_cast<const std::int64_t*>(state->row_end.current),
                           static_cast<const std::int32_t*>(state->row_col.current),
                           static_cast<const double*>(state->row_val.current),
                           lp->data->rhs,
                           lp->data->ctype,
                           lattice != nullptr ? lattice->entries : nullptr};
    int infeasible = 0;
    mpre_clqrow_propagate_all(set, &rows, state->global_lb, state->global_ub, &infeasible, clk_current(env));
    if (!infeasible) return 0;
    // No point is left within the global bounds, so an existing incumbent is already the best
    // solution; without one the model has none.
    return state->incumbents != nullptr && inc_has_incumbent(state->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
}

}  // namespace zelmo
