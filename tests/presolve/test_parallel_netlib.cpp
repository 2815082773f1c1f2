// The parallel and dual-bound passes inside the presolve driver on the
// netlib models: the reduced problems are never larger than without them,
// and the optimum with them (and with sparsification and range columns)
// is the known one with a feasible solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/lp_test_util.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"

namespace {

using lptest::known_optima;

// A set bit in parameter 1145 turns its pass off, so this mask gives the run without the four
// passes and a mask of 0 the run with them.
constexpr long long kOurPasses = zelmo::kSkipDualParallelColumns | zelmo::kSkipParallelRows |
                                 zelmo::kSkipSparsify | zelmo::kSkipDualBounds;

class ParallelNetlib : public lptest::env_lp_test {
protected:
    // Rows + columns + nonzeros of the reduced problem (0 when presolve
    // removed everything, -1 when it reduced nothing).
    long long reduced_size(const std::string& model, long long skip) {
        // The driver's functions take the internal structs, and these casts view the same two
        // objects as the public handles, so a parameter set through env governs the problem read
        // through env_.
        auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
        auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
        // The mask stays in the environment after the call, so each call writes its own, 0
        // included. The checks here are EXPECT_ because a fatal ASSERT_ returns no value and would
        // not compile in a function returning long long.
        EXPECT_EQ(zelmo::param_set_long(env, 1145, skip), 0);
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        const int rc = zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL);
        EXPECT_EQ(rc, 0);
        long long size = -1;
        if (lp->presolve != nullptr) {
            size = 0;
            if (const zelmo::zlmlp* red = lp->presolve->reduced_lp; red != nullptr) {
                const zelmo::lp_data* d = red->data;
                // Two rows and two columns with two entries each count as 2 + 2 + 4 = 8.
                size = d->nrows + d->ncols;
                for (int j = 0; j < d->ncols; ++j) size += d->matcnt[j];
            }
        }
        // The reduced problem is reached through the presolve state, so its size has to be read
        // before the state is freed.
        zelmo::pre_free_state(env, lp);
        return size;
    }
};

TEST_F(ParallelNetlib, PassesNeverLeaveMore) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "no test data";
    long long with = 0, without = 0;
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        const long long off = reduced_size(model, kOurPasses);
        const long long on = reduced_size(model, 0);
        // A run that reduced nothing gives -1, which is no size: against 50 it would pass or fail
        // the comparison by its sign alone. A 0, everything removed, is still compared.
        if (off < 0 || on < 0) continue;
        EXPECT_LE(on, off);
        with += on;
        without += off;
    }
    std::printf("netlib reduced rows+cols+nz: %lld with the parallel passes, %lld without\n", with, without);
    // Single models may tie, but the total must shrink strictly; this also fails when every model
    // was skipped, as 0 < 0 is false.
    EXPECT_LT(with, without);
}

TEST_F(ParallelNetlib, OptimaWithSparsificationAndRangeColumns) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "no test data";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    ASSERT_EQ(zelmo::param_set_int(env, 1071, 1 | 4), 0);
    ASSERT_EQ(zelmo::param_set_int(env, 1079, 1), 0);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    long long range_columns = 0;
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        // This separate presolve run only serves to read cols_added; its state is freed before
        // ZLMlpopt solves the model.
        ASSERT_EQ(zelmo::pre_run_presolve(env, lp, ZLM_ALG_DUAL), 0);
        if (lp->presolve != nullptr) range_columns += lp->presolve->cols_added;
        zelmo::pre_free_state(env, lp);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        // The tolerance is relative above 1 and absolute below: an optimum of 5000 allows 5e-5,
        // one of 0.2 allows 1e-8.
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
    }
    // Without an added column the optima above would say nothing about range columns.
    EXPECT_GT(range_columns, 0) << "some model has ranged pairs";
}

// Duals carried back with sparsification asked for are the duals without
// it: the dual replay must move the rewritten rows' duals back.
TEST_F(ParallelNetlib, NetlibDualsWithSparsificationAskedFor) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "no test data";
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    for (const char* model : {"afiro", "sc50a", "sc105", "adlittle", "blend", "share2b", "stocfor1", "scagr7",
                              "israel", "kb2", "lotfi", "sc205", "boeing2", "bore3d", "capri"}) {
        if (optima.count(model) == 0) continue;
        SCOPED_TRACE(model);
        std::vector<std::vector<double>> pis;
        // The two runs differ only in bit 4, so pis[0] holds the duals without sparsification and
        // pis[1] those with it.
        for (int bits : {1, 1 | 4}) {
            ASSERT_EQ(zelmo::param_set_int(env, 1071, bits), 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            const int m = ZLMgetnumrows(env_, lp_);
            std::vector<double> pi(m);
            ASSERT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, m - 1), 0);
            pis.push_back(pi);
        }
        double worst = 0.0;
        // Differences are scaled by the first run's dual once it exceeds 1: 200 against 200.00001
        // counts as 5e-8 and passes.
        for (std::size_t i = 0; i < pis[0].size(); ++i) worst = std::max(worst, std::fabs(pis[0][i] - pis[1][i]) / std::max(1.0, std::fabs(pis[0][i])));
        EXPECT_LE(worst, 1e-7);
    }
}

}  // namespace
