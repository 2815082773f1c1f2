// Random LPs that x = 0 satisfies, of 60 to 100 rows with free columns and
// rows scaled by up to 10^3: the primal simplex never calls one infeasible
// (infeasible or unbounded is true of the unbounded ones).
// Seed 6391 is unbounded; its first run follows an unbounded direction to
// values near 1e12, and the unscaled retry from there used to end its
// phase 1 "infeasible" on the rounding of those values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct lcg {
    std::uint64_t s;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((s >> 11) & ((1ULL << 53) - 1)) / static_cast<double>(1ULL << 53);
    }
};

ZLMLPptr make(ZLMENVptr env, int seed) {
    int st = 0;
    lcg g{static_cast<std::uint64_t>(seed) * 7919ULL + 13};
    const int m = 60 + static_cast<int>(g.next() * 40), n = m + static_cast<int>(g.next() * 80);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
    std::vector<double> obj(n), lb(n), ub(n);
    for (int j = 0; j < n; ++j) {
        obj[j] = std::floor(g.next() * 21) - 10;
        const double t = g.next();
        lb[j] = t < 0.2 ? -1e20 : t < 0.6 ? 0 : -std::floor(g.next() * 5);
        ub[j] = g.next() < 0.3 ? 1e20 : std::floor(g.next() * 10);
    }
    ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    std::vector<int> beg(m), ind;
    std::vector<double> val, rhs(m);
    std::vector<char> sense(m);
    const double scale = std::pow(10, std::floor(g.next() * 7) - 3);
    for (int i = 0; i < m; ++i) {
        beg[i] = static_cast<int>(ind.size());
        for (int j = 0; j < n; ++j)
            if (g.next() < 0.08) {
                ind.push_back(j);
                double v = (std::floor(g.next() * 19) - 9) * (g.next() < 0.3 ? scale : 1);
                val.push_back(v == 0 ? 1 : v);
            }
        const double t = g.next();
        sense[i] = t < 0.5 ? 'L' : t < 0.8 ? 'G' : 'E';
        rhs[i] = sense[i] == 'L' ? std::floor(g.next() * 10) : sense[i] == 'G' ? -std::floor(g.next() * 10) : 0;
    }
    ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
               val.data(), nullptr, nullptr);
    return lp;
}

TEST(PrimalFeasibleRandom, NeverCallsAFeasibleModelInfeasible) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20);
    for (int seed : {6391, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(seed);
        ZLMLPptr lp = make(env, seed);
        ASSERT_EQ(ZLMprimopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
