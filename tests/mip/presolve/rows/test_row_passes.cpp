// The row passes of the MIP presolve keep every integer point: on random
// small MIPs the points of a grid over the original bounds (every integer
// value of the integer columns, quarter steps of the continuous ones) are
// feasible after a pass exactly when they were before, the two matrix
// copies still agree and each row's activity fields match a fresh sum. The
// worked examples check the rewritten rows themselves.
#include <cmath>
#include <functional>
#include <random>

#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using pass_fn = std::function<int(zlmenv*, zlmlp*)>;

// One random-test configuration. The flavor only steers which columns and rows random_mip draws,
// so the same pass can appear several times in the table with different problem shapes.
struct pass_case {
    const char* name;
    pass_fn run;
    int flavor;  // 0 mixed rows, 1 all-binary rows, 2 precedence chains, 3 with packing rows
};

// The pass returns nothing, so the wrapper supplies a 0 status. It can therefore never report
// infeasibility, and the random test takes the full comparison path for it on every trial.
int run_coef_reduce(zlmenv* env, zlmlp* lp) {
    mpre_coef_reduce(lp->presolve, pre_counter(env));
    return 0;
}
int run_integer_rows(zlmenv* env, zlmlp* lp) { return mpre_integer_rows(env, lp); }
int run_coef_strengthen(zlmenv* env, zlmlp* lp) {
    mpre_coef_strengthen(lp->presolve, pre_counter(env));
    return 0;
}
// Calls the single-row rounding directly, which means the row filter has to live here. Only
// nonempty active rows made up entirely of integer columns qualify, and equality rows are left
// out.
int run_round_rows(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    for (int r = 0; r < ps->orig_rows; ++r) {
        // A removed row has a negative length, so the test on <= 0 drops both removed and empty
        // rows. The comparison of row_int_cnt with row_len relies on prepare having recounted the
        // integer entries.
        if (ps->row_len[r] <= 0 || ps->row_int_cnt[r] != ps->row_len[r] || ps->sense[r] == 'E') continue;
        int changed = 0;
        // The multipliers are tried one after the other on the same row, so a later one works on
        // whatever an earlier one left behind. The changed flag is not read here, because the
        // random test detects changes through the counters of the presolve state.
        for (double x : {1.0, 0.5, 1.0 / 3, 0.25, 0.2, 1 / 1.5})
            mpre_round_row_integral(ps, r, &changed, pre_counter(env), x);
    }
    return 0;
}
int run_knapsack(zlmenv* env, zlmlp* lp) { return mpre_knapsack_lifting(env, lp->presolve); }
int run_precedence(zlmenv* env, zlmlp* lp) { return mpre_prune_precedence_rows(env, lp->presolve); }
// Each call starts with an effort of zero, so effort spent on one problem does not carry over to
// the next. The accumulated value is dropped. The round-step test covers the effort limit
// separately through mpre_run.
int run_implied_bounds(zlmenv* env, zlmlp* lp) {
    double effort = 0;
    return mpre_implied_bounds(env, lp, 0, &effort);
}
// Without bound strengthening the pass goes on to its coefficient step.
int run_implied_coefs(zlmenv* env, zlmlp* lp) {
    // This has to happen after prepare, which sets the field to 1. Setting it earlier would be
    // overwritten and the bound step would run instead.
    lp->presolve->p_bndstrenind = 0;
    return run_implied_bounds(env, lp);
}

// The top level of coefficient reduction runs the LP step.
int run_coeflp(zlmenv* env, zlmlp* lp) {
    // Overrides the level 2 that prepare installs. The round-step test shows that level 2 does not
    // reach this step when it is called through the rounds.
    lp->presolve->p_coeredind = 3;
    return mpre_coeflp_pass(env, lp->presolve);
}
int run_lattice_rows(zlmenv* env, zlmlp* lp) { return mpre_lattice_equality_pass(env, lp->presolve, 1); }

