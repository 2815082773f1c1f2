// The divisors and lattice entries the parallel-column passes lean on.
#include <cmath>
#include <vector>

#include "mip/value_lattice.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using LatticeUnits = PresolveTest;

// Each table pins one helper. For the divisor and unit helpers a result of 0 means that no common
// step was found, so callers must test for it before dividing.
TEST_F(LatticeUnits, CoefficientDivisorsAndCommonUnits) {
    // Signs do not matter: 4, 6 and -10 give 2. Fractions can be handled as whole numbers of
    // 300ths: 0.1 and 0.25 are 30 and 75 of them, with common divisor 15, so the result is 15 /
    // 300 = 0.05. The tolerance decides how far a value may lie from a multiple, as for 2 *
    // sqrt(2) + 1e-4 at 0.02.
    struct gcd_case {
        const char* what;
        std::vector<double> values;
        double tol, want;
    } gcds[] = {
        {"whole values", {4, 6, -10}, 0.02, 2},
        {"thirds exactly", {1.0 / 3, 2.0 / 3, 1}, 0.02, 1.0 / 3},
        // A leading zero cannot seed the integer Euclid; later zeros are skipped.
        {"leading zero", {0, 2.5, 5}, 0.02, 0},
        {"leading zero, whole", {0, 4, 6}, 1e-10, 0},
        {"later zero skipped", {4, 0, 6}, 1e-10, 2},
        {"halves as 300ths", {0.5, 1.5, 2.5}, 1e-10, 0.5},
        {"300ths", {0.1, 0.25}, 1e-10, 0.05},
        {"repeated", {2, 4, 4, 2}, 1e-10, 2},
        {"equal magnitudes", {3, -3, 3}, 1e-10, 3},
        {"too large for the integer Euclid", {1, 1e10}, 1e-10, 0},
        {"real Euclid", {std::sqrt(2.0), 2 * std::sqrt(2.0)}, 1e-10, std::sqrt(2.0)},
        {"real step too small", {1e-5, 3e-5}, 1e-10, 0},
        {"real, zero tolerance, no common step", {1, std::sqrt(3.0)}, 0, 0},
        {"near multiples by Euclid", {std::sqrt(2.0), 2 * std::sqrt(2.0) + 1e-4}, 0.02, std::sqrt(2.0)},
        {"no divisor", {1, std::sqrt(2.0)}, 1e-6, 0},
        {"empty", {}, 0.02, 0},
    };
    for (const gcd_case& c : gcds) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(mpre_coef_gcd(static_cast<std::int64_t>(c.values.size()), c.values.data(), nullptr, c.tol),
                    c.want, 1e-9);
    }
    // The order of the arguments matters when one is zero: (1, 0) gives 1, but (0, 1) gives 0.
    struct unit_case {
        double a, b, want;
    } units[] = {
        // (1, 0) is the pair {1, 0}: the zero after the first value is skipped.
        {1, 2.5, 0.5}, {1, -2, 1}, {1, 1 + 1e-12, 1}, {1, 1.0 / 3, 1.0 / 3}, {1, 0, 1}, {0, 1, 0}, {6, 4, 2},
    };
    for (const unit_case& c : units) {
        SCOPED_TRACE(c.b);
        EXPECT_NEAR(mpre_common_unit(c.a, c.b, 0.01), c.want, 1e-9);
    }
    EXPECT_EQ(mpre_lcm2(4, 6, 1e-10), 12);
    EXPECT_EQ(mpre_lcm2(0, 6, 1e-10), 0);
    // The result lies in [0, step), for negative offsets too: -1 with step 3 gives 2. An offset
    // within rounding of a multiple becomes 0, so 5.99999999999999 with step 2 does not give a
    // value just under 2.
    struct reduce_case {
        double offset, step, want;
    } reduces[] = {{7, 2, 1}, {6.0000000000001, 2, 0}, {5.99999999999999, 2, 0}, {-1, 3, 2}};
    for (const reduce_case& c : reduces) {
        SCOPED_TRACE(c.offset);
        EXPECT_DOUBLE_EQ(mpre_lattice_reduce(c.offset, c.step), c.want);
        // Both helpers must agree on these inputs.
        EXPECT_DOUBLE_EQ(mpre_frac_mod(c.offset, c.step), c.want);
    }
}

