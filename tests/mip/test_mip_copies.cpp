// Continuous copies of a MIP: integer-bound rounding in the fixed copy and
// the node LP, problem-type changes that free or keep the right data, fixed
// problems built from given values and solved, and clones that carry all
// MIP data.
#include <cmath>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip_fixture.hpp"
#include "problem/change_cache.hpp"
#include "qp/qp.hpp"

namespace zelmo::miptest {
namespace {

std::vector<double> lb_of(const zlmlp* lp) { return {lp->data->lb, lp->data->lb + lp->data->ncols}; }
std::vector<double> ub_of(const zlmlp* lp) { return {lp->data->ub, lp->data->ub + lp->data->ncols}; }

class MipCopies : public MipTest {
protected:
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(MipCopies, FixedCopyAndNodeLpRoundIntegerBounds) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "round");
    const double lb[] = {0.2, -ZLM_INFBOUND, 0, 2.5, 2.5, 0, 1};
    const double ub[] = {4.99999999, 3, 6.5, 9, 9, 7, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp, 7, nullptr, lb, ub, "IIISNBB", nullptr), 0);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    ASSERT_EQ(chg_flush(raw_env(), p), 0);
    const std::string warning = "Warning:  Non-integral bounds for integer variables rounded.\n";

    ASSERT_EQ(mip_fixed_copy_create(raw_env(), p), 0);
    ASSERT_NE(p->base, nullptr);
    EXPECT_EQ(lb_of(p->base), (std::vector<double>{1, -ZLM_INFBOUND, 0, 2.5, 3, 0, 1}));
    EXPECT_EQ(ub_of(p->base), (std::vector<double>{5, 3, 6, 9, 9, 1, 1}));
    EXPECT_EQ(count(warnings_, warning), 1);

    ASSERT_EQ(mip_node_lp_create(raw_env(), p), 0);
    ASSERT_NE(p->copy2, nullptr);
    EXPECT_EQ(lb_of(p->copy2), (std::vector<double>{1, -ZLM_INFBOUND, 0, 2.5, 3, 0, 1}));
    EXPECT_EQ(ub_of(p->copy2), (std::vector<double>{5, 3, 6, 9, 9, 7, 1})) << "binary bounds stay in the node LP";
    EXPECT_EQ(p->copy2->probtype, 4);
    EXPECT_EQ(count(warnings_, warning), 2);
    // The problem itself is untouched.
    EXPECT_EQ(lb_of(p), (std::vector<double>(lb, lb + 7)));
    ZLMfreeprob(env_, &lp);
}

// (from, to): the status, the type after, and what must be there.
TEST_F(MipCopies, TypeChangesFreeOrKeepTheirData) {
    struct change {
        int to;
        int status;
        int after;
        bool ctype, q, sos;
    };
    const int beg[] = {0}, ind[] = {0, 1};
    const double wt[] = {1, 2};
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "SICC"), 0);
    ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, "1", beg, ind, wt, nullptr), 0);
    const change steps[] = {
        {7, 0, 7, true, true, true},     // MILP -> MIQP: an empty Q, integer data kept
        {1, 0, 1, true, false, true},    // MIQP -> MILP: Q freed
        {5, 0, 5, false, true, false},   // -> QP: integer data dropped
        {3, 1024, 5, false, true, false},
        {8, 1029, 5, false, true, false},
        {7, 0, 7, true, true, false},    // QP -> MIQP: all continuous, Q kept
        {8, 1217, 7, true, true, false}, // no solution to fix at
        {0, 0, 0, false, false, false},  // everything quadratic and integer gone
        {4, 1022, 0, false, false, false},
        {9, 1022, 0, false, false, false},
        {12, 1022, 0, false, false, false},
        {13, 9019, 0, false, false, false},
    };
    for (const change& c : steps) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(ZLMchgprobtype(env_, lp_, c.to), c.status);
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), c.after);
        EXPECT_EQ(raw()->data->ctype != nullptr, c.ctype);
        EXPECT_EQ(raw()->q_obj != nullptr, c.q);
        EXPECT_EQ(ZLMgetnumsos(env_, lp_) > 0, c.sos);
    }
    // The semi-continuous lower bound was reset when the types went.
    EXPECT_EQ(lower(), (std::vector<double>{0, 1, 1, 1}));
    EXPECT_EQ(ZLMchgprobtypesolnpool(env_, lp_, 13, -1), 1022);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 1), 0);
    EXPECT_EQ(ZLMchgprobtypesolnpool(env_, lp_, 3, -1), 1217);
    EXPECT_EQ(ZLMchgprobtypesolnpool(env_, lp_, 1, 0), 1022);
}

