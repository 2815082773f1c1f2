// The refiner on small problems that each show one rule: the IIS road's
// statuses, the queries, the group checks, the written conflict, and the
// problem and settings given back whatever the outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/conflict/conflict_check.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"

namespace {

// A device that keeps what is written in memory.
struct memory_device {
    ZLMIODEVICE dev{};
    std::string text;
    memory_device() {
        dev.zlmiodev_eof = [](ZLMIODEVICE*) { return 1; };
        dev.zlmiodev_error = [](ZLMIODEVICE*) { return 0; };
        dev.zlmiodev_rewind = [](ZLMIODEVICE*) { return 0; };
        dev.zlmiodev_flush = [](ZLMIODEVICE*) { return 0; };
        dev.zlmiodev_close = [](ZLMIODEVICE*) { return 0; };
        dev.zlmiodev_putc = [](int c, ZLMIODEVICE* d) {
            self(d)->text.push_back(static_cast<char>(c));
            return c;
        };
        dev.zlmiodev_puts = [](const char* s, ZLMIODEVICE* d) {
            self(d)->text += s;
            return 0;
        };
        dev.zlmiodev_read = [](void*, size_t, ZLMIODEVICE*) -> size_t { return 0; };
        dev.zlmiodev_write = [](const void* p, size_t n, ZLMIODEVICE* d) -> size_t {
            self(d)->text.append(static_cast<const char*>(p), n);
            return n;
        };
    }
    static memory_device* self(ZLMIODEVICE* d) { return reinterpret_cast<memory_device*>(d); }
};

class ConflictRefine : public lptest::env_lp_test {
protected:
    // Columns with bounds; rows given densely over them.
    void make(const std::vector<double>& lb, const std::vector<double>& ub,
              const std::vector<std::vector<double>>& rows, const std::string& sense, const std::vector<double>& rhs) {
        const int n = static_cast<int>(lb.size());
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (rows[i][j] != 0.0) {
                    ind.push_back(j);
                    val.push_back(rows[i][j]);
                }
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense[i], &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
    }
    // A fresh random LP of seed seed: 3 to 14 columns and rows, entries
    // 1 to 9 on a third of the places, bounds and limits up to 1e8 to 1e10.
    void random_huge_lp(unsigned seed) {
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "random");
        ASSERT_NE(lp_, nullptr);
        std::mt19937 g(seed);
        auto unit = [&] { return static_cast<double>(g() % 1000001) / 1e6; };
        const int n = 3 + static_cast<int>(g() % 12), m = 3 + static_cast<int>(g() % 12);
        const double big = std::pow(10.0, 8 + static_cast<int>(g() % 3));
        std::vector<double> lb(n), ub(n);
        for (int j = 0; j < n; ++j) {
            const unsigned k = g() % 4;
            lb[j] = k == 0 ? -ZLM_INFBOUND : k == 1 ? -big * unit() : 0.0;
            ub[j] = g() % 3 == 0 ? ZLM_INFBOUND : g() % 2 ? big * unit() : 1.0;
            if (lb[j] > ub[j]) std::swap(lb[j], ub[j]);
        }
        std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
        std::string sense;
        std::vector<double> rhs;
        for (int i = 0; i < m; ++i) {
            bool any = false;
            for (int j = 0; j < n; ++j)
                if (g() % 3 == 0) {
                    rows[i][j] = (g() % 2 ? 1.0 : -1.0) * static_cast<double>(1 + g() % 9);
                    any = true;
                }
            if (!any) rows[i][0] = 1;
            rhs.push_back((g() % 2 ? 1 : -1) * (g() % 2 ? big * unit() : unit()));
            sense += "LGE"[g() % 3];
        }
        make(lb, ub, rows, sense, rhs);
    }
    std::string write_device() {
        memory_device md;
        EXPECT_EQ(ZLMEclpwritedev(env_, lp_, "c.lp", &md.dev), 0);
        return md.text;
    }
};

TEST_F(ConflictRefine, CrossedBoundsAreOneColumnOfBothSides) {
    make({3, 0}, {1, 5}, {{1, 1}}, "L", {10});
    int nr = -1, nc = -1;
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
    EXPECT_EQ(nr, 0);
    EXPECT_EQ(nc, 1);
    const auto v = conflicttest::read_conflict(env_, lp_);
    ASSERT_EQ(v.cols.size(), 1u);
    EXPECT_EQ(v.cols[0], 0);
    EXPECT_EQ(v.colstat[0], ZLM_CONFLICT_MEMBER);
    EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_MINIMAL);
}

TEST_F(ConflictRefine, ContradictoryEqualitiesAreWrittenWithTheirSum) {
    make({-ZLM_INFBOUND, -ZLM_INFBOUND}, {ZLM_INFBOUND, ZLM_INFBOUND}, {{1, 1}, {1, 1}}, "EE", {1, 3});
    ASSERT_EQ(ZLMchgprobname(env_, lp_, "two"), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.rows, (std::vector<int>{0, 1}));
    for (int s : v.rowstat) EXPECT_EQ(s, ZLM_CONFLICT_MEMBER);
    const std::string text = write_device();
    EXPECT_NE(text.find("two_conflict"), std::string::npos) << text;
    const auto at = text.find("\\Sum of equality rows in the conflict:");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("sum_eq", at), std::string::npos) << text;
    EXPECT_NE(text.find("sum_eq: 2 x1 + 2 x2  = 4", at), std::string::npos) << text;
    // The file form writes the same bytes.
    const std::string file = ::testing::TempDir() + "two_conflict.lp";
    ASSERT_EQ(ZLMclpwrite(env_, lp_, file.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), text);
    std::remove(file.c_str());
}

TEST_F(ConflictRefine, UnnamedRowsKeepTheirIdentity) {
    // Row 4 (c5) alone is infeasible against the bounds.
    make({0, 0}, {2, 2}, {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {1, 1}}, "LLLLG", {5, 5, 9, 9, 5});
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.rows, (std::vector<int>{4}));
    const std::string text = write_device();
    EXPECT_NE(text.find("c5:"), std::string::npos) << text;
    EXPECT_EQ(text.find("c1:"), std::string::npos) << text;
    EXPECT_EQ(text.find("sum_eq"), std::string::npos) << text;
}

