// The second objective bound: the reduced costs of a solved relaxation
// bound the objective at every point of the rows, so over every integer
// point of random small MIPs the objective is at least the row's value, and
// at the relaxation's own point the two agree.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "branch_fixture.hpp"
#include "mip/branch/cutoff_table.hpp"

namespace zelmo::heurtest {
namespace {

class ObjectiveBoundRow : public BranchTest {};

// min -5x0 - 4x1 - 3x2 with 2x0 + 3x1 + x2 <= 4: the dual y = -4/3 gives
// c x >= 4y + (c - y A) x = -16/3 - 7/3 x0 - 5/3 x2, tight at (0, 1, 1).
TEST_F(ObjectiveBoundRow, AKnapsackRowIsItsDual) {
    lp_ = make_problem({-5, -4, -3}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 3, 1}}, "L", {4});
    attach_search();
    zlmlp* node = solve_node();
    ASSERT_EQ(branch_objective_bound_row(env_, raw(), node, state_), 0);
    const objective_bound_row* row = state_->obj_bound_row;
    ASSERT_NE(row, nullptr);
    std::vector<double> coef(3, 0.0);
    for (int k = 0; k < row->count; ++k) coef[static_cast<std::size_t>(row->cols[k])] = row->vals[k];
    EXPECT_NEAR(row->constant, -16.0 / 3, 1e-9);
    EXPECT_NEAR(coef[0], -7.0 / 3, 1e-9);
    EXPECT_NEAR(coef[1], 0, 1e-9);
    EXPECT_NEAR(coef[2], -5.0 / 3, 1e-9);
}

TEST_F(ObjectiveBoundRow, HoldsAtEveryIntegerPointOfTheRows) {
    std::mt19937 rng(23);
    int rows_made = 0, tight_somewhere = 0;
    for (int model = 0; model < 40; ++model) {
        SCOPED_TRACE(model);
        const int n = 4, m = 3;
        Vec obj(n), lb(n, 0), ub(n);
        for (int j = 0; j < n; ++j) {
            obj[j] = static_cast<double>(static_cast<int>(rng() % 11) - 5);
            ub[j] = j < 2 ? 1 : 3;
        }
        std::vector<Vec> rows(m, Vec(n, 0));
        Vec rhs(m);
        std::string sense;
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) rows[i][j] = static_cast<double>(static_cast<int>(rng() % 7) - 3);
            sense.push_back("LGE"[rng() % 3]);
            rhs[i] = static_cast<double>(static_cast<int>(rng() % 5));
        }
        lp_ = make_problem(obj, lb, ub, "BBII", rows, sense, rhs);
        attach_search();
        zlmlp* node = node_lp();
        double z = 0;
        ASSERT_EQ(node_solve_relaxation(env_, state_, node, raw()->mip, nullptr, raw()->data->ctype, 2, nullptr,
                                        nullptr, nullptr, &z, nullptr),
                  0);
        if (node->status != ZLM_STAT_OPTIMAL) {
            ZLMfreeprob(api_, &lp_);
            continue;
        }
        ASSERT_EQ(branch_objective_bound_row(env_, raw(), node, state_), 0);
        const objective_bound_row* row = state_->obj_bound_row;
        ASSERT_NE(row, nullptr);
        ++rows_made;
        auto value = [&](const std::vector<double>& x) {
            double v = row->constant;
            for (int k = 0; k < row->count; ++k) v += row->vals[k] * x[static_cast<std::size_t>(row->cols[k])];
            return v;
        };
        // At the relaxation's point the row is the relaxation's objective.
        std::vector<double> xstar(n);
        ASSERT_EQ(ZLMgetx(api_, reinterpret_cast<ZLMLPptr>(node), xstar.data(), 0, n - 1), 0);
        EXPECT_NEAR(value(xstar), z, 1e-7);
        for (int code = 0; code < 4 * 16; ++code) {
            const std::vector<double> x = {static_cast<double>(code & 1), static_cast<double>((code >> 1) & 1),
                                           static_cast<double>((code >> 2) & 3), static_cast<double>((code >> 4) & 3)};
            bool feasible = true;
            for (int i = 0; i < m && feasible; ++i) {
                double a = 0;
                for (int j = 0; j < n; ++j) a += rows[i][j] * x[j];
                feasible = sense[i] == 'L' ? a <= rhs[i] : sense[i] == 'G' ? a >= rhs[i] : a == rhs[i];
            }
            if (!feasible) continue;
            double c = 0;
            for (int j = 0; j < n; ++j) c += obj[j] * x[j];
            EXPECT_GE(c, value(x) - 1e-7) << "point " << code;
            if (std::fabs(c - value(x)) < 1e-7) ++tight_somewhere;
        }
        ZLMfreeprob(api_, &lp_);
    }
    EXPECT_GT(rows_made, 10);
    EXPECT_GT(tight_somewhere, 0);
}

}  // namespace
}  // namespace zelmo::heurtest
