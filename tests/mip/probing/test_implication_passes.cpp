// The passes around the implication table on tiny models: implications
// from rows and from indicators hold at every feasible point (brute force),
// coefficient strengthening keeps the integer points and leaves the
// problem unchanged when its merge cannot allocate, node probing decides by
// its counters, cover and disjunction probing fix what the covering
// argument proves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"

namespace zelmo::miptest {
namespace {

// One linear row in sparse form: ind and val run in parallel, and the row reads sum of val[k] *
// x[ind[k]], compared with rhs by sense 'L' (at most), 'G' (at least) or 'E' (equal).
// for_each_point knows just these three letters; a row with another sense would filter out no
// point.
struct row_spec {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
};

// Reads as: when x_b = v, then x_t <= beta for kind 'U' and x_t >= beta for kind 'L'. The target t
// is a column while t is below the column count n, and t = n + r stands for the slack of row r.
// The tests expect source 1 on entries that come straight from an indicator and 0 on entries
// derived through a row.
struct implication {
    int b, v, t;
    char kind;
    double beta;
    int source;
};

// A test first calls build, then make_state, then adds cliques, indicators or table entries, and
// only then runs the pass under test. Each further build needs a new make_state, because s_ and
// the table belong to the problem before it.
class ImplicationPasses : public MipTest {
protected:
    // Replaces the fixture's problem by columns of the given types and
    // bounds and the given rows, with a solve state, its row view and an
    // empty implication table.
    void build(const std::string& types, const std::vector<double>& lb, const std::vector<double>& ub,
               const std::vector<row_spec>& rows) {
        ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "tiny");
        ASSERT_EQ(status, 0);
        // The length of types sets the number of columns, so lb and ub must hold at least that
        // many values.
        const int n = static_cast<int>(types.size());
        std::vector<double> obj(n, 0.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (const row_spec& r : rows) {
            // Each row goes in by a call of its own, so a single start index of 0 is enough and
            // row r of the problem is rows[r]. The tests rely on this when they name a row slack
            // as n + r.
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                                 r.val.data(), nullptr, nullptr),
                      0);
        }
        // Kept for for_each_point, which checks points against these copies and not against the
        // matrix. A test that wants the changed problem enumerated must rewrite rows_ first.
        types_ = types;
        rows_ = rows;
    }
    // The order matters: s_ can be read from the problem's mip part only once the state has been
    // created, and the implication table is sized last from the row and column counts of the
    // flushed problem, since its targets cover columns as well as row slacks.
    void make_state() {
        zlmenv* e = raw_env();
        ASSERT_EQ(chg_flush(e, raw()), 0);
        ASSERT_EQ(mip_ext_create(e, raw()), 0);
        ASSERT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 0);
        s_ = raw()->mip->solve_state;
        ASSERT_EQ(bc_state_setup_root(e, raw(), s_), 0);
        ASSERT_EQ(mpre_rowview_build(e, raw(), s_), 0);
        ASSERT_EQ(impl_create_for_state(e, s_, raw()->data->nrows, raw()->data->ncols), 0);
    }
    // Looked up anew on each call, so a test that builds several problems in a loop gets the table
    // of the present state.
    implication_table* table() const { return static_cast<implication_table*>(s_->parts[kPartImplTable].current); }
    std::vector<implication> entries() const {
        std::vector<implication> out;
        for (std::int64_t p = 0; p < impl_count(table()); ++p) {
            implication x{};
            impl_entry_at(table(), p, &x.b, &x.v, &x.t, &x.kind, &x.beta, &x.source);
            // Entries with a beta of 1e75 or more in size are dropped, so that the tests can
            // compare the size of the list with the number of implications they expect.
            if (std::fabs(x.beta) < 1e75) out.push_back(x);
        }
        return out;
    }
    // Every integer point of the box (continuous columns on a grid of 0.1)
    // that satisfies the rows, and the indicator z -> x sense r when given.
    void for_each_point(const std::vector<double>& lb, const std::vector<double>& ub,
                        const std::function<void(const std::vector<double>&)>& f,
                        const std::function<bool(const std::vector<double>&)>& extra = nullptr) const {
        const int n = static_cast<int>(types_.size());
        std::vector<double> x(n);
        // Depth first over the columns: level j sets x[j] and descends, and the rows are tested
        // only at the leaf, where x is complete. The cost is the product of the column ranges,
        // e.g. 2 * 2 * 2 * 5 * 51 = 2040 leaves for three binaries, an integer in [0, 4] and a
        // continuous column in [-2, 3], so models must stay tiny.
        std::function<void(int)> rec = [&](int j) {
            if (j == n) {
                for (const row_spec& r : rows_) {
                    double a = 0;
                    for (std::size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
                    if ((r.sense == 'L' && a > r.rhs + 1e-9) || (r.sense == 'G' && a < r.rhs - 1e-9) ||
                        (r.sense == 'E' && std::fabs(a - r.rhs) > 1e-9))
                        return;
                }
                // The extra condition sees only points that already satisfy the rows, and an empty
                // function means no extra condition.
                if (extra && !extra(x)) return;
                f(x);
                return;
            }
            const double step = types_[j] == 'C' ? 0.1 : 1.0;
            // The 1e-9 keeps the last grid value: adding 0.1 many times can land a hair above ub,
            // and the point at the upper bound would then be missed.
            for (double v = lb[j]; v <= ub[j] + 1e-9; v += step) {
                // Snaps v back to a multiple of step so that rounding errors do not build up in x.
                // The lower bound must itself be such a multiple; 0.05 on the 0.1 grid would be
                // moved off the bound.
                x[j] = std::round(v / step) * step;
                rec(j + 1);
            }
        };
        rec(0);
    }
    std::string types_;
    std::vector<row_spec> rows_;
    mip_solve_state* s_ = nullptr;
};