TEST_F(ConflictRefine, SingleInfeasibleRowWithItsBounds) {
    make({0, 0, 0}, {2, 2, 10}, {{1, 1, 0}, {0, 0, 1}}, "GL", {5, 10});
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.rows, (std::vector<int>{0}));
    EXPECT_EQ(v.cols, (std::vector<int>{0, 1}));
    for (int s : v.colstat) EXPECT_EQ(s, ZLM_CONFLICT_UB);
    const conflicttest::subsystem_builder b(env_, lp_);
    conflicttest::expect_irreducible_infeasible(env_, b, v);
}

// A chain x0 >= 1, x1 >= x0, ..., x(L-1) >= x(L-2), x(L-1) <= 0 over free
// columns needs every row. A short chain's proof is its IIS at once (no
// infeasibility model); a long one is past the dense rank test, and the
// model finds the same conflict.
TEST_F(ConflictRefine, ProofThatIsAnIisSparesTheModel) {
    struct chain_case {
        int length;
        const char* line;
    };
    for (const chain_case c : {chain_case{5, "Infeasibility model not needed: the proof by propagation"},
                               chain_case{70, "Infeasibility model:"}}) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "chain");
        ASSERT_NE(lp_, nullptr);
        const int n = c.length;
        std::vector<double> lb(n, -ZLM_INFBOUND), ub(n, ZLM_INFBOUND);
        std::vector<std::vector<double>> rows(n + 1, std::vector<double>(n, 0.0));
        std::string sense(n, 'G');
        sense += 'L';
        std::vector<double> rhs(n + 1, 0.0);
        rows[0][0] = 1;
        rhs[0] = 1;
        for (int k = 1; k < n; ++k) rows[k][k] = 1, rows[k][k - 1] = -1;
        rows[n][n - 1] = 1;
        make(lb, ub, rows, sense, rhs);
        std::string said;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        auto keep = [](void* h, const char* msg) { *static_cast<std::string*>(h) += msg; };
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 2), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &said, keep), 0);
        int nr = -1, nc = -1;
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
        ASSERT_EQ(ZLMdelfuncdest(env_, results, &said, keep), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 1), 0);
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        const auto v = conflicttest::read_conflict(env_, lp_);
        EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_MINIMAL);
        EXPECT_EQ(nr, n + 1);
        EXPECT_EQ(nc, 0);
        EXPECT_EQ(static_cast<int>(v.rows.size()), n + 1);
        const conflicttest::subsystem_builder b(env_, lp_);
        conflicttest::expect_irreducible_infeasible(env_, b, v);
    }
}

// A chain through bounds: x - y <= 0 bounds x by y's upper bound 1, and
// x + z >= 3 then needs z above its upper bound 1. Propagation finds the
// chain and its proof is the IIS (both rows, the upper bounds of y and z);
// the row x + y + z <= 100 and x's own bounds are not in it. The same
// problem after the dual simplex has proven it infeasible is settled by
// its own proof instead, with the same conflict; and a problem whose
// rows the propagation cannot chain (a cycle of equalities) still gets its
// conflict through the copy's solve.
TEST_F(ConflictRefine, BoundChainIsProvenByPropagation) {
    struct chain_case {
        const char* name;
        bool solved_first;
        const char* line;
        const char* not_line;
    };
    for (const chain_case c : {chain_case{"fresh", false, "the proof by propagation of 2 rows and 2 bounds", nullptr},
                               chain_case{"solved", true, "Infeasibility model not needed", "by propagation"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "bound_chain");
        ASSERT_NE(lp_, nullptr);
        make({0, 0, 0}, {10, 1, 1}, {{1, -1, 0}, {1, 0, 1}, {1, 1, 1}}, "LGL", {0, 3, 100});
        if (c.solved_first) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        }
        std::string said;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        auto keep = [](void* h, const char* msg) { *static_cast<std::string*>(h) += msg; };
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 2), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &said, keep), 0);
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMdelfuncdest(env_, results, &said, keep), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 1), 0);
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        if (c.not_line != nullptr) {
            EXPECT_EQ(said.find(c.not_line), std::string::npos) << said;
        }
        const auto v = conflicttest::read_conflict(env_, lp_);
        EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_MINIMAL);
        EXPECT_EQ(v.rows, (std::vector<int>{0, 1}));
        EXPECT_EQ(v.cols, (std::vector<int>{1, 2}));
        EXPECT_EQ(v.colstat, (std::vector<int>{ZLM_CONFLICT_UB, ZLM_CONFLICT_UB}));
        const conflicttest::subsystem_builder b(env_, lp_);
        conflicttest::expect_irreducible_infeasible(env_, b, v);
    }
    // x0 = x1 + 1, x1 = x2 + 1, x2 = x0 + 1 over free columns: no bound to
    // start a chain from, so the copy's solve decides.
    ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "cycle");
    ASSERT_NE(lp_, nullptr);
    const double inf = ZLM_INFBOUND;
    make({-inf, -inf, -inf}, {inf, inf, inf}, {{1, -1, 0}, {0, 1, -1}, {-1, 0, 1}}, "EEE", {1, 1, 1});
    std::string said;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    auto keep = [](void* h, const char* msg) { *static_cast<std::string*>(h) += msg; };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 2), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &said, keep), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdelfuncdest(env_, results, &said, keep), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 1), 0);
    EXPECT_EQ(said.find("by propagation"), std::string::npos) << said;
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(v.rows.size(), 3u);
    const conflicttest::subsystem_builder b(env_, lp_);
    conflicttest::expect_irreducible_infeasible(env_, b, v);
}

