// Reduced-cost strength, node tightening and cutoff thresholds: the exact
// cases of the rules, a brute-force check that no integer point below the
// cutoff is ever cut off, and the known optimal solutions of MIPLIB 3
// surviving the root thresholds at the optimal objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/reduced_cost.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/queries.hpp"
#include "runtime/arena.hpp"

namespace zelmo::heurtest {
namespace {

// A small pure-integer model of four columns (binary where the range is
// 1) and two rows, drawn from rng, with its optimum by enumeration (1e75
// when it has no point) and the objective of any point.
struct drawn_mip {
    Vec obj, lb, ub;
    std::string types;
    std::vector<Vec> rows;
    Vec rhs{3, -2};
    std::string sense = "LG";
    double opt = 1e75;
    double value(const Vec& x) const {
        double f = 0;
        for (std::size_t j = 0; j < x.size(); ++j) f += obj[j] * x[j];
        return f;
    }
    // Calls fn with every integer point of the model and its objective.
    template <class Fn>
    void each_feasible(Fn fn) const {
        each_point(lb, ub, [&](const Vec& x) {
            if (satisfies(rows, sense, rhs, x, 1e-9)) fn(x, value(x));
        });
    }
};

drawn_mip draw_mip(std::mt19937& rng) {
    std::uniform_int_distribution<int> coef(-4, 4), cost(-6, 9), hi(1, 3);
    const int n = 4;
    drawn_mip m;
    m.obj.assign(n, 0);
    m.lb.assign(n, 0);
    m.ub.assign(n, 0);
    m.types.assign(n, 'I');
    for (int j = 0; j < n; ++j) {
        m.obj[j] = cost(rng);
        m.ub[j] = hi(rng);
        if (m.ub[j] == 1) m.types[j] = 'B';
    }
    m.rows.assign(2, Vec(n));
    for (auto& r : m.rows)
        for (double& a : r) a = coef(rng);
    m.each_feasible([&](const Vec&, double f) { m.opt = std::min(m.opt, f); });
    return m;
}

class ReducedCost : public BranchTest {
protected:
    // The search set up on m with the cutoff a little above its optimum
    // (by 0.25, 1.25 or 2.25 as the trial goes); returns that cutoff.
    double search_with_cutoff(const drawn_mip& m, int trial) {
        const double cutoff = m.opt + 0.25 + (trial % 3);
        EXPECT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, cutoff), 0);
        lp_ = make_problem(m.obj, m.lb, m.ub, m.types.c_str(), m.rows, m.sense, m.rhs);
        attach_search();
        return cutoff;
    }
};

TEST_F(ReducedCost, NodeTighteningFixesBinariesAboveTheGapAndBoundsIntegersWithinIt) {
    // min 5 x0 + 2 x1 - 2 x2 with x0 binary, x1, x2 integers in [0, 10]
    // and a row that never binds: x0 and x1 sit at 0, x2 at 10, with
    // reduced costs 5, 2 and 2.
    struct tcase {
        const char* name;
        double gap;
        double lb[3], ub[3];
        int changes;
    } const cases[] = {
        {"gap 4.9999 fixes the binary", 4.9999, {0, 0, 8}, {0, 2, 10}, 3},
        {"gap 5 does not: strength must exceed it", 5, {0, 0, 8}, {1, 2, 10}, 2},
        {"gap 7: floor(3.5 + EPINT) = 3 and ceil(10 - 3.5 - EPINT) = 7", 7, {0, 0, 7}, {1, 3, 10}, 2},
        {"gap 1: the integers lose all but their bound", 1, {0, 0, 10}, {0, 0, 10}, 3},
        {"gap 30 changes nothing", 30, {0, 0, 0}, {1, 10, 10}, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        lp_ = make_problem({5, 2, -2}, {0, 0, 0}, {1, 10, 10}, "BII", {{1, 1, 1}}, "G", {-1});
        attach_search();
        solve_node();
        node_bdlist_clear(controls_->bounds_first);
        ASSERT_EQ(branch_rc_tighten_node(env_, node_lp(), state_, nullptr, "BII", controls_, c.gap), 0);
        const std::vector<double> lb = node_lb(), ub = node_ub();
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(lb[j], c.lb[j]) << j;
            EXPECT_EQ(ub[j], c.ub[j]) << j;
        }
        EXPECT_EQ(node_bdlist_count(controls_->bounds_first), c.changes);
        EXPECT_EQ(node_lp()->status != ZLM_STAT_OPTIMAL, c.changes > 0);
        ZLMfreeprob(api_, &lp_);
    }
}

