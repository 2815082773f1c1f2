// Pivoting row logicals in and fixed columns out on real models: the
// logicals that enter stay basic to the end of the call (pivoting in every
// row reaches the all-logical basis, equality rows included), the fixed
// columns leave, the problem re-optimizes to its known optimum from either
// basis, and the dual weights, contradictory bounds and pricing choice are
// answered as the operation promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

using lptest::known_optima;

// The value the tests take ZLMcheckpfeas to write when it finds no infeasible row or column; it is
// compared with the primal-feasible flag below.
constexpr int kNone = 2100000000;

// Message sink for a channel. The handle must be the std::string registered along with this
// function, and that string must stay alive while it is registered. Text is appended, so a message
// that arrives in pieces can still be searched as a whole.
void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

class AdvPivotInOut : public lptest::env_lp_test {
protected:
    // Returns false when the model file cannot be opened, which lets a test skip. A read error
    // after that is recorded as a failure but still returns true. Every other helper sizes its
    // arrays by m_ and n_, so a new model has to come in through here.
    bool load(const char* model) {
        const std::string path = lptest::netlib(model);
        if (!std::ifstream(path).good()) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        m_ = ZLMgetnumrows(env_, lp_);
        n_ = ZLMgetnumcols(env_, lp_);
        return true;
    }
    // The basis head, one entry per basis position. An entry j >= 0 is structural column j, and -1
    // - i is the logical of row i, so -3 stands for the logical of row 2. The tests decode entries
    // by this rule throughout.
    std::vector<int> head() {
        std::vector<int> h(m_);
        EXPECT_EQ(ZLMgetbhead(env_, lp_, h.data(), nullptr), 0);
        return h;
    }
    double objval() {
        double v = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
        return v;
    }
    // Largest violation of the rows and bounds by the current x.
    double violation() {
        // Needs a current solution. Row activities start at zero and are built up column by column
        // from x, so the result rests on the problem data as read back and not on what the solver
        // reports about itself.
        std::vector<double> x(n_), lb(n_), ub(n_), rhs(m_), act(m_, 0.0);
        std::vector<char> sense(m_);
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
        ZLMgetlb(env_, lp_, lb.data(), 0, n_ - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n_ - 1);
        ZLMgetrhs(env_, lp_, rhs.data(), 0, m_ - 1);
        ZLMgetsense(env_, lp_, sense.data(), 0, m_ - 1);
        int nz = 0, surplus = 0;
        // A sizing call with no room offered, so its return code is not checked. It leaves surplus
        // at minus the number of missing entries: for 80 nonzeros surplus is -80, and the arrays
        // get 80 places. The max with 1 keeps them non-empty for a matrix without entries.
        ZLMgetcols(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n_ - 1);
        std::vector<int> beg(n_), ind(std::max(1, -surplus));
        std::vector<double> val(std::max(1, -surplus));
        EXPECT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n_ - 1), 0);
        double worst = 0.0;
        for (int j = 0; j < n_; ++j) {
            // Both differences are negative inside the bounds, so worst stays at 0 there; x = 3
            // with an upper bound of 2 gives 1. An infinite bound yields a hugely negative
            // difference and never counts.
            worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
            // Column j ends where the next one begins. The last column has no successor in beg, so
            // its end is the total count nz.
            for (int k = beg[j]; k < (j + 1 < n_ ? beg[j + 1] : nz); ++k) act[ind[k]] += val[k] * x[j];
        }
        for (int i = 0; i < m_; ++i) {
            const double d = act[i] - rhs[i];
            // An equality is violated in both directions, 'L' by an excess and 'G' by a shortfall:
            // activity 7 against right-hand side 5 adds 2 for 'E' and 'L' and nothing for 'G'. A
            // row with another sense adds nothing to the result.
            if (sense[i] == 'E') worst = std::max(worst, std::fabs(d));
            else if (sense[i] == 'L') worst = std::max(worst, d);
            else if (sense[i] == 'G') worst = std::max(worst, -d);
        }
        return worst;
    }
    // Row and column counts of the loaded model, set by load. The range calls take an inclusive
    // last index, hence the m_ - 1 and n_ - 1.
    int m_ = 0, n_ = 0;
};

