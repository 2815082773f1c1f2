// The barrier on convex QPs, end to end: the public Maros-Meszaros models
// and share2qp reach their known optima with every answer checked from the
// problem alone (rows, bounds, the objective recomputed from x and Q, the
// stationarity of x, pi and d); generated QPs with a known optimum agree
// with and without presolve and as maximisations; runs repeat bit for bit
// and agree across thread counts; a nonconvex Q is refused once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cholesky/cholesky.hpp"
#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "qp/qp_fixture.hpp"

namespace {

using zelmo::qptest::known_qp;

std::string mm_dir() { return std::string(ZELMO_TEST_DATA) + "/maros-meszaros/"; }

// Model name to optimal_objective of the Maros-Meszaros set; empty without
// the folder.
std::map<std::string, double> mm_optima() {
    std::map<std::string, double> out;
    std::ifstream in(mm_dir() + "models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0, nz = 0, qnz = 0;
        double v = 0.0;
        if (f >> name >> rows >> cols >> nz >> qnz >> v) out[name] = v;
    }
    return out;
}

bool close_to(double z, double ref) { return std::fabs(z - ref) <= 1e-6 * std::max(1.0, std::fabs(ref)); }

class QpBarrier : public lptest::env_lp_test {
protected:
    // Solves the model file with the barrier and checks its answer.
    void solve_checked(const std::string& file, double ref, bool negate = false, double row_tol = 0.0) {
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
        if (negate) negate_objective();
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_TRUE(close_to(negate ? -z : z, ref)) << z << " against " << ref;
        lptest::expect_qp_answer_holds(env_, lp_, 1e-6, row_tol);
    }
    // max -(c'x + x'Qx/2 + k): the same optimum, negated.
    void negate_objective() {
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> c(n);
        ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
        std::vector<int> idx(n);
        for (int j = 0; j < n; ++j) idx[j] = j, c[j] = -c[j];
        ASSERT_EQ(ZLMchgobj(env_, lp_, n, idx.data(), c.data()), 0);
        double k = 0.0;
        ASSERT_EQ(ZLMgetobjoffset(env_, lp_, &k), 0);
        ASSERT_EQ(ZLMchgobjoffset(env_, lp_, -k), 0);
        const lptest::qp_model_data q(env_, lp_);
        for (int j = 0; j < n; ++j)
            for (int p = q.qbeg[j]; p < q.qbeg[j + 1]; ++p)
                if (q.qind[p] >= j) {
                    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, q.qind[p], j, -q.qval[p]), 0);
                }
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    }
};

// The models that run in a few seconds in a checking build; the larger
// ones are measured by the benchmark only. HS268 and S268 reach their 0
// through an objective constant of 14463. HUESTIS's
// standard form calls it infeasible; the self-dual form finds its optimum.
const char* const kQuickModels[] = {
    "AUG3D",    "AUG3DC",   "AUG3DQP",  "CVXQP2_S", "DPKLO1",   "DUAL1",    "DUAL2",    "DUALC1",   "DUALC5",
    "DUALC8",   "GOULDQP2", "HS118",    "HS21",     "HS35",     "HS51",     "HS53",     "HUES-MOD", "HUESTIS",
    "LISWET2",  "HS268",    "S268",
    "MOSARQP2", "POWELL20", "PRIMAL1",  "PRIMAL3",  "PRIMALC1", "PRIMALC2", "PRIMALC8", "QAFIRO",   "QBANDM",
    "QBEACONF", "QBRANDY",  "QCAPRI",   "QE226",    "QFFFFF80", "QFORPLAN", "QGROW22",  "QGROW7",   "QISRAEL",
    "QPCBOEI2", "QPCSTAIR", "QPTEST",   "QRECIPE",  "QSC205",   "QSCAGR7",  "QSCFXM2",  "QSCFXM3",  "QSCORPIO",
    "QSCSD1",   "QSCSD8",   "QSCTAP1",  "QSCTAP3",  "QSEBA",    "QSHARE2B", "QSHIP04S", "QSHIP08L", "QSHIP12S",
    "QSTANDAT", "STADAT1",  "STADAT3",  "STCQP1",   "TAME",     "UBH1",     "YAO",      "share2qp",
};