// A small MIP fixed at given values and solved:
//   min x0 + 2 x1 + 3 x2 + x3,  x0 + x1 + x2 + x3 >= 4,
//   x0 integer [0, 5], x1 binary, x2 semi-continuous in {0} or [2, 10],
//   x3 continuous [0, 10]; indicator x1 = 1 -> x3 <= 0.5.
class FixedProblem : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        int status = 0;
        mip_ = ZLMcreateprob(env_, &status, "fixed");
        const double obj[] = {1, 2, 3, 1}, lb[] = {0, 0, 2, 0}, ub[] = {5, 1, 10, 10};
        ASSERT_EQ(ZLMnewcols(env_, mip_, 4, obj, lb, ub, "IBSC", nullptr), 0);
        const double rhs[] = {4};
        const char sense[] = {'G'};
        const int beg[] = {0}, ind[] = {0, 1, 2, 3};
        const double val[] = {1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, mip_, 0, 1, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const int ind3[] = {3};
        const double one[] = {1};
        ASSERT_EQ(ZLMaddindconstr(env_, mip_, 1, 0, 1, 0.5, 'L', ind3, one, nullptr), 0);
    }
    void TearDown() override {
        if (mip_ != nullptr) ZLMfreeprob(env_, &mip_);
        MipTest::TearDown();
    }

    // Fixes at x, solves the fixed copy and returns its objective.
    double fix_and_solve(const std::vector<double>& x) {
        zlmlp* p = reinterpret_cast<zlmlp*>(mip_);
        EXPECT_EQ(mip_chg_prob_type(raw_env(), p, 3, x.data()), 0);
        EXPECT_EQ(ZLMgetprobtype(env_, mip_), 3);
        if (p->base == nullptr) return NAN;
        ZLMLPptr copy = reinterpret_cast<ZLMLPptr>(p->base);
        EXPECT_EQ(ZLMgetprobtype(env_, copy), 0);
        EXPECT_EQ(p->base->data->ctype, nullptr);
        EXPECT_EQ(ZLMlpopt(env_, copy), 0);
        double obj = NAN;
        EXPECT_EQ(ZLMgetobjval(env_, copy, &obj), 0);
        return obj;
    }

    ZLMLPptr mip_ = nullptr;
};

