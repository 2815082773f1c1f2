// The conflict of one MIP start: the refiner sees a problem holding that
// start alone, at the level the refinement gives it, under its MIP-start
// algorithm; afterwards the caller's starts and both settings are back,
// also when the refiner fails. A double stands in for the refiner and, in
// one test, runs the deletion filter the refiner's MIP-start algorithm
// runs: subsets of the start judged by check-only start processing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "mip/miplib_search.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// What the double saw.
struct seen_record {
    int starts = -1, level = -1, alg = -1, adv = -1;
    std::vector<int> ind;
    std::vector<double> val;
    std::vector<int> verdicts;  // MIP statuses of the subset tests
    int fail_with = 0;          // the double's result
    bool filter = false;        // run the deletion filter
} seen;

void read_start0(zlmenv* env, zlmlp* lp, std::vector<int>* ind, std::vector<double>* val, int* level) {
    const int n = lp->data->ncols;
    ind->assign(static_cast<std::size_t>(n), 0);
    val->assign(static_cast<std::size_t>(n), 0.0);
    std::int64_t nz = 0, beg = 0, surplus = 0;
    ASSERT_EQ(mst_get(env, lp, &nz, &beg, ind->data(), val->data(), level, n, &surplus, 0, 0), 0);
    ind->resize(static_cast<std::size_t>(nz));
    val->resize(static_cast<std::size_t>(nz));
}

// Whether the entries in `keep` alone define a solution, by the check-only
// start processing of a MIP optimization.
bool subset_defines_solution(zlmenv* env, zlmlp* lp, const std::vector<int>& ind, const std::vector<double>& val,
                             const std::vector<bool>& keep, int level) {
    std::vector<int> si;
    std::vector<double> sv;
    for (std::size_t k = 0; k < ind.size(); ++k) {
        if (!keep[k]) continue;
        si.push_back(ind[k]);
        sv.push_back(val[k]);
    }
    const int n = mst_get_num(env, lp, nullptr);
    if (n > 0) {
        EXPECT_EQ(mst_del_range(env, lp, 0, n - 1), 0);
    }
    const std::int64_t beg = 0;
    EXPECT_EQ(mst_add(env, lp, 1, static_cast<std::int64_t>(si.size()), &beg, si.data(), sv.data(), &level, nullptr),
              0);
    mst_set_check_only(mst_of(lp), 1);
    param_store_int_unchecked(env, ZLM_PARAM_ADVIND, 1);
    EXPECT_EQ(lpopt_drive_mip(env, lp, nullptr), 0);
    seen.verdicts.push_back(lp->status);
    return lp->status == ZLMMIP_SOL_LIM;
}

int refiner_double(zlmenv* env, zlmlp* lp, int* rows_p, int* cols_p) {
    seen.starts = mst_get_num(env, lp, nullptr);
    seen.alg = param_int(env, ZLM_PARAM_CONFLICTALG);
    seen.adv = param_int(env, ZLM_PARAM_ADVIND);
    read_start0(env, lp, &seen.ind, &seen.val, &seen.level);
    if (seen.filter) {
        // Drop each entry in turn; an entry stays in the conflict when the
        // start without it defines a solution.
        std::vector<bool> keep(seen.ind.size(), true);
        if (subset_defines_solution(env, lp, seen.ind, seen.val, keep, seen.level)) return ZLMERR_NO_CONFLICT;
        for (std::size_t k = 0; k < keep.size(); ++k) {
            keep[k] = false;
            if (subset_defines_solution(env, lp, seen.ind, seen.val, keep, seen.level)) keep[k] = true;
        }
        *rows_p = 0;
        *cols_p = 0;
        for (bool k : keep) *cols_p += k ? 1 : 0;
    } else {
        // A refiner that leaves junk behind: the refinement still puts the
        // caller's starts back.
        const std::int64_t beg = 0;
        const int junk_ind[] = {0};
        const double junk_val[] = {42};
        EXPECT_EQ(mst_add(env, lp, 1, 1, &beg, junk_ind, junk_val, nullptr, nullptr), 0);
        ZLMsetintparam(reinterpret_cast<ZLMENVptr>(env), ZLM_PARAM_CONFLICTALG, 2);
    }
    return seen.fail_with;
}

