// Shared by the cut pool tests: an environment opened through the API, and
// small helpers that build rows and read pools back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::cuttest {

struct row {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
    char sense = 'L';
    int kind = kCutCover;
    int status = 0;

    cut_record record() {
        cut_record r{};
        r.rhs = rhs;
        r.status = status;
        r.nnz = static_cast<int>(ind.size());
        r.ind = ind.data();
        r.val = val.data();
        r.kind = static_cast<std::int8_t>(kind);
        r.sense = sense;
        return r;
    }
};

class CutTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
    }
    void TearDown() override {
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }

    // Inserts a row under the pool's write lock as the adders do.
    int insert(cut_pool* pool, row r, int* dup = nullptr, int* pos = nullptr) {
        cut_record rec = r.record();
        cpool_lock_write(env_, pool);
        const int st = cpool_insert(env_, pool, &rec, dup, pos);
        cpool_unlock(pool);
        return st;
    }

    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
};

}  // namespace zelmo::cuttest
