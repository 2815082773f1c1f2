// An integral leaf of a MIQCP, every integer fixed, whose only points lie
// within the tolerance of x18's bound (x18 <= 3e-6 under an objective of
// -3e6 and entries up to 4e8; the leaf x12 = 1, x13 = 0 needs x18 above
// 3.1e-6). The outer approximation's simplex, at the search's tolerance on
// its scaled road, gave an optimum with the range column of c8 (scaled by
// 4e6) 1.2 beyond its bound of 4; the unscaled road found the leaf empty in
// the model's units, yet the scaled optimum was kept, the model's checks
// refused it, and the leaf left the tree unsettled: the search ended 109 at
// the optimum -32.6624064 with its tree otherwise closed. The model is a
// drawn one (abs, min, a piecewise-linear column, indicators, semi-
// continuous columns, a quadratic row and objective), built here through
// the calls that drew it, in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr int kCols = 32;
// Stands for a missing column bound in kLb and kUb, and for the open side of an 'L' or 'G' row in
// row_miss.
constexpr double kInf = 1e20;
constexpr double kOptimum = -32.6624064;
// x18's tolerance of 1e-6, under its cost of -3e6 and its entries, is worth
// up to 5.6 below the optimum: -38.1686 with x18's bound alone eased by 1e-6.
constexpr double kEasedOptimum = -38.17;

// Columns are numbered from 1 here, to match the names x1 to x32, while the library calls and the
// solution array count from 0. Code that reads a term must therefore subtract 1, as sparse and dot
// do.
struct term {
    int col;  // 1-based
    double val;
};
// The range counts for sense 'R' alone, where the activity must lie in [rhs, rhs + range]; the
// other senses carry 0 there. The first row of kRows, with rhs -2 and range 4, so keeps x2 in [-2,
// 2].
struct row {
    std::vector<term> a;
    char sense;  // 'L', 'G', 'E' or 'R' (rhs .. rhs + range)
    double rhs, range;
};

// Linear costs by 0-based position, so x18's -3e6 is entry 17. The square of x10 is not in this
// table; build adds it last, through ZLMcopyquad.
const double kObj[kCols] = {-3, 3,  0, -3, 5,  3, -2, -4, -4, 3, 0, -5, -3, 4, -5, 5,
                            -2, -3e6, -5, -2, 5, 2, 3,  -2, 1,  0, 1, 0,  0,  -1, -5, -3};
// x2 and x7 are integer columns with no finite bound of their own; the first two rows of kRows
// hold each of them in [-2, 2].
const double kLb[kCols] = {0,  -kInf, -2, 0,  -2, 0,   -kInf, -3,   0, -2, 0, -1,    -2, -2, 0,     -1,
                           -2, 0,     0,  1,  0,  -20, -kInf, -100, 0, 0,  1, -kInf, 0,  0,  -kInf, -kInf};
const double kUb[kCols] = {1, kInf, 1,    3, 1,   3,   kInf, -1, 1,   1,    1,    2, 1, 5, 5, 4,
                           3, 3e-6, 1,    3, 5,   20,  kInf, 100, 1,  1,    6,    kInf, 1, 1, kInf, kInf};
// One letter per column, in the order of the bounds. The 'S' columns are x20 and x27, which may be
// 0 or lie within their bounds; since both lower bounds are 1, the value 0 is outside the bounds
// yet allowed.
const char kType[] = "BIIIIIIIBIBIICCCCCBSCCCCBBSCBBCC";

