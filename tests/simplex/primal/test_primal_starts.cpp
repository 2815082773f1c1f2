// Primal simplex starts that are not a plain basis: start values (the
// columns inside their bounds start superbasic and are pushed off at the
// end), a singular start basis (the factor moves to extended precision),
// and the perturbation start on models where nothing can move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/spx_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

using Env = ApiProblem;

std::string netlib(const char* name) { return std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz"; }

bool have(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Largest violation of bounds and rows by x on the model as given.
double violation(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m, 0.0), act(m, 0.0);
    std::vector<char> sense(m);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    double v = 0.0;
    std::vector<int> ind(m + 1);
    std::vector<double> val(m + 1);
    for (int j = 0; j < n; ++j) {
        v = std::max(v, std::max(lb[j] - x[j], x[j] - ub[j]));
        int cnt = 0, surplus = 0, beg = 0;
        ZLMgetcols(env, lp, &cnt, &beg, ind.data(), val.data(), m + 1, &surplus, j, j);
        for (int k = 0; k < cnt; ++k) act[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
        const double a = act[i], b = rhs[i];
        if (sense[i] == 'L') v = std::max(v, a - b);
        if (sense[i] == 'G') v = std::max(v, b - a);
        if (sense[i] == 'E') v = std::max(v, std::fabs(a - b));
        if (sense[i] == 'R') v = std::max(v, std::max(std::min(b, b + rng[i]) - a, a - std::max(b, b + rng[i])));
    }
    return v;
}

// A small model from dense rows, minimised.
void load(Env& e, const std::vector<double>& obj, const std::vector<double>& lb, const std::vector<double>& ub,
          const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs, const std::string& senses) {
    const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int i = 0; i < m; ++i)
            if (rows[i][j] != 0.0) {
                ind.push_back(i);
                val.push_back(rows[i][j]);
            }
        cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::vector<char> sense(senses.begin(), senses.end());
    std::vector<double> c = obj, l = lb, u = ub, b = rhs;
    ASSERT_EQ(ZLMcopylp(e.env, e.lp, n, m, ZLM_MIN, c.data(), b.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), l.data(), u.data(), nullptr),
              0);
}

void collect_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

// A feasible point inside the polytope: halfway between the optimum and the
// first feasible vertex of the model without its objective.
std::vector<double> inner_point(const std::string& path, const std::vector<double>& opt) {
    Env e;
    if (ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr) != 0) return {};
    const int n = ZLMgetnumcols(e.env, e.lp);
    std::vector<int> ind(n);
    std::vector<double> zero(n, 0.0), x(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    ZLMchgobj(e.env, e.lp, n, ind.data(), zero.data());
    primal_outcome out{};
    if (pspx_solve(e.e(), e.p(), 0, &out, x.data()) != 0 || out.status != ZLM_STAT_OPTIMAL) return {};
    for (int j = 0; j < n; ++j) x[j] = 0.5 * (x[j] + opt[j]);
    return x;
}

// The optimal value models.tsv lists for a model; NaN when not listed.
double listed_optimum(const std::string& name) {
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string model;
        long long rows = 0, cols = 0, nz = 0;
        double optimum = 0.0;
        if (ls >> model >> rows >> cols >> nz >> optimum && model == name) return optimum;
    }
    return std::nan("");
}

