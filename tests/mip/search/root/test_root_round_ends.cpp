// How the root's cut rounds end. A round that adds no cut but moves bounds
// has changed the relaxation and the rounds go on; a stall in the last
// phase ends separation, not the round: the round still asks the user's
// separator and the pools, and the rounds go on while they give cuts.
//
// The models are two-column knapsacks 2 x0 + 2 x1 <= 3 over binaries,
// whose relaxation sits at x0 + x1 = 1.5 until the cover x0 + x1 <= 1
// closes it. Every built-in separator, the heuristics, probing and
// presolve are off, so that the only cuts are the user separator's, handed
// out one per call in a fixed order; the node limit of 0 keeps the search
// at the root, whose rounds alone decide whether the bound reaches the
// optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kStartPoints = 2148;

// One row per call of the cut loop: the k-th call adds script[k] (none once
// the script is done, or for an empty entry), written as a dense row <=
// rhs. The last call of a round that found nothing gets no cut, so that
// only the rounds themselves decide what the separator is asked.
struct cut_script {
    struct cut {
        std::vector<double> row;
        double rhs;
    };
    std::vector<cut> cuts;
    int calls = 0;
};

int scripted_cuts(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* script = static_cast<cut_script*>(handle);
    *action = ZLM_CALLBACK_DEFAULT;
    if (wherefrom != ZLM_CALLBACK_MIP_CUT_LOOP) return 0;
    const int k = script->calls++;
    if (k >= static_cast<int>(script->cuts.size()) || script->cuts[k].row.empty()) return 0;
    std::vector<int> ind;
    std::vector<double> val;
    for (std::size_t j = 0; j < script->cuts[k].row.size(); ++j)
        if (script->cuts[k].row[j] != 0) {
            ind.push_back(static_cast<int>(j));
            val.push_back(script->cuts[k].row[j]);
        }
    return ZLMcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(ind.size()), script->cuts[k].rhs, 'L',
                             ind.data(), val.data(), ZLM_USECUT_FORCE);
}

class RootRoundEnds : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "rounds");
        for (int id : {ZLM_PARAM_COVERS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_CLIQUES, ZLM_PARAM_FLOWCOVERS,
                       ZLM_PARAM_MIRCUTS, ZLM_PARAM_FLOWPATHS, ZLM_PARAM_IMPLBD, ZLM_PARAM_ZEROHALFCUTS,
                       ZLM_PARAM_MCFCUTS, ZLM_PARAM_FRACCUTS, ZLM_PARAM_LANDPCUTS, ZLM_PARAM_DISJCUTS,
                       ZLM_PARAM_PROBE, ZLM_PARAM_HEURFREQ})
            ASSERT_EQ(ZLMsetintparam(env_, id, -1), 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env_, kStartPoints, 0);
        ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0);
    }
    void TearDown() override {
        ZLMsetusercutcallbackfunc(env_, nullptr, nullptr);
        MipTest::TearDown();
    }

    // Columns with costs, upper bounds and types (lower bounds 0); rows
    // dense, each <= its right-hand side.
    void build(const std::vector<double>& obj, const std::vector<double>& ub, const char* ctype,
               const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs) {
        const int n = static_cast<int>(obj.size());
        const std::vector<double> lb(obj.size(), 0.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), ctype, nullptr), 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (rows[i][j] != 0) {
                    ind.push_back(j);
                    val.push_back(rows[i][j]);
                }
            const int beg = 0;
            const char sense = 'L';
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense, &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
    }

    struct outcome {
        int stat;
        double bound;
        double objective;
        std::vector<double> x;
    };

    outcome solve(cut_script* script) {
        outcome o{};
        EXPECT_EQ(ZLMsetusercutcallbackfunc(env_, scripted_cuts, script), 0);
        EXPECT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        o.stat = ZLMgetstat(env_, lp_);
        EXPECT_EQ(ZLMgetbestobjval(env_, lp_, &o.bound), 0);
        const int n = ZLMgetnumcols(env_, lp_);
        o.x.assign(static_cast<std::size_t>(n), 0.0);
        o.objective = 1e75;
        if (ZLMgetobjval(env_, lp_, &o.objective) != 0 || ZLMgetx(env_, lp_, o.x.data(), 0, n - 1) != 0)
            o.x.clear();
        return o;
    }
};

// The answer's point against the model itself: integral, within bounds,
// every row within 1e-6, and the objective it reports.
void expect_point_fits(const std::vector<double>& x, const std::vector<double>& obj, const std::vector<double>& ub,
                       const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs,
                       double objective) {
    ASSERT_EQ(x.size(), obj.size());
    double z = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j;
        EXPECT_GE(x[j], -1e-6) << j;
        EXPECT_LE(x[j], ub[j] + 1e-6) << j;
        z += obj[j] * x[j];
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double a = 0;
        for (std::size_t j = 0; j < x.size(); ++j) a += rows[i][j] * x[j];
        EXPECT_LE(a, rhs[i] + 1e-6) << "row " << i;
    }
    EXPECT_NEAR(z, objective, 1e-6);
}

// The first cut, x0 + x1 <= 2, holds at the relaxation's point: the round
// after it solves nothing new and stalls, in the last phase. The rounds
// then ask the separator once more, and its cover closes the root; had
// the stall ended the rounds, the search would stop at the node limit with
// the relaxation's bound -1.5 and no solution. (The node limit of 0 names
// the status, also for a root that the rounds closed.)
TEST_F(RootRoundEnds, AStallInTheLastPhaseStillAsksTheSeparator) {
    const std::vector<double> obj{-1, -1}, ub{1, 1}, rhs{3};
    const std::vector<std::vector<double>> rows{{2, 2}};
    build(obj, ub, "BB", rows, rhs);
    cut_script script{{{{1, 1}, 2}, {{1, 1}, 1}}};
    const outcome o = solve(&script);
    EXPECT_EQ(script.calls, 2);
    EXPECT_EQ(o.stat, ZLMMIP_NODE_LIM_FEAS);
    EXPECT_NEAR(o.bound, -1.0, 1e-9);
    EXPECT_NEAR(o.objective, -1.0, 1e-9);
    expect_point_fits(o.x, obj, ub, rows, rhs, o.objective);
}

// Two such knapsacks and a column y of cost 5 in no row. With the cutoff
// -1.5 the first cover's bound -2.5 fixes y at 0 by its reduced cost, in
// the round whose separator call adds nothing: that round moved a bound,
// so the rounds go on (the next one stalls, and its separator call brings
// the second cover, which closes the root at the optimum -2). Had the
// round counted as idle, the rounds would end there at -2.5.
TEST_F(RootRoundEnds, ARoundThatMovesBoundsIsNotIdle) {
    const std::vector<double> obj{-1, -1, -1, -1, 5}, ub{1, 1, 1, 1, 1}, rhs{3, 3};
    const std::vector<std::vector<double>> rows{{2, 2, 0, 0, 0}, {0, 0, 2, 2, 0}};
    build(obj, ub, "BBBBB", rows, rhs);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, -1.5), 0);
    cut_script script{{{{1, 1, 0, 0, 0}, 1}, {}, {{0, 0, 1, 1, 0}, 1}}};
    const outcome o = solve(&script);
    EXPECT_EQ(script.calls, 3);
    EXPECT_EQ(o.stat, ZLMMIP_NODE_LIM_FEAS);
    EXPECT_NEAR(o.bound, -2.0, 1e-9);
    EXPECT_NEAR(o.objective, -2.0, 1e-9);
    expect_point_fits(o.x, obj, ub, rows, rhs, o.objective);
}

}  // namespace
}  // namespace zelmo::miptest
