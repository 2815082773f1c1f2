// Sifting through the public interface: random wide LPs against the dual
// simplex, netlib models against their known optima, infeasible and
// unbounded wide LPs, and the functions a column-selection callback uses on
// the state that a run leaves attached to the problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "runtime/random.hpp"
#include "simplex/sifting/sift.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

struct wide_lp {
    int m = 0, n = 0;
    std::vector<double> obj, lb, ub, rhs, val;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
};

// min c x over covering rows (>= b, nonnegative entries), a few packing
// rows (<=) and some columns with upper bounds: feasible and bounded, and
// most columns price out at the optimum, as in set covering.
wide_lp make_wide(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    wide_lp p;
    p.m = m;
    p.n = n;
    for (int i = 0; i < m; ++i) {
        const bool packing = i % 7 == 6;
        p.sense.push_back(packing ? 'L' : 'G');
        p.rhs.push_back(packing ? 0.5 * n / m : 1.0 + 9.0 * u(gen));
    }
    for (int j = 0; j < n; ++j) {
        p.beg.push_back(static_cast<int>(p.ind.size()));
        const int k = 2 + static_cast<int>(u(gen) * 4);
        std::vector<int> rows;
        while (static_cast<int>(rows.size()) < std::min(k, m)) {
            const int r = static_cast<int>(u(gen) * m);
            if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
        std::sort(rows.begin(), rows.end());
        for (int r : rows) {
            p.ind.push_back(r);
            p.val.push_back(0.5 + u(gen) * 2.0);
        }
        p.cnt.push_back(static_cast<int>(rows.size()));
        p.obj.push_back(1.0 + 10.0 * u(gen));
        p.lb.push_back(0.0);
        p.ub.push_back(j % 3 == 0 ? 2.0 : ZLM_INFBOUND);
    }
    return p;
}

class Sifting : public lptest::env_lp_test {
protected:
    void load(const wide_lp& p) {
        ASSERT_EQ(ZLMcopylp(env_, lp_, p.n, p.m, ZLM_MIN, p.obj.data(), p.rhs.data(), p.sense.data(), p.beg.data(),
                            p.cnt.data(), p.ind.data(), p.val.data(), p.lb.data(), p.ub.data(), nullptr),
                  0);
    }
    double dual_optimum() {
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ZLMdualopt(env_, copy), 0);
        EXPECT_EQ(ZLMgetstat(env_, copy), ZLM_STAT_OPTIMAL);
        double v = 0.0;
        ZLMgetobjval(env_, copy, &v);
        ZLMfreeprob(env_, &copy);
        return v;
    }
    // Values within bounds and rows, reduced costs of the right sign.
    void expect_optimal_point(double tol) {
        const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
        std::vector<double> x(n), lb(n), ub(n), slack(m), dj(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, n - 1), 0);
        ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
        std::vector<char> sense(m);
        ZLMgetsense(env_, lp_, sense.data(), 0, m - 1);
        int bad = 0;
        for (int j = 0; j < n; ++j) {
            if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) ++bad;
            if (x[j] > lb[j] + tol && x[j] < ub[j] - tol && std::fabs(dj[j]) > 1e-5) ++bad;
        }
        for (int i = 0; i < m; ++i) {
            if (sense[i] == 'L' && slack[i] < -tol) ++bad;
            if (sense[i] == 'G' && slack[i] > tol) ++bad;
        }
        EXPECT_EQ(bad, 0);
    }
};

TEST_F(Sifting, RandomWideLpsReachTheDualOptimum) {
    struct shape {
        int m, n;
        unsigned seed;
    };
    for (const shape& s : {shape{20, 5000, 7}, shape{50, 20000, 11}}) {
        SCOPED_TRACE(s.n);
        load(make_wide(s.m, s.n, s.seed));
        const double want = dual_optimum();
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double got = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &got), 0);
        EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
        EXPECT_GT(ZLMgetsiftitcnt(env_, lp_), 0);
        EXPECT_GE(ZLMgetsiftitcnt(env_, lp_), ZLMgetsiftphase1cnt(env_, lp_));
        std::vector<int> cstat(s.n), rstat(s.m);
        EXPECT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        EXPECT_EQ(std::count(cstat.begin(), cstat.end(), 1) + std::count(rstat.begin(), rstat.end(), 1), s.m);
        expect_optimal_point(1e-6);
    }
}

