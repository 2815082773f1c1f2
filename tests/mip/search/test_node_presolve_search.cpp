// Node presolve in whole searches: MIPLIB 3 models closed to their known
// optima with node presolve off, automatic and always on, answers checked
// independently, two runs per setting identical in log (times aside),
// incumbent and ticks, also at two threads; and tiny random MILPs with
// node presolve always on against enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../mip_answer_check.hpp"
#include "../miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

TEST(NodePresolveSearch, MiplibOptimaAtEverySettingTheSameTwice) {
    if (bc_search_available() == 0) GTEST_SKIP() << "node processing is not linked yet";
    const std::vector<miplib_model> models = miplib_models({"p0033", "flugpl", "lseu", "gt2"});
    if (models.empty()) GTEST_SKIP() << "no test data";
    for (const miplib_model& m : models) {
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        for (int setting : {-1, 0, 3}) {
            SCOPED_TRACE(m.name + " node presolve " + std::to_string(setting));
            std::vector<search_run> runs;
            for (int threads : {1, 1, 2}) {
                runs.push_back(solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
                    ZLMsetintparam(env, ZLM_PARAM_PRESLVND, setting);
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                }));
            }
            const search_run& first = runs[0];
            ASSERT_EQ(first.rc, 0);
            EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
            EXPECT_NEAR(first.objective, m.optimum,
                        1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
            const std::vector<double> x = first.x;
            solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                const mip_answer a = mip_check_answer(env, lp, x, m.optimum, m.digits);
                EXPECT_TRUE(a.ok) << a.fault;
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            });
            for (std::size_t k = 1; k < runs.size(); ++k) {
                SCOPED_TRACE(k);
                if (k == 1) EXPECT_EQ(without_times(first.log), without_times(runs[k].log));
                EXPECT_EQ(first.x, runs[k].x);
                EXPECT_EQ(first.nodes, runs[k].nodes);
                EXPECT_EQ(first.ticks, runs[k].ticks);
            }
        }
    }
}

TEST(NodePresolveSearch, TinyRandomMilpsAgainstEnumeration) {
    if (bc_search_available() == 0) GTEST_SKIP() << "node processing is not linked yet";
    std::mt19937 rng(8585);
    std::uniform_int_distribution<int> coef(-5, 5), cost(-6, 6), size(2, 6), rhs(-4, 12), pick(0, 9);
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const int n = size(rng), m = size(rng);
        std::vector<double> c, a, b, ub;
        std::string types, senses;
        for (int j = 0; j < n; ++j) {
            c.push_back(cost(rng));
            const bool binary = pick(rng) < 4;
            types.push_back(binary ? 'B' : 'I');
            ub.push_back(binary ? 1 : 3);
        }
        for (int k = 0; k < n * m; ++k) a.push_back(coef(rng));
        for (int i = 0; i < m; ++i) {
            b.push_back(rhs(rng));
            const int s = pick(rng);
            senses.push_back(s < 6 ? 'L' : s < 9 ? 'G' : 'E');
        }
        auto satisfied = [&](const std::vector<double>& x) {
            for (int i = 0; i < m; ++i) {
                double s = 0;
                for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
                if ((senses[i] == 'L' && s > b[i] + 1e-6) || (senses[i] == 'G' && s < b[i] - 1e-6) ||
                    (senses[i] == 'E' && std::fabs(s - b[i]) > 1e-6))
                    return false;
            }
            for (int j = 0; j < n; ++j)
                if (std::fabs(x[j] - std::round(x[j])) > 1e-6 || x[j] < -1e-6 || x[j] > ub[j] + 1e-6) return false;
            return true;
        };
        double best = NAN;
        std::vector<double> x(n, 0);
        for (;;) {
            if (satisfied(x)) {
                double v = 0;
                for (int j = 0; j < n; ++j) v += c[j] * x[j];
                if (std::isnan(best) || v < best) best = v;
            }
            int j = 0;
            while (j < n && x[j] >= ub[j]) x[j++] = 0;
            if (j == n) break;
            x[j] += 1;
        }
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            std::vector<double> lb(n, 0);
            ZLMnewcols(env, lp, n, c.data(), lb.data(), ub.data(), types.c_str(), nullptr);
            for (int i = 0; i < m; ++i) {
                std::vector<int> ind(n);
                for (int j = 0; j < n; ++j) ind[j] = j;
                const int beg = 0;
                ZLMaddrows(env, lp, 0, 1, n, &b[i], &senses[i], &beg, ind.data(), &a[i * n], nullptr, nullptr);
            }
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_PRESLVND, 3);
            // Half the trials search the problem as given, half its presolved
            // copy.
            ZLMsetintparam(env, ZLM_PARAM_PREIND, trial % 2);
        });
        ASSERT_EQ(r.rc, 0);
        if (std::isnan(best)) {
            EXPECT_EQ(r.stat, ZLMMIP_INFEASIBLE);
        } else {
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, best, 1e-6);
            ASSERT_EQ(static_cast<int>(r.x.size()), n);
            EXPECT_TRUE(satisfied(r.x));
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
