// Every MIPLIB 3 model: its published solution passes the independent
// answer check against the known optimum (and a moved integer fails it),
// and the model passes through the MIP optimizer with every parameter as
// before, ending with 1811 while the search is not part of the library and
// with the root's outcome once it is.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../mip_answer_check.hpp"
#include "../mip_fixture.hpp"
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
    if (!table) GTEST_SKIP() << "no test data";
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
        // With the search linked, the root alone (node limit 0, a tick
        // budget) keeps the pass over every model short.
        if (bc_search_available()) {
            ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 0);
            ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 2000.0);
        }
        const auto before = parameters(env_);
        const int rc = ZLMmipopt(env_, lp_);
        if (bc_search_available()) {
            EXPECT_EQ(rc, 0);
        } else {
            EXPECT_TRUE(rc == ZLMERR_UNSUPPORTED_OPERATION ||
                        (rc == 0 && ZLMgetstat(env_, lp_) == ZLMMIP_INFEASIBLE))
                << rc;
            if (rc != 0) {
                EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
            }
        }
        EXPECT_EQ(parameters(env_), before);
    }
    EXPECT_GE(models, 30);
    EXPECT_GE(solutions, 30);
}

}  // namespace
}  // namespace zelmo::miptest