// An iteration limit that stops the analysis in the copy's solve (the
// chain of 70 rows is past the proof's rank test, so the copy is solved)
// gives a partial conflict: status 34 (ZLM_STAT_CONFLICT_ABORT_IT_LIM),
// every row still a possible member, the limit and the problem as they
// were. A second call without the limit goes on from it to the minimal
// conflict (it used to find every group excluded and answer 30, feasible).
TEST_F(ConflictRefine, IterationLimitGivesAPartialConflictToGoOnFrom) {
    const int n = 70;
    std::vector<double> lb(n, -ZLM_INFBOUND), ub(n, ZLM_INFBOUND);
    std::vector<std::vector<double>> rows(n + 1, std::vector<double>(n, 0.0));
    std::string sense(n, 'G');
    sense += 'L';
    std::vector<double> rhs(n + 1, 0.0);
    rows[0][0] = 1;
    rhs[0] = 1;
    for (int k = 1; k < n; ++k) rows[k][k] = 1, rows[k][k - 1] = -1;
    rows[n][n - 1] = 1;
    make(lb, ub, rows, sense, rhs);
    const lptest::lp_model_data before(env_, lp_);
    int deflt = 0;
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_ITLIM, &deflt), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ITLIM, 3), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    int back = 0;
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_ITLIM, &back), 0);
    EXPECT_EQ(back, 3);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_ABORT_IT_LIM);
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_ABORT_IT_LIM);
    EXPECT_EQ(static_cast<int>(v.rows.size()), n + 1);
    for (int s : v.rowstat) EXPECT_EQ(s, ZLM_CONFLICT_POSSIBLE_MEMBER);
    const lptest::lp_model_data after(env_, lp_);
    EXPECT_EQ(after.lb, before.lb);
    EXPECT_EQ(after.ub, before.ub);
    EXPECT_EQ(after.rlo, before.rlo);
    EXPECT_EQ(after.rhi, before.rhi);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ITLIM, deflt), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const auto w = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(static_cast<int>(w.rows.size()), n + 1);
    const conflicttest::subsystem_builder b(env_, lp_);
    conflicttest::expect_irreducible_infeasible(env_, b, w);
}

// A chain of 70 rows (past the proof's rank test, so the model decides),
// and one of 6 (which the proof settles), whose infeasibility rests on one
// huge limit, of a row or of a bound,
// alone or against a small one: x0 >= L (a row, or x0's lower bound),
// x_k >= x_(k-1), and x_last <= 0 (a row), or x0 >= 1 with x_last <= -L
// (its upper bound). The model's duals scale as its weight of t over L; read
// against fixed thresholds they fell below them from L = 1e12 on, and the
// infeasible problem was reported feasible. Every member is needed (any
// part of the chain is feasible), and the conflict is checked on its own.
TEST_F(ConflictRefine, HugeLimitsAreStillProvenInfeasible) {
    enum shape { kRowLimit, kLowerBound, kUpperBoundAgainstOne };
    const char* names[] = {"row limit", "lower bound", "upper bound against a limit of 1"};
    const double inf = ZLM_INFBOUND;
    for (const int n : {70, 6})
        for (const shape s : {kRowLimit, kLowerBound, kUpperBoundAgainstOne})
            for (const double limit : {1e10, 1e11, 1e12, 1e13, 1e15}) {
                SCOPED_TRACE(std::string(names[s]) + " " + std::to_string(limit) + " chain of " + std::to_string(n));
                ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
                int st = 0;
                lp_ = ZLMcreateprob(env_, &st, "chain");
                ASSERT_NE(lp_, nullptr);
                std::vector<double> lb(n, -inf), ub(n, inf);
                std::vector<std::vector<double>> rows;
                std::string sense;
                std::vector<double> rhs;
                auto row = [&](int j, int k, char sn, double r) {
                    rows.emplace_back(n, 0.0);
                    rows.back()[j] = 1;
                    if (k >= 0) rows.back()[k] = -1;
                    sense += sn;
                    rhs.push_back(r);
                };
                if (s == kLowerBound) lb[0] = limit;
                else row(0, -1, 'G', s == kRowLimit ? limit : 1.0);
                for (int k = 1; k < n; ++k) row(k, k - 1, 'G', 0.0);
                if (s == kUpperBoundAgainstOne) ub[n - 1] = -limit;
                else row(n - 1, -1, 'L', 0.0);
                make(lb, ub, rows, sense, rhs);
                int nr = -1, nc = -1;
                ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
                EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
                const auto v = conflicttest::read_conflict(env_, lp_);
                std::vector<int> all(rows.size());
                for (size_t i = 0; i < rows.size(); ++i) all[i] = static_cast<int>(i);
                EXPECT_EQ(v.rows, all);
                if (s == kRowLimit) {
                    EXPECT_TRUE(v.cols.empty());
                } else {
                    EXPECT_EQ(v.cols, (std::vector<int>{s == kLowerBound ? 0 : n - 1}));
                    EXPECT_EQ(v.colstat, (std::vector<int>{s == kLowerBound ? ZLM_CONFLICT_LB : ZLM_CONFLICT_UB}));
                }
                const conflicttest::subsystem_builder b(env_, lp_);
                conflicttest::expect_irreducible_infeasible(env_, b, v);
            }
}

// Small random LPs with entries 1 to 9 and limits and bounds up to 1e8 to
// 1e10, kept where both simplex methods call them infeasible (72 of 100):
// each refinement ends 31 with a conflict that is infeasible and
// irreducible. The infeasibility model of some of them cannot be solved
// (the dual simplex calls it unbounded), and its failure was read as "the
// problem is feasible" (seed 98). Wider data (limits to 1e16, entries
// from 1e-3) gave 20 such answers in 400, but drops whose points this
// checker's 1e-6 cannot settle at that scale.
TEST_F(ConflictRefine, RandomHugeDataIsNeverReportedFeasible) {
    int checked = 0;
    for (unsigned seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        random_huge_lp(seed);
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMdualopt(env_, copy), 0);
        const int by_dual = ZLMgetstat(env_, copy);
        ASSERT_EQ(ZLMprimopt(env_, copy), 0);
        const int by_primal = ZLMgetstat(env_, copy);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
        ZLMfreeprob(env_, &copy);
        if (by_dual != ZLM_STAT_INFEASIBLE || by_primal != ZLM_STAT_INFEASIBLE) continue;
        ++checked;
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
        const conflicttest::subsystem_builder b(env_, lp_);
        conflicttest::expect_irreducible_infeasible(env_, b, conflicttest::read_conflict(env_, lp_));
    }
    EXPECT_GE(checked, 60);
}

