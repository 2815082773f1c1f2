// The distance-objective dive: an integral start ends at once, roundable
// columns round after the first solve, and on MIPLIB models the node LP
// (rows, bounds, objective, sense) and the objective limits are the same
// before and after, the incumbents pass the check against the model read
// from its file, and two runs agree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "runtime/detclock.hpp"
#include "search_ready_fixture.hpp"

namespace zelmo::heurtest {
namespace {

// What the dive must leave as it found it.
struct lp_image {
    std::int32_t rows = 0, sense = 0;
    Vec lb, ub, obj;
    double llim = 0, ulim = 0;
    bool operator==(const lp_image&) const = default;
};

class DistanceDive : public SearchReadyTest {
protected:
    lp_image image() {
        lp_image m;
        m.rows = lp_num_rows(env_, node_lp());
        m.sense = node_lp()->data->objsense;
        m.lb = lp_bounds(false);
        m.ub = lp_bounds(true);
        m.obj.assign(node_lp()->data->obj, node_lp()->data->obj + node_lp()->data->ncols);
        m.llim = param_dbl(env_, ZLM_PARAM_OBJLLIM);
        m.ulim = param_dbl(env_, ZLM_PARAM_OBJULIM);
        return m;
    }
    struct outcome {
        int status = -1, found = -1;
        double objective = 0, ticks = 0;
    };
    outcome dive() {
        outcome o;
        double t0 = 0, t1 = 0;
        clk_get_dettime(env_, &t0);
        o.status = heur_distance_dive(env_, raw()->mip->solve_state, raw(), node_lp(), raw()->mip, nullptr, nullptr,
                                      &o.found, &o.objective, 0);
        clk_get_dettime(env_, &t1);
        o.ticks = t1 - t0;
        return o;
    }
    void solve_root() { ASSERT_EQ(heur_lp_solve_primal(env_, node_lp(), nullptr, 0), 0); }
};

TEST_F(DistanceDive, SmallCases) {
    struct dive_case {
        const char* name;
        Vec obj;
        std::vector<Vec> rows;
        std::string sense;
        Vec rhs;
        int found;
        double objective;
    } cases[] = {
        // The root LP is integral already: nothing is done.
        {"integral start", {1, 2}, {{1, 1}}, "G", {1}, 0, 0},
        // Both columns only have up locks: they round down at once.
        {"roundable columns", {-1, -1}, {{2, 2}}, "L", {3}, 1, -1},
    };
    for (const dive_case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.obj, {0, 0}, {1, 1}, "BB", c.rows, c.sense, c.rhs);
        solve_root();
        const lp_image before = image();
        const outcome o = dive();
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.found, c.found);
        if (c.found != 0) {
            EXPECT_NEAR(o.objective, c.objective, 1e-9);
        } else {
            EXPECT_EQ(o.objective, 1e75);
        }
        EXPECT_EQ(image(), before);
        EXPECT_EQ(controls()->heur_nesting, 0);
    }
    // Without a simplex solution the dive does nothing.
    prepare({-1, -1}, {0, 0}, {1, 1}, "BB", {{2, 2}}, "L", {3});
    const outcome o = dive();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.found, 0);
}

TEST_F(DistanceDive, MiplibNodeLpIsRestoredAndIncumbentsCheck) {
    const std::vector<miptest::miplib_model> models =
        miptest::miplib_models({"p0033", "p0201", "p0282", "lseu", "mod008", "stein27", "enigma"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int found = 0;
    for (const miptest::miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miptest::miplib_dir() + m.name + ".mps.gz";
        auto once = [&]() {
            if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
            int status = 0;
            lp_ = ZLMcreateprob(api_, &status, "dive");
            EXPECT_EQ(ZLMreadcopyprob(api_, lp_, path.c_str(), nullptr), 0);
            EXPECT_EQ(chg_flush(env_, raw()), 0);
            prepare_loaded();
            solve_root();
            const lp_image before = image();
            const outcome o = dive();
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(image(), before);
            return std::pair{o, o.found != 0 ? incumbent_x() : Vec{}};
        };
        const auto a = once(), b = once();
        EXPECT_EQ(a.second, b.second);
        EXPECT_EQ(a.first.ticks, b.first.ticks);
        if (a.first.found == 0) continue;
        ++found;
        const miptest::mip_answer check = miptest::mip_check_answer_file(path, a.second);
        EXPECT_TRUE(check.ok) << check.fault;
        EXPECT_NEAR(check.objective, a.first.objective, 1e-6 * std::max(1.0, std::fabs(a.first.objective)));
        EXPECT_GE(a.first.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
    }
    EXPECT_GE(found, 3);
}

}  // namespace
}  // namespace zelmo::heurtest
