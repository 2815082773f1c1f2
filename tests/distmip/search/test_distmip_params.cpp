// What the workers search with after the hand-over of settings: read back
// from real in-process workers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "distmip/search/distmip.hpp"
#include "distmip/search/run_fixture.hpp"

using namespace zelmo;

namespace {

int worker_int(const distmip_test::run_fixture& f, int i, int id) {
    int v = -12345;
    const int st = ZLMLgetintparam(f.s->workers[i].env, id, &v);
    return st == 0 ? v : -st;
}

// With every parameter of the caller at its default the workers get the
// defaults, the seed and the table rows, and the two worker marks.
TEST(ParamPropagation, DefaultsSeedAndTable) {
    distmip_test::run_fixture f(2, 4);
    ASSERT_EQ(f.status, 0);
    int seed = 0;
    ASSERT_EQ(ZLMgetintparam(f.env, ZLM_PARAM_RANDOMSEED, &seed), 0);
    // Something the worker must lose: the reset to defaults comes first.
    ASSERT_EQ(ZLMLsetintparam(f.s->workers[1].env, ZLM_PARAM_CLIQUES, 3), 0);
    ASSERT_EQ(distmip_propagate_params(f.s), 0);
    const std::vector<std::pair<int, int>> expected = {
        {ZLM_PARAM_PROBE, 2},    {ZLM_PARAM_FRACCUTS, 2},  {ZLM_PARAM_FLOWCOVERS, 1},  {ZLM_PARAM_MIRCUTS, 1},
        {ZLM_PARAM_AGGCUTLIM, 10}, {2135, 2},              {ZLM_PARAM_VARSEL, 2},      {2092, 2},
        {2141, 2},               {ZLM_PARAM_COEREDIND, 3}, {2132, 2},                  {2159, 1},
        {ZLM_PARAM_RANDOMSEED, seed}, {ZLM_PARAM_PRELINEAR, 0}, {ZLM_PARAM_CLIQUES, 0}, {ZLM_PARAM_PREIND, 1}};
    for (int i = 0; i < 2; ++i)
        for (const auto& [id, value] : expected) EXPECT_EQ(worker_int(f, i, id), value) << "worker " << i << " " << id;
}

// A caller's own value replaces the table's row; limits stay with the
// master; hidden 2174 at 0 switches the workers' presolve off.
TEST(ParamPropagation, CallerValuesAndKeptLimits) {
    distmip_test::run_fixture f(2, 4);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(ZLMsetintparam(f.env, ZLM_PARAM_MIRCUTS, 2), 0);
    ASSERT_EQ(ZLMsetintparam(f.env, ZLM_PARAM_CLIQUES, -1), 0);
    ASSERT_EQ(ZLMsetintparam(f.env, ZLM_PARAM_INTSOLLIM, 3), 0);
    ASSERT_EQ(ZLMsetintparam(f.env, ZLM_PARAM_RANDOMSEED, 77), 0);
    ASSERT_EQ(ZLMsetintparam(f.env, kDmParamWorkerPresolve, 0), 0);
    ASSERT_EQ(distmip_propagate_params(f.s), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(worker_int(f, i, ZLM_PARAM_MIRCUTS), 2);
        EXPECT_EQ(worker_int(f, i, ZLM_PARAM_CLIQUES), -1);
        EXPECT_EQ(worker_int(f, i, ZLM_PARAM_RANDOMSEED), 77);
        EXPECT_EQ(worker_int(f, i, ZLM_PARAM_PREIND), 0);
        EXPECT_EQ(worker_int(f, i, ZLM_PARAM_PROBE), 2);
    }
    int limit = 0;
    ASSERT_EQ(ZLMLgetintparam(f.s->workers[0].env, ZLM_PARAM_INTSOLLIM, &limit), 0);
    EXPECT_NE(limit, 3);
}

}  // namespace
