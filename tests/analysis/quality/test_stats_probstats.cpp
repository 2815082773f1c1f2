// Problem statistics and nonzero histograms on small problems: the bound
// classes of continuous columns, the column kinds, the values reported
// when a range has no entry, the SOS member codes, the saturation of the
// 64-bit counts, the histograms' fixed columns and empty rows, and the
// refusals.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "analysis/quality/probstats_call.hpp"
#include "analysis/quality/quality.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "problem/change_cache.hpp"
#include "mip/mip.hpp"
#include "zelmo/zelmo.h"

namespace {

using qualtest::probstats_out;

class ProbStats : public lptest::env_lp_test {
protected:
    // One column of each bound class: [0, inf], free, [2, 2], [0, 5],
    // [3, inf], [-inf, 4]; two rows, the second empty.
    void bound_classes() {
        const double inf = ZLM_INFBOUND;
        const double obj[] = {1, 0, -3, 0, 0.5, 0}, lb[] = {0, -inf, 2, 0, 3, -inf}, ub[] = {inf, inf, 2, 5, inf, 4};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 6, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {7, 0};
        const int beg[] = {0, 4}, ind[] = {0, 2, 3, 5};
        const double val[] = {2, -0.25, 8, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, "LE", beg, ind, val, nullptr, nullptr), 0);
    }
};

TEST_F(ProbStats, BoundClassesAndRanges) {
    bound_classes();
    probstats_out o;
    ASSERT_EQ(o.call(env_, lp_), 0);
    EXPECT_EQ(o.i[o.kRows], 2);
    EXPECT_EQ(o.i[o.kCols], 6);
    EXPECT_EQ(o.i[o.kObjNz], 3);
    EXPECT_EQ(o.i[o.kRhsNz], 1);
    EXPECT_EQ(o.i[o.kNz], 4);
    EXPECT_EQ(o.i[o.kEq], 1);
    EXPECT_EQ(o.i[o.kLe], 1);
    EXPECT_EQ(o.i[o.kGe], 0);
    EXPECT_EQ(o.i[o.kRng], 0);
    const int classes[] = {o.i[o.kPos], o.i[o.kFree], o.i[o.kFixed], o.i[o.kBoxed], o.i[o.kOther]};
    EXPECT_EQ(std::vector<int>(classes, classes + 5), (std::vector<int>{1, 1, 1, 1, 2}));
    for (int k = o.kBin; k <= o.kSemiInt; ++k) {
        EXPECT_EQ(o.i[k], 0) << k;
    }
    EXPECT_EQ(o.d[o.kMaxCoef], 8.0);
    EXPECT_EQ(o.d[o.kMinCoef], 0.25);
    EXPECT_EQ(o.d[o.kMinRhs], 7.0);
    EXPECT_EQ(o.d[o.kMaxRhs], 7.0);
    EXPECT_EQ(o.d[o.kMinRng], 1e75);
    EXPECT_EQ(o.d[o.kMaxRng], -1e75);
    EXPECT_EQ(o.d[o.kMinObj], 0.5);
    EXPECT_EQ(o.d[o.kMaxObj], 3.0);
    EXPECT_EQ(o.d[o.kMinLb], 0.0);
    EXPECT_EQ(o.d[o.kMaxUb], 5.0);
    // No Q, quadratic or indicator constraints, lazy constraints or cuts:
    // every pair of theirs says "no entry".
    for (int k = 10; k < 30; k += 2) {
        EXPECT_EQ(o.d[k], -1e20) << k;
        EXPECT_EQ(o.d[k + 1], 1e20) << k;
    }
}

TEST_F(ProbStats, NoMatrixEntries) {
    const double obj[] = {0}, lb[] = {0}, ub[] = {1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 1, obj, lb, ub, nullptr, nullptr), 0);
    probstats_out o;
    ASSERT_EQ(o.call(env_, lp_), 0);
    EXPECT_EQ(o.d[o.kMaxCoef], 1e20);
    EXPECT_EQ(o.d[o.kMinCoef], -1e20);
    EXPECT_EQ(o.d[o.kMinObj], -1e20);
    EXPECT_EQ(o.d[o.kMaxObj], 1e20);
}

