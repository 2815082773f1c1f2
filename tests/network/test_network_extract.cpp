// Networks inside LPs: extraction in its three modes with the index maps,
// and the hybrid network optimizer against the dual simplex on generated
// network LPs with side rows and on netlib models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "network_fixture.hpp"

namespace zelmo::nettest {
namespace {

// Rows given densely (one vector per row), columns 0..n-1 with cost obj.
struct dense_lp {
    std::vector<std::vector<double>> rows;
    std::vector<char> sense;
    std::vector<double> rhs, obj, lb, ub;
};

class ExtractTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "lp");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        NetTest::TearDown();
    }
    void load(const dense_lp& d) {
        const int m = static_cast<int>(d.rows.size()), n = static_cast<int>(d.obj.size());
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (d.rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(d.rows[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, d.obj.data(), d.rhs.data(), d.sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), d.lb.data(), d.ub.data(), nullptr),
                  0);
    }
    // Extracts with the given finding setting; the node supplies must sum
    // to zero.
    void extract(int netfind) {
        ZLMsetintparam(env_, ZLM_PARAM_NETFIND, netfind);
        colmap_.assign(ZLMgetnumcols(env_, lp_) + ZLMgetnumrows(env_, lp_) + 1, -99);
        rowmap_.assign(ZLMgetnumrows(env_, lp_) + 2, -99);
        ASSERT_EQ(ZLMNETextract(env_, net_, lp_, colmap_.data(), rowmap_.data()), 0) << errors_;
        const int n = ZLMNETgetnumnodes(env_, net_);
        std::vector<double> s(n + 1);
        if (n > 0) ZLMNETgetsupply(env_, net_, s.data(), 0, n - 1);
        EXPECT_NEAR(std::accumulate(s.begin(), s.begin() + n, 0.0), 0.0, 1e-9);
    }
    ZLMLPptr lp_ = nullptr;
    std::vector<int> colmap_, rowmap_;
};

// Two sources (supplies 5 and 7) and three sinks (4, 4, 4), every source to
// every sink; sinks written with -1 or, when plus_only, with +1 and a
// negated demand.
dense_lp transportation(bool plus_only) {
    dense_lp d;
    const double supply[2] = {5, 7}, demand[3] = {4, 4, 4};
    for (int i = 0; i < 5; ++i) d.rows.emplace_back(6, 0.0);
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 3; ++t) {
            const int j = 3 * s + t;
            d.rows[s][j] = 1.0;
            d.rows[2 + t][j] = plus_only ? 1.0 : -1.0;
            d.obj.push_back(1.0 + s + 2.0 * t);
            d.lb.push_back(0.0);
            d.ub.push_back(ZLM_INFBOUND);
        }
    for (int s = 0; s < 2; ++s) d.rhs.push_back(supply[s]);
    for (int t = 0; t < 3; ++t) d.rhs.push_back(plus_only ? demand[t] : -demand[t]);
    d.sense.assign(5, 'E');
    return d;
}

TEST_F(ExtractTest, TransportationExtractsCompletelyInEveryMode) {
    load(transportation(false));
    for (int netfind : {1, 2, 3}) {
        extract(netfind);
        EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 5) << netfind;
        EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 6) << netfind;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rowmap_[i], i);
        for (int j = 0; j < 6; ++j) EXPECT_EQ(colmap_[j], j);
        EXPECT_EQ(rowmap_[5], -99);  // nothing beyond the nodes
        ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
        double obj = 0;
        ASSERT_EQ(ZLMNETgetobjval(env_, net_, &obj), 0);
        EXPECT_DOUBLE_EQ(obj, 43.0);  // 4 (1 + 3 + 5) for the sinks, 1 more per unit from s2
    }
}

TEST_F(ExtractTest, RowsOfPlusOnesNeedReflection) {
    load(transportation(true));
    extract(1);  // pure: the sink rows meet columns whose first row has the same sign
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 3);  // two sources and the dummy
    EXPECT_EQ(rowmap_[0], -3);
    extract(2);  // reflection
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 5);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    double obj = 0;
    ASSERT_EQ(ZLMNETgetobjval(env_, net_, &obj), 0);
    EXPECT_DOUBLE_EQ(obj, 43.0);
}

