// The primal state's settings and life cycle, the ratio-test cost arrays,
// the per-row estimate states, and allocation failure at every step of the
// records' creation.
#include "problem/block_alloc.hpp"
#include "simplex/spx_kernels.hpp"
#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

using StateTest = SpxTest;

// One row of the table: a problem with m rows and the value singlim for parameter 1037 has to end
// with sing_allowed equal to allowed.
struct repair_case {
    int m;
    int singlim;
    int allowed;
};

TEST_F(StateTest, SettingsFollowTheParametersAndTheRowCount) {
    // At limit 10 the row count decides: 5, 50, 500 and 5000 rows give 0, 1, 2 and 3. In the last
    // three entries the limit binds instead: 1 gives 0 even at 5000 rows, and 3 gives 2 where 10
    // gave 3.
    const repair_case cases[] = {{5, 10, 0}, {50, 10, 1}, {500, 10, 2}, {5000, 10, 3}, {50, 1, 0}, {5000, 1, 0},
                                 {5000, 3, 2}};
    for (const repair_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " rows, limit " << c.singlim);
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, "r");
        // The single column has count 0, so the model has c.m rows and no nonzeros; only the row
        // count matters here.
        std::vector<int> beg(1, 0), cnt(1, 0), ind(1, 0);
        std::vector<double> val(1, 0.0), obj(1, 1.0), lb(1, 0.0), ub(1, 1.0), rhs(c.m, 1.0);
        std::string sense(c.m, 'L');
        ASSERT_EQ(ZLMcopylp(api(), h(lp), 1, c.m, -1, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        lps_.push_back(lp);
        flush(lp);
        ASSERT_EQ(param_set_int(env_, 1037, c.singlim), 0);
        ASSERT_EQ(param_set_dbl(env_, 1026, 123.0), 0);
        slack_basis(lp);
        ASSERT_EQ(pspx_init_state(env_, lp), 0);
        pspx_load_settings(env_, lp, 2);
        EXPECT_EQ(lp->spx_work->sing_allowed, c.allowed);
        // The brackets are half open: 500 rows already fall in the third one (15) and 5000 rows in
        // the last (25).
        EXPECT_EQ(lp->spx_work->batch_size, c.m < 100 ? 5 : c.m < 500 ? 10 : c.m < 1000 ? 15 : c.m < 5000 ? 20 : 25);
        EXPECT_EQ(lp->spx_work->obj_limit, -123.0);  // maximisation: minus the upper limit
        EXPECT_EQ(lp->pspx->pricing_mode, 2);
        EXPECT_EQ(lp->pspx->recompute, kSpxRecompute);
        EXPECT_EQ(lp->pspx->opt_tol_p1, 1e-7);
        // A second run keeps the arrays.
        double* lower = lp->pspx->lower;
        ASSERT_EQ(pspx_init_state(env_, lp), 0);
        EXPECT_EQ(lp->pspx->lower, lower);
        // The second init puts the mode back to 0 from the 2 loaded above, so settings have to be
        // loaded after the init, not before it.
        EXPECT_EQ(lp->pspx->pricing_mode, 0);
    }
    // The last case left the limit at 3.
    ASSERT_EQ(param_set_int(env_, 1037, 10), 0);
}

TEST_F(StateTest, RatioCostsFollowStatusFlagsAndPhase) {
    // max x0 + 2 x1 - x2 (sense -1): signed costs -1, -2, +1.
    zlmlp* lp = make(2, 3, {1, 1, 0, 0, 1, 1}, "LL", {1, 1}, {}, {1, 2, -1}, {0, 0, 0}, {1, 1, 1}, -1);
    slack_basis(lp);
    ASSERT_EQ(pspx_init_state(env_, lp), 0);
    ASSERT_EQ(pricing_full_create(env_, lp), 0);
    lp_solution* s = lp->solution;
    // Statuses and flags are changed by hand, so they have to be in place before
    // spx_fill_primal_costs reads them.
    s->vstat[1] = kAtUpper;
    // A nonzero col_work entry takes column 2 out of the ratio test; the excluded count is set to
    // match it.
    lp->spx_work->col_work[2] = 33;
    lp->pspx->excluded = 1;
    lp->pspx->phase = 2;
    spx_fill_primal_costs(lp, nullptr);
    // This points into the live array, so the later expectations see what spx_set_ratio_cost and
    // spx_clear_special_flags write.
    const double* cost = lp->pspx->full->h.cost;
    EXPECT_EQ(cost[0], -1.0);
    EXPECT_EQ(cost[1], 2.0);        // at upper: negated
    EXPECT_EQ(cost[2], 1e37);       // excluded
    EXPECT_EQ(cost[3], 1e37);       // basic slack
    lp->pspx->phase = 1;
    // Changing the phase alone rewrites no cost; this call refreshes column 0 only.
    spx_set_ratio_cost(lp, 0);
    EXPECT_EQ(cost[0], 0.0);
    spx_clear_special_flags(lp, nullptr);
    EXPECT_EQ(lp->spx_work->col_work[2], 0);
    EXPECT_EQ(cost[2], 0.0);  // phase 1 cost, excluded no more
    EXPECT_EQ(lp->pspx->excluded, 0);
    // Single reduced costs: phase 2 from s c_j, negated at upper, clamped.
    lp->pspx->phase = 2;
    // Column 0 has its one entry in row 0, so its reduced cost is -1 - 0.5 = -1.5. Column 1 has
    // entries in both rows: -2 - 0.5 + 1 = -1.5, negated at upper to 1.5.
    const double y[2] = {0.5, -1.0};
    double d = 0.0;
    spx_compute_rc_column(lp, 0, &d, y, nullptr);
    EXPECT_EQ(d, -1.0 - 0.5);
    spx_compute_rc_column(lp, 1, &d, y, nullptr);
    EXPECT_EQ(d, -(-2.0 - 0.5 + 1.0));
    spx_compute_rc_column(lp, 4, &d, y, nullptr);  // slack of row 1
    EXPECT_EQ(d, 1.0);
    lp->data->obj[0] = 1e80;
    spx_compute_rc_column(lp, 0, &d, y, nullptr);
    EXPECT_EQ(d, -1e75);
}

