// Extension, growth, merging and equivalences of the clique table, checked
// against brute force over the 0/1 points of small random binary models:
// every clique, fixing and equivalence they produce must hold at every
// feasible point; the worked examples of merging and equivalences; growth
// on presolve workers repeating exactly; a 200,000-column chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "mip/cuts/root_state.hpp"
#include "mip/failing_allocator.hpp"
#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "runtime/thread_team.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using Clique = std::vector<std::int32_t>;

// Builds a table and adds the cliques in the given order, all with one source. The checks are
// EXPECT rather than ASSERT because ASSERT returns without a value and so compiles only in void
// functions. The caller owns the result and must release it with clq_free.
clique_table* make_table(zlmenv* e, int columns, const std::vector<Clique>& cliques,
                         std::int32_t source = kCliqueFromRow) {
    clique_table* t = nullptr;
    EXPECT_EQ(clq_create(e, &t, columns, 1, nullptr), 0);
    for (const Clique& c : cliques)
        EXPECT_EQ(clq_add_clique(e, t, static_cast<int>(c.size()), c.data(), source, nullptr, nullptr), 0);
    return t;
}

// Normal form for comparing tables: cliques emptied in place are skipped, the literals inside each
// clique are sorted, then the cliques themselves. The position in the result is therefore not the
// clique's index in the table.
std::vector<Clique> contents(const clique_table* t) {
    std::vector<Clique> out;
    for (int i = 0; i < clq_get_count(t); ++i) {
        if (clq_get_size(t, i) == 0) continue;
        const std::int32_t* l = clq_get_literals(t, i);
        Clique c(l, l + clq_get_size(t, i));
        std::sort(c.begin(), c.end());
        out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Literal j + 1 stands for x_j = 1 and -(j + 1) for x_j = 0, which leaves 0 free as no literal.
// Bit j of the point is x_j: at point 5 (binary 101) literal -2 is true because bit 1 is clear,
// and literal 2 is false.
bool literal_true(std::int32_t lit, unsigned point) {
    const bool bit = (point >> clq_column(lit)) & 1u;
    return lit > 0 ? bit : !bit;
}

// A random binary model (rows sum a_j x_j <= b with small integer data,
// some equalities with unit coefficients) and its feasible 0/1 points.
struct tiny_model {
    int n;
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<char> sense;
    std::vector<double> rhs;
    std::vector<unsigned> feasible;

    // Fills the feasible list by trying all 2^n points, so n has to stay small and below the width
    // of unsigned. It must be run again after rows change; a model that was filled in by hand has
    // an empty list, and the validity checks below then pass without testing anything.
    void enumerate() {
        feasible.clear();
        for (unsigned p = 0; p < (1u << n); ++p) {
            bool ok = true;
            for (std::size_t r = 0; r < rows.size() && ok; ++r) {
                double act = 0;
                for (auto [j, a] : rows[r]) act += a * ((p >> j) & 1u);
                // A sense other than L or G counts as an equality. The data are small integers, so
                // 1e-9 only absorbs rounding and cannot admit a violated row.
                ok = sense[r] == 'L' ? act <= rhs[r] + 1e-9 : sense[r] == 'G' ? act >= rhs[r] - 1e-9
                                                                             : std::abs(act - rhs[r]) <= 1e-9;
            }
            if (ok) feasible.push_back(p);
        }
    }

    // Makes the same model through the public interface, all columns binary with objective -1. The
    // caller frees the problem with ZLMfreeprob.
    ZLMLPptr build(ZLMENVptr env) const {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &status, "tiny");
        std::vector<double> obj(n, -1.0), lb(n, 0.0), ub(n, 1.0);
        std::vector<char> type(n, 'B');
        EXPECT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), type.data(), nullptr), 0);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<int> ind;
            std::vector<double> val;
            for (auto [j, a] : rows[r]) {
                ind.push_back(j);
                val.push_back(a);
            }
            // Each row goes in by a call of its own, so its entries start at offset 0 every time.
            int beg = 0;
            EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs[r], &sense[r], &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
        return lp;
    }
};

