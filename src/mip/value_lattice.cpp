// Value lattices of presolve columns.
#include "mip/value_lattice.hpp"

#include <algorithm>
#include <cmath>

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

}  // namespace zelmo
