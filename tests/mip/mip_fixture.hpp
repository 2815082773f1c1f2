// Shared by the MIP data tests: an environment opened through the API with
// its error messages captured, and a small problem of four columns and two
// rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {

// Gives each test an open environment and a small two-row problem, with error and warning text
// collected in two strings. SetUp opens the environment, hooks the strings to its channels and
// only then builds the problem; TearDown releases them in reverse. The helpers read column data
// back through the API or hand out the internal structs.
class MipTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        zlmenv* e = reinterpret_cast<zlmenv*>(env_);
        chan_add_func_dest(e, e->channel[kChanError], &errors_, &append);
        chan_add_func_dest(e, e->channel[kChanWarning], &warnings_, &append);
        lp_ = make_problem();
    }
    // Runs even when SetUp stopped at its assertion, so either handle may still be null here.
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }

    // Columns x0..x3 with bounds [1, 10] and costs 1..4; rows
    // x0 + x1 <= 5 and x2 + x3 >= 1.
    ZLMLPptr make_problem() {
        // Each call makes a new problem that the caller must free; TearDown frees only the one
        // held in lp_. EXPECT is used because ASSERT cannot return from a function with a value.
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "mip");
        EXPECT_EQ(status, 0);
        const double obj[] = {1, 2, 3, 4}, lb[] = {1, 1, 1, 1}, ub[] = {10, 10, 10, 10};
        EXPECT_EQ(ZLMnewcols(env_, lp, 4, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {5, 1};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 2, 3};
        const double val[] = {1, 1, 1, 1};
        EXPECT_EQ(ZLMaddrows(env_, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        return lp;
    }

    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }

    // A failed query yields the word "error", so a comparison with the expected letters fails
    // visibly.
    std::string types(ZLMLPptr lp = nullptr) {
        if (lp == nullptr) lp = lp_;
        const int n = ZLMgetnumcols(env_, lp);
        std::string t(static_cast<std::size_t>(n), '?');
        if (ZLMgetctype(env_, lp, t.data(), 0, n - 1) != 0) return "error";
        return t;
    }

    std::vector<double> lower(ZLMLPptr lp = nullptr) {
        if (lp == nullptr) lp = lp_;
        const int n = ZLMgetnumcols(env_, lp);
        std::vector<double> v(static_cast<std::size_t>(n));
        EXPECT_EQ(ZLMgetlb(env_, lp, v.data(), 0, n - 1), 0);
        return v;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    // The channels hold the addresses of these strings, so the environment must be closed before
    // they are destroyed.
    std::string errors_, warnings_;

private:
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

}  // namespace zelmo::miptest