int group_double(zlmenv* env, zlmlp* lp, std::int64_t, std::int64_t, const double*, const std::int64_t*, const int*,
                 const char*) {
    int rows = 0, cols = 0;
    return refiner_double(env, lp, &rows, &cols);
}

class MipStartRefine : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_NE(env_, nullptr);
        lp_ = ZLMcreateprob(env_, &status, "refine");
        // min -5 x0 - 4 x1 - 3 x2 - y, x0 x1 binary, x2 integer in [0,3],
        // y in [0,2.5]; 2 x0 + 3 x1 + x2 + y <= 5 and x0 + x1 + x2 <= 3.
        const double obj[] = {-5, -4, -3, -1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 3, 2.5};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, "BBIC", nullptr), 0);
        const double rhs[] = {5, 3};
        const int beg[] = {0, 4}, ind[] = {0, 1, 2, 3, 0, 1, 2};
        const double val[] = {2, 3, 1, 1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 7, rhs, "LL", beg, ind, val, nullptr, nullptr), 0);
        real_ = mst_conflict_refiner;
        mst_conflict_refiner = {refiner_double, group_double};
        seen = seen_record{};
    }
    void TearDown() override {
        mst_conflict_refiner = real_;
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    void add_start(std::vector<int> ind, std::vector<double> val, int level) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), &level,
                                  nullptr),
                  0);
    }
    // Every start: its entries and level, as the caller reads them.
    std::string starts() {
        const int m = ZLMgetnummipstarts(env_, lp_);
        if (m == 0) return "none";
        int nz = 0, surplus = 0;
        std::vector<int> beg(m), ind(32), eff(m);
        std::vector<double> val(32);
        EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, beg.data(), ind.data(), val.data(), eff.data(), 32, &surplus, 0,
                                  m - 1),
                  0);
        beg.push_back(nz);
        std::string out;
        for (int i = 0; i < m; ++i) {
            out += "[" + std::to_string(eff[i]) + ":";
            for (int k = beg[i]; k < beg[i + 1]; ++k) out += " " + std::to_string(ind[k]) + "=" + std::to_string(val[k]);
            out += "]";
        }
        return out;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mst_refiner real_{};
};

// The copy's level: an automatic start is repaired first and solved fixed
// later, a check becomes a fixed solve, anything else is kept.
TEST_F(MipStartRefine, RefinerSeesOneStartAtTheCopiedLevel) {
    add_start({0, 1}, {1, 0}, ZLM_MIPSTART_AUTO);
    add_start({2}, {1}, ZLM_MIPSTART_NOCHECK);
    add_start({0, 2}, {0, 3}, ZLM_MIPSTART_AUTO);
    add_start({1}, {1}, ZLM_MIPSTART_CHECKFEAS);
    add_start({3}, {2}, ZLM_MIPSTART_SOLVEMIP);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 2), 0);
    const std::string before = starts();
    struct test_case {
        int start;
        int level;
        std::vector<int> ind;
    } cases[] = {{0, ZLM_MIPSTART_REPAIR, {0, 1}},      {1, ZLM_MIPSTART_NOCHECK, {2}},
                 {2, ZLM_MIPSTART_SOLVEFIXED, {0, 2}},  {3, ZLM_MIPSTART_SOLVEFIXED, {1}},
                 {4, ZLM_MIPSTART_SOLVEMIP, {3}}};
    for (const test_case& c : cases) {
        for (bool groups : {false, true}) {
            SCOPED_TRACE(std::to_string(c.start) + (groups ? " groups" : " plain"));
            seen = seen_record{};
            int rows = -1, cols = -1;
            const int rc = groups ? ZLMrefinemipstartconflictext(env_, lp_, c.start, 0, 0, nullptr, nullptr, nullptr,
                                                                 nullptr)
                                  : ZLMrefinemipstartconflict(env_, lp_, c.start, &rows, &cols);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(seen.starts, 1);
            EXPECT_EQ(seen.level, c.level);
            EXPECT_EQ(seen.ind, c.ind);
            EXPECT_EQ(seen.alg, 7);
            EXPECT_EQ(seen.adv, 1);
            EXPECT_EQ(starts(), before);
            int alg = -1, adv = -1;
            ZLMgetintparam(env_, ZLM_PARAM_CONFLICTALG, &alg);
            ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &adv);
            EXPECT_EQ(alg, 3);
            EXPECT_EQ(adv, 2);
        }
    }
}

