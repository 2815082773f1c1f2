// Channels, messages and error strings through the exported functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "env/env.hpp"
#include "zelmo/zelmo.h"

namespace {

void collect(void* handle, const char* text) {
    static_cast<std::vector<std::string>*>(handle)->push_back(text);
}

class EnvApi : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(ZLMgetchannels(env, &results, &warning, &error, &log), 0);
        // Keep the test output quiet: the error channel goes to a collector only.
        ZLMdisconnectchannel(env, error);
        ASSERT_EQ(ZLMaddfuncdest(env, error, &errors, collect), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env); }

    ZLMENVptr env = nullptr;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    std::vector<std::string> errors;
};

TEST_F(EnvApi, GetChannelsFillsOnlyWhatIsAsked) {
    ZLMCHANNELptr e = nullptr;
    EXPECT_EQ(ZLMgetchannels(env, nullptr, nullptr, &e, nullptr), 0);
    EXPECT_EQ(e, error);
    EXPECT_NE(results, warning);
    EXPECT_NE(error, log);
}

TEST_F(EnvApi, DestinationsReceiveMessagesNewestFirst) {
    std::vector<std::string> order;
    auto first = [](void* h, const char* t) {
        static_cast<std::vector<std::string>*>(h)->push_back(std::string("first:") + t);
    };
    auto second = [](void* h, const char* t) {
        static_cast<std::vector<std::string>*>(h)->push_back(std::string("second:") + t);
    };
    ZLMdisconnectchannel(env, results);
    ASSERT_EQ(ZLMaddfuncdest(env, results, &order, first), 0);
    ASSERT_EQ(ZLMaddfuncdest(env, results, &order, second), 0);
    EXPECT_EQ(ZLMmsg(results, "%d apples\n", 3), 9);
    EXPECT_EQ(ZLMSmsgstr(results, "pears\n"), 6);
    EXPECT_EQ(order, (std::vector<std::string>{"second:3 apples\n", "first:3 apples\n",
                                               "second:pears\n", "first:pears\n"}));
    EXPECT_EQ(ZLMdelfuncdest(env, results, &errors, first), ZLMERR_MSG_NO_FUNCTION);
    EXPECT_EQ(ZLMdelfuncdest(env, results, &order, first), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(EnvApi, LongMessagesAreCut) {
    std::vector<std::string> got;
    ZLMdisconnectchannel(env, log);
    ZLMaddfuncdest(env, log, &got, collect);
    std::string big(2000, 'a');
    EXPECT_EQ(ZLMmsg(log, "%s", big.c_str()), 1023);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 1023u);
    EXPECT_EQ(ZLMmsg(nullptr, "x"), 0);
    ZLMdisconnectchannel(env, log);
    EXPECT_EQ(ZLMmsgstr(log, "no destination"), 14);
}

TEST_F(EnvApi, DestinationErrorsAreReturnedUnprinted) {
    EXPECT_EQ(ZLMaddfpdest(env, results, nullptr), ZLMERR_MSG_NO_FILEPTR);
    EXPECT_EQ(ZLMaddfpdest(env, nullptr, stdout), ZLMERR_MSG_NO_CHANNEL);
    EXPECT_EQ(ZLMaddfuncdest(env, results, nullptr, nullptr), ZLMERR_MSG_NO_FUNCTION);
    EXPECT_EQ(ZLMdelfpdest(env, results, stderr), ZLMERR_MSG_NO_FILEPTR);
    EXPECT_TRUE(errors.empty());
}

TEST_F(EnvApi, FileDestinationGetsTheText) {
    std::FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    ZLMdisconnectchannel(env, warning);
    ASSERT_EQ(ZLMaddfpdest(env, warning, fp), 0);
    ZLMmsg(warning, "Warning: %s\n", "careful");
    EXPECT_EQ(ZLMflushchannel(env, warning), 0);
    EXPECT_EQ(ZLMdelfpdest(env, warning, fp), 0);
    std::rewind(fp);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "Warning: careful\n");
    std::fclose(fp);
}

TEST_F(EnvApi, ErrorStrings) {
    char buffer[ZLMMESSAGEBUFSIZE];
    EXPECT_EQ(ZLMgeterrorstring(nullptr, 1001, buffer), buffer);
    EXPECT_STREQ(buffer, "ZELMO Error  1001: Out of memory.\n");
    EXPECT_STREQ(ZLMSgeterrorstring(env, 1003, buffer),
                 "ZELMO Error  1003: Bad argument to Callable Library routine..\n");
    EXPECT_EQ(ZLMgeterrorstring(nullptr, 0, buffer), nullptr);
    EXPECT_EQ(ZLMgeterrorstring(nullptr, 100000, buffer), nullptr);
    EXPECT_EQ(ZLMLgeterrorstring(env, 99999, buffer), nullptr);
}