TEST_F(ProbStats, ColumnKindsRangedRowsAndSos) {
    bound_classes();
    const int rows[] = {0};
    const double rng[] = {0.0};
    ASSERT_EQ(ZLMchgsense(env_, lp_, 1, rows, "R"), 0);
    ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, rows, rng), 0);
    const int cols[] = {0, 1, 3, 4};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 4, cols, "BINS"), 0);
    // Two type-1 sets: {0, 3} binary and semi-integer, {4, 2} semi-
    // continuous and continuous.
    const int beg[] = {0, 2}, ind[] = {0, 3, 4, 2};
    const double wt[] = {1, 2, 1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 2, 4, "11", beg, ind, wt, nullptr), 0);
    probstats_out o;
    ASSERT_EQ(o.call(env_, lp_), 0);
    EXPECT_EQ(o.i[o.kRng], 1);
    EXPECT_EQ(o.d[o.kMinRng], 0.0);
    EXPECT_EQ(o.d[o.kMaxRng], 0.0);
    EXPECT_EQ(o.i[o.kBin], 1);
    EXPECT_EQ(o.i[o.kInt], 1);
    EXPECT_EQ(o.i[o.kSemiInt], 1);
    EXPECT_EQ(o.i[o.kSemiCont], 1);
    // The continuous columns left: [2, 2] and [-inf, 4].
    EXPECT_EQ(o.i[o.kFixed] + o.i[o.kOther] + o.i[o.kPos] + o.i[o.kFree] + o.i[o.kBoxed], 2);
    EXPECT_EQ(o.i[o.kSos], 2);
    EXPECT_EQ(o.i[o.kSos1], 2);
    EXPECT_EQ(o.i[o.kSos1Nz], 4);
    EXPECT_EQ(o.i[o.kSos1Kind], 4);  // continuous, binary and integer
    EXPECT_EQ(o.i[o.kSos2], 0);
    EXPECT_EQ(o.i[o.kSos2Nz], 0);
    EXPECT_EQ(o.i[o.kSos2Kind], 0);
    // A semi-continuous column counts with lower bound 0.
    EXPECT_EQ(o.d[o.kMinLb], 0.0);
}

TEST_F(ProbStats, SosMemberCodes) {
    // Columns: C, S, B, I, N.
    const char ctype[] = {'C', 'S', 'B', 'I', 'N'};
    struct code_case {
        std::vector<int> members;
        int code;
    };
    const code_case cases[] = {{{}, 0},     {{0, 1}, 1}, {{2}, 2},       {{3, 4}, 3},
                               {{0, 2, 3}, 4}, {{1, 2}, 5}, {{0, 4}, 6}, {{2, 4}, 7}};
    for (const code_case& c : cases) {
        std::vector<std::int64_t> begin = {0, static_cast<std::int64_t>(c.members.size())};
        std::vector<std::int32_t> index(c.members.begin(), c.members.end());
        char type[] = {'1'};
        zelmo::sos_data sos{1, type, begin.data(), index.data(), nullptr, nullptr};
        std::int64_t members = -1;
        int code = -1;
        zelmo::stats_sos_members(&sos, ctype, '1', &members, &code);
        EXPECT_EQ(members, static_cast<std::int64_t>(c.members.size()));
        EXPECT_EQ(code, c.code) << c.members.size();
        zelmo::stats_sos_members(&sos, ctype, '2', &members, &code);
        EXPECT_EQ(members, 0);
        EXPECT_EQ(code, 0);
    }
}

// A count above what an int holds saturates with 1810; the others stay.
TEST(ProbStatsNarrowing, SaturatesWith1810) {
    zelmo::prob_stats st{};
    st.nzcnt = 3000000000LL;
    st.qpnz = 12;
    st.cutnz = -3000000000LL;
    int v[zelmo::kStatsWideCounts] = {};
    int* out[zelmo::kStatsWideCounts];
    for (int k = 0; k < zelmo::kStatsWideCounts; ++k) out[k] = &v[k];
    EXPECT_EQ(zelmo::stats_narrow_wide(st, out), ZLMERR_OVERFLOW);
    EXPECT_EQ(v[0], 2147483647);
    EXPECT_EQ(v[1], 12);
    EXPECT_EQ(v[8], -2147483647 - 1);
    st.nzcnt = 2147483647;
    st.cutnz = 0;
    EXPECT_EQ(zelmo::stats_narrow_wide(st, out), 0);
    EXPECT_EQ(v[0], 2147483647);
}

TEST_F(ProbStats, Refusals) {
    bound_classes();
    probstats_out o;
    o.i.fill(9);
    EXPECT_EQ(o.call(nullptr, lp_), ZLMERR_NO_ENVIRONMENT);
    // Only the nine 64-bit counts are written, with 0.
    const int wide[] = {o.kNz, o.kQpNz, 24, 25, 28, o.kSos1Nz, o.kSos2Nz, 45, 51};
    for (int k : wide) {
        EXPECT_EQ(o.i[k], 0) << k;
        o.i[k] = 9;
    }
    std::array<int, 52> all9;
    all9.fill(9);
    EXPECT_EQ(o.i, all9);
    EXPECT_EQ(o.call(env_, nullptr), 1);
    int i = 0;
    double d = 0;
    EXPECT_EQ(ZLMEgetprobstats(env_, lp_, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i,
                               &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &d, &d, &d, &d, &d, &d,
                               &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d,
                               &d, &d, &d, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i, &i,
                               nullptr),
              ZLMERR_NULL_POINTER);
}

