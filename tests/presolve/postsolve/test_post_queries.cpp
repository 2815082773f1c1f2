// Questions about a presolved problem through the entry points: status and
// maps of a presolved netlib model against the crush of x, the original
// indices, the reduced problem, protected columns and their size query,
// presolve on demand and its removal, reduced costs and slacks of caller
// vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace {

class PostQueries : public lptest::env_lp_test {
protected:
    void SetUp() override {
        lptest::env_lp_test::SetUp();
        auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
        ASSERT_EQ(zelmo::chan_add_func_dest(env, env->channel[zelmo::kChanError], &errors_, capture), 0);
    }
    static void capture(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }
    // min x0 + x1 + x2, x0 + x1 + x2 >= 1, x2 fixed at 0 by its bounds.
    void small() {
        const double obj[3] = {1, 1, 1}, rhs[1] = {1}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 0};
        const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
        const double val[3] = {1, 1, 1};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 1, ZLM_MIN, obj, rhs, "G", beg, cnt, ind, val, lb, ub, nullptr), 0);
    }
    std::string errors_;
};

TEST_F(PostQueries, NeverPresolved) {
    small();
    int prestat = -1;
    ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(prestat, 0);
    EXPECT_EQ(ZLMEgetorigcolind(env_, lp_, 2), 2);
    EXPECT_EQ(ZLMEgetorigrowind(env_, lp_, 0), 0);
    ZLMCLPptr red = reinterpret_cast<ZLMCLPptr>(&prestat);
    ASSERT_EQ(ZLMgetredlp(env_, lp_, &red), 0);
    EXPECT_EQ(red, nullptr);
    EXPECT_EQ(ZLMgetprestat(env_, lp_, nullptr, nullptr, nullptr, nullptr, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMfreepresolve(env_, lp_), 0);
}

TEST_F(PostQueries, StatusAndMapsOfAPresolvedModelAgreeWithTheCrush) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"sc205", "boeing1", "finnis"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_DUAL), 0);
        ZLMCLPptr red = nullptr;
        ASSERT_EQ(ZLMgetredlp(env_, lp_, &red), 0);
        ASSERT_NE(red, nullptr);
        const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
        const int rn = ZLMgetnumcols(env_, red), rm = ZLMgetnumrows(env_, red);
        int prestat = -1;
        std::vector<int> pc(n), pr(m), oc(rn + m), orr(rm);
        ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, pc.data(), pr.data(), oc.data(), orr.data()), 0);
        EXPECT_EQ(prestat, 1);
        // x with x[j] = j + 1 crushes onto the kept columns' reduced places.
        std::vector<double> x(n), prex(rn + m, -1.0);
        for (int j = 0; j < n; ++j) x[j] = j + 1;
        ASSERT_EQ(ZLMcrushx(env_, lp_, x.data(), prex.data()), 0);
        int kept = 0;
        for (int j = 0; j < n; ++j) {
            ASSERT_GE(pc[j], -5) << j;
            if (pc[j] < 0) continue;
            ++kept;
            ASSERT_EQ(prex[pc[j]], j + 1) << j;
            ASSERT_EQ(oc[pc[j]], j);
            ASSERT_EQ(ZLMEgetorigcolind(env_, lp_, pc[j]), j);
        }
        EXPECT_GT(kept, 0);
        for (int i = 0; i < m; ++i)
            if (pr[i] >= 0) {
                ASSERT_EQ(orr[pr[i]], i);
                ASSERT_EQ(ZLMEgetorigrowind(env_, lp_, pr[i]), i);
            }
        ASSERT_EQ(ZLMfreepresolve(env_, lp_), 0);
        ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(prestat, 0);
    }
}