// The problem's own Farkas proof narrows the candidates first. On data
// this far apart in size (entries 1e-3 to 1e3, limits near 1e10) the dual
// simplex's proof named three rows that are feasible together, and the
// refinement stopped there and called the problem feasible, though the
// dual and the primal simplex both find it infeasible. The next reading
// now goes on from a copy's proof or from every row.
TEST_F(ConflictRefine, OwnProofWhoseRowsAreFeasibleTogetherIsReadAgain) {
    make({0.0, -8765569363.071901, 0.0, 0.0, 0.0, 0.0, -2873476258.9817796, 0.0, -1059256311.0352685, 0.0, -ZLM_INFBOUND, -ZLM_INFBOUND, 0.0},
         {1.0, 1.0, 867322943.8101006, 1.0, 5898973224.78777, 1.0, 387539984.1537905, 1.0, ZLM_INFBOUND, 3350310411.0974264, ZLM_INFBOUND, 1498011287.8909965, ZLM_INFBOUND},
         {{0, -10.0, 10.0, 0, -1.0, 0, 0, 0, 0.1, 0, 0, -0.001, 0},
          {-0.01, 0, -1000.0, -0.001, -1.0, 0, 0, 0, 10.0, 0, 0, 0, 0},
          {0, 0, -0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10.0},
          {0, 0, 0, 0, 0.01, 0, 0, 0.001, 0.001, 0, -0.001, -10.0, -0.01},
          {-0.01, 0, -10.0, 0, 0, 0.1, 0.1, 0, -100.0, 0, 0, 0, 0},
          {0, 0, 1.0, 0, -0.01, 0, 0, 0, 0, 0, -100.0, 0, 0},
          {100.0, 0, 0, 0, 0, -0.1, 0, 0, -1000.0, 0, 0, -1000.0, 0},
          {0, 1.0, 0.1, 0, 0.001, 0.01, 0, 0, -0.001, 0, -1000.0, 0, 0},
          {0, 1000.0, 0, 0, 0, 0, 0, -10.0, 0, 0, 0, -0.001, 0},
          {0, 0, 100.0, 0, 0, 0, 0, 0, 10.0, 0, -0.01, -0.01, 0},
          {0, 0, 0, 0, 0.001, -0.1, 0, 0, 0, 0, -0.01, 0, 0},
          {0, 0, 0, 0, 10.0, -10.0, 1.0, 0, -100.0, 0, 0, -0.1, 0}},
         "GLGEELLLELGL", {-6434388668.223527, 9517268607.329023, 0.6193275792627674, -4920985424.178951, 8861417026.598429, 9895989519.700731, 4285481755.521619, 9135099962.300816, 0.731328738174905, -0.16840483353077548, -8819901693.23392, 9399432665.356293});
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const conflicttest::subsystem_builder b(env_, lp_);
    conflicttest::expect_irreducible_infeasible(env_, b, conflicttest::read_conflict(env_, lp_));
}

// The tightening retry: seed 98's infeasibility model (5 columns, 13 rows)
// does not end optimal at the caller's tolerances, so it is solved again
// with tighter ones; the warning comes once, the caller's feasibility and
// Markowitz tolerances are back afterwards, and the conflict holds.
TEST_F(ConflictRefine, TighteningRetryWarnsOnceAndRestoresTolerances) {
    random_huge_lp(98);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, 2e-6), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPMRK, 0.05), 0);
    std::string said;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    auto keep = [](void* h, const char* msg) { *static_cast<std::string*>(h) += msg; };
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &said, keep), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdelfuncdest(env_, warning, &said, keep), 0);
    const std::string line = "Infeasibility model not feasible; tightening tolerances.\n";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
    double eprhs = 0.0, epmrk = 0.0;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPRHS, &eprhs), 0);
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_EPMRK, &epmrk), 0);
    EXPECT_EQ(eprhs, 2e-6);
    EXPECT_EQ(epmrk, 0.05);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const conflicttest::subsystem_builder b(env_, lp_);
    conflicttest::expect_irreducible_infeasible(env_, b, conflicttest::read_conflict(env_, lp_));
}

// Bounds at zero stay bounds of the model's columns, their duals read off
// the reduced costs: a chain past the dense rank test whose conflict needs
// the last column's zero bound, as a lower bound, an upper bound, or one
// side of a column fixed at zero, finds it with the side it needs and the
// model says how many it kept that way.
TEST_F(ConflictRefine, ZeroBoundsAreMembersThroughTheReducedCosts) {
    struct zero_case {
        const char* name;
        char sense;       // of the chain's rows
        double lb, ub;    // of its last column
        int side;         // that bound's status in the conflict
        const char* line;
    };
    const double inf = ZLM_INFBOUND;
    const zero_case cases[] = {
        {"lower bound at zero", 'L', 0.0, inf, ZLM_CONFLICT_LB, "1 zero bounds as column bounds"},
        {"upper bound at zero", 'G', -inf, 0.0, ZLM_CONFLICT_UB, "1 zero bounds as column bounds"},
        {"fixed at zero", 'L', 0.0, 0.0, ZLM_CONFLICT_LB, "2 zero bounds as column bounds"},
    };
    for (const zero_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "zero");
        ASSERT_NE(lp_, nullptr);
        // x0 <= -1 and x_k <= x_(k-1) (or the mirror with >=), every
        // column free but the last.
        const int n = 70;
        std::vector<double> lb(n, -inf), ub(n, inf);
        lb[n - 1] = c.lb;
        ub[n - 1] = c.ub;
        std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
        const std::string sense(n, c.sense);
        std::vector<double> rhs(n, 0.0);
        rows[0][0] = 1;
        rhs[0] = c.sense == 'L' ? -1.0 : 1.0;
        for (int k = 1; k < n; ++k) rows[k][k] = 1, rows[k][k - 1] = -1;
        make(lb, ub, rows, sense, rhs);
        std::string said;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        auto keep = [](void* h, const char* msg) { *static_cast<std::string*>(h) += msg; };
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 2), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &said, keep), 0);
        const int rc = ZLMrefineconflict(env_, lp_, nullptr, nullptr);
        ASSERT_EQ(ZLMdelfuncdest(env_, results, &said, keep), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 1), 0);
        ASSERT_EQ(rc, 0);
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        const auto v = conflicttest::read_conflict(env_, lp_);
        EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_MINIMAL);
        EXPECT_EQ(static_cast<int>(v.rows.size()), n);
        EXPECT_EQ(v.cols, std::vector<int>{n - 1});
        EXPECT_EQ(v.colstat, std::vector<int>{c.side});
        const conflicttest::subsystem_builder b(env_, lp_);
        conflicttest::expect_irreducible_infeasible(env_, b, v);
    }
}

