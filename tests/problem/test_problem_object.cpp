// Construction from arrays with the internal range and slack columns, the
// predicates, and freeing a problem with everything it owns.
#include <gtest/gtest.h>

#include "env/attached.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "problem/block_alloc.hpp"
#include "problem_fixture.hpp"

namespace zelmo::test {
namespace {

struct arrays {
    mem_allocator* a;
    char* name = nullptr;
    double* obj = nullptr;
    double* rhs = nullptr;
    char* sense = nullptr;
    std::int64_t* matbeg = nullptr;
    std::int32_t* matcnt = nullptr;
    std::int32_t* matind = nullptr;
    double* matval = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    double* rngval = nullptr;

    // Columns 0..n-1 with one entry each in row j % m.
    arrays(mem_allocator* alloc, int n, const std::vector<char>& senses, const std::vector<double>& rng,
           int colcap, std::int64_t nzcap) : a(alloc) {
        const int m = static_cast<int>(senses.size());
        name = blk_alloc<char>(a, 2);
        name[0] = 'p';
        name[1] = 0;
        obj = blk_calloc<double>(a, colcap);
        lb = blk_calloc<double>(a, colcap);
        ub = blk_calloc<double>(a, colcap);
        matbeg = blk_calloc<std::int64_t>(a, colcap);
        matcnt = blk_calloc<std::int32_t>(a, colcap);
        matind = blk_calloc<std::int32_t>(a, nzcap);
        matval = blk_calloc<double>(a, nzcap);
        rhs = blk_calloc<double>(a, m > 0 ? m : 1);
        sense = blk_calloc<char>(a, m > 0 ? m : 1);
        for (int j = 0; j < n; ++j) {
            matbeg[j] = j;
            matcnt[j] = 1;
            matind[j] = m > 0 ? j % m : 0;
            matval[j] = 1.0;
            ub[j] = 1e30;
            lb[j] = -1e30;
        }
        for (int i = 0; i < m; ++i) sense[i] = senses[i];
        if (!rng.empty()) {
            rngval = blk_calloc<double>(a, m);
            for (int i = 0; i < m; ++i) rngval[i] = rng[i];
        }
    }
    ~arrays() {
        mem_free_and_null(a, &name);
        mem_free_and_null(a, &obj);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &sense);
        mem_free_and_null(a, &matbeg);
        mem_free_and_null(a, &matcnt);
        mem_free_and_null(a, &matind);
        mem_free_and_null(a, &matval);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
        mem_free_and_null(a, &rngval);
    }
};

class ProblemObject : public ProblemTest {
protected:
    zlmlp* build(arrays& x, int n, int m, int colcap, int rowcap, std::int64_t nzcap, int* status) {
        return lp_create_from_arrays(env_, status, &x.name, n, m, 1, &x.obj, &x.rhs, &x.sense, &x.matbeg,
                                     &x.matcnt, &x.matind, &x.matval, &x.lb, &x.ub, &x.rngval, nullptr,
                                     nullptr, nullptr, nullptr, colcap, rowcap, nzcap, 0, 0, nullptr);
    }
};

TEST_F(ProblemObject, RangeColumnsForPositiveNegativeAndZeroRanges) {
    arrays x(env_allocator(env_), 2, {'R', 'L', 'R', 'G', 'R', 'E', 'L'}, {5, 0, -5, 0, 0, 0, 0}, 10, 20);
    int status = -1;
    zlmlp* lp = build(x, 2, 7, 10, 7, 20, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(x.obj, nullptr);  // taken over
    const lp_data* d = lp->data;
    ASSERT_EQ(d->ncols_rng, 5);
    EXPECT_EQ(d->lb[2], 0.0);
    EXPECT_EQ(d->ub[2], 5.0);
    EXPECT_EQ(d->lb[3], -5.0);
    EXPECT_EQ(d->ub[3], 0.0);
    EXPECT_EQ(d->lb[4], 0.0);
    EXPECT_EQ(d->ub[4], 0.0);
    EXPECT_EQ(d->matind[d->matbeg[3]], 2);
    // Caller bounds of 1e30 are clamped.
    EXPECT_EQ(d->ub[0], kInfBound);
    EXPECT_EQ(d->lb[1], -kInfBound);
    // Slack list: the L and G rows in order.
    ASSERT_EQ(d->ncols_slk, 5 + 3);
    EXPECT_EQ(d->slack_rows[0], 1);
    EXPECT_EQ(d->slack_rows[1], 3);
    EXPECT_EQ(d->slack_sign[1], -1.0);
    EXPECT_EQ(d->slack_rows[2], 6);
    EXPECT_EQ(lp->status, -1);
    EXPECT_EQ(lp->env, env_);
    expect_consistent(lp);
}

TEST_F(ProblemObject, RangeColumnsThatDoNotFitFailWithoutLeaks) {
    arrays x(env_allocator(env_), 2, {'R', 'R', 'R'}, {1, 2, 3}, 4, 20);
    int status = -1;
    EXPECT_EQ(build(x, 2, 3, 4, 3, 20, &status), nullptr);
    EXPECT_EQ(status, kErrRangeColumnsDontFit);
    EXPECT_EQ(env_->attached, nullptr);
}

TEST_F(ProblemObject, WithoutRangeValuesNoRangeColumns) {
    arrays x(env_allocator(env_), 1, {'R'}, {}, 4, 4);
    int status = -1;
    zlmlp* lp = build(x, 1, 1, 4, 1, 4, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(lp->data->ncols_rng, 1);
}

TEST_F(ProblemObject, CreationChecks) {
    int status = -1;
    char* null_name = nullptr;
    EXPECT_EQ(lp_create_from_arrays(env_, &status, &null_name, 0, 0, 1, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, 1, 1, 1, 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(status, ZLMERR_NULL_POINTER);
    arrays x(env_allocator(env_), 1, {'E'}, {}, 4, 4);
    EXPECT_EQ(build(x, 1, 1, 0, 1, 4, &status), nullptr);
    EXPECT_EQ(status, kErrCapacityTooSmall);
    EXPECT_NE(x.obj, nullptr);  // nothing taken over
    mem_free_and_null(x.a, &x.ub);
    EXPECT_EQ(build(x, 1, 1, 4, 1, 4, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_NULL_POINTER);
    EXPECT_EQ(x.obj, nullptr);  // taken over and freed with the problem
}

TEST_F(ProblemObject, EmptyProblemAndItsPredicates) {
    int status = -1;
    zlmlp* lp = lp_create(env_, &status, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_STREQ(lp->data->name, "");
    EXPECT_EQ(lp->probtype, kProbLp);
    EXPECT_TRUE(lp_is_valid(lp));
    EXPECT_TRUE(lp_is_single_problem(lp));
    EXPECT_FALSE(lp_is_mip(lp));
    EXPECT_EQ(lp_check_mip(lp), ZLMERR_NOT_MIP);
    zlmlp* out = lp;
    EXPECT_EQ(lp_resolve_fixed(lp, &out), 1);
    EXPECT_EQ(out, lp);
    lp->probtype = kProbFixedMilp;
    EXPECT_EQ(lp_resolve_fixed(lp, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(lp_is_single_problem(lp));
    lp->probtype = kProbLp;
    lp->self = nullptr;
    EXPECT_FALSE(lp_is_valid(lp));
    lp->self = lp;
}

TEST_F(ProblemObject, SolutionPredicates) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(lp_solution_prepare(env_, lp, 1), 0);
    lp->solution->exists = 1;
    lp->status = 0;
    EXPECT_TRUE(lp_has_simplex_solution(lp));
    EXPECT_FALSE(lp_has_basic_primal(lp));
    EXPECT_FALSE(lp_has_any_solution(lp));
    lp->status = 5;
    EXPECT_TRUE(lp_has_optimal_or_infeas_solution(lp));
    EXPECT_FALSE(lp_has_optimal_solution(lp));
    lp->probtype = kProbQp;
    EXPECT_FALSE(lp_has_simplex_solution(lp));
    EXPECT_TRUE(lp_has_qp_simplex_solution(lp));
    lp->probtype = kProbLp;
    lp->status = 13;
    EXPECT_EQ(lp_status_is_final(lp, 1), 0);
    lp->status = 3;
    EXPECT_EQ(lp_status_is_final(lp, 1), 1);
    lp->status = 12;
    EXPECT_EQ(lp_status_is_final(lp, 1), 1);
    EXPECT_EQ(lp_status_is_final(lp, 0), 0);
}

TEST_F(ProblemObject, SolutionRecordIsReusedByCompatibleMethods) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(lp_solution_prepare(env_, lp, 1), 0);
    lp_solution* first = lp->solution;
    first->exists = 1;
    first->pfeas = 1;
    ASSERT_EQ(lp_solution_prepare(env_, lp, 2), 0);
    EXPECT_EQ(lp->solution, first);
    EXPECT_EQ(lp->solution->exists, 1);
    EXPECT_EQ(lp->solution->pfeas, 0);
    EXPECT_EQ(lp->solution->method, 2);
    ASSERT_NE(lp->solution->dj, nullptr);  // colcap 1 + 3 x 0 rows
    ASSERT_EQ(lp_solution_prepare(env_, lp, 4), 0);
    EXPECT_EQ(lp->solution->method, 4);
    EXPECT_EQ(lp->solution->exists, 0);
}

TEST_F(ProblemObject, SimplexRecordKeepsItsBaseToleranceOnlyWithAdvance) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(lp_prepare_simplex_record(env_, lp, 5, 0.01), 0);
    lp->spx_work->base_tol = 0.5;
    ASSERT_EQ(lp_prepare_simplex_record(env_, lp, 5, 0.02), 0);
    EXPECT_EQ(lp->spx_work->base_tol, 0.5);  // advance 1 is the default
    EXPECT_EQ(lp->spx_work->markowitz, 0.02);
    ASSERT_EQ(param_set_int(env_, 1001, 0), 0);
    ASSERT_EQ(lp_prepare_simplex_record(env_, lp, 5, 0.02), 0);
    EXPECT_EQ(lp->spx_work->base_tol, 1e-7);
}

TEST_F(ProblemObject, RefactorInterval) {
    std::int32_t interval = 0, flag = -1;
    lp_get_refactor_interval(env_, &interval, &flag);
    EXPECT_EQ(interval, 10000);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(param_set_int(env_, 1031, 1), 0);
    lp_get_refactor_interval(env_, &interval, &flag);
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(flag, 0);
}

// Freeing a problem whose base problem holds a basis copies it first.
TEST_F(ProblemObject, FreeingCopiesTheBaseBasis) {
    zlmlp* lp = make_problem();
    zlmlp* base = make_problem();
    const std::int32_t none[1] = {0};
    ASSERT_EQ(lp_copy_basis_values(env_, base, none, none, nullptr, nullptr, nullptr, nullptr, 0), 0);
    lp->base = base;
    lp_drop_copy_a(env_, lp);
    EXPECT_EQ(lp->base, nullptr);
    EXPECT_NE(lp->basis, nullptr);
    // base was detached: only lp is left in the environment.
    ASSERT_NE(env_->attached, nullptr);
    EXPECT_EQ(env_->attached->object, lp);
    EXPECT_EQ(env_->attached->next, nullptr);
}

TEST_F(ProblemObject, FreeNullIsIgnored) {
    zlmlp* lp = nullptr;
    lp_free(env_, &lp);
    lp_free(env_, nullptr);
}

}  // namespace
}  // namespace zelmo::test
