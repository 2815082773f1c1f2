// The clique table against a plain model of its cliques, and the fixings and
// links drawn from it against the cases they must and must not produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using Clique = std::vector<std::int32_t>;

// Gives each test its own environment and one table. Literals are signed and count columns from 1:
// column j is j + 1 and its complement -(j + 1), while bounds and occurrence lists use the
// zero-based column.
class CliqueTable : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    // The table goes first because releasing it needs the environment still open.
    void TearDown() override {
        clq_free(env(), &table_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }

    // The returned pointer is the fixture's own table_, released in TearDown, so tests must not
    // free it. The checks are EXPECT because the function returns a value.
    clique_table* make(int columns, const std::vector<Clique>& cliques, int lists = 1) {
        EXPECT_EQ(clq_create(env(), &table_, columns, lists, nullptr), 0);
        for (const Clique& c : cliques)
            EXPECT_EQ(clq_add_clique(env(), table_, static_cast<int>(c.size()), c.data(), kCliqueFromRow, nullptr,
                                     nullptr),
                      0);
        return table_;
    }
    // Keeps emptied cliques and the stored order of literals, so entry i is clique i and a test
    // can see sorting and compaction.
    static std::vector<Clique> contents(const clique_table* t) {
        std::vector<Clique> out;
        for (int i = 0; i < clq_get_count(t); ++i) {
            const std::int32_t* l = clq_get_literals(t, i);
            out.emplace_back(l, l + clq_get_size(t, i));
        }
        return out;
    }
    // Occurrence lists must list exactly the cliques holding each literal.
    static void expect_lists_exact(const clique_table* t) {
        for (int j = 0; j < clq_get_columns(t); ++j) {
            for (int sign = 0; sign < 2; ++sign) {
                const std::int32_t lit = sign == 0 ? j + 1 : -(j + 1);
                // Found by scanning all cliques, so it is in ascending clique order and names a
                // clique once even if the literal occurs in it twice. The stored list has to match
                // in both respects.
                std::vector<std::int32_t> want;
                for (int i = 0; i < clq_get_count(t); ++i) {
                    const std::int32_t* l = clq_get_literals(t, i);
                    if (std::find(l, l + clq_get_size(t, i), lit) != l + clq_get_size(t, i)) want.push_back(i);
                }
                const std::int32_t* got = clq_get_occurrence_list(t, j, sign);
                const int cnt = clq_get_occurrence_count(t, j, sign);
                // Fatal on purpose: with differing counts the loop below could read past the end
                // of either list.
                ASSERT_EQ(cnt, static_cast<int>(want.size())) << "column " << j << " sign " << sign;
                for (int q = 0; q < cnt; ++q) EXPECT_EQ(got[q], want[q]);
            }
        }
    }

    ZLMENVptr env_ = nullptr;
    clique_table* table_ = nullptr;
};

TEST_F(CliqueTable, ViewsAnswerFromTheirParentAndDeepCopiesOfViewsAreEmpty) {
    make(4, {{1, -2}, {3, 4, -1}});
    clique_table* view = nullptr;
    clique_table* deep = nullptr;
    ASSERT_EQ(clq_copy(env(), &view, table_, 0, nullptr), 0);
    // The view itself holds no cliques; its accessors answer from the parent, which has 2 + 3 = 5
    // literals. Reading the field directly and calling the accessor therefore give different
    // results.
    EXPECT_EQ(view->count, 0);
    EXPECT_EQ(clq_get_count(view), 2);
    EXPECT_EQ(clq_get_literal_total(view), 5);
    EXPECT_EQ(clq_get_size(view, 1), 3);
    // Sign 1 asks for the complement: literal -1 occurs only in clique 1.
    EXPECT_EQ(clq_get_occurrence_count(view, 0, 1), 1);
    EXPECT_EQ(clq_get_occurrence_list(view, 3, 0)[0], 1);
    // A deep copy takes what the source itself holds, which for a view is nothing. To duplicate
    // the cliques the parent has to be copied, as is done next.
    ASSERT_EQ(clq_copy(env(), &deep, view, 1, nullptr), 0);
    EXPECT_EQ(clq_get_count(deep), 0);
    clq_free(env(), &deep);
    ASSERT_EQ(clq_copy(env(), &deep, table_, 1, nullptr), 0);
    EXPECT_EQ(contents(deep), contents(table_));
    expect_lists_exact(deep);
    clq_free(env(), &deep);
    clq_free(env(), &view);
    EXPECT_EQ(view, nullptr);
}

