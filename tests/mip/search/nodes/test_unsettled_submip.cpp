// A sub-MIP that drops a node nothing divides nor settles claims nothing
// over it either. Its callers read an infeasible end as a proof (a block
// of independent columns declares the whole problem infeasible, the
// feasibility MIP of an unbounded node closes the node), so a sub-MIP
// that closed such a node as infeasible and ended 103 handed them a proof
// of nothing. The sub-MIP is played here by a solve whose environment
// says it is one, its node LPs driven by the solve callback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "zelmo/zelmo.h"

namespace {

// A knapsack of eight binaries with the objective row obj.x <= -30.5 added:
// one point, x = (1, 1, 0, 0, 1, 0, 0, 0) at -31, is feasible.
constexpr int kColumns = 8;
constexpr double kObj[kColumns] = {-12, -11, -10, -9, -8, -7, -6, -5};
constexpr double kRow1[kColumns] = {7, 6, 6, 5, 4, 4, 3, 3};
constexpr double kRow2[kColumns] = {3, 5, 4, 6, 5, 3, 4, 2};
constexpr double kRhs[3] = {17.5, 13.5, -30.5};

int build_single_point(ZLMENVptr env, ZLMLPptr lp) {
    const double lb[kColumns] = {}, ub[kColumns] = {1, 1, 1, 1, 1, 1, 1, 1};
    if (int rc = ZLMnewcols(env, lp, kColumns, kObj, lb, ub, "BBBBBBBB", nullptr); rc != 0) return rc;
    const int beg = 0, ind[kColumns] = {0, 1, 2, 3, 4, 5, 6, 7};
    const char sense = 'L';
    const double* rows[3] = {kRow1, kRow2, kObj};
    for (int i = 0; i < 3; ++i)
        if (int rc = ZLMaddrows(env, lp, 0, 1, kColumns, &kRhs[i], &sense, &beg, ind, rows[i], nullptr, nullptr);
            rc != 0)
            return rc;
    return 0;
}

struct unsolved_nodes {
    std::vector<double> point;  // the one feasible point
    int calls = 0, fixed_leaves = 0;
};

// Every node LP whose bounds hold the feasible point is left unsolved and
// said to be solved; the root's first solve is left to the search.
int leave_unsolved(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* action) {
    auto* r = static_cast<unsolved_nodes*>(handle);
    *action = ZLM_CALLBACK_DEFAULT;
    if (++r->calls == 1) return 0;
    ZLMLPptr node_lp = nullptr;
    if (ZLMgetcallbacknodelp(env, cbdata, wherefrom, &node_lp) != 0 || node_lp == nullptr) return 0;
    double lb[kColumns], ub[kColumns];
    if (ZLMgetlb(env, node_lp, lb, 0, kColumns - 1) != 0 || ZLMgetub(env, node_lp, ub, 0, kColumns - 1) != 0)
        return 0;
    bool fixed = true;
    for (int j = 0; j < kColumns; ++j) {
        if (lb[j] > r->point[j] || ub[j] < r->point[j]) return 0;
        fixed = fixed && lb[j] == ub[j];
    }
    if (fixed) ++r->fixed_leaves;
    *action = ZLM_CALLBACK_SET;
    return 0;
}

// The enumerating searches (populate's) close the leaf through the
// treatment of a node without a usable point; the optimising search
// divides it there and fails. In a sub-MIP the first ended 103 over the
// dropped leaf, the feasible point in it; at the top it ended 110 and
// said so. Neither may claim infeasibility now, nor a bound past -31.
TEST(UnsettledSubmip, ADroppedLeafLeavesNoProofOfInfeasibility) {
    unsolved_nodes r;
    int feasible = 0;
    for (int m = 0; m < (1 << kColumns); ++m) {
        double a = 0, b = 0, v = 0;
        for (int j = 0; j < kColumns; ++j)
            if ((m >> j & 1) != 0) a += kRow1[j], b += kRow2[j], v += kObj[j];
        if (a > kRhs[0] || b > kRhs[1] || v > kRhs[2]) continue;
        ++feasible;
        r.point.assign(kColumns, 0.0);
        for (int j = 0; j < kColumns; ++j) r.point[j] = m >> j & 1;
        ASSERT_EQ(v, -31);
    }
    ASSERT_EQ(feasible, 1);
    struct road {
        const char* name;
        bool populate;
        int intensity;
    };
    const road roads[] = {{"optimize", false, 0}, {"populate", true, 0}, {"populate, intensity 4", true, 4}};
    for (const int depth : {0, 1}) {
        for (const road& rd : roads) {
            for (const int threads : {3, 4}) {
                SCOPED_TRACE(std::string(rd.name) + ", depth " + std::to_string(depth) + ", threads " +
                             std::to_string(threads));
                int status = 0;
                ZLMENVptr env = ZLMopenZELMO(&status);
                ASSERT_NE(env, nullptr);
                reinterpret_cast<zelmo::zlmenv*>(env)->submip_depth = depth;
                r.calls = r.fixed_leaves = 0;
                ZLMLPptr lp = ZLMcreateprob(env, &status, "single");
                ASSERT_EQ(build_single_point(env, lp), 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
                ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
                ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
                ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, rd.intensity);
                ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, 1000);
                ASSERT_EQ(ZLMsetsolvecallbackfunc(env, leave_unsolved, &r), 0);
                const int rc = rd.populate ? ZLMpopulate(env, lp) : ZLMmipopt(env, lp);
                ZLMsetsolvecallbackfunc(env, nullptr, nullptr);
                EXPECT_GT(r.fixed_leaves, 0);
                // A sub-MIP may fail outright where the top solve ends
                // unsolved; what it may not do is claim.
                if (rc == 0) {
                    const int stat = ZLMgetstat(env, lp);
                    EXPECT_NE(stat, ZLMMIP_INFEASIBLE);
                    EXPECT_NE(stat, ZLMMIP_INForUNBD);
                    EXPECT_NE(stat, ZLMMIP_OPTIMAL);
                    EXPECT_NE(stat, ZLMMIP_OPTIMAL_TOL);
                    EXPECT_NE(stat, ZLMMIP_OPTIMAL_POPULATED);
                    EXPECT_NE(stat, ZLMMIP_OPTIMAL_POPULATED_TOL);
                    double bound = 0;
                    if (ZLMgetbestobjval(env, lp, &bound) == 0) {
                        EXPECT_LE(bound, -31 + 1e-9);
                    }
                } else {
                    EXPECT_NE(depth, 0) << rc;
                }
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
            }
        }
    }
}

}  // namespace
