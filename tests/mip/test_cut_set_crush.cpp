// User cuts and lazy constraints mapped into the solve state's pools over a
// presolved problem: rows that crush, one that cannot, a ranged row, empty
// rows, the lazy-constraint refusal, and pools renewed on every call.
#include <string>
#include <vector>

#include "mip/cut_sets.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve_fixture.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// The source: x0 kept (reduced column 0), x1 fixed at its lower bound 2,
// x2 fixed at 5 by a record, x3 aggregated as 8 - 2 x0, x4 removed in a
// way no form can carry. The target holds the solve state.
class CutSetCrush : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        small_lp o{1, 5, {{0, 0, 2}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, {}, {0, 2, 0, 0, 0},
                   {10, 10, 10, 10, 10}, {8}, {}, "E"};
        src_ = build(o);
        tgt_ = build(reduced_);
        ASSERT_EQ(mip_ext_create(env_, tgt_), 0);
        ASSERT_EQ(bc_state_create(env_, tgt_, 0, 0, nullptr), 0);
    }
    // Presolves the source by hand; adding rows afterwards would drop it.
    void presolve() {
        presolve_state* ps = load(src_);
        ps->reduced_lp = build(reduced_);
        problems_.pop_back();
        ps->reduction_list = nullptr;
        ps->dual_mode = -1;
        const int map[5] = {0, kColAtLower, kColByRecord, kColSubstituted, kColDualReduced};
        for (int j = 0; j < 5; ++j) ps->col_map[j] = map[j];
        push(ps, {kPsFixedColumn, 2, 0, 5, 5, {}, {}});
        push(ps, {kPsAggregated, 3, 0, 0, 0, {0, 0, 4, 0}, {0, 1, 8, 2}});
    }
    void push(presolve_state* ps,
              const std::tuple<int, int, double, double, double, std::vector<int>, std::vector<double>>& t) {
        const auto& [kind, index, a, b, c, ind, val] = t;
        postsolve_record* p = pre_push_postsolve(env_, ps, static_cast<std::int64_t>(ind.size()));
        ASSERT_NE(p, nullptr);
        p->kind = kind, p->index = index, p->count = 0, p->a = a, p->b = b, p->c = c;
        for (size_t k = 0; k < ind.size(); ++k) p->ind[k] = ind[k], p->val[k] = val[k];
        p->next = ps->reduction_list;
        ps->reduction_list = p;
    }
    // Rows, each holding at x = (1, 2, 5, 6, 0): x0 + x3 <= 10 (crushes to
    // -x0 <= 2), x0 + x1 >= 1 (to x0 >= -1), x0 + x4 <= 5 (cannot crush), a
    // ranged row, an empty 'E' row with rhs 0 (skipped) and x3 = 6 (to
    // -2 x0 = -2).
    int add(bool lazy) {
        const double rhs[] = {10, 1, 5, 3, 0, 6};
        const char sense[] = {'L', 'G', 'L', 'R', 'E', 'E'};
        const std::int64_t beg[] = {0, 2, 4, 6, 8, 8};
        const int ind[] = {0, 3, 0, 1, 0, 4, 0, 1, 3};
        const double val[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        return lazy ? mip_add_lazy(env_, src_, 6, 9, rhs, sense, beg, ind, val, nullptr)
                    : mip_add_usercuts(env_, src_, 6, 9, rhs, sense, beg, ind, val, nullptr);
    }
    mip_solve_state* state() { return tgt_->mip->solve_state; }
    // Every cut of the pool holds at the crushed point (x0 = 1).
    void expect_cuts_hold(cut_pool* pool, int count, int kind) {
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(cpool_live_count(pool), count);
        const double crushed[2] = {1, 0};
        for (int p = 0; p < count; ++p) {
            cut_record* cut = nullptr;
            ASSERT_EQ(cpool_cut_at(pool, p, &cut), 0);
            ASSERT_NE(cut, nullptr);
            EXPECT_EQ(cut_get_kind(cut), kind);
            EXPECT_LE(cut_violation(cut, crushed, clk_current(env_)), 1e-9) << p;
        }
    }
    const small_lp reduced_{1, 2, {{0, 0, 1}, {0, 1, 1}}, {}, {}, {}, {1}, {}, "L"};
    zlmlp* src_ = nullptr;
    zlmlp* tgt_ = nullptr;
};

