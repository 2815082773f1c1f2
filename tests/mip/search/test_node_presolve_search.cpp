// Node presolve in whole searches: MIPLIB 3 models closed to their known
// optima with node presolve off, automatic and always on, answers checked
// independently, two runs per setting and thread count (one and two)
// identical in log (times aside), incumbent and ticks; and tiny random MILPs with
// node presolve always on against enumeration, also with continuous columns
// that equality rows make integral (or half-integral), every cut of the
// pools held against every enumerated point better than the incumbent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

TEST(NodePresolveSearch, MiplibOptimaAtEverySettingTheSameTwice) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "flugpl", "lseu", "gt2"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        for (int setting : {-1, 0, 3}) {
            SCOPED_TRACE(m.name + " node presolve " + std::to_string(setting));
            std::vector<search_run> runs;
            for (int threads : {1, 1, 2, 2}) {
                runs.push_back(solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
                    ZLMsetintparam(env, ZLM_PARAM_PRESLVND, setting);
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                }));
            }
            // Two workers search another tree than one: each thread count
            // reaches the optimum and repeats itself exactly.
            for (std::size_t first_of = 0; first_of < runs.size(); first_of += 2) {
                SCOPED_TRACE(first_of == 0 ? "one thread" : "two threads");
                const search_run& first = runs[first_of];
                const search_run& again = runs[first_of + 1];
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
                EXPECT_EQ(without_times(first.log), without_times(again.log));
                EXPECT_EQ(first.x, again.x);
                EXPECT_EQ(first.nodes, again.nodes);
                EXPECT_EQ(first.ticks, again.ticks);
            }
        }
    }
}

TEST(NodePresolveSearch, TinyRandomMilpsAgainstEnumeration) {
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

// A system of m knapsack rows over n binaries: weights drawn row by row,
// each capacity a share of its row's total weight, profits that follow a
// column's mean weight plus a random extra (as costs, negated); the optimum
// by enumeration over the 2^n points.
struct random_knapsack {
    int n, m;
    std::vector<double> w, cap, c, lb, ub;
    double best = 0;
    random_knapsack(std::mt19937& rng, std::uniform_int_distribution<int>& weight,
                    std::uniform_int_distribution<int>& extra, int cols, int rows, double share)
        : n(cols), m(rows), w(static_cast<std::size_t>(cols) * rows), cap(rows), c(cols), lb(cols, 0.0),
          ub(cols, 1.0) {
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int j = 0; j < n; ++j) sum += (w[i * n + j] = weight(rng));
            cap[i] = std::floor(sum * share);
        }
        for (int j = 0; j < n; ++j) {
            double mean = 0;
            for (int i = 0; i < m; ++i) mean += w[i * n + j];
            c[j] = -std::floor(mean / m + extra(rng));
        }
        for (int mask = 0; mask < (1 << n); ++mask) {
            bool ok = true;
            for (int i = 0; i < m && ok; ++i) {
                double s = 0;
                for (int j = 0; j < n; ++j)
                    if (mask >> j & 1) s += w[i * n + j];
                ok = s <= cap[i];
            }
            if (!ok) continue;
            double v = 0;
            for (int j = 0; j < n; ++j)
                if (mask >> j & 1) v += c[j];
            best = std::min(best, v);
        }
    }
    void build(ZLMENVptr env, ZLMLPptr lp) const {
        ZLMnewcols(env, lp, n, c.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr);
        std::vector<int> ind(n);
        std::iota(ind.begin(), ind.end(), 0);
        const char sense = 'L';
        const int beg = 0;
        for (int i = 0; i < m; ++i)
            ZLMaddrows(env, lp, 0, 1, n, &cap[i], &sense, &beg, ind.data(), &w[i * n], nullptr, nullptr);
    }
};

// Multi-dimensional knapsacks (binaries, rows of positive weights, profits
// that follow the weights): the searches whose nodes fix columns by
// reduced costs and then propagate those fixings over the rows. Optima
// against enumeration, answers checked against the model independently,
// two one-thread runs identical in nodes and ticks.
TEST(NodePresolveSearch, KnapsackRowsAfterReducedCostFixingAgainstEnumeration) {
    std::mt19937 rng(147);
    std::uniform_int_distribution<int> weight(1, 1000), extra(0, 500);
    constexpr int n = 16, m = 5;
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        const random_knapsack k(rng, weight, extra, n, m, 0.3 + 0.05 * (trial % 5));
        const double best = k.best;
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) { k.build(env, lp); };
        std::vector<search_run> runs;
        for (int again = 0; again < 2; ++again)
            runs.push_back(solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                build(env, lp);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            }));
        const search_run& r = runs[0];
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, best, 1e-6);
        const std::vector<double> x = r.x;
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            build(env, lp);
            const mip_answer a = mip_check_answer(env, lp, x, best);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
        EXPECT_EQ(runs[1].nodes, r.nodes);
        EXPECT_EQ(runs[1].ticks, r.ticks);
        EXPECT_EQ(runs[1].x, r.x);
    }
}