TEST_F(ExtractTest, ScaledRowsOnlyInGeneralScaling) {
    dense_lp d;
    // x0 - x1 = 0 twice as 2 x0 - 2 x1 = 0, then x1 - x2 = 1 (so x0 = x1 = x2 + 1).
    d.rows = {{2, -2, 0}, {0, 1, -1}};
    d.sense = {'E', 'E'};
    d.rhs = {0, 1};
    d.obj = {1, 1, 1};
    d.lb = {0, 0, 0};
    d.ub = {10, 10, 10};
    load(d);
    for (int netfind : {1, 2}) {
        extract(netfind);
        EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 2) << netfind;  // the unit row and the dummy
    }
    extract(3);
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 3);  // both rows and the dummy
    EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 3);
}

TEST_F(ExtractTest, InequalityRowsGetSlackArcsToTheDummy) {
    dense_lp d = transportation(false);
    d.sense.assign(5, 'L');
    d.rhs = {6, 8, -4, -4, -4};  // supplies at most 6 and 8, demands at least 4
    load(d);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    extract(2);
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 6);
    EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 11);
    EXPECT_EQ(rowmap_[0], -3);
    for (int k = 6; k < 11; ++k) EXPECT_EQ(colmap_[k], -(k - 6) - 1);
    EXPECT_NE(results_.find("Extracted network with 6 nodes and 11 arcs, including slacks.\n"), std::string::npos)
        << results_;
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    double obj = 0;
    ASSERT_EQ(ZLMNETgetobjval(env_, net_, &obj), 0);
    EXPECT_DOUBLE_EQ(obj, 42.0);  // s1 sends its 6, s2 the other 6 at one more each
    // The maps refuse what the network does not have.
    EXPECT_EQ(ZLMNETextract(env_, net_, nullptr, nullptr, nullptr), ZLMERR_NULL_POINTER);
    // The embedded network, written as an LP in MPS form, has a row per node
    // and a column per arc, and the network's optimum.
    const std::string path = ::testing::TempDir() + "zelmo_embedded.mps";
    ASSERT_EQ(ZLMembwrite(env_, lp_, path.c_str()), 0) << errors_;
    int st = 0;
    ZLMLPptr back = ZLMcreateprob(env_, &st, "back");
    ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), nullptr), 0) << errors_;
    EXPECT_EQ(ZLMgetnumrows(env_, back), 6);
    EXPECT_EQ(ZLMgetnumcols(env_, back), 11);
    ASSERT_EQ(ZLMprimopt(env_, back), 0);
    ZLMgetobjval(env_, back, &obj);
    EXPECT_DOUBLE_EQ(obj, 42.0);
    ZLMfreeprob(env_, &back);
    std::remove(path.c_str());
    // The hybrid optimizer carries the optimal network basis, slacks and
    // dummy included, back to the LP: nothing is left for the simplex.
    ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'p'), 0) << errors_;
    ZLMgetobjval(env_, lp_, &obj);
    EXPECT_DOUBLE_EQ(obj, 42.0);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
}

// ---------------------------------------------------------------- hybrid optimizer