TEST_F(CutSetCrush, UserCutsThatCrushReachThePoolAndTheOthersAreCounted) {
    ASSERT_EQ(add(false), 0);
    ASSERT_EQ(add(true), 0);
    presolve();
    ASSERT_EQ(usercuts_crush(env_, src_, tgt_, 0), 0);
    expect_cuts_hold(state()->user_cut_pool, 3, 26);
    EXPECT_NE(results_.find("Problem contains 6 user cuts.\n"), std::string::npos);
    EXPECT_NE(results_.find("Could not crush 1 user cuts.\n"), std::string::npos);
    // Without the flag the lazy pool is left alone.
    EXPECT_EQ(state()->lazy_pool, nullptr);
    // A second call renews the pools instead of appending.
    ASSERT_EQ(usercuts_crush(env_, src_, tgt_, 0), 0);
    expect_cuts_hold(state()->user_cut_pool, 3, 26);
}

TEST_F(CutSetCrush, AnUncrushableLazyConstraintFailsAfterAllRowsWereTried) {
    ASSERT_EQ(add(true), 0);
    presolve();
    ASSERT_EQ(param_set_int(env_, 2125, 0), 0);
    EXPECT_EQ(usercuts_crush(env_, src_, tgt_, 1), ZLMERR_PRESLV_CRUSHFORM);
    expect_cuts_hold(state()->lazy_pool, 3, 16);
    EXPECT_NE(results_.find("Problem contains 6 lazy constraints.\n"), std::string::npos);
    EXPECT_EQ(cpool_live_count(state()->user_cut_pool), 0);
    EXPECT_EQ(usercuts_crush(env_, src_, tgt_, 1), ZLMERR_PRESLV_CRUSHFORM);
    expect_cuts_hold(state()->lazy_pool, 3, 16);
}

TEST_F(CutSetCrush, WithoutPresolveRowsAreCopiedAndEmptyRowsSorted) {
    // The target itself has no presolve: rows go in as they stand.
    const double rhs[] = {4, 0, 1, -1};
    const char sense[] = {'G', 'E', 'E', 'L'};
    const std::int64_t beg[] = {0, 2, 2, 2};
    const int ind[] = {0, 1};
    const double val[] = {2, 2};
    ASSERT_EQ(mip_add_usercuts(env_, tgt_, 4, 2, rhs, sense, beg, ind, val, nullptr), 0);
    ASSERT_EQ(param_set_int(env_, 2125, 2), 0);
    ASSERT_EQ(param_set_int(env_, 2012, 0), 0);
    int failed = -1;
    ASSERT_EQ(usercuts_crush(env_, tgt_, tgt_, 0), 0);
    // 2 x0 + 2 x1 >= 4 and the two empty rows no point satisfies.
    cut_pool* pool = state()->user_cut_pool;
    ASSERT_EQ(cpool_live_count(pool), 3);
    cut_record* cut = nullptr;
    ASSERT_EQ(cpool_cut_at(pool, 0, &cut), 0);
    EXPECT_EQ(cut_get_kind(cut), 27);
    EXPECT_EQ(cut_get_nnz(cut), 2);
    const double inside[2] = {1, 1}, outside[2] = {0.5, 1};
    EXPECT_LE(cut_violation(cut, inside, clk_current(env_)), 1e-12);
    EXPECT_GT(cut_violation(cut, outside, clk_current(env_)), 0.0);
    EXPECT_EQ(results_.find("user cuts"), std::string::npos);
    ASSERT_EQ(cutset_crush_into_pool(env_, tgt_, nullptr, 15, tgt_->data->usercuts, &failed), 0);
    EXPECT_EQ(failed, 0);
}

TEST_F(CutSetCrush, ProblemsWithoutAStateAreLeftAlone) {
    ASSERT_EQ(add(false), 0);
    EXPECT_EQ(usercuts_crush(env_, src_, src_, 1), 0);
    EXPECT_EQ(usercuts_crush(env_, nullptr, tgt_, 1), 0);
    EXPECT_EQ(state()->user_cut_pool, nullptr);
}

}  // namespace
}  // namespace zelmo::test
