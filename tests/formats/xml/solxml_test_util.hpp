// Shared by the solution-file tests: an environment whose error and warning
// messages are collected, a small LP with a unique nondegenerate optimum,
// and a small MIP whose continuous column is a member of a special ordered
// set.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::soltest {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string temp_path(const std::string& name) { return ::testing::TempDir() + "zelmo_sol_" + name; }

class SolFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        zlmenv* e = raw_env();
        chan_add_func_dest(e, e->channel[kChanError], &errors_, &append);
        chan_add_func_dest(e, e->channel[kChanWarning], &warnings_, &append);
    }
    void TearDown() override {
        for (ZLMLPptr& lp : made_) ZLMfreeprob(env_, &lp);
        ZLMcloseZELMO(&env_);
    }
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    static zlmlp* raw(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

    // min -x0 - 2 x1 s.t. c1: x0 + x1 <= 4, c2: x0 + 3 x1 <= 6, 0 <= x <= 10:
    // the optimum (3, 1) has both columns basic and both rows tight, with
    // duals -0.5 and objective -5.
    ZLMLPptr make_lp(bool names = true) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "lp");
        EXPECT_EQ(status, 0);
        const double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {10, 10};
        char* cn[] = {const_cast<char*>("x0"), const_cast<char*>("x1")};
        EXPECT_EQ(ZLMnewcols(env_, lp, 2, obj, lb, ub, nullptr, names ? cn : nullptr), 0);
        const double rhs[] = {4, 6};
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, 3};
        char* rn[] = {const_cast<char*>("c1"), const_cast<char*>("c2")};
        EXPECT_EQ(ZLMaddrows(env_, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, names ? rn : nullptr), 0);
        made_.push_back(lp);
        return lp;
    }

    // Columns b (binary), i (integer), c (continuous, in an SOS1 with b) and
    // y (continuous); one row b + i + c + y <= 10.
    ZLMLPptr make_mip() {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "mip");
        EXPECT_EQ(status, 0);
        const double obj[] = {1, 1, 1, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 5, 5, 5};
        char* cn[] = {const_cast<char*>("b"), const_cast<char*>("i"), const_cast<char*>("c"),
                      const_cast<char*>("y")};
        EXPECT_EQ(ZLMnewcols(env_, lp, 4, obj, lb, ub, "BICC", cn), 0);
        const double rhs[] = {10};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1, 2, 3};
        const double val[] = {1, 1, 1, 1};
        EXPECT_EQ(ZLMaddrows(env_, lp, 0, 1, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const int sbeg[] = {0}, sind[] = {0, 2};
        const double swt[] = {1, 2};
        EXPECT_EQ(ZLMaddsos(env_, lp, 1, 2, "1", sbeg, sind, swt, nullptr), 0);
        made_.push_back(lp);
        return lp;
    }

    ZLMENVptr env_ = nullptr;
    std::string errors_;
    std::string warnings_;
    std::vector<ZLMLPptr> made_;
};

}  // namespace zelmo::soltest
