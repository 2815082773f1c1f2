// Shared fixture of the parameter tests: an environment whose channels write
// into strings, and a dump of every parameter value for before/after checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::param_test {

// The handle must be the address of a std::string, as passed to chan_add_func_dest. Text is
// appended, so a message that a channel delivers in several pieces ends up joined.
inline void append_to(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// Every parameter's value as text, in identifier order.
inline std::vector<std::string> dump_all(const zlmenv* env) {
    std::vector<std::string> out;
    // The table ends with a null pointer, so the walk needs no count.
    for (const param_descriptor* const* p = param_table_all(nullptr); *p != nullptr; ++p) {
        const param_descriptor* d = *p;
        // The extra 64 bytes hold the identifier, the equals sign and the quotes around a string
        // of full length.
        char text[kParamStrSize + 64];
        switch (param_type_of(d)) {
            case kParamTypeInt: std::snprintf(text, sizeof text, "%d=%d", d->id, param_int(env, d->id)); break;
            case kParamTypeLong:
                std::snprintf(text, sizeof text, "%d=%lld", d->id,
                              static_cast<long long>(param_long(env, d->id)));
                break;
            case kParamTypeDouble:
                // Seventeen significant digits tell any two different doubles apart, so even a
                // change in the last bit shows up between two dumps.
                std::snprintf(text, sizeof text, "%d=%.17g", d->id, param_dbl(env, d->id));
                break;
            default: std::snprintf(text, sizeof text, "%d=\"%s\"", d->id, param_str(env, d->id)); break;
        }
        out.emplace_back(text);
    }
    return out;
}

class ParamEnv : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(status, 0);
        // Every channel is disconnected first, so a test sees just what its own destinations
        // collect. The log channel gets no string here.
        for (zlmchannel* ch : env->channel) chan_disconnect(env, ch);
        ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanError], &errors, append_to), 0);
        ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanWarning], &warnings, append_to), 0);
        ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanResults], &results, append_to), 0);
    }
    // The strings are members and outlive this call, so the channels still point at live objects
    // while the environment is torn down.
    void TearDown() override { env_destroy(&env); }

    // This is the same environment under its public type, so a test can mix internal functions and
    // API calls on one object.
    ZLMENVptr handle() const { return reinterpret_cast<ZLMENVptr>(env); }

    zlmenv* env = nullptr;
    std::string errors;
    std::string warnings;
    std::string results;
};

// A path in the test's own scratch directory.
inline std::string temp_path(const std::string& name) {
    // There is a current test only while one is running, so this must be called from a test or its
    // fixture. The test's name in the path keeps tests that use the same file name apart.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "zelmo_param_" + info->name() + "_" + name;
}

inline std::string read_file(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty text, the same as an empty file. Binary mode
    // keeps line ends as they were written.
    if (f == nullptr) return text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

inline void write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion returns from this helper alone, so the calling test carries on after a
    // failed open.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace zelmo::param_test
