// Variable selection on solved node LPs: the infeasibility rules and their
// ties, the direction settings, the children written, the integer limit,
// the priority filter, the product score band and the one-step penalties.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/change_cache.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

class SelectVar : public MipTest {
protected:
    // Integer columns in [0, 1e10], rows x_j <= rhs[j] and costs cost[j] < 0:
    // the LP optimum is x = rhs, each column basic in its own row.
    void build(const std::vector<double>& rhs, std::vector<double> cost = {}, std::string sense = "",
               bool primal = false) {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "node");
        const int n = static_cast<int>(rhs.size());
        if (cost.empty()) cost.assign(rhs.size(), -1.0);
        types_.assign(rhs.size(), 'I');
        const std::vector<double> lb(rhs.size(), 0.0), ub(rhs.size(), 1e10);
        // The node LP itself carries no types: the search passes them.
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, cost.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        std::vector<int> beg(rhs.size()), ind(rhs.size());
        const std::vector<double> val(rhs.size(), 1.0);
        if (sense.empty()) sense.assign(rhs.size(), 'L');
        for (int j = 0; j < n; ++j) beg[j] = ind[j] = j;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, n, n, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(primal ? lpopt_solve_primal(raw_env(), raw(), nullptr) : lpopt_solve_dual(raw_env(), raw(), nullptr),
                  0);
        if (raw()->mip == nullptr) { ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0); }
        ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
        search_controls* c = controls();
        std::int32_t count = 0;
        ASSERT_EQ(node_fractional_summary(raw_env(), raw(), types_.data(), 1, &count, &c->infeas_sum, 1e-6, c->cand,
                                          c->cand_value),
                  0);
        c->frac_count = count;
        c->ind_count = 0;
        ASSERT_EQ(lp_get_x(raw_env(), raw(), c->node_x, 0, n - 1), 0);
        ASSERT_EQ(lp_get_objval(raw_env(), raw(), &c->node_objective), 0);
    }
    search_controls* controls() const { return raw()->mip->controls; }

    int select(mip_solve_state* state = nullptr) {
        floor_ = 0;
        return branch_select_var(raw_env(), state, raw(), raw()->mip, types_.data(), nullptr, 2.0, nullptr, &inc_,
                                 &floor_, &best_, &decided_, 0, 1, 100, &controls()->branch_children,
                                 &controls()->cb_child_capacity, &nchildren_);
    }
    const branch_child& child(int k) const { return controls()->branch_children[k]; }

    std::string types_;
    double inc_ = -1, best_ = 0;
    std::int32_t floor_ = 0, nchildren_ = -1;
    int decided_ = -1;
};

TEST_F(SelectVar, InfeasibilityRulesAndDirections) {
    struct tcase {
        const char* what;
        std::vector<double> rhs;
        int rule, brdir;
        int column;
        char first;
        double score;
    };
    const tcase cases[] = {
        {"max: the most fractional", {2.3, 4.7, 1.5}, 1, 0, 2, 'D', 0.5},
        {"max: 0.3 and 0.7 tie, the earlier wins", {2.3, 4.7}, 1, 0, 0, 'D', 0.3},
        {"min, automatic: nearest an integer beyond 0.01", {2.3, 4.7, 1.5}, -1, 0, 0, 'D', 0.7},
        {"min, automatic: all within 0.01 still choose", {3.005, 4.992, 7.004}, -1, 0, 2, 'D', 0.996},
        {"min, up: the largest fraction, up first", {2.3, 4.7, 1.5}, -1, 1, 1, 'U', 0.7},
        {"min, down: the smallest fraction", {2.3, 4.7, 1.5}, -1, -1, 0, 'D', 0.7},
        {"max with up: the up child first", {2.3, 4.7, 1.5}, 1, 1, 2, 'U', 0.5},
        // With nothing measured the pseudo-cost rule takes the most
        // fractional column; its estimate step is its own (below).
        {"pseudo-costs without a table: the most fractional", {2.3, 4.7, 1.5}, 2, 0, 2, 'D', 0.5},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        build(tc.rhs);
        search_controls* c = controls();
        c->s.var_select = tc.rule;
        c->s.branch_dir = tc.brdir;
        c->s.int_tol_cur = 1e-5;
        c->next_seqnum = 10;
        // The infeasibility rules step the estimate by the infeasibility
        // times the factor; the pseudo-cost rule by a millionth of |z| + 1
        // per candidate plus their smaller pseudo-costs, none here.
        const double step = tc.rule == 2 ? (std::fabs(c->node_objective) + 1.0) * 1e-6 * c->frac_count
                                         : c->infeas_sum * 2.0;
        ASSERT_EQ(select(), 0);
        ASSERT_EQ(nchildren_, 2);
        EXPECT_NEAR(best_, tc.score, 1e-12);
        EXPECT_EQ(decided_, 0);
        EXPECT_DOUBLE_EQ(inc_, step);
        if (tc.rule == 2) { EXPECT_NEAR(inc_, 9.5e-6 * 3, 1e-15); }  // z = -8.5
        const branch_child& first = child(0);
        const branch_child& second = child(1);
        EXPECT_EQ(first.kind, tc.first);
        EXPECT_EQ(second.kind, tc.first == 'U' ? 'D' : 'U');
        for (const branch_child* ch : {&first, &second}) {
            EXPECT_EQ(ch->column, tc.column);
            EXPECT_EQ(ch->set_index, -1);
            EXPECT_DOUBLE_EQ(ch->value, tc.rhs[tc.column]);
            // The down child's sequence number is drawn first.
            EXPECT_EQ(ch->seqnum, ch->kind == 'D' ? 10 : 11);
            EXPECT_GE(ch->estimate, c->node_objective);
        }
        // The rule and the working tolerance are as they were.
        EXPECT_EQ(c->s.var_select, tc.rule);
        EXPECT_EQ(c->s.int_tol_cur, 1e-5);
    }
}

