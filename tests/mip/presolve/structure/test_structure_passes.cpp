// The clique, row-pair and SOS passes of the MIP presolve. On random small
// MIPs every pass that keeps the integer points keeps exactly the points of
// a grid over the original bounds, with both matrix copies in step; the
// worked examples check the rewritten rows, bounds, sets and messages.
#include <cmath>
#include <functional>
#include <random>

#include "env/params.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "mip/probing/clique_table.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

// A problem as dense rows.
struct dense_case {
    // Indexed a[row][column]. from_dense reads a value for each column of lb in every row, so a
    // shorter row would be read past its end. A zero stands for no entry.
    std::vector<std::vector<double>> a;
    // One letter per row, in row order: L, G or E.
    std::string sense;
    // The length of lb sets the number of columns, and ub needs the same length; rhs has one value
    // per row.
    std::vector<double> rhs, lb, ub;
    std::string ctype;
};

// Takes the column count from lb rather than from the rows, so a case without rows still keeps its
// columns. No objective is set here.
small_lp from_dense(const dense_case& d) {
    small_lp s;
    s.rows = static_cast<int>(d.a.size());
    s.cols = static_cast<int>(d.lb.size());
    // Columns run outside and rows inside, so the entries come out grouped by column with rising
    // row numbers, the same order random_mip sorts its entries into.
    for (int j = 0; j < s.cols; ++j)
        for (int i = 0; i < s.rows; ++i)
            if (d.a[i][j] != 0.0) s.entries.push_back({i, j, d.a[i][j]});
    s.sense = d.sense;
    s.rhs = d.rhs;
    s.lb = d.lb;
    s.ub = d.ub;
    s.ctype = d.ctype;
    return s;
}

