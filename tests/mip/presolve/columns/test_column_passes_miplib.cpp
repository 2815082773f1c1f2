// The column passes on MIPLIB 3 models. With primal reductions only, the
// published optimal solution crushed into the reduced problem satisfies it
// with the same objective. With dual reductions as well the search through
// the reduced problem closes to the published optimum with an answer that
// passes an independent check (skipped while the search is switched off).
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/tree_run.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

const char* const kModels[] = {"p0033", "lseu", "p0201", "bell5", "egout", "flugpl",
                               "misc03", "stein27", "mod008", "vpm1", "gt2", "pk1"};

class ColumnPassesMiplib : public MipTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        MipTest::SetUp();
        // The passes that are off by default: two-value columns, the
        // disaggregation of long rows after the rounds and the bounds from
        // singleton prices.
        ASSERT_EQ(ZLMsetintparam(env_, 2146, 2), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 2180, 4), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 1069, 1), 0);
    }
    bool read(const std::string& model) {
        const std::string path = miplib_dir() + model + ".mps.gz";
        if (!std::ifstream(path)) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        return true;
    }
    bool read_solution(const std::string& model, std::vector<double>* x) {
        return read_known_solution(env_, lp_, miplib_dir() + "solutions/" + model + ".sol", x, nullptr);
    }
};

TEST_P(ColumnPassesMiplib, PrimalPassesKeepTheOptimumFeasible) {
    const std::string model = GetParam();
    if (!read(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::vector<miplib_model> known = miplib_models({model});
    ASSERT_EQ(known.size(), 1u);
    std::vector<double> x;
    ASSERT_TRUE(read_solution(model, &x));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 0), 0);
    const presolve_state* ps = raw()->presolve;
    if (ps == nullptr || ps->reduced_lp == nullptr) return;
    zlmlp* red = ps->reduced_lp;
    std::vector<double> xr(static_cast<std::size_t>(red->data->ncols));
    ASSERT_EQ(post_crush_x(raw_env(), raw(), x.data(), xr.data()), 0);
    ZLMLPptr r = reinterpret_cast<ZLMLPptr>(red);
    const mip_answer a = mip_check_answer(env_, r, xr);
    EXPECT_TRUE(a.ok) << a.fault;
    double value = 0;
    ASSERT_EQ(ZLMgetobjoffset(env_, r, &value), 0);
    for (int j = 0; j < red->data->ncols; ++j) value += red->data->obj[j] * xr[static_cast<std::size_t>(j)];
    EXPECT_NEAR(value, known[0].optimum, 1e-6 * (1 + std::fabs(known[0].optimum)));
}

TEST_P(ColumnPassesMiplib, SearchAfterAllPassesClosesToTheOptimum) {
    const std::string model = GetParam();
    const std::vector<std::string>& quick = miplib_quick_models();
    if (std::find(quick.begin(), quick.end(), model) == quick.end()) GTEST_SKIP() << "not a quick model";
    if (!read(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::vector<miplib_model> known = miplib_models({model});
    ASSERT_EQ(known.size(), 1u);
    ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    double obj = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    const miplib_model& m = known[0];
    EXPECT_NEAR(obj, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const mip_answer a = mip_check_answer(env_, lp_, x, m.optimum, m.digits);
    EXPECT_TRUE(a.ok) << a.fault;
}

INSTANTIATE_TEST_SUITE_P(Models, ColumnPassesMiplib, ::testing::ValuesIn(kModels));

}  // namespace
}  // namespace zelmo::miptest
