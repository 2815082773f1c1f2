// The reductions of the search's nodes and of the root's column types:
// implied integers and their relaxation as one table, integer bound
// rounding with the node bound cache, the deferred node bounds, column
// dominance, orbitope fixing, node presolve's budget, its cache slots and
// its counters, and node presolve against enumeration on tiny random
// MILPs (no feasible point of a node is lost).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct row_spec {
    std::vector<int> cols;
    std::vector<double> vals;
    char sense;
    double rhs;
};

struct model_spec {
    std::string types;
    std::vector<double> lb, ub, obj;
    std::vector<row_spec> rows;
    int objsense = 1;
    std::vector<std::vector<int>> sos1{};  // members of type-1 sets
    bool lazy = false;                   // one lazy constraint on column 0
};

class NodeReduce : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }
    mip_solve_state* state() { return lp()->mip->solve_state; }
    search_controls* controls() { return lp()->mip->controls; }

    // The problem with its solve state set up as at the root: global
    // bounds, type copies, counters and the row view.
    void build(const model_spec& s) {
        int status = 0;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &status, "reduce");
        ASSERT_EQ(status, 0);
        const int n = static_cast<int>(s.types.size());
        std::vector<double> obj = s.obj;
        obj.resize(static_cast<std::size_t>(n), 0.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), s.lb.data(), s.ub.data(), s.types.c_str(), nullptr), 0);
        for (const row_spec& r : s.rows) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(r.cols.size()), &r.rhs, &r.sense, &beg,
                                 r.cols.data(), r.vals.data(), nullptr, nullptr),
                      0);
        }
        ZLMchgobjsen(env_, lp_, s.objsense);
        for (const std::vector<int>& set : s.sos1) {
            const char type = '1';
            const int beg = 0;
            std::vector<double> w;
            for (std::size_t k = 0; k < set.size(); ++k) w.push_back(static_cast<double>(k + 1));
            ASSERT_EQ(ZLMaddsos(env_, lp_, 1, static_cast<int>(set.size()), &type, &beg, set.data(), w.data(), nullptr),
                      0);
        }
        if (s.lazy) {
            const double rhs = 100;
            const char sense = 'L';
            const int beg = 0, ind = 0;
            const double val = 1;
            ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
        }
        ASSERT_EQ(chg_flush(env(), lp()), 0);
        ASSERT_EQ(mip_ext_create(env(), lp()), 0);
        ASSERT_EQ(bc_state_create(env(), lp(), 0, 0, nullptr), 0);
        ASSERT_EQ(mip_controls_create(env(), lp()), 0);
        ASSERT_EQ(bc_state_setup_root(env(), lp(), state()), 0);
        ASSERT_EQ(mpre_rowview_build(env(), lp(), state()), 0);
    }
    char* ext_letters() { return static_cast<char*>(state()->parts[kPartExtTypeCopy].current); }
    std::string types() {
        const int n = ZLMgetnumcols(env_, lp_);
        std::string t(static_cast<std::size_t>(n), '?');
        EXPECT_EQ(ZLMgetctype(env_, lp_, t.data(), 0, n - 1), 0);
        return t;
    }
    double bound_of(ZLMLPptr p, int j, bool upper) {
        double v = 0;
        EXPECT_EQ(upper ? ZLMgetub(env_, p, &v, j, j) : ZLMgetlb(env_, p, &v, j, j), 0);
        return v;
    }
    double lb(int j) { return bound_of(lp_, j, false); }
    double ub(int j) { return bound_of(lp_, j, true); }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

// ---------------------------------------------------------------- implied integers

