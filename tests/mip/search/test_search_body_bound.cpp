// The best bound through repeated presolves: a pass ends in a repeated
// presolve, the searched problem and its state are replaced by the newer
// reduced problem, and a limit may land before the newer root has proved
// as much again (or inside the presolve itself). On MIPLIB 3 models with
// every repeated presolve asked for, a sweep of tick limits across the
// first passes: runs that share their beginning report bounds that never
// fall as the limit grows, never pass the known optimum and never pass
// the incumbent, at one thread and at four, minimised and maximised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kRepeatEveryRoot = 3;

// One run of the model under a tick limit; maximise: the objective negated
// and maximised, which has the same points and the negated optimum.
search_run solve_limited(const miplib_model& m, int threads, bool maximise, double ticks) {
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    return solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        if (maximise) {
            const int n = ZLMgetnumcols(env, lp);
            std::vector<double> c(static_cast<std::size_t>(n));
            std::vector<int> idx(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
            for (int j = 0; j < n; ++j) {
                idx[static_cast<std::size_t>(j)] = j;
                c[static_cast<std::size_t>(j)] = -c[static_cast<std::size_t>(j)];
            }
            double offset = 0;
            ASSERT_EQ(ZLMgetobjoffset(env, lp, &offset), 0);
            ASSERT_EQ(ZLMchgobj(env, lp, n, idx.data(), c.data()), 0);
            ASSERT_EQ(ZLMchgobjoffset(env, lp, -offset), 0);
            ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
        }
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, kRepeatEveryRoot);
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, ticks);
    });
}

TEST(RepeatedPresolveBound, ALimitInALaterPassKeepsTheBoundTheEarlierPassesProved) {
    // Each loses its first root's bound under some limit of the sweep
    // without the earlier passes' bound kept: a limit in the newer root
    // (p2756, p0282, bell3a) or inside the repeated presolve (dcmulti at
    // four threads).
    const std::vector<miplib_model> models = miplib_models({"bell3a", "dcmulti", "p0282", "p2756"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const double limits[] = {80, 100, 130, 160, 250};
    for (const miplib_model& m : models) {
        for (const int threads : {1, 4}) {
            for (const bool maximise : {false, true}) {
                if (maximise && m.name != "p2756") continue;
                const double sense = maximise ? -1.0 : 1.0;
                const double tol = 1e-6 * std::max(1.0, std::fabs(m.optimum));
                double proved = -1e75;  // the best bound of a shorter run, minimised
                for (const double ticks : limits) {
                    SCOPED_TRACE(m.name + ", threads " + std::to_string(threads) + (maximise ? ", maximised" : "") +
                                 ", ticks " + std::to_string(ticks));
                    const search_run r = solve_limited(m, threads, maximise, ticks);
                    ASSERT_EQ(r.rc, 0);
                    const double bound = sense * r.bound;
                    EXPECT_LE(bound, m.optimum + tol);
                    if (r.has_incumbent) {
                        EXPECT_LE(bound, sense * r.objective + tol);
                    }
                    EXPECT_GE(bound, proved - tol);
                    proved = std::max(proved, bound);
                    if (r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