// Fixture shared by all tests below. It draws random problems, brings a presolve state to the
// point where a pass may run, and judges a point twice: once against the untouched small_lp and
// once against the state the pass left. Keeping the two judgements independent is what lets a
// wrong reduction show up.
class RowPasses : public PresolveTest {
protected:
    // A random MIP of the flavor: up to 7 integer columns with small bounds
    // and at most one continuous column in [0, 2].
    small_lp random_mip(std::mt19937& rng, int flavor) {
        // Both ends are inclusive, so pick(0, 2) == 0 is true one time in three.
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        small_lp s;
        s.cols = pick(2, 7);
        const bool continuous = (flavor == 0 || flavor == 3) && pick(0, 2) == 0;
        s.ctype.clear();
        for (int j = 0; j < s.cols; ++j) {
            // Flavors 1 and 2 are all binary. In flavor 3 about three columns in four are binary,
            // to give the packing rows enough members; in flavor 0 it is about half.
            const bool binary = flavor == 1 || flavor == 2 || pick(0, flavor == 3 ? 3 : 1) != 1;
            // A general integer column takes at most four values, for example -1 to 2. With seven
            // columns the grid stays at 4^7 = 16384 points, or 4^6 * 9 = 36864 with a continuous
            // column, which keeps full enumeration affordable. Widening these ranges raises the
            // cost exponentially.
            const double l = binary ? 0 : pick(-1, 1), u = binary ? 1 : l + pick(1, 3);
            s.lb.push_back(l);
            s.ub.push_back(u);
            s.ctype += binary ? 'B' : 'I';
        }
        if (continuous) {
            // The last column is converted after the loop, whatever type and bounds it was given
            // there. Over [0, 2] in quarter steps it contributes nine grid values.
            s.ctype[static_cast<std::size_t>(s.cols - 1)] = 'C';
            s.lb.back() = 0;
            s.ub.back() = 2;
        }
        s.rows = pick(1, 4);
        const char senses[] = {'L', 'G', 'E'};
        for (int i = 0; i < s.rows; ++i) {
            double act_lo = 0, act_hi = 0;
            // One column is exempt from the random skipping below, so a row drawn here has at
            // least one entry.
            const int forced = pick(0, s.cols - 1);
            for (int j = 0; j < s.cols; ++j) {
                if (j != forced && pick(0, 2) == 0) continue;
                double a = pick(-6, 6);
                // A zero would be a stored entry without effect, so it becomes 1. Coefficients
                // thus stay nonzero, with 1 twice as likely as any other integer drawn.
                if (a == 0) a = 1;
                // Halving gives fractional coefficients such as 1.5 that are still exact in
                // binary, so the feasibility checks do not have to absorb rounding in the input
                // data.
                if ((flavor == 0 || flavor == 3) && pick(0, 3) == 0) a /= 2;
                // Half of the negative draws change sign, which makes most coefficients of the
                // all-binary rows positive while still leaving some that need complementing.
                if (flavor == 1 && a < 0 && pick(0, 1) == 0) a = -a;
                s.entries.push_back({i, j, a});
                // Taking the minimum and maximum of both products handles either coefficient sign.
                // For a = -2 on [-1, 2] the entry adds -4 to the low end and 2 to the high end.
                act_lo += std::min(a * s.lb[static_cast<std::size_t>(j)], a * s.ub[static_cast<std::size_t>(j)]);
                act_hi += std::max(a * s.lb[static_cast<std::size_t>(j)], a * s.ub[static_cast<std::size_t>(j)]);
            }
            // A right-hand side inside the activity range (on a half grid)
            // keeps most rows neither redundant nor infeasible.
            const double rhs =
                std::floor(2 * (act_lo + (act_hi - act_lo) * std::uniform_real_distribution<double>(0, 1)(rng))) / 2;
            s.rhs.push_back(rhs);
            s.sense += senses[pick(0, 2)];
        }
        if (flavor == 3) {
            // Packing rows over binaries: sum x <= 1, scaled, or as a 'G' row.
            for (int k = pick(1, 2); k > 0; --k) {
                // Membership is random for each binary, so such a row may end up with one entry or
                // none. An empty one reads 0 <= c or 0 >= -c, which holds, so it does not spoil
                // the feasibility of the problem.
                const int i = s.rows++;
                // The sign and scale go into both the coefficients and the right-hand side. With c
                // = 2 and sg = -1 the row is -2x - 2y >= -2, the same condition as x + y <= 1.
                const double c = pick(1, 2), sg = pick(0, 1) == 0 ? 1 : -1;
                for (int j = 0; j < s.cols; ++j)
                    if (s.ctype[static_cast<std::size_t>(j)] == 'B' && pick(0, 2) != 0)
                        s.entries.push_back({i, j, sg * c});
                s.rhs.push_back(sg * c);
                s.sense += sg > 0 ? 'L' : 'G';
            }
        }
        if (flavor == 2) {
            // Chains of precedence rows x_a <= x_b with a few shortcuts.
            for (int k = 0; k + 1 < s.cols; ++k) add_precedence(s, k, k + 1, pick(0, 1) == 0);
            for (int k = pick(1, 3); k > 0; --k) {
                // Taking b above a keeps all arcs pointing forward, so these rows form no cycle.
                // With b = a + 1 the shortcut repeats a chain row, which exercises duplicates. The
                // upper limit cols - 2 is valid because at least two columns are drawn.
                const int a = pick(0, s.cols - 2), b = pick(a + 1, s.cols - 1);
                add_precedence(s, a, b, pick(0, 1) == 0);
            }
        }
        return s;
    }

    // Appends x_a <= x_b in one of two equivalent forms, x_a - x_b <= 0 or -x_a + x_b >= 0, so the
    // pass has to recognise an arc from the sense and the signs together.
    static void add_precedence(small_lp& s, int a, int b, bool as_g) {
        const int i = s.rows++;
        s.entries.push_back({i, a, as_g ? -1.0 : 1.0});
        s.entries.push_back({i, b, as_g ? 1.0 : -1.0});
        s.rhs.push_back(0);
        s.sense += as_g ? 'G' : 'L';
    }

    // Loads the problem and fills in what the passes read: the activity fields and the per-row
    // integer counts. A pass must run only after this. Null is returned when loading gives no
    // state, and the callers assert on it before going on.
    presolve_state* prepare(zlmlp* lp) {
        presolve_state* ps = load(lp);
        if (ps == nullptr) return nullptr;
        // The settings a MIP presolve starts with by default.
        ps->p_coeredind = 2;
        ps->p_bndstrenind = 1;
        pre_compute_activity_bounds(ps, pre_counter(env_));
        mpre_recount_row_int(ps, pre_counter(env_));
        return ps;
    }

    // Every point of the grid over the original bounds.
    static void for_each_point(const small_lp& s, const std::function<void(const std::vector<double>&)>& visit) {
        // One vector is reused for all points, so a visitor must look at it during the call and
        // not keep a reference.
        std::vector<double> x(static_cast<std::size_t>(s.cols));
        std::function<void(int)> rec = [&](int j) {
            if (j == s.cols) {
                visit(x);
                return;
            }
            // Steps of 1 and 0.25 add up without rounding from integer bounds, so the points fall
            // exactly on the upper bound as well.
            const double step = s.ctype[static_cast<std::size_t>(j)] == 'C' ? 0.25 : 1.0;
            for (double v = s.lb[static_cast<std::size_t>(j)]; v <= s.ub[static_cast<std::size_t>(j)] + 1e-12;
                 v += step) {
                x[static_cast<std::size_t>(j)] = v;
                rec(j + 1);
            }
        };
        rec(0);
    }

    // Any sense other than 'L' or 'G' is treated as an equality. Original data are multiples of
    // 0.5 and points multiples of 0.25, so an original row is either met or missed by at least
    // 0.125. The tolerance therefore only absorbs rounding introduced by a pass.
    static bool row_ok(char sense, double lhs, double rhs) {
        const double tol = 1e-9;
        return sense == 'L' ? lhs <= rhs + tol : sense == 'G' ? lhs >= rhs - tol : std::fabs(lhs - rhs) <= tol;
    }

    // Checks rows only, since the points passed in are generated within the original bounds. It
    // reads the small_lp and not the loaded problem, so nothing a pass does can influence the
    // answer.
    static bool original_feasible(const small_lp& s, const std::vector<double>& x) {
        std::vector<double> lhs(static_cast<std::size_t>(s.rows), 0.0);
        for (const triplet& t : s.entries)
            lhs[static_cast<std::size_t>(t.row)] += t.val * x[static_cast<std::size_t>(t.col)];
        for (int i = 0; i < s.rows; ++i)
            if (!row_ok(s.sense[static_cast<std::size_t>(i)], lhs[static_cast<std::size_t>(i)],
                        s.rhs[static_cast<std::size_t>(i)]))
                return false;
        return true;
    }

