// Set-up and closing step of the basis operations: what the problem holds
// before an operation decides whether its solution is kept or a start basis
// installed; fixed columns are taken out for the operation and come back
// bit for bit, also when the operation fails; contradictory bounds are
// warned about and do not stop it; the closing step leaves the primal
// infeasibility sum in the problem's own units; stored dual norms survive
// when the dual pricing in force uses them, and through the penalties,
// which make no pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"
#include "mip/failing_allocator.hpp"

namespace {

using lptest::known_optima;

constexpr int kNone = 2100000000;

void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

class AdvSetup : public lptest::env_lp_test {
protected:
    bool load(const char* model) {
        const std::string path = lptest::netlib(model);
        if (!std::ifstream(path).good()) return false;
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, model);
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        m_ = ZLMgetnumrows(env_, lp_);
        n_ = ZLMgetnumcols(env_, lp_);
        return true;
    }
    zelmo::zlmlp* internal() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    // Bounds and right-hand side as the caller sees them.
    struct snapshot {
        std::vector<double> lb, ub, rhs;
        bool operator==(const snapshot&) const = default;
    };
    snapshot data() {
        snapshot s{std::vector<double>(n_), std::vector<double>(n_), std::vector<double>(m_)};
        EXPECT_EQ(ZLMgetlb(env_, lp_, s.lb.data(), 0, n_ - 1), 0);
        EXPECT_EQ(ZLMgetub(env_, lp_, s.ub.data(), 0, n_ - 1), 0);
        EXPECT_EQ(ZLMgetrhs(env_, lp_, s.rhs.data(), 0, m_ - 1), 0);
        return s;
    }
    // Sum of the row and bound violations of x, from the problem's rows.
    double violation_sum(const std::vector<double>& x) {
        int nz = 0, surplus = 0;
        ZLMgetrows(env_, lp_, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, m_ - 1);
        std::vector<int> beg(m_), ind(std::max(1, -surplus));
        std::vector<double> val(std::max(1, -surplus)), rhs(m_), lb(n_), ub(n_);
        std::vector<char> sense(m_);
        EXPECT_EQ(ZLMgetrows(env_, lp_, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, m_ - 1), 0);
        ZLMgetrhs(env_, lp_, rhs.data(), 0, m_ - 1);
        ZLMgetsense(env_, lp_, sense.data(), 0, m_ - 1);
        ZLMgetlb(env_, lp_, lb.data(), 0, n_ - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n_ - 1);
        double sum = 0.0;
        for (int i = 0; i < m_; ++i) {
            double r = 0.0;
            for (int k = beg[i]; k < (i + 1 < m_ ? beg[i + 1] : nz); ++k) r += val[k] * x[ind[k]];
            if (sense[i] == 'L') sum += std::max(0.0, r - rhs[i]);
            else if (sense[i] == 'G') sum += std::max(0.0, rhs[i] - r);
            else if (sense[i] == 'E') sum += std::fabs(r - rhs[i]);
        }
        for (int j = 0; j < n_; ++j) sum += std::max(0.0, lb[j] - x[j]) + std::max(0.0, x[j] - ub[j]);
        return sum;
    }
    // Every column at its lower bound, every row's logical basic.
    void copy_slack_basis() {
        std::vector<int> cstat(n_, ZLM_AT_LOWER), rstat(m_, ZLM_BASIC);
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
    }
    int m_ = 0, n_ = 0;
};