TEST_F(ProbStats, Histograms) {
    bound_classes();
    // Columns by nonzeros (fixed x2 left out): x0 1, x1 0, x3 1, x4 0, x5 1.
    std::vector<int> h(3, 7);
    ASSERT_EQ(ZLMEgethist(env_, lp_, 'c', h.data()), 0);
    EXPECT_EQ(h, (std::vector<int>{2, 3, 0}));
    // Rows by nonzeros over the columns that are not fixed: row 0 holds x0,
    // x3, x5; the empty row counts in entry 0.
    std::vector<int> r(7, 7);
    ASSERT_EQ(ZLMEgethist(env_, lp_, 'r', r.data()), 0);
    EXPECT_EQ(r, (std::vector<int>{1, 0, 0, 1, 0, 0, 0}));
    std::vector<int> untouched(7, 5);
    EXPECT_EQ(ZLMEgethist(env_, lp_, 'x', untouched.data()), 1);
    EXPECT_EQ(untouched, std::vector<int>(7, 5));
    EXPECT_EQ(ZLMEgethist(env_, lp_, 'c', nullptr), 1);
    EXPECT_EQ(ZLMEgethist(nullptr, lp_, 'c', h.data()), 1);
    EXPECT_EQ(ZLMEgethist(env_, nullptr, 'c', h.data()), 1);
}

TEST_F(ProbStats, AllFixedColumnsGiveAnEmptyColumnHistogram) {
    const double obj[] = {1, 1}, lb[] = {1, 2}, ub[] = {1, 2};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {3};
    const int beg[] = {0}, ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, rhs, "E", beg, ind, val, nullptr, nullptr), 0);
    std::vector<int> h(2, 7), r(3, 7);
    ASSERT_EQ(ZLMEgethist(env_, lp_, 'c', h.data()), 0);
    EXPECT_EQ(h, (std::vector<int>{0, 0}));
    ASSERT_EQ(ZLMEgethist(env_, lp_, 'r', r.data()), 0);
    EXPECT_EQ(r, (std::vector<int>{1, 0, 0}));
}

}  // namespace

// A refused allocation while the pending columns are laid in, or while the
// indicators are read, makes the call answer 1, its failure code; past the
// last allocation it answers 0 with the figures of an undisturbed call.
TEST_F(ProbStats, AllocationFailureAnswersOne) {
    constexpr int kMore = 4000;
    auto build = [&](ZLMLPptr lp) {
        const double obj[] = {1, 0}, lb[] = {0, 0}, ub[] = {1, 5};
        const char types[] = {'B', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp, 2, obj, lb, ub, types, nullptr), 0);
        const int ind = 1;
        const double val = 2.5;
        ASSERT_EQ(ZLMaddindconstr(env_, lp, 0, 0, 1, 3.0, 'L', &ind, &val, nullptr), 0);
        // More columns than the problem has room for wait in the change
        // cache, so the call's flush must grow the column arrays.
        const std::vector<double> more_obj(kMore, 1.0), more_lb(kMore, 0.0), more_ub(kMore, 3.0);
        ASSERT_EQ(zelmo::chg_cache_new_cols(reinterpret_cast<zelmo::zlmenv*>(env_), reinterpret_cast<zelmo::zlmlp*>(lp),
                                            kMore, more_obj.data(), more_lb.data(), more_ub.data(), nullptr, nullptr),
                  0);
    };
    build(lp_);
    probstats_out reference;
    ASSERT_EQ(reference.call(env_, lp_), 0);
    ASSERT_EQ(reference.i[reference.kCols], 2 + kMore);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    zelmo::mem_allocator* saved = env->allocator;
    bool refused = false, completed = false;
    for (int k = 0; k < 400 && !completed; ++k) {
        SCOPED_TRACE(k);
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &st, "fail");
        ASSERT_NE(lp, nullptr);
        build(lp);
        probstats_out o;
        zelmo::test::failing_allocator fail(saved, k);
        env->allocator = &fail.ops;
        const int rc = o.call(env_, lp);
        env->allocator = saved;
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        if (rc == 1) refused = true;
        if (rc == 0) {
            completed = true;
            EXPECT_EQ(o.i, reference.i);
            EXPECT_EQ(o.d, reference.d);
        }
        ZLMfreeprob(env_, &lp);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(completed);
}
