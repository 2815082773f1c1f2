// One row sum a_k x_k <= b strengthened over the column bounds and types:
// fixed columns go into the rhs, a row that always holds is cleared, and
// the passes reduce or raise coefficients of integer columns, rewrite rows
// that only a few terms can satisfy as cardinality rows, remove slack and
// round the rhs to the common step of integral coefficients.
#include "mip/cuts/generators/cut_tighten.hpp"

#include <cmath>
#include <cstdint>

#include <algorithm>

#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/value_lattice.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamTightenOn = 2084;
constexpr double kInf = 1e20;
constexpr int kMaxPasses = 20;

// One side's activity bound of the row as it stands, with the units its
// computation charged: the passes ask for the same side of an unchanged row
// several times over (a pass that changes nothing asks five times), and a
// repeated question is answered from here at the same charge.
struct activity_memo {
    bool valid = false;
    double sum = 0.0;
    std::int32_t inf = 0;
    std::uint64_t units = 0;
};

struct row_view {
    const char* types;
    const double* lb;
    const double* ub;
    std::int32_t* n;
    double* rhs;
    std::int32_t* ind;
    double* val;
    std::int32_t* comp;
    std::uint64_t work;
    detclock* ticks;
    activity_memo memo[2] = {};  // minimum, maximum
    int all_int = -1;            // whether every term is integer, -1 unknown
};

// Every change to the terms calls this; the rhs is no part of an activity.
void terms_changed(row_view& r) {
    r.memo[0].valid = r.memo[1].valid = false;
    r.all_int = -1;
}

bool integer_col(const row_view& r, std::int32_t j) { return r.types != nullptr && r.types[j] != 'C'; }

// Maximum (upper = true) or minimum activity and the number of infinite
// contributions (the count stops at 2).
double activity(row_view& r, bool upper, int* ninf) {
    activity_memo& m = r.memo[upper ? 1 : 0];
    if (!m.valid) {
        detclock units{};
        units.shift = 0;
        mpre_row_activity_bound(*r.n, r.ind, r.val, r.lb, r.ub, upper ? 1 : 0, &m.sum, &m.inf, &units);
        m.units = clk_count(&units);
        m.valid = true;
    }
    if (r.ticks != nullptr) clk_charge(r.ticks, m.units);
    *ninf = m.inf;
    return upper ? -m.sum : m.sum;
}

// Keeps the terms that pass keep(k), in order, companions in step.
template <class Keep>
void compact(row_view& r, Keep keep) {
    std::int32_t m = 0;
    for (std::int32_t k = 0; k < *r.n; ++k) {
        if (!keep(k)) continue;
        r.ind[m] = r.ind[k];
        r.val[m] = r.val[k];
        if (r.comp != nullptr) r.comp[m] = r.comp[k];
        ++m;
    }
    r.work += static_cast<std::uint64_t>(*r.n);
    *r.n = m;
    terms_changed(r);
}

// The fractional rounding rule: a rhs between two multiples of g moves
// down to the lower one, unless the quotient sits just below an integer.
bool round_rhs(double g, double* rhs) {
    const double K = *rhs / g;
    const double f = K - std::floor(K);
    if (f > 1e-10 && 1 - f > 1e-5 && 1 - f > 1e-6 * std::fabs(K)) {
        *rhs = g * std::floor(K);
        return true;
    }
    return false;
}

bool all_integer(row_view& r) {
    if (r.all_int < 0) {
        r.all_int = 1;
        for (std::int32_t k = 0; k < *r.n && r.all_int == 1; ++k)
            if (!integer_col(r, r.ind[k])) r.all_int = 0;
    }
    return r.all_int == 1;
}

double min_abs(const row_view& r) {
    double m = kInf;
    for (std::int32_t k = 0; k < *r.n; ++k) m = std::fmin(m, std::fabs(r.val[k]));
    return m;
}

// P1: every term integer, every coefficient above half the excess: any
// two moves away from the maximum satisfy the row, a big term alone does.
bool two_level(row_view& r, double eps) {
    int ninf = 0;
    const double maxact = activity(r, true, &ninf);
    if (ninf != 0 || *r.n < 2 || !all_integer(r)) return false;
    const double d = maxact - *r.rhs;
    const double F = min_abs(r);
    if (!(d >= eps && F < d - 100 * eps && F > d / 2 - eps / 100 && std::fabs(F - 1) > 1e-10)) return false;
    bool uniform = true;
    for (std::int32_t k = 1; k < *r.n && uniform; ++k)
        uniform = std::fabs(std::fabs(r.val[k]) - std::fabs(r.val[0])) <= 1e-10;
    if (uniform) return false;
    terms_changed(r);
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const double mag = std::fabs(r.val[k]) >= d - eps ? 2.0 : 1.0;
        r.val[k] = r.val[k] > 0 ? mag : -mag;
    }
    *r.rhs = activity(r, true, &ninf) - 2;
    return true;
}