TEST_F(ReducedCost, MissingWorkArraysOrDualsLeaveTheNodeAlone) {
    lp_ = make_problem({5, 2}, {0, 0}, {1, 10}, "BI", {{1, 1}}, "G", {-1});
    attach_search();
    // No solution yet: nothing to do.
    EXPECT_EQ(branch_rc_tighten_node(env_, node_lp(), state_, nullptr, "BI", controls_, 0.5), 0);
    EXPECT_EQ(branch_rc_root_thresholds(env_, raw(), node_lp(), state_, controls_), 0);
    EXPECT_EQ(branch_rc_node_thresholds(env_, raw(), node_lp(), controls_, nullptr, state_), 0);
    solve_node();
    wbuf_cache* cache = controls_->scratch;
    controls_->scratch = nullptr;
    EXPECT_EQ(branch_rc_tighten_node(env_, node_lp(), state_, nullptr, "BI", controls_, 0.5), ZLMERR_NO_MEMORY);
    EXPECT_EQ(branch_rc_root_thresholds(env_, raw(), node_lp(), state_, controls_), ZLMERR_NO_MEMORY);
    controls_->scratch = cache;
    EXPECT_EQ(node_ub(), (std::vector<double>{1, 10}));
    EXPECT_EQ(node_bdlist_count(controls_->bounds_first), 0);
    EXPECT_EQ(state_->cutoff_table->updates, 0);
}

TEST_F(ReducedCost, ImplicationsPassTheirCostToBinaries) {
    // min 0.001 x0 + x1 with x0 binary, x1 continuous in [0, 10], and the
    // implication "x0 = 1 implies x1 >= 4": x1 sits at 0 with reduced cost
    // 1, so x0 = 1 costs 4 beyond its own 0.001.
    lp_ = make_problem({0.001, 1}, {0, 0}, {1, 10}, "BC", {{1, 1}}, "G", {-1});
    attach_search();
    implication_table* impl = nullptr;
    ASSERT_EQ(impl_create(env_, &impl, 1, 2), 0);
    ASSERT_EQ(impl_add(env_, impl, nullptr, nullptr, 0, 1, 4.0, 'C', 'L', 1, -1), 0);
    bc_part_set_impl_table(env_, state_, impl);
    solve_node();
    std::vector<double> strength(2), target(2);
    ASSERT_EQ(branch_rc_strength(env_, node_lp(), state_, controls_, "BC", strength.data(), nullptr, target.data()), 0);
    EXPECT_NEAR(strength[1], 1, 1e-9);
    EXPECT_NEAR(strength[0], 4.001, 1e-8);
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], 0);
    // The node fixes x0 at 0 once the gap is below 4.
    ASSERT_EQ(branch_rc_tighten_node(env_, node_lp(), state_, nullptr, "BC", controls_, 3.9), 0);
    EXPECT_EQ(node_ub()[0], 0);
}

// Every integer point of the node's box that satisfies the rows and has
// objective below the cutoff must survive the node's tightening, and the
// global bounds after the root thresholds and the cutoff fixing.
TEST_F(ReducedCost, NoFixingEverCutsOffAPointBelowTheCutoff) {
    std::mt19937 rng(75);
    int tightened = 0, fixed_globally = 0, checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const drawn_mip m = draw_mip(rng);
        const int n = static_cast<int>(m.obj.size());
        if (m.opt >= 1e75) continue;
        const double cutoff = search_with_cutoff(m, trial);
        solve_node();
        const double z = controls_->node_objective;
        // Every other trial also prices the binaries basic at a bound.
        ASSERT_EQ(branch_rc_root_thresholds(env_, raw(), node_lp(), state_, controls_, trial % 2), 0);
        ASSERT_EQ(branch_rc_tighten_node(env_, node_lp(), state_, nullptr, m.types.c_str(), controls_, cutoff - z), 0);
        const Vec nlb = node_lb(), nub = node_ub();
        m.each_feasible([&](const Vec& x, double f) {
            if (f >= cutoff - 1e-7) return;
            ++checked;
            for (int j = 0; j < n; ++j) {
                EXPECT_GE(x[j], nlb[j]) << "trial " << trial << " node, column " << j;
                EXPECT_LE(x[j], nub[j]) << "trial " << trial << " node, column " << j;
                EXPECT_GE(x[j], state_->global_lb[j]) << "trial " << trial << " global, column " << j;
                EXPECT_LE(x[j], state_->global_ub[j]) << "trial " << trial << " global, column " << j;
            }
        });
        for (int j = 0; j < n; ++j) {
            tightened += nlb[j] > m.lb[j] || nub[j] < m.ub[j];
            fixed_globally += state_->global_lb[j] > m.lb[j] || state_->global_ub[j] < m.ub[j];
        }
        ZLMfreeprob(api_, &lp_);
    }
    // The check is only worth something if fixings happened.
    EXPECT_GT(tightened, 10);
    EXPECT_GT(fixed_globally, 10);
    EXPECT_GT(checked, 50);
}

