// Strong branching: every trial value against an independent re-solve of a
// copy with the changed bound, the problem handed back intact after success
// and after failures in the middle of a run, the error cases of
// ZLMstrongbranch, and serial against parallel runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lu/lu.hpp"
#include "mip/branch/strong_branch.hpp"
#include "problem/problem.hpp"
#include "runtime/limits.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

using zelmo::zlmenv;
using zelmo::zlmlp;

class StrongBranch : public lptest::env_lp_test {
protected:
    zlmenv* ienv() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* ilp() { return reinterpret_cast<zlmlp*>(lp_); }

    bool load(const char* name) {
        if (ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr) != 0) return false;
        return ZLMdualopt(env_, lp_) == 0 && ZLMgetstat(env_, lp_) == ZLM_STAT_OPTIMAL;
    }

    // min -x0 - 3 x1 + x2 subject to x0 + x1 <= 4.5, x0 + x2 >= 3.7 with
    // x0 in [2, x0_upper], x1 in [0, 2.2], x2 in [0, 5], solved by the dual.
    void solve_three_columns(double x0_upper) {
        const double obj[3] = {-1, -3, 1}, lb[3] = {2, 0, 0}, ub[3] = {x0_upper, 2.2, 5};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[2] = {4.5, 3.7};
        const char sense[2] = {'L', 'G'};
        const int beg[2] = {0, 2};
        const int ind[4] = {0, 1, 0, 2};
        const double val[4] = {1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    }

    // Basic columns with a fractional value (at most max), then one
    // nonbasic column when there is one.
    void pick(int max, std::vector<int>* frac, int* nonbasic) {
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> x(n);
        std::vector<int> cstat(n), rstat(ZLMgetnumrows(env_, lp_));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        *nonbasic = -1;
        for (int j = 0; j < n; ++j) {
            const double f = x[j] - std::floor(x[j]);
            if (cstat[j] == ZLM_BASIC && f > 1e-6 && f < 1 - 1e-6 && static_cast<int>(frac->size()) < max)
                frac->push_back(j);
            if (cstat[j] != ZLM_BASIC && *nonbasic < 0) *nonbasic = j;
        }
    }

    // The objective of a copy with one bound changed, solved from scratch;
    // 1e75 times the sense when infeasible.
    double resolve(int j, char lu, double bound) {
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ZLMchgbds(env_, copy, 1, &j, &lu, &bound), 0);
        EXPECT_EQ(ZLMdualopt(env_, copy), 0);
        double v = 0.0;
        const int stat = ZLMgetstat(env_, copy);
        if (stat == ZLM_STAT_INFEASIBLE) v = ZLMgetobjsen(env_, copy) * 1e75;
        else EXPECT_EQ(ZLMgetobjval(env_, copy, &v), 0);
        ZLMfreeprob(env_, &copy);
        return v;
    }
};

// What must come back after any strong-branching call.
struct snapshot {
    std::vector<double> lb, ub, rhs;
    std::vector<int> cstat, rstat;
    void* solution;
    void* factor;
    std::vector<int> head;
    int advind;
    double objulim, objllim;

    static snapshot take(ZLMENVptr env, ZLMLPptr lp) {
        snapshot s;
        const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
        s.lb.resize(n);
        s.ub.resize(n);
        s.rhs.resize(m);
        s.cstat.resize(n);
        s.rstat.resize(m);
        ZLMgetlb(env, lp, s.lb.data(), 0, n - 1);
        ZLMgetub(env, lp, s.ub.data(), 0, n - 1);
        ZLMgetrhs(env, lp, s.rhs.data(), 0, m - 1);
        ZLMgetbase(env, lp, s.cstat.data(), s.rstat.data());
        const auto* p = reinterpret_cast<const zlmlp*>(lp);
        s.solution = p->solution;
        s.factor = p->factor;
        s.head.assign(p->solution->head, p->solution->head + m);
        ZLMgetintparam(env, ZLM_PARAM_ADVIND, &s.advind);
        ZLMgetdblparam(env, ZLM_PARAM_OBJULIM, &s.objulim);
        ZLMgetdblparam(env, ZLM_PARAM_OBJLLIM, &s.objllim);
        return s;
    }
    void expect_equal(const snapshot& o) const {
        EXPECT_EQ(lb, o.lb);
        EXPECT_EQ(ub, o.ub);
        EXPECT_EQ(rhs, o.rhs);
        EXPECT_EQ(cstat, o.cstat);
        EXPECT_EQ(rstat, o.rstat);
        EXPECT_EQ(solution, o.solution);
        EXPECT_EQ(factor, o.factor);
        EXPECT_EQ(head, o.head);
        EXPECT_EQ(advind, o.advind);
        EXPECT_EQ(objulim, o.objulim);
        EXPECT_EQ(objllim, o.objllim);
    }
};