// A solution of an optimal run is kept (status, values); fixed columns come
// back with their own bounds and values after checks, ratio tests and hand
// pivots, and the optimizer returns to the known optimum from there.
TEST_F(AdvSetup, OptimalSolutionIsKeptAndFixedColumnsComeBack) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* model : {"afiro", "recipe", "capri"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(load(model));
        const snapshot before = data();
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        std::vector<double> x0(n_), x1(n_);
        ASSERT_EQ(ZLMgetx(env_, lp_, x0.data(), 0, n_ - 1), 0);
        int pinf = 0;
        ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
        EXPECT_EQ(pinf, kNone);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_PIVOT);
        EXPECT_TRUE(data() == before);
        ASSERT_EQ(ZLMgetx(env_, lp_, x1.data(), 0, n_ - 1), 0);
        for (int j = 0; j < n_; ++j) EXPECT_NEAR(x1[j], x0[j], 1e-9 * std::max(1.0, std::fabs(x0[j]))) << j;
        EXPECT_LT(internal()->solution->pinfeas_sum, 1e-6);

        // Ratio tests and pivots on the nonbasic columns, fixed ones among them.
        std::vector<int> cstat(n_), rstat(m_), idx;
        ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        for (int j = 0; j < n_ && idx.size() < 8; ++j) {
            if (cstat[j] != ZLM_BASIC) idx.push_back(j);
        }
        std::vector<double> down(idx.size()), up(idx.size());
        ASSERT_EQ(ZLMpratio(env_, lp_, idx.data(), static_cast<int>(idx.size()), down.data(), up.data(), nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(data() == before);
        int pushed = 0;
        for (int j : idx)
            if (ZLMpivot(env_, lp_, j, kNone, ZLM_AT_LOWER) == 0) ++pushed;
        EXPECT_GT(pushed, 0);
        EXPECT_TRUE(data() == before);
        ASSERT_EQ(ZLMgetx(env_, lp_, x1.data(), 0, n_ - 1), 0);
        for (int j = 0; j < n_; ++j) {
            if (before.lb[j] == before.ub[j]) {
                EXPECT_NEAR(x1[j], before.lb[j], 1e-9) << "fixed column " << j;
            }
        }
        // The hand pivots kept the basis primal feasible: nothing to sum.
        EXPECT_NEAR(internal()->solution->pinfeas_sum, violation_sum(x1), 1e-6);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        const double want = optima.at(model);
        EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
        EXPECT_TRUE(data() == before);
    }
}

// The one-step penalties close with the duals their rows' tests priced
// with instead of solving for them again: the record holds, bit for bit,
// what the dual ratio test's closing step, which solves afresh on the same
// basis, leaves there.
TEST_F(AdvSetup, PenaltiesCloseWithTheDualsTheyPricedWith) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    zelmo::zlmenv* e = reinterpret_cast<zelmo::zlmenv*>(env_);
    for (const char* model : {"afiro", "recipe", "capri", "share2b"}) {
        SCOPED_TRACE(model);
        std::vector<double> pi[2], dj[2];
        for (int road = 0; road < 2; ++road) {
            ASSERT_TRUE(load(model));
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            std::vector<int> head(m_);
            std::vector<double> xb(m_), down(m_), up(m_);
            ASSERT_EQ(ZLMgetbhead(env_, lp_, head.data(), xb.data()), 0);
            if (road == 0) {
                std::vector<std::int32_t> positions(m_);
                for (int i = 0; i < m_; ++i) positions[i] = i;
                ASSERT_EQ(zelmo::spx_leave_penalties(e, internal(), positions.data(), m_, down.data(), up.data()), 0);
            } else {
                ASSERT_EQ(ZLMdratio(env_, lp_, head.data(), m_, down.data(), up.data(), nullptr, nullptr, nullptr,
                                    nullptr), 0);
            }
            pi[road].resize(m_);
            dj[road].resize(n_);
            ASSERT_EQ(ZLMgetpi(env_, lp_, pi[road].data(), 0, m_ - 1), 0);
            ASSERT_EQ(ZLMgetdj(env_, lp_, dj[road].data(), 0, n_ - 1), 0);
        }
        for (int i = 0; i < m_; ++i) EXPECT_EQ(pi[0][i], pi[1][i]) << "row " << i;
        for (int j = 0; j < n_; ++j) EXPECT_EQ(dj[0][j], dj[1][j]) << "column " << j;
    }
}

// The penalties make no pivot: the dual norms stored with the basis stay
// with it, bit for bit, under the automatic pricing too, whose norms the
// set-up does not load (the child a node solves next from this basis
// started from unit weights when the closing save dropped them).
TEST_F(AdvSetup, PenaltiesKeepTheNormsStoredWithTheirBasis) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    zelmo::zlmenv* e = reinterpret_cast<zelmo::zlmenv*>(env_);
    for (const char* model : {"afiro", "recipe", "capri", "share2b"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        std::vector<double> norms(m_), after(m_), down(m_), up(m_);
        std::vector<int> head(m_), head_after(m_);
        int len = 0;
        ASSERT_EQ(ZLMgetdnorms(env_, lp_, norms.data(), head.data(), &len), 0);
        ASSERT_EQ(len, m_);
        std::vector<std::int32_t> positions(m_);
        for (int i = 0; i < m_; ++i) positions[i] = i;
        ASSERT_EQ(zelmo::spx_leave_penalties(e, internal(), positions.data(), m_, down.data(), up.data()), 0);
        len = 0;
        ASSERT_EQ(ZLMgetdnorms(env_, lp_, after.data(), head_after.data(), &len), 0);
        ASSERT_EQ(len, m_);
        EXPECT_EQ(head_after, head);
        EXPECT_EQ(after, norms);
        // The dual run from the stored basis is still at its optimum.
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    }
}