TEST_F(ConflictRefine, ExcludedGroupIsRelaxedAndRestored) {
    // Row 1 with the lower bound of column 0 is one conflict, rows 0 and 2
    // (with column 1's lower bound, in no group) another; the group of row
    // 1 and that bound is left out, so the second one is found.
    make({1, 0}, {4, 4}, {{1, 1}, {1, 1}, {1, 0}}, "LGG", {1, 3, 2});
    const double pref[] = {1.0, -1.0, 1.0};
    const int beg[] = {0, 1, 3};
    const int ind[] = {0, 1, 0, 2};
    const char kind[] = {ZLM_CON_LINEAR, ZLM_CON_LINEAR, ZLM_CON_LOWER_BOUND, ZLM_CON_LINEAR};
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, 3, 4, pref, beg, ind, kind), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    int gs[3] = {};
    ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs, 0, 2), 0);
    EXPECT_EQ(gs[0], ZLM_CONFLICT_MEMBER);
    EXPECT_EQ(gs[1], ZLM_CONFLICT_EXCLUDED);
    EXPECT_EQ(gs[2], ZLM_CONFLICT_MEMBER);
    double lb = 0, rhs = 0;
    char sense = 0;
    ASSERT_EQ(ZLMgetlb(env_, lp_, &lb, 0, 0), 0);
    ASSERT_EQ(ZLMgetrhs(env_, lp_, &rhs, 1, 1), 0);
    ASSERT_EQ(ZLMgetsense(env_, lp_, &sense, 1, 1), 0);
    EXPECT_EQ(lb, 1.0);
    EXPECT_EQ(rhs, 3.0);
    EXPECT_EQ(sense, 'G');
    // The stored conflict answers a second call with the same groups.
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, 3, 4, pref, beg, ind, kind), 0);
    ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs, 0, 2), 0);
    EXPECT_EQ(gs[1], ZLM_CONFLICT_EXCLUDED);
}

TEST_F(ConflictRefine, QueriesMergeBoundsAndFoldGroupStatuses) {
    make({0, 0}, {1, 1}, {{1, 1}}, "G", {3});
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    // Every array NULL: only the status.
    int stat = 0;
    EXPECT_EQ(ZLMgetconflict(env_, lp_, &stat, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stat, ZLM_STAT_CONFLICT_MINIMAL);
    // Range errors name the query.
    int gs[8];
    EXPECT_EQ(ZLMgetconflictext(env_, lp_, gs, 0, 99), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetconflictext(env_, lp_, gs, -1, 0), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetconflictext(env_, lp_, gs, 2, 1), 0);
    // An objective change keeps the conflict, a bound change drops it.
    const int j = 0;
    const double c = 3.0;
    ASSERT_EQ(ZLMchgobj(env_, lp_, 1, &j, &c), 0);
    EXPECT_EQ(ZLMgetconflict(env_, lp_, &stat, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const char lu = 'U';
    const double bd = 5.0;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &lu, &bd), 0);
    EXPECT_EQ(ZLMgetconflict(env_, lp_, &stat, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLMERR_NO_CONFLICT);
    EXPECT_EQ(ZLMgetconflictext(env_, lp_, gs, 0, 0), ZLMERR_NO_CONFLICT);
    memory_device md;
    EXPECT_EQ(ZLMEclpwritedev(env_, lp_, "c.lp", &md.dev), ZLMERR_NO_CONFLICT);
    EXPECT_EQ(ZLMEclpwritedev(env_, lp_, "c.lp", nullptr), ZLMERR_NULL_POINTER);
}

TEST_F(ConflictRefine, FeasibleProblemLeavesNoConflict) {
    make({0, 0}, {1, 1}, {{1, 1}}, "L", {3});
    int nr = -7, nc = -7;
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_FEASIBLE);
    EXPECT_EQ(nr, -7);
    EXPECT_EQ(ZLMgetconflictext(env_, lp_, nullptr, 0, 0), ZLMERR_NO_CONFLICT);
    // An optimal solution with the advanced start answers at once.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_FEASIBLE);
    EXPECT_EQ(nr, -7);
}

// Lazy constraints, user cuts and cut callbacks play no part in a
// conflict: each is named once on the warning channel and is back, whole,
// afterwards (the callbacks with their handles, never called). A
// lazy row that would make the problem infeasible leaves it feasible to
// the refiner; one that is kept out of an infeasible problem's conflict
// leaves the conflict to the rows.
TEST_F(ConflictRefine, PoolsAndCutCallbacksAreIgnoredWithAWarningAndKept) {
    struct pool_case {
        const char* name;
        char sense;
        double rhs;
        int status;
    };
    const pool_case cases[] = {
        {"feasible without its lazy row", 'G', 1.5, ZLM_STAT_CONFLICT_FEASIBLE},
        {"infeasible in its rows alone", 'G', 3.0, ZLM_STAT_CONFLICT_MINIMAL},
    };
    for (const pool_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "pools");
        ASSERT_NE(lp_, nullptr);
        make({0, 0}, {1, 1}, {{1, 1}}, std::string(1, c.sense), {c.rhs});
        const int beg = 0;
        const int ind[] = {0, 1};
        const double val[] = {1, 1};
        const double lazy_rhs = 1.0, cut_rhs = 2.0;
        const char lazy_sense = 'L', cut_sense = 'L';
        ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, 2, &lazy_rhs, &lazy_sense, &beg, ind, val, nullptr), 0);
        ASSERT_EQ(ZLMaddusercuts(env_, lp_, 1, 2, &cut_rhs, &cut_sense, &beg, ind, val, nullptr), 0);
        int calls = 0;
        ZLMX_CALLBACK_CUT* counted = [](ZLMCENVptr, void*, int, void* h, int* action) {
            ++*static_cast<int*>(h);
            *action = ZLM_CALLBACK_DEFAULT;
            return 0;
        };
        ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, counted, &calls), 0);
        ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, counted, &calls), 0);
        std::string said;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        auto keep = [](void* h, const char* msg) { *static_cast<std::string*>(h) += msg; };
        ASSERT_EQ(ZLMaddfuncdest(env_, warning, &said, keep), 0);
        const int rc = ZLMrefineconflict(env_, lp_, nullptr, nullptr);
        ASSERT_EQ(ZLMdelfuncdest(env_, warning, &said, keep), 0);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
        for (const char* line : {"Warning:  Lazy constraints ignored during conflict refinement.\n",
                                 "Warning:  User cuts ignored during conflict refinement.\n",
                                 "Warning:  Cut callbacks ignored during conflict refinement.\n"}) {
            const std::size_t at = said.find(line);
            EXPECT_NE(at, std::string::npos) << said;
            if (at != std::string::npos) {
                EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
            }
        }
        EXPECT_EQ(calls, 0);
        for (auto get : {ZLMgetlazyconstraintcallbackfunc, ZLMgetusercutcallbackfunc}) {
            ZLMX_CALLBACK_CUT* cb = nullptr;
            void* handle = nullptr;
            ASSERT_EQ(get(env_, &cb, &handle), 0);
            EXPECT_EQ(cb, counted);
            EXPECT_EQ(handle, &calls);
        }
        ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMgetnumlazyconstraints(env_, lp_), 1);
        EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), 1);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1);
        if (c.status == ZLM_STAT_CONFLICT_MINIMAL) {
            const auto v = conflicttest::read_conflict(env_, lp_);
            EXPECT_EQ(v.rows, std::vector<int>{0});
            const conflicttest::subsystem_builder b(env_, lp_);
            conflicttest::expect_irreducible_infeasible(env_, b, v);
        }
    }
}