// Knapsack systems with few rows and tight capacities, solved without root
// probing or cuts so that the search itself meets branching candidates
// whose up side no row admits once the node's reduced-cost fixings are in:
// such a node tightens the candidate and chooses again (or is pruned when
// neither side holds) instead of making a child refuted at once. Optima
// against enumeration, answers checked against the model, and at one and
// two threads two runs identical in nodes, ticks and point.
TEST(NodePresolveSearch, KnapsackCandidatesProbedBeforeBranchingAgainstEnumeration) {
    std::mt19937 rng(1470);
    std::uniform_int_distribution<int> weight(20, 600), extra(0, 60);
    constexpr int n = 18, m = 3;
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        const random_knapsack k(rng, weight, extra, n, m, 0.2 + 0.05 * (trial % 3));
        const double best = k.best;
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) { k.build(env, lp); };
        for (int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            std::vector<search_run> runs;
            for (int again = 0; again < 2; ++again)
                runs.push_back(solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                    build(env, lp);
                    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                    ZLMsetintparam(env, ZLM_PARAM_PROBE, -1);
                    ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, -1);
                }));
            const search_run& r = runs[0];
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, best, 1e-6);
            const std::vector<double> x = r.x;
            solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                build(env, lp);
                const mip_answer a = mip_check_answer(env, lp, x, best);
                EXPECT_TRUE(a.ok) << a.fault;
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            });
            EXPECT_EQ(runs[1].nodes, r.nodes);
            EXPECT_EQ(runs[1].ticks, r.ticks);
            EXPECT_EQ(runs[1].x, r.x);
        }
    }
}