// For x0 + 10 x1 <= 10, x0 = 0 leaves x1 <= 1, which becomes the global bound, and x0 = 1 leaves
// x1 <= 0.9, or 0 once rounded down for an integer x1. For x0 + 2 x1 = 2 the branches give x1 = 1
// and x1 = 0.5. Only the two halves sharper than the global range [0.5, 1] are expected as
// entries: x1 <= 0.5 at x0 = 1 and x1 >= 1 at x0 = 0.
TEST_F(ImplicationPasses, RowsLedByBinariesGiveBoundsAndImplications) {
    struct example {
        const char* name;
        std::string types;
        std::vector<double> ub;
        row_spec row;
        double ub_t;                       // x_t's upper bound afterwards
        std::vector<implication> expected;  // b, v, t, kind, beta
    };
    const std::vector<example> cases = {
        {"continuous target", "BC", {1, 5}, {{0, 1}, {1, 10}, 'L', 10}, 1, {{0, 1, 1, 'U', 0.9, 0}}},
        {"integer target", "BI", {1, 5}, {{0, 1}, {1, 10}, 'L', 10}, 1, {{0, 1, 1, 'U', 0, 0}}},
        {"no binary to lead", "IC", {5, 5}, {{0, 1}, {1, 10}, 'L', 10}, 5, {}},
        {"equality both ways", "BC", {1, 5}, {{0, 1}, {1, 2}, 'E', 2}, 1, {{0, 1, 1, 'U', 0.5, 0}, {0, 0, 1, 'L', 1, 0}}},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.types, {0, 0}, c.ub, {c.row});
        make_state();
        ASSERT_EQ(impl_from_rows(raw_env(), raw(), s_), 0);
        // With a leading binary the target is column 1. In the case without one, column 0 is
        // checked instead and must keep its bound of 5.
        const int t = c.types[0] == 'B' ? 1 : 0;
        EXPECT_DOUBLE_EQ(s_->global_ub[t], c.ub_t);
        const std::vector<implication> got = entries();
        // The equal sizes make the one-way search below sufficient: distinct entries that each
        // match an expected one leave none of the expected ones out.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            bool found = false;
            for (const implication& e : c.expected)
                found = found || (e.b == got[k].b && e.v == got[k].v && e.t == got[k].t && e.kind == got[k].kind &&
                                  std::fabs(e.beta - got[k].beta) < 1e-9);
            EXPECT_TRUE(found) << got[k].b << "=" << got[k].v << " -> " << got[k].t << got[k].kind << got[k].beta;
        }
        ZLMfreeprob(env_, &lp_);
    }
}

// Brute force: every implication and bound from rows holds at every
// feasible point of a few mixed rows.
TEST_F(ImplicationPasses, ImplicationsFromRowsHoldAtEveryFeasiblePoint) {
    // The equality x1 + x2 + x4 = 2 forces the continuous x4 to 0, 1 or 2 for binary x1 and x2, so
    // the 0.1 grid misses no feasible point of this model.
    const std::vector<double> lb = {0, 0, 0, 0, -2}, ub = {1, 1, 1, 4, 3};
    build("BBBIC", lb, ub,
          {{{0, 1, 3, 4}, {3, -2, 1, 2}, 'L', 6}, {{0, 2, 3}, {2, 1, -1}, 'G', 0}, {{1, 2, 4}, {1, 1, 1}, 'E', 2}});
    make_state();
    ASSERT_EQ(impl_from_rows(raw_env(), raw(), s_), 0);
    const std::vector<implication> got = entries();
    // An empty list would let the loop over the implications pass without checking anything; the
    // count of points below guards the enumeration in the same way.
    EXPECT_FALSE(got.empty());
    int points = 0;
    for_each_point(lb, ub, [&](const std::vector<double>& x) {
        ++points;
        for (int j = 0; j < 5; ++j) {
            EXPECT_GE(x[j], s_->global_lb[j] - 1e-9);
            EXPECT_LE(x[j], s_->global_ub[j] + 1e-9);
        }
        for (const implication& e : got) {
            // Entries whose premise x_b = v does not hold at this point say nothing about it.
            // Targets from 5 on are row slacks, for which x has no element, so they must be
            // skipped before x[e.t] is read.
            if (std::fabs(x[e.b] - e.v) > 1e-9 || e.t >= 5) continue;
            if (e.kind == 'U') {
                EXPECT_LE(x[e.t], e.beta + 1e-9);
            } else {
                EXPECT_GE(x[e.t], e.beta - 1e-9);
            }
        }
    });
    EXPECT_GT(points, 0);
}