class HybridTest : public ExtractTest {
protected:
    // A min-cost flow LP on a random graph around an uncapacitated ring
    // (so it is feasible), plus side rows bounding weighted sums of the
    // other arcs' flows.
    void random_network_lp(unsigned seed, int n, int m, int side) {
        std::mt19937 rng(seed);
        dense_lp d;
        d.rows.assign(n + side, std::vector<double>(m, 0.0));
        for (int j = 0; j < m; ++j) {
            const int t = j < n ? j : static_cast<int>(rng() % n);
            int h = j < n ? (j + 1) % n : static_cast<int>(rng() % n);
            if (h == t) h = (t + 1) % n;
            d.rows[t][j] = 1.0;
            d.rows[h][j] = -1.0;
            d.obj.push_back(1.0 + static_cast<double>(rng() % 40));
            d.lb.push_back(0.0);
            d.ub.push_back(j < n ? ZLM_INFBOUND : 5.0 + static_cast<double>(rng() % 20));
        }
        for (int i = 0; i < n; ++i) {
            d.sense.push_back('E');
            d.rhs.push_back(0.0);
        }
        for (int i = 0; i + 1 < n; i += 3) {
            const double s = static_cast<double>(rng() % 30);
            d.rhs[i] = s;
            d.rhs[i + 1] = -s;
        }
        for (int k = 0; k < side; ++k) {
            for (int q = 0; q < 6; ++q) d.rows[n + k][n + rng() % (m - n)] = 1.0 + static_cast<double>(rng() % 3);
            d.sense.push_back('L');
            d.rhs.push_back(80.0);
        }
        load(d);
    }
    // Solves a copy by the dual simplex and the problem itself by the
    // hybrid optimizer; both must reach the same optimum, feasibly.
    void compare_with_dual(int method) {
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMdualopt(env_, copy), 0);
        ASSERT_EQ(ZLMgetstat(env_, copy), ZLM_STAT_OPTIMAL);
        double want = 0, got = 0;
        ZLMgetobjval(env_, copy, &want);
        ZLMfreeprob(env_, &copy);
        // The log checked afterwards is the hybrid optimizer's alone.
        results_.clear();
        ASSERT_EQ(ZLMhybnetopt(env_, lp_, method), 0) << errors_;
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, want, 1e-7 * (1 + std::fabs(want)));
        std::vector<double> x(ZLMgetnumcols(env_, lp_));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        lptest::lp_model_data model(env_, lp_);
        EXPECT_LE(model.row_violation(x), 1e-6);
    }
};

TEST_F(HybridTest, PureNetworkNeedsNoFinalIteration) {
    // A problem that is a network as it stands is solved without presolve;
    // a side row that only presolve can drop (coefficients 2, never
    // binding) sends it through presolve, and the network of the reduced
    // LP is solved and its basis mapped back. Either way the final simplex
    // has nothing left to do.
    struct {
        int preind;
        bool redundant_row;
        bool presolved;
        int method;
    } cases[] = {{0, false, false, 'p'}, {1, false, false, 'p'}, {1, false, false, 'd'}, {1, true, true, 'p'},
                 {1, true, true, 'd'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preind << " " << c.redundant_row << " " << char(c.method));
        random_network_lp(7, 30, 90, 0);
        if (c.redundant_row) {
            const int beg[] = {0}, ind[] = {40, 50, 60, 70};
            const double val[] = {2, 2, 2, 2}, rhs[] = {1000};
            const char sense[] = {'L'};
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        }
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.preind);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
        compare_with_dual(c.method);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        const char* extracted = c.presolved ? "Extracted network with " : "Extracted network with 30 nodes and 90 arcs.\n";
        for (const char* line : {extracted, "Extraction time = ", "Network - Optimal:  Objective = ", "Network time = "})
            EXPECT_NE(results_.find(line), std::string::npos) << line << "\n" << results_;
        EXPECT_EQ(results_.find("Reduced LP has") != std::string::npos, c.presolved) << results_;
        // One extraction line: the check for a whole network is silent.
        EXPECT_EQ(results_.find("Extracted network", results_.find("Extracted network") + 1), std::string::npos)
            << results_;
    }
}

TEST_F(HybridTest, ScaledProblemGivesTheSameNetwork) {
    // A simplex run leaves the problem scaled; the network is still read
    // from the caller's numbers. Rows 0 and 1 are multiplied by 16, which
    // the scaling turns back into +-1: reflection (setting 2) must still
    // refuse them, general scaling (3) takes them, and its network's
    // optimum, printed, is the LP's.
    for (int netfind : {2, 3}) {
        SCOPED_TRACE(netfind);
        random_network_lp(8, 30, 90, 0);
        for (int row : {0, 1}) {
            std::vector<int> ind(90);
            std::vector<double> val(90);
            int got_nz = 0, surplus = 0, beg = 0;
            ASSERT_EQ(ZLMgetrows(env_, lp_, &got_nz, &beg, ind.data(), val.data(), 90, &surplus, row, row), 0);
            for (int k = 0; k < got_nz; ++k) ASSERT_EQ(ZLMchgcoef(env_, lp_, row, ind[k], 16 * val[k]), 0);
            double rhs = 0;
            ZLMgetrhs(env_, lp_, &rhs, row, row);
            rhs *= 16;
            ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, &row, &rhs), 0);
        }
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_NETFIND, netfind);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        double want = 0, got = 0;
        ZLMgetobjval(env_, lp_, &want);
        results_.clear();
        ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want)));
        const char* nodes = netfind == 3 ? "Extracted network with 30 nodes" : "Extracted network with 29 nodes";
        EXPECT_NE(results_.find(nodes), std::string::npos) << results_;
        if (netfind == 3) {
            const char* label = "Network - Optimal:  Objective = ";
            const std::size_t at = results_.find(label);
            ASSERT_NE(at, std::string::npos) << results_;
            EXPECT_NEAR(std::stod(results_.substr(at + std::strlen(label))), want, 1e-9 * (1 + std::fabs(want)));
            EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        }
    }
}

