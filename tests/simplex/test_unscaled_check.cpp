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
    std::vector<int> rowind(m), rowstat(m), colind(n), colstat(n);
    EXPECT_EQ(ZLMgetconflict(env, lp, &stat, rowind.data(), rowstat.data(), &nr, colind.data(), colstat.data(), &nc),
              0);
    held_lp p;
    p.n = n;
    p.obj.assign(n, 0.0);
    p.lb.resize(n), p.ub.resize(n);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m);
    std::vector<char> sense(m);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    for (int j = 0; j < n; ++j) p.lb[j] = -ZLM_INFBOUND, p.ub[j] = ZLM_INFBOUND;
    for (int k = 0; k < nc; ++k) {
        const int j = colind[k], s = colstat[k];
        // A possible member's sides count as a definite one's.
        const bool lower = s == ZLM_CONFLICT_LB || s == ZLM_CONFLICT_MEMBER || s == ZLM_CONFLICT_POSSIBLE_LB ||
                           s == ZLM_CONFLICT_POSSIBLE_MEMBER;
        const bool upper = s == ZLM_CONFLICT_UB || s == ZLM_CONFLICT_MEMBER || s == ZLM_CONFLICT_POSSIBLE_UB ||
                           s == ZLM_CONFLICT_POSSIBLE_MEMBER;
        if (lower && lb[j] > -ZLM_INFBOUND) p.lb[j] = lb[j], members->emplace_back(1, j);
        if (upper && ub[j] < ZLM_INFBOUND) p.ub[j] = ub[j], members->emplace_back(2, j);
    }
    for (int k = 0; k < nr; ++k) {
        const int i = rowind[k];
        int nz = 0, beg = 0, surplus = 0;
        ZLMgetrows(env, lp, &nz, &beg, nullptr, nullptr, 0, &surplus, i, i);
        std::vector<int> ind(-surplus);
        std::vector<double> val(-surplus);
        ZLMgetrows(env, lp, &nz, &beg, ind.data(), val.data(), -surplus, &surplus, i, i);
        std::vector<std::pair<int, double>> row;
        for (int q = 0; q < nz; ++q) row.emplace_back(ind[q], val[q]);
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
    std::vector<double> lb = p.lb, ub = p.ub;
    if (left_out.first == 1) lb[left_out.second] = -ZLM_INFBOUND;
    if (left_out.first == 2) ub[left_out.second] = ZLM_INFBOUND;
    ZLMnewcols(env, lp, p.n, p.obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    std::vector<int> beg, ind;
    std::vector<double> val, rhs, rng;
    std::vector<char> sense;
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        if (left_out.first == 0 && left_out.second == static_cast<int>(i)) continue;
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, v] : p.rows[i]) ind.push_back(j), val.push_back(v);
        rhs.push_back(p.rhs[i]), sense.push_back(p.sense[i]), rng.push_back(p.rng[i]);
    }
    const int rows = static_cast<int>(rhs.size());
    ZLMaddrows(env, lp, 0, rows, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
               val.data(), nullptr, nullptr);
    for (int i = 0; i < rows; ++i)
        if (sense[i] == 'R') ZLMchgrngval(env, lp, 1, &i, &rng[i]);
    return lp;
}

// The largest violation of x by the rows (relative to 1 + |rhs|, as the
// feasibility tolerance reads) and bounds (relative to 1 + |bound|) of p
// without the member.
double violation(const held_lp& p, std::pair<int, int> left_out, const std::vector<double>& x) {
    double worst = 0.0;
    for (int j = 0; j < p.n; ++j) {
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
        if (p.sense[i] == 'L') lo = -1e300;
        if (p.sense[i] == 'G') hi = 1e300;
        if (p.sense[i] == 'R') lo = std::min(p.rhs[i], p.rhs[i] + p.rng[i]), hi = std::max(p.rhs[i], p.rhs[i] + p.rng[i]);
        worst = std::max(worst, std::max(lo - a, a - hi) / (1 + std::fabs(p.rhs[i])));
    }
    return worst;
}

TEST(UnscaledCheck, OptimaOfConflictSubproblemsMeetTheirRows) {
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
        ASSERT_EQ(ZLMrefineconflict(env, lp, &nr, &nc), 0);
        std::vector<std::pair<int, int>> members;
        const held_lp p = conflict_problem(env, lp, &members);
        ZLMfreeprob(env, &lp);
        for (const auto& out : members) {
            for (int how = 0; how < 2; ++how) {
                SCOPED_TRACE(testing::Message() << (how == 0 ? "dual" : "primal") << ", without member " << out.first
                                                << ":" << out.second);
                ZLMLPptr sub = load_without(env, p, out);
                ASSERT_EQ(how == 0 ? ZLMdualopt(env, sub) : ZLMprimopt(env, sub), 0);
                const int stat = ZLMgetstat(env, sub);
                if (stat == ZLM_STAT_OPTIMAL) {
                    ++optima;
                    std::vector<double> x(p.n);
                    ASSERT_EQ(ZLMgetx(env, sub, x.data(), 0, p.n - 1), 0);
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

}  // namespace