TEST_F(PostQueries, ProtectedColumnsAndTheirSizeQuery) {
    small();
    const int two[2] = {0, 2};
    ASSERT_EQ(ZLMcopyprotected(env_, lp_, 2, two), 0);
    struct Case {
        int space;
        int code, count, surplus;
        bool printed;
    } cases[] = {{0, ZLMERR_NEGATIVE_SURPLUS, 0, -2, false}, {1, ZLMERR_NEGATIVE_SURPLUS, 0, -1, true}, {3, 0, 2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        errors_.clear();
        int count = -1, surplus = -9, ind[3] = {-1, -1, -1};
        EXPECT_EQ(ZLMgetprotected(env_, lp_, &count, ind, c.space, &surplus), c.code);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(surplus, c.surplus);
        EXPECT_EQ(!errors_.empty(), c.printed);
        if (c.code == 0) {
            EXPECT_EQ(ind[0], 0);
            EXPECT_EQ(ind[1], 2);
        }
    }
    EXPECT_EQ(ZLMcopyprotected(env_, lp_, -1, two), ZLMERR_BAD_ARGUMENT);
    // A column beyond the problem is refused whatever the data check (the
    // aggregator marks protected columns in an array over the columns); a
    // repeat only when the check is on. A refused list leaves none.
    const int beyond[2] = {0, 3}, twice[2] = {1, 1};
    for (const int check : {0, 1}) {
        SCOPED_TRACE(check);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, check), 0);
        errors_.clear();
        EXPECT_EQ(ZLMcopyprotected(env_, lp_, 2, beyond), ZLMERR_COL_INDEX_RANGE);
        EXPECT_NE(errors_.find("Column index 1 out of range"), std::string::npos) << errors_;
        EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
        int count = -1, surplus = -9;
        EXPECT_EQ(ZLMgetprotected(env_, lp_, &count, nullptr, 0, &surplus), 0);
        EXPECT_EQ(surplus, 0);
        EXPECT_EQ(ZLMcopyprotected(env_, lp_, 2, twice), check != 0 ? ZLMERR_DUP_ENTRY : 0);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    ASSERT_EQ(ZLMcopyprotected(env_, lp_, 0, nullptr), 0);
    int count = -1, surplus = -9;
    EXPECT_EQ(ZLMgetprotected(env_, lp_, &count, nullptr, 0, &surplus), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(surplus, 0);
}

TEST_F(PostQueries, ReducedCostsAndSlacksOfCallerVectors) {
    small();
    const double pi[1] = {0.5}, x[3] = {1, 2, 0};
    double dj[3], slack[1];
    ASSERT_EQ(ZLMdjfrompi(env_, lp_, pi, dj), 0);
    EXPECT_EQ(dj[0], 0.5);
    EXPECT_EQ(dj[2], 0.5);
    ASSERT_EQ(ZLMslackfromx(env_, lp_, x, slack), 0);
    EXPECT_EQ(slack[0], 1 - 3);
    // Inside an informational callback only the slacks may be asked for.
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    env->call_mode = zelmo::kCallInfoCallback;
    slack[0] = 0;
    const int in_callback = ZLMslackfromx(env_, lp_, x, slack);
    const int dj_in_callback = ZLMdjfrompi(env_, lp_, pi, dj);
    env->call_mode = zelmo::kCallNormal;
    EXPECT_EQ(in_callback, 0);
    EXPECT_EQ(slack[0], 1 - 3);
    EXPECT_EQ(dj_in_callback, ZLMERR_IN_INFOCALLBACK);
    // The quadratic form belongs to problems with a quadratic objective
    // only, and the linear one to problems without.
    EXPECT_EQ(ZLMqpdjfrompi(env_, lp_, pi, x, dj), ZLMERR_NOT_QP);
    const std::int32_t qi[4] = {0, 1, 0, 1}, qj[4] = {0, 0, 1, 1};
    const double qval[4] = {2, 1, 1, 2};
    auto* raw = reinterpret_cast<zelmo::zlmlp*>(lp_);
    ASSERT_EQ(zelmo::q_apply_pending(reinterpret_cast<zelmo::zlmenv*>(env_), raw, 4, qi, qj, qval), 0);
    zelmo::lp_set_type(raw);
    EXPECT_EQ(ZLMdjfrompi(env_, lp_, pi, dj), ZLMERR_NOT_FOR_QP);
    // c + Qx - A^T pi with Qx = (4, 5, 0); a tiny x still counts.
    ASSERT_EQ(ZLMqpdjfrompi(env_, lp_, pi, x, dj), 0);
    EXPECT_EQ(dj[0], 4.5);
    EXPECT_EQ(dj[1], 5.5);
    EXPECT_EQ(dj[2], 0.5);
    const double tiny[3] = {1e-76, 0, 0};
    ASSERT_EQ(ZLMqpdjfrompi(env_, lp_, pi, tiny, dj), 0);
    EXPECT_EQ(dj[0], 0.5 + 2e-76);
    EXPECT_EQ(dj[1], 0.5 + 1e-76);
    EXPECT_EQ(ZLMSqpdjfrompi(env_, lp_, pi, x, dj), 0);
    EXPECT_EQ(dj[1], 5.5);
}

}  // namespace