// A failing refiner (and the missing one) leaves the starts and settings
// as they were, and its status reaches the caller.
TEST_F(MipStartRefine, StartsAndSettingsBackWhenTheRefinerFails) {
    add_start({0, 1}, {1, 1}, ZLM_MIPSTART_CHECKFEAS);
    add_start({2}, {3}, ZLM_MIPSTART_REPAIR);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, 5), 0);
    const std::string before = starts();
    struct test_case {
        const char* what;
        mst_refiner refiner;
        int fail_with;
        int status;
    } cases[] = {
        {"refiner fails", {refiner_double, group_double}, ZLMERR_NO_MEMORY, ZLMERR_NO_MEMORY},
        {"refiner finds no conflict", {refiner_double, group_double}, ZLMERR_NO_CONFLICT,
         ZLMERR_NO_CONFLICT},
        {"no refiner", {nullptr, nullptr}, 0, ZLMERR_UNSUPPORTED_OPERATION},
    };
    for (const test_case& c : cases) {
        for (int start : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + " start " + std::to_string(start));
            mst_conflict_refiner = c.refiner;
            seen = seen_record{};
            seen.fail_with = c.fail_with;
            int rows = 0, cols = 0;
            EXPECT_EQ(ZLMrefinemipstartconflict(env_, lp_, start, &rows, &cols), c.status);
            EXPECT_EQ(ZLMrefinemipstartconflictext(env_, lp_, start, 0, 0, nullptr, nullptr, nullptr, nullptr),
                      c.status);
            EXPECT_EQ(starts(), before);
            int alg = -1, adv = -1;
            ZLMgetintparam(env_, ZLM_PARAM_CONFLICTALG, &alg);
            ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &adv);
            EXPECT_EQ(alg, 5);
            EXPECT_EQ(adv, 1);
        }
    }
}

// The refiner's MIP-start algorithm end to end, with a deletion filter in
// place of the refiner's own search: x0 = 1, x1 = 1, x2 = 2 together break
// both rows whatever y is, and any two of them leave room, so the
// conflict holds those three and not y. Each subset test is a check-only
// optimization that ends with 103 or 104 and leaves the problem's starts
// to the refinement to put back.
TEST_F(MipStartRefine, DeletionFilterOverCheckOnlyRuns) {
    add_start({0, 1, 2, 3}, {1, 1, 2, 0}, ZLM_MIPSTART_AUTO);
    add_start({0}, {0}, ZLM_MIPSTART_CHECKFEAS);
    const std::string before = starts();
    seen.filter = true;
    int rows = -1, cols = -1;
    ASSERT_EQ(ZLMrefinemipstartconflict(env_, lp_, 0, &rows, &cols), 0);
    EXPECT_EQ(seen.level, ZLM_MIPSTART_REPAIR);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cols, 3);
    // The whole start, then without x0, x1, x2 and y in turn.
    const std::vector<int> verdicts = {ZLMMIP_INFEASIBLE, ZLMMIP_SOL_LIM, ZLMMIP_SOL_LIM, ZLMMIP_SOL_LIM,
                                       ZLMMIP_INFEASIBLE};
    EXPECT_EQ(seen.verdicts, verdicts);
    EXPECT_EQ(starts(), before);
    // The problem is optimized normally afterwards, from its own starts.
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
    EXPECT_DOUBLE_EQ(objective, -12.0);
}