// P2: an integer coefficient beyond the excess d does no more than d.
bool reduce_coefs(row_view& r, double eps, double eps1) {
    int ninf = 0;
    const double maxact = activity(r, true, &ninf);
    if (ninf != 0) return false;
    const double d = maxact - *r.rhs;
    if (!(d >= eps1)) return false;
    double E = all_integer(r) ? min_abs(r) : 0;
    if (E > d / 2 + 1e-10) E = 0;
    bool changed = false;
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const std::int32_t j = r.ind[k];
        if (!integer_col(r, j)) continue;
        const double a = r.val[k], mag = std::fabs(a);
        double D;
        if (mag > d + eps) D = d;
        else if (mag < d - 100 * eps && mag + E > d + 100 * eps) D = d - E;
        else continue;
        if (a > 0) {
            r.val[k] = D;
            *r.rhs += (D - a) * r.ub[j];
        } else {
            r.val[k] = -D;
            *r.rhs += (-D - a) * r.lb[j];
        }
        changed = true;
    }
    if (changed) terms_changed(r);
    return changed;
}

// P3: every term integer: a coefficient that one unit of itself plus one
// of the smallest exceeds the room d' is raised to d'.
bool raise_coefs(row_view& r, double eps) {
    if (*r.n == 0 || !all_integer(r)) return false;
    int ninf = 0;
    const double minact = activity(r, false, &ninf);
    if (ninf != 0) return false;
    double w = kInf;
    for (std::int32_t k = 0; k < *r.n; ++k)
        if (std::fabs(r.val[k]) > 0) w = std::fmin(w, std::fabs(r.val[k]));
    const double dp = *r.rhs - minact;
    bool changed = false;
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const std::int32_t j = r.ind[k];
        const double a = r.val[k], mag = std::fabs(a);
        if (!(mag < dp - eps && mag + w > dp + 100 * eps)) continue;
        if (a > 0) {
            r.val[k] = dp;
            *r.rhs += (dp - a) * r.lb[j];
        } else {
            r.val[k] = -dp;
            *r.rhs += (-dp - a) * r.ub[j];
        }
        changed = true;
    }
    if (changed) terms_changed(r);
    return changed;
}

// P4: when the small terms together cannot make up the excess, the row
// says that one big term leaves its maximising bound.
bool cardinality(row_view& r, double eps) {
    int ninf = 0;
    const double maxact = activity(r, true, &ninf);
    if (ninf != 0) return false;
    const double d = maxact - *r.rhs;
    if (d < eps) {
        const bool was = *r.n != 0 || *r.rhs != 0;
        terms_changed(r);
        *r.n = 0;
        *r.rhs = 0;
        return was;
    }
    double T = 0;
    bool small_any = false;
    std::int32_t Y = 0;
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const std::int32_t j = r.ind[k];
        const double mag = std::fabs(r.val[k]);
        if (!integer_col(r, j) || mag < d - eps) {
            small_any = true;
            T += mag * (r.ub[j] - r.lb[j]);
        } else if (mag > d + eps) {
            ++Y;
        }
    }
    if (!(T < d - 100 * eps && (small_any || Y > 0))) return false;
    compact(r, [&](std::int32_t k) { return integer_col(r, r.ind[k]) && std::fabs(r.val[k]) >= d - eps; });
    for (std::int32_t k = 0; k < *r.n; ++k) r.val[k] = r.val[k] > 0 ? 1.0 : -1.0;
    terms_changed(r);
    *r.rhs = activity(r, true, &ninf) - 1;
    return true;
}

// P5: the big terms give up what the small ones can never use.
bool remove_slack(row_view& r, double eps) {
    int ninf = 0;
    const double minact = activity(r, false, &ninf);
    if (ninf != 0) return false;
    const double dp = *r.rhs - minact;
    double S = 0;
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const std::int32_t j = r.ind[k];
        const double mag = std::fabs(r.val[k]);
        if (!integer_col(r, j) || mag < dp - eps) S += (r.ub[j] - r.lb[j]) * mag;
    }
    const double delta = S == 0 ? 0 : dp - std::fmax(S, 0.1);
    if (!(delta > 100 * eps)) return false;
    terms_changed(r);
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const std::int32_t j = r.ind[k];
        const double mag = std::fabs(r.val[k]);
        if (!integer_col(r, j) || mag < dp - eps) continue;
        if (r.val[k] > 0) {
            r.val[k] -= delta;
            *r.rhs -= delta * r.lb[j];
        } else {
            r.val[k] += delta;
            *r.rhs += delta * r.ub[j];
        }
    }
    *r.rhs -= delta;
    return true;
}