// The direct entry carries the indicator's own bound. A lower bound x >= 5 also travels through x
// + y <= 8 and gives y <= 8 - 5 = 3, while an upper bound on x leaves y free in that row. That is
// why the 'L' cases expect one entry, the 'G' case two and the equality three.
TEST_F(ImplicationPasses, IndicatorImplicationsDirectAndThroughRows) {
    struct example {
        const char* name;
        double x_ub;
        char sense;
        double rhs;
        int complemented;
        std::vector<implication> expected;
    };
    // Columns z (binary), x (continuous in [0, x_ub]), y (integer in
    // [0, 10]); row x + y <= 8.
    const std::vector<example> cases = {
        {"direct upper bound", 100, 'L', 5, 0, {{0, 1, 1, 'U', 5, 1}}},
        {"complemented", 100, 'L', 5, 1, {{0, 0, 1, 'U', 5, 1}}},
        {"no finite bound", 1e10, 'L', 5, 0, {}},
        {"lower bound through the row", 100, 'G', 5, 0, {{0, 1, 1, 'L', 5, 1}, {0, 1, 2, 'U', 3, 0}}},
        {"equality gives both", 100, 'E', 5, 0, {{0, 1, 1, 'U', 5, 1}, {0, 1, 1, 'L', 5, 1}, {0, 1, 2, 'U', 3, 0}}},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.name);
        build("BCI", {0, 0, 0}, {1, c.x_ub, 10}, {{{1, 2}, {1, 1}, 'L', 8}});
        ind_table* ind = nullptr;
        ASSERT_EQ(ind_table_new(raw_env(), 4, &ind), 0);
        // The indicator is z = 1 -> x sense rhs on columns 0 and 1; with complemented set it is
        // active at z = 0, which shows up as v = 0 in the expected entry.
        ASSERT_EQ(ind_table_append(raw_env(), ind, 0, 1, c.complemented, c.sense, c.rhs, -1, nullptr), 0);
        make_state();
        raw()->data->indicators = ind;
        ASSERT_EQ(mpre_indicator_implications(raw_env(), raw(), s_, ind), 0);
        const std::vector<implication> got = entries();
        // Sizes are compared before the contents, so an additional entry that no expected one
        // accounts for also fails the case.
        ASSERT_EQ(got.size(), c.expected.size());
        for (const implication& e : c.expected) {
            bool found = false;
            for (const implication& g : got)
                found = found || (e.b == g.b && e.v == g.v && e.t == g.t && e.kind == g.kind &&
                                  std::fabs(e.beta - g.beta) < 1e-9 && e.source == g.source);
            EXPECT_TRUE(found) << e.b << "=" << e.v << " -> " << e.t << e.kind << e.beta;
        }
        // The table belongs to the test. It is detached before it is freed, because the problem
        // would otherwise still point at released memory when ZLMfreeprob runs.
        raw()->data->indicators = nullptr;
        ind_table_free(raw_env(), &ind);
        ZLMfreeprob(env_, &lp_);
    }
}

// Brute force over a model with two indicators: everything added holds at
// every point that satisfies rows and indicators.
TEST_F(ImplicationPasses, IndicatorImplicationsHoldAtEveryFeasiblePoint) {
    // The rows are 2 x2 + x3 <= 6 and x0 + x2 - x3 >= -2, with x2 continuous in [0, 3] and x3
    // integer in [0, 4].
    const std::vector<double> lb = {0, 0, 0, 0}, ub = {1, 1, 3, 4};
    build("BBCI", lb, ub, {{{2, 3}, {2, 1}, 'L', 6}, {{2, 3, 0}, {1, -1, 1}, 'G', -2}});
    ind_table* ind = nullptr;
    ASSERT_EQ(ind_table_new(raw_env(), 4, &ind), 0);
    // First indicator: x0 = 1 -> x2 >= 2. The next one is complemented: x1 = 0 -> x3 <= 1.
    ASSERT_EQ(ind_table_append(raw_env(), ind, 0, 2, 0, 'G', 2, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(raw_env(), ind, 1, 3, 1, 'L', 1, -1, nullptr), 0);
    make_state();
    raw()->data->indicators = ind;
    ASSERT_EQ(mpre_indicator_implications(raw_env(), raw(), s_, ind), 0);
    const std::vector<implication> got = entries();
    // Three are certain to be there: the two indicators themselves, and x0 = 1 -> x3 <= 6 - 2 * 2
    // = 2, which the first one gives through row 0.
    EXPECT_GE(got.size(), 3U);
    // Each indicator written as "not active, or its row holds": the first is active at x0 = 1, the
    // complemented one at x1 = 0. Without this filter the enumeration would visit points the model
    // excludes, where the implications need not hold.
    auto indicators_hold = [](const std::vector<double>& x) {
        return (x[0] < 0.5 || x[2] >= 2 - 1e-9) && (x[1] > 0.5 || x[3] <= 1 + 1e-9);
    };
    for_each_point(lb, ub,
                   [&](const std::vector<double>& x) {
                       for (const implication& e : got) {
                           if (std::fabs(x[e.b] - e.v) > 1e-9) continue;
                           if (e.kind == 'U') {
                               EXPECT_LE(x[e.t], e.beta + 1e-9) << e.b << "=" << e.v << " -> " << e.t;
                           } else {
                               EXPECT_GE(x[e.t], e.beta - 1e-9) << e.b << "=" << e.v << " -> " << e.t;
                           }
                       }
                   },
                   indicators_hold);
    raw()->data->indicators = nullptr;
    ind_table_free(raw_env(), &ind);
}

// The coefficient of column j in row r of the problem's matrix (0 when
// absent).
double coef(const zlmlp* lp, int r, int j) {
    const lp_data* d = lp->data;
    // The end of a column comes from matbeg + matcnt, not from the start of the next column, so
    // gaps between columns do no harm.
    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
        if (d->matind[p] == r) return d->matval[p];
    // A stored zero and a missing entry look the same to the caller; a test that must tell them
    // apart looks at matcnt.
    return 0;
}

// If x4 = 1 gives slack >= 2, then x1 + x2 + 5 x3 + 2 x4 <= 6 holds too. If x4 = 0 gives it, the
// added term is 2 (1 - x4), whose constant moves to the right: coefficient -2 and right-hand side
// 6 - 2 = 4. In a 'G' row the slack is activity minus right-hand side, so the term is subtracted:
// x1 + x2 + 5 x3 - 2 x4 >= 1.
TEST_F(ImplicationPasses, CoefficientStrengtheningMovesTheSlackBoundIn) {
    struct example {
        const char* name;
        char sense;
        double rhs;
        int v;
        double coef4, rhs_after;
    };
    // x1 + x2 + 5 x3 (sense) rhs over binaries, with x4 = v => slack >= 2.
    const std::vector<example> cases = {
        {"at one", 'L', 6, 1, 2, 6},
        {"at zero", 'L', 6, 0, -2, 4},
        {"greater-or-equal row", 'G', 1, 1, -2, 1},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.name);
        build("BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{{0, 1, 2}, {1, 1, 5}, c.sense, c.rhs}});
        make_state();
        // Columns count from 0 here, so 3 is x4, and target 4 is the slack of row 0, the first
        // index past the four columns.
        ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 3, 4, 2, 'C', 'L', c.v, 0), 0);
        ASSERT_EQ(impl_coef_strengthen(raw_env(), raw(), s_, 1), 0);
        EXPECT_DOUBLE_EQ(coef(raw(), 0, 3), c.coef4);
        EXPECT_DOUBLE_EQ(raw()->data->rhs[0], c.rhs_after);
        // The row's other coefficients must stay as they were; the merge may only touch the entry
        // of x4 and the right-hand side.
        EXPECT_DOUBLE_EQ(coef(raw(), 0, 2), 5);
        ZLMfreeprob(env_, &lp_);
    }
}

