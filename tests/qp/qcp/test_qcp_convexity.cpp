// Convexity of quadratic constraints at presolve set-up: the classification
// of every entry of the cone plan with its exact counts, the refusal of a
// non-convex entry by name, the copies with fixed columns substituted, and
// the factor of one constraint with its cone links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

class QcpConvexity : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0);
    }
    void TearDown() override {
        qcp_free_cone_plan(env_, &plan_);
        PresolveTest::TearDown();
    }
    // A problem of n columns without rows, with the given bounds.
    zlmlp* columns(const std::vector<double>& lb, const std::vector<double>& ub, std::string ctype = {}) {
        const int n = static_cast<int>(lb.size());
        small_lp s{0, n, {}, std::vector<double>(n, 0.0), lb, ub, {}, {}, "", ctype};
        return build(s);
    }
    void add(zlmlp* lp, const qc_terms& q) {
        ASSERT_EQ(qc_add(env_, lp, q, q.name.empty() ? nullptr : q.name.c_str()), 0);
    }
    // Builds the plan with primal reductions and tests it (state NULL).
    int plan_and_test(zlmlp* lp, int make_psd = 0) {
        qcp_free_cone_plan(env_, &plan_);
        const int qobj = lp->q_obj != nullptr && lp->q_obj->q != nullptr && lp->q_obj->q->nnz > 0 ? 1 : 0;
        int rc = qcp_build_cone_plan(env_, lp, qobj, qcp_get_num_qconstrs(env_, lp), lp->data->ncols, &plan_, 1,
                                     nullptr, nullptr, nullptr);
        if (rc != 0) return rc;
        int flag = -1;
        rc = qcp_check_convexity(env_, lp, nullptr, nullptr, make_psd, plan_, nullptr, &flag);
        EXPECT_EQ(flag, plan_->objective_entry >= 0 ? 1 : 0);
        return rc;
    }
    ZLMENVptr handle() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }
    std::string errors_;
    qcp_cone_plan* plan_ = nullptr;
};

struct convexity_case {
    const char* what;
    std::vector<double> lb, ub;
    std::vector<qc_terms> qcs;
    std::vector<double> qsep;      // objective's separable Q when not empty
    int sense = 1;                 // objective sense
    int hidden_1100 = 0;
    int status;                    // of the test and of ZLMpresolve (1811 marks a convex problem: 0)
    std::string message;           // on the error channel
    std::vector<int> kinds;        // of the entries
    std::int32_t cols, rows;
    std::int64_t nnz, members;
};

const double F = 10.0;

