// Value lattices of presolve columns.
#include "mip/value_lattice.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

// Keeps a (step, offset) pair per presolve column in one flat array, column j at 2j and 2j+1, and
// combines, rounds with and reports those pairs. Creation fills them from the column types, resize
// and reset follow a changing column set, and mpre_lattice_meet does the combining, also for
// mpre_lattice_normalize. Functions that take a value_lattice and a column number treat a null
// lattice or a number out of range as no lattice. mpre_lattice_meet and mpre_lattice_round_down
// work on the bare array, so their callers must pass a valid j.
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
    l->capacity = std::max(n, 1);
    for (std::int32_t j = 0; j < n; ++j) {
        l->entries[2 * j] = ctype != nullptr && ctype[j] != 'C' ? 1.0 : 0.0;
        l->entries[2 * j + 1] = 0.0;
    }
    clk_charge_env(env, (ctype != nullptr ? 3 : 2) * static_cast<std::uint64_t>(std::max(n, 0)));
    *out = l;
    return 0;
}

// The array goes first because its pointer is read through the struct.
void mpre_lattice_free(zlmenv* env, value_lattice** lattice) {
    if (*lattice == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*lattice)->entries);
    mem_free_and_null(a, lattice);
}

// Points into the lattice's own array: a resize beyond the capacity may move it and
// mpre_lattice_free ends it, so fetch it again after either.
double* mpre_lattice_data(value_lattice* lattice) {
    return lattice != nullptr ? lattice->entries : nullptr;
}

int mpre_lattice_round_bounds(const value_lattice* lattice, std::int32_t j, double* lb,
                              double* ub, double tau) {
    if (lattice == nullptr || j < 0 || j >= lattice->n) return 0;
    const double s = lattice->entries[2 * j];
    const double o = lattice->entries[2 * j + 1];
    if (!(s > 0)) return 0;
    // tau keeps a bound just past a lattice point from jumping a whole step. With step 2, offset 1
    // and tau 1e-6, a lower bound of 4 gives ceil(1.5 - 1e-6) = 2 and moves to 5, while 3.0000001
    // gives 1 and lands on 3.
    if (std::fabs(*lb) < 1e20) *lb = std::ceil((*lb - o) / s - tau) * s + o;
    if (std::fabs(*ub) < 1e20) *ub = std::floor((*ub - o) / s + tau) * s + o;
    // Crossed bounds are not reported: 0.3 and 0.7 on step 1 become 1 and 0, so the caller has to
    // compare them.
    return 0;
}

int mpre_lattice_resize(zlmenv* env, value_lattice* lattice, std::int32_t n) {
    if (lattice == nullptr || lattice->n == n) return 0;
    if (n < 0) return ZLMERR_NO_MEMORY;
    if (n > lattice->capacity) {
        if (int rc = blk_resize(env_allocator(env), &lattice->entries, 2 * static_cast<std::int64_t>(n)); rc != 0)
            return rc;
        lattice->capacity = n;
    }
    if (n > lattice->n) {
        // Shrinking leaves old pairs behind n, so growing within the capacity must clear them too:
        // after 10 to 4 to 8, entries 4 to 7 would otherwise return.
        std::fill(lattice->entries + 2 * static_cast<std::int64_t>(lattice->n),
                  lattice->entries + 2 * static_cast<std::int64_t>(n), 0.0);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n - lattice->n));
    }
    lattice->n = n;
    return 0;
}

void mpre_lattice_reset_entry(value_lattice* lattice, std::int32_t j, char type) {
    if (lattice == nullptr || j < 0 || j >= lattice->n) return;
    lattice->entries[2 * j] = type == 'C' ? 0.0 : 1.0;
    lattice->entries[2 * j + 1] = 0.0;
}

// Both flags of the meet are dropped here. An entry (0, 0) or (0.5, 0) becomes (1, 0), while (2,
// 1) already holds only whole values and stays.
void mpre_lattice_normalize(zlmenv* env, value_lattice* lattice, const char* ctype) {
    if (lattice == nullptr || ctype == nullptr) return;
    int changed = 0, conflict = 0;
    for (std::int32_t j = 0; j < lattice->n; ++j)
        if (ctype[j] != 'C') mpre_lattice_meet(env, lattice->entries, j, &changed, &conflict, 1.0, 0.0);
    clk_charge_env(env, static_cast<std::uint64_t>(std::max(lattice->n, 0)));
}

