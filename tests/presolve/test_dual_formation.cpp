// Dual formation: the size rule of the simplex methods on generated sparse
// LPs, the dual built column kind by column kind, and duals solved to the
// primal's optimum (small problems and netlib models).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"

namespace {

class DualFormation : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    // Every reduction pass skipped: the problems below are shaped for the
    // dual formation alone.
    void reductions_off() { ASSERT_EQ(zelmo::param_set_long(env(), 1145, 0x7ffff), 0); }

    // m rows 'G' with rhs 1 over n columns in [0, inf) with cost 1; row i
    // holds columns i mod n and (7i + 3) mod n, so every row and column is
    // active and no column is a singleton.
    void generated(int m, int n) {
        std::vector<std::vector<int>> cols(static_cast<std::size_t>(n));
        for (int i = 0; i < m; ++i) {
            const int a = i % n, b = (7 * i + 3) % n;
            cols[static_cast<std::size_t>(a)].push_back(i);
            if (b != a) cols[static_cast<std::size_t>(b)].push_back(i);
        }
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (const auto& c : cols) {
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(static_cast<int>(c.size()));
            for (int i : c) {
                ind.push_back(i);
                val.push_back(1.0 + (i % 3));
            }
        }
        std::vector<double> obj(static_cast<std::size_t>(n), 1.0), lb(static_cast<std::size_t>(n), 0.0),
            ub(static_cast<std::size_t>(n), ZLM_INFBOUND), rhs(static_cast<std::size_t>(m), 1.0);
        std::string sense(static_cast<std::size_t>(m), 'G');
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }
};

TEST_F(DualFormation, SizeRuleOfTheSimplexMethods) {
    reductions_off();
    struct Case {
        int m, n, method;
        bool formed;
    } cases[] = {
        {20000, 5000, ZLM_ALG_DUAL, true},
        {20000, 5000, ZLM_ALG_PRIMAL, true},
        {20000, 5001, ZLM_ALG_DUAL, false},
        {4000, 1000, ZLM_ALG_DUAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n));
        generated(c.m, c.n);
        ASSERT_EQ(zelmo::pre_run_presolve(env(), lp(), c.method), 0);
        if (!c.formed) {
            // Nothing else to reduce: no presolve state is kept.
            EXPECT_EQ(lp()->presolve, nullptr);
            continue;
        }
        ASSERT_NE(lp()->presolve, nullptr);
        EXPECT_EQ(lp()->presolve->dual_mode, 1);
        const zelmo::lp_data* d = lp()->presolve->reduced_lp->data;
        EXPECT_EQ(d->nrows, c.n);
        EXPECT_EQ(d->ncols, c.m);  // columns at [0, inf) give no bound column
        EXPECT_EQ(d->objsense, -1);
        zelmo::pre_free_state(env(), lp());
    }
}

// One column of each bound kind, the dual formed on request; the dual's
// rows, columns, bounds and names as the rules give them, and its optimum
// the primal's.
TEST_F(DualFormation, DualOfEachColumnKind) {
    reductions_off();
    // min  x0 - x1 + 2 x2 + x3
    //      x0 + x1 + x2 + x3 >= 2
    //      x0 + x1      + x3 <= 4
    //           x1 - x2      >= -6
    // x0 in [0, inf), x1 free, x2 in [-inf, 0], x3 in [2, 7]; optimum -4.
    const double obj[4] = {1, -1, 2, 1};
    const double lb[4] = {0, -ZLM_INFBOUND, -ZLM_INFBOUND, 2};
    const double ub[4] = {ZLM_INFBOUND, ZLM_INFBOUND, 0, 7};
    const double rhs[3] = {2, 4, -6};
    const int beg[4] = {0, 2, 5, 7}, cnt[4] = {2, 3, 2, 2};
    const int ind[9] = {0, 1, 0, 1, 2, 0, 2, 0, 1};
    const double val[9] = {1, 1, 1, 1, 1, 1, -1, 1, 1};
    char* colnames[4] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c"), const_cast<char*>("d")};
    char* rownames[3] = {const_cast<char*>("r0"), const_cast<char*>("r1"), const_cast<char*>("r2")};
    // Every solve starts afresh, so that presolve runs each time.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    for (int objsen : {ZLM_MIN, ZLM_MAX}) {
        SCOPED_TRACE(objsen == ZLM_MIN ? "minimize" : "maximize");
        double o[4];
        for (int j = 0; j < 4; ++j) o[j] = objsen * obj[j];
        ASSERT_EQ(ZLMcopylpwnames(env_, lp_, 4, 3, objsen, o, rhs, "GLG", beg, cnt, ind, val, lb, ub, nullptr,
                                  colnames, rownames),
                  0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREDUAL, 0), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double primal = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &primal), 0);
        EXPECT_NEAR(primal, -4.0 * objsen, 1e-9);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREDUAL, 1), 0);
        ASSERT_EQ(zelmo::pre_run_presolve(env(), lp(), ZLM_ALG_DUAL), 0);
        ASSERT_NE(lp()->presolve, nullptr);
        ASSERT_EQ(lp()->presolve->dual_mode, 1);
        zelmo::zlmlp* red = lp()->presolve->reduced_lp;
        const zelmo::lp_data* d = red->data;
        // Rows: one per column; columns: three row duals, then z3 and w3.
        ASSERT_EQ(d->nrows, 4);
        ASSERT_EQ(d->ncols, 5);
        EXPECT_EQ(d->objsense, -objsen);
        const std::string senses(d->sense, d->sense + 4);
        EXPECT_EQ(senses, objsen == ZLM_MIN ? "LEGE" : "GELE");
        EXPECT_STREQ(d->rowname[2], "c");
        EXPECT_STREQ(d->colname[0], "r0");
        EXPECT_STREQ(d->colname[3], "z3");
        EXPECT_STREQ(d->colname[4], "w3");
        EXPECT_EQ(d->obj[3], objsen * 2.0);
        EXPECT_EQ(d->obj[4], -objsen * 7.0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d->obj[k], rhs[k]);
        auto* rp = reinterpret_cast<ZLMLPptr>(red);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMlpopt(env_, rp), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
        EXPECT_EQ(ZLMgetstat(env_, rp), ZLM_STAT_OPTIMAL);
        double dual = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, rp, &dual), 0);
        EXPECT_NEAR(dual, primal, 1e-9 * std::max(1.0, std::fabs(primal)));
        zelmo::pre_free_state(env(), lp());
        // The optimizers solve through the dual and map back.
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double again = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &again), 0);
        EXPECT_NEAR(again, primal, 1e-9 * std::max(1.0, std::fabs(primal)));
    }
}

