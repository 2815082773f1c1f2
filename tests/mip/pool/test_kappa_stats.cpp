// Condition statistics of node bases: class boundaries, sampling, the
// attention level and report, the queries' errors, the model-assistance
// findings they feed, and the sampling of a real node LP's basis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analysis.hpp"
#include "env/channel.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/model_analysis.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Exercises the statistics kept on condition numbers of node bases, mostly by writing counts
// straight into a record and reading back what the classification, queries, report and findings
// make of them. The fixture supplies an environment whose results channel is collected in a
// string, and an empty problem that a test fills with a nearly singular MIP. Records come either
// from the problem's solve state, which state_record sets up, or from a separate create call that
// the test pairs with a free. The last test solves a real node LP and samples its basis.
void append(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// The handle is the test's vector of codes. Only the code of a warning is kept, in order of
// arrival, so the test can compare the whole sequence.
int collect_code(ZLMCENVptr, const zlmdatawarning* w, void* handle) {
    static_cast<std::vector<int>*>(handle)->push_back(w->code);
    return 0;
}

class Kappa : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        // The report is written to the results channel, so out_ receives its exact text.
        chan_add_func_dest(env(), env()->channel[kChanResults], &out_, &append);
        lp_ = ZLMcreateprob(env_, &status, "kappa");
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }

    // Rows x0 + x1 = 2 and x0 + (1 + eps) x1 = 2 + eps with x2 integer: the
    // optimal basis holds x0 and x1, with a condition number near 4 / eps.
    void near_singular_mip(double eps) {
        // Subtracting the rows gives eps x1 = eps, so x0 = x1 = 1 whatever eps is. x2 appears in
        // no row; it is there to make the problem a MIP without touching the basis matrix of the
        // two rows.
        const double obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {10, 10, 3};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, "CCI", nullptr), 0);
        const double rhs[] = {2, 2 + eps};
        const char sense[] = {'E', 'E'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, 1 + eps};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    }
    // The problem's solve state, made with its kappa record.
    mipprog_kappa* state_record() {
        // Pending changes are flushed first, so the state is built on the columns and rows just
        // added. The MIP extension must exist before the solve state, which hangs from it, and is
        // made only if absent. The returned record belongs to that state; tests write to it but do
        // not free it.
        EXPECT_EQ(chg_flush(env(), lp()), 0);
        if (lp()->mip == nullptr) {
            EXPECT_EQ(mip_ext_create(env(), lp()), 0);
        }
        EXPECT_EQ(bc_state_create(env(), lp(), 0, 0, nullptr), 0);
        EXPECT_NE(lp()->mip->solve_state->bounds, nullptr);
        return mipprog_kappa_stats(lp());
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string out_;
};

