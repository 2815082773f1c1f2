// The QP optimizer end to end on small QPs: both QP simplex methods against
// a brute-force reference that enumerates active sets and solves each KKT
// system densely; the statuses of unbounded, infeasible and stopped runs;
// the checks of bad input; the routing of ZLMqpopt by QPMETHOD and of the
// simplex entry points; repeatability; allocation failures.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

// A small QP given densely: min or max c'x + 1/2 x'Qx over rows and bounds.
struct small_qp {
    int n = 0, m = 0, sense = 1;
    std::vector<std::vector<double>> q, a;  // q[i][j], a[row][col]
    std::vector<double> c, b, rng, lb, ub;
    std::vector<char> rsense;
};

// The optimum by enumeration: every column at its lower bound, its upper
// bound or free, every row held at one of its sides or not; each
// equality-constrained QP solved from its KKT system, the best feasible
// point kept. Q is definite (in the objective's sense), so the optimum is
// one of them. NaN when no candidate is feasible.
double reference_optimum(const small_qp& p) {
    const int n = p.n, m = p.m;
    const double s = p.sense;
    double best = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> col_state(n, 0), row_state(m, 0);  // col: 0 free, 1 lower, 2 upper; row: 0 off, 1 lo, 2 hi
    auto row_lo = [&](int i) {
        return p.rsense[i] == 'L' ? -kInf : p.rsense[i] == 'R' ? std::min(p.b[i], p.b[i] + p.rng[i]) : p.b[i];
    };
    auto row_hi = [&](int i) {
        return p.rsense[i] == 'G' ? kInf : p.rsense[i] == 'R' ? std::max(p.b[i], p.b[i] + p.rng[i]) : p.b[i];
    };
    std::int64_t total = 1;
    for (int j = 0; j < n + m; ++j) total *= 3;
    for (std::int64_t code = 0; code < total; ++code) {
        std::int64_t c = code;
        bool ok = true;
        for (int j = 0; j < n; ++j, c /= 3) {
            col_state[j] = static_cast<int>(c % 3);
            if ((col_state[j] == 1 && p.lb[j] <= -kInf) || (col_state[j] == 2 && p.ub[j] >= kInf)) ok = false;
        }
        for (int i = 0; i < m; ++i, c /= 3) {
            row_state[i] = static_cast<int>(c % 3);
            if ((row_state[i] == 1 && row_lo(i) <= -kInf) || (row_state[i] == 2 && row_hi(i) >= kInf)) ok = false;
            if (p.rsense[i] == 'E' && row_state[i] != 1) ok = false;
        }
        if (!ok) continue;
        // Unknowns: x (n), one multiplier per held row and per held column.
        std::vector<int> rows, cols;
        for (int i = 0; i < m; ++i)
            if (row_state[i] != 0) rows.push_back(i);
        for (int j = 0; j < n; ++j)
            if (col_state[j] != 0) cols.push_back(j);
        const int sz = n + static_cast<int>(rows.size() + cols.size());
        std::vector<std::vector<double>> k(sz, std::vector<double>(sz, 0.0));
        std::vector<double> r(sz, 0.0), sol;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) k[i][j] = s * p.q[i][j];
            r[i] = -s * p.c[i];
        }
        int at = n;
        for (int i : rows) {
            for (int j = 0; j < n; ++j) {
                k[at][j] = p.a[i][j];
                k[j][at] = p.a[i][j];
            }
            r[at++] = row_state[i] == 1 ? row_lo(i) : row_hi(i);
        }
        for (int j : cols) {
            k[at][j] = 1.0;
            k[j][at] = 1.0;
            r[at++] = col_state[j] == 1 ? p.lb[j] : p.ub[j];
        }
        if (!qpcheck::dense_solve(k, r, &sol, 1e-11)) continue;
        bool feasible = true;
        for (int j = 0; j < n && feasible; ++j)
            feasible = sol[j] >= p.lb[j] - 1e-9 && sol[j] <= p.ub[j] + 1e-9;
        for (int i = 0; i < m && feasible; ++i) {
            double act = 0.0;
            for (int j = 0; j < n; ++j) act += p.a[i][j] * sol[j];
            feasible = act >= row_lo(i) - 1e-9 && act <= row_hi(i) + 1e-9;
        }
        if (!feasible) continue;
        double z = 0.0;
        for (int i = 0; i < n; ++i) {
            z += p.c[i] * sol[i];
            for (int j = 0; j < n; ++j) z += 0.5 * sol[i] * p.q[i][j] * sol[j];
        }
        if (std::isnan(best) || s * z < s * best) best = z;
    }
    return best;
}

// The cases: each a kind of bound or row the table covers, built around a
// definite Q from the seed.
enum class shape { boxes, ranges, equalities, maximise, free_columns, fixed_columns, mixed };