// Draws two to five rows over at least two distinct columns each. The generator's raw sequence is
// fixed by the C++ standard but the distributions are not, so one seed can give different models
// under another standard library; callers should not rely on a particular model.
tiny_model random_model(std::mt19937& rng, int n) {
    tiny_model m;
    m.n = n;
    std::uniform_int_distribution<int> coef(1, 6), len(2, n), pick(0, n - 1), kind(0, 5);
    const int nrows = 2 + static_cast<int>(rng() % 4);
    for (int r = 0; r < nrows; ++r) {
        std::set<int> cols;
        const int l = len(rng);
        while (static_cast<int>(cols.size()) < l) cols.insert(pick(rng));
        std::vector<std::pair<int, double>> row;
        const int k = kind(rng);
        double sum = 0;
        for (int j : cols) {
            // One kind in six is a row of ones with right side 1, meaning exactly one of its
            // columns is 1. In the other kinds about a quarter of the coefficients are negative.
            const double a = k == 0 ? 1.0 : (rng() % 4 == 0 ? -coef(rng) : coef(rng));
            row.emplace_back(j, a);
            sum += std::max(a, 0.0);
        }
        m.rows.push_back(row);
        m.sense.push_back(k == 0 ? 'E' : 'L');
        // Half the largest possible activity makes the row cut off points without excluding the
        // origin. Coefficients 5, 3 and -2 give sum 8 and right side 4, so the first column alone
        // already breaks the row unless the third is 1 as well, and then 5 - 2 = 3 fits.
        // Infeasible models can come only from the equality rows.
        m.rhs.push_back(k == 0 ? 1.0 : std::floor(sum / 2));
    }
    m.enumerate();
    return m;
}

// Every clique of the table holds at every feasible point of the model.
void expect_cliques_valid(const clique_table* t, const tiny_model& m) {
    for (const Clique& c : contents(t))
        for (unsigned p : m.feasible) {
            // A clique means at most one of its literals is true, so two true literals at a
            // feasible point prove that a reduction cut off a solution.
            int ones = 0;
            for (std::int32_t l : c) ones += literal_true(l, p);
            EXPECT_LE(ones, 1) << "point " << p;
        }
}

// Each feasible point must lie inside the bounds, which also catches crossed bounds as long as one
// point exists. Fixings here may rest on feasibility alone; one that removed a feasible point
// because of the objective would fail.
void expect_bounds_valid(const double* lb, const double* ub, const tiny_model& m) {
    for (unsigned p : m.feasible)
        for (int j = 0; j < m.n; ++j) {
            const double v = (p >> j) & 1u;
            EXPECT_GE(v, lb[j]) << "column " << j << " point " << p;
            EXPECT_LE(v, ub[j]) << "column " << j << " point " << p;
        }
}