namespace {

// A protected column that presolve would remove stays, and stays protected
// in the reduced problem; a quadratic objective comes with the reduced
// problem, over the reduced columns.
TEST_F(PostQueries, ReducedProblemKeepsProtectedColumnsAndQ) {
    // min x0^2 + x0 x1 + x1^2 + x0 + x1 + x2 + x3, x0 + x1 + x2 + x3 >= 1,
    // x3 fixed at 0 by its bounds, the column singleton x2 protected, and an
    // empty row 0 <= 1 that presolve removes in any case.
    const double obj[4] = {1, 1, 1, 1}, rhs[2] = {1, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 10, 0};
    const int beg[4] = {0, 1, 2, 3}, cnt[4] = {1, 1, 1, 1}, ind[4] = {0, 0, 0, 0};
    const double val[4] = {1, 1, 1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 4, 2, ZLM_MIN, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr), 0);
    const int prot[1] = {2};
    ASSERT_EQ(ZLMcopyprotected(env_, lp_, 1, prot), 0);
    for (const bool quadratic : {false, true}) {
        SCOPED_TRACE(quadratic);
        if (quadratic) {
            // Q by columns through the store itself.
            const std::int32_t qi[4] = {0, 1, 0, 1}, qj[4] = {0, 0, 1, 1};
            const double qval[4] = {2, 1, 1, 2};
            auto* raw = reinterpret_cast<zelmo::zlmlp*>(lp_);
            ASSERT_EQ(zelmo::q_apply_pending(reinterpret_cast<zelmo::zlmenv*>(env_), raw, 4, qi, qj, qval), 0);
            zelmo::lp_set_type(raw);
        }
        ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_PRIMAL), 0);
        int prestat = -1, cstat[4];
        ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, cstat, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(prestat, 1);
        if (!quadratic) { EXPECT_LT(cstat[3], 0); }
        ASSERT_GE(cstat[2], 0);
        ZLMCLPptr red = nullptr;
        ASSERT_EQ(ZLMgetredlp(env_, lp_, &red), 0);
        ASSERT_NE(red, nullptr);
        int count = 0, surplus = 0, got[4] = {-1, -1, -1, -1};
        ASSERT_EQ(ZLMgetprotected(env_, red, &count, got, 4, &surplus), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(got[0], cstat[2]);
        // The reduced Q, read from its store: entry (i, j) of column j.
        const auto* rq = reinterpret_cast<const zelmo::zlmlp*>(red)->q_obj;
        auto coef = [&](int i, int j) {
            for (std::int64_t p = rq->q->beg[j]; p < rq->q->beg[j] + rq->q->cnt[j]; ++p)
                if (rq->q->ind[p] == i) return rq->q->val[p];
            return 0.0;
        };
        if (quadratic) {
            ASSERT_GE(cstat[0], 0);
            ASSERT_GE(cstat[1], 0);
            ASSERT_NE(rq, nullptr);
            EXPECT_EQ(rq->q->nnz, 4);
            EXPECT_EQ(coef(cstat[0], cstat[1]), 1.0);
            EXPECT_EQ(coef(cstat[1], cstat[1]), 2.0);
            EXPECT_EQ(coef(cstat[0], cstat[0]), 2.0);
        } else {
            EXPECT_TRUE(rq == nullptr || rq->q == nullptr || rq->q->nnz == 0);
        }
        const int red_cols = ZLMgetnumcols(env_, red);
        ASSERT_EQ(ZLMfreepresolve(env_, lp_), 0);
        if (!quadratic) continue;
        // The presolved QP written as a file carries the reduced Q, for the
        // QP methods whose presolve is the LP one and for the others, whose
        // presolve is the barrier's QP presolve; a QP aimed at global
        // optimality is written as the MIQP it is searched as.
        const std::string file = ::testing::TempDir() + "pres_qp_presolved.sav";
        double offset = -1.0;
        EXPECT_EQ(ZLMpreslvwrite(env_, lp_, file.c_str(), &offset), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 1063, 2), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 1131, 3), 0);
        EXPECT_EQ(ZLMpreslvwrite(env_, lp_, file.c_str(), &offset), 0);
        EXPECT_EQ(reinterpret_cast<zelmo::zlmlp*>(lp_)->presolve, nullptr);
        ASSERT_EQ(ZLMsetintparam(env_, 1131, 0), 0);
        ASSERT_EQ(ZLMpreslvwrite(env_, lp_, file.c_str(), &offset), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 1063, 0), 0);
        EXPECT_EQ(reinterpret_cast<zelmo::zlmlp*>(lp_)->presolve, nullptr);
        int st = 0;
        ZLMLPptr back = ZLMcreateprob(env_, &st, "back");
        ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), nullptr), 0);
        const auto* bq = reinterpret_cast<const zelmo::zlmlp*>(back)->q_obj;
        ASSERT_NE(bq, nullptr);
        EXPECT_EQ(bq->q->nnz, 4);
        EXPECT_EQ(ZLMgetnumcols(env_, back), red_cols);
        ZLMfreeprob(env_, &back);
        std::remove(file.c_str());
    }
}

}  // namespace