// Literals of one clique move in together when their summed weight beats
// the best single one; a change that cancels a coefficient removes the
// entry, and the message counts it.
TEST_F(ImplicationPasses, CoefficientStrengtheningWithCliquesAndCancellation) {
    // Columns 3 and 4 each imply slack >= 1 in x0 + x1 + x2 <= 2. The clique allows at most one of
    // them at 1, so x0 + x1 + x2 + x3 + x4 <= 2 is valid. Without the clique both could be 1 and
    // the merged row would ask for a slack of 2 that nothing implies.
    build("BBBBB", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{{0, 1, 2}, {1, 1, 1}, 'L', 2}});
    make_state();
    ASSERT_EQ(clq_create(raw_env(), &s_->root_cliques, 5, 1, nullptr), 0);
    // Clique literals count columns from 1, with a minus sign for the complement, so 4 and 5 are
    // columns 3 and 4.
    const std::int32_t pair[] = {4, 5};
    ASSERT_EQ(clq_add_clique(raw_env(), s_->root_cliques, 2, pair, kCliqueFromRow, nullptr, nullptr), 0);
    ASSERT_EQ(clq_reduce_by_bounds(raw_env(), s_->root_cliques, nullptr, nullptr), 0);
    ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 3, 5, 1, 'C', 'L', 1, 0), 0);
    ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 4, 5, 1, 'C', 'L', 1, 0), 0);
    ASSERT_EQ(impl_coef_strengthen(raw_env(), raw(), s_, 1), 0);
    EXPECT_EQ(coef(raw(), 0, 3), 1);
    EXPECT_EQ(coef(raw(), 0, 4), 1);
    EXPECT_EQ(raw()->data->rhs[0], 2);
    ZLMfreeprob(env_, &lp_);

    // Column 3 already stands in the row with -2. The implied slack of 2 adds +2, the sum is 0,
    // and the entry has to leave the matrix.
    build("BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{{0, 1, 2, 3}, {1, 1, 5, -2}, 'L', 6}});
    make_state();
    ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 3, 4, 2, 'C', 'L', 1, 0), 0);
    std::string out;
    chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &out,
                       [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 2);
    ASSERT_EQ(impl_coef_strengthen(raw_env(), raw(), s_, 1), 0);
    // Checked by the column's length, because coef would return 0 for an entry kept as an explicit
    // zero as well.
    EXPECT_EQ(raw()->data->matcnt[3], 0);
    EXPECT_NE(out.find("Probing removed 1 nonzeros."), std::string::npos) << out;
}

