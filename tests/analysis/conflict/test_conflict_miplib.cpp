// The conflict search on MIPLIB 3 models made infeasible by a row that
// asks for an objective better than the known optimum: the conflict holds
// that row, is infeasible on its own under the MIP optimizer, and loses
// its infeasibility without any one of its members. The quick models of
// the default run go through the automatic mode and the full-solver mode;
// the rest of the quick list runs when ZELMO_SLOW_TESTS is set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/conflict/conflict_mip_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace {

struct miplib_case {
    std::string model;
    int mode;
    bool slow;
};

std::string case_name(const ::testing::TestParamInfo<miplib_case>& info) {
    return info.param.model + "_mode" + std::to_string(info.param.mode);
}

std::vector<miplib_case> cases() {
    std::vector<miplib_case> out;
    const std::vector<std::string> quick = {"p0033", "flugpl", "lseu", "gt2", "mod008"};
    for (const std::string& name : zelmo::miptest::miplib_quick_models()) {
        bool fast = false;
        for (const std::string& q : quick) fast = fast || q == name;
        for (int mode : {ZLM_CONFLICTALG_AUTO, ZLM_CONFLICTALG_SOLVE}) out.push_back({name, mode, !fast});
    }
    return out;
}

void PrintTo(const miplib_case& c, std::ostream* os) { *os << c.model << " mode " << c.mode; }

// The model read into lp with the row c'x <= z* - max(1, 1e-4 |z*|) (>= for
// a maximisation) appended after its m rows.
void append_row_below_optimum(ZLMENVptr env, ZLMLPptr lp, const std::string& model, int* m) {
    const auto known = zelmo::miptest::miplib_models({model});
    ASSERT_FALSE(known.empty());
    ASSERT_EQ(ZLMreadcopyprob(env, lp, (zelmo::miptest::miplib_dir() + model + ".mps.gz").c_str(), nullptr), 0);
    const int n = ZLMgetnumcols(env, lp);
    *m = ZLMgetnumrows(env, lp);
    std::vector<double> obj(n);
    ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, n - 1), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (obj[j] != 0) {
            ind.push_back(j);
            val.push_back(obj[j]);
        }
    const double z = known[0].optimum, gap = std::max(1.0, 1e-4 * std::fabs(z));
    const bool minimize = ZLMgetobjsen(env, lp) == ZLM_MIN;
    double offset = 0;
    ASSERT_EQ(ZLMgetobjoffset(env, lp, &offset), 0);
    const double rhs = (minimize ? z - gap : z + gap) - offset;
    const char sense = minimize ? 'L' : 'G';
    const int beg = 0;
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
}

class ConflictMiplib : public ::testing::TestWithParam<miplib_case> {};

TEST_P(ConflictMiplib, ObjectiveRowBelowTheOptimumIsAMinimalConflict) {
    const miplib_case& c = GetParam();
    if (c.slow && std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    if (zelmo::miptest::miplib_models({c.model}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &st, c.model.c_str());
    int m = 0;
    ASSERT_NO_FATAL_FAILURE(append_row_below_optimum(env, lp, c.model, &m));
    const int n = ZLMgetnumcols(env, lp);
    // Two threads whatever the machine: the search is deterministic per
    // thread count, so every machine sees the same refinement and checks.
    // At the automatic count a one-core machine runs them at one thread,
    // where the check of flugpl without one member (eleven free general
    // integers) dives for minutes without a point that two threads find
    // at node 340.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, c.mode), 0);
    int rows = 0, cols = 0;
    ASSERT_EQ(ZLMrefineconflict(env, lp, &rows, &cols), 0);
    // A drop whose search ended without a verdict (a freed general integer
    // of gt2 met a value beyond branching; a sub-search of flugpl stopped at
    // its node budget and again at its retry's four times that) leaves only
    // a possible conflict: still infeasible, but a member may not be needed.
    const int status = ZLMgetstat(env, lp);
    ASSERT_TRUE(status == ZLM_STAT_CONFLICT_MINIMAL || status == ZLM_STAT_CONFLICT_ABORT_CONTRADICTION) << status;
    const auto v = conflicttest::read_conflict(env, lp);
    EXPECT_EQ(static_cast<int>(v.rows.size()), rows);
    EXPECT_EQ(static_cast<int>(v.cols.size()), cols);
    bool objective_row = false;
    for (int i : v.rows) objective_row = objective_row || i == m;
    EXPECT_TRUE(objective_row);
    // The problem came back whole: the objective row is still the last.
    EXPECT_EQ(ZLMgetnumrows(env, lp), m + 1);
    EXPECT_EQ(ZLMgetnumcols(env, lp), n);
    if (status == ZLM_STAT_CONFLICT_MINIMAL)
        conflicttest::expect_mip_conflict_minimal(env, lp, conflicttest::members_of(v));
    else
        conflicttest::expect_mip_conflict_infeasible(env, lp, conflicttest::members_of(v));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Quick, ConflictMiplib, ::testing::ValuesIn(cases()), case_name);

// The node-limited mode decides each drop by a search with the nodes the
// first proof needed. A search stopped there goes on from where it stopped
// to four times as many: at one thread every such search of p0033 and
// mod008 then ends with a verdict, and the conflict is proven minimal
// where it was only possible, each member shown needed by a point of the
// problem without it.
TEST(ConflictMiplibLimited, SearchesStoppedAtTheirBudgetGoOnUntilTheConflictIsProvenMinimal) {
    for (const char* model : {"p0033", "mod008"}) {
        SCOPED_TRACE(model);
        if (zelmo::miptest::miplib_models({model}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &st, model);
        int m = 0;
        ASSERT_NO_FATAL_FAILURE(append_row_below_optimum(env, lp, model, &m));
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_LIMITSOLVE), 0);
        ASSERT_EQ(ZLMrefineconflict(env, lp, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_CONFLICT_MINIMAL);
        const auto v = conflicttest::read_conflict(env, lp);
        bool objective_row = false;
        for (int i : v.rows) objective_row = objective_row || i == m;
        EXPECT_TRUE(objective_row);
        conflicttest::expect_mip_conflict_minimal(env, lp, conflicttest::members_of(v));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