// A multiplier's rounding of one row: the fractional part of the scaled
// rhs and, term by term, of each scaled coefficient, handed to the caller's
// sum as it is met (terms with no fraction are skipped); false when the
// multiplier is to be rejected. Fractional parts are allowed only on
// binaries, where the rounding arguments hold (a term that can move by more
// than one unit would break them). One pass serves both the test and the
// caller's sums, which the callers drop when the test fails.
template <class Sum>
bool scaled_fractions(const row_view& r, double m, double* f0, Sum sum) {
    const double mb = m * *r.rhs;
    if (!(std::fabs(mb) < 2.1e9)) return false;
    *f0 = mb - std::floor(mb + 1e-10);
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const double s = m * r.val[k];
        if (!(std::fabs(s) <= 2.1e9)) return false;
        const double f = s - std::floor(s + 1e-10);
        if (std::fabs(f) <= 1e-10) continue;
        if (r.types == nullptr || r.types[r.ind[k]] != 'B') return false;
        sum(f);
    }
    return true;
}

// Writes the rounded row: floor(m a + 1e-10) plus the extra of each
// fractional term, rhs floor(m b + 1e-10), near-zero terms removed.
template <class Extra>
void apply_rounding(row_view& r, double m, Extra extra) {
    for (std::int32_t k = 0; k < *r.n; ++k) {
        const double s = m * r.val[k];
        const double f = s - std::floor(s + 1e-10);
        r.val[k] = std::floor(s + 1e-10) + (std::fabs(f) > 1e-10 ? extra(f) : 0.0);
    }
    *r.rhs = std::floor(m * *r.rhs + 1e-10);
    compact(r, [&](std::int32_t k) { return std::fabs(r.val[k]) > 1e-10; });
}

}  // namespace

void cut_round_row(double eps, std::int32_t* nnz, double* rhs, std::int32_t* ind, double* val,
                   std::int32_t* companion, const char* types, int* changed, detclock* ticks) {
    row_view r{types, nullptr, nullptr, nnz, rhs, ind, val, companion, 0, ticks};
    if (*nnz < 2) return;
    // Candidate multipliers: the small bases and the multiples of each that
    // push the rhs's fractional part towards one half or a whole step.
    double cand[16];
    int nc = 0;
    cand[nc++] = 1.0;
    for (int p = 1; p <= 5; ++p) {
        const double c = 1.0 / p;
        if (p > 1 && nc < 15) cand[nc++] = c;
        const double cb = c * *rhs;
        const double f = cb - std::floor(cb + 1e-10);
        if (!(f > eps)) continue;
        if (f < 1.0 / 3 - eps && nc < 15) cand[nc++] = c * std::fmin(20.0, std::trunc(0.5 / f + 0.5));
        if (f < 0.5 - eps && nc < 15) cand[nc++] = c * std::fmin(20.0, std::floor((1 - 10 * eps) / f));
    }
    std::sort(cand, cand + nc);
    int kept = 0;
    for (int q = 0; q < nc; ++q) {
        if (q + 1 < nc && cand[q + 1] - cand[q] < 1e-10) continue;
        if (cand[q] > 0) cand[kept++] = cand[q];
    }
    std::uint64_t work = 0;
    // Integral rounding: down terms lose their fraction, up terms gain the
    // rest to the next integer; on binaries the row moves by less than the
    // distance from the rhs to the next integer, so its integer value stays
    // at most floor(m b).
    for (int q = 0; q < kept; ++q) {
        const double m = cand[q];
        double f0 = 0;
        work += 3 * static_cast<std::uint64_t>(*nnz);
        double T = 0, U = 0;
        // f0 is set before the first term is summed.
        const bool fits = scaled_fractions(r, m, &f0, [&](double f) {
            if (1 + f0 - f <= 0.999) {
                T += 1 - f;
                U += 1 - f;
            } else {
                T += f;
            }
        });
        if (!fits) continue;
        if (!(T > 0.001 && U + f0 < 0.999 && U + f0 > T - 1e-10)) continue;
        apply_rounding(r, m, [&](double f) { return 1 + f0 - f <= 0.999 ? 1.0 : 0.0; });
        *changed = 1;
    }
    // Half rounding: fractions at least f0 become one half, smaller ones
    // go; the row's value moves down and lands on a multiple of one half,
    // which with f0 >= 1/2 cannot exceed floor(m b) unless it already did.
    for (int p = 1; p <= 5; ++p) {
        double m = 1.0 / p;
        double f0 = m * *rhs - std::floor(m * *rhs + 1e-10);
        if (f0 > eps && f0 < 0.5 - eps) {
            m *= std::fmin(20.0, std::ceil((10 * eps + 0.5) / f0));
            f0 = m * *rhs - std::floor(m * *rhs + 1e-10);
        }
        if (!(f0 >= 0.5)) continue;
        work += 3 * static_cast<std::uint64_t>(*nnz);
        double T = 0;
        if (!scaled_fractions(r, m, &f0, [&](double f) { T += f < f0 + eps ? f : f - 0.5; })) continue;
        if (!(T > 0.001 && f0 < 0.999 && f0 > T - 1e-10)) continue;
        apply_rounding(r, m, [&](double f) { return f >= f0 + eps ? 0.5 : 0.0; });
        *changed = 1;
    }
    if (ticks != nullptr) clk_charge(ticks, work + r.work);
}

