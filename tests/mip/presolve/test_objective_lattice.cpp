// The objective's lattice over integer points, with linear and quadratic
// objectives, checked against objective values at lattice points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "mip/value_lattice.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Each test gets its own environment and problem, built through the public calls and then handed
// to internal functions, so the lattice is computed on the same data a user's problem would have.
class ObjectiveLattice : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "objlat");
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    // The public handle and the internal struct are the same object; the cast gives a view, and
    // ownership stays with env_ and lp_.
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }

    void columns(const std::vector<double>& obj, const char* types) {
        const int n = static_cast<int>(obj.size());
        std::vector<double> lb(n, -10), ub(n, 10);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
        // New columns can wait in the change cache; the flush puts them into lp()->data, which the
        // next line and the internal calls read directly.
        ASSERT_EQ(chg_flush(env(), lp()), 0);
        ASSERT_EQ(lp()->data->ncols, n);
    }
    // Takes Q as parallel (row, column, value) triplets under the 1/2 x'Qx convention, so a
    // diagonal entry of 4 costs 2x^2.
    void set_q(const std::vector<std::int32_t>& i, const std::vector<std::int32_t>& j, const std::vector<double>& v) {
        ASSERT_EQ(q_apply_pending(env(), lp(), static_cast<std::int64_t>(v.size()), i.data(), j.data(), v.data()), 0);
        lp_set_type(lp());
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(ObjectiveLattice, StepsAndOffsetsOfObjectives) {
    struct objective_case {
        const char* what;
        std::vector<double> obj;
        const char* types;
        // A step of 0 marks a column without a lattice, as for the continuous one below.
        std::vector<double> lattice;  // (step, offset) per column
        std::vector<double> qdiag;     // separable Q, empty for none
        // Step 0 is expected both when a costed column is continuous and when the objective is
        // constant.
        double step, offset;
    } cases[] = {
        {"3x + 6y over integers", {3, 6}, "II", {1, 0, 1, 0}, {}, 3, 0},
        {"a costed continuous column", {3, 1}, "IC", {1, 0, 0, 0}, {}, 0, 0},
        {"odd x costs 3x", {3}, "I", {2, 1}, {}, 6, 3},
        {"odd x costs 3x + 2x^2", {3}, "I", {2, 1}, {4}, 2, 1},
        {"zero objective", {0, 0}, "II", {1, 0, 1, 0}, {}, 0, 0},
    };
    for (const objective_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case on an empty problem, so columns and Q entries of the case before cannot
        // add to this one.
        TearDown();
        SetUp();
        columns(c.obj, c.types);
        if (!c.qdiag.empty()) {
            std::vector<std::int32_t> idx(c.qdiag.size());
            for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = static_cast<std::int32_t>(k);
            set_q(idx, idx, c.qdiag);
        }
        value_lattice* l = nullptr;
        ASSERT_EQ(mpre_lattice_create(env(), static_cast<int>(c.obj.size()), c.types, &l), 0);
        std::copy(c.lattice.begin(), c.lattice.end(), l->entries);
        // Neither start value is an expected result, so an output left unwritten fails even where
        // 0 is expected.
        double step = -1, offset = -1;
        ASSERT_EQ(mpre_objective_lattice(env(), lp(), l, &step, &offset), 0);
        EXPECT_DOUBLE_EQ(step, c.step);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        if (step > 0 && c.obj.size() == 1) {
            // Every point of the lattice has an objective on offset + k step.
            const double q = c.qdiag.empty() ? 0.0 : c.qdiag[0] / 2;
            // With x = 1 + 2k and 3x + 2x^2, k = -3 gives x = -5 and f = 35, and (35 - 1) / 2 = 17
            // is whole.
            for (int k = -3; k <= 3; ++k) {
                const double x = c.lattice[1] + k * c.lattice[0];
                const double f = c.obj[0] * x + q * x * x;
                const double r = (f - offset) / step;
                EXPECT_NEAR(r, std::round(r), 1e-9) << x;
            }
        }
        // The lattice is released through env(), so this must come before the next case closes the
        // environment.
        mpre_lattice_free(env(), &l);
    }
}

TEST_F(ObjectiveLattice, GeneralQuadraticAndQuadraticConstraints) {
    columns({6, 12}, "II");
    // 1/2 (12 x0^2 + 2 * 6 x0 x1): diagonal 6, cross 6 per stored entry.
    set_q({0, 1}, {0, 0}, {12, 6});
    // The mirror of entry (1, 0): Q is held with both halves, which together make the cross term 6
    // x0 x1.
    set_q({0}, {1}, {6});
    value_lattice* l = nullptr;
    ASSERT_EQ(mpre_lattice_create(env(), 2, "II", &l), 0);
    double step = -1, offset = -1;
    ASSERT_EQ(mpre_objective_lattice(env(), lp(), l, &step, &offset), 0);
    EXPECT_DOUBLE_EQ(step, 6);
    EXPECT_DOUBLE_EQ(offset, 0);
    const int qi[] = {0};
    const double qv[] = {1};
    ASSERT_EQ(qcp_create_empty(env(), lp()), 0);
    ASSERT_EQ(qcp_add_qconstr(env(), lp(), 0, 1, 'L', nullptr, 4, nullptr, qi, qi, qv, "qc"), 0);
    // The objective is unchanged and the outputs still hold 6 and 0, so the step of 0 comes from
    // the quadratic constraint alone.
    ASSERT_EQ(mpre_objective_lattice(env(), lp(), l, &step, &offset), 0);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(offset, 0);
    mpre_lattice_free(env(), &l);
}

}  // namespace
}  // namespace zelmo