std::vector<convexity_case> convexity_cases() {
    const qc_terms cone{{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0, "cone"};
    qc_terms cone_rhs1 = cone, cone_rhsm1 = cone, scaled = cone;
    cone_rhs1.rhs = 1;
    cone_rhsm1.rhs = -1;
    scaled.qv = {2, 1, -1};
    const qc_terms ellipse{{}, {}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}, 'L', 5, "ell"};
    const qc_terms rotated{{}, {}, {0, 1, 3}, {0, 1, 2}, {1, 1, -1}, 'L', 0, "rot"};
    const qc_terms saddle{{}, {}, {1}, {0}, {1}, 'L', 1, "saddle"};
    const qc_terms with_linear{{2}, {1}, {0, 1}, {0, 1}, {1, 1}, 'L', 1, "lin"};
    const qc_terms gone_m1{{}, {}, {3}, {3}, {1}, 'L', -1, "gone"};
    qc_terms gone_0 = gone_m1;
    gone_0.rhs = 0;
    const qc_terms linear_left{{2}, {1}, {3}, {3}, {1}, 'L', 4, "left"};
    const std::vector<double> lb4{-F, -F, 0, 0}, ub4{F, F, F, 0};
    std::vector<double> lb_fix = lb4, ub_fix = ub4;
    lb_fix[3] = ub_fix[3] = 1;
    return {
        {"standard cone", {-F, -F, 0}, {F, F, F}, {cone}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {2}, 0, 0, 0, 3},
        {"second cone on the same columns", {-F, -F, 0}, {F, F, F}, {cone, cone}, {}, 1, 0,
         ZLMERR_UNSUPPORTED_OPERATION, "", {2, 2}, 3, 3, 6, 6},
        {"free head", {-F, -F, -kInf}, {F, F, F}, {cone}, {}, 1, 0, -ZLMERR_Q_NOT_POS_DEF,
         "ZELMO Error  5002: 'cone' is not convex.\n", {}, 0, 0, 0, 0},
        {"cone with rhs 1", {-F, -F, 0}, {F, F, F}, {cone_rhs1}, {}, 1, 0, -ZLMERR_Q_NOT_POS_DEF,
         "ZELMO Error  5002: 'cone' is not convex.\n", {}, 0, 0, 0, 0},
        {"cone with rhs -1", {-F, -F, 0}, {F, F, F}, {cone_rhsm1}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {1},
         0, 0, 0, 3},
        {"scaled square", {-F, -F, 0}, {F, F, F}, {scaled}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {1}, 1, 1,
         2, 3},
        {"ellipse", {-F, -F}, {F, F}, {ellipse}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {0}, 2, 2, 5, 2},
        {"rotated cone", {-F, -F, 0, 0}, {F, F, F, F}, {rotated}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {0},
         4, 4, 10, 4},
        {"rotated cone with a free partner", {-F, -F, 0, -kInf}, {F, F, F, F}, {rotated}, {}, 1, 0,
         -ZLMERR_Q_NOT_POS_DEF, "ZELMO Error  5002: 'rot' is not convex.\n", {}, 0, 0, 0, 0},
        {"saddle", {-F, -F}, {F, F}, {saddle}, {}, 1, 0, -ZLMERR_Q_NOT_POS_DEF,
         "ZELMO Error  5002: 'saddle' is not convex.\n", {}, 0, 0, 0, 0},
        {"concave objective", {-F, -F}, {F, F}, {ellipse}, {-2, 0}, 1, 0, -ZLMERR_Q_NOT_POS_DEF,
         "ZELMO Error  5002: objective is not convex.\n", {}, 0, 0, 0, 0},
        {"convex objective", {-F, -F}, {F, F}, {ellipse}, {2, 0}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {0, 1},
         5, 4, 9, 5},
        {"emptied constraint, rhs -1", lb4, ub4, {gone_m1}, {}, 1, 0, ZLMERR_PRESLV_INF, "", {}, 0, 0, 0, 0},
        {"emptied constraint, rhs 0", lb4, ub4, {gone_0}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {-2}, 0, 0, 0,
         0},
        {"linear part", {-F, -F, -F}, {F, F, F}, {with_linear}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "", {1}, 2,
         2, 4, 4},
        {"linear part, two entries per column", {-F, -F, -F}, {F, F, F}, {with_linear}, {}, 1, 1,
         ZLMERR_UNSUPPORTED_OPERATION, "", {1}, 2, 2, 5, 4},
        {"linear only after substitution", lb_fix, ub_fix, {linear_left}, {}, 1, 0, ZLMERR_UNSUPPORTED_OPERATION, "",
         {-1}, 0, 1, 1, 0},
    };
}

TEST_F(QcpConvexity, EntriesAreClassifiedAndCountedExactly) {
    for (const convexity_case& c : convexity_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_int(env_, 1100, c.hidden_1100), 0);
        for (int through_presolve = 0; through_presolve < 2; ++through_presolve) {
            zlmlp* lp = columns(c.lb, c.ub);
            for (const qc_terms& q : c.qcs) add(lp, q);
            if (!c.qsep.empty()) {
                ASSERT_EQ(ZLMcopyqpsep(handle(), h(lp), c.qsep.data()), 0);
            }
            errors_.clear();
            if (through_presolve == 0) {
                const int expect = c.status == ZLMERR_UNSUPPORTED_OPERATION ? 0 : c.status;
                ASSERT_EQ(plan_and_test(lp), expect);
                EXPECT_EQ(errors_, c.message);
                if (expect != 0) continue;
                ASSERT_EQ(plan_->entry_count, static_cast<std::int32_t>(c.kinds.size()));
                for (std::size_t j = 0; j < c.kinds.size(); ++j) EXPECT_EQ(plan_->entry_kind[j], c.kinds[j]) << j;
                EXPECT_EQ(plan_->new_columns, c.cols);
                EXPECT_EQ(plan_->new_rows, c.rows);
                EXPECT_EQ(plan_->new_nonzeros, c.nnz);
                EXPECT_EQ(plan_->member_total, c.members);
                // A diagonal entry is never factored.
                for (std::size_t j = 0; j < c.kinds.size(); ++j)
                    if (c.kinds[j] != kQcpKindFactored) {
                        EXPECT_EQ(plan_->entries[j]->factor, nullptr);
                    }
            } else {
                // A convex problem is presolved to the end.
                const int expect = c.status == ZLMERR_UNSUPPORTED_OPERATION ? 0 : c.status < 0 ? -c.status : c.status;
                EXPECT_EQ(ZLMpresolve(handle(), h(lp), ZLM_ALG_AUTOMATIC), expect);
                // One line: the 5002 report of the test, or the edge's own.
                if (!c.message.empty()) {
                    EXPECT_EQ(errors_, c.message);
                } else if (expect == 0) {
                    EXPECT_EQ(errors_, "");
                } else {
                    EXPECT_EQ(errors_.rfind("ZELMO Error  " + std::to_string(expect) + ": ", 0), 0u) << errors_;
                    EXPECT_EQ(errors_.find('\n'), errors_.size() - 1);
                }
                EXPECT_EQ(param_int(env_, ZLM_PARAM_BARDISPLAY), 1);
            }
        }
    }
}