TEST_F(Sifting, MethodParameterSelectsSiftingAndRunsRepeat) {
    load(make_wide(20, 3000, 3));
    const double want = dual_optimum();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, ZLM_ALG_SIFTING), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    double got = 0.0;
    ZLMgetobjval(env_, lp_, &got);
    EXPECT_NEAR(got, want, 1e-6 * std::fabs(want));
    EXPECT_GT(ZLMgetsiftitcnt(env_, lp_), 0);
    // A second run with the advanced start reuses the work LP and ends at
    // the same point at once; the large-width entries reach the same
    // workers.
    ASSERT_EQ(ZLMLsiftopt(env_, lp_), 0);
    ZLMgetobjval(env_, lp_, &got);
    EXPECT_NEAR(got, want, 1e-6 * std::fabs(want));
    EXPECT_LE(ZLMLgetsiftitcnt(env_, lp_), 1);
    EXPECT_EQ(ZLMLgetsiftitcnt(env_, lp_), ZLMgetsiftitcnt(env_, lp_));
    EXPECT_EQ(ZLMSgetsiftphase1cnt(env_, lp_), ZLMgetsiftphase1cnt(env_, lp_));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    ZLMgetobjval(env_, lp_, &got);
    EXPECT_NEAR(got, want, 1e-6 * std::fabs(want));
}

TEST_F(Sifting, NetlibModelsReachTheirOptima) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "scagr7"}) {
        SCOPED_TRACE(name);
        if (opt.count(name) == 0) continue;
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double v = 0.0;
        ZLMgetobjval(env_, lp_, &v);
        EXPECT_NEAR(v, opt.at(name), 1e-6 * std::max(1.0, std::fabs(opt.at(name))));
        expect_optimal_point(1e-5);
    }
}

TEST_F(Sifting, InfeasibleAndUnboundedWideLps) {
    wide_lp p = make_wide(10, 2000, 5);
    // A packing row that the covering rows cannot meet: sum of column 0..n
    // on row 0 at most -1 with nonnegative entries and columns.
    wide_lp inf = p;
    inf.sense[0] = 'L';
    inf.rhs[0] = -1.0;
    load(inf);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);

    // A column of negative cost without upper bound whose entries all lie
    // in covering rows.
    wide_lp unb = p;
    for (int i = 0; i < unb.m; ++i) unb.sense[i] = 'G';
    unb.obj[1234] = -1.0;
    unb.ub[1234] = ZLM_INFBOUND;
    load(unb);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_UNBOUNDED);
}

void collect_text(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// Presolve runs ahead of sifting, which sifts the reduced problem and
// finishes on the problem itself from the basis carried back: the same
// optimum as without presolve, counters over both runs. A problem that
// presolve proves infeasible gets that status.
TEST_F(Sifting, PresolvedRunsReachTheDualOptimum) {
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string out;
    ZLMdisconnectchannel(env_, results);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &out, collect_text), 0);
    wide_lp p = make_wide(30, 6000, 13);
    // Something for presolve to remove: fixed columns and a singleton row.
    for (int j = 0; j < 6000; j += 50) p.ub[j] = p.lb[j] = 0.25;
    p.sense[5] = 'E';
    load(p);
    const double want = dual_optimum();
    for (int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
        ZLMsetintparam(env_, ZLM_PARAM_SIFTDISPLAY, 1);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
        out.clear();
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
        ZLMsetintparam(env_, ZLM_PARAM_SIFTDISPLAY, 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(out.find("Presolve time") != std::string::npos, preind == 1) << out;
        double got = 0.0;
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
        EXPECT_GT(ZLMgetsiftitcnt(env_, lp_), 0);
        expect_optimal_point(1e-6);
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    // A fixed column that a singleton equality row wants elsewhere.
    wide_lp inf = p;
    inf.ub[0] = inf.lb[0] = 1.0;
    inf.sense.push_back('E');
    inf.rhs.push_back(5.0);
    inf.m += 1;
    inf.beg.push_back(static_cast<int>(inf.ind.size()));
    // Column 0 gets the new row as its last entry.
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < inf.n; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int k = inf.beg[j]; k < inf.beg[j] + inf.cnt[j]; ++k) ind.push_back(inf.ind[k]), val.push_back(inf.val[k]);
        if (j == 0) ind.push_back(inf.m - 1), val.push_back(1.0);
        cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ASSERT_EQ(ZLMcopylp(env_, lp_, inf.n, inf.m, ZLM_MIN, inf.obj.data(), inf.rhs.data(), inf.sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), inf.lb.data(), inf.ub.data(), nullptr),
              0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
}

