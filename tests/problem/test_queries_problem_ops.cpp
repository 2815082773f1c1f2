// Whole-problem operations next to the queries: the type that follows the
// content, the +-1 equality class, the cleanup of tiny numbers, problem
// handles through a serializer (an address from caller bytes is used only
// when it is a problem of the environment), and the advanced-start rule.
#include "env/params.hpp"
#include "io/serializer.hpp"
#include "problem/problem_params.hpp"
#include "test_queries_fixture.hpp"

namespace zelmo::test {
namespace {

// Adds nothing to the fixture; it gives these tests their own suite name.
class ProblemOps : public QueryTest {};

TEST_F(ProblemOps, TypeFollowsTheContent) {
    zlmlp* lp = build(false);
    // Only the presence of the records decides.
    char ctype[8] = {'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C'};
    // The two pointers only have to be non-null. They point at single characters of a local array,
    // so nothing may read a record through them.
    auto* fake_q = reinterpret_cast<q_objective*>(&ctype[0]);
    auto* fake_qc = reinterpret_cast<qconstr_set*>(&ctype[1]);
    struct type_case {
        bool ctype, qobj, qconstrs;
        int type;
    };
    // Integer columns pick the mixed-integer variant, and quadratic constraints outrank a
    // quadratic objective: with both present and no ctype the type is kProbQcp, not kProbQp.
    const type_case cases[] = {{false, false, false, kProbLp},   {true, false, false, kProbMilp},
                               {false, true, false, kProbQp},    {true, true, false, kProbMiqp},
                               {false, true, true, kProbQcp},    {true, false, true, kProbMiqcp}};
    for (const type_case& c : cases) {
        lp->data->ctype = c.ctype ? ctype : nullptr;
        lp->q_obj = c.qobj ? fake_q : nullptr;
        lp->qconstrs = c.qconstrs ? fake_qc : nullptr;
        lp_set_type(lp);
        EXPECT_EQ(lp->probtype, c.type) << c.ctype << c.qobj << c.qconstrs;
    }
    // The borrowed addresses must be out of the problem before it is freed, since they belong to
    // this stack frame and not to the environment's memory.
    lp->data->ctype = nullptr;
    lp->q_obj = nullptr;
    lp->qconstrs = nullptr;
    free_lp(&lp);
}

TEST_F(ProblemOps, PlusMinusOneClass) {
    // Expected classes: right-hand sides (1, 0) or (-1, 0) give 1, and (0, 0) gives 2. Two nonzero
    // right-hand sides, a coefficient of size 2 or a row that is no equality give 0.
    struct class_case {
        double rhs0, rhs1;
        double coef;
        char sense;
        int cls;
    };
    // Rows x1 + x2 = rhs0 and x1 - coef x3 = rhs1.
    const class_case cases[] = {{1, 0, 1, 'E', 1}, {0, 0, 1, 'E', 2}, {1, 1, 1, 'E', 0},
                                {1, 0, 2, 'E', 0}, {1, 0, 1, 'L', 0}, {-1, 0, -1, 'E', 1}};
    for (const class_case& c : cases) {
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, "pm1");
        ASSERT_EQ(lp_addcols_core(env_, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        const double rhs[2] = {c.rhs0, c.rhs1};
        const char sense[2] = {'E', c.sense};
        ASSERT_EQ(lp_append_rows(env_, lp, 2, rhs, sense, nullptr, nullptr, 1), 0);
        const int rows[4] = {0, 0, 1, 1}, cols[4] = {0, 1, 0, 2};
        // The last entry is the negated coef, so coef 1 stores -1 and coef -1 stores +1; both
        // signs are allowed in the class.
        const double vals[4] = {1, 1, 1, -c.coef};
        ASSERT_EQ(lp_append_nz_triplets(env_, lp, 4, rows, cols, vals), 0);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        lp_pm1_reset(lp);
        lp_pm1_class(lp);
        EXPECT_EQ(lp->data->pm1_class, c.cls) << c.rhs0 << " " << c.rhs1 << " " << c.coef << " " << c.sense;
        free_lp(&lp);
    }
}

// An epsilon of 0 or -1 must leave all the planted values alone. With 1e-9 a value goes only when
// its size is strictly below the limit: 9e-10 becomes 0 while 1e-9 itself stays.
TEST_F(ProblemOps, CleanupRemovesOnlyWhatIsBelowEpsilon) {
    for (double eps : {0.0, -1.0, 1e-9}) {
        zlmlp* lp = build(false);
        lp_data* d = lp->data;
        // The tiny values are written straight into the stored arrays. That works because the
        // problem is built unscaled, so stored and caller's values are the same.
        d->lb[0] = -1e-10;
        d->obj[3] = 5e-10;
        d->matval[d->matbeg[0]] = 1e-9;      // row 0 of x1: kept, not below
        d->matval[d->matbeg[1] + 1] = 9e-10;  // row 2 of x2: removed
        ASSERT_EQ(ZLMcleanup(api(), api(lp), eps), 0);
        double v = -1;
        ASSERT_EQ(ZLMgetcoef(api(), api(lp), 0, 0, &v), 0);
        EXPECT_EQ(v, 1e-9);
        ASSERT_EQ(ZLMgetcoef(api(), api(lp), 2, 1, &v), 0);
        EXPECT_EQ(v, eps > 0 ? 0.0 : 9e-10) << eps;
        // The model has 8 nonzeros. The removed coefficient leaves the count as well, giving 7, so
        // it isn't merely stored as zero.
        EXPECT_EQ(ZLMgetnumnz(api(), api(lp)), eps > 0 ? 7 : 8);
        // The cleanup reaches bounds and objective too: the lower bound -1e-10 and the cost 5e-10
        // both become 0 under the positive epsilon.
        ASSERT_EQ(ZLMgetlb(api(), api(lp), &v, 0, 0), 0);
        EXPECT_EQ(v, eps > 0 ? 0.0 : -1e-10);
        ASSERT_EQ(ZLMgetobj(api(), api(lp), &v, 3, 3), 0);
        EXPECT_EQ(v, eps > 0 ? 0.0 : 5e-10);
        free_lp(&lp);
    }
}

TEST_F(ProblemOps, HandlesRoundTripAndForeignBytesAreRefused) {
    zlmlp* lp = build(false);
    zlmserializer* ser = nullptr;
    ASSERT_EQ(ser_create(&ser), 0);
    ASSERT_EQ(ZLMstoreLPhandle(api(), ser, api(lp)), 0);
    // The stored handle takes 16 bytes: the address comes first and bytes 8 to 15 are zero. The
    // payload pointer is used until the short load near the end, so the serializer is destroyed
    // only after that.
    ASSERT_EQ(ser_length(ser), 16);
    const auto* bytes = static_cast<const unsigned char*>(ser_payload(ser));
    for (int k = 8; k < 16; ++k) EXPECT_EQ(bytes[k], 0) << k;

    // Runs one load from raw bytes and destroys the deserializer whatever the status, so each case
    // starts from a fresh read position.
    auto load = [&](const void* data, std::int64_t len, ZLMLPptr* out) {
        zlmdeserializer* de = nullptr;
        EXPECT_EQ(deser_create(&de, len, data), 0);
        const int status = ZLMloadLPhandle(api(), de, out);
        deser_destroy(de);
        return status;
    };
    ZLMLPptr out = nullptr;
    ASSERT_EQ(load(bytes, 16, &out), 0);
    EXPECT_EQ(out, api(lp));

    // An address that is no problem of this environment is never used.
    unsigned char forged[16] = {};
    // A valid, readable address that simply isn't a problem, so the refusal can't come from the
    // address being null.
    int not_a_problem[16] = {};
    const void* addr = not_a_problem;
    std::memcpy(forged, &addr, sizeof addr);
    // Set to a real handle beforehand, so the null seen afterwards proves that a refused load
    // clears the output.
    out = api(lp);
    EXPECT_EQ(load(forged, 16, &out), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(out, nullptr);

    // A problem of another environment.
    int status = -1;
    // The other environment stays open during the load. The foreign problem is therefore alive,
    // and it is refused because it belongs elsewhere, not because it is gone.
    zlmenv* other = env_open(&status);
    ASSERT_EQ(status, 0);
    zlmlp* foreign = lp_create(other, &status, "foreign");
    const void* faddr = foreign;
    std::memcpy(forged, &faddr, sizeof faddr);
    EXPECT_EQ(load(forged, 16, &out), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(out, nullptr);
    env_close(&other);

    // A NULL handle loads as NULL; too few bytes give the deserializer's
    // status.
    std::memset(forged, 0, sizeof forged);
    // Again preset to non-null, because here the status is 0 and only the cleared output shows
    // that the null handle was delivered.
    out = api(lp);
    EXPECT_EQ(load(forged, 16, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(load(bytes, 8, &out), 0);
    EXPECT_EQ(out, nullptr);
    ser_destroy(ser);
    free_lp(&lp);
}

TEST_F(ProblemOps, AdvancedStartRule) {
    // Two basic columns and one basic row make three basics, matching the three rows of the model.
    const int cs[4] = {kBasic, kAtUpper, kAtLower, kBasic};
    const int rs[3] = {kAtLower, kBasic, kAtLower};
    struct advance_case {
        int advance;
        bool mip;
        bool keeps_basis;
    };
    // Advance values 1 and 2 keep the copied basis of an LP and 0 drops it. On a mixed-integer
    // problem even 2 drops it.
    const advance_case cases[] = {{1, false, true}, {2, false, true}, {0, false, false}, {2, true, false}};
    for (const advance_case& c : cases) {
        zlmlp* lp = build(false);
        ASSERT_EQ(lp_copy_base(env_, lp, cs, rs), 0);
        ASSERT_EQ(param_set_int(env_, kParamAdvance, c.advance), 0);
        // Only the type field changes; no integer columns are attached. It is set back to LP
        // before the problem is freed, so that the type matches the content again.
        if (c.mip) lp->probtype = kProbMilp;
        lp_start_advanced(env_, lp);
        EXPECT_EQ(lp_has_basis(lp) != 0, c.keeps_basis) << c.advance << " " << c.mip;
        lp->probtype = kProbLp;
        free_lp(&lp);
    }
}

}  // namespace
}  // namespace zelmo::test