    // Feasibility in the presolve copy: the copy's bounds (a fixed column
    // at its value) and its active rows over its active columns.
    static bool reduced_feasible(const presolve_state* ps, const std::vector<double>& x) {
        // A pass may tighten bounds. If it cuts off a point that satisfies the original rows, the
        // point counts as infeasible here and the comparison with the original fails.
        for (int j = 0; j < ps->orig_cols; ++j)
            if (x[static_cast<std::size_t>(j)] < ps->lb[j] - 1e-9 || x[static_cast<std::size_t>(j)] > ps->ub[j] + 1e-9)
                return false;
        for (int i = 0; i < ps->orig_rows; ++i) {
            // Only negative lengths mark removed rows. A row of length 0 is still checked as 0
            // against its right-hand side, so a contradiction left in an emptied row is noticed.
            if (ps->row_len[i] < 0) continue;
            double lhs = 0;
            // Row arrays can still hold entries of inactive columns, which are skipped. The result
            // is right only if the pass has already accounted for the value of a fixed column in
            // the right-hand side.
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
                if (ps->col_len[ps->rw_col_ind[p]] > 0)
                    lhs += ps->rw_val[p] * x[static_cast<std::size_t>(ps->rw_col_ind[p])];
            if (!row_ok(ps->sense[i], lhs, ps->rhs[i])) return false;
        }
        return true;
    }
};

// For each pass, 300 problems are drawn, reduced, and compared point by point with the original.
// The state-dependent checks come after the pass, and the count of changed problems at the end
// guards against a pass that silently does nothing.
TEST_F(RowPasses, EveryPassKeepsTheIntegerPointsOfRandomMips) {
    const pass_case passes[] = {
        {"coefficient reduction", run_coef_reduce, 0},
        {"integer rows", run_integer_rows, 0},
        {"coefficient strengthening", run_coef_strengthen, 0},
        {"coefficient strengthening, binaries", run_coef_strengthen, 1},
        {"integral rounding", run_round_rows, 1},
        {"knapsack lifting", run_knapsack, 1},
        {"precedence pruning", run_precedence, 2},
        {"implied bounds", run_implied_bounds, 0},
        {"implied bounds, binaries", run_implied_bounds, 1},
        {"implied bounds, packing rows", run_implied_bounds, 3},
        {"implied bounds, packing rows, coefficients", run_implied_coefs, 3},
        {"coefficient strengthening, packing rows", run_coef_strengthen, 3},
        {"knapsack lifting, packing rows", run_knapsack, 3},
        {"coefficient LP", run_coeflp, 1},
        {"coefficient LP, mixed rows", run_coeflp, 0},
        {"coefficient LP, packing rows", run_coeflp, 3},
        {"lattices from equality rows", run_lattice_rows, 0},
    };
    for (const pass_case& pc : passes) {
        SCOPED_TRACE(pc.name);
        // Reseeding for each pass makes its problems independent of its place in the table. Passes
        // with the same flavor see the same sequence, so a failing trial number can be reproduced
        // by itself.
        std::mt19937 rng(20261218);
        int changed = 0, infeasible = 0;
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE(trial);
            const small_lp s = random_mip(rng, pc.flavor);
            zlmlp* lp = build(s);
            presolve_state* ps = prepare(lp);
            ASSERT_NE(ps, nullptr);
            // The counters are read after prepare, so that only the work of the pass itself is
            // counted as a change.
            const std::int64_t coefs = ps->coefs_changed, bounds = ps->bound_changes;
            const std::int32_t rows = ps->rows_removed;
            const int status = pc.run(env_, lp);
            bool any_original = false;
            for_each_point(s, [&](const std::vector<double>& x) { any_original |= original_feasible(s, x); });
            if (status == ZLMERR_PRESLV_INF) {
                ++infeasible;
                // Only one direction is tested for an infeasible status: no grid point may satisfy
                // the original rows. The state is not examined further, as a pass may stop halfway
                // when it reports this.
                ASSERT_FALSE(any_original) << "an infeasibility claimed on a problem with integer points";
                continue;
            }
            ASSERT_EQ(status, 0);
            changed += ps->coefs_changed != coefs || ps->bound_changes != bounds || ps->rows_removed != rows;
            expect_copies_agree(ps);
            expect_activity_outward(ps);
            for_each_point(s, [&](const std::vector<double>& x) {
                // Equality of the two answers tests both directions at once: the pass must neither
                // cut off a feasible point nor admit an infeasible one.
                ASSERT_EQ(original_feasible(s, x), reduced_feasible(ps, x)) << "point " << ::testing::PrintToString(x);
            });
            // A fatal assertion inside the lambda returns only from the lambda, and one inside a
            // helper only from the helper. Without this check the loop would carry on with the
            // remaining trials after a failure.
            if (HasFatalFailure()) return;
            pre_free_state(env_, lp);
        }
        // The pass must have done something on these problems, or the
        // property says nothing.
        EXPECT_GT(changed, 10) << "infeasible " << infeasible;
    }
}

// One row-pass example: the problem (rows as dense coefficient lists), the
// pass, and the rows it must leave (an empty list for a removed row).
struct example {
    const char* what;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::string sense, ctype;
    std::vector<double> lb, ub;
    pass_fn run;
    std::vector<std::vector<double>> want_rows;
    std::vector<double> want_rhs;
    std::string want_sense;
    // With a nonzero status the comparison stops after the status and message, so the wanted rows
    // of such an example are not looked at.
    int status = 0;
    const char* message = "";
    // A tolerance of 0 demands exactly equal coefficients. The strengthening examples use it to
    // pin the scaling factor just below one.
    double tol = 1e-12;
};