class StructurePasses : public PresolveTest {
protected:
    // Loads lp into a presolve copy and fills what a pass called on its own does not get from
    // mpre_presolve: the activity bounds of the rows and their counts of non-continuous entries.
    // Returns null when the copy cannot be loaded. Sets have to be added to lp before this call.
    presolve_state* prepare(zlmlp* lp) {
        presolve_state* ps = load(lp);
        if (ps == nullptr) return nullptr;
        pre_compute_activity_bounds(ps, pre_counter(env_));
        mpre_recount_row_int(ps, pre_counter(env_));
        return ps;
    }
    // The problem built here is not handed back; a test that needs it right afterwards takes
    // problems_.back().
    presolve_state* prepare(const dense_case& d) { return prepare(build(from_dense(d))); }
    // Flattens the member lists into begin, index and weight arrays. The sets {0, 1}, {2, 3}, {4,
    // 5} give beg 0, 2, 4, 6, ind 0 to 5 and weights 1, 2, 1, 2, 1, 2. types holds one character
    // per set, '1' or '2'.
    void add_sets(zlmlp* lp, const std::string& types, const std::vector<std::vector<int>>& sets) {
        std::vector<std::int64_t> beg{0};
        std::vector<int> ind;
        std::vector<double> w;
        for (const auto& s : sets) {
            // Weights rise by one along the list, so the listed order is the order of the set; for
            // an SOS2 it decides which members are neighbours.
            for (std::size_t k = 0; k < s.size(); ++k) ind.push_back(s[k]), w.push_back(k + 1.0);
            beg.push_back(static_cast<std::int64_t>(ind.size()));
        }
        // beg has one more element than there are sets, and its last one is the total number of
        // members. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(mip_add_sos(env_, lp, static_cast<int>(sets.size()), beg.back(), types.data(), beg.data(),
                              ind.data(), w.data(), nullptr),
                  0);
    }

    // Row r of the copy as a dense vector over its active columns.
    static void expect_row(const presolve_state* ps, int r, const std::vector<double>& want, double rhs) {
        // Compares through row(), so a removed column is expected as 0 in want.
        const std::vector<double> got = row(ps, r);
        // Only the columns listed in want are compared.
        for (std::size_t j = 0; j < want.size(); ++j) {
            EXPECT_NEAR(got[j], want[j], 1e-9) << "column " << j;
        }
        EXPECT_NEAR(ps->rhs[r], rhs, 1e-9);
    }
    // Expands a row of the copy into one value per original column. Entries of removed columns can
    // still sit in the row storage; the test on col_len leaves them at 0, so a fixed column and an
    // absent one look the same.
    static std::vector<double> row(const presolve_state* ps, int r) {
        std::vector<double> v(static_cast<std::size_t>(ps->orig_cols), 0.0);
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] >= 0) v[static_cast<std::size_t>(ps->rw_col_ind[p])] = ps->rw_val[p];
        return v;
    }

    // The grid over the original bounds, and feasibility before and after.
    static void for_each_point(const small_lp& s, const std::function<void(const std::vector<double>&)>& visit) {
        // One vector is reused for all points and passed to visit by reference, so a visitor that
        // wants to keep a point must copy it.
        std::vector<double> x(static_cast<std::size_t>(s.cols));
        // Held in a std::function because the lambda calls itself, one level per column; the point
        // is complete at depth s.cols.
        std::function<void(int)> rec = [&](int j) {
            if (j == s.cols) return visit(x);
            // Integer columns are enumerated completely from their lower bound, while continuous
            // ones are only sampled. A continuous column on [-1, 2] gives 13 values, an integer
            // one 4. The number of points is the product over the columns, which is why the
            // problems stay small.
            const double step = s.ctype[static_cast<std::size_t>(j)] == 'C' ? 0.25 : 1.0;
            // The slack makes sure that the upper bound itself is visited. A column with crossed
            // bounds yields no point at all.
            for (double v = s.lb[static_cast<std::size_t>(j)]; v <= s.ub[static_cast<std::size_t>(j)] + 1e-12; v += step) {
                x[static_cast<std::size_t>(j)] = v;
                rec(j + 1);
            }
        };
        rec(0);
    }
    // The tolerance is absolute, and a sense other than L or G is treated as an equality.
    static bool row_ok(char sense, double lhs, double rhs) {
        const double tol = 1e-9;
        return sense == 'L' ? lhs <= rhs + tol : sense == 'G' ? lhs >= rhs - tol : std::fabs(lhs - rhs) <= tol;
    }
    // Checks the rows only. The points come from the grid over the original bounds, so the bounds
    // hold already.
    static bool original_feasible(const small_lp& s, const std::vector<double>& x) {
        std::vector<double> lhs(static_cast<std::size_t>(s.rows), 0.0);
        for (const triplet& t : s.entries) lhs[static_cast<std::size_t>(t.row)] += t.val * x[static_cast<std::size_t>(t.col)];
        for (int i = 0; i < s.rows; ++i)
            if (!row_ok(s.sense[static_cast<std::size_t>(i)], lhs[static_cast<std::size_t>(i)], s.rhs[static_cast<std::size_t>(i)]))
                return false;
        return true;
    }
    // Tests the same point, in original column numbers, against the current copy. Removed columns
    // are tested too: a column fixed at 0 has both bounds at 0, so a point with another value
    // there counts as cut off.
    static bool copy_feasible(const presolve_state* ps, const std::vector<double>& x) {
        for (int j = 0; j < ps->orig_cols; ++j)
            if (x[static_cast<std::size_t>(j)] < ps->lb[j] - 1e-9 || x[static_cast<std::size_t>(j)] > ps->ub[j] + 1e-9)
                return false;
        for (int i = 0; i < ps->orig_rows; ++i) {
            // A negative length marks a removed row. Skipping it means that the remaining rows and
            // bounds have to imply it, or the comparison with the original fails.
            if (ps->row_len[i] < 0) continue;
            double lhs = 0;
            // Removed columns add nothing to the sum, so the copy agrees with the original only if
            // their share has been moved into the right-hand side.
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
                if (ps->col_len[ps->rw_col_ind[p]] > 0) lhs += ps->rw_val[p] * x[static_cast<std::size_t>(ps->rw_col_ind[p])];
            if (!row_ok(ps->sense[i], lhs, ps->rhs[i])) return false;
        }
        return true;
    }

    // Random MIPs rich in the structure the passes look for: packing and
    // partitioning rows over binaries, equality rows, multiples of rows.
    static small_lp random_mip(std::mt19937& rng) {
        // Both ends are included. Every draw advances the shared generator, so adding or
        // reordering a draw changes all the problems that follow.
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        small_lp s;
        s.cols = pick(3, 7);
        for (int j = 0; j < s.cols; ++j) {
            // Two columns in three are binary; a quarter of the others are continuous, which makes
            // about one column in twelve.
            const bool binary = pick(0, 2) != 0;
            const bool cont = !binary && pick(0, 3) == 0;
            // Other columns start at -1, 0 or 1 and are 1 to 3 wide, so they can have negative
            // lower bounds. One on [0, 1] is still typed as an integer, not as a binary.
            const double l = binary ? 0 : pick(-1, 1), u = binary ? 1 : l + pick(1, 3);
            s.lb.push_back(l);
            s.ub.push_back(u);
            s.ctype += binary ? 'B' : cont ? 'C' : 'I';
        }
        std::vector<std::vector<double>> rows;
        for (int k = pick(1, 3); k > 0; --k) {  // general rows
            std::vector<double> r(static_cast<std::size_t>(s.cols), 0.0);
            // A coefficient is zero at least one time in three, and a row may even end up without
            // entries.
            for (double& a : r) a = pick(0, 2) == 0 ? 0 : pick(-6, 6);
            rows.push_back(r);
        }
        for (int k = pick(1, 2); k > 0; --k) {  // packing or partition rows
            std::vector<double> r(static_cast<std::size_t>(s.cols), 0.0);
            // About two thirds of the binaries enter the row, and one in five of those with -1,
            // which stands for the complemented literal 1 - x.
            for (int j = 0; j < s.cols; ++j)
                if (s.ctype[static_cast<std::size_t>(j)] == 'B' && pick(0, 2) != 0) r[static_cast<std::size_t>(j)] = pick(0, 4) == 0 ? -1 : 1;
            rows.push_back(r);
        }
        if (pick(0, 1) == 0 && !rows.empty()) {  // a multiple of a row plus an extra column
            std::vector<double> r = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
            // The factor reaches 3 in size and is negative one time in four, so multiples with
            // reversed direction occur as well.
            const double f = pick(1, 3) * (pick(0, 3) == 0 ? -1 : 1);
            for (double& a : r) a *= f;
            // The change is zero one time in seven, which leaves an exact multiple; it can also
            // cancel the entry or create a new one.
            r[static_cast<std::size_t>(pick(0, s.cols - 1))] += pick(-3, 3);
            rows.push_back(r);
        }
        s.rows = static_cast<int>(rows.size());
        for (int i = 0; i < s.rows; ++i) {
            // lo and hi collect the smallest and largest activity over the bounds, neg the
            // coefficients equal to -1 and units those equal to 1 or -1.
            double lo = 0, hi = 0, neg = 0, units = 0;
            for (int j = 0; j < s.cols; ++j) {
                const double a = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                if (a == 0) continue;
                s.entries.push_back({i, j, a});
                // Taking the smaller and the larger product handles both signs: -2 on a column in
                // [0, 3] adds -6 to lo and 0 to hi.
                lo += std::min(a * s.lb[static_cast<std::size_t>(j)], a * s.ub[static_cast<std::size_t>(j)]);
                hi += std::max(a * s.lb[static_cast<std::size_t>(j)], a * s.ub[static_cast<std::size_t>(j)]);
                neg += a == -1 ? 1 : 0;
                units += std::fabs(a) == 1 ? 1 : 0;
            }
            // L and E are each drawn twice as often as G.
            const char sense = "LLGEE"[pick(0, 4)];
            // Unit rows get the right-hand side that makes them cliques.
            const bool clique = units >= 2 && pick(0, 1) == 0;
            // A row given a clique's right-hand side must not be a G row, so G turns into L here;
            // E stays and gives a partition row.
            s.sense += clique ? (sense == 'G' ? 'L' : sense) : sense;
            // Each -1 moves a constant 1 to the right: x0 - x1 <= 0 is x0 + (1 - x1) <= 1, so one
            // negative entry gives the right-hand side 0. Other rows take a tenth point of their
            // activity range, rounded down: with lo = -4, hi = 6 and a draw of 3 it is -1.
            s.rhs.push_back(clique ? 1 - neg : std::floor(lo + (hi - lo) * pick(0, 10) / 10.0));
        }
        // When all rows came out empty, x0 is put into row 0, whose right-hand side is then 0.
        if (s.entries.empty()) s.entries.push_back({0, 0, 1.0});
        // The entries of each column in row order, as the copy expects.
        std::stable_sort(s.entries.begin(), s.entries.end(), [](const triplet& x, const triplet& y) { return x.col < y.col; });
        return s;
    }
};

using pass_fn = std::function<int(zlmenv*, zlmlp*)>;

