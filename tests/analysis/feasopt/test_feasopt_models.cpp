// The feasibility relaxation on real models, checked without the library's
// own feasibility code: the infeasible netlib LPs against their elastic LP
// and the violation of the installed point, netlib LPs made infeasible by
// a cut of their objective, and two MIPLIB 3 problems made infeasible the
// same way.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/feasopt/feasopt_check.hpp"
#include "common/lp_test_util.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip_answer_check.hpp"

namespace {

using feasopttest::violation_of;

std::string path_of(const char* set, const std::string& model) {
    return std::string(ZELMO_TEST_DATA) + "/" + set + "/" + model + ".mps.gz";
}

bool relative_near(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }

// ---------------------------------------------------------------- infeasible models

const char* const kInfeasible[] = {"bgprtr", "box1", "chemcom", "ex72a", "forest6",
                                   "galenet", "itest2", "itest6", "klein1", "woodinfe"};

class FeasoptInfeasible : public lptest::env_lp_test, public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(FeasoptInfeasible, CostMatchesElasticLpAndViolation) {
    const auto [model, mode] = GetParam();
    const std::string file = path_of("infeasible", model);
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/infeasible";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    const lptest::lp_arrays before(env_, lp_);
    const double elastic = mode == 0 ? feasopttest::elastic_optimum(env_, lp_) : NAN;
    if (mode == 0) {
        ASSERT_FALSE(std::isnan(elastic));
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
    if (mode == 2) {
        // The count is a MIP: a node limit keeps it short; the count found
        // is checked either way.
        ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 2000), 0);
    }
    const feasopttest::all_ones p(before.m, before.n);
    const int rc = ZLMfeasopt(env_, lp_, p.rows.data(), nullptr, p.cols.data(), p.cols.data());
    EXPECT_TRUE(feasopttest::same_problem(before, lptest::lp_arrays(env_, lp_)));
    ASSERT_EQ(rc, 0);
    const int status = ZLMgetstat(env_, lp_);
    double obj = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    const auto v = violation_of(before, feasopttest::values(env_, lp_));
    switch (mode) {
        case 0:
            EXPECT_EQ(status, ZLM_STAT_FEASIBLE_RELAXED_SUM);
            EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_FEASOPT);
            EXPECT_TRUE(relative_near(obj, elastic, 1e-6)) << obj << " elastic " << elastic;
            EXPECT_TRUE(relative_near(v.total, obj, 1e-6)) << v.total << " reported " << obj;
            break;
        case 2:
            // A proven count is the number of violated items; a search
            // stopped at its limit may count a binary whose column is 0.
            EXPECT_TRUE(status == ZLM_STAT_FEASIBLE_RELAXED_INF || status == ZLMMIP_ABORT_RELAXED) << status;
            if (status == ZLM_STAT_FEASIBLE_RELAXED_INF) {
                EXPECT_EQ(v.count, static_cast<int>(std::lround(obj)));
            } else {
                EXPECT_LE(v.count, static_cast<int>(std::lround(obj)));
            }
            break;
        default:
            EXPECT_EQ(status, ZLM_STAT_FEASIBLE_RELAXED_QUAD);
            EXPECT_TRUE(relative_near(v.squares, obj, 1e-6)) << v.squares << " reported " << obj;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, FeasoptInfeasible,
                         ::testing::Combine(::testing::ValuesIn(kInfeasible), ::testing::Values(0, 2, 4)));

// klein1 needs one relaxation: with its first row dropped it has a point
// (checked here by the dual simplex), and whole it has none. A count run
// that says its count is the least must return a point that violates one
// item. The search proved 1 at a point near 1e7 whose second row was off
// by 5.8e-6 in the problem's own units, and the run claimed 2 as least.
class FeasoptLeastCount : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(FeasoptLeastCount, ClaimedLeastCountIsTheLeast) {
    const int mode = GetParam();
    const std::string file = path_of("infeasible", "klein1");
    if (!feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/infeasible";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    {
        int st = 0;
        ZLMLPptr rest = ZLMcloneprob(env_, lp_, &st);
        ASSERT_NE(rest, nullptr);
        ASSERT_EQ(ZLMdelrows(env_, rest, 0, 0), 0);
        ASSERT_EQ(ZLMdualopt(env_, rest), 0);
        EXPECT_EQ(ZLMgetstat(env_, rest), ZLM_STAT_OPTIMAL);
        ZLMfreeprob(env_, &rest);
    }
    const lptest::lp_arrays before(env_, lp_);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
    // One thread: the search that met the far point (other thread counts
    // search other trees).
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    const feasopttest::all_ones p(before.m, before.n);
    ASSERT_EQ(ZLMfeasopt(env_, lp_, p.rows.data(), nullptr, p.cols.data(), p.cols.data()), 0);
    const int status = ZLMgetstat(env_, lp_);
    const auto v = violation_of(before, feasopttest::values(env_, lp_));
    EXPECT_GE(v.count, 1);
    if (status == ZLM_STAT_FEASIBLE_RELAXED_INF || status == ZLM_STAT_OPTIMAL_RELAXED_INF) {
        EXPECT_EQ(v.count, 1) << "status " << status;
    } else {
        EXPECT_EQ(status, ZLMMIP_ABORT_RELAXED);
    }
}

INSTANTIATE_TEST_SUITE_P(Klein1, FeasoptLeastCount, ::testing::Values(2, 3));

// ---------------------------------------------------------------- cut netlib models

// The model with the row c'x <= z* - d (>= for a maximisation) appended,
// d = 1e-3 max(1, |z*|); the row's index comes back.
int add_cut(ZLMENVptr env, ZLMLPptr lp, double bound, int sense) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(n);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    double offset = 0;
    ZLMgetobjoffset(env, lp, &offset);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    const double rhs = bound - offset;
    const char s = sense > 0 ? 'L' : 'G';
    const int beg = 0;
    EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
    return ZLMgetnumrows(env, lp) - 1;
}

class FeasoptCutNetlib : public lptest::env_lp_test, public ::testing::WithParamInterface<std::tuple<std::string, int>> {};

TEST_P(FeasoptCutNetlib, RelaxesTheCutByItsDepth) {
    const auto& [model, mode] = GetParam();
    const auto optima = lptest::known_optima();
    if (optima.empty() || !feasopttest::readable(path_of("netlib", model))) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path_of("netlib", model).c_str(), nullptr), 0);
    const double z = optima.at(model);
    const int sense = ZLMgetobjsen(env_, lp_);
    const double d = 1e-3 * std::max(1.0, std::fabs(z));
    const int cut = add_cut(env_, lp_, z - sense * d, sense);
    const lptest::lp_arrays before(env_, lp_);
    std::vector<double> rhs_pref(before.m, 0.0);
    rhs_pref[cut] = 1.0;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
    const int rc = ZLMfeasopt(env_, lp_, rhs_pref.data(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(feasopttest::same_problem(before, lptest::lp_arrays(env_, lp_)));
    ASSERT_EQ(rc, 0);
    double obj = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    const int status = ZLMgetstat(env_, lp_);
    struct expect {
        int status;
        double objective;
    };
    const std::map<int, expect> table = {{0, {ZLM_STAT_FEASIBLE_RELAXED_SUM, d}},
                                         {1, {ZLM_STAT_OPTIMAL_RELAXED_SUM, z}},
                                         {2, {ZLM_STAT_FEASIBLE_RELAXED_INF, 1.0}},
                                         {4, {ZLM_STAT_FEASIBLE_RELAXED_QUAD, d * d}}};
    const expect& want = table.at(mode);
    EXPECT_EQ(status, want.status);
    EXPECT_TRUE(relative_near(obj, want.objective, mode == 1 ? 1e-6 : 1e-5)) << obj << " want " << want.objective;
    // The installed point violates only the cut row, by its depth.
    const auto v = violation_of(before, feasopttest::values(env_, lp_));
    if (mode == 0 || mode == 4) {
        EXPECT_NEAR(v.total, d, 1e-6 * std::max(1.0, std::fabs(z)) + 1e-6 * d);
    }
}

std::vector<std::tuple<std::string, int>> netlib_cases() {
    std::vector<std::tuple<std::string, int>> out;
    for (const auto& m : lptest::model_names("netlib"))
        for (int mode : {0, 1, 2, 4}) out.emplace_back(m, mode);
    if (out.empty()) out.emplace_back("afiro", 0);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Netlib, FeasoptCutNetlib, ::testing::ValuesIn(netlib_cases()),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_mode" + std::to_string(std::get<1>(info.param));
                         });

// Mode 2 again with the thread count fixed at one: the one-thread search
// must end as the parallel one does, whatever the machine's core count, and
// a time limit makes a run that does not end fail in seconds. On boeing1 a
// node LP of the one-thread search has all costs zero; once the cleanup
// took the perturbation off, the dual simplex cycled on it until the limit.
class FeasoptCutNetlibOneThread : public lptest::env_lp_test, public ::testing::WithParamInterface<std::string> {};

