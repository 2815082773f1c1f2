// Packing a problem's arrays during a solve: what is packed, that restoring
// gives every value and name back with colend rebuilt, the report line, and
// a failed restore that leaves an invalid problem which still frees cleanly.
#include <gtest/gtest.h>

#include <string>

#include "env/channel.hpp"
#include "env/params.hpp"
#include "problem/matrix_compression.hpp"
#include "problem_fixture.hpp"
#include "transform_fixture.hpp"

namespace zelmo::test {
namespace {

// Each test builds a problem and unpacks it with lp_uncompress, in all but one case after
// lp_compress has packed it, then checks what came back. One lp_pack_rec links the two calls: its
// npacked is zeroed before packing, and packing leaves in it what the restore needs. Between the
// calls arrays of lp->data may be null, so the problem is read back only after a restore that
// returned 0. The fixture gives each test its own environment and collects the results channel in
// a string.
constexpr int kSimplexDisplay = 1019;

class MatrixCompression : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
        chan_add_func_dest(env, env->channel[kChanResults], &results, &append);
    }
    // Fault injection goes off before env_close, so that closing does not run with a failure still
    // armed by a test that ended early.
    void TearDown() override {
        mem_fault_inject_after(0);
        env_close(&env);
    }
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    zlmenv* env = nullptr;
    std::string results;
};

// A problem large enough to pack: repeated bounds and costs, a banded matrix.
lp_spec banded(int n, bool names) {
    lp_spec s;
    for (int j = 0; j < n; ++j) {
        s.obj.push_back(j % 7 == 0 ? 1.0 : 0.0);
        s.lb.push_back(0.0);
        s.ub.push_back(j % 3 == 0 ? 1.0 : kInfBound);
        // Column j holds rows j and j + 1, the last one wrapping round to row 0: with n = 500,
        // column 499 has rows 499 and 0, and there are 1000 entries in all. n has to be at least
        // 2, or both entries would fall on the same row.
        s.cols.push_back({{j, 1.0}, {(j + 1) % n, -1.0}});
        s.rhs.push_back(j % 5 == 0 ? 2.0 : 0.0);
        s.sense.push_back(j % 2 == 0 ? 'L' : 'E');
        if (names) {
            s.colnames.push_back("x" + std::to_string(j));
            s.rownames.push_back("row_" + std::to_string(j));
        }
    }
    return s;
}

TEST_F(MatrixCompression, RestoresEveryArrayAndName) {
    for (bool names : {false, true}) {
        SCOPED_TRACE(names);
        const lp_spec s = banded(500, names);
        zlmlp* lp = build_problem(env, s, 200);
        ASSERT_NE(lp, nullptr);
        lp_pack_rec rec;
        lp_zero_int(&rec.npacked);
        lp_compress(env, lp, &rec);
        ASSERT_NE(rec.placeholder, nullptr);
        // The count is checked as a range, with room for two more arrays when names are present.
        EXPECT_GE(rec.npacked, 6);
        EXPECT_LE(rec.npacked, names ? 10 : 8);
        EXPECT_LT(rec.packed_bytes, rec.orig_bytes);
        EXPECT_EQ(lp->data->colend, nullptr);
        EXPECT_EQ(lp->data->matval, nullptr);
        ASSERT_EQ(lp_uncompress(env, lp, &rec), 0);
        EXPECT_EQ(rec.npacked, 0);
        EXPECT_EQ(rec.placeholder, nullptr);
        expect_same(read_back(lp), s);
        expect_consistent(lp);
        // Restored arrays have their full capacity again.
        lp_data* d = lp->data;
        // Writing to the last slot of the capacity, not of the used part, shows up an array
        // restored only to its used length, at least under a memory checker.
        d->matval[d->nzcap - 1] = 1.0;
        d->obj[d->colcap - 1] = 1.0;
        lp_free(env, &lp);
    }
}

