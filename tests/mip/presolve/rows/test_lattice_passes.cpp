// The lattice passes and the coefficient LP step of the MIP presolve. The
// equality pass may only derive lattices that every feasible point keeps;
// the column pass, a dual argument, must keep at least one optimal point on
// every lattice it derives. Both are checked by enumeration on small random
// MIPs; the worked examples check the lattices and bounds themselves, and
// the coefficient LP step its change count and its cache.
#include <cmath>
#include <functional>
#include <random>
#include <tuple>

#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/brute_force.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

bool on_lattice(double v, double step, double offset) {
    if (step <= 0) return true;
    const double k = (v - offset) / step;
    return std::fabs(k - std::round(k)) <= 1e-9;
}

// Every integer point of the box of s, and whether it satisfies s's rows.
void for_each_box_point(const small_lp& s, const std::function<void(const std::vector<double>&)>& visit) {
    std::vector<double> x(static_cast<std::size_t>(s.cols));
    std::function<void(int)> walk = [&](int j) {
        if (j == s.cols) {
            visit(x);
            return;
        }
        for (double v = s.lb[j]; v <= s.ub[j]; v += 1) {
            x[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
}

bool rows_hold(const small_lp& s, const std::vector<double>& x) {
    for (int i = 0; i < s.rows; ++i) {
        double lhs = 0;
        for (const triplet& t : s.entries)
            if (t.row == i) lhs += t.val * x[t.col];
        const bool ok = s.sense[i] == 'L'   ? lhs <= s.rhs[i] + 1e-9
                        : s.sense[i] == 'G' ? lhs >= s.rhs[i] - 1e-9
                                            : std::fabs(lhs - s.rhs[i]) <= 1e-9;
        if (!ok) return false;
    }
    return true;
}

class LatticePasses : public PresolveTest {
protected:
    presolve_state* prepare(zlmlp* lp) {
        presolve_state* ps = load(lp);
        if (ps == nullptr) return nullptr;
        pre_compute_activity_bounds(ps, pre_counter(env_));
        mpre_recount_row_int(ps, pre_counter(env_));
        return ps;
    }
    static double step(const presolve_state* ps, int j) { return mpre_lattice_step(ps->col_lattice, j); }
    static double offset(const presolve_state* ps, int j) { return mpre_lattice_offset(ps->col_lattice, j); }
};

struct lattice_example {
    const char* what;
    small_lp problem;
    int pass;  // 0 equality pass, 1 column pass
    int column;
    double want_step, want_offset, want_lb, want_ub;
    int status = 0;  // -9: any status the bound tightening gives
};

small_lp rows_of(int cols, const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs,
                 const std::string& sense, const std::string& ctype, const std::vector<double>& lb,
                 const std::vector<double>& ub, const std::vector<double>& obj = {}) {
    small_lp s;
    s.cols = cols;
    s.rows = static_cast<int>(rows.size());
    for (int i = 0; i < s.rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (rows[i][j] != 0) s.entries.push_back({i, j, rows[i][j]});
    s.rhs = rhs;
    s.sense = sense;
    s.ctype = ctype;
    s.lb = lb;
    s.ub = ub;
    s.obj = obj.empty() ? std::vector<double>(static_cast<std::size_t>(cols), 0.0) : obj;
    return s;
}

TEST_F(LatticePasses, WorkedExamples) {
    const lattice_example examples[] = {
        {"3x + 6y = 9: x is odd", rows_of(2, {{3, 6}}, {9}, "E", "II", {0, 0}, {10, 10}), 0, 0, 2, 1, 1, 9},
        {"x + 2y + 2z = 5 with x continuous", rows_of(3, {{1, 2, 2}}, {5}, "E", "CII", {0, 0, 0}, {10, 5, 5}), 0, 0,
         2, 1, 1, 9},
        {"2x + 4y + 6z = 7: the others' gcd is 1", rows_of(3, {{2, 4, 6}}, {7}, "E", "III", {0, 0, 0}, {9, 9, 9}), 0,
         0, 1, 0, 0, 9},
        {"x + y + 2z = 3: the unit weight twice", rows_of(3, {{1, 1, 2}}, {3}, "E", "III", {0, 0, 0}, {9, 9, 9}), 0,
         2, 1, 0, 0, 9},
        {"two columns without a lattice", rows_of(3, {{1, 1, 2}}, {3}, "E", "CCI", {0, 0, 0}, {9, 9, 9}), 0, 0, 0, 0,
         0, 9},
        {"a single term derives nothing", rows_of(2, {{3, 0}, {0, 1}}, {9, 1}, "EL", "II", {0, 0}, {9, 9}), 0, 0, 1,
         0, 0, 9},
        {"'L' rows take no part in the equality pass", rows_of(2, {{3, 6}}, {9}, "L", "II", {0, 0}, {10, 10}), 0, 0,
         1, 0, 0, 10},
        {"2x + 4y = 1: different steps, no conflict", rows_of(2, {{2, 4}}, {1}, "E", "II", {0, 0}, {10, 10}), 0, 0, 2,
         0.5, 1, 0, -9},
        {"column pass: x + 2y <= 7 makes x integral",
         rows_of(2, {{1, 2}}, {7}, "L", "CI", {0, 0}, {10, 3}), 1, 0, 1, 0, 0, 10},
        {"column pass: x pushed up by its cost", rows_of(2, {{1, 2}}, {7}, "L", "CI", {0, 0}, {10, 3}, {-1, 0}), 1, 0,
         1, 0, 0, 10},
        {"column pass: a cost against the rows", rows_of(2, {{1, 2}}, {7}, "L", "CI", {0, 0}, {10, 3}, {1, 0}), 1, 0,
         0, 0, 0, 10},
        {"column pass: rows that block both ways",
         rows_of(2, {{1, 2}, {1, -2}}, {7, -2}, "LG", "CI", {0, 0}, {10, 3}), 1, 0, 0, 0, 0, 10},
        {"column pass: an equality row", rows_of(2, {{1, 2}}, {7}, "E", "CI", {0, 0}, {10, 3}), 1, 0, 0, 0, 0, 10},
        {"column pass: bounds fold in (x in [1, 9], x - 2y <= 1)",
         rows_of(2, {{1, -2}}, {1}, "L", "CI", {1, 0}, {9, 4}), 1, 0, 2, 1, 1, 9},
        {"column pass: an integer x even by x - 2y <= 0", rows_of(2, {{1, -2}}, {0}, "L", "II", {0, 0}, {12, 9}), 1, 0,
         2, 0, 0, 12},
        {"column pass: an integer x with an odd bound", rows_of(2, {{1, -2}}, {0}, "L", "II", {0, 0}, {11, 9}), 1, 0,
         1, 0, 0, 11},
    };
    for (const lattice_example& e : examples) {
        SCOPED_TRACE(e.what);
        zlmlp* lp = build(e.problem);
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_NE(ps->col_lattice, nullptr);
        const int rc = e.pass == 0 ? mpre_lattice_equality_pass(env_, ps, 1) : mpre_lattice_column_pass(env_, ps, 1);
        if (e.status != -9) {
            EXPECT_EQ(rc, e.status);
        }
        EXPECT_NEAR(step(ps, e.column), e.want_step, 1e-12);
        EXPECT_NEAR(offset(ps, e.column), e.want_offset, 1e-12);
        if (e.want_lb <= e.want_ub) {
            EXPECT_NEAR(ps->lb[e.column], e.want_lb, 1e-9);
            EXPECT_NEAR(ps->ub[e.column], e.want_ub, 1e-9);
        }
        pre_free_state(env_, lp);
    }
}

// Offsets read off a quotient of a right-hand side over a tiny entry carry
// its rounding: x0 - x2 + 1e-7 x3 = -1.9999998 puts x3 at 2 only to some
// 4e-9, and x1 - 4 x2 - x3 + 1e-7 x4 = -12 over that offset put x4 on a
// lattice 0.04 away from 0, its only value; presolve called the problem
// infeasible where (0, -2, 2, 2, 0) holds every row exactly.
TEST_F(LatticePasses, OffsetsOverTinyEntriesKeepTheExactPoint) {
    zlmlp* lp = build(rows_of(5, {{1, 0, -1, 1e-7, 0}, {0, 1, -4, -1, 1e-7}}, {-1.9999998, -12}, "EE", "IIICC",
                              {0, -3, 0, -2, 0}, {3, -1, 3, 2, 2e-6}));
    presolve_state* ps = prepare(lp);
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(mpre_lattice_equality_pass(env_, ps, 1), 0);
    const double point[5] = {0, -2, 2, 2, 0};
    for (int j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        EXPECT_LE(ps->lb[j], point[j] + 1e-9);
        EXPECT_GE(ps->ub[j], point[j] - 1e-9);
        if (step(ps, j) > 0) {
            EXPECT_NEAR(std::remainder(point[j] - offset(ps, j), step(ps, j)), 0.0, 1e-9);
        }
    }
    pre_free_state(env_, lp);
}

// A set member may stop at 0 whatever its rows say: only lattices through 0
// reach it.
TEST_F(LatticePasses, SetMembersOnlyTakeLatticesThroughZero) {
    for (const double rhs : {7.0, 6.0}) {
        SCOPED_TRACE(rhs);
        zlmlp* lp = build(rows_of(3, {{1, 2, 1}}, {rhs}, "L", "CIC", {0, 0, 0}, {10, 3, 10}));
        const std::int64_t beg[2] = {0, 2};
        const int members[2] = {0, 2};
        const double weights[2] = {1, 2};
        ASSERT_EQ(mip_add_sos(env_, lp, 1, 2, "1", beg, members, weights, nullptr), 0);
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_NE(ps->sos_copy, nullptr);
        ASSERT_EQ(mpre_lattice_column_pass(env_, ps, 1), 0);
        // x0's row has x2 without a lattice, so nothing either way; with x2
        // gone the offset decides.
        EXPECT_EQ(step(ps, 0), 0.0);
        pre_free_state(env_, lp);
    }
    // x0 - 2 x1 <= 0 puts x0 on the even numbers, through 0; x0 + 2 x1 <= 7
    // would put it on the odd ones, which a set member may not take.
    for (const auto& [a1, rhs, want] : {std::tuple{-2.0, 0.0, 2.0}, std::tuple{2.0, 7.0, 0.0}}) {
        SCOPED_TRACE(rhs);
        zlmlp* lp = build(rows_of(3, {{1, a1, 0}}, {rhs}, "L", "CIC", {0, 0, 0}, {10, 3, 10}));
        const std::int64_t beg[2] = {0, 2};
        const int members[2] = {0, 2};
        const double weights[2] = {1, 2};
        ASSERT_EQ(mip_add_sos(env_, lp, 1, 2, "1", beg, members, weights, nullptr), 0);
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(mpre_lattice_column_pass(env_, ps, 1), 0);
        EXPECT_EQ(step(ps, 0), want);
        EXPECT_EQ(offset(ps, 0), 0.0);
        pre_free_state(env_, lp);
    }
}

// The steps run only with primal reductions, hidden 2146 not negative and
// their skip bits clear; the column pass needs dual reductions as well.
TEST_F(LatticePasses, StepsFollowSettingsAndSkipBits) {
    struct step_case {
        const char* what;
        bool primal, dual;
        int p2146;
        int bit;  // skip bit set, -1 none
        bool equality_runs, column_runs;
    } cases[] = {
        {"both", true, true, 0, -1, true, true},
        {"no dual reductions", true, false, 0, -1, true, false},
        {"no primal reductions", false, true, 0, -1, false, false},
        {"2146 at -1", true, true, -1, -1, false, false},
        {"skip bit 26", true, true, 0, kMpreSkipLatticeEquality, false, true},
        {"skip bit 27", true, true, 0, kMpreSkipLatticeColumn, true, false},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0 gives x0 a lattice by divisibility, row 1 gives x2 one by
        // the dual argument.
        zlmlp* lp = build(rows_of(4, {{3, 6, 0, 0}, {0, 0, 1, 2}}, {9, 7}, "EL", "IICI", {0, 0, 0, 0},
                                  {10, 10, 10, 3}));
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(param_set_int(env_, 2146, c.p2146), 0);
        mpre_run r{};
        r.env = env_;
        r.lp = lp;
        r.primal = c.primal;
        r.dual = c.dual;
        if (c.bit >= 0) ps->skip_word[1] |= std::uint64_t{1} << c.bit;
        ASSERT_EQ(mpre_step_lattice_passes(r, 0), 0);
        EXPECT_EQ(step(ps, 0) == 2.0, c.equality_runs);
        EXPECT_EQ(step(ps, 2) == 1.0, c.column_runs);
        pre_free_state(env_, lp);
    }
    ASSERT_EQ(param_set_int(env_, 2146, 0), 0);
}

// Every feasible integer point of a random MIP keeps each column on the
// lattice the equality pass derives and within its new bounds.
TEST_F(LatticePasses, EqualityPassKeepsEveryIntegerPoint) {
    std::mt19937 rng(9311);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int derived = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        small_lp s;
        s.cols = pick(2, 5);
        for (int j = 0; j < s.cols; ++j) {
            s.lb.push_back(pick(-2, 0));
            s.ub.push_back(s.lb.back() + pick(1, 8));
            s.obj.push_back(0);
            s.ctype += 'I';
        }
        s.rows = pick(1, 2);
        for (int i = 0; i < s.rows; ++i) {
            for (int j = 0; j < s.cols; ++j)
                if (const int a = pick(-3, 3) * pick(1, 3); a != 0) s.entries.push_back({i, j, static_cast<double>(a)});
            if (s.entries.empty() || s.entries.back().row != i) s.entries.push_back({i, 0, 1.0});
            s.rhs.push_back(pick(-6, 12));
            s.sense += 'E';
        }
        zlmlp* lp = build(s);
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        const int rc = mpre_lattice_equality_pass(env_, ps, 1);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_PRESLV_INF) << rc;
        for (int j = 0; j < s.cols; ++j) derived += step(ps, j) > 1;
        for_each_box_point(s, [&](const std::vector<double>& x) {
            if (!rows_hold(s, x)) return;
            ASSERT_EQ(rc, 0) << "an infeasibility claimed with a feasible point";
            for (int k = 0; k < s.cols; ++k) {
                ASSERT_TRUE(on_lattice(x[k], step(ps, k), offset(ps, k))) << "column " << k << " at " << x[k];
                ASSERT_GE(x[k], ps->lb[k] - 1e-9);
                ASSERT_LE(x[k], ps->ub[k] + 1e-9);
            }
        });
        if (HasFatalFailure()) return;
        pre_free_state(env_, lp);
    }
    EXPECT_GT(derived, 20);
}

// The column pass keeps an optimum: the best feasible point with every
// column on its lattice and within its new bounds is as good as the best
// feasible point of the original.
TEST_F(LatticePasses, ColumnPassKeepsAnOptimum) {
    std::mt19937 rng(9327);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int derived = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        // Column 0 (and at times column 1) is pushed up by its cost or
        // costs nothing, and every row it is in stops it going up.
        small_lp s;
        s.cols = pick(3, 5);
        const int pushed = pick(1, 2);
        // Even bounds and even partner coefficients make the lattices of
        // even numbers that the pass can find; odd ones now and then test
        // the folding of the bounds.
        for (int j = 0; j < s.cols; ++j) {
            s.lb.push_back(j < pushed ? 2 * pick(0, 1) : pick(-1, 0));
            s.ub.push_back(s.lb.back() + (j < pushed ? 2 * pick(2, 5) + (pick(0, 4) == 0 ? 1 : 0) : pick(1, 4)));
            s.obj.push_back(j < pushed ? -pick(0, 1) : pick(-3, 3));
            s.ctype += 'I';
        }
        s.rows = pick(1, 3);
        for (int i = 0; i < s.rows; ++i) {
            const bool as_g = pick(0, 1) == 0;
            for (int j = 0; j < s.cols; ++j) {
                double a = 0;
                if (j < pushed) a = pick(0, 3) == 0 ? 0 : pick(0, 3) == 0 ? 2 : 1;
                else if (pick(0, 2) != 0) a = pick(-2, 2) * (pick(0, 3) == 0 ? 1 : 2);
                if (a != 0) s.entries.push_back({i, j, as_g ? -a : a});
            }
            if (s.entries.empty() || s.entries.back().row != i) s.entries.push_back({i, 0, as_g ? -1.0 : 1.0});
            const double rhs = pick(0, 1) == 0 ? 0.0 : 2 * pick(-2, 4) + (pick(0, 2) == 0 ? 1 : 0);
            s.rhs.push_back(as_g ? -rhs : rhs);
            s.sense += as_g ? 'G' : 'L';
        }
        zlmlp* lp = build(s);
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        const int rc = mpre_lattice_column_pass(env_, ps, 1);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_PRESLV_INF) << rc;
        for (int j = 0; j < s.cols; ++j) derived += step(ps, j) > 1;
        double best = 1e30, best_on = 1e30;
        for_each_box_point(s, [&](const std::vector<double>& x) {
            if (!rows_hold(s, x)) return;
            double v = 0;
            for (int k = 0; k < s.cols; ++k) v += s.obj[k] * x[k];
            best = std::min(best, v);
            for (int k = 0; k < s.cols; ++k)
                if (!on_lattice(x[k], step(ps, k), offset(ps, k)) || x[k] < ps->lb[k] - 1e-9 || x[k] > ps->ub[k] + 1e-9)
                    return;
            best_on = std::min(best_on, v);
        });
        if (rc == ZLMERR_PRESLV_INF) {
            EXPECT_EQ(best, 1e30) << "an infeasibility claimed with a feasible point";
        } else {
            EXPECT_EQ(best_on, best);
        }
        pre_free_state(env_, lp);
    }
    EXPECT_GT(derived, 20);
}

// The coefficient LP step counts its changes and solves a form once: a
// later row of the same form is answered by the cache (no third form is
// stored), and a row already in the new form is left alone.
TEST_F(LatticePasses, CoefficientLpCountsChangesAndCachesForms) {
    zlmlp* lp = build(rows_of(9, {{3, 2, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 2, 3, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 2, 1, 1}},
                              {4, 4, 2}, "LLL", "BBBBBBBBB", std::vector<double>(9, 0.0),
                              std::vector<double>(9, 1.0)));
    presolve_state* ps = prepare(lp);
    ASSERT_NE(ps, nullptr);
    ps->p_coeredind = 3;
    ASSERT_EQ(mpre_coeflp_pass(env_, ps), 0);
    EXPECT_EQ(ps->coefs_changed, 8);
    ASSERT_NE(ps->mip_hash, nullptr);
    // The form of the first two rows and the new form, once each.
    EXPECT_EQ(ps->mip_hash->rows, 2);
    const double want[3][9] = {{2, 1, 1}, {0, 0, 0, 1, 2, 1}, {0, 0, 0, 0, 0, 0, 2, 1, 1}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        std::vector<double> got(9, 0.0);
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) got[ps->rw_col_ind[p]] = ps->rw_val[p];
        for (int j = 0; j < 9; ++j) EXPECT_EQ(got[j], want[r][j]) << j;
        EXPECT_EQ(ps->rhs[r], 2.0);
    }
    expect_copies_agree(ps);
    pre_free_state(env_, lp);
}

