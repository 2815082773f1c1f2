// Bad arguments to the entries that take quadratic data or analysis
// arguments: NaN and infinite numbers, negative counts, missing arrays,
// reversed ranges and unknown solution codes. Each is refused with its
// code by the stub (or the entry) before any work, at every data-check
// setting, and leaves the problem as it was: no quadratic data stored, no
// solve run.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "zelmo/zelmo.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// x + y >= 3 and x + y <= 1 over [0, 10]^2: infeasible, so every conflict
// and relaxation entry has real work to do if it lets a bad argument in.
class EdgeChecks : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        lp_ = ZLMcreateprob(env_, &st, "edge");
        ASSERT_EQ(st, 0);
        const double obj[] = {1, 1}, rhs[] = {3, 1}, val[] = {1, 1, 1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
        const char sense[] = {'G', 'L'};
        const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

using call_fn = std::function<int(ZLMENVptr, ZLMLPptr)>;

struct edge_case {
    const char* name;
    call_fn prepare;  // may be empty: run before the bad call, must succeed
    call_fn call;
    int want;
};

// One group of the conflict and relaxation entries' group arguments.
const double kPref[] = {1.0}, kNanPref[] = {kNan};
const int kGrpBeg[] = {0}, kGrpInd[] = {0};
const long long kGrpBegL[] = {0};
const char kGrpType[] = {ZLM_CON_LINEAR};

int refine(ZLMENVptr env, ZLMLPptr lp) { return ZLMrefineconflict(env, lp, nullptr, nullptr); }
int solve(ZLMENVptr env, ZLMLPptr lp) {
    // A feasible bound pair, so the quality calls have a solution to read.
    const int idx[] = {1};
    const double rhs[] = {4};
    if (int rc = ZLMchgrhs(env, lp, 1, idx, rhs); rc != 0) return rc;
    return ZLMprimopt(env, lp);
}

const edge_case kCases[] = {
    // Quadratic constraints.
    {"addqconstr NaN quadratic coefficient", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const int r[] = {0}, c[] = {0};
         const double q[] = {kNan};
         return ZLMaddqconstr(e, lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, c, q, nullptr);
     }, ZLMERR_NAN},
    {"addqconstr NaN rhs", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const int r[] = {0}, c[] = {0};
         const double q[] = {1};
         return ZLMaddqconstr(e, lp, 0, 1, kNan, 'L', nullptr, nullptr, r, c, q, nullptr);
     }, ZLMERR_NAN},
    {"addqconstr infinite linear coefficient", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const int li[] = {0}, r[] = {0}, c[] = {0};
         const double lv[] = {-kInf}, q[] = {1};
         return ZLMaddqconstr(e, lp, 1, 1, 1.0, 'L', li, lv, r, c, q, nullptr);
     }, ZLMERR_DBL_MAX},
    {"addqconstr negative count", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const int r[] = {0}, c[] = {0};
         const double q[] = {1};
         return ZLMaddqconstr(e, lp, -1, 1, 1.0, 'L', nullptr, nullptr, r, c, q, nullptr);
     }, ZLMERR_BAD_ARGUMENT},
    {"addqconstr NULL quadratic values", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const int r[] = {0}, c[] = {0};
         return ZLMaddqconstr(e, lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, c, nullptr, nullptr);
     }, ZLMERR_NULL_POINTER},
    // The quadratic objective.
    {"chgqpcoef NaN", {}, [](ZLMENVptr e, ZLMLPptr lp) { return ZLMchgqpcoef(e, lp, 0, 1, kNan); }, ZLMERR_NAN},
    {"chgqpcoef infinite", {}, [](ZLMENVptr e, ZLMLPptr lp) { return ZLMLchgqpcoef(e, lp, 0, 0, kInf); },
     ZLMERR_DBL_MAX},
    {"copyqpsep NaN", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const double q[] = {1, kNan};
         return ZLMcopyqpsep(e, lp, q);
     }, ZLMERR_NAN},
    {"copyquad NaN", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
         const double val[] = {2, kNan};
         return ZLMcopyquad(e, lp, beg, cnt, ind, val);
     }, ZLMERR_NAN},
    {"large-width copyquad NaN", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const ZLMCNT beg[] = {0, 1};
         const int cnt[] = {1, 1}, ind[] = {0, 1};
         const double val[] = {kNan, 2};
         return ZLMLcopyquad(e, lp, beg, cnt, ind, val);
     }, ZLMERR_NAN},
    // The conflict refiner.
    {"refineconflictext negative group count", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMrefineconflictext(e, lp, -1, 1, kPref, kGrpBeg, kGrpInd, kGrpType);
     }, ZLMERR_BAD_ARGUMENT},
    {"refineconflictext negative member count", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMrefineconflictext(e, lp, 1, -1, kPref, kGrpBeg, kGrpInd, kGrpType);
     }, ZLMERR_BAD_ARGUMENT},
    {"refineconflictext NaN preference", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMLrefineconflictext(e, lp, 1, 1, kNanPref, kGrpBegL, kGrpInd, kGrpType);
     }, ZLMERR_NAN},
    {"refineconflictext NULL types", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMrefineconflictext(e, lp, 1, 1, kPref, kGrpBeg, kGrpInd, nullptr);
     }, ZLMERR_NULL_POINTER},
    {"refinemipstartconflictext negative group count", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMrefinemipstartconflictext(e, lp, 0, -1, 1, kPref, kGrpBeg, kGrpInd, kGrpType);
     }, ZLMERR_BAD_ARGUMENT},
    {"getconflictext NULL array", refine, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMgetconflictext(e, lp, nullptr, 0, 1);
     }, ZLMERR_NULL_POINTER},
    {"getconflictext reversed range", refine, [](ZLMENVptr e, ZLMLPptr lp) {
         int stat[2] = {-7, -7};
         return ZLMgetconflictext(e, lp, stat, 1, -1);
     }, ZLMERR_INDEX_RANGE},
    // The feasibility relaxation.
    {"feasopt NaN rhs preference", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const double rhs[] = {1, kNan};
         return ZLMfeasopt(e, lp, rhs, nullptr, nullptr, nullptr);
     }, ZLMERR_NAN},
    {"feasopt infinite bound preference", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         const double ub[] = {kInf, 1};
         return ZLMEfeasopt(e, lp, nullptr, nullptr, nullptr, ub, nullptr);
     }, ZLMERR_DBL_MAX},
    {"feasoptext NULL types", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMfeasoptext(e, lp, 1, 1, kPref, kGrpBeg, kGrpInd, nullptr);
     }, ZLMERR_NULL_POINTER},
    {"feasoptext NULL preferences", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMfeasoptext(e, lp, 1, 1, nullptr, kGrpBeg, kGrpInd, kGrpType);
     }, ZLMERR_NULL_POINTER},
    {"feasoptext negative count", {}, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMfeasoptext(e, lp, -2, 1, kPref, kGrpBeg, kGrpInd, kGrpType);
     }, ZLMERR_BAD_ARGUMENT},
    // Solution quality.
    {"getqualitymetrics unknown solution", solve, [](ZLMENVptr e, ZLMLPptr lp) {
         double d[26];
         int f[10];
         return ZLMEgetqualitymetrics(e, lp, 77, d, f);
     }, ZLMERR_BAD_ARGUMENT},
    {"showquality unknown solution", solve, [](ZLMENVptr e, ZLMLPptr lp) {
         return ZLMEshowquality(e, lp, -9);
     }, ZLMERR_BAD_ARGUMENT},
};

TEST_F(EdgeChecks, BadArgumentsAreRefusedBeforeAnyWork) {
    for (int datacheck : {0, 1}) {
        for (const edge_case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << ", data check " << datacheck);
            TearDown();
            SetUp();
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, datacheck), 0);
            if (c.prepare) {
                ASSERT_EQ(c.prepare(env_, lp_), 0);
            }
            const int stat = ZLMgetstat(env_, lp_);
            EXPECT_EQ(c.call(env_, lp_), c.want);
            // Nothing stored, nothing solved.
            EXPECT_EQ(ZLMgetnumqconstrs(env_, lp_), 0);
            EXPECT_EQ(ZLMgetnumqpnz(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), stat);
        }
    }
}

}  // namespace
