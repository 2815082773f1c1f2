// Equality rows that the first factorization shows to be dependent on
// earlier ones (a pivot below 1e-10) leave the factor for the rest of the
// solve: they move to the end of the row order, the factor is rebuilt over
// the kept rows only, and their duals are set to 0. The solves then give 0
// on them.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kDependentPivot = 1e-10;

// The m-entry row parts of the point: y and the slack parts of x and z.
void permute_point_rows(barrier_work* work, const std::int32_t* perm, std::int32_t* scratch, detclock* counter) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    const std::int32_t m = st->rows;
    chol_permute_vector(m, perm, pt->y, scratch, counter);
    chol_permute_vector(m, perm, pt->x + st->cols, scratch, counter);
    chol_permute_vector(m, perm, pt->z + st->cols, scratch, counter);
}

}  // namespace

int bar_drop_dependent_rows(zlmenv* env, barrier_work* work) {
    barrier_state* st = work->state;
    cholesky_factor* f = work->factor;
    // Split dense columns are rows of the factor past the constraint rows:
    // dropping would reshape that border, so nothing is dropped with them.
    if (work->dense != nullptr && work->dense->split_count > 0) return 0;
    if (f == nullptr || f->diag == nullptr) return 0;
    const std::int32_t m = st->rows;
    detclock* counter = bar_counter(env);
    std::int32_t* order = nullptr;
    std::int32_t* inv = nullptr;
    const std::int64_t len = m > 0 ? m : 1;
    if (!mem_env_take(env, &order, len)) return ZLMERR_NO_MEMORY;
    if (!mem_env_take(env, &inv, len)) {
        mem_free_env(env, &order);
        return ZLMERR_NO_MEMORY;
    }
    auto done = [&](int status) {
        mem_free_env(env, &order);
        mem_free_env(env, &inv);
        return status;
    };
    std::int32_t front = 0, back = m;
    for (std::int32_t p = 0; p < m; ++p) {
        const bool dependent = std::fabs(f->diag[p]) < kDependentPivot && st->sense[p] == 'E';
        if (dependent) {
            order[--back] = f->perm[p];
        } else {
            order[front++] = f->perm[p];
        }
    }
    clk_charge(counter, 3 * bar_units(m));
    const std::int32_t kept = front;
    if (kept == m) return done(0);

    // Back to the problem's own row order; the factor's perm is the scratch
    // (the factor goes next).
    for (std::int32_t q = 0; q < m; ++q) inv[f->perm[q]] = q;
    permute_point_rows(work, inv, f->perm, counter);
    chol_permute_normal_data(env, st, inv, f->perm);
    chol_free_factor(env, &work->factor);
    const std::int32_t pf = work->dense != nullptr ? work->dense->apart_count : 0;
    int status = chol_create_factor(env, &work->factor, m, kept, pf, st->threads);
    if (status != 0) return done(status);
    f = work->factor;
    for (std::int32_t q = 0; q < m; ++q) {
        f->perm[q] = order[q];
        f->iperm[order[q]] = q;
    }
    bar_row_copy_fill(st, counter);
    status = chol_symbolic_normal(env, work, 0);
    if (status != 0) return done(status);

    // Into the new order, the dropped rows last with no dual; iperm is
    // kept the inverse over all m rows for the way back.
    for (std::int32_t q = 0; q < m; ++q) f->iperm[f->perm[q]] = q;
    permute_point_rows(work, f->perm, inv, counter);
    for (std::int32_t q = kept; q < m; ++q) work->point->y[q] = 0.0;
    chol_permute_normal_data(env, st, f->perm, inv);
    bar_row_copy_fill(st, counter);
    return done(0);
}

}  // namespace zelmo
