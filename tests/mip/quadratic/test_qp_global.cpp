// Nonconvex QPs solved to global optimality (optimality target 3):
// generated binary quadratic programs against the enumeration of all
// their points, and concave box QPs against the enumeration of their
// vertices. Every answer is checked independently: bounds, integrality,
// rows, and the objective recomputed from the original Q.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mip/mip_records.hpp"
#include "mip/quadratic/qlin.hpp"
#include "mip/quadratic/qp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using namespace qp_test;

// A concave objective: Q = -D - small symmetric part that keeps it
// negative definite (diagonally dominant).
qp_model concave_box(int n, std::uint64_t seed, bool sparse = false) {
    lcg g{seed};
    qp_model m;
    m.n = n;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) m.c[static_cast<std::size_t>(i)] = std::floor(g.next() * 11) - 2;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = sparse ? std::floor(g.next() * 3) - 1 : g.next() < 0.5 ? -1.0 : 1.0;
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = v;
        }
    for (int i = 0; i < n; ++i) m.q[static_cast<std::size_t>(i * n + i)] = -(n + 2);
    return m;
}

class QpGlobal : public quiet_env_test {
protected:
    void SetUp() override {
        quiet_env_test::SetUp();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    }
    qp_answer solve(const qp_model& m) { return solve_qp_model(env_, m); }
    static void check(const qp_model& m, const qp_answer& a, double best) { check_qp_answer(m, a, best); }
};

TEST_F(QpGlobal, BinaryQuadraticProgramsReachTheEnumerationOptimum) {
    struct Case {
        int n;
        std::uint64_t seed;
        bool row;
    } const cases[] = {{6, 1, false}, {8, 2, true}, {10, 3, false}, {12, 4, true}, {14, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const qp_model m = binary_qp(c.n, c.seed, c.row);
        const double best = m.enumerate();
        const qp_answer a = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
    }
}

// A concave QP over the box cut by sum x <= n/2, whose root point holds
// no product: the search divides it spatially to the best vertex; two
// runs repeat nodes and the answer.
TEST_F(QpGlobal, ConcaveQpsWithARowReachTheBestVertexAndRepeat) {
    for (int n : {4, 6}) {
        SCOPED_TRACE(n);
        qp_model m = concave_box(n, 200 + static_cast<std::uint64_t>(n));
        m.cap = n / 2;
        const double best = m.enumerate();
        const qp_answer a = solve(m), b = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.rlt, b.rlt);
        EXPECT_EQ(a.x, b.x);
    }
}

// The node steps of the linearised search run end to end, shown by their
// counts: concave QPs over the box cut by a row are divided spatially, and
// continuous ones carry the KKT problem whose complementarity reduction
// runs at their nodes; every answer is the best vertex.
TEST_F(QpGlobal, SpatialBranchingAndTheComplementarityReductionRunEndToEnd) {
    miqp_test_node_counts.clear();
    for (int n : {6, 8}) {
        for (std::uint64_t seed = 206; seed <= 209; ++seed) {
            SCOPED_TRACE(testing::Message() << n << " " << seed);
            qp_model m = concave_box(n, seed, true);
            m.cap = n / 2;
            const double best = m.enumerate();
            check(m, solve(m), best);
        }
    }
    EXPECT_GT(miqp_test_node_counts.spatial_branches.load(), 0);
    EXPECT_GT(miqp_test_node_counts.complementarity_runs.load(), 0);
    EXPECT_GT(miqp_test_node_counts.complementarity_rows.load(), 0);
}

// Concave QPs with some cross terms absent and a row: node presolve once
// cut off the spatial children holding the best vertex, and the children
// once took the guessed rise of the objective as their bound.
TEST_F(QpGlobal, SparseConcaveQpsWithARowReachTheBestVertex) {
    for (int n : {6, 8}) {
        for (std::uint64_t seed = 206; seed <= 220; ++seed) {
            SCOPED_TRACE(testing::Message() << n << " " << seed);
            qp_model m = concave_box(n, seed, true);
            m.cap = n / 2;
            const double best = m.enumerate();
            const qp_answer a = solve(m);
            EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
            check(m, a, best);
        }
    }
}

// Integer columns in [0, 3] with an indefinite Q and a row: the product
// columns of integer factors, against the whole grid.
TEST_F(QpGlobal, IntegerNonconvexQpsReachTheGridOptimum) {
    for (std::uint64_t seed = 300; seed < 306; ++seed) {
        SCOPED_TRACE(seed);
        qp_model m = binary_qp(4, seed, false);
        m.top = 3;
        m.cap = 6;
        const double best = m.enumerate();
        const qp_answer a = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
    }
}

