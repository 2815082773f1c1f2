// Probing, link substitution, binary-driven substitution and twin rows on
// MIPLIB 3 models: with dual reductions and symmetry off every feasible
// point keeps an image, so the published optimal solution crushed into the
// reduced problem satisfies its rows, bounds and integrality, with the same
// objective value.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_paths.hpp"
#include "env/params.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

// The name does three jobs: stem of the model file, stem of the solution file, and suffix of the
// generated test name. It must therefore be unique and hold only letters, digits and underscores.
struct model_case {
    const char* name;
    double tol;  // relative: misc06 and qnet1 carry long decimal coefficients
};

const model_case kModels[] = {{"p0033", 1e-6}, {"lseu", 1e-6},   {"p0201", 1e-6},   {"p0282", 1e-6},
                              {"mod008", 1e-6}, {"fixnet6", 1e-6}, {"bell5", 1e-6}, {"misc06", 1e-4},
                              {"qnet1", 1e-4},  {"gesa2", 1e-6},  {"vpm2", 1e-6}};

std::string dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

class ProbeLinksMiplib : public MipTest, public ::testing::WithParamInterface<model_case> {};

TEST_P(ProbeLinksMiplib, KnownSolutionCrushesIntoTheReducedProblem) {
    const model_case c = GetParam();
    const std::string path = dir() + c.name + ".mps.gz";
    // A data set that is not installed skips the case instead of failing it.
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::vector<double> x;
    double known = NAN;
    ASSERT_TRUE(read_known_solution(env_, lp_, dir() + "solutions/" + c.name + ".sol", &x, &known));
    // A dual reduction or a symmetry argument may cut off this particular optimum while keeping
    // another, so both stay off before presolve runs.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 0), 0);
    const presolve_state* ps = raw()->presolve;
    // With no reduced problem there is nothing to crush into, and the case passes on the
    // successful calls alone.
    if (ps == nullptr || ps->reduced_lp == nullptr) return;
    const lp_data* d = ps->reduced_lp->data;
    std::vector<double> y(static_cast<std::size_t>(d->ncols));
    ASSERT_EQ(post_crush_x(raw_env(), raw(), x.data(), y.data()), 0);
    // Checked here, apart from the solver: bounds, integrality, rows.
    double value = d->objoffset;
    for (int j = 0; j < d->ncols; ++j) {
        // The slack is relative above magnitude 1 and absolute below it: at tol 1e-6, v = 250 gets
        // 2.5e-4 and v = 0.1 gets 1e-6.
        const double v = y[static_cast<std::size_t>(j)], scale = c.tol * std::max(1.0, std::fabs(v));
        EXPECT_GE(v, d->lb[j] - scale) << "column " << j;
        EXPECT_LE(v, d->ub[j] + scale) << "column " << j;
        if (d->ctype != nullptr && d->ctype[j] != 'C') {
            EXPECT_NEAR(v, std::round(v), 1e-5) << "column " << j;
        }
        // The sum started from the reduced problem's objective offset, which makes it comparable
        // with the original objective value.
        value += d->obj[j] * v;
    }
    // size starts at 1 and adds up absolute terms, so cancellation cannot shrink a row's
    // tolerance: terms 1e6 and -1e6 give activity 0 but size 2000001.
    std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0), size(static_cast<std::size_t>(d->nrows), 1.0);
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            act[static_cast<std::size_t>(d->matind[p])] += d->matval[p] * y[static_cast<std::size_t>(j)];
            size[static_cast<std::size_t>(d->matind[p])] += std::fabs(d->matval[p] * y[static_cast<std::size_t>(j)]);
        }
    for (int i = 0; i < d->nrows; ++i) {
        const double a = act[static_cast<std::size_t>(i)], r = d->rhs[i];
        const double tol = c.tol * std::max(size[static_cast<std::size_t>(i)], std::fabs(r));
        const char s = d->sense[i];
        // An 'E' row passes through this test and the next, which bounds it from both sides.
        if (s == 'L' || s == 'E') {
            EXPECT_LE(a, r + tol) << "row " << i;
        }
        if (s == 'G' || s == 'E') {
            EXPECT_GE(a, r - tol) << "row " << i;
        }
        if (s == 'R') {
            // The range value may have either sign: rhs 10 with -4 gives [6, 10], with 4 gives
            // [10, 14].
            const double lo = std::min(r, r + d->rngval[i]), hi = std::max(r, r + d->rngval[i]);
            EXPECT_GE(a, lo - tol) << "row " << i;
            EXPECT_LE(a, hi + tol) << "row " << i;
        }
    }
    // Adding 1 keeps the tolerance positive when the known value is 0.
    EXPECT_NEAR(value, known, c.tol * (1 + std::fabs(known)));
}

INSTANTIATE_TEST_SUITE_P(Models, ProbeLinksMiplib, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<model_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::miptest