TEST_F(Sifting, StateFunctionsCheckTheirArguments) {
    load(make_wide(8, 400, 9));
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    auto* state = reinterpret_cast<zelmo::zlmlp*>(lp_)->sifting;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(ZLMsiftgetphase(env_, nullptr), -1);
    EXPECT_EQ(ZLMsiftgetphase(nullptr, state), -1);
    EXPECT_EQ(ZLMsiftgetphase(env_, state), 2);
    EXPECT_EQ(ZLMsiftgetnumrows(env_, state), 8);
    EXPECT_EQ(ZLMsiftgetnumcols(env_, state), 400);
    double obj = 0.0, want = 0.0;
    ASSERT_EQ(ZLMsiftgetobjval(env_, state, &obj), 0);
    ZLMgetobjval(env_, lp_, &want);
    EXPECT_NEAR(obj, want, 1e-6 * std::fabs(want));
    std::vector<double> x(400), xs(400), dj(400);
    ASSERT_EQ(ZLMsiftgetx(env_, state, xs.data(), 0, 399), 0);
    ZLMgetx(env_, lp_, x.data(), 0, 399);
    for (int j = 0; j < 400; ++j) EXPECT_NEAR(xs[j], x[j], 1e-6);
    EXPECT_EQ(ZLMsiftgetdj(env_, state, dj.data(), 0, 400), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMsiftgetpi(env_, state, nullptr, 0, 3), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMsiftgetpi(env_, state, nullptr, 3, 2), 0);

    // Column changes are range-checked before anything changes.
    const int before = state->work_count;
    const int bad_add[] = {17, 400};
    EXPECT_EQ(ZLMsiftaddcols(env_, state, bad_add, 2), ZLMERR_INDEX_RANGE);
    const int low[] = {-9};
    EXPECT_EQ(ZLMsiftaddcols(env_, state, low, 1), ZLMERR_INDEX_RANGE);
    const int bad_del[] = {3, -100};
    EXPECT_EQ(ZLMsiftdelcols(env_, state, bad_del, 2), ZLMERR_INDEX_RANGE);
    int outside = -1, inside = -1;
    for (int j = 0; j < 400; ++j) {
        if (state->index_map[j] < 0 && outside < 0) outside = j;
        if (state->index_map[j] >= state->initial_count && inside < 0) inside = j;
    }
    ASSERT_GE(outside, 0);
    const int twice[] = {outside, outside};
    EXPECT_EQ(ZLMsiftaddcols(env_, state, twice, 2), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(state->work_count, before);
    const int one[] = {outside};
    EXPECT_EQ(ZLMsiftaddcols(env_, state, one, 1), 0);
    EXPECT_EQ(state->work_count, before + 1);
    EXPECT_EQ(state->index_map[outside], before);
    EXPECT_EQ(ZLMsiftdelcols(env_, state, one, 1), 0);
    EXPECT_EQ(state->work_count, before);
    EXPECT_EQ(state->index_map[outside], -1);
    EXPECT_EQ(ZLMsiftsetmethod(env_, state, ZLM_ALG_DUAL), 0);
    EXPECT_EQ(state->work_method, ZLM_ALG_DUAL);
}

// A presolved run whose sifting stops (here at the sifting iteration
// limit) has no final sifting run: the primal simplex finishes from the
// basis carried back. Packing the problem while its presolved copy is
// sifted changes nothing of the outcome.
TEST_F(Sifting, StoppedAndPackedPresolvedRuns) {
    wide_lp p = make_wide(30, 6000, 13);
    for (int j = 0; j < 6000; j += 50) p.ub[j] = p.lb[j] = 0.25;
    p.sense[5] = 'E';
    load(p);
    const double want = dual_optimum();
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    const long long full_its = ZLMgetsiftitcnt(env_, lp_);
    ASSERT_GT(full_its, 1);
    struct packing {
        int hidden, emphasis;
    };
    for (const packing& c : {packing{1, 0}, packing{0, 1}, packing{-1, 1}}) {
        SCOPED_TRACE(c.hidden * 10 + c.emphasis);
        ZLMsetintparam(env_, 1066, c.hidden);
        ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, c.emphasis);
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetsiftitcnt(env_, lp_), full_its);
        double got = 0.0;
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), 6000);
        expect_optimal_point(1e-6);
    }
    ZLMsetintparam(env_, 1066, 0);
    ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, 0);

    ZLMLONG limit = 0;
    ASSERT_EQ(ZLMgetlongparam(env_, ZLM_PARAM_SIFTITLIM, &limit), 0);
    // No sifting pass at all: presolved, the primal simplex finishes from
    // the basis of the first work LP and reaches the optimum; unpresolved,
    // the first work LP's point, which is not optimal, is the result. Both
    // report the limit.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_SIFTITLIM, 0), 0);
    for (int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
        EXPECT_EQ(ZLMgetsiftitcnt(env_, lp_), 0);
        double got = 0.0;
        ZLMgetobjval(env_, lp_, &got);
        if (preind == 1) {
            EXPECT_GT(ZLMgetitcnt(env_, lp_), 0);
            EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
            expect_optimal_point(1e-6);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    ZLMsetlongparam(env_, ZLM_PARAM_SIFTITLIM, limit);
}

// A scaled optimum that is not accurate in the caller's units is sifted
// once more without scaling; the iteration counters run on across both
// runs, the scaling parameter and the random generator are the caller's
// again, and no state stays on the problem.
TEST_F(Sifting, InaccurateScaledOptimumIsResiftedUnscaled) {
    load(make_wide(20, 4000, 21));
    const double want = dual_optimum();
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    const long long once = ZLMgetsiftitcnt(env_, lp_);
    ASSERT_NE(reinterpret_cast<zelmo::zlmlp*>(lp_)->sifting, nullptr);

    // The generator the perturbation draws from is the caller's again
    // afterwards.
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    (void)zelmo::rand_next_int(env);
    std::uint64_t before = 0, after = 0;
    zelmo::rand_get_state(env, &before);
    zelmo::sift_test_inaccurate = 1;
    ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
    zelmo::rand_get_state(env, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(zelmo::sift_test_inaccurate, 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_GE(ZLMgetsiftitcnt(env_, lp_), once);
    EXPECT_EQ(reinterpret_cast<zelmo::zlmlp*>(lp_)->sifting, nullptr);
    int scaind = 99;
    ZLMgetintparam(env_, ZLM_PARAM_SCAIND, &scaind);
    EXPECT_EQ(scaind, 0);
    double got = 0.0;
    ZLMgetobjval(env_, lp_, &got);
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
    expect_optimal_point(1e-6);
}

// A packing form of make_wide: min -c x over rows <= b of nonnegative
// entries, every column in some row and nonnegative, so that x = 0 is a
// point and the objective is bounded: sifting starts in its second phase.
wide_lp make_packing(int m, int n, unsigned seed) {
    wide_lp p = make_wide(m, n, seed);
    for (int i = 0; i < m; ++i) {
        p.sense[i] = 'L';
        p.rhs[i] = 1.0 + 9.0 * (i % 5);
    }
    for (double& c : p.obj) c = -c;
    return p;
}

// A work LP that ends on its best basis without a verdict, its point
// feasible and its duals not, has shown neither a ray nor an
// infeasibility. Read as unbounded it ended the loop on that claim, and
// the finishing run, held to no iterations, kept it: in the second phase
// the loop's own answer was unbounded on a bounded model, in the first
// (whose unbounded is read as the artificials' sum left above zero)
// infeasible on a feasible one; only the checks of the whole problem after
// the loop (its ray search, the dual's certificate) then took the claims
// back. The loop now stops on such a work LP and leaves status 6, and the
// problem is finished from the basis reached, to its optimum. Each case
// makes one work-LP solve end so.
TEST_F(Sifting, AWorkLpWithoutAVerdictClaimsNothing) {
    struct draw {
        bool packing;
        int solve;  // the work-LP solve that ends without a verdict
        int claim;  // the status the loop claimed without the mend
    };
    const draw draws[] = {
        {false, 2, ZLM_STAT_INFEASIBLE},
        {false, 3, ZLM_STAT_INFEASIBLE},
        {true, 1, ZLM_STAT_UNBOUNDED},
        {true, 2, ZLM_STAT_UNBOUNDED},
        {true, 3, ZLM_STAT_UNBOUNDED},
    };
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    for (const draw& d : draws) {
        SCOPED_TRACE(::testing::Message() << (d.packing ? "packing " : "covering ") << d.solve);
        load(d.packing ? make_packing(20, 3000, 3) : make_wide(20, 3000, 3));
        const double want = dual_optimum();
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);

        // The loop's own answer, before the checks of the whole problem.
        auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
        int st = 0;
        zelmo::sifting_state* s = zelmo::sift_state_create(env, lp, 0, &st);
        ASSERT_NE(s, nullptr);
        zelmo::sift_test_unsettled_work = d.solve;
        ASSERT_EQ(zelmo::sift_run(env, s), 0);
        EXPECT_EQ(zelmo::sift_test_unsettled_work, 0);
        zelmo::sift_test_unsettled_work = 0;
        zelmo::sift_state_destroy(env, &s);
        const int loop_status = ZLMgetstat(env_, lp_);
        EXPECT_NE(loop_status, d.claim);
        EXPECT_NE(loop_status, ZLM_STAT_INFEASIBLE);
        EXPECT_NE(loop_status, ZLM_STAT_UNBOUNDED);

        // The whole run answers the optimum.
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
        zelmo::sift_test_unsettled_work = d.solve;
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        zelmo::sift_test_unsettled_work = 0;
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double got = 0.0;
        ZLMgetobjval(env_, lp_, &got);
        EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
        expect_optimal_point(1e-6);
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
}

}  // namespace
