// Permuting rows and columns: the order follows the seed alone, every value
// and name moves with its row or column, the inverse order gives the
// original back, and a permutation that cannot finish leaves the problem as
// it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "gencons/minmax.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "runtime/random.hpp"
#include "problem_fixture.hpp"
#include "transform_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr int kPermuteSeed = 1088;

class Permutation : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override {
        mem_fault_inject_after(0);
        env_close(&env);
    }

    // The order a seed gives for the problem's dimensions.
    std::pair<std::vector<int>, std::vector<int>> order(int seed, const lp_spec& s) {
        std::vector<int> p(static_cast<std::size_t>(s.ncols())), q(static_cast<std::size_t>(s.nrows()));
        prob_permute_draw(env, seed, s.ncols(), s.nrows(), p.data(), q.data());
        return {p, q};
    }

    zlmenv* env = nullptr;
};

std::vector<int> inverse(const std::vector<int>& p) {
    std::vector<int> inv(p.size());
    for (std::size_t k = 0; k < p.size(); ++k) inv[static_cast<std::size_t>(p[k])] = static_cast<int>(k);
    return inv;
}

// What a permutation must give, built from the definition: new column k is
// old column p[k], new row i old row q[i], entries keep their order.
lp_spec permuted(const lp_spec& s, const std::vector<int>& p, const std::vector<int>& q) {
    lp_spec t = s;
    const std::vector<int> qinv = inverse(q);
    for (std::size_t k = 0; k < p.size(); ++k) {
        const auto j = static_cast<std::size_t>(p[k]);
        t.obj[k] = s.obj[j];
        t.lb[k] = s.lb[j];
        t.ub[k] = s.ub[j];
        if (!s.ctype.empty()) t.ctype[k] = s.ctype[j];
        if (!s.colnames.empty()) t.colnames[k] = s.colnames[j];
        t.cols[k] = s.cols[j];
        for (auto& e : t.cols[k]) e.first = qinv[static_cast<std::size_t>(e.first)];
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        const auto r = static_cast<std::size_t>(q[i]);
        t.rhs[i] = s.rhs[r];
        t.sense[i] = s.sense[r];
        if (!s.rngval.empty()) t.rngval[i] = s.rngval[r];
        if (!s.rownames.empty()) t.rownames[i] = s.rownames[r];
    }
    return t;
}

TEST_F(Permutation, FollowsTheSeedAndKeepsEverythingWithItsRowOrColumn) {
    const lp_spec s = small_problem();
    for (int seed : {1, 17, 2100000000}) {
        SCOPED_TRACE(seed);
        ASSERT_EQ(param_set_int(env, kPermuteSeed, seed), 0);
        zlmlp* lp = build_problem(env, s);
        ASSERT_NE(lp, nullptr);
        rand_set_state(env, 4242);
        ASSERT_EQ(prob_permute(env, lp), 0);
        EXPECT_EQ(rand_get_state(env, nullptr), 4242u);  // the run's own sequence is untouched
        const auto [p, q] = order(seed, s);
        expect_same(read_back(lp), permuted(s, p, q));
        expect_consistent(lp);
        lp_free(env, &lp);
    }
}

TEST_F(Permutation, DrawsTheDocumentedShuffle) {
    // Columns then rows, k from the top down, r = draw mod (k + 1), swap.
    std::vector<int> p(6), q(4);
    rand_set_state(env, 99);
    prob_permute_draw(env, 7, 6, 4, p.data(), q.data());
    EXPECT_EQ(rand_get_state(env, nullptr), 99u);
    std::uint64_t state = 7;
    std::vector<int> rp = {0, 1, 2, 3, 4, 5}, rq = {0, 1, 2, 3};
    for (int k = 5; k >= 0; --k) std::swap(rp[rand_step(&state) % (k + 1)], rp[k]);
    for (int i = 3; i >= 0; --i) std::swap(rq[rand_step(&state) % (i + 1)], rq[i]);
    EXPECT_EQ(p, rp);
    EXPECT_EQ(q, rq);
}

TEST_F(Permutation, InverseOrderRestoresTheProblem) {
    const lp_spec s = small_problem();
    zlmlp* lp = build_problem(env, s);
    ASSERT_NE(lp, nullptr);
    const auto [p, q] = order(31337, s);
    ASSERT_EQ(prob_permute_apply(env, lp, p.data(), q.data()), 0);
    ASSERT_EQ(prob_permute_apply(env, lp, inverse(p).data(), inverse(q).data()), 0);
    expect_same(read_back(lp), s);
    expect_consistent(lp);
    lp_free(env, &lp);
}

