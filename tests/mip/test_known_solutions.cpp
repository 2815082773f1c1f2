// MIPLIB models at their published optimal solutions: the candidate check
// accepts each solution and refuses it with one integer column moved off
// its integer value, and the fixed problem built at the solution solves to
// the known optimal objective.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "known_solution.hpp"
#include "mip_fixture.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

class KnownSolutions : public MipTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string dir() const { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

    // The solution file's values by column index; false when absent.
    bool read_solution(const std::string& model, std::vector<double>* x, double* objective) {
        return read_known_solution(env_, lp_, dir() + "solutions/" + model + ".sol", x, objective);
    }

    int check(const std::vector<double>& x) {
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        const lp_data* d = raw()->data;
        int feasible = -1;
        EXPECT_EQ(inc_check_solution(raw_env(), raw(), d->ctype, d->sos, d->indicators, d->gencons, x.data(),
                                     &feasible),
                  0);
        return feasible;
    }
};

TEST_P(KnownSolutions, CheckedAndFixedAtTheOptimum) {
    const std::string model = GetParam();
    const std::string path = dir() + model + ".mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMgetprobtype(env_, lp_), 1);
    std::vector<double> x;
    double objective = NAN;
    ASSERT_TRUE(read_solution(model, &x, &objective));
    EXPECT_EQ(check(x), 1);

    // One integer column half-way between two integers.
    const std::string t = types();
    const std::size_t j = t.find_first_of("BI");
    ASSERT_NE(j, std::string::npos);
    std::vector<double> off = x;
    off[j] += 0.5;
    EXPECT_EQ(check(off), 0);

    ASSERT_EQ(mip_chg_prob_type(raw_env(), raw(), 3, x.data()), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 3);
    ZLMLPptr fixed = reinterpret_cast<ZLMLPptr>(raw()->base);
    ASSERT_EQ(ZLMlpopt(env_, fixed), 0);
    EXPECT_EQ(ZLMgetstat(env_, fixed), ZLM_STAT_OPTIMAL);
    double value = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, fixed, &value), 0);
    EXPECT_NEAR(value, objective, 1e-6 * std::max(1.0, std::fabs(objective)));
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 1), 0);
    EXPECT_EQ(types(), t);
}

INSTANTIATE_TEST_SUITE_P(Miplib, KnownSolutions, ::testing::Values("p0033", "lseu", "egout", "flugpl", "khb05250"));

}  // namespace
}  // namespace zelmo::miptest