// Integer factors in [0, 2] and [0, 3], with and without rows: their
// optima lie inside the factors' ranges, where the root envelopes are not
// exact. A node whose only wrong product had a fixed factor once found no
// column to split and was dropped with the optimum (-10 for -13 at n 4,
// [0, 2], seed 330), and the LDL rewriting they took before ended below
// the optimum too (-16 for -20 at n 5, [0, 2], seed 301).
TEST_F(QpGlobal, IntegerFactorsInsideTheirRangesReachTheGridOptimum) {
    for (int n : {4, 5})
        for (int top : {2, 3})
            for (std::uint64_t seed = 300; seed < 340; ++seed) {
                SCOPED_TRACE(testing::Message() << n << " " << top << " " << seed);
                qp_model m = binary_qp(n, seed, seed % 2 == 0);
                m.top = top;
                if (seed % 3 == 0) m.cap = top * n / 2;
                const double best = m.enumerate();
                check(m, solve(m), best);
            }
}

// Half binary, half continuous columns in [0, 1] with a bilinear
// objective and no row: the optimum is at a vertex of the box, so the
// enumeration of the 0-1 points finds it. Integral node points are
// completed by the incumbent polish, which solves the continuous part. On
// the larger programs with a row, candidates whose products do not hold
// reach the polish: the counts show them repaired, their continuous parts
// solved and some improved.
TEST_F(QpGlobal, MixedBinaryAndContinuousBilinearProgramsReachTheVertexOptimum) {
    struct Case {
        int n;
        std::uint64_t seed;
        bool row;
    };
    std::vector<Case> cases;
    for (int n : {6, 8, 10})
        for (std::uint64_t seed = 400; seed < 404; ++seed) cases.push_back({n, seed, false});
    for (const Case c : {Case{12, 401, true}, Case{12, 402, true}, Case{16, 402, true}}) cases.push_back(c);
    qlin_test_polishes.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.seed << " " << c.row);
        qp_model m = binary_qp(c.n, c.seed, c.row, 0.7);
        m.continuous_from = c.n / 2;
        const double best = m.enumerate();
        check(m, solve(m), best);
    }
    EXPECT_GT(qlin_test_polishes.calls.load(), 0);
    EXPECT_GT(qlin_test_polishes.repaired.load(), 0);
    EXPECT_GT(qlin_test_polishes.solved.load(), 0);
    EXPECT_GT(qlin_test_polishes.improved.load(), 0);
    EXPECT_LE(qlin_test_polishes.improved.load(), qlin_test_polishes.solved.load());
    EXPECT_LE(qlin_test_polishes.solved.load(), qlin_test_polishes.repaired.load());
}

// Every square of a binary program or a concave box QP goes to a product
// column, so no convex part of Q is left and the node relaxations are LPs.
// They were QPs with an empty Q, solved by the QP simplex, whose warm
// starts after cut rounds ended "non-optimal" at nearly every node of a
// 120-binary program, so that its bound never moved.
struct node_types {
    int solves = 0, quadratic = 0, faults = 0;
};

