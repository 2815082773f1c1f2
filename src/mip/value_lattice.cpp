// Value lattices of presolve columns.
#include "mip/value_lattice.hpp"

#include <algorithm>
#include <cmath>

#include <numeric>

#include "env/env.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

int mpre_lattice_create(zlmenv* env, std::int32_t n, const char* ctype, value_lattice** out) {
    *out = nullptr;
    mem_allocator* a = env_allocator(env);
    auto* l = blk_calloc<value_lattice>(a, 1);
    if (l == nullptr) return ZLMERR_NO_MEMORY;
    l->entries = blk_alloc<double>(a, 2 * static_cast<std::int64_t>(std::max(n, 1)));
    if (l->entries == nullptr) {
        mem_free(a, l);
        return ZLMERR_NO_MEMORY;
    }
    l->n = n;
    for (std::int32_t j = 0; j < n; ++j) {
        l->entries[2 * j] = ctype != nullptr && ctype[j] != 'C' ? 1.0 : 0.0;
        l->entries[2 * j + 1] = 0.0;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(std::max(n, 0)));
    *out = l;
    return 0;
}

void mpre_lattice_free(zlmenv* env, value_lattice** lattice) {
    if (*lattice == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*lattice)->entries);
    mem_free_and_null(a, lattice);
}

double* mpre_lattice_data(value_lattice* lattice) {
    return lattice != nullptr ? lattice->entries : nullptr;
}

int mpre_lattice_round_bounds(const value_lattice* lattice, std::int32_t j, double* lb,
                              double* ub, double tau) {
    if (lattice == nullptr || j < 0 || j >= lattice->n) return 0;
    const double s = lattice->entries[2 * j];
    const double o = lattice->entries[2 * j + 1];
    if (!(s > 0)) return 0;
    if (std::fabs(*lb) < 1e20) *lb = std::ceil((*lb - o) / s - tau) * s + o;
    if (std::fabs(*ub) < 1e20) *ub = std::floor((*ub - o) / s + tau) * s + o;
    return 0;
}

int mpre_lattice_resize(zlmenv* env, value_lattice* lattice, std::int32_t n) {
    if (lattice == nullptr || lattice->n == n) return 0;
    if (n < 0) return ZLMERR_NO_MEMORY;
    if (n > lattice->n) {
        if (int rc = blk_resize(env_allocator(env), &lattice->entries, 2 * static_cast<std::int64_t>(n)); rc != 0)
            return rc;
        std::fill(lattice->entries + 2 * static_cast<std::int64_t>(lattice->n),
                  lattice->entries + 2 * static_cast<std::int64_t>(n), 0.0);
    }
    lattice->n = n;
    return 0;
}

void mpre_lattice_reset_entry(value_lattice* lattice, std::int32_t j, char type) {
    if (lattice == nullptr || j < 0 || j >= lattice->n) return;
    lattice->entries[2 * j] = type == 'C' ? 0.0 : 1.0;
    lattice->entries[2 * j + 1] = 0.0;
}

void mpre_lattice_normalize(zlmenv* env, value_lattice* lattice, const char* ctype) {
    if (lattice == nullptr || ctype == nullptr) return;
    constexpr double tol = 1e-10;
    auto whole = [](double v) { return std::fabs(v - std::floor(v + 0.5)) <= tol; };
    for (std::int32_t j = 0; j < lattice->n; ++j) {
        if (ctype[j] == 'C') continue;
        double& s = lattice->entries[2 * j];
        double& o = lattice->entries[2 * j + 1];
        if (s >= 1 - tol && whole(s) && whole(o)) {
            s = std::floor(s + 0.5);
            o = std::floor(o + 0.5);
        } else {
            s = 1.0;
            o = 0.0;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(std::max(lattice->n, 0)));
}

namespace {

constexpr double kExactLimit = 2.1e9;

// v as a whole number of 300ths when it is one (below the exact limit).
bool as_300ths(double v, std::int64_t* out) {
    const double t = v * 300.0;
    if (!(t < kExactLimit * 300.0)) return false;
    const double r = std::floor(t + 0.5);
    if (std::fabs(t - r) > 1e-9 * std::max(1.0, t)) return false;
    *out = static_cast<std::int64_t>(r);
    return true;
}

// Floating Euclid on two positive values at relative tolerance tol.
double float_gcd(double a, double b, double tol) {
    if (a < b) std::swap(a, b);
    for (int it = 0; it < 64; ++it) {
        if (b <= 1e-9 * a) return 0.0;
        const double r = std::fmod(a, b);
        if (r <= tol * b || b - r <= tol * b) return b;
        a = b;
        b = r;
    }
    return 0.0;
}

}  // namespace

double mpre_coef_gcd(std::int64_t count, const double* values, detclock* counter, double tol) {
    std::int64_t g = 0;
    bool exact = true;
    double d = 0.0;
    for (std::int64_t k = 0; k < count; ++k) {
        const double v = std::fabs(values[k]);
        if (v == 0.0) continue;
        std::int64_t q = 0;
        if (exact && as_300ths(v, &q)) {
            g = std::gcd(g, q);
            continue;
        }
        if (exact) {
            exact = false;
            d = g > 0 ? static_cast<double>(g) / 300.0 : 0.0;
        }
        d = d > 0 ? float_gcd(d, v, tol) : v;
        if (!(d > 0)) break;
    }
    if (counter != nullptr) clk_charge(counter, 3 * static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)));
    if (exact) return g > 0 ? static_cast<double>(g) / 300.0 : 0.0;
    if (!(d > 0)) return 0.0;
    // Every value must be a whole multiple of the divisor found.
    for (std::int64_t k = 0; k < count; ++k) {
        const double r = std::fabs(values[k]) / d;
        if (std::fabs(r - std::floor(r + 0.5)) > tol) return 0.0;
    }
    return d;
}

double mpre_common_unit(double a, double b, double tol) {
    a = std::fabs(a);
    b = std::fabs(b);
    if (!(a > 0) || !(b > 0)) return 0.0;
    if (std::fabs(a - b) <= 1e-10 * std::max(a, b)) return a;
    std::int64_t qa = 0, qb = 0;
    if (as_300ths(a, &qa) && as_300ths(b, &qb)) return static_cast<double>(std::gcd(qa, qb)) / 300.0;
    return float_gcd(a, b, tol);
}

}  // namespace zelmo