small_qp make_qp(shape kind, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    small_qp p;
    p.n = kind == shape::mixed ? 4 : 3;
    p.m = kind == shape::boxes ? 1 : 2;
    p.sense = kind == shape::maximise ? -1 : 1;
    const int n = p.n, m = p.m;
    // Q = s (L L' + I): definite in the objective's sense.
    std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) l[i][j] = u(gen);
    p.q.assign(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double v = i == j ? 1.0 : 0.0;
            for (int k = 0; k < n; ++k) v += l[i][k] * l[j][k];
            p.q[i][j] = p.sense * std::round(v * 64.0) / 64.0;
        }
    for (int i = 0; i < n; ++i) p.q[i][i] += p.sense * 0.25;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) p.q[i][j] = p.q[j][i];
    p.c.resize(n);
    for (double& v : p.c) v = 4.0 * u(gen);
    p.lb.assign(n, -2.0);
    p.ub.assign(n, 3.0);
    p.a.assign(m, std::vector<double>(n, 0.0));
    for (auto& row : p.a)
        for (double& v : row) v = std::round(4.0 * u(gen)) / 2.0;
    p.b.assign(m, 1.0);
    p.rng.assign(m, 0.0);
    p.rsense.assign(m, 'L');
    switch (kind) {
        case shape::boxes: break;
        case shape::ranges:
            p.rsense = {'R', 'G'};
            p.rng[0] = 1.5;
            p.b[1] = -1.0;
            break;
        case shape::equalities: p.rsense = {'E', 'L'}; break;
        case shape::maximise: p.rsense = {'L', 'G'}; p.b[1] = -2.0; break;
        case shape::free_columns:
            p.lb[0] = -kInf;
            p.ub[0] = kInf;
            p.lb[2] = -kInf;
            p.rsense = {'E', 'G'};
            p.b[1] = -3.0;
            break;
        case shape::fixed_columns:
            p.lb[1] = p.ub[1] = 0.5;
            p.rsense = {'L', 'E'};
            break;
        case shape::mixed:
            p.lb[3] = 0.0;
            p.ub[3] = kInf;
            p.ub[1] = 1.0;
            p.rsense = {'G', 'R'};
            p.b[0] = -1.0;
            p.rng[1] = -2.0;
            break;
    }
    return p;
}

class qp_driver_test : public lptest::env_lp_test {
protected:
    void load(const small_qp& p) {
        std::vector<int> beg(p.n), cnt(p.n), ind;
        std::vector<double> val;
        for (int j = 0; j < p.n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < p.m; ++i)
                if (p.a[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(p.a[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, p.n, p.m, p.sense, p.c.data(), p.b.data(), p.rsense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), p.rng.data()),
                  0);
        std::vector<int> qbeg(p.n);
        std::vector<int> qcnt(p.n), qind;
        std::vector<double> qval;
        for (int j = 0; j < p.n; ++j) {
            qbeg[j] = static_cast<int>(qind.size());
            for (int i = 0; i < p.n; ++i)
                if (p.q[i][j] != 0.0) {
                    qind.push_back(i);
                    qval.push_back(p.q[i][j]);
                }
            qcnt[j] = static_cast<int>(qind.size() - qbeg[j]);
        }
        ASSERT_EQ(ZLMcopyquad(env_, lp_, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
    }
    // A 2-column QP: min x0^2 + x1^2 + c'x subject to the given row.
    void load_tiny(double c0, double c1, char sense, double rhs, double lb1 = 0.0, double ub1 = 10.0) {
        const double c[] = {c0, c1}, lb[] = {0.0, lb1}, ub[] = {10.0, ub1}, b[] = {rhs};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const double val[] = {1.0, 1.0};
        const char s[] = {sense};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, c, b, s, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double q[] = {2.0, 2.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q), 0);
    }
    int solve(int qpmethod) {
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, qpmethod);
        return ZLMqpopt(env_, lp_);
    }
};

TEST_F(qp_driver_test, SmallQpsMatchActiveSetEnumeration) {
    const shape kinds[] = {shape::boxes,        shape::ranges,        shape::equalities, shape::maximise,
                           shape::free_columns, shape::fixed_columns, shape::mixed};
    for (shape kind : kinds) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const small_qp p = make_qp(kind, seed);
            const double want = reference_optimum(p);
            for (int method : {1, 2}) {
                SCOPED_TRACE("shape " + std::to_string(static_cast<int>(kind)) + " seed " + std::to_string(seed) +
                             " method " + std::to_string(method));
                load(p);
                ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
                ASSERT_EQ(solve(method), 0);
                if (std::isnan(want)) {
                    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
                    continue;
                }
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                EXPECT_NEAR(z, want, 1e-7 * (1.0 + std::fabs(want)));
                qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
            }
        }
    }
}

// Fixed columns at nonzero values, two of them coupled in Q, reach the
// simplex itself with presolve off: the pass takes them out of play and
// puts them back. The answer must match the enumeration whatever the
// method, a warm second run on the same KKT problem must find the data as
// it was, and crossover from the barrier must place the point the same way.
TEST_F(qp_driver_test, FixedColumnsOutOfPlayKeepTheOptimum) {
    const shape kinds[] = {shape::mixed, shape::maximise, shape::equalities};
    for (shape kind : kinds) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            small_qp p = make_qp(kind, seed);
            p.lb[0] = p.ub[0] = 1.25;
            p.lb[2] = p.ub[2] = -0.75;
            const double want = reference_optimum(p);
            if (std::isnan(want)) continue;
            for (int method : {1, 2, 0}) {
                SCOPED_TRACE("shape " + std::to_string(static_cast<int>(kind)) + " seed " + std::to_string(seed) +
                             " method " + std::to_string(method));
                load(p);
                ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
                ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
                if (method == 0)
                    ASSERT_EQ(ZLMhybbaropt(env_, lp_, 'p'), 0);
                else
                    ASSERT_EQ(solve(method), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                EXPECT_NEAR(z, want, 1e-7 * (1.0 + std::fabs(want)));
                qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
                if (method == 0) continue;
                ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
                ASSERT_EQ(solve(method), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                EXPECT_NEAR(z, want, 1e-7 * (1.0 + std::fabs(want)));
                qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
            }
        }
    }
}