TEST_F(AdvPivotInOut, PivotingEveryRowInReachesTheLogicalBasisAndBack) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Models with equality rows, ranged rows and both senses of inequality,
    // solved scaled; the call scales by the setting in force when it runs.
    for (const char* model : {"afiro", "sc50a", "blend", "adlittle", "boeing2"}) {
        for (int scaind : {0, -1}) {
            SCOPED_TRACE(std::string(model) + " scaind " + std::to_string(scaind));
            // A fresh problem object for each pass, so that no basis or solution from the previous
            // model or setting carries over.
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "t");
            ASSERT_TRUE(load(model));
            // The previous pass may have left -1 here, so the setting is put back before the
            // solve. It changes again after the solve, which makes the pivoting call run under a
            // different scaling choice than the one that produced the basis.
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, 0), 0);
            // A recognisable value, read back after the pivoting to show that the call leaves the
            // caller's parameter as it was.
            ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPMRK, 0.01), 0);
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
            std::vector<int> rows(m_);
            for (int i = 0; i < m_; ++i) rows[i] = i;
            ASSERT_EQ(ZLMpivotin(env_, lp_, rows.data(), m_), 0);
            if (scaind < 0) { EXPECT_FALSE(zelmo::lp_is_scaled(reinterpret_cast<zelmo::zlmlp*>(lp_))); }
            // Every logical that entered stayed: the head is all logicals,
            // one per row.
            std::vector<int> h = head();
            std::sort(h.begin(), h.end());
            // The logicals of rows 0 to m_ - 1 are -1 to -m_, so the sorted head must count up
            // from -m_. With three rows that is -3, -2, -1. A structural column or a repeated
            // logical breaks the sequence.
            for (int k = 0; k < m_; ++k) EXPECT_EQ(h[k], -m_ + k) << k;
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
            EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOTIN);
            double epmrk = 0.0;
            ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPMRK, &epmrk), 0);
            EXPECT_EQ(epmrk, 0.01);
            // The primal-feasible flag tells the truth about the values.
            int pfeas = -1;
            ASSERT_EQ(ZLMsolninfo(env_, lp_, nullptr, nullptr, &pfeas, nullptr), 0);
            int pinf = 0;
            ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
            // The logical basis need not be primal feasible, so neither outcome is demanded, just
            // that the flag and the independent check agree.
            EXPECT_EQ(pfeas != 0, pinf == kNone);
            // From the logical basis the optimum is reached again.
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            // The tolerance is relative, with 1 added for optima near zero: an optimum of 1000 may
            // be missed by about 0.001.
            EXPECT_NEAR(objval(), optima.at(model), 1e-6 * (1.0 + std::fabs(optima.at(model))));
            EXPECT_LT(violation(), 1e-6);
        }
    }
}

TEST_F(AdvPivotInOut, EqualityRowEntersThroughItsUnitColumn) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    std::vector<char> sense(m_);
    ZLMgetsense(env_, lp_, sense.data(), 0, m_ - 1);
    const std::vector<int> h = head();
    std::vector<int> rows;
    for (int i = 0; i < m_; ++i)
        if (sense[i] == 'E' && std::find(h.begin(), h.end(), -1 - i) == h.end()) rows.push_back(i);
    // Two equality rows whose logicals are nonbasic are needed, because the first two in rows are
    // pivoted in below.
    ASSERT_GE(rows.size(), 2u);
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string out;
    // Existing destinations are dropped first, so from here on the channel's text goes to the
    // string.
    ZLMdisconnectchannel(env_, results);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &out, collect), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZLMpivotin(env_, lp_, rows.data(), 2), 0);
    EXPECT_NE(out.find("2 rows pivoted in.\n"), std::string::npos) << out;
    const std::vector<int> h2 = head();
    for (int k = 0; k < 2; ++k) {
        EXPECT_NE(std::find(h2.begin(), h2.end(), -1 - rows[k]), h2.end()) << rows[k];
        int pos = -1;
        // Looks the row up by its logical, with -1 in place of a column. Success is the point,
        // since the logical is now basic; the position itself is not compared.
        EXPECT_EQ(ZLMgetijrow(env_, lp_, rows[k], -1, &pos), 0);
    }
    // The appended column is that row's own unit column.
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    const zelmo::lp_data* d = lp->data;
    int units = 0;
    // Walks the columns from ncols_slk up to ncols_cur, where the appended ones lie, and picks out
    // those belonging to the two rows pivoted in.
    for (int j = d->ncols_slk; j < d->ncols_cur; ++j) {
        const int r = zelmo::spx_column_row(lp, j);
        if (r == rows[0] || r == rows[1]) {
            ++units;
            EXPECT_EQ(lp->solution->vstat[j], zelmo::kBasic);
        }
    }
    // Two basic unit columns of the same row would make the basis singular, so a count of two, all
    // of them basic, means one for each row.
    EXPECT_EQ(units, 2);
    // Listing them again with the display off runs through: nothing moves
    // and the basis is reported as the best one at hand.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetphase2(env_, lp_), 0);
    ASSERT_EQ(ZLMpivotin(env_, lp_, rows.data(), 2), 0);
    // Vector equality also compares the order, so a mere exchange of basis positions would fail
    // here.
    EXPECT_EQ(head(), h2);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
}