TEST_F(CliqueTable, CapacityGrowsByHalfAndListsStayExact) {
    make(30, {});
    std::mt19937 rng(3);
    // 226 is one more than the last capacity checked, so the table must grow once again after 225,
    // and the lists are compared after that growth.
    for (int i = 0; i < 226; ++i) {
        Clique c;
        // Three distinct columns, so each list names a clique once.
        const int first = static_cast<int>(rng() % 28);
        // The first column is at most 27, so the largest literal is 27 + 2 + 1 = 30, the last
        // column of the table.
        for (int k = 0; k < 3; ++k) c.push_back((first + k + 1) * (rng() % 2 ? 1 : -1));
        std::int32_t idx = -1;
        ASSERT_EQ(clq_add_clique(env(), table_, 3, c.data(), kCliqueFromProbing, &idx, nullptr), 0);
        EXPECT_EQ(idx, i);
        // The hundredth clique still fits; the next one raises the capacity to 100 + 50, and the
        // 151st to 150 + 75.
        if (i == 99) { EXPECT_EQ(table_->capacity, 100); }
        if (i == 100) { EXPECT_EQ(table_->capacity, 150); }
        if (i == 150) { EXPECT_EQ(table_->capacity, 225); }
    }
    EXPECT_EQ(clq_get_source_count(table_, kCliqueFromProbing), 226);
    EXPECT_EQ(clq_get_literal_total(table_), 3 * 226);
    expect_lists_exact(table_);
}

TEST_F(CliqueTable, ReductionDropsLiteralsThatCannotBeOne) {
    struct Case {
        double lower, upper;
        std::vector<Clique> want;
    };
    // Column 0 carries the bounds; its positive literal needs upper > 0.9,
    // its complement lower < 0.1.
    const Case cases[] = {
        {0.0, 0.9, {{-1, 2}, {3}}},
        {0.0, 0.9000001, {{-1, 1, 2}, {1, 3}}},
        {0.1, 1.0, {{1, 2}, {1, 3}}},
        {0.0999999, 1.0, {{-1, 1, 2}, {1, 3}}},
        {0.1, 0.9, {{2}, {3}}},
    };
    for (const Case& c : cases) {
        // The empty clique in the middle must vanish, which moves the third clique to index 1 and
        // makes the occurrence lists stale unless they are rebuilt.
        make(4, {{2, -1, 1}, {}, {3, 1}});
        std::vector<double> lo(4, 0.0), up(4, 1.0);
        lo[0] = c.lower;
        up[0] = c.upper;
        ASSERT_EQ(clq_reduce_by_bounds(env(), table_, lo.data(), up.data()), 0);
        EXPECT_EQ(contents(table_), c.want) << c.lower << " " << c.upper;
        expect_lists_exact(table_);
        std::int64_t total = 0;
        for (const Clique& q : c.want) total += static_cast<std::int64_t>(q.size());
        EXPECT_EQ(clq_get_literal_total(table_), total);
    }
    // Without bounds the reduction only compacts, sorts and rebuilds.
    make(5, {{4, -3, 1, -5}, {}, {2}});
    ASSERT_EQ(clq_reduce_by_bounds(env(), table_, nullptr, nullptr), 0);
    // Literals are ordered by signed value, so complements come first and the higher column leads
    // among them.
    EXPECT_EQ(contents(table_), (std::vector<Clique>{{-5, -3, 1, 4}, {2}}));
    EXPECT_EQ(clq_get_source_count(table_, kCliqueFromRow), 2);
    expect_lists_exact(table_);
}