TEST_F(Permutation, NetlibModelsComeBackAfterTheInverse) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"afiro", "adlittle", "boeing1", "agg"}) {
        SCOPED_TRACE(model);
        lp_spec s;
        ASSERT_TRUE(read_netlib(env, model, &s));
        zlmlp* lp = build_problem(env, s);
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(param_set_int(env, kPermuteSeed, 20240611), 0);
        ASSERT_EQ(prob_permute(env, lp), 0);
        const auto [p, q] = order(20240611, s);
        expect_same(read_back(lp), permuted(s, p, q));
        ASSERT_EQ(prob_permute_apply(env, lp, inverse(p).data(), inverse(q).data()), 0);
        expect_same(read_back(lp), s);
        expect_consistent(lp);
        lp_free(env, &lp);
    }
}

TEST_F(Permutation, SmallOrEmptyProblems) {
    lp_spec one;
    one.obj = {2.0};
    one.lb = {0.0};
    one.ub = {1.0};
    one.rhs = {3.0};
    one.sense = "L";
    one.cols = {{{0, 4.0}}};
    one.colnames = {"only"};
    one.rownames = {"row"};
    lp_spec no_rows = one;
    no_rows.rhs.clear();
    no_rows.sense.clear();
    no_rows.rownames.clear();
    no_rows.cols = {{}};
    const struct {
        const char* what;
        lp_spec s;
    } cases[] = {{"1 row, 1 column", one}, {"no rows", no_rows}};
    ASSERT_EQ(param_set_int(env, kPermuteSeed, 5), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = build_problem(env, c.s);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(prob_permute(env, lp), 0);
        expect_same(read_back(lp), c.s);
        lp_free(env, &lp);
    }
}

// A minimum or maximum constraint ties columns by index: the problem stays as
// it is, with a warning, and the call still succeeds.
TEST_F(Permutation, GeneralConstraintsKeepTheProblemAsItIs) {
    const lp_spec s = small_problem();
    zlmlp* lp = build_problem(env, s);
    ASSERT_NE(lp, nullptr);
    const std::int64_t beg[] = {0};
    const int ind[] = {1};
    const double val[] = {1.0};
    ASSERT_EQ(minmax_add(env, lp, 8, 0, 1, 1, beg, 0.0, ind, val, "mx", true), 0);
    ASSERT_EQ(param_set_int(env, kPermuteSeed, 3), 0);
    EXPECT_EQ(prob_permute(env, lp), 0);
    expect_same(read_back(lp), s);
    lp_free(env, &lp);
}

TEST_F(Permutation, RejectsAnOrderThatIsNoPermutation) {
    const lp_spec s = small_problem();
    zlmlp* lp = build_problem(env, s);
    ASSERT_NE(lp, nullptr);
    const std::vector<int> q = {0, 1, 2, 3};
    const std::vector<int> repeated = {0, 1, 1, 3, 4}, out_of_range = {0, 1, 2, 3, 5};
    EXPECT_EQ(prob_permute_apply(env, lp, repeated.data(), q.data()), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(prob_permute_apply(env, lp, out_of_range.data(), q.data()), ZLMERR_BAD_ARGUMENT);
    expect_same(read_back(lp), s);
    lp_free(env, &lp);
}

// Every allocation the permutation makes fails in turn: each failure must
// leave the problem exactly as it was and usable, until one run succeeds.
TEST_F(Permutation, FailurePartWayLeavesTheProblemUnchanged) {
    const lp_spec s = small_problem();
    ASSERT_EQ(param_set_int(env, kPermuteSeed, 3), 0);
    const auto [p, q] = order(3, s);
    int failures = 0;
    for (long fail_at = 1; fail_at < 500; ++fail_at) {
        zlmlp* lp = build_problem(env, s);
        ASSERT_NE(lp, nullptr);
        mem_fault_inject_after(fail_at);
        const int rc = prob_permute(env, lp);
        mem_fault_inject_after(0);
        if (rc == 0) {
            expect_same(read_back(lp), permuted(s, p, q));
            lp_free(env, &lp);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "allocation " << fail_at;
        expect_same(read_back(lp), s);
        expect_consistent(lp);
        lp_free(env, &lp);
    }
    EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace zelmo::test