// An entry's refusal is printed once: the distributed optimization of an
// environment without a machine list (the empty slot of a remote
// environment's tables, 1811, is tested with the distributed area).
TEST_F(EnvApi, EntryRefusalIsReportedOnce) {
    EXPECT_EQ(ZLMSdistmipopt(env, nullptr), ZLMERR_NULL_POINTER);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ZELMO Error  1004: Null pointer for required data.\n");
}

TEST_F(EnvApi, LogFileByNameReceivesEveryStandardChannel) {
    char path[] = "/tmp/zelmo_logXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(ZLMEsetlogfilename(env, path), 0);
    ZLMmsg(results, "to the log\n");
    ASSERT_EQ(ZLMEsetlogfilename(env, nullptr), 0);
    std::FILE* fp = std::fopen(path, "r");
    ASSERT_NE(fp, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "to the log\n");
    std::fclose(fp);

    // Closed: the channels no longer write to it.
    ZLMmsg(results, "after the log\n");
    fp = std::fopen(path, "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::fgets(line, sizeof line, fp), line);
    EXPECT_EQ(std::fgets(line, sizeof line, fp), nullptr);
    std::fclose(fp);
    std::remove(path);

    // The status comes back as the channel code leaves it: negated, after
    // the one line that names the file.
    errors.clear();
    EXPECT_EQ(ZLMEsetlogfilename(env, "/nonexistent-dir/%s%n.log"), -ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_EQ(ZLMLEsetlogfilename(env, "/nonexistent-dir/%s%n.log"), -ZLMERR_FAIL_OPEN_WRITE);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors.back().find("/nonexistent-dir/%s%n.log"), std::string::npos);
    EXPECT_EQ(ZLMSEsetlogfilename(nullptr, path), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(errors.size(), 2u);
}

// The terminator width follows the API encoding; a NULL result is refused
// by both string-parameter extras.
TEST_F(EnvApi, NulBytesAndEncodedStringParameters) {
    struct width_case {
        const char* encoding;
        int bytes;
    };
    const width_case cases[] = {{"ISO-8859-1", 1}, {"UTF-8", 1}, {"UTF-16LE", 2}, {"UTF-16BE", 2},
                                {"UTF-32LE", 4}, {"UTF-32BE", 4}};
    for (const width_case& c : cases) {
        ASSERT_EQ(ZLMsetstrparam(env, ZLM_PARAM_APIENCODING, c.encoding), 0) << c.encoding;
        int bytes = -1;
        EXPECT_EQ(ZLMSEgetnulbytes(env, &bytes), 0);
        EXPECT_EQ(bytes, c.bytes) << c.encoding;
    }
    ASSERT_EQ(ZLMsetstrparam(env, ZLM_PARAM_APIENCODING, "ISO-8859-1"), 0);
    int encoded = -1;
    EXPECT_EQ(ZLMEencodedstrparam(env, ZLM_PARAM_WORKDIR, &encoded), 0);
    EXPECT_EQ(encoded, 0);
    errors.clear();
    EXPECT_EQ(ZLMEgetnulbytes(env, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMLEencodedstrparam(env, ZLM_PARAM_CPUMASK, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(ZLMEgetnulbytes(nullptr, &encoded), ZLMERR_NO_ENVIRONMENT);
}

TEST_F(EnvApi, VirtualMachineConfigurationPresence) {
    int has = -1;
    EXPECT_EQ(ZLMEhasvmconfig(env, &has), 0);
    EXPECT_EQ(has, 0);
    zelmo::zlmenv* e = zelmo::api_resolve(env);
    int record = 0;
    e->vm_config = &record;
    EXPECT_EQ(ZLMSEhasvmconfig(env, &has), 0);
    EXPECT_EQ(has, 1);
    e->vm_config = nullptr;
    EXPECT_EQ(ZLMLEhasvmconfig(env, nullptr), ZLMERR_NULL_POINTER);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ZELMO Error  1004: Null pointer for required data.\n");
    EXPECT_EQ(ZLMEhasvmconfig(nullptr, &has), ZLMERR_NO_ENVIRONMENT);
    // A document whose root is not <vmc> reads as no machine list.
    const char xml[] = "<vmconfig/>";
    EXPECT_EQ(ZLMScopyvmconfig(env, xml), ZLMERR_XMLPARSE);
    EXPECT_EQ(ZLMSEhasvmconfig(env, &has), 0);
    EXPECT_EQ(has, 0);
}

}  // namespace
