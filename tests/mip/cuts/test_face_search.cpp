// The search of the root LP's optimal face for a less fractional vertex:
// on MIPLIB 3 root relaxations it never leaves more fractional 0/1
// columns, keeps the optimum and the settings, and repeats exactly from
// the same seed whatever the environment's generator drew in between; a
// relaxation with only 9 fractional columns is left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/cuts/lp_postprocess.hpp"
#include "mip/miplib_search.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Carries one solve's results from run_model to the tests: the objective and fractional count on
// both sides of the search, and the basis it ends with. run_model fills it in an environment of
// its own, so two runs share no state and can be compared field by field. ok stays false unless
// the model loads, the dual simplex reaches an optimum, and the search returns 0 with the LP still
// optimal.
struct face_run {
    bool ok = false;
    double before_obj = 0, after_obj = 0;
    int before = 0, after = 0;
    std::vector<int> cstat, rstat;
};

// Counts by the current bounds: a non-continuous column qualifies if its range is under 1.5 wide
// and its value is more than 1e-5 from both ends. In [0, 1], 0.5 counts and 0.000001 does not; a
// column in [0, 3] is skipped whatever its value.
int fractional01(ZLMENVptr env, ZLMLPptr lp, const std::string& ctype) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(n), lb(n), ub(n);
    ZLMgetx(env, lp, x.data(), 0, n - 1);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    int k = 0;
    for (int j = 0; j < n; ++j)
        if (ctype[j] != 'C' && ub[j] - lb[j] < 1.5 && x[j] > lb[j] + 1e-5 && x[j] < ub[j] - 1e-5) ++k;
    return k;
}

// The model's LP relaxation solved by the dual simplex, then the search;
// draws > 0 takes that many values of the environment's generator first.
face_run run_model(const std::string& name, int draws, long fail_after = 0) {
    face_run out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "face");
    const std::string path = miptest::miplib_dir() + name + ".mps.gz";
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0) {
        const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
        std::string ctype(static_cast<std::size_t>(n), 'C');
        // The types are read before the problem becomes an LP, because both the counts and
        // face_search need them afterwards.
        ZLMgetctype(env, lp, ctype.data(), 0, n - 1);
        ZLMchgprobtype(env, lp, ZLMPROB_LP);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        if (ZLMdualopt(env, lp) == 0 && ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL) {
            ZLMgetobjval(env, lp, &out.before_obj);
            out.before = fractional01(env, lp, ctype);
            zlmenv* e = reinterpret_cast<zlmenv*>(env);
            // Moves the generator's state on, so a search that depended on it could end at a
            // different basis than a run with no draws.
            for (int k = 0; k < draws; ++k) (void)rand_next_double(e);
            const int preind = param_int(e, ZLM_PARAM_PREIND), advind = param_int(e, ZLM_PARAM_ADVIND);
            const std::int64_t itlim = param_long(e, ZLM_PARAM_ITLIM);
            const double dettilim = param_dbl(e, ZLM_PARAM_DETTILIM);
            // Armed around the search alone, so loading, solving and the queries below run without
            // injected failures.
            mem_fault_inject_after(fail_after);
            const int rc = face_search(e, nullptr, reinterpret_cast<zlmlp*>(lp), ctype.c_str());
            mem_fault_inject_after(0);
            // With a failure armed, 0 is accepted too, since the search may finish before reaching
            // that allocation.
            if (fail_after == 0) EXPECT_EQ(rc, 0) << name;
            else EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
            // These checks also run after a failed search, which is what the allocation test
            // relies on.
            EXPECT_EQ(param_int(e, ZLM_PARAM_PREIND), preind);
            EXPECT_EQ(param_int(e, ZLM_PARAM_ADVIND), advind);
            EXPECT_EQ(param_long(e, ZLM_PARAM_ITLIM), itlim);
            EXPECT_EQ(param_dbl(e, ZLM_PARAM_DETTILIM), dettilim);
            out.ok = rc == 0 && ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL;
            ZLMgetobjval(env, lp, &out.after_obj);
            out.after = fractional01(env, lp, ctype);
            out.cstat.resize(n);
            out.rstat.resize(m);
            ZLMgetbase(env, lp, out.cstat.data(), out.rstat.data());
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

TEST(FaceSearch, KeepsTheOptimumNeverAddsFractionsAndRepeatsFromItsSeed) {
    const std::vector<miptest::miplib_model> known =
        miptest::miplib_models({"p0201", "misc03", "stein27", "mod008", "lseu", "p0282", "enigma", "misc06"});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int improved = 0;
    for (const miptest::miplib_model& km : known) {
        SCOPED_TRACE(km.name);
        const face_run a = run_model(km.name, 0);
        ASSERT_TRUE(a.ok);
        // The tolerance grows with the objective: at 999 it is 0.001.
        EXPECT_NEAR(a.after_obj, a.before_obj, 1e-6 * (1.0 + std::fabs(a.before_obj)));
        EXPECT_LE(a.after, a.before);
        if (a.after < a.before) ++improved;
        const face_run b = run_model(km.name, 17);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(a.after, b.after);
        // Equal counts could come from different vertices, so the bases are compared as well.
        EXPECT_EQ(a.cstat, b.cstat);
        EXPECT_EQ(a.rstat, b.rstat);
    }
    // Each model may keep its count, so without this a search that did nothing would pass.
    EXPECT_GT(improved, 0);
}

// An allocation failing anywhere answers 1001 or succeeds, with every
// setting back where it was.
TEST(FaceSearch, AllocationFailuresRestoreTheSettings) {
    if (miptest::miplib_models({"p0201"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // Starts at 1 because 0 means no injection, then samples every seventh allocation up to 295.
    // The result is dropped, as the checks are inside run_model.
    for (long n = 1; n < 300; n += 7) {
        SCOPED_TRACE(n);
        (void)run_model("p0201", 0, n);
    }
}

// max sum x_j with 2 x_j <= 1: nine columns at 0.5, a vertex the search
// leaves alone.
TEST(FaceSearch, NineFractionalColumnsAreLeftAlone) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "nine");
    const int n = 9;
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    // Row j holds the single entry 2 in column j, so &j and &two serve as arrays of length one.
    for (int j = 0; j < n; ++j) {
        const double two = 2.0, one = 1.0;
        const char sense = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 1, &one, &sense, &beg, &j, &two, nullptr, nullptr), 0);
    }
    // Maximizing pushes each column up to its row's limit of 0.5; minimizing would leave them all
    // at 0, with nothing fractional.
    ZLMchgobjsen(env, lp, ZLM_MAX);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    std::vector<int> c0(n), r0(n), c1(n), r1(n);
    ASSERT_EQ(ZLMgetbase(env, lp, c0.data(), r0.data()), 0);
    // The columns were created without types, so this string is what makes them count as 0/1.
    const std::string ctype(n, 'B');
    ASSERT_EQ(face_search(reinterpret_cast<zlmenv*>(env), nullptr, reinterpret_cast<zlmlp*>(lp), ctype.c_str()), 0);
    ASSERT_EQ(ZLMgetbase(env, lp, c1.data(), r1.data()), 0);
    // An unchanged basis shows the vertex was not moved, which the count of 9 alone would not.
    EXPECT_EQ(c0, c1);
    EXPECT_EQ(r0, r1);
    EXPECT_EQ(fractional01(env, lp, ctype), 9);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo
