// Cover, GUB cover and packing cuts in the whole search on MIPLIB 3
// models: cover cuts are filed, every cover-family cut holds at the
// model's published optimal solution (the cut pools' validity probe,
// presolve off so that the search works on the model's own columns), the
// counts the summary prints are the counts the API reports, the models
// reach their optima with answers that pass an independent check, and two
// runs with equal settings file the same cuts in the same ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/probed_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

struct cover_model {
    const char* name;
    int short_rows;   // hidden parameter 2083: packings of rows up to this length
    long node_limit;  // 0: solve to optimality
    bool covers_expected;
    bool gub_expected;
};

struct cover_run : probed_run {
    int covers = -1, gubs = -1, enum_covers = -1;
};

cover_run solve(const cover_model& cm, const miplib_model& km) {
    cover_run out;
    auto setup = [&](ZLMENVptr env, ZLMLPptr) {
        ZLMsetintparam(env, ZLM_PARAM_COVERS, 2);
        // The tableau cuts of the root change the tree the GUB covers are
        // found in: the cover families are measured on their own.
        ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, -1);
        ZLMsetintparam(env, ZLM_PARAM_GUBCOVERS, 2);
        if (cm.short_rows != 0) ZLMsetintparam(env, 2083, cm.short_rows);
        if (cm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, cm.node_limit);
    };
    auto counts = [&](ZLMENVptr env, ZLMLPptr lp) {
        ZLMgetnumcuts(env, lp, ZLM_CUT_COVER, &out.covers);
        ZLMgetnumcuts(env, lp, ZLM_CUT_GUBCOVER, &out.gubs);
        // The packings' covers (kind 25) count among the covers; the
        // search's own counter tells them apart.
        const zlmlp* raw = reinterpret_cast<const zlmlp*>(lp);
        if (raw->mip != nullptr && raw->mip->solve_state != nullptr)
            out.enum_covers = raw->mip->solve_state->progress.applied_cuts[kCutEnumCover];
    };
    static_cast<probed_run&>(out) = probed_search(km, 1e-6, setup, counts);
    return out;
}

const miplib_model* known_model(const std::vector<miplib_model>& known, const std::string& name) {
    for (const miplib_model& k : known)
        if (k.name == name) return &k;
    return nullptr;
}

class CoverMiplib : public ::testing::TestWithParam<cover_model> {};

// Each model: cuts filed and valid at the known solution, the summary's
// counts equal the API's, and (without a node limit) the optimum reached
// with an answer that passes the independent check.
TEST_P(CoverMiplib, CutsHoldAtKnownSolutionsCountsAgreeAndOptimaAreReached) {
    const cover_model cm = GetParam();
    const std::vector<miplib_model> known = miplib_models({cm.name});
    const miplib_model* km = known_model(known, cm.name);
    if (km == nullptr) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const cover_run r = solve(cm, *km);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
    if (cm.node_limit == 0) {
        EXPECT_TRUE(r.ok) << r.fault;
    }
    if (cm.covers_expected) {
        EXPECT_GT(r.covers, 0);
    }
    if (cm.gub_expected) {
        EXPECT_GT(r.gubs, 0);
    }
    // Packings only when short rows are asked for.
    if (cm.short_rows > 0) {
        EXPECT_GT(r.enum_covers, 0);
    } else {
        EXPECT_EQ(r.enum_covers, 0);
    }
    EXPECT_NE(r.log.find("Cover cuts applied:  " + std::to_string(r.covers) + "\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("GUB cover cuts applied:  " + std::to_string(r.gubs) + "\n"), std::string::npos) << r.log;
}

// GUB covers come from p2756's search; lseu's came from nodes inside its
// dives, which separate no cuts.
INSTANTIATE_TEST_SUITE_P(Models, CoverMiplib,
                         ::testing::Values(cover_model{"p0033", 0, 0, true, false},
                                           cover_model{"p0033", 10, 0, true, false},
                                           cover_model{"lseu", 0, 0, true, false},
                                           cover_model{"mod008", 0, 0, true, false},
                                           cover_model{"p0201", 0, 0, true, false},
                                           cover_model{"p0282", 0, 0, true, false},
                                           cover_model{"p0548", 0, 400, true, false},
                                           cover_model{"p2756", 0, 40, true, true},
                                           cover_model{"stein27", 0, 0, false, false}),
                         [](const ::testing::TestParamInfo<cover_model>& info) {
                             return std::string(info.param.name) + "_short" + std::to_string(info.param.short_rows);
                         });

// Equal settings, equal runs: the same cuts in the same ticks.
TEST(CoverMiplibRepeat, EqualRunsFileEqualCuts) {
    const cover_model twice{"lseu", 0, 0, true, true};
    const std::vector<miplib_model> known = miplib_models({twice.name});
    const miplib_model* km = known_model(known, twice.name);
    if (km == nullptr) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const cover_run a = solve(twice, *km), b = solve(twice, *km);
    EXPECT_EQ(a.covers, b.covers);
    EXPECT_EQ(a.gubs, b.gubs);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.objective, b.objective);
}

}  // namespace
}  // namespace zelmo::miptest
