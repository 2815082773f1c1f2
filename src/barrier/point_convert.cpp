// Conversions around the barrier iterations: ranged rows marked as
// equalities while the iteration runs, the self-dual scaling of a point, the
// inverse of a factor permutation and the hand-over of a point as the
// caller's solution arrays.
#include "barrier/barrier_records.hpp"
#include "env/env.hpp"

namespace zelmo {

void bar_mark_ranged_rows(barrier_work* work, char letter, detclock* counter) {
    if (work == nullptr || work->state == nullptr) return;
    barrier_state* st = work->state;
    std::int32_t open = st->openrows;
    for (std::int32_t j = st->structcols; j < st->cols; ++j) {
        const std::int32_t r = st->matind[st->matbeg[j]];
        const char old = st->sense[r];
        if (letter == 'E') {
            if (old != 'E') --open;
        } else if (old == 'E') {
            ++open;
        }
        st->sense[r] = letter;
    }
    st->openrows = open;
    if (st->cols > st->structcols) clk_charge(counter, 3 * static_cast<std::uint64_t>(st->cols - st->structcols));
}

void bar_point_scale(barrier_work* work, int flag, detclock* counter) {
    const barrier_state* st = work->state;
    barrier_point* p = work->point;
    const std::int64_t n = st->cols;
    const std::int64_t m = st->rows;
    // Division rather than a reciprocal product, so that scaling and
    // unscaling return the same values up to one rounding each.
    auto apply = [flag](double* v, std::int64_t count, double f) {
        if (v == nullptr) return std::int64_t{0};
        if (flag == 0)
            for (std::int64_t i = 0; i < count; ++i) v[i] *= f;
        else
            for (std::int64_t i = 0; i < count; ++i) v[i] /= f;
        return count;
    };
    // The slack part of z and the upper slacks carry no scale.
    std::int64_t changed = apply(p->x, n + m, p->tau);
    changed += apply(p->z, n, p->tau_copy);
    changed += apply(p->w, n, p->tau_copy);
    changed += apply(p->y, m, p->tau_copy);
    clk_charge(counter, static_cast<std::uint64_t>(changed));
}

void bar_invert_permutation(zlmenv* env, const std::int32_t* perm, std::int32_t n, std::int32_t* out) {
    for (std::int32_t i = 0; i < n; ++i) out[perm[i]] = i;
    if (n > 0) clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
}

void bar_copy_solution(const barrier_state* st, const barrier_point* p, double* x, double* slack, double* dj,
                       double* pi, detclock* counter) {
    const std::int32_t n = st->cols;
    const std::int32_t m = st->rows;
    std::uint64_t units = 0;
    if (x != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) x[j] = p->x[j];
        units += static_cast<std::uint64_t>(n);
    }
    if (slack != nullptr) {
        for (std::int32_t i = 0; i < m; ++i) slack[i] = p->x[n + i];
        units += static_cast<std::uint64_t>(m);
    }
    if (dj != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) dj[j] = p->z[j];
        if ((st->boundflags & kBarHasUpper) != 0 && p->w != nullptr)
            for (std::int32_t j = 0; j < n; ++j) dj[j] -= p->w[j];
        units += 2 * static_cast<std::uint64_t>(n);
    }
    if (pi != nullptr) {
        for (std::int32_t i = 0; i < m; ++i) pi[i] = p->y[i];
        units += static_cast<std::uint64_t>(m);
    }
    clk_charge(counter, units);
}

}  // namespace zelmo