// A problem holding only a stored basis gets it installed: basic values of
// the true bounds, status 13, a solution of method ZLM_ALG_PIVOT, and the
// infeasibility sum of that basis in the caller's units whatever the scaling.
TEST_F(AdvSetup, StoredBasisAloneIsInstalledAndItsInfeasibilitySummed) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"afiro", "recipe", "sc50a"}) {
        double first = -1.0;
        for (int scaind : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(model) + " scaind " + std::to_string(scaind));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind), 0);
            ASSERT_TRUE(load(model));
            const snapshot before = data();
            copy_slack_basis();
            int pinf = 0;
            ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
            int method = 0, type = 0, pfeas = 0, dfeas = 0;
            ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
            EXPECT_EQ(method, ZLM_ALG_PIVOT);
            EXPECT_EQ(type, ZLM_BASIC_SOLN);
            EXPECT_TRUE(data() == before);
            std::vector<double> x(n_);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
            // Nonbasic columns rest on their own lower bounds (fixed ones on
            // their value, not on the 0 they have while out of play).
            for (int j = 0; j < n_; ++j) {
                if (before.lb[j] > -ZLM_INFBOUND) {
                    EXPECT_EQ(x[j], before.lb[j]) << j;
                }
            }
            const double sum = internal()->solution->pinfeas_sum;
            EXPECT_NEAR(sum, violation_sum(x), 1e-7 * std::max(1.0, sum));
            EXPECT_EQ(pinf == kNone, sum < 1e-6);
            if (first < 0.0) first = sum;
            EXPECT_NEAR(sum, first, 1e-7 * std::max(1.0, first));

            // An optimal basis whose basic column is pushed off its new
            // upper bound: the sum is that column's excess.
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            std::vector<int> cstat(n_), rstat(m_);
            ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
            // A column the scaling changed, when there is one.
            const double* cs = internal()->data->colscale;
            int j = -1;
            for (int k = 0; k < n_; ++k) {
                if (cstat[k] != ZLM_BASIC || before.lb[k] <= -ZLM_INFBOUND || x[k] - before.lb[k] <= 1e-3) continue;
                if (j < 0 || (cs != nullptr && cs[k] != 1.0)) j = k;
                if (cs != nullptr && cs[j] != 1.0) break;
            }
            ASSERT_GE(j, 0);
            const double excess = (x[j] - before.lb[j]) / 2.0;
            const char u = 'U';
            const double bd = before.lb[j] + excess;
            ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &u, &bd), 0);
            ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
            EXPECT_EQ(pinf, j);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
            EXPECT_NEAR(internal()->solution->pinfeas_sum, excess, 1e-7 * std::max(1.0, excess));
            EXPECT_NEAR(internal()->solution->pinfeas_sum, violation_sum(x), 1e-7 * std::max(1.0, excess));
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, 0);
}

// Operations that stop on an error after their set-up, or never reach a
// closing step, hand the problem back with its own bounds and right-hand
// side; the optimizer then still finds the optimum.
TEST_F(AdvSetup, FailedOperationsLeaveBoundsAndRhsAlone) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* model : {"recipe", "capri"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(load(model));
        const snapshot before = data();
        copy_slack_basis();
        std::vector<int> cstat(n_), rstat(m_);
        ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        // A basic variable cannot enter.
        EXPECT_EQ(ZLMpivot(env_, lp_, -1, kNone, ZLM_AT_LOWER), ZLMERR_BAD_PIVOT);
        EXPECT_TRUE(data() == before);
        // The leaving-value query has no closing step; a nonbasic index is refused.
        int j = 0;
        while (j < n_ && cstat[j] == ZLM_BASIC) ++j;
        ASSERT_LT(j, n_);
        double down = 0.0, up = 0.0;
        EXPECT_NE(ZLMmdleave(env_, lp_, &j, 1, &down, &up), 0);
        EXPECT_TRUE(data() == before);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        const double want = optima.at(model);
        EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
        EXPECT_TRUE(data() == before);
    }
}

