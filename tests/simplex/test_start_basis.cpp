// The start basis shared by the simplex methods: statuses by bounds, the
// crash bases (complete, nonsingular, the crash parameter's preference),
// crash on and off on real models for both methods, and a stored basis
// honoured by both.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "lu/lu_factor.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/start_basis.hpp"
#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

double known_optimum(const std::string& name) {
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string model;
        long long rows, cols, nz;
        double optimum;
        if (ls >> model >> rows >> cols >> nz >> optimum && model == name) return optimum;
    }
    ADD_FAILURE() << "no optimum for " << name;
    return 0.0;
}

class StartBasis : public SpxTest {
protected:
    // The working LP ready for a start basis: range and slack columns, a
    // solution record and the simplex work record.
    void prepare(zlmlp* lp, std::int32_t method) {
        ASSERT_EQ(lp_add_range_columns(env_, lp), 0);
        ASSERT_EQ(lp_build_slack_list(env_, lp), 0);
        ASSERT_EQ(lp_solution_prepare(env_, lp, method), 0);
        spx_drop_unit_columns(lp);
        ASSERT_EQ(lp_prepare_simplex_record(env_, lp, lp->data->nrows, 0.01), 0);
    }

    // The head names m distinct columns, exactly those are basic, and the
    // basis factorizes without repair.
    void expect_sound_basis(zlmlp* lp) {
        const lp_data* d = lp->data;
        const lp_solution* s = lp->solution;
        std::vector<int> seen(d->ncols_cur, 0);
        for (int i = 0; i < d->nrows; ++i) {
            const int j = s->head[i];
            ASSERT_GE(j, 0);
            ASSERT_LT(j, d->ncols_cur);
            EXPECT_EQ(seen[j]++, 0) << "column " << j << " twice in the head";
            EXPECT_EQ(s->vstat[j], kBasic);
        }
        int basic = 0;
        for (int j = 0; j < d->ncols_cur; ++j) basic += s->vstat[j] == kBasic;
        EXPECT_EQ(basic, d->nrows);
        double u = 0.01;
        EXPECT_EQ(lu_factor_basis(env_, lp, &u, 0, nullptr, 1e-11), 0);
    }
};

TEST_F(StartBasis, StatusByBounds) {
    const struct {
        double lower, upper;
        std::int32_t status;
    } cases[] = {
        {-kInf, kInf, kFreeSuper}, {-kInf, 4, kAtUpper}, {2, kInf, kAtLower}, {0, 7, kAtLower},
        {-7, 0, kAtUpper},         {-5, 3, kAtUpper},    {-3, 5, kAtLower}, {-4, 4, kAtUpper},
        {-1e21, -2, kAtUpper},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dspx_status_by_bounds(c.lower, c.upper), c.status) << c.lower << " " << c.upper;
    // With a cost, a boxed column sits where the cost points; others as by
    // bounds.
    const struct {
        double lower, upper, cost;
        std::int32_t status;
    } costed[] = {{-5, 3, -1, kAtUpper}, {-5, 3, 1, kAtLower}, {0, 2, -1e-12, kAtUpper},
                  {0, kInf, -1, kAtLower}, {-kInf, 4, 1, kAtUpper}};
    for (const auto& c : costed)
        EXPECT_EQ(dspx_status_by_bounds_and_cost(c.lower, c.upper, c.cost), c.status) << c.lower << " " << c.cost;
}

