// The root's reduced-cost levels at the moment the search decides whether
// to presolve again: the root's last LP, solved after trial branching and
// the heuristics, has recorded in the cutoff fixing table every level it
// proves, its binaries basic at a bound priced under the best cutoff the
// root found, and that cutoff has fixed by them. Pricing that LP once more
// raises nothing. On misc07, mod010 and p2756 the heuristics after the cut
// rounds lower the cutoff, and a root that priced its basic binaries only
// before them hands on a table with levels missing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/reduced_cost.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/search/root/root_pass_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

struct final_figures {
    int entries = -1;      // table entries compared (-1: not reached)
    int raised = -1;       // of them, raised by pricing the last LP again
    int first_raised = -1;  // the first such entry
};
final_figures g_final;

int final_fixing_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    callback_context ctx{};
    clk_timer t;
    clk_timer_init(&t);
    root_pass_args p = first_pass_args();
    int status = bc_root_process(env, lp, lp, &ctx, &t, &t, &p);
    mip_solve_state* s = lp->mip->solve_state;
    int hint = 0;
    if (status == 0) status = bc_root_run(env, lp, lp, s, lp->mip, &ctx, 1, 0, &hint, &t);
    bc_cbcontext_release(env, &ctx);
    if (status != 0) return status;
    zlmlp* root_lp = lp->copy2;
    search_controls* c = lp->mip->controls;
    const double cutoff = inc_get_cutoff(env, s->incumbents);
    if (s->pending_node == nullptr || !(cutoff < kCftNoCutoff) || !lp_solution_dual_feasible(root_lp))
        return ZLMMIP_ABORT_INFEAS;
    // Price the last LP once more, its basic binaries included: whatever
    // that raises is a level the root left out of the table it hands on.
    const cutoff_fixing_table* table = s->cutoff_table;
    const int entries = table->ncols + table->nrows;
    const std::vector<double> before(table->threshold, table->threshold + entries);
    c->node_objective = c->root_objective;
    if (branch_rc_root_thresholds(env, lp, root_lp, s, c, 1) != 0) return ZLMMIP_ABORT_INFEAS;
    const double margin = 1e-6 * (std::fabs(cutoff) + 1);
    g_final = final_figures{entries, 0, -1};
    for (int i = 0; i < entries; ++i) {
        if (table->threshold[i] > before[static_cast<std::size_t>(i)] + margin) {
            if (g_final.raised == 0) g_final.first_raised = i;
            ++g_final.raised;
        }
    }
    return ZLMMIP_ABORT_INFEAS;
}

class RootFinalFixing : public RootPassTest {};

TEST_F(RootFinalFixing, TheLastRootLpHasRecordedEveryLevelItProves) {
    for (const char* model : {"misc07", "mod010", "p2756"}) {
        SCOPED_TRACE(model);
        if (!read_miplib(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        g_final = final_figures{};
        bc_test_run_search = 1;
        bc_test_pass = final_fixing_pass;
        ZLMmipopt(env_, lp_);
        // Each of these roots stays open with a cutoff.
        ASSERT_GT(g_final.entries, 0) << errors_;
        EXPECT_EQ(g_final.raised, 0) << "of " << g_final.entries << ", first entry " << g_final.first_raised;
    }
}

}  // namespace
}  // namespace zelmo::miptest