int cut_tighten_row(zlmenv* env, const char* types, const double* lb, const double* ub, int mode,
                    std::int32_t* nnz, double* rhs, std::int32_t* ind, double* val, std::int32_t* companion,
                    int* status_out) {
    int status = 0;
    if (status_out != nullptr) *status_out = 0;
    if (mode <= 0 || param_int(env, kParamTightenOn) == 0) return 0;
    if (mode == 5) mode = 3;
    const bool rounding = mode == 3 || mode == 4;
    bool passes = false;  // the row reached the tightening passes
    const double eps = param_dbl(env, kParamEpRhs);
    row_view r{types, lb, ub, nnz, rhs, ind, val, companion, 0, clk_current(env)};
    // Fixed columns sit at their lower bound.
    compact(r, [&](std::int32_t k) {
        const std::int32_t j = ind[k];
        if (ub[j] - lb[j] >= 1e-10) return true;
        *rhs -= lb[j] * val[k];
        return false;
    });
    int ninf = 0;
    const double maxact = activity(r, true, &ninf);
    if (ninf == 0 && *rhs + eps > maxact) {
        *nnz = 0;
        *rhs = 0;
        status = 1;
    } else if (*nnz == 1 && integer_col(r, ind[0])) {
        const double g = mpre_coef_gcd(1, val, r.ticks, 1e-10);
        if (g > 0 && round_rhs(g, rhs)) status = 1;
    } else if (mode >= 2 && *nnz > 1) {
        passes = true;
        // Rows already a multiple of an integral row need no passes.
        std::int32_t first = -1;
        for (std::int32_t k = 0; k < *nnz && first < 0; ++k)
            if (integer_col(r, ind[k])) first = k;
        bool canonical = first < 0;
        if (!canonical) {
            const double G = std::fabs(val[first]);
            canonical = true;
            for (std::int32_t k = 0; k < *nnz && canonical; ++k)
                if (integer_col(r, ind[k])) canonical = std::fabs(std::fabs(val[k]) - G) <= 1e-10;
            const double t = std::floor(*rhs / G + 1e-10);
            canonical = canonical && std::fabs(*rhs / G) < 2.1e9 && std::fabs(*rhs - G * t) < 1e-10;
        }
        const double eps1 = std::fmax(0.01, eps);
        passes = !canonical;
        for (int pass = 0; pass < kMaxPasses && !canonical; ++pass) {
            bool changed = two_level(r, eps);
            changed |= reduce_coefs(r, eps, eps1);
            changed |= raise_coefs(r, eps);
            changed |= cardinality(r, eps);
            changed |= remove_slack(r, eps);
            if (*nnz > 0 && all_integer(r)) {
                if (rounding) {
                    int rounded = 0;
                    cut_round_row(eps, nnz, rhs, ind, val, companion, types, &rounded, r.ticks);
                    if (rounded) {
                        terms_changed(r);
                        changed = true;
                        status = 3;
                    }
                }
                const double g = *nnz > 0 ? mpre_coef_gcd(*nnz, val, r.ticks, 1e-10) : 0.0;
                if (g > 0) changed |= round_rhs(g, rhs);
            }
            if (!changed) break;
            status = std::max(status, 2);
        }
    }
    if (std::fabs(*rhs) < 1e-13) *rhs = 0;
    // The sub-MIP step against the row itself: the child problem is a copy
    // made before the cut changes, so the row may serve as both.
    if (mode == 4 && passes && *nnz > 1) {
        int improved = 0;
        const double source_rhs = *rhs;
        if (cut_submip_tighten(env, types, lb, ub, nnz, rhs, source_rhs, ind, val, *nnz, ind, val, companion,
                               &improved) == 0 &&
            improved > 0)
            status = 4;
    }
    clk_charge_env(env, r.work + 2 * static_cast<std::uint64_t>(*nnz));
    if (status_out != nullptr) *status_out = status;
    return status;
}

}  // namespace zelmo
