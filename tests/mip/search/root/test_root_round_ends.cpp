// How the root's cut rounds end. A round that adds no cut but moves bounds
// has changed the relaxation and the rounds go on; a stall in the last
// phase ends separation, not the round: the round still asks the user's
// separator and the pools, and the rounds go on while they give cuts; a
// cut the pools refuse, one they hold already, is none.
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
#include <string>
#include <vector>

#include "mip/search/root/root_pass_fixture.hpp"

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

// A model of binaries, rows dense and each <= its right-hand side.
struct binary_model {
    std::vector<double> obj;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
};

// What the search answered: its status, bound, objective and point (empty
// without a solution).
struct outcome {
    int stat;
    double bound;
    double objective;
    std::vector<double> x;
};

class RootRoundEnds : public RootPassTest {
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
        RootPassTest::TearDown();
    }

    outcome solve(const binary_model& m, cut_script* script) {
        const std::size_t n = m.obj.size();
        build(m.obj, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::string(n, 'B'), m.rows,
              std::string(m.rows.size(), 'L'), m.rhs);
        outcome o{};
        EXPECT_EQ(ZLMsetusercutcallbackfunc(env_, scripted_cuts, script), 0);
        EXPECT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        o.stat = ZLMgetstat(env_, lp_);
        EXPECT_EQ(ZLMgetbestobjval(env_, lp_, &o.bound), 0);
        o.x.assign(n, 0.0);
        o.objective = 1e75;
        if (ZLMgetobjval(env_, lp_, &o.objective) != 0 ||
            ZLMgetx(env_, lp_, o.x.data(), 0, static_cast<int>(n) - 1) != 0)
            o.x.clear();
        return o;
    }
};

// The search closed the root at the optimum: the node limit names the
// status, the bound is the optimum, and the answer's point fits the model
// itself (integral, within bounds, every row within 1e-6, the objective it
// reports).
void expect_closed_at(const binary_model& m, const outcome& o, double optimum) {
    EXPECT_EQ(o.stat, ZLMMIP_NODE_LIM_FEAS);
    EXPECT_NEAR(o.bound, optimum, 1e-9);
    EXPECT_NEAR(o.objective, optimum, 1e-9);
    ASSERT_EQ(o.x.size(), m.obj.size());
    double z = 0;
    for (std::size_t j = 0; j < o.x.size(); ++j) {
        EXPECT_NEAR(o.x[j], std::round(o.x[j]), 1e-6) << j;
        EXPECT_GE(o.x[j], -1e-6) << j;
        EXPECT_LE(o.x[j], 1 + 1e-6) << j;
        z += m.obj[j] * o.x[j];
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double a = 0;
        for (std::size_t j = 0; j < o.x.size(); ++j) a += m.rows[i][j] * o.x[j];
        EXPECT_LE(a, m.rhs[i] + 1e-6) << "row " << i;
    }
    EXPECT_NEAR(z, o.objective, 1e-6);
}

// The first cut, x0 + x1 <= 2, holds at the relaxation's point: the round
// after it solves nothing new and stalls, in the last phase. The rounds
// then ask the separator once more, and its cover closes the root; had
// the stall ended the rounds, the search would stop at the node limit with
// the relaxation's bound -1.5 and no solution. (The node limit of 0 names
// the status, also for a root that the rounds closed.)
TEST_F(RootRoundEnds, AStallInTheLastPhaseStillAsksTheSeparator) {
    const binary_model m{{-1, -1}, {{2, 2}}, {3}};
    cut_script script{{{{1, 1}, 2}, {{1, 1}, 1}}};
    const outcome o = solve(m, &script);
    EXPECT_EQ(script.calls, 2);
    expect_closed_at(m, o, -1.0);
}

// Two such knapsacks and a column y of cost 5 in no row. With the cutoff
// -1.5 the first cover's bound -2.5 fixes y at 0 by its reduced cost, in
// the round whose separator call adds nothing: that round moved a bound,
// so the rounds go on (the next one stalls, and its separator call brings
// the second cover, which closes the root at the optimum -2). Had the
// round counted as idle, the rounds would end there at -2.5.
TEST_F(RootRoundEnds, ARoundThatMovesBoundsIsNotIdle) {
    const binary_model m{{-1, -1, -1, -1, 5}, {{2, 2, 0, 0, 0}, {0, 0, 2, 2, 0}}, {3, 3}};
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, -1.5), 0);
    cut_script script{{{{1, 1, 0, 0, 0}, 1}, {}, {{0, 0, 1, 1, 0}, 1}}};
    const outcome o = solve(m, &script);
    EXPECT_EQ(script.calls, 3);
    expect_closed_at(m, o, -2.0);
}

// A separator that offers the same valid row x0 + x1 <= 2 at every call:
// the pools take it once and refuse it after, so the rounds that follow
// add nothing and end. Counted as added by the separator's word, every
// round after the stall would count as productive and the rounds would
// never end (here: until the script of 50 calls runs out).
TEST_F(RootRoundEnds, ACutThePoolsRefuseIsNoCut) {
    const binary_model m{{-1, -1}, {{2, 2}}, {3}};
    cut_script script;
    script.cuts.assign(50, {{1, 1}, 2});
    const outcome o = solve(m, &script);
    EXPECT_LE(script.calls, 3);
    EXPECT_EQ(o.stat, ZLMMIP_NODE_LIM_INFEAS);
    EXPECT_NEAR(o.bound, -1.5, 1e-9);
}

// The first call of the cut loop adds `rows` valid rows x0 + k x1 <= 1 + k
// (k = 2, 3, ...), slack at the relaxation's point; later calls add none.
int filler_rows(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* rows = static_cast<int*>(handle);
    *action = ZLM_CALLBACK_DEFAULT;
    if (wherefrom != ZLM_CALLBACK_MIP_CUT_LOOP) return 0;
    for (int k = 2; *rows > 0; ++k, --*rows) {
        const int ind[] = {0, 1};
        const double val[] = {1, static_cast<double>(k)};
        if (int rc = ZLMcutcallbackadd(env, cbdata, wherefrom, 2, 1.0 + k, 'L', ind, val, ZLM_USECUT_FORCE))
            return rc;
    }
    return 0;
}

// The knapsack with four more columns in no row: one model row gives a
// room of 4 for cut rows, the rounds' wider room is the 6 columns. Gomory
// cuts are held back to the last phase, which begins at the second stall;
// their cut from the knapsack's row is the cover that closes the root at
// -1. Filled to the room by three rows of the user's, the root LP ends
// separation at its first stall, before that phase: the root keeps the
// relaxation's bound -1.5. With two rows it is not full and the Gomory
// cut closes it. (Separating on into the wider room, the full LP too
// closed at -1.)
TEST_F(RootRoundEnds, AFullRootEndsSeparationAtItsFirstStall) {
    const struct {
        int rows;
        double bound;
    } cases[] = {{3, -1.5}, {2, -1.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rows);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "full");
        ASSERT_NE(lp_, nullptr);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FRACCUTS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 2082, 1), 0);
        const std::vector<double> obj{-1, -1, 0, 0, 0, 0};
        build(obj, std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), "BBBBBB", {{2, 2, 0, 0, 0, 0}}, "L",
              {3});
        int rows = k.rows;
        ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, filler_rows, &rows), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        EXPECT_EQ(rows, 0);
        double bound = 0;
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
        EXPECT_NEAR(bound, k.bound, 1e-9);
        ZLMsetusercutcallbackfunc(env_, nullptr, nullptr);
    }
}

}  // namespace
}  // namespace zelmo::miptest