// A factored entry's verdicts, kinds and counts do not depend on the
// thread count of its factorizations nor on the run.
TEST_F(QcpConvexity, CountsAreTheSameAtOneAndEightThreads) {
    std::vector<double> lb(30, -F), ub(30, F);
    zlmlp* lp = columns(lb, ub);
    // A banded positive definite Q over 30 columns and a sparse one.
    qc_terms band;
    for (int j = 0; j < 30; ++j) {
        band.qr.push_back(j), band.qc.push_back(j), band.qv.push_back(4.0);
        if (j + 1 < 30) band.qr.push_back(j + 1), band.qc.push_back(j), band.qv.push_back(1.0);
        if (j + 5 < 30) band.qr.push_back(j + 5), band.qc.push_back(j), band.qv.push_back(-1.0);
    }
    band.rhs = 10;
    add(lp, band);
    add(lp, {{}, {}, {3, 4}, {2, 2}, {1, 0.5}, 'L', 1, {}});
    std::vector<std::int64_t> first;
    for (int threads : {1, 8, 1, 8}) {
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_THREADS, threads), 0);
        ASSERT_EQ(plan_and_test(lp), -ZLMERR_Q_NOT_POS_DEF);
        errors_.clear();
    }
    qcp_del_qconstrs(env_, lp, 1, 1, 1);
    for (int threads : {1, 8, 1, 8}) {
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_THREADS, threads), 0);
        ASSERT_EQ(plan_and_test(lp), 0);
        std::vector<std::int64_t> got{plan_->new_columns, plan_->new_rows, plan_->new_nonzeros, plan_->member_total,
                                      plan_->entry_kind[0]};
        for (std::int32_t j = 0; j < 30; ++j) got.push_back(plan_->column_new_nonzeros[j]);
        if (first.empty()) first = got;
        EXPECT_EQ(got, first);
    }
    EXPECT_EQ(first[3], 30);
}