// The node's reduced-cost reduction: with the cutoff 4.9999 above the node
// objective the binary at 0 (reduced cost 5) is fixed there and the
// integers keep what the gap allows, the relaxation stays solved and asks
// for no second solve; the populate modes (hidden 2112 at 0) and node
// tightening switched off (hidden 2091 at 0) leave the node alone.
TEST_F(ReducedCost, NodeReductionTightensTheNodeAndKeepsItsSolve) {
    struct reduce_case {
        const char* name;
        int param, value;
        double ub0;
    } const cases[] = {
        {"at the defaults", 2091, 1, 0},
        {"populate modes", 2112, 0, 1},
        {"node tightening off", 2091, 0, 1},
    };
    for (const reduce_case& c : cases) {
        SCOPED_TRACE(c.name);
        lp_ = make_problem({5, 2, -2}, {0, 0, 0}, {1, 10, 10}, "BII", {{1, 1, 1}}, "G", {-1});
        ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, -20 + 4.9999), 0);
        ASSERT_EQ(ZLMsetintparam(api_, c.param, c.value), 0);
        attach_search();
        solve_node();
        ASSERT_NEAR(controls_->node_objective, -20, 1e-9);
        int changed = -1;
        ASSERT_EQ(node_redcost_reduce(env_, state_, raw(), node_lp(), controls_, "BII", &changed), 0);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(node_lp()->status, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(node_ub()[0], c.ub0);
        ZLMfreeprob(api_, &lp_);
        ASSERT_EQ(ZLMsetintparam(api_, c.param, 1), 0);
        ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, 1e75), 0);
    }
}

// A clique passes a nonbasic binary's reduced cost on to the binaries it
// excludes: with x0 at 0 at reduced cost 3 and the clique {not x0, x1}
// (x1 = 1 forces x0 = 1), the basic x1 takes target 0 and strength 3, so
// the root records a threshold for it; without the clique it records none.
TEST_F(ReducedCost, CliquesPassTheirCostToBasicBinaries) {
    for (const bool with_clique : {false, true}) {
        SCOPED_TRACE(with_clique ? "with the clique" : "without a clique");
        // min 3 x0 + x1 + 2 x2 with x0, x1 binary, x2 in [0, 1] and
        // x1 + x2 >= 0.5: x0 sits at 0, x1 is basic at 0.5.
        lp_ = make_problem({3, 1, 2}, {0, 0, 0}, {1, 1, 1}, "BBC", {{0, 1, 1}}, "G", {0.5});
        attach_search();
        if (with_clique) {
            ASSERT_EQ(clq_create(env_, &state_->root_cliques, 3, 1, nullptr), 0);
            const std::int32_t literals[] = {-1, 2};
            ASSERT_EQ(clq_add_clique(env_, state_->root_cliques, 2, literals, kCliqueFromRow, nullptr, nullptr), 0);
        }
        solve_node();
        ASSERT_EQ(node_lp()->solution->vstat[1], kBasic);
        std::vector<double> strength(3), target(3);
        ASSERT_EQ(branch_rc_strength(env_, node_lp(), state_, controls_, "BBC", strength.data(), nullptr, target.data()),
                  0);
        EXPECT_NEAR(strength[0], 3, 1e-9);
        EXPECT_EQ(target[0], 0);
        EXPECT_NEAR(strength[1], with_clique ? 3 : 0, 1e-9);
        EXPECT_EQ(target[1], with_clique ? 0 : kRcNoTarget);
        ASSERT_EQ(branch_rc_root_thresholds(env_, raw(), node_lp(), state_, controls_), 0);
        const cutoff_fixing_table* t = state_->cutoff_table;
        if (with_clique) {
            EXPECT_NEAR(t->threshold[1], controls_->node_objective + 3, 1e-9);
            EXPECT_EQ(t->target[1], 0);
        } else {
            EXPECT_EQ(t->threshold[1], kCftNone);
        }
        ZLMfreeprob(api_, &lp_);
    }
}