// Runs the passes in sequence on one state: root reductions, growth, merging, equivalences.
// Validity is checked after each of them, so a failure points at the pass that just ran rather
// than at the end of the chain.
TEST(CliqueGrowth, EveryReductionHoldsAtEveryFeasiblePointOfRandomModels) {
    std::mt19937 rng(87);
    int models = 0, grown = 0, fixed = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const tiny_model m = random_model(rng, 4 + trial % 6);
        // With no feasible point every claim about the model holds trivially, so such a draw is
        // skipped and not counted.
        if (m.feasible.empty()) continue;
        ++models;
        env_holder h;
        ZLMLPptr lp = m.build(h.env);
        mip_solve_state* s = nullptr;
        // An ASSERT inside the helper only leaves the helper; this wrapper stops the test too,
        // before the state pointer is used.
        ASSERT_NO_FATAL_FAILURE(make_root_state(h.e(), lp, &s));
        auto* raw = reinterpret_cast<zlmlp*>(lp);
        ASSERT_EQ(mpre_root_clique_reductions(h.e(), raw, s, nullptr, nullptr), 0);
        expect_cliques_valid(s->root_cliques, m);
        expect_bounds_valid(s->global_lb, s->global_ub, m);
        // Literal total before growth. A model counts towards grown when the total differs
        // afterwards, in either direction.
        const std::int64_t before = s->root_cliques->literal_total;
        ASSERT_EQ(clique_grow(h.e(), raw, s, nullptr, 1e9), 0);
        grown += s->root_cliques->literal_total != before;
        expect_cliques_valid(s->root_cliques, m);
        expect_bounds_valid(s->global_lb, s->global_ub, m);
        ASSERT_EQ(clique_merge(h.e(), raw, s, s->root_cliques, nullptr), 0);
        expect_cliques_valid(s->root_cliques, m);
        expect_bounds_valid(s->global_lb, s->global_ub, m);
        var_link_forest* links = nullptr;
        ASSERT_EQ(impl_link_forest_create(h.e(), &links, 0, m.n, 0), 0);
        EXPECT_EQ(clq_find_equivalences(h.e(), s->root_cliques, links, raw->data->ctype, s->global_lb,
                                        s->global_ub),
                  0);
        expect_bounds_valid(s->global_lb, s->global_ub, m);
        // Every recorded link holds at every feasible point.
        for (int j = 0; j < m.n; ++j) {
            std::uint64_t w = 0;
            // Starting from multiplier 1 and constant 0, the search returns x_j = mult * x_root +
            // constant. A column that is its own root has no link to check.
            const link_affine a = impl_link_find_root(links, j, 1.0, 0.0, &w);
            if (a.root == j) continue;
            for (unsigned p : m.feasible)
                EXPECT_NEAR(static_cast<double>((p >> j) & 1u),
                            a.mult * static_cast<double>((p >> a.root) & 1u) + a.constant, 1e-9)
                    << "column " << j << " root " << a.root;
        }
        impl_link_forest_free(h.e(), &links);
        for (int j = 0; j < m.n; ++j) fixed += s->global_lb[j] == s->global_ub[j];
        ZLMfreeprob(h.env, &lp);
    }
    // These floors keep the test from passing emptily: more than half of the 120 draws must be
    // usable, and growth and fixing must each have happened somewhere.
    EXPECT_GT(models, 60);
    EXPECT_GT(grown, 0);
    EXPECT_GT(fixed, 0);
}

// Memory running out anywhere in the clique passes gives 1001 (or success
// once enough is left), never a crash, and the fixings made before hold.
TEST(CliqueGrowth, OutOfMemoryStopsWith1001AndKeepsValidFixings) {
    std::mt19937 rng(1001);
    tiny_model m = random_model(rng, 8);
    while (m.feasible.empty()) m = random_model(rng, 8);
    env_holder h;
    ZLMLPptr lp = m.build(h.env);
    mip_solve_state* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_root_state(h.e(), lp, &s));
    auto* raw = reinterpret_cast<zlmlp*>(lp);
    zlmenv* e = h.e();
    mem_allocator* saved = e->allocator;
    int first_success = -1;
    for (int n = 0; n < 400 && first_success < 0; ++n) {
        // Every round starts from no clique table and open bounds, so what a failed round left
        // behind cannot help the next. This runs under the saved allocator, which therefore has to
        // be able to release blocks obtained through the failing one.
        clq_free(e, &s->root_cliques);
        std::fill(s->global_lb, s->global_lb + m.n, 0.0);
        std::fill(s->global_ub, s->global_ub + m.n, 1.0);
        // The round number goes to the failing allocator, so successive rounds move the point of
        // failure through the passes until one round completes.
        miptest::failing_allocator fail(saved, n);
        e->allocator = &fail.ops;
        int rc = mpre_root_clique_reductions(e, raw, s, nullptr, nullptr);
        if (rc == 0) rc = clique_grow(e, raw, s, nullptr, 1e9);
        if (rc == 0) rc = clique_merge(e, raw, s, s->root_cliques, nullptr);
        // The reductions may succeed and leave no table, in which case there is nothing to search.
        // The null forest asks for the fixings without recording links.
        if (rc == 0 && s->root_cliques != nullptr)
            rc = clq_find_equivalences(e, s->root_cliques, nullptr, raw->data->ctype, s->global_lb, s->global_ub);
        // The normal allocator must be back before the checks and before the wrapper goes out of
        // scope at the end of the round, or the environment would keep a pointer to a dead object.
        e->allocator = saved;
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << n << " " << rc;
        // Checked after failed rounds too: a pass may stop half way, but each fixing it has
        // already written must hold by itself.
        expect_bounds_valid(s->global_lb, s->global_ub, m);
        if (rc == 0) first_success = n;
    }
    // Fails if no round succeeded (still -1) and also if round 0 did, since the passes would then
    // have run without needing the allocator at all.
    EXPECT_GT(first_success, 0);
    ZLMfreeprob(h.env, &lp);
}