TEST_F(MatrixCompression, NetlibModelRoundTrip) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    lp_spec s;
    ASSERT_TRUE(read_netlib(env, "agg", &s));
    zlmlp* lp = build_problem(env, s, 1000);
    ASSERT_NE(lp, nullptr);
    lp_pack_rec rec;
    lp_zero_int(&rec.npacked);
    lp_compress(env, lp, &rec);
    EXPECT_GT(rec.npacked, 0);
    ASSERT_EQ(lp_uncompress(env, lp, &rec), 0);
    expect_same(read_back(lp), s);
    expect_consistent(lp);
    lp_free(env, &lp);
}

TEST_F(MatrixCompression, ReportsOnlyWhenTheDisplayIsOn) {
    for (int display : {0, 1}) {
        SCOPED_TRACE(display);
        ASSERT_EQ(param_set_int(env, kSimplexDisplay, display), 0);
        // The string keeps growing over the rounds, so it is emptied before each problem; display
        // 0 must then leave it exactly empty.
        results.clear();
        zlmlp* lp = build_problem(env, banded(300, false));
        lp_pack_rec rec;
        lp_zero_int(&rec.npacked);
        lp_compress(env, lp, &rec);
        ASSERT_EQ(lp_uncompress(env, lp, &rec), 0);
        if (display == 0) {
            EXPECT_EQ(results, "");
        } else {
            EXPECT_NE(results.find("Compression time = "), std::string::npos) << results;
            EXPECT_NE(results.find("Compression reduced "), std::string::npos) << results;
            EXPECT_NE(results.find(" MB A matrix to "), std::string::npos) << results;
        }
        lp_free(env, &lp);
    }
}

TEST_F(MatrixCompression, SmallArraysStayInPlace) {
    // Four columns: no array reaches the size worth packing.
    lp_spec s = small_problem();
    zlmlp* lp = build_problem(env, s, 0);
    ASSERT_NE(lp, nullptr);
    // Kept to compare with later: an array that was packed would no longer sit at this address.
    double* obj = lp->data->obj;
    lp_pack_rec rec;
    lp_zero_int(&rec.npacked);
    lp_compress(env, lp, &rec);
    EXPECT_EQ(lp->data->obj, obj);
    ASSERT_EQ(lp_uncompress(env, lp, &rec), 0);
    expect_same(read_back(lp), s);
    lp_free(env, &lp);
}

TEST_F(MatrixCompression, NothingToRestoreWithoutAPlaceholder) {
    lp_pack_rec rec{};
    zlmlp* lp = build_problem(env, small_problem());
    EXPECT_EQ(lp_uncompress(env, lp, &rec), 0);
    EXPECT_TRUE(lp_is_valid(lp));
    lp_free(env, &lp);
}

// Out of memory while restoring, or a packed array that no longer decodes:
// 1027, and the problem answers as invalid until freed.
TEST_F(MatrixCompression, FailedRestoreInvalidatesTheProblem) {
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "no memory" : "damaged words");
        zlmlp* lp = build_problem(env, banded(400, true));
        lp_pack_rec rec;
        lp_zero_int(&rec.npacked);
        lp_compress(env, lp, &rec);
        // At least three packed arrays, so that index 1, damaged below, exists and is followed by
        // another one.
        ASSERT_GT(rec.npacked, 2);
        int rc;
        if (how == 0) {
            mem_fault_inject_after(2);
            rc = lp_uncompress(env, lp, &rec);
            // Switched off before lp_free, and so that the next round builds its problem with
            // normal allocation.
            mem_fault_inject_after(0);
        } else {
            // Cut the second array's stream short.
            rec.packed_len[1] = 3;
            rc = lp_uncompress(env, lp, &rec);
        }
        EXPECT_EQ(rc, ZLMERR_DECOMPRESSION);
        EXPECT_FALSE(lp_is_valid(lp));
        EXPECT_EQ(rec.npacked, 0);
        EXPECT_EQ(rec.placeholder, nullptr);
        lp_free(env, &lp);
    }
}

}  // namespace
}  // namespace zelmo::test
