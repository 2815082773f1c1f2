// A QP whose Q holds no nonzero is an LP: every QP road (ZLMqpopt by
// QPMETHOD, ZLMprimopt, ZLMdualopt, ZLMhybnetopt) solves it with the LP
// simplex, from scratch and warm after an added cut, and its answer is an
// optimal LP basis checked against the model. The QP simplex would build
// the KKT problem; its absence shows it never ran.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace {

class linear_qp_test : public lptest::env_lp_test {
protected:
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }

    // A degenerate packing LP: max c'x over m rows of random 0/1 entries
    // with right-hand sides 1 or 2, x in [0, 1]; many ties, many vertices.
    void load_lp(int n, int m, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> coin(0, 3);
        std::vector<double> c(n), lb(n, 0.0), ub(n, 1.0), b(m);
        std::vector<char> sense(m, 'L');
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            c[j] = 1.0 + (j % 3);
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (coin(rng) == 0 || i == j % m) {
                    ind.push_back(i);
                    val.push_back(1.0);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        for (int i = 0; i < m; ++i) b[i] = 1.0 + (i % 2);
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MAX, c.data(), b.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }
    // The same problem given an empty Q, either as stored zeros of a full
    // Q or as a separable Q of zeros.
    void add_empty_q(const std::string& how) {
        const int n = ZLMgetnumcols(env_, lp_);
        if (how == "separable") {
            ASSERT_EQ(ZLMcopyqpsep(env_, lp_, std::vector<double>(n, 0.0).data()), 0);
            return;
        }
        std::vector<int> beg(n), cnt(n, 2), ind(2 * n);
        for (int j = 0; j < n; ++j) {
            beg[j] = 2 * j;
            ind[2 * j] = j;
            ind[2 * j + 1] = (j + 1) % n;
        }
        ASSERT_EQ(ZLMcopyquad(env_, lp_, beg.data(), cnt.data(), ind.data(), std::vector<double>(2 * n, 0.0).data()),
                  0);
    }
    // A cut through the optimum: the sum of the columns the answer holds
    // above 0.5 may not exceed their count minus one.
    void add_cut() {
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        std::vector<int> ind;
        for (int j = 0; j < n; ++j)
            if (x[j] > 0.5) ind.push_back(j);
        ASSERT_GE(ind.size(), 2u);
        const std::vector<double> val(ind.size(), 1.0);
        const double rhs = static_cast<double>(ind.size()) - 1.0;
        const char s = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &beg, ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
    }
    // The optimum of the problem as an LP, by the dual simplex on a copy
    // without Q.
    double lp_optimum(int n, int m, unsigned seed, bool cut) {
        ZLMLPptr keep = lp_;
        int err = 0;
        lp_ = ZLMcreateprob(env_, &err, "plain");
        load_lp(n, m, seed);
        EXPECT_EQ(ZLMdualopt(env_, lp_), 0);
        if (cut) {
            add_cut();
            EXPECT_EQ(ZLMdualopt(env_, lp_), 0);
        }
        double z = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        ZLMfreeprob(env_, &lp_);
        lp_ = keep;
        return z;
    }
};

struct road {
    const char* name;
    int qpmethod;  // -1: the entry point instead of ZLMqpopt
    int (*entry)(ZLMENVptr, ZLMLPptr);
};

const road kRoads[] = {
    {"qpopt 0", 0, nullptr},
    {"qpopt primal", 1, nullptr},
    {"qpopt dual", 2, nullptr},
    {"qpopt network", 3, nullptr},
    {"qpopt barrier", 4, nullptr},
    {"primopt", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); }},
    {"dualopt", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); }},
    {"hybnetopt p", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybnetopt(e, l, 'p'); }},
};

// Every road, from scratch and then warm from its own basis after a cut,
// both forms of an empty Q: the LP optimum with an optimal LP basis, the
// problem still a QP afterwards, and no KKT problem ever built.
TEST_F(linear_qp_test, EveryQpRoadSolvesAnEmptyQAsAnLp) {
    constexpr int n = 60, m = 25;
    constexpr unsigned seed = 3;
    const double cold = lp_optimum(n, m, seed, false);
    const double warm = lp_optimum(n, m, seed, true);
    for (const std::string how : {"stored zeros", "separable"}) {
        for (const road& r : kRoads) {
            SCOPED_TRACE(how + " / " + r.name);
            load_lp(n, m, seed);
            add_empty_q(how);
            ASSERT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_QP);
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
            ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, r.qpmethod < 0 ? 0 : r.qpmethod);
            auto run = [&] { return r.qpmethod >= 0 ? ZLMqpopt(env_, lp_) : r.entry(env_, lp_); };
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) add_cut();
                ASSERT_EQ(run(), 0) << "pass " << pass;
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL) << "pass " << pass;
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                const double want = pass == 0 ? cold : warm;
                EXPECT_NEAR(z, want, 1e-9 * (1.0 + std::fabs(want))) << "pass " << pass;
                EXPECT_NE(ZLMgetmethod(env_, lp_), ZLM_ALG_BARRIER);
                qpcheck::expect_optimal_answer(env_, lp_, 1e-9);
                EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_QP);
                ASSERT_NE(lp()->q_obj, nullptr);
                EXPECT_EQ(lp()->q_obj->kkt, nullptr) << "the QP simplex ran";
            }
        }
    }
}

// One nonzero in Q keeps the problem a QP: the QP simplex runs (and builds
// its KKT problem), so the LP road is taken for an empty Q alone.
TEST_F(linear_qp_test, OneNonzeroKeepsTheQpSimplex) {
    load_lp(20, 8, 5);
    std::vector<double> q(20, 0.0);
    q[7] = -1e-3;  // concave for a maximisation: convex
    ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q.data()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 2);
    ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
    ASSERT_NE(lp()->q_obj, nullptr);
    EXPECT_NE(lp()->q_obj->kkt, nullptr);
}

}  // namespace