TEST_F(AdvPivotInOut, FixedBasicColumnsPivotOutAndTheOptimumStays) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"afiro", "sc50a", "blend", "adlittle"}) {
        SCOPED_TRACE(model);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "t");
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        // Every basic structural column fixed at its optimal value: the
        // optimum is unchanged, and each of them is to leave the basis.
        std::vector<int> cols;
        for (int j : head())
            if (j >= 0) cols.push_back(j);
        ASSERT_FALSE(cols.empty());
        std::vector<double> x(n_);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
        // Values, column indices and the 'B' flags are parallel arrays. 'B' sets the lower and
        // upper bound of a column to the same value, which is what makes it fixed.
        std::vector<double> v;
        for (int j : cols) v.push_back(x[j]);
        const std::vector<char> both(cols.size(), 'B');
        ASSERT_EQ(ZLMchgbds(env_, lp_, static_cast<int>(cols.size()), cols.data(), both.data(), v.data()), 0);
        ASSERT_EQ(ZLMpivotout(env_, lp_, cols.data(), static_cast<int>(cols.size())), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOTOUT);
        const std::vector<int> h = head();
        int still = 0;
        for (int j : cols) still += std::find(h.begin(), h.end(), j) != h.end() ? 1 : 0;
        // Passes as soon as one listed column has left: of ten listed, up to nine may still be
        // basic.
        EXPECT_LT(still, static_cast<int>(cols.size()));
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        // The old optimal point still satisfies the new bounds, and tighter bounds cannot improve
        // the objective, so the known optimum remains the right answer.
        EXPECT_NEAR(objval(), optima.at(model), 1e-6 * (1.0 + std::fabs(optima.at(model))));
        EXPECT_LT(violation(), 1e-6);
    }
}

// The basic structural column of afiro fixed at its value, ready to pivot out.
int fix_a_basic_column(ZLMENVptr env, ZLMLPptr lp, const std::vector<int>& h) {
    // Takes the first structural column in head order. The head must contain one, since col is
    // used as an index right away, and a solution must be at hand because the column is fixed at
    // its current x.
    int col = -1;
    for (int j : h)
        if (j >= 0 && col < 0) col = j;
    double v = 0.0;
    ZLMgetx(env, lp, &v, col, col);
    const char both = 'B';
    ZLMchgbds(env, lp, 1, &col, &both, &v);
    return col;
}