// Under the barrier the choice follows the fill of the two normal
// matrices: a few long columns make A·A' dense and A'·A sparse (dual
// formed); the same as long rows make A'·A the dense one (not formed).
TEST_F(DualFormation, BarrierFollowsTheSparserNormalMatrix) {
    reductions_off();
    struct Case {
        const char* name;
        bool long_columns;
        bool formed;
    } cases[] = {{"long columns", true, true}, {"long rows", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // short x long: 300 x 600 with ten long columns, or 600 x 300 with
        // ten long rows; every other vector holds two entries.
        const int m = c.long_columns ? 300 : 600, n = c.long_columns ? 600 : 300;
        std::vector<std::vector<std::pair<int, double>>> cols(static_cast<std::size_t>(n));
        if (c.long_columns) {
            for (int j = 0; j < n - 10; ++j) cols[j] = {{j % m, 1.0}, {(7 * j + 3) % m, 2.0}};
            for (int j = n - 10; j < n; ++j)
                for (int i = 0; i < m; ++i) cols[j].push_back({i, 1.0 + (i + j) % 3});
        } else {
            for (int i = 0; i < m - 10; ++i) {
                cols[i % n].push_back({i, 1.0});
                cols[(7 * i + 3) % n].push_back({i, 2.0});
            }
            for (int j = 0; j < n; ++j)
                for (int i = m - 10; i < m; ++i) cols[j].push_back({i, 1.0 + (i + j) % 3});
        }
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (auto& col : cols) {
            std::sort(col.begin(), col.end());
            col.erase(std::unique(col.begin(), col.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      col.end());
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(static_cast<int>(col.size()));
            for (auto [i, v] : col) {
                ind.push_back(i);
                val.push_back(v);
            }
        }
        std::vector<double> obj(static_cast<std::size_t>(n), 1.0), lb(static_cast<std::size_t>(n), 0.0),
            ub(static_cast<std::size_t>(n), ZLM_INFBOUND), rhs(static_cast<std::size_t>(m), 1.0);
        std::string sense(static_cast<std::size_t>(m), 'G');
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        ASSERT_EQ(zelmo::pre_run_presolve(env(), lp(), ZLM_ALG_BARRIER), 0);
        const bool formed = lp()->presolve != nullptr && lp()->presolve->dual_mode == 1;
        EXPECT_EQ(formed, c.formed);
        if (lp()->presolve != nullptr) zelmo::pre_free_state(env(), lp());
    }
}

TEST_F(DualFormation, NetlibThroughTheDual) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREDUAL, 1), 0);
    for (const char* model : {"afiro", "sc205", "share1b", "israel", "agg2", "finnis", "standgub"}) {
        for (auto opt : {ZLMprimopt, ZLMdualopt}) {
            SCOPED_TRACE(model);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
            ASSERT_EQ(opt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            const double want = optima.at(model);
            EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
        }
    }
}

}  // namespace