TEST_F(SelectVar, ValueBeyondTheIntegerLimit) {
    struct tcase {
        double value;
        int status;
    };
    for (const tcase& tc : {tcase{2.2e9 + 0.5, -ZLMERR_INT_TOO_BIG}, tcase{2.1e9 - 0.5, 0}}) {
        SCOPED_TRACE(tc.value);
        errors_.clear();
        build({tc.value});
        controls()->s.var_select = 1;
        controls()->s.int_tol_cur = 1e-5;
        EXPECT_EQ(select(), tc.status);
        EXPECT_EQ(controls()->s.var_select, 1);
        EXPECT_EQ(controls()->s.int_tol_cur, 1e-5);
        if (tc.status != 0) {
            EXPECT_EQ(nchildren_, 0);
            EXPECT_NE(errors_.find("Magnitude of variable x1: 2.2e+09 exceeds integer limit 2100000000"),
                      std::string::npos)
                << errors_;
        } else {
            EXPECT_EQ(nchildren_, 2);
        }
    }
}

TEST_F(SelectVar, PseudoReducedCosts) {
    // Rows x_j <= rhs with costs -1: each row's price makes lowering its
    // column cost 1 per unit more, so the estimates favour the candidate
    // with the larger down move and more balanced product: x1 at 4.5.
    build({2.3, 4.5});
    search_controls* c = controls();
    c->s.var_select = 4;
    ASSERT_EQ(select(), 0);
    ASSERT_EQ(nchildren_, 2);
    EXPECT_EQ(child(0).column, 1);
    EXPECT_EQ(child(0).kind, 'D');  // f = 0.5 with equal pseudo-costs goes down
    double sum = 0.0;
    for (int i = 0; i < c->frac_count; ++i) sum += std::min(c->down_score[i], c->up_score[i]);
    EXPECT_NEAR(inc_, (std::fabs(c->node_objective) + 1.0) * 1e-6 * 2 + sum, 1e-15);
    EXPECT_GT(best_, 0.0);
    for (int i = 0; i < c->frac_count; ++i) EXPECT_LE(branch_product_score(c->down_score[i], c->up_score[i]), best_);
}

TEST_F(SelectVar, NoCandidateWritesNoChildren) {
    build({2.0, 3.0});
    controls()->s.var_select = 1;
    controls()->infeas_sum = 0.0;
    ASSERT_EQ(select(), 0);
    EXPECT_EQ(nchildren_, 0);
    EXPECT_EQ(best_, -1e75);
    EXPECT_EQ(inc_, 0.0);
}