// Trials stop at the first candidate whose two children are both
// infeasible (the node is settled) and leave the parent's objective on the
// later ones; the same must come back whether the trials run serially or
// on however many team members are idle (share1b has such a candidate).
TEST_F(StrongBranch, TrialValuesMatchIndependentResolves) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const int threads : {1, 0}) {
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        for (const char* name : {"afiro", "sc50a", "blend", "adlittle", "kb2", "share2b", "share1b"}) {
            SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
            ASSERT_TRUE(load(name));
            std::vector<int> cols;
            int nonbasic = -1;
            pick(6, &cols, &nonbasic);
            if (nonbasic >= 0) cols.push_back(nonbasic);
            const snapshot before = snapshot::take(env_, lp_);
            double z = 0.0;
            ZLMgetobjval(env_, lp_, &z);
            const int cnt = static_cast<int>(cols.size());
            std::vector<double> down(cnt), up(cnt), x(ZLMgetnumcols(env_, lp_));
            ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1);
            ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols.data(), cnt, down.data(), up.data(), 100000), 0);
            snapshot::take(env_, lp_).expect_equal(before);
            double z_after = 0.0;
            ZLMgetobjval(env_, lp_, &z_after);
            EXPECT_EQ(z_after, z);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            const double infeasible = ZLMgetobjsen(env_, lp_) * 1e75;
            bool settled = false;
            for (int i = 0; i < cnt; ++i) {
                const int j = cols[i];
                if (settled) {
                    EXPECT_EQ(down[i], z) << "column " << j;
                    EXPECT_EQ(up[i], z) << "column " << j;
                    continue;
                }
                if (j == nonbasic) {
                    EXPECT_EQ(down[i], -1e20);
                    EXPECT_EQ(up[i], -1e20);
                    continue;
                }
                const double d = resolve(j, 'U', std::floor(x[j]));
                const double u = resolve(j, 'L', std::floor(x[j]) + 1.0);
                EXPECT_NEAR(down[i], d, 1e-6 * (1.0 + std::fabs(d))) << "column " << j;
                EXPECT_NEAR(up[i], u, 1e-6 * (1.0 + std::fabs(u))) << "column " << j;
                // A child never beats its parent.
                EXPECT_GE(down[i], z - 1e-6 * (1.0 + std::fabs(z)));
                EXPECT_GE(up[i], z - 1e-6 * (1.0 + std::fabs(z)));
                settled = d == infeasible && u == infeasible;
            }
        }
    }
}

TEST_F(StrongBranch, ShortTrialsStayBetweenParentAndChildOptimum) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("share2b"));
    std::vector<int> cols;
    int nonbasic = -1;
    pick(8, &cols, &nonbasic);
    ASSERT_FALSE(cols.empty());
    const int cnt = static_cast<int>(cols.size());
    double z = 0.0;
    ZLMgetobjval(env_, lp_, &z);
    std::vector<double> d1(cnt), u1(cnt), dn(cnt), un(cnt);
    // The 32-bit width takes an int limit, the others a ZLMLONG. Serially,
    // the trials start from copies of the node factor: the only
    // factorizations are those of the two preliminary solves.
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    const std::int64_t factors = ilp()->spx_work->factor_count;
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols.data(), cnt, d1.data(), u1.data(), 1), 0);
    EXPECT_LE(ilp()->spx_work->factor_count - factors, 2);
    ASSERT_EQ(ZLMLstrongbranch(env_, lp_, cols.data(), cnt, dn.data(), un.data(), 100000), 0);
    for (int i = 0; i < cnt; ++i) {
        // Dual simplex values only rise; an unfinished trial is a bound.
        EXPECT_GE(d1[i], z - 1e-7 * (1.0 + std::fabs(z)));
        EXPECT_LE(d1[i], dn[i] + 1e-6 * (1.0 + std::fabs(dn[i])));
        EXPECT_LE(u1[i], un[i] + 1e-6 * (1.0 + std::fabs(un[i])));
    }
}