TEST_F(QpBarrier, MarosMeszarosModelsReachTheirOptima) {
    const auto optima = mm_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    // One thread as well: the factor's sums follow the thread count, and
    // STADAT1 ended with a row 1.5e-6 off its right-hand side at one.
    for (int threads : {0, 1}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        for (const char* model : kQuickModels) {
            SCOPED_TRACE(testing::Message() << model << " at " << threads << " threads");
            const auto it = optima.find(model);
            ASSERT_NE(it, optima.end());
            solve_checked(mm_dir() + model + ".mps.gz", it->second);
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// CVXQP1_L on the normal equations of the separable form passes the loop's
// optimality test at iteration 7 but goes on, one row being off in the
// model's units; its further steps lose the rows and the run falls back
// to that point. It ended as numerical trouble (status 6) at its optimum;
// the point met the loop's own test, so it is optimal. About 100 s in a
// release build: run with ZELMO_SLOW_TESTS set.
TEST_F(QpBarrier, PointThatMetTheTestBeforeTroubleIsOptimal) {
    const auto optima = mm_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    ASSERT_EQ(ZLMsetintparam(env_, 1126, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 3), 0);
    solve_checked(mm_dir() + "CVXQP1_L.mps.gz", optima.at("CVXQP1_L"));
    ASSERT_EQ(ZLMsetintparam(env_, 1126, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// SHARE2B with a quadratic objective over six columns, on which the peers
// agree to 3e-9; and a few models posed as the maximisation of the
// negated objective.
TEST_F(QpBarrier, Share2qpAndMaximisedModels) {
    const auto optima = mm_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    solve_checked(mm_dir() + "share2qp.mps.gz", -400.92358);
    for (const char* model : {"share2qp", "QAFIRO", "HS118", "DUALC1", "QSCTAP1"}) {
        SCOPED_TRACE(model);
        solve_checked(mm_dir() + model + ".mps.gz", optima.at(model), true);
    }
}

// Generated QPs whose optimum is built from their KKT conditions: with and
// without presolve, minimised and maximised, the barrier reaches it.
TEST_F(QpBarrier, GeneratedQpsReachTheKnownOptimum) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (int sense : {1, -1}) {
            for (int presolve : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " sense " << sense << " presolve " << presolve);
                const known_qp k(seed, sense);
                ASSERT_EQ(k.load(env_, lp_), 0);
                std::vector<int> beg(k.n), cnt(k.n), ind;
                std::vector<double> val;
                for (int j = 0; j < k.n; ++j) {
                    beg[j] = static_cast<int>(ind.size());
                    for (int i = 0; i < k.n; ++i)
                        if (k.q[i][j] != 0) ind.push_back(i), val.push_back(k.q[i][j]);
                    cnt[j] = static_cast<int>(ind.size()) - beg[j];
                }
                ASSERT_EQ(ZLMcopyquad(env_, lp_, beg.data(), cnt.data(), ind.data(), val.data()), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve), 0);
                ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                double expect = 0.0;
                for (int j = 0; j < k.n; ++j) {
                    expect += k.c[j] * k.x[j];
                    for (int i = 0; i < k.n; ++i) expect += 0.5 * k.x[i] * k.q[i][j] * k.x[j];
                }
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                EXPECT_TRUE(close_to(z, expect)) << z << " against " << expect;
                lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
            }
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
}

// A sparse convex QP with a known optimum, built backwards from its KKT
// conditions: m = n/2 rows ('L', 'G', 'E', ranged, and slack 'L'), three
// entries per column of A, Q diagonally dominant with two off-diagonal
// entries per column, columns at a bound, between bounds or free.
struct sparse_known_qp {
    int n, m;
    std::vector<int> beg, cnt, ind, qbeg, qcnt, qind;
    std::vector<double> val, qval, c, rhs, rng, lb, ub, x;
    std::vector<char> sense;
    double optimum = 0.0;

    // banded: Q's off-diagonal entries join each column to the next two
    // (cyclically), a graph whose factor does not fill.
    sparse_known_qp(int n_in, unsigned seed, bool banded = false) : n(n_in), m(n_in / 2) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<std::map<int, double>> a(n), q(n);
        for (int j = 0; j < n; ++j)
            for (int t = 0; t < 3; ++t) a[j][static_cast<int>(gen() % m)] = std::round(8 * u(gen)) / 4 + 0.125;
        for (int j = 0; j < n; ++j)
            for (int t = 0; t < 2; ++t) {
                const int i = banded ? (j + 1 + t) % n : static_cast<int>(gen() % n);
                if (i == j) continue;
                const double v = std::round(4 * u(gen)) / 4;
                q[j][i] += v;
                q[i][j] += v;
            }
        for (int j = 0; j < n; ++j) {
            double off = 0.0;
            for (const auto& [i, v] : q[j]) off += i != j ? std::fabs(v) : 0.0;
            q[j][j] = off + 1.0;
        }
        std::vector<double> d(n, 0.0), pi(m, 0.0), ax(m, 0.0);
        lb.assign(n, -4.0);
        ub.assign(n, 4.0);
        x.assign(n, 0.0);
        for (int j = 0; j < n; ++j) {
            switch (j % 4) {
                case 0: x[j] = lb[j], d[j] = 0.5 + 0.5 * std::fabs(u(gen)); break;
                case 1: x[j] = ub[j], d[j] = -0.5 - 0.5 * std::fabs(u(gen)); break;
                case 2: x[j] = 3 * u(gen); break;
                default: lb[j] = -ZLM_INFBOUND, ub[j] = ZLM_INFBOUND, x[j] = 3 * u(gen); break;
            }
            for (const auto& [i, v] : a[j]) ax[i] += v * x[j];
        }
        sense.resize(m);
        rhs.resize(m);
        rng.assign(m, 0.0);
        for (int i = 0; i < m; ++i) {
            switch (i % 5) {
                case 0: sense[i] = 'L', rhs[i] = ax[i], pi[i] = -1.0 - std::fabs(u(gen)); break;
                case 1: sense[i] = 'G', rhs[i] = ax[i], pi[i] = 1.0 + std::fabs(u(gen)); break;
                case 2: sense[i] = 'E', rhs[i] = ax[i], pi[i] = 2 * u(gen); break;
                case 3: sense[i] = 'R', rhs[i] = ax[i], rng[i] = 2.5, pi[i] = 1.0 + std::fabs(u(gen)); break;
                default: sense[i] = 'L', rhs[i] = ax[i] + 3.0; break;
            }
        }
        c.assign(n, 0.0);
        std::vector<double> qx(n, 0.0);
        for (int j = 0; j < n; ++j)
            for (const auto& [i, v] : q[j]) qx[i] += v * x[j];
        for (int j = 0; j < n; ++j) {
            double v = d[j] - qx[j];
            for (const auto& [i, w] : a[j]) v += w * pi[i];
            c[j] = v;
            optimum += c[j] * x[j] + 0.5 * x[j] * qx[j];
        }
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (const auto& [i, v] : a[j]) ind.push_back(i), val.push_back(v);
            cnt.push_back(static_cast<int>(ind.size()) - beg[j]);
            qbeg.push_back(static_cast<int>(qind.size()));
            for (const auto& [i, v] : q[j])
                if (v != 0.0) qind.push_back(i), qval.push_back(v);
            qcnt.push_back(static_cast<int>(qind.size()) - qbeg[j]);
        }
    }
    // Loaded as given, or as the maximisation of the negated objective.
    int load(ZLMENVptr env, ZLMLPptr lp, int objsense) const {
        std::vector<double> cs(c), qs(qval);
        for (double& v : cs) v *= objsense;
        for (double& v : qs) v *= objsense;
        if (int rc = ZLMcopylp(env, lp, n, m, objsense, cs.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                               ind.data(), val.data(), lb.data(), ub.data(), rng.data());
            rc != 0)
            return rc;
        return ZLMcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qs.data());
    }
};

// Presolved and uncrushed against unpresolved, minimised and maximised:
// the same optimum, the known one, with the answer checked from the
// problem alone.
TEST_F(QpBarrier, SparseGeneratedQpsAgreeWithAndWithoutPresolve) {
    for (unsigned seed : {3u, 8u}) {
        const sparse_known_qp k(120, seed);
        for (int objsense : {ZLM_MIN, ZLM_MAX}) {
            double z[2] = {0.0, 0.0};
            for (int presolve : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " sense " << objsense << " presolve "
                                                << presolve);
                ASSERT_EQ(k.load(env_, lp_, objsense), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve), 0);
                ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z[presolve]), 0);
                EXPECT_TRUE(close_to(objsense * z[presolve], k.optimum)) << z[presolve] << " against " << k.optimum;
                lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
            }
            EXPECT_TRUE(close_to(z[0], z[1]));
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
}