TEST_F(CliqueTable, MoveClearRemoveAndBudget) {
    clique_table* src = nullptr;
    ASSERT_EQ(clq_create(env(), &src, 6, 1, nullptr), 0);
    const Clique a{1, 2, 3}, b{-4, 5}, c{6, 1};
    for (const Clique* q : {&a, &b, &c})
        ASSERT_EQ(clq_add_clique(env(), src, static_cast<int>(q->size()), q->data(), kCliqueGrown, nullptr, nullptr), 0);
    make(6, {{1, 2}});
    // The limit is tested before each clique: 2 < 4 moves a, 5 >= 4 stops.
    ASSERT_EQ(clq_move_cliques(env(), table_, &src, 4), 0);
    EXPECT_EQ(contents(table_), (std::vector<Clique>{{1, 2}, {1, 2, 3}}));
    // The source is empty even though the limit stopped the move after its first clique: b and c
    // are dropped, not left for a later call.
    EXPECT_EQ(clq_get_count(src), 0);
    // A limit not above the total moves nothing; an empty table is left alone.
    ASSERT_EQ(clq_move_cliques(env(), table_, &src, 1), 0);
    clique_table* before = src;
    ASSERT_EQ(clq_clear(env(), &src), 0);
    EXPECT_EQ(src, before);
    clq_free(env(), &src);

    // Column 1 is literal 2, so {1, 2} shrinks to {1} and {1, 2, 3} to {1, 3}. Indices stay put,
    // as the emptied clique keeps its slot; the reduction by bounds, in contrast, compacts the
    // table.
    const std::int32_t flags[] = {0, 1, 0, 0, 0, 0};
    ASSERT_EQ(clq_remove_columns(env(), table_, flags), 0);
    EXPECT_EQ(clq_get_size(table_, 0), 0);  // {1} alone is emptied
    EXPECT_EQ(clq_get_size(table_, 1), 2);
    EXPECT_EQ(clq_get_literal_total(table_), 2);
    EXPECT_EQ(clq_get_occurrence_count(table_, 1, 0), 0);

    mip_solve_state state{};
    // All other fields are zero. Raising rv_nnz from 0 to 500 lifts the expected budget by 499,
    // from 121 to 620.
    state.problem_cols = 10;
    EXPECT_EQ(clq_literal_budget(env(), &state), 121);
    state.rv_nnz = 500;
    EXPECT_EQ(clq_literal_budget(env(), &state), 620);
}

