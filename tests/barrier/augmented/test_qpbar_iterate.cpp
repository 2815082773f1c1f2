// The augmented-system barrier called on a prepared problem: convex QPs
// with a Q in general form reach their known optima, a nonconvex QP under
// the nonconvex target ends at a first-order point, and the exits (limits,
// callback, failures, infeasibility) keep the senses, flags and vectors
// they promise. Every solution is checked from the problem's data: rows,
// bounds, the objective recomputed from x and Q, and the stationarity and
// complementarity of (x, pi, dj).
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "common/failing_allocator.hpp"
#include "env/params.hpp"
#include "qp/qp_fixture.hpp"

namespace zelmo::qptest {
namespace {

constexpr double kInf = 1e20;
constexpr int kParamNonconvexOff = 1125;

struct run_result {
    int status = -1;
    double objective = 0;
    int pfeas = -1, dfeas = -1, both = -1;
    std::int64_t iterations = 0;
    qpbar_figures figures{};
    std::vector<double> x, slack, dj, pi;
};

// What the data say of a point: the worst row and bound violation, the
// objective from x and Q, the stationarity residual s (c + Q x) - A'pi - dj
// over the structural columns, and the worst complementarity product of dj
// with the distance to the bound it pushes against (against the objective).
struct point_check {
    double rows = 0, bounds = 0, objective = 0, stationarity = 0, complementarity = 0;
};

point_check check_point(const zlmlp* lp, const run_result& r) {
    const lp_data* d = lp->data;
    const int n = d->ncols, m = d->nrows;
    point_check c;
    std::vector<double> act(m, 0.0), grad(n, 0.0);
    for (int j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) act[d->matind[k]] += d->matval[k] * r.x[j];
    for (int i = 0; i < m; ++i) {
        const double b = d->rhs[i];
        double lo = b, hi = b;
        if (d->sense[i] == 'L') lo = -kInf;
        if (d->sense[i] == 'G') hi = kInf;
        if (d->sense[i] == 'R') {
            lo = std::min(b, b + d->rngval[i]);
            hi = std::max(b, b + d->rngval[i]);
        }
        c.rows = std::max(c.rows, std::max(lo - act[i], act[i] - hi) / (1 + std::fabs(b)));
    }
    double cx = 0, xqx = 0;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    for (int j = 0; j < n; ++j) {
        c.bounds = std::max(c.bounds, std::max(d->lb[j] - r.x[j], r.x[j] - d->ub[j]) / (1 + std::fabs(r.x[j])));
        cx += d->obj[j] * r.x[j];
        double qx = 0;
        if (q != nullptr && j < q->ncols) {
            if (q->diagonal) {
                qx = q->diag[j] * r.x[j];
            } else {
                for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) qx += q->val[k] * r.x[q->ind[k]];
            }
        }
        xqx += r.x[j] * qx;
        grad[j] = d->objsense * (d->obj[j] + qx);
    }
    c.objective = cx + 0.5 * xqx + d->objoffset;
    double scale = 1;
    for (double v : r.pi) scale = std::max(scale, std::fabs(v));
    // A product of dj with its bound distance is a share of the duality
    // gap, which the barrier closes relative to the objective.
    const double gap_scale = std::max(scale, 1 + std::fabs(c.objective));
    for (int j = 0; j < n; ++j) {
        double g = grad[j] - r.dj[j];
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) g -= d->matval[k] * r.pi[d->matind[k]];
        c.stationarity = std::max(c.stationarity, std::fabs(g) / scale);
        // dj > 0 presses on the lower bound, dj < 0 on the upper.
        const double dist = r.dj[j] > 0 ? r.x[j] - d->lb[j] : d->ub[j] - r.x[j];
        if (dist < kInf) c.complementarity = std::max(c.complementarity, std::fabs(r.dj[j]) * dist / gap_scale);
    }
    return c;
}

class QpbarIterate : public qp_test {
protected:
    void SetUp() override {
        qp_test::SetUp();
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
    }

    run_result solve() {
        run_result r;
        const lp_data* d = p()->data;
        int ranged = 0;
        for (int i = 0; i < d->nrows; ++i) ranged += d->sense[i] == 'R';
        const int n = d->ncols + ranged, m = d->nrows;
        r.x.assign(n, 0);
        r.dj.assign(n, 0);
        r.slack.assign(m, 0);
        r.pi.assign(m, 0);
        r.status = qpbar_iterate_figures(e(), p(), r.x.data(), r.slack.data(), r.dj.data(), r.pi.data(), &r.objective,
                                         &r.pfeas, &r.dfeas, &r.iterations, &r.both, &r.figures);
        return r;
    }