// The order matters, as a failed check names a row by its position counted from 1. A shift of 1e-6
// in x18 moves the seventh row by 4e8 * 1e-6 = 400, more than its range of 300, and the eighth by
// 4, its whole range. That is how a tolerance on x18's bound can open or close a leaf.
const std::vector<row> kRows = {
    {{{2, 1}}, 'R', -2, 4},
    {{{7, 1}}, 'R', -2, 4},
    {{{1, -4}, {2, 3},  {4, -2}, {6, 4},   {8, 1},  {10, -2}, {11, 2}, {13, -4}, {14, -3}, {15, 1}, {16, -1},
      {19, 1}, {20, -2}, {21, -4}, {22, 4}, {23, -4}, {24, 4}, {25, -1}, {26, 3}, {27, 2}, {29, -3}, {32, 2}},
     'R', -20, 5},
    {{{1, 4}, {5, -1}, {8, -3}, {10, 1}, {13, 2}, {14, -3}, {16, 2}, {18, 1e6}, {19, 2}, {20, 3}, {24, -1},
      {26, 3}, {27, 3}, {28, -1}, {29, 3}, {31, 1}},
     'L', 21.75, 0},
    {{{3, -1}, {4, -1}, {8, -2}, {10, 2}, {11, 2}, {16, -2}, {17, -4}, {19, -3}, {20, 4}, {21, 2}, {22, -4},
      {23, -1}, {25, 4}, {27, 4}, {28, -3}, {29, -2}, {30, -4}, {31, -1}, {32, 1}},
     'G', 17.75, 0},
    {{{4, 3}, {7, -2}, {8, -4}, {9, -1}, {11, -4}, {13, 1}, {14, 1e-7}, {15, -1}, {16, -3}, {19, 2}, {20, -2},
      {21, 4}, {23, 4}, {26, 4}, {27, -2}, {28, 2}, {29, 1}, {32, 4}},
     'R', 23.9999998, 3},
    {{{1, 100}, {4, 200}, {6, 100}, {7, -100}, {8, -200}, {9, -400}, {12, -400}, {14, -200}, {15, -100},
      {16, 300}, {17, -200}, {18, 4e8}, {19, -100}, {24, 200}, {29, 300}, {30, -400}, {31, -200}},
     'R', 2200, 300},
    {{{1, 3}, {2, -4}, {3, -3}, {5, -1}, {9, 2}, {11, -3}, {13, -4}, {14, 1e-7}, {17, 3}, {18, -4e6}, {20, 3},
      {22, -1}, {23, -2}, {24, 4}, {25, -3}, {26, 4}, {27, 4}, {28, -3}, {32, 4}},
     'R', 3.7499998000000008, 4},
    {{{1, -3}, {6, 3}, {7, 3}, {8, -3}, {9, 4}, {10, -4}, {11, 3}, {13, -3}, {14, 4}, {15, -2}, {16, 3},
      {17, 2}, {18, -1e6}, {19, 1}, {24, 2}, {26, -2}, {28, 3}, {31, -4}},
     'E', 11.5, 0},
    {{{1, 3}, {4, -2}, {7, -2}, {8, 4}, {9, -1}, {11, 2}, {12, 2}, {17, -1}, {22, -3}, {23, -2}, {24, -2},
      {25, -3}, {26, -4}, {30, -4}, {31, 4}, {32, 3}},
     'G', -31.25, 0},
    {{{4, -3}, {6, 1}, {7, 4}, {8, 2}, {9, -1}, {12, 1}, {13, -2}, {14, 2}, {15, -2}, {16, -3}, {18, 1e6},
      {19, -1}, {24, 1}, {25, -1}, {26, -1}, {28, -1}, {30, -2}, {31, -4}, {32, 4}},
     'E', -12.000000000000004, 0},
    {{{3, -4}, {4, -2}, {5, -4}, {6, 3}, {7, 4}, {9, 3}, {11, 3}, {12, -4}, {14, -2}, {15, -3}, {16, 3},
      {17, 1e-7}, {18, 3e6}, {19, 4}, {20, -3}, {21, 4}, {22, 2}, {27, 3}, {28, 2}, {30, 4}, {31, -1}},
     'G', 39.249999925, 0},
};

// The row r has to hold when column z is 1, or, with complemented set, when it is 0. The first
// entry below thus binds when x19 = 0, the second when x25 = 1.
struct indicator {
    int z;  // 1-based
    int complemented;
    row r;
};
const std::vector<indicator> kIndicators = {
    {19, 1, {{{1, 3}, {2, -1}, {5, 4}, {7, 4}, {9, 1}, {11, -2}, {12, 2}, {14, 3}, {16, 2}}, 'L', -5, 0}},
    {25, 0, {{{1, -2}, {2, 4}, {3, 4}, {4, -1}, {5, -2}, {6, 4}, {7, -2}, {8, 1}, {9, 4}, {11, -2}, {12, 1},
              {15, -4}, {17, 2}, {18, 2}, {19, 3}, {21, -2}, {22, 1}, {23, -3}, {24, 2}},
             'L', -27.499997, 0}},
    {26, 0, {{{2, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {9, 3}, {10, -1}, {11, -4}, {12, 4}, {14, -1}, {15, 3},
              {16, -1}, {17, -4}, {18, -1}, {19, 2}, {20, -3}, {22, 4}, {23, -2}, {24, 3}, {25, 1}},
             'E', 8.9999985, 0}},
    {29, 1, {{{1, -2}, {3, 1}, {5, 2}, {6, 2}, {8, -3}, {9, -4}, {10, 2}, {11, 3}, {12, 2}, {14, 3}, {16, 4},
              {17, 3}, {18, -3}, {20, 2}, {22, 4}, {23, -1}, {24, 1}, {25, -2}, {28, 1}},
             'E', 13.7499955, 0}},
    {30, 0, {{{2, 3}, {3, -3}, {6, -1}, {8, -1}, {9, -4}, {13, -3}, {15, -3}, {17, 4}, {19, -3}, {21, 2},
              {22, 1}, {25, -4}},
             'L', -10.5, 0}},
};

// x23 = min(m14, 0) and x31 = min(m17, m18, -3).
const std::vector<term> kMin14 = {{1, 1},  {2, -3}, {4, 1},   {5, -1},  {6, 2},  {7, -1},  {10, 2}, {11, 2},
                                  {13, -1}, {15, -2}, {16, 4}, {17, -1}, {20, 2}, {21, -3}, {22, 2}};
// The two expressions of the minimum that defines x31. They hold no constant term; the -3 goes to
// the library call as a separate argument.
const std::vector<term> kMin17 = {{1, 4},   {3, 2},   {4, -2},  {6, -1}, {7, -4}, {9, -4}, {10, 3}, {12, -1},
                                  {13, -1}, {14, -1}, {15, -1}, {16, 1}, {17, -2}, {19, 2}, {20, 1}, {21, 1},
                                  {22, -2}, {23, 3},  {26, -4}, {27, 3}, {30, 3}};
const std::vector<term> kMin18 = {{1, 3},  {2, 2},  {5, 2},   {7, 3},  {8, 3},   {9, -3},  {10, 1}, {11, -1},
                                  {15, -3}, {16, -1}, {17, 1}, {19, 2}, {20, 1}, {21, 3}, {23, -2}, {24, 4},
                                  {25, -1}, {28, 1}, {29, 1}};
// The linear part of the quadratic row; its products x2^2, x12 * x2 and x12^2 are given in build.
const std::vector<term> kQ1Lin = {{4, -4},  {7, -3}, {8, -1},  {10, -3}, {11, -2}, {12, 3}, {13, 3},
                                  {15, -1}, {17, 3}, {21, -4}, {23, -3}, {26, -1}, {27, 2}};

// Appends without clearing, so a caller can pack several expressions end to end in one pair of
// arrays, as add_min does. A caller that wants one row alone must pass empty vectors.
void sparse(const std::vector<term>& a, std::vector<int>* ind, std::vector<double>* val) {
    for (const term& t : a) ind->push_back(t.col - 1), val->push_back(t.val);
}

// Returns the first nonzero code from the library and stops there, leaving lp partly built, so the
// caller must check for 0 before it solves. The columns come first because every later call refers
// to them by index.
int build(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<std::string> names;
    std::vector<char*> name_ptrs;
    for (int j = 0; j < kCols; ++j) names.push_back("x" + std::to_string(j + 1));
    // The pointers are taken in a second loop, once names has its final size. Taken while names
    // was still growing, they could be left dangling when the vector moves its strings.
    for (std::string& s : names) name_ptrs.push_back(s.data());
    if (int rc = ZLMnewcols(env, lp, kCols, kObj, kLb, kUb, kType, name_ptrs.data()); rc != 0) return rc;
    for (const row& r : kRows) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(r.a, &ind, &val);
        const int beg = 0;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                                val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
        // The call that adds a row takes no range, so it is set afterwards on the row just
        // appended, the last one. For rhs 2200 and range 300 the row becomes 2200 to 2500.
        if (r.sense == 'R') {
            const int at = ZLMgetnumrows(env, lp) - 1;
            if (int rc = ZLMchgrngval(env, lp, 1, &at, &r.range); rc != 0) return rc;
        }
    }
    for (const indicator& i : kIndicators) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(i.r.a, &ind, &val);
        if (int rc = ZLMaddindconstr(env, lp, i.z - 1, i.complemented, static_cast<int>(ind.size()), i.r.rhs,
                                     i.r.sense, ind.data(), val.data(), nullptr);
            rc != 0)
            return rc;
    }
    // The indices are 0-based here: x22 is a function of x21, with slope 3 up to the breakpoint
    // (2, 3) and slope -1/3 after it. At x21 = 0 it gives -3, at x21 = 5 it gives 2.
    const double bx = 2, by = 3;
    if (int rc = ZLMaddpwl(env, lp, 21, 20, 3.0, -1.0 / 3.0, 1, &bx, &by, nullptr); rc != 0) return rc;
    // Sets column y, counted from 1, to the smallest of the given expressions and the constant d.
    auto add_min = [&](int y, const std::vector<const std::vector<term>*>& exprs, double d) {
        std::vector<int> beg, ind;
        std::vector<double> val;
        // The start must be noted before the terms are appended. For x31, kMin17 has 21 terms and
        // kMin18 has 19, so beg is {0, 21} with 40 entries in all.
        for (const auto* e : exprs) beg.push_back(static_cast<int>(ind.size())), sparse(*e, &ind, &val);
        return ZLMEaddminexpr(env, lp, y - 1, static_cast<int>(exprs.size()), static_cast<int>(ind.size()),
                              beg.data(), d, ind.data(), val.data(), nullptr);
    };
    if (int rc = add_min(23, {&kMin14}, 0.0); rc != 0) return rc;
    if (int rc = add_min(31, {&kMin17, &kMin18}, -3.0); rc != 0) return rc;
    // Pairs of result and argument, counted from 1: x24 = |x5|, x28 = |x22| and x32 = |x23|. The
    // last two arguments are themselves results, of the piecewise-linear function and of the first
    // minimum.
    for (const auto& [y, x] : {std::pair{24, 5}, std::pair{28, 22}, std::pair{32, 23}})
        if (int rc = ZLMEaddabs(env, lp, y - 1, x - 1, nullptr); rc != 0) return rc;
    std::vector<int> ind;
    std::vector<double> val;
    sparse(kQ1Lin, &ind, &val);
    // Triplets with 0-based indices, where 1 is x2 and 11 is x12. The mixed product is entered
    // once, with its full weight of 1.
    const int qi[3] = {1, 11, 11}, qj[3] = {1, 1, 11};
    const double qv[3] = {1, 1, 1};
    if (int rc = ZLMaddqconstr(env, lp, static_cast<int>(ind.size()), 3, -25.75, 'L', ind.data(), val.data(), qi, qj,
                               qv, nullptr);
        rc != 0)
        return rc;
    // The quadratic objective by columns: a start and a count for each, with a single entry, on
    // the diagonal at x10. The matrix counts with a factor of one half, so the value 2 stands for
    // x10^2, the term the test adds back when it recomputes the objective.
    std::vector<int> qbeg(kCols, 0), qcnt(kCols, 0);
    const int qind[1] = {9};
    const double qval[1] = {2};
    // Columns after x10 start past the one entry and have a count of 0, which keeps the starts in
    // ascending order.
    for (int j = 10; j < kCols; ++j) qbeg[j] = 1;
    qcnt[9] = 1;
    return ZLMcopyquad(env, lp, qbeg.data(), qcnt.data(), qind, qval);
}

// Expects x by 0-based column, in the order build created the columns.
double dot(const std::vector<term>& a, const double* x) {
    double s = 0;
    for (const term& t : a) s += t.val * x[t.col - 1];
    return s;
}

// How far x misses a row of sense s, right-hand side b and range r, at a
// tolerance that grows with the row's largest term, as the model's checks
// hold it.
double row_miss(const row& r, const double* x) {
    const double act = dot(r.a, x);
    // The divisor is at least 1, so small rows are held to an absolute tolerance. The seventh
    // row's rhs of 2200 allows it a miss of at least 0.0022 at a tolerance of 1e-6.
    double big = std::max(1.0, std::fabs(r.rhs));
    for (const term& t : r.a) big = std::max(big, std::fabs(t.val * x[t.col - 1]));
    // An 'E' row falls through both choices to rhs, so lo and hi coincide and a deviation either
    // way counts.
    const double lo = r.sense == 'L' ? -kInf : r.rhs;
    const double hi = r.sense == 'G' ? kInf : r.sense == 'R' ? r.rhs + r.range : r.rhs;
    return std::max({lo - act, act - hi, 0.0}) / big;
}

TEST(MiqcpOuterSettleUnits, ALeafEmptyInTheModelsUnitsIsClosed) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    // Both gaps are set far below the margin of the checks: 1e-9 of an objective near 32.7 is
    // about 3.3e-8, against the 1e-6 allowed on kOptimum. A looser gap could end the search at a
    // worse point and still report it optimal.
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "outer_settle_units");
    ASSERT_EQ(build(env, lp), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    double x[kCols] = {};
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x, 0, kCols - 1), 0);
    // The objective and the point are already copied into z and x, so the checks below need
    // neither the problem nor the environment.
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    // The test is one-sided on purpose of the tolerances: the problem is a minimization, so a
    // value above kOptimum means a better point was lost, while one below it can be earned through
    // x18, down to kEasedOptimum.
    EXPECT_LE(z, kOptimum + 1e-6);
    EXPECT_GE(z, kEasedOptimum);
    const double tol = 1e-6;
    for (int j = 0; j < kCols; ++j) {
        SCOPED_TRACE(j + 1);
        // A semi-continuous column at 0 would fail its lower bound of 1, so the bounds are skipped
        // for it.
        const bool off = kType[j] == 'S' && std::fabs(x[j]) <= tol;
        if (!off) {
            // The slack grows with the bound but is never less than 1e-6: x24's bounds of 100 get
            // 1e-4, while x18 may reach 4e-6 over its bound of 3e-6.
            EXPECT_GE(x[j], kLb[j] - tol * std::max(1.0, std::fabs(kLb[j])));
            EXPECT_LE(x[j], kUb[j] + tol * std::max(1.0, std::fabs(kUb[j])));
        }
        if (kType[j] == 'B' || kType[j] == 'I') {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
        }
    }
    for (std::size_t i = 0; i < kRows.size(); ++i) EXPECT_LE(row_miss(kRows[i], x), tol) << "row " << i + 1;
    for (const indicator& i : kIndicators) {
        // The binary may be off by a small integrality error, so it is rounded before it decides
        // whether the row binds; a row that is switched off is not checked.
        const bool on = std::round(x[i.z - 1]) == (i.complemented != 0 ? 0.0 : 1.0);
        if (on) {
            EXPECT_LE(row_miss(i.r, x), 10 * tol) << "indicator on x" << i.z;
        }
    }
    // The two branches agree at x21 = 2, where both give 3, so a small error in x21 near the
    // breakpoint does not make the check jump.
    EXPECT_NEAR(x[21], x[20] <= 2 ? 3 + 3 * (x[20] - 2) : 3 - (x[20] - 2) / 3, 1e-5);
    EXPECT_NEAR(x[22], std::min(dot(kMin14, x), 0.0), 1e-5);
    EXPECT_NEAR(x[30], std::min({dot(kMin17, x), dot(kMin18, x), -3.0}), 1e-5);
    EXPECT_NEAR(x[23], std::fabs(x[4]), 1e-5);
    EXPECT_NEAR(x[27], std::fabs(x[21]), 1e-5);
    EXPECT_NEAR(x[31], std::fabs(x[22]), 1e-5);
    EXPECT_LE(dot(kQ1Lin, x) + x[1] * x[1] + x[11] * x[1] + x[11] * x[11], -25.75 + 1e-5);
    // Starts from the quadratic term x10^2, which kObj lacks; the loop then adds the linear costs,
    // so the reported value is checked against the point itself.
    double obj = x[9] * x[9];
    for (int j = 0; j < kCols; ++j) obj += kObj[j] * x[j];
    EXPECT_NEAR(obj, z, 1e-5);
}

}  // namespace