// One equality row x1 + x2 + x3 = 1 over columns at [0, inf): the primal
// crash fills it with the cheapest column by default, the dearest with the
// crash parameter at -1, and the first one when costs are not looked at.
TEST_F(StartBasis, PrimalCrashFollowsTheCrashParameter) {
    const struct {
        int craind;
        int objsense;
        std::int32_t chosen;
    } cases[] = {{1, 1, 1}, {-1, 1, 2}, {0, 1, 0}, {1, -1, 2}, {-1, -1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.craind);
        SCOPED_TRACE(c.objsense);
        ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_CRAIND, c.craind), 0);
        zlmlp* lp = make(2, 3, {1, 1, 1, 1, 0, 0}, "EL", {1, 4}, {}, {3, 1, 5}, {0, 0, 0}, {kInf, kInf, kInf},
                         c.objsense);
        prepare(lp, kAlgPrimal);
        ASSERT_EQ(dspx_crash_primal(env_, lp), 0);
        expect_sound_basis(lp);
        EXPECT_EQ(lp->solution->vstat[c.chosen], kBasic);
        for (int j = 0; j < 3; ++j) {
            if (j == c.chosen) continue;
            EXPECT_EQ(lp->solution->vstat[j], kAtLower) << j;
        }
    }
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_CRAIND, 1), 0);
}

// Both crashes on models with many equality rows: a complete head of
// distinct columns that factorizes without repair, or a refusal the slack
// basis answers.
TEST_F(StartBasis, CrashBasesAreCompleteAndNonsingular) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int crashed = 0;
    for (const char* name : {"afiro", "sc50a", "adlittle", "scagr7", "share2b", "degen2", "standmps", "bandm"}) {
        for (std::int32_t method : {kAlgPrimal, kAlgDual}) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(method);
            zlmlp* lp = load(name);
            prepare(lp, method);
            const int rc = method == kAlgPrimal ? dspx_crash_primal(env_, lp) : dspx_crash_dual(env_, lp);
            ASSERT_TRUE(rc == 0 || rc == 9001) << rc;
            if (rc != 0) continue;
            ++crashed;
            expect_sound_basis(lp);
            // Some row is served by a structural column.
            const lp_data* d = lp->data;
            bool structural = false;
            for (int i = 0; i < d->nrows; ++i) structural = structural || lp->solution->head[i] < d->ncols;
            EXPECT_TRUE(structural);
        }
    }
    EXPECT_GE(crashed, 12);
}

// Crash on and off, primal and dual, reach the known optimum with a
// feasible point.
TEST_F(StartBasis, CrashOnAndOffReachTheOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc105", "adlittle", "scagr25", "share1b", "degen2", "standata", "bandm"}) {
        const double optimum = known_optimum(name);
        for (int crash = 0; crash <= 1; ++crash) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(crash);
            zlmlp* lp = load(name);
            const lp_data* d = lp->data;
            primal_outcome out{};
            std::vector<double> x(d->ncols), pi(d->nrows);
            std::vector<std::int32_t> cstat(d->ncols), rstat(d->nrows);
            primal_basis basis{nullptr, nullptr, cstat.data(), rstat.data()};
            basis.crash = crash;
            ASSERT_EQ(pspx_solve(env_, lp, 0, &out, x.data(), pi.data(), &basis), 0);
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
            // Rows and bounds hold at the point found ('R' rows aside).
            std::vector<double> act(d->nrows, 0.0);
            for (int j = 0; j < d->ncols; ++j) {
                EXPECT_GE(x[j], d->lb[j] - 1e-6);
                EXPECT_LE(x[j], d->ub[j] + 1e-6);
                for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) act[d->matind[p]] += d->matval[p] * x[j];
            }
            for (int i = 0; i < d->nrows; ++i) {
                const double r = d->rhs[i], tol = 1e-6 * (1.0 + std::fabs(r));
                if (d->sense[i] == 'L' || d->sense[i] == 'E') {
                    EXPECT_LE(act[i], r + tol) << i;
                }
                if (d->sense[i] == 'G' || d->sense[i] == 'E') {
                    EXPECT_GE(act[i], r - tol) << i;
                }
            }

            zlmlp* again = load(name);
            dspx_settings set;
            set.crash = crash;
            dspx_result res{};
            ASSERT_EQ(dspx_optimize(env_, again, &set, &res), 0);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_NEAR(res.objective, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
        }
    }
}

