// Symmetry detection on MIPLIB 3 models with known symmetry: a nontrivial
// group is found, every stored generator maps the model onto itself, two
// runs give the same generators, patterns and ticks, and MIP solves with
// symmetry handling on still reach the published optimum, the answer
// checked on the model read afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_paths.hpp"
#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_search.hpp"
#include "symmetry/symmetry.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using miptest::mip_answer;
using miptest::mip_check_answer_file;

std::string dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

double known_optimum(const std::string& model) {
    std::ifstream in(dir() + "models.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string cell;
        std::vector<std::string> cells;
        while (std::getline(f, cell, '\t')) cells.push_back(cell);
        if (!cells.empty() && cells[0] == model) return std::stod(cells.back());
    }
    return NAN;
}

class DetectMiplib : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    bool read(const std::string& model) {
        path_ = dir() + model + ".mps.gz";
        if (!std::ifstream(path_).good()) return false;
        int status = 0;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &status, model.c_str());
        return ZLMreadcopyprob(env_, lp_, path_.c_str(), nullptr) == 0;
    }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string path_;
};

// The generators of one search on the model's own bounds, with the ticks
// it took, and the group it builds.
struct detection {
    std::vector<std::vector<std::int64_t>> gens;
    double log_order = 0;
    std::uint64_t ticks = 0;
    std::vector<std::int32_t> patterns;  // blocks, block length, columns of each pattern
    std::vector<std::int64_t> orbit;     // per column, the smallest column of its orbit
};

detection run_detection(zlmenv* env, zlmlp* lp) {
    detection out;
    const lp_data* d = lp->data;
    const std::uint64_t t0 = clk_count(clk_current(env));
    sym_graph* g = nullptr;
    EXPECT_EQ(sym_graph_build(env, lp, d->lb, d->ub, 1, &g), 0);
    if (g == nullptr) return out;
    int status = 0;
    sym_search* s = sym_search_new(env, g, d->ctype, 1, 1, &status);
    EXPECT_NE(s, nullptr);
    if (s != nullptr) {
        sym_refine_initial(s, g->key, clk_current(env));
        EXPECT_EQ(sym_search_run(env, s, nullptr, kCountInfinite), 0);
        for (std::int32_t k = 1; k < s->leaf_count; ++k)
            out.gens.emplace_back(s->gens[k], s->gens[k] + s->gen_len[k]);
        for (std::int64_t lv = 0; lv < s->base_len; ++lv)
            if (s->base_orbit_len[lv] > 0) out.log_order += std::log(static_cast<double>(s->base_orbit_len[lv]));
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            std::int64_t r = j;
            while (s->orbit_parent[r] != r) r = s->orbit_parent[r];
            out.orbit.push_back(r);
        }
        EXPECT_EQ(sym_group_from_generators(s, env, lp), 0);
    }
    sym_search_free(env, &s);
    sym_graph_free(env, &g);
    out.ticks = clk_count(clk_current(env)) - t0;
    const sym_group* grp = lp->mip != nullptr ? lp->mip->sym_group : nullptr;
    if (grp != nullptr)
        for (std::int32_t k = 0; k < grp->npatterns; ++k) {
            out.patterns.push_back(grp->blocks[k]);
            out.patterns.push_back(grp->block_len[k]);
            for (std::int64_t q = grp->start[k]; q < grp->start[k + 1]; ++q) out.patterns.push_back(grp->cols[q]);
        }
    return out;
}