// A factor copy that fails, or stops the run, at a given trial.
enum class fault { memory, seconds, ticks, terminate };
int g_copies_left = 0;
fault g_fault = fault::memory;
volatile int g_terminate = 0;
int failing_copy(zlmenv* env, zlmlp* lp, const zelmo::lu_factor* src) {
    if (--g_copies_left == 0) {
        switch (g_fault) {
            case fault::memory: return ZLMERR_NO_MEMORY;
            case fault::seconds: zelmo::lim_tighten_deadline(env, 0.0, 1e75); break;
            case fault::ticks: zelmo::lim_tighten_deadline(env, 1e75, 0.0); break;
            case fault::terminate: g_terminate = 1; break;
        }
    }
    return zelmo::lu_copy_from(env, lp, src);
}

TEST_F(StrongBranch, FailuresInTheMiddleGiveEverythingBack) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    struct failure_case {
        fault kind;
        int at_copy;
        int expected;
    };
    const failure_case cases[] = {
        {fault::memory, 3, ZLMERR_NO_MEMORY},
        {fault::seconds, 2, ZLMERR_TILIM_STRONGBRANCH},
        {fault::ticks, 2, ZLMERR_DETTILIM_STRONGBRANCH},
        {fault::terminate, 4, ZLMERR_ABORT_STRONGBRANCH},
    };
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    for (const failure_case& fc : cases) {
        SCOPED_TRACE(fc.expected);
        ASSERT_TRUE(load("sc50a"));
        std::vector<int> cols;
        int nonbasic = -1;
        pick(5, &cols, &nonbasic);
        ASSERT_GE(cols.size(), 3u);
        const snapshot before = snapshot::take(env_, lp_);
        const int cnt = static_cast<int>(cols.size());
        std::vector<double> down(cnt), up(cnt);
        g_copies_left = fc.at_copy;
        g_fault = fc.kind;
        g_terminate = 0;
        ZLMsetterminate(env_, &g_terminate);
        zelmo::sb_factor_copy = failing_copy;
        const int rc = ZLMstrongbranch(env_, lp_, cols.data(), cnt, down.data(), up.data(), 1000);
        zelmo::sb_factor_copy = zelmo::lu_copy_from;
        ZLMsetterminate(env_, nullptr);
        EXPECT_EQ(rc, fc.expected);
        snapshot::take(env_, lp_).expect_equal(before);
        // The basis is the optimal one still: a new solve needs no pivot.
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    }
}

TEST_F(StrongBranch, ObjectiveLimitGivesTheCutoff) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("share2b"));
    std::vector<int> cols;
    int nonbasic = -1;
    pick(12, &cols, &nonbasic);
    const int cnt = static_cast<int>(cols.size());
    ASSERT_GE(cnt, 3);
    double z = 0.0;
    ZLMgetobjval(env_, lp_, &z);
    std::vector<double> x(ZLMgetnumcols(env_, lp_));
    ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1);
    // Children worse than the limit stop there and report the cutoff.
    const double limit = z + 0.5;
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, limit);
    std::vector<double> down(cnt), up(cnt);
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols.data(), cnt, down.data(), up.data(), 100000), 0);
    ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, 1e75);
    const double cutoff = limit + 1e-10 * std::fabs(limit);
    bool stopped = false;
    int limited = 0;
    for (int i = 0; i < cnt; ++i) {
        if (stopped) {
            // After a candidate with both sides at the cutoff nothing runs.
            EXPECT_EQ(down[i], z);
            EXPECT_EQ(up[i], z);
            continue;
        }
        const int j = cols[i];
        const double d = resolve(j, 'U', std::floor(x[j])), u = resolve(j, 'L', std::floor(x[j]) + 1.0);
        for (auto [got, want] : {std::pair{down[i], d}, std::pair{up[i], u}}) {
            if (want > limit + 1e-6) {
                EXPECT_TRUE(got == cutoff || got == 1e75) << i << " " << got;
                ++limited;
            } else {
                EXPECT_NEAR(got, want, 1e-6 * (1.0 + std::fabs(want))) << i;
            }
        }
        stopped = down[i] >= cutoff && up[i] >= cutoff;
    }
    EXPECT_GT(limited, 0);
}