// A clique that holds both literals of one column ({not x0, x0} says only
// that x0 is binary) passes nothing to that column: making x0 true costs
// its reduced cost once. Counted twice, x0's threshold reached 16 over an
// LP of 10 whose x0 = 1 road still held a point of 13, and a cutoff of
// 14.85 fixed x0 at 0, with every optimum. A clique of x0 with another
// column still passes x0's cost to it.
TEST_F(ReducedCost, ACliqueOfBothLiteralsOfAColumnPassesItsCostOnlyOnce) {
    struct {
        const char* name;
        std::vector<std::int32_t> literals;
        double strength0, strength1;
    } const cases[] = {
        {"no clique", {}, 3, 0},
        {"not x0 with x0", {-1, 1}, 3, 0},
        {"not x0 with x1", {-1, 2}, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // min 3 x0 + x1 + 2 x2 with x0, x1 binary, x2 in [0, 1] and
        // x1 + x2 >= 0.5: x0 sits at 0 with reduced cost 3.
        lp_ = make_problem({3, 1, 2}, {0, 0, 0}, {1, 1, 1}, "BBC", {{0, 1, 1}}, "G", {0.5});
        attach_search();
        if (!c.literals.empty()) {
            ASSERT_EQ(clq_create(env_, &state_->root_cliques, 3, 1, nullptr), 0);
            ASSERT_EQ(clq_add_clique(env_, state_->root_cliques, static_cast<std::int32_t>(c.literals.size()),
                                     c.literals.data(), kCliqueFromRow, nullptr, nullptr),
                      0);
        }
        solve_node();
        ASSERT_EQ(node_lp()->solution->vstat[0], kAtLower);
        std::vector<double> strength(3), target(3);
        ASSERT_EQ(branch_rc_strength(env_, node_lp(), state_, controls_, "BBC", strength.data(), nullptr, target.data()),
                  0);
        EXPECT_NEAR(strength[0], c.strength0, 1e-9);
        EXPECT_NEAR(strength[1], c.strength1, 1e-9);
        ZLMfreeprob(api_, &lp_);
    }
}

// The same model at a node with the cutoff 2.9 above its objective: x0
// (reduced cost 3) is fixed at 0 where it sits; the clique would fix x1 at
// 0 too, but x1 is basic at 0.5, and a node that kept its solve with its
// point off its bounds met itself in its branching. x1 is left to the
// branching, the point stays on the node's bounds and the solve stays.
TEST_F(ReducedCost, NodeReductionLeavesABasicFractionToTheBranching) {
    for (const bool with_clique : {false, true}) {
        SCOPED_TRACE(with_clique ? "with the clique" : "without a clique");
        lp_ = make_problem({3, 1, 2}, {0, 0, 0}, {1, 1, 1}, "BBC", {{0, 1, 1}}, "G", {0.5});
        ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, 0.5 + 2.9), 0);
        attach_search();
        if (with_clique) {
            ASSERT_EQ(clq_create(env_, &state_->root_cliques, 3, 1, nullptr), 0);
            const std::int32_t literals[] = {-1, 2};
            ASSERT_EQ(clq_add_clique(env_, state_->root_cliques, 2, literals, kCliqueFromRow, nullptr, nullptr), 0);
        }
        solve_node();
        ASSERT_NEAR(controls_->node_objective, 0.5, 1e-9);
        ASSERT_EQ(node_lp()->solution->vstat[1], kBasic);
        int changed = -1;
        ASSERT_EQ(node_redcost_reduce(env_, state_, raw(), node_lp(), controls_, "BBC", &changed), 0);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(node_lp()->status, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(node_ub(), (std::vector<double>{0, 1, 1}));
        std::vector<double> x(3);
        ASSERT_EQ(lp_get_x(env_, node_lp(), x.data(), 0, 2), 0);
        const std::vector<double> lb = node_lb(), ub = node_ub();
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(x[k], lb[k] - 1e-9) << k;
            EXPECT_LE(x[k], ub[k] + 1e-9) << k;
        }
        ZLMfreeprob(api_, &lp_);
        ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, 1e75), 0);
    }
}

