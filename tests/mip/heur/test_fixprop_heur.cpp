// Fix-and-propagate on small MIPs and on the pure binary MIPLIB models,
// the LP solve it uses, the preparation of a problem copy for root tasks
// and the root tasks around single heuristics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "env/params.hpp"
#include "search_ready_fixture.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::heurtest {
namespace {

constexpr double kNone = 1e75;

class FixpropHeur : public SearchReadyTest {
protected:
    struct outcome {
        int status = -1, found = -1, infeasible = -1;
        double objective = 0, ticks = 0;
    };
    outcome run(int mode, int attempts, int root_mode, int budgeted = 0, int max_flips = 10) {
        outcome o;
        double t0 = 0, t1 = 0;
        clk_get_dettime(env_, &t0);
        o.status = heur_fixprop(env_, raw()->mip->solve_state, raw(), node_lp(), raw()->mip, nullptr, nullptr, mode,
                                attempts, max_flips, root_mode, 0, budgeted, &o.found, &o.objective, &o.infeasible, 0);
        clk_get_dettime(env_, &t1);
        o.ticks = t1 - t0;
        return o;
    }
};

TEST_F(FixpropHeur, SmallMipsAsATable) {
    struct fp_case {
        const char* name;
        small_mip p;
        int mode, attempts, root_mode;
        int found;
        double objective;  // checked when found
    } cases[] = {
        // Nothing to fix: the completion alone solves the LP.
        {"only continuous columns", {{1, 1}, {0, 0}, {10, 10}, "CC", {{1, 1}}, "G", {3}}, -1, 25, 0, 1, 3},
        // Fixing up overfills the row; the flip to 0 keeps the pass going.
        {"flips to the other bound", {{-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "L", {4}}, 1, 25, 0, 1, -2},
        {"lock order, node mode", {{-1, -2, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "L", {2}}, -1, 25, 0, 1, -3},
        // The preferred value -5e9 is a finite bound beyond the int range:
        // the pass ends there every time and nothing is found.
        {"target beyond 2.1e9", {{1, 0}, {-5e9, 0}, {-4e9, 1}, "IB", {{1, -1}}, "L", {-4e9}}, -1, 5, 1, 0, 0},
        {"no attempts", {{-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "L", {4}}, 1, 0, 0, 0, 0},
        // 2 (x0 + x1 + x2) = 3 has no integer point.
        {"infeasible rows", {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "E", {3}}, 0, 25, 0, 0, 0},
        // Root mode: zeroed objective, own completion LP; the value is the
        // problem's own objective.
        {"root mode", {{-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "L", {4}}, 1, 10, 1, 1, -2},
    };
    for (const fp_case& c : cases) {
        SCOPED_TRACE(c.name);
        mip_solve_state* s = prepare(c.p);
        const Vec lo = lp_bounds(false), up = lp_bounds(true);
        const outcome o = run(c.mode, c.attempts, c.root_mode);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.found, c.found);
        EXPECT_EQ(controls()->heur_nesting, 0);
        if (c.root_mode == 0) {
            // Node mode puts the node LP back.
            EXPECT_EQ(lp_bounds(false), lo);
            EXPECT_EQ(lp_bounds(true), up);
        }
        if (c.found == 0) {
            EXPECT_EQ(o.objective, kNone);
            EXPECT_FALSE(inc_has_incumbent(s->incumbents));
            continue;
        }
        EXPECT_NEAR(o.objective, c.objective, 1e-9);
        const Vec x = incumbent_x();
        EXPECT_TRUE(satisfies(c.p.rows, c.p.sense, c.p.rhs, x, 1e-6));
        for (std::size_t j = 0; j < x.size(); ++j) {
            EXPECT_GE(x[j], c.p.lb[j] - 1e-9);
            EXPECT_LE(x[j], c.p.ub[j] + 1e-9);
            if (c.p.types[j] != 'C') {
                EXPECT_EQ(x[j], std::round(x[j]));
            }
        }
    }
}

TEST_F(FixpropHeur, LpOrderModeNeedsASolvedNodeLp) {
    // min -x0 - x1 - x2 with 2 (x0 + x1 + x2) <= 5: the LP optimum is
    // fractional; the LP order fixes by it and the completion finds -2.
    prepare({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "L", {5});
    outcome o = run(2, 25, 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.found, 0) << "the node LP was never solved";
    ASSERT_EQ(heur_lp_solve_primal(env_, node_lp(), nullptr, 0), 0);
    o = run(2, 25, 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.found, 1);
    EXPECT_NEAR(o.objective, -2, 1e-9);
}

TEST_F(FixpropHeur, RootModePutsTheObjectiveAndItsLimitsBack) {
    mip_solve_state* s = prepare({-1, -2, 3}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "L", {2});
    param_set_dbl(env_, ZLM_PARAM_OBJLLIM, -123);
    param_set_dbl(env_, ZLM_PARAM_OBJULIM, 456);
    s->obj_count = 3;
    const std::vector<double> obj(node_lp()->data->obj, node_lp()->data->obj + 3);
    for (int mode : {-1, 0, 1, 2}) {
        SCOPED_TRACE(mode);
        const outcome o = run(mode, 10, 1);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(std::vector<double>(node_lp()->data->obj, node_lp()->data->obj + 3), obj);
        EXPECT_EQ(param_dbl(env_, ZLM_PARAM_OBJLLIM), -123);
        EXPECT_EQ(param_dbl(env_, ZLM_PARAM_OBJULIM), 456);
        EXPECT_EQ(s->obj_count, 3);
    }
}

TEST_F(FixpropHeur, EqualSeedsGiveEqualResults) {
    // Eight binaries with equal locks: the order of equal keys is shuffled.
    const Vec obj(8, -1.0), lb(8, 0.0), ub(8, 1.0);
    auto once = [&](std::uint64_t seed) {
        prepare(obj, lb, ub, "BBBBBBBB", {{1, 1, 1, 1, 1, 1, 1, 1}}, "L", {3});
        controls()->heur_random.state = seed;
        const outcome o = run(-1, 25, 0);
        EXPECT_EQ(o.found, 1);
        return std::pair{incumbent_x(), o.ticks};
    };
    const auto a = once(7), b = once(7);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
}

TEST_F(FixpropHeur, TheTickBudgetCapsTheAttemptsFromTheThird) {
    // 2 (x0 + ... + x59) = 61 has no integer point: every attempt fails.
    const int n = 60;
    const Vec obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    const std::string types(n, 'B');
    auto ticks = [&](int attempts, int budgeted) {
        prepare(obj, lb, ub, types.c_str(), {Vec(n, 2.0)}, "E", {61});
        const outcome o = run(0, attempts, 1, budgeted);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.found, 0);
        return o.ticks;
    };
    const double budget = 0.1 * 0.02 * n;
    // Two attempts cost the same with or without a budget.
    EXPECT_EQ(ticks(2, 1), ticks(2, 0));
    const double capped = ticks(500, 1), free = ticks(500, 0);
    EXPECT_LT(capped, free / 2);
    EXPECT_LT(capped, budget + 3 * ticks(1, 0));
}

TEST_F(FixpropHeur, PrimalSolvePutsItsFiveParametersBack) {
    prepare({1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {3});
    const int ids[] = {1030, 1003, 1001, 1028};
    const int values[] = {0, 1, 2, 0};
    for (int k = 0; k < 4; ++k) param_set_int(env_, ids[k], values[k]);
    param_set_dbl(env_, 1127, 5000);
    int infeasible = -1;
    ASSERT_EQ(heur_lp_solve_primal(env_, node_lp(), &infeasible, 1.0), 0);
    EXPECT_EQ(infeasible, 1);  // x0 + x1 >= 3 over [0, 1]^2
    for (int k = 0; k < 4; ++k) EXPECT_EQ(param_int(env_, ids[k]), values[k]) << ids[k];
    EXPECT_EQ(param_dbl(env_, 1127), 5000);
}

TEST_F(FixpropHeur, TaskPreparationIsIdempotent) {
    lp_ = make_problem({1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1});
    ASSERT_EQ(mip_ext_create(env_, raw()), 0);
    ASSERT_EQ(bc_state_create(env_, raw(), 0, 0, nullptr), 0);
    mip_solve_state* s = raw()->mip->solve_state;
    ASSERT_EQ(bc_state_setup_root(env_, raw(), s), 0);
    ASSERT_EQ(heur_task_prepare(env_, raw(), s), 0);
    zlmlp* lp1 = raw()->copy2;
    search_controls* c1 = raw()->mip->controls;
    ASSERT_NE(lp1, nullptr);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(raw()->mip->node_desc, nullptr);
    // No indicators: no big-M rows.
    EXPECT_EQ(lp_num_rows(env_, lp1), 1);
    ASSERT_EQ(heur_task_prepare(env_, raw(), s), 0);
    EXPECT_EQ(raw()->copy2, lp1);
    EXPECT_EQ(raw()->mip->controls, c1);
    EXPECT_EQ(lp_num_rows(env_, lp1), 1);
    EXPECT_EQ(raw()->mip->solve_state, s);
}

TEST_F(FixpropHeur, RootTasksApplyOnlyWhereTheyShould) {
    // Binary feasibility: nothing on a general integer or an objective.
    struct skip_case {
        const char* types;
        Vec obj;
    } skips[] = {{"BI", {0, 0}}, {"BC", {0, 0}}, {"BB", {0, 1e-9}}};
    for (const skip_case& c : skips) {
        SCOPED_TRACE(c.types);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem(c.obj, {0, 0}, {1, 1}, c.types, {{1, 1}}, "G", {1});
        ASSERT_EQ(mip_ext_create(env_, raw()), 0);
        ASSERT_EQ(bc_state_create(env_, raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        ASSERT_EQ(root_task_binary_feasibility(env_, raw(), raw(), s), 0);
        EXPECT_EQ(raw()->copy2, nullptr) << "the copy was prepared";
        EXPECT_FALSE(inc_has_incumbent(s->incumbents));
    }
    // Fix-and-propagate: nothing with more than 95 % continuous columns.
    const int n = 40;
    Vec obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    std::string types(n, 'C');
    types[0] = 'B';
    mip_solve_state* s = prepare(obj, lb, ub, types.c_str(), {Vec(n, 1.0)}, "G", {1});
    ASSERT_EQ(root_task_fixprop(env_, raw(), raw(), s), 0);
    EXPECT_FALSE(inc_has_incumbent(s->incumbents));
    // With few continuous columns it finds the point, the node LP's bounds
    // are the global ones again afterwards.
    types.assign(n, 'B');
    s = prepare(obj, lb, ub, types.c_str(), {Vec(n, 1.0)}, "G", {1});
    ASSERT_EQ(root_task_fixprop(env_, raw(), raw(), s), 0);
    EXPECT_TRUE(inc_has_incumbent(s->incumbents));
    EXPECT_EQ(lp_bounds(false), Vec(s->global_lb, s->global_lb + n));
    EXPECT_EQ(lp_bounds(true), Vec(s->global_ub, s->global_ub + n));
    // Polish without incumbent values.
    s = prepare(obj, lb, ub, types.c_str(), {Vec(n, 1.0)}, "G", {1});
    EXPECT_EQ(root_task_polish(env_, raw(), raw(), s), ZLMERR_NO_INT_X);
}

}  // namespace
}  // namespace zelmo::heurtest

namespace zelmo::miptest {
namespace {

struct task_result {
    std::vector<double> x;
    double objective = 1e75, ticks = 0, polished = 1e75;
};

// One root task on a fresh root state of the model; polish its incumbent
// when asked.
task_result run_root_task(const std::string& path,
                          const std::function<int(zlmenv*, zlmlp*, mip_solve_state*)>& task, bool polish) {
    task_result r;
    int status = 0;
    ZLMENVptr api = ZLMopenZELMO(&status);
    auto* env = reinterpret_cast<zlmenv*>(api);
    ZLMLPptr h = ZLMcreateprob(api, &status, "task");
    EXPECT_EQ(ZLMreadcopyprob(api, h, path.c_str(), nullptr), 0);
    auto* lp = reinterpret_cast<zlmlp*>(h);
    EXPECT_EQ(chg_flush(env, lp), 0);
    if (lp->mip == nullptr) {
        EXPECT_EQ(mip_ext_create(env, lp), 0);
    }
    EXPECT_EQ(bc_state_create(env, lp, 0, 0, nullptr), 0);
    mip_solve_state* s = lp->mip->solve_state;
    EXPECT_EQ(bc_state_setup_root(env, lp, s), 0);
    double t0 = 0, t1 = 0;
    clk_get_dettime(env, &t0);
    EXPECT_EQ(task(env, lp, s), 0);
    clk_get_dettime(env, &t1);
    r.ticks = t1 - t0;
    if (inc_has_incumbent(s->incumbents)) {
        r.x.assign(static_cast<std::size_t>(lp->data->ncols), 0.0);
        EXPECT_EQ(inc_copy_x(env, s->incumbents, r.x.data()), 0);
        r.objective = inc_get_objective(s->incumbents);
        if (polish) {
            EXPECT_EQ(root_task_polish(env, lp, lp, s), 0);
            r.polished = inc_get_objective(s->incumbents);
        }
    }
    ZLMfreeprob(api, &h);
    ZLMcloseZELMO(&api);
    return r;
}

// The incumbent of a task passes the check against the model file and is
// no better than the optimum.
void expect_checked(const std::string& path, const miplib_model& m, const task_result& a) {
    const mip_answer check = mip_check_answer_file(path, a.x);
    EXPECT_TRUE(check.ok) << check.fault;
    EXPECT_NEAR(check.objective, a.objective, 1e-6 * std::max(1.0, std::fabs(a.objective)));
    EXPECT_GE(a.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
}

// The fix-and-propagate task on the pure binary MIPLIB models: the
// incumbents pass the check against the model read from its file and
// repeat exactly, ticks included; polishing them never makes them worse.
TEST(FixpropMiplib, RootTaskIncumbentsAreCheckedAndRepeat) {
    const std::vector<miplib_model> models =
        miplib_models({"p0033", "p0201", "p0282", "lseu", "mod008", "stein27", "enigma"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int found = 0;
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        auto task = [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return root_task_fixprop(env, lp, lp, s); };
        const task_result a = run_root_task(path, task, true), b = run_root_task(path, task, true);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.polished, b.polished);
        if (a.x.empty()) continue;
        ++found;
        expect_checked(path, m, a);
        EXPECT_LE(a.polished, a.objective);
    }
    EXPECT_GE(found, 3);
}

// The bound-point task, both directions, on models with general integers
// and continuous columns: what it finds passes the check and repeats.
TEST(FixpropMiplib, BoundPointTaskIncumbentsAreCheckedAndRepeat) {
    const std::vector<miplib_model> models = miplib_models({"gesa2", "gesa3", "rgn", "misc06", "p2756", "qnet1"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int found = 0;
    for (const miplib_model& m : models) {
        for (const int direction : {-1, 1}) {
            SCOPED_TRACE(m.name + (direction < 0 ? " lower" : " upper"));
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            auto task = [direction](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
                return root_task_bound_point(env, lp, lp, s, direction);
            };
            const task_result a = run_root_task(path, task, false), b = run_root_task(path, task, false);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.ticks, b.ticks);
            if (a.x.empty()) continue;
            ++found;
            expect_checked(path, m, a);
        }
    }
    EXPECT_GE(found, 1);
}

}  // namespace
}  // namespace zelmo::miptest
