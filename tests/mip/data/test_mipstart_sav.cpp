// MIP starts through SAV files written and read by the public entry points:
// the starts, their effort levels and names come back as they were while
// the internal write flag is on, ordinary writes leave them out, and a file
// whose start names do not match its starts is refused without touching the
// problem.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mip/data/mipstart.hpp"
#include "env/params.hpp"
#include "formats/sav/sav_file.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/names.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

struct start_data {
    std::vector<int> ind;
    std::vector<double> val;
    int effort;
    bool operator==(const start_data&) const = default;
};

class MipStartSav : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        ASSERT_EQ(ZLMcopyctype(env_, lp_, "IBCI"), 0);
        path_ = ::testing::TempDir() + "mstsav_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sav";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        MipTest::TearDown();
    }

    // Start "warm" (columns 3 and 0, out of order, repair effort) and an
    // unnamed start of one entry with the default effort.
    void add_two_starts(bool named) {
        const int beg[] = {0, 2}, ind[] = {3, 0, 1}, effort[] = {ZLM_MIPSTART_REPAIR, ZLM_MIPSTART_AUTO};
        const double val[] = {4, 2, 1};
        const char* names[] = {"warm", nullptr};
        ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 2, 3, beg, ind, val, effort, named ? names : nullptr), 0);
    }

    std::vector<start_data> starts(ZLMLPptr lp) {
        const int n = ZLMgetnummipstarts(env_, lp);
        if (n <= 0) return {};
        std::vector<int> beg(n), eff(n), ind(64);
        std::vector<double> val(64);
        int nz = 0, surplus = 0;
        EXPECT_EQ(ZLMgetmipstarts(env_, lp, &nz, beg.data(), ind.data(), val.data(), eff.data(), 64, &surplus, 0,
                                  n - 1),
                  0);
        std::vector<start_data> out;
        for (int i = 0; i < n; ++i) {
            const int e = i + 1 < n ? beg[i + 1] : nz;
            out.push_back({{ind.begin() + beg[i], ind.begin() + e}, {val.begin() + beg[i], val.begin() + e}, eff[i]});
        }
        return out;
    }

    std::vector<std::string> start_names(ZLMLPptr lp) {
        const int n = ZLMgetnummipstarts(env_, lp);
        if (n <= 0) return {};
        std::vector<char*> p(n);
        std::vector<char> store(256);
        int surplus = 0;
        if (ZLMgetmipstartname(env_, lp, p.data(), store.data(), 256, &surplus, 0, n - 1) != 0) return {"error"};
        return {p.begin(), p.end()};
    }

    std::string write(ZLMLPptr lp, int flag) {
        param_put_mipstart_write(raw_env(), flag);
        EXPECT_EQ(ZLMwriteprob(env_, lp, path_.c_str(), "SAV"), 0);
        param_put_mipstart_write(raw_env(), 0);
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A fresh problem holding the file; the caller frees it.
    ZLMLPptr read_back(int* rc) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "back");
        EXPECT_EQ(status, 0);
        *rc = ZLMreadcopyprob(env_, lp, path_.c_str(), "SAV");
        return lp;
    }

    std::string path_;
};

TEST_F(MipStartSav, StartsRoundTripUnderTheWriteFlag) {
    add_two_starts(true);
    const std::vector<start_data> want = {{{0, 3}, {2, 4}, ZLM_MIPSTART_REPAIR}, {{1}, {1}, ZLM_MIPSTART_AUTO}};
    ASSERT_EQ(starts(lp_), want);
    write(lp_, 1);
    int rc = -1;
    ZLMLPptr back = read_back(&rc);
    ASSERT_EQ(rc, 0) << errors_;
    EXPECT_EQ(types(back), "IBCI");
    EXPECT_EQ(starts(back), want);
    EXPECT_EQ(start_names(back), start_names(lp_));
    EXPECT_EQ(start_names(back)[0], "warm");
    ZLMfreeprob(env_, &back);
}

TEST_F(MipStartSav, UnnamedAndRebuiltStartsReadBackWithLevelZero) {
    add_two_starts(false);
    // What the rebuild of starts from earlier solutions leaves behind.
    mst_set_effort(mst_of(raw()), 0, kMipStartNoLevel);
    write(lp_, 1);
    int rc = -1;
    ZLMLPptr back = read_back(&rc);
    ASSERT_EQ(rc, 0) << errors_;
    const std::vector<start_data> want = {{{0, 3}, {2, 4}, ZLM_MIPSTART_AUTO}, {{1}, {1}, ZLM_MIPSTART_AUTO}};
    EXPECT_EQ(starts(back), want);
    EXPECT_EQ(mst_of(reinterpret_cast<zlmlp*>(back))->names, nullptr) << "no names were written";
    ZLMfreeprob(env_, &back);
}

