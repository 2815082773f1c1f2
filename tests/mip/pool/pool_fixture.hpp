// Shared by the pool tests: a MIP of one continuous column (an identity the
// duplicate test ignores), five binaries and one general integer, with its
// problem pool made as the MIP set-up makes it, and helpers that offer
// solutions and read the pool back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/pool/pool.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::pooltest {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        chan_add_func_dest(env(), env()->channel[kChanError], &errors_, &append);
        make_problem();
    }
    void make_problem() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "pool");
        ASSERT_EQ(status, 0);
        const double obj[] = {0, 1, 2, 3, 4, 5, 1}, lb[] = {0, 0, 0, 0, 0, 0, 0},
                     ub[] = {100, 1, 1, 1, 1, 1, 1e6};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 7, obj, lb, ub, "CBBBBBI", nullptr), 0);
        // x1 + x2 + x3 <= 2 and x4 + x5 + x6 >= 1.
        const double rhs[] = {2, 1};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 3}, ind[] = {1, 2, 3, 4, 5, 6};
        const double val[] = {1, 1, 1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    }
    void TearDown() override {
        for (solution_pool*& p : owned_) pool_free(env(), &p);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }

    zlmenv* env() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }

    // The capacity parameter stored without its range check, as the child
    // environments of sub-MIPs receive -1.
    void set_capacity_raw(int v) {
        const param_descriptor* d = param_find(ZLM_PARAM_SOLNPOOLCAPACITY);
        std::memcpy(reinterpret_cast<unsigned char*>(env()->params[d->block]) + d->place, &v, sizeof v);
    }

    solution_pool* problem_pool() {
        solution_pool* p = nullptr;
        EXPECT_EQ(pool_prepare(&p, env(), raw(), kPoolProblem), 0);
        return p;
    }
    // A search pool without a solve state belongs to the test.
    solution_pool* search_pool() {
        solution_pool* p = nullptr;
        EXPECT_EQ(pool_prepare(&p, env(), raw(), kPoolSearch), 0);
        if (p != nullptr) owned_.push_back(p);
        return p;
    }

    // A solution: identity id in column 0, binaries from the bits of pattern,
    // the integer column k.
    static std::vector<double> point(int id, int pattern, int k = 0) {
        std::vector<double> x{static_cast<double>(id)};
        for (int b = 0; b < 5; ++b) x.push_back((pattern >> b) & 1);
        x.push_back(k);
        return x;
    }

    int offer(solution_pool* p, const std::vector<double>& x, double obj, int as_incumbent = 0) {
        int outcome = 99;
        EXPECT_EQ(solnpool_add(env(), raw(), p, x.data(), 0, as_incumbent, obj, &outcome), 0);
        return outcome;
    }

    static std::vector<double> objectives(const solution_pool* p) {
        std::vector<double> v;
        for (int i = 0; i < p->count; ++i) v.push_back(p->solns[i][p->ncols]);
        return v;
    }
    static std::vector<int> ids(const solution_pool* p) {
        std::vector<int> v;
        for (int i = 0; i < p->count; ++i) v.push_back(static_cast<int>(p->solns[i][0]));
        return v;
    }
    static std::vector<std::string> names(const solution_pool* p) {
        std::vector<std::string> v;
        for (int i = 0; i < names_count(p->names); ++i) v.emplace_back(names_get(p->names, i));
        return v;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string errors_;
    std::vector<solution_pool*> owned_;

private:
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

}  // namespace zelmo::pooltest