namespace {

// Presolve on demand of a mixed-integer problem takes the MIP presolve:
// the fixed column leaves, and the reduced problem keeps its integer type.
// Primal reductions only: the dual ones bring the integer column down to 1
// and then solve the problem outright.
TEST_F(PostQueries, PresolveOfAMipTakesTheMipPresolve) {
    small();
    const char types[3] = {'I', 'C', 'C'};
    const int cols[3] = {0, 1, 2};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 3, cols, types), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    EXPECT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_DUAL), 0);
    EXPECT_EQ(errors_, "");
    int prestat = -1;
    ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(prestat, 0);
    EXPECT_LT(ZLMEgetorigcolind(env_, lp_, 2), 0);
}

}  // namespace

namespace {

// Presolve that removes everything: status 2, no reduced problem, and the
// row outputs are left alone.
TEST_F(PostQueries, PresolvedToNothing) {
    const double obj[1] = {1}, rhs[1] = {1}, lb[1] = {0}, ub[1] = {10}, val[1] = {1};
    const int beg[1] = {0}, cnt[1] = {1}, ind[1] = {0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 1, ZLM_MIN, obj, rhs, "G", beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_DUAL), 0);
    int prestat = -1, pc[1] = {9}, pr[1] = {9}, orr[1] = {9};
    ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, pc, pr, nullptr, orr), 0);
    EXPECT_EQ(prestat, 2);
    EXPECT_LT(pc[0], 0);
    EXPECT_EQ(pr[0], 9);
    EXPECT_EQ(orr[0], 9);
    ZLMCLPptr red = reinterpret_cast<ZLMCLPptr>(&prestat);
    ASSERT_EQ(ZLMgetredlp(env_, lp_, &red), 0);
    EXPECT_EQ(red, nullptr);
    EXPECT_EQ(ZLMEgetorigcolind(env_, lp_, 0), 0);
    const int f[1] = {0};
    const double v[1] = {3};
    int plen = -1, pind[1];
    double offset = -1, pval[1];
    ASSERT_EQ(ZLMcrushform(env_, lp_, 1, f, v, &plen, &offset, pind, pval), 0);
    EXPECT_EQ(plen, 0);
    EXPECT_EQ(offset, 3);
}

}  // namespace

namespace {

// An infeasible problem: presolve on demand answers its outcome, printed
// only while presolve messages are on (hidden parameter 1043).
TEST_F(PostQueries, PresolveOutcomeOfAnInfeasibleProblem) {
    const double obj[1] = {1}, rhs[1] = {1}, lb[1] = {0}, ub[1] = {0.5}, val[1] = {1};
    const int beg[1] = {0}, cnt[1] = {1}, ind[1] = {0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 1, ZLM_MIN, obj, rhs, "G", beg, cnt, ind, val, lb, ub, nullptr), 0);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    for (const int messages : {1, 0}) {
        SCOPED_TRACE(messages);
        ASSERT_EQ(zelmo::param_set_int(env, 1043, messages), 0);
        errors_.clear();
        const int rc = ZLMpresolve(env_, lp_, ZLM_ALG_DUAL);
        EXPECT_TRUE(rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_INForUNBD) << rc;
        EXPECT_EQ(errors_.empty(), messages == 0) << errors_;
    }
}

}  // namespace

namespace {

// Presolve on demand first applies the advance setting: with it off, a
// basis the caller installed is dropped; with it on, kept.
TEST_F(PostQueries, PresolveAppliesTheAdvanceSetting) {
    small();
    for (const int advance : {1, 0}) {
        SCOPED_TRACE(advance);
        const int cstat[3] = {ZLM_BASIC, ZLM_AT_LOWER, ZLM_AT_LOWER}, rstat[1] = {ZLM_AT_LOWER};
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat, rstat), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, advance), 0);
        ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_DUAL), 0);
        int got[3] = {-1, -1, -1};
        EXPECT_EQ(ZLMgetbase(env_, lp_, got, nullptr) == 0, advance != 0);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
}

}  // namespace
