// What the barrier tests share: an environment with a problem reached both
// through the public API and as the library's records, a small LP builder,
// and a capture of the results channel.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {

// For the rest of the scope the barrier's kernels run in parts and slices
// on small problems too: their bits and ticks at several threads are tested
// on problems far below the sizes where a team run pays, which the solves
// themselves keep on one thread.
struct parallel_small_scope {
    parallel_small_scope() { chol_test_parallel_small = 1; }
    ~parallel_small_scope() { chol_test_parallel_small = 0; }
    parallel_small_scope(const parallel_small_scope&) = delete;
    parallel_small_scope& operator=(const parallel_small_scope&) = delete;
};

// A problem given by columns: each column its (row, value) entries.
struct bar_lp_data {
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<double> lb, ub;
    std::vector<char> sense;
    std::vector<double> rhs, rng;
};

class BarrierTest : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        lp_ = ZLMcreateprob(env_, &st, "bar");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }

    void load(const bar_lp_data& p) {
        const int n = static_cast<int>(p.cols.size());
        const int m = static_cast<int>(p.sense.size());
        std::vector<int> beg, cnt, ind;
        std::vector<double> val, obj(static_cast<std::size_t>(n), 1.0);
        for (const auto& c : p.cols) {
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(static_cast<int>(c.size()));
            for (auto [r, v] : c) {
                ind.push_back(r);
                val.push_back(v);
            }
        }
        if (ind.empty()) {
            ind.push_back(0);
            val.push_back(0.0);
        }
        std::vector<double> rhs = p.rhs, rng = p.rng;
        rhs.resize(static_cast<std::size_t>(m), 0.0);
        rng.resize(static_cast<std::size_t>(m), 0.0);
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), p.sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), rng.data()),
                  0);
    }

    // A record made for the loaded problem.
    barrier_work* make_work() {
        int st = -1;
        barrier_work* w = bar_work_create(env(), lp(), &st);
        EXPECT_EQ(st, 0);
        EXPECT_NE(w, nullptr);
        return w;
    }

    // The results channel writes into *out only.
    void capture_results(std::string* out) {
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        ZLMdisconnectchannel(env_, results);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, out,
                                 [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
                  0);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

}  // namespace zelmo::test
