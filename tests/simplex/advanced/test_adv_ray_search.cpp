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

#include "lpopt/drawn_lp.hpp"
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

// Each query searches from the same factor. A repaired exchange raises the
// factor's pivot threshold, and the query used to leave it raised: on the
// warm step of a drawn LP below (lp_random_roads 218248, unscaled, a
// maximisation started from the basis of an earlier solve, given exactly)
// the primal run's own checks queried the ray three times, at thresholds
// 0.2, 0.4 and 0.6, and the caller's query after the call, at 0.99999,
// found no ray: the run answered unbounded and ZLMgetray returned 1254.
namespace repeat {
constexpr double kInf = ZLM_INFBOUND;
const lptest::drawn_col kRepeatCols[] = {
    {-1489.9999580000281, 0, 6, {{1, 3}, {5, 0.02}, {7, 2.0000000000000002e-05}, {9, 300}, {14, -7.0000000000000001e-12}, {18, 2}, {20, 4.9999999999999996e-06}, {23, 4.9999999999999996e-06}, {25, 9.9999999999999995e-07}}},
    {600.00013199963996, -5, kInf, {{1, 0.90000000000000002}, {2, -3.0000000000000004e-05}, {4, -1}, {17, -3e-11}, {22, 800}, {25, 6.0000000000000002e-06}, {30, -8.9999999999999999e-11}, {32, 600}}},
    {-279689, 2, kInf, {{1, 1}, {5, -0.080000000000000002}, {10, -60000}, {13, -50000}, {15, -6}, {29, 5}, {32, 300}}},
    {150000, 3, 8, {{3, 3.0000000000000004e-09}, {10, 90000}, {13, -60000}, {14, 9.9999999999999998e-13}, {20, 3.9999999999999998e-06}, {27, -2}, {31, 8}}},
    {180000.00000036001, 2, 6, {{4, -0.040000000000000001}, {13, 90000}, {15, -6.0000000000000008e-08}, {26, -4.0000000000000003e-05}}},
    {0.30000004800400004, -5, kInf, {{6, -0.30000000000000004}, {14, 9.9999999999999998e-13}, {15, -8.0000000000000005e-09}}},
    {-43503.000002399647, -5, -1, {{0, 500}, {2, 7000}, {8, -2000}, {15, 3.9999999999999998e-07}, {30, 6.9999999999999991e-11}}},
    {-120004.003494, 2, 9, {{3, 9.0000000000000012e-09}, {13, -60000}, {21, -0.00069999999999999999}, {24, -1.9999999999999999e-06}, {27, -7}}},
    {28003.000000000036, -kInf, 3, {{1, -4}, {3, 3.0000000000000004e-09}, {8, 7000}, {12, 8.0000000000000005e-09}, {14, 8.9999999999999996e-12}, {18, 1}, {22, -800}}},
    {30.000027000269998, -kInf, 2, {{1, 1}, {9, -5}, {17, -8.9999999999999999e-11}, {19, -0.00080000000000000004}, {20, -9.9999999999999995e-07}, {25, -9.0000000000000002e-06}, {29, -1}}},
    {-39993.999999999913, -kInf, 0, {{1, 7}, {5, 0.059999999999999998}, {7, 2}, {13, -20000}, {17, -3e-11}, {22, -600}}},
    {-64499.599999999999, -kInf, kInf, {{3, -7.0000000000000006e-09}, {4, 3.0000000000000001e-12}, {5, 0.080000000000000002}, {8, 4000}, {11, -0.20000000000000001}, {13, -40000}, {26, 1.0000000000000001e-05}, {32, -500}}},
    {180931.00001799999, -1, 4, {{3, 4.0000000000000002e-09}, {6, -5}, {10, 60000}, {16, 7}, {25, -6.0000000000000002e-06}, {29, 0.40000000000000002}, {32, 900}}},
    {-60017.999999999818, 4, 4, {{10, -20000}, {15, 3}, {17, -6e-11}, {19, -7}, {26, 1.0000000000000001e-05}}},
    {219.00002099983601, -4, kInf, {{7, 9}, {14, 3.9999999999999999e-12}, {17, 6e-11}, {24, 1}, {25, -6.9999999999999999e-06}, {27, 1}, {32, 200}}},
    {0, 3, 11, {{0, -700}, {4, 1}, {8, 9000}, {13, -40000}, {15, 8}, {16, -8}, {17, 7.9999999999999995e-11}, {20, 3.9999999999999998e-06}, {24, -9.0000000000000006e-05}, {27, -5}, {30, 9.9999999999999994e-12}, {32, 500}}},
    {-78101.999999999942, 3, 7, {{0, -900}, {7, -3000}, {8, 5000}, {10, -30000}, {15, -8.9999999999999996e-12}, {20, -3.9999999999999998e-06}, {26, 4.0000000000000003e-05}, {28, 10}}},
    {5000, 5, 5, {{7, 2}, {19, 8}, {24, 2}, {26, -9.0000000000000006e-05}, {29, -1000}, {33, -2}}},
    {-942.99999000000003, -kInf, 5, {{0, 900}, {1, 3}, {2, -1.9999999999999999e-06}, {3, 2.0000000000000001e-09}, {7, -6}, {22, 300}, {27, -9}, {29, 5}}},
    {-525.00000249989, -kInf, kInf, {{5, 0.01}, {9, 4.9999999999999998e-07}, {12, -1.0000000000000001e-09}, {17, -6.9999999999999991e-11}, {20, -1.9999999999999999e-06}, {27, 7.0000000000000006e-10}, {28, 30000}, {29, 5}, {30, -1.9999999999999999e-11}, {32, -500}}},
    {88300, -1, 6, {{0, -300}, {8, 2000}, {13, 40000}, {22, 900}}},
    {-15999.999999999132, -3, -1, {{1, 4.9999999999999997e-12}, {5, 0.029999999999999999}, {8, -4000}, {14, -7.9999999999999998e-12}, {18, 3e-10}, {26, -9.0000000000000006e-05}, {31, 2e-08}}},
    {-899.88402700002405, -kInf, kInf, {{0, 900}, {14, -6.0000000000000003e-12}, {18, 0.040000000000000001}, {21, -0.00020000000000000001}, {23, 9.0000000000000002e-06}, {24, 0.001}, {27, 80000}}},
    {4899.0640000000003, 5, 8, {{4, 4.9999999999999998e-07}, {7, 0.02}, {8, 1000}, {15, 1}, {19, -4}, {21, 0.00080000000000000004}, {22, 700}, {32, 900}}},
    {24016.399999499969, -5, -3, {{6, 4.9999999999999998e-07}, {8, 6000}, {11, -0.70000000000000007}, {14, -7.9999999999999998e-12}, {18, -1}, {19, -0.00080000000000000004}, {34, 3}}},
    {3.9069800000000003e-05, 0, kInf, {{4, -1.0000000000000001e-09}, {6, -7.0000000000000005e-08}, {22, 600}, {23, -7.9999999999999996e-06}, {25, -4.9999999999999996e-06}, {30, -3.9999999999999998e-11}, {31, -8.9999999999999996e-07}}},
    {-60179.999999999978, -kInf, kInf, {{1, 1}, {3, -4.0000000000000002e-09}, {5, 0.070000000000000007}, {6, 200}, {12, -7.0000000000000006e-09}, {13, -30000}, {14, 4.9999999999999997e-12}, {16, 5}, {28, 20}, {31, -8}}},
    {11963.99699999997, -kInf, kInf, {{8, 3000}, {17, 9.9999999999999994e-12}, {18, -8}, {21, -0.00060000000000000006}, {22, -500}, {31, -6}, {34, -2}}},
    {-30922.999999999967, -5, -2, {{7, -6}, {14, 7.9999999999999998e-12}, {15, 2000}, {18, -6000}, {31, 3.9999999999999999e-12}, {32, -900}}},
    {101.00001199958399, 4, 8, {{0, -700}, {1, 5}, {5, 0.080000000000000002}, {14, -3.9999999999999999e-12}, {20, 4.9999999999999996e-06}, {23, -3.9999999999999998e-06}, {30, -7.9999999999999995e-11}, {31, -1}, {32, -600}}},
    {-898.99852399999997, -kInf, 5, {{12, 9.0000000000000012e-09}, {18, 0.001}, {21, -0.00030000000000000003}, {22, -900}, {23, 7.9999999999999996e-06}, {27, 50}, {32, -900}}},
    {-479.00200000000001, 2, kInf, {{1, -1}, {9, 100}, {21, -0.00040000000000000002}, {24, -7}}},
    {45.984999999975997, 1, 6, {{3, -7.0000000000000006e-09}, {6, -5}, {14, -6.0000000000000003e-12}, {16, 1}, {18, -0.0050000000000000001}, {19, 6}, {20, 9.9999999999999995e-07}, {26, -8.0000000000000007e-05}, {28, -5.0000000000000003e-10}, {29, -8}, {31, 0.00050000000000000001}}},
    {-1.7999965000000001e-05, -3, 5, {{4, 6}, {23, 6.0000000000000002e-06}, {26, 1.0000000000000001e-05}, {29, -7.0000000000000001e-12}}},
    {-200425.00099400003, -5, kInf, {{10, -40000}, {13, -40000}, {14, -6.0000000000000003e-12}, {18, -7}, {21, -0.00020000000000000001}, {25, -1.9999999999999999e-06}, {32, -400}}},
    {-85757.999460000385, 0, 5, {{0, -1400}, {4, 2}, {8, 18000}, {13, -80000}, {15, 16}, {16, -16}, {17, 1.5999999999999999e-10}, {20, 7.9999999999999996e-06}, {24, -0.00018000000000000001}, {27, -10}, {30, 1.9999999999999999e-11}, {32, 1000}}},
    {1, 0, kInf, {{2, 4}, {15, 4}, {27, -3}}},
};
const char kRepeatSense[] = "GLGELGGELRLGELLGLGLLLEGGGGLLEGLRERE";
const double kRepeatRhs[] = {-9700, 19.499999999985, -13999.99986, 1.4600000000000004e-07, -8.239997000012, -0.47000000000000003, -600.50000250000005, -18047.8799, 78280, 1901.0000004999999, 360000, 4.3000000000000007, 8.9000000000000016e-08, -441000, 2.0000000000079998, -4112.1600011648561, -60, 7.9999999999999969e-11, 12015.914999999099, 3.0039999999999996, 7.2999999999999985e-05, -0.0049999999999999992, -5900, -1.999987, -22.002468, 1.2999999999999998e-05, 2.9996299999999998, -153506.87999999934, 29999.999999999, -4976.3999999999787, 6.00000000002, 71.000999939992013, 1000, -10, -19};
const double kRepeatRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
const int kRepeatCstat[] = {1, 1, 1, 1, 1, 0, 0, 0, 2, 2, 1, 1, 0, 0, 0, 0, 1, 2, 2, 1, 0, 2, 1, 0, 0, 0, 1, 1, 2, 0, 2, 1, 1, 1, 1, 1, 1};
const int kRepeatRstat[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0};
}  // namespace repeat

TEST(AdvRaySearch, EveryQueryOfOneAnswerFindsTheRay) {
    using namespace repeat;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "ray_repeat");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, ZLM_MAX, kRepeatCols, kRepeatSense, kRepeatRhs, kRepeatRng), 0);
    ASSERT_EQ(ZLMcopybase(env, lp, kRepeatCstat, kRepeatRstat), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> obj(data.n), ray(data.n), again(data.n);
    ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
    // Without the mend: 1254.
    ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
    std::string why;
    EXPECT_TRUE(data.recedes(ray, obj, ZLMgetobjsen(env, lp), 1e-9, &why)) << why;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(ZLMgetray(env, lp, again.data()), 0) << k;
        EXPECT_EQ(again, ray) << k;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