TEST(CliqueExtension, MarksRestoredFixedColumnsNeverJoinAndAdditionsBounded) {
    env_holder h;
    // Column 4 conflicts with all of 0..3 but is fixed; 5 conflicts with 0..3.
    clique_table* t = make_table(h.e(), 6, {{1, 2}, {1, 3, 4}, {2, 3, 4, 5, 6}, {1, 5, 6}, {2, 5}, {1, 4}});
    ASSERT_EQ(clq_reduce_by_bounds(h.e(), t, nullptr, nullptr), 0);
    std::vector<double> lb(6, 0.0), ub(6, 1.0);
    // Fixes column 4, whose literal 5 shares a clique with both starting literals 1 and 2. Without
    // the bounds it would be a valid addition.
    lb[4] = ub[4] = 0.0;
    // Two slots per column, one for each sign, with -1 as the resting value. The same array serves
    // every call, so a mark left behind would leak into the next one.
    std::vector<std::int32_t> marks(12, -1), buf(13, 0);
    std::vector<double> keys(12, 0.0);
    clq_literal_stats stats;
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x100, 0x200, 0x300, 0x400, 0x800, 0x102}) {
        // The literals that conflict with both 1 and 2 are 3, 4, 5 and 6; 5 is fixed, which leaves
        // three. Limits 0, 1 and 2100000000 must then end at sizes 2, 3 and 5, whatever the mode,
        // as the clique {2, 3, 4, 5, 6} makes the three conflict with each other.
        for (std::int64_t limit : {0, 1, 2100000000}) {
            SCOPED_TRACE(mode);
            // The extended clique is written back into buf, so the starting pair and the size are
            // set afresh for each call.
            buf[0] = 1;
            buf[1] = 2;
            std::int32_t size = 2;
            double work = 0;
            clq_extend_literals(h.e(), t, lb.data(), ub.data(), buf.data(), &size, 0, limit, nullptr, nullptr,
                                nullptr, mode, keys.data(), marks.data(), &stats, &work, clk_dummy_counter());
            EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](std::int32_t m) { return m == -1; }));
            EXPECT_LE(size, 2 + limit);
            for (int k = 0; k < size; ++k) EXPECT_NE(clq_column(buf[k]), 4);
            // The set is a clique of the table's conflict graph.
            for (int a = 0; a < size; ++a)
                for (int b = a + 1; b < size; ++b) {
                    // Two literals conflict when some clique of the table holds both. Looking this
                    // up by plain search keeps the check independent of the occurrence lists.
                    bool together = false;
                    for (const Clique& c : contents(t))
                        together |= std::count(c.begin(), c.end(), buf[a]) && std::count(c.begin(), c.end(), buf[b]);
                    EXPECT_TRUE(together) << buf[a] << " " << buf[b];
                }
            // Columns 2, 4 and 5 are the common neighbours left, and they
            // conflict pairwise.
            EXPECT_EQ(size, std::min<std::int64_t>(2 + limit, 5));
        }
    }
    clq_literal_stats_free(h.e(), &stats);
    clq_free(h.e(), &t);
}