TEST_F(ConflictRefine, SettingsComeBackOnEveryRoad) {
    make({0, 0}, {1, 1}, {{1, 1}}, "G", {3});
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, 10.0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, 1), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    // The search road with the full solver: the sub-problem solves ran
    // without the user's cutoff, and it is back afterwards.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_SOLVE), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    EXPECT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    double cutup = 0;
    int benders = 0;
    ASSERT_EQ(ZLMgetdblparam(env_, ZLM_PARAM_CUTUP, &cutup), 0);
    ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, &benders), 0);
    EXPECT_EQ(cutup, 10.0);
    EXPECT_EQ(benders, 1);
}

TEST_F(ConflictRefine, GroupArraysAreCheckedBeforeAnythingChanges) {
    make({0, 0}, {1, 1}, {{1, 1}}, "G", {3});
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    const double pref[] = {1.0, 1.0};
    struct bad_case {
        const char* what;
        std::vector<int> beg, ind;
        std::vector<char> kind;
        int code;
    };
    const bad_case cases[] = {
        {"kind 27", {0, 1}, {0, 0}, {ZLM_CON_LINEAR, 27}, ZLMERR_UNSUPPORTED_CONSTRAINT_TYPE},
        {"row past the rows", {0, 1}, {0, 1}, {ZLM_CON_LINEAR, ZLM_CON_LINEAR}, ZLMERR_INDEX_RANGE},
        {"sos without sets", {0, 1}, {0, 0}, {ZLM_CON_LINEAR, ZLM_CON_SOS}, ZLMERR_INDEX_RANGE},
        {"begins descending", {1, 0}, {0, 0}, {ZLM_CON_LINEAR, ZLM_CON_LOWER_BOUND}, ZLMERR_ARRAY_NOT_ASCENDING},
        {"begin past the members", {0, 3}, {0, 0}, {ZLM_CON_LINEAR, ZLM_CON_LOWER_BOUND}, ZLMERR_INDEX_RANGE},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZLMrefineconflictext(env_, lp_, 2, 2, pref, c.beg.data(), c.ind.data(), c.kind.data()), c.code);
        // The earlier conflict is still there.
        int stat = 0;
        EXPECT_EQ(ZLMgetconflict(env_, lp_, &stat, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    const int beg[] = {0, 1};
    const int ind[] = {0, 0};
    EXPECT_EQ(ZLMrefineconflictext(env_, lp_, 2, 2, pref, beg, ind, nullptr), ZLMERR_NULL_POINTER);
}

TEST_F(ConflictRefine, MipInIisModeGetsPossibleStatusesAndLosesItsStarts) {
    make({0, 0}, {2, 2}, {{1, 1}}, "G", {5});
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IC"), 0);
    const int beg = 0, idx = 0;
    const double val = 1.0;
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 1, &beg, &idx, &val, nullptr, nullptr), 0);
    // Mode 0 takes the search road for a MIP; its conflict loses the start.
    EXPECT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 0);
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 1, &beg, &idx, &val, nullptr, nullptr), 0);
    // A fresh refinement, not the stored minimal conflict taken again.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_IIS), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    // The IIS of the continuous relaxation need not be minimal for the MIP:
    // a possible conflict.
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_ABORT_CONTRADICTION);
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.rows, (std::vector<int>{0}));
    for (int s : v.rowstat) EXPECT_EQ(s, ZLM_CONFLICT_POSSIBLE_MEMBER);
    for (int s : v.colstat) EXPECT_EQ(s, ZLM_CONFLICT_POSSIBLE_UB);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 0);
}

// Every allocation of a refinement failing in turn: the call answers 0 or
// 1001, and the problem's data is as it was, field by field.
TEST_F(ConflictRefine, AllocationFailuresLeaveTheProblemAsItWas) {
    make({0, 1, -ZLM_INFBOUND}, {4, 3, ZLM_INFBOUND}, {{1, 1, 0}, {1, 1, 1}, {0, 1, -1}, {1, 0, 0}}, "LEGR",
         {1, 6, -2, 0.5});
    const int r = 3;
    const double rng = 1.0;
    ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, &r, &rng), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    const lptest::lp_model_data before(env_, lp_);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    zelmo::mem_allocator* saved = env->allocator;
    zelmo::test::one_failure count(saved, -1);
    env->allocator = &count.ops;
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    env->allocator = saved;
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const auto good = conflicttest::read_conflict(env_, lp_);
    for (long at = 0; at < count.seen; ++at) {
        SCOPED_TRACE(at);
        zelmo::test::one_failure fail(saved, at);
        env->allocator = &fail.ops;
        const int rc = ZLMrefineconflict(env_, lp_, nullptr, nullptr);
        env->allocator = saved;
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        const lptest::lp_model_data after(env_, lp_);
        EXPECT_EQ(after.lb, before.lb);
        EXPECT_EQ(after.ub, before.ub);
        EXPECT_EQ(after.rlo, before.rlo);
        EXPECT_EQ(after.rhi, before.rhi);
        EXPECT_EQ(after.val, before.val);
        EXPECT_EQ(after.ind, before.ind);
        int stat = 0;
        const int q = ZLMgetconflict(env_, lp_, &stat, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // A failure before the core keeps the earlier conflict, one inside
        // it leaves none; never a half-built one.
        if (rc == 0) {
            EXPECT_EQ(q, 0);
        }
        if (q == 0) {
            const auto v = conflicttest::read_conflict(env_, lp_);
            EXPECT_EQ(v.rows, good.rows);
            EXPECT_EQ(v.cols, good.cols);
        } else {
            EXPECT_EQ(q, ZLMERR_NO_CONFLICT);
        }
    }
}

}  // namespace

