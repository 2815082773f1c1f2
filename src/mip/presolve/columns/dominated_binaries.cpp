// Dominated binary columns. Binary j dominates binary L when j costs no
// more, uses no more of any row than L does (less of a <= row, more of a >=
// row, the same of an equality), and the two cannot both be 1. Then any
// point with L = 1 has j = 0, and swapping the two keeps it feasible at no
// higher cost: L can be fixed at 0 without losing every optimum.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Marks of columns whose value something besides the rows and the linear
// cost reads: protection, quadratic terms, sets, indicators, directions.
constexpr std::int32_t kAnyTie = 0x3ffff;
constexpr std::int32_t kLongestSource = 500;
constexpr std::int32_t kFewCandidates = 20;

struct binary_sigs {
    env_array<std::int32_t> up_locks, down_locks, round;
    env_array<double> eq_hash;
    binary_sigs(zlmenv* env, std::int32_t n) : up_locks(env, n), down_locks(env, n), round(env, n), eq_hash(env, n) {}
    bool ok() const { return up_locks.p && down_locks.p && round.p && eq_hash.p; }
};

void fill_signatures(const presolve_state* ps, binary_sigs& s) {
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        s.up_locks[j] = s.down_locks[j] = 0;
        s.eq_hash[j] = 0.0;
        s.round[j] = -1;
        if (ps->col_len[j] <= 0 || ps->ctype[j] != 'B') continue;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] <= 0) continue;
            const double a = ps->mat_val[p];
            if (ps->sense[r] == 'E') {
                s.eq_hash[j] += (r + 1.0 + 1.0 / (r + 1.0)) * a;
            } else if ((ps->sense[r] == 'G' ? -a : a) > 0) {
                ++s.up_locks[j];
            } else {
                ++s.down_locks[j];
            }
        }
    }
}

double min_part(const presolve_state* ps, std::int32_t j, double a) { return a > 0 ? a * ps->lb[j] : a * ps->ub[j]; }
double max_part(const presolve_state* ps, std::int32_t j, double a) { return a > 0 ? a * ps->ub[j] : a * ps->lb[j]; }

// Row r holds j and L with coefficients aj and aL: whether both at 1
// violate it whatever the other columns do.
bool conflict(const presolve_state* ps, std::int32_t r, std::int32_t j, double aj, std::int32_t L, double aL, double t) {
    const char s = ps->sense[r];
    if (s != 'G' && ps->act_min_inf[r] == 0) {
        const double rest = ps->act_min[r] - min_part(ps, j, aj) - min_part(ps, L, aL);
        if (rest + aj + aL > ps->rhs[r] + t) return true;
    }
    if (s != 'L' && ps->act_max_inf[r] == 0) {
        const double rest = ps->act_max[r] - max_part(ps, j, aj) - max_part(ps, L, aL);
        if (rest + aj + aL < ps->rhs[r] - t) return true;
    }
    return false;
}

// The two columns' entries side by side in row order: every row allows the
// swap from L to j, and some row forbids both at 1.
bool dominates(const presolve_state* ps, std::int32_t j, std::int32_t L, double t, std::uint64_t* units) {
    const double V = t / 100;
    std::int64_t p = ps->col_beg[j], q = ps->col_beg[L];
    const std::int64_t pe = ps->col_end[j], qe = ps->col_end[L];
    bool conflicts = false;
    while (p < pe || q < qe) {
        ++*units;
        const std::int32_t rj = p < pe ? ps->row_ind[p] : INT32_MAX;
        const std::int32_t rl = q < qe ? ps->row_ind[q] : INT32_MAX;
        const std::int32_t r = std::min(rj, rl);
        const double aj = rj == r ? ps->mat_val[p++] : 0.0;
        const double aL = rl == r ? ps->mat_val[q++] : 0.0;
        if (ps->row_len[r] <= 0) continue;
        const double d = aj - aL;
        const char s = ps->sense[r];
        if ((s == 'L' && d > V) || (s == 'G' && d < -V) || (s == 'E' && std::fabs(d) > V)) return false;
        if (rj == r && rl == r && !conflicts) conflicts = conflict(ps, r, j, aj, L, aL, t);
    }
    return conflicts;
}