int record_profile(ZLMCENVptr, int code, void* handle) {
    static_cast<std::vector<int>*>(handle)->push_back(code);
    return 0;
}

TEST_F(HybridTest, ProfilingEventsFramePresolveAndNetwork) {
    random_network_lp(5, 20, 60, 2);
    std::vector<int> codes;
    ASSERT_EQ(ZLMsetprofcallbackfunc(env_, record_profile, &codes), 0);
    ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 2);
    EXPECT_EQ(codes.back(), 3);
    // Presolve raises its own pair inside the optimizer's.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 4), codes.end());
    ZLMsetprofcallbackfunc(env_, nullptr, nullptr);
}

TEST_F(HybridTest, OnlyAWholeNetworkSkipsPresolve) {
    // A row added to a pure network decides whether the problem is still a
    // network as it stands: rows without entries (or with entries too small
    // to count) leave it whole, a ranged row or a row over arcs that
    // already have both ends does not. Only a whole network skips presolve
    // (profiling event 4); every case reaches the dual simplex's optimum.
    struct {
        const char* what;
        char sense;
        double coef;
        int nz;
        bool whole;
    } cases[] = {{"no row", 0, 0, 0, true},          {"empty row", 'L', 0, 0, true},
                 {"tiny entries", 'L', 1e-14, 4, true}, {"ranged row", 'R', 1, 4, false},
                 {"side row", 'L', 2, 4, false},     {"short side row", 'G', 1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        random_network_lp(7, 30, 90, 0);
        if (c.sense != 0) {
            const int beg[] = {0}, ind[] = {40, 50, 60, 70};
            const double val[] = {c.coef, c.coef, c.coef, c.coef}, rhs[] = {c.sense == 'G' ? -1000.0 : 1000.0};
            const char sense[] = {c.sense};
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, c.nz, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            if (c.sense == 'R') {
                const int row[] = {30};
                const double range[] = {-2000.0};
                ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, row, range), 0);
            }
        }
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMdualopt(env_, copy), 0);
        double want = 0, got = 0;
        ZLMgetobjval(env_, copy, &want);
        ZLMfreeprob(env_, &copy);
        std::vector<int> codes;
        ASSERT_EQ(ZLMsetprofcallbackfunc(env_, record_profile, &codes), 0);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
        results_.clear();
        ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
        ZLMsetprofcallbackfunc(env_, nullptr, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, want, 1e-7 * (1 + std::fabs(want)));
        EXPECT_EQ(std::find(codes.begin(), codes.end(), 4) == codes.end(), c.whole);
        if (c.whole) {
            EXPECT_NE(results_.find("Extracted network with 30 nodes and 90 arcs.\n"), std::string::npos) << results_;
            EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        }
    }
}

TEST_F(HybridTest, InfeasibleLpFoundByPresolveIsAStatus) {
    random_network_lp(9, 12, 30, 0);
    // Supplies that do not balance: presolve or the network proves it.
    const int row[] = {0};
    const double rhs[] = {1000.0};
    ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, row, rhs), 0);
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
        ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
    }
}

TEST_F(HybridTest, SideRowsAreFinishedBySimplex) {
    const int methods[] = {'p', 'o', 1, 'd', 'T', 2};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        random_network_lp(seed, 25, 80, 4);
        compare_with_dual(methods[seed - 1]);
    }
}