// What a node proves for the whole problem: at nodes that fix one column
// (as a branching does), the thresholds raised from the node's reduced
// costs and the fixings they give at the cutoff never exclude an integer
// point below the cutoff. A column the node fixed may gain by leaving its
// bound in either direction; a bound that counted only the rise of columns
// pushed back to their global range proved too much and cut off optima.
TEST_F(ReducedCost, NodeThresholdsHoldOverTheWholeProblem) {
    std::mt19937 rng(31);
    int fixed_globally = 0, checked = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const drawn_mip m = draw_mip(rng);
        const int n = static_cast<int>(m.obj.size());
        if (m.opt >= 1e75) continue;
        const double cutoff = search_with_cutoff(m, trial);
        // The node: column k fixed at one of its values.
        const int k = trial % n;
        const double v = static_cast<double>((trial / n) % (static_cast<int>(m.ub[k]) + 1));
        node_lp_set_lb(env_, node_lp(), k, v);
        node_lp_set_ub(env_, node_lp(), k, v);
        double z = 0;
        ASSERT_EQ(node_solve_relaxation(env_, state_, node_lp(), raw()->mip, nullptr, m.types.c_str(), 2, nullptr,
                                        nullptr, nullptr, &z, nullptr),
                  0);
        if (node_lp()->status == ZLM_STAT_OPTIMAL) {
            controls_->node_objective = z;
            // A fixed column's dual value reads the same at either bound: the
            // node relaxations of the search give it at the bound it was
            // fixed at, whatever its sign. The flipped form is that one.
            lp_solution* sol = node_lp()->solution;
            if (sol->vstat[k] == kAtLower || sol->vstat[k] == kAtUpper) {
                sol->vstat[k] = sol->vstat[k] == kAtLower ? kAtUpper : kAtLower;
                sol->dj[k] = -sol->dj[k];
            }
            ASSERT_EQ(branch_rc_node_thresholds(env_, raw(), node_lp(), controls_, nullptr, state_), 0);
            m.each_feasible([&](const Vec& x, double f) {
                if (f >= cutoff - 1e-7) return;
                ++checked;
                for (int j = 0; j < n; ++j) {
                    EXPECT_GE(x[j], state_->global_lb[j]) << "trial " << trial << ", column " << j;
                    EXPECT_LE(x[j], state_->global_ub[j]) << "trial " << trial << ", column " << j;
                }
            });
            for (int j = 0; j < n; ++j)
                fixed_globally += state_->global_lb[j] > m.lb[j] || state_->global_ub[j] < m.ub[j];
        }
        ZLMfreeprob(api_, &lp_);
    }
    EXPECT_GT(fixed_globally, 10);
    EXPECT_GT(checked, 50);
}

// With the binaries basic at a bound priced by their tableau rows as well
// (basic 1), the thresholds still hold at each published optimum.
TEST_F(ReducedCost, RootThresholdsKeepTheKnownOptimaOfMiplib) {
    int models = 0;
    int recorded[2] = {0, 0};  // thresholds known, without and with the basic binaries
    for (const char* name : {"p0033", "p0201", "p0282", "lseu", "mod008", "stein27", "egout", "flugpl", "bell3a",
                             "gt2", "rgn", "vpm1", "khb05250", "misc03", "fixnet6", "vpm2"}) {
        for (const int basic : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (basic != 0 ? ", basic binaries" : ""));
            Vec x;
            double optimum = 0;
            if (!read_miplib(name, &x, &optimum)) {
                GTEST_SKIP() << "needs ../shared/data/miplib3";
            }
            const double cutoff = optimum + 1e-6 * std::max(1.0, std::fabs(optimum));
            ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, cutoff), 0);
            attach_search();
            solve_node();
            const std::int32_t n = raw()->data->ncols;
            ASSERT_EQ(branch_rc_root_thresholds(env_, raw(), node_lp(), state_, controls_, basic), 0);
            int moved = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                EXPECT_GE(x[j], state_->global_lb[j] - 1e-6) << raw()->data->colname[j];
                EXPECT_LE(x[j], state_->global_ub[j] + 1e-6) << raw()->data->colname[j];
                moved += state_->global_ub[j] - state_->global_lb[j] < 1e-10;
            }
            // The solution's objective is above every threshold it violates.
            const cutoff_fixing_table* t = state_->cutoff_table;
            for (std::int32_t j = 0; j < n; ++j) {
                if (t->threshold[j] > kCftNone && std::fabs(x[j] - t->target[j]) > 1e-6) {
                    EXPECT_LE(t->threshold[j], cutoff) << raw()->data->colname[j];
                }
                recorded[basic] += t->threshold[j] > kCftNone;
            }
            RecordProperty(std::string(name) + (basic != 0 ? "_basic" : ""), moved);
            ++models;
            ZLMfreeprob(api_, &lp_);
            ASSERT_EQ(ZLMsetdblparam(api_, ZLM_PARAM_CUTUP, 1e75), 0);
        }
    }
    EXPECT_GT(models, 0);
    // The tableau rows add levels that the reduced costs do not give.
    EXPECT_GT(recorded[1], recorded[0]);
}

}  // namespace
}  // namespace zelmo::heurtest
