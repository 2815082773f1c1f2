// Lattices across problem spaces (the presolve copy and the reduced
// problem) and the rewriting of rows into integer step variables for the
// cut generators.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// The presolve columns the column map covers.
std::int32_t mapped_columns(const presolve_state* ps, const value_lattice* lattice) {
    // Without a column map no column is covered, and both transfers below do no meets.
    if (ps->col_map == nullptr) return 0;
    // The result bounds indices into the lattice as well as into col_map, so it never exceeds the
    // lattice's own size.
    return std::min(lattice->n, std::max(ps->orig_cols, ps->col_map_space));
}

// Steps 2 to 7 of the meet, with the conflict left to the caller.
void meet_from(zlmenv* env, value_lattice* dst, std::int32_t r, const double* entry) {
    // Both flags end here, so the transfers return 0 whatever the meet reports.
    int changed = 0, conflict = 0;
    mpre_lattice_meet(env, dst->entries, r, &changed, &conflict, entry[0], entry[1]);
}

}  // namespace

void mpre_lattice_reset_from_types(zlmenv* env, presolve_state* ps) {
    value_lattice* l = ps != nullptr ? ps->col_lattice : nullptr;
    if (l == nullptr) return;
    // Without type information every column is reset as continuous.
    for (std::int32_t j = 0; j < l->n; ++j) mpre_lattice_reset_entry(l, j, ps->ctype != nullptr ? ps->ctype[j] : 'C');
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(std::max(l->n, 0)));
}

int mpre_lattice_from_presolve(zlmenv* env, zlmlp* lp, value_lattice* dst) {
    const presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    if (ps == nullptr || ps->col_lattice == nullptr || dst == nullptr) return 0;
    const value_lattice* src = ps->col_lattice;
    const std::int32_t n = mapped_columns(ps, src);
    for (std::int32_t i = 0; i < n; ++i) {
        // Entries are pairs, step at 2i and offset at 2i + 1; the index is widened before doubling
        // so it cannot overflow.
        const double* e = src->entries + 2 * static_cast<std::int64_t>(i);
        const std::int32_t r = ps->col_map[i];
        // A step of zero or less carries nothing over, and a map value outside dst has no target
        // column.
        if (e[0] > 0 && r >= 0 && r < dst->n) meet_from(env, dst, r, e);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

int mpre_lattice_to_presolve(zlmenv* env, zlmlp* lp, const value_lattice* src) {
    presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    if (src == nullptr || ps == nullptr || ps->col_lattice == nullptr) return 0;
    value_lattice* dst = ps->col_lattice;
    const std::int32_t n = mapped_columns(ps, dst);
    // The reverse map: reduced column to presolve column.
    mem_allocator* a = env_allocator(env);
    // At least one element is requested, so an empty lattice is not mistaken for a failed
    // allocation.
    std::int32_t* back = blk_alloc<std::int32_t>(a, std::max(src->n, 1));
    if (back == nullptr) return ZLMERR_NO_MEMORY;
    // -1 stays for reduced columns that no presolve column maps to; the loop over src skips them.
    std::fill(back, back + src->n, -1);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t r = ps->col_map[i];
        // If several presolve columns map to the same r, the last one wins and alone receives the
        // entry.
        if (r >= 0 && r < src->n) back[r] = i;
    }
    for (std::int32_t r = 0; r < src->n; ++r) {
        const double* e = src->entries + 2 * static_cast<std::int64_t>(r);
        if (e[0] > 0 && back[r] >= 0) meet_from(env, dst, back[r], e);
    }
    mem_free_and_null(a, &back);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(std::max(src->n, 0)));
    return 0;
}

// Substitutes x = s * z + o with z integer. With s = 3, o = 1 and bounds [0, 10], z gets [0, 3]; a
// term 2x with right-hand side 8 becomes 6z with 6. Bounds, types and points are indexed by
// column, coefficients by row position, and columns outside the row are not written.
void mpre_lattice_row_to_steps(const value_lattice* lattice, const double* lb, const double* ub,
                               const char* types, const double* x, std::int32_t m, double rhs,
                               const std::int32_t* ind, const double* val, double* lb_out,
                               double* ub_out, char* types_out, double* x_out, double* rhs_out,
                               double* val_out, detclock* ticks) {
    double r = rhs;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t j = ind[i];
        const double v = val[i];
        if (mpre_lattice_is_trivial(lattice, j)) {
            lb_out[j] = lb[j];
            ub_out[j] = ub[j];
            types_out[j] = types[j];
            if (x != nullptr && x_out != nullptr) x_out[j] = x[j];
            val_out[i] = v;
            continue;
        }
        const double s = lattice->entries[2 * j], o = lattice->entries[2 * j + 1];
        // The 1e-6 absorbs rounding noise: a quotient of 2.0000003 gives 2, not 3. Infinite bounds
        // bypass the scaling and stay exactly at 1e20 in size.
        lb_out[j] = lb[j] <= -1e20 ? -1e20 : std::ceil(lb[j] / s - 1e-6 - o / s);
        ub_out[j] = ub[j] >= 1e20 ? 1e20 : std::floor(ub[j] / s + 1e-6 - o / s);
        // Even a continuous column becomes integer here, since its step count is.
        types_out[j] = types[j] == 'B' ? 'B' : 'I';
        // Not rounded, so a point off the lattice stays fractional: x = 5 with s = 3, o = 1 gives
        // 4/3.
        if (x != nullptr && x_out != nullptr) x_out[j] = x[j] / s - o / s;
        val_out[i] = s * v;
        r -= v * o;
    }
    *rhs_out = r;
    if (ticks != nullptr) clk_charge(ticks, 13 * static_cast<std::uint64_t>(std::max(m, 0)));
}

// Inverse of the row rewriting, in place, and needs the same lattice: 6z <= 6 with s = 3, o = 1
// returns to 2x <= 8.
void mpre_lattice_cut_from_steps(const value_lattice* lattice, std::int32_t m, double* rhs,
                                 const std::int32_t* ind, double* val, detclock* ticks) {
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t j = ind[i];
        if (mpre_lattice_is_trivial(lattice, j)) continue;
        const double s = lattice->entries[2 * j], o = lattice->entries[2 * j + 1];
        // Kept because the right-hand side needs the coefficient from before the division.
        const double v = val[i];
        val[i] = v / s;
        *rhs += o * v / s;
    }
    if (ticks != nullptr) clk_charge(ticks, 4 * static_cast<std::uint64_t>(std::max(m, 0)));
}

}  // namespace zelmo
