// Reduced-cost tightening in the search (the root rounds record cutoff
// fixing levels, nodes fix binaries and bound general integers for their
// children) must never cut off an optimal solution. A cutoff just above the
// optimum makes the gap as small as it gets, so the tightening fixes the
// most there: the search must still close at the optimum with an answer
// that satisfies the model. Small random MIPs against enumeration, with
// presolve on and off and with the tightening off as the reference, and
// MIPLIB 3 models with their known optima.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kNodeTightening = 2091;

// min c x over binaries and integers in [0, 3], rows a x <= b.
struct mixed_milp {
    int n = 0, m = 0;
    std::string ctype;
    std::vector<double> c, a, b;

    double upper(int j) const { return ctype[static_cast<std::size_t>(j)] == 'B' ? 1.0 : 3.0; }

    void build(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<double> lb(n, 0.0), ub(n);
        for (int j = 0; j < n; ++j) ub[j] = upper(j);
        ZLMnewcols(env, lp, n, c.data(), lb.data(), ub.data(), ctype.c_str(), nullptr);
        std::vector<int> ind(n);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const int beg = 0;
        const char sense = 'L';
        for (int i = 0; i < m; ++i)
            ZLMaddrows(env, lp, 0, 1, n, &b[i], &sense, &beg, ind.data(), &a[i * n], nullptr, nullptr);
    }

    bool satisfied_by(const std::vector<double>& x) const {
        if (static_cast<int>(x.size()) != n) return false;
        for (int j = 0; j < n; ++j)
            if (std::fabs(x[j] - std::round(x[j])) > 1e-6 || x[j] < -1e-6 || x[j] > upper(j) + 1e-6) return false;
        for (int i = 0; i < m; ++i) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
            if (s > b[i] + 1e-6) return false;
        }
        return true;
    }

    // The optimum over every point (NAN when there is none).
    double brute_force() const {
        double best = NAN;
        std::vector<int> x(n, 0);
        for (;;) {
            bool ok = true;
            for (int i = 0; i < m && ok; ++i) {
                double s = 0;
                for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
                ok = s <= b[i] + 1e-9;
            }
            if (ok) {
                double v = 0;
                for (int j = 0; j < n; ++j) v += c[j] * x[j];
                if (std::isnan(best) || v < best) best = v;
            }
            int j = 0;
            while (j < n && ++x[j] > static_cast<int>(upper(j))) x[j++] = 0;
            if (j == n) return best;
        }
    }
};

// Rows with mostly positive coefficients and negative costs: a knapsack
// family whose LP leaves many columns at a bound with large reduced costs,
// so a node's tree is needed and the gap test fixes columns in it.
// At most three general integers keep the enumeration small.
mixed_milp random_milp(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(6, 12), rows(1, 4), coef(-2, 9), cost(-12, 2), slack(6, 30), kind(0, 3);
    mixed_milp p;
    p.n = size(rng);
    p.m = rows(rng);
    int integers = 0;
    for (int j = 0; j < p.n; ++j) {
        const bool general = integers < 3 && kind(rng) == 0;
        integers += general ? 1 : 0;
        p.ctype.push_back(general ? 'I' : 'B');
        p.c.push_back(cost(rng));
    }
    for (int k = 0; k < p.n * p.m; ++k) p.a.push_back(coef(rng));
    for (int i = 0; i < p.m; ++i) p.b.push_back(slack(rng));
    return p;
}

TEST(ReducedCostSearch, TightCutoffsKeepTheEnumeratedOptimum) {
    struct setting {
        const char* name;
        bool cutoff;  // a user cutoff half a unit above the optimum
        int presolve;
        int tightening;
    } settings[] = {
        {"defaults", false, 1, 1},
        {"tight cutoff", true, 1, 1},
        {"tight cutoff, presolve off", true, 0, 1},
        {"tight cutoff, tightening off", true, 0, 0},
    };
    std::mt19937 rng(20261219);
    int solved = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const mixed_milp p = random_milp(rng);
        const double best = p.brute_force();
        if (std::isnan(best)) continue;
        ++solved;
        for (const setting& s : settings) {
            SCOPED_TRACE(s.name);
            const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                p.build(env, lp);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 0.0);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, s.presolve);
                ZLMsetintparam(env, kNodeTightening, s.tightening);
                if (s.cutoff) ZLMsetdblparam(env, ZLM_PARAM_CUTUP, best + 0.5);
            });
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, best, 1e-6);
            EXPECT_TRUE(p.satisfied_by(r.x));
        }
    }
    EXPECT_GT(solved, 150);
}

// MIPLIB 3 models whose trees the tightening shortens, with the default
// settings and with a cutoff just above the optimum (their objectives are
// integral, so half a unit leaves only the optimum level).
TEST(ReducedCostSearch, MiplibModelsCloseAtTheirOptimaUnderATightCutoff) {
    const std::vector<miplib_model> models = miplib_models({"lseu", "p0201", "mod008"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        for (const bool cutoff : {false, true}) {
            SCOPED_TRACE(m.name + (cutoff ? " with a tight cutoff" : " at the defaults"));
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                if (cutoff) ZLMsetdblparam(env, ZLM_PARAM_CUTUP, m.optimum + 0.5);
            });
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
            const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