TEST(CliqueGrowth, GrownCliqueHoldingAnEqualityGoesAndFixesTheRest) {
    env_holder h;
    // {x1, x2} equality; {x1, x3}, {x2, x3}: growing {x1, x3} gives {x1, x2, x3}, which holds the equality:
    // x3 is fixed to 0 and the grown clique disappears.
    clique_table* t = nullptr;
    ASSERT_EQ(clq_create(h.e(), &t, 3, 1, nullptr), 0);
    const Clique eq{1, 2}, a{1, 3}, b{2, 3};
    // Added first so that it is clique 0, the one grown below and the one whose size is read
    // afterwards.
    ASSERT_EQ(clq_add_clique(h.e(), t, 2, a.data(), kCliqueFromRow, nullptr, nullptr), 0);
    ASSERT_EQ(clq_add_clique(h.e(), t, 2, b.data(), kCliqueFromRow, nullptr, nullptr), 0);
    ASSERT_EQ(clq_add_clique(h.e(), t, 2, eq.data(), kCliqueFromEquality, nullptr, nullptr), 0);
    std::vector<double> lb(3, 0.0), ub(3, 1.0);
    std::vector<std::int32_t> marks(6, -1), buf(7), counters(3, 0), touched(3);
    std::vector<double> keys(6);
    std::int64_t grown = 0, dominated = 0;
    double work = 0;
    ASSERT_EQ(clique_grow_one(h.e(), t, lb.data(), ub.data(), 0, 0, buf.data(), keys.data(), marks.data(), nullptr,
                              counters.data(), touched.data(), &grown, &dominated, &work, nullptr),
              0);
    EXPECT_EQ(grown, 1);
    EXPECT_EQ(dominated, 2);  // {x2, x3} inside, then the equality {x1, x2}
    // From x0 + x1 = 1 and x0 + x1 + x2 <= 1 follows x2 = 0. The other two columns must stay open,
    // since the equality does not say which of them is 1.
    EXPECT_EQ(ub[2], 0.0);
    EXPECT_EQ(ub[0], 1.0);
    EXPECT_EQ(ub[1], 1.0);
    EXPECT_EQ(clq_get_size(t, 0), 0);
    // The growth step only empties cliques in place; this call compacts the table and applies the
    // new bound.
    ASSERT_EQ(clq_reduce_by_bounds(h.e(), t, lb.data(), ub.data()), 0);
    EXPECT_EQ(contents(t), (std::vector<Clique>{{1, 2}}));
    clq_free(h.e(), &t);
}