// Turns the dense lists into triplets. Zeros are left out, so a 0 in an example means that the
// column does not occur in the row. The column count comes from ctype, and each row must have at
// least that many values.
small_lp dense_lp(const example& e) {
    small_lp s;
    s.rows = static_cast<int>(e.rows.size());
    s.cols = static_cast<int>(e.ctype.size());
    for (int i = 0; i < s.rows; ++i)
        for (int j = 0; j < s.cols; ++j)
            if (e.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != 0)
                s.entries.push_back({i, j, e.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]});
    s.rhs = e.rhs;
    s.sense = e.sense;
    s.ctype = e.ctype;
    s.lb = e.lb;
    s.ub = e.ub;
    return s;
}

// At this setting the reduction of 5x + y <= 6 with y <= 2.5 is withheld: the slack at x = 0 is
// 3.5, which is not integral. With y <= 3 the slack would be 3.
int with_coeredind_1(zlmenv* env, zlmlp* lp) {
    lp->presolve->p_coeredind = 1;
    return run_coef_reduce(env, lp);
}
// Works on row 0 only, so the rounding examples consist of a single row. The order of the
// multipliers matters, because each sees the result of the one before.
int round_by(zlmlp* lp, detclock* ticks, std::initializer_list<double> multipliers) {
    int changed = 0;
    for (double x : multipliers) mpre_round_row_integral(lp->presolve, 0, &changed, ticks, x);
    return 0;
}
int run_knapsack_on(zlmenv* env, zlmlp* lp) { return run_knapsack(env, lp); }