TEST_F(StrongBranch, ProblemTypesThatAreRefused) {
    double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMcompletelp(env_, lp_), 0);
    int cols[2] = {0, 1};
    double d[2], u[2];
    // The type decides before anything is solved, mixed-integer first.
    struct type_case {
        std::int32_t type;
        int expected;
    };
    const type_case cases[] = {
        {zelmo::kProbMilp, ZLMERR_NOT_FOR_MIP},  {zelmo::kProbMiqp, ZLMERR_NOT_FOR_MIP},
        {zelmo::kProbMiqcp, ZLMERR_NOT_FOR_MIP}, {zelmo::kProbQp, ZLMERR_NOT_FOR_QP},
        {zelmo::kProbQcp, ZLMERR_NOT_FOR_QCP},
    };
    for (const type_case& c : cases) {
        ilp()->probtype = c.type;
        EXPECT_EQ(ZLMstrongbranch(env_, lp_, cols, 2, d, u, 10), c.expected) << c.type;
        EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
    }
    ilp()->probtype = zelmo::kProbLp;
}

void collect(void* handle, const char* msg) { *static_cast<std::string*>(handle) += msg; }

TEST_F(StrongBranch, ArgumentErrorsAndEmptyList) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("afiro"));
    int cols[2] = {0, 1};
    double d[2], u[2];
    EXPECT_EQ(ZLMstrongbranch(nullptr, lp_, cols, 2, d, u, 10), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMstrongbranch(env_, nullptr, cols, 2, d, u, 10), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, cols, -1, d, u, 10), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, nullptr, 2, d, u, 10), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, cols, 2, nullptr, u, 10), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, cols, 2, d, nullptr, 10), ZLMERR_NULL_POINTER);

    // The empty list warns and solves nothing.
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
    std::string warnings, errors;
    ZLMaddfuncdest(env_, warn, &warnings, collect);
    ZLMaddfuncdest(env_, err, &errors, collect);
    int st = 0;
    ZLMLPptr fresh = ZLMcloneprob(env_, lp_, &st);
    ASSERT_EQ(ZLMstrongbranch(env_, fresh, cols, 0, d, u, 10), 0);
    EXPECT_EQ(warnings, "Warning:  Variable list empty.\n");
    EXPECT_EQ(ZLMgetstat(env_, fresh), 0);
    ZLMfreeprob(env_, &fresh);

    // A bad index at position 1: printed once, position 0 has its trial
    // values, position 2 keeps the objective.
    std::vector<int> pickd;
    int nonbasic = -1;
    pick(1, &pickd, &nonbasic);
    ASSERT_FALSE(pickd.empty());
    int three[3] = {pickd[0], 1000, pickd[0]};
    double d3[3] = {7, 7, 7}, u3[3] = {7, 7, 7}, z = 0.0;
    ZLMgetobjval(env_, lp_, &z);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, three, 3, d3, u3, 100), ZLMERR_COL_INDEX_RANGE);
    EXPECT_EQ(errors, "ZELMO Error  1201: Column index 1000 out of range.\n");
    EXPECT_GE(d3[0], z);
    EXPECT_EQ(d3[2], z);
    EXPECT_EQ(u3[2], z);
    ZLMdelfuncdest(env_, warn, &warnings, collect);
    ZLMdelfuncdest(env_, err, &errors, collect);

    // Problem types: MIP, then an infeasible LP.
    char ctype = ZLM_INTEGER;
    int j = 0;
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &j, &ctype), 0);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, cols, 2, d, u, 10), ZLMERR_NOT_FOR_MIP);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_LP), 0);
    double lb = 1e6;
    char l = 'L';
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &l, &lb), 0);
    EXPECT_EQ(ZLMstrongbranch(env_, lp_, cols, 2, d, u, 10), ZLMERR_NEED_OPT_SOLN);
}