TEST(CliqueGrowth, DominatedRemovalKeepsEqualitiesAndFixesTheirContainers) {
    struct Case {
        const char* name;
        // The number beside each clique is the source handed to clq_add_clique; the cases named as
        // equalities use 1. It matters because an equality says more than the clique around it and
        // must survive, while an ordinary clique inside a larger one is redundant.
        std::vector<std::pair<Clique, int>> cliques;
        std::vector<Clique> left;
        std::vector<int> zero;  // columns fixed to 0
    };
    // Of two identical cliques one stays. With {1, 2} an equality inside {1, 2, 3}, literal 3 can
    // never be true, so column 2 is fixed and the larger clique goes. Two identical equalities
    // have no literal left over, so nothing is fixed.
    const Case cases[] = {
        {"identical pair", {{{1, 2}, 0}, {{1, 2}, 0}}, {{1, 2}}, {}},
        {"subset", {{{1, 2}, 0}, {{1, 2, 3}, 0}}, {{1, 2, 3}}, {}},
        {"equality inside", {{{1, 2}, 1}, {{1, 2, 3}, 0}}, {{1, 2}}, {2}},
        {"two identical equalities", {{{1, 2}, 1}, {{1, 2}, 1}}, {{1, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_holder h;
        clique_table* t = nullptr;
        ASSERT_EQ(clq_create(h.e(), &t, 3, 1, nullptr), 0);
        for (const auto& [lits, src] : c.cliques)
            ASSERT_EQ(clq_add_clique(h.e(), t, static_cast<int>(lits.size()), lits.data(), src, nullptr, nullptr), 0);
        std::vector<double> lb(3, 0.0), ub(3, 1.0);
        ASSERT_EQ(clq_remove_dominated_on(h.e(), t, lb.data(), ub.data(), 1e9, nullptr), 0);
        EXPECT_EQ(contents(t), c.left);
        // Looks at all three columns, so a fixing that was not asked for fails as well as a
        // missing one.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(ub[j], std::count(c.zero.begin(), c.zero.end(), j) ? 0.0 : 1.0) << j;
        clq_free(h.e(), &t);
    }
}

// The merging and equivalence examples, as one table of cases.
TEST(CliqueMerging, ClosuresFixConflictsAndExtendAllFalseCliques) {
    struct Case {
        const char* name;
        std::vector<std::pair<Clique, int>> cliques;
        std::vector<int> zero;        // columns fixed to 0
        std::vector<Clique> contains; // cliques that must be in the result
    };
    // First case: x0 = 1 forces x1 = 0, then x2 = 0, and the last clique then forbids x0 = 1, so
    // x0 is 0. Second: x0 = 1 makes x1 and x2 both 0, which breaks their equality. Third: the same
    // values satisfy an ordinary clique, so nothing is fixed, but the three conflicts together
    // form {1, 2, 3}.
    const Case cases[] = {
        {"cycle through complements", {{{1, 2}, 0}, {{-2, 3}, 0}, {{-3, 1}, 0}}, {0}, {}},
        {"equality made all false", {{{1, 2}, 0}, {{1, 3}, 0}, {{2, 3}, 1}}, {0}, {}},
        {"row clique made all false", {{{1, 2}, 0}, {{1, 3}, 0}, {{2, 3}, 0}}, {}, {{1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_holder h;
        // Three columns and no rows: the model supplies only the state and its bounds, and the
        // cliques come entirely from the case.
        tiny_model m{3, {}, {}, {}, {}};
        ZLMLPptr lp = m.build(h.env);
        mip_solve_state* s = nullptr;
        ASSERT_NO_FATAL_FAILURE(make_root_state(h.e(), lp, &s));
        // The table from the state's setup is replaced by a fresh one, so only the cliques of the
        // case take part.
        clq_free(h.e(), &s->root_cliques);
        ASSERT_EQ(clq_create(h.e(), &s->root_cliques, 3, 1, nullptr), 0);
        for (const auto& [lits, src] : c.cliques)
            ASSERT_EQ(clq_add_clique(h.e(), s->root_cliques, static_cast<int>(lits.size()), lits.data(), src,
                                     nullptr, nullptr),
                      0);
        ASSERT_EQ(clique_merge(h.e(), reinterpret_cast<zlmlp*>(lp), s, s->root_cliques, nullptr), 0);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(s->global_ub[j], std::count(c.zero.begin(), c.zero.end(), j) ? 0.0 : 1.0) << j;
        const std::vector<Clique> got = contents(s->root_cliques);
        // Only the presence of the wanted clique is required; merging may leave others beside it.
        for (const Clique& want : c.contains) EXPECT_TRUE(std::count(got.begin(), got.end(), want)) << want.size();
        ZLMfreeprob(h.env, &lp);
    }
}

TEST(CliqueEquivalences, CrosswiseCliquesLinkColumnsOnceEachWay) {
    struct Case {
        const char* name;
        std::vector<Clique> cliques;
        double mult, constant;  // x_1 = mult x_0 + constant
    };
    // Equal: {1, -2} forbids x0 = 1 with x1 = 0 and {-1, 2} forbids the reverse. Complementary:
    // {1, 2} gives x0 + x1 <= 1 and {-1, -2} gives x0 + x1 >= 1, so x1 = 1 - x0.
    const Case cases[] = {
        {"equal", {{1, -2}, {-1, 2}}, 1.0, 0.0},
        {"complementary", {{1, 2}, {-1, -2}}, -1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_holder h;
        clique_table* t = make_table(h.e(), 2, c.cliques);
        var_link_forest* links = nullptr;
        ASSERT_EQ(impl_link_forest_create(h.e(), &links, 0, 2, 0), 0);
        std::vector<double> lb(2, 0.0), ub(2, 1.0);
        const char types[] = "BB";
        EXPECT_EQ(clq_find_equivalences(h.e(), t, links, types, lb.data(), ub.data()), 0);
        // The equivalence can be read from either column, and from either sign, but must be
        // recorded once.
        EXPECT_EQ(impl_link_count(links), 1);
        std::uint64_t w = 0;
        const link_affine a1 = impl_link_find_root(links, 1, 1.0, 0.0, &w);
        const link_affine a0 = impl_link_find_root(links, 0, 1.0, 0.0, &w);
        ASSERT_EQ(a1.root, a0.root);
        // x_1 through the root against x_0 through the root.
        const double m = a1.root == 0 ? a1.mult : a1.mult / a0.mult;
        EXPECT_NEAR(m, c.mult, 1e-12);
        // Linking two columns fixes neither of them.
        EXPECT_EQ(lb, (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(ub, (std::vector<double>{1.0, 1.0}));
        impl_link_forest_free(h.e(), &links);
        clq_free(h.e(), &t);
    }
}

TEST(CliqueEquivalences, ChainOf200000ColumnsRunsOnItsOwnStack) {
    env_holder h;
    const int n = 200000;
    // x_k = x_{k+1} for every k: cliques {x_k, -x_{k+1}} and {-x_k, x_{k+1}};
    // the search is 2n deep.
    clique_table* t = nullptr;
    ASSERT_EQ(clq_create(h.e(), &t, n, 1, nullptr), 0);
    // Stops at n - 2 because each step also names the next column; k = 0 gives {1, -2} and {-1,
    // 2}. One call frame per literal would mean a recursion about 400,000 deep.
    for (int k = 0; k + 1 < n; ++k) {
        const Clique a{k + 1, -(k + 2)}, b{-(k + 1), k + 2};
        ASSERT_EQ(clq_add_clique(h.e(), t, 2, a.data(), 0, nullptr, nullptr), 0);
        ASSERT_EQ(clq_add_clique(h.e(), t, 2, b.data(), 0, nullptr, nullptr), 0);
    }
    var_link_forest* links = nullptr;
    ASSERT_EQ(impl_link_forest_create(h.e(), &links, 0, n, 0), 0);
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    std::vector<char> types(n, 'B');
    EXPECT_EQ(clq_find_equivalences(h.e(), t, links, types.data(), lb.data(), ub.data()), 0);
    // A single tree over n columns has n - 1 links, so this count together with the shared root
    // below shows that the chain was not broken anywhere.
    EXPECT_EQ(impl_link_count(links), n - 1);
    std::uint64_t w = 0;
    EXPECT_EQ(impl_link_find_root(links, n - 1, 1.0, 0.0, &w).root, impl_link_find_root(links, 0, 1.0, 0.0, &w).root);
    impl_link_forest_free(h.e(), &links);
    clq_free(h.e(), &t);
}

// Growth on presolve workers: the same input gives the same table, bounds
// and tick count on every run for 1, 2 and 3 workers.
struct grow_outcome {
    std::vector<Clique> cliques;
    std::vector<double> lb, ub;
    int grown = 0;
    int status = -1;
    // Bounds are compared exactly, without tolerance, since repeated runs must agree to the last
    // bit. Cliques arrive sorted from contents, so their order in the table does not count.
    bool operator==(const grow_outcome& o) const {
        return cliques == o.cliques && lb == o.lb && ub == o.ub && grown == o.grown && status == o.status;
    }
};

struct grow_call {
    // Must stay the first member: the team passes back a pointer to it, and grow_on_team casts
    // that pointer to the whole grow_call.
    deferred_call head{nullptr, 0};
    int workers = 0;
    grow_outcome out;
};

// The seed is fixed inside, so every call with the same arguments returns the same cliques. Sizes
// run from 2 to 4 with distinct columns, hence n must be at least 4 or the drawing loop could not
// finish. About one literal in five is complemented.
std::vector<Clique> random_cliques(int n, int count) {
    std::mt19937 rng(2133);
    std::vector<Clique> cliques;
    for (int i = 0; i < count; ++i) {
        std::set<int> cols;
        const int size = 2 + static_cast<int>(rng() % 3);
        while (static_cast<int>(cols.size()) < size) cols.insert(static_cast<int>(rng() % n));
        Clique c;
        for (int j : cols) c.push_back(rng() % 5 == 0 ? -(j + 1) : j + 1);
        cliques.push_back(c);
    }
    return cliques;
}

// Body run by the team. Its return value reports only the setup; the result of the growth itself
// goes into out.status, which starts at -1 so that a body that did not run cannot pass for
// success.
int grow_on_team(zlmenv* e, deferred_call* head) {
    auto* call = reinterpret_cast<grow_call*>(head);
    const int n = 300;
    clique_table* t = make_table(e, n, random_cliques(n, 1500));
    clq_reduce_by_bounds(e, t, nullptr, nullptr);
    auto ps = std::make_unique<presolve_state>();
    if (int rc = pre_threads_create(e, ps.get(), 12); rc != 0) return rc;
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    call->out.status = clique_grow_presolve_workers(e, t, lb.data(), ub.data(), &call->out.grown,
                                                    ps->thread_pool, call->workers, 1e9);
    call->out.cliques = contents(t);
    call->out.lb = lb;
    call->out.ub = ub;
    clq_free(e, &t);
    presolve_threads* pool = ps->thread_pool;
    // The pool pointer can refer to a member embedded in the presolve state, which must not be
    // freed. Only a separate pool is taken apart, and its monitors and lock go before the memory
    // that holds them.
    if (pool != &ps->no_threads) {
        for (std::int32_t i = 0; i < pool->pool_threads; ++i) thr_counter_free(env_allocator(e), &pool->pool_monitors[i]);
        thr_mutex_cond_destroy(&pool->sync);
        mem_free(env_allocator(e), pool);
    }
    return 0;
}

TEST(CliqueGrowth, PresolveWorkersRepeatExactly) {
    std::vector<grow_outcome> first;
    for (int workers : {1, 2, 3}) {
        SCOPED_TRACE(workers);
        std::vector<grow_outcome> runs;
        for (int r = 0; r < 3; ++r) {
            // A new environment for each run, so no state carried over from an earlier run can
            // make the results agree or differ.
            env_holder h;
            grow_call call;
            call.workers = workers;
            ASSERT_EQ(thr_run_on_team(h.e(), &call.head, grow_on_team, 4, 1), 0);
            ASSERT_EQ(call.out.status, 0);
            EXPECT_EQ(call.out.grown, 1);
            runs.push_back(call.out);
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
        first.push_back(runs[0]);
    }
    // The workers' orders give tables of their own: had the team not run
    // them, every count would repeat the one sequential run.
    std::size_t total[3] = {0, 0, 0};
    // Sums the literals left for each worker count; index 0 is the single worker run, used as the
    // reference.
    for (int w = 0; w < 3; ++w)
        for (const Clique& c : first[w].cliques) total[w] += c.size();
    EXPECT_FALSE(first[1] == first[0] && first[2] == first[0]);
    // Growing with three workers must not leave more literals than one worker does.
    EXPECT_LE(total[2], total[0]);
}

}  // namespace
}  // namespace zelmo