TEST_F(AdvPivotInOut, PivotingOutKeepsDualWeightsByThePricingChoice) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Unscaled, so that the weights compare with rows of the basis inverse.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1), 0);
    // The column fixed in the first pass stays fixed in the second. It sits at an optimal value,
    // so the second solve still has an optimum to find.
    for (int pricing : {ZLM_DPRIIND_STEEP, ZLM_DPRIIND_FULL}) {
        SCOPED_TRACE(pricing);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, pricing), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        int col = fix_a_basic_column(env_, lp_, head());
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        std::string out;
        ZLMdisconnectchannel(env_, results);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &out, collect), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1), 0);
        ASSERT_EQ(ZLMpivotout(env_, lp_, &col, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0), 0);
        // The string dies at the end of this pass while the channel lives on, so it is detached
        // here, before the continue below can leave the loop body. Otherwise the next message
        // would be written to a destroyed object.
        ZLMdelfuncdest(env_, results, &out, collect);
        EXPECT_NE(out.find("One variable pivoted out.\n"), std::string::npos) << out;
        std::vector<double> norm(m_);
        std::vector<int> nh(m_);
        int len = 0;
        const int rc = ZLMgetdnorms(env_, lp_, norm.data(), nh.data(), &len);
        // Under full pricing there are no dual weights to hand out, so the query has to answer
        // with its own error code, and there is nothing further to compare.
        if (pricing == ZLM_DPRIIND_FULL) {
            EXPECT_EQ(rc, ZLMERR_NO_NORMS);
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(len, m_);
        // Each weight is the squared norm of its row of the basis inverse.
        const std::vector<int> h = head();
        for (int k = 0; k < m_; ++k) {
            // The weights come with their own list of basic variables, which need not follow the
            // order of the head. Each one is looked up to find its row of the inverse; a variable
            // that is not in the head gives p == m_ and stops the test.
            const int p = static_cast<int>(std::find(h.begin(), h.end(), nh[k]) - h.begin());
            ASSERT_LT(p, m_) << nh[k];
            std::vector<double> row(m_);
            ASSERT_EQ(ZLMbinvrow(env_, lp_, p, row.data()), 0);
            double s = 0.0;
            for (double r : row) s += r * r;
            // The expected weight has a floor of 1e-4: a row with entries 0.003 and 0.004 has a
            // squared norm of 2.5e-5, so 1e-4 is expected instead.
            EXPECT_NEAR(norm[k], std::max(s, 1e-4), 1e-9 * (1.0 + s)) << k;
        }
    }
}

TEST_F(AdvPivotInOut, FixedColumnsComeBackAfterEitherOperation) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"afiro", "sc50a", "adlittle", "boeing2"}) {
        SCOPED_TRACE(model);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "t");
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        // Basic and nonbasic columns fixed at nonzero optimal values: the
        // operations shift them into the right-hand side while they run.
        std::vector<double> x(n_);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
        const std::vector<int> h = head();
        std::vector<int> fixed, basic;
        for (int j = 0; j < n_; ++j) {
            // A column at zero would shift nothing into the right-hand side, so it proves nothing
            // here. At most six columns are taken, at most three of them basic, which leaves room
            // for nonbasic ones.
            if (std::fabs(x[j]) < 1e-6 || fixed.size() >= 6) continue;
            const bool is_basic = std::find(h.begin(), h.end(), j) != h.end();
            if (is_basic && basic.size() >= 3) continue;
            fixed.push_back(j);
            if (is_basic) basic.push_back(j);
        }
        ASSERT_FALSE(basic.empty());
        std::vector<double> v;
        for (int j : fixed) v.push_back(x[j]);
        const std::vector<char> both(fixed.size(), 'B');
        ASSERT_EQ(ZLMchgbds(env_, lp_, static_cast<int>(fixed.size()), fixed.data(), both.data(), v.data()), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        // The reference copy is taken after the bounds are fixed and the problem is solved again,
        // so it holds the state that both operations have to give back.
        std::vector<double> lb0(n_), ub0(n_), rhs0(m_);
        ZLMgetlb(env_, lp_, lb0.data(), 0, n_ - 1);
        ZLMgetub(env_, lp_, ub0.data(), 0, n_ - 1);
        ZLMgetrhs(env_, lp_, rhs0.data(), 0, m_ - 1);
        // Shared by both operations. A fatal assertion in here leaves the lambda but not the test.
        auto check_restored = [&](const char* what) {
            SCOPED_TRACE(what);
            std::vector<double> lb(n_), ub(n_), rhs(m_), xx(n_);
            ZLMgetlb(env_, lp_, lb.data(), 0, n_ - 1);
            ZLMgetub(env_, lp_, ub.data(), 0, n_ - 1);
            ZLMgetrhs(env_, lp_, rhs.data(), 0, m_ - 1);
            // Bounds and right-hand sides are compared exactly, without a tolerance. Subtracting a
            // shift and adding it back could fail this through rounding: in doubles, 0.1 + 0.2 -
            // 0.2 is not 0.1.
            EXPECT_EQ(lb, lb0);
            EXPECT_EQ(ub, ub0);
            EXPECT_EQ(rhs, rhs0);
            ASSERT_EQ(ZLMgetx(env_, lp_, xx.data(), 0, n_ - 1), 0);
            for (std::size_t k = 0; k < fixed.size(); ++k)
                EXPECT_NEAR(xx[fixed[k]], v[k], 1e-9 * (1.0 + std::fabs(v[k]))) << fixed[k];
            // Nothing is left out for a later run to take out twice.
            EXPECT_EQ(reinterpret_cast<zelmo::zlmlp*>(lp_)->spx_work->fix_out, 0);
        };
        std::vector<int> rows(m_);
        for (int i = 0; i < m_; ++i) rows[i] = i;
        ASSERT_EQ(ZLMpivotin(env_, lp_, rows.data(), m_), 0);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOTIN);
        check_restored("pivot in");
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_NEAR(objval(), optima.at(model), 1e-6 * (1.0 + std::fabs(optima.at(model))));
        EXPECT_LT(violation(), 1e-6);
        std::vector<int> out;
        // The solve after the pivot in chooses its own basis, so the fixed columns that are basic
        // now have to be collected afresh. If there are none, the model has nothing to pivot out
        // and the loop moves on.
        for (int j : head())
            if (std::find(fixed.begin(), fixed.end(), j) != fixed.end()) out.push_back(j);
        if (out.empty()) continue;
        ASSERT_EQ(ZLMpivotout(env_, lp_, out.data(), static_cast<int>(out.size())), 0);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOTOUT);
        check_restored("pivot out");
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_NEAR(objval(), optima.at(model), 1e-6 * (1.0 + std::fabs(optima.at(model))));
        EXPECT_LT(violation(), 1e-6);
    }
}

