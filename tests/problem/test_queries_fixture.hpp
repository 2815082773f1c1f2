// Shared fixture of the query tests: an environment opened through the
// public interface with its error channel collected, a small named LP with
// every row sense, and a scaled copy of it whose stored numbers differ but
// whose caller's view is the same.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {

// The model, in the caller's units:
//   c1:  x1 + 2 x2        +   x4 <= 20
//   c2: 3 x1        -  x3        >= 3
//   c3:        x2   +  x3 + 4 x4 in [2, 42]  (range value 40)
// bounds 0 <= x1 <= 10, -1 <= x2 <= 5, 0 <= x3, -inf < x4 <= 8.
struct lp_model {
    std::vector<double> obj{1.0, -2.0, 3.0, 0.5};
    std::vector<double> lb{0.0, -1.0, 0.0, -kInfBound};
    std::vector<double> ub{10.0, 5.0, kInfBound, 8.0};
    std::vector<double> rhs{20.0, 3.0, 2.0};
    std::vector<char> sense{'L', 'G', 'R'};
    std::vector<double> rng{0.0, 0.0, 40.0};
    std::vector<int> row{0, 0, 0, 1, 1, 2, 2, 2};
    std::vector<int> col{0, 1, 3, 0, 2, 1, 2, 3};
    std::vector<double> val{1.0, 2.0, 1.0, 3.0, -1.0, 1.0, 1.0, 4.0};
    // Scale factors of the scaled copy (row, then column; range column 1).
    std::vector<double> rscale{2.0, 0.5, 4.0};
    std::vector<double> cscale{0.25, 8.0, 2.0, 0.5};
};

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, collect), 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings_, collect), 0);
    }
    void TearDown() override {
        if (env_ != nullptr) env_close(&env_);
    }
    static void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    ZLMENVptr api() const { return reinterpret_cast<ZLMENVptr>(env_); }
    static ZLMLPptr api(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }

    // The model, optionally scaled: stored numbers in scaled form, scale
    // factors attached, the caller's view unchanged.
    zlmlp* build(bool scaled, bool names = true, const char* probname = "demo") {
        const lp_model m;
        int status = -1;
        zlmlp* lp = lp_create(env_, &status, probname);
        EXPECT_EQ(status, 0);
        const char* cn[] = {"x1", "x2", "x3", "x4"};
        const char* rn[] = {"c1", "c2", "c3"};
        EXPECT_EQ(lp_addcols_core(env_, lp, 4, m.obj.data(), m.lb.data(), m.ub.data(), nullptr,
                                  names ? cn : nullptr),
                  0);
        EXPECT_EQ(lp_append_rows(env_, lp, 3, m.rhs.data(), m.sense.data(), m.rng.data(), names ? rn : nullptr, 1), 0);
        EXPECT_EQ(lp_append_nz_triplets(env_, lp, 8, m.row.data(), m.col.data(), m.val.data()), 0);
        EXPECT_EQ(chg_flush(env_, lp), 0);
        if (scaled) scale(lp, m);
        return lp;
    }

    // Stored = caller's value brought into the scaled space.
    void scale(zlmlp* lp, const lp_model& m) {
        lp_data* d = lp->data;
        d->rowscale_store = static_cast<double*>(mem_env_alloc(env_, sizeof(double) * d->rowcap));
        d->colscale_store = static_cast<double*>(mem_env_alloc(env_, sizeof(double) * d->colcap));
        for (int i = 0; i < d->rowcap; ++i) d->rowscale_store[i] = 1.0;
        for (int j = 0; j < d->colcap; ++j) d->colscale_store[j] = 1.0;
        d->rowscale = d->rowscale_store;
        d->colscale = d->colscale_store;
        d->scale_mode = 1;
        for (int i = 0; i < d->nrows; ++i) {
            d->rowscale[i] = m.rscale[i];
            d->rhs[i] /= m.rscale[i];
        }
        for (int j = 0; j < d->ncols; ++j) {
            const double c = m.cscale[j];
            d->colscale[j] = c;
            d->obj[j] /= c;
            if (d->lb[j] > -kInfBound) d->lb[j] *= c;
            if (d->ub[j] < kInfBound) d->ub[j] *= c;
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                d->matval[p] /= d->rowscale[d->matind[p]] * c;
        }
    }

    void free_lp(zlmlp** lp) { lp_free(env_, lp); }

    zlmenv* env_ = nullptr;
    std::string errors_;
    std::string warnings_;
};

}  // namespace zelmo::test