// The copies: "<=" form, fixed columns substituted into the rhs, linear
// terms or nothing, a cone-shaped constraint keeping its products, and the
// dual mode given up on substitution unless duals are forced.
TEST_F(QcpConvexity, CopiesSubstituteFixedColumns) {
    struct copy_case {
        const char* what;
        std::vector<double> lb, ub;
        qc_terms in;
        int duals;
        qc_terms out;
        int lost;
    };
    const std::vector<double> lb3{-F, -F, -F}, ub3{F, F, F};
    const std::vector<copy_case> cases = {
        {"'G' negated", lb3, ub3, {{}, {}, {0, 1}, {0, 1}, {1, 1}, 'G', 1, {}}, 1,
         {{}, {}, {0, 1}, {0, 1}, {-1, -1}, 'L', -1, {}}, 0},
        {"product with a fixed column", {-F, 3}, {F, 3}, {{}, {}, {0, 1}, {0, 0}, {1, 2}, 'L', 4, {}}, 1,
         {{0}, {6}, {0}, {0}, {1}, 'L', 4, {}}, 1},
        {"forced duals", {-F, 3}, {F, 3}, {{}, {}, {0, 1}, {0, 0}, {1, 2}, 'L', 4, {}}, 2,
         {{}, {}, {0, 1}, {0, 0}, {1, 2}, 'L', 4, {}}, 0},
        {"cone shape keeps the product", {-F, 1, 0}, {F, 1, F},
         {{}, {}, {0, 1, 2}, {0, 0, 2}, {1, 1, -1}, 'L', 0, {}}, 1,
         {{}, {}, {0, 1, 2}, {0, 0, 2}, {1, 1, -1}, 'L', 0, {}}, 0},
        {"no cone shape: the product turns linear", {-F, 1, 0}, {F, 1, F},
         {{}, {}, {0, 1, 2}, {0, 0, 2}, {1, 1, 1}, 'L', 0, {}}, 1,
         {{0}, {1}, {0, 2}, {0, 2}, {1, 1}, 'L', 0, {}}, 1},
        {"fixed square into the rhs", {-F, 2, 0}, {F, 2, F},
         {{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0, {}}, 1,
         {{}, {}, {0, 2}, {0, 2}, {1, -1}, 'L', -4, {}}, 1},
        {"column fixed at zero", {-F, 0}, {F, 0}, {{}, {}, {0, 1}, {0, 1}, {1, 5}, 'L', 1, {}}, 1,
         {{}, {}, {0}, {0}, {1}, 'L', 1, {}}, 1},
        // x1 keeps its product with the free x0, so x2, tied to x1 alone,
        // keeps its square and its product too: substituting x2^2 alone
        // left x1 x2 without it, an indefinite block of a convex Q.
        {"a kept product keeps its columns' squares", {-F, 1, 2}, {F, 1, 2},
         {{}, {}, {0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}, {1, 2, 2, 2, 2}, 'L', 10, {}}, 1,
         {{}, {}, {0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}, {1, 2, 2, 2, 2}, 'L', 10, {}}, 0},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, c.duals), 0);
        zlmlp* lp = columns(c.lb, c.ub);
        add(lp, c.in);
        qcp_free_cone_plan(env_, &plan_);
        ASSERT_EQ(qcp_build_cone_plan(env_, lp, 0, 1, lp->data->ncols, &plan_, 1, nullptr, nullptr, nullptr), 0);
        const qconstr* q = plan_->entries[0];
        EXPECT_EQ(q->sense, 'L');
        EXPECT_EQ(q->rhs, c.out.rhs);
        EXPECT_EQ(std::vector<int>(q->lin_ind, q->lin_ind + q->lin_count), c.out.li);
        EXPECT_EQ(std::vector<double>(q->lin_val, q->lin_val + q->lin_count), c.out.lv);
        EXPECT_EQ(std::vector<int>(q->quad_row, q->quad_row + q->quad_count), c.out.qr);
        EXPECT_EQ(std::vector<int>(q->quad_col, q->quad_col + q->quad_count), c.out.qc);
        EXPECT_EQ(std::vector<double>(q->quad_val, q->quad_val + q->quad_count), c.out.qv);
        EXPECT_EQ(plan_->duals_lost, c.lost);
        if (c.lost != 0) {
            EXPECT_EQ(plan_->qcp_duals, 0);
        } else {
            EXPECT_EQ(plan_->qcp_duals, c.duals);
        }
        // The problem's own constraint is untouched.
        EXPECT_EQ(qc_get(env_, lp, 0).qv, c.in.qv);
    }
}

// The same constraint passes the convexity test: its kept terms are a
// principal block of a positive definite Q.
TEST_F(QcpConvexity, ConvexConstraintWithFixedColumnsInItsProductsStaysConvex) {
    zlmlp* lp = columns({-F, 1, 2}, {F, 1, 2});
    add(lp, {{}, {}, {0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}, {1, 2, 2, 2, 2}, 'L', 10, "q"});
    EXPECT_EQ(plan_and_test(lp), 0);
    EXPECT_EQ(errors_, "");
}

// Set-up takes the plan's outcome into the state: after a substitution the
// duals are off and marked lost. With duals forced nothing is substituted
// and the product with the fixed column leaves the constraint indefinite.
TEST_F(QcpConvexity, SetupHandsTheDualOutcomeToTheState) {
    for (int forced : {1, 2}) {
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_CALCQCPDUALS, forced), 0);
        zlmlp* lp = columns({-F, 3}, {F, 3});
        add(lp, {{}, {}, {0, 1}, {0, 0}, {1, 2}, 'L', 4, {}});
        errors_.clear();
        if (forced == 2) {
            EXPECT_EQ(pre_setup_state(env_, lp, 0, 0, 0), -ZLMERR_Q_NOT_POS_DEF);
            EXPECT_EQ(errors_, "ZELMO Error  5002: 'q1' is not convex.\n");
            continue;
        }
        EXPECT_EQ(pre_setup_state(env_, lp, 0, 0, 0), 0) << errors_;
        ASSERT_NE(lp->presolve, nullptr);
        EXPECT_EQ(lp->presolve->qcp_duals, 0);
        EXPECT_EQ(lp->presolve->duals_unavailable, 1);
        EXPECT_EQ(lp->presolve->has_q_cols, 0);
    }
}