    // A solution at a first-order point, checked against the data, with the
    // objective it must reach.
    void expect_solved(const run_result& r, double optimum) {
        ASSERT_EQ(r.status, ZLM_STAT_FIRSTORDER);
        const point_check c = check_point(p(), r);
        const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
        EXPECT_NEAR(r.objective, optimum, tol);
        EXPECT_NEAR(c.objective, optimum, tol);
        EXPECT_LE(c.rows, 1e-6);
        EXPECT_LE(c.bounds, 1e-6);
        EXPECT_LE(c.stationarity, 1e-6);
        EXPECT_LE(c.complementarity, 1e-6);
        EXPECT_EQ(r.pfeas, 1);
        EXPECT_EQ(r.dfeas, 1);
    }

    bool read(const std::string& path) { return ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) == 0; }
};

// ---------------------------------------------------------------- convex QPs with known optima

struct analytic_case {
    const char* name;
    int sense;
    std::vector<std::vector<double>> q;
    std::vector<double> c, lb, ub;
    std::vector<std::vector<double>> a;  // rows
    std::string senses;
    std::vector<double> rhs, rng;
    double optimum;
};

TEST_F(QpbarIterate, AnalyticOptima) {
    const double F = kInf;
    const std::vector<analytic_case> cases = {
        // min x0^2 + x0 x1 + x1^2 - 2 x0 - 4 x1 over [0, 1]^2: x1 presses on
        // its upper bound, x = (0.5, 1).
        {"box", 1, {{2, 1}, {1, 2}}, {-2, -4}, {0, 0}, {1, 1}, {}, "", {}, {}, -3.25},
        // min x0^2 + x1^2 + x0 x1 s.t. x0 + x1 = 3: x = (1.5, 1.5), 6.75.
        {"equality", 1, {{2, 1}, {1, 2}}, {0, 0}, {-F, -F}, {F, F}, {{1, 1}}, "E", {3}, {}, 6.75},
        // max -x0^2 + x0 x1 / 2 - x1^2 + 4 x0 s.t. x0 + x1 <= 1: the row is
        // active, x = (1.3, -0.3).
        {"maximised", -1, {{-2, 0.5}, {0.5, -2}}, {4, 0}, {-F, -F}, {F, F}, {{1, 1}}, "L", {1}, {}, 3.225},
        // min x0^2 + x1^2 - x0 x1 s.t. 2 <= x0 + x1 <= 4: x = (1, 1), 1.
        {"ranged", 1, {{2, -1}, {-1, 2}}, {0, 0}, {-F, -F}, {F, F}, {{1, 1}}, "R", {2}, {2}, 1.0},
    };
    for (const analytic_case& k : cases) {
        SCOPED_TRACE(k.name);
        const int n = static_cast<int>(k.c.size()), m = static_cast<int>(k.senses.size());
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (k.a[i][j] != 0) {
                    ind.push_back(i);
                    val.push_back(k.a[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        std::vector<char> sense(k.senses.begin(), k.senses.end());
        std::vector<double> rhs = k.rhs, rng = k.rng;
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, k.sense, k.c.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), k.lb.data(), k.ub.data(), rng.empty() ? nullptr : rng.data()),
                  0);
        ASSERT_EQ(copy_dense(k.q), 0);
        ASSERT_EQ(p()->q_obj->q->diagonal, 0);
        const run_result r = solve();
        expect_solved(r, k.optimum);
        if (m > 0 && k.senses[0] == 'R') {
            EXPECT_EQ(p()->data->sense[0], 'R');
        }
    }
}

TEST_F(QpbarIterate, GeneratedQpsReachTheirKktOptimum) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (int sense : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " sense " << sense);
            const known_qp k(seed, sense);
            ASSERT_EQ(k.load(env_, lp_), 0);
            ASSERT_EQ(copy_dense(k.q), 0);
            double optimum = 0;
            for (int j = 0; j < k.n; ++j) {
                optimum += k.c[j] * k.x[j];
                for (int i = 0; i < k.n; ++i) optimum += 0.5 * k.x[i] * k.q[i][j] * k.x[j];
            }
            const run_result r = solve();
            expect_solved(r, optimum);
            for (int j = 0; j < k.n; ++j) {
                EXPECT_NEAR(r.x[j], k.x[j], 1e-5 * (1 + std::fabs(k.x[j])));
            }
            for (int i = 0; i < k.m; ++i) {
                EXPECT_EQ(p()->data->sense[i], k.rsense[i]);
            }
        }
    }
}