TEST_F(SelectVar, PriorityFilter) {
    // Candidates are columns here (the problem is not solved): three
    // fractional ones, then two indicator ones.
    struct tcase {
        const char* what;
        std::vector<int> prio;  // by column 0..4
        int floor, nind;
        int want_frac, want_ind, want_floor;
        std::vector<int> front;
    };
    const tcase cases[] = {
        {"a floor above every priority keeps nothing", {1, 4, 2, 0, 3}, 5, 2, 0, 0, 5, {}},
        {"the top fractional ones, moved to the front", {1, 4, 4, 0, 3}, 0, 2, 2, 0, 4, {1, 2}},
        {"equal tops: the fractional ones win", {1, 4, 2, 4, 0}, 0, 2, 1, 0, 4, {1}},
        {"indicators above", {1, 2, 2, 0, 3}, 0, 2, 0, 1, 3, {4}},
    };
    const ind_table* table = reinterpret_cast<const ind_table*>(&cases);  // only tested for presence
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<std::int32_t> cand = {0, 1, 2, 3, 4};
        std::vector<double> value = {0.1, 0.2, 0.3, 0.4, 0.5}, down(5, 0.0), up(5, 0.0);
        std::int32_t nf = 3, ni = tc.nind, floor = tc.floor;
        branch_priority_filter(raw(), table, &ni, tc.prio.data(), cand.data(), value.data(), down.data(), up.data(),
                               &nf, &floor, nullptr);
        EXPECT_EQ(nf, tc.want_frac);
        EXPECT_EQ(ni, tc.want_ind);
        EXPECT_EQ(floor, tc.want_floor);
        for (std::size_t k = 0; k < tc.front.size(); ++k) {
            EXPECT_EQ(cand[k], tc.front[k]);
            EXPECT_DOUBLE_EQ(value[k], 0.1 * (tc.front[k] + 1));  // values move with their candidates
        }
    }
}

TEST(BranchScore, ProductAndNearTieBand) {
    EXPECT_DOUBLE_EQ(branch_product_score(-3.0, 2.0), 1e-6 * (2.0 + 1e-6));
    EXPECT_DOUBLE_EQ(branch_product_score(1.0, 1.0), (1.0 + 1e-6) * (1.0 + 1e-6));
    const double band = branch_tie_threshold(1.0);
    EXPECT_DOUBLE_EQ(band, 0.9 - 1.002001e-6);
    EXPECT_GE(0.95, band);
    EXPECT_LT(0.8, band);
}

// A primal run leaves the head unnamed, so the fractional candidates are
// columns: read as basic positions they named no column (-1) and the
// child estimates read outside the matrix (a crash on a small mixed MIP).
TEST_F(SelectVar, CandidatesOfAPrimalRunAreColumns) {
    for (const bool primal : {false, true}) {
        SCOPED_TRACE(primal ? "primal" : "dual");
        build({3, 2.5, 4, 1.5}, {}, "", primal);
        search_controls* c = controls();
        ASSERT_EQ(c->frac_count, 2);
        std::vector<std::int32_t> cols;
        for (int k = 0; k < 2; ++k) cols.push_back(branch_cand_column(raw(), c->cand[k]));
        std::sort(cols.begin(), cols.end());
        EXPECT_EQ(cols, (std::vector<std::int32_t>{1, 3}));
        EXPECT_EQ(select(), 0);
        ASSERT_EQ(nchildren_, 2);
        EXPECT_TRUE(child(0).column == 1 || child(0).column == 3) << child(0).column;
    }
}

TEST_F(SelectVar, PenaltiesFromTheTableau) {
    // Column 0 (cost -2) pushed down from 2.3 gives up 2 per unit through
    // its row's slack; pushed up it meets its row: no step (1e75).
    build({2.3, 4.5}, {-2.0, -1.0});
    search_controls* c = controls();
    double down[2] = {-1, -1}, up[2] = {-1, -1};
    sb_tableau_rows(raw_env(), raw(), c->frac_count, c->cand, c->cand_value, down, up, 1e-5);
    for (int k = 0; k < 2; ++k) {
        const std::int32_t j = branch_cand_column(raw(), c->cand[k]);
        EXPECT_NEAR(down[k], c->cand_value[k] * (j == 0 ? 2.0 : 1.0), 1e-9);
        EXPECT_GE(up[k], 1e70);
    }
    // Rows x_j >= rhs with positive costs: the mirror image.
    build({2.3, 4.5}, {2.0, 1.0}, "GG");
    c = controls();
    sb_tableau_rows(raw_env(), raw(), c->frac_count, c->cand, c->cand_value, down, up, 1e-5);
    for (int k = 0; k < 2; ++k) {
        const std::int32_t j = branch_cand_column(raw(), c->cand[k]);
        EXPECT_GE(down[k], 1e70);
        EXPECT_NEAR(up[k], (1.0 - c->cand_value[k]) * (j == 0 ? 2.0 : 1.0), 1e-9);
    }
    // A fraction at the tolerance, and a problem without a solution, give 0.
    const double at_tol = 1e-5;
    sb_tableau_rows(raw_env(), raw(), 1, c->cand, &at_tol, down, up, 1e-5);
    EXPECT_EQ(down[0], 0.0);
    EXPECT_EQ(up[0], 0.0);
    const std::int32_t pos = 0;
    const double f = 0.5;
    sb_tableau_rows(raw_env(), reinterpret_cast<zlmlp*>(make_problem()), 1, &pos, &f, down, up, 1e-5);
    EXPECT_EQ(down[0], 0.0);
}