// A valid slack implication from the model itself: every strengthened row
// keeps exactly the integer points of the original.
TEST_F(ImplicationPasses, StrengthenedRowsKeepTheIntegerPoints) {
    const std::vector<double> lb = {0, 0, 0, 0}, ub = {1, 1, 1, 1};
    // x3 = 1 forces x2 = 0 (row 1), so row 0 has slack >= 1 then; and a
    // cancelling entry: x0 = 1 forces x1 = x3 = 0 (row 3), so row 2 has
    // slack >= 1, which cancels x0's -1 there.
    build("BBBB", lb, ub,
          {{{0, 1, 2}, {1, 1, 2}, 'L', 3},
           {{2, 3}, {1, 1}, 'L', 1},
           {{0, 1, 3}, {-1, 1, 1}, 'L', 0},
           {{0, 1, 3}, {1, 1, 1}, 'L', 1}});
    // The points of the original rows are collected before the pass runs, while rows_ still
    // describes the model as built.
    std::vector<std::vector<double>> before;
    for_each_point(lb, ub, [&](const std::vector<double>& x) { before.push_back(x); });
    make_state();
    // Targets are written as column count plus row: 4 + 0 is the slack of row 0 and 4 + 2 that of
    // row 2. Both implications follow from the model; an invented one could cut off integer points
    // and the comparison at the end would fail.
    ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 3, 4 + 0, 1, 'C', 'L', 1, 0), 0);
    ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 0, 4 + 2, 1, 'C', 'L', 1, 0), 0);
    auto nonzero_count = [&] {
        std::int64_t k = 0;
        for (int j = 0; j < 4; ++j) k += raw()->data->matcnt[j];
        return k;
    };
    const std::int64_t nonzeros = nonzero_count();
    // A node relaxation copied before the pass, with a row of its own past
    // the model's, must end with the model's new rows.
    int status = 0;
    ZLMLPptr node = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    const int beg = 0, cut_ind[] = {0, 2};
    const double cut_val[] = {1, 1}, cut_rhs = 1;
    const char cut_sense = 'L';
    ASSERT_EQ(ZLMaddrows(env_, node, 0, 1, 2, &cut_rhs, &cut_sense, &beg, cut_ind, cut_val, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(raw_env(), reinterpret_cast<zlmlp*>(node)), 0);
    ASSERT_EQ(impl_coef_strengthen(raw_env(), raw(), s_, 1, reinterpret_cast<zlmlp*>(node)), 0);
    // Row 0 becomes x0 + x1 + 2 x2 + x3 <= 3. At x3 = 1, row 1 forces x2 = 0, and x0 + x1 <= 2
    // always holds, so no point is lost.
    EXPECT_EQ(coef(raw(), 0, 3), 1);
    EXPECT_EQ(coef(raw(), 2, 0), 0);  // cancelled: one in, one out
    // The entry gained in row 0 and the one lost in row 2 balance, so the total alone would not
    // show a change; the two coefficient checks above do.
    EXPECT_EQ(nonzero_count(), nonzeros);
    auto* follower = reinterpret_cast<zlmlp*>(node);
    // The node copy is flushed before its arrays are read, as coef and the checks on rhs look at
    // the data directly.
    ASSERT_EQ(chg_flush(raw_env(), follower), 0);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(follower->data->rhs[r], raw()->data->rhs[r]) << "row " << r;
        for (int j = 0; j < 4; ++j) EXPECT_EQ(coef(follower, r, j), coef(raw(), r, j)) << "row " << r << " column " << j;
    }
    // Row 4 is the copy's own cut x0 + x2 <= 1, which must come through the rewrite of the four
    // model rows unchanged.
    EXPECT_EQ(coef(follower, 4, 0), 1);
    EXPECT_EQ(coef(follower, 4, 2), 1);
    EXPECT_EQ(follower->data->rhs[4], 1);
    ZLMfreeprob(env_, &node);
    // Re-read the rows from the changed matrix and enumerate again.
    const lp_data* d = raw()->data;
    // rows_ is overwritten with the strengthened coefficients and right-hand sides so that
    // for_each_point tests the new rows. The senses stay as built.
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        rows_[r].ind.clear();
        rows_[r].val.clear();
        rows_[r].rhs = d->rhs[r];
        for (int j = 0; j < 4; ++j)
            if (const double a = coef(raw(), static_cast<int>(r), j); a != 0) {
                rows_[r].ind.push_back(j);
                rows_[r].val.push_back(a);
            }
    }
    std::vector<std::vector<double>> after;
    for_each_point(lb, ub, [&](const std::vector<double>& x) { after.push_back(x); });
    // Comparing the lists directly works because both enumerations visit the box in the same
    // order.
    EXPECT_EQ(before, after);
}

// The merge allocates its arrays before anything of the problem changes:
// a failure at any allocation leaves right-hand sides and matrix as they
// were.
TEST_F(ImplicationPasses, FailedMergeLeavesTheProblemUnchanged) {
    bool failed_once = false;
    // Lets the allocation failure strike later with each k until the pass runs through. Problem
    // and state are rebuilt every time, so each attempt starts from untouched data.
    for (long k = 1; k < 40; ++k) {
        build("BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{{0, 1, 2}, {1, 1, 5}, 'L', 6}});
        make_state();
        ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 3, 4, 2, 'C', 'L', 0, 0), 0);
        // Armed only after the set-up, so that the failure falls inside the pass, and disarmed
        // right after it, so that the checks and the next build can allocate.
        mem_fault_inject_after(k);
        const int rc = impl_coef_strengthen(raw_env(), raw(), s_, 1);
        mem_fault_inject_after(0);
        if (rc == 0) {
            // The first complete run ends the loop. With v = 0 the slack of 2 moves the right-hand
            // side from 6 to 4, which shows that the pass did have something to change.
            EXPECT_DOUBLE_EQ(raw()->data->rhs[0], 4);
            break;
        }
        failed_once = true;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_DOUBLE_EQ(raw()->data->rhs[0], 6) << "allocation " << k;
        EXPECT_DOUBLE_EQ(coef(raw(), 0, 3), 0) << "allocation " << k;
        EXPECT_DOUBLE_EQ(coef(raw(), 0, 2), 5) << "allocation " << k;
    }
    // Without at least one failed run the checks on the unchanged problem would never have been
    // reached.
    EXPECT_TRUE(failed_once);
}