TEST_F(StrongBranch, StaticSharesOfColumnsAndSets) {
    struct share_case {
        std::int32_t c;
        int n, a;
        bool reversed;
        std::int32_t first, last;
    };
    const share_case cases[] = {
        {7, 2, 0, false, 0, 4}, {7, 2, 1, false, 4, 7}, {3, 2, 0, true, 2, 3},
        {3, 2, 1, true, 0, 2},  {2, 4, 3, false, 2, 2}, {5, 1, 0, true, 0, 5},
    };
    for (const share_case& s : cases) {
        std::int32_t f = -1, l = -1;
        zelmo::sb_static_share(s.c, s.n, s.a, s.reversed, &f, &l);
        EXPECT_EQ(f, s.first) << s.c << " " << s.n << " " << s.a;
        EXPECT_EQ(l, s.last) << s.c << " " << s.n << " " << s.a;
    }
}

TEST_F(StrongBranch, WorkerCountsGiveIdenticalValuesAndMarks) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("share2b"));
    std::vector<int> cols;
    int nonbasic = -1;
    pick(12, &cols, &nonbasic);
    if (nonbasic >= 0) cols.push_back(nonbasic);
    const int cnt = static_cast<int>(cols.size());
    ASSERT_GE(cnt, 4);
    const std::string ctype(ZLMgetnumcols(env_, lp_), 'I');
    struct run {
        std::vector<double> down, up;
        std::vector<std::int32_t> dmark, umark;
        bool operator==(const run&) const = default;
    };
    // The parallel runner on clone environments (workers without a team run
    // one after another on this thread) against the serial core.
    auto trials = [&](int threads, bool marked) {
        run r{std::vector<double>(cnt), std::vector<double>(cnt), std::vector<std::int32_t>(cnt, 5),
              std::vector<std::int32_t>(cnt, 5)};
        const snapshot before = snapshot::take(env_, lp_);
        zelmo::sb_request req;
        req.ctype = ctype.data();
        req.cols = cols.data();
        req.int_tol = 1e-5;
        req.ncols = cnt;
        req.down = r.down.data();
        req.up = r.up.data();
        if (marked) {
            req.down_mark = r.dmark.data();
            req.up_mark = r.umark.data();
        }
        req.itlim = 20;
        std::int64_t its = 0;
        req.iterations = &its;
        const int rc = threads == 1 ? zelmo::sb_trials(ienv(), ilp(), &req)
                                    : zelmo::sb_parallel_trials(ienv(), ilp(), &req, threads);
        EXPECT_EQ(rc, 0);
        EXPECT_GT(its, 0);
        snapshot::take(env_, lp_).expect_equal(before);
        return r;
    };
    // Every candidate on its own: the same values whatever the division.
    const run serial = trials(1, false);
    EXPECT_TRUE(trials(2, false) == serial);
    EXPECT_TRUE(trials(4, false) == serial);
    EXPECT_EQ(serial.down[cnt - 1], -1e20);
    // Marked mode lets trial points settle later candidates of the same
    // share: the results depend on the worker count, never on the run.
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        const run first = trials(threads, true);
        EXPECT_TRUE(trials(threads, true) == first);
        EXPECT_EQ(first.dmark[cnt - 1], zelmo::kSbMarkNoOptimum);
        EXPECT_EQ(first.umark[cnt - 1], zelmo::kSbMarkNoOptimum);
        int counted = 0;
        for (int i = 0; i < cnt; ++i) counted += first.dmark[i] >= 0 && first.dmark[i] != zelmo::kSbMarkNoOptimum;
        EXPECT_GT(counted, 0);
        // Sides never evaluated keep the node objective.
        double z = 0.0;
        ZLMgetobjval(env_, lp_, &z);
        for (int i = 0; i < cnt; ++i) {
            if (first.dmark[i] == zelmo::kSbMarkNone) {
                EXPECT_EQ(first.down[i], z);
            }
        }
    }
}

