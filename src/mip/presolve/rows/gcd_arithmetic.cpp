// Common steps of coefficient lists: an exact integer Euclid for whole
// values and multiples of 1/300, else a real Euclid in extended precision
// whose answer is verified against every value.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/value_lattice.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Scaled values at or beyond this no longer fit the 32-bit integer Euclid.
constexpr double kIntegerLimit = 2.1e9;
// Absolute tolerance shared by the whole-number tests, the cut below which a coefficient counts as
// zero, and the snapping in mpre_lattice_reduce.
constexpr double kWholeTol = 1e-10;
// A real step this small is noise rather than a common step.
constexpr double kSmallestRealStep = 1e-4;
// Bounds the real Euclid when a caller passes a tolerance of 0 and the
// remainders never quite vanish.
constexpr int kRealEuclidSteps = 256;

// Adding the tolerance inside the floor accepts misses on both sides: 2.99999999999 floors to 3
// and leaves a tiny negative difference, 3.00000000005 leaves 5e-11.
bool near_whole(double v) { return v - std::floor(v + kWholeTol) <= kWholeTol; }

// Expects nonnegative input. Each reducing round leaves the old b in a and the remainder in b: (6,
// 4) becomes (4, 2), then (2, 0), and 2 is returned.
std::int64_t int_gcd(std::int64_t a, std::int64_t b) {
    while (b > 0) {
        if (a < b) std::swap(a, b);
        else {
            a %= b;
            std::swap(a, b);
        }
    }
    return a;
}

// The largest x of which m and h are both (near) multiples, or a value of
// 1e-4 or less when the Euclid runs into noise.
long double real_euclid(long double m, long double h, double tol) {
    // Both inputs must be positive. With 0.75 and 0.5 the pair goes to (0.5, 0.25), then (0.25,
    // 0), and 0.25 is the step. A remainder within tol counts as zero, so the answer is only
    // approximate and the caller checks it against the values.
    long double x = m, y = h;
    for (int it = 0; it < kRealEuclidSteps; ++it) {
        while (x <= y) y -= std::max(std::floor(y / x), 1.0L) * x;
        if (y <= tol) return x;
        std::swap(x, y);
    }
    // Running out of rounds yields 0, which also ends the caller's loop and leaves its result at
    // 0.
    return 0.0L;
}

}  // namespace

// Signs are ignored, and a return of 0 means that no common step was established, so callers must
// test for it before dividing.
double mpre_coef_gcd(std::int64_t count, const double* values, detclock* counter, double tol) {
    if (count <= 0) return 0.0;
    if (counter == nullptr) counter = clk_dummy_counter();
    double lo = 1e75, hi = 0.0;
    bool integral = true, in_300ths = true;
    // Scaling by 300 scales the error of a value as well, so the tolerance grows with it.
    const double t300 = 300.0 * kWholeTol;
    for (std::int64_t k = 0; k < count; ++k) {
        const double a = std::fabs(values[k]);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        integral = integral && near_whole(a);
        const double y = 300.0 * a;
        in_300ths = in_300ths && y - std::floor(y + t300) <= t300;
    }
    std::uint64_t work = static_cast<std::uint64_t>(count);
    double result = 0.0;
    // Values that all agree are their own step, whatever their fraction: 2.7182 and -2.7182 give
    // 2.7182. Requiring lo > 0 keeps lists containing a zero out of this shortcut.
    if (hi - lo < kWholeTol && lo > 0) {
        result = std::fabs(values[0]);
    } else if (integral || in_300ths) {
        // Whole values take precedence over 300ths. For 0.5 and 1/3 the scaled values are 150 and
        // 100, their gcd is 50, and dividing by 300 again gives 1/6.
        const double s = integral ? 1.0 : 300.0;
        auto scaled = [&](std::int64_t k) { return s * std::fabs(values[k]); };
        std::int64_t g = 0;
        bool fits = scaled(0) < kIntegerLimit;
        if (fits) {
            // A first value that rounds to 0 gives 0: it cannot seed the Euclid.
            g = static_cast<std::int64_t>(std::floor(scaled(0) + 0.5));
            for (std::int64_t k = 1; k < count && g != 0; ++k, ++work) {
                if (!(scaled(k) < kIntegerLimit)) {
                    fits = false;
                    break;
                }
                const auto q = static_cast<std::int64_t>(std::floor(scaled(k) + 0.5));
                // A zero after the first value leaves g as it is: 4, 0, 6 gives 2.
                if (q > 0) g = int_gcd(g, q);
            }
        }
        result = fits ? static_cast<double>(g) / s : 0.0;
    } else {
        long double h = std::fabs(static_cast<long double>(values[0]));
        // h only shrinks towards finer steps, so the loop can stop once it falls to the noise
        // level; the result then stays 0.
        for (std::int64_t k = 1; k < count && h > kSmallestRealStep; ++k, ++work) {
            const long double m = std::fabs(static_cast<long double>(values[k]));
            if (m <= tol) continue;
            h = real_euclid(m, h, tol);
        }
        if (h > kSmallestRealStep) {
            result = static_cast<double>(h);
            // The check uses the step rounded to double, as the caller receives it, and includes
            // the values skipped above as negligible. Here tol is measured in multiples of the
            // step, whereas in real_euclid it is in the units of the values.
            for (std::int64_t k = 0; k < count; ++k, ++work) {
                const double q = std::fabs(values[k]) / result;
                if (q > kIntegerLimit || q - std::floor(q + tol) > tol) {
                    result = 0.0;
                    break;
                }
            }
        }
    }
    clk_charge(counter, work);
    return result;
}