// min -x0 + x1^2 subject to -x0 + x1 <= 1: x0 grows
// without end. Its mirror, x0 + x1 <= -1 on nonnegative columns, has no
// point at all. The primal QP simplex meets the first in phase 2 and the
// second in phase 1, the dual one the other way round; each reports what
// it proved.
TEST_F(qp_driver_test, UnboundedAndInfeasibleVerdictsByMethod) {
    struct verdict_case {
        int method;
        bool infeasible;
        int want;
    };
    const verdict_case cases[] = {{1, false, ZLM_STAT_UNBOUNDED},
                                  {2, false, ZLM_STAT_UNBOUNDED},
                                  {1, true, ZLM_STAT_INFEASIBLE},
                                  {2, true, ZLM_STAT_INFEASIBLE}};
    for (const verdict_case& vc : cases) {
        SCOPED_TRACE(std::to_string(vc.method) + (vc.infeasible ? " infeasible" : " unbounded"));
        const double c[] = {-1.0, 0.0}, lb[] = {0.0, 0.0}, ub[] = {kInf, kInf};
        const double b[] = {vc.infeasible ? -1.0 : 1.0};
        const double val[] = {vc.infeasible ? 1.0 : -1.0, 1.0};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char s[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, c, b, s, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double q[] = {0.0, 2.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q), 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(solve(vc.method), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), vc.want);
    }
}

TEST_F(qp_driver_test, IterationLimitZeroStopsBeforeThePivot) {
    load(make_qp(shape::mixed, 3));
    ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, 0);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (int method : {1, 2}) {
        ASSERT_EQ(solve(method), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_IT_LIM);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    }
}