// Side rows tight enough that the network's optimum breaks them, so the
// final simplex has work to do (the uncapacitated ring alone keeps the
// problem feasible).
void tighten_side_rows(ZLMENVptr env, ZLMLPptr lp) {
    const int rows[] = {25, 26, 27, 28};
    const double rhs[] = {1.0, 1.0, 1.0, 1.0};
    ASSERT_EQ(ZLMchgrhs(env, lp, 4, rows, rhs), 0);
}

TEST_F(HybridTest, CountsIncludeTheReducedProblemsIterations) {
    // With presolve the simplex works on the reduced problem and the run on
    // the caller's problem only confirms the mapped-back basis: the counts
    // of the call are the reduced run's plus that confirmation's.
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        random_network_lp(4, 25, 80, 4);
        tighten_side_rows(env_, lp_);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
        compare_with_dual('d');
        const int total = ZLMgetitcnt(env_, lp_);
        EXPECT_GT(total, 0);
        EXPECT_LE(ZLMgetphase1cnt(env_, lp_), total);
    }
}

TEST_F(HybridTest, IterationLimitHoldsForTheWholeCall) {
    // A reduced problem stopped by the limit is mapped back and finished
    // with what is left of the limit, not solved a second time from the
    // caller's problem: one network solve, at most the limit in iterations.
    random_network_lp(4, 25, 80, 4);
    tighten_side_rows(env_, lp_);
    ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
    const int total = ZLMgetitcnt(env_, lp_);
    ASSERT_GT(total, 1);
    random_network_lp(4, 25, 80, 4);
    tighten_side_rows(env_, lp_);
    ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, total / 2);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    results_.clear();
    ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), total / 2);
    const std::size_t first = results_.find("Network time = ");
    ASSERT_NE(first, std::string::npos) << results_;
    EXPECT_EQ(results_.find("Network time = ", first + 1), std::string::npos) << results_;
    long long limit = 0;
    ZLMgetlongparam(env_, ZLM_PARAM_ITLIM, &limit);
    EXPECT_EQ(limit, total / 2);
}

TEST_F(HybridTest, LpoptWithTheNetworkMethod) {
    random_network_lp(11, 20, 60, 2);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_NET);
    int st = 0;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
    ASSERT_EQ(ZLMdualopt(env_, copy), 0);
    double want = 0, got = 0;
    ZLMgetobjval(env_, copy, &want);
    ZLMfreeprob(env_, &copy);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0) << errors_;
    ZLMgetobjval(env_, lp_, &got);
    EXPECT_NEAR(got, want, 1e-7 * (1 + std::fabs(want)));
    EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_DUAL);
}

TEST_F(HybridTest, RefusalsAndRestoredParameters) {
    random_network_lp(3, 10, 20, 0);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 2);
    ZLMsetintparam(env_, ZLM_PARAM_NETPPRIIND, 0);
    EXPECT_EQ(ZLMhybnetopt(env_, lp_, 'x'), ZLMERR_BAD_METHOD);
    ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0);
    int v = 0;
    ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &v);
    EXPECT_EQ(v, 2);
    ZLMgetintparam(env_, ZLM_PARAM_NETPPRIIND, &v);
    EXPECT_EQ(v, 0);
    const char ctype[] = {'I'};
    const int idx[] = {0};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, idx, ctype), 0);
    EXPECT_EQ(ZLMhybnetopt(env_, lp_, 'd'), ZLMERR_NOT_FOR_MIP);
    EXPECT_EQ(ZLMhybnetopt(env_, nullptr, 'd'), ZLMERR_NO_PROBLEM);
}

TEST_F(HybridTest, NetlibModelsReachTheirOptimum) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "recipe", "sctap1", "scagr7",
                             "stocfor1", "israel", "bandm"}) {
        SCOPED_TRACE(name);
        const auto it = optima.find(name);
        if (it == optima.end()) continue;
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMhybnetopt(env_, lp_, 'd'), 0) << errors_;
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double got = 0;
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, it->second, 1e-7 * (1 + std::fabs(it->second)));
        std::vector<double> x(ZLMgetnumcols(env_, lp_));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        lptest::lp_model_data model(env_, lp_);
        EXPECT_LE(model.row_violation(x), 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::nettest
