// A dive on free general integers with a zero objective can run along a
// ray of the relaxation for ever: each branching leaves one side empty, the
// other is the node once more with one bound a unit further on, and every
// open node has the same bound. The dive-length cap must then hand the
// worker a node from outside the dive, or the older nodes, which hold the
// model's integer points, are never taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// A small planning model's rows with the cost row just below its least
// cost: feasible, most integers free, nothing to minimise.
constexpr const char* kFreeIntegerRay = R"(Minimize
 cost:
Subject To
 anz2: 0.9 stm1 + anm1 - stm2 = 0
 std2: 150 stm2 - 100 anm2 + ue2 >= 9000
 anz3: 0.9 stm2 + anm2 - stm3 = 0
 std3: 150 stm3 - 100 anm3 + ue3 >= 8000
 anz4: 0.9 stm3 + anm3 - stm4 = 0
 std4: 150 stm4 - 100 anm4 + ue4 >= 10000
 ueb4: - 20 stm4 + ue4 <= 0
 anz5: 0.9 stm4 + anm4 - stm5 = 0
 anz6: 0.9 stm5 + anm5 - stm6 = 0
 std6: 150 stm6 - 100 anm6 + ue6 >= 12000
 c1: 2700 stm1 + 1500 anm1 + 30 ue1 + 2700 stm2 + 1500 anm2 + 30 ue2
     + 2700 stm3 + 1500 anm3 + 30 ue3 + 2700 stm4 + 1500 anm4 + 30 ue4
     + 2700 stm5 + 1500 anm5 + 30 ue5 + 2700 stm6 + 1500 anm6 + 30 ue6
     <= 1201379.85
Bounds
 stm1 Free
 anm1 Free
 stm2 Free
 anm2 Free
 stm3 Free
 anm3 Free
 stm4 Free
 anm4 >= 0
 ue4 Free
 stm5 Free
 anm5 Free
 -Inf <= stm6 <= 75
 anm6 >= 0
 ue6 Free
Generals
 anm1 stm2 anm2 stm3 anm3 stm4 anm4 stm5 anm5 stm6 anm6
End
)";

TEST(CappedDive, OneThreadLeavesARayOfFreeIntegersAndFindsAPoint) {
    char path[] = "/tmp/zlmrayXXXXXX.lp";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << kFreeIntegerRay;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    // Far more than the search needs; before the cap took the worker out
    // of the dive, a million nodes found nothing.
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 50000);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "ray");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path, nullptr), 0);
    std::remove(path);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int status = ZLMgetstat(env, lp);
    EXPECT_TRUE(status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL) << "status " << status;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const mip_answer a = mip_check_answer(env, lp, x, 0.0);
    EXPECT_TRUE(a.ok) << a.fault;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
