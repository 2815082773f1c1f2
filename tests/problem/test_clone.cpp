// Cloning: the caller's clone holds the source's data in the caller's units
// (also from a scaled source, which stays as it was), node problems become
// their base kinds, the growth parameters survive, and the full clone also
// takes the attached sub-problems.
#include <gtest/gtest.h>

#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem_params.hpp"
#include "test_modify_fixture.hpp"
#include "zelmo/zelmo_api.h"

namespace zelmo::test {
namespace {

class Clone : public ProblemTest {};

TEST_F(Clone, CopiesTheDataOfTheSource) {
    zlmlp* src = small_problem(env_);
    src->data->objoffset = 2.5;
    int status = -1;
    zlmlp* c = lp_clone(env_, src, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(read_content(env_, c) == read_content(env_, src));
    EXPECT_STREQ(c->data->name, "small");
    EXPECT_EQ(c->data->objname, nullptr);
    expect_consistent(c);
    // The clone is a problem of its own.
    int j = 0;
    double v = 42;
    // If the two problems shared an objective array, the 42 written to column 0 of the clone would
    // show up in the source, whose coefficient must still be 1.
    ASSERT_EQ(lp_chg_obj(env_, c, 1, &j, &v), 0);
    EXPECT_EQ(src->data->obj[0], 1.0);
    lp_free(env_, &c);
    lp_free(env_, &src);
}

TEST_F(Clone, ScaledSourceGivesAnUnscaledClone) {
    zlmlp* src = small_problem(env_, true, false);
    // Read before any scaling, these are the values the clone has to give back.
    const content user = read_content(env_, src);
    // Scale the source by hand: stored = user / (r c) for entries, user / r
    // for right-hand sides, user / c for the objective, user * c for bounds.
    lp_data* d = src->data;
    mem_allocator* a = env_allocator(env_);
    d->rowscale_store = blk_alloc<double>(a, d->rowcap);
    d->colscale_store = blk_alloc<double>(a, d->colcap);
    // Row factors run 2, 3, 4 and column factors 0.5, 1, 1.5. An entry of 6 in row 1 and column 0
    // is stored as 6 / (3 * 0.5) = 4, and the clone must turn it back into 6.
    for (int i = 0; i < d->nrows; ++i) d->rowscale_store[i] = 2.0 + i;
    for (int j = 0; j < d->ncols; ++j) d->colscale_store[j] = 0.5 * (j + 1);
    d->rowscale = d->rowscale_store;
    d->colscale = d->colscale_store;
    d->scale_mode = 0;
    for (int j = 0; j < d->ncols; ++j) {
        const double cj = d->colscale[j];
        // Each column runs from matbeg to its own colend, and matind gives the row whose factor
        // applies to the entry.
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) d->matval[p] /= d->rowscale[d->matind[p]] * cj;
        d->obj[j] /= cj;
        // Infinite bounds stay untouched: a bound of exactly kInfBound times the factor 0.5 would
        // fall below the limit and read as finite.
        if (d->lb[j] > -kInfBound) d->lb[j] *= cj;
        if (d->ub[j] < kInfBound) d->ub[j] *= cj;
    }
    for (int i = 0; i < d->nrows; ++i) d->rhs[i] /= d->rowscale[i];
    // Snapshots of the scaled source, compared at the end to show that cloning left it alone.
    const entry_map scaled = stored_entries(src);
    const std::vector<double> scaled_obj(d->obj, d->obj + d->ncols);
    const std::vector<double> scaled_ub(d->ub, d->ub + d->ncols);

    int status = -1;
    zlmlp* c = lp_clone(env_, src, &status);
    ASSERT_EQ(status, 0);
    // The clone's arrays are read directly below, so changes still waiting to be applied have to
    // be in them first.
    ASSERT_EQ(chg_flush(env_, c), 0);
    content got;
    got.obj.assign(c->data->obj, c->data->obj + c->data->ncols);
    got.lb.assign(c->data->lb, c->data->lb + c->data->ncols);
    got.ub.assign(c->data->ub, c->data->ub + c->data->ncols);
    got.rhs.assign(c->data->rhs, c->data->rhs + c->data->nrows);
    got.entries = stored_entries(c);
    for (std::size_t j = 0; j < user.obj.size(); ++j) {
        EXPECT_DOUBLE_EQ(got.obj[j], user.obj[j]);
        EXPECT_DOUBLE_EQ(got.lb[j], user.lb[j]);
        EXPECT_DOUBLE_EQ(got.ub[j], user.ub[j]);
    }
    for (std::size_t i = 0; i < user.rhs.size(); ++i) EXPECT_DOUBLE_EQ(got.rhs[i], user.rhs[i]);
    // With equal sizes and every user key found by at(), which throws on a missing one, the clone
    // has neither lost nor gained an entry.
    ASSERT_EQ(got.entries.size(), user.entries.size());
    for (const auto& [key, value] : user.entries) EXPECT_DOUBLE_EQ(got.entries.at(key), value);
    EXPECT_EQ(c->data->rowscale, nullptr);
    EXPECT_EQ(c->data->colscale_store, nullptr);
    EXPECT_EQ(c->data->scale_mode, -1);
    EXPECT_TRUE(lp_is_scaled(src));
    // Compared exactly, unlike the clone's values: unscaling the source and scaling it again could
    // leave rounding differences, and even those are not accepted.
    EXPECT_EQ(stored_entries(src), scaled);
    EXPECT_EQ(std::vector<double>(d->obj, d->obj + d->ncols), scaled_obj);
    EXPECT_EQ(std::vector<double>(d->ub, d->ub + d->ncols), scaled_ub);
    lp_free(env_, &c);
    lp_free(env_, &src);
}

// The first three pairs turn a node kind into its base kind; the last two check that other kinds
// pass through unchanged.
TEST_F(Clone, NodeProblemsBecomeTheirBaseKinds) {
    const struct {
        std::int32_t from, to;
    } cases[] = {{kProbNodeLp, kProbLp}, {kProbNodeQp, kProbQp}, {kProbNodeQcp, kProbQcp}, {kProbLp, kProbLp},
                 {kProbMilp, kProbMilp}};
    for (const auto& t : cases) {
        zlmlp* src = small_problem(env_);
        src->probtype = t.from;
        int status = -1;
        zlmlp* c = lp_clone(env_, src, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(c->probtype, t.to) << t.from;
        // Only the type field was overwritten, so it is set back to the plain kind before the
        // problem is freed.
        src->probtype = kProbLp;
        lp_free(env_, &c);
        lp_free(env_, &src);
    }
}

TEST_F(Clone, GrowthParametersSurviveAndTheCloneIsExact) {
    ASSERT_EQ(param_set_int(env_, kParamRowGrowth, 5), 0);
    zlmlp* src = small_problem(env_);
    int status = -1;
    zlmlp* c = lp_clone(env_, src, &status);
    ASSERT_EQ(status, 0);
    // Cloning works without growth room, yet both parameters must read afterwards as they did
    // before: 5 as set above for rows, and -1 for columns.
    EXPECT_EQ(param_int(env_, kParamRowGrowth), 5);
    EXPECT_EQ(param_int(env_, kParamColGrowth), -1);
    EXPECT_EQ(c->data->rowcap, 3);  // no growth room left while cloning
    lp_free(env_, &c);
    lp_free(env_, &src);
}

TEST_F(Clone, FullCloneTakesTheSubProblems) {
    zlmlp* src = small_problem(env_);
    int status = -1;
    // With nothing attached to the source, the full clone must leave both sub-problem pointers
    // null.
    zlmlp* plain = lp_clone_full(env_, src, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(plain->nodeqcp, nullptr);
    EXPECT_EQ(plain->indefqp, nullptr);
    // The attached problem now belongs to src, which is why it is not freed separately at the end.
    src->nodeqcp = small_problem(env_, false);
    src->copy_mark = 4;
    zlmlp* full = lp_clone_full(env_, src, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(full->nodeqcp, nullptr);
    EXPECT_TRUE(read_content(env_, full->nodeqcp) == read_content(env_, src->nodeqcp));
    // The attached copy has to carry the node kind, although lp_clone turns node kinds into base
    // kinds.
    EXPECT_EQ(full->nodeqcp->probtype, kProbNodeQcp);
    EXPECT_EQ(full->copy_mark, 4);
    lp_free(env_, &plain);
    lp_free(env_, &full);
    lp_free(env_, &src);
}

TEST_F(Clone, PublicCloneReportsAnInvalidSource) {
    // Starts at 0 so that the error code seen after the first call must have been written by it.
    // The second call in turn has to replace that error with 0.
    int status = 0;
    auto h = reinterpret_cast<ZLMCENVptr>(env_);
    EXPECT_EQ(ZLMcloneprob(h, nullptr, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_NO_PROBLEM);
    zlmlp* src = small_problem(env_);
    ZLMLPptr copy = ZLMcloneprob(h, reinterpret_cast<ZLMCLPptr>(src), &status);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ZLMfreeprob(h, &copy), 0);
    lp_free(env_, &src);
}

}  // namespace
}  // namespace zelmo::test