// The real refiner on p0033: a start fixing two binaries against a row
// gets a conflict that, with the start's values fixed, has no solution
// under the MIP optimizer; the starts and every setting come back.
TEST(MipStartConflict, TwoBinariesAgainstARowOfP0033) {
    const std::string path = miplib_dir() + "p0033.mps.gz";
    if (miplib_models({"p0033"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "p0033");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    // A row a'x <= b that two of its binaries at 1 break whatever the rest.
    int row = -1, j1 = -1, j2 = -1;
    for (int i = 0; i < m && row < 0; ++i) {
        char sense = 0;
        double rhs = 0;
        ZLMgetsense(env, lp, &sense, i, i);
        ZLMgetrhs(env, lp, &rhs, i, i);
        if (sense != 'L') continue;
        int nz = 0, beg = 0, surplus = 0;
        std::vector<int> ind(n);
        std::vector<double> val(n);
        ASSERT_EQ(ZLMgetrows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
        double least = 0;
        for (int k = 0; k < nz; ++k) least += std::min(0.0, val[k]);
        for (int a = 0; a < nz && row < 0; ++a)
            for (int b = a + 1; b < nz && row < 0; ++b)
                if (val[a] > 0 && val[b] > 0 && least + val[a] + val[b] > rhs + 1e-6) {
                    row = i;
                    j1 = ind[a];
                    j2 = ind[b];
                }
    }
    ASSERT_GE(row, 0);
    const int beg = 0, level = ZLM_MIPSTART_AUTO;
    const int sind[] = {j1, j2};
    const double sval[] = {1, 1};
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 2, &beg, sind, sval, &level, nullptr), 0);
    const int kept_ind = 0;
    const double kept_val = 0;
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, 1, &beg, &kept_ind, &kept_val, &level, nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_PRESOLVE), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_ADVIND, 2), 0);
    std::vector<double> pref(m, 1.0);
    std::vector<int> gbeg(m), gind(m);
    std::vector<char> kind(m, ZLM_CON_LINEAR);
    for (int i = 0; i < m; ++i) gbeg[i] = gind[i] = i;
    for (bool groups : {false, true}) {
        SCOPED_TRACE(groups ? "groups" : "plain");
        int rows = -1, cols = -1;
        const int rc = groups ? ZLMrefinemipstartconflictext(env, lp, 0, m, m, pref.data(), gbeg.data(), gind.data(),
                                                             kind.data())
                              : ZLMrefinemipstartconflict(env, lp, 0, &rows, &cols);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_CONFLICT_MINIMAL);
        // Both starts and both settings are back.
        EXPECT_EQ(ZLMgetnummipstarts(env, lp), 2);
        int alg = -1, adv = -1;
        ZLMgetintparam(env, ZLM_PARAM_CONFLICTALG, &alg);
        ZLMgetintparam(env, ZLM_PARAM_ADVIND, &adv);
        EXPECT_EQ(alg, ZLM_CONFLICTALG_PRESOLVE);
        EXPECT_EQ(adv, 2);
        // The conflict's rows alone with the start's values fixed.
        int confstat = 0, nr = 0, nc = 0;
        std::vector<int> crow(m), crowstat(m), ccol(n), ccolstat(n);
        ASSERT_EQ(ZLMgetconflict(env, lp, &confstat, crow.data(), crowstat.data(), &nr, ccol.data(), ccolstat.data(),
                                 &nc),
                  0);
        ASSERT_GT(nr, 0);
        if (!groups) {
            EXPECT_EQ(rows, nr);
        }
        ZLMLPptr sub = ZLMcloneprob(env, lp, &status);
        std::vector<int> del(m, 1);
        for (int k = 0; k < nr; ++k) del[crow[k]] = 0;
        ASSERT_EQ(ZLMdelsetrows(env, sub, del.data()), 0);
        const char lu[] = {'B', 'B'};
        ASSERT_EQ(ZLMchgbds(env, sub, 2, sind, lu, sval), 0);
        ASSERT_EQ(ZLMmipopt(env, sub), 0);
        EXPECT_EQ(ZLMgetstat(env, sub), ZLMMIP_INFEASIBLE);
        ZLMfreeprob(env, &sub);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