// Without a basis (the relaxation of a quadratic objective) the estimates
// of indicator candidates are 0 like those of the tableau: the pseudo-cost
// rule copied what its arrays last held into the children's estimates, and
// a child past the cutoff was dropped (a least-squares relaxation ended
// at node 1 reported optimal with its gap at 100 %).
TEST_F(SelectVar, ImplicationEstimatesWithoutABasisAreZero) {
    ZLMLPptr none = make_problem();
    const std::int32_t cols[] = {0, 1};
    const double x[] = {1.5, 2.25, 1, 1};
    std::int32_t posmap[] = {0, 0, 0, 0};
    double down[] = {7e75, -3}, up[] = {7e75, -3};
    branch_implication_estimates(raw_env(), reinterpret_cast<zlmlp*>(none), nullptr, 2, cols, x, down, up, posmap,
                                 1e-5);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(down[k], 0.0) << k;
        EXPECT_EQ(up[k], 0.0) << k;
    }
    ZLMfreeprob(env_, &none);
}

TEST_F(SelectVar, DirectionFromPseudocostsThenFraction) {
    build({2.5, 4.5});
    search_controls* c = controls();
    mip_solve_state state{};
    ASSERT_EQ(pc_table_create(raw_env(), &state.pc_table, raw()), 0);
    // A fresh table cannot tell the children apart: f = 0.5 goes down.
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 0, 0, 2.5), 'D');
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 0, 0, 2.7), 'U');
    // Down children of column 0 have cost 5 per unit: the up child is
    // cheaper, so it goes first.
    pc_update(raw_env(), state.pc_table, c, 0, 0, 0, 2.5, -0.5, 0, 0);
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 0, 0, 2.5), 'U');
    pc_table_free(raw_env(), &state.pc_table);
}

TEST_F(SelectVar, LearnedRowsBreakDirectionTiesAndWeighTheChildren) {
    // Two learned rows: (x0 >= 3 or x1 <= 4) and (x0 >= 3). Column 0's
    // lower-bound literals weigh 1/2 + 1, column 1's upper-bound literal 1/2.
    build({2.5, 4.7});
    search_controls* c = controls();
    mip_solve_state state{};
    ASSERT_EQ(pc_table_create(raw_env(), &state.pc_table, raw()), 0);
    // A fresh table and no store: the nearer integer decides.
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 0, 0, 2.5), 'D');
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 1, 0, 4.7), 'U');
    ASSERT_EQ(brow_store_create(raw_env(), &state.learned_rows, 2), 0);
    const std::int32_t cols[2] = {0, 1};
    const double vals[2] = {3.0, 4.0};
    const char senses[2] = {'G', 'L'};
    ASSERT_EQ(brow_store_add_row(raw_env(), state.learned_rows, 2, cols, vals, senses, nullptr), 0);
    ASSERT_EQ(brow_store_add_row(raw_env(), state.learned_rows, 1, cols, vals, senses, nullptr), 0);
    // The side more learned rows bound goes first: up where the rows ask
    // for a larger x0, down where they ask for a smaller x1.
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 0, 0, 2.5), 'U');
    EXPECT_EQ(branch_pick_direction(raw_env(), &state, c, 1, 0, 4.7), 'D');

    // The bonus: e = 4 the largest estimate, l = 1.5 the largest weight,
    // r = (e + 1) 0.1 / (1 + floor(l)) = 0.25; a child gains its side's
    // weight times r; a candidate with an estimate below 1e-4 gains nothing.
    ASSERT_EQ(c->frac_count, 2);
    for (const bool small : {false, true}) {
        double down[2], up[2];
        for (int i = 0; i < 2; ++i) {
            const std::int32_t j = branch_cand_column(raw(), c->cand[i]);
            down[i] = j == 0 ? 1.0 : (small ? 5e-5 : 2.0);
            up[i] = j == 0 ? 3.0 : 4.0;
        }
        branch_conflict_bonus(raw_env(), &state, raw(), c, down, up);
        for (int i = 0; i < 2; ++i) {
            const std::int32_t j = branch_cand_column(raw(), c->cand[i]);
            if (j == 0) {
                EXPECT_DOUBLE_EQ(down[i], 1.0);
                EXPECT_DOUBLE_EQ(up[i], 3.0 + 1.5 * 0.25);
            } else {
                EXPECT_DOUBLE_EQ(down[i], small ? 5e-5 : 2.0 + 0.5 * 0.25);
                EXPECT_DOUBLE_EQ(up[i], 4.0);
            }
        }
    }
    brow_store_free(raw_env(), &state.learned_rows);
    pc_table_free(raw_env(), &state.pc_table);
}

}  // namespace
}  // namespace zelmo::miptest