TEST_P(FeasoptCutNetlibOneThread, CountsTheCutAsTheOneViolatedRow) {
    const std::string& model = GetParam();
    const auto optima = lptest::known_optima();
    if (optima.empty() || !feasopttest::readable(path_of("netlib", model))) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path_of("netlib", model).c_str(), nullptr), 0);
    const double z = optima.at(model);
    const int sense = ZLMgetobjsen(env_, lp_);
    const int cut = add_cut(env_, lp_, z - sense * 1e-3 * std::max(1.0, std::fabs(z)), sense);
    std::vector<double> rhs_pref(ZLMgetnumrows(env_, lp_), 0.0);
    rhs_pref[cut] = 1.0;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 10.0), 0);
    ASSERT_EQ(ZLMfeasopt(env_, lp_, rhs_pref.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE_RELAXED_INF);
    double obj = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Netlib, FeasoptCutNetlibOneThread, ::testing::Values("boeing1", "afiro", "boeing2"),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------- cut MIPLIB models

double miplib_optimum(const std::string& model) {
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/miplib3/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        long r, c, i, b;
        double v;
        if (f >> name >> r >> c >> i >> b >> v && name == model) return v;
    }
    return NAN;
}

class FeasoptCutMiplib : public lptest::env_lp_test, public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(FeasoptCutMiplib, RelaxedIncumbentAndOnlyStart) {
    const auto [model, mode] = GetParam();
    const std::string file = path_of("miplib3", model);
    const double z = miplib_optimum(model);
    if (std::isnan(z) || !feasopttest::readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPKAPPASTATS, ZLM_MIPKAPPA_FULL), 0);
    const int sense = ZLMgetobjsen(env_, lp_);
    const int cut = add_cut(env_, lp_, z - sense * 1.0, sense);
    const lptest::lp_arrays before(env_, lp_);
    std::vector<double> rhs_pref(before.m, 0.0);
    rhs_pref[cut] = 1.0;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
    ASSERT_EQ(ZLMfeasopt(env_, lp_, rhs_pref.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(feasopttest::same_problem(before, lptest::lp_arrays(env_, lp_)));
    EXPECT_EQ(ZLMgetstat(env_, lp_), mode == 0 ? ZLMMIP_FEASIBLE_RELAXED_SUM : ZLMMIP_OPTIMAL_RELAXED_SUM);
    const auto x = feasopttest::values(env_, lp_);
    ASSERT_EQ(ZLMgetnummipstarts(env_, lp_), 1);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<int> ind(n);
    std::vector<double> val(n);
    int nz = 0, beg = 0, effort = 0, surplus = 0;
    ASSERT_EQ(ZLMgetmipstarts(env_, lp_, &nz, &beg, ind.data(), val.data(), &effort, n, &surplus, 0, 0), 0);
    ASSERT_EQ(nz, n);
    for (int k = 0; k < nz; ++k) EXPECT_EQ(val[k], x[ind[k]]);
    // The start is the installed incumbent: shown as automatic, kept at the
    // level of a start rebuilt from a solution.
    EXPECT_EQ(effort, 0);
    EXPECT_EQ(zelmo::mst_get_effort(zelmo::mst_of(reinterpret_cast<zelmo::zlmlp*>(lp_)), 0), zelmo::kMipStartNoLevel);
    // The point satisfies the model with the cut moved by what it needed.
    double cx = 0;
    for (int j = 0; j < n; ++j) cx += before.obj[j] * x[j];
    const double moved = sense * (cx - before.rhs[cut]);
    EXPECT_GE(moved, 1.0 - 1e-6);
    double obj = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    if (mode == 1) {
        EXPECT_TRUE(relative_near(obj, z, 1e-6)) << obj;
    }
    // The run's search effort, bound and condition statistics come with the
    // result: a MIP that needs LP iterations, a proven bound on the
    // installed objective (within the gap once phase two proved it), and
    // the node bases the full statistics examined.
    EXPECT_GT(ZLMgetmipitcnt(env_, lp_), 0);
    EXPECT_GE(ZLMgetnodecnt(env_, lp_), 0);
    double bound = NAN;
    ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
    EXPECT_LT(std::fabs(bound), 1e20) << bound;
    EXPECT_LE(sense * (bound - obj), 1e-6 * (1.0 + std::fabs(obj)));
    if (mode == 1) {
        EXPECT_LE(std::fabs(bound - obj), 1e-4 * std::fabs(obj) + 1e-6) << bound;
    }
    // Phase two's search examines node bases; phase one of mode 0 may
    // close without one, and then has no statistics to hand over.
    double kappa = 0;
    const int kq = ZLMgetdblquality(env_, lp_, &kappa, ZLM_KAPPA_MAX);
    if (mode == 1 || kq == 0) {
        EXPECT_EQ(kq, 0);
        EXPECT_GE(kappa, 1.0);
    } else {
        EXPECT_EQ(kq, ZLMERR_NO_KAPPASTATS);
    }
    const double new_rhs = before.rhs[cut] + sense * moved;
    ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, &cut, &new_rhs), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, mode == 1 ? z : NAN);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

INSTANTIATE_TEST_SUITE_P(Miplib, FeasoptCutMiplib,
                         ::testing::Combine(::testing::Values("p0033", "lseu"), ::testing::Values(0, 1)));

}  // namespace
