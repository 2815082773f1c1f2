// The bounds every literal of a clause implies through the implication
// table become global bounds, at the weakest literal's value; a target one
// literal leaves free gets nothing; the zeroed work arrays end zero.
#include <gtest/gtest.h>

#include <vector>

#include "mip/mip_solve_state.hpp"
#include "mip/probing/clause_implications.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

TEST(ClauseImplications, WeakestCommonBoundOfEveryLiteral) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    // Binaries x0, x1, x2; integers x3, x4 in [0, 9].
    const int n = 5;
    const char types[] = "BBBII";
    implication_table* table = nullptr;
    ASSERT_EQ(impl_alloc(env, &table, 0, n, 16, 100), 0);
    struct imp {
        int b, v, t;
        char kind;
        double beta;
    };
    for (const imp& e : {imp{0, 1, 3, 'U', 3}, imp{0, 1, 3, 'U', 2}, imp{1, 0, 3, 'U', 5}, imp{0, 1, 4, 'L', 4},
                         imp{1, 0, 4, 'L', 6}, imp{1, 0, 2, 'U', 0}, imp{2, 1, 4, 'L', 1}})
        ASSERT_EQ(impl_add(env, table, nullptr, nullptr, e.b, e.t, e.beta, types[e.t], e.kind, e.v, 0), 0);
    auto* st = new mip_solve_state{};
    st->parts[kPartImplTable].current = table;
    struct clause_case {
        const char* name;
        std::vector<int> cols;
        const char* senses;
        std::vector<double> lb, ub;
    };
    const std::vector<double> lb0{0, 0, 0, 0, 0}, ub0{1, 1, 1, 9, 9};
    const clause_case cases[] = {
        // x0 = 1 gives x3 <= 2 (the tighter of its two) and x4 >= 4; x1 = 0
        // gives x3 <= 5, x4 >= 6 and x2 <= 0.
        {"two literals", {0, 1}, "10", {0, 0, 0, 0, 4}, {1, 1, 1, 5, 9}},
        // x2 = 1 bounds only x4: x3 and x2 stay.
        {"third literal", {0, 1, 2}, "101", {0, 0, 0, 0, 1}, {1, 1, 1, 9, 9}},
        // A literal with no implications leaves everything.
        {"free literal", {0, 2}, "10", lb0, ub0},
        // Not a binary clause: nothing.
        {"general literal", {0, 3}, "1G", lb0, ub0},
    };
    std::vector<std::int32_t> w0(n), w1(n), w2(n, 0), w3(n, 0);
    std::vector<double> d0(n), d1(n);
    std::int32_t* const wi[4] = {w0.data(), w1.data(), w2.data(), w3.data()};
    double* const wd[2] = {d0.data(), d1.data()};
    for (const clause_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> lb = lb0, ub = ub0;
        probe_clause_common_implications(env, st, n, static_cast<int>(c.cols.size()), c.cols.data(), c.senses,
                                         lb.data(), ub.data(), wi, wd);
        EXPECT_EQ(lb, c.lb);
        EXPECT_EQ(ub, c.ub);
        EXPECT_EQ(w2, std::vector<std::int32_t>(n, 0));
        EXPECT_EQ(w3, std::vector<std::int32_t>(n, 0));
    }
    st->parts[kPartImplTable].current = nullptr;
    delete st;
    impl_free(env, &table);
    ZLMcloseZELMO(&handle);
}

}  // namespace
}  // namespace zelmo
