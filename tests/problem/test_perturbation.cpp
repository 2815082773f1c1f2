// Seeded perturbation of data read from a file: the draws follow a fixed
// order, tiny values are left alone, the same seed gives the same bits, and
// the environment's random sequence is not disturbed.
#include <gtest/gtest.h>

#include <cmath>

#include "env/params.hpp"
#include "problem/perturb_permute.hpp"
#include "runtime/random.hpp"
#include "transform_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr int kPerturbSeed = 1108;

class Perturbation : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { env_close(&env); }
    zlmenv* env = nullptr;
};

// The rule written out: rows first, then per column the objective before
// its coefficients; values below 1e-13 in magnitude draw nothing.
lp_spec reference(const lp_spec& s, std::uint64_t seed) {
    lp_spec t = s;
    std::uint64_t state = seed;
    auto step = [&](double* v) {
        if (std::fabs(*v) < 1e-13) return;
        const double u = rand_step(&state) / 2147483648.0;
        *v = *v + (std::fabs(*v) + 1.0) * 1e-15 * u;
    };
    for (double& v : t.rhs) step(&v);
    for (std::size_t j = 0; j < t.cols.size(); ++j) {
        step(&t.obj[j]);
        for (auto& e : t.cols[j]) step(&e.second);
    }
    return t;
}

TEST_F(Perturbation, FollowsTheDrawOrderAndLeavesTinyValues) {
    lp_spec s = small_problem();
    s.rhs[1] = 0.0;          // zero: unchanged, no draw
    s.obj[0] = 5e-14;        // below the floor: unchanged, no draw
    s.cols[3][1].second = -1e-13;  // at the floor: perturbed
    zlmlp* lp = build_problem(env, s);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(param_set_int(env, kPerturbSeed, 777), 0);
    rand_set_state(env, 12345);
    EXPECT_EQ(lp_perturb_data(env, lp), 0);
    EXPECT_EQ(rand_get_state(env, nullptr), 12345u);
    const lp_spec got = read_back(lp);
    expect_same(got, reference(s, 777));
    EXPECT_EQ(got.rhs[1], 0.0);
    EXPECT_EQ(got.obj[0], 5e-14);
    EXPECT_NE(got.cols[3][1].second, -1e-13);
    EXPECT_EQ(got.lb, s.lb);  // bounds are not touched
    lp_free(env, &lp);
}

TEST_F(Perturbation, NetlibModelsRepeatBitForBit) {
    if (!have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    lp_spec s;
    ASSERT_TRUE(read_netlib(env, "adlittle", &s));
    ASSERT_EQ(param_set_int(env, kPerturbSeed, 2100000000), 0);
    zlmlp* a = build_problem(env, s);
    zlmlp* b = build_problem(env, s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    lp_perturb_data(env, a);
    rand_set_state(env, 1);  // the run's own state plays no part
    lp_perturb_data(env, b);
    const lp_spec pa = read_back(a);
    expect_same(pa, read_back(b));
    int changed = 0;
    for (std::size_t i = 0; i < s.rhs.size(); ++i) {
        // At most the relative change, plus the rounding of the sum.
        EXPECT_LE(std::fabs(pa.rhs[i] - s.rhs[i]),
                  (std::fabs(s.rhs[i]) + 1.0) * 1e-15 + std::fabs(s.rhs[i]) * 2.3e-16);
        changed += pa.rhs[i] != s.rhs[i];
    }
    EXPECT_GT(changed, 0);
    lp_free(env, &a);
    lp_free(env, &b);
}

}  // namespace
}  // namespace zelmo::test