// The objective limits in phase 2: the primal method stops with 12 once its
// objective falls below ZLM_PARAM_OBJLLIM, at a feasible point between the
// optimum and the limit; the dual one once its objective rises above
// ZLM_PARAM_OBJULIM, between the limit and the optimum. A limit beyond
// the optimum is never met and the run ends optimal. The primal run reaches
// the limit only if the objective it carries follows the steps that end on
// the entering column's own bound.
TEST_F(qp_driver_test, ObjectiveLimitsStopPhaseTwo) {
    const zelmo::qpspxtest::big_qp model(60, 18, 1);
    const double optimum = model.objective();
    struct limit_case {
        const char* what;
        int method, param;
        double offset;  // of the limit from the optimum
        int want;
    };
    const limit_case cases[] = {
        {"primal, lower limit above the optimum", 1, ZLM_PARAM_OBJLLIM, 1.0, ZLM_STAT_ABORT_OBJ_LIM},
        {"primal, lower limit below the optimum", 1, ZLM_PARAM_OBJLLIM, -1.0, ZLM_STAT_OPTIMAL},
        {"dual, upper limit below the optimum", 2, ZLM_PARAM_OBJULIM, -1.0, ZLM_STAT_ABORT_OBJ_LIM},
        {"dual, upper limit above the optimum", 2, ZLM_PARAM_OBJULIM, 1.0, ZLM_STAT_OPTIMAL},
    };
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "generated");
        ASSERT_EQ(model.load_qp(env_, lp_), 0);
        const double limit = optimum + c.offset;
        ZLMsetdblparam(env_, c.param, limit);
        const int rc = solve(c.method);
        ZLMsetdblparam(env_, c.param, c.param == ZLM_PARAM_OBJLLIM ? -1e75 : 1e75);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), c.want);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        if (c.want == ZLM_STAT_OPTIMAL) {
            EXPECT_NEAR(z, optimum, 1e-9 * std::fabs(optimum));
            qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
            continue;
        }
        EXPECT_GT(ZLMgetitcnt(env_, lp_), 0);
        if (c.method == 1) {
            EXPECT_LT(z, limit);
            EXPECT_GE(z, optimum - 1e-9 * std::fabs(optimum));
            // The primal method stops at a point that meets rows and bounds,
            // and its objective is that point's.
            const lptest::lp_model_data data(env_, lp_);
            const qpcheck::qp_answer a = qpcheck::read_answer(env_, lp_);
            EXPECT_LE(data.row_violation(a.x), 1e-6);
            EXPECT_LE(data.bound_violation(a.x), 1e-6);
            const qpcheck::q_columns q(env_, lp_, model.n);
            const std::vector<double> qx = q.times(a.x);
            double recomputed = model.constant;
            for (int j = 0; j < model.n; ++j) recomputed += model.c[j] * a.x[j] + 0.5 * a.x[j] * qx[j];
            EXPECT_NEAR(z, recomputed, 1e-9 * (1.0 + std::fabs(z)));
        } else {
            EXPECT_GT(z, limit);
            EXPECT_LE(z, optimum + 1e-9 * std::fabs(optimum));
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

// The dropped-variable check after a pass whose basis was repaired. The
// drop is made by the LP callback, which marks a nonbasic column as dropped
// by a singular basis before each iteration, so that the primal method's
// pricing never takes it (the dual method takes its entering column from
// its ratio test, which the mark does not hold back). A column the optimum
// holds between its bounds, still marked after the one reinclusion pass,
// ends the run with status 6 at every display setting, the lines only at
// display 1; marked only until the reinclusion, it enters then and the run
// ends optimal. A column the optimum holds at its bound violates nothing:
// the answer is accepted at every display, with the same iterations and
// objective, and only display 1 says so.
TEST_F(qp_driver_test, DroppedVariablesAreReincludedOnceThenReported) {
    const zelmo::qpspxtest::big_qp model(60, 18, 1);
    enum class drop_kind { interior_kept, interior_once, at_bound_kept };
    struct drop {
        drop_kind kind;
        int column = -1, calls = 0;
    };
    auto mark = [](ZLMCENVptr, void* lp, int wherefrom, void* h) {
        auto* d = static_cast<drop*>(h);
        auto* kkt = static_cast<zelmo::zlmlp*>(lp);
        if (wherefrom != ZLM_CALLBACK_QPSIMPLEX || kkt->spx_work == nullptr) return 0;
        const std::int32_t* st = kkt->solution->vstat;
        // Columns 2, 5, ... lie between their bounds at the optimum, columns
        // 0, 3, ... at their lower bound: one of those at its lower bound now.
        const bool at_bound = d->kind == drop_kind::at_bound_kept;
        for (int j = at_bound ? 0 : 2; j < 60 && d->column < 0; j += 3)
            if (at_bound ? st[j] == 0 : st[j] != 1) d->column = j;
        if (d->column >= 0 && (d->kind != drop_kind::interior_once || d->calls == 0)) {
            kkt->spx_work->col_work[d->column] = zelmo::kColDropped;
            kkt->spx_work->singular_count = std::max<std::int64_t>(kkt->spx_work->singular_count, 1);
        }
        ++d->calls;
        return 0;
    };
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMCHANNELptr warning = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, nullptr, &warning, nullptr, nullptr), 0);
    std::vector<std::string> lines;
    auto collect = [](void* h, const char* t) { static_cast<std::vector<std::string>*>(h)->push_back(t); };
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &lines, collect), 0);
    for (drop_kind kind : {drop_kind::interior_kept, drop_kind::interior_once, drop_kind::at_bound_kept}) {
        int iterations[2] = {0, 0};
        double objective[2] = {0.0, 0.0};
        for (int display : {0, 1}) {
            SCOPED_TRACE("case " + std::to_string(static_cast<int>(kind)) + " display " + std::to_string(display));
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "generated");
            ASSERT_EQ(model.load_qp(env_, lp_), 0);
            drop d{kind};
            ASSERT_EQ(ZLMsetlpcallbackfunc(env_, +mark, &d), 0);
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, display);
            lines.clear();
            const int rc = solve(1);
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
            ASSERT_EQ(ZLMsetlpcallbackfunc(env_, nullptr, nullptr), 0);
            ASSERT_EQ(rc, 0);
            ASSERT_GE(d.column, 0);
            int reinclude = 0, violations = 0, satisfied = 0;
            for (const std::string& l : lines) {
                reinclude += l == "Attempting to reinclude dropped variables.\n";
                violations += l == "There are 1 violations to optimality.\n";
                satisfied += l == "Dropped variables satisfy KKT conditions.\n";
            }
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            iterations[display] = ZLMgetitcnt(env_, lp_);
            objective[display] = z;
            switch (kind) {
                case drop_kind::interior_kept:
                    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
                    EXPECT_EQ(reinclude, display);
                    EXPECT_EQ(violations, display);
                    // The best answer with the column held at its bound.
                    EXPECT_GT(z, model.objective() + 1e-9 * std::fabs(model.objective()));
                    break;
                case drop_kind::interior_once:
                    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                    EXPECT_EQ(reinclude, display);
                    EXPECT_EQ(violations, 0);
                    break;
                case drop_kind::at_bound_kept:
                    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                    EXPECT_EQ(reinclude, 0);
                    EXPECT_EQ(satisfied, display);
                    break;
            }
            if (ZLMgetstat(env_, lp_) == ZLM_STAT_OPTIMAL) {
                EXPECT_NEAR(z, model.objective(), 1e-9 * std::fabs(model.objective()));
                qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
            }
        }
        EXPECT_EQ(iterations[0], iterations[1]);
        EXPECT_EQ(std::memcmp(&objective[0], &objective[1], sizeof(double)), 0);
    }
    ZLMdelfuncdest(env_, warning, &lines, collect);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