TEST_F(MipStartSav, StartsAreLeftOutWithoutTheFlagOrWithoutStarts) {
    const std::string bare_on = write(lp_, 1);
    EXPECT_EQ(write(lp_, 0), bare_on) << "a problem without starts writes no MIP section";
    add_two_starts(true);
    const std::string off = write(lp_, 0);
    const std::string on = write(lp_, 1);
    EXPECT_LT(off.size(), on.size());
    int rc = -1;
    ZLMLPptr back = read_back(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ZLMgetnummipstarts(env_, back), 2);
    ZLMfreeprob(env_, &back);
    write(lp_, 0);
    back = read_back(&rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ZLMgetnummipstarts(env_, back), 0);
    ZLMfreeprob(env_, &back);
}

TEST_F(MipStartSav, ResetOfTheParametersClearsTheWriteFlag) {
    EXPECT_EQ(param_get_mipstart_write(raw_env()), 0);
    param_put_mipstart_write(raw_env(), 1);
    EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 3), 0);
    EXPECT_EQ(param_get_mipstart_write(raw_env()), 1) << "the flag is no parameter of the table";
    EXPECT_EQ(ZLMsetdefaults(env_), 0);
    EXPECT_EQ(param_get_mipstart_write(raw_env()), 0);
}

TEST_F(MipStartSav, MismatchedNameCountIsRefusedAndProblemKept) {
    add_two_starts(true);
    // A third name for two starts: the damage a broken writer would leave.
    const char* extra[] = {"stray"};
    ASSERT_EQ(names_add(env_allocator(raw_env()), mst_of(raw())->names, 1, extra), 0);
    write(lp_, 1);

    // The target already holds a start of its own and other columns.
    int status = -1;
    ZLMLPptr target = ZLMcreateprob(env_, &status, "target");
    ASSERT_EQ(status, 0);
    const double lb[] = {0, 0}, ub[] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, target, 2, nullptr, lb, ub, "BB", nullptr), 0);
    const int beg[] = {0}, ind[] = {1};
    const double val[] = {1};
    const char* name[] = {"mine"};
    ASSERT_EQ(ZLMaddmipstarts(env_, target, 1, 1, beg, ind, val, nullptr, name), 0);
    const std::vector<start_data> before = starts(target);

    EXPECT_EQ(ZLMreadcopyprob(env_, target, path_.c_str(), "SAV"), 1561);
    EXPECT_EQ(ZLMgetnumcols(env_, target), 2);
    EXPECT_EQ(types(target), "BB");
    EXPECT_EQ(starts(target), before);
    EXPECT_EQ(start_names(target), (std::vector<std::string>{"mine"}));
    ZLMfreeprob(env_, &target);
}

// The install itself, reached without the reader's own checks: a bad column
// or a short name table leaves the stored starts exactly as they were.
TEST_F(MipStartSav, InstallIsAllOrNothing) {
    add_two_starts(true);
    const std::vector<start_data> before = starts(lp_);
    const std::vector<std::string> names_before = start_names(lp_);
    const std::int64_t beg[] = {0, 1, 2};
    const std::int32_t bad_ind[] = {2, 9}, ind[] = {2, 1};
    const double val[] = {1, 1};
    const std::int32_t effort[] = {0, 0};
    EXPECT_NE(mst_sav_install(raw_env(), raw(), 2, beg, bad_ind, val, effort, nullptr), 0);
    EXPECT_EQ(starts(lp_), before);
    int rc = 0;
    name_set* one = names_create(env_allocator(raw_env()), 1, 16, 'm', 1, &rc);
    ASSERT_NE(one, nullptr);
    const char* n[] = {"only"};
    ASSERT_EQ(names_add(env_allocator(raw_env()), one, 1, n), 0);
    EXPECT_EQ(mst_sav_install(raw_env(), raw(), 2, beg, ind, val, effort, &one), 1561);
    EXPECT_EQ(starts(lp_), before);
    EXPECT_EQ(start_names(lp_), names_before);
    names_free(env_allocator(raw_env()), &one);
    // A sound install replaces every start.
    EXPECT_EQ(mst_sav_install(raw_env(), raw(), 2, beg, ind, val, effort, nullptr), 0);
    const std::vector<start_data> want = {{{2}, {1}, 0}, {{1}, {1}, 0}};
    EXPECT_EQ(starts(lp_), want);
    EXPECT_EQ(mst_of(raw())->names, nullptr) << "the old names went with the old starts";
}

}  // namespace
}  // namespace zelmo::miptest