// ---------------------------------------------------------------- Maros-Meszaros

struct mm_model {
    std::string name, source;
    int rows = 0, cols = 0;
    double optimum = 0;
};

std::vector<mm_model> mm_models(int max_cols) {
    std::vector<mm_model> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/maros-meszaros/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        mm_model m;
        long nz = 0, qnz = 0;
        if (!(f >> m.name >> m.rows >> m.cols >> nz >> qnz >> m.optimum >> m.source)) continue;
        if (m.cols <= max_cols) out.push_back(m);
    }
    return out;
}

// The smaller models whose value two solvers agree on, kept in general
// form whatever their Q; the larger ones run in the benchmark.
TEST_F(QpbarIterate, MarosMeszarosModelsReachTheirOptimum) {
    const auto models = mm_models(1000);
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    // At the default tolerances: HS268 and S268 reach their 0 through a
    // constant of 14463, which the gap test must not take as the scale.
    int solved = 0, tried = 0;
    std::string failed;
    for (const mm_model& mm : models) {
        if (mm.source == "unverified") continue;
        SCOPED_TRACE(mm.name);
        ASSERT_TRUE(read(std::string(ZELMO_TEST_DATA) + "/maros-meszaros/" + mm.name + ".mps.gz"));
        if (p()->q_obj != nullptr && p()->q_obj->q != nullptr) {
            // The separable form, where the reader chose it, is held in
            // general form too: this road takes any Q.
            p()->q_obj->q->diagonal = 0;
        }
        ++tried;
        const run_result r = solve();
        const point_check c = check_point(p(), r);
        const double tol = 1e-6 * std::max(1.0, std::fabs(mm.optimum));
        const bool ok = r.status == ZLM_STAT_FIRSTORDER && std::fabs(r.objective - mm.optimum) <= tol &&
                        std::fabs(c.objective - mm.optimum) <= tol && c.rows <= 1e-6 && c.bounds <= 1e-6 &&
                        c.stationarity <= 1e-6 && c.complementarity <= 1e-6;
        EXPECT_TRUE(ok) << "status " << r.status << " objective " << r.objective << " (" << c.objective
                        << ") against " << mm.optimum << ", rows " << c.rows << ", bounds " << c.bounds
                        << ", stationarity " << c.stationarity << ", complementarity " << c.complementarity;
        if (ok) {
            ++solved;
        } else {
            failed += " " + mm.name;
        }
    }
    RecordProperty("solved", solved);
    RecordProperty("tried", tried);
    EXPECT_EQ(failed, "");
}

// ---------------------------------------------------------------- nonconvex target

// LPs read as they are, so that their dependent equality rows reach the
// factor as zero pivots: the correction of a Newton solve cannot reduce a
// residual that lies where the factor has no pivot, and it must give up on
// it instead of paying twenty steps of two solves each for nothing (it did
// on every solve of these models, most of their time). Each still reaches
// its optimum, checked against the data.
TEST_F(QpbarIterate, CorrectionGivesUpWhereItCannotGain) {
    const auto optima = lptest::known_optima("netlib");
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"scorpion", "degen2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(read(lptest::netlib(name)));
        const run_result r = solve();
        expect_solved(r, optima.at(name));
        ASSERT_GT(r.figures.newton_solves, 0);
        // Before, 4.1 and 9.0 steps per solve; now 0.4 and 2.5.
        EXPECT_LE(r.figures.correction_steps, 3 * r.figures.newton_solves);
    }
}

TEST_F(QpbarIterate, NonconvexBoxEndsAtAFirstOrderPoint) {
    // min -x0^2 - x1^2 + x0 x1 + 0.3 x0 - 0.2 x1 over [-1, 2] x [-1, 1]: Q is
    // indefinite-negative, every vertex a candidate.
    columns(2);
    const double lb[] = {-1, -1}, ub[] = {2, 1};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{0}.data(), "L", lb), 0);
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{1}.data(), "L", lb + 1), 0);
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{0}.data(), "U", ub), 0);
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{1}.data(), "U", ub + 1), 0);
    const int idx[] = {0, 1};
    const double c[] = {0.3, -0.2};
    ASSERT_EQ(ZLMchgobj(env_, lp_, 2, idx, c), 0);
    ASSERT_EQ(copy_dense({{-2, 1}, {1, -2}}), 0);
    ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 2);
    ZLMsetintparam(env_, kParamNonconvexOff, 0);
    const run_result r = solve();
    ASSERT_EQ(r.status, ZLM_STAT_FIRSTORDER);
    const point_check k = check_point(p(), r);
    EXPECT_LE(k.bounds, 1e-6);
    EXPECT_LE(k.stationarity, 1e-6);
    EXPECT_LE(k.complementarity, 1e-6);
    EXPECT_NEAR(k.objective, r.objective, 1e-6);
    EXPECT_GT(r.figures.inertia_refactorizations, 0);
    EXPECT_LE(r.figures.most_retries, 20);
}