// A ratio test that runs out of memory anywhere after its set-up took the
// fixed columns out puts them back: the problem keeps its own bounds and
// right-hand side, nothing is left out for the next run, and the dual
// simplex from there finds the optimum.
TEST_F(AdvSetup, RatioTestsOutOfMemoryGiveTheFixedColumnsBack) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    zelmo::zlmenv* e = reinterpret_cast<zelmo::zlmenv*>(env_);
    using ratio_fn = int (*)(ZLMENVptr, ZLMLPptr, std::vector<int>&);
    const std::pair<const char*, ratio_fn> tests[] = {
        {"dual", [](ZLMENVptr env, ZLMLPptr lp, std::vector<int>& idx) {
             std::vector<double> down(idx.size()), up(idx.size());
             return ZLMdratio(env, lp, idx.data(), static_cast<int>(idx.size()), down.data(), up.data(), nullptr,
                              nullptr, nullptr, nullptr);
         }},
        {"primal", [](ZLMENVptr env, ZLMLPptr lp, std::vector<int>& idx) {
             std::vector<double> down(idx.size()), up(idx.size());
             return ZLMpratio(env, lp, idx.data(), static_cast<int>(idx.size()), down.data(), up.data(), nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
         }}};
    for (const auto& [name, ratio] : tests) {
        SCOPED_TRACE(name);
        auto solved = [&]() {
            EXPECT_TRUE(load("recipe"));
            EXPECT_EQ(ZLMdualopt(env_, lp_), 0);
        };
        solved();
        std::vector<int> idx(static_cast<std::size_t>(std::min(n_, 20)));
        for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = static_cast<int>(k);
        zelmo::mem_allocator* saved = e->allocator;
        zelmo::miptest::one_failure count(saved, -1);
        e->allocator = &count.ops;
        std::vector<int> all = idx;
        EXPECT_EQ(ratio(env_, lp_, all), 0);
        e->allocator = saved;
        ASSERT_GT(count.seen, 0);
        for (long at = 0; at < count.seen; ++at) {
            SCOPED_TRACE(at);
            solved();
            const snapshot before = data();
            zelmo::miptest::one_failure fail(saved, at);
            e->allocator = &fail.ops;
            std::vector<int> some = idx;
            const int rc = ratio(env_, lp_, some);
            e->allocator = saved;
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
            EXPECT_TRUE(data() == before);
            const zelmo::spx_work* w = internal()->spx_work;
            EXPECT_TRUE(w == nullptr || w->fix_out == 0);
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, optima.at("recipe"), 1e-6 * std::max(1.0, std::fabs(optima.at("recipe"))));
        }
    }
}

// A basis operation that never closed leaves the fixed columns out; bounds
// changed since fix more columns. The dual simplex takes the columns out
// afresh and solves the problem as it now stands, as a fresh copy of it
// is solved.
TEST_F(AdvSetup, DualRunAfterAnOperationThatNeverClosed) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    std::vector<int> cols;
    std::vector<double> at;
    auto fix_some = [&]() {
        std::vector<char> both(cols.size(), 'B');
        ASSERT_EQ(ZLMchgbds(env_, lp_, static_cast<int>(cols.size()), cols.data(), both.data(), at.data()), 0);
    };
    ASSERT_TRUE(load("recipe"));
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    std::vector<double> x(n_), lb(n_), ub(n_);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n_ - 1), 0);
    ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, n_ - 1), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, n_ - 1), 0);
    for (int j = 0; j < n_ && cols.size() < 8; ++j)
        if (ub[j] - lb[j] > 1e-6) cols.push_back(j), at.push_back(x[j]);
    ASSERT_EQ(cols.size(), 8u);
    // The same problem, solved from scratch.
    ASSERT_TRUE(load("recipe"));
    ASSERT_NO_FATAL_FAILURE(fix_some());
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    double want = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &want), 0);
    const snapshot fresh = data();
    // An operation set up and left open, then the same bound changes.
    ASSERT_TRUE(load("recipe"));
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(zelmo::spx_prepare_basis_api(reinterpret_cast<zelmo::zlmenv*>(env_), internal(), 0, 1), 0);
    ASSERT_NE(internal()->spx_work->fix_out, 0);
    ASSERT_NO_FATAL_FAILURE(fix_some());
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, want, 1e-7 * std::max(1.0, std::fabs(want)));
    EXPECT_EQ(internal()->spx_work->fix_out, 0);
    EXPECT_TRUE(data() == fresh);
}