// Every column permutation the cycles give maps the matrix, objective,
// bounds and types onto themselves, with some row permutation: the rows'
// (sense, rhs, sorted image entries) multisets must agree.
void expect_column_symmetry(const lp_data* d, const std::vector<std::int64_t>& cyc) {
    const std::int32_t n = d->ncols, m = d->nrows;
    std::vector<std::int32_t> perm(n);
    for (std::int32_t j = 0; j < n; ++j) perm[j] = j;
    for (std::size_t i = 0; i < cyc.size();) {
        std::size_t k = i + 1;
        while (cyc[k] != cyc[i]) {
            perm[cyc[k - 1]] = static_cast<std::int32_t>(cyc[k]);
            ++k;
        }
        perm[cyc[k - 1]] = static_cast<std::int32_t>(cyc[i]);
        i = k + 1;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t p = perm[j];
        ASSERT_EQ(d->ctype[j], d->ctype[p]);
        ASSERT_NEAR(d->obj[j], d->obj[p], 1e-9);
        ASSERT_NEAR(d->lb[j], d->lb[p], 1e-9);
        ASSERT_NEAR(d->ub[j], d->ub[p], 1e-9);
    }
    // Rows as sorted (column, value) lists before and after the map.
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows(m), mapped(m);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            rows[d->matind[k]].push_back({j, d->matval[k]});
            mapped[d->matind[k]].push_back({perm[j], d->matval[k]});
        }
    auto key = [&](std::int32_t i, std::vector<std::pair<std::int32_t, double>>& r) {
        std::sort(r.begin(), r.end());
        std::ostringstream o;
        o << d->sense[i] << d->rhs[i];
        for (auto& [c, v] : r) o << ' ' << c << ':' << v;
        return o.str();
    };
    std::vector<std::string> a, b;
    for (std::int32_t i = 0; i < m; ++i) {
        a.push_back(key(i, rows[i]));
        b.push_back(key(i, mapped[i]));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST_F(DetectMiplib, FindsTheKnownGroupsWithValidRepeatableGenerators) {
    struct model_case {
        const char* name;
        double min_log_order;  // ln of a lower bound of the group order found
    };
    // stein27: a Steiner triple system (order found 10^5.48); p2756 and rgn:
    // repeated identical blocks. stein45 and 10teams are not in the list:
    // colour refinement alone makes their columns discrete (their costs and
    // the extra row differ), so they have no symmetry to find.
    const model_case cases[] = {{"stein27", std::log(1e5)}, {"p2756", std::log(1e8)}, {"rgn", std::log(100.0)}};
    bool any = false;
    for (const model_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!read(c.name)) continue;
        any = true;
        const detection first = run_detection(raw_env(), raw());
        EXPECT_GE(first.log_order, c.min_log_order);
        ASSERT_FALSE(first.gens.empty());
        for (const auto& g : first.gens) expect_column_symmetry(raw()->data, g);
        EXPECT_FALSE(first.patterns.empty());
        const detection second = run_detection(raw_env(), raw());
        EXPECT_EQ(first.gens, second.gens);
        EXPECT_EQ(first.patterns, second.patterns);
        EXPECT_EQ(first.ticks, second.ticks);
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/miplib3";
}

// Detection runs on the calling thread: the thread count of the
// environment changes nothing of it, neither through the search nor
// through the driver that installs the group. The seven models with a
// group; every generator is checked on the model.
TEST_F(DetectMiplib, DetectionIsTheSameAtEveryThreadCount) {
    bool any = false;
    for (const char* model : {"enigma", "misc03", "misc07", "p0201", "p2756", "rgn", "stein27"}) {
        SCOPED_TRACE(model);
        if (!read(model)) continue;
        any = true;
        detection first;
        std::vector<std::int32_t> first_group;
        std::uint64_t first_ticks = 0;
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
            const detection d = run_detection(raw_env(), raw());
            EXPECT_FALSE(d.gens.empty());
            const std::uint64_t t0 = clk_count(clk_current(raw_env()));
            ASSERT_EQ(sym_detect_for_mip(raw_env(), raw(), nullptr, 0, nullptr), 0);
            const std::uint64_t ticks = clk_count(clk_current(raw_env())) - t0;
            const sym_group* g = raw()->mip != nullptr ? raw()->mip->sym_group : nullptr;
            ASSERT_EQ(sym_group_present(g), 1);
            std::vector<std::int32_t> group;
            for (std::int32_t k = 0; k < g->npatterns; ++k) {
                group.push_back(g->blocks[k]);
                group.push_back(g->block_len[k]);
                for (std::int64_t q = g->start[k]; q < g->start[k + 1]; ++q) group.push_back(g->cols[q]);
            }
            if (threads == 1) {
                // Each generator, whether the shortcut or a leaf gave it,
                // maps the model onto itself.
                for (const auto& gen : d.gens) expect_column_symmetry(raw()->data, gen);
                first = d;
                first_group = group;
                first_ticks = ticks;
                continue;
            }
            EXPECT_EQ(d.gens, first.gens);
            EXPECT_EQ(d.orbit, first.orbit);
            EXPECT_EQ(d.patterns, first.patterns);
            EXPECT_EQ(d.ticks, first.ticks);
            EXPECT_EQ(group, first_group);
            EXPECT_EQ(ticks, first_ticks);
        }
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/miplib3";
}

// A budget of one tick unit is passed at once: the search stops without an
// error, nothing is built and the limit flag says so; budget 0 is no limit.
TEST_F(DetectMiplib, BudgetStopsTheSearchWithoutAnError) {
    if (!read("stein27")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const lp_data* d = raw()->data;
    int flag = -1;
    ASSERT_EQ(symmetry_detect(raw_env(), raw(), nullptr, nullptr, nullptr, d->lb, d->ub, 1, &flag, 1, 1), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(symmetry_detect(raw_env(), raw(), nullptr, nullptr, nullptr, d->lb, d->ub, 0, &flag, 1, 1), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_NE(raw()->mip, nullptr);
    EXPECT_EQ(sym_group_present(raw()->mip->sym_group), 1);
    // A wrapping deadline ends the call at once.
    ASSERT_EQ(symmetry_detect(raw_env(), raw(), nullptr, nullptr, nullptr, d->lb, d->ub, ~std::uint64_t{0}, &flag, 1, 1),
              0);
    EXPECT_EQ(flag, 1);
}

// Four search threads read the master's group; every worker's share is
// given back and the group freed once (checked under AddressSanitizer).
TEST_F(DetectMiplib, FourThreadsShareTheGroup) {
    if (!read("stein27")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, -1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    const mip_answer a = mip_check_answer_file(path_, x, known_optimum("stein27"));
    EXPECT_TRUE(a.ok) << a.fault;
}

// The orbit users (branching's orbit extension, node presolve, cutoff
// fixing, orbitope fixing at 5, orbit probing) must never cut off every
// optimal solution: each setting reaches the published optimum, checked on
// the model read afresh.
TEST_F(DetectMiplib, SolvesSymmetricModelsToTheirOptimumWithSymmetryOnAndOff) {
    bool any = false;
    for (const char* model : {"stein27", "p0201"}) {
        long long nodes_on = -1, nodes_off = -1;
        for (int setting : {-1, 0, 5}) {
            SCOPED_TRACE(std::string(model) + " symmetry " + std::to_string(setting));
            if (!read(model)) continue;
            any = true;
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, setting), 0);
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            const int stat = ZLMgetstat(env_, lp_);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            const int n = ZLMgetnumcols(env_, lp_);
            std::vector<double> x(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
            const mip_answer a = mip_check_answer_file(path_, x, known_optimum(model));
            EXPECT_TRUE(a.ok) << a.fault;
            if (setting == -1) nodes_on = ZLMgetnodecnt(env_, lp_);
            if (setting == 0) nodes_off = ZLMgetnodecnt(env_, lp_);
        }
        // The orbit users see real orbits: the search on one thread is
        // deterministic, and with symmetry handling it needs fewer nodes.
        if (nodes_on >= 0 && nodes_off >= 0) {
            EXPECT_LT(nodes_on, nodes_off) << model;
        }
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/miplib3";
}

// Root fixing without an LP solution, on the models' own groups, keeps an
// optimum: the model with the fixed bounds, solved with symmetry off,
// reaches the published optimum (checked on the model read afresh, so the
// answer also holds without the fixings).
TEST_F(DetectMiplib, RootFixingOnTheModelsKeepsTheOptimum) {
    bool any = false;
    for (const char* model : {"stein27", "p2756", "rgn", "p0201"}) {
        SCOPED_TRACE(model);
        if (!read(model)) continue;
        any = true;
        ASSERT_EQ(sym_detect_for_mip(raw_env(), raw(), nullptr, 0, nullptr), 0);
        const sym_group* g = raw()->mip != nullptr ? raw()->mip->sym_group : nullptr;
        ASSERT_EQ(sym_group_present(g), 1);
        const lp_data* d = raw()->data;
        const int n = d->ncols;
        std::vector<double> lb(d->lb, d->lb + n), ub(d->ub, d->ub + n);
        lb.resize(static_cast<std::size_t>(n + d->nrows), 0.0);
        ub.resize(static_cast<std::size_t>(n + d->nrows), 0.0);
        mip_solve_state state{};
        state.global_lb = lb.data();
        state.global_ub = ub.data();
        ASSERT_EQ(sym_root_fixing(raw_env(), raw(), &state, g, nullptr), 0);
        std::vector<int> idx;
        std::vector<char> side;
        std::vector<double> value;
        for (int j = 0; j < n; ++j) {
            if (lb[j] != d->lb[j]) {
                idx.push_back(j);
                side.push_back('L');
                value.push_back(lb[j]);
            }
            if (ub[j] != d->ub[j]) {
                idx.push_back(j);
                side.push_back('U');
                value.push_back(ub[j]);
            }
        }
        RecordProperty(std::string(model) + "_fixings", static_cast<int>(idx.size()));
        if (!idx.empty()) {
            ASSERT_EQ(ZLMchgbds(env_, lp_, static_cast<int>(idx.size()), idx.data(), side.data(), value.data()), 0);
        }
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        std::vector<double> x(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        const mip_answer a = mip_check_answer_file(path_, x, known_optimum(model));
        EXPECT_TRUE(a.ok) << a.fault;
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/miplib3";
}

// Every symmetry setting keeps an optimum: the pattern reductions in
// presolve (1), the pattern finder at the root (2), root fixing of
// interchangeable blocks (4) at the root, in the root cut loop and in the
// repeated presolve, orbitopes (5) and the detection's own uses. Each model
// reaches its published optimum, checked on the model read afresh, and a
// second run repeats the nodes, the ticks and the incumbent exactly; on
// four threads the status and the optimum agree.
TEST_F(DetectMiplib, EverySymmetrySettingKeepsTheOptimumAndRepeats) {
    bool any = false;
    for (const char* model : {"stein27", "p0201", "rgn"})
    for (int setting : {-1, 0, 1, 2, 4, 5}) {
        SCOPED_TRACE(std::string(model) + " symmetry " + std::to_string(setting));
        // Runs 0 and 1 on one thread repeat each other; run 2 on four
        // threads reaches the optimum too.
        long long nodes[3] = {-1, -1, -1};
        double ticks[3] = {-1, -1, -1};
        std::vector<double> incumbent[3];
        for (int run = 0; run < 3; ++run) {
            if (!read(model)) break;
            any = true;
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, run < 2 ? 1 : 4), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, setting), 0);
            const std::uint64_t t0 = clk_count(clk_current(raw_env()));
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            ticks[run] = static_cast<double>(clk_count(clk_current(raw_env())) - t0);
            const int stat = ZLMgetstat(env_, lp_);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            const int n = ZLMgetnumcols(env_, lp_);
            incumbent[run].resize(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMgetx(env_, lp_, incumbent[run].data(), 0, n - 1), 0);
            const mip_answer a = mip_check_answer_file(path_, incumbent[run], known_optimum(model));
            EXPECT_TRUE(a.ok) << a.fault;
            nodes[run] = ZLMgetnodecnt(env_, lp_);
        }
        if (nodes[1] >= 0) {
            EXPECT_EQ(nodes[0], nodes[1]);
            EXPECT_EQ(ticks[0], ticks[1]);
            EXPECT_EQ(incumbent[0], incumbent[1]);
        }
    }
    if (!any) GTEST_SKIP() << "needs ../shared/data/miplib3";
}

}  // namespace
}  // namespace zelmo