TEST_F(FixedProblem, BuiltFromGivenValuesAndSolved) {
    // x0 = 1 and x1 = 0 fixed; x2 is on, so it stays free in [0, 10]; the
    // rest is min 3 x2 + x3 with x2 + x3 >= 3: x3 = 3.
    EXPECT_NEAR(fix_and_solve({1, 0, 2, 1}), 4.0, 1e-9);
    const zlmlp* base = reinterpret_cast<zlmlp*>(mip_)->base;
    EXPECT_EQ(lb_of(base), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(ub_of(base), (std::vector<double>{1, 0, 10, 10}));
    // Fixing again rebuilds from the new values and keeps type 3. With x1
    // at 1 the indicator becomes the row x3 <= 0.5: x3 = 0.5, x2 = 1.5.
    EXPECT_NEAR(fix_and_solve({1, 1, 2, 0}), 1 + 2 + 4.5 + 0.5, 1e-9);
    // An off semi-continuous column is fixed at 0.
    EXPECT_NEAR(fix_and_solve({4, 0, 0, 0}), 4.0, 1e-9);
    EXPECT_EQ(ub_of(reinterpret_cast<zlmlp*>(mip_)->base)[2], 0.0);
    // Modifications are refused on a fixed problem; back to the MILP, the
    // original data are intact.
    const int j = 0;
    EXPECT_EQ(ZLMchgctype(env_, mip_, 1, &j, "C"), 1023);
    ASSERT_EQ(ZLMchgprobtype(env_, mip_, 1), 0);
    EXPECT_EQ(types(mip_), "IBSC");
    EXPECT_EQ(lower(mip_), (std::vector<double>{0, 0, 2, 0}));
    EXPECT_EQ(ZLMgetnumindconstrs(env_, mip_), 1);
    EXPECT_EQ(reinterpret_cast<zlmlp*>(mip_)->base, nullptr);
}

TEST_F(FixedProblem, WithoutValuesThereIsNoSolution) {
    EXPECT_EQ(ZLMchgprobtype(env_, mip_, 3), 1217);
    EXPECT_EQ(ZLMgetprobtype(env_, mip_), 1);
    EXPECT_EQ(reinterpret_cast<zlmlp*>(mip_)->base, nullptr);
}

// ---------------------------------------------------------------- clones

TEST_F(MipCopies, CloneOfAMipCarriesItsMipData) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "BISN"), 0);
    const int beg[] = {0, 2}, ind[] = {0, 1, 2, 3};
    const double wt[] = {1, 2, 3, 4};
    const char* sosnames[] = {"first", "second"};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 2, 4, "12", beg, ind, wt, sosnames), 0);
    const int lin[] = {2};
    const double lv[] = {2};
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 0, 1, 1, 3, 'G', lin, lv, "ind"), 0);
    int status = -1;
    ZLMLPptr clone = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ZLMgetprobtype(env_, clone), ZLMgetprobtype(env_, lp_));
    EXPECT_EQ(types(clone), types());
    EXPECT_EQ(lower(clone), lower());
    for (auto count : {ZLMgetnumint, ZLMgetnumbin, ZLMgetnumsemicont, ZLMgetnumsemiint, ZLMgetnumsos,
                       ZLMgetnumindconstrs})
        EXPECT_EQ(count(env_, clone), count(env_, lp_));
    auto sets = [&](ZLMLPptr lp) {
        int nz = 0, surplus = 0, b[2], i[4];
        char t[2];
        double w[4];
        EXPECT_EQ(ZLMgetsos(env_, lp, &nz, t, b, i, w, 4, &surplus, 0, 1), 0);
        std::vector<char*> nm(2);
        char store[32];
        EXPECT_EQ(ZLMgetsosname(env_, lp, nm.data(), store, 32, &surplus, 0, 1), 0);
        return std::string(t, 2) + std::to_string(b[1]) + std::to_string(i[3]) + std::to_string(w[3]) + nm[0] +
               nm[1];
    };
    EXPECT_EQ(sets(clone), sets(lp_));
    auto indicator = [&](ZLMLPptr lp) {
        int var = -1, comp = -1, nz = 0, surplus = 0, li[1];
        double rhs = 0, lval[1];
        char sense = 0;
        EXPECT_EQ(ZLMgetindconstr(env_, lp, &var, &comp, &nz, &rhs, &sense, li, lval, 1, &surplus, 0), 0);
        return std::to_string(var) + std::to_string(comp) + std::to_string(rhs) + sense + std::to_string(li[0]) +
               std::to_string(lval[0]);
    };
    EXPECT_EQ(indicator(clone), indicator(lp_));
    // The clone is independent of the original.
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 0), 0);
    EXPECT_EQ(types(clone), "BISN");
    EXPECT_EQ(ZLMgetnumsos(env_, clone), 2);
    ZLMfreeprob(env_, &clone);
}

TEST_F(MipCopies, CloneOfAQuadraticMipKeepsItsType) {
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 7), 0);
    int status = -1;
    ZLMLPptr clone = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ZLMgetprobtype(env_, clone), 7);
    EXPECT_NE(reinterpret_cast<zlmlp*>(clone)->q_obj, nullptr);
    ZLMfreeprob(env_, &clone);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// A quadratic MIP: the node LP is a node QP holding the objective, and the
// fixed problem is a fixed MIQP whose copy is a QP.
TEST_F(MipCopies, QuadraticMipCopiesKeepTheirObjective) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IICC"), 0);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 7), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mip_node_lp_create(raw_env(), raw()), 0);
    EXPECT_EQ(raw()->copy2->probtype, 9);
    EXPECT_NE(raw()->copy2->q_obj, nullptr);
    const double x[] = {2, 3, 1, 1};
    ASSERT_EQ(mip_chg_prob_type(raw_env(), raw(), 8, x), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 8);
    EXPECT_EQ(raw()->base->probtype, 5);
    EXPECT_NE(raw()->base->q_obj, nullptr);
    EXPECT_EQ(lb_of(raw()->base), (std::vector<double>{2, 3, 1, 1}));
    EXPECT_EQ(mip_chg_prob_type(raw_env(), raw(), 3, x), 1024);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 7), 0);
    EXPECT_EQ(raw()->base, nullptr);
}

}  // namespace
}  // namespace zelmo::miptest