int mpre_lattice_clone(zlmenv* env, value_lattice** out, const value_lattice* src) {
    mem_allocator* a = env_allocator(env);
    auto* l = blk_calloc<value_lattice>(a, 1);
    if (l == nullptr) return ZLMERR_NO_MEMORY;
    const std::int32_t n = std::max(src->n, 0);
    l->entries = blk_alloc<double>(a, 2 * static_cast<std::int64_t>(std::max(n, 1)));
    if (l->entries == nullptr) {
        mem_free(a, l);
        return ZLMERR_NO_MEMORY;
    }
    std::copy_n(src->entries, 2 * static_cast<std::int64_t>(n), l->entries);
    l->n = n;
    l->capacity = std::max(n, 1);
    clk_charge_env(env, 6 * static_cast<std::uint64_t>(n));
    *out = l;
    return 0;
}

namespace {

constexpr double kLatTol = 1e-10;
// The double just below 1e5: offsets this many steps away are not combined.
constexpr double kMaxOffsetSteps = 99999.99999999999;

bool integral(double v) { return std::fabs(v - std::floor(v + 0.5)) <= kLatTol; }
double snap(double v) { return integral(v) ? std::floor(v + 0.5) : v; }

}  // namespace

void mpre_lattice_meet(zlmenv* env, double* entries, std::int32_t j, int* changed, int* conflict,
                       double a, double b) {
    *changed = 0;
    *conflict = 0;
    double& c = entries[2 * j];
    double& e = entries[2 * j + 1];
    // Tiny steps, the step already stored and offsets too many steps away leave the entry as it
    // is.
    if (a > 1e-5 && a != c && std::fabs(b / a) <= kMaxOffsetSteps) {
        a = snap(a);
        b = snap(b);
        // Offsets compare only once reduced: 7 on step 3 is the same lattice as 1.
        b = mpre_lattice_reduce(b, a);
        if (std::fabs(e - b) <= kLatTol && c != 0) {
            if (!integral(c / a)) {
                // With equal offsets the exact meet has the least common multiple as its step: 4
                // and 6 give 12. The offset can stay, being common to both.
                const double w = integral(a / c) ? a : mpre_lcm2(c, a, kLatTol);
                if (w != 0) {
                    if (w > c + kLatTol) {
                        c = w;
                        *changed = 1;
                    }
                } else if (a > c) {
                    // No common multiple was found, so the coarser lattice stands in; it still
                    // contains every shared value.
                    c = a;
                    e = b;
                    *changed = 1;
                }
            }
        } else if (a > c + kLatTol) {
            // The lattice with the larger step replaces the other (with no
            // step yet this installs the new one).
            c = a;
            e = b;
            *changed = 1;
        } else if (std::fabs(c - a) <= kLatTol) {
            double feas = 1e-6;
            if (env != nullptr) param_get_dbl(env, 1016, &feas);
            if (std::fabs(e - b) > feas) *conflict = 1;
        }
    }
    // A whole-number lattice must not leave a fractional step behind. For (2.5, 0.5) the branches
    // above change nothing, so the entry becomes (1, 0), which still covers the shared values 3, 8
    // and 13.
    if (a == 1.0 && b == 0.0 && !integral(c)) {
        c = 1.0;
        e = 0.0;
        *changed = 1;
    }
}

double mpre_lattice_round_down(const double* entries, std::int32_t j, double v, double t) {
    const double s = entries[2 * j];
    const double o = entries[2 * j + 1];
    // Written as negated comparisons so that a NaN step or value also returns v unchanged.
    if (!(s > 0) || !(std::fabs(v) < 1e20)) return v;
    return std::floor((v - o) / s + t) * s + o;
}

int mpre_lattice_is_trivial(const value_lattice* lattice, std::int32_t j) {
    if (lattice == nullptr || j < 0 || j >= lattice->n) return 1;
    const double s = lattice->entries[2 * j], o = lattice->entries[2 * j + 1];
    return s == 0.0 || (s == 1.0 && o == 0.0) ? 1 : 0;
}

double mpre_lattice_step(const value_lattice* lattice, std::int32_t j) {
    return lattice != nullptr && j >= 0 && j < lattice->n ? lattice->entries[2 * j] : 0.0;
}

double mpre_lattice_offset(const value_lattice* lattice, std::int32_t j) {
    return lattice != nullptr && j >= 0 && j < lattice->n ? lattice->entries[2 * j + 1] : 0.0;
}

}  // namespace zelmo