TEST_F(Kappa, ClassBoundariesAndAttention) {
    // Each limit belongs to the class above it: 9.99e9 is still class 1, while 1e10 is class 2.
    // Values on both sides of 1e7, 1e10 and 1e14 are tried.
    const struct {
        double kappa;
        int cls;
    } bounds[] = {{0, 0}, {9.999999e6, 0}, {1e7, 1}, {9.99e9, 1}, {1e10, 2}, {9.99e13, 2}, {1e14, 3}, {1e37, 3}};
    for (const auto& b : bounds) EXPECT_EQ(mipprog_kappa_classify(b.kappa), b.cls) << b.kappa;
    int status = -1;
    mipprog_kappa* k = mipprog_kappa_create(env(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mipprog_kappa_count(env(), k), 0);
    // 1000 bases of which one is ill-posed: 0.001; 50 suspicious only: 0.0005.
    k->bases = 1000, k->stable = 999, k->illposed = 1;
    // An ill-posed basis counts in full, 1 / 1000 = 0.001, while a suspicious one counts a
    // hundredth: 50 / 1000 * 0.01 = 0.0005.
    EXPECT_NEAR(mipprog_kappa_attention(env(), k), 0.001, 1e-15);
    k->stable = 950, k->illposed = 0, k->suspicious = 50;
    EXPECT_NEAR(mipprog_kappa_attention(env(), k), 0.0005, 1e-15);
    EXPECT_NEAR(mipprog_kappa_frac_suspicious(env(), k), 0.05, 1e-15);
    EXPECT_EQ(mipprog_kappa_count(env(), nullptr), 0);
    mipprog_kappa_free(env(), &k);
    EXPECT_EQ(k, nullptr);
}

TEST_F(Kappa, ReportAndQualityQueries) {
    near_singular_mip(1e-6);
    double v[6];
    // No solve state exists yet, so there is no record to read. The query further down gives the
    // same error for a record that exists but has no bases.
    EXPECT_EQ(mipprog_kappa_quality(env(), lp(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), ZLMERR_NO_KAPPASTATS);
    mipprog_kappa* k = state_record();
    ASSERT_NE(k, nullptr);
    mipprog_kappa_report(env(), lp());
    EXPECT_TRUE(out_.empty()) << "no bases, no report";
    // Null outputs are allowed for the values a caller does not want.
    EXPECT_EQ(mipprog_kappa_quality(env(), lp(), &v[0], nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLMERR_NO_KAPPASTATS);
    // The counts are set by hand and must agree with each other: 999 stable and 1 ill-posed make
    // the 1000 bases, which gives the fractions 0.999 and 0.001 expected below.
    k->calls = 1000, k->bases = 1000, k->stable = 999, k->illposed = 1, k->max_kappa = 2e15;
    ASSERT_EQ(mipprog_kappa_quality(env(), lp(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_EQ(v[0], 2e15);
    EXPECT_NEAR(v[1], 0.999, 1e-15);
    EXPECT_NEAR(v[4], 0.001, 1e-15);
    EXPECT_NEAR(v[5], 0.001, 1e-15);
    mipprog_kappa_report(env(), lp());
    EXPECT_EQ(out_,
              "\nBranch-and-cut subproblem optimization:\n"
              "Max condition number:                    2.0000e+15\n"
              "Percentage (number) of stable bases:      99.90%   (999)\n"
              "Percentage (number) of suspicious bases:   0.00%   (0)\n"
              "Percentage (number) of unstable bases:     0.00%   (0)\n"
              "Percentage (number) of ill-posed bases:    0.10%   (1)\n"
              "Attention level:                         0.001000\n"
              "ZELMO encountered numerical difficulties while solving this model.\n");
    // Not a MIP any more: 3003, outputs cleared.
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_LP), 0);
    // A nonzero start value shows that the failing query really writes 0.
    v[0] = 7;
    EXPECT_EQ(mipprog_kappa_quality(env(), lp(), &v[0], nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLMERR_NOT_MIP);
    EXPECT_EQ(v[0], 0);
}

TEST_F(Kappa, ReconciliationKeepsCountsAndLargestKappa) {
    mipprog_kappa* a = mipprog_kappa_create(env(), nullptr);
    a->calls = 20, a->bases = 2, a->stable = 2, a->max_kappa = 10;
    // The clone starts from the counts of a, 20 calls and 2 stable bases, and then records 10
    // calls and one unstable basis of its own.
    mipprog_kappa* b = mipprog_kappa_clone(env(), a, nullptr);
    b->calls += 10, b->bases += 1, b->unstable += 1, b->max_kappa = 1e11;
    // The first argument is taken away from the second, leaving b with just its own work: 30 - 20
    // = 10 calls and 2 - 2 = 0 stable bases. Without this step, adding b back would count the
    // shared 20 calls twice.
    mipprog_kappa_subtract(a, b);
    EXPECT_EQ(b->calls, 10);
    EXPECT_EQ(b->stable, 0);
    mipprog_kappa_add_from(a, b);
    EXPECT_EQ(a->calls, 30);
    EXPECT_EQ(a->unstable, 1);
    // The maximum is merged by taking the larger value, not by adding.
    EXPECT_EQ(a->max_kappa, 1e11);
    mipprog_kappa* c = mipprog_kappa_create(env(), nullptr);
    c->max_kappa = 5;
    mipprog_kappa* empty = mipprog_kappa_create(env(), nullptr);
    mipprog_kappa_copy_locked(env(), c, empty);
    EXPECT_EQ(c->max_kappa, 5) << "a source that never recorded leaves the target";
    mipprog_kappa_copy_locked(env(), c, a);
    // A source with records replaces the counts of the target: 2 bases from a and 1 from b make 3.
    EXPECT_EQ(c->bases, 3);
    EXPECT_EQ(c->max_kappa, 1e11);
    for (mipprog_kappa** p : {&a, &b, &c, &empty}) mipprog_kappa_free(env(), p);
}

// The model-assistance check after a MIP solve reads the statistics of the
// solve state: one finding per class that has bases.
TEST_F(Kappa, FindingsOfModelAssistance) {
    near_singular_mip(1e-6);
    mipprog_kappa* k = state_record();
    ASSERT_NE(k, nullptr);
    k->calls = 40, k->bases = 4, k->stable = 1, k->suspicious = 1, k->unstable = 1, k->illposed = 1;
    std::vector<int> codes;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 2), 0);
    // The slot is saved and put back because codes is local to this test, whereas the environment
    // lives until TearDown.
    const cb_slot saved = env()->callbacks->analysis;
    lim_set_analysis_callback(env(), reinterpret_cast<cb_any_fn>(&collect_code), &codes);
    EXPECT_EQ(model_check_kappa(env(), lp()), 0);
    env()->callbacks->analysis = saved;
    // The stable basis produces no finding, so four occupied classes give three codes.
    EXPECT_EQ(codes, (std::vector<int>{1033, 1034, 1035}));
}

// The node LP of the MIP, solved by the dual simplex: full mode examines
// every call, sample mode calls 0, 10, 20, ...; the estimate charges no
// ticks; modes off record nothing.
TEST_F(Kappa, SamplesTheNodeLpBasis) {
    // With eps = 1e-9 the condition number is near 4e9, well above the 1e7 limit of the stable
    // class.
    near_singular_mip(1e-9);
    ASSERT_EQ(chg_flush(env(), lp()), 0);
    ASSERT_EQ(mip_node_lp_create(env(), lp()), 0);
    zlmlp* node = lp()->copy2;
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(ZLMdualopt(env_, reinterpret_cast<ZLMLPptr>(node)), 0);
    ASSERT_EQ(ZLMgetstat(env_, reinterpret_cast<ZLMLPptr>(node)), 1);
    double kappa = 0;
    ASSERT_EQ(qual_get_kappa(env(), node, &kappa), 0);
    ASSERT_GE(kappa, 1e7);
    mipprog_kappa* k = mipprog_kappa_create(env(), nullptr);
    // Mode 0 and mode -1 return different negative codes, and neither advances the call count, so
    // they do not shift later sampling.
    EXPECT_EQ(mipprog_kappa_record(env(), 0, k, node), -1);
    EXPECT_EQ(mipprog_kappa_record(env(), -1, k, node), -2);
    EXPECT_EQ(k->calls, 0);
    const std::uint64_t ticks = clk_count(clk_current(env()));
    ASSERT_EQ(mipprog_kappa_record(env(), 2, k, node), 0);
    EXPECT_EQ(clk_count(clk_current(env())), ticks);
    EXPECT_EQ(k->bases, 1);
    // The expected counter follows from the measured kappa rather than from the estimate 4 / eps,
    // so the test does not depend on the exact value.
    const std::int64_t want = kappa >= 1e14 ? k->illposed : kappa >= 1e10 ? k->unstable : k->suspicious;
    EXPECT_EQ(want, 1) << kappa;
    EXPECT_EQ(k->max_kappa, kappa);
    // The full-mode call above was call 0, so these are calls 1 to 19. Skipped calls still advance
    // the count, which makes 20 calls but only one more examined basis.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(mipprog_kappa_record(env(), 1, k, node), 0);
    EXPECT_EQ(k->calls, 20);
    EXPECT_EQ(k->bases, 2) << "sample mode examined call 10 only";
    // Without a factorization the estimate fails: the call is not counted.
    mipprog_kappa* s = mipprog_kappa_create(env(), nullptr);
    // The MIP itself was never solved, only its node LP, so it has no factors. The fresh record
    // stands at call 0, which sample mode examines, so the estimate is really attempted.
    EXPECT_EQ(mipprog_kappa_record(env(), 1, s, lp()), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(s->calls, 0);
    mipprog_kappa_free(env(), &s);
    mipprog_kappa_free(env(), &k);
}

}  // namespace
}  // namespace zelmo