// At the default the road whose factorization costs less takes a convex
// QP with a Q that is not separable. Scattered entries over 1,000 columns
// fill Q's factor, and the separable form's normal equations carry that
// fill squared: Q stays in general form and the augmented system ends at
// a first-order point. A banded Q of the same size factors without fill:
// the separable form and its normal equations keep it. Forcing the
// separable form (1126 at 2) takes the normal equations in both cases.
// All reach the known optimum. The optimizers that choose the barrier
// themselves (ZLMqpopt at QPMETHOD 0 and 4, ZLMhybbaropt at method 0)
// report that first-order point of a convex QP as optimal, with the same
// answer; the barrier called alone keeps its status 24.
TEST_F(QpBarrier, CheaperRoadTakesTheQp) {
    for (bool banded : {false, true}) {
        const sparse_known_qp k(1000, 5, banded);
        for (int h26 : {1, 2}) {
            SCOPED_TRACE(testing::Message() << (banded ? "banded" : "scattered") << ", 1126 at " << h26);
            ASSERT_EQ(ZLMsetintparam(env_, 1126, h26), 0);
            ASSERT_EQ(k.load(env_, lp_, ZLM_MIN), 0);
            ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), h26 == 1 && !banded ? ZLM_STAT_FIRSTORDER : ZLM_STAT_OPTIMAL);
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            EXPECT_TRUE(close_to(z, k.optimum)) << z << " against " << k.optimum;
            lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
            if (h26 != 1 || banded) continue;
            for (int road : {0, 4, -1}) {
                SCOPED_TRACE(road < 0 ? "hybbaropt 0" : road == 0 ? "qpopt 0" : "qpopt 4");
                ASSERT_EQ(k.load(env_, lp_, ZLM_MIN), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, std::max(road, 0)), 0);
                ASSERT_EQ(road < 0 ? ZLMhybbaropt(env_, lp_, 0) : ZLMqpopt(env_, lp_), 0);
                EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_BARRIER);
                int pfeas = 0, dfeas = 0;
                ASSERT_EQ(ZLMsolninfo(env_, lp_, nullptr, nullptr, &pfeas, &dfeas), 0);
                EXPECT_EQ(pfeas + dfeas, 2);
                double zr = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &zr), 0);
                EXPECT_TRUE(close_to(zr, k.optimum)) << zr << " against " << k.optimum;
                lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
            }
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 0), 0);
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, 1126, 1), 0);
}

// With Q kept in general form (hidden 1126 at 0) the barrier takes the
// augmented system and ends at a first-order point (a diagonal Q is
// separable as read and would take the normal equations, so hidden 3027
// at 0 sends those there too): the quick
// Maros-Meszaros models, share2qp and sparse generated QPs (minimised and
// maximised, every row sense) reach their known optimum, each answer
// checked from the problem alone, at the objective ZLMqpopt reports on the
// same model. The generated QPs also run at 1, 2 and 8 threads: that road
// orders by minimum degree and its factor does not follow the thread
// count, so status, objective bits, iterations and x are the same, and the
// ticks repeat at each count.
TEST_F(QpBarrier, GeneralFormQpsTakeTheAugmentedRoad) {
    constexpr int kParamQGeneral = 1126;
    constexpr int kParamAugmentedOff = 3027;
    const auto optima = mm_optima();
    auto general_form = [&](double ref, bool read_back, const std::function<void()>& load) {
        load();
        ASSERT_EQ(ZLMsetintparam(env_, kParamQGeneral, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, kParamAugmentedOff, 0), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FIRSTORDER);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_TRUE(close_to(z, ref)) << z << " against " << ref;
        lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
        int pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, nullptr, nullptr, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas + dfeas, 2);
        ASSERT_EQ(ZLMsetintparam(env_, kParamQGeneral, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, kParamAugmentedOff, 1), 0);
        if (!read_back) return;
        load();
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        double w = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &w), 0);
        EXPECT_TRUE(close_to(z, w)) << z << " against ZLMqpopt's " << w;
    };
    if (!optima.empty()) {
        for (const char* model : kQuickModels) {
            // STADAT1 is among them: 3,819 of its 3,999 rows are active
            // over 2,001 columns at the optimum, so its active rows depend
            // on each other (it ended as numerical trouble, its rows 3e-6
            // off, while the factor took unbounded pivots).
            SCOPED_TRACE(model);
            const std::string file = mm_dir() + model + ".mps.gz";
            general_form(optima.at(model), true,
                         [&] { ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0); });
        }
        SCOPED_TRACE("share2qp");
        const std::string file = mm_dir() + "share2qp.mps.gz";
        general_form(-400.92358, false, [&] { ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0); });
    }
    struct thread_run {
        int status = 0, iterations = 0;
        double objective = 0.0, ticks = 0.0;
        std::vector<double> x;
    };
    for (unsigned seed : {3u, 8u}) {
        const sparse_known_qp k(300, seed);
        for (int objsense : {ZLM_MIN, ZLM_MAX}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " sense " << objsense);
            general_form(objsense * k.optimum, true, [&] { ASSERT_EQ(k.load(env_, lp_, objsense), 0); });
        }
        auto solve = [&](int threads) {
            thread_run r;
            EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            EXPECT_EQ(ZLMsetintparam(env_, kParamQGeneral, 0), 0);
            EXPECT_EQ(k.load(env_, lp_, ZLM_MIN), 0);
            double t0 = 0.0, t1 = 0.0;
            ZLMgetdettime(env_, &t0);
            EXPECT_EQ(ZLMbaropt(env_, lp_), 0);
            ZLMgetdettime(env_, &t1);
            r.ticks = t1 - t0;
            r.status = ZLMgetstat(env_, lp_);
            r.iterations = ZLMgetbaritcnt(env_, lp_);
            ZLMgetobjval(env_, lp_, &r.objective);
            r.x.resize(k.n);
            ZLMgetx(env_, lp_, r.x.data(), 0, k.n - 1);
            return r;
        };
        SCOPED_TRACE(testing::Message() << "seed " << seed << " across threads");
        const thread_run base = solve(1);
        ASSERT_EQ(base.status, ZLM_STAT_FIRSTORDER);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            const thread_run a = solve(threads), b = solve(threads);
            EXPECT_EQ(a.status, base.status);
            EXPECT_EQ(a.iterations, base.iterations);
            EXPECT_EQ(std::memcmp(&a.objective, &base.objective, sizeof(double)), 0);
            EXPECT_EQ(a.x, base.x);
            EXPECT_EQ(a.ticks, b.ticks);
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, kParamQGeneral, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// A fit whose optimum makes its rows dependent: x as close as it can be to
// a falling line (with a smoothing term that keeps Q out of separable form)
// under rows that ask x to rise and to bend upwards. The answer is the flat
// line at the data's mean, where every row is active: n - 1 rising rows and
// n - 2 bending rows (each the difference of two rising ones) over n
// columns, and a repeat of every tenth rising row and a sum of each pair
// of the others. On the augmented road the dependent rows' pivots cancel
// towards noise as the slacks close: the run must still end at a
// first-order point with every row met to 1e-6 and both feasibility flags
// set, at 60 columns and at 400.
TEST_F(QpBarrier, DependentActiveRowsStillMeetTheirRowsOnTheAugmentedRoad) {
    for (int n : {60, 400}) {
        SCOPED_TRACE(n);
        std::vector<std::vector<std::pair<int, double>>> rows;
        for (int j = 0; j + 1 < n; ++j) rows.push_back({{j, -1.0}, {j + 1, 1.0}});
        for (int j = 1; j + 1 < n; ++j) rows.push_back({{j - 1, 1.0}, {j, -2.0}, {j + 1, 1.0}});
        for (int j = 0; j + 1 < n; j += 10) rows.push_back({{j, -1.0}, {j + 1, 1.0}});
        for (int j = 0; j + 2 < n; j += 2) rows.push_back({{j, -1.0}, {j + 2, 1.0}});
        const int m = static_cast<int>(rows.size());
        std::vector<std::vector<std::pair<int, double>>> cols(n);
        for (int i = 0; i < m; ++i)
            for (const auto& [j, v] : rows[i]) cols[j].push_back({i, v});
        std::vector<int> beg, cnt, ind;
        std::vector<double> val, c(n), lb(n, -ZLM_INFBOUND), ub(n, ZLM_INFBOUND), rhs(m, 0.0);
        std::vector<char> sense(m, 'G');
        double tt = 0.0;
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (const auto& [i, v] : cols[j]) ind.push_back(i), val.push_back(v);
            cnt.push_back(static_cast<int>(cols[j].size()));
            c[j] = 2.0 * j;  // -2 t_j with t_j = -j
            tt += static_cast<double>(j) * j;
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, c.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        // (x - t)'(x - t) + sum (x_j+1 - x_j)^2 as x'Qx / 2 with the
        // constant t't.
        std::vector<int> qbeg, qcnt, qind;
        std::vector<double> qval;
        for (int j = 0; j < n; ++j) {
            qbeg.push_back(static_cast<int>(qind.size()));
            if (j > 0) qind.push_back(j - 1), qval.push_back(-2.0);
            qind.push_back(j), qval.push_back(2.0 + (j > 0 ? 2.0 : 0.0) + (j + 1 < n ? 2.0 : 0.0));
            if (j + 1 < n) qind.push_back(j + 1), qval.push_back(-2.0);
            qcnt.push_back(static_cast<int>(qind.size()) - qbeg[j]);
        }
        ASSERT_EQ(ZLMcopyquad(env_, lp_, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        ASSERT_EQ(ZLMchgobjoffset(env_, lp_, tt), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 1126, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 3027, 0), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FIRSTORDER);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        // The squared distances of 0, -1, ..., -(n-1) from their mean.
        const double optimum = static_cast<double>(n) * (static_cast<double>(n) * n - 1.0) / 12.0;
        EXPECT_TRUE(close_to(z, optimum)) << z << " against " << optimum;
        lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
        int pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, nullptr, nullptr, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas + dfeas, 2);
        ASSERT_EQ(ZLMsetintparam(env_, 1126, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 3027, 1), 0);
    }
}

// A smoothing fit under slope bounds and a bend: x as close as it can be
// to heavy-tailed data (the linear term), each step 1000 (x_j+1 - x_j) in
// [-24, 24] as a ranged row and each bend 1000 (-x_j + 2 x_j+1 - x_j+2)
// at least 0, over free columns. At the optimum most steps sit on a bound
// and most bends are 0, so the active rows outnumber the columns and
// depend on each other; the columns' pivots (-1e-3 against entries of
// 1000) make updates of 1e9 against a matrix whose rows must be met to
// 1e-6. On the augmented road the factor took such a pivot whenever it was
// the last one of its front, or the largest diagonal of a block whose rows
// below were far larger, and the solves then missed the active rows by as
// much as their right-hand sides: the run ended as numerical trouble. It
// must end at a first-order point, at the simplex's optimum, every row
// met to 1e-6.
TEST_F(QpBarrier, SlopeBoundedFitMeetsItsDependentRowsOnTheAugmentedRoad) {
    const int n = 201;
    for (unsigned seed : {1u, 2u, 4u}) {
        SCOPED_TRACE(seed);
        std::uint64_t state = seed;
        auto uniform = [&] {
            state = (state * 1103515245u + 12345u) % 2147483648u;
            return (static_cast<double>(state) + 0.5) / 2147483648.0;
        };
        std::vector<double> c(n, 0.0);
        for (int j = 1; j < n; ++j) {
            const double a = uniform();
            uniform();
            c[j] = -20.0 + 15.0 * std::tan(M_PI * (a - 0.5));
        }
        std::vector<std::vector<std::pair<int, double>>> cols(n);
        std::vector<double> rhs, range;
        std::vector<char> sense;
        for (int j = 0; j + 1 < n; ++j) {
            const int i = static_cast<int>(rhs.size());
            cols[j].push_back({i, -1000.0});
            cols[j + 1].push_back({i, 1000.0});
            rhs.push_back(-24.0), range.push_back(48.0), sense.push_back('R');
        }
        for (int j = 0; j + 2 < n; ++j) {
            const int i = static_cast<int>(rhs.size());
            cols[j].push_back({i, -1000.0});
            cols[j + 1].push_back({i, 2000.0});
            cols[j + 2].push_back({i, -1000.0});
            rhs.push_back(0.0), range.push_back(0.0), sense.push_back('G');
        }
        const int m = static_cast<int>(rhs.size());
        std::vector<int> beg, cnt, ind;
        std::vector<double> val, lb(n, -ZLM_INFBOUND), ub(n, ZLM_INFBOUND);
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (const auto& [i, v] : cols[j]) ind.push_back(i), val.push_back(v);
            cnt.push_back(static_cast<int>(cols[j].size()));
        }
        std::vector<int> qbeg, qcnt, qind;
        std::vector<double> qval;
        for (int j = 0; j < n; ++j) {
            qbeg.push_back(static_cast<int>(qind.size()));
            if (j > 0) qind.push_back(j), qval.push_back(1e-3);
            qcnt.push_back(static_cast<int>(qind.size()) - qbeg[j]);
        }
        auto load = [&] {
            ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, c.data(), rhs.data(), sense.data(), beg.data(),
                                cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), range.data()),
                      0);
            ASSERT_EQ(ZLMcopyquad(env_, lp_, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        };
        load();
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double ref = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &ref), 0);
        load();
        ASSERT_EQ(ZLMsetintparam(env_, 1126, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 3027, 0), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FIRSTORDER);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_TRUE(close_to(z, ref)) << z << " against " << ref;
        lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
        int pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, nullptr, nullptr, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas + dfeas, 2);
        ASSERT_EQ(ZLMsetintparam(env_, 1126, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 3027, 1), 0);
    }
}

struct run_result {
    int status = 0;
    double objective = 0.0;
    int iterations = 0;
    double ticks = 0.0;
};

run_result run_model(ZLMENVptr env, const std::string& file, int threads) {
    run_result r;
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "run");
    EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), nullptr), 0);
    double t0 = 0.0, t1 = 0.0;
    ZLMgetdettime(env, &t0);
    EXPECT_EQ(ZLMbaropt(env, lp), 0);
    ZLMgetdettime(env, &t1);
    r.status = ZLMgetstat(env, lp);
    ZLMgetobjval(env, lp, &r.objective);
    r.iterations = ZLMgetbaritcnt(env, lp);
    r.ticks = t1 - t0;
    ZLMfreeprob(env, &lp);
    return r;
}

// Two runs at one thread count are the same run; 1, 2 and 8 threads give
// the same status and objective (the normal-equations factor's sums follow
// the thread count, so the last bits may differ).
TEST_F(QpBarrier, RunsAreDeterministic) {
    if (mm_optima().empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    // Their factors are small: without this they would run on one thread
    // at every count.
    zelmo::chol_test_parallel_small = 1;
    for (const char* model : {"CVXQP2_S", "QSCAGR7"}) {
        SCOPED_TRACE(model);
        const std::string file = mm_dir() + model + ".mps.gz";
        const run_result a = run_model(env_, file, 2), b = run_model(env_, file, 2);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(std::memcmp(&a.objective, &b.objective, sizeof(double)), 0);
        EXPECT_EQ(a.iterations, b.iterations);
        EXPECT_EQ(a.ticks, b.ticks);
        for (int threads : {1, 8}) {
            const run_result c = run_model(env_, file, threads);
            EXPECT_EQ(c.status, a.status);
            EXPECT_TRUE(close_to(c.objective, a.objective)) << threads << " threads";
        }
    }
    zelmo::chol_test_parallel_small = 0;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 0), 0);
}

