// BQP and RLT cuts of linearised nonconvex QPs (optimality target 3), end
// to end: generated binary quadratic programs (their products kept as
// product columns) and concave and bilinear box QPs reach the optimum of
// an enumeration of their points or vertices with both families adding
// cuts; every answer is checked against the model independently, and two
// runs repeat cuts, nodes and ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/quadratic/qp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using namespace qp_test;

// Cross terms only (zero diagonal): the objective is linear in each
// column, so a vertex of the box holds the optimum.
qp_model bilinear_box(int n, std::uint64_t seed) {
    qp_model m = binary_qp(n, seed, false);
    m.binary = false;
    return m;
}

// A concave objective: -D plus a small symmetric part, diagonally
// dominant, with a linear part pulling the columns apart.
qp_model concave_box(int n, std::uint64_t seed) {
    lcg g{seed};
    qp_model m;
    m.n = n;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) m.c[static_cast<std::size_t>(i)] = std::floor(g.next() * 21) - 10 + 0.5 * n;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = std::floor(g.next() * 9) - 4;
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = v;
        }
    for (int i = 0; i < n; ++i) m.q[static_cast<std::size_t>(i * n + i)] = -4.0 * n;
    return m;
}

class QuadraticCuts : public product_columns_test {
protected:
    qp_answer solve(const qp_model& m) { return solve_qp_model(env_, m); }
    static void check(const qp_model& m, const qp_answer& a, double best) { check_qp_answer(m, a, best); }
};

// Binary programs and bilinear box programs, some with pair rows
// x_2k + x_2k+1 <= 1, and concave box programs: each reaches the
// enumeration optimum; BQP cuts are added on all three families and RLT
// cuts on the programs with rows. The root's envelope rows once came into
// the root LP twice, which filled the cut room and hid every cut the
// first round found from the count.
TEST_F(QuadraticCuts, FamiliesCutAndReachTheEnumerationOptimum) {
    struct Case {
        const char* family;
        qp_model model;
    };
    const Case cases[] = {
        {"binary", binary_qp(14, 11, false)},
        {"binary", binary_qp(14, 12, true)},
        {"binary", binary_qp(16, 13, false)},
        {"binary", binary_qp(16, 14, true)},
        {"binary", paired(binary_qp(14, 41, false))},
        {"bilinear", bilinear_box(14, 21)},
        {"bilinear", bilinear_box(16, 22)},
        {"bilinear", paired(bilinear_box(14, 42))},
        {"concave", concave_box(12, 31)},
        {"concave", concave_box(14, 32)},
        {"concave", paired(concave_box(12, 43))},
    };
    int binary_bqp = 0, bilinear_bqp = 0, concave_bqp = 0, rlt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.model.n);
        const double best = c.model.enumerate();
        const qp_answer a = solve(c.model);
        check(c.model, a, best);
        rlt += a.rlt;
        if (std::string(c.family) == "binary") binary_bqp += a.bqp;
        if (std::string(c.family) == "bilinear") bilinear_bqp += a.bqp;
        if (std::string(c.family) == "concave") concave_bqp += a.bqp;
    }
    EXPECT_GT(binary_bqp, 0);
    EXPECT_GT(bilinear_bqp, 0);
    EXPECT_GT(concave_bqp, 0);
    EXPECT_GT(rlt, 0);
}

// RLT multiplies a row by a column only when the column's products cover
// nearly the whole row (at least 0.9 of its entries, at most 5 short), so
// that the product row is over product columns rather than over bounds. A
// binary program with a cardinality row and every cross term gets RLT
// cuts; with a third of its cross terms, as on the generated bench models,
// no row is a candidate and RLT rightly gives none. Without a row only the
// McCormick rows are left, whose products the bounds already imply. BQP
// cuts are off, so that the LP point they would mend is left to RLT.
TEST_F(QuadraticCuts, RltTakesTheRowsAColumnsProductsCover) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, -1), 0);
    struct Case {
        double density;
        bool row;
        bool cuts;
    } const cases[] = {{1.0, true, true}, {0.3, true, false}, {1.0, false, false}};
    for (const Case& c : cases) {
        int rlt = 0;
        for (std::uint64_t seed : {51u, 52u, 53u}) {
            SCOPED_TRACE(testing::Message() << c.density << " " << c.row << " " << seed);
            const qp_model m = binary_qp(12, seed, c.row, c.density);
            const qp_answer a = solve(m);
            check(m, a, m.enumerate());
            rlt += a.rlt;
        }
        if (c.cuts) EXPECT_GT(rlt, 0) << c.density;
        else EXPECT_EQ(rlt, 0) << c.density << " " << c.row;
    }
}

// Two runs repeat their cuts, nodes and ticks; with both families off the
// same program takes more nodes or as many, and reaches the same optimum.
TEST_F(QuadraticCuts, RunsRepeatAndCutsOffStillSolve) {
    const qp_model m = binary_qp(16, 14, true);
    const double best = m.enumerate();
    const qp_answer a = solve(m), b = solve(m);
    check(m, a, best);
    EXPECT_GT(a.bqp, 0);
    EXPECT_EQ(a.bqp, b.bqp);
    EXPECT_EQ(a.rlt, b.rlt);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.x, b.x);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, -1), 0);
    const qp_answer off = solve(m);
    check(m, off, best);
    EXPECT_EQ(off.bqp, 0);
    EXPECT_EQ(off.rlt, 0);
    EXPECT_GE(off.nodes, a.nodes);
}

// A binary program of 36 columns whose root cuts lead the node LPs into
// dual simplex ends that are infeasible with the primal flag still set:
// reading their values failed with 1217 and ended the search with no
// answer. With the cuts on and off it reaches the same optimum, the cuts
// with fewer nodes.
TEST_F(QuadraticCuts, LargerBinaryProgramEndsOptimalWithAndWithoutCuts) {
    const qp_model m = binary_qp(36, 4, false);
    const qp_answer on = solve(m);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, -1), 0);
    const qp_answer off = solve(m);
    check_qp_answer(m, off, off.obj);
    check_qp_answer(m, on, off.obj);
    EXPECT_GT(on.bqp, 0);
    EXPECT_LT(on.nodes, off.nodes);
}

// Stopped after the root, the cuts raise its bound on a binary program
// and a bilinear and a concave box program with rows, each bound staying
// at or below the optimum.
TEST_F(QuadraticCuts, RootCutsRaiseTheRootBound) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0), 0);
    for (const qp_model& m : {binary_qp(16, 14, true), paired(bilinear_box(14, 42)), paired(concave_box(12, 43))}) {
        SCOPED_TRACE(m.n);
        const double best = m.enumerate();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, 0), 0);
        const qp_answer on = solve(m);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, -1), 0);
        const qp_answer off = solve(m);
        EXPECT_GT(on.bqp + on.rlt, 0);
        EXPECT_GT(on.bound, off.bound + 1e-6);
        EXPECT_LE(on.bound, best + 1e-6 * (1 + std::fabs(best)));
    }
}

// Four threads: every worker's state separates on its own copy of the
// polytope's problem, and the answer is the enumeration optimum.
TEST_F(QuadraticCuts, FourThreadsReachTheEnumerationOptimum) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, 2), 0);
    for (const qp_model& m : {binary_qp(16, 14, true), paired(bilinear_box(14, 42)), paired(concave_box(12, 43))}) {
        SCOPED_TRACE(m.n);
        check(m, solve(m), m.enumerate());
    }
}

}  // namespace
}  // namespace zelmo