// From a point strictly inside the feasible region the run starts with the
// inner columns superbasic, pushes the ones the pricing leaves alone, and
// ends at the known optimum with a feasible solution; the same start given
// through the library's start values reaches the same optimum.
TEST(PrimalStarts, InnerPointOfNetlibModelsReachesTheOptimum) {
    if (!have(netlib("afiro"))) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "stocfor1", "scagr7", "bandm"}) {
        SCOPED_TRACE(name);
        const double optimum = listed_optimum(name);
        ASSERT_FALSE(std::isnan(optimum));
        const std::string path = netlib(name);
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        const int n = ZLMgetnumcols(e.env, e.lp);
        std::vector<double> opt(n);
        primal_outcome first{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &first, opt.data()), 0);
        ASSERT_EQ(first.status, ZLM_STAT_OPTIMAL);
        const std::vector<double> start = inner_point(path, opt);
        ASSERT_EQ(static_cast<int>(start.size()), n);
        ASSERT_LE(violation(e.env, e.lp, start), 1e-6);

        Env s;
        ASSERT_EQ(ZLMreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
        primal_basis basis{};
        basis.start_x = start.data();
        std::vector<double> x(n);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(s.e(), s.p(), 0, &out, x.data(), nullptr, &basis), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(out.objective, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
        EXPECT_LE(violation(s.env, s.lp, x), 1e-6);
        EXPECT_GT(out.superbasics, 0);
        std::printf("%-10s slack start %lld iterations, inner start %lld (%lld superbasics, %lld pushes)\n", name,
                    static_cast<long long>(first.iterations), static_cast<long long>(out.iterations),
                    static_cast<long long>(out.superbasics), static_cast<long long>(out.pushes));

        Env api;
        ASSERT_EQ(ZLMreadcopyprob(api.env, api.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(api.env, ZLM_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(ZLMcopystart(api.env, api.lp, nullptr, nullptr, start.data(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMprimopt(api.env, api.lp), 0);
        EXPECT_EQ(ZLMgetstat(api.env, api.lp), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(api.env, api.lp, &obj), 0);
        EXPECT_NEAR(obj, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
        std::vector<double> xa(n);
        ASSERT_EQ(ZLMgetx(api.env, api.lp, xa.data(), 0, n - 1), 0);
        EXPECT_LE(violation(api.env, api.lp, xa), 1e-6);
    }
}

// The same inner starts under devex, steepest edge and Dantzig pricing:
// the records take the superbasics first through their free-column lists,
// passing over those whose improving move a bound blocks.
TEST(PrimalStarts, InnerPointUnderEachWeightedRule) {
    if (!have(netlib("afiro"))) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "adlittle", "share2b", "bandm"}) {
        const double optimum = listed_optimum(name);
        ASSERT_FALSE(std::isnan(optimum));
        const std::string path = netlib(name);
        Env e;
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
        const int n = ZLMgetnumcols(e.env, e.lp);
        std::vector<double> opt(n);
        primal_outcome first{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &first, opt.data()), 0);
        const std::vector<double> start = inner_point(path, opt);
        ASSERT_EQ(static_cast<int>(start.size()), n);
        for (int pricing : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(name) + " pricing " + std::to_string(pricing));
            Env s;
            ASSERT_EQ(ZLMreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
            primal_basis basis{};
            basis.start_x = start.data();
            std::vector<double> x(n);
            primal_outcome out{};
            ASSERT_EQ(pspx_solve(s.e(), s.p(), pricing, &out, x.data(), nullptr, &basis), 0);
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(out.objective, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
            EXPECT_LE(violation(s.env, s.lp, x), 1e-6);
            EXPECT_GT(out.superbasics, 0);
        }
    }
}

// Superbasic columns named by start statuses take their start values; a
// free column away from zero is a superbasic too. Small enough to check
// by hand: min -x - y st x + y <= 4, 0 <= x <= 3, y free, x superbasic at
// 1.5 and y at -3.
TEST(PrimalStarts, SuperbasicStatusesTakeTheirValues) {
    Env e;
    load(e, {-1.0, 0.0}, {0.0, -ZLM_INFBOUND}, {3.0, ZLM_INFBOUND}, {{1.0, 1.0}, {1.0, -1.0}}, {4.0, 10.0}, "LL");
    const int cstat[] = {ZLM_FREE_SUPER, ZLM_FREE_SUPER}, rstat[] = {ZLM_BASIC, ZLM_BASIC};
    const double xs[] = {1.5, -3.0};
    primal_basis basis{cstat, rstat, nullptr, nullptr, xs};
    std::vector<double> x(2);
    primal_outcome out{};
    ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data(), nullptr, &basis), 0);
    EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(out.objective, -3.0, 1e-12);
    EXPECT_NEAR(x[0], 3.0, 1e-12);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(out.pushes, 1);
    EXPECT_LE(violation(e.env, e.lp, x), 1e-9);

    // The same start through the library's start statuses and values.
    Env api;
    load(api, {-1.0, 0.0}, {0.0, -ZLM_INFBOUND}, {3.0, ZLM_INFBOUND}, {{1.0, 1.0}, {1.0, -1.0}}, {4.0, 10.0}, "LL");
    ASSERT_EQ(ZLMcopystart(api.env, api.lp, cstat, rstat, xs, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMprimopt(api.env, api.lp), 0);
    EXPECT_EQ(ZLMgetstat(api.env, api.lp), ZLM_STAT_OPTIMAL);
    std::vector<double> xa(2);
    ASSERT_EQ(ZLMgetx(api.env, api.lp, xa.data(), 0, 1), 0);
    EXPECT_NEAR(xa[0], 3.0, 1e-12);
    EXPECT_EQ(xa[1], 0.0);
    // The bound move of x and the push of y: from the statuses alone y
    // would start at zero and x at its lower bound, one step in all.
    EXPECT_EQ(ZLMgetitcnt(api.env, api.lp), out.iterations);
    EXPECT_EQ(out.iterations, 2);
}

// Each log line with the method word the solution record held when it was
// printed.
struct MethodLines {
    const zlmlp* lp;
    std::vector<std::pair<int, std::string>> lines;
};

void note_method(void* handle, const char* text) {
    auto* m = static_cast<MethodLines*>(handle);
    m->lines.emplace_back(m->lp->solution != nullptr ? m->lp->solution->method : -1, text);
}

// The push of the superbasic is logged as an iteration while the record
// names the pivot method; the simplex's own iterations are not.
TEST(PrimalStarts, PushesRunUnderThePivotMethod) {
    Env e;
    load(e, {-1.0, 0.0}, {0.0, -ZLM_INFBOUND}, {3.0, ZLM_INFBOUND}, {{1.0, 1.0}, {1.0, -1.0}}, {4.0, 10.0}, "LL");
    ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 2), 0);
    ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
    ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
    MethodLines seen{e.p(), {}};
    ASSERT_EQ(ZLMaddfuncdest(e.env, results, &seen, note_method), 0);
    const int cstat[] = {ZLM_FREE_SUPER, ZLM_FREE_SUPER}, rstat[] = {ZLM_BASIC, ZLM_BASIC};
    const double xs[] = {1.5, -3.0};
    primal_basis basis{cstat, rstat, nullptr, nullptr, xs};
    primal_outcome out{};
    ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, nullptr, nullptr, &basis), 0);
    ASSERT_EQ(out.pushes, 1);
    int pushed = 0, other = 0;
    for (const auto& [method, text] : seen.lines) {
        // Iteration lines start with the count; headers and messages do not.
        const auto k = text.find_first_not_of(' ');
        if (k == std::string::npos || text[k] < '0' || text[k] > '9') continue;
        ++(method == ZLM_ALG_PIVOT ? pushed : other);
    }
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(other, 1);
}