// Order matters when one argument is 0: (4, 0) gives 4, but (0, 4) gives 0, because the first
// value seeds the Euclid.
double mpre_common_unit(double a, double b, double tol) {
    const double pair[2] = {a, b};
    return mpre_coef_gcd(2, pair, clk_dummy_counter(), tol);
}

// For 0.5 and 0.75 the common unit is 0.25, so the result is 0.375 / 0.25 = 1.5. Without a common
// unit it is 0.
double mpre_lcm2(double a, double b, double tol) {
    const double g = mpre_common_unit(a, b, tol);
    return g > 0 ? std::fabs(a * b) / g : 0.0;
}

// Needs step > 0. The floor brings negative offsets into range too: -1.5 with step 2 becomes 0.5.
double mpre_lattice_reduce(double offset, double step) {
    const double r = offset - std::floor(offset / step) * step;
    // Both ends of the interval are the same lattice point, so a remainder just below step is
    // folded to 0 as well.
    if (r >= step - kWholeTol || r <= kWholeTol) return 0.0;
    return r;
}

int mpre_expr_integrality(zlmenv* env, std::int32_t n, const std::int32_t* lin_ind, const double* lin_val,
                          std::int64_t m, const std::int32_t* q_ind1, const std::int32_t* q_ind2,
                          const double* q_val, const char* ctype, int* is_integral, double* step) {
    *step = 0.0;
    auto integer = [&](std::int32_t j) {
        // Without a type array every column counts as continuous.
        const char c = ctype != nullptr ? ctype[j] : 'C';
        return c == 'B' || c == 'I' || c == 'N';
    };
    mem_allocator* a = env_allocator(env);
    const std::int64_t room = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::max(n, 0)) + std::max<std::int64_t>(m, 0));
    double* list = blk_alloc<double>(a, room);
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t len = 0;
    bool ok = true;
    for (std::int32_t k = 0; k < n && ok; ++k) {
        // Negligible coefficients are passed over before the type test, so a continuous column
        // with a zero coefficient does not spoil integrality.
        if (!(std::fabs(lin_val[k]) > kWholeTol)) continue;
        if (!integer(lin_ind[k])) ok = false;
        else list[len++] = lin_val[k];
    }
    for (std::int64_t k = 0; k < m && ok; ++k) {
        if (!(std::fabs(q_val[k]) > kWholeTol)) continue;
        // A square term enters with half its stored value, a product of two different columns with
        // all of it.
        if (!integer(q_ind1[k]) || !integer(q_ind2[k])) ok = false;
        else list[len++] = q_ind1[k] == q_ind2[k] ? q_val[k] / 2 : q_val[k];
    }
    clk_charge_env(env, static_cast<std::uint64_t>(std::max(n, 0)) + static_cast<std::uint64_t>(std::max<std::int64_t>(m, 0)));
    int integral = 0;
    if (!ok) {
        integral = 0;
    } else if (len == 0) {
        // No term is left, so the expression is constantly 0: integral, with step 0.
        integral = 1;
    } else {
        const double g = mpre_coef_gcd(len, list, clk_current(env), kWholeTol);
        *step = g;
        integral = near_whole(g) ? 1 : 0;
    }
    if (is_integral != nullptr) *is_integral = integral;
    mem_free_and_null(a, &list);
    return 0;
}

