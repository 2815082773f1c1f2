// An optimal end of either simplex meets the rows and bounds of the problem
// it was given, in that problem's own units: where the run's values cannot
// (terms of 1e12 summed to right-hand sides near 1), the status says so.
// The problems are those the conflict refiner solves on ill-conditioned
// infeasible models: a conflict's rows whole and its bounds, every other
// bound free, with one member left out in turn, so that the rest is
// feasible. Their optima once lay up to 1e-3 relatively off their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

std::string regression(const std::string& name) {
    return std::string(ZELMO_TEST_DATA) + "/analysis-regressions/" + name + ".mps.gz";
}

// A problem held as data, for an independent check of a point.
struct held_lp {
    // Sparse rows of (column, value) pairs. The row arrays rhs, rng, sense and rows run in
    // parallel, and rng counts only where sense is 'R'.
    int n = 0;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::vector<std::pair<int, double>>> rows;
};

// The conflict's rows and bounds of the model in lp, every other bound
// free; the members as (kind, index): 0 a row, 1 a lower, 2 an upper bound.
held_lp conflict_problem(ZLMENVptr env, ZLMLPptr lp, std::vector<std::pair<int, int>>* members) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    int stat = 0, nr = 0, nc = 0;
    // Sized for the largest possible conflict, all rows and all columns; nr and nc tell how many
    // leading entries are filled.
    std::vector<int> rowind(m), rowstat(m), colind(n), colstat(n);
    EXPECT_EQ(ZLMgetconflict(env, lp, &stat, rowind.data(), rowstat.data(), &nr, colind.data(), colstat.data(), &nc),
              0);
    held_lp p;
    p.n = n;
    // With zero costs any feasible point is optimal, so the solves below test feasibility alone.
    p.obj.assign(n, 0.0);
    p.lb.resize(n), p.ub.resize(n);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m);
    std::vector<char> sense(m);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    // All columns start free; only bounds that belong to the conflict are put back below.
    for (int j = 0; j < n; ++j) p.lb[j] = -ZLM_INFBOUND, p.ub[j] = ZLM_INFBOUND;
    for (int k = 0; k < nc; ++k) {
        const int j = colind[k], s = colstat[k];
        // A possible member's sides count as a definite one's.
        const bool lower = s == ZLM_CONFLICT_LB || s == ZLM_CONFLICT_MEMBER || s == ZLM_CONFLICT_POSSIBLE_LB ||
                           s == ZLM_CONFLICT_POSSIBLE_MEMBER;
        const bool upper = s == ZLM_CONFLICT_UB || s == ZLM_CONFLICT_MEMBER || s == ZLM_CONFLICT_POSSIBLE_UB ||
                           s == ZLM_CONFLICT_POSSIBLE_MEMBER;
        // The comma keeps both actions under the condition, so a bound becomes a member only if it
        // is finite. A column at [0, inf) with both sides in the conflict adds just (1, j), since
        // leaving out an infinite bound would change nothing.
        if (lower && lb[j] > -ZLM_INFBOUND) p.lb[j] = lb[j], members->emplace_back(1, j);
        if (upper && ub[j] < ZLM_INFBOUND) p.ub[j] = ub[j], members->emplace_back(2, j);
    }
    for (int k = 0; k < nr; ++k) {
        const int i = rowind[k];
        int nz = 0, beg = 0, surplus = 0;
        // Called with no space, this only reports the size: a row of 4 entries gives surplus -4.
        // The second call then fetches the entries into arrays of exactly that length.
        ZLMgetrows(env, lp, &nz, &beg, nullptr, nullptr, 0, &surplus, i, i);
        std::vector<int> ind(-surplus);
        std::vector<double> val(-surplus);
        ZLMgetrows(env, lp, &nz, &beg, ind.data(), val.data(), -surplus, &surplus, i, i);
        std::vector<std::pair<int, double>> row;
        for (int q = 0; q < nz; ++q) row.emplace_back(ind[q], val[q]);
        // The member's index is the row's place in p.rows, not its index i in the model, and has
        // to be taken before the push. Conflict rows 7 and 12 become members (0, 0) and (0, 1),
        // which is what load_without and violation compare against.
        members->emplace_back(0, static_cast<int>(p.rows.size()));
        p.rows.push_back(row);
        p.rhs.push_back(rhs[i]);
        p.sense.push_back(sense[i]);
        p.rng.push_back(rng[i]);
    }
    return p;
}

// p without the member, loaded into a new problem.
ZLMLPptr load_without(ZLMENVptr env, const held_lp& p, std::pair<int, int> left_out) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "subproblem");
    // Copies, because p is used again for the next member.
    std::vector<double> lb = p.lb, ub = p.ub;
    if (left_out.first == 1) lb[left_out.second] = -ZLM_INFBOUND;
    if (left_out.first == 2) ub[left_out.second] = ZLM_INFBOUND;
    // All n columns are loaded, also those in no row of the conflict, so the column indices in
    // p.rows and in x stay valid without renumbering.
    ZLMnewcols(env, lp, p.n, p.obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    std::vector<int> beg, ind;
    std::vector<double> val, rhs, rng;
    std::vector<char> sense;
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        if (left_out.first == 0 && left_out.second == static_cast<int>(i)) continue;
        // The start is noted before the row's entries are added. Rows of 3 and 2 entries give beg
        // = {0, 3}, and the total of 5 passed to ZLMaddrows closes the last row.
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, v] : p.rows[i]) ind.push_back(j), val.push_back(v);
        rhs.push_back(p.rhs[i]), sense.push_back(p.sense[i]), rng.push_back(p.rng[i]);
    }
    const int rows = static_cast<int>(rhs.size());
    ZLMaddrows(env, lp, 0, rows, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
               val.data(), nullptr, nullptr);
    // ZLMaddrows takes no range values, so they are set afterwards. Here i counts the rows
    // actually loaded, and sense and rng were packed the same way when a row was left out.
    for (int i = 0; i < rows; ++i)
        if (sense[i] == 'R') ZLMchgrngval(env, lp, 1, &i, &rng[i]);
    // The caller owns the problem and has to free it.
    return lp;
}

// The largest violation of x by the rows (relative to 1 + |rhs|, as the
// feasibility tolerance reads) and bounds (relative to 1 + |bound|) of p
// without the member.
double violation(const held_lp& p, std::pair<int, int> left_out, const std::vector<double>& x) {
    // Starting from 0 means that a satisfied row or bound, whose difference is negative, never
    // shows in the result.
    double worst = 0.0;
    for (int j = 0; j < p.n; ++j) {
        // The left-out bound is skipped because x may rightly break it. For a lower bound of 99
        // and a value of 98.9999 the violation is 0.0001 / 100 = 1e-6.
        if (!(left_out.first == 1 && left_out.second == j) && p.lb[j] > -ZLM_INFBOUND)
            worst = std::max(worst, (p.lb[j] - x[j]) / (1 + std::fabs(p.lb[j])));
        if (!(left_out.first == 2 && left_out.second == j) && p.ub[j] < ZLM_INFBOUND)
            worst = std::max(worst, (x[j] - p.ub[j]) / (1 + std::fabs(p.ub[j])));
    }
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        if (left_out.first == 0 && left_out.second == static_cast<int>(i)) continue;
        double a = 0.0;
        for (const auto& [j, v] : p.rows[i]) a += v * x[j];
        double lo = p.rhs[i], hi = p.rhs[i];
        // A side at 1e300 can't be violated by an ordinary activity, so one formula below serves
        // all senses.
        if (p.sense[i] == 'L') lo = -1e300;
        if (p.sense[i] == 'G') hi = 1e300;
        // The range value may have either sign: rhs 10 with range 3 means [10, 13], with range -3
        // it means [7, 10].
        if (p.sense[i] == 'R') lo = std::min(p.rhs[i], p.rhs[i] + p.rng[i]), hi = std::max(p.rhs[i], p.rhs[i] + p.rng[i]);
        // The scale is the right-hand side for both ends of a range row as well. An 'L' row with
        // rhs 999 and activity 999.001 counts as 0.001 / 1000 = 1e-6.
        worst = std::max(worst, std::max(lo - a, a - hi) / (1 + std::fabs(p.rhs[i])));
    }
    return worst;
}

TEST(UnscaledCheck, OptimaOfConflictSubproblemsMeetTheirRows) {
    // Only "qual" is probed; if it is there, the other models are expected too, and a missing one
    // fails at the read below.
    if (!std::ifstream(regression("qual")).good()) GTEST_SKIP() << "needs ../shared/data/analysis-regressions";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    int optima = 0, weaker = 0;
    for (const char* name : {"qual", "vol1", "refinery", "cplex2"}) {
        SCOPED_TRACE(name);
        ZLMLPptr lp = ZLMcreateprob(env, &st, name);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, regression(name).c_str(), nullptr), 0);
        int nr = 0, nc = 0;
        // The conflict has to be refined first, as conflict_problem reads the result kept with lp.
        ASSERT_EQ(ZLMrefineconflict(env, lp, &nr, &nc), 0);
        std::vector<std::pair<int, int>> members;
        const held_lp p = conflict_problem(env, lp, &members);
        // p holds copies of all it needs, so the full model can go before the subproblems are
        // solved.
        ZLMfreeprob(env, &lp);
        for (const auto& out : members) {
            // Each member is left out twice, once for the dual and once for the primal. A new
            // problem is built each time, so the second method can't start from the basis of the
            // first.
            for (int how = 0; how < 2; ++how) {
                SCOPED_TRACE(testing::Message() << (how == 0 ? "dual" : "primal") << ", without member " << out.first
                                                << ":" << out.second);
                ZLMLPptr sub = load_without(env, p, out);
                ASSERT_EQ(how == 0 ? ZLMdualopt(env, sub) : ZLMprimopt(env, sub), 0);
                const int stat = ZLMgetstat(env, sub);
                // Only a plain optimal status promises values that meet the rows, so only then is
                // the point measured. The weaker status is an accepted answer and is just counted.
                if (stat == ZLM_STAT_OPTIMAL) {
                    ++optima;
                    std::vector<double> x(p.n);
                    ASSERT_EQ(ZLMgetx(env, sub, x.data(), 0, p.n - 1), 0);
                    // The check runs on p and not on the solver's copy, so an error in the
                    // solver's own residuals can't hide a miss.
                    EXPECT_LE(violation(p, out, x), 1e-6);
                } else if (stat == ZLM_STAT_OPTIMAL_INFEAS) {
                    ++weaker;
                }
                ZLMfreeprob(env, &sub);
            }
        }
    }
    // The set holds both kinds of end: optima, and ends whose values the
    // rows' magnitudes leave off them.
    EXPECT_GT(optima, 0);
    EXPECT_GT(weaker, 0);
    ZLMcloseZELMO(&env);
}


// A small badly scaled LP (the entries of a column spread over 1e-12 ..
// 1e4) solved without scaling: its optimal basis has values near 1e7 on
// rows of 1e-9 entries, and the values the basis solves give miss such a
// row by 1.1e-6 relative to its right-hand side, every road ending at
// "optimal with unscaled infeasibilities". Refined once with the factor
// (the residual summed in extended precision) they meet every row.
namespace ill_conditioned {

constexpr double kInf = ZLM_INFBOUND;
// The length of this array fixes the number of columns, 44, so kLb and kUb need the same length
// and the column indices in kRows run from 0 to 43. Columns 40 to 43 carry no cost.
constexpr double kObj[] = {
    5, -42, 15.000000045003, 9.5999999999999999e-08, -1, 35.001199994934005, -3.0002699995579998,
    -3.6000000000000005e-08, -2, 3, 3.0000000049939999, -10.999999985001999, 4.4000000000000004e-08,
    -19.000000000027001, -2e-08, -2.4002000000000002e-08, -6.1992000000000003e-08, -0.00027016505999999998,
    -0.99999992999999998, -0.0045000000900000002, -19.999999999985, -1.3000000000000004e-08, 6.000000496442226e-11,
    -3.9999999999910001, -1, 14.00000002, 5.0000000400099998, -4.9999999900000001, -1.999999999908, -11.96000001,
    -4.00000000007, -1.0000000000010001, -0.99999997499500004, -45000, -5.0000001100429996, -20.000199949997999,
    -2.9910000000000001e-08, 2e-08, 225.99999998000001, -5.0045000000900002, 0, 0, 0, 0
};
// Where a lower bound equals its upper bound the column is fixed: columns 1, 4, 10, 16, 21 and 43,
// at -2, 3, -5, -5, -4 and 0.
constexpr double kLb[] = {
    -kInf, -2, -kInf, -kInf, 3, 2, 1, -kInf, -1, -3, -5, -kInf, 3, 0, 5, -kInf, -5, -kInf, -4, -4, -3, -4, -4, -2, 0,
    -kInf, 0, 3, -5, -1, -3, -4, 5, 3, 3, -kInf, -kInf, 4, 5, 0, 0, -1, -kInf, 0
};
constexpr double kUb[] = {
    2, -2, kInf, kInf, 3, kInf, kInf, kInf, kInf, -1, -5, kInf, 4, kInf, kInf, 2, -5, kInf, -1, kInf, kInf, -4, kInf,
    kInf, kInf, 1, 5, kInf, kInf, kInf, kInf, kInf, 9, kInf, kInf, kInf, kInf, 9, 6, kInf, 4, kInf, kInf, 0
};
// One letter for each of the 18 rows. As a string it also holds a closing zero, so the row count
// is taken from kRows and not from this array's size. No row is a range row.
constexpr char kSense[] = "GGEELLLGELLELLEGLL";
constexpr double kRhs[] = {
    8.7000000000000011e-08, 44742.998199999653, -1.0000046, -1.01e-09, 4.4816000000000003, 8.1000000000000011e-08,
    4.99999985, -0.0064000000000000003, 8.5000000000000017e-11, 5.0000000047000004, 5.99999999948,
    2.1000000000000003e-08, 51.600000004000002, 3.9999999580000001, 21540.347440000001, -35.999640049999996,
    48.00009, 9
};
// Pairs of column and value, in the row order of kSense and kRhs. Row 1 alone mixes entries from
// 3e-12 to 9000. The last row leaves no room: column 4 is fixed at 3, and 3 * 3 = 9 is exactly its
// limit.
const std::vector<std::vector<std::pair<int, double>>> kRows = {
    {{3, 1.0000000000000001e-09}, {7, 9.0000000000000012e-09}, {12, -1.0000000000000001e-09},
     {15, 6.0000000000000008e-09}, {16, -2.0000000000000001e-09}, {21, -8.0000000000000005e-09},
     {34, 5.0000000000000001e-09}},
    {{1, 9}, {3, -2e-08}, {5, -7}, {6, -8.9999999999999999e-11}, {11, 7}, {19, 0.00090000000000000008},
     {20, -3.0000000000000001e-12}, {27, 1}, {33, 9000}, {35, 4}, {38, -40}, {39, 0.00090000000000000008}},
    {{1, -6.9999999999999997e-07}, {3, 9.9999999999999995e-08}, {4, -5.9999999999999997e-07},
     {10, -4.9999999999999998e-07}, {12, -2.9999999999999999e-07}, {17, -8.9999999999999996e-07},
     {19, -7.9999999999999996e-07}, {26, -5.9999999999999997e-07}, {27, -7.9999999999999996e-07},
     {28, 6.9999999999999997e-07}, {34, 1.9999999999999999e-07}, {39, -7.9999999999999996e-07}, {40, -1}},
    {{1, 9.9999999999999994e-12}, {4, 8.9999999999999999e-11}, {9, 1.9999999999999999e-11},
     {14, -7.9999999999999995e-11}, {15, -3.9999999999999998e-11}, {18, 4.9999999999999995e-11},
     {19, 8.9999999999999999e-11}, {22, 6e-11}, {27, 3.9999999999999998e-11}, {28, 1.9999999999999999e-11},
     {36, 1.9999999999999999e-11}, {39, 8.9999999999999999e-11}, {41, 9.9999999999999994e-12},
     {42, -7.9999999999999995e-11}},
    {{5, 0.00060000000000000006}, {20, 0.5}, {22, 1}, {25, 7}, {29, 0.02}, {35, -0.0001}},
    {{2, 1.0000000000000001e-09}, {5, -1.0000000000000001e-09}, {10, 1.0000000000000001e-09},
     {11, 3.0000000000000004e-09}, {12, 8.0000000000000005e-09}, {17, -3.0000000000000004e-09},
     {21, -9.0000000000000012e-09}, {25, 4.0000000000000002e-09}, {26, -6.0000000000000008e-09},
     {29, -2.0000000000000001e-09}, {32, 5.0000000000000001e-09}, {36, -6.0000000000000008e-09}},
    {{2, 4.0000000000000001e-08}, {14, -2e-08}, {16, -7.0000000000000005e-08}, {18, 7.0000000000000005e-08},
     {26, 7.0000000000000005e-08}, {27, 1e-08}, {34, -8.9999999999999999e-08}, {35, 4.9999999999999998e-08},
     {37, 2e-08}, {38, -2e-08}},
    {{3, -0.00040000000000000002}, {6, -0.00090000000000000008}, {9, -0.00090000000000000008},
     {13, 0.00030000000000000003}, {22, 0.00030000000000000003}, {27, -0.00050000000000000001}, {28, 0.0001},
     {30, 0.00050000000000000001}, {33, 0.00020000000000000001}},
    {{2, -3.0000000000000001e-12}, {5, 6.0000000000000003e-12}, {6, 7.9999999999999998e-12},
     {10, 6.0000000000000003e-12}, {11, 2e-12}, {15, 2e-12}, {16, -7.9999999999999998e-12},
     {23, -8.9999999999999996e-12}, {28, -2e-12}, {31, 9.9999999999999998e-13}, {32, -4.9999999999999997e-12},
     {34, 3.0000000000000001e-12}, {35, -2e-12}},
    {{0, -8.9999999999999999e-10}, {1, -8.9999999999999999e-10}, {6, 1e-10}, {7, 7.0000000000000006e-10},
     {17, 1e-10}, {20, -3e-10}, {21, 4.0000000000000001e-10}, {24, 6e-10}, {31, 5.0000000000000003e-10},
     {33, 4.0000000000000001e-10}, {38, -3e-10}},
    {{5, -6e-11}, {17, -6e-11}, {19, -8.9999999999999999e-11}, {22, 6e-11}, {26, 9.9999999999999994e-12},
     {28, 8.9999999999999999e-11}, {30, -6.9999999999999991e-11}, {34, -3.9999999999999998e-11},
     {36, 8.9999999999999999e-11}, {39, -8.9999999999999999e-11}},
    {{8, -6.0000000000000008e-09}, {12, 6.0000000000000008e-09}, {17, -9.0000000000000012e-09},
     {28, -1.0000000000000001e-09}, {29, 6.0000000000000008e-09}, {30, 1.0000000000000001e-09},
     {42, -2.0000000000000001e-09}},
    {{0, -4.0000000000000002e-09}, {3, -90}, {7, 5}, {15, 0.60000000000000009}, {16, -5}, {29, -5}},
    {{3, 1.0000000000000001e-09}, {12, 9.0000000000000012e-09}, {14, -8.0000000000000005e-09},
     {16, 1.0000000000000001e-09}, {18, 6.0000000000000008e-09}, {20, -2.0000000000000001e-09},
     {23, -4.0000000000000002e-09}, {28, 1.0000000000000001e-09}, {37, -9.0000000000000012e-09},
     {38, 7.0000000000000006e-09}},
    {{3, -4}, {7, 1}, {8, 4.0000000000000003e-05}, {10, -5000}, {12, 0.0080000000000000002},
     {14, -7.0000000000000007e-05}, {15, -6}, {16, 700}, {17, 0.070000000000000007}, {20, -5}, {30, 0.002},
     {35, -0.10000000000000001}, {38, 4}, {41, -9}, {42, -5}, {43, -1}},
    {{6, 9.0000000000000006e-05}, {11, -8}, {13, 5}, {17, 4.9999999999999998e-08}},
    {{2, 5}, {13, -8.9999999999999996e-12}, {17, -9.0000000000000006e-05}, {20, -7}, {29, -4}, {38, 7}},
    {{4, 3}},
};

}  // namespace ill_conditioned

// The largest violation of x by the rows (summed in extended precision,
// relative to 1 + |rhs|) and bounds (relative to 1 + |bound|).
double held_violation(const std::vector<double>& x) {
    using namespace ill_conditioned;
    double worst = 0.0;
    // The bounds are indexed by the length of x, which must therefore not exceed that of kLb and
    // kUb.
    for (std::size_t j = 0; j < x.size(); ++j) {
        if (kLb[j] > -kInf) worst = std::max(worst, (kLb[j] - x[j]) / (1 + std::fabs(kLb[j])));
        if (kUb[j] < kInf) worst = std::max(worst, (x[j] - kUb[j]) / (1 + std::fabs(kUb[j])));
    }
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        // Large terms may cancel to a small sum, so rounding in plain double could add an error of
        // its own to the one being measured. The cast comes before the product, so the products
        // are extended as well.
        long double a = 0.0L;
        for (const auto& [j, v] : kRows[i]) a += static_cast<long double>(v) * x[j];
        const double act = static_cast<double>(a);
        // An 'L' row can miss only upwards and a 'G' row only downwards; whatever is left is an
        // equality and misses either way. With rhs 9, an activity of 9.00002 gives 2e-5 / 10 =
        // 2e-6, which is over the limit the test sets.
        const double miss =
            kSense[i] == 'L' ? act - kRhs[i] : kSense[i] == 'G' ? kRhs[i] - act : std::fabs(act - kRhs[i]);
        worst = std::max(worst, miss / (1 + std::fabs(kRhs[i])));
    }
    return worst;
}

TEST(UnscaledCheck, RefinedValuesOfAnIllConditionedOptimumMeetTheRows) {
    using namespace ill_conditioned;
    const int n = static_cast<int>(std::size(kObj)), m = static_cast<int>(kRows.size());
    // A way to solve the problem: the presolve setting and the entry point to call. The signature
    // is the one shared by the three optimizers, so the loop below can treat them alike.
    struct road {
        const char* name;
        int presolve;
        int (*run)(ZLMCENVptr, ZLMLPptr);
    };
    const road roads[] = {
        {"primal", 0, ZLMprimopt}, {"dual", 0, ZLMdualopt}, {"primal, presolved", 1, ZLMprimopt},
        {"dual, presolved", 1, ZLMdualopt}, {"automatic", 1, ZLMlpopt},
    };
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    // Turns scaling off, which the case depends on: the solver has to work on the coefficients as
    // they stand.
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    std::vector<int> beg, ind;
    std::vector<double> val;
    // The row arrays are built once and reused, since they are the same for each road.
    for (const auto& row : kRows) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, v] : row) ind.push_back(j), val.push_back(v);
    }
    for (const road& r : roads) {
        SCOPED_TRACE(r.name);
        // The setting belongs to the environment and lasts from one road to the next, so it is set
        // each time, also when it is 0.
        ZLMsetintparam(env, ZLM_PARAM_PREIND, r.presolve);
        // A new problem for each road, so that none starts from the basis or solution of the road
        // before.
        ZLMLPptr lp = ZLMcreateprob(env, &st, "ill_conditioned");
        ASSERT_EQ(ZLMnewcols(env, lp, n, kObj, kLb, kUb, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), kRhs, kSense, beg.data(), ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
        // The costs are meant for maximisation, and the badly scaled optimal basis belongs to that
        // direction.
        ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
        ASSERT_EQ(r.run(env, lp), 0);
        // Stricter than the conflict test above: the weaker status with unscaled infeasibilities
        // doesn't pass here.
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        // The limit is tight on purpose of the case: the unrefined values miss a row by 1.1e-6 and
        // would fail, so passing needs the refinement step.
        EXPECT_LE(held_violation(x), 1e-6);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
