// QP crossover: its starting basis from a point, the pushes with their
// lines and counters, the fallbacks to qstart, the slack flags, and the
// barrier roads that end in it (ZLMhybbaropt, BARCROSSALG, ZLMqpopt's
// barrier); answers checked independently against the model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"

namespace zelmo::qpspxtest {
namespace {

double rel(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

class qp_crossover_test : public qpspx_test {
protected:
    void load_big(const big_qp& model) {
        ASSERT_EQ(model.load_qp(env_, lp_), 0);
    }
    // min 1/2 x1^2 + 1/2 x2^2 + c1 x1 + c2 x2, 0 <= x <= 10, x1 + x2 <= 5:
    // for c1 = -1, x* = (1, 0) with d2 = c2, the row inactive, objective
    // -0.5.
    void load_small(double c2, double c1 = -1.0) {
        const double obj[] = {c1, c2}, rhs[] = {5.0}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
    }
    std::vector<std::string> capture() {
        ZLMCHANNELptr results = nullptr, warning = nullptr;
        EXPECT_EQ(ZLMgetchannels(env_, &results, &warning, nullptr, nullptr), 0);
        auto collect = [](void* h, const char* t) { static_cast<std::vector<std::string>*>(h)->push_back(t); };
        EXPECT_EQ(ZLMaddfuncdest(env_, results, &lines_, collect), 0);
        EXPECT_EQ(ZLMaddfuncdest(env_, warning, &lines_, collect), 0);
        return {};
    }
    int count(const std::string& text) const {
        int c = 0;
        for (const std::string& l : lines_) c += l == text;
        return c;
    }
    void expect_counters(long long pp, long long pe, long long dp, long long de) {
        EXPECT_EQ(ZLMgetcrossppushcnt(env_, lp_), pp);
        EXPECT_EQ(ZLMgetcrosspexchcnt(env_, lp_), pe);
        EXPECT_EQ(ZLMgetcrossdpushcnt(env_, lp_), dp);
        EXPECT_EQ(ZLMgetcrossdexchcnt(env_, lp_), de);
    }
    std::vector<std::string> lines_;
};

// Perturbed interior optima of generated QPs: the crossover basis is the
// optimal active set, so the simplex after it takes few iterations.
TEST_F(qp_crossover_test, PerturbedInteriorOptimaCrossToTheOptimum) {
    struct size_case {
        int n, m;
        unsigned seed;
    };
    // At most n/3 rows, so that every active row owns its free column and
    // the optimal active set is a regular basis.
    for (const size_case& sc : {size_case{60, 18, 1}, size_case{300, 90, 2}}) {
        const big_qp model(sc.n, sc.m, sc.seed);
        for (int method : {1, 2}) {
            SCOPED_TRACE("n " + std::to_string(sc.n) + " method " + std::to_string(method));
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "generated");
            load_big(model);
            // Inside the bounds by 1e-5 and with duals 1e-5 off: the
            // barrier's last iterates look like this.
            std::vector<double> x = model.x, dj = model.d, pi = model.pi;
            for (int j = 0; j < sc.n; ++j) {
                if (x[j] <= model.lb[j]) x[j] += 1e-5;
                else if (x[j] >= model.ub[j]) x[j] -= 1e-5;
                else dj[j] += j % 2 == 0 ? 1e-5 : -1e-5;
            }
            for (int i = 0; i < sc.m; ++i) pi[i] = model.active[i] ? pi[i] : (i % 2 == 0 ? 1e-6 : -1e-6);
            const qp_interior_point point{x.data(), dj.data(), pi.data()};
            ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, method, &point), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            EXPECT_LE(rel(z, model.objective()), 1e-9);
            qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
            expect_complementary(statuses());
            EXPECT_LE(ZLMgetitcnt(env_, lp_), sc.n / 20);
            EXPECT_GT(ZLMgetcrossppushcnt(env_, lp_), sc.n / 2);
        }
    }
}

// The pushes of a point: the header, the fixing line and the summary lines
// with their counters; a callback asked at the first push stops with 13.
TEST_F(qp_crossover_test, PushesPrintTheirLinesAndFillTheCounters) {
    struct push_case {
        const char* what;
        double x2, dj2;
        bool stop;
        const char* fixing;
        const char* primal;
        int status;
        long long pushes;
    };
    const push_case cases[] = {
        {"exact optimum: empty list", 0.0, 1.0, false, nullptr, "  Primal:  Fixed no variables.\n",
         ZLM_STAT_OPTIMAL, 0},
        {"one entry off its bound", 1e-3, 1.0, false, "  Primal and Dual:  Fixing 1 variable.\n",
         "  Primal:  Pushed 1, exchanged 0.\n", ZLM_STAT_OPTIMAL, 1},
        {"callback stops at its first call", 1e-3, 1.0, true, "  Primal and Dual:  Fixing 1 variable.\n",
         "  Primal:  Fixed no variables.\n", ZLM_STAT_ABORT_USER, 0},
    };
    capture();
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    for (const push_case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "small");
        load_small(1.0);
        struct calls {
            int n = 0, first_kind = 0;
        } seen;
        auto stop = [](ZLMCENVptr, void*, int kind, void* h) {
            auto* s = static_cast<calls*>(h);
            if (s->n++ == 0) s->first_kind = kind;
            return 1;
        };
        ZLMsetlpcallbackfunc(env_, c.stop ? +stop : nullptr, &seen);
        const double x[] = {1.0, c.x2}, dj[] = {0.0, c.dj2}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, 1, &point), 0);
        ZLMsetlpcallbackfunc(env_, nullptr, nullptr);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
        EXPECT_EQ(count("\nQP crossover.\n"), 1);
        if (c.fixing != nullptr) {
            EXPECT_EQ(count(c.fixing), 1);
        }
        EXPECT_EQ(count(c.primal), 1);
        EXPECT_EQ(count("  Dual  :  Fixed no variables.\n"), 1);
        expect_counters(c.pushes, 0, 0, 0);
        if (c.stop) {
            EXPECT_EQ(seen.n, 1);
            EXPECT_EQ(seen.first_kind, ZLM_CALLBACK_PRIMAL_CROSSOVER);
        } else {
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            EXPECT_NEAR(z, -0.5, 1e-12);
            EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        }
    }
}

// A limit already spent when the crossover starts stops it before its
// first move, with the summary lines and the limit's status.
TEST_F(qp_crossover_test, LimitsStopTheCrossoverWithItsSummary) {
    struct limit_case {
        const char* what;
        int param;
        int status;
    };
    const limit_case cases[] = {
        {"deterministic time", ZLM_PARAM_DETTILIM, ZLM_STAT_ABORT_DETTIME_LIM},
        {"time", ZLM_PARAM_TILIM, ZLM_STAT_ABORT_TIME_LIM},
    };
    const big_qp model(60, 18, 1);
    capture();
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "generated");
        load_big(model);
        std::vector<double> x = model.x, dj = model.d, pi = model.pi;
        for (int j = 0; j < model.n; ++j) {
            if (x[j] <= model.lb[j]) x[j] += 1e-3;
            else if (x[j] >= model.ub[j]) x[j] -= 1e-3;
        }
        const qp_interior_point point{x.data(), dj.data(), pi.data()};
        // The limits of an optimizer call, as its entry sets them.
        ZLMsetdblparam(env_, c.param, 0.0);
        ASSERT_EQ(lim_push_frame(e()), 0);
        const int rc = qp_optimize_from_point(e(), qp(), nullptr, 1, &point);
        lim_pop_frame(e());
        ZLMsetdblparam(env_, c.param, 1e75);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
        const long long moves = ZLMgetcrossppushcnt(env_, lp_) + ZLMgetcrosspexchcnt(env_, lp_) +
                                ZLMgetcrossdpushcnt(env_, lp_) + ZLMgetcrossdexchcnt(env_, lp_);
        EXPECT_EQ(moves, 0);
        int fixing = 0;
        for (const std::string& l : lines_) fixing += l.rfind("  Primal and Dual:  Fixing ", 0) == 0;
        EXPECT_EQ(fixing, 1);
        EXPECT_EQ(count("  Primal:  Fixed no variables.\n"), 1);
        EXPECT_EQ(count("  Dual  :  Fixed no variables.\n"), 1);
    }
}

