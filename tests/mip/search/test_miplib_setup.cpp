// Every MIPLIB 3 model: its published solution passes the independent
// answer check against the known optimum (and a moved integer fails it),
// and the model passes through the MIP optimizer with every parameter as
// before, ending with 1811 while the search is not part of the library and,
// once it is, with a root outcome that agrees with the known optimum: a
// bound on the right side of it and an incumbent that is feasible and
// never better. The models the search closes in seconds are solved to
// their optima in test_miplib_search.cpp.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

std::string dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

std::map<int, std::string> parameters(ZLMENVptr env) {
    std::map<int, std::string> v;
    for (int id = 1000; id <= 5100; ++id) {
        int type = 0, i = 0;
        ZLMLONG l = 0;
        double d = 0;
        if (ZLMgetparamtype(env, id, &type) != 0) continue;
        if (ZLMgetintparam(env, id, &i) == 0) v[id] = std::to_string(i);
        else if (ZLMgetlongparam(env, id, &l) == 0) v[id] = std::to_string(l);
        else if (ZLMgetdblparam(env, id, &d) == 0) v[id] = std::to_string(d);
    }
    return v;
}

class Miplib3Setup : public MipTest {
protected:
    // What a root-only run may say of a model with a known optimum: every
    // model is feasible, so no infeasibility; the best bound never passes
    // the optimum; an incumbent passes the independent check and is never
    // better than the optimum; an optimal status reports the optimum.
    void check_against_optimum(double optimum, int digits) {
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_NE(stat, ZLMMIP_INFEASIBLE);
        EXPECT_NE(stat, ZLMMIP_INForUNBD);
        const int sense = ZLMgetobjsen(env_, lp_);
        const double tol = 1e-6 * std::max(1.0, std::fabs(optimum)) + std::pow(10.0, -digits);
        double bound = 0;
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
        EXPECT_LE(sense * (bound - optimum), tol) << "bound " << bound;
        double objective = 0;
        if (ZLMgetobjval(env_, lp_, &objective) != 0) return;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const mip_answer a = mip_check_answer(env_, lp_, x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(a.objective, objective, 1e-6 * std::max(1.0, std::fabs(objective)));
        EXPECT_GE(sense * (objective - optimum), -tol) << "incumbent " << objective;
        if (stat == ZLMMIP_OPTIMAL) {
            EXPECT_NEAR(objective, optimum, tol);
        }
    }

    bool solution(const std::string& model, std::vector<double>* x) {
        std::ifstream in(dir() + "solutions/" + model + ".sol");
        if (!in) return false;
        x->assign(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)), 0.0);
        std::string line, name;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            double value = 0;
            if (line.empty() || line[0] == '#' || !(fields >> name >> value)) continue;
            int j = -1;
            EXPECT_EQ(ZLMgetcolindex(env_, lp_, name.c_str(), &j), 0) << name;
            if (j >= 0) (*x)[static_cast<std::size_t>(j)] = value;
        }
        return true;
    }
};

TEST_F(Miplib3Setup, KnownSolutionsCheckedAndEveryModelThroughTheOptimizer) {
    std::ifstream table(dir() + "models.tsv");
    if (!table) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::string line;
    std::getline(table, line);
    int models = 0, solutions = 0;
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0, ints = 0, bins = 0;
        std::string optimum_text;
        if (!(f >> name >> rows >> cols >> ints >> bins >> optimum_text)) continue;
        const double optimum = std::stod(optimum_text);
        const std::size_t point = optimum_text.find('.');
        const int digits = point == std::string::npos ? 0 : static_cast<int>(optimum_text.size() - point - 1);
        SCOPED_TRACE(name);
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir() + name + ".mps.gz").c_str(), nullptr), 0);
        ++models;
        std::vector<double> x;
        if (solution(name, &x)) {
            ++solutions;
            const mip_answer a = mip_check_answer(env_, lp_, x, optimum, digits);
            EXPECT_TRUE(a.ok) << a.fault;
            // The check is not a formality: a wrong objective value and an
            // integer moved half-way both fail it.
            EXPECT_FALSE(mip_check_answer(env_, lp_, x, optimum + 1 + 1e-3 * std::fabs(optimum)).ok);
            const std::string t = types();
            const std::size_t j = t.find_first_of("BI");
            std::vector<double> off = x;
            off[j] += 0.5;
            EXPECT_FALSE(mip_check_answer(env_, lp_, off).ok);
        }
        // The root alone (node limit 0, a tick budget) keeps the pass over
        // every model short.
        ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0);
        ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 2000.0);
        const auto before = parameters(env_);
        const int rc = ZLMmipopt(env_, lp_);
        ASSERT_EQ(rc, 0);
        check_against_optimum(optimum, digits);
        // The published solution as a start, its integers fixed and the
        // continuous part solved again (the files round the values):
        // the root then holds an incumbent at the optimum, and nothing
        // better.
        if (!x.empty()) {
            std::vector<int> cols(x.size());
            for (std::size_t j = 0; j < x.size(); ++j) cols[j] = static_cast<int>(j);
            const int beg = 0, effort = ZLM_MIPSTART_SOLVEFIXED;
            ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, static_cast<int>(x.size()), &beg, cols.data(), x.data(),
                                      &effort, nullptr),
                      0);
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            double objective = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
            EXPECT_NEAR(objective, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)) + std::pow(10.0, -digits));
            check_against_optimum(optimum, digits);
        }
        EXPECT_EQ(parameters(env_), before);
    }
    EXPECT_GE(models, 30);
    EXPECT_GE(solutions, 30);
}

}  // namespace
}  // namespace zelmo::miptest