TEST_F(CliqueTable, ContradictoryCliquesFixTheirMembers) {
    struct Case {
        const char* what;
        std::vector<Clique> cliques;
        std::vector<double> lower, upper;
        int count_after;
    };
    // A literal held twice would count 2 when true, so it must be false: {4, 2, 4} gives x3 = 0
    // and {-4, -4} gives x3 = 1. A literal together with its complement already uses up the one
    // allowed, so the rest are false: in {2, -2, 3, -5} that means x2 = 0 and x4 = 1. The last
    // case holds no such pair within one clique.
    const Case cases[] = {
        {"x3 twice", {{4, 2, 4}}, {0, 0, 0, 0, 0}, {1, 1, 1, 0, 1}, 1},
        {"1 - x3 twice", {{-4, -4}}, {0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}, 0},
        {"x1 with its complement", {{2, -2, 3, -5}, {1, 3}}, {0, 0, 0, 0, 1}, {1, 1, 0, 1, 1}, 1},
        {"nothing", {{1, 2}, {-1, -2}}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        make(5, c.cliques);
        std::vector<double> lo(5, 0.0), up(5, 1.0);
        int changed = -1;
        ASSERT_EQ(clq_fix_from_cliques_on(env(), table_, lo.data(), up.data(), table_, &changed), 0);
        EXPECT_EQ(lo, c.lower) << c.what;
        EXPECT_EQ(up, c.upper) << c.what;
        EXPECT_EQ(clq_get_count(table_), c.count_after) << c.what;
        // A flag and not a count: the third case fixes two columns and still expects 1. Only the
        // last case leaves two cliques, so that number picks out the one with no change.
        EXPECT_EQ(changed, c.count_after == 2 ? 0 : 1) << c.what;
        expect_lists_exact(table_);
    }
    // The pass does not check what it fixes: a fixing against a fixed column
    // shows as crossed bounds, which the caller must test.
    make(5, {{4, 4}});
    std::vector<double> lo(5, 0.0), up(5, 1.0);
    lo[3] = 1;
    ASSERT_EQ(clq_fix_from_cliques_on(env(), table_, lo.data(), up.data(), table_, nullptr), 0);
    EXPECT_GT(lo[3], up[3]);

    // Through a view the parent's fixings reach the bounds but no clique is
    // emptied.
    make(5, {{2, -2, 3}});
    clique_table* view = nullptr;
    ASSERT_EQ(clq_copy(env(), &view, table_, 0, nullptr), 0);
    lo.assign(5, 0.0);
    up.assign(5, 1.0);
    ASSERT_EQ(clq_fix_from_cliques_on(env(), view, lo.data(), up.data(), nullptr, nullptr), 0);
    // Literals 2 and -2 take up the clique, so literal 3 is false and column 2 gets upper bound 0.
    EXPECT_EQ(up[2], 0.0);
    EXPECT_EQ(clq_get_size(table_, 0), 3);
    clq_free(env(), &view);
}

TEST_F(CliqueTable, NeighbourhoodsFixAndLinkColumns) {
    struct Case {
        const char* what;
        std::vector<Clique> cliques;
        // The upper bounds come first here, the reverse of the cases in the previous test.
        std::vector<double> upper, lower;
        int fixed;
        // Expected link of column 1 to column 0: scale and offset (0: none).
        double scale, offset;
    };
    // In the cross rule literal 2 conflicts with both values of x0, so x1 = 0. In the last case
    // literal 1 conflicts with both values of x2, so x0 = 0; {-1, 2} would then force x1 = 0 too,
    // but the expected bounds leave x1 open, as the pass does not follow its own fixings further.
    const Case cases[] = {
        {"cross rule", {{1, 2}, {-1, 2}}, {1, 0, 1}, {0, 0, 0}, 1, 0, 0},
        {"complement", {{1, 2}, {-1, -2}}, {1, 1, 1}, {0, 0, 0}, 0, -1, 1},
        {"equal", {{1, -2}, {-1, 2}}, {1, 1, 1}, {0, 0, 0}, 0, 1, 0},
        {"x0 conflicts with both literals of x2", {{1, 3}, {1, -3}, {-1, 2}}, {0, 1, 1}, {0, 0, 0}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case runs without and with a forest, and the fixings must be the same: links are an
        // extra result, and a null forest only means that none are recorded.
        for (int with_forest = 0; with_forest < 2; ++with_forest) {
            make(3, c.cliques);
            ASSERT_EQ(clq_reduce_by_bounds(env(), table_, nullptr, nullptr), 0);
            var_link_forest* forest = nullptr;
            if (with_forest) { ASSERT_EQ(impl_link_forest_create(env(), &forest, 0, 3, 0), 0); }
            std::vector<double> lo(3, 0.0), up(3, 1.0);
            const char types[] = "BBB";
            int fixed = -1;
            ASSERT_EQ(clq_link_by_neighbourhoods(env(), table_, forest, types, lo.data(), up.data(), 1000, &fixed), 0);
            EXPECT_EQ(fixed, c.fixed) << c.what;
            EXPECT_EQ(up, c.upper) << c.what;
            EXPECT_EQ(lo, c.lower) << c.what;
            if (forest != nullptr) {
                EXPECT_EQ(impl_link_count(forest), c.scale != 0 ? 1 : 0) << c.what;
                if (c.scale != 0) {
                    // Whichever column became the child, the relation holds
                    // at both points x0 = 0 and x0 = 1.
                    for (double x0 : {0.0, 1.0}) {
                        const double x1 = c.scale * x0 + c.offset;
                        // A root has a negative parent, so a nonnegative parent[1] means column 1
                        // hangs below column 0. With scale -1 and offset 1 at x0 = 0, x1 is 1: as
                        // child, column 1 gives 1 = -1 * 0 + 1, and column 0 as child gives 0 = -1
                        // * 1 + 1.
                        const int child = forest->parent[1] >= 0 ? 1 : 0;
                        const double xc = child == 1 ? x1 : x0, xp = child == 1 ? x0 : x1;
                        EXPECT_DOUBLE_EQ(xc, forest->scale[child] * xp + forest->offset[child]) << c.what;
                    }
                }
                impl_link_forest_free(env(), &forest);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo
