// The row passes of the MIP presolve keep every integer point: on random
// small MIPs the points of a grid over the original bounds (every integer
// value of the integer columns, quarter steps of the continuous ones) are
// feasible after a pass exactly when they were before, the two matrix
// copies still agree and each row's activity fields match a fresh sum. The
// worked examples check the rewritten rows themselves.
#include <cmath>
#include <functional>
#include <random>

#include "../../presolve/presolve_fixture.hpp"
#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/row_passes.hpp"
#include "presolve/presolve.hpp"

namespace zelmo::test {
namespace {

using pass_fn = std::function<int(zlmenv*, zlmlp*)>;

struct pass_case {
    const char* name;
    pass_fn run;
    int flavor;  // 0 mixed rows, 1 all-binary rows, 2 precedence chains
};

int run_coef_reduce(zlmenv* env, zlmlp* lp) {
    mpre_coef_reduce(lp->presolve, pre_counter(env));
    return 0;
}
int run_integer_rows(zlmenv* env, zlmlp* lp) { return mpre_integer_rows(env, lp); }
int run_coef_strengthen(zlmenv* env, zlmlp* lp) {
    mpre_coef_strengthen(lp->presolve, pre_counter(env));
    return 0;
}
int run_round_rows(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    for (int r = 0; r < ps->orig_rows; ++r) {
        if (ps->row_len[r] <= 0 || ps->row_int_cnt[r] != ps->row_len[r] || ps->sense[r] == 'E') continue;
        int changed = 0;
        for (double x : {1.0, 0.5, 1.0 / 3, 0.25, 0.2, 1 / 1.5}) mpre_round_row_integral(ps, r, &changed, pre_counter(env), x);
    }
    return 0;
}
int run_knapsack(zlmenv* env, zlmlp* lp) { return mpre_knapsack_lifting(env, lp->presolve); }
int run_precedence(zlmenv* env, zlmlp* lp) { return mpre_prune_precedence_rows(env, lp->presolve); }

class RowPasses : public PresolveTest {
protected:
    // A random MIP of the flavor: up to 7 integer columns with small bounds
    // and at most one continuous column in [0, 2].
    small_lp random_mip(std::mt19937& rng, int flavor) {
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        small_lp s;
        s.cols = pick(2, 7);
        const bool continuous = flavor == 0 && pick(0, 2) == 0;
        s.ctype.clear();
        for (int j = 0; j < s.cols; ++j) {
            const bool binary = flavor != 0 || pick(0, 1) == 0;
            const double l = binary ? 0 : pick(-1, 1), u = binary ? 1 : l + pick(1, 3);
            s.lb.push_back(l);
            s.ub.push_back(u);
            s.ctype += binary ? 'B' : 'I';
        }
        if (continuous) {
            s.ctype[static_cast<std::size_t>(s.cols - 1)] = 'C';
            s.lb.back() = 0;
            s.ub.back() = 2;
        }
        s.rows = pick(1, 4);
        const char senses[] = {'L', 'G', 'E'};
        for (int i = 0; i < s.rows; ++i) {
            double act_lo = 0, act_hi = 0;
            const int forced = pick(0, s.cols - 1);
            for (int j = 0; j < s.cols; ++j) {
                if (j != forced && pick(0, 2) == 0) continue;
                double a = pick(-6, 6);
                if (a == 0) a = 1;
                if (flavor == 0 && pick(0, 3) == 0) a /= 2;
                if (flavor == 1 && a < 0 && pick(0, 1) == 0) a = -a;
                s.entries.push_back({i, j, a});
                act_lo += std::min(a * s.lb[static_cast<std::size_t>(j)], a * s.ub[static_cast<std::size_t>(j)]);
                act_hi += std::max(a * s.lb[static_cast<std::size_t>(j)], a * s.ub[static_cast<std::size_t>(j)]);
            }
            // A right-hand side inside the activity range (on a half grid)
            // keeps most rows neither redundant nor infeasible.
            const double rhs = std::floor(2 * (act_lo + (act_hi - act_lo) * std::uniform_real_distribution<double>(0, 1)(rng))) / 2;
            s.rhs.push_back(rhs);
            s.sense += senses[pick(0, 2)];
        }
        if (flavor == 2) {
            // Chains of precedence rows x_a <= x_b with a few shortcuts.
            for (int k = 0; k + 1 < s.cols; ++k) add_precedence(s, k, k + 1, pick(0, 1) == 0);
            for (int k = pick(1, 3); k > 0; --k) {
                const int a = pick(0, s.cols - 2), b = pick(a + 1, s.cols - 1);
                add_precedence(s, a, b, pick(0, 1) == 0);
            }
        }
        return s;
    }

    static void add_precedence(small_lp& s, int a, int b, bool as_g) {
        const int i = s.rows++;
        s.entries.push_back({i, a, as_g ? -1.0 : 1.0});
        s.entries.push_back({i, b, as_g ? 1.0 : -1.0});
        s.rhs.push_back(0);
        s.sense += as_g ? 'G' : 'L';
    }