// A table of bad input: what ZLMqpopt and the simplex entry points answer.
TEST_F(qp_driver_test, BadInputTable) {
    EXPECT_EQ(ZLMqpopt(nullptr, lp_), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMqpopt(env_, nullptr), ZLMERR_NO_PROBLEM);
    struct bad_case {
        const char* what;
        int want;
    };
    const bad_case cases[] = {{"lp", ZLMERR_NOT_QP},
                              {"miqp", ZLMERR_NOT_FOR_MIP},
                              {"qcp", ZLMERR_NOT_FOR_QCP},
                              {"qcp and miqp", ZLMERR_NOT_FOR_QCP},
                              {"not convex", ZLMERR_Q_NOT_POS_DEF}};
    for (const bad_case& bc : cases) {
        const std::string what = bc.what;
        SCOPED_TRACE(what);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "bad");
        ASSERT_EQ(st, 0);
        if (what == "lp") {
            const double c[] = {1.0}, lb[] = {0.0}, ub[] = {1.0};
            const int beg[] = {0}, cnt[] = {0};
            ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 0, 1, c, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr),
                      0);
        } else {
            load_tiny(-1.0, -1.0, 'L', 3.0);
        }
        if (what == "miqp" || what == "qcp and miqp") {
            const char ctype[] = {'I', 'C'};
            ASSERT_EQ(ZLMcopyctype(env_, lp_, ctype), 0);
        }
        if (what.rfind("qcp", 0) == 0) {
            const int qi[] = {0}, qj[] = {0};
            const double qv[] = {1.0};
            ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 1, 4.0, 'L', nullptr, nullptr, qi, qj, qv, nullptr), 0);
        }
        if (what == "not convex") {
            const double indefinite[] = {2.0, -2.0};
            ASSERT_EQ(ZLMcopyqpsep(env_, lp_, indefinite), 0);
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        }
        ZLMCHANNELptr errors = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, nullptr, nullptr, &errors, nullptr), 0);
        std::string printed;
        auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
        ASSERT_EQ(ZLMaddfuncdest(env_, errors, &printed, collect), 0);
        for (int method : {1, 2}) {
            printed.clear();
            EXPECT_EQ(solve(method), bc.want) << "method " << method;
            if (what == "not convex") {
                EXPECT_EQ(printed, "ZELMO Error  5002: objective is not convex.\n");
            }
        }
        ZLMdelfuncdest(env_, errors, &printed, collect);
        // The QP simplex's own entry takes methods 1 and 2 only, ahead of
        // every other check.
        for (int method : {0, 3, 4}) {
            EXPECT_EQ(zelmo::qp_optimize(reinterpret_cast<zelmo::zlmenv*>(env_), reinterpret_cast<zelmo::zlmlp*>(lp_),
                                         nullptr, method, 0),
                      ZLMERR_BAD_METHOD)
                << "method " << method;
        }
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    }
}

// What one solve leaves, to compare runs bit for bit.
struct run_record {
    int rc, status, iterations;
    std::uint64_t objective_bits;
    double ticks;
    bool operator==(const run_record&) const = default;
};

class qp_repeat_test : public qp_driver_test {
protected:
    run_record record(int method) {
        double t0 = 0.0, t1 = 0.0;
        ZLMgetdettime(env_, &t0);
        run_record r{};
        r.rc = solve(method);
        ZLMgetdettime(env_, &t1);
        r.status = ZLMgetstat(env_, lp_);
        r.iterations = ZLMgetitcnt(env_, lp_);
        double z = 0.0;
        ZLMgetobjval(env_, lp_, &z);
        std::memcpy(&r.objective_bits, &z, sizeof z);
        r.ticks = t1 - t0;
        return r;
    }
};

// The same model twice, and at display 0 and 1, gives the same answer to
// the bit, the same iterations and the same ticks: the run borrows the
// environment's random state from its seed and hands it back.
TEST_F(qp_repeat_test, RunsRepeatAtEveryDisplayLevel) {
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        std::vector<run_record> seen;
        for (int display : {0, 0, 1}) {
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, display);
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
            load(make_qp(shape::mixed, 7));
            seen.push_back(record(method));
        }
        EXPECT_EQ(seen[0].rc, 0);
        EXPECT_EQ(seen[0].status, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0], seen[2]);
    }
}

// ADVIND and the internal settings the run changes for itself come back as
// they were, 1137 among them at 0 although the run sets it.
TEST_F(qp_repeat_test, BorrowedParametersComeBack) {
    const int ids[] = {ZLM_PARAM_ADVIND, 1043, 1120, 1137};
    for (int method : {1, 2}) {
        for (int advind : {0, 1, 2}) {
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, advind);
            std::vector<int> before, after;
            for (int id : ids) {
                int v = 0;
                ZLMgetintparam(env_, id, &v);
                before.push_back(v);
            }
            load(make_qp(shape::ranges, 2));
            ASSERT_EQ(solve(method), 0);
            for (int id : ids) {
                int v = 0;
                ZLMgetintparam(env_, id, &v);
                after.push_back(v);
            }
            EXPECT_EQ(before, after) << "method " << method << " advind " << advind;
            EXPECT_EQ(after[3], 0);
        }
    }
}

