// What the Benders tests share: an environment with its warnings captured,
// problems made from generated two-stage models or from small hand-made
// data, and the record's partition as a vector.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/two_stage_models.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/benders/benders.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::benderstest {

// The fixture owns each problem returned by make and frees it in TearDown, so a test must not free
// one itself.
class BendersTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        // The strings collect text over the whole test; clear them before a call whose messages
        // are to be looked at alone. Being members, they outlive the environment that writes to
        // them.
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanWarning], &warnings_, &append);
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanError], &errors_, &append);
    }
    void TearDown() override {
        for (ZLMLPptr& lp : problems_) ZLMfreeprob(env_, &lp);
        // TearDown runs even when the assertion in SetUp has failed, hence the null test. Problems
        // go first, since freeing them needs the environment.
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }

    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    static zlmlp* raw(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

    // Uses EXPECT because fatal assertions can only stand in a function returning void; after a
    // failure the test therefore carries on with the pointer it gets.
    ZLMLPptr make(const twostage::model& m, bool with_types = true) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, m.name.c_str());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(m.load(env_, lp, with_types), 0);
        problems_.push_back(lp);
        return lp;
    }

    // Sets the "zlmBendersPartition" value of every column.
    void annotate(ZLMLPptr lp, const std::vector<long long>& values) {
        int index = -1;
        // A nonzero return is taken to mean that the annotation does not exist yet. It is created
        // once with default 0, and later calls overwrite its values.
        if (ZLMgetlongannotationindex(env_, lp, ZLM_BENDERS_ANNOTATION, &index) != 0) {
            ASSERT_EQ(ZLMnewlongannotation(env_, lp, ZLM_BENDERS_ANNOTATION, 0), 0);
            ASSERT_EQ(ZLMgetlongannotationindex(env_, lp, ZLM_BENDERS_ANNOTATION, &index), 0);
        }
        std::vector<int> cols(values.size());
        for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
        ASSERT_EQ(ZLMsetlongannotations(env_, lp, index, ZLM_ANNOTATIONOBJ_COL, static_cast<int>(cols.size()),
                                        cols.data(), values.data()),
                  0);
    }
    void annotate(ZLMLPptr lp, const std::vector<int>& blocks) {
        annotate(lp, std::vector<long long>(blocks.begin(), blocks.end()));
    }

    // Returns a copy with one entry per column, or an empty vector while no partition is recorded.
    std::vector<int> partition(ZLMLPptr lp) const {
        const benders_record* r = raw(lp)->benders;
        if (r == nullptr || r->partition == nullptr) return {};
        return std::vector<int>(r->partition, r->partition + raw(lp)->data->ncols);
    }

    ZLMENVptr env_ = nullptr;
    std::vector<ZLMLPptr> problems_;
    std::string warnings_, errors_;

private:
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

// Two partitions equal up to the numbering of their subproblems (0 stays
// the master).
inline bool same_blocks(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size()) return false;
    // Maps are kept both ways, with -1 for a number not met yet, so entries must not be negative.
    // {0,1,1,2} and {0,2,2,1} agree. {0,1,2} against {0,1,1} passes the first map, but ba[1] is
    // already 1 when a holds 2, so the merged blocks are refused.
    std::vector<int> ab, ba;
    for (std::size_t j = 0; j < a.size(); ++j) {
        if ((a[j] == 0) != (b[j] == 0)) return false;
        const auto x = static_cast<std::size_t>(a[j]), y = static_cast<std::size_t>(b[j]);
        if (ab.size() <= x) ab.resize(x + 1, -1);
        if (ba.size() <= y) ba.resize(y + 1, -1);
        if (ab[x] < 0) ab[x] = b[j];
        if (ba[y] < 0) ba[y] = a[j];
        if (ab[x] != b[j] || ba[y] != a[j]) return false;
    }
    return true;
}

}  // namespace zelmo::benderstest