TEST_F(StateTest, RowEstimateStates) {
    std::vector<char> block(static_cast<std::size_t>(spx_rowest_size(10)));
    row_estimate r{};
    spx_rowest_init(&r, block.data(), 10, 5, 10, 0, nullptr);
    EXPECT_EQ(r.state, 3);  // small problem: off
    EXPECT_EQ(r.bias, -1.0);
    struct step {
        const char* what;
        int request;  // -1: mark stale
        int state;
    };
    // The steps act on one record in turn, so each starts from the state the one before left, and
    // their order matters. Request 1 from the stale state 5 gives 0, and requests 6 and 7 both end
    // at 5.
    const step steps[] = {{"stale", -1, 5}, {"set 1 from 5", 1, 0}, {"set 6 from 0", 6, 5}, {"off", 4, 4},
                          {"stale keeps 4", -1, 4}, {"set 3", 3, 3},   {"set 7", 7, 5}};
    for (const step& s : steps) {
        if (s.request < 0) spx_rowest_mark_stale(&r);
        else spx_rowest_set_state(&r, s.request, nullptr);
        EXPECT_EQ(r.state, s.state) << s.what;
    }
    // Suspending a computed record saves its weights; resuming restores them.
    r.state = 2;
    r.weights[3] = 0.25;
    row_estimate_snapshot snap{};
    ASSERT_EQ(spx_rowest_save_off(env_, &r, &snap), 0);
    EXPECT_EQ(r.state, 4);
    EXPECT_EQ(r.weights[3], 1.0);
    spx_rowest_restore(env_, &r, &snap);
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.weights[3], 0.25);
    // Restoring also empties the snapshot, so no second reference to the saved weights stays
    // behind.
    EXPECT_EQ(snap.state, 3);
    EXPECT_EQ(snap.weights, nullptr);
}

TEST_F(StateTest, PerColumnEstimatesFavourShortColumns) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("sc50a");
    random_basis(lp, 5, 1);
    ASSERT_EQ(pspx_init_state(env_, lp), 0);
    row_estimate* r = &lp->pspx->estimate;
    r->state = 0;
    spx_rowest_update(r, lp, nullptr);
    const lp_data* d = lp->data;
    // A factor with over 10 percent more nonzeros than the basis turns the estimates off, and
    // there are no weights to compare.
    if (spx_factor_nnz(lp) > 1.1 * spx_basis_nnz(lp)) {
        EXPECT_EQ(r->state, 3);
        return;
    }
    ASSERT_EQ(r->state, 2);
    for (int j = 0; j < d->ncols; ++j) {
        const double len = static_cast<double>(d->colend[j] - d->matbeg[j]);
        // A column of 4 entries weighs 1 / (4 + bias); an empty one keeps 1.
        EXPECT_DOUBLE_EQ(r->weights[j], len > 0 ? 1.0 / (len + r->bias) : 1.0);
    }
    EXPECT_DOUBLE_EQ(r->weights[d->ncols_slk - 1], 1.0 / (r->bias + 1.0));
}

TEST_F(StateTest, AllocationFailureLeavesNothingHalfMade) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("afiro");
    slack_basis(lp);
    using maker = int (*)(zlmenv*, zlmlp*);
    const std::pair<const char*, maker> makers[] = {
        {"sections", pricing_sections_create}, {"full", pricing_full_create}, {"devex", pricing_devex_create},
        {"steep", pnorms_create}};
    int failures = 0;
    // Each round moves the failing allocation further along; n starts at 1 because 0 disarms the
    // injection.
    for (long n = 1; n < 40; ++n) {
        // Both frees bring the problem back to the same start, so that n counts along the same
        // sequence of allocations in each round.
        pspx_free_state(env_, lp);
        spx_rowmat_free(env_, lp);
        mem_fault_inject_after(n);
        int rc = pspx_init_state(env_, lp);
        if (rc != 0) {
            mem_fault_inject_after(0);
            ++failures;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            EXPECT_EQ(lp->pspx, nullptr);
            continue;
        }
        for (const auto& [name, make_record] : makers) {
            rc = make_record(env_, lp);
            if (rc != 0) {
                ++failures;
                EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << name;
                primal_simplex_state* s = lp->pspx;
                // The failing maker must also leave none of the records made earlier in the round:
                // if "full" fails after "sections" succeeded, partial has to be null too.
                EXPECT_TRUE(s->partial == nullptr && s->full == nullptr && s->devex == nullptr && s->steep == nullptr)
                    << name;
                EXPECT_EQ(s->batch_buffer, nullptr) << name;
                break;
            }
        }
        mem_fault_inject_after(0);
    }
    // Guards against a loop that passes because the injection hardly ever struck.
    EXPECT_GT(failures, 10);
    pspx_free_state(env_, lp);
    EXPECT_EQ(lp->pspx, nullptr);
}

}  // namespace
}  // namespace zelmo::test