// ZLMqpopt by QPMETHOD, and the simplex entry points, on one QP: every
// simplex road reaches the optimum with a basis; the barrier roads answer
// what the barrier answers for a QP today.
TEST_F(qp_repeat_test, RoutingTable) {
    const small_qp p = make_qp(shape::equalities, 5);
    const double want = reference_optimum(p);
    struct road {
        const char* name;
        int qpmethod;  // -1: the entry point named instead
        int (*entry)(ZLMENVptr, ZLMLPptr);
        int alg;       // the solution's method
    };
    const road roads[] = {
        {"qpopt primal", 1, nullptr, ZLM_ALG_PRIMAL},
        {"qpopt dual", 2, nullptr, ZLM_ALG_DUAL},
        {"qpopt network", 3, nullptr, ZLM_ALG_PRIMAL},
        {"primopt", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); }, ZLM_ALG_PRIMAL},
        {"dualopt", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); }, ZLM_ALG_DUAL},
        {"hybnetopt p", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybnetopt(e, l, 'p'); }, ZLM_ALG_PRIMAL},
        {"hybnetopt d", -1, [](ZLMENVptr e, ZLMLPptr l) { return ZLMhybnetopt(e, l, 'd'); }, ZLM_ALG_PRIMAL},
    };
    ZLMCHANNELptr warning = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, nullptr, &warning, nullptr, nullptr), 0);
    std::string printed;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &printed, collect), 0);
    for (const road& r : roads) {
        SCOPED_TRACE(r.name);
        load(p);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
        printed.clear();
        const int rc = r.qpmethod >= 0 ? solve(r.qpmethod) : r.entry(env_, lp_);
        ASSERT_EQ(rc, 0);
        // Only the network road asked for the dual says it runs the primal.
        const bool warned = printed.find("The method should be primal simplex for QP in ZLMhybnetopt.\n") !=
                            std::string::npos;
        EXPECT_EQ(warned, std::string(r.name) == "hybnetopt d") << printed;
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), r.alg);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, want, 1e-7 * (1.0 + std::fabs(want)));
        qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
    }
    ZLMdelfuncdest(env_, warning, &printed, collect);
    // The barrier roads (QPMETHOD 0 and 4) go to the barrier's code for a
    // QP, without crossover.
    for (int qpmethod : {0, 4}) {
        SCOPED_TRACE(qpmethod);
        load(p);
        ASSERT_EQ(solve(qpmethod), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_BARRIER);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, want, 1e-6 * (1.0 + std::fabs(want)));
    }
}

// Every allocation of a solve failing in turn: each answer is a clean
// 1001 or the optimum, the parameters come back, and the next solve with
// memory works.
TEST_F(qp_repeat_test, AllocationFailuresAreCleanAtEveryPoint) {
    const small_qp p = make_qp(shape::mixed, 11);
    const double want = reference_optimum(p);
    ZLMCHANNELptr warning = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, nullptr, &warning, nullptr, nullptr), 0);
    std::string printed;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &printed, collect), 0);
    for (int method : {1, 2}) {
        int failures = 0, without_presolve = 0;
        for (long k = 1; k < 400; ++k) {
            load(p);
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
            ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
            printed.clear();
            zelmo::mem_fault_inject_after(k);
            const int rc = ZLMqpopt(env_, lp_);
            const long left = zelmo::mem_fault_inject_after(0);
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << "k " << k << " rc " << rc;
            failures += rc != 0;
            // A presolve that runs out of memory is reported and the QP is
            // solved without it, to its optimum.
            if (printed.find("Insufficient memory for presolve.\n") != std::string::npos) {
                ++without_presolve;
                EXPECT_EQ(rc, 0) << "k " << k;
                EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL) << "k " << k;
            }
            int advind = -1;
            ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &advind);
            EXPECT_EQ(advind, 0);
            if (rc == 0 && ZLMgetstat(env_, lp_) == ZLM_STAT_OPTIMAL) {
                double z = 0.0;
                ZLMgetobjval(env_, lp_, &z);
                EXPECT_NEAR(z, want, 1e-7 * (1.0 + std::fabs(want))) << "k " << k;
            }
            if (left > 0) break;  // the solve no longer reaches the k-th allocation
        }
        EXPECT_GT(failures, 0);
        EXPECT_GT(without_presolve, 0);
        load(p);
        ASSERT_EQ(solve(method), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
    ZLMdelfuncdest(env_, warning, &printed, collect);
}