// The step is a common unit of the expression's values, and the integral flag says whether those
// values are whole numbers. The two are separate results: 0.5x is not integral but still has step
// 0.5, while an expression without terms is integral with step 0.
TEST_F(LatticeUnits, ExpressionIntegrality) {
    struct expr_case {
        const char* what;
        std::vector<int> ind;
        std::vector<double> val;
        std::vector<int> q1, q2;
        std::vector<double> qv;
        int integral;
        double step;
    } cases[] = {
        {"2x + 4y over binaries", {0, 1}, {2, 4}, {}, {}, {}, 1, 2},
        {"0.5x", {0}, {0.5}, {}, {}, {}, 0, 0.5},
        {"tiny continuous coefficient ignored", {0, 2}, {3, 1e-11}, {}, {}, {}, 1, 3},
        {"continuous column", {0, 2}, {3, 1}, {}, {}, {}, 0, 0},
        {"no terms", {}, {}, {}, {}, {}, 1, 0},
        {"diagonal term halved", {0}, {4}, {1, 0}, {1, 1}, {6, 2}, 1, 1},
        {"quadratic on a continuous column", {0}, {4}, {0}, {2}, {2}, 0, 0},
    };
    // Column 0 is binary, 1 is integer and 2 is continuous; the index lists in the table refer to
    // these. In the diagonal case the product of column 1 with itself counts as 6 / 2 = 3, so
    // together with the linear 4 the step drops to 1; without halving, 4, 6 and 2 would give 2.
    const char ctype[] = {'B', 'I', 'C'};
    for (const expr_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1, a value no case expects, exposes an output that the call leaves
        // unwritten.
        int integral = -1;
        double step = -1;
        ASSERT_EQ(mpre_expr_integrality(env_, static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(),
                                        static_cast<std::int64_t>(c.qv.size()), c.q1.data(), c.q2.data(),
                                        c.qv.data(), ctype, &integral, &step),
                  0);
        EXPECT_EQ(integral, c.integral);
        EXPECT_DOUBLE_EQ(step, c.step);
    }
}

// Column j keeps its step in entries[2j] and its offset in entries[2j + 1], so its values are
// offset + k * step. A step of 0 means that nothing is known, as for a continuous column; a plain
// integer column has (1, 0).
TEST_F(LatticeUnits, ResizeResetAndNormalize) {
    value_lattice* l = nullptr;
    ASSERT_EQ(mpre_lattice_create(env_, 2, "CI", &l), 0);
    ASSERT_EQ(mpre_lattice_resize(env_, l, 5), 0);
    EXPECT_EQ(l->n, 5);
    for (int j = 2; j < 5; ++j) EXPECT_EQ(l->entries[2 * j], 0.0);
    mpre_lattice_reset_entry(l, 2, 'I');
    EXPECT_EQ(l->entries[4], 1.0);
    mpre_lattice_reset_entry(l, 9, 'I');  // out of range: nothing
    l->entries[6] = 2.0;                   // step 2, offset 1 stays
    l->entries[7] = 1.0;
    l->entries[8] = 0.5;                   // a half step on an integer goes
    // Column 3 holds the odd integers (2, 1) and is kept, since these are integral already. Column
    // 4 with step 0.5 is narrowed to step 1 because its type is integer.
    mpre_lattice_normalize(env_, l, "CIIII");
    EXPECT_EQ(l->entries[0], 0.0);
    EXPECT_EQ(l->entries[6], 2.0);
    EXPECT_EQ(l->entries[7], 1.0);
    EXPECT_EQ(l->entries[8], 1.0);
    EXPECT_EQ(l->entries[9], 0.0);
    // A missing lattice counts as success, so callers need not check for one first.
    EXPECT_EQ(mpre_lattice_resize(env_, nullptr, 3), 0);
    mpre_lattice_free(env_, &l);
    EXPECT_EQ(l, nullptr);
}

// A meet narrows the current pair (c, e) by a second pair (a, b). With both offsets 0 the steps
// combine to their least common multiple, 2 and 3 giving 6. With (2, 0) and (3, 1) the larger step
// is kept as it is: the common values 4, 10, 16 all lie in (3, 1), so the result is coarser than
// it could be but loses none of them.
TEST_F(LatticeUnits, MeetTable) {
    struct meet_case {
        const char* what;
        double c, e, a, b;
        double step, offset;
        int changed, conflict;
    } cases[] = {
        {"none with (3, 1)", 0, 0, 3, 1, 3, 1, 1, 0},
        {"(2, 0) with (3, 0): lcm", 2, 0, 3, 0, 6, 0, 1, 0},
        {"(2, 0) with (3, 1): larger step", 2, 0, 3, 1, 3, 1, 1, 0},
        {"equal steps, other offset", 1, 0, 1, 0.5, 1, 0, 0, 0},
        {"nearly equal steps: conflict", 1, 0, 1.00000000001, 0.5, 1, 0, 0, 1},
        {"tiny step ignored", 0, 0, 1e-5, 0, 0, 0, 0, 0},
        {"far offset ignored", 0, 0, 1, 200000, 0, 0, 0, 0},
        {"offset reduced", 0, 0, 3, 7, 3, 1, 1, 0},
        {"offset snapped", 0, 0, 1, 2.99999999995, 1, 0, 1, 0},
        {"finer new lattice inside", 6, 0, 3, 0, 6, 0, 0, 0},
        {"integrality: half step", 0.5, 0, 1, 0, 1, 0, 1, 0},
        {"integrality: odd integers stay", 2, 1, 1, 0, 2, 1, 0, 0},
        {"integrality: fractional step", 1.5, 0.5, 1, 0, 1, 0, 1, 0},
    };
    for (const meet_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper works on a bare array of pairs, so a single pair at index 0 is enough and no
        // value_lattice is needed.
        double entries[2] = {c.c, c.e};
        int changed = -1, conflict = -1;
        mpre_lattice_meet(env_, entries, 0, &changed, &conflict, c.a, c.b);
        EXPECT_DOUBLE_EQ(entries[0], c.step);
        EXPECT_DOUBLE_EQ(entries[1], c.offset);
        // The flag reports a real narrowing only: meeting (6, 0) with (3, 0) leaves it at 0,
        // because multiples of 6 are multiples of 3 already.
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(conflict, c.conflict);
    }
}

TEST_F(LatticeUnits, CloneCapacityQueriesAndRounding) {
    value_lattice* l = nullptr;
    ASSERT_EQ(mpre_lattice_create(env_, 3, "CII", &l), 0);
    l->entries[2] = 3;  // (3, 1)
    l->entries[3] = 1;
    double lo = 0, up = 10;
    // The values of (3, 1) are 1, 4, 7, 10, so the lower bound 0 moves up to 1 while 10 is already
    // on the lattice. Below, [2, 9] shrinks to [4, 7].
    mpre_lattice_round_bounds(l, 1, &lo, &up, 1e-5);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(up, 10);
    lo = 2;
    up = 9;
    mpre_lattice_round_bounds(l, 1, &lo, &up, 1e-5);
    EXPECT_EQ(lo, 4);
    EXPECT_EQ(up, 7);
    lo = -1e20;
    up = 5;
    mpre_lattice_round_bounds(l, 0, &lo, &up, 1e-5);  // no step: unchanged
    EXPECT_EQ(lo, -1e20);
    EXPECT_EQ(up, 5);
    EXPECT_EQ(mpre_lattice_round_down(l->entries, 1, 9, 1e-5), 7);
    // An infinite bound must stay at 1e20 and not be rounded to some large finite value.
    EXPECT_EQ(mpre_lattice_round_down(l->entries, 1, 1e20, 1e-5), 1e20);
    EXPECT_EQ(mpre_lattice_round_down(l->entries, 0, 2.5, 1e-5), 2.5);
    // Trivial means that the entry says no more than the column type could: step 0, or the plain
    // integers (1, 0). An index past the end counts as trivial too, and its step reads as 0.
    EXPECT_EQ(mpre_lattice_is_trivial(l, 0), 1);
    EXPECT_EQ(mpre_lattice_is_trivial(l, 1), 0);
    EXPECT_EQ(mpre_lattice_is_trivial(l, 2), 1);
    EXPECT_EQ(mpre_lattice_is_trivial(l, 7), 1);
    EXPECT_EQ(mpre_lattice_step(l, 1), 3);
    EXPECT_EQ(mpre_lattice_offset(l, 1), 1);
    EXPECT_EQ(mpre_lattice_step(l, 3), 0);
    value_lattice* copy = nullptr;
    ASSERT_EQ(mpre_lattice_clone(env_, &copy, l), 0);
    EXPECT_EQ(copy->n, 3);
    EXPECT_EQ(copy->entries[3], 1);
    // The clone owns its entries, so writing to it must not reach the source.
    copy->entries[3] = 2;
    EXPECT_EQ(l->entries[3], 1);
    // Shrinking only lowers the count; growing again clears the new entries.
    ASSERT_EQ(mpre_lattice_resize(env_, l, 1), 0);
    EXPECT_EQ(l->n, 1);
    EXPECT_EQ(l->capacity, 3);
    // The storage for column 1 still exists after shrinking, so the accessor has to check the
    // index against n and not against the capacity.
    EXPECT_EQ(mpre_lattice_step(l, 1), 0);
    ASSERT_EQ(mpre_lattice_resize(env_, l, 3), 0);
    EXPECT_EQ(l->entries[2], 0);
    EXPECT_EQ(l->capacity, 3);
    mpre_lattice_free(env_, &copy);
    mpre_lattice_free(env_, &l);
}

// Column 0 is replaced by an integer z0 with x0 = 0.25 + 0.5 z0. The row 2 x0 + x1 with right-hand
// side 7 becomes z0 + x1 with 7 - 0.5 = 6.5, and the bounds [0, 3] become [-0.5, 5.5], rounded
// inward to [0, 5]. Column 1 has (1, 0) and passes through unchanged.
TEST_F(LatticeUnits, RowsInStepVariablesAndBack) {
    value_lattice* l = nullptr;
    ASSERT_EQ(mpre_lattice_create(env_, 2, "CI", &l), 0);
    l->entries[0] = 0.5;  // x0 = 0.25 + 0.5 z0
    l->entries[1] = 0.25;
    const double lb[] = {0, 0}, ub[] = {3, 4}, x[] = {1.25, 2};
    const char types[] = {'C', 'I'};
    const std::int32_t ind[] = {0, 1};
    const double val[] = {2, 1};
    double lo[2], up[2], xo[2], vo[2], rhs = 0;
    char to[2];
    mpre_lattice_row_to_steps(l, lb, ub, types, x, 2, 7, ind, val, lo, up, to, xo, &rhs, vo, nullptr);
    EXPECT_EQ(lo[0], 0);  // ceil(0 - 0.5)
    EXPECT_EQ(up[0], 5);  // floor(6 - 0.5)
    // The continuous x0 turns into an integer column, because z0 counts whole steps.
    EXPECT_EQ(to[0], 'I');
    EXPECT_EQ(xo[0], 2);
    EXPECT_EQ(vo[0], 1);
    EXPECT_EQ(rhs, 6.5);
    EXPECT_EQ(to[1], 'I');
    EXPECT_EQ(vo[1], 1);
    // The cut z0 + x1 <= 6 back in x: 2 x0 + x1 <= 6.5.
    double cut[] = {1, 1};
    double cut_rhs = 6;
    // Coefficients and right-hand side are rewritten in place. From z0 = 2 x0 - 0.5, the
    // coefficient 1 becomes 2 and the 0.5 moves to the right-hand side.
    mpre_lattice_cut_from_steps(l, 2, &cut_rhs, ind, cut, nullptr);
    EXPECT_EQ(cut[0], 2);
    EXPECT_EQ(cut[1], 1);
    EXPECT_EQ(cut_rhs, 6.5);
    mpre_lattice_free(env_, &l);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// The column map is set by hand, so the transfer between original and reduced numbering is tested
// without depending on what presolve would remove.
TEST_F(LatticeUnits, TransferThroughTheColumnMap) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
    s.rhs = {4};
    s.ub = {10, 10, 10};
    s.ctype = "III";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->col_lattice, nullptr);
    ASSERT_NE(ps->col_map, nullptr);
    // Column 1 was removed; columns 0 and 2 are reduced columns 0 and 1.
    ps->col_map[0] = 0;
    ps->col_map[1] = kColAtLower;
    ps->col_map[2] = 1;
    // This points into the presolve state itself, so the later checks through e see what the calls
    // write there.
    double* e = ps->col_lattice->entries;
    e[0] = 2, e[1] = 1, e[2] = 3, e[3] = 0, e[4] = 0, e[5] = 0;
    value_lattice* red = nullptr;
    ASSERT_EQ(mpre_lattice_create(env_, 2, nullptr, &red), 0);
    ASSERT_EQ(mpre_lattice_from_presolve(env_, lp, red), 0);
    EXPECT_EQ(mpre_lattice_step(red, 0), 2);
    EXPECT_EQ(mpre_lattice_offset(red, 0), 1);
    // Reduced column 1 reads original column 2, whose pair is (0, 0); the step 3 of the removed
    // column 1 must not show up here.
    EXPECT_EQ(mpre_lattice_step(red, 1), 0);
    // Entry 2 is the step of reduced column 1, which goes back to original column 2 at e[4].
    red->entries[2] = 5;
    ASSERT_EQ(mpre_lattice_to_presolve(env_, lp, red), 0);
    EXPECT_EQ(e[4], 5);
    EXPECT_EQ(e[2], 3);  // a removed column keeps its entry
    EXPECT_EQ(mpre_lattice_to_presolve(env_, lp, nullptr), 0);
    // The reset drops what was learned: the integer columns checked here return to (1, 0),
    // whatever they held before.
    mpre_lattice_reset_from_types(env_, ps);
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[4], 1);
    mpre_lattice_free(env_, &red);
}

}  // namespace
}  // namespace zelmo::test
