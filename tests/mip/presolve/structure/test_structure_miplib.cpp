// The clique, row-pair and SOS passes on MIPLIB 3 models. With dual
// reductions and symmetry off every feasible point keeps a feasible image,
// so the published optimal solution crushed into the reduced problem
// satisfies its rows and bounds with the same objective; the models on
// which these passes change the reduced problem also close to their
// published optimum with a solution checked on the original model.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_paths.hpp"
#include "env/params.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

struct model_case {
    const char* name;
    double tol;   // relative violation allowed in the crushed solution
    bool search;  // the passes change its reduced problem and it closes in seconds
};

// Models on which the passes change the reduced problem come first;
// misc06 and qnet1 carry large coefficients and their published solutions
// hold only to about 1e-4.
const model_case kModels[] = {
    {"mod010", 1e-6, true},    {"p0201", 1e-6, true},   {"enigma", 1e-6, true},   {"qnet1", 1e-4, false},
    {"misc06", 1e-4, false},   {"10teams", 1e-6, false}, {"bell3a", 1e-6, false}, {"bell5", 1e-6, false},
    {"dcmulti", 1e-6, false},  {"egout", 1e-6, false},  {"fixnet6", 1e-6, false}, {"flugpl", 1e-6, false},
    {"gesa2", 1e-6, false},    {"gesa3", 1e-6, false},  {"gt2", 1e-6, false},     {"khb05250", 1e-6, false},
    {"lseu", 1e-6, false},     {"misc03", 1e-6, false}, {"misc07", 1e-6, false},  {"mod008", 1e-6, false},
    {"p0033", 1e-6, false},    {"p0282", 1e-6, false},  {"p0548", 1e-6, false},   {"p2756", 1e-6, false},
    {"pk1", 1e-6, false},      {"rgn", 1e-6, false},    {"stein27", 1e-6, false}, {"stein45", 1e-6, false},
    {"vpm1", 1e-6, false},     {"vpm2", 1e-6, false}};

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

// The largest violation of x in red's bounds and rows, each relative to
// the size of its terms.
double worst_violation(const zlmlp* red, const std::vector<double>& x) {
    const lp_data* d = red->data;
    double worst = 0;
    std::vector<double> lhs(static_cast<std::size_t>(d->nrows), 0.0), size(static_cast<std::size_t>(d->nrows), 0.0);
    for (int j = 0; j < d->ncols; ++j) {
        const double v = x[static_cast<std::size_t>(j)];
        const double scale = std::max(1.0, std::fabs(v));
        worst = std::max({worst, (d->lb[j] - v) / scale, (v - d->ub[j]) / scale});
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            lhs[static_cast<std::size_t>(d->matind[p])] += d->matval[p] * v;
            size[static_cast<std::size_t>(d->matind[p])] += std::fabs(d->matval[p] * v);
        }
    }
    for (int i = 0; i < d->nrows; ++i) {
        const double r = d->rhs[i], l = lhs[static_cast<std::size_t>(i)];
        const double v = d->sense[i] == 'L' ? l - r : d->sense[i] == 'G' ? r - l : d->sense[i] == 'E' ? std::fabs(l - r) : 0.0;
        worst = std::max(worst, v / std::max({1.0, std::fabs(r), size[static_cast<std::size_t>(i)]}));
    }
    return worst;
}

class StructureMiplib : public MipTest, public ::testing::WithParamInterface<model_case> {
protected:
    bool read(const std::string& model) {
        const std::string path = dir() + model + ".mps.gz";
        if (!std::ifstream(path)) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        return true;
    }
};

TEST_P(StructureMiplib, CrushedOptimumSatisfiesTheReducedProblem) {
    const model_case c = GetParam();
    if (!read(c.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::vector<double> x;
    ASSERT_TRUE(read_known_solution(env_, lp_, dir() + "solutions/" + c.name + ".sol", &x, nullptr));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 0), 0);
    const presolve_state* ps = raw()->presolve;
    if (ps == nullptr || ps->reduced_lp == nullptr) return;
    const zlmlp* red = ps->reduced_lp;
    std::vector<double> xr(static_cast<std::size_t>(red->data->ncols));
    ASSERT_EQ(post_crush_x(raw_env(), raw(), x.data(), xr.data()), 0);
    EXPECT_LE(worst_violation(red, xr), c.tol);
    double value = red->data->objoffset;
    for (int j = 0; j < red->data->ncols; ++j) value += red->data->obj[j] * xr[static_cast<std::size_t>(j)];
    const double known = known_optimum(c.name);
    EXPECT_NEAR(value, known, 1e-6 * (1 + std::fabs(known)));
}

TEST_P(StructureMiplib, SearchClosesToThePublishedOptimum) {
    const model_case c = GetParam();
    if (!c.search) GTEST_SKIP() << "the crush test covers it";
    if (!read(c.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const int rc = ZLMmipopt(env_, lp_);
    ASSERT_EQ(rc, 0);
    const double known = known_optimum(c.name);
    double obj = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, known, 1e-6 * (1 + std::fabs(known)));
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const mip_answer a = mip_check_answer(env_, lp_, x, known);
    EXPECT_TRUE(a.ok) << a.fault;
}

INSTANTIATE_TEST_SUITE_P(Models, StructureMiplib, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<model_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::miptest