// The log at display 1 (a line per refactorization or phase change) and
// at display 2 (a header and a line per iteration), on the results channel.
TEST_F(qp_repeat_test, IterationLogByDisplayLevel) {
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> lines;
    auto collect = [](void* h, const char* t) { static_cast<std::vector<std::string>*>(h)->push_back(t); };
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &lines, collect), 0);
    for (int display : {1, 2}) {
        lines.clear();
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, display);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_CRAIND, -1);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
        load(make_qp(shape::mixed, 7));
        ASSERT_EQ(solve(1), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        int iteration_lines = 0, header = 0;
        for (const std::string& l : lines) {
            iteration_lines += l.rfind("Iteration: ", 0) == 0 &&
                               (l.find("    Objective     = ") != std::string::npos ||
                                l.find("    Phase I obj   = ") != std::string::npos);
            header += l.find("Iteration           Objective            In Variable           Out Variable") !=
                      std::string::npos;
        }
        const int its = ZLMgetitcnt(env_, lp_);
        ASSERT_GT(its, 0);
        if (display == 1) {
            EXPECT_EQ(header, 0);
        } else {
            EXPECT_EQ(header, 1);
            // One detailed line per iteration after the header.
            int detailed = 0;
            for (const std::string& l : lines)
                detailed += l.size() > 29 && l.back() == '\n' && std::isdigit(static_cast<unsigned char>(l[5]));
            EXPECT_EQ(detailed, its);
            EXPECT_EQ(iteration_lines, 0);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMdelfuncdest(env_, results, &lines, collect);
}

// With fixed columns out of play, the objective the simplex itself tracks
// (and logs, and holds against the objective limits) still counts their
// own part: the last phase-2 line of the primal method's detailed log
// shows the final objective. (The dual method logs the objective of its
// working data, which only meets the answer after its last pivot.)
TEST_F(qp_repeat_test, FixedColumnsCountInTheLoggedObjective) {
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> lines;
    auto collect = [](void* h, const char* t) { static_cast<std::vector<std::string>*>(h)->push_back(t); };
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &lines, collect), 0);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 2);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
    int checked = 0;
    for (shape kind : {shape::mixed, shape::maximise}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            small_qp p = make_qp(kind, seed);
            p.lb[0] = p.ub[0] = 1.25;
            p.lb[2] = p.ub[2] = -0.75;
            for (int method : {1}) {
                SCOPED_TRACE("shape " + std::to_string(static_cast<int>(kind)) + " seed " + std::to_string(seed) +
                             " method " + std::to_string(method));
                lines.clear();
                load(p);
                ASSERT_EQ(solve(method), 0);
                if (ZLMgetstat(env_, lp_) != ZLM_STAT_OPTIMAL) continue;
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                std::string last;
                for (const std::string& l : lines)
                    if (l.size() > 29 && std::isdigit(static_cast<unsigned char>(l[5])) && l[8] != 'I') last = l;
                if (last.empty()) continue;
                EXPECT_NEAR(std::stod(last.substr(9, 20)), z, 2e-6 + 1e-9 * std::fabs(z)) << last;
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 3);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMdelfuncdest(env_, results, &lines, collect);
}

// The LP callback is called once per iteration with the QP simplex's code;
// a nonzero answer stops the run as aborted by the user.
TEST_F(qp_repeat_test, LpCallbackOncePerIterationAndItsStop) {
    struct count {
        int calls = 0, stop_at = 0, other = 0;
    } c;
    auto cb = [](ZLMCENVptr, void*, int wherefrom, void* h) {
        auto* k = static_cast<count*>(h);
        if (wherefrom != ZLM_CALLBACK_QPSIMPLEX) {
            ++k->other;
            return 0;
        }
        ++k->calls;
        return k->stop_at > 0 && k->calls >= k->stop_at ? 1 : 0;
    };
    ASSERT_EQ(ZLMsetlpcallbackfunc(env_, cb, &c), 0);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_CRAIND, -1);
    load(make_qp(shape::mixed, 7));
    ASSERT_EQ(solve(2), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    // The optimal iteration's call included.
    EXPECT_EQ(c.calls, ZLMgetitcnt(env_, lp_) + 1);
    c = count{};
    c.stop_at = 2;
    load(make_qp(shape::mixed, 7));
    ASSERT_EQ(solve(2), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), 1);
    ASSERT_EQ(ZLMsetlpcallbackfunc(env_, nullptr, nullptr), 0);
}

// Perturbed from the start (PERIND 1), both methods still end at the true
// optimum: the perturbation is taken back before the answer is accepted,
// and the log shows it started and was removed.
TEST_F(qp_repeat_test, PerturbedFromTheStartEndsAtTheTrueOptimum) {
    ZLMsetintparam(env_, ZLM_PARAM_PERIND, 1);
    ZLMsetdblparam(env_, ZLM_PARAM_EPPER, 1e-3);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
    std::string printed;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &printed, collect), 0);
    for (shape kind : {shape::ranges, shape::mixed, shape::fixed_columns}) {
        const small_qp p = make_qp(kind, 3);
        const double want = reference_optimum(p);
        for (int method : {1, 2}) {
            load(p);
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
            printed.clear();
            ASSERT_EQ(solve(method), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            const std::size_t started = printed.find("Perturbation started.\n");
            EXPECT_NE(started, std::string::npos) << printed;
            EXPECT_NE(printed.find("Removing perturbation.\n", started), std::string::npos) << printed;
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            EXPECT_NEAR(z, want, 1e-7 * (1.0 + std::fabs(want))) << static_cast<int>(kind) << " " << method;
            qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
        }
    }
    ZLMdelfuncdest(env_, results, &printed, collect);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
}