// The counters decide as much as the setting does. In the case on the average run, work of 4e9
// over 10 calls is 4e8 a run, so twice that is 8e8. In the last case 200 calls with a million
// probes and not one change make setting 2 give up with mode 0.
TEST(NodeProbingDecision, ByTheSettingAndTheCounters) {
    struct example {
        const char* name;
        int preslvnd;
        bool stats;
        std::vector<std::uint64_t> c;  // calls, probes, bin, -, other, cutoff, work
        double relax;
        int mode;
    };
    const std::vector<example> cases = {
        {"off", -1, true, {0, 0, 0, 0, 0, 0, 0}, 1e12, 0},
        {"node presolve only", 1, true, {0, 0, 0, 0, 0, 0, 0}, 1e12, 0},
        {"always", 3, false, {}, 0, 3},
        {"automatic without statistics", 0, false, {}, 1e12, 0},
        {"setting 2 without statistics", 2, false, {}, 1e12, 2},
        {"automatic with room", 0, true, {0, 0, 0, 0, 0, 0, 0}, 1e12, 3},
        {"automatic, budget below ten million", 0, true, {0, 0, 0, 0, 0, 0, 0}, 1e6, 0},
        {"automatic, below twice the average run", 0, true, {10, 100, 0, 0, 0, 0, 4000000000ULL}, 1e11, 0},
        {"setting 2 falls back without budget", 2, true, {0, 0, 0, 0, 0, 0, 0}, 1e6, 2},
        {"setting 2 stops unproductive probing", 2, true, {200, 1000000, 0, 0, 0, 0, 2000000000ULL}, 1e9, 0},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without statistics pass a null pointer, not an array of zeros. The difference
        // shows under setting 0: null gives mode 0, while zero counters with a large relax give
        // mode 3.
        const node_probe_decision d = node_probing_decide(c.preslvnd, c.stats ? c.c.data() : nullptr, 1.0, c.relax);
        EXPECT_EQ(d.mode, c.mode);
        // Setting 3 comes with budget 0, which does not mean no probing: the node probing test
        // below runs with mode 3 and budget 0 and still expects three probes.
        if (c.preslvnd == 3) {
            EXPECT_EQ(d.budget, 0U);
        }
        // Under the automatic setting a run is chosen only with a budget of at least ten million,
        // so a smaller one here would contradict the decision.
        if (d.mode == 3 && c.preslvnd == 0) {
            EXPECT_GE(d.budget, 10000000U);
        }
    }
}

// A node relaxation made apart (the same rows, no types): probing x0 = 1
// empties x1 + x2 >= 1, so x0 = 0, and with x0 + x3 >= 1 also x3 = 1, which
// is then not probed; the continuous y <= x1 gives y <= 1 both ways, a
// change that is neither recorded nor applied.
TEST_F(ImplicationPasses, NodeProbingFixesAndSkipsWhatItFixed) {
    const std::vector<row_spec> rows = {{{0, 1}, {1, 1}, 'L', 1},
                                        {{0, 2}, {1, 1}, 'L', 1},
                                        {{1, 2}, {1, 1}, 'G', 1},
                                        {{0, 3}, {1, 1}, 'G', 1},
                                        {{4, 1}, {1, -1}, 'L', 0}};
    const std::vector<double> lb = {0, 0, 0, 0, 0}, ub = {1, 1, 1, 1, 5};
    build("BBBBC", lb, ub, rows);
    make_state();
    // The root set-up makes node probing's counters.
    ASSERT_NE(s_->shared_counts[1], nullptr);
    int status = -1;
    ZLMLPptr node = ZLMcreateprob(env_, &status, "node");
    // Maximized, 2 x0 + y has its optimum at x0 = x1 = x2 = y = 0.5 with value 1.5, against 1 at
    // x0 = 0. The relaxation thus has x0 > 0, which the later fixing of x0 at 0 cuts off.
    const double obj[] = {2, 0, 0, 0, 1};
    // No types are passed, so the node is a plain LP; which columns are binary is known only from
    // the model, which the run receives beside it.
    ASSERT_EQ(ZLMnewcols(env_, node, 5, obj, lb.data(), ub.data(), nullptr, nullptr), 0);
    for (const row_spec& r : rows) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, node, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                             r.val.data(), nullptr, nullptr),
                  0);
    }
    ASSERT_EQ(ZLMchgobjsen(env_, node, -1), 0);
    // Solved before probing because the run sorts its changes by whether they cut off the
    // relaxation's point, and that needs a solution.
    ASSERT_EQ(ZLMlpopt(env_, node), 0);
    std::int32_t count = -1;
    zlmlp* nlp = reinterpret_cast<zlmlp*>(node);
    ASSERT_EQ(node_probing_run(raw_env(), raw(), nlp, s_, nullptr, nullptr, 3, 0, &count), 0);
    EXPECT_EQ(count, 2);  // x0 to 0 and x3 to 1
    std::vector<double> nl(5), nu(5);
    ASSERT_EQ(ZLMgetlb(env_, node, nl.data(), 0, 4), 0);
    ASSERT_EQ(ZLMgetub(env_, node, nu.data(), 0, 4), 0);
    EXPECT_EQ(nu[0], 0);
    EXPECT_EQ(nl[3], 1);
    EXPECT_EQ(nu[4], 5);  // the continuous column keeps its bound
    std::int64_t c[7] = {};
    mipprog_counters_read(raw_env(), s_->shared_counts[1], &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
    EXPECT_EQ(c[kNodeProbeCalls], 1);
    EXPECT_EQ(c[kNodeProbeProbes], 3);  // x0, x1, x2; x3 was fixed by then
    // Both fixings must be counted once each over the three kinds of change, so the sum has to
    // agree with count.
    EXPECT_EQ(c[kNodeProbeBinaryChanges] + c[kNodeProbeCutoffChanges] + c[kNodeProbeOtherChanges], 2);
    EXPECT_GE(c[kNodeProbeCutoffChanges], 1);  // x0 = 0 cuts off the relaxation's x0 > 0
    EXPECT_GT(c[kNodeProbeWork], 0);
    ZLMfreeprob(env_, &node);
}

