// Root row tightening with the global bounds root processing left: rows
// that cannot be violated, slacks that can only be zero, slacks that can
// never reach zero, fixed columns; and the integer and equality counts.
#include <string>
#include <vector>

#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

class RootTighten : public PresolveTest {
protected:
    void TearDown() override {
        mpre_rowview_release(env_, &state_);
        PresolveTest::TearDown();
    }
    // Rows r0: x0 + x1 <= 5, r1: x0 - x1 + x2 >= 3, r2: x0 + 2 x1 <= 5 over
    // x0, x1 in [0, 10] and x2 in [0, 3] (in r1 with coefficient 1).
    zlmlp* root() {
        small_lp s;
        s.rows = 3;
        s.cols = 3;
        s.entries = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 1}, {1, 1, -1}, {2, 1, 2}, {1, 2, 1}};
        s.lb = {0, 0, 0};
        s.ub = {10, 10, 3};
        s.rhs = {5, 3, 5};
        s.sense = "LGL";
        s.ctype = "IIC";
        return build(s);
    }
    void bounds(const std::vector<double>& lb, const std::vector<double>& ub, const std::string& types) {
        lb_ = lb;
        ub_ = ub;
        types_ = types;
        state_.global_lb = lb_.data();
        state_.global_ub = ub_.data();
        state_.ext_types.current = types_.data();
    }
    mip_solve_state state_{};
    std::vector<double> lb_, ub_;
    std::string types_;
};

TEST_F(RootTighten, RowsAndColumnsFollowTheGlobalBounds) {
    zlmlp* lp = root();
    zlmlp* source = root();
    std::int64_t sense = -1, tight = -1;
    // Without a presolved source nothing happens.
    bounds({0, 0, 0, 0, 0, 0}, {2, 2, 3, 1e-11, 1e20, 1e20}, "IICCCC");
    EXPECT_EQ(mpre_root_tighten_rows(env_, lp, source, &state_, &sense, &tight), 0);
    EXPECT_EQ(lp->data->rhs[0], 5);
    // x0, x1 in [0, 2]: r0 cannot be violated; r1's slack is fixed at 0,
    // r2's integer slack is at least 2.3; x2 is fixed at 3.
    zlmlp* presolved = root();
    ASSERT_NE(load(presolved), nullptr);
    bounds({0, 0, 3, 0, 0, 2.3}, {2, 2, 3, 1, 1e-11, 1e20}, "IICIII");
    results_.clear();
    ASSERT_EQ(mpre_root_tighten_rows(env_, lp, presolved, &state_, &sense, &tight), 0);
    const lp_data* d = lp->data;
    EXPECT_EQ(std::string(d->sense, 3), "LEL");
    EXPECT_EQ(d->rhs[0], 0.0);
    EXPECT_EQ(d->rhs[1], 0.0);  // x2 = 3 moved out
    EXPECT_EQ(d->rhs[2], 2.0);  // 5 - ceil(2.3 - 1e-6)
    EXPECT_EQ(ub_[3], 1e75);      // r0's slack is free
    EXPECT_EQ(lb_[5], 0.0);
    EXPECT_EQ(d->matcnt[0], 2);  // r0 dropped
    EXPECT_EQ(d->matcnt[2], 0);  // fixed
    EXPECT_EQ(d->ub[0], 2.0);
    EXPECT_EQ(sense, 1);
    EXPECT_EQ(tight, 1);
    EXPECT_EQ(results_, "Changed sense of 1 constraints.\nTightened 1 constraints.\n");
}

TEST_F(RootTighten, EqualityWithSlackAwayFromZeroIsInfeasible) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 1}};
    s.ub = {5, 5};
    s.rhs = {4};
    s.sense = "E";
    s.ctype = "II";
    zlmlp* lp = build(s);
    zlmlp* presolved = build(s);
    ASSERT_NE(load(presolved), nullptr);
    bounds({0, 0, 0.5}, {5, 5, 1}, "IIC");
    std::int64_t sense = 0, tight = 0;
    EXPECT_EQ(mpre_root_tighten_rows(env_, lp, presolved, &state_, &sense, &tight), ZLMMIP_INFEASIBLE);
}

TEST_F(RootTighten, IntegerAndEqualityCounts) {
    zlmlp* lp = root();
    mpre_count_int_bin(env_, lp, &state_);
    mpre_count_equality_rows(env_, lp, &state_);
    EXPECT_EQ(state_.binaries, 0);
    EXPECT_EQ(state_.integers, 2);
    EXPECT_EQ(state_.equality_rows, 0);
}

}  // namespace
}  // namespace zelmo::test
