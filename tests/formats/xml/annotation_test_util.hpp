// Shared by the annotation tests: an environment whose error messages are
// collected, and the small problem the tests annotate.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::annotest {

constexpr int kCols = 10;
constexpr int kRows = 10;

class AnnotationEnv : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMCHANNELptr results, warning, error, log;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, error, &errors_, collect), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    static void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    // kCols columns x0.. and kRows rows c0.., with names when asked.
    ZLMLPptr new_problem(bool names) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "anno");
        EXPECT_EQ(status, 0);
        std::vector<std::string> cn, rn;
        std::vector<char*> cp, rp;
        for (int j = 0; j < kCols; ++j) cn.push_back("x" + std::to_string(j));
        for (int i = 0; i < kRows; ++i) rn.push_back("c" + std::to_string(i));
        for (auto& s : cn) cp.push_back(s.data());
        for (auto& s : rn) rp.push_back(s.data());
        EXPECT_EQ(ZLMnewcols(env_, lp, kCols, nullptr, nullptr, nullptr, nullptr, names ? cp.data() : nullptr), 0);
        EXPECT_EQ(ZLMnewrows(env_, lp, kRows, nullptr, nullptr, nullptr, names ? rp.data() : nullptr), 0);
        return lp;
    }

    ZLMENVptr env_ = nullptr;
    std::string errors_;
};

}  // namespace zelmo::annotest