// An infeasible QP is still reported infeasible once the self-dual form
// has confirmed the standard form's verdict.
TEST_F(QpBarrier, InfeasibleQpIsReportedInfeasible) {
    const double lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 3, nullptr, lb, ub, nullptr, nullptr), 0);
    const int rmatbeg[2] = {0, 3}, rmatind[5] = {0, 1, 2, 0, 1};
    const double rmatval[5] = {1, 1, 1, 1, -1}, rhs[2] = {4, 0};
    const char sense[2] = {'G', 'E'};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 5, rhs, sense, rmatbeg, rmatind, rmatval, nullptr, nullptr), 0);
    const int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 2};
    const double val[5] = {2, 1, 1, 2, 1};
    ASSERT_EQ(ZLMcopyquad(env_, lp_, beg, cnt, ind, val), 0);
    for (int presolve : {0, 1}) {
        SCOPED_TRACE(presolve);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve), 0);
        const int rc = ZLMbaropt(env_, lp_);
        if (rc == 0) {
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        } else {
            EXPECT_EQ(rc, ZLMERR_PRESLV_INF);
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
}

// A nonconvex Q is refused with 5002, printed once; under the local
// optimality target it is left to the augmented system.
TEST_F(QpBarrier, NonconvexObjectiveIsRefused) {
    const double lb[2] = {-1, -1}, ub[2] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    const int rmatbeg[1] = {0}, rmatind[2] = {0, 1};
    const double rmatval[2] = {1, 1}, rhs[1] = {1};
    const char sense[1] = {'L'};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, rhs, sense, rmatbeg, rmatind, rmatval, nullptr, nullptr), 0);
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    const double val[4] = {1, 2, 2, 1};
    ASSERT_EQ(ZLMcopyquad(env_, lp_, beg, cnt, ind, val), 0);
    std::string errors;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    ZLMdisconnectchannel(env_, error);
    ASSERT_EQ(ZLMaddfuncdest(env_, error, &errors,
                             [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
              0);
    EXPECT_EQ(ZLMbaropt(env_, lp_), ZLMERR_Q_NOT_POS_DEF);
    const std::string line = "ZELMO Error  5002: objective is not convex.\n";
    const std::size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;
    // Under the local target the augmented system ends at a first-order
    // point.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 2), 0);
    EXPECT_EQ(ZLMbaropt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FIRSTORDER);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 0), 0);
}

}  // namespace