// Contradictory bounds are warned about once and the operation goes on.
TEST_F(AdvSetup, ContradictoryBoundsWarnAndTheOperationGoesOn) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("afiro"));
    ASSERT_EQ(ZLMchgname(env_, lp_, 'c', 0, "alpha"), 0);
    const int idx[] = {0, 0};
    const char lu[] = {'L', 'U'};
    const double bd[] = {3.0, 2.0};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 2, idx, lu, bd), 0);
    copy_slack_basis();
    std::string text;
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &w, &er, &lg), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, w, &text, collect), 0);
    int pinf = 0;
    EXPECT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
    EXPECT_EQ(text, "Warning:  Bounds on 'alpha' contradictory.\n");
    ASSERT_EQ(ZLMdelfuncdest(env_, w, &text, collect), 0);
    double l = 0.0, u = 0.0;
    ASSERT_EQ(ZLMgetlb(env_, lp_, &l, 0, 0), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, &u, 0, 0), 0);
    EXPECT_EQ(l, 3.0);
    EXPECT_EQ(u, 2.0);
}

// Stored dual norms go through an operation when the dual pricing in force
// is a steepest-edge kind, and are not loaded (so not kept) under devex.
TEST_F(AdvSetup, StoredDualNormsSurviveUnderSteepestEdgeOnly) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* model : {"afiro", "sc50a"})
    for (int dpri : {2, 5}) {
        SCOPED_TRACE(std::string(model) + " dpriind " + std::to_string(dpri));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 2), 0);
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        std::vector<double> norms(m_), after(m_);
        std::vector<int> head(m_), head_after(m_);
        int len = 0;
        ASSERT_EQ(ZLMgetdnorms(env_, lp_, norms.data(), head.data(), &len), 0);
        ASSERT_EQ(len, m_);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, dpri), 0);
        int dinf = 0;
        ASSERT_EQ(ZLMcheckdfeas(env_, lp_, &dinf), 0);
        EXPECT_EQ(dinf, kNone);
        len = 0;
        const int rc = ZLMgetdnorms(env_, lp_, after.data(), head_after.data(), &len);
        if (dpri == 2) {
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(len, m_);
            EXPECT_EQ(head_after, head);
            for (int k = 0; k < m_; ++k) EXPECT_NEAR(after[k], norms[k], 1e-9 * std::max(1.0, norms[k])) << k;
        } else {
            EXPECT_FALSE(rc == 0 && len > 0);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 0);
}

// Without the advanced start the operation's set-up solves the dual
// steepest-edge weights afresh from the basis inverse, position by
// position: each is a positive squared row norm.
TEST_F(AdvSetup, DualNormsAreSolvedAfreshWithoutTheAdvancedStart) {
    if (known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* model : {"afiro", "sc50a"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 2), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
        ASSERT_TRUE(load(model));
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
        int dinf = 0;
        ASSERT_EQ(ZLMcheckdfeas(env_, lp_, &dinf), 0);
        EXPECT_EQ(dinf, kNone);
        std::vector<double> norms(m_);
        std::vector<int> head(m_);
        int len = 0;
        ASSERT_EQ(ZLMgetdnorms(env_, lp_, norms.data(), head.data(), &len), 0);
        ASSERT_EQ(len, m_);
        for (int k = 0; k < m_; ++k) EXPECT_TRUE(norms[k] > 0 && std::isfinite(norms[k])) << k;
    }
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
    ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, 0);
}

}  // namespace

namespace {

// A problem without rows has nothing to factor: the set-up still creates
// its records and the checks answer from the bounds and costs alone.
TEST_F(AdvSetup, ProblemWithoutRowsIsChecked) {
    const double obj[] = {1.0, -1.0};
    const double lb[] = {0.0, 0.0};
    const double ub[] = {1.0, 1.0};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    m_ = 0;
    n_ = 2;
    for (int upper : {0, 1}) {
        SCOPED_TRACE(upper);
        const int cstat[] = {ZLM_AT_LOWER, upper != 0 ? ZLM_AT_UPPER : ZLM_AT_LOWER};
        const int rstat[] = {0};
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat, rstat), 0);
        int pinf = 0, dinf = 0, stat = -1;
        ASSERT_EQ(ZLMcheckpfeas(env_, lp_, &pinf), 0);
        EXPECT_EQ(pinf, kNone);
        ASSERT_EQ(ZLMcheckdfeas(env_, lp_, &dinf), 0);
        EXPECT_EQ(dinf, upper != 0 ? kNone : 1);
        ASSERT_EQ(ZLMchecksoln(env_, lp_, &stat), 0);
        EXPECT_EQ(stat, upper != 0 ? ZLM_STAT_OPTIMAL : 0);
        EXPECT_EQ(internal()->solution->pinfeas_sum, 0.0);
    }
}

}  // namespace
