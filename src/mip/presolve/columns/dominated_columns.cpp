// Dominated integer columns. Column y can move one unit towards a bound at
// no cost when a partner k, moved one unit its own way, makes good every row
// y's move hurts and hurts no row y's move does not pay for. Moving y alone
// is then also safe whenever k cannot move: k sits where it eases every
// such row. Repeating the unit steps takes any point to y at that bound, so
// y is fixed there without losing every optimum. Row signatures (which rows
// limit an increase or a decrease, tight or not) reject most pairs before
// the entry-by-entry walk.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// row_side bits: the row's sides, then the marks of the column under test.
constexpr std::uint8_t kLeSide = 1;
constexpr std::uint8_t kGeSide = 2;
constexpr std::uint8_t kHurtTight = 4;
constexpr std::uint8_t kHurt = 8;
constexpr std::uint8_t kHelps = 16;
constexpr std::int32_t kLongestSource = 2000;

// Signature classes: tight rows limiting an increase (P) or a decrease (N),
// other rows limiting an increase (Q) or a decrease (R).
enum sig_class { kP, kN, kQ, kR };

struct col_sig {
    std::uint64_t mask[4];
    std::int32_t count[4];
};

bool integral_column(const presolve_state* ps, std::int32_t j) {
    return (ps->ctype[j] == 'B' || ps->ctype[j] == 'I') && ps->col_len[j] > 0 &&
           (ps->col_aux == nullptr || ps->col_aux[j] == 0) && ps->ub[j] - ps->lb[j] > 1e-10;
}

void add_class(col_sig& s, sig_class c, std::int32_t r) {
    s.mask[c] |= std::uint64_t{1} << (r % 32);
    ++s.count[c];
}

void signature(const presolve_state* ps, const std::uint8_t* side, std::int32_t j, col_sig& s) {
    s = {};
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        const double a = ps->mat_val[p];
        if ((side[r] & kLeSide) != 0) {
            const bool tight = mpre_le_side_tight(ps->act_max_inf[r], ps->act_max[r], ps->rhs[r], std::fabs(a)) != 0;
            add_class(s, tight ? (a > 0 ? kP : kN) : (a > 0 ? kQ : kR), r);
        }
        if ((side[r] & kGeSide) != 0) {
            const bool tight = mpre_ge_side_tight(ps->act_min_inf[r], ps->act_min[r], ps->rhs[r], std::fabs(a)) != 0;
            add_class(s, tight ? (a > 0 ? kN : kP) : (a > 0 ? kR : kQ), r);
        }
    }
}

struct dominance_work {
    presolve_state* ps;
    std::uint8_t* side;
    double* mark_val;
    col_sig* sig;        // per column; valid for candidates
    std::uint8_t* cand;  // 1 for candidates
    std::uint64_t units;
};

// Marks the rows of y for the move of one unit towards the bound of sign e:
// mark_val holds minus the activity change of the move.
void mark_rows(dominance_work& w, std::int32_t y, double e) {
    const presolve_state* ps = w.ps;
    for (std::int64_t p = ps->col_beg[y]; p < ps->col_end[y]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if ((w.side[r] & (kLeSide | kGeSide)) == 0) continue;
        const double v = ps->mat_val[p] * e;
        w.mark_val[r] = v;
        if ((w.side[r] & kLeSide) != 0) {
            if (v >= 0) w.side[r] |= kHelps;
            else w.side[r] |= ps->act_max_inf[r] == 0 && ps->act_max[r] + v <= ps->rhs[r] + 1e-10 ? kHurtTight : kHurt;
        }
        if ((w.side[r] & kGeSide) != 0) {
            if (v <= 0) w.side[r] |= kHelps;
            else w.side[r] |= ps->act_min_inf[r] == 0 && ps->act_min[r] + v >= ps->rhs[r] - 1e-10 ? kHurtTight : kHurt;
        }
    }
    w.units += 4 * static_cast<std::uint64_t>(ps->col_end[y] - ps->col_beg[y]);
}

void clear_rows(dominance_work& w, std::int32_t y) {
    for (std::int64_t p = w.ps->col_beg[y]; p < w.ps->col_end[y]; ++p) {
        const std::int32_t r = w.ps->row_ind[p];
        w.side[r] &= kLeSide | kGeSide;
        w.mark_val[r] = 0.0;
    }
}

// k moved one unit in direction c: it eases every row y's move hurts (u of
// them) and hurts only rows y's move pays for.
bool partner_covers(dominance_work& w, std::int32_t k, double c, std::int32_t u) {
    const presolve_state* ps = w.ps;
    std::int32_t h = 0;
    for (std::int64_t p = ps->col_beg[k]; p < ps->col_end[k]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        const std::uint8_t s = w.side[r];
        if ((s & (kLeSide | kGeSide)) == 0) continue;
        ++w.units;
        const double d = ps->mat_val[p] * c;  // activity change of k's move
        if ((s & (kHurtTight | kHurt)) != 0) {
            if ((s & kLeSide) != 0 && !(d < 0 && ps->act_max_inf[r] == 0 && ps->act_max[r] + d <= ps->rhs[r] + 1e-10))
                return false;
            if ((s & kGeSide) != 0 && !(d > 0 && ps->act_min_inf[r] == 0 && ps->act_min[r] + d >= ps->rhs[r] - 1e-10))
                return false;
            ++h;
            continue;
        }
        const bool hurts = ((s & kLeSide) != 0 && d > 0) || ((s & kGeSide) != 0 && d < 0);
        if (!hurts) continue;
        if ((s & kHelps) == 0) return false;
        if ((s & kLeSide) != 0 && w.mark_val[r] - d < -1e-10) return false;
        if ((s & kGeSide) != 0 && w.mark_val[r] - d > 1e-10) return false;
    }
    return h == u;
}