TEST_F(ImplicationPasses, DisjunctionsGiveTheWeakestImpliedBounds) {
    // (x0 = 1) or (x1 = 1) with cliques {x0, x2} and {x1, x2}: x2 = 0.
    build("BBB", {0, 0, 0}, {1, 1, 1}, {{{0, 1, 2}, {1, 1, 1}, 'L', 3}});
    make_state();
    ASSERT_EQ(clq_create(raw_env(), &s_->root_cliques, 3, 1, nullptr), 0);
    // Literals 1, 2 and 3 are x0 = 1, x1 = 1 and x2 = 1, so either side of the disjunction rules
    // out x2 = 1 and the bound x2 <= 0 holds whichever side is true.
    const std::int32_t c1[] = {1, 3}, c2[] = {2, 3};
    ASSERT_EQ(clq_add_clique(raw_env(), s_->root_cliques, 2, c1, kCliqueFromRow, nullptr, nullptr), 0);
    ASSERT_EQ(clq_add_clique(raw_env(), s_->root_cliques, 2, c2, kCliqueFromRow, nullptr, nullptr), 0);
    ASSERT_EQ(clq_reduce_by_bounds(raw_env(), s_->root_cliques, nullptr, nullptr), 0);
    const std::int32_t cols[] = {0, 1};
    const char kinds[] = {'1', '1'};
    const double vals[] = {1, 1};
    std::int32_t fixed = -1, tightened = -1;
    ASSERT_EQ(probe_literal_disjunction(raw_env(), raw(), s_, 2, cols, kinds, vals, 1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &fixed, &tightened),
              0);
    EXPECT_EQ(s_->global_ub[2], 0);
    EXPECT_EQ(fixed, 1);
    // x0 = 1 is only one side of the disjunction; if x1 = 1 holds instead, x0 is not forced, so
    // its own bounds must not move.
    EXPECT_EQ(s_->global_ub[0], 1);

    // (y >= 3) or (x = 1) with x = 1 => y >= 4: y >= 3; (y >= 3) or (y <= 1): nothing.
    ZLMfreeprob(env_, &lp_);
    build("IB", {0, 0}, {5, 1}, {{{0, 1}, {1, 1}, 'L', 6}});
    make_state();
    // Adds x = 1 -> y >= 4 with b = 1 (x), t = 0 (y) and v = 1.
    ASSERT_EQ(impl_add(raw_env(), table(), s_->global_lb, s_->global_ub, 1, 0, 4, 'I', 'L', 1, 0), 0);
    impl_compact(raw_env(), table());
    const std::int32_t cols2[] = {0, 0};
    // Kind 'G' is y >= value, 'L' is y <= value, and '1' in the other calls is column = 1. Here
    // the sides y >= 3 and y <= 1 leave [3, 5] and [0, 1], whose joint range is still [0, 5].
    const char kinds2[] = {'G', 'L'};
    const double vals2[] = {3, 1};
    ASSERT_EQ(probe_literal_disjunction(raw_env(), raw(), s_, 2, cols2, kinds2, vals2, 0, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &fixed, &tightened),
              0);
    EXPECT_EQ(s_->global_lb[0], 0);
    EXPECT_EQ(s_->global_ub[0], 5);
    // This call comes after the one that must change nothing, since it raises the lower bound of y
    // to 3 and the side y <= 1 would then be empty. The new bound is the weaker of the two sides,
    // min(3, 4) = 3.
    const std::int32_t cols3[] = {0, 1};
    const char kinds3[] = {'G', '1'};
    const double vals3[] = {3, 1};
    ASSERT_EQ(probe_literal_disjunction(raw_env(), raw(), s_, 2, cols3, kinds3, vals3, 1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &fixed, &tightened),
              0);
    EXPECT_EQ(s_->global_lb[0], 3);
    EXPECT_EQ(tightened, 1);
}