TEST_F(StrongBranch, TrialThatFixesAColumnAtItsBound) {
    // min -x0 - 3 x1 + x2 subject to x0 + x1 <= 4.5, x0 + x2 >= 3.7 with
    // x0 in [2, 10], x1 in [0, 2.2], x2 in [0, 5]: x0 = 2.3 and x2 = 1.4 are
    // basic. The down trial of x0 fixes it at 2, which the dual simplex
    // takes out of the problem for the run; the next trials start from the
    // node again.
    ASSERT_NO_FATAL_FAILURE(solve_three_columns(10));
    double z = 0.0;
    ZLMgetobjval(env_, lp_, &z);
    ASSERT_NEAR(z, -2.3 - 6.6 + 1.4, 1e-9);
    int cols[4] = {0, 2, 0, 1};
    double down[4], up[4];
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols, 4, down, up, 100), 0);
    const double expect_down[4] = {-2 - 6.6 + 1.7, resolve(2, 'U', 1.0), -2 - 6.6 + 1.7, -1e20};
    const double expect_up[4] = {-3 - 4.5 + 0.7, resolve(2, 'L', 2.0), -3 - 4.5 + 0.7, -1e20};
    EXPECT_NEAR(expect_down[1], -7.1, 1e-9);
    EXPECT_NEAR(expect_up[1], -6.9, 1e-9);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(down[i], expect_down[i], 1e-9) << i;
        EXPECT_NEAR(up[i], expect_up[i], 1e-9) << i;
    }
    double lo = 0, hi = 0;
    ZLMgetlb(env_, lp_, &lo, 0, 0);
    ZLMgetub(env_, lp_, &hi, 0, 0);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(hi, 10.0);
    double z_after = 0.0;
    ZLMgetobjval(env_, lp_, &z_after);
    EXPECT_EQ(z_after, z);
}

// The search's trials divide each candidate where its branch will, at the
// value it hands over, not at the point the trials' own first solve leaves:
// a node solved to optimal with unscaled infeasibilities can move in that
// solve, and a trial at the moved value's floor measured another split,
// whose value then became a child's bound above that child's relaxation.
TEST_F(StrongBranch, TrialsDivideAtTheCallersValue) {
    // x0 = 2.3 and x2 = 1.4 are basic (see TrialThatFixesAColumnAtItsBound).
    ASSERT_NO_FATAL_FAILURE(solve_three_columns(10));
    const std::int32_t col = 0;
    const double at = 3.5;  // the children x0 <= 3 and x0 >= 4
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        double down = 0, up = 0;
        ASSERT_EQ(zelmo::sb_run_column_trials(ienv(), ilp(), nullptr, nullptr, nullptr, &col, &at, 0.0, 1, &down,
                                              &up, nullptr, nullptr, nullptr, 100, zelmo::kSbNoLookahead, 0, threads,
                                              nullptr),
                  0);
        EXPECT_NEAR(down, resolve(0, 'U', 3.0), 1e-9);
        EXPECT_NEAR(up, resolve(0, 'L', 4.0), 1e-9);
        EXPECT_NEAR(up, -5.5, 1e-9);
        // Without values, at the problem's own point 2.3.
        ASSERT_EQ(zelmo::sb_run_column_trials(ienv(), ilp(), nullptr, nullptr, nullptr, &col, nullptr, 0.0, 1, &down,
                                              &up, nullptr, nullptr, nullptr, 100, zelmo::kSbNoLookahead, 0, threads,
                                              nullptr),
                  0);
        EXPECT_NEAR(down, resolve(0, 'U', 2.0), 1e-9);
        EXPECT_NEAR(up, resolve(0, 'L', 3.0), 1e-9);
    }
}