// Out of memory at any allocation: the column pass changes nothing, and
// the coefficient LP step ends with 1001 (its child environment and LP
// released, which the sanitizer build checks).
TEST_F(LatticePasses, OutOfMemoryEndsThePassesCleanly) {
    int failed_column = 0, failed_lp = 0;
    for (long k = 1; k < 120; ++k) {
        SCOPED_TRACE(k);
        zlmlp* lp = build(rows_of(2, {{1, 2}}, {7}, "L", "CI", {0, 0}, {10, 3}));
        presolve_state* ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        mem_fault_inject_after(k);
        const int rc = mpre_lattice_column_pass(env_, ps, 1);
        mem_fault_inject_after(0);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        if (rc != 0) {
            ++failed_column;
            EXPECT_EQ(step(ps, 0), 0.0);
            EXPECT_EQ(ps->bound_changes, 0);
        }
        pre_free_state(env_, lp);
        lp = build(rows_of(6, {{3, 2, 2, 0, 0, 0}, {0, 0, 0, 3, 2, 2}}, {4, 4}, "LL", "BBBBBB",
                           std::vector<double>(6, 0.0), std::vector<double>(6, 1.0)));
        ps = prepare(lp);
        ASSERT_NE(ps, nullptr);
        ps->p_coeredind = 3;
        mem_fault_inject_after(k);
        const int lrc = mpre_coeflp_pass(env_, ps);
        mem_fault_inject_after(0);
        ASSERT_TRUE(lrc == 0 || lrc == ZLMERR_NO_MEMORY || lrc == -ZLMERR_NO_MEMORY) << lrc;
        failed_lp += lrc != 0;
        pre_free_state(env_, lp);
    }
    EXPECT_GT(failed_column, 0);
    EXPECT_GT(failed_lp, 5);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// The whole MIP presolve with the coefficient LP step on, and the lattice
// passes on (their default) or off: on random MIPs the reduced problem's
// optimum, uncrushed, is feasible for the original and optimal there.
TEST_F(BruteForce, PresolveWithLatticesAndCoefficientLpKeepsTheOptimum) {
    for (const int p2146 : {0, -1}) {
        for (const int reduce : {1, 3}) {
            SCOPED_TRACE(std::to_string(p2146) + " " + std::to_string(reduce));
            ASSERT_EQ(param_set_int(env_, ZLM_PARAM_COEREDIND, 3), 0);
            ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, reduce), 0);
            ASSERT_EQ(param_set_int(env_, 2146, p2146), 0);
            std::mt19937 rng(9393);
            int reduced = 0;
            for (int trial = 0; trial < 150; ++trial) {
                SCOPED_TRACE(trial);
                const small_lp s = random_mip(rng, 3 + trial % 4, 2 + trial % 3);
                std::string why;
                const verdict v = check(s, false, &why);
                ASSERT_NE(v, verdict::wrong) << why;
                reduced += v == verdict::reduced || v == verdict::emptied;
            }
            EXPECT_GT(reduced, 30);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
