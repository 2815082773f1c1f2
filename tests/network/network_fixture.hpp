// An environment with its error and warning channels captured, and a fresh
// network "net".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "network/network.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::nettest {

// Gives each test its own environment and empty network, and collects what the library prints in
// three strings that the test can search or clear. SetUp attaches the strings before it creates
// the network, and TearDown frees the network before it closes the environment the network was
// made in.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, nullptr), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, warning, &warnings_, capture), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, error, &errors_, capture), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &results_, capture), 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        net_ = ZLMNETcreateprob(env_, &st, "net");
        ASSERT_EQ(st, 0);
        ASSERT_NE(net_, nullptr);
    }
    void TearDown() override {
        ZLMNETfreeprob(env_, &net_);
        ZLMcloseZELMO(&env_);
    }
    // The handle is the string address given to ZLMaddfuncdest, so one function serves the three
    // channels; text piles up until clear_logs.
    static void capture(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }
    zlmnet* inner() const { return reinterpret_cast<zlmnet*>(net_); }
    void clear_logs() {
        warnings_.clear();
        errors_.clear();
        results_.clear();
    }

    ZLMENVptr env_ = nullptr;
    ZLMNETptr net_ = nullptr;
    std::string warnings_, errors_, results_;
};

}  // namespace zelmo::nettest