// The marks of optimal trials count the fractional integer columns of each
// child's own point: the branching rules take a child marked 0 as integral
// and branch towards it first, so a mark read off the wrong values sends the
// search the wrong way.
TEST_F(StrongBranch, MarksCountTheTrialPointsFractionalColumns) {
    // min -x - y subject to 2 x + y <= 3.5, x and y integer in [0, 2]: the
    // node has x = 0.75, y = 2; its down child (x <= 0) ends at x = 0,
    // y = 2, integral; its up child (x >= 1) at x = 1, y = 1.5. Both
    // children's optima are unique.
    const double obj[2] = {-1, -1}, lb[2] = {0, 0}, ub[2] = {2, 2};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs = 3.5;
    const char sense = 'L';
    const int beg = 0, ind[2] = {0, 1};
    const double val[2] = {2, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    const char ctype[2] = {'I', 'I'};
    const std::int32_t cols[1] = {0};
    // Each child solved afresh: its objective and its fractional columns.
    struct child {
        double objective;
        std::int32_t fractional;
    };
    auto solve_child = [&](char lu, double bound) {
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        EXPECT_EQ(st, 0);
        int j = 0;
        EXPECT_EQ(ZLMchgbds(env_, copy, 1, &j, &lu, &bound), 0);
        EXPECT_EQ(ZLMprimopt(env_, copy), 0);
        child c{0.0, 0};
        double x[2] = {0, 0};
        EXPECT_EQ(ZLMgetobjval(env_, copy, &c.objective), 0);
        EXPECT_EQ(ZLMgetx(env_, copy, x, 0, 1), 0);
        for (double v : x) c.fractional += std::fabs(v - std::round(v)) > 1e-6;
        ZLMfreeprob(env_, &copy);
        return c;
    };
    const child down_child = solve_child('U', 0.0), up_child = solve_child('L', 1.0);
    ASSERT_EQ(down_child.fractional, 0);
    ASSERT_EQ(up_child.fractional, 1);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        double down = 0, up = 0;
        std::int32_t dmark = 7, umark = 7;
        zelmo::sb_request req;
        req.ctype = ctype;
        req.cols = cols;
        req.int_tol = 1e-5;
        req.ncols = 1;
        req.down = &down;
        req.up = &up;
        req.down_mark = &dmark;
        req.up_mark = &umark;
        req.itlim = 100;
        const int rc = threads == 1 ? zelmo::sb_trials(ienv(), ilp(), &req)
                                    : zelmo::sb_parallel_trials(ienv(), ilp(), &req, threads);
        ASSERT_EQ(rc, 0);
        EXPECT_NEAR(down, down_child.objective, 1e-9);
        EXPECT_NEAR(up, up_child.objective, 1e-9);
        EXPECT_EQ(dmark, down_child.fractional);
        EXPECT_EQ(umark, up_child.fractional);
    }
}

// The trials write bounds behind the simplex's back. A basis operation on
// the node afterwards (the one-step penalties of the branching rules) must
// see the node's bounds, not the classification of the last trial, which
// held x0 fixed at 3 and would put that back.
TEST_F(StrongBranch, BasisOperationAfterTrialsKeepsTheNodeBounds) {
    // The problem above with x0 <= 3: x0 = 2.3's up trial fixes it at 3.
    const double lb[3] = {2, 0, 0}, ub[3] = {3, 2.2, 5};
    ASSERT_NO_FATAL_FAILURE(solve_three_columns(ub[0]));
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    int cols[1] = {0};
    double down[1], up[1];
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols, 1, down, up, 100), 0);
    const int m = ZLMgetnumrows(env_, lp_);
    std::vector<std::int32_t> positions(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) positions[static_cast<std::size_t>(i)] = i;
    std::vector<double> pd(static_cast<std::size_t>(m)), pu(static_cast<std::size_t>(m));
    ASSERT_EQ(zelmo::spx_leave_penalties(ienv(), ilp(), positions.data(), m, pd.data(), pu.data()), 0);
    double lo[3], hi[3];
    ASSERT_EQ(ZLMgetlb(env_, lp_, lo, 0, 2), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, hi, 0, 2), 0);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(lo[j], lb[j]) << j;
        EXPECT_EQ(hi[j], ub[j]) << j;
    }
}