    presolve_state* prepare(zlmlp* lp) {
        presolve_state* ps = load(lp);
        if (ps == nullptr) return nullptr;
        pre_compute_activity_bounds(ps, pre_counter(env_));
        mpre_recount_row_int(ps, pre_counter(env_));
        return ps;
    }

    // Every point of the grid over the original bounds.
    static void for_each_point(const small_lp& s, const std::function<void(const std::vector<double>&)>& visit) {
        std::vector<double> x(static_cast<std::size_t>(s.cols));
        std::function<void(int)> rec = [&](int j) {
            if (j == s.cols) {
                visit(x);
                return;
            }
            const double step = s.ctype[static_cast<std::size_t>(j)] == 'C' ? 0.25 : 1.0;
            for (double v = s.lb[static_cast<std::size_t>(j)]; v <= s.ub[static_cast<std::size_t>(j)] + 1e-12; v += step) {
                x[static_cast<std::size_t>(j)] = v;
                rec(j + 1);
            }
        };
        rec(0);
    }

    static bool row_ok(char sense, double lhs, double rhs) {
        const double tol = 1e-9;
        return sense == 'L' ? lhs <= rhs + tol : sense == 'G' ? lhs >= rhs - tol : std::fabs(lhs - rhs) <= tol;
    }

    static bool original_feasible(const small_lp& s, const std::vector<double>& x) {
        std::vector<double> lhs(static_cast<std::size_t>(s.rows), 0.0);
        for (const triplet& t : s.entries) lhs[static_cast<std::size_t>(t.row)] += t.val * x[static_cast<std::size_t>(t.col)];
        for (int i = 0; i < s.rows; ++i)
            if (!row_ok(s.sense[static_cast<std::size_t>(i)], lhs[static_cast<std::size_t>(i)], s.rhs[static_cast<std::size_t>(i)]))
                return false;
        return true;
    }

    // Feasibility in the presolve copy: the copy's bounds (a fixed column
    // at its value) and its active rows over its active columns.
    static bool reduced_feasible(const presolve_state* ps, const std::vector<double>& x) {
        for (int j = 0; j < ps->orig_cols; ++j)
            if (x[static_cast<std::size_t>(j)] < ps->lb[j] - 1e-9 || x[static_cast<std::size_t>(j)] > ps->ub[j] + 1e-9) return false;
        for (int i = 0; i < ps->orig_rows; ++i) {
            if (ps->row_len[i] < 0) continue;
            double lhs = 0;
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
                if (ps->col_len[ps->rw_col_ind[p]] > 0) lhs += ps->rw_val[p] * x[static_cast<std::size_t>(ps->rw_col_ind[p])];
            if (!row_ok(ps->sense[i], lhs, ps->rhs[i])) return false;
        }
        return true;
    }
};

TEST_F(RowPasses, EveryPassKeepsTheIntegerPointsOfRandomMips) {
    const pass_case passes[] = {
        {"coefficient reduction", run_coef_reduce, 0},
        {"integer rows", run_integer_rows, 0},
        {"coefficient strengthening", run_coef_strengthen, 0},
        {"coefficient strengthening, binaries", run_coef_strengthen, 1},
        {"integral rounding", run_round_rows, 1},
        {"knapsack lifting", run_knapsack, 1},
        {"precedence pruning", run_precedence, 2},
    };
    for (const pass_case& pc : passes) {
        SCOPED_TRACE(pc.name);
        std::mt19937 rng(20261218);
        int changed = 0, infeasible = 0;
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE(trial);
            const small_lp s = random_mip(rng, pc.flavor);
            zlmlp* lp = build(s);
            presolve_state* ps = prepare(lp);
            ASSERT_NE(ps, nullptr);
            const std::int64_t coefs = ps->coefs_changed, bounds = ps->bound_changes;
            const std::int32_t rows = ps->rows_removed;
            const int status = pc.run(env_, lp);
            bool any_original = false;
            for_each_point(s, [&](const std::vector<double>& x) { any_original |= original_feasible(s, x); });
            if (status == ZLMERR_PRESLV_INF) {
                ++infeasible;
                ASSERT_FALSE(any_original) << "an infeasibility claimed on a problem with integer points";
                continue;
            }
            ASSERT_EQ(status, 0);
            changed += ps->coefs_changed != coefs || ps->bound_changes != bounds || ps->rows_removed != rows;
            expect_copies_agree(ps);
            expect_activity_outward(ps);
            for_each_point(s, [&](const std::vector<double>& x) {
                ASSERT_EQ(original_feasible(s, x), reduced_feasible(ps, x)) << "point " << ::testing::PrintToString(x);
            });
            if (HasFatalFailure()) return;
            pre_free_state(env_, lp);
        }
        // The pass must have done something on these problems, or the
        // property says nothing.
        EXPECT_GT(changed, 10) << "infeasible " << infeasible;
    }
}

}  // namespace
}  // namespace zelmo::test