// Integer columns x in [0, u] and continuous columns y, each fixed by an
// equality row d y - a x = e with integral a and e: with d = 1 y is an
// implied integer, with d = 2 it may be half-integral and must stay
// continuous. Inequality rows over x and y cut the points down. The finite
// feasible set is enumerated over x.
TEST(NodePresolveSearch, TinyMixedMilpsWithImpliedIntegersAgainstEnumeration) {
    std::mt19937 rng(85);
    std::uniform_int_distribution<int> coef(-4, 5), cost(-6, 6), ints(5, 8), conts(1, 3), rows(3, 5), ub(1, 3),
        pick(0, 9);
    struct setting {
        int node_presolve;
        int emphasis;
    };
    const setting settings[] = {{-1, 0}, {3, 0}, {3, 3}};
    int half_integral = 0, checked = 0;
    for (int trial = 0; trial < 90; ++trial) {
        const int n = ints(rng), k = conts(rng), m = rows(rng), nc = n + k;
        std::vector<double> c, lb(nc, 0.0), u;
        std::string types;
        for (int j = 0; j < nc; ++j) c.push_back(cost(rng));
        for (int j = 0; j < n; ++j) {
            u.push_back(ub(rng));
            types.push_back(u.back() == 1 ? 'B' : 'I');
        }
        // Definitions: row t is d_t y_t - a_t x = e_t.
        std::vector<double> d(k), e(k), a(static_cast<std::size_t>(k) * n);
        for (int t = 0; t < k; ++t) {
            d[t] = pick(rng) < 5 ? 1 : 2;
            e[t] = coef(rng);
            for (int j = 0; j < n; ++j) a[t * n + j] = pick(rng) < 6 ? coef(rng) : 0;
            lb[n + t] = -ub(rng) * 2;
            u.push_back(ub(rng) * 3);
            types.push_back('C');
        }
        std::vector<double> g(static_cast<std::size_t>(m) * nc), h(m);
        std::string senses;
        for (int i = 0; i < m; ++i) {
            double top = 0;
            for (int j = 0; j < nc; ++j) {
                g[i * nc + j] = coef(rng);
                top += std::max(0.0, g[i * nc + j]) * u[j];
            }
            senses.push_back(i % 2 == 0 ? 'L' : 'G');
            h[i] = senses[i] == 'L' ? std::floor(top * 0.5) : -std::floor(top * 0.3);
        }
        auto value = [&](const std::vector<double>& x) { return std::inner_product(c.begin(), c.end(), x.begin(), 0.0); };
        auto rows_hold = [&](const std::vector<double>& x) {
            for (int i = 0; i < m; ++i) {
                double s = 0;
                for (int j = 0; j < nc; ++j) s += g[i * nc + j] * x[j];
                if ((senses[i] == 'L' && s > h[i] + 1e-6) || (senses[i] == 'G' && s < h[i] - 1e-6)) return false;
            }
            return true;
        };
        std::vector<std::vector<double>> pts;
        std::vector<double> x(nc, 0.0);
        for (;;) {
            bool ok = true;
            for (int t = 0; t < k && ok; ++t) {
                double s = e[t];
                for (int j = 0; j < n; ++j) s += a[t * n + j] * x[j];
                x[n + t] = s / d[t];
                ok = x[n + t] >= lb[n + t] && x[n + t] <= u[n + t];
            }
            if (ok && rows_hold(x)) pts.push_back(x);
            int j = 0;
            while (j < n && x[j] >= u[j]) x[j++] = 0;
            if (j == n) break;
            x[j] += 1;
        }
        std::vector<double> all, values;
        const std::vector<double>* best = nullptr;
        for (const auto& p : pts) {
            all.insert(all.end(), p.begin(), p.end());
            values.push_back(value(p));
            if (best == nullptr || value(p) < value(*best)) best = &p;
            for (int t = 0; t < k; ++t) half_integral += std::fabs(p[n + t] - std::round(p[n + t])) > 0.25;
        }
        for (const setting& st : settings) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " node presolve " + std::to_string(st.node_presolve) +
                         " emphasis " + std::to_string(st.emphasis));
            cut_validity_probe probe{all.data(), nc, 1e-6, nullptr, nullptr, 0, 0, static_cast<int>(pts.size()),
                                     values.data()};
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    ZLMnewcols(env, lp, nc, c.data(), lb.data(), u.data(), types.c_str(), nullptr);
                    std::vector<int> ind(nc);
                    std::iota(ind.begin(), ind.end(), 0);
                    const int beg = 0;
                    for (int t = 0; t < k; ++t) {
                        std::vector<double> row(nc, 0.0);
                        for (int j = 0; j < n; ++j) row[j] = -a[t * n + j];
                        row[n + t] = d[t];
                        const char eq = 'E';
                        ZLMaddrows(env, lp, 0, 1, nc, &e[t], &eq, &beg, ind.data(), row.data(), nullptr, nullptr);
                    }
                    for (int i = 0; i < m; ++i)
                        ZLMaddrows(env, lp, 0, 1, nc, &h[i], &senses[i], &beg, ind.data(), &g[i * nc], nullptr,
                                   nullptr);
                },
                [&](ZLMENVptr env, ZLMLPptr) {
                    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);  // the probe's points are over these columns
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                    ZLMsetintparam(env, ZLM_PARAM_PRESLVND, st.node_presolve);
                    ZLMsetintparam(env, ZLM_PARAM_MIPEMPHASIS, st.emphasis);
                    if (!pts.empty()) cpool_set_validity_probe(&probe);
                });
            cpool_set_validity_probe(nullptr);
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
            checked += static_cast<int>(probe.checked);
            if (best == nullptr) {
                EXPECT_EQ(r.stat, ZLMMIP_INFEASIBLE);
                continue;
            }
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            ASSERT_EQ(static_cast<int>(r.x.size()), nc);
            // The answer, its integer columns rounded and its continuous ones
            // worked out from them, is one of the enumerated points; integer
            // columns within the integrality tolerance move the continuous
            // ones by that times their coefficients.
            std::vector<double> xr(r.x);
            for (int j = 0; j < n; ++j) {
                xr[j] = std::round(r.x[j]);
                EXPECT_NEAR(r.x[j], xr[j], 1e-5) << "column " << j;
            }
            for (int t = 0; t < k; ++t) {
                double v = e[t];
                for (int j = 0; j < n; ++j) v += a[t * n + j] * xr[j];
                xr[n + t] = v / d[t];
                EXPECT_NEAR(r.x[n + t], xr[n + t], 1e-4) << "column " << n + t;
            }
            EXPECT_NEAR(r.objective, value(*best), 1e-4);
            EXPECT_EQ(value(xr), value(*best));
            bool listed = false;
            for (const auto& p : pts) listed = listed || p == xr;
            EXPECT_TRUE(listed);
        }
    }
    // The table reaches what it is for: half-integral continuous values
    // among the points, and cuts to check.
    EXPECT_GT(half_integral, 0);
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zelmo::miptest