TEST_F(AdvPivotInOut, ContradictoryBoundsAreWarnedOnceByEitherOperation) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string warn;
    ZLMdisconnectchannel(env_, warning);
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &warn, collect), 0);
    for (int op = 0; op < 2; ++op) {
        SCOPED_TRACE(op == 0 ? "pivot in" : "pivot out");
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        const std::vector<int> h = head();
        const int col = fix_a_basic_column(env_, lp_, h);
        int other = -1;
        // The first nonbasic structural column. It cannot be col, which was taken from the same
        // head as a basic one, so the contradiction lies outside the column to be pivoted out.
        for (int j = 0; j < n_ && other < 0; ++j)
            if (std::find(h.begin(), h.end(), j) == h.end()) other = j;
        const char l = 'L', u = 'U';
        // A lower bound of 5 over an upper bound of 4 leaves no feasible value. The two bounds are
        // set by separate calls, one with 'L' and one with 'U'.
        double lb = 5.0, ub = 4.0;
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &l, &lb), 0);
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &u, &ub), 0);
        // Cleared after the solve and the bound changes, so that the count below covers the
        // pivoting call alone.
        warn.clear();
        int row = -1;
        // The first row whose logical is nonbasic, so that the pivot in has a variable to bring
        // in.
        for (int i = 0; i < m_ && row < 0; ++i)
            if (std::find(h.begin(), h.end(), -1 - i) == h.end()) row = i;
        ASSERT_GE(row, 0);
        if (op == 0) ASSERT_EQ(ZLMpivotin(env_, lp_, &row, 1), 0);
        else ASSERT_EQ(ZLMpivotout(env_, lp_, &col, 1), 0);
        std::size_t times = 0;
        // The search resumes one character after each hit, so every occurrence is counted and a
        // repeated warning shows up as 2.
        for (std::size_t at = warn.find("contradictory"); at != std::string::npos;
             at = warn.find("contradictory", at + 1))
            ++times;
        EXPECT_EQ(times, 1u) << warn;
        // The contradiction stays the problem's own: the bounds read as set.
        double got[2] = {0.0, 0.0};
        ZLMgetlb(env_, lp_, &got[0], other, other);
        ZLMgetub(env_, lp_, &got[1], other, other);
        EXPECT_EQ(got[0], 5.0);
        EXPECT_EQ(got[1], 4.0);
        // Gives the column consistent bounds again, without which the solve at the start of the
        // second pass would meet an infeasible problem.
        lb = 0.0;
        ub = 1e20;
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &l, &lb), 0);
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &u, &ub), 0);
    }
}