TEST_F(ImplicationPasses, CoverProbingFixesWhatTheCoverForbids) {
    // x0 + x1 + x2 <= 1.5 with cliques {x0 = 0, x3 = 1} and {x1 = 0, x3 = 1}:
    // x3 = 1 forces x0 and x1 to 1, weight 2 > 1.5, so x3 = 0. With only
    // the first clique x3 stays free.
    for (const int cliques : {2, 1}) {
        SCOPED_TRACE(cliques);
        build("BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{{0, 1, 2}, {1, 1, 1}, 'L', 1.5}, {{3}, {1}, 'L', 1}});
        make_state();
        ASSERT_EQ(clq_create(raw_env(), &s_->root_cliques, 4, 1, nullptr), 0);
        // The literal -1 is x0 = 0, so the clique {-1, 4} says that x0 = 0 and x3 = 1 exclude each
        // other, which is the implication x3 = 1 -> x0 = 1.
        const std::int32_t c1[] = {-1, 4}, c2[] = {-2, 4};
        ASSERT_EQ(clq_add_clique(raw_env(), s_->root_cliques, 2, c1, kCliqueFromRow, nullptr, nullptr), 0);
        if (cliques == 2) {
            ASSERT_EQ(clq_add_clique(raw_env(), s_->root_cliques, 2, c2, kCliqueFromRow, nullptr, nullptr), 0);
        }
        ASSERT_EQ(clq_reduce_by_bounds(raw_env(), s_->root_cliques, nullptr, nullptr), 0);
        std::string out;
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &out,
                           [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 2);
        ASSERT_EQ(cover_probing(raw_env(), raw(), s_, nullptr, 0, nullptr), 0);
        // With one clique x3 = 1 forces only x0, weight 1 <= 1.5, so the row does not forbid it
        // and the bound has to stay at 1. This case guards against fixing too much.
        EXPECT_EQ(s_->global_ub[3], cliques == 2 ? 0 : 1);
        EXPECT_EQ(out.find("Cover probing fixed 1 vars") != std::string::npos, cliques == 2) << out;
        ZLMfreeprob(env_, &lp_);
    }
}

// One pattern of three interchangeable one-column blocks: the first three
// columns form one orbit.
void install_orbit(zlmenv* env, zlmlp* lp) {
    // The claim of symmetry is made by hand, so a model used with this group must treat columns 0,
    // 1 and 2 alike in bounds and rows, as the cases below do.
    std::int32_t cols[3] = {0, 1, 2};
    sym_pattern pat{0, 3, 1, cols};
    sym_pattern_node node{nullptr, &pat};
    ASSERT_EQ(sym_group_build(env, lp, &node, 1, 3), 0);
}

// Interchangeable columns allow a chosen one to be taken as the largest of its orbit. If it is 0
// the others are 0 as well, and x0 + x1 + x2 >= 1 fails, so its lower bound rises to 1. When x3 is
// in the row too, it can cover the row alone and nothing follows. In round mode with x = (0, 0.5,
// 0.5, 0) column 1 is raised, not column 0, because it is the first fractional one.
TEST_F(ImplicationPasses, SymmetryProbingRaisesTheFirstOfAnOrbit) {
    struct example {
        const char* name;
        std::vector<double> lb;
        std::vector<row_spec> rows;
        bool with_group;
        int status;
        std::vector<double> lb_after;
        int mode = 0;  // 1: only columns fractional at x, the round mode of the root cut loop
        std::vector<double> x = {};
    };
    const std::vector<example> cases = {
        {"covering row", {0, 0, 0, 0}, {{{0, 1, 2}, {1, 1, 1}, 'G', 1}}, true, 0, {1, 0, 0, 0}},
        {"no group", {0, 0, 0, 0}, {{{0, 1, 2}, {1, 1, 1}, 'G', 1}}, false, 0, {0, 0, 0, 0}},
        {"nothing forced", {0, 0, 0, 0}, {{{0, 1, 2, 3}, {1, 1, 1, 1}, 'G', 1}}, true, 0, {0, 0, 0, 0}},
        {"unbounded below never probed", {-1e20, -1e20, -1e20, 0}, {{{0, 1, 2}, {1, 1, 1}, 'G', 1}}, true, 0,
         {-1e20, -1e20, -1e20, 0}},
        {"contradiction ends the search", {0, 0, 0, 0},
         {{{0, 1, 2}, {1, 1, 1}, 'G', 1}, {{0, 1, 2}, {2, 2, 2}, 'L', 1}}, true, ZLMMIP_INFEASIBLE, {}},
        {"round mode probes a fractional column", {0, 0, 0, 0}, {{{0, 1, 2}, {1, 1, 1}, 'G', 1}}, true, 0,
         {0, 1, 0, 0}, 1, {0, 0.5, 0.5, 0}},
        {"round mode skips integral values", {0, 0, 0, 0}, {{{0, 1, 2}, {1, 1, 1}, 'G', 1}}, true, 0,
         {0, 0, 0, 0}, 1, {1, 0, 0, 0}},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.name);
        build("IIIB", c.lb, {3, 3, 3, 1}, c.rows);
        make_state();
        if (c.with_group) install_orbit(raw_env(), raw());
        std::int64_t count = -1;
        // A case without a point passes null for x; the two round mode cases supply one value per
        // column.
        const int rc = symmetry_probing(raw_env(), raw(), s_, nullptr, c.x.empty() ? nullptr : c.x.data(), c.mode,
                                        nullptr, &count);
        EXPECT_EQ(rc, c.status);
        if (rc == 0) {
            for (int j = 0; j < 4; ++j) EXPECT_EQ(s_->global_lb[j], c.lb_after[static_cast<std::size_t>(j)]) << j;
            // The expected count is taken from the bounds of the case itself, so each raised
            // column must be counted exactly once and an unchanged model must give 0.
            int raised = 0;
            for (int j = 0; j < 4; ++j) raised += c.lb_after[static_cast<std::size_t>(j)] > c.lb[static_cast<std::size_t>(j)];
            EXPECT_EQ(count, raised);
        } else {
            // The contradictory rows ask for a sum of at least 1 and at most 0.5. Besides the
            // status, the root bound must then read 1e75; the column bounds and the count are not
            // checked in this case.
            EXPECT_EQ(s_->root_bound, 1e75);
        }
        ZLMfreeprob(env_, &lp_);
    }
}

}  // namespace
}  // namespace zelmo::miptest