// Stopped by a limit while perturbed: the run ends with the limit status
// and does not go back to iterate, for every limit from none to a few
// iterations (a resumed pass met the same limit before its first pivot,
// and a shift that only a pivot takes back kept it going for ever).
TEST_F(qp_repeat_test, LimitUnderAPerturbationEndsTheRun) {
    ZLMsetintparam(env_, ZLM_PARAM_PERIND, 1);
    ZLMsetdblparam(env_, ZLM_PARAM_EPPER, 1e-3);
    for (shape kind : {shape::ranges, shape::mixed, shape::fixed_columns}) {
        for (int method : {1, 2}) {
            for (long long limit = 0; limit <= 4; ++limit) {
                load(make_qp(kind, 3));
                ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
                ZLMsetlongparam(env_, ZLM_PARAM_ITLIM, limit);
                ASSERT_EQ(solve(method), 0);
                const int st = ZLMgetstat(env_, lp_);
                EXPECT_TRUE(st == ZLM_STAT_ABORT_IT_LIM || st == ZLM_STAT_OPTIMAL)
                    << static_cast<int>(kind) << " " << method << " " << limit << " " << st;
                EXPECT_LE(ZLMgetitcnt(env_, lp_), limit);
            }
        }
    }
}

// With the start's auxiliary LP off (CRAIND -1) both methods begin from the
// slack basis, fixed columns and maximisation included; each run must end
// well inside a tick guard (a primal run once pivoted for ever here) at
// the enumerated optimum, and the two methods must agree.
TEST_F(qp_repeat_test, SlackStartEndsAtTheOptimumUnderATickGuard) {
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_CRAIND, -1);
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 100.0);
    const shape kinds[] = {shape::boxes,        shape::ranges,        shape::equalities, shape::maximise,
                           shape::free_columns, shape::fixed_columns, shape::mixed};
    for (shape kind : kinds) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            for (bool fix_two : {false, true}) {
                small_qp p = make_qp(kind, seed);
                if (fix_two) {
                    p.lb[0] = p.ub[0] = 1.25;
                    p.lb[2] = p.ub[2] = -0.75;
                }
                const double want = reference_optimum(p);
                double seen[2] = {0.0, 0.0};
                for (int method : {1, 2}) {
                    SCOPED_TRACE("shape " + std::to_string(static_cast<int>(kind)) + " seed " +
                                 std::to_string(seed) + (fix_two ? " fixed" : "") + " method " +
                                 std::to_string(method));
                    load(p);
                    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
                    ASSERT_EQ(solve(method), 0);
                    if (std::isnan(want)) {
                        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
                        continue;
                    }
                    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                    ASSERT_EQ(ZLMgetobjval(env_, lp_, &seen[method - 1]), 0);
                    EXPECT_NEAR(seen[method - 1], want, 1e-7 * (1.0 + std::fabs(want)));
                    qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
                }
                EXPECT_NEAR(seen[0], seen[1], 1e-9 * (1.0 + std::fabs(seen[0])));
            }
        }
    }
}

}  // namespace

namespace {

// An advanced basis whose basic columns are dependent: the QP simplex
// reports it once ("Advanced basis is singular." at SIMDISPLAY 1 only),
// drops it and solves again from its own start, by both methods.
TEST_F(qp_driver_test, SingularAdvancedBasisIsDroppedAndSolvedOnce) {
    for (int display : {0, 1}) {
        for (int method : {1, 2}) {
            SCOPED_TRACE("display " + std::to_string(display) + " method " + std::to_string(method));
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "singular");
            // min x0^2 + x1^2 + x2^2 - 2 x0 - 4 x1 - 6 x2, x0 + 2 x2 <= 4,
            // x0 + x1 + 2 x2 <= 6, x in [0, 10]: x0 and x2 share a direction.
            const double c[] = {-2.0, -4.0, -6.0}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, b[] = {4.0, 6.0};
            const int beg[] = {0, 2, 3}, cnt[] = {2, 1, 2}, ind[] = {0, 1, 1, 0, 1};
            const double val[] = {1.0, 1.0, 1.0, 2.0, 2.0};
            const char s[] = {'L', 'L'};
            ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 2, 1, c, b, s, beg, cnt, ind, val, lb, ub, nullptr), 0);
            const double q[] = {2.0, 2.0, 2.0};
            ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q), 0);
            const int cstat[] = {ZLM_BASIC, ZLM_AT_LOWER, ZLM_BASIC}, rstat[] = {ZLM_AT_LOWER, ZLM_AT_LOWER};
            ASSERT_EQ(ZLMcopybase(env_, lp_, cstat, rstat), 0);
            ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, display);
            ZLMCHANNELptr warning = nullptr;
            ASSERT_EQ(ZLMgetchannels(env_, nullptr, &warning, nullptr, nullptr), 0);
            std::string printed;
            auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
            ASSERT_EQ(ZLMaddfuncdest(env_, warning, &printed, collect), 0);
            const int rc = solve(method);
            ZLMdelfuncdest(env_, warning, &printed, collect);
            ASSERT_EQ(rc, 0);
            std::size_t lines = 0;
            for (std::size_t at = printed.find("Advanced basis is singular.\n"); at != std::string::npos;
                 at = printed.find("Advanced basis is singular.\n", at + 1))
                ++lines;
            EXPECT_EQ(lines, display == 1 ? 1u : 0u) << printed;
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            // x = (0.4, 2, 1.8), both rows tight (the second with a zero dual).
            EXPECT_NEAR(z, -12.2, 1e-9);
            qpcheck::expect_optimal_answer(env_, lp_, 1e-9);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

}  // namespace
