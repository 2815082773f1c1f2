// Shared by the quality report tests: an environment and problem whose
// results and log channels write into strings, and the small problems the
// report's forms are shown on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/lp_test_util.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace qualtest {

class report_test : public lptest::env_lp_test {
protected:
    void SetUp() override {
        lptest::env_lp_test::SetUp();
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        ZLMdisconnectchannel(env_, results);
        ZLMdisconnectchannel(env_, log);
        auto append = [](void* h, const char* text) { *static_cast<std::string*>(h) += text; };
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &out_, append), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, log, &log_, append), 0);
    }
    zelmo::zlmenv* env() const { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    void unscaled() { ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1); }
    // The report's text, with both strings cleared first.
    int report(int soln = -1) {
        out_.clear();
        log_.clear();
        return ZLMEshowquality(env_, lp_, soln);
    }

    // min -x0 - 2 x1, x0 + x1 <= 4, x0 + 3 x1 <= 6, 0 <= x <= 10: optimum
    // (3, 1).
    void small_lp() {
        const double obj[] = {-1.0, -2.0}, lb[] = {0, 0}, ub[] = {10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {4, 6};
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, 3};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    }
    // min x0 + 2 x1, x0 + x1 = 2, x0 - x1 = 0: x = (1, 1), every row an
    // equality.
    void equality_lp() {
        const double obj[] = {1.0, 2.0}, lb[] = {0, 0}, ub[] = {10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {2, 0};
        const char sense[] = {'E', 'E'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, -1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    }
    // max x0 + x1 + x2, 2 x0 + 2 x1 + 2 x2 <= 5, x0 + x2 <= 1 with x0, x1
    // integer in [0, 3] and x2 continuous in [0, 1]: optimum 2.5.
    void small_mip() {
        const double obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {3, 3, 1};
        const char ctype[] = {'I', 'I', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, ctype, nullptr), 0);
        const double rhs[] = {5, 1};
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, 3}, ind[] = {0, 1, 2, 0, 2};
        const double val[] = {2, 2, 2, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    }

    std::string out_, log_;
};

}  // namespace qualtest
