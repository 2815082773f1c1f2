// The ray query after an unbounded simplex run searches from the run's last
// basis, pivoting columns of improving reduced cost in index order. Every
// step of that search is 0, so any blocking basic variable may leave; the
// smallest index used to win even where its entry was at rounding level,
// and on x1 below that is the slack of r0 with an entry of 6e-12: the
// exchange left a singular basis and the query failed with 1256 on a model
// the run rightly called unbounded (x2 grows without limit). Where another
// row blocks (first case) the search pivots there; where none does (second
// case) the column whose exchange the factor refuses is passed over and x2
// gives the ray.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "problem/problem.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct ray_case {
    const char* name;
    const char* r1;  // the second row, which may block x1 as well
};

std::string model_text(const char* r1) {
    return std::string(
               "Minimize\n obj: - x1 - 100 x2 + x3 + x4\nSubject To\n"
               " r0: 0.000000000006 x1 + 0.05 x3 + x4 <= 10\n r1: ") +
           r1 + " <= 10\n r2: - x2 + x3 <= 5\nEnd\n";
}

TEST(AdvRaySearch, ATinyBlockingEntryNeitherEndsTheSearchNorBecomesItsPivot) {
    const ray_case cases[] = {{"another row blocks", "0.05 x1 + x4"}, {"no other row blocks", "x4"}};
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    // Scaling would lift the entry of 6e-12 out of the range where the
    // factor refuses it as a pivot.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const std::string path = "/tmp/zelmo_ray_search_" + std::to_string(getpid()) + ".lp";
    for (const ray_case& c : cases) {
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            SCOPED_TRACE(std::string(c.name) + (method == ZLM_ALG_PRIMAL ? ", primal" : ", dual"));
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(model_text(c.r1).c_str(), f);
            std::fclose(f);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "ray_search");
            ASSERT_NE(lp, nullptr);
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            std::remove(path.c_str());
            ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
            ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
            const lptest::lp_model_data data(env, lp);
            std::vector<double> obj(data.n), ray(data.n);
            ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
            // Without the mend: 1256, the basis singular.
            ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
            std::string why;
            EXPECT_TRUE(data.recedes(ray, obj, ZLMgetobjsen(env, lp), 1e-9, &why)) << why;
            ZLMfreeprob(env, &lp);
        }
    }
    ZLMcloseZELMO(&env);
}

// An equality row has no slack: when the search's exchange on a tiny entry
// leaves it without a pivot, the factor's repair appends a unit column for
// it, so the column count grows within the search. The reduced costs of the
// next step were written over every column of the grown count into arrays
// sized by the count at the start (a heap overwrite ASan reports), and the
// exchange put back only the one position of the head the repair had
// compacted, leaving a unit column basic outside the head.
TEST(AdvRaySearch, ARepairThatAppendsAUnitColumnLeavesTheSearchSound) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const std::string path = "/tmp/zelmo_ray_repair_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("Minimize\n obj: - x1 - x5 - 100 x2 + x3 + x4 + x6\nSubject To\n"
               " r0: 0.000000000006 x1 + x4 = 10\n r1: 0.000000000006 x5 + x6 = 10\n"
               " r2: - x2 + x3 <= 5\nEnd\n",
               f);
    std::fclose(f);
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        SCOPED_TRACE(method == ZLM_ALG_PRIMAL ? "primal" : "dual");
        ZLMLPptr lp = ZLMcreateprob(env, &status, "ray_repair");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
        const lptest::lp_model_data data(env, lp);
        std::vector<double> obj(data.n), ray(data.n);
        ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
        auto* in = reinterpret_cast<zlmlp*>(lp);
        ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
        std::string why;
        EXPECT_TRUE(data.recedes(ray, obj, ZLMgetobjsen(env, lp), 1e-9, &why)) << why;
        // The basis put back is whole: every basic column in the head once.
        const lp_solution* s = in->solution;
        std::int32_t basic = 0;
        for (std::int32_t j = 0; j < in->data->ncols_cur; ++j) basic += s->vstat[j] == kBasic ? 1 : 0;
        EXPECT_EQ(basic, in->data->nrows);
        for (std::int32_t k = 0; k < in->data->nrows; ++k) EXPECT_EQ(s->vstat[s->head[k]], kBasic) << k;
        // A second query from the basis put back finds the ray again.
        std::vector<double> again(data.n);
        ASSERT_EQ(ZLMgetray(env, lp, again.data()), 0);
        EXPECT_EQ(again, ray);
        ZLMfreeprob(env, &lp);
    }
    std::remove(path.c_str());
    ZLMcloseZELMO(&env);
}

// A refused exchange puts the old basis back whole: the repair had compacted
// the head (the accepted positions first, then unit columns for the rows
// left without a pivot), so setting back only the exchanged position left
// another basis than the one the caller held.
TEST(AdvRaySearch, ARefusedExchangePutsTheWholeHeadBack) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const std::string path = "/tmp/zelmo_ray_exchange_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Minimal at x4 = x6 = 10 (both basic in their equality rows), x3 = 0.
    std::fputs("Minimize\n obj: x1 + x5 + x2 + x3 + x4 + x6\nSubject To\n"
               " r0: 0.000000000006 x1 + x4 = 10\n r1: 0.000000000006 x5 + x6 = 10\n"
               " r2: - x2 + x3 <= 5\nEnd\n",
               f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "ray_exchange");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    auto* in = reinterpret_cast<zlmlp*>(lp);
    zlmenv* ienv = reinterpret_cast<zlmenv*>(env);
    ASSERT_EQ(spx_adv_install(ienv, in, kAdvQuery), 0);
    const std::int32_t m = in->data->nrows;
    const std::vector<std::int32_t> head(in->solution->head, in->solution->head + m);
    // x1 is column 0 (its only entry 6e-12, below what the factor accepts)
    // and takes the place of x4 (column 4) in the first position that holds
    // it; the first position makes the repair move every other one.
    std::int32_t p = -1;
    for (std::int32_t k = 0; k < m; ++k)
        if (head[k] == 4) p = k;
    ASSERT_GE(p, 0);
    std::swap(in->solution->head[0], in->solution->head[p]);
    ASSERT_EQ(spx_adv_refactor(ienv, in), 0);
    const std::vector<std::int32_t> start(in->solution->head, in->solution->head + m);
    ASSERT_EQ(start[0], 4);
    EXPECT_EQ(spx_adv_exchange(ienv, in, 0, kAtLower, 0), ZLMERR_SINGULAR);
    EXPECT_EQ(std::vector<std::int32_t>(in->solution->head, in->solution->head + m), start);
    std::int32_t basic = 0;
    for (std::int32_t j = 0; j < in->data->ncols_cur; ++j) basic += in->solution->vstat[j] == kBasic ? 1 : 0;
    EXPECT_EQ(basic, m);
    for (std::int32_t k = 0; k < m; ++k) EXPECT_EQ(in->solution->vstat[start[k]], kBasic) << k;
    EXPECT_NE(in->solution->vstat[0], kBasic);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