bool subset(std::uint64_t a, std::uint64_t b) { return (a & ~b) == 0; }

// Whether some partner in y's blocking row lets y go to the bound of
// direction d (0 upper, 1 lower).
bool dominated(dominance_work& w, std::int32_t y, int d) {
    const presolve_state* ps = w.ps;
    const double e = d == 0 ? -1.0 : 1.0;
    std::int32_t X = -1;
    for (std::int64_t p = ps->col_beg[y]; p < ps->col_end[y]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        const double v = ps->mat_val[p] * e;
        const bool blocks = ((w.side[r] & kLeSide) != 0 && v < 0) || ((w.side[r] & kGeSide) != 0 && v > 0);
        if (!blocks || ps->row_len[r] > kLongestSource) continue;
        if (X < 0 || ps->row_len[r] < ps->row_len[X]) X = r;
    }
    if (X < 0) return false;
    const col_sig& sy = w.sig[y];
    const std::uint64_t U = d == 0 ? sy.mask[kP] | sy.mask[kQ] : sy.mask[kN] | sy.mask[kR];
    const std::int32_t u = d == 0 ? sy.count[kP] + sy.count[kQ] : sy.count[kN] + sy.count[kR];
    const std::uint64_t O = d == 0 ? sy.mask[kR] : sy.mask[kQ];
    const std::int32_t o = d == 0 ? sy.count[kR] : sy.count[kQ];
    const double pc = ps->obj[y] * ps->obj_sense * e;
    // The rows y's move hurts, counted as the walk counts them.
    std::int32_t hurt = 0;
    bool marked = false, found = false;
    for (std::int64_t p = ps->row_beg[X]; p < ps->row_end[X] && !found; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (k == y || w.cand[k] == 0 || !integral_column(ps, k)) continue;
        const double q = ps->obj[k] * ps->obj_sense;
        for (const double c : {-1.0, 1.0}) {
            const col_sig& sk = w.sig[k];
            const sig_class same = c < 0 ? kP : kN, other = c < 0 ? kR : kQ;
            if (pc - c * q < -1e-10 || u > sk.count[same] || !subset(U, sk.mask[same])) continue;
            if (o < sk.count[other] || !subset(sk.mask[other], O)) continue;
            if (!marked) {
                mark_rows(w, y, e);
                marked = true;
                for (std::int64_t t = ps->col_beg[y]; t < ps->col_end[y]; ++t)
                    hurt += (w.side[ps->row_ind[t]] & (kHurtTight | kHurt)) != 0;
            }
            if (partner_covers(w, k, c, hurt)) {
                found = true;
                break;
            }
        }
    }
    if (marked) clear_rows(w, y);
    return found;
}

}  // namespace

int mpre_le_side_tight(std::int32_t max_inf, double max_act, double rhs, double a) {
    return max_inf == 0 && max_act - a <= rhs + 1e-10 ? 1 : 0;
}

int mpre_ge_side_tight(std::int32_t min_inf, double min_act, double rhs, double a) {
    return min_inf == 0 && min_act + a >= rhs - 1e-10 ? 1 : 0;
}

int mpre_dominated_columns(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr) return 0;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols - ps->tail_count;
    if (n <= 0) return 0;
    env_array<std::uint8_t> side(env, m), cand(env, n);
    env_array<double> mark_val(env, m);
    env_array<col_sig> sig(env, n);
    if (side.p == nullptr || cand.p == nullptr || mark_val.p == nullptr || sig.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t r = 0; r < m; ++r) {
        const char s = ps->sense[r];
        side[r] = ps->row_len[r] <= 0 ? 0 : s == 'L' ? kLeSide : s == 'G' ? kGeSide : s == 'E' ? kLeSide | kGeSide : 0;
        mark_val[r] = 0.0;
    }
    dominance_work w = {ps, side.p, mark_val.p, sig.p, cand.p, 2 * static_cast<std::uint64_t>(m)};
    for (std::int32_t j = 0; j < n; ++j) {
        cand[j] = integral_column(ps, j) ? 1 : 0;
        if (cand[j] != 0) signature(ps, side.p, j, sig[j]);
        w.units += 2 + static_cast<std::uint64_t>(ps->col_len[j] > 0 ? ps->col_len[j] : 0);
    }
    // The budget shrinks with the success rate: a pass that rarely fixes
    // anything stops early.
    const double budget = 1000.0 * n + 1e7;
    const std::uint64_t start = w.units;
    std::int64_t attempts = 0, fixed = 0;
    int rc = 0;
    for (std::int32_t y = 0; y < n && rc == 0; ++y) {
        if (attempts > 0) {
            const double factor = std::min(100.0, (20.0 * fixed + 1.0) / attempts + 0.01);
            if (static_cast<double>(w.units - start) > factor * budget) break;
        }
        if (cand[y] == 0 || !integral_column(ps, y)) continue;
        const double cost = ps->obj[y] * ps->obj_sense;
        for (int d = 0; d < 2 && rc == 0; ++d) {
            if (d == 0 ? !(ps->ub[y] < kPreInf && cost <= 0) : !(ps->lb[y] > -kPreInf && cost >= 0)) continue;
            ++attempts;
            if (!dominated(w, y, d)) continue;
            const double target = d == 0 ? ps->ub[y] : ps->lb[y];
            rc = pre_fix_column(env, ps, y, target);
            if (rc == 0) rc = pre_fix_column_at_bound(env, ps, y, d == 0 ? 1 : 0);
            ps->lb[y] = ps->ub[y] = target;
            cand[y] = 0;
            ++fixed;
            break;
        }
    }
    clk_charge(pre_counter(env), w.units);
    return rc;
}

}  // namespace zelmo