TEST_F(NodeReduce, ImpliedIntegersAndTheirRelaxation) {
    struct detect_case {
        const char* name;
        model_spec model;
        int reduce;
        const char* expected;  // the working problem's letters afterwards
    };
    const row_spec lattice_row{{0, 1, 2}, {2, 4, -6}, 'E', 4};
    const row_spec two_singletons{{0, 1, 2}, {1, 1, -1}, 'E', 0};
    const std::vector<detect_case> detect = {
        {"integral ratios", {"CII", {0, 0, 0}, {10, 10, 10}, {}, {lattice_row}}, 3, "III"},
        {"right-hand side 5", {"CII", {0, 0, 0}, {10, 10, 10}, {}, {{{0, 1, 2}, {2, 4, -6}, 'E', 5}}}, 3, "CII"},
        {"bounds beyond 2.1e9", {"CII", {0, 0, 0}, {3e9, 10, 10}, {}, {lattice_row}}, 3, "CII"},
        {"sos1 summing to one", {"CCC", {0, 0, 0}, {1, 1, 1}, {}, {{{0, 1, 2}, {1, 1, 1}, 'E', 1}}, 1, {{0, 1, 2}}},
         3, "BBB"},
        {"sos1 row with a fourth column",
         {"CCCC", {0, 0, 0, 0}, {1, 1, 1, 1}, {}, {{{0, 1, 2, 3}, {1, 1, 1, 1}, 'E', 1}}, 1, {{0, 1, 2}}},
         3,
         "CCCC"},
        {"two singletons, dual reductions", {"CCI", {0, 0, 0}, {5, 5, 4}, {1, 2, 0}, {two_singletons}}, 3, "III"},
        {"two singletons, primal reductions only", {"CCI", {0, 0, 0}, {5, 5, 4}, {1, 2, 0}, {two_singletons}}, 1,
         "CCI"},
        {"two singletons with lazy constraints",
         {"CCI", {0, 0, 0}, {5, 5, 4}, {1, 2, 0}, {two_singletons}, 1, {}, true},
         3,
         "CCI"},
        {"inequality rows with integral stops",
         {"CI", {0, 0}, {8, 4}, {1, 0}, {{{0, 1}, {1, 2}, 'L', 7}, {{0, 1}, {1, -1}, 'G', -1}}},
         3,
         "II"},
        {"inequality row with a fractional stop", {"CI", {0, 0}, {8, 4}, {1, 0}, {{{0, 1}, {2, 2}, 'L', 7}}}, 3,
         "CI"},
    };
    for (const detect_case& c : detect) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, c.reduce), 0);
        build(c.model);
        char* ext = ext_letters();
        ASSERT_NE(ext, nullptr);
        std::int32_t found = -1;
        ASSERT_EQ(mpre_mark_implied_ints(env(), nullptr, lp(), state(), ext, &found), 0);
        ASSERT_EQ(round_int_bounds(env(), lp(), state()), 0);
        EXPECT_EQ(types(), c.expected);
        const std::string before = c.model.types;
        std::int32_t changed = 0;
        for (std::size_t j = 0; j < before.size(); ++j) changed += before[j] != c.expected[j] ? 1 : 0;
        EXPECT_EQ(found, changed);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 3), 0);

    struct relax_case {
        const char* name;
        model_spec model;
        const char* expected;  // the enforced letters afterwards
    };
    const std::vector<relax_case> relax = {
        {"2x + 4y + 6z = 8", {"III", {0, 0, 0}, {9, 9, 9}, {}, {{{0, 1, 2}, {2, 4, 6}, 'E', 8}}}, "CII"},
        {"2x + 4y = 7", {"II", {0, 0}, {9, 9}, {}, {{{0, 1}, {2, 4}, 'E', 7}}}, "II"},
        {"the shorter column goes",
         {"III",
          {0, 0, 0},
          {9, 9, 9},
          {},
          {{{0, 1}, {3, 3}, 'E', 6}, {{0, 2}, {1, 1}, 'L', 4}, {{0, 2}, {1, -1}, 'G', -2}, {{1, 2}, {1, 1}, 'L', 3}}},
         "ICI"},
        {"a continuous column in the row", {"IIC", {0, 0, 0}, {9, 9, 9}, {}, {{{0, 1, 2}, {1, 2, 1}, 'E', 4}}}, "IIC"},
        {"a binary is never relaxed", {"BII", {0, 0, 0}, {1, 9, 9}, {}, {{{0, 1, 2}, {2, 4, 6}, 'E', 8}}}, "BII"},
        {"one relaxation uses up both rows",
         {"III",
          {0, 0, 0},
          {9, 9, 9},
          {},
          {{{0, 1}, {1, 1}, 'E', 3},
           {{0, 2}, {1, 1}, 'E', 4},
           {{1, 2}, {1, 1}, 'L', 5},
           {{1, 2}, {1, -1}, 'G', -5}}},
         "CII"},
    };
    for (const relax_case& c : relax) {
        SCOPED_TRACE(c.name);
        build(c.model);
        std::string enforce = types();
        ASSERT_EQ(mpre_relax_implied_ints(env(), lp(), state(), enforce.data()), 0);
        EXPECT_EQ(enforce, c.expected);
        EXPECT_EQ(types(), c.model.types);  // the problem keeps its letters
    }
}

// ---------------------------------------------------------------- rounding

TEST_F(NodeReduce, IntegerBoundsRoundInwardByTheTolerance) {
    struct round_case {
        char type;
        double lb, ub, want_lb, want_ub;
    };
    const std::vector<round_case> cases = {
        {'I', 1.000005, 5, 1, 5},       {'I', 0.9999, 5, 1, 5},   {'I', 0, 2.000005, 0, 2}, {'I', 0, 2.5, 0, 2},
        {'B', 0, 3, 0, 1},              {'B', -2, 1, 0, 1},       {'C', 0.5, 2.5, 0.5, 2.5},
        {'I', -1e20, 1e20, -1e20, 1e20}, {'I', -2.5, -0.5, -2, -1},
    };
    std::string t;
    std::vector<double> l, u;
    for (const round_case& c : cases) {
        t.push_back(c.type);
        l.push_back(c.lb);
        u.push_back(c.ub);
    }
    mpre_round_bound_arrays(static_cast<std::int32_t>(cases.size()), t.c_str(), l.data(), u.data(), nullptr, 1e-5);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(l[k], cases[k].want_lb);
        EXPECT_EQ(u[k], cases[k].want_ub);
    }
    // One side alone.
    double up = 2.7;
    mpre_round_bound_arrays(1, "I", nullptr, &up, nullptr, 1e-5);
    EXPECT_EQ(up, 2.0);

    // Columns detection made integer: [0, 1] becomes binary, [1, 1] integer;
    // the global bounds follow.
    build({"CCC", {-0.2, 1, 0.5}, {1.3, 1, 2.5}, {}, {{{0, 1, 2}, {1, 1, 1}, 'L', 4}}});
    char* ext = ext_letters();
    ext[0] = 'I';
    ext[1] = 'I';
    ASSERT_EQ(round_int_bounds(env(), lp(), state()), 0);
    EXPECT_EQ(types(), "BIC");
    EXPECT_EQ(lb(0), 0);
    EXPECT_EQ(ub(0), 1);
    EXPECT_EQ(lb(2), 0.5);
    EXPECT_EQ(state()->global_ub[0], 1);
    EXPECT_EQ(lp()->data->nint, 2);
}