// ---------------------------------------------------------------- exits

class QpbarExits : public QpbarIterate {
protected:
    // min x0 + x1 + x0^2 + x0 x1 + x1^2 s.t. 1 <= x0 + 2 x1 <= 3, x >= 0.
    void small_ranged_qp() {
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const double val[] = {1, 2}, obj[] = {1, 1}, rhs[] = {1}, rng[] = {2}, lb[] = {0, 0}, ub[] = {kInf, kInf};
        const char sense[] = {'R'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
        ASSERT_EQ(copy_dense({{2, 1}, {1, 2}}), 0);
    }
};

TEST_F(QpbarExits, LimitsAndObjectiveRanges) {
    struct limit_case {
        const char* name;
        int param;
        double value;
        int status;
    };
    const limit_case cases[] = {
        {"iteration limit 0", ZLM_PARAM_BARITLIM, 0, ZLM_STAT_ABORT_IT_LIM},
        // The objective starts far above -1e-3 and the dual far below it.
        {"tiny objective range", ZLM_PARAM_BAROBJRNG, 1e-3, -1},
    };
    for (const limit_case& k : cases) {
        SCOPED_TRACE(k.name);
        small_ranged_qp();
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        if (k.param == ZLM_PARAM_BARITLIM) {
            ZLMsetlongparam(env_, k.param, static_cast<long long>(k.value));
        } else {
            ZLMsetdblparam(env_, k.param, k.value);
        }
        const run_result r = solve();
        if (k.status >= 0) {
            EXPECT_EQ(r.status, k.status);
        } else {
            EXPECT_TRUE(r.status == ZLM_STAT_ABORT_PRIM_OBJ_LIM || r.status == ZLM_STAT_ABORT_DUAL_OBJ_LIM)
                << r.status;
        }
        EXPECT_EQ(p()->data->sense[0], 'R');
        // The iterate is written on a limit stop.
        EXPECT_GT(r.x[0] + r.x[1], 0.0);
    }
}

TEST_F(QpbarExits, CallbackStopGivesAbortUser) {
    small_ranged_qp();
    int calls = 0;
    ZLMsetlpcallbackfunc(env_, [](ZLMCENVptr, void*, int, void* h) { return ++*static_cast<int*>(h) >= 2 ? 1 : 0; },
                         &calls);
    const run_result r = solve();
    EXPECT_EQ(r.status, ZLM_STAT_ABORT_USER);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(r.iterations, 1);
    ZLMsetlpcallbackfunc(env_, nullptr, nullptr);
}

TEST_F(QpbarExits, NotANumberGivesNumericalTroubleWithItsLine) {
    small_ranged_qp();
    std::string log;
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &w, &er, &lg), 0);
    ZLMdisconnectchannel(env_, results);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &log,
                             [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
              0);
    p()->data->obj[1] = std::numeric_limits<double>::quiet_NaN();
    const run_result r = solve();
    EXPECT_EQ(r.status, ZLM_STAT_NUM_BEST);
    EXPECT_NE(log.find("Numerical difficulties encountered.\n"), std::string::npos) << log;
    EXPECT_EQ(p()->data->sense[0], 'R');
}