// The one-step penalties close children without solving them, so they
// must never exceed a child's true rise. min x s.t. x - 1e-10 y = 0.5,
// x in [0, 10], y in [0, 1e10]: x rises only through y, whose tableau
// entry of 1e-10 lies below any pivot tolerance, at a rise of 1 per unit.
// The penalty once skipped that entry and called the up child infeasible.
TEST_F(StrongBranch, PenaltiesCountATinyEntryOnAFarMovingColumn) {
    for (const int scaind : {-1, 0}) {
        SCOPED_TRACE("scaling " + std::to_string(scaind));
        ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaind);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &st, "tiny");
        ASSERT_NE(lp, nullptr);
        const double obj[2] = {1, 0}, lb[2] = {0, 0}, ub[2] = {10, 1e10};
        ASSERT_EQ(ZLMnewcols(env_, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs = 0.5;
        const char sense = 'E';
        const int beg = 0, ind[2] = {0, 1};
        const double val[2] = {1, -1e-10};
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        int head = -1;
        double xb = 0.0;
        ASSERT_EQ(ZLMgetbhead(env_, lp, &head, &xb), 0);
        ASSERT_EQ(head, 0);
        std::int32_t position = 0;
        double pd = 0.0, pu = 0.0;
        ASSERT_EQ(zelmo::spx_leave_penalties(ienv(), reinterpret_cast<zlmlp*>(lp), &position, 1, &pd, &pu), 0);
        // Raising x from 0.5 to 1 costs exactly 0.5.
        EXPECT_LE(0.5 * pu, 0.5 + 1e-9);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(StrongBranch, LookaheadStopsWithoutABetterScore) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("share2b"));
    std::vector<int> cols;
    int nonbasic = -1;
    pick(6, &cols, &nonbasic);
    const int cnt = static_cast<int>(cols.size());
    ASSERT_GE(cnt, 3);
    double z = 0.0;
    ZLMgetobjval(env_, lp_, &z);
    for (int lookahead : {0, 1, zelmo::kSbNoLookahead}) {
        SCOPED_TRACE(lookahead);
        std::vector<double> down(cnt), up(cnt);
        zelmo::sb_request req;
        req.cols = cols.data();
        req.ncols = cnt;
        req.down = down.data();
        req.up = up.data();
        req.itlim = 100000;
        req.lookahead = lookahead;
        ASSERT_EQ(zelmo::sb_trials(ienv(), ilp(), &req), 0);
        // Lookahead k stops once k candidates after the best brought no
        // better score; the candidates after the stop keep the objective.
        int evaluated = 0;
        while (evaluated < cnt && (down[evaluated] != z || up[evaluated] != z)) ++evaluated;
        for (int i = evaluated; i < cnt; ++i) EXPECT_EQ(down[i], z) << i;
        if (lookahead == 0) EXPECT_EQ(evaluated, 1);
        else if (lookahead == 1) EXPECT_GE(evaluated, 2);
        else EXPECT_GE(evaluated, cnt - 1);
    }
}

TEST_F(StrongBranch, ParallelPublicCallMatchesSerial) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load("share2b"));
    std::vector<int> cols;
    int nonbasic = -1;
    pick(10, &cols, &nonbasic);
    const int cnt = static_cast<int>(cols.size());
    ASSERT_GE(cnt, 2);
    std::vector<double> d1(cnt), u1(cnt), d4(cnt), u4(cnt);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols.data(), cnt, d1.data(), u1.data(), 50), 0);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 4);
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols.data(), cnt, d4.data(), u4.data(), 50), 0);
    // The serial call works on the problem's own factor and state, where
    // each worker starts from a copy it factorizes afresh: the same pivots,
    // so the values agree to rounding (a clone solved serially differs from
    // the problem itself in the last bits the same way).
    for (int i = 0; i < cnt; ++i) {
        EXPECT_NEAR(d1[i], d4[i], 1e-12 * (1.0 + std::fabs(d1[i]))) << i;
        EXPECT_NEAR(u1[i], u4[i], 1e-12 * (1.0 + std::fabs(u1[i]))) << i;
    }
    // A setting changed after the clones were made reaches them too: every
    // worker reports the cutoff of the new objective limit. (Each worker
    // stops on its own share when both sides of a candidate reach it.)
    double z = 0.0;
    ZLMgetobjval(env_, lp_, &z);
    const double limit = z + 0.3, cutoff = limit + 1e-10 * std::fabs(limit);
    ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, limit);
    ASSERT_EQ(ZLMstrongbranch(env_, lp_, cols.data(), cnt, d4.data(), u4.data(), 50), 0);
    int at_cutoff = 0;
    for (int i = 0; i < cnt; ++i)
        for (double v : {d4[i], u4[i]}) {
            EXPECT_TRUE(v == cutoff || v == 1e75 || v <= limit) << i << " " << v;
            at_cutoff += v == cutoff;
        }
    EXPECT_GT(at_cutoff, 0);
}

}  // namespace
