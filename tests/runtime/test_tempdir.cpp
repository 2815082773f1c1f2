/*
 * Runs the temporary-directory and file helpers on the real file system, under a base directory
 * made afresh for each test. The fixture leads the error channel into a string, so a test can
 * check the returned code and the printed text together. What a test creates it must remove
 * itself: TearDown takes the base away with a plain rmdir, which fails on a directory that still
 * has entries, and does not look at the result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "runtime/tempdir.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {
namespace {

// handle is the address of the fixture's errors string; text is appended, so it adds up over a
// test.
void capture_fn(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// An environment whose error channel writes only into `errors`, and a
// private base directory that the test removes again.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
        for (zlmchannel* ch : env->channel) chan_disconnect(env, ch);
        ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanError], &errors, capture_fn), 0);
        // mkdtemp writes the chosen name over the six X, so base has to be a writable array.
        std::snprintf(base, sizeof base, "/tmp/zlmtestXXXXXX");
        ASSERT_NE(mkdtemp(base), nullptr);
    }
    void TearDown() override {
        sys_rmdir(base);
        env_close(&env);
    }
    zlmenv* env = nullptr;
    std::string errors;
    char base[64];
};

TEST_F(TempDir, CreatesAPrivateDirectoryNamedFromThePrefix) {
    char path[562];
    ASSERT_EQ(sys_make_temp_dir(env, base, "zlm", sizeof path, path), 0);
    const std::string want_start = std::string(base) + "/zlm";
    ASSERT_EQ(std::strlen(path), want_start.size() + 6);
    EXPECT_EQ(std::string(path, want_start.size()), want_start);
    EXPECT_STRNE(path + want_start.size(), "XXXXXX");
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(errors, "");

    char second[562];
    ASSERT_EQ(sys_make_temp_dir(env, base, "zlm", sizeof second, second), 0);
    // The first directory still exists, so the same prefix must lead to a new name.
    EXPECT_STRNE(path, second);
    EXPECT_EQ(sys_rmdir(second), 0);
    EXPECT_EQ(sys_rmdir(path), 0);
}

TEST_F(TempDir, WorkingDirectoryDot) {
    char path[562];
    ASSERT_EQ(sys_make_temp_dir(env, ".", "zlm", sizeof path, path), 0);
    EXPECT_EQ(std::strncmp(path, "./zlm", 5), 0);
    EXPECT_EQ(std::strlen(path), 11u);
    // Made in the working directory, outside base, so TearDown would not reach it.
    EXPECT_EQ(sys_rmdir(path), 0);
}

// 552 + "/" + "zlm" + six characters fill all 562 bytes and leave no room
// for the NUL: refused unprinted, path untouched. At 551 the name fits, so
// the directory is attempted; that one does not exist, so creation fails
// with the printed message.
TEST_F(TempDir, NameMustFitTheBuffer) {
    char path[562];
    std::strcpy(path, "untouched");
    const std::string too_long = "/nonexistent" + std::string(552 - 12, 'd');
    ASSERT_EQ(too_long.size(), 552u);
    // The sign tells the failures apart: positive here, with nothing printed, and negative below,
    // where path is emptied and a message goes out.
    EXPECT_EQ(sys_make_temp_dir(env, too_long.c_str(), "zlm", sizeof path, path),
              ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(errors, "");

    const std::string fits = too_long.substr(0, 551);
    EXPECT_EQ(sys_make_temp_dir(env, fits.c_str(), "zlm", sizeof path, path),
              -ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_STREQ(path, "");
}

TEST_F(TempDir, FailureIsPrintedWithTheTemplatePath) {
    char path[562];
    std::string missing = std::string(base) + "/missing";
    EXPECT_EQ(sys_make_temp_dir(env, missing.c_str(), "zlm", sizeof path, path),
              -ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_STREQ(path, "");
    EXPECT_NE(errors.find("1422"), std::string::npos) << errors;
    // The message shows the template with its X, not a generated name.
    EXPECT_NE(errors.find("Could not open file '" + missing + "/zlmXXXXXX' for writing"),
              std::string::npos)
        << errors;
}

TEST_F(TempDir, FileOperations) {
    EXPECT_EQ(sys_rmdir(nullptr), 0);
    std::string file = std::string(base) + "/node.dat";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The mode given by fopen depends on the umask, so 0600 is set afterwards.
    ASSERT_EQ(sys_chmod_private(file.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The refusal also keeps base in place for the rest of the test.
    EXPECT_NE(sys_rmdir(base), 0);  // not empty yet
    EXPECT_EQ(sys_unlink(file.c_str()), 0);
    EXPECT_NE(sys_unlink(file.c_str()), 0);

    char buf[64];
    std::time_t t = 15768000;  // mid-1970 in every time zone
    ASSERT_NE(sys_ctime(t, buf), nullptr);
    EXPECT_EQ(buf[std::strlen(buf) - 1], '\n');
    EXPECT_NE(std::strstr(buf, "1970"), nullptr);
}

}  // namespace
}  // namespace zelmo
