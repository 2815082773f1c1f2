// What the iteration-kernel tests share: a work record made ready for the
// kernels (ranged rows as 'E', the row copy, the iterate and iteration
// data), per-thread records for a chosen part count, and a run of a test
// body as member 0 of a team of its own.
#pragma once

#include <functional>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "cholesky/numeric_fixture.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::test {

class KernelTest : public BarrierTest {
protected:
    // The problem's record, ready for the kernels; freed with the problem.
    barrier_work* ready() {
        barrier_work* w = make_work();
        if (w == nullptr) return nullptr;
        bar_mark_ranged_rows(w, 'E', clk_current(env()));
        EXPECT_EQ(bar_row_copy_alloc(env(), w), 0);
        bar_row_copy_fill(w->state, clk_current(env()));
        EXPECT_EQ(bar_point_create(env(), w), 0);
        EXPECT_EQ(bar_iter_data_create(env(), w, 0), 0);
        w->point->tau = w->point->tau_copy = 1.0;
        return w;
    }

    // Per-thread records for `parts` parts on a factor of the rows' order
    // (its structure diagonal: the kernels only use the records' ranges and
    // scratch).
    void set_parts(barrier_work* w, int parts) {
        chol_free_factor(env(), &w->factor);
        const int m = w->state->rows;
        ASSERT_EQ(fixture_factor(env(), sym_matrix(m), parts, &w->factor), 0);
        ASSERT_EQ(chol_factor_numeric(env(), w->state, w->factor, nullptr, parts), 0);
    }

    // Runs body(e) as member 0 of a deterministic team of `threads`.
    void on_team(int threads, const std::function<void(zlmenv*)>& body) {
        auto fn = [](zlmenv* e, void* p) {
            (*static_cast<const std::function<void(zlmenv*)>*>(p))(e);
            return 0;
        };
        int result = -1;
        ASSERT_EQ(thr_env_run_own_team(env(), fn, const_cast<std::function<void(zlmenv*)>*>(&body), threads, 1,
                                       &result),
                  0);
    }

    static std::uint64_t ticks(zlmenv* e) { return clk_count(clk_current(e)); }
};

}  // namespace zelmo::test