TEST_F(QpbarExits, OutOfMemoryWritesNothingAndRestoresTheSenses) {
    small_ranged_qp();
    // Range columns first, so the failures below hit the barrier's own
    // requests.
    ASSERT_EQ(lp_add_range_columns(e(), p()), 0);
    mem_allocator* saved = e()->allocator;
    int failures = 0;
    for (int k = 0; k < 400; ++k) {
        test::failing_allocator fail(saved, k);
        e()->allocator = &fail.ops;
        run_result r;
        r.x.assign(3, -7);
        r.dj.assign(3, -7);
        r.slack.assign(1, -7);
        r.pi.assign(1, -7);
        r.status = qpbar_iterate(e(), p(), r.x.data(), r.slack.data(), r.dj.data(), r.pi.data(), &r.objective,
                                 &r.pfeas, &r.dfeas, &r.iterations, &r.both);
        e()->allocator = saved;
        EXPECT_EQ(p()->data->sense[0], 'R') << k;
        if (r.status == ZLMERR_NO_MEMORY) {
            ++failures;
            EXPECT_EQ(r.x[0], -7) << k;
            EXPECT_EQ(r.pfeas, 0);
            EXPECT_EQ(r.dfeas, 0);
        } else {
            EXPECT_EQ(r.status, ZLM_STAT_FIRSTORDER) << k;
            break;
        }
    }
    EXPECT_GT(failures, 3);
}

TEST_F(QpbarExits, InfeasibleQpClaimsNoFeasibility) {
    // x0 + x1 >= 3 and x0 + x1 <= 1 with a Q in general form.
    const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 1}, obj[] = {1, 0}, rhs[] = {3, 1}, lb[] = {0, 0}, ub[] = {kInf, kInf};
    const char sense[] = {'G', 'L'};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(copy_dense({{2, 1}, {1, 2}}), 0);
    const run_result r = solve();
    EXPECT_EQ(r.status, ZLM_STAT_INFEASIBLE);
    EXPECT_EQ(r.pfeas, 0);
    EXPECT_EQ(r.dfeas, 0);
}

// min (x0 - x1)^2 / 2 - x0 over x >= 0 falls without end along (1, 1),
// where Q is flat: an unbounded stop, which leaves a ray, not a point.
TEST_F(QpbarExits, UnboundedQpClaimsNoFeasibility) {
    const double obj[] = {-1, 0}, lb[] = {0, 0}, ub[] = {kInf, kInf};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 0, 1, obj, nullptr, nullptr, std::vector<int>(2, 0).data(),
                        std::vector<int>(2, 0).data(), nullptr, nullptr, lb, ub, nullptr),
              0);
    ASSERT_EQ(copy_dense({{1, -1}, {-1, 1}}), 0);
    const run_result r = solve();
    EXPECT_EQ(r.status, ZLM_STAT_UNBOUNDED);
    EXPECT_EQ(r.pfeas, 0);
    EXPECT_EQ(r.dfeas, 0);
}

TEST_F(QpbarExits, GoldenLogAtDisplayTwo) {
    small_ranged_qp();
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
    ZLMsetlongparam(env_, ZLM_PARAM_BARMAXCOR, 3);
    std::string log;
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &w, &er, &lg), 0);
    ZLMdisconnectchannel(env_, results);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &log,
                             [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
              0);
    const run_result r = solve();
    ASSERT_EQ(r.status, ZLM_STAT_FIRSTORDER);
    // One statistics block (the factor with Q; the start's factor without
    // it is not printed for a QP), one row per point, the last the one that
    // stopped, and one corrections line per step.
    const char* golden =
        "Summary statistics for factor of Augmented system:\n"
        "  Rows in Factor            = 4\n"
        "  Integer space required    = 1\n"
        "  Total non-zeros in factor = 8\n"
        "  Total FP ops to factor    = 18\n"
        "Max number of central corrections is 3\n"
        " Itn      Primal Obj        Dual Obj  Prim Inf  Dual Inf    Comple          \n"
        "   0   9.4439203e+00  -1.0833333e+01  2.42e+00  7.89e+00  2.17e+00\n"
        "Iteration 0 did 3 central corrections 1 vars\n"
        "   1   2.0907201e+00  -8.6929006e-02  2.97e-01  9.71e-01  3.43e-01\n"
        "Iteration 1 did 3 central corrections 1 vars\n"
        "   2   8.0734261e-01   6.5515055e-01  6.75e-03  2.20e-02  3.50e-02\n"
        "Iteration 2 did 3 central corrections 1 vars\n"
        "   3   7.5395575e-01   7.4975398e-01  3.25e-05  1.06e-04  1.04e-03\n"
        "Iteration 3 did 3 central corrections 3 vars\n"
        "   4   7.5000360e-01   7.4999981e-01  2.22e-16  1.06e-16  9.48e-07\n"
        "Iteration 4 did 1 central corrections 0 vars\n"
        "   5   7.5000000e-01   7.5000000e-01  0.00e+00  2.14e-16  4.74e-10\n";
    EXPECT_EQ(log, golden);
    EXPECT_EQ(r.iterations, 5);
}

}  // namespace
}  // namespace zelmo::qptest