TEST_F(NodeReduce, NodeBoundsComeFromTheCachedBoxOfTheNode) {
    build({"IC", {0, 0}, {10.4, 10}, {}, {{{0, 1}, {1, 1}, 'L', 12}}});
    node_workspace* ws = controls()->workspace;
    ASSERT_NE(ws, nullptr);
    node_bound_slot& s = ws->bound_cache[1];
    s.lower = static_cast<double*>(mem_env_alloc(env(), 2 * sizeof(double)));
    s.upper = static_cast<double*>(mem_env_alloc(env(), 2 * sizeof(double)));
    s.lower[0] = 2;
    s.upper[0] = 6;
    s.lower[1] = 0.5;
    s.upper[1] = 3.5;
    s.node = 7;
    ws->bound_cache[0].node = 3;  // another node, no arrays
    double l[2], u[2];
    int flag = -1;
    ASSERT_EQ(mpre_round_int_bounds(env(), state(), lp(), controls(), lp()->data->ctype, 7, l, u, nullptr, 0, 1, &flag),
              0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(l[0], 2);
    EXPECT_EQ(u[0], 6);
    EXPECT_EQ(l[1], 0.5);  // continuous: unrounded, still intersected
    EXPECT_EQ(u[1], 3.5);
    // A node in neither slot, and the number callers without a node use.
    for (std::int64_t key : {8, 0}) {
        ASSERT_EQ(
            mpre_round_int_bounds(env(), state(), lp(), controls(), lp()->data->ctype, key, l, u, nullptr, 0, 1, &flag),
            0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(u[0], 10);  // 10.4 rounded down
        EXPECT_EQ(l[1], 0);
    }
    mpre_reset_node_bound_cache(ws);
    EXPECT_EQ(ws->bound_cache[0].node, -1);
    EXPECT_EQ(ws->bound_cache[1].node, -1);
    EXPECT_NE(ws->bound_cache[1].lower, nullptr);  // the arrays stay
    // A bad range fails before anything is written.
    EXPECT_LT(mpre_round_int_bounds(env(), state(), lp(), controls(), lp()->data->ctype, 0, l, nullptr, nullptr, 0, 5,
                                    &flag),
              0);
}

// ---------------------------------------------------------------- deferred bounds

TEST_F(NodeReduce, DeferredBoundsApplyOnlyWhereTheyCutOffThePoint) {
    struct deferred_case {
        const char* name;
        std::vector<std::pair<char, double>> entries;  // on column 0
        double x0;
        int expect_count;
        double expect_lb, expect_ub;
    };
    const std::vector<deferred_case> cases = {
        {"cuts off 2.4", {{'L', 3}}, 2.4, 1, 3, 10},
        {"the point already keeps it", {{'L', 3}}, 3.0, 0, 2, 10},
        {"3 then 4", {{'L', 3}, {'L', 4}}, 2, 2, 4, 10},
        {"4 then 3", {{'L', 4}, {'L', 3}}, 2, 1, 4, 10},
        {"upper 7 below 8.5", {{'U', 7}}, 8.5, 1, 2, 7},
    };
    for (const deferred_case& c : cases) {
        SCOPED_TRACE(c.name);
        build({"IC", {2, 0}, {10, 1.000001}, {}, {{{0, 1}, {1, 1}, 'L', 12}}});
        node_workspace* ws = controls()->workspace;
        int err = 0;
        ws->deferred_bounds = node_bdlist_create(env(), &err);
        ASSERT_EQ(err, 0);
        // Appended as node presolve writes them: one entry per finding.
        ASSERT_EQ(node_bdlist_reserve(env(), ws->deferred_bounds, static_cast<std::int32_t>(c.entries.size())), 0);
        for (const auto& e : c.entries) {
            bound_change_list* d = ws->deferred_bounds;
            d->column[d->count] = 0;
            d->kind[d->count] = e.first;
            d->value[d->count++] = e.second;
        }
        ws->relax_x[0] = c.x0;
        ws->relax_x[1] = 0;
        std::int32_t count = -1;
        ASSERT_EQ(mpre_apply_deferred_bounds(env(), lp(), lp(), controls(), &count), 0);
        EXPECT_EQ(count, c.expect_count);
        EXPECT_EQ(lb(0), c.expect_lb);
        EXPECT_EQ(ub(0), c.expect_ub);
        // What moved is in the node's change list, so the next node load
        // puts it back.
        EXPECT_EQ(node_bdlist_count(controls()->bounds_first) > 0, c.expect_count > 0);
    }
    // An upper bound 1 against 1.000001 tightens by less than the tolerance.
    build({"IC", {2, 0}, {10, 1.000001}, {}, {{{0, 1}, {1, 1}, 'L', 12}}});
    node_workspace* ws = controls()->workspace;
    int err = 0;
    ws->deferred_bounds = node_bdlist_create(env(), &err);
    ASSERT_EQ(node_bdlist_add(env(), ws->deferred_bounds, 1, 'U', 'C', 1.0, nullptr), 0);
    ws->relax_x[1] = 1.5;
    std::int32_t count = -1;
    ASSERT_EQ(mpre_apply_deferred_bounds(env(), lp(), lp(), controls(), &count), 0);
    EXPECT_EQ(count, 0);
    // Unlimited propagation (hidden 2123) applies everything in node
    // presolve already: nothing is deferred.
    ASSERT_EQ(node_bdlist_add(env(), ws->deferred_bounds, 0, 'L', 'C', 5.0, nullptr), 0);
    ws->relax_x[0] = 2;
    ASSERT_EQ(ZLMsetintparam(env_, 2123, 1), 0);
    ASSERT_EQ(mpre_apply_deferred_bounds(env(), lp(), lp(), controls(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lb(0), 2);
}

// ---------------------------------------------------------------- dominance

TEST_F(NodeReduce, DominatedColumnsGoToTheirLowerBoundOnDownBranches) {
    // Two binaries with identical columns: the cheaper dominates.
    const std::vector<row_spec> rows = {{{0, 1, 2}, {1, 1, 1}, 'L', 2}, {{0, 1, 2}, {2, 2, 1}, 'G', 1}};
    build({"BBI", {0, 0, 0}, {1, 1, 3}, {1, 2, 0}, rows});
    ASSERT_EQ(mpre_dominance_detect(env(), lp(), state()), 0);
    const dominance_table* t = mpre_dominance_of(state());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->dom_count[0], 1);
    EXPECT_EQ(t->dom_list[0][0], 1);
    EXPECT_EQ(t->dom_count[1], 0);
    // The node LP: a copy, so that the problem keeps the targets.
    int status = 0;
    ZLMLPptr node = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    zlmlp* node_lp = reinterpret_cast<zlmlp*>(node);
    auto node_ub = [&](int j) { return bound_of(node, j, true); };
    int infeasible = -1;
    // An up branch changes nothing.
    ASSERT_EQ(mpre_dominance_fix_down(env(), t, lp(), node_lp, 0, 'U', controls(), &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(node_ub(1), 1);
    ASSERT_EQ(mpre_dominance_fix_down(env(), t, lp(), node_lp, 0, 'D', controls(), &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(node_ub(1), 0);
    EXPECT_EQ(ub(1), 1);
    EXPECT_EQ(node_bdlist_count(controls()->bounds_first), 1);
    // A dominated column already at 1 in the node: no optimum lies there,
    // and nothing is written.
    const int one_col = 1;
    const double one = 1;
    ASSERT_EQ(ZLMchgbds(env_, node, 1, &one_col, "B", &one), 0);
    ASSERT_EQ(mpre_dominance_fix_down(env(), t, lp(), node_lp, 0, 'D', controls(), &infeasible), 0);
    EXPECT_EQ(infeasible, 1);
    EXPECT_EQ(node_ub(1), 1);
    ZLMfreeprob(env_, &node);

    struct pair_case {
        const char* name;
        model_spec model;
        int j, k;     // does j dominate k?
        bool expect;
    };
    const std::vector<pair_case> cases = {
        {"costs 1 against 1.000001", {"BBI", {0, 0, 0}, {1, 1, 3}, {1, 1.000001, 0}, rows}, 0, 1, false},
        {"equal costs", {"BBI", {0, 0, 0}, {1, 1, 3}, {2, 2, 0}, rows}, 0, 1, false},
        {"maximisation: the larger cost", {"BBI", {0, 0, 0}, {1, 1, 3}, {1, 2, 0}, rows, -1}, 1, 0, true},
        {"maximisation: not the smaller", {"BBI", {0, 0, 0}, {1, 1, 3}, {1, 2, 0}, rows, -1}, 0, 1, false},
        {"a continuous column takes no part", {"BCI", {0, 0, 0}, {1, 1, 3}, {1, 2, 0}, rows}, 0, 1, false},
        {"an equality row holding only the dearer column",
         {"BBI", {0, 0, 0}, {1, 1, 3}, {1, 2, 0}, {rows[0], {{1, 2}, {1, 1}, 'E', 1}}},
         0,
         1,
         false},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.model);
        ASSERT_EQ(mpre_dominance_detect(env(), lp(), state()), 0);
        const dominance_table* d = mpre_dominance_of(state());
        bool listed = false;
        for (int p = 0; d != nullptr && p < d->dom_count[c.j]; ++p) listed = listed || d->dom_list[c.j][p] == c.k;
        EXPECT_EQ(listed, c.expect);
    }
    // A single column gets no table.
    build({"I", {0}, {3}, {1}, {{{0}, {1}, 'L', 2}}});
    ASSERT_EQ(mpre_dominance_detect(env(), lp(), state()), 0);
    EXPECT_EQ(mpre_dominance_of(state()), nullptr);
    // Without a table nothing happens.
    ASSERT_EQ(mpre_dominance_fix_down(env(), nullptr, lp(), lp(), 0, 'D', controls(), &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
}

// ---------------------------------------------------------------- quadratic nodes

TEST_F(NodeReduce, ComplementarityReductionKeepsTheAuxiliaryBounds) {
    // The node problem: n columns in [0, 5].
    auto problem = [&](int n, const std::vector<double>& lo, const std::vector<double>& up) {
        int status = 0;
        ZLMLPptr p = ZLMcreateprob(env_, &status, "aux");
        EXPECT_EQ(status, 0);
        std::vector<double> obj(static_cast<std::size_t>(n), 0.0);
        EXPECT_EQ(ZLMnewcols(env_, p, n, obj.data(), lo.data(), up.data(), nullptr, nullptr), 0);
        return p;
    };
    auto add_row = [&](ZLMLPptr p, const std::vector<int>& cols, const std::vector<double>& vals, char sense,
                       double rhs) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, p, 0, 1, static_cast<int>(cols.size()), &rhs, &sense, &beg, cols.data(),
                             vals.data(), nullptr, nullptr),
                  0);
    };
    auto bounds = [&](ZLMLPptr p) {
        const int n = ZLMgetnumcols(env_, p);
        std::vector<double> lo(static_cast<std::size_t>(n)), up(static_cast<std::size_t>(n));
        EXPECT_EQ(ZLMgetlb(env_, p, lo.data(), 0, n - 1), 0);
        EXPECT_EQ(ZLMgetub(env_, p, up.data(), 0, n - 1), 0);
        lo.insert(lo.end(), up.begin(), up.end());
        return lo;
    };
    struct aux_case {
        const char* name;
        const char* types;                // of the node problem's first column(s)
        std::vector<double> node_lo, node_up;
        int aux_cols;                      // with one row: 2 f - 3 columns shared
        char sense;
        double rhs;
        int want_status;  // 0, or nonzero for a failing bound change
        int want_infeasible;
    };
    const std::vector<aux_case> cases = {
        {"integer column [0.3, 2.7]", "I", {0.3}, {2.7}, 2, 'G', 0, 0, 0},
        {"a positive column zeroes its partner", "C", {1}, {5}, 2, 'G', 0, 0, 0},
        {"basic presolve proves the node infeasible", "C", {3}, {3}, 2, 'L', 2, 0, 1},
        {"a failing bound change", "CCCCC", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 4, 'G', 0, 1, 0},
    };
    for (const aux_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.node_lo.size());
        ZLMLPptr node = problem(n, c.node_lo, c.node_up);
        ZLMLPptr aux = problem(c.aux_cols, std::vector<double>(static_cast<std::size_t>(c.aux_cols), 0.0),
                               std::vector<double>(static_cast<std::size_t>(c.aux_cols), 5.0));
        std::vector<int> all;
        for (int j = 0; j < c.aux_cols; ++j) all.push_back(j);
        add_row(aux, all, std::vector<double>(static_cast<std::size_t>(c.aux_cols), 1.0), c.sense, c.rhs);
        ASSERT_EQ(chg_flush(env(), reinterpret_cast<zlmlp*>(node)), 0);
        ASSERT_EQ(chg_flush(env(), reinterpret_cast<zlmlp*>(aux)), 0);
        const std::vector<double> saved = bounds(aux);
        miqp_side_record side{};
        side.qside_kkt = reinterpret_cast<zlmlp*>(aux);
        int infeasible = 0;
        const int rc = mpre_quad_node_complementarity(env(), &side, reinterpret_cast<zlmlp*>(node), nullptr, nullptr,
                                                      c.types, &infeasible, 0);
        if (c.want_status == 0) EXPECT_EQ(rc, 0);
        else EXPECT_NE(rc, 0);
        EXPECT_EQ(infeasible, c.want_infeasible);
        // The auxiliary problem outlives the node: its bounds are back.
        EXPECT_EQ(bounds(aux), saved);
        ZLMfreeprob(env_, &aux);
        ZLMfreeprob(env_, &node);
    }
}

// The bounds the auxiliary problem pins hold at this node only: they become
// rows of the node LP that the next node load takes out again, never cuts of
// the shared pool, whose separation would apply them at other nodes.
TEST_F(NodeReduce, ComplementarityBoundsStayRowsOfTheNodeAlone) {
    build({"C", {0}, {5}, {1}, {{{0}, {1}, 'L', 5}}});
    ASSERT_NE(controls()->workspace, nullptr);
    const cut_pool_set* shared = state()->cut_set_shared;
    ASSERT_NE(shared, nullptr);
    const int pooled = cpool_live_count(shared->shared_pool);
    // The auxiliary problem: two columns in [0, 5] whose row x0 + x1 <= 0
    // pins the node's column at its lower bound 0.
    int status = 0;
    ZLMLPptr aux = ZLMcreateprob(env_, &status, "aux");
    ASSERT_EQ(status, 0);
    const double zero[] = {0, 0}, five[] = {5, 5}, one[] = {1, 1}, rhs = 0;
    const int cols[] = {0, 1}, beg = 0;
    const char sense = 'L';
    ASSERT_EQ(ZLMnewcols(env_, aux, 2, zero, zero, five, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddrows(env_, aux, 0, 1, 2, &rhs, &sense, &beg, cols, one, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(env(), reinterpret_cast<zlmlp*>(aux)), 0);
    miqp_side_record side{};
    side.qside_kkt = reinterpret_cast<zlmlp*>(aux);
    // The node LP, a copy of its own as in the search: the column in [0, 5].
    ZLMLPptr node = ZLMcreateprob(env_, &status, "node");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMnewcols(env_, node, 1, one, zero, five, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(env(), reinterpret_cast<zlmlp*>(node)), 0);
    const std::int32_t local = controls()->lp_local_count;
    int infeasible = 0;
    EXPECT_EQ(mpre_quad_node_complementarity(env(), &side, reinterpret_cast<zlmlp*>(node), state(), controls(), "C",
                                             &infeasible, 0),
              0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(ZLMgetnumrows(env_, node), 1);
    EXPECT_EQ(controls()->lp_local_count, local + 1);
    EXPECT_EQ(cpool_live_count(shared->shared_pool), pooled);
    ZLMfreeprob(env_, &node);
    ZLMfreeprob(env_, &aux);
}

// ---------------------------------------------------------------- orbitopes

TEST(OrbitopeFixing, BlocksNoBranchToldApartShareTheLeastUpperBound) {
    int status = 0;
    ZLMENVptr e = ZLMopenZELMO(&status);
    zlmenv* env = reinterpret_cast<zlmenv*>(e);
    // Two blocks of two positions: columns 0 1 | 2 3.
    const std::int32_t blocks[] = {2}, positions[] = {2}, cols[] = {0, 1, 2, 3}, repeat[] = {0};
    const std::int64_t start[] = {0};
    const orbitope_groups g{1, blocks, positions, start, cols, repeat};
    std::vector<double> lo = {0, 0, 0, 0}, up = {1, 1, 0, 1};
    std::vector<std::int32_t> marks(4, 0);
    std::int64_t changes = -1;
    ASSERT_EQ(mpre_orbitope_fixing(env, &g, "BBBB", lo.data(), up.data(), marks.data(), &changes), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(up, (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(marks[0], 1);
    // Blocks with different lower bounds stand alone: nothing moves.
    lo = {1, 0, 0, 0};
    up = {1, 1, 0, 1};
    ASSERT_EQ(mpre_orbitope_fixing(env, &g, "BBBB", lo.data(), up.data(), nullptr, &changes), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(up, (std::vector<double>{1, 1, 0, 1}));
    ZLMcloseZELMO(&e);
}

// ---------------------------------------------------------------- node presolve

TEST(NodePresolveBudget, AllowanceAndDecision) {
    // 5 percent of the relaxation ticks plus the fixed 1e8.
    EXPECT_EQ(mpre_node_presolve_allowance(0, 1, 0, 0, 0), 100000000u);
    EXPECT_EQ(mpre_node_presolve_allowance(1e9, 1, 0, 0, 0), 150000000u);
    // The success ratio is capped at 5.
    EXPECT_EQ(mpre_node_presolve_allowance(1e9, 1, 0, 1000000000, 0), 350000000u);
    // A huge factor saturates instead of wrapping.
    EXPECT_EQ(mpre_node_presolve_allowance(1e30, 1e75, 0, 0, 0), UINT64_MAX);
    EXPECT_EQ(mpre_node_presolve_allowance(1e300, 1e75, 0, 0, 0), UINT64_MAX);
    std::uint64_t remaining = 0;
    EXPECT_EQ(mpre_node_presolve_budget(150000000, 0, 0, &remaining), 1);
    EXPECT_EQ(remaining, 150000000u);
    EXPECT_EQ(mpre_node_presolve_budget(150000000, 0, 145000000, &remaining), 0);  // below 1e7 left
    EXPECT_EQ(mpre_node_presolve_budget(150000000, 0, 160000000, &remaining), 0);
    EXPECT_EQ(remaining, 1u);
    // Left less than two average runs.
    EXPECT_EQ(mpre_node_presolve_budget(150000000, 1, 100000000, &remaining), 0);
    EXPECT_EQ(mpre_node_presolve_budget(150000000, 99, 100000000, &remaining), 1);
}

class NodePresolve : public NodeReduce {
protected:
    // The node LP: a copy of the problem, whose own bounds (and search
    // state) stay as they are.
    void make_node_lp() {
        int status = 0;
        if (node_ != nullptr) ZLMfreeprob(env_, &node_);
        node_ = ZLMcloneprob(env_, lp_, &status);
        ASSERT_EQ(status, 0);
    }
    zlmlp* node_lp() { return reinterpret_cast<zlmlp*>(node_); }
    void set_bound(int j, char kind, double v) { ASSERT_EQ(ZLMchgbds(env_, node_, 1, &j, &kind, &v), 0); }
    double node_ub(int j) { return bound_of(node_, j, true); }
    int presolve(mip_node* node, std::int64_t* applied, int* infeasible) {
        return node_presolve(env(), env(), lp()->mip, state(), lp(), node_lp(), node, controls(), 0, applied,
                             infeasible);
    }
    ZLMLPptr node_ = nullptr;
    // A node branching on column j: down to u or up to l.
    mip_node* make_node(std::int32_t j, char dir, std::int64_t parent, std::int64_t depth) {
        mip_node* n = node_create(env());
        n->branch_column = j;
        n->direction = dir;
        n->second_column = -1;
        n->created_at = parent;
        n->depth = depth;
        nodes_.push_back(n);
        return n;
    }
    void TearDown() override {
        for (mip_node*& n : nodes_) node_free(env(), &n);
        if (node_ != nullptr) ZLMfreeprob(env_, &node_);
        NodeReduce::TearDown();
    }
    std::vector<mip_node*> nodes_;
};

TEST_F(NodePresolve, InfeasibleNodeChargesTheCountersAndOffDoesNothing) {
    // x0 + x1 >= 2 over binaries: the down branch on x0 cannot hold.
    build({"BBI", {0, 0, 0}, {1, 1, 5}, {1, 1, 1}, {{{0, 1}, {1, 1}, 'G', 2}, {{0, 1, 2}, {1, 1, 1}, 'L', 6}}});
    ASSERT_NE(state()->shared_counts[0], nullptr);
    mip_node* node = make_node(0, 'D', 0, 1);
    make_node_lp();
    set_bound(0, 'U', 0);
    for (int setting : {-1, 0}) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, setting), 0);
        std::int64_t applied = 0;
        int infeasible = -1;
        ASSERT_EQ(presolve(node, &applied, &infeasible), 0);
        std::int64_t c[7] = {};
        mipprog_counters_read(env(), state()->shared_counts[0], &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
        if (setting == -1) {
            EXPECT_EQ(infeasible, 0);
            EXPECT_EQ(c[0], 0);
        } else {
            EXPECT_EQ(infeasible, 1);
            EXPECT_EQ(c[0], 1);
            EXPECT_EQ(c[2], 100);
            EXPECT_EQ(c[4], 0);
            EXPECT_GT(c[6], 0);
        }
        EXPECT_EQ(applied, 0);
    }
    // No branching column or direction "N": nothing.
    for (mip_node* n : {make_node(-1, 'U', 0, 1), make_node(1, 'N', 0, 1)}) {
        int infeasible = -1;
        ASSERT_EQ(presolve(n, nullptr, &infeasible), 0);
        EXPECT_EQ(infeasible, 0);
    }
}

TEST_F(NodePresolve, FixedBinariesReachTheNodeAndChildrenFindTheParentBox) {
    // x0 + x1 + x2 <= 1 over binaries, y integer: y <= 4 - 3 x0.
    build({"BBBI", {0, 0, 0, 0}, {1, 1, 1, 9}, {-1, -1, -1, -1},
           {{{0, 1, 2}, {1, 1, 1}, 'L', 1}, {{0, 3}, {3, 1}, 'L', 4}}});
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, 1), 0);
    node_workspace* ws = controls()->workspace;
    // The up branch on x0 fixes x1 and x2 in the node LP.
    mip_node* up = make_node(0, 'U', 0, 1);
    make_node_lp();
    set_bound(0, 'L', 1);
    controls()->node_counter = 5;
    std::int64_t applied = 0;
    int infeasible = -1;
    ASSERT_EQ(presolve(up, &applied, &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(node_ub(1), 0);
    EXPECT_EQ(node_ub(2), 0);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(node_bdlist_count(controls()->bounds_first), 2);
    // y <= 1 stays in the cached box (an integer tightened by a row: not
    // written, not deferred).
    EXPECT_EQ(node_ub(3), 9);
    EXPECT_EQ(ws->bound_cache[0].node, 5);
    EXPECT_EQ(ws->bound_cache[0].upper[3], 1);
    EXPECT_EQ(ub(1), 1);  // the problem itself is untouched
    // A child of node 5 (slot 0) starts from that box. Saving with
    // may_reuse_parent_slot 0 takes the other slot, so a sibling still
    // finds the parent.
    ws->bound_cache[1].node = 9;
    ws->bound_cache[1].depth = 7;
    mip_node* child = make_node(3, 'D', 5, 2);
    set_bound(3, 'U', 0);
    controls()->node_counter = 6;
    ASSERT_EQ(presolve(child, &applied, &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(ws->bound_cache[0].node, 5);
    EXPECT_EQ(ws->bound_cache[1].node, 6);
    EXPECT_EQ(ws->last_presolved_node, 6);
    // A node whose parent number matches at the wrong depth is no child.
    mip_node* stranger = make_node(3, 'D', 5, 4);
    controls()->node_counter = 7;
    ASSERT_EQ(presolve(stranger, &applied, &infeasible), 0);
    EXPECT_EQ(ws->bound_cache[0].node, 7);  // saved over slot 0: no parent slot was found
}

// Bound changes a node makes after its presolve (a reduced-cost fixing)
// reach the rows before it branches: the column they leave no room for is
// fixed in the node LP and in the list the children inherit, changes that
// cannot hold together prune the node, and nothing new means no work.
TEST_F(NodePresolve, LateChangesPropagateBeforeTheNodeBranches) {
    // 5 x0 + 4 x1 + 3 x2 + 3 x3 <= 8 over binaries.
    build({"BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {-5, -4, -3, -3}, {{{0, 1, 2, 3}, {5, 4, 3, 3}, 'L', 8}}});
    struct late_case {
        const char* what;
        int setting;
        std::vector<int> fixed_at_one;  // entries appended after the presolve mark
        int applied, infeasible;
        std::vector<double> upper;  // node LP upper bounds afterwards
    };
    const late_case cases[] = {
        {"x0 = 1 leaves 3: x1 (weight 4) goes", 0, {0}, 1, 0, {1, 0, 1, 1}},
        {"x2 = 1 leaves 5: nothing goes", 0, {2}, 0, 0, {1, 1, 1, 1}},
        {"x0 = x1 = 1 overfill the row", 0, {0, 1}, 0, 1, {1, 1, 1, 1}},
        {"nothing new after the mark", 0, {}, 0, 0, {1, 1, 1, 1}},
        {"node presolve off", -1, {0}, 0, 0, {1, 1, 1, 1}},
    };
    for (const late_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, c.setting), 0);
        make_node_lp();
        ASSERT_EQ(mpre_ensure_change_list(env(), controls()), 0);
        bound_change_list* list = controls()->bounds_first;
        node_bdlist_clear(list);
        const std::int32_t mark = node_bdlist_count(list);
        for (int j : c.fixed_at_one) {
            set_bound(j, 'L', 1);
            ASSERT_EQ(node_bdlist_add(env(), list, j, 'B', 'B', 1, nullptr), 0);
        }
        std::int32_t applied = -1;
        int infeasible = -1;
        ASSERT_EQ(node_propagate_late(env(), state(), lp(), node_lp(), controls(), mark, &applied, &infeasible), 0);
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(infeasible, c.infeasible);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(node_ub(j), c.upper[static_cast<std::size_t>(j)]) << "column " << j;
        // What was applied is in the list for the children.
        EXPECT_EQ(node_bdlist_count(list), mark + static_cast<std::int32_t>(c.fixed_at_one.size()) + c.applied);
        EXPECT_EQ(ub(1), 1);  // the problem itself is untouched
    }
}

// The chosen branching candidate probed on both sides before the node
// branches. Rows: 5 x0 + 4 x1 + 3 x2 + 3 x3 <= 8, x1 + x2 >= 1,
// x1 + x3 >= 1, x0 + x2 >= 1 over binaries; no row fixes anything on the
// whole box. x0 = 1 leaves no room for x1, so x2 and x3 must come in and
// overfill the first row: x0's up child would be a node refuted at once,
// and the node takes x0 = 0 instead of branching on it.
TEST_F(NodePresolve, BranchingCandidateWithARefutedSideTightensTheNode) {
    build({"BBBB",
           {0, 0, 0, 0},
           {1, 1, 1, 1},
           {-5, -4, -3, -3},
           {{{0, 1, 2, 3}, {5, 4, 3, 3}, 'L', 8},
            {{1, 2}, {1, 1}, 'G', 1},
            {{1, 3}, {1, 1}, 'G', 1},
            {{0, 2}, {1, 1}, 'G', 1}}});
    struct probe_case {
        const char* what;
        int setting;
        std::vector<int> at_zero;  // node upper bounds lowered to 0 first
        int column;
        double value;
        int outcome;
        std::vector<double> lower, upper;  // node LP bounds afterwards
    };
    const probe_case cases[] = {
        // x0 = 0 then brings x2 in through row 4.
        {"x0 = 1 overfills row 1 through rows 2 and 3", 0, {}, 0, 0.4, kProbeDownHolds, {0, 0, 1, 0}, {0, 1, 1, 1}},
        {"both sides of x1 stand", 0, {}, 1, 0.6, kProbeNothing, {0, 0, 0, 0}, {1, 1, 1, 1}},
        {"x1 = 0 at the node: x2 = 0 breaks row 2", 0, {1}, 2, 0.5, kProbeUpHolds, {0, 0, 1, 0}, {1, 0, 1, 1}},
        {"x2 = 0 at the node: x0 fails either way", 0, {2}, 0, 0.5, kProbeInfeasible, {0, 0, 0, 0}, {1, 1, 0, 1}},
        {"a candidate the node's bounds fix", 0, {0}, 0, 0.5, kProbeNothing, {0, 0, 0, 0}, {0, 1, 1, 1}},
        {"node presolve off", -1, {}, 0, 0.4, kProbeNothing, {0, 0, 0, 0}, {1, 1, 1, 1}},
    };
    for (const probe_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, c.setting), 0);
        make_node_lp();
        ASSERT_EQ(mpre_ensure_change_list(env(), controls()), 0);
        bound_change_list* list = controls()->bounds_first;
        node_bdlist_clear(list);
        for (int j : c.at_zero) {
            set_bound(j, 'U', 0);
            ASSERT_EQ(node_bdlist_add(env(), list, j, 'B', 'B', 0, nullptr), 0);
        }
        const std::int32_t before = node_bdlist_count(list);
        int outcome = -1;
        ASSERT_EQ(node_probe_branching(env(), state(), lp(), node_lp(), controls(), c.column, c.value, &outcome), 0);
        EXPECT_EQ(outcome, c.outcome);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(bound_of(node_, j, false), c.lower[static_cast<std::size_t>(j)]) << "column " << j;
            EXPECT_EQ(node_ub(j), c.upper[static_cast<std::size_t>(j)]) << "column " << j;
        }
        // The surviving side's bound is in the list the children inherit.
        const bool tightened = c.outcome == kProbeDownHolds || c.outcome == kProbeUpHolds;
        EXPECT_EQ(node_bdlist_count(list) > before, tightened);
        EXPECT_EQ(ub(0), 1);  // the problem itself is untouched
    }
}

// A side of the candidate that the model's rows admit but a proof of a
// pruned node (kept as a linear row, >= form) refutes is a child emptied
// the moment it is loaded: the probe puts both sides to the proof rows too,
// and such a side is only a child not made. The node keeps its bounds and
// change list (the other child alone carries the other side's bound);
// both sides refuted still make the node infeasible.
// General integers g0 in [0, 5], g1 in [0, 2]; the node LP's bounds are
// the box, as when a proof is learned after the node propagated its rows.
TEST_F(NodePresolve, BranchingCandidateRefutedByAProofRow) {
    struct proof_case {
        const char* what;
        double row_cap;  // the model's row g0 + g1 <= row_cap
        std::vector<double> proof;  // coefficients of g0 and g1
        double proof_rhs;
        int outcome;
        double lower0;  // g0's node LP lower bound afterwards
    };
    const proof_case cases[] = {
        {"g0 + 2 g1 >= 7: g0 <= 2 reaches 6 at most", 10, {1, 2}, 7, kProbeOnlyUp, 0},
        {"-g0 - g1 >= -2: g0 >= 3 passes it", 10, {-1, -1}, -2, kProbeOnlyDown, 0},
        {"g0 + g1 <= 4 holds g0 >= 3 to g1 <= 1: neither side reaches 7", 4, {1, 2}, 7, kProbeInfeasible, 0},
        {"g0 + g1 >= 1 admits both sides", 10, {1, 1}, 1, kProbeNothing, 0},
    };
    for (const proof_case& c : cases) {
        SCOPED_TRACE(c.what);
        build({"II", {0, 0}, {5, 2}, {1, 1}, {{{0, 1}, {1, 1}, 'L', c.row_cap}}});
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, 0), 0);
        bound_row_store* store = brow_state_store(env(), state(), 2);
        ASSERT_NE(store, nullptr);
        const std::vector<int> cols = {0, 1};
        const brow_proof proof{2, cols.data(), c.proof.data(), nullptr, c.proof_rhs};
        ASSERT_EQ(brow_store_add_linear(env(), store, &proof), 0);
        make_node_lp();
        ASSERT_EQ(mpre_ensure_change_list(env(), controls()), 0);
        node_bdlist_clear(controls()->bounds_first);
        int outcome = -1;
        ASSERT_EQ(node_probe_branching(env(), state(), lp(), node_lp(), controls(), 0, 2.5, &outcome), 0);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(bound_of(node_, 0, false), c.lower0);
        EXPECT_EQ(bound_of(node_, 0, true), 5);
        EXPECT_EQ(node_bdlist_count(controls()->bounds_first), 0);
        EXPECT_EQ(lb(0), 0);  // the problem itself is untouched
    }
}

// Tiny random MILPs: after node presolve of a random branching (and of a
// child of it through the cache), every feasible integer point of the node
// still lies inside the node LP's bounds and the cached box.
TEST_F(NodePresolve, NoFeasiblePointOfANodeIsLost) {
    std::mt19937 rng(85);
    std::uniform_int_distribution<int> coef(-4, 4), size(2, 5), rhs(-3, 9), type(0, 2), pick(0, 100);
    const char senses[] = {'L', 'G', 'E'};
    int checked_points = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        model_spec s;
        const int n = size(rng), m = size(rng);
        for (int j = 0; j < n; ++j) {
            const bool binary = type(rng) == 0;
            s.types.push_back(binary ? 'B' : 'I');
            s.lb.push_back(0);
            s.ub.push_back(binary ? 1 : 3);
            s.obj.push_back(coef(rng));
        }
        for (int i = 0; i < m; ++i) {
            row_spec r;
            for (int j = 0; j < n; ++j) {
                const int a = coef(rng);
                if (a == 0) continue;
                r.cols.push_back(j);
                r.vals.push_back(a);
            }
            if (r.cols.empty()) continue;
            r.sense = senses[pick(rng) % (pick(rng) < 80 ? 2 : 3)];
            r.rhs = rhs(rng);
            s.rows.push_back(r);
        }
        if (s.rows.empty()) continue;
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, trial % 2 == 0 ? 0 : 3), 0);
        build(s);
        // Enumeration: every feasible integer point.
        auto feasible_points = [&](const std::vector<double>& lo, const std::vector<double>& up) {
            std::vector<std::vector<double>> pts;
            std::vector<double> x(lo);
            for (int j = 0; j < n; ++j)
                if (lo[j] > up[j]) return pts;
            for (;;) {
                bool ok = true;
                for (const row_spec& r : s.rows) {
                    double a = 0;
                    for (std::size_t k = 0; k < r.cols.size(); ++k) a += r.vals[k] * x[r.cols[k]];
                    ok = ok && !((r.sense == 'L' && a > r.rhs + 1e-9) || (r.sense == 'G' && a < r.rhs - 1e-9) ||
                                 (r.sense == 'E' && std::fabs(a - r.rhs) > 1e-9));
                }
                if (ok) pts.push_back(x);
                int j = 0;
                while (j < n && x[j] >= up[j]) x[j] = lo[j], ++j;
                if (j == n) return pts;
                x[j] += 1;
            }
        };
        make_node_lp();
        auto box = [&](std::vector<double>* lo, std::vector<double>* up) {
            lo->resize(static_cast<std::size_t>(n));
            up->resize(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMgetlb(env_, node_, lo->data(), 0, n - 1), 0);
            ASSERT_EQ(ZLMgetub(env_, node_, up->data(), 0, n - 1), 0);
        };
        std::int64_t parent = 0;
        for (int level = 1; level <= 2; ++level) {
            const int j = pick(rng) % n;
            std::vector<double> lo, up;
            box(&lo, &up);
            if (lo[j] >= up[j]) break;
            const double v = lo[j] + (up[j] - lo[j]) * 0.5 - 0.25;
            const char dir = pick(rng) % 2 == 0 ? 'D' : 'U';
            const double b = dir == 'D' ? std::floor(v) : std::ceil(v);
            const char kind = dir == 'D' ? 'U' : 'L';
            set_bound(j, kind, b);
            box(&lo, &up);
            const std::vector<std::vector<double>> before = feasible_points(lo, up);
            mip_node* node = make_node(j, dir, parent, level);
            controls()->node_counter = level;
            std::int64_t applied = 0;
            int infeasible = -1;
            ASSERT_EQ(presolve(node, &applied, &infeasible), 0);
            if (infeasible != 0) {
                EXPECT_TRUE(before.empty()) << "a node with " << before.size() << " points pruned";
                break;
            }
            box(&lo, &up);
            const node_workspace* ws = controls()->workspace;
            const node_bound_slot* slot = nullptr;
            for (const node_bound_slot& sl : ws->bound_cache)
                if (sl.node == level) slot = &sl;
            for (const std::vector<double>& x : before) {
                for (int c = 0; c < n; ++c) {
                    EXPECT_GE(x[c], lo[c] - 1e-9) << "column " << c;
                    EXPECT_LE(x[c], up[c] + 1e-9) << "column " << c;
                    if (slot != nullptr) {
                        EXPECT_GE(x[c], slot->lower[c] - 1e-9) << "cached, column " << c;
                        EXPECT_LE(x[c], slot->upper[c] + 1e-9) << "cached, column " << c;
                    }
                }
                ++checked_points;
            }
            parent = level;
        }
    }
    EXPECT_GT(checked_points, 100);
}

}  // namespace
}  // namespace zelmo
