// The MIP presolve on MIPLIB 3 models. With primal reductions only every
// feasible point keeps a feasible image, so the published optimal solution
// crushed into the reduced problem satisfies it with the same objective;
// two runs build the same reduced problem with the same ticks. The search
// with presolve on and off closes to the published optima once the
// optimizer is linked (until then it answers 1811 and the test skips).
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_paths.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_fixture.hpp"
#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

const char* const kQuickModels[] = {"p0033", "lseu", "p0201", "bell5", "egout", "flugpl",
                                    "misc03", "stein27", "mod008", "vpm1", "gt2", "pk1"};

std::string dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

double known_optimum(const std::string& model) {
    std::ifstream in(dir() + "models.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, cell;
        std::vector<std::string> cells;
        while (std::getline(f, cell, '\t')) cells.push_back(cell);
        if (!cells.empty() && cells[0] == model) return std::stod(cells.back());
    }
    return NAN;
}

class PresolveMiplib : public MipTest, public ::testing::WithParamInterface<const char*> {
protected:
    bool read(const std::string& model) {
        const std::string path = dir() + model + ".mps.gz";
        if (!std::ifstream(path)) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        return true;
    }
    bool read_solution(const std::string& model, std::vector<double>* x) {
        return read_known_solution(env_, lp_, dir() + "solutions/" + model + ".sol", x, nullptr);
    }
};

TEST_P(PresolveMiplib, PrimalReductionsKeepTheOptimumFeasible) {
    const std::string model = GetParam();
    if (!read(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::vector<double> x;
    ASSERT_TRUE(read_solution(model, &x));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    detclock* ticks = clk_current(raw_env());
    const std::uint64_t t0 = clk_count(ticks);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 0), 0);
    const std::uint64_t first = clk_count(ticks) - t0;
    const presolve_state* ps = raw()->presolve;
    if (ps == nullptr) return;  // primal reductions alone changed nothing
    zlmlp* red = ps->reduced_lp;
    if (red == nullptr) return;  // everything fixed: nothing to crush into
    const lp_data* d = red->data;
    EXPECT_LE(d->ncols, ZLMgetnumcols(env_, lp_));
    std::vector<double> xr(static_cast<std::size_t>(d->ncols));
    ASSERT_EQ(post_crush_x(raw_env(), raw(), x.data(), xr.data()), 0);
    ZLMLPptr r = reinterpret_cast<ZLMLPptr>(red);
    const mip_answer a = mip_check_answer(env_, r, xr);
    EXPECT_TRUE(a.ok) << a.fault;
    double offset = 0;
    ASSERT_EQ(ZLMgetobjoffset(env_, r, &offset), 0);
    double value = offset;
    for (int j = 0; j < d->ncols; ++j) value += d->obj[j] * xr[static_cast<std::size_t>(j)];
    const double known = known_optimum(model);
    EXPECT_NEAR(value, known, 1e-6 * (1 + std::fabs(known)));
    // A second run builds the same reduced problem with the same ticks.
    const int cols = d->ncols, rows = d->nrows;
    pre_free_state(raw_env(), raw());
    const std::uint64_t t1 = clk_count(ticks);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 0), 0);
    EXPECT_EQ(clk_count(ticks) - t1, first);
    ASSERT_NE(raw()->presolve->reduced_lp, nullptr);
    EXPECT_EQ(raw()->presolve->reduced_lp->data->ncols, cols);
    EXPECT_EQ(raw()->presolve->reduced_lp->data->nrows, rows);
}

// The models the search closes within seconds; vpm1, gt2 and pk1 still
// take minutes without cuts and heuristics.
bool closes_quickly(const std::string& model) { return model != "vpm1" && model != "gt2" && model != "pk1"; }

TEST_P(PresolveMiplib, SearchWithAndWithoutPresolveClosesToTheOptimum) {
    const std::string model = GetParam();
    if (!closes_quickly(model)) GTEST_SKIP() << "not a quick model";
    if (!read(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const double known = known_optimum(model);
    for (int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind), 0);
        const int rc = ZLMmipopt(env_, lp_);
        ASSERT_EQ(rc, 0);
        double obj = NAN;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, known, 1e-6 * (1 + std::fabs(known)));
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const mip_answer a = mip_check_answer(env_, lp_, x, known);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveMiplib, ::testing::ValuesIn(kQuickModels));

}  // namespace
}  // namespace zelmo::miptest
