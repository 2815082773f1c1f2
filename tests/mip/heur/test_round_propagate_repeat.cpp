// Rounding with propagation propagates the node's bounds over every row
// once per node: a second call at the same node starts its rounds from the
// bounds alone, and the next node propagates again. The calls are made with
// the same random stream, on a model none of them can round to a solution
// (2 (x0 + ... + x5) = 7 over binaries, ten copies of the row), so that
// every call meets the same cutoff and the same node LP and only the full
// propagation tells their work apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "runtime/detclock.hpp"
#include "search_ready_fixture.hpp"

namespace zelmo::heurtest {
namespace {

class RoundPropagateRepeat : public SearchReadyTest {
protected:
    void model() {
        const int n = 6, rows = 10;
        std::vector<Vec> a(rows, Vec(n, 2.0));
        prepare(Vec(n, 1.0), Vec(n, 0.0), Vec(n, 1.0), "BBBBBB", a, std::string(rows, 'E'), Vec(rows, 7.0));
        ASSERT_EQ(heur_lp_solve_primal(env_, node_lp(), nullptr, 0), 0);
    }
    struct call {
        int found = -1;
        std::uint64_t ticks = 0;
    };
    call run(std::int64_t node_number, const heur_rand_stream& random) {
        call c;
        controls()->node_counter = node_number;
        controls()->heur_random = random;
        double objective = 0;
        const std::uint64_t t0 = clk_count(clk_current(env_));
        EXPECT_EQ(heur_round_propagate(env_, raw()->mip->solve_state, raw(), node_lp(), raw()->mip, nullptr, nullptr,
                                       &c.found, &objective, 0, 0),
                  0);
        c.ticks = clk_count(clk_current(env_)) - t0;
        return c;
    }
};

TEST_F(RoundPropagateRepeat, ARepeatCallAtTheSameNodeSkipsTheFullPropagation) {
    model();
    const heur_rand_stream random = controls()->heur_random;
    // A first call leaves the node LP as every later call finds it.
    run(2, random);
    const call first = run(3, random);
    const call again = run(3, random);
    const call next = run(4, random);
    EXPECT_EQ(first.found, 0);
    EXPECT_EQ(again.found, 0);
    EXPECT_EQ(next.found, 0);
    EXPECT_LT(again.ticks, first.ticks);
    EXPECT_EQ(next.ticks, first.ticks);
}

}  // namespace
}  // namespace zelmo::heurtest