// Every allocation of a crossover from a point failing in turn: each run
// answers 1001 or the optimum, and a crossover that printed its header
// also printed both summary lines; the next run with memory is optimal.
TEST_F(qp_crossover_test, AllocationFailuresEndWithTheSummaryLines) {
    const big_qp model(60, 18, 1);
    std::vector<double> x = model.x, dj = model.d, pi = model.pi;
    for (int j = 0; j < model.n; ++j) {
        if (x[j] <= model.lb[j]) x[j] += 1e-3;
        else if (x[j] >= model.ub[j]) x[j] -= 1e-3;
    }
    const qp_interior_point point{x.data(), dj.data(), pi.data()};
    capture();
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    int failures = 0, inside = 0;
    for (long k = 1; k < 2000; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "generated");
        load_big(model);
        lines_.clear();
        mem_fault_inject_after(k);
        const int rc = qp_optimize_from_point(e(), qp(), nullptr, 1, &point);
        const long left = mem_fault_inject_after(0);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        failures += rc != 0;
        if (count("\nQP crossover.\n") == 1) {
            int primal = 0, dual = 0;
            for (const std::string& l : lines_) {
                primal += l.rfind("  Primal:  ", 0) == 0;
                dual += l.rfind("  Dual  :  ", 0) == 0;
            }
            EXPECT_EQ(primal, 1);
            EXPECT_EQ(dual, 1);
            inside += rc != 0;
        }
        if (rc == 0 && ZLMgetstat(env_, lp_) == ZLM_STAT_OPTIMAL) {
            double z = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            EXPECT_LE(rel(z, model.objective()), 1e-9);
        }
        if (left > 0) break;  // the run no longer reaches the k-th allocation
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(inside, 0);
    ZLMfreeprob(env_, &lp_);
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "generated");
    load_big(model);
    ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, 1, &point), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
}

// Points no crossover basis fits fall back to qstart and still end at the
// optimum: 1.5 outside a bound (the two warning lines), and a point whose
// basic solution lies far from it and whose slack basis leaves a reduced
// cost of 3 on the wrong side of its bound (the failure line); a node QP
// prints neither.
TEST_F(qp_crossover_test, UnfitPointsFallBackToQstart) {
    struct unfit_case {
        const char* what;
        double c1, c2, x1, x2, dj2;
        const char* line;
        double optimum;
    };
    const unfit_case cases[] = {
        {"1.5 outside a bound", -1.0, 1.0, 1.0, -1.5, 1.0, "Warning: severely infeasible primal variable! ", -0.5},
        {"distant basis and slack basis", -3.0, 20.0, 0.0, 4.0, 0.0,
         "Warning: failed to build an initial basis for crossover...\n", -4.5},
    };
    capture();
    for (const unfit_case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "small");
        load_small(c.c2, c.c1);
        const double x[] = {c.x1, c.x2}, dj[] = {0.0, c.dj2}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, 1, &point), 0);
        EXPECT_EQ(count(c.line), 1);
        if (c.x2 < 0) {
            EXPECT_EQ(count("Pinfeas =   1.500e+00\n"), 1);
        }
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, c.optimum, 1e-12);
        expect_counters(0, 0, 0, 0);
        // The same point as a node QP of the search falls back silently.
        lines_.clear();
        qp()->probtype = kProbNodeQp;
        ASSERT_EQ(qp_optimize_from_point(e(), qp(), nullptr, 1, &point), 0);
        qp()->probtype = kProbQp;
        EXPECT_EQ(count(c.line), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
}

// The slack flags: every row keeps its slack basic and every x its reduced
// cost, for equality-only and for 'L'/'G'-only rows alike.
TEST_F(qp_crossover_test, SlackFlagsKeepEveryRowSlackBasic) {
    for (const char* senses : {"EEE", "LGL"}) {
        SCOPED_TRACE(senses);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "slack");
        const double obj[] = {1, 2}, rhs[] = {1, 2, 3}, lb[] = {0, 0}, ub[] = {5, 5};
        const double val[] = {1, 1, 1, 1, 1};
        const int beg[] = {0, 3}, cnt[] = {3, 2}, ind[] = {0, 1, 2, 0, 2};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 3, 1, obj, rhs, senses, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 2.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
        prepare_kkt(1);
        std::vector<std::int32_t> flags(5, -1);
        ASSERT_EQ(qp_xo_slack_flags(qp(), kkt(), flags.data()), 0);
        EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 0, 1, 1, 1}));
        qp_xo_install_basis(kkt(), flags.data(), clk_current(e()));
        const std::vector<int> s = statuses();
        expect_complementary(s);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s[2 + i], 1) << "row " << i;
        }
    }
    // A KKT problem with fewer pairs than the QP has columns and rows (that
    // of the same QP without its last row) gives no slack basis: 1262.
    ZLMLPptr shorter = ZLMcreateprob(env_, nullptr, "shorter");
    ASSERT_NE(shorter, nullptr);
    const double obj[] = {1, 2}, rhs[] = {1, 2}, lb[] = {0, 0}, ub[] = {5, 5}, val[] = {1, 1, 1};
    const int beg[] = {0, 2}, cnt[] = {2, 1}, ind[] = {0, 1, 0};
    ASSERT_EQ(ZLMcopylp(env_, shorter, 2, 2, 1, obj, rhs, "LG", beg, cnt, ind, val, lb, ub, nullptr), 0);
    const double sep[] = {1.0, 2.0};
    ASSERT_EQ(ZLMcopyqpsep(env_, shorter, sep), 0);
    auto* other = reinterpret_cast<zlmlp*>(shorter);
    ASSERT_EQ(qp_build_kkt(e(), other, 0), 0);
    std::vector<std::int32_t> flags(5, -1);
    EXPECT_EQ(qp_xo_slack_flags(qp(), other->q_obj->kkt, flags.data()), ZLMERR_NO_BASIS);
    EXPECT_EQ(flags, std::vector<std::int32_t>(5, -1));
    ZLMfreeprob(env_, &shorter);
}

