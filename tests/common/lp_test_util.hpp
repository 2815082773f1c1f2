// What the LP tests share: the netlib models and their known optima, and a
// fixture holding an environment with a fresh, quiet problem.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace lptest {

// The file of one model of a shared set ("netlib", "netlib-large").
inline std::string netlib(const char* name, const char* set = "netlib") {
    return std::string(ZELMO_TEST_DATA) + "/" + set + "/" + name + ".mps.gz";
}

// Names of the models of one shared set, in the order of its models.tsv,
// those with at most max_cols columns (every one for 0); empty when the
// data folder is absent.
inline std::vector<std::string> model_names(const std::string& set, int max_cols = 0) {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/" + set + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0;
        if (f >> name >> rows >> cols && (max_cols == 0 || cols <= max_cols)) out.push_back(name);
    }
    return out;
}

// Model name to optimal value of one shared set ("netlib", "netlib-large"),
// empty when the data folder is absent.
inline std::map<std::string, double> known_optima(const char* set = "netlib") {
    std::map<std::string, double> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/" + set + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        int r, c;
        long nz;
        double v;
        if (f >> name >> r >> c >> nz >> v) out[name] = v;
    }
    return out;
}

// The linear data of a problem as the copy entry takes it, columns packed
// one after the other.
struct lp_arrays {
    int n = 0, m = 0, sense = 1;
    std::vector<double> obj, lb, ub, rhs, rng, val;
    std::vector<char> rsense;
    std::vector<int> beg, cnt, ind;

    explicit lp_arrays(ZLMENVptr env, ZLMLPptr lp)
        : n(ZLMgetnumcols(env, lp)), m(ZLMgetnumrows(env, lp)), sense(ZLMgetobjsen(env, lp)),
          obj(n), lb(n), ub(n), rhs(m), rng(m), val(ZLMgetnumnz(env, lp)), rsense(m), beg(n), cnt(n),
          ind(val.size()) {
        ZLMgetobj(env, lp, obj.data(), 0, n - 1);
        ZLMgetlb(env, lp, lb.data(), 0, n - 1);
        ZLMgetub(env, lp, ub.data(), 0, n - 1);
        ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
        ZLMgetsense(env, lp, rsense.data(), 0, m - 1);
        ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
        int nz = 0, surplus = 0;
        EXPECT_EQ(ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), static_cast<int>(val.size()),
                             &surplus, 0, n - 1),
                  0);
        for (int j = 0; j < n; ++j) cnt[j] = (j + 1 < n ? beg[j + 1] : nz) - beg[j];
    }
    int copy_into(ZLMENVptr env, ZLMLPptr lp) const {
        return ZLMcopylp(env, lp, n, m, sense, obj.data(), rhs.data(), rsense.data(), beg.data(), cnt.data(),
                         ind.data(), val.data(), lb.data(), ub.data(), rng.data());
    }
};

// An environment with the simplex display off and an empty problem "t".
class env_lp_test : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        lp_ = ZLMcreateprob(env_, &st, "t");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

}  // namespace lptest
