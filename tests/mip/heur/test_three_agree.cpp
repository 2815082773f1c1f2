// Heuristic code 31: the incumbent and the two earlier incumbents kept with
// it fix every integer column they agree on, and the rest is solved as a
// sub-MIP. It needs three solutions and runs once per state of the store.
//
// The model: min -5 x0 - 4 x1 - 3 x2 - 2.5 x3 with x0 + x1 + x2 + x3 <= 2,
// binaries, optimum -9 at x0 = x1 = 1; every point better than -7 has
// x0 = 1. Stored one after another (each better), the solutions become the
// incumbent and its history.
#include <gtest/gtest.h>

#include <vector>

#include "mip/heur/nbhd.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "runtime/detclock.hpp"
#include "search_ready_fixture.hpp"

namespace zelmo::heurtest {
namespace {

class ThreeAgree : public SearchReadyTest {
protected:
    // A fresh problem, solve state and node LP; three history slots, as
    // the search keeps for code 31.
    void model() {
        prepare({-5, -4, -3, -2.5}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", {{1, 1, 1, 1}}, "L", {2});
        ASSERT_EQ(inc_set_slot_count(env_, store(), 3), 0);
        ASSERT_EQ(heur_lp_solve_primal(env_, node_lp(), nullptr, 0), 0);
    }
    incumbent_store* store() const { return raw()->mip->solve_state->incumbents; }
    void stored(const std::vector<Vec>& points) {
        for (const Vec& x : points) {
            double z = 0;
            for (std::size_t j = 0; j < x.size(); ++j) z += raw()->data->obj[j] * x[j];
            const inc_provenance from{0, 0, 0, 0, 0};
            int accepted = 0;
            ASSERT_EQ(inc_store_if_better(env_, store(), 0, z, &from, x.data(), 0, &accepted), 0);
            ASSERT_EQ(accepted, 1);
        }
    }
    struct call {
        int found = -1;
        double objective = 0;
        std::uint64_t ticks = 0;
    };
    call run() {
        call c;
        const heur_worker worker{0, 1, 0, 0};
        const std::uint64_t t0 = clk_count(clk_current(env_));
        EXPECT_EQ(heur_three_agree(env_, raw()->mip->solve_state, raw(), node_lp(), raw()->mip, nullptr, nullptr,
                                   &c.found, &c.objective, &worker),
                  0);
        c.ticks = clk_count(clk_current(env_)) - t0;
        return c;
    }
};

TEST_F(ThreeAgree, FewerThanThreeSolutionsRunNothing) {
    model();
    stored({{0, 0, 0, 1}, {0, 1, 1, 0}});
    ASSERT_EQ(inc_get_history_used(store()), 1);
    const Vec lb = lp_bounds(false), ub = lp_bounds(true);
    const call c = run();
    EXPECT_EQ(c.found, 0);
    EXPECT_EQ(c.ticks, 0u);
    EXPECT_EQ(incumbent_x(), (Vec{0, 1, 1, 0}));
    EXPECT_EQ(lp_bounds(false), lb);
    EXPECT_EQ(lp_bounds(true), ub);
    // A third solution lets the next call run.
    stored({{1, 0, 1, 0}});
    EXPECT_GT(run().ticks, 0u);
}

// What all three keep stays fixed: with x0 = 0 in every one, the sub-MIP
// cannot reach the points beyond -7 that need x0 = 1. Where they disagree
// on every column, the sub-MIP is the whole problem and improves.
TEST_F(ThreeAgree, AgreedColumnsStayFixedAndTheRestIsSolved) {
    struct agree_case {
        const char* name;
        std::vector<Vec> points;  // in the order stored: the last is the incumbent
        bool improves;
    };
    const agree_case cases[] = {
        {"agree on x0 = 0", {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 1, 0}}, false},
        {"agree on nothing", {{1, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 1, 0}}, true},
    };
    for (const agree_case& k : cases) {
        SCOPED_TRACE(k.name);
        model();
        stored(k.points);
        ASSERT_EQ(inc_get_history_used(store()), 2);
        const Vec lb = lp_bounds(false), ub = lp_bounds(true);
        const call c = run();
        EXPECT_GT(c.ticks, 0u);
        EXPECT_EQ(lp_bounds(false), lb);
        EXPECT_EQ(lp_bounds(true), ub);
        const Vec x = incumbent_x();
        if (k.improves) {
            EXPECT_EQ(c.found, 1);
            EXPECT_LT(c.objective, -7);
            EXPECT_EQ(x[0], 1);
            double z = 0, used = 0;
            for (std::size_t j = 0; j < x.size(); ++j) z += raw()->data->obj[j] * x[j], used += x[j];
            EXPECT_DOUBLE_EQ(z, c.objective);
            EXPECT_LE(used, 2);
        } else {
            EXPECT_EQ(c.found, 0);
            EXPECT_EQ(x, k.points.back());
        }
        // Without a new incumbent since, a second call does nothing, even
        // after a find of its own.
        const call again = run();
        EXPECT_EQ(again.found, 0);
        EXPECT_EQ(again.ticks, 0u);
    }
}

}  // namespace
}  // namespace zelmo::heurtest
