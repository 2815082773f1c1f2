// The whole search under the hidden fixed-only mode (2123): node
// relaxations are solved only once every integer column is fixed, so the
// search is an enumeration that propagation and the fixed solves prune.
// It must end as any search does: at the known optimum when it closes, with
// a limit's feasible status and a checked incumbent when it stops, the same
// twice, and never with an error while it holds an incumbent.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kParamFixedOnly = 2123;

search_run solve_fixed_only(const std::string& path, std::int64_t node_limit) {
    return solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env, kParamFixedOnly, 1), 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
        if (node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, node_limit);
    });
}

// p0033, flugpl and stein27 close in this mode within a few thousand to
// forty thousand nodes; lseu and bell3a do not close in millions and stop
// at the node limit (bell3a failed with 1217 on the node after its second
// incumbent, found at node 211: an unsolved node read the last solve as its own).
TEST(FixedOnlySearch, ModelsCloseAtTheirOptimaOrStopFeasibleAtTheNodeLimit) {
    struct {
        const char* model;
        std::int64_t node_limit;  // 0: none, the search closes
    } const cases[] = {{"p0033", 0}, {"flugpl", 0}, {"stein27", 0}, {"lseu", 3000}, {"bell3a", 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::vector<miplib_model> models = miplib_models({c.model});
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const miplib_model& m = models[0];
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        const search_run first = solve_fixed_only(path, c.node_limit);
        ASSERT_EQ(first.rc, 0);
        ASSERT_TRUE(first.has_incumbent);
        const double tol = 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits);
        if (c.node_limit == 0) {
            EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
            EXPECT_NEAR(first.objective, m.optimum, tol);
            const mip_answer a = mip_check_answer_file(path, first.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
        } else {
            EXPECT_EQ(first.stat, ZLMMIP_NODE_LIM_FEAS);
            EXPECT_EQ(first.nodes, c.node_limit);
            EXPECT_GE(first.objective, m.optimum - tol);
            const mip_answer a = mip_check_answer_file(path, first.x);
            EXPECT_TRUE(a.ok) << a.fault;
        }
        // Whatever bound the search reports holds for the optimum.
        EXPECT_LE(first.bound, m.optimum + tol);
        const search_run second = solve_fixed_only(path, c.node_limit);
        EXPECT_EQ(without_times(first.log), without_times(second.log));
        EXPECT_EQ(first.x, second.x);
        EXPECT_EQ(first.nodes, second.nodes);
        EXPECT_EQ(first.ticks, second.ticks);
    }
}

// Small mixed problems, min c x + e y over integers x in [0, 3] and one
// continuous y in [0, 5], rows a x + d y <= b, against enumeration: for a
// fixed x the rows bound y to an interval, and the best y is an end of it.
// An unsolved node that came after a solved one read that solve's flags as
// a point of its own, and the search failed with 1217 on most that branch.
struct mixed_milp {
    int n = 0, m = 0;
    std::vector<double> c, a, d, b;
    double e = 0;
    void build(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<double> obj = c, lb(n + 1, 0.0), ub(n, 3.0);
        obj.push_back(e);
        ub.push_back(5.0);
        const std::string types = std::string(static_cast<std::size_t>(n), 'I') + "C";
        ZLMnewcols(env, lp, n + 1, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr);
        for (int i = 0; i < m; ++i) {
            std::vector<int> ind(n + 1);
            std::vector<double> val(a.begin() + i * n, a.begin() + (i + 1) * n);
            val.push_back(d[i]);
            for (int j = 0; j <= n; ++j) ind[j] = j;
            const int beg = 0;
            const char sense = 'L';
            ZLMaddrows(env, lp, 0, 1, n + 1, &b[i], &sense, &beg, ind.data(), val.data(), nullptr, nullptr);
        }
    }
    bool satisfied_by(const std::vector<double>& x) const {
        if (static_cast<int>(x.size()) != n + 1 || x[n] < -1e-6 || x[n] > 5 + 1e-6) return false;
        for (int j = 0; j < n; ++j)
            if (std::fabs(x[j] - std::round(x[j])) > 1e-6 || x[j] < -1e-6 || x[j] > 3 + 1e-6) return false;
        for (int i = 0; i < m; ++i) {
            double s = d[i] * x[n];
            for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
            if (s > b[i] + 1e-6) return false;
        }
        return true;
    }
    // The optimum by enumeration (NAN when infeasible).
    double brute_force() const {
        double best = NAN;
        std::vector<int> x(n, 0);
        for (;;) {
            double lo = 0, hi = 5;
            for (int i = 0; i < m && lo <= hi; ++i) {
                double s = 0;
                for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
                const double room = b[i] - s;
                if (d[i] > 0) hi = std::min(hi, room / d[i]);
                else if (d[i] < 0) lo = std::max(lo, room / d[i]);
                else if (room < -1e-9) hi = -1;
            }
            if (lo <= hi + 1e-12) {
                double v = e >= 0 ? e * lo : e * hi;
                for (int j = 0; j < n; ++j) v += c[j] * x[j];
                if (std::isnan(best) || v < best) best = v;
            }
            int j = 0;
            while (j < n && ++x[j] > 3) x[j++] = 0;
            if (j == n) return best;
        }
    }
};

TEST(FixedOnlySearch, SmallMixedProblemsAgainstEnumeration) {
    std::mt19937 rng(20270102);
    std::uniform_int_distribution<int> coef(-5, 5), cost(-6, 6), size(2, 6), rhs(-4, 12);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        mixed_milp p;
        p.n = size(rng);
        p.m = size(rng);
        for (int j = 0; j < p.n; ++j) p.c.push_back(cost(rng));
        p.e = cost(rng);
        for (int k = 0; k < p.n * p.m; ++k) p.a.push_back(coef(rng));
        for (int i = 0; i < p.m; ++i) p.d.push_back(coef(rng));
        for (int i = 0; i < p.m; ++i) p.b.push_back(rhs(rng));
        const double best = p.brute_force();
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            p.build(env, lp);
            ZLMsetintparam(env, kParamFixedOnly, 1);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        });
        ASSERT_EQ(r.rc, 0);
        if (std::isnan(best)) {
            EXPECT_EQ(r.stat, ZLMMIP_INFEASIBLE);
        } else {
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, best, 1e-6);
            EXPECT_TRUE(p.satisfied_by(r.x));
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