int mpre_objective_lattice(zlmenv* env, zlmlp* lp, const value_lattice* lattice, double* step,
                           double* offset) {
    *step = 0.0;
    *offset = 0.0;
    // Pending changes (new columns, a new objective) go in first.
    if (int rc = q_open(env, &lp); rc != 0) return rc;
    // With quadratic constraints present the call succeeds but reports no lattice, both outputs
    // staying 0.
    if (lp->qconstrs != nullptr && lp->qconstrs->count > 0) return 0;
    const std::int32_t n = lp->data->ncols;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    const std::int64_t qnz = q != nullptr ? q->nnz : 0;
    mem_allocator* a = env_allocator(env);
    double* obj = blk_alloc<double>(a, std::max(n, 1));
    // Each quadratic entry can add up to three list values, one for the product of steps and two
    // for the mixed terms.
    double* list = blk_alloc<double>(a, std::max<std::int64_t>(1, n + 3 * qnz));
    // From here rc guards the later steps, so that a failure still reaches the two frees at the
    // end.
    int rc = obj == nullptr || list == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0 && n > 0) rc = lp_get_obj(env, lp, obj, 0, n - 1);
    auto step_of = [&](std::int32_t j) {
        // Columns beyond the lattice's size read as step 0, meaning no lattice.
        return lattice != nullptr && j < lattice->n ? lattice->entries[2 * j] : 0.0;
    };
    auto offset_of = [&](std::int32_t j) {
        return lattice != nullptr && j < lattice->n ? lattice->entries[2 * j + 1] : 0.0;
    };
    std::int64_t len = 0;
    long double constant = 0.0L;
    bool lattice_ok = rc == 0;
    for (std::int32_t j = 0; j < n && lattice_ok; ++j) {
        if (!(std::fabs(obj[j]) > kWholeTol)) continue;
        // One column with a cost but no step lets the objective take values off any lattice, so
        // the search ends.
        if (step_of(j) == 0.0) lattice_ok = false;
        else {
            list[len++] = obj[j] * step_of(j);
            constant += static_cast<long double>(obj[j]) * offset_of(j);
        }
    }
    if (lattice_ok && q != nullptr) {
        // x_j = o_j + k_j s_j; the stored matrix is unscaled first.
        const bool scaled = lp_is_scaled(lp) != 0 && lp->data->colscale != nullptr;
        for (std::int32_t j = 0; j < q->ncols && lattice_ok; ++j) {
            for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j] && lattice_ok; ++k) {
                const std::int32_t i = q->ind[k];
                double v = q->val[k];
                if (scaled) v *= lp->data->colscale[i] * lp->data->colscale[j];
                if (i == j) v /= 2;
                if (!(std::fabs(v) > kWholeTol)) continue;
                const double sj = step_of(j), si = step_of(i), oj = offset_of(j), oi = offset_of(i);
                if (sj == 0.0 || si == 0.0) {
                    lattice_ok = false;
                    break;
                }
                // The product (o_j + k_j s_j)(o_i + k_i s_i) v splits into these terms. With both
                // steps 2, both offsets 1 and v = 1, the list gets 4, 2 and 2 and the constant
                // gets 1, so these products lie on step 2, offset 1.
                list[len++] = sj * si * v;
                if (std::fabs(oi) > kWholeTol) list[len++] = sj * oi * v;
                if (std::fabs(oj) > kWholeTol) list[len++] = si * oj * v;
                constant += static_cast<long double>(oj) * oi * v;
            }
        }
    }
    if (rc == 0 && lattice_ok && len > 0) {
        const double g = mpre_coef_gcd(len, list, clk_current(env), kWholeTol);
        *step = g;
        // The reduction divides by the step, hence the test for a positive g.
        if (g > 0) *offset = mpre_lattice_reduce(static_cast<double>(constant), g);
    }
    mem_free_and_null(a, &obj);
    mem_free_and_null(a, &list);
    return rc;
}

}  // namespace zelmo