// The optimal basis of one solve, copied into a fresh copy of the model,
// is the start of the next: no iteration for either method with the
// advance setting on, a real solve with it off.
TEST_F(StartBasis, StoredBasisIsHonouredByBothMethods) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_PREIND, 0), 0);
    for (const char* name : {"afiro", "sc50b", "share2b"}) {
        SCOPED_TRACE(name);
        zlmlp* first = load(name);
        ASSERT_EQ(ZLMdualopt(api(), h(first)), 0);
        const int m = first->data->nrows, n = first->data->ncols;
        std::vector<int> cstat(n), rstat(m);
        ASSERT_EQ(ZLMgetbase(api(), h(first), cstat.data(), rstat.data()), 0);
        double optimum = 0.0;
        ASSERT_EQ(ZLMgetobjval(api(), h(first), &optimum), 0);
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            for (int advance : {1, 0}) {
                SCOPED_TRACE(method);
                SCOPED_TRACE(advance);
                ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_ADVIND, advance), 0);
                zlmlp* lp = load(name);
                ASSERT_EQ(ZLMcopybase(api(), h(lp), cstat.data(), rstat.data()), 0);
                ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(api(), h(lp)) : ZLMdualopt(api(), h(lp)), 0);
                double obj = 0.0;
                ASSERT_EQ(ZLMgetobjval(api(), h(lp), &obj), 0);
                EXPECT_NEAR(obj, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
                if (advance == 1) EXPECT_EQ(ZLMgetitcnt(api(), h(lp)), 0);
                else EXPECT_GT(ZLMgetitcnt(api(), h(lp)), 0);
            }
        }
    }
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_PREIND, 1), 0);
}


// Stored bases of the wrong size: too many basic columns keep the first m
// structural ones in index order; too few are completed by the rows' own
// columns in row order, an 'E' row stored basic getting a unit column. The
// head is complete either way, and the primal simplex reaches the optimum
// from it.
TEST_F(StartBasis, StoredBasisOfTheWrongSizeIsCompleted) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    enum { kAllRows, kTooMany, kNone };
    for (int kind : {kAllRows, kTooMany, kNone}) {
        SCOPED_TRACE(kind);
        zlmlp* lp = load("afiro");
        prepare(lp, kAlgPrimal);
        const lp_data* d = lp->data;
        const int m = d->nrows, n = d->ncols;
        std::vector<std::int32_t> cstat(n, kind == kTooMany ? kBasic : kAtLower);
        std::vector<std::int32_t> rstat(m, kind == kNone ? kAtLower : kBasic);
        spx_start_request req;
        req.method = kAlgPrimal;
        req.advance = 1;
        req.cstat = cstat.data();
        req.rstat = rstat.data();
        int source = 0;
        ASSERT_EQ(dspx_install_start_basis(env_, lp, req, &source), 0);
        EXPECT_EQ(source, kStartStored);
        const lp_solution* s = lp->solution;
        int structural = 0;
        for (int j = 0; j < n; ++j) structural += s->vstat[j] == kBasic;
        if (kind == kTooMany) {
            EXPECT_EQ(structural, m);
            for (int j = 0; j < m; ++j) EXPECT_EQ(s->vstat[j], kBasic) << j;
        } else {
            // Every row's own column: the slack, or a unit column for an
            // 'E' row.
            EXPECT_EQ(structural, 0);
            std::vector<int> covered(m, 0);
            for (int p = 0; p < m; ++p) {
                const int i = spx_column_row(lp, s->head[p]);
                ASSERT_GE(i, 0);
                ++covered[i];
            }
            EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), m);
            EXPECT_GT(d->ncols_cur, d->ncols_slk);
        }
        if (kind != kTooMany) expect_sound_basis(lp);

        zlmlp* again = load("afiro");
        primal_outcome out{};
        primal_basis start{cstat.data(), rstat.data(), nullptr, nullptr};
        ASSERT_EQ(pspx_solve(env_, again, 0, &out, nullptr, nullptr, &start), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(out.objective, known_optimum("afiro"), 1e-9 * 500);
    }
}

}  // namespace
}  // namespace zelmo::test
