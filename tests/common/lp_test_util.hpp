// What the LP tests share: the netlib models and their known optima, and a
// fixture holding an environment with a fresh, quiet problem.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "zelmo/zelmo.h"

namespace lptest {

// The file of one model of a shared set ("netlib", "netlib-large").
inline std::string netlib(const char* name, const char* set = "netlib") {
    return std::string(ZELMO_TEST_DATA) + "/" + set + "/" + name + ".mps.gz";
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