// The point sets before and after a pass must be equal, not just contain a common optimum. Only
// passes that keep all integer points belong in this table; a reduction that relies on the
// objective would fail here.
TEST_F(StructurePasses, EveryPassKeepsTheIntegerPointsOfRandomMips) {
    const std::pair<const char*, pass_fn> passes[] = {
        {"clique pass", [](zlmenv* env, zlmlp* lp) { return mpre_clique_pass(env, lp); }},
        {"clique tightening", [](zlmenv* env, zlmlp* lp) { return mpre_clique_tighten(env, lp->presolve); }},
        {"dominated row pairs",
         [](zlmenv* env, zlmlp* lp) {
             double effort = 0;
             return mpre_dominated_row_pairs(env, lp, lp->presolve, &effort);
         }},
        {"sparsification",
         [](zlmenv* env, zlmlp* lp) {
             double effort = 0;
             return mpre_sparsify_by_equalities(env, lp, lp->presolve, &effort);
         }},
    };
    for (const auto& [name, run] : passes) {
        SCOPED_TRACE(name);
        // Seeded again for each pass, so all passes see the same 400 problems and a trial number
        // names the same problem in each of them.
        std::mt19937 rng(20261219);
        int changed = 0;
        for (int trial = 0; trial < 400; ++trial) {
            SCOPED_TRACE(trial);
            const small_lp s = random_mip(rng);
            zlmlp* lp = build(s);
            presolve_state* ps = prepare(lp);
            ASSERT_NE(ps, nullptr);
            // The counters are compared with their values after loading, so that only the work of
            // the pass itself is counted.
            const std::int64_t coefs = ps->coefs_changed, bounds = ps->bound_changes;
            const std::int32_t rows = ps->rows_removed, cols = ps->cols_removed;
            // Copied because the pass may edit the senses in place.
            const std::string senses(ps->sense, ps->sense + ps->orig_rows);
            const int status = run(env_, lp);
            bool any = false;
            // Feasibility is decided from the original data alone, without the copy the pass has
            // just changed.
            for_each_point(s, [&](const std::vector<double>& x) { any |= original_feasible(s, x); });
            if (status == ZLMERR_PRESLV_INF) {
                // This check works in one direction: a feasible grid point refutes the claim.
                // Continuous columns are only sampled, so finding no such point does not prove the
                // problem infeasible.
                ASSERT_FALSE(any) << "infeasibility claimed on a problem with integer points";
                continue;
            }
            ASSERT_EQ(status, 0);
            // A trial counts once, whatever changed in it. The senses are compared as well, since
            // a row turning from L into E may be the only change.
            changed += ps->coefs_changed != coefs || ps->bound_changes != bounds || ps->rows_removed != rows ||
                       ps->cols_removed != cols || senses != std::string(ps->sense, ps->sense + ps->orig_rows);
            expect_copies_agree(ps);
            for_each_point(s, [&](const std::vector<double>& x) {
                // Equality catches both errors, a point that was cut off and a point that was let
                // in. The ASSERT returns from the lambda only, so the walk over the grid goes on
                // and the check after it ends the test.
                ASSERT_EQ(original_feasible(s, x), copy_feasible(ps, x)) << "point " << ::testing::PrintToString(x);
            });
            if (HasFatalFailure()) return;
            pre_free_state(env_, lp);
        }
        // Without this floor a pass that never does anything would satisfy every check above.
        EXPECT_GT(changed, 10);
    }
}

// ---------------------------------------------------------------- cliques of rows

// Each case: rows over binaries x0..x3 (the last row x0 - x3 <= 0 and
// x0 + x3 <= 1 together fix x0 at 0 through the clique routines), the
// row under test first; what the pass makes of the first row.
struct clique_case {
    const char* name;
    std::vector<double> first;
    char sense;
    double rhs;
    bool clique;  // the row is rewritten from its clique
    // This and new_rhs are compared only when clique is set; otherwise the sense has to be
    // unchanged.
    char new_sense;
    double new_rhs;
};

// One fixing in x0 is enough to make the pass write rows back, and the row under test shows in
// which form its clique returns.
TEST_F(StructurePasses, CliqueRowsAreRecognisedAndRewritten) {
    // Among these rows only those with coefficients 1 and -1 are rewritten. The doubled row
    // describes the same clique as the first one but keeps its coefficients of 2.
    const clique_case cases[] = {
        {"packing row", {1, 1, 1, 0}, 'L', 1, true, 'L', 1},
        {"doubled packing row", {2, 2, 2, 0}, 'L', 2, false, 'L', 2},
        {"complemented literal", {1, -1, 0, 0}, 'L', 0, true, 'L', 0},
        {"partition row", {1, 1, 1, 0}, 'E', 1, true, 'E', 1},
        {"negated partition row", {-1, -1, -1, 0}, 'E', -1, true, 'E', 1},
        {"covering row as packing", {-1, -1, -1, 0}, 'G', -1, true, 'L', 1},
    };
    for (const clique_case& c : cases) {
        SCOPED_TRACE(c.name);
        // With x3 = 0 the second row forces x0 to 0, and with x3 = 1 the third one does, so x0 is
        // 0 in every integer point.
        dense_case d{{c.first, {1, 0, 0, -1}, {1, 0, 0, 1}}, std::string(1, c.sense) + "LL", {c.rhs, 0, 1},
                     {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB"};
        zlmlp* lp = build(from_dense(d));
        presolve_state* ps = prepare(lp);
        ASSERT_EQ(mpre_clique_pass(env_, lp), 0);
        EXPECT_LT(ps->col_len[0], 0) << "x0 fixed";
        EXPECT_EQ(ps->ub[0], 0.0);
        expect_copies_agree(ps);
        std::vector<double> expect = c.first;
        if (c.clique) {
            // A covering row or one with a negative right-hand side comes back with its signs
            // turned: -x1 - x2 >= -1 becomes x1 + x2 <= 1. The row x0 - x1 <= 0 has neither and
            // keeps its signs. Turning a zero gives -0.0, which still compares equal to 0.
            for (double& a : expect) a = c.sense == 'G' || c.rhs < 0 ? -a : a;
            expect[0] = 0;
            EXPECT_EQ(ps->sense[0], c.new_sense);
            EXPECT_DOUBLE_EQ(ps->rhs[0], c.new_rhs);
        } else {
            expect[0] = 0;
            EXPECT_EQ(ps->sense[0], c.sense);
        }
        // x0 has been fixed, so its place is set to 0 on both sides and the comparison covers x1
        // to x3.
        std::vector<double> got = row(ps, 0);
        got[0] = 0;
        EXPECT_EQ(got, expect);
        pre_free_state(env_, lp);
    }
}

TEST_F(StructurePasses, CliquePassLeavesRowsAloneWithoutFixings) {
    // A single clique implies nothing: no row changes, no fixing.
    dense_case d{{{1, 1, 1}, {3, 1, 1}}, "LL", {1, 4}, {0, 0, 0}, {1, 1, 1}, "BBB"};
    presolve_state* ps = prepare(d);
    // The set of active entries is compared as a whole, so a coefficient that changed in either
    // row would show.
    const entry_set before = active_by_rows(ps);
    ASSERT_EQ(mpre_clique_pass(env_, problems_.back()), 0);
    EXPECT_EQ(active_by_rows(ps), before);
    EXPECT_EQ(ps->cols_removed, 0);
}

// mpre_clique_rewrite gets its bounds as separate arrays, so the crossing is made by hand here
// without a clique routine having to produce it.
TEST_F(StructurePasses, CrossedBinaryIsReportedForTheUsersProblemOnly) {
    // The clique routines left x0 with crossed bounds in the copies.
    const dense_case d{{{1, 1, 0}}, "L", {1}, {0, 0, 0}, {1, 1, 1}, "BBB"};
    for (int derived : {0, 1}) {
        SCOPED_TRACE(derived);
        // The message text collects over calls; without clearing it, the line reported in the
        // first round would be found again in the second.
        results_.clear();
        zlmlp* lp = build(from_dense(d));
        presolve_state* ps = prepare(lp);
        // With 0 the message is expected, with 1 the same status has to come back silently.
        ps->node_kind = derived;
        clique_table* t = nullptr;
        ASSERT_EQ(clq_create(env_, &t, 3, 0, nullptr), 0);
        // Positive literals are numbered one above their column: 1 is x0 and 2 is x1.
        const std::int32_t lits[] = {1, 2};
        std::int32_t at = -1;
        ASSERT_EQ(clq_add_clique(env_, t, 2, lits, kCliqueFromRow, &at, nullptr), 0);
        // Gives for each row the index of its clique in the table; -1 marks a row without one.
        const std::int32_t row_clique[] = {0};
        // x0 has lower bound 1 and upper bound 0, while the other columns keep [0, 1].
        std::vector<double> lb{1, 0, 0}, ub{0, 1, 1};
        EXPECT_EQ(mpre_clique_rewrite(env_, lp, t, row_clique, lb.data(), ub.data()), ZLMERR_PRESLV_INF);
        clq_free(env_, &t);
        EXPECT_EQ(results_.find("Bound infeasibility column '") != std::string::npos, derived == 0) << results_;
        // The conflict has to be noticed before any column is taken out of the copy.
        EXPECT_EQ(ps->cols_removed, 0);
    }
}

TEST_F(StructurePasses, GrownCliquesRewriteTheirRows) {
    // Row 0 x0 + x1 <= 1 with its clique grown by x2; row 1 x0 + x3 = 1,
    // whose clique lost every literal; row 2 is no clique and stays.
    dense_case d{{{1, 1, 0, 0}, {1, 0, 0, 1}, {2, 0, 3, 1}}, "LEL", {1, 1, 4}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB"};
    zlmlp* lp = build(from_dense(d));
    presolve_state* ps = prepare(lp);
    clique_table* t = nullptr;
    ASSERT_EQ(clq_create(env_, &t, 4, 0, nullptr), 0);
    // The second list holds a literal only so that the clique can be added; its size is set to 0
    // below.
    const std::int32_t grown[] = {1, 2, 3}, none[] = {1};
    std::int32_t at = -1;
    ASSERT_EQ(clq_add_clique(env_, t, 3, grown, kCliqueFromRow, &at, nullptr), 0);
    ASSERT_EQ(clq_add_clique(env_, t, 1, none, kCliqueFromEquality, &at, nullptr), 0);
    // Puts the table into the state in which a clique has lost all its literals, without running
    // the routines that would empty it.
    t->sizes[1] = 0;
    const std::int32_t row_clique[] = {0, 1, -1};
    // These are the unchanged bounds of the copy, so no column is fixed and all changes come from
    // the cliques.
    std::vector<double> lb(ps->lb, ps->lb + 4), ub(ps->ub, ps->ub + 4);
    const std::int64_t coefs = ps->coefs_changed;
    ASSERT_EQ(mpre_clique_rewrite(env_, lp, t, row_clique, lb.data(), ub.data()), 0);
    clq_free(env_, &t);
    EXPECT_EQ(row(ps, 0), (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(ps->rhs[0], 1.0);
    // Only the new entry for x2 counts as a change; the entries of x0 and x1 were 1 before and
    // stay 1.
    EXPECT_EQ(ps->coefs_changed, coefs + 1);
    EXPECT_LT(ps->row_len[1], 0);
    EXPECT_EQ(row(ps, 2), (std::vector<double>{2, 0, 3, 1}));
    expect_copies_agree(ps);
    expect_activity_outward(ps);
}

TEST_F(StructurePasses, PresolveGrowthWritesMaximalCliquesBack) {
    // Pairwise packing rows over x0, x1, x2 describe the clique of all
    // three: the first row grows to it and the rows it contains go. With
    // the first pair an equality the growth fixes x2 to 0 instead. The
    // last row is no clique and stays as it is.
    struct growth_case {
        // One row of the table per sense of the first pair; the other three rows are the same in
        // both.
        const char* name;
        char first_sense;
        std::vector<double> row0;  // what row 0 becomes
        double ub2;                // the bound left on x2
    };
    const growth_case cases[] = {
        {"packing triangle", 'L', {1, 1, 1, 0}, 1.0},
        {"equality inside the triangle", 'E', {1, 1, 0, 0}, 0.0},
    };
    for (const growth_case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the equality case one of x0 and x1 is 1 in every solution. Whichever it is, its
        // packing row with x2 leaves no room, so x2 has to be 0.
        dense_case d{{{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}, {2, 3, 1, 1}},
                     std::string(1, c.first_sense) + "LLL",
                     {1, 1, 1, 5},
                     {0, 0, 0, 0},
                     {1, 1, 1, 1},
                     "BBBB"};
        zlmlp* lp = build(from_dense(d));
        presolve_state* ps = prepare(lp);
        ASSERT_EQ(mpre_clique_pass(env_, lp), 0);
        EXPECT_EQ(row(ps, 0), c.row0);
        EXPECT_EQ(ps->sense[0], c.first_sense);
        EXPECT_EQ(ps->rhs[0], 1.0);
        // Rows 1 and 2 go in both cases: the grown row contains them, or they say no more than x1
        // <= 1 and x0 <= 1 once x2 is 0.
        EXPECT_LT(ps->row_len[1], 0);
        EXPECT_LT(ps->row_len[2], 0);
        EXPECT_EQ(ps->ub[2], c.ub2);
        std::vector<double> knapsack{2, 3, 1, 1};
        if (c.ub2 == 0.0) knapsack[2] = 0;  // a fixed column leaves the row
        EXPECT_EQ(row(ps, 3), knapsack);
        expect_copies_agree(ps);
        pre_free_state(env_, lp);
    }
}

// ---------------------------------------------------------------- clique tightening

TEST_F(StructurePasses, CliquesFoundInRowsTightenOtherRows) {
    // 6 x0 + 6 x1 + y <= 6 holds the clique {x0, x1}; 3 x0 + 3 x1 + w <= 4
    // with w in [0, 2] becomes x0 + x1 + w <= 2.
    for (double rhs : {6.0, 12.5}) {
        SCOPED_TRACE(rhs);
        // With the right-hand side 12.5, both x0 and x1 can be 1, as 6 + 6 = 12 fits. There is no
        // clique then, and the second row must stay as it is.
        dense_case d{{{6, 6, 1, 0}, {3, 3, 0, 1}}, "LL", {rhs, 4}, {0, 0, 0, 0}, {1, 1, 1, 2}, "BBCC"};
        presolve_state* ps = prepare(d);
        ASSERT_EQ(mpre_clique_tighten(env_, ps), 0);
        // At most one of x0 and x1 is 1. With both at 0 the row allows w up to 4 although w ends
        // at 2, so the coefficients and the right-hand side can fall by that slack of 2. With one
        // of them at 1, both forms say w <= 1.
        if (rhs == 6.0) expect_row(ps, 1, {1, 1, 0, 1}, 2);
        else expect_row(ps, 1, {3, 3, 0, 1}, 4);
        expect_copies_agree(ps);
    }
}

TEST_F(StructurePasses, ACoveredCliqueRowBecomesAnEquality) {
    // The first row says at most one and the second at least one over the same literals, so the
    // first can be an equality. The second row is left in place unchanged.
    dense_case d{{{1, 1, 1}, {1, 1, 1}}, "LG", {1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB"};
    presolve_state* ps = prepare(d);
    ASSERT_EQ(mpre_clique_tighten(env_, ps), 0);
    EXPECT_EQ(ps->sense[0], 'E');
    EXPECT_EQ(row(ps, 1), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(ps->rhs[1], 1.0);
}

// ---------------------------------------------------------------- dominated row pairs

struct pair_case {
    // Row 0 is always P, x0 + x1 <= 1, and row 1 is S, which adds the extra column y.
    const char* name;
    std::vector<double> s_row;  // over x0, x1, y
    char s_sense;
    double s_rhs;
    double y_lb, y_ub;
    char y_type;
    // When this is not 0 the case ends at the status, and p_removed and new_y_lb are not read.
    int status;
    bool p_removed;
    double new_y_lb;
};

// Each case pairs P with an S whose part over x0 and x1 is parallel to it, so that S can be read
// as a bound on x0 + x1 that depends on y alone.
TEST_F(StructurePasses, DominatedRowPairs) {
    // In the first case 2 x0 + 2 x1 <= 2 - y with y >= 0 gives x0 + x1 <= 1, so P goes. With y
    // down to -1 it gives only 1.5. In the third case x0 + x1 = 3 - y, so P means y >= 2; that
    // becomes the bound and P goes. If y ends at 1.5, the same bound makes the problem infeasible.
    const pair_case cases[] = {
        {"S implies P", {2, 2, 1}, 'L', 2, 0, 1, 'C', 0, true, 0},
        {"neither implies the other", {2, 2, 1}, 'L', 2, -1, 1, 'C', 0, false, -1},
        {"an equality bounds y", {1, 1, 1}, 'E', 3, 0, 10, 'C', 0, true, 2},
        {"the bound is out of reach", {1, 1, 1}, 'E', 3, 0, 1.5, 'C', ZLMERR_PRESLV_INF, false, 0},
        {"a multiple of 25 is not compared", {25, 25, 1}, 'L', 25, 0, 1, 'C', 0, false, 0},
        {"opposite directions are no pair", {1, 1, 1}, 'G', 0, 0, 1, 'C', 0, false, 0},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        dense_case d{{{1, 1, 0}, c.s_row}, std::string("L") + c.s_sense, {1, c.s_rhs}, {0, 0, c.y_lb},
                     {1, 1, c.y_ub}, std::string("BB") + c.y_type};
        presolve_state* ps = prepare(d);
        double effort = 0;
        ASSERT_EQ(mpre_dominated_row_pairs(env_, problems_.back(), ps, &effort), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(ps->row_len[0] < 0, c.p_removed);
        EXPECT_EQ(ps->lb[2], c.new_y_lb);
        // The pass reports its effort as a share: above 0 once it has looked at something, and at
        // most 1.
        EXPECT_GT(effort, 0.0);
        EXPECT_LE(effort, 1.0);
        expect_copies_agree(ps);
    }
}

TEST_F(StructurePasses, ABinaryCoefficientIsStrengthenedByItsPair) {
    // P: x0 + x1 <= 1, S: x0 + x1 + 3 y <= 3 over binaries: y's coefficient
    // and S's right-hand side fall by 2 (S at y = 0 is then P).
    dense_case d{{{1, 1, 0}, {1, 1, 3}}, "LL", {1, 3}, {0, 0, 0}, {1, 1, 1}, "BBB"};
    presolve_state* ps = prepare(d);
    double effort = 0;
    ASSERT_EQ(mpre_dominated_row_pairs(env_, problems_.back(), ps, &effort), 0);
    // For y = 1 the old and the new row both ask for x0 + x1 <= 0, so no integer point is lost or
    // gained.
    EXPECT_EQ(row(ps, 1), (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(ps->rhs[1], 1.0);
    expect_copies_agree(ps);
}

// ---------------------------------------------------------------- sparsification

struct sparsify_case {
    const char* name;
    // n_row is the equality row, whose right-hand side is 1 in every case, and x_row is the L row
    // that it is subtracted from.
    std::vector<double> n_row, x_row;
    double x_rhs;
    std::vector<double> new_row;
    double new_rhs;
    // Counts each changed coefficient, not only those that became zero.
    std::int64_t coefs;
};

TEST_F(StructurePasses, EqualityRowsMakeRowsSparser) {
    // The pass subtracts a multiple of the equality. With the ratio 2 the right-hand side goes
    // from 5 to 3. For the ratios 2, 3, 2 the multiplier 2 cancels two entries and leaves 1 at x1;
    // for 2, 3, 5 every ratio occurs once, 2 is taken and 1 and 3 remain. All three entries change
    // each time.
    const sparsify_case cases[] = {
        {"every ratio equal", {1, 1, 1, 0}, {2, 2, 2, 1}, 5, {0, 0, 0, 1}, 3, 3},
        {"the most frequent ratio", {1, 1, 1, 0}, {2, 3, 2, 1}, 5, {0, 1, 0, 1}, 3, 3},
        {"a tie goes to the smaller ratio", {1, 1, 1, 0}, {2, 3, 5, 1}, 5, {0, 1, 3, 1}, 3, 3},
        {"an equality of two entries", {1, 1, 0, 0}, {2, 2, 0, 1}, 5, {0, 0, 0, 1}, 3, 2},
        {"multipliers of 20 are not used", {1, 1, 1, 0}, {20, 20, 20, 1}, 5, {20, 20, 20, 1}, 5, 0},
    };
    for (const sparsify_case& c : cases) {
        SCOPED_TRACE(c.name);
        dense_case d{{c.n_row, c.x_row}, "EL", {1, c.x_rhs}, {0, 0, 0, 0}, {1, 1, 1, 4}, "BBBC"};
        presolve_state* ps = prepare(d);
        const std::int64_t coefs = ps->coefs_changed;
        double effort = 0;
        ASSERT_EQ(mpre_sparsify_by_equalities(env_, problems_.back(), ps, &effort), 0);
        // An equality row of two entries is never used.
        const bool used = std::count_if(c.n_row.begin(), c.n_row.end(), [](double a) { return a != 0; }) >= 3;
        // For the equality of two entries the table holds what the combination would give, and the
        // row is expected to keep its old values instead.
        EXPECT_EQ(row(ps, 1), used ? c.new_row : c.x_row);
        EXPECT_DOUBLE_EQ(ps->rhs[1], used ? c.new_rhs : c.x_rhs);
        EXPECT_EQ(ps->coefs_changed - coefs, used ? c.coefs : 0);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
    }
}

// In queue mode the pass walks only the equality rows near what changed. A
// row that changed may now hold the whole support of an equality row that
// did not (an aggregation substituted into it): that pair is combined too,
// whichever of the two rows was queued. Twelve rows and columns, so that
// the copy keeps work queues; rows 2.. are padding on other columns.
TEST_F(StructurePasses, AChangedRowMeetsTheEqualityRowsNearIt) {
    const int n = 12;
    dense_case d;
    d.sense = "EL";
    d.rhs = {1, 5};
    d.a.push_back(std::vector<double>(n, 0.0));
    d.a.push_back(std::vector<double>(n, 0.0));
    d.a[0][0] = d.a[0][1] = d.a[0][2] = 1;
    // Twice the equality row plus the continuous column 3, so the combination leaves just that
    // column.
    d.a[1][0] = d.a[1][1] = d.a[1][2] = 2, d.a[1][3] = 1;
    for (int r = 2; r < n; ++r) {
        std::vector<double> pad(n, 0.0);
        // The padding entries wrap around in columns 4 to 11 and share no column with rows 0 and
        // 1, so they cannot take part in the combination.
        pad[4 + (r - 2) % 8] = 1, pad[4 + (r - 1) % 8] = 1;
        d.a.push_back(pad);
        d.sense += 'L';
        d.rhs.push_back(1);
    }
    d.lb.assign(n, 0.0);
    d.ub.assign(n, 1.0);
    d.ub[3] = 4;
    d.ctype = std::string(3, 'B') + "C" + std::string(n - 4, 'B');
    std::vector<double> want(n, 0.0);
    want[3] = 1;
    for (const int queued_row : {0, 1}) {
        SCOPED_TRACE(queued_row == 0 ? "the equality row queued" : "the changed row queued");
        presolve_state* ps = prepare(d);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(pre_start_queues(env_, ps), 0);
        // Without queues the pass would not take the path this test is about, so the mode is
        // checked first.
        ASSERT_EQ(ps->queue_mode, 1);
        // The work list is written by hand and holds a single row, so the pass has to find the
        // other row of the pair by itself.
        ps->row_round_list[0] = queued_row;
        ps->row_round_start = 1;
        double effort = 0;
        ASSERT_EQ(mpre_sparsify_by_equalities(env_, problems_.back(), ps, &effort), 0);
        EXPECT_EQ(row(ps, 1), want);
        // 5 minus twice the equality's right-hand side of 1.
        EXPECT_DOUBLE_EQ(ps->rhs[1], 3);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
    }
}

// ---------------------------------------------------------------- SOS presolve

struct sos_case {
    const char* name;
    char type;
    // Four columns in each case: the members x0, x1 and x2, then y, which belongs to no set.
    std::vector<double> lb, ub;
    std::vector<std::vector<double>> rows;  // over the members, then y
    std::string sense;
    std::vector<double> rhs;
    int status;
    std::vector<int> fixed_zero;  // members fixed at zero
    std::string types_after;      // the members' types afterwards ("" unchanged)
    std::vector<int> rows_removed;
    int eliminated;
};

// An SOS1 allows one nonzero member. With x1 >= 1 the others must be 0 and the set has nothing
// left to say; two members at 0.5 or more contradict it. In the partition row the single nonzero
// member has to equal 1, so the members become binary and the row replaces the set. An upper bound
// of 2 on x1 prevents that.
TEST_F(StructurePasses, SosSetsSettledAndReducedByRows) {
    // The row cases count one member at a time. x0 + x1 <= 5 with bounds of 4 cannot be broken by
    // one member, and x0 + x1 + y >= 9 is out of reach at 4 + 3 = 7. In 3 x0 + x1 + y >= 3.5 only
    // x0 gets there, with 3 + 1 = 4 against 2 for x1 and 1 for x2, so x1 and x2 are fixed at 0. If
    // x0 can be -1, nothing is done.
    const sos_case cases[] = {
        {"a member bounded away from zero settles an SOS1", '1', {0, 1, 0, 0}, {1, 1, 1, 0}, {}, "", {}, 0, {0, 2}, "", {}, 1},
        {"two members away from zero", '1', {0.5, 0.5, 0, 0}, {1, 1, 1, 0}, {}, "", {}, ZLMERR_PRESLV_INF, {}, "", {}, 0},
        {"a partition row makes the members binary", '1', {0, 0, 0, 0}, {1, 1, 1, 0}, {{1, 1, 1, 0}}, "E", {1}, 0, {},
         "BBB", {}, 1},
        {"a member above 1 keeps the set", '1', {0, 0, 0, 0}, {1, 2, 1, 0}, {{1, 1, 1, 0}}, "E", {1}, 0, {}, "CIC", {}, 0},
        {"a row the set makes redundant", '1', {0, 0, 0, 0}, {4, 4, 0, 0}, {{1, 1, 0, 0}}, "L", {5}, 0, {}, "", {0}, 0},
        {"a row the set cannot meet", '1', {0, 0, 0, 0}, {4, 4, 4, 3}, {{1, 1, 0, 1}}, "G", {9}, ZLMERR_PRESLV_INF, {}, "", {}, 0},
        {"members that cannot meet the row alone", '1', {0, 0, 0, 0}, {1, 1, 1, 1}, {{3, 1, 0, 1}}, "G", {3.5}, 0, {1, 2}, "",
         {}, 1},
        {"a member with a negative lower bound stops", '1', {-1, 0, 0, 0}, {1, 1, 1, 1}, {{3, 1, 0, 1}}, "G", {3.5}, 0, {},
         "", {}, 0},
    };
    for (const sos_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages are searched below, so text from an earlier case must not remain.
        results_.clear();
        dense_case d{c.rows, c.sense, c.rhs, c.lb, c.ub, "CICC"};
        small_lp s = from_dense(d);
        s.rows = static_cast<int>(c.rows.size());
        zlmlp* lp = build(s);
        // Added before prepare so that the copy is loaded from a problem that already has the set.
        add_sets(lp, std::string(1, c.type), {{0, 1, 2}});
        presolve_state* ps = prepare(lp);
        ASSERT_EQ(mpre_sos_presolve(env_, lp, ps), c.status) << results_;
        if (c.status != 0) {
            // The message is checked for the case decided by bounds alone; cases with rows are
            // checked by their status.
            if (c.rows.empty()) {
                EXPECT_NE(results_.find("Inconsistency between regular and SOS constraints."), std::string::npos);
            }
            continue;
        }
        for (int j : c.fixed_zero) {
            EXPECT_LT(ps->col_len[j], 0) << j;
            EXPECT_EQ(ps->ub[j], 0.0) << j;
        }
        // An empty string means that the types are not compared in this case.
        if (!c.types_after.empty()) {
            EXPECT_EQ(std::string(ps->ctype, ps->ctype + 3), c.types_after);
        }
        for (int r : c.rows_removed) {
            EXPECT_LT(ps->row_len[r], 0) << r;
        }
        EXPECT_EQ(ps->sos_removed, c.eliminated);
        if (c.eliminated > 0) {
            EXPECT_NE(results_.find("MIP Presolve eliminated " + std::to_string(c.eliminated) + " redundant SOS constraints."),
                      std::string::npos);
        }
        pre_free_state(env_, lp);
    }
}

TEST_F(StructurePasses, Sos2SetsByTheirNonzeroMembers) {
    // SOS2 over x0..x4: x1 and x3 away from zero cannot both be; x2 alone
    // leaves x1, x2, x3.
    for (int apart : {1, 0}) {
        SCOPED_TRACE(apart);
        // Nonzero members of an SOS2 must be neighbours, at most two of them. x1 and x3 have x2
        // between them, so both at 1 is infeasible. With x2 at 1 the second nonzero can only be x1
        // or x3, so x0 and x4 are fixed at 0.
        dense_case d{{}, "", {}, {0, apart ? 1.0 : 0, apart ? 0 : 1.0, apart ? 1.0 : 0, 0}, {1, 1, 1, 1, 1}, "CCCCC"};
        zlmlp* lp = build(from_dense(d));
        add_sets(lp, "2", {{0, 1, 2, 3, 4}});
        presolve_state* ps = prepare(lp);
        const int rc = mpre_sos_presolve(env_, lp, ps);
        if (apart) {
            EXPECT_EQ(rc, ZLMERR_PRESLV_INF);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_LT(ps->col_len[0], 0);
        EXPECT_LT(ps->col_len[4], 0);
        ASSERT_NE(ps->sos_copy, nullptr);
        // begin[1] is the end of the only set, so three members are left, and the index array
        // still uses the original column numbers.
        EXPECT_EQ(ps->sos_copy->begin[1], 3);
        EXPECT_EQ(ps->sos_copy->index[0], 1);
        EXPECT_EQ(ps->sos_copy->index[2], 3);
    }
}

TEST_F(StructurePasses, SetsDroppedByTheCompactionAndTheirMap) {
    // Three sets; the middle one keeps a single member off zero and goes.
    dense_case d{{}, "", {}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 1}, "CCCCCC"};
    // x3 has upper bound 0, so in the middle set only x2 can be nonzero and the set no longer
    // restricts anything.
    zlmlp* lp = build(from_dense(d));
    add_sets(lp, "111", {{0, 1}, {2, 3}, {4, 5}});
    presolve_state* ps = prepare(lp);
    ASSERT_EQ(mpre_sos_presolve(env_, lp, ps), 0);
    ASSERT_NE(ps->sos_copy, nullptr);
    EXPECT_EQ(ps->sos_copy->count, 2);
    // Maps old set numbers to new ones: the dropped set reads -1 and the third moves up to place
    // 1.
    EXPECT_EQ(std::vector<int>(ps->sos_info, ps->sos_info + 3), (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(ps->sos_removed, 1);
    // Dropping the set must also clear the set bits of its columns: x2 has none of the 0xe00 bits
    // left, while x4, whose set stays, keeps 0x200.
    EXPECT_EQ(ps->col_aux[2] & 0xe00, 0);
    EXPECT_NE(ps->col_aux[4] & 0x200, 0);
}

// ---------------------------------------------------------------- sets and order in the reduced problem

struct map_case {
    const char* name;
    // Gives the reduced column of each original column, or -1 for a removed one.
    std::vector<std::int32_t> col_map;  // over x0..x6
    // Read only where col_map is negative.
    std::vector<double> value;          // the values of removed columns
    std::vector<int> sos_info;
    std::string types;                  // of the reduced problem's sets
    std::vector<std::vector<int>> sets;
    // Like the members in sets, these are numbers of the reduced problem, not original columns.
    std::vector<int> order;             // reduced columns of the order
    int first_priority;
    std::vector<int> zero;              // reduced columns bounded to zero
};

// In the first case x2 and x3 are gone and so is their set; members 4, 5, 6 become 2, 3, 4, and
// the order 0, 2, 6 becomes 0, 4. In the last case x0 is removed at 1, so x1, now reduced column
// 0, gets upper bound 0 and the set is dropped. The order then starts with x2 and its priority 2.
TEST_F(StructurePasses, SetsAndOrderMappedIntoTheReducedProblem) {
    const map_case cases[] = {
        {"a set whose members all went", {0, 1, -1, -1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0}, {0, -1, 1}, "12",
         {{0, 1}, {2, 3, 4}}, {0, 4}, 3, {}},
        {"no member survives", {-1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1}, "", {}, {}, 0, {}},
        {"a member fixed at 1 decides its set", {-1, 0, 1, 2, 3, 4, 5}, {1, 0, 0, 0, 0, 0, 0}, {-1, 0, 1}, "12",
         {{1, 2}, {3, 4, 5}}, {1, 5}, 2, {0}},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        dense_case d{{{1, 1, 1, 1, 1, 1, 1}}, "L", {7}, {0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2}, "IIIIIII"};
        zlmlp* lp = build(from_dense(d));
        add_sets(lp, "112", {{0, 1}, {2, 3}, {4, 5, 6}});
        const int order_cols[] = {0, 2, 6}, prio[] = {3, 2, 1};
        ASSERT_EQ(mip_copy_order(env_, lp, 3, order_cols, prio, nullptr), 0);
        presolve_state* ps = prepare(lp);
        // Removed columns at their values: in the last case x0 at 1 decides
        // its SOS1, whose other member must then be zero.
        for (int j = 0; j < 7; ++j)
            if (c.col_map[j] < 0) ps->lb[j] = ps->ub[j] = c.value[j];
        int kept = 0;
        for (int v : c.col_map) kept += v >= 0;
        // The reduced problem is built by hand with matching columns only, so the mapping is
        // tested without a presolve run. One column is kept even when no original column survives.
        small_lp r;
        r.cols = std::max(kept, 1);
        r.rows = 1;
        r.entries = {{0, 0, 1.0}};
        r.ctype = std::string(static_cast<std::size_t>(r.cols), 'I');
        r.ub.assign(static_cast<std::size_t>(r.cols), 2.0);
        zlmlp* red = build(r);
        ASSERT_EQ(mpre_map_sos_to_reduced(env_, lp, red, c.col_map.data(), nullptr), 0);
        EXPECT_EQ(std::vector<int>(ps->sos_info, ps->sos_info + 3), c.sos_info);
        // There may be no set data at all when no set survives, which counts as zero sets.
        const sos_data* rs = red->data->sos;
        const int count = rs != nullptr ? rs->count : 0;
        ASSERT_EQ(count, static_cast<int>(c.types.size()));
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(rs->type[k], c.types[static_cast<std::size_t>(k)]);
            EXPECT_EQ(std::vector<int>(rs->index + rs->begin[k], rs->index + rs->begin[k + 1]),
                      c.sets[static_cast<std::size_t>(k)]);
        }
        for (int j : c.zero) {
            EXPECT_EQ(red->data->ub[j], 0.0) << j;
        }
        const priority_order* o = mip_order_of(red);
        if (c.order.empty()) {
            EXPECT_TRUE(o == nullptr || o->count == 0);
        } else {
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(std::vector<int>(o->columns, o->columns + o->count), c.order);
            ASSERT_NE(o->priorities, nullptr);
            EXPECT_EQ(o->priorities[0], c.first_priority);
        }
        pre_free_state(env_, lp);
    }
}

TEST_F(StructurePasses, DroppedSetsThroughARealPresolve) {
    // Three sets; x2 >= 1 settles the middle one, which the SOS presolve
    // drops: the reduced problem keeps two sets and the map reads 0, -1, 1.
    dense_case d{{{1, 1, 1, 1, 1, 1}, {1, -1, 1, -1, 1, -1}}, "LL", {5, 1}, {0, 0, 1, 0, 0, 0},
                 {2, 2, 2, 2, 2, 2}, "IIIIII"};
    zlmlp* lp = build(from_dense(d));
    add_sets(lp, "111", {{0, 1}, {2, 3}, {4, 5}});
    // Restricts presolve to primal reductions, so the result does not depend on fixings argued
    // from the objective.
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(mpre_presolve(env_, lp, 0), 0);
    const presolve_state* ps = lp->presolve;
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->reduced_lp, nullptr);
    ASSERT_NE(ps->reduced_lp->data->sos, nullptr);
    EXPECT_EQ(ps->reduced_lp->data->sos->count, 2);
    // Starts at a value that no query should give, so a call that leaves it unwritten is noticed.
    std::int32_t out = -9;
    const int reduced[] = {0, -1, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(post_sos_reduced_index(lp, i, &out), 0);
        EXPECT_EQ(out, reduced[i]) << i;
    }
    // The way back from reduced to original sets. Only two reduced sets exist, so number 2 must
    // give -1, with status 0.
    const int original[] = {0, 2, -1};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(post_sos_original_index(lp, &out, n, nullptr), 0);
        EXPECT_EQ(out, original[n]) << n;
    }
    EXPECT_NE(results_.find("MIP Presolve eliminated 1 redundant SOS constraints."), std::string::npos) << results_;
}

// Runs each pass on a problem it is known to change, first with the very first allocation failing
// and then with each later one in turn.
TEST_F(StructurePasses, NoMemoryChangesNothing) {
    struct failing_case {
        const char* what;
        dense_case d;
        std::function<int(zlmenv*, zlmlp*)> pass;
    } cases[] = {
        {"clique pass", {{{1, 1, 1, 0}, {1, 0, 0, -1}, {1, 0, 0, 1}}, "LLL", {1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB"},
         [](zlmenv* e, zlmlp* lp) { return mpre_clique_pass(e, lp); }},
        {"clique tightening", {{{6, 6, 1, 0}, {3, 3, 0, 1}}, "LL", {6, 4}, {0, 0, 0, 0}, {1, 1, 1, 2}, "BBCC"},
         [](zlmenv* e, zlmlp* lp) { return mpre_clique_tighten(e, lp->presolve); }},
        {"dominated row pairs", {{{1, 1, 0}, {2, 2, 1}}, "LL", {1, 2}, {0, 0, 0}, {1, 1, 1}, "BBC"},
         [](zlmenv* e, zlmlp* lp) {
             double effort = 0;
             return mpre_dominated_row_pairs(e, lp, lp->presolve, &effort);
         }},
        {"sparsification", {{{1, 1, 1, 0}, {2, 2, 2, 1}}, "EL", {1, 5}, {0, 0, 0, 0}, {1, 1, 1, 4}, "BBBC"},
         [](zlmenv* e, zlmlp* lp) {
             double effort = 0;
             return mpre_sparsify_by_equalities(e, lp, lp->presolve, &effort);
         }},
        {"SOS presolve", {{{1, 1, 1, 0}}, "E", {1}, {0, 0, 0, 0}, {1, 1, 1, 0}, "CICC"},
         [](zlmenv* e, zlmlp* lp) { return mpre_sos_presolve(e, lp, lp->presolve); }},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = build(from_dense(c.d));
        // Only the last case needs a set; its row alone would give the SOS presolve nothing to
        // work on.
        if (std::string(c.what) == "SOS presolve") add_sets(lp, "1", {{0, 1, 2}});
        presolve_state* ps = prepare(lp);
        const entry_set before = active_by_rows(ps);
        const std::string types(ps->ctype, ps->ctype + ps->orig_cols), senses(ps->sense, ps->sense + ps->orig_rows);
        const std::vector<double> ub(ps->ub, ps->ub + ps->orig_cols);
        // An argument of 1 makes the next allocation fail and 0 switches the injection off. It is
        // armed after prepare, so only allocations of the pass are hit.
        mem_fault_inject_after(1);
        EXPECT_EQ(c.pass(env_, lp), ZLMERR_NO_MEMORY);
        mem_fault_inject_after(0);
        // A pass that cannot get its first block must leave entries, upper bounds, types and
        // senses exactly as they were.
        EXPECT_EQ(active_by_rows(ps), before);
        EXPECT_EQ(std::vector<double>(ps->ub, ps->ub + ps->orig_cols), ub);
        EXPECT_EQ(std::string(ps->ctype, ps->ctype + ps->orig_cols), types);
        EXPECT_EQ(std::string(ps->sense, ps->sense + ps->orig_rows), senses);
        // With memory the same call does its work.
        EXPECT_EQ(c.pass(env_, lp), 0);
        // Shows that the problem really gives the pass something to do; otherwise the comparison
        // after the failure would prove nothing.
        EXPECT_TRUE(active_by_rows(ps) != before || std::string(ps->ctype, ps->ctype + ps->orig_cols) != types ||
                    std::vector<double>(ps->ub, ps->ub + ps->orig_cols) != ub);
        pre_free_state(env_, lp);
        // A failure at any later allocation leaves only valid changes: the
        // copies agree and the integer points are the same.
        const small_lp s = from_dense(c.d);
        // k walks through the allocations of the pass. Once k is beyond the last of them no
        // failure happens, which is why status 0 is accepted as well as the memory error.
        for (int k = 2; k < 40; ++k) {
            SCOPED_TRACE(k);
            zlmlp* again = build(s);
            if (std::string(c.what) == "SOS presolve") add_sets(again, "1", {{0, 1, 2}});
            presolve_state* q = prepare(again);
            mem_fault_inject_after(k);
            const int rc = c.pass(env_, again);
            mem_fault_inject_after(0);
            ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
            expect_copies_agree(q);
            // original_feasible knows only rows, not sets, so it cannot judge points that the SOS
            // presolve rules out because of the set.
            if (std::string(c.what) != "SOS presolve")
                for_each_point(s, [&](const std::vector<double>& x) { EXPECT_EQ(original_feasible(s, x), copy_feasible(q, x)); });
            pre_free_state(env_, again);
        }
    }
}

TEST_F(StructurePasses, FailedCopiesOfSetsAndOrderAreNamed) {
    std::string errors;
    // Errors go to a string of their own, so the two messages can be told apart from the results
    // text.
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors, capture), 0);
    bool sets_named = false, order_named = false;
    // The failing allocation moves on until both messages have been seen, so the test does not
    // depend on which allocation belongs to which copy.
    for (int k = 1; k < 60 && !(sets_named && order_named); ++k) {
        SCOPED_TRACE(k);
        dense_case d{{{1, 1, 1, 1}}, "L", {4}, {0, 0, 0, 0}, {2, 2, 2, 2}, "IIII"};
        zlmlp* lp = build(from_dense(d));
        add_sets(lp, "1", {{0, 1, 2}});
        const int cols[] = {0, 3};
        ASSERT_EQ(mip_copy_order(env_, lp, 2, cols, nullptr, nullptr), 0);
        prepare(lp);
        small_lp r;
        r.cols = 4;
        r.rows = 1;
        r.entries = {{0, 0, 1.0}};
        r.ctype = "IIII";
        zlmlp* red = build(r);
        // Every column keeps its number, so the set and the order both survive and both have to be
        // copied.
        const std::int32_t col_map[] = {0, 1, 2, 3};
        errors.clear();
        mem_fault_inject_after(k);
        const int rc = mpre_map_sos_to_reduced(env_, lp, red, col_map, nullptr);
        mem_fault_inject_after(0);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        sets_named |= errors.find("Can't copy SOS info from original MIP") != std::string::npos;
        order_named |= errors.find("Can't copy priority order info from original MIP") != std::string::npos;
        // A successful call must not leave an error message behind.
        if (rc == 0) {
            EXPECT_TRUE(errors.empty()) << errors;
        }
        pre_free_state(env_, lp);
    }
    // Fails when the failures tried never hit the copying of the sets; the next line does the same
    // for the order.
    EXPECT_TRUE(sets_named);
    EXPECT_TRUE(order_named);
}

}  // namespace
}  // namespace zelmo::test
