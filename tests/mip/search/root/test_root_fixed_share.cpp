// The fixed-share check of the root cut loop: under the symmetry switch,
// from the third round on, a root with more than a quarter of its columns
// fixed leaves the cut rounds with the fixed-share flag, which the caller
// reads as a hint to presolve again. Without the switch, below a quarter,
// or with the rounds ending before the third, the loop runs as before.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip.hpp"
#include "mip/search/root/root_pass_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kStartPoints = 2148;

struct share_case {
    const char* name;
    int sym_switch;
    int fixed_columns;  // columns fixed in all, more fixed at the published optimum
    int cut_passes;     // ZLM_PARAM_CUTPASS: rounds the loop may make
    int expected;       // the fixed-share flag
};

std::vector<double> g_optimum;
const share_case* g_case = nullptr;
int g_fixed_share = -1;

int share_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    callback_context ctx{};
    clk_timer t;
    clk_timer_init(&t);
    root_pass_args p = first_pass_args();
    int status = bc_root_process(env, lp, lp, &ctx, &t, &t, &p);
    bc_cbcontext_release(env, &ctx);
    if (status != 0) return status;
    mip_solve_state* s = lp->mip->solve_state;
    // Fixing columns at an optimum keeps the root feasible and fractional
    // enough to cut on.
    std::int64_t fixed_now = 0;
    bc_root_fixed_share(lp, s, 0, &fixed_now, clk_dummy_counter());
    for (int j = 0; j < lp->data->ncols && fixed_now < g_case->fixed_columns; ++j) {
        if (s->global_ub[j] - s->global_lb[j] < 1e-10) continue;
        s->global_lb[j] = s->global_ub[j] = g_optimum[static_cast<std::size_t>(j)];
        ++fixed_now;
    }
    lp->mip->controls->s.node_limit = 0;
    int fixed = -1, sym = 0;
    status = bc_root_loop(env, lp, lp, nullptr, nullptr, g_case->sym_switch, &t, &s->pending_node, &fixed, &sym);
    g_fixed_share = fixed;
    return status;
}

class RootFixedShare : public RootPassTest {};

TEST_F(RootFixedShare, AQuarterFixedEndsTheRoundsUnderTheSwitch) {
    // p0201: 201 columns, so 51 fixed pass a quarter. Well below it the
    // fixings the rounds propagate cannot reach it either.
    const share_case cases[] = {
        {"over a quarter, switch on", 1, 60, 10, 1},
        {"over a quarter, switch off", 0, 60, 10, 0},
        {"below a quarter", 1, 20, 10, 0},
        {"rounds end before the third", 1, 60, 2, 0},
        {"three rounds reach the check", 1, 60, 3, 1},
    };
    const std::string file = miplib_dir() + "p0201.mps.gz";
    if (!std::ifstream(file).good()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const share_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read_miplib("p0201"));
        ASSERT_EQ(ZLMgetnumcols(env_, lp_), 201);
        ASSERT_TRUE(read_known_solution(env_, lp_, miplib_dir() + "solutions/p0201.sol", &g_optimum, nullptr));
        ZLMsetintparam(env_, kStartPoints, 0);
        ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetlongparam(env_, ZLM_PARAM_CUTPASS, c.cut_passes);
        g_case = &c;
        g_fixed_share = -1;
        bc_test_run_search = 1;
        bc_test_pass = share_pass;
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        EXPECT_EQ(g_fixed_share, c.expected);
    }
}

}  // namespace
}  // namespace zelmo::miptest

#include "mip/core_presolve.hpp"

namespace zelmo::miptest {
namespace {

struct settled_figures {
    std::int64_t fixed = -1, links = -1, settled = -1;
};
settled_figures g_settled;

// The root alone: its probing leaves the links it found in the state.
int settled_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    callback_context ctx{};
    clk_timer t;
    clk_timer_init(&t);
    root_pass_args p = first_pass_args();
    const int status = bc_root_process(env, lp, lp, &ctx, &t, &t, &p);
    bc_cbcontext_release(env, &ctx);
    if (status != 0) return status;
    const mip_solve_state* s = lp->mip->solve_state;
    g_settled.fixed = 0;
    for (int j = 0; j < lp->data->ncols; ++j)
        if (s->global_ub[j] - s->global_lb[j] < 1e-10) ++g_settled.fixed;
    g_settled.links = impl_link_count(s->link_forest);
    bc_root_fixed_share(lp, s, 0, &g_settled.settled, clk_dummy_counter());
    return ZLMMIP_ABORT_INFEAS;
}

// The settled share is the fixed columns plus the columns the root's
// probing linked to others; on models whose probing finds links the sum
// exceeds the fixed count by exactly them.
TEST_F(RootFixedShare, LinkedColumnsCountAsSettled) {
    struct tcase {
        const char* model;
        bool has_links;
    } cases[] = {{"p0201", false}, {"qnet1", true}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.model);
        if (!read_miplib(c.model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetintparam(env_, ZLM_PARAM_PROBE, 3);
        g_settled = settled_figures{};
        bc_test_run_search = 1;
        bc_test_pass = settled_pass;
        ZLMmipopt(env_, lp_);
        ASSERT_GE(g_settled.fixed, 0) << errors_;
        EXPECT_EQ(g_settled.settled, g_settled.fixed + g_settled.links);
        EXPECT_EQ(g_settled.links > 0, c.has_links) << g_settled.links;
    }
}

}  // namespace
}  // namespace zelmo::miptest