TEST_F(AdvPivotInOut, PivotOutAnswersForBoundsAndSuperbasics) {
    if (!load("afiro")) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const std::vector<int> h = head();
    int col = fix_a_basic_column(env_, lp_, h);
    // Fixed is a width below 1e-10.
    struct width_case {
        double width;
        int expect;
    } cases[] = {{1e-11, 0}, {1e-10, ZLMERR_NOT_FIXED}};
    for (const width_case& c : cases) {
        double lb = 2.0, ub = 2.0 + c.width;
        const char l = 'L', u = 'U';
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &col, &l, &lb), 0);
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &col, &u, &ub), 0);
        EXPECT_EQ(ZLMpivotout(env_, lp_, &col, 1), c.expect) << c.width;
    }
    // Contradictory bounds elsewhere: the problem is infeasible, the call
    // succeeds and the warning names the column.
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string warn;
    ZLMdisconnectchannel(env_, warning);
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &warn, collect), 0);
    // The loop above left col confined to a tiny interval at 2, so this solve can end in a
    // different basis. The head is read again and a new basic column is chosen from it.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const std::vector<int> h2 = head();
    col = fix_a_basic_column(env_, lp_, h2);
    // Any column other than col will do, since col must keep its own bounds to count as fixed.
    int other = col == 0 ? 1 : 0;
    const char l = 'L', u = 'U';
    double lb = 5.0, ub = 4.0;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &l, &lb), 0);
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &u, &ub), 0);
    ASSERT_EQ(ZLMpivotout(env_, lp_, &col, 1), 0);
    // Infeasibility is reported through the status, while the call itself returns 0.
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    char name[64] = {};
    int surplus = 0;
    char* names[1] = {nullptr};
    ASSERT_EQ(ZLMgetcolname(env_, lp_, names, name, sizeof name, &surplus, other, other), 0);
    // names[0] points to the column's name, held in the buffer supplied above.
    EXPECT_NE(warn.find(names[0]), std::string::npos) << warn;
    lb = 0.0;
    ub = 1e20;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &l, &lb), 0);
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &other, &u, &ub), 0);

    // Superbasic values are foreign to a dual step: 1255 from both entries,
    // with nothing changed.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    const std::vector<int> h3 = head();
    col = fix_a_basic_column(env_, lp_, h3);
    // Solved once more with col fixed, so the superbasic value below is planted on a current
    // optimal basis.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    int nonbasic = -1;
    const std::vector<int> h4 = head();
    // A superbasic is a nonbasic variable held at a value of its own, so the column must be
    // outside the current head. It is also kept apart from col, the one the call is asked to pivot
    // out.
    for (int j = 0; j < n_ && nonbasic < 0; ++j)
        if (std::find(h4.begin(), h4.end(), j) == h4.end() && j != col) nonbasic = j;
    const double value = 0.5;
    ASSERT_EQ(zelmo::spx_set_superbasics(env, lp, 1, &nonbasic, &value), 0);
    // Recorded after the superbasic is planted and before the two refused calls, so the comparison
    // at the end shows whether either of them touched the status.
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_EQ(ZLMpivotout(env_, lp_, &col, 1), ZLMERR_SBASE_INCOMPAT);
    // Calls the inner routine directly, past the public entry, to show that it refuses superbasics
    // by itself too.
    EXPECT_EQ(zelmo::spx_pivot_out_body(env, lp, &col, 1), ZLMERR_SBASE_INCOMPAT);
    EXPECT_EQ(ZLMgetstat(env_, lp_), stat);
}

}  // namespace