namespace {

// Quadratic constraints, sets and indicators the conflict does not exclude
// are written with the conflict, under their names; an excluded one is
// left out.
TEST_F(ConflictRefine, WrittenConflictKeepsTheOtherConstraintsItDoesNotExclude) {
    make({0, 0, 0, 0, 0}, {10, 10, 10, 10, 1}, {{1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}}, "LG", {1, 3});
    ASSERT_EQ(ZLMchgprobname(env_, lp_, "mixed"), 0);
    const int z = 4;
    const char binary = 'B';
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &z, &binary), 0);
    const int lin3[] = {3}, quad2[] = {2};
    const double one[] = {1.0};
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 1, 1, 4.0, 'L', lin3, one, quad2, quad2, one, "qa"), 0);
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 1, 1, 5.0, 'L', lin3, one, quad2, quad2, one, nullptr), 0);
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 1, 1, 6.0, 'L', lin3, one, quad2, quad2, one, "qb"), 0);
    const int sosbeg = 0, sosind[] = {2, 3};
    const double soswt[] = {1.0, 2.0};
    const char sostype = '1';
    const char* sosname = "sa";
    ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, &sostype, &sosbeg, sosind, soswt, &sosname), 0);
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, z, 0, 1, 2.0, 'L', lin3, one, "ia"), 0);
    // The two rows with preference 1, the first two quadratic constraints,
    // the set and the indicator with preference 0 (kept as possible
    // members), the third quadratic constraint excluded.
    const std::vector<double> pref = {1, 1, 0, 0, -1, 0, 0};
    const std::vector<int> beg = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<int> ind = {0, 1, 0, 1, 2, 0, 0};
    const std::vector<char> kind = {ZLM_CON_LINEAR,    ZLM_CON_LINEAR, ZLM_CON_QUADRATIC, ZLM_CON_QUADRATIC,
                                    ZLM_CON_QUADRATIC, ZLM_CON_SOS,    ZLM_CON_INDICATOR};
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_IIS), 0);
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, 7, 7, pref.data(), beg.data(), ind.data(), kind.data()), 0);
    const std::string text = write_device();
    for (const char* name : {"qa", "sa", "ia"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    }
    EXPECT_EQ(text.find("qb"), std::string::npos) << text;
    // The file reads back with the constraints it names.
    const std::string file = ::testing::TempDir() + "mixed_conflict.lp";
    ASSERT_EQ(ZLMclpwrite(env_, lp_, file.c_str()), 0);
    int st = 0;
    ZLMLPptr back = ZLMcreateprob(env_, &st, "back");
    ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), nullptr), 0);
    EXPECT_EQ(ZLMgetnumqconstrs(env_, back), 2);
    EXPECT_EQ(ZLMgetnumsos(env_, back), 1);
    EXPECT_EQ(ZLMgetnumindconstrs(env_, back), 1);
    ZLMfreeprob(env_, &back);
    std::remove(file.c_str());
}

// x - y >= 1 with y = x as a piecewise-linear constraint: the row alone has
// points, with the constraint it has none. The plain refinement keeps the
// constraint in every test, so the written conflict must hold it too: the
// file read back is infeasible, where the row alone was written before.
TEST_F(ConflictRefine, WrittenConflictKeepsItsPiecewiseLinearConstraint) {
    make({0, -ZLM_INFBOUND}, {6, ZLM_INFBOUND}, {{1, -1}}, "G", {1});
    const double bx[] = {0, 6}, by[] = {0, 6};
    ASSERT_EQ(ZLMaddpwl(env_, lp_, 1, 0, 1.0, 1.0, 2, bx, by, "same"), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const auto v = conflicttest::read_conflict(env_, lp_);
    EXPECT_EQ(v.rows, (std::vector<int>{0}));
    const std::string file = ::testing::TempDir() + "pwl_conflict.lp";
    ASSERT_EQ(ZLMclpwrite(env_, lp_, file.c_str()), 0);
    int st = 0;
    ZLMLPptr back = ZLMcreateprob(env_, &st, "back");
    ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), nullptr), 0);
    EXPECT_EQ(ZLMgetnumpwl(env_, back), 1);
    ASSERT_EQ(ZLMmipopt(env_, back), 0);
    const int s = ZLMgetstat(env_, back);
    EXPECT_TRUE(s == ZLMMIP_INFEASIBLE || s == ZLMMIP_INForUNBD) << s;
    ZLMfreeprob(env_, &back);
    std::remove(file.c_str());
}

// x - y = 1/2 over integers has no point, though its continuous relaxation
// has many. The infeasibility analysis reads only the relaxation: asked
// for, it finds no conflict, and it never calls the problem feasible.
TEST_F(ConflictRefine, AnalysisOfARelaxationNeverCallsAnInfeasibleMipFeasible) {
    make({-ZLM_INFBOUND, -ZLM_INFBOUND}, {ZLM_INFBOUND, ZLM_INFBOUND}, {{1, -1}}, "E", {0.5});
    const int cols[] = {0, 1};
    const char types[] = {'I', 'I'};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 2, cols, types), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_IIS), 0);
    const int rc = ZLMrefineconflict(env_, lp_, nullptr, nullptr);
    EXPECT_EQ(rc, ZLMERR_NO_CONFLICT);
    EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_FEASIBLE);
    // The search proves the row alone infeasible.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_AUTO), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(conflicttest::read_conflict(env_, lp_).rows, (std::vector<int>{0}));
}

