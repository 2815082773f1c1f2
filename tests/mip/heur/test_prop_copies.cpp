// The cone lists the propagation engines read: plain, weighted and
// rotated second-order cones are listed with their members' relative
// weights; every other shape of quadratic constraint is left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "env/env.hpp"
#include "mip/heur/prop_copies.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

TEST(HeurConeLists, PlainWeightedAndRotatedConesAreListed) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "cones");
    ASSERT_EQ(st, 0);
    // Columns 0..5 in [0, 10]; column 6 in [-1, 10].
    const double lb[] = {0, 0, 0, 0, 0, 0, -1}, ub[] = {10, 10, 10, 10, 10, 10, 10};
    ASSERT_EQ(ZLMnewcols(env, lp, 7, nullptr, lb, ub, nullptr, nullptr), 0);
    struct Q {
        std::vector<int> row, col;
        std::vector<double> val;
        std::vector<int> lin;
        char sense;
    };
    const Q rows[] = {
        {{1, 2, 0}, {1, 2, 0}, {1, 1, -1}, {}, 'L'},    // plain cone, head 0
        {{1, 2, 0}, {1, 2, 0}, {4, 9, -2}, {}, 'L'},    // weighted: 2 x1^2 + 4.5 x2^2 <= x0^2
        {{3, 4}, {3, 5}, {1, -2}, {}, 'L'},              // rotated: 0.5 x3^2 <= x4 x5
        {{3, 6}, {3, 4}, {1, -1}, {}, 'L'},              // rotated over a factor that can be negative
        {{1, 0}, {1, 0}, {1, -1}, {2}, 'L'},             // a linear term
        {{1, 0, 2}, {1, 0, 2}, {1, -1, -1}, {}, 'L'},    // two heads
        {{1, 2, 0}, {1, 2, 0}, {1, 1, -1}, {}, 'G'},    // the other sense
        {{1, 1, 0}, {1, 1, 0}, {1, 1, -1}, {}, 'L'},    // a column twice, summed by the store: 2 x1^2 <= x0^2
    };
    for (const Q& q : rows) {
        const double one = 1.0;
        ASSERT_EQ(ZLMaddqconstr(env, lp, static_cast<int>(q.lin.size()), static_cast<int>(q.val.size()), 0.0, q.sense,
                                q.lin.empty() ? nullptr : q.lin.data(), q.lin.empty() ? nullptr : &one, q.row.data(),
                                q.col.data(), q.val.data(), nullptr),
                  0);
    }
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    std::int32_t count = -1;
    std::int64_t* begin = nullptr;
    std::int32_t* col = nullptr;
    double* coef = nullptr;
    ASSERT_EQ(heur_cone_lists(e, reinterpret_cast<zlmlp*>(lp), &count, &begin, &col, &coef), 0);
    ASSERT_EQ(count, 4);
    // The store keeps a product's pair with its larger column first.
    const std::vector<std::int64_t> want_begin = {0, 3, 6, 9, 11};
    const std::vector<std::int32_t> want_col = {1, 2, 0, 1, 2, 0, 3, 5, 4, 1, 0};
    const std::vector<double> want_coef = {1, 1, -1, 2, 4.5, -1, 0.5, kConeRotatedMark, kConeRotatedMark, 2, -1};
    EXPECT_EQ(std::vector<std::int64_t>(begin, begin + 5), want_begin);
    EXPECT_EQ(std::vector<std::int32_t>(col, col + 11), want_col);
    EXPECT_EQ(std::vector<double>(coef, coef + 11), want_coef);
    mem_free_env(e, &begin);
    mem_free_env(e, &col);
    mem_free_env(e, &coef);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo
