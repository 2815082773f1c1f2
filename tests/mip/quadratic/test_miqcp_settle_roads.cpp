// Integral nodes of a MIQCP with every integer fixed whose settle on the
// quadratic sub-problem the cone barrier leaves without an answer. Both
// problems are built in memory through the API, as a caller builds them
// (written to a file and read back, their minimum or maximum comes back
// as rows and indicators, and the search takes another path that never
// meets these nodes), and both ended the search in error 3019 with the
// optimum still to find:
//  - a barrier stop short of its tolerances whose point holds the cones
//    but misses the rows in the model's units (an entry of 4e9 on a
//    column 1e-6 wide) was refused by the model's checks, and the node
//    was left open with nothing to divide;
//  - a node whose LP point sat inside its tolerance on a column 6e-7 wide
//    under an entry of 4e9, 3700 units off a row, has a sub-problem that
//    is empty: the barrier and the simplex of its linear part both say
//    so, yet the node was left open with nothing to divide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

struct row {
    std::vector<std::pair<int, double>> terms;  // columns from 0
    char sense;
    double rhs, range;
};

struct indicator {
    int z, complemented;
    row r;
};

struct qrow {
    row lin;
    std::vector<int> qi, qj;
    std::vector<double> qv;
};

struct pwl {
    int y, x;
    double pre, post;
    std::vector<double> bx, by;
};

// y = max (or min) of the expressions and the constant.
struct extremum {
    bool max;
    int y;
    std::vector<std::vector<std::pair<int, double>>> exprs;
    double constant;
};

struct model {
    std::vector<double> obj, lb, ub;
    std::string type;
    std::vector<row> rows;
    std::vector<indicator> inds;
    std::vector<std::vector<int>> sos1;
    std::vector<pwl> pwls;
    std::vector<extremum> extrema;
    std::vector<qrow> qrows;
    std::vector<std::pair<int, double>> qdiag;  // Q's diagonal: the objective takes half of it
};

void sparse(const row& r, std::vector<int>* ind, std::vector<double>* val) {
    for (const auto& [j, v] : r.terms) ind->push_back(j), val->push_back(v);
    ind->push_back(0), val->push_back(0);  // never an empty array
}

// The problem in the order a caller gives it: columns, rows, indicators,
// sets, piecewise-linear constraints, minima and maxima, quadratic rows,
// the objective's Q.
int build(ZLMENVptr env, ZLMLPptr lp, const model& m) {
    const int n = static_cast<int>(m.obj.size());
    std::vector<std::string> names;
    std::vector<char*> name_ptrs;
    for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j + 1));
    for (std::string& s : names) name_ptrs.push_back(s.data());
    if (int rc = ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), m.type.c_str(), name_ptrs.data());
        rc != 0)
        return rc;
    for (const row& r : m.rows) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(r, &ind, &val);
        const int beg = 0;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()) - 1, &r.rhs, &r.sense, &beg, ind.data(),
                                val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
        if (r.sense == 'R') {
            const int at = ZLMgetnumrows(env, lp) - 1;
            if (int rc = ZLMchgrngval(env, lp, 1, &at, &r.range); rc != 0) return rc;
        }
    }
    for (const indicator& g : m.inds) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(g.r, &ind, &val);
        if (int rc = ZLMaddindconstr(env, lp, g.z, g.complemented, static_cast<int>(ind.size()) - 1, g.r.rhs,
                                     g.r.sense, ind.data(), val.data(), nullptr);
            rc != 0)
            return rc;
    }
    for (const std::vector<int>& s : m.sos1) {
        std::vector<double> w;
        for (std::size_t k = 0; k < s.size(); ++k) w.push_back(static_cast<double>(k + 1));
        const int beg = 0;
        const char t = '1';
        if (int rc = ZLMaddsos(env, lp, 1, static_cast<int>(s.size()), &t, &beg, s.data(), w.data(), nullptr); rc != 0)
            return rc;
    }
    for (const pwl& f : m.pwls)
        if (int rc = ZLMaddpwl(env, lp, f.y, f.x, f.pre, f.post, static_cast<int>(f.bx.size()), f.bx.data(),
                               f.by.data(), nullptr);
            rc != 0)
            return rc;
    for (const extremum& g : m.extrema) {
        std::vector<int> beg, ind;
        std::vector<double> val;
        for (const auto& e : g.exprs) {
            beg.push_back(static_cast<int>(ind.size()));
            for (const auto& [j, v] : e) ind.push_back(j), val.push_back(v);
        }
        const int nnz = static_cast<int>(ind.size());
        ind.push_back(0), val.push_back(0);
        const int nexpr = static_cast<int>(g.exprs.size());
        const int rc = g.max ? ZLMEaddmaxexpr(env, lp, g.y, nexpr, nnz, beg.data(), g.constant, ind.data(), val.data(),
                                              nullptr)
                             : ZLMEaddminexpr(env, lp, g.y, nexpr, nnz, beg.data(), g.constant, ind.data(), val.data(),
                                              nullptr);
        if (rc != 0) return rc;
    }
    for (const qrow& q : m.qrows) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(q.lin, &ind, &val);
        if (int rc = ZLMaddqconstr(env, lp, static_cast<int>(ind.size()) - 1, static_cast<int>(q.qv.size()),
                                   q.lin.rhs, q.lin.sense, ind.data(), val.data(), q.qi.data(), q.qj.data(),
                                   q.qv.data(), nullptr);
            rc != 0)
            return rc;
    }
    if (!m.qdiag.empty()) {
        std::vector<int> beg(static_cast<std::size_t>(n)), cnt(static_cast<std::size_t>(n), 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (const auto& [k, v] : m.qdiag)
                if (k == j) ind.push_back(j), val.push_back(v), ++cnt[j];
        }
        ind.push_back(0), val.push_back(0);
        if (int rc = ZLMcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()); rc != 0) return rc;
    }
    return 0;
}

double activity(const row& r, const std::vector<double>& x) {
    double s = 0;
    for (const auto& [j, v] : r.terms) s += v * x[j];
    return s;
}

// The row at the tolerance the final check holds it to: 1e-6 times one
// plus the size of its side, plus the rounding of its terms.
bool holds(const row& r, double act, double extra = 0) {
    const double t = 1e-6 * (1.0 + std::max(std::fabs(r.rhs), std::fabs(r.rhs + r.range))) + extra;
    switch (r.sense) {
        case 'L': return act <= r.rhs + t;
        case 'G': return act >= r.rhs - t;
        case 'E': return std::fabs(act - r.rhs) <= t;
        default: return act >= r.rhs - t && act <= r.rhs + r.range + t;
    }
}

// Bounds, integrality, rows, indicators in force, sets and quadratic rows.
::testing::AssertionResult point_holds(const model& m, const std::vector<double>& x) {
    const int n = static_cast<int>(m.obj.size());
    for (int j = 0; j < n; ++j) {
        if (x[j] < m.lb[j] - 1e-6 * std::max(1.0, std::fabs(m.lb[j])) ||
            x[j] > m.ub[j] + 1e-6 * std::max(1.0, std::fabs(m.ub[j])))
            return ::testing::AssertionFailure() << "x" << j + 1 << " = " << x[j] << " off its bounds";
        if (m.type[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5)
            return ::testing::AssertionFailure() << "x" << j + 1 << " = " << x[j] << " not integral";
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!holds(m.rows[i], activity(m.rows[i], x)))
            return ::testing::AssertionFailure() << "row " << i + 1 << " at " << activity(m.rows[i], x);
    for (std::size_t i = 0; i < m.inds.size(); ++i) {
        const indicator& g = m.inds[i];
        const bool on = g.complemented ? x[g.z] < 0.5 : x[g.z] > 0.5;
        // The library holds an indicator's row through its rewriting, at
        // the tolerance times the entries' size.
        double size = 1;
        for (const auto& [j, v] : g.r.terms) size = std::max(size, std::fabs(v));
        if (on && !holds(g.r, activity(g.r, x), 1e-5 * size))
            return ::testing::AssertionFailure() << "indicator " << i + 1 << " at " << activity(g.r, x);
    }
    for (const std::vector<int>& s : m.sos1) {
        int nonzero = 0;
        for (int j : s) nonzero += std::fabs(x[j]) > 1e-6 ? 1 : 0;
        if (nonzero > 1) return ::testing::AssertionFailure() << "an SOS1 with " << nonzero << " members off zero";
    }
    for (const extremum& g : m.extrema) {
        double best = g.constant;
        for (const auto& e : g.exprs) {
            double v = 0;
            for (const auto& [j, c] : e) v += c * x[j];
            best = g.max ? std::max(best, v) : std::min(best, v);
        }
        if (std::fabs(x[g.y] - best) > 1e-5 * std::max(1.0, std::fabs(best)))
            return ::testing::AssertionFailure() << "x" << g.y + 1 << " = " << x[g.y] << " against " << best;
    }
    for (std::size_t i = 0; i < m.qrows.size(); ++i) {
        const qrow& q = m.qrows[i];
        double act = activity(q.lin, x);
        for (std::size_t k = 0; k < q.qv.size(); ++k) act += q.qv[k] * x[q.qi[k]] * x[q.qj[k]];
        if (!holds(q.lin, act)) return ::testing::AssertionFailure() << "quadratic row " << i + 1 << " at " << act;
    }
    return ::testing::AssertionSuccess();
}

struct run {
    int status = 0, stat = 0;
    double objective = 0;
    std::vector<double> x;
};

// With start, a MIP start over every column, as a caller's feasible one.
run solve(const model& m, const std::vector<std::pair<int, int>>& params, int threads = 1,
          const std::vector<double>& start = {}) {
    run r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) {
        r.status = status;
        return r;
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "settle");
    r.status = build(env, lp, m);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 30.0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    for (const auto& [id, v] : params) ZLMsetintparam(env, id, v);
    if (r.status == 0 && !start.empty()) {
        std::vector<int> ind;
        for (int j = 0; j < static_cast<int>(start.size()); ++j) ind.push_back(j);
        const int beg = 0, effort = ZLM_MIPSTART_AUTO;
        r.status = ZLMaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), start.data(), &effort,
                                   nullptr);
    }
    if (r.status == 0) r.status = ZLMmipopt(env, lp);
    r.stat = ZLMgetstat(env, lp);
    const int n = static_cast<int>(m.obj.size());
    r.x.assign(static_cast<std::size_t>(n), 0.0);
    if (ZLMgetx(env, lp, r.x.data(), 0, n - 1) != 0) r.x.clear();
    if (ZLMgetobjval(env, lp, &r.objective) != 0) r.objective = kInf;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

// Six columns: x1, x2 free integers, x3 in [-2, 5], x4 in [0, 1e-6] under
// entries of 4e6 and 4e9, x5 binary, x6 = max(1, 2 x2 - 2 x3 - 3 x5,
// -4 x2 - 2 x3 - x4 + 4 x5).
model barrier_stop_off_the_rows() {
    model m;
    m.obj = {3, -4, 5, -1e6, 2, -5};
    m.lb = {-kInf, -kInf, -2, 0, 0, -kInf};
    m.ub = {kInf, kInf, 5, 1e-6, 1, kInf};
    m.type = "IICCBC";
    m.rows = {
        {{{0, 1}}, 'R', -2, 4},
        {{{1, 1}}, 'R', -2, 4},
        {{{1, -4}, {2, 1e-7}, {4, 1}, {5, 3}}, 'G', 7.0000005, 0},
        {{{3, 4e6}}, 'G', 1, 0},
        {{{1, 4000}, {2, -4000}, {3, 4e9}, {4, -2000}, {5, -1000}}, 'G', -26000, 0},
    };
    m.inds = {{4, 1, {{{1, 1}, {2, -1}, {3, -4}}, 'E', -6.000004, 0}}};
    m.extrema = {{true, 5, {{{1, 2}, {2, -2}, {4, -3}}, {{1, -4}, {2, -2}, {3, -1}, {4, 4}}}, 1}};
    m.qrows = {{{{{0, -2}, {1, 3}, {4, 4}}, 'L', 4, 0}, {0, 1, 1}, {0, 0, 1}, {1, -1, 1}}};
    m.qdiag = {{0, 2}};
    return m;
}

// Twelve columns: x1 integer in [0, 3], x2, x3, x6 binaries, x5 in
// [0, 3e-6] under entries of 4e9, an SOS1 over x7 .. x9, x11 = f(x10)
// piecewise linear, x12 = min(-3, 2 x1 - 3 x2 - 3 x3 + x4 + x6 + 4 x7 +
// 3 x9, -2 x3 + 3 x4 - 3 x8 + 3 x9 + 3 x11).
model empty_settle() {
    model m;
    m.obj = {-1, 2, -2, -5, 2e6, 0, -2, 5, -2, -4, -2, -1};
    m.lb = {0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -20, -100};
    m.ub = {3, 1, 1, 2, 3e-6, 1, 3, 5, 3, 2, 20, 100};
    m.type = "IBBCCBCCCCCC";
    m.rows = {
        {{{1, -4}, {2, 3}, {5, -3}, {7, -3}, {8, -1}, {9, 2}, {10, 4}}, 'E', 11.5, 0},
        {{{3, -1000}, {4, 4e9}, {6, -3000}, {7, -4000}, {11, 3000}}, 'R', 500, 5000},
        {{{0, 2}, {1, 4}, {2, -2}, {3, -3}, {4, -1e6}, {5, -1}, {6, 3}, {8, -3}, {9, -1}, {11, 3}}, 'E', -19, 0},
        {{{0, -20}, {1, 20}, {2, 20}, {3, -40}, {4, 4e7}, {6, -30}, {7, 20}, {8, 40}, {9, -20}, {10, -10}, {11, 30}},
         'G', 30, 0},
    };
    m.inds = {{5, 1, {{{0, 4}, {1, -1}, {2, -2}, {3, -1}, {4, 3}}, 'L', -2.499991, 0}}};
    m.sos1 = {{6, 7, 8}};
    m.pwls = {{10, 9, 0.5, -0.5, {0}, {4}}};
    m.extrema = {{false,
                  11,
                  {{{0, 2}, {1, -3}, {2, -3}, {3, 1}, {5, 1}, {6, 4}, {8, 3}},
                   {{2, -2}, {3, 3}, {7, -3}, {8, 3}, {10, 3}}},
                  -3}};
    m.qrows = {{{{{0, -1}, {3, 2}, {4, 3}, {5, 1}, {9, 2}, {11, -2}}, 'L', 12.000009, 0},
                {1, 5, 5},
                {1, 1, 5},
                {2, -1, 1}}};
    m.qdiag = {{0, 1}};
    return m;
}

TEST(MiqcpSettleRoads, IntegralNodesTheBarrierLeavesOpenEndAtTheOptimum) {
    const std::vector<std::pair<int, int>> node_presolve_depth_first = {{ZLM_PARAM_PRESLVND, 2},
                                                                        {ZLM_PARAM_NODESEL, 0}};
    const struct {
        const char* name;
        model m;
        std::vector<std::pair<int, int>> params;
        double optimum;  // by enumeration of the integer assignments
        double slack;    // what the tolerances allow through a costly narrow column
    } cases[] = {
        {"empty settle", empty_settle(), node_presolve_depth_first, -8.45173454, 1e-5},
    };
    for (const auto& c : cases) {
        const run r = solve(c.m, c.params);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << c.name << ": status " << r.stat;
        EXPECT_NEAR(r.objective, c.optimum, c.slack + 1e-6 * std::fabs(c.optimum)) << c.name;
        ASSERT_FALSE(r.x.empty()) << c.name;
        EXPECT_TRUE(point_holds(c.m, r.x)) << c.name;
    }
}

// Nine columns: x6 in [0, 2e-6] under entries of 2e8 and 3e6 (its cost
// -1e6), two ranged rows, two indicators, x9 = min(3, 4 x3 + 2 x4 - 4 x5 +
// x8, -x2 + x3 + x4 - 4 x5 - x6 + 2 x7 - 3 x8) and a quadratic row. The
// barrier's optimum on the integral node that holds the optimum missed
// the rows in the model's units.
model barrier_optimum_off_the_rows() {
    model m;
    m.obj = {5, 2, -3, -5, 5, -1e6, 1, 1, 3};
    m.lb = {0, -3, 0, 0, -1, 0, 0, 0, -100};
    m.ub = {3, -1, 1, 3, 4, 2e-6, 1, 1, 100};
    m.type = "IIBICCBBC";
    m.rows = {
        {{{1, -400}, {5, 2e8}, {6, 400}, {7, -200}}, 'R', 200, 300},
        {{{1, 3000}, {3, 3000}, {4, 4000}, {7, 3000}, {8, 1000}}, 'R', 0, 3000},
        {{{0, 1}, {1, -2}, {3, 4}, {4, -1}, {5, 3e6}}, 'G', 3.75, 0},
    };
    m.inds = {{6, 1, {{{0, 2}, {2, 1}, {4, -4}, {5, 2}}, 'G', -1, 0}},
              {7, 0, {{{1, -1}, {2, -3}, {3, 4}, {4, 3}, {5, 4}, {6, -4}}, 'G', 5.75, 0}}};
    m.extrema = {{false, 8, {{{2, 4}, {3, 2}, {4, -4}, {7, 1}}, {{1, -1}, {2, 1}, {3, 1}, {4, -4}, {5, -1}, {6, 2}, {7, -3}}}, 3}};
    m.qrows = {{{{{1, 2}, {3, -2}, {6, -1}, {7, 3}, {8, -4}}, 'L', 9, 0}, {0, 7, 7}, {0, 0, 7}, {1, -1, 2}}};
    return m;
}

// Nine columns: x7 in [0, 4e-6] under entries of 4e6 and 3e6 (its cost
// -3e6), a ranged row, an indicator, x9 = max(1, -2 x3 + x4 + 2 x7,
// -4 x1 + x3 - 3 x5 + 4 x7), a quadratic row and objective. On three
// threads an integral node's relaxation, the quadratic row kept, ended
// with the barrier short of its tolerances and every integer fixed.
model node_cone_barrier_stop() {
    model m;
    m.obj = {-3, -3, -1, -2, -4, 5, -3e6, -3, 0};
    m.lb = {0, -kInf, -3, 0, -2, -2, 0, 0, -kInf};
    m.ub = {1, kInf, -1, 3, 3, 5, 4e-6, 1, kInf};
    m.type = "BIIICCCBC";
    m.rows = {
        {{{1, 1}}, 'R', -2, 4},
        {{{2, -2}, {3, 4}, {4, 1e-7}, {5, -2}, {6, 4e6}, {8, -1}}, 'E', 0.50000005, 0},
        {{{0, -1}, {1, -4}, {2, 2}, {3, 2}, {4, 1e-7}, {5, 3}, {7, -4}}, 'L', -0.74999995, 0},
        {{{0, -2}, {1, 1}, {3, -1}, {5, 2}, {6, -3e6}, {7, 2}, {8, 3}}, 'E', 9.5, 0},
    };
    m.inds = {{7, 1, {{{0, 1}, {3, -3}, {4, -4}, {6, 3}}, 'L', 0, 0}}};
    m.extrema = {{true, 8, {{{2, -2}, {3, 1}, {6, 2}}, {{0, -4}, {2, 1}, {4, -3}, {6, 4}}}, 1}};
    m.qrows = {{{{{0, 4}, {8, 1}}, 'L', 10, 0}, {1, 7, 7}, {1, 1, 7}, {3, -1, 2}}};
    m.qdiag = {{2, 1}, {3, 4}};
    return m;
}

// Eight columns: x7 = f(x6) and x8 = |x1| piecewise linear, an indicator,
// a quadratic row and objective. The node holding the optimum (the start
// given) had the set of x7's piece weights open on three members, one
// bounded at 1.2e-6, which the set split reads as zero.
model settle_short_of_a_set() {
    model m;
    m.obj = {-4, 3, -4, 4, 4, 1, 1, 5};
    m.lb = {-2, -2, 0, -1, 0, 0, -20, -kInf};
    m.ub = {1, 1, 5, 3, 1, 4, 20, kInf};
    m.type = "IICCBCCC";
    m.rows = {
        {{{3, -4}, {4, -4}, {6, -1}, {7, -3}}, 'G', -2, 0},
        {{{0, -3}, {1, 3}, {2, 2}, {4, -1}, {7, -2}}, 'G', 2, 0},
        {{{0, 2}, {1, 1}, {3, -2}, {6, -3}}, 'L', 7, 0},
    };
    m.inds = {{4, 0, {{{0, -4}, {1, 1}, {3, -4}}, 'L', -6, 0}}};
    m.pwls = {{6, 5, -7, 5, {1, 3}, {-2, -4}}, {7, 0, -1, 1, {0}, {0}}};
    m.qrows = {{{{{0, -4}, {2, -3}, {4, 1}, {5, -2}, {6, 1}, {7, 1}}, 'L', -11.5, 0}, {1, 4, 4}, {1, 1, 4}, {1, 0, 3}}};
    m.qdiag = {{0, 3}, {1, 3}};
    return m;
}

// Ten columns: an SOS1 over x8 .. x10, two indicators, a quadratic row
// and objective. The node holding the optimum (the start given) had the
// set open on x8, bounded at 9e-7, and x9.
model settle_short_of_an_sos1() {
    model m;
    m.obj = {0, 0, -5, 1, 4, -4, -3, 2, 0, -2};
    m.lb = {-3, 0, -3, 0, -1, 0, 0, 0, 0, 0};
    m.ub = {-1, 1, -1, 3, 5, 1, 1, 5, 2, 5};
    m.type = "IBIICBBCCC";
    m.rows = {
        {{{3, 2}, {4, 2}, {5, -1}, {6, -3}, {7, -2}, {8, 1}, {9, -2}}, 'E', 9, 0},
        {{{4, -1}, {6, 1}, {7, 3}, {9, 1}}, 'L', 0, 0},
        {{{0, -3}, {1, -4}, {4, -1}, {5, 4}, {6, 1}, {7, 1e-7}, {9, 3}}, 'L', 3, 0},
    };
    m.inds = {{5, 1, {{{0, -2}, {1, 1}, {3, -3}}, 'E', -6, 0}}, {6, 1, {{{0, 4}, {3, 4}, {4, 2}}, 'E', 12, 0}}};
    m.sos1 = {{7, 8, 9}};
    m.qrows = {{{{{0, -2}, {2, 4}, {3, -2}, {4, -1}, {6, 4}, {8, 3}}, 'L', -8, 0}, {2, 5, 5}, {2, 2, 5}, {1, 0, 1}}};
    m.qdiag = {{1, 1}, {6, 2}};
    return m;
}

// Integral nodes with every integer fixed whose point the model's checks
// refuse and that nothing divided: the search ended 109 (a limit's form)
// with the optimum, or a worse point, as its incumbent. Each ends optimal
// now, at the optimum the enumeration of the integer assignments gives.
TEST(MiqcpSettleRoads, RefusedIntegralNodesWithNothingToDivideEndOptimal) {
    const std::vector<std::pair<int, int>> off = {
        {ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_RINSHEUR, -1}, {ZLM_PARAM_FPHEUR, -1}, {ZLM_PARAM_CUTPASS, -1}};
    const std::vector<std::pair<int, int>> presolve_off = {{ZLM_PARAM_PREIND, 0}};
    const std::vector<std::pair<int, int>> aggressive_presolve_off = {
        {ZLM_PARAM_COVERS, 3},      {ZLM_PARAM_GUBCOVERS, 2},   {ZLM_PARAM_FLOWCOVERS, 2},
        {ZLM_PARAM_CLIQUES, 3},     {ZLM_PARAM_FRACCUTS, 2},    {ZLM_PARAM_MIRCUTS, 2},
        {ZLM_PARAM_FLOWPATHS, 2},   {ZLM_PARAM_DISJCUTS, 3},    {ZLM_PARAM_IMPLBD, 2},
        {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
        {ZLM_PARAM_LANDPCUTS, 3},   {ZLM_PARAM_HEURFREQ, 1},    {ZLM_PARAM_RINSHEUR, 1},
        {ZLM_PARAM_FPHEUR, 1},      {ZLM_PARAM_PROBE, 3},       {ZLM_PARAM_PREIND, 0}};
    const struct {
        const char* name;
        model m;
        std::vector<std::pair<int, int>> params;
        int threads;
        std::vector<double> start;
        double optimum;
    } cases[] = {
        {"barrier stop off the rows", barrier_stop_off_the_rows(), aggressive_presolve_off, 1, {}, -82.999995},
        {"barrier optimum off the rows", barrier_optimum_off_the_rows(), off, 1, {}, -12.250002},
        {"barrier optimum off the rows, 3 threads", barrier_optimum_off_the_rows(), off, 3, {}, -12.250002},
        {"node cone barrier stop, 3 threads", node_cone_barrier_stop(), off, 3, {}, -12.250001},
        {"settle short of a set", settle_short_of_a_set(), presolve_off, 1, {0, -1, 5, -1, 0, 1, -2, 0}, -26.5},
        {"settle short of an SOS1", settle_short_of_an_sos1(), presolve_off, 1, {-1, 1, -1, 3, 2, 1, 0, 0, 0, 0},
         12.5},
    };
    for (const auto& c : cases) {
        const run r = solve(c.m, c.params, c.threads, c.start);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << c.name << ": status " << r.stat;
        EXPECT_NEAR(r.objective, c.optimum, 1e-5 + 1e-6 * std::fabs(c.optimum)) << c.name;
        ASSERT_FALSE(r.x.empty()) << c.name;
        EXPECT_TRUE(point_holds(c.m, r.x)) << c.name;
    }
}

}  // namespace