int count_node_type(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* t = static_cast<node_types*>(handle);
    ZLMLPptr nodelp = nullptr;
    if (ZLMgetcallbacknodelp(env, cbdata, wherefrom, &nodelp) != 0 || nodelp == nullptr) {
        ++t->faults;
    } else {
        ++t->solves;
        if (ZLMgetprobtype(env, nodelp) != ZLMPROB_NODELP) ++t->quadratic;
    }
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

TEST_F(QpGlobal, NodeRelaxationsWithoutAConvexRemainderAreLps) {
    const qp_model models[] = {binary_qp(12, 4, true), binary_qp(14, 5, false), concave_box(5, 105)};
    for (const qp_model& m : models) {
        SCOPED_TRACE(m.n);
        node_types t;
        ASSERT_EQ(ZLMsetsolvecallbackfunc(env_, count_node_type, &t), 0);
        const double best = m.enumerate();
        const qp_answer a = solve(m);
        ASSERT_EQ(ZLMsetsolvecallbackfunc(env_, nullptr, nullptr), 0);
        check(m, a, best);
        EXPECT_GT(t.solves, 0);
        EXPECT_EQ(t.quadratic, 0);
        EXPECT_EQ(t.faults, 0);
    }
}

TEST_F(QpGlobal, ConcaveBoxQpsReachTheBestVertex) {
    for (int n : {3, 5, 7}) {
        SCOPED_TRACE(n);
        const qp_model m = concave_box(n, 100 + static_cast<std::uint64_t>(n));
        const double best = m.enumerate();
        const qp_answer a = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
    }
}

// Maximised indefinite QPs whose searches reach nodes where the products
// miss slightly: by more than their tolerance while their weight in the
// objective stays under the spatial score's threshold (such a node was
// dropped undivided, and on two threads 20.799738 was proved "optimal"
// where the optimum is 20.813788), or by less than their tolerance while
// their weight in the objective passes the gap asked for (such a node was
// closed at its point, 4.279990685 against the optimum 4.279999121).
// Active-set enumeration gives the optima.
struct dense_max_qp {
    const char* what;
    std::vector<double> c, lb, ub;
    std::vector<std::vector<double>> q, a;  // symmetric q, rows of a
    std::string sense;
    std::vector<double> rhs;
    double optimum;
    bool without_heuristics = false;  // also solved with the heuristics off
    // Rows and bounds are held this close, and the value may pass the
    // optimum by this much (a maximum); both are tight for the answers at
    // a vertex, and the feasibility tolerance's own room where the search
    // settles a node at a polished point inside it.
    double feasibility = 1e-9;
    double beyond = 5e-7;
};

TEST_F(QpGlobal, NodesWithSlightlyWrongProductsAreNeitherDroppedNorClosedEarly) {
    const double h = 0.5;
    const dense_max_qp cases[] = {
        {"products off beyond their tolerance",
         {1.5, -2.125, 0.625, 1.375, -0.5},
         {0.25, -2.75, -1, -0.375, 0},
         {4, 0.875, 0.125, -0.375, 3.375},
         {{-1.9243981338765177, h * 0.35195767603528066, h * 0.71875, h * -3.65625, h * 2.8781614082822453},
          {h * 0.35195767603528066, 0.025139834002520046, 0, 0, h * 0.40223734404032074},
          {h * 0.71875, 0, -0.203125, h * 1.84375, h * 0.1875},
          {h * -3.65625, 0, h * 1.84375, -4.203125, h * -0.8125},
          {h * 2.8781614082822453, h * 0.40223734404032074, h * 0.1875, h * -0.8125, 1.546449376161283}},
         {{0, 0, 1.875, 0.25, 0.25}, {0, -1.25, 2.625, -2.625, 0}},
         "GL",
         {-0.9207215152951783, 2.6340888737968964},
         20.813788165},
        {"products within their tolerance, objective beyond the gap",
         {-0.75, -0.25, -2.625, 0},
         {-0.125, 0, -1.75, 0},
         {1.625, 1.625, -0.375, 0.8969412420516101},
         {{-1.1799834414606503, h * -5.6400331170786995, h * -7, 0},
          {h * -5.6400331170786995, 2.8200165585393497, 0, 0},
          {h * -7, 0, -3.0625, 0},
          {0, 0, 0, 0}},
         {{-2, 0, 1.875, -1}},
         "E",
         {-4.628274992323855},
         4.279999121},
        // A heuristic's point held its products but stood 2.6e-6 over the
        // second row, 1.5e-6 above the optimum in value, and was proved
        // optimal.
        {"a heuristic's point over a row by more than the tolerance",
         {0.875, -1.125, 1.25, 1.5, -1.625},
         {-1.75, -2.375, -1.875, -1.625, -0.875},
         {0.25, 0.75, -0.5, -1.625, 1.875},
         {{-0.25, 0, 0, 0, 0},
          {0, 1.0024274425349202, h * -2.0048548850698404, 0, h * 1.1456313628970518},
          {0, h * -2.0048548850698404, 0.8774274425349202, 0, h * -1.1456313628970518},
          {0, 0, 0, 0, 0},
          {0, h * 1.1456313628970518, h * -1.1456313628970518, 0, 0.32732324654201483}},
         {{-2.375, -3, -1.375, 1.375, 0}, {2.125, -2.875, 1.125, 2.625, 1.75}, {1.25, 2.125, 0, -1.125, 1.875}},
         "GLE",
         {7.338782070487694, -0.6448697624866424, -3.892022701070253},
         -0.4681805961,
         true,
         1e-6,
         5e-6},
        // The optimum holds the third column at its lower bound; the
        // relaxations held it
        // 1.9e-7 inside, a product column 3e-7 over its bound, at every
        // child, until the box was too narrow to split and the node was
        // dropped: the search ended 1e-6 below the optimum with the
        // heuristics on, at -0.70 without them.
        {"a node too narrow to divide whose products miss within the tolerance",
         {1.875, 0, -1.75, 0},
         {-2.5, -2.875, -0.125, 0},
         {-0.25, 0.375, 1.75, 1.3621867908867178},
         {{-1.265625, 0, h * 1.96875, 0},
          {0, 0.31382882884952973, h * 2.510630630796238, 0},
          {h * 1.96875, h * 2.510630630796238, 3.3806362615924757, 0},
          {0, 0, 0, 0}},
         {{1.25, 2.75, 0, 0}, {3, 0.5, 0, -1}},
         "GE",
         {-6.390446290823007, -3.835845866900025},
         0.303358100926,
         true},
        // The relaxation of the node holding the optimum, solved under
        // scaling, missed the equality by 4.6e-6 with every product
        // holding: its point was refused, no product missed, no integer
        // column was left to split, and the search ended in error 3019
        // (with the heuristics on and off, at one and two threads).
        {"a node whose relaxation misses a row only in the problem's own units",
         {0.125, -1.875, 1.125, 2},
         {-1, -2.375, 0.125, 0.625},
         {2.875, -0.75, 1.125, 1.75},
         {{-2.7679596013129917, h * 1.9281615947480328, h * 1.5, h * 0.25},
          {h * 1.9281615947480328, 1.9281615947480328, 0, 0},
          {h * 1.5, 0, -3.015625, h * 0.0625},
          {h * 0.25, 0, h * 0.0625, -0.1875}},
         {{2.625, 2.125, 0, 2.375}},
         "E",
         {-2.4240930912072938},
         13.85968349,
         true,
         1e-6},
    };
    for (const dense_max_qp& m : cases) {
        const int n = static_cast<int>(m.c.size()), rows = static_cast<int>(m.rhs.size());
        std::vector<int> beg(n), cnt(n), ind, qbeg(n), qcnt(n), qind;
        std::vector<double> val, qval;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < rows; ++i)
                if (m.a[i][j] != 0) ind.push_back(i), val.push_back(m.a[i][j]);
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
            qbeg[j] = static_cast<int>(qind.size());
            for (int i = 0; i < n; ++i)
                if (m.q[i][j] != 0) qind.push_back(i), qval.push_back(m.q[i][j]);
            qcnt[j] = static_cast<int>(qind.size()) - qbeg[j];
        }
        ind.push_back(0), val.push_back(0);
        for (const auto& [threads, heuristics] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{1, -1}}) {
            if (heuristics != 0 && !m.without_heuristics) continue;
            SCOPED_TRACE(testing::Message() << m.what << ", threads " << threads << ", heuristics " << heuristics);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_HEURFREQ, heuristics), 0);
            ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9), 0);
            ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9), 0);
            int status = 0;
            ZLMLPptr lp = ZLMcreateprob(env_, &status, "slight");
            ASSERT_NE(lp, nullptr);
            ASSERT_EQ(ZLMcopylp(env_, lp, n, rows, ZLM_MAX, m.c.data(), m.rhs.data(), m.sense.data(), beg.data(),
                                cnt.data(), ind.data(), val.data(), m.lb.data(), m.ub.data(), nullptr),
                      0);
            ASSERT_EQ(ZLMcopyquad(env_, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
            ASSERT_EQ(ZLMqpopt(env_, lp), 0);
            const int stat = ZLMgetstat(env_, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            std::vector<double> x(n);
            double obj = 0;
            ASSERT_EQ(ZLMgetx(env_, lp, x.data(), 0, n - 1), 0);
            ASSERT_EQ(ZLMgetobjval(env_, lp, &obj), 0);
            ZLMfreeprob(env_, &lp);
            double z = 0;
            for (int i = 0; i < n; ++i) {
                EXPECT_GE(x[i], m.lb[i] - m.feasibility);
                EXPECT_LE(x[i], m.ub[i] + m.feasibility);
                z += m.c[i] * x[i];
                for (int j = 0; j < n; ++j) z += 0.5 * x[i] * m.q[i][j] * x[j];
            }
            for (int i = 0; i < rows; ++i) {
                double v = 0;
                for (int j = 0; j < n; ++j) v += m.a[i][j] * x[j];
                if (m.sense[i] != 'L') {
                    EXPECT_GE(v, m.rhs[i] - m.feasibility) << "row " << i << ", short by " << m.rhs[i] - v;
                }
                if (m.sense[i] != 'G') {
                    EXPECT_LE(v, m.rhs[i] + m.feasibility) << "row " << i << ", over by " << v - m.rhs[i];
                }
            }
            EXPECT_NEAR(z, obj, 1e-7);
            EXPECT_GE(obj, m.optimum - 5e-7);
            EXPECT_LE(obj, m.optimum + m.beyond);
        }
    }
}

// With the heuristics off the search alone must find the optimum of the
// row-tolerance model above: its nodes' misses came to lie only on factors
// 9e-6 and 8e-6 wide, narrower than the spatial rule splits, the node got
// no child and went with the optimum (status 103 on a feasible model);
// settled at its point instead, that point stood 2.6e-6 over a row once
// carried back (status 115). The answer is held to the rows at the
// feasibility tolerance and to the optimum within the slack it allows.
TEST_F(QpGlobal, NodesWhoseMissesLieOnNarrowFactorsAreDividedNotDropped) {
    const double h = 0.5;
    const std::vector<double> c{0.875, -1.125, 1.25, 1.5, -1.625}, lb{-1.75, -2.375, -1.875, -1.625, -0.875},
        ub{0.25, 0.75, -0.5, -1.625, 1.875}, rhs{7.338782070487694, -0.6448697624866424, -3.892022701070253};
    const std::vector<std::vector<double>> q{
        {-0.25, 0, 0, 0, 0},
        {0, 1.0024274425349202, h * -2.0048548850698404, 0, h * 1.1456313628970518},
        {0, h * -2.0048548850698404, 0.8774274425349202, 0, h * -1.1456313628970518},
        {0, 0, 0, 0, 0},
        {0, h * 1.1456313628970518, h * -1.1456313628970518, 0, 0.32732324654201483}};
    const std::vector<std::vector<double>> a{
        {-2.375, -3, -1.375, 1.375, 0}, {2.125, -2.875, 1.125, 2.625, 1.75}, {1.25, 2.125, 0, -1.125, 1.875}};
    const std::string sense = "GLE";
    const double optimum = -0.4681805961, tol = 1e-6;
    const int n = 5, rows = 3;
    std::vector<int> beg(n), cnt(n), ind, qbeg(n), qcnt(n), qind;
    std::vector<double> val, qval;
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        for (int i = 0; i < rows; ++i)
            if (a[i][j] != 0) ind.push_back(i), val.push_back(a[i][j]);
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
        qbeg[j] = static_cast<int>(qind.size());
        for (int i = 0; i < n; ++i)
            if (q[i][j] != 0) qind.push_back(i), qval.push_back(q[i][j]);
        qcnt[j] = static_cast<int>(qind.size()) - qbeg[j];
    }
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_HEURFREQ, 0), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 1e-9), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPAGAP, 1e-9), 0);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "narrow");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMcopylp(env_, lp, n, rows, ZLM_MAX, c.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        ASSERT_EQ(ZLMcopyquad(env_, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        ASSERT_EQ(ZLMqpopt(env_, lp), 0);
        const int stat = ZLMgetstat(env_, lp);
        std::vector<double> x(n);
        double obj = 0;
        const int xrc = ZLMgetx(env_, lp, x.data(), 0, n - 1), orc = ZLMgetobjval(env_, lp, &obj);
        ZLMfreeprob(env_, &lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        ASSERT_EQ(xrc, 0);
        ASSERT_EQ(orc, 0);
        double z = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(x[i], lb[i] - tol * (1 + std::fabs(lb[i])));
            EXPECT_LE(x[i], ub[i] + tol * (1 + std::fabs(ub[i])));
            z += c[i] * x[i];
            for (int j = 0; j < n; ++j) z += 0.5 * x[i] * q[i][j] * x[j];
        }
        for (int i = 0; i < rows; ++i) {
            double v = 0;
            for (int j = 0; j < n; ++j) v += a[i][j] * x[j];
            const double allowed = tol * (1 + std::fabs(rhs[i]));
            if (sense[i] != 'L') {
                EXPECT_GE(v, rhs[i] - allowed) << "row " << i;
            }
            if (sense[i] != 'G') {
                EXPECT_LE(v, rhs[i] + allowed) << "row " << i;
            }
        }
        EXPECT_NEAR(z, obj, 1e-7);
        // No worse than the optimum; better only by the rows' slack.
        EXPECT_GE(obj, optimum - 5e-7);
        EXPECT_LE(obj, optimum + 1e-5);
    }
}

}  // namespace
}  // namespace zelmo