// Two equal columns both named basic: the factorization repairs the basis
// and the rest of the run computes in extended precision, unless the
// precision is fixed by the hidden parameter.
TEST(PrimalStarts, SingularStartMovesTheFactorToExtendedPrecision) {
    for (int fixed : {0, -1}) {
        SCOPED_TRACE(fixed);
        Env e;
        load(e, {-1.0, -1.0, -2.0}, {0.0, 0.0, 0.0}, {10.0, 10.0, 10.0}, {{1.0, 1.0, 1.0}, {2.0, 2.0, 1.0}},
             {4.0, 6.0}, "LL");
        ASSERT_EQ(ZLMsetintparam(e.env, 1093, fixed), 0);
        const int cstat[] = {ZLM_BASIC, ZLM_BASIC, ZLM_AT_LOWER}, rstat[] = {ZLM_AT_LOWER, ZLM_AT_LOWER};
        primal_basis basis{cstat, rstat, nullptr, nullptr};
        std::vector<double> x(3);
        primal_outcome out{};
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data(), nullptr, &basis), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(out.objective, -8.0, 1e-12);
        EXPECT_LE(violation(e.env, e.lp, x), 1e-9);
        EXPECT_EQ(out.extended, fixed == 0 ? 1 : 0);
    }
}

// A perturbation start on a basis of artificial columns only moves
// nothing and says nothing; on a model with basic slacks it says so.
TEST(PrimalStarts, PerturbationMessageOnlyWhenBoundsMove) {
    for (const char sense : {'E', 'L'}) {
        SCOPED_TRACE(sense);
        Env e;
        load(e, {1.0, 2.0}, {0.0, 0.0}, {10.0, 10.0}, {{1.0, 1.0}, {1.0, -1.0}}, {3.0, 1.0}, std::string(2, sense));
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PERIND, 1), 0);
        ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(e.env, &results, &w, &er, &lg), 0);
        std::string text;
        ASSERT_EQ(ZLMaddfuncdest(e.env, results, &text, collect_text), 0);
        std::vector<double> x(2);
        primal_outcome out{};
        // The slack basis, so that every basic column of the equality model
        // is an artificial with nothing to move.
        primal_basis slack{};
        slack.crash = 0;
        ASSERT_EQ(pspx_solve(e.e(), e.p(), 0, &out, x.data(), nullptr, &slack), 0);
        EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(out.objective, sense == 'E' ? 4.0 : 0.0, 1e-9);
        EXPECT_EQ(text.find("Perturbation started.") != std::string::npos, sense == 'L') << text;
        EXPECT_EQ(text.find("Removing perturbation.") != std::string::npos, sense == 'L') << text;
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A solved model's steepest-edge weights come back through the norm query;
// loaded with its basis into a fresh copy they are taken as they are (the
// run says so, needs no pivot and keeps them), while weights that do not
// fit the basis in play are left alone and the run prices from exact ones.
TEST(PrimalStarts, StoredSteepestEdgeWeightsStartTheNextRun) {
    for (const char* name : {"sc205", "bandm"}) {
        SCOPED_TRACE(name);
        const std::string path = netlib(name);
        if (!have(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
        const double optimum = listed_optimum(name);
        auto open = [&](Env& e) {
            ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0), 0);
            ASSERT_EQ(ZLMsetintparam(e.env, ZLM_PARAM_PPRIIND, ZLM_PPRIIND_STEEP), 0);
        };
        auto check_optimal = [&](Env& e) {
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(e.env, e.lp, &obj), 0);
            EXPECT_NEAR(obj, optimum, 1e-9 * std::max(1.0, std::fabs(optimum)));
            std::vector<double> x(ZLMgetnumcols(e.env, e.lp));
            ASSERT_EQ(ZLMgetx(e.env, e.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
            EXPECT_LE(violation(e.env, e.lp, x), 1e-6);
        };
        Env first;
        open(first);
        ASSERT_EQ(ZLMprimopt(first.env, first.lp), 0);
        check_optimal(first);
        const int n = ZLMgetnumcols(first.env, first.lp), m = ZLMgetnumrows(first.env, first.lp);
        std::vector<int> cstat(n), rstat(m);
        ASSERT_EQ(ZLMgetbase(first.env, first.lp, cstat.data(), rstat.data()), 0);
        std::vector<double> cnorm(n), rnorm(m);
        int len = -1;
        ASSERT_EQ(ZLMgetpnorms(first.env, first.lp, cnorm.data(), rnorm.data(), &len), 0);
        ASSERT_EQ(len, n);
        for (int j = 0; j < n; ++j) {
            if (cstat[j] == ZLM_BASIC) EXPECT_EQ(cnorm[j], 0.0) << j;
            else EXPECT_GE(cnorm[j], 1.0) << j;
        }

        // Weights that fit: no pivot, the run reports them reused and the
        // problem keeps them.
        Env again;
        open(again);
        std::string log;
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(again.env, &results, &w, &er, &lg), 0);
        ASSERT_EQ(ZLMsetintparam(again.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
        ASSERT_EQ(ZLMaddfuncdest(again.env, results, &log, collect_text), 0);
        ASSERT_EQ(ZLMcopybase(again.env, again.lp, cstat.data(), rstat.data()), 0);
        ASSERT_EQ(ZLMcopypnorms(again.env, again.lp, cnorm.data(), rnorm.data(), len), 0);
        ASSERT_EQ(ZLMprimopt(again.env, again.lp), 0);
        check_optimal(again);
        EXPECT_EQ(ZLMgetitcnt(again.env, again.lp), 0);
        EXPECT_NE(log.find("Reinitializing primal norms . . .\n"), std::string::npos) << log;
        std::vector<double> kept(n), kept_rows(m);
        ASSERT_EQ(ZLMgetpnorms(again.env, again.lp, kept.data(), kept_rows.data(), &len), 0);
        EXPECT_EQ(kept, cnorm);
        EXPECT_EQ(kept_rows, rnorm);
        ASSERT_EQ(ZLMdelfuncdest(again.env, results, &log, collect_text), 0);

        // Weights that do not fit: the optimal basis's weights over the
        // slack basis (its basic columns carry 0), and weights below 1 over
        // the optimal basis.
        std::vector<double> small(n, 0.5);
        struct Mismatch {
            const char* what;
            bool slack_basis;
            const double* cnorm;
        };
        for (const Mismatch& c : {Mismatch{"slack basis", true, cnorm.data()},
                                  Mismatch{"weights below 1", false, small.data()}}) {
            SCOPED_TRACE(c.what);
            Env other;
            open(other);
            std::string text;
            ZLMCHANNELptr res = nullptr, w2 = nullptr, er2 = nullptr, lg2 = nullptr;
            ASSERT_EQ(ZLMgetchannels(other.env, &res, &w2, &er2, &lg2), 0);
            ASSERT_EQ(ZLMsetintparam(other.env, ZLM_PARAM_SIMDISPLAY, 1), 0);
            ASSERT_EQ(ZLMaddfuncdest(other.env, res, &text, collect_text), 0);
            std::vector<int> cs(cstat), rs(rstat);
            if (c.slack_basis) {
                std::fill(cs.begin(), cs.end(), ZLM_AT_LOWER);
                std::fill(rs.begin(), rs.end(), ZLM_BASIC);
            }
            ASSERT_EQ(ZLMcopybase(other.env, other.lp, cs.data(), rs.data()), 0);
            ASSERT_EQ(ZLMcopypnorms(other.env, other.lp, c.cnorm, rnorm.data(), n), 0);
            ASSERT_EQ(ZLMprimopt(other.env, other.lp), 0);
            check_optimal(other);
            EXPECT_EQ(text.find("Reinitializing primal norms"), std::string::npos) << text;
            ASSERT_EQ(ZLMdelfuncdest(other.env, res, &text, collect_text), 0);
        }
    }
}


// An optimal basis handed to the primal under exact steepest edge makes no
// step, so it needs no weight: the run returns at once with the solution
// and basis the reference-weight start gives from the same basis, at about
// that start's ticks, not one solve per nonbasic column more. Weights
// stored with the basis still come back as they were loaded.
TEST(PrimalStarts, OptimalStartChargesNoExactWeights) {
    for (const char* name : {"sc205", "bandm", "scfxm1"}) {
        SCOPED_TRACE(name);
        const std::string path = netlib(name);
        if (!have(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
        Env first;
        ASSERT_EQ(ZLMreadcopyprob(first.env, first.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(first.env, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMdualopt(first.env, first.lp), 0);
        ASSERT_EQ(ZLMgetstat(first.env, first.lp), ZLM_STAT_OPTIMAL);
        const int n = ZLMgetnumcols(first.env, first.lp), m = ZLMgetnumrows(first.env, first.lp);
        std::vector<int> cstat(n), rstat(m);
        ASSERT_EQ(ZLMgetbase(first.env, first.lp, cstat.data(), rstat.data()), 0);

        struct Run {
            double ticks = 0.0;
            double obj = 0.0;
            int iterations = -1;
            std::vector<double> x, pi;
            std::vector<int> cs, rs;
        };
        auto resolve = [&](int pricing) {
            Run r;
            Env e;
            EXPECT_EQ(ZLMreadcopyprob(e.env, e.lp, path.c_str(), nullptr), 0);
            r.x.resize(n);
            r.pi.resize(m);
            r.cs.resize(n);
            r.rs.resize(m);
            primal_basis start{cstat.data(), rstat.data(), r.cs.data(), r.rs.data()};
            primal_outcome out{};
            const std::uint64_t t0 = clk_count(clk_current(e.e()));
            EXPECT_EQ(pspx_solve(e.e(), e.p(), pricing, &out, r.x.data(), r.pi.data(), &start), 0);
            r.ticks = static_cast<double>(clk_count(clk_current(e.e())) - t0);
            EXPECT_EQ(out.status, ZLM_STAT_OPTIMAL);
            r.obj = out.objective;
            r.iterations = static_cast<int>(out.iterations);
            EXPECT_LE(violation(e.env, e.lp, r.x), 1e-6);
            return r;
        };
        const Run exact = resolve(ZLM_PPRIIND_STEEP);
        const Run quick = resolve(ZLM_PPRIIND_STEEPQSTART);
        EXPECT_EQ(exact.iterations, 0);
        EXPECT_EQ(quick.iterations, 0);
        EXPECT_NEAR(exact.obj, listed_optimum(name), 1e-9 * std::max(1.0, std::fabs(exact.obj)));
        EXPECT_EQ(exact.obj, quick.obj);
        EXPECT_EQ(exact.x, quick.x);
        EXPECT_EQ(exact.pi, quick.pi);
        EXPECT_EQ(exact.cs, cstat);
        EXPECT_EQ(exact.rs, rstat);
        // One solve per nonbasic column would cost several times the run.
        EXPECT_LE(exact.ticks, 1.25 * quick.ticks) << exact.ticks << " against " << quick.ticks;
    }
}

}  // namespace
}  // namespace zelmo::test