TEST_F(QcpConvexity, ObjectiveCopies) {
    // Maximising 0.5·(2·x1²): the copy holds -x1².
    zlmlp* lp = columns({-F, -F}, {F, F});
    const std::vector<double> q{2, 0};
    ASSERT_EQ(ZLMcopyqpsep(handle(), h(lp), q.data()), 0);
    lp->data->objsense = -1;
    ASSERT_EQ(qcp_build_cone_plan(env_, lp, 1, 0, 2, &plan_, 1, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(plan_->entry_count, 1);
    ASSERT_EQ(plan_->objective_entry, 0);
    const qconstr* e = plan_->entries[0];
    ASSERT_EQ(e->quad_count, 1);
    EXPECT_EQ(e->quad_val[0], -1.0);
    qcp_free_cone_plan(env_, &plan_);
    // Every quadratic column fixed: no entry, the value moves to the
    // constant and the linear adjustments (general Q 2·x1·x2 + x1², x1 = 3).
    zlmlp* lp2 = columns({3, 3}, {3, 3});
    const int beg[] = {0, 2}, cnt[] = {2, 1}, ind[] = {0, 1, 0};
    const double val[] = {2, 2, 2};
    ASSERT_EQ(ZLMcopyquad(handle(), h(lp2), beg, cnt, ind, val), 0);
    ASSERT_EQ(qcp_build_cone_plan(env_, lp2, 1, 0, 2, &plan_, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(plan_->entry_count, 0);
    EXPECT_EQ(plan_->objective_entry, -1);
    EXPECT_EQ(plan_->objective_flag, 0);
    // 0.5·(2·9 + 2·2·9) = 27.
    EXPECT_DOUBLE_EQ(plan_->objective_constant, 27.0);
}

// A quadratic equality that slipped past the aggregation is refused by name.
TEST_F(QcpConvexity, EqualityConstraintIsRefusedByName) {
    zlmlp* lp = columns({-F, -F}, {F, F});
    add(lp, {{}, {}, {0, 1}, {0, 1}, {1, 1}, 'E', 1, "eq"});
    EXPECT_EQ(qcp_build_cone_plan(env_, lp, 0, 1, 2, &plan_, 0, nullptr, nullptr, nullptr), -ZLMERR_Q_NOT_POS_DEF);
    EXPECT_EQ(plan_, nullptr);
    EXPECT_EQ(errors_, "ZELMO Error  5002: 'eq' is not convex.\n");
}

// Every allocation of building and testing a plan of a factored, a cone
// and a diagonal entry may fail: the status is 1001, nothing leaks and the
// display and memory settings come back.
TEST_F(QcpConvexity, AllocationFailuresAreReported) {
    zlmlp* lp = columns({-F, -F, 0, 0}, {F, F, F, F});
    add(lp, {{}, {}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}, 'L', 5, {}});
    add(lp, {{}, {}, {0, 1, 3}, {0, 1, 2}, {1, 1, -1}, 'L', 0, {}});
    add(lp, {{3}, {1}, {0, 2}, {0, 2}, {2, 1}, 'L', 0, {}});
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_MEMORYEMPHASIS, 1), 0);
    ASSERT_EQ(plan_and_test(lp), 0);
    bool failed_once = false;
    for (int k = 1; k < 400; ++k) {
        mem_fault_inject_after(k);
        const int rc = plan_and_test(lp);
        mem_fault_inject_after(0);
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << k << " " << rc;
        EXPECT_EQ(param_int(env_, ZLM_PARAM_BARDISPLAY), 1);
        EXPECT_EQ(param_int(env_, ZLM_PARAM_MEMORYEMPHASIS), 1);
        if (rc == 0) break;
        failed_once = true;
    }
    EXPECT_TRUE(failed_once);
}

}  // namespace
}  // namespace zelmo::test