// A chain x0 >= 1, x1 >= x0, ..., x29 <= 0 behind thirty rows it does not
// need: a refinement stopped by its tick limit claims no minimality, and
// called again without it continues to the chain, the counts it gives back
// being those of the conflict it leaves (they were the stopped run's, 61
// rows for a conflict of 31).
TEST_F(ConflictRefine, ContinuedRefinementCountsItsOwnConflict) {
    constexpr int kLength = 30;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    auto row = [&](std::vector<std::pair<int, double>> entries, char s, double r) {
        std::vector<double> dense(kLength, 0.0);
        for (auto [j, v] : entries) dense[j] = v;
        rows.push_back(dense);
        sense += s;
        rhs.push_back(r);
    };
    for (int k = 0; k < kLength; ++k) row({{k, 1.0}}, 'L', 100.0);
    row({{0, 1.0}}, 'G', 1.0);
    for (int k = 1; k < kLength; ++k) row({{k, 1.0}, {k - 1, -1.0}}, 'G', 0.0);
    row({{kLength - 1, 1.0}}, 'L', 0.0);
    make(std::vector<double>(kLength, -ZLM_INFBOUND), std::vector<double>(kLength, ZLM_INFBOUND), rows, sense, rhs);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_SOLVE), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 0.01), 0);
    int nr = -1, nc = -1;
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_ABORT_DETTIME_LIM);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const auto v = conflicttest::read_conflict(env_, lp_);
    std::vector<int> chain(kLength + 1);
    for (int k = 0; k <= kLength; ++k) chain[k] = kLength + k;
    EXPECT_EQ(v.rows, chain);
    EXPECT_EQ(nr, static_cast<int>(v.rows.size()));
    EXPECT_EQ(nc, static_cast<int>(v.cols.size()));
}

// y = max(x, 2), w = min(x, -1) and v = |x| over x in [0, 6], each the
// culprit of one case with a row that contradicts it. The refinement is
// offered the row and the three general constraints; the written conflict
// must hold exactly the row and the culprit. The file form of a minimum or
// maximum is its linearisation (rows on its columns, binaries and
// indicators where needed), of an absolute value a piecewise-linear
// constraint. Read back, the file is infeasible, feasible without the row,
// and no row or piecewise-linear constraint stands for an excluded one.
// Minimum and maximum were left out of the file, which then had points.
TEST_F(ConflictRefine, WrittenConflictHoldsExactlyItsGeneralConstraints) {
    struct Case {
        const char* what;
        std::vector<double> row;  // over x, y, w, v
        char sense;
        double rhs;
        const char* culprit;      // the culprit's result column in the file
    } const cases[] = {
        {"max", {0, 1, 0, 0}, 'L', 1, "x2"},
        {"min", {0, 0, 1, 0}, 'G', 0, "x3"},
        {"abs", {0, 0, 0, 1}, 'L', -1, "x4"},
    };
    auto infeasible = [&](ZLMLPptr p) {
        const int type = ZLMgetprobtype(env_, p);
        EXPECT_EQ(type == ZLMPROB_LP ? ZLMlpopt(env_, p) : ZLMmipopt(env_, p), 0);
        const int s = ZLMgetstat(env_, p);
        return s == ZLM_STAT_INFEASIBLE || s == ZLMMIP_INFEASIBLE || s == ZLM_STAT_INForUNBD ||
               s == ZLMMIP_INForUNBD;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "general");
        ASSERT_NE(lp_, nullptr);
        make({0, -10, -10, -10}, {6, 10, 10, 10}, {c.row}, std::string(1, c.sense), {c.rhs});
        const int beg0 = 0, x = 0;
        const double one = 1.0;
        ASSERT_EQ(ZLMEaddmaxexpr(env_, lp_, 1, 1, 1, &beg0, 2.0, &x, &one, "gmax"), 0);
        ASSERT_EQ(ZLMEaddminexpr(env_, lp_, 2, 1, 1, &beg0, -1.0, &x, &one, "gmin"), 0);
        ASSERT_EQ(ZLMEaddabs(env_, lp_, 3, 0, "gabs"), 0);
        const std::vector<double> pref = {1, 1, 1, 1};
        const std::vector<int> beg = {0, 1, 2, 3};
        const std::vector<int> ind = {0, 0, 0, 0};
        const std::vector<char> kind = {ZLM_CON_LINEAR, ZLM_CON_MAXEXPR, ZLM_CON_MINEXPR, ZLM_CON_ABS};
        ASSERT_EQ(ZLMrefineconflictext(env_, lp_, 4, 4, pref.data(), beg.data(), ind.data(), kind.data()), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
        const std::string file = ::testing::TempDir() + "general_conflict.lp";
        ASSERT_EQ(ZLMclpwrite(env_, lp_, file.c_str()), 0);
        ZLMLPptr back = ZLMcreateprob(env_, &st, "back");
        ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), nullptr), 0);
        std::remove(file.c_str());
        EXPECT_EQ(ZLMgetnumpwl(env_, back), std::string(c.what) == "abs" ? 1 : 0);
        // Every row past the conflict's own stands for the culprit: it
        // names the culprit's column, never another result column.
        int rows_on_culprit = 0;
        for (const char* name : {"x2", "x3", "x4"}) {
            int j = -1;
            if (ZLMgetcolindex(env_, back, name, &j) != 0) continue;
            int nz = 0, rbeg = 0, surplus = 0;
            ZLMgetcols(env_, back, &nz, &rbeg, nullptr, nullptr, 0, &surplus, j, j);
            const int on = -surplus;
            if (std::string(name) == c.culprit) {
                rows_on_culprit = on;
            } else {
                EXPECT_EQ(on, 0) << name;
            }
        }
        if (std::string(c.what) != "abs") {
            EXPECT_GT(rows_on_culprit, 1);
        }
        EXPECT_TRUE(infeasible(back));
        // Without the conflict's row the culprit alone has points.
        int r = -1;
        ASSERT_EQ(ZLMgetrowindex(env_, back, "c1", &r), 0);
        ASSERT_EQ(ZLMdelrows(env_, back, r, r), 0);
        EXPECT_FALSE(infeasible(back));
        ZLMfreeprob(env_, &back);
    }
}

}  // namespace