// The barrier roads that end in QP crossover, on a generated QP
// (ZLMhybbaropt 'p' and 'd', ZLMqpopt's barrier with BARCROSSALG 1 and 2):
// each ends optimal with a basis and the objective ZLMqpopt reaches by both
// simplex methods.
TEST_F(qp_crossover_test, BarrierRoadsEndWithABasisAtTheSimplexOptimum) {
    const big_qp model(200, 60, 5);
    auto fresh = [&]() {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "generated");
        load_big(model);
    };
    auto objective = [&]() {
        double z = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        return z;
    };
    std::vector<double> simplex;
    for (int method : {1, 2}) {
        fresh();
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        simplex.push_back(objective());
    }
    ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 0);
    enum road { hybrid_p, hybrid_d, qpopt_barrier };
    for (int r : {hybrid_p, hybrid_d, qpopt_barrier}) {
        for (int alg : {1, 2}) {
            if ((r == hybrid_p || r == hybrid_d) && alg == 2) continue;
            SCOPED_TRACE("road " + std::to_string(r) + " alg " + std::to_string(alg));
            fresh();
            ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, alg);
            int rc = 0;
            if (r == hybrid_p || r == hybrid_d) {
                rc = ZLMhybbaropt(env_, lp_, r == hybrid_p ? 'p' : 'd');
            } else {
                ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, ZLM_ALG_BARRIER);
                rc = ZLMqpopt(env_, lp_);
                ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 0);
            }
            ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, 0);
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            const double z = objective();
            EXPECT_LE(rel(z, model.objective()), 1e-9);
            EXPECT_LE(rel(z, simplex[0]), 1e-8);
            EXPECT_LE(rel(z, simplex[1]), 1e-8);
            qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
            // The barrier's point lies on its bounds: the crossover basis
            // is optimal as built or within a pivot or two.
            EXPECT_LE(ZLMgetitcnt(env_, lp_), 2);
            EXPECT_GT(ZLMgetbaritcnt(env_, lp_), 0);
        }
    }
}

// Two runs at one thread count repeat exactly; at 1, 2 and 8 threads the
// status and objective agree.
TEST_F(qp_crossover_test, RunsRepeatAndAgreeAcrossThreadCounts) {
    const big_qp model(300, 90, 6);
    struct outcome {
        int status = 0, iterations = 0;
        double objective = 0.0, ticks = 0.0;
        long long pushes = 0, dual_pushes = 0;
    };
    auto run = [&](int threads) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "generated");
        load_big(model);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        double t0 = 0.0, t1 = 0.0;
        ZLMgetdettime(env_, &t0);
        EXPECT_EQ(ZLMhybbaropt(env_, lp_, 'p'), 0);
        ZLMgetdettime(env_, &t1);
        outcome o;
        o.status = ZLMgetstat(env_, lp_);
        ZLMgetobjval(env_, lp_, &o.objective);
        o.iterations = ZLMgetitcnt(env_, lp_);
        o.pushes = ZLMgetcrossppushcnt(env_, lp_);
        o.dual_pushes = ZLMgetcrossdpushcnt(env_, lp_);
        o.ticks = t1 - t0;
        return o;
    };
    const outcome a = run(2), b = run(2);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(std::memcmp(&a.objective, &b.objective, sizeof(double)), 0);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.pushes, b.pushes);
    EXPECT_EQ(a.dual_pushes, b.dual_pushes);
    EXPECT_EQ(a.ticks, b.ticks);
    for (int threads : {1, 2, 8}) {
        const outcome o = run(threads);
        EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL) << threads;
        EXPECT_LE(rel(o.objective, model.objective()), 1e-8) << threads;
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