TEST_F(RowPasses, WorkedExamples) {
    // In x + y <= 1.5 either binary fits alone but not both, so each coefficient can rise to
    // almost 1.5 without changing the integer points. In 3x + 2y <= 4 the same argument takes both
    // to almost 4. The factor keeps a coefficient slightly below the right-hand side.
    const double raised = 1.5 * 0.9999999999999997, raised4 = 4 * 0.9999999999999997;
    const auto rounding = [](zlmenv* env, zlmlp* lp) { return round_by(lp, pre_counter(env), {1.0, 0.5}); };
    // A precedence chain x0 -> x1 -> ... -> xk with the shortcut x0 -> xk:
    // implied through k arcs, removed when k is at most 11.
    const auto chain = [](int k) {
        std::vector<std::vector<double>> rows;
        for (int i = 0; i <= k; ++i) {
            std::vector<double> r(static_cast<std::size_t>(k + 1), 0.0);
            // For i below k the row is the arc from x_i to x_(i+1). The last row, i = k, is the
            // shortcut with 1 at x0 and -1 at xk, which is why chain_after clears the back row.
            r[static_cast<std::size_t>(i == k ? 0 : i)] = 1;
            r[static_cast<std::size_t>(i == k ? k : i + 1)] = -1;
            rows.push_back(r);
        }
        return rows;
    };
    auto chain_after = [&](int k, bool removed) {
        std::vector<std::vector<double>> rows = chain(k);
        if (removed) rows.back().clear();
        return rows;
    };
    const auto zeros = [](int k) { return std::vector<double>(static_cast<std::size_t>(k), 0.0); };
    // Most results can be checked by hand. In 5x + y <= 6 with y <= 3, x = 0 leaves a slack of 3,
    // and taking it from both the coefficient and the right-hand side gives 2x + y <= 3. In 3x +
    // 3y + 3z <= 7 the largest sum that fits is 6. In 3x1 + 2x2 + 2x3 <= 4 the maximal choices are
    // x1 alone or x2 with x3, which 2x1 + x2 + x3 <= 2 describes as well.
    const example examples[] = {
        {"reduction: 5x + y <= 6, y in [0, 3]", {{5, 1}}, {6}, "L", "BC", {0, 0}, {1, 3}, run_coef_reduce,
         {{2, 1}}, {3}, "L"},
        {"reduction, setting 1, non-integral excess", {{5, 1}}, {6}, "L", "BC", {0, 0}, {1, 2.5}, with_coeredind_1,
         {{5, 1}}, {6}, "L"},
        {"reduction of a 'G' row: 4x + z >= 1", {{4, 1}}, {1}, "G", "BI", {0, 0}, {1, 2}, run_coef_reduce,
         {{1, 1}}, {1}, "G"},
        {"reduction leaves 'E' rows", {{5, 1}}, {6}, "E", "BC", {0, 0}, {1, 3}, run_coef_reduce, {{5, 1}}, {6}, "E"},
        {"reduction needs a finite side", {{5, 1}}, {6}, "L", "BC", {0, 0}, {1, 1e20}, run_coef_reduce, {{5, 1}},
         {6}, "L"},
        {"integer rows: 2x + 4y <= 7", {{2, 4}}, {7}, "L", "II", {0, 0}, {5, 5}, run_integer_rows, {{1, 2}}, {3},
         "L"},
        {"integer rows: 0.5x + 0.5y >= 1.2", {{0.5, 0.5}}, {1.2}, "G", "II", {0, 0}, {5, 5}, run_integer_rows,
         {{1, 1}}, {3}, "G"},
        {"integer rows: x + y = 2.5", {{1, 1}}, {2.5}, "E", "II", {0, 0}, {5, 5}, run_integer_rows, {{1, 1}}, {2.5},
         "E", ZLMERR_PRESLV_INF, "Integer infeasible equality row 'c1'.\n"},
        {"integer rows: x + y <= 3.000001 stays", {{1, 1}}, {3.000001}, "L", "II", {0, 0}, {5, 5}, run_integer_rows,
         {{1, 1}}, {3.000001}, "L"},
        {"integer rows: a continuous entry", {{2, 4}}, {7}, "L", "IC", {0, 0}, {5, 5}, run_integer_rows, {{2, 4}},
         {7}, "L"},
        {"strengthening: x + y <= 1.5", {{1, 1}}, {1.5}, "L", "BB", {0, 0}, {1, 1}, run_coef_strengthen,
         {{raised, raised}}, {1.5}, "L", 0, "", 0.0},
        {"strengthening: 3x + 2y <= 4", {{3, 2}}, {4}, "L", "BB", {0, 0}, {1, 1}, run_coef_strengthen,
         {{raised4, raised4}}, {4}, "L", 0, "", 0.0},
        {"strengthening drops z: 10x + 0.001z <= 5", {{10, 0.001}}, {5}, "L", "IC", {0, 0}, {1, 1},
         run_coef_strengthen, {{10, 0}}, {4.999}, "L"},
        {"strengthening leaves 'E' rows", {{3, 2}}, {4}, "E", "BB", {0, 0}, {1, 1}, run_coef_strengthen, {{3, 2}},
         {4}, "E"},
        {"rounding: 1.5x + 1.5y <= 2", {{1.5, 1.5}}, {2}, "L", "BB", {0, 0}, {1, 1}, rounding, {{1, 1}}, {1}, "L"},
        {"rounding: 3x + 2y <= 4", {{3, 2}}, {4}, "L", "BB", {0, 0}, {1, 1}, rounding, {{2, 1}}, {2}, "L"},
        {"rounding stops at a general integer", {{3, 2}}, {4}, "L", "IB", {0, 0}, {1, 1}, rounding, {{3, 2}}, {4},
         "L"},
        {"rounding of a 'G' row: 1.5x + 1.5y >= 1", {{1.5, 1.5}}, {1}, "G", "BB", {0, 0}, {1, 1}, rounding,
         {{1, 1}}, {1}, "G"},
        {"packing: 2x1 + 3x2 + 4x3 <= 5 is redundant", {{1, 1, 1}, {2, 3, 4}}, {1, 5}, "LL", "BBB", {0, 0, 0},
         {1, 1, 1}, run_implied_bounds, {{1, 1, 1}, {}}, {1, 5}, "LL"},
        {"packing: 2x1 + 3x2 + 4x3 >= 5 is infeasible", {{1, 1, 1}, {2, 3, 4}}, {1, 5}, "LG", "BBB", {0, 0, 0},
         {1, 1, 1}, run_implied_bounds, {{1, 1, 1}, {2, 3, 4}}, {1, 5}, "LG", ZLMERR_PRESLV_INF,
         "Implied bounds make row 'c2' infeasible.\n"},
        {"packing: a tight row fixes x1, x2 and becomes 'E'", {{1, 1, 1, 0}, {1, 1, 2, 2}}, {1, 4}, "LG", "BBBC",
         {0, 0, 0, 0}, {1, 1, 1, 1}, run_implied_bounds, {{0, 0, 1, 0}, {0, 0, 2, 2}}, {1, 4}, "LE"},
        {"packing: binaries give up the excess", {{1, 1, 1, 0}, {3, 3, 0, 1}}, {1, 3}, "LL", "BBBB", {0, 0, 0, 0},
         {1, 1, 1, 1}, run_implied_coefs, {{1, 1, 1, 0}, {1, 1, 0, 1}}, {1, 1}, "LL"},
        {"knapsack: 3x + 3y + 3z <= 7", {{3, 3, 3}}, {7}, "L", "BBB", {0, 0, 0}, {1, 1, 1}, run_knapsack_on,
         {{3, 3, 3}}, {6}, "L"},
        {"knapsack: 5x + 3y <= 6", {{5, 3}}, {6}, "L", "BB", {0, 0}, {1, 1}, run_knapsack_on, {{5, 5}}, {5}, "L"},
        {"knapsack: -4x - 4y >= -5", {{-4, -4}}, {-5}, "G", "BB", {0, 0}, {1, 1}, run_knapsack_on, {{-4, -4}},
         {-4}, "G"},
        {"knapsack leaves 'E' rows: 5x + 3y = 5", {{5, 3}}, {5}, "E", "BB", {0, 0}, {1, 1}, run_knapsack_on,
         {{5, 3}}, {5}, "E"},
        {"knapsack needs binaries only", {{3, 3, 3}}, {7}, "L", "BBI", {0, 0, 0}, {1, 1, 1}, run_knapsack_on,
         {{3, 3, 3}}, {7}, "L"},
        {"coefficient LP: 3x1 + 2x2 + 2x3 <= 4", {{3, 2, 2}}, {4}, "L", "BBB", {0, 0, 0}, {1, 1, 1}, run_coeflp,
         {{2, 1, 1}}, {2}, "L"},
        {"coefficient LP: a 'G' row as its negation", {{-3, -2, -2}}, {-4}, "G", "BBB", {0, 0, 0}, {1, 1, 1},
         run_coeflp, {{-2, -1, -1}}, {-2}, "G"},
        {"coefficient LP: complemented x1", {{-3, 2, 2}}, {1}, "L", "BBB", {0, 0, 0}, {1, 1, 1}, run_coeflp,
         {{-2, 1, 1}}, {0}, "L"},
        {"coefficient LP: one class is left alone", {{1, 1, 1}}, {2}, "L", "BBB", {0, 0, 0}, {1, 1, 1}, run_coeflp,
         {{1, 1, 1}}, {2}, "L"},
        {"coefficient LP: a redundant row goes without an LP", {{2, 1}, {1, 1}}, {5, 1}, "LL", "BB", {0, 0}, {1, 1},
         run_coeflp, {{}, {1, 1}}, {5, 1}, "LL"},
        {"coefficient LP: a range of 1e6 leaves the row", {{3, 2, 2}}, {4}, "L", "BBI", {0, 0, 0}, {1, 1, 1e6},
         run_coeflp, {{3, 2, 2}}, {4}, "L"},
        {"coefficient LP: a continuous entry leaves the row", {{3, 2, 2}}, {4}, "L", "BBC", {0, 0, 0}, {1, 1, 1},
         run_coeflp, {{3, 2, 2}}, {4}, "L"},
        {"coefficient LP leaves 'E' rows", {{3, 2, 2}}, {4}, "E", "BBB", {0, 0, 0}, {1, 1, 1}, run_coeflp,
         {{3, 2, 2}}, {4}, "E"},
        {"precedence: x1 <= x3 follows from x1 <= x2 <= x3", {{1, -1, 0}, {0, -1, 1}, {1, 0, -1}}, {0, 0, 0}, "LGL",
         "III", {0, 0, 0}, {5, 5, 5}, run_precedence, {{1, -1, 0}, {0, -1, 1}, {}}, {0, 0, 0}, "LGL"},
        {"precedence needs equal magnitudes", {{2, -3, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, "LLL", "III",
         {0, 0, 0}, {5, 5, 5}, run_precedence, {{2, -3, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, "LLL"},
        {"precedence: a path of 11 arcs implies the shortcut", chain(11), zeros(12), std::string(12, 'L'),
         std::string(12, 'I'), zeros(12), std::vector<double>(12, 9.0), run_precedence, chain_after(11, true),
         zeros(12), std::string(12, 'L')},
        {"precedence: a path of 12 arcs does not", chain(12), zeros(13), std::string(13, 'L'), std::string(13, 'I'),
         zeros(13), std::vector<double>(13, 9.0), run_precedence, chain_after(12, false), zeros(13),
         std::string(13, 'L')},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.what);
        // Messages accumulate in the fixture, so they are cleared to make the comparison below
        // concern this example only. An example without a message thereby also checks that the
        // pass prints nothing.
        results_.clear();
        zlmlp* lp = build(dense_lp(e));
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(e.run(env_, lp), e.status);
        EXPECT_EQ(results_, e.message);
        if (e.status != 0) continue;
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        for (std::size_t i = 0; i < e.want_rows.size(); ++i) {
            SCOPED_TRACE(i);
            const int r = static_cast<int>(i);
            if (e.want_rows[i].empty()) {
                EXPECT_LT(ps->row_len[r], 0);
                continue;
            }
            // This must be fatal: if the row was removed, the comparisons that follow would read a
            // row that is no longer active.
            ASSERT_GE(ps->row_len[r], 0);
            // The row is expanded to dense form, with 0 for columns that are absent or inactive. A
            // dropped entry such as z in 10x + 0.001z <= 5 and a column that was fixed are thus
            // both written as 0 in the wanted row.
            std::vector<double> got(e.ctype.size(), 0.0);
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
                if (ps->col_len[ps->rw_col_ind[p]] > 0)
                    got[static_cast<std::size_t>(ps->rw_col_ind[p])] = ps->rw_val[p];
            for (std::size_t j = 0; j < got.size(); ++j)
                EXPECT_NEAR(got[j], e.want_rows[i][j], e.tol) << "column " << j;
            // The right-hand side keeps a tolerance of at least 1e-12 even where the coefficients
            // must match exactly.
            EXPECT_NEAR(ps->rhs[r], e.want_rhs[i], std::max(e.tol, 1e-12));
            EXPECT_EQ(ps->sense[r], e.want_sense[i]);
        }
    }
}

// A column in more rows than are patched in place: every pass that changes
// its coefficients leaves a column-wise copy equal to the transpose of the
// row-wise one.
TEST_F(RowPasses, LongColumnsAreRebuiltByTransposition) {
    // Column x0 appears in all 150 rows, or in all 300 of the packing case, while each y_i appears
    // in one or two. That makes x0 the long column whose column-wise copy is under test.
    constexpr int kRows = 150;
    struct long_case {
        const char* what;
        double a, b, rhs;  // row i: a x0 + b y_i <= rhs
        bool packing;      // with x0 + y_i <= 1 and 3 x0 + 3 y_i + w <= 3 instead
        pass_fn run;
        // Examples: 5 x0 + y <= 5 has slack 4 at x0 = 0 and becomes x0 + y <= 1, and 2 x0 + 4y <=
        // 5 divided by 2 rounds to x0 + 2y <= 2. In the packing case x0 + y <= 1 limits the first
        // two terms of 3 x0 + 3y + w <= 3 to 3, so both binaries can give up 2.
        double want_x0;    // x0's coefficient in the first changed row
    } cases[] = {
        {"coefficient reduction", 5, 1, 5, false, run_coef_reduce, 1},
        {"integer rows", 2, 4, 5, false, run_integer_rows, 1},
        {"coefficient strengthening", 3, 2, 4, false, run_coef_strengthen, 4 * 0.9999999999999997},
        {"knapsack lifting", 5, 3, 6, false, run_knapsack, 5},
        {"implied bounds", 0, 0, 0, true, run_implied_coefs, 1},
    };
    for (const long_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        // Column 0 is x0, columns 1 to 150 are the y_i, and column 151 is w. Outside the packing
        // case w has no entries and stays an empty column.
        s.cols = kRows + 2;
        s.ctype = std::string(static_cast<std::size_t>(s.cols), 'B');
        s.lb.assign(static_cast<std::size_t>(s.cols), 0.0);
        s.ub.assign(static_cast<std::size_t>(s.cols), 1.0);
        for (int i = 0; i < kRows; ++i) {
            if (c.packing) {
                s.entries.push_back({s.rows, 0, 1});
                s.entries.push_back({s.rows, i + 1, 1});
                s.rhs.push_back(1);
                // The packing row finishes its own sense and row count here. The second row of the
                // pair shares the common tail of the loop with the other cases.
                s.sense += 'L';
                ++s.rows;
                s.entries.push_back({s.rows, 0, 3});
                s.entries.push_back({s.rows, i + 1, 3});
                s.entries.push_back({s.rows, kRows + 1, 1});
                s.rhs.push_back(3);
            } else {
                s.entries.push_back({s.rows, 0, c.a});
                s.entries.push_back({s.rows, i + 1, c.b});
                s.rhs.push_back(c.rhs);
            }
            s.sense += 'L';
            ++s.rows;
        }
        zlmlp* lp = build(s);
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(c.run(env_, lp), 0);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        // In the packing case row 0 is the packing row itself, which must stay as it is, and row 1
        // is the first row the pass rewrites.
        const int r = c.packing ? 1 : 0;
        ASSERT_GT(ps->row_len[r], 0);
        // The value check that follows reads the first stored entry, so this confirms that the
        // entry belongs to x0. It relies on x0 being pushed first in each row.
        EXPECT_EQ(ps->rw_col_ind[ps->row_beg[r]], 0);
        EXPECT_NEAR(ps->rw_val[ps->row_beg[r]], c.want_x0, 1e-12);
        pre_free_state(env_, lp);
    }
}

// Where the rounds call the passes: each step runs only with primal
// reductions, its settings and its skip bit clear, and charges the ticks of
// the work it does.
TEST_F(RowPasses, RoundStepsFollowSettingsAndSkipBits) {
    using step_fn = int (*)(mpre_run&);
    struct step_case {
        const char* what;
        std::vector<std::vector<double>> rows;
        std::vector<double> rhs;
        std::string sense, ctype;
        step_fn step;
        // Word and bit locate the flag in skip_word. A bit of -1 means the case has no second run
        // with the flag set.
        int word, bit;                        // the skip bit
        void (*setup)(zlmenv*, presolve_state*, mpre_run&);  // settings before the step
        // Says whether the step must change the problem when its skip bit is clear. With the bit
        // set the expectation is always no change.
        bool runs;
    };
    const auto none = [](zlmenv*, presolve_state*, mpre_run&) {};
    // The step returns no status, so it is wrapped to fit step_fn. The same goes for strengthen
    // below.
    const auto coef_reduce = [](mpre_run& r) {
        mpre_step_coef_reduce(r);
        return 0;
    };
    const auto strengthen = [](mpre_run& r) {
        mpre_step_coef_strengthen(r);
        return 0;
    };
    // The second argument tells the step where it is called from: 0 before the rounds, 1 after
    // them. Setting 2201 decides which of the two calls does the work.
    const auto before = [](mpre_run& r) { return mpre_step_precedence_rows(r, 0); };
    const auto after = [](mpre_run& r) { return mpre_step_precedence_rows(r, 1); };
    const auto knapsack_on = [](zlmenv*, presolve_state* ps, mpre_run&) { ps->sw_1059 = 1; };
    const std::vector<std::vector<double>> reduce_rows = {{5, 1}}, int_rows = {{2, 4}}, strengthen_rows = {{3, 2}},
                                           packing_rows = {{1, 1, 1}, {2, 3, 4}}, knapsack_rows = {{3, 3, 3}},
                                           precedence_rows = {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}};
    const step_case cases[] = {
        {"coefficient reduction", reduce_rows, {5}, "L", "BI", coef_reduce, 1, kMpreSkipCoefReduce, none, true},
        {"coefficient reduction off", reduce_rows, {5}, "L", "BI", coef_reduce, 1, -1,
         [](zlmenv*, presolve_state* ps, mpre_run&) { ps->p_coeredind = 0; }, false},
        {"coefficient reduction without primal reductions", reduce_rows, {5}, "L", "BI", coef_reduce, 1, -1,
         [](zlmenv*, presolve_state*, mpre_run& r) { r.primal = false; }, false},
        {"integer rows", int_rows, {7}, "L", "II", mpre_step_integer_rows, 1, kMpreSkipIntegerRows, none, true},
        {"coefficient strengthening", strengthen_rows, {4}, "L", "BB", strengthen, 1, kMpreSkipCoefStrengthen, none,
         true},
        {"implied bounds", packing_rows, {1, 5}, "LL", "BBB", mpre_step_implied_bounds, 1, kMpreSkipImpliedBounds,
         none, true},
        {"implied bounds switched off", packing_rows, {1, 5}, "LL", "BBB", mpre_step_implied_bounds, 1, -1,
         [](zlmenv* env, presolve_state*, mpre_run&) { param_set_int(env, 1138, 0); }, false},
        {"implied bounds past their effort", packing_rows, {1, 5}, "LL", "BBB", mpre_step_implied_bounds, 1, -1,
         [](zlmenv*, presolve_state*, mpre_run& r) { r.implied_effort = 10; }, false},
        {"knapsack lifting", knapsack_rows, {7}, "L", "BBB", mpre_step_knapsack_lifting, 1, kMpreSkipKnapsackLifting,
         knapsack_on, true},
        {"knapsack lifting off by default", knapsack_rows, {7}, "L", "BBB", mpre_step_knapsack_lifting, 1, -1, none,
         false},
        {"coefficient LP at level 3", {{3, 2, 2}}, {4}, "L", "BBB", mpre_step_coeflp, 1, kMpreSkipCoefLp,
         [](zlmenv*, presolve_state* ps, mpre_run&) { ps->p_coeredind = 3; }, true},
        {"coefficient LP not at level 2", {{3, 2, 2}}, {4}, "L", "BBB", mpre_step_coeflp, 1, -1, none, false},
        {"precedence after the rounds of a root", precedence_rows, {0, 0, 0}, "LLL", "III", after, 2,
         kMpreSkipPrecedenceRows, none, true},
        {"precedence not before the rounds by default", precedence_rows, {0, 0, 0}, "LLL", "III", before, 2, -1, none,
         false},
        {"precedence before the rounds with 2201 = 1", precedence_rows, {0, 0, 0}, "LLL", "III", before, 2, -1,
         [](zlmenv* env, presolve_state*, mpre_run&) { param_set_int(env, 2201, 1); }, true},
        {"precedence not after the rounds with 2201 = 1", precedence_rows, {0, 0, 0}, "LLL", "III", after, 2, -1,
         [](zlmenv* env, presolve_state*, mpre_run&) { param_set_int(env, 2201, 1); }, false},
        {"precedence never with 2201 = -1", precedence_rows, {0, 0, 0}, "LLL", "III", after, 2, -1,
         [](zlmenv* env, presolve_state*, mpre_run&) { param_set_int(env, 2201, -1); }, false},
    };
    for (const step_case& c : cases) {
        for (bool skipped : {false, true}) {
            if (skipped && c.bit < 0) continue;
            SCOPED_TRACE(std::string(c.what) + (skipped ? ", skip bit set" : ""));
            // The setup functions write parameters into env_, which is shared by all cases.
            // Resetting both here keeps a value such as 2201 = -1 from leaking into the next case
            // or into the second run of the same one.
            ASSERT_EQ(param_set_int(env_, 1138, 1), 0);
            ASSERT_EQ(param_set_int(env_, 2201, 0), 0);
            example e;
            e.rows = c.rows;
            e.rhs = c.rhs;
            e.sense = c.sense;
            e.ctype = c.ctype;
            e.lb.assign(c.ctype.size(), 0.0);
            // Only the exact type strings II and III get an upper bound of 5; any other string
            // gets 1, including the integer column of BI. A new all-integer case with a different
            // number of columns would need to be added here.
            e.ub.assign(c.ctype.size(), c.ctype == "II" || c.ctype == "III" ? 5.0 : 1.0);
            zlmlp* lp = build(dense_lp(e));
            presolve_state* ps = prepare(lp);
            ASSERT_NE(ps, nullptr);
            // All fields start at zero, and primal is switched on before setup runs, so that a
            // setup function can switch it off again.
            mpre_run r{};
            r.env = env_;
            r.lp = lp;
            r.primal = true;
            c.setup(env_, ps, r);
            // The one is shifted as a 64-bit value, since skip_word holds bits beyond the range of
            // an int.
            if (skipped) ps->skip_word[c.word] |= std::uint64_t{1} << c.bit;
            const std::int64_t coefs = ps->coefs_changed;
            const std::int32_t removed = ps->rows_removed;
            const double rhs0 = ps->rhs[0];
            const std::uint64_t t0 = clk_count(pre_counter(env_));
            ASSERT_EQ(c.step(r), 0);
            // The right-hand side is watched along with the counters because a step may change
            // nothing else: lifting 3x + 3y + 3z <= 7 leaves the coefficients at 3 and only lowers
            // the 7 to 6.
            const bool changed = ps->coefs_changed != coefs || ps->rows_removed != removed || ps->rhs[0] != rhs0;
            EXPECT_EQ(changed, c.runs && !skipped);
            // Ticks are checked only where work was done, so a step that is skipped or switched
            // off is free to charge nothing or a little.
            if (changed) {
                EXPECT_GT(clk_count(pre_counter(env_)), t0);
            }
            pre_free_state(env_, lp);
        }
    }
}

// Infeasibility is reported with a message only while presolve messages
// are on.
TEST_F(RowPasses, InfeasibleRowsPrintOnlyWithMessagesOn) {
    struct infeasible_case {
        const char* what;
        // Only the problem and the pass of the example are used. The expected text is kept next to
        // it, because it applies only to the run with messages on.
        example e;
        const char* message;
    } cases[] = {
        {"integer rows", {"", {{1, 1}}, {2.5}, "E", "II", {0, 0}, {5, 5}, run_integer_rows, {}, {}, ""},
         "Integer infeasible equality row 'c1'.\n"},
        {"implied bounds",
         {"", {{1, 1, 1}, {2, 3, 4}}, {1, 5}, "LG", "BBB", {0, 0, 0}, {1, 1, 1}, run_implied_bounds, {}, {}, ""},
         "Implied bounds make row 'c2' infeasible.\n"},
    };
    for (const infeasible_case& c : cases) {
        for (int messages : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (messages ? "" : ", messages off"));
            // Set before the problem is built and on each iteration, since the run with messages
            // off leaves the parameter at 0 for the next case.
            ASSERT_EQ(param_set_int(env_, 1043, messages), 0);
            results_.clear();
            zlmlp* lp = build(dense_lp(c.e));
            ASSERT_NE(prepare(lp), nullptr);
            // The status must be the same in both runs: switching messages off may silence the
            // text but not the finding.
            EXPECT_EQ(c.e.run(env_, lp), ZLMERR_PRESLV_INF);
            EXPECT_EQ(results_, messages ? c.message : "");
            pre_free_state(env_, lp);
        }
    }
}

// A row that follows from a packing row only at exact points must stay
// when a point holding the packing row to the tolerance can miss it by
// more: dsbmip's pair over x in [0, 7.7], y in [0, 1.5]
//   1.5 x - 7.7 y >= 0 (packing: either move alone uses the slack 11.55)
//   1.55 x - 7.65 y >= 0 (least activity 0 through the packing row)
// at x = -6.6e-7, y = 0 holds the first row and x's bound within 1e-6 and
// misses the second by 1.02e-6. A row no steeper than its packing row
// still leaves, in either sense.
TEST_F(RowPasses, APackingRowImpliesOnlyRowsThatHoldWhereItHoldsToTheTolerance) {
    struct pair_case {
        const char* what;
        std::vector<double> row;
        char sense;
        bool removed;
    };
    const pair_case cases[] = {
        {"1.55 x - 7.65 y >= 0 stays", {1.55, -7.65}, 'G', false},
        {"-1.55 x + 7.65 y <= 0 stays", {-1.55, 7.65}, 'L', false},
        {"1.45 x - 7.4 y >= 0 leaves", {1.45, -7.4}, 'G', true},
        {"-1.45 x + 7.4 y <= 0 leaves", {-1.45, 7.4}, 'L', true},
    };
    // The first point decides between the cases: at x = -6.6e-7 the packing row gives -9.9e-7, a
    // slope of 1.55 gives -1.023e-6 and a slope of 1.45 gives -9.57e-7. The second lies where the
    // packing row is tight, 11.55 - 11.55 = 0, the third just outside both upper bounds, and the
    // last in the interior.
    const std::vector<std::vector<double>> points = {{-6.6e-7, 0}, {7.7, 1.5}, {7.7 + 6e-7, 1.5 + 1e-7}, {3, 0.5}};
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        const example e{"", {{1.5, -7.7}, c.row}, {0, 0}, std::string("G") + c.sense, "CC", {0, 0}, {7.7, 1.5},
                        run_implied_bounds, {}, {}, ""};
        zlmlp* lp = build(dense_lp(e));
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(run_implied_bounds(env_, lp), 0);
        // The packing row is the one that justifies removing the other, so it must itself survive
        // the pass.
        EXPECT_GE(ps->row_len[0], 0);
        EXPECT_EQ(ps->row_len[1] < 0, c.removed);
        const double f = ps->feas_tol;
        for (const std::vector<double>& x : points) {
            SCOPED_TRACE(x[0]);
            // Measures a point against the original coefficients, not the presolved ones. Both
            // right-hand sides are 0, so the activity is compared with the tolerance alone.
            auto misses = [&](std::size_t i) {
                const double act = e.rows[i][0] * x[0] + e.rows[i][1] * x[1];
                return e.sense[i] == 'G' ? act < -f : act > f;
            };
            // A point is held when it meets the bounds and the remaining rows of the presolved
            // problem to the tolerance. A removed row does not take part, so the final checks show
            // whether what is left really implies it. Where the row stays, a point that misses it
            // is simply not held.
            bool held = true;
            for (std::size_t j = 0; j < 2; ++j) held = held && x[j] >= ps->lb[j] - f && x[j] <= ps->ub[j] + f;
            for (std::size_t i = 0; i < 2; ++i)
                if (ps->row_len[i] >= 0) held = held && !misses(i);
            if (held) {
                EXPECT_FALSE(misses(0));
                EXPECT_FALSE(misses(1));
            }
        }
        pre_free_state(env_, lp);
    }
}

}  // namespace
}  // namespace zelmo::test
