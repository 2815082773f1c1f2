// The normal-equations factor of a loaded problem, made the way a barrier
// solve makes it: dense columns found, the factor created with room for
// the split rows and the updates, ordered, analysed, the data put into the
// factor's order (kept in the problem's order for a split ordered with the
// rows), Θ fixed at 1 + (j mod 7) and 0 for the slacks of 'E' and ranged
// rows. The reference product M·v is formed from the state's arrays with
// every column, dense ones included.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::test {

inline constexpr int kDenseModeParam = 3015;

class NormalFactorTest : public BarrierTest {
protected:
    void TearDown() override {
        release();
        BarrierTest::TearDown();
    }

    // The problem's arrays are the state's: they go back into the
    // problem's order before the record is freed.
    void release() {
        if (work_ == nullptr) return;
        if (permuted_ && work_->factor != nullptr) {
            std::vector<std::int32_t> scratch(std::max({work_->factor->n, work_->state->rows, 1}));
            chol_permute_normal_data(env(), work_->state, work_->factor->iperm, scratch.data());
        }
        permuted_ = false;
        bar_work_free(env(), &work_);
    }

    // Builds the factor for dense mode `mode` (0: none searched) with room
    // for `room` threads and `extra` product-form updates beyond one per
    // kept-apart column.
    void build(int mode, int room = 8, int extra = 0) {
        release();
        work_ = make_work();
        ASSERT_NE(work_, nullptr);
        barrier_state* st = work_->state;
        const int m = st->rows;
        ASSERT_EQ(bar_row_copy_alloc(env(), work_), 0);
        bar_row_copy_fill(st, clk_current(env()));
        if (mode > 0) {
            ZLMsetintparam(env_, kDenseModeParam, mode);
            ASSERT_EQ(bar_find_dense_columns(env(), work_), 0);
        }
        const bar_dense_split* ds = work_->dense;
        const int d = ds != nullptr && ds->handling == 1 ? ds->split_count : 0;
        const int apart = ds != nullptr ? ds->apart_count : 0;
        chol_free_factor(env(), &work_->factor);
        ASSERT_EQ(chol_create_factor(env(), &work_->factor, m, m + d, apart + extra, room), 0);
        ASSERT_EQ(ord_order_normal(env(), st, work_->factor, work_->dense), 0);
        ASSERT_EQ(chol_symbolic_normal(env(), work_, 0), 0);
        cholesky_factor* f = work_->factor;
        ASSERT_NE(f->numeric, nullptr);
        std::vector<std::int32_t> scratch(std::max(m + d, 1));
        const bool in_problem_order = ds != nullptr && ds->kind == 2;
        if (!in_problem_order) {
            chol_permute_normal_data(env(), st, f->perm, scratch.data());
            permuted_ = true;
            bar_row_copy_fill(st, clk_current(env()));
        }
        if (d > 0) {
            std::vector<std::int32_t> map(m + d);
            for (int i = 0; i < m + d; ++i) map[i] = in_problem_order ? f->iperm[i] : i;
            bar_dense_append_pattern(env(), st, work_->dense, map.data());
        }
        ASSERT_EQ(bar_iter_data_create(env(), work_, 0), 0);
        double* theta = work_->iter_data->theta;
        std::vector<char> sense(m);
        if (m > 0) {
            ASSERT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, m - 1), 0);
        }
        for (int j = 0; j < st->cols; ++j) theta[j] = 1.0 + (j % 7);
        for (int k = 0; k < m; ++k) {
            const int r = in_problem_order ? k : f->perm[k];
            // The senses moved with the rows: entry k is position k's.
            theta[st->cols + k] = sense[k] == 'E' || sense[k] == 'R' ? 0.0 : 1.0 + ((st->cols + r) % 7);
        }
    }

    // M·v over the rows in the order of the state's data.
    std::vector<double> product(const std::vector<double>& v, std::vector<double>* row_abs = nullptr) const {
        const barrier_state* st = work_->state;
        const double* theta = work_->iter_data->theta;
        const int m = st->rows;
        std::vector<double> out(m, 0.0);
        if (row_abs != nullptr) row_abs->assign(m, 0.0);
        for (int i = 0; i < m; ++i) {
            out[i] = theta[st->cols + i] * v[i];
            if (row_abs != nullptr) (*row_abs)[i] = std::fabs(theta[st->cols + i]);
        }
        for (int j = 0; j < st->cols; ++j) {
            double dot = 0.0, mag = 0.0;
            for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q) {
                dot += st->matval[q] * v[st->matind[q]];
                mag += std::fabs(st->matval[q]);
            }
            for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q) {
                out[st->matind[q]] += theta[j] * st->matval[q] * dot;
                if (row_abs != nullptr) (*row_abs)[st->matind[q]] += theta[j] * std::fabs(st->matval[q]) * mag;
            }
        }
        return out;
    }

    // ||M·y − b||∞ / (||M||∞·||y||∞ + ||b||∞) over the rows.
    double residual(const std::vector<double>& y, const std::vector<double>& b) const {
        std::vector<double> abs;
        const std::vector<double> my = product(y, &abs);
        double r = 0.0, nm = 0.0, ny = 0.0, nb = 0.0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            r = std::max(r, std::fabs(my[i] - b[i]));
            nm = std::max(nm, abs[i]);
            ny = std::max(ny, std::fabs(y[i]));
            nb = std::max(nb, std::fabs(b[i]));
        }
        return r / (nm * ny + nb);
    }

    // Runs fn as member 0 of a team of `threads` (1: in this thread).
    template <class Fn>
    void on_team(int threads, Fn fn) {
        struct box {
            Fn* fn;
        } b{&fn};
        auto body = [](zlmenv* e, void* p) {
            (*static_cast<box*>(p)->fn)(e);
            return 0;
        };
        if (threads <= 1) {
            body(env(), &b);
        } else {
            int result = -1;
            ASSERT_EQ(thr_env_run_own_team(env(), body, &b, threads, 1, &result), 0);
        }
    }

    barrier_work* work_ = nullptr;
    bool permuted_ = false;
};

}  // namespace zelmo::test