// The shortest active row of j that limits j from above, or -1.
std::int32_t source_row(const presolve_state* ps, std::int32_t j) {
    std::int32_t best = -1;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        const double a = ps->mat_val[p];
        const char s = ps->sense[r];
        if (ps->row_len[r] <= 0) continue;
        if (!(s == 'E' || (s == 'L' && a > 0) || (s == 'G' && a < 0))) continue;
        if (best < 0 || ps->row_len[r] < ps->row_len[best]) best = r;
    }
    return best;
}

}  // namespace

int mpre_dominated_binaries(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr) return 0;
    const std::int32_t n = ps->orig_cols;
    binary_sigs sig(env, n);
    if (!sig.ok()) return ZLMERR_NO_MEMORY;
    fill_signatures(ps, sig);
    const double t = ps->feas_tol;
    const double sense = ps->obj_sense;
    std::uint64_t limit = 10 * static_cast<std::uint64_t>(n) + 100000, w = 0, units = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_len[j] > 0) limit += static_cast<std::uint64_t>(ps->col_len[j]);
    int rc = 0;
    for (std::int32_t j = 0; j < n && rc == 0 && w < limit; ++j) {
        if (ps->col_len[j] <= 0 || ps->ctype[j] != 'B' || ps->ub[j] != 1.0) continue;
        w += static_cast<std::uint64_t>(ps->col_len[j]);
        double lo = 0.0, hi = 0.0;
        pre_single_column_implied_bounds(ps, j, 'C', 0, ps->lb, ps->ub, &lo, &hi, 0, pre_counter(env));
        if (hi > 1.0 + t) continue;
        const std::int32_t R = source_row(ps, j);
        if (R < 0 || ps->row_len[R] > kLongestSource) continue;
        w += static_cast<std::uint64_t>(ps->row_len[R]);
        std::int32_t found = 0;
        for (std::int64_t p = ps->row_beg[R]; p < ps->row_end[R]; ++p) {
            const std::int32_t L = ps->rw_col_ind[p];
            if (L == j || ps->col_len[L] <= 0 || ps->ctype[L] != 'B' || ps->lb[L] != 0.0) continue;
            if (std::fabs(sig.eq_hash[L] - sig.eq_hash[j]) >= t || (ps->obj[j] - ps->obj[L]) * sense >= 1e-10) continue;
            if (sig.up_locks[j] > sig.up_locks[L] || sig.down_locks[j] < sig.down_locks[L]) continue;
            sig.round[L] = 0;
            ++found;
        }
        // Too many candidates: keep those that also use no more of j's
        // further limiting rows, one row per round.
        std::int32_t round = 0;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j] && found > kFewCandidates; ++p) {
            const std::int32_t r = ps->row_ind[p];
            const double a = ps->mat_val[p];
            const char s = ps->sense[r];
            if (r == R || ps->row_len[r] <= 0 || !((s == 'L' && a > 0) || (s == 'G' && a < 0))) continue;
            const double sg = s == 'G' ? -1.0 : 1.0;
            found = 0;
            for (std::int64_t q = ps->row_beg[r]; q < ps->row_end[r]; ++q) {
                const std::int32_t L = ps->rw_col_ind[q];
                if (sig.round[L] == round && (a - ps->rw_val[q]) * sg < t) sig.round[L] = round + 1, ++found;
            }
            w += static_cast<std::uint64_t>(ps->row_len[r]);
            ++round;
        }
        for (std::int64_t p = ps->row_beg[R]; p < ps->row_end[R] && rc == 0; ++p) {
            const std::int32_t L = ps->rw_col_ind[p];
            if (L == j || sig.round[L] != round || ps->col_len[L] <= 0) continue;
            if ((ps->obj[j] - ps->obj[L]) * sense > 1e-10) continue;
            if (ps->col_aux != nullptr && ((ps->col_aux[j] | ps->col_aux[L]) & kAnyTie) != 0) continue;
            if (dominates(ps, j, L, t, &units)) {
                rc = pre_fix_column(env, ps, L, 0.0);
                if (rc == 0) rc = pre_fix_column_at_bound(env, ps, L, 0);
                ps->ub[L] = 0.0;
            }
            w += static_cast<std::uint64_t>(ps->col_len[j] > 0 ? ps->col_len[j] : 0) + 2;
        }
        for (std::int64_t p = ps->row_beg[R]; p < ps->row_end[R]; ++p) sig.round[ps->rw_col_ind[p]] = -1;
    }
    clk_charge(pre_counter(env), w + units);
    return rc;
}

}  // namespace zelmo
