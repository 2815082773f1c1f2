// What every barrier solve on the normal-equations factor does around its
// loop: the work record it made or took up again, the problem's rows in the
// factor's order while the loop runs, and on every way out the point and
// the rows back in the problem's order, the ranged rows' senses back to
// 'R' and the work freed unless it stays on the problem for a resumed call.
//
// The normal-equations barrier and the cone barrier each derive from it and
// keep only their own steps: how they set up, iterate and copy the point.
#pragma once

#include <cstdint>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

class bar_solve_frame {
protected:
    bar_solve_frame(zlmenv* env, zlmlp* lp, barrier_work* work) : env_(env), lp_(lp), work_(work) {}

    static bool is_limit_stop(int s) {
        return s == ZLM_STAT_ABORT_TIME_LIM || s == ZLM_STAT_ABORT_USER || s == ZLM_STAT_ABORT_DETTIME_LIM;
    }

    detclock* counter() const { return bar_counter(env_); }

    // Moves the row-indexed parts of the point (y, the slack entries of x
    // and z) by perm: the factor's perm into its order, its iperm back.
    void point_rows(const std::int32_t* perm) {
        barrier_point* pt = work_->point;
        if (pt == nullptr) return;
        const barrier_state* st = work_->state;
        const std::int32_t m = st->rows;
        chol_permute_vector(m, perm, pt->y, scratch_.p, counter());
        chol_permute_vector(m, perm, pt->x + st->cols, scratch_.p, counter());
        chol_permute_vector(m, perm, pt->z + st->cols, scratch_.p, counter());
        point_in_factor_order_ = perm == work_->factor->perm;
    }

    // The point to copy out, in the problem's row order: the loop's when it
    // ran, a fresh one for a limit stop before it had one (whose failure
    // replaces the status). NULL when there is nothing to copy.
    barrier_point* point_to_copy(int* status) {
        const bool copy_stop = is_limit_stop(*status);
        if (!copied_ && !copy_stop) return nullptr;
        if (work_->point == nullptr && copy_stop)
            if (int s = bar_point_create(env_, work_); s != 0) *status = s;
        if (work_->point == nullptr) return nullptr;
        cholesky_factor* f = work_->factor;
        if (point_in_factor_order_ && f != nullptr) {
            bar_invert_permutation(env_, f->perm, work_->state->rows, f->iperm);
            point_rows(f->iperm);
        }
        return work_->point;
    }

    // The problem's rows back in their own order.
    void rows_back() {
        cholesky_factor* f = work_->factor;
        if (!unpermute_ || f == nullptr) return;
        barrier_state* st = work_->state;
        bar_invert_permutation(env_, f->perm, st->rows, f->iperm);
        chol_permute_normal_data(env_, st, f->iperm, scratch_.p);
        bar_row_copy_fill(st, counter());
        unpermute_ = false;
    }

    // The ranged rows' senses back and the work freed unless it is kept.
    void release() {
        if (marked_) bar_mark_ranged_rows(work_, 'R', counter());
        marked_ = false;
        if (!keep_) bar_work_free(env_, &work_);
    }

    zlmenv* env_;
    zlmlp* lp_;
    barrier_work* work_;
    env_array<std::int32_t> scratch_{env_, static_cast<std::int64_t>(lp_->data->nrows) + 1};
    bool marked_ = false;
    bool unpermute_ = false;
    bool keep_ = false;
    bool copied_ = false;
    bool point_in_factor_order_ = false;
};

}  // namespace zelmo
